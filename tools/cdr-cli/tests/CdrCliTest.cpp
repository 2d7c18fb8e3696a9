// cdr-cli run as a program on a simulated recorder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/base/Path.h"
#include "platform/scsi/SimDrive.h"
#include "tests/support/Checkers.h"
#include "tests/support/FileTree.h"

namespace {

std::string RunTool(const std::string& args, int* status) {
  return vexa::testsupport::ShellOutput(std::string(VEXA_BUILD_DIR) + "/bin/" + args + " 2>&1", status);
}

TEST(CdrCli, ListsWritesReadsAndBlanksADisc) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrcli");
  const std::string sim = dir + "/drive";
  setenv("VEXA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  int status = 0;
  std::string out = RunTool("cdrsim create " + sim + " --media cdrw", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string cli = "cdr-cli --sim " + sim + " ";

  out = RunTool(cli + "drives", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("0: VEXASIM CD-RW SIM 52X   1.00"), std::string::npos) << out;
  EXPECT_NE(out.find("CDR CDRW WRITETAO WRITESAO"), std::string::npos) << out;
  EXPECT_NE(out.find("write speed 52"), std::string::npos) << out;

  vexa::base::WriteFileAtomic(dir + "/data.bin", std::string(2048 * 40 + 100, 'x'));
  out = RunTool(cli + "--log " + dir + "/comslog.txt write --xa " + dir + "/data.bin", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("wrote 41 sectors"), std::string::npos) << out;
  std::string log;
  vexa::base::ReadFile(dir + "/comslog.txt", &log);
  EXPECT_NE(log.find("DoTAOWrite: Finished"), std::string::npos);

  out = RunTool(cli + "toc", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("track 01: data at 0"), std::string::npos) << out;
  EXPECT_NE(out.find("lead-out at 43"), std::string::npos) << out;
  out = RunTool(cli + "disc", &status);
  EXPECT_NE(out.find("disc: complete, erasable, 1 session(s)"), std::string::npos) << out;

  out = RunTool(cli + "write " + dir + "/data.bin", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "cdr-cli: the disc in the drive is closed: nothing more can be written to it until it is blanked; "
                 "nothing was written\n");

  out = RunTool(cli + "blank", &status);
  EXPECT_EQ(status, 0) << out;
  out = RunTool(cli + "disc", &status);
  EXPECT_NE(out.find("disc: blank, erasable"), std::string::npos) << out;
  out = RunTool(cli + "-d 3 disc", &status);
  EXPECT_EQ(status, 1);

  // Fixed packets on a small rewritable disc.
  const std::string small = dir + "/small";
  RunTool("cdrsim create " + small + " --media cdrw --capacity 1100", &status);
  ASSERT_EQ(status, 0);
  const std::string fp = "cdr-cli --sim " + small + " ";
  out = RunTool(fp + "packet-write " + dir + "/data.bin", &status);
  EXPECT_EQ(status, 1) << out;
  out = RunTool(fp + "format-fp --packet 0", &status);
  EXPECT_EQ(status, 2) << out;
  out = RunTool(fp + "format-fp --packet 16", &status);
  EXPECT_EQ(status, 0) << out;
  out = RunTool(fp + "packet-write --at 32 " + dir + "/data.bin", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("wrote 48 blocks at 32 in packets of 16"), std::string::npos) << out;
  out = RunTool(fp + "packet-write --at 8 " + dir + "/data.bin", &status);
  EXPECT_EQ(status, 1) << out;
  unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
}

// A 44.1 kHz 16-bit stereo WAV file of n sample frames.
std::string Wav(std::uint32_t frames) {
  std::string w = "RIFF";
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto put16 = [&](unsigned v) {
    w.push_back(static_cast<char>(v));
    w.push_back(static_cast<char>(v >> 8));
  };
  put32(36 + frames * 4);
  w += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(2);
  put32(44100);
  put32(176400);
  put16(4);
  put16(16);
  w += "data";
  put32(frames * 4);
  for (std::uint32_t i = 0; i < frames * 4; ++i) w.push_back(static_cast<char>(i * 7));
  return w;
}

// The log never replaces what the user has: a file the command reads (by
// any name, a name that begins with '-' included), a simulated recorder's
// file (by any name, whether --sim, VEXA_SCSI_TRANSPORT or the registry's
// SCSI_TRANSPORT chose the recorder; the registry's recorder also when the
// run is given another; any folder that holds drive.conf, whichever
// recorder the run uses), a file that is no log of this tool, a link or a
// folder is refused with status 2 before a drive is opened, and nothing in
// the folder changes, the drive's trace included.
TEST(CdrCli, ALogIsNeverWrittenOverAnythingButAnEarlierLog) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrcli-log");
  const std::string sim = dir + "/drive";
  setenv("VEXA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  int status = 0;
  std::string out = RunTool("cdrsim create " + sim + " --media cdr", &status);
  ASSERT_EQ(status, 0) << out;
  // The registry names the recorder too, as the README sets up a machine.
  out = RunTool("vexa-reg add 'HKLM\\SOFTWARE\\Tervane\\Kv Orlune Disc\\CurrentVersion' /v SCSI_TRANSPORT /d 'sim:" +
                    sim + "' /f",
                &status);
  ASSERT_EQ(status, 0) << out;
  // Once opened, a recorder has its tray lock, an empty file; so has a
  // second recorder that no setting names.
  const std::string other = dir + "/other";
  out = RunTool("cdrsim create " + other + " --media cdr", &status);
  ASSERT_EQ(status, 0) << out;
  for (const std::string& recorder : {sim, other}) {
    out = RunTool("cdr-cli --sim " + recorder + " disc", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(vexa::base::FileExists(recorder + "/tray.lock"));
  }
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/a.wav", Wav(44100)));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/data.bin", std::string(2048 * 3, 'd')));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/notes.txt", "my notes, not a log\n"));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/-prev.log", "0001.000  cdr-cli drive-command log\n"));
  ASSERT_EQ(link((dir + "/a.wav").c_str(), (dir + "/other-name.wav").c_str()), 0);
  ASSERT_EQ(link((sim + "/tray.lock").c_str(), (dir + "/tray-link.log").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/notes.txt").c_str(), (dir + "/link.log").c_str()), 0);
  ASSERT_EQ(symlink(sim.c_str(), (dir + "/drive-link").c_str()), 0);
  vexa::base::MakeDirs(dir + "/logs");
  const std::string cli = "cdr-cli --sim " + sim + " ";
  const std::string inFolder = "' is in the simulated recorder's folder '" + sim +
                               "', whose files are the drive's; give another log file";
  enum Drive { kSim, kVariable, kRegistry };
  struct Case {
    std::string command;
    std::string message;
    Drive drive = kSim;  // how the recorder is chosen (--sim is in the command)
    std::string cwd = "";
  } cases[] = {
      {cli + "--log " + dir + "/a.wav audio --sao " + dir + "/a.wav",
       "the log '" + dir + "/a.wav' is the input '" + dir + "/a.wav'; give another log file"},
      {cli + "--log " + dir + "/other-name.wav audio --raw --title T " + dir + "/a.wav=One/Me",
       "the log '" + dir + "/other-name.wav' is the input '" + dir + "/a.wav'; give another log file"},
      {cli + "--log " + dir + "/data.bin write --xa " + dir + "/data.bin",
       "the log '" + dir + "/data.bin' is the input '" + dir + "/data.bin'; give another log file"},
      {cli + "--log " + dir + "/data.bin packet-write --at 16 " + dir + "/data.bin",
       "the log '" + dir + "/data.bin' is the input '" + dir + "/data.bin'; give another log file"},
      {cli + "--log " + sim + "/drive.conf disc",
       "the log '" + sim + "/drive.conf' is in the simulated recorder's folder '" + sim +
           "', whose files are the drive's; give another log file"},
      {"cdr-cli --log " + sim + "/new.log toc",
       "the log '" + sim + "/new.log' is in the simulated recorder's folder '" + sim +
           "', whose files are the drive's; give another log file",
       kVariable},
      {"cdr-cli --log " + sim + "/tray.lock disc", "the log '" + sim + "/tray.lock" + inFolder, kRegistry},
      {"cdr-cli --log " + sim + "/new.log toc", "the log '" + sim + "/new.log" + inFolder, kRegistry},
      {"cdr-cli -d 0 --log " + dir + "/drive-link/new.log toc", "the log '" + dir + "/drive-link/new.log" + inFolder,
       kRegistry},
      // The run uses another recorder: the registry's is still the drive's.
      {"cdr-cli --sim " + other + " --log " + sim + "/tray.lock disc", "the log '" + sim + "/tray.lock" + inFolder},
      {"cdr-cli --sim " + other + " --log " + dir + "/tray-link.log disc",
       "the log '" + dir + "/tray-link.log' is '" + sim + "/tray.lock', a file of the simulated recorder's folder '" +
           sim + "', whose files are the drive's; give another log file"},
      // A recorder no setting names is known by its drive.conf.
      {cli + "--log " + other + "/tray.lock disc",
       "the log '" + other + "/tray.lock' is in the simulated recorder's folder '" + other +
           "', whose files are the drive's; give another log file"},
      {cli + "--log " + other + "/new.log disc",
       "the log '" + other + "/new.log' is in the simulated recorder's folder '" + other +
           "', whose files are the drive's; give another log file"},
      {cli + "--log " + dir + "/tray-link.log disc",
       "the log '" + dir + "/tray-link.log' is '" + sim + "/tray.lock', a file of the simulated recorder's folder '" +
           sim + "', whose files are the drive's; give another log file"},
      {cli + "--log -prev.log packet-write -- -prev.log", "the log '-prev.log' is the input '-prev.log'; give another log file",
       kSim, dir},
      {cli + "--log " + dir + "/notes.txt drives",
       "'" + dir + "/notes.txt' is not a log of cdr-cli (its first line does not read \"cdr-cli drive-command log\"); "
       "it is left as it is: give a new file or an earlier log"},
      {cli + "--log " + dir + "/link.log drives", "'" + dir + "/link.log' is a symbolic link; no log is written through it"},
      {cli + "--log " + dir + "/logs disc", "'" + dir + "/logs' is a folder, not a log file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto before = vexa::testsupport::FileTree(dir);
    // Without --sim the recorder comes from the variable or the registry.
    const std::string env = c.drive == kVariable ? "VEXA_SCSI_TRANSPORT=sim:" + sim + " " : "";
    const std::string cd = c.cwd.empty() ? "" : "cd '" + c.cwd + "' && ";
    out = vexa::testsupport::ShellOutput(cd + env + std::string(VEXA_BUILD_DIR) + "/bin/" + c.command + " 2>&1",
                                         &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_EQ(out, "cdr-cli: " + c.message + "\n");
    EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before) << "a file changed";
  }

  // A log of this tool begins with its line, and is begun anew the next
  // time; so is an empty file.
  const std::string log = dir + "/logs/coms.txt";
  for (int round = 0; round < 2; ++round) {
    out = RunTool(cli + "--log " + log + " disc", &status);
    EXPECT_EQ(status, 0) << out;
    std::string text;
    ASSERT_TRUE(vexa::base::ReadFile(log, &text));
    EXPECT_EQ(text.substr(8, 27), "  cdr-cli drive-command log") << text;
    EXPECT_EQ(text.find("drive-command log", 40), std::string::npos) << "the old log was kept\n" << text;
  }
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/empty.txt", ""));
  out = RunTool(cli + "--log " + dir + "/empty.txt disc", &status);
  EXPECT_EQ(status, 0) << out;
  std::string text;
  ASSERT_TRUE(vexa::base::ReadFile(dir + "/empty.txt", &text));
  EXPECT_EQ(text.substr(10, 25), "cdr-cli drive-command log") << text;

  // --help says how a log is recognised, and touches nothing.
  const auto before = vexa::testsupport::FileTree(dir);
  out = vexa::testsupport::ShellOutput(std::string(VEXA_BUILD_DIR) + "/bin/" + cli + "--help 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"cdr-cli drive-command log\""), std::string::npos) << out;
  EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before);
  unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
}

// A log that cannot be opened (its folder missing, a read-only mount) is
// said before a drive is opened, with status 2 and nothing changed; one the
// file system does not take in full (a full disk) is said once the command
// has run, which then fails.
TEST(CdrCli, ALogThatCannotBeWrittenIsSaid) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrcli-nolog");
  const std::string sim = dir + "/drive";
  setenv("VEXA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  int status = 0;
  std::string out = RunTool("cdrsim create " + sim + " --media cdr", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/cdr-cli";
  const std::string cli = tool + " --sim " + sim + " ";

  auto before = vexa::testsupport::FileTree(dir);
  out = vexa::testsupport::ShellOutput(cli + "--log " + dir + "/missing/x.log disc 2>&1", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_EQ(out, "cdr-cli: no log can be written: cannot open '" + dir +
                     "/missing/x.log': No such file or directory\n");
  EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before) << "a file changed";

  vexa::base::MakeDirs(dir + "/logs");
  const std::string earlier = "0001.000  cdr-cli drive-command log\n";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/logs/old.log", earlier));
  const std::string readOnly = vexa::testsupport::ReadOnlyFolderPrefix(dir + "/logs");
  const std::string small = vexa::testsupport::HaveProgram("unshare") &&
                                    vexa::testsupport::Shell("unshare -rm true") == 0
                                ? "unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs \"$0\" && "
                                  "{ head -c 1048576 /dev/zero > \"$0/fill\"; exec \"$@\"; }' '" +
                                      dir + "/logs' "
                                : "";
  if (readOnly.empty() || small.empty()) GTEST_SKIP() << "no mount namespace for a read-only or a small file system";
  before = vexa::testsupport::FileTree(dir);
  out = vexa::testsupport::ShellOutput(readOnly + cli + "--log " + dir + "/logs/old.log disc 2>&1", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_EQ(out, "cdr-cli: no log can be written: cannot open '" + dir + "/logs/old.log': Read-only file system\n");
  EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before) << "a file changed";

  out = vexa::testsupport::ShellOutput(small + cli + "--log " + dir + "/logs/new.log disc 2>&1", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("disc: blank, 1 session(s)"), std::string::npos) << out;
  EXPECT_NE(out.find("cdr-cli: the log '" + dir + "/logs/new.log' is incomplete: cannot write '" + dir +
                     "/logs/new.log': No space left on device\n"),
            std::string::npos)
      << out;
  unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
}

// Numbers are read whole and within their range, before anything is opened:
// one out of range, with anything before or after its digits, or no number
// at all is refused with status 2, naming the switch and the value, and the
// recorder's folder stays as it was (its trace included). A drive number
// that is in range but names no drive fails with status 1.
TEST(CdrCli, NumbersOutOfRangeAreRefusedBeforeAnythingIsOpened) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrcli-numbers");
  const std::string sim = dir + "/drive";
  setenv("VEXA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  int status = 0;
  std::string out = RunTool("cdrsim create " + sim + " --media cdrw", &status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/a.wav", Wav(44100)));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/data.bin", std::string(2048 * 3, 'd')));
  const std::string cli = "cdr-cli --sim " + sim + " ";
  const std::string wav = " " + dir + "/a.wav";
  const std::string data = " " + dir + "/data.bin";
  // The commands by name, so that no line below reads as a program's own
  // command line (write(1) is a program too).
  const std::string write = "write", audio = "audio", format_fp = "format-fp", packet_write = "packet-write";
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"-d 99999999999 disc", "-d takes a whole number from 0 to 63, not '99999999999'"},
      {"-d 4294967296 disc", "-d takes a whole number from 0 to 63, not '4294967296'"},
      {"-d -1 disc", "-d takes a whole number from 0 to 63, not '-1'"},
      {"-d 64 toc", "-d takes a whole number from 0 to 63, not '64'"},
      {"-d 1x disc", "-d takes a whole number from 0 to 63, not '1x'"},
      {"-d ' 1' disc", "-d takes a whole number from 0 to 63, not ' 1'"},
      {"-d +1 disc", "-d takes a whole number from 0 to 63, not '+1'"},
      {"-d 0x1 disc", "-d takes a whole number from 0 to 63, not '0x1'"},
      {"-d '' disc", "-d takes a whole number from 0 to 63, not ''"},
      {write + " --speed -5" + data, "--speed takes a whole number from 1 to 255, not '-5'"},
      {write + " --speed 99999999999" + data, "--speed takes a whole number from 1 to 255, not '99999999999'"},
      {write + " --speed 0" + data, "--speed takes a whole number from 1 to 255, not '0'"},
      {write + " --speed 4x" + data, "--speed takes a whole number from 1 to 255, not '4x'"},
      {audio + " --sao --gap 2147483500" + wav + wav, "--gap takes a whole number from 0 to 404849, not '2147483500'"},
      {audio + " --sao --gap -1" + wav + wav, "--gap takes a whole number from 0 to 404849, not '-1'"},
      {format_fp + " --packet 33", "--packet takes a whole number from 1 to 32, not '33'"},
      {format_fp + " --packet 0", "--packet takes a whole number from 1 to 32, not '0'"},
      {packet_write + " --at -16" + data, "--at takes a whole number from 0 to 404849, not '-16'"},
      {packet_write + " --at 404850" + data, "--at takes a whole number from 0 to 404849, not '404850'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto before = vexa::testsupport::FileTree(dir);
    out = RunTool(cli + c.args, &status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_EQ(out, "cdr-cli: " + c.message + "\n");
    EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before) << "a file changed";
  }
  out = RunTool(cli + "-d 63 disc", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out, "cdr-cli: no drive 63\n");
  unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
}

// A file to write is never taken whole into memory when it could not fit
// on a disc, and one that is no regular file is refused as what it is: a
// FIFO would wait for ever, a device never end.
TEST(CdrCli, AFileLargerThanADiscOrNoRegularFileIsRefusedByName) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrcli-inputs");
  const std::string sim = dir + "/drive";
  setenv("VEXA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  int status = 0;
  std::string out = RunTool("cdrsim create " + sim + " --media cdrw", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string huge = dir + "/huge.wav", fifo = dir + "/pipe.wav";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(huge, Wav(44100)));
  ASSERT_EQ(::truncate(huge.c_str(), 10LL << 30), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"audio --sao " + huge, "'" + huge + "' is too large to be read: 10 GB"},
      {"packet-write " + huge, "'" + huge + "' is too large to be read: 10 GB"},
      {"audio --sao " + fifo, "'" + fifo + "' is a FIFO, not a regular file"},
      {"packet-write /dev/zero", "'/dev/zero' is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    out = RunTool("cdr-cli --sim " + sim + " " + c.args, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
}

// A track is written from a file only when the file is a regular one and
// fits the room the blank has left, as the drive tells it: anything else is
// refused by name, with its size and the room, before the first write, and
// the disc stays as it was (a CD-R written until the drive stops is lost).
// Every road that writes a track from a file: cdr-cli's write, audio and
// packet-write, vcd-mkimage onto its own blank, and vexasdk-cli's disc.
// Each case on a fresh recorder; what fits exactly is written.
TEST(CdrCli, AFileThatDoesNotFitTheBlankOrIsNoRegularFileLeavesItAsItWas) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrcli-room");
  setenv("VEXA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  const std::string in = dir + "/in/", bin = std::string(VEXA_BUILD_DIR) + "/bin/";
  ASSERT_TRUE(vexa::base::MakeDirs(in + "folder"));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "big.bin", std::string(4000000, 'b')));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "exact.bin", std::string(1000 * 2048, 'e')));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "over.bin", std::string(1000 * 2048 + 1, 'o')));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "empty.bin", ""));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "sparse.bin", "s"));
  ASSERT_EQ(::truncate((in + "sparse.bin").c_str(), 10LL << 30), 0);
  ASSERT_EQ(::mkfifo((in + "pipe.bin").c_str(), 0600), 0);
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "fits.wav", Wav(1000 * 588)));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "long.wav", Wav(1001 * 588)));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "short.wav", Wav(44100)));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "packets.bin", std::string(2000 * 2048, 'p')));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(in + "huge.txt", "fs 1\nfile " + in + "sparse.bin /HUGE.BIN\n"));
  const std::string photo = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples/photos/boats.jpg";
  const std::string room = ", and the disc has room for 1000 sectors (2048000 bytes); nothing was written";
  // A command line, with @S for the recorder's folder.
  const std::string cli = bin + "cdr-cli --sim @S ";
  struct Case {
    std::string command;
    int status;
    std::string said;        // found in what the command said
    bool formatted = false;  // a CD-RW formatted for packets of 16, not a blank CD-R
  } cases[] = {
      {cli + "write " + in + "big.bin", 1, "'" + in + "big.bin' is 4000000 bytes (1954 sectors)" + room},
      {cli + "write --xa " + in + "over.bin", 1, "'" + in + "over.bin' is 2048001 bytes (1001 sectors)" + room},
      {cli + "write " + in + "sparse.bin", 1, "'" + in + "sparse.bin' is 10737418240 bytes (5242880 sectors)" + room},
      {cli + "write --open " + in + "folder", 1, "'" + in + "folder' is a folder, not a file; nothing was written"},
      {cli + "write " + in + "pipe.bin", 1, "'" + in + "pipe.bin' is a FIFO, not a regular file; nothing was written"},
      {cli + "write /dev/zero", 1, "'/dev/zero' is a character device, not a regular file; nothing was written"},
      {cli + "write " + in + "empty.bin", 1, "'" + in + "empty.bin' is empty: a track needs at least one sector"},
      {cli + "audio --sao " + in + "long.wav", 1,
       "the tracks of '" + in + "long.wav' take 1001 sectors with their pauses, and the disc has room for 1000 "
       "sectors (2352000 bytes); nothing was written"},
      {cli + "audio --raw " + in + "fits.wav " + in + "short.wav=Two", 1,
       "the tracks of '" + in + "fits.wav', '" + in + "short.wav' take 1450 sectors with their pauses"},
      {cli + "packet-write --at 16 " + in + "packets.bin", 1,
       "'" + in + "packets.bin' is 4096000 bytes (2000 blocks in packets of 16), and the packet track has room for "
       "1072 blocks from block 16; nothing was written",
       true},
      {"VEXA_SCSI_TRANSPORT=sim:@S " + bin + "vexasdk-cli make-disc --temp " + dir + " " + photo, 1,
       "The disc is too small: the disc image needs 98 MB (50002 sectors) and the disc has 1 MB (1000 sectors) free."},
      // Its own blank, beside the image it would make.
      {bin + "vcd-mkimage " + in + "huge.txt " + dir + "/out/huge.bin", 1,
       "vcd-mkimage: the image " + in + "huge.txt describes takes 5244180 sectors (12334311360 bytes), and the "
       "recorder's blank CD-R has room for 359849 sectors; nothing was written"},
      // What fits exactly is written.
      {cli + "write --xa " + in + "exact.bin", 0, "wrote 1000 sectors"},
      {cli + "audio --sao " + in + "fits.wav", 0, "wrote 1 tracks, lead-out at 1000"},
  };
  ASSERT_TRUE(vexa::base::MakeDirs(dir + "/out"));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string sim = dir + "/drive" + std::to_string(++n);
    int status = 0;
    std::string out = RunTool("cdrsim create " + sim + " --media " +
                                  (c.formatted ? "cdrw --capacity 1100" : "cdr --capacity 1000"),
                              &status);
    ASSERT_EQ(status, 0) << out;
    if (c.formatted) {
      out = RunTool("cdr-cli --sim " + sim + " format-fp --packet 16", &status);
      ASSERT_EQ(status, 0) << out;
    }
    // The disc as the recorder keeps it, its image included (the drive's
    // trace of the commands it was given and the locks of the programs
    // that used it aside).
    auto disc = [&] {
      auto tree = vexa::testsupport::FileTree(sim);
      for (const char* kept : {"/trace.txt", "/drive.lock", "/tray.lock"}) tree.erase(sim + kept);
      return tree;
    };
    const auto before = disc();
    std::string command = c.command;
    for (std::size_t at; (at = command.find("@S")) != std::string::npos;) command.replace(at, 2, sim);
    out = vexa::testsupport::ShellOutput(command + " 2>&1", &status);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    if (c.status != 0) {
      EXPECT_TRUE(disc() == before) << "the disc changed:\n" << RunTool("cdrsim disc " + sim, &status);
      EXPECT_TRUE(vexa::testsupport::FileTree(dir + "/out").empty()) << "an output was left";
    } else {
      EXPECT_NE(RunTool("cdrsim disc " + sim, &status).find(", complete, "), std::string::npos);
    }
  }
  unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
}

// A refusal says what stands in the way, before anything is written (status
// 1, the disc as it was): a closed disc takes no track or session, a packet
// write starts where a packet does, and a --sim folder that is not there (or
// is no folder) is named as the user gave it.
TEST(CdrCli, ARefusalNamesWhatStandsInTheWay) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrcli-refusals");
  setenv("VEXA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  const std::string closed = dir + "/closed", packets = dir + "/packets", data = dir + "/data.bin";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(data, std::string(2048 * 40, 'd')));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/a.wav", Wav(44100)));
  int status = 0;
  for (const std::string& step :
       {"cdrsim create " + closed + " --media cdr", "cdr-cli --sim " + closed + " write " + data,
        "cdrsim create " + packets + " --media cdrw --capacity 2000", "cdr-cli --sim " + packets +
                                                                          " format-fp --packet 16"}) {
    const std::string out = RunTool(step, &status);
    ASSERT_EQ(status, 0) << step << "\n" << out;
  }
  const std::string isClosed = "the disc in the drive is closed: nothing more can be written to it; nothing was written";
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"--sim " + closed + " write " + data, isClosed},
      {"--sim " + closed + " write --xa --open " + data, isClosed},
      {"--sim " + closed + " audio --sao " + dir + "/a.wav", isClosed},
      {"--sim " + packets + " packet-write --at 1800 " + data,
       "--at 1800 is not the start of a packet: the track is written in packets of 16 blocks, from a block that is a "
       "multiple of 16 (1792 or 1808); nothing was written"},
      {"--sim " + packets + " packet-write --at 1 " + data,
       "--at 1 is not the start of a packet: the track is written in packets of 16 blocks, from a block that is a "
       "multiple of 16 (0 or 16); nothing was written"},
      {"--sim " + dir + "/missing disc",
       "the simulated recorder's folder '" + dir + "/missing' (--sim) does not exist; cdrsim create FOLDER makes one"},
      {"--sim " + data + " drives",
       "the simulated recorder's folder '" + data + "' (--sim) is a regular file, not a folder; cdrsim create FOLDER "
       "makes one"},
  };
  // Every file but the recorders' traces and locks, which any run that
  // opens a recorder touches.
  auto discs = [&] {
    auto tree = vexa::testsupport::FileTree(dir);
    for (const std::string& recorder : {closed, packets}) {
      for (const char* kept : {"/trace.txt", "/drive.lock", "/tray.lock"}) tree.erase(recorder + kept);
    }
    return tree;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto before = discs();
    const std::string out = RunTool("cdr-cli " + c.args, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, "cdr-cli: " + c.message + "\n");
    EXPECT_TRUE(discs() == before) << "a disc changed";
  }
  unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
}

// A recorder another program holds is said to be busy, naming the process
// that has it, both for a command and in the list of drives.
TEST(CdrCli, ABusyDriveIsSaidBusy) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "cdrcli-busy");
  const std::string sim = dir + "/drive";
  setenv("VEXA_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
  int status = 0;
  std::string out = RunTool("cdrsim create " + sim + " --media cdr", &status);
  ASSERT_EQ(status, 0) << out;
  std::string error;
  const auto held = vexa::scsi::sim::FolderLock::Take(sim, &error);
  ASSERT_TRUE(held) << error;
  const std::string busy = "the recorder " + sim + " is busy: process " + std::to_string(getpid()) + " is using it";
  out = RunTool("cdr-cli --sim " + sim + " disc", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out, "cdr-cli: drive 0: " + busy + "\n");
  out = RunTool("cdr-cli --sim " + sim + " drives", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "0: " + busy + "\n");
  unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
}

}  // namespace
