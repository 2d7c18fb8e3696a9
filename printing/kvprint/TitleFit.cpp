#include "printing/kvprint/TitleFit.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/base/WordFit.h"
#include "printing/pdfwriter/PdfWriter.h"

namespace vexa::kvprint {
namespace {

// The code point at i, moving i past it; a byte that starts no well-formed
// UTF-8 sequence stands for itself, so that no cut ever falls inside one.
char32_t NextChar(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (more <= 0 || i + more >= s.size()) {
    ++i;
    return b;
  }
  char32_t cp = more == 1 ? (b & 0x1F) : more == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= more; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += static_cast<std::size_t>(more) + 1;
  return cp;
}

// Characters of scripts written without spaces between words: between two
// of them a line may be cut as between words.
bool WrittenWithoutSpaces(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Opening brackets stay with the character after them: a cut line never
// ends with one. (What follows a cut is not printed, so a closing mark may
// be left out with it.)
bool KeptWithAfter(char32_t c) {
  static constexpr char32_t kOpening[] = {'(', '[', '{', 0x3008, 0x300A, 0x300C, 0x300E, 0x3010,
                                          0x3014, 0x3016, 0x3018, 0x301A, 0x301D, 0xFF08, 0xFF3B, 0xFF5B, 0xFF62};
  return std::find(std::begin(kOpening), std::end(kOpening), c) != std::end(kOpening);
}

// Characters that extend the one before them into one visible character:
// marks, the joiner and what it joins, variation selectors, skin tones and
// tag characters.
bool Extends(char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
      (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF)) {
    return true;
  }
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

bool RegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

struct Char {
  std::size_t at;  // byte offset
  char32_t cp;
};

// Where the text may be cut: `words` after a whole word (before the space
// that ends it, or between two characters written without spaces), `chars`
// between any two visible characters of the first word.
void CutPlaces(std::string_view text, std::vector<std::size_t>* words, std::vector<std::size_t>* chars) {
  std::vector<Char> cs;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    cs.push_back({at, NextChar(text, i)});
  }
  int flagRun = 0;  // regional indicators in a row before the boundary
  chars->push_back(0);
  bool inFirstWord = true;
  for (std::size_t k = 1; k < cs.size(); ++k) {
    const char32_t a = cs[k - 1].cp, b = cs[k].cp;
    flagRun = RegionalIndicator(a) ? flagRun + 1 : 0;
    const bool whole = !Extends(b) && a != 0x200D && !(RegionalIndicator(b) && flagRun % 2 == 1);
    if (b == ' ' && a != ' ') {
      words->push_back(cs[k].at);
      inFirstWord = false;
    } else if (a != ' ' && b != ' ' && whole && (WrittenWithoutSpaces(a) || WrittenWithoutSpaces(b)) &&
               !KeptWithAfter(a)) {
      words->push_back(cs[k].at);
    }
    if (inFirstWord && whole) chars->push_back(cs[k].at);
  }
}

}  // namespace

TitleFit FitTitleLine(std::string_view line, double points, double leastPoints, double width,
                      const TitleWidth& measure) {
  return FitTitleLine(line, points, leastPoints, [width](double) { return width; }, measure);
}

TitleFit FitTitleLine(std::string_view line, double points, double leastPoints, const TitleRoom& room,
                      const TitleWidth& measure) {
  const LONG asked = std::max<LONG>(1, std::lround(points * 10));
  const LONG least = std::clamp<LONG>(std::lround(leastPoints * 10), 1, asked);
  std::size_t end = 0, count = 0;
  while (end < line.size() && count < kTitleMostChars) {
    NextChar(line, end);
    ++count;
  }
  const std::string_view text = line.substr(0, end);
  const bool beyond = end < line.size();
  auto fits = [&](std::string_view t, LONG tenths) {
    const double w = measure(t, tenths / 10.0);
    return std::isfinite(w) && w <= room(tenths / 10.0) + 1e-6;
  };
  TitleFit fit{std::string(text), asked, false, false};
  if (text.empty() || (!beyond && fits(text, asked))) return fit;
  if (!beyond && least < asked && fits(text, least)) {
    // Widths follow the size in proportion: start from that estimate and
    // step to the largest size that fits.
    const double w = measure(text, asked / 10.0), width = room(asked / 10.0);
    LONG size = w > 0 && std::isfinite(width) ? static_cast<LONG>(std::floor(asked * width / w)) : least;
    size = std::clamp<LONG>(size, least, asked - 1);
    if (fits(text, size)) {
      while (size + 1 < asked && fits(text, size + 1)) ++size;
    } else {
      while (size > least && !fits(text, size)) --size;
    }
    fit.tenths = size;
    fit.smaller = true;
    return fit;
  }
  // Too wide even at the least size: the words that fit, and the ellipsis;
  // failing a whole first word, the characters of it that fit.
  std::vector<std::size_t> words, chars;
  CutPlaces(text, &words, &chars);
  auto shown = [&](std::size_t bytes) { return std::string(text.substr(0, bytes)) + kTitleEllipsis; };
  std::string cut;
  if (!words.empty() && fits(shown(words[0]), least)) {
    cut = shown(words[base::LongestThatHolds(0, words.size() - 1,
                                             [&](std::size_t n) { return fits(shown(words[n]), least); })]);
  } else {
    cut = shown(chars[base::LongestThatHolds(0, chars.size() - 1,
                                             [&](std::size_t n) { return fits(shown(chars[n]), least); })]);
  }
  fit.text = std::move(cut);
  fit.tenths = least;
  fit.smaller = least < asked;
  fit.cut = true;
  return fit;
}

TitleFit FitTitleLineInPdf(pdf::PdfContext* ctx, std::string_view font, std::string_view encoding,
                           std::string_view line, double points, double width) {
  const std::string e(encoding);
  const char* enc = e.empty() ? nullptr : e.c_str();
  pdf::cpdf_selectFont(ctx, font, enc, points);
  // The writer's widths grow with the size in proportion: one measure at
  // the size asked gives every other.
  const TitleWidth measure = [&](std::string_view text, double size) {
    return points > 0 ? pdf::cpdf_textWidth(ctx, text) * size / points : 0.0;
  };
  TitleFit fit = FitTitleLine(line, points, kLeastTitlePoints, width, measure);
  if (fit.tenths != std::lround(points * 10)) pdf::cpdf_selectFont(ctx, font, enc, fit.Points());
  return fit;
}

namespace {

struct Point {
  double u, v;
};

// The part of a convex polygon where v >= at (keep = 1) or v <= at (keep = -1).
std::vector<Point> Clip(const std::vector<Point>& polygon, double at, int keep) {
  std::vector<Point> out;
  const auto inside = [&](const Point& p) { return keep * (p.v - at) >= 0; };
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[(i + 1) % polygon.size()];
    if (inside(a)) out.push_back(a);
    if (inside(a) != inside(b)) {
      const double t = (at - a.v) / (b.v - a.v);
      out.push_back({a.u + t * (b.u - a.u), at});
    }
  }
  return out;
}

}  // namespace

double RoomAlong(double x, double y, double angle, double above, double below, const PageBox& sheet,
                 const std::vector<PageBox>& keepClear, double clearance) {
  constexpr double kRadiansPerDegree = 0.017453292519943295;
  const double c = std::cos(angle * kRadiansPerDegree), s = std::sin(angle * kRadiansPerDegree);
  // Beyond the sheet's edges is kept clear too: four wide boxes around it.
  constexpr double kFar = 1e6;
  std::vector<PageBox> boxes = keepClear;
  boxes.push_back({sheet.x0 - kFar, sheet.y0 - kFar, sheet.x0, sheet.y1 + kFar});
  boxes.push_back({sheet.x1, sheet.y0 - kFar, sheet.x1 + kFar, sheet.y1 + kFar});
  boxes.push_back({sheet.x0 - kFar, sheet.y0 - kFar, sheet.x1 + kFar, sheet.y0});
  boxes.push_back({sheet.x0 - kFar, sheet.y1, sheet.x1 + kFar, sheet.y1 + kFar});
  double room = std::numeric_limits<double>::infinity();
  for (const PageBox& b : boxes) {
    // The box, grown by the clearance, in the line's own frame: u along
    // the baseline from where it starts, v across it.
    const double x0 = b.x0 - clearance, y0 = b.y0 - clearance, x1 = b.x1 + clearance, y1 = b.y1 + clearance;
    std::vector<Point> corners;
    for (const auto& [px, py] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
      corners.push_back({(px - x) * c + (py - y) * s, -(px - x) * s + (py - y) * c});
    }
    // What of it lies in the band the letters sweep.
    const std::vector<Point> met = Clip(Clip(corners, -below, 1), above, -1);
    if (met.empty()) continue;
    double low = met[0].u, high = met[0].u;
    for (const Point& p : met) {
      low = std::min(low, p.u);
      high = std::max(high, p.u);
    }
    if (high <= 0) continue;  // behind where the line starts
    if (low <= 0) return 0;
    room = std::min(room, low);
  }
  return room;
}

TitleFit FitPlacedLineInPdf(pdf::PdfContext* ctx, std::string_view font, std::string_view encoding,
                            std::string_view line, double points, double x, double y, double angle,
                            const PageBox& sheet, const std::vector<PageBox>& keepClear) {
  const std::string e(encoding);
  const char* enc = e.empty() ? nullptr : e.c_str();
  pdf::cpdf_selectFont(ctx, font, enc, points);
  // Widths and the reach across the baseline both follow the size in
  // proportion: one measure at the size asked gives every other. The
  // reach is the whole line's, which holds for any part of it.
  const double width = pdf::cpdf_textWidth(ctx, line);
  double above = 0, below = 0;
  pdf::cpdf_textExtent(ctx, line, &above, &below);
  const double scale = points > 0 ? 1 / points : 0;
  const TitleWidth measure = [&](std::string_view text, double size) {
    return (text == line ? width : pdf::cpdf_textWidth(ctx, text)) * size * scale;
  };
  const TitleRoom room = [&](double size) {
    return RoomAlong(x, y, angle, above * size * scale, below * size * scale, sheet, keepClear, kKeepClearPoints);
  };
  TitleFit fit = FitTitleLine(line, points, kLeastTitlePoints, room, measure);
  if (fit.tenths != std::lround(points * 10)) pdf::cpdf_selectFont(ctx, font, enc, fit.Points());
  if (!fit.text.empty() && measure(fit.text, fit.Points()) > room(fit.Points()) + 1e-6) {
    fit.text.clear();
    fit.cut = true;
  }
  return fit;
}

void NoteTitleFit(std::vector<PrintedTitleLine>* lines, LONG place, int line, double askedPoints,
                  const TitleFit& fit) {
  if (!fit.smaller && !fit.cut) return;
  PrintedTitleLine l;
  l.place = place;
  l.line = line;
  l.askedTenths = std::lround(askedPoints * 10);
  l.tenthsOfPoint = fit.tenths;
  l.smaller = fit.smaller ? VARIANT_TRUE : VARIANT_FALSE;
  l.cut = fit.cut ? VARIANT_TRUE : VARIANT_FALSE;
  l.text = fit.text;
  lines->push_back(std::move(l));
}

}  // namespace vexa::kvprint
