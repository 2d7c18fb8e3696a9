/*
 * Keeps a debug log of drive traffic as fixed-width timestamped lines: callers format lines into a
 * bounded in-memory store, and a flusher thread writes them to a locked file in blocks. Start
 * opens and locks the file, then starts the flusher, and Stop joins it after everything stored is
 * written. The flusher wakes on the first stored line, on a full block, on a timeout after the
 * newest line, or on stop. HoldFlusher pauses writing, and Flushes and WaitForFlushes let a caller
 * wait for blocks to reach the file. One process-wide instance backs the C logging entry points.
 */
#include "disclib/recorder/ComsLog.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "disclib/recorder/CDR4COMS.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"

namespace discpak {

DebugLog::DebugLog(const vexa::base::Clock* clock) : clock_(clock) {}

DebugLog::~DebugLog() { Stop(); }

// The "%08.3f  " head is always 10 characters, for example 12.5 seconds gives "0012.500  ".
// Clamping to 0..9999.999 keeps it that wide and turns NaN into 0. Control characters become
// spaces, and the resize pads or cuts so every line is exactly kLineSize bytes ending in a
// newline.
std::string DebugLog::FormatLine(double seconds, const char* text) {
  if (!(seconds >= 0)) seconds = 0;
  if (seconds > 9999.999) seconds = 9999.999;
  char head[16];
  std::snprintf(head, sizeof head, "%08.3f  ", seconds);
  std::string line(head, 10);
  const char* t = text ? text : "";
  for (std::size_t i = 0; i < kTextSize && t[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    line.push_back(c < 0x20 ? ' ' : static_cast<char>(c));
  }
  line.resize(kLineSize - 1, ' ');
  line.push_back('\n');
  return line;
}

bool DebugLog::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void DebugLog::Start(const char* path, bool append) {
  // startStop_ keeps Start and Stop from overlapping. A running log is left untouched, and a null
  // path only clears the last problem.
  std::lock_guard guard(startStop_);
  {
    std::lock_guard lock(mutex_);
    if (running_) return;
  }
  {
    std::lock_guard lock(mutex_);
    problem_.clear();
  }
  if (!path) return;
  // Written as the drive works, so in place: never through a symbolic link
  // nor into another user's file. It names the files burned: the user's
  // alone.
  std::string why;
  const int fd = vexa::base::OpenOwnLogFile(path, false, 0600, &why);
  if (fd < 0) {
    std::lock_guard lock(mutex_);
    problem_ = why;
    heldElsewhere_ = false;
    return;
  }
  // One run's log: the run that writes the file holds a lock on it while
  // it does, so another run (or another log of this one) neither empties
  // it nor mixes its lines into it. A file system without such locks
  // lets the log be written unlocked.
  bool held = false;
  // EWOULDBLOCK means another holder has the lock, so the file is given up. Any other flock
  // failure lets the log run unlocked.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
    if (held) {
      why = "'" + vexa::base::EscapeForDisplay(path) + "' is the drive log of another run, which is still writing it";
    }
  }
  // The file is emptied only when not appending and only after the lock is held, so another run's
  // log is never cut.
  if (!held && !append && ::ftruncate(fd, 0) != 0) {
    why = "cannot empty '" + vexa::base::EscapeForDisplay(path) + "': " + std::strerror(errno);
  } else if (!held) {
    why.clear();
  }
  if (!why.empty()) {
    close(fd);
    std::lock_guard lock(mutex_);
    problem_ = why;
    heldElsewhere_ = held;
    return;
  }
  // Append mode makes every write land at the file's end.
  std::FILE* f = fdopen(fd, "ab");
  if (!f) {
    const int error = errno;
    close(fd);
    std::lock_guard lock(mutex_);
    problem_ = "cannot open '" + vexa::base::EscapeForDisplay(path) + "': " + std::strerror(error);
    return;
  }
  std::lock_guard lock(mutex_);
  heldElsewhere_ = false;
  file_ = f;
  path_ = path;
  // The store is sized once for kStoreLines lines, so Log never allocates for storage.
  store_.assign(kStoreLines * kLineSize, ' ');
  lines_ = 0;
  missed_ = 0;
  flushes_ = 0;
  stopRequested_ = false;
  start_ = lastLine_ = clock_->Monotonic();
  running_ = true;
  flusher_ = std::thread([this] { FlusherMain(); });
}

// The flag is set and the flusher woken under the mutex, but the join happens without it, since
// the flusher needs the mutex to finish. A close error becomes the problem only if none was
// recorded before.
void DebugLog::Stop() {
  std::lock_guard guard(startStop_);
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stopRequested_ = true;
    wake_.notify_all();
  }
  flusher_.join();
  std::lock_guard lock(mutex_);
  lines_ = 0;
  running_ = false;
  store_.clear();
  store_.shrink_to_fit();
  if (std::fclose(file_) != 0) WriteFailed(errno);
  file_ = nullptr;
}

std::string DebugLog::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

bool DebugLog::HeldElsewhere() const {
  std::lock_guard lock(mutex_);
  return heldElsewhere_;
}

// The caller holds mutex_. Only the first failure is kept, and an error of 0 is reported as EIO.
void DebugLog::WriteFailed(int error) {
  if (problem_.empty()) {
    problem_ = "cannot write '" + vexa::base::EscapeForDisplay(path_) + "': " + std::strerror(error ? error : EIO);
  }
}

// The mutex is released while the line is formatted, so running_ is checked again afterwards in
// case Stop came between. With the store full, the line is dropped and counted in missed_.
void DebugLog::Log(const char* text) {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  const auto now = clock_->Monotonic();
  const double seconds = std::chrono::duration<double>(now - start_).count();
  lock.unlock();
  const std::string line = FormatLine(seconds, text);
  lock.lock();
  if (!running_) return;
  if (lines_ >= kStoreLines) {
    ++missed_;
    return;
  }
  std::memcpy(store_.data() + lines_ * kLineSize, line.data(), kLineSize);
  ++lines_;
  lastLine_ = now;
  // The flusher sleeps without a deadline while nothing waits, and needs
  // no call before a block is full otherwise.
  if (lines_ == 1 || lines_ == kFlushLines) wake_.notify_all();
}

// The caller holds mutex_. Up to kFlushLines of the oldest lines move to block and the rest shift
// down. The missed count is handed over and reset.
std::size_t DebugLog::TakeBlock(std::vector<char>* block, long* missed) {
  const std::size_t n = std::min(lines_, kFlushLines);
  std::memcpy(block->data(), store_.data(), n * kLineSize);
  std::memmove(store_.data(), store_.data() + n * kLineSize, (lines_ - n) * kLineSize);
  lines_ -= n;
  *missed = missed_;
  missed_ = 0;
  return n;
}

// The deadline is pushed to kTimeout after the newest line and reset to kTimeout after each write.
// Writing happens on stop, or, when not held, on a full block or a due deadline. While a stop is
// pending the loop keeps writing until the store is empty, then adds the stop line. The
// missed-lines note goes through Log after the unlock, since Log takes the mutex itself.
void DebugLog::FlusherMain() {
  std::vector<char> block(kFlushLines * kLineSize);
  std::unique_lock lock(mutex_);
  auto deadline = start_ + kTimeout;
  for (;;) {
    const auto now = clock_->Monotonic();
    if (lastLine_ + kTimeout > deadline) deadline = lastLine_ + kTimeout;
    const bool stop = stopRequested_;
    const bool full = lines_ >= kFlushLines;
    const bool timedOut = lines_ > 0 && now >= deadline;
    if (stop || (!hold_ && (full || timedOut))) {
      deadline = now + kTimeout;
      long missed = 0;
      const std::size_t n = TakeBlock(&block, &missed);
      lock.unlock();
      if (missed) {
        char text[64];
        std::snprintf(text, sizeof text, "Flush missed %04ld lines of data", missed);
        Log(text);  // becomes a line of the next block
      }
      // A block the file does not take is lost; the first failure is kept
      // for whoever asks (Problem).
      int failed = 0;
      if (n) {
        // The first byte of each block's last line becomes 'F', marking where a block ended in the
        // file.
        block[(n - 1) * kLineSize] = 'F';
        if (std::fwrite(block.data(), kLineSize, n, file_) != n || std::fflush(file_) != 0) failed = errno;
      }
      // The timeout note follows only writes caused by the timeout alone.
      if (timedOut && !full && !stop) {
        if (std::fputs("Log flushed by timeout.\n", file_) < 0 || std::fflush(file_) != 0) failed = errno;
      }
      lock.lock();
      if (failed || std::ferror(file_)) WriteFailed(failed);
      if (n) ++flushes_;
      flushed_.notify_all();
      if (stop) {
        // Everything still waiting is written before the stop line.
        if (lines_ > 0) continue;
        if (std::fputs("Debug log stopped.\n", file_) < 0 || std::fflush(file_) != 0) WriteFailed(errno);
        stopRequested_ = false;
        return;
      }
      continue;
    }
    // With the flusher held or the store empty, it waits with no deadline for Log or HoldFlusher
    // to wake it. Otherwise it waits until the deadline, kept within 1 ms and 5 s.
    if (hold_ || lines_ == 0) {
      wake_.wait(lock);
    } else {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      wait = std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(5000));
      wake_.wait_for(lock, wait);
    }
  }
}

// While held, only a stop forces a write. Stored lines pile up, and those past the store's size
// are counted as missed.
void DebugLog::HoldFlusher(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
  wake_.notify_all();
}

void DebugLog::Wake() {
  std::lock_guard lock(mutex_);
  wake_.notify_all();
}

std::size_t DebugLog::Flushes() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

// Returns once flushes_, which counts only blocks holding lines since Start, reaches count, or the
// log is no longer running.
void DebugLog::WaitForFlushes(std::size_t count) {
  std::unique_lock lock(mutex_);
  flushed_.wait(lock, [&] { return flushes_ >= count || !running_; });
}

// A function-local static, built on first use and stopped by its destructor.
DebugLog& ComsDebugLog() {
  static DebugLog log;
  return log;
}

// Formatting is skipped while the log is not running, and longer messages are cut to 511
// characters.
void ComsLogF(const char* format, ...) {
  DebugLog& log = ComsDebugLog();
  if (!log.Running()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log.Log(text);
}

// Hex pairs fill lines of 66 characters. Example: with tag "CDT", the first line holds "CDT<" and
// 31 bytes, and each later line holds 33 bytes.
void ComsLogBytes(const char* tag, const void* data, std::size_t length) {
  DebugLog& log = ComsDebugLog();
  if (!log.Running()) return;
  std::string line = std::string(tag ? tag : "") + "<";
  const auto* p = static_cast<const unsigned char*>(data);
  char hex[4];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", p[i]);
    line += hex;
    if (line.size() >= 66) {
      log.Log(line.c_str());
      line.clear();
    }
  }
  if (!line.empty()) log.Log(line.c_str());
}

}  // namespace discpak

extern "C" {

void COMS_StartLog(const char* path, LONG append) { discpak::ComsDebugLog().Start(path, append != 0); }
// The problem is copied into a per-thread buffer that the same thread's next call replaces.
const char* COMS_GetLogProblem() {
  thread_local std::string text;
  text = discpak::ComsDebugLog().Problem();
  return text.c_str();
}
LONG COMS_LogHeldElsewhere() { return discpak::ComsDebugLog().HeldElsewhere() ? 1 : 0; }
void COMS_StopLog() { discpak::ComsDebugLog().Stop(); }
void COMS_Log(const char* text) { discpak::ComsDebugLog().Log(text); }

}  // extern "C"
