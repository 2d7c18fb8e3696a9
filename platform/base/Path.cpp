#include "platform/base/Path.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/base/File.h"
#include "platform/base/Text.h"

namespace fs = std::filesystem;

namespace vexa::base {

bool IsSeparator(char c) { return c == '/'; }

bool IsWindowsStylePath(std::string_view path) {
  if (path.find('\\') == std::string_view::npos) return false;
  // A drive letter and its colon ("C:\vexa\data", "d:relative\x") or a
  // leading backslash ("\\server\share", "\vexa\data") begins no Linux
  // path anyone writes on purpose.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive || path.front() == '\\') return true;
  // An absolute Linux path, or any value that holds a '/', is taken as
  // written; a relative one with backslashes and no '/' at all
  // ("xslt\a.xsl") is written the Windows way.
  return path.front() != '/' && path.find('/') == std::string_view::npos;
}

std::string ToNativePath(std::string_view path) {
  std::string out(path);
  if (!IsWindowsStylePath(path)) return out;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string ConfiguredFolder(std::string_view valueName, std::string_view value, std::string* why) {
  std::string native = ToNativePath(value);
  const char* problem = nullptr;
  if (value.starts_with("\\\\")) {
    problem = "read the Windows way it names a network share";
  } else if (native.empty() || native.front() != '/') {
    problem = IsWindowsStylePath(value)
                  ? "read the Windows way it is relative, so it would name another folder in each folder a "
                    "program runs in"
                  : "it is relative, so it would name another folder in each folder a program runs in";
  }
  if (!problem) return native;
  if (why) {
    *why = "the registry value " + std::string(valueName) + " is '" + EscapeForDisplay(value) +
           "', which names no folder of this system: " + problem + "; give the folder's whole path, from /";
  }
  return "";
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  const bool aSep = IsSeparator(out.back());
  const bool bSep = IsSeparator(b.front());
  if (aSep && bSep) {
    out.append(b.substr(1));
  } else if (aSep || bSep) {
    out.append(b);
  } else {
    out += '/';
    out.append(b);
  }
  return out;
}

namespace {
std::size_t LastSeparator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}
}  // namespace

std::string DirName(std::string_view path) {
  const std::size_t p = LastSeparator(path);
  if (p == std::string_view::npos) return "";
  if (p == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, p));
}

std::string BaseName(std::string_view path) {
  const std::size_t p = LastSeparator(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string Extension(std::string_view path) {
  const std::string base = BaseName(path);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot);
}

std::string WithTrailingSeparator(std::string_view dir) {
  std::string out(dir);
  if (out.empty() || !IsSeparator(out.back())) out += '/';
  return out;
}

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeDirectory() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

int AnchorSymbol = 0;
}  // namespace

std::string InstallPrefix() {
  std::string env = Env("VEXA_PREFIX");
  if (!env.empty()) return env;
  // The library's own place does not change while the process runs:
  // resolved once (every path lookup of a registry read comes here).
  static const std::string fromLibrary = [] {
    Dl_info info{};
    if (dladdr(&AnchorSymbol, &info) && info.dli_fname) {
      std::error_code ec;
      fs::path lib = fs::canonical(info.dli_fname, ec);
      if (!ec) {
        // PREFIX/lib/vexa/libvexa_base.so
        return lib.parent_path().parent_path().parent_path().string();
      }
    }
    return std::string(".");
  }();
  return fromLibrary;
}

std::string BinDir() { return JoinPath(InstallPrefix(), "bin"); }
std::string LibDir() { return JoinPath(InstallPrefix(), "lib/vexa"); }
std::string ShareDir() { return JoinPath(InstallPrefix(), "share/vexa"); }

std::string TempDirectory() {
  std::string t = Env("TMPDIR");
  if (t.empty()) t = "/tmp";
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

bool MakePrivateDir(std::string_view pathIn) {
  const std::string dir(pathIn);
  if (dir.empty()) return false;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Opened without following a link, so the checks and the mode change
  // apply to the folder itself.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 0077) != 0) ok = fchmod(fd, st.st_mode & 07700) == 0;
  close(fd);
  return ok;
}

std::string PrivateTempDirectory(std::string_view name) {
  const std::string dir = JoinPath(TempDirectory(), std::string(name) + "-" + std::to_string(geteuid()));
  return MakePrivateDir(dir) ? dir : std::string();
}

namespace {

// Why dir cannot be this user's runtime folder ("" when it can): it must be
// a real folder (not a link) of this user's, which nobody else may enter;
// group and world permissions are taken away.
std::string RuntimeFolderProblem(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return std::string("cannot be read: ") + strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != getuid()) {
    return "belongs to user " + std::to_string(st.st_uid) + ", not to this user (" + std::to_string(getuid()) + ")";
  }
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    return std::string("cannot be made private: ") + strerror(errno);
  }
  return "";
}

// A runtime folder of this user's own for when another user holds the usual
// one in the shared /tmp: made once with a name nobody can foresee
// (mkdtemp, mode 0700) and recorded in the user's private cache folder, so
// that every program of the user, the log server included, finds the same
// one. The record is made under a lock, so programs that start at once
// make one folder. A recorded folder that is gone (a clean-up of /tmp) or
// no longer the user's is replaced. "" with *problem when none can be had.
std::string OwnRuntimeFolder(std::string* problem) {
  std::string cache = Env("XDG_CACHE_HOME");
  if (cache.empty() || cache[0] != '/') cache = JoinPath(HomeDirectory(), ".cache");
  const std::string records = JoinPath(cache, "vexa");
  if (!MakePrivateDirs(records) || !MakePrivateDir(records)) {
    *problem = "the folder " + records + " cannot be made a folder of this user's own";
    return "";
  }
  // Nobody else may put another folder in the record's place: not in a
  // folder everyone may write to (a HOME of /tmp), nor one of another user.
  struct stat above {};
  if (lstat(cache.c_str(), &above) != 0 || !S_ISDIR(above.st_mode) ||
      (above.st_uid != getuid() && above.st_uid != 0) || (above.st_mode & 0002) != 0) {
    *problem = "the folder " + cache + " is open to other users";
    return "";
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "localhost");
  // One record per machine: a home shared by several keeps each one's folder.
  const std::string record = JoinPath(records, std::string("runtime-") + host);
  const std::string prefix = "/tmp/vexa-" + std::to_string(getuid()) + "-";
  auto recorded = [&]() -> std::string {
    std::string text;
    if (!ReadRegularFile(record, 4096, &text)) return "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.rfind(prefix, 0) != 0 || text.find_first_of("/\n", prefix.size()) != std::string::npos) return "";
    return RuntimeFolderProblem(text).empty() ? text : "";
  };
  if (std::string dir = recorded(); !dir.empty()) return dir;
  const std::string lockPath = record + ".lock";
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    *problem = "the lock " + lockPath + " cannot be opened: " + strerror(errno);
    return "";
  }
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string dir = recorded();
  if (dir.empty()) {
    std::string made = prefix + "XXXXXX";
    std::string error;
    if (!mkdtemp(made.data())) {
      *problem = std::string("no folder can be made in /tmp: ") + strerror(errno);
    } else if (!WritePrivateFileAtomic(record, made + "\n", &error)) {
      rmdir(made.c_str());
      *problem = error;
    } else {
      dir = made;
    }
  }
  close(lock);
  return dir;
}

// Makes dir (mode 0700) when it is missing; "" when it is then a folder the
// runtime files may live in, else what stands against it.
std::string MadeRuntimeFolderProblem(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string("cannot be made: ") + strerror(errno);
  return RuntimeFolderProblem(dir);
}

}  // namespace

std::string RuntimeDirectory(std::string* why) {
  const std::string base = Env("XDG_RUNTIME_DIR");
  if (!base.empty()) {
    const std::string dir = JoinPath(base, "vexa");
    const std::string problem = MadeRuntimeFolderProblem(dir);
    if (problem.empty()) return dir;
    if (why) {
      *why = "the runtime folder " + dir + " " + problem + "; set XDG_RUNTIME_DIR to a folder of your own (it is " +
             base + ").";
    }
    return "";
  }
  const std::string usual = "/tmp/vexa-" + std::to_string(getuid());
  const std::string problem = MadeRuntimeFolderProblem(usual);
  if (problem.empty()) return usual;
  // Another user (a folder, a file or a link of theirs) holds the usual
  // place, which this user cannot clear: a folder of the user's own serves.
  std::string instead;
  const std::string own = OwnRuntimeFolder(&instead);
  if (!own.empty()) return own;
  if (why) {
    *why = "the runtime folder " + usual + " " + problem + ", and no folder of this user's own can take its place (" +
           instead + "); set XDG_RUNTIME_DIR to a folder of your own.";
  }
  return "";
}

std::string UserDataDirectory() {
  std::string base = Env("XDG_DATA_HOME");
  if (base.empty()) base = JoinPath(HomeDirectory(), ".local/share");
  return JoinPath(base, "vexa");
}

std::string UserConfigDirectory() {
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty()) base = JoinPath(HomeDirectory(), ".config");
  return JoinPath(base, "vexa");
}

std::string MakeTempFile(std::string_view dir, std::string_view prefix, std::string_view suffix) {
  std::string tmpl = JoinPath(dir.empty() ? TempDirectory() : std::string(dir),
                              std::string(prefix) + "XXXXXX" + std::string(suffix));
  int fd = mkstemps(tmpl.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return "";
  close(fd);
  return tmpl;
}

std::string MakeTempDir(std::string_view dir, std::string_view prefix) {
  std::string tmpl =
      JoinPath(dir.empty() ? TempDirectory() : std::string(dir), std::string(prefix) + "XXXXXX");
  if (!mkdtemp(tmpl.data())) return "";
  return tmpl;
}

bool RemoveAll(std::string_view path) {
  std::error_code ec;
  fs::remove_all(fs::path(std::string(path)), ec);
  return !ec;
}

bool MakeDirs(std::string_view path) {
  std::error_code made, asked;
  fs::create_directories(fs::path(std::string(path)), made);
  if (fs::is_directory(fs::path(std::string(path)), asked)) return true;
  // The creation's own reason, for the caller's message.
  errno = made ? made.value() : ENOTDIR;
  return false;
}

bool MakePrivateDirs(std::string_view pathIn) {
  const std::string path(pathIn);
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Each missing folder from the top down, made 0700 by mkdir itself (a
  // mode changed afterwards would leave a moment in which others may enter).
  int made = 0;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) made = errno;
    }
    if (end == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = made ? made : ENOTDIR;
  return false;
}

bool FileExists(std::string_view path) {
  struct stat st {};
  return stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(std::string_view path) {
  struct stat st {};
  return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadFile(std::string_view path, std::string* out, std::string* error) {
  InputFile in;
  auto fail = [&]() {
    if (error) *error = in.Error();
    return false;
  };
  if (!in.Open(path)) return fail();
  std::string data;
  // A file of the proc and sys file systems tells no size: read to its end.
  if (in.IsRegular() && in.Size() > 0) {
    data.resize(static_cast<std::size_t>(in.Size()));
    if (!in.ReadExactly(data.data(), data.size()) || !in.AtEnd()) return fail();
  } else {
    char buf[65536];
    for (long long n; (n = in.ReadSome(buf, sizeof buf)) != 0;) {
      if (n < 0) return fail();
      data.append(buf, static_cast<std::size_t>(n));
    }
  }
  *out = std::move(data);
  return true;
}

namespace {

// Reads what in holds, once opened, up to maxBytes.
bool ReadOpened(InputFile& in, std::string_view path, std::uint64_t maxBytes, std::string* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (in.Size() > maxBytes) return fail(TooLargeReason(path, in.Size(), maxBytes));
  std::string data;
  try {
    data.resize(static_cast<std::size_t>(in.Size()));
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to read '" + std::string(path) + "' (" + SizeInWords(in.Size()) + ")");
  }
  if (!in.ReadExactly(data.data(), data.size()) || !in.AtEnd()) return fail(in.Error());
  *out = std::move(data);
  return true;
}

}  // namespace

std::string TooLargeReason(std::string_view path, std::uint64_t size, std::uint64_t maxBytes) {
  const auto [sizeText, boundText] = SizesToCompare(size, maxBytes);
  return "'" + std::string(path) + "' is too large to be read: " + sizeText + ", more than the " + boundText +
         " a file of its kind may be";
}

std::pair<std::string, std::string> SizesToCompare(std::uint64_t size, std::uint64_t bound) {
  std::string sizeText = SizeInWords(size), boundText = SizeInWords(bound);
  if (sizeText == boundText) {
    sizeText = std::to_string(size) + " bytes";
    boundText = std::to_string(bound) + " bytes";
  }
  return {sizeText, boundText};
}

bool ReadRegularFile(std::string_view path, std::uint64_t maxBytes, std::string* out, std::string* error) {
  InputFile in;
  if (!in.OpenRegular(path)) {
    if (error) *error = in.Error();
    return false;
  }
  return ReadOpened(in, path, maxBytes, out, error);
}

bool ReadStateFile(std::string_view path, std::uint64_t maxBytes, std::string* out, std::string* error,
                   bool* missing) {
  InputFile in;
  const bool opened = in.OpenState(path);
  if (missing) *missing = in.Missing();
  if (!opened) {
    if (error) *error = in.Error();
    return false;
  }
  return ReadOpened(in, path, maxBytes, out, error);
}

std::string SizeInWords(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double v = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (v >= 1024.0 && unit < 5) {
    v /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, v < 10.0 ? "%.1f %s" : "%.0f %s", v, kUnits[unit]);
  return text;
}

namespace {

bool WriteWhole(std::string_view path, std::string_view data, mode_t newMode, std::string* error,
                bool regularOnly = false, int* systemError = nullptr) {
  OutputFile out;
  out.SetNewFileMode(newMode);
  if (regularOnly) out.SetRegularOnly();
  if (out.Open(path) && out.Write(data) && out.Commit()) return true;
  if (error) *error = out.Error();
  if (systemError) *systemError = out.SystemError();
  return false;
}

}  // namespace

bool WriteFileAtomic(std::string_view path, std::string_view data, std::string* error, int* systemError) {
  return WriteWhole(path, data, 0666, error, false, systemError);
}

bool WritePrivateFileAtomic(std::string_view path, std::string_view data, std::string* error) {
  return WriteWhole(path, data, 0600, error);
}

bool WriteStateFileAtomic(std::string_view path, std::string_view data, mode_t newMode, std::string* error) {
  std::string why;
  const std::string target = StateFileTarget(path, &why);
  if (target.empty() && !path.empty()) {
    if (error) *error = why + "; it is not written";
    return false;
  }
  return WriteWhole(target, data, newMode, error, true);
}

UniqueFd HoldFolder(std::string_view folder, bool* inUse, std::string* why) {
  *inUse = false;
  const std::string path(folder);
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    *why = "cannot open the folder " + path + ": " + strerror(errno);
    return UniqueFd();
  }
  int rc;
  while ((rc = flock(fd.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    *inUse = errno == EWOULDBLOCK;
    *why = *inUse ? "the folder " + path + " is in use by another run"
                  : "cannot hold the folder " + path + ": " + strerror(errno);
    return UniqueFd();
  }
  return fd;
}

int LockWithin(int fd, std::chrono::milliseconds wait) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK && errno != EINTR) return errno;
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
  };
  auto shared = std::make_shared<Wait>();
  const int waitFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (waitFd < 0) return errno;
  try {
    std::thread([shared, waitFd] {
      int rc;
      do {
        rc = flock(waitFd, LOCK_EX);
      } while (rc != 0 && errno == EINTR);
      const int error = rc == 0 ? 0 : errno;
      close(waitFd);
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->finished = true;
      shared->error = error;
      shared->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    close(waitFd);
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  }
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->done.wait_for(lock, wait, [&] { return shared->finished; })) return ETIMEDOUT;
  return shared->error;
}

}  // namespace vexa::base
