// The class behind VEXAWizard1 (not a public header: creators use
// idl/vexawiz.h and class creation).
#pragma once

#include <map>

#include <QPointer>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "idl/vexawiz.h"
#include "platform/base/UniqueFd.h"
#include "wizard/common/WizUtil.h"

class QApplication;

namespace vexa::wiz {

class CvexaPropSheet;
class CVexaWizStill;

class CVEXAWizard1 : public vexa::com::ComObjectRoot,
                     public vexa::com::DispatchImpl<CVEXAWizard1, IVEXAWizard1>,
                     public vexa::com::SupportErrorInfoImpl<IVEXAWizard1> {
 public:
  using Interfaces =
      vexa::com::InterfaceMap<IVEXAWizard1, vexa::com::Via<IDispatch, IVEXAWizard1>, ISupportErrorInfo>;
  static std::span<const vexa::com::DispatchEntry<CVEXAWizard1>> DispatchTable();

  HRESULT FinalConstruct();
  void FinalRelease();

  HRESULT AddAudioTrack(BSTR audioFile, DATE creationTime) override;
  HRESULT AddStill(BSTR stillFile, BSTR stillTitle, DATE creationTime,
                   VEXAWizPictureSizingBehaviour pictureSizingBehaviour, LONG rotateDegrees,
                   VARIANT_BOOL isTitleStill) override;
  HRESULT SetFileSystemSupport(VEXAWizFileSystemSupport fileSystem) override;
  HRESULT SetStillDelay(LONG delay) override;
  HRESULT SetStillTitleVisibleTime(LONG delay) override;
  HRESULT SetTVSystem(VEXAWizTVSystem tvSystem) override;
  HRESULT SetTitleLines(BSTR title1, BSTR title2, BSTR title3) override;
  HRESULT CreateVCD() override;
  HRESULT SetStartScreen(VEXAWizStartScreen startScreen) override;
  HRESULT SetBurnSpeed(LONG burnSpeed) override;
  HRESULT AddImageListFile(BSTR imageListFilePath) override;
  HRESULT AddImageDirectory(BSTR imagedirectoryPath) override;
  HRESULT AddAlbumFile(BSTR albumFilePath, VEXAWizAlbumFormat albumFormat) override;
  HRESULT SetPaperSize(VEXAWizPaperSize paperSize) override;
  HRESULT GetErrorCode(VEXAWizErrorCode* errorCode) override;
  HRESULT Init(BSTR tempDirectory, VARIANT_BOOL doClean) override;
  HRESULT SetDefaultTitle() override;

 private:
  // Whether the file is a picture the disc can use: it exists, its kind is
  // one of the image extension list and it can be read as a picture. A file
  // that is not is logged with why and goes to the invalid list.
  bool CheckImageFile(const std::string& path);
  // Whether the file's kind ("*." and its extension, any case) is in the
  // image extension list.
  bool ImageKindListed(const std::string& path) const;
  // Why the file is no picture the disc can use ("" when it is one), as
  // CheckImageFile finds it, without logging; *said (if given) is the log's
  // line for it.
  std::string StillProblem(const std::string& path, std::string* said);
  // Puts a checked picture in the session album; fails (code 7, failure
  // box) when the album cannot take it.
  HRESULT AddCheckedStill(const std::string& path, BSTR stillTitle, DATE creationTime,
                          VEXAWizPictureSizingBehaviour pictureSizingBehaviour, LONG rotateDegrees,
                          VARIANT_BOOL isTitleStill);
  void RefuseStill(const std::string& path, const std::string& why);
  // Why a picture cannot be read ("" when it can).
  static std::string ReadPictureProblem(const std::string& path);
  // Reads the pictures of a kind the disc takes among `paths` at once, on
  // the shared workers, for CheckImageFile to take its answers from.
  void ReadPicturesAhead(const std::vector<std::string>& paths);
  // False when the user cancelled; *option, *valid and *why (why the music
  // will not play) as the check found. The album's music that will not
  // play is not asked about here (see m_albumMusicRefused), nor music given
  // after the album's music that plays, which stays (see m_albumMusic).
  bool CheckAudioFile(const std::string& path, std::string* option, bool* valid, std::string* why);
  // Why the music will not play, logged ("" when it will); *option as the
  // check finds.
  std::string AudioFileProblem(const std::string& path, std::string* option);
  struct RefusedMusic {
    std::string music;
    std::string why;
  };
  // A line for each music file that will not play, with why.
  std::string NamedMusicLines(const std::vector<RefusedMusic>& refused);
  // The question whether to go on without music, after a line for each
  // music file that will not play and why; true on OK.
  bool AskToGoOnWithoutMusic(const std::vector<RefusedMusic>& refused);
  bool AddStills(const std::vector<std::unique_ptr<CVexaWizStill>>& list);
  // False when the disc is not to be made; *cancelled says the user chose so.
  // alsoSay (when not empty) is said with the question about the pictures
  // left out; *said tells whether it was.
  bool DealWithInvalidStills(bool* cancelled, const std::string& alsoSay, bool* said);
  // Takes the lock of an open wizard in folder, the folder of the session
  // album and the settings file ("" for the current folder), for this
  // object's life; false when another wizard holds it. A lock file that
  // cannot be opened or locked is logged and not waited for: true.
  bool TakeOpenLock(const std::string& folder);
  // Clears the stored session's pictures once per object.
  bool ResetStillsOnce();
  // Tells the person how many pictures of the session cannot be found, and
  // in which folders, when some were set aside (and logs them all).
  void TellSetAsideStills();

  // The services this object's parts take: one set per wizard object.
  WizServices m_wiz;
  // The user's lock of an open wizard, held while this object lives.
  vexa::base::UniqueFd m_openLock;
  std::string m_sessionAlbumPath;
  StringArray m_imageExtensions;
  StringArray m_audioExtensions;
  StringArray m_invalidStills;
  StringArray m_invalidWhy;  // why each invalid picture cannot be used, at the same place
  // ReadPicturesAhead's answers not yet taken: path, and why it cannot be
  // read ("" when it can).
  std::map<std::string, std::string> m_readAhead;
  // The album's music that will not play, in the album's order. Whether
  // the disc goes without music is asked once it is known whether music
  // given after it (the album's next, or the command line's) plays in its
  // place: at that music, or when the wizard starts.
  std::vector<RefusedMusic> m_albumMusicRefused;
  bool m_addingAlbumMusic = false;  // AddAudioTrack works for AddAlbumFile
  // The album's music that plays, until music given after it takes its
  // place; music given after it that will not play leaves it in place.
  std::string m_albumMusic;
  bool m_someInvalid = false;
  bool m_someAdded = false;
  bool m_stillsReset = false;
  VEXAWizStartScreen m_startScreen = VEXAWizWelcome;
};

HRESULT CreateVEXAWizard1(REFIID iid, void** ppv);

// Whether the wizard's windows have somewhere to go: an application object
// already made, or a window system Qt can open now (see QtPlatformUsable).
bool WindowSystemUsable();

// A QApplication for the wizard's windows when its host has none.
void EnsureApplication();

}  // namespace vexa::wiz
