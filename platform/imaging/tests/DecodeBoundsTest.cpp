// Files whose cost is out of all proportion to what they hold: headers that
// claim far more than the file holds, files larger than any picture, frames
// the reader would make by the thousand, scans by the thousand. Every one is
// refused (or read at its first frame) before the memory or the time is
// taken. Each decode runs in a child process, whose peak resident memory
// shows what it really took.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/Path.h"
#include "platform/imaging/Codec.h"
#include "platform/imaging/tests/TestSupport.h"
#include "tests/support/Pictures.h"

namespace vexa::imaging {
namespace {

std::string Fixture(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(base::ReadFile(std::string(VEXA_TEST_SOURCE_DIR) + "/tests/data/" + name, &bytes)) << name;
  return bytes;
}

void Put16Be(std::string* s, unsigned v) {
  s->push_back(static_cast<char>(v >> 8));
  s->push_back(static_cast<char>(v));
}
void Put16Le(std::string* s, unsigned v) {
  s->push_back(static_cast<char>(v));
  s->push_back(static_cast<char>(v >> 8));
}
void Put32Le(std::string* s, std::uint32_t v) {
  Put16Le(s, v & 0xFFFF);
  Put16Le(s, v >> 16);
}

// A progressive JPEG of three full-resolution components, side x side, whose
// first scan (the DC coefficients, one bit a block) has `data` bytes: enough
// for the size by the reader's check of the data, far too few for the
// picture. libjpeg keeps the coefficients of the whole picture (6 bytes a
// pixel) for a progressive file.
std::string ProgressiveJpeg(unsigned side, std::size_t data) {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xDB", 2);  // one quantisation table of ones
  Put16Be(&s, 67);
  s.push_back(0);
  s += std::string(64, '\x01');
  s += std::string("\xFF\xC2", 2);  // progressive frame
  Put16Be(&s, 17);
  s.push_back(8);
  Put16Be(&s, side);
  Put16Be(&s, side);
  s.push_back(3);
  for (char id : {1, 2, 3}) s += std::string{id, '\x11', '\0'};
  s += std::string("\xFF\xC4", 2);  // a DC table of one code, '0', for 0
  Put16Be(&s, 20);
  s.push_back(0);
  s.push_back(1);
  s += std::string(15, '\0');
  s.push_back(0);
  s += std::string("\xFF\xDA", 2);  // the DC scan of all three
  Put16Be(&s, 12);
  s.push_back(3);
  for (char id : {1, 2, 3}) s += std::string{id, '\0'};
  s += std::string(3, '\0');
  s += std::string(data, '\0');
  s += std::string("\xFF\xD9", 2);
  return s;
}

// A run-length TGA, side x side and 24 bits, of grey runs of 128 pixels:
// a complete picture in 4 bytes a run, for the fallback reader, which
// keeps the whole picture in its own pixel cache (8 bytes a pixel).
std::string RunLengthTga(unsigned side) {
  std::string s;
  s += std::string("\0\0\x0A", 3);  // no id, no colour map, run-length true colour
  s += std::string(9, '\0');         // colour map and origin
  Put16Le(&s, side);
  Put16Le(&s, side);
  s.push_back(24);
  s.push_back(0x20);  // the first row at the top
  const std::uint64_t runs = (std::uint64_t{side} * side + 127) / 128;
  s.reserve(s.size() + runs * 4);
  for (std::uint64_t i = 0; i < runs; ++i) s += "\xFF\x80\x80\x80";
  return s;
}

constexpr std::int64_t kSmall = std::int64_t{32} << 20;

TEST(DecodeBoundsTest, HeadersClaimingMoreThanTheFileHoldsAreRefusedBeforeTheMemoryIsTaken) {
  const struct {
    const char* name;  // also the name the reader is given
    std::string bytes;
    ErrorCode code;
  } cases[] = {
      // 160 x 120, but 65534 samples a pixel: one LZW strip of 1.26 GB.
      {"tiff-65534-samples-per-pixel.tif", Fixture("tiff-65534-samples-per-pixel.tif"), ErrorCode::kImageTooLarge},
      // A 16384 x 16384 frame (and screen) from a few bytes of pixels.
      {"gif-16384-square-frame-without-its-data.gif", Fixture("gif-16384-square-frame-without-its-data.gif"),
       ErrorCode::kFileTruncated},
      // 8 KB would do for 8192 x 8192 at one bit a pixel, not at four bytes.
      {"png-8192-square-rgba-in-8k.png", Fixture("png-8192-square-rgba-in-8k.png"), ErrorCode::kFileTruncated},
      // 12288 x 12288: 906 MB of coefficients and a 453 MB picture.
      {"progressive-12288-square.jpg", ProgressiveJpeg(12288, 150000), ErrorCode::kImageTooLarge},
      // 11000 x 11000: a 968 MB pixel cache and a 363 MB picture.
      {"runs-11000-square.tga", RunLengthTga(11000), ErrorCode::kImageTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    const testing::ChildRun run = testing::RunInChild([&] {
      Bitmap b;
      const Status s = LoadFromMemory({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}, &b,
                                      {}, c.name);
      return s.ok() == b.empty() ? 1 : s.Number();  // a failure leaves no picture, a success one
    });
    ASSERT_TRUE(run.ran) << run.why;
    EXPECT_EQ(run.result, static_cast<int>(c.code)) << ErrorText(static_cast<ErrorCode>(run.result));
    EXPECT_LT(run.peakGrowth, kSmall) << "the decode took " << (run.peakGrowth >> 20) << " MiB";
  }
}

Status LoadBytes(const std::string& bytes, const char* name, Bitmap* b) {
  return LoadFromMemory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, b, {}, name);
}

// Only the first picture of a file of several is read: a PNM of 40,000
// one-pixel frames (a few hundred kilobytes) is a one-pixel picture, read in
// little memory and time, never 40,000 images of the reader's first.
TEST(DecodeBoundsTest, AFileOfManyFramesIsReadAtItsFirstFrame) {
  for (const char kind : {'6', '5'}) {
    const std::string name = std::string("frames.p") + (kind == '6' ? "pm" : "gm");
    SCOPED_TRACE(name);
    const std::string bytes = testsupport::ManyFramePnm(kind, 40000);
    const testing::ChildRun run = testing::RunInChild([&] {
      ImageInfo info;
      if (!ReadInfoFromMemory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &info, name)) {
        return 1;
      }
      Bitmap b;
      if (!LoadBytes(bytes, name.c_str(), &b)) return 2;
      return info.width == 1 && info.height == 1 && b.width() == 1 && b.height() == 1 ? 0 : 3;
    });
    ASSERT_TRUE(run.ran) << run.why;
    EXPECT_EQ(run.result, 0);
    EXPECT_LT(run.peakGrowth, kSmall) << "reading it took " << (run.peakGrowth >> 20) << " MiB";
  }
}

// The scans of a JPEG are bounded: up to kMaxJpegScans it decodes, one scan
// more is refused by its count, before the picture is allocated or a scan
// decoded; so is one whose count only libjpeg sees, as it reads the scans.
TEST(DecodeBoundsTest, AJpegOfMoreScansThanTheBoundIsRefused) {
  const struct {
    const char* name;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"scans-at-the-bound.jpg", testsupport::ManyScanJpeg(1024, kMaxJpegScans - 1), false},
      {"one-scan-more.jpg", testsupport::ManyScanJpeg(1024, kMaxJpegScans), true},
      {"one-scan-more-behind-a-bogus-segment.jpg", testsupport::ManyScanJpeg(1024, kMaxJpegScans, true), true},
      // 16384 x 16384, 4000 AC scans in 2 MB: minutes of decoding.
      {"4000-scans-16384-square.jpg", testsupport::ManyScanJpeg(16384, 4000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ChildRun run = testing::RunInChild([&] {
      Bitmap b;
      const Status s = LoadBytes(c.bytes, c.name, &b);
      if (s.ok()) return b.width() == 1024 ? 0 : 1;
      return s.code() == ErrorCode::kImageTooLarge &&
                     s.detail() == "more than the " + std::to_string(kMaxJpegScans) + " scans a JPEG may have"
                 ? 2
                 : 3;
    });
    ASSERT_TRUE(run.ran) << run.why;
    EXPECT_EQ(run.result, c.refused ? 2 : 0);
    EXPECT_LT(run.peakGrowth, kSmall) << "the decode took " << (run.peakGrowth >> 20) << " MiB";
    // The information refuses what the decode refuses, where the walk sees it.
    ImageInfo info;
    const Status s = ReadInfoFromMemory({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()},
                                        &info, c.name);
    if (std::string(c.name).find("bogus") == std::string::npos) {
      EXPECT_EQ(s.ok(), !c.refused) << s.detail();
    }
  }
}

// A file larger than any picture file is refused by its size before any of
// it is read, and what is no regular file as what it is; each names the
// file. The large files are sparse: a real picture at their head, nothing
// on the disk behind it.
TEST(DecodeBoundsTest, FilesNoPictureCouldNeedAndFilesThatAreNoFilesAreRefusedUnread) {
  testing::TempDir tmp;
  std::string jpeg;
  ASSERT_TRUE(EncodeJpeg(testing::MakeTestPicture(64, 48), {}, &jpeg));
  const auto sparse = [&](const std::string& name, std::int64_t size) {
    const std::string path = tmp.Path(name);
    EXPECT_TRUE(base::WriteFileAtomic(path, jpeg));
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  };
  const std::string justOver = sparse("just-over.jpg", kMaxPictureFileBytes + 1);
  const std::string huge = sparse("huge.jpg", std::int64_t{100} << 30);
  const std::string fifo = tmp.Path("fifo.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = tmp.Path("zero.jpg");
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  const std::string folder = tmp.Path("folder.jpg");
  ASSERT_TRUE(base::MakeDirs(folder));
  const struct {
    std::string path;
    ErrorCode code;
    std::string detail;
  } cases[] = {
      {justOver, ErrorCode::kFileTooLarge, justOver + ": a file of 1.1 GB, more than the 1152 MiB a picture file may be"},
      {huge, ErrorCode::kFileTooLarge, huge + ": a file of 100 GB, more than the 1152 MiB a picture file may be"},
      {fifo, ErrorCode::kFileRead, fifo + ": not a regular file"},
      {device, ErrorCode::kFileRead, device + ": not a regular file"},
      {folder, ErrorCode::kFileRead, folder + ": a folder, not a picture file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const testing::ChildRun run = testing::RunInChild([&] {
      ImageInfo info;
      Bitmap b;
      std::string bytes;
      const Status statuses[] = {ReadInfo(c.path, &info), Load(c.path, &b), ReadPictureFile(c.path, &bytes)};
      for (const Status& s : statuses) {
        if (s.code() != c.code || s.detail() != c.detail) return 1;
      }
      return b.empty() && bytes.empty() ? 0 : 2;
    });
    ASSERT_TRUE(run.ran) << run.why;
    EXPECT_EQ(run.result, 0);
    EXPECT_LT(run.peakGrowth, kSmall) << "it took " << (run.peakGrowth >> 20) << " MiB";
  }
}

// The head of an uncompressed RGB TIFF, width x height, whose pixels are
// PixelOf(x, y) and whose colour-profile tag claims `profileBytes` bytes
// lying at the end of the head: the caller makes the file that long.
std::uint8_t PixelOf(int x, int y, int channel) {
  return static_cast<std::uint8_t>(channel == 0 ? x : channel == 1 ? y : x + 2 * y);
}
std::string TiffClaimingAProfile(unsigned width, unsigned height, std::uint32_t profileBytes,
                                 unsigned tag = 34675, unsigned type = 7) {
  constexpr unsigned kEntries = 10;
  const std::uint32_t bits = 8 + 2 + kEntries * 12 + 4;
  const std::uint32_t pixels = bits + 6;
  const std::uint32_t pixelBytes = width * height * 3;
  std::string s("II*\0", 4);
  Put32Le(&s, 8);
  Put16Le(&s, kEntries);
  const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    Put16Le(&s, tag);
    Put16Le(&s, type);
    Put32Le(&s, count);
    Put32Le(&s, value);
  };
  entry(256, 4, 1, width);                   // ImageWidth
  entry(257, 4, 1, height);                  // ImageLength
  entry(258, 3, 3, bits);                    // BitsPerSample, 8 8 8
  entry(259, 3, 1, 1);                       // no compression
  entry(262, 3, 1, 2);                       // RGB
  entry(273, 4, 1, pixels);                  // StripOffsets
  entry(277, 3, 1, 3);                       // SamplesPerPixel
  entry(278, 4, 1, height);                  // RowsPerStrip
  entry(279, 4, 1, pixelBytes);              // StripByteCounts
  entry(tag, type, profileBytes, pixels + pixelBytes);  // the colour profile, or another tag
  Put32Le(&s, 0);                            // no second directory
  for (int i = 0; i < 3; ++i) Put16Le(&s, 8);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) s.push_back(static_cast<char>(PixelOf(static_cast<int>(x), static_cast<int>(y), c)));
    }
  }
  return s;
}

// The address space the process has mapped, in bytes.
std::int64_t MappedBytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::atoll(line.c_str() + 7) * 1024;
  }
  return -1;
}

// Leaves the process 1.5 GB of address space above what it has mapped;
// false when that cannot be set.
bool LimitAddressSpace() {
  const std::int64_t mapped = MappedBytes();
  if (mapped < 0) return false;
  const auto most = static_cast<rlim_t>(mapped + (std::int64_t{3} << 29));
  const rlimit limit{most, most};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// 0 when the picture at path loads as TiffClaimingAProfile stored it
// (width by height, 24 bits, blue, green, red in memory); else 2 when it
// does not load, 3 for another size or depth, 4 for other pixels.
int LoadsAsStored(const std::string& path, unsigned width, unsigned height) {
  Bitmap b;
  if (const Status s = Load(path, &b); !s) return 2;
  if (b.width() != static_cast<int>(width) || b.height() != static_cast<int>(height) || b.bitsPerPixel() != 24) {
    return 3;
  }
  for (int y = 0; y < b.height(); ++y) {
    const std::uint8_t* row = b.row(y);
    for (int x = 0; x < b.width(); ++x) {
      if (row[3 * x] != PixelOf(x, y, 2) || row[3 * x + 1] != PixelOf(x, y, 1) || row[3 * x + 2] != PixelOf(x, y, 0)) {
        return 4;
      }
    }
  }
  return 0;
}

// A colour profile is never larger than 16 MiB (no JPEG can carry more).
// A TIFF whose profile tag claims more is decoded without reading it: the
// picture as stored, taken as sRGB, and the note names the claim. The file
// itself is read whole (the bound on picture files is far above 1 GB), the
// claimed bytes are not read a second time: the decode takes little beyond
// the file, also with only 1.5 GB of address space left to take, where
// reading the tag would fail and drop the profile unsaid. Its information
// is read without touching the claimed bytes (the file mapped, not read).
// A profile of the bound's size is still read (this one is no profile at
// all, and says so differently).
TEST(DecodeBoundsTest, ATiffProfileClaimingMoreThanTheBoundIsNotReadAndIsNamed) {
  testing::TempDir tmp;
  constexpr unsigned kWidth = 320, kHeight = 240;
  const struct {
    const char* name;
    std::uint32_t claimed;
    bool limited;  // the child's address space 1.5 GB above what it holds
    bool read;     // the profile is read (and found to be no profile)
  } cases[] = {
      {"a billion bytes.tif", 1000000000u, true, false},
      {"one byte over.tif", (16u << 20) + 1, false, false},
      {"at the bound.tif", 16u << 20, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.Path(c.name);
    const std::string head = TiffClaimingAProfile(kWidth, kHeight, c.claimed);
    ASSERT_TRUE(base::WriteFileAtomic(path, head));
    // Sparse: the claimed bytes take no room on the disk.
    const std::int64_t fileBytes = static_cast<std::int64_t>(head.size()) + c.claimed;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fileBytes)), 0);
    const std::string oversized = "its embedded colour profile cannot be read (it claims " +
                                  std::to_string(c.claimed) +
                                  " bytes, more than the 16 MiB a colour profile may have, and is not read); its "
                                  "colours are taken as sRGB";
    const auto sizeRight = [&](const ImageInfo& info) {
      return info.width == static_cast<int>(kWidth) && info.height == static_cast<int>(kHeight);
    };
    const testing::ChildRun read = testing::RunInChild([&] {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return 10;
      void* mapped = ::mmap(nullptr, static_cast<std::size_t>(fileBytes), PROT_READ, MAP_PRIVATE, fd, 0);
      ::close(fd);
      if (mapped == MAP_FAILED) return 11;
      ImageInfo info;
      const Status s = ReadInfoFromMemory({static_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(fileBytes)},
                                          &info, c.name);
      ::munmap(mapped, static_cast<std::size_t>(fileBytes));
      return s.ok() && sizeRight(info) ? 0 : 1;
    });
    ASSERT_TRUE(read.ran) << read.why;
    EXPECT_EQ(read.result, 0);
    EXPECT_LT(read.peakGrowth, kSmall + (c.read ? 8 * std::int64_t{c.claimed} : 0))
        << "the information took " << (read.peakGrowth >> 20) << " MiB";

    const testing::ChildRun run = testing::RunInChild([&] {
      if (c.limited && !LimitAddressSpace()) return 10;
      if (const int loaded = LoadsAsStored(path, kWidth, kHeight); loaded != 0) return loaded;
      const std::vector<std::string> notes = TakeDecodeNotes(path);
      if (notes.size() != 1) return 5;
      if (c.read) {
        return notes[0].rfind("its embedded colour profile cannot be read (", 0) == 0 && notes[0] != oversized ? 0 : 6;
      }
      return notes[0] == oversized ? 0 : 7;
    });
    ASSERT_TRUE(run.ran) << run.why;
    EXPECT_EQ(run.result, 0);
    // The file's bytes, and an eighth more for the address sanitizer's
    // shadow of them.
    EXPECT_LT(run.peakGrowth, fileBytes + fileBytes / 8 + kSmall + (c.read ? 8 * std::int64_t{c.claimed} : 0))
        << "the decode took " << (run.peakGrowth >> 20) << " MiB for a file of " << (fileBytes >> 20) << " MiB";
  }
}

// The metadata the decoder never uses (XMP, IPTC, a Photoshop block, a
// private tag) is not read either when it claims more than any picture file
// carries: a picture whose tag claims 100 MB is decoded as stored
// with little beyond the file, also with only 1.5 GB of address space left.
TEST(DecodeBoundsTest, OtherTiffTagsClaimingMoreThanTheBoundAreNotRead) {
  testing::TempDir tmp;
  constexpr unsigned kWidth = 64, kHeight = 48;
  constexpr std::uint32_t kClaimed = 100000000u;
  const struct {
    const char* name;
    unsigned tag, type;
  } cases[] = {
      {"xmp.tif", 700, 1},
      {"iptc.tif", 33723, 4},
      {"photoshop.tif", 34377, 1},
      {"private.tif", 65000, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.Path(c.name);
    const std::string head = TiffClaimingAProfile(kWidth, kHeight, kClaimed / (c.type == 4 ? 4 : 1), c.tag, c.type);
    ASSERT_TRUE(base::WriteFileAtomic(path, head));
    const std::int64_t fileBytes = static_cast<std::int64_t>(head.size()) + kClaimed;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fileBytes)), 0);
    const testing::ChildRun run = testing::RunInChild([&] {
      if (!LimitAddressSpace()) return 10;
      return LoadsAsStored(path, kWidth, kHeight);
    });
    ASSERT_TRUE(run.ran) << run.why;
    EXPECT_EQ(run.result, 0);
    EXPECT_LT(run.peakGrowth, fileBytes + fileBytes / 8 + kSmall)
        << "the decode took " << (run.peakGrowth >> 20) << " MiB for a file of " << (fileBytes >> 20) << " MiB";
  }
}

}  // namespace
}  // namespace vexa::imaging
