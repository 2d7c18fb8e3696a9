// cdrsim run as a program: a folder is set up, takes a pressed disc and
// faults, and shows its disc and trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/base/Path.h"
#include "platform/scsi/SimConfig.h"
#include "platform/scsi/SimDrive.h"
#include "tests/support/Checkers.h"
#include "tests/support/FileTree.h"

namespace {

std::string RunTool(const std::string& args, int* status) {
  return vexa::testsupport::ShellOutput(std::string(VEXA_BUILD_DIR) + "/bin/cdrsim " + args + " 2>&1", status);
}

TEST(Cdrsim, SetsUpAFolderAndShowsWhatIsInIt) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrsim");
  const std::string folder = dir + "/drive";
  int status = 0;
  std::string out = RunTool("profiles", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("old-reader"), std::string::npos);

  out = RunTool("create " + folder + " --profile mmc2-writer --media cdrw --autoblank", &status);
  EXPECT_EQ(status, 0) << out;
  vexa::scsi::sim::SimConfig c;
  std::string error;
  ASSERT_TRUE(vexa::scsi::sim::LoadConfig(folder, &c, &error)) << error;
  EXPECT_EQ(c.profile, "mmc2-writer");
  EXPECT_EQ(c.media, "cdrw");
  EXPECT_TRUE(c.autoBlank);
  out = RunTool("disc " + folder, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("media cdrw, blank"), std::string::npos) << out;

  out = RunTool("fault " + folder + " add 'busy op=35 count=3'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("fault = busy op=35 count=3"), std::string::npos) << out;
  out = RunTool("fault " + folder + " add 'melt op=35'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("unknown fault kind"), std::string::npos) << out;

  // A pressed audio CD from a .bin/.cue, for ripping.
  vexa::base::WriteFileAtomic(dir + "/a.bin", std::string(2352 * 400, '\x01'));
  vexa::base::WriteFileAtomic(dir + "/a.cue",
                              "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n");
  out = RunTool("load " + folder + " rom:" + dir + "/a.cue", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("track 01: audio, pregap 0, start 0, length 225, \"One\""), std::string::npos) << out;
  EXPECT_NE(out.find("track 02: audio, pregap 225, start 225, length 175"), std::string::npos) << out;
  out = RunTool("load " + folder + " rom:" + dir + "/missing.cue", &status);
  EXPECT_EQ(status, 1);

  {
    auto drive = vexa::scsi::sim::SimDrive::Open(folder, &error);
    ASSERT_TRUE(drive) << error;
    const unsigned char tur[6] = {};
    vexa::scsi::Command cmd;
    cmd.cdb = tur;
    cmd.cdbLength = 6;
    drive->Execute(cmd);
    // A program that locks the tray keeps it shut.
    const unsigned char prevent[6] = {0x1E, 0, 0, 0, 1, 0};
    cmd.cdb = prevent;
    ASSERT_TRUE(drive->Execute(cmd).Ok());
    out = RunTool("load " + folder + " cdr", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("is locked: process " + std::to_string(getpid()) + " prevents medium removal"),
              std::string::npos)
        << out;
    // Unlocked, the disc changes under the program, which is told on its
    // next command, once.
    const unsigned char allow[6] = {0x1E, 0, 0, 0, 0, 0};
    cmd.cdb = allow;
    ASSERT_TRUE(drive->Execute(cmd).Ok());
    out = RunTool("load " + folder + " cdr", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("media cdr, blank"), std::string::npos) << out;
    cmd.cdb = tur;
    const auto told = drive->Execute(cmd);
    EXPECT_EQ(told.SenseKey(), 6);
    EXPECT_EQ(told.Asc(), 0x28);
    EXPECT_TRUE(drive->Execute(cmd).Ok());
    EXPECT_EQ(drive->Disc().kind, vexa::scsi::sim::MediaKind::CdR);
  }
  out = RunTool("trace " + folder + " 2", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("00 00 00 00 00 00 len=0 -> GOOD"), std::string::npos) << out;
  vexa::base::RemoveAll(dir);
}

// A pressed disc's cue sheet named relative to where cdrsim runs is read
// from there, as every path on a command line is, and is found again by a
// program that opens the drive later from anywhere else; a cue sheet that
// is not there is named as the user's path leads to it.
TEST(Cdrsim, APressedDiscIsFoundFromTheCurrentFolder) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrsim");
  const std::string cues = dir + "/cues";
  vexa::base::MakeDirs(cues + "/sub");
  vexa::base::WriteFileAtomic(cues + "/audio.bin", std::string(2352 * 300, '\x01'));
  vexa::base::WriteFileAtomic(cues + "/audio.cue", "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  struct Case {
    std::string command;  // run in cues/, DRIVE for the recorder's folder
    int status;
    std::string said;     // a part of what it prints
  } cases[] = {
      {"create DRIVE --media rom:audio.cue", 0, "with rom:" + cues + "/audio.cue media"},
      {"load DRIVE rom:audio.cue", 0, "track 01: audio, pregap 0, start 0, length 300"},
      {"load DRIVE rom:./sub/../audio.cue", 0, "track 01: audio, pregap 0, start 0, length 300"},
      {"load DRIVE rom:missing.cue", 1, "cdrsim: " + cues + "/missing.cue: cannot read"},
      {"create DRIVE --media rom:missing.cue", 1, "cdrsim: " + cues + "/missing.cue: cannot read; nothing was changed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string drive = dir + "/drive" + std::to_string(n++);
    if (c.command.rfind("load", 0) == 0) {
      int status = 0;
      ASSERT_EQ((RunTool("create " + drive + " --media cdr", &status), status), 0);
    }
    std::string command = c.command;
    command.replace(command.find("DRIVE"), 5, drive);
    int status = 0;
    const std::string out = vexa::testsupport::ShellOutput(
        "cd '" + cues + "' && '" + std::string(VEXA_BUILD_DIR) + "/bin/cdrsim' " + command + " 2>&1", &status);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    if (c.status != 0) continue;
    // This process runs elsewhere: the drive finds its disc all the same.
    std::string error;
    auto opened = vexa::scsi::sim::SimDrive::Open(drive, &error);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(opened->Disc().kind, vexa::scsi::sim::MediaKind::CdRom);
    EXPECT_EQ(opened->Disc().sourceBin, cues + "/audio.bin");
  }
  vexa::base::RemoveAll(dir);
}

// A media name the tray does not know is refused, and the drive keeps its
// disc and its settings (a drive.conf naming unknown media would no longer
// open).
TEST(Cdrsim, RefusesUnknownMedia) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrsim");
  const std::string drive = dir + "/drive";
  int status = 0;
  std::string out = RunTool("create " + drive + " --media cdrw", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string known = " (none, cdr, cdrw, dvdr, dvdrw, dvdprw or rom:FILE.cue)\n";
  struct Case {
    std::string args;
    std::string said;
  } cases[] = {
      {"load " + drive + " zzz", "cdrsim: unknown media 'zzz'" + known},
      {"load " + drive + " CDR", "cdrsim: unknown media 'CDR'" + known},
      {"load " + drive + " rom:", "cdrsim: unknown media 'rom:'" + known},
      {"load " + drive + " ''", "cdrsim: unknown media ''" + known},
      {"create " + drive + " --media zzz", "cdrsim: unknown media 'zzz'" + known},
      {"create " + dir + "/new --media dvd", "cdrsim: unknown media 'dvd'" + known},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto before = vexa::testsupport::FileTree(dir);
    out = RunTool(c.args, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, c.said);
    EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before) << "a file changed";
  }
  out = RunTool("disc " + drive, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("media cdrw, blank"), std::string::npos) << out;
  vexa::base::RemoveAll(dir);
}

// A folder that holds something and is no recorder (neither drive.conf nor
// disc.state in it) is never made into one: create, load and fault refuse
// it, naming what it holds, and every file in it keeps its bytes. An empty
// folder or a recorder's own is taken.
TEST(Cdrsim, NeverTurnsAFolderOfPhotosIntoADrive) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrsim");
  const std::string photos = dir + "/photos";
  ASSERT_TRUE(vexa::base::MakeDirs(photos + "/2023"));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(photos + "/holiday.jpg", std::string("\xFF\xD8 a photo", 10)));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(photos + "/2023/beach.jpg", std::string("\xFF\xD8 another", 10)));
  const std::string holds = "cdrsim: " + photos + " is no simulated recorder: it holds 2023, holiday.jpg and neither "
                            "drive.conf nor disc.state; nothing was changed";
  struct Case {
    std::string args;
    std::string said;
  } cases[] = {
      {"create " + photos, holds + " (create takes a new or empty folder, or a recorder's)\n"},
      {"create " + photos + " --media cdr --autoblank", holds + " (create takes a new or empty folder, or a recorder's)\n"},
      {"load " + photos + " cdr", holds + "\n"},
      {"fault " + photos + " add 'busy op=35 count=3'", holds + "\n"},
      {"fault " + photos + " clear", holds + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto before = vexa::testsupport::FileTree(dir);
    int status = 0;
    const std::string out = RunTool(c.args, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, c.said);
    EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before) << "a file changed";
  }
  // An empty folder becomes a recorder, and a recorder is made anew.
  ASSERT_TRUE(vexa::base::MakeDirs(dir + "/empty"));
  for (int round = 0; round < 2; ++round) {
    int status = 0;
    const std::string out = RunTool("create " + dir + "/empty --media cdrw", &status);
    EXPECT_EQ(status, 0) << out;
  }
  vexa::base::RemoveAll(dir);
}

// A recorder's folder that cannot be made is named with the system's reason,
// whether create makes it itself or the settings file cannot be written.
TEST(Cdrsim, AFolderThatCannotBeMadeIsNamedWithTheReason) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrsim");
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/file", "not a folder"));
  for (const std::string& folder : {dir + "/file/rec", dir + "/file/two/rec"}) {
    SCOPED_TRACE(folder);
    int status = 0;
    const std::string out = RunTool("create " + folder + " --media cdr", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, "cdrsim: cannot create " + folder + ": Not a directory\n");
  }
  vexa::base::RemoveAll(dir);
}

// trace reads its count of lines whole: anything else than a whole number
// from 0 (all) to the most lines an int counts is refused as a bad command
// line (status 2), the value named and no line shown, never read in part or
// wrapped into another count.
TEST(Cdrsim, TraceTakesOnlyAWholeCountOfLines) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrsim");
  const std::string drive = dir + "/drive";
  int status = 0;
  std::string out = RunTool("create " + drive + " --media cdr", &status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_TRUE(vexa::base::WriteFileAtomic(drive + "/trace.txt", "one\ntwo\nthree\n"));
  struct Case {
    std::string count;
    int status;
    std::string said;
  } cases[] = {
      {"2", 0, "two\nthree\n"},
      {"0", 0, "one\ntwo\nthree\n"},
      {"2147483647", 0, "one\ntwo\nthree\n"},
      {"abc", 2, ""},
      {"2x", 2, ""},
      {"' 2'", 2, ""},
      {"+2", 2, ""},
      {"-1", 2, ""},
      {"''", 2, ""},
      {"2147483648", 2, ""},
      {"4294967298", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    out = RunTool("trace " + drive + " " + c.count, &status);
    EXPECT_EQ(status, c.status) << out;
    if (c.status == 0) {
      EXPECT_EQ(out, c.said);
    } else {
      std::string shown = c.count;
      if (shown.front() == '\'') shown = shown.substr(1, shown.size() - 2);
      EXPECT_EQ(out, "cdrsim: trace takes a whole number of lines from 0 (all) to 2147483647, not '" + shown + "'\n");
    }
  }
  vexa::base::RemoveAll(dir);
}

// create checks every setting before it writes anything: a capacity that is
// no whole number in drive.conf's range, a name drive.conf cannot hold, media
// the drive cannot take or a pressed disc that cannot be read is refused,
// and the folder stays as it was, whether it is new (it is not made) or an
// existing recorder (which still opens with its disc).
TEST(Cdrsim, CreateChecksEverySettingBeforeWritingAnything) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrsim");
  const std::string drive = dir + "/drive";
  int status = 0;
  std::string out = RunTool("create " + drive + " --media cdrw", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string capacity = "--capacity takes a whole number of sectors from 1000 to 2300000, not ";
  const std::string names =
      "/drive.conf as given (a name holds a line break, a '#' or spaces at an end); nothing was changed";
  struct Case {
    std::string options;
    std::string said;  // after "cdrsim: ", for the folder F
  } cases[] = {
      {"--capacity abc", capacity + "'abc'; nothing was changed"},
      {"--capacity 12x", capacity + "'12x'; nothing was changed"},
      {"--capacity 99999999999", capacity + "'99999999999'; nothing was changed"},
      {"--capacity 4294968296", capacity + "'4294968296'; nothing was changed"},
      {"--capacity 999", capacity + "'999'; nothing was changed"},
      {"--capacity 2300001", capacity + "'2300001'; nothing was changed"},
      {"--capacity -5000", capacity + "'-5000'; nothing was changed"},
      {"--capacity ' 5000'", capacity + "' 5000'; nothing was changed"},
      {"--vendor 'SIM#1'", "the settings cannot be kept in F" + names},
      {"--product 'TWO\nLINES'", "the settings cannot be kept in F" + names},
      {"--revision ' 1.0'", "the settings cannot be kept in F" + names},
      {"--profile cdrw-writer --media dvdr", "a cdrw-writer drive cannot take dvdr media; nothing was changed"},
      {"--media rom:" + dir + "/missing.cue", dir + "/missing.cue: cannot read; nothing was changed"},
  };
  for (const std::string& folder : {dir + "/new", drive}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(folder + " " + c.options);
      const auto before = vexa::testsupport::FileTree(dir);
      out = RunTool("create " + folder + " " + c.options, &status);
      EXPECT_EQ(status, 1) << out;
      std::string said = c.said;
      if (const auto f = said.find("in F/"); f != std::string::npos) said.replace(f + 3, 1, folder);
      EXPECT_EQ(out, "cdrsim: " + said + "\n");
      EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before) << "a file changed";
    }
  }
  out = RunTool("disc " + drive, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("media cdrw, blank"), std::string::npos) << out;
  // The ends of the range are taken.
  for (const char* n : {"1000", "2300000"}) {
    out = RunTool("create " + drive + " --capacity " + n, &status);
    EXPECT_EQ(status, 0) << out;
    out = RunTool("disc " + drive, &status);
    EXPECT_NE(out.find(std::string("capacity ") + n + " sectors"), std::string::npos) << out;
  }
  vexa::base::RemoveAll(dir);
}

}  // namespace
