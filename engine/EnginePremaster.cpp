// The premaster: the menu layout, the three PDFs, the PC pages, the extra
// include files, the volume record and the manifests, made on the client's
// thread, then the image builder's premaster worker.
#include <cstdio>
#include <cstring>

#include "engine/ComPorts.h"
#include "engine/Engine.h"
#include "engine/ImageEstimate.h"
#include "engine/ThumbnailBrowser2.h"
#include "idl/ProductKey.h"
#include "idl/VEXAPC.h"
#include "idl/vexaprt.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/registry/Registry.h"

namespace vexa::engine {

using com::Bstr;
using com::ComPtr;

namespace {

// All failures in this file are recorded under this one method name.
constexpr char kMethod[] = "IVEXAPremaster::StartPremaster";

// The thumbnails of a menu page (three rows of three).
constexpr std::int32_t kThumbnailsPerPage = 9;

// At most size bytes are copied and no terminator is written, so a shorter text leaves the rest of
// the field as it was. For example, "KV_ORL_DISC" (11 bytes) in a 32-byte field leaves 21 bytes of
// padding.
void PutText(std::uint8_t* record, std::size_t offset, std::size_t size, const std::string& text) {
  std::memcpy(record + offset, text.data(), std::min(size, text.size()));
}

// Each of the eight words is written low byte first, 16 bytes in all. A word 0x1234 becomes bytes
// 0x34, 0x12.
void PutDate(std::uint8_t* record, std::size_t offset, const SYSTEMTIME& t) {
  const WORD words[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  for (int i = 0; i < 8; ++i) {
    record[offset + 2 * i] = static_cast<std::uint8_t>(words[i]);
    record[offset + 2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
}

}  // namespace

// The 752-byte volume record of the image: space-padded texts, dates as
// 16-byte calendar records; the dates the disc does not set are zero (the
// standard's "not specified").
std::vector<std::uint8_t> CVEXAVCDEngine::VolumeRecord(const std::string& dataPreparer) const {
  // The record is pre-filled with spaces, so every text field that is shorter or unset is
  // space-padded.
  std::vector<std::uint8_t> r(752, 0x20);
  // The dates at offsets 0 and 16 are both the premaster's start time.
  PutDate(r.data(), 0, startTime_);
  PutDate(r.data(), 16, startTime_);
  std::memset(r.data() + 32, 0, 32);  // expiration and effective dates
  PutText(r.data(), 64, 32, "CD-RTOS CD-BRIDGE");
  PutText(r.data(), 96, 32, "KV_ORL_DISC");
  // The identifier is upper-cased and its dashes become underscores. Only the first 36 bytes go
  // into the field.
  std::string id = base::ToUpperAscii(GUIDtoStringGUID(engineGuid_));
  for (char& c : id) {
    if (c == '-') c = '_';
  }
  PutText(r.data(), 128, 36, id);
  PutText(r.data(), 384, 128, dataPreparer);
  // The three optional fields lie at 640–676, 677–713 and 714–750. When unset they stay spaces,
  // and the last byte (751) is always a space.
  if (!copyright_.empty()) PutText(r.data(), 640, 37, copyright_);
  if (!abstract_.empty()) PutText(r.data(), 677, 37, abstract_);
  if (!bibliographic_.empty()) PutText(r.data(), 714, 37, bibliographic_);
  return r;
}

// The Video CD menus: art, home page, thumbnail pages and text styles.
HRESULT CVEXAVCDEngine::LayOutMenus() {
  // PAL menus use the 576-line backgrounds. Their vertical positions are moved down 48 lines, half
  // of the 96 extra lines over 480.
  const bool pal = story_->IsPalSystem();
  const int off = pal ? 48 : 0;
  // Without APP_PATH in the registry, the graphics come from the share directory.
  std::string appPath = reg::GetString(reg::Hive::LocalMachine, kProductKey, "APP_PATH").value_or(base::ShareDir());
  const std::string art = base::JoinPath(base::ToNativePath(appPath), "graphics") + "/";
  const std::string home = art + (pal ? "HomePageBkgnd576.jpg" : "HomePageBkgnd480.jpg");
  const std::string thumbs = art + (pal ? "ThumbsPageBkgnd576.jpg" : "ThumbsPageBkgnd480.jpg");
  const std::string mask = art + "ThumbsPageThumbMask.jpg";
  menu_->SetTitleBackground(home.c_str());
  menu_->SetTitleWaitTime(15);
  // A missing second still is passed as null, not as an empty string.
  menu_->SetTitleLines(story_->FirstStill().c_str(), story_->SecondStill().empty() ? nullptr : story_->SecondStill().c_str(), 0, 42 + off, 704,
                       250, 280, 318 + off, 148, 111);
  MenuGrid grid;
  grid.originX = 52;
  grid.originY = 38 + off;
  grid.rowPitch = 126;
  grid.columnPitch = 209;
  grid.cellWidth = 208;
  grid.cellHeight = 128;
  grid.pictureWidth = 130;
  grid.pictureHeight = 98;
  grid.insetX = 33;
  grid.insetY = 6;
  menu_->SetMenuGrid(grid, mask.c_str(), nullptr, thumbs.c_str(), kThumbnailsPerPage);
  // The vertical position is a fraction of the picture height. NTSC gives 416/480 ≈ 0.867 and PAL
  // gives (48+416)/(96+480) = 464/576 ≈ 0.806.
  menu_->SetTextStyle(0, "Arial", 18, 0, 0.47301137f, static_cast<float>(off + 416) / static_cast<float>(2 * off + 480),
                      0xFFFFFF, -1);
  menu_->SetTextStyle(1, "Arial", 14, 0, 0.0f, 0.09259259f, 0xFFFFFF, -1);
  menu_->SetTextStyle(2, "Arial", 18, 0, 0.0f, 0.8f, 0xFFFFFF, 0xFF0000);
  return S_OK;
}

HRESULT CVEXAVCDEngine::MakePrints() {
  // The list is cleared first, so a failed or interface-less run reports no lines left over from
  // before.
  printedTitles_.clear();
  ComPtr<ICoVexaPrt> prints;
  if (FAILED(CoCreateInstance(CLSID_CoVexaPrt, nullptr, CLSCTX_ALL, com::IidOf<ICoVexaPrt>(), prints.PutVoid()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::FinalConstruct - Failed to create IVEXAPrt"),
                VEXAEngineResultObjectCreateFail);
  }
  if (FAILED(prints->SetTemporaryDirectory(Bstr::FromUtf8(folders_.vexaprt).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("IVEXAEngine::SetTemporaryDirectory - Can not set temporary directory for pc print"),
                VEXAEngineResultSubmoduleSetTempDirectoryFail);
  }
  // Every paper size other than Letter is sent as A4 (1).
  const bool a4 = story_->PaperSize() != VEXAPaperSizeLetter;
  if (FAILED(prints->SetPaperSize(a4 ? 1 : 0))) {
    return Fail(kMethod,
                PrefixWithErrorInfo(a4 ? "IVEXAStoryboardStillsSlideshow1::SetPaperSize(1) for pcprint failed"
                                       : "IVEXAStoryboardStillsSlideshow1::SetPaperSize(0) for pcprint failed"),
                VEXAEngineResultSubmoduleSetTitleLinesFail);
  }
  const std::array<std::string, 3>& lines = story_->PremasterLines();
  if (FAILED(prints->SetTitleLines(Bstr::FromUtf8(lines[0]).Get(), Bstr::FromUtf8(lines[1]).Get(),
                                   Bstr::FromUtf8(lines[2]).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("IVEXAStoryboardStillsSlideshow1::SetTitleLine(line1, line2, line3) for pcprint failed"),
                VEXAEngineResultSubmoduleSetTitleLinesFail);
  }
  // Stills are numbered from 1 to StillCount inclusive.
  for (std::int32_t i = 1; i <= story_->StillCount(); ++i) {
    const StillRecord& s = story_->Still(i);
    if (FAILED(prints->AddStill(Bstr::FromUtf8(s.albumFile).Get(), Bstr::FromUtf8(s.title).Get(), VariantDate(s.displayTime),
                                s.sizing, Bstr::FromUtf8(s.thumbFile).Get(), VariantDate(s.startTime)))) {
      return Fail(kMethod, PrefixWithErrorInfo("IVEXAStoryboardStillsSlideshow1::AddStill - AddStill call failed for m_pPCPrts "),
                  VEXAEngineResultSubmoduleAddStillFail);
    }
  }
  struct Product {
    const char* file;
    const char* makeFailed;
    const char* addFailed;
  } products[] = {
      {"CONTACT.PDF", "VEXAVCDEngine::StartPremaster - VEXAPRT - failed to make contact sheet",
       "VEXAVCDEngine::StartPremaster - VEXAPRT - failed to add /contact.pdf/ to disc"},
      {"INSERT.PDF", "VEXAVCDEngine::StartPremaster - VEXAPRT - failed to make cd insert",
       "VEXAVCDEngine::StartPremaster - VEXAPRT - failed to add /insert.pdf/ to disc"},
      {"PRINTS.PDF", "VEXAVCDEngine::StartPremaster - VEXAPRT - failed to make print album",
       "VEXAVCDEngine::StartPremaster - VEXAPRT - failed to add /prints.pdf/ to disc"},
  };
  // The work folder's room is checked again before each PDF, since each one adds files to it. Each
  // PDF is written to the work root and then added under /ORLDISC/ALBUM_A/PRINT/PDF/ with the same
  // name.
  for (const Product& p : products) {
    if (!HasTempSpace()) {
      return TempSpaceLimitReached();
    }
    const std::string path = folders_.root + "/" + p.file;
    const Bstr target = Bstr::FromUtf8(path);
    HRESULT hr;
    // The table's file name picks which generator runs; any name other than the first two makes
    // the print album.
    if (std::strcmp(p.file, "CONTACT.PDF") == 0) {
      hr = prints->MakeContactSheet(target.Get(), Bstr(u"IM_A").Get(), 4);
    } else if (std::strcmp(p.file, "INSERT.PDF") == 0) {
      hr = prints->MakeCdInsert(target.Get());
    } else {
      hr = prints->MakePrintAlbum(target.Get());
    }
    if (FAILED(hr)) return Fail(kMethod, PrefixWithErrorInfo(p.makeFailed), VEXAEngineResultSubmoduleMethodFail);
    if (const Result r = story_->AddFile(path, std::string("/ORLDISC/ALBUM_A/PRINT/PDF/") + p.file, "", std::nullopt);
        !r.ok()) {
      return Fail(kMethod, r.Then(p.addFailed), VEXAEngineResultSubmoduleMethodFail);
    }
  }
  // Which title lines the PDFs had to print smaller or cut, for the client
  // to tell its user; a print front that cannot say has nothing to tell.
  ComPtr<IPrintTitleFit> fit;
  // The interface is optional: its absence is not a failure, and printedTitles_ then stays empty.
  if (SUCCEEDED(prints->QueryInterface(IID_IPrintTitleFit, fit.PutVoid())) && fit) {
    fit->GetPrintedTitleLines(&printedTitles_);
  }
  return S_OK;
}

// A copy of the lines from the last MakePrints is returned, empty if the prints were never made.
HRESULT CVEXAVCDEngine::GetPrintedTitleLines(std::vector<PrintedTitleLine>* lines) {
  if (!lines) return E_POINTER;
  *lines = printedTitles_;
  return S_OK;
}

// The page component writes into the page mirror below the vexapc folder. Once the album, show and
// menu are made, that whole folder is added to the disc.
HRESULT CVEXAVCDEngine::MakePages() {
  ComPtr<IIVEXAPC> pages;
  if (FAILED(CoCreateInstance(CLSID_IVEXAPC, nullptr, CLSCTX_ALL, com::IidOf<IIVEXAPC>(), pages.PutVoid()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::FinalConstruct - Failed to create IVEXAPC"),
                VEXAEngineResultObjectCreateFail);
  }
  if (FAILED(pages->put_WorkDirectory(Bstr::FromUtf8(folders_.pageMirror).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("IVEXAEngine::setTempDirectory - put_WorkDirectory failed on m_pPCExp"),
                VEXAEngineResultSubmoduleSetTempDirectoryFail);
  }
  if (FAILED(pages->put_StillDelay(story_->StillDelay()))) {
    return Fail(kMethod, PrefixWithErrorInfo("IVEXAEngine::StillDelay - PCExp put_StillDelay failed"),
                VEXAEngineResultSubmoduleSetStillDelayFail);
  }
  // Empty title lines are skipped. The component's line numbers start at 1.
  for (int i = 0; i < 3; ++i) {
    const std::string& line = story_->PremasterLines()[static_cast<std::size_t>(i)];
    if (line.empty()) continue;
    if (FAILED(pages->SetTitleLine(i + 1, Bstr::FromUtf8(line).Get()))) {
      const std::string n = std::to_string(i + 1);
      return Fail(kMethod,
                  PrefixWithErrorInfo("IVEXAStoryboardStillsSlideshow1::SetTitleLine(" + n + ", line" + n + ") for pcexp failed"),
                  VEXAEngineResultSubmoduleSetTitleLinesFail);
    }
  }
  // An audio track is added only when the story names music.
  if (const std::string& music = story_->MusicRelativeName();
      !music.empty() && FAILED(pages->AddAudioTrack(Bstr::FromUtf8(music).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("IVEXAStoryboardStillsSlideshow1::AddAudioTrack - AddAudioTrack failed for m_pPCExp"),
                VEXAEngineResultSubmoduleAddAudioTrackFail);
  }
  for (std::int32_t i = 1; i <= story_->StillCount(); ++i) {
    const StillRecord& s = story_->Still(i);
    if (FAILED(pages->AddStill(Bstr::FromUtf8(s.webName).Get(), Bstr::FromUtf8(s.pageName).Get(), VariantDate(s.displayTime),
                               s.albumWidth, s.albumHeight, Bstr::FromUtf8(s.thumbName).Get(), VariantDate(s.startTime),
                               s.thumbWidth, s.thumbHeight))) {
      return Fail(kMethod, PrefixWithErrorInfo("IVEXAStoryboardStillsSlideshow1::AddStill - AddStill call failed for m_pPCExp "),
                  VEXAEngineResultSubmoduleAddStillFail);
    }
  }
  // The album, slide show and menu go to VIEW/BROWSE, VIEW/SHOW and VIEW in that order.
  if (FAILED(pages->MakeAlbum(Bstr(u"VIEW/BROWSE").Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::StartPremaster - VEXAPC - m_pPCExp->MakeAlbum failed"),
                VEXAEngineResultSubmoduleMethodFail);
  }
  if (FAILED(pages->MakeSlideShow(Bstr(u"VIEW/SHOW").Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::StartPremaster - VEXAPC - m_pPCExp->MakeSlideShow failed"),
                VEXAEngineResultSubmoduleMethodFail);
  }
  if (FAILED(pages->MakeMenu(Bstr(u"VIEW").Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::StartPremaster - VEXAPC - m_pPCExp->MakeMenu failed"),
                VEXAEngineResultSubmoduleMethodFail);
  }
  if (const Result r = story_->AddFolder(folders_.vexapc, ""); !r.ok()) {
    return Fail(kMethod, r.Then("CVEXAVCDEngine::StartPremaster - Cannot add extra files; AddFiles call failed"),
                VEXAEngineResultAddFilesFail);
  }
  return S_OK;
}

HRESULT CVEXAVCDEngine::MakeManifests() {
  // Free space is checked before the volume description, before the manifest fields and before the
  // files are written.
  auto spaceCheck = [this]() -> HRESULT {
    if (HasTempSpace()) return S_OK;
    return TempSpaceLimitReached();
  };
  ComPtr<IDiscManifest> manifest;
  if (FAILED(CoCreateInstance(CLSID_DiscManifest, nullptr, CLSCTX_ALL, com::IidOf<IDiscManifest>(), manifest.PutVoid()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::StartPremaster - Failed to create IVEXAXML::IDiscManifest"),
                VEXAEngineResultObjectCreateFail);
  }
  ComPtr<IDiscManifestXML> mapper;
  if (FAILED(CoCreateInstance(CLSID_DiscManifestXML, nullptr, CLSCTX_ALL, com::IidOf<IDiscManifestXML>(),
                              mapper.PutVoid()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::StartPremaster - Failed to create IVEXAXML::IDiscManifestXML"),
                VEXAEngineResultObjectCreateFail);
  }
  ComPtr<IDiscGenerationInfo> generation;
  if (FAILED(manifest->get_discGenerationInfo(generation.Put())) || !generation) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - m_pDiscManifest->get_discGenerationInfo failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  // The volume description.
  if (HRESULT hr = spaceCheck(); FAILED(hr)) return hr;
  if (FAILED(manifest->put_volumeIdentifier(Bstr(u"KV_ORL_DISC").Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - m_pDiscManifest->put_volumeIdentifier failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  if (FAILED(manifest->put_discIdentifier(Bstr::FromUtf8(GUIDtoStringGUID(engineGuid_)).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - m_pDiscManifest->put_discIdentifier failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  // A product key without DownloadVersion gives the bare preparer text.
  if (!reg::KeyExists(reg::Hive::LocalMachine, kProductKey)) {
    char text[256];
    std::snprintf(text, sizeof text, "VEXAEngine::StartPremaster - Can not open registry key '%s' for reading", kProductKey);
    return Fail(kMethod, text, VEXAEngineResultHelpermoduleMethodFail);
  }
  // With no DownloadVersion value, the preparer text ends right after "/VEXA".
  const std::string preparer =
      "Tervane Co./VEXA" + reg::GetString(reg::Hive::LocalMachine, kProductKey, "DownloadVersion").value_or("");
  if (FAILED(generation->put_dataPreparerIdentifier(Bstr::FromUtf8(preparer).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - m_pDiscManifest->put_DataPreparerIdentifier failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  // The same preparer text goes into the manifest and into the image's volume record.
  const std::vector<std::uint8_t> record = VolumeRecord(preparer);
  wizard_->SetVolumeInfo(record.data());

  // The manifests.
  if (HRESULT hr = spaceCheck(); FAILED(hr)) return hr;
  if (FAILED(manifest->put_specVersion(Bstr(kVEXAEngineSpecVersion).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - m_pDiscManifest->put_specVersion failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  DATE start = 0;
  SystemTimeToVariantTime(&startTime_, &start);
  // The created and modified dates are both the premaster's start time.
  if (FAILED(generation->put_createdDate(start))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - pDiscGenerationInfo->put_createdDate failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  if (FAILED(generation->put_modifiedDate(start))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - pDiscGenerationInfo->put_modifiedDate failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  // The manifest names the disc's home page only when the client put one on
  // the disc (the orchestrator adds /HOMEPAGE.HTM; the engine alone does not).
  if (!story_->HasDiscPath("/HOMEPAGE.HTM")) {
    ComPtr<IHTMLFile> home;
    // With no home page on the disc, the manifest's home-page file name is set empty.
    if (FAILED(manifest->get_discHomePage(home.Put())) || !home || FAILED(home->put_htmlFilename(Bstr(u"").Get()))) {
      return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - m_pDiscManifest->get_discHomePage failed"),
                  VEXAEngineResultHelpermoduleMethodFail);
    }
  }
  ComPtr<ISeqOfAlbumInfo> albums;
  if (FAILED(manifest->get_albums(albums.Put())) || !albums) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - m_pDiscManifest->get_albums failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  ComPtr<IAlbumInfo> info;
  if (FAILED(albums->AddAlbumInfo(info.Put())) || !info) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - m_pDiscManifestSeqOfAlbumInfo->AddAlbumInfo failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  if (FAILED(info->put_identifier(Bstr::FromUtf8(albumIdentifier_).Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - pAlbumInfo->put_identifier failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  // This name must match the disc path the album manifest is added under at 773.
  if (FAILED(info->put_manifestFilename(Bstr(u"/ORLDISC/ALBUM_A/ALBUM.XML").Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAEngine::StartPremaster - pAlbumInfo->put_manifestFilename failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }

  if (HRESULT hr = spaceCheck(); FAILED(hr)) return hr;
  // The disc manifest is written in the work folder and placed on the disc as
  // /ORLDISC/DISCINFO/DISCINFO.XML.
  const std::string discFile = folders_.vexaxml + "/DMANIFST.XML";
  if (FAILED(mapper->storeToFile(Bstr::FromUtf8(discFile).Get(), manifest.Get()))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::StartPremaster - VEXAXML - m_pDiscManifestXML->storeToFile failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  if (const Result r = story_->AddFile(discFile, "/ORLDISC/DISCINFO/DISCINFO.XML", "", std::nullopt); !r.ok()) {
    return Fail(kMethod, r.Then("VEXAVCDEngine::StartPremaster - VEXAXML - failed to add /discinfo/manifest.xml"),
                VEXAEngineResultAddFileFail);
  }
  const std::string albumFile = folders_.vexaxml + "/AMANIFST.XML";
  if (FAILED(album_->StoreToFile(albumFile))) {
    return Fail(kMethod, PrefixWithErrorInfo("VEXAVCDEngine::StartPremaster - VEXAXML - m_pAlbumManifestXML->storeToFile failed"),
                VEXAEngineResultHelpermoduleMethodFail);
  }
  if (const Result r = story_->AddFile(albumFile, "/ORLDISC/ALBUM_A/ALBUM.XML", "", std::nullopt); !r.ok()) {
    return Fail(kMethod, r.Then("VEXAVCDEngine::StartPremaster - VEXAXML - failed to add /albums/album_a/albumext/album.xml"),
                VEXAEngineResultAddFileFail);
  }
  return S_OK;
}

// The estimate combines the data track as laid out so far, extra file sectors the caller expects,
// the still and thumbnail-page counts, and the show's stream sectors. The last is computed with an
// NTSC flag, true when the story is not PAL.
CVEXAVCDEngine::ImageFigure CVEXAVCDEngine::FigureImage(std::int64_t moreFileSectors) const {
  ImageEstimateInput input;
  input.dataTrackSectors = wizard_->DataTrackSectors();
  input.moreFileSectors = moreFileSectors;
  input.stills = story_->StillCount();
  input.showSectors = ShowStreamSectors(story_->ShowEntriesMs(), !story_->IsPalSystem());
  input.thumbnailsPerPage = kThumbnailsPerPage;
  input.extraTrackBytes = wizard_->ExtraTrackBytes();
  const ImageEstimate e = EstimateImage(input);
  return {e.sectors, e.dataTrackSectors, e.showTrackSectors};
}

// Only a blank disc's room is the room the burn will have: a rewritable
// disc that is still to be erased is judged when it is written.
HRESULT CVEXAVCDEngine::CheckRoom(std::int64_t sectors, std::int64_t toldSectors) {
  bool blank = false;
  // No drive, a failed blank query or a non-blank disc all let the check pass.
  if (!drive_.current() || !drive_.IsDiscBlank(&blank).ok() || !blank) return S_OK;
  // Each lambda turns the drive's next writable sector into an end sector. For example, next 1000
  // with 300,000 sectors gives 301,000. The second lambda gives the figure named in the refusal.
  if (const Result r = drive_.CheckRoomForImage(
          [&](std::int32_t next) { return static_cast<std::int64_t>(next) + sectors; }, kMethod,
          [&](std::int32_t next) { return static_cast<std::int64_t>(next) + toldSectors; });
      !r.ok()) {
    return Report(kMethod, r);
  }
  return S_OK;
}

// Before anything is made: the files added so far, the segments and the
// show take less than the whole image (the premaster's own files are still
// to come), so a disc too small for them is too small. The refusal names
// the most the whole takes.
HRESULT CVEXAVCDEngine::CheckRoomBeforePremaster() {
  // Without a story there is nothing to weigh, so the check passes.
  if (!story_) return S_OK;
  std::vector<PremasterStill> stills;
  for (std::int32_t i = 1; i <= story_->StillCount(); ++i) {
    const StillRecord& s = story_->Still(i);
    // For each still: the picture bytes of its album and thumbnail files, and the length of its
    // title plus page name.
    stills.push_back({JpegPictureBytes(s.albumFile), s.albumWidth, s.albumHeight, JpegPictureBytes(s.thumbFile),
                      s.title.size() + s.pageName.size()});
  }
  std::uint64_t titleBytes = 0;
  for (const std::string& line : story_->PremasterLines()) titleBytes += line.size();
  const ImageFigure least = FigureImage(0);
  // The least figure decides whether the disc is refused. The most figure is the size the refusal
  // names.
  const ImageFigure most = FigureImage(MostPremasterFileSectors(stills, titleBytes));
  if (lib_.drives) {
    // A short line: the command log keeps the first 70 characters.
    char text[96];
    // The buffer is 96 bytes, so a longer line is cut.
    std::snprintf(text, sizeof text, "Premaster estimate before its files: %lld to %lld sectors",
                  static_cast<long long>(least.sectors), static_cast<long long>(most.sectors));
    lib_.drives->Log(text);
  }
  return CheckRoom(least.sectors, most.sectors);
}

// Once every file of the data track is made: the image as it will be laid
// out, never below it.
HRESULT CVEXAVCDEngine::CheckRoomForMadeFiles() {
  const ImageFigure image = FigureImage(0);
  if (lib_.drives) {
    char text[96];
    std::snprintf(text, sizeof text, "Premaster estimate: %lld sectors, data %lld, show %lld",
                  static_cast<long long>(image.sectors), static_cast<long long>(image.dataTrack),
                  static_cast<long long>(image.show));
    lib_.drives->Log(text);
  }
  // Now the layout is final, so the same figure is both checked and reported.
  return CheckRoom(image.sectors, image.sectors);
}

HRESULT CVEXAVCDEngine::EstimateStillsImage(const BSTR* photoFiles, LONG count, VARIANT_BOOL withTitle,
                                            LONG stillDelayMs, LONGLONG musicBytes, LONGLONG* sectors,
                                            LONGLONG* discSectors) {
  if (!sectors || !discSectors) return E_POINTER;
  // A negative count or delay, or a non-zero count with no array, is refused.
  if (count < 0 || (count > 0 && !photoFiles) || stillDelayMs < 0) return E_INVALIDARG;
  std::vector<PhotoFacts> photos;
  photos.reserve(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    const std::string file = photoFiles[i] ? base::Utf16ToUtf8(std::u16string_view(photoFiles[i], SysStringLen(photoFiles[i])))
                                            : std::string();
    // A file that is not there is not added: it counts nothing.
    if (PhotoFacts facts = file.empty() ? PhotoFacts{} : ReadPhotoFacts(file); facts.bytes > 0) photos.push_back(facts);
  }
  const ImageEstimate estimate =
      EstimateImageAtMost(photos, withTitle == VARIANT_TRUE, stillDelayMs,
                          musicBytes > 0 ? static_cast<std::uint64_t>(musicBytes) : 0, kThumbnailsPerPage);
  *sectors = estimate.sectors;
  // The room the premaster checks with: a blank disc's in the writer; the
  // largest disc's while there is none (a disc still to be erased is
  // judged when it is written).
  *discSectors = Storyboard::kMaxDiscSectors;
  bool blank = false;
  std::int64_t free = 0;
  // Free sectors replace the largest-disc figure only when a current drive holds a blank disc and
  // its free room can be read.
  if (drive_.current() && drive_.IsDiscBlank(&blank).ok() && blank && drive_.FreeSectors(&free)) *discSectors = free;
  return S_OK;
}

HRESULT CVEXAVCDEngine::GetWorkRoomShort(LONGLONG* freeBytes, LONGLONG* neededBytes) {
  if (!freeBytes || !neededBytes) return E_POINTER;
  *freeBytes = roomFree_;
  *neededBytes = roomNeeded_;
  // S_FALSE means no work-room shortage was recorded by the last StartPremaster.
  return roomNeeded_ > 0 ? S_OK : S_FALSE;
}

HRESULT CVEXAVCDEngine::TempSpaceLimitReached() {
  const std::string folder = folders_.root.empty() ? base::TempDirectory() : folders_.root;
  const std::int64_t free = VCDWizard::FreeBytes(folder);
  char text[768];
  std::snprintf(text, sizeof text,
                "VEXAVCDEngine::StartPremaster - Free temporary space limit reached: the temporary folder %s has %lld "
                "MB free on its disk, and %llu MB must stay free (MIN_TEMP_SPACE). Free some space on that disk, or "
                "choose a temporary folder on another one",
                folder.c_str(), static_cast<long long>(free < 0 ? 0 : free / 1000000),
                static_cast<unsigned long long>((freeSpaceLimit_ + 999999) / 1000000));
  return Fail(kMethod, text, VEXAEngineResultTempSpaceLimitReached);
}

HRESULT CVEXAVCDEngine::StartPremaster() {
  state_ = VEXAEnginePremaster;
  // The shortage figures are cleared, so GetWorkRoomShort reports only this attempt.
  roomFree_ = roomNeeded_ = 0;
  if (!CheckImageBuilder(kMethod)) return E_FAIL;
  // Photos named and not added are not made ahead past this point.
  if (story_) story_->DropExpectedStills();
  if (!HasTempSpace()) {
    return TempSpaceLimitReached();
  }
  // A premaster hands the album to the disc and lets it go: a second one
  // has nothing to make the disc from.
  if (premasterStarted_ || !album_) {
    return Fail(kMethod,
                "IVEXAPremaster::StartPremaster - The disc was premastered already; a new disc needs a new engine",
                VEXAEngineResultSubmoduleStartPremasterFail);
  }
  if (!tempReady_) {
    return Fail(kMethod, "IVEXAPremaster::StartPremaster - There is no temporary directory (SetTempDirectory)",
                VEXAEngineResultTemporaryDirFail);
  }
  // The whole show against the disc, before anything is encoded.
  if (const std::int64_t showMs = story_->ShowMs(); showMs > kMaxShowSeconds * 1000) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "IVEXAPremaster::StartPremaster - The slide show of %lld seconds (%d pictures) cannot fit on the "
                  "disc: ",
                  static_cast<long long>((showMs + 999) / 1000), static_cast<int>(story_->StillCount()));
    return Fail(kMethod, text + Storyboard::MaxShowText(), VEXAEngineResultParameterOutOfBounds);
  }
  // The whole image against the disc, before anything is encoded: refused
  // now with the figures the burn would refuse it with.
  if (HRESULT hr = CheckRoomBeforePremaster(); FAILED(hr)) return hr;
  // Room in the work directory for the streams the premaster writes.
  if (const std::int64_t free = VCDWizard::FreeBytes(folders_.root), needed = wizard_->WorkBytesNeeded();
      free >= 0 && needed > free) {
    roomFree_ = free;
    roomNeeded_ = needed;
    return Fail(kMethod, "IVEXAPremaster::StartPremaster - " + VCDWizard::NoRoomText(folders_.root, free, needed),
                VEXAEngineResultTempSpaceLimitReached);
  }
  // The flag is set only after every refusal above, so a refused call can be retried on the same
  // engine.
  premasterStarted_ = true;
  wizard_->Join();
  story_->Names().Release();

  // The menus are laid out before the worker thread starts.
  if (HRESULT hr = LayOutMenus(); FAILED(hr)) return hr;
  // The music, the slide show and the menus do not depend on what follows:
  // they are encoded from now on, while the prints, pages and manifests are
  // made here. The worker hands its results to the image only once those
  // are added.
  wizard_->HoldImage();
  wizard_->StartPremasterThread();
  const HRESULT hr = MakeDiscContent();
  // On failure the work is cancelled and the image hold lifted before the join, the same release
  // the success path makes.
  if (FAILED(hr)) {
    wizard_->CancelWork();
    wizard_->ReleaseImage();
    wizard_->Join();
    return hr;
  }
  wizard_->ReleaseImage();
  return SetLastResultOK(kMethod);
}

// The client-side content of the disc, made while the worker encodes.
HRESULT CVEXAVCDEngine::MakeDiscContent() {
  // The order is prints, pages, the SDK include folder, then manifests, with the room checked
  // between steps. The album is closed only after the manifests are stored from it.
  if (!HasTempSpace()) {
    return TempSpaceLimitReached();
  }
  if (HRESULT hr = MakePrints(); FAILED(hr)) return hr;
  if (!HasTempSpace()) {
    return TempSpaceLimitReached();
  }
  if (HRESULT hr = MakePages(); FAILED(hr)) return hr;
  if (auto include = reg::GetString(reg::Hive::LocalMachine, kProductKey, "SDK_INCLUDE_PATH");
      include && !include->empty()) {
    std::string folder = base::ToNativePath(*include);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (const Result r = story_->AddFolder(folder, ""); !r.ok()) {
      return Fail(kMethod, r.Then("CVEXAVCDEngine::StartPremaster - Cannot add extra files for sdkgen; AddFiles call failed"),
                  VEXAEngineResultAddFilesFail);
    }
  }
  if (HRESULT hr = MakeManifests(); FAILED(hr)) return hr;

  // The album and the image utility are done with.
  CloseAlbum();

  if (!HasTempSpace()) {
    return TempSpaceLimitReached();
  }
  // Every file is made: the image against the disc, before the encoded
  // pictures go into it.
  return CheckRoomForMadeFiles();
}

HRESULT CVEXAVCDEngine::IsPremasterDone(VARIANT_BOOL* pVal) {
  static constexpr char kName[] = "IVEXAPremaster::IsPremasterDone";
  if (!pVal) return E_POINTER;
  if (!CheckImageBuilder(kName)) return E_FAIL;
  std::int32_t percent, elapsed, remaining, done, speed;
  // Only the done flag of the progress figures is used.
  wizard_->GetProgress(&percent, &elapsed, &remaining, &done, &speed);
  *pVal = done ? VARIANT_TRUE : VARIANT_FALSE;
  return SetLastResultOK(kName);
}

HRESULT CVEXAVCDEngine::get_PremasterProcessTracker(IVEXAProcessTracker** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // The tracker is this engine itself, obtained through its own QueryInterface.
  if (FAILED(static_cast<IVEXAEngine*>(this)->QueryInterface(com::IidOf<IVEXAProcessTracker>(),
                                                                reinterpret_cast<void**>(pVal)))) {
    *pVal = nullptr;
    return Fail("IVEXAEngine::get_PremasterProcessTracker",
                PrefixWithErrorInfo("IVEXAPremaster::get_PremasterProcessTracker - Cannot create ProcessTracker"),
                VEXAEngineResultObjectCreateFail);
  }
  return SetLastResultOK("IVEXAPremaster::get_PremasterProcessTracker");
}

HRESULT CVEXAVCDEngine::CancelPremaster(VARIANT_BOOL wait) {
  static constexpr char kName[] = "IVEXAPremaster::CancelPremaster";
  if (!CheckImageBuilder(kName)) return E_FAIL;
  wizard_->CancelWork();
  // Without wait, the call returns while the worker may still be stopping.
  if (wait == VARIANT_TRUE) wizard_->Join();
  return SetLastResultOK(kName);
}

}  // namespace vexa::engine
