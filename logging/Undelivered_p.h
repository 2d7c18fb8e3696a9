// The file of undelivered lines, "vexalog-undelivered.txt" beside the logs:
// where a line goes that did not reach its log, because the server did not
// answer (the proxy keeps it) or could not write it (the server keeps it).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/UniqueFd.h"

namespace vexa::logging {

inline constexpr char kUndeliveredName[] = "vexalog-undelivered.txt";

// Appends "YYYYMMDDTHHMMSS TYPE COMPONENT: text" and CR LF to the file at
// path; "" on success, else the reason. The file is the user's, like the
// logs: made for the user alone, and only ever a regular file (a FIFO or a
// link in its place is refused, never written or waited on).
inline std::string KeepUndeliveredLine(const std::string& path, std::string_view component, std::string_view type,
                                       std::string_view text) {
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
  std::string line = std::string(stamp) + " ";
  line.append(type).append(" ").append(component).append(": ").append(text).append("\r\n");
  base::MakePrivateDirs(base::DirName(path));
  std::string why;
  base::UniqueFd fd(base::OpenStateFile(path, O_WRONLY | O_CREAT | O_APPEND, 0600, &why));
  if (!fd) return why;
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.Get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? std::strerror(errno) : "nothing was written";
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!fd.Close()) return std::strerror(errno);
  return "";
}

}  // namespace vexa::logging
