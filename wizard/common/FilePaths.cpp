/*
 * Splits a path into folder, name and extension, with '/' as the only separator, and lists the
 * names in one folder that match a wildcard. CvexaExactFileFind uses CvexaPath twice: to cut the
 * pattern into its folder and wildcard, and to take each candidate's extension. FindFile gathers
 * and sorts every match up front. FindNextFile then steps through them, setting the name that
 * GetFileName and GetFilePath report.
 */
#include "wizard/common/FilePaths.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace vexa::wiz {

// ---- CvexaPath --------------------------------------------------------------------------------

void CvexaPath::SetPath(std::string path) {
  m_path = std::move(path);
  // Only '/' separates: a backslash is a character of a file name here.
  const std::size_t sep = m_path.rfind('/');
  // The folder keeps its trailing '/'. "/a/b/photo.tar.gz" gives "/a/b/", name "photo.tar" and
  // extension ".gz", and ".bashrc" gives an empty name and extension ".bashrc".
  m_directory = sep == std::string::npos ? std::string() : m_path.substr(0, sep + 1);
  const std::string file = sep == std::string::npos ? m_path : m_path.substr(sep + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    m_name = file;
    m_extension.clear();
  } else {
    m_name = file.substr(0, dot);
    m_extension = file.substr(dot);
  }
}

std::string CvexaPath::GetFileName() const { return m_name + m_extension; }
std::string CvexaPath::GetDirectory() const { return m_directory; }

std::string CvexaPath::GetExtension() const {
  // Leading dots are dropped, so ".gz" reads "gz" and a name ending in a dot has an empty
  // extension.
  std::size_t i = 0;
  while (i < m_extension.size() && m_extension[i] == '.') ++i;
  return m_extension.substr(i);
}

bool CvexaPath::Exists() const {
  struct stat st {};
  // An empty path is false without asking the system.
  return !m_path.empty() && ::stat(m_path.c_str(), &st) == 0;
}

// ---- CvexaExactFileFind ------------------------------------------------------------------

bool CvexaExactFileFind::FindFile(const std::string& pattern) {
  m_matches.clear();
  m_next = 0;
  m_current.clear();
  CvexaPath p(pattern);
  m_root = p.GetDirectory();
  // A pattern with no folder part searches the current folder, and its matches are reported
  // without a folder.
  const std::string folder = m_root.empty() ? "." : m_root;
  const std::string wildcard = p.GetFileName();
  const std::string wantedExt = p.GetExtension();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Names match ignoring case. An empty wanted extension still applies, so "photo*" finds
    // "photo1" but not "photo1.jpg".
    if (fnmatch(wildcard.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    // A wildcard extension ("*") takes any; otherwise the extensions match exactly.
    if (wantedExt.find_first_of("*?") == std::string::npos &&
        !base::EqualsNoCase(CvexaPath(name).GetExtension(), wantedExt))
      continue;
    m_matches.push_back(name);
  }
  std::sort(m_matches.begin(), m_matches.end());
  return !m_matches.empty();
}

bool CvexaExactFileFind::FindNextFile() {
  // Returns whether another match follows the one just set. With matches a and b, the first call
  // sets a and returns true, and the second sets b and returns false, so the caller must still
  // handle the current name on false.
  if (m_next >= m_matches.size()) return false;
  m_current = m_matches[m_next++];
  return m_next < m_matches.size();
}

std::string CvexaExactFileFind::GetFileName() const { return m_current; }

std::string CvexaExactFileFind::GetFilePath() const {
  if (m_root.empty()) return m_current;
  const char last = m_root.back();
  // Adds a '/' only when the folder lacks one.
  return last == '/' ? m_root + m_current : m_root + "/" + m_current;
}

}  // namespace vexa::wiz
