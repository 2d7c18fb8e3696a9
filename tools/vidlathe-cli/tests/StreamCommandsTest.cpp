// vidlathe-cli's commands over existing MPEG-1 files, against ffprobe.
#include <gtest/gtest.h>

#include <sstream>

#include "encoder/tests/StreamTestSupport.h"

namespace {

using namespace streamtest;

std::string Cli() { return std::string(VEXA_BUILD_DIR) + "/bin/vidlathe-cli"; }

// Returns the rest of the first line that begins with key and a space, or "" when there is none.
// For example, key "size" on the line "size 352x288" gives "352x288", but it does not match a line
// that starts with "sizes".
std::string Field(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// Builds a one-second PAL VCD file, then checks that the tool's "props" output agrees field by
// field with ffprobe's report on the same video stream.
TEST(StreamCommands, PropsPrintsWhatFfprobeReports) {
  REQUIRE_TOOL("ffmpeg");
  REQUIRE_TOOL("ffprobe");
  const std::string pal = MakeInput("cli-pal.mpg",
                                    "-f lavfi -i testsrc2=size=352x288:rate=25 -f lavfi -i "
                                    "sine=sample_rate=44100",
                                    "-t 1 -target pal-vcd");
  ASSERT_FALSE(pal.empty());
  int st = 0;
  const std::string out = Shell(Cli() + " props '" + pal + "'", &st);
  EXPECT_EQ(st, 0);
  // With csv=p=0, ffprobe prints one bare line in the order width,height,r_frame_rate,bit_rate,
  // which the getline calls below split apart.
  const std::string want = Shell("ffprobe -v error -select_streams v -show_entries "
                                 "stream=width,height,r_frame_rate,bit_rate -of csv=p=0 '" + pal + "'");
  // width,height,rate,bit rate
  std::string w, h, rate, bits;
  std::istringstream in(want);
  std::getline(in, w, ',');
  std::getline(in, h, ',');
  std::getline(in, rate, ',');
  std::getline(in, bits);
  EXPECT_EQ(Field(out, "size"), w + "x" + h);
  EXPECT_EQ(Field(out, "picture rate code"), "3 (25/s)");
  EXPECT_EQ(rate, "25/1");
  // The tool reports the bit rate in units of 400 bit/s, followed by the raw figure. For example,
  // 1150000 bit/s becomes 1150000 / 400 = 2875, printed as "2875 (1150000 bit/s)".
  EXPECT_EQ(Field(out, "bit rate"), std::to_string(std::stoi(bits) / 400) + " (" + bits + " bit/s)");
}

TEST(StreamCommands, ConcatMotionJoinsTwoInputs) {
  REQUIRE_TOOL("ffmpeg");
  const std::string src = "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -f lavfi -i sine=sample_rate=44100";
  const std::string x = MakeInput("cli-x.mpg", src, "-t 1 -target ntsc-vcd");
  const std::string y = MakeInput("cli-y.mpg", src, "-t 0.5 -target ntsc-vcd");
  ASSERT_FALSE(x.empty() || y.empty());
  const std::string out = ScratchPath("cli-joined.mpg");
  int st = 0;
  Shell(Cli() + " concat-motion 1 '" + out + "' '" + x + "' '" + y + "' 2>/dev/null", &st);
  ASSERT_EQ(st, 0);
  // With -xerror, ffmpeg stops at the first decoding error. Because stderr is merged into the
  // captured text, empty output together with status 0 means the joined file decodes cleanly to
  // the end.
  EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i '" + out + "' -f null - 2>&1", &st), "");
  EXPECT_EQ(st, 0);
  auto frames = [](const std::string& p) {
    // The leading "0" keeps std::stoi from throwing when ffprobe prints nothing. An empty result
    // gives "0", which is 0, and "30" gives "030", which is 30.
    return std::stoi("0" + Shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 '" + p + "'"));
  };
  EXPECT_EQ(frames(out), frames(x) + frames(y));
  // Misuse is refused with the usage text.
  Shell(Cli() + " concat-motion 2>/dev/null", &st);
  EXPECT_NE(st, 0);
  Shell(Cli() + " concat-motion 9 '" + out + "' '" + x + "' 2>/dev/null", &st);
  EXPECT_NE(st, 0);
  // A mode is read whole: one past an int is not wrapped into mode 1, nor
  // is one with a sign or a blank read as one.
  for (const char* mode : {"4294967297", "+1", "' 1'", "1x"}) {
    // Because the mode sits outside the quotes, the shell strips the quotes from "' 1'" and the
    // tool receives " 1" with its leading blank. Status 2 is expected here, unlike the unchecked
    // nonzero status of the usage cases above.
    Shell(Cli() + " concat-motion " + mode + " '" + out + "' '" + x + "' '" + y + "' 2>/dev/null", &st);
    EXPECT_EQ(st, 2) << mode;
  }
}

}  // namespace
