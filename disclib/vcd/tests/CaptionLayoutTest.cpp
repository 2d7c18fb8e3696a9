// Where captions go on a television frame, measured by a stand-in font whose
// every character is 8 pixels wide and whose lines are 18 pixels high: a
// 352 x 240 frame's title-safe area is x 35..317 (35 characters) and
// y 24..216.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disclib/vcd/CaptionLayout.h"
#include "platform/base/Text.h"

namespace vexa::vcd::testing {
namespace {

constexpr std::int32_t kCharWidth = 8, kLineHeight = 18;

bool Measure(std::string_view text, std::int32_t* w, std::int32_t* h) {
  *w = kCharWidth * static_cast<std::int32_t>(base::Utf8Length(text));
  *h = kLineHeight;
  return true;
}

struct Line {
  std::string text;
  std::int32_t x, y;
  bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << '"' << l.text << "\" at " << l.x << ',' << l.y;
}

std::vector<Line> LayOut(std::string_view caption, std::int32_t x, std::int32_t y, std::int32_t w = 352,
                         std::int32_t h = 240) {
  std::vector<Line> out;
  for (const VCDCaptionLine& l : VCDLayOutCaption(caption, x, y, w, h, Measure)) out.push_back({l.text, l.x, l.y});
  return out;
}

TEST(CaptionLayoutTest, TheTitleSafeAreaIsTheMiddleEightyPercent) {
  struct Case {
    std::int32_t width, height;
    VCDFrameArea safe;
  };
  for (const Case& c : {Case{352, 240, {35, 24, 317, 216}}, Case{352, 288, {35, 28, 317, 260}},
                        Case{704, 480, {70, 48, 634, 432}}, Case{704, 576, {70, 57, 634, 519}}}) {
    const VCDFrameArea a = VCDTitleSafeArea(c.width, c.height);
    EXPECT_EQ(a.left, c.safe.left) << c.width;
    EXPECT_EQ(a.top, c.safe.top) << c.height;
    EXPECT_EQ(a.right, c.safe.right) << c.width;
    EXPECT_EQ(a.bottom, c.safe.bottom) << c.height;
  }
}

TEST(CaptionLayoutTest, ACaptionIsMovedBrokenOrShortenedIntoTheSafeArea) {
  const std::string thirty = "Thirty characters of a captio";  // 29 + the "n" below
  struct Case {
    const char* name;
    std::string caption;
    std::int32_t x, y;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"where it was asked for", "Hello world, a caption", 35, 192, {{"Hello world, a caption", 35, 192}}},
      // At 90 % of the frame a 22-character caption would run off the right
      // edge: it ends at the safe area's edge instead.
      {"moved in from the right and the bottom", "Hello world, a caption", 316, 216,
       {{"Hello world, a caption", 317 - 22 * 8, 216 - 18}}},
      {"moved in from the top left", "Лес у озера", 0, 0, {{"Лес у озера", 35, 24}}},
      {"thirty characters on one line", thirty + "n", 35, 192, {{thirty + "n", 35, 192}}},
      {"spaces between words are one space", "  two   words ", 35, 192, {{"two words", 35, 192}}},
      // 40 characters: broken at the last space that leaves the line within
      // 35 characters; the block rises so that both lines stay inside.
      {"broken at a word", "The quick brown fox jumps over the dog!!", 35, 192,
       {{"The quick brown fox jumps over the", 35, 180}, {"dog!!", 35, 198}}},
      // More than two lines hold: the second gives up words for the ellipsis.
      {"shortened at a word", "one two three four five six seven eight nine ten eleven twelve thirteen fourteen", 35,
       192, {{"one two three four five six seven", 35, 180}, {"eight nine ten eleven twelve…", 35, 198}}},
      // One word longer than a line can only be cut between characters.
      {"a word longer than the line", std::string(50, 'W'), 35, 192, {{std::string(34, 'W') + "…", 35, 192}}},
      {"a long word after a short one", "Hi " + std::string(50, 'W'), 35, 192,
       {{"Hi", 35, 180}, {std::string(34, 'W') + "…", 35, 198}}},
      {"nothing to show", " \t ", 35, 192, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Line> lines = LayOut(c.caption, c.x, c.y);
    EXPECT_EQ(lines, c.lines);
    for (const Line& l : lines) {
      EXPECT_GE(l.x, 35);
      EXPECT_LE(l.x + kCharWidth * static_cast<std::int32_t>(base::Utf8Length(l.text)), 317) << l;
      EXPECT_GE(l.y, 24);
      EXPECT_LE(l.y + kLineHeight, 216) << l;
    }
  }
}

// A caption breaks where its script lets a line end: Chinese and Japanese
// without spaces between characters, onto two lines as other scripts do;
// a cut inside a word falls between grapheme clusters, never inside a
// flag, an emoji sequence or a letter with its accent; white space of any
// kind written in it is one space.
TEST(CaptionLayoutTest, ACaptionBreaksWhereItsScriptAllows) {
  auto times = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string kyoto = "\u4EAC\u90FD\u65C5\u884C";  // four ideographs
  const std::string france = "\U0001F1EB\U0001F1F7", family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string accented = "e\u0301", jamo = "\u1112\u1161\u11AB";  // a syllable of three jamo
  struct Case {
    const char* name;
    std::string caption;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      // Before: one line of 34 characters and the ellipsis.
      {"Chinese without spaces on two lines", times(kyoto, 12) + "\u4EAC\u90FD",
       {{times(kyoto, 8) + "\u4EAC\u90FD\u65C5", 35, 180}, {"\u884C" + times(kyoto, 3) + "\u4EAC\u90FD", 35, 198}}},
      {"Chinese without spaces shortened at a character", times(kyoto, 20),
       {{times(kyoto, 8) + "\u4EAC\u90FD\u65C5", 35, 180},
        {"\u884C" + times(kyoto, 8) + "\u4EAC" + "…", 35, 198}}},
      {"flags break between flags and are never split", "A" + times(france, 100),
       {{"A" + times(france, 17), 35, 180}, {times(france, 17) + "…", 35, 198}}},
      {"a family joined by ZWJ stays whole", "AB" + times(family, 10),
       {{"AB" + times(family, 6), 35, 180}, {times(family, 4), 35, 198}}},
      {"an accent stays with its letter", "A" + times(accented, 40), {{"A" + times(accented, 16) + "…", 35, 192}}},
      {"Hangul syllables of jamo stay whole", "AB" + times(jamo, 30),
       {{"AB" + times(jamo, 11), 35, 180}, {times(jamo, 11) + "…", 35, 198}}},
      {"line and paragraph separators flow on", "Our\u2028summer\u2029holiday\u0085at\vthe\fsea",
       {{"Our summer holiday at the sea", 35, 192}}},
      {"an album's indented text", "\n      Our summer\r\n\tholiday\n    ", {{"Our summer holiday", 35, 192}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LayOut(c.caption, 35, 192), c.lines);
  }
}

TEST(CaptionLayoutTest, ALineOnlyTheSafeAreaHoldsAndNothingUnmeasured) {
  // A frame whose safe area is 20 pixels high holds one line of 18.
  EXPECT_EQ(LayOut("one two three four five six seven eight nine ten", 0, 0, 352, 25),
            (std::vector<Line>{{"one two three four five six seven…", 35, 2}}));
  const auto failing = [](std::string_view, std::int32_t*, std::int32_t*) { return false; };
  EXPECT_TRUE(VCDLayOutCaption("Hello", 35, 192, 352, 240, failing).empty());
  EXPECT_TRUE(VCDLayOutCaption("Hello", 35, 192, 352, 240, nullptr).empty());
  // A font's measure of a long text that overflowed below 0 is far too wide,
  // not narrow enough to fit.
  const auto overflowing = [](std::string_view text, std::int32_t* w, std::int32_t* h) {
    Measure(text, w, h);
    if (*w > 400) *w = -*w;
    return true;
  };
  std::vector<std::string> lines;
  for (const VCDCaptionLine& l : VCDLayOutCaption(std::string(60, 'W'), 35, 192, 352, 240, overflowing)) {
    lines.push_back(l.text);
  }
  EXPECT_EQ(lines, std::vector<std::string>{std::string(34, 'W') + "…"});
}

// A caption of any length costs what its two lines show: the font is never
// asked about more than the laid-out part of it, however long the caption,
// and one that holds more than is shown says so and ends with the ellipsis.
TEST(CaptionLayoutTest, ALongCaptionIsMeasuredOnlyAsFarAsItIsShown) {
  constexpr char kZeroWidth[] = "\u200b";  // measured 0 pixels wide below
  std::size_t measuredChars = 0, longest = 0;
  const auto counting = [&](std::string_view text, std::int32_t* w, std::int32_t* h) {
    const std::size_t chars = base::Utf8Length(text);
    measuredChars += chars;
    longest = std::max(longest, chars);
    std::size_t zero = 0;
    for (std::size_t at = text.find(kZeroWidth); at != std::string_view::npos; at = text.find(kZeroWidth, at + 1)) {
      ++zero;
    }
    *w = kCharWidth * static_cast<std::int32_t>(chars - zero);
    *h = kLineHeight;
    return true;
  };
  auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out, block(piece);
    for (std::size_t t = times; t > 0; t >>= 1) {
      if (t & 1) out += block;
      if (t > 1) block += block;
    }
    return out;
  };
  const std::string cutWord = std::string(34, 'W') + "…";
  const std::string aLine = repeat("a ", 17) + "a";  // 35 characters
  struct Case {
    const char* name;
    std::string caption;
    std::vector<std::string> lines;
    bool shortened;
  };
  const Case cases[] = {
      {"one word of 2,000 letters", std::string(2000, 'W'), {cutWord}, true},
      {"one word of 20,000 letters", std::string(20000, 'W'), {cutWord}, true},
      {"one word of 100,000 letters", std::string(100000, 'W'), {cutWord}, true},
      {"one word of 50 MiB", std::string(std::size_t{50} << 20, 'W'), {cutWord}, true},
      {"100,000 words of one letter", repeat("a ", 100000), {aLine, repeat("a ", 16) + "a…"}, true},
      {"a short word after 50 MiB of spaces", std::string(std::size_t{50} << 20, ' ') + "end", {"end"}, false},
      // Characters without width fit any line: beyond the bound the rest is
      // left unmeasured all the same, and the caption still ends shortened.
      {"50 MiB of characters without width", repeat(kZeroWidth, (std::size_t{50} << 20) / 3),
       {repeat(kZeroWidth, kVCDCaptionMostChars) + "…"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    measuredChars = longest = 0;
    bool shortened = !c.shortened;
    std::vector<std::string> lines;
    for (const VCDCaptionLine& l : VCDLayOutCaption(c.caption, 35, 192, 352, 240, counting, &shortened)) {
      lines.push_back(l.text);
    }
    EXPECT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < std::min(lines.size(), c.lines.size()); ++i) {
      EXPECT_TRUE(lines[i] == c.lines[i]) << "line " << i + 1 << " is " << base::Utf8CutChars(lines[i], 80) << "...";
    }
    EXPECT_EQ(shortened, c.shortened);
    // Never the whole of a long caption at once, and a few lines' worth in all.
    ASSERT_LE(longest, kVCDCaptionMostChars + 1);
    ASSERT_LE(measuredChars, 8 * kVCDCaptionMostChars);
  }
}

}  // namespace
}  // namespace vexa::vcd::testing
