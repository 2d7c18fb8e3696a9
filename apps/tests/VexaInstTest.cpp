// The install utility: its switches, the clean-up at uninstall with its
// guards, and stopping the product programs, the last in a private PID
// namespace so that no program outside the test can be touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "apps/tests/AppTestUtil.h"
#include "apps/vexainst/VexaInst.h"
#include "tests/support/OtherUser.h"

namespace vexa::inst {
namespace {

using app::testing::Sandbox;

TEST(VexaInstTest, Switches) {
  struct Row {
    std::vector<const char*> argv;
    bool r, k, u, s;
    std::vector<std::string> unknown = {};  // the tokens refused
    bool help = false;
  };
  const Row rows[] = {
      {{"vexainst"}, false, false, false, false},
      {{"vexainst", "/s"}, false, false, false, true},
      // Switches are matched with case: a mistyped one is refused, never
      // taken for another.
      {{"vexainst", "/R", "/K", "/U", "/S", "/uu", "u", "--u"}, false, false, false, false,
       {"/R", "/K", "/U", "/S", "/uu", "u", "--u"}},
      {{"vexainst", "-r", "-k"}, true, true, false, false},
      {{"vexainst", "/r /u\t/s"}, true, false, true, true},  // one argument holding three tokens
      {{"vexainst", "/k --bogus"}, false, true, false, false, {"--bogus"}},
      {{"vexainst", "--help"}, false, false, false, false, {}, true},
      {{"vexainst", "-h", "/k"}, false, true, false, false, {}, true},
      {{"/opt/x /k/vexainst"}, false, false, false, false},   // the program's own path is read too,
      {{"/opt/x /k vexainst"}, false, true, false, false},    // and never refused
  };
  for (const Row& row : rows) {
    const Switches s = ParseSwitches(static_cast<int>(row.argv.size()), row.argv.data());
    SCOPED_TRACE(row.argv.back());
    EXPECT_EQ(s.registerFilter, row.r);
    EXPECT_EQ(s.kill, row.k);
    EXPECT_EQ(s.uninstall, row.u);
    EXPECT_EQ(s.keepData, row.s);
    EXPECT_EQ(s.unknown, row.unknown);
    EXPECT_EQ(s.help, row.help);
  }
}

TEST(VexaInstTest, OnlyAbsoluteExistingFoldersOtherThanRootAndHomeAreCleaned) {
  Sandbox box;
  const std::string dir = box.root() + "/folder";
  base::MakeDirs(dir);
  base::WriteFileAtomic(box.root() + "/file", "x");
  ASSERT_EQ(::symlink("/", (box.root() + "/to-root").c_str()), 0);
  EXPECT_EQ(FolderToClean(""), "");
  EXPECT_EQ(FolderToClean("folder/"), "");
  EXPECT_EQ(FolderToClean("/"), "");
  EXPECT_EQ(FolderToClean("//"), "");
  EXPECT_EQ(FolderToClean(box.root() + "/to-root"), "");
  EXPECT_EQ(FolderToClean(box.root() + "/folder/.."), box.root() + "/");
  EXPECT_EQ(FolderToClean(box.root() + "/missing/"), "");
  EXPECT_EQ(FolderToClean(box.root() + "/file"), "");
  EXPECT_EQ(FolderToClean(dir), dir + "/");
  // A backslash is a character of a Linux name: a folder named with one
  // is that folder, and never the folders its parts would name.
  const std::string slashed = box.root() + "/fol\\der";
  base::MakeDirs(slashed);
  EXPECT_EQ(FolderToClean(slashed), slashed + "/");
  EXPECT_EQ(FolderToClean(box.root() + "\\folder\\"), "");
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(FolderToClean(home), "");
  }
}

class CleanUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = box_.root() + "/inst/";
    data_ = inst_ + "data/";
    prog_ = box_.root() + "/prog/";
    for (const std::string& f :
         {inst_ + "HELP.GID", inst_ + "help.FTS", inst_ + "odhelp.ft", inst_ + "x.OPT", inst_ + "readme.txt",
          inst_ + "a.b.FTS", inst_ + "notes.opt", data_ + "vexalog.txt", data_ + "vexalogD.txt",
          data_ + "delivery.kvz", data_ + "sub/kept.txt", prog_ + "vexa", prog_ + "libsomething.so",
          prog_ + ".hidden", prog_ + "share/kept.txt"}) {
      base::MakeDirs(base::DirName(f));
      base::WriteFileAtomic(f, "x");
    }
    ::chmod((data_ + "vexalog.txt").c_str(), 0444);  // read-only files go too
    Sandbox::SetProductString("APP_PATH_DATA", data_);
    Sandbox::SetProductString("APP_PATH", prog_);
    reg::SetValue(reg::Hive::CurrentUser, "Software\\Tervane\\Kv Falvane\\CurrentVersion", "Old",
                  reg::Value::String("1"));
    reg::SetValue(reg::Hive::CurrentUser, "Software\\Tervane\\Keep", "Other", reg::Value::String("1"));
  }

  bool Exists(const std::string& path) { return base::FileExists(path); }

  Sandbox box_;
  std::string inst_, data_, prog_;
};

TEST_F(CleanUpTest, UninstallRemovesTheInstalledFilesAndTheOldKey) {
  CleanUp(false);
  for (const char* gone : {"HELP.GID", "help.FTS", "x.OPT"}) EXPECT_FALSE(Exists(inst_ + gone)) << gone;
  for (const char* kept : {"odhelp.ft", "readme.txt", "a.b.FTS", "notes.opt"}) EXPECT_TRUE(Exists(inst_ + kept)) << kept;
  EXPECT_FALSE(Exists(data_ + "vexalog.txt"));
  EXPECT_FALSE(Exists(data_ + "vexalogD.txt"));
  EXPECT_TRUE(Exists(data_ + "delivery.kvz"));
  EXPECT_TRUE(Exists(data_ + "sub/kept.txt"));
  EXPECT_FALSE(Exists(prog_ + "vexa"));
  EXPECT_FALSE(Exists(prog_ + "libsomething.so"));
  EXPECT_TRUE(Exists(prog_ + ".hidden"));
  EXPECT_TRUE(Exists(prog_ + "share/kept.txt"));
  EXPECT_FALSE(reg::KeyExists(reg::Hive::CurrentUser, "Software\\Tervane\\Kv Falvane"));
  EXPECT_TRUE(reg::KeyExists(reg::Hive::CurrentUser, "Software\\Tervane\\Keep"));
}

TEST_F(CleanUpTest, KeepingDataLeavesTheDataAndHelpFiles) {
  CleanUp(true);
  EXPECT_TRUE(Exists(inst_ + "HELP.GID"));
  EXPECT_TRUE(Exists(data_ + "vexalog.txt"));
  EXPECT_FALSE(Exists(prog_ + "vexa"));
  EXPECT_FALSE(reg::KeyExists(reg::Hive::CurrentUser, "Software\\Tervane\\Kv Falvane"));
}

TEST_F(CleanUpTest, UnsafeFoldersAreLeftAlone) {
  // Relative names, even of folders that exist from where we stand, and
  // empty values never empty anything.
  const std::string cwd = box_.root();
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  Sandbox::SetProductString("APP_PATH_DATA", "inst/data/");
  Sandbox::SetProductString("APP_PATH", "");
  CleanUp(false);
  EXPECT_TRUE(Exists(data_ + "vexalog.txt"));
  EXPECT_TRUE(Exists(inst_ + "HELP.GID"));
  EXPECT_TRUE(Exists(prog_ + "vexa"));
  Sandbox::SetProductString("APP_PATH", "prog");
  CleanUp(false);
  EXPECT_TRUE(Exists(prog_ + "vexa"));
  ASSERT_EQ(::chdir("/"), 0);
  // A value that names a network share, even one whose name read as a Linux
  // path would be the data folder itself.
  std::string share = "\\\\";
  for (char c : data_.substr(1)) share += c == '/' ? '\\' : c;
  Sandbox::SetProductString("APP_PATH_DATA", share);
  CleanUp(false);
  EXPECT_TRUE(Exists(data_ + "vexalog.txt")) << share;
  EXPECT_TRUE(Exists(inst_ + "HELP.GID")) << share;
}

// A data folder that is one of the user's own folders keeps the user's
// files: only those the programs make there go (the logs, the drive logs,
// the copies a log's cut leaves, a replacement a program ended before it
// was put in place).
TEST_F(CleanUpTest, OnlyTheFilesTheProgramsMakeLeaveADataFolderOfTheUsers) {
  const std::string own = box_.root() + "/documents/";
  const char* programs[] = {"vexalog.txt", "vexalogD.txt", "vexalog-undelivered.txt", "comslog.txt",
                            "comslog-2.txt", "comslog-8.txt", "LOG.tmp", "DEB.tmp", ".vexalog.txt.Ab3dE9"};
  const char* users[] = {"letter.odt", "photo.jpg", ".profile", "delivery.kvz", "log.txt", "my-vexa-notes.txt",
                         "data.tmp"};
  ASSERT_TRUE(base::MakeDirs(own + "sub"));
  for (const char* name : programs) ASSERT_TRUE(base::WriteFileAtomic(own + name, "x")) << name;
  for (const char* name : users) ASSERT_TRUE(base::WriteFileAtomic(own + name, "the user's")) << name;
  ASSERT_TRUE(base::WriteFileAtomic(own + "sub/vexalog.txt", "x"));
  Sandbox::SetProductString("APP_PATH_DATA", own);
  CleanUp(false);
  for (const char* name : programs) EXPECT_FALSE(Exists(own + name)) << name;
  for (const char* name : users) EXPECT_TRUE(Exists(own + name)) << name;
  EXPECT_TRUE(Exists(own + "sub/vexalog.txt"));
}

// A data folder whose name holds a backslash is the one emptied; the
// folders its name would give were the backslash a separator stay whole.
TEST_F(CleanUpTest, ABackslashInTheDataFolderIsPartOfItsName) {
  const std::string named = box_.root() + "/da\\ta/";
  const std::string split = box_.root() + "/da/ta/";
  for (const std::string& dir : {named, split}) {
    ASSERT_TRUE(base::MakeDirs(dir));
    ASSERT_TRUE(base::WriteFileAtomic(dir + "vexalog.txt", "x"));
  }
  Sandbox::SetProductString("APP_PATH_DATA", named);
  CleanUp(false);
  EXPECT_FALSE(Exists(named + "vexalog.txt"));
  EXPECT_TRUE(Exists(split + "vexalog.txt"));
}

TEST_F(CleanUpTest, ADataFolderNotNamedDataHasNoInstallationFolderBeside) {
  const std::string other = box_.root() + "/vexa/";
  base::WriteFileAtomic(other + "vexalog.txt", "x");
  base::WriteFileAtomic(box_.root() + "/HELP.GID", "x");
  Sandbox::SetProductString("APP_PATH_DATA", other);
  CleanUp(false);
  EXPECT_FALSE(Exists(other + "vexalog.txt"));
  EXPECT_TRUE(Exists(box_.root() + "/HELP.GID"));
}

// vexainst /k in a PID namespace of its own: the product programs of this
// user run from the installation's bin folder go (vexa first), whether they
// end on SIGTERM or need SIGKILL, and also once their files were removed;
// other programs, other users' programs and the programs of another
// installation stay. A real vexa waiting inside the orchestrator is left
// alone by another installation's vexainst and ends on the SIGTERM of its
// own installation's.
TEST(VexaInstStopTest, StopsOnlyThisInstallationsProgramsOfTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace with a second user";
  Sandbox box;
  Sandbox::RegisterFakes();
  // Two installations besides the build tree: the one a vexainst is told
  // about (VEXA_PREFIX) and another beside it.
  const std::string inst = box.root() + "/inst", other = box.root() + "/other";
  for (const std::string& dir : {inst + "/bin", other + "/bin"}) base::MakeDirs(dir);
  for (const std::string& dir : {box.root(), inst, inst + "/bin", other, other + "/bin"}) ::chmod(dir.c_str(), 0755);
  // The second user runs a program from inst/bin: a temporary folder inside
  // a folder only its owner may enter (a private TMPDIR) hides it from them.
  if (!testsupport::UserReaches(testsupport::kNobodyId, inst + "/bin"))
    GTEST_SKIP() << "user " << testsupport::kNobodyId << " cannot reach " << inst
                 << " (set TMPDIR to a folder others may enter)";
  const std::string script = box.root() + "/stop.sh";
  base::WriteFileAtomic(script, R"SH(set -u
inst="$(realpath "$1")"; other="$(realpath "$2")"; vexa="$3"; vexainst="$4"; fifo="$5"
for n in vexa vexalog vexax; do cp /bin/sleep "$inst/bin/$n"; done
for n in vexa vexalog; do cp /bin/sleep "$other/bin/$n"; done
"$inst/bin/vexa" 1000 & plain=$!
(trap '' TERM; exec "$inst/bin/vexa" 1000) & stubborn=$!
"$inst/bin/vexalog" 1000 & log=$!
"$inst/bin/vexax" 1000 & notours=$!
setpriv --reuid=65534 --regid=65534 --clear-groups "$inst/bin/vexa" 1000 & foreign=$!
"$other/bin/vexa" 1000 & othervexa=$!
"$other/bin/vexalog" 1000 & otherlog=$!
# An uninstall may have removed the program files already: once each
# program runs from its file (a bounded wait for each exec).
running() {
  local pid=$1 file=$2 i
  for ((i = 0; i < 3000; i++)); do
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$file" ]] && return 0
    sleep 0.02
  done
  echo "process $pid did not start $file" >&2; exit 1
}
for p in plain stubborn foreign; do running "${!p}" "$inst/bin/vexa"; done
running "$log" "$inst/bin/vexalog"
running "$notours" "$inst/bin/vexax"
running "$othervexa" "$other/bin/vexa"
running "$otherlog" "$other/bin/vexalog"
rm "$inst/bin/vexa"
mkfifo "$fifo"
"$vexa" /r:silent & real=$!
# Opened for reading and writing, the FIFO does not block its opening; the
# real vexa has two minutes to say it waits inside the orchestrator, and
# two more to end once vexainst has stopped it.
if ! read -r -t 120 ready <> "$fifo"; then echo "the real vexa did not say within 120 s that it waits" >&2; exit 1; fi
state() {
  for p in "$@"; do
    if kill -0 "${!p}" 2>/dev/null && ! grep -q '^State:.*Z' /proc/${!p}/status; then echo "$p alive"; else echo "$p gone"; fi
  done
}
VEXA_PREFIX="$inst" "$vexainst" /k; echo "vexainst of inst $?"
state plain stubborn log notours foreign othervexa otherlog real
"$vexainst" /k; echo "vexainst of the build $?"
(sleep 120; echo "the real vexa had not ended 120 s after vexainst /k: killed" >&2; kill -9 $real 2>/dev/null) & dog=$!
wait $real; echo "real-vexa $?"
kill $dog 2>/dev/null
state notours foreign othervexa otherlog
kill -9 $notours $foreign $othervexa $otherlog 2>/dev/null
)SH");
  const app::testing::ProgramResult r = app::testing::RunProgram(
      "/usr/bin/unshare",
      {"--pid", "--fork", "--mount-proc", "bash", script, inst, other, app::testing::ProgramPath("vexa"),
       app::testing::ProgramPath("vexainst"), box.root() + "/ready"},
      {{"VEXA_REGISTRY_DIR", box.root() + "/registry"},
       {"VEXA_FAKE_TRACE", box.TracePath()},
       {"VEXA_FAKE_BLOCK", "core.CreateVCD"},
       {"VEXA_FAKE_READY_FIFO", box.root() + "/ready"},
       {"DISPLAY", ""},
       {"WAYLAND_DISPLAY", ""}},
      box.root());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "vexainst of inst 0\n"
            "plain gone\n"
            "stubborn gone\n"
            "log gone\n"
            "notours alive\n"
            "foreign alive\n"
            "othervexa alive\n"
            "otherlog alive\n"
            "real alive\n"
            "vexainst of the build 0\n"
            "real-vexa 143\n"
            "notours alive\n"
            "foreign alive\n"
            "othervexa alive\n"
            "otherlog alive\n")
      << r.err;
}

}  // namespace
}  // namespace vexa::inst
