/*
 * Provides the Qt face of the orchestrator: it decides whether a display can be used, makes one
 * process-wide QApplication on demand, and builds the status dialog (six step rows, status text,
 * progress bar, three buttons) and the message dialog. Buttons on the status dialog mostly set
 * public flags (cancelRequested, okPressed, extraButtonPressed) that the run reads and acts on.
 * DoMessage shows either a QMessageBox or MessageDlg, and both close the way Escape does once a
 * stop signal is raised. QtUi hands these out lazily and falls back to headless versions when no
 * application can exist. Its waits sleep or block on a Completion without an application, and
 * otherwise keep handling window events until a posted wake-up or a timer ends them.
 */
#include "core/QtUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <thread>

#include "core/CoreUtil.h"
#include "core/TerminalUi.h"
#include "platform/base/StopRequest.h"
#include "platform/display/Display.h"

namespace vexa::core {

namespace {

// Converts UTF-8 using the string's explicit length, so embedded NULs are kept and no terminator
// is searched for.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Every widget's object name is its numeric control id as decimal text; for example, id 1112
// becomes "1112".
QString ControlName(int id) { return QString::number(id); }

// Returns an empty pixmap when there is no string table, no path for the id, or the file does not
// load. Otherwise the image is scaled to fit size×size with its aspect ratio kept, so a 64×48
// image at size 32 becomes 32×24.
QPixmap ResourceIcon(const CVexaCoreUtil& util, int id, int size) {
  const StringTable* strings = util.Strings();
  const std::string path = strings ? strings->IconPath(id) : std::string();
  QPixmap pixmap;
  if (path.empty() || !pixmap.load(Q(path))) return {};
  return pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A variable set to the empty string counts as unset.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

// Only a GUI QApplication answers at once. A bare QCoreApplication falls through to the checks
// below. With none of the three variables set, no platform is even tried.
bool DisplayAvailable() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
  if (!EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) return false;
  // Qt ends the process when the platform it is given cannot be opened (one
  // that is not installed, a display that does not answer): the terminal
  // serves then.
  return display::QtPlatformUsable();
}

QApplication* EnsureApplication() {
  // An existing console-only QCoreApplication gives nullptr here, and no QApplication is made
  // beside it, since a process can hold only one application object.
  if (QCoreApplication* existing = QCoreApplication::instance()) return qobject_cast<QApplication*>(existing);
  if (!DisplayAvailable()) return nullptr;
  // Made for a client without one and kept for the life of the process:
  // every window of every orchestrator object lives on it, and Qt cannot
  // take an application object apart once the process has begun to exit, so
  // it is never destroyed.
  static int argc = 1;
  static char name[] = "vexacore";
  static char* argv[] = {name, nullptr};
  // The static local is initialised once, even when several threads call this at the same time.
  static QApplication* const app = new QApplication(argc, argv);
  return app;
}

// ---- CvexaStatusDlg ---------------------------------------------------------------------

CvexaStatusDlg::CvexaStatusDlg(CVexaCoreUtil& util, QWidget* parent) : QDialog(parent), util_(util) {
  setObjectName(ControlName(kTemplate));
  setModal(false);
  setWindowTitle(Q(util_.TemplateText(kTemplate, 0, "Kv Orlune Disc Creator Software")));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);

  banner_ = new CBitmapCtrl(this);
  banner_->setObjectName(ControlName(kBanner));
  banner_->setFixedHeight(72);
  layout->addWidget(banner_);
  // The label only carries the banner text and its rectangle. It stays hidden, and OnInitDialog
  // hands both to the banner, which draws the text itself.
  bannerText_ = new QLabel(banner_);
  bannerText_->setObjectName(ControlName(kBannerText));
  bannerText_->setText(Q(util_.TemplateText(kTemplate, kBannerText, "Kv Orlune Disc Creator")));
  bannerText_->setGeometry(112, 0, 316, 72);
  bannerText_->hide();

  // Fallback names for the six steps, used when the template gives none; element i belongs to step
  // i+1.
  static const char* const kStepNames[6] = {
      "Checking the disc in the CD writer", "Erasing the rewritable disc", "Creating the photo show",
      "Arranging the disc contents",        "Checking the disc image",     "Writing the disc"};
  auto* steps = new QGridLayout();
  steps->setContentsMargins(24, 8, 24, 4);
  steps->setHorizontalSpacing(8);
  // Each row holds a marker in column 0, hidden until ShowStep shows it, and a label in column 1.
  for (int i = 0; i < 6; ++i) {
    markers_[i] = new CColorLabel(this);
    markers_[i]->setObjectName(ControlName(kStepMarkers[i]));
    markers_[i]->setText(Q(util_.TemplateText(kTemplate, kStepMarkers[i], "\u25B6")));
    markers_[i]->SetTextColor(QColor(0xC0, 0x50, 0x00));
    markers_[i]->setFixedWidth(20);
    markers_[i]->setAlignment(Qt::AlignCenter);
    markers_[i]->hide();
    labels_[i] = new CColorLabel(this);
    labels_[i]->setObjectName(ControlName(kStepLabels[i]));
    labels_[i]->setText(Q(util_.TemplateText(kTemplate, kStepLabels[i], kStepNames[i])));
    labels_[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labels_[i]->setMinimumHeight(22);
    steps->addWidget(markers_[i], i, 0);
    steps->addWidget(labels_[i], i, 1);
  }
  // Row index 1 is step 2 (erasing). It starts disabled and grey, and only ShowStep(2, true)
  // enables it.
  labels_[1]->setEnabled(false);
  labels_[1]->SetTextColor(QColor(0x80, 0x80, 0x80));
  layout->addLayout(steps);

  timeLabel_ = new CColorLabel(this);
  timeLabel_->setObjectName(ControlName(kStatusText));
  timeLabel_->setWordWrap(true);
  timeLabel_->setMinimumHeight(36);
  timeLabel_->setContentsMargins(24, 0, 24, 0);
  layout->addWidget(timeLabel_);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(ControlName(kProgressBar));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(24, 0, 24, 8);
  bar->addWidget(progress_);
  layout->addLayout(bar);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(24, 0, 24, 0);
  extra_ = new QPushButton(Q(util_.TemplateText(kTemplate, kButtonExtra, "Make Another Copy")), this);
  extra_->setObjectName(ControlName(kButtonExtra));
  ok_ = new QPushButton(Q(util_.TemplateText(kTemplate, kButtonOK, "Done")), this);
  ok_->setObjectName(ControlName(kButtonOK));
  cancel_ = new QPushButton(Q(util_.TemplateText(kTemplate, kButtonCancel, "Cancel")), this);
  cancel_->setObjectName(ControlName(kButtonCancel));
  // With auto-default off, focusing a button does not make it the Enter target. Only
  // EnableButton(kButtonOK) sets a default.
  for (QPushButton* b : {extra_, ok_, cancel_}) b->setAutoDefault(false);
  extra_->setEnabled(false);
  ok_->setEnabled(false);
  buttons->addWidget(extra_);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  // Cancel goes through the overridden reject, which only raises a flag. Make Another Copy sets
  // its flag and leaves the dialog open.
  connect(ok_, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(extra_, &QPushButton::clicked, this, [this] { extraButtonPressed = true; });

  // The fixed width leaves room for the banner's text rectangle, which runs from x=112 to x=428.
  setFixedWidth(440);
  // Runs last because it uses the banner, the hidden label and the status label, all of which must
  // already exist.
  OnInitDialog();
}

void CvexaStatusDlg::OnInitDialog() {
  const QPixmap large = ResourceIcon(util_, 102, 32);
  // The window icon combines the 32 px and 16 px images; nothing is set when the 32 px image is
  // missing.
  if (!large.isNull()) {
    QIcon icon(large);
    icon.addPixmap(ResourceIcon(util_, 102, 16));
    setWindowIcon(icon);
  }
  timeLabel_->setText(QString());
  ShowStep1(true);

  // The size string is in tenths of a point, so "90" gives 9.0 pt. Text that is not a number, or a
  // value of zero or less, makes atof give 0 or less, and 9.0 pt is used instead.
  const std::string sizeText = util_.LoadString(156, "90");
  const std::string face = util_.LoadString(154, "MS Sans Serif");
  const double tenths = std::atof(sizeText.c_str());
  QFont font(Q(face));
  font.setPointSizeF(tenths > 0 ? tenths / 10.0 : 9.0);
  font = SetFontStyle(font, true, false, false);

  // The banner draws white, vertically centred text inside the hidden label's rectangle (112, 0,
  // 316×72).
  banner_->SetTextRect(bannerText_->geometry());
  banner_->SetTextFont(font);
  banner_->SetTextColor(QColor(0xFF, 0xFF, 0xFF));
  banner_->SetTextAlignment(Qt::AlignVCenter);
  banner_->LoadBitmap(util_.Strings(), 153);
  banner_->SetText(bannerText_->text());
}

// Every style flag is written, so passing false removes any bold, italic or underline the font
// already had.
QFont CvexaStatusDlg::SetFontStyle(const QFont& font, bool bold, bool italic, bool underline) {
  QFont out(font);
  out.setWeight(bold ? QFont::Bold : QFont::Normal);
  out.setItalic(italic);
  out.setUnderline(underline);
  return out;
}

// Steps are numbered 1 to 6; any other number gives nullptr, which callers must check.
CColorLabel* CvexaStatusDlg::Marker(int step) const { return step >= 1 && step <= 6 ? markers_[step - 1] : nullptr; }
CColorLabel* CvexaStatusDlg::Label(int step) const { return step >= 1 && step <= 6 ? labels_[step - 1] : nullptr; }

// Hiding only hides the marker and leaves the label's colour alone. Showing also turns the label
// blue and, for step 2, enables it. repaint paints at once instead of waiting for the event loop.
void CvexaStatusDlg::ShowStep(int step, bool show) {
  if (step < 1 || step > 6) return;
  CColorLabel* marker = markers_[step - 1];
  marker->setVisible(show);
  marker->repaint();
  if (!show) return;
  if (step == 2) labels_[1]->setEnabled(true);
  labels_[step - 1]->SetTextColor(QColor(0, 0, 0xFF));
}

void CvexaStatusDlg::SetStatusText(const std::string& text) {
  timeLabel_->setText(Q(text));
  timeLabel_->repaint();
}

std::string CvexaStatusDlg::StatusText() const { return timeLabel_->text().toStdString(); }

int CvexaStatusDlg::Progress() const { return progress_->value(); }

// Values outside 0–100 are clamped, so 150 shows as 100 and −5 as 0.
void CvexaStatusDlg::SetProgress(int position) { progress_->setValue(position < 0 ? 0 : position > 100 ? 100 : position); }

void CvexaStatusDlg::Show() { show(); }

void CvexaStatusDlg::Hide() { hide(); }

bool CvexaStatusDlg::IsShown() const { return isVisible(); }

void CvexaStatusDlg::EnableWindow(bool enable) { setEnabled(enable); }

void CvexaStatusDlg::EnableButton(int id, bool enable) {
  switch (id) {
    case kButtonOK:
      // Enabled, it ends the run (the disc is made): Enter presses it, and
      // it has the focus, so the keys reach it at once.
      ok_->setEnabled(enable);
      // Disabling also clears the default, so Enter does not land on a disabled button.
      ok_->setDefault(enable);
      if (enable) ok_->setFocus(Qt::OtherFocusReason);
      break;
    case kButtonCancel: cancel_->setEnabled(enable); break;
    case kButtonExtra: extra_->setEnabled(enable); break;
    // Any other id is ignored.
    default: break;
  }
}

void CvexaStatusDlg::BringToTop() {
  raise();
  activateWindow();
}

void CvexaStatusDlg::SetWaitCursor(bool on) {
  // Qt stacks override cursors, so each set has to be matched by one restore. waitCursor_ keeps
  // the calls paired even when the same state is asked for twice.
  if (on == waitCursor_) return;
  waitCursor_ = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void CvexaStatusDlg::reject() {
  // Cancel and Esc only ask; the run confirms with the user and decides.
  cancelRequested = true;
}

void CvexaStatusDlg::accept() {
  okPressed = true;
  // The flag is set before QDialog::accept hides the dialog with an Accepted result.
  QDialog::accept();
}

// The title bar's close button acts like Cancel: it only raises the flag, and the ignored event
// keeps the window open.
void CvexaStatusDlg::closeEvent(QCloseEvent* event) {
  cancelRequested = true;
  event->ignore();
}

// ---- MessageDlg ------------------------------------------------------------------------------

MessageDlg::MessageDlg(CVexaCoreUtil& util, QWidget* parent) : QDialog(parent), util_(util) {
  setObjectName(ControlName(kTemplate));
  setModal(true);
  // Both icon sizes are loaded once here; OnInitDialog applies them on each exec.
  largeIcon_ = ResourceIcon(util_, 102, 32);
  smallIcon_ = ResourceIcon(util_, 102, 16);

  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  icon_ = new QLabel(this);
  icon_->setObjectName(ControlName(1113));
  icon_->setFixedSize(32, 32);
  row->addWidget(icon_, 0, Qt::AlignTop);
  message_ = new QPlainTextEdit(this);
  message_->setObjectName(ControlName(2001));
  message_->setReadOnly(true);
  // The fixed size is the area OnInitDialog measures the text against.
  message_->setFixedSize(380, 150);
  message_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row->addWidget(message_);
  layout->addLayout(row);

  checkBox_ = new QCheckBox(Q(util_.TemplateText(kTemplate, 1112, "Do not show this reminder again")), this);
  checkBox_->setObjectName(ControlName(1112));
  checkBox_->hide();
  layout->addWidget(checkBox_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  // single_ is shown alone for one-button messages; ok_ and cancel_ serve two-button ones.
  single_ = new QPushButton(this);
  single_->setObjectName(ControlName(161));
  ok_ = new QPushButton(this);
  ok_->setObjectName(ControlName(kButtonOK));
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(ControlName(kButtonCancel));
  for (QPushButton* b : {single_, ok_, cancel_}) {
    b->setMinimumWidth(88);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);

  // The single button always answers kIDOK. The first of two answers kIDYES for a yes/no question
  // and kIDOK otherwise. The second goes through reject.
  connect(single_, &QPushButton::clicked, this, [this] { done(kIDOK); });
  connect(ok_, &QPushButton::clicked, this, [this] { done(type == kMessageYesNo ? kIDYES : kIDOK); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  // Once clicked the wish stands: a second click does not take it back.
  connect(checkBox_, &QCheckBox::clicked, this, [this] {
    // The flag is reset each time OnInitDialog shows the check box, so it reflects only the
    // current showing.
    checkBoxClicked = true;
    checkBox_->setChecked(true);
  });
}

// Reads the public fields (type, text, button texts, flags), so the caller must set them before
// exec, which calls this.
void MessageDlg::OnInitDialog() {
  if (!largeIcon_.isNull()) {
    QIcon icon(largeIcon_);
    icon.addPixmap(smallIcon_);
    setWindowIcon(icon);
    icon_->setPixmap(largeIcon_);
  }
  message_->setPlainText(Q(messageText));
  setWindowTitle(Q(isError ? util_.LoadString(4510, "Kv Orlune Disc Creator Software - Error")
                           : util_.LoadString(4509, "Kv Orlune Disc Creator Software - Message")));
  // A non-empty second button text is what selects the two-button layout.
  if (!secondButtonText.empty()) {
    single_->hide();
    ok_->setText(Q(firstButtonText));
    cancel_->setText(Q(secondButtonText));
    ok_->show();
    cancel_->show();
    // The default takes the focus too: a focused button would take Enter.
    ok_->setDefault(!secondDefault);
    cancel_->setDefault(secondDefault);
    (secondDefault ? cancel_ : ok_)->setFocus();
  } else {
    single_->setText(Q(firstButtonText));
    single_->show();
    ok_->hide();
    cancel_->hide();
    single_->setDefault(true);
  }
  // Two pixels each side; a message that fits reads as plain text, without
  // scroll bar or edge.
  message_->document()->setDocumentMargin(2);
  const QFontMetrics metrics(message_->font());
  // The room inside the frame and the 2-pixel margins: with a frame width of 1, that is 380−2−4 =
  // 374 wide and 150−2−4 = 144 tall.
  const int width = message_->width() - 2 * message_->frameWidth() - 4;
  const int height = message_->height() - 2 * message_->frameWidth() - 4;
  // The very tall rectangle keeps the measured height from being cut off, so it can be compared
  // with the visible height.
  const QRect needed = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, Q(messageText));
  if (needed.height() <= height) {
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setFrameShape(QFrame::NoFrame);
    // Without its own fill, the text area shows the dialog's background and reads as plain text.
    message_->viewport()->setAutoFillBackground(false);
  } else {
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    message_->setFrameShape(QFrame::StyledPanel);
  }
  if (showCheckBox) {
    checkBoxClicked = false;
    checkBox_->setChecked(false);
    checkBox_->show();
  } else {
    checkBox_->hide();
  }
}

// Escape and the window's close button arrive here too.
void MessageDlg::reject() { done(type == kMessageYesNo ? kIDNO : kIDCANCEL); }

int MessageDlg::exec() {
  OnInitDialog();
  return QDialog::exec();
}

// ---- DoMessage -----------------------------------------------------------------------------

namespace {

// What closing a message without a button answers, as Escape does: OK for
// a message with OK alone, No for a question, else Cancel.
int EscapeAnswer(int type) { return type == kMessageOK ? kIDOK : type == kMessageYesNo ? kIDNO : kIDCANCEL; }

// Once the program is asked to stop (a signal), a message on screen closes
// as Escape closes it (looked for as the wizard looks for its windows), so
// that the run ends promptly through its normal end and its log names the
// signal, never held until the last resort.
void CloseOnStop(QDialog* dialog) {
  // The timer is a child of the dialog, so it dies with it, and it checks every 200 ms. The result
  // it forces does not matter, because DoMessage checks the stop signal again after exec.
  auto* watch = new QTimer(dialog);
  QObject::connect(watch, &QTimer::timeout, dialog, [dialog] {
    if (base::StopSignal() != 0) dialog->done(QDialog::Rejected);
  });
  watch->start(200);
}

}  // namespace

int DoMessage(CVexaCoreUtil& util, int typeAndDefault, const std::string& text, bool isError, bool showCheckBox,
              bool useMessageBox, bool* checkBoxClicked) {
  // Cleared first, so every early return leaves it false.
  if (checkBoxClicked) *checkBoxClicked = false;
  // One int carries both the button set and whether the second button is the default; the two
  // helpers split it.
  const int type = MessageButtons(typeAndDefault);
  const bool secondDefault = SecondIsDefault(typeAndDefault);
  // Nobody is asked anything once the program is asked to stop.
  if (base::StopSignal() != 0) return EscapeAnswer(type);
  if (useMessageBox) {
    // This path never offers the check box, so *checkBoxClicked stays false.
    QMessageBox box;
    CloseOnStop(&box);
    box.setWindowTitle(Q(isError ? util.LoadString(4510, "Kv Orlune Disc Creator Software - Error")
                                 : util.LoadString(4509, "Kv Orlune Disc Creator Software - Message")));
    box.setText(Q(text));
    const QPixmap icon = ResourceIcon(util, 102, 32);
    if (!icon.isNull()) {
      box.setIconPixmap(icon);
      box.setWindowIcon(QIcon(icon));
    }
    if (type == kMessageOK) {
      box.setStandardButtons(QMessageBox::Ok);
    } else if (type == kMessageYesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      // The default button follows the flag packed into typeAndDefault.
      box.setDefaultButton(secondDefault ? QMessageBox::No : QMessageBox::Yes);
    } else {
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      box.setDefaultButton(secondDefault ? QMessageBox::Cancel : QMessageBox::Ok);
    }
    const int answer = box.exec();
    // A stop raised while the box was open replaces whatever answer it gave.
    if (base::StopSignal() != 0) return EscapeAnswer(type);
    switch (answer) {
      case QMessageBox::Ok: return kIDOK;
      case QMessageBox::Yes: return kIDYES;
      case QMessageBox::No: return kIDNO;
      // This covers Cancel and a box closed without a button: OK for an OK-only message, Cancel
      // otherwise.
      default: return type == kMessageOK ? kIDOK : kIDCANCEL;
    }
  }
  MessageDlg dialog(util);
  dialog.type = type;
  dialog.secondDefault = secondDefault;
  dialog.messageText = text;
  dialog.isError = isError;
  dialog.showCheckBox = showCheckBox;
  switch (type) {
    case kMessageOK:
      dialog.firstButtonText = util.LoadString(4493, "OK");
      break;
    case kMessageYesNo:
      dialog.firstButtonText = util.LoadString(4494, "Yes");
      dialog.secondButtonText = util.LoadString(4495, "No");
      break;
    default:
      dialog.firstButtonText = util.LoadString(4493, "OK");
      dialog.secondButtonText = util.LoadString(4519, "Cancel");
      break;
  }
  CloseOnStop(&dialog);
  const int result = dialog.exec();
  // After a stop, the check box is not reported either.
  if (base::StopSignal() != 0) return EscapeAnswer(type);
  if (checkBoxClicked) *checkBoxClicked = dialog.checkBoxClicked;
  return result;
}

// Windows with a display get Qt. Windows without a display get the terminal. Otherwise the UI is
// headless and logs through util, which is captured by reference and must outlive the UI.
std::unique_ptr<UiPort> MakeDefaultUi(CVexaCoreUtil& util, bool windows) {
  if (windows && DisplayAvailable()) return std::make_unique<QtUi>(util);
  if (windows) return std::make_unique<TerminalUi>(util);
  return std::make_unique<HeadlessUi>([&util](const std::string& text) { util.LogInfo(text); });
}

// ---- QtUi ------------------------------------------------------------------------------------

QtUi::QtUi(CVexaCoreUtil& util) : util_(util) {}

QtUi::~QtUi() { DestroyStatus(); }

StatusDialog& QtUi::Status() {
  // The first call decides between Qt and headless, and that choice sticks until DestroyStatus.
  if (status_) return *status_;
  if (fallback_) return *fallback_;
  if (EnsureApplication()) {
    status_ = std::make_unique<CvexaStatusDlg>(util_);
    return *status_;
  }
  // Without an application the status is only logged.
  fallback_ = std::make_unique<HeadlessStatusDialog>([this](const std::string& text) { util_.LogInfo(text); });
  return *fallback_;
}

void QtUi::DestroyStatus() {
  if (status_) {
    // Pops any wait cursor this dialog pushed, so no override cursor is left stacked after it is
    // gone.
    status_->SetWaitCursor(false);
    status_->hide();
  }
  // Both are cleared, so the next Status() decides again.
  status_.reset();
  fallback_.reset();
}

int QtUi::DoMessage(int type, const std::string& text, bool isError, bool showCheckBox, bool useMessageBox,
                    bool* checkBoxClicked) {
  if (!EnsureApplication()) {
    // Without an application, the message goes to a default HeadlessUi.
    HeadlessUi headless;
    return headless.DoMessage(type, text, isError, showCheckBox, useMessageBox, checkBoxClicked);
  }
  return core::DoMessage(util_, type, text, isError, showCheckBox, useMessageBox, checkBoxClicked);
}

void QtUi::PumpMessages() {
  // Handles the pending events once, without waiting for more.
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtUi::WaitFor(std::chrono::milliseconds d) {
  if (!QCoreApplication::instance()) {
    if (d.count() > 0) std::this_thread::sleep_for(d);
    return;
  }
  // A nested event loop keeps windows answering for the whole delay; without an application the
  // delay is a plain sleep.
  QEventLoop loop;
  QTimer::singleShot(d, &loop, &QEventLoop::quit);
  loop.exec();
}

void QtUi::WaitFor(std::chrono::milliseconds longest, Completion& done) {
  if (!QCoreApplication::instance()) {
    if (longest.count() > 0) done.WaitFor(longest);
    return;
  }
  // The events of the window system are handled until the work's Set posts
  // its wake-up here or the timer ends the wait.
  QObject waker;
  bool expired = false;
  // The posted event exists only to wake processEvents below; nothing handles it.
  done.SetWaker([&waker] { QCoreApplication::postEvent(&waker, new QEvent(QEvent::User)); });
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&expired] { expired = true; });
  timer.start(longest);
  while (!done.IsSet() && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The waker is cleared before the local object goes out of scope, so a late Set cannot post to
  // it. An event already queued for it is removed.
  done.SetWaker(nullptr);
  QCoreApplication::removePostedEvents(&waker);
}

// Waits without a time limit. onWake runs after each batch of events, and without an application
// it runs once after the wait ends.
void QtUi::WaitWithMessagePump(Completion& done, const std::function<void()>& onWake) {
  if (!QCoreApplication::instance()) {
    done.Wait();
    if (onWake) onWake();
    return;
  }
  // The worker's Set posts an event here, which wakes the wait below.
  QObject waker;
  done.SetWaker([&waker] { QCoreApplication::postEvent(&waker, new QEvent(QEvent::User)); });
  // Ends only when the Completion is set.
  while (!done.IsSet()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (onWake) onWake();
  }
  done.SetWaker(nullptr);
  QCoreApplication::removePostedEvents(&waker);
}

}  // namespace vexa::core
