// Fitting a title line into the box a print layout gives it, the way the
// disc's title picture fits its lines: a line too wide at its size is
// printed at the largest size that fits, down to the least size; too wide
// even there, it is cut after its last whole word that fits and ends with
// the ellipsis. The instruction lines printed from a fixed point beside the
// pieces of a page are fitted by the same rule into the room they have
// there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "idl/kvprint.h"

namespace vexa::pdf {
struct PdfContext;
}

namespace vexa::kvprint {

// The least size a title line is printed at, in points. It is the size of
// fine print that still reads without effort on inkjet paper and label
// stock: the pages' own smallest texts, the photo numbers and the contact
// sheet's titles, are 8 points, and the strokes of a serif face grow too
// thin to print cleanly below 6. A line still too wide at it is cut.
inline constexpr double kLeastTitlePoints = 6.0;
// A title line is measured from at most its first this many characters: at
// the least size the widest box of the pages (the spine, 4.4 inches) holds
// fewer than 250 of the narrowest letters.
inline constexpr std::size_t kTitleMostChars = 512;
// Ends a title line cut to fit.
inline constexpr char kTitleEllipsis[] = "\u2026";

// The width in points of a text printed at a size in points.
using TitleWidth = std::function<double(std::string_view text, double points)>;
// The room in points a line has along its baseline when printed at a size
// in points.
using TitleRoom = std::function<double(double points)>;

// How a title line is printed.
struct TitleFit {
  std::string text;      // what is printed
  LONG tenths = 0;       // its size, tenths of a point
  bool smaller = false;  // smaller than its layout asks
  bool cut = false;      // shortened, ending with the ellipsis
  double Points() const { return tenths / 10.0; }
};

// Fits one title line (white space already folded to single spaces) into
// `width` points. A line that fits at `points` is printed as it is; a wider
// one at the largest size in tenths of a point that fits, down to
// `leastPoints` (or `points` when that is smaller); too wide even there, at
// that size, cut after the last whole word that fits, with the ellipsis.
// Between two characters of a script written without spaces (Han, kana,
// Hangul) a cut may fall as between words; a first word wider than the box
// is cut between characters, never inside a character's UTF-8 bytes nor
// before a mark that belongs to the character ahead of it.
TitleFit FitTitleLine(std::string_view line, double points, double leastPoints, double width,
                      const TitleWidth& measure);
// The same where the room depends on the size: a line that starts at a
// fixed point has more room along its baseline the smaller it is printed,
// its letters reaching less far across it. `room` must not grow with the
// size.
TitleFit FitTitleLine(std::string_view line, double points, double leastPoints, const TitleRoom& room,
                      const TitleWidth& measure);

// The same with the writer's measure of the font `font` (encoding
// `encoding`, "" for none); the font is left selected at the size found.
TitleFit FitTitleLineInPdf(pdf::PdfContext* ctx, std::string_view font, std::string_view encoding,
                           std::string_view line, double points, double width);

// A rectangle on a page, in points from its lower-left corner.
struct PageBox {
  double x0, y0, x1, y1;
};

// How far a line may run along its baseline from where it starts, at
// (x, y) points with its baseline at `angle` degrees, when its letters reach
// `above` points above the baseline and `below` under it: up to the first
// of the boxes to keep clear that its band meets, or to the sheet's edge,
// keeping `clearance` points from each. 0 when a box or the sheet's edge is
// closer than that to where it starts.
double RoomAlong(double x, double y, double angle, double above, double below, const PageBox& sheet,
                 const std::vector<PageBox>& keepClear, double clearance);

// The room kept between a printed line fitted with `RoomAlong` and what it
// keeps clear of, in points (beyond the stroke of a line it keeps clear of).
inline constexpr double kKeepClearPoints = 1.0;

// A line printed from a fixed point, (x, y) points at `angle` degrees, in
// the font `font` (encoding `encoding`, "" for none), that must stay on the
// sheet and clear of the boxes: printed as it is at `points` when it has
// the room there, else fitted as a title line into the room it has at each
// size. When even the least that a fit can print (the ellipsis at the least
// size) has no room there, the text is empty and marked cut: nothing is
// printed. The font is left selected at the size found.
TitleFit FitPlacedLineInPdf(pdf::PdfContext* ctx, std::string_view font, std::string_view encoding,
                            std::string_view line, double points, double x, double y, double angle,
                            const PageBox& sheet, const std::vector<PageBox>& keepClear);

// The printed lines that had to be fitted: appends one record to `lines`
// when `fit` is smaller or cut.
void NoteTitleFit(std::vector<PrintedTitleLine>* lines, LONG place, int line, double askedPoints,
                  const TitleFit& fit);

}  // namespace vexa::kvprint
