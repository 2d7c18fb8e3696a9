// Colour profiles embedded in picture files (not a public header). Cameras
// and raw converters write pictures in wider colour spaces than sRGB (Adobe
// RGB, ProPhoto) and print work in CMYK, each with the profile that says
// what its numbers mean; every picture made here is sRGB, so a decoder
// that meets a profile converts the pixels through Little CMS. A profile
// that cannot be read, or that describes other colours than the picture
// holds, leaves the pixels as they are (taken as sRGB) and says why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Decoders_p.h"

namespace vexa::imaging::detail {

// What the samples a transform reads are.
enum class Samples {
  kGray,           // one grey byte a pixel
  kBgr,            // blue, green, red
  kBgra,           // blue, green, red, alpha (the alpha is kept)
  kCmyk,           // cyan, magenta, yellow, black: ink
  kInvertedCmyk,   // the same stored as 255 minus the ink (Adobe's CMYK JPEGs)
};

// The memory a transform may hold besides the profile's own bytes (its
// tables, sampled at a fixed grid whatever the profile holds), for the
// decoders' count of what a decode takes.
inline constexpr std::uint64_t kColourTransformBytes = std::uint64_t{16} << 20;
// The largest embedded profile read: more than any JPEG can carry (255
// segments of at most 65,519 bytes each). A file whose profile claims more
// is read without it, its colours taken as sRGB, and says so: a profile
// tag can claim up to 4 GB, which would be read whole before anything
// else could be checked.
inline constexpr std::uint64_t kMaxProfileBytes = std::uint64_t{16} << 20;
// What a decoder notes for a file whose profile is larger than that.
std::string OversizedProfileNote(std::uint64_t bytes);
// What reading a profile of `bytes` may take: its tables held at up to
// four times their stored size, and the transform.
inline std::uint64_t ProfileBytes(std::uint64_t bytes) { return bytes ? 4 * bytes + kColourTransformBytes : 0; }

// A transform from an embedded profile to sRGB (grey samples to sRGB's
// grey, all others to blue, green, red, with the alpha of kBgra kept).
class SrgbTransform {
 public:
  SrgbTransform() = default;
  ~SrgbTransform();
  SrgbTransform(const SrgbTransform&) = delete;
  SrgbTransform& operator=(const SrgbTransform&) = delete;

  // Builds the transform; false, with why in *why, when the profile cannot
  // be read or describes other colours than `samples` (or memory runs out).
  bool Open(Bytes profile, Samples samples, std::string* why);
  // Converts `width` pixels from `in` to `out` (which must not overlap).
  void Convert(const std::uint8_t* in, std::uint8_t* out, int width) const;

 private:
  bool OpenProfile(Bytes profile, Samples samples, std::string* why);

  void* context_ = nullptr;
  void* transform_ = nullptr;
};

// Converts a decoded picture in place from its profile's colours to sRGB:
// an 8-bit grey picture, or a 24- or 32-bit one whose samples are
// `samples` (kGray: grey samples repeated in blue, green and red, as a
// grey file decoded to colour holds them). An empty profile changes
// nothing. When the profile cannot be used the pixels stay and *why says
// why. Fails only when memory for a row runs out.
Status ConvertToSrgb(Bytes profile, Samples samples, Bitmap* bitmap, std::string* why);

// What a decoder notes for a file whose profile cannot be used, from why.
std::string UnusableProfileNote(const std::string& why);

// The ICC profile of a JPEG: its APP2 "ICC_PROFILE" segments before the
// first scan, joined in the order of their sequence numbers. Empty when
// there is none. Segments numbered out of order (a number twice, one
// missing, counts that differ) are a profile that cannot be read: *why
// says so and the result is empty.
std::vector<std::uint8_t> JpegIccProfile(Bytes data, std::string* why);

}  // namespace vexa::imaging::detail
