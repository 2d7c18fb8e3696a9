/*
 * Tests the MPEG-1 slide-show encoder VCDClassMPG1VideoEncode from the outside. Pictures are added
 * with captions and still times, the entries and estimates are checked, and runs are started,
 * waited for and read back through GetResult. Photos are made with ffmpeg's lavfi sources in the
 * scratch folder, and tests that need an external tool go through VEXA_REQUIRE_TOOL. The caption
 * tests decode the output to raw gray frames and find the bright caption pixels, then check them
 * against VCDTitleSafeArea and the measured text. The logging tests start the library's debug log
 * around a run and search the text it wrote.
 */
#include <chrono>
#include <cmath>
#include <filesystem>

#include "disclib/recorder/ComsLog.h"
#include "disclib/vcd/Bindings.h"
#include "disclib/vcd/CaptionLayout.h"
#include "disclib/vcd/VideoEncode.h"
#include "disclib/vcd/tests/EncodeFixtures.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/imaging/Text.h"
#include "tests/support/Waits.h"

namespace vexa::vcd::testing {
namespace {

using namespace std::chrono_literals;

class VideoEncodeTest : public ScratchTest {
 protected:
  // The helper libraries must bind, with a return of 1, before any encoder is used; ASSERT ends
  // the test here if they do not.
  void SetUp() override {
    ScratchTest::SetUp();
    ASSERT_EQ(VCDBindHelperLibraries(), 1);
  }
  // Renders one frame of the lavfi source into the scratch path. It uses EXPECT, not ASSERT,
  // because gtest's ASSERT macros compile only in functions returning void, so the path is
  // returned even if ffmpeg failed.
  std::string Photo(const std::string& name, const char* source = "testsrc2=size=800x600") {
    const std::string path = Path(name);
    EXPECT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i " + std::string(source) +
                    " -frames:v 1 '" + path + "'"),
              0);
    return path;
  }
  // Starts a run, waits a bounded time for it, and returns the state from GetResult; the picture
  // GetResult names is passed out through name when one is asked for.
  std::int32_t Run(VCDClassMPG1VideoEncode& e, const std::string& out, std::string* name = nullptr) {
    e.StartConversion(out.c_str());
    EXPECT_TRUE(e.WaitDone(testsupport::kWaitBound)) << testsupport::InVain("the video encoding to end");
    std::int32_t percent = 0, remaining = 0, done = 0;
    // GetProgress must still succeed once the run has ended; its three values are not checked.
    EXPECT_EQ(e.GetProgress(&percent, &remaining, &done), 1);
    const char* n = nullptr;
    const std::int32_t state = e.GetResult(&n);
    // A null name from GetResult becomes an empty string, so callers can print it in a failure
    // message.
    if (name) *name = n ? n : "";
    return state;
  }
};

TEST_F(VideoEncodeTest, PicturesBecomeEntries) {
  VEXA_REQUIRE_TOOL("ffmpeg");
  const std::string photo = Photo("p.jpg");
  VCDClassMPG1VideoEncode e;
  // Display time is 4000 ms and caption time is 1500 ms, so a captioned picture is split into a
  // 1500 ms captioned entry and a 2500 ms entry without a caption.
  e.SetStillTimes(4000, 1500);
  EXPECT_EQ(e.AddPicture(photo.c_str(), "Beach", 0), 1);  // caption 1500 ms, then 2500 ms without
  EXPECT_EQ(e.AddPicture(photo.c_str(), nullptr, 1), 1);  // one entry of 4000 ms
  EXPECT_EQ(e.AddPicture(photo.c_str(), "", 0), 1);       // an empty caption is none
  e.SetStillTimes(3000, 3000);
  // A file that does not exist is refused when it is added, through the wide-string entry point
  // too, and adds no entry.
  EXPECT_EQ(e.AddPictureW(u"missing.jpg", u"x", 0), 0);
  EXPECT_EQ(e.AddPicture(nullptr, nullptr, 0), 0);
  // When caption time equals display time, the captioned picture stays one entry of 3000 ms with
  // its caption.
  EXPECT_EQ(e.AddPicture(photo.c_str(), "Whole", 0), 1);  // the caption covers the display time
  const auto& x = e.entries();
  ASSERT_EQ(x.size(), 5u);
  EXPECT_EQ(x[0].caption, "Beach");
  EXPECT_EQ(x[0].durationMs, 1500);
  EXPECT_EQ(x[1].caption, "");
  EXPECT_EQ(x[1].durationMs, 2500);
  EXPECT_EQ(x[2].durationMs, 4000);
  EXPECT_EQ(x[2].flag, 1);
  EXPECT_EQ(x[3].durationMs, 4000);
  EXPECT_EQ(x[4].caption, "Whole");
  EXPECT_EQ(x[4].durationMs, 3000);
  // The entries add up to 1500 + 2500 + 4000 + 4000 + 3000 = 15000 ms, so the PCM size is 15 times
  // 176400 bytes and the estimate is 15 x 75 = 1125 sectors.
  EXPECT_EQ(e.GetPCMBytes(), 15 * 176400);
  EXPECT_EQ(e.EstimateSectors(), std::lround(15.0 * 75));

  // A caption time longer than the display time is cut down to the display time: 5000 becomes
  // 2000.
  e.SetStillTimes(2000, 5000);
  EXPECT_EQ(e.captionMs(), 2000);
}

TEST_F(VideoEncodeTest, FormatsAndEstimates) {
  VCDClassMPG1VideoEncode e;
  struct Row {
    int format, width, height, mode;
    float rate;
  };
  // Format 5 comes before format 4 in this table, so the last format set is 4, with mode 9.
  const Row rows[] = {{0, 352, 240, 5, 29.97f}, {1, 352, 240, 11, 24.0f}, {2, 352, 288, 6, 25.0f},
                      {3, 704, 480, 7, 29.97f}, {5, 704, 576, 8, 25.0f},  {4, 704, 576, 9, 25.0f}};
  for (const Row& r : rows) {
    e.SetVideoFormat(r.format);
    EXPECT_EQ(e.width(), r.width) << r.format;
    EXPECT_EQ(e.height(), r.height) << r.format;
    EXPECT_EQ(e.modeCode(), r.mode) << r.format;
    EXPECT_FLOAT_EQ(e.frameRate(), r.rate) << r.format;
  }
  // The expected 9 is the mode left by format 4 in the table's last row, so the check shows that
  // the unknown format kept the earlier state.
  e.SetVideoFormat(9);  // unknown: nothing changes
  EXPECT_EQ(e.modeCode(), 9);

  // 10 entries of 4000 ms at 704 wide: round(10 x 2.0) + 40 x 0.125 = 25.
  const std::string photo = Path("p.bmp");
  // The one-byte file is never decoded, because no run is started here; AddPicture still accepts
  // it and adds an entry.
  ASSERT_EQ(Shell("printf 'x' > '" + photo + "'"), 0);
  e.SetVideoFormat(3);
  // With a caption time of 0, a captioned picture stays one entry, so ten pictures make exactly
  // ten entries.
  e.SetStillTimes(4000, 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(e.AddPicture(photo.c_str(), "caption unused", 0), 1);
  ASSERT_EQ(e.entries().size(), 10u);
  // The 25 worked out above is scaled by VCDCPUScale and truncated to whole seconds.
  EXPECT_EQ(e.EstimateSeconds(), static_cast<std::int32_t>(25 * VCDCPUScale()));
  // However fast the processor, seconds of encoding are not estimated at 0.
  EXPECT_GT(e.EstimateSeconds(), 0);
}

TEST_F(VideoEncodeTest, TheTableLimitCountsBothHalvesOfACaptionSplit) {
  const std::string photo = Path("p.bmp");
  ASSERT_EQ(Shell("printf 'x' > '" + photo + "'"), 0);
  VCDClassMPG1VideoEncode e;
  // A caption time of 1000 ms is shorter than the display time of 4000 ms, so each captioned
  // picture takes two table entries.
  e.SetStillTimes(4000, 1000);
  for (std::size_t i = 0; i < VCDClassMPG1VideoEncode::kMaxEntries - 1; ++i) {
    ASSERT_EQ(e.AddPicture(photo.c_str(), nullptr, 0), 1);
  }
  // One entry is left: a captioned picture needs two and is refused whole.
  EXPECT_EQ(e.AddPicture(photo.c_str(), "two entries", 0), 0);
  EXPECT_EQ(e.entries().size(), VCDClassMPG1VideoEncode::kMaxEntries - 1);
  // The last free slot takes an uncaptioned picture; the next one is refused because the table is
  // full.
  EXPECT_EQ(e.AddPicture(photo.c_str(), nullptr, 0), 1);
  EXPECT_EQ(e.AddPicture(photo.c_str(), nullptr, 0), 0);
  EXPECT_EQ(e.entries().size(), VCDClassMPG1VideoEncode::kMaxEntries);
}

TEST_F(VideoEncodeTest, StillAndMotionStreamsOfRealPhotos) {
  VEXA_REQUIRE_TOOL("ffmpeg");
  VEXA_REQUIRE_TOOL("ffprobe");
  VEXA_REQUIRE_TOOL("vcdxminfo");
  // The two sources differ in size (800x600 and 640x480), so both are scaled to each format's
  // frame.
  const std::string a = Photo("a.jpg"), b = Photo("b.jpg", "mandelbrot=size=640x480");
  struct Row {
    int format;
    const char* out;
    int width, height;
  };
  const Row rows[] = {{0, "motion.mpg", 352, 240}, {3, "still.mpg", 704, 480}, {2, "pal.mpg", 352, 288}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.out);
    VCDClassMPG1VideoEncode e;
    e.SetVideoFormat(r.format);
    e.SetStillTimes(1000, 500);
    e.SetCaptionStyle("Arial", 14, 0, 10, 80);
    ASSERT_EQ(e.AddPicture(a.c_str(), "First", 0), 1);
    ASSERT_EQ(e.AddPicture(b.c_str(), nullptr, 0), 1);
    std::string name;
    // The run must succeed; on failure, the name GetResult gave is printed.
    ASSERT_EQ(Run(e, Path(r.out), &name), base::kWorkSuccess) << name;
    std::string probe;
    // ffprobe prints one key=value line per field, so the checks below search for substrings in
    // that output.
    ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of default=nw=1 '" +
                    Path(r.out) + "'", &probe), 0) << probe;
    EXPECT_NE(probe.find("codec_name=mpeg1video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(r.width)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(r.height)), std::string::npos) << probe;
    std::string info;
    // vcdxminfo must accept each file, which shows as an exit code of 0.
    EXPECT_EQ(Shell("vcdxminfo '" + Path(r.out) + "'", &info), 0) << info;
  }
}

// The bright pixels of a decoded frame: where white caption text was drawn
// on a black picture.
struct Ink {
  // Starting values that any pixel replaces; right stays -1 only when no pixel was bright.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom inclusive
  bool empty() const { return right < 0; }
};
// The gray file holds the frames back to back, each width x height bytes, and a pixel counts as
// ink when it is above 128. For example, frame 2 at 352x240 starts at byte 2 x 84480 = 168960.
Ink InkOf(const std::string& gray, std::size_t frame, int width, int height) {
  Ink ink;
  const std::size_t base = frame * static_cast<std::size_t>(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (static_cast<unsigned char>(gray[base + static_cast<std::size_t>(y * width + x)]) <= 128) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// Captions decoded from the slide show lie whole inside the television's
// title-safe area, with the style a caller gets without setting one and
// with one that asks for a place near the frame's corner.
TEST_F(VideoEncodeTest, CaptionsStayWholeInsideTheTitleSafeArea) {
  VEXA_REQUIRE_TOOL("ffmpeg");
  // The picture is all black, so the only bright pixels come from the drawn caption.
  const std::string black = Photo("black.jpg", "color=black:size=640x480");
  struct Caption {
    std::string text;
    int lines;  // 1: shown whole on one line; 2: broken onto two
  };
  const Caption captions[] = {
      {"Hello world, a caption", 1},
      {"Лес у озера", 1},
      {"Thirty characters of a captio" "n", 1},
      {"A very long caption that tells the whole story of a day at the lake with all our friends and family", 2},
      // Japanese without spaces breaks between characters, as its script
      // allows.
      {"\u590F\u4F11\u307F\u306E\u601D\u3044\u51FA\u5BB6\u65CF\u3067\u4EAC\u90FD\u65C5\u884C\u3068"
       "\u5948\u826F\u306E\u304A\u5BFA\u3092\u5DE1\u308B\u4E00\u9031\u9593\u306E\u65C5",
       2},
  };
  struct Row {
    const char* name;
    int format, width, height;
    double rate;
    int xPercent, yPercent;  // -1: the style is left as it is
  };
  // The first two rows keep the default caption style; the third moves it to 90 % on both axes
  // through SetCaptionStyle with the same font and points.
  const Row rows[] = {{"NTSC", 0, 352, 240, 29.97, -1, -1},
                      {"PAL", 2, 352, 288, 25.0, -1, -1},
                      {"NTSC asked for at 90 %", 0, 352, 240, 29.97, 90, 90}};
  // Text is measured with the default font and point size, which the third row also passes, so
  // every row is compared with the same style.
  imaging::TextStyle style;
  style.family = kVCDCaptionFont;
  style.pixelHeight = imaging::PointsToPixels(kVCDCaptionPoints);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VCDClassMPG1VideoEncode e;
    e.SetVideoFormat(r.format);
    // With equal times, each picture is a single captioned entry of 1500 ms, so picture i runs
    // from 1.5i s to 1.5i + 1.5 s.
    e.SetStillTimes(1500, 1500);
    if (r.xPercent >= 0) e.SetCaptionStyle(kVCDCaptionFont, kVCDCaptionPoints, 0, r.xPercent, r.yPercent);
    for (const Caption& c : captions) ASSERT_EQ(e.AddPicture(black.c_str(), c.text.c_str(), 0), 1);
    // Both paths are reused for every row; the -y flag lets ffmpeg overwrite the frames file from
    // the row before.
    const std::string out = Path("captions.mpg"), frames = Path("captions.gray");
    std::string name;
    ASSERT_EQ(Run(e, out, &name), base::kWorkSuccess) << name;
    std::string log;
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -i '" + out + "' -f rawvideo -pix_fmt gray '" + frames + "'", &log), 0)
        << log;
    std::string gray;
    ASSERT_TRUE(base::ReadFile(frames, &gray));
    const std::size_t frameBytes = static_cast<std::size_t>(r.width * r.height);
    const std::size_t count = gray.size() / frameBytes;
    const VCDFrameArea safe = VCDTitleSafeArea(r.width, r.height);
    for (std::size_t i = 0; i < std::size(captions); ++i) {
      const Caption& c = captions[i];
      SCOPED_TRACE(c.text);
      // The middle of the picture's time.
      const auto frame = static_cast<std::size_t>((1.5 * static_cast<double>(i) + 0.75) * r.rate);
      ASSERT_LT(frame, count);
      const Ink ink = InkOf(gray, frame, r.width, r.height);
      ASSERT_FALSE(ink.empty());
      // Inside the safe area, a pixel or two of the coding's ringing aside.
      EXPECT_GE(ink.left, safe.left - 2);
      EXPECT_LT(ink.right, safe.right + 2);
      EXPECT_GE(ink.top, safe.top - 2);
      EXPECT_LT(ink.bottom, safe.bottom + 2);
      imaging::TextExtent whole;
      ASSERT_TRUE(imaging::MeasureText(c.text, style, &whole).ok());
      // Line count is judged by height: less than 1.5 measured line heights means one line, and
      // more means the text was broken.
      if (c.lines == 1) {
        // Not cut: the text is as wide as the font draws it.
        EXPECT_GE(ink.right - ink.left + 1, whole.width * 85 / 100);
        EXPECT_LT(ink.bottom - ink.top + 1, whole.height * 3 / 2);
      } else {
        EXPECT_GT(ink.bottom - ink.top + 1, whole.height * 3 / 2);
      }
    }
  }
}

// A caption of any length ends in the time of a short one: it is shown on
// the lines the safe area holds, cut with the ellipsis, and the library's
// log names the picture whose caption was cut.
TEST_F(VideoEncodeTest, AnEndlessCaptionIsCutInsideTheSafeAreaAndLogged) {
  VEXA_REQUIRE_TOOL("ffmpeg");
  struct Caption {
    const char* picture;
    std::string text;
    bool cut;
  };
  const Caption captions[] = {
      {"hundred-thousand.jpg", std::string(100000, 'W'), true},
      {"fifty-mebibytes.jpg", std::string(std::size_t{50} << 20, 'W'), true},
      {"short.jpg", "Short", false},
  };
  VCDClassMPG1VideoEncode e;
  e.SetVideoFormat(0);
  e.SetStillTimes(1500, 1500);
  for (const Caption& c : captions) {
    // Each picture gets a file of its own, so the log line can name the picture whose caption was
    // cut.
    ASSERT_EQ(e.AddPicture(Photo(c.picture, "color=black:size=640x480").c_str(), c.text.c_str(), 0), 1);
  }
  const std::string log = Path("comslog.txt"), out = Path("long.mpg"), frames = Path("long.gray");
  // The log runs only around the encoding run, so its file holds that run's messages.
  discpak::ComsDebugLog().Start(log.c_str(), false);
  std::string name;
  const std::int32_t state = Run(e, out, &name);
  discpak::ComsDebugLog().Stop();
  ASSERT_EQ(state, base::kWorkSuccess) << name;

  std::string decoded;
  ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -i '" + out + "' -f rawvideo -pix_fmt gray '" + frames + "'", &decoded),
            0)
      << decoded;
  std::string gray, logged;
  ASSERT_TRUE(base::ReadFile(frames, &gray));
  ASSERT_TRUE(base::ReadFile(log, &logged));
  // Format 0 is 352x240, as FormatsAndEstimates checks.
  const VCDFrameArea safe = VCDTitleSafeArea(352, 240);
  imaging::TextStyle style;
  style.family = kVCDCaptionFont;
  style.pixelHeight = imaging::PointsToPixels(kVCDCaptionPoints);
  imaging::TextExtent line;
  // The height of a single W stands for the height of one line of caption text.
  ASSERT_TRUE(imaging::MeasureText("W", style, &line).ok());
  for (std::size_t i = 0; i < std::size(captions); ++i) {
    const Caption& c = captions[i];
    SCOPED_TRACE(c.picture);
    // This is the same middle-of-picture frame as in the test above, at format 0's rate of 29.97.
    const Ink ink = InkOf(gray, static_cast<std::size_t>((1.5 * static_cast<double>(i) + 0.75) * 29.97), 352, 240);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, safe.left - 2);
    EXPECT_LT(ink.right, safe.right + 2);
    EXPECT_LT(ink.bottom - ink.top + 1, line.height * 3 / 2);  // one line: a word has no place to break
    if (c.cut) {
      // A cut caption fills more than nine tenths of the safe width, measured in whole pixels.
      EXPECT_GT(ink.right - ink.left + 1, (safe.right - safe.left) * 9 / 10);
    }
    // The log must name the picture with the cut message exactly when its caption was cut, and
    // must not for the short caption.
    EXPECT_EQ(logged.find(std::string("Caption cut to fit the screen: ") + c.picture) != std::string::npos, c.cut)
        << logged;
  }
}

// A caption shown with characters no installed font has (drawn as boxes
// holding their code) is named in the library's log with those characters;
// characters some font has, and characters of a caption that are never
// shown, are not.
TEST_F(VideoEncodeTest, CaptionsWithCharactersNoFontHasAreLogged) {
  struct Caption {
    const char* picture;
    std::string text;
    const char* logged;  // nullptr: not named
  };
  // A character that appears twice in a caption is listed once in the log, in the order of its
  // first appearance.
  const Caption captions[] = {
      {"flag.jpg", "Paris \U0001F1EB\U0001F1F7", "U+1F1EB, U+1F1F7"},
      {"signs.jpg", "\uFDFA \uFDFD \uFDFA", "U+FDFA, U+FDFD"},
      {"scripts.jpg", "\u00C9t\u00E9 \U0001F600 \uC5EC\uB984 \u590F\u4F11\u307F", nullptr},
      {"unseen.jpg", std::string(1000, 'W') + " \U0001F1EB\U0001F1F7", nullptr},
  };
  VCDClassMPG1VideoEncode e;
  // The video format is not set, so these runs use the encoder's default format.
  e.SetStillTimes(1000, 1000);
  for (const Caption& c : captions) {
    ASSERT_EQ(e.AddPicture(Photo(c.picture, "color=black:size=640x480").c_str(), c.text.c_str(), 0), 1);
  }
  const std::string log = Path("comslog.txt");
  discpak::ComsDebugLog().Start(log.c_str(), false);
  std::string name;
  const std::int32_t state = Run(e, Path("boxes.mpg"), &name);
  discpak::ComsDebugLog().Stop();
  ASSERT_EQ(state, base::kWorkSuccess) << name;
  std::string logged;
  ASSERT_TRUE(base::ReadFile(log, &logged));
  for (const Caption& c : captions) {
    SCOPED_TRACE(c.picture);
    // The message line holds the picture name, which is a part of the scratch path passed to
    // AddPicture.
    const std::size_t at = logged.find(std::string("Caption with characters no font can draw: ") + c.picture);
    EXPECT_EQ(at != std::string::npos, c.logged != nullptr) << logged;
    if (at == std::string::npos || !c.logged) continue;
    // The next line of the log, after its time, names the characters.
    const std::size_t next = logged.find('\n', at) + 1;
    std::string line = logged.substr(next, logged.find('\n', next) - next);
    // The time at the start of the log line is removed by dropping the leading digits, dots and
    // spaces, and then trailing spaces are trimmed.
    line.erase(0, line.find_first_not_of("0123456789. "));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_EQ(line, std::string("Drawn as boxes: ") + c.logged);
  }
}

TEST_F(VideoEncodeTest, AMissingPictureOrACancelEndsTheRun) {
  VEXA_REQUIRE_TOOL("ffmpeg");
  const std::string a = Photo("a.jpg"), gone = Photo("gone.jpg");
  {
    VCDClassMPG1VideoEncode e;
    e.SetStillTimes(1000, 0);
    ASSERT_EQ(e.AddPicture(a.c_str(), nullptr, 0), 1);
    // The second picture exists when it is added and is removed before the run, so the failure
    // comes during encoding.
    ASSERT_EQ(e.AddPicture(gone.c_str(), nullptr, 0), 1);
    ASSERT_TRUE(base::RemoveAll(gone));
    std::string name;
    EXPECT_EQ(Run(e, Path("x.mpg"), &name), base::kWorkInputFailed);
    EXPECT_EQ(name, gone);
    const char16_t* wide = nullptr;
    EXPECT_EQ(e.GetResultW(&wide), base::kWorkInputFailed);
    // The wide name is compared with the narrow path widened one byte at a time.
    EXPECT_EQ(std::u16string(wide), std::u16string(gone.begin(), gone.end()));
    // The reason names the picture and what became of it.
    EXPECT_EQ(std::string(e.GetError()), "cannot open '" + gone + "': No such file or directory");
  }
  {
    // Cancelled before the first picture is asked for.
    VCDClassMPG1VideoEncode e;
    ASSERT_EQ(e.AddPicture(a.c_str(), nullptr, 0), 1);
    // A Cancel before StartConversion does not last, as the next comment says, so the run needs a
    // second Cancel after it starts.
    e.Cancel();
    e.StartConversion(Path("y.mpg").c_str());  // a new run clears the flag
    e.Cancel();
    ASSERT_TRUE(e.WaitDone(testsupport::kWaitBound)) << testsupport::InVain("the video encoding to end");
    // GetResult takes nullptr when the caller does not need the name.
    EXPECT_EQ(e.GetResult(nullptr), base::kWorkCancelled);
  }
}

TEST_F(VideoEncodeTest, TwoEncodersInOneProcess) {
  VEXA_REQUIRE_TOOL("ffmpeg");
  const std::string a = Photo("a.jpg");
  VCDClassMPG1VideoEncode x, y;
  for (auto* e : {&x, &y}) {
    e->SetStillTimes(500, 0);
    ASSERT_EQ(e->AddPicture(a.c_str(), nullptr, 0), 1);
  }
  // Only y moves to format 2 (352x288); x keeps the default format, so the two runs differ in
  // frame size.
  y.SetVideoFormat(2);
  x.StartConversion(Path("x.mpg").c_str());
  y.StartConversion(Path("y.mpg").c_str());
  ASSERT_TRUE(x.WaitDone(testsupport::kWaitBound)) << testsupport::InVain("the video encoding to end");
  ASSERT_TRUE(y.WaitDone(testsupport::kWaitBound)) << testsupport::InVain("the video encoding to end");
  EXPECT_EQ(x.GetResult(nullptr), base::kWorkSuccess);
  EXPECT_EQ(y.GetResult(nullptr), base::kWorkSuccess);
  // Each file holds more than 1000 bytes, which shows that both runs wrote output side by side.
  EXPECT_GT(std::filesystem::file_size(Path("x.mpg")), 1000u);
  EXPECT_GT(std::filesystem::file_size(Path("y.mpg")), 1000u);
}

}  // namespace
}  // namespace vexa::vcd::testing
