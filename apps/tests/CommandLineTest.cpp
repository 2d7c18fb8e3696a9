// The command line of vexa, read into CVexaCommandLineInfo: one table of
// argument vectors and what they set.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apps/vexa/VexaCommandLineInfo.h"
#include "apps/vexa/VexaUtil.h"

namespace vexa::app {
namespace {

using Info = CVexaCommandLineInfo;

// Each Row is one case of the table: the arguments given to ParseCommandLine, the check on what
// they set, whether badParameter must end up set, and the log lines the parse must leave
// undelivered, in order.
struct Row {
  const char* name;
  std::vector<std::string> args;
  // check gets the parsed Info and runs its own EXPECTs. It looks only at the fields its case is
  // about; the runner checks bad and lines itself.
  std::function<void(const Info&)> check;
  // bad defaults to false. Rows whose arguments are only superseded, not refused, still give false
  // explicitly before their lines: a "Not used" line does not make a bad parameter.
  bool bad = false;                   // bad parameter seen
  // Defaults to empty, so a row that names no lines expects the parse to log nothing at all.
  std::vector<std::string> lines = {};  // texts handed to the log routine
};

// The table is a function-local static, built on the first call and shared by each later one.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"nothing", {}, [](const Info& i) {
         EXPECT_FALSE(i.statusMode || i.silentMode || i.help || i.defaultTitle || i.marwick);
         EXPECT_EQ(i.tvSystem, Info::kTVNotGiven);
         EXPECT_EQ(i.paperSize, Info::kPaperNotGiven);
         // -1 is what the three numeric settings hold when not given. Every row that refuses a
         // delay, speed or start screen checks that the field is still -1, or still the earlier
         // good value.
         EXPECT_EQ(i.stillDelay, -1);
         EXPECT_EQ(i.burnSpeed, -1);
         EXPECT_EQ(i.startScreen, -1);
         // With no /m: at all, noMusicGiven holds and emptyMusic does not. An empty /m: sets both
         // (the "empty music" row). A file given before or after clears noMusicGiven.
         EXPECT_TRUE(i.noMusicGiven);
         EXPECT_FALSE(i.emptyMusic);
       }},
      {"status then silent", {"/r:status", "/r:silent"},
       [](const Info& i) { EXPECT_TRUE(i.silentMode); EXPECT_FALSE(i.statusMode); }},
      {"silent then status, any case, dash form", {"-R:SILENT", "/r:Status"},
       [](const Info& i) { EXPECT_TRUE(i.statusMode); EXPECT_FALSE(i.silentMode); }},
      {"delay zero", {"/p:0"}, [](const Info& i) { EXPECT_EQ(i.stillDelay, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid delay = 0."}},
      {"delay negative", {"/p:-3"}, [](const Info& i) { EXPECT_EQ(i.stillDelay, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid delay = -3."}},
      {"delay not a number is refused and said as given", {"/p:abc"},
       [](const Info& i) { EXPECT_EQ(i.stillDelay, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid delay = abc."}},
      {"a delay refused after a good one counts as not given: the good one stays", {"/p:7", "/p:0"},
       [](const Info& i) { EXPECT_EQ(i.stillDelay, 7); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid delay = 0."}},
      {"a speed and a start page refused after good ones", {"/b:4", "/b:0", "/s:2", "/s:7"},
       [](const Info& i) { EXPECT_EQ(i.burnSpeed, 4); EXPECT_EQ(i.startScreen, 2); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid burn speed = 0.",
        "CVexaCommandLineInfo::ParseParam - Invalid start screen = 7."}},
      {"a setting given twice: the last is used and the first named", {"/p:7", "/P:9", "/f:NTSC", "/f:pal"},
       [](const Info& i) { EXPECT_EQ(i.stillDelay, 9); EXPECT_EQ(i.tvSystem, Info::kTVPAL); }, false,
       {"CVexaCommandLineInfo::ParseParam - Not used = /p:7: /P:9, given after it, is used.",
        "CVexaCommandLineInfo::ParseParam - Not used = /f:NTSC: /f:pal, given after it, is used."}},
      {"delay 1 passes on", {"/p:1"}, [](const Info& i) { EXPECT_EQ(i.stillDelay, 1); }},
      {"the longest delay a disc holds", {"/p:4797"}, [](const Info& i) { EXPECT_EQ(i.stillDelay, 4797); }},
      {"a delay is a whole number: leading digits are no delay", {"/p:12s"},
       [](const Info& i) { EXPECT_EQ(i.stillDelay, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid delay = 12s."}},
      {"delay beyond 32 bits", {"/p:99999999999"}, [](const Info& i) { EXPECT_EQ(i.stillDelay, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid delay = 99999999999."}},
      {"delay far below the range", {"/p:-99999999999"}, [](const Info& i) { EXPECT_EQ(i.stillDelay, -1); },
       true, {"CVexaCommandLineInfo::ParseParam - Invalid delay = -99999999999."}},
      {"start screen 6", {"/s:6"}, [](const Info& i) { EXPECT_EQ(i.startScreen, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid start screen = 6."}},
      {"start screen -1", {"/s:-1"}, [](const Info& i) { EXPECT_EQ(i.startScreen, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid start screen = -1."}},
      {"start screen abc is the welcome page", {"/s:abc"},
       [](const Info& i) { EXPECT_EQ(i.startScreen, 0); }},
      {"start screen 5", {"/s:5"}, [](const Info& i) { EXPECT_EQ(i.startScreen, 5); }},
      {"burn speed 0", {"/b:0"}, [](const Info& i) { EXPECT_EQ(i.burnSpeed, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid burn speed = 0."}},
      {"burn speed abc is said as given", {"/b:abc"}, [](const Info& i) { EXPECT_EQ(i.burnSpeed, -1); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid burn speed = abc."}},
      {"burn speed 8", {"/B:8"}, [](const Info& i) { EXPECT_EQ(i.burnSpeed, 8); }},
      {"pal and a4 in lower case", {"/f:pal", "/l:a4"}, [](const Info& i) {
         // Values of /f: and /l: are matched in any case: "pal" and "a4" here, "NTSC" and "letter"
         // in the next row.
         EXPECT_EQ(i.tvSystem, Info::kTVPAL);
         EXPECT_EQ(i.paperSize, Info::kPaperA4);
       }},
      {"ntsc and letter", {"/F:NTSC", "/L:letter"}, [](const Info& i) {
         EXPECT_EQ(i.tvSystem, Info::kTVNTSC);
         EXPECT_EQ(i.paperSize, Info::kPaperLetter);
       }},
      {"secam and legal are refused and named", {"/f:SECAM", "/l:Legal"},
       [](const Info& i) {
         // A refused TV system or paper size keeps the not-given marker rather than falling back
         // to one of the accepted values.
         EXPECT_EQ(i.tvSystem, Info::kTVNotGiven);
         EXPECT_EQ(i.paperSize, Info::kPaperNotGiven);
       },
       true,
       {"CVexaCommandLineInfo::ParseParam - Invalid TV system = SECAM.",
        "CVexaCommandLineInfo::ParseParam - Invalid paper size = Legal."}},
      {"a refused TV system after a good one keeps the good one", {"/f:PAL", "/f:SECAM"},
       [](const Info& i) { EXPECT_EQ(i.tvSystem, Info::kTVPAL); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid TV system = SECAM."}},
      {"title lines keep their case and may be empty", {"/t1:", "/T2:Second Line", "/t3:x:y"},
       [](const Info& i) {
         // An empty title after the colon is accepted and not refused. Only the first colon splits
         // switch from value, so "/t3:x:y" gives "x:y", and text keeps its case.
         EXPECT_EQ(i.title1, "");
         EXPECT_EQ(i.title2, "Second Line");
         EXPECT_EQ(i.title3, "x:y");
       }},
      {"a title switch without a colon is refused", {"/t1x", "/t2"},
       [](const Info& i) { EXPECT_EQ(i.title1, ""); EXPECT_EQ(i.title2, ""); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid switch = /t1x.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /t2."}},
      {"default title, and the title line it stands in for is named", {"/t1:A", "/td"},
       [](const Info& i) { EXPECT_TRUE(i.defaultTitle); EXPECT_EQ(i.title1, "A"); }, false,
       {"CVexaCommandLineInfo::ParseParam - Not used = /t1:A: /td asks for the default title."}},
      {"empty music", {"/m:"}, [](const Info& i) { EXPECT_TRUE(i.emptyMusic); EXPECT_TRUE(i.noMusicGiven); }},
      {"music file", {"/m:/music/a b.mp3"}, [](const Info& i) {
         // The value after /m: is taken whole, space included. A named file clears both the
         // no-music marks.
         EXPECT_EQ(i.musicFile, "/music/a b.mp3");
         EXPECT_FALSE(i.noMusicGiven);
         EXPECT_FALSE(i.emptyMusic);
       }},
      {"empty music and a file", {"/m:x.mp3", "/m:"},
       [](const Info& i) { EXPECT_TRUE(i.emptyMusic); EXPECT_FALSE(i.noMusicGiven); }, false,
       {"CVexaCommandLineInfo::ParseParam - Music not used = x.mp3: /m: with nothing after it asks for no music."}},
      {"two music files: the last plays", {"/m:/a.mp3", "/m:/b.wav"},
       [](const Info& i) { EXPECT_EQ(i.musicFile, "/b.wav"); }, false,
       {"CVexaCommandLineInfo::ParseParam - Music not used = /a.mp3: a disc plays one music file: /b.wav, given "
        "after it, plays."}},
      {"directories in order", {"/d:/a", "/D:/b"}, [](const Info& i) {
         // Each /d: appends in the order given, unlike the single-valued settings, where the last
         // one replaces the earlier.
         EXPECT_EQ(i.imageDirectories, (std::vector<std::string>{"/a", "/b"}));
       }},
      {"a directory holding ; stays whole", {"/d:/photos/summer;winter;"}, [](const Info& i) {
         // A semicolon is not a list separator here: the whole text, trailing ';' included, is one
         // directory.
         EXPECT_EQ(i.imageDirectories, (std::vector<std::string>{"/photos/summer;winter;"}));
       }},
      {"image list, the last wins and the first is named", {"/i:/one.lst", "/i:/two.lst"},
       [](const Info& i) { EXPECT_EQ(i.imageListFile, "/two.lst"); }, false,
       {"CVexaCommandLineInfo::ParseParam - Not used = /i:/one.lst: /i:/two.lst, given after it, is used."}},
      {"empty values are bad", {"/p:", "/b:", "/s:", "/d:", "/i:"},
       [](const Info& i) {
         // For these five switches an empty value is an invalid switch. Contrast /t1: and /m:,
         // where empty is a meaningful value.
         EXPECT_TRUE(i.imageDirectories.empty());
         EXPECT_EQ(i.stillDelay, -1);
       },
       true,
       {"CVexaCommandLineInfo::ParseParam - Invalid switch = /p:.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /b:.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /s:.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /d:.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /i:."}},
      {"marwick without an album", {"/q"}, [](const Info& i) { EXPECT_TRUE(i.marwick); EXPECT_EQ(i.albumFile, ""); }},
      {"two plain arguments: the second is the album, the first is named", {"first.xml", "second.xml"},
       [](const Info& i) { EXPECT_EQ(i.albumFile, "second.xml"); }, false,
       {"CVexaCommandLineInfo::ParseParam - Not used = first.xml: second.xml, given after it, is used."}},
      {"help among others", {"/h", "/r:silent", "/x"}, [](const Info& i) { EXPECT_TRUE(i.help); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid switch = /x."}},
      {"unknown switches", {"/x", "/r:foo", "-zz", "/r", "/"},
       [](const Info& i) {
         // Neither /r with no value nor an unknown /r: value sets a mode; both count as unknown
         // switches.
         EXPECT_FALSE(i.statusMode || i.silentMode);
         // refused keeps each rejected argument exactly as typed, in argument order; accepted
         // switches never appear in it.
         EXPECT_EQ(i.refused, (std::vector<std::string>{"/x", "/r:foo", "-zz", "/r", "/"}));
       },
       true,
       {"CVexaCommandLineInfo::ParseParam - Invalid switch = /x.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /r:foo.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = -zz.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /r.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = /."}},
      {"refused values are kept as given, good switches are not", {"/p:0", "/r:silent", "--foo", "/b:4", "/s:9"},
       [](const Info& i) { EXPECT_EQ(i.refused, (std::vector<std::string>{"/p:0", "--foo", "/s:9"})); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid delay = 0.",
        "CVexaCommandLineInfo::ParseParam - Invalid switch = --foo.",
        "CVexaCommandLineInfo::ParseParam - Invalid start screen = 9."}},
      {"an absolute path is the album", {"/r:silent", "/home/user/My Album.xml"},
       [](const Info& i) { EXPECT_EQ(i.albumFile, "/home/user/My Album.xml"); }},
      {"an absolute path under a folder named like a switch", {"/d/a.xml"},
       [](const Info& i) { EXPECT_EQ(i.albumFile, "/d/a.xml"); }},
      {"a path that looks like a switch is one, and refused", {"/t1/album.xml"},
       [](const Info& i) { EXPECT_EQ(i.albumFile, ""); EXPECT_EQ(i.title1, ""); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid switch = /t1/album.xml."}},
      {"-- ends the switches", {"/r:silent", "--", "/t1/album.xml", "/h"},
       [](const Info& i) {
         // After "--" every argument is a plain one, even "/h" or one that looks like a switch. So
         // the later "/h" becomes the album, the earlier one is named as not used, and help stays
         // false. Switches before "--" still apply.
         EXPECT_EQ(i.albumFile, "/h");
         EXPECT_FALSE(i.help);
         EXPECT_TRUE(i.silentMode);
       },
       false, {"CVexaCommandLineInfo::ParseParam - Not used = /t1/album.xml: /h, given after it, is used."}},
      {"a dash path is not a path", {"-x/y"}, [](const Info& i) { EXPECT_EQ(i.albumFile, ""); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid switch = -x/y."}},
      {"a single-component absolute name is a bad switch", {"/album.xml"},
       [](const Info& i) { EXPECT_EQ(i.albumFile, ""); }, true,
       {"CVexaCommandLineInfo::ParseParam - Invalid switch = /album.xml."}},
  };
  return rows;
}

// Runs every row on a fresh Info. SCOPED_TRACE puts the row's name on any failure inside it.
TEST(CommandLineTest, Table) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    // Drains and discards lines left by earlier rows or tests, so the final comparison sees only
    // what this parse logged.
    CVexaUtil::TakeUndeliveredLines();
    Info info;
    // args hold only the arguments, with no program name in front: in the "two plain arguments"
    // row the first entry is treated as an album and named as not used.
    ParseCommandLine(row.args, &info);
    row.check(info);
    // Exact match: a row expecting no refusal also fails if the parse reports one.
    EXPECT_EQ(info.badParameter, row.bad);
    EXPECT_EQ(CVexaUtil::TakeUndeliveredLines(), row.lines);
  }
}

// The ways people ask a program for its usage are all /h, none a bad switch.
TEST(CommandLineTest, EveryUsualWayToAskForHelpIsHelp) {
  // Each spelling sits between two valid switches. This shows help neither stops the others from
  // being read nor gets them refused.
  for (const char* arg : {"/h", "-H", "/?", "-?", "/help", "-help", "--help", "--HELP", "/Help"}) {
    SCOPED_TRACE(arg);
    CVexaUtil::TakeUndeliveredLines();
    Info info;
    ParseCommandLine({"/r:status", arg, "/d:/photos"}, &info);
    EXPECT_TRUE(info.help);
    EXPECT_FALSE(info.badParameter);
    // A help switch is not put in refused and logs nothing, whatever its spelling or case.
    EXPECT_TRUE(info.refused.empty());
    EXPECT_TRUE(CVexaUtil::TakeUndeliveredLines().empty());
  }
}

// Every argument the run will not use is named with why, as the person
// reading the status output is told it: refused switches count as not
// given; of several music files the last plays, and an empty /m: asks for
// none.
TEST(CommandLineTest, WhatIsNotTakenIsNamedWithWhy) {
  // Each case pairs an argument vector with the notTaken entries it must give, each written as
  // "argument - reason". The last case gives only valid switches and expects none.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> notTaken;
  };
  const Case cases[] = {
      {{"/f:SECAM", "/l:A3", "/x:foo"},
       {"/f:SECAM - the TV system is NTSC or PAL; treated as not given",
        "/l:A3 - the paper is A4 or Letter; treated as not given",
        "/x:foo - not a switch vexa takes (vexa /h lists them); treated as not given"}},
      {{"/p:999999999", "/p:1e3", "/p:4798", "/p:4797"},
       {"/p:999999999 - a picture is shown a whole number of seconds, 2 to 4797; treated as not given",
        "/p:1e3 - a picture is shown a whole number of seconds, 2 to 4797; treated as not given",
        "/p:4798 - a picture is shown a whole number of seconds, 2 to 4797; treated as not given"}},
      {{"/s:9", "/b:0", "/r:stauts", "/t1", "/d:"},
       {"/s:9 - the start page is a number from 0 to 5; treated as not given",
        "/b:0 - the burn speed is a number above 0; treated as not given",
        "/r:stauts - the run is /r:status or /r:silent; treated as not given",
        "/t1 - a title line is given as /t1:TEXT; treated as not given",
        "/d: - no folder after it; treated as not given"}},
      {{"/m:/a.mp3", "/m:/b.mp3", "/m:/c.wav"},
       {"/m:/a.mp3 - a disc plays one music file: /c.wav, given after it, plays",
        "/m:/b.mp3 - a disc plays one music file: /c.wav, given after it, plays"}},
      {{"/m:", "/m:/a.mp3"}, {"/m:/a.mp3 - /m: with nothing after it asks for no music"}},
      {{"/i:/a.lst", "/x/one.xml", "/i:/b.lst", "/x/two.xml", "/t2:Lake", "/td"},
       {"/i:/a.lst - /i:/b.lst, given after it, is used", "/x/one.xml - /x/two.xml, given after it, is used",
        "/t2:Lake - /td asks for the default title"}},
      {{"/m:/a.mp3", "/p:7", "/f:pal", "/l:a4", "/s:2", "/b:8"}, {}},
  };
  // Each case is traced by its first argument. Unlike the table test, no lines are drained before
  // parsing; the count check below relies on the previous case having drained its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Info info;
    ParseCommandLine(c.args, &info);
    EXPECT_EQ(info.notTaken, c.notTaken);
    // Each has its line in the log too.
    EXPECT_EQ(CVexaUtil::TakeUndeliveredLines().size(), c.notTaken.size());
  }
}

// WholeNumber accepts only an optional sign followed by decimal digits that fit 32 bits, leading
// zeros allowed ("0007" gives 7). A space, hex prefix, exponent, decimal point, trailing letter,
// empty text or a lone sign is refused. "2147483647" is accepted; "2147483648", one more, is not.
TEST(CommandLineTest, WholeNumber) {
  struct Case {
    const char* text;
    bool whole;
    std::int32_t value;
  };
  const Case cases[] = {{"5", true, 5},        {"+42", true, 42},     {"-3", true, -3},
                        {"0007", true, 7},      {"2147483647", true, 2147483647},
                        {"-2147483648", true, -2147483647 - 1},
                        {"2147483648", false, 0}, {"1e3", false, 0},   {"12s", false, 0},
                        {"5.5", false, 0},      {" 5", false, 0},      {"", false, 0},
                        {"-", false, 0},        {"0x10", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t value = 0;
    EXPECT_EQ(WholeNumber(c.text, &value), c.whole);
    // The value is checked only for accepted texts; the test assumes nothing about what
    // WholeNumber leaves in value when it returns false.
    if (c.whole) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// Unlike WholeNumber, LeadingInteger skips leading spaces, reads a sign and digits, and ignores
// what follows, so "  +42x" gives 42. No digits gives 0, and values beyond 32 bits are clamped:
// "2147483648" gives 2147483647.
TEST(CommandLineTest, LeadingInteger) {
  EXPECT_EQ(LeadingInteger(""), 0);
  EXPECT_EQ(LeadingInteger("  +42x"), 42);
  EXPECT_EQ(LeadingInteger("-"), 0);
  EXPECT_EQ(LeadingInteger("x12"), 0);
  EXPECT_EQ(LeadingInteger("2147483648"), 2147483647);
  EXPECT_EQ(LeadingInteger("-2147483648"), -2147483647 - 1);
  // Twenty-seven digits, most of them leading zeros, still give 7: zeros do not count toward
  // overflow.
  EXPECT_EQ(LeadingInteger("000000000000000000000000007"), 7);
}

}  // namespace
}  // namespace vexa::app
