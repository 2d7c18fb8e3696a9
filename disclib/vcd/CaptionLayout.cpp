#include "disclib/vcd/CaptionLayout.h"

#include <algorithm>

#include "platform/base/Text.h"
#include "platform/base/WordFit.h"

namespace vexa::vcd {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The first byte of a UTF-8 character (any byte that does not continue one).
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The words of the caption's first kVCDCaptionMostChars characters, each
// space between two words counted as one. *more tells that text is left
// beyond them (a word may be cut there). Runs of spaces cost no more than
// reading them.
std::vector<std::string_view> Words(std::string_view text, bool* more) {
  std::vector<std::string_view> words;
  std::size_t chars = 0, at = 0;
  *more = false;
  while (at < text.size()) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at == text.size()) break;
    if (chars >= kVCDCaptionMostChars) {
      *more = true;
      break;
    }
    const std::size_t start = at;
    while (at < text.size() && !IsSpace(text[at])) {
      if (StartsCharacter(text[at]) && chars++ == kVCDCaptionMostChars) break;
      ++at;
    }
    words.push_back(text.substr(start, at - start));
    if (at < text.size() && !IsSpace(text[at])) {
      *more = true;
      break;
    }
    ++chars;  // the space that joins it to the next word
  }
  return words;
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
  bool more = false;
  const std::vector<std::string_view> words = Words(caption, &more);
  if (words.empty() || room <= 0 || !measure) return {};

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
  // The longest start of the text that fits with the ellipsis after it, cut
  // between characters (a word longer than the line has no better place);
  // the text itself is known not to fit with it.
  auto cutToFit = [&](std::string_view text) {
    const std::size_t chars = base::Utf8Length(text);
    const auto cut = [&](std::size_t n) { return base::Utf8CutChars(text, n) + kVCDCaptionEllipsis; };
    if (chars == 0) return std::string(kVCDCaptionEllipsis);
    return cut(base::LongestThatHolds(0, chars - 1, [&](std::size_t n) { return fits(cut(n)); }));
  };

  // As many lines as the safe area's height holds, at most two.
  const std::int32_t lineHeight = std::max<std::int32_t>(1, size(base::JoinWords(words, 0, words.size())).height);
  const int maxLines = std::clamp<int>((safe.bottom - safe.top) / lineHeight, 1, kVCDCaptionMaxLines);

  std::vector<std::string> lines;
  bool cut = false;
  std::size_t next = 0, lastFirst = 0;
  while (next < words.size() && static_cast<int>(lines.size()) < maxLines && measured) {
    const std::size_t first = next;
    if (!fits(std::string(words[first]))) {
      // One word wider than the line: it ends the caption.
      lines.push_back(cutToFit(words[first]));
      cut = true;
      break;
    }
    next = first + base::LongestThatHolds(1, words.size() - first, [&](std::size_t n) {
             return fits(base::JoinWords(words, first, first + n));
           });
    lines.push_back(base::JoinWords(words, first, next));
    lastFirst = first;
  }
  if (!measured) return {};
  if (!cut && (next < words.size() || more)) {
    // Words are left over: the last line gives up words at its end until it
    // has room for the ellipsis.
    cut = true;
    const auto withEllipsis = [&](std::size_t n) {
      return fits(base::JoinWords(words, lastFirst, lastFirst + n) + kVCDCaptionEllipsis);
    };
    lines.back() =
        withEllipsis(1)
            ? base::JoinWords(words, lastFirst, lastFirst + base::LongestThatHolds(1, next - lastFirst, withEllipsis)) +
                  kVCDCaptionEllipsis
            : cutToFit(words[lastFirst]);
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
