// The wire format of the local servers: value packing, frames on a socket
// with bounded waits, the reply's error information, and the paths and lock
// that client and server meet at.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/base/LocalSocket.h"
#include "platform/base/Path.h"
#include "platform/com/ComPtr.h"
#include "platform/com/LocalServer_p.h"
#include "platform/com/Runtime.h"

namespace vexa::com {

// ---- Values ------------------------------------------------------------------

void WireWriter::U32(std::uint32_t v) {
  // Packs v lowest byte first, whatever the host's byte order. 0x12345678 goes out as the bytes 78
  // 56 34 12, and WireReader::U32 reverses this.
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// 16 bytes in all. Data1 is one U32, Data2 and Data3 share a second U32 with Data2 in the low
// half, and the 8 bytes of Data4 follow as they are. WireReader::Guid splits them the same way.
void WireWriter::Guid(const GUID& g) {
  U32(g.Data1);
  U32(static_cast<std::uint32_t>(g.Data2) | (static_cast<std::uint32_t>(g.Data3) << 16));
  data_.append(reinterpret_cast<const char*>(g.Data4), 8);
}

// A null BSTR becomes a single 0 byte. An empty string gets marker 1 and a zero length, so the
// reader can tell the two apart. The length comes from SysStringLen, so embedded nulls are kept.
void WireWriter::String(BSTR s) {
  if (!s) {
    data_.push_back(0);
    return;
  }
  String(std::u16string_view(s, SysStringLen(s)));
}

// The count is in UTF-16 units, not bytes, and each unit goes low byte first. u"Hi" packs to 1 + 4
// + 4 = 9 bytes.
void WireWriter::String(std::u16string_view s) {
  data_.push_back(1);
  U32(static_cast<std::uint32_t>(s.size()));
  for (char16_t c : s) {
    data_.push_back(static_cast<char>(c & 0xFF));
    data_.push_back(static_cast<char>(c >> 8));
  }
}

// With fewer than 4 bytes left it fails and consumes nothing, so the reader stays where it was.
bool WireReader::U32(std::uint32_t* v) {
  if (data_.size() < 4) return false;
  std::uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= static_cast<std::uint32_t>(static_cast<unsigned char>(data_[i])) << (8 * i);
  data_.remove_prefix(4);
  *v = r;
  return true;
}

// Reinterprets the same four bytes, so a negative HRESULT keeps its value across the wire.
bool WireReader::I32(std::int32_t* v) {
  std::uint32_t u = 0;
  if (!U32(&u)) return false;
  *v = static_cast<std::int32_t>(u);
  return true;
}

// All 16 bytes are checked first, so neither U32 read nor the Data4 copy can run short, and a
// failed read consumes nothing.
bool WireReader::Guid(GUID* g) {
  std::uint32_t a = 0, b = 0;
  if (data_.size() < 16 || !U32(&a) || !U32(&b)) return false;
  g->Data1 = a;
  g->Data2 = static_cast<WORD>(b & 0xFFFF);
  g->Data3 = static_cast<WORD>(b >> 16);
  std::memcpy(g->Data4, data_.data(), 8);
  data_.remove_prefix(8);
  return true;
}

bool WireReader::String(Bstr* s) {
  if (data_.empty()) return false;
  const char present = data_[0];
  if (present == 0) {
    data_.remove_prefix(1);
    *s = Bstr();
    return true;
  }
  // The marker must be 0 or 1; any other byte fails without consuming anything.
  if (present != 1) return false;
  std::string_view rest = data_.substr(1);
  WireReader lengthReader(rest);
  std::uint32_t length = 0;
  // A separate reader takes the length, so data_ is untouched until the whole string is known to
  // fit. The bound compares units with the bytes left after the length: 10 bytes after the marker
  // allow at most (10 - 4) / 2 = 3 units. The subtraction runs only after the U32 read succeeded,
  // so it cannot wrap.
  if (!lengthReader.U32(&length) || length > (rest.size() - 4) / 2) return false;
  std::u16string text(length, u'\0');
  const char* p = rest.data() + 4;
  for (std::uint32_t i = 0; i < length; ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(p[2 * i]) |
                                    (static_cast<unsigned char>(p[2 * i + 1]) << 8));
  }
  // Marker, length and units are consumed only after the copy.
  data_.remove_prefix(1 + 4 + 2 * static_cast<std::size_t>(length));
  *s = Bstr(std::u16string_view(text));
  // A Bstr that comes out null counts as failure, so a present string is never read back as an
  // absent one.
  return !s->IsNull();
}

// Both paths are "" when the runtime folder is unusable; callers check for that first.
std::string LocalServerSocketPath(REFCLSID clsid) { return wire::RuntimePath(clsid, ".sock"); }
std::string LocalServerLogPath(REFCLSID clsid) { return wire::RuntimePath(clsid, ".log"); }

namespace wire {

// ---- Paths ---------------------------------------------------------------------

std::string RuntimePath(REFCLSID clsid, const char* suffix) {
  const std::string dir = base::RuntimeDirectory();
  if (dir.empty()) return "";
  // The stem is the CLSID from GuidToString, upper case in braces. The socket, log and lock of one
  // class differ only in their suffix.
  return base::JoinPath(dir, GuidToString(clsid) + suffix);
}

std::string LockPath(REFCLSID clsid) { return RuntimePath(clsid, ".lock"); }

base::UniqueFd ConnectTo(const std::string& path, bool nonBlocking) {
  // The socket is created blocking, and O_NONBLOCK is added only after the connect, on request.
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  // Connecting to a local socket never waits for the peer: it either
  // queues at once or fails.
  if (!base::ConnectLocalSocket(fd.Get(), path)) return {};
  if (nonBlocking) {
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    // The existing status flags are kept. If setting them fails, the connection is discarded
    // rather than returned in blocking mode.
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) return {};
  }
  return fd;
}

// ---- Waits and frames ------------------------------------------------------------

namespace {
// Uses the steady clock, so a change of the wall clock moves no deadline.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// A negative budget stores -1, which means no end. A budget of 0 ends at once, so a wait on it
// only checks readiness, as Revoke does.
Deadline::Deadline(int budgetMs) : endMs_(budgetMs < 0 ? -1 : NowMs() + budgetMs) {}

int Deadline::LeftMs() const {
  if (endMs_ < 0) return -1;
  const long long left = endMs_ - NowMs();
  // The result is capped at 2^30 ms so it fits the int that poll takes. A deadline 5000 ms ahead
  // gives 5000; a passed one gives 0, and Passed() is then true.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool WaitFor(int fd, short events, const Deadline& deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    // After EINTR the loop polls again with only the time then left. Any revents, including
    // POLLHUP or POLLERR, returns true, so the next send or recv reports the fault.
    const int r = ::poll(&p, 1, deadline.LeftMs());
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

namespace {

// Writes all of data, waiting for room whenever the socket is full.
bool SendAll(int fd, std::string_view data, const Deadline& deadline, bool* timedOut) {
  while (!data.empty()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. MSG_DONTWAIT makes each send
    // non-blocking whatever the socket's mode, which lets one routine serve blocking and
    // non-blocking sockets.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(fd, POLLOUT, deadline)) continue;
      // A failed wait is a time-out only when the deadline has passed; otherwise it was a poll
      // error.
      if (timedOut) *timedOut = deadline.Passed();
    }
    return false;
  }
  return true;
}

// Reads exactly size bytes, waiting for each part to arrive.
bool ReceiveAll(int fd, char* data, std::size_t size, const Deadline& deadline, bool* timedOut) {
  while (size > 0) {
    // A return of 0 means the peer closed. It falls to false with *timedOut still false, so
    // Exchange reports a lost connection, not a time-out.
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(fd, POLLIN, deadline)) continue;
      if (timedOut) *timedOut = deadline.Passed();
    }
    return false;  // closed by the peer, or broken
  }
  return true;
}

}  // namespace

bool SendFrame(int fd, std::string_view payload, const Deadline& deadline, bool* timedOut) {
  // Cleared first, so any failure other than a time-out leaves it false.
  if (timedOut) *timedOut = false;
  WireWriter header;
  // The length excludes the header itself, so a 12-byte payload goes out as 16 bytes.
  header.U32(static_cast<std::uint32_t>(payload.size()));
  // One deadline covers both header and payload; a slow peer gets no fresh time between them.
  return SendAll(fd, header.Data(), deadline, timedOut) && SendAll(fd, payload, deadline, timedOut);
}

bool ReceiveFrame(int fd, std::string* payload, const Deadline& deadline, bool* timedOut) {
  if (timedOut) *timedOut = false;
  char header[4];
  if (!ReceiveAll(fd, header, sizeof header, deadline, timedOut)) return false;
  std::uint32_t size = 0;
  WireReader(std::string_view(header, 4)).U32(&size);
  // Checked before resize, so a corrupt length cannot make this allocate more than kMaxFrame.
  if (size > kMaxFrame) return false;
  payload->resize(size);
  return ReceiveAll(fd, payload->data(), size, deadline, timedOut);
}

// ---- Replies -----------------------------------------------------------------------

void PackErrorInfo(WireWriter& out) {
  ComPtr<IErrorInfo> info;
  // Taking the info clears it from the thread, so a reply carries only errors set during its own
  // call.
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) {
    out.U32(0);
    return;
  }
  Bstr description, source;
  GUID iid{};
  // The getters' results are not checked; whatever they leave in description, source and iid is
  // packed.
  info->GetDescription(description.Out());
  info->GetSource(source.Out());
  info->GetGUID(&iid);
  // Order is flag, description, source, then GUID, which is the order UnpackReply reads them.
  out.U32(1);
  out.String(description.Get());
  out.String(source.Get());
  out.Guid(iid);
}

HRESULT UnpackReply(WireReader* reader) {
  std::int32_t hr = 0;
  std::uint32_t hasError = 0;
  // A head too short for hr and the flag is treated like a dropped socket.
  if (!reader->I32(&hr) || !reader->U32(&hasError)) return RPC_E_DISCONNECTED;
  if (hasError) {
    Bstr description, source;
    GUID iid{};
    // A flagged but malformed error block also gives RPC_E_DISCONNECTED rather than hr.
    if (!reader->String(&description) || !reader->String(&source) || !reader->Guid(&iid)) {
      return RPC_E_DISCONNECTED;
    }
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    // If CreateErrorInfo fails, info stays empty and SetErrorInfo clears the thread's error
    // instead of keeping an earlier one.
    if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
      create->SetDescription(description.Get());
      create->SetSource(source.Get());
      create->SetGUID(iid);
      create.As(&info);
    }
    SetErrorInfo(0, info.Get());
  } else {
    // Clearing keeps an earlier call's error from being read as this call's.
    SetErrorInfo(0, nullptr);
  }
  return hr;
}

// ---- The start-up lock ----------------------------------------------------------------

StartupLock::StartupLock(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  // A failed open leaves fd_ invalid, so Held() is false and the caller reports errno.
  if (!fd_) return;
  // Blocks until no other process holds the lock, and restarts after EINTR. Any other error resets
  // fd_, so Held() reports false.
  while (::flock(fd_.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      fd_.Reset();
      return;
    }
  }
}

}  // namespace wire
}  // namespace vexa::com
