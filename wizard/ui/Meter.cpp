/*
 * Builds the disc-usage meter and the album pane that stacks an image count above one meter.
 * Update clamps the percent, shows the progress bar up to 100 or the red label beyond it, and,
 * when asked to warn, shows either a too-many-pictures message or the capacity message from
 * OverCapacityText. RefreshMeter passes the sheet view's estimate and the wizard's
 * overCapacityWarn flag into Update, then stores the fits result back into the flag. So a warning
 * appears once per crossing over 100 percent, and is armed again only after the content fits.
 */
#include "wizard/ui/Meter.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <cinttypes>

#include "wizard/common/WizUtil.h"
#include "wizard/dialogs/MessageBox.h"
#include "wizard/dialogs/SheetView.h"
#include "wizard/session/DiscEstimate.h"
#include "wizard/ui/UiHelpers.h"

namespace vexa::wiz {

namespace {
// Format texts of the bundle take their one number where "%d" stands.
QString FormatNumber(const WizServices& wiz, int id, const char* fallback, long long number) {
  QString text = QString::fromStdString(wiz.LoadString(id, fallback));
  // Tokens are tried in order and only the first match is replaced; "%ld" comes before "%d" so
  // that no stray "l" is left behind. For example, "Images: %d" with 12 becomes "Images: 12".
  for (const char* token : {"%ld", "%d", "%1"}) {
    const int at = text.indexOf(token);
    if (at >= 0) return text.replace(at, static_cast<int>(std::strlen(token)), QString::number(number));
  }
  // A text with no token still shows the number, appended at the end.
  return text + QString::number(number);
}
}  // namespace

std::string OverCapacityText(const WizServices& wiz, std::int64_t capacityBytes) {
  std::string text = wiz.LoadString(
      4481,
      "The volume of your content exceeds the available space on your CD.\r\n\r\nOrlune disc creator software assumes "
      "that you are using a 700 MB disc.\r\n\r\nYou can reduce content by any of the following:\r\n   - Removing "
      "images from your album.\r\n   - Selecting a smaller music file.\r\n   - Selecting a shorter image display time.");
  // The message names the capacity the estimate uses.
  const std::string megabytes = std::to_string(capacityBytes / 1000000) + " MB";
  // Only the first "700 MB" is replaced, all six of its characters. For example, 4,700,000,000
  // bytes becomes "4700 MB". A translated text without that phrase stays unchanged.
  const std::size_t at = text.find("700 MB");
  if (at != std::string::npos) text.replace(at, 6, megabytes);
  // The volume is an estimate; the disc engine's own check decides.
  text += "\r\n\r\n" + wiz.LoadString(4605,
                                        "This is an estimate. Make Disc makes the pictures first and checks that the "
                                        "disc in the CD writer holds them before anything is written to it.");
  return text;
}

CvexaDiscUsageDlg::CvexaDiscUsageDlg(WizServices& wiz, QWidget* parent) : QWidget(parent), m_wiz(wiz) {
  setObjectName("dialog103");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  m_bar = new QProgressBar(this);
  m_bar->setObjectName("ctl_1167");
  m_bar->setRange(0, 100);
  m_bar->setTextVisible(false);
  m_bar->setAccessibleName("Disc usage");
  m_over = new QLabel(this);
  m_over->setObjectName("ctl_1102");
  m_over->setAutoFillBackground(true);
  QPalette p = m_over->palette();
  p.setColor(QPalette::Window, Qt::red);
  m_over->setPalette(p);
  m_over->setAccessibleName("Over capacity");
  // The red label is given the bar's height, so swapping one for the other does not change the
  // row's height.
  m_over->setMinimumHeight(m_bar->sizeHint().height());
  m_text = new QLabel(this);
  m_text->setObjectName("ctl_1101");
  m_text->setAccessibleName("Percent of disc used");
  // Wide enough for the largest clamped value, so the text never resizes the row.
  m_text->setMinimumWidth(m_text->fontMetrics().horizontalAdvance("999% full "));
  layout->addWidget(m_bar, 1);
  layout->addWidget(m_over, 1);
  layout->addWidget(m_text);
  // Starts with the bar shown, the red label hidden and no warning.
  Update(0, false);
}

bool CvexaDiscUsageDlg::Update(int percent, bool warn, CVexaWizXML* album) {
  m_percent = std::clamp(percent, 0, 999);
  m_text->setText(FormatNumber(m_wiz, 160, "%d% full", m_percent));
  // Exactly 100 still counts as fitting.
  const bool fits = m_percent <= 100;
  if (fits) m_bar->setValue(m_percent);
  m_bar->setVisible(fits);
  m_over->setVisible(!fits);
  if (!fits && warn) {
    // What is over: pictures past the most a disc takes are said as such
    // (a smaller music file or a shorter display time cannot help them);
    // otherwise the volume, which is an estimate.
    PictureCount count;
    std::string text;
    // If counting fails, or no picture is over, the volume message is used instead.
    if (CountPictures(m_wiz, album, &count) && count.TooMany() > 0) {
      text = TooManyPicturesText(m_wiz, count);
    } else {
      // Without a sheet view, the default capacity names the megabytes.
      text = OverCapacityText(m_wiz, m_wiz.sheetView ? m_wiz.sheetView->SheetDiscCapacity() : kDefaultDiscCapacity);
    }
    CvexaMessageBox box(m_wiz);
    box.Show(MB_OK, text, true, false, true);
  }
  update();
  return fits;
}

// isHidden reflects the label's own state, while isVisible would also be false whenever an
// ancestor is not shown.
bool CvexaDiscUsageDlg::OverCapacityShown() const { return !m_over->isHidden(); }

void CvexaDiscUsageDlg::SetBackgroundColor(QColor color) {
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
  // Without auto-fill, the Window colour set above would not be painted.
  setAutoFillBackground(true);
}

bool RefreshMeter(WizServices& wiz, CvexaDiscUsageDlg* meter) {
  // A missing meter reports fitting and leaves the flag untouched.
  if (!meter) return true;
  // Without a sheet view, the estimate is 0, which always fits and re-arms the warning.
  const int percent = wiz.sheetView ? wiz.sheetView->SheetPercentDiscSpaceUsed(nullptr) : 0;
  wiz.overCapacityWarn = meter->Update(percent, wiz.overCapacityWarn);
  return wiz.overCapacityWarn;
}

CvexaAlbumPaneDlg::CvexaAlbumPaneDlg(WizServices& wiz, QWidget* parent) : QWidget(parent), m_wiz(wiz) {
  setObjectName("dialog161");
  // The count stands above the meter, so the meter runs the pane's whole
  // width, as it does on the pages that have no count.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_meter = new CvexaDiscUsageDlg(m_wiz, this);
  m_meter->setObjectName("ctl_1103");
  m_heading = new CvexaLabel(this);
  m_heading->setObjectName("ctl_1105");
  m_heading->setAccessibleName("Number of images");
  layout->addWidget(m_heading);
  layout->addWidget(m_meter);
  // Sets the heading's first text through the bundle format.
  SetImageCount(0);
}

void CvexaAlbumPaneDlg::SetImageCount(int count) {
  m_count = count;
  m_heading->setText(FormatNumber(m_wiz, 67, "Images: %d", count));
}

void CvexaAlbumPaneDlg::ShowMeter(bool show) {
  m_showMeter = show;
  m_meter->setVisible(show);
}

}  // namespace vexa::wiz
