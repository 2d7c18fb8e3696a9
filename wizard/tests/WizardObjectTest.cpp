// The wizard as its caller reaches it: created by class id through the
// component core, with the fake logger, orchestrator and locale utility
// registered in the test's registry, and its sheet driven with QTest.
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <QWizard>
#include <chrono>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QMenu>
#include <QToolButton>

#include "idl/vexawiz.h"
#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/registry/Registry.h"
#include "wizard/tests/WizTestSupport.h"
#include "tests/support/UiWaits.h"

using vexa::com::Bstr;
using vexa::com::ComPtr;
using vexa::ui::testing::ReadAll;
using vexa::wiz::testing::InChild;
using vexa::wiz::testing::RunInChild;
using vexa::wiz::testing::WizTest;

namespace {

constexpr char kKey[] = "SOFTWARE\\Tervane\\Kv Orlune Disc\\CurrentVersion";

class WizardObjectTest : public WizTest {
 protected:
  void SetUp() override {
    WizTest::SetUp();
    // Checked today: no update prompt.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%m/%d/%Y", &tm);
    vexa::reg::SetValue(vexa::reg::Hive::CurrentUser, kKey, "DateLastCheckedForUpdate", vexa::reg::Value::String(date));
  }
  void TearDown() override {
    m_wizard.Reset();
    WizTest::TearDown();
  }
  IVEXAWizard1* Make() {
    EXPECT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, m_wizard.PutVoid()), S_OK);
    return m_wizard.Get();
  }
  VEXAWizErrorCode Code() {
    VEXAWizErrorCode c = VEXAWizSuccess;
    EXPECT_EQ(m_wizard->GetErrorCode(&c), S_OK);
    return c;
  }
  std::string LastError() { return vexa::com::TakeError().Utf8Description(); }
  std::string Ini() { return ReadAll(ConfigDir() + "/orlunedisc.ini"); }
  static Bstr B(const std::string& s) { return Bstr::FromUtf8(s); }

  // Answers each message box that comes up with `answer` and keeps its text.
  void AnswerBoxes(QMessageBox::StandardButton answer) {
    m_boxTimer = std::make_unique<QTimer>();
    QObject::connect(m_boxTimer.get(), &QTimer::timeout, [this, answer] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        m_boxes.push_back(box->text().toStdString());
        // Closing the wizard with pictures chosen asks first; a test that
        // closes it means it.
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (yes && box->text().contains("close the wizard")) yes->click();
        else if (QAbstractButton* b = box->button(answer)) b->click();
        else box->reject();
      }
    });
    m_boxTimer->start(20);
  }

  // Runs `act` once, as soon as the wizard's sheet is up and modal.
  void WhenSheetIsUp(std::function<void(QWizard*)> act) {
    m_sheetTimer = std::make_unique<QTimer>();
    QObject::connect(m_sheetTimer.get(), &QTimer::timeout, [this, act] {
      auto* sheet = qobject_cast<QWizard*>(QApplication::activeModalWidget());
      if (!sheet || !sheet->isVisible()) return;
      m_sheetTimer->stop();
      act(sheet);
    });
    m_sheetTimer->start(20);
  }

  // The wizard's run, driven by the test's timers, under a watchdog that
  // names what the run waited for.
  static HRESULT CreateVcd(IVEXAWizard1* w, const char* what) {
    const vexa::testsupport::UiWatchdog dog(what);
    return w->CreateVCD();
  }

  // In a child that is to be stopped: the stop handlers as vexa installs
  // them, with a grace far longer than unwinding takes (only a wizard that
  // cannot unwind meets its last resort), and a wizard of two pictures and
  // the title line "Keep me" that opens on the pictures page. *pictures
  // gets the pictures' paths.
  IVEXAWizard1* MakeWizardToStop(std::vector<std::string>* pictures) {
    vexa::base::InstallStopHandlers(std::chrono::seconds(240));
    *pictures = {Photo("photos/a.jpg"), Photo("photos/b.jpg")};
    IVEXAWizard1* w = Make();
    EXPECT_EQ(w->AddImageDirectory(B(m_temp.Path("photos")).Get()), S_OK);
    EXPECT_EQ(w->SetTitleLines(B("Keep me").Get(), B("").Get(), B("").Get()), S_OK);
    EXPECT_EQ(w->SetStartScreen(VEXAWizViewAlbums), S_OK);
    return w;
  }
  // The session album, once the wizard is released, holds the pictures
  // and the title line "Keep me".
  void ExpectSessionKept(const std::vector<std::string>& pictures) {
    m_wizard.Reset();
    const std::string album = ReadAll(ConfigDir() + "/lastAlbum.xml");
    std::vector<std::string> held;
    for (const std::string& p : pictures) held.push_back(">" + p + "<");
    held.push_back(">Keep me<");
    for (const std::string& h : held)
      EXPECT_NE(album.find(h), std::string::npos) << h << " is not in the session album:\n" << album;
  }

  ComPtr<IVEXAWizard1> m_wizard;
  std::unique_ptr<QTimer> m_sheetTimer;
  std::unique_ptr<QTimer> m_boxTimer;
  std::vector<std::string> m_boxes;
};

TEST_F(WizardObjectTest, CreationMakesItsHelpersAndFirstRunMusic) {
  ASSERT_TRUE(Make());
  EXPECT_EQ(Fake().localeLanguage.size(), 3u);
  EXPECT_EQ(Code(), VEXAWizSuccess);
  m_wizard.Reset();
  EXPECT_NE(Ini().find("[setupAudio]\r\noptionSelected=preInstalled\r\n"), std::string::npos) << Ini();
}

// A language whose texts are not installed, or a setting that names none,
// is said as the command line says it: the language, the file and why, and
// the languages that are installed.
TEST_F(WizardObjectTest, CreationFailsWithoutALanguageBundle) {
  const std::string line = "CVEXAWizard1::FinalConstruct - Cannot load a resource dll. ";
  const struct {
    const char* setting;
    std::string said;
  } cases[] = {
      {"XYZ", line + "The texts of the language XYZ that APP_LANG_ABBRV names are not installed: cannot open '" +
                  vexa::base::ShareDir() + "/vexawizXYZ/strings.txt': No such file or directory (installed: ENU; set "
                  "APP_LANG_ABBRV to one of them)."},
      {"../ENU", line + "APP_LANG_ABBRV \"../ENU\" names no language (a language is named by its letters, such as "
                        "ENU; installed: ENU)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Fake().log.clear();
    vexa::reg::SetValue(vexa::reg::Hive::LocalMachine, kKey, "APP_LANG_ABBRV", vexa::reg::Value::String(c.setting));
    EXPECT_EQ(CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, m_wizard.PutVoid()), E_FAIL);
    EXPECT_EQ(LastError(), c.said);
    EXPECT_TRUE(Fake().Logged("ERROR|vexawiz|" + c.said)) << c.said;
  }
}

TEST_F(WizardObjectTest, SettersCheckTheirValues) {
  IVEXAWizard1* w = Make();
  struct Case {
    LONG delay;
    HRESULT hr;
    VEXAWizErrorCode code;
  } delays[] = {{2, S_OK, VEXAWizSuccess}, {10, S_OK, VEXAWizSuccess}, {1, E_FAIL, VEXAWizStillDelayTooSmall},
                {11, E_FAIL, VEXAWizStillDelayTooLarge}};
  for (const Case& c : delays) {
    EXPECT_EQ(w->SetStillDelay(c.delay), c.hr) << c.delay;
    EXPECT_EQ(Code(), c.code) << c.delay;
  }
  w->SetStillDelay(1);
  EXPECT_EQ(LastError(), "CVEXAWizard1::SetStillDelay - Delay set below minimum of 2. Delay = 1.");

  EXPECT_EQ(w->SetBurnSpeed(0), E_FAIL);
  EXPECT_EQ(Code(), VEXAWizInvalidBurnSpeed);
  EXPECT_EQ(w->SetBurnSpeed(1), S_OK);

  Bstr empty(u""), two(u"Two");
  EXPECT_EQ(w->SetTitleLines(empty.Get(), nullptr, empty.Get()), E_FAIL);
  EXPECT_EQ(Code(), VEXAWizNoTitleLines);
  EXPECT_EQ(LastError(), "CVEXAWizard1::SetTitleLines - All blank title lines.");
  EXPECT_EQ(w->SetTitleLines(empty.Get(), two.Get(), empty.Get()), S_OK);

  Bstr shortDir(u"ab"), dir = B(m_temp.Path("work"));
  EXPECT_EQ(w->Init(shortDir.Get(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(w->SetDefaultTitle(), S_OK);
  EXPECT_EQ(w->SetStartScreen(static_cast<VEXAWizStartScreen>(9)), S_OK);
  EXPECT_EQ(w->SetFileSystemSupport(VEXAWizFSISO9660), S_OK);
  m_wizard.Reset();
  EXPECT_NE(Ini().find("[settings]\r\nselectedBurnSpeed=1\r\n"), std::string::npos) << Ini();
}

// Title lines the disc's album file cannot hold, that are no text, or that
// hold DEL or a C1 control (no letters a title shows), are refused as they
// are given, naming the character and its place.
TEST_F(WizardObjectTest, TitleLinesTheDiscCannotHoldAreRefused) {
  IVEXAWizard1* w = Make();
  AnswerBoxes(QMessageBox::Ok);
  Bstr empty(u""), held(u"Summer 2002");
  ASSERT_EQ(w->SetTitleLines(held.Get(), empty.Get(), empty.Get()), S_OK);
  const struct {
    std::u16string line;
    std::string bad;
  } cases[] = {
      {u"A\x1B" u"B", "a character that the disc's album file cannot hold (U+001B at character 2): A\\x1BB"},
      {u"\xFFFE", "a character that the disc's album file cannot hold (U+FFFE at character 1): \xEF\xBF\xBE"},
      {std::u16string(u"caf") + char16_t(0xDCE9), "a byte that is not UTF-8 text (the byte \\xE9 at character 4): caf\\xE9"},
      {u"Summer\x7F", "a control character (U+007F at character 7): Summer\\x7F"},
      {u"\x80Summer", "a control character (U+0080 at character 1): \\u0080Summer"},
      {u"At\x85the lake", "a control character (U+0085 at character 3): At\\u0085the lake"},
      {u"Sea\x9F", "a control character (U+009F at character 4): Sea\\u009F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    m_boxes.clear();
    Bstr line(c.line);
    EXPECT_EQ(w->SetTitleLines(empty.Get(), empty.Get(), line.Get()), E_FAIL);
    EXPECT_EQ(Code(), VEXAWizFailure);
    EXPECT_NE(LastError().find("Title line 3 holds "), std::string::npos);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("Title line 3 holds " + c.bad), std::string::npos) << m_boxes[0];
  }
  // A tab and a line break are white space, drawn as a space: taken; so are
  // the characters beside DEL and the C1 controls.
  Bstr spaced(u"Summer\t2002\nAt the lake"), beside(u"Summer~\xA0" u"2002");
  EXPECT_EQ(w->SetTitleLines(spaced.Get(), empty.Get(), empty.Get()), S_OK);
  EXPECT_EQ(w->SetTitleLines(beside.Get(), empty.Get(), empty.Get()), S_OK);
}

TEST_F(WizardObjectTest, PicturesAreCheckedByExtensionAndExistence) {
  IVEXAWizard1* w = Make();
  const std::string upper = Photo("x.JPG");
  const std::string other = FileOfSize("x.xyz", 10);
  Bstr empty(u"");
  EXPECT_EQ(w->AddStill(B(upper).Get(), empty.Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE), S_OK);
  EXPECT_EQ(w->AddStill(B(other).Get(), empty.Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(Code(), VEXAWizBadImageFile);
  EXPECT_EQ(LastError(), "CVEXAWizard1::AddStill() - Bad Image file " + other + ".");
  EXPECT_TRUE(Fake().Logged("CVEXAWizard1::CheckImageFile - Bad extension = *.xyz for file " + other + "."));
  EXPECT_EQ(w->AddStill(empty.Get(), empty.Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE), E_FAIL);
  EXPECT_EQ(LastError(), "CVEXAWizard1::AddStill() - Empty still parameter.");
}

TEST_F(WizardObjectTest, ImageListFiles) {
  IVEXAWizard1* w = Make();
  const std::string a = Photo("a.jpg"), b = Photo("b.jpg");
  auto units = [](const std::string& s) {
    std::string out;
    for (char16_t c : vexa::base::Utf8ToUtf16(s)) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  };
  const std::string zero("\0\0", 2);
  // a, a terminator, then b without one: only a, and b is named as an
  // entry left out (here, and below in the start-up question).
  const std::string list = m_temp.Path("list.txt");
  vexa::base::WriteFileAtomic(list, "\xFF\xFE" + units(a) + zero + zero + units(b));
  EXPECT_EQ(w->AddImageListFile(B(list).Get()), S_OK);
  EXPECT_TRUE(Fake().Logged("CVEXAWizard1::AddImageListFile - Empty file path found."));
  EXPECT_TRUE(Fake().Logged("CVEXAWizard1::AddImageListFile - The list ends with text that no zero character ends, "
                            "which is no path of the list; it is left out: " + b + "."));

  const std::string tiny = m_temp.Path("tiny.txt");
  vexa::base::WriteFileAtomic(tiny, "x");
  EXPECT_EQ(w->AddImageListFile(B(tiny).Get()), E_FAIL);
  EXPECT_EQ(Code(), VEXAWizInvalidInputFile);
  EXPECT_EQ(w->AddImageListFile(B(m_temp.Path("none.txt")).Get()), E_FAIL);
  EXPECT_EQ(LastError(), "CVEXAWizard1::AddImageListFile - Invalid image file passed: " + m_temp.Path("none.txt"));

  // Two directories add to each other; the list's a is kept too.
  Photo("d1/c.jpg");
  Photo("d2/d.png");
  vexa::base::MakeDirs(m_temp.Path("d2/sub"));
  EXPECT_EQ(w->AddImageDirectory(B(m_temp.Path("d1")).Get()), S_OK);
  EXPECT_EQ(w->AddImageDirectory(B(m_temp.Path("d2")).Get()), S_OK);
  EXPECT_EQ(w->AddImageDirectory(B(m_temp.Path("nowhere")).Get()), E_FAIL);
  EXPECT_EQ(Code(), VEXAWizInvalidInputFile);
  EXPECT_EQ(w->AddAlbumFile(B(m_temp.Path("whatever.xml")).Get(), static_cast<VEXAWizAlbumFormat>(5)), S_OK);

  // The session written at the end of CreateVCD holds a, c and d in order.
  Fake().drivePresent = true;
  AnswerBoxes(QMessageBox::Ok);
  // Closed as soon as it is up (a single shot could come before the sheet).
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&closer] {
    auto* sheet = qobject_cast<QWizard*>(QApplication::activeModalWidget());
    if (!sheet || !sheet->isVisible()) return;
    closer.stop();
    sheet->reject();
  });
  closer.start(20);
  EXPECT_EQ(CreateVcd(w, "the sheet to be closed as soon as it is up"), S_OK);
  const std::string leftOut = b + " - the list does not end it with a zero character, as it ends each of its paths";
  EXPECT_EQ(std::count_if(m_boxes.begin(), m_boxes.end(),
                          [&](const std::string& box) { return box.find(leftOut) != std::string::npos; }),
            1);
  const std::string session = ReadAll(ConfigDir() + "/lastAlbum.xml");
  const auto pa = session.find(a), pc = session.find("d1/c.jpg"), pd = session.find("d2/d.png");
  ASSERT_NE(pa, std::string::npos) << session;
  ASSERT_NE(pc, std::string::npos);
  ASSERT_NE(pd, std::string::npos);
  EXPECT_LT(pa, pc);
  EXPECT_LT(pc, pd);
  EXPECT_EQ(session.find(b), std::string::npos);
}

// A list is bounded as the command line bounds it: by its size before it is
// read, and by the pictures it names, more than a disc takes being refused
// with how many to remove before any is added; its empty entries, however
// many, are passed over with one line.
TEST_F(WizardObjectTest, ImageListsAreBoundedByTheirSizeAndTheirEntries) {
  IVEXAWizard1* w = Make();
  auto units = [](const std::string& s) {
    std::string out;
    for (char16_t c : vexa::base::Utf8ToUtf16(s)) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out + std::string(2, '\0');
  };
  const std::string a = units(Photo("a.jpg"));
  const std::string empties(2 << 20, '\0');  // a million empty entries
  const std::string empty = m_temp.Path("empties.lst");
  vexa::base::WriteFileAtomic(empty, a + empties + a);
  EXPECT_EQ(w->AddImageListFile(B(empty).Get()), S_OK) << LastError();
  const std::string said = "CVEXAWizard1::AddImageListFile - Empty file path found.";
  EXPECT_TRUE(Fake().Logged(said + " The list holds 1048576 empty entries; each is passed over."));
  int lines = 0;
  for (const std::string& l : Fake().log) lines += l.find(said) != std::string::npos;
  EXPECT_EQ(lines, 1);

  const std::string many = m_temp.Path("many.lst");
  std::string text;
  for (int i = 0; i < 601; ++i) text += units(m_temp.Path("missing" + std::to_string(i) + ".jpg"));
  vexa::base::WriteFileAtomic(many, text + empties);
  const std::size_t logged = Fake().log.size();
  EXPECT_EQ(w->AddImageListFile(B(many).Get()), E_FAIL);
  EXPECT_EQ(Code(), VEXAWizInvalidInputFile);
  EXPECT_EQ(LastError(), "CVEXAWizard1::AddImageListFile - Too many pictures: the list " + many +
                             " names 601, more than the 599 a disc holds. Remove 2 of them.");
  for (std::size_t i = logged; i < Fake().log.size(); ++i) {
    EXPECT_EQ(Fake().log[i].find("missing"), std::string::npos) << Fake().log[i];
    EXPECT_EQ(Fake().log[i].find(said), std::string::npos) << Fake().log[i];
  }

  // Sparse: nothing of it is on the disk.
  const std::string large = m_temp.Path("large.lst");
  vexa::base::WriteFileAtomic(large, a);
  ASSERT_EQ(::truncate(large.c_str(), std::int64_t{10} << 30), 0);
  EXPECT_EQ(w->AddImageListFile(B(large).Get()), E_FAIL);
  EXPECT_EQ(Code(), VEXAWizInvalidInputFile);
  EXPECT_EQ(LastError(), "CVEXAWizard1::AddImageListFile - Invalid image file passed: '" + large +
                             "' is too large to be read: 10 GB, more than the 8.0 MB a file of its kind may be");
}

// The start-up question about pictures that could not be used. Cancel and
// Escape are the user's cancel: the caller is told so by the error code,
// the sheet never comes up, and the question and its answer are logged as
// information. OK makes the disc without them, with no error line either.
// The refused file's own lines stay errors.
TEST_F(WizardObjectTest, TheQuestionAboutUnusablePicturesIsNoErrorAndItsCancelIsACancel) {
  const struct {
    const char* name;
    QMessageBox::StandardButton button;  // clicked in the question; NoButton: Escape pressed
    HRESULT result;
    VEXAWizErrorCode code;
    bool sheet;
    const char* answered;
  } cases[] = {
      {"cancel", QMessageBox::Cancel, E_FAIL, VEXAWizCancelled, false, "User pressed Cancel."},
      {"escape", QMessageBox::NoButton, E_FAIL, VEXAWizCancelled, false, "User pressed Cancel."},
      {"ok", QMessageBox::Ok, S_OK, VEXAWizSuccess, true, "User pressed OK."},
  };
  const std::string folder = m_temp.Path("mixed");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) Photo(std::string("mixed/") + name);
  // Ten zero bytes under a picture's name.
  FileOfSize("mixed/notes.jpg", 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IVEXAWizard1* w = Make();
    ASSERT_EQ(w->AddImageDirectory(B(folder).Get()), S_OK);
    Fake().log.clear();
    std::vector<std::string> whileAsked;
    bool asked = false, sheetShown = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // Closing the wizard with pictures chosen asks first: yes.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes); yes && box->text().contains("close the wizard")) {
          yes->click();
          return;
        }
        if (asked || !box->text().contains("could not process some of your images")) return;
        asked = true;
        EXPECT_TRUE(box->text().contains(QString::fromStdString(folder + "/notes.jpg"))) << box->text().toStdString();
        whileAsked = Fake().log;
        if (c.button == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Escape);
        else box->button(c.button)->click();
        return;
      }
      if (auto* sheet = qobject_cast<QWizard*>(modal); sheet && sheet->isVisible() && !sheetShown) {
        sheetShown = true;
        // Once this handler has returned: closing asks first, and this
        // timer answers that question.
        QTimer::singleShot(0, sheet, &QWizard::reject);
      }
    });
    driver.start(20);
    EXPECT_EQ(CreateVcd(w, "the question about unusable pictures to be answered"), c.result);
    driver.stop();
    EXPECT_TRUE(asked);
    EXPECT_EQ(sheetShown, c.sheet);
    EXPECT_EQ(Code(), c.code);
    for (const std::string& line : whileAsked) EXPECT_EQ(line.rfind("ERROR|", 0), std::string::npos) << line;
    EXPECT_TRUE(Fake().Logged("INFO|vexawiz|CVEXAWizard1::DealWithInvalidStills - " + std::string(c.answered)));
    for (const std::string& line : Fake().log) EXPECT_EQ(line.rfind("ERROR|", 0), std::string::npos) << line;
    if (c.code == VEXAWizCancelled) {
      EXPECT_EQ(LastError(), "CVEXAWizard1::CreateVCD - DealWithInvalidStills call failed.");
    }
    m_wizard.Reset();
  }
}

// An album holds its delay in milliseconds when it is 1000 or more, as the
// command line reads it: 5000 is 5 seconds wherever the wizard starts from
// such an album, the album it is given or the session album of a later
// start. The summary says 5, the estimate counts 5 (no over-capacity
// warning for one small photo) and Make Disc makes the disc with 5.
TEST_F(WizardObjectTest, AnAlbumsDelayOfAThousandOrMoreIsMilliseconds) {
  const std::string photo = Photo("album/a.jpg");
  const std::string album =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
      "  <stillTitleVisibleTime>3000</stillTitleVisibleTime>\n"
      "  <stillDelay>5000</stillDelay>\n"
      "  <stillImages><StillImage><originalFilename>" +
      photo + "</originalFilename></StillImage></stillImages>\n</AlbumManifest>\n";
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "the album given" : "the session album");
    const std::string file = given ? m_temp.Path("album/album.xml") : ConfigDir() + "/lastAlbum.xml";
    vexa::base::MakeDirs(vexa::base::DirName(file));
    ASSERT_TRUE(vexa::base::WriteFileAtomic(file, album));
    IVEXAWizard1* w = Make();
    if (given) {
      ASSERT_EQ(w->AddAlbumFile(B(file).Get(), VEXAWizXML), S_OK);
    }
    ASSERT_EQ(w->SetStartScreen(VEXAWizSummary), S_OK);
    Fake().Reset();
    Fake().drivePresent = true;
    m_boxes.clear();
    AnswerBoxes(QMessageBox::Ok);
    std::string summary;
    WhenSheetIsUp([&](QWizard* sheet) {
      if (auto* text = sheet->currentPage()->findChild<QPlainTextEdit*>("ctl_1067"))
        summary = text->toPlainText().toStdString();
      QTest::mouseClick(sheet->button(QWizard::FinishButton), Qt::LeftButton);
      // A refused disc leaves the sheet open.
      QTimer::singleShot(50, sheet, [sheet] {
        if (sheet->isVisible()) sheet->reject();
      });
    });
    EXPECT_EQ(CreateVcd(w, "the summary's disc to be made"), S_OK);
    EXPECT_NE(summary.find("Display Time: 5\n"), std::string::npos) << summary;
    for (const std::string& box : m_boxes) EXPECT_EQ(box.find("exceeds the available space"), std::string::npos) << box;
    ASSERT_EQ(Fake().Calls("CreateVCD").size(), 1u);
    EXPECT_EQ(Fake().Calls("SetStillDelay")[0].args[0], "5");
    EXPECT_EQ(Fake().Calls("SetStillTitleVisibleTime")[0].args[0], "3");
    m_boxTimer.reset();
    m_wizard.Reset();
    if (given) vexa::base::RemoveAll(ConfigDir() + "/lastAlbum.xml");
  }
}

// A folder of good photos and files the disc cannot use: another kind of
// picture, a text file and an empty file under picture names, a photo cut
// short. The start-up question names each file that is left out with why;
// only the good photos enter the album, so the Select page and the summary
// count them alone; the log names each refused file once, in the line of
// its reason, and the folder's own line says what it is: some of its files
// cannot be used.
TEST_F(WizardObjectTest, DamagedPicturesAreNamedAndLeftOut) {
  const std::string folder = m_temp.Path("photos");
  for (const char* name : {"good1.jpg", "good2.jpg", "good3.jpg"}) Photo(std::string("photos/") + name);
  // A detailed photo, then cut to 3,000 bytes.
  QImage noise(320, 240, QImage::Format_RGB32);
  std::mt19937 random(7);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random() & 0xFFFFFF);
  const std::string cut = folder + "/cut.jpg";
  ASSERT_TRUE(noise.save(QString::fromStdString(cut), "JPG", 95));
  ASSERT_GT(std::filesystem::file_size(cut), 3000u);
  std::filesystem::resize_file(cut, 3000);
  const struct {
    std::string name;
    std::string bytes;
    const char* why;  // in the question, after the file's name
  } refused[] = {
      {"broken.jpg", "Holiday notes, not a picture.\n", "Invalid file format"},
      {"cut.jpg", "", "File is truncated: Premature end of JPEG file"},
      {"empty.jpg", "", "the file is empty"},
      {"picture.webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "a kind of file the disc does not take (*.webp)"},
      {"zero.png", "", "the file is empty"},
  };
  for (const auto& r : refused) {
    if (r.name == "cut.jpg") continue;
    ASSERT_TRUE(vexa::base::WriteFileAtomic(folder + "/" + r.name, r.bytes));
  }

  IVEXAWizard1* w = Make();
  ASSERT_EQ(w->AddImageDirectory(B(folder).Get()), S_OK);
  ASSERT_EQ(w->SetStartScreen(VEXAWizViewAlbums), S_OK);
  std::string question, pane, summary;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (QAbstractButton* yes = box->button(QMessageBox::Yes); yes && box->text().contains("close the wizard")) {
        yes->click();
      } else if (question.empty() && box->text().contains("could not process some of your images")) {
        question = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
      }
      return;
    }
    auto* sheet = qobject_cast<QWizard*>(modal);
    if (!sheet || !sheet->isVisible() || !summary.empty()) return;
    if (sheet->currentId() == VEXAWizViewAlbums && pane.empty()) {
      // The page counts its pictures once it has filled its view.
      auto* heading = sheet->currentPage()->findChild<QLabel*>("ctl_1105");
      if (!heading || heading->text() == "Images: 0") return;
      pane = heading->text().toStdString();
    }
    if (sheet->currentId() != VEXAWizSummary) {
      sheet->next();
      return;
    }
    if (auto* text = sheet->currentPage()->findChild<QPlainTextEdit*>("ctl_1067"))
      summary = text->toPlainText().toStdString();
    QTimer::singleShot(0, sheet, &QWizard::reject);
  });
  driver.start(20);
  EXPECT_EQ(CreateVcd(w, "the question, the Select page and the summary"), S_OK);
  driver.stop();

  EXPECT_EQ(pane, "Images: 3");
  EXPECT_NE(summary.find("Number of Images: 3\n"), std::string::npos) << summary;
  for (const char* good : {"good1.jpg", "good2.jpg", "good3.jpg"})
    EXPECT_EQ(question.find(good), std::string::npos) << question;
  std::vector<std::string> lines;
  for (const QString& line : QString::fromStdString(question).split('\n')) lines.push_back(line.trimmed().toStdString());
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    const std::string path = folder + "/" + r.name;
    // Its line in the question: the file, then why.
    auto it = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(path + " - ", 0) == 0; });
    ASSERT_NE(it, lines.end()) << question;
    EXPECT_EQ(it->substr(path.size() + 3), r.why);
    // The log names it once, in the line of its reason.
    std::vector<std::string> naming;
    for (const std::string& line : Fake().log)
      if (line.find(path) != std::string::npos) naming.push_back(line);
    ASSERT_EQ(naming.size(), 1u);
    EXPECT_EQ(naming[0].rfind("ERROR|vexawiz|CVEXAWizard1::AddImageDirectory - ", 0), 0u) << naming[0];
    EXPECT_NE(naming[0].find(" left out (" + std::string(r.why) + ")"), std::string::npos) << naming[0];
  }
  // Two files of one reason, in one line.
  EXPECT_TRUE(Fake().Logged("CVEXAWizard1::AddImageDirectory - Files that cannot be used, left out (the file is "
                            "empty), 2 files: " + folder + "/empty.jpg; " + folder + "/zero.png."));
  for (const std::string& line : Fake().log) {
    EXPECT_EQ(line.find("Invalid still path"), std::string::npos) << line;
    EXPECT_EQ(line.find("good"), std::string::npos) << line;
  }
  EXPECT_TRUE(Fake().Logged("CVEXAWizard1::AddImageDirectory - 5 of the 8 files in image directory " + folder +
                            " cannot be used; they are left out."));
}

// A folder chosen for its photos holds much else: notes and sidecars by the
// thousand, hidden files, links that lead nowhere. Those are passed over
// with one line a reason in the log (how many, and the first ten), never
// one by one and never in the start-up question. A file that claims to be
// a picture and cannot be used (another kind of picture, a damaged one)
// stays named in the question with why, the first ten, then how many more,
// and the log names them all in one line a reason. A file the caller names
// on its own is checked as before and lands in the question too.
TEST_F(WizardObjectTest, FilesThatAreNoPicturesInAFolderArePassedOverInOneLineAReason) {
  const struct {
    const char* name;
    int notes;    // empty .txt files
    int hidden;   // hidden files, the first named like a picture
    int damaged;  // text under a .jpg name
    bool webp;    // a WebP picture
    bool link;    // a link named like a picture to a file that is not there
    bool single;  // a file of another kind named on its own
  } cases[] = {
      {"photos and many notes", 3000, 0, 0, false, false, false},
      {"hidden files", 0, 12, 0, false, false, false},
      {"a picture of another kind", 0, 0, 0, true, false, false},
      {"a damaged picture", 0, 0, 1, false, false, false},
      {"a link that leads nowhere", 0, 0, 0, false, true, false},
      {"all of them, more refused than the question names", 3000, 12, 12, true, true, false},
      {"a file named on its own", 0, 0, 0, false, false, true},
  };
  const std::string said = "CVEXAWizard1::AddImageDirectory - ";
  const std::string webpWhy = "a kind of file the disc does not take (*.webp)";
  int folders = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = m_temp.Path("folder" + std::to_string(folders++));
    Photo(vexa::base::BaseName(folder) + "/a.jpg");
    Photo(vexa::base::BaseName(folder) + "/b.jpg");
    const auto make = [&](const char* pattern, int count, const std::string& bytes) {
      std::vector<std::string> made;
      char name[32];
      for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, pattern, i);
        made.push_back(folder + "/" + name);
        EXPECT_TRUE(vexa::base::WriteFileAtomic(made.back(), bytes));
      }
      return made;
    };
    const std::vector<std::string> notes = make("note%04d.txt", c.notes, "");
    std::vector<std::string> hidden = make(".hidden%02d", c.hidden - (c.hidden > 0), "x");
    if (c.hidden > 0) {
      // A sidecar a file manager leaves beside a photo: hidden, whatever its name.
      hidden.insert(hidden.begin(), folder + "/._img0001.jpg");
      ASSERT_TRUE(vexa::base::WriteFileAtomic(hidden.front(), "x"));
    }
    std::vector<std::string> refused = make("broken%02d.jpg", c.damaged, "Holiday notes, not a picture.\n");
    std::vector<std::string> whys(refused.size(), "Invalid file format");
    if (c.webp) {
      refused.push_back(folder + "/lake.webp");
      whys.push_back(webpWhy);
      ASSERT_TRUE(vexa::base::WriteFileAtomic(refused.back(), std::string("RIFF\x24\0\0\0WEBPVP8 ", 16)));
    }
    const std::string gone = folder + "/gone.jpg";
    if (c.link) {
      ASSERT_EQ(::symlink(m_temp.Path("nothing.jpg").c_str(), gone.c_str()), 0);
    }
    const std::size_t files = 2 + notes.size() + hidden.size() + refused.size() + (c.link ? 1 : 0);

    // What the log says of the folder, in this order.
    std::vector<std::string> logged;
    const auto named = [](const std::vector<std::string>& list, std::size_t most) {
      std::string text;
      for (std::size_t i = 0; i < list.size() && i < most; ++i) text += (i ? "; " : "") + list[i];
      if (list.size() > most) text += " and " + std::to_string(list.size() - most) + " more";
      return text;
    };
    if (!hidden.empty()) {
      logged.push_back("INFO|vexawiz|" + said + "Hidden files passed over, " + std::to_string(hidden.size()) +
                       " files: " + named(hidden, 10) + ".");
    }
    if (c.link) {
      logged.push_back("INFO|vexawiz|" + said + "A symbolic link that leads to no file passed over: '" + gone +
                       "' points to a missing file.");
    }
    if (!notes.empty()) {
      logged.push_back("INFO|vexawiz|" + said + "Not pictures, passed over, " + std::to_string(notes.size()) +
                       " files: " + named(notes, 10) + ".");
    }
    if (c.damaged == 1) {
      logged.push_back("ERROR|vexawiz|" + said + "A file that cannot be used, left out (Invalid file format): " +
                       refused[0] + ".");
    } else if (c.damaged > 1) {
      const std::vector<std::string> damaged(refused.begin(), refused.begin() + c.damaged);
      logged.push_back("ERROR|vexawiz|" + said + "Files that cannot be used, left out (Invalid file format), " +
                       std::to_string(c.damaged) + " files: " + named(damaged, damaged.size()) + ".");
    }
    if (c.webp) {
      logged.push_back("ERROR|vexawiz|" + said + "A file that cannot be used, left out (" + webpWhy + "): " +
                       refused.back() + ".");
    }
    if (!refused.empty()) {
      logged.push_back("ERROR|vexawiz|" + said + std::to_string(refused.size()) + " of the " + std::to_string(files) +
                       " files in image directory " + folder + " cannot be used; they are left out.");
    }

    IVEXAWizard1* w = Make();
    Fake().log.clear();
    ASSERT_EQ(w->AddImageDirectory(B(folder).Get()), S_OK) << LastError();
    EXPECT_EQ(Code(), VEXAWizSuccess);
    // One line a reason, and no other line names the folder.
    std::vector<std::string> naming;
    for (const std::string& line : Fake().log)
      if (line.find(folder) != std::string::npos) naming.push_back(line.substr(0, 300));
    EXPECT_EQ(naming.size(), logged.size()) << (naming.empty() ? std::string() : naming.front());
    for (const std::string& line : logged) EXPECT_TRUE(Fake().Logged(line)) << line.substr(0, 600);
    if (c.single) {
      const std::string other = FileOfSize("x.xyz", 10);
      Bstr empty(u"");
      EXPECT_EQ(w->AddStill(B(other).Get(), empty.Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE), E_FAIL);
      EXPECT_EQ(Code(), VEXAWizBadImageFile);
      EXPECT_TRUE(Fake().Logged("CVEXAWizard1::CheckImageFile - Bad extension = *.xyz for file " + other + "."));
      refused.push_back(other);
      whys.push_back("a kind of file the disc does not take (*.xyz)");
    }

    // The start-up: the question names the files that cannot be used, the
    // first ten of them, then how many more; without any, the wizard
    // comes up with no question.
    std::string question;
    bool sheetShown = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes); yes && box->text().contains("close the wizard")) {
          yes->click();
        } else if (question.empty()) {
          question = box->text().remove('\r').toStdString();
          box->button(QMessageBox::Cancel)->click();
        }
        return;
      }
      if (auto* sheet = qobject_cast<QWizard*>(modal); sheet && sheet->isVisible() && !sheetShown) {
        sheetShown = true;
        QTimer::singleShot(0, sheet, &QWizard::reject);
      }
    });
    driver.start(20);
    const HRESULT started = CreateVcd(w, "the question about unusable pictures, or the sheet");
    driver.stop();
    if (refused.empty()) {
      EXPECT_EQ(started, S_OK);
      EXPECT_TRUE(sheetShown);
      EXPECT_EQ(question, "");
    } else {
      EXPECT_EQ(started, E_FAIL);
      EXPECT_EQ(Code(), VEXAWizCancelled);
      std::string expected =
          "The orlune disc creator could not process some of your images.\n\nThe files may not be supported file "
          "types, or they may be corrupt files.\n\nClick OK to create a orlune disc without the following images:";
      for (std::size_t i = 0; i < refused.size() && i < 10; ++i) expected += "\n" + refused[i] + " - " + whys[i];
      if (refused.size() > 10)
        expected += "\n... and " + std::to_string(refused.size() - 10) + " more (the log names them all).";
      EXPECT_EQ(question.substr(0, 3000), expected);
    }
    m_wizard.Reset();
  }
}

TEST_F(WizardObjectTest, MusicChoicesAreRecorded) {
  IVEXAWizard1* w = Make();
  Bstr empty(u"");
  EXPECT_EQ(w->AddAudioTrack(empty.Get(), 0.0), S_OK);
  m_wizard.Reset();
  EXPECT_NE(Ini().find("optionSelected=noAudio"), std::string::npos) << Ini();
  w = Make();
  const std::string track = FileOfSize("Track01.cda", 44);
  EXPECT_EQ(w->AddAudioTrack(B(track).Get(), 0.0), S_OK);
  m_wizard.Reset();
  EXPECT_NE(Ini().find("optionSelected=fromAudioCD"), std::string::npos) << Ini();

  // A file of another kind: the user is asked; Cancel fails the call.
  w = Make();
  AnswerBoxes(QMessageBox::Cancel);
  EXPECT_EQ(w->AddAudioTrack(B(FileOfSize("notes.txt", 4)).Get(), 0.0), E_FAIL);
  EXPECT_EQ(Code(), VEXAWizFailure);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find("could not process your audio file"), std::string::npos);
}

// The start-up of `vexa /m:music album.xml`: the album comes first, its
// music will not play (a kind the disc does not take), and the command
// line's music comes after it. The question waits until it is known what
// plays: music after the album that plays takes its place, and the question
// and the log name it and the album's music left out with why; when the
// music after it will not play either, or none comes, the question whether
// to go on without music names each file that will not play (asked when the
// wizard starts, if nothing came). The album's own good music is named as
// left out when other music takes its place, and stays when the music after
// it will not play: the question names that music once, with why, and what
// plays in its place. The Finish page's summary tells the music the disc
// gets; Cancel is the user's cancel.
TEST_F(WizardObjectTest, AnAlbumsMusicThatWillNotPlayNamesWhatPlaysInItsPlace) {
  const std::string photo = Photo("album/photo.jpg");
  const std::string flac = FileOfSize("album/song.flac", 64);
  const std::string theme = FileOfSize("album/theme.mp3", 64);
  const std::string chord = FileOfSize("music/chord.mp3", 64);
  const std::string gone = m_temp.Path("music/gone.mp3");
  const auto albumWith = [&](const std::string& name, const std::string& music) {
    const std::string file = m_temp.Path("album/" + name);
    EXPECT_TRUE(vexa::base::WriteFileAtomic(
        file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
              "  <stillImages><StillImage><originalFilename>" + photo +
                  "</originalFilename></StillImage></stillImages>\n"
              "  <audios><Audio><originalFilename>" + music + "</originalFilename></Audio></audios>\n"
              "</AlbumManifest>\n"));
    return file;
  };
  const std::string flacAlbum = albumWith("flac.xml", flac);
  const std::string themeAlbum = albumWith("theme.xml", theme);
  const std::string why = "it is not a kind of music the disc takes (MP3, WMA, WAV or an audio-CD track)";
  const std::string withoutMusic = "Click OK to create a orlune disc without an audio file.";
  const std::string couldNot = "The orlune disc creator software could not process your audio file.";
  enum When { kNever, kAtMusic, kAtStart };
  const struct {
    const char* name;
    std::string album;
    std::string music;  // given after the album ("": none)
    QMessageBox::StandardButton answer;
    When asked;
    std::vector<std::string> shown;     // in the one question, in this order
    std::vector<std::string> notShown;  // in no box
    std::vector<std::string> logged;
    HRESULT musicResult, startResult;
    VEXAWizErrorCode code;
    const char* summaryMusic;  // "": the sheet never comes up
  } cases[] = {
      {"music after the album plays in its place",
       flacAlbum, chord, QMessageBox::Ok, kAtMusic,
       {"The album's music " + flac + " will not play: " + why + ".\n\n" + chord +
        " will play in its place.\n\nClick OK to create a orlune disc with " + chord + " as its music."},
       {withoutMusic, couldNot},
       {"INFO|vexawiz|CVEXAWizard1::AddAudioTrack - A disc plays one music file: " + chord +
        " plays in place of the album's " + flac + ", which is left out: it will not play: " + why + "."},
       S_OK, S_OK, VEXAWizSuccess, "chord.mp3"},
      {"music after the album plays in its place, Cancel",
       flacAlbum, chord, QMessageBox::Cancel, kAtMusic,
       {chord + " will play in its place."},
       {withoutMusic},
       {},
       E_FAIL, S_OK, VEXAWizCancelled, ""},
      {"music after the album that will not play either",
       flacAlbum, gone, QMessageBox::Ok, kAtMusic,
       {"The music " + flac + " will not play: " + why + ".\nThe music " + gone +
            " will not play: there is no such file.\n\n" + couldNot,
        withoutMusic},
       {"in its place", "The album's music"},
       {},
       S_OK, S_OK, VEXAWizSuccess, "none"},
      {"no music after the album",
       flacAlbum, "", QMessageBox::Ok, kAtStart,
       {"The music " + flac + " will not play: " + why + ".\n\n" + couldNot, withoutMusic},
       {"in its place", gone},
       {},
       S_OK, S_OK, VEXAWizSuccess, "none"},
      {"no music after the album, Cancel",
       flacAlbum, "", QMessageBox::Cancel, kAtStart,
       {"The music " + flac + " will not play: " + why + ".", withoutMusic},
       {},
       {},
       S_OK, E_FAIL, VEXAWizCancelled, ""},
      {"the album's music plays, music after it takes its place",
       themeAlbum, chord, QMessageBox::Ok, kNever,
       {},
       {},
       {"INFO|vexawiz|CVEXAWizard1::AddAudioTrack - A disc plays one music file: " + chord + " plays; " + theme +
        " is left out."},
       S_OK, S_OK, VEXAWizSuccess, "chord.mp3"},
      {"the album's music plays, music after it that will not play leaves it in place",
       themeAlbum, gone, QMessageBox::Ok, kAtMusic,
       {"The music " + gone + " will not play: there is no such file.\n\nThe album's music " + theme +
        " will play in its place.\n\nClick OK to create a orlune disc with " + theme + " as its music."},
       {withoutMusic, couldNot},
       {"INFO|vexawiz|CVEXAWizard1::AddAudioTrack - A disc plays one music file: " + theme + " plays; " + gone +
        " is left out: it will not play: there is no such file."},
       S_OK, S_OK, VEXAWizSuccess, "theme.mp3"},
      {"the album's music plays, music after it of a kind not taken, Cancel",
       themeAlbum, flac, QMessageBox::Cancel, kAtMusic,
       {"The music " + flac + " will not play: " + why + ".\n\nThe album's music " + theme +
        " will play in its place."},
       {withoutMusic},
       {},
       E_FAIL, S_OK, VEXAWizCancelled, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IVEXAWizard1* w = Make();
    Fake().log.clear();
    std::vector<std::string> boxes;  // every box's text, without carriage returns
    std::string summary;
    bool sheetShown = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // Closing the wizard with pictures chosen asks first: yes.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes); yes && box->text().contains("close the wizard")) {
          yes->click();
          return;
        }
        boxes.push_back(box->text().remove('\r').toStdString());
        if (QAbstractButton* b = box->button(c.answer)) b->click();
        else box->reject();
        return;
      }
      if (auto* sheet = qobject_cast<QWizard*>(modal); sheet && sheet->isVisible() && !sheetShown) {
        sheetShown = true;
        if (auto* text = sheet->currentPage()->findChild<QPlainTextEdit*>("ctl_1067"))
          summary = text->toPlainText().toStdString();
        QTimer::singleShot(0, sheet, &QWizard::reject);
      }
    });
    driver.start(20);
    ASSERT_EQ(w->AddAlbumFile(B(c.album).Get(), VEXAWizXML), S_OK) << LastError();
    // Nothing is asked before it is known what plays.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    if (!c.music.empty()) {
      EXPECT_EQ(w->AddAudioTrack(B(c.music).Get(), 0.0), c.musicResult) << LastError();
      EXPECT_EQ(boxes.size(), c.asked == kAtMusic ? 1u : 0u);
    }
    if (c.musicResult == S_OK) {
      ASSERT_EQ(w->SetStartScreen(VEXAWizSummary), S_OK);
      EXPECT_EQ(CreateVcd(w, "the music question and the summary"), c.startResult);
    }
    driver.stop();
    EXPECT_EQ(Code(), c.code);
    ASSERT_EQ(boxes.size(), c.asked == kNever ? 0u : 1u);
    if (!boxes.empty()) {
      std::size_t at = 0;
      for (const std::string& text : c.shown) {
        const std::size_t found = boxes[0].find(text, at);
        EXPECT_NE(found, std::string::npos) << text << "\n---\n" << boxes[0];
        if (found != std::string::npos) at = found + text.size();
      }
    }
    for (const std::string& box : boxes)
      for (const std::string& text : c.notShown) EXPECT_EQ(box.find(text), std::string::npos) << text << "\n" << box;
    // Music given after the album that will not play is named once in the
    // question, with why.
    for (const std::string& box : boxes) {
      if (c.music.empty() || box.find(c.music + " will not play: ") == std::string::npos) continue;
      std::size_t named = 0;
      for (std::size_t at = box.find(c.music); at != std::string::npos; at = box.find(c.music, at + 1)) ++named;
      EXPECT_EQ(named, 1u) << box;
    }
    for (const std::string& line : c.logged) EXPECT_TRUE(Fake().Logged(line)) << line;
    EXPECT_EQ(sheetShown, *c.summaryMusic != '\0');
    if (sheetShown) {
      EXPECT_NE(summary.find(std::string("Music: ") + c.summaryMusic + "\n"), std::string::npos) << summary;
    }
    m_wizard.Reset();
  }
}

// An album that names several music files, of which the first will not
// play, plays in the wizard what it plays on the command line: the first of
// them that will play. The question says what plays in place of each one
// that will not (named once, with why), or, when none will, asks at start
// whether to go on without music; music given after the album plays in
// their place. Cancel at the question is the user's cancel.
TEST_F(WizardObjectTest, AnAlbumsFirstMusicThatWillNotPlayGivesWayToItsNextThatWill) {
  const std::string photo = Photo("album/photo.jpg");
  const std::string flac = FileOfSize("album/d880.flac", 64);
  const std::string mp3 = FileOfSize("album/g770.mp3", 64);
  const std::string wav = FileOfSize("album/h3.wav", 64);
  const std::string chord = FileOfSize("music/chord.mp3", 64);
  const std::string gone = m_temp.Path("album/gone.mp3");
  const auto albumOf = [&](const std::vector<std::string>& music) {
    std::string audios;
    for (const std::string& m : music) audios += "<Audio><originalFilename>" + m + "</originalFilename></Audio>";
    const std::string file = m_temp.Path("album/album.xml");
    EXPECT_TRUE(vexa::base::WriteFileAtomic(
        file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
              "  <stillImages><StillImage><originalFilename>" + photo +
                  "</originalFilename></StillImage></stillImages>\n"
              "  <audios>" + audios + "</audios>\n</AlbumManifest>\n"));
    return file;
  };
  const std::string why = "it is not a kind of music the disc takes (MP3, WMA, WAV or an audio-CD track)";
  const std::string noFile = "there is no such file";
  const std::string withoutMusic = "Click OK to create a orlune disc without an audio file.";
  const struct {
    const char* name;
    std::vector<std::string> album;
    std::string music;  // given after the album ("": none)
    QMessageBox::StandardButton answer;
    HRESULT albumResult;
    std::string shown;     // the one question ("": none)
    std::vector<std::string> refused;
    std::vector<std::string> logged;
    VEXAWizErrorCode code;
    const char* summaryMusic;  // "": the sheet never comes up
  } cases[] = {
      {"the second plays", {flac, mp3}, "", QMessageBox::Ok, S_OK,
       "The album's music " + flac + " will not play: " + why + ".\n\n" + mp3 +
           " will play in its place.\n\nClick OK to create a orlune disc with " + mp3 + " as its music.",
       {flac}, {}, VEXAWizSuccess, "g770.mp3"},
      {"several will not play, then one does, and one after it", {flac, gone, mp3, wav}, "", QMessageBox::Ok, S_OK,
       "The music " + flac + " will not play: " + why + ".\nThe music " + gone + " will not play: " + noFile +
           ".\n\n" + mp3 + " will play in their place.",
       {flac, gone},
       {"INFO|vexawiz|CVEXAWizard1::AddAlbumFile - The album names 4 music files and a disc plays one: " + mp3 +
        " plays; left out: " + wav + "."},
       VEXAWizSuccess, "g770.mp3"},
      {"the second plays, Cancel", {flac, mp3}, "", QMessageBox::Cancel, E_FAIL, mp3 + " will play in its place.",
       {flac}, {}, VEXAWizCancelled, ""},
      {"none will play", {flac, gone}, "", QMessageBox::Ok, S_OK,
       "The music " + flac + " will not play: " + why + ".\nThe music " + gone + " will not play: " + noFile +
           ".\n\nThe orlune disc creator software could not process your audio file.",
       {flac, gone}, {}, VEXAWizSuccess, "none"},
      {"none will play, music after the album in their place", {flac, gone}, chord, QMessageBox::Ok, S_OK,
       "The music " + flac + " will not play: " + why + ".\nThe music " + gone + " will not play: " + noFile +
           ".\n\n" + chord + " will play in their place.",
       {flac, gone}, {}, VEXAWizSuccess, "chord.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IVEXAWizard1* w = Make();
    Fake().log.clear();
    std::vector<std::string> boxes;
    std::string summary;
    bool sheetShown = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes); yes && box->text().contains("close the wizard")) {
          yes->click();
          return;
        }
        boxes.push_back(box->text().remove('\r').toStdString());
        if (QAbstractButton* b = box->button(c.answer)) b->click();
        else box->reject();
        return;
      }
      if (auto* sheet = qobject_cast<QWizard*>(modal); sheet && sheet->isVisible() && !sheetShown) {
        sheetShown = true;
        if (auto* text = sheet->currentPage()->findChild<QPlainTextEdit*>("ctl_1067"))
          summary = text->toPlainText().toStdString();
        QTimer::singleShot(0, sheet, &QWizard::reject);
      }
    });
    driver.start(20);
    EXPECT_EQ(w->AddAlbumFile(B(albumOf(c.album)).Get(), VEXAWizXML), c.albumResult) << LastError();
    if (c.albumResult == S_OK && !c.music.empty()) {
      EXPECT_EQ(w->AddAudioTrack(B(c.music).Get(), 0.0), S_OK) << LastError();
    }
    if (c.albumResult == S_OK) {
      ASSERT_EQ(w->SetStartScreen(VEXAWizSummary), S_OK);
      EXPECT_EQ(CreateVcd(w, "the music question and the summary"), S_OK);
    }
    driver.stop();
    EXPECT_EQ(Code(), c.code);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.shown), std::string::npos) << c.shown << "\n---\n" << boxes[0];
    for (const std::string& r : c.refused) {
      std::size_t named = 0;
      for (std::size_t at = boxes[0].find(r); at != std::string::npos; at = boxes[0].find(r, at + 1)) ++named;
      EXPECT_EQ(named, 1u) << r << "\n---\n" << boxes[0];
    }
    for (const std::string& line : c.logged) EXPECT_TRUE(Fake().Logged(line)) << line;
    EXPECT_EQ(sheetShown, *c.summaryMusic != '\0');
    if (sheetShown) {
      EXPECT_NE(summary.find(std::string("Music: ") + c.summaryMusic + "\n"), std::string::npos) << summary;
    }
    m_wizard.Reset();
  }
}

TEST_F(WizardObjectTest, FinishHandsTheAlbumToTheOrchestrator) {
  IVEXAWizard1* w = Make();
  const std::string a = Photo("a.jpg");
  Bstr title(u"Day one"), empty(u"");
  ASSERT_EQ(w->AddStill(B(a).Get(), title.Get(), 0.0, VEXAWizCropPicture, 90, VARIANT_FALSE), S_OK);
  ASSERT_EQ(w->SetBurnSpeed(8), S_OK);
  ASSERT_EQ(w->SetTVSystem(VEXAWizTVSECAM), S_OK);
  ASSERT_EQ(w->SetFileSystemSupport(VEXAWizFSJOLIET), S_OK);
  ASSERT_EQ(w->SetStartScreen(VEXAWizSetupSettings), S_OK);

  std::string caption;
  bool drove = false;
  WhenSheetIsUp([&](QWizard* sheet) {
    caption = sheet->windowTitle().toStdString();
    EXPECT_EQ(sheet->currentId(), 4);
    QTest::mouseClick(sheet->button(QWizard::NextButton), Qt::LeftButton);
    EXPECT_EQ(sheet->currentId(), 5);
    EXPECT_EQ(sheet->button(QWizard::FinishButton)->text().toStdString(), "Make Disc");
    drove = true;
    QTest::mouseClick(sheet->button(QWizard::FinishButton), Qt::LeftButton);
  });
  EXPECT_EQ(CreateVcd(w, "the sheet to make the disc and close"), S_OK);
  EXPECT_TRUE(drove);
  EXPECT_EQ(caption, "Kv Orlune Disc Creator Software");
  ASSERT_EQ(Fake().Calls("CreateVCD").size(), 1u);
  ASSERT_EQ(Fake().Calls("AddStill").size(), 1u);
  EXPECT_EQ(Fake().Calls("AddStill")[0].args, (std::vector<std::string>{a, a, "Day one", "0", "1", "90", "0"}));
  EXPECT_EQ(Fake().Calls("SetTVSystem")[0].args[0], "2");
  EXPECT_EQ(Fake().Calls("SetFileSystemSupport")[0].args[0], "64");
  EXPECT_EQ(Fake().Calls("SetBurnSpeed")[0].args[0], "8");
  EXPECT_EQ(Code(), VEXAWizSuccess);

  // A cancellation inside the orchestrator shows only in the error code.
  Fake().calls.clear();
  Fake().createVcdResult = E_FAIL;
  Fake().createVcdErrorCode = VEXACoreCancelled;
  AnswerBoxes(QMessageBox::Ok);
  WhenSheetIsUp([&](QWizard* sheet) {
    QTest::mouseClick(sheet->button(QWizard::NextButton), Qt::LeftButton);
    QTest::mouseClick(sheet->button(QWizard::FinishButton), Qt::LeftButton);
    // A failed burn leaves the sheet open on the last page.
    QTimer::singleShot(50, sheet, [sheet] { sheet->reject(); });
  });
  EXPECT_EQ(CreateVcd(w, "the cancelled burn to come back and the sheet to be closed"), S_OK);
  EXPECT_EQ(Code(), VEXAWizCancelled);
  // With the picture chosen, closing asked first.
  ASSERT_FALSE(m_boxes.empty());
  EXPECT_NE(m_boxes.back().find("close the wizard"), std::string::npos) << m_boxes.back();
}

// 600 photos (links of one small JPEG) are one more than a disc takes: the
// wizard says so as it starts, in the question about the damaged pictures
// when there is one, in words of pictures, not of volume (whose advice, a
// smaller music file or a shorter display time, cannot help); and Make
// Disc refuses the disc before the first picture is added.
TEST_F(WizardObjectTest, PicturesPastTheMostADiscTakesAreSaidAtStartAndRefusedBeforeAnyIsAdded) {
  SetProductDword("MAX_IMAGES", 599);
  const std::string one = Photo("one.jpg");
  const std::string folder = m_temp.Path("photos");
  vexa::base::MakeDirs(folder);
  for (int i = 0; i < 600; ++i)
    ASSERT_EQ(::link(one.c_str(), (folder + "/p" + std::to_string(i) + ".jpg").c_str()), 0);
  const std::string limit =
      "A disc holds at most 599 pictures, the title picture included. This disc would have 600: 1 too many.";
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "with a damaged picture" : "good pictures only");
    if (damaged) {
      ASSERT_TRUE(vexa::base::WriteFileAtomic(folder + "/broken.jpg", "not a picture\n"));
    }
    IVEXAWizard1* w = Make();
    ASSERT_EQ(w->AddImageDirectory(B(folder).Get()), S_OK);
    ASSERT_EQ(w->SetStillDelay(2), S_OK);
    ASSERT_EQ(w->SetStartScreen(VEXAWizSummary), S_OK);
    Fake().Reset();
    m_boxes.clear();
    AnswerBoxes(QMessageBox::Ok);
    std::vector<std::string> atStart, atMakeDisc;
    WhenSheetIsUp([&](QWizard* sheet) {
      atStart = m_boxes;
      m_boxes.clear();
      QTest::mouseClick(sheet->button(QWizard::FinishButton), Qt::LeftButton);
      atMakeDisc = m_boxes;
      EXPECT_TRUE(sheet->isVisible());
      QTimer::singleShot(0, sheet, [sheet] { sheet->reject(); });
    });
    EXPECT_EQ(CreateVcd(w, "Make Disc to be refused and the sheet closed"), S_OK);
    ASSERT_EQ(atStart.size(), 1u);
    EXPECT_NE(atStart[0].find(limit), std::string::npos) << atStart[0];
    if (damaged) {
      EXPECT_NE(atStart[0].find("could not process some of your images"), std::string::npos) << atStart[0];
      EXPECT_NE(atStart[0].find("broken.jpg"), std::string::npos) << atStart[0];
    }
    ASSERT_EQ(atMakeDisc.size(), 1u);
    EXPECT_NE(atMakeDisc[0].find(limit), std::string::npos) << atMakeDisc[0];
    EXPECT_NE(atMakeDisc[0].find("Remove 1 of the pictures"), std::string::npos) << atMakeDisc[0];
    for (const std::string& box : atStart) EXPECT_EQ(box.find("exceeds the available space"), std::string::npos) << box;
    // Nothing reached the orchestrator's album.
    EXPECT_TRUE(Fake().Calls("AddStill").empty());
    EXPECT_TRUE(Fake().Calls("CreateVCD").empty());
    m_boxTimer.reset();
    m_wizard.Reset();
  }
}

// One wizard of a user is open at a time. A second one started while the
// first is open (a second vexa /d:OTHER) opens neither the session album nor
// the settings file: it says another wizard is open, does not start, and
// asks the first to come forward, which it does; the first keeps its
// pictures and writes them as its session album when it closes. Once the
// first is gone a wizard starts again.
TEST_F(WizardObjectTest, ASecondWizardLeavesTheOpenOnesAlbumAndBringsItForward) {
  const std::string first = m_temp.Path("first"), other = m_temp.Path("other");
  Photo("first/a.jpg");
  Photo("other/b.jpg");
  const std::string album = ConfigDir() + "/lastAlbum.xml";
  IVEXAWizard1* w = Make();
  ASSERT_EQ(w->AddImageDirectory(B(first).Get()), S_OK);
  ASSERT_EQ(w->SetStartScreen(VEXAWizSummary), S_OK);
  AnswerBoxes(QMessageBox::Ok);
  HRESULT second = S_OK;
  std::string secondError, albumBefore, albumAfter, iniBefore, iniAfter;
  std::vector<std::string> secondBoxes;
  bool cameForward = false;
  const std::string forward =
      "INFO|vexawiz|CVEXAWizard1::CreateVCD - Another wizard was started while this one is open: this one comes "
      "forward.";
  WhenSheetIsUp([&](QWizard* sheet) {
    albumBefore = ReadAll(album);
    iniBefore = Ini();
    m_boxes.clear();
    ComPtr<IVEXAWizard1> next;
    second = CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, next.PutVoid());
    secondError = LastError();
    if (next) {
      next->AddImageDirectory(B(other).Get());
      next.Reset();
    }
    secondBoxes = m_boxes;
    albumAfter = ReadAll(album);
    iniAfter = Ini();
    // The first takes the message in its event loop (only a second wizard
    // that did not start sends it).
    cameForward = second == E_FAIL &&
                  QTest::qWaitFor([&] { return Fake().Logged(forward); }, vexa::testsupport::kWaitBoundMs);
    sheet->reject();
  });
  EXPECT_EQ(CreateVcd(w, "a second wizard to be refused and the first closed"), S_OK);
  EXPECT_EQ(second, E_FAIL);
  EXPECT_EQ(secondError,
            "CVEXAWizard1::FinalConstruct - Another wizard is open for this user: this one does not start, and "
            "leaves that one's session album and settings as they are; that one was asked to come forward.");
  ASSERT_EQ(secondBoxes.size(), 1u);
  EXPECT_NE(secondBoxes[0].find("wizard is already open"), std::string::npos) << secondBoxes[0];
  EXPECT_NE(secondBoxes[0].find("Click OK to go to the open wizard."), std::string::npos) << secondBoxes[0];
  EXPECT_EQ(albumAfter, albumBefore);
  EXPECT_EQ(iniAfter, iniBefore);
  EXPECT_TRUE(cameForward);
  m_boxTimer.reset();
  m_wizard.Reset();
  const std::string kept = ReadAll(album);
  EXPECT_NE(kept.find("a.jpg"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("b.jpg"), std::string::npos) << kept;
  // The first is gone: a wizard starts.
  EXPECT_TRUE(Make());
}

// What keeps one wizard at a time is what two wizards would both write: the
// session album and settings of one configuration folder. Two wizards that
// share it never open side by side, even when their runtime folders differ
// (a desktop session and an ssh or sudo shell of one user); two with
// configuration folders of their own may, even with one runtime folder.
TEST_F(WizardObjectTest, OneWizardAtATimeForEachConfigurationFolder) {
  struct Restore {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string runtimeText = runtime ? runtime : "", configText = config ? config : "";
    ~Restore() {
      if (runtime) ::setenv("XDG_RUNTIME_DIR", runtimeText.c_str(), 1);
      else ::unsetenv("XDG_RUNTIME_DIR");
      if (config) ::setenv("XDG_CONFIG_HOME", configText.c_str(), 1);
      else ::unsetenv("XDG_CONFIG_HOME");
    }
  } restore;
  struct Case {
    const char* name;
    bool sameConfig, sameRuntime, opens;
  };
  const Case cases[] = {
      {"one configuration folder, one runtime folder", true, true, false},
      {"one configuration folder, another runtime folder", true, false, false},
      {"another configuration folder, one runtime folder", false, true, true},
      {"another configuration folder, another runtime folder", false, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = m_temp.Path("side" + std::to_string(++n));
    const auto folder = [&](const std::string& name) {
      const std::string path = root + "/" + name;
      vexa::base::MakeDirs(path);
      ::chmod(path.c_str(), 0700);
      return path;
    };
    const std::string config = folder("config"), runtime = folder("run");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_TRUE(Make());

    ::setenv("XDG_CONFIG_HOME", (c.sameConfig ? config : folder("config2")).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (c.sameRuntime ? runtime : folder("run2")).c_str(), 1);
    m_boxes.clear();
    AnswerBoxes(QMessageBox::Ok);
    ComPtr<IVEXAWizard1> second;
    const HRESULT made = CoCreateInstance(CLSID_VEXAWizard1, nullptr, CLSCTX_ALL, IID_IVEXAWizard1, second.PutVoid());
    m_boxTimer.reset();
    EXPECT_EQ(SUCCEEDED(made), c.opens) << LastError();
    // A wizard that does not open says so, and says that the open one (made,
    // not yet showing its sheet) cannot be reached: no promise of a way to it.
    ASSERT_EQ(m_boxes.size(), c.opens ? 0u : 1u);
    if (!c.opens) {
      EXPECT_NE(m_boxes[0].find("The open wizard cannot be reached from here"), std::string::npos) << m_boxes[0];
      EXPECT_EQ(m_boxes[0].find("Click OK to go to the open wizard"), std::string::npos) << m_boxes[0];
      EXPECT_NE(LastError().find("; that one could not be reached."), std::string::npos);
    }
    second.Reset();
    m_wizard.Reset();
  }
}

// The session album is the session the wizard last went on with. A start
// the person cancels at its first question (a picture it cannot use, the
// album's music that will not play) leaves the session before it as it was,
// its file untouched: neither that start's pictures nor its title reach it.
TEST_F(WizardObjectTest, AStartThePersonCancelsLeavesTheSessionBeforeIt) {
  const std::string album = ConfigDir() + "/lastAlbum.xml";
  const std::string before = Photo("before/a.jpg");
  IVEXAWizard1* w = Make();
  ASSERT_EQ(w->AddStill(B(before).Get(), B("").Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE), S_OK);
  AnswerBoxes(QMessageBox::Ok);
  WhenSheetIsUp([](QWizard* sheet) { sheet->reject(); });
  ASSERT_EQ(CreateVcd(w, "the wizard before to be closed"), S_OK);
  m_wizard.Reset();
  const std::string session = ReadAll(album);
  ASSERT_NE(session.find(">" + before + "<"), std::string::npos) << session;

  Photo("mixed/b.jpg");
  FileOfSize("mixed/notes.jpg", 10);
  const std::string flacAlbum = m_temp.Path("flac/album.xml");
  ASSERT_TRUE(vexa::base::WriteFileAtomic(
      flacAlbum, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
                 "  <stillImages><StillImage><originalFilename>" + Photo("flac/c.jpg") +
                     "</originalFilename></StillImage></stillImages>\n"
                 "  <audios><Audio><originalFilename>" + FileOfSize("flac/song.flac", 64) +
                     "</originalFilename></Audio></audios>\n"
                 "</AlbumManifest>\n"));
  const struct {
    const char* name;
    std::function<HRESULT(IVEXAWizard1*)> add;
    const char* question;
  } cases[] = {
      {"a picture it cannot use", [&](IVEXAWizard1* v) { return v->AddImageDirectory(B(m_temp.Path("mixed")).Get()); },
       "could not process some of your images"},
      {"the album's music that will not play",
       [&](IVEXAWizard1* v) { return v->AddAlbumFile(B(flacAlbum).Get(), VEXAWizXML); },
       "could not process your audio file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w = Make();
    ASSERT_EQ(w->SetTitleLines(B("Secret").Get(), B("").Get(), B("").Get()), S_OK);
    ASSERT_EQ(c.add(w), S_OK) << LastError();
    m_boxes.clear();
    AnswerBoxes(QMessageBox::Cancel);
    EXPECT_EQ(CreateVcd(w, "the question at the start to be cancelled"), E_FAIL);
    EXPECT_EQ(Code(), VEXAWizCancelled);
    m_boxTimer.reset();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find(c.question), std::string::npos) << m_boxes[0];
    m_wizard.Reset();
    EXPECT_EQ(ReadAll(album), session);
  }
}

// Pictures and music given by a path from the current folder (vexa
// /d:photos /m:music/theme.mp3, run in the folder above) are kept in the
// session by their full path, whichever way they come, so a wizard started
// later from another folder finds them.
TEST_F(WizardObjectTest, PicturesAndMusicGivenFromTheCurrentFolderAreKeptByTheirFullPath) {
  struct Cwd {
    std::filesystem::path was = std::filesystem::current_path();
    ~Cwd() { std::filesystem::current_path(was); }
  } cwd;
  Photo("in/photos/a.jpg");
  std::string list = "\xFF\xFE";
  for (char16_t c : std::u16string(u"photos/a.jpg") + u'\0') {
    list += static_cast<char>(c & 0xFF);
    list += static_cast<char>(c >> 8);
  }
  ASSERT_TRUE(vexa::base::WriteFileAtomic(m_temp.Path("in/pictures.lst"), list));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(
      m_temp.Path("in/album.xml"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
      "  <stillImages><StillImage><originalFilename>photos/a.jpg</originalFilename></StillImage></stillImages>\n"
      "</AlbumManifest>\n"));
  FileOfSize("in/music/theme.mp3", 64);
  std::filesystem::current_path(m_temp.Path("in"));
  // The files as the system names them from the root.
  const std::string full = (std::filesystem::current_path() / "photos/a.jpg").string();
  const std::string music = (std::filesystem::current_path() / "music/theme.mp3").string();
  const struct {
    const char* name;
    std::function<HRESULT(IVEXAWizard1*)> add;
    const std::string& kept;
  } cases[] = {
      {"a folder", [](IVEXAWizard1* w) { return w->AddImageDirectory(B("photos").Get()); }, full},
      {"a picture",
       [](IVEXAWizard1* w) {
         return w->AddStill(B("./photos/a.jpg").Get(), B("").Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE);
       },
       full},
      {"a list of pictures", [](IVEXAWizard1* w) { return w->AddImageListFile(B("pictures.lst").Get()); }, full},
      {"an album", [](IVEXAWizard1* w) { return w->AddAlbumFile(B("album.xml").Get(), VEXAWizXML); }, full},
      {"the music", [](IVEXAWizard1* w) { return w->AddAudioTrack(B("music/theme.mp3").Get(), 0.0); }, music},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IVEXAWizard1* w = Make();
    ASSERT_EQ(c.add(w), S_OK) << LastError();
    AnswerBoxes(QMessageBox::Ok);
    WhenSheetIsUp([](QWizard* sheet) { sheet->reject(); });
    EXPECT_EQ(CreateVcd(w, "the wizard to be closed"), S_OK);
    m_boxTimer.reset();
    m_wizard.Reset();
    const std::string album = ReadAll(ConfigDir() + "/lastAlbum.xml");
    EXPECT_NE(album.find("<originalFilename>" + c.kept + "</originalFilename>"), std::string::npos) << album;
  }
}

// A session whose pictures cannot be found as it opens (on a disk not
// mounted yet) keeps them: the person is told how many and where, the
// wizard and the disc go without them, and the session album keeps them
// (after the others) for the wizard that opens once the disk is there,
// which has them all again.
TEST_F(WizardObjectTest, PicturesThatCannotBeFoundAtTheStartStayInTheSession) {
  const std::string disk = m_temp.Path("disk");
  const std::string a = Photo("disk/a.jpg"), b = Photo("disk/b.jpg"), c = Photo("home/c.jpg");
  const std::string album = ConfigDir() + "/lastAlbum.xml";
  IVEXAWizard1* w = Make();
  for (const std::string& p : {a, c, b})
    ASSERT_EQ(w->AddStill(B(p).Get(), B("").Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE), S_OK);
  AnswerBoxes(QMessageBox::Ok);
  WhenSheetIsUp([](QWizard* sheet) { sheet->reject(); });
  ASSERT_EQ(CreateVcd(w, "the first wizard to be closed"), S_OK);
  m_wizard.Reset();
  const auto order = [](const std::string& text, const std::vector<std::string>& paths) {
    std::string found;
    std::size_t at = 0;
    for (const std::string& p : paths) {
      at = text.find(">" + p + "<", at);
      if (at == std::string::npos) return "no " + p + " after " + found;
      found += p + ";";
    }
    return found;
  };
  const auto made = [&](const char* what, std::vector<std::string>* boxes, std::string* atStart) {
    w = Make();
    EXPECT_EQ(w->SetStartScreen(VEXAWizSummary), S_OK);
    Fake().calls.clear();
    m_boxes.clear();
    WhenSheetIsUp([&](QWizard* sheet) {
      *boxes = m_boxes;
      *atStart = ReadAll(album);
      QTest::mouseClick(sheet->button(QWizard::FinishButton), Qt::LeftButton);
    });
    EXPECT_EQ(CreateVcd(w, what), S_OK);
    m_wizard.Reset();
    std::vector<std::string> burnt;
    for (const auto& call : Fake().Calls("AddStill")) burnt.push_back(call.args.at(0));
    return burnt;
  };

  std::filesystem::rename(disk, disk + "-away");
  std::vector<std::string> boxes;
  std::string atStart;
  EXPECT_EQ(made("the disc to be made without the disk", &boxes, &atStart), std::vector<std::string>{c});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Pictures of your album that cannot be found: 2, in these folders:\r\n" + disk + "\r\n"),
            std::string::npos)
      << boxes[0];
  EXPECT_TRUE(Fake().Logged("INFO|vexawiz|CVEXAWizard1::CreateVCD - Pictures of the session album cannot be found; "
                            "they stay in the album, left out until they can be found, 2 files: " + a + "; " + b +
                            "."));
  EXPECT_EQ(order(atStart, {c, a, b}), c + ";" + a + ";" + b + ";");
  EXPECT_EQ(order(ReadAll(album), {c, a, b}), c + ";" + a + ";" + b + ";");

  std::filesystem::rename(disk + "-away", disk);
  EXPECT_EQ(made("the disc to be made with the disk back", &boxes, &atStart), (std::vector<std::string>{c, a, b}));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// ---- Stops ----------------------------------------------------------------------------------------

namespace {

int SignalNamed(const std::string& name) {
  return name == "TERM" ? SIGTERM : name == "INT" ? SIGINT : name == "HUP" ? SIGHUP : 0;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The entries of the runtime folder that are a wizard's socket, by which a
// wizard started later reaches it.
std::vector<std::string> WizardSockets() {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Env("XDG_RUNTIME_DIR"), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find("Hidden_Window") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The add-images dialog, when it is up and modal (else null).
QWidget* AddImagesUp() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal->objectName() == "dialog155" && modal->isVisible() ? modal : nullptr;
}

// The thumbnails of the page's pictures, once shown.
std::vector<QWidget*> PageThumbnails(QWizard* sheet) {
  std::vector<QWidget*> cells;
  QWidget* control = sheet->findChild<QWidget*>("ctl_1113");
  auto* gallery = control ? control->findChild<QAbstractScrollArea*>() : nullptr;
  if (!gallery) return cells;
  for (QWidget* cell : gallery->findChildren<QWidget*>())
    if (cell->inherits("vexa::gallery::CSelectThumbnail") && cell->isVisible()) cells.push_back(cell);
  return cells;
}

}  // namespace

// A stop (SIGTERM, SIGINT, SIGHUP: a logout, vexainst /k) while the person
// chooses pictures in Add Images ends the wizard with the session as it was
// last saved. Its pictures stay, though the pictures page is empty while
// the dialog is open, and so do its title lines: a stop is not the
// person's Cancel, which clears them. Each stop is a real signal to a
// child that runs the wizard.
TEST_F(WizardObjectTest, AStopWhileThePersonChoosesPicturesKeepsTheSession) {
  if (!InChild()) {
    for (const char* sig : {"TERM", "INT", "HUP"}) {
      SCOPED_TRACE(sig);
      std::string out;
      EXPECT_EQ(RunInChild("WizardObjectTest.AStopWhileThePersonChoosesPicturesKeepsTheSession",
                           std::string("WIZ_STOP_SIGNAL=") + sig, &out),
                0)
          << out;
    }
    return;
  }
  const int sig = SignalNamed(Env("WIZ_STOP_SIGNAL"));
  ASSERT_NE(sig, 0);
  std::vector<std::string> pictures;
  IVEXAWizard1* w = MakeWizardToStop(&pictures);
  bool stopped = false;
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (stopped || !AddImagesUp()) return;
    stopped = true;
    ::kill(::getpid(), sig);
  });
  stopper.start(20);
  // Add Images runs its dialog until the stop ends it.
  WhenSheetIsUp([](QWizard* sheet) {
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("ctl_1092"), Qt::LeftButton);
  });
  EXPECT_EQ(CreateVcd(w, "the stop to end the wizard with Add Images open"), S_OK);
  EXPECT_TRUE(stopped);
  ExpectSessionKept(pictures);
}

// A stop while the person holds a menu open (the pictures page's
// right-button menu, the Add All menu of Add Images), whose loop no window
// owns, ends the wizard as promptly as one with a window up: the menu
// closes, nothing chosen, the wizard unwinds and removes its socket, and
// the session keeps its pictures and title; never the last resort, which
// ends the process and says so.
TEST_F(WizardObjectTest, AStopWithAMenuOpenEndsTheWizardAsPromptly) {
  if (!InChild()) {
    const struct {
      const char* name;
      const char* id;
    } cases[] = {
        {"the pictures page's right-button menu", "menu"},
        {"the Add All menu of Add Images", "addall"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::string out;
      EXPECT_EQ(RunInChild("WizardObjectTest.AStopWithAMenuOpenEndsTheWizardAsPromptly",
                           std::string("WIZ_STOP_CASE=") + c.id, &out),
                0)
          << out;
      EXPECT_EQ(out.find("stopped by signal; removing temporary folders"), std::string::npos) << out;
    }
    return;
  }
  const std::string which = Env("WIZ_STOP_CASE");
  std::vector<std::string> pictures;
  IVEXAWizard1* w = MakeWizardToStop(&pictures);
  // The stop is sent once `held` sees the menu open.
  std::function<bool()> held;
  bool stopped = false;
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (stopped || !held || !held()) return;
    stopped = true;
    ::kill(::getpid(), SIGTERM);
  });
  stopper.start(20);
  const auto menuOpen = [](const char* name) {
    return [name] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu && menu->objectName() == name;
    };
  };
  // Add All is dropped down from its own turn of the loop once Add Images
  // is up: the dialog's loop runs inside the click that opened it.
  bool dropped = false;
  QTimer addAll;
  QObject::connect(&addAll, &QTimer::timeout, [&] {
    QWidget* dialog = AddImagesUp();
    if (dropped || !dialog) return;
    dropped = true;
    QTest::mouseClick(dialog->findChild<QToolButton*>("ctl_93"), Qt::LeftButton);
  });
  WhenSheetIsUp([&](QWizard* sheet) {
    std::vector<QWidget*> cells;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cells = PageThumbnails(sheet)).size() == 2; },
                                vexa::testsupport::kWaitBoundMs));
    if (which == "menu") {
      held = menuOpen("menu199");
      QTest::mouseClick(cells[0], Qt::RightButton, {}, QPoint(10, 10));
    } else if (which == "addall") {
      held = menuOpen("menu_93");
      addAll.start(20);
      QTest::mouseClick(sheet->findChild<QAbstractButton*>("ctl_1092"), Qt::LeftButton);
    }
  });
  EXPECT_EQ(CreateVcd(w, ("the stop to end the wizard with " + which + " open").c_str()), S_OK);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(WizardSockets(), std::vector<std::string>{});
  ExpectSessionKept(pictures);
}


}  // namespace
