#include "platform/base/OwnedTempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Path.h"

namespace vexa::base {

namespace {

// A folder this process made: its path, its identity on disk and the open
// owner file whose lock tells other processes that its owner still runs.
struct OwnFolder {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  int lockFd = -1;
};

// Never destroyed: the stop watcher may read it while the program ends.
std::mutex gOwnMutex;
std::vector<OwnFolder>& OwnFolders() {
  static auto* folders = new std::vector<OwnFolder>;
  return *folders;
}

// The start time in a process's stat file, in clock ticks since boot; 0
// when unknown.
unsigned long long StartTimeIn(const std::string& statFile) {
  std::string stat;
  if (!ReadFile(statFile, &stat)) return 0;
  // The name in parentheses may hold spaces and ')': the fields follow the
  // last ')'. The start time is the 22nd field, the 20th after the name.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::size_t at = close + 1;
  for (int field = 3; field < 22; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string::npos) return 0;
  }
  return std::strtoull(stat.c_str() + at + 1, nullptr, 10);
}

// The start time of this process, read through /proc/self: in a process-id
// namespace of its own whose /proc is the parent's, /proc/<getpid()> would
// be another process.
unsigned long long OwnStartTime() { return StartTimeIn("/proc/self/stat"); }

// "PID STARTTIME PIDNAMESPACE\n" of this process.
std::string OwnerText() {
  return std::to_string(static_cast<int>(::getpid())) + " " + std::to_string(OwnStartTime()) + " " +
         std::to_string(OwnPidNamespace()) + "\n";
}

// What an owner file says. namespaceId is 0 in an owner file of an earlier
// version, which names the process alone and is not locked.
struct Owner {
  int pid = 0;
  unsigned long long start = 0;
  unsigned long long namespaceId = 0;
};

// Opens and reads the owner file of the folder opened as dirFd, without
// following a link. Only a regular file of this user counts: the program
// makes it so. The open file (to test its lock), or -1.
int OpenOwner(int dirFd, Owner* owner) {
  const int fd = ::openat(dirFd, kTempOwnerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  auto fail = [fd] {
    ::close(fd);
    return -1;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return fail();
  char text[96];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  if (n <= 0) return fail();
  text[n] = '\0';
  char* end = nullptr;
  errno = 0;
  const long p = std::strtol(text, &end, 10);
  if (errno || end == text || *end != ' ' || p <= 0) return fail();
  const char* rest = end + 1;
  const unsigned long long s = std::strtoull(rest, &end, 10);
  if (errno || end == rest) return fail();
  unsigned long long ns = 0;
  if (*end == ' ') {
    rest = end + 1;
    ns = std::strtoull(rest, &end, 10);
    if (errno || end == rest || ns == 0) return fail();
  }
  if (*end != '\n' || end[1] != '\0') return fail();
  owner->pid = static_cast<int>(p);
  owner->start = s;
  owner->namespaceId = ns;
  return fd;
}

// Whether the owner's lock is held: kHeld while the owner (or a process it
// forked) runs, kFree once nobody holds it, in which case the caller now
// holds it itself until it closes fd; kUnknown where the file system keeps
// no locks.
enum class Lock { kHeld, kFree, kUnknown };
Lock TakeLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::kFree;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Lock::kHeld : Lock::kUnknown;
  }
}

// True when the folder opened as dirFd is one this program makes for the
// running user: a real folder (the caller opened it without following a
// link) of the effective user, with the mode mkdtemp gives it (0700). A
// folder someone else made or opened up, in a temporary folder everybody
// shares, is never taken for one of ours.
bool MadeByThisUser(int dirFd) {
  struct stat st {};
  return ::fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 07777) == S_IRWXU;
}

// True when name is prefix followed by the six letters or digits that
// mkdtemp puts in place of "XXXXXX".
bool MadeTempName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// True when the process that wrote (pid, start) has ended. A process of that
// number that started at another time is a later one that reused it.
bool OwnerGone(int pid, unsigned long long start) {
  if (::kill(pid, 0) == 0 || errno == EPERM) {
    const unsigned long long now = ProcessStartTime(pid);
    return start != 0 && now != 0 && now != start;
  }
  return errno == ESRCH;
}

// True when the owner of the folder opened as dirFd has ended for certain;
// the owner file is then locked by this process until *lockFd is closed.
bool Abandoned(int dirFd, int* lockFd) {
  *lockFd = -1;
  if (!MadeByThisUser(dirFd)) return false;
  Owner owner;
  const int fd = OpenOwner(dirFd, &owner);
  if (fd < 0) return false;
  const Lock lock = TakeLock(fd);
  const unsigned long long here = OwnPidNamespace();
  const bool elsewhere = owner.namespaceId != 0 && here != 0 && owner.namespaceId != here;
  bool gone = false;
  if (lock == Lock::kHeld) {
    gone = false;
  } else if (elsewhere) {
    // Its process id means nothing here: only a lock free for certain tells.
    gone = lock == Lock::kFree;
  } else {
    // An owner of this namespace (or of an earlier version's owner file,
    // which holds no lock): its process tells.
    gone = OwnerGone(owner.pid, owner.start);
  }
  if (!gone) {
    ::close(fd);
    return false;
  }
  *lockFd = fd;
  return true;
}

// Removes the entries of the open folder dirFd, then nothing else; the
// folder itself is the caller's to remove. Links are removed as links. An
// owner file goes last: a removal cut short (the program killed outright)
// leaves a folder that still names its owner, which the next run removes.
bool EmptyFolder(int dirFd) {
  // Entries of a folder that is not writable or searchable cannot go.
  ::fchmod(dirFd, S_IRWXU);
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return false;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return false;
  }
  std::vector<std::string> names;
  bool owned = false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == kTempOwnerFile) {
      owned = true;
    } else if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  bool ok = true;
  for (const std::string& name : names) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) {
      ok = false;
      continue;
    }
    const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      ok = false;
      continue;
    }
    const bool emptied = EmptyFolder(child);
    ::close(child);
    if (!emptied || (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)) ok = false;
  }
  // Only once everything else went: a folder that keeps some of its
  // content keeps its owner too.
  if (owned && ok && ::unlinkat(dirFd, kTempOwnerFile, 0) != 0 && errno != ENOENT) ok = false;
  return ok;
}

// Removes the folder name inside parentFd, never through a link.
bool RemoveAt(int parentFd, const std::string& name) {
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    // Not a folder (or a link): removed as a file.
    return ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
  }
  const bool emptied = EmptyFolder(fd);
  ::close(fd);
  return emptied && (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

}  // namespace

unsigned long long ProcessStartTime(int pid) { return StartTimeIn("/proc/" + std::to_string(pid) + "/stat"); }

unsigned long long OwnPidNamespace() {
  // A process never leaves its process-id namespace: asked once.
  static const unsigned long long inode = [] {
    struct stat st {};
    return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0ULL;
  }();
  return inode;
}

bool RemoveTreeNoFollow(std::string_view path) {
  // "dir/" names the folder dir.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::string p(path);
  std::string parent = DirName(p);
  std::string name = BaseName(p);
  if (name.empty()) return false;
  if (parent.empty()) parent = p[0] == '/' ? "/" : ".";
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  struct stat st {};
  const bool known = ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  const bool removed = RemoveAt(parentFd, name);
  ::close(parentFd);
  if (removed && known) {
    // One of this process's own folders is gone: its lock goes with it.
    std::lock_guard lock(gOwnMutex);
    auto& own = OwnFolders();
    const auto it = std::find_if(own.begin(), own.end(),
                                 [&](const OwnFolder& f) { return f.dev == st.st_dev && f.ino == st.st_ino; });
    if (it != own.end()) {
      if (it->lockFd >= 0) ::close(it->lockFd);
      own.erase(it);
    }
  }
  return removed;
}

namespace {

// RemoveAbandonedTempDirs for several kinds at once: dir is read once.
int RemoveAbandonedOfKinds(std::string_view dir, const std::vector<std::string_view>& prefixes) {
  const std::string folder = dir.empty() ? TempDirectory() : std::string(dir);
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  std::vector<std::string> candidates;
  if (const int listFd = ::dup(dirFd); listFd >= 0) {
    if (DIR* list = ::fdopendir(listFd)) {
      while (const dirent* e = ::readdir(list)) {
        if (std::any_of(prefixes.begin(), prefixes.end(),
                        [&](std::string_view prefix) { return MadeTempName(e->d_name, prefix); })) {
          candidates.emplace_back(e->d_name);
        }
      }
      ::closedir(list);
    } else {
      ::close(listFd);
    }
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    // Checked and emptied through one descriptor of the folder itself,
    // never through a link: what is emptied is what was checked. The
    // owner's lock is held meanwhile, so two runs never empty one folder.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    int lockFd = -1;
    const bool emptied = Abandoned(fd, &lockFd) && EmptyFolder(fd);
    ::close(fd);
    if (emptied && (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)) ++removed;
    if (lockFd >= 0) ::close(lockFd);
  }
  ::close(dirFd);
  return removed;
}

}  // namespace

int RemoveAbandonedTempDirs(std::string_view dir, std::string_view prefix) {
  return RemoveAbandonedOfKinds(dir, {prefix});
}

int RemoveAbandonedRunTempDirs() {
  return RemoveAbandonedOfKinds(TempDirectory(), {std::begin(kRunTempPrefixes), std::end(kRunTempPrefixes)});
}

std::string MakeOwnedTempDir(std::string_view dir, std::string_view prefix) {
  // What killed runs left of this kind is taken back the first time this
  // process makes one here, not for every folder it makes (a disc makes
  // several per picture).
  {
    // Never destroyed, like the list of own folders.
    static auto* sweptMutex = new std::mutex;
    static auto* swept = new std::set<std::pair<std::string, std::string>>;
    std::unique_lock lock(*sweptMutex);
    const bool first = swept->emplace(std::string(dir.empty() ? TempDirectory() : dir), std::string(prefix)).second;
    lock.unlock();
    if (first) RemoveAbandonedTempDirs(dir, prefix);
  }
  const std::string made = MakeTempDir(dir, prefix);
  if (made.empty()) return "";
  const std::string owner = JoinPath(made, kTempOwnerFile);
  const std::string text = OwnerText();
  // Locked before it says anything: a folder whose owner file names its
  // owner is never seen unlocked while the owner runs. The lock lasts as
  // long as the descriptor, which this process keeps until the folder goes
  // or the process ends.
  const int fd = ::open(owner.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int why = errno;
  struct stat st {};
  if (!written || ::stat(made.c_str(), &st) != 0) {
    if (fd >= 0) ::close(fd);
    RemoveTreeNoFollow(made);
    errno = why;
    return "";
  }
  std::lock_guard lock(gOwnMutex);
  OwnFolders().push_back(OwnFolder{made, st.st_dev, st.st_ino, fd});
  return made;
}

void RemoveOwnTempDirs() {
  std::vector<std::string> folders;
  {
    std::lock_guard lock(gOwnMutex);
    for (const OwnFolder& f : OwnFolders()) folders.push_back(f.path);
  }
  const int self = static_cast<int>(::getpid());
  const unsigned long long start = OwnStartTime();
  const unsigned long long here = OwnPidNamespace();
  for (const std::string& path : folders) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Only a folder of this user's that still names this process: the name
    // may have been taken by another program since this one removed its
    // folder.
    Owner owner;
    const int ownerFd = MadeByThisUser(fd) ? OpenOwner(fd, &owner) : -1;
    const bool mine = ownerFd >= 0 && owner.pid == self && owner.start == start &&
                      (owner.namespaceId == 0 || owner.namespaceId == here);
    if (ownerFd >= 0) ::close(ownerFd);
    ::close(fd);
    // Workers may still be adding files: a few tries.
    for (int i = 0; mine && i < 3 && !RemoveTreeNoFollow(path); ++i) {
    }
  }
}

}  // namespace vexa::base
