// The image estimate made before a premaster, against the discs it decides
// on: 599 photos and the title picture, shown 5 or 2 seconds each, small
// or camera-sized, on an 80-minute CD. (EndToEndTest in apps/tests holds
// the estimate against the layout of a disc really made.)
#include "engine/ImageEstimate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/Storyboard.h"
#include "platform/base/Path.h"

namespace vexa::engine {
namespace {

// A set of photos as the storyboard holds it before the premaster: each
// photo's original, album picture and two copies already in the data
// track (1,300 sectors of file-system structures before them).
struct PhotoKind {
  const char* name;
  std::int32_t width, height;
  std::uint64_t originalBytes, albumBytes, webBytes, thumbBytes;
};

ImageEstimateInput Set(const PhotoKind& kind, int photos, std::int64_t delaySeconds) {
  auto sectors = [](std::uint64_t bytes) { return static_cast<std::int64_t>((bytes + 2047) / 2048); };
  ImageEstimateInput input;
  input.dataTrackSectors = 1300;
  // The title picture first.
  input.stills.push_back({30259, 704, 480, 1571});
  input.dataTrackSectors += sectors(30259) * 2 + sectors(7884) + sectors(1571);
  for (int i = 0; i < photos; ++i) {
    input.stills.push_back({kind.albumBytes, kind.width, kind.height, kind.thumbBytes});
    input.dataTrackSectors += sectors(kind.originalBytes) + sectors(kind.albumBytes) + sectors(kind.webBytes) +
                              sectors(kind.thumbBytes);
  }
  input.showMs = (photos + 1) * delaySeconds * 1000;
  return input;
}

// Tiny pictures (a few hundred bytes each), the bundled sample photos (2
// megapixels, about 95 KB) and detailed 2-megapixel photos of about 700 KB.
constexpr PhotoKind kTiny{"tiny", 16, 12, 859, 859, 859, 859};
constexpr PhotoKind kSample{"sample", 1600, 1200, 95200, 65235, 25333, 3399};
constexpr PhotoKind kCamera{"camera", 1600, 1200, 732205, 459675, 66954, 6022};

TEST(ImageEstimate, PhotoSetsAgainstAnEightyMinuteDisc) {
  struct Row {
    const PhotoKind& kind;
    int photos;
    std::int64_t delay;
    bool fits;
  } rows[] = {
      // 599 photos and the title: the show (3,000 s) and the segments fit
      // with tiny pictures; with the sample photos they do not, at 3 s they
      // do; the originals of camera photos do not.
      {kTiny, 599, 5, true},
      {kSample, 599, 5, false},
      {kSample, 599, 3, true},
      {kCamera, 599, 5, false},
      {kCamera, 599, 2, false},
      // Tiny pictures fit at 2 s, and at 6 s the show is too long with them.
      {kTiny, 599, 2, true},
      {kTiny, 599, 6, false},
      // 200 camera photos fit; 400 do not.
      {kCamera, 200, 5, true},
      {kCamera, 400, 2, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.photos) + " " + r.kind.name + " photos at " + std::to_string(r.delay) + " s");
    const ImageEstimate e = EstimateImage(Set(r.kind, r.photos, r.delay));
    EXPECT_EQ(e.sectors <= Storyboard::kMaxDiscSectors, r.fits) << e.sectors;
  }
}

// The parts the image lays out by rule come out as the image has them: a
// play item of 150 sectors for each still, each menu page of nine and the
// title page, after the files on a second's boundary; the slide show's
// track 75 sectors a second with its lead and its empty front and rear;
// a small image padded to the Video CD's least size.
TEST(ImageEstimate, SegmentsAndTheShowAreLaidOutAsTheImageLaysThemOut) {
  ImageEstimateInput input = Set(kTiny, 24, 2);
  const std::int64_t files = input.dataTrackSectors + EstimatePremasterFileSectors(input.stills);
  const ImageEstimate e = EstimateImage(input);
  EXPECT_EQ(e.dataTrackSectors, (files + 74) / 75 * 75 + (25 + 3 + 1) * 150);
  // 50 s of show (measured on a disc made of 24 photos and a title).
  EXPECT_EQ(e.showTrackSectors, 3816);
  EXPECT_EQ(e.sectors, 50002);

  // Without a picture there is no show, and the title page alone.
  const ImageEstimate none = EstimateImage(ImageEstimateInput{});
  EXPECT_EQ(none.showTrackSectors, 0);
  EXPECT_EQ(none.dataTrackSectors, (EstimatePremasterFileSectors({}) + 74) / 75 * 75 + 150);
}

// The premaster's files of the disc measured for two sets made by the
// system (CONTACT, INSERT and PRINTS.PDF, the browse pages, the manifests):
// the estimate stays below them, and within a fifth of them.
TEST(ImageEstimate, ThePremastersFilesAreEstimatedOnTheLowSide) {
  struct Row {
    const PhotoKind& kind;
    int photos;
    std::int64_t measured;  // sectors, on the disc
  } rows[] = {
      {kCamera, 12, 1039},
      {kTiny, 24, 440},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind.name);
    const std::int64_t estimate = EstimatePremasterFileSectors(Set(r.kind, r.photos, 2).stills);
    EXPECT_LE(estimate, r.measured);
    EXPECT_GE(estimate, r.measured * 4 / 5);
  }
}

// Asked before any photo is added, from each photo's file and header:
// never below the estimate the premaster makes once they are added (a set
// it finds room for is not refused for room by the premaster), and near
// enough to it to let through the sets that fit, such as 598 of the bundled
// sample photos at 2 s. The made pictures here are those the image utility
// makes of such photos: the bundled sample (saved at 1.5 times the album
// pictures' steps), a 12-megapixel camera photo of 7 MB (half the steps,
// its album picture 4.6 MB) and a tiny picture.
TEST(ImageEstimate, TheEstimateBeforeThePhotosIsNeverBelowThePremastersOwn) {
  struct Kind {
    const char* name;
    PhotoFacts facts;
    std::uint64_t albumBytes, webBytes, thumbBytes;
  };
  const Kind sample{"sample", {95053, 1600, 1200, true, 1.507}, 142291, 25333, 3399};
  const Kind camera{"camera", {7063711, 4000, 3000, true, 0.501}, 4626275, 65423, 5690};
  const Kind tiny{"tiny", {859, 16, 12, true, 1.0}, 859, 859, 859};
  auto premasters = [](const Kind& k, int photos, std::int64_t delay) {
    const PhotoKind kind{k.name, k.facts.width, k.facts.height, k.facts.bytes, k.albumBytes, k.webBytes, k.thumbBytes};
    return EstimateImage(Set(kind, photos, delay));
  };
  const struct {
    const Kind& kind;
    int photos;
    std::int64_t delay;
    bool fits;  // on an 80-minute disc, by the premaster's estimate
  } rows[] = {{sample, 598, 2, true}, {sample, 599, 5, false}, {camera, 40, 5, true},   {camera, 60, 5, false},
              {camera, 74, 5, false}, {tiny, 599, 5, true},    {tiny, 1, 2, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.photos) + " " + r.kind.name + " photos at " + std::to_string(r.delay) + " s");
    const ImageEstimate full = premasters(r.kind, r.photos, r.delay);
    ASSERT_EQ(full.sectors <= Storyboard::kMaxDiscSectors, r.fits) << full.sectors;
    const std::vector<PhotoFacts> photos(static_cast<std::size_t>(r.photos), r.kind.facts);
    const ImageEstimate before = EstimateImageAtMost(photos, true, (r.photos + 1) * r.delay * 1000, 0, 9);
    EXPECT_GE(before.sectors, full.sectors);
    EXPECT_EQ(before.showTrackSectors, full.showTrackSectors);
    // A set that fits by the premaster's estimate fits by this one too,
    // here; what it adds is the made pictures' margin.
    if (r.fits) {
      EXPECT_LE(before.sectors, Storyboard::kMaxDiscSectors) << before.sectors << " of " << full.sectors;
    }
    EXPECT_LE(before.sectors, full.sectors * 3 / 2) << before.sectors << " of " << full.sectors;
  }
  // The music file is on the disc too (its sectors, the data track rounded
  // to a second).
  const std::vector<PhotoFacts> photos(30, camera.facts);
  const std::int64_t without = EstimateImageAtMost(photos, true, 31 * 5000, 0, 9).sectors;
  const std::int64_t with = EstimateImageAtMost(photos, true, 31 * 5000, 4 << 20, 9).sectors;
  EXPECT_GE(with - without, 2048 - 74);
  EXPECT_LE(with - without, 2048 + 75);
}

// What the estimate reads of a photo before it is added: the size of its
// file, and from the header alone its size in pixels and, for a JPEG, its
// luminance steps against those of the album pictures (quality 90, as the
// JPEG library makes its table).
TEST(ImageEstimate, PhotoFactsFromTheirHeaders) {
  const std::string dir = base::MakeTempDir(base::TempDirectory(), "vexa-facts-");
  ASSERT_FALSE(dir.empty());
  auto bytes = [](std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
  };
  // The JPEG library's luminance table at quality 90, in file order.
  const int q90[64] = {3,  2,  2,  3,  2,  2,  3,  3,  3,  3,  4,  3,  3,  4,  5,  8,  5,  5,  4,  4,  5,  10,
                       7,  7,  6,  8,  12, 10, 12, 12, 11, 10, 11, 11, 13, 14, 18, 16, 13, 14, 17, 14, 11, 11,
                       16, 22, 16, 17, 19, 20, 21, 21, 21, 12, 15, 23, 24, 22, 20, 24, 18, 20, 21, 20};
  auto jpeg = [&](int scale, bool wide) {
    // SOI, an APP1 of 1,000 bytes, the table (8- or 16-bit steps), a
    // baseline frame of 3000 x 2000, the scan.
    std::string out = bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x03, 0xE8}) + std::string(998, 'x');
    out += bytes({0xFF, 0xDB, 0x00, wide ? 131 : 67, wide ? 0x10 : 0x00});
    for (int v : q90) out += wide ? bytes({(v * scale) >> 8, (v * scale) & 0xFF}) : bytes({v * scale});
    out += bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x07, 0xD0, 0x0B, 0xB8, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    return out + bytes({0xFF, 0xDA, 0x00, 0x0C}) + std::string(100, '\0');
  };
  const struct {
    const char* name;
    std::string data;
    std::int32_t width, height;
    bool jpeg;
    double quantRatio;
  } rows[] = {
      {"q90.jpg", jpeg(1, false), 3000, 2000, true, 1.0},
      {"coarse.jpg", jpeg(4, true), 3000, 2000, true, 4.0},
      {"a.png", std::string("\x89PNG\r\n\x1a\n", 8) + bytes({0, 0, 0, 13}) + "IHDR" + bytes({0, 0, 2, 128, 0, 0, 1, 224}),
       640, 480, false, 0},
      {"a.gif", "GIF89a" + bytes({0x40, 0x01, 0xC8, 0x00}), 320, 200, false, 0},
      {"a.bmp", "BM" + std::string(16, '\0') + bytes({0x20, 0x03, 0, 0, 0xA8, 0xFD, 0xFF, 0xFF}), 800, 600, false, 0},
      {"a.tif",
       bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 0, 4, 0, 0, 1, 1, 4, 0, 1, 0, 0, 0, 0, 3, 0, 0}),
       1024, 768, false, 0},
      {"notes.jpg", "not a picture at all", 0, 0, false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir + "/" + r.name;
    ASSERT_TRUE(base::WriteFileAtomic(path, r.data));
    const PhotoFacts facts = ReadPhotoFacts(path);
    EXPECT_EQ(facts.bytes, r.data.size());
    EXPECT_EQ(facts.width, r.width);
    EXPECT_EQ(facts.height, r.height);
    EXPECT_EQ(facts.jpeg, r.jpeg);
    EXPECT_DOUBLE_EQ(facts.quantRatio, r.quantRatio);
  }
  EXPECT_EQ(ReadPhotoFacts(dir + "/missing.jpg").bytes, 0u);
  base::RemoveAll(dir);
}

// The made pictures of a photo at the most they take: never below what the
// image utility makes of photos of every kind of content and quality
// (measured: pictures of noise and smooth pictures, saved from 20 to 100,
// and the bundled samples), by the photo's own bytes where it is a JPEG
// whose steps are known, by its pixels otherwise.
TEST(ImageEstimate, TheMadePicturesAtTheMost) {
  const struct {
    const char* name;
    PhotoFacts facts;
    std::uint64_t album, web, thumb;  // as made
  } rows[] = {
      {"noise at 20", {590703, 2000, 1500, true, 12.5}, 1477303, 156092, 4271},
      {"noise at 60", {1419912, 2000, 1500, true, 4.0}, 2637174, 158740, 4129},
      {"noise at 95", {3521725, 2000, 1500, true, 0.5}, 2505412, 157702, 4146},
      {"smooth at 40", {137616, 2000, 1500, true, 6.25}, 262140, 66656, 5811},
      {"smooth at 75", {314265, 2000, 1500, true, 2.5}, 458277, 66088, 5796},
      {"smooth at 90", {614128, 2000, 1500, true, 1.0}, 613809, 65835, 5799},
      {"blurred at 60", {89819, 2000, 1500, true, 4.0}, 136507, 39001, 5299},
      {"gradient at 75", {55867, 2000, 1500, true, 2.5}, 67757, 13060, 1894},
      {"sample", {95053, 1600, 1200, true, 1.507}, 142291, 25333, 3399},
      {"PNG", {1446885, 1600, 1200, false, 0}, 191802, 51410, 5590},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const MadeBytes most = MostMadeBytes(r.facts);
    EXPECT_GE(most.album, r.album);
    EXPECT_GE(most.web, r.web);
    EXPECT_GE(most.thumb, r.thumb);
  }
  // A picture whose size is not known: its copies at the most of their
  // boxes, its album picture at the most of several times its bytes.
  const MadeBytes unknown = MostMadeBytes(PhotoFacts{100000, 0, 0, false, 0});
  EXPECT_GE(unknown.album, 800000u);
  EXPECT_GE(unknown.web, 640u * 640u);
}

}  // namespace
}  // namespace vexa::engine
