#include "engine/ImageEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "disclib/vcd/VCDTrackLayout.h"
#include "engine/VCDWizard.h"

namespace vexa::engine {
namespace {

constexpr std::int64_t kSectorBytes = 2048;

std::int64_t Sectors(std::uint64_t bytes) {
  return static_cast<std::int64_t>((bytes + kSectorBytes - 1) / kSectorBytes);
}

std::int64_t RoundUp(std::int64_t n, std::int64_t step) { return (n + step - 1) / step * step; }

// A copy's own tables and markers, and its image object in the PDF.
constexpr double kCopyOverhead = 2048;

// The most a picture takes a pixel at the made pictures' quality (90) or a
// coarser one: pictures of pure noise, the costliest there are, take about
// 0.9 (random colours) to 1.1 (black and white dots) bytes a pixel.
constexpr double kMostBytesPerPixel = 1.5;

// The print album's copy of a still: its album picture fitted to 1024
// pixels on the long side, enlarged or shrunk, at quality 85. Measured
// against its album picture's coded bytes (the whole picture at quality
// 90), the copy of a picture shrunk took from the scale's 2.7th power
// (photos, grainy or not) to its 1.69th (text and lines), counted here at
// the 1.5th; of a picture enlarged, from the scale's 0.57th power (text) to
// its 1.33th (noise), counted at the 1.4th; with a twentieth more, and never
// above a picture of noise of its size.
double MostPrintCopyBytes(const PremasterStill& s) {
  double w = s.width, h = s.height;
  if (w <= 0 || h <= 0) w = h = 1024;  // as large as a copy gets
  const double longSide = std::max(w, h), scale = 1024.0 / longSide;
  const double pixels = std::max(1.0, std::floor(w * scale)) * std::max(1.0, std::floor(h * scale));
  const double growth = std::pow(scale, scale >= 1 ? 1.4 : 1.5) * 1.05;
  return std::min(static_cast<double>(s.albumPictureBytes) * growth, pixels * kMostBytesPerPixel) + kCopyOverhead;
}

// The sheets' copy of a still: the print copy at 300 pixels on the long
// side, at quality 50. Measured, it took up to 2.7 times the 160-pixel
// thumbnail's bytes (a tiny picture, enlarged) and an eighth of the print
// copy's (text and lines); counted at three times the thumbnail's coded
// bytes or 0.15 of the print copy, the less of the two, and what every
// block of the copy takes besides (a twentieth of a byte a pixel).
double MostSheetCopyBytes(const PremasterStill& s, double printCopy) {
  double w = s.width, h = s.height;
  if (w <= 0 || h <= 0) w = h = 300;
  const double scale = 300.0 / std::max(w, h);
  const double pixels = std::max(1.0, std::floor(w * scale)) * std::max(1.0, std::floor(h * scale));
  return std::min(3.0 * static_cast<double>(s.thumbPictureBytes), 0.15 * printCopy) + 0.05 * pixels + kCopyOverhead;
}

// What each PDF holds besides the stills' copies (its art, fonts, pages
// and objects; measured: 12 to 36 KB), a still's share of its pages and
// objects (0.3 to 0.9 KB), and a title's byte in a font's glyphs.
constexpr double kPrintsOwnBytes = 24 * 1024.0, kContactOwnBytes = 32 * 1024.0, kInsertOwnBytes = 48 * 1024.0;
constexpr double kPrintsBytesPerStill = 1536, kSheetBytesPerStill = 512;
constexpr double kGlyphBytesPerTitleByte = 256;

// The browse and show pages: their support files (43 sectors) and about
// five and a third sectors of pages a still, with each text on three
// pages, up to three times each and its characters escaped.
constexpr std::int64_t kPagesOwnSectors = 64, kPageSectorsPerStill = 6;
constexpr std::uint64_t kPageBytesPerTextByte = 18;
// The album manifest (about 1,160 bytes a still, its texts twice) and the
// disc manifest.
constexpr std::uint64_t kAlbumManifestOwnBytes = 2048, kAlbumManifestBytesPerStill = 1536;

}  // namespace

std::int64_t ShowStreamSectors(const std::vector<std::int64_t>& entryMs, bool ntsc) {
  // The encoder shows an entry in pieces of a second (the last piece below
  // one and a half), each as many pictures as it lasts at the picture rate,
  // rounded, and one at the least.
  const double fps = ntsc ? 30000.0 / 1001.0 : 25.0;
  const std::int64_t pictureTicks = ntsc ? 3003 : 3600;  // of the 90 kHz clock
  std::int64_t pictures = 0;
  for (std::int64_t t : entryMs) {
    while (t > 0) {
      const std::int64_t piece = t < 1500 ? t : 1000;
      t -= piece;
      pictures += std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(piece * fps * 0.001 + 0.5)));
    }
  }
  if (pictures == 0) return 0;
  // A pack is 1,200 ticks. The multiplexer's two system headers come
  // first; the first picture is decoded 30,000 ticks (25 packs) on, or once
  // its data has arrived (the video buffer's 46 KB in 21 packs, with audio
  // packs between: 32 at the most); one picture more for the reordering
  // delay; the end code in a pack of its own.
  constexpr std::int64_t kTicksPerPack = 1200, kLeadPacks = 2 + 32 + 1;
  return ((pictures + 1) * pictureTicks + kTicksPerPack - 1) / kTicksPerPack + kLeadPacks;
}

std::int64_t MostPremasterFileSectors(const std::vector<PremasterStill>& stills, std::uint64_t titleBytes) {
  const auto n = static_cast<double>(stills.size());
  const double glyphs = kGlyphBytesPerTitleByte * static_cast<double>(titleBytes);
  double prints = kPrintsOwnBytes + kPrintsBytesPerStill * n;
  double contact = kContactOwnBytes + kSheetBytesPerStill * n + glyphs;
  double insert = kInsertOwnBytes + kSheetBytesPerStill * n + glyphs;
  double cover = 0;
  std::uint64_t textBytes = 0;
  for (const PremasterStill& s : stills) {
    const double print = MostPrintCopyBytes(s);
    const double sheet = MostSheetCopyBytes(s, print);
    prints += print;
    contact += sheet;
    insert += sheet;
    // The insert's front shows one still at the print copy's size.
    cover = std::max(cover, print);
    textBytes += s.textBytes + titleBytes;
  }
  insert += cover;
  std::int64_t sectors = Sectors(static_cast<std::uint64_t>(prints)) + Sectors(static_cast<std::uint64_t>(contact)) +
                         Sectors(static_cast<std::uint64_t>(insert));
  sectors += kPagesOwnSectors + kPageSectorsPerStill * static_cast<std::int64_t>(stills.size()) +
             Sectors(kPageBytesPerTextByte * textBytes);
  sectors += Sectors(kAlbumManifestOwnBytes + kAlbumManifestBytesPerStill * stills.size() + 2 * textBytes) +
             Sectors(kAlbumManifestOwnBytes + 2 * titleBytes);
  return sectors;
}

ImageEstimate EstimateImage(const ImageEstimateInput& input) {
  ImageEstimate e;
  const std::int64_t n = std::max<std::int64_t>(0, input.stills);
  const std::int64_t perPage = std::max(1, input.thumbnailsPerPage);
  // The segments: a still picture for each still, one for each menu page
  // and the title page, each a play item of 150 sectors; they start on a
  // second's boundary after the files.
  const std::int64_t segments = n > 0 ? n + (n + perPage - 1) / perPage + 1 : 1;
  const std::int64_t data = RoundUp(input.dataTrackSectors + input.moreFileSectors, 75) + segments * 150;
  e.dataTrackSectors = data;

  std::vector<std::uint64_t> tracks;
  if (n > 0) {
    const auto bytes = static_cast<std::uint64_t>(input.showSectors) * kVCDForm2DataBytes;
    e.showTrackSectors = VCDMpegTrack(bytes).total;
    tracks.push_back(bytes);
  }
  tracks.insert(tracks.end(), input.extraTrackBytes.begin(), input.extraTrackBytes.end());
  e.sectors = VCDWizard::BurnEnd(0, data, tracks);
  return e;
}

namespace {

// ---- The photo's facts, from its header ----

std::uint32_t Big16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Big32(const unsigned char* p) { return (Big16(p) << 16) | Big16(p + 2); }
std::uint32_t Little16(const unsigned char* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t Little32(const unsigned char* p) { return (Little16(p + 2) << 16) | Little16(p); }

bool ReadAt(std::ifstream& in, std::uint64_t at, unsigned char* out, std::size_t n) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  return in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)).gcount() ==
         static_cast<std::streamsize>(n);
}

// The quantization table of the luminance that a JPEG saved at this quality
// has (the standard table scaled as the JPEG library scales it), summed.
constexpr std::uint32_t kStandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr double LuminanceStepsAt(int quality) {
  const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  double sum = 0;
  for (std::uint32_t q : kStandardLuminance) {
    const long step = (static_cast<long>(q) * scale + 50) / 100;
    sum += static_cast<double>(step < 1 ? 1 : step > 255 ? 255 : step);
  }
  return sum;
}
// The quality the image utility saves the made pictures with.
constexpr int kMadeJpegQuality = 90;

void ReadJpegFacts(std::ifstream& in, std::uint64_t size, PhotoFacts* facts) {
  facts->jpeg = true;
  std::uint64_t at = 2;
  unsigned char head[4];
  // Segment by segment to the first frame header; the tables come before it.
  while (at + 4 <= size && ReadAt(in, at, head, 4)) {
    if (head[0] != 0xFF) return;
    const unsigned marker = head[1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::uint32_t length = Big16(head + 2);
    if (length < 2 || marker == 0xD9 || marker == 0xDA) return;
    if (marker == 0xDB && length <= 2 + 4 * 129) {
      unsigned char body[2 + 4 * 129];
      if (!ReadAt(in, at + 4, body, length - 2)) return;
      for (std::uint32_t i = 0; i < length - 2;) {
        const unsigned precision = body[i] >> 4, table = body[i] & 0x0F;
        const std::uint32_t bytes = precision ? 128 : 64;
        if (i + 1 + bytes > length - 2) break;
        if (table == 0) {
          double sum = 0;
          for (std::uint32_t k = 0; k < 64; ++k)
            sum += precision ? Big16(body + i + 1 + 2 * k) : body[i + 1 + k];
          facts->quantRatio = sum / LuminanceStepsAt(kMadeJpegQuality);
        }
        i += 1 + bytes;
      }
    }
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char body[5];
      if (length >= 7 && ReadAt(in, at + 4, body, 5)) {
        facts->height = static_cast<std::int32_t>(Big16(body + 1));
        facts->width = static_cast<std::int32_t>(Big16(body + 3));
      }
      return;
    }
    at += 2 + length;
  }
}

void ReadTiffFacts(std::ifstream& in, bool little, PhotoFacts* facts) {
  auto u16 = [little](const unsigned char* p) { return little ? Little16(p) : Big16(p); };
  auto u32 = [little](const unsigned char* p) { return little ? Little32(p) : Big32(p); };
  unsigned char head[8], count[2], entry[12];
  if (!ReadAt(in, 0, head, 8) || !ReadAt(in, u32(head + 4), count, 2)) return;
  const std::uint32_t entries = u16(count);
  for (std::uint32_t i = 0; i < entries && i < 512; ++i) {
    if (!ReadAt(in, std::uint64_t{u32(head + 4)} + 2 + 12 * i, entry, 12)) return;
    const std::uint32_t tag = u16(entry), type = u16(entry + 2);
    const std::uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
    if (tag == 256) facts->width = static_cast<std::int32_t>(value);
    if (tag == 257) facts->height = static_cast<std::int32_t>(value);
  }
}

// ---- The most the made files take ----

// A made picture's own tables and markers, and the record the engine puts
// into it.
constexpr std::uint64_t kMadeFileOverhead = 2048;

std::uint64_t MostBytesForPixels(double pixels) {
  return static_cast<std::uint64_t>(std::ceil(pixels * kMostBytesPerPixel)) + kMadeFileOverhead;
}

// The pixels of a picture of w x h fitted into a box of side `box`, never
// enlarged.
double FittedPixels(double w, double h, double box) {
  const double scale = std::min(1.0, std::min(box / w, box / h));
  return std::ceil(w * scale) * std::ceil(h * scale);
}

// How many times its own bytes a JPEG takes once saved again, whole, at the
// made pictures' quality, at the most, by how coarsely it was saved
// (quantRatio). Saved as finely, about as many (up to 1.03 times; some 15 %
// more from a photo with tables of its own choice or progressive scans);
// saved finer, fewer (0.74 times at most at half the steps, 0.42 with
// steps of 1); saved coarser, more: 1.2 times at 1.5 times the steps (1.5
// from a photo that was smoothed before it was saved), 1.9 at 4 times,
// 2.5 at 12.5 times. The growth here is above every one of those.
double ResaveGrowth(double quantRatio) {
  if (quantRatio <= 1) return 1.2 * std::sqrt(std::max(0.6, quantRatio));
  return 1.2 + 0.9 * std::log2(quantRatio);
}

// The pixels of the largest title picture (a PAL television picture).
constexpr double kTitleWidth = 704, kTitleHeight = 576;

// What the data track holds before the photos: the file-system structures,
// the disc's fixed files (the orchestrator's include files, the pages'
// support files) and their directories: about 1,300 sectors on a disc of a
// few photos; this is three times as many.
constexpr std::int64_t kMostFixedDataSectors = 4096;
// The directory records of a photo's eight names in both trees, and their
// share of the path tables.
constexpr std::int64_t kMostDirectorySectorsPerPhoto = 2;
// A photo's texts on the pages (its name there), and the title lines.
constexpr std::uint64_t kMostPageTextBytes = 64, kMostTitleBytes = 192;

}  // namespace

PhotoFacts ReadPhotoFacts(const std::string& path) {
  PhotoFacts facts;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) return facts;
  facts.bytes = size;
  std::ifstream in(path, std::ios::binary);
  unsigned char head[26] = {};
  if (!in || !ReadAt(in, 0, head, std::min<std::uint64_t>(size, sizeof head))) return facts;
  if (head[0] == 0xFF && head[1] == 0xD8) {
    ReadJpegFacts(in, size, &facts);
  } else if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
    facts.width = static_cast<std::int32_t>(Big32(head + 16));
    facts.height = static_cast<std::int32_t>(Big32(head + 20));
  } else if (std::memcmp(head, "GIF8", 4) == 0) {
    facts.width = static_cast<std::int32_t>(Little16(head + 6));
    facts.height = static_cast<std::int32_t>(Little16(head + 8));
  } else if (head[0] == 'B' && head[1] == 'M') {
    facts.width = static_cast<std::int32_t>(Little32(head + 18));
    const auto h = static_cast<std::int32_t>(Little32(head + 22));
    facts.height = h < 0 ? -h : h;
  } else if ((head[0] == 'I' && head[1] == 'I' && head[2] == 42) || (head[0] == 'M' && head[1] == 'M' && head[3] == 42)) {
    ReadTiffFacts(in, head[0] == 'I', &facts);
  }
  if (facts.width <= 0 || facts.height <= 0) facts.width = facts.height = 0;
  return facts;
}

std::uint64_t JpegPictureBytes(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return 0;
  std::ifstream in(path, std::ios::binary);
  unsigned char head[4];
  if (!in || !ReadAt(in, 0, head, 2) || head[0] != 0xFF || head[1] != 0xD8) return size;
  // Segment by segment to the first scan's header.
  for (std::uint64_t at = 2; at + 4 <= size && ReadAt(in, at, head, 4);) {
    if (head[0] != 0xFF) break;
    if (head[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::uint32_t length = Big16(head + 2);
    if (length < 2) break;
    at += 2 + length;
    if (head[1] == 0xDA) return at <= size ? size - at : 0;
  }
  return size;
}

MadeBytes MostMadeBytes(const PhotoFacts& photo) {
  MadeBytes made;
  if (photo.width <= 0 || photo.height <= 0) {
    // A picture of unknown size: its album picture at the most a picture
    // several times its file takes, its copies at the most of their boxes.
    made.album = photo.bytes * 8 + MostBytesForPixels(1024.0 * 1024.0);
    made.web = MostBytesForPixels(640.0 * 640.0);
    made.thumb = MostBytesForPixels(160.0 * 160.0);
    return made;
  }
  const double w = photo.width, h = photo.height, pixels = w * h;
  made.album = MostBytesForPixels(pixels);
  if (photo.jpeg && photo.quantRatio > 0) {
    made.album = std::min<std::uint64_t>(
        made.album,
        static_cast<std::uint64_t>(std::ceil(static_cast<double>(photo.bytes) * ResaveGrowth(photo.quantRatio))) +
            kMadeFileOverhead);
  }
  // A smaller copy of a picture takes no more than the picture does, and
  // less the fewer its pixels: at most the share of its side.
  auto copy = [&](double box) {
    const double fitted = FittedPixels(w, h, box);
    const double share = std::sqrt(fitted / pixels);
    return std::min(MostBytesForPixels(fitted),
                    static_cast<std::uint64_t>(std::ceil(static_cast<double>(made.album) * share)) + kMadeFileOverhead);
  };
  made.web = copy(640);
  made.thumb = copy(160);
  return made;
}

ImageEstimate EstimateImageAtMost(const std::vector<PhotoFacts>& photos, bool titleStill, std::int64_t stillMs,
                                  std::uint64_t musicBytes, std::int32_t thumbnailsPerPage) {
  ImageEstimateInput input;
  input.dataTrackSectors = kMostFixedDataSectors + Sectors(musicBytes);
  std::vector<PremasterStill> stills;
  auto add = [&](const PhotoFacts& photo, std::uint64_t originalBytes) {
    const MadeBytes made = MostMadeBytes(photo);
    // The original's copy carries the engine's record.
    input.dataTrackSectors += Sectors(originalBytes + kMadeFileOverhead) + Sectors(made.album) + Sectors(made.web) +
                              Sectors(made.thumb) + kMostDirectorySectorsPerPhoto;
    // A picture of unknown size is counted as the largest a print copy
    // is made of.
    const bool known = photo.width > 0 && photo.height > 0;
    stills.push_back({made.album - kMadeFileOverhead, known ? photo.width : 1024, known ? photo.height : 1024,
                      made.thumb - kMadeFileOverhead, kMostPageTextBytes});
  };
  if (titleStill) {
    // The title picture the orchestrator makes, and its strip for the home
    // page.
    PhotoFacts title;
    title.width = static_cast<std::int32_t>(kTitleWidth);
    title.height = static_cast<std::int32_t>(kTitleHeight);
    add(title, MostBytesForPixels(kTitleWidth * kTitleHeight));
    input.dataTrackSectors += Sectors(MostBytesForPixels(kTitleWidth * 251));
  }
  for (const PhotoFacts& photo : photos) add(photo, photo.bytes);
  input.moreFileSectors = MostPremasterFileSectors(stills, titleStill ? kMostTitleBytes : 0);
  input.stills = static_cast<std::int64_t>(stills.size());
  const std::vector<std::int64_t> entries(stills.size(), stillMs);
  input.showSectors = std::max(ShowStreamSectors(entries, true), ShowStreamSectors(entries, false));
  input.thumbnailsPerPage = thumbnailsPerPage;
  return EstimateImage(input);
}

}  // namespace vexa::engine
