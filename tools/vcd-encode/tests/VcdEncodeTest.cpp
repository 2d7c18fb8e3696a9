// vcd-encode end to end: three music files of different kinds become one
// Layer II file of their summed duration; two photos become a motion stream
// multiplexed with it. Checked by ffprobe.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/base/Path.h"
#include "tests/support/Checkers.h"
#include "tests/support/FileTree.h"

namespace {

using vexa::testsupport::Shell;

using vexa::testsupport::HaveProgram;

TEST(VcdEncodeTest, MusicAndPictures) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) {
    if (vexa::testsupport::CheckersRequired()) FAIL() << "ffmpeg missing";
    GTEST_SKIP() << "ffmpeg missing";
  }
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-");
  ::setenv("VEXA_REGISTRY_DIR", dir.c_str(), 1);
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vcd-encode";
  const std::string tone = "-f lavfi -i \"aevalsrc=0.4*sin(330*2*PI*t)|0.4*sin(440*2*PI*t):s=44100:d=";
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y " + tone + "3\" -ar 48000 -c:a libmp3lame " + dir + "/a.mp3"), 0);
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y " + tone + "2\" -c:a wmav2 " + dir + "/b.wma"), 0);
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y " + tone + "2\" -ar 11025 -ac 1 " + dir + "/c.wav"), 0);
  std::string out;
  ASSERT_EQ(Shell("'" + tool + "' audio " + dir + "/DISCPAK.MP2 " + dir + "/a.mp3 " + dir + "/b.wma " + dir + "/c.wav",
                  &out),
            0)
      << out;
  std::string probe;
  ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate:format=duration "
                  "-of default=nw=1 " + dir + "/DISCPAK.MP2", &probe), 0);
  EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("bit_rate=224000"), std::string::npos) << probe;
  EXPECT_NEAR(std::atof(probe.c_str() + probe.find("duration=") + 9), 7.0, 0.1) << probe;

  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x480 -frames:v 1 " + dir + "/p1.jpg"), 0);
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i mandelbrot=size=640x480 -frames:v 1 " + dir + "/p2.jpg"), 0);
  ASSERT_EQ(Shell("'" + tool + "' video -f 0 -t 3500 -c 1000 -a " + dir + "/DISCPAK.MP2 " + dir + "/DISCPAK.DAT " + dir +
                  "/p1.jpg::Hello " + dir + "/p2.jpg", &out),
            0)
      << out;
  ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name -of default=nw=1 " + dir + "/DISCPAK.DAT", &probe), 0);
  EXPECT_NE(probe.find("codec_name=mpeg1video"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;

  // A failure exits with 1, the file named; a bad command line with 2.
  EXPECT_EQ(Shell("'" + tool + "' audio " + dir + "/x.mp2 " + dir + "/none.mp3", &out), 1);
  EXPECT_NE(out.find("none.mp3"), std::string::npos) << out;
  EXPECT_EQ(Shell("'" + tool + "' bogus", &out), 2);

  // An output that is one of the inputs is refused, and the input kept.
  std::string music, picture;
  ASSERT_TRUE(vexa::base::ReadFile(dir + "/a.mp3", &music));
  ASSERT_TRUE(vexa::base::ReadFile(dir + "/p1.jpg", &picture));
  for (const std::string& args : {"audio " + dir + "/a.mp3 " + dir + "/c.wav " + dir + "/a.mp3",
                                  "video " + dir + "/p1.jpg " + dir + "/p2.jpg " + dir + "/p1.jpg::Caption",
                                  "video -a " + dir + "/a.mp3 " + dir + "/a.mp3 " + dir + "/p2.jpg"}) {
    EXPECT_EQ(Shell("'" + tool + "' " + args, &out), 2) << args;
    EXPECT_NE(out.find("is the input"), std::string::npos) << out;
  }
  std::string after;
  ASSERT_TRUE(vexa::base::ReadFile(dir + "/a.mp3", &after));
  EXPECT_TRUE(after == music);
  ASSERT_TRUE(vexa::base::ReadFile(dir + "/p1.jpg", &after));
  EXPECT_TRUE(after == picture);
  vexa::base::RemoveAll(dir);
}

// A picture or the music that is a FIFO or a device is refused when it is
// given (nothing waits for a FIFO's writer), and a picture that cannot be
// drawn (damaged, not a picture, larger than any picture file, of more
// pixels than any picture) fails when its turn comes; each is named with the
// reason the file check or the picture reader gives, with status 1, and no
// stream is left.
TEST(VcdEncodeTest, BadPicturesAndMusicAreNamedWithTheirReason) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-");
  const std::string registry = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-registry-");
  ::setenv("VEXA_REGISTRY_DIR", registry.c_str(), 1);
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vcd-encode";
  std::string photo;
  ASSERT_TRUE(vexa::base::ReadFile(std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples/photos/boats.jpg", &photo));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/p.jpg", photo));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/huge.jpg", photo));
  ASSERT_EQ(::truncate((dir + "/huge.jpg").c_str(), std::int64_t{100} << 30), 0);
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/cut.jpg", photo.substr(0, photo.size() / 3)));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/text.jpg", "these are words, not a picture\n"));
  // A BMP header of 20000 x 20000 pixels, and nothing after it.
  std::string wide("BM", 2);
  auto put32 = [&wide](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wide.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto put16 = [&wide](std::uint16_t v) {
    for (int i = 0; i < 2; ++i) wide.push_back(static_cast<char>(v >> (8 * i)));
  };
  put32(54 + 16), put32(0), put32(54);
  put32(40), put32(20000), put32(20000), put16(1), put16(24);
  for (int i = 0; i < 6; ++i) put32(0);
  wide += std::string(16, '\0');
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/wide.bmp", wide));
  ASSERT_EQ(::mkfifo((dir + "/fifo.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "/fifo.mp2").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero.jpg").c_str()), 0);
  const std::string added = "vcd-encode: the picture cannot be added: ";
  const std::string failed = "vcd-encode: video failed with state 2: cannot draw ";
  struct Case {
    std::string options, pictures;
    std::string said;    // how the last line it says begins
    std::string reason;  // and what it holds after that
  } cases[] = {
      {"", dir + "/fifo.jpg", added, "'" + dir + "/fifo.jpg' is a FIFO, not a regular file"},
      {"", dir + "/zero.jpg", added, "'" + dir + "/zero.jpg' is a character device, not a regular file"},
      {"", dir + "/none.jpg", added, "cannot open '" + dir + "/none.jpg': No such file or directory"},
      {"-a " + dir + "/fifo.mp2", dir + "/p.jpg", "vcd-encode: the music cannot be used: ",
       "'" + dir + "/fifo.mp2' is a FIFO, not a regular file"},
      {"", dir + "/p.jpg " + dir + "/huge.jpg", failed + "'" + dir + "/huge.jpg': ",
       "File is too large: " + dir + "/huge.jpg: a file of 100 GB, more than the 1152 MiB a picture file may be"},
      {"", dir + "/cut.jpg " + dir + "/p.jpg", failed + "'" + dir + "/cut.jpg': ", "File is truncated"},
      {"", dir + "/p.jpg " + dir + "/text.jpg", failed + "'" + dir + "/text.jpg': ", "Invalid file format"},
      {"", dir + "/wide.bmp", failed + "'" + dir + "/wide.bmp': ", "Image dimensions are too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pictures);
    std::string out;
    EXPECT_EQ(Shell("'" + tool + "' video -f 3 " + c.options + " " + dir + "/out.mpg " + c.pictures, &out), 1) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    const std::string last = out.substr(out.rfind('\n') + 1);
    EXPECT_EQ(last.substr(0, c.said.size()), c.said) << out;
    EXPECT_NE(last.find(c.reason, c.said.size()), std::string::npos) << out;
    EXPECT_FALSE(vexa::base::FileExists(dir + "/out.mpg"));
  }
  ::unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
  vexa::base::RemoveAll(registry);
}

// Music that is no regular file is refused at once, as what it is, before
// anything is read: a FIFO (which a reader would wait on for a writer that
// never comes) and a folder, whatever its name. A file that is not there,
// and a regular file of another kind, are told as before. Nothing is
// written.
TEST(VcdEncodeTest, MusicThatIsNoRegularFileIsRefusedAtOnce) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-");
  const std::string registry = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-registry-");
  ::setenv("VEXA_REGISTRY_DIR", registry.c_str(), 1);
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vcd-encode";
  ASSERT_EQ(::mkfifo((dir + "/f.mp3").c_str(), 0600), 0);
  ASSERT_TRUE(vexa::base::MakeDirs(dir + "/d.mp3"));
  ASSERT_TRUE(vexa::base::MakeDirs(dir + "/songs"));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/notes.txt", "words\n"));
  const struct {
    std::string music;
    std::string said;
  } cases[] = {
      {dir + "/f.mp3", "'" + dir + "/f.mp3' is a FIFO, not a regular file"},
      {dir + "/d.mp3", "'" + dir + "/d.mp3' is a folder, not a regular file"},
      {dir + "/songs", "'" + dir + "/songs' is a folder, not a regular file"},
      {dir + "/none", dir + "/none: it cannot be opened for reading"},
      {dir + "/notes.txt", dir + "/notes.txt: it is not a WAV, MP3 or WMA file (by its name)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.music);
    std::string out;
    EXPECT_EQ(Shell("timeout 60 '" + tool + "' audio " + dir + "/out.mp2 " + c.music, &out), 1) << out;
    EXPECT_EQ(out, "vcd-encode: " + c.said + "\n");
    EXPECT_FALSE(vexa::base::FileExists(dir + "/out.mp2"));
  }
  ::unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
  vexa::base::RemoveAll(registry);
}

// An output whose folder is missing or takes no new file (a read-only file
// system) is told at once, in the system's words, before a file is read or
// encoded: nothing is encoded only to fail at the end.
TEST(VcdEncodeTest, AnOutputThatCannotBeMadeIsToldBeforeTheEncoding) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-");
  const std::string registry = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-registry-");
  ::setenv("VEXA_REGISTRY_DIR", registry.c_str(), 1);
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vcd-encode";
  const std::string samples = std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples";
  const std::string music = samples + "/music/theme.mp3", photo = samples + "/photos/boats.jpg";
  const std::string readOnly = dir + "/ro";
  ASSERT_TRUE(vexa::base::MakeDirs(readOnly));
  const std::string mounted = vexa::testsupport::ReadOnlyFolderPrefix(readOnly);
  struct Case {
    bool readOnlyMount;  // run with the folder mounted read-only
    std::string args;
    std::string output;
    std::string reason;
  } const cases[] = {
      {true, "audio " + readOnly + "/out.mp2 " + music, readOnly + "/out.mp2", "Read-only file system"},
      {true, "video -f 3 " + readOnly + "/out.mpg " + photo, readOnly + "/out.mpg", "Read-only file system"},
      {false, "audio " + dir + "/missing/out.mp2 " + music, dir + "/missing/out.mp2", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    if (c.readOnlyMount && mounted.empty()) {
      std::printf("skipped: %s (no mount namespace for a read-only folder)\n", c.args.c_str());
      continue;
    }
    std::string out;
    EXPECT_EQ(Shell((c.readOnlyMount ? mounted : "") + "'" + tool + "' " + c.args, &out), 1) << out;
    const std::string folder = c.output.substr(0, c.output.rfind('/'));
    EXPECT_EQ(out, "vcd-encode: cannot create a file in '" + folder + "' for '" + c.output + "': " + c.reason + "\n");
  }
  EXPECT_TRUE(vexa::testsupport::FileTree(readOnly).empty());
  ::unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
  vexa::base::RemoveAll(registry);
}

// WAV files whose head lies about their byte rate (0, 1 and the largest
// there is) are music of the length they hold: 2 s each, 6 s in all, in
// the estimate it prints and in the Layer II file it makes, as ffprobe
// finds it.
TEST(VcdEncodeTest, WavFilesWhoseHeadLiesAboutTheirByteRateAreMusicOfTheirLength) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) {
    if (vexa::testsupport::CheckersRequired()) FAIL() << "ffmpeg missing";
    GTEST_SKIP() << "ffmpeg missing";
  }
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-");
  const std::string registry = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-registry-");
  ::setenv("VEXA_REGISTRY_DIR", registry.c_str(), 1);
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vcd-encode";
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"aevalsrc=0.4*sin(330*2*PI*t)|0.4*sin(440*2*PI*t):"
                  "s=44100:d=2\" -c:a pcm_s16le " + dir + "/true.wav"),
            0);
  std::string wav;
  ASSERT_TRUE(vexa::base::ReadFile(dir + "/true.wav", &wav));
  std::string files;
  for (const std::uint32_t rate : {0u, 1u, 0xFFFFFFFFu}) {
    std::string lie = wav;
    for (int i = 0; i < 4; ++i) lie[28 + i] = static_cast<char>((rate >> (8 * i)) & 0xFF);
    const std::string name = dir + "/rate" + std::to_string(rate) + ".wav";
    ASSERT_TRUE(vexa::base::WriteFileAtomic(name, lie));
    files += " " + name;
    // Each alone is taken, the field of 0 too.
    std::string out;
    EXPECT_EQ(Shell("'" + tool + "' audio " + dir + "/one.mp2 " + name, &out), 0) << out;
    EXPECT_NE(out.find("1 files, about 84000 bytes, 24 sectors"), std::string::npos) << out;
  }
  std::string out;
  ASSERT_EQ(Shell("'" + tool + "' audio " + dir + "/all.mp2" + files, &out), 0) << out;
  EXPECT_NE(out.find("3 files, about 196000 bytes, 73 sectors"), std::string::npos) << out;
  std::string probe;
  ASSERT_EQ(Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + dir + "/all.mp2", &probe), 0);
  EXPECT_NEAR(std::atof(probe.c_str()), 6.0, 0.1) << probe;
  ::unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
  vexa::base::RemoveAll(registry);
}

// A show without music gets silence for its sound, made in a folder of the
// tool's own in TMPDIR: whatever the person has beside the output under the
// name such a file once had (a file, a link, a folder) keeps its bytes, the
// stream carries its silence, and nothing is left in TMPDIR.
TEST(VcdEncodeTest, TheSilenceOfAShowWithoutMusicLeavesTheFilesBesideTheOutputAlone) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-");
  const std::string registry = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-registry-");
  ::setenv("VEXA_REGISTRY_DIR", registry.c_str(), 1);
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vcd-encode";
  const std::string user = dir + "/user", tmp = dir + "/tmp";
  ASSERT_TRUE(vexa::base::MakeDirs(user));
  ASSERT_TRUE(vexa::base::MakeDirs(tmp));
  std::string photo;
  ASSERT_TRUE(vexa::base::ReadFile(std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples/photos/boats.jpg", &photo));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(user + "/p.jpg", photo));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/elsewhere.mp2", "THE PERSON'S OTHER FILE"));
  const std::string side = user + "/out.mpg.silence.mp2";
  struct Case {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"a file", [&] { return vexa::base::WriteFileAtomic(side, "THE PERSON'S OWN MUSIC"); }},
      {"a link", [&] { return ::symlink((dir + "/elsewhere.mp2").c_str(), side.c_str()) == 0; }},
      {"a folder", [&] { return vexa::base::MakeDirs(side) && vexa::base::WriteFileAtomic(side + "/a.txt", "kept"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vexa::base::RemoveAll(side);
    vexa::base::RemoveAll(user + "/out.mpg");
    ASSERT_TRUE(c.make());
    const auto before = vexa::testsupport::FileTree(user);
    std::string out;
    EXPECT_EQ(Shell("TMPDIR='" + tmp + "' '" + tool + "' video -f 3 " + user + "/out.mpg " + user + "/p.jpg", &out), 0)
        << out;
    auto after = vexa::testsupport::FileTree(user);
    EXPECT_EQ(after.erase(user + "/out.mpg"), 1u) << "no stream was made";
    EXPECT_TRUE(after == before) << "a file beside the output changed";
    std::string other;
    EXPECT_TRUE(vexa::base::ReadFile(dir + "/elsewhere.mp2", &other) && other == "THE PERSON'S OTHER FILE");
    EXPECT_TRUE(vexa::testsupport::FileTree(tmp).empty()) << "left in TMPDIR";
    if (!HaveProgram("ffprobe")) {
      if (vexa::testsupport::CheckersRequired()) FAIL() << "ffprobe missing";
      continue;
    }
    std::string probe;
    ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name -of default=nw=1 " + user + "/out.mpg", &probe), 0);
    EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
  }
  ::unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
  vexa::base::RemoveAll(registry);
}

// Options it does not know and values out of their range are refused with
// status 2 before anything is encoded (no format is guessed): the output is
// not made, an earlier one keeps its bytes, and so do the inputs.
TEST(VcdEncodeTest, BadOptionsAreRefusedWithStatus2) {
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-");
  const std::string registry = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-registry-");
  ::setenv("VEXA_REGISTRY_DIR", registry.c_str(), 1);
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vcd-encode";
  std::string photo;
  ASSERT_TRUE(vexa::base::ReadFile(std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples/photos/boats.jpg", &photo));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/p.jpg", photo));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/old.mpg", "AN EARLIER STREAM"));
  const std::string tail = " " + dir + "/old.mpg " + dir + "/p.jpg";
  struct Case {
    std::string options;
    std::string said;  // the first line it says
  } cases[] = {
      {"-f XYZ", "vcd-encode: -f: 'XYZ' is not one of the numbers it takes"},
      {"-f 6", "vcd-encode: -f: '6' is not one of the numbers it takes"},
      {"-f -1", "vcd-encode: -f: '-1' is not one of the numbers it takes"},
      {"-f 3x", "vcd-encode: -f: '3x' is not one of the numbers it takes"},
      {"-f ''", "vcd-encode: -f: '' is not one of the numbers it takes"},
      {"-t 0", "vcd-encode: -t: '0' is not one of the numbers it takes"},
      {"-c ten", "vcd-encode: -c: 'ten' is not one of the numbers it takes"},
      {"-q 1", "vcd-encode: -q: '1' is not one of the numbers it takes"},
      {"-q 99999999999999999999", "vcd-encode: -q: '99999999999999999999' is not one of the numbers it takes"},
      {"-q +16", "vcd-encode: -q: '+16' is not one of the numbers it takes"},
      {"-t ' 4000'", "vcd-encode: -t: ' 4000' is not one of the numbers it takes"},
      {"-x 1", "vcd-encode: unknown option -x"},
      {"-format 3", "vcd-encode: unknown option -format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto before = vexa::testsupport::FileTree(dir);
    std::string out;
    EXPECT_EQ(Shell("'" + tool + "' video " + c.options + tail, &out), 2) << out;
    EXPECT_EQ(out.substr(0, out.find('\n')), c.said) << out;
    EXPECT_TRUE(vexa::testsupport::FileTree(dir) == before) << "a file changed";
  }
  ::unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
  vexa::base::RemoveAll(registry);
}

// An overlay whose lower folder holds the photo, named through its mount as
// the input: the output named in the lower folder is that photo, though its
// device and inode differ. It is refused by its bytes, with status 2 before
// anything is encoded, and the photo keeps them; so is an output that is the
// music seen that way.
TEST(VcdEncodeTest, AnInputSeenThroughAnOverlayIsNotWrittenOver) {
  if (Shell("unshare -rm true") != 0) GTEST_SKIP() << "no mount namespace here";
  const std::string dir = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-overlay-");
  const std::string registry = vexa::base::MakeTempDir(vexa::base::TempDirectory(), "vexa-vcdencode-registry-");
  ::setenv("VEXA_REGISTRY_DIR", registry.c_str(), 1);
  const std::string tool = std::string(VEXA_BUILD_DIR) + "/bin/vcd-encode";
  std::string photo;
  ASSERT_TRUE(vexa::base::ReadFile(std::string(VEXA_TEST_SOURCE_DIR) + "/../../data/samples/photos/boats.jpg", &photo));
  for (const char* d : {"/photos", "/upper", "/work", "/merged"}) ASSERT_TRUE(vexa::base::MakeDirs(dir + d));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/photos/p.jpg", photo));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(dir + "/photos/music.mp2", std::string(4096, '\x55')));
  const std::string overlay =
      "unshare -rm sh -c 'mount -t overlay overlay -o \"lowerdir=$0/photos,upperdir=$0/upper,workdir=$0/work\" "
      "\"$0/merged\" && exec \"$@\"' '" +
      dir + "' ";
  std::string out;
  if (Shell(overlay + "true", &out) != 0) GTEST_SKIP() << "overlay file systems cannot be mounted here: " << out;
  struct Case {
    std::string args;
    std::string said;
  } cases[] = {
      {"video " + dir + "/photos/p.jpg " + dir + "/merged/p.jpg",
       "vcd-encode: the output '" + dir + "/photos/p.jpg' holds the same bytes as the input '" + dir +
           "/merged/p.jpg' (the same file seen through another mount, or a copy); give another output"},
      {"video -a " + dir + "/merged/music.mp2 " + dir + "/photos/music.mp2 " + dir + "/merged/p.jpg",
       "vcd-encode: the output '" + dir + "/photos/music.mp2' holds the same bytes as the input '" + dir +
           "/merged/music.mp2' (the same file seen through another mount, or a copy); give another output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto before = vexa::testsupport::FileTree(dir + "/photos");
    EXPECT_EQ(Shell(overlay + "'" + tool + "' " + c.args, &out), 2) << out;
    EXPECT_EQ(out.substr(0, out.find('\n')), c.said) << out;
    EXPECT_TRUE(vexa::testsupport::FileTree(dir + "/photos") == before) << "a file changed";
  }
  ::unsetenv("VEXA_REGISTRY_DIR");
  vexa::base::RemoveAll(dir);
  vexa::base::RemoveAll(registry);
}

}  // namespace
