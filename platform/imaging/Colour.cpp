// Embedded colour profiles to sRGB through Little CMS. Each transform has a
// context of its own, whose error handler keeps the library's last message
// for the thread (the library never prints).
#include "platform/imaging/Colour_p.h"

#include <lcms2.h>

#include <array>
#include <cstring>
#include <new>

namespace vexa::imaging::detail {
namespace {

// One message per thread, shared by every context on it, so a transform opened on one thread never
// sees another thread's text.
thread_local std::string lastLcmsError;

// A null text is kept as "", so WithLcmsError then appends nothing.
void OnLcmsError(cmsContext, cmsUInt32Number, const char* text) { lastLcmsError = text ? text : ""; }

// For example "its tables cannot be read" becomes "its tables cannot be read: <library text>" when
// the library left a message, and stays as it is otherwise.
std::string WithLcmsError(std::string why) {
  if (!lastLcmsError.empty()) why += ": " + lastLcmsError;
  return why;
}

// Only for the messages in *why; every space not listed reads "other".
const char* SpaceName(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigGrayData: return "grey";
    case cmsSigRgbData: return "RGB";
    case cmsSigCmykData: return "CMYK";
    case cmsSigLabData: return "Lab";
    case cmsSigXYZData: return "XYZ";
    case cmsSigYCbCrData: return "YCbCr";
    default: return "other";
  }
}

// The colour space the embedded profile must declare for these samples: both BGR layouts are RGB,
// both CMYK layouts CMYK. The return after the switch is reached only by a value outside the
// enumeration.
cmsColorSpaceSignature SpaceOf(Samples samples) {
  switch (samples) {
    case Samples::kGray: return cmsSigGrayData;
    case Samples::kBgr:
    case Samples::kBgra: return cmsSigRgbData;
    case Samples::kCmyk:
    case Samples::kInvertedCmyk: return cmsSigCmykData;
  }
  return cmsSigRgbData;
}

// The _REV format has the library read each byte as 255 minus the ink, which is how kInvertedCmyk
// stores it.
cmsUInt32Number InputFormat(Samples samples) {
  switch (samples) {
    case Samples::kGray: return TYPE_GRAY_8;
    case Samples::kBgr: return TYPE_BGR_8;
    case Samples::kBgra: return TYPE_BGRA_8;
    case Samples::kCmyk: return TYPE_CMYK_8;
    case Samples::kInvertedCmyk: return TYPE_CMYK_8_REV;
  }
  return TYPE_BGR_8;
}

// sRGB's grey: its tone curve on the D50 white the profiles' connection
// space uses.
cmsHPROFILE SrgbGray(cmsContext context) {
  // A Little CMS type 4 curve takes gamma, a, b, c, d: (aX + b)^gamma from X = d up, cX below it;
  // at X = 1 that is ((1 + 0.055) / 1.055)^2.4 = 1.
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(context, 4, parameters);
  if (!curve) return nullptr;
  cmsHPROFILE gray = cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve);
  // The curve is freed whether or not the grey profile was built.
  cmsFreeToneCurve(curve);
  return gray;
}

}  // namespace

// The transform is deleted before the context it was made in.
SrgbTransform::~SrgbTransform() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  if (context_) cmsDeleteContext(static_cast<cmsContext>(context_));
}

bool SrgbTransform::Open(Bytes profile, Samples samples, std::string* why) {
  // A decoder opens its transform between setjmp and its library's calls:
  // nothing is thrown from here.
  try {
    return OpenProfile(profile, samples, why);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SrgbTransform::OpenProfile(Bytes profile, Samples samples, std::string* why) {
  // A transform opens once: a second Open fails without touching *why.
  if (transform_ || context_) return false;
  cmsContext context = cmsCreateContext(nullptr, nullptr);
  if (!context) {
    *why = "no memory for it";
    return false;
  }
  // Kept at once, so the destructor deletes the context whichever later step fails.
  context_ = context;
  cmsSetLogErrorHandlerTHR(context, OnLcmsError);
  // Cleared so that a message left on this thread by an earlier profile is not blamed on this one.
  lastLcmsError.clear();
  cmsHPROFILE in = cmsOpenProfileFromMemTHR(context, profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  if (!in) {
    *why = lastLcmsError.empty() ? "it is not an ICC profile" : lastLcmsError;
    return false;
  }
  const cmsProfileClassSignature kind = cmsGetDeviceClass(in);
  const cmsColorSpaceSignature space = cmsGetColorSpace(in);
  // Device-link, abstract and named-colour profiles describe no device's colours, so none can be a
  // picture's input profile.
  if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass) {
    *why = "it does not describe a picture's colours";
  } else if (space != SpaceOf(samples)) {
    *why = std::string("it describes ") + SpaceName(space) + " colours and the picture holds " +
           SpaceName(SpaceOf(samples)) + " colours";
  } else {
    cmsHPROFILE out = samples == Samples::kGray ? SrgbGray(context) : cmsCreate_sRGBProfileTHR(context);
    // The output keeps the input's layout except for CMYK: four bytes in give three (blue, green,
    // red) out, and kBgra keeps its fourth byte as alpha.
    const cmsUInt32Number outFormat = samples == Samples::kGray   ? TYPE_GRAY_8
                                      : samples == Samples::kBgra ? TYPE_BGRA_8
                                                                  : TYPE_BGR_8;
    if (out) {
      transform_ = cmsCreateTransformTHR(context, in, InputFormat(samples), out, outFormat, INTENT_PERCEPTUAL,
                                         samples == Samples::kBgra ? cmsFLAGS_COPY_ALPHA : 0);
      // The built transform no longer needs its profiles, so both are closed whether it was built
      // or not.
      cmsCloseProfile(out);
    }
    // A failure to build the sRGB profile also leaves transform_ null and gets this message.
    if (!transform_) *why = WithLcmsError("its tables cannot be read");
  }
  cmsCloseProfile(in);
  return transform_ != nullptr;
}

// Without a transform, or for a width of zero or less, `out` is left untouched.
void SrgbTransform::Convert(const std::uint8_t* in, std::uint8_t* out, int width) const {
  if (transform_ && width > 0) {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, static_cast<cmsUInt32Number>(width));
  }
}

std::string UnusableProfileNote(const std::string& why) {
  return "its embedded colour profile cannot be read (" + why + "); its colours are taken as sRGB";
}

// With kMaxProfileBytes at 16 MiB, a claim of 20000000 bytes reads "it claims 20000000 bytes, more
// than the 16 MiB a colour profile may have, and is not read".
std::string OversizedProfileNote(std::uint64_t bytes) {
  return UnusableProfileNote("it claims " + std::to_string(bytes) + " bytes, more than the " +
                             std::to_string(kMaxProfileBytes >> 20) + " MiB a colour profile may have, and is not read");
}

Status ConvertToSrgb(Bytes profile, Samples samples, Bitmap* bitmap, std::string* why) {
  // Nothing to convert: success, and *why is left as it was.
  if (profile.empty() || bitmap->empty()) return {};
  const int depth = bitmap->bitsPerPixel();
  // Grey samples of a colour picture are read from its blue and written to
  // all three; an 8-bit picture can only be grey.
  const bool greyInColour = samples == Samples::kGray && depth != 8;
  if (depth == 8 && samples != Samples::kGray) return {};
  // A 32-bit row with colour samples is read as BGRA, so each pixel's stride is four bytes and its
  // fourth byte passes through the conversion unchanged.
  if (depth == 32 && samples == Samples::kBgr) samples = Samples::kBgra;
  SrgbTransform transform;
  // A profile that cannot be used is no failure: the pixels stay and *why holds the reason.
  if (!transform.Open(profile, samples, why)) return {};
  const int width = bitmap->width();
  const int step = depth / 8;
  std::vector<std::uint8_t> in, out;
  try {
    // `in` holds a whole row (for grey-in-colour only its first `width` bytes are used); `out` is
    // needed only then.
    in.resize(static_cast<std::size_t>(width) * step);
    if (greyInColour) out.resize(static_cast<std::size_t>(width));
  } catch (const std::bad_alloc&) {
    return ErrorCode::kNoMemory;
  }
  for (int y = 0; y < bitmap->height(); ++y) {
    std::uint8_t* row = bitmap->row(y);
    if (greyInColour) {
      // Each pixel's first byte (blue) is taken as its grey: with a step of 3, pixel 2 is read
      // from row[6].
      for (int x = 0; x < width; ++x) in[static_cast<std::size_t>(x)] = row[x * step];
      transform.Convert(in.data(), out.data(), width);
      for (int x = 0; x < width; ++x) {
        row[x * step] = row[x * step + 1] = row[x * step + 2] = out[static_cast<std::size_t>(x)];
      }
    } else {
      // Convert's input and output must not overlap, so the row is copied out first and converted
      // back into place.
      std::memcpy(in.data(), row, in.size());
      transform.Convert(in.data(), row, width);
    }
  }
  return {};
}

std::vector<std::uint8_t> JpegIccProfile(Bytes data, std::string* why) {
  static constexpr char kTag[] = "ICC_PROFILE";  // and its terminating zero
  // sizeof kTag is 12 with the zero, so the head is 14 bytes: the tag, the sequence number and the
  // count.
  constexpr std::size_t kHead = sizeof kTag + 2;  // the tag, the number, the count
  const std::uint8_t* p = data.data();
  const std::size_t n = data.size();
  // Indexed by the sequence number (1 to 255, a single byte); slot 0 is never filled.
  std::array<Bytes, 256> pieces{};
  std::array<bool, 256> seen{};
  int count = -1, found = 0;
  bool inOrder = true;
  std::size_t at = 2;  // after the start marker
  // Each segment needs at least the 0xFF, its code and two length bytes.
  while (at + 4 <= n) {
    if (p[at] != 0xFF) break;  // not a marker: the segments before the scan end here
    while (at < n && p[at] == 0xFF) ++at;
    if (at + 3 > n) break;
    const std::uint8_t code = p[at++];
    if (code == 0xDA || code == 0xD9) break;                        // the first scan, or the end
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    // The big-endian length counts its own two bytes but not the marker.
    const std::size_t length = std::size_t{p[at]} << 8 | p[at + 1];
    // A length that is too short or runs past the data stops the walk; the segments read so far
    // are still joined.
    if (length < 2 || at + length > n) break;
    const std::uint8_t* body = p + at + 2;
    const std::size_t size = length - 2;
    at += length;
    if (code != 0xE2 || size < kHead || std::memcmp(body, kTag, sizeof kTag) != 0) continue;
    const int number = body[sizeof kTag], total = body[sizeof kTag + 1];
    // The first ICC segment fixes the count every later one must repeat.
    if (count < 0) count = total;
    // With a count of 3, segments numbered 1, 2, 2 fail on the repeated 2, and one numbered 4
    // fails as more than the total.
    if (total == 0 || total != count || number == 0 || number > total || seen[static_cast<std::size_t>(number)]) {
      inOrder = false;
      continue;
    }
    seen[static_cast<std::size_t>(number)] = true;
    pieces[static_cast<std::size_t>(number)] = Bytes(body + kHead, size - kHead);
    ++found;
  }
  // No ICC segment at all: empty, and *why is left alone.
  if (count < 0) return {};
  // Segments 1 and 3 of a count of 3 pass each check but give found = 2, so the profile is
  // refused.
  if (!inOrder || found != count) {
    *why = "the segments that hold it are numbered out of order";
    return {};
  }
  std::vector<std::uint8_t> profile;
  std::size_t bytes = 0;
  // The sizes are summed first so the profile is allocated once.
  for (int i = 1; i <= count; ++i) bytes += pieces[static_cast<std::size_t>(i)].size();
  profile.reserve(bytes);
  // The pieces are joined by sequence number, whatever their order in the file.
  for (int i = 1; i <= count; ++i) {
    const Bytes piece = pieces[static_cast<std::size_t>(i)];
    profile.insert(profile.end(), piece.begin(), piece.end());
  }
  return profile;
}

}  // namespace vexa::imaging::detail
