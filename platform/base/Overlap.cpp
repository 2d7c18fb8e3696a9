#include "platform/base/Overlap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"

namespace fs = std::filesystem;

namespace vexa::base {

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

bool IdOf(const std::string& path, bool follow, FileId* id) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  *id = FileId{st.st_dev, st.st_ino};
  return true;
}

std::string Resolved(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::string();
  std::string out = r;
  std::free(r);
  return out;
}

// Every file whose replacement or removal reaches input: the name itself
// (a link and what it points to), and each folder above it, up to the root,
// along the folder it is named in and along its resolved path.
std::vector<FileId> GuardedIds(std::string_view input) {
  std::vector<FileId> ids;
  const std::string in(input);
  if (in.empty()) return ids;
  FileId id;
  if (IdOf(in, false, &id)) ids.push_back(id);
  if (IdOf(in, true, &id)) ids.push_back(id);
  if (ids.empty()) return ids;
  std::string parent = fs::path(in).parent_path().string();
  if (parent.empty()) parent = ".";
  for (const std::string& start : {Resolved(parent), Resolved(in)}) {
    fs::path p = start;
    while (!p.empty()) {
      if (IdOf(p.string(), true, &id)) ids.push_back(id);
      if (p == p.root_path()) break;
      p = p.parent_path();
    }
  }
  return ids;
}

bool Contains(const std::vector<FileId>& ids, const FileId& id) {
  for (const FileId& i : ids) {
    if (i == id) return true;
  }
  return false;
}

}  // namespace

bool OutputOverlapsInput(std::string_view output, std::string_view input) {
  FileId out;
  if (output.empty() || !IdOf(std::string(output), true, &out)) return false;
  return Contains(GuardedIds(input), out);
}

bool DescriptorIsInput(int fd, std::string_view input) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  FileId id;
  const std::string in(input);
  return (IdOf(in, true, &id) && id == FileId{st.st_dev, st.st_ino}) ||
         (IdOf(in, false, &id) && id == FileId{st.st_dev, st.st_ino});
}

namespace {

// A regular file opened for reading, with its size; -1 for anything else
// (never blocking on a FIFO).
UniqueFd OpenRegularFile(const std::string& path, off_t* size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  *size = st.st_size;
  return fd;
}

// Reads exactly n bytes unless the file ends or fails first; the bytes read.
std::size_t ReadUpTo(int fd, char* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, buffer + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

bool SameContent(std::string_view a, std::string_view b) {
  off_t sizeA = 0, sizeB = 0;
  const UniqueFd fa = OpenRegularFile(std::string(a), &sizeA);
  if (!fa || sizeA == 0) return false;
  const UniqueFd fb = OpenRegularFile(std::string(b), &sizeB);
  if (!fb || sizeB != sizeA) return false;
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<char> bufA(kChunk), bufB(kChunk);
  for (off_t left = sizeA; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(left, kChunk));
    if (ReadUpTo(fa.Get(), bufA.data(), n) != n || ReadUpTo(fb.Get(), bufB.data(), n) != n) return false;
    if (std::memcmp(bufA.data(), bufB.data(), n) != 0) return false;
    left -= static_cast<off_t>(n);
  }
  return true;
}

std::string InputWithSameContent(std::string_view output, const std::vector<std::string>& inputs) {
  struct stat st {};
  if (output.empty() || ::stat(std::string(output).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    return std::string();
  }
  for (const std::string& in : inputs) {
    struct stat is {};
    // Sizes first: only an input of the output's size is read.
    if (::stat(in.c_str(), &is) == 0 && S_ISREG(is.st_mode) && is.st_size == st.st_size && SameContent(output, in)) {
      return in;
    }
  }
  return std::string();
}

std::string OverlappedInput(std::string_view output, const std::vector<std::string>& inputs) {
  for (const std::string& in : inputs) {
    if (OutputOverlapsInput(output, in)) return in;
  }
  return std::string();
}

std::string OutputInputRefusal(std::string_view output, const std::vector<std::string>& inputs,
                               std::string_view outputNoun, std::string_view inputNoun) {
  const auto quoted = [](std::string_view path) { return "'" + EscapeForDisplay(path) + "'"; };
  const std::string named = std::string(outputNoun) + " " + quoted(output);
  if (const std::string held = OverlappedInput(output, inputs); !held.empty()) {
    return named + " is " + std::string(inputNoun) + " " + quoted(held);
  }
  // An input seen through another mount (an overlay of its folder) has an
  // identity of its own: its bytes tell.
  if (const std::string same = InputWithSameContent(output, inputs); !same.empty()) {
    return named + " holds the same bytes as " + std::string(inputNoun) + " " + quoted(same) +
           " (the same file seen through another mount, or a copy)";
  }
  return std::string();
}

}  // namespace vexa::base
