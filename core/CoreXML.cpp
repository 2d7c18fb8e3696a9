/*
 * Keeps one album of stills and audio tracks as COM objects and moves values between the
 * orchestrator's settings and the album's own types. Init either creates an empty album or loads a
 * file through the mapper its format names. It then fetches the audio and still sequences that the
 * Add, Get and Reset methods work on, so Init has to succeed before any of them. Each method
 * treats a missing album or sequence as a failure. Every failure goes through util_.ReportFailure,
 * which gathers or logs the text and returns false, so a false result means the reason was already
 * reported.
 */
#include "core/CoreXML.h"

#include "idl/vexasdk.h"

namespace vexa::core {

namespace {

template <typename I>
HRESULT Create(REFCLSID clsid, ComPtr<I>* out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<I>(), out->PutVoid());
}

// The Bstr's text as UTF-8, the form in which the list getters store names, paths and titles.
std::string Text(const Bstr& b) { return b.Utf8(); }

}  // namespace

namespace {

// Loads an album file through its mapper: as a disc is made of it, within
// the stills a disc takes (IAlbumFileLoad), else as the mapper loads any
// file.
template <typename Mapper>
HRESULT LoadAlbumFile(Mapper* mapper, const std::string& albumFilePath, IStillsSlideShow1** album,
                      LONG* stillsFound) {
  Bstr path = Bstr::FromUtf8(albumFilePath);
  ComPtr<IAlbumFileLoad> bounded;
  // A mapper that offers IAlbumFileLoad loads at most kVEXAEngineMaxStills stills and reports in
  // stillsFound how many the file holds. Without that interface, loadFromURL is used and
  // stillsFound keeps the value the caller gave it, which Init sets to 0.
  if (SUCCEEDED(mapper->QueryInterface(IidOf<IAlbumFileLoad>(), bounded.PutVoid()))) {
    return bounded->loadAlbumFile(path.Get(), kVEXAEngineMaxStills, album, stillsFound);
  }
  return mapper->loadFromURL(path.Get(), album);
}

}  // namespace

// Each call starts from nothing: the album, both sequences, the file fault and the count of stills
// left out are cleared first, so nothing from an earlier call survives a failed Init.
bool CVexaCoreXML::Init(const std::string& albumFilePath, LONG albumFormat) {
  album_.Reset();
  audios_.Reset();
  stills_.Reset();
  fileFault_.clear();
  stillsNotLoaded_ = 0;
  LONG stillsFound = 0;
  // A failure in the file itself: its reason is kept for the caller, which
  // tells the person what is wrong with their file, and it stays the first
  // line of the failure's texts.
  auto loadFailed = [&](HRESULT hr, const char* text) {
    album_.Reset();
    // Only VEXAXML_E_ALBUMFILE counts as a fault in the file. Its COM error description, or the
    // path itself when there is no description or it is empty, becomes fileFault_ and is reported
    // first. The step's own text follows, both without COM text because the error was already
    // taken. Any other failure reports the step text together with the COM error.
    if (hr == VEXAXML_E_ALBUMFILE) {
      const vexa::com::ErrorText why = vexa::com::TakeError();
      fileFault_ = why.present && !why.description.empty() ? why.Utf8Description() : albumFilePath;
      util_.ReportError(fileFault_, false);
      return util_.ReportFailure(text, false);
    }
    return util_.ReportFailure(text, true);
  };
  // An empty path means a new, empty album rather than a loaded one, and albumFormat is then not
  // looked at.
  if (albumFilePath.empty()) {
    if (FAILED(Create(CLSID_StillsSlideShow1, &album_))) {
      album_.Reset();
      return util_.ReportFailure("CVexaCoreXML::Init() - Failed to create IVEXAXML::IStillsSlideShow1", true);
    }
  } else if (albumFormat == VEXACoreXML) {
    ComPtr<IStillsSlideShow1XML> mapper;
    if (FAILED(Create(CLSID_StillsSlideShow1XML, &mapper))) {
      return util_.ReportFailure("CVexaCoreXML::Init() - Failed to create IVEXAXML::IStillsSlideShow1XML", true);
    }
    const HRESULT hr = LoadAlbumFile(mapper.Get(), albumFilePath, album_.Put(), &stillsFound);
    // A load that succeeds but yields no album is a failure too. Its hr is then not
    // VEXAXML_E_ALBUMFILE, so it is reported with the COM error text.
    if (FAILED(hr) || !album_) return loadFailed(hr, "CVexaCoreXML::Init() - IVEXAXML::LoadFromURL() call failed.");
  } else if (albumFormat == VEXACoreCueXML) {
    ComPtr<IMarwickXML> mapper;
    if (FAILED(Create(CLSID_MarwickXML, &mapper))) {
      return util_.ReportFailure("CVexaCoreXML::Init() - Failed to create IVEXAXML::IMarwickXML", true);
    }
    const HRESULT hr = LoadAlbumFile(mapper.Get(), albumFilePath, album_.Put(), &stillsFound);
    if (FAILED(hr) || !album_) {
      return loadFailed(hr, "CVexaCoreXML::Init() - Marwick IVEXAXML::LoadFromURL() call failed.");
    }
  } else {
    // Any other format value fails before any COM object is created. There is no COM error to add,
    // so false is passed.
    return util_.ReportFailure("CVexaCoreXML::Init() - Unknown XML file format.", false);
  }
  // An album of more stills than a disc takes came without them.
  if (stillsFound > kVEXAEngineMaxStills) stillsNotLoaded_ = stillsFound;

  // The sequences are fetched once here and kept in audios_ and stills_, which the other methods
  // use without asking the album again.
  if (FAILED(album_->get_audios(audios_.Put()))) {
    audios_.Reset();
    return util_.ReportFailure("CVexaCoreXML::Init() - Failed to get IVEXAXML::ISeqOfAudio", true);
  }
  if (FAILED(album_->get_stillImages(stills_.Put()))) {
    stills_.Reset();
    return util_.ReportFailure("CVexaCoreXML::Init() - Failed to get IVEXAXML::ISeqOfStillImage", true);
  }

  // The working copies named in a loaded album belong to the run that made
  // it; this run makes its own.
  LONG count = 0;
  if (FAILED(stills_->get_Count(&count))) {
    return util_.ReportFailure("CVexaCoreXML::Init() - ISeqOfStillImage::get_Count() call failed", true);
  }
  // One empty BSTR is shared by every still and the audio track whose working-copy names are
  // cleared below.
  Bstr empty(u"");
  // Sequence items are numbered from 1, so the loop runs from 1 to count inclusive; with count 3
  // it visits items 1, 2 and 3, and with count 0 it does nothing.
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<IStillImage> still;
    if (FAILED(stills_->get_Item(i, still.Put()))) {
      return util_.ReportFailure("CVexaCoreXML::Init() - ISeqOfStillImage::get_Item() call failed", true);
    }
    if (FAILED(still->put_odFullResFilename(empty.Get()))) {
      return util_.ReportFailure("CVexaCoreXML::Init() - IStillImage::put_odFullResFilename() call failed", true);
    }
  }
  LONG audioCount = 0;
  if (FAILED(audios_->get_Count(&audioCount))) {
    return util_.ReportFailure("CVexaCoreXML::Init() - ISeqOfAudios::get_Count() call failed", true);
  }
  // Only the first audio track's working-copy name is cleared; an album without audio skips this
  // step.
  if (audioCount > 0) {
    ComPtr<IAudio> audio;
    if (FAILED(audios_->get_Item(1, audio.Put()))) {
      return util_.ReportFailure("CVexaCoreXML::Init() - ISeqOfAudios::get_Item() call failed", true);
    }
    if (FAILED(audio->put_odFullResFilename(empty.Get()))) {
      return util_.ReportFailure("CVexaCoreXML::Init() - IAudio::put_odFullResFilename() call failed", true);
    }
  }
  return true;
}

// Letter and A4 map across. Any other value becomes VEXAXMLPaperSizeInvalid and is still passed to
// the album.
bool CVexaCoreXML::SetPaperSize(LONG paperSize) {
  const VEXAXMLPaperSize v = paperSize == VEXACorePaperSizeLetter ? VEXAXMLPaperSizeLetter
                             : paperSize == VEXACorePaperSizeA4   ? VEXAXMLPaperSizeA4
                                                                  : VEXAXMLPaperSizeInvalid;
  if (!album_ || FAILED(album_->put_paperSize(v))) {
    return util_.ReportFailure("CVexaCoreXML::SetPaperSize() - IStillsSlideShow1::put_PaperSize() call failed", true);
  }
  return true;
}

// Reads the album's paper size in the core's values, where anything other than Letter or A4
// becomes VEXACorePaperSizeInvalid. On failure *paperSize is left as it was.
bool CVexaCoreXML::GetPaperSize(LONG* paperSize) {
  VEXAXMLPaperSize v = VEXAXMLPaperSizeInvalid;
  if (!album_ || FAILED(album_->get_paperSize(&v))) {
    return util_.ReportFailure("CVexaCoreXML::GetPaperSize() - IStillsSlideShow1::get_PaperSize() call failed", true);
  }
  *paperSize = v == VEXAXMLPaperSizeLetter ? VEXACorePaperSizeLetter
               : v == VEXAXMLPaperSizeA4   ? VEXACorePaperSizeA4
                                           : VEXACorePaperSizeInvalid;
  return true;
}

// PAL and SECAM both become the album's PAL, so a SECAM setting reads back as PAL. An unknown
// value is stored as NTSC.
bool CVexaCoreXML::SetTVSystem(LONG tvSystem) {
  VEXAXMLTVSystem v = VEXAXMLTVNTSC;
  switch (tvSystem) {
    case VEXACoreTVNTSC: v = VEXAXMLTVNTSC; break;
    case VEXACoreTVPAL:
    case VEXACoreTVSECAM: v = VEXAXMLTVPAL; break;
    case VEXACoreTVINVALID: v = VEXAXMLTVINVALID; break;
    default: v = VEXAXMLTVNTSC; break;
  }
  if (!album_ || FAILED(album_->put_tvSystem(v))) {
    return util_.ReportFailure("CVexaCoreXML::SetTVSystem() - IStillsSlideShow1::put_TVSystem() call failed", true);
  }
  return true;
}

// Mirrors SetTVSystem: the album's SECAM also maps to the core's PAL, and any unknown value reads
// as NTSC. On failure *tvSystem is left unchanged.
bool CVexaCoreXML::GetTVSystem(LONG* tvSystem) {
  VEXAXMLTVSystem v = VEXAXMLTVNTSC;
  if (!album_ || FAILED(album_->get_tvSystem(&v))) {
    return util_.ReportFailure("CVexaCoreXML::GetTVSystem() - IStillsSlideShow1::get_TVSystem() call failed", true);
  }
  switch (v) {
    case VEXAXMLTVNTSC: *tvSystem = VEXACoreTVNTSC; break;
    case VEXAXMLTVPAL:
    case VEXAXMLTVSECAM: *tvSystem = VEXACoreTVPAL; break;
    case VEXAXMLTVINVALID: *tvSystem = VEXACoreTVINVALID; break;
    default: *tvSystem = VEXACoreTVNTSC; break;
  }
  return true;
}

// The seconds are passed to the album as given, with no range check here.
bool CVexaCoreXML::SetStillDelay(LONG seconds) {
  if (!album_ || FAILED(album_->put_stillDelay(seconds))) {
    return util_.ReportFailure("CVexaCoreXML::SetStillDelay() - IStillsSlideShow1::put_StillDelay() call failed", true);
  }
  return true;
}

// The stored delay is passed through AlbumDelaySeconds before it is returned. On failure *seconds
// is left unchanged.
bool CVexaCoreXML::GetStillDelay(LONG* seconds) {
  LONG v = 0;
  if (!album_ || FAILED(album_->get_stillDelay(&v))) {
    return util_.ReportFailure("CVexaCoreXML::GetStillDelay() - IStillsSlideShow1::get_StillDelay() call failed", true);
  }
  *seconds = AlbumDelaySeconds(v);
  return true;
}

bool CVexaCoreXML::SetStillTitleVisibleTime(LONG seconds) {
  if (!album_ || FAILED(album_->put_stillTitleVisibleTime(seconds))) {
    return util_.ReportFailure(
        "CVexaCoreXML::SetStillTitleVisibleTime() - IStillsSlideShow1::put_StillTitleVisibleTime() call failed", true);
  }
  return true;
}

// Same shape as GetStillDelay: the stored time goes through AlbumDelaySeconds, and on failure
// *seconds is untouched.
bool CVexaCoreXML::GetStillTitleVisibleTime(LONG* seconds) {
  LONG v = 0;
  if (!album_ || FAILED(album_->get_stillTitleVisibleTime(&v))) {
    return util_.ReportFailure(
        "CVexaCoreXML::GetStillTitleVisibleTime() - IStillsSlideShow1::get_StillTitleVisibleTime() call failed", true);
  }
  *seconds = AlbumDelaySeconds(v);
  return true;
}

// The title slide must exist. Its three lines are written in order and the first failing write
// stops the rest, so on failure the earlier lines may already hold the new text.
bool CVexaCoreXML::SetTitleLines(const std::u16string& line1, const std::u16string& line2,
                                 const std::u16string& line3) {
  ComPtr<ITitleSlide> slide;
  if (!album_ || FAILED(album_->get_titleSlide(slide.Put())) || !slide) {
    return util_.ReportFailure("CVexaCoreXML::SetTitleLines() - IStillsSlideShow1() call failed", true);
  }
  Bstr l1(line1), l2(line2), l3(line3);
  if (FAILED(slide->put_line1(l1.Get()))) {
    return util_.ReportFailure("CVexaCoreXML::SetTitleLines() - ITitleSlide::put_Line1() call failed", true);
  }
  if (FAILED(slide->put_line2(l2.Get()))) {
    return util_.ReportFailure("CVexaCoreXML::SetTitleLines() - ITitleSlide::put_Line2() call failed", true);
  }
  if (FAILED(slide->put_line3(l3.Get()))) {
    return util_.ReportFailure("CVexaCoreXML::SetTitleLines() - ITitleSlide::put_Line3() call failed", true);
  }
  return true;
}

// All three lines are read before any output is written, so a failure leaves *line1, *line2 and
// *line3 unchanged.
bool CVexaCoreXML::GetTitleLines(std::u16string* line1, std::u16string* line2, std::u16string* line3) {
  ComPtr<ITitleSlide> slide;
  if (!album_ || FAILED(album_->get_titleSlide(slide.Put())) || !slide) {
    return util_.ReportFailure("CVexaCoreXML::GetTitleLines() - IStillsSlideShow1() call failed", true);
  }
  Bstr l1, l2, l3;
  if (FAILED(slide->get_line1(l1.Out()))) {
    return util_.ReportFailure("CVexaCoreXML::GetTitleLines() - ITitleSlide::get_Line1() call failed", true);
  }
  if (FAILED(slide->get_line2(l2.Out()))) {
    return util_.ReportFailure("CVexaCoreXML::GetTitleLines() - ITitleSlide::get_Line2() call failed", true);
  }
  if (FAILED(slide->get_line3(l3.Out()))) {
    return util_.ReportFailure("CVexaCoreXML::GetTitleLines() - ITitleSlide::get_Line3() call failed", true);
  }
  *line1 = std::u16string(l1.View());
  *line2 = std::u16string(l2.View());
  *line3 = std::u16string(l3.View());
  return true;
}

// Empties the audio sequence; fails when Init has not fetched it.
bool CVexaCoreXML::ResetAudios() {
  if (!audios_ || FAILED(audios_->Clear())) {
    return util_.ReportFailure("CVexaCoreXML::ResetAudios() - ISeqOfAudio::Clear() call failed", true);
  }
  return true;
}

// Empties the still sequence; fails when Init has not fetched it.
bool CVexaCoreXML::ResetStills() {
  if (!stills_ || FAILED(stills_->Clear())) {
    return util_.ReportFailure("CVexaCoreXML::ResetStills() - ISeqOfStillImage::Clear() call failed", true);
  }
  return true;
}

// The album keeps a single audio track: the sequence is cleared first and then one track is added,
// so each call replaces the previous track. A negative creationTime leaves the new track's time
// unset.
bool CVexaCoreXML::AddAudioTrack(const std::string& fullResPath, const std::string& sourceName,
                                 DATE creationTime) {
  if (!ResetAudios()) {
    // ResetAudios has already reported its own COM error, so this line adds only the caller's
    // context.
    return util_.ReportFailure("CVexaCoreXML::AddAudioTrack() - CVexaCoreXML::ResetAudios() call failed", false);
  }
  ComPtr<IAudio> audio;
  if (FAILED(audios_->AddAudio(audio.Put())) || !audio) {
    return util_.ReportFailure("CVexaCoreXML::AddAudioTrack() - ISeqOfAudio::AddAudio() call failed", true);
  }
  Bstr path = Bstr::FromUtf8(fullResPath), source = Bstr::FromUtf8(sourceName);
  if (FAILED(audio->put_odFullResFilename(path.Get()))) {
    return util_.ReportFailure(
        "CVexaCoreXML::AddAudioTrack() - IAudio::put_odFullResFilename()(real path) call failed", true);
  }
  if (FAILED(audio->put_originalFilename(source.Get()))) {
    return util_.ReportFailure("CVexaCoreXML::AddAudioTrack() - IAudio::put_originalFilename() call failed", true);
  }
  if (creationTime >= 0.0 && FAILED(audio->put_destCTime(creationTime))) {
    return util_.ReportFailure("CVexaCoreXML::AddAudioTrack() - IAudio::put_destCTime() call failed", true);
  }
  return true;
}

// Converts the UTF-8 title into a BSTR that lives for the whole inner call, then hands over to the
// BSTR overload.
bool CVexaCoreXML::AddStill(const std::string& fullResPath, const std::string& sourceName, LONG rotation,
                            DATE creationTime, const std::string& title, LONG sizing, std::int16_t isTitleStill) {
  Bstr text = Bstr::FromUtf8(title);
  return AddStill(fullResPath, sourceName, rotation, creationTime, text.Get(), sizing, isTitleStill);
}

// Adds one still at the end of the sequence. An empty path or source name, a negative rotation or
// creation time, and a null or empty title are skipped, so the new still keeps its defaults for
// those. isTitleStill and the sizing are always written. A failure after AddStillImage leaves the
// partly set still in the sequence.
bool CVexaCoreXML::AddStill(const std::string& fullResPath, const std::string& sourceName, LONG rotation,
                            DATE creationTime, BSTR title, LONG sizing, VARIANT_BOOL isTitleStill) {
  ComPtr<IStillImage> still;
  if (!stills_ || FAILED(stills_->AddStillImage(still.Put())) || !still) {
    return util_.ReportFailure("CVexaCoreXML::AddStill() - ISeqOfStillImage::AddStillImage call failed", true);
  }
  if (!fullResPath.empty()) {
    Bstr v = Bstr::FromUtf8(fullResPath);
    if (FAILED(still->put_odFullResFilename(v.Get()))) {
      return util_.ReportFailure("CVexaCoreXML::AddStill() - IStillImage::put_odFullResFilename call failed", true);
    }
  }
  if (!sourceName.empty()) {
    Bstr v = Bstr::FromUtf8(sourceName);
    if (FAILED(still->put_originalFilename(v.Get()))) {
      return util_.ReportFailure("CVexaCoreXML::AddStill() - IStillImage::put_originalFilename call failed", true);
    }
  }
  if (rotation >= 0 && FAILED(still->put_destRotate(rotation))) {
    return util_.ReportFailure("CVexaCoreXML::AddStill() - IStillImage::put_destRotate call failed", true);
  }
  if (creationTime >= 0.0 && FAILED(still->put_destCTime(creationTime))) {
    return util_.ReportFailure("CVexaCoreXML::AddStill() - IStillImage::put_destCTime() call failed", true);
  }
  if (title && SysStringLen(title) > 0 && FAILED(still->put_title(title))) {
    return util_.ReportFailure("CVexaCoreXML::AddStill() - IStillImage::put_title call failed", true);
  }
  if (FAILED(still->put_isTitleStill(isTitleStill))) {
    return util_.ReportFailure("CVexaCoreXML::AddStill() - IStillImage::put_isTitleStill call failed", true);
  }
  // Each still keeps the sizing it was given, so a copy made from the album
  // crops what the first disc cropped.
  const VEXAXMLPictureSizingBehavior behaviour =
      sizing == VEXACoreCropPicture ? VEXAXMLPictureClip : VEXAXMLPictureResize;
  // Only VEXACoreCropPicture maps to clipping; every other sizing value becomes resize.
  if (FAILED(still->put_destSizingBehavior(behaviour))) {
    return util_.ReportFailure("CVexaCoreXML::AddStill() - IStillImage::put_destSizingBehavior call failed", true);
  }
  return true;
}

// Appends to list without clearing it, so entries already there stay ahead of the album's. A
// failure part-way leaves the stills read so far in list.
bool CVexaCoreXML::GetAllStills(std::vector<StillEntry>* list) {
  LONG count = 0;
  if (!stills_ || FAILED(stills_->get_Count(&count))) {
    return util_.ReportFailure("CVexaCoreXML::GetAllStills() - ISeqOfStillImage::get_Count() call failed", true);
  }
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<IStillImage> still;
    if (FAILED(stills_->get_Item(i, still.Put())) || !still) {
      return util_.ReportFailure("CVexaCoreXML::GetAllStills() - ISeqOfStillImage::get_Item() call failed", true);
    }
    StillEntry e;
    Bstr original, fullRes, title;
    if (FAILED(still->get_originalFilename(original.Out()))) {
      return util_.ReportFailure("CVexaCoreXML::GetStill() - IStillImage::get_originalFilename() call failed", true);
    }
    if (FAILED(still->get_odFullResFilename(fullRes.Out()))) {
      return util_.ReportFailure("CVexaCoreXML::GetStill() - IStillImage::get_odFullResFilename() call failed", true);
    }
    if (FAILED(still->get_destRotate(&e.rotation))) {
      return util_.ReportFailure("CVexaCoreXML::GetStill() - IStillImage::get_destRotate() call failed", true);
    }
    if (FAILED(still->get_destCTime(&e.creationTime))) {
      return util_.ReportFailure("CVexaCoreXML::GetStill() - IStillImage::get_destCTime() call failed", true);
    }
    if (FAILED(still->get_title(title.Out()))) {
      return util_.ReportFailure("CVexaCoreXML::GetStill() - IStillImage::get_title() call failed", true);
    }
    VEXAXMLPictureSizingBehavior sizing = VEXAXMLPictureDefault;
    if (FAILED(still->get_destSizingBehavior(&sizing))) {
      return util_.ReportFailure("CVexaCoreXML::GetStill() - IStillImage::get_destSizingBehavior() call failed", true);
    }
    if (FAILED(still->get_isTitleStill(&e.isTitleStill))) {
      return util_.ReportFailure("CVexaCoreXML::GetStill() - IStillImage::get_isTitleStill() call failed", true);
    }
    e.originalFilename = Text(original);
    // A still without a working-copy name falls back to its original file name as its path; an
    // empty fullRes with original "a.jpg" gives fullResPath "a.jpg".
    e.fullResPath = fullRes.Length() ? Text(fullRes) : e.originalFilename;
    e.title = Text(title);
    // Clip reads back as crop, and every other behaviour, the default included, reads back as
    // resize.
    e.sizingBehaviour = sizing == VEXAXMLPictureClip ? VEXACoreCropPicture : VEXACoreResizePicture;
    list->push_back(std::move(e));
  }
  return true;
}

// An empty sequence succeeds without touching any output. Otherwise only item 1 is read, and the
// outputs are written only after all three reads succeed.
bool CVexaCoreXML::GetFirstAudioTrack(std::string* fullResPath, std::string* sourceName, DATE* creationTime) {
  LONG count = 0;
  if (!audios_ || FAILED(audios_->get_Count(&count))) {
    return util_.ReportFailure("CVexaCoreXML::GetFirstAudioTrack() - ISeqOfAudio::get_Count() call failed", true);
  }
  if (count < 1) return true;
  ComPtr<IAudio> audio;
  if (FAILED(audios_->get_Item(1, audio.Put())) || !audio) {
    return util_.ReportFailure("CVexaCoreXML::GetFirstAudioTrack() - ISeqOfAudio::get_Item() call failed", true);
  }
  Bstr original, fullRes;
  if (FAILED(audio->get_originalFilename(original.Out()))) {
    return util_.ReportFailure("CVexaCoreXML::GetFirstAudioTrack() - IAudio::get_originalFilename() call failed", true);
  }
  if (FAILED(audio->get_odFullResFilename(fullRes.Out()))) {
    return util_.ReportFailure(
        "CVexaCoreXML::GetFirstAudioTrack() - IAudio::get_odFullResFilename()(real path) call failed", true);
  }
  DATE when = 0.0;
  if (FAILED(audio->get_destCTime(&when))) {
    return util_.ReportFailure("CVexaCoreXML::GetFirstAudioTrack() - IAudio::get_destCTime() call failed", true);
  }
  *sourceName = Text(original);
  *fullResPath = fullRes.Length() ? Text(fullRes) : *sourceName;
  *creationTime = when;
  return true;
}

// Unlike GetAllStills, tracks is cleared first. A failure part-way leaves the tracks read so far.
bool CVexaCoreXML::GetAudioTracks(std::vector<AudioEntry>* tracks) {
  tracks->clear();
  LONG count = 0;
  if (!audios_ || FAILED(audios_->get_Count(&count))) {
    return util_.ReportFailure("CVexaCoreXML::GetAudioTracks() - ISeqOfAudio::get_Count() call failed", true);
  }
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<IAudio> audio;
    if (FAILED(audios_->get_Item(i, audio.Put())) || !audio) {
      return util_.ReportFailure("CVexaCoreXML::GetAudioTracks() - ISeqOfAudio::get_Item() call failed", true);
    }
    Bstr original, fullRes;
    DATE when = 0.0;
    // The three reads share one failure text, so the report does not say which property failed.
    if (FAILED(audio->get_originalFilename(original.Out())) || FAILED(audio->get_odFullResFilename(fullRes.Out())) ||
        FAILED(audio->get_destCTime(&when))) {
      return util_.ReportFailure("CVexaCoreXML::GetAudioTracks() - IAudio property call failed", true);
    }
    AudioEntry e;
    e.sourceName = Text(original);
    // As with stills, a track without a working-copy name uses its source name as its path.
    e.fullResPath = fullRes.Length() ? Text(fullRes) : e.sourceName;
    e.creationTime = when;
    tracks->push_back(std::move(e));
  }
  return true;
}

}  // namespace vexa::core
