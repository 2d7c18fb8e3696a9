/*
 * Implements the wizard's shared services: the TV system choice, registry reads, the image and
 * music pattern lists, the thumbnail cache and session folders, texts from the language bundle,
 * logging and COM error reporting, and the dates of the periodic update check. WizServices methods
 * log through the logger its owner set and read the bundle it loaded. The CVexaWizUtil routines
 * and free functions work from the registry, the environment and the file system alone. Error and
 * Cancelled log first and then set the thread's error information, and the log's result does not
 * change what they return.
 */
#include "wizard/common/WizUtil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "wizard/common/FilePaths.h"
#include "wizard/common/Language.h"

namespace vexa::wiz {

using vexa::com::Bstr;
using vexa::reg::Hive;

LONG MapTVSystem(LONG value) {
  switch (value) {
    case VEXAWizTVPAL:
    case VEXAWizTVSECAM: return VEXAWizTVPAL;
    case VEXAWizTVINVALID: return VEXAWizTVINVALID;
    // Any value not listed above becomes NTSC.
    default: return VEXAWizTVNTSC;
  }
}

bool LocaleTVSystem(const WizServices& wiz, LONG* tv) {
  // *tv is set to NTSC before asking, so each false return leaves NTSC.
  LONG answer = VEXALocTVNTSC;
  *tv = VEXAWizTVNTSC;
  if (!wiz.locUtil || FAILED(wiz.locUtil->get_TVSystem(&answer))) return false;
  // Only the answers 1 and 2 give PAL; every other answer stays NTSC.
  if (answer == 1 || answer == 2) *tv = VEXAWizTVPAL;
  return true;
}

LONG DiscTVSystem(const WizServices& wiz, LONG albumValue, std::string_view failure) {
  // Only values from VEXAWizTVNTSC to VEXAWizTVSECAM count as the album's own; anything else falls
  // to the locale.
  if (albumValue >= VEXAWizTVNTSC && albumValue <= VEXAWizTVSECAM) return MapTVSystem(albumValue);
  LONG tv = VEXAWizTVNTSC;
  // The failure is logged with the pending COM error, and NTSC is still returned.
  if (!LocaleTVSystem(wiz, &tv)) wiz.LogError(failure, true);
  return tv;
}

// ---- Registry ------------------------------------------------------------------------

namespace {
// Registry texts are paths and lists; the platform's own path limit bounds them.
constexpr std::size_t kRegistryTextLimit = 4096;

// Replaces each %NAME% with that environment variable. An unset or empty name is kept as written,
// and an unpaired '%' is copied through to the end. With HOME=/home/u, "%HOME%/pics" gives
// "/home/u/pics", while "%%" stays "%%".
std::string ExpandEnvironment(std::string_view text, bool* ok) {
  std::string out;
  *ok = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const std::size_t end = text.find('%', i + 1);
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    const std::string name(text.substr(i + 1, end - i - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) out += value;
    else out.append(text.substr(i, end - i + 1));
    // Jumping past the closing '%' stops it from opening the next name. So "%X%Y%" with X unset
    // keeps "%X%" and copies "Y%" as plain text.
    i = end;
  }
  // Past 260 characters the expanded text is still returned, only flagged not ok.
  if (out.size() > 260) *ok = false;
  return out;
}
}  // namespace

bool CVexaWizUtil::ReadRegistryString(Hive hive, std::string_view key, std::string_view name,
                                      std::string* out) {
  // Only a missing key clears *out; each later failure leaves it as the caller had it.
  if (!vexa::reg::KeyExists(hive, key)) {
    out->clear();
    return false;
  }
  vexa::reg::Value v;
  if (vexa::reg::GetValue(hive, key, name, &v) != vexa::reg::Status::Ok) return false;
  // ExpandSz text is returned unexpanded here, unlike in ReadRegistryValueAsText.
  if (v.type != vexa::reg::ValueType::Sz && v.type != vexa::reg::ValueType::ExpandSz) return false;
  // Counting room for a terminator, texts of 4096 characters or more are refused.
  if (v.text.size() + 1 > kRegistryTextLimit) return false;
  *out = v.text;
  return true;
}

bool CVexaWizUtil::ReadRegistryDword(Hive hive, std::string_view key, std::string_view name, DWORD* out) {
  // An absent value reads as 0 and returns false.
  auto v = vexa::reg::GetDword(hive, key, name);
  *out = v.value_or(0);
  return v.has_value();
}

bool CVexaWizUtil::ReadRegistryValueAsText(Hive hive, std::string_view key, std::string_view name,
                                           std::string* out) {
  vexa::reg::Value v;
  if (vexa::reg::GetValue(hive, key, name, &v) != vexa::reg::Status::Ok) return false;
  switch (v.type) {
    case vexa::reg::ValueType::Sz:
      *out = v.text;
      return true;
    case vexa::reg::ValueType::ExpandSz: {
      bool ok = false;
      std::string expanded = ExpandEnvironment(v.text, &ok);
      if (!ok) return false;
      *out = std::move(expanded);
      return true;
    }
    // The DWORD is read as signed, so 0xFFFFFFFF gives "-1".
    case vexa::reg::ValueType::Dword:
      *out = std::to_string(static_cast<LONG>(v.dword));
      return true;
    default:
      return false;
  }
}

std::string CVexaWizUtil::GetSuppportedFileTypesFilter() {
  std::string s;
  // The result stays empty when the value is missing or refused, since s starts empty and failures
  // do not write to it.
  ReadRegistryString(Hive::LocalMachine, kWizProductKey, "SUPPORTED_FILE_FILTER", &s);
  return s;
}

std::string CVexaWizUtil::GetSuppportedAudioFileTypesFilter() {
  std::string s;
  ReadRegistryString(Hive::LocalMachine, kWizProductKey, "SUPPORTED_AUDIO_FILE_FILTER", &s);
  return s;
}

std::string CVexaWizUtil::GetAudioPath() {
  std::string s;
  ReadRegistryString(Hive::LocalMachine, kWizProductKey, "APP_PATH_AUDIO", &s);
  return s;
}

// ---- Pattern lists ---------------------------------------------------------------------

bool CVexaWizUtil::NextToken(std::string_view source, std::size_t* position, std::string* token,
                             std::string_view delimiter) {
  if (*position >= source.size()) return false;
  // An empty delimiter takes the rest of the source as one token.
  const std::size_t end = delimiter.empty() ? std::string_view::npos : source.find(delimiter, *position);
  // With "*.a;*.b" and ";", the first call gives "*.a" and moves past the ';', and the second
  // gives "*.b". A trailing delimiter yields no empty last token, but two delimiters in a row
  // yield an empty token between them.
  if (end == std::string_view::npos) {
    *token = std::string(source.substr(*position));
    *position = source.size();
  } else {
    *token = std::string(source.substr(*position, end - *position));
    *position = end + delimiter.size();
  }
  return true;
}

bool WizServices::GetFilteredExtensionList(std::string_view filter, std::string_view delimiter,
                                           StringArray* array) const {
  if (filter.empty()) {
    LogError("CVexaWizUtil::GetFilteredExtensionList - Empty filter.", false);
    return false;
  }
  if (delimiter.empty()) {
    LogError("CVexaWizUtil::GetFilteredExtensionList - Empty delimiter.", false);
    return false;
  }
  // Tokens are appended to whatever the caller's array already holds.
  std::size_t pos = 0;
  std::string token;
  while (CVexaWizUtil::NextToken(filter, &pos, &token, delimiter)) array->push_back(token);
  if (array->empty()) {
    LogError("CVexaWizUtil::GetFilteredExtensionList - No filters in list.", false);
    return false;
  }
  return true;
}

bool WizServices::GetFilteredImageExtensions(StringArray* array) const {
  // The built-in list is used only when the registry filter gives no list, for instance when it is
  // missing or empty.
  if (GetFilteredExtensionList(CVexaWizUtil::GetSuppportedFileTypesFilter(), ";", array)) return true;
  LogError("CVexaWizUtil::GetFilteredImageExtensions - GetFilteredExtensionList call failed on registry filter string.",
           false);
  if (GetFilteredExtensionList(kImageFilterDefault, ";", array)) return true;
  LogError("CVexaWizUtil::GetFilteredImageExtensions - GetFilteredExtensionList call failed on hard-coded filter string.",
           false);
  return false;
}

bool WizServices::GetFilteredAudioExtensions(StringArray* array) const {
  if (GetFilteredExtensionList(CVexaWizUtil::GetSuppportedAudioFileTypesFilter(), ";", array)) return true;
  LogError("CVexaWizUtil::GetFilteredAudioExtensions - GetFilteredExtensionList call failed on registry filter string.",
           false);
  if (GetFilteredExtensionList(kAudioFilterDefault, ";", array)) return true;
  LogError("CVexaWizUtil::GetFilteredAudioExtensions - GetFilteredExtensionList call failed on hard-coded filter string.",
           false);
  return false;
}

// ---- Folders ---------------------------------------------------------------------------------

std::string CVexaWizUtil::CacheDirectoryFor(std::string_view base) {
  std::size_t cut = std::string_view::npos;
  // Scans from the end for either separator. "/home/u/.cache/vexa/" keeps all of itself and gives
  // "/home/u/.cache/vexa/vexacache", while "notes", having none, falls to the temporary folder.
  for (std::size_t i = base.size(); i-- > 0;) {
    if (base[i] == '/' || base[i] == '\\') {
      cut = i;
      break;
    }
  }
  std::string folder = cut == std::string_view::npos ? std::string() : std::string(base.substr(0, cut + 1));
  if (folder.empty()) folder = base::WithTrailingSeparator(base::TempDirectory());
  return folder + "vexacache";
}

bool CVexaWizUtil::CreateCacheDirectory(std::string* path) {
  // The thumbnails show the user's photos: the folder is the user's alone
  // (mode 0700, not a link). Without a home, it is the user's own private
  // folder in the temporary folder, never a shared name another user could
  // make first.
  std::string base;
  // Only absolute values count; a relative XDG_CACHE_HOME or HOME is passed over.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    base = base::JoinPath(xdg, "vexa/");
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = base::JoinPath(home, ".cache/vexa/");
  } else {
    *path = base::PrivateTempDirectory("vexacache");
    return !path->empty();
  }
  *path = CacheDirectoryFor(base);
  // The parent folders are made first, then the cache folder itself as a private one.
  return base::MakeDirs(base) && base::MakePrivateDir(*path);
}

std::string SessionFolder() {
  // Empty when the configuration folder is unknown or cannot be made private.
  const std::string folder = base::UserConfigDirectory();
  // The session album and the settings name the user's photos and titles:
  // a folder made here is the user's alone.
  if (folder.empty() || !base::MakePrivateDirs(folder)) return std::string();
  return folder;
}

std::string InstallFolder() {
  std::string path;
  // An APP_PATH that is present but empty also falls back to the share folder.
  if (CVexaWizUtil::ReadRegistryString(Hive::LocalMachine, kWizProductKey, "APP_PATH", &path) &&
      !path.empty())
    return base::ToNativePath(path);
  return base::WithTrailingSeparator(base::ShareDir());
}

// ---- Strings and logs ---------------------------------------------------------------------

std::string WizServices::LoadString(int id, std::string_view fallback) const {
  std::string text;
  // Without a loaded bundle every id misses, and each miss is logged with its fallback.
  if (language && language->String(id, &text)) return text;
  LogError(Format("CVexaWizUtil::LoadString - Cannot load resource with id # %d and message %s", id,
                  std::string(fallback).c_str()),
           false);
  return std::string(fallback);
}

namespace {
// The line of a question's answer, or, once the program is asked to stop,
// the same line naming the signal: the stop answers every question as
// Escape does, and nobody pressed Cancel.
std::string AnswerLine(std::string_view text) {
  const int sig = base::StopSignal();
  const std::size_t at = text.find("User pressed Cancel");
  // Without a stop signal or without the marker, the text is kept. Otherwise everything from the
  // marker on is replaced, so "Done. User pressed Cancel." keeps "Done. " and adds the signal's
  // text.
  if (sig == 0 || at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, at)) + base::StoppedBySignalText(sig);
}

bool Write(IVexaLogger* logger, const char* type, std::string_view text) {
  // Without a logger nothing is written and false is returned.
  if (!logger) return false;
  Bstr component = Bstr::FromUtf8("vexawiz");
  Bstr kind = Bstr::FromUtf8(type);
  Bstr message = Bstr::FromUtf8(text);
  return SUCCEEDED(logger->WriteMessage(component.Get(), kind.Get(), message.Get()));
}
}  // namespace

bool WizServices::LogError(std::string_view text, bool withCalleeError) const {
  if (!logger) return false;
  bool ok = true;
  if (withCalleeError) {
    const std::string callee = CVexaWizUtil::GetLastComErrorText();
    // The callee's text goes first; if writing it fails, the message itself is not written.
    if (!callee.empty()) {
      ok = Write(logger.Get(), "ERROR", callee);
      if (!ok) return false;
    }
  }
  // With empty text and no callee text, nothing is written and true is returned.
  if (!text.empty()) ok = Write(logger.Get(), "ERROR", text);
  return ok;
}

bool WizServices::LogInfo(std::string_view text) const {
  // An empty line is refused rather than written.
  if (text.empty()) return false;
  return Write(logger.Get(), "INFO", AnswerLine(text));
}

std::string CVexaWizUtil::GetLastComErrorText() {
  const vexa::com::ErrorText e = vexa::com::TakeError();
  return e.present ? e.Utf8Description() : std::string();
}

// Each count adds one "\r\n" pair; zero or a negative count adds nothing.
void CVexaWizUtil::AppendLineBreaks(int count, std::string* text) {
  for (int i = 0; i < count; ++i) *text += "\r\n";
}

void CVexaWizUtil::PumpMessages() {
  // Without an application object there is no event loop to run.
  if (!QCoreApplication::instance()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // After processing, any events still posted are delivered, for every receiver.
  QCoreApplication::sendPostedEvents(nullptr, 0);
}

HRESULT WizServices::Error(std::string_view text, bool withCalleeError) const {
  LogError(text, withCalleeError);
  return vexa::com::ReportError(CLSID_VEXAWizard1, text, IID_IVEXAWizard1, E_FAIL);
}

HRESULT WizServices::Cancelled(std::string_view text) {
  SetErrorCode(VEXAWizCancelled);
  // The same signal-aware line is both logged and reported as the error text.
  const std::string line = AnswerLine(text);
  LogInfo(line);
  return vexa::com::ReportError(CLSID_VEXAWizard1, line, IID_IVEXAWizard1, E_FAIL);
}

// ---- Update-check dates ----------------------------------------------------------------

void WizServices::SetUpdateCheckMode(std::string_view mode) {
  // An empty mode is ignored, keeping the earlier one.
  if (!mode.empty()) updateCheckMode = std::string(mode);
}

std::string WizServices::GetUpdateCheckMode() const {
  // Until a mode is set, the mode reads as kCheckNone.
  return updateCheckMode.empty() ? std::string(kCheckNone) : updateCheckMode;
}

void WizServices::SaveDateLastChecked() const {
  const base::CalendarTime now = clock->LocalNow();
  // Stored as zero-padded month/day and a four-digit year, the form GetDateLastChecked reads back.
  const std::string text = Format("%02d/%02d/%04d", now.month, now.day, now.year);
  vexa::reg::SetValue(Hive::CurrentUser, kWizProductKey, "DateLastCheckedForUpdate",
                      vexa::reg::Value::String(text));
}

std::time_t CVexaWizUtil::GetDateLastChecked() {
  std::string text;
  // A missing or unreadable value gives 0, as a malformed date does.
  if (!ReadRegistryString(Hive::CurrentUser, kWizProductKey, "DateLastCheckedForUpdate", &text)) return 0;
  int fields[3] = {0, 0, 0};
  int n = 0;
  std::size_t pos = 0;
  std::string token;
  while (n < 3 && NextToken(text, &pos, &token, "/")) {
    // Each field must be one to four digits.
    if (token.empty() || token.size() > 4) return 0;
    for (char c : token)
      if (c < '0' || c > '9') return 0;
    fields[n++] = std::atoi(token.c_str());
  }
  // Exactly three fields are needed with nothing left after the third, so a fourth field after the
  // year gives 0.
  if (n != 3 || pos < text.size()) return 0;
  const int month = fields[0], day = fields[1], year = fields[2];
  // Dates are 64-bit here, so any year from 1970 to 9999 is a date.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1970 || year > 9999) return 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // -1 lets mktime decide whether daylight saving applies at that local midnight.
  tm.tm_isdst = -1;
  // mktime normalizes an out-of-range day, so day 31 of a 30-day month becomes the first of the
  // next month.
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : t;
}

int CVexaWizUtil::GetMaxDaysBetweenUpdateChecks() {
  std::string text;
  // A missing or unreadable value gives 30 days.
  if (!ReadRegistryValueAsText(Hive::LocalMachine, kWizProductKey, "MaxDaysBetweenUpdateChecks", &text))
    return 30;
  if (text == "0") return 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // strtol takes the leading number, so "12abc" gives 12. A value outside 1 to 36500, or with no
  // number at all, gives 30.
  return v > 0 && v <= 36500 ? static_cast<int>(v) : 30;
}

bool AudioSourceExists(const std::string& path) {
  if (path.empty()) return false;
  // A file found as named ends the test. Otherwise, for "/media/cd/Track01.cda" the folder
  // "/media/cd" is what must exist.
  if (base::FileExists(path)) return true;
  // An audio-CD track is named after its drive, which is what must exist.
  return base::EqualsNoCase(CvexaPath(path).GetExtension(), "cda") && CvexaPath(base::DirName(path)).Exists();
}

}  // namespace vexa::wiz
