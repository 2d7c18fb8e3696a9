/*
 * Exercises the image utility's COM object through its IVEXAImgUtil interface: format-number
 * predicates, the registry-driven filter of supported input formats, still information, resize,
 * rotate, crop, conversion to JPEG, creation of album, thumbnail and web stills, and late-bound
 * calls through IDispatch. Most tests make their input pictures with ImageMagick's convert through
 * the fixture's Shell, call one method on util, then check the HRESULT, the text read back by
 * Err(), and the written file's format and size as reported by Identify. Where pixels matter, the
 * output is compared with an ImageMagick reference by Rmse against a bound of 0.01 or 0.02.
 * Failing cases are laid out as tables whose rows break one argument at a time, so the expected
 * messages also pin down the order in which a method checks its arguments.
 */
#include <functional>
#include <new>
#include <set>

#include "imaging/tests/ImgUtilFixture.h"
#include "platform/imaging/Formats.h"
#include "platform/registry/Registry.h"

namespace vexa::imgutil::testing {
namespace {

using vexa::com::Bstr;
namespace img = vexa::imaging;

// Checks that both ProgIDs resolve, that error information is offered for the utility's own
// interface only, and that a failing call leaves an error record naming its source.
TEST_F(ImgUtilTest, IdentityAndErrorInformation) {
  CLSID clsid;
  // The version-independent ProgID must map to the class's own CLSID; the versioned one at the
  // next step only has to resolve.
  ASSERT_EQ(CLSIDFromProgID(u"VEXAImg.VEXAImgUtil", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_VEXAImgUtil);
  ASSERT_EQ(CLSIDFromProgID(u"VEXAImg.VEXAImgUtil.1", &clsid), S_OK);
  vexa::com::ComPtr<ISupportErrorInfo> sei;
  ASSERT_EQ(util.As(&sei), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IVEXAImgUtil), S_OK);
  // IDispatch is not among the interfaces that report error info, so S_FALSE rather than S_OK.
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  VARIANT_BOOL v;
  // 247 is one past the valid range 0 to 246, so the call fails and leaves an error record for
  // TakeError to pick up.
  EXPECT_EQ(util->isStillPNG(247, &v), E_FAIL);
  vexa::com::ErrorText e = vexa::com::TakeError();
  EXPECT_TRUE(e.present);
  // The recorded source is the versioned ProgID, not the plain one resolved above.
  EXPECT_EQ(e.source, u"VEXAImg.VEXAImgUtil.1");
  EXPECT_EQ(e.iid, IID_IVEXAImgUtil);
}

// Every isStill predicate is run over every code from 0 to 246 and must agree with
// img::IsInFamily, so the COM methods and the imaging library's family table cannot drift apart.
TEST_F(ImgUtilTest, FormatFamiliesOverTheWholeRange) {
  using Test = HRESULT (IVEXAImgUtil::*)(LONG, VARIANT_BOOL*);
  // Each row pairs a predicate's name, used both to label failures and to build the expected error
  // text, with its member pointer and the family it must match.
  struct Row {
    const char* name;
    Test test;
    img::FormatFamily family;
  };
  const Row rows[] = {
      {"isStillBMP", &IVEXAImgUtil::isStillBMP, img::FormatFamily::kBmp},
      {"isStillJPG", &IVEXAImgUtil::isStillJPG, img::FormatFamily::kJpg},
      {"isStillTIF", &IVEXAImgUtil::isStillTIF, img::FormatFamily::kTif},
      {"isStillCMP", &IVEXAImgUtil::isStillCMP, img::FormatFamily::kCmp},
      {"isStillGIF", &IVEXAImgUtil::isStillGIF, img::FormatFamily::kGif},
      {"isStillPNG", &IVEXAImgUtil::isStillPNG, img::FormatFamily::kPng},
      {"isStillPCT", &IVEXAImgUtil::isStillPCT, img::FormatFamily::kPct},
      {"isStillPCD", &IVEXAImgUtil::isStillPCD, img::FormatFamily::kPcd},
  };
  // A raw pointer so the member-function pointers in the table can be applied with ->*.
  IVEXAImgUtil* u = util.Get();
  for (const Row& r : rows) {
    for (LONG code = 0; code <= 246; ++code) {
      // Seeded with 7, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a method that
      // returns S_OK without writing its output fails the next check.
      VARIANT_BOOL v = 7;
      ASSERT_EQ((u->*r.test)(code, &v), S_OK);
      ASSERT_EQ(v, img::IsInFamily(code, r.family) ? VARIANT_TRUE : VARIANT_FALSE) << r.name << " " << code;
    }
    // -1 and 247 lie just outside each end of the range 0 to 246.
    for (LONG bad : {-1, 247}) {
      VARIANT_BOOL v;
      EXPECT_EQ((u->*r.test)(bad, &v), E_FAIL);
      // The message is the interface name, the method's own name and a fixed text, so the row's
      // name must match the method exactly.
      EXPECT_EQ(Err(), std::string("IVEXAImgUtil::") + r.name +
                           " - You must specify a valid Leadtools still format number ltInputFormat (0-246)");
    }
  }
  VARIANT_BOOL v;
  // The supported-format query applies the same range check and wording as the family predicates.
  EXPECT_EQ(util->isSupportedStillInputFormat(-1, &v), E_FAIL);
  EXPECT_EQ(Err(),
            "IVEXAImgUtil::isSupportedStillInputFormat - You must specify a valid Leadtools still format number "
            "ltInputFormat (0-246)");
}

// The string value SUPPORTED_FILE_FILTER under the component's key decides which format numbers
// isSupportedStillInputFormat accepts; each row sets or deletes that value before its call, so no
// row depends on the one before it.
TEST_F(ImgUtilTest, SupportedInputFormatsFollowTheFilter) {
  const char* key = "SOFTWARE\\Tervane\\Kv Orlune Disc\\CurrentVersion";
  struct Row {
    // Null rows delete the value; the empty string stores a value with no patterns.
    const char* filter;  // null: the shipped default; "": none, so the built-in BMP, JPEG and TIFF
    LONG code;
    bool supported;
  };
  // Traced from the rows: with the value deleted, PNG 75, GIF 2, TIFF 3, BMP 6, JPEG 101 and PICT
  // 56 are accepted while PCD 57 and code 5 are not; an empty filter refuses 75 and 2 but accepts
  // 101 and 3; a non-empty filter replaces the built-ins, so under the png, gif and pcd patterns
  // JPEG 101 is refused while 57 is accepted.
  const Row rows[] = {
      {nullptr, 75, true}, {nullptr, 2, true},   {nullptr, 3, true},  {nullptr, 6, true}, {nullptr, 101, true},
      {nullptr, 56, true}, {nullptr, 57, false}, {nullptr, 5, false}, {"", 75, false},     {"", 2, false},
      {"", 101, true},
      {"Pictures (*.jpg;*.bmp)|*.jpg;*.bmp", 75, false}, {"Pictures (*.jpg;*.bmp)|*.jpg;*.bmp", 6, true},
      {"Pictures (*.jpg;*.bmp)|*.jpg;*.bmp", 10, true},  {"Pictures (*.jpg;*.bmp)|*.jpg;*.bmp", 3, false},
      {"*.png;*.gif;*.pcd", 75, true}, {"*.png;*.gif;*.pcd", 14, true}, {"*.png;*.gif;*.pcd", 57, true},
      {"*.png;*.gif;*.pcd", 101, false}, {"", 3, true},
  };
  for (const Row& r : rows) {
    if (r.filter) {
      ASSERT_EQ(reg::SetValue(reg::Hive::LocalMachine, key, "SUPPORTED_FILE_FILTER", reg::Value::String(r.filter)),
                reg::Status::Ok);
    } else {
      // The result is not checked, so deleting a value that is already absent does not fail the
      // test.
      reg::DeleteValue(reg::Hive::LocalMachine, key, "SUPPORTED_FILE_FILTER");
    }
    VARIANT_BOOL v = 7;
    ASSERT_EQ(util->isSupportedStillInputFormat(r.code, &v), S_OK);
    // The filter text and code label a failing row; "(none)" marks the deleted value.
    EXPECT_EQ(v, r.supported ? VARIANT_TRUE : VARIANT_FALSE) << (r.filter ? r.filter : "(none)") << " " << r.code;
  }
}

// For each format a 64x48 source is converted with the named coder, and GetStillInfo must return
// the name without its extension, the same short name, the extension with its dot, the format
// number and the size.
TEST_F(ImgUtilTest, GetStillInfoOfEveryFormat) {
  VEXA_REQUIRE_IMAGEMAGICK();
  struct Row {
    const char* file;
    const char* coder;
    LONG type;
    LONG w, h;
  };
  // The PCD row expects 768x512 whatever size went in; "a photo.jpg" puts a space in the path, and
  // "Mixed.Case.JPEG" has several dots and an upper-case extension that is still reported as JPEG
  // format 101.
  const Row rows[] = {
      {"a photo.jpg", "JPEG:", 101, 64, 48}, {"b.bmp", "BMP3:", 6, 64, 48},   {"c.tif", "TIFF:", 3, 64, 48},
      {"d.gif", "GIF:", 2, 64, 48},          {"e.png", "PNG:", 75, 64, 48},   {"f.pct", "PICT:", 56, 64, 48},
      {"g.pcd", "PCD:", 57, 768, 512},       {"Mixed.Case.JPEG", "JPEG:", 101, 64, 48},
  };
  for (const Row& r : rows) {
    // Each row's source is named after its target, so no row reuses another's input.
    std::string src = Path(std::string("src-") + r.file + ".ppm");
    Make(std::string("src-") + r.file + ".ppm", 64, 48);
    // The coder prefix fixes ImageMagick's output format whatever the target's extension, and the
    // single quotes keep a path with a space as one shell word.
    ASSERT_EQ(Shell(std::string(kConvert) + " '" + src + "' " + r.coder + "'" + Path(r.file) + "'"), 0);
    Bstr name, shortName, ext;
    LONG type = 0, w = 0, h = 0;
    ASSERT_EQ(util->GetStillInfo(B(Path(r.file)).Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h), S_OK)
        << Err();
    // The extension is taken from the last dot, so "Mixed.Case.JPEG" gives ".JPEG" and the name
    // "Mixed.Case".
    std::string base = r.file, e = base.substr(base.rfind('.'));
    EXPECT_EQ(name.Utf8(), base.substr(0, base.size() - e.size()));
    EXPECT_EQ(shortName.Utf8(), name.Utf8());
    EXPECT_EQ(ext.Utf8(), e);
    EXPECT_EQ(type, r.type) << r.file;
    EXPECT_EQ(w, r.w) << r.file;
    EXPECT_EQ(h, r.h) << r.file;
  }
}

// The empty source is refused first, then each of the three BSTR out-pointers in argument order,
// then a file that cannot be found, a picture that cannot be read and a folder.
TEST_F(ImgUtilTest, GetStillInfoChecksInOrder) {
  Bstr name, shortName, ext;
  LONG type, w, h;
  EXPECT_EQ(util->GetStillInfo(B("").Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h), E_FAIL);
  // The message ends in " - " followed by the empty source name.
  EXPECT_EQ(Err(), "IVEXAImgUtil::GetStillInfo - You must specify a valid srcFile to read from - ");
  // "x" names no existing file, yet E_POINTER comes back, so the pointer checks run before the
  // file is looked up.
  EXPECT_EQ(util->GetStillInfo(B("x").Get(), nullptr, shortName.Out(), ext.Out(), &type, &w, &h), E_POINTER);
  EXPECT_EQ(Err(), "IVEXAImgUtil::GetImageInfo - BSTR *fileName is not a valid pointer");
  EXPECT_EQ(util->GetStillInfo(B("x").Get(), name.Out(), nullptr, ext.Out(), &type, &w, &h), E_POINTER);
  EXPECT_EQ(Err(), "IVEXAImgUtil::GetImageInfo - BSTR *shortFileName is not a valid pointer");
  EXPECT_EQ(util->GetStillInfo(B("x").Get(), name.Out(), shortName.Out(), nullptr, &type, &w, &h), E_POINTER);
  EXPECT_EQ(Err(), "IVEXAImgUtil::GetImageInfo - BSTR *fileExt is not a valid pointer");
  EXPECT_EQ(util->GetStillInfo(B(Path("none.jpg")).Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h),
            E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::GetImageInfo - Can not get find data for srcFile");
  // A wildcard is part of the name, never a pattern that finds another file.
  ASSERT_TRUE(base::WriteFileAtomic(Path("real.jpg"), "not really"));
  // real.jpg exists, yet "*.jpg" is not found, so the wildcard is not expanded to match it.
  EXPECT_EQ(util->GetStillInfo(B(Path("*.jpg")).Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h),
            E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::GetImageInfo - Can not get find data for srcFile");
  // A '?' is taken literally too.
  EXPECT_EQ(util->GetStillInfo(B(Path("real.jp?")).Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h),
            E_FAIL);
  // The message is consumed without checking its exact text, so the next check reads only its own.
  Err();
  // A file that is no picture: the layer's text, number, the path and the text again.
  EXPECT_EQ(util->GetStillInfo(B(Path("real.jpg")).Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h),
            E_FAIL);
  // rfind with position 0 tests for a prefix: the layer's text, its number -7, the path and the
  // text again must start the message, and anything after is allowed.
  EXPECT_EQ(Err().rfind("IVEXAImgUtil::GetImageInfo - ltFile.GetInfo() failed - Invalid file format - -7 - " +
                            Path("real.jpg") + " - Invalid file format",
                        0),
            0u);
  // A folder is found, named, and then fails as a picture, saying why.
  ASSERT_TRUE(base::MakeDirs(Path("album.d")));
  EXPECT_EQ(util->GetStillInfo(B(Path("album.d")).Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h),
            E_FAIL);
  // A folder fails to read as a picture with number -5 and a reason that names it a folder.
  EXPECT_EQ(Err(), "IVEXAImgUtil::GetImageInfo - ltFile.GetInfo() failed - Error reading from file - -5 - " +
                       Path("album.d") + " - Error reading from file: a folder, not a picture file");
  // The extension out-parameter is already filled when reading the folder fails.
  EXPECT_EQ(ext.Utf8(), ".d");
}

// Each row repairs the argument that failed in the row before and breaks the next one, so the
// messages fix the order of checks: source, destination, boundingBox, destX, destY, upsample,
// matte colour, matte flag, and finally the load.
TEST_F(ImgUtilTest, ResizeStillChecksInOrder) {
  struct Row {
    const char* src;
    const char* dst;
    VARIANT_BOOL box;
    LONG x, y;
    VARIANT_BOOL up, matte;
    LONG r, g, b;
    const char* message;
  };
  const std::string m = "IVEXAImgUtil::ResizeStill - ";
  // Traced: with matte at -1 (VARIANT_TRUE) the red, green and blue values must lie in 0 to 255
  // and are checked before the matte flag itself; with matte at 1 the colours of -1 are not
  // reported, and with matte at 0 they pass, so the colours are only checked when the matte is on.
  const Row rows[] = {
      {"", "", 5, 0, 0, 5, 5, -1, -1, -1, "You must specify a valid srcFile to read from"},
      {"s", "", 5, 0, 0, 5, 5, -1, -1, -1, "You must specify a valid destFile to save to"},
      {"s", "d", 1, 0, 0, 5, 5, -1, -1, -1, "boundingBox must be set to VARIANT_TRUE or VARIANT_FALSE"},
      {"s", "d", -1, 0, 0, 5, 5, -1, -1, -1, "destX must specify a valid final x-coordinate size"},
      {"s", "d", 0, 1, 0, 5, 5, -1, -1, -1, "destY must specify a valid final y-coordinate size"},
      {"s", "d", 0, 1, 1, 5, 5, -1, -1, -1, "upsample must be set to VARIANT_TRUE or VARIANT_FALSE"},
      {"s", "d", 0, 1, 1, 0, -1, 256, -1, -1, "you must specify a valid RGB Red value for the matte (0-255)"},
      {"s", "d", 0, 1, 1, 0, -1, 0, -1, -1, "you must specify a valid RGB Grenn value for the matte (0-255)"},
      {"s", "d", 0, 1, 1, 0, -1, 0, 0, 256, "you must specify a valid RGB Blue value for the matte (0-255)"},
      {"s", "d", 0, 1, 1, 0, 1, -1, -1, -1, "matte must be set to VARIANT_TRUE or VARIANT_FALSE"},
      {"s", "d", 0, 1, 1, 0, 0, -1, -1, -1, "bmSrc.Load failed - -4 - File not found: s: No such file or directory"},
  };
  for (const Row& r : rows) {
    // Every row must fail; the last reaches the load of the relative path "s", which does not
    // exist.
    EXPECT_EQ(util->ResizeStill(B(r.src).Get(), B(r.dst).Get(), r.box, r.x, r.y, r.up, r.matte, r.r, r.g, r.b), E_FAIL);
    EXPECT_EQ(Err(), m + r.message);
  }
}

// Reads a saved still back for pixel checks.
img::Bitmap Read(const std::string& path) {
  // A failed load is recorded as a test failure, but the default-constructed bitmap is still
  // returned, so the pixel checks that follow still run.
  img::Bitmap b;
  EXPECT_TRUE(img::Load(path, &b).ok()) << path;
  return b;
}
// Compares each channel within a tolerance, 12 by default, as JPEG compression shifts colours; the
// coordinates label any failure.
void ExpectColour(const img::Bitmap& b, int x, int y, int r, int g, int bl, int tolerance = 12) {
  std::uint8_t pr, pg, pb;
  b.GetRgb(x, y, &pr, &pg, &pb);
  EXPECT_NEAR(pr, r, tolerance) << x << "," << y;
  EXPECT_NEAR(pg, g, tolerance) << x << "," << y;
  EXPECT_NEAR(pb, bl, tolerance) << x << "," << y;
}

TEST_F(ImgUtilTest, ResizeStillGeometry) {
  VEXA_REQUIRE_IMAGEMAGICK();
  // big is 4:3 at 1600x1200 and small is 100x80, below the boxes used, so upsampling can be seen.
  std::string big = Make("big.png", 1600, 1200), small = Make("small.png", 100, 80);
  // A JPEG is decoded at a reduced scale where that suffices; the fit follows its full size.
  std::string photo = Make("photo.jpg", 1000, 337);
  struct Row {
    std::string src;
    VARIANT_BOOL box;
    LONG x, y;
    VARIANT_BOOL up, matte;
    std::string expect;
  };
  // Traced: big into 352x240 uses min(352/1600, 240/1200) = 0.2, giving 320x240, and the matte
  // pads it to the full box; without boundingBox the picture is stretched to 704x480; small stays
  // 100x80 without upsample and becomes 160x128 with it, since min(1.6, 2.0) = 1.6; the photo uses
  // 160/1000 = 0.16.
  const Row rows[] = {
      // Fitted by the smaller ratio: a landscape picture no longer overflows a flatter box.
      {big, VARIANT_TRUE, 352, 240, VARIANT_FALSE, VARIANT_FALSE, "JPEG 320x240"},
      {big, VARIANT_TRUE, 352, 240, VARIANT_FALSE, VARIANT_TRUE, "JPEG 352x240"},
      {big, VARIANT_FALSE, 704, 480, VARIANT_FALSE, VARIANT_FALSE, "JPEG 704x480"},
      {small, VARIANT_TRUE, 160, 160, VARIANT_FALSE, VARIANT_FALSE, "JPEG 100x80"},
      {small, VARIANT_TRUE, 160, 160, VARIANT_TRUE, VARIANT_FALSE, "JPEG 160x128"},
      {small, VARIANT_TRUE, 160, 160, VARIANT_FALSE, VARIANT_TRUE, "JPEG 160x160"},
      {photo, VARIANT_TRUE, 160, 160, VARIANT_FALSE, VARIANT_FALSE, "JPEG 160x53"},  // 337 x 0.16 = 53.9
      {photo, VARIANT_TRUE, 160, 160, VARIANT_FALSE, VARIANT_TRUE, "JPEG 160x160"},
  };
  for (const Row& r : rows) {
    // Every row asks for a green matte, which only shows where matte is VARIANT_TRUE.
    ASSERT_EQ(util->ResizeStill(B(r.src).Get(), B(Path("out.jpg")).Get(), r.box, r.x, r.y, r.up, r.matte, 0, 255, 0),
              S_OK)
        << Err();
    EXPECT_EQ(Identify(Path("out.jpg")), r.expect);
  }
  // The matte surrounds the centred picture: 100 x 80 sits at (30, 40).
  ASSERT_EQ(util->ResizeStill(B(small).Get(), B(Path("m.jpg")).Get(), VARIANT_TRUE, 160, 160, VARIANT_FALSE,
                              VARIANT_TRUE, 0, 255, 0),
            S_OK);
  img::Bitmap m = Read(Path("m.jpg"));
  // (20, 80) lies left of the picture, which starts at x = 30; (80, 30) lies above it, which
  // starts at y = 40; (80, 130) lies below its last row, 119.
  ExpectColour(m, 20, 80, 0, 255, 0);
  ExpectColour(m, 80, 30, 0, 255, 0);
  ExpectColour(m, 80, 130, 0, 255, 0);
  // Three pixels inside the picture's top-left corner, with a wider tolerance of 40 because
  // resampling blends colours near the edge.
  ExpectColour(m, 33, 43, 255, 0, 0, 40);  // red top of the gradient
  // A matte of 0, 0, 0 is accepted.
  EXPECT_EQ(util->ResizeStill(B(small).Get(), B(Path("k.jpg")).Get(), VARIANT_TRUE, 160, 160, VARIANT_FALSE,
                              VARIANT_TRUE, 0, 0, 0),
            S_OK);
  // The exact resize against ImageMagick's Lanczos.
  std::string ref = Path("ref.png");
  // The ! makes ImageMagick ignore the aspect ratio, matching a resize with boundingBox off.
  ASSERT_EQ(Shell(std::string(kConvert) + " '" + big + "' -filter Lanczos -resize 704x480! '" + ref + "'"), 0);
  ASSERT_EQ(util->ResizeStill(B(big).Get(), B(Path("e.jpg")).Get(), VARIANT_FALSE, 704, 480, VARIANT_FALSE,
                              VARIANT_FALSE, 0, 0, 0),
            S_OK);
  double rmse = Rmse(Path("e.jpg"), ref);
  // The lower bound rejects a negative result, which the upper bound alone would let pass.
  EXPECT_GE(rmse, 0);
  EXPECT_LE(rmse, 0.01);
}

TEST_F(ImgUtilTest, RotateStill) {
  VEXA_REQUIRE_IMAGEMAGICK();
  std::string jpg = Make("p.jpg", 640, 480), bmp = Make("p.bmp", 64, 48);
  const std::string m = "IVEXAImgUtil::RotateStill - ";
  // fx and fy receive the size of the saved still and are reused by every call below.
  LONG fx = 0, fy = 0;
  struct Bad {
    std::string src, dst;
    LONG degrees;
    VARIANT_BOOL resize;
    std::string message;
  };
  // Degrees must lie in 1 to 360, so both 0 and 361 are refused; resize, like every VARIANT_BOOL
  // here, must be exactly -1 or 0.
  const Bad bad[] = {
      {"", "d", 90, VARIANT_TRUE, "You must specify a valid srcFile to read from"},
      {jpg, "", 90, VARIANT_TRUE, "You must specify a valid destFile to save to"},
      {jpg, "d", 0, VARIANT_TRUE, "degrees must be > 0 and <= 360"},
      {jpg, "d", 361, VARIANT_TRUE, "degrees must be > 0 and <= 360"},
      {jpg, "d", 90, 1, "resize must be set to VARIANT_TRUE or VARIANT_FALSE"},
      {Path("none.jpg"), "d", 90, VARIANT_TRUE,
       "bmSrc.Load failed - -4 - File not found: " + Path("none.jpg") + ": No such file or directory"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(util->RotateStill(B(b.src).Get(), B(b.dst).Get(), b.degrees, b.resize, &fx, &fy), E_FAIL);
    EXPECT_EQ(Err(), m + b.message);
  }
  // A quarter turn of 640x480 gives 480x640, and the size reported through fx and fy must match
  // the written file.
  ASSERT_EQ(util->RotateStill(B(jpg).Get(), B(Path("r.jpg")).Get(), 90, VARIANT_TRUE, &fx, &fy), S_OK) << Err();
  EXPECT_EQ(fx, 480);
  EXPECT_EQ(fy, 640);
  EXPECT_EQ(Identify(Path("r.jpg")), "JPEG 480x640");
  std::string ref = Path("ref.png");
  // ImageMagick's -rotate 90 turns clockwise; the saved still must match it within 0.01.
  ASSERT_EQ(Shell(std::string(kConvert) + " '" + jpg + "' -rotate 90 '" + ref + "'"), 0);
  EXPECT_LE(Rmse(Path("r.jpg"), ref), 0.01);
  // A BMP source is saved as a JPEG (format 101).
  ASSERT_EQ(util->RotateStill(B(bmp).Get(), B(Path("r2.out")).Get(), 270, VARIANT_TRUE, &fx, &fy), S_OK);
  EXPECT_EQ(Identify(Path("r2.out")), "JPEG 48x64");
  // A full turn with resize off reports the unturned 64x48.
  ASSERT_EQ(util->RotateStill(B(bmp).Get(), B(Path("r3.jpg")).Get(), 360, VARIANT_FALSE, &fx, &fy), S_OK);
  EXPECT_EQ(fx, 64);
  EXPECT_EQ(fy, 48);
}

TEST_F(ImgUtilTest, CropStill) {
  VEXA_REQUIRE_IMAGEMAGICK();
  std::string src = Make("wide.png", 704, 480);
  const std::string m = "IVEXAImgUtil::CropStill - ";
  struct Row {
    std::string src, dst;
    LONG x0, y0, x1, y1;
    std::string message;  // "" = succeeds
    std::string size;
  };
  // Negative coordinates are refused one by one, and a start equal to its end is refused, so a
  // crop is at least one pixel each way; traced from the successful rows, the size is end minus
  // start, so (0, 105) to (703, 355) gives 703x250, and an endX of 705 on a 704-wide source fails
  // inside CopyRect with -3.
  const Row rows[] = {
      {"", "d", 0, 0, 1, 1, "You must specify a valid srcFile to read from", ""},
      {src, "", 0, 0, 1, 1, "You must specify a valid destFile to save to", ""},
      {src, "d", -1, 0, 1, 1, "startX must specify a valid starting x-coordinate", ""},
      {src, "d", 0, -1, 1, 1, "startY must specify a valid starting y-coordinate", ""},
      {src, "d", 0, 0, -1, 1, "endX must specify a valid ending x-coordinate", ""},
      {src, "d", 0, 0, 1, -1, "endY must specify a valid ending y-coordinate", ""},
      {src, "d", 5, 5, 9, 5, "invalid parameters - startY >= endY", ""},
      {src, "d", 5, 5, 5, 9, "invalid parameters - startX >= endX", ""},
      {src, Path("c.jpg"), 0, 0, 705, 480, "bmDest.CopyRect failed - -3 - Invalid parameter passed", ""},
      {src, Path("c.jpg"), 0, 105, 703, 355, "", "JPEG 703x250"},
      {src, Path("c.jpg"), 0, 0, 352, 240, "", "JPEG 352x240"},
  };
  for (const Row& r : rows) {
    HRESULT hr = util->CropStill(B(r.src).Get(), B(r.dst).Get(), r.x0, r.y0, r.x1, r.y1);
    // An empty message marks a row that must succeed and write a still of the given size.
    if (r.message.empty()) {
      ASSERT_EQ(hr, S_OK) << Err();
      EXPECT_EQ(Identify(r.dst), r.size);
    } else {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_EQ(Err(), m + r.message);
    }
  }
  std::string ref = Path("ref.png");
  // -crop 703x250+0+105 is the same rectangle as the call below, and +repage drops the offset
  // ImageMagick would otherwise keep with the result.
  ASSERT_EQ(Shell(std::string(kConvert) + " '" + src + "' -crop 703x250+0+105 +repage '" + ref + "'"), 0);
  ASSERT_EQ(util->CropStill(B(src).Get(), B(Path("c.jpg")).Get(), 0, 105, 703, 355), S_OK);
  EXPECT_LE(Rmse(Path("c.jpg"), ref), 0.01);
}

TEST_F(ImgUtilTest, Any2JpgAndDamagedSources) {
  VEXA_REQUIRE_IMAGEMAGICK();
  std::string png = Make("a.png", 50, 40);
  // The empty source is checked before the empty destination.
  EXPECT_EQ(util->Any2JPG(B("").Get(), B("d").Get()), E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::Any2JPG - You must specify a valid srcFile to read from");
  EXPECT_EQ(util->Any2JPG(B(png).Get(), B("").Get()), E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::Any2JPG - You must specify a valid destFile to save to");
  // The conversion keeps the picture's size.
  ASSERT_EQ(util->Any2JPG(B(png).Get(), B(Path("a.jpg")).Get()), S_OK);
  EXPECT_EQ(Identify(Path("a.jpg")), "JPEG 50x40");
  // Cut files of each kind: the load fails with the layer's number and text.
  struct Row {
    const char* name;
    const char* coder;
  };
  // For each of five formats a 200x150 plasma picture is written, cut to the first half of its
  // bytes, and must then fail to load.
  for (Row r : {Row{"t.jpg", "JPEG:"}, Row{"t.png", "PNG:"}, Row{"t.bmp", "BMP3:"}, Row{"t.gif", "GIF:"},
                Row{"t.tif", "TIFF:"}}) {
    std::string p = Path(r.name);
    ASSERT_EQ(Shell(std::string(kConvert) + " -size 200x150 plasma:fractal " + r.coder + "'" + p + "'"), 0);
    std::string bytes;
    ASSERT_TRUE(base::ReadFile(p, &bytes));
    ASSERT_TRUE(base::WriteFileAtomic(p, bytes.substr(0, bytes.size() / 2)));
    EXPECT_EQ(util->Any2JPG(B(p).Get(), B(Path("x.jpg")).Get()), E_FAIL);
    std::string e = Err();
    // Only the prefix is fixed, as the number and text after it differ by format; the prefix names
    // any2any, not Any2JPG.
    EXPECT_EQ(e.rfind("IVEXAImgUtil::any2any - bmBase.Load failed - -", 0), 0u) << r.name << ": " << e;
  }
  // None of the five failing conversions left a destination file behind.
  EXPECT_FALSE(base::FileExists(Path("x.jpg")));
}

// Memory that runs out while a picture is worked on fails that call alone,
// with the picture named, and the utility goes on; nothing is written. (The
// decode observer, called inside every decode, stands in for an allocation
// that fails there.)
TEST_F(ImgUtilTest, MemoryThatRunsOutOverAPictureFailsTheCallNamingThePicture) {
  VEXA_REQUIRE_IMAGEMAGICK();
  const std::string photo = Make("photo.jpg", 64, 48);
  const std::string out = Path("out.jpg");
  // The observer throws std::bad_alloc in every decode, so each call below fails at its first
  // decode.
  img::SetDecodeObserver([](std::string_view, int, int) { throw std::bad_alloc(); });
  // Clears the observer when the test leaves by any path, an ASSERT included, so later tests
  // decode normally.
  struct StopObserving {
    ~StopObserving() { img::SetDecodeObserver(nullptr); }
  } stop;
  const Bstr src = B(photo), dst = B(out);
  LONG x = 0, y = 0;
  // These arrays only give CreateStillDerivatives somewhere to write its three flags and six
  // sizes.
  VARIANT_BOOL ok[3];
  LONG size[6];
  // Each entry's method text is the exact prefix expected in its error message, so some carry
  // "CVEXAImgUtil::" rather than "IVEXAImgUtil::".
  const struct {
    const char* method;
    std::function<HRESULT()> call;
  } calls[] = {
      {"IVEXAImgUtil::Any2JPG", [&] { return util->Any2JPG(src.Get(), dst.Get()); }},
      {"IVEXAImgUtil::ResizeStill",
       [&] { return util->ResizeStill(src.Get(), dst.Get(), VARIANT_TRUE, 32, 32, VARIANT_FALSE, VARIANT_FALSE, 0, 0, 0); }},
      {"IVEXAImgUtil::RotateStill", [&] { return util->RotateStill(src.Get(), dst.Get(), 90, VARIANT_TRUE, &x, &y); }},
      {"IVEXAImgUtil::CropStill", [&] { return util->CropStill(src.Get(), dst.Get(), 0, 0, 10, 10); }},
      {"CVEXAImgUtil::CreateStillDerivatives",
       [&] {
         return util->CreateStillDerivatives(src.Get(), 0, dst.Get(), B(Path("t.jpg")).Get(), 160, 160,
                                             B(Path("w.jpg")).Get(), 640, 640, &ok[0], &size[0], &size[1], &ok[1],
                                             &size[2], &size[3], &ok[2], &size[4], &size[5]);
       }},
      {"CVEXAImgUtil::OTStretchImageFile",
       [&] { return util->OTStretchImageFile(0, 0, 20, 20, src.Get(), 0, VARIANT_TRUE); }},
      {"CVEXAImgUtil::OTClipImageFile", [&] { return util->OTClipImageFile(0, 0, 20, 20, src.Get(), 0); }},
  };
  // The two OT calls in the table come after a successful OTInit.
  ASSERT_EQ(util->OTInit(40, 40, 0), S_OK);
  for (const auto& c : calls) {
    SCOPED_TRACE(c.method);
    // The bad_alloc comes back as E_FAIL rather than escaping the call.
    EXPECT_EQ(c.call(), E_FAIL);
    // The message names the method, "out of memory", the number -2 and the source photo.
    EXPECT_EQ(Err(), std::string(c.method) + " - out of memory - -2 - Not enough memory available: " + photo);
    // Checked after every call, so each method in turn is shown to leave no output.
    EXPECT_FALSE(base::FileExists(out));
  }
  img::SetDecodeObserver(nullptr);
  // With the observer cleared, the same conversion succeeds, so the failures left nothing broken.
  EXPECT_EQ(util->Any2JPG(src.Get(), dst.Get()), S_OK) << Err();
}

// A photo larger than any picture file (a sparse one here: a real JPEG at
// its head) is refused by its size, unread, by the information and by the
// copy of an original with its record alike.
TEST_F(ImgUtilTest, APictureFileLargerThanAnyPictureIsRefusedUnread) {
  VEXA_REQUIRE_IMAGEMAGICK();
  const std::string photo = Make("huge.jpg", 64, 48);
  // Extends the valid 64x48 JPEG to 100 << 30 bytes, 100 GiB, so its head still reads as a picture
  // and only the size can refuse it.
  ASSERT_EQ(::truncate(photo.c_str(), std::int64_t{100} << 30), 0);
  // The limit the message states, 1152 MiB, against the file's size.
  const std::string why = "a file of 100 GB, more than the 1152 MiB a picture file may be";
  Bstr name, shortName, ext;
  LONG type = 0, w = 0, h = 0;
  EXPECT_EQ(util->GetStillInfo(B(photo).Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h), E_FAIL);
  // The refusal carries number -15 and the same reason text as the copy below.
  EXPECT_EQ(Err(), "IVEXAImgUtil::GetImageInfo - ltFile.GetInfo() failed - File is too large - -15 - " + photo +
                       " - File is too large: " + why);
  vexa::com::ComPtr<IVEXAImgUtilNative> native;
  // CopyJpegWithComment is reached through the separate native interface, obtained by
  // QueryInterface.
  ASSERT_EQ(util->QueryInterface(IID_IVEXAImgUtilNative, native.PutVoid()), S_OK);
  // Seeded true so the check below sees the method set it to false.
  VARIANT_BOOL copied = VARIANT_TRUE;
  EXPECT_EQ(native->CopyJpegWithComment(B(photo).Get(), B(Path("copy.jpg")).Get(), "record", &copied), E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::CopyJpegWithComment - srcFile cannot be read - -15 - File is too large: " + photo +
                       ": " + why);
  EXPECT_EQ(copied, VARIANT_FALSE);
  // The refused copy wrote nothing.
  EXPECT_FALSE(base::FileExists(Path("copy.jpg")));
}

TEST_F(ImgUtilTest, DerivativesOfALargePhoto) {
  VEXA_REQUIRE_IMAGEMAGICK();
  // 6000x4000 is far above both boxes, so thumbnail and web stills are both shrinks.
  std::string photo = Make("photo.jpg", 6000, 4000);
  struct Row {
    LONG rotate;
    const char* album;
    const char* thumb;
    const char* web;
  };
  // Traced: 160/6000 scales 4000 to 106.67, reported as 106; 640/6000 gives 426.67, reported as
  // 426; a 90-degree rotation swaps every pair, and the album still keeps the full size.
  const Row rows[] = {
      {0, "JPEG 6000x4000", "JPEG 160x106", "JPEG 640x426"},
      {90, "JPEG 4000x6000", "JPEG 106x160", "JPEG 426x640"},
  };
  for (const Row& r : rows) {
    VARIANT_BOOL ar, tr, wr;
    LONG aw, ah, tw, th, ww, wh;
    // Arguments are the source, the rotation, the album path, the thumbnail path and box, the web
    // path and box, then for album, thumbnail and web in turn a result flag, a width and a height.
    ASSERT_EQ(util->CreateStillDerivatives(B(photo).Get(), r.rotate, B(Path("album.jpg")).Get(),
                                           B(Path("thumb.jpg")).Get(), 160, 160, B(Path("web.jpg")).Get(), 640, 640,
                                           &ar, &aw, &ah, &tr, &tw, &th, &wr, &ww, &wh),
              S_OK)
        << Err();
    EXPECT_EQ(ar, VARIANT_TRUE);
    EXPECT_EQ(tr, VARIANT_TRUE);
    EXPECT_EQ(wr, VARIANT_TRUE);
    EXPECT_EQ(Identify(Path("album.jpg")), r.album);
    EXPECT_EQ(Identify(Path("thumb.jpg")), r.thumb);
    EXPECT_EQ(Identify(Path("web.jpg")), r.web);
    // The sizes reported through the out-parameters must equal the sizes of the written files.
    EXPECT_EQ("JPEG " + std::to_string(aw) + "x" + std::to_string(ah), r.album);
    EXPECT_EQ("JPEG " + std::to_string(tw) + "x" + std::to_string(th), r.thumb);
    EXPECT_EQ("JPEG " + std::to_string(ww) + "x" + std::to_string(wh), r.web);
  }
}

// A photo the camera stored turned (EXIF Orientation 8: stored a quarter
// turn clockwise) has the upright size, and every picture made from it is
// upright, the user's rotation applied after the camera's, with no
// orientation of its own for a viewer to apply again; the photo stays as it
// was. ImageMagick's -auto-orient is the reference.
TEST_F(ImgUtilTest, PicturesOfAPhotoTheCameraStoredTurnedAreUpright) {
  VEXA_REQUIRE_IMAGEMAGICK();
  // Without exiftool the test fails when CheckersRequired says the tools must be there, and is
  // skipped otherwise.
  if (::access("/usr/bin/exiftool", X_OK) != 0) {
    if (CheckersRequired()) FAIL() << "exiftool missing";
    GTEST_SKIP() << "exiftool missing";
  }
  const std::string photo = Make("side.jpg", 600, 400);
  // The # suffix makes exiftool write the number 8 as given rather than convert it from a
  // description.
  ASSERT_EQ(Shell("/usr/bin/exiftool -q -overwrite_original -Orientation#=8 '" + photo + "'"), 0);
  std::string before;
  // The photo's bytes are kept to show at the end that no call changed it.
  ASSERT_TRUE(base::ReadFile(photo, &before));

  Bstr name, shortName, ext;
  LONG type = 0, w = 0, h = 0;
  ASSERT_EQ(util->GetStillInfo(B(photo).Get(), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h), S_OK) << Err();
  // The stored 600x400 is reported as the upright 400x600.
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 600);

  // -s3 prints the bare value and -n keeps it numeric, so a tag of 1 reads as "1\n" and an absent
  // tag as nothing.
  const auto orientationTag = [](const std::string& path) {
    std::string out;
    Shell("/usr/bin/exiftool -s3 -n -Orientation '" + path + "'", &out);
    return out;
  };
  struct Row {
    LONG rotate;
    const char* album;
    const char* thumb;
    const char* web;
    const char* turn;  // ImageMagick's turn after -auto-orient
  };
  // Traced: upright, the photo is 400x600, so the thumbnail scales by 160/600 to 106x160, and the
  // web still stays 400x600 inside the 640 box; with the user's 90 degrees every pair swaps.
  const Row rows[] = {
      {0, "JPEG 400x600", "JPEG 106x160", "JPEG 400x600", ""},  // never made larger
      {90, "JPEG 600x400", "JPEG 160x106", "JPEG 600x400", " -rotate 90"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rotate);
    VARIANT_BOOL ar, tr, wr;
    LONG aw, ah, tw, th, ww, wh;
    ASSERT_EQ(util->CreateStillDerivatives(B(photo).Get(), r.rotate, B(Path("album.jpg")).Get(),
                                           B(Path("thumb.jpg")).Get(), 160, 160, B(Path("web.jpg")).Get(), 640, 640,
                                           &ar, &aw, &ah, &tr, &tw, &th, &wr, &ww, &wh),
              S_OK)
        << Err();
    EXPECT_EQ("JPEG " + std::to_string(aw) + "x" + std::to_string(ah), r.album);
    const std::string reference = Path("reference.png");
    // The reference applies the camera's orientation first and then the row's own turn, the order
    // the stills must follow.
    ASSERT_EQ(Shell(std::string(kConvert) + " '" + photo + "' -auto-orient" + r.turn + " '" + reference + "'"), 0);
    EXPECT_EQ(Identify(Path("album.jpg")), r.album);
    EXPECT_LE(Rmse(Path("album.jpg"), reference), 0.01);
    EXPECT_EQ(Identify(Path("thumb.jpg")), r.thumb);
    EXPECT_EQ(Identify(Path("web.jpg")), r.web);
    const std::string small = Path("reference-web.png");
    // The web reference is resized to exactly the reported size, and the bound is looser at 0.02
    // since two different resamplings are compared.
    ASSERT_EQ(Shell(std::string(kConvert) + " '" + reference + "' -resize " + std::to_string(ww) + "x" +
                    std::to_string(wh) + "! '" + small + "'"),
              0);
    EXPECT_LE(Rmse(Path("web.jpg"), small), 0.02);
    for (const char* copy : {"album.jpg", "thumb.jpg", "web.jpg"}) {
      const std::string tag = orientationTag(Path(copy));
      // An absent tag or the value 1 leaves a viewer nothing more to turn.
      EXPECT_TRUE(tag.empty() || tag == "1\n") << copy << " has orientation " << tag;
    }
  }
  // The user's own rotation of the file alone comes after the camera's too.
  LONG fx = 0, fy = 0;
  // Upright 400x600 turned by 270 degrees gives 600x400, so the user's turn is applied after the
  // camera's.
  ASSERT_EQ(util->RotateStill(B(photo).Get(), B(Path("r.jpg")).Get(), 270, VARIANT_TRUE, &fx, &fy), S_OK) << Err();
  EXPECT_EQ(fx, 600);
  EXPECT_EQ(fy, 400);
  ASSERT_EQ(Shell(std::string(kConvert) + " '" + photo + "' -auto-orient -rotate 270 '" + Path("ref-r.png") + "'"), 0);
  EXPECT_LE(Rmse(Path("r.jpg"), Path("ref-r.png")), 0.01);

  std::string after;
  ASSERT_TRUE(base::ReadFile(photo, &after));
  EXPECT_TRUE(after == before) << "the photo itself was changed";
  // The photo keeps its own orientation tag of 8.
  EXPECT_EQ(orientationTag(photo), "8\n");
}

TEST_F(ImgUtilTest, DerivativesEdgeCases) {
  VEXA_REQUIRE_IMAGEMAGICK();
  std::string photo = Make("p.jpg", 800, 600);
  VARIANT_BOOL ar, tr, wr;
  LONG aw, ah, tw, th, ww, wh;
  // The album still is the original itself: nothing written, its size reported.
  ASSERT_EQ(util->CreateStillDerivatives(B(photo).Get(), 0, B(photo).Get(), B(Path("t.jpg")).Get(), 160, 160,
                                         B(Path("w.jpg")).Get(), 640, 640, &ar, &aw, &ah, &tr, &tw, &th, &wr, &ww,
                                         &wh),
            S_OK);
  // With the album path equal to the source, the album still reports the source's 800x600; the
  // thumbnail scales by 0.2 to 160x120 and the web still by 0.8 to 640x480.
  EXPECT_EQ(ar, VARIANT_TRUE);
  EXPECT_EQ(aw, 800);
  EXPECT_EQ(ah, 600);
  EXPECT_EQ(tw, 160);
  EXPECT_EQ(th, 120);
  EXPECT_EQ(ww, 640);
  EXPECT_EQ(wh, 480);
  // A missing original: every output stays unset.
  EXPECT_EQ(util->CreateStillDerivatives(B(Path("none.jpg")).Get(), 0, B(Path("a.jpg")).Get(), B(Path("t.jpg")).Get(),
                                         160, 160, B(Path("w.jpg")).Get(), 640, 640, &ar, &aw, &ah, &tr, &tw, &th, &wr,
                                         &ww, &wh),
            E_FAIL);
  // A missing original fails at the load with -4 and the path.
  EXPECT_EQ(Err(), "CVEXAImgUtil::CreateStillDerivatives - bmSrc.Load() failed - -4 - File not found: " +
                       Path("none.jpg") + ": No such file or directory");
  // After that failure every flag reads VARIANT_FALSE and every size -1.
  EXPECT_TRUE(ar == VARIANT_FALSE && tr == VARIANT_FALSE && wr == VARIANT_FALSE);
  EXPECT_TRUE(aw == -1 && ah == -1 && tw == -1 && th == -1 && ww == -1 && wh == -1);
  // An album still that cannot be written ends the call before the others.
  base::RemoveAll(Path("t.jpg"));
  EXPECT_EQ(util->CreateStillDerivatives(B(photo).Get(), 0, B(Path("no/such/dir/a.jpg")).Get(), B(Path("t.jpg")).Get(),
                                         160, 160, B(Path("w.jpg")).Get(), 640, 640, &ar, &aw, &ah, &tr, &tw, &th, &wr,
                                         &ww, &wh),
            E_FAIL);
  // Only the prefix is fixed, since the text after -6 carries the system's reason.
  EXPECT_EQ(Err().rfind("CVEXAImgUtil::CreateStillDerivatives - bmDest.Save failed for albumRes still - -6 - ", 0), 0u);
  EXPECT_EQ(ar, VARIANT_FALSE);
  // The failed album still ends the call before the thumbnail is written.
  EXPECT_FALSE(base::FileExists(Path("t.jpg")));
  // All or nothing: a still that cannot be made or written leaves no file
  // of the call behind, and the targets already there as they were.
  ASSERT_TRUE(base::WriteFileAtomic(Path("t.jpg"), "old thumb"));
  // A folder under a picture's name, to serve as a web target that cannot be written.
  ASSERT_TRUE(base::MakeDirs(Path("folder.jpg")));
  struct Row {
    LONG tx, wx;
    std::string web;
    std::string message;
  };
  // Traced: a thumbnail box width of 0 and a web box width of -1 fail in the resize with -3; a web
  // path in a missing folder and a web path that is a folder fail in the save with -6; the web
  // rows fail after the album and thumbnail steps, yet still leave neither a new album still nor a
  // changed thumbnail.
  const Row rows[] = {
      {0, 640, Path("w.jpg"),
       "CVEXAImgUtil::CreateStillDerivatives - ResizeStillHelper failed for thumbRes still - -3 - "
       "Invalid parameter passed"},
      {160, -1, Path("w.jpg"),
       "CVEXAImgUtil::CreateStillDerivatives - ResizeStillHelper failed for webRes still - -3 - "
       "Invalid parameter passed"},
      {160, 640, Path("no/such/dir/w.jpg"),
       "CVEXAImgUtil::CreateStillDerivatives - bmDest.Save failed for webRes still - -6 - Error writing to file: "
       "cannot create a file in '" + Path("no/such/dir") + "' for '" + Path("no/such/dir/w.jpg") +
       "': No such file or directory"},
      {160, 640, Path("folder.jpg"),
       "CVEXAImgUtil::CreateStillDerivatives - bmDest.Save failed for webRes still - -6 - Error writing to file: '" +
           Path("folder.jpg") + "' is a folder"},
  };
  for (const Row& r : rows) {
    // Each row starts with no album still, so its absence afterwards belongs to that row.
    base::RemoveAll(Path("a.jpg"));
    EXPECT_EQ(util->CreateStillDerivatives(B(photo).Get(), 0, B(Path("a.jpg")).Get(), B(Path("t.jpg")).Get(), r.tx,
                                           160, B(r.web).Get(), r.wx, 640, &ar, &aw, &ah, &tr, &tw, &th, &wr, &ww,
                                           &wh),
              E_FAIL);
    EXPECT_EQ(Err(), r.message);
    EXPECT_TRUE(ar == VARIANT_FALSE && tr == VARIANT_FALSE && wr == VARIANT_FALSE);
    EXPECT_FALSE(base::FileExists(Path("a.jpg")));
    std::string thumb;
    // The read result is not checked; a missing t.jpg leaves thumb empty and fails the comparison
    // below.
    base::ReadFile(Path("t.jpg"), &thumb);
    EXPECT_EQ(thumb, "old thumb");
  }
}

// A result that names its source (by the same text, another spelling or a
// link) or another result is refused before anything is written; an album
// still that is the source itself is the original, unless it must turn.
TEST_F(ImgUtilTest, DerivativesNeverOverwriteTheirSource) {
  VEXA_REQUIRE_IMAGEMAGICK();
  const std::string photo = Make("p.jpg", 800, 600);
  std::string original;
  ASSERT_TRUE(base::ReadFile(photo, &original));
  // link.jpg is a symbolic link to the photo, a second path to the same file.
  ASSERT_EQ(::symlink(photo.c_str(), Path("link.jpg").c_str()), 0);
  const std::string p = "CVEXAImgUtil::CreateStillDerivatives - ";
  struct Row {
    LONG degrees;
    std::string album, thumb, web, message;
  } rows[] = {
      {90, photo, Path("t.jpg"), Path("w.jpg"), p + "albumResStill names origStill, which the rotation would overwrite"},
      {0, Path("a.jpg"), photo, Path("w.jpg"), p + "thumbResStill names origStill, which it would overwrite"},
      {0, Path("a.jpg"), Path("t.jpg"), Path("link.jpg"), p + "webResStill names origStill, which it would overwrite"},
      {0, Path("a.jpg"), dir_ + "/./p.jpg", Path("w.jpg"), p + "thumbResStill names origStill, which it would overwrite"},
      {0, Path("a.jpg"), Path("t.jpg"), Path("t.jpg"), p + "thumbResStill and webResStill name the same file"},
      {0, Path("w.jpg"), Path("t.jpg"), Path("w.jpg"), p + "albumResStill names the same file as webResStill"},
  };
  VARIANT_BOOL ar, tr, wr;
  LONG aw, ah, tw, th, ww, wh;
  for (const Row& r : rows) {
    EXPECT_EQ(util->CreateStillDerivatives(B(photo).Get(), r.degrees, B(r.album).Get(), B(r.thumb).Get(), 160, 160,
                                           B(r.web).Get(), 640, 640, &ar, &aw, &ah, &tr, &tw, &th, &wr, &ww, &wh),
              E_FAIL);
    EXPECT_EQ(Err(), r.message);
    std::string after;
    ASSERT_TRUE(base::ReadFile(photo, &after));
    EXPECT_EQ(after, original);
    // No row wrote any of the three results, so each refusal comes before any save.
    EXPECT_FALSE(base::FileExists(Path("a.jpg")) || base::FileExists(Path("t.jpg")) || base::FileExists(Path("w.jpg")));
  }
  // The album still reached through a link to the source, without rotation:
  // the original serves and is not written.
  ASSERT_EQ(util->CreateStillDerivatives(B(photo).Get(), 0, B(Path("link.jpg")).Get(), B(Path("t.jpg")).Get(), 160,
                                         160, B(Path("w.jpg")).Get(), 640, 640, &ar, &aw, &ah, &tr, &tw, &th, &wr,
                                         &ww, &wh),
            S_OK)
      << Err();
  // The album still reached through the link is the original itself, reported as made without
  // writing the photo.
  EXPECT_EQ(ar, VARIANT_TRUE);
  std::string after;
  ASSERT_TRUE(base::ReadFile(photo, &after));
  EXPECT_EQ(after, original);
}

TEST_F(ImgUtilTest, CallsThroughIDispatch) {
  vexa::com::ComPtr<IDispatch> d;
  ASSERT_EQ(util.As(&d), S_OK);
  // The lower-case name still resolves, to DISPID 4.
  LPOLESTR name = const_cast<LPOLESTR>(u"resizestill");
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 4);
  // Type information from the same table, in the server's library.
  vexa::com::ComPtr<ITypeInfo> info;
  // The type info describes IVEXAImgUtil and lives in LIBID_VEXAIMGLib.
  ASSERT_EQ(d->GetTypeInfo(0, 0, info.Put()), S_OK);
  vexa::com::Bstr itf;
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, itf.Out(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(itf.View(), u"IVEXAImgUtil");
  vexa::com::ComPtr<ITypeLib> lib;
  ASSERT_EQ(info->GetContainingTypeLib(lib.Put(), nullptr), S_OK);
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
  EXPECT_EQ(libAttr->guid, LIBID_VEXAIMGLib);
  // The attribute block belongs to the library and is handed back.
  lib->ReleaseTLibAttr(libAttr);
  MEMBERID memid = 0;
  ASSERT_EQ(info->GetIDsOfNames(&name, 1, &memid), S_OK);
  // The type info gives the same member id, 4, as IDispatch.
  EXPECT_EQ(memid, 4);
  // Seeded with 7 so only a write by the method can make it VARIANT_TRUE.
  VARIANT_BOOL answer = 7;
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  // DISPPARAMS lists arguments right to left, so args[1] carries the format number and args[0] the
  // by-reference result.
  args[0].vt = VT_BYREF | VT_BOOL;  // last argument first
  args[0].pboolVal = &answer;
  args[1].vt = VT_I4;
  args[1].lVal = 101;
  DISPPARAMS params{args, nullptr, 2, 0};
  vexa::com::Variant result;
  ASSERT_EQ(d->Invoke(9, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(answer, VARIANT_TRUE);
  // 500 is outside 0 to 246, so the late-bound call fails with the same message as a direct one.
  args[1].lVal = 500;
  EXPECT_EQ(d->Invoke(9, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Out(), nullptr, nullptr), E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::isStillJPG - You must specify a valid Leadtools still format number ltInputFormat (0-246)");
  args[0].vt = VT_BOOL;  // an out-argument not passed by reference
  // A by-value VT_BOOL in place of the by-reference out-argument is refused as a type mismatch.
  EXPECT_EQ(d->Invoke(9, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Out(), nullptr, nullptr), DISP_E_TYPEMISMATCH);
  // A last out-argument left off is the call's result.
  args[1].lVal = 101;
  // Only the format number is passed; the dispatcher puts the method's out value into the call's
  // result.
  DISPPARAMS formatOnly{&args[1], nullptr, 1, 0};
  ASSERT_EQ(d->Invoke(9, GUID_NULL, 0, DISPATCH_METHOD, &formatOnly, result.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
  // With no arguments at all the format number is missing, which gives DISP_E_BADPARAMCOUNT.
  formatOnly.cArgs = 0;
  EXPECT_EQ(d->Invoke(9, GUID_NULL, 0, DISPATCH_METHOD, &formatOnly, result.Out(), nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
}

}  // namespace
}  // namespace vexa::imgutil::testing
