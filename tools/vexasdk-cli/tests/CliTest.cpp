// vexasdk-cli by hand on the simulated recorder: the writer and its
// capabilities, erasing a CD-RW, ripping a track of an audio CD, the disc
// names of a path, and a photo disc made end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/tests/EngineFixture.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/FileTree.h"

namespace vexa::engine::test {
namespace {

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::MakeTempDir(base::TempDirectory(), "vexa-sdkcli-");
    ASSERT_FALSE(dir_.empty());
    drive_ = dir_ + "/drive";
    base::MakeDirs(drive_);
    env_ = "VEXA_REGISTRY_DIR='" + dir_ + "/registry' XDG_DATA_HOME='" + dir_ + "/data' VEXA_SCSI_TRANSPORT='sim:" +
           drive_ + "' ";
    tool_ = std::string(VEXA_BUILD_DIR) + "/bin/vexasdk-cli";
  }
  void TearDown() override {
    if (!HasFailure()) base::RemoveAll(dir_);
  }
  int Run(const std::string& args, std::string* out) { return Shell(env_ + "'" + tool_ + "' " + args, out); }
  void Media(const std::string& conf) { base::WriteFileAtomic(drive_ + "/drive.conf", conf); }

  std::string dir_, drive_, env_, tool_;
};

TEST_F(CliTest, ListsTheSimulatedWriterWithItsCapabilities) {
  Media("profile = cdrw-writer\nmedia = cdr\n");
  std::string out;
  ASSERT_EQ(Run("drives", &out), 0) << out;
  EXPECT_NE(out.find("drive 0: VEXASIM CD-RW SIM 52X"), std::string::npos) << out;
  EXPECT_NE(out.find("path: " + drive_), std::string::npos) << out;
  EXPECT_NE(out.find("capabilities: CD-DA CD-R CD-RW TAO"), std::string::npos) << out;
  EXPECT_NE(out.find("(highest 52x)"), std::string::npos) << out;
  EXPECT_NE(out.find("disc: CD-R, blank"), std::string::npos) << out;
  EXPECT_EQ(Run("bogus", &out), 2);
}

// Settings from the environment that are not taken are said on standard
// error with what is used instead; values that are taken say nothing.
TEST_F(CliTest, SettingsFromTheEnvironmentThatAreNotTakenAreSaid) {
  Media("profile = cdrw-writer\nmedia = cdr\n");
  struct Case {
    const char* settings;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"VEXA_JOBS=0 VEXA_STOP_GRACE_SECONDS=ten ",
       {"vexasdk-cli: VEXA_JOBS=\"0\" is not taken (it takes a number of threads from 1 to 256): ",
        "vexasdk-cli: VEXA_STOP_GRACE_SECONDS=\"ten\" is not taken"}},
      {"VEXA_JOBS=2 VEXA_STOP_GRACE_SECONDS=30 ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::string out;
    ASSERT_EQ(Shell(std::string(c.settings) + env_ + "'" + tool_ + "' drives", &out), 0) << out;
    for (const std::string& line : c.said) EXPECT_NE(out.find(line), std::string::npos) << out;
    if (c.said.empty()) {
      EXPECT_EQ(out.find("is not taken"), std::string::npos) << out;
    }
  }
}

// One drive log a run: a run that starts while another is still writing
// comslog.txt (here this test holds it, as a run's log does) leaves that
// log as it is and writes its own beside it. Once nobody writes it, the
// next run begins comslog.txt anew.
TEST_F(CliTest, ARunLeavesTheDriveLogOfAnotherRunAlone) {
  Media("profile = cdrw-writer\nmedia = cdr\n");
  const std::string data = dir_ + "/data/vexa";
  ASSERT_TRUE(base::MakePrivateDirs(data));
  const std::string first = "0000.000  the first run's drive, found before the second run began\n";
  ASSERT_TRUE(base::WriteFileAtomic(data + "/comslog.txt", first));
  std::string out;
  {
    base::UniqueFd held(::open((data + "/comslog.txt").c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(held);
    ASSERT_EQ(::flock(held.Get(), LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(Run("drives", &out), 0) << out;
    std::string log;
    ASSERT_TRUE(base::ReadFile(data + "/comslog.txt", &log));
    EXPECT_EQ(log, first);
    // The second run's own log, from its drive's identification on.
    ASSERT_TRUE(base::ReadFile(data + "/comslog-2.txt", &log));
    EXPECT_NE(log.find("INQ device 00 <VEXASIM CD-RW SIM 52X"), std::string::npos) << log;
    EXPECT_NE(log.find("Debug log stopped."), std::string::npos) << log;
    EXPECT_EQ(log.find("first run"), std::string::npos) << log;
  }
  ASSERT_EQ(Run("drives", &out), 0) << out;
  std::string log;
  ASSERT_TRUE(base::ReadFile(data + "/comslog.txt", &log));
  EXPECT_EQ(log.find("first run"), std::string::npos) << log;
  EXPECT_NE(log.find("INQ device 00 <VEXASIM CD-RW SIM 52X"), std::string::npos) << log;
}

// A backslash in the data folder's name is a character of that name: the
// drive log goes into the folder so named, never into folders made by
// taking the backslash for a separator.
TEST_F(CliTest, TheDriveLogGoesToADataFolderWhoseNameHoldsABackslash) {
  Media("profile = cdrw-writer\nmedia = cdr\n");
  const std::string home = dir_ + "/da=ta*\\n";
  std::string out;
  ASSERT_EQ(Shell(env_ + "XDG_DATA_HOME='" + home + "' '" + tool_ + "' drives", &out), 0) << out;
  std::string log;
  ASSERT_TRUE(base::ReadFile(home + "/vexa/comslog.txt", &log));
  EXPECT_NE(log.find("INQ device 00 <VEXASIM CD-RW SIM 52X"), std::string::npos) << log;
  EXPECT_FALSE(base::DirExists(dir_ + "/da=ta*"));
}

// Where every drive log a data folder may hold is being written by another
// run (here this test holds all eight), the run's log says that all of them
// are in use, not merely that the last one tried is.
TEST_F(CliTest, ARunWhoseDriveLogsAreAllInUseSaysSo) {
  Media("profile = cdrw-writer\nmedia = cdr\n");
  const std::string data = dir_ + "/data/vexa";
  ASSERT_TRUE(base::MakePrivateDirs(data));
  std::vector<base::UniqueFd> held;
  for (int n = 1; n <= 8; ++n) {
    const std::string log = data + (n == 1 ? std::string("/comslog.txt") : "/comslog-" + std::to_string(n) + ".txt");
    held.emplace_back(::open(log.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    ASSERT_TRUE(held.back());
    ASSERT_EQ(::flock(held.back().Get(), LOCK_EX | LOCK_NB), 0);
  }
  std::string out;
  ASSERT_EQ(Run("drives", &out), 0) << out;
  std::string log;
  ASSERT_TRUE(base::ReadFile(data + "/vexalog.txt", &log));
  EXPECT_NE(log.find("The drive log is not written: all 8 drive logs of " + data +
                     " (comslog.txt and comslog-2.txt to comslog-8.txt) are being written by other runs."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("is the drive log of another run"), std::string::npos) << log;
}

TEST_F(CliTest, BlanksARewritable) {
  Media("profile = cdrw-writer\nmedia = cdrw\n");
  std::string out;
  ASSERT_EQ(Run("erase --full", &out), 0) << out;
  EXPECT_NE(out.find("done: the disc is blank"), std::string::npos) << out;
  Media("profile = cdrw-writer\nmedia = cdr\n");
  base::RemoveAll(drive_ + "/disc.state");
  EXPECT_EQ(Run("erase", &out), 1);
  EXPECT_NE(out.find("not rewritable"), std::string::npos) << out;
}

TEST_F(CliTest, RipsATrackToAWavEqualToItsSource) {
  // One 5-second track of generated PCM.
  std::string pcm(375 * 2352, '\0');
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const auto v = static_cast<std::int16_t>(7000 * std::sin(static_cast<double>(i) * 0.031));
    std::memcpy(&pcm[i * 2], &v, 2);
  }
  base::WriteFileAtomic(dir_ + "/cd.bin", pcm);
  base::WriteFileAtomic(dir_ + "/cd.cue", "FILE \"cd.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  Media("profile = cdrw-writer\nmedia = rom:" + dir_ + "/cd.cue\n");
  std::string out;
  const std::string wav = dir_ + "/track.wav";
  ASSERT_EQ(Run("rip '" + drive_ + "/Track01.cda' '" + wav + "'", &out), 0) << out;
  EXPECT_NE(out.find("5.0 s"), std::string::npos) << out;
  std::string data;
  ASSERT_TRUE(base::ReadFile(wav, &data));
  ASSERT_EQ(data.size(), pcm.size() + 44);
  EXPECT_EQ(data.substr(44), pcm);
  EXPECT_EQ(Run("rip '" + drive_ + "/Track02.cda' '" + dir_ + "/none.wav'", &out), 1);
  EXPECT_FALSE(base::FileExists(dir_ + "/none.wav"));
}

TEST_F(CliTest, ShowsTheDiscNamesOfAPath) {
  std::string out;
  ASSERT_EQ(Run("names 'C:\\My Photos\\holiday.jpg'", &out), 0) << out;
  EXPECT_NE(out.find("ISO 9660: /ORIGINAL/YYMMDD_A/C_DRIVE/MY_PHO_0/HOLIDAY.JPG"), std::string::npos) << out;
  EXPECT_NE(out.find("Joliet:   /ORIGINAL/YYMMDD_A/C_Drive/My Photos/holiday.jpg"), std::string::npos) << out;
}

TEST_F(CliTest, MakesAPhotoDisc) {
  VEXA_REQUIRE_TOOL("convert");
  VEXA_REQUIRE_TOOL("sox");
  VEXA_REQUIRE_TOOL("vcd-info");
  Media("profile = cdrw-writer\nmedia = cdr\n");
  std::string photos;
  for (int i = 0; i < 3; ++i) {
    const std::string p = dir_ + "/p" + std::to_string(i) + ".jpg";
    ASSERT_EQ(Shell("convert -size 800x600 plasma:fractal -seed " + std::to_string(i) + " '" + p + "'"), 0);
    photos += " '" + p + "'";
  }
  ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 '" + dir_ + "/m.wav' synth 8 sine 440"), 0);
  base::MakeDirs(dir_ + "/temp");
  std::string out;
  ASSERT_EQ(Run("make-disc --temp '" + dir_ + "/temp' --tv PAL --paper A4 --delay 3 -m '" + dir_ + "/m.wav' -1 Title" +
                    photos,
                &out),
            0)
      << out;
  EXPECT_NE(out.find("the disc is finished"), std::string::npos) << out;
  std::string cue;
  for (const auto& e : std::filesystem::directory_iterator(drive_)) {
    if (e.path().extension() == ".cue") cue = e.path().string();
  }
  ASSERT_FALSE(cue.empty());
  ASSERT_EQ(Shell("vcd-info --no-banner --cue-file '" + cue + "'", &out), 0) << out;
  // The title still and three photos, one thumbnail page, the home page.
  EXPECT_NE(out.find("number of segments: 6"), std::string::npos) << out;
  EXPECT_EQ(Run("make-disc", &out), 2);
}

// Number options are read whole and within what the engine takes: anything
// else is a bad command line (status 2) naming the option and the value,
// before any drive is used, never read in part or wrapped into another
// drive, speed or delay.
TEST_F(CliTest, NumberOptionsAreReadWhole) {
  Media("profile = cdrw-writer\nmedia = cdrw\n");
  const std::string photo = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples/photos/boats.jpg";
  struct Case {
    std::string args;
    std::string said;
  } cases[] = {
      {"disc -d 4294967296", "-d takes a whole number from 0 to 2147483647, not '4294967296'"},
      {"disc -d 0x", "-d takes a whole number from 0 to 2147483647, not '0x'"},
      {"erase -d -1", "-d takes a whole number from 0 to 2147483647, not '-1'"},
      {"make-disc --speed 4294967304 '" + photo + "'",
       "--speed takes a whole number from 0 to 2147483647, not '4294967304'"},
      {"make-disc --delay ' 5' '" + photo + "'", "--delay takes a whole number from 2 to 2147483647, not ' 5'"},
      {"make-disc --delay 1 '" + photo + "'", "--delay takes a whole number from 2 to 2147483647, not '1'"},
      {"make-disc -d +0 '" + photo + "'", "-d takes a whole number from 0 to 2147483647, not '+0'"},
  };
  const auto before = testsupport::FileTree(drive_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    EXPECT_EQ(Run(c.args, &out), 2) << out;
    EXPECT_EQ(out, "vexasdk-cli: " + c.said + "\n");
  }
  EXPECT_TRUE(testsupport::FileTree(drive_) == before) << "the drive was used";
}

// A --temp folder where no work folder can be made is said with the
// system's reason before a photo is read or the drive is used (status 1).
TEST_F(CliTest, AWorkFolderThatCannotBeMadeIsSaidWithWhy) {
  Media("profile = cdrw-writer\nmedia = cdr\n");
  const std::string photo = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples/photos/boats.jpg";
  const std::string readOnly = dir_ + "/ro";
  ASSERT_TRUE(base::MakeDirs(readOnly));
  ASSERT_TRUE(base::WriteFileAtomic(dir_ + "/file", "a file"));
  const std::string mounted = testsupport::ReadOnlyFolderPrefix(readOnly);
  struct Case {
    bool readOnlyMount;
    std::string temp;
    std::string why;
  } const cases[] = {
      {false, readOnly + "/x", "No such file or directory"},
      {false, dir_ + "/file", "it is a regular file, not a folder"},
      {false, dir_ + "/file/x", "Not a directory"},
      {true, readOnly, "Read-only file system"},
  };
  const auto before = testsupport::FileTree(drive_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp);
    if (c.readOnlyMount && mounted.empty()) {
      std::printf("skipped: %s (no mount namespace for a read-only folder)\n", c.temp.c_str());
      continue;
    }
    std::string out;
    EXPECT_EQ(Shell(env_ + (c.readOnlyMount ? mounted : "") + "'" + tool_ + "' make-disc --temp '" + c.temp + "' '" +
                        photo + "'",
                    &out),
              1)
        << out;
    EXPECT_EQ(out, "vexasdk-cli: cannot make a working folder in '" + c.temp + "': " + c.why + "\n");
  }
  EXPECT_TRUE(testsupport::FileTree(drive_) == before) << "the drive was used";
  EXPECT_TRUE(testsupport::FileTree(readOnly).empty());
}

// The span of one kind of stream ("a" or "v") in an MPEG file: from its first
// packet's time to the end of its last, by ffprobe.
double StreamSeconds(const std::string& mpeg, const char* kind) {
  std::string out;
  Shell(std::string("ffprobe -v error -select_streams ") + kind +
            " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + mpeg + "'",
        &out);
  double first = -1, last = 0;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || line.compare(0, 3, "N/A") == 0) continue;
    const double pts = std::atof(line.c_str()), duration = std::atof(line.c_str() + comma + 1);
    if (first < 0) first = pts;
    last = std::max(last, pts + duration);
  }
  return first < 0 ? 0 : last - first;
}

// Music whose head states more than the file holds, as the audio reader takes
// it: a WAV written into a pipe (its sizes left at 0xFFFFFFFF) and a WMA file
// cut short. The disc is made with the music the file holds, played round
// for as long as the show lasts.
TEST_F(CliTest, MusicThatEndsBeforeItsHeadSaysStillMakesTheDisc) {
  for (const char* tool : {"convert", "ffmpeg", "ffprobe", "vcdxrip"}) VEXA_REQUIRE_TOOL(tool);
  std::string photos;
  for (int i = 0; i < 3; ++i) {
    const std::string p = dir_ + "/p" + std::to_string(i) + ".jpg";
    ASSERT_EQ(Shell("convert -size 320x240 plasma:fractal -seed " + std::to_string(i) + " '" + p + "'"), 0);
    photos += " '" + p + "'";
  }
  const std::string wav = dir_ + "/piped.wav", wma = dir_ + "/cut.wma";
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -f lavfi -i sine=d=3 -f wav pipe: > '" + wav + "'"), 0);
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -f lavfi -i sine=d=6 -c:a wmav2 '" + dir_ + "/whole.wma'"), 0);
  std::string bytes;
  ASSERT_TRUE(base::ReadFile(dir_ + "/whole.wma", &bytes));
  ASSERT_TRUE(base::WriteFileAtomic(wma, bytes.substr(0, bytes.size() / 2)));
  for (const std::string& music : {wav, wma}) {
    SCOPED_TRACE(music);
    base::RemoveAll(drive_);
    base::MakeDirs(drive_);
    Media("profile = cdrw-writer\nmedia = cdr\n");
    const std::string temp = dir_ + "/temp", rip = dir_ + "/rip";
    base::RemoveAll(rip);
    base::MakeDirs(temp);
    base::MakeDirs(rip);
    std::string out;
    ASSERT_EQ(Run("make-disc --temp '" + temp + "' --tv PAL --delay 3 -m '" + music + "' -1 Title" + photos, &out), 0)
        << out;
    std::string cue;
    for (const auto& e : std::filesystem::directory_iterator(drive_)) {
      if (e.path().extension() == ".cue") cue = e.path().string();
    }
    ASSERT_FALSE(cue.empty());
    ASSERT_EQ(Shell("cd '" + rip + "' && vcdxrip --cue-file='" + cue + "'", &out), 0) << out;
    const std::string track = rip + "/avseq01.mpg";
    ASSERT_TRUE(base::FileExists(track)) << out;
    const double show = StreamSeconds(track, "v"), audio = StreamSeconds(track, "a");
    EXPECT_GT(show, 8.0);  // longer than the music, which is played round
    EXPECT_NEAR(audio, show, 0.5);
    // The music, not silence, all the way through.
    std::string silence;
    Shell("ffmpeg -nostdin -v info -i '" + track + "' -map 0:a -af silencedetect=n=-50dB:d=0.5 -f null -", &silence);
    EXPECT_EQ(silence.find("silence_start"), std::string::npos) << silence;
  }
}

}  // namespace
}  // namespace vexa::engine::test
