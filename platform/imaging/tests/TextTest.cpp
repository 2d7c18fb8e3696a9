/*
 * Tests of the text layer: resolving typefaces, converting points to pixels, drawing and
 * measuring, background boxes, non-Latin and missing glyphs, and finding break offsets. The tests
 * draw into newly created bitmaps, treat pure black as the background, and find the ink by
 * scanning pixels. InkBox bounds every pixel unlike a given colour, GlyphBoxes splits a line into
 * runs of inked columns, and IsFrame tells a missing-glyph box apart from a real glyph. Drawn
 * extents are checked against measured ones. The Liberation test skips when the font is absent,
 * unless checkers are required.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>
#include <unistd.h>

#include "platform/imaging/Text.h"
#include "platform/imaging/Transform.h"
#include "platform/imaging/tests/TestSupport.h"

namespace vexa::imaging {
namespace {

// Starts inverted, left and top at INT_MAX and right and bottom at -1, so the first min and max
// take any pixel; right still below zero means no pixel was added.
struct Box {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

// Pixels that differ from (r, g, b).
Box InkBox(const Bitmap& b, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
  // Every pixel is visited; if all match the colour the box stays empty. Example: one differing
  // pixel at (3, 4) gives left = right = 3 and top = bottom = 4.
  Box box;
  for (int y = 0; y < b.height(); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      std::uint8_t pr, pg, pb;
      b.GetRgb(x, y, &pr, &pg, &pb);
      if (pr != r || pg != g || pb != bl) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
  }
  return box;
}

TextStyle Style(const char* family, int pixelHeight, std::uint32_t color = 0xFFFFFF) {
  TextStyle s;
  s.family = family;
  s.pixelHeight = pixelHeight;
  s.color = color;
  return s;
}

// True if either HaveTool reports the font file or the file is readable through access with R_OK.
bool LiberationInstalled() {
  return testing::HaveTool("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf") ||
         ::access("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", R_OK) == 0;
}

TEST(TextTest, SystemTypefacesResolveToLiberation) {
  if (!LiberationInstalled()) {
    // Where checkers are required, a missing font is a failure rather than a skip.
    if (testing::CheckersRequired()) FAIL() << "fonts-liberation2 is not installed";
    GTEST_SKIP() << "fonts-liberation2 is not installed";
  }
  EXPECT_EQ(ResolveFontFamily("Arial"), "Liberation Sans");
  EXPECT_EQ(ResolveFontFamily("Times New Roman"), "Liberation Serif");
  EXPECT_EQ(ResolveFontFamily("Courier New"), "Liberation Mono");
}

TEST(TextTest, PointSizesAtNinetySixDpi) {
  // Pairs of points and expected pixels: at 96 dpi a point is 4/3 of a pixel, so 22 points is
  // 29.33 and gives 29, 10 gives 13, 72 gives exactly 96 and 0 gives 0.
  const int rows[][2] = {{22, 29}, {18, 24}, {88, 117}, {72, 96}, {10, 13}, {0, 0}};
  for (auto [points, pixels] : rows) EXPECT_EQ(PointsToPixels(points), pixels) << points;
}

TEST(TextTest, CentredTextIsCentredAndStartsBelowItsTop) {
  // Both 24- and 32-bit bitmaps must give the same result; x 176 is half of the 352-pixel width.
  for (int bpp : {24, 32}) {
    Bitmap b;
    ASSERT_TRUE(b.Create(352, 240, bpp).ok());
    TextStyle style = Style("Times New Roman", PointsToPixels(22));
    TextExtent drawn, measured;
    ASSERT_TRUE(DrawText(&b, 176, 56, "A Summer by the Sea", style, TextAlign::kCentreTop, &drawn).ok());
    ASSERT_TRUE(MeasureText("A Summer by the Sea", style, &measured).ok());
    EXPECT_EQ(drawn.width, measured.width);
    EXPECT_EQ(drawn.height, measured.height);
    Box ink = InkBox(b, 0, 0, 0);
    ASSERT_FALSE(ink.empty());
    // The ink's midpoint must lie within 2 pixels of the anchor.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 176, 2.0);
    EXPECT_GE(ink.top, 56);
    // The ink must lie within the drawn extent, allowing 2 pixels of slack in width for glyphs
    // that overhang.
    EXPECT_LE(ink.bottom, 56 + drawn.height);
    EXPECT_LE(ink.right - ink.left + 1, drawn.width + 2);
    std::uint8_t r, g, bl;  // white text
    bool sawWhite = false;
    // At least one fully white pixel is required, so that antialiased edges alone do not pass.
    for (int x = ink.left; x <= ink.right && !sawWhite; ++x) {
      for (int y = ink.top; y <= ink.bottom && !sawWhite; ++y) {
        b.GetRgb(x, y, &r, &g, &bl);
        sawWhite = r == 255 && g == 255 && bl == 255;
      }
    }
    EXPECT_TRUE(sawWhite);
  }
}

TEST(TextTest, BackgroundBoxOnlyWhenAsked) {
  TextStyle style = Style("Arial", 20, 0x00FF00);
  Bitmap plain;
  ASSERT_TRUE(plain.Create(200, 60, 24).ok());
  ASSERT_TRUE(DrawText(&plain, 10, 10, "Menu", style).ok());
  Box ink = InkBox(plain, 0, 0, 0);
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.left, 10);
  EXPECT_GE(ink.top, 10);

  // The test expects 0x0000FF to read back as red 255 and green 0, so the lowest byte of the
  // colour holds red.
  style.background = 0x0000FF;  // red box
  Bitmap boxed;
  ASSERT_TRUE(boxed.Create(200, 60, 24).ok());
  TextExtent e;
  ASSERT_TRUE(DrawText(&boxed, 10, 10, "Menu", style, TextAlign::kLeftTop, &e).ok());
  std::uint8_t r, g, b;
  boxed.GetRgb(10, 10, &r, &g, &b);  // the box's corner holds no glyph
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  // A pixel two columns past the extent must stay black, so the box must end near the text's
  // width.
  boxed.GetRgb(10 + e.width + 2, 10, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);
}

TEST(TextTest, NonLatinTextIsDrawnNotReplaced) {
  TextStyle style = Style("Arial", 30);
  TextExtent greek, marks;
  ASSERT_TRUE(MeasureText("Ωμέγα Мир", style, &greek).ok());
  // The same number of question marks; had the Greek and Cyrillic letters been replaced by marks,
  // the two widths would be equal.
  ASSERT_TRUE(MeasureText("????? ???", style, &marks).ok());
  EXPECT_NE(greek.width, marks.width);
  Bitmap b;
  ASSERT_TRUE(b.Create(300, 50, 24).ok());
  ASSERT_TRUE(DrawText(&b, 0, 0, "Ωμέγα Мир", style).ok());
  EXPECT_FALSE(InkBox(b, 0, 0, 0).empty());
}

// The glyphs of a line: the ink boxes of the stretches of columns that
// hold ink, split at blank columns.
std::vector<Box> GlyphBoxes(const Bitmap& b) {
  // A column with no non-black pixel closes the current box. A box still open at the right edge is
  // added after the loop. Glyphs whose columns touch or overlap merge into one box.
  std::vector<Box> boxes;
  Box current;
  for (int x = 0; x < b.width(); ++x) {
    bool any = false;
    for (int y = 0; y < b.height(); ++y) {
      std::uint8_t r, g, bl;
      b.GetRgb(x, y, &r, &g, &bl);
      if (r + g + bl == 0) continue;
      any = true;
      current.left = std::min(current.left, x);
      current.right = std::max(current.right, x);
      current.top = std::min(current.top, y);
      current.bottom = std::max(current.bottom, y);
    }
    if (!any && !current.empty()) {
      boxes.push_back(current);
      current = Box();
    }
  }
  if (!current.empty()) boxes.push_back(current);
  return boxes;
}

// Whether a glyph is drawn as a frame: all four sides of its ink box lit
// along nearly their whole length, as the missing-glyph box is.
bool IsFrame(const Bitmap& b, const Box& box) {
  auto lit = [&](int x, int y) {
    std::uint8_t r, g, bl;
    b.GetRgb(x, y, &r, &g, &bl);
    // A pixel counts as lit when its channel sum exceeds 288, that is, an average above 96.
    return r + g + bl > 3 * 96;
  };
  auto share = [&](bool column, int at) {
    const int from = column ? box.top : box.left, to = column ? box.bottom : box.right;
    int n = 0;
    for (int i = from; i <= to; ++i) n += column ? lit(at, i) : lit(i, at);
    // The fraction of lit pixels along one side: a column walks down x = at from top to bottom, a
    // row walks across y = at from left to right.
    return static_cast<double>(n) / (to - from + 1);
  };
  return share(false, box.top) > 0.8 && share(false, box.bottom) > 0.8 && share(true, box.left) > 0.8 &&
         share(true, box.right) > 0.8;
}

// Hangul on the title card is drawn with a face that has it (fontconfig
// finds one by coverage), not as missing-glyph boxes: a character no
// face has is drawn as a frame, each Hangul syllable is not.
TEST(TextTest, HangulIsDrawnWithItsGlyphsNotMissingGlyphBoxes) {
  const TextStyle style = Style("Times New Roman", PointsToPixels(44));
  auto draw = [&](const char* text, Bitmap* b) {
    ASSERT_TRUE(b->Create(600, 120, 24).ok());
    ASSERT_TRUE(DrawText(b, 10, 10, text, style).ok());
  };
  Bitmap missing;
  // A code point the test expects no face to have; it must yield exactly one box, and that box
  // must read as a frame.
  draw("\U0010FFFD", &missing);
  const std::vector<Box> frame = GlyphBoxes(missing);
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_TRUE(IsFrame(missing, frame[0])) << "the missing-glyph box is not recognised";

  Bitmap hangul;
  draw("여름 바다", &hangul);
  const std::vector<Box> glyphs = GlyphBoxes(hangul);
  // The text holds four syllables, so at least four boxes are expected.
  EXPECT_GE(glyphs.size(), 4u);
  for (const Box& g : glyphs) {
    EXPECT_FALSE(IsFrame(hangul, g)) << "a box at x " << g.left << " to " << g.right;
  }
}

// Characters no installed font has are drawn as boxes holding their code:
// the measure and the drawing name them, each once; characters some font
// has, an emoji among them, are not named.
TEST(TextTest, CharactersNoFontHasAreNamed) {
  const TextStyle style = Style("Arial", 24);
  struct Case {
    const char* text;
    std::u32string undrawable;
  };
  // Each case lists the code points expected to be undrawable, each once: the second man in the
  // family case is not repeated, and the zero-width joiners are never listed.
  const Case cases[] = {
      {"Summer 2024, Ωμέγα, 여름 바다, 夏休み, \u00e9t\u00e9, \U0001F600", U""},
      {"\uFDFA and \uFDFD", U"\uFDFA\uFDFD"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F468", U"\U0001F468\U0001F469\U0001F467"},
      {"\U0001F1EB\U0001F1F7", U"\U0001F1EB\U0001F1F7"},
  };
  // Formats code points as decimal numbers, so that a failed comparison shows the values.
  const auto codes = [](const std::u32string& text) {
    std::string out;
    for (char32_t c : text) out += " U+" + std::to_string(static_cast<unsigned>(c));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextExtent measured, drawn;
    ASSERT_TRUE(MeasureText(c.text, style, &measured).ok());
    EXPECT_EQ(codes(measured.undrawable), codes(c.undrawable));
    Bitmap b;
    ASSERT_TRUE(b.Create(800, 40, 24).ok());
    ASSERT_TRUE(DrawText(&b, 0, 0, c.text, style, TextAlign::kLeftTop, &drawn).ok());
    EXPECT_EQ(codes(drawn.undrawable), codes(c.undrawable));
  }
  // Codes print as U+ followed by at least four hex digits and are joined by commas. A limit of 2
  // stops after two codes and adds an ellipsis, and empty text gives an empty string.
  EXPECT_EQ(CharacterCodes(U"\U0001F1EB\uFDFA"), "U+1F1EB, U+FDFA");
  EXPECT_EQ(CharacterCodes(U"abc", 2), "U+0061, U+0062, \u2026");
  EXPECT_EQ(CharacterCodes(U""), "");
}

// Where the text layout lets a text be cut (between grapheme clusters) and
// a line end (its script's line-break opportunities), as byte offsets.
TEST(TextTest, BreaksFallBetweenClustersAndWhereTheScriptAllows) {
  using Offsets = std::vector<std::size_t>;
  struct Case {
    const char* name;
    std::string text;
    Offsets clusters, lines;
  };
  // Offsets are byte ends. In "ab cd" each letter ends a cluster, and lines may end at 3 and 5.
  // Each regional indicator takes 4 bytes, so a flag takes 8. The family is three 4-byte emoji and
  // two 3-byte joiners, 18 bytes, and the "!" brings it to 19. Each jamo takes 3 bytes, so the
  // syllables end at 9 and 15.
  const Case cases[] = {
      {"words", "ab cd", {1, 2, 3, 4, 5}, {3, 5}},
      {"two flags", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", {8, 16}, {8, 16}},
      {"a family of three joined", "\U0001F468\u200D\U0001F469\u200D\U0001F467!", {18, 19}, {19}},
      {"a letter and its accent", "e\u0301t\u0301", {3, 6}, {6}},
      {"Hangul syllables of jamo", "\u1100\u1161\u11A8\u1100\u1161", {9, 15}, {9, 15}},
      {"Hangul between syllables", "\uC5EC\uB984 \uBC14\uB2E4", {3, 6, 7, 10, 13}, {3, 7, 10, 13}},
      {"Chinese and Japanese between characters", "\u4EAC\u90FD\u65C5\u884C", {3, 6, 9, 12}, {3, 6, 9, 12}},
      {"no break before a full stop", "\u65C5\u884C\u3002\u4EAC", {3, 6, 9, 12}, {3, 9, 12}},
      {"a byte that is not UTF-8 is a letter", std::string("a\xFF" "b c", 5), {1, 2, 3, 4, 5}, {4, 5}},
      {"nothing", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextBreaks b = FindTextBreaks(c.text);
    EXPECT_EQ(b.clusters, c.clusters);
    EXPECT_EQ(b.lines, c.lines);
  }
}

// Unknown families, invalid UTF-8, anchors off the bitmap and empty text all succeed. An 8-bit
// picture and a bitmap never created fail with their own codes.
TEST(TextTest, OddInputs) {
  Bitmap b;
  ASSERT_TRUE(b.Create(40, 20, 24).ok());
  TextStyle style = Style("No Such Typeface At All", 12);
  EXPECT_TRUE(DrawText(&b, -30, -5, std::string("bad \xC3\x28 utf8 \xFF", 14), style).ok());
  EXPECT_TRUE(DrawText(&b, 5000, 5000, "far outside", style).ok());
  EXPECT_TRUE(DrawText(&b, 0, 0, "", style).ok());
  Bitmap pal = testing::MakeTestPicture(8, 8, 8);
  EXPECT_EQ(DrawText(&pal, 0, 0, "x", style).code(), ErrorCode::kUnsupportedDepth);
  Bitmap none;
  EXPECT_EQ(DrawText(&none, 0, 0, "x", style).code(), ErrorCode::kEmptyBitmap);
}

}  // namespace
}  // namespace vexa::imaging
