// The image estimate the premaster checks the disc with, against the discs
// it decides on (599 photos and the title picture, shown 5 or 2 seconds
// each, small or camera-sized, on an 80-minute CD) and against the parts
// of discs the system made. (EndToEndTest in apps/tests holds the
// premaster's figures against the layout of discs made there.)
#include "engine/ImageEstimate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disclib/vcd/VCDTrackLayout.h"
#include "engine/Storyboard.h"
#include "platform/base/Path.h"

namespace vexa::engine {
namespace {

std::int64_t Sectors(std::uint64_t bytes) { return static_cast<std::int64_t>((bytes + 2047) / 2048); }

// A set of photos as the storyboard holds it once they are added: each
// photo's original, album picture and two copies in the data track (after
// 1,300 sectors of file-system structures), a title picture first, the
// premaster's own files at the most they take, every still shown the same
// time.
struct PhotoKind {
  const char* name;
  std::int32_t width, height;
  std::uint64_t originalBytes, albumBytes, webBytes, thumbBytes;
};

ImageEstimateInput Set(const PhotoKind& kind, int photos, std::int64_t delaySeconds, bool ntsc = true) {
  ImageEstimateInput input;
  input.dataTrackSectors = 1300 + Sectors(30259) * 2 + Sectors(7884) + Sectors(1571);
  // The coded pictures: a made picture's tables, markers and record take
  // 850 bytes.
  auto coded = [](std::uint64_t bytes) { return bytes > 850 ? bytes - 850 : 0; };
  std::vector<PremasterStill> stills{{coded(30259), 704, 480, coded(1571), 16}};
  for (int i = 0; i < photos; ++i) {
    stills.push_back({coded(kind.albumBytes), kind.width, kind.height, coded(kind.thumbBytes), 12});
    input.dataTrackSectors += Sectors(kind.originalBytes) + Sectors(kind.albumBytes) + Sectors(kind.webBytes) +
                              Sectors(kind.thumbBytes);
  }
  input.moreFileSectors = MostPremasterFileSectors(stills, 16);
  input.stills = photos + 1;
  input.showSectors = ShowStreamSectors(std::vector<std::int64_t>(stills.size(), delaySeconds * 1000), ntsc);
  return input;
}

// Tiny pictures (a few hundred bytes each), the bundled sample photos (2
// megapixels, about 95 KB, their album pictures 140 KB) and detailed
// 2-megapixel photos of about 700 KB.
constexpr PhotoKind kTiny{"tiny", 16, 12, 859, 859, 859, 859};
constexpr PhotoKind kSample{"sample", 1600, 1200, 95200, 139868, 25333, 3412};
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
// track with its empty front and rear; a small image padded to the Video
// CD's least size, a larger one ending with the show's track.
TEST(ImageEstimate, SegmentsAndTracksAreLaidOutAsTheImageLaysThemOut) {
  ImageEstimateInput input;
  input.dataTrackSectors = 2345;
  input.moreFileSectors = 400;
  input.stills = 25;
  input.showSectors = 3800;
  const ImageEstimate e = EstimateImage(input);
  EXPECT_EQ(e.dataTrackSectors, 2775 + (25 + 3 + 1) * 150);
  EXPECT_EQ(e.showTrackSectors, 32 + 3800 + 16);
  EXPECT_EQ(e.sectors, 50002);

  // Past the least size: the data track, the show's track after the gap a
  // track-at-once writer leaves (run-out, link, run-in and pre-gap: 157
  // sectors), its run-out.
  input.dataTrackSectors = 60000;
  const ImageEstimate large = EstimateImage(input);
  EXPECT_EQ(large.sectors, 60450 + 29 * 150 + 157 + 3848 + 2);

  // Without a picture there is no show, and the title page alone.
  const ImageEstimate none = EstimateImage(ImageEstimateInput{});
  EXPECT_EQ(none.showTrackSectors, 0);
  EXPECT_EQ(none.dataTrackSectors, 150);
}

// The slide show's track against those of discs the system made: PAL and
// NTSC, with music and without, a caption shown for part of each still
// (two entries a still), 13 to 101 stills: never below the track, and
// within a few sectors of it (the multiplexer's lead at the most).
TEST(ImageEstimate, TheShowsTrackIsNeverBelowTheTrackMade) {
  auto stills = [](int n, std::int64_t ms) { return std::vector<std::int64_t>(static_cast<std::size_t>(n), ms); };
  std::vector<std::int64_t> captioned{5000};
  for (int i = 0; i < 13; ++i) captioned.insert(captioned.end(), {2000, 3000});
  const struct {
    const char* name;
    std::vector<std::int64_t> entries;
    bool ntsc;
    std::int64_t made;  // sectors of the track on the disc
  } rows[] = {
      {"14 at 2 s, PAL", stills(14, 2000), false, 2170},
      {"14 at 2 s, NTSC", stills(14, 2000), true, 2170},
      {"13 at 2 s, NTSC", stills(13, 2000), true, 2022},
      {"14 at 3 s, PAL, music", stills(14, 3000), false, 3220},
      {"14 at 3 s, NTSC", stills(14, 3000), true, 3223},
      {"101 at 2 s, PAL", stills(101, 2000), false, 15219},
      {"101 at 2 s, NTSC, music", stills(101, 2000), true, 15234},
      {"13 captioned and a title, NTSC, music", captioned, true, 5326},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::int64_t track = VCDMpegTrack(static_cast<std::uint64_t>(ShowStreamSectors(r.entries, r.ntsc)) *
                                            kVCDForm2DataBytes)
                                   .total;
    EXPECT_GE(track, r.made);
    EXPECT_LE(track, r.made + 20);
  }
  // Pieces of a second shorter than a picture still show one; none, none.
  EXPECT_EQ(ShowStreamSectors({}, true), 0);
  EXPECT_GT(ShowStreamSectors({1}, false), 0);
}

// The premaster's own files (CONTACT, INSERT and PRINTS.PDF, the browse and
// show pages, the manifests) as the system made them for sets of 6 to 100
// stills of every kind, from tiny pictures enlarged to detailed photos
// shrunk: never below them, and within about twice them (the print copies
// are bounded from the album pictures before they are made; grainy photos
// shrink best).
TEST(ImageEstimate, ThePremastersFilesAtTheMost) {
  struct Still {
    std::uint64_t albumBytes;  // the files, with their tables and record
    std::int32_t width, height;
    std::uint64_t thumbBytes, textBytes;
  };
  const struct {
    const char* name;
    int stills;
    Still still;
    Still title;  // none when its bytes are 0
    std::uint64_t titleBytes;
    std::int64_t made;  // sectors on the disc
    double most;        // how many times that the estimate may be
  } rows[] = {
      {"fractal 640x480", 13, {86365, 640, 480, 5981, 6}, {30259, 704, 576, 1571, 5}, 5, 1150, 2},
      {"gradients 640x480", 13, {12455, 640, 480, 2079, 6}, {34971, 704, 480, 1941, 9}, 9, 345, 2},
      {"text and lines 800x600", 13, {38418, 800, 600, 4254, 6}, {41571, 704, 576, 2155, 14}, 14, 545, 2},
      {"text and lines 3000x2250", 6, {238841, 3000, 2250, 3262, 6}, {26343, 704, 576, 1348, 1}, 1, 280, 2},
      {"noise 320x240", 13, {61445, 320, 240, 12196, 6}, {}, 0, 2471, 2},
      {"noise 200x150", 13, {24875, 200, 150, 14281, 6}, {}, 0, 1936, 2},
      {"tiny 64x48", 13, {2165, 64, 48, 2165, 6}, {26432, 704, 480, 1520, 4}, 4, 607, 2},
      {"tiny 16x12", 6, {997, 16, 12, 997, 6}, {26343, 704, 576, 1348, 1}, 1, 261, 2},
      {"fractal 2400x1600", 13, {906866, 2400, 1600, 5488, 6}, {30217, 704, 576, 1536, 3}, 3, 981, 3},
      {"grainy 3000x2000", 6, {2028332, 3000, 2000, 5440, 6}, {26343, 704, 576, 1348, 1}, 1, 538, 4},
      {"panorama 2000x400", 13, {209615, 2000, 400, 2356, 6}, {}, 0, 437, 2.5},
      {"portrait 480x640", 13, {87843, 480, 640, 6016, 6}, {34442, 704, 576, 1772, 8}, 8, 1162, 2},
      {"samples 1600x1200", 18, {139868, 1600, 1200, 3412, 14}, {37419, 704, 576, 1843, 7}, 7, 659, 2},
      {"fractal 640x480, 100", 100, {86375, 640, 480, 5993, 7}, {30259, 704, 576, 1571, 5}, 5, 7856, 2},
  };
  // A made picture's tables, markers and record take 850 bytes.
  auto still = [](const Still& s) {
    return PremasterStill{s.albumBytes - 850, s.width, s.height, s.thumbBytes - 850, s.textBytes};
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<PremasterStill> stills;
    if (r.title.albumBytes > 0) stills.push_back(still(r.title));
    stills.insert(stills.end(), static_cast<std::size_t>(r.stills), still(r.still));
    const std::int64_t most = MostPremasterFileSectors(stills, r.titleBytes);
    EXPECT_GE(most, r.made);
    EXPECT_LE(most, static_cast<std::int64_t>(static_cast<double>(r.made) * r.most));
  }
}

// Asked before any photo is added, from each photo's file and header:
// never below the figure the premaster decides with once they are added (a
// set it finds room for is not refused for room by the premaster), and
// near enough to it to let through the sets that fit, such as 598 of the
// bundled sample photos at 2 s. The made pictures here are those the image
// utility makes of such photos: the bundled sample (saved at 1.5 times the
// album pictures' steps), a 12-megapixel camera photo of 7 MB (half the
// steps, its album picture 4.6 MB) and a tiny picture.
TEST(ImageEstimate, TheEstimateBeforeThePhotosIsNeverBelowThePremastersOwn) {
  struct Kind {
    const char* name;
    PhotoFacts facts;
    std::uint64_t albumBytes, webBytes, thumbBytes;
  };
  const Kind sample{"sample", {95053, 1600, 1200, true, 1.507}, 142291, 25333, 3399};
  const Kind camera{"camera", {7063711, 4000, 3000, true, 0.501}, 4626275, 65423, 5690};
  const Kind tiny{"tiny", {859, 16, 12, true, 1.0}, 859, 859, 859};
  auto premasters = [](const Kind& k, int photos, std::int64_t delay, bool ntsc) {
    const PhotoKind kind{k.name, k.facts.width, k.facts.height, k.facts.bytes, k.albumBytes, k.webBytes, k.thumbBytes};
    return EstimateImage(Set(kind, photos, delay, ntsc));
  };
  const struct {
    const Kind& kind;
    int photos;
    std::int64_t delay;
    bool fits;  // on an 80-minute disc, by the premaster's estimate
    bool near;  // and by this one
  } rows[] = {{sample, 598, 2, true, true},  {sample, 599, 5, false, false}, {camera, 40, 5, true, true},
              {camera, 60, 5, false, false}, {camera, 74, 5, false, false},  {tiny, 599, 4, true, true},
              {tiny, 1, 2, true, true},
              // The prints of a picture of 16 x 12 pixels enlarged 64 times
              // are counted as those of noise: 599 of them with a show of
              // 3,000 s fit, by some 20,000 sectors, and the headers alone
              // leave that open.
              {tiny, 599, 5, true, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.photos) + " " + r.kind.name + " photos at " + std::to_string(r.delay) + " s");
    const std::vector<PhotoFacts> photos(static_cast<std::size_t>(r.photos), r.kind.facts);
    const ImageEstimate before = EstimateImageAtMost(photos, true, r.delay * 1000, 0, 9);
    for (const bool ntsc : {true, false}) {
      const ImageEstimate full = premasters(r.kind, r.photos, r.delay, ntsc);
      ASSERT_EQ(full.sectors <= Storyboard::kMaxDiscSectors, r.fits) << full.sectors;
      EXPECT_GE(before.sectors, full.sectors);
      EXPECT_GE(before.showTrackSectors, full.showTrackSectors);
      // A set that fits by the premaster's estimate fits by this one too,
      // here; what it adds is the made pictures' margin.
      if (r.near) {
        EXPECT_LE(before.sectors, Storyboard::kMaxDiscSectors) << before.sectors << " of " << full.sectors;
      }
      EXPECT_LE(before.sectors, full.sectors * 3 / 2) << before.sectors << " of " << full.sectors;
    }
  }
  // The music file is on the disc too (its sectors, the data track rounded
  // to a second).
  const std::vector<PhotoFacts> photos(30, camera.facts);
  const std::int64_t without = EstimateImageAtMost(photos, true, 5000, 0, 9).sectors;
  const std::int64_t with = EstimateImageAtMost(photos, true, 5000, 4 << 20, 9).sectors;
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
