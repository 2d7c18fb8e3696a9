// Outputs replace only what they may, inputs notice when they change.
#include "platform/base/File.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/base/LocalSocket.h"
#include "platform/base/Path.h"
#include "tests/support/Waits.h"

using namespace vexa::base;

namespace {

constexpr uid_t kOtherUser = 12345;
constexpr uid_t kNobody = 65534;

std::string Read(const std::string& path) {
  std::string s;
  ReadFile(path, &s);
  return s;
}

// The path with every symbolic link on the way resolved, as a link's
// refusal names the file it leads to.
std::string Resolved(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  const std::string out = resolved ? resolved : path;
  free(resolved);
  return out;
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Runs fn in a child process that has given up root for user uid; the
// child's exit status is fn's answer (0 = true). -1 when the process could
// not be made.
int AsUser(uid_t uid, const std::function<bool()>& fn) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
    _exit(fn() ? 0 : 1);
  }
  const vexa::testsupport::ChildEnd end = vexa::testsupport::WaitChild(pid, "the child of user " + std::to_string(uid));
  if (!end.ended) ADD_FAILURE() << end.failure;
  return end.ended && WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("", "vexa-output-");
    ASSERT_FALSE(dir_.empty());
    chmod(dir_.c_str(), 0755);  // other users may look in
    // Some cases act as another user in this folder. A temporary folder
    // inside one only its owner may enter (a TMPDIR in a private folder)
    // hides it from them: those take a folder under /tmp, open to all.
    if (geteuid() == 0 && AsUser(kNobody, [&] { return access(dir_.c_str(), X_OK) == 0; }) != 0) {
      RemoveAll(dir_);
      dir_ = MakeTempDir("/tmp", "vexa-output-");
      ASSERT_FALSE(dir_.empty());
      chmod(dir_.c_str(), 0755);
    }
  }
  void TearDown() override { RemoveAll(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Only the names given are in the folder: no temporary file was left.
  void ExpectOnly(std::vector<std::string> names) const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) found.push_back(e.path().filename());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
  }

  std::string dir_;
};

// What is at the target decides: a file is replaced, anything a rename would
// destroy or misdirect is refused, and nothing is left behind.
TEST_F(OutputFileTest, TargetsThatAreRefused) {
  WriteFileAtomic(Path("photo.jpg"), "PHOTO");
  symlink("photo.jpg", Path("link").c_str());
  symlink("nowhere", Path("dangling").c_str());
  MakeDirs(Path("folder"));
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_TRUE(BindLocalSocket(sock, Path("socket")));
  struct Case {
    std::string target;
    std::string reason;
  } cases[] = {
      {Path("link"), "'" + Path("link") + "' is a symbolic link; it is not replaced (name the file it points to)"},
      {Path("dangling"), "'" + Path("dangling") + "' is a symbolic link; it is not replaced (name the file it points to)"},
      {Path("folder"), "'" + Path("folder") + "' is a folder"},
      {Path("socket"), "'" + Path("socket") + "' is neither a file, a device nor a pipe"},
      {Path("no/such/folder.iso"), "cannot create a file in '" + Path("no/such") + "' for '" +
                                       Path("no/such/folder.iso") + "': No such file or directory"},
      {"", "no output file was named"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(c.target, "NEW", &error)) << c.target;
    EXPECT_EQ(error, c.reason);
  }
  close(sock);
  EXPECT_TRUE(S_ISLNK(Stat(Path("link")).st_mode));
  EXPECT_TRUE(S_ISLNK(Stat(Path("dangling")).st_mode));
  EXPECT_EQ(Read(Path("photo.jpg")), "PHOTO");
  ExpectOnly({"photo.jpg", "link", "dangling", "folder", "socket"});
}

TEST_F(OutputFileTest, NewFilesFollowTheUmaskAndReplacementsKeepTheMode) {
  const mode_t old = umask(027);
  ASSERT_TRUE(WriteFileAtomic(Path("new.iso"), "one"));
  umask(old);
  EXPECT_EQ(Stat(Path("new.iso")).st_mode & 07777, 0640u);

  WriteFileAtomic(Path("kept"), "old");
  chmod(Path("kept").c_str(), 0604);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(Path("kept"), "new", &error)) << error;
  EXPECT_EQ(Read(Path("kept")), "new");
  EXPECT_EQ(Stat(Path("kept")).st_mode & 07777, 0604u);
  ExpectOnly({"new.iso", "kept"});
}

// A pipe is written as it is, while its reader reads.
TEST_F(OutputFileTest, PipesAreWrittenDirectly) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  std::string received;
  // The reader reads once the pipe has something to say: data, or the end
  // after a writer came and went (a reader that read before the writer came
  // would see the end at once, and the writer's open would then wait for
  // ever). It gives up at the bound, so a writer that never comes cannot
  // hold the test.
  std::jthread reader([&] {
    const int fd = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    const vexa::testsupport::Deadline deadline;
    while (vexa::testsupport::PollUntil(fd, POLLIN, deadline) > 0) {
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  OutputFile out;
  ASSERT_TRUE(out.Open(Path("pipe"))) << out.Error();
  EXPECT_TRUE(out.Direct());
  EXPECT_TRUE(out.Write("through the pipe"));
  EXPECT_TRUE(out.Commit()) << out.Error();
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(S_ISFIFO(Stat(Path("pipe")).st_mode));
  ExpectOnly({"pipe"});
}

// Device nodes (made here: root only) are written, never replaced; a
// device's write error is the call's failure.
TEST_F(OutputFileTest, DevicesAreWrittenDirectly) {
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes needs root";
  ASSERT_EQ(mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  std::string error;
  EXPECT_TRUE(WriteFileAtomic(Path("null"), "gone", &error)) << error;
  EXPECT_FALSE(WriteFileAtomic(Path("full"), std::string(100000, 'x'), &error));
  EXPECT_EQ(error, "cannot write '" + Path("full") + "': No space left on device");
  for (const char* n : {"null", "full"}) EXPECT_TRUE(S_ISCHR(Stat(Path(n)).st_mode)) << n;
  ExpectOnly({"null", "full"});
}

// A file the caller may not write stays as it is, even in a folder the
// caller may write (where a rename would replace it and change its owner).
TEST_F(OutputFileTest, FilesTheCallerMayNotWriteAreRefused) {
  if (geteuid() != 0) {
    WriteFileAtomic(Path("readonly"), "KEEP");
    chmod(Path("readonly").c_str(), 0444);
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(Path("readonly"), "NEW", &error));
    EXPECT_EQ(error, "'" + Path("readonly") + "' may not be written: Permission denied");
    EXPECT_EQ(Read(Path("readonly")), "KEEP");
    GTEST_SKIP() << "another user's file needs root to set up";
  }
  // The folder belongs to the user who writes; the photos do not.
  ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
  WriteFileAtomic(Path("readonly"), "KEEP");
  ASSERT_EQ(chown(Path("readonly").c_str(), kNobody, kNobody), 0);
  chmod(Path("readonly").c_str(), 0444);
  WriteFileAtomic(Path("theirs.jpg"), "THEIRS");
  ASSERT_EQ(chown(Path("theirs.jpg").c_str(), kOtherUser, kOtherUser), 0);
  chmod(Path("theirs.jpg").c_str(), 0644);
  for (const char* name : {"readonly", "theirs.jpg"}) {
    const std::string target = Path(name);
    const int refused = AsUser(kNobody, [&] {
      std::string error;
      return !WriteFileAtomic(target, "NEW", &error) &&
             error == "'" + target + "' may not be written: Permission denied";
    });
    EXPECT_EQ(refused, 0) << name;
  }
  EXPECT_EQ(Read(Path("readonly")), "KEEP");
  EXPECT_EQ(Read(Path("theirs.jpg")), "THEIRS");
  EXPECT_EQ(Stat(Path("theirs.jpg")).st_uid, kOtherUser);
  ExpectOnly({"readonly", "theirs.jpg"});
}

// Root may write another user's file; the replacement keeps its owner and mode.
TEST_F(OutputFileTest, ReplacementsKeepTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  WriteFileAtomic(Path("theirs.jpg"), "THEIRS");
  ASSERT_EQ(chown(Path("theirs.jpg").c_str(), kOtherUser, kOtherUser), 0);
  chmod(Path("theirs.jpg").c_str(), 02640);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(Path("theirs.jpg"), "NEW", &error)) << error;
  const struct stat st = Stat(Path("theirs.jpg"));
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherUser);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(Read(Path("theirs.jpg")), "NEW");
}

// Root replacing another user's file gives it back only when nobody else
// may change what root wrote; else the file stays root's, without the group
// and world write bits. It is never written in place: a hard link to the
// old file keeps the old contents.
TEST_F(OutputFileTest, ReplacementsOthersMayWriteStayTheWriters) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const struct {
    mode_t mode;
    uid_t owner;
    mode_t after;
  } cases[] = {
      {0666, 0, 0644}, {0664, 0, 0644}, {0646, 0, 0644}, {0620, 0, 0600},
      {0644, kOtherUser, 0644}, {0600, kOtherUser, 0600}, {04755, kOtherUser, 04755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode));
    const std::string target = Path("theirs.wav");
    WriteFileAtomic(target, "THEIRS");
    ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    ASSERT_EQ(link(target.c_str(), Path("kept").c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(target, "ROOT'S", &error)) << error;
    const struct stat st = Stat(target);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    EXPECT_EQ(Read(target), "ROOT'S");
    EXPECT_EQ(Read(Path("kept")), "THEIRS");
    unlink(Path("kept").c_str());
    unlink(target.c_str());
  }
}

// A pipe or device is written as it is only when it is the writer's or the
// system's: another user's FIFO would hand them the output. OutputRefusal
// says so without opening it (no reader is woken, nothing waits).
TEST_F(OutputFileTest, AnotherUsersFifoIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a FIFO of another user needs root to set up";
  ASSERT_EQ(mkfifo(Path("theirs").c_str(), 0666), 0);
  ASSERT_EQ(chown(Path("theirs").c_str(), kOtherUser, kOtherUser), 0);
  const std::string reason = "'" + Path("theirs") + "' is a FIFO of another user; it is not written";
  EXPECT_EQ(OutputRefusal(Path("theirs")), reason);
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(Path("theirs"), "SECRET", &error));
  EXPECT_EQ(error, reason);
  EXPECT_TRUE(S_ISFIFO(Stat(Path("theirs")).st_mode));
  // The same refusals as Open, for what Open accepts nothing.
  symlink("theirs", Path("link").c_str());
  EXPECT_EQ(OutputRefusal(Path("link")),
            "'" + Path("link") + "' is a symbolic link; it is not replaced (name the file it points to)");
  EXPECT_EQ(OutputRefusal(Path("new.wav")), "");
  ExpectOnly({"theirs", "link"});
}

// Whether an output can be made in its folder is told before any work, in
// the system's words, naming the folder and the output; nothing is made.
// A device or pipe is written where it is: no folder is asked about.
TEST_F(OutputFileTest, AFolderThatTakesNoNewFileIsToldBeforehand) {
  WriteFileAtomic(Path("old.wav"), "OLD");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  struct Case {
    std::string target;
    std::string refusal;
  } const cases[] = {
      {Path("new.wav"), ""},
      {Path("old.wav"), ""},
      {Path("pipe"), ""},
      {Path("missing/new.wav"),
       "cannot create a file in '" + Path("missing") + "' for '" + Path("missing/new.wav") + "': No such file or directory"},
      {Path("old.wav/new.wav"), "cannot create '" + Path("old.wav/new.wav") + "': Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(NewFileRefusal(c.target), c.refusal);
  }
  // A folder the caller may not write in.
  if (geteuid() == 0) {
    const std::string refusal =
        "cannot create a file in '" + dir_ + "' for '" + Path("new.wav") + "': Permission denied";
    EXPECT_EQ(AsUser(kNobody, [&] { return NewFileRefusal(Path("new.wav")) == refusal; }), 0);
    EXPECT_EQ(AsUser(kNobody, [&] { return NewFileRefusal(Path("pipe")).empty(); }), 0);
  }
  ExpectOnly({"old.wav", "pipe"});
}

// A log is written where it is, but never through a link, into something
// that is not a file, or into another user's file.
TEST_F(OutputFileTest, LogsAreOpenedOnlyWhenTheyAreTheCallersFiles) {
  std::string why;
  const int fd = OpenOwnLogFile(Path("log.txt"), false, 0640, &why);
  ASSERT_GE(fd, 0) << why;
  EXPECT_EQ(write(fd, "one\n", 4), 4);
  close(fd);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(Stat(Path("log.txt")).st_mode & 0777, 0640u & ~mask);
  const int again = OpenOwnLogFile(Path("log.txt"), false, 0640, &why);
  ASSERT_GE(again, 0) << why;
  EXPECT_EQ(write(again, "two\n", 4), 4);
  close(again);
  EXPECT_EQ(Read(Path("log.txt")), "one\ntwo\n");
  const int emptied = OpenOwnLogFile(Path("log.txt"), true, 0640, &why);
  ASSERT_GE(emptied, 0) << why;
  close(emptied);
  EXPECT_EQ(Read(Path("log.txt")), "");

  // A log kept as a link to a file of the caller's own is written where
  // the link leads, and stays a link.
  WriteFileAtomic(Path("kept.txt"), "KEPT\n");
  symlink("kept.txt", Path("link.txt").c_str());
  const int linked = OpenOwnLogFile(Path("link.txt"), false, 0644, &why);
  ASSERT_GE(linked, 0) << why;
  EXPECT_EQ(write(linked, "more\n", 5), 5);
  close(linked);
  EXPECT_EQ(Read(Path("kept.txt")), "KEPT\nmore\n");
  EXPECT_TRUE(S_ISLNK(Stat(Path("link.txt")).st_mode));

  mkfifo(Path("pipe").c_str(), 0600);
  symlink("pipe", Path("to-pipe.txt").c_str());
  symlink("nowhere", Path("dangling.txt").c_str());
  MakeDirs(Path("folder"));
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {Path("to-pipe.txt"), "'" + Path("to-pipe.txt") + "' is a symbolic link to '" + Resolved(Path("pipe")) +
                                "', a FIFO, not a regular file"},
      {Path("dangling.txt"), "'" + Path("dangling.txt") + "' is a symbolic link that leads to no file"},
      {Path("folder"), "cannot open '" + Path("folder") + "': Is a directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenOwnLogFile(c.path, true, 0644, &why), -1) << c.path;
    EXPECT_EQ(why, c.reason);
  }
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to set up";
  WriteFileAtomic(Path("theirs.txt"), "THEIRS");
  ASSERT_EQ(chown(Path("theirs.txt").c_str(), kOtherUser, kOtherUser), 0);
  symlink("theirs.txt", Path("to-theirs.txt").c_str());
  EXPECT_EQ(OpenOwnLogFile(Path("theirs.txt"), true, 0644, &why), -1);
  EXPECT_EQ(why, "'" + Path("theirs.txt") + "' belongs to another user; no log is written into it");
  EXPECT_EQ(OpenOwnLogFile(Path("to-theirs.txt"), true, 0644, &why), -1);
  EXPECT_EQ(why, "'" + Path("to-theirs.txt") + "' is a symbolic link to '" + Resolved(Path("theirs.txt")) +
                     "', a file of the user 12345, not of this user");
  EXPECT_EQ(Read(Path("theirs.txt")), "THEIRS");
}

// An output given up (or never committed) leaves the target as it was.
TEST_F(OutputFileTest, DiscardedOutputsLeaveNothing) {
  WriteFileAtomic(Path("photo.jpg"), "PHOTO");
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(Path("photo.jpg")));
    out.Write("half");
  }
  OutputFile out;
  ASSERT_TRUE(out.Open(Path("photo.jpg")));
  out.Write("half");
  out.Discard();
  EXPECT_EQ(Read(Path("photo.jpg")), "PHOTO");
  ExpectOnly({"photo.jpg"});
}

// A temporary file under a name the caller gives (the log's "LOG.tmp"): a
// stale one is replaced, and the name stays inside the target's folder.
TEST_F(OutputFileTest, GivenTemporaryNames) {
  WriteFileAtomic(Path("log.txt"), "old log");
  WriteFileAtomic(Path("LOG.tmp"), "stale");
  OutputFile out;
  ASSERT_TRUE(out.Open(Path("log.txt"), "LOG.tmp")) << out.Error();
  EXPECT_EQ(out.TempPath(), Path("LOG.tmp"));
  out.Write("new log");
  ASSERT_TRUE(out.Commit()) << out.Error();
  EXPECT_EQ(Read(Path("log.txt")), "new log");
  OutputFile bad;
  EXPECT_FALSE(bad.Open(Path("log.txt"), "../LOG.tmp"));
  ExpectOnly({"log.txt"});
}

// Which outputs skip the sync: only those inside a marked work folder, named
// so that the text cannot lead out of it.
TEST_F(OutputFileTest, OnlyFilesInsideAMarkedWorkFolderSkipTheSync) {
  const std::string work = Path("zzz1");
  MarkWorkFolder(work + "/");
  const struct {
    std::string path;
    bool skipped;
  } cases[] = {
      {work + "/a.jpg", true},
      {work + "/vexaod/content/IM_A0001.JPG", true},
      {work, false},                       // the folder itself is no file in it
      {work + "0/a.jpg", false},           // a sibling whose name begins alike
      {Path("a.jpg"), false},              // beside it
      {work + "/../a.jpg", false},         // leads out again
      {work + "/./a.jpg", false},
      {"zzz1/a.jpg", false},               // relative
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(InWorkFolder(c.path), c.skipped) << c.path;

  // Written and replaced there as anywhere else.
  ASSERT_TRUE(MakeDirs(work));
  WriteFileAtomic(work + "/a.jpg", "old");
  chmod((work + "/a.jpg").c_str(), 0640);
  OutputFile out;
  ASSERT_TRUE(out.Open(work + "/a.jpg")) << out.Error();
  out.Write("new");
  ASSERT_TRUE(out.Commit()) << out.Error();
  EXPECT_EQ(Read(work + "/a.jpg"), "new");
  struct stat st {};
  ASSERT_EQ(stat((work + "/a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  UnmarkWorkFolder(work);
  EXPECT_FALSE(InWorkFolder(work + "/a.jpg"));
}

// Runs fn in a child process with a mount namespace of its own (and, for a
// caller who is not root, a user namespace in which it is), where dir holds
// a file system of its own of `size` bytes; the child's exit status is fn's
// answer. -1 when no such namespace can be made here.
int OnSmallDisk(const std::string& dir, const char* size, const std::function<int()>& fn) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    auto put = [](const char* file, const std::string& text) {
      const int fd = open(file, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    if (uid == 0 ? unshare(CLONE_NEWNS) != 0
                 : unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
                       !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                       !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      _exit(200);
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
      _exit(200);
    }
    _exit(fn());
  }
  const vexa::testsupport::ChildEnd end = vexa::testsupport::WaitChild(pid, "the child on a small disk");
  if (!end.ended) ADD_FAILURE() << end.failure;
  if (!end.ended || !WIFEXITED(end.status) || WEXITSTATUS(end.status) == 200) return -1;
  return WEXITSTATUS(end.status);
}

// A copy reads and writes to the end or to the first failed call: on a
// disk that fills part-way it fails with the system's own error (not the
// EIO of a single short transfer), names the file, and leaves no part of
// the copy; a file that fits is copied whole. WriteFileAtomic keeps the
// same error for its caller.
TEST_F(OutputFileTest, ACopyOnADiskThatFillsPartWayFailsWithItsOwnError) {
  const std::string small = Path("small");
  ASSERT_TRUE(MakeDirs(small));
  std::string big(256 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  ASSERT_TRUE(WriteFileAtomic(Path("big.png"), big));
  ASSERT_TRUE(WriteFileAtomic(Path("little.png"), big.substr(0, 5000)));
  // Each check its own exit status, so a failure says which.
  const int status = OnSmallDisk(small, "64k", [&] {
    std::string why;
    int error = -1;
    if (CopyRegularFile(Path("big.png"), small + "/copy.png", 0644, &why, &error)) return 1;
    if (error != ENOSPC) return 2;
    if (why != "cannot write '" + small + "/copy.png': No space left on device") return 3;
    if (!std::filesystem::is_empty(small)) return 4;
    if (!CopyRegularFile(Path("little.png"), small + "/little.png", 0644, &why, &error) || error != 0) return 5;
    if (Read(small + "/little.png") != big.substr(0, 5000)) return 6;
    error = -1;
    if (WriteFileAtomic(small + "/big.png", big, &why, &error) || error != ENOSPC) return 7;
    return 0;
  });
  if (status < 0) GTEST_SKIP() << "no mount namespace for a small file system here";
  EXPECT_EQ(status, 0);
}

// What is no regular file is refused before a byte is read, without waiting
// on a FIFO and with no system error for the caller to take for a full
// disk; a missing file gives ENOENT. Nothing is made at the target.
TEST_F(OutputFileTest, ACopyTakesOnlyARegularFile) {
  ASSERT_EQ(mkfifo(Path("pipe.wav").c_str(), 0644), 0);
  ASSERT_TRUE(MakeDirs(Path("folder.jpg")));
  const struct {
    std::string from;
    int error;
    std::string why;
  } cases[] = {
      {Path("pipe.wav"), 0, "'" + Path("pipe.wav") + "' is a FIFO, not a regular file"},
      {Path("folder.jpg"), 0, "'" + Path("folder.jpg") + "' is a folder, not a regular file"},
      {Path("missing.jpg"), ENOENT, "cannot open '" + Path("missing.jpg") + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    std::string why;
    int error = -1;
    EXPECT_FALSE(CopyRegularFile(c.from, Path("copy"), 0644, &why, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(why, c.why);
  }
  ExpectOnly({"pipe.wav", "folder.jpg"});
}

class InputFileTest : public OutputFileTest {};

TEST_F(InputFileTest, RefusalsNameTheFile) {
  MakeDirs(Path("folder"));
  std::string data, error;
  EXPECT_FALSE(ReadFile(Path("folder"), &data, &error));
  EXPECT_EQ(error, "'" + Path("folder") + "' is a folder, not a file");
  EXPECT_FALSE(ReadFile(Path("missing"), &data, &error));
  EXPECT_EQ(error, "cannot open '" + Path("missing") + "': No such file or directory");
  // Files that tell no size are read to their end.
  ASSERT_TRUE(ReadFile("/proc/self/status", &data, &error)) << error;
  EXPECT_NE(data.find("Umask:"), std::string::npos);
}

// Opening never waits for a FIFO's writer; where only a regular file will
// do, a FIFO, a device, a socket or a folder is refused with what it is.
TEST_F(InputFileTest, OnlyRegularFilesWhereAFileIsAskedFor) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  MakeDirs(Path("folder"));
  WriteFileAtomic(Path("photo.jpg"), "PHOTO");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {Path("pipe"), "'" + Path("pipe") + "' is a FIFO, not a regular file"},
      {"/dev/null", "'/dev/null' is a character device, not a regular file"},
      {Path("folder"), "'" + Path("folder") + "' is a folder, not a file"},
      {Path("photo.jpg"), ""},
  };
  for (const auto& c : cases) {
    InputFile in;
    EXPECT_EQ(in.OpenRegular(c.path), c.error.empty()) << c.path;
    EXPECT_EQ(in.Error(), c.error);
    const std::string reason = NotRegularFileReason(c.path);
    if (c.path == Path("folder")) {
      EXPECT_EQ(reason, "'" + Path("folder") + "' is a folder, not a regular file");
    } else {
      EXPECT_EQ(reason, c.error);
    }
  }
  EXPECT_EQ(NotRegularFileReason(Path("missing")), "");
  // A loop of symbolic links is named as one, not taken for a missing file.
  ASSERT_EQ(symlink(Path("loop.jpg").c_str(), Path("loop.jpg").c_str()), 0);
  EXPECT_EQ(NotRegularFileReason(Path("loop.jpg")),
            "'" + Path("loop.jpg") + "' cannot be reached: Too many levels of symbolic links");
  // Without a writer a FIFO opens at once and reads as empty.
  InputFile fifo;
  ASSERT_TRUE(fifo.Open(Path("pipe"))) << fifo.Error();
  EXPECT_FALSE(fifo.IsRegular());
  char c;
  EXPECT_EQ(fifo.ReadSome(&c, 1), 0);
  // A name with a line break and bytes that are not UTF-8 is shown escaped.
  const std::string odd = Path("a\nb\xE9");
  InputFile missing;
  EXPECT_FALSE(missing.Open(odd));
  EXPECT_EQ(missing.Error(), "cannot open '" + Path("a\\nb\\xE9") + "': No such file or directory");
}

// A file that shrinks or grows between the look at its size and the end of
// the read fails, naming the file, instead of giving zeros or a cut copy.
TEST_F(InputFileTest, FilesThatChangeWhileReadFail) {
  WriteFileAtomic(Path("shrinks"), std::string(5000, 's'));
  InputFile in;
  ASSERT_TRUE(in.Open(Path("shrinks")));
  EXPECT_EQ(in.Size(), 5000u);
  ASSERT_EQ(truncate(Path("shrinks").c_str(), 1000), 0);
  std::string buf(5000, '\0');
  EXPECT_FALSE(in.ReadExactly(buf.data(), buf.size()));
  EXPECT_EQ(in.Error(), "'" + Path("shrinks") + "' changed while it was read: it ended after 1000 of its 5000 bytes");

  WriteFileAtomic(Path("grows"), std::string(100, 'g'));
  InputFile grows;
  ASSERT_TRUE(grows.Open(Path("grows")));
  {
    const int fd = open(Path("grows").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "more", 4), 4);
    close(fd);
  }
  ASSERT_TRUE(grows.ReadExactly(buf.data(), 100));
  EXPECT_FALSE(grows.AtEnd());
  EXPECT_EQ(grows.Error(), "'" + Path("grows") + "' changed while it was read: it holds more than the 100 bytes read");
}

}  // namespace

// The files of the user's state are regular files. Whatever stands in one's
// place (a FIFO, a device, a folder, a socket, a symbolic link to any of
// them or to nothing) is refused with what it is, for reading, writing or
// both, and the open never waits: a FIFO without a writer or reader would
// hold it for good. Nothing is created through a link; a link to a regular
// file of the user's own is followed (StateFilesKeptAsLinks).
TEST_F(InputFileTest, StateFilesAreRegularFilesOpenedWithoutWaiting) {
  const vexa::testsupport::Watchdog dog("every state file's open to end", std::chrono::seconds(120));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_TRUE(MakeDirs(Path("folder")));
  ASSERT_TRUE(WriteFileAtomic(Path("state"), "STATE"));
  ASSERT_TRUE(WriteFileAtomic(Path("victim"), "VICTIM"));
  ASSERT_EQ(symlink("pipe", Path("link").c_str()), 0);
  ASSERT_EQ(symlink("folder", Path("to-folder").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_TRUE(BindLocalSocket(sock, Path("socket")));
  const auto refused = [&](const std::string& name, const std::string& kind) {
    return "'" + (name.front() == '/' ? name : Path(name)) + "' is " + kind + ", not a regular file";
  };
  const struct {
    std::string name;
    int flags;
    std::string error;  // "" when it opens
    mode_t kind;        // what was refused
  } cases[] = {
      {"state", O_RDONLY, "", 0},
      {"state", O_RDWR | O_APPEND, "", 0},
      {"new", O_RDWR | O_CREAT, "", 0},
      {"pipe", O_RDONLY, refused("pipe", "a FIFO"), S_IFIFO},
      {"pipe", O_WRONLY | O_APPEND | O_CREAT, refused("pipe", "a FIFO"), S_IFIFO},
      {"pipe", O_RDWR | O_CREAT | O_APPEND, refused("pipe", "a FIFO"), S_IFIFO},
      {"/dev/null", O_RDWR, refused("/dev/null", "a character device"), S_IFCHR},
      {"folder", O_RDONLY, refused("folder", "a folder"), S_IFDIR},
      {"folder", O_RDWR | O_CREAT, "cannot open '" + Path("folder") + "': Is a directory", S_IFDIR},
      {"socket", O_RDONLY, refused("socket", "a socket"), S_IFSOCK},
      {"socket", O_WRONLY, refused("socket", "a socket"), S_IFSOCK},
      {"link", O_RDONLY, refused("link", "a symbolic link to '" + Resolved(Path("pipe")) + "', a FIFO"), S_IFLNK},
      {"link", O_RDWR | O_TRUNC, refused("link", "a symbolic link to '" + Resolved(Path("pipe")) + "', a FIFO"), S_IFLNK},
      {"to-folder", O_RDWR | O_CREAT, refused("to-folder", "a symbolic link to '" + Resolved(Path("folder")) + "', a folder"),
       S_IFLNK},
      {"dangling", O_WRONLY | O_CREAT, "'" + Path("dangling") + "' is a symbolic link that leads to no file", S_IFLNK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.flags));
    const std::string path = c.name.front() == '/' ? c.name : Path(c.name);
    std::string why;
    mode_t kind = 1;
    const int fd = OpenStateFile(path, c.flags, 0600, &why, &kind);
    EXPECT_EQ(fd >= 0, c.error.empty()) << why;
    EXPECT_EQ(kind, c.kind);
    if (fd >= 0) {
      // Blocking again, as any descriptor the caller is given.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      close(fd);
    } else {
      EXPECT_EQ(why, c.error);
    }
  }
  close(sock);
  std::string why;
  EXPECT_EQ(OpenStateFile(Path("missing"), O_RDONLY, 0, &why), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Read(Path("victim")), "VICTIM");
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));

  // Reading whole: a link to what is no regular file is refused, and is
  // not taken for a missing file.
  std::string data;
  bool missing = true;
  EXPECT_FALSE(ReadStateFile(Path("link"), 64, &data, &why, &missing));
  EXPECT_FALSE(missing);
  EXPECT_EQ(why, refused("link", "a symbolic link to '" + Resolved(Path("pipe")) + "', a FIFO"));
  EXPECT_FALSE(ReadStateFile(Path("state"), 4, &data, &why, &missing));
  EXPECT_EQ(why, "'" + Path("state") +
                     "' is too large to be read: 5 bytes, more than the 4 bytes a file of its kind may be");
  EXPECT_FALSE(ReadStateFile(Path("missing"), 64, &data, &why, &missing));
  EXPECT_TRUE(missing);
  ASSERT_TRUE(ReadStateFile(Path("state"), 64, &data, &why, &missing)) << why;
  EXPECT_EQ(data, "STATE");

  // Writing whole: only over a regular file or nothing; a FIFO is not
  // written into (its open would wait for a reader).
  EXPECT_FALSE(WriteStateFileAtomic(Path("pipe"), "x", 0600, &why));
  EXPECT_EQ(why, refused("pipe", "a FIFO") + "; it is not written");
  EXPECT_FALSE(WriteStateFileAtomic(Path("link"), "x", 0600, &why));
  EXPECT_EQ(why, refused("link", "a symbolic link to '" + Resolved(Path("pipe")) + "', a FIFO") + "; it is not written");
  EXPECT_FALSE(WriteStateFileAtomic(Path("dangling"), "x", 0600, &why));
  EXPECT_EQ(why, "'" + Path("dangling") + "' is a symbolic link that leads to no file; it is not written");
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
  EXPECT_EQ(Read(Path("victim")), "VICTIM");
  EXPECT_TRUE(WriteStateFileAtomic(Path("state"), "NEW", 0600, &why)) << why;
  EXPECT_EQ(Read(Path("state")), "NEW");
  EXPECT_EQ(StateFileRefusal(Path("state")), "");
  EXPECT_EQ(StateFileRefusal(Path("missing")), "");
  EXPECT_EQ(StateFileRefusal(Path("pipe")), refused("pipe", "a FIFO"));
  EXPECT_EQ(StateFileRefusal(Path("dangling")), "'" + Path("dangling") + "' is a symbolic link that leads to no file");
  EXPECT_EQ(StateFileRefusal(Path("link")), refused("link", "a symbolic link to '" + Resolved(Path("pipe")) + "', a FIFO"));
  struct stat st {};
  ASSERT_EQ(lstat(Path("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file of the user's state kept elsewhere and linked into place (as
// dotfile managers keep them), by a relative link or through a second
// link: read through the link, written in place of the file it leads to
// (a temporary file beside that file, renamed over it, so it keeps its
// mode), appended to and emptied there; the links stay as they were.
// Another user's file is refused through a link as it is where it lies.
TEST_F(InputFileTest, StateFilesKeptAsLinksAreFollowedToTheUsersOwnFiles) {
  ASSERT_TRUE(MakeDirs(Path("dotfiles")));
  const std::string target = Path("dotfiles/state");
  ASSERT_TRUE(WriteFileAtomic(target, "OLD"));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("dotfiles/state", Path("relative").c_str()), 0);
  ASSERT_EQ(symlink(Path("relative").c_str(), Path("chained").c_str()), 0);
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(Path("dotfiles"))) found.push_back(e.path().filename());
    return found;
  };
  for (const std::string name : {"relative", "chained"}) {
    SCOPED_TRACE(name);
    const std::string link = Path(name);
    char before[PATH_MAX] = {};
    ASSERT_GT(readlink(link.c_str(), before, sizeof before - 1), 0);
    std::string data, why;
    ASSERT_TRUE(ReadStateFile(link, 64, &data, &why)) << why;
    EXPECT_EQ(data, Read(target));
    EXPECT_EQ(StateFileRefusal(link), "");
    EXPECT_EQ(StateFileTarget(link), Resolved(target));
    ASSERT_TRUE(WriteStateFileAtomic(link, "NEW " + name, 0600, &why)) << why;
    EXPECT_EQ(Read(target), "NEW " + name);
    EXPECT_EQ(Stat(target).st_mode & 0777, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"state"});
    int fd = OpenStateFile(link, O_WRONLY | O_APPEND, 0600, &why);
    ASSERT_GE(fd, 0) << why;
    EXPECT_EQ(write(fd, "+", 1), 1);
    close(fd);
    EXPECT_EQ(Read(target), "NEW " + name + "+");
    fd = OpenStateFile(link, O_WRONLY | O_CREAT | O_TRUNC, 0600, &why);
    ASSERT_GE(fd, 0) << why;
    close(fd);
    EXPECT_EQ(Read(target), "");
    char after[PATH_MAX] = {};
    ASSERT_GT(readlink(link.c_str(), after, sizeof after - 1), 0);
    EXPECT_STREQ(after, before);
  }

  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to set up";
  ASSERT_TRUE(WriteFileAtomic(target, "THEIRS"));
  ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherUser), 0);
  const std::string refusal = "'" + Path("relative") + "' is a symbolic link to '" + Resolved(target) +
                              "', a file of the user 12345, not of this user";
  std::string why, data;
  mode_t kind = 0;
  EXPECT_EQ(OpenStateFile(Path("relative"), O_RDWR | O_TRUNC, 0600, &why, &kind), -1);
  EXPECT_EQ(why, refusal);
  EXPECT_EQ(kind, static_cast<mode_t>(S_IFLNK));
  EXPECT_FALSE(ReadStateFile(Path("relative"), 64, &data, &why));
  EXPECT_EQ(why, refusal);
  EXPECT_FALSE(WriteStateFileAtomic(Path("relative"), "MINE", 0600, &why));
  EXPECT_EQ(why, refusal + "; it is not written");
  EXPECT_EQ(StateFileRefusal(Path("relative")), refusal);
  EXPECT_EQ(Read(target), "THEIRS");
  EXPECT_EQ(Stat(target).st_uid, kOtherUser);
}
