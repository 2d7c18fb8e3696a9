#include "core/StringTable.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/ValidUtf8.h"

namespace vexa::core {

namespace {

bool IsKey(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k) {
    if (!((c >= '0' && c <= '9') || c == '/')) return false;
  }
  return true;
}

std::string Existing(const std::string& path) { return base::FileExists(path) ? path : std::string(); }

}  // namespace

std::shared_ptr<const StringTable> StringTable::Parse(std::string_view text, std::string folder) {
  auto table = std::make_shared<StringTable>();
  table->folder_ = std::move(folder);
  // Invalid UTF-8 becomes U+FFFD, so every text is safe to hand on.
  const std::string clean = base::ToValidUtf8(text);
  for (const std::string_view line : base::DataLines(clean)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !IsKey(line.substr(0, eq))) continue;
    table->texts_[std::string(line.substr(0, eq))] = base::Unescape(line.substr(eq + 1));
  }
  return table;
}

std::string StringTable::String(int id) const {
  auto it = texts_.find(std::to_string(id));
  return it == texts_.end() ? std::string() : it->second;
}

std::string StringTable::TemplateText(int templateId, int controlId) const {
  auto it = texts_.find(std::to_string(templateId) + "/" + std::to_string(controlId));
  return it == texts_.end() ? std::string() : it->second;
}

std::string StringTable::BitmapPath(int id) const {
  if (folder_.empty() || id <= 0) return {};
  return Existing(base::JoinPath(folder_, "bitmap" + std::to_string(id) + ".png"));
}

std::string StringTable::IconPath(int id) const {
  if (folder_.empty() || id <= 0) return {};
  return Existing(base::JoinPath(folder_, "icon" + std::to_string(id) + ".png"));
}

std::string LanguageLibraryName(std::string_view abbreviation) {
  static constexpr std::string_view kPrefix = "vexacore";
  if (abbreviation.empty() || kPrefix.size() + abbreviation.size() > 99) return {};
  for (char c : abbreviation) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
  }
  return std::string(kPrefix) + std::string(abbreviation);
}

namespace {

// The languages whose tables lie in folder, by their abbreviations.
std::string InstalledLanguages(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() > 12 && file.rfind("vexacore", 0) == 0 && file.ends_with(".txt")) {
      const std::string abbreviation = file.substr(8, file.size() - 12);
      if (LanguageLibraryName(abbreviation) == "vexacore" + abbreviation) found.push_back(abbreviation);
    }
  }
  std::sort(found.begin(), found.end());
  std::string list;
  for (const std::string& a : found) list += (list.empty() ? "" : ", ") + a;
  return list.empty() ? "none" : list;
}

}  // namespace

std::shared_ptr<const StringTable> LoadLanguageLibrary(std::string_view abbreviation, std::string* why) {
  const char* override = std::getenv("VEXA_CORE_LANG_DIR");
  const std::string folder =
      override && *override ? std::string(override) : base::JoinPath(base::ShareDir(), "core");
  const std::string name = LanguageLibraryName(abbreviation);
  if (name.empty()) {
    if (why) {
      *why = "APP_LANG_ABBRV \"" + base::EscapeForDisplay(std::string(abbreviation)) +
             "\" names no language (a language is named by its letters, such as ENU; installed: " +
             InstalledLanguages(folder) + ")";
    }
    return nullptr;
  }
  const std::string path = base::JoinPath(folder, name + ".txt");

  // One table per file and process; tables never change once read.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const StringTable>> cache;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::string text, error;
  if (!base::ReadFile(path, &text, &error)) {
    if (why) {
      *why = "the texts of the language " + std::string(abbreviation) +
             " that APP_LANG_ABBRV names are not installed: " + error + " (installed: " + InstalledLanguages(folder) +
             "; set APP_LANG_ABBRV to one of them)";
    }
    return nullptr;
  }
  auto table = StringTable::Parse(text, folder);
  cache[path] = table;
  return table;
}

}  // namespace vexa::core
