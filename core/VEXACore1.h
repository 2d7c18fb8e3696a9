// CVEXACore1: the burn orchestrator object behind IVEXACore1. It takes the
// settings, pictures, music and files of a disc, hands them to the disc
// engine through the engine driver and to the album document through the
// album access object, and runs the disc creation with its status dialog,
// messages and error codes.
//
// Every object owns its own utilities (logger, strings, pending error text),
// album, engine driver and user interface, so several objects may live in a
// process, one after the other or side by side. While a call is under way
// (and pumps the user interface) a further call into the object is refused.
//
// The class is the component's edge: its calls work through plain parts
// (FlowContext for the user interface and the result code, BurnFlow for the
// disc checks, premaster and burn) and turn their answers into HRESULTs and
// error information.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/CoreUtil.h"
#include "core/CoreXML.h"
#include "core/FlowContext.h"
#include "core/BurnFlow.h"
#include "core/ODBase.h"
#include "core/SleepGuard.h"
#include "core/UiPort.h"
#include "idl/VEXAImg.h"
#include "idl/vexacore.h"
#include "idl/vexalog.h"
#include "platform/base/Text.h"

namespace vexa::core {

// What the object takes from outside; each empty member gets the real one.
// Tests give their own (a fake engine, a scripted user interface, a clock
// that does not wait).
struct CoreServices {
  EngineFactory engine;
  std::function<HRESULT(IVexaLogger**)> logger;
  std::function<HRESULT(IVEXALocUtil**)> locale;
  std::function<std::unique_ptr<UiPort>(CVexaCoreUtil& util, bool windows)> ui;
  std::shared_ptr<FlowClock> clock;
  std::function<std::unique_ptr<InhibitorSource>()> inhibitor;
  std::function<bool(const std::string& dir, std::uint64_t* bytes)> freeSpace;
  // The system's temporary folder the default work directory is made in.
  std::string systemTemp;
  // The longest a quick erase may take before it counts as failed.
  std::chrono::milliseconds eraseDeadline{std::chrono::minutes(8)};
  // The longest the flow waits for a cancelled burn to stop.
  std::chrono::milliseconds burnStopDeadline{std::chrono::minutes(2)};

  void FillDefaults();
};

// The kinds of picture a disc takes, for the person ("JPEG, BMP, PNG, TIFF,
// GIF or PICT"): those SUPPORTED_FILE_FILTER lets through.
std::string PictureKindsTaken();
// The refused and passed-over files' texts, shared with the wizard.
using base::kRefusedShown;
using base::PassedOverText;
using base::RefusedList;

class CVEXACore1 : public com::ComObjectRoot,
                   public com::DispatchImpl<CVEXACore1, IVEXACore1>,
                   public com::SupportErrorInfoImpl<IVEXACore1>,
                   public IVEXACoreImageEstimate {
 public:
  using Interfaces =
      com::InterfaceMap<IVEXACore1, com::Via<IDispatch, IVEXACore1>, ISupportErrorInfo, IVEXACoreImageEstimate>;
  static std::span<const com::DispatchEntry<CVEXACore1>> DispatchTable();

  explicit CVEXACore1(CoreServices services = {});
  ~CVEXACore1();

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- IVEXACore1 ----
  HRESULT AddAudioTrack(BSTR srcAudioFile, BSTR originalAudioFile, DATE creationTime) override;
  HRESULT AddStill(BSTR stillFile, BSTR srcStillPath, BSTR stillTitle, DATE creationTime,
                   VEXACorePictureSizingBehaviour pictureSizingBehaviour, LONG rotateDegrees,
                   VARIANT_BOOL isTitleStill) override;
  HRESULT SetFileSystemSupport(VEXACoreFileSystemSupport fileSystem) override;
  HRESULT SetStillDelay(LONG delay) override;
  HRESULT SetStillTitleVisibleTime(LONG delay) override;
  HRESULT SetTVSystem(VEXACoreTVSystem tvSystem) override;
  HRESULT SetTitleLines(BSTR title1, BSTR title2, BSTR title3) override;
  HRESULT CreateVCD(VARIANT_BOOL testMode, VARIANT_BOOL verify, VARIANT_BOOL burnSafe) override;
  HRESULT GetErrorCode(VEXACoreErrorCode* errorCode) override;
  HRESULT AddImageListFile(BSTR imageListFilePath) override;
  HRESULT AddImageDirectory(BSTR imagedirectoryPath) override;
  HRESULT SetStatusMode(VARIANT_BOOL showStatusDlg) override;
  HRESULT SetLogFile(BSTR logFilePath, LONG maxlogSize) override;
  HRESULT Init(VEXACoreShowStatusLevel statusLevel, BSTR tempDirectory, VARIANT_BOOL doClean) override;
  HRESULT GetDriveSpeeds(VARIANT* driveSpeeds) override;
  HRESULT GetMaxBurnSpeed(LONG* maxSpeed) override;
  HRESULT AddAlbumFile(BSTR albumFilePath, VEXACoreAlbumFormat albumFormat) override;
  HRESULT SetLoggingLevel(VARIANT_BOOL logAll) override;
  HRESULT SetBurnSpeed(LONG burnSpeed) override;
  HRESULT CDDAToWav(BSTR CDDATrack, BSTR outWAVFile) override;
  HRESULT GetTrackInfo(BSTR CDDATrack, LONG* pTrackSize, double* pPlayTime, LONG* pTimeToRip) override;
  HRESULT SetPaperSize(VEXACorePaperSize paperSize) override;
  HRESULT SetTempDirectory(BSTR tempPath, VARIANT_BOOL doClean) override;
  HRESULT MakeDuplicate(VARIANT_BOOL showStatusDlg) override;
  HRESULT AddFile(BSTR sourceFile, BSTR dest8dot3Path, BSTR destJolietPath, DATE destCtime) override;
  HRESULT SetDefaultTitle() override;
  HRESULT GetNextDrive(VARIANT_BOOL showCDWriterError, VARIANT_BOOL* drivePresent) override;
  HRESULT GetDrivePath(BSTR* drivePath) override;
  HRESULT GetInquiry(BSTR* driveDescription) override;

  // For tests: the parts the object is made of.
  UiPort* Ui() const { return ui_.get(); }
  CVexaCoreUtil& Util() { return util_; }
  const std::string& WorkDirectory() const { return tempPath_; }
  const std::vector<std::string>& InvalidStills() const { return invalidStills_; }
  LONG BurnSpeed() const { return burnSpeed_; }

 private:
  friend class CallGuard;

  // ---- the calls, as the object makes them of itself ----
  // Plain parts: text as UTF-8, answers true or false with the texts and
  // the result code left as the interface method leaves them; the interface
  // methods convert their arguments and turn the answer into an HRESULT.
  bool DoAddAudioTrack(const std::string& srcAudioFile, const std::string& originalAudioFile, DATE creationTime);
  bool DoAddStill(const std::string& stillFile, const std::string& srcStillPath, const std::string& stillTitle,
                  DATE creationTime, LONG sizing, LONG rotateDegrees, std::int16_t isTitleStill);
  bool DoSetFileSystemSupport(LONG fileSystem);
  // The file system the caller chose, or the default when it chose none
  // (it is optional): the engine needs one before the first picture, file,
  // title or music goes into the image. method names the caller's call.
  bool SettleFileSystem(const std::string& method);
  bool DoSetStillDelay(LONG delay);
  bool DoSetStillTitleVisibleTime(LONG delay);
  bool DoSetTVSystem(LONG tvSystem);
  bool DoSetTitleLines(const std::string& title1, const std::string& title2, const std::string& title3);
  // The three flags go to the engine as the caller gave them.
  bool DoCreateVCD(std::int16_t testMode, std::int16_t verify, std::int16_t burnSafe);
  bool DoAddImageListFile(const std::string& path);
  bool DoAddImageDirectory(const std::string& path);
  bool DoInit(LONG statusLevel, const std::string& tempDirectory, bool doClean);
  bool DoAddAlbumFile(const std::string& albumFilePath, LONG albumFormat);
  bool DoSetBurnSpeed(LONG burnSpeed);
  bool DoCDDAToWav(const std::string& track, const std::string& outWAVFile);
  bool DoSetPaperSize(LONG paperSize);
  bool DoSetTempDirectory(const std::string& tempPath, bool doClean);
  bool DoMakeDuplicate();
  // A path left out (nullopt) reaches the engine as none.
  bool DoAddFile(const std::string& sourceFile, const std::optional<std::string>& dest8dot3Path,
                 const std::optional<std::string>& destJolietPath, DATE destCtime);
  bool DoSetDefaultTitle();
  bool DrivePath(std::string* path);

  // ---- the interface methods with out-arguments ----
  HRESULT DoGetDriveSpeeds(VARIANT* driveSpeeds);
  HRESULT DoGetMaxBurnSpeed(LONG* maxSpeed);
  HRESULT DoGetTrackInfo(BSTR track, LONG* trackSize, double* playTime, LONG* timeToRip);

  // ---- IVEXACoreImageEstimate ----
  HRESULT EstimateImage(const BSTR* stillFiles, LONG count, VARIANT_BOOL titleStill, LONG stillDelay, BSTR musicFile,
                        LONGLONG* sectors, LONGLONG* discSectors) override;
  HRESULT DoEstimateImage(const BSTR* stillFiles, LONG count, VARIANT_BOOL titleStill, LONG stillDelay,
                          BSTR musicFile, LONGLONG* sectors, LONGLONG* discSectors);
  HRESULT DoGetNextDrive(VARIANT_BOOL showCDWriterError, VARIANT_BOOL* drivePresent);
  HRESULT DoGetDrivePath(BSTR* drivePath);
  HRESULT DoGetInquiry(BSTR* driveDescription);

  // ---- the image utility ----
  // The title picture of the three lines at file (NTSC or PAL size). A line
  // too wide for the picture is drawn smaller or cut; the log and the
  // status say which. *noRoom: the errno of a picture the disk had no room
  // for, as the utility's result code tells it (0 for any other failure).
  bool MakeTitleStill(const std::string& line1, const std::string& line2, const std::string& line3,
                      const std::string& file, const std::string& face, LONG primarySize, LONG secondarySize,
                      bool ntsc, int* noRoom);
  // Logs and tells the user that a picture's caption has characters no
  // installed font can draw (the slide show shows boxes for them).
  void NoteCaptionBoxes(const std::string& picture, const std::string& caption);
  // Logs the controls (StoredCaptionToDraw) left out of a picture's
  // caption, with the caption as it is drawn.
  void NoteCaptionControls(const std::string& picture, const std::string& caption,
                           const std::vector<std::string>& controls);
  // An album file's title lines as they are drawn: DEL and the C1 controls
  // an album file may hold are left out, a next line U+0085 stands as a
  // space (a title line is drawn on one line), and each line that held any
  // is named in the log by method, with the line as drawn. Title lines
  // typed on the command line are refused with them instead.
  void StoredTitleLines(const char* method, const std::u16string* stored, std::string* drawn);

  // ---- reporting ----
  // Music that will not play, as said in the log and to the person.
  struct RefusedMusic {
    std::string problem;  // the log's line
    std::string music;
    std::string why;
  };
  // The failure report: the status dialog hidden, the text added to the
  // pending error text, and the pending error text raised as the call's
  // error information. E_FAIL always.
  HRESULT Fail(const std::string& text, bool withSystemText = false);
  // problem is the log's text; music (when there is a file) and why name
  // the music that will not play for the log and the person.
  bool ReportAudioProblem(const std::string& problem, const std::string& music = "", const std::string& why = "",
                          bool withSystemText = false);
  // The question whether to go on without music, after the lines that name
  // the music that will not play; false when the person says no (a cancel)
  // or nobody can be asked (the failure, with text).
  bool AskToGoOnWithoutMusic(const std::string& text, const std::string& named, bool withSystemText);
  // Before the disc is made: the album's music that will not play, with no
  // other music given in its place, brings the question now.
  bool SettleAlbumMusic();
  // Music that plays in place of the album's music that will not play:
  // said in the log and asked of the person, who may stop (false, a cancel).
  bool SayWhatPlaysInPlaceOfAlbumMusic(const std::string& music);
  // The lines that name each music file that will not play, with why.
  std::string NamedMusicLines(const std::vector<RefusedMusic>& refused);
  bool ReportTempSpace();
  // The work folder could not be made in the system's temporary folder:
  // said with that folder, the system's reason and what to do.
  void ReportTempFolder();

  // ---- the user interface ----
  StatusDialog& Status() { return flow_.Status(); }
  void EnsureUi(bool windows);
  // Tells the user interface how an interface call ended: a failure (not
  // the user's cancel) with its cause, or a run that ended well or was
  // cancelled, which clears it.
  void CallEnded(const char* method, HRESULT hr);

  // ---- the burn flow, over this object's context and engine driver ----
  BurnFlow MakeBurnFlow();

  // ---- album input and files ----
  bool AddStills(CVexaCoreXML& album, const std::string& baseFolder);
  bool DealWithInvalidStills();
  bool AddExtraODFiles();
  // *noRoom: the errno of a copy the work folder's disk had no room for.
  bool DiscCopyOfPage(std::string* source, std::string* why, int* noRoom);
  bool CheckTempSpace();
  bool CheckTempDirectory();
  bool MakeTempDirectory(std::string* path);
  bool GetTempFilePath(std::string* path);
  bool CleanTempDirectory();
  // *noRoom: the errno of a copy the work folder's disk had no room for
  // (ENOSPC, EDQUOT), else 0.
  bool CopyFromWriter(std::string* path, int* noRoom);
  bool CheckIfFileExists(const std::string& path, bool* exists, bool isAudio);
  bool GetTVSystem(LONG* tv);
  bool GetPaperSize(LONG* paper);
  static void AppendLineBreaks(int count, std::string* text);
  void ResetState();
  // Remembers a refused picture, with why when it is known (for the person
  // who is told which pictures could not be used).
  void Reject(const std::string& srcStillPath, const std::string& why = "");
  // The work folder's disk had no room left for what the run had to write
  // there (reason: the system's, "No space left on device" or "Disk quota
  // exceeded"): no fault of what was being added. Shown and logged with the
  // folder and what is free on its disk; the run ends there, and no disc is
  // made without what could not be written. False always.
  bool WorkFolderFull(const std::string& method, const std::string& what, const std::string& reason);
  // The system's reason the engine's work folder had no room, as the
  // driver has it ("the disk is full" when the engine gave none).
  std::string WorkFolderFullReason() const;
  // The pictures on the disc so far, the title picture included.
  LONG StillsOnDisc() const { return stillCount_ + (titleLinesSet_ ? 1 : 0); }
  // Room on the disc for `more` pictures, checked before the first of them
  // is added: a disc holds kVEXAEngineMaxStills pictures, the title picture
  // included. Too many: the user is told how many to remove and the call
  // fails (code VEXACoreTooManyStills). titleStill: the one to add is the
  // title picture.
  bool CheckStillRoom(const char* method, std::size_t more, bool titleStill = false);

  // ---- audio-CD ripping ----
  bool RipAudioTrackFromCD(const std::string& track, std::string* outPath, const std::string& extension);

  CoreServices services_;
  CVexaCoreUtil util_;
  // The user interface, the two status flags and the result code, as every
  // part of a call sees them.
  FlowContext flow_;
  std::unique_ptr<UiPort> ui_;
  std::unique_ptr<CVexaODBase> driver_;
  std::unique_ptr<CVexaCoreXML> albumXml_;
  std::unique_ptr<SleepGuard> sleep_;
  ComPtr<IVEXALocUtil> locale_;
  ComPtr<IVEXAImgUtil> imgUtil_;
  bool comInitialized_ = false;
  int callDepth_ = 0;

  bool stopOnBadStill_ = false;
  LONG statusLevel_ = VEXACoreShowStatusAll;
  LONG fileSystem_ = VEXACoreFSDefault;
  bool fileSystemSet_ = false;
  LONG stillDelay_ = 0;
  bool stillDelaySet_ = false;
  bool stillTitleTimeSet_ = false;
  bool tvSystemSet_ = false;
  bool paperSizeSet_ = false;
  bool titleLinesSet_ = false;
  bool audioTrackSet_ = false;
  std::string audioSource_;  // the music that plays, once audioTrackSet_
  // The album's music that will not play, in the album's order. Whether
  // the disc goes without music is asked once it is known whether other
  // music (the album's next, or vexa's /m: given after the album) plays in
  // its place: at that music, or at CreateVCD.
  std::vector<RefusedMusic> albumMusicRefused_;
  bool addingAlbumMusic_ = false;  // DoAddAudioTrack works for an album file
  LONG stillCount_ = 0;
  bool validSeen_ = false;
  bool invalidSeen_ = false;
  bool noStillsYet_ = true;
  bool workFolderFull_ = false;  // WorkFolderFull was met: no disc is made
  std::vector<std::string> invalidStills_;
  std::vector<std::string> invalidWhy_;  // beside invalidStills_, "" when not known
  // Why a folder given gave no picture (none of its own, its folders not
  // searched), for the message of a run left without any.
  std::vector<std::string> noPictureCauses_;
  std::string tempPath_;
  bool tempDirectorySet_ = false;
  bool cleanTempOnRelease_ = true;
  LONG burnSpeed_ = 2;
  bool burnSpeedSet_ = false;
  std::int16_t testMode_ = kFlagFalse;
  std::int16_t verify_ = kFlagFalse;
  std::int16_t burnSafe_ = kFlagTrue;
  LONG requiredMegabytes_ = 0;
  std::string tempDrive_;
  // Why the last work folder could not be made in the system's temporary
  // folder (an errno value), 0 when it was.
  int tempFolderError_ = 0;
};

HRESULT CreateVEXACore1(REFIID iid, void** ppv);

}  // namespace vexa::core
