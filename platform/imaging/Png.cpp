// PNG through libpng: the simplified reader for the header, the full one
// for the pixels (the simplified one takes a 16-bit picture without a gAMA
// chunk for linear light). Pictures with transparency become 32-bit, all
// others 24-bit.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/imaging/Codec.h"
#include "platform/imaging/Colour_p.h"
#include "platform/imaging/Decoders_p.h"

namespace vexa::imaging::detail {
namespace {

Status Begin(Bytes data, png_image* image) {
  std::memset(image, 0, sizeof(*image));
  image->version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(image, data.data(), data.size())) {
    std::string msg = image->message;
    png_image_free(image);
    return Status(ErrorCode::kFileCorrupt, msg);
  }
  if (Status s = CheckDimensions(image->width, image->height); !s) {
    png_image_free(image);
    return s;
  }
  return {};
}

}  // namespace

Status PngInfo(Bytes data, ImageInfo* info) {
  png_image image;
  if (Status s = Begin(data, &image); !s) return s;
  info->format = kFormatPng;
  info->width = static_cast<int>(image.width);
  info->height = static_cast<int>(image.height);
  int channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  info->bitsPerPixel = channels * 8 * static_cast<int>(PNG_IMAGE_SAMPLE_COMPONENT_SIZE(image.format));
  png_image_free(&image);
  return {};
}

namespace {

// The bytes of one stored row, its filter byte included, from the header
// (which Begin has read: the signature and IHDR come first).
std::uint64_t StoredRowBytes(Bytes data, std::uint32_t width) {
  const unsigned depth = data[24];
  unsigned samples = 1;
  switch (data[25]) {
    case 2: samples = 3; break;  // RGB
    case 4: samples = 2; break;  // grey and alpha
    case 6: samples = 4; break;  // RGBA
    default: break;              // grey, palette
  }
  return (std::uint64_t{width} * samples * depth + 7) / 8 + 1;
}

}  // namespace

namespace {

// libpng's reading of the file from memory, its errors and warnings. An
// error jumps back to the setjmp of ReadPixels, which keeps every object
// with a destructor outside the region between setjmp and libpng's calls.
struct PngReader {
  Bytes data;
  std::size_t pos = 0;
  char message[256] = "";
  char profileWarning[256] = "";  // what libpng said of an iCCP chunk it set aside
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (length > r->data.size() - r->pos) png_error(png, "read beyond end of data");
  std::memcpy(out, r->data.data() + r->pos, length);
  r->pos += length;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp text) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", text ? text : "");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp text) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  if (text && std::strncmp(text, "iCCP", 4) == 0) std::snprintf(r->profileWarning, sizeof r->profileWarning, "%s", text);
}

// Whether an iCCP chunk comes before the picture data: libpng sets aside,
// with a warning, one it finds wrong, and then says nothing of it.
bool HasProfileChunk(Bytes data) {
  std::size_t at = 8;
  while (at + 8 <= data.size()) {
    const std::uint32_t length = std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
                                 std::uint32_t{data[at + 2]} << 8 | data[at + 3];
    const Bytes type = data.subspan(at + 4, 4);
    if (std::memcmp(type.data(), "iCCP", 4) == 0) return true;
    if (std::memcmp(type.data(), "IDAT", 4) == 0 || std::memcmp(type.data(), "IEND", 4) == 0) return false;
    if (length > data.size() - at - 8) return false;
    at += std::size_t{length} + 12;
  }
  return false;
}

// How the picture's colours are given. A profile says what the samples
// mean and they are read as they are, for it to convert; without one an
// sRGB chunk or no statement at all means sRGB, and a gAMA chunk gives the
// samples' gamma, which libpng turns into sRGB's. A 16-bit picture is no
// different: without a gAMA chunk its samples are sRGB too.
struct PngColour {
  std::vector<std::uint8_t> profile;
  bool grey = false;  // the samples (and so the profile) are grey
};

// Reads the header and the pixels into `out` as 8-bit blue, green, red
// (and alpha); returns false after a libpng error (its message in
// reader->message).
bool ReadPixels(png_structp png, png_infop info, Bytes data, Bitmap* out, Status* status, PngColour* colour) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (Status s = CheckDimensions(width, height); !s) {
    *status = s;
    return true;
  }
  const int type = png_get_color_type(png, info);
  colour->grey = (type & PNG_COLOR_MASK_COLOR) == 0;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileBytes = 0;
  const bool profiled = png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) != 0 && profile;
  if (profiled) colour->profile.assign(profile, profile + profileBytes);
  // A profile decides alone, even one that cannot be used (its colours
  // are then taken as sRGB).
  double gamma = 0;
  if (!profiled && !HasProfileChunk(data) && !png_get_valid(png, info, PNG_INFO_sRGB) &&
      png_get_gAMA(png, info, &gamma) && gamma > 0) {
    png_set_gamma(png, PNG_DEFAULT_sRGB, gamma);
  }
  png_set_expand(png);  // palette to colour, grey below 8 bits to 8, transparency to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const bool alpha = channels == 4;
  if (png_get_bit_depth(png, info) != 8 || (channels != 3 && channels != 4) ||
      png_get_rowbytes(png, info) != std::size_t{width} * static_cast<std::size_t>(channels)) {
    *status = Status(ErrorCode::kFileCorrupt, "PNG samples cannot be read as 8-bit colour");
    return true;
  }
  // zlib shrinks by at most 1032 times: a file far shorter than the
  // samples it claims (width x height x samples x their bytes) is refused
  // before the picture is allocated.
  const std::uint64_t rowBytes = StoredRowBytes(data, width);
  if (rowBytes * height / 1032 > data.size()) {
    *status = Status(ErrorCode::kFileTruncated, "PNG data far shorter than its picture size needs");
    return true;
  }
  // The picture and libpng's rows beside it: the row being read, the one
  // before it (for the filters) and one of our format; and the profile.
  *status = CheckDecodeBytes(BitmapBytes(width, height, alpha ? 32 : 24) + 4 * rowBytes +
                             ProfileBytes(colour->profile.size()));
  if (!status->ok()) return true;
  *status = out->Allocate(static_cast<int>(width), static_cast<int>(height), alpha ? 32 : 24);
  if (!status->ok()) return true;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out->row(static_cast<int>(y)), nullptr);
  }
  return true;
}

}  // namespace

Status PngDecode(Bytes data, Bitmap* bitmap, std::string* note) {
  PngReader reader;
  reader.data = data;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnPngError, OnPngWarning);
  if (!png) return ErrorCode::kNoMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return ErrorCode::kNoMemory;
  }
  png_set_read_fn(png, &reader, ReadFromMemory);
  Bitmap out;
  Status status;
  PngColour colour;
  bool ok = false;
  try {
    ok = ReadPixels(png, info, data, &out, &status, &colour);
  } catch (const std::bad_alloc&) {
    status = ErrorCode::kNoMemory;
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    const std::string msg = reader.message;
    const bool truncated = msg.find("EOF") != std::string::npos || msg.find("end") != std::string::npos ||
                           msg.find("short") != std::string::npos;
    return Status(truncated ? ErrorCode::kFileTruncated : ErrorCode::kFileCorrupt, msg);
  }
  if (!status) return status;
  std::string why;
  if (!colour.profile.empty()) {
    const Samples samples = colour.grey ? Samples::kGray : Samples::kBgr;
    const Bytes profile(colour.profile.data(), colour.profile.size());
    if (Status s = ConvertToSrgb(profile, samples, &out, &why); !s) return s;
  } else if (HasProfileChunk(data)) {
    why = reader.profileWarning[0] ? reader.profileWarning : "libpng set it aside";
  }
  if (note && !why.empty()) *note = UnusableProfileNote(why);
  out.set_format(kFormatPng);
  *bitmap = std::move(out);
  return {};
}

}  // namespace vexa::imaging::detail
