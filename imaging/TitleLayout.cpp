#include "imaging/TitleLayout_p.h"

#include <algorithm>
#include <vector>

#include "platform/base/Text.h"
#include "platform/base/WordFit.h"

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

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !IsSpace(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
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
  // Too wide even at the smallest height: the words that fit, and the
  // ellipsis.
  const std::vector<std::string_view> words = Words(text);
  auto withEllipsis = [&](std::size_t count) {
    return fits(base::JoinWords(words, 0, count) + kTitleEllipsis, smallest);
  };
  std::string shown;
  if (!words.empty() && withEllipsis(1)) {
    shown = base::JoinWords(words, 0, base::LongestThatHolds(1, words.size(), withEllipsis)) + kTitleEllipsis;
  } else {
    const std::string_view first = words.empty() ? std::string_view() : words[0];
    const auto cut = [&](std::size_t n) { return base::Utf8CutChars(first, n) + kTitleEllipsis; };
    const std::size_t chars = base::Utf8Length(first);
    shown = cut(chars == 0 ? 0 : base::LongestThatHolds(0, chars - 1, [&](std::size_t n) {
      return fits(cut(n), smallest);
    }));
  }
  if (!measured) return false;
  *out = {shown, smallest, smallest < pixelHeight, true};
  return true;
}

}  // namespace vexa::imgutil
