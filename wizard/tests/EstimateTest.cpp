// The disc-usage estimate: the disc as the disc engine lays it out (the
// least a Video CD image takes, the show, the title picture and music), the
// files made of each picture against those the image utility makes of
// photo-like pictures, the size bands of pictures whose header says
// nothing, the picture limit, and sums past 2 GiB.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "idl/VEXAImg.h"
#include "wizard/common/WizUtil.h"
#include "wizard/session/DiscEstimate.h"
#include "wizard/session/ODVisual.h"
#include "wizard/session/WizXML.h"
#include "wizard/tests/PlainTestSupport.h"

using namespace vexa::wiz;
using vexa::com::Bstr;
using vexa::com::ComPtr;
using vexa::wiz::testing::PlainTest;
using vexa::wiz::testing::Quote;
using vexa::wiz::testing::RunCommand;

namespace {

constexpr std::int64_t kSector = 2048;
// The least a Video CD image takes: padded to 50,000 sectors and run out.
constexpr std::int64_t kLeastDisc = 50002 * kSector;

class EstimateTest : public PlainTest {
 protected:
  void SetUp() override {
    PlainTest::SetUp();
    Fake();
    ASSERT_EQ(CoCreateInstance(CLSID_VexaLogger, nullptr, CLSCTX_ALL, IID_IVexaLogger, Wiz().logger.PutVoid()),
              S_OK);
    NewAlbum("lastAlbum.xml");
  }
  void NewAlbum(const std::string& name) {
    Wiz().sessionAlbum = std::make_unique<CVexaWizXML>(Wiz());
    ASSERT_TRUE(Wiz().sessionAlbum->Init(m_temp.Path(name), true));
  }
  CVexaWizXML& Album() { return *Wiz().sessionAlbum; }
  void Add(const std::string& path) { ASSERT_TRUE(Album().AddStill(path, 0, 0.0, "", 0, VARIANT_FALSE)); }
  std::int64_t Used() { return GetDiscSpaceUsed(Wiz(), nullptr); }
  static std::int64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }
};

TEST_F(EstimateTest, TheDiscIsLaidOutAsTheDiscEngineLaysItOut) {
  // No pictures: no disc.
  EXPECT_EQ(Used(), 0);
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, kDefaultDiscCapacity), 0);

  // A small picture: the least a Video CD image takes.
  Add(FileOfSize("one.jpg", 100000));
  EXPECT_EQ(Used(), kLeastDisc);
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, kDefaultDiscCapacity), 16);

  // Above it, the picture's file and what the show and the Video CD still
  // take. A second of the show is 75 sectors.
  NewAlbum("large.xml");
  const std::int64_t large = std::int64_t{160} << 20;
  Add(FileOfSize("large.xyz", static_cast<std::size_t>(large)));
  const std::int64_t base = Used();
  EXPECT_GT(base, large + (3 * 150 + 5 * 75) * kSector);
  EXPECT_LT(base, large + 3000 * kSector);
  ASSERT_TRUE(Album().SetStillDelay(8));
  EXPECT_EQ(Used(), base + 3 * 75 * kSector);

  // The title picture is one more still: its play item of 150 sectors, its
  // seconds of the show and its own files.
  const std::int64_t untitled = Used();
  ASSERT_TRUE(Album().SetTitleLines("", "Title", ""));
  const std::int64_t titled = Used();
  EXPECT_GE(titled - untitled, (150 + 8 * 75) * kSector);
  EXPECT_LE(titled - untitled, (150 + 8 * 75 + 300) * kSector);
  ASSERT_TRUE(Album().SetTitleLines("", "", ""));
  ASSERT_EQ(Used(), untitled);

  // Music takes its bytes in the data track (laid out in steps of 75
  // sectors); an audio-CD track the size the orchestrator gives for it.
  ASSERT_TRUE(Album().AddAudioTrack(FileOfSize("song.mp3", 3000000), 0));
  EXPECT_NEAR(static_cast<double>(Used() - untitled) / kSector, (3000000 + kSector - 1) / kSector, 75);
  Fake().trackSize = 42000000;
  Wiz().burner = std::make_unique<CVexaODVisual>(Wiz());
  ASSERT_TRUE(Wiz().burner->Init());
  ASSERT_TRUE(Album().AddAudioTrack(FileOfSize("Track01.CDA", 44), 0));
  EXPECT_NEAR(static_cast<double>(Used() - untitled) / kSector, (42000000 + kSector - 1) / kSector, 75);
  ASSERT_EQ(Fake().Calls("GetTrackInfo").size(), 1u);

  // A picture whose file is gone is not on the disc.
  Add(m_temp.Path("gone.jpg"));
  EXPECT_NEAR(static_cast<double>(Used() - untitled) / kSector, (42000000 + kSector - 1) / kSector, 75);
}

TEST_F(EstimateTest, PercentRoundsUpUnlessExact) {
  Add(FileOfSize("a.xyz", 100));
  const std::int64_t b = GetDiscSpaceUsed(Wiz(), nullptr);
  // A capacity the bytes fill exactly: no rounding up.
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, b), 100);
  // Otherwise any truncated percentage above 0 is rounded up.
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, b * 100), 2);
  // Below 1 % of the bytes, the one picture's share of the limit counts.
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, b * 1000), 1);
  // A capacity of 0 gives no usable percentage: the disc's own is used.
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, 0), GetPercentDiscSpaceUsed(Wiz(), nullptr, kDefaultDiscCapacity));
}

// Photo-like pictures (fractal clouds, smooth, plain and grainy) of several
// sizes, made by ImageMagick as JPEGs of several qualities and chroma
// samplings, as PNGs and as a BMP: what the estimate says is made of each,
// against what the image utility makes of it as the disc engine asks it to.
// The picture's files together (the original, its album picture, web copy
// and thumbnail) within a tenth; each file within a third where the file
// tells how densely the picture is saved (a JPEG, a PNG of 8-bit samples).
// A 16-bit PNG or a BMP tells nothing of it: its files are a photo's, and
// a smooth picture's are fewer.
TEST_F(EstimateTest, TheFilesMadeOfPhotoLikePicturesAreEstimatedFromTheirPixels) {
  VEXA_WIZ_REQUIRE_TOOL("/usr/bin/convert");
  ComPtr<IVEXAImgUtil> util;
  ASSERT_EQ(CoCreateInstance(CLSID_VEXAImgUtil, nullptr, CLSCTX_ALL, IID_IVEXAImgUtil, util.PutVoid()), S_OK);
  const char* kSmooth = "plasma:fractal -blur 0x2";
  const char* kPlain = "plasma:fractal";
  const char* kGrain = "plasma:fractal -blur 0x2 -attenuate 0.4 +noise Gaussian";
  const struct {
    const char* name;
    const char* size;
    const char* picture;
    const char* saved;
    bool dense;  // the file tells how densely the picture is saved
  } cases[] = {
      {"grain-q85.jpg", "1200x900", kGrain, "-sampling-factor 2x2 -quality 85", true},
      {"smooth-q95.jpg", "1600x1200", kSmooth, "-sampling-factor 1x1 -quality 95", true},
      {"plain-q92.jpg", "1000x750", kPlain, "-sampling-factor 2x1 -quality 92", true},
      {"plain-q100.jpg", "800x600", kPlain, "-sampling-factor 1x1 -quality 100", true},
      {"small-q90.jpg", "480x360", kGrain, "-quality 90", true},
      {"grain.png", "1200x900", kGrain, "-depth 8", true},
      {"smooth16.png", "900x675", kSmooth, "-depth 16", false},
      {"plain.bmp", "800x600", kPlain, "-type TrueColor", false},
  };
  int seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string photo = m_temp.Path(c.name);
    ASSERT_EQ(RunCommand(std::string("/usr/bin/convert -size ") + c.size + " -seed " + std::to_string(seed++) + " " +
                         c.picture + " " + c.saved + " " + Quote(photo)),
              0);
    const std::string album = m_temp.Path("album.jpg"), thumb = m_temp.Path("thumb.jpg"),
                      web = m_temp.Path("web.jpg");
    VARIANT_BOOL ar = VARIANT_FALSE, tr = VARIANT_FALSE, wr = VARIANT_FALSE;
    LONG aw = 0, ah = 0, tw = 0, th = 0, ww = 0, wh = 0;
    ASSERT_EQ(util->CreateStillDerivatives(Bstr::FromUtf8(photo).Get(), 0, Bstr::FromUtf8(album).Get(),
                                           Bstr::FromUtf8(thumb).Get(), 160, 160, Bstr::FromUtf8(web).Get(), 640, 640,
                                           &ar, &aw, &ah, &tr, &tw, &th, &wr, &ww, &wh),
              S_OK);
    ASSERT_TRUE(ar && tr && wr);
    const MadeBytes made = EstimateMadeBytes(photo);
    ASSERT_TRUE(made.sized);
    const struct {
      const char* file;
      std::int64_t estimated, real;
    } files[] = {{"album picture", made.album, SizeOf(album)},
                 {"web copy", made.web, SizeOf(web)},
                 {"thumbnail", made.thumb, SizeOf(thumb)}};
    for (const auto& f : files) {
      if (c.dense) {
        EXPECT_NEAR(static_cast<double>(f.estimated), static_cast<double>(f.real), f.real / 3.0) << f.file;
      }
    }
    const double real = static_cast<double>(SizeOf(photo) + SizeOf(album) + SizeOf(web) + SizeOf(thumb));
    const double estimated = static_cast<double>(SizeOf(photo) + made.album + made.web + made.thumb);
    EXPECT_NEAR(estimated, real, real / 10) << "album " << made.album << " of " << SizeOf(album);
  }
}

TEST_F(EstimateTest, SizeBandsUseTheirFactors) {
  struct Case {
    const char* ext;
    std::int64_t size;
    double factor;
  } cases[] = {{"jpg", 102399, double(1.2f)},  {"JPG", 102400, 1.0},         {"jpeg", 2047999, 0.5},
               {"jpg", 2048000, double(0.4f)}, {"tif", 15728639, double(0.05f)}, {"TIFF", 15728640, double(0.04f)},
               {"bmp", 1000, 0.09},             {"png", 1000, 0.2},          {"pict", 1000, 0.14},
               {"xyz", 1000, 0.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(DerivedFactor(c.ext, c.size), c.factor) << c.ext << " " << c.size;
  // A file whose header gives no size in pixels: its derived files by its
  // bytes and band.
  const std::string edge = FileOfSize("edge.jpg", 2048000);
  MadeBytes made = EstimateMadeBytes(edge);
  EXPECT_FALSE(made.sized);
  EXPECT_EQ(made.album, 819200);
  // The same name made a picture is read again.
  Photo("edge.jpg", 320, 240);
  made = EstimateMadeBytes(edge);
  EXPECT_TRUE(made.sized);
  EXPECT_LT(made.album, 100000);
}

TEST_F(EstimateTest, PicturesCountAgainstTheLimit) {
  SetProductDword("MAX_IMAGES", 200);
  const std::string p = FileOfSize("p.xyz", 10);
  for (int i = 0; i < 201; ++i) Add(p);
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, kDefaultDiscCapacity), 101);
  PictureCount count;
  ASSERT_TRUE(CountPictures(Wiz(), nullptr, &count));
  EXPECT_EQ(TooManyPicturesText(Wiz(), count),
            "A disc holds at most 200 pictures, the title picture included. This disc would have 201: 1 too many.\r\n"
            "\r\nRemove 1 of the pictures, then make the disc.");
  // A limit of 0 is no limit, nor is one above what the disc engine takes:
  // the engine's 599 applies (the first with its line), so the wizard
  // refuses no disc the command line makes.
  for (const DWORD limit : {DWORD{0}, DWORD{1000}}) {
    SetProductDword("MAX_IMAGES", limit);
    EXPECT_EQ(GetPercentPicturesUsed(Wiz(), nullptr), 34) << limit;
  }
  EXPECT_TRUE(Fake().Logged("CvexaPropSheet::GetPercentDiscSpaceUsed - Cannot get MAX_IMAGES from the registry, using 599"));
}

// The title picture counts as one of the pictures: the limit's photos and a
// title are one too many.
TEST_F(EstimateTest, TheTitlePictureCountsAgainstTheLimit) {
  SetProductDword("MAX_IMAGES", 200);
  const std::string p = FileOfSize("p.xyz", 10);
  for (int i = 0; i < 200; ++i) Add(p);
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, kDefaultDiscCapacity), 100);
  ASSERT_TRUE(Album().SetTitleLines("", "Title", ""));
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, kDefaultDiscCapacity), 101);
}

TEST_F(EstimateTest, SumsPastTwoGibibytes) {
  // Three sparse 1 GiB files: the sums need 64 bits.
  for (const char* name : {"a.xyz", "b.xyz", "c.xyz"}) Add(FileOfSize(name, 1ull << 30));
  const std::int64_t used = GetDiscSpaceUsed(Wiz(), nullptr);
  EXPECT_GT(used, 3 * (1ll << 30) + 3 * 5 * 75 * kSector);
  EXPECT_LT(used, 3 * (1ll << 30) + 3 * 5 * 75 * kSector + 5000 * kSector);
  EXPECT_EQ(GetPercentDiscSpaceUsed(Wiz(), nullptr, kDefaultDiscCapacity), used / 6500000 + 1);
}

}  // namespace
