#include "platform/base/StopRequest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/File.h"
#include "platform/base/OwnedTempDir.h"
#include "platform/base/Text.h"

namespace vexa::base {

namespace {

// Touched by the signal handler: lock-free atomics and a pipe.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int gWakeRead = -1;
int gWakeWrite = -1;

void OnStopSignal(int sig) {
  const int saved = errno;
  int none = 0;
  gStopSignal.compare_exchange_strong(none, sig);
  const char byte = 1;
  ssize_t ignored = ::write(gWakeWrite, &byte, 1);
  (void)ignored;
  errno = saved;
}

// Reads one wake-up byte, waiting at most timeoutMs (-1: for ever); true
// when one came.
bool TakeWakeUp(int timeoutMs) {
  pollfd p{gWakeRead, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char byte;
    return ::read(gWakeRead, &byte, 1) == 1;
  }
}

// Writes text to standard error, as far as it goes.
void SayOnStandardError(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

const char* StopSignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return nullptr;
  }
}

// Waits for the first stop signal and ends the program: after the grace
// period, or at once for a program that never looks for the request.
void Watch(std::chrono::milliseconds grace, bool atOnce) {
  while (!TakeWakeUp(-1)) {
  }
  const int sig = gStopSignal.load();
  if (!atOnce) {
    // The program unwinds on its own within the grace period (and ends the
    // process, this thread with it); a second signal asks not to wait.
    TakeWakeUp(static_cast<int>(grace.count()));
    SayOnStandardError("stopped by signal; removing temporary folders\n");
  }
  RemoveUnfinishedOutputs();
  RemoveOwnTempDirs();
  if (atOnce) {
    const char* name = StopSignalName(sig);
    SayOnStandardError(std::string(program_invocation_short_name) + ": stopped by signal " + std::to_string(sig) +
                       (name ? std::string(" (") + name + ")" : std::string()) + "\n");
  }
  ::_exit(StopExitStatus(sig));
}

}  // namespace

namespace {

constexpr char kGraceVariable[] = "VEXA_STOP_GRACE_SECONDS";

// The grace period the program gave InstallStopHandlers, for StopGraceNote.
std::atomic<long long> gGivenGraceMs{std::chrono::milliseconds(kStopGrace).count()};

// The seconds VEXA_STOP_GRACE_SECONDS names when it is set to a whole number
// from 1 to 3600, else 0.
long GraceSecondsFromVariable() {
  const char* text = std::getenv(kGraceVariable);
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  const long seconds = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 1 || seconds > 3600) return 0;
  return seconds;
}

// The grace period VEXA_STOP_GRACE_SECONDS names, else given.
std::chrono::milliseconds GraceFromEnvironment(std::chrono::milliseconds given) {
  gGivenGraceMs.store(given.count());
  const long seconds = GraceSecondsFromVariable();
  if (seconds == 0) return given;
  return std::chrono::seconds(seconds);
}

}  // namespace

namespace {

// Starts the watcher and installs the handlers, once per process. A signal
// the program was started with ignored (nohup, a shell's background job) is
// left ignored: whoever started the program chose not to stop it by that
// signal.
void Install(std::chrono::milliseconds grace, bool atOnce) {
  static std::once_flag once;
  std::call_once(once, [grace, atOnce] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
    std::thread(Watch, grace, atOnce).detach();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the program looks for the request at
    // its own cancel points.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction before {};
      if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &action, nullptr);
    }
  });
}

}  // namespace

void InstallStopHandlers(std::chrono::milliseconds grace) {
  Install(GraceFromEnvironment(grace), false);
}

std::string StopGraceNote() {
  const char* text = std::getenv(kGraceVariable);
  if (!text || !*text || GraceSecondsFromVariable() != 0) return "";
  const long long ms = gGivenGraceMs.load();
  const std::string used = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
  return std::string(kGraceVariable) + "=\"" + EscapeForDisplay(text) +
         "\" is not taken (it takes a whole number of seconds from 1 to 3600): after a stop signal the program "
         "gives its work " + used + " to end before it ends at once.";
}

void EndOnStopSignals() { Install(std::chrono::milliseconds(0), true); }

int StopSignal() { return gStopSignal.load(); }

std::string StoppedBySignalText(int sig) {
  const char* name = StopSignalName(sig);
  return "Stopped by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")." : std::string("."));
}

void EndIfStopping() {
  if (gStopSignal.load() == 0) return;
  // The watcher ends the process; this thread only waits, holding nothing
  // the watcher needs.
  for (;;) ::pause();
}

int StatusUnlessStopping(int status) {
  EndIfStopping();
  return status;
}

}  // namespace vexa::base
