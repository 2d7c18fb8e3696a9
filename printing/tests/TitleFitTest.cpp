// The rule that fits a printed title line into its box, with a measure
// whose widths are easy to count: each character one unit of a tenth of the
// size, a space half a unit, a Han character two. What the pages make of it
// is checked on paper in TitleBoxesTest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "printing/kvprint/TitleFit.h"
#include "printing/pdfwriter/PdfWriter.h"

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

// A line that starts at a fixed point has more room the smaller it is
// printed: the largest size whose width fits the room at that size.
TEST(TitleFitTest, RoomThatGrowsAsTheSizeShrinks) {
  const struct {
    const char* name;
    TitleRoom room;
    LONG tenths;
    bool smaller;
  } cases[] = {
      {"room enough at the size asked", [](double points) { return 20 - points; }, 100, false},
      {"the largest size that has the room", [](double points) { return 12 - points / 2; }, 80, true},
      {"room only at the least size", [](double points) { return 9 - points / 2; }, 60, true},
  };
  for (const auto& c : cases) {
    const TitleFit fit = FitTitleLine("abcdefghij", 10, kLeastTitlePoints, c.room, kMeasure);
    EXPECT_EQ(fit.text, "abcdefghij") << c.name;
    EXPECT_EQ(fit.tenths, c.tenths) << c.name;
    EXPECT_EQ(fit.smaller, c.smaller) << c.name;
    EXPECT_FALSE(fit.cut) << c.name;
  }
  // No room for the whole line even at the least size: cut there, after a
  // word, to the room at that size.
  const TitleFit cut =
      FitTitleLine("one two three four", 10, kLeastTitlePoints, [](double points) { return 11 - points; }, kMeasure);
  EXPECT_EQ(cut.text, "one two\u2026");
  EXPECT_EQ(cut.tenths, 60);
  EXPECT_TRUE(cut.cut);
}

// How far a line placed at a point may run: to the first box to keep clear
// that the band its letters sweep meets, or to the sheet's edge, one point
// short; boxes beside the band or behind the start are no matter.
TEST(TitleFitTest, RoomAlongRunsToTheFirstBoxTheLineMeets) {
  const PageBox sheet{0, 0, 612, 792};
  // Upwards from (415, 43), its letters reaching 8.75 points to the left
  // of the baseline and 2.6 to the right.
  const double x = 415, y = 43, above = 8.75, below = 2.6;
  const struct {
    const char* name;
    double x, y, angle;
    std::vector<PageBox> boxes;
    double room;
  } cases[] = {
      {"to the sheet's top", x, y, 90, {}, 792 - 1 - 43},
      {"to a piece above", x, y, 90, {{54, 405, 479, 738}}, 405 - 1 - 43},
      {"the nearer of two", x, y, 90, {{54, 405, 479, 738}, {300, 200, 410, 210}}, 200 - 1 - 43},
      {"a line across the band just after the start", x, y, 90, {{44, 49.5, 408.5, 50.5}}, 49.5 - 1 - 43},
      {"a box beside the band", x, y, 90, {{419, 100, 500, 200}, {300, 100, 405, 200}}, 792 - 1 - 43},
      {"a box behind the start", x, y, 90, {{400, 0, 430, 30}}, 792 - 1 - 43},
      {"a box across the start", x, y, 90, {{410, 40, 420, 60}}, 0},
      {"starting off the sheet", -5, 100, 0, {}, 0},
      {"rightwards to the sheet's edge", 36, 400, 0, {}, 612 - 1 - 36},
      {"downwards to the sheet's foot", 100, 700, 270, {}, 700 - 1},
      {"a box met by the band's edge, not its baseline", 36, 400, 0, {{300, 402, 320, 500}}, 300 - 1 - 36},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(RoomAlong(c.x, c.y, c.angle, above, below, sheet, c.boxes, 1), c.room, 1e-9) << c.name;
  }
  // At 45 degrees with no width across, a corner ahead is met where the
  // baseline reaches it.
  EXPECT_NEAR(RoomAlong(100, 100, 45, 0, 0, sheet, {{200, 200, 300, 300}}, 1), std::sqrt(2.0) * 99, 1e-9);
}

// A line printed from a fixed point beside a box: at its size when it has
// the room, smaller when it runs into the box, and not at all when the box
// leaves it no room even for the ellipsis at the least size. What is
// printed always has the room at the size it is printed.
TEST(TitleFitTest, APlacedLineKeepsClearOfTheBoxesAndTheSheetsEdge) {
  pdf::PdfContextPtr doc = pdf::cpdf_open(0);
  pdf::PdfContext* ctx = doc.get();
  pdf::cpdf_startDocument(ctx);
  pdf::cpdf_startPage(ctx, 1, 0, "0 0 612 792", "0 0 612 792");
  const PageBox sheet{0, 0, 612, 792};
  const std::string line = "- If size is wrong, verify that \"Shrink to Fit\" is turned off in the print dialog";
  pdf::cpdf_selectFont(ctx, "Helvetica", "WinAnsiEncoding", 12);
  const double width = pdf::cpdf_textWidth(ctx, line);  // about 382 points
  enum Printed { kWhole, kCut, kNothing };
  const struct {
    const char* name;
    double x, y, angle;
    std::vector<PageBox> boxes;
    Printed printed;
    bool smaller;
  } cases[] = {
      {"room enough", 469, 43, 90, {}, kWhole, false},
      {"into a piece above", 469, 43, 90, {{54, 43 + width * 0.9, 479, 738}}, kWhole, true},
      {"a piece across the start", 469, 43, 90, {{460, 30, 470, 50}}, kNothing, true},
      {"off the sheet's side", 36, 400, 0, {}, kWhole, false},
      {"towards the sheet's side", 400, 400, 0, {}, kWhole, true},
      {"too near the sheet's side even at the least size", 450, 400, 0, {}, kCut, true},
  };
  for (const auto& c : cases) {
    const TitleFit fit = FitPlacedLineInPdf(ctx, "Helvetica", "WinAnsiEncoding", line, 12, c.x, c.y, c.angle, sheet,
                                            c.boxes);
    const Printed printed = fit.text == line ? kWhole : fit.text.empty() ? kNothing : kCut;
    EXPECT_EQ(printed, c.printed) << c.name << ": \"" << fit.text << "\"";
    EXPECT_EQ(fit.cut, printed != kWhole) << c.name;
    EXPECT_EQ(fit.smaller, c.smaller) << c.name;
    EXPECT_GE(fit.tenths, 60) << c.name;
    double above = 0, below = 0;
    pdf::cpdf_textExtent(ctx, fit.text, &above, &below);
    const double room = RoomAlong(c.x, c.y, c.angle, above, below, sheet, c.boxes, kKeepClearPoints);
    EXPECT_LE(pdf::cpdf_textWidth(ctx, fit.text), room + 1e-6) << c.name << ": printed at " << fit.Points();
  }
}

}  // namespace
}  // namespace vexa::kvprint
