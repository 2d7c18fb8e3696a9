// The rule that fits a printed title line into its box, with a measure
// whose widths are easy to count: each character one unit of a tenth of the
// size, a space half a unit, a Han character two. What the pages make of it
// is checked on paper in TitleBoxesTest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "printing/kvprint/TitleFit.h"

namespace vexa::kvprint {
namespace {

double Units(std::string_view text) {
  double units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) cp = cp << 6 | (text[i + k] & 0x3F);
    i += n;
    units += cp == ' ' ? 0.5 : (cp >= 0x3000 && cp <= 0x9FFF) ? 2 : 1;
  }
  return units;
}

const TitleWidth kMeasure = [](std::string_view text, double points) { return Units(text) * points / 10; };

struct Case {
  const char* name;
  std::string line;
  double points, width;  // asked size; box width (at 6 points a unit is 0.6 wide)
  std::string text;      // printed
  LONG tenths;
  bool smaller, cut;
};

TEST(TitleFitTest, LargestSizeThatFitsThenTheWordsThatFit) {
  const Case cases[] = {
      {"fits", "Lake", 10, 100, "Lake", 100, false, false},
      {"empty", "", 10, 0, "", 100, false, false},
      {"smaller", "abcdefghij", 10, 8, "abcdefghij", 80, true, false},
      {"just at the least size", "abcdefghij", 10, 6, "abcdefghij", 60, true, false},
      {"cut after a word", "one two three four", 10, 6, "one two\u2026", 60, true, true},
      {"one long word: between characters, whole UTF-8", "Z\u00fcrichseeuferpromenade", 10, 6,
       "Z\u00fcrichsee\u2026", 60, true, true},
      {"a mark stays with its letter", "Cafe\u0301terias", 10, 3, "Caf\u2026", 60, true, true},
      {"Han without spaces", "\u957f\u57ce\u6545\u5bab\u9890\u548c\u56ed\u5929\u575b", 10, 6,
       "\u957f\u57ce\u6545\u5bab\u2026", 60, true, true},
      {"no cut after an opening bracket", "\u5317\u4eac\u300c\u4e0a\u6d77\u300d", 10, 4.2,
       "\u5317\u4eac\u2026", 60, true, true},
      {"mixed: words, then Han characters", "Trip to \u5317\u4eac\u4e0a\u6d77\u5e7f\u5dde", 10, 7,
       "Trip to \u5317\u2026", 60, true, true},
      {"a flag is never split", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE\U0001F1F9", 10, 2.4,
       "\U0001F1E9\U0001F1EA\u2026", 60, true, true},
      {"asked below the least size", "one two three", 5, 4, "one two\u2026", 50, false, true},
      {"nothing fits but the ellipsis", "abc", 10, 0.6, "\u2026", 60, true, true},
  };
  for (const Case& c : cases) {
    const TitleFit fit = FitTitleLine(c.line, c.points, kLeastTitlePoints, c.width, kMeasure);
    EXPECT_EQ(fit.text, c.text) << c.name;
    EXPECT_EQ(fit.tenths, c.tenths) << c.name;
    EXPECT_EQ(fit.smaller, c.smaller) << c.name;
    EXPECT_EQ(fit.cut, c.cut) << c.name;
    EXPECT_LE(kMeasure(fit.text, fit.Points()), c.width + 1e-9) << c.name << ": what is printed fits";
  }
}

TEST(TitleFitTest, SizeFoundWhereWidthsDoNotFollowTheSize) {
  // A fixed part that does not shrink with the size: the estimate from the
  // proportion is too large, and the fit steps down to what holds.
  const TitleWidth measure = [](std::string_view text, double points) { return Units(text) * points / 10 + 1; };
  const TitleFit fit = FitTitleLine("abcdefghij", 10, kLeastTitlePoints, 8, measure);
  EXPECT_EQ(fit.tenths, 70);
  EXPECT_TRUE(fit.smaller);
  EXPECT_FALSE(fit.cut);
}

TEST(TitleFitTest, ALineBeyondTheMostCharactersIsCutAtAWord) {
  std::string line;
  while (line.size() < 3 * kTitleMostChars) line += "ab ";
  const TitleFit fit = FitTitleLine(line, 10, kLeastTitlePoints, 1e9, kMeasure);
  ASSERT_TRUE(fit.cut);
  const std::string shown = fit.text.substr(0, fit.text.size() - std::string(kTitleEllipsis).size());
  EXPECT_EQ(fit.text.substr(shown.size()), kTitleEllipsis);
  EXPECT_EQ(line.compare(0, shown.size(), shown), 0);
  EXPECT_LE(shown.size(), kTitleMostChars);
  EXPECT_EQ(shown.back(), 'b') << "cut after a whole word";
}

}  // namespace
}  // namespace vexa::kvprint
