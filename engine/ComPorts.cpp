/*
 * Implements the storyboard's ports over the component objects: ComAlbum writes settings, title
 * lines, stills and audio into the album model, and ComStillTools forwards picture work to the
 * image utility, its optional native interface and the engine's record routines. Each call's
 * HRESULT becomes a bool, with the component's error text taken from the thread on failure. Calls
 * that write files also report the errno of a full disk. Static assertions tie the storyboard's
 * constants to the interfaces' enums, so values pass between them by a plain cast.
 */
#include "engine/ComPorts.h"

#include "engine/DriveSession.h"
#include "engine/Storyboard.h"
#include "idl/vexasdk.h"

namespace vexa::engine {

using com::Bstr;
using com::ComPtr;

namespace {

// The thread's error description, taken ("" when there is none).
std::string TakeWhy() {
  // Taking the error clears it from the thread. When none is present the result is empty rather
  // than stale text.
  const com::ErrorText e = com::TakeError();
  return e.present ? e.Utf8Description() : std::string();
}

// The lines of a success's notes (S_FALSE with error information).
std::vector<std::string> TakeNotes(HRESULT hr) {
  std::vector<std::string> lines;
  // Only S_FALSE carries notes, so any other code gives an empty list without touching the
  // thread's error.
  if (hr != S_FALSE) return lines;
  const std::string text = TakeWhy();
  // Empty lines are dropped and a last line without '\n' is kept. Example: "a\n\nb" gives {"a",
  // "b"}, since the slice from 2 to 2 is empty.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// hr's success, or false with the component's text in *why.
bool Check(HRESULT hr, std::string* why) {
  // On success nothing is taken, so an S_FALSE's text stays on the thread for TakeNotes to read
  // afterwards.
  if (SUCCEEDED(hr)) return true;
  *why = TakeWhy();
  return false;
}

// The same for a call that writes files: *noRoom the errno of a disk that
// had no room, as the result code tells it (0 for any other failure).
bool Check(HRESULT hr, std::string* why, int* noRoom) {
  *noRoom = com::NoRoomErrorOf(hr);
  // *noRoom is set before the check, so it is written on success as well as on failure.
  return Check(hr, why);
}

Bstr Text(const std::string& s) { return Bstr::FromUtf8(s); }

// Adds a new still to the list and fills its properties. The first failing call ends the work with
// E_FAIL, and the component's own error text is not carried in the result.
HRESULT WriteStill(ISeqOfStillImage* list, const AlbumStill& s) {
  ComPtr<IStillImage> item;
  if (FAILED(list->AddStillImage(item.Put())) || !item) return E_FAIL;
  if (FAILED(item->put_originalFilename(Text(s.originalFilename).Get()))) return E_FAIL;
  // An empty title is not written.
  if (!s.title.empty() && FAILED(item->put_title(Text(s.title).Get()))) return E_FAIL;
  if (FAILED(item->put_destCTime(VariantDate(s.destCTime))) || FAILED(item->put_identifier(Text(s.identifier).Get())) ||
      FAILED(item->put_height(s.height)) || FAILED(item->put_width(s.width)) ||
      FAILED(item->put_isTitleStill(s.isTitleStill ? VARIANT_TRUE : VARIANT_FALSE)) ||
      FAILED(item->put_destSizingBehavior(s.sizing == values::kCropPicture ? VEXAXMLPictureClip : VEXAXMLPictureResize))) {
    return E_FAIL;
  }
  // Only 0, 90, 180 and 270 are written; any other rotation skips the call and is not treated as a
  // failure.
  if ((s.rotate == 0 || s.rotate == 90 || s.rotate == 180 || s.rotate == 270) && FAILED(item->put_destRotate(s.rotate))) {
    return E_FAIL;
  }
  // Each path as the disc holds it, in its own tree: a disc without a
  // Joliet tree leaves the Joliet original empty.
  if (FAILED(item->put_discOriginalJolietFilename(Text(s.discOriginalJoliet).Get())) ||
      FAILED(item->put_discOriginal9660Filename(Text(s.discOriginalIso).Get())) ||
      FAILED(item->put_albumOriginal9660Filename(Text("/ALBUMS/ALBUM_A/ORIGINAL/" + s.albumOriginalName).Get())) ||
      FAILED(item->put_albumOriginalJolietFilename(Text("/ALBUMS/ALBUM_A/ORIGINAL/" + s.albumOriginalName).Get())) ||
      FAILED(item->put_albumFullRes9660Filename(Text("/ALBUMS/ALBUM_A/" + s.discName).Get())) ||
      FAILED(item->put_albumFullResJolietFilename(Text("/ALBUMS/ALBUM_A/" + s.discName).Get())) ||
      FAILED(item->put_odOriginalFilename(Text("ORIGINAL/" + s.isoName).Get())) ||
      FAILED(item->put_odFullResFilename(Text("CONTENT/" + s.discName).Get())) ||
      FAILED(item->put_odWebResFilename(Text("LOWRES/640X640/" + s.discName).Get())) ||
      FAILED(item->put_odThumbResFilename(Text("LOWRES/160X160/" + s.discName).Get()))) {
    // The album and disc paths are fixed folders joined to the still's cleaned names.
    return E_FAIL;
  }
  return S_OK;
}

// Any failure, including a null item, gives E_FAIL.
HRESULT WriteAudio(ISeqOfAudio* list, const AudioRecord& a) {
  ComPtr<IAudio> item;
  if (FAILED(list->AddAudio(item.Put())) || !item || FAILED(item->put_originalFilename(Text(a.source).Get())) ||
      FAILED(item->put_destCTime(VariantDate(a.time))) || FAILED(item->put_odFullResFilename(Text(a.discPath).Get()))) {
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace

// The values the storyboard works in are the interfaces', number for number.
static_assert(values::kResizePicture == VEXAResizePicture && values::kCropPicture == VEXACropPicture);
// If these values drift apart, the casts in PutTVSystem and PutPaperSize would send the wrong enum
// value, so the build stops here instead.
static_assert(values::kNtsc == VEXATVNTSC && values::kFilm == VEXATVFILM && values::kPal == VEXATVPAL &&
              values::kSecam == VEXATVSECAM);
static_assert(values::kIso9660 == VEXAFSISO9660 && values::kJoliet == VEXAFSJOLIET &&
              values::kFileSystemDefault == VEXAFSDefault && values::kUdf15 == VEXAFSUDF15);
static_assert(values::kLetter == VEXAPaperSizeLetter && values::kA4 == VEXAPaperSizeA4);
static_assert(values::kLetter == VEXAXMLPaperSizeLetter && values::kA4 == VEXAXMLPaperSizeA4);
static_assert(values::kNtsc == VEXAXMLTVNTSC && values::kSecam == VEXAXMLTVSECAM);
static_assert(values::kOriginalResolution == VEXAXMLStillImageOriginalResolution &&
              values::kAlbumResolution == VEXAXMLStillImageAlbumResolution &&
              values::kWebResolution == VEXAXMLStillImageWebResolution &&
              values::kThumbResolution == VEXAXMLStillImageThumbResolution);
// The storyboard's still limit must equal the engine interface's, so neither side accepts more
// stills than the other can hold.
static_assert(Storyboard::kMaxStills == kVEXAEngineMaxStills);
static_assert(caps::kCDDA == VEXACapCDDA && caps::kCDR == VEXACapCDR && caps::kWriteTAO == VEXACapWriteTAO);
// DiscKind is an enum class, so each value is cast to LONG before it is compared.
static_assert(static_cast<LONG>(DiscKind::kROM) == VEXADiscTypeROM && static_cast<LONG>(DiscKind::kR) == VEXADiscTypeR &&
              static_cast<LONG>(DiscKind::kRW) == VEXADiscTypeRW &&
              static_cast<LONG>(DiscKind::kNotCd) == VEXADiscTypeNotCD);

// ---- The album ------------------------------------------------------------------------

ComAlbum::ComAlbum(ComPtr<IStillsSlideShow1> album, ComPtr<IStillsSlideShow1XML> mapper,
                   ComPtr<ISeqOfStillImage> stills, ComPtr<ISeqOfAudio> audios, ComPtr<ITitleSlide> titleSlide)
    : album_(std::move(album)),
      mapper_(std::move(mapper)),
      stills_(std::move(stills)),
      audios_(std::move(audios)),
      titleSlide_(std::move(titleSlide)) {}

// The album's setters pass the value straight through; range checks, if any, are the album's.
bool ComAlbum::PutStillDelay(LONG seconds, std::string* why) { return Check(album_->put_stillDelay(seconds), why); }

bool ComAlbum::PutStillTitleVisibleTime(LONG seconds, std::string* why) {
  return Check(album_->put_stillTitleVisibleTime(seconds), why);
}

bool ComAlbum::PutTVSystem(LONG system, std::string* why) {
  // The cast relies on the static assertions above holding.
  return Check(album_->put_tvSystem(static_cast<VEXAXMLTVSystem>(system)), why);
}

bool ComAlbum::PutPaperSize(LONG paperSize, std::string* why) {
  return Check(album_->put_paperSize(static_cast<VEXAXMLPaperSize>(paperSize)), why);
}

bool ComAlbum::PutTitleLine(int line, const std::string& text, std::string* why) {
  // An album without a title slide takes every title line as done.
  if (!titleSlide_) return true;
  const Bstr value = Text(text);
  ITitleSlide* slide = titleSlide_.Get();
  const HRESULT hr = line == 1 ? slide->put_line1(value.Get())
                               : line == 2 ? slide->put_line2(value.Get()) : slide->put_line3(value.Get());
  // The failure text comes from whichever line setter was called.
  return Check(hr, why);
}

// The error text comes from the thread, since WriteAudio itself returns only E_FAIL.
bool ComAlbum::AddAudio(const AudioRecord& audio, std::string* why) { return Check(WriteAudio(audios_.Get(), audio), why); }

bool ComAlbum::AddStill(const AlbumStill& still, std::string* why) { return Check(WriteStill(stills_.Get(), still), why); }

// Clears the list, then writes the given records in order and stops at the first failure. A count
// of 0 leaves an empty list and returns true. No error text is taken.
bool ComAlbum::RebuildAudios(const AudioRecord* audios, std::size_t count) {
  if (!audios_) return false;
  audios_->Clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (FAILED(WriteAudio(audios_.Get(), audios[i]))) return false;
  }
  return true;
}

// Rebuilds the stills the same way as RebuildAudios.
bool ComAlbum::RebuildStills(const AlbumStill* stills, std::size_t count) {
  if (!stills_) return false;
  stills_->Clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (FAILED(WriteStill(stills_.Get(), stills[i]))) return false;
  }
  return true;
}

// The HRESULT is returned raw and the error information is left on the thread for the caller to
// take.
HRESULT ComAlbum::StoreToFile(const std::string& file) { return mapper_->storeToFile(Text(file).Get(), album_.Get()); }

// ---- The picture tools --------------------------------------------------------------------

ComStillTools::ComStillTools(com::ComPtr<IVEXAImgUtil> util, const RecordRoutines& records)
    : util_(std::move(util)), records_(records) {
  // The native interface is kept only on an exact S_OK; any other answer, S_FALSE included, leaves
  // it empty, and WritesRecordsWithFiles then reports false.
  if (util_ && util_->QueryInterface(IID_IVEXAImgUtilNative, native_.PutVoid()) != S_OK) native_.Reset();
}

bool ComStillTools::GetStillInfo(const std::string& file, PictureInfo* out, std::string* why) {
  Bstr name, shortName, ext;
  // The utility's name, short name and extension outputs are discarded; only type, width and
  // height reach the caller.
  return Check(util_->GetStillInfo(Text(file).Get(), name.Out(), shortName.Out(), ext.Out(), &out->type, &out->width,
                                   &out->height),
               why);
}

bool ComStillTools::IsSupportedInput(LONG type, bool* supported, std::string* why) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  // On failure *supported is left unwritten.
  if (!Check(util_->isSupportedStillInputFormat(type, &answer), why)) return false;
  *supported = answer == VARIANT_TRUE;
  return true;
}

bool ComStillTools::CreateDerivatives(const std::string& original, LONG rotateDegrees, const std::string& albumFile,
                                      const std::string& thumbFile, LONG thumbBox, const std::string& webFile,
                                      LONG webBox, Derivatives* out, std::string* why, int* noRoom) {
  VARIANT_BOOL ar = VARIANT_FALSE, tr = VARIANT_FALSE, wr = VARIANT_FALSE;
  // Each box is passed as both limits, so a thumbBox of 160 bounds the thumbnail to 160 by 160.
  const HRESULT hr = util_->CreateStillDerivatives(Text(original).Get(), rotateDegrees, Text(albumFile).Get(),
                                                   Text(thumbFile).Get(), thumbBox, thumbBox, Text(webFile).Get(),
                                                   webBox, webBox, &ar, &out->albumWidth, &out->albumHeight, &tr,
                                                   &out->thumbWidth, &out->thumbHeight, &wr, &out->webWidth,
                                                   &out->webHeight);
  if (!Check(hr, why, noRoom)) return false;
  // Notes are read only after Check has passed, while the S_FALSE text is still on the thread.
  out->notes = TakeNotes(hr);
  out->albumMade = ar == VARIANT_TRUE;
  out->thumbMade = tr == VARIANT_TRUE;
  out->webMade = wr == VARIANT_TRUE;
  return true;
}

bool ComStillTools::ResizeStill(const std::string& source, const std::string& destination, LONG width, LONG height,
                                std::string* why, int* noRoom) {
  // Only the paths, width and height vary; the other arguments are fixed.
  return Check(util_->ResizeStill(Text(source).Get(), Text(destination).Get(), VARIANT_FALSE, width, height,
                                  VARIANT_FALSE, VARIANT_FALSE, 0, 0, 0),
               why, noRoom);
}

bool ComStillTools::CropStill(const std::string& source, const std::string& destination, LONG left, LONG top,
                              LONG right, LONG bottom, std::string* why, int* noRoom) {
  return Check(util_->CropStill(Text(source).Get(), Text(destination).Get(), left, top, right, bottom), why, noRoom);
}

bool ComStillTools::CreateTitleStill(const std::array<std::string, 3>& lines, const std::string& file, bool ntsc) {
  // Only success or failure is reported; no error text is taken from the thread.
  return SUCCEEDED(util_->Create3LineTitleStill(Text(lines[0]).Get(), Text(lines[1]).Get(), Text(lines[2]).Get(),
                                                Text(file).Get(), Bstr(u"Times New Roman").Get(), 0, 22, 18,
                                                ntsc ? VARIANT_TRUE : VARIANT_FALSE));
}

bool ComStillTools::StoreRecord(const std::string& jpegFile, const std::string& identifier, LONG resolution,
                                std::string* why, int* noRoom) {
  // why is cleared first, so a success that writes nothing into it leaves it empty.
  why->clear();
  const HRESULT hr = records_.storeRecord(jpegFile, identifier, resolution, why);
  *noRoom = com::NoRoomErrorOf(hr);
  return SUCCEEDED(hr);
}

bool ComStillTools::RecordBytes(const std::string& identifier, LONG resolution, std::string* bytes,
                                std::string* why, int* noRoom) {
  // Unlike StoreRecord, why is not cleared here; whatever recordBytes leaves in it is what the
  // caller sees.
  const HRESULT hr = records_.recordBytes(identifier, resolution, bytes, why);
  *noRoom = com::NoRoomErrorOf(hr);
  return SUCCEEDED(hr);
}

bool ComStillTools::CreateDerivativesWithRecords(const std::string& original, LONG rotateDegrees,
                                                 const std::string& albumFile, const std::string& albumRecord,
                                                 const std::string& thumbFile, const std::string& thumbRecord,
                                                 LONG thumbBox, const std::string& webFile,
                                                 const std::string& webRecord, LONG webBox, LONG keepLongSide,
                                                 Derivatives* out, std::string* why, int* noRoom) {
  VARIANT_BOOL ar = VARIANT_FALSE, tr = VARIANT_FALSE, wr = VARIANT_FALSE;
  // native_ is called without a check, so this must only be used while WritesRecordsWithFiles is
  // true. The records are passed as C strings, so any embedded NUL ends them early.
  const HRESULT hr = native_->CreateStillDerivativesWithComments(
      Text(original).Get(), rotateDegrees, Text(albumFile).Get(), Text(thumbFile).Get(), thumbBox, thumbBox,
      Text(webFile).Get(), webBox, webBox, albumRecord.c_str(), thumbRecord.c_str(), webRecord.c_str(), keepLongSide,
      &ar, &out->albumWidth, &out->albumHeight, &tr, &out->thumbWidth, &out->thumbHeight, &wr, &out->webWidth,
      &out->webHeight);
  if (!Check(hr, why, noRoom)) return false;
  // The made flags come from the three VARIANT_BOOL outputs, which start as false.
  out->notes = TakeNotes(hr);
  out->albumMade = ar == VARIANT_TRUE;
  out->thumbMade = tr == VARIANT_TRUE;
  out->webMade = wr == VARIANT_TRUE;
  return true;
}

bool ComStillTools::CopyWithRecord(const std::string& source, const std::string& destination,
                                   const std::string& record, bool* copied, std::string* why, int* noRoom) {
  VARIANT_BOOL done = VARIANT_FALSE;
  // This also needs the native interface. *copied reports whether the copy was made, separately
  // from whether the call failed.
  if (!Check(native_->CopyJpegWithComment(Text(source).Get(), Text(destination).Get(), record.c_str(), &done), why,
             noRoom)) {
    return false;
  }
  *copied = done == VARIANT_TRUE;
  return true;
}

// A new GUID, formatted by the engine's guidText routine. On failure *out is left unchanged.
bool ComStillTools::NewIdentifier(std::string* out) {
  GUID g{};
  if (FAILED(CoCreateGuid(&g))) return false;
  *out = records_.guidText(g);
  return true;
}

}  // namespace vexa::engine
