// aras-cat end to end: the plug-in loaded by name turns files of every kind
// into 44.1 kHz stereo WAV files that ffprobe reads with the right length.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/base/Path.h"
#include "tests/support/Checkers.h"
#include "tests/support/OtherUser.h"

namespace {

using vexa::testsupport::Shell;

using vexa::testsupport::CheckersRequired;
using vexa::testsupport::HaveProgram;

// Each row has ffmpeg make a 3-second two-tone input in its own format, rate and channel count,
// then runs the tool on it. ffprobe must then find 16-bit PCM at 44100 Hz in two channels, lasting
// 3 s to within 0.05 s.
TEST(ArasCatTest, EveryKindBecomesStereo44k) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) {
    // Without the programs the test is skipped, unless CheckersRequired() demands them, in which
    // case it fails.
    if (CheckersRequired()) FAIL() << "ffmpeg missing";
    GTEST_SKIP() << "ffmpeg missing";
  }
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-arascat-");
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/aras-cat";
  // The lavfi source puts 440 Hz on one channel and 550 Hz on the other at 44100 Hz for 3 seconds.
  // The 11025 Hz mono WAV row then makes the tool both resample and widen to stereo.
  const std::string tone = "-f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)|0.4*sin(550*2*PI*t):s=44100:d=3\"";
  struct Row {
    const char* name;
    const char* args;
  };
  const Row rows[] = {
      {"a48.mp3", "-c:a libmp3lame -b:a 160k -ar 48000"},
      {"a.wma", "-c:a wmav2 -b:a 96k"},
      {"a11.wav", "-c:a pcm_s16le -ar 11025 -ac 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every row writes the same out.wav, so the probe reads this row's result only because the
    // tool replaces the file.
    const std::string in = dir + "/" + r.name, out = dir + "/out.wav";
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y " + tone + " " + r.args + " '" + in + "'"), 0);
    std::string report;
    ASSERT_EQ(Shell("'" + tool + "' '" + in + "' '" + out + "'", &report), 0) << report;
    EXPECT_NE(report.find("durationMs="), std::string::npos) << report;
    std::string probe;
    ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration -of "
                    "default=nw=1 '" + out + "'",
                    &probe),
              0);
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    // The number begins 9 characters past the match, the length of "duration=", and atof stops at
    // the line break after it.
    const auto at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::atof(probe.c_str() + at + 9), 3.0, 0.05) << probe;
  }
  std::string report;
  // A missing input ends with status 1; a run with no operands ends with status 2.
  EXPECT_EQ(Shell("'" + tool + "' '" + dir + "/none.mp3'", &report), 1);
  EXPECT_EQ(Shell("'" + tool + "'", &report), 2);
  // The folder is removed only when no ASSERT above has returned early.
  vexa::base::RemoveAll(dir);
}

// An output that is the input, by whatever name, is refused before a byte is
// written: the input survives as it was.
TEST(ArasCatTest, RefusesToWriteOverItsInput) {
  if (!HaveProgram("ffmpeg")) {
    if (CheckersRequired()) FAIL() << "ffmpeg missing";
    GTEST_SKIP() << "ffmpeg missing";
  }
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-arascat-");
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/aras-cat";
  for (const char* name : {"a.wav", "a.mp3"}) {
    SCOPED_TRACE(name);
    const std::string in = dir + "/" + name;
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 '" + in + "'"), 0);
    // -sf makes a symbolic link; -f without -s makes a hard link, the same file under a second
    // name.
    ASSERT_EQ(Shell("ln -sf '" + in + "' '" + dir + "/link' && ln -f '" + in + "' '" + dir + "/hard'"), 0);
    std::string before;
    ASSERT_TRUE(vexa::base::ReadFile(in, &before));
    // The input is named as the output in five ways: its own path, the symbolic link, the hard
    // link, and a path that climbs out of dir and back in by its base name. The fifth is "-" for
    // standard output, which the shell appends to the input itself.
    const std::string outputs[] = {"'" + in + "'", "'" + dir + "/link'", "'" + dir + "/hard'",
                                   "'" + dir + "/../" + vexa::base::BaseName(dir) + "/" + name + "'",
                                   "- >>'" + in + "'"};
    for (const std::string& out : outputs) {
      std::string report;
      // Grouped, so that only the tool's standard output goes where out says.
      EXPECT_EQ(Shell("{ '" + tool + "' '" + in + "' " + out + "; }", &report), 2) << out << "\n" << report;
      EXPECT_NE(report.find("is the input"), std::string::npos) << report;
      std::string after;
      ASSERT_TRUE(vexa::base::ReadFile(in, &after));
      // Comparing every byte shows that nothing was appended or cut, even where the shell opened
      // the input for appending before the tool ran.
      EXPECT_TRUE(after == before) << out << ": the input changed";
    }
  }
  vexa::base::RemoveAll(dir);
}

// An input that cannot be decoded is named with why: the system's reason
// when it cannot be opened (nothing there, a folder, a FIFO, no permission),
// the name when no reader takes its kind, the reader's reason when its
// contents are not what its name says. Nothing is written.
TEST(ArasCatTest, AnInputThatCannotBeReadIsNamedWithWhy) {
  // The folder must be reachable by another user, because the private.mp3 case runs the tool as
  // nobody inside it.
  const std::string dir = vexa::testsupport::OtherUserReachableTempDir("vexa-arascat-");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(vexa::base::MakeDirs(dir + "/folder.mp3"));
  ASSERT_EQ(::mkfifo((dir + "/pipe.mp3").c_str(), 0600), 0);
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/words.mp3", "these are words, not music\n"));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/words.wav", "these are words, not music\n"));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/notes.txt", "these are words, not music\n"));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/private.mp3", "root's own"));
  // Mode 0600 leaves private.mp3 to its owner, so "Permission denied" can be expected only from a
  // run as another user.
  ASSERT_EQ(::chmod((dir + "/private.mp3").c_str(), 0600), 0);
  std::string whyNoOtherUser;
  const std::string otherBuild = vexa::testsupport::OtherUserBuildDir(&whyNoOtherUser);
  struct Case {
    std::string input;
    std::string said;
    bool asOtherUser = false;
  } const cases[] = {
      {"missing.mp3", "cannot open '" + dir + "/missing.mp3': No such file or directory"},
      {"folder.mp3", "'" + dir + "/folder.mp3' is a folder, not a file"},
      {"pipe.mp3", "'" + dir + "/pipe.mp3' is a FIFO, not a regular file"},
      {"private.mp3", "cannot open '" + dir + "/private.mp3': Permission denied", true},
      {"notes.txt",
       "'" + dir + "/notes.txt': its name does not end in .wav, .mp3 or .wma, the kinds of file the readers take"},
      {"words.mp3", "'" + dir + "/words.mp3' cannot be read as an MP3 file: no MPEG audio frame was found in it"},
      {"words.wav", "'" + dir + "/words.wav' cannot be read as a WAV file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string tool = "'" + std::string(VEXA_BUILD_DIR) + "/bin/aras-cat'";
    if (c.asOtherUser) {
      // Root reads every file: another user is refused this one.
      if (otherBuild.empty()) {
        std::printf("skipped: %s (%s)\n", c.input.c_str(), whyNoOtherUser.c_str());
        continue;
      }
      // The run as nobody uses the other user's copy of the tool, with TMPDIR pointed into the
      // shared folder.
      tool = "env TMPDIR='" + dir + "' " + vexa::testsupport::AsUser(vexa::testsupport::kNobodyId) + "'" +
             vexa::testsupport::OtherUserProgram("aras-cat") + "'";
    }
    std::string said;
    EXPECT_EQ(Shell(tool + " '" + dir + "/" + c.input + "' '" + dir + "/out.wav'", &said), 1) << said;
    // rfind from position 0 only matches at the start, so each case's text must be a prefix. The
    // words.wav text ends at ": " because the reader's reason is not pinned down.
    EXPECT_EQ(said.rfind("aras-cat: " + c.said, 0), 0u) << said;
    // The only line break must be the last character: the message is exactly one line.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    // A refused input must leave no out.wav behind.
    EXPECT_FALSE(vexa::base::FileExists(dir + "/out.wav"));
  }
  vexa::base::RemoveAll(dir);
}

// An output in a folder that takes no files says why, in the system's words.
TEST(ArasCatTest, AnOutputThatCannotBeWrittenSaysWhy) {
  if (!HaveProgram("ffmpeg")) {
    if (CheckersRequired()) FAIL() << "ffmpeg missing";
    GTEST_SKIP() << "ffmpeg missing";
  }
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-arascat-");
  const std::string readOnly = dir + "/ro";
  ASSERT_TRUE(vexa::base::MakeDirs(readOnly));
  // The prefix runs the command with readOnly mounted read-only. An empty prefix means no mount
  // namespace is available, so the folder is removed before skipping.
  const std::string prefix = vexa::testsupport::ReadOnlyFolderPrefix(readOnly);
  if (prefix.empty()) {
    vexa::base::RemoveAll(dir);
    GTEST_SKIP() << "no mount namespace for a read-only folder here";
  }
  const std::string in = dir + "/a.wav", tool = std::string(VEXA_BUILD_DIR) + "/bin/aras-cat";
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1 '" + in + "'"), 0);
  // Both a .wav name and a .pcm name must fail alike.
  for (const char* name : {"out.wav", "out.pcm"}) {
    std::string report;
    EXPECT_EQ(Shell(prefix + "'" + tool + "' '" + in + "' '" + readOnly + "/" + name + "'", &report), 1) << report;
    // The output named, and the system's reason.
    EXPECT_EQ(report.rfind("aras-cat: ", 0), 0u) << report;
    EXPECT_NE(report.find(readOnly + "/" + name), std::string::npos) << report;
    // The system's own error text must follow the output's name.
    EXPECT_NE(report.find(": Read-only file system"), std::string::npos) << report;
  }
  vexa::base::RemoveAll(dir);
}

}  // namespace
