// A program run with one of its writes held: every write to a file that a
// predicate picks (by the path the descriptor names, the thread that writes
// and what it writes) waits, inside the system call, until the test releases it or the
// program ends. The test so stops a program in the middle of writing an
// output, however fast the program is, with no sleep and no race: the
// kernel hands each write of the program (on standard error and the
// descriptors above it) to a supervisor thread of the test through a
// seccomp user notification, which lets every other write go on at once.
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Waits.h"

namespace vexa::testsupport {

class HeldWrite {
 public:
  // path: the file the descriptor names; tid: the writing thread (the
  // program's pid for its main thread); data: the first bytes written (up
  // to 256, of a plain write; "" when they cannot be read).
  using Picks = std::function<bool(const std::string& path, pid_t tid, const std::string& data)>;

  struct Start {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;   // NAME=VALUE, the whole environment
    std::string outPath, errPath;   // standard output and error go there
    int ignored = 0;                // a signal the program starts with ignored (nohup)
  };

  // Starts the program; Failure() says why it could not be.
  HeldWrite(const Start& s, Picks picks) : picks_(std::move(picks)) { Launch(s); }

  ~HeldWrite() {
    if (pid_ > 0) {
      KillGroup(pid_);
      WaitChild(pid_, "the held program", std::chrono::seconds(60));
    }
    if (wakeWrite_ >= 0) {
      const char byte = 1;
      (void)!::write(wakeWrite_, &byte, 1);
    }
    if (supervisor_.joinable()) supervisor_.join();
    for (int fd : {listener_, wakeRead_, wakeWrite_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  HeldWrite(const HeldWrite&) = delete;
  HeldWrite& operator=(const HeldWrite&) = delete;

  const std::string& Failure() const { return failure_; }
  pid_t Pid() const { return pid_; }

  // Waits until a picked write is held; false when the program ended (or
  // the bound passed) first. *path is the file it writes.
  bool WaitHeld(std::string* path, std::chrono::milliseconds bound = kWaitBound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return !heldPath_.empty() || ended_; });
    *path = heldPath_;
    return !heldPath_.empty();
  }

  // Waits until a write that which picks is held; false when the program
  // ended (or the bound passed) first.
  bool WaitHeldWhere(const Picks& which, std::chrono::milliseconds bound = kWaitBound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return ended_ || AnyHeld(which); }) && AnyHeld(which);
  }

  // Lets the held writes and every later one go on.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (const Held& h : held_) Answer(h.id);
    held_.clear();
  }

  // Lets the held writes that which picks go on; later writes are held as
  // the predicate says.
  void ReleaseWhere(const Picks& which) {
    std::lock_guard lock(mutex_);
    for (auto it = held_.begin(); it != held_.end();) {
      if (which(it->path, it->tid, it->data)) {
        Answer(it->id);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Waits for the program's end and reaps it.
  ChildEnd End(const std::string& what) { return WaitChild(std::exchange(pid_, -1), what); }

 private:
  void Launch(const Start& s) {
    int sockets[2], wake[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
      failure_ = std::string("no socket pair: ") + std::strerror(errno);
      return;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    const int out = ::open(s.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(s.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::vector<std::string> argvText = s.argv, envText = s.env;
    std::vector<char*> argv, envp;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The descriptor's low word: standard output is let be.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    const int ignored = s.ignored;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        action.sa_handler = sig == ignored ? SIG_IGN : SIG_DFL;
        ::sigaction(sig, &action, nullptr);
      }
      ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
      const int listener =
          static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
      if (listener < 0) ::_exit(121);
      // The listener goes to the test as a descriptor, by a call the
      // filter does not hold.
      char byte = 0;
      iovec part{&byte, 1};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &listener, sizeof(int));
      if (::sendmsg(sockets[1], &message, 0) != 1) ::_exit(122);
      ::close(listener);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    for (int fd : {out, err, in, sockets[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (pid < 0) {
      ::close(sockets[0]);
      failure_ = std::string("no fork: ") + std::strerror(errno);
      return;
    }
    pid_ = pid;
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const bool ready = PollUntil(sockets[0], POLLIN, Deadline()) > 0 && ::recvmsg(sockets[0], &message, 0) == 1;
    ::close(sockets[0]);
    const cmsghdr* c = ready ? CMSG_FIRSTHDR(&message) : nullptr;
    if (!c || c->cmsg_type != SCM_RIGHTS) {
      const ChildEnd end = End("the program that could not be held");
      failure_ = end.Code() == 121 ? "seccomp user notifications are not available here"
                                   : "the program could not be started (status " + std::to_string(end.Code()) + ")";
      return;
    }
    std::memcpy(&listener_, CMSG_DATA(c), sizeof(int));
    supervisor_ = std::thread([this] { Supervise(); });
  }

  void Answer(std::uint64_t id) {
    seccomp_notif_resp response{};
    response.id = id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // ENOENT: the program ended meanwhile.
    ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }

  void Supervise() {
    for (;;) {
      pollfd p[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents) break;
      if (p[0].revents & (POLLHUP | POLLERR)) break;
      if (!(p[0].revents & POLLIN)) continue;
      seccomp_notif request;
      std::memset(&request, 0, sizeof request);
      if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
      char link[4096];
      const std::string fd = "/proc/" + std::to_string(request.pid) + "/fd/" +
                             std::to_string(static_cast<int>(request.data.args[0]));
      const ssize_t n = ::readlink(fd.c_str(), link, sizeof link - 1);
      const std::string path = n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
      const pid_t tid = static_cast<pid_t>(request.pid);
      std::string data;
      if (request.data.nr == __NR_write) {
        char bytes[256];
        iovec local{bytes, std::min<std::size_t>(sizeof bytes, request.data.args[2])};
        iovec remote{reinterpret_cast<void*>(request.data.args[1]), local.iov_len};
        const ssize_t got = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
        if (got > 0) data.assign(bytes, static_cast<std::size_t>(got));
      }
      std::lock_guard lock(mutex_);
      if (!released_ && !path.empty() && picks_(path, tid, data)) {
        // Held: no answer until Release, or ever.
        held_.push_back({request.id, path, tid, data});
        if (heldPath_.empty()) heldPath_ = path;
        changed_.notify_all();
        continue;
      }
      Answer(request.id);
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

#if defined(__x86_64__)
  static constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  static constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "HeldWrite knows the system-call numbers of x86-64 and AArch64 only"
#endif

  struct Held {
    std::uint64_t id;
    std::string path;
    pid_t tid;
    std::string data;
  };
  bool AnyHeld(const Picks& which) const {
    for (const Held& h : held_) {
      if (which(h.path, h.tid, h.data)) return true;
    }
    return false;
  }

  Picks picks_;
  std::string failure_;
  pid_t pid_ = -1;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread supervisor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Held> held_;
  std::string heldPath_;
  bool released_ = false;
  bool ended_ = false;
};

}  // namespace vexa::testsupport
