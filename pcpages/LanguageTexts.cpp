/*
 * Loads the page server's localised texts. Parse turns "id=text" lines into an id-to-text map.
 * Load reads a library file from the installation's pcpages folder under a process-wide mutex and
 * keeps each table it loads for the life of the process. LoadLanguage maps a language abbreviation
 * to a library name and phrases any failure with the languages installed. Text answers a library's
 * text or a fallback, and TextInfo supplies each id's built-in default and raw flag from a fixed
 * table.
 */
#include "pcpages/LanguageTexts.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/Languages.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/ValidUtf8.h"

namespace vexa::pcpages {

namespace {

// The default of each id, in id order. The last field is set for the three texts that carry their
// own markup. The charset entry points at kPageCharset, so its default is the fixed page
// declaration.
constexpr TextEntry kTexts[] = {
    {IDS_VEXAPC_CHARSET, "IDS_VEXAPC_CHARSET", kPageCharset, false},
    {IDS_VEXAPC_NOFRAME, "IDS_VEXAPC_NOFRAME", "Viewing this page requires a browser capable of displaying frames.",
     false},
    {IDS_VEXAPC_NUMS, "IDS_VEXAPC_NUMS", "Image [NUM] of [NUMPICS]", false},
    {IDS_VEXAPC_PREV, "IDS_VEXAPC_PREV", "Previous", false},
    {IDS_VEXAPC_HOME, "IDS_VEXAPC_HOME", "Home", false},
    {IDS_VEXAPC_NEXT, "IDS_VEXAPC_NEXT", "Next", false},
    {IDS_VEXAPC_CREATED, "IDS_VEXAPC_CREATED", "Created:", false},
    {IDS_VEXAPC_BRAG, "IDS_VEXAPC_BRAG", "with kv orlune disc software", true},
    {IDS_VEXAPC_VERSION, "IDS_VEXAPC_VERSION", "Version:", false},
    {IDS_VEXAPC_TOTAL, "IDS_VEXAPC_TOTAL", "Total images:", false},
    {IDS_VEXAPC_MOST, "IDS_VEXAPC_MOST", "This disc may be played on most DVD players", true},
    {IDS_VEXAPC_START, "IDS_VEXAPC_START", "Start photo show", false},
    {IDS_VEXAPC_BROWSE, "IDS_VEXAPC_BROWSE", "Browse images from disc", false},
    {IDS_VEXAPC_THUMBS, "IDS_VEXAPC_THUMBS", "Print contact sheet", false},
    {IDS_VEXAPC_PICTURES, "IDS_VEXAPC_PICTURES", "Print images", false},
    {IDS_VEXAPC_JWLCASE, "IDS_VEXAPC_JWLCASE", "Print CD case insert", false},
    {IDS_VEXAPC_GETHELP, "IDS_VEXAPC_GETHELP", "Get Help", false},
    {IDS_VEXAPC_DISCLAIM, "IDS_VEXAPC_DISCLAIM", "* kv is not responsible for the image content of this disc.",
     true},
    {IDS_VEXAPC_PAUSE, "IDS_VEXAPC_PAUSE", "Pause", false},
    {IDS_VEXAPC_RESUME, "IDS_VEXAPC_RESUME", "Resume", false},
};
// Keeps the table in step with the 20 ids of TextId, so an id added without an entry fails the
// build.
static_assert(sizeof kTexts / sizeof kTexts[0] == 20);

// The longest text kept per id; Parse cuts with base::Utf8CutChars, so the limit is counted in
// characters rather than bytes.
constexpr std::size_t kMaxTextChars = 2047;
constexpr char kLibraryPrefix[] = "vexapc";

// The installation's folder of the libraries.
std::string LibraryFolder() { return base::JoinPath(base::ShareDir(), "pcpages"); }

constexpr std::size_t kMaxNameChars = 99;

// Accepts only 1 to 99 ASCII letters, digits, '_' and '-'. Since neither '/' nor '.' is allowed, a
// name joined onto the library folder cannot point outside it: "vexapcENU" passes and
// "../vexapcENU" fails.
bool PlainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameChars) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

// Strips blanks and tabs at both ends, and also a trailing carriage return, so a file saved with
// CRLF line endings parses like one with LF endings.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// A linear search of the 20 entries. An id outside the table answers the first entry (the
// charset), so the result is never a dangling reference.
const TextEntry& TextInfo(TextId id) {
  for (const TextEntry& e : kTexts) {
    if (e.id == id) return e;
  }
  return kTexts[0];
}

LanguageTexts LanguageTexts::Parse(std::string_view text) {
  LanguageTexts t;
  // Invalid UTF-8 becomes U+FFFD here, so no page ever carries broken bytes.
  const std::string clean = base::ToValidUtf8(text);
  for (std::string_view line : base::DataLines(clean)) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Only the first '=' splits the line, so a text may itself contain '='.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string idText(Trim(line.substr(0, eq)));
    char* end = nullptr;
    // strtol must consume the whole id. In " 12x=Next", end stops at 'x' and the line is skipped;
    // a negative id or one above 65535 is skipped as well.
    const long id = std::strtol(idText.c_str(), &end, 10);
    if (idText.empty() || *end != '\0' || id < 0 || id > 65535) continue;
    const std::string_view value = Trim(line.substr(eq + 1));
    if (value.empty()) continue;  // an empty text is no text: the default stands
    // A later line for the same id replaces an earlier one. Example: " 4 = Zurück " stores
    // "Zurück" under id 4.
    t.texts_[static_cast<int>(id)] = base::Utf8CutChars(value, kMaxTextChars);
  }
  return t;
}

const LanguageTexts* LanguageTexts::Load(std::string_view name, std::string* why) {
  // Function-local statics are created on the first call and shared by all threads. The lock
  // covers both the lookup and the insertion, so two threads cannot load the same library twice.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<LanguageTexts>, std::less<>> loaded;
  // Checked before locking and before any path is built, so a rejected name touches neither the
  // file system nor the cache.
  if (!PlainName(name)) {
    if (why) *why = "not a library name: " + std::string(name);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex);
  // std::less<> lets the map be searched with the string_view without building a string. Only
  // successful loads are stored, so a missing file is tried again on the next call.
  if (auto it = loaded.find(name); it != loaded.end()) return it->second.get();
  const std::string path = base::JoinPath(LibraryFolder(), std::string(name) + ".txt");
  std::string text, error;
  if (!base::ReadFile(path, &text, &error)) {
    if (why) *why = error.empty() ? "cannot read " + path : error;
    return nullptr;
  }
  // The map owns the table through a unique_ptr, and the shown code never erases entries, so the
  // returned pointer stays valid for the rest of the process.
  auto table = std::make_unique<LanguageTexts>(Parse(text));
  const LanguageTexts* p = table.get();
  loaded.emplace(std::string(name), std::move(table));
  return p;
}

const LanguageTexts* LanguageTexts::LoadLanguage(std::string_view abbreviation, std::string* why) {
  const std::string name = base::LanguageEntryName(kLibraryPrefix, abbreviation);
  // A lambda, so the folder is listed only when a failure needs the installed languages in its
  // message.
  const auto installed = [] { return base::InstalledLanguages(LibraryFolder(), kLibraryPrefix, ".txt"); };
  if (name.empty()) {
    if (why) *why = base::LanguageNotNamedText(abbreviation, installed());
    return nullptr;
  }
  std::string error;
  // Load's own reason is folded into the longer message instead of going straight to the caller.
  const LanguageTexts* texts = Load(name, &error);
  if (!texts && why) *why = base::LanguageNotInstalledText(abbreviation, error, installed());
  return texts;
}

std::string LanguageTexts::Text(int id, std::string_view fallback) const {
  auto it = texts_.find(id);
  return it != texts_.end() ? it->second : std::string(fallback);
}

}  // namespace vexa::pcpages
