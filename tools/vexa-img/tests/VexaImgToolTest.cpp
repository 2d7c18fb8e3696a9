#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "platform/base/Path.h"
#include "tests/support/Checkers.h"
#include "tests/support/OtherUser.h"

namespace {

const char* kConvert = "/usr/bin/convert";
const char* kIdentify = "/usr/bin/identify";

using vexa::testsupport::Shell;

class VexaImgToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bool have = ::access(kConvert, X_OK) == 0 && ::access(kIdentify, X_OK) == 0;
    if (!have) {
      if (vexa::testsupport::CheckersRequired()) FAIL() << "ImageMagick is missing";
      GTEST_SKIP() << "ImageMagick is missing";
    }
    dir_ = vexa::testsupport::OtherUserReachableTempDir("vexa-img-tool-");
    tool_ = std::string(VEXA_BUILD_DIR) + "/bin/vexa-img";
  }
  void TearDown() override {
    if (!dir_.empty()) vexa::base::RemoveAll(dir_);
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  std::string Make(const std::string& name, const std::string& size) {
    std::string p = Path(name);
    EXPECT_EQ(Shell(std::string(kConvert) + " -size " + size + " -seed 7 plasma:fractal -depth 8 " + p), 0);
    return p;
  }
  std::string Identify(const std::string& p) {
    std::string out;
    Shell(std::string(kIdentify) + " -format '%m %wx%h' " + p, &out);
    return out;
  }
  std::string tool_, dir_;
};

TEST_F(VexaImgToolTest, CommandsWriteJpegsOfTheExpectedSizes) {
  std::string big = Make("big.png", "1600x1200");
  std::string photo = Make("photo.jpg", "640x480");
  struct Row {
    std::string command;  // the output file follows the source
    std::string src, dst, rest, expect;
  };
  std::string wide = Make("wide.bmp", "704x480");
  const Row rows[] = {
      {"any2jpg", big, "a.jpg", "", "JPEG 1600x1200"},
      {"resize", big, "r1.jpg", "352 240", "JPEG 352x240"},
      {"resize", big, "r2.jpg", "352 240 --box", "JPEG 320x240"},
      {"resize", big, "r3.jpg", "352 240 --box --matte 0,0,0", "JPEG 352x240"},
      {"resize", photo, "r4.jpg", "704 576 --box", "JPEG 640x480"},
      {"resize", photo, "r5.jpg", "704 576 --box --upsample", "JPEG 704x528"},
      {"rotate", photo, "t.jpg", "90", "JPEG 480x640"},
      {"rotate", big, "t2.jpg", "360", "JPEG 1600x1200"},
      {"crop", wide, "c.jpg", "0 105 703 355", "JPEG 703x250"},
  };
  for (const Row& r : rows) {
    std::string out, args = r.command + " " + r.src + " " + Path(r.dst) + " " + r.rest;
    ASSERT_EQ(Shell(tool_ + " " + args, &out), 0) << args << "\n" << out;
    EXPECT_EQ(Identify(Path(r.dst)), r.expect) << args;
  }
}

TEST_F(VexaImgToolTest, DerivativesAndTitle) {
  std::string photo = Make("photo.jpg", "5000x3000");
  std::string out;
  ASSERT_EQ(Shell(tool_ + " derivatives " + photo + " 0 " + Path("album.jpg") + " " + Path("thumb.jpg") +
                  " 160 160 " + Path("web.jpg") + " 640 640",
                  &out),
            0)
      << out;
  EXPECT_EQ(out, "album 5000x3000\nthumb 160x96\nweb 640x384\n");
  EXPECT_EQ(Identify(Path("album.jpg")), "JPEG 5000x3000");
  EXPECT_EQ(Identify(Path("thumb.jpg")), "JPEG 160x96");
  EXPECT_EQ(Identify(Path("web.jpg")), "JPEG 640x384");
  ASSERT_EQ(Shell(tool_ + " title " + Path("title.jpg") + " 'Our Holiday' 'Summer 2026' ''", &out), 0) << out;
  EXPECT_EQ(Identify(Path("title.jpg")), "JPEG 1408x960");
  ASSERT_EQ(Shell(tool_ + " title " + Path("pal.jpg") + " One '' '' --pal", &out), 0) << out;
  EXPECT_EQ(Identify(Path("pal.jpg")), "JPEG 1408x1120");
}

TEST_F(VexaImgToolTest, InfoAndErrors) {
  std::string photo = Make("p.tif", "64x48");
  std::string out;
  ASSERT_EQ(Shell(tool_ + " info " + photo, &out), 0);
  EXPECT_EQ(out, "p.tif type 3 64x48\n");
  // A picture that cannot be reached: its path and the system's reason.
  for (const auto& [path, why] : {std::pair{Path("missing.jpg"), "No such file or directory"},
                                  std::pair{photo + "/x.jpg", "Not a directory"}}) {
    EXPECT_EQ(Shell(tool_ + " info " + path, &out), 1);
    EXPECT_EQ(out, "vexa-img: cannot open '" + path + "': " + why + "\n");
  }
  EXPECT_EQ(Shell(tool_ + " crop " + photo + " " + Path("x.jpg") + " 0 0 65 10", &out), 1);
  EXPECT_EQ(out, "vexa-img: IVEXAImgUtil::CropStill - bmDest.CopyRect failed - -3 - Invalid parameter passed\n");
  EXPECT_FALSE(vexa::base::FileExists(Path("x.jpg")));
  EXPECT_EQ(Shell(tool_ + " resize " + photo + " " + Path("x.jpg") + " 0 10", &out), 1);
  EXPECT_EQ(out, "vexa-img: IVEXAImgUtil::ResizeStill - destX must specify a valid final x-coordinate size\n");
  EXPECT_EQ(Shell(tool_ + " frobnicate", &out), 2);
  // Numbers are read whole: one with a sign, a blank or more after it, or
  // past its range, is a bad command line, and nothing is written.
  for (const std::string& args : {"resize " + photo + " " + Path("x.jpg") + " 32 24 --box --matte 1,2,3x",
                                  "resize " + photo + " " + Path("x.jpg") + " 32 24 --box --matte 4294967296,0,0",
                                  "resize " + photo + " " + Path("x.jpg") + " 32 24 --box --matte ' 1,2,3'",
                                  "resize " + photo + " " + Path("x.jpg") + " 32 24 --box --matte 1,2",
                                  "rotate " + photo + " " + Path("x.jpg") + " +90",
                                  "crop " + photo + " " + Path("x.jpg") + " 0 0 ' 10' 10",
                                  "resize " + photo + " " + Path("x.jpg") + " 32 4294967320"}) {
    EXPECT_EQ(Shell(tool_ + " " + args, &out), 2) << args << "\n" << out;
    EXPECT_FALSE(vexa::base::FileExists(Path("x.jpg"))) << args;
    vexa::base::RemoveAll(Path("x.jpg"));
  }
}

// Every picture made is sRGB: a 16-bit PNG that says nothing of its colours
// is sRGB, not linear light (djpeg reads the grey back). A photo whose
// colour profile cannot be read (its segments numbered out of order) is
// converted with its colours taken as sRGB, and the tool says so.
TEST_F(VexaImgToolTest, PicturesMadeAreSrgbAndAProfileThatCannotBeReadIsNamed) {
  if (!vexa::testsupport::HaveProgram("djpeg")) {
    if (vexa::testsupport::CheckersRequired()) FAIL() << "djpeg is missing";
    GTEST_SKIP() << "djpeg is missing";
  }
  const std::string grey = Path("gray16.png");
  ASSERT_EQ(Shell(std::string(kConvert) + " -size 64x48 'xc:gray(87)' -depth 16 -define png:bit-depth=16 "
                  "-define png:color-type=0 -define png:exclude-chunks=all " + grey),
            0);
  const std::string red = Path("red.jpg");
  ASSERT_EQ(Shell(std::string(kConvert) + " -size 64x48 'xc:rgb(220,30,30)' -quality 100 " + red), 0);
  // An ICC segment numbered 2 of 1 after the start marker.
  const std::string bad = Path("bad-profile.jpg");
  ASSERT_EQ(Shell("{ head -c 2 " + red + "; printf '\\377\\342\\000\\024ICC_PROFILE\\000\\002\\001abcd'; tail -c +3 " +
                  red + "; } > " + bad),
            0);
  const struct {
    std::string source;
    int red, green, blue;
    std::string said;  // on standard error
  } rows[] = {
      {grey, 87, 87, 87, ""},
      {bad, 220, 30, 30,
       "vexa-img: " + bad +
           ": its embedded colour profile cannot be read (the segments that hold it are numbered out of order); its "
           "colours are taken as sRGB\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.source);
    const std::string out = Path("out.jpg");
    std::string said, pixels;
    ASSERT_EQ(Shell("{ " + tool_ + " any2jpg " + r.source + " " + out + " >/dev/null; }", &said), 0);
    EXPECT_EQ(said, r.said);
    ASSERT_EQ(Shell("djpeg -pnm " + out + " | tail -c 3 | od -An -tu1", &pixels), 0);
    int rgb[3] = {-1, -1, -1};
    std::istringstream in(pixels);
    in >> rgb[0] >> rgb[1] >> rgb[2];
    EXPECT_NEAR(rgb[0], r.red, 3) << pixels;
    EXPECT_NEAR(rgb[1], r.green, 3) << pixels;
    EXPECT_NEAR(rgb[2], r.blue, 3) << pixels;
  }
}

// Failures through the tool: the exit status, the message that says why,
// and the output never written.
TEST_F(VexaImgToolTest, FailuresSayWhyAndWriteNothing) {
  const std::string photo = Make("p.png", "64x48");
  const std::string folder = Path("album.d");
  ASSERT_TRUE(vexa::base::MakeDirs(folder));
  const std::string fifo = Path("pipe.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string registry = Path("registry");
  ASSERT_TRUE(vexa::base::MakeDirs(registry));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(registry + "/HKLM.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\n"));
  // A photo larger than any picture file (sparse: a photo at its head), a
  // device named as a photo, and a photo cut short with an end marker after
  // it (a copy that stopped early).
  const std::string photoJpeg = Make("whole.jpg", "320x240");
  std::string bytes;
  ASSERT_TRUE(vexa::base::ReadFile(photoJpeg, &bytes));
  const std::string huge = Path("huge.jpg"), device = Path("zero.jpg"), cut = Path("cut.jpg");
  ASSERT_TRUE(vexa::base::WriteFileAtomic(huge, bytes));
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{100} << 30), 0);
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  ASSERT_TRUE(vexa::base::WriteFileAtomic(cut, bytes.substr(0, bytes.size() / 2) + "\xFF\xD9"));
  const std::string tooLarge = "a file of 100 GB, more than the 1152 MiB a picture file may be";
  const std::string out = Path("out.jpg");
  struct Row {
    std::string command;
    std::string message;
  } rows[] = {
      {"info " + huge, "IVEXAImgUtil::GetImageInfo - ltFile.GetInfo() failed - File is too large - -15 - " + huge +
                           " - File is too large: " + tooLarge},
      {"any2jpg " + huge + " " + out,
       "IVEXAImgUtil::any2any - bmBase.Load failed - -15 - File is too large: " + huge + ": " + tooLarge},
      {"any2jpg " + device + " " + out,
       "IVEXAImgUtil::any2any - bmBase.Load failed - -5 - Error reading from file: " + device + ": not a regular file"},
      {"any2jpg " + cut + " " + out, "IVEXAImgUtil::any2any - bmBase.Load failed - -9 - File is truncated: " + cut +
                                         ": Corrupt JPEG data: premature end of data segment"},
      {"info " + folder, "IVEXAImgUtil::GetImageInfo - ltFile.GetInfo() failed - Error reading from file - -5 - " +
                             folder + " - Error reading from file: a folder, not a picture file"},
      {"any2jpg " + Path("none.png") + " " + out,
       "IVEXAImgUtil::any2any - bmBase.Load failed - -4 - File not found: " + Path("none.png") +
           ": No such file or directory"},
      // A source that cannot be read is named with the system's reason.
      {"resize " + Path("MISSING.jpg") + " " + out + " 10 10",
       "IVEXAImgUtil::ResizeStill - bmSrc.Load failed - -4 - File not found: " + Path("MISSING.jpg") +
           ": No such file or directory"},
      {"resize " + photo + "/MISSING.jpg " + out + " 10 10 --box",
       "IVEXAImgUtil::ResizeStill - bmSrc.Load failed - -4 - File not found: " + photo +
           "/MISSING.jpg: Not a directory"},
      {"resize " + folder + " " + out + " 10 10",
       "IVEXAImgUtil::ResizeStill - bmSrc.Load failed - -5 - Error reading from file: " + folder +
           ": a folder, not a picture file"},
      {"resize " + fifo + " " + out + " 10 10",
       "IVEXAImgUtil::ResizeStill - bmSrc.Load failed - -5 - Error reading from file: " + fifo +
           ": not a regular file"},
      {"any2jpg " + fifo + " " + out,
       "IVEXAImgUtil::any2any - bmBase.Load failed - -5 - Error reading from file: " + fifo + ": not a regular file"},
      {"any2jpg " + folder + " " + out,
       "IVEXAImgUtil::any2any - bmBase.Load failed - -5 - Error reading from file: " + folder +
           ": a folder, not a picture file"},
      {"resize " + photo + " " + out + " 100000 100000 --box",
       "IVEXAImgUtil::ResizeStill - bmDest.Create failed - -11 - Image dimensions are too large"},
      // A user's registry file that cannot be parsed: its line, not "class
      // not registered".
      {"env VEXA_REGISTRY_DIR=" + registry + " " + tool_ + " any2jpg " + photo + " " + out,
       "the registry cannot be read: " + registry +
           "/HKLM.reg line 2: key line without ']'. It is this user's own registry file: mend that line, or move the "
           "file out of the way to start again from the defaults (the settings it holds go with it)"},
  };
  for (const Row& r : rows) {
    std::string said;
    const std::string command = r.command.rfind("env ", 0) == 0 ? r.command : tool_ + " " + r.command;
    EXPECT_EQ(Shell(command, &said), 1) << r.command;
    EXPECT_EQ(said, "vexa-img: " + r.message + "\n") << r.command;
    EXPECT_FALSE(vexa::base::FileExists(out)) << r.command;
  }
}

// Outputs that must not be replaced by a regular file, through the tool: a
// link, a folder, a device (written as it is), another user's file; and a
// derivative that names its source. Each says why, and what was on disk
// stays as it was.
TEST_F(VexaImgToolTest, OutputsAreReplacedOnlyWhenTheyMayBe) {
  const std::string photo = Make("p.png", "64x48");
  const std::string target = Path("target.jpg");
  ASSERT_TRUE(vexa::base::WriteFileAtomic(target, "kept"));
  const std::string link = Path("link.jpg");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string folder = Path("folder.jpg");
  ASSERT_TRUE(vexa::base::MakeDirs(folder));
  const std::string save = "IVEXAImgUtil::any2any - bmBase.Save failed - -6 - Error writing to file: ";
  struct Row {
    std::string command, message;
  } rows[] = {
      {"any2jpg " + photo + " " + link,
       save + "'" + link + "' is a symbolic link; it is not replaced (name the file it points to)"},
      {"any2jpg " + photo + " " + folder, save + "'" + folder + "' is a folder"},
      {"any2jpg " + photo + " /dev/full", save + "cannot write '/dev/full': No space left on device"},
      {"derivatives " + photo + " 0 " + Path("a.jpg") + " " + photo + " 160 160 " + Path("w.jpg") + " 640 640",
       "CVEXAImgUtil::CreateStillDerivatives - thumbResStill names origStill, which it would overwrite"},
  };
  for (const Row& r : rows) {
    std::string said;
    EXPECT_EQ(Shell(tool_ + " " + r.command, &said), 1) << r.command;
    EXPECT_EQ(said, "vexa-img: " + r.message + "\n") << r.command;
  }
  std::string kept;
  vexa::base::ReadFile(target, &kept);
  EXPECT_EQ(kept, "kept");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(vexa::base::FileExists(Path("a.jpg")) || vexa::base::FileExists(Path("w.jpg")));

  // A device node named as the output is written as it is, and stays one.
  const std::string device = Path("null-device");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    std::string said;
    EXPECT_EQ(Shell(tool_ + " any2jpg " + photo + " " + device, &said), 0) << said;
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  // Another user's file in a folder everybody may write: the user may not
  // replace it, and it keeps its content and its owner.
  std::string noOtherUser;
  if (::geteuid() != 0) {
    std::printf("skipped: another user's file (needs root)\n");
  } else if (vexa::testsupport::OtherUserBuildDir(&noOtherUser).empty()) {
    std::printf("skipped: another user's file (%s)\n", noOtherUser.c_str());
  } else {
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(photo.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    std::string said;
    // The other user has a world of their own: no registry layer, data or
    // runtime folder of this process (which they could not read anyway).
    EXPECT_EQ(Shell(vexa::testsupport::AsUser(vexa::testsupport::kNobodyId) +
                        "env -u VEXA_REGISTRY_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME "
                        "-u XDG_STATE_HOME -u XDG_RUNTIME_DIR HOME=/nonexistent " +
                        vexa::testsupport::OtherUserProgram("vexa-img") + " any2jpg " + photo + " " + target,
                    &said),
              1);
    EXPECT_EQ(said, "vexa-img: " + save + "'" + target + "' may not be written: Permission denied\n");
    vexa::base::ReadFile(target, &kept);
    EXPECT_EQ(kept, "kept");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
  }
}

// A title line too wide for the still is drawn smaller, one too long even
// at the smallest size is cut at a word, and the tool says which (the sizes
// and the words kept are the font's: only their shape is checked here).
TEST_F(VexaImgToolTest, TitleLineTooWideIsReported) {
  struct Case {
    const char* line2;
    const char* said;  // how standard error begins ("": nothing said)
    const char* ends;
  };
  const Case cases[] = {
      {"Fits", "", ""},
      {"Holiday in Brittany, summer 2024",
       "vexa-img: title line 2 is wider than the still at 18 points and is drawn at 1", " points\n"},
      {"A title line far too long for the width of any Video CD still picture",
       "vexa-img: warning: title line 2 is too long for the still even at 12 points and is cut: A title line far",
       "\u2026\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2);
    std::string said;
    ASSERT_EQ(Shell(tool_ + " title " + Path("t.jpg") + " 'Short' '" + c.line2 + "' ''", &said), 0);
    // Standard output (the file) and standard error, in either order.
    const std::string file = Path("t.jpg") + "\n";
    const std::size_t at = said.find(file);
    ASSERT_NE(at, std::string::npos) << said;
    said.erase(at, file.size());
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    EXPECT_TRUE(said.size() >= std::strlen(c.ends) && said.ends_with(c.ends)) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), *c.said ? 1 : 0) << said;
    EXPECT_EQ(Identify(Path("t.jpg")), "JPEG 1408x960");
  }
}

}  // namespace
