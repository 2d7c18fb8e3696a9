#include "disclib/vcd/CaptionLayout.h"

#include <algorithm>

#include "platform/base/Text.h"
#include "platform/base/WordFit.h"
#include "platform/imaging/Text.h"

namespace vexa::vcd {

namespace {

// Characters read past the laid-out start only to tell whether its last
// cluster and its last piece end there.
constexpr std::size_t kLookAhead = 32;

// The caption as the frame shows it, cut into pieces at the places a line
// may end: its white space folded into single spaces (a line break written
// in it flows on in the line), at most kVCDCaptionMostChars characters of
// it.
struct Pieces {
  std::string text;
  std::vector<std::size_t> ends;      // where each piece ends (line breaks)
  std::vector<std::size_t> clusters;  // where each grapheme cluster ends
  bool more = false;                  // text is left beyond them
};

Pieces Cut(std::string_view caption) {
  Pieces p;
  p.text = base::FoldWhiteSpaceStart(caption, kVCDCaptionMostChars + kLookAhead, &p.more);
  const std::string cut = base::Utf8CutChars(p.text, kVCDCaptionMostChars);
  const std::size_t limit = cut.size();
  if (limit < p.text.size()) p.more = true;
  const imaging::TextBreaks breaks = imaging::FindTextBreaks(p.text);
  for (std::size_t at : breaks.clusters) {
    if (at <= limit) p.clusters.push_back(at);
  }
  for (std::size_t at : breaks.lines) {
    if (at <= limit) p.ends.push_back(at);
  }
  // The bound fell inside a word: its start up to the last whole cluster
  // is the last piece.
  if (!p.clusters.empty() && (p.ends.empty() || p.ends.back() < p.clusters.back())) {
    p.ends.push_back(p.clusters.back());
  }
  p.text.resize(p.ends.empty() ? 0 : p.ends.back());
  return p;
}

struct Measured {
  std::int32_t width = 0, height = 0;
};

}  // namespace

VCDFrameArea VCDTitleSafeArea(std::int32_t width, std::int32_t height) {
  const std::int32_t dx = width / 10, dy = height / 10;
  return {dx, dy, width - dx, height - dy};
}

std::vector<VCDCaptionLine> VCDLayOutCaption(std::string_view caption, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height,
                                             const VCDCaptionMeasure& measure, bool* shortened) {
  if (shortened) *shortened = false;
  const VCDFrameArea safe = VCDTitleSafeArea(width, height);
  const std::int32_t room = safe.right - safe.left;
  const Pieces pieces = Cut(caption);
  const std::vector<std::size_t>& ends = pieces.ends;
  if (ends.empty() || room <= 0 || !measure) return {};
  // Pieces [from, to) as one line: from where piece from starts (after the
  // spaces of the line before) to the last letter of piece to - 1.
  const auto startOf = [&](std::size_t piece) { return piece == 0 ? 0 : ends[piece - 1]; };
  const auto line = [&](std::size_t from, std::size_t to) {
    std::string_view s = std::string_view(pieces.text).substr(startOf(from), startOf(to) - startOf(from));
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
  };

  bool measured = true;
  auto size = [&](const std::string& text) {
    Measured m;
    if (!measure(text, &m.width, &m.height)) measured = false;
    return m;
  };
  // A width below 0 is a measure that overflowed: far too wide.
  auto fits = [&](const std::string& text) {
    const Measured m = size(text);
    return measured && m.width >= 0 && m.width <= room;
  };
  // The longest start of a piece that fits with the ellipsis after it, cut
  // between grapheme clusters (a word longer than the line has no better
  // place; a flag, an emoji sequence or a letter with its marks stays
  // whole); the piece itself is known not to fit with it.
  auto cutToFit = [&](std::size_t piece) {
    const std::size_t from = startOf(piece);
    std::vector<std::size_t> inside;
    for (std::size_t at : pieces.clusters) {
      if (at > from && at <= ends[piece]) inside.push_back(at);
    }
    const auto cut = [&](std::size_t n) {
      return pieces.text.substr(from, (n == 0 ? from : inside[n - 1]) - from) + kVCDCaptionEllipsis;
    };
    if (inside.empty()) return std::string(kVCDCaptionEllipsis);
    return cut(base::LongestThatHolds(0, inside.size() - 1, [&](std::size_t n) { return fits(cut(n)); }));
  };

  // As many lines as the safe area's height holds, at most two.
  const std::int32_t lineHeight = std::max<std::int32_t>(1, size(line(0, ends.size())).height);
  const int maxLines = std::clamp<int>((safe.bottom - safe.top) / lineHeight, 1, kVCDCaptionMaxLines);

  std::vector<std::string> lines;
  bool cut = false;
  std::size_t next = 0, lastFirst = 0;
  while (next < ends.size() && static_cast<int>(lines.size()) < maxLines && measured) {
    const std::size_t first = next;
    if (!fits(line(first, first + 1))) {
      // One piece wider than the line: it ends the caption.
      lines.push_back(cutToFit(first));
      cut = true;
      break;
    }
    next = first + base::LongestThatHolds(1, ends.size() - first,
                                          [&](std::size_t n) { return fits(line(first, first + n)); });
    lines.push_back(line(first, next));
    lastFirst = first;
  }
  if (!measured) return {};
  if (!cut && (next < ends.size() || pieces.more)) {
    // Text is left over: the last line gives up pieces at its end until it
    // has room for the ellipsis.
    cut = true;
    const auto withEllipsis = [&](std::size_t n) {
      return fits(line(lastFirst, lastFirst + n) + kVCDCaptionEllipsis);
    };
    lines.back() = withEllipsis(1) ? line(lastFirst, lastFirst + base::LongestThatHolds(1, next - lastFirst,
                                                                                        withEllipsis)) +
                                         kVCDCaptionEllipsis
                                   : cutToFit(lastFirst);
  }

  std::vector<VCDCaptionLine> out;
  std::int32_t blockWidth = 0, blockHeight = 0;
  std::vector<Measured> sizes;
  for (const std::string& line : lines) {
    sizes.push_back(size(line));
    blockWidth = std::max(blockWidth, sizes.back().width);
    blockHeight += sizes.back().height;
  }
  if (!measured) return {};
  // Where it was asked for, moved in just far enough to stay in the safe area.
  const std::int32_t left = std::max(safe.left, std::min(x, safe.right - blockWidth));
  std::int32_t top = std::max(safe.top, std::min(y, safe.bottom - blockHeight));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.push_back({lines[i], left, top});
    top += sizes[i].height;
  }
  if (shortened) *shortened = cut;
  return out;
}

}  // namespace vexa::vcd
