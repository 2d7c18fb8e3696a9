// Title lines of every kind, printed through the print front on Letter and
// on A4 and read back with pdftotext -bbox: every word of a title line lies
// inside the box its layout gives it (the contact sheet's banner up to the
// page range and the logo, the cover's title box, the spines, the CD label's
// title boxes) and clear of the pages' other texts, the logo and the cut
// lines; the print front tells which lines it printed smaller or cut. The
// instruction lines beside the pieces and boxes keep clear of them too.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>

#include "printing/tests/PrintFixture.h"

namespace vexa::printtest {
namespace {

using namespace vexa::pdftest;

// A rectangle in pdftotext's points: origin at the top left, y downwards.
struct Rect {
  double x0, y0, x1, y1;
  bool Holds(const Word& w, double slack = 0.5) const {
    return w.xMin >= x0 - slack && w.xMax <= x1 + slack && w.yMin >= y0 - slack && w.yMax <= y1 + slack;
  }
  bool Meets(const Word& w, double slack = 0.5) const {
    return w.xMin < x1 - slack && w.xMax > x0 + slack && w.yMin < y1 - slack && w.yMax > y0 + slack;
  }
};

// A box given in inches from the page's lower-left corner.
Rect Inches(double H, double x, double y, double w, double h) {
  return {x * 72, H - (y + h) * 72, (x + w) * 72, H - y * 72};
}

std::string Describe(const Word& w) {
  return "\"" + w.text + "\" at " + std::to_string(w.xMin) + "," + std::to_string(w.yMin) + " to " +
         std::to_string(w.xMax) + "," + std::to_string(w.yMax);
}

// The words a page gains from its title lines: those not on the same page
// made without titles (same text in the same place). Every word of that page
// must still be there, untouched.
std::vector<Word> TitleWords(const std::vector<Word>& with, const std::vector<Word>& without, const std::string& where) {
  std::vector<bool> used(without.size(), false);
  std::vector<Word> titles;
  for (const Word& w : with) {
    bool furniture = false;
    for (std::size_t i = 0; i < without.size() && !furniture; ++i) {
      const Word& b = without[i];
      if (!used[i] && b.text == w.text && std::fabs(b.xMin - w.xMin) < 0.5 && std::fabs(b.yMin - w.yMin) < 0.5 &&
          std::fabs(b.xMax - w.xMax) < 0.5 && std::fabs(b.yMax - w.yMax) < 0.5) {
        used[i] = furniture = true;
      }
    }
    if (!furniture) titles.push_back(w);
  }
  for (std::size_t i = 0; i < without.size(); ++i) {
    EXPECT_TRUE(used[i]) << where << ": " << Describe(without[i]) << " is no longer there as it was";
  }
  return titles;
}

// Each title word inside one of the boxes (or, given `boxOf`, inside the
// box it picks), and meeting none of the other words nor the rectangles to
// keep clear.
void ExpectInBoxes(const std::vector<Word>& titles, const std::vector<Word>& others, const std::vector<Rect>& boxes,
                   const std::vector<Rect>& clear, const std::string& where,
                   const std::function<std::size_t(const Word&)>& boxOf = nullptr) {
  EXPECT_FALSE(titles.empty()) << where << ": no title printed";
  for (const Word& t : titles) {
    bool inside = false;
    if (boxOf) inside = boxes[boxOf(t)].Holds(t);
    for (std::size_t b = 0; b < boxes.size() && !boxOf; ++b) inside = inside || boxes[b].Holds(t);
    EXPECT_TRUE(inside) << where << ": " << Describe(t) << " is outside its title box";
    for (const Word& o : others) {
      const Rect other{o.xMin, o.yMin, o.xMax, o.yMax};
      EXPECT_FALSE(other.Meets(t)) << where << ": " << Describe(t) << " runs over " << Describe(o);
    }
    for (const Rect& c : clear) {
      EXPECT_FALSE(c.Meets(t)) << where << ": " << Describe(t) << " runs over a mark at " << c.x0 << "," << c.y0;
    }
  }
}

// The cut lines of a cover box (inches from the lower left), as thin
// rectangles: the box's edges, overhanging it at both ends.
void CutLines(double H, double x, double y, double w, double h, std::vector<Rect>* out) {
  const double o = 0.12, t = 0.3 / 72;
  out->push_back(Inches(H, x - o, y - t, w + 2 * o, 2 * t));
  out->push_back(Inches(H, x - o, y + h - t, w + 2 * o, 2 * t));
  out->push_back(Inches(H, x - t, y - o, 2 * t, h + 2 * o));
  out->push_back(Inches(H, x + w - t, y - o, 2 * t, h + 2 * o));
}

// The CD label's title boxes: four cells wide and two high, at the cells
// the layout names, in the mosaic over the label area.
std::vector<Rect> LabelBoxes(long layout, double H) {
  const double labelH = layout ? 10.69 : 10.0, labelW = layout ? 7.27 : 7.5;
  const int R = layout ? 32 : 30, C = 16;
  const double cellH = labelH / (R + (R - 1) * 0.1), cellW = labelW / (C + (C - 1) * 0.1);
  const double gapX = (labelW - C * cellW) / (C - 1), gapY = (labelH - R * cellH) / (R - 1);
  static const int kCells[2][7][2] = {{{3, 6}, {11, 10}, {12, 3}, {19, 3}, {19, 9}, {28, 6}, {-1, -1}},
                                      {{13, 1}, {13, 6}, {3, 4}, {8, 10}, {22, 3}, {20, 9}, {29, 6}}};
  std::vector<Rect> boxes;
  for (const auto& cell : kCells[layout]) {
    if (cell[0] < 0) continue;
    const double x = std::trunc(((gapX + cellW) * cell[1] + 0.5) * 72) / 72 - gapX / 2;
    const double y = std::trunc((labelH + 0.5 - cellH - (gapY + cellH) * cell[0]) * 72) / 72 - gapY / 2;
    boxes.push_back(Inches(H, x, y, 4 * (cellW + gapX), 2 * (cellH + gapY)));
  }
  return boxes;
}

enum class Cover { kWhole, kSmaller, kCut };

struct Line {
  const char* name;
  std::string text;
  std::optional<Cover> cover;  // how the cover prints it
};

const Line kLines[] = {
    {"short", "Lake", Cover::kWhole},
    {"37 characters", "Summer at the lake with all the kids!", Cover::kSmaller},
    {"80 characters", "Our long summer holidays by the northern lakes with grandparents, cousins and dogs",
     Cover::kCut},
    {"one very long word", "Donaudampfschifffahrtsgesellschaftskapit\u00e4nsm\u00fctzenabzeichenherstellungsbetriebe",
     Cover::kCut},
    {"long Chinese line",
     "\u957f\u57ce\u6545\u5bab\u9890\u548c\u56ed\u5929\u575b\u5317\u6d77\u516c\u56ed\u5706\u660e\u56ed\u9999\u5c71"
     "\u666f\u5c71\u516c\u56ed\u516b\u8fbe\u5cad\u6155\u7530\u5cea\u53f8\u9a6c\u53f0\u957f\u57ce\u6545\u5bab\u9890"
     "\u548c\u56ed\u5929\u575b",
     Cover::kCut},
    {"mixed line", "Reise nach \u5317\u4eac und \u4e0a\u6d77 im Sommer mit Oma, Opa und den Kindern \u2014 Teil zwei",
     std::nullopt},
    {"line with breaks", "Summer\n\tat  the\r\nlake", Cover::kWhole},
};
constexpr int kLineCount = static_cast<int>(std::size(kLines));

class TitleBoxesTest : public PrintTest {};

TEST_F(TitleBoxesTest, EveryTitleLineFitsItsBoxOnEveryLayoutAndPaper) {
  VEXA_NEED_CHECKERS("pdftotext");
  const auto photos = Photos("photos", 4);  // the page range reads "1 - 4"
  for (long layout : {0L, 1L}) {
    const std::string paper = layout ? "A4" : "Letter";
    const double H = layout ? 842 : 792, pageW = layout ? 8.27 : 8.5;
    ComPtr<ICoVexaPrt> prt = Make<ICoVexaPrt>(CLSID_CoVexaPrt);
    ASSERT_EQ(prt->SetTemporaryDirectory(B(work_).Get()), S_OK);
    ASSERT_EQ(prt->SetPaperSize(layout), S_OK);
    Bstr empty(u"");
    for (const std::string& p : photos) ASSERT_EQ(prt->AddStill(B(p).Get(), empty.Get(), 0, 0, empty.Get(), 0), S_OK);
    ComPtr<IPrintTitleFit> fit;
    ASSERT_EQ(prt->QueryInterface(IID_IPrintTitleFit, reinterpret_cast<void**>(fit.Put())), S_OK);

    // The pages without titles: the words every page keeps.
    auto make = [&](const std::string& tag, const std::string lines[3]) {
      EXPECT_EQ(prt->SetTitleLines(B(lines[0]).Get(), B(lines[1]).Get(), B(lines[2]).Get()), S_OK);
      EXPECT_EQ(prt->MakeContactSheet(B(Path(tag + "C.PDF")).Get(), B("IM_A").Get(), 4), S_OK) << LastError();
      EXPECT_EQ(prt->MakeCdInsert(B(Path(tag + "I.PDF")).Get()), S_OK) << LastError();
    };
    const std::string none[3] = {"", "", ""};
    make(paper + "-none", none);
    const auto contactWithout = Words(Path(paper + "-noneC.PDF"), 1);
    const auto insertWithout = WordsByPage(Path(paper + "-noneI.PDF"));
    ASSERT_EQ(insertWithout.size(), 4u);
    std::vector<PrintedTitleLine> printed;
    ASSERT_EQ(fit->GetPrintedTitleLines(&printed), S_OK);
    EXPECT_TRUE(printed.empty());

    // The contact sheet: each line in the banner, from its start up to the
    // page range (line 1) or the logo (lines 2 and 3). A word is line k's
    // when its foot is nearest that line's baseline.
    const double baselines[3] = {layout ? 10.99 : 10.3, layout ? 10.74 : 10.1, layout ? 10.49 : 9.9};
    const Rect logo{(pageW - 0.5) * 72 - 43.2, 36, (pageW - 0.5) * 72, 36 + 43.2};
    std::vector<Rect> contactBoxes;
    for (int k = 0; k < 3; ++k) contactBoxes.push_back({0.6 * 72, 36, k == 0 ? 4.25 * 72 : logo.x0, 36 + 0.75 * 72});
    const auto lineOf = [&](const Word& w) {
      std::size_t best = 0;
      for (std::size_t k = 1; k < 3; ++k) {
        if (std::fabs(w.yMax - (H - baselines[k] * 72)) < std::fabs(w.yMax - (H - baselines[best] * 72))) best = k;
      }
      return best;
    };
    // The insert: the cover's title box and the two spines along the back
    // insert, inside its cut lines and fold lines.
    const std::vector<Rect> coverBoxes = {Inches(H, 2.4, 0.825, 3.0, 1.3), Inches(H, 0.75, 5.625, 0.25, 4.625),
                                          Inches(H, 6.656 - 0.25, 5.625, 0.25, 4.625)};
    std::vector<Rect> cutLines;
    CutLines(H, 0.75, 5.625, 5.906, 4.625, &cutLines);
    CutLines(H, 0.75, 0.7, 4.8, 4.795, &cutLines);
    const std::vector<Rect> labelBoxes = LabelBoxes(layout, H);

    for (int run = 0; run < kLineCount; ++run) {
      const Line* lines[3] = {&kLines[run], &kLines[(run + 1) % kLineCount], &kLines[(run + 2) % kLineCount]};
      const std::string texts[3] = {lines[0]->text, lines[1]->text, lines[2]->text};
      const std::string tag = paper + "-" + std::to_string(run);
      const std::string where = paper + ", lines \"" + lines[0]->name + "\", \"" + lines[1]->name + "\", \"" +
                                lines[2]->name + "\"";
      make(tag, texts);
      const auto contact = Words(Path(tag + "C.PDF"), 1);
      ExpectInBoxes(TitleWords(contact, contactWithout, where + ", contact sheet"), contactWithout, contactBoxes,
                    {logo}, where + ", contact sheet", lineOf);
      const auto insert = WordsByPage(Path(tag + "I.PDF"));
      ASSERT_EQ(insert.size(), 4u);
      ExpectInBoxes(TitleWords(insert[0], insertWithout[0], where + ", insert"), insertWithout[0], coverBoxes,
                    cutLines, where + ", insert");
      for (int page = 2; page <= 4; ++page) {
        const std::string at = where + ", CD label page " + std::to_string(page);
        ExpectInBoxes(TitleWords(insert[page - 1], insertWithout[page - 1], at), insertWithout[page - 1],
                      labelBoxes, {}, at);
      }

      // What the print front says it had to fit.
      printed.clear();
      ASSERT_EQ(fit->GetPrintedTitleLines(&printed), S_OK);
      std::optional<Cover> cover1;
      for (const PrintedTitleLine& p : printed) {
        const std::string what = where + ", place " + std::to_string(p.place) + ", line " + std::to_string(p.line);
        EXPECT_GE(p.tenthsOfPoint, 60) << what << ": never below the least size";
        EXPECT_LE(p.tenthsOfPoint, p.askedTenths) << what;
        EXPECT_EQ(p.smaller == VARIANT_TRUE, p.tenthsOfPoint < p.askedTenths) << what;
        if (p.cut == VARIANT_TRUE) {
          EXPECT_EQ(p.tenthsOfPoint, 60) << what;
          EXPECT_GE(p.text.size(), 3u) << what;
          EXPECT_EQ(p.text.substr(p.text.size() - 3), "\u2026") << what;
        }
        if (p.place == PrintTitlePlaceCover && p.line == 1) {
          cover1 = p.cut == VARIANT_TRUE ? Cover::kCut : Cover::kSmaller;
        }
      }
      if (lines[0]->cover) {
        EXPECT_EQ(cover1.value_or(Cover::kWhole), *lines[0]->cover) << where << ": the cover";
      }
    }

    // The print album prints no title lines (the last run's lines are
    // those with breaks, the short one and the one of 37 characters).
    ASSERT_EQ(prt->MakePrintAlbum(B(Path(paper + "P.PDF")).Get()), S_OK) << LastError();
    for (const Word& w : Words(Path(paper + "P.PDF"))) {
      EXPECT_NE(w.text, "Lake") << paper << ": the print album";
      EXPECT_NE(w.text, "Summer") << paper << ": the print album";
    }
  }
}

// An instruction line as its layout gives it: the text, where its baseline
// starts (points from the page's lower-left corner), its angle and size.
struct Instruction {
  std::string text;
  double x, y, angle, size;
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The words of a page that are an instruction line's: those of its text
// whose middle lies on its baseline's side of the start, within half its
// size across the baseline (the next line is further off).
std::vector<Word> WordsOf(const std::vector<Word>& page, const Instruction& line, double H) {
  const double c = std::cos(line.angle * M_PI / 180), s = std::sin(line.angle * M_PI / 180);
  const std::vector<std::string> texts = Split(line.text);
  std::vector<Word> words;
  for (const Word& w : page) {
    const double dx = (w.xMin + w.xMax) / 2 - line.x, dy = H - (w.yMin + w.yMax) / 2 - line.y;
    const double along = dx * c + dy * s, across = -dx * s + dy * c;
    if (along > -1 && std::fabs(across) < line.size / 2 &&
        std::find(texts.begin(), texts.end(), w.text) != texts.end()) {
      words.push_back(w);
    }
  }
  return words;
}

// Every word of every instruction line printed, on the sheet, and meeting
// none of the marks (cut lines, outlines) and pieces to keep clear.
void ExpectClear(const std::vector<Word>& page, const std::vector<Instruction>& lines, double W, double H,
                 const std::vector<Rect>& clear, const std::string& where) {
  const Rect sheet{0, 0, W, H};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string what = where + ", instruction " + std::to_string(i) + " \"" + lines[i].text + "\"";
    const std::vector<Word> words = WordsOf(page, lines[i], H);
    EXPECT_EQ(words.size(), Split(lines[i].text).size()) << what << ": not every word printed";
    for (const Word& w : words) {
      EXPECT_TRUE(sheet.Holds(w, 0)) << what << ": " << Describe(w) << " runs off the sheet";
      for (const Rect& c : clear) {
        EXPECT_FALSE(c.Meets(w, 0)) << what << ": " << Describe(w) << " runs over " << c.x0 << "," << c.y0 << " to "
                                    << c.x1 << "," << c.y1;
      }
    }
  }
}

// A line from (x0, y0) to (x1, y1) inches, stroked one point wide.
Rect Stroke(double H, double x0, double y0, double x1, double y1) {
  const double t = 0.5 / 72;
  return Inches(H, std::min(x0, x1) - t, std::min(y0, y1) - t, std::fabs(x1 - x0) + 2 * t, std::fabs(y1 - y0) + 2 * t);
}

// The instruction lines printed beside the jewel-case pieces and the print
// album's boxes, on Letter and on A4: each word on the sheet and clear of
// every cut line and fold line, of the back insert and of the front cover
// (cut out, they take none of the instructions with them), and of the
// album's photo boxes; the CD label's icon text clear of the mosaic around
// the icon. The spines, no longer in the way of an instruction, are as long
// as the back insert between its cut lines.
TEST_F(TitleBoxesTest, InstructionLinesKeepClearOfEveryCutLineAndPiece) {
  VEXA_NEED_CHECKERS("pdftotext");
  const auto photos = Photos("photos", 6);
  ComPtr<IPrintJewelCaseConfiguration> jc = Make<IPrintJewelCaseConfiguration>(CLSID_PrintJewelCaseConfiguration);
  ComPtr<IPrintAlbumConfiguration> album = Make<IPrintAlbumConfiguration>(CLSID_PrintAlbumConfiguration);
  ASSERT_TRUE(jc && album);
  for (long layout : {0L, 1L}) {
    const std::string paper = layout ? "A4" : "Letter";
    const double H = layout ? 842 : 792, W = layout ? 595 : 612;
    ComPtr<ICoVexaPrt> prt = Make<ICoVexaPrt>(CLSID_CoVexaPrt);
    ASSERT_EQ(prt->SetTemporaryDirectory(B(work_).Get()), S_OK);
    ASSERT_EQ(prt->SetPaperSize(layout), S_OK);
    Bstr empty(u"");
    for (const std::string& p : photos) ASSERT_EQ(prt->AddStill(B(p).Get(), empty.Get(), 0, 0, empty.Get(), 0), S_OK);
    // The instructions are read off pages without titles, whose words they
    // could be confused with.
    const std::string insert = Path(paper + "-I.PDF"), titled = Path(paper + "-T.PDF"),
                      prints = Path(paper + "-P.PDF");
    ASSERT_EQ(prt->MakeCdInsert(B(insert).Get()), S_OK) << LastError();
    // A first line that fills the whole spine at its size but is longer
    // than the part of it below the instruction line that used to run in.
    ASSERT_EQ(prt->SetTitleLines(B("Our summer holiday at the lake with the whole family").Get(), B("July 2002").Get(),
                                 empty.Get()),
              S_OK);
    ASSERT_EQ(prt->MakeCdInsert(B(titled).Get()), S_OK) << LastError();
    ComPtr<IPrintTitleFit> fit;
    ASSERT_EQ(prt->QueryInterface(IID_IPrintTitleFit, reinterpret_cast<void**>(fit.Put())), S_OK);
    std::vector<PrintedTitleLine> printed;
    ASSERT_EQ(fit->GetPrintedTitleLines(&printed), S_OK);
    for (const PrintedTitleLine& p : printed) {
      EXPECT_NE(p.place, PrintTitlePlaceSpine) << paper << ": the spine printed at " << p.tenthsOfPoint / 10.0
                                               << " points, \"" << p.text << "\"";
    }
    ASSERT_EQ(prt->MakePrintAlbum(B(prints).Get()), S_OK) << LastError();

    // Page 1 of the insert: the nine lines along the sheet's edge.
    std::vector<Instruction> lines;
    for (LONG i = 0; i < 9; ++i) {
      Bstr text;
      FLOAT x = 0, y = 0, angle = 0, size = 0;
      ASSERT_EQ(jc->get_HelpString(i, text.Out()), S_OK);
      ASSERT_EQ(jc->get_HelpStringPosX(i, &x), S_OK);
      ASSERT_EQ(jc->get_HelpStringPosY(i, &y), S_OK);
      ASSERT_EQ(jc->get_HelpStringAngle(i, &angle), S_OK);
      ASSERT_EQ(jc->get_HelpStringFontSize(i, &size), S_OK);
      lines.push_back({text.Utf8(), x * 72, y * 72, angle, size});
    }
    FLOAT bx = 0, by = 0, bw = 0, bh = 0, fx = 0, fy = 0, fw = 0, fh = 0, o = 0, fold = 0;
    ASSERT_EQ(jc->get_BackCoverPosX(&bx), S_OK);
    ASSERT_EQ(jc->get_BackCoverPosY(&by), S_OK);
    ASSERT_EQ(jc->get_BackCoverWidth(&bw), S_OK);
    ASSERT_EQ(jc->get_BackCoverHeight(&bh), S_OK);
    ASSERT_EQ(jc->get_FrontCoverPosX(&fx), S_OK);
    ASSERT_EQ(jc->get_FrontCoverPosY(&fy), S_OK);
    ASSERT_EQ(jc->get_FrontCoverWidth(&fw), S_OK);
    ASSERT_EQ(jc->get_FrontCoverHeight(&fh), S_OK);
    ASSERT_EQ(jc->get_CutLineOverhang(&o), S_OK);
    ASSERT_EQ(jc->get_FoldLineWidth(&fold), S_OK);
    std::vector<Rect> marks = {Inches(H, bx, by, bw, bh), Inches(H, fx, fy, fw, fh),
                               Stroke(H, bx + fold, by, bx + fold, by + bh),
                               Stroke(H, bx + bw - fold, by, bx + bw - fold, by + bh)};
    for (const auto& [x, y, w, h] : {std::array<double, 4>{bx, by, bw, bh}, std::array<double, 4>{fx, fy, fw, fh}}) {
      marks.push_back(Stroke(H, x - o, y, x + w + o, y));
      marks.push_back(Stroke(H, x - o, y + h, x + w + o, y + h));
      marks.push_back(Stroke(H, x, y - o, x, y + h + o));
      marks.push_back(Stroke(H, x + w, y - o, x + w, y + h + o));
    }
    const auto pages = WordsByPage(insert);
    ASSERT_EQ(pages.size(), 4u);
    ExpectClear(pages[0], lines, W, H, marks, paper + ", insert page 1");

    // The label pages: the icon's words in the icon's white box, clear of
    // the mosaic's cells beside and below it.
    const double labelH = layout ? 10.69 : 10.0, labelW = layout ? 7.27 : 7.5;
    const int R = layout ? 32 : 30, C = 16;
    const double cellH = labelH / (R + (R - 1) * 0.1), cellW = labelW / (C + (C - 1) * 0.1);
    const double gapX = (labelW - C * cellW) / (C - 1), gapY = (labelH - R * cellH) / (R - 1);
    std::vector<Rect> cells;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        if (r < 2 && c < 2) continue;  // under the icon
        cells.push_back(Inches(H, std::trunc(((gapX + cellW) * c + 0.5) * 72) / 72,
                               std::trunc((labelH + 0.5 - cellH - (cellH + gapY) * r) * 72) / 72, cellW, cellH));
      }
    }
    const Instruction icon{"CD Label", 0.5 * 72, (labelH + 0.5 - 2 * cellH - gapY) * 72, 0, 10};
    for (int page = 2; page <= 4; ++page) {
      ExpectClear(pages[page - 1], {icon}, W, H, cells, paper + ", CD label page " + std::to_string(page));
    }

    // The print album: the two lines beside the photo boxes.
    std::vector<Instruction> albumLines;
    for (LONG i = 0; i < 2; ++i) {
      Bstr text;
      FLOAT x = 0, y = 0, angle = 0, size = 0;
      ASSERT_EQ(album->get_HelpString(i, layout, text.Out()), S_OK);
      ASSERT_EQ(album->get_HelpStringPosX(i, layout, &x), S_OK);
      ASSERT_EQ(album->get_HelpStringPosY(i, layout, &y), S_OK);
      ASSERT_EQ(album->get_HelpStringAngle(i, layout, &angle), S_OK);
      ASSERT_EQ(album->get_HelpStringFontSize(i, &size), S_OK);
      albumLines.push_back({text.Utf8(), x * 72, y * 72, angle, size});
    }
    std::vector<Rect> boxes;
    for (LONG b = 0; b < 4; ++b) {
      FLOAT x = 0, y = 0, w = 0, h = 0;
      ASSERT_EQ(album->get_PhotoPosX(b, layout, &x), S_OK);
      ASSERT_EQ(album->get_PhotoPosY(b, layout, &y), S_OK);
      ASSERT_EQ(album->get_PhotoWidth(b, layout, &w), S_OK);
      ASSERT_EQ(album->get_PhotoHeight(b, layout, &h), S_OK);
      if (w == 0 || h == 0) continue;
      const double t = 0.5 / 72;
      boxes.push_back(Inches(H, x - t, y - t, w + 2 * t, h + 2 * t));
    }
    const auto albumPages = WordsByPage(prints);
    ASSERT_EQ(albumPages.size(), photos.size());
    for (std::size_t page = 0; page < albumPages.size(); page += albumPages.size() - 1) {
      ExpectClear(albumPages[page], albumLines, W, H, boxes, paper + ", print album page " + std::to_string(page + 1));
    }
    // A longer second line, as a translation may give it, would run off the
    // sheet at its size: it is printed whole, smaller.
    ComPtr<IPrintAlbum> own = Make<IPrintAlbum>(CLSID_PrintAlbum);
    ASSERT_EQ(own->AddImagePathname(B(photos[0]).Get(), VARIANT_FALSE), S_OK) << LastError();
    ComPtr<IPrintAlbumConfiguration> config;
    ASSERT_EQ(own->get_Configuration(config.Put()), S_OK);
    ASSERT_EQ(config->put_PageLayout(layout), S_OK);
    albumLines[1].text =
        "Wenn die Gr\u00f6\u00dfe nicht stimmt, pr\u00fcfen Sie, ob \u201eAn Seite anpassen\u201c im Druckdialog "
        "ausgeschaltet ist, und drucken Sie die Seite danach noch einmal aus";
    ASSERT_EQ(config->put_HelpString(1, layout, B(albumLines[1].text).Get()), S_OK);
    const std::string longer = Path(paper + "-L.PDF");
    ASSERT_EQ(own->GeneratePDF(B(longer).Get()), S_OK) << LastError();
    ExpectClear(Words(longer, 1), albumLines, W, H, boxes, paper + ", print album with a longer line");
  }
}

// A line holding breaks, tabs and runs of spaces is printed as one line with
// single spaces, wherever it is printed.
TEST_F(TitleBoxesTest, BreaksInALinePrintAsSingleSpaces) {
  VEXA_NEED_CHECKERS("qpdf");
  ComPtr<ICoVexaPrt> prt = Make<ICoVexaPrt>(CLSID_CoVexaPrt);
  ASSERT_EQ(prt->SetTemporaryDirectory(B(work_).Get()), S_OK);
  Bstr empty(u"");
  for (const std::string& p : Photos("photos", 2)) {
    ASSERT_EQ(prt->AddStill(B(p).Get(), empty.Get(), 0, 0, empty.Get(), 0), S_OK);
  }
  ASSERT_EQ(prt->SetTitleLines(B("  Summer\n\tat  the\r\nlake ").Get(), B("One\u2028Two").Get(), B("").Get()), S_OK);
  ASSERT_EQ(prt->MakeContactSheet(B(Path("C.PDF")).Get(), B("IM_A").Get(), 4), S_OK) << LastError();
  ASSERT_EQ(prt->MakeCdInsert(B(Path("I.PDF")).Get()), S_OK) << LastError();
  for (const char* pdf : {"C.PDF", "I.PDF"}) {
    Shell("qpdf --qdf --object-streams=disable " + Quote(Path(pdf)) + " " + Quote(Path(std::string("u") + pdf)));
    const std::string content = Slurp(Path(std::string("u") + pdf));
    EXPECT_NE(content.find("(Summer at the lake) Tj"), std::string::npos) << pdf;
    EXPECT_NE(content.find("(One Two) Tj"), std::string::npos) << pdf;
    EXPECT_EQ(content.find("Summer\n"), std::string::npos) << pdf;
    EXPECT_EQ(content.find("\tat"), std::string::npos) << pdf;
  }
  // The spine joins the lines with its own four spaces.
  EXPECT_NE(Slurp(Path("uI.PDF")).find("(Summer at the lake    One Two) Tj"), std::string::npos);
}

}  // namespace
}  // namespace vexa::printtest
