/*
 * Keeps process-wide settings and texts for the print module in one function-local static
 * ModuleState guarded by its mutex. Each value is filled on first request: the include path and
 * image limit come from the product's registry key, and the id-to-text map comes from the language
 * file named by the registry's language abbreviation. GetIncludePath, IsLanguageLibraryLoaded and
 * LoadString trigger the library load before taking the lock themselves. LoadStringAsFloat builds
 * on LoadString, and ResetForTests empties every cache so the next call reads again.
 */
#include "printing/kvprint/KvprintUtil.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "idl/ProductKey.h"
#include "idl/vexasdk.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/ValidUtf8.h"
#include "platform/registry/Registry.h"

namespace vexa::kvprint {
namespace {

struct ModuleState {
  std::mutex mutex;
  std::string includePath;
  long maxImages = 0;  // read from the product key on first use
  bool libraryTried = false;
  bool libraryLoaded = false;
  std::map<int, std::string> texts;
};

ModuleState& State() {
  // Constructed on first call; the language guarantees this initialisation happens once even
  // across threads.
  static ModuleState s;
  return s;
}

// The language library: a UTF-8 file "kvprint<abbreviation>.txt" in the
// installation's print folder, one "id=text" a line ("#" starts a comment).
bool LoadLibraryLocked(ModuleState& s) {
  const std::string abbrev =
      reg::GetString(reg::Hive::LocalMachine, kProductKey, "APP_LANG_ABBRV").value_or("");
  // Only 1 to 8 ASCII letters are accepted, so the name built from them stays a plain file in the
  // print folder; "en" gives "kvprinten.txt".
  if (abbrev.empty() || abbrev.size() > 8) return false;
  for (char c : abbrev) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  std::string text;
  if (!base::ReadFile(base::JoinPath(base::JoinPath(base::ShareDir(), "print"), "kvprint" + abbrev + ".txt"),
                      &text)) {
    return false;
  }
  // Texts are made well-formed UTF-8 before parsing, since they are later cut by bytes and
  // converted from UTF-8.
  const std::string clean = base::ToValidUtf8(text);
  for (const std::string_view view : base::DataLines(clean)) {
    const std::string line(view);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    char* end = nullptr;
    const long id = std::strtol(line.c_str(), &end, 10);
    // The id must be exactly what precedes the first '='; "12=Print" stores 12 as "Print", but "12
    // =Print" stops at the space and is skipped.
    if (end != line.c_str() + eq) continue;
    // A repeated id keeps its last line, and any further '=' stays part of the text.
    s.texts[static_cast<int>(id)] = line.substr(eq + 1);
  }
  return true;
}

}  // namespace

std::string CKvprintUtil::GetIncludePath() {
  // Called before locking because it takes the same non-recursive mutex itself.
  LoadLanguageLibrary();
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  // An empty value counts as unread, so an empty registry entry is read again on every call.
  if (s.includePath.empty()) {
    std::string v = reg::GetString(reg::Hive::LocalMachine, kProductKey, "PR_INCLUDE_PATH").value_or("");
    if (v.size() > 2047) v = base::Utf8CutBytes(v, 2047);
    s.includePath = base::ToNativePath(v);
  }
  return s.includePath;
}

long CKvprintUtil::GetMaxImages() {
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.maxImages < 1) {
    const DWORD v = reg::GetDword(reg::Hive::LocalMachine, kProductKey, "MAX_IMAGES").value_or(0);
    // Accepts 1 to 1,000,000; 5000 stays 5000, while a missing value, 0 or 2,000,000 gives
    // kVEXAEngineMaxStills.
    s.maxImages = v >= 1 && v <= 1000000 ? static_cast<long>(v) : kVEXAEngineMaxStills;
  }
  return s.maxImages;
}

bool CKvprintUtil::LoadLanguageLibrary() {
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  // A failed load is retried on the next call; a successful one is kept.
  if (!s.libraryLoaded) s.libraryLoaded = LoadLibraryLocked(s);
  s.libraryTried = true;
  return !s.libraryLoaded;
}

bool CKvprintUtil::IsLanguageLibraryLoaded() {
  LoadLanguageLibrary();
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  return s.libraryLoaded;
}

void CKvprintUtil::LoadString(int id, Bstr* out, std::u16string_view fallback) {
  LoadLanguageLibrary();
  std::string text;
  {
    ModuleState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.texts.find(id);
    // Texts longer than 511 bytes are cut; a missing id or an empty text falls back.
    if (it != s.texts.end()) text = base::Utf8CutBytes(it->second, 511);
  }
  *out = text.empty() ? Bstr(fallback) : Bstr::FromUtf8(text);
}

bool CKvprintUtil::LoadStringAsFloat(int id, float* out, std::u16string_view fallback) {
  Bstr text;
  LoadString(id, &text, fallback);
  // Empty only when both the library text and the fallback are empty; then *out is left untouched.
  if (text.Length() == 0) return false;
  // The leading decimal number, in the C locale; text without one gives 0.
  const std::string s = text.Utf8();
  double v = 0;
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  double scale = 0;
  // " -12.5kg" skips the space, notes the sign, builds 12, then adds 0.5 after '.', and stops at
  // 'k', giving -12.5; a second '.' or an exponent ends the number.
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      if (scale == 0) {
        v = v * 10 + (s[i] - '0');
      } else {
        v += (s[i] - '0') * scale;
        scale /= 10;
      }
    } else if (s[i] == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  *out = static_cast<float>(negative ? -v : v);
  return true;
}

// Clears every cache so the next call reads the registry and the language file again.
void CKvprintUtil::ResetForTests() {
  ModuleState& s = State();
  std::lock_guard lock(s.mutex);
  s.includePath.clear();
  s.maxImages = 0;
  s.libraryTried = false;
  s.libraryLoaded = false;
  s.texts.clear();
}

HRESULT Fail(REFCLSID clsid, REFIID iid, std::string_view message) {
  return com::ReportError(clsid, message, iid, E_FAIL);
}

std::string JoinFolder(std::string_view folder, std::string_view name) {
  // An empty folder yields the bare name rather than a joined path.
  if (folder.empty()) return std::string(name);
  return base::JoinPath(folder, name);
}

}  // namespace vexa::kvprint
