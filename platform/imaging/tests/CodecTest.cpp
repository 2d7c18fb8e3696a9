#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/imaging/Codec.h"
#include "platform/imaging/tests/TestSupport.h"

namespace vexa::imaging {
namespace {

using testing::kCompare;
using testing::kConvert;
using testing::Quote;
using testing::RunCommand;

std::string ReadBytes(const std::string& path) {
  std::string s;
  base::ReadFile(path, &s);
  return s;
}
void WriteBytes(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}
std::pair<int, int> IdentifySize(const std::string& path) {
  std::string out;
  RunCommand(std::string(testing::kIdentify) + " -format '%w %h' " + Quote(path), &out);
  std::istringstream in(out);
  int w = 0, h = 0;
  in >> w >> h;
  return {w, h};
}

class CodecTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;

  // A fixture made by ImageMagick from our synthetic picture.
  std::string MakeFixture(const std::string& name, const std::string& options, int w = 67, int h = 45) {
    std::string src = tmp.Path("source.ppm");
    EXPECT_TRUE(testing::WritePpm(testing::MakeTestPicture(w, h), src));
    std::string dst = tmp.Path(name);
    EXPECT_EQ(RunCommand(std::string(kConvert) + " " + Quote(src) + " " + options + dst), 0) << name;
    return dst;
  }
};

// Each reader: the info without decoding, then a decode whose pixels match
// ImageMagick's own reading of the same file.
TEST_F(CodecTest, ReadsEveryFormatLikeImageMagick) {
  VEXA_REQUIRE_TOOL(kConvert);
  struct Row {
    const char* file;
    const char* options;  // ImageMagick options ending in the output coder
    int format;
    double maxRmse;
  };
  const Row rows[] = {
      {"plain.jpg", "-quality 92 JPEG:", kFormatJpeg, 0.01},
      {"grey.jpg", "-colorspace Gray JPEG:", kFormatJpeg, 0.01},
      {"progressive.jpg", "-interlace Plane JPEG:", kFormatJpeg, 0.01},
      {"cmyk.jpg", "-colorspace CMYK JPEG:", kFormatJpeg, 0.02},
      {"v3.bmp", "BMP3:", kFormatBmp, 0},
      {"v5.bmp", "BMP:", kFormatBmp, 0},
      {"core.bmp", "BMP2:", kFormatBmpOs2, 0},
      {"palette8.bmp", "-colors 200 -type Palette BMP3:", kFormatBmp, 0},
      // ImageMagick reads a 4-bit BMP's palette at 4 bits per channel.
      {"palette4.bmp", "-colors 16 -type Palette BMP3:", kFormatBmp, 0.05},
      {"mono.bmp", "-monochrome BMP3:", kFormatBmp, 0},
      {"rle8.bmp", "-colors 200 -type Palette -compress RLE BMP3:", kFormatBmp, 0},
      {"rgb565.bmp", "-define bmp:subtype=RGB565 BMP:", kFormatBmp, 0.01},
      {"plain.tif", "TIFF:", kFormatTiff, 0},
      {"lzw.tif", "-compress LZW TIFF:", kFormatTiff, 0},
      // The TIFF reader reads a strip or a row of tiles at a time.
      {"strips7.tif", "-define tiff:rows-per-strip=7 -compress LZW TIFF:", kFormatTiff, 0},
      {"tiles.tif", "-define tiff:tile-geometry=16x16 -compress LZW TIFF:", kFormatTiff, 0},
      {"planes.tif", "-interlace Plane -define tiff:rows-per-strip=8 TIFF:", kFormatTiff, 0},
      {"deep.tif", "-depth 16 -compress Zip TIFF:", kFormatTiff, 0.01},
      {"opaque-alpha.tif", "-alpha set TIFF:", kFormatTiff, 0},
      {"ycbcr.tif", "-compress JPEG -quality 95 TIFF:", kFormatTiff, 0.02},
      {"plain.gif", "GIF:", kFormatGif, 0},
      {"interlaced.gif", "-interlace GIF GIF:", kFormatGif, 0},
      {"plain.png", "PNG:", kFormatPng, 0},
      {"alpha.png", "-alpha set -channel A -evaluate set 50% +channel PNG32:", kFormatPng, 0.25},
      {"plain.pct", "PICT:", kFormatPict, 0.01},
      {"plain.pcd", "PCD:", kFormatPcd, 0.03},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string path = MakeFixture(r.file, r.options);
    auto [w, h] = IdentifySize(path);
    ImageInfo info;
    ASSERT_TRUE(ReadInfo(path, &info).ok());
    EXPECT_EQ(info.format, r.format);
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    Bitmap b;
    Status s = Load(path, &b);
    ASSERT_TRUE(s.ok()) << s.Number() << " " << s.Text() << " " << s.detail();
    EXPECT_EQ(b.format(), r.format);
    EXPECT_EQ(b.width(), w);
    EXPECT_EQ(b.height(), h);
    std::string ours = tmp.Path("ours.ppm");
    ASSERT_TRUE(testing::WritePpm(b, ours));
    // ImageMagick flattens transparency onto white for the comparison; our
    // 32-bit picture keeps the colour without the alpha, hence the bound.
    std::string theirs = tmp.Path("theirs.ppm");
    ASSERT_EQ(RunCommand(std::string(kConvert) + " " + Quote(path) + " -alpha off " + Quote(theirs)), 0);
    double rmse = testing::RmseOf(ours, theirs);
    EXPECT_GE(rmse, 0);
    EXPECT_LE(rmse, r.maxRmse);
  }
}

TEST_F(CodecTest, JpegDecodesAtTheSmallestScaleThatIsLargeEnough) {
  Bitmap src = testing::MakeTestPicture(800, 600);
  std::string path = tmp.Path("big.jpg");
  ASSERT_TRUE(SaveJpeg(path, src, {}).ok());
  struct Row {
    int minW, minH, w, h;
  };
  const Row rows[] = {
      {0, 0, 800, 600},     {100, 75, 100, 75},   {101, 0, 200, 150}, {0, 76, 200, 150},
      {200, 150, 200, 150}, {201, 150, 400, 300}, {400, 1, 400, 300}, {401, 300, 800, 600},
      {1000, 1000, 800, 600},
  };
  for (const Row& r : rows) {
    Bitmap b;
    ASSERT_TRUE(Load(path, &b, {r.minW, r.minH}).ok());
    EXPECT_EQ(b.width(), r.w) << r.minW << "x" << r.minH;
    EXPECT_EQ(b.height(), r.h) << r.minW << "x" << r.minH;
  }
}

TEST_F(CodecTest, JpegWriterKeepsQualityAndComments) {
  VEXA_REQUIRE_TOOL(kConvert);
  Bitmap src = testing::MakeTestPicture(123, 77);
  JpegOptions o;
  o.comments = {"first comment", std::string("binary\0inside", 13)};
  std::string path = tmp.Path("c.jpg");
  ASSERT_TRUE(SaveJpeg(path, src, o).ok());
  std::string out;
  ASSERT_EQ(RunCommand(std::string(testing::kIdentify) + " -format '%Q %w %h' " + Quote(path), &out), 0);
  EXPECT_EQ(out, "90 123 77");
  std::string ours = tmp.Path("src.ppm");
  ASSERT_TRUE(testing::WritePpm(src, ours));
  EXPECT_LE(testing::RmseOf(ours, path), 0.05);  // 4:2:0 chroma on a sharp red grid
  if (testing::HaveTool("/usr/bin/rdjpgcom")) {
    ASSERT_EQ(RunCommand("/usr/bin/rdjpgcom -raw " + Quote(path), &out), 0);
    EXPECT_NE(out.find("first comment"), std::string::npos);
  } else if (testing::CheckersRequired()) {
    FAIL() << "missing rdjpgcom";
  }
  // The saved quality follows the factor.
  ASSERT_TRUE(Save(path, src, kFormatJpeg, 30).ok());
  ASSERT_EQ(RunCommand(std::string(testing::kIdentify) + " -format '%Q' " + Quote(path), &out), 0);
  EXPECT_EQ(out, "70");
}

TEST_F(CodecTest, BmpWriterRoundTripsAndImageMagickAgrees) {
  VEXA_REQUIRE_TOOL(kConvert);
  for (int bpp : {24, 32, 8}) {
    SCOPED_TRACE(bpp);
    Bitmap src = testing::MakeTestPicture(31, 17, bpp);
    if (bpp == 8) src.palette()[5] = {1, 2, 3, 255};
    std::string path = tmp.Path("w.bmp");
    ASSERT_TRUE(Save(path, src, kFormatBmp).ok());
    Bitmap back;
    ASSERT_TRUE(Load(path, &back).ok());
    ASSERT_EQ(back.width(), 31);
    ASSERT_EQ(back.height(), 17);
    for (int y = 0; y < 17; ++y) {
      for (int x = 0; x < 31; ++x) {
        std::uint8_t r1, g1, b1, r2, g2, b2;
        src.GetRgb(x, y, &r1, &g1, &b1);
        back.GetRgb(x, y, &r2, &g2, &b2);
        ASSERT_TRUE(r1 == r2 && g1 == g2 && b1 == b2) << x << "," << y;
      }
    }
    std::string ours = tmp.Path("w.ppm");
    ASSERT_TRUE(testing::WritePpm(src, ours));
    EXPECT_EQ(testing::RmseOf(ours, path), 0);
  }
}

TEST_F(CodecTest, PackedDibHasTheHeaderThenTheRows) {
  Bitmap b;
  ASSERT_TRUE(b.Create(352, 240, 24).ok());
  std::vector<std::uint8_t> dib;
  ASSERT_TRUE(EncodePackedDib(b, &dib).ok());
  auto u32 = [&](int at) { return dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | dib[at + 3] << 24; };
  EXPECT_EQ(u32(0), 40);
  EXPECT_EQ(u32(4), 352);
  EXPECT_EQ(u32(8), 240);
  EXPECT_EQ(u32(20), 352 * 3 * 240);
  EXPECT_EQ(dib.size(), 40u + 352 * 3 * 240);
}

// A BMP header must not make the reader trust sizes the file cannot hold.
TEST_F(CodecTest, BmpThatLiesAboutItsSizeIsRefused) {
  auto header = [](int w, int h, int bpp, std::uint32_t offBits, std::uint32_t colours) {
    std::string s(54, '\0');
    auto put32 = [&](int at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    };
    s[0] = 'B';
    s[1] = 'M';
    put32(10, offBits);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    s[26] = 1;
    s[28] = static_cast<char>(bpp);
    put32(46, colours);
    return s;
  };
  struct Row {
    const char* what;
    std::string bytes;
    ErrorCode code;
  };
  const Row rows[] = {
      {"huge picture, a few bytes", header(5000, 5000, 24, 54, 0) + std::string(100, 'x'), ErrorCode::kFileTruncated},
      {"one row short", header(10, 10, 24, 54, 0) + std::string(32 * 9, 'x'), ErrorCode::kFileTruncated},
      {"pixels beyond the end", header(2, 2, 24, 5000, 0) + std::string(16, 'x'), ErrorCode::kFileTruncated},
      {"palette larger than the room", header(2, 2, 8, 60, 256) + std::string(100, 'x'), ErrorCode::kFileCorrupt},
      {"zero width", header(0, 2, 24, 54, 0) + std::string(16, 'x'), ErrorCode::kFileCorrupt},
      {"absurd width", header(-7, 2, 24, 54, 0) + std::string(16, 'x'), ErrorCode::kFileCorrupt},
      {"too many pixels", header(60000, 60000, 1, 54, 0), ErrorCode::kImageTooLarge},
      {"bad depth", header(2, 2, 7, 54, 0) + std::string(16, 'x'), ErrorCode::kUnsupportedDepth},
      {"header cut", header(2, 2, 24, 54, 0).substr(0, 30), ErrorCode::kFileTruncated},
  };
  for (const Row& r : rows) {
    Bitmap b;
    Status s = LoadFromMemory({reinterpret_cast<const std::uint8_t*>(r.bytes.data()), r.bytes.size()}, &b);
    EXPECT_EQ(s.code(), r.code) << r.what;
    EXPECT_TRUE(b.empty()) << r.what;
  }
}

TEST_F(CodecTest, TopDownBmpIsReadTopDown) {
  Bitmap src = testing::MakeTestPicture(9, 5);
  std::string bytes;
  ASSERT_TRUE(EncodeBmp(src, &bytes).ok());
  // Turn the bottom-up file into a top-down one: negative height, rows reversed.
  std::int32_t negative = -5;
  std::memcpy(&bytes[22], &negative, 4);
  const std::size_t rowBytes = 28, off = 54;
  std::string flipped = bytes.substr(0, off);
  for (int i = 4; i >= 0; --i) flipped += bytes.substr(off + rowBytes * i, rowBytes);
  Bitmap b;
  ASSERT_TRUE(LoadFromMemory({reinterpret_cast<const std::uint8_t*>(flipped.data()), flipped.size()}, &b).ok());
  ASSERT_EQ(b.height(), 5);
  EXPECT_EQ(std::memcmp(b.row(0), src.row(0), 27), 0);
  EXPECT_EQ(std::memcmp(b.row(4), src.row(4), 27), 0);
}

// Damaged files of every format end in an error, never in a crash or a
// half-grey picture.
TEST_F(CodecTest, TruncatedAndCorruptFilesFailCleanly) {
  VEXA_REQUIRE_TOOL(kConvert);
  struct Row {
    const char* file;
    const char* options;
  };
  const Row rows[] = {
      {"t.jpg", "JPEG:"},  {"tp.jpg", "-interlace Plane JPEG:"}, {"t.bmp", "BMP3:"},
      {"r.bmp", "-colors 200 -type Palette -compress RLE BMP3:"}, {"t.png", "PNG:"}, {"t.tif", "TIFF:"},
      {"t.gif", "GIF:"},   {"t.pct", "PICT:"},  {"t.pcd", "PCD:"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string good = ReadBytes(MakeFixture(r.file, r.options, 160, 120));
    ASSERT_GT(good.size(), 64u);
    std::string path = tmp.Path(std::string("bad-") + r.file);
    for (std::size_t keep : {good.size() / 2, std::size_t{20}, std::size_t{0}}) {
      WriteBytes(path, good.substr(0, keep));
      Bitmap b;
      Status s = Load(path, &b);
      EXPECT_FALSE(s.ok()) << "kept " << keep;
      EXPECT_LT(s.Number(), 0);
      EXPECT_STRNE(s.Text(), "");
      EXPECT_TRUE(b.empty());
    }
    // Garbage after the signature: must not crash; an error or a picture.
    std::string garbled = good;
    for (std::size_t i = 16; i < garbled.size(); i += 7) garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
    WriteBytes(path, garbled);
    Bitmap b;
    ImageInfo info;
    (void)Load(path, &b);
    (void)ReadInfo(path, &info);
  }
}

// A JPEG cut short with an end marker put after it (as a copy that stopped
// early and was closed well): libjpeg meets the marker where it wants the
// picture's last rows and would fill them with grey. It is a damaged
// picture, as djpeg warns too.
TEST_F(CodecTest, AJpegCutShortWithAnEndMarkerAfterItIsTruncated) {
  VEXA_REQUIRE_TOOL(kConvert);
  VEXA_REQUIRE_TOOL("/usr/bin/djpeg");
  for (const char* options : {"-quality 90 JPEG:", "-interlace Plane JPEG:"}) {
    const std::string good = ReadBytes(MakeFixture("whole.jpg", options, 320, 240));
    ASSERT_GT(good.size(), 3000u);
    for (std::size_t keep : {good.size() / 3, good.size() * 2 / 3, good.size() - 600}) {
      SCOPED_TRACE(std::string(options) + " cut at " + std::to_string(keep));
      const std::string path = tmp.Path("cut.jpg");
      WriteBytes(path, good.substr(0, keep) + "\xFF\xD9");
      std::string said;
      EXPECT_EQ(RunCommand("/usr/bin/djpeg -outfile /dev/null " + Quote(path), &said), 2) << said;
      Bitmap b;
      const Status s = Load(path, &b);
      EXPECT_EQ(s.code(), ErrorCode::kFileTruncated) << s.Text();
      EXPECT_EQ(s.detail(), path + ": Corrupt JPEG data: premature end of data segment");
      EXPECT_TRUE(b.empty());
    }
  }
}

// A JPEG made by cjpeg with these options from a photo-like picture (the
// test picture with grain, so that its data is dense as a photo's is).
std::string Cjpeg(const testing::TempDir& tmp, const std::string& options, const std::string& name) {
  Bitmap picture = testing::MakeTestPicture(320, 240);
  std::uint32_t seed = 12345;
  for (int y = 0; y < picture.height(); ++y) {
    std::uint8_t* p = picture.row(y);
    for (int i = 0; i < picture.width() * 3; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = static_cast<std::uint8_t>(std::clamp(p[i] + static_cast<int>(seed >> 26) - 32, 0, 255));
    }
  }
  const std::string ppm = tmp.Path("photo.ppm"), out = tmp.Path(name);
  EXPECT_TRUE(testing::WritePpm(picture, ppm));
  EXPECT_EQ(RunCommand("/usr/bin/cjpeg " + options + " -outfile " + Quote(out) + " " + Quote(ppm)), 0) << options;
  return ReadBytes(out);
}

// Where each scan of a JPEG starts (its SOS marker).
std::vector<std::size_t> ScanStarts(const std::string& jpeg) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xDA) at.push_back(i);
  }
  return at;
}

std::string WithoutNumbers(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }), s.end());
  return s;
}

// What djpeg says of a file: its exit status and its warnings.
int Djpeg(const std::string& path, std::string* said) {
  said->clear();
  const int status = RunCommand("/usr/bin/djpeg -outfile /dev/null " + Quote(path) + " 2>&1", said);
  while (!said->empty() && said->back() == '\n') said->pop_back();
  return status;
}

// A progressive JPEG (Huffman or arithmetic coded) cut between its scans,
// and a sequential one of a scan a colour component cut the same way, each
// with an end marker after the cut: libjpeg and djpeg decode them without
// a word into a blurred or colourless picture. Its record of the scans that
// arrived says the picture is incomplete, and it is refused as cut short,
// at full size and at the smallest scale alike. The whole files are taken.
TEST_F(CodecTest, AJpegCutBetweenItsScansIsIncomplete) {
  VEXA_REQUIRE_TOOL("/usr/bin/cjpeg");
  VEXA_REQUIRE_TOOL("/usr/bin/djpeg");
  const std::string scansScript = tmp.Path("components.scans");
  WriteBytes(scansScript, "0;\n1;\n2;\n");
  const struct {
    const char* options;
    std::size_t scans;
    const char* why;
  } kinds[] = {
      {"-progressive", 10, "JPEG data ends before the scans that complete its picture"},
      {"-progressive -arithmetic", 10, "JPEG data ends before the scans that complete its picture"},
      {"-scans components.scans", 3, "JPEG data ends before the scans of all its colour components"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.options);
    std::string options = kind.options;
    if (const auto at = options.find("components.scans"); at != std::string::npos) {
      options.replace(at, std::string("components.scans").size(), Quote(scansScript));
    }
    const std::string whole = Cjpeg(tmp, options, "whole.jpg");
    const std::vector<std::size_t> starts = ScanStarts(whole);
    ASSERT_EQ(starts.size(), kind.scans);
    for (const LoadOptions& o : {LoadOptions{}, LoadOptions{8, 8}}) {
      Bitmap b;
      ASSERT_TRUE(Load(tmp.Path("whole.jpg"), &b, o).ok());
      EXPECT_EQ(b.width(), o.minWidth ? 40 : 320);
    }
    // Every cut after the first scan: before the DC refinement, before the
    // last refinement of the AC coefficients, before a component's scan.
    for (std::size_t scan = 1; scan < starts.size(); ++scan) {
      SCOPED_TRACE("cut before scan " + std::to_string(scan + 1));
      const std::string path = tmp.Path("cut.jpg");
      WriteBytes(path, whole.substr(0, starts[scan]) + "\xFF\xD9");
      std::string said;
      EXPECT_EQ(Djpeg(path, &said), 0) << said;
      EXPECT_EQ(said, "");
      for (const LoadOptions& o : {LoadOptions{}, LoadOptions{8, 8}}) {
        Bitmap b;
        const Status s = Load(path, &b, o);
        EXPECT_EQ(s.code(), ErrorCode::kFileTruncated) << s.Text();
        EXPECT_EQ(s.detail(), path + ": " + kind.why);
        EXPECT_TRUE(b.empty());
      }
      // The head alone is whole: its size is read.
      ImageInfo info;
      EXPECT_TRUE(ReadInfo(path, &info).ok());
    }
  }
}

// Every warning libjpeg gives about the data is damage, as the plain cut
// is. An arithmetic-coded photo cut short with an end marker after it,
// where djpeg finds a bad code; a baseline photo cut short and padded with
// zero bytes to its size, or far beyond it, before an end marker, where
// djpeg finds the data ending early or bytes between the data and the
// marker. Each is refused with djpeg's own words, at full size and scaled
// (an arithmetic cut may be refused as cut short first). Arithmetic cuts
// that djpeg takes are the next test's; zeros that happen to end exactly
// with the picture's data look whole to any decoder.
TEST_F(CodecTest, EveryWarningOfDamagedDataRefusesTheJpeg) {
  VEXA_REQUIRE_TOOL("/usr/bin/cjpeg");
  VEXA_REQUIRE_TOOL("/usr/bin/djpeg");
  struct Damaged {
    std::string name, bytes;
  };
  std::vector<Damaged> damaged;
  const std::string arithmetic = Cjpeg(tmp, "-arithmetic", "a.jpg");
  ASSERT_GT(arithmetic.size(), 5000u);
  for (std::size_t keep = 1000; keep < arithmetic.size() - 100; keep += 397) {
    damaged.push_back({"arithmetic cut at " + std::to_string(keep), arithmetic.substr(0, keep) + "\xFF\xD9"});
  }
  const std::string baseline = Cjpeg(tmp, "", "b.jpg");
  for (std::size_t keep : {baseline.size() / 3, baseline.size() * 2 / 3}) {
    for (std::size_t size : {baseline.size(), baseline.size() * 3}) {
      damaged.push_back({"baseline cut at " + std::to_string(keep) + ", padded to " + std::to_string(size),
                         baseline.substr(0, keep) + std::string(size - keep - 2, '\0') + "\xFF\xD9"});
    }
  }
  int warned = 0, arithmeticWarned = 0;
  for (const Damaged& d : damaged) {
    SCOPED_TRACE(d.name);
    const std::string path = tmp.Path("damaged.jpg");
    WriteBytes(path, d.bytes);
    std::string said;
    const int status = Djpeg(path, &said);
    if (status == 0) {
      // Nothing tells this one from a whole picture.
      ASSERT_EQ(d.name.rfind("arithmetic", 0), 0u) << "djpeg took " << d.name;
      continue;
    }
    ++warned;
    if (d.name.rfind("arithmetic", 0) == 0) ++arithmeticWarned;
    ASSERT_EQ(status, 2) << said;  // warnings only
    const bool cut = said == "Corrupt JPEG data: premature end of data segment" || said == "Premature end of JPEG file";
    for (const LoadOptions& o : {LoadOptions{}, LoadOptions{8, 8}}) {
      Bitmap b;
      const Status s = Load(path, &b, o);
      // An arithmetic-coded cut may be seen as the cut it is before the bad
      // code djpeg meets after it.
      if (d.name.rfind("arithmetic", 0) == 0 && s.code() == ErrorCode::kFileTruncated) {
        EXPECT_EQ(s.detail(), path + ": Corrupt JPEG data: premature end of data segment");
        EXPECT_TRUE(b.empty());
        continue;
      }
      EXPECT_EQ(s.code(), cut ? ErrorCode::kFileTruncated : ErrorCode::kFileCorrupt) << s.Text();
      // libjpeg counts the stray bytes from where its decoder stopped
      // reading ahead, which is not the same at every scale.
      EXPECT_EQ(WithoutNumbers(s.detail()), WithoutNumbers(path + ": " + said));
      EXPECT_TRUE(b.empty());
    }
  }
  EXPECT_EQ(warned - arithmeticWarned, 4);
  EXPECT_GT(arithmeticWarned, 0);
  Bitmap b;
  WriteBytes(tmp.Path("whole.jpg"), arithmetic);
  EXPECT_TRUE(Load(tmp.Path("whole.jpg"), &b).ok());
}

// An arithmetic-coded JPEG cut short with an end marker after it, where
// djpeg finds nothing wrong: the decoder takes zeros once the data meets
// the marker, and the blocks of a photo decoded from them get detail that
// no coded data gave. Refused as cut short, as a Huffman-coded photo is,
// at full size and scaled. Whole files whose data meets the marker early
// because the rest of their picture is flat (a uniform picture, a black
// band at the bottom) are taken, as are whole ones with restart markers
// and progressive ones.
TEST_F(CodecTest, AnArithmeticJpegCutShortIsTruncated) {
  VEXA_REQUIRE_TOOL("/usr/bin/cjpeg");
  VEXA_REQUIRE_TOOL("/usr/bin/djpeg");
  const std::string photo = Cjpeg(tmp, "-arithmetic", "a.jpg");
  const std::size_t data = ScanStarts(photo).at(0);
  int silent = 0;
  for (std::size_t keep = data + 200; keep < photo.size() * 17 / 20; keep += photo.size() / 29) {
    SCOPED_TRACE("cut at " + std::to_string(keep) + " of " + std::to_string(photo.size()));
    const std::string path = tmp.Path("cut.jpg");
    WriteBytes(path, photo.substr(0, keep) + "\xFF\xD9");
    std::string said;
    if (Djpeg(path, &said) != 0) continue;  // a bad code: the test above
    ++silent;
    for (const LoadOptions& o : {LoadOptions{}, LoadOptions{8, 8}}) {
      Bitmap b;
      const Status s = Load(path, &b, o);
      EXPECT_EQ(s.code(), ErrorCode::kFileTruncated) << s.Text();
      EXPECT_EQ(s.detail(), path + ": Corrupt JPEG data: premature end of data segment");
      EXPECT_TRUE(b.empty());
    }
  }
  EXPECT_GE(silent, 10);

  // Flat pictures: their coded data ends long before their last row.
  Bitmap uniform;
  ASSERT_TRUE(uniform.Create(640, 480, 24).ok());
  for (int y = 0; y < uniform.height(); ++y) std::memset(uniform.row(y), 0xC8, static_cast<std::size_t>(uniform.width()) * 3);
  Bitmap band = testing::MakeTestPicture(320, 240);
  for (int y = 176; y < band.height(); ++y) std::memset(band.row(y), 0, static_cast<std::size_t>(band.width()) * 3);
  struct Whole {
    std::string name;
    std::string bytes;
  } wholes[] = {
      {"photo", photo},
      {"photo with restart markers", Cjpeg(tmp, "-arithmetic -restart 1", "r.jpg")},
      {"progressive photo", Cjpeg(tmp, "-arithmetic -progressive", "p.jpg")},
  };
  std::vector<Whole> all(std::begin(wholes), std::end(wholes));
  for (const auto& [name, picture] : {std::pair<const char*, const Bitmap*>{"uniform picture", &uniform},
                                      {"picture with a black band at the bottom", &band}}) {
    const std::string ppm = tmp.Path("flat.ppm"), out = tmp.Path("flat.jpg");
    ASSERT_TRUE(testing::WritePpm(*picture, ppm));
    ASSERT_EQ(RunCommand("/usr/bin/cjpeg -arithmetic -outfile " + Quote(out) + " " + Quote(ppm)), 0);
    all.push_back({name, ReadBytes(out)});
  }
  for (const Whole& w : all) {
    SCOPED_TRACE(w.name);
    const std::string path = tmp.Path("whole.jpg");
    WriteBytes(path, w.bytes);
    std::string said;
    ASSERT_EQ(Djpeg(path, &said), 0) << said;
    for (const LoadOptions& o : {LoadOptions{}, LoadOptions{8, 8}}) {
      Bitmap b;
      const Status s = Load(path, &b, o);
      EXPECT_TRUE(s.ok()) << s.Text() << " " << s.detail();
    }
  }
}

TEST_F(CodecTest, MissingAndUnknownFiles) {
  Bitmap b;
  EXPECT_EQ(Load(tmp.Path("nothing.jpg"), &b).code(), ErrorCode::kFileNotFound);
  WriteBytes(tmp.Path("text.xyz"), "hello, this is not a picture at all");
  EXPECT_EQ(Load(tmp.Path("text.xyz"), &b).code(), ErrorCode::kFormatUnknown);
  ImageInfo info;
  EXPECT_EQ(ReadInfo(tmp.Path("text.xyz"), &info).code(), ErrorCode::kFormatUnknown);
  EXPECT_EQ(Save(tmp.Path("x.png"), testing::MakeTestPicture(4, 4), kFormatPng).code(),
            ErrorCode::kUnsupportedSaveFormat);
  EXPECT_EQ(Save(tmp.Path("x.jpg"), Bitmap(), kFormatJpeg).code(), ErrorCode::kEmptyBitmap);
  EXPECT_FALSE(base::FileExists(tmp.Path("x.jpg")));
}

// What a photo folder holds beside its photos claims to be no picture; a
// picture under any name, and any file named as one, does.
TEST_F(CodecTest, WhatClaimsToBeAPicture) {
  const std::string png = MakeFixture("real.png", "");
  std::string pngBytes;
  ASSERT_TRUE(base::ReadFile(png, &pngBytes));
  const struct {
    const char* name;
    std::string bytes;
    bool claims;
  } cases[] = {
      {"notes.txt", "Summer 2002, at the lake.\n", false},
      {"photo.xmp", "<?xml version=\"1.0\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", false},
      {"Thumbs.db", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'), false},
      {"empty", "", false},
      {"picture-without-extension", pngBytes, true},
      {"broken.JPG", "not a JPEG at all", true},
      {"scan.pcx", "not a PCX either", true},
      {"jpeg.bin", "\xFF\xD8\xFF\xE0", true},
  };
  for (const auto& c : cases) {
    WriteBytes(tmp.Path(c.name), c.bytes);
    EXPECT_EQ(ClaimsToBePicture(tmp.Path(c.name)), c.claims) << c.name;
  }
  // What was read of a file looked into is given back, 2,056 bytes at most:
  // a folder's file is opened once.
  std::string head = "left over";
  EXPECT_FALSE(ClaimsToBePicture(tmp.Path("Thumbs.db"), &head));
  EXPECT_EQ(head, cases[2].bytes);
  WriteBytes(tmp.Path("long.txt"), std::string(5000, 'x'));
  EXPECT_FALSE(ClaimsToBePicture(tmp.Path("long.txt"), &head));
  EXPECT_EQ(head, std::string(0x808, 'x'));
  EXPECT_FALSE(ClaimsToBePicture(tmp.Path("missing.txt")));
  // A FIFO is never opened (that would wait for a writer).
  ASSERT_EQ(::mkfifo(tmp.Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ClaimsToBePicture(tmp.Path("fifo")));
}

}  // namespace
}  // namespace vexa::imaging

namespace vexa::imaging {
namespace {

// Headers that claim a picture the file cannot hold are refused before the
// picture is allocated.
TEST_F(CodecTest, HeadersClaimingHugePicturesAreRefused) {
  VEXA_REQUIRE_TOOL(kConvert);
  auto patchJpeg = [](std::string s) {
    std::size_t sof = s.find("\xFF\xC0");
    if (sof == std::string::npos) return std::string();
    const char size[] = {0x3E, static_cast<char>(0x80), 0x3E, static_cast<char>(0x80)};  // 16000 x 16000
    s.replace(sof + 5, 4, size, 4);
    return s;
  };
  auto patchGif = [](std::string s) {
    int tableBytes = (s[10] & 0x80) ? 3 << ((s[10] & 7) + 1) : 0;
    std::size_t at = 13 + static_cast<std::size_t>(tableBytes);
    while (at < s.size() && s[at] == '!') {  // skip extension blocks
      at += 2;
      while (at < s.size() && s[at] != 0) at += static_cast<unsigned char>(s[at]) + 1;
      ++at;
    }
    if (at + 9 > s.size() || s[at] != ',') return std::string();
    const char size[] = {static_cast<char>(0xE8), static_cast<char>(0xFD), static_cast<char>(0xE8),
                         static_cast<char>(0xFD)};  // 65000 x 65000
    s.replace(at + 5, 4, size, 4);
    return s;
  };
  struct Row {
    const char* file;
    const char* options;
    std::string (*patch)(std::string);
    ErrorCode code;
  };
  const Row rows[] = {
      {"claims.jpg", "JPEG:", +patchJpeg, ErrorCode::kFileTruncated},
      {"claims.gif", "GIF:", +patchGif, ErrorCode::kImageTooLarge},
  };
  for (const Row& r : rows) {
    std::string bytes = r.patch(ReadBytes(MakeFixture(r.file, r.options, 40, 30)));
    ASSERT_FALSE(bytes.empty()) << r.file;
    Bitmap b;
    Status s = LoadFromMemory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &b);
    EXPECT_EQ(s.code(), r.code) << r.file << " " << s.Text();
    EXPECT_TRUE(b.empty());
  }
}

}  // namespace
}  // namespace vexa::imaging

#include <random>

namespace vexa::imaging {
namespace {

// Random damage to small files of every format: each read ends in a picture
// or an error, never in a crash or a read outside the data (run under the
// address sanitizer).
TEST_F(CodecTest, MutatedFilesNeverCrashTheReaders) {
  VEXA_REQUIRE_TOOL(kConvert);
  const unsigned seed = std::random_device{}();
  std::printf("mutation seed %u\n", seed);
  std::mt19937 rng(seed);
  const char* fixtures[][2] = {
      {"m8.bmp", "-colors 40 -type Palette -compress RLE BMP3:"}, {"m4.bmp", "-colors 12 -type Palette -compress RLE BMP3:"},
      {"m2.bmp", "BMP2:"}, {"m5.bmp", "-define bmp:subtype=RGB565 BMP:"}, {"m.gif", "GIF:"}, {"m.png", "PNG:"},
      {"m.tif", "-compress LZW TIFF:"}, {"m.jpg", "JPEG:"}, {"mp.jpg", "-interlace Plane JPEG:"}, {"m.pct", "PICT:"},
  };
  for (auto& f : fixtures) {
    const std::string good = ReadBytes(MakeFixture(f[0], f[1], 37, 23));
    ASSERT_FALSE(good.empty()) << f[0];
    for (int i = 0; i < 300; ++i) {
      std::string s = good;
      for (int k = 1 + static_cast<int>(rng() % 8); k > 0; --k) {
        std::size_t at = rng() % s.size();
        switch (rng() % 4) {
          case 0: s[at] = static_cast<char>(rng()); break;
          case 1: s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8))); break;
          case 2: s[at] = static_cast<char>(rng() % 2 ? 0xFF : 0); break;
          default: s.resize(std::max<std::size_t>(at, 8)); break;
        }
      }
      Bitmap b;
      ImageInfo info;
      std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
      Status st = LoadFromMemory(bytes, &b, {}, f[0]);
      (void)ReadInfoFromMemory(bytes, &info, f[0]);
      if (st) {
        ASSERT_FALSE(b.empty());
        ASSERT_GE(b.size(), b.stride() * static_cast<std::size_t>(b.height()));
      } else {
        ASSERT_TRUE(b.empty()) << f[0] << " seed " << seed;
      }
    }
  }
}

}  // namespace
}  // namespace vexa::imaging
