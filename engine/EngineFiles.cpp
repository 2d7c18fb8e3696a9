/*
 * Sets up the engine's on-disk work area and gives the small file helpers the engine shares.
 * MakeWorkFolders resolves the parent to an absolute path, clears folders left by killed runs,
 * makes a fresh owned root and then each subfolder in table order, filling a WorkFolders that
 * later calls read their paths from. GenerateTemporaryFileName and HasTempSpace take that root,
 * and HasTempSpace falls back to the system temporary folder before a root exists. The other
 * helpers read a file's modified time, remove a tree, swap one path for another in a message and
 * format an errno value.
 */
#include "engine/EngineFiles.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/base/File.h"
#include "platform/base/OwnedTempDir.h"
#include "platform/base/Path.h"
#include "platform/base/Time.h"

namespace vexa::engine {

Result MakeWorkFolders(std::string_view parent, WorkFolders* out) {
  static constexpr char kPrefix[] = "IVEXAEngine::SetTempDirectory - ";
  const std::string dir(parent);
  if (dir.empty()) {
    return Result::Fail(EngineCode::kTemporaryDirFail, std::string(kPrefix) + "Can not change to temporary directory");
  }
  std::error_code ec;
  // A relative parent is resolved against the process's current directory, so the folders are
  // addressed by absolute paths from here on.
  const std::filesystem::path p = std::filesystem::absolute(dir, ec);
  if (ec || !base::DirExists(p.string())) {
    return Result::Fail(EngineCode::kTemporaryDirFail, std::string(kPrefix) + "Can not change to temporary directory");
  }
  // The folder names its owner; those of killed runs are removed first, and
  // so are the other folders killed runs left in the temporary folder.
  base::RemoveAbandonedRunTempDirs();
  // lexically_normal drops "." and ".." parts, so the root is made under a path without them.
  const std::string root = base::MakeOwnedTempDir(p.lexically_normal().string(), "zzz");
  if (root.empty()) {
    return Result::Fail(EngineCode::kTemporaryDirFail, std::string(kPrefix) + "Can not create temporary directory");
  }
  // Everything written in it is the run's own and goes when the run ends:
  // no sync to the device for its files.
  base::MarkWorkFolder(root);
  WorkFolders f;
  f.root = root;
  struct Folder {
    std::string* path;
    const char* relative;
    const char* message;
  } folders[] = {
      {&f.vexaxml, "vexaxml", "Can not create VEXAXML temporary working directory"},
      {&f.vexaprt, "vexaprt", "Can not create VEXAPRT temporary working directory"},
      {&f.vexaod, "vexaod", "Can not create VEXAOD temporary working directory"},
      {&f.content, "vexaod/content", "Can not create VEXAOD temporary content directory"},
      {&f.thumb, "vexaod/thumb", "Can not create VEXAOD temporary thumb directory"},
      {&f.webres, "vexaod/webres", "Can not create VEXAOD temporary webres directory"},
      {&f.original, "vexaod/original", "Can not create VEXAOD temporary original directory"},
      {&f.vexapc, "vexapc", "Can not create VEXAPC temporary working directory"},
  };
  // Every path is computed before anything is created.
  for (const auto& folder : folders) *folder.path = base::JoinPath(root, folder.relative);
  // This path is not in the table, so this function does not create it.
  f.pageMirror = f.vexapc + "/ORLDISC/ALBUM_A/";
  *out = f;
  // The order matters because mkdir does not make parents: "vexaod" comes before its four
  // subfolders. A folder that already exists (EEXIST) counts as made, and 0700 leaves each folder
  // to the owner alone.
  for (const auto& folder : folders) {
    if (::mkdir(folder.path->c_str(), 0700) != 0 && errno != EEXIST) {
      return Result::Fail(EngineCode::kSubmoduleSetTempDirectoryFail, std::string(kPrefix) + folder.message);
    }
  }
  return Result::Ok();
}

Result GetModifiedSystemTime(std::string_view srcFile, SYSTEMTIME* out) {
  static constexpr char kMethod[] = "IVEXAEngine::GetModifiedSystemTime";
  if (srcFile.empty()) {
    return Result::FailAs(kMethod, EngineCode::kParameterInvalid,
                          "IVEXAEngine::GetModifiedSystemTime - You must specify a valid srcFile to read from");
  }
  struct stat st {};
  if (::stat(std::string(srcFile).c_str(), &st) != 0) {
    return Result::FailAs(kMethod, EngineCode::kParameterInvalid,
                          FormatLastSystemError(errno) +
                              "IVEXAEngine::GetModifiedSystemTime - Can not get find data for srcFile");
  }
  // Any time the file system holds is taken: one outside the range of the
  // time record (years 1601 to 30827) gives that range's end.
  const base::CalendarTime t = base::FileTimeToLocal(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  out->wYear = static_cast<WORD>(t.year);
  out->wMonth = static_cast<WORD>(t.month);
  out->wDayOfWeek = static_cast<WORD>(t.dayOfWeek);
  out->wDay = static_cast<WORD>(t.day);
  out->wHour = static_cast<WORD>(t.hour);
  out->wMinute = static_cast<WORD>(t.minute);
  out->wSecond = static_cast<WORD>(t.second);
  out->wMilliseconds = static_cast<WORD>(t.milliseconds);
  return Result::Ok();
}

Result CleanDirectory(std::string_view startPath) {
  if (startPath.empty()) return Result::Refuse("IVEXAEngine::CleanDirectory - invalid parameter startPath");
  // The removal's outcome is not checked, so any non-empty path returns Ok.
  base::RemoveTreeNoFollow(startPath);
  return Result::Ok();
}

Result GenerateTemporaryFileName(const std::string& workRoot, std::string* out) {
  static constexpr char kMethod[] = "VEXAEngine::GenerateTemporaryFileName";
  if (workRoot.empty()) {
    return Result::FailAs(kMethod, EngineCode::kHelpermoduleMethodFail,
                          "VEXAEngine::GenerateTemporaryFileName - m_TempDirectory not set");
  }
  *out = base::MakeTempFile(workRoot, "sdkt");
  if (out->empty()) {
    return Result::FailAs(kMethod, EngineCode::kHelpermoduleMethodFail,
                          "VEXAEngine::GenerateTemporaryFileName - GetTempFileName failed");
  }
  return Result::Ok();
}

bool HasTempSpace(const std::string& workRoot, std::uint64_t limit) {
  struct statvfs fs {};
  const std::string dir = workRoot.empty() ? base::TempDirectory() : workRoot;
  // A failed query is treated as enough room, so the check never blocks work on its own.
  if (::statvfs(dir.c_str(), &fs) != 0) return true;
  // f_bavail counts blocks that unprivileged callers may use, and f_frsize is their size. For
  // example, 1000 blocks × 4096 bytes give 4,096,000 free bytes.
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  return free >= limit;
}

std::string NamingFileGiven(std::string text, const std::string& copy, const std::string& given) {
  // An empty copy would match everywhere, and an equal pair would change nothing, so the text is
  // returned unchanged.
  if (copy.empty() || copy == given) return text;
  // The search resumes just past the inserted text, so a given path that contains the copy is not
  // replaced again. For example, text "x/c", copy "c", given "cc" gives "x/cc".
  for (std::size_t at = text.find(copy); at != std::string::npos; at = text.find(copy, at + given.size())) {
    text.replace(at, copy.size(), given);
  }
  return text;
}

std::string FormatLastSystemError(int error) {
  if (error == 0) return {};
  char text[512];
  // The trailing newline lets callers put this text directly in front of their own message. Text
  // longer than 511 characters is cut.
  std::snprintf(text, sizeof text, "%d: %s\n", error, std::strerror(error));
  return text;
}

}  // namespace vexa::engine
