/*
 * Loads a language bundle's string table and answers texts by id and dialog file paths from it.
 * The bundle is either a folder in the installation's share folder chosen by abbreviation, or a
 * folder the caller names. Load and LoadFolder both read the strings file and hand it to Take.
 * Take parses it into a fresh map and only then replaces the current folder and table, so a failed
 * load leaves the earlier bundle in use.
 */
#include "wizard/common/Language.h"

#include "platform/base/Languages.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace vexa::wiz {

namespace {

constexpr char kPrefix[] = "vexawiz";
constexpr char kStringsFile[] = "strings.txt";

}  // namespace

bool CvexaLanguage::Load(std::string_view abbreviation, std::string* why) {
  // The abbreviation names a folder: letters and digits only.
  const std::string share = base::ShareDir();
  const std::string name = base::LanguageEntryName(kPrefix, abbreviation);
  // The installed languages are gathered only when a failure message needs them.
  const auto installed = [&] { return base::InstalledLanguages(share, kPrefix, "", kStringsFile); };
  // An empty entry name means the abbreviation cannot name a bundle folder.
  if (name.empty()) {
    if (why) *why = base::LanguageNotNamedText(abbreviation, installed());
    return false;
  }
  const std::string folder = base::JoinPath(share, name);
  std::string text, error;
  if (!base::ReadFile(base::JoinPath(folder, kStringsFile), &text, &error)) {
    if (why) *why = base::LanguageNotInstalledText(abbreviation, error, installed());
    return false;
  }
  return Take(folder, text, why);
}

bool CvexaLanguage::LoadFolder(const std::string& folder, std::string* why) {
  std::string text, error;
  if (!base::ReadFile(base::JoinPath(folder, kStringsFile), &text, &error)) {
    // Here the reason is the read error alone, without the installed list that Load adds.
    if (why) *why = error;
    return false;
  }
  return Take(folder, text, why);
}

bool CvexaLanguage::Take(const std::string& folder, std::string_view text, std::string* why) {
  std::map<int, std::string> strings;
  if (!ParseStrings(text, &strings)) {
    // A damaged table: the installation's fault, not the setting's.
    if (why) {
      *why = "the texts in '" + base::JoinPath(folder, kStringsFile) +
             "' cannot be read: a line of them is not an id, a tab and a text";
    }
    return false;
  }
  m_folder = folder;
  m_strings = std::move(strings);
  return true;
}

bool CvexaLanguage::ParseStrings(std::string_view text, std::map<int, std::string>* out) {
  for (const std::string_view line : base::DataLines(text)) {
    const std::size_t tab = line.find('\t');
    // A line with no tab, or with nothing before its tab, rejects the whole table.
    if (tab == std::string_view::npos || tab == 0) return false;
    // Only digits are taken. The bound is checked before each multiply, so ids have at most eight
    // digits (up to 99999999). A repeated id keeps its last text.
    int id = 0;
    for (char c : line.substr(0, tab)) {
      if (c < '0' || c > '9' || id > 9999999) return false;
      id = id * 10 + (c - '0');
    }
    (*out)[id] = base::Unescape(line.substr(tab + 1));
  }
  return true;
}

bool CvexaLanguage::String(int id, std::string* out) const {
  auto it = m_strings.find(id);
  // On a miss *out is left as it was.
  if (it == m_strings.end()) return false;
  *out = it->second;
  return true;
}

std::string CvexaLanguage::DialogPath(int id) const {
  // Empty both when no bundle has loaded and when the bundle has no file for this id.
  if (m_folder.empty()) return {};
  const std::string path = base::JoinPath(m_folder, "dialogs/" + std::to_string(id) + ".ui");
  return base::FileExists(path) ? path : std::string();
}

}  // namespace vexa::wiz
