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

// What a JPEG file holds besides its picture (markers, tables, the
// album's record).
constexpr double kJpegOverhead = 620;

// The print album's copy of a still: the album picture at 1024 pixels on
// its long side, at the prints' low quality. About a quarter of an album
// picture of that size; a smaller album picture is enlarged, which adds
// bytes more slowly than pixels. Never less nor more than a plain and a
// very detailed picture of that size take.
double PrintCopyBytes(const EstimateStill& s) {
  // A picture of a size not known yet may be as long and thin as any: its
  // copy takes as little as a copy can.
  if (s.width <= 0 || s.height <= 0) return 0;
  double w = s.width, h = s.height;
  const double longSide = std::max(w, h);
  const double pixels = (w / longSide * 1024.0) * (h / longSide * 1024.0);
  // The album picture keeps at most 1024 pixels on its long side.
  if (longSide > 1024) {
    w = w / longSide * 1024.0;
    h = h / longSide * 1024.0;
  }
  const double net = std::max(0.0, static_cast<double>(s.albumBytes) - kJpegOverhead);
  const double bytes = 0.26 * net * std::sqrt(pixels / (w * h));
  return std::clamp(bytes, 0.012 * pixels, 0.15 * pixels);
}

// The contact sheet's and the insert's copies of a still (300 pixels on
// the long side), from its 160-pixel thumbnail.
double SheetCopiesBytes(const EstimateStill& s) {
  const double net = std::max(0.0, static_cast<double>(s.thumbBytes) - kJpegOverhead);
  return std::clamp(3.0 * net, 4096.0, 30000.0);
}

}  // namespace

std::int64_t EstimatePremasterFileSectors(const std::vector<EstimateStill>& stills) {
  const auto n = static_cast<std::int64_t>(stills.size());
  double prints = 16384, sheets = 16384;  // each PDF's own objects, fonts and art
  for (const EstimateStill& s : stills) {
    prints += PrintCopyBytes(s);
    sheets += SheetCopiesBytes(s);
  }
  // CONTACT.PDF and INSERT.PDF share the sheets' bytes.
  std::int64_t sectors = Sectors(static_cast<std::uint64_t>(prints)) + Sectors(static_cast<std::uint64_t>(sheets / 2)) * 2;
  // The browse and show pages: their support files, and about five and a
  // third sectors of pages a still.
  sectors += 43 + (16 * n + 2) / 3;
  // The album manifest (about 1,250 bytes a still) and the disc manifest.
  sectors += Sectors(static_cast<std::uint64_t>(600 + 1250 * n)) + 1;
  return sectors;
}

ImageEstimate EstimateImage(const ImageEstimateInput& input) {
  ImageEstimate e;
  const auto n = static_cast<std::int64_t>(input.stills.size());
  const std::int64_t perPage = std::max(1, input.thumbnailsPerPage);
  std::int64_t data = input.dataTrackSectors + EstimatePremasterFileSectors(input.stills);
  // The segments: a still picture for each still, one for each menu page
  // and the title page, each a play item of 150 sectors; they start on a
  // second's boundary.
  const std::int64_t segments = n > 0 ? n + (n + perPage - 1) / perPage + 1 : 1;
  data = RoundUp(data, 75) + segments * 150;
  e.dataTrackSectors = data;

  std::vector<std::uint64_t> tracks;
  if (n > 0) {
    // The slide show: 75 sectors a second of show, and the encoder's
    // start-up lead (about a quarter of a second) once.
    const std::int64_t showSectors = input.showMs * 75 / 1000 + 18;
    const auto bytes = static_cast<std::uint64_t>(showSectors) * kVCDForm2DataBytes;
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

// The most a picture saved at the made pictures' quality takes a pixel:
// pictures of pure noise, the costliest there are, take about 0.9 (random
// colours) to 1.1 (black and white dots) bytes a pixel.
constexpr double kMostBytesPerPixel = 1.5;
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

ImageEstimate EstimateImageAtMost(const std::vector<PhotoFacts>& photos, bool titleStill, std::int64_t showMs,
                                  std::uint64_t musicBytes, std::int32_t thumbnailsPerPage) {
  ImageEstimateInput input;
  input.dataTrackSectors = kMostFixedDataSectors + Sectors(musicBytes);
  auto add = [&input](const PhotoFacts& photo, std::uint64_t originalBytes) {
    const MadeBytes made = MostMadeBytes(photo);
    // The original's copy carries the engine's record.
    input.dataTrackSectors += Sectors(originalBytes + kMadeFileOverhead) + Sectors(made.album) + Sectors(made.web) +
                              Sectors(made.thumb) + kMostDirectorySectorsPerPhoto;
    // A picture of unknown size is counted as the largest a print copy
    // is made of.
    const bool known = photo.width > 0 && photo.height > 0;
    input.stills.push_back({made.album, known ? photo.width : 1024, known ? photo.height : 1024, made.thumb});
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
  input.showMs = showMs;
  input.thumbnailsPerPage = thumbnailsPerPage;
  return EstimateImage(input);
}

}  // namespace vexa::engine
