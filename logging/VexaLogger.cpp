#include "logging/VexaLogger_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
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
constexpr std::size_t kMaxPath = 260;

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

}  // namespace

// One open log file, shared by every object of the process that logs to the
// same path. Pruning replaces the file and reopens it here, so no object goes
// on writing into a file that is no longer the log.
class LogFile {
 public:
  explicit LogFile(std::string path) : path_(std::move(path)) {}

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

 private:
  std::string path_;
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
    file = std::make_shared<LogFile>(path);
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

bool ReadProductDword(HKEY key, const char* name, DWORD* out) {
  DWORD value = 0, size = sizeof value, type = 0;
  const LONG r = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return false;
  *out = value;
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

bool CVexaLogger::ReadFileSizes() {
  mainLimit_ = kDefaultLogSize;
  debugLimit_ = kDefaultDebugLogSize;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  bool ok = ReadProductDword(key, "Log Size", &mainLimit_);
  ok = ReadProductDword(key, "Debug Log Size", &debugLimit_) && ok;
  RegCloseKey(key);
  return ok;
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
  if (!ReadFileSizes()) LogInternalError("FinalConstruct - ReadFileSizes failed; using defaults.");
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
  if (!file || file->fd() < 0) return failKept("IVexaLogger::WriteMessage - Cannot set file pointer to EOF.");
  errno = 0;
  if (!WriteAll(file->fd(), block)) {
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
  if (!ReadFileSizes()) LogInternalError("ResetLogFile - ReadFileSizes failed; using default limits.");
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
    if (!main_->LastWriteFailed()) main_->NoteWrite(WriteLogHeader(main_->fd(), "Created", date, time));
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

// Where a log of size bytes past its limit is cut so that at most keep
// bytes of it stay: at a log just at its limit, limit - keep; at one that
// had grown far past it (an older version's log, a lowered limit, a crash
// loop), the rest of it too, in the same one cut, so that it is under its
// limit after the next line and is not copied again line after line.
unsigned long long PruneCut(unsigned long long size, unsigned long long keep) {
  return size - std::min(size, keep);
}

}  // namespace

bool CVexaLogger::WriteLogHeader(int fd, const std::string& word, const std::string& date,
                                 const std::string& time) {
  try {
    const std::string block = HeaderBlock(State().stamper, word, date, time, BuildSystemInfoText());
    return WriteAll(fd, block) && FlushToDisk(fd);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CVexaLogger::PruneLogFile(unsigned long long size, const std::string& date,
                               const std::string& time) {
  if (size < mainLimit_) return true;
  // The limits may have changed; the decision and the cut use the pair just
  // read, so a raised limit never cuts past the end of the log.
  ReadFileSizes();
  if (size < mainLimit_) return true;
  try {
    // The newer half of the limit stays behind the new header. Where the
    // header with its system information would take more than a quarter of
    // the limit (a limit of some hundred bytes), it is its first line only
    // and what stays is less by it, so that the log is always well under
    // its limit after the cut.
    const unsigned long long half = mainLimit_ / 2;
    std::string info = BuildSystemInfoText();
    // Measured with the most digits the number can have: the header written
    // is never longer than the one the cut was reckoned with.
    TimeStamper probe = State().stamper;
    unsigned long long keep = half;
    if (HeaderBlock(probe, PrunedWord(size), date, time, info).size() > mainLimit_ / 4) {
      info.clear();
      probe = State().stamper;
      const std::size_t header = HeaderBlock(probe, PrunedWord(size), date, time, info).size();
      keep = half > header ? half - header : 0;
    }
    const unsigned long long cut = PruneCut(size, keep);
    const std::string header = HeaderBlock(State().stamper, PrunedWord(cut), date, time, info);
    bool copyFailed = false;
    return ReplaceByPruned(*main_, cut, "LOG.tmp", &header, &copyFailed);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CVexaLogger::PruneDebugLogFile() {
  if (!debug_ || debug_->fd() < 0) return false;
  if (!debug_->IsLive() && !debug_->Reopen()) return false;
  const long long size = debug_->Size();
  if (size < 0 || static_cast<unsigned long long>(size) < debugLimit_) return size >= 0;
  ReadFileSizes();
  if (static_cast<unsigned long long>(size) < debugLimit_) return true;
  // The newest quarter of the limit stays, however far past it the log had
  // grown.
  const unsigned long long cut = PruneCut(static_cast<unsigned long long>(size), debugLimit_ / 4);
  bool copyFailed = false;
  if (ReplaceByPruned(*debug_, cut, "DEB.tmp", nullptr, &copyFailed)) return true;
  if (copyFailed) ResetDebugLogFile();
  return false;
}

// Writes the part of file after the first line end at or after cut (behind
// header when given) into a temporary file beside it and renames that over
// the file, through the shared output helper (which keeps the file's mode
// and refuses a log that is not a file). On any failure the file stays as
// it was.
bool CVexaLogger::ReplaceByPruned(LogFile& file, unsigned long long cut, const std::string& tempName,
                                  const std::string* header, bool* copyFailed) {
  // A log kept as a link to a file of the user's own stays a link: the
  // file it leads to is replaced, its temporary file beside it.
  const std::string target = base::StateFileTarget(file.path());
  base::OutputFile output;
  output.SetRegularOnly();
  if (target.empty() || !output.Open(target, tempName)) return false;
  const int temp = ::fileno(output.Stream());
  auto discard = [&] {
    output.Discard();
    return false;
  };
  if (header && !(WriteAll(temp, *header) && FlushToDisk(temp))) {
    *copyFailed = true;
    return discard();
  }

  long page = ::sysconf(_SC_PAGESIZE);
  std::vector<char> buffer(page > 0 ? static_cast<std::size_t>(page) : 4096);
  // Skip to just after the next line end.
  off_t pos = static_cast<off_t>(cut);
  for (;;) {
    const ssize_t n = ::pread(file.fd(), buffer.data(), buffer.size(), pos);
    if (n < 0) {
      *copyFailed = true;
      return discard();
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
    if (!WriteAll(temp, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      *copyFailed = true;
      return discard();
    }
    pos += n;
  }
  // Renaming over the log replaces it in one step: the log is never missing.
  if (!output.Commit()) {
    *copyFailed = true;
    return false;
  }
  return file.Reopen();
}

void CVexaLogger::ResetDebugLogFile() {
  if (!debug_) return;
  if (!debug_->Close()) LogInternalError("ResetDebugLogFile - Cannot close old debug log file.");
  DeleteLog(debugPath_);
  if (!debug_->Open()) LogInternalError("ResetDebugLogFile; debug log file creation failed");
}

HRESULT CreateVexaLogger(REFIID iid, void** ppv) {
  return com::ComObject<CVexaLogger>::CreateInstance(iid, ppv);
}

}  // namespace vexa::logging
