#include "wizard/VEXAWizard1.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDrag>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "idl/vexasdk.h"
#include "platform/base/Executor.h"
#include "platform/base/File.h"
#include "platform/base/FolderEntry.h"
#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/display/Display.h"
#include "platform/imaging/Codec.h"
#include "uicommon/common/MonitorIPC.h"
#include "wizard/common/Language.h"
#include "wizard/dialogs/MessageBox.h"
#include "wizard/pages/PropSheet.h"
#include "wizard/session/DiscEstimate.h"
#include "wizard/session/ODVisual.h"
#include "wizard/session/SettingsFile.h"
#include "wizard/session/WizXML.h"
#include "wizard/ui/UiHelpers.h"
#include "wizard/update/UpdateCheck.h"

namespace vexa::wiz {

using vexa::com::Bstr;
using vexa::com::ComObject;
using vexa::com::DispatchEntry;
using vexa::com::DispMethod;
using vexa::com::Variant;
using vexa::reg::Hive;

namespace {

std::string Utf8(BSTR b) { return vexa::com::BstrToUtf8(b); }

// The three-letter abbreviation of the system's language, in the form the
// language bundles are named by ("ENU", "DEU", ...).
std::string LanguageAbbreviation() {
  const QLocale locale = QLocale::system();
  const QString name = locale.name();  // "en_US"
  const std::string lang = base::ToLowerAscii(name.left(2).toStdString());
  const std::string country = name.size() >= 5 ? name.mid(3, 2).toUpper().toStdString() : std::string();
  struct Entry {
    const char* lang;
    const char* abbreviation;
  };
  static const Entry kTable[] = {{"de", "DEU"}, {"fr", "FRA"}, {"es", "ESP"}, {"it", "ITA"}, {"ja", "JPN"},
                                 {"nl", "NLD"}, {"sv", "SVE"}, {"da", "DAN"}, {"fi", "FIN"}, {"nb", "NOR"},
                                 {"no", "NOR"}, {"ko", "KOR"}, {"pl", "PLK"}, {"ru", "RUS"}, {"cs", "CSY"}};
  // The C locale shows programs' texts untranslated, in US English.
  if (locale.language() == QLocale::C) return "ENU";
  if (lang == "en") {
    if (country == "GB") return "ENG";
    if (country == "AU") return "ENA";
    if (country == "CA") return "ENC";
    return "ENU";
  }
  if (lang == "pt") return country == "BR" ? "PTB" : "PTG";
  if (lang == "zh") return country == "TW" || country == "HK" ? "CHT" : "CHS";
  for (const Entry& e : kTable)
    if (lang == e.lang) return e.abbreviation;
  return std::string();
}

// Why a picture file cannot be read, for the person: the reader's words,
// without the file's name that its details begin with.
std::string UnreadablePictureReason(const imaging::Status& status, const std::string& path) {
  std::string why = status.Text();
  std::string detail = status.detail();
  for (const std::string& named : {path + ": ", path + " - ", path}) {
    if (detail.compare(0, named.size(), named) == 0) {
      detail.erase(0, named.size());
      break;
    }
  }
  if (!detail.empty()) why += (why.empty() ? "" : ": ") + detail;
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  return why.empty() ? std::string("it cannot be read as a picture") : why;
}

// A picture's or the music's path from the root of the file system: a
// relative path is taken from the current folder, where the file is found
// now, so that the session keeps it wherever the next wizard starts. "." steps are left out;
// ".." steps stay, since a link before one leads elsewhere.
std::string FullPath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty() || base::IsWindowsStylePath(path) || fs::path(path).is_absolute()) return path;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return path;
  fs::path full;
  for (const fs::path& step : cwd / path) {
    if (step != "." && !step.empty()) full /= step;
  }
  return full.string();
}

// The lock an open wizard holds, beside its session album and settings.
constexpr char kOpenLockName[] = "vexawiz-open.lock";

// What a wizard started while another is open sends that one: the monitor
// messaging's word that pictures are waiting for the application, which
// comes forward to take them.
constexpr unsigned kComeForwardMessage = ui::WM_USER + 13;

// The open wizard's end of the messaging: a wizard started while it is
// open asks it to come forward, and it brings its window to the front.
class ComeForwardEndpoint : public ui::CMonitorIPCWindow {
 public:
  ComeForwardEndpoint(const WizServices& wiz, QWidget* sheet) : m_wiz(wiz), m_sheet(sheet) {}
  long OnGotMedia(std::uintptr_t, std::intptr_t) override {
    m_wiz.LogInfo("CVEXAWizard1::CreateVCD - Another wizard was started while this one is open: this one comes "
                  "forward.");
    // The window the user works in now: a question or the orchestrator's
    // status while the disc is made, else the sheet.
    QWidget* front = QApplication::activeModalWidget();
    if (!front || !front->isVisible()) front = m_sheet && m_sheet->isVisible() ? m_sheet.data() : nullptr;
    if (!front) {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->isWindow()) {
          front = top;
          break;
        }
      }
    }
    if (!front) return 0;
    front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
    front->raise();
    front->activateWindow();
    return 0;
  }

 private:
  const WizServices& m_wiz;
  QPointer<QWidget> m_sheet;
};

}  // namespace

bool WindowSystemUsable() {
  return QApplication::instance() != nullptr || display::QtPlatformUsable();
}

namespace {

// Ends every window's own loop once the program is asked to stop (a
// signal), whatever is on screen: a question, a dialog or a file chooser
// over the sheet, the sheet itself, or a window of the orchestrator's while
// the disc is made; and a loop of the person's hand that no window owns: a
// drag held, an open menu (a right-button menu, a button's drop-down menu).
// The drag is cancelled and each menu closed as a click outside it closes
// it, nothing chosen; each window that runs a modal loop is closed from the
// top down as Escape closes it. So every loop ends and the wizard unwinds to
// where it looks for the request; the stop is then logged and the program
// ends with 128 + N, long before the last resort. Nothing asks on the way:
// a question asked once the stop has come is answered at once as Escape
// answers it (CvexaMessageBox), and the sheet closes without its question.
void CloseWindowsOnStop() {
  static QPointer<QTimer> watch;
  if (watch || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  watch = new QTimer(QCoreApplication::instance());
  QObject::connect(watch, &QTimer::timeout, [] {
    if (base::StopSignal() == 0) return;
    QDrag::cancel();
    while (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
      // A menu that stays open is tried again at the next turn.
      if (QApplication::activePopupWidget() == popup) break;
    }
    while (QWidget* top = QApplication::activeModalWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->reject();
      else top->close();
      // A window that stays (one that will not close) is tried again at
      // the next turn.
      if (QApplication::activeModalWidget() == top) break;
    }
  });
  watch->start(200);
}

}  // namespace

void EnsureApplication() {
  if (!QApplication::instance()) {
    // Made for a host without one and kept for the life of the process: the
    // orchestrator's windows live on it too, and Qt cannot take an
    // application object apart once the process has begun to exit.
    static int argc = 1;
    static char name[] = "vexa";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
  }
  CloseWindowsOnStop();
}

// ---- Creation and release ----------------------------------------------------------------

HRESULT CVEXAWizard1::FinalConstruct() {
  WizServices& m = m_wiz;
  m_startScreen = VEXAWizWelcome;
  m_someInvalid = m_someAdded = m_stillsReset = false;
  m.clean = -1;
  m.errorCode = VEXAWizSuccess;
  m.tempDirectoryGiven = false;
  m.fileSystemGiven = false;
  m.fileSystem = VEXAWizFSDefault;
  m.overCapacityWarn = true;

  if (FAILED(CoCreateInstance(CLSID_VexaLogger, nullptr, CLSCTX_ALL, IID_IVexaLogger, m.logger.PutVoid())) ||
      !m.logger) {
    m.logger.Reset();
    return E_FAIL;
  }
  // The wizard is windows and nothing else, and Qt ends the process when it
  // cannot open its window system: without one the wizard is not made, and
  // its creator is told why.
  if (!WindowSystemUsable()) {
    return m_wiz.Error("CVEXAWizard1::FinalConstruct - No display to show the wizard on: " +
                       display::QtPlatformProblem() +
                       " Run it in a desktop session, or make the disc with /r:status or /r:silent.");
  }
  m.tempDirectory.clear();

  std::string abbreviation = LanguageAbbreviation();
  if (abbreviation.size() != 3) {
    m_wiz.LogError("CVEXAWizard1::FinalConstruct - Cannot get 3 letter language abbreviation for loc.", false);
    abbreviation = "ENU";
  }

  std::string resourceAbbreviation;
  if (!CVexaWizUtil::ReadRegistryString(Hive::LocalMachine, kWizProductKey, "APP_LANG_ABBRV", &resourceAbbreviation) ||
      resourceAbbreviation.empty())
    return m_wiz.Error("CVEXAWizard1::FinalConstruct - Cannot get registry entry for resource dll abbrevation.");
  auto language = std::make_unique<CvexaLanguage>();
  if (std::string why; !language->Load(resourceAbbreviation, &why)) {
    // The line of old, and beside it what is missing, as the command line
    // says it.
    if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    return m_wiz.Error(std::string("CVEXAWizard1::FinalConstruct - Cannot load a resource dll.") +
                       (why.empty() ? "" : " " + why + "."));
  }
  m.language = std::move(language);

  // The session album and the settings file live in the user's
  // configuration folder, since the installation folder is read-only
  // (without one, in the current folder).
  const std::string folder = SessionFolder();

  // One wizard of a user is open at a time: a second one would write its
  // own pictures over the open one's session album and settings. It opens
  // neither, says so and sends the user to the open one.
  if (!TakeOpenLock(folder)) {
    EnsureApplication();
    // The open wizard is reached through the user's runtime folder: one
    // started in another session of the user (another desktop, an ssh or
    // sudo shell) has another, and cannot be brought forward from here.
    const bool reachable = ui::AppEndpointListening();
    CvexaMessageBox box(m_wiz);
    box.Show(MB_OK,
             reachable ? m_wiz.LoadString(4606,
                                          "The orlune disc creator wizard is already open. Only one can be open at a "
                                          "time, so this one does not start, and the open wizard keeps its "
                                          "pictures.\r\n\r\nClick OK to go to the open wizard.")
                       : m_wiz.LoadString(4607,
                                          "The orlune disc creator wizard is already open. Only one can be open at a "
                                          "time, so this one does not start, and the open wizard keeps its "
                                          "pictures.\r\n\r\nThe open wizard cannot be reached from here to bring "
                                          "it forward; it may be open in another session of yours (another desktop, "
                                          "or a remote or administrator shell). Go to it, or close it, then start "
                                          "the wizard again."),
             false, false, true);
    const bool asked = reachable && ui::PostMsgToApp(kComeForwardMessage, 0, 0) != 0;
    return m_wiz.Error(std::string("CVEXAWizard1::FinalConstruct - Another wizard is open for this user: this one does "
                                   "not start, and leaves that one's session album and settings as they are") +
                       (asked ? "; that one was asked to come forward." : "; that one could not be reached."));
  }

  m_imageExtensions.clear();
  m_audioExtensions.clear();
  if (!m_wiz.GetFilteredImageExtensions(&m_imageExtensions))
    m_wiz.LogError("CVEXAWizard1::FinalConstruct - Cannot get list of image filters.", false);
  if (!m_wiz.GetFilteredAudioExtensions(&m_audioExtensions))
    m_wiz.LogError("CVEXAWizard1::FinalConstruct - Cannot get list of audio filters.", false);

  if (FAILED(CoCreateInstance(CLSID_VEXALocUtil, nullptr, CLSCTX_ALL, IID_IVEXALocUtil, m.locUtil.PutVoid())) ||
      !m.locUtil)
    return m_wiz.Error("CVEXAWizard1::FinalConstruct - Cannot Create locale utility.", true);
  if (FAILED(m.locUtil->Init(Bstr::FromUtf8(abbreviation).Get())))
    return m_wiz.Error("CVEXAWizard1::FinalConstruct - Locale Init call failed.", true);

  m.settings = std::make_unique<CvexaSettingsAccess>();
  bool settingsOpen = false;
  if (!folder.empty()) {
    settingsOpen = m.settings->Open(base::JoinPath(folder, "orlunedisc.ini"));
    m_sessionAlbumPath = base::JoinPath(folder, "lastAlbum.xml");
  } else {
    settingsOpen = m.settings->OpenInCurrentDirectory("orlunedisc.ini");
    m_sessionAlbumPath = "lastAlbum.xml";
  }
  // A settings file that cannot be used (a FIFO, a link or a file larger
  // than any settings in its place) is left as it is: this run's settings
  // are not kept.
  if (!settingsOpen && !m.settings->File().Error().empty())
    m_wiz.LogError("CVEXAWizard1::FinalConstruct - The settings file cannot be used: " + m.settings->File().Error() +
                       ". The settings of this run are not kept.",
                   false);

  m.sessionAlbum = std::make_unique<CVexaWizXML>(m_wiz);
  if (!m.sessionAlbum->InitSession(m_sessionAlbumPath))
    return m_wiz.Error("CVEXAWizard1::FinalConstruct - CVexaWizXML::Init() call failed for the session album.");
  // Pictures that cannot be found now stay in the session, set aside until
  // they can be (CreateVCD says so).
  if (!m.sessionAlbum->SetAsideMissingStills())
    return m_wiz.Error("CVEXAWizard1::FinalConstruct - CVexaWizXML::SetAsideMissingStills() call failed.");

  // Music on the very first run: the first installed piece that matches.
  if (m.settings->ReadString("setupAudio", "optionSelected").empty()) {
    m.settings->WriteString("setupAudio", "optionSelected", "preInstalled");
    const std::string audioFolder = CVexaWizUtil::GetAudioPath();
    std::string filter = CVexaWizUtil::GetSuppportedAudioFileTypesFilter();
    if (filter.empty()) {
      filter = "*.mp3;*.wav";
      m_wiz.LogError(
          "CVEXAWizard1::FinalConstruct() - CVexaWizUtil::GetSuppportedAudioFileTypesFilter() call failed", false);
    }
    std::string candidate;
    std::size_t pos = 0;
    std::string pattern;
    while (CVexaWizUtil::NextToken(filter, &pos, &pattern, ";")) {
      if (pattern.empty() || audioFolder.empty()) continue;
      CvexaExactFileFind find;
      if (find.FindFile(base::JoinPath(base::ToNativePath(audioFolder), pattern))) {
        find.FindNextFile();
        candidate = find.GetFilePath();
      }
    }
    if (!m.sessionAlbum->AddAudioTrack(candidate, 0.0))
      m_wiz.LogError("CVEXAWizard1::FinalConstruct() - CVexaWizXML::AddAudioTrack() call failed", false);
  }

  if (FAILED(CoCreateInstance(CLSID_VEXAImgUtil, nullptr, CLSCTX_ALL, IID_IVEXAImgUtil, m.imgUtil.PutVoid())) ||
      !m.imgUtil)
    return m_wiz.Error("CVEXAWizard1::FinalConstruct - Cannot create the image utility VEXAImgUtil.", true);
  // The timed update prompt runs once the sheet is shown (CreateVCD).
  return S_OK;
}

bool CVEXAWizard1::TakeOpenLock(const std::string& folder) {
  // Held beside what it keeps to one wizard: two wizards of one user that
  // share the session album and settings never open side by side, whatever
  // their runtime folders (a desktop session and an ssh or sudo shell of
  // the user often differ there), and wizards whose configuration folders
  // differ share nothing to guard.
  const std::string path = folder.empty() ? std::string(kOpenLockName) : base::JoinPath(folder, kOpenLockName);
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    m_wiz.LogError("CVEXAWizard1::FinalConstruct - Cannot open " + path + ": " + std::strerror(errno), false);
    return true;
  }
  // The lock goes with the object, or with its process however it ends.
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    m_wiz.LogError("CVEXAWizard1::FinalConstruct - Cannot lock " + path + ": " + std::strerror(errno), false);
    return true;
  }
  m_openLock = std::move(fd);
  return true;
}

void CVEXAWizard1::FinalRelease() {
  WizServices& m = m_wiz;
  // The settings file is written back when it closes; the lock goes after.
  m.Reset();
  m_openLock.Reset();
}

// ---- Checks ----------------------------------------------------------------------------------

void CVEXAWizard1::RefuseStill(const std::string& path, const std::string& why) {
  m_invalidStills.push_back(path);
  m_invalidWhy.push_back(why);
  m_someInvalid = true;
}

bool CVEXAWizard1::CheckImageFile(const std::string& path) {
  if (path.empty()) {
    m_wiz.LogError("CVEXAWizard1::CheckImageFile - No Image file passed in.", false);
    return false;
  }
  std::string said;
  const std::string why = StillProblem(path, &said);
  if (why.empty()) return true;
  m_wiz.LogError(said, false);
  RefuseStill(path, why);
  return false;
}

bool CVEXAWizard1::ImageKindListed(const std::string& path) const {
  const std::string pattern = "*." + CvexaPath(path).GetExtension();
  for (const std::string& e : m_imageExtensions) {
    if (base::EqualsNoCase(e, pattern)) return true;
  }
  return false;
}

std::string CVEXAWizard1::StillProblem(const std::string& path, std::string* said) {
  std::string line;
  if (!said) said = &line;
  if (!base::FileExists(path)) {
    *said = Format("CVEXAWizard1::CheckImageFile - Image file %s does not exist.", path.c_str());
    return "there is no such file";
  }
  if (!ImageKindListed(path)) {
    const std::string pattern = "*." + CvexaPath(path).GetExtension();
    *said = Format("CVEXAWizard1::CheckImageFile - Bad extension = %s for file %s.", pattern.c_str(), path.c_str());
    return "a kind of file the disc does not take (" + pattern + ")";
  }
  // A picture that cannot be read (damaged, cut short, empty, or another
  // kind of file under a picture's name) is left out here, as the disc
  // would leave it out.
  std::string why;
  if (const auto ahead = m_readAhead.find(path); ahead != m_readAhead.end()) {
    why = ahead->second;
    m_readAhead.erase(ahead);
  } else {
    why = ReadPictureProblem(path);
  }
  if (!why.empty()) {
    *said = Format("CVEXAWizard1::CheckImageFile - Image file %s cannot be read: %s.", path.c_str(), why.c_str());
  }
  return why;
}

std::string CVEXAWizard1::ReadPictureProblem(const std::string& path) {
  // The smallest decode reads all of the picture's data.
  imaging::Bitmap picture;
  imaging::LoadOptions smallest;
  smallest.minWidth = smallest.minHeight = 1;
  const imaging::Status s = imaging::Load(path, &picture, smallest);
  if (s) return std::string();
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0)
    return "the file is empty";
  return UnreadablePictureReason(s, path);
}

void CVEXAWizard1::ReadPicturesAhead(const std::vector<std::string>& paths) {
  std::vector<std::string> pictures;
  for (const std::string& path : paths) {
    if (ImageKindListed(path)) pictures.push_back(path);
  }
  // Each answer has a place of its own: the workers share nothing else. A
  // few at once: each holds its file and its picture while it reads.
  std::vector<std::string> problems(pictures.size());
  base::ParallelFor(pictures.size(), std::min(base::ParallelJobs(), 4u),
                    [&](std::size_t i) { problems[i] = ReadPictureProblem(pictures[i]); });
  for (std::size_t i = 0; i < pictures.size(); ++i) m_readAhead[pictures[i]] = problems[i];
}

std::string CVEXAWizard1::AudioFileProblem(const std::string& path, std::string* option) {
  static const std::string kKinds = "MP3, WMA, WAV or an audio-CD track";
  const std::string extension = CvexaPath(path).GetExtension();
  *option = "noAudio";
  if (!AudioSourceExists(path)) {
    m_wiz.LogError(Format("CVEXAWizard1::CheckAudioFile - Audio file %s does not exist.", path.c_str()), false);
    return base::EqualsNoCase(extension, "cda") ? "there is no such track on the disc in the drive"
                                                 : "there is no such file";
  }
  const std::string pattern = "*." + extension;
  for (const std::string& e : m_audioExtensions) {
    if (base::EqualsNoCase(e, pattern)) {
      *option = "customSelected";
      return std::string();
    }
  }
  if (base::EqualsNoCase(extension, "cda")) {
    *option = "fromAudioCD";
    return std::string();
  }
  m_wiz.LogError(
      Format("CVEXAWizard1::CheckAudioFile - Bad extension = %s for file %s.", pattern.c_str(), path.c_str()), false);
  return "it is not a kind of music the disc takes (" + kKinds + ")";
}

std::string CVEXAWizard1::NamedMusicLines(const std::vector<RefusedMusic>& refused) {
  std::string text;
  for (const RefusedMusic& r : refused) {
    text += QString::fromStdString(m_wiz.LoadString(4492, "The music %1 will not play: %2."))
                .arg(QString::fromStdString(r.music), QString::fromStdString(r.why))
                .toStdString() +
            "\r\n";
  }
  return text;
}

bool CVEXAWizard1::AskToGoOnWithoutMusic(const std::vector<RefusedMusic>& refused) {
  std::string text = NamedMusicLines(refused);
  if (!text.empty()) text += "\r\n";
  text += m_wiz.LoadString(
      4490,
      "The orlune disc creator software could not process your audio file.\r\n\r\nThe file may not be a supported "
      "file type, or the file may be corrupt.\r\nMake sure that your audio file is WAV, WMA, or MP3 format.\r\n\r\n"
      "Click OK to create a orlune disc without an audio file.");
  EnsureApplication();
  CvexaMessageBox box(m_wiz);
  return box.Show(MB_OKCANCEL, text, true, false, true) == IDOK;
}

bool CVEXAWizard1::CheckAudioFile(const std::string& path, std::string* option, bool* valid, std::string* why) {
  *why = AudioFileProblem(path, option);
  *valid = why->empty();
  if (*valid) return true;
  // The album's music that plays stays in place, as the command line keeps
  // it: the caller says so.
  if (!m_addingAlbumMusic && !m_albumMusic.empty()) return true;
  if (m_addingAlbumMusic) {
    // The album's music: the album goes on without it (its next music may
    // play), and the question waits until it is known whether other music
    // plays in its place.
    m_albumMusicRefused.push_back(RefusedMusic{path, *why});
    return true;
  }
  // The album's music that would have played is named first: no music
  // plays in its place either.
  std::vector<RefusedMusic> refused = std::exchange(m_albumMusicRefused, {});
  std::erase_if(refused, [&](const RefusedMusic& r) { return r.music == path; });
  refused.push_back(RefusedMusic{path, *why});
  return AskToGoOnWithoutMusic(refused);
}

bool CVEXAWizard1::ResetStillsOnce() {
  if (m_stillsReset) return true;
  if (!m_wiz.sessionAlbum || !m_wiz.sessionAlbum->ResetStills()) return false;
  // The stored session's pictures that could not be found go with it.
  m_wiz.sessionAlbum->ForgetSetAsideStills();
  m_stillsReset = true;
  return true;
}

bool CVEXAWizard1::DealWithInvalidStills(bool* cancelled, const std::string& alsoSay, bool* said) {
  *cancelled = false;
  *said = false;
  if (m_invalidStills.empty() && !m_someInvalid) return true;
  if (m_someAdded) {
    // A question, not a failure: the user decides whether the disc is made
    // without them, and either answer is the user's (a cancel is no error).
    m_wiz.LogInfo("CVEXAWizard1::DealWithInvalidStills - User exited with some valid and some invalid images.");
    std::string text = m_wiz.LoadString(
        4487,
        "The orlune disc creator could not process some of your images.\r\n\r\nThe files may not be supported file "
        "types, or they may be corrupt files.\r\n\r\nClick OK to create a orlune disc without the following images:");
    // Each file with why it cannot be used: the first of them, then how
    // many more, as the command line names them; the log names them all.
    text += base::RefusedList(m_invalidStills, m_invalidWhy, base::kRefusedShown);
    if (!alsoSay.empty()) {
      text += "\r\n\r\n" + alsoSay;
      *said = true;
    }
    CvexaMessageBox box(m_wiz);
    if (box.Show(MB_OKCANCEL, text, true, false, true) == IDOK) {
      m_wiz.LogInfo("CVEXAWizard1::DealWithInvalidStills - User pressed OK.");
      return true;
    }
    m_wiz.LogInfo("CVEXAWizard1::DealWithInvalidStills - User pressed Cancel.");
    *cancelled = true;
    return false;
  }
  m_wiz.LogError("CVEXAWizard1::DealWithInvalidStills - User had no valid images.", false);
  const std::string text = m_wiz.LoadString(
      4489,
      "The orlune disc creator software could not process any of your image files.\r\n\r\nThe files may not be "
      "supported file types, or they may be corrupt files.\r\n\r\nTry the following in the order given:\r\n   - Check "
      "your files to make sure they are in supported formats. See Help for details.\r\n   - Try creating the orlune "
      "disc again.");
  CvexaMessageBox box(m_wiz);
  box.Show(MB_OK, text, true, false, true);
  return false;
}

// ---- Interface methods -------------------------------------------------------------------

HRESULT CVEXAWizard1::AddAudioTrack(BSTR audioFile, DATE creationTime) {
  WizServices& m = m_wiz;
  m_wiz.SetErrorCode(VEXAWizSuccess);
  std::string option = "noAudio";
  // Kept by its full path, as the pictures are.
  std::string file = FullPath(Utf8(audioFile));
  if (file.empty()) {
    m.settings->WriteString("setupAudio", "optionSelected", option);
    if (!m.sessionAlbum->AddAudioTrack(std::string(), creationTime)) {
      m_wiz.SetErrorCode(VEXAWizFailure);
      return m_wiz.Error("CVEXAWizard1::AddAudioTrack - XML Add Audio Track call failed for empty file.");
    }
    return S_OK;
  }
  bool valid = false;
  std::string why;
  if (!CheckAudioFile(file, &option, &valid, &why)) {
    m_wiz.SetErrorCode(VEXAWizFailure);
    return m_wiz.Error(Format("CVEXAWizard1::AddAudioTrack - Invalid or corrupt audio file %s.", file.c_str()));
  }
  if (!valid && !m_addingAlbumMusic && !m_albumMusic.empty()) {
    // Music given after the album's music that plays (the command line's)
    // will not play: the album's music stays, as the command line keeps
    // it, and the question names the music left out once, with why; the
    // user may stop.
    m_wiz.LogInfo(Format("CVEXAWizard1::AddAudioTrack - A disc plays one music file: %s plays; %s is left out: it "
                         "will not play: %s.",
                         m_albumMusic.c_str(), file.c_str(), why.c_str()));
    const std::string question =
        NamedMusicLines({RefusedMusic{file, why}}) + "\r\n" +
        QString::fromStdString(m_wiz.LoadString(4633, "The album's music %1 will play in its place.\r\n\r\nClick OK "
                                                      "to create a orlune disc with %1 as its music."))
            .arg(QString::fromStdString(m_albumMusic))
            .toStdString();
    EnsureApplication();
    CvexaMessageBox box(m_wiz);
    if (box.Show(MB_OKCANCEL, question, false, false, true) != IDOK)
      return m.Cancelled("CVEXAWizard1::AddAudioTrack - User pressed Cancel.");
    return S_OK;
  }
  if (!valid) {
    file.clear();
    // The album's music that will not play is asked about later.
    if (!m_addingAlbumMusic) {
      m_wiz.LogError(
          "CVEXAWizard1::AddAudioTrack - Check Audio File returned invalid file. User continuing anyway", false);
    }
  } else if (!m_albumMusicRefused.empty()) {
    // Music given after the album's music that will not play (the album's
    // next, or the command line's) plays in its place: said so, in the log
    // and to the user, who may stop.
    const std::vector<RefusedMusic> refused = std::exchange(m_albumMusicRefused, {});
    std::string question;
    if (refused.size() == 1) {
      const RefusedMusic& album = refused.front();
      m_wiz.LogInfo(Format("CVEXAWizard1::AddAudioTrack - A disc plays one music file: %s plays in place of the "
                           "album's %s, which is left out: it will not play: %s.",
                           file.c_str(), album.music.c_str(), album.why.c_str()));
      question = QString::fromStdString(
                     m_wiz.LoadString(4491, "The album's music %1 will not play: %2.\r\n\r\n%3 will play in its "
                                            "place.\r\n\r\nClick OK to create a orlune disc with %3 as its music."))
                     .arg(QString::fromStdString(album.music), QString::fromStdString(album.why),
                          QString::fromStdString(file))
                     .toStdString();
    } else {
      std::string names;
      for (const RefusedMusic& r : refused) names += (names.empty() ? "" : ", ") + r.music;
      m_wiz.LogInfo(Format("CVEXAWizard1::AddAudioTrack - A disc plays one music file: %s plays in place of the "
                           "album's music that will not play, which is left out: %s.",
                           file.c_str(), names.c_str()));
      question = NamedMusicLines(refused) + "\r\n" +
                 QString::fromStdString(m_wiz.LoadString(4630, "%1 will play in their place.\r\n\r\nClick OK to "
                                                               "create a orlune disc with %1 as its music."))
                     .arg(QString::fromStdString(file))
                     .toStdString();
    }
    EnsureApplication();
    CvexaMessageBox box(m_wiz);
    if (box.Show(MB_OKCANCEL, question, false, false, true) != IDOK)
      return m.Cancelled("CVEXAWizard1::AddAudioTrack - User pressed Cancel.");
  } else if (!m_addingAlbumMusic && !m_albumMusic.empty() && m_albumMusic != file) {
    // The album's own music gives way to music given after it.
    m_wiz.LogInfo(Format("CVEXAWizard1::AddAudioTrack - A disc plays one music file: %s plays; %s is left out.",
                         file.c_str(), m_albumMusic.c_str()));
  }
  // The album's music that plays, until music given after it takes its place.
  if (valid) m_albumMusic = m_addingAlbumMusic ? file : std::string();
  if (!m.sessionAlbum->AddAudioTrack(file, creationTime)) {
    m_wiz.SetErrorCode(VEXAWizFailure);
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error(Format("CVEXAWizard1::AddAudioTrack - XML Add Audio Track call failed for file %s.", file.c_str()));
  }
  m.settings->WriteString("setupAudio", "optionSelected", option);
  return S_OK;
}

HRESULT CVEXAWizard1::AddStill(BSTR stillFile, BSTR stillTitle, DATE creationTime,
                               VEXAWizPictureSizingBehaviour pictureSizingBehaviour, LONG rotateDegrees,
                               VARIANT_BOOL isTitleStill) {
  m_wiz.SetErrorCode(VEXAWizSuccess);
  if (!ResetStillsOnce()) {
    m_wiz.SetErrorCode(VEXAWizFailure);
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::AddStill - XML ResetStills call failed.");
  }
  const std::string path = FullPath(Utf8(stillFile));
  if (path.empty()) {
    m_wiz.SetErrorCode(VEXAWizBadImageFile);
    return m_wiz.Error("CVEXAWizard1::AddStill() - Empty still parameter.");
  }
  if (!CheckImageFile(path)) {
    m_wiz.SetErrorCode(VEXAWizBadImageFile);
    return m_wiz.Error(Format("CVEXAWizard1::AddStill() - Bad Image file %s.", path.c_str()));
  }
  return AddCheckedStill(path, stillTitle, creationTime, pictureSizingBehaviour, rotateDegrees, isTitleStill);
}

HRESULT CVEXAWizard1::AddCheckedStill(const std::string& path, BSTR stillTitle, DATE creationTime,
                                      VEXAWizPictureSizingBehaviour pictureSizingBehaviour, LONG rotateDegrees,
                                      VARIANT_BOOL isTitleStill) {
  if (!m_wiz.sessionAlbum->AddStill(path, rotateDegrees, creationTime, Utf8(stillTitle), pictureSizingBehaviour,
                                    isTitleStill)) {
    m_wiz.SetErrorCode(VEXAWizFailure);
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error(Format("CVEXAWizard1::AddStill() - XML AddStill call failed for image %s.", path.c_str()));
  }
  m_someAdded = true;
  return S_OK;
}

HRESULT CVEXAWizard1::SetFileSystemSupport(VEXAWizFileSystemSupport fileSystem) {
  m_wiz.SetErrorCode(VEXAWizSuccess);
  m_wiz.fileSystem = fileSystem;
  m_wiz.fileSystemGiven = true;
  return S_OK;
}

HRESULT CVEXAWizard1::SetStillDelay(LONG delay) {
  m_wiz.SetErrorCode(VEXAWizFailure);
  if (delay < 2) {
    m_wiz.SetErrorCode(VEXAWizStillDelayTooSmall);
    return m_wiz.Error(Format("CVEXAWizard1::SetStillDelay - Delay set below minimum of %d. Delay = %d.", 2,
                           static_cast<int>(delay)));
  }
  if (delay > 10) {
    m_wiz.SetErrorCode(VEXAWizStillDelayTooLarge);
    return m_wiz.Error(Format("CVEXAWizard1::SetStillDelay - Delay set above maximum of %d. Delay = %d.", 10,
                           static_cast<int>(delay)));
  }
  if (!m_wiz.sessionAlbum->SetStillDelay(delay)) {
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error(
        Format("CVEXAWizard1::SetStillDelay - Cannot set still delay for value %d.", static_cast<int>(delay)));
  }
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

HRESULT CVEXAWizard1::SetStillTitleVisibleTime(LONG delay) {
  m_wiz.SetErrorCode(VEXAWizFailure);
  if (!m_wiz.sessionAlbum->SetStillTitleVisibleTime(delay)) {
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::SetStillTitleVisibleTime() - XML SetStillTitleVisibleTime call failed.");
  }
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

HRESULT CVEXAWizard1::SetTVSystem(VEXAWizTVSystem tvSystem) {
  m_wiz.SetErrorCode(VEXAWizFailure);
  if (!m_wiz.sessionAlbum->SetTVSystem(tvSystem)) {
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::SetTVSystem() - XML SetTVSystem call failed.");
  }
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

HRESULT CVEXAWizard1::SetTitleLines(BSTR title1, BSTR title2, BSTR title3) {
  m_wiz.SetErrorCode(VEXAWizFailure);
  const std::string l1 = Utf8(title1), l2 = Utf8(title2), l3 = Utf8(title3);
  if (l1.empty() && l2.empty() && l3.empty()) {
    m_wiz.SetErrorCode(VEXAWizNoTitleLines);
    return m_wiz.Error("CVEXAWizard1::SetTitleLines - All blank title lines.");
  }
  // A line with a control character cannot be written to the session album
  // or the disc's in any form (DEL and the C1 controls can, but are no
  // letters to draw), and one with bytes that are no UTF-8 is no text to
  // draw: refused now, naming the character and its place.
  const std::string* lines[] = {&l1, &l2, &l3};
  for (int i = 0; i < 3; ++i) {
    bool notText = false, control = false;
    const std::string bad = base::CharacterTextCannotHold(*lines[i], &notText, &control);
    if (bad.empty()) continue;
    const std::string shown = base::EscapeForDisplay(*lines[i]);
    const std::string what = notText   ? "a byte that is not UTF-8 text"
                             : control ? "a control character"
                                       : "a character that the disc's album file cannot hold";
    EnsureApplication();
    CvexaMessageBox box(m_wiz);
    box.Show(MB_OK,
             QString::fromStdString(m_wiz.LoadString(4632, "Title line %1 holds %2 (%3): %4\r\n\r\nRemove it from "
                                                           "the line, then try again."))
                 .arg(i + 1)
                 .arg(QString::fromStdString(what), QString::fromStdString(bad), QString::fromStdString(shown))
                 .toStdString(),
             true, false, true);
    return m_wiz.Error(Format("CVEXAWizard1::SetTitleLines - Title line %d holds %s (%s); the title is not made: %s.",
                              i + 1, what.c_str(), bad.c_str(), shown.c_str()));
  }
  if (!m_wiz.sessionAlbum->SetTitleLines(l1, l2, l3)) {
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::SetTitleLines - XML SetTitleLines call failed.");
  }
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

HRESULT CVEXAWizard1::SetStartScreen(VEXAWizStartScreen startScreen) {
  m_wiz.SetErrorCode(VEXAWizSuccess);
  m_startScreen = startScreen;
  return S_OK;
}

HRESULT CVEXAWizard1::SetBurnSpeed(LONG burnSpeed) {
  m_wiz.SetErrorCode(VEXAWizFailure);
  if (burnSpeed < 1) {
    m_wiz.SetErrorCode(VEXAWizInvalidBurnSpeed);
    return m_wiz.Error("CVEXAWizard1::SetBurnSpeed - Input Speed <= 0");
  }
  m_wiz.settings->WriteNumber("settings", "selectedBurnSpeed", burnSpeed);
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

HRESULT CVEXAWizard1::AddImageListFile(BSTR imageListFilePath) {
  m_wiz.SetErrorCode(VEXAWizFailure);
  if (!ResetStillsOnce()) {
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::AddImageListFile - XML ResetStills call failed.");
  }
  const std::string listPath = Utf8(imageListFilePath);
  if (listPath.empty()) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error("CVEXAWizard1::AddImageListFile - No image file passed.");
  }
  base::InputFile in;
  if (!in.Open(listPath)) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error(Format("CVEXAWizard1::AddImageListFile - Invalid image file passed: %s", listPath.c_str()));
  }
  if (in.IsRegular() && in.Size() < 2) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error(Format("CVEXAWizard1::AddImageListFile - Invalid image file size for: %s", listPath.c_str()));
  }
  // A list larger than any a disc could use is refused by its size before
  // it is read, as the command line refuses it.
  if (in.Size() > base::kMaxPathListBytes) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error("CVEXAWizard1::AddImageListFile - Invalid image file passed: " +
                       base::TooLargeReason(listPath, in.Size(), base::kMaxPathListBytes));
  }
  std::string bytes(static_cast<std::size_t>(in.Size()), '\0');
  const long long got = bytes.empty() ? 0 : in.ReadSome(bytes.data(), bytes.size());
  if (got <= 0) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error(Format("CVEXAWizard1::AddImageListFile - Read failed for file: %s", listPath.c_str()));
  }
  if (static_cast<std::size_t>(got) < bytes.size()) {
    m_wiz.LogError(Format("CVEXAWizard1::AddImageListFile - Incomplete Read of file: %s", listPath.c_str()),
                   false);
    bytes.resize(static_cast<std::size_t>(got));
  }
  // The list in UTF-16 (its own form) or UTF-8, a byte-order mark left out,
  // read in one pass: a list that names more pictures than a disc takes is
  // refused with how many to remove before any is added, and its empty
  // entries are said in one line.
  const std::size_t most = static_cast<std::size_t>(kVEXAEngineMaxStills);
  const base::PathList list = base::ReadPathList(bytes, most);
  if (list.paths > most) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error(Format("CVEXAWizard1::AddImageListFile - Too many pictures: the list %s names %zu, more than "
                              "the %zu a disc holds. Remove %zu of them.",
                              listPath.c_str(), list.paths, most, list.paths - most));
  }
  for (std::size_t i = 0; i <= list.entries.size(); ++i) {
    if (i == list.firstEmpty) {
      static const char kEmpty[] = "CVEXAWizard1::AddImageListFile - Empty file path found.";
      m_wiz.LogError(list.empty == 1 ? std::string(kEmpty)
                                     : Format("%s The list holds %zu empty entries; each is passed over.", kEmpty,
                                              list.empty),
                     false);
    }
    if (i == list.entries.size()) break;
    const base::PathListEntry& entry = list.entries[i];
    if (entry.units > base::kMaxPathListUnits) {
      m_wiz.LogError(Format("CVEXAWizard1::AddImageListFile - Path longer than 2047 characters (%zu) skipped: %s...",
                            entry.units, base::Utf8CutBytes(entry.path, 60).c_str()),
                     false);
      continue;
    }
    Bstr b(base::Utf8ToUtf16(entry.path));
    Bstr empty(u"");
    if (SUCCEEDED(AddStill(b.Get(), empty.Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE))) continue;
    const std::string text = Format("CVEXAWizard1::AddImageListFile - Invalid still path: %s.", listPath.c_str());
    if (m_wiz.errorCode == VEXAWizFailure) return m_wiz.Error(text);
    m_wiz.LogError(text, true);
  }
  if (!list.unended.empty()) {
    // Text after the list's last zero is no path of the list: not taken,
    // and named in the log and the start-up question as an entry left out.
    const std::string shown = base::EscapeForDisplay(list.unended);
    m_wiz.LogError(Format("CVEXAWizard1::AddImageListFile - The list ends with text that no zero character ends, "
                          "which is no path of the list; it is left out: %s.",
                          shown.c_str()),
                   false);
    RefuseStill(shown, "the list does not end it with a zero character, as it ends each of its paths");
  }
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

HRESULT CVEXAWizard1::AddImageDirectory(BSTR imagedirectoryPath) {
  m_wiz.SetErrorCode(VEXAWizFailure);
  if (!ResetStillsOnce()) {
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::AddImageDirectory - XML ResetStills call failed.");
  }
  const std::string dir = FullPath(Utf8(imagedirectoryPath));
  if (dir.empty() || !base::DirExists(dir)) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error(Format("CVEXAWizard::AddImageDirectory - Invalid image directory or directory does not exist: %s",
                           dir.c_str()));
  }
  namespace fs = std::filesystem;
  struct Entry {
    std::string name;
    fs::directory_entry entry;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error(Format("CVEXAWizard1::AddImageDirectory - No files in image directory: %s", dir.c_str()));
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (it->is_directory(e2)) continue;
    entries.push_back({it->path().filename().string(), *it});
  }
  // The files in name order, as a directory listing gives them.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return base::LessNoCase(a.name, b.name) || (!base::LessNoCase(b.name, a.name) && a.name < b.name);
  });
  // A folder of photos holds more than photos: hidden files, notes,
  // sidecars, the file manager's caches, a home folder chosen by mistake.
  // What is no picture at all is passed over, as the command line passes
  // it over, and said in one line a reason however many files it holds, so
  // such a folder costs what listing it costs and neither the log nor the
  // start-up question lists it file by file. A file that claims to be a
  // picture (its name has a picture's extension, or its first bytes a
  // picture's signature) is checked as a picture the caller names, and
  // refused with why when the disc cannot use it. Each file is opened at
  // most once: one whose kind is in the image extension list only when it
  // is read as a picture below; any other only to see what it claims.
  std::vector<std::string> pictures, hidden, deadLinks, others;
  for (const auto& [name, entry] : entries) {
    const std::string file = base::JoinPath(dir, name);
    if (std::string why; base::SortFolderEntry(entry, file, &why) == base::FolderEntry::kHidden) {
      hidden.push_back(file);
    } else if (!why.empty()) {
      deadLinks.push_back(why);
    } else if (ImageKindListed(file)) {
      pictures.push_back(file);
    } else if (std::string head;
               imaging::ClaimsToBePicture(file, &head) || !imaging::PictureKindNotTaken(file, head).empty()) {
      pictures.push_back(file);
    } else {
      others.push_back(file);
    }
  }
  static const std::string kSaid = "CVEXAWizard1::AddImageDirectory - ";
  const auto passedOver = [&](const char* one, const char* several, const std::vector<std::string>& files) {
    if (!files.empty()) m_wiz.LogInfo(kSaid + base::PassedOverText(one, several, files, base::kRefusedShown));
  };
  passedOver("Hidden file passed over", "Hidden files passed over", hidden);
  passedOver("A symbolic link that leads to no file passed over", "Symbolic links that lead to no file passed over",
             deadLinks);
  passedOver("Not a picture, passed over", "Not pictures, passed over", others);

  // A folder of large photos is read in the time of a few.
  ReadPicturesAhead(pictures);
  // The files the disc cannot use, by why, in the order each why first
  // came: the start-up question names them, and the log, all of them, in
  // one line a reason.
  std::vector<std::pair<std::string, std::vector<std::string>>> refused;
  std::map<std::string, std::size_t> refusedAt;
  std::size_t refusedCount = 0;
  Bstr noTitle(u"");
  for (const std::string& file : pictures) {
    if (std::string why = StillProblem(file, nullptr); !why.empty()) {
      RefuseStill(file, why);
      ++refusedCount;
      const auto [at, made] = refusedAt.emplace(why, refused.size());
      if (made) refused.emplace_back(std::move(why), std::vector<std::string>());
      refused[at->second].second.push_back(file);
      continue;
    }
    if (FAILED(AddCheckedStill(file, noTitle.Get(), 0.0, VEXAWizResizePicture, 0, VARIANT_FALSE))) {
      m_readAhead.clear();
      return m_wiz.Error(Format("CVEXAWizard1::AddImageDirectory - Invalid still path: %s.", dir.c_str()));
    }
  }
  m_readAhead.clear();
  for (const auto& [why, files] : refused) {
    m_wiz.LogError(kSaid + base::PassedOverText("A file that cannot be used, left out (" + why + ")",
                                                "Files that cannot be used, left out (" + why + ")", files,
                                                files.size()),
                   false);
  }
  // The folder is good; some of its files are not.
  if (refusedCount > 0) {
    m_wiz.LogError(Format("CVEXAWizard1::AddImageDirectory - %zu of the %zu files in image directory %s cannot be "
                          "used; they are left out.",
                          refusedCount, entries.size(), dir.c_str()),
                   false);
  }
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

bool CVEXAWizard1::AddStills(const StillList& list) {
  for (const auto& record : list) {
    if (!record) {
      m_wiz.LogError("CVEXAWiz1::AddStills - Cannot get a still.", false);
      return false;
    }
    std::string path, title;
    LONG rotation = 0, sizing = 0;
    DATE ctime = 0;
    VARIANT_BOOL isTitle = VARIANT_FALSE;
    if (!record->GetStillInfo(&path, &title, &rotation, &ctime, &sizing, &isTitle))
      m_wiz.LogError("CVEXAWiz1::AddStills - Still has no content.", false);
    // The picture's title-picture mark goes along with its other values.
    if (SUCCEEDED(AddStill(Bstr::FromUtf8(path).Get(), Bstr::FromUtf8(title).Get(), ctime,
                           static_cast<VEXAWizPictureSizingBehaviour>(sizing), rotation, isTitle)))
      continue;
    m_wiz.LogError(Format("CVEXAWiz1::AddStills - AddStill call failed for path %s.", path.c_str()), true);
    if (m_wiz.errorCode == VEXAWizFailure) return false;
  }
  return true;
}

HRESULT CVEXAWizard1::AddAlbumFile(BSTR albumFilePath, VEXAWizAlbumFormat albumFormat) {
  WizServices& m = m_wiz;
  m_wiz.SetErrorCode(VEXAWizFailure);
  if (!ResetStillsOnce()) {
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::AddAlbumFile - XML ResetStills call failed on the stored session.");
  }
  const std::string path = Utf8(albumFilePath);
  if (path.empty()) {
    m_wiz.SetErrorCode(VEXAWizInvalidInputFile);
    return m_wiz.Error("CVEXAWizard1::AddAlbumFile - Invalid input file.");
  }
  StillList list;
  if (albumFormat == VEXAWizXML) {
    auto album = std::make_unique<CVexaWizXML>(m_wiz);
    if (!album->Init(path, true)) {
      EnsureApplication();
      ShowFailureMessage(m_wiz);
      return m_wiz.Error("CVEXAWizard1::AddAlbumFile - Cannot initialize Wiz XML object.");
    }
    m.sessionAlbum = std::move(album);
    // This album's music replaces what an earlier one had.
    m_albumMusicRefused.clear();
    m_albumMusic.clear();
    std::vector<std::pair<std::string, DATE>> tracks;
    if (!m.sessionAlbum->GetAudioTracks(&tracks)) {
      EnsureApplication();
      ShowFailureMessage(m_wiz);
      return m_wiz.Error("CVEXAWizard1::AddAlbumFile - XML GetFirstAudioTrack call failed.");
    }
    std::erase_if(tracks, [](const auto& t) { return t.first.empty(); });
    if (!tracks.empty()) {
      if (!m.sessionAlbum->ResetAudios()) {
        EnsureApplication();
        ShowFailureMessage(m_wiz);
        m_wiz.LogError("CVEXAWizard1::AddAlbumFile - XML ResetAudios call failed.", false);
      }
      // A disc plays one music file: the first of the album's that will
      // play, as the command line's run takes it. Each before it that will
      // not is asked about once it is known what plays in its place.
      std::size_t plays = tracks.size();
      m_addingAlbumMusic = true;
      for (std::size_t i = 0; i < tracks.size(); ++i) {
        const HRESULT added = AddAudioTrack(Bstr::FromUtf8(tracks[i].first).Get(), tracks[i].second);
        if (FAILED(added)) {
          m_addingAlbumMusic = false;
          if (m.errorCode == VEXAWizFailure) return m_wiz.Error("CVEXAWizard1::AddAlbumFile - AddAudioTrack call failed.");
          // The user stopped at the question about the album's music.
          if (m.errorCode == VEXAWizCancelled) return m.Cancelled("CVEXAWizard1::AddAlbumFile - User pressed Cancel.");
          m_wiz.LogError("CVEXAWizard1::AddAlbumFile - AddAudioTrack call failed.", true);
          break;
        }
        if (m_albumMusic == tracks[i].first) {
          plays = i;
          break;
        }
      }
      m_addingAlbumMusic = false;
      std::string leftOut;
      for (std::size_t i = plays + 1; i < tracks.size(); ++i)
        leftOut += (leftOut.empty() ? "" : ", ") + tracks[i].first;
      if (!leftOut.empty()) {
        m_wiz.LogInfo(Format("CVEXAWizard1::AddAlbumFile - The album names %zu music files and a disc plays one: %s "
                             "plays; left out: %s.",
                             tracks.size(), tracks[plays].first.c_str(), leftOut.c_str()));
      }
    }
    if (!m.sessionAlbum->GetAllStills(&list)) {
      EnsureApplication();
      ShowFailureMessage(m_wiz);
      return m_wiz.Error("CVEXAWizard1::AddAlbumFile - XML GetAllStills call failed.");
    }
    if (!m.sessionAlbum->ResetStills()) {
      EnsureApplication();
      ShowFailureMessage(m_wiz);
      return m_wiz.Error("CVEXAWizard1::AddAlbumFile - XML ResetStills call failed on the loaded album.");
    }
    m_stillsReset = true;
  } else if (albumFormat == VEXAWizCueXML) {
    CVexaWizXML marwick(m_wiz);
    if (!marwick.Init(path, false)) {
      EnsureApplication();
      ShowFailureMessage(m_wiz);
      return m_wiz.Error("CVEXAWizard1::AddAlbumFile - Call to WizXML Init failed for marwick album.");
    }
    if (!marwick.GetAllStills(&list)) {
      EnsureApplication();
      ShowFailureMessage(m_wiz);
      return m_wiz.Error("CVEXAWizard1::AddAlbumFile - XML GetAllStills call failed.");
    }
  }
  if (!AddStills(list)) {
    if (m.errorCode == VEXAWizFailure) return m_wiz.Error("CVEXAWizard1::AddAlbumFile - AddStills call failed.");
    m_wiz.LogError("CVEXAWizard1::AddAlbumFile - AddStills call failed.", false);
  }
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

HRESULT CVEXAWizard1::SetPaperSize(VEXAWizPaperSize paperSize) {
  m_wiz.SetErrorCode(VEXAWizFailure);
  if (!m_wiz.sessionAlbum->SetPaperSize(paperSize)) {
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::SetPaperSize - XML SetPaperSize call failed.");
  }
  m_wiz.SetErrorCode(VEXAWizSuccess);
  return S_OK;
}

HRESULT CVEXAWizard1::GetErrorCode(VEXAWizErrorCode* errorCode) {
  if (!errorCode) return E_POINTER;
  *errorCode = m_wiz.errorCode;
  return S_OK;
}

HRESULT CVEXAWizard1::Init(BSTR tempDirectory, VARIANT_BOOL doClean) {
  m_wiz.SetErrorCode(VEXAWizSuccess);
  if (SysStringLen(tempDirectory) >= 3) {
    m_wiz.tempDirectory = Utf8(tempDirectory);
    m_wiz.clean = doClean;
    m_wiz.tempDirectoryGiven = true;
  }
  return S_OK;
}

HRESULT CVEXAWizard1::SetDefaultTitle() {
  m_wiz.SetErrorCode(VEXAWizSuccess);
  const base::CalendarTime now = m_wiz.clock->LocalNow();
  const QDate date(now.year, now.month, now.day);
  const std::string text = QLocale::system().toString(date, QLocale::ShortFormat).toStdString();
  if (!date.isValid() || text.empty()) {
    m_wiz.SetErrorCode(VEXAWizFailure);
    return m_wiz.Error("CVEXAWizard1::SetDefaultTitle - Call to ::GetDateFormat() failed.");
  }
  const std::string product = m_wiz.LoadString(4478, "Kv Orlune Disc");
  if (!m_wiz.sessionAlbum->SetTitleLines(text, product, std::string())) {
    m_wiz.SetErrorCode(VEXAWizFailure);
    EnsureApplication();
    ShowFailureMessage(m_wiz);
    return m_wiz.Error("CVEXAWizard1::SetDefaultTitle - XML SetTitleLines call failed.");
  }
  return S_OK;
}

void CVEXAWizard1::TellSetAsideStills() {
  const std::vector<std::string> missing = m_wiz.sessionAlbum->SetAsidePaths();
  if (missing.empty()) return;
  m_wiz.LogInfo(
      "CVEXAWizard1::CreateVCD - " +
      base::PassedOverText("A picture of the session album cannot be found; it stays in the album, left out until it "
                           "can be found",
                           "Pictures of the session album cannot be found; they stay in the album, left out until "
                           "they can be found",
                           missing, missing.size()));
  // Where they are: each folder once, in the album's order.
  std::vector<std::string> folders;
  for (const std::string& path : missing) {
    const std::string folder = base::DirName(path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  const std::string text =
      QString::fromStdString(
          m_wiz.LoadString(4635, "Pictures of your album that cannot be found: %1, in these folders:%2\r\n\r\nThey "
                                 "stay in your album and come back when they can be found again, for example once "
                                 "the disk that holds them is connected. Until then the wizard and the disc go "
                                 "without them."))
          .arg(static_cast<qulonglong>(missing.size()))
          .arg(QString::fromStdString(base::RefusedList(folders, {}, base::kRefusedShown, false)))
          .toStdString();
  CvexaMessageBox box(m_wiz);
  box.Show(MB_OK, text, false, false, true);
}

HRESULT CVEXAWizard1::CreateVCD() {
  WizServices& m = m_wiz;
  EnsureApplication();
  QPixmap watermark, header;
  if (m.language) {
    watermark = m.language->Bitmap(192);
    header = m.language->Bitmap(193);
  }
  // The album's music that will not play, with no music in its place: the
  // question whether to go on without music comes now.
  if (!m_albumMusicRefused.empty()) {
    const std::vector<RefusedMusic> refused = std::exchange(m_albumMusicRefused, {});
    if (!AskToGoOnWithoutMusic(refused))
      return m.Cancelled("CVEXAWizard1::CreateVCD - User pressed Cancel at the question about the album's music.");
    for (const RefusedMusic& album : refused) {
      m_wiz.LogInfo(Format("CVEXAWizard1::CreateVCD - The album's music %s will not play. User continuing without it.",
                           album.music.c_str()));
    }
  }
  // Pictures past the most a disc takes are said now, with the question
  // about the pictures left out when there is one: the user removes some
  // in the wizard before making the disc.
  PictureCount count;
  std::string tooMany;
  if (CountPictures(m_wiz, nullptr, &count) && count.TooMany() > 0) {
    tooMany = TooManyPicturesText(m_wiz, count);
    m_wiz.LogInfo(Format("CVEXAWizard1::CreateVCD - Too many pictures: a disc holds at most %lld, the title picture "
                         "included; this disc would have %lld.",
                         static_cast<long long>(count.most), static_cast<long long>(count.OnDisc())));
  }
  bool cancelled = false, said = false;
  if (!DealWithInvalidStills(&cancelled, tooMany, &said)) {
    // Cancel at the question is the user's cancel, which the caller tells
    // from a failure by the error code.
    if (cancelled) return m.Cancelled("CVEXAWizard1::CreateVCD - DealWithInvalidStills call failed.");
    return m_wiz.Error("CVEXAWizard1::CreateVCD - DealWithInvalidStills call failed.");
  }
  if (!tooMany.empty()) {
    if (!said) {
      CvexaMessageBox box(m_wiz);
      box.Show(MB_OK, tooMany, true, false, true);
    }
    // Said once: the meters warn again after the pictures have fitted.
    m.overCapacityWarn = false;
  }
  TellSetAsideStills();
  // The wizard goes on with this session: it holds its pictures, title
  // lines and settings now, whatever page it starts on. The session album
  // is written at once and then soon after each change, so a wizard that
  // is killed (a crash, a logout) leaves them to the next one. A start the
  // person cancels above leaves the session before it as it was.
  m.sessionAlbum->WriteSoonAfterChanges(m_sessionAlbumPath);
  if (!m.sessionAlbum->WriteOutSessionXML(m_sessionAlbumPath))
    m_wiz.LogError("CVEXAWizard1::CreateVCD() - CVexaWizXML::WriteOutSessionXML() call failed", false);
  const std::string caption = m_wiz.LoadString(1, "Kv Orlune Disc Creator Software");
  CvexaPropSheet sheet(m_wiz, QString::fromStdString(caption), nullptr, m_startScreen, watermark, header);
  // A wizard started while this one is open asks it to come forward.
  ComeForwardEndpoint endpoint(m_wiz, &sheet);
  if (!endpoint.InitializeIPC(false, nullptr))
    m_wiz.LogError("CVEXAWizard1::CreateVCD - Another wizard cannot ask this one to come forward: " +
                       endpoint.IPCError(),
                   false);

  m.burner = std::make_unique<CVexaODVisual>(m_wiz);
  if (!m.burner->Init()) {
    m.burner.reset();
    return m_wiz.Error("CVEXAWizard1::CreateVCD - Could not Initiallize visual class");
  }
  std::string cache;
  if (!CVexaWizUtil::CreateCacheDirectory(&cache))
    return m_wiz.Error("CVEXAWizard1::CreateVCD - Could not create cache directory");
  sheet.SetCacheDirectory(cache);
  // The timed update prompt runs once the sheet is up, never inside the
  // wizard object's construction.
  QTimer::singleShot(0, &sheet, [this, &sheet] {
    if (CheckForUpdatePrompt(m_wiz, &sheet) == UpdateOutcome::CloseWizard) sheet.CloseWithoutAsking();
  });
  // A request to stop the program (a signal) closes the sheet as its Cancel
  // does, without asking, with whatever is over it (CloseWindowsOnStop).
  // While the disc is made the sheet is hidden and the orchestrator cancels
  // the burn itself.
  sheet.RunModal();

  // The person's end of the wizard clears the title lines. A stop (a
  // logout, the installer ending the programs) is none: the session keeps
  // them with its pictures, as a wizard that is killed does.
  if (base::StopSignal() == 0 && !m.sessionAlbum->SetTitleLines(std::string(), std::string(), std::string()))
    m_wiz.LogError("CVEXAWizard1::CreateVCD() - CVexaWizXML::SetTitleLines() call failed", false);
  if (!m.sessionAlbum->WriteOutSessionXML(m_sessionAlbumPath))
    m_wiz.LogError("CVEXAWizard1::CreateVCD() - CVexaWizXML::WriteOutSessionXML() call failed", false);
  return S_OK;
}

// ---- IDispatch ---------------------------------------------------------------------------------

namespace {

template <typename A>
struct DispArg;
template <VARTYPE kVt>
struct DispIn {
  Variant value;
  HRESULT Load(VARIANT* v) { return vexa::com::detail::CoerceArgument(v, kVt, &value); }
};
template <>
struct DispArg<BSTR> : DispIn<VT_BSTR> {
  BSTR Get() { return value.bstrVal; }
};
template <>
struct DispArg<LONG> : DispIn<VT_I4> {
  LONG Get() { return value.lVal; }
};
template <>
struct DispArg<DATE> : DispIn<VT_DATE> {
  DATE Get() { return value.date; }
};
template <>
struct DispArg<VARIANT_BOOL> : DispIn<VT_BOOL> {
  VARIANT_BOOL Get() { return value.boolVal; }
};
template <typename E>
  requires std::is_enum_v<E>
struct DispArg<E> : DispIn<VT_I4> {
  E Get() { return static_cast<E>(value.lVal); }
};
template <>
struct DispArg<VEXAWizErrorCode*> {
  LONG* target = nullptr;
  HRESULT Load(VARIANT* v) {
    if (v->vt != (VT_BYREF | VT_I4) || !v->byref) return DISP_E_TYPEMISMATCH;
    target = static_cast<LONG*>(v->byref);
    return S_OK;
  }
  VEXAWizErrorCode* Get() { return reinterpret_cast<VEXAWizErrorCode*>(target); }
};

template <typename M>
struct MethodArgs;
template <typename C, typename... A>
struct MethodArgs<HRESULT (C::*)(A...)> {
  using Tuple = std::tuple<DispArg<A>...>;
  static constexpr std::size_t kCount = sizeof...(A);
};

template <auto Method>
HRESULT InvokeMethod(CVEXAWizard1* self, DISPPARAMS* params, VARIANT*) {
  using Args = MethodArgs<decltype(Method)>;
  if (params->cNamedArgs != 0) return DISP_E_PARAMNOTFOUND;
  if (params->cArgs != Args::kCount) return DISP_E_BADPARAMCOUNT;
  typename Args::Tuple args;
  HRESULT hr = S_OK;
  std::size_t i = 0;
  std::apply([&](auto&... a) { ((hr = SUCCEEDED(hr) ? a.Load(&params->rgvarg[Args::kCount - 1 - i++]) : hr), ...); },
             args);
  if (FAILED(hr)) return hr;
  return std::apply([&](auto&... a) { return (self->*Method)(a.Get()...); }, args);
}

}  // namespace

std::span<const DispatchEntry<CVEXAWizard1>> CVEXAWizard1::DispatchTable() {
  static const DispatchEntry<CVEXAWizard1> kTable[] = {
      DispMethod<CVEXAWizard1>(1, u"AddAudioTrack", &InvokeMethod<&CVEXAWizard1::AddAudioTrack>),
      DispMethod<CVEXAWizard1>(2, u"AddStill", &InvokeMethod<&CVEXAWizard1::AddStill>),
      DispMethod<CVEXAWizard1>(3, u"SetFileSystemSupport", &InvokeMethod<&CVEXAWizard1::SetFileSystemSupport>),
      DispMethod<CVEXAWizard1>(4, u"SetStillDelay", &InvokeMethod<&CVEXAWizard1::SetStillDelay>),
      DispMethod<CVEXAWizard1>(5, u"SetStillTitleVisibleTime",
                               &InvokeMethod<&CVEXAWizard1::SetStillTitleVisibleTime>),
      DispMethod<CVEXAWizard1>(6, u"SetTVSystem", &InvokeMethod<&CVEXAWizard1::SetTVSystem>),
      DispMethod<CVEXAWizard1>(7, u"SetTitleLines", &InvokeMethod<&CVEXAWizard1::SetTitleLines>),
      DispMethod<CVEXAWizard1>(8, u"CreateVCD", &InvokeMethod<&CVEXAWizard1::CreateVCD>),
      DispMethod<CVEXAWizard1>(9, u"SetStartScreen", &InvokeMethod<&CVEXAWizard1::SetStartScreen>),
      DispMethod<CVEXAWizard1>(10, u"SetBurnSpeed", &InvokeMethod<&CVEXAWizard1::SetBurnSpeed>),
      DispMethod<CVEXAWizard1>(11, u"AddImageListFile", &InvokeMethod<&CVEXAWizard1::AddImageListFile>),
      DispMethod<CVEXAWizard1>(12, u"AddImageDirectory", &InvokeMethod<&CVEXAWizard1::AddImageDirectory>),
      DispMethod<CVEXAWizard1>(13, u"AddAlbumFile", &InvokeMethod<&CVEXAWizard1::AddAlbumFile>),
      DispMethod<CVEXAWizard1>(14, u"SetPaperSize", &InvokeMethod<&CVEXAWizard1::SetPaperSize>),
      DispMethod<CVEXAWizard1>(15, u"GetErrorCode", &InvokeMethod<&CVEXAWizard1::GetErrorCode>),
      DispMethod<CVEXAWizard1>(16, u"Init", &InvokeMethod<&CVEXAWizard1::Init>),
      DispMethod<CVEXAWizard1>(17, u"SetDefaultTitle", &InvokeMethod<&CVEXAWizard1::SetDefaultTitle>),
  };
  return kTable;
}

HRESULT CreateVEXAWizard1(REFIID iid, void** ppv) { return ComObject<CVEXAWizard1>::CreateInstance(iid, ppv); }

}  // namespace vexa::wiz
