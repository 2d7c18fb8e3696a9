#include "logging/VexaLogger_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "logging/LogFormat_p.h"
#include "logging/Undelivered_p.h"
#include "logging/VexaLoggerDispatch_p.h"
#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"
#include "idl/ProductKey.h"

namespace vexa::logging {

using com::Bstr;
using com::DispatchEntry;

namespace {

constexpr DWORD kDefaultLogSize = 400000;
constexpr DWORD kDefaultDebugLogSize = 50000;
// The least bounds the logs are kept to. Under a smaller one every line
// would cut the log again (and gather the header's system information
// again): the main log after a cut holds its header and half its bound,
// and takes some hundred lines before the next; the debug log a quarter of
// its bound, and takes three times as much.
constexpr DWORD kLeastLogSize = 16000;
constexpr DWORD kLeastDebugLogSize = 4000;
constexpr std::size_t kMaxPath = 260;

// The lock file every logger of a data folder holds while it writes into
// the logs or cuts them, in this process and in every other (two servers
// of one user in two runtime folders, a desktop session's and a shell's).
constexpr char kLockName[] = "vexalog.lock";
// How long a line waits for the lock: another logger holds it for a line,
// or for a cut (a copy and the header's system information, seconds at
// most). Well within the time a client waits for its call.
constexpr auto kLockWait = std::chrono::seconds(10);

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Pushes what was written to fd down to the disk, so a line that was
// reported written survives a crash of the machine.
bool FlushToDisk(int fd) {
  int r;
  do {
    r = ::fdatasync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// What a cut of a log depends on: the log's file, the folder its copy is
// made in, and the room on that folder's disk (for a cut that needs
// `least` bytes of it).
struct CutConditions {
  dev_t logDevice = 0;
  ino_t logInode = 0;
  dev_t folderDevice = 0;
  ino_t folderInode = 0;
  timespec folderModified{};
  timespec folderChanged{};
  unsigned long long room = 0;
  unsigned long long least = 0;
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// True when a cut that failed under `was` may go otherwise now: the log is
// another file, its folder took or lost a file or changed its permissions,
// or its disk, too full for the cut then, has room for it now.
bool CutConditionsChanged(const CutConditions& was, const CutConditions& now) {
  return was.logDevice != now.logDevice || was.logInode != now.logInode || was.folderDevice != now.folderDevice ||
         was.folderInode != now.folderInode || !SameTime(was.folderModified, now.folderModified) ||
         !SameTime(was.folderChanged, now.folderChanged) || (was.room < was.least && now.room >= was.least);
}

// What the process knows of the cuts of one log, kept for as long as the
// process runs (beyond the objects that write into the log, each client
// having its own): a cut that failed, and whether that was said.
struct CutRecord {
  std::optional<CutConditions> givenUp;
  bool failureTold = false;
};

}  // namespace

// One open log file, shared by every object of the process that logs to the
// same path. Pruning replaces the file and reopens it here, so no object goes
// on writing into a file that is no longer the log.
class LogFile {
 public:
  LogFile(std::string path, CutRecord& cuts) : path_(std::move(path)), cuts_(cuts) {}

  bool Open() {
    if (fd_) return true;
    // The logs hold photo paths and titles: made for the user alone. Only a
    // regular file is a log: a FIFO in its place would take lines until its
    // buffer filled and then hold the server for good.
    refusedKind_ = 0;
    fd_.Reset(base::OpenStateFile(path_, O_RDWR | O_CREAT | O_APPEND, 0600, &why_, &refusedKind_));
    openError_ = fd_ ? 0 : errno;
    return fd_.Valid();
  }
  // Why the last open failed: the reason naming the file, the system's
  // error, and the kind of what stood in the file's place (0: none).
  const std::string& OpenFailure() const { return why_; }
  int OpenError() const { return openError_; }
  mode_t RefusedKind() const { return refusedKind_; }
  bool Close() { return fd_.Close(); }
  bool Reopen() {
    Close();
    return Open();
  }
  // False when the open file was deleted or replaced from outside.
  bool IsLive() const {
    struct stat open {}, named {};
    if (!fd_ || ::fstat(fd_.Get(), &open) != 0 || open.st_nlink == 0) return false;
    if (::stat(path_.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  }
  long long Size() const {
    struct stat st {};
    if (!fd_ || ::fstat(fd_.Get(), &st) != 0) return -1;
    return st.st_size;
  }
  int fd() const { return fd_.Get(); }
  const std::string& path() const { return path_; }
  // Whether the last write into the file failed (a full disk, a size
  // limit): set by every write, so the first one that succeeds clears it.
  void NoteWrite(bool ok) { lastWriteFailed_ = !ok; }
  bool LastWriteFailed() const { return lastWriteFailed_; }

  // Appends data at the end of the file whole or not at all: a write that
  // stops part way (the disk filled) is cut back to where the file ended,
  // so no half line stays. False with errno on failure (0: nothing was
  // written).
  bool AppendWhole(std::string_view data) {
    const long long before = Size();
    errno = 0;
    if (WriteAll(fd_.Get(), data)) return true;
    const int error = errno;
    if (before >= 0) {
      while (::ftruncate(fd_.Get(), before) != 0 && errno == EINTR) {
      }
    }
    errno = error;
    return false;
  }

  // What the cut of this log depends on, as it is now.
  CutConditions Conditions() const {
    CutConditions c;
    struct stat st {};
    if (fd_ && ::fstat(fd_.Get(), &st) == 0) {
      c.logDevice = st.st_dev;
      c.logInode = st.st_ino;
    }
    const std::string target = base::StateFileTarget(path_);
    const std::string folder = base::DirName(target.empty() ? path_ : target);
    if (::stat(folder.c_str(), &st) == 0) {
      c.folderDevice = st.st_dev;
      c.folderInode = st.st_ino;
      c.folderModified = st.st_mtim;
      c.folderChanged = st.st_ctim;
    }
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) == 0) {
      c.room = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    }
    return c;
  }
  // A cut that failed is not tried again until what it depends on changes:
  // a full disk or a folder that takes no file would otherwise cost every
  // line a copy of the log (and the main log's header its system
  // information). The failure is said once, until a cut works again.
  bool CutGivenUp() {
    if (cuts_.givenUp && !CutConditionsChanged(*cuts_.givenUp, Conditions())) return true;
    cuts_.givenUp.reset();
    return false;
  }
  // Records a failed cut that needed `least` bytes on the disk; true when
  // it is the first since the last cut that worked (the one to say).
  bool GiveUpCut(unsigned long long least) {
    cuts_.givenUp = Conditions();
    cuts_.givenUp->least = least;
    return !std::exchange(cuts_.failureTold, true);
  }
  void CutMade() { cuts_.failureTold = false; }

 private:
  std::string path_;
  CutRecord& cuts_;
  base::UniqueFd fd_;
  bool lastWriteFailed_ = false;
  std::string why_;
  int openError_ = 0;
  mode_t refusedKind_ = 0;
};

namespace {

// State of the whole process: calls of all objects take the lock one at a
// time, share the stamp counter and the open files.
struct ProcessState {
  std::recursive_mutex mutex;
  TimeStamper stamper;
  std::map<std::string, std::weak_ptr<LogFile>> files;
  std::map<std::string, CutRecord> cuts;
  bool inMaintenance = false;
};

ProcessState& State() {
  static ProcessState* state = new ProcessState;  // outlives every object
  return *state;
}

std::atomic<const base::Clock*> gClock{nullptr};

const base::Clock& Now() {
  const base::Clock* c = gClock.load();
  return c ? *c : base::Clock::Real();
}

// The shared writer for path, opened when nobody has it open yet.
std::shared_ptr<LogFile> AcquireLogFile(const std::string& path) {
  auto& files = State().files;
  std::shared_ptr<LogFile> file = files[path].lock();
  if (!file) {
    file = std::make_shared<LogFile>(path, State().cuts[path]);
    files[path] = file;
  }
  file->Open();
  return file;
}

// Marks a region of code for the length of a scope.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }

 private:
  bool& flag_;
};

std::optional<std::string> ReadProductString(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  char buffer[kMaxPath] = {};
  DWORD size = sizeof buffer, type = 0;
  const LONG r = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  return std::string(buffer, strnlen(buffer, size));
}

std::string RegistryTypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    default: return "type " + std::to_string(type);
  }
}

// A DWORD of the product key. False when the value is missing or is no
// DWORD; for a value of another type, *held says what it holds, for a
// person to read ("\"abc\", a REG_SZ").
bool ReadProductDword(HKEY key, const char* name, DWORD* out, std::string* held) {
  BYTE buffer[kMaxPath] = {};
  DWORD size = sizeof buffer, type = 0;
  const LONG r = RegQueryValueEx(key, name, nullptr, &type, buffer, &size);
  if (r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(DWORD)) {
    std::memcpy(out, buffer, sizeof(DWORD));
    return true;
  }
  if (r == ERROR_MORE_DATA) {
    *held = "a " + RegistryTypeName(type) + " of " + std::to_string(size) + " bytes";
  } else if (r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    const char* text = reinterpret_cast<const char*>(buffer);
    *held = "\"" + base::EscapeForDisplay(std::string_view(text, strnlen(text, size))) + "\", a " +
            RegistryTypeName(type);
  } else if (r == ERROR_SUCCESS) {
    *held = "a " + RegistryTypeName(type) + " of " + std::to_string(size) + " bytes";
  }
  return false;
}

// Reads one bound into *bound: the value as it is, its default where it
// is missing or no DWORD, the least bound where it is below that. False
// when it could not be read; what was not taken as it is, and what is used
// instead, is added to *notTaken.
bool ReadBound(HKEY key, const char* name, DWORD fallback, DWORD least, const char* leastWhy, DWORD* bound,
               std::string* notTaken) {
  std::string held;
  auto note = [&](const std::string& text) {
    if (!notTaken->empty()) notTaken->push_back(' ');
    notTaken->append(text);
  };
  if (!ReadProductDword(key, name, bound, &held)) {
    *bound = fallback;
    if (!held.empty()) {
      note(std::string("The registry value ") + name + " (" + held + ") is not taken: it is no REG_DWORD; " +
           std::to_string(fallback) + " is used.");
    }
    return false;
  }
  if (*bound < least) {
    note(std::string("The registry value ") + name + " (" + std::to_string(*bound) + ") is not taken: a bound below " +
         std::to_string(least) + " bytes " + leastWhy + "; " + std::to_string(least) + " is used.");
    *bound = least;
  }
  return true;
}

// Deletes a log to begin it anew. A log kept as a link stays one: the file
// it leads to is emptied instead (only a regular file of the user's own, as
// every open of the log takes). False with errno on failure.
bool DeleteLog(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0;
  base::UniqueFd fd(base::OpenStateFile(path, O_WRONLY | O_TRUNC, 0));
  return fd.Valid();
}

bool IsDebugType(std::string_view type) {
  return base::EqualsNoCase(type, "debug") || base::EqualsNoCase(type, "D");
}

}  // namespace

void SetLogClock(const base::Clock* clock) { gClock.store(clock); }

CVexaLogger::CVexaLogger() = default;
CVexaLogger::~CVexaLogger() = default;

HRESULT CVexaLogger::Fail(const std::string& text, HRESULT hr) {
  return com::ReportError(CLSID_VexaLogger, std::string_view(text), IID_IVexaLogger, hr);
}

bool CVexaLogger::ReadDataDirectory(std::string* why) {
  std::string dir = ReadProductString("APP_PATH_DATA").value_or(std::string());
  if (dir.empty()) {
    dir = base::TempDirectory();
  } else if (dir = base::ConfiguredFolder("APP_PATH_DATA", dir, why); dir.empty()) {
    return false;
  }
  // The value names a folder; file names are appended to it directly.
  dataDirectory_ = base::WithTrailingSeparator(dir);
  base::MakePrivateDirs(dataDirectory_);
  return true;
}

bool CVexaLogger::ReadFileSizes(std::string* notTaken) {
  mainLimit_ = kDefaultLogSize;
  debugLimit_ = kDefaultDebugLogSize;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  std::string unused;
  if (!notTaken) notTaken = &unused;
  bool ok = ReadBound(key, "Log Size", kDefaultLogSize, kLeastLogSize,
                      "would leave no room for the header and some lines", &mainLimit_, notTaken);
  ok = ReadBound(key, "Debug Log Size", kDefaultDebugLogSize, kLeastDebugLogSize, "would leave no room for some lines",
                 &debugLimit_, notTaken) &&
       ok;
  RegCloseKey(key);
  return ok;
}

// Reads the bounds again, and says in the log (as `where` found it) when a
// value could not be read (the words of `failure`) and what was not taken.
void CVexaLogger::ReadAndReportFileSizes(const char* where, const char* failure) {
  std::string notTaken;
  const bool read = ReadFileSizes(&notTaken);
  if (read && notTaken.empty()) return;
  std::string text = std::string(where) + " - " + (read ? "" : failure);
  if (!notTaken.empty()) text += (read ? "" : " ") + notTaken;
  LogInternalError(text);
}

HRESULT CVexaLogger::FinalConstruct() {
  std::lock_guard lock(State().mutex);
  // A data folder no program can use is the machine's setting to mend:
  // no log is begun in whatever folder the server runs in.
  if (std::string refused; !ReadDataDirectory(&refused)) {
    return Fail("IVexaLogger::FinalConstruct; log file creation failed: " + refused + ".", E_HANDLE);
  }
  mainPath_ = dataDirectory_ + "vexalog.txt";
  main_ = AcquireLogFile(mainPath_);
  if (main_->fd() < 0) {
    const std::shared_ptr<LogFile> file = std::move(main_);
    // The path, the system's reason and what to do: the user has to act on
    // the folder or on what stands in the log's place, and nothing else
    // (rebooting, reinstalling) would help.
    if (file->RefusedKind() != 0) {
      return Fail("IVexaLogger::FinalConstruct; log file creation failed: " + file->OpenFailure() +
                      ". Move it out of the way, or name another folder in the registry value APP_PATH_DATA.",
                  E_HANDLE);
    }
    // Another user's log in a folder this user may write: the file is the
    // cause, not the folder.
    struct stat st {};
    if (::stat(mainPath_.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
      return Fail("IVexaLogger::FinalConstruct; log file creation failed: " + mainPath_ + " cannot be opened: " +
                      std::strerror(file->OpenError()) + ": it is a file of " + base::UserWords(st.st_uid) +
                      ", not of this user, " + base::UserWords(::geteuid()) +
                      ". Move it out of the way, or name another folder in the registry value APP_PATH_DATA.",
                  E_HANDLE);
    }
    return Fail("IVexaLogger::FinalConstruct; log file creation failed: " + mainPath_ + " cannot be opened: " +
                    std::strerror(file->OpenError()) + ". Make " + dataDirectory_ +
                    " a folder this user can write to, on a disk with free space (the registry value APP_PATH_DATA "
                    "names the folder).",
                E_HANDLE);
  }
  debugPath_ = dataDirectory_ + "vexalogD.txt";
  undeliveredPath_ = dataDirectory_ + kUndeliveredName;
  debug_ = AcquireLogFile(debugPath_);
  if (debug_->fd() < 0) LogInternalError("FinalConstruct - Cannot open Debug log file: " + debug_->OpenFailure() + ".");
  ReadAndReportFileSizes("FinalConstruct", "ReadFileSizes failed; using defaults.");
  return S_OK;
}

void CVexaLogger::FinalRelease() {
  std::lock_guard lock(State().mutex);
  main_.reset();
  debug_.reset();
}

std::span<const DispatchEntry<CVexaLogger>> CVexaLogger::DispatchTable() {
  return VexaLoggerDispatchTable<CVexaLogger>();
}

HRESULT CVexaLogger::get_LogFilePath(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Bstr::FromUtf8(mainPath_).Detach();
  return *pVal ? S_OK : E_OUTOFMEMORY;
}

void CVexaLogger::LogInternalError(const std::string& text) {
  // A failure met during the maintenance that this line's write runs is
  // written too: its own write skips the maintenance, so nothing recurses.
  Bstr component = Bstr::FromUtf8("vexalog");
  Bstr type = Bstr::FromUtf8("ERROR");
  Bstr message = Bstr::FromUtf8(text);
  WriteMessages(component.Get(), type.Get(), message.Get(), nullptr, nullptr, nullptr, nullptr);
}

// The data folder's log lock, held for the length of a scope: by every
// call that writes into the logs or cuts them, so that no logger, of this
// process or another, appends to a file that another one is replacing.
// Taken again by a call within the call (a failure said in the log), it is
// counted, not waited for.
class CVexaLogger::HeldLogLock {
 public:
  explicit HeldLogLock(CVexaLogger& owner) : owner_(owner) { taken_ = owner_.TakeLogLock(&failure_); }
  ~HeldLogLock() {
    if (taken_) owner_.ReleaseLogLock();
  }
  HeldLogLock(const HeldLogLock&) = delete;
  HeldLogLock& operator=(const HeldLogLock&) = delete;
  bool Taken() const { return taken_; }
  const std::string& Failure() const { return failure_; }

 private:
  CVexaLogger& owner_;
  bool taken_ = false;
  std::string failure_;
};

bool CVexaLogger::TakeLogLock(std::string* why) {
  if (lockDepth_ > 0) {
    ++lockDepth_;
    return true;
  }
  const std::string path = dataDirectory_ + kLockName;
  // The lock is held on the file the path names: one removed meanwhile (by
  // hand) is let go for the one made in its place.
  for (int attempt = 0; attempt < 100; ++attempt) {
    base::UniqueFd fd(base::OpenStateFile(path, O_RDWR | O_CREAT, 0600));
    if (!fd) break;
    const int error = base::LockWithin(fd.Get(), kLockWait);
    if (error == ETIMEDOUT) {
      *why = "another program holds the lock file " + path + " of the logs (waited " +
             std::to_string(kLockWait.count()) + " seconds for it)";
      return false;
    }
    if (error != 0) break;
    struct stat held {}, named {};
    if (::fstat(fd.Get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lockFd_ = std::move(fd);
      break;
    }
  }
  // Where no lock can be had (a folder that takes no new file, a file
  // system without locks) the logs are written without it: lines appended
  // at a file's end never overwrite one another, and only a cut made by
  // another writer at the same moment could lose lines.
  ++lockDepth_;
  return true;
}

void CVexaLogger::ReleaseLogLock() {
  if (--lockDepth_ == 0) lockFd_.Reset();
}

HRESULT CVexaLogger::WriteMessage(BSTR strComponentName, BSTR strMsgType, BSTR strMsg) {
  std::lock_guard lock(State().mutex);
  const base::CalendarTime now = Now().LocalNow();
  const std::string date = base::FormatTime(now, "%x");
  const std::string time = base::FormatTime(now, "%X");

  // A line that cannot go into its log goes where the lines go that never
  // reached the server, and the failure says where it went.
  auto failKept = [&](const std::string& text) {
    if (!strComponentName || !strMsgType) return Fail(text, E_FAIL);
    const std::string failure = KeepUndeliveredLine(undeliveredPath_, com::BstrToUtf8(strComponentName),
                                                    com::BstrToUtf8(strMsgType), com::BstrToUtf8(strMsg));
    return Fail(text + (failure.empty() ? " The line was kept in " + undeliveredPath_ + "."
                                        : " The line could not be kept in " + undeliveredPath_ + ": " + failure + "."),
                E_FAIL);
  };
  const HeldLogLock held(*this);
  if (!held.Taken()) return failKept("IVexaLogger::WriteMessage - " + held.Failure() + ".");
  if (!LogMaintenance(date, time)) return failKept("IVexaLogger::WriteMessage - LogMaintenance failed.");
  if (!strComponentName || !strMsgType) return S_OK;

  const std::string component = com::BstrToUtf8(strComponentName);
  const std::string type = com::BstrToUtf8(strMsgType);
  std::string block;
  try {
    // Long messages are written whole, line by line, like any other.
    FormatLogLines(State().stamper, now, type, component, com::BstrToUtf8(strMsg), &block);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  LogFile* file = IsDebugType(type) ? debug_.get() : main_.get();
  // A log another logger replaced (by its cut) is written in its new file.
  if (file && file->fd() >= 0 && !file->IsLive()) file->Reopen();
  if (!file || file->fd() < 0) return failKept("IVexaLogger::WriteMessage - Cannot set file pointer to EOF.");
  if (!file->AppendWhole(block)) {
    const int error = errno;
    file->NoteWrite(false);
    return failKept("IVexaLogger:WriteMessage - Cannot write to logfile " + file->path() + ": " +
                    (error ? std::strerror(error) : "nothing was written") + ".");
  }
  file->NoteWrite(true);
  if (!FlushToDisk(file->fd())) {
    return Fail("IVexaLogger:WriteMessage - Cannot flush message buffer.", E_FAIL);
  }
  return S_OK;
}

HRESULT CVexaLogger::WriteMessages(BSTR strComponentName, BSTR strMsgType, BSTR strMsg1,
                                   BSTR strMsg2, BSTR strMsg3, BSTR strMsg4, BSTR strMsg5) {
  if (!strMsg1) return E_INVALIDARG;
  std::u16string joined;
  for (BSTR part : {strMsg1, strMsg2, strMsg3, strMsg4, strMsg5}) joined += com::BstrView(part);
  Bstr text(std::u16string_view{joined});
  IVexaLogger* self = this;
  return self->WriteMessage(strComponentName, strMsgType, text.Get());
}

HRESULT CVexaLogger::ResetLogFile() {
  std::lock_guard lock(State().mutex);
  const HeldLogLock held(*this);
  if (!held.Taken()) return Fail("IVexaLogger::ResetLogFile - " + held.Failure() + ".", E_HANDLE);
  ReadAndReportFileSizes("ResetLogFile", "ReadFileSizes failed; using default limits.");
  if (!main_->Close()) {
    return Fail("IVexaLogger::ResetLogFile - Could not close log file.", E_HANDLE);
  }
  std::string deletion;
  if (!DeleteLog(mainPath_)) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "IVexaLogger:ResetLogFile - log file deletion failed with error %d.", errno);
    deletion = text;
  }
  const bool reopened = main_->Open();
  if (reopened && deletion.empty()) return S_OK;
  if (reopened) return Fail(deletion, E_HANDLE);
  return Fail((deletion.empty() ? std::string(" ") : deletion + "\n") +
                  "IVexaLogger::ResetLogFile; log file creation failed",
              E_HANDLE);
}

bool CVexaLogger::LogMaintenance(const std::string& date, const std::string& time) {
  ProcessState& s = State();
  if (!main_ || main_->fd() < 0) return false;
  // A line written while maintenance reports a failure goes straight in.
  if (s.inMaintenance) return true;
  ScopedFlag guard(s.inMaintenance);

  // A log deleted or replaced from outside is opened again by its path.
  if (!main_->IsLive() && !main_->Reopen()) return false;
  const long long size = main_->Size();
  if (size < 0) return false;
  if (size == 0) {
    // The header's system information is the slowest thing the logger
    // gathers (the printer and desktop queries can take seconds): a log
    // whose last write failed is not given it again with every line, so a
    // full disk never slows the callers down.
    if (!main_->LastWriteFailed()) main_->NoteWrite(WriteLogHeader(*main_, "Created", date, time));
  } else {
    PruneLogFile(static_cast<unsigned long long>(size), date, time);
    PruneDebugLogFile();
  }
  return true;
}

namespace {

// The stamped header block: "VEXA LOG word on date at time", then the
// system information when given. stamper numbers its lines (a copy of the
// process's one measures a block without taking its numbers).
std::string HeaderBlock(TimeStamper& stamper, const std::string& word, const std::string& date,
                        const std::string& time, const std::string& systemInfo) {
  const std::string text = "VEXA LOG " + word + " on " + date + " at " + time + "\n" + systemInfo;
  std::string block;
  FormatLogLines(stamper, Now().LocalNow(), "*", "", text, &block);
  return block;
}

std::string PrunedWord(unsigned long long cut) { return "Reset(" + std::to_string(cut) + " bytes pruned)"; }

// Where a log of size bytes, at or past its limit, is cut, its copy to
// begin with a header of `header` bytes: at `cut` (a fixed share of the
// limit), the log staying from the first line end after it. Where that
// would leave the log still at or past its limit (a log that had grown far
// past it: an older version's, a lowered limit, a crash loop), it is cut
// further in the same one cut, to keep at most `keep` bytes, so that the
// next lines are not each a cut of their own.
unsigned long long CutOf(unsigned long long size, unsigned long long limit, unsigned long long cut,
                         unsigned long long keep, unsigned long long header) {
  if (size - cut + header < limit) return cut;
  return size - std::min(size, keep);
}

}  // namespace

bool CVexaLogger::WriteLogHeader(LogFile& file, const std::string& word, const std::string& date,
                                 const std::string& time) {
  try {
    const std::string block = HeaderBlock(State().stamper, word, date, time, BuildSystemInfoText());
    return file.AppendWhole(block) && FlushToDisk(file.fd());
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CVexaLogger::PruneLogFile(unsigned long long size, const std::string& date,
                               const std::string& time) {
  if (size < mainLimit_) return true;
  // The limits may have changed; the decision and the cut use the pair just
  // read, so a raised limit never cuts past the end of the log.
  ReadFileSizes(nullptr);
  if (size < mainLimit_) return true;
  try {
    const unsigned long long limit = mainLimit_, half = limit / 2;
    // Measured with the most digits the number can have: the header written
    // is never longer than the one the cut was reckoned with.
    auto headerSize = [&](const std::string& info) {
      TimeStamper probe = State().stamper;
      return HeaderBlock(probe, PrunedWord(size), date, time, info).size();
    };
    const std::size_t firstLine = headerSize("");
    // The copy needs at least the part kept behind the header's first line.
    const unsigned long long least = size - CutOf(size, limit, limit - half, half, firstLine) + firstLine;
    return CutLog(*main_, "PruneLogFile - Cannot cut the log file", least, [&] {
      // Where the header with its system information would take more than
      // a quarter of the limit, it is its first line only, and a log far
      // past its limit keeps less by it, so that the log is always well
      // under its limit after the cut.
      std::string info = BuildSystemInfoText();
      unsigned long long keep = half;
      std::size_t header = headerSize(info);
      if (header > limit / 4) {
        info.clear();
        header = firstLine;
        keep = half > header ? half - header : 0;
      }
      // The first half of the limit goes, or, from a log far past it, all
      // but what is kept.
      const unsigned long long cut = CutOf(size, limit, limit - half, keep, header);
      return CutPlan{cut, HeaderBlock(State().stamper, PrunedWord(cut), date, time, info)};
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CVexaLogger::PruneDebugLogFile() {
  if (!debug_ || debug_->fd() < 0) return false;
  if (!debug_->IsLive() && !debug_->Reopen()) return false;
  const long long size = debug_->Size();
  if (size < 0 || static_cast<unsigned long long>(size) < debugLimit_) return size >= 0;
  ReadFileSizes(nullptr);
  if (static_cast<unsigned long long>(size) < debugLimit_) return true;
  // Three quarters of the limit go; from a log far past it, all but its
  // newest quarter.
  const unsigned long long quarter = debugLimit_ / 4;
  const unsigned long long cut =
      CutOf(static_cast<unsigned long long>(size), debugLimit_, debugLimit_ - quarter, quarter, 0);
  return CutLog(*debug_, "PruneDebugLogFile - Cannot cut the debug log file",
                static_cast<unsigned long long>(size) - cut, [cut] { return CutPlan{cut, std::string()}; });
}

bool CVexaLogger::CutLog(LogFile& file, const std::string& failure, unsigned long long least,
                         const std::function<CutPlan()>& plan) {
  if (file.CutGivenUp()) return false;
  std::string why;
  if (ReplaceByPruned(file, least, plan, &why)) {
    file.CutMade();
    return true;
  }
  if (file.GiveUpCut(least)) {
    LogInternalError(failure + ": " + why +
                     ". It is left as it was, past its bound, and no cut is tried again until the log, its folder or "
                     "the room on its disk changes.");
  }
  return false;
}

// Writes the part of file after the first line end at or after the plan's
// cut (behind the plan's header) into a new file beside it, under a name
// of its own, and renames that over the file, through the shared output
// helper (which keeps the file's mode and refuses a log that is not a
// file). The plan is made (and the header's system information gathered)
// only once that file is made and its disk has room for `least` bytes. On
// any failure the file stays as it was, and *why says why.
bool CVexaLogger::ReplaceByPruned(LogFile& file, unsigned long long least, const std::function<CutPlan()>& plan,
                                  std::string* why) {
  // A log kept as a link to a file of the user's own stays a link: the
  // file it leads to is replaced, its new file made beside it.
  const std::string target = base::StateFileTarget(file.path(), why);
  if (target.empty()) return false;
  base::OutputFile output;
  output.SetRegularOnly();
  if (!output.Open(target)) {
    *why = output.Error();
    return false;
  }
  const int temp = ::fileno(output.Stream());
  struct statvfs vfs {};
  if (::fstatvfs(temp, &vfs) == 0) {
    const unsigned long long room = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    if (room < least) {
      const auto [roomText, leastText] = base::SizesToCompare(room, least);
      *why = "the disk of " + base::DirName(target) + " has " + roomText + " free, less than the " + leastText +
             " the cut log takes";
      return false;
    }
  }
  const CutPlan cut = plan();
  auto failed = [&](int error) {
    *why = "cannot write the cut log beside " + target + ": " + (error ? std::strerror(error) : "nothing was written");
    output.Discard();
    return false;
  };
  errno = 0;
  if (!cut.header.empty() && !WriteAll(temp, cut.header)) return failed(errno);

  long page = ::sysconf(_SC_PAGESIZE);
  std::vector<char> buffer(page > 0 ? static_cast<std::size_t>(page) : 4096);
  // Skip to just after the next line end.
  off_t pos = static_cast<off_t>(cut.cut);
  for (;;) {
    const ssize_t n = ::pread(file.fd(), buffer.data(), buffer.size(), pos);
    if (n < 0) {
      *why = "cannot read " + file.path() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    const void* lf = std::memchr(buffer.data(), '\n', static_cast<std::size_t>(n));
    if (lf) {
      pos += static_cast<const char*>(lf) - buffer.data() + 1;
      break;
    }
    pos += n;
  }
  for (;;) {
    const ssize_t n = ::pread(file.fd(), buffer.data(), buffer.size(), pos);
    if (n <= 0) break;
    errno = 0;
    if (!WriteAll(temp, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return failed(errno);
    pos += n;
  }
  // Renaming over the log replaces it in one step: the log is never missing.
  if (!output.Commit()) {
    *why = output.Error();
    return false;
  }
  if (!file.Reopen()) {
    *why = file.OpenFailure();
    return false;
  }
  return true;
}

HRESULT CreateVexaLogger(REFIID iid, void** ppv) {
  return com::ComObject<CVexaLogger>::CreateInstance(iid, ppv);
}

}  // namespace vexa::logging
