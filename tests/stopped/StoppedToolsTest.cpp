// Every tool that writes through the careful writer, stopped by SIGTERM,
// SIGINT or SIGHUP while it writes an output: it says it was stopped, ends
// with 128 + the signal, and leaves nothing behind, neither the hidden
// temporary file of the output it was writing nor a side file (an encoder's
// silence) nor a working folder of its own; what it had finished before
// (a folder) may stay. Each tool is held inside the write itself, so the
// stop lands there on any machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "tests/stopped/HeldWrite.h"
#include "tests/support/Checkers.h"
#include "tests/support/FileTree.h"
#include "tests/support/Waits.h"

extern char** environ;

namespace {

using vexa::testsupport::FileTree;
using vexa::testsupport::HeldWrite;

const std::string kBin = std::string(VEXA_BUILD_DIR) + "/bin/";
const std::string kSamples = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples";

std::string Read(const std::string& path) {
  std::string s;
  vexa::base::ReadFile(path, &s);
  return s;
}

// The folders of one run of a tool: inputs, outputs, its TMPDIR and its
// registry.
struct Folders {
  std::string root, in, out, tmp, reg;
};

// True when path is the careful writer's temporary file for target: ".NAME."
// and six letters or digits, beside it.
bool TemporaryOf(const std::string& path, const std::string& target) {
  const std::string dir = vexa::base::DirName(target) + "/";
  const std::string stem = "." + vexa::base::BaseName(target) + ".";
  if (path.size() != dir.size() + stem.size() + 6 || path.compare(0, dir.size(), dir) != 0 ||
      path.compare(dir.size(), stem.size(), stem) != 0) {
    return false;
  }
  for (std::size_t i = path.size() - 6; i < path.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(path[i]))) return false;
  }
  return true;
}

// True when path lies in folder (at any depth) and its name is hidden.
bool HiddenIn(const std::string& path, const std::string& folder) {
  return path.rfind(folder + "/", 0) == 0 && vexa::base::BaseName(path).rfind(".", 0) == 0;
}

struct Tool {
  std::string name;
  int sig;
  // The command line (the program's path first) and, given the run's
  // folders, the writes to hold.
  std::function<std::vector<std::string>(const Folders&)> command;
  std::function<bool(const Folders&, const std::string& path)> holds;
  // What the stopped tool may have finished and keep (a folder it made, a
  // recorder's own state): an entry of out, by its name.
  std::function<bool(const std::string& name, const std::string& what)> mayKeep = nullptr;
  std::function<void(const Folders&)> prepare = nullptr;
};

std::string SignalName(int sig) { return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP"; }

class StoppedTools : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker hands a signal to the program only when the thread it landed on next passes "
                    "through the checker, never while that thread is held inside a write";
#endif
    root_ = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-stopped-");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { vexa::base::RemoveAll(root_); }

  Folders MakeFolders(const std::string& name) {
    Folders r;
    r.root = root_ + "/" + name;
    r.in = r.root + "/in";
    r.out = r.root + "/out";
    r.tmp = r.root + "/tmp";
    r.reg = r.root + "/reg";
    for (const std::string& d : {r.in, r.out, r.tmp, r.reg, r.in + "/tree"}) EXPECT_TRUE(vexa::base::MakeDirs(d));
    EXPECT_EQ(vexa::testsupport::Shell("cp '" + kSamples + "/photos/boats.jpg' '" + kSamples + "/music/theme.mp3' '" +
                                       r.in + "/'"),
              0);
    EXPECT_TRUE(vexa::base::WriteFileAtomic(r.in + "/lists.txt", "max 1\n"));
    EXPECT_TRUE(vexa::base::WriteFileAtomic(r.in + "/tree/a.txt", std::string(300000, 'a')));
    EXPECT_TRUE(vexa::base::WriteFileAtomic(
        r.in + "/disc.txt", "fs 1\nvolume STOPPED\nfile \"" + r.in + "/boats.jpg\" /BOATS.JPG\n"));
    return r;
  }

  std::vector<std::string> Environment(const Folders& r) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("TMPDIR=", 0) != 0 && v.rfind("VEXA_REGISTRY_DIR=", 0) != 0) env.push_back(v);
    }
    env.push_back("TMPDIR=" + r.tmp);
    env.push_back("VEXA_REGISTRY_DIR=" + r.reg);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
  }

  std::string root_;
};

std::vector<Tool> Tools() {
  auto bin = [](const char* t) { return kBin + t; };
  auto temporaryOf = [](std::string name) {
    return [name](const Folders& r, const std::string& path) { return TemporaryOf(path, r.out + "/" + name); };
  };
  auto anyHiddenInOut = [](const Folders& r, const std::string& path) { return HiddenIn(path, r.out); };
  auto folders = [](const std::string&, const std::string& what) { return what == "folder"; };
  return {
      {"aras-cat", SIGTERM, [=](const Folders& r) { return std::vector<std::string>{bin("aras-cat"), "-q", r.in + "/theme.mp3", r.out + "/o.wav"}; },
       temporaryOf("o.wav")},
      {"isofs-mkimage", SIGHUP, [=](const Folders& r) { return std::vector<std::string>{bin("isofs-mkimage"), r.in + "/tree", r.out + "/o.iso"}; },
       temporaryOf("o.iso")},
      {"vcd-encode audio", SIGINT, [=](const Folders& r) { return std::vector<std::string>{bin("vcd-encode"), "audio", r.out + "/o.mp2", r.in + "/theme.mp3"}; },
       temporaryOf("o.mp2")},
      // The stream is written once its silence is made beside it: the
      // silence goes too.
      {"vcd-encode video", SIGTERM, [=](const Folders& r) { return std::vector<std::string>{bin("vcd-encode"), "video", "-f", "3", r.out + "/o.mpg", r.in + "/boats.jpg"}; },
       temporaryOf("o.mpg")},
      {"vidlathe-cli", SIGHUP, [=](const Folders& r) { return std::vector<std::string>{bin("vidlathe-cli"), "still", "5", r.out + "/o.mpg", r.in + "/boats.jpg"}; },
       temporaryOf("o.mpg")},
      {"vcd-lists", SIGINT, [=](const Folders& r) { return std::vector<std::string>{bin("vcd-lists"), r.in + "/lists.txt", r.out + "/LOT.VCD", r.out + "/PSD.VCD"}; },
       temporaryOf("LOT.VCD")},
      // Held in the middle of the burn into its own recorder folder.
      {"vcd-mkimage", SIGTERM, [=](const Folders& r) { return std::vector<std::string>{bin("vcd-mkimage"), "--no-pad", r.in + "/disc.txt", r.out + "/o.bin"}; },
       [](const Folders& r, const std::string& path) {
         return path.rfind(r.out + "/.vcd-mkimage-", 0) == 0 && vexa::base::BaseName(path) == "disc-0001.bin";
       }},
      {"vexa-img", SIGHUP, [=](const Folders& r) { return std::vector<std::string>{bin("vexa-img"), "any2jpg", r.in + "/boats.jpg", r.out + "/o.jpg"}; },
       temporaryOf("o.jpg")},
      {"vexa-album", SIGINT, [=](const Folders& r) { return std::vector<std::string>{bin("vexa-album"), "new", r.out + "/o.xml"}; },
       temporaryOf("o.xml")},
      // Its demo picture lies in a folder of its own in TMPDIR meanwhile.
      {"pdf-demo", SIGTERM, [=](const Folders& r) { return std::vector<std::string>{bin("pdf-demo"), r.out + "/o.pdf"}; },
       temporaryOf("o.pdf")},
      // Its working folder lies in TMPDIR meanwhile.
      {"vexaprt-make", SIGHUP, [=](const Folders& r) { return std::vector<std::string>{bin("vexaprt-make"), r.out, r.in + "/boats.jpg"}; },
       anyHiddenInOut},
      {"vexapc-make", SIGINT, [=](const Folders& r) { return std::vector<std::string>{bin("vexapc-make"), r.out + "/pc", r.in + "/boats.jpg"}; },
       anyHiddenInOut, folders},
      {"uicommon-demo", SIGTERM, [=](const Folders& r) { return std::vector<std::string>{bin("uicommon-demo"), "--screenshot", r.out + "/shot.png"}; },
       temporaryOf("shot.png")},
      // The registry file is replaced as a whole; the one there stays.
      {"vexa-reg", SIGHUP, [=](const Folders&) { return std::vector<std::string>{bin("vexa-reg"), "add", "HKCU\\Software\\Stopped", "/v", "b", "/d", "2", "/f"}; },
       [](const Folders& r, const std::string& path) { return TemporaryOf(path, r.reg + "/HKCU.reg"); }, nullptr,
       [=](const Folders& r) {
         EXPECT_EQ(vexa::testsupport::Shell("VEXA_REGISTRY_DIR='" + r.reg + "' '" + bin("vexa-reg") +
                                            "' add 'HKCU\\Software\\Stopped' /v a /d 1 /f >/dev/null"),
                   0);
       }},
      // The recorder's own lock file (it names its holder) stays, as after
      // any run.
      {"cdrsim create", SIGINT, [=](const Folders& r) { return std::vector<std::string>{bin("cdrsim"), "create", r.out + "/sim", "--media", "cdr"}; },
       temporaryOf("sim/drive.conf"), [](const std::string& name, const std::string& what) { return what == "folder" || name == "drive.lock"; }},
      // Stopped in the middle of a burn: the recorder keeps what a drive
      // keeps (an incomplete disc), never a half-written file of its state.
      {"cdr-cli", SIGTERM, [=](const Folders& r) { return std::vector<std::string>{bin("cdr-cli"), "--sim", r.out + "/sim", "write", r.in + "/disc.iso"}; },
       [](const Folders& r, const std::string& path) { return path == r.out + "/sim/disc-0001.bin"; },
       [](const std::string& name, const std::string&) { return name.rfind(".", 0) != 0; },
       [=](const Folders& r) {
         EXPECT_EQ(vexa::testsupport::Shell("'" + bin("cdrsim") + "' create '" + r.out + "/sim' --media cdr >/dev/null && '" +
                                            bin("isofs-mkimage") + "' '" + r.in + "/tree' '" + r.in + "/disc.iso'"),
                   0);
       }},
  };
}

// What changed in folder since before: "NAME: was -> is" lines for the
// entries that keep is not given for.
std::string Changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                    const std::function<bool(const std::string&, const std::string&)>& mayKeep) {
  std::string changes;
  auto shown = [](const std::map<std::string, std::string>& m, const std::string& k) {
    const auto it = m.find(k);
    if (it == m.end()) return std::string("(none)");
    return it->second == "folder" ? it->second : std::to_string(it->second.size()) + " bytes";
  };
  std::map<std::string, bool> names;
  for (const auto& [k, v] : before) names[k];
  for (const auto& [k, v] : after) names[k];
  for (const auto& [k, unused] : names) {
    const auto b = before.find(k), a = after.find(k);
    if (b != before.end() && a != after.end() && b->second == a->second) continue;
    if (a != after.end() && mayKeep && mayKeep(vexa::base::BaseName(k), a->second)) continue;
    changes += k + ": " + shown(before, k) + " -> " + shown(after, k) + "\n";
  }
  return changes;
}

TEST_F(StoppedTools, AToolStoppedWhileItWritesLeavesNothingBehindAndEndsWith128PlusTheSignal) {
  int n = 0;
  for (const Tool& t : Tools()) {
    SCOPED_TRACE(t.name + " stopped by " + SignalName(t.sig));
    const Folders r = MakeFolders("run" + std::to_string(++n));
    if (t.prepare) t.prepare(r);
    const auto outBefore = FileTree(r.out), tmpBefore = FileTree(r.tmp), regBefore = FileTree(r.reg);

    HeldWrite run({t.command(r), Environment(r), r.root + "/stdout", r.root + "/stderr"},
                  [&](const std::string& path, pid_t, const std::string&) { return t.holds(r, path); });
    if (!run.Failure().empty()) GTEST_SKIP() << run.Failure();
    std::string held;
    const bool writing = run.WaitHeld(&held);
    ASSERT_TRUE(writing) << "it ended without writing what the test holds\n" << Read(r.root + "/stderr");
    // Mid-write: the file being written is there.
    ASSERT_TRUE(vexa::base::FileExists(held)) << held;

    ASSERT_EQ(::kill(run.Pid(), t.sig), 0);
    const vexa::testsupport::ChildEnd end = run.End(t.name);
    ASSERT_TRUE(end.ended) << end.failure;
    const std::string err = Read(r.root + "/stderr");
    EXPECT_TRUE(WIFEXITED(end.status)) << "ended by the signal itself, not by the tool\n" << err;
    EXPECT_EQ(end.Code(), 128 + t.sig) << err;
    const std::string said = vexa::base::BaseName(t.command(r)[0]) + ": stopped by signal " + std::to_string(t.sig) +
                             " (" + SignalName(t.sig) + ")\n";
    EXPECT_TRUE(err.size() >= said.size() && err.compare(err.size() - said.size(), said.size(), said) == 0)
        << "standard error:\n" << err;
    EXPECT_EQ(Changes(outBefore, FileTree(r.out), t.mayKeep), "") << "left in the output folder";
    EXPECT_EQ(Changes(tmpBefore, FileTree(r.tmp), nullptr), "") << "left in TMPDIR";
    EXPECT_EQ(Changes(regBefore, FileTree(r.reg), nullptr), "") << "left in the registry folder";
  }
}

// Whether the program pid has ended (it is not reaped yet).
bool Ended(pid_t pid) {
  const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(") ");
  return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

// Whether the main thread of program pid waits for a signal and nothing
// else (pause()).
bool MainThreadPauses(pid_t pid) {
  std::istringstream call(Read("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  if (!(call >> number)) return false;
#if defined(SYS_pause)
  return number == SYS_pause;
#else
  std::string fds, count;
  call >> fds >> count;
  return number == SYS_ppoll && fds == "0x0" && count == "0x0";
#endif
}

// A stop removes what the tool is writing and working with, so the tool's
// work may go on to fail because of the stop, or end just as it comes: the
// stop is what it ends with all the same, 128 + the signal and its own
// words, never the failure or a status of its work. The test holds the
// tool's stop while the tool's work goes on without what the stop removed,
// until the work has failed or ended (the process has ended, or its main
// thread waits for the stop's end).
TEST_F(StoppedTools, AToolWhoseWorkFailsBecauseOfTheStopEndsAsStoppedAllTheSame) {
  int n = 0;
  for (const Tool& t : Tools()) {
    SCOPED_TRACE(t.name + " stopped by " + SignalName(t.sig));
    const Folders r = MakeFolders("fails" + std::to_string(++n));
    if (t.prepare) t.prepare(r);
    const std::string errPath = r.root + "/stderr";
    const std::string said = vexa::base::BaseName(t.command(r)[0]) + ": stopped by signal " + std::to_string(t.sig) +
                             " (" + SignalName(t.sig) + ")\n";
    // 0: the output's writes are held; 1 (the stop sent): the stop's words
    // too; 2: only those.
    std::atomic<int> phase{0};
    const HeldWrite::Picks output = [&](const std::string& path, pid_t, const std::string&) {
      return t.holds(r, path);
    };
    const HeldWrite::Picks stopSaid = [&](const std::string& path, pid_t, const std::string& data) {
      return path == errPath && data == said;
    };
    HeldWrite run({t.command(r), Environment(r), r.root + "/stdout", errPath},
                  [&](const std::string& path, pid_t tid, const std::string& data) {
                    const int p = phase.load();
                    return (p < 2 && output(path, tid, data)) || (p >= 1 && stopSaid(path, tid, data));
                  });
    if (!run.Failure().empty()) GTEST_SKIP() << run.Failure();
    std::string held;
    ASSERT_TRUE(run.WaitHeld(&held)) << "it ended without writing what the test holds\n" << Read(errPath);
    if (!MainThreadPauses(run.Pid()) &&
        Read("/proc/" + std::to_string(run.Pid()) + "/task/" + std::to_string(run.Pid()) + "/syscall").empty()) {
      GTEST_SKIP() << "the system calls of the program cannot be read here";
    }

    phase = 1;
    const std::size_t saidBefore = Read(errPath).size();
    ASSERT_EQ(::kill(run.Pid(), t.sig), 0);
    // The stop has removed what it removes and is about to say so.
    const bool told = run.WaitHeldWhere(stopSaid);
    ASSERT_TRUE(told) << "it ended before its stop was told\n" << Read(errPath);
    phase = 2;
    run.ReleaseWhere(output);
    // The work goes on without what the stop removed, until it fails or
    // ends.
    ASSERT_TRUE(vexa::testsupport::WaitUntil([&] { return Ended(run.Pid()) || MainThreadPauses(run.Pid()); }))
        << vexa::testsupport::InVain("the work to fail or end");
    run.Release();
    const vexa::testsupport::ChildEnd end = run.End(t.name);
    ASSERT_TRUE(end.ended) << end.failure;
    const std::string err = Read(errPath);
    EXPECT_TRUE(WIFEXITED(end.status)) << err;
    EXPECT_EQ(end.Code(), 128 + t.sig) << "the work's end came before the stop's\n" << err;
    EXPECT_TRUE(err.size() >= said.size() && err.compare(err.size() - said.size(), said.size(), said) == 0)
        << "standard error:\n" << err;
    // The failure the stop brought is not told as the tool's own.
    const std::string after = vexa::base::ToLowerAscii(err.substr(std::min(saidBefore, err.size())));
    for (const char* word : {"cannot", "could not", "failed", "error"}) {
      EXPECT_EQ(after.find(word), std::string::npos) << "said after the stop:\n" << after;
    }
  }
}

// A tool started with a stop signal ignored (nohup, a background job of a
// shell) keeps ignoring it: the output is made.
TEST_F(StoppedTools, ASignalTheToolWasStartedWithIgnoredStaysIgnored) {
  const Folders r = MakeFolders("nohup");
  const std::string output = r.out + "/o.wav";
  HeldWrite run({{kBin + "aras-cat", "-q", r.in + "/theme.mp3", output}, Environment(r), r.root + "/stdout",
                 r.root + "/stderr", SIGHUP},
                [&](const std::string& path, pid_t, const std::string&) { return TemporaryOf(path, output); });
  if (!run.Failure().empty()) GTEST_SKIP() << run.Failure();
  std::string held;
  ASSERT_TRUE(run.WaitHeld(&held)) << Read(r.root + "/stderr");
  // An ignored signal is dropped as it is sent.
  ASSERT_EQ(::kill(run.Pid(), SIGHUP), 0);
  run.Release();
  const vexa::testsupport::ChildEnd end = run.End("aras-cat");
  EXPECT_TRUE(end.Exited(0)) << end.failure << Read(r.root + "/stderr");
  EXPECT_TRUE(vexa::base::FileExists(output));
  EXPECT_FALSE(vexa::base::FileExists(held));
}

}  // namespace
