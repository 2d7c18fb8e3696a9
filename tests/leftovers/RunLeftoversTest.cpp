// What a run puts in the temporary folder ($TMPDIR) and what it finds
// there. Every entry a run makes directly in it is an owned folder of one of
// the kinds runs make (it names its owner), never a bare file; what killed
// runs left there, of every kind, is taken back by the next run, in the
// owner file's present form and in that of earlier versions; the folders
// of runs that still go are never touched.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apps/tests/AppTestUtil.h"
#include "platform/base/OwnedTempDir.h"
#include "tests/support/FileTree.h"

namespace vexa::app::testing {
namespace {

const std::string kSamples = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples";
const std::string kPhoto = kSamples + "/photos/arrival.jpg";

// True when name is prefix followed by the six letters or digits mkdtemp
// puts in place of "XXXXXX".
bool OwnedName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The entries made directly in a folder while a run goes, as inotify tells
// them: each name, with whether it was a folder.
class Arrivals {
 public:
  explicit Arrivals(const std::string& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~Arrivals() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Watching() const { return fd_ >= 0; }
  // "NAME (a file)" for every arrival that is not an owned folder of the
  // kinds a run makes; every event is queued once the run has ended.
  std::vector<std::string> NotOwnedFolders() {
    std::vector<std::string> bad;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) bad.push_back("(events lost)");
        if (!e->len) continue;
        const std::string name = e->name;
        // The thread checker's runtime keeps files of its own there.
        if (name.rfind("tsan.", 0) == 0) continue;
        bool owned = false;
        for (const char* prefix : base::kRunTempPrefixes) owned = owned || OwnedName(name, prefix);
        if (!owned || !(e->mask & IN_ISDIR)) bad.push_back(name + ((e->mask & IN_ISDIR) ? " (a folder)" : " (a file)"));
      }
    }
    return bad;
  }

 private:
  int fd_ = -1;
};

class RunLeftoversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = box_.root() + "/tmp";
    sim_ = box_.root() + "/cdrsim";
    ASSERT_TRUE(base::MakeDirs(tmp_));
    ASSERT_EQ(RunProgram(ProgramPath("cdrsim"), {"create", sim_, "--media", "cdr"}, {}, box_.root() + "/scratch")
                  .status,
              0);
  }

  std::map<std::string, std::string> Env() const {
    return box_.Env({{"VEXA_SCSI_TRANSPORT", "sim:" + sim_}, {"TMPDIR", tmp_}});
  }

  // A folder of kind prefix as a run killed outright leaves it: made by a
  // process that then ends without removing it, with its files in it.
  std::string Abandoned(const std::string& prefix) {
    int made[2];
    EXPECT_EQ(::pipe(made), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string dir = base::MakeOwnedTempDir(tmp_, prefix);
      const bool filled = !dir.empty() && base::WriteFileAtomic(dir + "/work.bin", "work");
      const std::string said = filled ? base::BaseName(dir) : std::string();
      (void)!::write(made[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(made[1]);
    std::string name;
    char c;
    while (::read(made[0], &c, 1) == 1) name.push_back(c);
    ::close(made[0]);
    const testsupport::ChildEnd end = testsupport::WaitChild(child, "the run that leaves a folder");
    EXPECT_TRUE(end.Exited(0)) << end.failure;
    EXPECT_FALSE(name.empty()) << "no folder " << prefix << "XXXXXX could be made";
    return name;
  }

  // The same as an earlier version left it: its owner file names the
  // process alone.
  std::string AbandonedOfOld(const std::string& prefix) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    EXPECT_TRUE(testsupport::WaitChild(child, "a process that ends at once").Exited(0));
    const std::string name = prefix + "Old001";
    const std::string dir = tmp_ + "/" + name;
    EXPECT_TRUE(base::MakeDirs(dir));
    EXPECT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_TRUE(base::WriteFileAtomic(dir + "/work.bin", "work"));
    EXPECT_TRUE(base::WriteFileAtomic(dir + "/" + base::kTempOwnerFile, std::to_string(child) + " 1\n"));
    return name;
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) names.insert(e.path().filename().string());
    return names;
  }

  Sandbox box_;
  std::string tmp_, sim_;
};

// vexa and the engine's own tool each make a disc in a temporary folder
// where killed runs left a folder of every kind and live runs (this test's
// process) have one of every kind.
TEST_F(RunLeftoversTest, ARunTakesBackWhatKilledRunsLeftAndLeavesOnlyOwnedFoldersWhileItGoes) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  // A photo that holds a comment already gets its record written into its
  // copy afterwards, through the album model's scratch files.
  const std::string commented = box_.root() + "/commented.jpg";
  ASSERT_EQ(testsupport::Shell("wrjpgcom -comment 'a comment of its own' '" + kPhoto + "' > '" + commented + "'"), 0);
  const std::string list = box_.root() + "/two.lst";
  ASSERT_TRUE(base::WriteFileAtomic(list, ListOf({kPhoto, commented})));
  const Case cases[] = {
      {"vexa", {"/r:silent", "/i:" + list}},
      {"vexasdk-cli", {"make-disc", kPhoto, commented}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) base::RemoveTreeNoFollow(e.path().string());
    // The live ones first: making one takes back what killed runs left.
    std::set<std::string> live;
    for (const char* prefix : base::kRunTempPrefixes) {
      const std::string mine = base::MakeOwnedTempDir(tmp_, prefix);
      ASSERT_FALSE(mine.empty()) << prefix;
      live.insert(base::BaseName(mine));
    }
    for (const char* prefix : base::kRunTempPrefixes) Abandoned(prefix);
    AbandonedOfOld("vexaCoreTemp");
    AbandonedOfOld("vexa-record-");
    ASSERT_EQ(Names().size(), 2 * live.size() + 2);

    Arrivals arrivals(tmp_);
    ASSERT_TRUE(arrivals.Watching());
    RunProgram(ProgramPath("cdrsim"), {"load", sim_, "cdr"}, {}, box_.root() + "/scratch");
    const ProgramResult r = RunProgram(ProgramPath(c.program), c.args, Env(), box_.root() + "/scratch");
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    EXPECT_EQ(arrivals.NotOwnedFolders(), std::vector<std::string>{}) << "made directly in TMPDIR";
    EXPECT_EQ(Names(), live) << "left in TMPDIR";
    for (const std::string& name : live) EXPECT_TRUE(base::FileExists(tmp_ + "/" + name + "/" + base::kTempOwnerFile));
    for (const std::string& name : live) EXPECT_TRUE(base::RemoveTreeNoFollow(tmp_ + "/" + name));
  }
}

}  // namespace
}  // namespace vexa::app::testing
