// The engine object: construction and release, the root interface, the
// common method frame and the shared routines.
#include "engine/Engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/ComPorts.h"
#include "engine/ThumbnailBrowser2.h"
#include "idl/ProductKey.h"
#include "idl/vexalog.h"
#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/Time.h"
#include "platform/registry/Registry.h"

namespace vexa::engine {

using com::Bstr;
using com::ComPtr;

namespace {

// Read only when the product key does not exist; its SDK_PATH_DATA value then names the data
// folder for the drive log.
constexpr char kSdkKey[] = "SOFTWARE\\Tervane\\VEXASDK\\CurrentVersion";
// The most drive logs of runs at once on one data folder: comslog.txt and
// comslog-2.txt to comslog-8.txt.
constexpr int kDriveLogNames = 8;

// A null BSTR becomes an empty text. The length comes from SysStringLen rather than a terminating
// zero, so the whole BSTR is converted.
std::string Narrow(BSTR s) { return s ? base::Utf16ToUtf8(std::u16string_view(s, SysStringLen(s))) : std::string(); }

// Says in the program's log (vexalog.txt) why the drive log is not written,
// once a process for each reason: the disc is made without it, and the
// drive log itself cannot tell. Several engines of one run find the same.
void WarnDriveLogNotWritten(const std::string& why) {
  // The mutex and the set are shared by every engine in the process, so a reason that several
  // engines find is logged once.
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard lock(mutex);
    // The reason is marked as said before the logger is tried, so a logger that cannot be made
    // drops that warning for good instead of being retried. The lock ends here, so the logger call
    // runs without it.
    if (!said.insert(why).second) return;
  }
  ComPtr<IVexaLogger> logger;
  // Any failure to make the logger is silent: FinalConstruct goes on either way.
  if (FAILED(CoCreateInstance(CLSID_VexaLogger, nullptr, static_cast<CLSCTX>(23), IID_IVexaLogger,
                              logger.PutVoid())) ||
      !logger) {
    return;
  }
  Bstr component(u"vexasdk"), type(u"WARN");
  Bstr text = Bstr::FromUtf8("CVEXAVCDEngine::FinalConstruct - The drive log is not written: " +
                             base::EscapeForDisplay(why) + ".");
  logger->WriteMessage(component.Get(), type.Get(), text.Get());
}

}  // namespace

// The plain codes are the interface's, number for number.
#define VEXA_SAME_CODE(name) \
  static_assert(static_cast<LONG>(EngineCode::k##name) == VEXAEngineResult##name, #name)
// Each assertion stops the build when an EngineCode number drifts from its interface result.
// ToResult in Engine.h relies on this, since it only casts.
VEXA_SAME_CODE(Success);
VEXA_SAME_CODE(Pending);
VEXA_SAME_CODE(ObjectCreateFail);
VEXA_SAME_CODE(GUIDCreationFail);
VEXA_SAME_CODE(ParameterOutOfBounds);
VEXA_SAME_CODE(ParameterInvalid);
VEXA_SAME_CODE(InvalidFileFormat);
VEXA_SAME_CODE(TimeConversionFail);
VEXA_SAME_CODE(NamingFail);
VEXA_SAME_CODE(TempSpaceLimitReached);
VEXA_SAME_CODE(GeneralIOFail);
VEXA_SAME_CODE(TemporaryDirFail);
VEXA_SAME_CODE(StillDelayFail);
VEXA_SAME_CODE(AddAudioTrackFail);
VEXA_SAME_CODE(AddFileFail);
VEXA_SAME_CODE(AddFilesFail);
VEXA_SAME_CODE(AddAutorunFail);
VEXA_SAME_CODE(StillImageProcessingFail);
VEXA_SAME_CODE(EnumConversionFail);
VEXA_SAME_CODE(DiscTooSmall);
VEXA_SAME_CODE(UnsupportedDiscFS);
VEXA_SAME_CODE(BrellSuccess);
VEXA_SAME_CODE(BrellPending);
VEXA_SAME_CODE(BrellReadFail);
VEXA_SAME_CODE(BrellWriteFail);
VEXA_SAME_CODE(BrellCancel);
VEXA_SAME_CODE(BrellException);
VEXA_SAME_CODE(BrellOtherFail);
VEXA_SAME_CODE(BrellDLLError);
VEXA_SAME_CODE(BrellUnknown);
VEXA_SAME_CODE(BrellAddFileWFail);
VEXA_SAME_CODE(BrellAddAudioFileWFail);
VEXA_SAME_CODE(BrellAddHardLinkWFail);
VEXA_SAME_CODE(BrellAddStillWFail);
VEXA_SAME_CODE(SubmoduleSetTempDirectoryFail);
VEXA_SAME_CODE(SubmoduleSetStillDelayFail);
VEXA_SAME_CODE(SubmoduleSetTitleLinesFail);
VEXA_SAME_CODE(SubmoduleAddAudioTrackFail);
VEXA_SAME_CODE(SubmoduleAddFileFail);
VEXA_SAME_CODE(SubmoduleAddStillFail);
VEXA_SAME_CODE(SubmoduleAddTitleStillFail);
VEXA_SAME_CODE(SubmoduleStartPremasterFail);
VEXA_SAME_CODE(SubmoduleCleanFail);
VEXA_SAME_CODE(SubmoduleSetStillTitleDelayFail);
VEXA_SAME_CODE(SubmoduleRipAudioFail);
VEXA_SAME_CODE(SubmoduleMethodFail);
VEXA_SAME_CODE(HelpermoduleMethodFail);
#undef VEXA_SAME_CODE

namespace {

// A null out pointer gives E_POINTER, and a failed allocation gives E_OUTOFMEMORY with *out null.
// The last result is not touched, so reading it does not overwrite it.
HRESULT OutText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = Bstr::FromUtf8(text).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

CVEXAVCDEngine::CVEXAVCDEngine() = default;

CVEXAVCDEngine::~CVEXAVCDEngine() = default;

// A clock from the environment wins, which lets tests fix the time; a null one means the real
// clock.
const base::Clock& CVEXAVCDEngine::Clock() const { return env_.clock ? *env_.clock : base::Clock::Real(); }

// Each calendar field is narrowed to WORD one by one; the values are assumed to fit.
SYSTEMTIME CVEXAVCDEngine::LocalNow() const {
  const base::CalendarTime t = Clock().LocalNow();
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDayOfWeek = static_cast<WORD>(t.dayOfWeek);
  st.wDay = static_cast<WORD>(t.day);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  st.wMilliseconds = static_cast<WORD>(t.milliseconds);
  return st;
}

std::optional<SYSTEMTIME> CVEXAVCDEngine::GivenTime(DATE date) const {
  if (date == 0.0) return std::nullopt;
  SYSTEMTIME st{};
  // When VariantTimeToSystemTime rejects the DATE, the zeroed st is replaced whole by the engine's
  // start time.
  if (!VariantTimeToSystemTime(date, &st)) st = startTime_;
  return st;
}

// ---- Construction and release ------------------------------------------------

HRESULT CVEXAVCDEngine::FinalConstruct() {
  // The state is set to Init first, and it only advances at the very end. An early return
  // therefore leaves Init, which FinalRelease reads to skip cleaning work folders.
  static constexpr char kMethod[] = "CVEXAVCDEngine::FinalConstruct";
  state_ = VEXAEngineInit;
  // S_FALSE (COM already initialized on this thread) also counts as success. It still needs the
  // matching CoUninitialize in FinalRelease.
  comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
  env_ = CurrentEngineEnvironment();

  std::string bindError;
  // A missing bind routine counts as a failed bind. The drive session is bound in either case,
  // possibly to a null layer.
  const bool bound = env_.bind && env_.bind(&lib_, &bindError);
  drive_.Bind(lib_.drives);
  // The first missing piece, in this order, picks the message. For example, when the disc library
  // is loaded but the drive table is not, the result is the cdrtable message with E_POINTER.
  if (!bound) {
    if (!lib_.discpak) {
      return Fail(kMethod, "VEXAVCDEngine::FinalConstruct - Failed to load Brell libraries",
                  VEXAEngineResultBrellDLLError, E_FAIL);
    }
    if (!lib_.haveDriveTable) {
      return Fail(kMethod, "VEXAVCDEngine::FinalConstruct - Failed to create the cdrtable",
                  VEXAEngineResultBrellDLLError, E_POINTER);
    }
    if (!lib_.haveTransportTable) {
      return Fail(kMethod, "VEXAVCDEngine::FinalConstruct - Failed to create the comstable",
                  VEXAEngineResultBrellDLLError, E_POINTER);
    }
    return Fail(kMethod, "VEXAVCDEngine::FinalConstruct - Failed to load Brell libraries",
                VEXAEngineResultBrellDLLError, E_FAIL);
  }

  // The drive-command log goes to the data folder: the product key's, else
  // (only when that key is missing) the SDK key's, else the user's own.
  std::string folder, valueName;
  // When the product key exists but has no APP_PATH_DATA, the folder stays empty and the user's
  // directory is used; the SDK key is not consulted then.
  if (reg::KeyExists(reg::Hive::LocalMachine, kProductKey)) {
    if (auto v = reg::GetString(reg::Hive::LocalMachine, kProductKey, "APP_PATH_DATA")) folder = *v;
    valueName = "APP_PATH_DATA";
  } else if (auto v = reg::GetString(reg::Hive::LocalMachine, kSdkKey, "SDK_PATH_DATA")) {
    folder = *v;
    valueName = "SDK_PATH_DATA";
  }
  std::string refused;
  if (folder.empty()) {
    folder = base::UserDataDirectory();
  } else {
    // A folder ConfiguredFolder refuses leaves its reason in refused, which picks the first
    // warning below.
    folder = base::ConfiguredFolder(valueName, folder, &refused);
  }
  if (!folder.empty()) {
    base::MakePrivateDirs(folder);
    // One drive log a run, begun anew: while another run (a second program
    // on the same data folder) is still writing comslog.txt, this run's log
    // goes to the first of comslog-2.txt to comslog-8.txt that none writes,
    // so that neither run's lines are lost or mixed with the other's.
    comsLogPath_ = base::JoinPath(folder, "comslog.txt");
    lib_.drives->StartLog(comsLogPath_, false);
    // For example, with comslog.txt and comslog-2.txt held by other runs, the loop stops at
    // comslog-3.txt. With all eight held, comsLogPath_ ends at comslog-8.txt and the layer still
    // reports it held.
    for (int n = 2; n <= kDriveLogNames && lib_.drives->LogHeldElsewhere(); ++n) {
      comsLogPath_ = base::JoinPath(folder, "comslog-" + std::to_string(n) + ".txt");
      lib_.drives->StartLog(comsLogPath_, false);
    }
  }
  // A drive log refused (a FIFO, a folder or a link where it belongs), or
  // one the registry names no folder for (never begun in whatever folder
  // the program runs in), stays empty; the disc is made all the same, and
  // the program's log says why: where every one of the names is being
  // written by another run, that all of them are.
  if (!refused.empty()) {
    // Only one warning is given per construction: the refusal first, then all names held, then any
    // problem the layer itself reports.
    WarnDriveLogNotWritten(refused);
  } else if (lib_.drives->LogHeldElsewhere()) {
    // The folder named is that of the last path tried, which is the same folder for every name.
    WarnDriveLogNotWritten("all " + std::to_string(kDriveLogNames) + " drive logs of " + base::DirName(comsLogPath_) +
                           " (comslog.txt and comslog-2.txt to comslog-" + std::to_string(kDriveLogNames) +
                           ".txt) are being written by other runs");
  } else if (const std::string why = lib_.drives->LogProblem(); !why.empty()) {
    WarnDriveLogNotWritten(why);
  }

  wizard_ = std::make_unique<VCDWizard>(lib_.discpak, lib_.drives, Clock());
  menu_ = std::make_unique<ThumbnailBrowser2>(lib_.discpak, lib_.drives, Clock());
  // The wizard keeps a raw pointer to menu_, which is why FinalRelease resets wizard_ before
  // menu_.
  wizard_->SetMenuBuilder(menu_.get());
  // The callback takes doneSinkMutex_, so AdviseProcessDone cannot swap the sink while it is being
  // told. A null sink means nobody is told.
  wizard_->SetOnDone([this] {
    std::lock_guard lock(doneSinkMutex_);
    if (doneSink_) doneSink_->OnProcessDone();
  });

  // What must stay free on the work folder's disk: the product's
  // MIN_TEMP_SPACE, which the orchestrator checks at its start too.
  freeSpaceLimit_ = reg::GetDword(reg::Hive::LocalMachine, kProductKey, "MIN_TEMP_SPACE").value_or(200000000);
  // startTime_ is taken once, here. SessionId and the fallback of GivenTime both derive from it.
  startTime_ = LocalNow();
  // The storyboard holds references to *wizard_ and *menu_, so story_ is reset before them at
  // release.
  story_ = std::make_unique<Storyboard>(*wizard_, *menu_, startTime_);
  // CreateGUID already records its own failure; this Fail then overwrites the last result under
  // FinalConstruct's name.
  if (FAILED(CreateGUID(&engineGuid_))) {
    return Fail(kMethod, "VEXAVCDEngine::FinalConstruct - CreateGUID call failed", VEXAEngineResultGUIDCreationFail,
                E_FAIL);
  }

  ComPtr<IVEXAImgUtil> util;
  const HRESULT hr =
      CoCreateInstance(CLSID_VEXAImgUtil, nullptr, CLSCTX_ALL, com::IidOf<IVEXAImgUtil>(), util.PutVoid());
  if (FAILED(hr) || !util) {
    // PrefixWithErrorInfo takes the error information the failed creation left on the thread and
    // puts its description first.
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::FinalConstruct - Failed to create IVEXAImgUtil"),
                VEXAEngineResultObjectCreateFail, E_FAIL);
  }
  tools_ = std::make_unique<ComStillTools>(
      std::move(util), RecordRoutines{&CVEXAVCDEngine::StoreJPEGRecord, &CVEXAVCDEngine::JPEGRecordBytes,
                                      &CVEXAVCDEngine::GUIDtoStringGUID});
  // The storyboard only borrows the tools; CloseAlbum detaches them before tools_ is freed.
  story_->UseTools(tools_.get());

  state_ = VEXAEngineSpecifySources;
  SetLastResultOK(kMethod);
  return S_OK;
}

HRESULT CVEXAVCDEngine::AdviseProcessDone(IVEXAProcessDoneSink* sink) {
  std::lock_guard lock(doneSinkMutex_);
  doneSink_ = sink;
  return S_OK;
}

void CVEXAVCDEngine::FinalRelease() {
  // The drive log is stopped first, before the builder and drives go.
  if (lib_.drives) lib_.drives->StopLog();
  // The builder joins its worker before it goes, so no command reaches the
  // drive after this.
  CloseAlbum();
  // The storyboard goes before the wizard and menu it refers to. The drive goes last, after the
  // builder's worker can no longer use it.
  story_.reset();
  wizard_.reset();
  menu_.reset();
  drive_.Release();
  // Work folders are emptied only when construction got past Init. Their marks are removed in any
  // case.
  if (state_ != VEXAEngineInit) {
    for (const auto& root : oldTempRoots_) CleanDirectory(root);
    if (!folders_.root.empty()) CleanDirectory(folders_.root);
  }
  for (const auto& root : oldTempRoots_) base::UnmarkWorkFolder(root);
  if (!folders_.root.empty()) base::UnmarkWorkFolder(folders_.root);
  if (comInitialized_) CoUninitialize();
  comInitialized_ = false;
}

// The storyboard drops its pointers to the album and tools before these are destroyed, so it never
// holds freed objects.
void CVEXAVCDEngine::CloseAlbum() {
  if (story_) {
    story_->UseAlbum(nullptr);
    story_->UseTools(nullptr);
  }
  album_.reset();
  tools_.reset();
}

HRESULT CreateVEXAVCDEngine(REFIID iid, void** ppv) {
  return com::ComObject<CVEXAVCDEngine>::CreateInstance(iid, ppv);
}

// ---- The common frame --------------------------------------------------------------

HRESULT CVEXAVCDEngine::InterfaceSupportsErrorInfo(REFIID riid) {
  // Error information is set with IVEXAEngine's IID for every method, yet only that IID is
  // reported as supporting it.
  return riid == com::IidOf<IVEXAEngine>() ? S_OK : S_FALSE;
}

HRESULT CVEXAVCDEngine::SetEngineErrorInfo(const std::string& message, HRESULT hr) {
  // S_OK is turned into DISP_E_EXCEPTION so that setting error information never returns success.
  // S_FALSE, which Report uses for notes, passes through unchanged.
  if (hr == S_OK) hr = DISP_E_EXCEPTION;
  return com::ReportError(CLSID_VEXAVCDEngine, std::string_view(message), com::IidOf<IVEXAEngine>(), hr);
}

// Only the error information is set here; the last result is left as it was.
bool CVEXAVCDEngine::CheckImageBuilder(const char* method) {
  if (wizard_) return true;
  SetEngineErrorInfo(std::string(method) + " - VCDWizard not initialized.", E_FAIL);
  return false;
}

bool CVEXAVCDEngine::CheckDriveReady(const char* method) {
  // The drive table is checked before the current drive, so an engine with neither reports the
  // table.
  if (!lib_.haveDriveTable) {
    SetEngineErrorInfo(std::string(method) + " - Drive Table not initialized.", E_FAIL);
    return false;
  }
  if (!drive_.current()) {
    SetEngineErrorInfo(std::string(method) + " - Drive Object not initialized.", E_FAIL);
    return false;
  }
  return true;
}

HRESULT CVEXAVCDEngine::SetLastResultOK(const char* method) {
  std::lock_guard lock(resultMutex_);
  lastMethod_ = method;
  lastMessage_ = "S_OK";
  lastCode_ = VEXAEngineResultSuccess;
  return S_OK;
}

// The result is always S_OK; the HRESULT the client gets comes from the caller.
HRESULT CVEXAVCDEngine::SetLastResult(const char* method, const std::string& message, VEXAEngineResult code) {
  std::lock_guard lock(resultMutex_);
  lastMethod_ = method;
  lastMessage_ = message;
  lastCode_ = code;
  return S_OK;
}

// The last result is recorded first. The return value is what ReportError gives for hr.
HRESULT CVEXAVCDEngine::Fail(const char* method, const std::string& message, VEXAEngineResult code, HRESULT hr) {
  SetLastResult(method, message, code);
  return SetEngineErrorInfo(message, hr);
}

HRESULT CVEXAVCDEngine::Report(const char* method, const Result& result) {
  switch (result.kind()) {
    case Result::Kind::kOk:
      SetLastResultOK(method);
      // A success with a note: S_FALSE, the note as the error description.
      if (!result.message().empty()) return SetEngineErrorInfo(result.message(), S_FALSE);
      return S_OK;
    // A refusal sets error information but leaves the last result as it was.
    case Result::Kind::kRefused:
      return SetEngineErrorInfo(result.message(), E_FAIL);
    // A callee failure records the last result but sets no error information.
    case Result::Kind::kCallee:
      SetLastResult(method, result.message(), ToResult(result.code()));
      return E_FAIL;
    case Result::Kind::kRecorded:
      break;
  }
  // The failure's own method name wins over the caller's when the result carries one.
  const std::string& name = result.method().empty() ? std::string(method) : result.method();
  SetLastResult(name.c_str(), result.message(), ToResult(result.code()));
  // A file the work folder's disk had no room for fails with that kind's
  // result code (STG_E_MEDIUMFULL, E_DISK_QUOTA_EXCEEDED), so the client
  // knows the system's reason by the code; any other failure E_FAIL.
  return SetEngineErrorInfo(result.message(), com::NoRoomResult(result.systemError()));
}

std::string CVEXAVCDEngine::PrefixWithErrorInfo(const std::string& message) {
  const com::ErrorText e = com::TakeError();
  // The thread's error information is taken (consumed) even when its description is empty and the
  // message is returned unchanged.
  if (!e.present || e.description.empty()) return message;
  return e.Utf8Description() + "\n" + message;
}

// ---- IVEXAEngine ----------------------------------------------------------------------

HRESULT CVEXAVCDEngine::get_StoryboardStillsSlideshow1(IVEXAStoryboardStillsSlideshow1** pVal) {
  static constexpr char kMethod[] = "IVEXAEngine::get_StoryboardStillsSlideshow1";
  static constexpr char kPrefix[] = "VEXAVCDEngine::get_StoryboardStillsSlideshow1 - ";
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (FAILED(static_cast<IVEXAEngine*>(this)->QueryInterface(com::IidOf<IVEXAStoryboardStillsSlideshow1>(),
                                                                reinterpret_cast<void**>(pVal)))) {
    *pVal = nullptr;
    return Fail(kMethod, "IVEXAEngine::get_StoryboardStillsSlideshow1 - Cannot create StoryboardStillsSlideshow1",
                VEXAEngineResultObjectCreateFail);
  }
  // The caller's reference is handed back only when everything below works.
  ComPtr<IVEXAStoryboardStillsSlideshow1> view = ComPtr<IVEXAStoryboardStillsSlideshow1>::Attach(*pVal);
  *pVal = nullptr;

  // Each call recomputes the session identifier from the start time and hands it to the naming
  // rules.
  sessionId_ = SessionId();
  story_->Names().SetSessionId(sessionId_);
  ComPtr<IStillsSlideShow1> album;
  if (FAILED(CoCreateInstance(CLSID_StillsSlideShow1, nullptr, CLSCTX_ALL, com::IidOf<IStillsSlideShow1>(),
                              album.PutVoid()))) {
    return Fail(kMethod, PrefixWithErrorInfo(std::string(kPrefix) + "Failed to create IVEXAXML::IStillsSlideShow1"),
                VEXAEngineResultObjectCreateFail);
  }
  ComPtr<IStillsSlideShow1XML> mapper;
  if (FAILED(CoCreateInstance(CLSID_StillsSlideShow1XML, nullptr, CLSCTX_ALL, com::IidOf<IStillsSlideShow1XML>(),
                              mapper.PutVoid()))) {
    return Fail(kMethod,
                PrefixWithErrorInfo(std::string(kPrefix) + "Failed to create IVEXAXML::IStillsSlideShow1XML"),
                VEXAEngineResultObjectCreateFail);
  }
  ComPtr<ISeqOfStillImage> stills;
  if (FAILED(album->get_stillImages(stills.Put()))) {
    return Fail(kMethod, PrefixWithErrorInfo(std::string(kPrefix) + "IVEXAXML->get_stillImages failed"),
                VEXAEngineResultObjectCreateFail);
  }
  ComPtr<ISeqOfAudio> audios;
  if (FAILED(album->get_audios(audios.Put()))) {
    return Fail(kMethod, PrefixWithErrorInfo(std::string(kPrefix) + "IVEXAXML->get_audios failed"),
                VEXAEngineResultObjectCreateFail);
  }
  ComPtr<ITitleSlide> titleSlide;
  if (FAILED(album->get_titleSlide(titleSlide.Put()))) {
    return Fail(kMethod, PrefixWithErrorInfo(std::string(kPrefix) + "IVEXAXML->get_titleSlide failed"),
                VEXAEngineResultObjectCreateFail);
  }
  // The album file holds seconds (the engine keeps milliseconds).
  if (FAILED(album->put_stillDelay(story_->StillDelay() / 1000))) {
    return Fail(kMethod, PrefixWithErrorInfo(std::string(kPrefix) + "IVEXAXML->put_stillDelay failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  // Integer division truncates: a visible time of 2500 ms is written as 2 seconds.
  if (FAILED(album->put_stillTitleVisibleTime(story_->StillTitleVisibleTime() / 1000))) {
    return Fail(kMethod, PrefixWithErrorInfo(std::string(kPrefix) + "IVEXAXML->put_stillTitleVisibleTime failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  std::string guid;
  // CreateStringGUID records its own failure; this Fail overwrites it under this method's name.
  if (FAILED(CreateStringGUID(&guid))) {
    return Fail(kMethod, std::string(kPrefix) + "CreateStringGUID call failed", VEXAEngineResultGUIDCreationFail);
  }
  if (FAILED(album->put_identifier(Bstr::FromUtf8(guid).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo(std::string(kPrefix) + "IVEXAXML->put_identifier failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  // Only here, after every step has worked, are the album and its identifier replaced. Any earlier
  // failure leaves the previous album in use.
  album_ = std::make_unique<ComAlbum>(album, mapper, stills, audios, titleSlide);
  story_->UseAlbum(album_.get());
  albumIdentifier_ = guid;
  *pVal = view.Detach();
  return SetLastResultOK(kMethod);
}

HRESULT CVEXAVCDEngine::get_Premaster(IVEXAPremaster** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // The same object implements every interface, so this only hands out another view of it; failure
  // means QueryInterface refused.
  if (FAILED(static_cast<IVEXAEngine*>(this)->QueryInterface(com::IidOf<IVEXAPremaster>(),
                                                                reinterpret_cast<void**>(pVal)))) {
    *pVal = nullptr;
    return Fail("IVEXAEngine::get_Premaster", "IVEXAEngine::get_Premaster - Cannot create Premaster",
                VEXAEngineResultObjectCreateFail);
  }
  return SetLastResultOK("IVEXAEngine::get_Premaster");
}

HRESULT CVEXAVCDEngine::get_Burner(IVEXABurner** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (FAILED(static_cast<IVEXAEngine*>(this)->QueryInterface(com::IidOf<IVEXABurner>(),
                                                                reinterpret_cast<void**>(pVal)))) {
    *pVal = nullptr;
    return Fail("IVEXAEngine::get_Burner", "IVEXAEngine::get_Burner - Cannot create Burner",
                VEXAEngineResultObjectCreateFail);
  }
  return SetLastResultOK("IVEXAEngine::get_Burner");
}

HRESULT CVEXAVCDEngine::get_DriveMgr(IVEXADriveMgr** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (FAILED(static_cast<IVEXAEngine*>(this)->QueryInterface(com::IidOf<IVEXADriveMgr>(),
                                                                reinterpret_cast<void**>(pVal)))) {
    *pVal = nullptr;
    return Fail("IVEXAEngine::get_DriveMgr", "IVEXAEngine::get_DriveMgr - Cannot create Drive Manager",
                VEXAEngineResultObjectCreateFail);
  }
  return SetLastResultOK("IVEXAEngine::get_DriveMgr");
}

// Makes a fresh work directory "zzzXXXXXX" inside tempPath and its folders,
// by absolute paths: the process's working directory is never changed.
HRESULT CVEXAVCDEngine::SetTempDirectory(BSTR tempPath) {
  static constexpr char kMethod[] = "IVEXAEngine::SetTempDirectory";
  WorkFolders folders;
  const Result made = MakeWorkFolders(Narrow(tempPath), &folders);
  // A work root is adopted whenever one was made, even when a later folder failed. The previous
  // root is kept for cleanup at release.
  if (!folders.root.empty()) {
    // An earlier work directory may still hold files the disc refers to; it
    // goes with the engine.
    if (!folders_.root.empty()) oldTempRoots_.push_back(folders_.root);
    folders_ = folders;
    // The wizard gets the member string's c_str, which stays valid until folders_ is next
    // assigned.
    wizard_->SetTempDirectory(folders_.root.c_str());
  }
  // Once true, tempReady_ stays true: a later call that fails keeps readiness from an earlier
  // success.
  if (made.ok()) tempReady_ = true;
  if (!folders.root.empty()) story_->UseWorkFolders(folders_, tempReady_);
  return Report(kMethod, made);
}

HRESULT CVEXAVCDEngine::get_EngineState(VEXAEngineState* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = state_;
  return SetLastResultOK("IVEXAEngine::get_EngineState");
}

HRESULT CVEXAVCDEngine::GetLastResultCode(VEXAEngineResult* pVal) {
  if (!pVal) return E_POINTER;
  // The lock matches the writers, since an audio-CD read on another thread may record a result at
  // the same time.
  std::lock_guard lock(resultMutex_);
  *pVal = lastCode_;
  return S_OK;
}

HRESULT CVEXAVCDEngine::GetLastResultMsg(BSTR* pVal) {
  std::lock_guard lock(resultMutex_);
  return OutText(lastMessage_, pVal);
}

HRESULT CVEXAVCDEngine::GetLastResultMethod(BSTR* pVal) {
  std::lock_guard lock(resultMutex_);
  return OutText(lastMethod_, pVal);
}

HRESULT CVEXAVCDEngine::GetSpecVersion(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = SysAllocString(kVEXAEngineSpecVersion);
  if (!*pVal) return E_OUTOFMEMORY;
  return SetLastResultOK("IVEXAEngine::GetSpecVersion");
}

// ---- Shared routines ------------------------------------------------------------------

HRESULT CVEXAVCDEngine::CreateGUID(GUID* out) {
  // On failure, the last result is recorded under the createGUID name and error information is
  // set.
  if (FAILED(CoCreateGuid(out))) {
    return Fail("IVEXAEngine::createGUID", "VEXAVCDEngine::CreateGUID - Failed to create a GUID",
                VEXAEngineResultGUIDCreationFail);
  }
  return S_OK;
}

std::string CVEXAVCDEngine::GUIDtoStringGUID(const GUID& g) {
  // 36 characters plus the terminating zero. Data4 bytes print as two hex digits each, so a GUID
  // whose fields are all zero gives 00000000-0000-0000-0000-000000000000.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

HRESULT CVEXAVCDEngine::CreateStringGUID(std::string* out) {
  // *out is written only on success; on failure it keeps whatever it held.
  GUID g{};
  if (FAILED(CreateGUID(&g))) {
    return Fail("IVEXAEngine::createGUID", "VEXAVCDEngine::CreateStringGUID - CreateGUID call failed",
                VEXAEngineResultGUIDCreationFail);
  }
  *out = GUIDtoStringGUID(g);
  return S_OK;
}


}  // namespace vexa::engine
