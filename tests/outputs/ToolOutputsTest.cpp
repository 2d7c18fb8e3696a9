// Every tool that writes a file, run where another user got there first:
// a symbolic link at the output path (to a file the link's maker wants
// overwritten), another user's FIFO (which would hand them the output), and
// another user's world-writable file (which must be replaced, never written
// in place: a hard link to it keeps the old contents). Each is refused with
// its reason or replaced by a file no other user may change.
//
// And every tool whose output could take the place of what it reads or of
// a simulated recorder's file: an output holding an input's bytes (a copy,
// or the input itself seen through an overlay mount, where its device and
// inode differ) and an output among a recorder's files are refused, and
// what the user gave on the command line is shown escaped in what the tool
// says.
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Path.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/Checkers.h"
#include "tests/support/FileTree.h"
#include "tests/support/OtherUser.h"

namespace {

using vexa::testsupport::Shell;

constexpr uid_t kOtherUser = 12345;
constexpr uid_t kNobody = 65534;

const std::string kBin = std::string(VEXA_BUILD_DIR) + "/bin/";
const std::string kSamples = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples";

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Read(const std::string& path) {
  std::string s;
  vexa::base::ReadFile(path, &s);
  return s;
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// A tool and how it is told to write: Command(folder, output) is the
// command line; the output is the file at path Output(folder) (a folder
// tool writes a fixed name into the folder it is given).
struct Tool {
  std::string name;
  std::function<std::string(const std::string& in, const std::string& folder)> command;
  std::string file;  // the output's name inside folder
  bool saysWhy;      // refuses with the output rules' reason (else it goes on without that output)
  bool asNobody;     // can run as another user (needs no registry of its own)
};

class ToolOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-outputs-");
    ASSERT_FALSE(dir_.empty());
    chmod(dir_.c_str(), 0755);
    in_ = dir_ + "/in";
    vexa::base::MakeDirs(in_);
    chmod(in_.c_str(), 0755);
    Shell("cp " + Quote(kSamples + "/photos/boats.jpg") + " " + Quote(kSamples + "/music/theme.mp3") + " " +
          Quote(in_));
    vexa::base::WriteFileAtomic(in_ + "/lists.txt", "max 1\n");
    vexa::base::MakeDirs(in_ + "/tree");
    vexa::base::WriteFileAtomic(in_ + "/tree/a.txt", "a file\n");
    for (const char* f : {"/boats.jpg", "/theme.mp3", "/lists.txt", "/tree/a.txt"}) chmod((in_ + f).c_str(), 0644);
    chmod((in_ + "/tree").c_str(), 0755);
  }
  void TearDown() override { vexa::base::RemoveAll(dir_); }

  // A fresh folder for one case, writable by everyone (not sticky): a
  // rename there replaces whoever's file is in it.
  std::string Folder(const std::string& name) {
    const std::string f = dir_ + "/" + name;
    vexa::base::MakeDirs(f);
    chmod(f.c_str(), 0777);
    return f;
  }

  // The tools, run from the build tree's bin/ folder binDir.
  static std::vector<Tool> Tools(const std::string& binDir = kBin) {
    auto bin = [binDir](const char* t) { return Quote(binDir + t); };
    return {
        {"aras-cat", [=](auto& in, auto& f) { return bin("aras-cat") + " -q " + Quote(in + "/theme.mp3") + " " + Quote(f + "/out.wav"); },
         "out.wav", true, true},
        {"vcd-encode audio", [=](auto& in, auto& f) { return bin("vcd-encode") + " audio " + Quote(f + "/out.mp2") + " " + Quote(in + "/theme.mp3"); },
         "out.mp2", true, true},
        {"vcd-encode video", [=](auto& in, auto& f) { return bin("vcd-encode") + " video -f 3 " + Quote(f + "/out.mpg") + " " + Quote(in + "/boats.jpg"); },
         "out.mpg", true, true},
        {"vcd-lists LOT", [=](auto& in, auto& f) { return bin("vcd-lists") + " " + Quote(in + "/lists.txt") + " " + Quote(f + "/LOT.VCD") + " " + Quote(f + "/PSD.VCD"); },
         "LOT.VCD", true, true},
        {"vcd-lists PSD", [=](auto& in, auto& f) { return bin("vcd-lists") + " " + Quote(in + "/lists.txt") + " " + Quote(f + "/LOT.VCD") + " " + Quote(f + "/PSD.VCD"); },
         "PSD.VCD", true, true},
        {"vidlathe-cli", [=](auto& in, auto& f) { return bin("vidlathe-cli") + " still 5 " + Quote(f + "/out.mpg") + " " + Quote(in + "/boats.jpg"); },
         "out.mpg", true, true},
        {"isofs-mkimage", [=](auto& in, auto& f) { return bin("isofs-mkimage") + " " + Quote(in + "/tree") + " " + Quote(f + "/out.iso"); },
         "out.iso", true, true},
        {"pdf-demo", [=](auto&, auto& f) { return bin("pdf-demo") + " " + Quote(f + "/out.pdf"); }, "out.pdf", true, true},
        {"vexaprt-make", [=](auto& in, auto& f) { return bin("vexaprt-make") + " " + Quote(f) + " " + Quote(in + "/boats.jpg"); },
         "CONTACT.PDF", true, false},
        {"vexa-img", [=](auto& in, auto& f) { return bin("vexa-img") + " any2jpg " + Quote(in + "/boats.jpg") + " " + Quote(f + "/out.jpg"); },
         "out.jpg", true, false},
        {"vexa-album", [=](auto&, auto& f) { return bin("vexa-album") + " new " + Quote(f + "/out.xml"); }, "out.xml", true, false},
        {"uicommon-demo", [=](auto&, auto& f) { return "env QT_QPA_PLATFORM=offscreen " + bin("uicommon-demo") + " --screenshot " + Quote(f + "/shot.png"); },
         "shot.png", true, false},
        {"cdr-cli --log", [=](auto&, auto& f) { return bin("cdr-cli") + " --sim " + Quote(f + "/nodrive") + " --log " + Quote(f + "/coms.txt") + " drives"; },
         "coms.txt", true, true},
    };
  }

  std::string dir_, in_;
};

// A link at the output path: the file it points to is never written, the
// link stays, and the refusal names the reason.
TEST_F(ToolOutputs, APlantedLinkIsNeverWrittenThrough) {
  int n = 0;
  for (const Tool& t : Tools()) {
    SCOPED_TRACE(t.name);
    const std::string folder = Folder("link" + std::to_string(++n));
    const std::string victim = dir_ + "/victim" + std::to_string(n);
    ASSERT_TRUE(vexa::base::WriteFileAtomic(victim, "VICTIM"));
    const std::string out = folder + "/" + t.file;
    ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);
    std::string log;
    const int rc = Shell("timeout 120 " + t.command(in_, folder), &log);
    EXPECT_EQ(Read(victim), "VICTIM") << log;
    EXPECT_TRUE(S_ISLNK(Lstat(out).st_mode));
    if (t.saysWhy) {
      EXPECT_NE(rc, 0) << log;
      EXPECT_NE(log.find("'" + out + "' is a symbolic link"), std::string::npos) << log;
    }
  }
}

// Another user's FIFO at the output path would give them what is written:
// it is not opened (so nothing waits for a reader) and stays as it was.
TEST_F(ToolOutputs, AnotherUsersFifoIsNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "a FIFO of another user needs root to set up";
  int n = 0;
  for (const Tool& t : Tools()) {
    SCOPED_TRACE(t.name);
    const std::string folder = Folder("fifo" + std::to_string(++n));
    const std::string out = folder + "/" + t.file;
    ASSERT_EQ(mkfifo(out.c_str(), 0666), 0);
    ASSERT_EQ(chown(out.c_str(), kOtherUser, kOtherUser), 0);
    std::string log;
    const int rc = Shell("timeout 120 " + t.command(in_, folder), &log);
    EXPECT_NE(rc, 124) << "the tool waited on the FIFO\n" << log;
    EXPECT_TRUE(S_ISFIFO(Lstat(out).st_mode));
    if (t.saysWhy) {
      EXPECT_NE(rc, 0) << log;
      EXPECT_NE(log.find("'" + out + "' is a FIFO of another user"), std::string::npos) << log;
    }
  }
}

// Another user's file that everyone may write, in a folder everyone may
// write: root's output replaces it (a hard link to the old file keeps its
// contents) and is root's own, with no group or world write bits; another
// unprivileged user's output likewise replaces it rather than writing into
// it.
TEST_F(ToolOutputs, AnotherUsersFileIsReplacedNeverWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to set up";
  std::string noOtherUser;
  const std::string otherBuild = vexa::testsupport::OtherUserBuildDir(&noOtherUser);
  if (otherBuild.empty()) std::printf("the runs as another user are skipped: %s\n", noOtherUser.c_str());
  int n = 0;
  for (const bool asNobody : {false, true}) {
    if (asNobody && otherBuild.empty()) continue;
    for (const Tool& t : asNobody ? Tools(otherBuild + "/bin/") : Tools()) {
      if (asNobody && !t.asNobody) continue;
      SCOPED_TRACE(t.name + (asNobody ? " as nobody" : " as root"));
      const std::string folder = Folder("theirs" + std::to_string(++n));
      const std::string out = folder + "/" + t.file, kept = dir_ + "/kept" + std::to_string(n);
      ASSERT_TRUE(vexa::base::WriteFileAtomic(out, "THEIRS"));
      ASSERT_EQ(chown(out.c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(chmod(out.c_str(), 0666), 0);
      ASSERT_EQ(link(out.c_str(), kept.c_str()), 0);
      const std::string as =
          asNobody ? "env TMPDIR=" + Quote(folder) + " " + vexa::testsupport::AsUser(kNobody) : std::string();
      std::string log;
      const int rc = Shell("timeout 120 " + as + t.command(in_, folder), &log);
      // The tool ran (as that user, too): not refused by the loader or the shell.
      EXPECT_TRUE(rc != 124 && rc != 126 && rc != 127 && log.find("error while loading") == std::string::npos)
          << rc << "\n" << log;
      EXPECT_EQ(Read(kept), "THEIRS") << "written in place\n" << log;
      const struct stat st = Lstat(out);
      if (Read(out) != "THEIRS") {
        EXPECT_NE(st.st_uid, kOtherUser) << log;
        EXPECT_EQ(st.st_mode & 022, 0u) << std::oct << st.st_mode << "\n" << log;
        EXPECT_EQ(st.st_uid, asNobody ? kNobody : 0u) << log;
      }
    }
  }
}

// A tool that reads input and writes output: Command(input, folder) is its
// command line, its output the file named file in folder (or folder itself,
// for a tool that writes that name into the folder it is given).
struct Reader {
  std::string name;
  std::string sample;  // the input's bytes: a file of in/
  std::string file;
  std::function<std::string(const std::string& input, const std::string& folder)> command;
};

class SameBytes : public ToolOutputs {
 protected:
  std::vector<Reader> Readers() {
    auto bin = [](const char* t) { return Quote(kBin + t); };
    // A description the image tool takes: one file of the tree.
    vexa::base::WriteFileAtomic(in_ + "/disc.txt", "file " + in_ + "/boats.jpg BOATS.JPG\n");
    return {
        {"aras-cat", "theme.mp3", "x.wav",
         [=](auto& in, auto& f) { return bin("aras-cat") + " -q " + Quote(in) + " " + Quote(f + "/x.wav"); }},
        {"pdf-demo", "boats.jpg", "p.jpg",
         [=](auto& in, auto& f) { return bin("pdf-demo") + " " + Quote(f + "/p.jpg") + " --jpeg " + Quote(in); }},
        {"vidlathe-cli still", "boats.jpg", "p.jpg",
         [=](auto& in, auto& f) { return bin("vidlathe-cli") + " still 5 " + Quote(f + "/p.jpg") + " " + Quote(in); }},
        {"vidlathe-cli concat-stills", "boats.jpg", "s.mpg",
         [=](auto& in, auto& f) {
           return bin("vidlathe-cli") + " concat-stills 1 " + Quote(f + "/s.mpg") + " " + Quote(in);
         }},
        {"vidlathe-cli component", "boats.jpg", "c.mpg",
         [=, this](auto& in, auto& f) {
           return bin("vidlathe-cli") + " component 1 " + Quote(f + "/c.mpg") + " " + Quote(in_ + "/v.m1v+" + in);
         }},
        {"vcd-encode audio", "theme.mp3", "m.mp2",
         [=](auto& in, auto& f) { return bin("vcd-encode") + " audio " + Quote(f + "/m.mp2") + " " + Quote(in); }},
        {"vcd-lists", "lists.txt", "LOT.VCD",
         [=](auto& in, auto& f) {
           return bin("vcd-lists") + " " + Quote(in) + " " + Quote(f + "/LOT.VCD") + " " + Quote(f + "/PSD.VCD");
         }},
        {"vcd-mkimage", "disc.txt", "disc.bin",
         [=](auto& in, auto& f) { return bin("vcd-mkimage") + " " + Quote(in) + " " + Quote(f + "/disc.bin"); }},
        {"vexaprt-make", "boats.jpg", "CONTACT.PDF",
         [=](auto& in, auto& f) { return bin("vexaprt-make") + " " + Quote(f) + " " + Quote(in); }},
        {"isofs-mkimage", "lists.txt", "out.iso",
         [=](auto& in, auto& f) {
           return bin("isofs-mkimage") + " " + Quote(vexa::base::DirName(in)) + " " + Quote(f + "/out.iso");
         }},
        {"gallery-demo --screenshot", "boats.jpg", "p.jpg",
         [=](auto& in, auto& f) {
           return bin("gallery-demo") + " " + Quote(vexa::base::DirName(in)) + " --screenshot " + Quote(f + "/p.jpg");
         }},
        {"cdr-cli --log", "boats.jpg", "coms.txt",
         [=](auto& in, auto& f) {
           return bin("cdr-cli") + " --sim " + Quote(f + "/nodrive") + " --log " + Quote(f + "/coms.txt") +
                  " write " + Quote(in);
         }},
    };
  }
};

// An output that holds an input's bytes under another identity is refused
// before anything is written, and both stay as they were: a copy of the
// input, and (where a mount namespace can mount an overlay) the upper
// folder's file of an overlay once the input, given through the overlay's
// mount, was copied up there: the same file seen through two paths.
TEST_F(SameBytes, AnOutputHoldingAnInputsBytesIsRefused) {
  const std::string overlay =
      "unshare -rm sh -c 'mount -t overlay overlay -o \"lowerdir=$0/lower,upperdir=$0/upper,workdir=$0/work\" "
      "\"$0/merged\" && touch \"$0/merged/$1\" && shift && exec \"$@\"' ";
  int n = 0;
  bool overlays = true;
  for (const Reader& r : Readers()) {
    const std::string bytes = Read(in_ + "/" + r.sample);
    ASSERT_FALSE(bytes.empty()) << r.sample;
    for (const bool seenThroughOverlay : {false, true}) {
      SCOPED_TRACE(r.name + (seenThroughOverlay ? " through an overlay" : " over a copy"));
      const std::string root = Folder("same" + std::to_string(++n));
      std::string input, output, prefix;
      if (!seenThroughOverlay) {
        vexa::base::MakeDirs(root + "/src");
        vexa::base::MakeDirs(root + "/out");
        input = root + "/src/" + r.file;
        output = root + "/out";
        ASSERT_TRUE(vexa::base::WriteFileAtomic(input, bytes));
        ASSERT_TRUE(vexa::base::WriteFileAtomic(output + "/" + r.file, bytes));
      } else {
        // The input in the overlay's lower folder; the copy up (made in
        // the namespace before the tool runs) puts the upper folder's
        // file, which the output names, beside it.
        for (const char* d : {"/lower", "/upper", "/work", "/merged"}) vexa::base::MakeDirs(root + d);
        ASSERT_TRUE(vexa::base::WriteFileAtomic(root + "/lower/" + r.file, bytes));
        input = root + "/merged/" + r.file;
        output = root + "/upper";
        prefix = overlay + Quote(root) + " " + Quote(r.file) + " ";
        if (overlays && Shell(prefix + "true") != 0) {
          overlays = false;
          std::printf("the overlay cases are skipped: no overlay can be mounted here\n");
        }
        if (!overlays) continue;
      }
      std::string log;
      const int rc = Shell("timeout 120 " + prefix + r.command(input, output), &log);
      EXPECT_EQ(rc, 2) << log;
      EXPECT_NE(log.find("holds the same bytes as"), std::string::npos) << log;
      EXPECT_TRUE(Read(output + "/" + r.file) == bytes) << "the output was written\n" << log;
      EXPECT_TRUE(Read(seenThroughOverlay ? root + "/lower/" + r.file : input) == bytes) << log;
    }
  }
}

// The first byte of text that would act on a terminal or is no UTF-8: a
// control character other than a line feed, DEL, a C1 control (U+0080 to
// U+009F) or a byte that is not part of a UTF-8 character; "" when there is
// none.
std::string RawControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return "byte " + std::to_string(c) + " at " + std::to_string(i);
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return "a byte that is not UTF-8 at " + std::to_string(i);
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return "a broken character at " + std::to_string(i);
    }
    if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return "a C1 control at " + std::to_string(i);
    i += length;
  }
  return "";
}

// What the user typed reaches the terminal escaped wherever a tool names it
// back: an escape sequence, a bell, a C1 control and a byte that is not
// UTF-8, given as a number, an option, a media name or a file name.
TEST_F(ToolOutputs, WhatTheUserGaveIsShownEscaped) {
  const std::string odd = "\x1b[31m\a\xc2\x9b\xff", shown = "\\x1B[31m\\x07\\u009B\\xFF";
  const std::string photo = Quote(in_ + "/boats.jpg"), out = dir_ + "/escaped";
  vexa::base::MakeDirs(out);
  auto bin = [](const char* t) { return Quote(kBin + t); };
  const std::string registry = "env VEXA_REGISTRY_DIR=" + Quote(dir_ + "/registry") + " ";
  struct Case {
    std::string command;
    int status;
    std::string said;
    bool writes = false;  // a run that makes its output (else nothing may change)
  } const cases[] = {
      {bin("cdrsim") + " create " + Quote(out + "/rec") + " --capacity " + Quote(odd), 1,
       "cdrsim: --capacity takes a whole number of sectors from 1000 to 2300000, not '" + shown +
           "'; nothing was changed\n"},
      {bin("cdrsim") + " create " + Quote(out + "/rec") + " --profile " + Quote(odd), 1,
       "cdrsim: unknown profile " + shown + "\n"},
      {bin("cdrsim") + " create " + Quote(out + "/rec") + " --media " + Quote(odd), 1,
       "cdrsim: unknown media '" + shown + "' (none, cdr, cdrw, dvdr, dvdrw, dvdprw or rom:FILE.cue)\n"},
      {bin("vidlathe-cli") + " still 5 " + Quote(out + "/v.mpg") + " --quant " + Quote(odd) + " " + photo, 2,
       "vidlathe-cli: --quant takes a quantiser from 2 to 62, not '" + shown + "'\n"},
      {bin("vidlathe-cli") + " still 5 " + Quote(out + "/v.mpg") + " --ms " + Quote(odd) + " " + photo, 2,
       "vidlathe-cli: --ms takes a display time from 1 to 1000000 ms, not '" + shown + "'\n"},
      {bin("vcd-encode") + " video -q " + Quote(odd) + " " + Quote(out + "/v.mpg") + " " + photo, 2,
       "vcd-encode: -q: '" + shown + "' is not one of the numbers it takes\n"},
      {bin("pdf-demo") + " " + Quote(out + "/p.pdf") + " --" + Quote(odd), 2,
       "pdf-demo: unknown option --" + shown + "\n"},
      {bin("aras-cat") + " -q " + Quote(out + "/" + odd + ".wav"), 1,
       "aras-cat: cannot open '" + out + "/" + shown + ".wav': No such file or directory\n"},
      {bin("cdr-cli") + " -d " + Quote(odd) + " disc", 2,
       "cdr-cli: -d takes a whole number from 0 to 63, not '" + shown + "'\n"},
      {bin("vcd-lists") + " " + Quote(in_ + "/lists.txt") + " " + Quote(out + "/" + odd) + " " +
           Quote(out + "/" + odd),
       2,
       "vcd-lists: the outputs " + out + "/" + shown + " and " + out + "/" + shown +
           " are one file; give two outputs\n"},
      // What a tool reads back or names when it is done: a registry value,
      // an album's title, the picture it wrote.
      {registry + bin("vexa-reg") + " add 'HKCU\\Software\\Escaped' /v N /d " + Quote(odd) + " /f >/dev/null && " +
           registry + bin("vexa-reg") + " query 'HKCU\\Software\\Escaped'",
       0, "    N    REG_SZ    " + shown + "\n", true},
      // A title holds no control character (C0, DEL or C1) and no byte that
      // is no UTF-8 text: the C1 control given is refused, shown escaped.
      {bin("vexa-album") + " new " + Quote(out + "/album.xml") + " --title " + Quote(odd.substr(6, 2)),
       2, "vexa-album: title line 1 holds a control character (U+009B at character 1): " + shown.substr(12, 6) + "\n"},
      {bin("vexa-img") + " any2jpg " + photo + " " + Quote(out + "/" + odd + ".jpg"), 0, out + "/" + shown + ".jpg\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const auto before = vexa::testsupport::FileTree(dir_);
    std::string log;
    EXPECT_EQ(Shell("timeout 120 " + c.command, &log), c.status) << log;
    EXPECT_EQ(RawControl(log), "") << log;
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    if (!c.writes) {
      EXPECT_TRUE(vexa::testsupport::FileTree(dir_) == before) << "a file changed\n" << log;
    }
  }
}

// A file a tool writes never lands among a simulated recorder's files: not
// in a folder that holds drive.conf (whichever recorder the run uses, or
// none), not in the folder of the recorder the settings name (by any name
// of it); nor does a folder a tool fills (its output, working or cache
// folder) lie there or be the recorder's folder itself. Every tool that
// writes a file asks; the refusal comes first, with status 2, and the
// recorder's folder stays as it was.
TEST_F(ToolOutputs, NoOutputLandsAmongARecordersFiles) {
  const std::string rec = dir_ + "/recorder", run = dir_ + "/run-recorder";
  std::string log;
  for (const std::string& r : {rec, run}) {
    ASSERT_EQ(Shell(Quote(kBin + "cdrsim") + " create " + Quote(r) + " --media cdr", &log), 0) << log;
    ASSERT_EQ(Shell(Quote(kBin + "cdr-cli") + " --sim " + Quote(r) + " disc", &log), 0) << log;
  }
  ASSERT_EQ(symlink(rec.c_str(), (dir_ + "/rec-link").c_str()), 0);
  vexa::base::WriteFileAtomic(in_ + "/disc.txt", "file " + in_ + "/boats.jpg BOATS.JPG\n");
  const std::string inFolder = "' is in the simulated recorder's folder '" + rec + "', whose files are the drive's";
  const std::string isFolder = "' is the simulated recorder's folder '" + rec + "', whose files are the drive's";
  auto bin = [](const char* t) { return Quote(kBin + t); };
  const std::string photo = Quote(in_ + "/boats.jpg"), music = Quote(in_ + "/theme.mp3");
  const std::string tests = std::string(VEXA_BUILD_DIR) + "/tests/";
  struct Case {
    std::string command;
    std::string said;
  } const cases[] = {
      {bin("cdr-cli") + " --sim " + Quote(run) + " --log " + Quote(rec + "/tray.lock") + " disc",
       "cdr-cli: the log '" + rec + "/tray.lock" + inFolder + "; give another log file\n"},
      {bin("cdr-cli") + " --sim " + Quote(run) + " --log " + Quote(rec + "/new.log") + " drives",
       "cdr-cli: the log '" + rec + "/new.log" + inFolder + "; give another log file\n"},
      {bin("vcd-mkimage") + " " + Quote(in_ + "/disc.txt") + " " + Quote(rec + "/disc-0001.bin"),
       "vcd-mkimage: the output '" + rec + "/disc-0001.bin" + inFolder + "; give another output\n"},
      {"env VEXA_SCSI_TRANSPORT=sim:" + Quote(rec) + " " + bin("vexasdk-cli") + " rip " +
           Quote(dir_ + "/rec-link/Track01.cda") + " " + Quote(dir_ + "/rec-link/track.wav"),
       "vexasdk-cli: the output '" + dir_ + "/rec-link/track.wav' is in the simulated recorder's folder '" + rec +
           "', whose files are the drive's; give another output\n"},
      // An image in place of the disc a burn is writing, by the recorder's
      // own name and by another.
      {bin("isofs-mkimage") + " " + Quote(in_ + "/tree") + " " + Quote(rec + "/disc-0001.bin"),
       "isofs-mkimage: the output '" + rec + "/disc-0001.bin" + inFolder + "; give another output\n"},
      {"env VEXA_SCSI_TRANSPORT=sim:" + Quote(rec) + " " + bin("isofs-mkimage") + " " + Quote(in_ + "/tree") + " " +
           Quote(dir_ + "/rec-link/disc-0001.bin"),
       "isofs-mkimage: the output '" + dir_ + "/rec-link/disc-0001.bin" + inFolder + "; give another output\n"},
      {bin("aras-cat") + " -q " + music + " " + Quote(rec + "/tray.lock"),
       "aras-cat: the output '" + rec + "/tray.lock" + inFolder + "; give another output\n"},
      {bin("vcd-encode") + " audio " + Quote(rec + "/a.mp2") + " " + music,
       "vcd-encode: the output '" + rec + "/a.mp2" + inFolder + "; give another output\n"},
      {bin("vcd-encode") + " video -f 3 " + Quote(rec + "/v.mpg") + " " + photo,
       "vcd-encode: the output '" + rec + "/v.mpg" + inFolder + "; give another output\n"},
      {bin("vcd-lists") + " " + Quote(in_ + "/lists.txt") + " " + Quote(dir_ + "/LOT.VCD") + " " +
           Quote(rec + "/PSD.VCD"),
       "vcd-lists: the output '" + rec + "/PSD.VCD" + inFolder + "; give another output\n"},
      {bin("vidlathe-cli") + " still 5 " + Quote(rec + "/v.mpg") + " " + photo,
       "vidlathe-cli: the output '" + rec + "/v.mpg" + inFolder + "; give another output\n"},
      {bin("vidlathe-cli") + " concat-stills 1 " + Quote(rec + "/v.mpg") + " " + Quote(in_ + "/none.mpg"),
       "vidlathe-cli: the output '" + rec + "/v.mpg" + inFolder + "; give another output\n"},
      {bin("vexa-img") + " any2jpg " + photo + " " + Quote(rec + "/p.jpg"),
       "vexa-img: the output '" + rec + "/p.jpg" + inFolder + "; give another output\n"},
      {bin("vexa-img") + " derivatives " + photo + " 0 " + Quote(dir_ + "/a.jpg") + " " + Quote(dir_ + "/t.jpg") +
           " 160 160 " + Quote(rec + "/w.jpg") + " 640 640",
       "vexa-img: the output '" + rec + "/w.jpg" + inFolder + "; give another output\n"},
      {bin("vexa-album") + " new " + Quote(rec + "/album.xml"),
       "vexa-album: the output '" + rec + "/album.xml" + inFolder + "; give another output\n"},
      {bin("pdf-demo") + " " + Quote(rec + "/p.pdf"),
       "pdf-demo: the output '" + rec + "/p.pdf" + inFolder + "; give another output\n"},
      {bin("vexaprt-make") + " " + Quote(rec) + " " + photo,
       "vexaprt-make: the output folder '" + rec + isFolder + "; give another output folder\n"},
      {bin("vexaprt-make") + " " + Quote(dir_ + "/prints") + " --tmp " + Quote(rec) + " " + photo,
       "vexaprt-make: the working folder '" + rec + isFolder + "; give another working folder\n"},
      {bin("vexapc-make") + " " + Quote(rec + "/pc") + " " + photo,
       "vexapc-make: the output folder '" + rec + "/pc" + inFolder + "; give another output folder\n"},
      {bin("uicommon-demo") + " --screenshot " + Quote(rec + "/shot.png"),
       "uicommon-demo: the screenshot '" + rec + "/shot.png" + inFolder + "; give another screenshot\n"},
      {bin("gallery-demo") + " " + Quote(in_) + " --screenshot " + Quote(rec + "/shot.png"),
       "gallery-demo: the screenshot '" + rec + "/shot.png" + inFolder + "; give another screenshot\n"},
      {bin("gallery-demo") + " " + Quote(in_) + " --cache " + Quote(rec),
       "gallery-demo: the cache folder '" + rec + isFolder + "; give another cache folder\n"},
      {bin("gallery-demo") + " --fill-cache " + Quote(in_) + " " + Quote(rec + "/cache"),
       "gallery-demo: the cache folder '" + rec + "/cache" + inFolder + "; give another cache folder\n"},
      {bin("vexasdk-cli") + " make-disc --temp " + Quote(rec) + " " + photo,
       "vexasdk-cli: the working folder '" + rec + isFolder + "; give another working folder\n"},
      {Quote(tests + "vexacore-status-demo") + " " + Quote(rec + "/shot.png"),
       "vexacore-status-demo: the screenshot '" + rec + "/shot.png" + inFolder + "; give another screenshot\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto before = vexa::testsupport::FileTree(rec);
    EXPECT_EQ(Shell("timeout 120 " + c.command, &log), 2) << log;
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    EXPECT_TRUE(vexa::testsupport::FileTree(rec) == before) << "a file of the recorder changed\n" << log;
  }
}

// A backslash in a name given to a tool is a character of that name, as on
// any Linux system: the file or folder made is the one so named, and the
// folders the name would give were the backslash a separator (here made
// beforehand, each holding a file of the name the tool writes) stay as they
// were. The names are relative and hold no '/', as a name written the
// Windows way would.
TEST_F(ToolOutputs, ABackslashInAGivenNameIsPartOfIt) {
  auto bin = [](const char* t) { return Quote(kBin + t); };
  const std::string photo = Quote(in_ + "/boats.jpg");
  struct Case {
    const char* tool;
    std::string command;  // before the given name
    std::string given;    // "a\\b": the folder a and, in it, b were the backslash a separator
    std::string args;     // after the given name
    std::string made;     // what the tool makes, below the given name
  } const cases[] = {
      {"pdf-demo", "", "o\\x.pdf", "", ""},
      {"vexaprt-make", "", "p\\q", " " + photo, "/CONTACT.PDF"},
      {"vexapc-make", "", "h\\i", " " + photo, "/VIEW/ALBUM.HTM"},
      {"cdrsim", " create", "r\\s", "", "/drive.conf"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string folder = Folder("backslash" + std::to_string(++n));
    const std::size_t slash = c.given.find('\\');
    const std::string split = folder + "/" + c.given.substr(0, slash);
    const std::string precious = split + "/" + c.given.substr(slash + 1) + c.made;
    ASSERT_TRUE(vexa::base::MakeDirs(vexa::base::DirName(precious)));
    ASSERT_TRUE(vexa::base::WriteFileAtomic(precious, "PRECIOUS"));
    const auto before = vexa::testsupport::FileTree(split);
    std::string log;
    EXPECT_EQ(Shell("cd " + Quote(folder) + " && timeout 120 " + bin(c.tool) + c.command + " " + Quote(c.given) + c.args,
                    &log),
              0)
        << log;
    EXPECT_TRUE(vexa::base::FileExists(folder + "/" + c.given + c.made)) << log;
    EXPECT_TRUE(vexa::testsupport::FileTree(split) == before) << "a file of " << split << " changed\n" << log;
  }
}

// A folder a tool fills in one run is that run's until it ends: while
// another run holds it, a second run into it is refused, says the folder is
// in use and leaves it as it was (two runs of the page or print tools into
// one folder would mix their files). The test holds the folder as a run
// does.
TEST_F(ToolOutputs, AFolderAnotherRunFillsIsRefused) {
  auto bin = [](const char* t) { return Quote(kBin + t); };
  const std::string photo = Quote(in_ + "/boats.jpg");
  struct Case {
    std::string name;
    std::string folder;
    std::string command;
  } const cases[] = {
      {"vexapc-make", dir_ + "/pages", bin("vexapc-make") + " -1 AAA " + Quote(dir_ + "/pages") + " " + photo},
      {"vexapc-make --clean", dir_ + "/pages", bin("vexapc-make") + " --clean " + Quote(dir_ + "/pages") + " " + photo},
      {"vexaprt-make", dir_ + "/prints", bin("vexaprt-make") + " " + Quote(dir_ + "/prints") + " " + photo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vexa::base::MakeDirs(c.folder));
    const vexa::base::UniqueFd held(open(c.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held);
    ASSERT_EQ(flock(held.Get(), LOCK_EX | LOCK_NB), 0);
    const auto before = vexa::testsupport::FileTree(c.folder);
    std::string log;
    EXPECT_EQ(Shell("timeout 120 " + c.command, &log), 1) << log;
    EXPECT_NE(log.find(c.name.substr(0, c.name.find(' ')) + ": the folder " + c.folder +
                       " is in use by another run; try again when it is done\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(vexa::testsupport::FileTree(c.folder) == before) << "the folder changed\n" << log;
  }
}

}  // namespace
