// TIFF through libtiff, read from memory by client procedures. libtiff's
// own messages are silenced; its failures become our error numbers.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/imaging/Codec.h"
#include "platform/imaging/Colour_p.h"
#include "platform/imaging/Decoders_p.h"

namespace vexa::imaging::detail {
namespace {

// The file as libtiff reads it: the bytes, with the count of an oversized
// colour-profile entry read as 0 (see HideOversizedProfile).
struct Source {
  explicit Source(Bytes bytes) : data(bytes) {}
  Bytes data;
  toff_t pos = 0;
  // Where the counts read as 0 lie, and the most bytes a profile claimed.
  std::vector<toff_t> hiddenCounts;
  std::uint64_t hiddenProfileBytes = 0;
};

tsize_t ReadProc(thandle_t h, tdata_t buf, tsize_t size) {
  auto* s = static_cast<Source*>(h);
  if (size <= 0 || s->pos >= s->data.size()) return 0;
  toff_t n = std::min<toff_t>(static_cast<toff_t>(size), s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, n);
  for (const toff_t count : s->hiddenCounts) {
    // The four bytes of the count that fall inside this read.
    for (toff_t at = count; at < count + 4; ++at) {
      if (at >= s->pos && at < s->pos + n) static_cast<std::uint8_t*>(buf)[at - s->pos] = 0;
    }
  }
  s->pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(s->pos)
                                                                   : static_cast<std::int64_t>(s->data.size());
  std::int64_t to = base + static_cast<std::int64_t>(off);
  if (to < 0) return static_cast<toff_t>(-1);
  s->pos = static_cast<toff_t>(to);
  return s->pos;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Source*>(h)->data.size(); }
int MapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void UnmapProc(thandle_t, tdata_t, toff_t) {}

// libtiff reads every tag of the first directory when it opens the file,
// each whole, whatever its count claims (up to 4 GB, read and held before
// the decoder could look at it): the colour profile, and the metadata the
// decoder never uses (XMP, IPTC, Photoshop blocks, private tags). The first
// directory's entries are walked here first: an entry that claims more than
// kMaxProfileBytes (no colour profile, and no metadata a picture file
// carries, is larger) is shown to libtiff with a count of 0, which it passes
// over; a profile's claim is kept for the decoder's note. The strip and
// tile tables are left to libtiff, which bounds them by its allocation
// limit. Only the classic layout reaches this reader (a BigTIFF file has
// another signature).
void HideOversizedTags(Source* src) {
  src->hiddenCounts.clear();
  src->hiddenProfileBytes = 0;
  const Bytes d = src->data;
  if (d.size() < 8) return;
  const bool little = d[0] == 'I';
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? d[at] | d[at + 1] << 8 : d[at] << 8 | d[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  const std::uint64_t first = u32(4);
  if (first + 2 > d.size()) return;
  const std::uint64_t entries = u16(static_cast<std::size_t>(first));
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = first + 2 + 12 * i;
    if (at + 12 > d.size()) return;
    const auto entry = static_cast<std::size_t>(at);
    const std::uint32_t tag = u16(entry);
    if (tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEOFFSETS ||
        tag == TIFFTAG_TILEBYTECOUNTS) {
      continue;
    }
    // A wider type claims its width a count.
    const std::uint32_t type = u16(entry + 2);
    const int width = type >= 1 && type <= 18 ? TIFFDataWidth(static_cast<TIFFDataType>(type)) : 1;
    const std::uint64_t bytes = std::uint64_t{u32(entry + 4)} * static_cast<std::uint64_t>(width > 0 ? width : 1);
    if (bytes <= kMaxProfileBytes) continue;
    src->hiddenCounts.push_back(static_cast<toff_t>(entry + 4));
    if (tag == TIFFTAG_ICCPROFILE) src->hiddenProfileBytes = std::max(src->hiddenProfileBytes, bytes);
  }
}

TIFF* Open(Source* src) {
  HideOversizedTags(src);
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  // No single allocation of libtiff's beyond what a whole decode may take,
  // whatever the tags claim: a second line behind the count of TiffDecode.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodeBytes));
  // "m" keeps libtiff from memory-mapping the (client) file.
  TIFF* tif = TIFFClientOpenExt("memory", "rm", src, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// The Orientation tag; 1 when missing or out of range.
int Orientation(TIFF* tif) {
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT ? orientation : ORIENTATION_TOPLEFT;
}

Status ReadSize(TIFF* tif, ImageInfo* info) {
  std::uint32_t w = 0, h = 0;
  std::uint16_t bps = 1, spp = 1;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) {
    return ErrorCode::kFileCorrupt;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (Status s = CheckDimensions(w, h); !s) return s;
  info->format = kFormatTiff;
  info->width = static_cast<int>(w);
  info->height = static_cast<int>(h);
  info->bitsPerPixel = bps * spp;
  info->orientation = Orientation(tif);
  return {};
}

}  // namespace

Status TiffInfo(Bytes data, ImageInfo* info) {
  Source src{data};
  TIFF* tif = Open(&src);
  if (!tif) return ErrorCode::kFileCorrupt;
  Status s = ReadSize(tif, info);
  TIFFClose(tif);
  return s;
}

int TiffOrientation(Bytes data) {
  Source src{data};
  TIFF* tif = Open(&src);
  if (!tif) return ORIENTATION_TOPLEFT;
  const int orientation = Orientation(tif);
  TIFFClose(tif);
  return orientation;
}

namespace {

// How the pixels are read: `rows` rows at a time (one strip or one row of
// tiles, so that each is decoded once), and what the reader holds beside
// the picture meanwhile: the stored samples of one strip or tile (three or
// four such buffers when the samples lie in separate planes) and the
// rows' 32-bit pixels. Counted from the tags, before anything is read: a
// strip of a picture claiming 65534 samples a pixel is refused here.
struct Reading {
  std::uint32_t rows = 0;
  std::uint64_t bytes = 0;
};

Status MeasureReading(TIFF* tif, std::uint32_t width, std::uint32_t height, Reading* out) {
  std::uint64_t stored = 0;
  std::uint32_t rows = 0;
  if (TIFFIsTiled(tif)) {
    std::uint32_t tileWidth = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows) ||
        tileWidth == 0 || rows == 0) {
      return Status(ErrorCode::kFileCorrupt, "TIFF tiles without a size");
    }
    stored = TIFFTileSize64(tif);
  } else {
    rows = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    if (rows == 0) rows = height;
    stored = TIFFStripSize64(tif);
  }
  // A size libtiff cannot compute (it overflows) is 0.
  if (stored == 0) return Status(ErrorCode::kFileCorrupt, "TIFF strip or tile size cannot be computed");
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (planar == PLANARCONFIG_SEPARATE) stored *= 4;
  out->rows = std::min(rows, height);
  out->bytes = stored + std::uint64_t{width} * out->rows * sizeof(std::uint32_t);
  return {};
}

// Reads the pixels as stored into `out` (24 or 32 bits, sized already),
// `rows` rows at a time.
Status ReadPixels(TIFFRGBAImage* img, const Reading& reading, Bitmap* out) {
  const auto width = static_cast<std::uint32_t>(out->width());
  const auto height = static_cast<std::uint32_t>(out->height());
  std::vector<std::uint32_t> raster;
  try {
    raster.resize(std::size_t{width} * reading.rows);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kNoMemory;
  }
  const bool alpha = out->bitsPerPixel() == 32;
  const int n = alpha ? 4 : 3;
  for (std::uint32_t top = 0; top < height; top += reading.rows) {
    const std::uint32_t count = std::min(reading.rows, height - top);
    img->row_offset = static_cast<int>(top);
    if (!TIFFRGBAImageGet(img, raster.data(), width, count)) {
      return Status(ErrorCode::kFileCorrupt, "TIFF pixel data could not be read");
    }
    for (std::uint32_t y = 0; y < count; ++y) {
      std::uint8_t* d = out->row(static_cast<int>(top + y));
      const std::uint32_t* p = raster.data() + std::size_t{y} * width;
      for (std::uint32_t x = 0; x < width; ++x, d += n) {
        d[0] = static_cast<std::uint8_t>(TIFFGetB(p[x]));
        d[1] = static_cast<std::uint8_t>(TIFFGetG(p[x]));
        d[2] = static_cast<std::uint8_t>(TIFFGetR(p[x]));
        if (alpha) d[3] = static_cast<std::uint8_t>(TIFFGetA(p[x]));
      }
    }
  }
  return {};
}

bool EveryPixelOpaque(const Bitmap& b) {
  for (int y = 0; y < b.height(); ++y) {
    const std::uint8_t* p = b.row(y);
    for (int x = 0; x < b.width(); ++x) {
      if (p[4 * x + 3] != 255) return false;
    }
  }
  return true;
}

// The embedded colour profile, and what the samples it describes are as
// the reader gives them: colour (RGB, YCbCr, a palette) or grey. The reader
// turns other kinds (CMYK, CIE Lab, grey stored white at 0) into colour by
// their own rules, which a profile of theirs does not describe: it is not
// used.
struct TiffColour {
  Bytes profile;
  Samples samples = Samples::kBgr;
};

TiffColour ColourOf(TIFF* tif) {
  TiffColour colour;
  std::uint32_t count = 0;
  void* bytes = nullptr;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &bytes) || !bytes || count == 0 ||
      !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    return colour;
  }
  switch (photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_PALETTE: colour.samples = Samples::kBgr; break;
    case PHOTOMETRIC_MINISBLACK: colour.samples = Samples::kGray; break;
    default: return colour;
  }
  colour.profile = Bytes(static_cast<const std::uint8_t*>(bytes), count);
  return colour;
}

}  // namespace

Status TiffDecode(Bytes data, Bitmap* bitmap, std::string* note) {
  Source src{data};
  TIFF* tif = Open(&src);
  if (!tif) return ErrorCode::kFileCorrupt;
  ImageInfo info;
  Status s = ReadSize(tif, &info);
  char why[1024] = "";
  TIFFRGBAImage img;
  bool begun = false;
  if (s) {
    if (!TIFFRGBAImageOK(tif, why) || !TIFFRGBAImageBegin(&img, tif, 1, why)) {
      s = Status(ErrorCode::kFileCorrupt, why[0] ? why : "TIFF pixel data could not be read");
    } else {
      begun = true;
    }
  }
  // Asked for the orientation the file is stored in, the reader moves no
  // rows or columns: the pixels come as stored, first row first, and
  // Codec.cpp turns them upright for every orientation alike (the reader
  // itself would only mirror, never turn by a quarter).
  if (begun) img.req_orientation = static_cast<std::uint16_t>(info.orientation);
  Reading reading;
  if (s) s = MeasureReading(tif, static_cast<std::uint32_t>(info.width), static_cast<std::uint32_t>(info.height), &reading);
  // The reader says whether the file has an alpha channel; a picture whose
  // alpha turns out opaque everywhere is made 24-bit afterwards, from a
  // copy.
  const bool alpha = begun && img.alpha != 0;
  // The profile's bytes stay libtiff's until the file is closed: they are
  // used before.
  const TiffColour colour = s ? ColourOf(tif) : TiffColour{};
  if (s) {
    const std::uint64_t picture = BitmapBytes(info.width, info.height, alpha ? 32 : 24);
    const std::uint64_t opaqueCopy = alpha ? BitmapBytes(info.width, info.height, 24) : 0;
    s = CheckDecodeBytes(picture + opaqueCopy + reading.bytes + ProfileBytes(colour.profile.size()));
  }
  Bitmap out;
  if (s) s = out.Allocate(info.width, info.height, alpha ? 32 : 24);
  if (s) s = ReadPixels(&img, reading, &out);
  if (begun) TIFFRGBAImageEnd(&img);
  std::string unusable;
  if (s) s = ConvertToSrgb(colour.profile, colour.samples, &out, &unusable);
  TIFFClose(tif);
  if (!s) return s;
  if (note && src.hiddenProfileBytes != 0) {
    *note = OversizedProfileNote(src.hiddenProfileBytes);
  } else if (note && !unusable.empty()) {
    *note = UnusableProfileNote(unusable);
  }
  if (alpha && EveryPixelOpaque(out)) {
    Bitmap opaque;
    if (Status c = ConvertDepth(out, 24, &opaque); !c) return c;
    out = std::move(opaque);
  }
  out.set_format(kFormatTiff);
  *bitmap = std::move(out);
  return {};
}

}  // namespace vexa::imaging::detail
