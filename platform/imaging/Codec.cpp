#include "platform/imaging/Codec.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/imaging/Decoders_p.h"
#include "platform/imaging/Kept_p.h"
#include "platform/imaging/Transform.h"

namespace vexa::imaging {
namespace {

using detail::Bytes;

enum class Kind { kJpeg, kBmp, kPng, kTiff, kGif, kOther };

Kind Sniff(Bytes d) {
  auto starts = [&](std::initializer_list<std::uint8_t> sig) {
    if (d.size() < sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), d.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return Kind::kJpeg;
  if (starts({'B', 'M'})) return Kind::kBmp;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Kind::kPng;
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return Kind::kTiff;
  if (starts({'G', 'I', 'F', '8'})) return Kind::kGif;
  return Kind::kOther;
}

// A failure about a file names the file.
Status Named(Status s, std::string_view path) {
  if (s.ok() || path.empty() || s.detail().rfind(std::string(path), 0) == 0) return s;
  return Status(s.code(), std::string(path) + (s.detail().empty() ? "" : ": " + s.detail()), s.systemError());
}

Bytes AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Status WriteWhole(std::string_view path, std::string_view data) {
  if (path.empty()) return ErrorCode::kInvalidParameter;
  // The shared output helper refuses what must not be replaced (a link, a
  // folder, a file the user may not write) and says why.
  std::string why;
  int error = 0;
  if (!base::WriteFileAtomic(path, data, &why, &error)) {
    return Status(ErrorCode::kFileWrite, why.empty() ? std::string(path) : why, error);
  }
  return {};
}

}  // namespace

// Only a regular file holds a picture: a folder is not a missing file, and
// a pipe or a device is refused rather than read without end. A file
// larger than any picture that can be used is refused by its size before
// any of it is read (a disk image or a video named like a photo would
// otherwise take its size in memory first).
Status CheckPictureFile(std::string_view path) {
  if (path.empty()) return ErrorCode::kInvalidParameter;
  const std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    const int error = errno;
    return Status(error == ENOENT || error == ENOTDIR ? ErrorCode::kFileNotFound : ErrorCode::kFileRead,
                  p + ": " + std::strerror(error));
  }
  if (S_ISDIR(st.st_mode)) return Status(ErrorCode::kFileRead, p + ": a folder, not a picture file");
  if (!S_ISREG(st.st_mode)) return Status(ErrorCode::kFileRead, p + ": not a regular file");
  constexpr auto kMaxBytes = static_cast<std::uint64_t>(kMaxPictureFileBytes);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes) {
    return Status(ErrorCode::kFileTooLarge, p + ": a file of " + base::SizeInWords(st.st_size) + ", more than the " +
                                                 std::to_string(kMaxBytes >> 20) + " MiB a picture file may be");
  }
  return {};
}

Status ReadPictureFile(std::string_view path, std::string* out) {
  if (Status s = CheckPictureFile(path); !s) return s;
  // The same checks again on the open file (one put in its place since is
  // refused too); a file that changes while it is read, or one the memory
  // cannot hold, fails, naming itself.
  std::string why;
  if (!base::ReadRegularFile(path, static_cast<std::uint64_t>(kMaxPictureFileBytes), out, &why)) {
    return Status(ErrorCode::kFileRead, why.empty() ? std::string(path) : why);
  }
  return {};
}

bool ClaimsToBePicture(std::string_view path, std::string* headOut) {
  static constexpr std::string_view kOwnExtensions[] = {".jpg", ".jpeg", ".jpe", ".jfif", ".bmp", ".dib",
                                                         ".png", ".tif", ".tiff", ".gif"};
  const std::string extension = base::ToLowerAscii(base::Extension(path));
  for (std::string_view e : kOwnExtensions) {
    if (extension == e) return true;
  }
  base::InputFile in;
  if (!in.OpenRegular(path)) return false;
  // Enough for every signature: a Photo CD pack names itself 2048 bytes in.
  std::string head(0x808, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const long long n = in.ReadSome(head.data() + got, head.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  const Bytes bytes = AsBytes(head);
  const bool claims = Sniff(bytes) != Kind::kOther || detail::MagickTakes(bytes, base::BaseName(path));
  if (headOut) *headOut = std::move(head);
  return claims;
}

std::string PictureKindNotTaken(std::string_view path, std::string_view head) {
  // The signatures lie in the first 32 bytes.
  head = head.substr(0, 32);
  if (head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0) return "WebP";
  if (head.size() >= 12 && head.compare(4, 4, "ftyp") == 0) {
    // The major brand, then the compatible ones.
    for (std::size_t at = 8; at + 4 <= head.size(); at += 4) {
      if (at == 12) continue;  // the minor version
      const std::string_view brand = head.substr(at, 4);
      if (brand == "avif" || brand == "avis") return "AVIF";
      if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx") return "HEIF";
    }
  }
  const std::string extension = base::ToLowerAscii(base::Extension(path));
  if (extension == ".webp") return "WebP";
  if (extension == ".avif") return "AVIF";
  if (extension == ".heic" || extension == ".heif") return "HEIF";
  return "";
}

Status ReadInfoFromMemory(Bytes data, ImageInfo* info, std::string_view nameHint) {
  if (data.empty()) return ErrorCode::kFileTruncated;
  ImageInfo got;
  Status s;
  switch (Sniff(data)) {
    case Kind::kJpeg: s = detail::JpegInfo(data, &got); break;
    case Kind::kBmp: s = detail::BmpInfo(data, &got); break;
    case Kind::kPng: s = detail::PngInfo(data, &got); break;
    case Kind::kTiff: s = detail::TiffInfo(data, &got); break;
    case Kind::kGif: s = detail::GifInfo(data, &got); break;
    case Kind::kOther: s = detail::MagickInfo(data, nameHint, &got); break;
  }
  if (!s) return s;
  // The size of the picture as Load gives it: upright.
  if (!IsOrientation(got.orientation)) got.orientation = kOrientationUpright;
  if (OrientationSwapsSides(got.orientation)) std::swap(got.width, got.height);
  *info = got;
  return s;
}

Status ReadInfo(std::string_view path, ImageInfo* info) {
  std::string bytes;
  if (Status s = ReadPictureFile(path, &bytes); !s) return s;
  return Named(ReadInfoFromMemory(AsBytes(bytes), info, base::BaseName(path)), path);
}

static Status DecodeStored(Kind kind, Bytes data, Bitmap* bitmap, const LoadOptions& options,
                           std::string_view nameHint, std::string* note) {
  switch (kind) {
    case Kind::kJpeg: return detail::JpegDecode(data, options, bitmap, note);
    case Kind::kBmp: return detail::BmpDecode(data, bitmap);
    case Kind::kPng: return detail::PngDecode(data, bitmap, note);
    case Kind::kTiff: return detail::TiffDecode(data, bitmap, note);
    case Kind::kGif: return detail::GifDecode(data, bitmap);
    case Kind::kOther: return detail::MagickDecode(data, nameHint, bitmap);
  }
  return ErrorCode::kFormatUnknown;
}

// Decodes and turns the picture upright: the camera's orientation is
// applied here, once, before anything else is done with the pixels (a
// rotation the user asks for comes after it).
static Status DecodeBytes(Bytes data, Bitmap* bitmap, const LoadOptions& options, std::string_view nameHint,
                          std::string* note) {
  if (data.empty()) return ErrorCode::kFileTruncated;
  const Kind kind = Sniff(data);
  const int orientation = kind == Kind::kJpeg   ? detail::JpegOrientation(data)
                          : kind == Kind::kTiff ? detail::TiffOrientation(data)
                                                : kOrientationUpright;
  if (orientation == kOrientationUpright) return DecodeStored(kind, data, bitmap, options, nameHint, note);
  // The minimum size is the upright picture's; the decoder scales the
  // stored one.
  LoadOptions stored = options;
  if (OrientationSwapsSides(orientation)) std::swap(stored.minWidth, stored.minHeight);
  Bitmap picture;
  if (Status s = DecodeStored(kind, data, &picture, stored, nameHint, note); !s) return s;
  return Orient(picture, orientation, bitmap);
}

namespace {

// The notes of the files decoded last, oldest first.
struct DecodeNotes {
  std::mutex mutex;
  std::deque<std::pair<std::string, std::vector<std::string>>> files;
};
DecodeNotes& Notes() {
  static DecodeNotes notes;
  return notes;
}
constexpr std::size_t kNotedFiles = 64;

void KeepDecodeNote(std::string_view path, std::string note) {
  DecodeNotes& n = Notes();
  std::lock_guard lock(n.mutex);
  for (auto& [file, notes] : n.files) {
    if (file != path) continue;
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
    return;
  }
  if (n.files.size() >= kNotedFiles) n.files.pop_front();
  n.files.emplace_back(std::string(path), std::vector<std::string>{std::move(note)});
}

}  // namespace

std::vector<std::string> TakeDecodeNotes(std::string_view path) {
  DecodeNotes& n = Notes();
  std::lock_guard lock(n.mutex);
  for (auto it = n.files.begin(); it != n.files.end(); ++it) {
    if (it->first != path) continue;
    std::vector<std::string> notes = std::move(it->second);
    n.files.erase(it);
    return notes;
  }
  return {};
}

Status LoadFromMemory(Bytes data, Bitmap* bitmap, const LoadOptions& options, std::string_view nameHint) {
  Status s = DecodeBytes(data, bitmap, options, nameHint, nullptr);
  if (s) detail::NoteDecode(nameHint, *bitmap);
  return s;
}

Status Load(std::string_view path, Bitmap* bitmap, const LoadOptions& options) {
  if (detail::FindKeptPicture(path, options, bitmap)) return {};
  std::string bytes;
  if (Status s = ReadPictureFile(path, &bytes); !s) return s;
  std::string note;
  Status s = DecodeBytes(AsBytes(bytes), bitmap, options, base::BaseName(path), &note);
  if (s) detail::NoteDecode(path, *bitmap);
  if (s && !note.empty()) KeepDecodeNote(path, std::move(note));
  return Named(std::move(s), path);
}

Status EncodeJpeg(const Bitmap& bitmap, const JpegOptions& options, std::string* out) {
  return detail::JpegEncode(bitmap, options, out);
}

Status SaveJpeg(std::string_view path, const Bitmap& bitmap, const JpegOptions& options) {
  std::string bytes;
  if (Status s = EncodeJpeg(bitmap, options, &bytes); !s) return Named(s, path);
  return WriteWhole(path, bytes);
}

Status Encode(const Bitmap& bitmap, int format, int qualityFactor, std::string* out) {
  if (bitmap.empty()) return ErrorCode::kEmptyBitmap;
  if (IsInFamily(format, FormatFamily::kJpg)) {
    JpegOptions o;
    o.quality = JpegQualityFromFactor(qualityFactor);
    return EncodeJpeg(bitmap, o, out);
  }
  if (IsInFamily(format, FormatFamily::kBmp)) return EncodeBmp(bitmap, out);
  return Status(ErrorCode::kUnsupportedSaveFormat, "format " + std::to_string(format));
}

Status Save(std::string_view path, const Bitmap& bitmap, int format, int qualityFactor) {
  if (bitmap.empty()) return ErrorCode::kEmptyBitmap;
  std::string bytes;
  if (Status s = Encode(bitmap, format, qualityFactor, &bytes); !s) return Named(s, path);
  return WriteWhole(path, bytes);
}

}  // namespace vexa::imaging
