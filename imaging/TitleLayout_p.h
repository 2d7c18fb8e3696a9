// The arithmetic of a title still: where its up to three centred lines go.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vexa::imgutil {

struct TitleLayout {
  int present = 0;          // number of non-empty lines
  int S = 0, a = 0, b = 0;  // the band per line and the half gaps
  int y[3] = {0, 0, 0};     // top of each present line, in unscaled units
};

// P and Q: primary and secondary point sizes; hasLine[i]: line i+1 is non-empty.
TitleLayout ComputeTitleLayout(const bool hasLine[3], int P, int Q);

// Still size in pixels at scale k.
inline constexpr int kTitleWidth = 352;
inline int TitleHeight(bool ntsc) { return ntsc ? 240 : 280; }
// A line wider than this (times k) is reported as clipped.
inline constexpr int kTitleSafeWidth = 282;
// Point sizes beyond this magnitude are refused: their text could not be
// drawn on a still, and the layout arithmetic (sizes times 4) must not
// overflow.
inline constexpr int kTitleMaxPointSize = 1000;

// The smallest size a title line of a disc is made to fit the still at, in
// points: that of the slide show's captions on the same television frame
// (16 pixels of the 352-pixel-wide still), the smallest text the disc itself
// shows there. A line still too wide at it is cut.
inline constexpr int kTitleMinPointSize = 12;
// A title line is measured and drawn from at most its first this many
// characters; at the smallest size the safe width holds about a hundred.
inline constexpr std::size_t kTitleMostChars = 512;
// Ends a title line cut to fit.
inline constexpr char kTitleEllipsis[] = "\u2026";

// The width of a text drawn with characters pixelHeight high; false when it
// cannot be measured.
using TitleMeasure = std::function<bool(std::string_view text, int pixelHeight, int* width)>;

// How a title line is drawn so that it fits the safe width.
struct TitleLineFit {
  std::string text;      // what is drawn
  int pixelHeight = 0;   // the height of its characters
  bool smaller = false;  // drawn smaller than asked
  bool cut = false;      // shortened, ending with the ellipsis
};

// A line (its white space folded, base::FoldWhiteSpace) that fits
// safeWidth at pixelHeight is drawn as it is. A wider one is drawn at the
// largest height that fits, down to smallestPixelHeight (the asked height
// when that is smaller); too wide even there, it is drawn at that height
// cut with the ellipsis at the last place that fits where its script lets
// a line end: after a word, or in Chinese and Japanese between most
// characters (a first word wider than the line is cut between grapheme
// clusters). False when a measure fails.
bool FitTitleLine(std::string_view line, int pixelHeight, int smallestPixelHeight, int safeWidth,
                  const TitleMeasure& measure, TitleLineFit* out);

}  // namespace vexa::imgutil
