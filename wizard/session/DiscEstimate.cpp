#include "wizard/session/DiscEstimate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "idl/vexasdk.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "wizard/common/WizUtil.h"
#include "wizard/session/ODVisual.h"
#include "wizard/session/WizXML.h"

namespace vexa::wiz {

namespace {

// ---- What a picture's file says of itself ---------------------------------------------------------------------------

struct PictureFacts {
  std::int64_t bytes = -1;  // -1: no regular file
  std::int64_t width = 0, height = 0;  // 0 when the header gives none
  bool jpeg = false, png = false;
  // JPEG: the sum of its luminance quantization steps over the sum of those
  // the album pictures are saved with (0 when not known), and the sampling
  // factors of its first component (0x22 when each chroma sample covers
  // 2 x 2 pixels, 0x21 for 2 x 1, 0x11 for none shared).
  double quantRatio = 0;
  int sampling = 0x22;
  // PNG: bits a sample and colour type.
  int sampleBits = 8, colourType = 2;
};

std::uint32_t Big16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Big32(const unsigned char* p) { return (Big16(p) << 16) | Big16(p + 2); }
std::uint32_t Little16(const unsigned char* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t Little32(const unsigned char* p) { return (Little16(p + 2) << 16) | Little16(p); }

bool ReadAt(int fd, std::int64_t at, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(at + static_cast<std::int64_t>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The luminance table of a JPEG saved at a quality (the standard table
// scaled as the JPEG library scales it), summed.
double LuminanceStepsAt(int quality) {
  static constexpr int kStandard[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12,  12,  14,  19,  26,  58,  60,  55,
                                        14, 13, 16, 24, 40,  57,  69,  56,  14,  17,  22,  29,  51,  87,  80,  62,
                                        18, 22, 37, 56, 68,  109, 103, 77,  24,  35,  55,  64,  81,  104, 113, 92,
                                        49, 64, 78, 87, 103, 121, 120, 101, 72,  92,  95,  98,  112, 100, 103, 99};
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  double sum = 0;
  for (int q : kStandard) sum += std::clamp((q * scale + 50) / 100, 1, 255);
  return sum;
}
// The quality the image utility saves the album pictures and copies with.
constexpr int kMadeJpegQuality = 90;

void ReadJpegFacts(int fd, std::int64_t size, PictureFacts* facts) {
  facts->jpeg = true;
  std::int64_t at = 2;
  unsigned char head[4];
  // Segment by segment to the first frame header; the tables come before
  // it. A file that is no JPEG past its first bytes ends the walk.
  for (int segments = 0; segments < 4096 && at + 4 <= size && ReadAt(fd, at, head, 4); ++segments) {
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
      if (!ReadAt(fd, at + 4, body, length - 2)) return;
      for (std::uint32_t i = 0; i < length - 2;) {
        const unsigned precision = body[i] >> 4, table = body[i] & 0x0F;
        const std::uint32_t bytes = precision ? 128 : 64;
        if (i + 1 + bytes > length - 2) break;
        if (table == 0) {
          double sum = 0;
          for (std::uint32_t k = 0; k < 64; ++k) sum += precision ? Big16(body + i + 1 + 2 * k) : body[i + 1 + k];
          facts->quantRatio = sum / LuminanceStepsAt(kMadeJpegQuality);
        }
        i += 1 + bytes;
      }
    }
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char body[9];
      if (length >= 8 && ReadAt(fd, at + 4, body, std::min<std::size_t>(9, length - 2))) {
        facts->height = Big16(body + 1);
        facts->width = Big16(body + 3);
        // A grey picture has no chroma to keep: as one sampled 2 x 2.
        facts->sampling = body[5] >= 3 && length >= 11 ? body[7] : 0x22;
      }
      return;
    }
    at += 2 + length;
  }
}

void ReadTiffFacts(int fd, bool little, PictureFacts* facts) {
  auto u16 = [little](const unsigned char* p) { return little ? Little16(p) : Big16(p); };
  auto u32 = [little](const unsigned char* p) { return little ? Little32(p) : Big32(p); };
  unsigned char head[8], count[2], entry[12];
  if (!ReadAt(fd, 0, head, 8) || !ReadAt(fd, u32(head + 4), count, 2)) return;
  const std::uint32_t entries = u16(count);
  for (std::uint32_t i = 0; i < entries && i < 512; ++i) {
    if (!ReadAt(fd, std::int64_t{u32(head + 4)} + 2 + 12 * i, entry, 12)) return;
    const std::uint32_t tag = u16(entry), type = u16(entry + 2);
    const std::uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
    if (tag == 256) facts->width = value;
    if (tag == 257) facts->height = value;
  }
}

PictureFacts ReadFacts(const std::string& path, std::int64_t size) {
  PictureFacts facts;
  facts.bytes = size;
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  unsigned char head[26] = {};
  if (!fd || size < static_cast<std::int64_t>(sizeof head) || !ReadAt(fd.Get(), 0, head, sizeof head)) return facts;
  if (head[0] == 0xFF && head[1] == 0xD8) {
    ReadJpegFacts(fd.Get(), size, &facts);
  } else if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
    facts.png = true;
    facts.width = Big32(head + 16);
    facts.height = Big32(head + 20);
    facts.sampleBits = head[24];
    facts.colourType = head[25];
  } else if (std::memcmp(head, "GIF8", 4) == 0) {
    facts.width = Little16(head + 6);
    facts.height = Little16(head + 8);
  } else if (head[0] == 'B' && head[1] == 'M') {
    facts.width = static_cast<std::int32_t>(Little32(head + 18));
    facts.height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(Little32(head + 22))));
  } else if ((head[0] == 'I' && head[1] == 'I' && head[2] == 42) || (head[0] == 'M' && head[1] == 'M' && head[3] == 42)) {
    ReadTiffFacts(fd.Get(), head[0] == 'I', &facts);
  }
  // The largest picture the system reads is 16384 pixels on a side.
  if (facts.width <= 0 || facts.height <= 0 || facts.width > 16384 || facts.height > 16384)
    facts.width = facts.height = 0;
  return facts;
}

// The facts of each file read, kept while its size and time stay the same:
// the estimate runs after every change of the album.
PictureFacts Facts(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return PictureFacts{};
  struct Kept {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec changed;
    PictureFacts facts;
  };
  static std::mutex lock;
  static std::unordered_map<std::string, Kept> kept;
  {
    const std::lock_guard<std::mutex> hold(lock);
    const auto it = kept.find(path);
    if (it != kept.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
        it->second.size == st.st_size && it->second.changed.tv_sec == st.st_mtim.tv_sec &&
        it->second.changed.tv_nsec == st.st_mtim.tv_nsec)
      return it->second.facts;
  }
  const PictureFacts facts = ReadFacts(path, static_cast<std::int64_t>(st.st_size));
  const std::lock_guard<std::mutex> hold(lock);
  // The most pictures an album holds, and room for the add-images dialog's
  // folders beside them.
  if (kept.size() >= 16384) kept.clear();
  kept[path] = Kept{st.st_dev, st.st_ino, st.st_size, st.st_mtim, facts};
  return facts;
}

// ---- What is made of a picture ---------------------------------------------------------------------------------

// Measured on photo-like pictures (fractal clouds, smooth, plain and with
// grain, of 640 x 480 to 4000 x 3000 pixels) saved as JPEGs of qualities 75
// to 100 with each chroma sampling, and as PNGs, against the files the image
// utility makes of them.
//
// An album picture of a JPEG takes a share of the JPEG's bytes that follows
// how coarsely it was saved (its steps over the album pictures'), whatever
// its detail: this share for chroma sampled 2 x 2, by the steps' ratio.
double ResaveShare(double quantRatio) {
  struct Point {
    double ratio, share;
  };
  static constexpr Point kPoints[] = {{0.087, 0.29}, {0.205, 0.43}, {0.50, 0.74}, {0.704, 0.93},
                                      {1.0, 1.05},   {1.5, 1.28},   {2.52, 1.6}};
  if (quantRatio <= kPoints[0].ratio) return kPoints[0].share;
  for (std::size_t i = 1; i < std::size(kPoints); ++i) {
    if (quantRatio > kPoints[i].ratio) continue;
    const Point& a = kPoints[i - 1];
    const Point& b = kPoints[i];
    const double t = std::log(quantRatio / a.ratio) / std::log(b.ratio / a.ratio);
    return a.share * std::pow(b.share / a.share, t);
  }
  // Coarser still: the album picture keeps the detail at its own steps.
  const Point& last = kPoints[std::size(kPoints) - 1];
  return last.share * std::sqrt(quantRatio / last.ratio);
}
// Chroma kept at more samples makes the JPEG, not its album picture, larger.
double SamplingShare(int sampling) {
  if (sampling == 0x11) return 0.6;
  if (sampling == 0x21 || sampling == 0x12) return 0.84;
  return 1.0;
}
// An album picture of a PNG of 8-bit samples takes about this share of the
// PNG's bytes, smooth or grainy (0.13 to 0.14).
constexpr double kPngShare = 0.135;
// Bytes a pixel of an album picture whose file says nothing of its detail
// (a BMP, TIFF or GIF, a PNG of a palette or of 16-bit samples, whose low
// bits take bytes whatever the picture): a photo's, between a smooth one's
// 0.10 and a grainy one's 0.29.
constexpr double kAlbumBytesPerPixel = 0.22;
// An album picture takes at least and at most this many bytes a pixel.
constexpr double kLeastBytesPerPixel = 0.03, kMostBytesPerPixel = 1.2;
// A copy made a third of the picture's side or smaller takes about these
// bytes a pixel whatever the picture's detail: the web copy 0.17 to 0.21,
// the thumbnail 0.27 to 0.31. A web copy less reduced keeps more of the
// album picture's own density.
constexpr double kWebBytesPerPixel = 0.2, kThumbBytesPerPixel = 0.28;
// The printable layouts' copy: 1024 pixels on the long side, a smaller
// picture enlarged to it, at the prints' quality.
constexpr double kPrintBytesPerPixel = 0.145;
// The record the disc engine writes into each file it makes, and into the
// copy of a JPEG original.
constexpr std::int64_t kRecordBytes = 512;

// The pixels of a picture of w x h fitted into a box of side `box`;
// enlarged to it only when asked.
double FittedPixels(double w, double h, double box, bool enlarge) {
  double scale = box / std::max(w, h);
  if (!enlarge) scale = std::min(1.0, scale);
  return std::ceil(w * scale) * std::ceil(h * scale);
}

std::string ExtensionOf(const std::string& path) {
  std::string ext = base::Extension(base::BaseName(path));
  if (!ext.empty()) ext.erase(0, 1);
  return base::ToLowerAscii(ext);
}

MadeBytes MadeFrom(const std::string& path, const PictureFacts& facts) {
  MadeBytes made;
  if (facts.bytes < 0) return made;
  const auto whole = [](double bytes) { return static_cast<std::int64_t>(std::ceil(bytes)) + kRecordBytes; };
  if (facts.width <= 0 || facts.height <= 0) {
    // Nothing known of its pixels: its derived files by its bytes.
    made.album = static_cast<std::int64_t>(
        std::trunc(static_cast<double>(facts.bytes) * DerivedFactor(ExtensionOf(path).c_str(), facts.bytes)));
    made.print = whole(1024.0 * 768.0 * kPrintBytesPerPixel);
    return made;
  }
  made.sized = true;
  const double w = static_cast<double>(facts.width), h = static_cast<double>(facts.height), pixels = w * h;
  double album = pixels * kAlbumBytesPerPixel;
  if (facts.jpeg && facts.quantRatio > 0) {
    album = static_cast<double>(facts.bytes) * ResaveShare(facts.quantRatio) * SamplingShare(facts.sampling);
  } else if (facts.png && facts.colourType != 3 && facts.sampleBits == 8) {
    album = static_cast<double>(facts.bytes) * kPngShare;
  }
  album = std::clamp(album, pixels * kLeastBytesPerPixel, pixels * kMostBytesPerPixel);
  made.album = whole(album);
  // A picture no larger than the web copy's box is its own web copy.
  const double side = std::max(w, h) / 640;
  if (side <= 1) {
    made.web = made.album;
  } else {
    const double density = album / pixels, toward = std::min(1.0, (side - 1) / 2);
    made.web = whole(FittedPixels(w, h, 640, false) * (density + (kWebBytesPerPixel - density) * toward));
  }
  made.thumb = whole(FittedPixels(w, h, 160, false) * kThumbBytesPerPixel);
  made.print = whole(FittedPixels(w, h, 1024, true) * kPrintBytesPerPixel);
  return made;
}

// ---- The disc ----------------------------------------------------------------------------------------------------

constexpr std::int64_t kSectorBytes = 2048;
std::int64_t Sectors(std::int64_t bytes) { return bytes <= 0 ? 0 : (bytes + kSectorBytes - 1) / kSectorBytes; }
std::int64_t RoundUp(std::int64_t n, std::int64_t step) { return (n + step - 1) / step * step; }

// The data track before the pictures: the file systems' structures, the
// disc's fixed files and the pages' support files (1,250 to 1,350 sectors
// measured).
constexpr std::int64_t kFixedDataSectors = 1300;
// A picture's directory records in the disc's trees.
constexpr std::int64_t kDirectorySectorsPerPicture = 1;
// The title picture the orchestrator makes: its original, album picture,
// web copy and thumbnail, and its strip for the home page.
constexpr std::int64_t kTitleFileBytes[] = {31000, 31000, 8200, 1600, 20000};
constexpr double kTitleWidth = 704, kTitleHeight = 576;
// The printable layouts: their own objects, fonts and art, and the contact
// sheet's and insert's copy of each still.
constexpr std::int64_t kPrintsOwnBytes = 16384, kSheetsOwnBytes = 140000, kSheetBytesPerStill = 13500;
// A Video CD still, a menu page and the title page are each a play item of
// 150 sectors; nine stills a menu page.
constexpr std::int64_t kSegmentSectors = 150, kStillsPerMenuPage = 9;
// The slide show's track: 75 sectors a second, the encoder's lead of 18
// sectors, and the track's 48 empty sectors; 300 at least. Each track
// follows the one before after a gap of 157 sectors.
constexpr std::int64_t kShowSectorsPerSecond = 75, kShowLeadSectors = 18, kTrackEmptySectors = 48,
                       kLeastTrackSectors = 300, kTrackGapSectors = 157;
// A Video CD image is padded to this end, and run out by 2 sectors.
constexpr std::int64_t kPaddingTarget = 50000, kRunOutSectors = 2;

std::int64_t DiscSectors(std::int64_t dataSectors, std::int64_t stills, std::int64_t seconds) {
  std::int64_t end = RoundUp(dataSectors, 75) + (stills + (stills + kStillsPerMenuPage - 1) / kStillsPerMenuPage + 1) * kSegmentSectors;
  if (stills > 0) {
    const std::int64_t show = seconds * kShowSectorsPerSecond + kShowLeadSectors + kTrackEmptySectors;
    end += kTrackGapSectors + std::max(show, kLeastTrackSectors);
  }
  const std::int64_t next = end + kTrackGapSectors;
  if (next < kPaddingTarget) end = kPaddingTarget - next < kLeastTrackSectors ? next + kLeastTrackSectors : kPaddingTarget;
  return end + kRunOutSectors;
}

// The most pictures a disc takes, by the product key, never more than the
// disc engine takes. Without the value, the disc engine's own most, as the
// command line and the printable layouts take: Make Disc refuses past it,
// and refuses no disc they make.
std::int64_t MostPictures(const WizServices& wiz) {
  DWORD m = 0;
  if (!CVexaWizUtil::ReadRegistryDword(vexa::reg::Hive::LocalMachine, kWizProductKey, "MAX_IMAGES", &m) || m == 0 ||
      m > 0x7fffffffu) {
    wiz.LogError("CvexaPropSheet::GetPercentDiscSpaceUsed - Cannot get MAX_IMAGES from the registry, using " +
                     std::to_string(kVEXAEngineMaxStills),
                 false);
    m = kVEXAEngineMaxStills;
  }
  return std::min<std::int64_t>(m, kVEXAEngineMaxStills);
}

bool HasTitle(CVexaWizXML* session) {
  std::string l1, l2, l3;
  return session && session->GetTitleLines(&l1, &l2, &l3) && (!l1.empty() || !l2.empty() || !l3.empty());
}

}  // namespace

double DerivedFactor(const char* extension, std::int64_t s) {
  // The size-banded factors are single-precision values.
  const auto single = [](float f) { return static_cast<double>(f); };
  const std::string e = base::ToLowerAscii(extension);
  if (e == "bmp") return 0.09;
  if (e == "jpg" || e == "jpeg") {
    if (s < 102400) return single(1.2f);
    if (s < 512000) return single(1.0f);
    if (s < 1024000) return single(0.9f);
    if (s < 1536000) return single(0.7f);
    if (s < 2048000) return single(0.5f);
    return single(0.4f);
  }
  if (e == "tif" || e == "tiff") {
    if (s < 1048576) return single(0.1f);
    if (s < 5242880) return single(0.08f);
    if (s < 10485760) return single(0.07f);
    if (s < 15728640) return single(0.05f);
    return single(0.04f);
  }
  if (e == "gif") return 0.95;
  if (e == "cmp") return 0.77;
  if (e == "png") return 0.2;
  if (e == "pct") return 0.11;
  if (e == "dib") return 0.13;
  if (e == "pic" || e == "pict") return 0.14;
  if (e == "pcd") return 0.04;
  return 0.0;
}

MadeBytes EstimateMadeBytes(const std::string& path) { return MadeFrom(path, Facts(path)); }

std::int64_t GetDiscSpaceUsed(const WizServices& wiz, CVexaWizXML* album) {
  CVexaWizXML* session = wiz.sessionAlbum.get();
  if (!album) album = session;
  StillList stills;
  if (!album || !album->GetAllStills(&stills)) {
    wiz.LogError("CvexaPropSheet::GetDiscSpaceUsed() - CVexaWizXML::GetAllStills() call failed", true);
    return 0;
  }
  // An album without pictures makes no disc.
  if (stills.empty()) return 0;
  std::int64_t n = static_cast<std::int64_t>(stills.size());
  std::int64_t data = kFixedDataSectors;
  std::int64_t prints = kPrintsOwnBytes;
  for (const auto& still : stills) {
    std::string path;
    if (!still->GetStillPath(&path)) {
      wiz.LogError("CvexaPropSheet::GetDiscSpaceUsed() - CVexaWizStill::GetStillPath() call failed", false);
      continue;
    }
    const PictureFacts facts = Facts(path);
    // A picture that is not there is not added to the disc.
    if (facts.bytes < 0) {
      --n;
      continue;
    }
    const MadeBytes made = MadeFrom(path, facts);
    data += Sectors(facts.bytes + (facts.jpeg ? kRecordBytes : 0)) + Sectors(made.album) + Sectors(made.web) +
            Sectors(made.thumb) + kDirectorySectorsPerPicture;
    prints += made.print;
  }

  LONG d = kDefaultStillDelay;
  if (!session || !session->GetStillDelay(&d)) {
    wiz.LogError("CvexaPropSheet::GetDiscSpaceUsed() - CVexaWizXML::GetStillDelay() call failed", true);
    d = kDefaultStillDelay;
  }
  // The delay the disc is made with (none set, or one outside the choices,
  // is the default).
  d = DiscStillDelay(d);

  std::string l1, l2, l3;
  if (!session || !session->GetTitleLines(&l1, &l2, &l3)) {
    wiz.LogError("CvexaPropSheet::GetDiscSpaceUsed() - CVexaWizXML::GetTitleLines() call failed", true);
  } else if (!l1.empty() || !l2.empty() || !l3.empty()) {
    // The title picture is one more still, with files of its own.
    n += 1;
    for (std::int64_t bytes : kTitleFileBytes) data += Sectors(bytes);
    data += kDirectorySectorsPerPicture;
    prints += static_cast<std::int64_t>(FittedPixels(kTitleWidth, kTitleHeight, 1024, true) * kPrintBytesPerPixel);
  }

  // Pictures that are all gone make no disc.
  if (n == 0) return 0;

  std::int64_t audio = 0;
  std::string track;
  DATE ctime = 0;
  bool present = false;
  if (!session || !session->GetFirstAudioTrack(&track, &ctime, &present)) {
    wiz.LogError("CvexaPropSheet::GetDiscSpaceUsed() - CVexaWizXML::GetFirstAudioTrack() call failed", true);
  } else if (!track.empty() && AudioSourceExists(track)) {
    if (ExtensionOf(track) == "cda") {
      LONG size = 0, rip = 0;
      double play = 0;
      if (wiz.burner && wiz.burner->GetTrackInfo(track, &size, &play, &rip) && size > 0) audio = size;
    } else {
      struct stat st {};
      if (::stat(track.c_str(), &st) == 0 && S_ISREG(st.st_mode)) audio = static_cast<std::int64_t>(st.st_size);
    }
  }
  data += Sectors(audio);
  // The printable layouts, the browse and show pages (their support files
  // and about five and a third sectors a still) and the album and disc
  // manifests.
  data += Sectors(prints) + Sectors(kSheetsOwnBytes + kSheetBytesPerStill * n);
  data += 43 + (16 * n + 2) / 3;
  data += Sectors(600 + 1250 * n) + 1;
  return DiscSectors(data, n, static_cast<std::int64_t>(d) * n) * kSectorBytes;
}

int GetPercentDiscSpaceUsed(const WizServices& wiz, CVexaWizXML* album, std::int64_t capacity) {
  const std::int64_t b = GetDiscSpaceUsed(wiz, album);
  // A capacity of 0 or less gives no usable percentage: the disc's own applies.
  const std::int64_t c = capacity > 0 ? capacity : kDefaultDiscCapacity;
  std::int64_t p = static_cast<std::int64_t>(std::trunc(static_cast<double>(b) * 100.0 / static_cast<double>(c)));
  if (p > 0 && b % c != 0) p += 1;
  const std::int64_t q = GetPercentPicturesUsed(wiz, album);
  if (q < 0) return 0;
  const std::int64_t r = q > p ? q : p;
  return r > 1000000 ? 1000000 : static_cast<int>(r);
}

bool CountPictures(const WizServices& wiz, CVexaWizXML* album, PictureCount* count) {
  CVexaWizXML* source = album ? album : wiz.sessionAlbum.get();
  StillList stills;
  if (!source || !source->GetAllStills(&stills)) {
    wiz.LogError("CvexaPropSheet::GetPercentDiscSpaceUsed() - CVexaWizXML::GetAllStills() call failed", true);
    return false;
  }
  count->photos = static_cast<std::int64_t>(stills.size());
  // The title picture is one of the pictures a disc holds.
  count->title = HasTitle(wiz.sessionAlbum.get());
  count->most = MostPictures(wiz);
  return true;
}

int GetPercentPicturesUsed(const WizServices& wiz, CVexaWizXML* album) {
  PictureCount count;
  if (!CountPictures(wiz, album, &count)) return -1;
  const std::int64_t k = count.OnDisc();
  std::int64_t q = k * 100 / count.most;
  if ((k * 100) % count.most != 0) q += 1;
  return q > 1000000 ? 1000000 : static_cast<int>(q);
}

std::string TooManyPicturesText(const WizServices& wiz, const PictureCount& count) {
  std::string text = wiz.LoadString(4604,
                                    "A disc holds at most %1 pictures, the title picture included. This disc would "
                                    "have %2: %3 too many.\r\n\r\nRemove %3 of the pictures, then make the disc.");
  const std::string numbers[] = {std::to_string(count.most), std::to_string(count.OnDisc()),
                                 std::to_string(count.TooMany())};
  for (int i = 0; i < 3; ++i) {
    const std::string mark = "%" + std::to_string(i + 1);
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + numbers[i].size()))
      text.replace(at, mark.size(), numbers[i]);
  }
  return text;
}

}  // namespace vexa::wiz
