// The languages of the installation's texts: each language's texts lie in
// an entry of a folder named by a prefix and the language's abbreviation
// (vexacoreENU.txt for the orchestrator, vexawizENU/ for the wizard), and
// the product setting APP_LANG_ABBRV chooses one. When the one chosen
// cannot be had, the command line and the wizard say why in the same words:
// the language, the file and the languages that are installed.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/Text.h"

namespace vexa::base {

// The name of the entry that holds a language's texts: prefix, then the
// abbreviation, then suffix. Empty when the abbreviation can name no
// language: empty, not made of ASCII letters and digits, or longer than
// the 99 characters prefix and abbreviation may have together.
inline std::string LanguageEntryName(std::string_view prefix, std::string_view abbreviation,
                                     std::string_view suffix = {}) {
  if (abbreviation.empty() || prefix.size() + abbreviation.size() > 99) return {};
  for (char c : abbreviation) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
  }
  return std::string(prefix) + std::string(abbreviation) + std::string(suffix);
}

// The abbreviations of the languages whose texts lie in folder, sorted and
// joined by ", " ("none" when there is none): the entries named as
// LanguageEntryName names them, and, when inside is not empty, holding a
// file of that name.
inline std::string InstalledLanguages(const std::string& folder, std::string_view prefix, std::string_view suffix,
                                      std::string_view inside = {}) {
  std::vector<std::string> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string abbreviation = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (LanguageEntryName(prefix, abbreviation, suffix) != name) continue;
    std::error_code fileEc;
    if (!inside.empty() && !std::filesystem::is_regular_file(it->path() / std::string(inside), fileEc)) continue;
    found.push_back(abbreviation);
  }
  std::sort(found.begin(), found.end());
  std::string list;
  for (const std::string& a : found) list += (list.empty() ? "" : ", ") + a;
  return list.empty() ? "none" : list;
}

// Why APP_LANG_ABBRV names no language at all, with the languages installed.
inline std::string LanguageNotNamedText(std::string_view abbreviation, const std::string& installed) {
  return "APP_LANG_ABBRV \"" + EscapeForDisplay(abbreviation) +
         "\" names no language (a language is named by its letters, such as ENU; installed: " + installed + ")";
}

// Why the texts of the language APP_LANG_ABBRV names cannot be had: the
// language, the reason the file could not be read (which names it), and
// the languages installed.
inline std::string LanguageNotInstalledText(std::string_view abbreviation, const std::string& error,
                                            const std::string& installed) {
  return "the texts of the language " + std::string(abbreviation) + " that APP_LANG_ABBRV names are not installed: " +
         error + " (installed: " + installed + "; set APP_LANG_ABBRV to one of them)";
}

}  // namespace vexa::base
