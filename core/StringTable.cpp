/*
 * Parses "key=text" language tables into a map of texts and finds picture resources in the table's
 * folder. LoadLanguageLibrary picks that folder from the environment variable or the share
 * directory, then builds the file name. It keeps one parsed table per path for the whole process,
 * so every later load of that path returns the same shared object. A read that fails is not
 * cached, so a later call tries the file again.
 */
#include "core/StringTable.h"

#include <cstdlib>
#include <mutex>

#include "platform/base/Languages.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/ValidUtf8.h"

namespace vexa::core {

namespace {

// A key holds only digits and '/'. "4561" and "151/0" pass; an empty key such as "=x" or a name
// such as "a" does not.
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
    // The key ends at the first '=', so the text may hold more: "151/1090=A=B" gives key
    // "151/1090" and text "A=B".
    if (eq == std::string_view::npos || !IsKey(line.substr(0, eq))) continue;
    // A key given twice keeps its last text.
    table->texts_[std::string(line.substr(0, eq))] = base::Unescape(line.substr(eq + 1));
  }
  return table;
}

std::string StringTable::String(int id) const {
  auto it = texts_.find(std::to_string(id));
  return it == texts_.end() ? std::string() : it->second;
}

std::string StringTable::TemplateText(int templateId, int controlId) const {
  // Template 151, control 0 looks up "151/0".
  auto it = texts_.find(std::to_string(templateId) + "/" + std::to_string(controlId));
  return it == texts_.end() ? std::string() : it->second;
}

std::string StringTable::BitmapPath(int id) const {
  // With no folder, or an id of 0 or less, the result is "" and the disk is not touched. For id 7
  // the result is "<folder>/bitmap7.png", and only when that file exists.
  if (folder_.empty() || id <= 0) return {};
  return Existing(base::JoinPath(folder_, "bitmap" + std::to_string(id) + ".png"));
}

std::string StringTable::IconPath(int id) const {
  if (folder_.empty() || id <= 0) return {};
  return Existing(base::JoinPath(folder_, "icon" + std::to_string(id) + ".png"));
}

std::string LanguageLibraryName(std::string_view abbreviation) {
  return base::LanguageEntryName("vexacore", abbreviation);
}

std::shared_ptr<const StringTable> LoadLanguageLibrary(std::string_view abbreviation, std::string* why) {
  const char* override = std::getenv("VEXA_CORE_LANG_DIR");
  const std::string folder =
      override && *override ? std::string(override) : base::JoinPath(base::ShareDir(), "core");
  const std::string name = LanguageLibraryName(abbreviation);
  if (name.empty()) {
    if (why) *why = base::LanguageNotNamedText(abbreviation, base::InstalledLanguages(folder, "vexacore", ".txt"));
    return nullptr;
  }
  const std::string path = base::JoinPath(folder, name + ".txt");

  // One table per file and process; tables never change once read.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const StringTable>> cache;
  // The lock is held through the read and the parse, so two callers asking for one path parse it
  // once.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::string text, error;
  if (!base::ReadFile(path, &text, &error)) {
    if (why) {
      *why = base::LanguageNotInstalledText(abbreviation, error, base::InstalledLanguages(folder, "vexacore", ".txt"));
    }
    return nullptr;
  }
  auto table = StringTable::Parse(text, folder);
  cache[path] = table;
  return table;
}

}  // namespace vexa::core
