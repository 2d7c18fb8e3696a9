#include "logging/VexaLogger_p.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "logging/tests/LoggerTestUtil.h"
#include "tests/support/Waits.h"

namespace vexa::logging {
namespace {

using com::Bstr;
using com::ComPtr;
using testing::FileSizeLimit;
using testing::Lines;
using testing::LogSandbox;
using testing::ModeText;
using testing::ProbeStubs;
using testing::ScopedUmask;
using testing::WithoutHeader;

std::chrono::system_clock::time_point Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

Bstr B(const char* s) { return Bstr::FromUtf8(s); }

class VexaLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Every test starts in a second of its own, so the process-wide line
    // counter starts at .00.
    static int sequence = 0;
    clock_.Set(Utc(2002, 11, 5, 14, 22, 33) + std::chrono::minutes(++sequence));
    SetLogClock(&clock_);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    SetLogClock(nullptr);
    CoUninitialize();
  }

  ComPtr<IVexaLogger> Make() {
    ComPtr<IVexaLogger> logger;
    EXPECT_EQ(CreateVexaLogger(IID_IVexaLogger, logger.PutVoid()), S_OK);
    return logger;
  }
  HRESULT Write(IVexaLogger* logger, const char* component, const char* type, const char* text) {
    Bstr c = B(component), t = B(type), m = B(text);
    return logger->WriteMessage(c.Get(), t.Get(), m.Get());
  }
  // The field of a stamped line after its 18-character stamp.
  static std::string AfterStamp(const std::string& line) { return line.substr(18); }

  LogSandbox box_;
  base::ManualClock clock_;
};

TEST_F(VexaLoggerTest, StampedLinesOfSeveralMessages) {
  clock_.Set(Utc(2003, 1, 2, 3, 4, 5));
  ComPtr<IVexaLogger> logger = Make();
  // A null component writes nothing, but the header goes into the empty log.
  ASSERT_EQ(logger->WriteMessage(nullptr, B("INFO").Get(), B("x").Get()), S_OK);
  clock_.Advance(std::chrono::seconds(1));
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "hello"), S_OK);
  ASSERT_EQ(Write(logger.Get(), "vexacore", "ERROR", "first\r\n\r\nlast"), S_OK);
  clock_.Advance(std::chrono::seconds(1));
  ASSERT_EQ(Write(logger.Get(), "vexawiz", "INFO", "next second"), S_OK);

  EXPECT_EQ(WithoutHeader(box_.Main()),
            "20030102T030406.00 INFO   vexa     : hello\r\n"
            "20030102T030406.01 ERROR  vexacore : first\r\n"
            "\r\n"
            "20030102T030406.02 ERROR  vexacore   last\r\n"
            "20030102T030407.00 INFO   vexawiz  : next second\r\n");
}

TEST_F(VexaLoggerTest, HeaderOfANewLog) {
  clock_.Set(Utc(2002, 11, 5, 14, 22, 33));
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "hello"), S_OK);
  const std::vector<std::string> lines = Lines(box_.Main());
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[0], "20021105T142233.00 * : VEXA LOG Created on 11/05/02 at 14:22:33");
  EXPECT_EQ(lines[1], "20021105T142233.01 *   VEXA download version:\t1.0.0.0");
  EXPECT_EQ(lines[2], "20021105T142233.02 *   VEXA data directory:\t" + box_.data());
  EXPECT_EQ(lines[3].substr(0, 43), "20021105T142233.03 *   OS Version:\t\tLinux  ");
  EXPECT_EQ(lines.back().substr(18), " INFO   vexa     : hello");
}

TEST_F(VexaLoggerTest, DebugTypesGoToTheDebugLog) {
  struct Case {
    const char* type;
    bool debug;
  } cases[] = {{"debug", true}, {"DEBUG", true}, {"DeBuG", true}, {"D", true},
               {"d", true},     {"INFO", false}, {"ERROR", false}, {"debugx", false},
               {"Dx", false},   {"", false}};
  ComPtr<IVexaLogger> logger = Make();
  for (const Case& c : cases) {
    const std::string text = std::string("type ") + c.type;
    ASSERT_EQ(Write(logger.Get(), "vexa", c.type, text.c_str()), S_OK);
    const std::string& log = c.debug ? box_.Debug() : box_.Main();
    const std::string& other = c.debug ? box_.Main() : box_.Debug();
    EXPECT_NE(log.find(text + "\r\n"), std::string::npos) << c.type;
    EXPECT_EQ(other.find(text + "\r\n"), std::string::npos) << c.type;
  }
  // The debug log has no header.
  EXPECT_EQ(box_.Debug().find("VEXA LOG"), std::string::npos);
  EXPECT_EQ(Lines(box_.Debug()).size(), 5u);
}

TEST_F(VexaLoggerTest, NullComponentOrTypeWritesNothing) {
  ComPtr<IVexaLogger> logger = Make();
  EXPECT_EQ(logger->WriteMessage(B("vexa").Get(), nullptr, B("a").Get()), S_OK);
  EXPECT_EQ(logger->WriteMessage(nullptr, B("debug").Get(), B("b").Get()), S_OK);
  EXPECT_TRUE(box_.Debug().empty());
  // Only the header, written by the maintenance that still runs.
  EXPECT_NE(box_.Main().find("VEXA LOG Created"), std::string::npos);
  EXPECT_EQ(WithoutHeader(box_.Main()), "");
  // An empty component is not a null one: the line shows the type alone.
  ASSERT_EQ(Write(logger.Get(), "", "INFO", "c"), S_OK);
  EXPECT_EQ(AfterStamp(WithoutHeader(box_.Main())), " INFO : c\r\n");
}

TEST_F(VexaLoggerTest, WriteMessagesJoinsTheTexts) {
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(logger->WriteMessages(B("vexa").Get(), B("INFO").Get(), B("first").Get(), nullptr,
                                  B("third").Get(), nullptr, B("").Get()),
            S_OK);
  EXPECT_EQ(AfterStamp(WithoutHeader(box_.Main())), " INFO   vexa     : firstthird\r\n");
  EXPECT_EQ(logger->WriteMessages(B("vexa").Get(), B("INFO").Get(), nullptr, B("x").Get(),
                                  nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(VexaLoggerTest, LongMessageIsWrittenWhole) {
  // Far more than one 12288-byte block, over several lines.
  std::string text;
  for (int i = 0; i < 3; ++i) text += std::string(9000, static_cast<char>('a' + i)) + "\r\n";
  text += "end";
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", text.c_str()), S_OK);
  const std::vector<std::string> lines = Lines(WithoutHeader(box_.Main()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(18), " INFO   vexa     : " + std::string(9000, 'a'));
  EXPECT_EQ(lines[2].substr(18), " INFO   vexa       " + std::string(9000, 'c'));
  EXPECT_EQ(lines[3].substr(18), " INFO   vexa       end");
}

// Fills the log with numbered lines until it holds at least `bytes`.
void FillTo(IVexaLogger* logger, const char* type, const std::string& path, std::size_t bytes) {
  const std::string filler(60, '.');
  for (int i = 0; LogSandbox::Read(path).size() < bytes; ++i) {
    Bstr c = Bstr::FromUtf8("vexa"), t = Bstr::FromUtf8(type);
    Bstr m = Bstr::FromUtf8("line " + std::to_string(i) + " " + filler);
    ASSERT_EQ(logger->WriteMessage(c.Get(), t.Get(), m.Get()), S_OK);
  }
}

// What pruning at `cut` keeps: everything after the first LF at or after it.
std::string KeptAfter(const std::string& log, std::size_t cut) {
  const std::size_t lf = log.find('\n', cut);
  return lf == std::string::npos ? "" : log.substr(lf + 1);
}

// What the data folder holds when the logs were written and cut: nothing
// left of any cut.
const std::vector<std::string> kLogFolder = {"vexalog.lock", "vexalog.txt", "vexalogD.txt"};

// A log just past its limit loses the first half of the limit (rounded
// up), up to the next line end, and the new header names that many bytes.
TEST_F(VexaLoggerTest, MainLogJustPastItsLimitIsCutByHalfItsLimitFromALineStart) {
  ProbeStubs probes(box_.root());
  LogSandbox::SetDword("Log Size", 16001);
  ComPtr<IVexaLogger> logger = Make();
  FillTo(logger.Get(), "INFO", box_.MainPath(), 16001);
  const std::string before = box_.Main();
  ASSERT_LT(before.size(), 16200u);
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "after the cut"), S_OK);

  const std::string after = box_.Main();
  const std::vector<std::string> lines = Lines(after);
  EXPECT_EQ(lines[0].substr(18), " * : VEXA LOG Reset(8001 bytes pruned) on 11/05/02 at " +
                                     base::FormatTime(clock_.LocalNow(), "%X"));
  EXPECT_EQ(WithoutHeader(after).substr(0, KeptAfter(before, 8001).size()), KeptAfter(before, 8001));
  EXPECT_EQ(Lines(after).back().substr(18), " INFO   vexa     : after the cut");
  EXPECT_LT(after.size(), 16001u);
  EXPECT_EQ(testing::FolderNames(box_.data()), kLogFolder);
}

// The debug log loses three quarters of its limit (rounded up), up to the
// next line end, also when it has passed the limit by some lines (here
// written by another program since the last line of this one).
TEST_F(VexaLoggerTest, DebugLogJustPastItsLimitIsCutByThreeQuartersOfItWithoutHeader) {
  ProbeStubs probes(box_.root());
  LogSandbox::SetDword("Debug Log Size", 4000);
  ComPtr<IVexaLogger> logger = Make();
  FillTo(logger.Get(), "debug", box_.DebugPath(), 3000);
  std::string before = box_.Debug();
  while (before.size() < 4500) before += "20021105T142233.00 debug  other    : line\r\n";
  ASSERT_TRUE(base::WriteFileAtomic(box_.DebugPath(), before));
  // Maintenance runs before any write once the main log has its header.
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "main line"), S_OK);
  EXPECT_EQ(box_.Debug(), KeptAfter(before, 3000));
  EXPECT_EQ(testing::FolderNames(box_.data()), kLogFolder);
}

// A log far past its limit (an older version's, a lowered limit, a crash
// loop's) is cut once: a 20 MB log is under its limit after the next line,
// what stays of it begins at a line start, and line after line it stays
// within a line of the limit and is cut only now and then (each cut
// replaces the file), never copied whole for each line.
TEST_F(VexaLoggerTest, ALogFarPastItsLimitIsCutOnceToUnderIt) {
  ProbeStubs probes(box_.root());
  std::string old;
  for (int i = 0; old.size() < (std::size_t{20} << 20); ++i) {
    old += "20021105T142233.00 INFO   old      : line " + std::to_string(i) + "\r\n";
  }
  const std::string oneLine = "20021105T142233.00 INFO   old      : line\r\n";
  const struct {
    const char* type;
    bool main;
    std::size_t limit;
    int lines;
  } cases[] = {{"INFO", true, 16000, 400}, {"debug", false, 4000, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string path = c.main ? box_.MainPath() : box_.DebugPath();
    // The main log is not empty either way, so no new header takes the turn
    // of the pruning.
    ASSERT_TRUE(base::WriteFileAtomic(box_.MainPath(), c.main ? old : oneLine));
    ASSERT_TRUE(base::WriteFileAtomic(box_.DebugPath(), c.main ? "" : old));
    LogSandbox::SetDword("Log Size", c.main ? 16000 : 400000);
    LogSandbox::SetDword("Debug Log Size", c.main ? 50000 : 4000);
    ComPtr<IVexaLogger> logger = Make();
    ASSERT_EQ(Write(logger.Get(), "vexa", c.type, "the first line after the cut"), S_OK);
    const std::string log = LogSandbox::Read(path);
    ASSERT_LT(log.size(), c.limit);
    const std::string body = c.main ? WithoutHeader(log) : log;
    ASSERT_GE(body.size(), 2u);
    // The old lines that stayed, before the new one.
    const std::size_t lastEnd = body.rfind("\r\n", body.size() - 3);
    ASSERT_NE(lastEnd, std::string::npos) << log;
    const std::string kept = body.substr(0, lastEnd + 2);
    EXPECT_EQ(old.substr(old.size() - kept.size()), kept);
    EXPECT_EQ(old[old.size() - kept.size() - 1], '\n');
    const auto inode = [&] {
      struct stat st {};
      return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    int cuts = 0;
    for (int i = 0; i < c.lines; ++i) {
      const ino_t was = inode();
      ASSERT_EQ(Write(logger.Get(), "vexa", c.type, ("later line " + std::to_string(i)).c_str()), S_OK);
      ASSERT_LT(LogSandbox::Read(path).size(), c.limit + 100) << i;
      if (inode() != was) ++cuts;
    }
    EXPECT_NE(LogSandbox::Read(path).find("later line " + std::to_string(c.lines - 1) + "\r\n"), std::string::npos);
    // Each cut leaves room for many lines of about 50 bytes.
    EXPECT_GE(cuts, 1);
    EXPECT_LE(cuts, c.lines / 20);
  }
}

// A debug log whose cut cannot be made (here files may not grow past 3000
// bytes, so the copy of its newest quarter fails part way, while the main
// log has room) stays as it was and takes its lines; the main log says once
// why it was not cut, and no cut is tried again until the log's folder
// changes.
TEST_F(VexaLoggerTest, ADebugLogWhoseCutFailsStaysAsItWasUntilItsFolderChanges) {
  ProbeStubs probes(box_.root());
  LogSandbox::SetDword("Debug Log Size", 16000);
  ComPtr<IVexaLogger> logger = Make();
  FillTo(logger.Get(), "debug", box_.DebugPath(), 16000);
  const std::string before = box_.Debug();
  {
    FileSizeLimit limit(3000);
    ASSERT_TRUE(limit.Set());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Write(logger.Get(), "vexa", "INFO", ("main line " + std::to_string(i)).c_str()), S_OK);
    }
  }
  // Once more where the copy could be made: nothing changed, so no cut.
  EXPECT_EQ(Write(logger.Get(), "vexa", "debug", "uncut"), S_OK);
  EXPECT_EQ(box_.Debug().substr(0, before.size()), before);
  EXPECT_EQ(Lines(box_.Debug()).back().substr(18), " debug  vexa     : uncut");
  const std::string main = box_.Main();
  for (int i = 0; i < 3; ++i) EXPECT_NE(main.find("main line " + std::to_string(i) + "\r\n"), std::string::npos);
  EXPECT_NE(main.find(" ERROR  vexalog  : PruneDebugLogFile - Cannot cut the debug log file: cannot write the cut log "
                      "beside " +
                      box_.DebugPath() +
                      ": File too large. It is left as it was, past its bound, and no cut is tried again until the "
                      "log, its folder or the room on its disk changes.\r\n"),
            std::string::npos)
      << main;
  EXPECT_EQ(main.find("Cannot cut"), main.rfind("Cannot cut")) << main;
  EXPECT_EQ(testing::FolderNames(box_.data()), kLogFolder);

  // A file made in the folder: the cut is tried again, and made.
  ASSERT_TRUE(base::WriteFileAtomic(box_.data() + "notes.txt", "x"));
  EXPECT_EQ(Write(logger.Get(), "vexa", "debug", "cut"), S_OK);
  EXPECT_LT(box_.Debug().size(), 16000u);
  EXPECT_EQ(Lines(box_.Debug()).back().substr(18), " debug  vexa     : cut");
}

TEST_F(VexaLoggerTest, RaisedLimitDoesNotCutPastTheEnd) {
  ProbeStubs probes(box_.root());
  LogSandbox::SetDword("Log Size", 16000);
  ComPtr<IVexaLogger> logger = Make();
  FillTo(logger.Get(), "INFO", box_.MainPath(), 16000);
  const std::string before = box_.Main();
  // The limit is raised past the log's size before the next write: the log
  // stays whole.
  LogSandbox::SetDword("Log Size", 1000000);
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "kept"), S_OK);
  const std::string after = box_.Main();
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(Lines(after).back().substr(18), " INFO   vexa     : kept");
}

TEST_F(VexaLoggerTest, ObjectsShareTheLogAcrossPruning) {
  ProbeStubs probes(box_.root());
  LogSandbox::SetDword("Log Size", 16000);
  ComPtr<IVexaLogger> a = Make();
  ComPtr<IVexaLogger> b = Make();
  FillTo(a.Get(), "INFO", box_.MainPath(), 16000);
  ASSERT_EQ(Write(a.Get(), "vexa", "INFO", "pruned by a"), S_OK);
  ASSERT_NE(box_.Main().find("Reset("), std::string::npos);
  // b writes after a replaced the file: its line lands in the live log.
  ASSERT_EQ(Write(b.Get(), "vexawiz", "INFO", "written by b"), S_OK);
  EXPECT_EQ(Lines(box_.Main()).back().substr(18), " INFO   vexawiz  : written by b");
}

TEST_F(VexaLoggerTest, ResetLogFileStartsAFreshLog) {
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "old line"), S_OK);
  ASSERT_EQ(Write(logger.Get(), "vexa", "debug", "debug line"), S_OK);
  ASSERT_EQ(logger->ResetLogFile(), S_OK);
  EXPECT_EQ(box_.Main(), "");
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "new line"), S_OK);
  const std::string log = box_.Main();
  EXPECT_NE(log.find(": VEXA LOG Created on"), std::string::npos);
  EXPECT_EQ(log.find("old line"), std::string::npos);
  EXPECT_EQ(AfterStamp(WithoutHeader(log)), " INFO   vexa     : new line\r\n");
  // The debug log is not touched.
  EXPECT_NE(box_.Debug().find("debug line"), std::string::npos);
}

TEST_F(VexaLoggerTest, ResetOfALogDeletedFromOutsideReportsTheDeletion) {
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "first"), S_OK);
  ASSERT_EQ(::unlink(box_.MainPath().c_str()), 0);
  // The log could not be deleted (it was gone), yet it is open again.
  EXPECT_EQ(logger->ResetLogFile(), E_HANDLE);
  const com::ErrorText e = com::TakeError();
  EXPECT_EQ(e.Utf8Description(),
            "IVexaLogger:ResetLogFile - log file deletion failed with error " +
                std::to_string(ENOENT) + ".");
  EXPECT_EQ(e.iid, IID_IVexaLogger);
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "second"), S_OK);
  EXPECT_NE(box_.Main().find(": VEXA LOG Created on"), std::string::npos);
  EXPECT_EQ(AfterStamp(WithoutHeader(box_.Main())), " INFO   vexa     : second\r\n");
}

TEST_F(VexaLoggerTest, LogDeletedFromOutsideIsCreatedAgain) {
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "first"), S_OK);
  ASSERT_EQ(::unlink(box_.MainPath().c_str()), 0);
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "second"), S_OK);
  const std::string log = box_.Main();
  EXPECT_NE(log.find(": VEXA LOG Created on"), std::string::npos);
  EXPECT_EQ(AfterStamp(WithoutHeader(log)), " INFO   vexa     : second\r\n");
}

TEST_F(VexaLoggerTest, DataDirectoryIsAFolderHoweverItIsWritten) {
  // Without a final separator, not yet made, with a backslash that is a
  // character of its name: the logs go into that folder, never into the
  // folders the backslash would give were it a separator.
  const std::string dir = box_.root() + "/da=ta*\\new";
  LogSandbox::SetString("APP_PATH_DATA", dir);
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "in the folder"), S_OK);
  const std::string main = dir + "/vexalog.txt";
  EXPECT_NE(LogSandbox::Read(main).find("in the folder"), std::string::npos);
  EXPECT_FALSE(base::DirExists(box_.root() + "/da=ta*"));
  Bstr path;
  ASSERT_EQ(logger->get_LogFilePath(path.Out()), S_OK);
  EXPECT_EQ(path.Utf8(), main);
}

// A line break in the data folder's name is written \n on its row of the
// header, as in every line of the log, so that no row reads as a line of
// its own.
TEST_F(VexaLoggerTest, ALineBreakInTheDataFolderIsWrittenEscapedInTheHeader) {
  ProbeStubs probes(box_.root());
  const std::string dir = box_.root() + "/two\nlines\r/";
  LogSandbox::SetString("APP_PATH_DATA", dir);
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "hello"), S_OK);
  const std::vector<std::string> lines = Lines(LogSandbox::Read(dir + "vexalog.txt"));
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(18), " *   VEXA data directory:\t" + box_.root() + "/two\\nlines\\r/");
  EXPECT_EQ(lines[3].substr(18, 16), " *   OS Version:");
}

// The logs hold photo paths and titles: the folders made for them are 0700
// and the logs 0600, made new, after pruning and after a reset alike. A log
// made before keeps its mode and takes lines as ever.
TEST_F(VexaLoggerTest, TheLogsAreTheUsersAlone) {
  ProbeStubs probes(box_.root());
  ScopedUmask mask(022);
  const std::string made = box_.root() + "/made";
  const std::string dir = made + "/logs/";
  LogSandbox::SetString("APP_PATH_DATA", dir);
  LogSandbox::SetDword("Log Size", 16000);
  LogSandbox::SetDword("Debug Log Size", 4000);
  {
    ComPtr<IVexaLogger> logger = Make();
    ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "C:/photos/holiday.jpg"), S_OK);
    ASSERT_EQ(Write(logger.Get(), "vexa", "debug", "C:/photos/holiday.jpg"), S_OK);
    EXPECT_EQ(ModeText(made), "0700");
    EXPECT_EQ(ModeText(dir), "0700");
    EXPECT_EQ(ModeText(dir + "vexalog.txt"), "0600");
    EXPECT_EQ(ModeText(dir + "vexalogD.txt"), "0600");
    FillTo(logger.Get(), "INFO", dir + "vexalog.txt", 16000);
    FillTo(logger.Get(), "debug", dir + "vexalogD.txt", 4000);
    ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "after pruning"), S_OK);
    ASSERT_NE(LogSandbox::Read(dir + "vexalog.txt").find("Reset("), std::string::npos);
    EXPECT_EQ(ModeText(dir + "vexalog.txt"), "0600");
    EXPECT_EQ(ModeText(dir + "vexalogD.txt"), "0600");
    ASSERT_EQ(logger->ResetLogFile(), S_OK);
    EXPECT_EQ(ModeText(dir + "vexalog.txt"), "0600");
  }
  // The sandbox's own folder and a log made 0644 before.
  LogSandbox::SetString("APP_PATH_DATA", box_.data());
  ASSERT_TRUE(base::WriteFileAtomic(box_.MainPath(), ""));
  ASSERT_EQ(::chmod(box_.MainPath().c_str(), 0644), 0);
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "into the old log"), S_OK);
  EXPECT_NE(box_.Main().find("into the old log"), std::string::npos);
  EXPECT_EQ(ModeText(box_.MainPath()), "0644");
}

TEST_F(VexaLoggerTest, LogFilePathNamesTheMainLog) {
  ComPtr<IVexaLogger> logger = Make();
  Bstr path;
  ASSERT_EQ(logger->get_LogFilePath(path.Out()), S_OK);
  EXPECT_EQ(path.Utf8(), box_.MainPath());
  EXPECT_EQ(logger->get_LogFilePath(nullptr), E_POINTER);
}

TEST_F(VexaLoggerTest, UnopenableDebugLogFailsDebugWritesWithErrorInformation) {
  // A folder where the debug log should be: it cannot be opened as a file.
  ASSERT_TRUE(base::MakeDirs(box_.DebugPath()));
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_TRUE(logger);
  EXPECT_EQ(AfterStamp(WithoutHeader(box_.Main())), " ERROR  vexalog  : FinalConstruct - Cannot open Debug log file: "
                                                    "cannot open '" +
                                                        box_.DebugPath() + "': Is a directory.\r\n");

  ASSERT_EQ(Write(logger.Get(), "vexa", "D", "lost"), E_FAIL);
  const com::ErrorText e = com::TakeError();
  EXPECT_TRUE(e.present);
  // The line is not lost: it went where undelivered lines go.
  const std::string kept = box_.data() + "vexalog-undelivered.txt";
  EXPECT_EQ(e.Utf8Description(),
            "IVexaLogger::WriteMessage - Cannot set file pointer to EOF. The line was kept in " + kept + ".");
  const std::vector<std::string> lines = Lines(LogSandbox::Read(kept));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(15), " D vexa: lost");
  EXPECT_EQ(e.source, u"Vexalog.VexaLogger.1");
  EXPECT_EQ(e.iid, IID_IVexaLogger);
  // Main log writes go on working.
  EXPECT_EQ(Write(logger.Get(), "vexa", "INFO", "kept"), S_OK);
}

TEST_F(VexaLoggerTest, FailedWriteOrFlushIsReportedWithItsText) {
  // A debug log that holds 1500 bytes, under a debug limit of its own.
  LogSandbox::SetDword("Debug Log Size", 8000);
  {
    ComPtr<IVexaLogger> logger = Make();
    FillTo(logger.Get(), "debug", box_.DebugPath(), 1500);
    ASSERT_LT(box_.Main().size(), 1000u);
    // Files may not grow past 1000 bytes: the debug log takes no more.
    HRESULT hr;
    {
      FileSizeLimit limit(1000);
      ASSERT_TRUE(limit.Set());
      hr = Write(logger.Get(), "vexa", "debug", "lost");
    }
    EXPECT_EQ(hr, E_FAIL);
    // The file of undelivered lines is new: the line fits under the limit.
    EXPECT_EQ(com::TakeError().Utf8Description(),
              "IVexaLogger:WriteMessage - Cannot write to logfile " + box_.DebugPath() +
                  ": File too large. The line was kept in " + box_.data() + "vexalog-undelivered.txt.");
  }
  // A pipe in place of the debug log is no log: it is refused when the
  // logger is made (a pipe would take lines until its buffer filled and
  // then hold the server for good), and debug lines are kept elsewhere.
  ASSERT_EQ(::unlink(box_.DebugPath().c_str()), 0);
  ASSERT_EQ(::mkfifo(box_.DebugPath().c_str(), 0600), 0);
  ComPtr<IVexaLogger> logger = Make();
  EXPECT_EQ(Write(logger.Get(), "vexa", "D", "unflushed"), E_FAIL);
  const com::ErrorText e = com::TakeError();
  EXPECT_EQ(e.Utf8Description(), "IVexaLogger::WriteMessage - Cannot set file pointer to EOF. The line was kept in " +
                                     box_.data() + "vexalog-undelivered.txt.");
  EXPECT_EQ(e.source, u"Vexalog.VexaLogger.1");
  EXPECT_EQ(Write(logger.Get(), "vexa", "INFO", "kept"), S_OK);
  EXPECT_NE(box_.Main().find("FinalConstruct - Cannot open Debug log file: '" + box_.DebugPath() +
                             "' is a FIFO, not a regular file."),
            std::string::npos)
      << box_.Main();
}

// The bounds as the registry gives them: a value that is no DWORD takes its
// default, one below the least bound a log is kept to takes that bound, and
// the log says which value was not taken, what it held and what is used.
// Under a bound given as 0 or 1 the logs take line after line, each not cut
// for it.
TEST_F(VexaLoggerTest, BoundsThatCannotBeTakenAreSaidAndReplaced) {
  ProbeStubs probes(box_.root());
  const std::string unread = "FinalConstruct - ReadFileSizes failed; using defaults. ";
  const struct {
    const char* name;
    reg::Value value;
    std::string said;
  } cases[] = {
      {"Log Size", reg::Value::String("big"),
       unread + "The registry value Log Size (\"big\", a REG_SZ) is not taken: it is no REG_DWORD; 400000 is used."},
      {"Debug Log Size", reg::Value::String("150000"),
       unread +
           "The registry value Debug Log Size (\"150000\", a REG_SZ) is not taken: it is no REG_DWORD; 50000 is used."},
      {"Log Size", reg::Value::Dword(0),
       "FinalConstruct - The registry value Log Size (0) is not taken: a bound below 16000 bytes would leave no room "
       "for the header and some lines; 16000 is used."},
      {"Log Size", reg::Value::Dword(100),
       "FinalConstruct - The registry value Log Size (100) is not taken: a bound below 16000 bytes would leave no "
       "room for the header and some lines; 16000 is used."},
      {"Debug Log Size", reg::Value::Dword(1),
       "FinalConstruct - The registry value Debug Log Size (1) is not taken: a bound below 4000 bytes would leave no "
       "room for some lines; 4000 is used."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    base::RemoveAll(box_.data());
    ASSERT_TRUE(base::MakeDirs(box_.data()));
    LogSandbox::SetDword("Log Size", 400000);
    LogSandbox::SetDword("Debug Log Size", 50000);
    reg::SetValue(reg::Hive::LocalMachine, testing::kProductKey, c.name, c.value);
    ComPtr<IVexaLogger> logger = Make();
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", ("line " + std::to_string(i)).c_str()), S_OK);
      ASSERT_EQ(Write(logger.Get(), "vexa", "debug", ("line " + std::to_string(i)).c_str()), S_OK);
    }
    const std::vector<std::string> main = Lines(WithoutHeader(box_.Main()));
    ASSERT_EQ(main.size(), 21u) << box_.Main();
    EXPECT_EQ(main[0].substr(18), " ERROR  vexalog  : " + c.said);
    EXPECT_EQ(main[20].substr(18), " INFO   vexa     : line 19");
    EXPECT_EQ(box_.Main().find("Reset("), std::string::npos);
    const std::vector<std::string> debug = Lines(box_.Debug());
    ASSERT_EQ(debug.size(), 20u);
    EXPECT_EQ(debug[0].substr(18), " debug  vexa     : line 0");
  }
}

// A data folder value that names no folder of this system (relative, once
// read the Windows way or not) is refused with the value named, and no log
// is begun in the folder the server happens to run in.
TEST_F(VexaLoggerTest, ADataFolderValueThatNamesNoFolderIsRefused) {
  const std::string cwd = box_.root() + "/cwd";
  ASSERT_TRUE(base::MakeDirs(cwd));
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  for (const char* value : {"C:\\vexa\\data\\", "d:rel\\x", "logs\\vexa", "logs/vexa"}) {
    SCOPED_TRACE(value);
    LogSandbox::SetString("APP_PATH_DATA", value);
    ComPtr<IVexaLogger> logger;
    EXPECT_EQ(CreateVexaLogger(IID_IVexaLogger, logger.PutVoid()), E_HANDLE);
    EXPECT_FALSE(logger);
    const std::string said = com::TakeError().Utf8Description();
    EXPECT_EQ(said.rfind("IVexaLogger::FinalConstruct; log file creation failed: the registry value APP_PATH_DATA is '" +
                             std::string(value) + "', which names no folder of this system: ",
                         0),
              0u)
        << said;
  }
  EXPECT_TRUE(std::filesystem::is_empty(cwd));
  ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(VexaLoggerTest, MainLogThatCannotBeCreatedFailsCreation) {
  // The data directory lies below a regular file.
  const std::string file = box_.root() + "/plain";
  ASSERT_TRUE(base::WriteFileAtomic(file, "x"));
  LogSandbox::SetString("APP_PATH_DATA", file + "/data/");
  ComPtr<IVexaLogger> logger;
  EXPECT_EQ(CreateVexaLogger(IID_IVexaLogger, logger.PutVoid()), E_HANDLE);
  EXPECT_FALSE(logger);
  // The path, the system's reason and what to do.
  EXPECT_EQ(com::TakeError().Utf8Description(),
            "IVexaLogger::FinalConstruct; log file creation failed: " + file +
                "/data/vexalog.txt cannot be opened: Not a directory. Make " + file +
                "/data/ a folder this user can write to, on a disk with free space (the registry value APP_PATH_DATA "
                "names the folder).");
}

// Only a regular file is a log. A FIFO or a link to one in the main log's
// place is refused when the logger is made, by its path and what it is (a
// FIFO opened for writing takes lines until its buffer fills, then holds
// the server, and every program waiting on it, for good).
TEST_F(VexaLoggerTest, AMainLogThatIsNoFileIsRefused) {
  const testsupport::Watchdog dog("the loggers' creation", std::chrono::seconds(120));
  const std::string elsewhere = box_.root() + "/elsewhere.fifo";
  ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
  char* resolved = ::realpath(elsewhere.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string linked = "a symbolic link to '" + std::string(resolved) + "', a FIFO";
  std::free(resolved);
  const struct {
    std::string kind;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {linked, [&](const std::string& p) { ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    base::RemoveAll(box_.MainPath());
    c.make(box_.MainPath());
    ComPtr<IVexaLogger> logger;
    EXPECT_EQ(CreateVexaLogger(IID_IVexaLogger, logger.PutVoid()), E_HANDLE);
    EXPECT_EQ(com::TakeError().Utf8Description(),
              "IVexaLogger::FinalConstruct; log file creation failed: '" + box_.MainPath() + "' is " + c.kind +
                  ", not a regular file. Move it out of the way, or name another folder in the registry value "
                  "APP_PATH_DATA.");
  }
  struct stat st {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Logs kept elsewhere and linked into place (as dotfile managers keep
// them) take their lines through the links; pruning replaces the files the
// links lead to and a reset empties them, and the links stay.
TEST_F(VexaLoggerTest, LogsKeptAsLinksStayLinks) {
  ProbeStubs probes(box_.root());
  const std::string kept = box_.root() + "/kept";
  ASSERT_TRUE(base::MakeDirs(kept));
  const std::string main = kept + "/main.txt", debug = kept + "/debug.txt";
  ASSERT_TRUE(base::WriteFileAtomic(main, ""));
  ASSERT_TRUE(base::WriteFileAtomic(debug, ""));
  // Files of the user's own beside the logs, under names a cut might take.
  for (const char* name : {"LOG.tmp", "DEB.tmp"}) ASSERT_TRUE(base::WriteFileAtomic(kept + "/" + name, name));
  ASSERT_EQ(::symlink(main.c_str(), box_.MainPath().c_str()), 0);
  ASSERT_EQ(::symlink(debug.c_str(), box_.DebugPath().c_str()), 0);
  LogSandbox::SetDword("Log Size", 16000);
  LogSandbox::SetDword("Debug Log Size", 4000);
  const auto links = [&] {
    struct stat a {}, b {};
    return ::lstat(box_.MainPath().c_str(), &a) == 0 && S_ISLNK(a.st_mode) &&
           ::lstat(box_.DebugPath().c_str(), &b) == 0 && S_ISLNK(b.st_mode);
  };
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "through the link"), S_OK);
  ASSERT_EQ(Write(logger.Get(), "vexa", "debug", "debug through the link"), S_OK);
  EXPECT_NE(LogSandbox::Read(main).find(": VEXA LOG Created on"), std::string::npos);
  EXPECT_NE(LogSandbox::Read(main).find("through the link\r\n"), std::string::npos);
  EXPECT_NE(LogSandbox::Read(debug).find("debug through the link\r\n"), std::string::npos);
  FillTo(logger.Get(), "INFO", main, 16000);
  FillTo(logger.Get(), "debug", debug, 4000);
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "after pruning"), S_OK);
  EXPECT_NE(LogSandbox::Read(main).find("Reset("), std::string::npos);
  EXPECT_NE(LogSandbox::Read(main).find("after pruning\r\n"), std::string::npos);
  EXPECT_LT(LogSandbox::Read(main).size(), 16000u);
  EXPECT_LT(LogSandbox::Read(debug).size(), 4000u);
  EXPECT_TRUE(links());
  // The user's files are as they were, and nothing of the cuts is left.
  for (const char* name : {"LOG.tmp", "DEB.tmp"}) EXPECT_EQ(LogSandbox::Read(kept + "/" + name), name);
  EXPECT_EQ(testing::FolderNames(kept), (std::vector<std::string>{"DEB.tmp", "LOG.tmp", "debug.txt", "main.txt"}));
  ASSERT_EQ(logger->ResetLogFile(), S_OK);
  EXPECT_EQ(LogSandbox::Read(main), "");
  EXPECT_TRUE(links());
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "after the reset"), S_OK);
  EXPECT_NE(LogSandbox::Read(main).find("after the reset\r\n"), std::string::npos);
}

// A log replaced by a FIFO while the logger runs is not opened again: each
// line fails at once and is kept with the undelivered lines, far past what
// a pipe's buffer holds.
TEST_F(VexaLoggerTest, ALogReplacedByAFifoNeverHoldsTheServer) {
  const testsupport::Watchdog dog("the writes into a log replaced by a FIFO", std::chrono::seconds(300));
  ComPtr<IVexaLogger> logger = Make();
  ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", "before"), S_OK);
  ASSERT_EQ(::unlink(box_.MainPath().c_str()), 0);
  ASSERT_EQ(::mkfifo(box_.MainPath().c_str(), 0600), 0);
  // A reader that never reads, so that the pipe takes what fits its buffer.
  const int reader = ::open(box_.MainPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string kept = box_.data() + "vexalog-undelivered.txt";
  const std::string text(1000, 'x');
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Write(logger.Get(), "vexa", "INFO", text.c_str()), E_FAIL) << i;
    ASSERT_EQ(com::TakeError().Utf8Description(),
              "IVexaLogger::WriteMessage - LogMaintenance failed. The line was kept in " + kept + ".")
        << i;
  }
  ::close(reader);
  EXPECT_EQ(Lines(LogSandbox::Read(kept)).size(), 100u);
  struct stat st {};
  ASSERT_EQ(::lstat(box_.MainPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A new log that cannot be written (its disk full; here a size limit of 0
// bytes): each line fails at once with the file and the reason, and the
// header's system information (which asks the printer system, slow where it
// does not answer) is gathered once, not again with every line. Once the
// log can be written, lines go in again.
TEST_F(VexaLoggerTest, ALogThatCannotBeWrittenIsNotGivenItsHeaderAgainWithEveryLine) {
  // Each question leaves an empty file (the size limit lets no byte out).
  ProbeStubs probes(box_.root());
  ComPtr<IVexaLogger> logger = Make();
  {
    FileSizeLimit limit(0);
    ASSERT_TRUE(limit.Set());
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Write(logger.Get(), "vexa", "INFO", "lost"), E_FAIL);
      EXPECT_EQ(com::TakeError().Utf8Description(),
                "IVexaLogger:WriteMessage - Cannot write to logfile " + box_.MainPath() +
                    ": File too large. The line could not be kept in " + box_.data() +
                    "vexalog-undelivered.txt: File too large.");
    }
  }
  EXPECT_EQ(probes.Gathered(), 1);
  EXPECT_EQ(box_.Main(), "");
  EXPECT_EQ(Write(logger.Get(), "vexa", "INFO", "kept"), S_OK);
  EXPECT_NE(box_.Main().find("kept"), std::string::npos);
}

TEST_F(VexaLoggerTest, DispatchCallsReachTheMethods) {
  ComPtr<IVexaLogger> logger = Make();
  VARIANT args[3];
  // Arguments in reverse order: text, type, component.
  com::Variant text = com::Variant::Utf8("by dispatch"), type = com::Variant::Utf8("INFO"),
               component = com::Variant::Utf8("vexa");
  args[0] = text;
  args[1] = type;
  args[2] = component;
  DISPPARAMS params{args, nullptr, 3, 0};
  ASSERT_EQ(logger->Invoke(DISPID_VexaLogger_WriteMessage, GUID_NULL, 0, DISPATCH_METHOD, &params,
                           nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(AfterStamp(WithoutHeader(box_.Main())), " INFO   vexa     : by dispatch\r\n");
  com::Variant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(logger->Invoke(DISPID_VexaLogger_LogFilePath, GUID_NULL, 0, DISPATCH_PROPERTYGET,
                           &none, &result, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(com::BstrToUtf8(result.bstrVal), box_.MainPath());
}

TEST_F(VexaLoggerTest, SupportsErrorInfoForItsInterfaceOnly) {
  ComPtr<IVexaLogger> logger = Make();
  ComPtr<ISupportErrorInfo> info;
  ASSERT_EQ(logger.As(&info), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IVexaLogger), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

}  // namespace
}  // namespace vexa::logging

namespace vexa::logging {
namespace {

// The rows of the system block that name the programs for web pages and PDF
// files, from the desktop's defaults: the open command and the print and
// printto actions of the default application, or what was looked up when a
// command cannot be read.
TEST(SystemInfoTest, DocumentRowsNameTheCommandsOrWhatWasLookedUp) {
  testing::LogSandbox box;
  const std::string bin = box.root() + "/bin", apps = box.root() + "/share/applications";
  ASSERT_TRUE(base::MakeDirs(bin));
  ASSERT_TRUE(base::MakeDirs(apps));
  // A stand-in for the desktop's query of default applications.
  ASSERT_TRUE(base::WriteFileAtomic(bin + "/xdg-mime",
                                    "#!/bin/sh\n"
                                    "case \"$3\" in text/html) echo browser.desktop;; "
                                    "application/pdf) echo reader.desktop;; esac\n"));
  ASSERT_EQ(::chmod((bin + "/xdg-mime").c_str(), 0755), 0);
  ASSERT_TRUE(base::WriteFileAtomic(apps + "/browser.desktop",
                                    "[Desktop Entry]\nName=Browser\nExec=browser %u\nActions=Print;PrintTo\n\n"
                                    "[Desktop Action Print]\nExec=browser --print %u\n\n"
                                    "[Desktop Action PrintTo]\nExec=browser --print-to %p %u\n"));
  ASSERT_TRUE(base::WriteFileAtomic(apps + "/reader.desktop", "[Desktop Entry]\nName=Reader\nExec=reader %f\n"));
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (box.root() + "/share").c_str(), 1);
  const std::string text = BuildSystemInfoText();
  ::setenv("PATH", savedPath.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  const std::string rows =
      "Web browser:\t\tBrowser\r\n"
      "HTML open:\t\tbrowser %u\r\n"
      "HTML printto:\t\tbrowser --print-to %p %u\r\n"
      "HTML print:\t\tbrowser --print %u\r\n"
      "PDF open:\t\treader %f\r\n"
      "PDF printto:\t\tapplications/reader.desktop [Desktop Action printto]\r\n"
      "PDF print:\t\tapplications/reader.desktop [Desktop Action print]\r\n";
  EXPECT_NE(text.find(rows), std::string::npos) << text;
}

}  // namespace
}  // namespace vexa::logging

namespace vexa::logging {
namespace {

TEST(VexaLoggerTypeInfoTest, TheInterfaceDescribesItselfInItsLibrary) {
  testing::LogSandbox box;
  CoInitialize(nullptr);
  {
    ComPtr<IVexaLogger> logger;
    ASSERT_EQ(CreateVexaLogger(IID_IVexaLogger, logger.PutVoid()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(logger->GetTypeInfo(0, 0, info.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IVexaLogger);
    EXPECT_EQ(attr->cFuncs, 4);  // LogFilePath, ResetLogFile, WriteMessage, WriteMessages
    info->ReleaseTypeAttr(attr);
    Bstr name;
    ASSERT_EQ(info->GetDocumentation(DISPID_VexaLogger_WriteMessages, name.Out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.View(), u"WriteMessages");
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(info->GetContainingTypeLib(lib.Put(), nullptr), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr->guid, LIBID_VEXALOGLib);
    lib->ReleaseTLibAttr(libAttr);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace vexa::logging
