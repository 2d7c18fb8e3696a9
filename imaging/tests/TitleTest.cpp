#include <algorithm>
#include <climits>
#include <vector>
#include <string_view>

#include "platform/base/Text.h"
#include "platform/imaging/Text.h"

#include "imaging/TitleLayout_p.h"
#include "imaging/tests/ImgUtilFixture.h"

namespace vexa::imgutil::testing {
namespace {

using vexa::com::Bstr;
namespace img = vexa::imaging;

TEST(TitleLayoutTest, WorkedLayoutForTwentyTwoAndEighteenPoints) {
  struct Row {
    bool lines[3];
    int S, a, b;
    int y[3];
  };
  const Row rows[] = {
      {{true, true, true}, 37, 7, 9, {56, 99, 137}},  {{true, true, false}, 58, 18, 20, {67, 131, 0}},
      {{true, false, true}, 58, 18, 20, {67, 0, 131}}, {{true, false, false}, 121, 49, 51, {98, 0, 0}},
      {{false, true, true}, 58, 18, 20, {0, 69, 131}}, {{false, true, false}, 121, 49, 51, {0, 100, 0}},
      {{false, false, true}, 121, 49, 51, {0, 0, 100}},
  };
  for (const Row& r : rows) {
    TitleLayout l = ComputeTitleLayout(r.lines, 22, 18);
    EXPECT_EQ(l.S, r.S);
    EXPECT_EQ(l.a, r.a);
    EXPECT_EQ(l.b, r.b);
    for (int i = 0; i < 3; ++i) {
      if (r.lines[i]) {
        EXPECT_EQ(l.y[i], r.y[i]) << "line " << i + 1 << " of " << l.present;
      }
    }
  }
  const bool none[3] = {false, false, false};
  EXPECT_EQ(ComputeTitleLayout(none, 22, 18).present, 0);
  // A primary size of 0 has no ratio to shift the third line by.
  const bool all[3] = {true, true, true};
  EXPECT_EQ(ComputeTitleLayout(all, 0, 18).y[2], 9 + 2 * 37 + 57);
}

// How a line too wide for the still is drawn, measured by a stand-in font
// whose characters are half as wide as they are high.
TEST(TitleLayoutTest, AWideLineIsDrawnSmallerOrCutAtAWord) {
  std::size_t longest = 0;
  const TitleMeasure half = [&](std::string_view text, int height, int* width) {
    const std::size_t chars = base::Utf8Length(text);
    longest = std::max(longest, chars);
    *width = static_cast<int>(chars) * height / 2;
    return true;
  };
  struct Case {
    const char* name;
    std::string line;
    int height, smallest;
    TitleLineFit fit;
  };
  const Case cases[] = {
      {"fits as it is", "Holiday", 29, 16, {"Holiday", 29, false, false}},
      // 30 characters are 15 heights wide: 18 is the largest height within 282.
      {"drawn at the largest height that fits", "Holiday in Brittany, summer 24", 29, 16,
       {"Holiday in Brittany, summer 24", 18, true, false}},
      {"cut after the last word that fits with the ellipsis", "one two three four five six seven eight nine ten",
       29, 16, {"one two three four five six seven…", 16, true, true}},
      {"a first word longer than the line cut between characters", std::string(60, 'W'), 29, 16,
       {std::string(34, 'W') + "…", 16, true, true}},
      {"asked smaller than the smallest: cut at the asked height", std::string(60, 'a'), 10, 16,
       {std::string(55, 'a') + "…", 10, false, true}},
      {"50 MiB: only its start is measured", std::string(std::size_t{50} << 20, 'W'), 29, 16,
       {std::string(34, 'W') + "…", 16, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    longest = 0;
    TitleLineFit fit;
    ASSERT_TRUE(FitTitleLine(c.line, c.height, c.smallest, 282, half, &fit));
    EXPECT_EQ(fit.text, c.fit.text);
    EXPECT_EQ(fit.pixelHeight, c.fit.pixelHeight);
    EXPECT_EQ(fit.smaller, c.fit.smaller);
    EXPECT_EQ(fit.cut, c.fit.cut);
    EXPECT_LE(longest, kTitleMostChars + 1);
  }
  const TitleMeasure failing = [](std::string_view, int, int*) { return false; };
  TitleLineFit fit;
  EXPECT_FALSE(FitTitleLine("Holiday", 29, 16, 282, failing, &fit));
}

// Where a line too long for the still is cut, measured by the stand-in
// font (every code point half as wide as high: 35 code points, the
// ellipsis included, at height 16 in 282 columns): never inside a grapheme
// cluster, and in Chinese and Japanese between characters, as their script
// allows, not only at spaces.
TEST(TitleLayoutTest, ALineIsCutWhereItsScriptAllows) {
  const TitleMeasure half = [](std::string_view text, int height, int* width) {
    *width = static_cast<int>(base::Utf8Length(text)) * height / 2;
    return true;
  };
  auto times = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string france = "\U0001F1EB\U0001F1F7", family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string accented = "e\u0301", jamo = "\u1112\u1161\u11AB";  // a syllable of three jamo
  const std::string kyoto = "\u4EAC\u90FD\u65C5\u884C";                  // four ideographs
  const std::string summer = "\u590F\u4F11\u307F\u306E\u601D\u3044\u51FA";  // seven characters
  struct Case {
    const char* name;
    std::string line, shown;
  };
  const Case cases[] = {
      // 34 code points would leave the 17th flag's first half.
      {"flags stay whole", "A" + times(france, 30), "A" + times(france, 16) + "…"},
      {"a family joined by ZWJ stays whole", "AB" + times(family, 10), "AB" + times(family, 6) + "…"},
      {"an accent stays with its letter", "A" + times(accented, 30), "A" + times(accented, 16) + "…"},
      {"a Hangul syllable of jamo stays whole", "AB" + times(jamo, 20), "AB" + times(jamo, 10) + "…"},
      // Before: only at the space, "夏休みの思い出…", 8 of the 35.
      {"Japanese after a space, between characters", summer + " " + times(kyoto, 10),
       summer + " " + times(kyoto, 6) + kyoto.substr(0, 6) + "…"},
      {"Chinese without any space", times(kyoto, 12), times(kyoto, 8) + kyoto.substr(0, 6) + "…"},
      {"words still at a space", "one two three four five six seven eight nine ten",
       "one two three four five six seven…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleLineFit fit;
    ASSERT_TRUE(FitTitleLine(c.line, 29, 16, 282, half, &fit));
    EXPECT_TRUE(fit.cut);
    EXPECT_EQ(fit.text, c.shown);
  }
}

// Rows of a picture that hold anything but black.
std::pair<int, int> InkRows(const img::Bitmap& b, int fromY, int toY) {
  int first = INT_MAX, last = -1;
  for (int y = std::max(0, fromY); y < std::min(toY, b.height()); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      std::uint8_t r, g, bl;
      b.GetRgb(x, y, &r, &g, &bl);
      if (r + g + bl > 0) {
        first = std::min(first, y);
        last = y;
        break;
      }
    }
  }
  return {first, last};
}

TEST_F(ImgUtilTest, TitleInMemoryPlacesEachLine) {
  VARIANT_BOOL c1 = 5, c2 = 5, c3 = 5;
  HBITMAP h = nullptr;
  ASSERT_EQ(util->Create3LineTitleStillInMemory(B("Holiday").Get(), B("Summer 2026").Get(), B("Lake Garda").Get(),
                                                 B("Times New Roman").Get(), 0, 22, 18, VARIANT_TRUE, &c1, &c2, &c3,
                                                 &h),
            S_OK)
      << Err();
  EXPECT_TRUE(c1 == VARIANT_FALSE && c2 == VARIANT_FALSE && c3 == VARIANT_FALSE);
  const img::Bitmap* b = img::BitmapFromHandle(h);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->width(), 352);
  ASSERT_EQ(b->height(), 240);
  // Each line's ink starts below its top and ends within its band.
  const int tops[3] = {56, 99, 137}, heights[3] = {29, 24, 24};
  for (int i = 0; i < 3; ++i) {
    auto [first, last] = InkRows(*b, tops[i], tops[i] + heights[i] + 6);
    EXPECT_GE(first, tops[i]) << "line " << i + 1;
    EXPECT_LE(first, tops[i] + heights[i] / 2) << "line " << i + 1;
  }
  auto [above, unused] = InkRows(*b, 0, 56);
  EXPECT_EQ(above, INT_MAX);
  EXPECT_EQ(DeleteObject(h), 1);
}

TEST_F(ImgUtilTest, TitleEdgeCases) {
  VARIANT_BOOL c1, c2, c3;
  HBITMAP h = nullptr;
  // No lines: plain black, nothing clipped; PAL height 280.
  ASSERT_EQ(util->Create3LineTitleStillInMemory(B("").Get(), B("").Get(), B("").Get(), B("Arial").Get(), -5, 22, 18,
                                                 VARIANT_FALSE, &c1, &c2, &c3, &h),
            S_OK);
  const img::Bitmap* b = img::BitmapFromHandle(h);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->height(), 280);
  EXPECT_EQ(InkRows(*b, 0, 280).second, -1);
  EXPECT_TRUE(c1 == VARIANT_FALSE && c2 == VARIANT_FALSE && c3 == VARIANT_FALSE);
  DeleteObject(h);
  // Only line 3, in the secondary size at b + 49; a long line 1 is clipped but drawn.
  ASSERT_EQ(util->Create3LineTitleStillInMemory(B("").Get(), B("").Get(), B("Third").Get(), B("Arial").Get(), 0, 22,
                                                 18, VARIANT_TRUE, &c1, &c2, &c3, &h),
            S_OK);
  EXPECT_GE(InkRows(*img::BitmapFromHandle(h), 0, 240).first, 100);
  DeleteObject(h);
  ASSERT_EQ(util->Create3LineTitleStillInMemory(B("A title far too long to fit the safe area").Get(), B("").Get(),
                                                 B("").Get(), B("Arial").Get(), 0, 22, 18, VARIANT_TRUE, &c1, &c2, &c3,
                                                 &h),
            S_OK);
  EXPECT_EQ(c1, VARIANT_TRUE);
  EXPECT_EQ(c2, VARIANT_FALSE);
  EXPECT_GE(InkRows(*img::BitmapFromHandle(h), 0, 240).first, 98);
  DeleteObject(h);
  EXPECT_EQ(util->Create3LineTitleStillInMemory(B("x").Get(), B("").Get(), B("").Get(), B("Arial").Get(), 0, 22, 18,
                                                 VARIANT_TRUE, &c1, &c2, &c3, nullptr),
            E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::Create3LineTitleStillInMemory - hBitmap is NULL");
  // Point sizes no still can show are refused, never drawn or overflowed.
  const std::pair<LONG, LONG> sizes[] = {{-2147483647 - 1, 18}, {22, 2147483647}, {100000, 18}, {22, -1001}};
  for (auto [p, q] : sizes) {
    EXPECT_EQ(util->Create3LineTitleStillInMemory(B("One").Get(), B("Two").Get(), B("Three").Get(), B("Arial").Get(), 0,
                                                   p, q, VARIANT_TRUE, &c1, &c2, &c3, &h),
              E_FAIL)
        << p << " " << q;
    EXPECT_EQ(Err(), "IVEXAImgUtil::Create3LineTitleStillInMemory - Create3LineTitleStillHelper call error");
    EXPECT_EQ(util->Create3LineTitleStill(B("One").Get(), B("Two").Get(), B("Three").Get(), B(Path("t.jpg")).Get(),
                                          B("Arial").Get(), 0, p, q, VARIANT_TRUE),
              E_FAIL);
    EXPECT_EQ(Err(), "IVEXAImgUtil::Create3LineTitleStillInMemory - Create3LineTitleStillHelper call error");
  }
  ASSERT_EQ(util->Create3LineTitleStillInMemory(B("One").Get(), B("Two").Get(), B("Three").Get(), B("Arial").Get(), 0,
                                                 0, 1000, VARIANT_TRUE, &c1, &c2, &c3, &h),
            S_OK);
  DeleteObject(h);
}

// The picture of a title still as djpeg decodes it, in gray.
struct Gray {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y * width + x)]); }
};
Gray DecodeGray(const std::string& jpeg) {
  Gray g;
  std::string pgm;
  EXPECT_EQ(Shell("djpeg -grayscale -pnm '" + jpeg + "'", &pgm), 0);
  int maxValue = 0, used = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &g.width, &g.height, &maxValue, &used) == 3) {
    g.pixels = pgm.substr(static_cast<std::size_t>(used) + 1);
  }
  EXPECT_EQ(g.pixels.size(), static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
  return g;
}
// The first and last columns of rows [top, bottom) that hold text (bright
// pixels, above the coding's ringing).
std::pair<int, int> InkColumns(const Gray& g, int top, int bottom) {
  int first = INT_MAX, last = -1;
  for (int y = std::max(0, top); y < std::min(bottom, g.height); ++y) {
    for (int x = 0; x < g.width; ++x) {
      if (g.at(x, y) < 96) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  return {first, last};
}

// Title lines of every length, in the faces the engine and the orchestrator
// use, on NTSC and PAL stills: each line's text lies inside the still's safe
// width, none runs off its edges.
TEST_F(ImgUtilTest, TitleLinesOfAnyLengthStayInsideTheStill) {
  if (::access("/usr/bin/djpeg", X_OK) != 0) {
    if (CheckersRequired()) FAIL() << "djpeg missing";
    GTEST_SKIP() << "djpeg missing";
  }
  const std::string words = "Our family holiday in Brittany, summer 2024, with grandma, grandpa, the cousins and "
                            "the dog, at the house by the sea where we went every year";
  const std::size_t lengths[] = {7, 20, 25, 32, 36, 45, 68, words.size()};
  const int safeLeft = (1408 - 4 * kTitleSafeWidth) / 2, safeRight = safeLeft + 4 * kTitleSafeWidth;
  for (const char* face : {"Times New Roman", "Liberation Sans"}) {
    for (VARIANT_BOOL ntsc : {VARIANT_TRUE, VARIANT_FALSE}) {
      for (std::size_t n : lengths) {
        const std::string line = words.substr(0, n);
        SCOPED_TRACE(std::string(face) + (ntsc == VARIANT_TRUE ? " NTSC: " : " PAL: ") + line);
        const std::string file = Path("title.jpg");
        ASSERT_EQ(util->Create3LineTitleStill(B(line).Get(), B(line).Get(), B(line).Get(), B(file).Get(),
                                              B(face).Get(), 0, 22, 18, ntsc),
                  S_OK)
            << Err();
        const Gray g = DecodeGray(file);
        ASSERT_EQ(g.width, 1408);
        // Each line's band: from its top to the next line's (at four times
        // the layout's units).
        const int tops[4] = {56 * 4, 99 * 4, 137 * 4, g.height};
        for (int i = 0; i < 3; ++i) {
          const auto [left, right] = InkColumns(g, tops[i], tops[i + 1]);
          ASSERT_LE(left, right) << "line " << i + 1 << " has no text";
          EXPECT_GE(left, safeLeft - 4) << "line " << i + 1;
          EXPECT_LE(right, safeRight + 4) << "line " << i + 1;
        }
      }
    }
  }
  // A line of 50 MiB is drawn from its start, never handed whole to the
  // text library; the preview says it does not fit.
  const std::string huge(std::size_t{50} << 20, 'W');
  ASSERT_EQ(util->Create3LineTitleStill(B(huge).Get(), B("").Get(), B("").Get(), B(Path("huge.jpg")).Get(),
                                        B("Liberation Sans").Get(), 0, 22, 18, VARIANT_TRUE),
            S_OK)
      << Err();
  VARIANT_BOOL c1 = VARIANT_FALSE, c2, c3;
  HBITMAP h = nullptr;
  ASSERT_EQ(util->Create3LineTitleStillInMemory(B(huge).Get(), B("").Get(), B("").Get(), B("Liberation Sans").Get(),
                                                 0, 22, 18, VARIANT_TRUE, &c1, &c2, &c3, &h),
            S_OK);
  EXPECT_EQ(c1, VARIANT_TRUE);
  DeleteObject(h);
}

// How each line was drawn, as the disc's makers learn it: a short line at
// its size, a wide one at the largest size that fits (as wide as the safe
// width, near enough), a long one cut at a word at the smallest size.
TEST_F(ImgUtilTest, TheFittedTitleSaysHowEachLineWasDrawn) {
  vexa::com::ComPtr<IVEXAImgUtilNative> native;
  ASSERT_EQ(util->QueryInterface(IID_IVEXAImgUtilNative, native.PutVoid()), S_OK);
  struct Case {
    const char* face;
    std::string lines[3];
    LONG tenths[3];
    bool smaller[3], cut[3];
    std::string shown[3];
  };
  const std::string holiday = "Holiday in Brittany, summer 2024", family = "Our family holiday in Brittany, 2024";
  const std::string endless = "Our family holiday in Brittany, summer 2024, with grandma and the dog";
  const Case cases[] = {
      {"Liberation Sans", {"Summer 2002", "", "At the lake"}, {220, 0, 180}, {}, {},
       {"Summer 2002", "", "At the lake"}},
      {"Liberation Sans", {holiday, family, "Short"}, {-1, -1, 180}, {true, true, false}, {},
       {holiday, family, "Short"}},
      {"Times New Roman", {endless, "", ""}, {120, 0, 0}, {true}, {true},
       {"Our family holiday in Brittany, summer…"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[0]);
    VEXATitleLineDrawn drawn[3];
    ASSERT_EQ(native->Create3LineTitleStillFitted(B(c.lines[0]).Get(), B(c.lines[1]).Get(), B(c.lines[2]).Get(),
                                                  B(Path("fitted.jpg")).Get(), B(c.face).Get(), 0, 22, 18,
                                                  VARIANT_TRUE, drawn),
              S_OK)
        << Err();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1));
      EXPECT_EQ(drawn[i].text, c.shown[i]);
      EXPECT_EQ(drawn[i].smaller == VARIANT_TRUE, c.smaller[i]);
      EXPECT_EQ(drawn[i].cut == VARIANT_TRUE, c.cut[i]);
      if (c.tenths[i] >= 0) {
        EXPECT_EQ(drawn[i].tenthsOfPoint, c.tenths[i]);
      } else {
        // Smaller than asked, no smaller than readable, and about as wide
        // as the safe width allows.
        EXPECT_LT(drawn[i].tenthsOfPoint, (i == 0 ? 22 : 18) * 10);
        EXPECT_GE(drawn[i].tenthsOfPoint, kTitleMinPointSize * 10);
        img::TextStyle style;
        style.family = c.face;
        style.pixelHeight = static_cast<int>(drawn[i].tenthsOfPoint * 8 / 15);
        img::TextExtent extent;
        ASSERT_TRUE(img::MeasureText(c.shown[i], style, &extent).ok());
        EXPECT_GT(extent.width, 4 * kTitleSafeWidth * 9 / 10);
        EXPECT_LE(extent.width, 4 * kTitleSafeWidth);
      }
    }
  }
  EXPECT_EQ(native->Create3LineTitleStillFitted(B("x").Get(), B("").Get(), B("").Get(), B(Path("n.jpg")).Get(),
                                                B("Arial").Get(), 0, 22, 18, VARIANT_TRUE, nullptr),
            E_POINTER);
}

// A title line written over several lines (an album file pretty-printed
// or edited by hand, a command line with a line break) is one line of the
// picture: each is drawn exactly as its folded text, a single line that
// never reaches into the next line's band; the preview's fit check
// measures that one line, and the fit report names it.
TEST_F(ImgUtilTest, TitleLinesWithBreaksAreDrawnOnOneLine) {
  if (::access("/usr/bin/djpeg", X_OK) != 0) {
    if (CheckersRequired()) FAIL() << "djpeg missing";
    GTEST_SKIP() << "djpeg missing";
  }
  vexa::com::ComPtr<IVEXAImgUtilNative> native;
  ASSERT_EQ(util->QueryInterface(IID_IVEXAImgUtilNative, native.PutVoid()), S_OK);
  struct Case {
    const char* name;
    std::string line, folded;
  };
  const Case cases[] = {
      {"a line feed", "Our summer\nholiday", "Our summer holiday"},
      {"a carriage return and line feed", "Our summer\r\nholiday", "Our summer holiday"},
      {"an album file's indented text", "\n      Our summer\n      holiday\n    ", "Our summer holiday"},
      {"tabs", "Our\tsummer\t\tholiday", "Our summer holiday"},
      {"a line separator", "Our summer\u2028holiday", "Our summer holiday"},
      {"a paragraph separator and a next line", "Our\u2029summer\u0085holiday", "Our summer holiday"},
      {"vertical tab and form feed", "Our\vsummer\fholiday", "Our summer holiday"},
  };
  const auto still = [&](const std::string& line1, const std::string& name, VEXATitleLineDrawn* drawn) {
    const std::string file = Path(name);
    EXPECT_EQ(native->Create3LineTitleStillFitted(B(line1).Get(), B("Line two").Get(), B("Line three").Get(),
                                                  B(file).Get(), B("Times New Roman").Get(), 0, 22, 18,
                                                  VARIANT_TRUE, drawn),
              S_OK)
        << Err();
    return DecodeGray(file);
  };
  VEXATitleLineDrawn foldedDrawn[3], noneDrawn[3];
  const Gray expected = still("Our summer holiday", "folded.jpg", foldedDrawn);
  // Line 1 present but blank: what lines 2 and 3 alone put below line 1's
  // band, from the first coding block of line 2's (y 99 at four times the
  // layout's scale).
  const Gray below = still(" ", "blank.jpg", noneDrawn);
  ASSERT_EQ(expected.width, 1408);
  const std::size_t from = static_cast<std::size_t>(4 * 99 / 8 * 8) * 1408;
  ASSERT_TRUE(expected.pixels.substr(from) == below.pixels.substr(from)) << "the folded line has two rows";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VEXATitleLineDrawn drawn[3];
    const Gray g = still(c.line, "broken.jpg", drawn);
    EXPECT_EQ(drawn[0].text, c.folded);
    EXPECT_EQ(drawn[0].tenthsOfPoint, foldedDrawn[0].tenthsOfPoint);
    ASSERT_EQ(g.pixels.size(), expected.pixels.size());
    EXPECT_TRUE(g.pixels.substr(from) == below.pixels.substr(from)) << "line 1 reaches into line 2's band";
    EXPECT_TRUE(g.pixels == expected.pixels) << "not drawn as its folded text";
  }
  // The preview's fit check: two halves that fit each on its own row are
  // one line too wide for the picture.
  VARIANT_BOOL c1 = VARIANT_FALSE, c2, c3;
  HBITMAP h = nullptr;
  ASSERT_EQ(util->Create3LineTitleStillInMemory(B("Our family holiday in\nBrittany, summer 2024").Get(), B("").Get(),
                                                 B("").Get(), B("Times New Roman").Get(), 0, 22, 18, VARIANT_TRUE,
                                                 &c1, &c2, &c3, &h),
            S_OK);
  EXPECT_EQ(c1, VARIANT_TRUE);
  const img::Bitmap* b = img::BitmapFromHandle(h);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(InkRows(*b, 98 + 36, 240).first, INT_MAX) << "a second row under the line";
  DeleteObject(h);
  // A line of nothing but white space still holds its place, as a line of
  // one space does, and shows nothing.
  VEXATitleLineDrawn blank[3];
  EXPECT_TRUE(still("\n\t \n", "white.jpg", blank).pixels == below.pixels);
  EXPECT_EQ(blank[0].text, "");
}

// Characters no installed font has are drawn as boxes holding their code;
// the fit report names them for each line, so the disc's maker can say so.
TEST_F(ImgUtilTest, TheFittedTitleNamesCharactersNoFontHas) {
  vexa::com::ComPtr<IVEXAImgUtilNative> native;
  ASSERT_EQ(util->QueryInterface(IID_IVEXAImgUtilNative, native.PutVoid()), S_OK);
  VEXATitleLineDrawn drawn[3];
  ASSERT_EQ(native->Create3LineTitleStillFitted(B("Summer \U0001F1EB\U0001F1F7").Get(), B("Ωμέγα 여름 夏休み").Get(),
                                                B("\uFDFA \uFDFD \uFDFA").Get(), B(Path("boxes.jpg")).Get(),
                                                B("Times New Roman").Get(), 0, 22, 18, VARIANT_TRUE, drawn),
            S_OK)
      << Err();
  EXPECT_TRUE(drawn[0].undrawable == U"\U0001F1EB\U0001F1F7");
  EXPECT_TRUE(drawn[1].undrawable.empty());
  EXPECT_TRUE(drawn[2].undrawable == U"\uFDFA\uFDFD");
}

// A line cut to fit, in any script, is cut as late as it can be: the text
// shown ends at a grapheme cluster, and with its ellipsis it fills the safe
// width but for about one character.
TEST_F(ImgUtilTest, ACutLineFillsTheSafeWidthInEveryScript) {
  vexa::com::ComPtr<IVEXAImgUtilNative> native;
  ASSERT_EQ(util->QueryInterface(IID_IVEXAImgUtilNative, native.PutVoid()), S_OK);
  auto times = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string lines[] = {
      // 227 of the 282 columns before: cut only at the space.
      "\u590F\u4F11\u307F\u306E\u601D\u3044\u51FA \u5BB6\u65CF\u3067\u4EAC\u90FD\u65C5\u884C\u3068"
      "\u5948\u826F\u306E\u304A\u5BFA\u3092\u5DE1\u308B\u4E00\u9031\u9593\u306E\u65C5",
      times("\u4EAC\u90FD\u65C5\u884C", 12),
      times("\uC5EC\uB984\uBC14\uB2E4", 12),
      "Summer " + times("\U0001F1EB\U0001F1F7", 40),
      times("e\u0301t\u0301", 40),
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    VEXATitleLineDrawn drawn[3];
    ASSERT_EQ(native->Create3LineTitleStillFitted(B(line).Get(), B("").Get(), B("").Get(), B(Path("cut.jpg")).Get(),
                                                  B("Times New Roman").Get(), 0, 22, 18, VARIANT_TRUE, drawn),
              S_OK)
        << Err();
    ASSERT_EQ(drawn[0].cut, VARIANT_TRUE);
    const std::string ellipsis = "…";
    ASSERT_GT(drawn[0].text.size(), ellipsis.size());
    const std::string kept = drawn[0].text.substr(0, drawn[0].text.size() - ellipsis.size());
    EXPECT_EQ(drawn[0].text.substr(kept.size()), ellipsis);
    EXPECT_EQ(line.compare(0, kept.size(), kept), 0);
    const std::vector<std::size_t> clusters = img::FindTextBreaks(line).clusters;
    EXPECT_TRUE(std::find(clusters.begin(), clusters.end(), kept.size()) != clusters.end()) << "cut inside a cluster";
    // It fits; one more cluster would not have.
    img::TextStyle style;
    style.family = "Times New Roman";
    style.pixelHeight = img::PointsToPixels(kTitleMinPointSize * 4);
    img::TextExtent shown, more;
    ASSERT_TRUE(img::MeasureText(drawn[0].text, style, &shown).ok());
    EXPECT_LE(shown.width, 4 * kTitleSafeWidth);
    const auto next = std::upper_bound(clusters.begin(), clusters.end(), kept.size());
    ASSERT_NE(next, clusters.end());
    ASSERT_TRUE(img::MeasureText(line.substr(0, *next) + ellipsis, style, &more).ok());
    EXPECT_GT(more.width, 4 * kTitleSafeWidth);
  }
}

TEST_F(ImgUtilTest, TitleFilesAndSavedHandles) {
  VEXA_REQUIRE_IMAGEMAGICK();
  struct Row {
    VARIANT_BOOL ntsc;
    const char* size;
  };
  for (Row r : {Row{VARIANT_TRUE, "JPEG 1408x960"}, Row{VARIANT_FALSE, "JPEG 1408x1120"}}) {
    ASSERT_EQ(util->Create3LineTitleStill(B("Ωμέγα Мир").Get(), B("Two").Get(), B("Three").Get(),
                                          B(Path("title.jpg")).Get(), B("Times New Roman").Get(), 0, 22, 18, r.ntsc),
              S_OK)
        << Err();
    EXPECT_EQ(Identify(Path("title.jpg")), r.size);
  }
  // Line 1 at four times its place: its ink begins at or just below y 224.
  img::Bitmap big;
  ASSERT_TRUE(img::Load(Path("title.jpg"), &big).ok());
  auto [first, last] = InkRows(big, 200, 300);
  EXPECT_GE(first, 220);  // JPEG ringing may reach a few rows above
  EXPECT_LE(first, 260);

  VARIANT_BOOL c1, c2, c3;
  HBITMAP h = nullptr;
  ASSERT_EQ(util->Create3LineTitleStillInMemory(B("Saved").Get(), B("").Get(), B("").Get(), B("Arial").Get(), 0, 22,
                                                 18, VARIANT_TRUE, &c1, &c2, &c3, &h),
            S_OK);
  ASSERT_EQ(util->SaveHBitmap(B(Path("saved.jpg")).Get(), &h, VARIANT_TRUE), S_OK) << Err();
  EXPECT_EQ(Identify(Path("saved.jpg")), "JPEG 352x240");
  ASSERT_EQ(util->SaveHBitmap(B(Path("pal.jpg")).Get(), &h, VARIANT_FALSE), S_OK);
  EXPECT_EQ(Identify(Path("pal.jpg")), "JPEG 352x280");
  DeleteObject(h);
  // A handle that is no longer (or never was) a bitmap is refused.
  EXPECT_EQ(util->SaveHBitmap(B(Path("x.jpg")).Get(), &h, VARIANT_TRUE), E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::CreateTitleStill - bmBase.ConvertFromDDB failed - -3 - Invalid parameter passed");
  EXPECT_EQ(util->Create3LineTitleStill(B("x").Get(), B("").Get(), B("").Get(), B("").Get(), B("Arial").Get(), 0, 22,
                                        18, VARIANT_TRUE),
            E_FAIL);
  EXPECT_EQ(Err(), "IVEXAImgUtil::CreateTitleStill - bmBase.Save failed - -3 - Invalid parameter passed");
}

}  // namespace
}  // namespace vexa::imgutil::testing
