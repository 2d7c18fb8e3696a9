// Colour and path operators, graphics state, transforms and plot domains.
#include <cmath>

#include "printing/pdfwriter/NumberFormat.h"
#include "printing/pdfwriter/PdfInternal.h"

namespace vexa::pdf {
namespace {

// Writes the values with the given precision, each followed by a blank,
// then the operator and a line feed.
void Op(PdfContext* ctx, std::initializer_list<double> values, int precision, const char* op) {
  // The one shared line buffer is cleared before each operator; an empty value list (as for h, S
  // and f) gives just the operator and its line feed, and the precision is then unused.
  ctx->line.clear();
  for (double v : values) {
    AppendFixed(ctx->line, v, precision);
    ctx->line += ' ';
  }
  ctx->line += op;
  ctx->line += '\n';
  EmitLine(ctx);
}

// One axis scale in tenths of a decade: the axis top, its minor step and its major step.
struct StepRow {
  int top, minor, major;
};
// Rows rise by top, and the scan below takes the first row whose top reaches the mantissa in
// tenths, so the last row (100) catches every mantissa up to 10.
constexpr StepRow kSteps[14] = {{10, 1, 5},   {12, 1, 4},   {15, 1, 5},   {16, 1, 4},   {20, 1, 5},
                                {25, 1, 5},   {30, 2, 10},  {35, 5, 10},  {40, 5, 10},  {50, 5, 10},
                                {60, 10, 20}, {80, 10, 20}, {90, 10, 30}, {100, 10, 50}};

// The most steps an axis end is walked by: a top from the step table is at
// most 25 major steps from zero, so a walk that takes more has met numbers
// that no longer step (the ends of the double range).
constexpr int kMostSteps = 64;

PdfAxisTicks ComputeTicks(double min, double max) {
  PdfAxisTicks t;
  t.start = min;
  t.end = max;
  // Keeps start at min, end at max and both steps at zero; this result is returned for every range
  // that cannot be ticked.
  const PdfAxisTicks none = t;
  const double g = std::max(std::fabs(min), std::fabs(max));
  // NaN fails each comparison, so a NaN end, an empty range (min equal to max) or a reversed range
  // all return no ticks.
  if (!(g > 0) || !std::isfinite(g) || !(max > min)) return none;
  // e is the decade of the larger magnitude and m its mantissa in [1, 10).
  const int e = static_cast<int>(std::floor(std::log10(g)));
  double m = g / std::pow(10.0, e);
  if (m >= 10) m /= 10;  // guard against rounding at exact powers
  // The 1e-9 keeps a mantissa such as 2.5 at 25 tenths when rounding error leaves 10 * m a hair
  // above 25.
  const double l = std::ceil(10 * m - 1e-9);
  const StepRow* row = &kSteps[0];
  for (const StepRow& r : kSteps) {
    if (r.top >= l) {
      row = &r;
      break;
    }
  }
  // Table tops are in tenths, so they are scaled by a tenth of the decade: g = 37 gives e = 1, m =
  // 3.7, l = 37, row {40, 5, 10}, P = 1, top 40, minor 5, major 10.
  const double P = std::pow(10.0, e - 1);
  const double top = row->top * P;
  t.minor = row->minor * P;
  t.major = row->major * P;
  // Ends near the largest double have a top past it, and ends near the
  // smallest have steps that vanish: such an axis has no ticks.
  if (!std::isfinite(top) || !std::isfinite(t.major) || !(t.minor > 0) || !(t.major > 0)) return none;
  // The tolerance scales with the major step, so an end lying on a tick within rounding counts as
  // reached.
  const double eps = t.major * 1e-9;
  // Walks from `from` by step until past(value) no longer holds; false when
  // that takes more steps than any axis has.
  auto walk = [](double from, double step, auto past, double* at) {
    double v = from;
    for (int n = 0; past(v); ++n) {
      if (n == kMostSteps) return false;
      v += step;
    }
    *at = v;
    return true;
  };
  bool ok;
  // Positive range: the top is the end and the start steps down from it; min 12, max 37 walks 40,
  // 30, 20, 10 and stops at 10.
  if (min >= 0 && max > 0) {
    t.end = top;
    ok = walk(top, -t.major, [&](double s) { return s > min + eps; }, &t.start);
  } else if (max <= 0) {
    // Below zero: the mirror image of the positive case.
    t.start = -top;
    ok = walk(-top, t.major, [&](double s) { return s < max - eps; }, &t.end);
  } else {
    // A range across zero is walked out from zero both ways, so zero is always a tick: min -5, max
    // 37 gives start -10, end 40.
    ok = walk(0, -t.major, [&](double s) { return s > min + eps; }, &t.start) &&
         walk(0, t.major, [&](double u) { return u < max - eps; }, &t.end);
  }
  // A walk that ran out of steps or a non-finite end gives no ticks.
  return ok && std::isfinite(t.start) && std::isfinite(t.end) ? t : none;
}

// The log branch spreads log10 of lo to hi over length (lo 1, hi 100, length 200: v = 10 maps to
// origin + 100) and maps non-positive values to the origin; the linear branch uses the precomputed
// scale (lo 0, hi 10, width 200: v = 2.5 maps to origin + 50).
double MapAxis(double v, double origin, double length, double lo, double hi, double scale, bool log) {
  if (log) {
    if (v <= 0 || lo <= 0 || hi <= 0 || hi == lo) return origin;
    return origin + (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo)) * length;
  }
  return origin + (v - lo) * scale;
}

// A zero-width range gives scale 0, so every value maps to the origin instead of dividing by zero.
double XScale(const PlotDomain& d) { return d.xmax != d.xmin ? d.width / (d.xmax - d.xmin) : 0; }
double YScale(const PlotDomain& d) { return d.ymax != d.ymin ? d.height / (d.ymax - d.ymin) : 0; }

}  // namespace

// Ticks are computed once, here; the domain is owned by the context's list of unique pointers, so
// the returned pointer stays valid as later domains are added.
PlotDomain* NewDomain(PdfContext* ctx, double x, double y, double width, double height, double xmin, double xmax,
                      double ymin, double ymax, bool xLog, bool yLog) {
  auto d = std::make_unique<PlotDomain>();
  d->x = x;
  d->y = y;
  d->width = width;
  d->height = height;
  d->xmin = xmin;
  d->xmax = xmax;
  d->ymin = ymin;
  d->ymax = ymax;
  d->xLog = xLog;
  d->yLog = yLog;
  d->xTicks = ComputeTicks(xmin, xmax);
  d->yTicks = ComputeTicks(ymin, ymax);
  ctx->domains.push_back(std::move(d));
  return ctx->domains.back().get();
}

// Lowercase operators set the fill colour and uppercase the stroke colour; colours and matrices
// use 4 decimals, path coordinates 3.
void cpdf_setGrayFill(PdfContext* ctx, double gray) { Op(ctx, {gray}, 4, "g"); }
void cpdf_setGrayStroke(PdfContext* ctx, double gray) { Op(ctx, {gray}, 4, "G"); }
void cpdf_setGray(PdfContext* ctx, double gray) {
  cpdf_setGrayFill(ctx, gray);
  cpdf_setGrayStroke(ctx, gray);
}
void cpdf_setRgbFill(PdfContext* ctx, double r, double g, double b) { Op(ctx, {r, g, b}, 4, "rg"); }
void cpdf_setRgbStroke(PdfContext* ctx, double r, double g, double b) { Op(ctx, {r, g, b}, 4, "RG"); }
void cpdf_setRgbColor(PdfContext* ctx, double r, double g, double b) {
  cpdf_setRgbFill(ctx, r, g, b);
  cpdf_setRgbStroke(ctx, r, g, b);
}

// The current point is recorded in the context before the operator is written.
void cpdf_moveTo(PdfContext* ctx, double x, double y) {
  ctx->curX = x;
  ctx->curY = y;
  Op(ctx, {x, y}, 3, "m");
}

void cpdf_lineTo(PdfContext* ctx, double x, double y) {
  ctx->curX = x;
  ctx->curY = y;
  Op(ctx, {x, y}, 3, "l");
}

void cpdf_curveTo(PdfContext* ctx, double x1, double y1, double x2, double y2, double x3, double y3) {
  ctx->curX = x3;
  ctx->curY = y3;
  Op(ctx, {x1, y1, x2, y2, x3, y3}, 3, "c");
}

// Unlike the other path operators, re leaves curX and curY as they were.
void cpdf_rectangle(PdfContext* ctx, double x, double y, double w, double h) { Op(ctx, {x, y, w, h}, 3, "re"); }
void cpdf_closePath(PdfContext* ctx) { Op(ctx, {}, 0, "h"); }
void cpdf_strokePath(PdfContext* ctx) { Op(ctx, {}, 0, "S"); }
void cpdf_fillPath(PdfContext* ctx) { Op(ctx, {}, 0, "f"); }

void cpdf_saveState(PdfContext* ctx) {
  // The leading line feed sets the q on a line of its own.
  ctx->line = "\nq\n";
  EmitLine(ctx);
}

void cpdf_restoreState(PdfContext* ctx) {
  ctx->line = "Q\n";
  EmitLine(ctx);
}

// The dash text is written verbatim, so it must already be an array and phase such as "[2 3] 0".
void cpdf_setDash(PdfContext* ctx, std::string_view dash) {
  ctx->line.assign(dash);
  ctx->line += " d\n";
  EmitLine(ctx);
}

void cpdf_concatMatrix(PdfContext* ctx, double a, double b, double c, double d, double e, double f) {
  Op(ctx, {a, b, c, d, e, f}, 4, "cm");
}

void cpdf_translateOrigin(PdfContext* ctx, double x, double y) { cpdf_concatMatrix(ctx, 1, 0, 0, 1, x, y); }

// Turns the axes counter-clockwise: at 90 degrees the matrix is written as 0 1 -1 0 0 0.
void cpdf_rotateAxes(PdfContext* ctx, double degrees) {
  const double r = degrees * kDegToRad;
  cpdf_concatMatrix(ctx, std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0);
}

void cpdf_setLineWidth(PdfContext* ctx, double width) { Op(ctx, {width}, 4, "w"); }

void cpdf_drawCircle(PdfContext* ctx, double x, double y, double r) {
  // 0.552 is near the usual Bezier constant for a quarter circle; the four arcs run
  // counter-clockwise from the rightmost point back to it.
  const double k = 0.552 * r;
  cpdf_moveTo(ctx, x + r, y);
  cpdf_curveTo(ctx, x + r, y + k, x + k, y + r, x, y + r);
  cpdf_curveTo(ctx, x - k, y + r, x - r, y + k, x - r, y);
  cpdf_curveTo(ctx, x - r, y - k, x - k, y - r, x, y - r);
  cpdf_curveTo(ctx, x + k, y - r, x + r, y - k, x + r, y);
  cpdf_closePath(ctx);
}

PlotDomain* cpdf_createPlotDomain(PdfContext* ctx, double x, double y, double width, double height, double xmin,
                                  double xmax, double ymin, double ymax, bool xLog, bool yLog) {
  return NewDomain(ctx, x, y, width, height, xmin, xmax, ymin, ymax, xLog, yLog);
}

// Returning the old domain lets a caller restore it; a null domain makes the mapping calls report
// an error.
PlotDomain* cpdf_setPlotDomain(PdfContext* ctx, PlotDomain* domain) {
  PlotDomain* old = ctx->domain;
  ctx->domain = domain;
  return old;
}

PdfAxisTicks cpdf_domainTicks(const PlotDomain* domain, bool yAxis) {
  if (!domain) return {};
  return yAxis ? domain->yTicks : domain->xTicks;
}

// Without a domain this reports at level 2 and yields 0; cpdf_mapY reports at level 1.
double cpdf_mapX(PdfContext* ctx, double x) {
  const PlotDomain* d = ctx->domain;
  if (!d) {
    Report(ctx, 2, kSource, "Plot domain has not been set. See cpdf_setPlotDomain()");
    return 0;
  }
  return MapAxis(x, d->x, d->width, d->xmin, d->xmax, XScale(*d), d->xLog);
}

double cpdf_mapY(PdfContext* ctx, double y) {
  const PlotDomain* d = ctx->domain;
  if (!d) {
    Report(ctx, 1, kSource, "Plot domain has not been set. See cpdf_setPlotDomain()");
    return 0;
  }
  return MapAxis(y, d->y, d->height, d->ymin, d->ymax, YScale(*d), d->yLog);
}

void cpdf_moveToInDomain(PdfContext* ctx, double x, double y) { cpdf_moveTo(ctx, cpdf_mapX(ctx, x), cpdf_mapY(ctx, y)); }
void cpdf_lineToInDomain(PdfContext* ctx, double x, double y) { cpdf_lineTo(ctx, cpdf_mapX(ctx, x), cpdf_mapY(ctx, y)); }

// Mapping both corners gives the page width and height, so log axes and reversed ranges map
// correctly; a reversed range gives negative sides.
void cpdf_rectangleInDomain(PdfContext* ctx, double x, double y, double w, double h) {
  const double x0 = cpdf_mapX(ctx, x), y0 = cpdf_mapY(ctx, y);
  const double x1 = cpdf_mapX(ctx, x + w), y1 = cpdf_mapY(ctx, y + h);
  cpdf_rectangle(ctx, x0, y0, x1 - x0, y1 - y0);
}

// The radius comes from the x scale alone, so the circle stays round when the y scale differs.
void cpdf_drawCircleInDomain(PdfContext* ctx, double x, double y, double r) {
  const double cx = cpdf_mapX(ctx, x), cy = cpdf_mapY(ctx, y);
  const double rx = cpdf_mapX(ctx, x + r) - cx;
  cpdf_drawCircle(ctx, cx, cy, rx);
}

// All mesh lines build one path, stroked once, inside a saved state, so the dash and width do not
// leak into later drawing.
void cpdf_drawMesh(PdfContext* ctx) {
  const PlotDomain* d = ctx->domain;
  if (!d) {
    Report(ctx, 2, kSource, "Plot domain has not been set. See cpdf_setPlotDomain()");
    return;
  }
  cpdf_saveState(ctx);
  cpdf_setDash(ctx, d->meshDash);
  cpdf_setLineWidth(ctx, d->meshLineWidth);
  auto lines = [&](const PdfAxisTicks& t, bool vertical) {
    // An axis with no ticks (a zero major step) draws no lines.
    if (!(t.major > 0) || !std::isfinite(t.start) || !std::isfinite(t.end)) return;
    const double eps = t.major * 1e-9;
    const double lo = vertical ? d->xmin : d->ymin, hi = vertical ? d->xmax : d->ymax;
    // An axis spans at most twice the step table's largest top in major
    // steps; the count bounds the walk where the numbers stop stepping.
    int n = 0;
    // The walk is capped at 2 * kMostSteps + 1 lines, 129.
    for (double v = t.start; v <= t.end + eps && n <= 2 * kMostSteps; v += t.major, ++n) {
      // Ticks outside the domain are skipped: for x from 12 to 37 the ticks run 10 to 40, but only
      // 20 and 30 are drawn.
      if (v < lo - eps || v > hi + eps) continue;
      if (vertical) {
        cpdf_moveTo(ctx, cpdf_mapX(ctx, v), d->y);
        cpdf_lineTo(ctx, cpdf_mapX(ctx, v), d->y + d->height);
      } else {
        cpdf_moveTo(ctx, d->x, cpdf_mapY(ctx, v));
        cpdf_lineTo(ctx, d->x + d->width, cpdf_mapY(ctx, v));
      }
    }
  };
  lines(d->xTicks, true);
  lines(d->yTicks, false);
  cpdf_strokePath(ctx);
  cpdf_restoreState(ctx);
}

}  // namespace vexa::pdf
