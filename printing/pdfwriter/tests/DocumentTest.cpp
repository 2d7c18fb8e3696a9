// The document context: page life cycle and limits, object numbering,
// cross-reference offsets, compression, info texts, errors that fail the
// document without ending the process, and numbers in a decimal-comma locale.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <clocale>

#include "platform/base/Path.h"
#include "printing/pdfwriter/MemoryStream.h"
#include "printing/pdfwriter/PdfWriter.h"
#include "printing/testsupport/PdfCheck.h"

using namespace vexa::pdf;
using namespace vexa::pdftest;

namespace {

// Media and crop box for US Letter in points: 8.5 x 11 inches at 72 points per inch gives 612 x
// 792, and each test passes it as both boxes.
constexpr const char* kLetter = "0 0 612 792";

// Builds a document of one page holding one half-grey filled rectangle, with content compression
// on or off, and returns the finished buffer as text; each EXPECT fails the calling test without
// stopping it.
std::string OnePage(bool compress) {
  PdfContextPtr doc = cpdf_open(1);
  cpdf_useCompression(doc.get(), compress);
  EXPECT_EQ(cpdf_startDocument(doc.get()), 0);
  EXPECT_EQ(cpdf_startPage(doc.get(), 1, 0, kLetter, kLetter), 0);
  cpdf_setGray(doc.get(), 0.5);
  cpdf_rectangle(doc.get(), 72, 72, 144, 72);
  cpdf_fillPath(doc.get());
  EXPECT_EQ(cpdf_writeAll(doc.get()), 0);
  return std::string(cpdf_getBufferForPDF(doc.get()));
}

// The object numbers in the order the file holds them, and every offset of
// the cross-reference table checked against the "N 0 obj" line it names.
void CheckXref(const std::string& pdf, int* size) {
  // The last startxref keyword is searched for; the number after it is the byte offset of the
  // cross-reference table.
  const std::size_t sx = pdf.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  // Ten characters skip "startxref" and its newline; std::stol stops at the newline that follows
  // the number.
  const long xref = std::stol(pdf.substr(sx + 10));
  ASSERT_EQ(pdf.compare(static_cast<std::size_t>(xref), 5, "xref\n"), 0);
  // The table must open with a subsection that starts at object 0, so every object number equals
  // its entry's index.
  ASSERT_EQ(pdf.compare(static_cast<std::size_t>(xref), 7, "xref\n0 "), 0);
  // The number after "0 " is the count of entries, the free entry 0 included, which matches the
  // trailer's /Size.
  const int n = std::stoi(pdf.substr(static_cast<std::size_t>(xref) + 7));
  *size = n;
  // Entries are fixed 20-byte records (ten-digit offset, space, five-digit generation, space,
  // type, two-byte end of line), so the loop steps by 20 after skipping the subsection line and
  // object 0's free entry.
  std::size_t at = pdf.find('\n', static_cast<std::size_t>(xref) + 7) + 1 + 20;  // past the free entry
  for (int k = 1; k < n; ++k, at += 20) {
    // The first ten characters of an entry are its zero-padded byte offset.
    const long off = std::stol(pdf.substr(at, 10));
    const std::string head = std::to_string(k) + " 0 obj\n";
    // Object k must start exactly at its recorded offset: an entry of 0000000312 for object 5
    // needs "5 0 obj\n" at byte 312.
    EXPECT_EQ(pdf.compare(static_cast<std::size_t>(off), head.size(), head), 0) << "object " << k;
  }
}

// /Size 8 counts the free entry 0 and objects 1 to 7; the trailer names 1 as Root and 7 as Info,
// and page 5 refers to 3 as Parent, 4 as ProcSet and 6 as Contents.
TEST(PdfDocument, OnePageWithoutFontsOrImagesHasSevenObjects) {
  const std::string pdf = OnePage(false);
  // rfind starting at position 0 can only match at the start, so this checks the header; an
  // uncompressed document is version 1.1.
  EXPECT_EQ(pdf.rfind("%PDF-1.1\n", 0), 0u);
  int size = 0;
  CheckXref(pdf, &size);
  EXPECT_EQ(size, 8);
  EXPECT_NE(pdf.find("4 0 obj\n[/PDF /Text]\nendobj\n"), std::string::npos);
  EXPECT_NE(pdf.find("5 0 obj\n<<\n/Type /Page\n/Parent 3 0 R\n/Resources <<\n/ProcSet 4 0 R >>\n"
                     "/MediaBox [0 0 612 792]\n/CropBox [0 0 612 792]\n/Rotate 0\n/Contents 6 0 R\n>>\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\n<</Length "), std::string::npos);
  // One grey value sets both fill (g) and stroke (G) with four decimals, while rectangle
  // coordinates get three and are written as x, y, width, height.
  EXPECT_NE(pdf.find("0.5000 g\n0.5000 G\n72.000 72.000 144.000 72.000 re\nf\n"), std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<<\n/Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>\n"), std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
}

// Compression changes the header to 1.2 and wraps the same content operators in a Flate stream,
// and the offsets must still be right with binary data in the file.
TEST(PdfDocument, CompressedContentInflatesToTheSameOperators) {
  const std::string plain = OnePage(false);
  const std::string packed = OnePage(true);
  EXPECT_EQ(packed.rfind("%PDF-1.2\n", 0), 0u);
  const std::size_t head = packed.find("6 0 obj\n<<\n/Length ");
  ASSERT_NE(head, std::string::npos);
  // Nineteen characters skip "6 0 obj\n<<\n/Length "; this layout differs from the uncompressed
  // one, which keeps "<</Length" on one line.
  const std::size_t length = std::stoul(packed.substr(head + 19));
  const std::string rest = "\n/Filter [/FlateDecode]\n>>\nstream\n";
  const std::size_t tail = packed.find(rest, head);
  ASSERT_NE(tail, std::string::npos);
  const std::size_t start = tail + rest.size();
  // The stream data is exactly /Length bytes starting right after "stream\n".
  const std::string deflated = packed.substr(start, length);
  // The newline before endstream follows the data and is not counted in /Length.
  EXPECT_EQ(packed.compare(start + deflated.size(), 11, "\nendstream\n"), 0);
  // zlib's uncompress needs the output size up front and reports the real size back through len;
  // content larger than 4096 bytes would fail with Z_BUF_ERROR.
  std::string inflated(4096, '\0');
  uLongf len = inflated.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &len,
                       reinterpret_cast<const Bytef*>(deflated.data()), deflated.size()),
            Z_OK);
  inflated.resize(len);
  // The inflated operators must occur verbatim in the uncompressed document.
  EXPECT_NE(plain.find(inflated), std::string::npos) << inflated;
  int size = 0;
  // The size is not checked here; the call only checks the offsets.
  CheckXref(packed, &size);
}

TEST(PdfDocument, PageNumbersRunFromOneToTheLimit) {
  PdfLimits limits;
  limits.pages = 3;
  // With a limit of 3, page numbers 1 to 3 are accepted.
  PdfContextPtr doc = cpdf_open(0, &limits);
  PdfContext* ctx = doc.get();
  ASSERT_EQ(cpdf_startDocument(ctx), 0);
  // Page numbers start at 1, so 0 is refused.
  EXPECT_EQ(cpdf_startPage(ctx, 0, 0, kLetter, kLetter), -1);
  EXPECT_EQ(cpdf_lastError(ctx), "KvPDF: Page number must be 1 or greater");
  EXPECT_EQ(cpdf_startPage(ctx, 3, 0, kLetter, kLetter), 0) << "the limit itself is a page";
  EXPECT_EQ(cpdf_startPage(ctx, 4, 0, kLetter, kLetter), -1);
  EXPECT_EQ(cpdf_lastError(ctx), "KvPDF: Too many pages: 4. Increase limit by cpdf_open()");
  // Switching to a page that was never started returns -1; a finalized page returns -2 below, so
  // callers can tell the two apart.
  EXPECT_EQ(cpdf_switchPage(ctx, 2), -1);
  EXPECT_EQ(cpdf_lastError(ctx), "KvPDF: Cannot switch to page 2 because it has not been initialized");
  EXPECT_EQ(cpdf_startPage(ctx, 1, 1, kLetter, kLetter), 0);
  // Starting page 1 again returns 0 and makes it current, yet the message is still recorded.
  EXPECT_EQ(cpdf_startPage(ctx, 1, 0, kLetter, kLetter), 0) << "a started page becomes current again";
  EXPECT_EQ(cpdf_lastError(ctx), "KvPDF: Page 1 is already initialized");
  EXPECT_EQ(cpdf_switchPage(ctx, 3), 0);
  EXPECT_EQ(cpdf_closePage(ctx, 3), 0);
  EXPECT_EQ(cpdf_switchPage(ctx, 3), -2);
  EXPECT_EQ(cpdf_lastError(ctx), "KvPDF: Cannot switch to page 3 because it has already been finalized");
  // The refused calls above recorded errors but did not fail the document, so it is still written.
  EXPECT_EQ(cpdf_writeAll(ctx), 0);
  EXPECT_FALSE(cpdf_failed(ctx));
  const std::string pdf(cpdf_getBufferForPDF(ctx));
  // Only pages 1 and 3 were started, so page 2 never joins the page tree.
  EXPECT_NE(pdf.find("/Count 2\n/Kids [ 5 0 R 7 0 R ]"), std::string::npos);
  // Rotation argument 1 on page 1 is written as 270, and restarting page 1 with 0 did not replace
  // it.
  EXPECT_NE(pdf.find("/Rotate 270"), std::string::npos);
}

// Unlike the page errors above, a second startDocument fails the whole document, and every later
// call, writeAll included, returns -1.
TEST(PdfDocument, ErrorsFailTheDocumentWithoutEndingTheProcess) {
  PdfContextPtr doc = cpdf_open(0);
  ASSERT_EQ(cpdf_startDocument(doc.get()), 0);
  EXPECT_EQ(cpdf_startDocument(doc.get()), -1);
  EXPECT_EQ(cpdf_lastError(doc.get()), "KvPDF: cpdf_open() has not been called.");
  EXPECT_TRUE(cpdf_failed(doc.get()));
  EXPECT_EQ(cpdf_startPage(doc.get(), 1, 0, kLetter, kLetter), -1);
  EXPECT_EQ(cpdf_writeAll(doc.get()), -1);
}

TEST(PdfDocument, ADocumentWithoutPagesIsNotWritten) {
  ScratchDir dir;
  const std::string out = dir / "empty.pdf";
  PdfContextPtr doc = cpdf_open(0);
  cpdf_setOutputPath(doc.get(), out);
  ASSERT_EQ(cpdf_startDocument(doc.get()), 0);
  // A document with no pages fails at writing, and no file is left at the output path.
  EXPECT_EQ(cpdf_writeAll(doc.get()), -1);
  EXPECT_EQ(cpdf_lastError(doc.get()), "KvPDF: The document has no pages");
  EXPECT_FALSE(vexa::base::FileExists(out));
}

TEST(PdfDocument, AMissingOutputFolderFailsAtTheStartAndKeepsNothing) {
  PdfContextPtr doc = cpdf_open(0);
  cpdf_setOutputPath(doc.get(), "/nonexistent-folder/x.pdf");
  // The output file is opened by startDocument, so a missing folder fails there, and the message
  // carries the system's error text.
  EXPECT_EQ(cpdf_startDocument(doc.get()), -1);
  EXPECT_EQ(cpdf_lastError(doc.get()),
            "KvPDF: Cannot open /nonexistent-folder/x.pdf for PDF output: No such file or directory");
  EXPECT_EQ(cpdf_writeAll(doc.get()), -1);
}

// An output path that names a symbolic link is refused when the document is
// written: the link and the file it points to stay as they were.
TEST(PdfDocument, ALinkGivenAsTheOutputIsLeftAlone) {
  ScratchDir dir;
  const std::string photo = dir / "photo.jpg", link = dir / "album.pdf";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(photo, "PHOTO"));
  ASSERT_EQ(symlink(photo.c_str(), link.c_str()), 0);
  PdfContextPtr doc = cpdf_open(0);
  cpdf_setOutputPath(doc.get(), link);
  ASSERT_EQ(cpdf_startDocument(doc.get()), 0);
  // startDocument succeeded, so the link is refused only when writing.
  cpdf_startPage(doc.get(), 1, 0, kLetter, kLetter);
  EXPECT_EQ(cpdf_writeAll(doc.get()), -1);
  EXPECT_EQ(cpdf_lastError(doc.get()), "KvPDF: Cannot open " + link + " for PDF output: '" + link +
                                           "' is a symbolic link; it is not replaced (name the file it points to)");
  std::string kept;
  // Reading through the link yields its target's bytes, which must be unchanged.
  ASSERT_TRUE(vexa::base::ReadFile(link, &kept));
  EXPECT_EQ(kept, "PHOTO");
}

TEST(PdfDocument, InfoTextsWithBracketsAndNonLatinLettersStayReadable) {
  VEXA_NEED_CHECKERS("qpdf", "pdfinfo");
  ScratchDir dir;
  const std::string out = dir / "info.pdf";
  PdfContextPtr doc = cpdf_open(0);
  cpdf_setOutputPath(doc.get(), out);
  // Unbalanced parentheses and a backslash need escaping inside a PDF literal string, and É is
  // outside ASCII.
  cpdf_setTitle(doc.get(), "Summer (2002) \\ Été ((");
  cpdf_setSubject(doc.get(), "Ελλάδα");
  cpdf_setKeywords(doc.get(), std::string(200, 'k'));
  cpdf_startDocument(doc.get());
  cpdf_startPage(doc.get(), 1, 0, kLetter, kLetter);
  ASSERT_EQ(cpdf_writeAll(doc.get()), 0);
  EXPECT_TRUE(QpdfClean(out));
  auto info = PdfInfo(out);
  EXPECT_EQ(info["Title"], "Summer (2002) \\ Été ((");
  EXPECT_EQ(info["Subject"], "Ελλάδα");
  // The 200-character keywords come back cut to 126 characters.
  EXPECT_EQ(info["Keywords"], std::string(126, 'k'));
  EXPECT_EQ(info["Page size"], "612 x 792 pts (letter)");
}

TEST(PdfDocument, NumbersIgnoreADecimalCommaLocale) {
  if (!ProvideLocale("de_DE.UTF-8")) {
    // When the checkers are required, a missing locale is a failure instead of a skip.
    if (CheckersRequired()) FAIL() << "no de_DE.UTF-8 locale and no localedef to make one";
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  }
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  // Checks that the locale really uses a decimal comma, so locale-dependent formatting would write
  // "0,25".
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  PdfContextPtr doc = cpdf_open(0);
  cpdf_startDocument(doc.get());
  cpdf_startPage(doc.get(), 1, 0, kLetter, kLetter);
  cpdf_setRgbColor(doc.get(), 0.25, 0.5, 0.75);
  cpdf_setLineWidth(doc.get(), 1.5);
  cpdf_beginTextBlock(doc.get());
  cpdf_selectFont(doc.get(), "Helvetica", "WinAnsiEncoding", 10.5);
  cpdf_placeText(doc.get(), 72.25, 700.5, 0, "x");
  cpdf_endTextBlock(doc.get());
  cpdf_setPageDuration(doc.get(), 2.5);
  cpdf_writeAll(doc.get());
  const std::string pdf(cpdf_getBufferForPDF(doc.get()));
  // The C locale is restored right after the buffer is copied, before any expectation runs, so the
  // rest of the test run keeps the point.
  std::setlocale(LC_ALL, "C");
  EXPECT_NE(pdf.find("0.2500 0.5000 0.7500 rg\n"), std::string::npos);
  EXPECT_NE(pdf.find("1.5000 w\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Fcpdf0 10.500 Tf\n"), std::string::npos);
  // The text matrix for angle 0 holds cos 0, sin 0, minus sin 0 (written as -0.0000) and cos 0,
  // followed by the position.
  EXPECT_NE(pdf.find("1.0000 0.0000 -0.0000 1.0000 72.2500 700.5000 Tm\n"), std::string::npos);
  // The page duration is written with three decimals.
  EXPECT_NE(pdf.find("/Dur 2.500\n"), std::string::npos);
}

TEST(PdfDocument, CatalogCarriesViewerOptionsAndTheOutline) {
  PdfContextPtr doc = cpdf_open(0);
  PdfContext* ctx = doc.get();
  cpdf_setPageMode(ctx, 7);  // 7 mod 4: full screen
  cpdf_setPageLayout(ctx, 1);
  PdfViewerOptions v;
  v.hideToolbar = true;
  v.centerWindow = true;
  v.nonFullScreenPageMode = 9;  // out of range: UseNone
  cpdf_setViewerPreferences(ctx, v);
  cpdf_startDocument(ctx);
  // Rotation argument 2 is written as /Rotate 90 further down.
  cpdf_startPage(ctx, 1, 2, kLetter, kLetter);
  // Parent -1 makes a top-level bookmark; the returned id is the parent of the next one, and the
  // false flag shows as /Count -1, a closed item with one child.
  const int top = cpdf_addBookmark(ctx, -1, 1, "/Fit", "Top (1)", false);
  cpdf_addBookmark(ctx, top, 1, "/XYZ 0 792 0", "Child", true);
  // Page 0 with an action string puts that string inside an /A dictionary instead of a page
  // destination.
  cpdf_addBookmark(ctx, -1, 0, "/S /URI /URI (http://example.invalid)", "Action", true);
  PdfAnnotation link;
  link.kind = kPdfAnnotUri;
  // The corners 10.4 and 10.6 are written rounded to whole numbers: 10 and 11.
  link.x0 = 10.4, link.y0 = 10.6, link.x1 = 100, link.y1 = 20;
  // Parentheses in the URI are escaped when it is written as a literal string.
  link.text = "http://example.invalid/a(b)";
  cpdf_addAnnotation(ctx, link);
  ASSERT_EQ(cpdf_writeAll(ctx), 0);
  const std::string pdf(cpdf_getBufferForPDF(ctx));
  EXPECT_NE(pdf.find("/PageMode /FullScreen\n/PageLayout /OneColumn\n/ViewerPreferences <<\n/HideToolbar true\n"
                     "/CenterWindow true\n/NonFullScreenPageMode /UseNone\n>>\n"),
            std::string::npos);
  // The outline counts 2 visible items, "Top (1)" and "Action", because the child of a closed item
  // is hidden; the bookmarks become objects 8, 9 and 10 in the order they were added.
  EXPECT_NE(pdf.find("/Type /Outlines\n/Count 2\n/First 8 0 R\n/Last 10 0 R\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Title (Top \\(1\\))\n/Next 10 0 R\n/First 9 0 R\n/Last 9 0 R\n/Count -1\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("/A <<\n/S /URI /URI (http://example.invalid)\n>>\n/Title (Action)"), std::string::npos);
  EXPECT_NE(pdf.find("/Rect [10 11 100 20]\n/A << /S /URI\n/URI (http://example.invalid/a\\(b\\))\n>>\n"
                     "/Border [0 0 1]\n/C [0.0000 0.0000 1.0000]\n/F 0\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("/Rotate 90"), std::string::npos);
  int size = 0;
  CheckXref(pdf, &size);
  EXPECT_EQ(size, 12);  // 4 + page, content + annotation + 3 entries + info
}

TEST(PdfMemoryStream, GrowsByDoublingThenInSteps) {
  MemoryStream s;
  // An empty stream starts with 256 bytes of room.
  EXPECT_EQ(s.capacity(), 256u);
  const std::string block(300, 'x');
  s.Append(block);
  // 300 bytes do not fit in 256, and one doubling to 512 is enough.
  EXPECT_EQ(s.capacity(), 512u);
  // A NUL byte is kept just past the data, so data() also reads as a C string.
  EXPECT_EQ(s.data()[s.size()], 0);
  while (s.size() < 600000) s.Append(block);
  // Appending stops at exactly 600000 bytes (2000 blocks), which exceeds 524288, so the room ends
  // at 1048576.
  EXPECT_EQ(s.capacity(), 524288u + 524288u);
  EXPECT_EQ(s.data()[s.size()], 0);
  EXPECT_TRUE(s.Valid());
  s.Clear();
  EXPECT_EQ(s.size(), 0u);
}

}  // namespace
