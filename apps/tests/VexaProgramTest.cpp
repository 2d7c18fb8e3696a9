// The vexa program end to end over stand-in components: for each command
// line, the mode, the calls made on the wizard or the orchestrator in their
// order, the lines logged and the exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "apps/tests/AppTestUtil.h"
#include "platform/base/Executor.h"
#include "tests/support/DeepFolders.h"
#include "tests/support/OtherUser.h"

namespace vexa::app::testing {
namespace {

using Lines = std::vector<std::string>;

Lines Cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string L(const std::string& text) { return "log vexa ERROR " + text; }
std::string I(const std::string& text) { return "log vexa INFO " + text; }

const std::string kBad = L("CVexaApp::InitInstance - Bad Command line parameter present.");
const std::string kRunFailed = L("CVexaApp::InitInstance - CreateVCD() call failed.");

Lines CoreStart(int level, Lines pre = {}) {
  return Cat({{"log.new"}, pre,
              {"core.FinalConstruct", "core.SetLoggingLevel -1",
               "core.Init " + std::to_string(level) + " [] -1"}});
}
const Lines kCoreEnd = {"core.CreateVCD 0 0 -1", "core.release", "log.release"};
Lines WizStart(Lines pre = {}) { return Cat({{"log.new"}, pre, {"wiz.FinalConstruct", "wiz.Init [] -1"}}); }
const Lines kWizEnd = {"wiz.CreateVCD", "wiz.release", "log.release"};

struct Row {
  const char* name;
  Lines args;
  std::map<std::string, std::string> env;
  Lines trace;
  int status = 0;
  // When false, the GetErrorCode calls of the cancellation checks are left
  // out of the comparison (rows of their own check where they fall).
  bool withAsks = false;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Modes.
      {"no arguments: the wizard, asked about cancellation before each step that may end quietly",
       {}, {},
       Cat({WizStart(), Lines(7, "wiz.GetErrorCode"), kWizEnd}), 0, true},
      {"status mode asks the orchestrator the same way", {"/r:status"}, {},
       Cat({CoreStart(3), Lines(7, "core.GetErrorCode"), kCoreEnd}), 0, true},
      {"silent mode never asks", {"/r:silent"}, {}, Cat({CoreStart(0), kCoreEnd}), 0, true},
      {"/r:status /r:silent is silent", {"/r:status", "/r:silent"}, {}, Cat({CoreStart(0), kCoreEnd})},
      {"/r:silent /r:status is status", {"/r:silent", "/r:status"}, {}, Cat({CoreStart(3), kCoreEnd})},
      {"/r:foo and /x are bad, each named; the wizard runs", {"/r:foo", "/x"}, {},
       Cat({WizStart({L("CVexaCommandLineInfo::ParseParam - Invalid switch = /r:foo."),
                      L("CVexaCommandLineInfo::ParseParam - Invalid switch = /x."), kBad}),
            kWizEnd})},

      // The order of the orchestrator's calls: the album after the settings.
      {"every setting, orchestrator",
       {"/r:silent", "/b:4", "/i:/lists/l.txt", "/m:/music/m.mp3", "/d:/d1", "/d:/d2", "/td", "/p:5",
        "/f:NTSC", "/l:Letter", "/s:3", "/x/album.xml"},
       {},
       Cat({CoreStart(0),
            {"core.SetPaperSize 0", "core.SetTVSystem 0", "core.SetStillDelay 5", "core.SetDefaultTitle",
             "core.AddAlbumFile [/x/album.xml] 1", "core.AddImageDirectory [/d1]",
             "core.AddImageDirectory [/d2]", "core.AddImageListFile [/lists/l.txt]",
             "core.AddAudioTrack [/music/m.mp3] [/music/m.mp3] 0", "core.SetBurnSpeed 4"},
            kCoreEnd})},
      // ... and the wizard's: start screen and album first.
      {"every setting, wizard",
       {"/b:4", "/i:/lists/l.txt", "/m:/music/m.mp3", "/d:/d1", "/t2:Two", "/p:5", "/f:PAL", "/l:A4",
        "/s:3", "/x/album.xml"},
       {},
       Cat({WizStart(),
            {"wiz.SetStartScreen 3", "wiz.AddAlbumFile [/x/album.xml] 1", "wiz.SetPaperSize 1",
             "wiz.SetTVSystem 2", "wiz.SetStillDelay 5", "wiz.SetTitleLines [] [Two] []",
             "wiz.AddImageDirectory [/d1]", "wiz.AddImageListFile [/lists/l.txt]",
             "wiz.AddAudioTrack [/music/m.mp3] 0", "wiz.SetBurnSpeed 4"},
            kWizEnd})},
      {"the Marwick album comes after the settings in both modes", {"/q", "/f:pal", "/x/m.xml"}, {},
       Cat({WizStart(), {"wiz.SetTVSystem 2", "wiz.AddAlbumFile [/x/m.xml] 0"}, kWizEnd})},
      {"/q without an album loads nothing", {"/r:silent", "/q"}, {}, Cat({CoreStart(0), kCoreEnd})},
      {"two plain arguments: the second is the album, the first is named", {"/r:silent", "a.xml", "b.xml"}, {},
       Cat({CoreStart(0, {L("CVexaCommandLineInfo::ParseParam - Not used = a.xml: b.xml, given after it, is used.")}),
            {"core.AddAlbumFile [b.xml] 1"}, kCoreEnd})},
      {"an absolute album path is not a switch", {"/r:silent", "/home/user/My Album.xml"}, {},
       Cat({CoreStart(0), {"core.AddAlbumFile [/home/user/My Album.xml] 1"}, kCoreEnd})},
      {"-- lets a path look like a switch", {"/r:silent", "--", "/t1/album.xml"}, {},
       Cat({CoreStart(0), {"core.AddAlbumFile [/t1/album.xml] 1"}, kCoreEnd})},
      {"a directory with ; is one directory", {"/r:silent", "/d:/photos/a;b", "/d:/c;"}, {},
       Cat({CoreStart(0), {"core.AddImageDirectory [/photos/a;b]", "core.AddImageDirectory [/c;]"}, kCoreEnd})},

      // Refused values: logged before the logger existed, written once it does.
      {"refused delay, start screen and burn speed", {"/r:silent", "/p:0", "/s:6", "/b:-2"}, {},
       Cat({CoreStart(0, {L("CVexaCommandLineInfo::ParseParam - Invalid delay = 0."),
                          L("CVexaCommandLineInfo::ParseParam - Invalid start screen = 6."),
                          L("CVexaCommandLineInfo::ParseParam - Invalid burn speed = -2."), kBad}),
            kCoreEnd})},
      {"delay 1 is left to the receiver", {"/r:silent", "/p:1"}, {},
       Cat({CoreStart(0), {"core.SetStillDelay 1"}, kCoreEnd})},
      // The orchestrator keeps its default for a delay it finds too short,
      // and the run goes on; any other refusal ends it.
      {"a delay refused as too short leaves the default and the run goes on", {"/r:silent", "/p:1"},
       {{"VEXA_FAKE_FAIL", "core.SetStillDelay=6"}},
       Cat({CoreStart(0), {"core.SetStillDelay 1"}, kCoreEnd})},
      {"a delay refused otherwise ends the run", {"/r:silent", "/p:3"}, {{"VEXA_FAKE_FAIL", "core.SetStillDelay=1"}},
       Cat({CoreStart(0),
            {"core.SetStillDelay 3", L("CVEXACore1::SetStillDelay - fake failure."),
             L("CVexaApp::SetStillDelay - Core SetStillDelay() call failed."), kRunFailed, "core.release",
             "log.release"}}),
       1},
      {"/s:abc is the welcome page", {"/s:abc"}, {}, Cat({WizStart(), {"wiz.SetStartScreen 0"}, kWizEnd})},
      {"the orchestrator has no start screen", {"/r:silent", "/s:2"}, {}, Cat({CoreStart(0), kCoreEnd})},
      {"/f:SECAM and /l:A3 leave the TV system and the paper unset, and are named", {"/r:silent", "/f:SECAM", "/l:A3"},
       {},
       Cat({CoreStart(0, {L("CVexaCommandLineInfo::ParseParam - Invalid TV system = SECAM."),
                          L("CVexaCommandLineInfo::ParseParam - Invalid paper size = A3."), kBad}),
            kCoreEnd})},
      {"a delay longer than a disc's show, or no whole number, is not given and the run goes on",
       {"/r:silent", "/p:999999999", "/p:1e3"}, {},
       Cat({CoreStart(0, {L("CVexaCommandLineInfo::ParseParam - Invalid delay = 999999999."),
                          L("CVexaCommandLineInfo::ParseParam - Invalid delay = 1e3."), kBad}),
            kCoreEnd})},

      // Titles.
      {"/t1: alone sets nothing", {"/r:silent", "/t1:"}, {}, Cat({CoreStart(0), kCoreEnd})},
      {"empty lines pass as empty strings", {"/r:silent", "/t3:Three", "/t1:One"}, {},
       Cat({CoreStart(0), {"core.SetTitleLines [One] [] [Three]"}, kCoreEnd})},
      {"/td wins over the lines, which are named", {"/r:silent", "/t1:A", "/td"}, {},
       Cat({CoreStart(0, {L("CVexaCommandLineInfo::ParseParam - Not used = /t1:A: /td asks for the default title.")}),
            {"core.SetDefaultTitle"}, kCoreEnd})},

      // Music.
      {"/m: in orchestrator mode calls nothing", {"/r:silent", "/m:"}, {}, Cat({CoreStart(0), kCoreEnd})},
      {"/m: in wizard mode hands over an empty file", {"/m:"}, {},
       Cat({WizStart(), {"wiz.AddAudioTrack [] 0"}, kWizEnd})},
      {"/m: /m:x behaves as /m:, and x is named", {"/m:", "/m:x.mp3"}, {},
       Cat({WizStart({L("CVexaCommandLineInfo::ParseParam - Music not used = x.mp3: /m: with nothing after it asks "
                        "for no music.")}),
            {"wiz.AddAudioTrack [] 0"}, kWizEnd})},
      {"/m:x /m: behaves as /m:, and x is named", {"/r:silent", "/m:x.mp3", "/m:"}, {},
       Cat({CoreStart(0, {L("CVexaCommandLineInfo::ParseParam - Music not used = x.mp3: /m: with nothing after it "
                            "asks for no music.")}),
            kCoreEnd})},
      {"of two music files the last plays, and the first is named", {"/r:silent", "/m:/a.mp3", "/m:/b.mp3"}, {},
       Cat({CoreStart(0, {L("CVexaCommandLineInfo::ParseParam - Music not used = /a.mp3: a disc plays one music "
                            "file: /b.mp3, given after it, plays.")}),
            {"core.AddAudioTrack [/b.mp3] [/b.mp3] 0"}, kCoreEnd})},

      // Failures of the orchestrator end the run.
      {"a failing setter ends the run", {"/r:silent", "/l:A4", "/f:PAL"},
       {{"VEXA_FAKE_FAIL", "core.SetPaperSize"}},
       Cat({CoreStart(0),
            {"core.SetPaperSize 1", "core.GetErrorCode", L("CVEXACore1::SetPaperSize - fake failure."),
             L("CVexaApp::SetPaperSize - Core SetPaperSize() call failed."), kRunFailed, "core.release",
             "log.release"}}),
       1, true},
      {"the Marwick album's failure is logged as such", {"/r:silent", "/q", "/x/m.xml"},
       {{"VEXA_FAKE_FAIL", "core.AddAlbumFile=23"}},
       Cat({CoreStart(0),
            {"core.AddAlbumFile [/x/m.xml] 0", L("CVEXACore1::AddAlbumFile - fake failure."),
             L("CVexaApp::ProcessXMLFile - Core AddAlbumFile() call failed with Marwick Disc XML file."),
             kRunFailed, "core.release", "log.release"}}),
       1},
      {"no CD writer: Init fails and nothing else is called", {"/r:silent", "/d:/photos"},
       {{"VEXA_FAKE_FAIL", "core.Init=2"}},
       Cat({CoreStart(0),
            {L("CVEXACore1::Init - fake failure."), L("CVexaApp::InitInstance - Core Init() call failed."),
             "core.release", "log.release"}}),
       1},
      {"a failing SetLoggingLevel is logged and the run goes on", {"/r:silent"},
       {{"VEXA_FAKE_FAIL", "core.SetLoggingLevel"}},
       {"log.new", "core.FinalConstruct", "core.SetLoggingLevel -1",
        L("CVEXACore1::SetLoggingLevel - fake failure."),
        L("CVexaApp::InitInstance - Core SetLoggingLevel call failed."), "core.Init 0 [] -1",
        "core.CreateVCD 0 0 -1", "core.release", "log.release"}},
      {"a failing CreateVCD", {"/r:silent"}, {{"VEXA_FAKE_FAIL", "core.CreateVCD=17"}},
       Cat({CoreStart(0),
            {"core.CreateVCD 0 0 -1", L("CVEXACore1::CreateVCD - fake failure."),
             L("CVexaApp::ProcessVCD - Core CreateVCD() call failed."), kRunFailed, "core.release",
             "log.release"}}),
       1},
      {"a failed callee line stops the two-line write", {"/r:silent", "/b:2"},
       {{"VEXA_FAKE_FAIL", "core.SetBurnSpeed=28"}, {"VEXA_FAKE_LOG_FAIL", "fake failure"}},
       Cat({CoreStart(0),
            {"core.SetBurnSpeed 2", "log-failed CVEXACore1::SetBurnSpeed - fake failure.", kRunFailed,
             "core.release", "log.release"}}),
       1},

      // Cancellation: the user's cancel is no failure. The run ends with 0
      // and its lines are information, never errors.
      {"a cancelled CreateVCD in status mode ends quietly", {"/r:status"},
       {{"VEXA_FAKE_FAIL", "core.CreateVCD=21"}},
       Cat({CoreStart(3), Lines(7, "core.GetErrorCode"),
            {"core.CreateVCD 0 0 -1", "core.GetErrorCode", I("CVEXACore1::CreateVCD - fake failure."),
             I("CVexaApp::ProcessVCD - Core CreateVCD() call failed. The user cancelled."), "core.release",
             "log.release"}}),
       0, true},
      {"a cancelled burn ends with status 0 and no error line", {"/r:status"},
       {{"VEXA_FAKE_FAIL", "core.CreateVCD=11"}},
       Cat({CoreStart(3),
            {"core.CreateVCD 0 0 -1", I("CVEXACore1::CreateVCD - fake failure."),
             I("CVexaApp::ProcessVCD - Core CreateVCD() call failed. The user cancelled."), "core.release",
             "log.release"}}),
       0},
      {"a cancel after a directory ends the run before the next", {"/r:status", "/d:/a", "/d:/b"},
       {{"VEXA_FAKE_CANCEL_AFTER", "core.AddImageDirectory"}},
       Cat({CoreStart(3), Lines(3, "core.GetErrorCode"),
            {"core.AddImageDirectory [/a]", "core.GetErrorCode", "core.GetErrorCode", "core.release",
             "log.release"}}),
       0, true},
      {"the wizard's cancel ends quietly", {}, {{"VEXA_FAKE_FAIL", "wiz.CreateVCD=1"}},
       {"log.new", "wiz.FinalConstruct", "wiz.Init [] -1", "wiz.CreateVCD",
        I("CVEXAWizard1::CreateVCD - fake failure."),
        I("CVexaApp::ProcessVCD - Wiz CreateVCD() call failed. The user cancelled."), "wiz.release", "log.release"}},
      {"a cancel code in silent mode ends as a cancel too", {"/r:silent"},
       {{"VEXA_FAKE_FAIL", "core.CreateVCD=21"}},
       Cat({CoreStart(0),
            {"core.CreateVCD 0 0 -1", I("CVEXACore1::CreateVCD - fake failure."),
             I("CVexaApp::ProcessVCD - Core CreateVCD() call failed. The user cancelled."), "core.release",
             "log.release"}}),
       0},
      {"a cancelled album ends the run quietly before the next step", {"/r:status", "/x/album.xml", "/d:/a"},
       {{"VEXA_FAKE_FAIL", "core.AddAlbumFile=21"}},
       Cat({CoreStart(3),
            {"core.AddAlbumFile [/x/album.xml] 1", I("CVEXACore1::AddAlbumFile - fake failure."),
             I("CVexaApp::ProcessXMLFile - Core AddAlbumFile() call failed with Orlune Disc XML file. The user "
               "cancelled."),
             "core.release", "log.release"}}),
       0},

      // The wizard lets two failures pass.
      {"the wizard's album with a bad picture", {"/x/album.xml"},
       {{"VEXA_FAKE_FAIL", "wiz.AddAlbumFile=3"}},
       Cat({WizStart(), {"wiz.AddAlbumFile [/x/album.xml] 1"}, kWizEnd})},
      {"the wizard's album failing otherwise", {"/x/album.xml"}, {{"VEXA_FAKE_FAIL", "wiz.AddAlbumFile=4"}},
       Cat({WizStart(),
            {"wiz.AddAlbumFile [/x/album.xml] 1",
             L("CVEXAWizard1::AddAlbumFile - fake failure."),
             L("CVexaApp::ProcessXMLFile - Wiz AddAlbumFile() call failed with Orlune Disc XML file."),
             kRunFailed, "wiz.release", "log.release"}}),
       1},
      {"the Marwick album is never let pass", {"/q", "/x/album.xml"}, {{"VEXA_FAKE_FAIL", "wiz.AddAlbumFile=3"}},
       Cat({WizStart(),
            {"wiz.AddAlbumFile [/x/album.xml] 0", L("CVEXAWizard1::AddAlbumFile - fake failure."),
             L("CVexaApp::ProcessXMLFile - Wiz AddAlbumFile() call failed with Marwick Disc XML file."),
             kRunFailed, "wiz.release", "log.release"}}),
       1},
      {"the wizard's bad music file", {"/m:/a.wav"}, {{"VEXA_FAKE_FAIL", "wiz.AddAudioTrack=2"}},
       Cat({WizStart(), {"wiz.AddAudioTrack [/a.wav] 0"}, kWizEnd})},
      {"the wizard's Init failing", {}, {{"VEXA_FAKE_FAIL", "wiz.Init"}},
       {"log.new", "wiz.FinalConstruct", "wiz.Init [] -1", L("CVEXAWizard1::Init - fake failure."),
        L("CVexaApp::InitInstance - Wizard Init() call failed."), "wiz.release", "log.release"},
       1},
      // Objects that cannot be made.
      {"the orchestrator cannot be made", {"/r:silent"}, {{"VEXA_FAKE_FAIL", "core.FinalConstruct"}},
       {"log.new", "core.FinalConstruct", "core.release", L("CVEXACore1::FinalConstruct - fake failure."),
        L("CVexaApp::InitInstance - Cannot start Orlune Disc Core."), "log.release"},
       2},
      {"the wizard cannot be made", {}, {{"VEXA_FAKE_FAIL", "wiz.FinalConstruct"}},
       {"log.new", "wiz.FinalConstruct", "wiz.release",
        L("CVexaApp::InitInstance - Cannot start Orlune Disc Wizard."),
        "log.release"},
       2},
  };
  return rows;
}

Lines WithoutAsks(Lines lines) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& l) {
                               return l == "core.GetErrorCode" || l == "wiz.GetErrorCode";
                             }),
              lines.end());
  return lines;
}

TEST(VexaProgramTest, CallsLogLinesAndStatus) {
  Sandbox box;
  Sandbox::RegisterFakes();
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    const ProgramResult r = box.Run("vexa", row.args, row.env);
    EXPECT_EQ(r.status, row.status) << r.err;
    const Lines trace = box.Trace();
    if (row.withAsks) {
      EXPECT_EQ(trace, row.trace);
    } else {
      EXPECT_EQ(WithoutAsks(trace), WithoutAsks(row.trace));
    }
  }
}

// A command line typed in a Latin-1 locale: its title lines are Latin-1
// text and reach the orchestrator and the wizard as UTF-8 ("café", not
// "caf" and a byte no font draws), while file names stay the bytes they are
// on the disk, so the files are found. In a UTF-8 locale the same letters
// come as they were typed. The Latin-1 locale is compiled for the test.
TEST(VexaProgramTest, TitleLinesAreReadInTheCharacterSetOfTheLocale) {
  if (!testsupport::HaveProgram("localedef")) {
    if (CheckersRequired()) FAIL() << "localedef missing";
    GTEST_SKIP() << "localedef missing";
  }
  Sandbox box;
  Sandbox::RegisterFakes();
  const std::string locales = box.root() + "/locale";
  base::MakeDirs(locales);
  ASSERT_LE(testsupport::Shell("localedef -i de_DE -f ISO-8859-1 '" + locales + "/de_DE.ISO-8859-1' >/dev/null 2>&1"),
            1);  // 1: warnings only
  // glibc keeps the search path it built for LOCPATH for the life of the
  // process: not a leak of the program's.
  const std::map<std::string, std::string> latin1 = {
      {"LC_ALL", "de_DE.ISO-8859-1"},
      {"LANG", "de_DE.ISO-8859-1"},
      {"LOCPATH", locales},
      {"LSAN_OPTIONS", "suppressions=" + std::string(VEXA_TEST_SOURCE_DIR) + "/lsan.supp:print_suppressions=0"}};
  const std::map<std::string, std::string> utf8 = {{"LC_ALL", "C.UTF-8"}};
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    Lines args;
    Lines calls;
  } cases[] = {
      {"Latin-1, orchestrator",
       latin1,
       {"/r:silent", "/t1:caf\xE9", "/t2:M\xFC" "nchen \xBB" "2002\xAB", "/d:/ph\xF6tos", "/i:/l\xE9.lst",
        "/m:/m\xFCsic.mp3", "/x/\xE9t\xE9.xml"},
       {"core.SetTitleLines [caf\xC3\xA9] [M\xC3\xBC" "nchen \xC2\xBB" "2002\xC2\xAB] []", "core.AddAlbumFile [/x/\xE9t\xE9.xml] 1",
        "core.AddImageDirectory [/ph\xF6tos]", "core.AddImageListFile [/l\xE9.lst]",
        "core.AddAudioTrack [/m\xFCsic.mp3] [/m\xFCsic.mp3] 0"}},
      {"Latin-1, wizard",
       latin1,
       {"/t3:\xE9t\xE9", "/d:/ph\xF6tos"},
       {"wiz.SetTitleLines [] [] [\xC3\xA9t\xC3\xA9]", "wiz.AddImageDirectory [/ph\xF6tos]"}},
      {"UTF-8, orchestrator",
       utf8,
       {"/r:silent", "/t1:caf\xC3\xA9", "/d:/ph\xC3\xB6tos"},
       {"core.SetTitleLines [caf\xC3\xA9] [] []", "core.AddImageDirectory [/ph\xC3\xB6tos]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = box.Run("vexa", c.args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    const Lines trace = box.Trace();
    std::string all;
    for (const std::string& t : trace) all += t + "\n";
    for (const std::string& call : c.calls) {
      EXPECT_NE(std::find(trace.begin(), trace.end(), call), trace.end()) << call << "\n---\n" << all;
    }
  }
}

// A failing GetErrorCode is logged (after its own text) and counts as no
// cancel: the run goes on.
TEST(VexaProgramTest, EveryFailingAskIsLoggedAndTheRunGoesOn) {
  Sandbox box;
  Sandbox::RegisterFakes();
  for (const auto& [mode, object, cls, name] :
       {std::tuple{"", "wiz", "CVEXAWizard1", "Wiz"}, std::tuple{"/r:status", "core", "CVEXACore1", "Core"}}) {
    SCOPED_TRACE(object);
    const Lines args = *mode ? Lines{mode} : Lines{};
    const ProgramResult r = box.Run("vexa", args, {{"VEXA_FAKE_GEC_FAIL", object}});
    EXPECT_EQ(r.status, 0) << r.err;
    const Lines trace = box.Trace();
    const Lines ask = {std::string(object) + ".GetErrorCode",
                       L(std::string(cls) + "::GetErrorCode - fake failure."),
                       L("CVexaApp::CheckCancelled - " + std::string(name) + " GetErrorCode() call failed.")};
    Lines asks;
    for (int i = 0; i < 7; ++i) asks.insert(asks.end(), ask.begin(), ask.end());
    const Lines expected = *mode ? Cat({CoreStart(3), asks, kCoreEnd}) : Cat({WizStart(), asks, kWizEnd});
    EXPECT_EQ(trace, expected);
  }
}

TEST(VexaProgramTest, HelpPrintsTheUsageAndDoesNothingElse) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const ProgramResult r = box.Run("vexa", {"/r:silent", "/H", "/d:/photos"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: vexa[options] [Orlune disc XML file]\nOptions:\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("   [/b:burnspeed] Sets burn speed. Must be a number > 0.\n"), std::string::npos);
  EXPECT_NE(r.out.find("   [XML file] Full path to XML file in Orlune disc format. See /q.\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(SplitLines(r.out).size(), 17u);
  EXPECT_TRUE(box.Trace().empty());
}

// The ways people ask programs for their usage print it as /h does.
TEST(VexaProgramTest, EveryUsualWayToAskForHelpPrintsTheUsage) {
  Sandbox box;
  Sandbox::RegisterFakes();
  for (const Lines& args : {Lines{"--help"}, Lines{"/?"}, Lines{"-?", "/r:status"}, Lines{"/help"}}) {
    SCOPED_TRACE(args[0]);
    const ProgramResult r = box.Run("vexa", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: vexa[options] [Orlune disc XML file]\nOptions:\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(box.Trace().empty());
  }
}

// A start that fails for a cause outside the software says that cause and
// what to do, without the advice to reboot and reinstall, which mends none
// of them: no display for the wizard (where switches the command line did
// not take are named, as a mistyped /r: is what leads there), a language
// whose texts the wizard does not have, and a VEXA_PREFIX that names no
// installation.
TEST(VexaProgramTest, AKnownCauseIsSaidWithoutTheReinstallAdvice) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const std::string noDisplay =
      "CVEXAWizard1::FinalConstruct - No display to show the wizard on: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM "
      "are all unset. Run it in a desktop session, or make the disc with /r:status or /r:silent.";
  const std::string noLanguage =
      "CVEXAWizard1::FinalConstruct - Cannot load a resource dll. The texts of the language DEU that APP_LANG_ABBRV "
      "names are not installed: cannot open '/opt/vexa/share/vexa/vexawizDEU/strings.txt': No such file or directory "
      "(installed: ENU; set APP_LANG_ABBRV to one of them).";
  const std::string nowhere = box.root() + "/nowhere";
  struct Case {
    const char* name;
    Lines args;
    std::map<std::string, std::string> env;
    std::string err;
  };
  const Case cases[] = {
      {"no display for the wizard, after a mistyped /r:", {"/r:stauts", "--foo", "/d:/photos"},
       {{"VEXA_FAKE_FAIL", "wiz.FinalConstruct"}, {"VEXA_FAKE_FAIL_TEXT", noDisplay}},
       "Kv Orlune Disc Creator Software - Error\n" + noDisplay +
           "\n\nNot taken from the command line: /r:stauts --foo (vexa /h lists the switches).\n"},
      // What the user typed is shown escaped: an escape sequence, a bell, a
      // C1 control and a byte that is not UTF-8 never reach the terminal.
      {"no display for the wizard, after switches with control characters", {"/r:st\x1b[2Jauts", "--f\a\xc2\x9b\xff"},
       {{"VEXA_FAKE_FAIL", "wiz.FinalConstruct"}, {"VEXA_FAKE_FAIL_TEXT", noDisplay}},
       "Kv Orlune Disc Creator Software - Error\n" + noDisplay +
           "\n\nNot taken from the command line: /r:st\\x1B[2Jauts --f\\x07\\u009B\\xFF (vexa /h lists the "
           "switches).\n"},
      {"no display for the wizard", {},
       {{"VEXA_FAKE_FAIL", "wiz.FinalConstruct"}, {"VEXA_FAKE_FAIL_TEXT", noDisplay}},
       "Kv Orlune Disc Creator Software - Error\n" + noDisplay + "\n"},
      {"a language without the wizard's texts", {},
       {{"VEXA_FAKE_FAIL", "wiz.FinalConstruct"}, {"VEXA_FAKE_FAIL_TEXT", noLanguage}},
       "Kv Orlune Disc Creator Software - Error\n" + noLanguage + "\n"},
      {"VEXA_PREFIX naming no installation", {"/r:silent"}, {{"VEXA_PREFIX", nowhere}},
       "Kv Orlune Disc Creator Software - Error\nVEXA_PREFIX=\"" + nowhere +
           "\" names no installation of the software: " + nowhere +
           "/lib/vexa is not a folder. Unset VEXA_PREFIX, or set it to the folder the software is installed in (the "
           "one that holds bin/vexa and lib/vexa).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = box.Run("vexa", c.args, c.env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

// A wizard that does not start because another wizard of the user is open
// has said so itself and sent the user to the open one: vexa shows nothing
// more, and ends as a program whose wizard could not be started.
TEST(VexaProgramTest, AnotherOpenWizardIsSaidByTheWizardAlone) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const std::string reason =
      "CVEXAWizard1::FinalConstruct - Another wizard is open for this user: this one does not start, and leaves "
      "that one's session album and settings as they are; that one was asked to come forward.";
  const ProgramResult r = box.Run("vexa", {"/d:/photos"},
                                  {{"VEXA_FAKE_FAIL", "wiz.FinalConstruct"}, {"VEXA_FAKE_FAIL_TEXT", reason}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  for (const std::string& line : box.Trace()) EXPECT_EQ(line.find("wiz.AddImageDirectory"), std::string::npos) << line;
}

// In the status mode, what the command line gives that the run will not use
// is shown where the person looks (standard error without a display), each
// argument with why, before the run; the run goes on with the rest. The
// silent mode and the wizard write nothing there: the log has it.
TEST(VexaProgramTest, TheStatusOutputNamesWhatTheCommandLineDoesNotTake) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const std::string caption = "Kv Orlune Disc Creator Software - Message\n";
  struct Case {
    const char* name;
    Lines args;
    std::string err;
    Lines calls;  // the orchestrator's calls between Init and CreateVCD
  };
  const Case cases[] = {
      {"switches that are no such switch or value", {"/r:status", "/f:SECAM", "/l:A3", "/x:foo", "/d:/photos"},
       caption +
           "Not taken from the command line:\n"
           "   /f:SECAM - the TV system is NTSC or PAL; treated as not given\n"
           "   /l:A3 - the paper is A4 or Letter; treated as not given\n"
           "   /x:foo - not a switch vexa takes (vexa /h lists them); treated as not given\n",
       {"core.AddImageDirectory [/photos]"}},
      {"delays no disc holds, or no whole number", {"/r:status", "/p:999999999", "/p:1e3"},
       caption +
           "Not taken from the command line:\n"
           "   /p:999999999 - a picture is shown a whole number of seconds, 2 to 4797; treated as not given\n"
           "   /p:1e3 - a picture is shown a whole number of seconds, 2 to 4797; treated as not given\n",
       {}},
      {"music that will not play", {"/r:status", "/m:/a.mp3", "/m:/b.mp3"},
       caption +
           "Not taken from the command line:\n"
           "   /m:/a.mp3 - a disc plays one music file: /b.mp3, given after it, plays\n",
       {"core.AddAudioTrack [/b.mp3] [/b.mp3] 0"}},
      {"a list, an album and a delay given twice", {"/r:status", "/i:/a.lst", "/p:7", "/x/one.xml", "/i:/b.lst",
                                                     "/p:9", "/x/two.xml"},
       caption +
           "Not taken from the command line:\n"
           "   /i:/a.lst - /i:/b.lst, given after it, is used\n"
           "   /p:7 - /p:9, given after it, is used\n"
           "   /x/one.xml - /x/two.xml, given after it, is used\n",
       {"core.SetStillDelay 9", "core.AddAlbumFile [/x/two.xml] 1", "core.AddImageListFile [/b.lst]"}},
      {"what the user typed is shown escaped", {"/r:status", "/f:\x1b[31mX", "/l:\a\xc2\x9b\xff", "/m:/a\x1b]0;t\a.mp3",
                                                "/m:/b.mp3"},
       caption +
           "Not taken from the command line:\n"
           "   /f:\\x1B[31mX - the TV system is NTSC or PAL; treated as not given\n"
           "   /l:\\x07\\u009B\\xFF - the paper is A4 or Letter; treated as not given\n"
           "   /m:/a\\x1B]0;t\\x07.mp3 - a disc plays one music file: /b.mp3, given after it, plays\n",
       {"core.AddAudioTrack [/b.mp3] [/b.mp3] 0"}},
      {"all taken: nothing is said", {"/r:status", "/p:4797", "/f:pal", "/m:/a.mp3"}, "",
       {"core.SetTVSystem 2", "core.SetStillDelay 4797", "core.AddAudioTrack [/a.mp3] [/a.mp3] 0"}},
      {"the silent mode says nothing", {"/r:silent", "/f:SECAM"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = box.Run("vexa", c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    Lines calls;
    for (const std::string& line : WithoutAsks(box.Trace())) {
      if (line.rfind("core.", 0) == 0 && line.rfind("core.Init", 0) != 0 && line != "core.FinalConstruct" &&
          line.rfind("core.SetLoggingLevel", 0) != 0 && line != "core.CreateVCD 0 0 -1" && line != "core.release") {
        calls.push_back(line);
      }
    }
    EXPECT_EQ(calls, c.calls);
  }
}

const char kFailureText[] =
    "Kv Orlune Disc Creator Software - Error\n"
    "The orlune disc creator software detected a problem and cannot continue.\n\n"
    "Try the following in the order given:\n"
    "   - Reboot your computer.\n"
    "   - Check for a newer version of the software. From the wizard home screen, click About, Update.\n"
    "   - Uninstall the software and reinstall.\n";

TEST(VexaProgramTest, WithoutADisplayTheFailureBoxGoesToStandardError) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const ProgramResult r = box.Run("vexa", {"/r:silent"}, {{"VEXA_FAKE_FAIL", "core.FinalConstruct"}});
  EXPECT_EQ(r.status, 2);
  // The reason the orchestrator gave, then the general advice.
  const std::string caption = "Kv Orlune Disc Creator Software - Error\n";
  EXPECT_EQ(r.err, caption + "CVEXACore1::FinalConstruct - fake failure.\n\n" + (kFailureText + caption.size()));
}

// A registry file that cannot be read: the box names the file and the line.
TEST(VexaProgramTest, ABrokenRegistryFileIsNamedWithItsLine) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const std::string hive = box.root() + "/registry/HKLM.reg";
  std::string text;
  ASSERT_TRUE(base::ReadFile(hive, &text)) << hive;
  ASSERT_TRUE(base::WriteFileAtomic(hive, text + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Broken\n"));
  const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const ProgramResult r = box.Run("vexa", {"/r:silent"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the registry cannot be read: " + hive + " line " + std::to_string(line)), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Reboot"), r.err.rfind("Reboot")) << r.err;
}

// A FIFO in place of a file of the user's state (a writable registry file,
// the log) stops vexa at once with the file and what it is, never waiting
// on the FIFO for good; in place of the debug log it leaves the run alone
// and the log names it.
TEST(VexaProgramTest, AFifoInPlaceOfTheUsersStateIsNamedAndNeverWaitedOn) {
  const struct {
    const char* what;
    std::string (*file)(const Sandbox&);
    int status;
    const char* said;  // in standard error, after the file's name
  } cases[] = {
      {"HKCU.reg", [](const Sandbox& b) { return b.root() + "/registry/HKCU.reg"; }, 2,
       "' is a FIFO, not a regular file"},
      {"HKLM.reg", [](const Sandbox& b) { return b.root() + "/registry/HKLM.reg"; }, 2,
       "' is a FIFO, not a regular file"},
      {"vexalog.txt", [](const Sandbox& b) { return b.data() + "vexalog.txt"; }, 2,
       "' is a FIFO, not a regular file. Move it out of the way, or name another folder in the registry value "
       "APP_PATH_DATA."},
      {"vexalogD.txt", [](const Sandbox& b) { return b.data() + "vexalogD.txt"; }, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    Sandbox::RegisterFakes(false, true, true);
    const std::string file = c.file(box);
    base::RemoveAll(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const ProgramResult r = box.Run("vexa", {"/r:silent", "/p:0"});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("'" + file + c.said), std::string::npos) << r.err;
      // The user's own file is the cause: rebooting or reinstalling would
      // not mend it, and the box does not say so.
      EXPECT_EQ(r.err.find("Reboot"), std::string::npos) << r.err;
    } else {
      std::string log;
      ASSERT_TRUE(base::ReadFile(box.data() + "vexalog.txt", &log));
      EXPECT_NE(log.find("FinalConstruct - Cannot open Debug log file: '" + file + "' is a FIFO, not a regular file."),
                std::string::npos)
          << log;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

TEST(VexaProgramTest, WithoutALoggerTheKeptLinesGoToStandardError) {
  Sandbox box;
  Sandbox::RegisterFakes(false, true, true);
  Sandbox::RegisterInproc(CLSID_VexaLogger, "vexa_no_such_module");
  const ProgramResult r = box.Run("vexa", {"/r:silent", "/p:0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, std::string(kFailureText) +
                       "vexa: CVexaCommandLineInfo::ParseParam - Invalid delay = 0.\n"
                       "vexa: CVexaApp::InitInstance - Bad Command line parameter present.\n");
  EXPECT_TRUE(box.Trace().empty());  // no orchestrator was made
}

// A thread count or a stop grace period in the environment that is not
// taken (nought, too many, no number) is named in the log with what is used
// instead, and the run goes on; one that is taken, or an empty one, says
// nothing.
TEST(VexaProgramTest, SettingsFromTheEnvironmentThatAreNotTakenAreNamedInTheLog) {
  Sandbox box;
  Sandbox::RegisterFakes(false, true, true);
  const unsigned cores = base::AvailableCores();
  const std::string threads =
      ": " + std::to_string(cores) + (cores == 1 ? " thread works" : " threads work") +
      " at once, one for each processor this program may run on.";
  const std::string grace = ": after a stop signal the program gives its work 8 seconds to end before it ends at once.";
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> logged;  // the lines that name a setting not taken
  } cases[] = {
      {"no threads", {{"VEXA_JOBS", "0"}},
       {"VEXA_JOBS=\"0\" is not taken (it takes a number of threads from 1 to 256)" + threads}},
      {"too many threads", {{"VEXA_JOBS", "257"}},
       {"VEXA_JOBS=\"257\" is not taken (it takes a number of threads from 1 to 256)" + threads}},
      {"no number of threads", {{"VEXA_JOBS", "four\x1B[2J"}},
       {"VEXA_JOBS=\"four\\x1B[2J\" is not taken (it takes a number of threads from 1 to 256)" + threads}},
      {"no grace", {{"VEXA_STOP_GRACE_SECONDS", "0"}},
       {"VEXA_STOP_GRACE_SECONDS=\"0\" is not taken (it takes a whole number of seconds from 1 to 3600)" + grace}},
      {"too long a grace, with no threads",
       {{"VEXA_STOP_GRACE_SECONDS", "3601"}, {"VEXA_JOBS", "-2"}},
       {"VEXA_JOBS=\"-2\" is not taken (it takes a number of threads from 1 to 256)" + threads,
        "VEXA_STOP_GRACE_SECONDS=\"3601\" is not taken (it takes a whole number of seconds from 1 to 3600)" + grace}},
      {"both taken", {{"VEXA_JOBS", "256"}, {"VEXA_STOP_GRACE_SECONDS", "3600"}}, {}},
      {"both empty", {{"VEXA_JOBS", ""}, {"VEXA_STOP_GRACE_SECONDS", ""}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::RemoveAll(box.data() + "vexalog.txt");
    const ProgramResult r = box.Run("vexa", {"/r:silent"}, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log;
    base::ReadFile(box.data() + "vexalog.txt", &log);
    std::vector<std::string> named;
    for (const std::string& line : SplitLines(log)) {
      const std::size_t at = line.find("CVexaApp::InitInstance - VEXA_");
      if (at == std::string::npos) continue;
      EXPECT_NE(line.find(" INFO   vexa     : "), std::string::npos) << line;
      std::string text = line.substr(at + std::string("CVexaApp::InitInstance - ").size());
      if (!text.empty() && text.back() == '\r') text.pop_back();
      named.push_back(text);
    }
    EXPECT_EQ(named, c.logged) << log;
  }
}

// vexa makes its log through the log server in a runtime folder of any
// depth: an XDG_RUNTIME_DIR of 59 bytes, where the server's socket path is
// one byte too long for a socket address, or of several hundred bytes.
TEST(VexaProgramTest, ARuntimeFolderOfAnyDepthServesTheLog) {
  Sandbox box;
  Sandbox::RegisterFakes(false, true, true);
  testsupport::ShortBase base;
  ASSERT_FALSE(base.path().empty());
  for (const std::size_t length : {std::size_t{59}, std::size_t{500}}) {
    SCOPED_TRACE(length);
    const std::string runtime = testsupport::MakeFolderOfLength(base.path(), length);
    ASSERT_FALSE(runtime.empty());
    base::RemoveAll(box.data() + "vexalog.txt");
    const ProgramResult r = box.Run("vexa", {"/r:silent", "/p:0"}, {{"XDG_RUNTIME_DIR", runtime}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string log;
    base::ReadFile(box.data() + "vexalog.txt", &log);
    EXPECT_NE(log.find(" ERROR  vexa     : CVexaCommandLineInfo::ParseParam - Invalid delay = 0.\r\n"),
              std::string::npos)
        << log;
    struct stat st {};
    EXPECT_EQ(::lstat((runtime + "/vexa").c_str(), &st), 0);
  }
}

// Where no socket address can take the log server's socket (here the short
// way to a deep folder, /proc/self/fd, is hidden from vexa in a mount
// namespace of its own), the run stops and says that the path is too long,
// with its length and what to do, without the advice to reboot and
// reinstall.
TEST(VexaProgramTest, ALogServerSocketNoAddressCanTakeIsSaidWithItsLength) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc/self/fd in a mount namespace needs root";
  if (Which("unshare").empty() || testsupport::Shell("unshare -m true") != 0) {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  Sandbox box;
  Sandbox::RegisterFakes(false, true, true);
  testsupport::ShortBase base;
  ASSERT_FALSE(base.path().empty());
  const std::string runtime = testsupport::MakeFolderOfLength(base.path(), 300);
  ASSERT_FALSE(runtime.empty());
  const std::string empty = box.root() + "/empty";
  ASSERT_TRUE(base::MakeDirs(empty));
  const ProgramResult r = RunProgram(
      Which("unshare"),
      {"-m", "/bin/sh", "-c", "mount --bind \"$0\" /proc/$$/fd && exec \"$@\"", empty, ProgramPath("vexa"),
       "/r:silent"},
      box.Env({{"XDG_RUNTIME_DIR", runtime}}), box.root() + "/scratch");
  EXPECT_EQ(r.status, 2);
  const std::string socket = runtime + "/vexa/" + com::GuidToString(CLSID_VexaLogger) + ".sock";
  EXPECT_EQ(r.err, "Kv Orlune Disc Creator Software - Error\n"
                   "no usable runtime folder for the server vexalog: the socket path " +
                       socket + " is too long: " + std::to_string(socket.size()) +
                       " bytes, where a socket address holds at most 107, and its folder cannot be reached by a "
                       "shorter name (/proc/self/fd is not available); set XDG_RUNTIME_DIR to a folder with a "
                       "shorter path.\n");
  for (const char* wrong : {"Reboot", "reinstall"}) {
    EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
  }
  EXPECT_TRUE(box.Trace().empty());  // no orchestrator was made
}

// Lines the logger refuses (a full disk): the run says so once on standard
// error, with the logger's reason, and goes on to its end.
TEST(VexaProgramTest, ALoggerThatRefusesLinesIsSaidOnceAndTheRunGoesOn) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const ProgramResult r = box.Run("vexa", {"/r:silent", "/p:0", "/s:9"}, {{"VEXA_FAKE_LOG_FAIL", "Invalid"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "vexa: this run cannot be logged, and goes on without its log: the log server refused a line\n");
  const std::vector<std::string> trace = box.Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "core.CreateVCD 0 0 -1"), trace.end());
}

// A stop request is noticed where the run looks for a cancel: the steps
// after it are left out, the stop is logged, the components are released as
// on any other end, and the status is 128 + N.
TEST(VexaProgramTest, StopRequests) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const Lines stopped = {L("CVexaApp::InitInstance - Run stopped by signal 15."), "core.release", "log.release"};
  ProgramResult r = box.Run("vexa", {"/r:silent", "/l:A4"}, {{"VEXA_FAKE_RAISE", "core.CreateVCD"}});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.Trace(), Cat({CoreStart(0), {"core.SetPaperSize 1", "core.CreateVCD 0 0 -1"}, stopped}));

  r = box.Run("vexa", {"/r:silent", "/l:A4", "/f:PAL"}, {{"VEXA_FAKE_RAISE", "core.SetPaperSize"}});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(box.Trace(), Cat({CoreStart(0), {"core.SetPaperSize 1"}, stopped}));

  r = box.Run("vexa", {"/r:silent", "/x", "/l:A4"}, {{"VEXA_FAKE_RAISE", "log:Bad Command line"}});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(box.Trace(), (Lines{"log.new", L("CVexaCommandLineInfo::ParseParam - Invalid switch = /x."), kBad,
                                L("CVexaApp::InitInstance - Run stopped by signal 15."), "log.release"}));

  // A stop while the wizard is being made (its box that another wizard is
  // open on screen) is a stop, not a wizard that cannot start.
  r = box.Run("vexa", {"/d:/photos"},
              {{"VEXA_FAKE_RAISE", "wiz.FinalConstruct"},
               {"VEXA_FAKE_FAIL", "wiz.FinalConstruct"},
               {"VEXA_FAKE_FAIL_TEXT", "CVEXAWizard1::FinalConstruct - Another wizard is open for this user: this one "
                                       "does not start, and leaves that one's session album and settings as they "
                                       "are; that one could not be reached."}});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(box.Trace(), (Lines{"log.new", "wiz.FinalConstruct", "wiz.release",
                                L("CVexaApp::InitInstance - Run stopped by signal 15."), "log.release"}));
}

// A call that never returns cannot notice a stop request: once the grace
// period (here VEXA_STOP_GRACE_SECONDS, one second) has passed, the program
// says so, removes its temporary folders and ends with 128 + N, without the
// releases of a normal end.
TEST(VexaProgramTest, ACallThatNeverReturnsEndsByTheLastResort) {
  Sandbox box;
  Sandbox::RegisterFakes();
  const std::string ready = box.root() + "/ready";
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  // Opened before the program starts, without waiting for a writer: the
  // program's line wakes the poll below.
  const int fd = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const pid_t run = SpawnProgram(ProgramPath("vexa"), {"/r:silent"},
                                 box.Env({{"VEXA_FAKE_BLOCK", "core.CreateVCD"},
                                          {"VEXA_FAKE_READY_FIFO", ready},
                                          {"VEXA_STOP_GRACE_SECONDS", "1"}}),
                                 box.root() + "/scratch");
  ASSERT_GT(run, 0);
  pollfd p{fd, POLLIN, 0};
  const bool blocked = ::poll(&p, 1, 300000) == 1;
  ::close(fd);
  ::kill(run, SIGTERM);
  const ProgramResult r = WaitProgram(run, box.root() + "/scratch");
  ASSERT_TRUE(blocked) << "vexa did not reach core.CreateVCD within 300 s";
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "stopped by signal; removing temporary folders\n");
  const Lines trace = box.Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "core.CreateVCD 0 0 -1"), trace.end());
  EXPECT_EQ(std::find(trace.begin(), trace.end(), "core.release"), trace.end());
}

// The real log server: lines reach vexalog.txt in the data folder, those
// written before the logger existed included. The wizard's class names a
// module that is not there.
TEST(VexaProgramTest, WizardModeWithoutAWizardThroughTheLogServer) {
  Sandbox box;
  Sandbox::RegisterInproc(CLSID_VEXAWizard1, "vexa_no_such_module");
  const ProgramResult r = box.Run("vexa", {"/p:0", "/f:PAL"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, kFailureText);
  std::string log;
  ASSERT_TRUE(base::ReadFile(box.data() + "vexalog.txt", &log));
  const std::vector<std::string> expected = {
      "CVexaCommandLineInfo::ParseParam - Invalid delay = 0.",
      "CVexaApp::InitInstance - Bad Command line parameter present.",
      "CVexaApp::InitInstance - Cannot start Orlune Disc Wizard."};
  std::size_t pos = 0;
  for (const std::string& text : expected) {
    const std::size_t at = log.find(" ERROR  vexa     : " + text + "\r\n", pos);
    ASSERT_NE(at, std::string::npos) << text << "\n" << log;
    pos = at;
  }
}

// Without XDG_RUNTIME_DIR, the runtime folder /tmp/vexa-<uid> may already be
// taken by another user: their folder, their file, their link. The programs
// then meet in a folder of this user's own that nobody else can take,
// rather than stopping: both runs of vexalog-send reach the one log server
// there and vexa makes its disc. Each run is in a mount namespace whose /tmp
// is a folder of the test (the machine's /tmp is never touched); what
// stands in the usual place is made by user nobody and left as it is.
class PrivateTmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user and mounting a /tmp of its own need root";
    if (Which("setpriv").empty()) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    if (Which("unshare").empty() || testsupport::Shell("unshare -m true") != 0) {
      GTEST_SKIP() << "no mount namespace can be made here";
    }
    tmp_ = box_.root() + "/tmp-of-the-runs";
    base::MakeDirs(box_.root() + "/home");
    Sandbox::RegisterFakes(false, true, true);
  }

  // A fresh /tmp for the runs, with what the case puts in the usual place.
  void FreshTmp(const std::string& squat) {
    base::RemoveAll(tmp_);
    ASSERT_TRUE(base::MakeDirs(tmp_));
    ASSERT_EQ(::chmod(tmp_.c_str(), 01777), 0);
    if (!squat.empty()) {
      const ProgramResult r = InPrivateTmp({"/bin/sh", "-c", squat}, true);
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  // Runs program and args with tmp_ as /tmp (as user nobody when asked);
  // the sandbox and the build tree stay where they are, even when they lie
  // under /tmp (a clone in a private folder there): each is held open before
  // /tmp is covered and bound back to its own path from that handle.
  ProgramResult InPrivateTmp(const std::vector<std::string>& command, bool asNobody = false,
                             std::map<std::string, std::string> env = {}) {
    std::vector<std::string> args = {
        "-m", "/bin/sh", "-c",
        "exec 3<\"$0\" 4<\"$2\" && mount --bind \"$1\" /tmp && mkdir -p \"$0\" \"$2\" && "
        "mount -c --bind /proc/self/fd/3 \"$0\" && mount -c --bind /proc/self/fd/4 \"$2\" && "
        "exec 3<&- 4<&- && cd \"$0\" && shift 2 && exec \"$@\"",
        box_.root(), tmp_, BuildDir()};
    if (asNobody) {
      for (const char* a : {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}) args.push_back(a);
    }
    args.insert(args.end(), command.begin(), command.end());
    env.emplace("XDG_RUNTIME_DIR", "");
    env.emplace("HOME", box_.root() + "/home");
    env.emplace("XDG_CACHE_HOME", box_.root() + "/home/.cache");
    env.emplace("TMPDIR", box_.root() + "/scratch");
    return RunProgram(Which("unshare"), args, box_.Env(std::move(env)), box_.root() + "/scratch");
  }

  // The folders of this user's own the runs made in their /tmp.
  std::vector<std::string> OwnFolders() const {
    std::vector<std::string> found;
    const std::string prefix = "vexa-" + std::to_string(::getuid()) + "-";
    if (DIR* d = ::opendir(tmp_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(tmp_ + "/" + e->d_name);
      }
      ::closedir(d);
    }
    return found;
  }

  std::string Log() const {
    std::string log;
    base::ReadFile(box_.data() + "vexalog.txt", &log);
    return log;
  }

  Sandbox box_;
  std::string tmp_;
};

TEST_F(PrivateTmpTest, AnotherUsersRuntimeFolderIsLeftAloneAndTheProgramsMeetInOneOfTheirOwn) {
  const std::string usual = "/tmp/vexa-" + std::to_string(::getuid());
  struct Case {
    const char* name;
    std::string squat;  // run as nobody with the runs' /tmp
    mode_t type;
  } cases[] = {
      {"another user's folder", "mkdir -m 0700 " + usual, S_IFDIR},
      {"another user's file", "echo taken > " + usual, S_IFREG},
      {"another user's link", "mkdir -m 0700 /tmp/elsewhere && ln -s /tmp/elsewhere " + usual, S_IFLNK},
  };
  // The log server's output file, made by the client that started it.
  const std::string serverLog = com::GuidToString(CLSID_VexaLogger) + ".log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshTmp(c.squat);
    for (const char* run : {"first", "second"}) {
      const ProgramResult r =
          InPrivateTmp({ProgramPath("vexalog-send"), "vexa", "INFO", std::string(c.name) + ", " + run});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    const ProgramResult r = InPrivateTmp({ProgramPath("vexa"), "/r:silent"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string log = Log();
    for (const char* run : {"first", "second"}) {
      EXPECT_NE(log.find(" INFO   vexa     : " + std::string(c.name) + ", " + run + "\r\n"), std::string::npos)
          << run << "\n" << log;
    }
    // What stands in the usual place is the other user's still.
    struct stat st {};
    ASSERT_EQ(::lstat((tmp_ + "/vexa-" + std::to_string(::getuid())).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    EXPECT_EQ(st.st_uid, testsupport::kNobodyId);
    // One folder of this user's own, which nobody else may enter, is where
    // the log server was started.
    const std::vector<std::string> own = OwnFolders();
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(::lstat(own[0].c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(base::FileExists(own[0] + "/" + serverLog)) << own[0];
  }
  // A clean-up of /tmp took the folder away: the next program makes another.
  const std::vector<std::string> before = OwnFolders();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(base::RemoveAll(before[0]));
  const ProgramResult r = InPrivateTmp({ProgramPath("vexalog-send"), "vexa", "INFO", "after the clean-up"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> after = OwnFolders();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_NE(Log().find(" INFO   vexa     : after the clean-up\r\n"), std::string::npos);
}

TEST_F(PrivateTmpTest, ProgramsStartingAtOnceMakeOneFolderOfTheirOwn) {
  FreshTmp("mkdir -m 0700 /tmp/vexa-" + std::to_string(::getuid()));
  const ProgramResult r = InPrivateTmp(
      {"/bin/sh", "-c",
       "for i in 1 2 3 4 5 6; do \"$0\" vexa INFO \"at once $i\" & done; wait",
       ProgramPath("vexalog-send")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(OwnFolders().size(), 1u);
  const std::string log = Log();
  for (int i = 1; i <= 6; ++i) {
    EXPECT_NE(log.find(": at once " + std::to_string(i) + "\r\n"), std::string::npos) << i << "\n" << log;
  }
}

// When no folder of the user's own can take the place of the usual one
// either, the run stops and says why and what to do; no reinstall mends
// that, so the box does not advise it.
TEST_F(PrivateTmpTest, WithNoFolderOfItsOwnEitherTheRunSaysWhatToDoWithoutTheReinstallAdvice) {
  FreshTmp("mkdir -m 0700 /tmp/vexa-" + std::to_string(::getuid()));
  const std::string notAFolder = box_.root() + "/home/cache-file";
  ASSERT_TRUE(base::WriteFileAtomic(notAFolder, "x"));
  const ProgramResult r = InPrivateTmp({ProgramPath("vexa"), "/r:silent"}, false, {{"XDG_CACHE_HOME", notAFolder}});
  EXPECT_EQ(r.status, 2);
  const std::string usual = "/tmp/vexa-" + std::to_string(::getuid());
  for (const std::string& text :
       {"the runtime folder " + usual + " belongs to user 65534, not to this user (" + std::to_string(::getuid()) + ")",
        std::string("set XDG_RUNTIME_DIR to a folder of your own")}) {
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  }
  for (const char* wrong : {"Reboot", "reinstall", "remove it"}) {
    EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
  }
  EXPECT_TRUE(OwnFolders().empty());
}

}  // namespace
}  // namespace vexa::app::testing
