// Graphics and images: the operators' exact lines, circles, plot domains and
// their ticks, JPEG placement (sizes, reuse, refusal of frames viewers cannot
// show, the bytes embedded) and the geometry of a drawn box on paper.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <unistd.h>

#include <cstdint>

#include "platform/base/Path.h"
#include "platform/imaging/Codec.h"
#include "printing/pdfwriter/PdfWriter.h"
#include "printing/testsupport/PdfCheck.h"

using namespace vexa::pdf;
using namespace vexa::pdftest;

namespace {

constexpr const char* kLetter = "0 0 612 792";

struct Doc {
  PdfContextPtr doc = cpdf_open(0);
  PdfContext* ctx = doc.get();
  // doc is declared before ctx, so it is built first and ctx can take its pointer; the page is
  // started at once, so each test draws on page 1.
  explicit Doc(const std::string& path = "") {
    if (!path.empty()) cpdf_setOutputPath(ctx, path);
    cpdf_startDocument(ctx);
    cpdf_startPage(ctx, 1, 0, kLetter, kLetter);
  }
  std::string Write() {
    // The message is printed only when the write fails.
    EXPECT_EQ(cpdf_writeAll(ctx), 0) << cpdf_lastError(ctx);
    return std::string(cpdf_getBufferForPDF(ctx));
  }
};

// A w x h colour JPEG through the imaging layer.
std::string MakeJpeg(const std::string& path, int w, int h) {
  vexa::imaging::Bitmap b;
  // 24 bits per pixel means three bytes per pixel, so each row holds 3 * w bytes.
  EXPECT_TRUE(b.Create(w, h, 24).ok());
  for (int y = 0; y < h; ++y) {
    // The repeating gradient keeps the picture from being one flat colour; for x = 40 and y = 1,
    // 283 & 0xFF gives 27.
    for (int x = 0; x < 3 * w; ++x) b.row(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
  }
  std::string bytes;
  EXPECT_TRUE(vexa::imaging::EncodeJpeg(b, {}, &bytes).ok());
  EXPECT_TRUE(vexa::base::WriteFileAtomic(path, bytes));
  return path;
}

// The same picture with one byte of its frame header changed.
std::string Patched(const std::string& from, const std::string& to, int frameByteOffset, unsigned char value) {
  std::string d = Slurp(from);
  // Offsets count from the first byte of the first baseline frame marker: offset 1 is the marker's
  // code, and offset 4 is the sample precision, after the two length bytes.
  const std::size_t sof = d.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  d[sof + static_cast<std::size_t>(frameByteOffset)] = static_cast<char>(value);
  EXPECT_TRUE(vexa::base::WriteFileAtomic(to, d));
  return to;
}

// Colour values get four decimals and path coordinates three, so 3.14159 is written as 3.142.
TEST(PdfGraphics, OperatorsWriteTheirLines) {
  Doc d;
  cpdf_setGrayFill(d.ctx, 0.25);
  cpdf_setGrayStroke(d.ctx, 1);
  cpdf_setRgbFill(d.ctx, 1, 0, 0.5);
  cpdf_setRgbStroke(d.ctx, 0, 1, 0);
  cpdf_moveTo(d.ctx, 1, 2);
  cpdf_lineTo(d.ctx, 3.14159, -4);
  cpdf_curveTo(d.ctx, 1, 2, 3, 4, 5, 6);
  cpdf_closePath(d.ctx);
  cpdf_strokePath(d.ctx);
  cpdf_saveState(d.ctx);
  cpdf_setDash(d.ctx, "[2 3] 0");
  cpdf_setDash(d.ctx, "[] 0");
  cpdf_setLineWidth(d.ctx, 0.15);
  cpdf_translateOrigin(d.ctx, 10, 20);
  cpdf_rotateAxes(d.ctx, 90);
  cpdf_rectangle(d.ctx, 0, 0, 72, 36);
  cpdf_fillPath(d.ctx);
  cpdf_restoreState(d.ctx);
  const std::string pdf = d.Write();
  // The stream must match exactly, including the blank lines written around q and Q and the
  // separate cm for translation and for rotation.
  EXPECT_NE(pdf.find("stream\n0.2500 g\n1.0000 G\n1.0000 0.0000 0.5000 rg\n0.0000 1.0000 0.0000 RG\n1.000 2.000 m\n"
                     "3.142 -4.000 l\n1.000 2.000 3.000 4.000 5.000 6.000 c\nh\nS\n\nq\n[2 3] 0 d\n[] 0 d\n0.1500 w\n"
                     "1.0000 0.0000 0.0000 1.0000 10.0000 20.0000 cm\n-0.0000 1.0000 -1.0000 -0.0000 0.0000 0.0000 cm\n"
                     "0.000 0.000 72.000 36.000 re\nf\nQ\n\nendstream"),
            std::string::npos);
}

// A circle is built from four Bézier arcs going counter-clockwise from the rightmost point, with
// control points 5.520 from the end points, 0.552 times the radius of 10.
TEST(PdfGraphics, CirclesAreFourQuarterArcs) {
  Doc d;
  cpdf_drawCircle(d.ctx, 100, 200, 10);
  const std::string pdf = d.Write();
  EXPECT_NE(pdf.find("110.000 200.000 m\n110.000 205.520 105.520 210.000 100.000 210.000 c\n"
                     "94.480 210.000 90.000 205.520 90.000 200.000 c\n"
                     "90.000 194.480 94.480 190.000 100.000 190.000 c\n"
                     "105.520 190.000 110.000 194.480 110.000 200.000 c\nh\n"),
            std::string::npos);
}

TEST(PdfGraphics, PlotDomainsMapUnitsOntoThePage) {
  Doc d;
  // The page's own domain: inches from the origin.
  EXPECT_DOUBLE_EQ(cpdf_mapX(d.ctx, 1.5), 108);
  EXPECT_DOUBLE_EQ(cpdf_mapY(d.ctx, 11), 792);
  // Place 100,100 with size 200 x 100, and units -10..10 across and 0..50 up: x 0 is halfway, at
  // 200, and y 25 is halfway, at 150.
  PlotDomain* lin = cpdf_createPlotDomain(d.ctx, 100, 100, 200, 100, -10, 10, 0, 50);
  // The x axis is logarithmic over 1..1000: log10(100) = 2 is two thirds of 3, so 100 maps to 200
  // of the 300 points.
  PlotDomain* log = cpdf_createPlotDomain(d.ctx, 0, 0, 300, 300, 1, 1000, 1, 10, true, false);
  // The previous domain, here the page's, is returned so it can be put back later.
  PlotDomain* page = cpdf_setPlotDomain(d.ctx, lin);
  EXPECT_DOUBLE_EQ(cpdf_mapX(d.ctx, 0), 200);
  EXPECT_DOUBLE_EQ(cpdf_mapY(d.ctx, 25), 150);
  cpdf_setPlotDomain(d.ctx, log);
  EXPECT_DOUBLE_EQ(cpdf_mapX(d.ctx, 100), 200);
  // The test expects a negative value on the logarithmic axis to map to 0.
  EXPECT_DOUBLE_EQ(cpdf_mapX(d.ctx, -1), 0);
  cpdf_setPlotDomain(d.ctx, page);
  // In inches: 1, 1 with size 2 x 0.5 becomes 72 72 144 36 in points, and the circle's first point
  // is 1.5 inches across, 108.
  cpdf_rectangleInDomain(d.ctx, 1, 1, 2, 0.5);
  cpdf_drawCircleInDomain(d.ctx, 1, 1, 0.5);
  // Without a domain, coordinates map to 0 and the error is reported.
  cpdf_setPlotDomain(d.ctx, nullptr);
  cpdf_moveToInDomain(d.ctx, 5, 5);
  EXPECT_EQ(cpdf_lastError(d.ctx), "KvPDF: Plot domain has not been set. See cpdf_setPlotDomain()");
  const std::string pdf = d.Write();
  EXPECT_NE(pdf.find("72.000 72.000 144.000 36.000 re\n108.000 72.000 m\n"), std::string::npos);
  // The move made with no domain was written at 0 0.
  EXPECT_NE(pdf.find("0.000 0.000 m\n"), std::string::npos);
}

TEST(PdfGraphics, TickSpacingFollowsTheStepTable) {
  Doc d;
  struct Row {
    double min, max;
    PdfAxisTicks want;
  } rows[] = {
      {0, 37, {0, 40, 5, 10}},          // 37 -> row 40: minor 5, major 10
      {0, 100, {0, 100, 10, 50}},       // 10.0 x 10^1 -> row 10 at P = 10
      {3, 7.3, {2, 8, 1, 2}},           // 73 -> row 80, P = 0.1; down from 8 past 3
      {-4, 13, {-5, 15, 1, 5}},         // straddling zero
      {-120, -30, {-120, 0, 10, 40}},   // below zero: mirrored, the end steps up from minus the top
      {0.002, 0.0047, {0.002, 0.005, 0.0005, 0.001}},
  };
  for (const Row& r : rows) {
    // Each row makes a fresh unit-sized domain and reads only the ticks of its x axis.
    const PdfAxisTicks t = cpdf_domainTicks(cpdf_createPlotDomain(d.ctx, 0, 0, 1, 1, r.min, r.max, 0, 1), false);
    // The tolerances allow for rounding in the decimal steps of the last row.
    EXPECT_NEAR(t.start, r.want.start, 1e-9) << r.min << ".." << r.max;
    EXPECT_NEAR(t.end, r.want.end, 1e-9) << r.min << ".." << r.max;
    EXPECT_NEAR(t.minor, r.want.minor, 1e-12) << r.min << ".." << r.max;
    EXPECT_NEAR(t.major, r.want.major, 1e-12) << r.min << ".." << r.max;
  }
}

// Axis ends at the edges of the double range: the ticks are computed in a
// bounded number of steps, and an axis whose steps cannot be represented
// (a top past the largest double, steps that vanish below the smallest)
// has none: its start and end are its ends and its mesh has no lines.
TEST(PdfGraphics, TicksOfExtremeAxisEndsAreBounded) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  constexpr double kMinNormal = std::numeric_limits<double>::min();
  struct Row {
    const char* name;
    double min, max;
    bool ticks;  // whether the axis has ticks
  } rows[] = {
      {"0 to the largest double", 0, kMax, false},
      {"the largest double either side", -kMax, kMax, false},
      {"below zero to the largest negative double", -kMax, -kMax / 2, false},
      {"0 to 1e308", 0, 1e308, true},
      {"-1e308 to 0", -1e308, 0, true},
      {"infinite end", 0, kInf, false},
      {"both ends infinite", -kInf, kInf, false},
      {"not a number", kNan, 1, false},
      {"not a number at the top", 0, kNan, false},
      {"the smallest denormal", 0, kTiny, false},
      {"denormals either side of zero", -kTiny, kTiny, false},
      {"denormals below zero", -2 * kTiny, -kTiny, false},
      {"the smallest normal numbers", kMinNormal, 2 * kMinNormal, true},
      {"equal ends", 5, 5, false},
      {"equal ends at the largest double", kMax, kMax, false},
      {"reversed ends", 10, -10, false},
  };
  Doc d;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The same range is used on both axes, so both x and y ticks are checked.
    PlotDomain* domain = cpdf_createPlotDomain(d.ctx, 100, 100, 200, 100, r.min, r.max, r.min, r.max);
    for (const bool yAxis : {false, true}) {
      const PdfAxisTicks t = cpdf_domainTicks(domain, yAxis);
      if (r.ticks) {
        EXPECT_GT(t.major, 0);
        EXPECT_GT(t.minor, 0);
        EXPECT_TRUE(std::isfinite(t.start) && std::isfinite(t.end)) << t.start << " " << t.end;
        EXPECT_LE(t.start, r.min);
        EXPECT_GE(t.end, r.max);
        // The span divided by the major step bounds how many major lines a mesh draws.
        EXPECT_LE((t.end - t.start) / t.major, 50) << "an axis of more steps than the step table makes";
      } else {
        EXPECT_EQ(t.major, 0);
        EXPECT_EQ(t.minor, 0);
        // NaN never equals itself, so a NaN end is matched with std::isnan.
        EXPECT_TRUE(t.start == r.min || (std::isnan(t.start) && std::isnan(r.min)));
        EXPECT_TRUE(t.end == r.max || (std::isnan(t.end) && std::isnan(r.max)));
      }
    }
    // Its mesh is drawn in a bounded number of lines.
    PlotDomain* page = cpdf_setPlotDomain(d.ctx, domain);
    cpdf_drawMesh(d.ctx);
    cpdf_setPlotDomain(d.ctx, page);
  }
  // A total under 100000 bytes shows that no row drew an unbounded mesh.
  EXPECT_LT(d.Write().size(), 100000u);
}

TEST(PdfImages, OneObjectPerPictureWithItsOwnSizeAndColour) {
  VEXA_NEED_CHECKERS("qpdf", "pdfimages", "cjpeg");
  ScratchDir dir;
  const std::string colour = MakeJpeg(dir / "c.jpg", 400, 300);
  const std::string grey = dir / "g.jpg";
  // The PGM header declares 64 x 128 pixels with 8-bit samples, and 8192 random bytes fill exactly
  // 64 * 128 samples before cjpeg turns them into a grey JPEG.
  ASSERT_EQ(Shell("printf 'P5\\n64 128\\n255\\n' > " + Quote(dir / "g.pgm") + " && head -c 8192 /dev/urandom >> " +
                  Quote(dir / "g.pgm") + " && cjpeg -grayscale -outfile " + Quote(grey) + " " + Quote(dir / "g.pgm")),
            0);
  const std::string out = dir / "images.pdf";
  PdfContextPtr doc = cpdf_open(0);
  PdfContext* ctx = doc.get();
  cpdf_setOutputPath(ctx, out);
  cpdf_useCompression(ctx, true);
  cpdf_startDocument(ctx);
  cpdf_startPage(ctx, 1, 0, kLetter, kLetter);
  // Page 2 is started before anything is drawn, so page 1 has to be made current again.
  cpdf_startPage(ctx, 2, 0, kLetter, kLetter);
  cpdf_switchPage(ctx, 1);
  // Height 144 is given and width comes from the aspect ratio; the grey picture below is turned 90
  // degrees and scaled by 0.5.
  EXPECT_EQ(cpdf_drawImage(ctx, colour, kPdfImageJpeg, 72, 72, 0, 0, 144, 0, 0, kPdfImageSaveState), 0);
  EXPECT_EQ(cpdf_drawImage(ctx, grey, kPdfImageJpeg, 300, 72, 90, 0, 0, 0.5, 0, 0), 0);
  cpdf_switchPage(ctx, 2);
  EXPECT_EQ(cpdf_drawImage(ctx, colour, kPdfImageJpeg, 72, 400, 0, 100, 0, 0, 0, kPdfImageSaveState), 0);
  ASSERT_EQ(cpdf_writeAll(ctx), 0);
  EXPECT_TRUE(QpdfClean(out));
  const auto rows = Images(out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].width, 400);
  EXPECT_EQ(rows[0].height, 300);
  EXPECT_EQ(rows[0].color, "rgb");
  EXPECT_EQ(rows[0].enc, "jpeg");
  EXPECT_EQ(rows[1].color, "gray");
  EXPECT_EQ(rows[1].width, 64);
  EXPECT_EQ(rows[2].page, 2);
  EXPECT_EQ(rows[2].object, rows[0].object) << "the same picture is one object used by both pages";
  // The file's bytes are embedded exactly, under their own length.
  const std::string pdf = Slurp(out);
  const std::string jpeg = Slurp(colour);
  // The JPEG file is copied into the stream unchanged, and /Length equals the file's size.
  EXPECT_NE(pdf.find("/Length " + std::to_string(jpeg.size()) + "\n>>\nstream\n" + jpeg + "\nendstream\n"),
            std::string::npos);
  // Both a grey and a colour picture were placed, so the procedure set lists ImageB and ImageC.
  EXPECT_NE(pdf.find("[/PDF /Text /ImageB /ImageC ]"), std::string::npos);
  EXPECT_EQ(pdf.rfind("%PDF-1.2", 0), 0u);
}

TEST(PdfImages, SizesComeFromTheGivenSideOrTheScales) {
  ScratchDir dir;
  const std::string jpeg = MakeJpeg(dir / "p.jpg", 400, 300);
  Doc d;
  // Only height 144 is given, so width follows the 400:300 ratio: 192.
  cpdf_drawImage(d.ctx, jpeg, kPdfImageJpeg, 10, 20, 0, 0, 144, 0, 0, kPdfImageSaveState);
  // x scale 0.5 with y scale 0 scales both sides: 200 x 150.
  cpdf_drawImage(d.ctx, jpeg, kPdfImageJpeg, 10, 20, 0, 0, 0, 0, 0.5, 0);
  // With no size and no scale the picture keeps its pixel size, 400 x 300.
  cpdf_drawImage(d.ctx, jpeg, kPdfImageJpeg, 10, 20, 0, 0, 0, 0, 0, 0);
  // Width 100 and height 50 are both given, so the ratio is ignored.
  cpdf_drawImage(d.ctx, jpeg, kPdfImageJpeg, 10, 20, 0, 100, 50, 0, 0, 0);
  const std::string pdf = d.Write();
  EXPECT_NE(pdf.find("\nq\n1.0000 0.0000 0.0000 1.0000 10.0000 20.0000 cm\n"
                     "192.0000 0.0000 0.0000 144.0000 0.0000 0.0000 cm\n/IMcpdf0 Do\nQ\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("200.0000 0.0000 0.0000 150.0000 0.0000 0.0000 cm\n/IMcpdf0 Do\n"), std::string::npos);
  EXPECT_NE(pdf.find("400.0000 0.0000 0.0000 300.0000 0.0000 0.0000 cm\n/IMcpdf0 Do\n"), std::string::npos);
  EXPECT_NE(pdf.find("100.0000 0.0000 0.0000 50.0000 0.0000 0.0000 cm\n/IMcpdf0 Do\n"), std::string::npos);
  // All four placements use the one picture, so no second image name appears.
  EXPECT_EQ(pdf.find("IMcpdf1"), std::string::npos);
}

TEST(PdfImages, OnlyFramesViewersDecodeAreEmbedded) {
  ScratchDir dir;
  const std::string base = MakeJpeg(dir / "b.jpg", 40, 30);
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir / "text.jpg", "this is not a picture\n"));
  // Larger than any picture file (sparse: the picture at its head), and a
  // device: neither is read.
  const std::string huge = dir / "huge.jpg";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(huge, Slurp(base)));
  // The file grows to 100 GiB; it is sparse, so the picture stays at its head and the disk holds
  // little more than that.
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{100} << 30), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.jpg").c_str()), 0);
  struct Row {
    std::string path;
    int rc;
    std::string error;
  } rows[] = {
      {dir / "missing.jpg", -1, "KvPDF: Can't open image file: " + (dir / "missing.jpg")},
      {huge, -1, "KvPDF: Can't open image file: " + huge},
      {dir / "zero.jpg", -1, "KvPDF: Can't open image file: " + (dir / "zero.jpg")},
      {dir / "text.jpg", -2, "KvPDF: Not a JPEG file?: " + (dir / "text.jpg")},
      {Patched(base, dir / "lossless.jpg", 1, 0xC3), -3,
       "KvPDF: JPEG file cannot be embedded (lossless coding): " + (dir / "lossless.jpg")},
      {Patched(base, dir / "arith.jpg", 1, 0xC9), -3,
       "KvPDF: JPEG file cannot be embedded (arithmetic coding): " + (dir / "arith.jpg")},
      {Patched(base, dir / "twelve.jpg", 4, 12), -3,
       "KvPDF: JPEG file cannot be embedded (a sample precision other than 8 bits): " + (dir / "twelve.jpg")},
  };
  Doc d;
  for (const Row& r : rows) {
    // -1 means the file could not be opened, -2 that it is not a JPEG, and -3 that its coding
    // cannot be embedded.
    EXPECT_EQ(cpdf_drawImage(d.ctx, r.path, kPdfImageJpeg, 0, 0, 0, 10, 10, 0, 0, 1), r.rc) << r.path;
    EXPECT_EQ(cpdf_lastError(d.ctx), r.error);
  }
  // Image kinds left out of the build return -4; the raw kind does too, and its message is not
  // checked.
  EXPECT_EQ(cpdf_drawImage(d.ctx, base, kPdfImageTiff, 0, 0, 0, 10, 10, 0, 0, 1), -4);
  EXPECT_EQ(cpdf_lastError(d.ctx), "KvPDF: LIBTIFF library support is not compiled in.");
  EXPECT_EQ(cpdf_drawImage(d.ctx, base, kPdfImagePdf, 0, 0, 0, 10, 10, 0, 0, 1), -4);
  EXPECT_EQ(cpdf_lastError(d.ctx), "KvPDF: PDFIMG support is not compiled in.");
  EXPECT_EQ(cpdf_drawImage(d.ctx, base, kPdfImageRaw, 0, 0, 0, 10, 10, 0, 0, 1), -4);
  const std::string pdf = d.Write();
  EXPECT_EQ(pdf.find("/XObject"), std::string::npos) << "nothing refused is in the document";
  // Nothing was compressed and no picture was accepted, so the version stays 1.1.
  EXPECT_EQ(pdf.rfind("%PDF-1.1", 0), 0u);
}

TEST(PdfImages, ProgressivePicturesRaiseTheVersionAndTheTableHasALimit) {
  VEXA_NEED_CHECKERS("cjpeg", "qpdf");
  ScratchDir dir;
  // An 8 x 8 black PPM needs 8 * 8 * 3 = 192 bytes of samples, which cjpeg then codes as
  // progressive.
  ASSERT_EQ(Shell("printf 'P6\\n8 8\\n255\\n' > " + Quote(dir / "p.ppm") + " && head -c 192 /dev/zero >> " +
                  Quote(dir / "p.ppm") + " && cjpeg -progressive -outfile " + Quote(dir / "prog.jpg") + " " +
                  Quote(dir / "p.ppm")),
            0);
  const std::string other = MakeJpeg(dir / "o.jpg", 8, 8);
  PdfLimits limits;
  limits.images = 1;
  PdfContextPtr doc = cpdf_open(0, &limits);
  cpdf_setOutputPath(doc.get(), dir / "prog.pdf");
  cpdf_startDocument(doc.get());
  cpdf_startPage(doc.get(), 1, 0, kLetter, kLetter);
  EXPECT_EQ(cpdf_drawImage(doc.get(), dir / "prog.jpg", kPdfImageJpeg, 0, 0, 0, 72, 72, 0, 0, 1), 0);
  // A second distinct picture exceeds the limit of one, so the call returns 1 and records the
  // message, but writeAll still succeeds.
  EXPECT_EQ(cpdf_drawImage(doc.get(), other, kPdfImageJpeg, 0, 0, 0, 72, 72, 0, 0, 1), 1);
  EXPECT_EQ(cpdf_lastError(doc.get()), "KvPDF: Too many images in this PDF: 2. Increase limits by cpdf_open()");
  ASSERT_EQ(cpdf_writeAll(doc.get()), 0);
  EXPECT_TRUE(QpdfClean(dir / "prog.pdf"));
  // The accepted progressive picture raises the header to 1.3.
  EXPECT_EQ(Slurp(dir / "prog.pdf").rfind("%PDF-1.3\n", 0), 0u);
}

// A CMYK JPEG with an Adobe segment stores its inks inverted; the image
// carries the Decode array that turns them back, and a viewer shows the
// picture's own colours, not their negative.
TEST(PdfImages, InvertedInksOfAnAdobeCmykJpegAreTurnedBack) {
  VEXA_NEED_CHECKERS("convert", "cjpeg", "pdftoppm", "qpdf");
  ScratchDir dir;
  // Red (242, 0, 12) as ImageMagick writes it in CMYK: with an Adobe
  // segment, inks inverted. The same bytes with that segment renamed (APP15)
  // are plain inks; an RGB JPEG from cjpeg carries an Adobe segment too.
  const std::string cmyk = dir / "cmyk.jpg";
  ASSERT_EQ(Shell("convert -size 24x24 'xc:rgb(242,0,12)' -colorspace CMYK -quality 95 " + Quote(cmyk)), 0);
  std::string plain = Slurp(cmyk);
  // 0xFF 0xEE is the APP14 marker; the "Adobe" name begins four bytes later, after the marker and
  // its two length bytes.
  const std::size_t app14 = plain.find("\xFF\xEE");
  ASSERT_NE(app14, std::string::npos);
  ASSERT_EQ(plain.compare(app14 + 4, 5, "Adobe"), 0);
  // Changing the marker's second byte makes it APP15, so the same inks are no longer read as
  // inverted.
  plain[app14 + 1] = static_cast<char>(0xEF);
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir / "plain.jpg", plain));
  ASSERT_EQ(Shell("convert -size 24x24 'xc:rgb(242,0,12)' " + Quote(dir / "red.ppm") + " && cjpeg -rgb -quality 95 -outfile " +
                  Quote(dir / "rgb.jpg") + " " + Quote(dir / "red.ppm")),
            0);
  // The RGB JPEG has an Adobe segment too, so the Decode array must depend on the picture being
  // CMYK as well.
  ASSERT_NE(Slurp(dir / "rgb.jpg").find("\xFF\xEE"), std::string::npos);
  struct Row {
    std::string file;
    int flags;
    const char* decode;  // the Decode array written, or null for none
    bool red;            // shown red, else as the negative of red (dark)
  } rows[] = {
      {cmyk, 0, "/Decode [1 0 1 0 1 0 1 0]\n", true},
      {dir / "plain.jpg", 0, nullptr, false},
      {dir / "rgb.jpg", 0, nullptr, true},
      // The caller's inversion on inverted inks: the two cancel.
      {cmyk, kPdfImageInvert, nullptr, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file + " flags " + std::to_string(r.flags));
    const std::string out = dir / "inks.pdf";
    {
      Doc d(out);
      ASSERT_EQ(cpdf_drawImage(d.ctx, r.file, kPdfImageJpeg, 72, 72, 0, 144, 144, 0, 0, kPdfImageSaveState | r.flags),
                0);
      d.Write();
    }
    const std::string pdf = Slurp(out);
    if (r.decode) {
      EXPECT_NE(pdf.find(r.decode), std::string::npos);
    } else {
      EXPECT_EQ(pdf.find("/Decode"), std::string::npos);
    }
    EXPECT_TRUE(QpdfClean(out));
    RgbRaster page;
    // At 72 pixels per inch, one pixel is one point.
    ASSERT_TRUE(RenderRgb(out, 1, 72, &page));
    // The middle of the picture (72 + 72 points from the bottom left). The
    // viewer turns inks into light by its own plain rule, near enough.
    const unsigned char* p = page.at(144, page.height - 144);
    const int red = p[0], green = p[1], blue = p[2];
    if (r.red) {
      EXPECT_NEAR(red, 242, 20);
      EXPECT_LE(green, 40);
      EXPECT_LE(blue, 50);
    } else {
      EXPECT_LT(red, 64) << green << " " << blue;
    }
  }
}

TEST(PdfGraphics, ABoxIsItsSizeOnPaper) {
  VEXA_NEED_CHECKERS("pdftoppm");
  ScratchDir dir;
  const std::string out = dir / "box.pdf";
  Doc d(out);
  cpdf_setGray(d.ctx, 0);
  // At 72 points per inch, 1, 1 with size 3 x 2 inches is 72, 72 with size 216 x 144 points.
  cpdf_rectangleInDomain(d.ctx, 1, 1, 3, 2);  // inches
  cpdf_fillPath(d.ctx);
  d.Write();
  Raster r;
  ASSERT_TRUE(Render(out, 1, 72, &r));
  ASSERT_EQ(r.width, 612);
  ASSERT_EQ(r.height, 792);
  // The bounds start out inverted, so the first dark pixel sets all four.
  int x0 = r.width, x1 = -1, y0 = r.height, y1 = -1;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      if (r.at(x, y) < 128) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  }
  EXPECT_EQ(x0, 72);
  // The last dark column is 72 + 216 - 1 = 287.
  EXPECT_EQ(x1, 72 + 216 - 1);
  // Rows run downwards: the bottom edge, 72 points up, leaves its last dark row at 792 - 72 - 1 =
  // 719, and the top edge at 216 points up gives row 576.
  EXPECT_EQ(y1, 792 - 72 - 1);
  EXPECT_EQ(y0, 792 - 72 - 144);
}

}  // namespace
