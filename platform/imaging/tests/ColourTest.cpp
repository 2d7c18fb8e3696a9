// Colours come out sRGB: a PNG without a gamma chunk is sRGB at 16 bits as
// at 8, and a picture with an embedded ICC profile (JPEG, PNG, TIFF; RGB,
// grey and CMYK) is converted through it. The profiles are made here with
// Little CMS from the colour spaces' published primaries; the expected
// colours come from the same published matrices, computed here, and from
// tificc (Little CMS's own converter) for the TIFF files. A profile that
// cannot be used leaves the pixels as they are and is noted for the file.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Path.h"
#include "platform/imaging/Codec.h"
#include "platform/imaging/tests/TestSupport.h"

namespace vexa::imaging {
namespace {

using testing::kConvert;
using testing::Quote;
using testing::RunCommand;

using Rgb = std::array<int, 3>;
using namespace std::string_literals;

std::string ReadBytes(const std::string& path) {
  std::string s;
  base::ReadFile(path, &s);
  return s;
}
void WriteBytes(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// ---- Colour arithmetic from the published definitions ----

using Matrix = std::array<std::array<double, 3>, 3>;

std::array<double, 3> Times(const Matrix& m, const std::array<double, 3>& v) {
  std::array<double, 3> r{};
  for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return r;
}

// Linear sRGB to its 8-bit code, clipped.
int SrgbCode(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(v * 255));
}

// XYZ (D65) to linear sRGB.
constexpr Matrix kXyzToSrgb = {{{3.2404542, -1.5371385, -0.4985314},
                                {-0.9692660, 1.8760108, 0.0415560},
                                {0.0556434, -0.2040259, 1.0572252}}};
// Adobe RGB (1998) to XYZ (D65); its samples have the gamma 563/256.
constexpr Matrix kAdobeToXyz = {{{0.5767309, 0.1855540, 0.1881852},
                                 {0.2973769, 0.6273491, 0.0752741},
                                 {0.0270343, 0.0706872, 0.9911085}}};
// ProPhoto RGB to XYZ (D50), its samples here of the plain gamma 1.8, and
// the Bradford adaptation from D50 to D65.
constexpr Matrix kProPhotoToXyz = {{{0.7976749, 0.1351917, 0.0313534},
                                    {0.2880402, 0.7118741, 0.0000857},
                                    {0.0, 0.0, 0.8252100}}};
constexpr Matrix kD50ToD65 = {{{0.9555766, -0.0230393, 0.0631636},
                               {-0.0282895, 1.0099416, 0.0210077},
                               {0.0122982, -0.0204830, 1.3299098}}};
// Linear sRGB to XYZ as the profiles' connection space holds it (D50).
constexpr Matrix kSrgbToXyzD50 = {{{0.4360747, 0.3850649, 0.1430804},
                                   {0.2225045, 0.7168786, 0.0606169},
                                   {0.0139322, 0.0971045, 0.7141733}}};

enum class Space { kAdobe, kProPhoto };

Rgb ToSrgb(Space space, const Rgb& code) {
  const double gamma = space == Space::kAdobe ? 563.0 / 256 : 1.8;
  std::array<double, 3> linear{};
  for (int i = 0; i < 3; ++i) linear[i] = std::pow(code[i] / 255.0, gamma);
  const std::array<double, 3> xyz =
      space == Space::kAdobe ? Times(kAdobeToXyz, linear) : Times(kD50ToD65, Times(kProPhotoToXyz, linear));
  const std::array<double, 3> srgb = Times(kXyzToSrgb, xyz);
  return {SrgbCode(srgb[0]), SrgbCode(srgb[1]), SrgbCode(srgb[2])};
}

// ---- Profiles made with Little CMS ----

std::string Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  std::string bytes;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

std::string RgbProfile(Space space) {
  const cmsCIExyY white = space == Space::kAdobe ? cmsCIExyY{0.3127, 0.3290, 1} : cmsCIExyY{0.3457, 0.3585, 1};
  const cmsCIExyYTRIPLE primaries = space == Space::kAdobe
                                        ? cmsCIExyYTRIPLE{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}
                                        : cmsCIExyYTRIPLE{{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, space == Space::kAdobe ? 563.0 / 256 : 1.8);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return Saved(profile);
}

// Grey samples that are linear light.
std::string LinearGreyProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return Saved(profile);
}

// A CMYK printing press of our own: each ink absorbs most but not all of
// its light, and black 90 % of all. Its light, as linear sRGB, for inks
// from 0 to 1:
std::array<double, 3> PressLight(double c, double m, double y, double k) {
  return {(1 - 0.8 * c) * (1 - 0.9 * k), (1 - 0.85 * m) * (1 - 0.9 * k), (1 - 0.9 * y) * (1 - 0.9 * k)};
}

int SamplePress(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  const std::array<double, 3> light = PressLight(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0);
  const std::array<double, 3> xyz = Times(kSrgbToXyzD50, light);
  const cmsCIEXYZ value{xyz[0], xyz[1], xyz[2]};
  cmsFloat2XYZEncoded(out, &value);
  return 1;
}

// The press's profile: its inks to XYZ by a table sampled at 0 and at full
// ink, exact for pictures whose inks are those.
std::string PressProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigXYZData);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr);
  cmsStageSampleCLut16bit(table, SamplePress, nullptr, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_END, table);
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsPipelineFree(pipeline);
  return Saved(profile);
}

// ---- Files ----

// The JPEG with `segments` (each a whole marker segment) put after its
// start marker.
std::string WithSegments(const std::string& jpeg, const std::vector<std::string>& segments) {
  std::string out = jpeg.substr(0, 2);
  for (const std::string& s : segments) out += s;
  return out + jpeg.substr(2);
}

std::string Segment(unsigned char code, const std::string& body) {
  const std::size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} +
         body;
}

// The profile in APP2 segments of at most `piece` bytes of it, numbered
// from 1 of `count` (0: as many as there are pieces).
std::vector<std::string> IccSegments(const std::string& profile, std::size_t piece, int count = 0) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < profile.size(); at += piece) pieces.push_back(profile.substr(at, piece));
  std::vector<std::string> segments;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string body("ICC_PROFILE", 12);
    body += static_cast<char>(i + 1);
    body += static_cast<char>(count ? count : static_cast<int>(pieces.size()));
    segments.push_back(Segment(0xE2, body + pieces[i]));
  }
  return segments;
}

// A PNG of 8 or 16-bit samples (row after row, every channel), with
// `chunks` (each "TYPE" + body) before its data.
std::string PngChunk(const std::string& type, const std::string& body) {
  std::string c;
  const std::uint32_t n = static_cast<std::uint32_t>(body.size());
  c += {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
  const std::string typed = type + body;
  c += typed;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  c += {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16), static_cast<char>(crc >> 8), static_cast<char>(crc)};
  return c;
}

std::string Deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

std::string Png(int width, int height, int depth, int colourType, const std::vector<int>& samples,
                const std::vector<std::string>& chunks = {}) {
  const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
  std::string ihdr;
  for (int v : {width, height}) {
    ihdr += {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  }
  ihdr += {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, 0};
  std::string raw;
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int i = 0; i < width * channels; ++i) {
      const int v = samples[at++ % samples.size()];
      if (depth == 16) raw += static_cast<char>(v >> 8);
      raw += static_cast<char>(v & 0xFF);
    }
  }
  std::string png("\x89PNG\r\n\x1A\n", 8);
  png += PngChunk("IHDR", ihdr);
  for (const std::string& c : chunks) png += PngChunk(c.substr(0, 4), c.substr(4));
  return png + PngChunk("IDAT", Deflated(raw)) + PngChunk("IEND", "");
}

std::string Iccp(const std::string& profile) { return "iCCP" + std::string("icc\0\0", 5) + Deflated(profile); }
std::string Gama(std::uint32_t gamma) {
  return "gAMA" + std::string{static_cast<char>(gamma >> 24), static_cast<char>(gamma >> 16),
                              static_cast<char>(gamma >> 8), static_cast<char>(gamma)};
}

// Side-by-side square patches of these colours.
Bitmap Patches(const std::vector<Rgb>& colours, int side) {
  Bitmap b;
  EXPECT_TRUE(b.Create(side * static_cast<int>(colours.size()), side, 24).ok());
  for (int y = 0; y < side; ++y) {
    std::uint8_t* p = b.row(y);
    for (int x = 0; x < b.width(); ++x) {
      const Rgb& c = colours[static_cast<std::size_t>(x / side)];
      p[3 * x] = static_cast<std::uint8_t>(c[2]);
      p[3 * x + 1] = static_cast<std::uint8_t>(c[1]);
      p[3 * x + 2] = static_cast<std::uint8_t>(c[0]);
    }
  }
  return b;
}

// The colour at the middle of patch i of a decoded picture of n patches.
Rgb PatchColour(const Bitmap& b, int i, int n) {
  const int side = b.width() / n;
  const int x = side * i + side / 2, y = b.height() / 2;
  if (b.bitsPerPixel() == 8) {
    const int v = b.palette()[b.row(y)[x]].red;
    return {v, v, v};
  }
  const std::uint8_t* p = b.row(y) + x * (b.bitsPerPixel() / 8);
  return {p[2], p[1], p[0]};
}

// Linear light of an sRGB code.
double SrgbLight(int code) {
  const double v = code / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Each channel within `tolerance` codes, or within 1/300 of full light near
// black, where a code is a far smaller step of light than a rounding of the
// samples or of a converter's tables makes.
::testing::AssertionResult Near(const Rgb& got, const Rgb& want, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance && std::abs(SrgbLight(got[i]) - SrgbLight(want[i])) > 1.0 / 300) {
      return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << "), want ("
                                           << want[0] << ", " << want[1] << ", " << want[2] << ") within "
                                           << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string EncodedJpeg(const Bitmap& b) {
  JpegOptions o;
  o.quality = 100;
  std::string bytes;
  EXPECT_TRUE(EncodeJpeg(b, o, &bytes).ok());
  return bytes;
}

class ColourTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
};

// A PNG that says nothing of its colours is sRGB, at 16 bits as at 8; only
// a gAMA chunk gives its samples another gamma (1.0: linear light, shown
// with sRGB's gamma of about 2.2). cHRM alone says nothing of the gamma.
TEST_F(ColourTest, APngIsSrgbUnlessAGammaChunkSaysOtherwise) {
  const auto linear = [](int v) { return static_cast<int>(std::lround(255 * std::pow(v / 255.0, 1 / 2.2))); };
  const std::string chrm = "cHRM" + std::string(32, '\0');
  struct Row {
    const char* name;
    int depth, colourType;
    std::vector<int> samples;  // as stored
    std::vector<std::string> chunks;
    Rgb want;
  } rows[] = {
      {"grey, 16 bits", 16, 0, {87 * 257}, {}, {87, 87, 87}},
      {"colour, 16 bits", 16, 2, {220 * 257, 30 * 257, 30 * 257}, {}, {220, 30, 30}},
      {"colour and alpha, 16 bits", 16, 6, {220 * 257, 30 * 257, 30 * 257, 65535}, {}, {220, 30, 30}},
      {"colour, 16 bits, sRGB chunk", 16, 2, {220 * 257, 30 * 257, 30 * 257}, {"sRGB\0"s}, {220, 30, 30}},
      {"colour, 16 bits, cHRM chunk", 16, 2, {220 * 257, 30 * 257, 30 * 257}, {chrm}, {220, 30, 30}},
      {"colour, 16 bits, gamma 1/2.2", 16, 2, {220 * 257, 30 * 257, 30 * 257}, {Gama(45455)}, {220, 30, 30}},
      {"grey, 16 bits, linear", 16, 0, {87 * 257}, {Gama(100000)}, {linear(87), linear(87), linear(87)}},
      {"colour, 16 bits, linear", 16, 2, {220 * 257, 30 * 257, 30 * 257}, {Gama(100000)},
       {linear(220), linear(30), linear(30)}},
      {"grey, 8 bits", 8, 0, {87}, {}, {87, 87, 87}},
      {"grey, 8 bits, linear", 8, 0, {87}, {Gama(100000)}, {linear(87), linear(87), linear(87)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = tmp.Path("p.png");
    WriteBytes(path, Png(8, 8, r.depth, r.colourType, r.samples, r.chunks));
    Bitmap b;
    const Status s = Load(path, &b);
    ASSERT_TRUE(s.ok()) << s.Text() << " " << s.detail();
    EXPECT_EQ(b.bitsPerPixel(), r.colourType == 6 ? 32 : 24);
    EXPECT_TRUE(Near(PatchColour(b, 0, 1), r.want, 1));
    EXPECT_TRUE(TakeDecodeNotes(path).empty());
  }
}

// RGB pictures of a wider colour space, each patch's colour converted to
// sRGB by the published matrices: in a JPEG (the profile in one segment
// or in many, written out of order; decoded at full size and at an eighth),
// a PNG of 8 and 16 bits and a TIFF of 8 and 16 bits. The TIFF files are
// also converted by tificc.
TEST_F(ColourTest, RgbPicturesAreConvertedToSrgbThroughTheirProfile) {
  VEXA_REQUIRE_TOOL(kConvert);
  VEXA_REQUIRE_TOOL("/usr/bin/tificc");
  // Red, green, blue, a skin tone, grey, and the ProPhoto red a converter
  // shows as brown when its profile is left out.
  const std::vector<Rgb> colours = {{220, 30, 30}, {30, 180, 60}, {40, 60, 200},
                                    {200, 150, 120}, {128, 128, 128}, {155, 61, 36}};
  const int n = static_cast<int>(colours.size()), side = 32;
  const Bitmap patches = Patches(colours, side);
  std::vector<int> samples8, samples16;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side * n; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int v = colours[static_cast<std::size_t>(x / side)][static_cast<std::size_t>(c)];
        samples8.push_back(v);
        samples16.push_back(v * 257);
      }
    }
  }
  ASSERT_TRUE(testing::WritePpm(patches, tmp.Path("patches.ppm")));
  for (Space space : {Space::kAdobe, Space::kProPhoto}) {
    const std::string profile = RgbProfile(space);
    ASSERT_GT(profile.size(), 200u);
    WriteBytes(tmp.Path("profile.icc"), profile);
    std::vector<std::string> reversed = IccSegments(profile, 97);
    std::reverse(reversed.begin(), reversed.end());
    // The JPEG's samples as stored, after its compression: what the
    // profile converts.
    const std::string jpeg = EncodedJpeg(patches);
    WriteBytes(tmp.Path("plain.jpg"), jpeg);
    std::vector<Rgb> stored[2];
    for (int eighth = 0; eighth < 2; ++eighth) {
      Bitmap plain;
      ASSERT_TRUE(Load(tmp.Path("plain.jpg"), &plain, eighth ? LoadOptions{side * n / 8, side / 8} : LoadOptions{}).ok());
      for (int i = 0; i < n; ++i) stored[eighth].push_back(PatchColour(plain, i, n));
    }
    struct File {
      std::string name, bytes;
      LoadOptions options;
      const std::vector<Rgb>& samples;
      bool tificc;
    };
    std::vector<File> files = {
        {"one-segment.jpg", WithSegments(jpeg, IccSegments(profile, 60000)), {}, stored[0], false},
        {"reversed-segments.jpg", WithSegments(jpeg, reversed), {}, stored[0], false},
        {"eighth.jpg", WithSegments(jpeg, IccSegments(profile, 60000)), {side * n / 8, side / 8}, stored[1], false},
        {"eight-bit.png", Png(side * n, side, 8, 2, samples8, {Iccp(profile)}), {}, colours, false},
        {"sixteen-bit.png", Png(side * n, side, 16, 2, samples16, {Iccp(profile)}), {}, colours, false},
    };
    for (const char* depth : {"8", "16"}) {
      const std::string tif = tmp.Path(std::string("t") + depth + ".tif");
      ASSERT_EQ(RunCommand(std::string(kConvert) + " " + Quote(tmp.Path("patches.ppm")) + " -depth " + depth +
                           " -profile " + Quote(tmp.Path("profile.icc")) + " " + Quote(tif)),
                0);
      files.push_back({std::string(depth) + "-bit.tif", ReadBytes(tif), {}, colours, true});
    }
    for (const File& f : files) {
      SCOPED_TRACE(std::string(space == Space::kAdobe ? "Adobe RGB " : "ProPhoto ") + f.name);
      const std::string path = tmp.Path(f.name);
      WriteBytes(path, f.bytes);
      Bitmap b;
      const Status s = Load(path, &b, f.options);
      ASSERT_TRUE(s.ok()) << s.Text() << " " << s.detail();
      if (f.options.minWidth) {
        EXPECT_EQ(b.width(), side * n / 8);
      }
      std::vector<Rgb> reference;
      if (f.tificc) {
        // Little CMS's own converter, read back by ImageMagick.
        const std::string converted = tmp.Path("tificc.tif"), raw = tmp.Path("tificc.rgb");
        ASSERT_EQ(RunCommand("/usr/bin/tificc " + Quote(path) + " " + Quote(converted)), 0);
        ASSERT_EQ(RunCommand(std::string(kConvert) + " " + Quote(converted) + " -depth 8 rgb:" + Quote(raw)), 0);
        const std::string pixels = ReadBytes(raw);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side * n * side * 3));
        for (int i = 0; i < n; ++i) {
          const std::size_t at = (static_cast<std::size_t>(side / 2) * side * n + side * i + side / 2) * 3;
          reference.push_back({static_cast<unsigned char>(pixels[at]), static_cast<unsigned char>(pixels[at + 1]),
                               static_cast<unsigned char>(pixels[at + 2])});
        }
      }
      for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("patch " + std::to_string(i));
        const Rgb got = PatchColour(b, i, n);
        EXPECT_TRUE(Near(got, ToSrgb(space, f.samples[static_cast<std::size_t>(i)]), 2));
        if (f.tificc) {
          EXPECT_TRUE(Near(got, reference[static_cast<std::size_t>(i)], 2));
        }
      }
      EXPECT_TRUE(TakeDecodeNotes(path).empty());
    }
  }
}

// Grey pictures (JPEG, PNG, TIFF) with a grey profile (here: linear light)
// and CMYK JPEGs with a CMYK profile come out in sRGB's colours too, the
// CMYK one as jpgicc converts it; the CMYK JPEG as ImageMagick writes it,
// its inks inverted under an Adobe segment.
TEST_F(ColourTest, GreyAndCmykPicturesAreConvertedThroughTheirProfile) {
  VEXA_REQUIRE_TOOL(kConvert);
  VEXA_REQUIRE_TOOL("/usr/bin/cjpeg");
  VEXA_REQUIRE_TOOL("/usr/bin/jpgicc");
  const std::vector<int> greys = {30, 87, 160, 230};
  const int n = static_cast<int>(greys.size()), side = 32;
  const std::string grey = LinearGreyProfile();
  // A grey JPEG (one component) and a 16-bit grey PNG.
  std::string pgm = "P5\n" + std::to_string(side * n) + " " + std::to_string(side) + "\n255\n";
  std::vector<int> samples16;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side * n; ++x) {
      pgm += static_cast<char>(greys[static_cast<std::size_t>(x / side)]);
      samples16.push_back(greys[static_cast<std::size_t>(x / side)] * 257);
    }
  }
  WriteBytes(tmp.Path("g.pgm"), pgm);
  ASSERT_EQ(RunCommand("/usr/bin/cjpeg -grayscale -quality 100 -outfile " + Quote(tmp.Path("g.jpg")) + " " +
                       Quote(tmp.Path("g.pgm"))),
            0);
  WriteBytes(tmp.Path("grey.icc"), grey);
  ASSERT_EQ(RunCommand(std::string(kConvert) + " " + Quote(tmp.Path("g.pgm")) + " -profile " +
                       Quote(tmp.Path("grey.icc")) + " " + Quote(tmp.Path("g.tif"))),
            0);
  struct GreyFile {
    std::string name, bytes;
    int depth;
  } greyFiles[] = {
      {"grey.jpg", WithSegments(ReadBytes(tmp.Path("g.jpg")), IccSegments(grey, 60000)), 8},
      {"grey.png", Png(side * n, side, 16, 0, samples16, {Iccp(grey)}), 24},
      {"grey.tif", ReadBytes(tmp.Path("g.tif")), 24},
  };
  for (const GreyFile& f : greyFiles) {
    SCOPED_TRACE(f.name);
    const std::string path = tmp.Path(f.name);
    WriteBytes(path, f.bytes);
    Bitmap b;
    const Status s = Load(path, &b);
    ASSERT_TRUE(s.ok()) << s.Text() << " " << s.detail();
    EXPECT_EQ(b.bitsPerPixel(), f.depth);
    for (int i = 0; i < n; ++i) {
      const int want = SrgbCode(greys[static_cast<std::size_t>(i)] / 255.0);
      EXPECT_TRUE(Near(PatchColour(b, i, n), {want, want, want}, 2)) << "grey " << greys[static_cast<std::size_t>(i)];
    }
    EXPECT_TRUE(TakeDecodeNotes(path).empty());
  }

  // Inks at none or full, where the press's table is exact.
  const std::vector<std::array<int, 4>> inks = {
      {0, 100, 100, 0}, {100, 0, 100, 0}, {100, 100, 0, 0}, {0, 0, 0, 100}, {0, 0, 0, 0}, {100, 0, 0, 0}};
  std::string canvases;
  for (const auto& k : inks) {
    canvases += " xc:'cmyk(" + std::to_string(k[0]) + "%," + std::to_string(k[1]) + "%," + std::to_string(k[2]) +
                "%," + std::to_string(k[3]) + "%)'";
  }
  const std::string plain = tmp.Path("plain-cmyk.jpg");
  ASSERT_EQ(RunCommand(std::string(kConvert) + " -size 32x32" + canvases + " +append -quality 100 " + Quote(plain)), 0);
  const std::string cmyk = ReadBytes(plain);
  ASSERT_NE(cmyk.find("\xFF\xEE"), std::string::npos) << "an Adobe segment";
  const std::string path = tmp.Path("press.jpg");
  WriteBytes(path, WithSegments(cmyk, IccSegments(PressProfile(), 60000)));
  // jpgicc converts by the file's profile as Little CMS's own tool (with
  // the same perceptual rendering, which maps the press's black onto
  // sRGB's): read back by ImageMagick.
  const std::string converted = tmp.Path("jpgicc.jpg"), raw = tmp.Path("jpgicc.rgb");
  ASSERT_EQ(RunCommand("/usr/bin/jpgicc -q100 " + Quote(path) + " " + Quote(converted)), 0);
  ASSERT_EQ(RunCommand(std::string(kConvert) + " " + Quote(converted) + " -depth 8 rgb:" + Quote(raw)), 0);
  const std::string pixels = ReadBytes(raw);
  const int count = static_cast<int>(inks.size());
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(32 * count * 32 * 3));
  for (const LoadOptions& o : {LoadOptions{}, LoadOptions{24, 4}}) {
    Bitmap b;
    const Status s = Load(path, &b, o);
    ASSERT_TRUE(s.ok()) << s.Text() << " " << s.detail();
    for (int i = 0; i < count; ++i) {
      const auto& k = inks[static_cast<std::size_t>(i)];
      const std::size_t at = (static_cast<std::size_t>(16) * 32 * count + 32 * i + 16) * 3;
      const Rgb reference = {static_cast<unsigned char>(pixels[at]), static_cast<unsigned char>(pixels[at + 1]),
                             static_cast<unsigned char>(pixels[at + 2])};
      EXPECT_TRUE(Near(PatchColour(b, i, count), reference, 3))
          << "inks " << k[0] << " " << k[1] << " " << k[2] << " " << k[3] << " at width " << b.width();
      // Nothing like the plain conversion that ignores the profile.
      const std::array<double, 3> light = PressLight(k[0] / 100.0, k[1] / 100.0, k[2] / 100.0, k[3] / 100.0);
      EXPECT_TRUE(Near(PatchColour(b, i, count), {SrgbCode(light[0]), SrgbCode(light[1]), SrgbCode(light[2])}, 8));
    }
  }
  EXPECT_TRUE(TakeDecodeNotes(path).empty());
}

// A profile that cannot be used leaves the pixels exactly as a file
// without one gives them (sRGB), and the file's note says so, once.
TEST_F(ColourTest, AProfileThatCannotBeUsedIsNotedAndTheColoursTakenAsSrgb) {
  const std::vector<Rgb> colours = {{220, 30, 30}, {30, 180, 60}};
  const Bitmap patches = Patches(colours, 16);
  const std::string adobe = RgbProfile(Space::kAdobe);
  const std::string jpeg = EncodedJpeg(patches);
  std::vector<std::string> pieces = IccSegments(adobe, 100);
  ASSERT_GE(pieces.size(), 3u);
  std::vector<std::string> twice = pieces;
  twice[1] = twice[0];
  std::vector<std::string> missing = pieces;
  missing.pop_back();
  std::vector<std::string> counts = pieces;
  counts[1] = IccSegments(adobe, 100, static_cast<int>(pieces.size()) + 1)[1];
  std::vector<std::string> numberedZero = IccSegments(adobe.substr(0, 100), 100);
  numberedZero[0][4 + 12] = 0;
  std::vector<int> samples;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      for (int c = 0; c < 3; ++c) samples.push_back(colours[static_cast<std::size_t>(x / 16)][static_cast<std::size_t>(c)]);
    }
  }
  struct Row {
    const char* name;
    std::string bytes, without;  // the file, and the same without its profile
    const char* why;
  } rows[] = {
      {"a piece twice.jpg", WithSegments(jpeg, twice), jpeg, "the segments that hold it are numbered out of order"},
      {"a piece missing.jpg", WithSegments(jpeg, missing), jpeg, "the segments that hold it are numbered out of order"},
      {"counts that differ.jpg", WithSegments(jpeg, counts), jpeg,
       "the segments that hold it are numbered out of order"},
      {"numbered zero.jpg", WithSegments(jpeg, numberedZero), jpeg,
       "the segments that hold it are numbered out of order"},
      {"not a profile.jpg", WithSegments(jpeg, IccSegments(std::string(300, 'x'), 60000)), jpeg,
       "not an ICC profile, invalid signature"},
      {"half a profile.jpg", WithSegments(jpeg, IccSegments(adobe.substr(0, adobe.size() / 2), 60000)), jpeg, ""},
      {"a CMYK profile.jpg", WithSegments(jpeg, IccSegments(PressProfile(), 60000)), jpeg,
       "it describes CMYK colours and the picture holds RGB colours"},
      {"a grey profile.png", Png(32, 16, 8, 2, samples, {Iccp(LinearGreyProfile())}), Png(32, 16, 8, 2, samples), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = tmp.Path(r.name), plain = tmp.Path("plain");
    WriteBytes(path, r.bytes);
    WriteBytes(plain, r.without);
    Bitmap b, expected;
    const Status s = Load(path, &b);
    ASSERT_TRUE(s.ok()) << s.Text() << " " << s.detail();
    ASSERT_TRUE(Load(plain, &expected).ok());
    ASSERT_EQ(b.width(), expected.width());
    for (int y = 0; y < b.height(); ++y) {
      ASSERT_EQ(std::memcmp(b.row(y), expected.row(y), static_cast<std::size_t>(b.width()) * 3), 0) << "row " << y;
    }
    const std::vector<std::string> notes = TakeDecodeNotes(path);
    ASSERT_EQ(notes.size(), 1u);
    const std::string& note = notes[0];
    EXPECT_EQ(note.rfind("its embedded colour profile cannot be read (", 0), 0u) << note;
    EXPECT_NE(note.find("); its colours are taken as sRGB"), std::string::npos) << note;
    if (*r.why) {
      EXPECT_EQ(note, "its embedded colour profile cannot be read (" + std::string(r.why) +
                          "); its colours are taken as sRGB");
    }
    EXPECT_TRUE(TakeDecodeNotes(path).empty()) << "a note is given once";
    EXPECT_TRUE(TakeDecodeNotes(plain).empty());
  }
}

}  // namespace
}  // namespace vexa::imaging
