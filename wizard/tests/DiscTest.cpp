// The whole interactive road: the wizard through the component core, its
// pages driven with QTest, the real orchestrator, disc engine and disc
// library burning to the simulated recorder; the disc image is checked with
// vcd-info and isoinfo.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWizard>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <memory>

#include "idl/vexacore.h"
#include "idl/vexalog.h"
#include "idl/vexawiz.h"
#include "platform/base/Module.h"
#include "platform/base/Path.h"
#include "platform/registry/Registry.h"
#include "tests/support/UiWaits.h"
#include "wizard/tests/FakeServers.h"
#include "uicommon/tests/UiTestSupport.h"

using vexa::com::Bstr;
using vexa::com::ComPtr;
using namespace vexa::ui::testing;

namespace {

constexpr char kKey[] = "SOFTWARE\\Tervane\\Kv Orlune Disc\\CurrentVersion";

// The recorder transport is opened once per process, so a test that needs
// drives of its own runs in a process of its own: the test starts its
// program again for itself alone with --own-process, and a process started
// so runs the test's body instead of starting another.
bool InOwnProcess() {
  const std::string args = ReadAll("/proc/self/cmdline");
  std::size_t at = 0;
  while (at < args.size()) {
    const std::size_t end = args.find('\0', at);
    const std::string arg = args.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (arg == "--own-process") return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

void RunInOwnProcess() {
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  char self[4096] = {};
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  std::string out;
  // Bounded by RunCommand, which ends the process with its children; its
  // own waits have smaller bounds (kOwnProcessBound), so they say first
  // what they waited for. Without this process's shard (GTEST_TOTAL_SHARDS,
  // GTEST_SHARD_INDEX): the one case the child keeps would fall to shard 0,
  // and any other shard's child would run none.
  const int rc = RunCommand("env -u VEXA_SCSI_TRANSPORT -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + Quote(self) +
                                " --gtest_filter=DiscTest." + test + " --own-process",
                            &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// The bound of a whole run of the wizard driven by the test's timers; in a
// process of its own (RunInOwnProcess) it stays below the bound of the run
// of that process.
constexpr std::chrono::seconds kOwnProcessBound{240};

// Runs the wizard's CreateVCD under a watchdog: windows that the test's
// driver does not close fail the test, naming the run, when the bound has
// passed, and are closed.
HRESULT CreateVcdWithin(IVEXAWizard1* wizard, const char* what, std::chrono::milliseconds bound = kOwnProcessBound) {
  const vexa::testsupport::UiWatchdog dog(what, bound);
  return wizard->CreateVCD();
}

// The text of the orchestrator's message window ("" for another window).
std::string MessageText(QWidget* window) {
  const auto* text = window ? window->findChild<QPlainTextEdit*>("2001") : nullptr;
  return text ? text->toPlainText().toStdString() : std::string();
}

// Clicks a shown, enabled button of a window by its control id, once the
// caller's handler has returned; false when there is none.
bool Press(QWidget* window, const char* id) {
  auto* button = window ? window->findChild<QPushButton*>(id) : nullptr;
  if (!button || !button->isVisible() || !button->isEnabled()) return false;
  QTimer::singleShot(0, button, &QPushButton::click);
  return true;
}

// Clicks the window's "Done" button when it is shown and enabled.
bool PressDone(QWidget* window) {
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    if (b->isVisible() && b->isEnabled() && b->text().remove('&') == "Done") {
      QTimer::singleShot(0, b, &QPushButton::click);
      return true;
    }
  }
  return false;
}

// The orchestrator's status window while it is shown.
QWidget* StatusWindow() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->objectName() == "151" && top->findChild<QProgressBar*>("1076")) return top;
  return nullptr;
}

// The writer line of the Finish page's summary.
std::string WriterLine(QWizard* sheet) {
  const auto* summary = sheet->currentPage()->findChild<QPlainTextEdit*>("ctl_1067");
  if (!summary) return {};
  for (const QString& line : summary->toPlainText().split('\n'))
    if (line.startsWith("CD Writer")) return line.trimmed().toStdString();
  return {};
}

// The image files of the disc in the simulated recorder's tray, as cdrsim
// describes it ("" when it has none).
std::string ImageOf(const std::string& drive) {
  std::string out;
  RunCommand(std::string(VEXA_BUILD_DIR) + "/bin/cdrsim disc " + Quote(drive), &out);
  const std::size_t at = out.find("image ");
  if (at == std::string::npos) return {};
  const std::size_t end = out.find(" (", at);
  return out.substr(at + 6, end - at - 6);
}

// A disc image checked with programs of its own: cd-info reads its table of
// contents and finds a Video CD, isoinfo the file tree of its first track,
// which must hold the photo.
void ExpectDiscHolds(const std::string& image, const std::string& photo, const std::string& scratch) {
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/cd-info --no-header --no-device-info --cue-file " + Quote(image + ".cue"), &out), 0)
      << out;
  EXPECT_NE(out.find("XA sectors   Video CD"), std::string::npos) << out;
  const std::string raw = ReadAll(image + ".bin");
  std::string cooked;
  for (std::size_t at = 0; at + 2352 <= raw.size(); at += 2352) cooked.append(raw, at + 24, 2048);
  const std::string iso = scratch + "/track1.iso";
  WriteAll(iso, cooked);
  ASSERT_EQ(RunCommand("/usr/bin/isoinfo -J -f -i " + Quote(iso), &out), 0) << out;
  EXPECT_NE(out.find(photo), std::string::npos) << out;
}

// The wizard's own estimate of the disc in bytes (the meter's), as the
// Finish page logged it before its last burn; 0 when it logged none.
long long LoggedEstimate() {
  static vexa::base::Module fakes = vexa::base::Module::Load("vexawiz_fakes");
  if (!fakes) return 0;
  const FakeState& state = *fakes.Function<FakeState* (*)()>("VexaWizFakeState")();
  const std::string said = "Pre-burn disc usage estimate: ";
  long long estimate = 0;
  for (const std::string& line : state.log)
    if (const std::size_t at = line.find(said); at != std::string::npos) estimate = std::atoll(line.c_str() + at + said.size());
  return estimate;
}

// The sectors of a disc image written as raw sectors of 2352 bytes.
long long WrittenSectors(const std::string& bin) {
  struct stat st {};
  return ::stat(bin.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) / 2352 : 0;
}

// Sees the sheet shown.
class ShowWatch : public QObject {
 public:
  explicit ShowWatch(std::function<void()> shown) : shown_(std::move(shown)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) shown_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> shown_;
};

class DiscTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (const char* name : {"config", "cache", "data", "drive", "photos"}) vexa::base::MakeDirs(m_temp.Path(name));
    ::setenv("XDG_CONFIG_HOME", m_temp.Path("config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", m_temp.Path("cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", m_temp.Path("data").c_str(), 1);
    ::setenv("TMPDIR", m_temp.dir().c_str(), 1);
    ::setenv("VEXA_SCSI_TRANSPORT", ("sim:" + m_temp.Path("drive")).c_str(), 1);
    WriteAll(m_temp.Path("drive/drive.conf"), "profile = cdrw-writer\nmedia = cdr\n");
    // The test's own logger, so parallel tests never share a log server.
    const std::string logger = "Software\\Classes\\CLSID\\" + vexa::com::GuidToString(CLSID_VexaLogger) +
                               "\\InprocServer32";
    vexa::reg::SetValue(vexa::reg::Hive::CurrentUser, logger, "", vexa::reg::Value::String("vexawiz_fakes"));
    // Checked today: no update prompt.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%m/%d/%Y", &tm);
    vexa::reg::SetValue(vexa::reg::Hive::CurrentUser, kKey, "DateLastCheckedForUpdate", vexa::reg::Value::String(date));
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR", "VEXA_SCSI_TRANSPORT"})
      ::unsetenv(v);
    UiTest::TearDown();
  }
};

TEST_F(DiscTest, AFolderOfPhotosWithMusicAndTitlesBecomesADisc) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/vcd-info");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/isoinfo");
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(RunCommand("/usr/bin/convert -size 640x480 -seed " + std::to_string(i) + " plasma:fractal " +
                         Quote(m_temp.Path("photos/photo" + std::to_string(i) + ".jpg"))),
              0);

  ComPtr<IVEXAWizard1> wizard;
  ASSERT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, wizard.PutVoid()), S_OK);
  Bstr empty(u"");
  ASSERT_EQ(wizard->Init(empty.Get(), VARIANT_TRUE), S_OK);
  ASSERT_EQ(wizard->AddImageDirectory(Bstr::FromUtf8(m_temp.Path("photos")).Get()), S_OK);
  ASSERT_EQ(wizard->SetStartScreen(VEXAWizSetTitles), S_OK);

  // The user types the titles, picks the music, looks at each page and makes
  // the disc; the orchestrator's questions are answered as they come.
  std::vector<std::string> questions;
  bool drove = false, finished = false, pickedMusic = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      questions.push_back(box->text().toStdString());
      // "Another copy?" and the like: No; anything else: its default.
      if (QAbstractButton* no = box->button(QMessageBox::No)) QTimer::singleShot(0, no, &QAbstractButton::click);
      else if (box->defaultButton()) QTimer::singleShot(0, box->defaultButton(), &QAbstractButton::click);
      else QTimer::singleShot(0, box, &QDialog::accept);
      return;
    }
    auto* sheet = qobject_cast<QWizard*>(modal);
    if (!sheet && modal) {
      // The orchestrator's own message window: No to a question, else its
      // one button or its default.
      QPushButton* chosen = nullptr;
      for (QPushButton* b : modal->findChildren<QPushButton*>()) {
        if (!b->isVisible() || !b->isEnabled()) continue;
        const QString text = b->text().remove('&');
        if (text == "No") chosen = b;
        if (!chosen && b->isDefault()) chosen = b;
      }
      if (!chosen) {
        for (QPushButton* b : modal->findChildren<QPushButton*>())
          if (b->isVisible() && b->isEnabled()) {
            chosen = b;
            break;
          }
      }
      questions.push_back(modal->windowTitle().toStdString());
      if (chosen) QTimer::singleShot(0, chosen, &QPushButton::click);
      return;
    }
    // The orchestrator's status window (not modal) says the disc is made:
    // Done, and no other copy.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || top == sheet) continue;
      if (PressDone(top)) {
        finished = true;
        return;
      }
    }
    if (!sheet || drove) return;
    drove = true;
    auto* line1 = sheet->currentPage()->findChild<QWidget*>("ctl_1022");
    auto* line2 = sheet->currentPage()->findChild<QWidget*>("ctl_1023");
    if (line1) QTest::keyClicks(line1, "Our Holiday");
    if (line2) QTest::keyClicks(line2, "2002");
    // The music that comes with the software: Sunrise.
    for (int left = 5; sheet->currentId() != 3 && left > 0; --left) sheet->next();
    auto* preInstalled = sheet->currentPage()->findChild<QRadioButton*>("ctl_1029");
    auto* list = sheet->currentPage()->findChild<QComboBox*>("ctl_1031");
    if (preInstalled && list) {
      QTest::mouseClick(preInstalled, Qt::LeftButton);
      list->setCurrentIndex(list->findText("Sunrise"));
      pickedMusic = list->currentText() == "Sunrise";
    }
    for (int left = 5; sheet->currentId() != 5 && left > 0; --left) sheet->next();
    // Pressed once this handler has returned, so the driver keeps running
    // while the disc is made.
    QTimer::singleShot(0, sheet->button(QWizard::FinishButton), &QAbstractButton::click);
  });
  driver.start(50);
  ASSERT_EQ(CreateVcdWithin(wizard.Get(), "the wizard to make the disc and close"), S_OK);
  driver.stop();
  ASSERT_TRUE(drove);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(pickedMusic);
  VEXAWizErrorCode code = VEXAWizFailure;
  wizard->GetErrorCode(&code);
  EXPECT_EQ(code, VEXAWizSuccess);
  wizard.Reset();

  std::string cue, bin;
  for (const auto& e : std::filesystem::recursive_directory_iterator(m_temp.Path("drive"))) {
    if (e.path().extension() == ".cue") cue = e.path().string();
    if (e.path().extension() == ".bin") bin = e.path().string();
  }
  ASSERT_FALSE(cue.empty()) << "no disc image was written";
  std::string out;
  ASSERT_EQ(RunCommand("/usr/bin/vcd-info --no-banner --cue-file " + Quote(cue), &out), 0) << out;
  // The title still, three photos, a thumbnail page and the home page.
  EXPECT_NE(out.find("number of segments: 6"), std::string::npos) << out;
  // The file tree is track 1 of the raw image: the 2048 bytes of user data
  // of each 2352-byte sector, after its 24-byte header.
  ASSERT_FALSE(bin.empty());
  // The meter's estimate of the disc, within a tenth of the disc written
  // (the least a Video CD image takes, for three small photos).
  const double disc = static_cast<double>(WrittenSectors(bin)) * 2048;
  EXPECT_NEAR(static_cast<double>(LoggedEstimate()), disc, disc / 10) << WrittenSectors(bin) << " sectors";
  const std::string raw = ReadAll(bin);
  std::string cooked;
  for (std::size_t at = 0; at + 2352 <= raw.size(); at += 2352) cooked.append(raw, at + 24, 2048);
  const std::string iso = m_temp.Path("track1.iso");
  WriteAll(iso, cooked);
  ASSERT_EQ(RunCommand("/usr/bin/isoinfo -J -f -i " + Quote(iso), &out), 0) << out;
  EXPECT_NE(out.find("photo0.jpg"), std::string::npos) << out;
  EXPECT_NE(out.find("Sunrise"), std::string::npos) << out;
  EXPECT_NE(out.find("CONTENT/BG_A0001.MP3"), std::string::npos) << out;
  // The album on the disc carries the titles the user typed.
  ASSERT_EQ(RunCommand("/usr/bin/isoinfo -J -x '/ORLDISC/ALBUM_A/ALBUM.XML;1' -i " + Quote(iso), &out), 0) << out;
  EXPECT_NE(out.find("<titleSlide><line1>Our Holiday</line1><line2>2002</line2><line3/></titleSlide>"),
            std::string::npos)
      << out;
}

// No writer, on the real orchestrator and the simulated recorder (a drive
// that only reads): Make Disc tells the user and brings the settings page,
// with "None" as the writer, and the wizard keeps running; closing it then
// asks first, since pictures are chosen.
TEST_F(DiscTest, NoWriterBringsTheSettingsPage) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  if (!InOwnProcess()) return RunInOwnProcess();
  WriteAll(m_temp.Path("drive/drive.conf"), "profile = reader\nmedia = none\n");
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 320x240 -seed 7 plasma:fractal " + Quote(m_temp.Path("photos/a.jpg"))), 0);

  ComPtr<IVEXAWizard1> wizard;
  ASSERT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, wizard.PutVoid()), S_OK);
  Bstr empty(u"");
  ASSERT_EQ(wizard->Init(empty.Get(), VARIANT_TRUE), S_OK);
  ASSERT_EQ(wizard->AddImageDirectory(Bstr::FromUtf8(m_temp.Path("photos")).Get()), S_OK);
  ASSERT_EQ(wizard->SetStartScreen(VEXAWizSummary), S_OK);

  int step = 0;
  std::vector<std::string> told;
  std::string writer;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // The wizard's question on closing: Yes; anything else: its default.
      told.push_back(box->text().toStdString());
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      if (yes && box->text().contains("close the wizard")) QTimer::singleShot(0, yes, &QAbstractButton::click);
      else if (box->defaultButton()) QTimer::singleShot(0, box->defaultButton(), &QAbstractButton::click);
      else QTimer::singleShot(0, box, &QDialog::accept);
      return;
    }
    auto* sheet = qobject_cast<QWizard*>(modal);
    if (!sheet && modal) {
      // The orchestrator's message: its one button.
      if (const auto* text = modal->findChild<QPlainTextEdit*>()) told.push_back(text->toPlainText().toStdString());
      for (QPushButton* b : modal->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->isEnabled()) {
          QTimer::singleShot(0, b, &QPushButton::click);
          break;
        }
      }
      return;
    }
    if (!sheet || !sheet->isVisible() || QApplication::overrideCursor()) return;
    if (step == 0 && sheet->currentId() == 5) {
      step = 1;
      QTimer::singleShot(0, sheet->button(QWizard::FinishButton), &QAbstractButton::click);
    } else if (step == 1 && sheet->currentId() == 4) {
      step = 2;
      if (auto* label = sheet->currentPage()->findChild<QLabel*>("ctl_1135")) writer = label->text().toStdString();
      QTimer::singleShot(0, sheet->button(QWizard::CancelButton), &QAbstractButton::click);
    }
  });
  driver.start(50);
  ASSERT_EQ(CreateVcdWithin(wizard.Get(), "the wizard to tell of no writer and close"), S_OK);
  driver.stop();
  EXPECT_EQ(step, 2);
  EXPECT_EQ(writer, "None");
  bool noWriterTold = false, closingAsked = false;
  for (const std::string& t : told) {
    noWriterTold = noWriterTold || t.find("CD writer") != std::string::npos;
    closingAsked = closingAsked || t.find("close the wizard") != std::string::npos;
  }
  EXPECT_TRUE(noWriterTold);
  EXPECT_TRUE(closingAsked);
  for (const auto& e : std::filesystem::recursive_directory_iterator(m_temp.Path("drive")))
    EXPECT_NE(e.path().extension(), ".cue");
}

// A written CD-R in the writer, on the real orchestrator and the simulated
// recorder: Make Disc → the orchestrator says the disc is closed → Cancel
// brings the wizard back on the Finish page with a burn driver for the same
// writer; Make Disc pressed again while the window comes back starts nothing.
// A blank CD-R is then put in from outside (cdrsim, as a person changes the
// disc) and Make Disc makes the disc.
TEST_F(DiscTest, AWrittenCdRThenABlankOneMakesTheDisc) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/cd-info");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/isoinfo");
  if (!InOwnProcess()) return RunInOwnProcess();
  const std::string drive = m_temp.Path("drive");
  const std::string bin = std::string(VEXA_BUILD_DIR) + "/bin/";
  // A CD-R written by another program: one data track, closed.
  WriteAll(m_temp.Path("old.dat"), std::string(300 * 2048, 'x'));
  std::string out;
  ASSERT_EQ(RunCommand(bin + "cdr-cli --sim " + Quote(drive) + " write " + Quote(m_temp.Path("old.dat")), &out), 0)
      << out;
  const std::string oldImage = ImageOf(drive);
  ASSERT_FALSE(oldImage.empty());
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 320x240 -seed 3 plasma:fractal " + Quote(m_temp.Path("photos/a.jpg"))), 0);

  ComPtr<IVEXAWizard1> wizard;
  ASSERT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, wizard.PutVoid()), S_OK);
  Bstr empty(u"");
  ASSERT_EQ(wizard->Init(empty.Get(), VARIANT_TRUE), S_OK);
  ASSERT_EQ(wizard->AddImageDirectory(Bstr::FromUtf8(m_temp.Path("photos")).Get()), S_OK);
  ASSERT_EQ(wizard->SetStartScreen(VEXAWizSetupSettings), S_OK);

  int phase = 0, closedAsked = 0, pressedWhileBack = 0;
  bool made = false;
  std::string writerBefore, writerOnSettings, writerAfter, loaded;
  std::vector<std::string> told;
  std::unique_ptr<ShowWatch> watch;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* sheet = qobject_cast<QWizard*>(modal);
    if (modal && !sheet) {
      const std::string text = MessageText(modal);
      told.push_back(text);
      // The closed disc: Cancel; the CD-R reminder: OK; another copy: No.
      if (text.find("The disc in the CD writer is closed") != std::string::npos) ++closedAsked;
      if (!Press(modal, "2")) Press(modal, "161");
      return;
    }
    if (phase == 3) {
      // The status window says the disc is made: Done.
      if (QWidget* status = StatusWindow(); status && PressDone(status)) made = true;
      return;
    }
    if (!sheet || !sheet->isVisible() || QApplication::overrideCursor()) return;
    if (phase == 0 && sheet->currentId() == 4) {
      // From the settings page to the Finish page, and Make Disc.
      sheet->next();
      if (sheet->currentId() != 5) return;
      phase = 1;
      writerBefore = WriterLine(sheet);
      // Make Disc pressed again the moment the window is back.
      watch = std::make_unique<ShowWatch>([&, sheet] {
        if (phase != 1) return;
        QTimer::singleShot(0, sheet, [&, sheet] {
          ++pressedWhileBack;
          sheet->button(QWizard::FinishButton)->click();
        });
      });
      sheet->installEventFilter(watch.get());
      QTimer::singleShot(0, sheet->button(QWizard::FinishButton), &QAbstractButton::click);
    } else if (phase == 1 && closedAsked > 0 && sheet->currentId() == 5) {
      phase = 2;
      sheet->removeEventFilter(watch.get());
      // The writer the new burn driver has, on the settings page, and on
      // the Finish page again.
      sheet->back();
      if (auto* label = sheet->currentPage()->findChild<QLabel*>("ctl_1135")) writerOnSettings = label->text().toStdString();
      sheet->next();
      writerAfter = WriterLine(sheet);
      RunCommand(bin + "cdrsim load " + Quote(drive) + " cdr", &loaded);
      phase = 3;
      QTimer::singleShot(0, sheet->button(QWizard::FinishButton), &QAbstractButton::click);
    }
  });
  driver.start(50);
  ASSERT_EQ(CreateVcdWithin(wizard.Get(), "the wizard to make the disc on the blank CD-R and close"), S_OK);
  driver.stop();
  EXPECT_EQ(phase, 3);
  EXPECT_TRUE(made);
  EXPECT_EQ(closedAsked, 1) << "Make Disc pressed while the window came back burned again";
  EXPECT_GE(pressedWhileBack, 1);
  EXPECT_NE(writerBefore.find("CD-RW SIM 52X"), std::string::npos) << writerBefore;
  EXPECT_EQ(writerAfter, writerBefore);
  EXPECT_NE(writerOnSettings.find("CD-RW SIM 52X"), std::string::npos) << writerOnSettings;
  EXPECT_NE(loaded.find("media cdr, blank"), std::string::npos) << loaded;
  VEXAWizErrorCode code = VEXAWizFailure;
  wizard->GetErrorCode(&code);
  EXPECT_EQ(code, VEXAWizSuccess);
  wizard.Reset();

  const std::string image = ImageOf(drive);
  ASSERT_FALSE(image.empty());
  EXPECT_NE(image, oldImage);
  ExpectDiscHolds(image, "a.jpg", m_temp.dir());
}

// Cancel pressed while the disc is being written (the simulated recorder
// made slow, the press waits for the writing step's progress): the wizard
// is back on the Finish page; with a blank CD-R put in, Make Disc makes the
// disc.
TEST_F(DiscTest, ACancelDuringTheWriteComesBackAndTheNextBurnMakesTheDisc) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/cd-info");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/isoinfo");
  if (!InOwnProcess()) return RunInOwnProcess();
  const std::string drive = m_temp.Path("drive");
  const std::string bin = std::string(VEXA_BUILD_DIR) + "/bin/";
  // Every WRITE takes a while, so the write lasts long enough to cancel.
  WriteAll(m_temp.Path("drive/drive.conf"), "profile = cdrw-writer\nmedia = cdr\nfault = slow op=2a ms=15\n");
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 320x240 -seed 5 plasma:fractal " + Quote(m_temp.Path("photos/b.jpg"))), 0);

  ComPtr<IVEXAWizard1> wizard;
  ASSERT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, wizard.PutVoid()), S_OK);
  Bstr empty(u"");
  ASSERT_EQ(wizard->Init(empty.Get(), VARIANT_TRUE), S_OK);
  ASSERT_EQ(wizard->AddImageDirectory(Bstr::FromUtf8(m_temp.Path("photos")).Get()), S_OK);
  ASSERT_EQ(wizard->SetStartScreen(VEXAWizSetupSettings), S_OK);

  int phase = 0;
  bool cancelAsked = false, made = false;
  int progressAtCancel = -1;
  std::string writerBefore, writerAfter, afterCancel, loaded;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* sheet = qobject_cast<QWizard*>(modal);
    if (modal && !sheet) {
      const std::string text = MessageText(modal);
      // "Are you sure you want to cancel?": Yes; the CD-R reminder: OK;
      // another copy: No.
      if (text.find("sure you want to cancel") != std::string::npos) {
        cancelAsked = true;
        Press(modal, "1");
      } else if (!Press(modal, "2")) {
        Press(modal, "161");
      }
      return;
    }
    QWidget* status = StatusWindow();
    if (phase == 1 && status) {
      // Cancel once the writing step is under way.
      const auto* writing = status->findChild<QWidget*>("1082");
      const auto* bar = status->findChild<QProgressBar*>("1076");
      if (writing && writing->isVisible() && bar && bar->value() > 4 && Press(status, "2")) {
        progressAtCancel = bar->value();
        phase = 2;
      }
      return;
    }
    if (phase == 4 && status) {
      if (PressDone(status)) made = true;
      return;
    }
    if (!sheet || !sheet->isVisible() || QApplication::overrideCursor()) return;
    if (phase == 0 && sheet->currentId() == 4) {
      sheet->next();
      if (sheet->currentId() != 5) return;
      phase = 1;
      writerBefore = WriterLine(sheet);
      QTimer::singleShot(0, sheet->button(QWizard::FinishButton), &QAbstractButton::click);
    } else if (phase == 2 && sheet->currentId() == 5) {
      phase = 4;
      RunCommand(bin + "cdrsim disc " + Quote(drive), &afterCancel);
      sheet->back();
      sheet->next();
      writerAfter = WriterLine(sheet);
      RunCommand(bin + "cdrsim load " + Quote(drive) + " cdr", &loaded);
      QTimer::singleShot(0, sheet->button(QWizard::FinishButton), &QAbstractButton::click);
    }
  });
  driver.start(50);
  ASSERT_EQ(CreateVcdWithin(wizard.Get(), "the wizard to make the disc after the cancel and close"), S_OK);
  driver.stop();
  EXPECT_EQ(phase, 4);
  EXPECT_TRUE(cancelAsked);
  EXPECT_GT(progressAtCancel, 4);
  EXPECT_TRUE(made);
  // The cancelled write left the CD-R written in part, never complete.
  EXPECT_NE(afterCancel.find("media cdr, incomplete"), std::string::npos) << afterCancel;
  EXPECT_EQ(writerAfter, writerBefore);
  EXPECT_NE(loaded.find("media cdr, blank"), std::string::npos) << loaded;
  VEXAWizErrorCode code = VEXAWizFailure;
  wizard->GetErrorCode(&code);
  EXPECT_EQ(code, VEXAWizSuccess);
  wizard.Reset();

  const std::string image = ImageOf(drive);
  ASSERT_FALSE(image.empty());
  ExpectDiscHolds(image, "b.jpg", m_temp.dir());
}

// A disc too small for the photo disc: Make Disc hands the job to the
// orchestrator, whose disc engine refuses the disc with its figures once the
// photo is made, before anything is written, as on the command line; the
// Finish page comes back, nothing is written, and closing the wizard then
// asks first.
TEST_F(DiscTest, ADiscTooSmallIsToldOnceAndTheFinishPageComesBack) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  if (!InOwnProcess()) return RunInOwnProcess();
  WriteAll(m_temp.Path("drive/drive.conf"), "profile = cdrw-writer\nmedia = cdr\ncapacity = 1000\n");
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 320x240 -seed 9 plasma:fractal " + Quote(m_temp.Path("photos/c.jpg"))), 0);

  ComPtr<IVEXAWizard1> wizard;
  ASSERT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, wizard.PutVoid()), S_OK);
  Bstr empty(u"");
  ASSERT_EQ(wizard->Init(empty.Get(), VARIANT_TRUE), S_OK);
  ASSERT_EQ(wizard->AddImageDirectory(Bstr::FromUtf8(m_temp.Path("photos")).Get()), S_OK);
  ASSERT_EQ(wizard->SetStartScreen(VEXAWizSummary), S_OK);

  int phase = 0;
  std::vector<std::string> told;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // The wizard's own messages: Yes to closing, else the default.
      told.push_back(box->text().toStdString());
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      if (yes && box->text().contains("close the wizard")) QTimer::singleShot(0, yes, &QAbstractButton::click);
      else if (box->defaultButton()) QTimer::singleShot(0, box->defaultButton(), &QAbstractButton::click);
      else QTimer::singleShot(0, box, &QDialog::accept);
      return;
    }
    auto* sheet = qobject_cast<QWizard*>(modal);
    if (modal && !sheet) {
      // The orchestrator's messages, and the wizard's failure message (the
      // same window): their one button, or Cancel.
      told.push_back(MessageText(modal));
      if (!Press(modal, "161") && !Press(modal, "2")) Press(modal, "1");
      return;
    }
    if (!sheet || !sheet->isVisible() || QApplication::overrideCursor() || sheet->currentId() != 5) return;
    if (phase == 0) {
      phase = 1;
      QTimer::singleShot(0, sheet->button(QWizard::FinishButton), &QAbstractButton::click);
    } else if (phase == 1) {
      phase = 2;
      QTimer::singleShot(0, sheet->button(QWizard::CancelButton), &QAbstractButton::click);
    }
  });
  driver.start(50);
  ASSERT_EQ(CreateVcdWithin(wizard.Get(), "the wizard to tell the disc is too small and close"), S_OK);
  driver.stop();
  EXPECT_EQ(phase, 2);
  int tooSmall = 0, generic = 0, estimated = 0;
  bool closingAsked = false;
  for (const std::string& t : told) {
    tooSmall += t.find("too small for this photo disc; nothing was written to it") != std::string::npos &&
                t.find("sectors) and the disc has 1 MB (1000 sectors) free.") != std::string::npos;
    generic += t.find("detected a problem and cannot continue") != std::string::npos;
    estimated += t.find("exceeds the available space") != std::string::npos;
    closingAsked = closingAsked || t.find("close the wizard") != std::string::npos;
  }
  EXPECT_EQ(tooSmall, 1);
  EXPECT_EQ(generic, 0);
  EXPECT_EQ(estimated, 0);
  EXPECT_TRUE(closingAsked);
  // Nothing was written: the CD-R is still blank.
  std::string out;
  RunCommand(std::string(VEXA_BUILD_DIR) + "/bin/cdrsim disc " + Quote(m_temp.Path("drive")), &out);
  EXPECT_NE(out.find("media cdr, blank"), std::string::npos) << out;
}

// Whether Make Disc makes the disc is decided by the disc engine's own check
// of the files it has made against the disc in the writer, as on the
// command line; no figure from the pictures' headers refuses a disc that
// fits. Large photo-like JPEGs and PNGs (links of one of each), whose album
// pictures take a fraction of what a picture of noise of their size would:
// - on a blank CD-R of 50,000 sectors, too small for any Video CD, the
//   orchestrator refuses the disc with the premaster's figure P, before
//   anything is written, and the Finish page comes back;
// - on a blank CD-R of P and a fiftieth, which the pictures' headers alone
//   could never promise to be enough, Make Disc makes the disc;
// - the wizard's own estimate, the meter's, is within a tenth of the disc
//   written, which lies above the least a Video CD image takes.
TEST_F(DiscTest, MakeDiscIsDecidedByThePremastersFigureOfTheMadeFiles) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/cd-info");
  VEXA_UI_REQUIRE_TOOL("/usr/bin/isoinfo");
  if (!InOwnProcess()) return RunInOwnProcess();
  const std::string drive = m_temp.Path("drive");
  const std::string bin = std::string(VEXA_BUILD_DIR) + "/bin/";
  // A blank CD-R of this many sectors in the writer.
  auto load = [&](long long sectors) {
    WriteAll(drive + "/drive.conf",
             "profile = cdrw-writer\nmedia = cdr\ncapacity = " + std::to_string(sectors) + "\n");
    std::string out;
    EXPECT_EQ(RunCommand(bin + "cdrsim load " + Quote(drive) + " cdr", &out), 0) << out;
  };
  load(50000);
  const std::string jpeg = m_temp.Path("grain.jpg"), png = m_temp.Path("grain.png");
  const std::string grain = " -attenuate 0.4 +noise Gaussian ";
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 1000x750 -seed 1 plasma:fractal -resize 4000x3000" + grain +
                       "-quality 93 " + Quote(jpeg)),
            0);
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 750x500 -seed 2 plasma:fractal -resize 3000x2000" + grain +
                       "-depth 8 " + Quote(png)),
            0);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(::link(jpeg.c_str(), m_temp.Path("photos/j" + std::to_string(i) + ".jpg").c_str()), 0);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(::link(png.c_str(), m_temp.Path("photos/p" + std::to_string(i) + ".png").c_str()), 0);

  ComPtr<IVEXAWizard1> wizard;
  ASSERT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, wizard.PutVoid()), S_OK);
  Bstr empty(u"");
  ASSERT_EQ(wizard->Init(empty.Get(), VARIANT_TRUE), S_OK);
  ASSERT_EQ(wizard->AddImageDirectory(Bstr::FromUtf8(m_temp.Path("photos")).Get()), S_OK);
  // A short show: the pictures' files make the disc larger than the least.
  ASSERT_EQ(wizard->SetStillDelay(2), S_OK);
  ASSERT_EQ(wizard->SetStartScreen(VEXAWizSummary), S_OK);

  // The premaster's figure in the orchestrator's refusal (0 when none).
  auto figure = [](const std::string& text) {
    const std::string needs = "the disc image needs ";
    const std::size_t at = text.find(needs);
    if (at == std::string::npos) return 0LL;
    const std::size_t open = text.find('(', at);
    return open == std::string::npos ? 0LL : std::atoll(text.c_str() + open + 1);
  };
  int presses = 0;
  long long premaster = 0;
  bool made = false;
  std::vector<std::string> told;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // The wizard's own messages: Yes to closing, else the default.
      told.push_back(box->text().toStdString());
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      if (yes && box->text().contains("close the wizard")) QTimer::singleShot(0, yes, &QAbstractButton::click);
      else if (box->defaultButton()) QTimer::singleShot(0, box->defaultButton(), &QAbstractButton::click);
      else QTimer::singleShot(0, box, &QDialog::accept);
      return;
    }
    auto* sheet = qobject_cast<QWizard*>(modal);
    if (modal && !sheet) {
      // The orchestrator's messages: its refusal, read; no other copy; its
      // reminders: OK.
      const std::string text = MessageText(modal);
      told.push_back(text);
      if (!premaster) premaster = figure(text);
      if (!Press(modal, "161") && !Press(modal, "2")) Press(modal, "1");
      return;
    }
    // The status window says the disc is made: Done.
    if (QWidget* status = StatusWindow(); status && PressDone(status)) {
      made = true;
      return;
    }
    if (!sheet || !sheet->isVisible() || QApplication::overrideCursor() || sheet->currentId() != 5) return;
    if (presses == 1) {
      // Refused on the disc of 50,000 sectors: a disc of the premaster's
      // figure and a fiftieth.
      if (premaster <= 0) {
        QTimer::singleShot(0, sheet, &QWizard::reject);
        presses = 3;
        return;
      }
      load(premaster + premaster / 50);
    }
    if (presses == 2) {
      // Back again: refused on the larger disc too.
      QTimer::singleShot(0, sheet, &QWizard::reject);
      presses = 3;
      return;
    }
    if (presses++ < 2) QTimer::singleShot(0, sheet->button(QWizard::FinishButton), &QAbstractButton::click);
  });
  driver.start(50);
  // Two runs of the orchestrator, each making the pictures: a bound above
  // one run's, below the bound of this process's run.
  ASSERT_EQ(CreateVcdWithin(wizard.Get(), "the wizard to make the disc once the disc in the writer holds it",
                            std::chrono::seconds(420)),
            S_OK);
  driver.stop();
  // The refusal on the small disc names the premaster's figure and the disc.
  ASSERT_GT(premaster, 50002) << (told.empty() ? std::string("nothing was said") : told.front());
  int refusals = 0;
  for (const std::string& t : told) {
    refusals += t.find("too small for this photo disc; nothing was written to it") != std::string::npos;
    EXPECT_EQ(t.find("exceeds the available space"), std::string::npos) << t;
  }
  EXPECT_EQ(refusals, 1);
  EXPECT_TRUE(made);
  VEXAWizErrorCode code = VEXAWizFailure;
  wizard->GetErrorCode(&code);
  EXPECT_EQ(code, VEXAWizSuccess);
  wizard.Reset();

  const std::string image = ImageOf(drive);
  ASSERT_FALSE(image.empty());
  ExpectDiscHolds(image, "j1.jpg", m_temp.dir());
  const long long written = WrittenSectors(image + ".bin");
  EXPECT_GT(written, 50002);
  EXPECT_LE(written, premaster + premaster / 50);

  // The meter's estimate, as the Finish page logged it before the burn.
  const long long estimate = LoggedEstimate();
  const double disc = static_cast<double>(written) * 2048;
  EXPECT_NEAR(static_cast<double>(estimate), disc, disc / 10) << "estimate " << estimate << ", disc " << written
                                                             << " sectors, premaster " << premaster;
}

// The wizard plays the music the command line plays, for the same album and
// music given after it (vexa's /m:, which vexa gives either after the
// album): the real orchestrator, driven as `vexa /r:silent` drives it, says
// in its log which music it takes, and the wizard's Finish page which music
// its disc gets; the wizard's questions are answered OK, the choice a status
// run takes too. An album's music that plays stays when the /m: music
// beside it will not play (a kind the disc does not take, or not there); /m:
// music that plays takes the place of an album's music that will not; of an
// album's music, the first that plays plays.
TEST_F(DiscTest, TheWizardPlaysTheMusicTheCommandLinePlays) {
  VEXA_UI_REQUIRE_TOOL("/usr/bin/convert");
  if (!InOwnProcess()) return RunInOwnProcess();
  const std::string photo = m_temp.Path("photos/lake.jpg");
  ASSERT_EQ(RunCommand("/usr/bin/convert -size 160x120 -seed 3 plasma:fractal " + Quote(photo)), 0);
  vexa::base::MakeDirs(m_temp.Path("music"));
  const std::string audio = std::string(VEXA_BUILD_DIR) + "/share/vexa/audio/";
  const std::string dawn = m_temp.Path("music/dawn.mp3"), tide = m_temp.Path("music/tide.mp3");
  ASSERT_TRUE(WriteAll(dawn, ReadAll(audio + "Sunrise.mp3")));
  ASSERT_TRUE(WriteAll(tide, ReadAll(audio + "Seaside.mp3")));
  const std::string flac = m_temp.Path("music/song.flac"), gone = m_temp.Path("music/gone.mp3");
  ASSERT_TRUE(WriteAll(flac, std::string("fLaC\0\0\0\x22", 8) + std::string(34, '\0')));
  static vexa::base::Module fakes = vexa::base::Module::Load("vexawiz_fakes");
  ASSERT_TRUE(fakes);
  FakeState& state = *fakes.Function<FakeState* (*)()>("VexaWizFakeState")();

  const struct {
    const char* name;
    std::vector<std::string> album;  // the album's music, in its order
    std::string music;               // given after the album ("": none)
    std::string plays;               // the file name the disc plays
  } cases[] = {
      {"the album's music plays, /m: music of a kind not taken", {dawn}, flac, "dawn.mp3"},
      {"the album's music plays, /m: music that is not there", {dawn}, gone, "dawn.mp3"},
      {"the album's music will not play, /m: music plays", {flac}, tide, "tide.mp3"},
      {"the album's first will not play, its second does", {gone, dawn}, "", "dawn.mp3"},
      {"the album's first will not play, its second does, /m: music will not", {flac, dawn}, gone, "dawn.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string audios;
    for (const std::string& m : c.album) audios += "<Audio><originalFilename>" + m + "</originalFilename></Audio>";
    const std::string album = m_temp.Path("album.xml");
    ASSERT_TRUE(WriteAll(album, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
                                "  <stillImages><StillImage><originalFilename>" + photo +
                                    "</originalFilename></StillImage></stillImages>\n"
                                "  <audios>" + audios + "</audios>\n</AlbumManifest>\n"));
    const Bstr albumPath = Bstr::FromUtf8(album), music = Bstr::FromUtf8(c.music);

    // The command line: the album, then the music, as vexa /r:silent gives
    // them; the music the orchestrator takes is the last it names as its
    // track.
    state.log.clear();
    std::string commandLine = "none";
    {
      ComPtr<IVEXACore1> core;
      ASSERT_EQ(CoCreateInstance(CLSID_VEXACore1, nullptr, CLSCTX_ALL, IID_IVEXACore1, core.PutVoid()), S_OK);
      ASSERT_EQ(core->SetLoggingLevel(VARIANT_TRUE), S_OK);
      const Bstr none(u"");
      ASSERT_EQ(core->Init(VEXACoreShowStatusNothing, none.Get(), VARIANT_TRUE), S_OK);
      EXPECT_EQ(core->AddAlbumFile(albumPath.Get(), VEXACoreXML), S_OK);
      if (!c.music.empty()) {
        EXPECT_EQ(core->AddAudioTrack(music.Get(), music.Get(), 0.0), S_OK);
      }
    }
    const std::string track = "INFO|vexacore|AUDIO Original Track = ";
    for (const std::string& line : state.log) {
      if (line.rfind(track, 0) == 0 && line.back() == '.')
        commandLine = vexa::base::BaseName(line.substr(track.size(), line.size() - track.size() - 1));
    }
    EXPECT_EQ(commandLine, c.plays);

    // The wizard: the album, then the music, as vexa without /r: gives
    // them; the music its disc gets is on the Finish page.
    ComPtr<IVEXAWizard1> wizard;
    ASSERT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, wizard.PutVoid()), S_OK);
    const Bstr empty(u"");
    ASSERT_EQ(wizard->Init(empty.Get(), VARIANT_TRUE), S_OK);
    std::string summary;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (yes && box->text().contains("close the wizard")) QTimer::singleShot(0, yes, &QAbstractButton::click);
        else if (ok) QTimer::singleShot(0, ok, &QAbstractButton::click);
        else QTimer::singleShot(0, box, &QDialog::reject);
        return;
      }
      auto* sheet = qobject_cast<QWizard*>(modal);
      if (!sheet || !sheet->isVisible() || QApplication::overrideCursor() || !summary.empty()) return;
      if (const auto* text = sheet->currentPage()->findChild<QPlainTextEdit*>("ctl_1067"))
        summary = text->toPlainText().toStdString();
      QTimer::singleShot(0, sheet->button(QWizard::CancelButton), &QAbstractButton::click);
    });
    driver.start(50);
    EXPECT_EQ(wizard->AddAlbumFile(albumPath.Get(), VEXAWizXML), S_OK);
    if (!c.music.empty()) {
      EXPECT_EQ(wizard->AddAudioTrack(music.Get(), 0.0), S_OK);
    }
    ASSERT_EQ(wizard->SetStartScreen(VEXAWizSummary), S_OK);
    EXPECT_EQ(CreateVcdWithin(wizard.Get(), "the wizard's Finish page to show the music"), S_OK);
    driver.stop();
    wizard.Reset();
    EXPECT_NE(summary.find("Music: " + c.plays + "\n"), std::string::npos) << summary;
  }
}

}  // namespace
