/*
 * Builds a Video CD from the session album through the disc engine's COM object and answers
 * questions about the CD writer. Init reads the default burn speed from the registry, creates the
 * engine object and starts it in the wizard's temp directory. If no writer is present, Init still
 * succeeds and the drive is looked up later through EnsureDrive. CreateVCD then pushes the album's
 * settings into the engine in a fixed order (file system, TV system, delays, titles, paper, music,
 * pictures, speed) and starts the burn. Errors go to the shared WizServices, which also holds the
 * album, the settings, the chosen file system and the wizard's error code.
 */
#include "wizard/session/ODVisual.h"

#include "wizard/common/WizUtil.h"
#include "wizard/session/SettingsFile.h"
#include "wizard/session/WizXML.h"

namespace vexa::wiz {

using vexa::com::Bstr;
using vexa::com::Variant;

namespace {
// Logs text, with the pending COM error when withComError is set, and returns false, so a caller
// can log and fail in one return statement.
bool Fail(const WizServices& wiz, const std::string& text, bool withComError) {
  wiz.LogError(text, withComError);
  return false;
}

// Passes through the three file systems the engine names and maps every other value to the
// engine's default.
LONG CoreFileSystem(LONG value) {
  switch (value) {
    case VEXACoreFSISO9660:
    case VEXACoreFSJOLIET:
    case VEXACoreFSUDF15: return value;
    default: return VEXACoreFSDefault;
  }
}
}  // namespace

// Replaces runs of four, then three, then two blanks with one blank, moving past each inserted
// blank. For example, six blanks become three in the first pass and one in the second.
std::string CollapseBlanks(std::string text) {
  for (const char* run : {"    ", "   ", "  "}) {
    const std::string r(run);
    std::size_t pos = 0;
    while ((pos = text.find(r, pos)) != std::string::npos) text.replace(pos, r.size(), " "), ++pos;
  }
  return text;
}

// Keeps a reference, so the WizServices must outlive this object; constructing resets the wizard's
// error code to success.
CVexaODVisual::CVexaODVisual(WizServices& wiz) : m_wiz(wiz) { m_wiz.SetErrorCode(VEXAWizSuccess); }

CVexaODVisual::~CVexaODVisual() = default;

// Returns false only when the engine object cannot be created, or it fails to start for a reason
// other than a missing CD writer; in both cases m_core is reset.
bool CVexaODVisual::Init() {
  DWORD speed = 0;
  // A missing, zero or too-large registry value falls back to 2; the upper bound keeps the cast to
  // LONG from turning negative.
  if (!CVexaWizUtil::ReadRegistryDword(vexa::reg::Hive::LocalMachine, kWizProductKey, "DEFAULT_BURNSPEED", &speed) ||
      speed == 0 || speed > 0x7fffffffu) {
    m_defaultBurnSpeed = 2;
    m_wiz.LogError("CVexaODVisual::Init - Invalid default speed from registry.", false);
  } else {
    m_defaultBurnSpeed = static_cast<LONG>(speed);
  }
  // A success code with a null pointer is also treated as failure.
  if (FAILED(CoCreateInstance(CLSID_VEXACore1, nullptr, CLSCTX_ALL, IID_IVEXACore1, m_core.PutVoid())) || !m_core) {
    m_core.Reset();
    return Fail(m_wiz, "CVexaODVisual::Init - Core creation failed.", true);
  }
  // Failing to turn logging off is only logged; Init goes on.
  if (FAILED(m_core->SetLoggingLevel(VARIANT_FALSE)))
    m_wiz.LogError("CVexaODVisual::Init - Cannot Set Logging level in Core COM component.", true);
  Bstr temp = Bstr::FromUtf8(m_wiz.tempDirectory);
  if (SUCCEEDED(m_core->Init(VEXACoreShowStatusAll, temp.Get(), m_wiz.clean))) {
    m_driveReady = true;
    return true;
  }
  m_wiz.LogError("CVexaODVisual::Init - Cannot Initialize Core COM component.", true);
  VEXACoreErrorCode code = VEXACoreSuccess;
  // With no writer the engine is kept and Init still returns true, but m_driveReady stays false;
  // later drive calls retry through EnsureDrive.
  if (SUCCEEDED(m_core->GetErrorCode(&code)) && code == VEXACoreNoCDWriter) {
    m_wiz.LogError("CVexaODVisual::Init - NO CD Writer present on system.", true);
    m_driveReady = false;
    return true;
  }
  m_core.Reset();
  return false;
}

// Always succeeds, giving either the registry value or the fallback of 2.
bool CVexaODVisual::GetDefaultBurnSpeed(LONG* speed) const {
  *speed = m_defaultBurnSpeed;
  return true;
}

// showError is passed on to the engine; the call counts as failed when the engine finds no drive.
bool CVexaODVisual::GetNextDrive(bool showError) {
  if (!m_core) return Fail(m_wiz, "CVexaODVisual::GetNextDrive - Core GetNextDrive failed", false);
  VARIANT_BOOL present = VARIANT_FALSE;
  if (FAILED(m_core->GetNextDrive(showError ? VARIANT_TRUE : VARIANT_FALSE, &present)))
    return Fail(m_wiz, "CVexaODVisual::GetNextDrive - Core GetNextDrive failed", true);
  if (present == VARIANT_FALSE) return Fail(m_wiz, "CVexaODVisual::GetNextDrive - No valid drive is present.", true);
  return true;
}

// Once a drive is found, the flag stays set; until then each call asks the engine again, and logs
// again when it fails.
bool CVexaODVisual::EnsureDrive(bool showError) {
  if (!m_driveReady && GetNextDrive(showError)) m_driveReady = true;
  return m_driveReady;
}

// Without a drive it returns true and leaves speeds untouched; GetBurnSpeed's empty-list branch
// then applies.
bool CVexaODVisual::GetDriveSpeeds(std::vector<LONG>* speeds) {
  if (!EnsureDrive(false)) return true;
  speeds->clear();
  Variant reply;
  if (FAILED(m_core->GetDriveSpeeds(reply.Out())))
    return Fail(m_wiz, "CVexaODVisual::GetDriveSpeeds - Core GetDriveSpeeds call failed.", true);
  VARTYPE element = VT_EMPTY;
  if (!(reply.vt & VT_ARRAY) || !reply.parray || FAILED(SafeArrayGetVartype(reply.parray, &element)) ||
      (element & 3) == 0)
    return Fail(m_wiz, "CVexaODVisual::GetDriveSpeeds - drive Speed list is invalid.", false);
  // Bounds are inclusive, so low 0 and high 3 give four speeds.
  LONG low = 0, high = -1;
  if (FAILED(SafeArrayGetUBound(reply.parray, 1, &high)) || FAILED(SafeArrayGetLBound(reply.parray, 1, &low)))
    return Fail(m_wiz, "CVexaODVisual::GetDriveSpeeds - drive Speed list is invalid. Cannot get upper and lower bounds.",
                false);
  // Each element is turned into a LONG by its array type. Floating values are cut toward zero, so
  // 2.5 becomes 2. Elements that fail to read, or are of another type, are skipped.
  for (LONG i = low; i <= high; ++i) {
    Variant v;
    HRESULT hr = E_FAIL;
    if (element == VT_I4) {
      LONG x = 0;
      hr = SafeArrayGetElement(reply.parray, &i, &x);
      v = Variant::I4(x);
    } else if (element == VT_I2) {
      SHORT x = 0;
      hr = SafeArrayGetElement(reply.parray, &i, &x);
      v = Variant::I4(x);
    } else if (element == VT_VARIANT) {
      hr = SafeArrayGetElement(reply.parray, &i, static_cast<VARIANT*>(&v));
      if (SUCCEEDED(hr)) hr = v.ChangeType(VT_I4);
    } else if (element == VT_R8 || element == VT_R4) {
      double x = 0;
      float f = 0;
      hr = SafeArrayGetElement(reply.parray, &i, element == VT_R8 ? static_cast<void*>(&x) : static_cast<void*>(&f));
      v = Variant::I4(static_cast<LONG>(element == VT_R8 ? x : f));
    }
    if (SUCCEEDED(hr)) speeds->push_back(v.lVal);
  }
  // A reply with no readable speed is an error, even though the array itself was valid.
  if (speeds->empty()) return Fail(m_wiz, "CVexaODVisual::GetDriveSpeeds - Cannot get any drive speeds.", false);
  return true;
}

// Picks the requested speed if the drive has it. Otherwise it counts down from requested - 1 and
// returns the first match among all speeds after the first entry. Failing that, it uses
// speeds.front(). For example, with speeds {4, 8, 16}, a request of 12 gives 8 and a request of 6
// gives 4.
bool CVexaODVisual::GetBurnSpeed(LONG requested, LONG* speed) {
  std::vector<LONG> speeds;
  // Even on failure, the default speed is written out for the caller to use.
  if (!GetDriveSpeeds(&speeds)) {
    *speed = m_defaultBurnSpeed;
    return Fail(m_wiz, "CVexaODVisual::GetBurnSpeed - GetDriveSpeeds call failed.", false);
  }
  // Zero or a negative request means the default speed.
  if (requested < 1) requested = m_defaultBurnSpeed;
  // The default speed is no one's choice: a writer that lacks it is an
  // ordinary writer, and its slowest speed is taken without an error.
  const bool chosen = requested != m_defaultBurnSpeed;
  // An empty list here means no drive was found, because GetDriveSpeeds itself fails on an empty
  // reply.
  if (speeds.empty()) {
    *speed = m_defaultBurnSpeed;
    return Fail(m_wiz, "CVexaODVisual::GetBurnSpeed - GetDriveSpeeds returned no drive speeds.", false);
  }
  for (LONG s : speeds) {
    if (s == requested) {
      *speed = s;
      return true;
    }
  }
  for (LONG r = requested - 1; r > 0; --r) {
    for (std::size_t i = 1; i < speeds.size(); ++i) {
      if (speeds[i] == r) {
        *speed = r;
        return true;
      }
    }
  }
  *speed = speeds.front();
  const std::string line = Format(
      "CVexaODVisual::GetBurnSpeed - Burn speed does not match any drive speeds. Using slowest speed %d",
      static_cast<int>(*speed));
  // Only a speed someone chose is logged as an error when it cannot be matched.
  if (chosen) m_wiz.LogError(line, false);
  else m_wiz.LogInfo(line);
  return true;
}

bool CVexaODVisual::GetTrackInfo(const std::string& track, LONG* trackSize, double* playTime, LONG* timeToRip) {
  // An empty path is refused before the engine is called; otherwise the engine fills all three
  // outputs.
  if (track.empty()) return Fail(m_wiz, "CVexaODVisual::GetTrackInfo - Empty track argument.", false);
  if (!m_core || FAILED(m_core->GetTrackInfo(Bstr::FromUtf8(track).Get(), trackSize, playTime, timeToRip)))
    return Fail(m_wiz, "CVexaODVisual::GetTrackInfo - Core GetTrackInfo call failed.", true);
  return true;
}

// Unlike GetDriveDescription, this does not look for a drive first, and it clears text on failure.
bool CVexaODVisual::GetDrivePath(std::string* text) {
  Bstr path;
  if (!m_core || FAILED(m_core->GetDrivePath(path.Out()))) {
    text->clear();
    return Fail(m_wiz, "CVexaODVisual::GetDrivePath - Core GetDrivePath failed", true);
  }
  *text = path.Utf8();
  return true;
}

// Builds "(E:) " from the drive path, when there is one, followed by the drive's inquiry string
// with blank runs collapsed. With no drive it returns true and an empty text.
bool CVexaODVisual::GetDriveDescription(std::string* text) {
  text->clear();
  if (!EnsureDrive(false)) return true;
  Bstr path;
  if (FAILED(m_core->GetDrivePath(path.Out()))) {
    text->clear();
    return Fail(m_wiz, "CVexaODVisual::GetDriveDescription - Core GetDrivePath failed", true);
  }
  std::string description;
  if (path.Length() > 0) description = "(" + path.Utf8() + ":) ";
  Bstr inquiry;
  if (FAILED(m_core->GetInquiry(inquiry.Out()))) {
    text->clear();
    return Fail(m_wiz, "CVexaODVisual::GetDriveDescription - Core GetInquiry failed", true);
  }
  description += inquiry.Utf8();
  *text = CollapseBlanks(std::move(description));
  return true;
}

// Cancellation from an earlier run is cleared first. EnsureDrive(true) lets the engine show its
// own error when no drive is found.
bool CVexaODVisual::CreateVCD() {
  m_cancelled = false;
  if (!m_core || !EnsureDrive(true)) return false;
  WizServices& m = m_wiz;
  // The first burn sets the stored or default file system and marks it given; a failure here is
  // only logged and the burn goes on.
  if (!m.fileSystemGiven) {
    if (!SetFileSystemSupport(m.fileSystem))
      m_wiz.LogError("CVexaODVisual::CreateVCD - SetFileSystemSupport call failed for default.", true);
  } else if (FAILED(m_core->SetFileSystemSupport(static_cast<VEXACoreFileSystemSupport>(CoreFileSystem(m.fileSystem))))) {
    // A file system chosen through the wizard's own setter reaches every
    // orchestrator this process burns with.
    m_wiz.LogError("CVexaOdVisual::SetFileSystemSupport - Core SetFileSystemSupport call failed.", true);
    m_wiz.LogError("CVexaODVisual::CreateVCD - SetFileSystemSupport call failed for default.", false);
  }
  // From here on, each step that fails stops the burn, in this order; pictures are added after the
  // music and before the speed.
  if (!SetTVSystem()) return Fail(m_wiz, "CVexaODVisual::CreateVCD - SetTVSystem call failed.", false);
  if (!SetStillDelay()) return Fail(m_wiz, "CVexaODVisual::CreateVCD - SetStillDelay failed.", false);
  if (!SetStillTitleVisibleTime()) return Fail(m_wiz, "CVexaODVisual::CreateVCD - Core SetStillTitleVisibleTime failed.", false);
  if (!SetTitleLines()) return Fail(m_wiz, "CVexaODVisual::CreateVCD - SetTitleLines call failed.", false);
  if (!SetPaperSize()) return Fail(m_wiz, "CVexaODVisual::CreateVCD - SetPaperSize call failed.", false);
  if (!AddAudioTrack()) return Fail(m_wiz, "CVexaODVisual::CreateVCD - AddAudioTrack call failed.", false);
  // AddStills sets m_cancelled when the engine reports a cancel, which tells a user cancel apart
  // from a failure.
  if (!AddStills()) {
    // A cancel is the user's choice, told as information.
    if (m_cancelled) {
      m_wiz.LogInfo("CVexaODVisual::CreateVCD - User pressed Cancel.");
      return false;
    }
    return Fail(m_wiz, "CVexaODVisual::CreateVCD - AddStills call failed.", false);
  }
  if (!SetBurnSpeed()) return Fail(m_wiz, "CVexaODVisual::CreateVCD - SetBurnSpeed call failed.", false);
  // The burn's own failure is checked for a cancel through the engine's error code; the COM error
  // text is taken first and reported either as information or as an error.
  if (FAILED(m_core->CreateVCD(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE))) {
    VEXACoreErrorCode code = VEXACoreSuccess;
    const vexa::com::ErrorText why = vexa::com::TakeError();
    if (SUCCEEDED(m_core->GetErrorCode(&code)) && code == VEXACoreCancelled) {
      // The user cancelled in the orchestrator's status window: information,
      // with what the orchestrator said of it.
      m_cancelled = true;
      m_wiz.SetErrorCode(VEXAWizCancelled);
      if (why.present && !why.Utf8Description().empty()) m_wiz.LogInfo(why.Utf8Description());
      m_wiz.LogInfo("CVexaODVisual::CreateVCD - User pressed Cancel.");
      return false;
    }
    if (why.present && !why.Utf8Description().empty()) m_wiz.LogError(why.Utf8Description(), false);
    m_wiz.LogError("CVexaODVisual::CreateVCD - Core CreateVCD call failed.", false);
    return false;
  }
  return true;
}

// Only the first call takes effect. Later calls log an error but return true. The caller's value
// is stored even when CoreFileSystem sent the engine its default instead.
bool CVexaODVisual::SetFileSystemSupport(LONG value) {
  WizServices& m = m_wiz;
  if (m.fileSystemGiven) {
    m_wiz.LogError("CVexaOdVisual::SetFileSystemSupport - File system support already set.", false);
    return true;
  }
  if (!m_core ||
      FAILED(m_core->SetFileSystemSupport(static_cast<VEXACoreFileSystemSupport>(CoreFileSystem(value)))))
    return Fail(m_wiz, "CVexaOdVisual::SetFileSystemSupport - Core SetFileSystemSupport call failed.", true);
  m.fileSystemGiven = true;
  m.fileSystem = static_cast<VEXAWizFileSystemSupport>(value);
  return true;
}

// Fails when the album is missing or has no readable TV system. Only PAL goes to the engine as
// PAL; every other result goes as NTSC.
bool CVexaODVisual::SetTVSystem() {
  LONG tv = VEXAWizTVNTSC;
  CVexaWizXML* album = m_wiz.sessionAlbum.get();
  if (!album || !album->GetTVSystem(&tv))
    return Fail(m_wiz, "CVexaODVisual::SetTVSystem - XML GetTVSystem call failed.", false);
  // SECAM discs are made as PAL, FILM as NTSC, and an album without a TV
  // system in the locale's, as the pages showed it.
  const LONG made = DiscTVSystem(m_wiz, tv, "CVexaODVisual::SetTVSystem - Call to IVEXALocUtil::get_TVSystem() failed.");
  const VEXACoreTVSystem core = made == VEXAWizTVPAL ? VEXACoreTVPAL : VEXACoreTVNTSC;
  if (FAILED(m_core->SetTVSystem(core)))
    return Fail(m_wiz, "CVexaODVisual::SetTVSystem - Core SetTVSystem call failed.", true);
  return true;
}

// An unreadable or negative delay becomes 5 seconds and is written back to the album. A failed
// write, including when there is no album, stops the burn.
bool CVexaODVisual::SetStillDelay() {
  CVexaWizXML* album = m_wiz.sessionAlbum.get();
  LONG delay = -1;
  bool writeBack = false;
  if (!album || !album->GetStillDelay(&delay)) {
    m_wiz.LogError(
        Format("CVexaODVisual::SetStillDelay - XML get still delay call failed. Setting to default %d.", 5), true);
    delay = 5;
    writeBack = true;
  } else if (delay < 0) {
    m_wiz.LogError(Format("CVexaODVisual::SetStillDelay - no delay set. Setting value to default %d.", 5),
                   false);
    delay = 5;
    writeBack = true;
  } else if (const LONG made = DiscStillDelay(delay); made != delay) {
    // The disc shows what the settings page, the summary and the estimate
    // showed; the album is told, so it says the same from now on.
    m_wiz.LogInfo(Format("CVexaODVisual::SetStillDelay - The album's delay of %d seconds is outside 2 to 10; the "
                         "disc shows each picture %d seconds.",
                         static_cast<int>(delay), static_cast<int>(made)));
    delay = made;
    writeBack = true;
  }
  if (writeBack && (!album || !album->SetStillDelay(delay)))
    return Fail(m_wiz, "CVexaODVisual::SetStillDelay - XML Set Still delay call failed.", true);
  if (FAILED(m_core->SetStillDelay(delay)))
    return Fail(m_wiz, Format("CVexaODVisual::SetStillDelay - Core still delay call failed for value %d.",
                              static_cast<int>(delay)),
                true);
  return true;
}

// A negative time, meaning none set, becomes 2 seconds before it is sent to the engine.
bool CVexaODVisual::SetStillTitleVisibleTime() {
  CVexaWizXML* album = m_wiz.sessionAlbum.get();
  LONG seconds = -1;
  if (!album || !album->GetStillTitleVisibleTime(&seconds))
    return Fail(m_wiz, "CVexaODVisual::SetStillTitleVisibleTime - XML GetStillTitleVisibleTime call failed.", false);
  if (seconds < 0) seconds = 2;
  if (FAILED(m_core->SetStillTitleVisibleTime(seconds)))
    return Fail(m_wiz, Format("CVexaODVisual::SetStillTitleVisibleTime - Core SetStillTitleVisibleTime call failed for value %d.",
                              static_cast<int>(seconds)),
                true);
  return true;
}

// When all three lines are empty, nothing is sent and the engine keeps its own titles.
bool CVexaODVisual::SetTitleLines() {
  CVexaWizXML* album = m_wiz.sessionAlbum.get();
  std::string l1, l2, l3;
  if (!album || !album->GetTitleLines(&l1, &l2, &l3))
    return Fail(m_wiz, "CVexaODVisual::SetTitleLines - XML GetTitleLines call failed.", true);
  if (l1.empty() && l2.empty() && l3.empty()) {
    m_wiz.LogInfo("No titles Set.");
    return true;
  }
  if (FAILED(m_core->SetTitleLines(Bstr::FromUtf8(l1).Get(), Bstr::FromUtf8(l2).Get(), Bstr::FromUtf8(l3).Get())))
    return Fail(m_wiz, "CVexaODVisual::SetTitleLines - Core SetTitleLines call failed.", true);
  return true;
}

// Only Letter and A4 are sent, cast straight to the engine's paper enum; any other value leaves
// the engine unchanged and is not an error.
bool CVexaODVisual::SetPaperSize() {
  CVexaWizXML* album = m_wiz.sessionAlbum.get();
  LONG paper = VEXAWizPaperSizeInvalid;
  if (!album || !album->GetPaperSize(&paper))
    return Fail(m_wiz, "CVexaODVisual::SetPaperSize - XML GetPaperSize call failed.", false);
  if (paper != VEXAWizPaperSizeLetter && paper != VEXAWizPaperSizeA4) return true;
  if (FAILED(m_core->SetPaperSize(static_cast<VEXACorePaperSize>(paper))))
    return Fail(m_wiz, "CVexaODVisual::SetPaperSize - Core SetPaperSize call failed.", true);
  return true;
}

// Only the album's first audio track is used. No track, or an empty path, is not an error. A
// negative time is raised to 0, and the path is passed twice, as the engine takes two paths.
bool CVexaODVisual::AddAudioTrack() {
  CVexaWizXML* album = m_wiz.sessionAlbum.get();
  std::string path;
  DATE ctime = 0;
  bool present = false;
  if (!album || !album->GetFirstAudioTrack(&path, &ctime, &present))
    return Fail(m_wiz, "CVexaODVisual::AddAudioTrack - XML GetFirstAudioTrack() call failed.", false);
  if (!present) return true;
  if (path.empty()) {
    m_wiz.LogInfo("CVexaODVisual::AddAudioTrack - user entered an empty string for audio call.");
    return true;
  }
  if (ctime < 0) ctime = 0;
  Bstr b = Bstr::FromUtf8(path);
  if (FAILED(m_core->AddAudioTrack(b.Get(), b.Get(), ctime)))
    return Fail(m_wiz, Format("CVexaODVisual::AddAudioTrack - Core AddAudioTrack call failed for file %s.", path.c_str()),
                true);
  return true;
}

// A null record or an unreadable album stops the burn. A record without info is logged and
// skipped. An engine failure is sorted by its error code: a cancel stops the burn, a file the
// engine calls invalid is skipped silently, and anything else is an error. A sizing of 1 crops the
// picture; every other value resizes it.
bool CVexaODVisual::AddStills() {
  CVexaWizXML* album = m_wiz.sessionAlbum.get();
  StillList list;
  if (!album || !album->GetAllStills(&list)) return Fail(m_wiz, "CVexaODVisual::AddStills - Cannot get any stills.", false);
  for (const auto& record : list) {
    if (!record) return Fail(m_wiz, "CVexaODVisual::AddStills - Cannot get a still.", false);
    std::string path, title;
    LONG rotation = 0, sizing = 0;
    DATE ctime = 0;
    VARIANT_BOOL isTitle = VARIANT_FALSE;
    if (!record->GetStillInfo(&path, &title, &rotation, &ctime, &sizing, &isTitle)) {
      m_wiz.LogError("CVexaODVisual::AddStills - Still has no content.", false);
      continue;
    }
    Bstr b = Bstr::FromUtf8(path);
    if (SUCCEEDED(m_core->AddStill(b.Get(), b.Get(), Bstr::FromUtf8(title).Get(), ctime,
                                   sizing == 1 ? VEXACoreCropPicture : VEXACoreResizePicture, rotation, isTitle)))
      continue;
    VEXACoreErrorCode code = VEXACoreSuccess;
    if (FAILED(m_core->GetErrorCode(&code))) return Fail(m_wiz, "CVexaODVisual::AddStills - Core GetErrorCode call failed.", true);
    if (code == VEXACoreCancelled) {
      vexa::com::TakeError();
      m_cancelled = true;
      m_wiz.SetErrorCode(VEXAWizCancelled);
      return false;
    }
    if (code == VEXACoreInvalidFile) {
      vexa::com::TakeError();
      continue;
    }
    return Fail(m_wiz, Format("CVexaODVisual::AddStills - Core AddStill call failed for path %s.", path.c_str()), true);
  }
  return true;
}

// Without a drive this succeeds without setting a speed. Otherwise the speed comes straight from
// the settings file and must lie between 1 and the LONG maximum.
bool CVexaODVisual::SetBurnSpeed() {
  if (!EnsureDrive(false)) return true;
  long speed = 0;
  CvexaSettingsAccess* settings = m_wiz.settings.get();
  if (!settings || !settings->ReadNumber("settings", "selectedBurnSpeed", &speed) || speed < 1 || speed > 0x7fffffff)
    return Fail(m_wiz, "CVexaODVisual::SetBurnSpeed - NO Burn Speed available.", false);
  if (FAILED(m_core->SetBurnSpeed(static_cast<LONG>(speed))))
    return Fail(m_wiz, "CVexaODVisual::SetBurnSpeed - Core SetBurnSpeed call failed.", true);
  return true;
}

}  // namespace vexa::wiz
