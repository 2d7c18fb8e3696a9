// What a photo folder's entry is before anything of it is read: the command
// line and the wizard pass over the same entries of a folder, for the same
// reasons.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/File.h"

namespace vexa::base {

enum class FolderEntry {
  kHidden,    // its name starts with a dot
  kDeadLink,  // a symbolic link that leads to no file (a loop, a missing target)
  kFile,      // anything else: a file to look at
};

// Sorts entry, whose path is file; for a link that leads to no file, *why
// says where it fails.
inline FolderEntry SortFolderEntry(const std::filesystem::directory_entry& entry, const std::string& file,
                                   std::string* why) {
  const std::string name = entry.path().filename().string();
  if (!name.empty() && name.front() == '.') return FolderEntry::kHidden;
  std::error_code ec;
  if (entry.is_symlink(ec) && !std::filesystem::exists(entry.path(), ec)) {
    *why = NotRegularFileReason(file);
    if (why->empty()) *why = "'" + file + "' points to a missing file";
    return FolderEntry::kDeadLink;
  }
  return FolderEntry::kFile;
}

}  // namespace vexa::base
