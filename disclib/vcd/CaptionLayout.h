// Where a slide-show caption goes on a television frame. A television cuts
// off the edges of the picture by varying amounts; text is only sure to be
// seen inside the title-safe area, the middle 80 % of the frame's width and
// height. A caption is kept whole inside it: moved in from the edges, broken
// onto at most two lines where its script lets a line end (after a word; in
// Chinese and Japanese between most characters), and what still does not
// fit shortened there with an ellipsis. Its white space is folded: a line
// break, a tab or a run of spaces written in it is one space. The work is in proportion to what is shown, not
// to the caption's length: the font is asked about a few lines' worth of
// text at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::vcd {

struct VCDFrameArea {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// The title-safe area of a width x height frame: a tenth of each side left out.
VCDFrameArea VCDTitleSafeArea(std::int32_t width, std::int32_t height);

// The size a text takes when drawn in the caption's font; false when it
// cannot be measured.
using VCDCaptionMeasure = std::function<bool(std::string_view text, std::int32_t* width, std::int32_t* height)>;

struct VCDCaptionLine {
  std::string text;
  std::int32_t x = 0, y = 0;  // top-left corner
};

inline constexpr int kVCDCaptionMaxLines = 2;
// A caption is laid out from at most its first this many characters (the
// spaces between words counted as one each). Two lines of the widest frame
// hold far fewer, even at one pixel a character; the rest of a longer
// caption is never measured, and the caption ends with the ellipsis.
inline constexpr std::size_t kVCDCaptionMostChars = 4096;
// Ends a caption shortened to fit.
inline constexpr char kVCDCaptionEllipsis[] = "\u2026";

// The lines of a caption asked for at (x, y), the top-left corner, on a
// width x height frame, each with its place: the block of lines starts
// there unless that would take it out of the title-safe area, in which case
// it is moved in just far enough. Empty for an empty caption or one that
// cannot be measured. *shortened (when given) tells whether the lines end
// with the ellipsis because the caption holds more than they show.
std::vector<VCDCaptionLine> VCDLayOutCaption(std::string_view caption, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height,
                                             const VCDCaptionMeasure& measure, bool* shortened = nullptr);

}  // namespace vexa::vcd
