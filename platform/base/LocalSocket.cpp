#include "platform/base/LocalSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "platform/base/UniqueFd.h"

namespace vexa::base {
namespace {

static_assert(sizeof(sockaddr_un{}.sun_path) == kLocalSocketAddressMax + 1);

// Where this process's descriptors appear as links to what they hold.
constexpr char kDescriptorLinks[] = "/proc/self/fd/";

// A socket address for a path, with the folder descriptor it goes through
// (held while the address is in use).
struct Address {
  sockaddr_un addr{};
  UniqueFd folder;
};

// Fills *out for path: the path itself when it fits, else the socket's name
// under a descriptor of its folder. "" on success; otherwise why no address
// can be had, with errno set.
std::string MakeAddress(const std::string& path, Address* out) {
  out->addr = sockaddr_un{};
  out->addr.sun_family = AF_UNIX;
  if (path.empty()) {
    errno = ENOENT;
    return "no socket path was given";
  }
  if (path.size() <= kLocalSocketAddressMax) {
    std::memcpy(out->addr.sun_path, path.c_str(), path.size() + 1);
    return "";
  }
  const std::string tooLong = "the socket path " + path + " is too long: " + std::to_string(path.size()) +
                              " bytes, where a socket address holds at most " +
                              std::to_string(kLocalSocketAddressMax);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    errno = EISDIR;
    return "the socket path " + path + " names a folder";
  }
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    const int e = errno;
    std::string why = e == ENAMETOOLONG ? tooLong + ", and the path of its folder is longer than the system takes"
                                        : "the folder " + folder + " of the socket " + name +
                                              " cannot be opened: " + std::strerror(e);
    errno = e;
    return why;
  }
  const std::string link = kDescriptorLinks + std::to_string(dir.Get());
  const std::string shortPath = link + "/" + name;
  if (shortPath.size() > kLocalSocketAddressMax) {
    errno = ENAMETOOLONG;
    return tooLong + ", and its file name alone (" + std::to_string(name.size()) +
           " bytes) is too long to be reached through its folder";
  }
  // The short name leads to the folder only where /proc is mounted and is
  // this process's own (a /proc of another process-id namespace is not).
  struct stat viaLink {}, held {};
  if (::stat(link.c_str(), &viaLink) != 0 || ::fstat(dir.Get(), &held) != 0 || viaLink.st_dev != held.st_dev ||
      viaLink.st_ino != held.st_ino) {
    errno = ENAMETOOLONG;
    return tooLong + ", and its folder cannot be reached by a shorter name (/proc/self/fd is not available)";
  }
  std::memcpy(out->addr.sun_path, shortPath.c_str(), shortPath.size() + 1);
  out->folder = std::move(dir);
  return "";
}

// Runs bind or connect on fd with the address of path.
bool WithAddress(int fd, const std::string& path, std::string* error, const char* doing,
                 int (*call)(int, const sockaddr*, socklen_t)) {
  Address address;
  std::string why = MakeAddress(path, &address);
  if (why.empty()) {
    if (call(fd, reinterpret_cast<const sockaddr*>(&address.addr), sizeof address.addr) == 0) return true;
    const int e = errno;
    why = std::string("cannot ") + doing + " the socket " + path + ": " + std::strerror(e);
    errno = e;
  }
  const int e = errno;
  if (error) *error = why;
  errno = e;
  return false;
}

}  // namespace

std::string LocalSocketPathProblem(const std::string& path) {
  Address address;
  return MakeAddress(path, &address);
}

bool BindLocalSocket(int fd, const std::string& path, std::string* error) {
  return WithAddress(fd, path, error, "bind", ::bind);
}

bool ConnectLocalSocket(int fd, const std::string& path, std::string* error) {
  return WithAddress(fd, path, error, "connect to", ::connect);
}

}  // namespace vexa::base
