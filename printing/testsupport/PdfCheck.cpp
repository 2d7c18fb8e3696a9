/*
 * Runs command-line PDF tools through Shell and parses what they print into maps, word boxes,
 * image rows and pixel rasters for tests. Quote turns each path into one shell word. HaveCheckers
 * and HaveFile decide whether a check can run, and fail the test only when CheckersRequired is
 * true. ScratchDir holds a temporary folder that RenderPnm uses for pdftoppm's output and that is
 * removed on destruction. ProvideLocale builds a missing numeric locale with localedef in a folder
 * private to the process.
 */
#include "printing/testsupport/PdfCheck.h"

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cstring>

#include "platform/base/Path.h"

namespace vexa::pdftest {

// Wraps the text in single quotes and turns each embedded quote into '\'', which closes the quote,
// adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

bool HaveCheckers(const std::vector<std::string>& programs) {
  std::string missing;
  for (const std::string& p : programs) {
    if (!::vexa::testsupport::HaveProgram(p)) missing += " " + p;
  }
  if (missing.empty()) return true;
  // The missing names are gathered first, so one failure lists all of them, each after a space.
  if (CheckersRequired()) ADD_FAILURE() << "checker missing:" << missing;
  return false;
}


bool HaveFile(const std::string& path) {
  if (::access(path.c_str(), R_OK) == 0) return true;
  if (CheckersRequired()) ADD_FAILURE() << "missing " << path;
  return false;
}

::testing::AssertionResult QpdfClean(const std::string& pdf) {
  std::string out;
  const int rc = Shell("qpdf --check " + Quote(pdf), &out);
  // qpdf can exit with 0 and still print warnings, so either one counts as a failure, and the
  // tool's output is attached.
  if (rc != 0 || out.find("WARNING") != std::string::npos) {
    return ::testing::AssertionFailure() << "qpdf --check " << pdf << " (" << rc << "):\n" << out;
  }
  return ::testing::AssertionSuccess();
}

std::map<std::string, std::string> PdfInfo(const std::string& pdf, int page) {
  std::string out;
  std::string cmd = "pdfinfo -box ";
  // A page above 0 limits the boxes to that page; 0 or less reports on the whole document.
  if (page > 0) cmd += "-f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
  Shell(cmd + Quote(pdf), &out);
  std::map<std::string, std::string> info;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    // With a page range, the boxes read "Page    N MediaBox".
    if (key.rfind("Page ", 0) == 0 && key.find("Box") != std::string::npos) key = key.substr(key.rfind(' ') + 1);
    std::string value = line.substr(colon + 1);
    const std::size_t a = value.find_first_not_of(' ');
    value = a == std::string::npos ? "" : value.substr(a);
    // When a key repeats, the later line wins.
    info[key] = value;
  }
  return info;
}

namespace {
double Attr(const std::string& line, const std::string& name) {
  // An absent attribute reads as 0; otherwise strtod starts just past name=" and stops at the
  // closing quote.
  const std::size_t at = line.find(name + "=\"");
  if (at == std::string::npos) return 0;
  return std::strtod(line.c_str() + at + name.size() + 2, nullptr);
}
std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [from, to] : entities) {
    // Every occurrence of each entity is replaced, in the order of the table.
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
  }
  return s;
}
}  // namespace

std::vector<std::vector<Word>> WordsByPage(const std::string& pdf) {
  std::string out;
  Shell("pdftotext -bbox " + Quote(pdf) + " -", &out);
  std::vector<std::vector<Word>> pages;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Each page tag opens a new list, and a word before any page is dropped.
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    const std::size_t open = line.find("<word ");
    if (open == std::string::npos || pages.empty()) continue;
    const std::size_t gt = line.find('>', open);
    const std::size_t close = line.find("</word>");
    // A word whose tag does not close on the same line is skipped.
    if (gt == std::string::npos || close == std::string::npos) continue;
    Word w;
    w.text = Unescape(line.substr(gt + 1, close - gt - 1));
    w.xMin = Attr(line, "xMin");
    w.yMin = Attr(line, "yMin");
    w.xMax = Attr(line, "xMax");
    w.yMax = Attr(line, "yMax");
    pages.back().push_back(w);
  }
  return pages;
}

std::vector<Word> Words(const std::string& pdf, int page) {
  auto pages = WordsByPage(pdf);
  // Pages count from 1, and a page past the last one gives an empty list; 0 or less joins all
  // pages in order.
  if (page > 0) return page <= static_cast<int>(pages.size()) ? pages[page - 1] : std::vector<Word>{};
  std::vector<Word> all;
  for (auto& p : pages) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<ImageRow> Images(const std::string& pdf) {
  std::string out;
  Shell("pdfimages -list " + Quote(pdf), &out);
  std::vector<ImageRow> rows;
  std::istringstream in(out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;  // the heading and its rule
    std::istringstream f(line);
    ImageRow r{};
    int num;
    std::string type, comp, bpc, interp;
    // A line that does not yield all eleven columns, such as a blank line, is skipped; the number,
    // type, components, bits and interpolation columns are read and discarded.
    if (!(f >> r.page >> num >> type >> r.width >> r.height >> r.color >> comp >> bpc >> r.enc >> interp >> r.object)) {
      continue;
    }
    rows.push_back(r);
  }
  return rows;
}

namespace {

// pdftoppm's page as a binary PNM of `channels` bytes a pixel.
bool RenderPnm(const std::string& pdf, int page, int dpi, int channels, int* width, int* height,
               std::vector<unsigned char>* pixels) {
  ScratchDir dir;
  const std::string base = dir / "page";
  std::string log;
  // -singlefile makes the file name the base plus .pgm or .ppm, with no page number; -gray picks
  // the one-channel form.
  if (Shell(std::string("pdftoppm ") + (channels == 1 ? "-gray " : "") + "-r " + std::to_string(dpi) + " -f " +
                std::to_string(page) + " -l " + std::to_string(page) + " -singlefile " + Quote(pdf) + " " +
                Quote(base), &log) != 0) {
    return false;
  }
  const std::string pnm = Slurp(base + (channels == 1 ? ".pgm" : ".ppm"));
  // "P5\n<w> <h>\n255\n" (P6 in colour) then the pixels.
  std::istringstream in(pnm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Reads the single whitespace byte after the maximum value, so tellg then points at the first
  // pixel byte.
  in.get();
  if (magic != (channels == 1 ? "P5" : "P6") || w <= 0 || h <= 0) return false;
  const std::size_t start = static_cast<std::size_t>(in.tellg());
  const std::size_t bytes = static_cast<std::size_t>(w) * h * channels;
  // A short file is rejected instead of read past its end; a 100 by 50 grey page needs 5000 bytes
  // after the header.
  if (pnm.size() < start + bytes) return false;
  *width = w;
  *height = h;
  pixels->assign(pnm.begin() + static_cast<std::ptrdiff_t>(start),
                 pnm.begin() + static_cast<std::ptrdiff_t>(start + bytes));
  return true;
}

}  // namespace

bool Render(const std::string& pdf, int page, int dpi, Raster* out) {
  return RenderPnm(pdf, page, dpi, 1, &out->width, &out->height, &out->pixels);
}

bool RenderRgb(const std::string& pdf, int page, int dpi, RgbRaster* out) {
  return RenderPnm(pdf, page, dpi, 3, &out->width, &out->height, &out->pixels);
}

ScratchDir::ScratchDir() { path_ = base::MakeTempDir(base::TempDirectory(), "vexa-print-"); }
ScratchDir::~ScratchDir() {
  if (!path_.empty()) base::RemoveAll(path_);
}

std::string Slurp(const std::string& path) {
  std::string s;
  base::ReadFile(path, &s);
  return s;
}

bool ProvideLocale(const std::string& name) {
  // The locale is present already, and the numeric locale goes back to "C" so that the rest of the
  // test keeps C number formatting.
  if (std::setlocale(LC_NUMERIC, name.c_str())) {
    std::setlocale(LC_NUMERIC, "C");
    return true;
  }
  // One private locale folder per test process, removed when it ends.
  static std::string dir;
  if (dir.empty()) {
    dir = base::MakeTempDir(base::TempDirectory(), "vexa-locale-");
    std::atexit([] { base::RemoveAll(dir); });
  }
  const std::size_t dot = name.find('.');
  const std::string input = name.substr(0, dot);
  const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
  // localedef exit codes 0 and 1 are accepted. "de_DE.UTF-8" gives input de_DE and charmap UTF-8,
  // and a name with no dot gets UTF-8.
  if (Shell("localedef -i " + input + " -f " + charmap + " " + Quote(dir + "/" + name)) > 1) return false;
  ::setenv("LOCPATH", dir.c_str(), 1);
  const bool ok = std::setlocale(LC_NUMERIC, name.c_str()) != nullptr;
  std::setlocale(LC_NUMERIC, "C");
  return ok;
}

}  // namespace vexa::pdftest
