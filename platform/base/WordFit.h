// Fitting text to a width by asking a measure as few times as it can: the
// caption layout of the television pictures and the title still's lines
// both find the most words (or characters) that fit this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::base {

// The words [from, to) joined by single spaces.
inline std::string JoinWords(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) s += ' ';
    s += words[i];
  }
  return s;
}

// The largest n in [low, high] for which ok(n) holds, ok(low) taken to
// hold: steps up from low in doubling strides until ok fails, then halves
// the gap. ok is asked O(log n) times and never of much more than twice the
// answer, so a long text costs no more than the part that fits.
template <class Ok>
std::size_t LongestThatHolds(std::size_t low, std::size_t high, const Ok& ok) {
  std::size_t good = low, bad = high + 1, stride = 1;
  while (good + stride < bad) {
    if (!ok(good + stride)) {
      bad = good + stride;
      break;
    }
    good += stride;
    stride *= 2;
  }
  while (bad - good > 1) {
    const std::size_t middle = good + (bad - good) / 2;
    (ok(middle) ? good : bad) = middle;
  }
  return good;
}

}  // namespace vexa::base
