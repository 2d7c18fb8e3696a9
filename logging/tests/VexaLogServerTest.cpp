// The log server as its clients meet it: started on demand by
// CoCreateInstance, shared by client processes, ending on its own.
//
// Each test has its own registry layer and runtime folder, so it starts a
// server of its own and never meets another test's or a user's server.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "idl/vexalog.h"
#include "logging/VexaLogger_p.h"
#include "logging/tests/LoggerTestUtil.h"
#include "platform/base/LocalSocket.h"
#include "platform/base/UniqueFd.h"
#include "tests/support/Checkers.h"
#include "tests/support/DeepFolders.h"
#include "tests/support/Waits.h"

extern char** environ;

namespace vexa::logging {
namespace {

using com::Bstr;
using com::ComPtr;
using testing::Lines;
using testing::LogSandbox;
using testing::ProbeStubs;
using testing::WithoutHeader;

std::string Client() { return std::string(VEXA_BUILD_DIR) + "/tests/vexalog_testclient"; }
std::string ServerProgram() { return std::string(VEXA_BUILD_DIR) + "/bin/vexalog"; }

// The server's path as /proc shows it: with every symbolic link resolved.
std::string ResolvedServerProgram() {
  char resolved[PATH_MAX];
  return ::realpath(ServerProgram().c_str(), resolved) ? resolved : ServerProgram();
}

// A client process with pipes to its standard input and output. Each wait
// for it ends within the tests' bound, failing the test with a message that
// names the program.
class ChildProcess {
 public:
  // With mergeErrors the child's standard error joins its output.
  explicit ChildProcess(std::vector<std::string> args, const std::string& program = Client(),
                        bool mergeErrors = false) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (mergeErrors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv;
    args.insert(args.begin(), program);
    for (std::string& a : args) {
      what_ += (what_.empty() ? "" : " ") + a;
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~ChildProcess() {
    CloseInput();
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  // Reads the child's first line of output ("ready").
  std::string ReadLine() {
    std::string line;
    const testsupport::Deadline deadline;
    if (testsupport::ReadLineUntil(stdout_, &line, deadline) == testsupport::ReadEnd::kTimedOut) {
      ADD_FAILURE() << testsupport::InVain("a line from " + what_);
    }
    return line;
  }
  // Everything the child writes until it ends its output.
  std::string ReadAll() {
    std::string all;
    const testsupport::Deadline deadline;
    if (testsupport::ReadToEndUntil(stdout_, &all, deadline) == testsupport::ReadEnd::kTimedOut) {
      ADD_FAILURE() << testsupport::InVain("the end of the output of " + what_);
    }
    return all;
  }
  void CloseInput() {
    if (stdin_ >= 0) ::close(std::exchange(stdin_, -1));
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit code, or -signal.
  int Wait() {
    const testsupport::ChildEnd end = testsupport::WaitChild(pid_, what_);
    pid_ = -1;
    if (!end.ended) ADD_FAILURE() << end.failure;
    if (!end.reaped) return INT_MIN;
    return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -WTERMSIG(end.status);
  }

 private:
  std::string what_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

class VexaLogServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = box_.root() + "/runtime";
    base::MakeDirs(runtime_);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    ::unsetenv("XDG_RUNTIME_DIR");
  }

  // Live log servers of this test: bin/vexalog processes whose runtime
  // folder is ours.
  std::vector<pid_t> Servers() const {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const std::string exe = ResolvedServerProgram();
    const std::string marker = "XDG_RUNTIME_DIR=" + runtime_;
    while (dirent* e = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
      if (pid <= 0) continue;
      const std::string dir = std::string("/proc/") + e->d_name;
      char target[4096];
      const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
      if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != exe) continue;
      std::string env;
      base::ReadFile(dir + "/environ", &env);
      std::size_t pos = 0;
      while (pos < env.size()) {
        const std::size_t end = env.find('\0', pos);
        if (env.compare(pos, end - pos, marker) == 0) {
          found.push_back(pid);
          break;
        }
        pos = end == std::string::npos ? env.size() : end + 1;
      }
    }
    ::closedir(proc);
    return found;
  }

  // Waits for a process that is not our child to end; false on timeout.
  static bool WaitForExit(pid_t pid, std::chrono::seconds timeout) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(timeout.count() * 1000));
    ::close(fd);
    return r == 1;
  }

  // What the server wrote to its standard error (sanitizer reports).
  std::string ServerDiagnostics() const {
    return LogSandbox::Read(com::LocalServerLogPath(CLSID_VexaLogger));
  }

  ComPtr<IVexaLogger> Create() {
    ComPtr<IVexaLogger> logger;
    EXPECT_EQ(CoCreateInstance(CLSID_VexaLogger, nullptr, CLSCTX_ALL, IID_IVexaLogger,
                               logger.PutVoid()),
              S_OK);
    return logger;
  }

  LogSandbox box_;
  std::string runtime_;
};

TEST_F(VexaLogServerTest, CallsCrossToTheServerWithTheirErrors) {
  // A folder in place of the debug log: debug writes fail in the server.
  ASSERT_TRUE(base::MakeDirs(box_.DebugPath()));
  EXPECT_TRUE(Servers().empty());
  ComPtr<IVexaLogger> logger = Create();
  ASSERT_TRUE(logger);
  EXPECT_EQ(Servers().size(), 1u);

  Bstr path;
  ASSERT_EQ(logger->get_LogFilePath(path.Out()), S_OK);
  EXPECT_EQ(path.Utf8(), box_.MainPath());

  ASSERT_EQ(logger->WriteMessage(Bstr::FromUtf8("vexa").Get(), Bstr::FromUtf8("D").Get(),
                                 Bstr::FromUtf8("lost").Get()),
            E_FAIL);
  const com::ErrorText e = com::TakeError();
  EXPECT_TRUE(e.present);
  EXPECT_EQ(e.Utf8Description(), "IVexaLogger::WriteMessage - Cannot set file pointer to EOF. The line was kept in " +
                                     box_.data() + "vexalog-undelivered.txt.");
  EXPECT_EQ(e.source, u"Vexalog.VexaLogger.1");
  EXPECT_EQ(e.iid, IID_IVexaLogger);

  // A successful call leaves no error information behind.
  Bstr empty(std::u16string_view(u""));
  ASSERT_EQ(logger->WriteMessage(empty.Get(), Bstr::FromUtf8("INFO").Get(),
                                 Bstr::FromUtf8("empty component").Get()),
            S_OK);
  EXPECT_FALSE(com::TakeError().present);
  // Null and empty texts stay apart across the process boundary: a null
  // component writes nothing, a null first text is refused.
  ASSERT_EQ(logger->WriteMessage(nullptr, Bstr::FromUtf8("INFO").Get(),
                                 Bstr::FromUtf8("never").Get()),
            S_OK);
  EXPECT_EQ(logger->WriteMessages(Bstr::FromUtf8("vexa").Get(), Bstr::FromUtf8("INFO").Get(),
                                  nullptr, empty.Get(), nullptr, nullptr, nullptr),
            E_INVALIDARG);
  ASSERT_EQ(logger->WriteMessages(Bstr::FromUtf8("vexa").Get(), Bstr::FromUtf8("INFO").Get(),
                                  empty.Get(), nullptr, Bstr::FromUtf8("joined").Get(), nullptr,
                                  nullptr),
            S_OK);

  // IDispatch is answered by the proxy and reaches the server.
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(logger.As(&dispatch), S_OK);
  com::Variant args[3] = {com::Variant::Utf8("by dispatch"), com::Variant::Utf8("INFO"),
                          com::Variant::Utf8("vexawiz")};
  DISPPARAMS params{args, nullptr, 3, 0};
  ASSERT_EQ(dispatch->Invoke(DISPID_VexaLogger_WriteMessage, GUID_NULL, 0, DISPATCH_METHOD,
                             &params, nullptr, nullptr, nullptr),
            S_OK);

  const std::vector<std::string> lines = Lines(WithoutHeader(box_.Main()));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(18), " ERROR  vexalog  : FinalConstruct - Cannot open Debug log file: cannot open '" +
                                     box_.DebugPath() + "': Is a directory.");
  EXPECT_EQ(lines[1].substr(18), " INFO : empty component");
  EXPECT_EQ(lines[2].substr(18), " INFO   vexa     : joined");
  EXPECT_EQ(lines[3].substr(18), " INFO   vexawiz  : by dispatch");
}

TEST_F(VexaLogServerTest, CreationByProgIdForIUnknown) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Vexalog.VexaLogger", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_VexaLogger);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                             unknown.PutVoid()),
            S_OK);
  ComPtr<IVexaLogger> logger;
  ASSERT_EQ(unknown.As(&logger), S_OK);
  ASSERT_EQ(logger->WriteMessage(Bstr::FromUtf8("vexa").Get(), Bstr::FromUtf8("INFO").Get(),
                                 Bstr::FromUtf8("via IUnknown").Get()),
            S_OK);
  EXPECT_EQ(Lines(WithoutHeader(box_.Main())).at(0).substr(18), " INFO   vexa     : via IUnknown");
}

TEST_F(VexaLogServerTest, CreationFailureCarriesTheServerError) {
  // The data directory lies below a regular file: no log can be created.
  const std::string file = box_.root() + "/plain";
  ASSERT_TRUE(base::WriteFileAtomic(file, "x"));
  LogSandbox::SetString("APP_PATH_DATA", file + "/data/");
  ComPtr<IVexaLogger> logger;
  EXPECT_EQ(CoCreateInstance(CLSID_VexaLogger, nullptr, CLSCTX_LOCAL_SERVER, IID_IVexaLogger,
                             logger.PutVoid()),
            E_HANDLE);
  EXPECT_FALSE(logger);
  const com::ErrorText e = com::TakeError();
  EXPECT_EQ(e.Utf8Description(), "IVexaLogger::FinalConstruct; log file creation failed: " + file +
                                     "/data/vexalog.txt cannot be opened: Not a directory. Make " + file +
                                     "/data/ a folder this user can write to, on a disk with free space (the registry "
                                     "value APP_PATH_DATA names the folder).");
  EXPECT_EQ(e.source, u"Vexalog.VexaLogger.1");
}

TEST_F(VexaLogServerTest, RegServerWritesAndUnregServerRemovesTheKeys) {
  const std::string hive = box_.root() + "/registry/HKLM.reg";
  {
    ChildProcess reg({"-RegServer"}, ServerProgram());
    ASSERT_EQ(reg.Wait(), 0);
  }
  const std::string written = LogSandbox::Read(hive);
  for (const char* text : {"{3ED54087-1700-4947-9722-B11D5DCD3A82}\\LocalServer32",
                           "Vexalog.VexaLogger\\CurVer", "AppID\\vexalog",
                           "{E91B0455-3CA0-4D40-A85A-71748FEB3732}\\ProxyStubClsid32",
                           "\"vexalogps\""}) {
    EXPECT_NE(written.find(text), std::string::npos) << text << " in\n" << written;
  }
  {
    ChildProcess unreg({"/UnregServer"}, ServerProgram());
    ASSERT_EQ(unreg.Wait(), 0);
  }
  const std::string left = LogSandbox::Read(hive);
  EXPECT_EQ(left.find("3ED54087"), std::string::npos) << left;
  EXPECT_EQ(left.find("E91B0455"), std::string::npos) << left;
  // Registration never starts the server.
  EXPECT_TRUE(Servers().empty());
}

// The server's command line is read as every tool's (--help and an unknown
// option are tried with every program's), its switches also with '/': the
// usage asked for is printed and nothing is served; anything else it does
// not take is refused, with the usage, exit status 2.
TEST_F(VexaLogServerTest, TheServerTakesItsCommandLineAsEveryToolDoes) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"/?"}, 0, "usage: vexalog "},
      {{"stray"}, 2, "vexalog: unexpected argument stray\nusage: vexalog "},
      {{"-RegServer", "/unregserver"}, 2,
       "vexalog: -RegServer and -UnregServer are two commands; give one of them\nusage: vexalog "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ChildProcess server(c.args, ServerProgram(), true);
    const std::string said = server.ReadAll();
    EXPECT_EQ(server.Wait(), c.status);
    EXPECT_EQ(said.substr(0, c.said.size()), c.said) << said;
  }
  EXPECT_TRUE(Servers().empty());
  EXPECT_FALSE(base::FileExists(box_.data() + "vexalog.txt"));
}

// The lines a logger wrote, by its name, from a log whose lines read
// "NAME i": for each name, the numbers in the order they stand.
std::map<std::string, std::vector<int>> LinesByWriter(const std::string& log) {
  std::map<std::string, std::vector<int>> found;
  for (const std::string& line : Lines(log)) {
    const std::size_t text = line.find(": ", 18);
    if (testing::IsHeaderLine(line) || text == std::string::npos) continue;
    const std::size_t space = line.find(' ', text + 2);
    if (space == std::string::npos) continue;
    found[line.substr(text + 2, space - text - 2)].push_back(std::atoi(line.c_str() + space + 1));
  }
  return found;
}

// Loggers side by side on one data folder, writing while one of them cuts
// the log: log servers in runtime folders of their own (as a desktop
// session and a shell have), and a logger in this process beside a
// server. In each round the log starts just under its bound, so that a cut
// falls among the lines, which all fit in what a cut keeps: every line a
// logger reported written is in the log after the round.
TEST_F(VexaLogServerTest, LoggersSideBySideLoseNoLineAtACut) {
  ProbeStubs probes(box_.root());
  LogSandbox::SetDword("Log Size", 16000);
  constexpr int kClients = 4, kLines = 16, kRounds = 3;
  const struct {
    const char* name;
    int servers;
    bool inProcess;
  } cases[] = {{"two servers", 2, false}, {"a server and a logger in this process", 1, true}};
  for (int n = 0; n < static_cast<int>(std::size(cases)); ++n) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // Filled up to 3000 bytes under the bound, where the writers' 6000
      // bytes cross it once.
      const std::string pad = "20021105T142233.00 INFO   pad      : pad\r\n";
      std::string padding;
      for (std::size_t size = box_.Main().size(); size + padding.size() < 13000;) padding += pad;
      {
        base::UniqueFd log(::open(box_.MainPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        ASSERT_TRUE(log.Valid());
        ASSERT_EQ(::write(log.Get(), padding.data(), padding.size()), static_cast<ssize_t>(padding.size()));
      }
      const std::string prefix = "c" + std::to_string(n) + "r" + std::to_string(round);
      std::vector<std::unique_ptr<ChildProcess>> clients;
      std::vector<std::string> names;
      for (int s = 0; s < c.servers; ++s) {
        const std::string runtime = box_.root() + "/runtime-" + std::to_string(n) + "-" + std::to_string(s);
        ASSERT_TRUE(base::MakeDirs(runtime));
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        for (int k = 0; k < kClients; ++k) {
          names.push_back(prefix + "s" + std::to_string(s) + "w" + std::to_string(k));
          clients.push_back(std::make_unique<ChildProcess>(
              std::vector<std::string>{"write", std::to_string(kLines), names.back()}));
        }
      }
      ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      std::thread self;
      int selfFailures = 0;
      if (c.inProcess) {
        names.push_back(prefix + "self");
        self = std::thread([&, name = names.back()] {
          CoInitialize(nullptr);
          {
            ComPtr<IVexaLogger> logger;
            if (CreateVexaLogger(IID_IVexaLogger, logger.PutVoid()) != S_OK) ++selfFailures;
            for (int i = 0; logger && i < kClients * kLines; ++i) {
              if (logger->WriteMessage(Bstr::FromUtf8(name).Get(), Bstr::FromUtf8("INFO").Get(),
                                       Bstr::FromUtf8(name + " " + std::to_string(i)).Get()) != S_OK) {
                ++selfFailures;
              }
            }
          }
          CoUninitialize();
        });
      }
      for (auto& client : clients) EXPECT_EQ(client->Wait(), 0);
      if (self.joinable()) self.join();
      EXPECT_EQ(selfFailures, 0);

      const std::string log = box_.Main();
      ASSERT_NE(log.find("Reset("), std::string::npos) << "no cut among the lines";
      const std::map<std::string, std::vector<int>> found = LinesByWriter(log);
      std::vector<int> all(kClients * kLines);
      for (int i = 0; i < static_cast<int>(all.size()); ++i) all[i] = i;
      for (const std::string& name : names) {
        const auto it = found.find(name);
        const std::vector<int> lines = it == found.end() ? std::vector<int>() : it->second;
        const std::vector<int> expected(all.begin(), all.begin() + (name.ends_with("self") ? kClients * kLines : kLines));
        EXPECT_EQ(lines, expected) << name;
      }
    }
  }
}

// Logs on a disk with little room, or kept as a link in a folder that
// takes no new file (each a file system of its own, mounted in a namespace
// of the run), as the log server meets them. A cut that cannot be made
// leaves the log as it was, is said once in the main log, and costs no
// gathering of the header's system information; the lines go on into the
// log, each whole or not at all.
TEST_F(VexaLogServerTest, LogsOnAFullDiskOrAClosedFolderStayWholeAndCostNoGathering) {
  if (!testsupport::HaveProgram("unshare") || testsupport::Shell("unshare -rm true") != 0) {
    GTEST_SKIP() << "no mount namespace for a small file system here";
  }
  ProbeStubs probes(box_.root());
  // Numbered lines of at least `bytes` bytes in all.
  auto oldLines = [](const char* type, std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) {
      text += std::string("20021105T142233.00 ") + type + " old      : line " + std::to_string(i) + "\r\n";
    }
    return text;
  };
  const std::string data = box_.data().substr(0, box_.data().size() - 1);
  const std::string kept = box_.root() + "/kept";
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string longText(static_cast<std::size_t>(2 * page), 'x');
  const struct {
    const char* name;
    std::string main, debug;  // what the logs hold before
    bool linked;              // the main log is a link into a read-only folder
    const char* room;         // free on the data folder's disk
    const char* type;
    std::vector<std::string> texts;
    int status;  // of each line sent
    std::string said;
  } cases[] = {
      {"a main log past its bound on a disk without room for its cut", oldLines("INFO  ", 480 * 1024), "", false,
       "40K", "INFO", {"one", "two", "three", "four", "five"}, 0,
       "PruneLogFile - Cannot cut the log file: the disk of " + data + " has "},
      {"a debug log past its bound on a full disk", oldLines("INFO  ", 100), oldLines("debug ", 65 * 1024), false,
       "8K", "debug", {"one", "two", "three"}, 0,
       "PruneDebugLogFile - Cannot cut the debug log file: the disk of " + data + " has "},
      {"a line longer than the room left", oldLines("INFO  ", 1000), "", false, "0", "INFO", {longText}, 1, ""},
      {"a main log past its bound kept in a read-only folder", oldLines("INFO  ", 480 * 1024), "", true, "", "INFO",
       {"one", "two", "three", "four", "five"}, 0,
       "PruneLogFile - Cannot cut the log file: cannot create a file in '" + kept + "' for '" + kept +
           "/main.txt': Read-only file system."},
  };
  for (int n = 0; n < static_cast<int>(std::size(cases)); ++n) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.name);
    const std::string stage = box_.root() + "/stage-" + std::to_string(n);
    const std::string out = box_.root() + "/out-" + std::to_string(n);
    const std::string runtime = box_.root() + "/runtime-" + std::to_string(n);
    ASSERT_TRUE(base::MakeDirs(stage));
    ASSERT_TRUE(base::MakeDirs(out));
    ASSERT_TRUE(base::MakeDirs(runtime));
    base::RemoveAll(box_.data());
    ASSERT_TRUE(base::MakeDirs(box_.data()));
    std::string script;
    if (c.linked) {
      ASSERT_TRUE(base::MakeDirs(kept));
      ASSERT_TRUE(base::WriteFileAtomic(kept + "/main.txt", c.main));
      ASSERT_EQ(::symlink((kept + "/main.txt").c_str(), box_.MainPath().c_str()), 0);
      // The folder read-only, the log in it writable.
      script = "mount --bind '" + kept + "' '" + kept + "' && mount -o remount,bind,ro '" + kept + "' && mount --bind '" +
               kept + "/main.txt' '" + kept + "/main.txt' && mount -o remount,bind,rw '" + kept +
               "/main.txt' || exit 90\n";
    } else {
      ASSERT_TRUE(base::WriteFileAtomic(stage + "/vexalog.txt", c.main));
      ASSERT_TRUE(base::WriteFileAtomic(stage + "/vexalogD.txt", c.debug));
      // All the disk filled, then `room` freed again.
      script = "mount -t tmpfs -o size=1m tmpfs '" + data + "' && cp '" + stage + "'/vexalog.txt '" + stage +
               "'/vexalogD.txt '" + data + "'/ || exit 90\nhead -c 4194304 /dev/zero > '" + data +
               "/fill' 2>/dev/null\ntruncate -s -" + c.room + " '" + data + "/fill' || exit 91\n";
    }
    script += "export XDG_RUNTIME_DIR='" + runtime + "'\n";
    for (const std::string& text : c.texts) {
      script += "'" + std::string(VEXA_BUILD_DIR) + "/bin/vexalog-send' vexa " + c.type + " '" + text +
                "'; echo $? >> '" + out + "/status'\n";
    }
    script += "cp '" + data + "'/vexalog.txt '" + data + "'/vexalogD.txt '" + out + "'/\n";
    ASSERT_TRUE(base::WriteFileAtomic(stage + "/run.sh", script));
    const long gathered = probes.Gathered();
    std::string said;
    ASSERT_EQ(testsupport::Shell("unshare -rm sh '" + stage + "/run.sh'", &said), 0)
        << said << LogSandbox::Read(out + "/status") << base::FileExists(box_.MainPath());

    EXPECT_EQ(LogSandbox::Read(out + "/status"), [&] {
      std::string s;
      for (std::size_t i = 0; i < c.texts.size(); ++i) s += std::to_string(c.status) + "\n";
      return s;
    }());
    // What follows the first n bytes of a text (none when it is shorter).
    auto from = [](const std::string& text, std::size_t n) { return text.substr(std::min(n, text.size())); };
    const bool debug = std::string(c.type) == "debug";
    const std::string before = debug ? c.debug : c.main;
    const std::string after = LogSandbox::Read(out + (debug ? "/vexalogD.txt" : "/vexalog.txt"));
    EXPECT_EQ(after.substr(0, before.size()), before) << after.size() << " bytes, " << before.size() << " before";
    if (c.status == 0) {
      std::vector<std::string> lines = Lines(from(after, before.size()));
      std::erase_if(lines, [](const std::string& l) { return l.find(" vexalog  : ") != std::string::npos; });
      EXPECT_EQ(lines.size(), c.texts.size()) << from(after, before.size());
      for (std::size_t i = 0; i < std::min(lines.size(), c.texts.size()); ++i) {
        EXPECT_EQ(from(lines[i], 18), " " + std::string(c.type) + std::string(6 - std::strlen(c.type), ' ') +
                                          " vexa     : " + c.texts[i]);
      }
    } else {
      EXPECT_EQ(after.size(), before.size());
    }
    const std::string main = LogSandbox::Read(out + "/vexalog.txt");
    if (c.said.empty()) {
      EXPECT_EQ(main.find("Cannot cut"), std::string::npos) << from(main, c.main.size());
    } else {
      const std::size_t at = main.find(" ERROR  vexalog  : " + c.said);
      EXPECT_NE(at, std::string::npos) << from(main, c.main.size());
      EXPECT_EQ(main.find("Cannot cut"), main.rfind("Cannot cut")) << from(main, c.main.size());
      EXPECT_NE(main.find("It is left as it was, past its bound", std::min(at, main.size())), std::string::npos);
    }
    EXPECT_EQ(probes.Gathered(), gathered);
    if (c.linked) {
      base::RemoveAll(kept);
    }
  }
}

TEST_F(VexaLogServerTest, SendToolWritesResetsAndNamesTheLog) {
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vexalog-send";
  {
    ChildProcess send({"vexa", "INFO", "hello"}, tool);
    ASSERT_EQ(send.Wait(), 0);
  }
  const std::vector<std::string> lines = Lines(box_.Main());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" * : VEXA LOG Created on "), std::string::npos) << lines[0];
  EXPECT_EQ(lines.back().substr(18), " INFO   vexa     : hello");
  // Given twice, an option counts once.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--path"}, {"--path", "--path"}}) {
    ChildProcess path(args, tool);
    EXPECT_EQ(path.ReadLine(), box_.MainPath());
    EXPECT_EQ(path.Wait(), 0);
  }
  {
    ChildProcess reset({"--reset"}, tool);
    ASSERT_EQ(reset.Wait(), 0);
  }
  EXPECT_EQ(box_.Main(), "");
  {
    ChildProcess usage({"only-two", "args"}, tool);
    EXPECT_EQ(usage.Wait(), 2);
  }
}

TEST_F(VexaLogServerTest, ServerThatStopsAnsweringFailsCallsInTimeAndTheLinesAreKept) {
  testing::ScopedUmask mask(022);
  ::setenv("VEXA_LOCAL_SERVER_TIMEOUT_MS", "400", 1);
  ComPtr<IVexaLogger> logger = Create();
  ASSERT_TRUE(logger);
  const std::vector<pid_t> servers = Servers();
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(::kill(servers[0], SIGSTOP), 0);

  const std::string kept = box_.data() + "vexalog-undelivered.txt";
  Bstr vexa = Bstr::FromUtf8("vexa"), info = Bstr::FromUtf8("INFO");
  EXPECT_EQ(logger->WriteMessage(vexa.Get(), info.Get(), Bstr::FromUtf8("first").Get()), RPC_E_TIMEOUT);
  com::ErrorText e = com::TakeError();
  EXPECT_EQ(e.Utf8Description(),
            "IVexaLogger::WriteMessage - the server vexalog did not answer within 400 ms; the line was kept in " +
                kept);
  EXPECT_EQ(e.source, u"Vexalog.VexaLogger.1");
  // The connection was given up: later lines fail at once and are kept too.
  EXPECT_EQ(logger->WriteMessages(vexa.Get(), info.Get(), Bstr::FromUtf8("sec").Get(),
                                  Bstr::FromUtf8("ond").Get(), nullptr, nullptr, nullptr),
            RPC_E_DISCONNECTED);
  EXPECT_NE(com::TakeError().Utf8Description().find("; the line was kept in " + kept), std::string::npos);
  const std::vector<std::string> lines = Lines(LogSandbox::Read(kept));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(15), " INFO vexa: first");
  EXPECT_EQ(lines[1].substr(15), " INFO vexa: second");
  // Like the logs, the user's alone.
  EXPECT_EQ(testing::ModeText(kept), "0600");

  // A tool that cannot reach the stopped server says so and fails.
  {
    ChildProcess send({"vexa", "INFO", "from the tool"}, std::string(VEXA_BUILD_DIR) + "/bin/vexalog-send", true);
    const std::string said = send.ReadAll();
    EXPECT_EQ(send.Wait(), 1);
    EXPECT_EQ(said,
              "vexalog-send: creating the logger failed (RPC_E_TIMEOUT): the server vexalog did not answer within "
              "400 ms; the line was not written\n");
  }
  ::kill(servers[0], SIGCONT);
  ::unsetenv("VEXA_LOCAL_SERVER_TIMEOUT_MS");
}

// A user's registry file that cannot be parsed: the tool gives the file's
// line and reason, says the line was not written, and starts no server.
TEST_F(VexaLogServerTest, SendToolReportsABrokenRegistryFile) {
  const std::string hive = box_.root() + "/registry/HKLM.reg";
  ASSERT_TRUE(base::WriteFileAtomic(hive, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"name\"=dword:xyz\n"));
  ChildProcess send({"vexa", "INFO", "hello"}, std::string(VEXA_BUILD_DIR) + "/bin/vexalog-send", true);
  const std::string said = send.ReadAll();
  EXPECT_EQ(send.Wait(), 1);
  EXPECT_EQ(said, "vexalog-send: creating the logger failed (REGDB_E_READREGDB): the registry cannot be read: " +
                      hive +
                      " line 4: bad dword (1 to 8 hex digits). It is this user's own registry file: mend that line, "
                      "or move the file out of the way to start again from the defaults (the settings it holds go "
                      "with it); the line was not written\n");
  EXPECT_TRUE(Servers().empty());
}

TEST_F(VexaLogServerTest, TwoClientProcessesWriteWholeLinesInOrder) {
  constexpr int kLines = 10000;
  // Room for all lines: no pruning while they are checked.
  LogSandbox::SetDword("Log Size", 50000000);
  ChildProcess a({"write", std::to_string(kLines), "alpha"});
  ChildProcess b({"write", std::to_string(kLines), "beta"});
  ASSERT_EQ(a.Wait(), 0);
  ASSERT_EQ(b.Wait(), 0);

  std::map<std::string, int> next{{"alpha", 0}, {"beta", 0}};
  for (const std::string& l : Lines(WithoutHeader(box_.Main()))) {
    // "YYYYMMDDTHHMMSS.NN INFO   name     : name i"
    ASSERT_GT(l.size(), 38u) << l;
    ASSERT_EQ(l[8], 'T') << l;
    ASSERT_EQ(l[15], '.') << l;
    const std::string name = l.compare(26, 6, "alpha ") == 0 ? "alpha" : "beta";
    const std::string field = " INFO   " + name + std::string(9 - name.size(), ' ') + ": ";
    ASSERT_EQ(l.substr(18, field.size()), field) << l;
    ASSERT_EQ(l.substr(18 + field.size()), name + " " + std::to_string(next[name]++)) << l;
  }
  EXPECT_EQ(next["alpha"], kLines);
  EXPECT_EQ(next["beta"], kLines);
}

TEST_F(VexaLogServerTest, ClientsStartingAtOnceShareOneServer) {
  std::vector<std::unique_ptr<ChildProcess>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"hold", "client" + std::to_string(i)}));
  }
  for (auto& c : clients) ASSERT_EQ(c->ReadLine(), "ready");
  EXPECT_EQ(Servers().size(), 1u);
  for (auto& c : clients) c->CloseInput();
  for (auto& c : clients) EXPECT_EQ(c->Wait(), 0);
  EXPECT_EQ(Lines(WithoutHeader(box_.Main())).size(), 8u);
}

// The server listens, and its clients reach it, in a runtime folder of any
// depth: where the socket's path just fits a socket address, is one byte
// too long, lies under an XDG_RUNTIME_DIR of 59 bytes, or is several hundred
// bytes long. The socket is made in the runtime folder itself, and a client
// in another process meets the same server there.
TEST_F(VexaLogServerTest, ARuntimeFolderOfAnyDepthServes) {
  testsupport::ShortBase base;
  ASSERT_FALSE(base.path().empty());
  // What the socket's path adds to XDG_RUNTIME_DIR.
  const std::size_t tail = com::LocalServerSocketPath(CLSID_VexaLogger).size() - runtime_.size();
  struct Case {
    const char* name;
    std::size_t runtimeLength;
  } cases[] = {
      {"just fitting", base::kLocalSocketAddressMax - tail},
      {"one byte too long", base::kLocalSocketAddressMax + 1 - tail},
      {"XDG_RUNTIME_DIR of 59 bytes", 59},
      {"several hundred bytes", 700},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime_ = testsupport::MakeFolderOfLength(base.path(), c.runtimeLength);
    ASSERT_FALSE(runtime_.empty());
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    const std::string socket = com::LocalServerSocketPath(CLSID_VexaLogger);
    EXPECT_EQ(socket.size(), c.runtimeLength + tail);
    ComPtr<IVexaLogger> logger = Create();
    ASSERT_TRUE(logger) << ServerDiagnostics();
    EXPECT_EQ(Servers().size(), 1u);
    struct stat st {};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0) << socket;
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    ASSERT_EQ(logger->WriteMessage(Bstr::FromUtf8("vexa").Get(), Bstr::FromUtf8("INFO").Get(),
                                   Bstr::FromUtf8(c.name).Get()),
              S_OK);
    expected.push_back(std::string(" INFO   vexa     : ") + c.name);
    {
      ChildProcess other({"write", "1", "other"});
      EXPECT_EQ(other.Wait(), 0);
    }
    expected.push_back(" INFO   other    : other 0");
    EXPECT_EQ(Servers().size(), 1u);
    EXPECT_EQ(ServerDiagnostics(), "");
  }
  std::vector<std::string> lines;
  for (const std::string& l : Lines(WithoutHeader(box_.Main()))) lines.push_back(l.substr(18));
  EXPECT_EQ(lines, expected);
}

TEST_F(VexaLogServerTest, KilledClientLeavesServerAndOthersWorkingAndServerEndsWhenIdle) {
  ChildProcess looping({"loop", "victim"});
  ASSERT_EQ(looping.ReadLine(), "ready");
  const std::vector<pid_t> servers = Servers();
  ASSERT_EQ(servers.size(), 1u);

  ChildProcess writer({"write", "2000", "survivor"});
  looping.Kill();
  looping.Wait();
  ASSERT_EQ(writer.Wait(), 0);
  int survivors = 0;
  for (const std::string& l : Lines(WithoutHeader(box_.Main()))) {
    if (l.find(": survivor ") != std::string::npos) ++survivors;
  }
  EXPECT_EQ(survivors, 2000);

  // An object held over the idle time keeps the server.
  {
    ComPtr<IVexaLogger> logger = Create();
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    EXPECT_EQ(logger->WriteMessage(Bstr::FromUtf8("vexa").Get(), Bstr::FromUtf8("INFO").Get(),
                                   Bstr::FromUtf8("still served").Get()),
              S_OK);
    EXPECT_EQ(Servers(), servers);
  }
  // With the killed client's object released too, the server ends by itself.
  EXPECT_TRUE(WaitForExit(servers[0], std::chrono::seconds(300)))
      << testsupport::InVain("the idle log server to end", std::chrono::seconds(300));
  EXPECT_FALSE(base::FileExists(com::LocalServerSocketPath(CLSID_VexaLogger)));
  EXPECT_EQ(ServerDiagnostics(), "");

  // The next client starts a new one.
  ComPtr<IVexaLogger> again = Create();
  ASSERT_TRUE(again);
  EXPECT_EQ(Servers().size(), 1u);
  EXPECT_NE(Servers(), servers);
}

}  // namespace
}  // namespace vexa::logging
