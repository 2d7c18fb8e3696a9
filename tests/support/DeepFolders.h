// Folders whose paths have a length a test chooses: the runtime and
// temporary folders of test harnesses, containers and sandboxes are often
// deep, and the paths of sockets made in them outgrow a socket address.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/base/Path.h"

namespace vexa::testsupport {

// A new private folder of /tmp with a short path ("/tmp/vexa-deep-XXXXXX",
// 21 bytes), under which paths of any length from 23 bytes on can be made,
// whatever TMPDIR the tests run with. Removed with its content when the
// holder goes.
class ShortBase {
 public:
  ShortBase() {
    std::string pattern = "/tmp/vexa-deep-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ShortBase() {
    if (!path_.empty()) vexa::base::RemoveAll(path_);
  }
  ShortBase(const ShortBase&) = delete;
  ShortBase& operator=(const ShortBase&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Makes under base a chain of folders whose last one's path is exactly
// length bytes (every name at most 200 bytes) and answers that path; ""
// when length leaves no room for a name under base, or a folder cannot be
// made.
inline std::string MakeFolderOfLength(const std::string& base, std::size_t length) {
  if (length < base.size() + 2) return "";
  std::string path = base;
  char fill = 'a';
  while (path.size() < length) {
    std::size_t name = std::min<std::size_t>(200, length - path.size() - 1);
    // A last name of one byte would follow a name cut short: the rest is
    // shared between the two instead.
    const std::size_t after = length - path.size() - 1 - name;
    if (after == 1) --name;
    path += "/" + std::string(name, fill);
    fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
    if (::mkdir(path.c_str(), 0700) != 0 && !vexa::base::DirExists(path)) return "";
  }
  return path;
}

}  // namespace vexa::testsupport
