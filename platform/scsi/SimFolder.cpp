#include "platform/scsi/SimFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"

namespace vexa::scsi::sim {

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

bool IdOf(int fd, FileId* id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  *id = FileId{st.st_dev, st.st_ino};
  return true;
}

std::string Quoted(const std::string& path) { return "'" + base::EscapeForDisplay(path) + "'"; }

// The folder a file at path is (or would be) made in, as the path names it.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Adds the folders a "sim:FOLDER[;FOLDER...]" setting names, as the
// transport reads them; any other setting names none.
void AddSimFolders(const std::string& setting, std::vector<std::string>* folders) {
  if (setting.rfind("sim:", 0) != 0) return;
  std::string_view rest = std::string_view(setting).substr(4);
  while (!rest.empty()) {
    const auto semi = rest.find(';');
    if (semi != 0) {
      const std::string folder(rest.substr(0, semi));
      if (std::find(folders->begin(), folders->end(), folder) == folders->end()) folders->push_back(folder);
    }
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  }
}

// Whether the folder a file at path is made in is folder or lies in it at
// any depth, by identity: every folder from the file's own up to the root
// (through "..", so links, bind mounts and "." in the path change nothing)
// is compared with folder.
bool InsideFolder(const std::string& path, const std::string& folder) {
  FileId root;
  {
    const base::UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd || !IdOf(fd.Get(), &root)) return false;
  }
  base::UniqueFd fd(::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  FileId here, last;
  for (int depth = 0; fd && depth < 4096 && IdOf(fd.Get(), &here); ++depth) {
    if (here == root) return true;
    if (depth > 0 && here == last) break;  // the root: its ".." is itself
    last = here;
    fd = base::UniqueFd(::openat(fd.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return false;
}

// The file of folder (at any depth) that is the existing file at path, by
// device and inode, so a hard link elsewhere to a recorder's file is known;
// "" when there is none.
std::string FileOfFolder(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  const FileId id{st.st_dev, st.st_ino};
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) == 0 && FileId{entry.st_dev, entry.st_ino} == id) {
      return it->path().string();
    }
  }
  return std::string();
}

std::string InFolder(const std::string& folder) {
  return "is in the simulated recorder's folder " + Quoted(folder) + ", whose files are the drive's";
}

}  // namespace

bool IsRecorderFolder(const std::string& folder) {
  for (const char* mark : {"drive.conf", "disc.state"}) {
    struct stat st {};
    if (::lstat(base::JoinPath(folder, mark).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

std::vector<std::string> ConfiguredRecorderFolders(std::string_view productKey) {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("VEXA_SCSI_TRANSPORT"); env && *env) AddSimFolders(env, &folders);
  if (auto v = reg::GetString(reg::Hive::LocalMachine, productKey, "SCSI_TRANSPORT"); v) AddSimFolders(*v, &folders);
  return folders;
}

std::string RecorderFileClash(const std::string& path, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (InsideFolder(path, folder)) return InFolder(folder);
    if (const std::string file = FileOfFolder(path, folder); !file.empty()) {
      return "is " + Quoted(file) + ", a file of the simulated recorder's folder " + Quoted(folder) +
             ", whose files are the drive's";
    }
  }
  // A recorder no setting names is known by what its folder holds.
  if (const std::string folder = FolderOf(path); IsRecorderFolder(folder)) return InFolder(folder);
  return std::string();
}

std::string RecorderFolderClash(const std::string& folder, const std::vector<std::string>& folders) {
  FileId id;
  {
    const base::UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd && IdOf(fd.Get(), &id)) {
      for (const std::string& f : folders) {
        const base::UniqueFd other(::open(f.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        FileId otherId;
        if (other && IdOf(other.Get(), &otherId) && otherId == id) {
          return "is the simulated recorder's folder " + Quoted(f) + ", whose files are the drive's";
        }
      }
    }
  }
  if (IsRecorderFolder(folder)) {
    return "is the simulated recorder's folder " + Quoted(folder) + ", whose files are the drive's";
  }
  return RecorderFileClash(folder, folders);
}

namespace {

// "the output 'P' is ...; give another output".
std::string Refusal(std::string_view noun, const std::string& path, const std::string& clash) {
  if (clash.empty()) return clash;
  const std::string_view thing = noun.rfind("the ", 0) == 0 ? noun.substr(4) : noun;
  return std::string(noun) + " " + Quoted(path) + " " + clash + "; give another " + std::string(thing);
}

}  // namespace

std::string RecorderOutputRefusal(const std::string& path, std::string_view productKey, std::string_view noun) {
  return Refusal(noun, path, RecorderFileClash(path, ConfiguredRecorderFolders(productKey)));
}

std::string RecorderOutputFolderRefusal(const std::string& folder, std::string_view productKey,
                                        std::string_view noun) {
  return Refusal(noun, folder, RecorderFolderClash(folder, ConfiguredRecorderFolders(productKey)));
}

}  // namespace vexa::scsi::sim
