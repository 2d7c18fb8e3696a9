// Unix-domain sockets at a path of any length. A socket address holds at
// most 107 bytes of path, and a user's runtime or temporary folder may be
// deeper than that. A socket whose path does not fit is bound and reached
// through a descriptor of its folder, by the short name
// /proc/self/fd/<descriptor>/<file name>. The socket file is still made in
// its own folder (never elsewhere, never in the abstract namespace that every
// user of the machine may connect to), so the folder's permissions keep
// guarding it, and clients that name the full path meet the same socket.
//
// Nothing is changed for the process (no change of the working folder), so
// threads may bind and connect at once.
#pragma once

#include "platform/base/Export.h"

#include <cstddef>
#include <string>

namespace vexa::base {

// The most bytes of path a socket address holds (without its terminating
// zero).
inline constexpr std::size_t kLocalSocketAddressMax = 107;

// "" when a socket at path can be bound or reached by some address, else a
// sentence that says why not, naming the path: for a path that no address
// can take, that it is too long, with its length in bytes. Nothing is made.
VEXA_BASE_API std::string LocalSocketPathProblem(const std::string& path);

// Binds fd, a Unix-domain socket, at path. False when it cannot, with errno
// the reason (ENAMETOOLONG for a path that no address can take) and *error,
// when given, a sentence naming the path.
VEXA_BASE_API bool BindLocalSocket(int fd, const std::string& path, std::string* error = nullptr);

// Connects fd, a Unix-domain socket, to the socket at path; errors as for
// BindLocalSocket. A socket with O_NONBLOCK fails with EAGAIN when the
// listener's queue is full.
VEXA_BASE_API bool ConnectLocalSocket(int fd, const std::string& path, std::string* error = nullptr);

}  // namespace vexa::base
