/*
 * Carries small messages between two processes over Unix stream sockets. Each side listens at a
 * socket file named from its title in the runtime folder. A sender opens one connection per
 * message and writes one 20-byte record. InitializeIPC binds and listens, and a QSocketNotifier on
 * the listener wakes OnConnection, which accepts every waiting connection and passes each whole
 * record through Dispatch to one virtual handler. StopListening, which the destructor also runs,
 * closes the listener and removes its socket file.
 */
#include "uicommon/common/MonitorIPC.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "platform/base/LocalSocket.h"
#include "platform/base/Path.h"

namespace vexa::ui {

namespace {

// 4 bytes for the message and 8 each for wParam and lParam, as Record writes them: 20 in all.
constexpr int kRecordSize = 4 + 8 + 8;
// How long a sender waits for the other side to take its connection or its
// record.
constexpr int kSendTimeoutMs = 1000;

// Little-endian order and 64-bit parameters give the same 20-byte layout on any host, which the
// receiver relies on to split the stream.
QByteArray Record(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint32(msg) << quint64(wParam) << qint64(lParam);
  return bytes;
}

// A connection to the endpoint of a title, whatever the length of its path;
// invalid when nobody listens there. Connecting and sending wait at most
// kSendTimeoutMs each.
vexa::base::UniqueFd ConnectTo(const std::string& title) {
  const std::string path = CMonitorIPCWindow::EndpointPath(title);
  if (path.empty()) return {};
  vexa::base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  const timeval bound{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  if (!vexa::base::ConnectLocalSocket(fd.Get(), path)) return {};
  return fd;
}

// Sends one message record to the endpoint of a title; 0 when nobody
// listens there or it does not take the record.
int Post(const std::string& title, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  const vexa::base::UniqueFd fd = ConnectTo(title);
  if (!fd) return 0;
  const QByteArray record = Record(msg, wParam, lParam);
  const char* data = record.constData();
  std::size_t left = static_cast<std::size_t>(record.size());
  // A send may take only part of the record, so the rest is sent in later passes. EINTR retries,
  // and an error or 0 gives up with 0. MSG_NOSIGNAL turns a peer that closed first into an error
  // return instead of SIGPIPE.
  while (left > 0) {
    const ssize_t n = ::send(fd.Get(), data, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 1;
}

// The probe connects and closes at once; the other side accepts it, reads no record and dispatches
// nothing.
bool Listening(const std::string& title) { return ConnectTo(title).Valid(); }

}  // namespace

std::string CMonitorIPCWindow::EndpointPath(const std::string& title) {
  const std::string dir = vexa::base::RuntimeDirectory();
  if (dir.empty()) return "";
  std::string name = std::string(kClassName) + "-";
  // Spaces and slashes become underscores, so the title makes a single file name after the
  // class-name prefix.
  for (char c : title) name += (c == ' ' || c == '/') ? '_' : c;
  return vexa::base::JoinPath(dir, name);
}

CMonitorIPCWindow::CMonitorIPCWindow() = default;

CMonitorIPCWindow::~CMonitorIPCWindow() { StopListening(); }

void CMonitorIPCWindow::StopListening() {
  // The notifier goes before the descriptor closes. A second call finds both gone and returns, so
  // the destructor may repeat it.
  delete m_notifier;
  m_notifier = nullptr;
  // Only a side that listens removes the file, so one that never bound leaves another process's
  // socket in place.
  if (!m_listener) return;
  m_listener.Reset();
  ::unlink(m_endpoint.c_str());
}

bool CMonitorIPCWindow::InitializeIPC(bool isMonitor, QObject* parent) {
  m_isMonitor = isMonitor;
  m_title = isMonitor ? kMonitorTitle : kAppTitle;
  m_otherTitle = isMonitor ? kAppTitle : kMonitorTitle;
  if (parent) setParent(parent);
  // Runs while m_endpoint still holds the old path, so a second initialization removes its earlier
  // socket.
  StopListening();
  m_error.clear();
  m_endpoint = EndpointPath(m_title);
  if (m_endpoint.empty()) {
    vexa::base::RuntimeDirectory(&m_error);
    if (m_error.empty()) m_error = "no usable runtime folder";
    return false;
  }
  // Non-blocking, so accept4 in OnConnection returns once the backlog is empty instead of stalling
  // the event loop.
  vexa::base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    m_error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  // An endpoint left by an earlier run of this side is replaced.
  struct stat st {};
  // Only a socket is removed. A directory or other file at that path stays, and bind then fails
  // with its reason in m_error.
  if (::lstat(m_endpoint.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(m_endpoint.c_str());
  if (!vexa::base::BindLocalSocket(fd.Get(), m_endpoint, &m_error)) return false;
  if (::listen(fd.Get(), 50) != 0) {
    m_error = "cannot listen at " + m_endpoint + ": " + std::strerror(errno);
    ::unlink(m_endpoint.c_str());
    return false;
  }
  m_listener = std::move(fd);
  m_notifier = new QSocketNotifier(m_listener.Get(), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &CMonitorIPCWindow::OnConnection);
  return true;
}

bool CMonitorIPCWindow::OtherWindowAvailable() {
  m_otherFound = !m_otherTitle.empty() && Listening(m_otherTitle);
  return m_otherFound;
}

int CMonitorIPCWindow::PostMsgToOtherWindow(unsigned msg, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
  if (m_otherTitle.empty()) return 0;
  // A failed post clears m_otherFound, so the next post probes again first.
  if (!m_otherFound && !OtherWindowAvailable()) return 0;
  const int posted = Post(m_otherTitle, msg, wParam, lParam);
  if (!posted) m_otherFound = false;
  return posted;
}

void CMonitorIPCWindow::OnConnection() {
  for (;;) {
    // Accepts until none are waiting, since one notifier wake can stand for several connections.
    const int accepted = ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) {
      if (errno == EINTR) continue;
      return;  // none left, or none to be had now
    }
    auto* socket = new QLocalSocket(this);
    // On failure the socket does not own the descriptor, so it is closed here.
    if (!socket->setSocketDescriptor(accepted, QLocalSocket::ConnectedState, QIODevice::ReadOnly)) {
      ::close(accepted);
      delete socket;
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Only whole records are read; a partial one stays buffered until its remaining bytes
      // arrive.
      while (socket->bytesAvailable() >= kRecordSize) {
        QDataStream in(socket->read(kRecordSize));
        in.setByteOrder(QDataStream::LittleEndian);
        quint32 msg = 0;
        quint64 w = 0;
        qint64 l = 0;
        in >> msg >> w >> l;
        Dispatch(msg, static_cast<std::uintptr_t>(w), static_cast<std::intptr_t>(l));
      }
    });
  }
}

void CMonitorIPCWindow::Dispatch(unsigned msg, std::uintptr_t w, std::intptr_t l) {
  switch (msg) {
    // Unlisted numbers reach default and are dropped. WM_TIMER passes only wParam, cut to
    // unsigned.
    case WM_USER + 11: OnFormatFlash(w, l); break;
    case WM_USER + 12: OnFoundCamera(w, l); break;
    case WM_USER + 13: OnGotMedia(w, l); break;
    case WM_USER + 14: OnPCCardImagesAvailable(w, l); break;
    case WM_USER + 15: OnPropertyChange(w, l); break;
    case WM_USER + 16: OnResumeCameraPoll(w, l); break;
    case WM_USER + 17: OnResumeScannerPoll(w, l); break;
    case WM_USER + 18: OnSuspendCameraPoll(w, l); break;
    case WM_USER + 21: OnSuspendScannerPoll(w, l); break;
    case WM_TIMER: OnTimer(static_cast<unsigned>(w)); break;
    default: break;
  }
}

int PostMsgToMon(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  return Post(CMonitorIPCWindow::kMonitorTitle, msg, wParam, lParam);
}

int PostMsgToApp(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
  return Post(CMonitorIPCWindow::kAppTitle, msg, wParam, lParam);
}

bool AppEndpointListening() { return Listening(CMonitorIPCWindow::kAppTitle); }

}  // namespace vexa::ui
