#include "imaging/TitleLayout_p.h"

#include <algorithm>
#include <vector>

#include "platform/base/Text.h"
#include "platform/base/WordFit.h"
#include "platform/imaging/Text.h"

namespace vexa::imgutil {

TitleLayout ComputeTitleLayout(const bool hasLine[3], int P, int Q) {
  TitleLayout l;
  for (int i = 0; i < 3; ++i) l.present += hasLine[i] ? 1 : 0;
  if (l.present == 0) return l;
  const int n = l.present;
  l.S = (125 - 4 * n) / n;
  l.a = (l.S - P) / 2;
  l.b = (l.S - Q) / 2;
  if (hasLine[0]) {
    l.y[0] = l.a + 49;
    if (hasLine[1]) {
      l.y[1] = l.b + l.S + 53;
    } else if (hasLine[2]) {
      l.y[2] = l.b + l.S + 53;
    }
    if (n == 3) {
      // The third line moves up by how much smaller the secondary size is,
      // scaled by the secondary size. A primary size of 0 or less has no
      // such ratio; the line then stays where the band puts it.
      int t = P > 0 ? static_cast<int>(Q - static_cast<double>(Q) * Q / P) : 0;
      l.y[2] = l.b + 2 * l.S + 57 - t;
    }
  } else {
    int first = hasLine[1] ? 1 : 2;
    l.y[first] = l.b + 49;
    if (first == 1 && hasLine[2]) l.y[2] = l.b + l.S + 53;
  }
  return l;
}

namespace {

// The start of text up to offset end, without the space before it: a line
// cut at a break ends at its last letter.
std::string Start(std::string_view text, std::size_t end) {
  std::string_view s = text.substr(0, end);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

bool FitTitleLine(std::string_view line, int pixelHeight, int smallestPixelHeight, int safeWidth,
                  const TitleMeasure& measure, TitleLineFit* out) {
  const std::string text = base::Utf8CutChars(line, kTitleMostChars);
  const bool beyond = text.size() < line.size();
  bool measured = true;
  // A width below 0 is a measure that overflowed: far too wide.
  auto fits = [&](std::string_view t, int height) {
    int width = 0;
    if (!measure(t, height, &width)) measured = false;
    return measured && width >= 0 && width <= safeWidth;
  };
  *out = {text, pixelHeight, false, false};
  if (!beyond && fits(text, pixelHeight)) return true;
  if (!measured) return false;
  const int smallest = std::max(1, std::min(pixelHeight, smallestPixelHeight));
  if (!beyond && smallest < pixelHeight && fits(text, smallest)) {
    // Width follows height nearly in proportion: start from that estimate
    // and step to the largest height that fits.
    int width = 0;
    if (!measure(text, pixelHeight, &width)) return false;
    int height = width > 0 ? static_cast<int>(static_cast<long long>(pixelHeight) * safeWidth / width) : smallest;
    height = std::clamp(height, smallest, pixelHeight - 1);
    if (fits(text, height)) {
      while (height + 1 < pixelHeight && fits(text, height + 1)) ++height;
    } else {
      while (height > smallest && !fits(text, height)) --height;
    }
    if (!measured) return false;
    *out = {text, height, true, false};
    return true;
  }
  if (!measured) return false;
  // Too wide even at the smallest height: the start that fits with the
  // ellipsis, ended where the script lets a line end (after a word; in
  // Chinese and Japanese between most characters). A text cut short at the
  // bound may end inside a cluster: that cluster is left out.
  std::string_view shownFrom = text;
  imaging::TextBreaks breaks = imaging::FindTextBreaks(shownFrom);
  if (beyond && breaks.clusters.size() > 1) {
    shownFrom = shownFrom.substr(0, breaks.clusters[breaks.clusters.size() - 2]);
    breaks = imaging::FindTextBreaks(shownFrom);
  }
  const auto upTo = [&](const std::vector<std::size_t>& ends, std::size_t n) {
    return Start(shownFrom, n == 0 ? 0 : ends[n - 1]) + kTitleEllipsis;
  };
  const auto withEllipsis = [&](std::size_t count) { return fits(upTo(breaks.lines, count), smallest); };
  std::string shown;
  if (!breaks.lines.empty() && withEllipsis(1)) {
    shown = upTo(breaks.lines, base::LongestThatHolds(1, breaks.lines.size(), withEllipsis));
  } else {
    // A first piece wider than the line is cut between grapheme clusters,
    // never inside a flag, an emoji sequence or a letter with its marks.
    const std::size_t firstEnd = breaks.lines.empty() ? 0 : breaks.lines[0];
    std::size_t clusters = 0;
    while (clusters < breaks.clusters.size() && breaks.clusters[clusters] <= firstEnd) ++clusters;
    shown = upTo(breaks.clusters, clusters == 0 ? 0 : base::LongestThatHolds(0, clusters - 1, [&](std::size_t n) {
      return fits(upTo(breaks.clusters, n), smallest);
    }));
  }
  if (!measured) return false;
  *out = {shown, smallest, smallest < pixelHeight, true};
  return true;
}

}  // namespace vexa::imgutil
