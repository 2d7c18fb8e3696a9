/*
 * Measures and draws UTF-8 text on bitmaps with pango and cairo, using one fontconfig-backed font
 * map built on first use. MeasureText, DrawText and ResolveFontFamily take TextMutex before
 * touching fonts. MakeLayout turns a style into a layout, and Undrawable reads back the characters
 * pango could not find in any font. DrawText draws straight into the bitmap's memory; a 24-bit
 * bitmap is first widened to 32 bits and then narrowed back. FindTextBreaks, CharacterCodes and
 * PointsToPixels use no fonts and take no lock.
 */
#include "platform/imaging/Text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/Path.h"

namespace vexa::imaging {
namespace {

// Font lookups and pango layouts share one font map; calls are serialised.
std::mutex& TextMutex() {
  static std::mutex m;
  return m;
}

struct Fonts {
  FcConfig* config = nullptr;
  PangoFontMap* map = nullptr;
};

Fonts& GetFonts() {
  // The lambda runs once, on the first call. The project's configuration file is parsed over
  // fontconfig's defaults only if it exists. A failed step leaves its member null, and callers
  // check for that.
  static Fonts fonts = [] {
    Fonts f;
    f.config = FcInitLoadConfigAndFonts();
    std::string ours = base::JoinPath(base::ShareDir(), "fonts/vexa-fonts.conf");
    if (f.config && base::FileExists(ours)) {
      FcConfigParseAndLoad(f.config, reinterpret_cast<const FcChar8*>(ours.c_str()), FcFalse);
    }
    f.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (f.map && f.config) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(f.map), f.config);
    if (f.map) pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(f.map), kScreenDpi);
    return f;
  }();
  return fonts;
}

// Valid text is returned unchanged. Otherwise g_utf8_make_valid replaces each invalid sequence
// with U+FFFD.
std::string ValidUtf8(std::string_view text) {
  const char* end = nullptr;
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) return std::string(text);
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string s = fixed ? fixed : "";
  g_free(fixed);
  return s;
}

// The caller owns the returned layout and must unref it. The result is null only when the font map
// could not be created. Passing no cr measures with the default context instead of the drawing
// target's.
PangoLayout* MakeLayout(cairo_t* cr, std::string_view utf8, const TextStyle& style) {
  Fonts& f = GetFonts();
  if (!f.map) return nullptr;
  PangoContext* ctx = pango_font_map_create_context(f.map);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(ctx, opts);
  cairo_font_options_destroy(opts);
  if (cr) pango_cairo_update_context(cr, ctx);
  PangoLayout* layout = pango_layout_new(ctx);
  // The layout holds its own reference to the context, so dropping this one does not free it.
  g_object_unref(ctx);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, style.family.empty() ? "Sans" : style.family.c_str());
  // A pixelHeight below 1 becomes 1. The size is in pango units, so 16 px gives 16 × 1024 = 16384.
  pango_font_description_set_absolute_size(desc, std::max(1, style.pixelHeight) * static_cast<double>(PANGO_SCALE));
  // The weight is clamped to pango's range 100..1000.
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(std::clamp(style.weight, 100, 1000)));
  pango_font_description_set_style(desc, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  std::string text = ValidUtf8(utf8);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

// The characters of the laid-out text that no font had, drawn as boxes
// holding their code, each once in the text's own order (runs come in the
// order they are shown, right to left ones reversed).
std::u32string Undrawable(PangoLayout* layout) {
  std::u32string found;
  // When pango counted no unknown glyphs, the runs are not walked at all.
  if (pango_layout_get_unknown_glyphs_count(layout) == 0) return found;
  std::vector<std::pair<int, char32_t>> placed;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoGlyphItem* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
      if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0) continue;
      // Each entry pairs the byte offset of the glyph's cluster in the text (item offset plus
      // cluster index) with the code point kept below the unknown flag.
      placed.emplace_back(run->item->offset + run->glyphs->log_clusters[i],
                          static_cast<char32_t>(glyph & ~PANGO_GLYPH_UNKNOWN_FLAG));
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  // Sorting by byte offset puts the characters back in text order, whatever order the runs are
  // displayed in.
  std::sort(placed.begin(), placed.end());
  for (const auto& [at, c] : placed) {
    // Only the first occurrence is kept, so "a☃b☃" yields a single ☃.
    if (found.find(c) == std::u32string::npos) found += c;
  }
  return found;
}

void SetColour(cairo_t* cr, std::uint32_t c) {
  // The colour is 0x00BBGGRR with red in the low byte, so 0x0000FF gives (1, 0, 0).
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

}  // namespace

int PointsToPixels(int points, int dpi) {
  // For example, 12 pt at 96 dpi is 16 px, and 11 pt is 14.67, rounded to 15.
  return static_cast<int>(std::lround(static_cast<double>(points) * dpi / 72.0));
}

Status MeasureText(std::string_view utf8, const TextStyle& style, TextExtent* extent) {
  std::lock_guard lock(TextMutex());
  PangoLayout* layout = MakeLayout(nullptr, utf8, style);
  if (!layout) return ErrorCode::kTextFailed;
  // This is the logical box, in whole pixels.
  pango_layout_get_pixel_size(layout, &extent->width, &extent->height);
  extent->undrawable = Undrawable(layout);
  g_object_unref(layout);
  return {};
}

Status DrawText(Bitmap* bitmap, int x, int y, std::string_view utf8, const TextStyle& style, TextAlign align,
                TextExtent* extent) {
  if (bitmap->empty()) return ErrorCode::kEmptyBitmap;
  // 8-bit bitmaps are refused before anything is converted or locked.
  if (bitmap->bitsPerPixel() == 8) return ErrorCode::kUnsupportedDepth;
  // cairo draws on 32-bit pixels; a 24-bit bitmap is widened and narrowed back.
  Bitmap wide;
  Bitmap* target = bitmap;
  if (bitmap->bitsPerPixel() == 24) {
    if (Status s = ConvertDepth(*bitmap, 32, &wide); !s) return s;
    target = &wide;
  }
  std::lock_guard lock(TextMutex());
  // cairo writes directly into the target's pixels using its stride; nothing is copied.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      target->data(), CAIRO_FORMAT_RGB24, target->width(), target->height(), static_cast<int>(target->stride()));
  // If cairo rejects the surface, the function returns before drawing anything.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return ErrorCode::kTextFailed;
  }
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = MakeLayout(cr, utf8, style);
  Status result;
  if (!layout) {
    result = ErrorCode::kTextFailed;
  } else {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // With kCentreTop, x = 100 and w = 41 give left = 79.5.
    double left = align == TextAlign::kCentreTop ? x - w / 2.0 : x;
    // The background fills the same w × h logical box that the text occupies.
    if (style.background) {
      SetColour(cr, *style.background);
      cairo_rectangle(cr, left, y, w, h);
      cairo_fill(cr);
    }
    SetColour(cr, style.color);
    cairo_move_to(cr, left, y);
    pango_cairo_show_layout(cr, layout);
    // The extent is written only when a layout was made.
    if (extent) *extent = {w, h, Undrawable(layout)};
    g_object_unref(layout);
  }
  cairo_destroy(cr);
  // The surface is flushed before the 32-bit copy is read back.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  // Copy-back happens only on success. The first three bytes of each 4-byte pixel go to the 3-byte
  // pixel, and the fourth is dropped. On failure the caller's bitmap is left unchanged.
  if (result && target == &wide) {
    for (int row = 0; row < bitmap->height(); ++row) {
      const std::uint8_t* s = wide.row(row);
      std::uint8_t* d = bitmap->row(row);
      for (int col = 0; col < bitmap->width(); ++col) std::memcpy(d + 3 * col, s + 4 * col, 3);
    }
  }
  return result;
}

std::string CharacterCodes(std::u32string_view characters, std::size_t most) {
  std::string out;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (i > 0) out += ", ";
    // With most = 2 and three characters the result is "U+0041, U+0042, …". With most = 0 and any
    // characters it is just "…".
    if (i == most) return out + "\u2026";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(characters[i]));
    out += code;
  }
  return out;
}

TextBreaks FindTextBreaks(std::string_view utf8) {
  TextBreaks breaks;
  if (utf8.empty()) return breaks;
  // Offsets are the text's own: each byte that is not UTF-8 stands as one
  // letter of one byte, so the copy the rules read has the same length.
  std::string text(utf8);
  // Each invalid byte is replaced with 'x', so the length and every offset match the input. For
  // "a\xFFb", byte 1 becomes 'x' and the next check passes.
  for (std::size_t at = 0; at < text.size();) {
    const char* end = nullptr;
    if (g_utf8_validate(text.data() + at, static_cast<gssize>(text.size() - at), &end)) break;
    at = static_cast<std::size_t>(end - text.data());
    text[at++] = 'x';
  }
  const glong chars = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  // pango gives one attribute per position, including the end, so chars + 1 entries are needed.
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_from_string("und"),
                      attrs.data(), static_cast<int>(attrs.size()));
  // attrs[i] tells about the place before character i; the text's end is
  // the last piece's end whatever it says.
  const char* p = text.data();
  // Starting at character 1 means offset 0 is never reported as a break.
  for (glong i = 1; i <= chars; ++i) {
    p = g_utf8_next_char(p);
    const auto at = static_cast<std::size_t>(p - text.data());
    const PangoLogAttr& a = attrs[static_cast<std::size_t>(i)];
    if (a.is_cursor_position || i == chars) breaks.clusters.push_back(at);
    if (a.is_line_break || i == chars) breaks.lines.push_back(at);
  }
  return breaks;
}

std::string ResolveFontFamily(std::string_view family) {
  std::lock_guard lock(TextMutex());
  Fonts& f = GetFonts();
  // An empty result means fontconfig could not be loaded.
  if (!f.config) return {};
  std::string name(family);
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
  // The configuration's substitutions, including the project's aliases, are applied before the
  // defaults, as in fontconfig's usual matching.
  FcConfigSubstitute(f.config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(f.config, pat, &res);
  std::string out;
  FcChar8* fam = nullptr;
  // The family string belongs to match, so it is copied before match is destroyed.
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch) out = reinterpret_cast<char*>(fam);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  return out;
}

}  // namespace vexa::imaging
