// The status mode without a window system: the status dialog's content on a
// terminal (through a pseudo-terminal, as a user sees it) and as plain lines
// through a pipe, with the questions answered from the keyboard or, without
// one, by the dialog's default.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "core/StringTable.h"
#include "core/TerminalUi.h"
#include "core/tests/CoreFixture.h"
#include "core/tests/CoreTestSupport.h"
#include "core/tests/StatusSequence.h"
#include "platform/base/Path.h"

namespace vexa::core::test {
namespace {

// Reads what is there to read from fd, waiting up to a second for the
// first bytes and then only while more keep coming.
std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  int wait = 1000;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) return out;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    wait = 100;
  }
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A pseudo-terminal: the test holds the master end, the port the slave.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool Ok() const { return master_ >= 0 && slave_ >= 0 && ::isatty(slave_) == 1; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // The line discipline echoes typed keys from a worker of the kernel's, at
  // a moment of its own: the echo may land inside a line the program is
  // drawing. A test that reads the screen turns it off.
  void NoEcho() const {
    termios mode{};
    ASSERT_EQ(::tcgetattr(slave_, &mode), 0);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &mode), 0);
  }
  void Type(const std::string& keys) const { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

 private:
  int master_ = -1;
  int slave_ = -1;
};

class TerminalTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    log_ = std::make_shared<LogStore>();
    util_.SetLogger(MakeFakeLogger(log_));
    util_.SetStrings(LoadLanguageLibrary("ENU"));
  }
  std::shared_ptr<LogStore> log_;
  CVexaCoreUtil util_;
};

TEST_F(TerminalTest, OnATerminalTheStepsGetLinesAndTheProgressIsOneLineRedrawnInPlace) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  TerminalStreams streams{pty.slave(), pty.slave(), true, true};
  TerminalUi ui(util_, streams);
  EXPECT_TRUE(ui.IsInteractive());
  EXPECT_FALSE(ui.Unattended());
  EXPECT_FALSE(ui.StatusHasButtons());
  std::string screen;
  EXPECT_EQ(RunStatusSequence(ui, util_, [&](int) { screen += Drain(pty.master()); }), 7);
  screen += Drain(pty.master());

  // The six steps, each on a line of its own, in their order.
  const char* const names[6] = {"Checking the disc in the CD writer", "Erasing the rewritable disc",
                                "Creating the photo show", "Arranging the disc contents", "Checking the disc image",
                                "Writing the disc"};
  std::size_t at = 0;
  for (int step = 1; step <= 6; ++step) {
    const std::string line = "Step " + std::to_string(step) + " of 6: " + names[step - 1];
    const std::size_t found = screen.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << screen;
    at = found;
  }
  // The progress line is drawn over itself (carriage return, then clear to
  // the end of the line) as the bar moves, never with a line feed between.
  EXPECT_NE(screen.find("\r[##########..........]  50%  Time Remaining: 0:04\x1b[K"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\r[####################] 100%  Write speed 8x - Time Remaining: 1:05\x1b[K"),
            std::string::npos)
      << screen;
  EXPECT_GE(Occurrences(screen, "\r["), 30u);
  EXPECT_EQ(Occurrences(screen, "%  Time Remaining: 0:04\x1b[K\n"), 0u);
  // The status texts go to the log too.
  EXPECT_TRUE(log_->Has("INFO", "Finishing photo show creation"));
}

TEST_F(TerminalTest, ALongMessageIsCutToTheTerminalsWidthSoTheLineCanBeDrawnOver) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  winsize size{};
  size.ws_col = 40;
  size.ws_row = 24;
  ASSERT_EQ(::ioctl(pty.slave(), TIOCSWINSZ, &size), 0);
  TerminalUi ui(util_, {pty.slave(), pty.slave(), true, true});
  ui.Status().Show();
  ui.Status().SetStatusText("\xC3\xA9tape " + std::string(100, 'x'));
  const std::string screen = Drain(pty.master());
  const std::size_t from = screen.rfind('\r'), to = screen.find("\x1b[K", from);
  ASSERT_NE(to, std::string::npos) << screen;
  // 39 characters (the e with its accent is two bytes).
  EXPECT_EQ(screen.substr(from + 1, to - from - 1), "[....................]   0%  \xC3\xA9tape xxxx");
}

TEST_F(TerminalTest, QuestionsAreAnsweredFromTheKeyboard) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  pty.NoEcho();
  TerminalUi ui(util_, {pty.slave(), pty.slave(), true, true});
  ui.Status().Show();
  ui.Status().SetProgress(40);
  struct Row {
    int type;
    bool checkBox;
    std::string keys;
    int expected;
    bool clicked;
  } rows[] = {
      {kMessageYesNo, false, "n\n", kIDNO, false},
      {kMessageYesNo, false, "\n", kIDYES, false},          // Enter: the default button
      {kMessageYesNo | kMessageSecondDefault, false, "\n", kIDNO, false},  // ... No where it is marked so
      {kMessageYesNo | kMessageSecondDefault, false, "y\n", kIDYES, false},
      {kMessageYesNo, false, "maybe\nYES\n", kIDYES, false},  // asked again until it is an answer
      {kMessageOKCancel, false, "c\n", kIDCANCEL, false},
      {kMessageOKCancel, false, " ok \n", kIDOK, false},
      {kMessageOK, true, "d\n", kIDOK, true},  // OK, and no more reminders
      {kMessageOK, true, "\n", kIDOK, false},
  };
  for (const Row& r : rows) {
    pty.Type(r.keys);
    bool clicked = !r.clicked;
    EXPECT_EQ(ui.DoMessage(r.type, "The CD-RW disc is not blank.\r\n\r\nClick Yes to erase.", false, r.checkBox,
                           false, &clicked),
              r.expected)
        << r.keys;
    EXPECT_EQ(clicked, r.clicked) << r.keys;
  }
  const std::string screen = Drain(pty.master());
  EXPECT_NE(screen.find("Kv Orlune Disc Creator Software - Message\r\nThe CD-RW disc is not blank.\r\n\r\nClick Yes "
                        "to erase.\r\nYes or No? [y/n, Enter: Yes] "),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("OK or Cancel? [o/c, Enter: OK] "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Yes or No? [y/n, Enter: No] "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Press Enter for OK, or type d and Enter for OK and \"Do not show this reminder again\": "),
            std::string::npos)
      << screen;
  // The progress line comes back after each message.
  EXPECT_EQ(Occurrences(screen, "\r[########............]  40%\x1b[K"), 1u + std::size(rows)) << screen;
  // Answers from the keyboard need no log line.
  for (const std::string& line : log_->Texts()) EXPECT_EQ(line.find("TerminalUi::DoMessage"), std::string::npos);
}

TEST_F(TerminalTest, TheEndOfInputClosesTheQuestionAsEscDoes) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::close(in[1]);
  TerminalUi ui(util_, {out[1], in[0], false, true});
  EXPECT_EQ(ui.DoMessage(kMessageYesNo, "Erase?", false, false, false, nullptr), kIDNO);
  EXPECT_EQ(ui.DoMessage(kMessageOKCancel, "Retry?", false, false, false, nullptr), kIDCANCEL);
  EXPECT_EQ(ui.DoMessage(kMessageOK, "Note", true, false, false, nullptr), kIDOK);
  ::close(out[1]);
  EXPECT_NE(Drain(out[0]).find("Kv Orlune Disc Creator Software - Error\nNote\n"), std::string::npos);
  ::close(in[0]);
  ::close(out[0]);
}

TEST_F(TerminalTest, ThroughAPipeEachChangeIsAPlainLineAndNobodyIsAsked) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const int in = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(in, 0);
  TerminalUi ui(util_, {out[1], in, false, false});
  EXPECT_TRUE(ui.Unattended());
  EXPECT_EQ(RunStatusSequence(ui, util_), 7);
  bool clicked = true;
  EXPECT_EQ(ui.DoMessage(kMessageYesNo, "The CD-RW disc is not blank.\r\n\r\nClick Yes to erase the disc and continue.",
                         false, false, false, &clicked),
            kIDYES);
  EXPECT_FALSE(clicked);
  EXPECT_EQ(ui.DoMessage(kMessageOKCancel, "There is no disc in the CD Writer.", false, false, false, nullptr), kIDOK);
  EXPECT_EQ(ui.DoMessage(kMessageYesNo | kMessageSecondDefault, "Are you sure you want to cancel?", false, false, false,
                         nullptr),
            kIDNO);
  ::close(out[1]);
  const std::string text = Drain(out[0]);
  ::close(out[0]);
  ::close(in);

  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  const std::string expectedStart =
      "Step 1 of 6: Checking the disc in the CD writer\n"
      "[....................]   0%  Locating the file on your drive.\n"
      "[#####...............]  25%  Locating the file on your drive.\n"
      "[##########..........]  50%  Locating the file on your drive.\n"
      "[###############.....]  75%  Locating the file on your drive.\n"
      "[####################] 100%  Locating the file on your drive.\n"
      "Step 2 of 6: Erasing the rewritable disc\n"
      "[####################] 100%  Erasing Disc: This may take a few minutes.\n"
      "[....................]   0%  Erasing Disc: This may take a few minutes.\n";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart) << text;
  EXPECT_NE(text.find("Step 6 of 6: Writing the disc\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[####################] 100%  Write speed 8x - Time Remaining: 1:05\n"), std::string::npos);
  // Answered by the dialog's default, on the terminal and in the log.
  EXPECT_NE(text.find("Yes or No? [y/n, Enter: Yes] Yes (standard input is not a terminal: the default answer)\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(log_->Has("INFO",
                        "TerminalUi::DoMessage - No keyboard (standard input is not a terminal): answered \"Yes\" "
                        "to: The CD-RW disc is not blank."));
  EXPECT_TRUE(log_->Has("INFO",
                        "TerminalUi::DoMessage - No keyboard (standard input is not a terminal): answered \"OK\" to: "
                        "There is no disc in the CD Writer."));
  EXPECT_TRUE(log_->Has("INFO",
                        "TerminalUi::DoMessage - No keyboard (standard input is not a terminal): answered \"No\" to: "
                        "Are you sure you want to cancel?"));
}

// A whole run in the status mode on the terminal with nobody at the
// keyboard: the used CD-RW's question is shown and answered by its default,
// so the disc is erased and written; every line goes through a pipe.
class TerminalRunTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_EQ(::pipe(out_), 0);
    null_ = ::open("/dev/null", O_RDONLY);
    makeUi_ = [this](CVexaCoreUtil& util) {
      return std::make_unique<TerminalUi>(util, TerminalStreams{out_[1], null_, false, false});
    };
    // The pipe is read while the run writes, so that it never fills.
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(out_[0], buf, sizeof buf)) > 0) text_.append(buf, static_cast<std::size_t>(n));
    });
  }
  // Everything the run wrote, once the object is gone.
  std::string Finish() {
    core_.Reset();
    if (out_[1] >= 0) ::close(out_[1]);
    out_[1] = -1;
    if (reader_.joinable()) reader_.join();
    return text_;
  }
  void TearDown() override {
    Finish();
    ::close(out_[0]);
    ::close(null_);
    CoreFixture::TearDown();
  }
  int out_[2] = {-1, -1};
  int null_ = -1;
  std::thread reader_;
  std::string text_;
};

TEST_F(TerminalRunTest, TheRunIsShownStepByStep) {
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK) << ErrorText();
  AddPhotos(2);
  EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK) << ErrorText();
  EXPECT_EQ(engine_->burns, 1);
  const std::string text = Finish();
  std::size_t at = 0;
  for (const char* line : {"Step 1 of 6: Checking the disc in the CD writer\n",
                           "Step 3 of 6: Creating the photo show\n", "Time Remaining: 0:30\n",
                           "Step 4 of 6: Arranging the disc contents\n", "Step 5 of 6: Checking the disc image\n",
                           "Step 6 of 6: Writing the disc\n", "Write speed 8x - Time Remaining: estimating\n",
                           "Write speed 8x - Time Remaining: 0:20\n", "Orlune disc creation process complete!\n"}) {
    const std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n---\n" << text;
    at = found;
  }
}

TEST_F(TerminalRunTest, AUsedRewritableDiscIsNotErasedWhenNobodyCanAnswer) {
  // The question is shown and takes its default, No; nobody can put in
  // another disc, so the run ends at once as a silent one does.
  engine_->blank = {false, true};
  engine_->discType = {VEXADiscTypeRW};
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK) << ErrorText();
  AddPhotos(2);
  EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), E_FAIL);
  EXPECT_EQ(engine_->burns, 0);
  EXPECT_EQ(Count("StartErase"), 0);
  EXPECT_EQ(Code(), VEXACoreDiscIsNotBlank);
  EXPECT_NE(ErrorText().find("CVEXACore1::IsDiscBlank - The CD-RW disc in the CD writer is not blank: erase it, or put "
                             "in a blank disc."),
            std::string::npos)
      << ErrorText();
  const std::string text = Finish();
  EXPECT_EQ(Occurrences(text, "The CD-RW disc is not blank."), 1u) << text;
  EXPECT_NE(text.find("Yes or No? [y/n, Enter: No] No (standard input is not a terminal: the default answer)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Erasing"), std::string::npos) << text;
  EXPECT_TRUE(log_->Has("INFO", "TerminalUi::DoMessage - No keyboard (standard input is not a terminal): answered "
                                "\"No\" to: The CD-RW disc is not blank."));
}

TEST_F(TerminalRunTest, WithoutADiscAndNobodyToInsertOneTheRunEndsAfterOneQuestion) {
  // An empty tray: the drive is not ready, and a disc it does not hold
  // cannot be read. The question for a disc is shown once and takes its
  // default; nobody can put a disc in, so the run ends there with that
  // cause, never asking to clean a disc that is not there.
  engine_->driveStatus = {VEXADriveStatusNotReady};
  engine_->failing = {"IsDiscBlank", "GetDiscType"};
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK) << ErrorText();
  AddPhotos(1);
  EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), E_FAIL);
  EXPECT_EQ(engine_->burns, 0);
  EXPECT_EQ(Count("IsDiscBlank"), 0);
  EXPECT_EQ(ErrorText().rfind("CVEXACore1::IsDiscOK - Disc is not present.", 0), 0u) << ErrorText();
  const std::string text = Finish();
  EXPECT_EQ(Occurrences(text, "There is no disc in the CD Writer."), 1u) << text;
  EXPECT_NE(text.find("OK or Cancel? [o/c, Enter: OK] OK (standard input is not a terminal: the default answer)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("cannot read the disc"), std::string::npos) << text;
  EXPECT_EQ(Occurrences(text, "The run failed: "), 1u) << text;
  EXPECT_NE(text.find("The run failed: CVEXACore1::IsDiscOK - Disc is not present.\n"), std::string::npos) << text;
}

// A status run that fails ends on the terminal with a line that says so and
// names the cause, as the log has it: the first failure text of the call
// that failed. The log-all mode is vexa's (the texts go to the log at once)
// and also the other one. A failure the caller lets pass is followed by a
// disc and no such line.
class TerminalVerdictTest : public CoreFixture {
 protected:
  // Everything a run on a fresh object writes through a pipe, up to and
  // including the object's release.
  std::string RunOnPipe(bool logAll, const std::function<void()>& body) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const int in = ::open("/dev/null", O_RDONLY);
    makeUi_ = [&](CVexaCoreUtil& util) {
      return std::make_unique<TerminalUi>(util, TerminalStreams{out[1], in, false, false});
    };
    std::string text;
    std::thread reader([&] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    });
    core_ = Make();
    EXPECT_TRUE(core_);
    if (core_) {
      core_->SetLoggingLevel(logAll ? VARIANT_TRUE : VARIANT_FALSE);
      Bstr none(u"");
      EXPECT_EQ(core_->Init(VEXACoreShowStatusAll, none.Get(), VARIANT_TRUE), S_OK);
      body();
    }
    core_.Reset();
    ::close(out[1]);
    reader.join();
    ::close(out[0]);
    ::close(in);
    com::TakeError();
    return text;
  }
  static std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
  }
};

TEST_F(TerminalVerdictTest, AFailedRunEndsWithALineThatSaysWhy) {
  const std::string folder = Path("no such folder");
  const std::string album = Path("albun.xml");
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string verdict;
    std::string shown;  // also on the terminal before it ("" for nothing)
  };
  const Case cases[] = {
      {"a folder that is not there",
       [&] {
         Bstr dir = Bstr::FromUtf8(folder);
         EXPECT_EQ(core_->AddImageDirectory(dir.Get()), E_FAIL);
       },
       "The run failed: CVEXACore1::AddImageDirectory - Invalid image directory or directory does not exist: " + folder +
           " (there is no such folder)",
       "The folder " + folder + " cannot be used: there is no such folder."},
      {"captions shown longer than the pictures",
       [&] {
         EXPECT_EQ(core_->SetStillDelay(3), S_OK);
         EXPECT_EQ(core_->SetStillTitleVisibleTime(6), E_FAIL);
       },
       "The run failed: CVEXACore1::SetStillTitleVisibleTime - Delay for captions must be <= the delay for image and "
       ">= 0. Caption delay = 6. Image delay = 3.",
       ""},
      {"an album file that is not there",
       [&] {
         Bstr a = Bstr::FromUtf8(album);
         EXPECT_EQ(core_->AddAlbumFile(a.Get(), VEXACoreXML), E_FAIL);
       },
       "The run failed: CVEXACore1::AddAlbumFile - The album file cannot be read: cannot open '" + album +
           "': No such file or directory.",
       "The album file cannot be read:\n\ncannot open '" + album + "': No such file or directory\n"},
      {"a title line with a control character",
       [&] {
         Bstr t1(u"A\x1B" u"B"), none(u"");
         EXPECT_EQ(core_->SetTitleLines(t1.Get(), none.Get(), none.Get()), E_FAIL);
       },
       "The run failed: CVEXACore1::SetTitleLines - Title line 1 holds a character that the disc's album file "
       "cannot hold (U+001B at character 2); the title is not made: A\\x1BB.",
       "Title line 1 holds a character that the disc's album file cannot hold (U+001B at character 2): A\\x1BB\n"},
      {"a failure the caller lets pass, then the disc",
       [&] {
         EXPECT_EQ(core_->SetStillDelay(1), E_FAIL);  // the default is kept
         AddPhotos(1);
         EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK);
       },
       "[####################] 100%  Orlune disc creation process complete!", ""},
  };
  for (bool logAll : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (logAll ? ", log-all" : ", texts gathered"));
      const std::string text = RunOnPipe(logAll, c.run);
      EXPECT_EQ(LastLine(text), c.verdict) << text;
      if (!c.shown.empty()) {
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
      }
      // A known cause is never the general "reboot, reinstall" problem.
      EXPECT_EQ(text.find("Reboot"), std::string::npos) << text;
    }
  }
}

// The question about pictures that could not be used, answered Cancel on the
// keyboard: the user's cancel, with no verdict of failure and no error line.
TEST_F(TerminalVerdictTest, CancelAtTheQuestionAboutUnusablePicturesIsACancel) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  pty.NoEcho();
  makeUi_ = [&](CVexaCoreUtil& util) {
    return std::make_unique<TerminalUi>(util, TerminalStreams{pty.slave(), pty.slave(), true, true});
  };
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK);
  core_->SetLoggingLevel(VARIANT_TRUE);
  AddPhotos(1);
  Bstr missing = Bstr::FromUtf8(Path("missing.jpg")), none(u"");
  EXPECT_EQ(core_->AddStill(missing.Get(), missing.Get(), none.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE),
            E_FAIL);
  const std::size_t errorsBefore = log_->Texts("ERROR").size();
  pty.Type("c\n");
  EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), E_FAIL);
  EXPECT_EQ(Code(), VEXACoreCancelled);
  core_.Reset();
  const std::string screen = Drain(pty.master());
  EXPECT_NE(screen.find("could not process some of your images"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("The run failed"), std::string::npos) << screen;
  EXPECT_EQ(log_->Texts("ERROR").size(), errorsBefore);
  EXPECT_TRUE(log_->Has("INFO", "CVEXACore1::DealWithInvalidStills - User pressed Cancel."));
  EXPECT_EQ(engine_->burns, 0);
}

// An album that names several music files: the first plays, and the log and
// the terminal say which are left out.
TEST_F(TerminalVerdictTest, AnAlbumWithSeveralMusicFilesSaysThatOnlyTheFirstPlays) {
  for (const char* name : {"album/photo.jpg", "album/one.mp3", "album/two.mp3", "album/three.wav"}) Photo(name);
  ASSERT_TRUE(base::WriteFileAtomic(
      Path("album/album.xml"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
      "  <stillImages>\n    <StillImage><originalFilename>photo.jpg</originalFilename></StillImage>\n"
      "  </stillImages>\n  <audios>\n"
      "    <Audio><originalFilename>one.mp3</originalFilename></Audio>\n"
      "    <Audio><originalFilename>two.mp3</originalFilename></Audio>\n"
      "    <Audio><originalFilename>three.wav</originalFilename></Audio>\n"
      "  </audios>\n</AlbumManifest>\n"));
  const std::string text = RunOnPipe(true, [&] {
    Bstr a = Bstr::FromUtf8(Path("album/album.xml"));
    EXPECT_EQ(core_->AddAlbumFile(a.Get(), VEXACoreXML), S_OK) << ErrorText();
  });
  EXPECT_EQ(EngineCalls("AddAudioTrack"), std::vector<std::string>{"AddAudioTrack " + Path("album/one.mp3")});
  EXPECT_TRUE(log_->Has("INFO", "CVEXACore1::AddAlbumFile - The album names 3 music files and a disc plays one: "
                                "one.mp3 plays; left out: two.mp3, three.wav."));
  EXPECT_NE(text.find("The album names 3 music files, and a disc plays only one: one.mp3 plays.\nLeft out: two.mp3, "
                      "three.wav.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Press Enter"), std::string::npos) << text;
}

// What the run will not use is named where the person looks, with why, and
// in the log; the run goes on without it: music of a kind the disc does not
// take or that is not there (the question names it; nobody answers, so the
// disc is made without music), music given after the disc has its music, a
// delay below the least, and pictures of kinds no reader here takes in a
// folder (other files of the folder are no pictures and are not named).
TEST_F(TerminalVerdictTest, WhatWillNotBeUsedIsNamedWithWhy) {
  SetProductString("SUPPORTED_FILE_FILTER", "*.jpg;*.jpeg;*.jpe;*.jfif;*.bmp;*.dib;*.png;*.tif;*.tiff;*.gif;*.pct;*.pict");
  const std::string flac = Photo("music/song.flac");
  const std::string gone = Path("music/gone.mp3");
  const std::string other = Photo("music/other.mp3");
  Photo("album/photo.jpg");
  Photo("album/one.mp3");
  ASSERT_TRUE(base::WriteFileAtomic(
      Path("album/album.xml"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
      "  <stillImages><StillImage><originalFilename>photo.jpg</originalFilename></StillImage></stillImages>\n"
      "  <audios><Audio><originalFilename>one.mp3</originalFilename></Audio></audios>\n</AlbumManifest>\n"));
  const std::string folder = Path("folder");
  Photo("folder/photo.jpg");
  ASSERT_TRUE(base::WriteFileAtomic(folder + "/d.webp", std::string("RIFF\x20\0\0\0WEBPVP8 ", 16)));
  ASSERT_TRUE(base::WriteFileAtomic(folder + "/e.avif", std::string("\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1", 24)));
  ASSERT_TRUE(base::WriteFileAtomic(folder + "/IMG_0001.HEIC", std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1", 20)));
  ASSERT_TRUE(base::WriteFileAtomic(folder + "/clip", std::string("RIFF\x20\0\0\0WEBPVP8L", 16)));
  ASSERT_TRUE(base::WriteFileAtomic(folder + "/notes.txt", "the lake, 2002\n"));
  ASSERT_TRUE(base::WriteFileAtomic(folder + "/song.wav", std::string("RIFF\x20\0\0\0WAVEfmt ", 16)));

  struct Case {
    const char* name;
    std::function<void()> run;
    std::string shown;                 // on the terminal
    std::pair<const char*, std::string> logged;  // a line of the log: its type and text
  };
  const std::string kinds = "MP3, WMA, WAV or an audio-CD track";
  const Case cases[] = {
      {"music of a kind the disc does not take",
       [&] {
         Bstr m = Bstr::FromUtf8(flac);
         EXPECT_EQ(core_->AddAudioTrack(m.Get(), m.Get(), 0), S_OK);
       },
       "The music " + flac + " will not play: it is not a kind of music the disc takes (" + kinds +
           ").\n\nThe orlune disc creator software could not process your audio file.",
       {"ERROR", "CVEXACore1::AddAudioTrack - Incorrect file type. The music " + flac +
                     " will not play: it is not a kind of music the disc takes (" + kinds + ")."}},
      {"music that is not there",
       [&] {
         Bstr m = Bstr::FromUtf8(gone);
         EXPECT_EQ(core_->AddAudioTrack(m.Get(), m.Get(), 0), S_OK);
       },
       "The music " + gone + " will not play: there is no such file.",
       {"ERROR", "CVEXACore::AddAudioTrack - Audio File does not exist. The music " + gone +
                     " will not play: there is no such file."}},
      {"music after the album's music",
       [&] {
         Bstr a = Bstr::FromUtf8(Path("album/album.xml")), m = Bstr::FromUtf8(other);
         EXPECT_EQ(core_->AddAlbumFile(a.Get(), VEXACoreXML), S_OK) << ErrorText();
         EXPECT_EQ(core_->AddAudioTrack(m.Get(), m.Get(), 0), S_OK);
       },
       "A disc plays one music file: " + Path("album/one.mp3") + " plays.\nLeft out: " + other + ".\n",
       {"INFO", "CVEXACore1::AddAudioTrack - A disc plays one music file: " + Path("album/one.mp3") + " plays; " +
                    other + " is left out."}},
      {"a delay below the least",
       [&] {
         EXPECT_EQ(core_->SetStillDelay(1), E_FAIL);
         AddPhotos(1);
         EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK);
       },
       "A picture is shown at least 2 seconds: the delay asked for, 1, is not taken; each picture is shown 5 "
       "seconds.\n",
       {"ERROR", "CVEXACore1::SetStillDelay - Delay of 1 seconds is below minimum of 2 seconds. Using default 5."}},
      {"pictures of kinds no reader takes in a folder",
       [&] {
         Bstr d = Bstr::FromUtf8(folder);
         EXPECT_EQ(core_->AddImageDirectory(d.Get()), S_OK) << ErrorText();
       },
       "The folder " + folder +
           " holds pictures of kinds the disc does not take (it takes JPEG, BMP, PNG, TIFF, GIF or PICT); they are "
           "left out:\n" +
           folder + "/IMG_0001.HEIC - HEIF\n" + folder + "/clip - WebP\n" + folder + "/d.webp - WebP\n" + folder +
           "/e.avif - AVIF\n",
       {"INFO", "CVEXACore1::AddImageDirectory - Pictures of kinds the disc does not take, passed over, 4 files: " +
                    folder + "/IMG_0001.HEIC (HEIF); " + folder + "/clip (WebP); " + folder + "/d.webp (WebP); " +
                    folder + "/e.avif (AVIF)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = RunOnPipe(true, c.run);
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    EXPECT_TRUE(log_->Has(c.logged.first, c.logged.second)) << c.logged.second;
    EXPECT_EQ(text.find("The run failed"), std::string::npos) << text;
  }
  for (const std::string& t : log_->Texts()) {
    EXPECT_FALSE(t.find("notes.txt") != std::string::npos && t.find("kind") != std::string::npos) << t;
  }
}

// An album whose music will not play: music given after the album (vexa's
// /m:) plays in its place, and the question and the log say so, naming the
// album's music and why it is left out; when the music after it will not
// play either, or none is given, the question asks whether to go on without
// music (asked when the disc is made, if nothing else came). Nobody answers
// on a pipe: OK, so the disc is made.
TEST_F(TerminalVerdictTest, AnAlbumsMusicThatWillNotPlayNamesWhatPlaysInItsPlace) {
  Photo("album/photo.jpg");
  Photo("album/song.flac");
  const std::string flac = Path("album/song.flac");
  const std::string chord = Photo("music/chord.mp3");
  const std::string gone = Path("music/gone.mp3");
  ASSERT_TRUE(base::WriteFileAtomic(
      Path("album/album.xml"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
      "  <stillImages><StillImage><originalFilename>photo.jpg</originalFilename></StillImage></stillImages>\n"
      "  <audios><Audio><originalFilename>song.flac</originalFilename></Audio></audios>\n</AlbumManifest>\n"));
  const std::string why = "it is not a kind of music the disc takes (MP3, WMA, WAV or an audio-CD track)";
  const std::string withoutMusic = "Click OK to create a orlune disc without an audio file.";
  struct Case {
    const char* name;
    std::string music;  // given after the album ("": none)
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
    std::vector<std::pair<const char*, std::string>> logged;
    std::vector<std::string> engineMusic;
  };
  const Case cases[] = {
      {"music after the album plays in its place",
       chord,
       {"The album's music " + flac + " will not play: " + why + ".\n\n" + chord +
        " will play in its place.\n\nClick OK to create a orlune disc with " + chord + " as its music."},
       {withoutMusic},
       {{"INFO", "CVEXACore1::AddAudioTrack - A disc plays one music file: " + chord + " plays in place of the "
                 "album's " + flac + ", which is left out: it will not play: " + why + "."},
        {"ERROR", "CVEXACore1::AddAudioTrack - Incorrect file type. The music " + flac + " will not play: " + why +
                      "."}},
       {"AddAudioTrack " + chord}},
      {"music after the album that will not play either",
       gone,
       {"The music " + flac + " will not play: " + why + ".\nThe music " + gone +
        " will not play: there is no such file.\n\nThe orlune disc creator software could not process your audio "
        "file.",
        withoutMusic},
       {"in its place"},
       {{"ERROR", "CVEXACore::AddAudioTrack - Audio File does not exist. The music " + gone +
                      " will not play: there is no such file."}},
       {}},
      {"no music after the album",
       "",
       {"The music " + flac + " will not play: " + why + ".\n\nThe orlune disc creator software could not process "
        "your audio file.",
        withoutMusic},
       {"in its place"},
       {{"ERROR", "CVEXACore1::AddAudioTrack - Incorrect file type. The music " + flac + " will not play: " + why +
                      "."}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t musicBefore = EngineCalls("AddAudioTrack").size();
    const std::string text = RunOnPipe(true, [&] {
      Bstr a = Bstr::FromUtf8(Path("album/album.xml"));
      EXPECT_EQ(core_->AddAlbumFile(a.Get(), VEXACoreXML), S_OK) << ErrorText();
      if (!c.music.empty()) {
        Bstr m = Bstr::FromUtf8(c.music);
        EXPECT_EQ(core_->AddAudioTrack(m.Get(), m.Get(), 0), S_OK) << ErrorText();
      }
      EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK) << ErrorText();
    });
    const std::vector<std::string> music = EngineCalls("AddAudioTrack");
    EXPECT_EQ(std::vector<std::string>(music.begin() + static_cast<long>(musicBefore), music.end()), c.engineMusic);
    for (const std::string& t : c.shown) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    for (const std::string& t : c.notShown) EXPECT_EQ(text.find(t), std::string::npos) << t << "\n" << text;
    // One question about the music.
    EXPECT_EQ(text.find("Click OK to create"), text.rfind("Click OK to create")) << text;
    for (const auto& [type, line] : c.logged) EXPECT_TRUE(log_->Has(type, line)) << type << " " << line;
    EXPECT_EQ(text.find("The run failed"), std::string::npos) << text;
  }
}

// An album file of one picture and the music files named, in order.
std::string AlbumOfMusic(const std::string& file, const std::vector<std::string>& music) {
  std::string audios;
  for (const std::string& m : music) audios += "    <Audio><originalFilename>" + m + "</originalFilename></Audio>\n";
  EXPECT_TRUE(base::WriteFileAtomic(
      file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<AlbumManifest xmlns=\"http://schemas.vexa.example/go/di-cv-vexa-1-6\">\n"
            "  <stillImages><StillImage><originalFilename>photo.jpg</originalFilename></StillImage></stillImages>\n"
            "  <audios>\n" + audios + "  </audios>\n</AlbumManifest>\n"));
  return file;
}

// An album that names several music files, of which the first will not
// play: the first of them that will play is the disc's music, each one
// before it that will not is named once with why (the question says what
// plays in their place), the others are named as left out, and no line
// names as playing music the disc does not play. Music given after the
// album (the command line's /m:) gives way to the album's music that plays,
// and plays in place of the album's music when none of it will. Nobody
// answers on a pipe: OK, so the disc is made.
TEST_F(TerminalVerdictTest, AnAlbumsFirstMusicThatWillNotPlayGivesWayToItsNextThatWill) {
  Photo("album/photo.jpg");
  const std::string flac = Photo("album/d880.flac"), ogg = Photo("album/tune.ogg");
  const std::string mp3 = Photo("album/g770.mp3"), wav = Photo("album/h3.wav");
  const std::string gone = Path("album/gone.mp3");
  const std::string chord = Photo("music/chord.mp3");
  const std::string notTaken = "it is not a kind of music the disc takes (MP3, WMA, WAV or an audio-CD track)";
  const std::string noFile = "there is no such file";
  const std::string withoutMusic = "Click OK to create a orlune disc without an audio file.";
  struct Case {
    const char* name;
    std::vector<std::string> album;  // the album's music, by name
    std::string music;               // given after the album ("": none)
    std::vector<std::string> engineMusic;
    std::vector<std::string> shown;
    std::vector<std::string> refused;  // each named once, with why, on the terminal
    std::vector<std::string> notShown;
  };
  const Case cases[] = {
      {"the second plays",
       {"d880.flac", "g770.mp3"},
       "",
       {"AddAudioTrack " + mp3},
       {"The album's music " + flac + " will not play: " + notTaken + ".\n\n" + mp3 +
        " will play in its place.\n\nClick OK to create a orlune disc with " + mp3 + " as its music."},
       {flac},
       {withoutMusic, flac + " plays", "Left out"}},
      {"several will not play, then one does",
       {"d880.flac", "gone.mp3", "tune.ogg", "g770.mp3"},
       "",
       {"AddAudioTrack " + mp3},
       {"The music " + flac + " will not play: " + notTaken + ".\nThe music " + gone + " will not play: " + noFile +
        ".\nThe music " + ogg + " will not play: " + notTaken + ".\n\n" + mp3 +
        " will play in their place.\n\nClick OK to create a orlune disc with " + mp3 + " as its music."},
       {flac, gone, ogg},
       {withoutMusic, "Left out"}},
      {"one that plays, with others after it",
       {"d880.flac", "g770.mp3", "h3.wav", "tune.ogg"},
       "",
       {"AddAudioTrack " + mp3},
       {mp3 + " will play in its place.",
        "The album names 4 music files, and a disc plays only one: g770.mp3 plays.\nLeft out: h3.wav, tune.ogg.\n"},
       {flac},
       {withoutMusic}},
      {"none will play",
       {"d880.flac", "gone.mp3"},
       "",
       {},
       {"The music " + flac + " will not play: " + notTaken + ".\nThe music " + gone + " will not play: " + noFile +
            ".\n\nThe orlune disc creator software could not process your audio file.",
        withoutMusic},
       {flac, gone},
       {"in its place", "in their place", " plays"}},
      {"none will play, /m: music in their place",
       {"d880.flac", "gone.mp3"},
       chord,
       {"AddAudioTrack " + chord},
       {"The music " + flac + " will not play: " + notTaken + ".\nThe music " + gone + " will not play: " + noFile +
        ".\n\n" + chord + " will play in their place.\n\nClick OK to create a orlune disc with " + chord +
        " as its music."},
       {flac, gone},
       {withoutMusic}},
      {"the album's second plays, /m: music is left out",
       {"d880.flac", "g770.mp3"},
       chord,
       {"AddAudioTrack " + mp3},
       {mp3 + " will play in its place.", "A disc plays one music file: " + mp3 + " plays.\nLeft out: " + chord + ".\n"},
       {flac},
       {withoutMusic}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string album = AlbumOfMusic(Path("album/album.xml"), c.album);
    const std::size_t musicBefore = EngineCalls("AddAudioTrack").size();
    log_->lines.clear();
    const std::string text = RunOnPipe(true, [&] {
      Bstr a = Bstr::FromUtf8(album);
      EXPECT_EQ(core_->AddAlbumFile(a.Get(), VEXACoreXML), S_OK) << ErrorText();
      if (!c.music.empty()) {
        Bstr m = Bstr::FromUtf8(c.music);
        EXPECT_EQ(core_->AddAudioTrack(m.Get(), m.Get(), 0), S_OK) << ErrorText();
      }
      EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK) << ErrorText();
    });
    const std::vector<std::string> music = EngineCalls("AddAudioTrack");
    EXPECT_EQ(std::vector<std::string>(music.begin() + static_cast<long>(musicBefore), music.end()), c.engineMusic);
    for (const std::string& t : c.shown) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    for (const std::string& t : c.notShown) EXPECT_EQ(text.find(t), std::string::npos) << t << "\n" << text;
    for (const std::string& r : c.refused) {
      EXPECT_EQ(Occurrences(text, r + " will not play"), 1u) << r << "\n" << text;
      EXPECT_EQ(Occurrences(text, r), 1u) << r << "\n" << text;
    }
    // One question about the music, and the log names what plays.
    EXPECT_LE(Occurrences(text, "Click OK to create"), 1u) << text;
    if (!c.engineMusic.empty()) {
      const std::string plays = c.engineMusic[0].substr(std::string("AddAudioTrack ").size());
      EXPECT_TRUE(log_->Has("INFO", "AUDIO Original Track = " + plays + "."));
    }
    EXPECT_EQ(text.find("The run failed"), std::string::npos) << text;
  }
}

// The same albums in a run that asks nobody (vexa's /r:silent, its lines
// going to the log at once): the first music that plays is the disc's, and
// each that will not is named once in the log with why; when none plays,
// the run ends, with each named once and no line written twice.
TEST_F(TerminalVerdictTest, ARunThatAsksNobodyTakesTheAlbumsFirstMusicThatPlays) {
  Photo("album/photo.jpg");
  const std::string flac = Photo("album/d880.flac");
  const std::string mp3 = Photo("album/g770.mp3");
  const std::string gone = Path("album/gone.mp3");
  struct Case {
    const char* name;
    std::vector<std::string> album;
    HRESULT made;
    std::vector<std::string> engineMusic;
    std::vector<std::string> refused;
  };
  const Case cases[] = {
      {"the second plays", {"d880.flac", "g770.mp3"}, S_OK, {"AddAudioTrack " + mp3}, {flac}},
      {"none will play", {"d880.flac", "gone.mp3"}, E_FAIL, {}, {flac, gone}},
      {"one will not play", {"d880.flac"}, E_FAIL, {}, {flac}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string album = AlbumOfMusic(Path("album/album.xml"), c.album);
    log_->lines.clear();
    const std::size_t musicBefore = EngineCalls("AddAudioTrack").size();
    core_ = Make();
    ASSERT_TRUE(core_);
    core_->SetLoggingLevel(VARIANT_TRUE);
    Bstr none(u"");
    ASSERT_EQ(core_->Init(VEXACoreShowStatusNothing, none.Get(), VARIANT_TRUE), S_OK);
    Bstr a = Bstr::FromUtf8(album);
    EXPECT_EQ(core_->AddAlbumFile(a.Get(), VEXACoreXML), S_OK) << ErrorText();
    EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), c.made);
    core_.Reset();
    com::TakeError();
    const std::vector<std::string> music = EngineCalls("AddAudioTrack");
    EXPECT_EQ(std::vector<std::string>(music.begin() + static_cast<long>(musicBefore), music.end()), c.engineMusic);
    const std::vector<std::string> errors = log_->Texts("ERROR");
    std::string all;
    for (const std::string& t : log_->Texts()) all += t + "\n";
    for (const std::string& r : c.refused) {
      std::size_t named = 0;
      for (const std::string& e : errors) named += Occurrences(e, "The music " + r + " will not play: ");
      EXPECT_EQ(named, 1u) << r << "\n" << all;
    }
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(std::count(errors.begin(), errors.end(), errors[i]), 1) << errors[i] << "\n" << all;
    }
    if (c.made == S_OK) {
      EXPECT_EQ(all.find(mp3 + " will not play"), std::string::npos) << all;
    }
  }
  // Music given on its own that will not play ends the call with its line,
  // written once.
  log_->lines.clear();
  core_ = Make();
  ASSERT_TRUE(core_);
  core_->SetLoggingLevel(VARIANT_TRUE);
  Bstr none(u"");
  ASSERT_EQ(core_->Init(VEXACoreShowStatusNothing, none.Get(), VARIANT_TRUE), S_OK);
  Bstr m = Bstr::FromUtf8(flac);
  EXPECT_EQ(core_->AddAudioTrack(m.Get(), m.Get(), 0), E_FAIL);
  core_.Reset();
  com::TakeError();
  const std::vector<std::string> errors = log_->Texts("ERROR");
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [&](const std::string& e) { return e.find("The music " + flac + " will not play") != std::string::npos; }),
            1);
}

// An image list whose last path has no zero after it (UTF-16, or UTF-8
// with zeros): that text is no path of the list and is not taken, but it is
// named as an entry left out, with why, in the log and the question about
// the pictures that could not be used; a run that asks nobody stops on it.
TEST_F(TerminalVerdictTest, AListsLastPathWithoutItsZeroIsNamedAsLeftOut) {
  const std::string a = Photo("list/a.jpg"), b = Photo("list/b c.jpg");
  const auto utf16 = [](const std::string& text) {
    std::string out;
    for (char16_t u : base::Utf8ToUtf16(text)) out += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return out;
  };
  const std::string why = "the list does not end it with a zero character, as it ends each of its paths";
  const std::string logged = "CVEXACore1::AddImageListFile - The list ends with text that no zero character ends, "
                             "which is no path of the list; it is left out: " + b + ".";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-16", utf16(a) + std::string(2, '\0') + utf16(b)},
      {"UTF-8", a + '\0' + b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::WriteFileAtomic(Path("list/pictures.lst"), c.bytes));
    Bstr l = Bstr::FromUtf8(Path("list/pictures.lst"));
    log_->lines.clear();
    const std::size_t stillsBefore = EngineCalls("AddStill " + b).size();
    const std::string text = RunOnPipe(true, [&] {
      EXPECT_EQ(core_->AddImageListFile(l.Get()), S_OK) << ErrorText();
      EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK) << ErrorText();
    });
    EXPECT_NE(text.find("could not process some of your images"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + b + " - " + why + "\n"), std::string::npos) << text;
    EXPECT_TRUE(log_->Has("ERROR", logged));
    EXPECT_EQ(EngineCalls("AddStill " + b).size(), stillsBefore);

    // Asking nobody: the run stops there, the path before it added.
    log_->lines.clear();
    makeUi_ = nullptr;  // the pipe's is gone
    core_ = Make();
    ASSERT_TRUE(core_);
    core_->SetLoggingLevel(VARIANT_TRUE);
    Bstr none(u"");
    ASSERT_EQ(core_->Init(VEXACoreShowStatusNothing, none.Get(), VARIANT_TRUE), S_OK);
    const std::size_t before = EngineCalls("AddStill " + a).size();
    EXPECT_EQ(core_->AddImageListFile(l.Get()), E_FAIL);
    EXPECT_EQ(EngineCalls("AddStill " + a).size(), before + 1);
    EXPECT_EQ(EngineCalls("AddStill " + b).size(), stillsBefore);
    EXPECT_TRUE(log_->Has("ERROR", logged));
    core_.Reset();
    com::TakeError();
  }
}

// A run with no picture it can use names the files and why (the first ten,
// then a count), and the kinds of picture that are really taken.
TEST_F(TerminalVerdictTest, NoUsablePictureNamesTheFilesAndTheKindsTaken) {
  struct Case {
    const char* filter;
    int files;
    std::string kinds;
  };
  const Case cases[] = {
      {"*.jpg;*.jpeg;*.jpe;*.jfif;*.bmp;*.dib;*.png;*.tif;*.tiff;*.gif;*.pct;*.pict", 3,
       "JPEG, BMP, PNG, TIFF, GIF or PICT"},
      {"*.jpg;*.png", 12, "JPEG or PNG"},
      {"", 1, "JPEG, BMP or TIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    SetProductString("SUPPORTED_FILE_FILTER", c.filter);
    engine_->failing = {"AddStill"};
    std::vector<std::string> files;
    for (int i = 0; i < c.files; ++i) files.push_back(Photo("broken/b" + std::to_string(100 + i) + ".jpg"));
    const std::string text = RunOnPipe(true, [&] {
      Bstr d = Bstr::FromUtf8(Path("broken"));
      EXPECT_EQ(core_->AddImageDirectory(d.Get()), S_OK);
      EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), E_FAIL);
    });
    std::string expected = "could not process any of your image files.\n\nMake sure that your pictures are in a "
                           "supported format (" + c.kinds + ") and that the files are not damaged, then try "
                           "again.\n\nThese files could not be used:\n";
    for (int i = 0; i < c.files && i < 10; ++i) expected += files[i] + " - AddStill failed in the fake engine\n";
    if (c.files > 10) expected += "... and " + std::to_string(c.files - 10) + " more (the log names them all).\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(text.find("PCD"), std::string::npos) << text;
    EXPECT_EQ(LastLine(text), "The run failed: CVEXACore1::DealWithInvalidStills - User had no valid images.");
    base::RemoveAll(Path("broken"));
  }
}

// Title lines too wide for the title picture: the line that fits stays as
// it is, the wide one is drawn smaller and the long one cut at a word, and
// the log and the terminal say which; the picture the engine gets is made.
TEST_F(TerminalVerdictTest, TitleLinesTooWideForTheTitlePictureAreNamedWithHowTheyAreDrawn) {
  const std::string wide = "Holiday in Brittany, summer 2024";
  const std::string endless = "Our family holiday in Brittany, summer 2024, with grandma, grandpa and the dog";
  const std::string text = RunOnPipe(true, [&] {
    Bstr l1 = Bstr::FromUtf8(wide), l2(u"At the lake"), l3 = Bstr::FromUtf8(endless);
    EXPECT_EQ(core_->SetTitleLines(l1.Get(), l2.Get(), l3.Get()), S_OK) << ErrorText();
  });
  ASSERT_EQ(EngineCalls("AddStill").size(), 1u);
  const std::vector<std::string> infos = log_->Texts("INFO");
  const auto logged = [&](const std::string& start) {
    for (const std::string& t : infos) {
      if (t.rfind(start, 0) == 0) return t;
    }
    return std::string();
  };
  const std::string smaller = logged("CVEXACore1::SetTitleLines - Title line 1 is wider than the title picture at 22 "
                                     "points: it is drawn at ");
  EXPECT_FALSE(smaller.empty()) << ::testing::PrintToString(infos);
  EXPECT_TRUE(smaller.ends_with(" points.")) << smaller;
  EXPECT_TRUE(logged("CVEXACore1::SetTitleLines - Title line 2").empty());
  const std::string cut = logged("CVEXACore1::SetTitleLines - Title line 3 is too long for the title picture even "
                                 "at 12 points: it is cut to \"Our family holiday in");
  EXPECT_FALSE(cut.empty()) << ::testing::PrintToString(infos);
  EXPECT_TRUE(cut.ends_with("\u2026\".")) << cut;
  // The terminal: one line for each, in the words of the language table.
  EXPECT_NE(text.find("Title line 1 is too wide for the title picture at 22 points, so it is drawn smaller, at "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nTitle line 3 is too long for the title picture even at 12 points, so it is cut: Our family "
                      "holiday in"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Title line 2"), std::string::npos) << text;
}

// Title lines written over several lines (an album file's indented text, a
// command line with a line break) are one line each on the title picture:
// what the log and the terminal say of them names the line as drawn, its
// breaks and tabs one space.
TEST_F(TerminalVerdictTest, TitleLinesWithBreaksAreNamedAsDrawnOnOneLine) {
  const std::string endless = "\n      Our family holiday\r\n      in Brittany,\tsummer 2024, with grandma,\u2028"
                              "grandpa and the dog\n    ";
  const std::string text = RunOnPipe(true, [&] {
    Bstr l1(u"Line one\nLine two"), l2(u"Next"), l3 = Bstr::FromUtf8(endless);
    EXPECT_EQ(core_->SetTitleLines(l1.Get(), l2.Get(), l3.Get()), S_OK) << ErrorText();
  });
  ASSERT_EQ(EngineCalls("AddStill").size(), 1u);
  EXPECT_TRUE(log_->Has("INFO", "TITLE LINE 1 = Line one Line two.")) << ::testing::PrintToString(log_->Texts());
  bool cutLogged = false;
  for (const std::string& t : log_->Texts("INFO")) {
    if (t.rfind("CVEXACore1::SetTitleLines - Title line 3 is too long", 0) != 0) continue;
    cutLogged = true;
    EXPECT_NE(t.find("it is cut to \"Our family holiday in Brittany,"), std::string::npos) << t;
  }
  EXPECT_TRUE(cutLogged) << ::testing::PrintToString(log_->Texts("INFO"));
  EXPECT_NE(text.find("so it is cut: Our family holiday in Brittany,"), std::string::npos) << text;
  EXPECT_EQ(text.find("Title line 1"), std::string::npos) << text;
}

// Characters no installed font has (flags, the Arabic ligature signs) are
// drawn as boxes holding their code: the log and the terminal name each
// title line and each caption that shows them, with the characters; a line
// or caption in scripts the fonts have is not named.
TEST_F(TerminalVerdictTest, LinesAndCaptionsWithCharactersNoFontHasAreNamed) {
  const std::string flag = Photo("flag.jpg"), plain = Photo("plain.jpg");
  const std::string text = RunOnPipe(true, [&] {
    Bstr l1 = Bstr::FromUtf8("Paris \U0001F1EB\U0001F1F7"), l2 = Bstr::FromUtf8("\u00C9t\u00E9 \uC5EC\uB984 \u590F"),
         l3 = Bstr::FromUtf8("\uFDFA \uFDFD");
    EXPECT_EQ(core_->SetTitleLines(l1.Get(), l2.Get(), l3.Get()), S_OK) << ErrorText();
    Bstr f = Bstr::FromUtf8(flag), p = Bstr::FromUtf8(plain);
    Bstr flagged = Bstr::FromUtf8("Bonjour \U0001F1EB\U0001F1F7"), scripts = Bstr::FromUtf8("\u041B\u0435\u0441 \U0001F600");
    EXPECT_EQ(core_->AddStill(f.Get(), f.Get(), flagged.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE), S_OK)
        << ErrorText();
    EXPECT_EQ(core_->AddStill(p.Get(), p.Get(), scripts.Get(), 0, VEXACoreResizePicture, 0, VARIANT_FALSE), S_OK)
        << ErrorText();
  });
  for (const std::string& said :
       {std::string("Title line 1 has characters that no installed font can draw (U+1F1EB, U+1F1F7): the title "
                    "picture shows them as boxes."),
        std::string("Title line 3 has characters that no installed font can draw (U+FDFA, U+FDFD): the title picture "
                    "shows them as boxes."),
        "The caption of " + flag + " has characters that no installed font can draw (U+1F1EB, U+1F1F7): the slide "
                                   "show shows them as boxes."}) {
    EXPECT_NE(text.find(said), std::string::npos) << said << "\n---\n" << text;
  }
  EXPECT_EQ(text.find("Title line 2"), std::string::npos) << text;
  EXPECT_EQ(text.find(plain), std::string::npos) << text;
  EXPECT_TRUE(log_->Has("INFO", "CVEXACore1::SetTitleLines - Title line 1 has characters that no installed font can "
                                "draw (U+1F1EB, U+1F1F7): they are drawn as boxes: \"Paris \U0001F1EB\U0001F1F7\"."))
      << ::testing::PrintToString(log_->Texts("INFO"));
  EXPECT_TRUE(log_->Has("INFO", "CVEXACore1::AddStill - The caption of " + flag + " has characters that no installed "
                                "font can draw (U+1F1EB, U+1F1F7): the slide show draws them as boxes."))
      << ::testing::PrintToString(log_->Texts("INFO"));
}

// Title lines the PDFs printed smaller or cut to fit their boxes (the
// engine's report): the log and the terminal name each with its place and
// sizes; a line the pages print as asked is not named.
TEST_F(TerminalVerdictTest, TitleLinesPrintedSmallerOrCutAreNamedWithTheirPlace) {
  const auto line = [](LONG place, LONG n, LONG asked, LONG printed, bool cut, std::string text) {
    PrintedTitleLine l;
    l.place = place;
    l.line = n;
    l.askedTenths = asked;
    l.tenthsOfPoint = printed;
    l.smaller = printed < asked ? VARIANT_TRUE : VARIANT_FALSE;
    l.cut = cut ? VARIANT_TRUE : VARIANT_FALSE;
    l.text = std::move(text);
    return l;
  };
  engine_->printedTitles = {line(PrintTitlePlaceCover, 1, 140, 96, false, "Summer at the lake with all the kids!"),
                            line(PrintTitlePlaceSpine, 1, 120, 85, false, "Summer at the lake with all the kids!"),
                            line(PrintTitlePlaceLabel, 2, 100, 60, true, "Our long summer holidays by\u2026"),
                            line(PrintTitlePlaceContactSheet, 3, 80, 60, true, "\u957f\u57ce\u2026")};
  const std::string text = RunOnPipe(true, [&] {
    AddPhotos(1);
    EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), S_OK) << ErrorText();
  });
  const std::vector<std::string> infos = log_->Texts("INFO");
  const auto logged = [&](const std::string& t) { return std::find(infos.begin(), infos.end(), t) != infos.end(); };
  EXPECT_TRUE(logged("CVEXACore1::DoPremaster - Title line 1 is wider than the title box of the printed jewel-case "
                     "cover at 14 points: it is printed at 9.6 points."))
      << ::testing::PrintToString(infos);
  EXPECT_TRUE(logged("CVEXACore1::DoPremaster - Title line 1 is wider than the spine of the printed jewel-case insert "
                     "at 12 points: it is printed at 8.5 points."));
  EXPECT_TRUE(logged("CVEXACore1::DoPremaster - Title line 2 is too long for the title boxes of the printed CD label "
                     "even at 6 points: it is cut to \"Our long summer holidays by\u2026\"."));
  EXPECT_TRUE(logged("CVEXACore1::DoPremaster - Title line 3 is too long for the banner of the printed contact sheet "
                     "even at 6 points: it is cut to \"\u957f\u57ce\u2026\"."));
  for (const char* shown :
       {"Title line 1 is too wide for the title box of the printed jewel-case cover at 14 points, so it is printed "
        "smaller, at 9.6 points.",
        "Title line 1 is too wide for the spine of the printed jewel-case insert at 12 points, so it is printed "
        "smaller, at 8.5 points.",
        "Title line 2 is too long for the title boxes of the printed CD label even at 6 points, so it is cut: Our long "
        "summer holidays by\u2026",
        "Title line 3 is too long for the banner of the printed contact sheet even at 6 points, so it is cut: "
        "\u957f\u57ce\u2026"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  EXPECT_EQ(LastLine(text), "[####################] 100%  Orlune disc creation process complete!") << text;
}

// A disc nothing can be written to, with nobody to change it: the reason is
// shown once, as a message rather than a question, and the run ends before
// the photo show is made; no "read only", no checks repeated for nobody.
struct UnwritableDisc {
  const char* name;
  bool blank;
  VEXADiscType type;
  const char* shown;
  const char* logged;
};

class TerminalUnwritableDiscTest : public TerminalRunTest, public ::testing::WithParamInterface<UnwritableDisc> {};

TEST_P(TerminalUnwritableDiscTest, TheReasonIsShownOnceAndTheRunEnds) {
  const UnwritableDisc& c = GetParam();
  engine_->blank = {c.blank};
  engine_->discType = {c.type};
  ASSERT_EQ(MakeAndInit(VEXACoreShowStatusAll), S_OK) << ErrorText();
  AddPhotos(1);
  EXPECT_EQ(core_->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE), E_FAIL);
  EXPECT_EQ(Count("StartPremaster"), 0);
  EXPECT_EQ(engine_->burns, 0);
  EXPECT_NE(ErrorText().find(c.logged), std::string::npos) << ErrorText();
  EXPECT_EQ(ErrorText().find("Nobody can change the disc"), std::string::npos) << ErrorText();
  const std::string text = Finish();
  // Shown once; the run's last line then names the cause as the log has it.
  const std::size_t verdict = text.rfind("\nThe run failed: ");
  ASSERT_NE(verdict, std::string::npos) << text;
  EXPECT_EQ(Occurrences(text.substr(0, verdict), c.shown), 1u) << text;
  EXPECT_NE(text.find("Insert a blank CD-R or CD-RW disc"), std::string::npos) << text;
  EXPECT_EQ(text.find("read only"), std::string::npos) << text;
  EXPECT_EQ(text.find("[y/n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Discs, TerminalUnwritableDiscTest,
    ::testing::Values(
        UnwritableDisc{"WrittenOrIncompleteCdR", false, VEXADiscTypeR,
                       "The CD-R disc in the CD writer has been written to, or was left incomplete by a write that "
                       "stopped part-way: a CD-R cannot be written again.",
                       "CVEXACore1::IsDiscBlank - The disc in the CD writer is not blank: a CD-R that has been "
                       "written to cannot be written again. Put in a blank CD-R."},
        UnwritableDisc{"ClosedDisc", false, VEXADiscTypeROM,
                       "The disc in the CD writer is closed: nothing more can be written to it.",
                       "CVEXACore1::IsDiscBlank - The disc in the CD writer is not blank: it is closed and cannot be "
                       "written to. Put in a blank CD-R."},
        UnwritableDisc{"BlankDvd", true, VEXADiscTypeNotCD, "The disc in the CD writer is not a CD",
                       "CVEXACore1::PrepareForWriting - The disc in the CD writer is not a CD (a DVD?)"},
        UnwritableDisc{"WrittenDvd", false, VEXADiscTypeNotCD, "The disc in the CD writer is not a CD",
                       "CVEXACore1::PrepareForWriting - The disc in the CD writer is not a CD (a DVD?)"}),
    [](const ::testing::TestParamInfo<UnwritableDisc>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::core::test
