/*
 * Keeps a slideshow album (stills, audio tracks, TV system, paper size, still delays and three
 * title lines) in COM objects and lets the wizard read and change it. InitSession checks the
 * session file first, then Init either loads it through an XML mapper, starts a new album, or
 * loads a Marwick file. It caches the album's audio and still sequences, which every track and
 * picture method below works through. The setters write one property and then return Changed().
 * AddStills rebuilds the still sequence from path and rotation arrays, carrying each picture's
 * title, time, sizing and title flag over from the previous album or from a list of dropped
 * pictures. SetAsideMissingStills removes pictures whose files are gone, and WriteOutSessionXML
 * puts them back only while the file is stored.
 */
#include "wizard/session/WizXML.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/UniqueFd.h"
#include "wizard/common/WizUtil.h"

namespace vexa::wiz {

using vexa::com::Bstr;
using vexa::com::ComPtr;

namespace {
// Logs text through the wizard, with the pending COM error when withComError is set, and returns
// false, so a caller can end with a single return Fail(...).
bool Fail(const WizServices& wiz, const char* text, bool withComError = true) {
  wiz.LogError(text, withComError);
  return false;
}

// CLSCTX_ALL lets COM create each object in-process or in a local or remote server, whichever is
// registered.
constexpr CLSCTX kContext = CLSCTX_ALL;
}  // namespace

// ---- CVexaWizStill -------------------------------------------------------------------

bool CVexaWizStill::GetStillInfo(std::string* path, std::string* title, LONG* rotation, DATE* creationTime,
                                 LONG* sizing, VARIANT_BOOL* isTitleStill) const {
  *path = m_path;
  *title = m_title;
  *rotation = m_rotation;
  *creationTime = m_creationTime;
  *sizing = m_sizing;
  *isTitleStill = m_isTitleStill;
  return true;
}

bool CVexaWizStill::GetStillPath(std::string* path) const {
  *path = m_path;
  return true;
}

bool CVexaWizStill::GetRotation(LONG* rotation) const {
  *rotation = m_rotation;
  return true;
}

// ---- CVexaWizXML ------------------------------------------------------------------------

bool CVexaWizXML::InitSession(const std::string& path) {
  // The session album is the wizard's own file: a regular file (or a link
  // to one of the user's own) no larger than any album, never a FIFO or a
  // device (which would hold the wizard). Anything else is left as it is, named in the log
  // with why, and the session begins anew.
  std::string why;
  base::UniqueFd fd(base::OpenStateFile(path, O_RDONLY, 0, &why));
  // errno is read right after the open, before any other call can change it. ENOENT means the file
  // is simply absent, which is no refusal: Init then starts a new album.
  const bool missing = !fd && errno == ENOENT;
  struct stat st {};
  // The size is taken from the open descriptor, so the file that was opened is the one measured; a
  // larger one gets a too-large reason in place of anything the open reported.
  if (fd && ::fstat(fd.Get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxSessionAlbumBytes) {
    why = base::TooLargeReason(path, static_cast<std::uint64_t>(st.st_size), kMaxSessionAlbumBytes);
  } else if (fd || missing) {
    why.clear();
  }
  // The descriptor is closed before Init, which loads the album again by path through the mapper.
  fd.Close();
  // With a reason the path is dropped and the reason passed on as refused, so Init skips loading
  // and logs it; an oversized file gives Init("", true, reason).
  return Init(why.empty() ? path : std::string(), true, why);
}

// No refusal reason, so Init tries to load the path.
bool CVexaWizXML::Init(const std::string& path, bool ownFormat) { return Init(path, ownFormat, std::string()); }

bool CVexaWizXML::Init(const std::string& path, bool ownFormat, const std::string& refused) {
  Bstr url = Bstr::FromUtf8(path);
  if (ownFormat) {
    // The mapper is kept in m_mapper because WriteOutSessionXML stores the album only through it.
    if (FAILED(CoCreateInstance(CLSID_StillsSlideShow1XML, nullptr, kContext, IID_IStillsSlideShow1XML,
                                m_mapper.PutVoid())))
      return Fail(m_wiz, "CVexaWizXML::Init() - Failed to create IVEXAXML::IStillsSlideShow1XML");
    // A refusal skips the load; a successful load fills m_album.
    const bool loaded = refused.empty() && SUCCEEDED(m_mapper->loadFromURL(url.Get(), m_album.Put()));
    if (!loaded) {
      // A file that is not there begins a new album as ever; one that is
      // there but cannot be used is named with why.
      const std::string reason = refused.empty() ? vexa::com::TakeError().Utf8Description() : refused;
      struct stat st {};
      // "Couldn't find" is logged when there is no refusal and either the path has no entry of its
      // own (lstat fails) or the COM error has no description; any other failure is logged with
      // its reason.
      if (refused.empty() && (::lstat(path.c_str(), &st) != 0 || reason.empty()))
        m_wiz.LogInfo("CVexaWizXML::Init() - Couldn't find old XML file: " + path + ".  Creating a new one.");
      else
        m_wiz.LogInfo("CVexaWizXML::Init() - Couldn't read old XML file: " + reason + ".  Creating a new one.");
      // A new, empty album takes m_album's place, so a file that is absent or cannot be used still
      // leaves a working session.
      if (FAILED(CoCreateInstance(CLSID_StillsSlideShow1, nullptr, kContext, IID_IStillsSlideShow1,
                                  m_album.PutVoid())))
        return Fail(m_wiz, "CVexaWizXML::Init() - Failed to create IVEXAXML::IStillsSlideShow1");
    }
  } else {
    // Here no mapper is created, so WriteOutSessionXML writes nothing for this album, and a failed
    // load ends Init instead of starting a new album.
    ComPtr<IMarwickXML> marwick;
    if (FAILED(CoCreateInstance(CLSID_MarwickXML, nullptr, kContext, IID_IMarwickXML, marwick.PutVoid())))
      return Fail(m_wiz, "CVexaWizXML::Init() - Failed to create instance of Marwick XML.", false);
    if (FAILED(marwick->loadFromURL(url.Get(), m_album.Put())) || !m_album)
      return Fail(m_wiz, "CVexaWizXML::Init() - Failed to create IVEXAXML::IStillsSlideShow1 from Marwick XML file.");
  }
  // A paper size reaches the disc only when a caller sets one.
  if (!SetPaperSize(VEXAWizPaperSizeInvalid))
    m_wiz.LogError("CVexaWizXML::Init() - Failed to put IVEXAXML::put_PaperSize.", false);
  // Both sequences are cached here; all audio and still methods fail while they are null.
  if (FAILED(m_album->get_audios(m_audios.Put())) || !m_audios)
    return Fail(m_wiz, "CVexaWizXML::Init() - Failed to get IVEXAXML::ISeqOfAudio");
  if (FAILED(m_album->get_stillImages(m_stills.Put())) || !m_stills)
    return Fail(m_wiz, "CVexaWizXML::Init() - Failed to get IVEXAXML::ISeqOfStillImage");
  return true;
}

bool CVexaWizXML::GetTVSystem(LONG* value) {
  VEXAXMLTVSystem v = VEXAXMLTVNTSC;
  if (!m_album || FAILED(m_album->get_tvSystem(&v)))
    return Fail(m_wiz, "CVexaWizXML::GetTVSystem() - IStillsSlideShow1::get_TVSystem() call failed");
  *value = v >= VEXAXMLTVNTSC && v <= VEXAXMLTVSECAM ? static_cast<LONG>(v) : VEXAWizTVINVALID;
  return true;
}

bool CVexaWizXML::SetTVSystem(LONG value) {
  // The wizard's value goes through MapTVSystem before it reaches the album.
  const auto v = static_cast<VEXAXMLTVSystem>(MapTVSystem(value));
  if (!m_album || FAILED(m_album->put_tvSystem(v)))
    return Fail(m_wiz, "CVexaWizXML::SetTVSystem() - IStillsSlideShow1::put_TVSystem() call failed");
  return Changed();
}

bool CVexaWizXML::GetPaperSize(LONG* value) {
  VEXAXMLPaperSize v = VEXAXMLPaperSizeInvalid;
  if (!m_album || FAILED(m_album->get_paperSize(&v)))
    return Fail(m_wiz, "CVexaWizXML::GetPaperSize() - IStillsSlideShow1::get_PaperSize() call failed");
  *value = v == VEXAXMLPaperSizeLetter || v == VEXAXMLPaperSizeA4 ? static_cast<LONG>(v) : VEXAWizPaperSizeInvalid;
  return true;
}

bool CVexaWizXML::SetPaperSize(LONG value) {
  // Any wizard value but Letter or A4 maps to the album's invalid size, which is how Init clears
  // the size.
  const VEXAXMLPaperSize v = value == VEXAWizPaperSizeLetter ? VEXAXMLPaperSizeLetter
                             : value == VEXAWizPaperSizeA4   ? VEXAXMLPaperSizeA4
                                                             : VEXAXMLPaperSizeInvalid;
  if (!m_album || FAILED(m_album->put_paperSize(v)))
    return Fail(m_wiz, "CVexaWizXML::SetPaperSize() - IStillsSlideShow1::put_PaperSize() call failed");
  return Changed();
}

bool CVexaWizXML::GetStillDelay(LONG* seconds) {
  LONG stored = 0;
  if (!m_album || FAILED(m_album->get_stillDelay(&stored)))
    return Fail(m_wiz, "CVexaWizXML::GetStillDelay() - IStillsSlideShow1::get_StillDelay() call failed");
  *seconds = AlbumDelaySeconds(stored);
  return true;
}

bool CVexaWizXML::SetStillDelay(LONG seconds) {
  // The value is stored as given, with no conversion or range check.
  if (!m_album || FAILED(m_album->put_stillDelay(seconds)))
    return Fail(m_wiz, "CVexaWizXML::SetStillDelay() - IStillsSlideShow1::put_StillDelay() call failed");
  return Changed();
}

bool CVexaWizXML::GetStillTitleVisibleTime(LONG* seconds) {
  LONG stored = 0;
  if (!m_album || FAILED(m_album->get_stillTitleVisibleTime(&stored)))
    return Fail(m_wiz, "CVexaWizXML::GetStillTitleVisibleTime() - IStillsSlideShow1::get_StillTitleVisibleTime() call failed");
  *seconds = AlbumDelaySeconds(stored);
  return true;
}

// An out-of-range value falls back to the default, not to the nearer bound: a value below
// kMinStillDelay gives kDefaultStillDelay.
LONG DiscStillDelay(LONG seconds) {
  return seconds >= kMinStillDelay && seconds <= kMaxStillDelay ? seconds : kDefaultStillDelay;
}

bool CVexaWizXML::SetStillTitleVisibleTime(LONG seconds) {
  if (!m_album || FAILED(m_album->put_stillTitleVisibleTime(seconds)))
    return Fail(m_wiz, "CVexaWizXML::SetStillTitleVisibleTime() - IStillsSlideShow1::put_StillTitleVisibleTime() call failed");
  return Changed();
}

bool CVexaWizXML::GetTitleLines(std::string* line1, std::string* line2, std::string* line3) {
  ComPtr<ITitleSlide> slide;
  if (!m_album || FAILED(m_album->get_titleSlide(slide.Put())) || !slide)
    return Fail(m_wiz, "CVexaWizXML::GetTitleLines() - IStillsSlideShow1() call failed");
  // One Bstr serves all three reads; each line is copied to UTF-8 before the next get reuses it.
  Bstr b;
  if (FAILED(slide->get_line1(b.Out()))) return Fail(m_wiz, "CVexaWizXML::GetTitleLines() - ITitleSlide::get_Line1() call failed");
  *line1 = b.Utf8();
  if (FAILED(slide->get_line2(b.Out()))) return Fail(m_wiz, "CVexaWizXML::GetTitleLines() - ITitleSlide::get_Line2() call failed");
  *line2 = b.Utf8();
  if (FAILED(slide->get_line3(b.Out()))) return Fail(m_wiz, "CVexaWizXML::GetTitleLines() - ITitleSlide::get_Line3() call failed");
  *line3 = b.Utf8();
  return true;
}

bool CVexaWizXML::SetTitleLines(const std::string& line1, const std::string& line2, const std::string& line3) {
  ComPtr<ITitleSlide> slide;
  if (!m_album || FAILED(m_album->get_titleSlide(slide.Put())) || !slide)
    return Fail(m_wiz, "CVexaWizXML::SetTitleLines() - IStillsSlideShow1() call failed");
  // Each temporary Bstr lives until the end of its full expression, so it outlasts the put call. A
  // failure on a later line leaves the earlier lines already changed.
  if (FAILED(slide->put_line1(Bstr::FromUtf8(line1).Get())))
    return Fail(m_wiz, "CVexaWizXML::SetTitleLines() - ITitleSlide::put_Line1() call failed");
  if (FAILED(slide->put_line2(Bstr::FromUtf8(line2).Get())))
    return Fail(m_wiz, "CVexaWizXML::SetTitleLines() - ITitleSlide::put_Line2() call failed");
  if (FAILED(slide->put_line3(Bstr::FromUtf8(line3).Get())))
    return Fail(m_wiz, "CVexaWizXML::SetTitleLines() - ITitleSlide::put_Line3() call failed");
  return Changed();
}

bool CVexaWizXML::ResetAudios() {
  if (!m_audios || FAILED(m_audios->Clear())) return Fail(m_wiz, "CVexaWizXML::ResetAudios() - ISeqOfAudio::Clear() call failed");
  return Changed();
}

bool CVexaWizXML::ResetStills() {
  if (!m_stills || FAILED(m_stills->Clear()))
    return Fail(m_wiz, "CVexaWizXML::ResetStills() - ISeqOfStillImage::Clear() call failed");
  return Changed();
}

bool CVexaWizXML::AddAudioTrack(const std::string& path, DATE creationTime) {
  // The sequence is cleared first, so a successful call leaves exactly the one new track.
  if (!ResetAudios()) return Fail(m_wiz, "CVexaWizXML::AddAudioTrack() - CVexaWizXML::ResetAudios() call failed", false);
  ComPtr<IAudio> audio;
  if (FAILED(m_audios->AddAudio(audio.Put())) || !audio)
    return Fail(m_wiz, "CVexaWizXML::AddAudioTrack() - ISeqOfAudio::AddAudio() call failed");
  if (FAILED(audio->put_originalFilename(Bstr::FromUtf8(path).Get())))
    return Fail(m_wiz, "CVexaWizXML::AddAudioTrack() - IAudio::put_originalFilename() call failed");
  // A negative creation time stores none, leaving the album's default.
  if (creationTime >= 0 && FAILED(audio->put_destCTime(creationTime)))
    return Fail(m_wiz, "CVexaWizXML::AddAudioTrack() - IAudio::put_destCTime() call failed");
  return Changed();
}

bool CVexaWizXML::GetFirstAudioTrack(std::string* path, DATE* creationTime, bool* present) {
  *present = false;
  path->clear();
  LONG count = 0;
  if (!m_audios || FAILED(m_audios->get_Count(&count)))
    return Fail(m_wiz, "CVexaWizXML::GetFirstAudioTrack() - ISeqOfAudio::get_Count() call failed");
  // An empty sequence is no error: present stays false, path stays empty, and true is returned.
  if (count < 1) return true;
  ComPtr<IAudio> audio;
  // The sequence is indexed from 1, so item 1 is the first track.
  if (FAILED(m_audios->get_Item(1, audio.Put())) || !audio)
    return Fail(m_wiz, "CVexaWizXML::GetFirstAudioTrack() - ISeqOfAudio::get_Item() call failed");
  *present = true;
  Bstr name;
  if (FAILED(audio->get_originalFilename(name.Out())))
    return Fail(m_wiz, "CVexaWizXML::GetFirstAudioTrack() - IAudio::get_originalFilename() call failed");
  *path = name.Utf8();
  if (FAILED(audio->get_destCTime(creationTime)))
    return Fail(m_wiz, "CVexaWizXML::GetFirstAudioTrack() - IAudio::get_destCTime() call failed");
  return true;
}

bool CVexaWizXML::GetAudioTracks(std::vector<std::pair<std::string, DATE>>* tracks) {
  tracks->clear();
  LONG count = 0;
  if (!m_audios || FAILED(m_audios->get_Count(&count)))
    return Fail(m_wiz, "CVexaWizXML::GetAudioTracks() - ISeqOfAudio::get_Count() call failed");
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<IAudio> audio;
    if (FAILED(m_audios->get_Item(i, audio.Put())) || !audio)
      return Fail(m_wiz, "CVexaWizXML::GetAudioTracks() - ISeqOfAudio::get_Item() call failed");
    Bstr name;
    DATE when = 0;
    if (FAILED(audio->get_originalFilename(name.Out())) || FAILED(audio->get_destCTime(&when)))
      return Fail(m_wiz, "CVexaWizXML::GetAudioTracks() - IAudio property call failed");
    tracks->emplace_back(name.Utf8(), when);
  }
  return true;
}

bool CVexaWizXML::AddStill(const std::string& path, LONG rotation, DATE creationTime, const std::string& title,
                           LONG sizing, VARIANT_BOOL isTitleStill) {
  // Changed() runs only when the still was appended, as && stops at the first false.
  return AppendStill(path, rotation, creationTime, title, sizing, isTitleStill) && Changed();
}

// Appends without calling Changed(). An empty path or title and a negative rotation or time leave
// that property unset; the title flag and sizing are always written.
bool CVexaWizXML::AppendStill(const std::string& path, LONG rotation, DATE creationTime, const std::string& title,
                              LONG sizing, VARIANT_BOOL isTitleStill) {
  ComPtr<IStillImage> still;
  if (!m_stills || FAILED(m_stills->AddStillImage(still.Put())) || !still)
    return Fail(m_wiz, "CVexaWizXML::AddStill() - ISeqOfStillImage::AddStillImage call failed");
  if (!path.empty() && FAILED(still->put_originalFilename(Bstr::FromUtf8(path).Get())))
    return Fail(m_wiz, "CVexaWizXML::AddStill() - IStillImage::put_originalFilename call failed");
  if (rotation >= 0 && FAILED(still->put_destRotate(rotation)))
    return Fail(m_wiz, "CVexaWizXML::AddStill() - IStillImage::put_destRotate call failed");
  if (creationTime >= 0 && FAILED(still->put_destCTime(creationTime)))
    return Fail(m_wiz, "CVexaWizXML::AddStill() - IStillImage::put_destCTime() call failed");
  if (!title.empty() && FAILED(still->put_title(Bstr::FromUtf8(title).Get())))
    return Fail(m_wiz, "CVexaWizXML::AddStill() - IStillImage::put_title call failed");
  if (FAILED(still->put_isTitleStill(isTitleStill)))
    return Fail(m_wiz, "CVexaWizXML::AddStill() - IStillImage::put_isTitleStill call failed");
  // The picture keeps its sizing: crop is stored as clip, anything else as resize.
  const VEXAXMLPictureSizingBehavior stored =
      sizing == VEXAWizCropPicture ? VEXAXMLPictureClip : VEXAXMLPictureResize;
  if (FAILED(still->put_destSizingBehavior(stored)))
    return Fail(m_wiz, "CVexaWizXML::AddStill() - IStillImage::put_destSizingBehavior call failed");
  return true;
}

bool CVexaWizXML::AddStills(const VARIANT& paths, const VARIANT& rotations) {
  // vt must equal VT_ARRAY exactly, so an array whose vt also carries its element type or VT_BYREF
  // is refused.
  if (paths.vt != VT_ARRAY || rotations.vt != VT_ARRAY || !paths.parray || !rotations.parray)
    return Fail(m_wiz, "CVexaWizXML::AddStills() - Invalid variant!", false);
  VARTYPE pathType = VT_EMPTY, rotationType = VT_EMPTY;
  // The results are not checked: a type that cannot be read stays VT_EMPTY and is refused just
  // below.
  SafeArrayGetVartype(paths.parray, &pathType);
  SafeArrayGetVartype(rotations.parray, &rotationType);
  LONG pathLow = 0, pathHigh = -1, rotLow = 0, rotHigh = -1;
  // Only dimension 1 is read, so each array is taken as a single list.
  if (pathType != VT_BSTR || (rotationType != VT_I4 && rotationType != VT_I2 && rotationType != VT_VARIANT) ||
      FAILED(SafeArrayGetLBound(paths.parray, 1, &pathLow)) || FAILED(SafeArrayGetUBound(paths.parray, 1, &pathHigh)) ||
      FAILED(SafeArrayGetLBound(rotations.parray, 1, &rotLow)) ||
      FAILED(SafeArrayGetUBound(rotations.parray, 1, &rotHigh)))
    return Fail(m_wiz, "CVexaWizXML::AddStills() - Couldn't Access safearray", false);

  // The old records keep each picture's title, time, sizing and title flag through the rebuild.
  // used lets each record match once, so repeated paths pair in order: old [a, b, a] and new [a,
  // a] match records 0 and 2, and b is retired.
  StillList previous;
  if (!GetAllStills(&previous)) return Fail(m_wiz, "CVexaWizXML::AddStills() - GetAllStills() call failed", false);
  std::vector<bool> used(previous.size(), false);
  // The sequence is cleared only after the old records are captured.
  if (!ResetStills()) return Fail(m_wiz, "CVexaWizXML::AddStills() - ResetStills() call failed", false);

  for (LONG i = pathLow; i <= pathHigh; ++i) {
    BSTR raw = nullptr;
    // The result is not checked; raw stays null on failure and gives an empty path.
    SafeArrayGetElement(paths.parray, &i, &raw);
    const Bstr element = Bstr::Attach(raw);
    const std::string path = element.Utf8();
    // A rotation list shorter than the path list leaves the rest unturned.
    LONG rotation = 0;
    // Both arrays are read at the same distance from their own lower bound. With paths 0..2 and
    // rotations 1..2, path 0 takes rotation 1, path 1 takes 2, and path 2 stays at 0.
    const LONG r = rotLow + (i - pathLow);
    if (r <= rotHigh) {
      vexa::com::Variant v;
      if (rotationType == VT_VARIANT) {
        // A variant element is converted to VT_I4 below; one that cannot convert leaves rotation
        // 0.
        SafeArrayGetElement(rotations.parray, &r, static_cast<VARIANT*>(&v));
      } else if (rotationType == VT_I2) {
        SHORT s = 0;
        SafeArrayGetElement(rotations.parray, &r, &s);
        v = vexa::com::Variant::I4(s);
      } else {
        LONG l = 0;
        SafeArrayGetElement(rotations.parray, &r, &l);
        v = vexa::com::Variant::I4(l);
      }
      if (SUCCEEDED(v.ChangeType(VT_I4))) rotation = v.lVal;
    }
    const CVexaWizStill* record = nullptr;
    for (std::size_t k = 0; k < previous.size(); ++k) {
      if (!used[k] && previous[k]->Path() == path) {
        used[k] = true;
        record = previous[k].get();
        break;
      }
    }
    std::unique_ptr<CVexaWizStill> returned;
    // A path missing from the current album is looked up among pictures dropped by earlier calls,
    // so a picture removed and added back gets its data again. The match leaves m_retired and
    // returned owns it to the end of this pass.
    if (!record) {
      for (auto it = m_retired.begin(); it != m_retired.end(); ++it) {
        if ((*it)->Path() == path) {
          returned = std::move(*it);
          m_retired.erase(it);
          record = returned.get();
          break;
        }
      }
    }
    const bool ok = record ? AddStill(path, rotation, record->CreationTime(), record->Title(), record->Sizing(),
                                      record->IsTitleStill())
                           : AddStill(path, rotation, 0.0, std::string(), VEXAWizResizePicture, VARIANT_FALSE);
    // A failure here leaves the album holding only the stills added so far, and no unmatched
    // record is retired.
    if (!ok) return Fail(m_wiz, "CVexaWizXML::AddStills() - AddStill() call failed", false);
  }
  for (std::size_t k = 0; k < previous.size(); ++k) {
    if (used[k]) continue;
    // Each unmatched record goes to the front, so the newest drops come first.
    m_retired.insert(m_retired.begin(), std::move(previous[k]));
  }
  // A bounded memory: the most recent drops are the ones an undo brings back.
  if (m_retired.size() > 4096) m_retired.resize(4096);
  return true;
}

// Appends to list without clearing it. Clip sizing reads back as crop and every other value as
// resize, the mirror of AppendStill.
bool CVexaWizXML::GetAllStills(StillList* list) {
  LONG count = 0;
  if (!m_stills || FAILED(m_stills->get_Count(&count)))
    return Fail(m_wiz, "CVexaWizXML::GetAllStills() - ISeqOfStillImage::get_Count() call failed");
  for (LONG n = 1; n <= count; ++n) {
    ComPtr<IStillImage> still;
    if (FAILED(m_stills->get_Item(n, still.Put())) || !still)
      return Fail(m_wiz, "CVexaWizXML::GetAllStills() - ISeqOfStillImage::get_Item() call failed");
    Bstr path, title;
    LONG rotation = 0;
    DATE ctime = 0;
    VEXAXMLPictureSizingBehavior sizing = VEXAXMLPictureDefault;
    VARIANT_BOOL isTitle = VARIANT_FALSE;
    if (FAILED(still->get_originalFilename(path.Out())))
      return Fail(m_wiz, "CVexaWizXML::GetStill() - IStillImage::get_originalFilename() call failed");
    if (FAILED(still->get_destRotate(&rotation)))
      return Fail(m_wiz, "CVexaWizXML::GetStill() - IStillImage::get_destRotate() call failed");
    if (FAILED(still->get_destCTime(&ctime)))
      return Fail(m_wiz, "CVexaWizXML::GetStill() - IStillImage::get_destCTime() call failed");
    if (FAILED(still->get_title(title.Out())))
      return Fail(m_wiz, "CVexaWizXML::GetStill() - IStillImage::get_title() call failed");
    if (FAILED(still->get_destSizingBehavior(&sizing)))
      return Fail(m_wiz, "CVexaWizXML::GetStill() - IStillImage::get_destSizingBehavior() call failed");
    if (FAILED(still->get_isTitleStill(&isTitle)))
      return Fail(m_wiz, "CVexaWizXML::GetStill() - IStillImage::get_isTitleStill() call failed");
    list->push_back(std::make_unique<CVexaWizStill>(path.Utf8(), title.Utf8(), rotation, ctime,
                                                    sizing == VEXAXMLPictureClip ? VEXAWizCropPicture
                                                                                 : VEXAWizResizePicture,
                                                    isTitle));
  }
  return true;
}

bool CVexaWizXML::GetImageCount(LONG* count) {
  *count = 0;
  // get_Count may have written count before failing, so it is reset to 0.
  if (!m_stills || FAILED(m_stills->get_Count(count))) {
    *count = 0;
    return Fail(m_wiz, "CVexaWizXML::GetImageCount() - ISeqOfStillImage::get_Count() call failed");
  }
  return true;
}

// Rebuilds the sequence. A still with an empty path is dropped, neither kept nor set aside. One
// whose path is neither a file nor a folder moves to m_setAside, which grows across calls. missing
// may be null.
bool CVexaWizXML::SetAsideMissingStills(std::vector<std::string>* missing) {
  StillList list;
  if (!GetAllStills(&list))
    return Fail(m_wiz, "CVexaWizXML::SetAsideMissingStills - GetAllStills() call failed.", false);
  if (!ResetStills()) return Fail(m_wiz, "CVexaWizXML::SetAsideMissingStills - ResetStills() call failed.", false);
  for (auto& s : list) {
    if (s->Path().empty()) continue;
    if (!(base::FileExists(s->Path()) || base::DirExists(s->Path()))) {
      if (missing) missing->push_back(s->Path());
      m_setAside.push_back(std::move(s));
      continue;
    }
    // A failure stops the rebuild and leaves the album partial.
    if (!AddStill(s->Path(), s->Rotation(), s->CreationTime(), s->Title(), s->Sizing(), s->IsTitleStill())) {
      m_wiz.LogError(Format("CVEXAWiz1::AddStills - AddStill call failed for path %s.", s->Path().c_str()),
                     false);
      return false;
    }
  }
  return true;
}

// Paths come in the order the pictures were set aside.
std::vector<std::string> CVexaWizXML::SetAsidePaths() const {
  std::vector<std::string> paths;
  for (const auto& s : m_setAside) paths.push_back(s->Path());
  return paths;
}

bool CVexaWizXML::WriteOutSessionXML(const std::string& path) {
  // An album loaded from a Marwick file has no mapper, so nothing is written and success is
  // reported.
  if (!m_mapper) return true;
  // Only ever over a regular file: a FIFO in its place would hold the
  // writer. A link to a file of the user's own stays a link: the file it
  // leads to is replaced.
  if (const std::string why = base::StateFileRefusal(path); !why.empty()) {
    m_wiz.LogError("CVexaWizXML::WriteOutSessionXML() - The session album is not written: " + why + ".", false);
    return false;
  }
  const std::string target = base::StateFileTarget(path);
  if (!m_album) return Fail(m_wiz, "CVexaWizXML::WriteOutSessionXML() - IStillsSlideShow1XML::storeToFile() call failed");
  // With nothing set aside the album is stored as it is.
  if (m_setAside.empty()) {
    if (FAILED(m_mapper->storeToFile(Bstr::FromUtf8(target).Get(), m_album.Get())))
      return Fail(m_wiz, "CVexaWizXML::WriteOutSessionXML() - IStillsSlideShow1XML::storeToFile() call failed");
    return true;
  }
  // The pictures set aside are written after the others, and taken out of
  // the album again once it is written: the wizard goes on without them.
  StillList shown;
  // The visible stills are captured before anything is appended, so the album can be rebuilt from
  // them afterwards.
  if (!GetAllStills(&shown))
    return Fail(m_wiz, "CVexaWizXML::WriteOutSessionXML() - GetAllStills() call failed", false);
  bool added = true;
  // AppendStill is used, not AddStill, so this temporary change does not call Changed().
  for (const auto& s : m_setAside) {
    added = AppendStill(s->Path(), s->Rotation(), s->CreationTime(), s->Title(), s->Sizing(), s->IsTitleStill());
    if (!added) break;
  }
  // The store is skipped if any set-aside picture could not be appended.
  const bool stored = added && SUCCEEDED(m_mapper->storeToFile(Bstr::FromUtf8(target).Get(), m_album.Get()));
  if (added && !stored)
    m_wiz.LogError("CVexaWizXML::WriteOutSessionXML() - IStillsSlideShow1XML::storeToFile() call failed", true);
  // The album is rebuilt from the snapshot whether or not the store worked. With shown [a, b] and
  // set aside [c], the file gets a, b, c and the album holds a, b again.
  bool restored = m_stills && SUCCEEDED(m_stills->Clear());
  for (const auto& s : shown) {
    if (!restored) break;
    restored = AppendStill(s->Path(), s->Rotation(), s->CreationTime(), s->Title(), s->Sizing(), s->IsTitleStill());
  }
  if (!restored) {
    return Fail(m_wiz,
                "CVexaWizXML::WriteOutSessionXML() - The pictures that cannot be found cannot be taken out of the "
                "album again.",
                false);
  }
  // The result is the store's, unless the rebuild failed, which already returned false.
  return stored;
}

}  // namespace vexa::wiz
