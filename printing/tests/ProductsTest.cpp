// The print products and the print front, checked on paper: page counts and
// sizes, each photo's picture, texts where the layout puts them, boxes at
// their inch sizes, and the failures the products now report.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "printing/tests/PrintFixture.h"

namespace vexa::printtest {
namespace {

using namespace vexa::pdftest;

// The page contents of a PDF with its streams uncompressed (qpdf --qdf).
std::string Uncompressed(const std::string& pdf) {
  // Runs qpdf in QDF mode with object streams off, which leaves the content streams uncompressed,
  // so callers can search text operators such as "(...) Tj" as plain bytes; the copy goes into a
  // scratch folder.
  ScratchDir d;
  Shell("qpdf --qdf --object-streams=disable " + Quote(pdf) + " " + Quote(d / "u.pdf"));
  return Slurp(d / "u.pdf");
}

// Each path is added and expected to return S_OK, but the collection is returned even when an add
// fails, so later checks on the PDF show the fallout.
ComPtr<IImageCollection> Collection(const std::vector<std::string>& files) {
  ComPtr<IImageCollection> c = Make<IImageCollection>(CLSID_ImageCollection);
  for (const std::string& f : files) EXPECT_EQ(c->AddPathname(B(f).Get()), S_OK);
  return c;
}

// Matches whole words exactly and returns only the first hit, or nullptr when none matches, which
// is why callers test the pointer before using it.
const Word* Find(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// Formatted the way pdfinfo prints MediaBox: layout 1 gives A4's 595 x 842 points and layout 0
// gives Letter's 612 x 792.
std::string Box(long layout) { return layout ? "0.00     0.00   595.00   842.00" : "0.00     0.00   612.00   792.00"; }

// Image objects by page, from pdfimages -list.
std::map<int, std::set<int>> ObjectsByPage(const std::string& pdf) {
  std::map<int, std::set<int>> m;
  // Keys are page numbers and values are distinct object numbers, so a picture drawn on two pages
  // shows up under both pages with the same object number.
  for (const ImageRow& r : Images(pdf)) m[r.page].insert(r.object);
  return m;
}

class ProductsTest : public PrintTest {};

TEST_F(ProductsTest, PrintAlbumPutsEachPhotoInItsBoxesOnBothPapers) {
  VEXA_NEED_CHECKERS("qpdf", "pdfinfo", "pdfimages", "pdftotext", "pdftoppm");
  const auto files = Photos("album", 3, 4);  // landscape, portrait, square
  // Layout 0 is Letter and layout 1 is A4, as the MediaBox check below confirms.
  for (long layout : {0L, 1L}) {
    ComPtr<IPrintAlbum> album = Make<IPrintAlbum>(CLSID_PrintAlbum);
    album->SetImageCollection(Collection(files).Get());
    ComPtr<IPrintAlbumConfiguration> config;
    album->get_Configuration(config.Put());
    config->put_PageLayout(layout);
    const std::string out = Path("album" + std::to_string(layout) + ".pdf");
    ASSERT_EQ(album->GeneratePDF(B(out).Get()), S_OK) << LastError();
    EXPECT_TRUE(QpdfClean(out));
    auto info = PdfInfo(out);
    EXPECT_EQ(info["Pages"], "3");
    EXPECT_EQ(info["MediaBox"], Box(layout));
    // Each photo is one picture, used on its own page only.
    auto pages = ObjectsByPage(out);
    // Three pages, each holding one object, and three distinct objects in all, means no photo's
    // picture is shared between pages.
    ASSERT_EQ(pages.size(), 3u);
    std::set<int> all;
    for (auto& [page, objects] : pages) {
      EXPECT_EQ(objects.size(), 1u) << "page " << page;
      all.insert(objects.begin(), objects.end());
    }
    EXPECT_EQ(all.size(), 3u);
    // The instruction lines.
    const auto words = Words(out, 1);
    const Word* the = Find(words, "The");
    ASSERT_TRUE(the);
    if (layout == 0) {
      // Letter prints in inches, A4 in centimetres; on Letter the first word's left edge must land
      // within 3 points of the expected x.
      EXPECT_NEAR(the->xMin, 7.7 * 72 - 10 * 0.729, 3) << "rotated a quarter, at x 7.7 inches";
      EXPECT_TRUE(Find(words, "inches"));
    } else {
      EXPECT_NEAR(the->xMin, 36, 0.05);
      EXPECT_TRUE(Find(words, "cm."));
    }
    // Box 0 on paper: outlined, with the photo fitted and centred in it.
    for (int page : {1, 2}) {
      Raster r;
      // At 72 dpi one pixel is one point, and raster rows count down from the top of the page.
      ASSERT_TRUE(Render(out, page, 72, &r));
      if (layout == 0) {
        // 7 x 5 inches at (0.5, 5.5): x 36 to 540, rows 36 to 396; the
        // 4:3 photo (turned on the portrait page) fills 480 x 360 of it.
        EXPECT_LT(r.at(36, 216), 230) << "outline";
        EXPECT_LT(r.at(540, 216), 230) << "outline";
        EXPECT_LT(r.at(300, 36), 230) << "outline";
        EXPECT_LT(r.at(300, 396), 230) << "outline";
        EXPECT_GT(r.at(44, 216), 240) << "page " << page;
        EXPECT_GT(r.at(532, 216), 240) << "page " << page;
        EXPECT_LT(r.at(300, 216), 250) << "page " << page;
        // Scans row 216 between the outlines for pixels darker than 245. The box spans 504 points
        // (36 to 540), so a 480-point photo centred in it runs from 36 + 12 = 48 to 527.
        int left = -1, right = -1;
        for (int x = 38; x < 539; ++x) {
          if (r.at(x, 216) < 245) {
            if (left < 0) left = x;
            right = x;
          }
        }
        EXPECT_NEAR(left, 48, 1) << "page " << page;
        EXPECT_NEAR(right, 527, 1) << "page " << page;
      } else {
        // On A4 only the raster's size is checked, which confirms the page renders at 595 x 842.
        EXPECT_EQ(r.width, 595);
        EXPECT_EQ(r.height, 842);
      }
    }
  }
}

TEST_F(ProductsTest, ContactSheetGridCaptionsAndFurniture) {
  VEXA_NEED_CHECKERS("qpdf", "pdfinfo", "pdfimages", "pdftotext", "pdftoppm");
  const auto files = Photos("sheet", 25);
  // Thirteen photos fill one page at four per row; the 25-photo run below spills onto a second
  // page.
  std::vector<std::string> thirteen(files.begin(), files.begin() + 13);
  std::map<long, double> titleTop;
  for (long layout : {0L, 1L}) {
    ComPtr<IPrintContactSheet> sheet = Make<IPrintContactSheet>(CLSID_PrintContactSheet);
    sheet->SetImageCollection(Collection(thirteen).Get());
    ComPtr<IPrintContactSheetConfiguration> config;
    sheet->get_Configuration(config.Put());
    config->put_PageLayout(layout);
    // The accented second line makes sure non-ASCII titles come back from pdftotext as the same
    // words.
    ASSERT_EQ(sheet->SetTitleLines(B("Summer (2002)").Get(), B("Été à Zürich").Get(), B("Lake").Get()), S_OK);
    const std::string out = Path("sheet" + std::to_string(layout) + ".pdf");
    ASSERT_EQ(sheet->GeneratePDF(B(out).Get(), B("IM_A").Get(), 4), S_OK) << LastError();
    EXPECT_TRUE(QpdfClean(out));
    auto info = PdfInfo(out);
    EXPECT_EQ(info["Pages"], "1");
    EXPECT_EQ(info["MediaBox"], Box(layout));
    const double H = layout ? 842 : 792;
    const auto words = Words(out, 1);
    // Captions under the cells: IM_A0001 at the left margin, IM_A0006 in
    // the second row and column.
    const Word* first = Find(words, "IM_A0001");
    const Word* sixth = Find(words, "IM_A0006");
    ASSERT_TRUE(first && sixth && Find(words, "IM_A0013"));
    EXPECT_NEAR(first->xMin, 36, 0.05);
    // On Letter, availW is 7.5 and cellW is 7.5 / 4.3 ≈ 1.744. The three gaps share the rest, each
    // (7.5 − 6.977) / 3 ≈ 0.174, so IM_A0006 starts at (0.5 + 1.744 + 0.174) × 72 ≈ 174.1 points.
    const double availW = (layout ? 8.27 : 8.5) - 1, cellW = availW / 4.3;
    EXPECT_NEAR(sixth->xMin, (0.5 + cellW + (availW - 4 * cellW) / 3) * 72, 0.1);
    if (layout == 0) {
      // Vertical caption positions are only checked on Letter; pdftotext's yMax counts down from
      // the top, so H minus it turns the value into a height from the bottom.
      EXPECT_NEAR(first->yMax, H - 592.89, 3);
      EXPECT_NEAR(sixth->yMax, H - 482.23, 3);
    }
    // The page range, and the title lines at the same distance from the top.
    const Word* one = Find(words, "1");
    const Word* last = Find(words, "13");
    ASSERT_TRUE(one && last);
    // The page range starts at 4.25 inches (306 points) on both papers.
    EXPECT_NEAR(one->xMin, 4.25 * 72, 0.05);
    const Word* summer = Find(words, "Summer");
    ASSERT_TRUE(summer && Find(words, "(2002)") && Find(words, "Été") && Find(words, "Zürich") && Find(words, "Lake"));
    EXPECT_NEAR(summer->xMin, 0.6 * 72, 0.05);
    titleTop[layout] = summer->yMax;
    // Each photo once, plus the banner and the logo.
    const auto images = Images(out);
    std::set<int> photos;
    int banner = 0, logo = 0;
    for (const ImageRow& r : images) {
      // Images are told apart by pixel width: 1500 is counted as the banner, 180 as the logo, and
      // anything else as a photo.
      if (r.width == 1500) ++banner;
      else if (r.width == 180) ++logo;
      else photos.insert(r.object);
    }
    EXPECT_EQ(photos.size(), 13u);
    // Thirteen distinct photo objects plus one banner and one logo make 15 rows, so no photo is
    // listed twice.
    EXPECT_EQ(images.size(), 15u);
    EXPECT_EQ(banner, 1);
    EXPECT_EQ(logo, 1);
    if (layout == 0) {
      // The first thumbnail (4:3) on its cell's lower-left corner, as tall
      // as the cell: 87.5 x 116.7 points from (36, 603.7).
      Raster r;
      ASSERT_TRUE(Render(out, 1, 72, &r));
      // Row 792 − 610 lies 610 points above the bottom. Columns 40 and 150 are inside the
      // thumbnail, column 156 is past its right edge, and a point 695 above the bottom is over its
      // top.
      EXPECT_LT(r.at(40, 792 - 610), 240);
      EXPECT_LT(r.at(150, 792 - 610), 240);
      EXPECT_GT(r.at(156, 792 - 610), 240);
      EXPECT_GT(r.at(40, 792 - 695), 240);
    }
  }
  // yMax is measured from the top, so equal values mean A4's extra 50 points (about 0.69 inch) of
  // height went entirely under the titles.
  EXPECT_NEAR(titleTop[1] - titleTop[0], 0, 1) << "A4 lifts the titles by 0.69 inch";

  // 25 photos: two pages, the second reading 25 - 25.
  ComPtr<IPrintContactSheet> sheet = Make<IPrintContactSheet>(CLSID_PrintContactSheet);
  sheet->SetImageCollection(Collection(files).Get());
  const std::string out = Path("sheet25.pdf");
  // The third argument sets the zero-padded width of the caption number: with 4 the captions read
  // IM_A0001, with 2 they read p24.
  ASSERT_EQ(sheet->GeneratePDF(B(out).Get(), B("p").Get(), 2), S_OK) << LastError();
  auto pages = WordsByPage(out);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(Find(pages[0], "24"));
  EXPECT_TRUE(Find(pages[0], "p24"));
  EXPECT_TRUE(Find(pages[1], "25"));
  EXPECT_TRUE(Find(pages[1], "p25"));
  // The second page starts again from photo 25 rather than repeating the first photos.
  EXPECT_FALSE(Find(pages[1], "p01"));
}

TEST_F(ProductsTest, EmptyOrImpossibleDocumentsFailWithTheirMessage) {
  const std::string out = Path("nothing.pdf");
  ComPtr<IPrintAlbum> album = Make<IPrintAlbum>(CLSID_PrintAlbum);
  // A product with no images fails before writing anything, which the FileExists check below
  // confirms.
  EXPECT_EQ(album->GeneratePDF(B(out).Get()), E_FAIL);
  EXPECT_EQ(LastError(), "CPrintAlbum::GeneratePDF - No images to print");
  ComPtr<IPrintContactSheet> sheet = Make<IPrintContactSheet>(CLSID_PrintContactSheet);
  EXPECT_EQ(sheet->GeneratePDF(B(out).Get(), B("IM_A").Get(), 4), E_FAIL);
  EXPECT_EQ(LastError(), "CPrintContactSheet::GeneratePDF - No images to print");
  EXPECT_FALSE(base::FileExists(out));

  sheet->AddImagePathname(B(MakePhoto(Path("one.jpg"), 40, 30)).Get());
  ComPtr<IPrintContactSheetConfiguration> config;
  sheet->get_Configuration(config.Put());
  // Zero images per row leaves the grid with no cells, so generation fails with that message.
  config->put_ImagesPerRow(0);
  EXPECT_EQ(sheet->GeneratePDF(B(out).Get(), B("IM_A").Get(), 4), E_FAIL);
  EXPECT_EQ(LastError(),
            "CPrintContactSheet::GeneratePDF - The grid has no cells: ImagesPerRow and ImagesPerColumn must be 1 or more");
  config->put_ImagesPerRow(4);
  // A missing parent folder makes the PDF writer's open fail, and its system error message is
  // appended to the product's own.
  EXPECT_EQ(sheet->GeneratePDF(B(Path("no-folder/x.pdf")).Get(), B("IM_A").Get(), 4), E_FAIL);
  EXPECT_EQ(LastError(), "CPrintContactSheet::GeneratePDF - Cannot write the PDF: KvPDF: Cannot open " +
                             Path("no-folder/x.pdf") + " for PDF output: No such file or directory");

  ComPtr<IPrintJCInsert> insert = Make<IPrintJCInsert>(CLSID_PrintJCInsert);
  ComPtr<IPrintJewelCaseConfiguration> jc;
  insert->get_Configuration(jc.Put());
  // The accepted range is 0 to 8, so 9 is rejected before any page is drawn.
  jc->put_CutLineDashPattern(9);
  EXPECT_EQ(insert->GeneratePDF(B(out).Get()), E_FAIL);
  EXPECT_EQ(LastError(), "CPrintJCInsert::GeneratePDF - CutLineDashPattern 9 is not in the range 0 to 8");
  // An insert without photos still has its four pages.
  jc->put_CutLineDashPattern(8);
  ASSERT_EQ(insert->GeneratePDF(B(out).Get()), S_OK) << LastError();
  // This test does not require the checkers at its start, so the page count is only checked when
  // pdfinfo is present.
  if (HaveCheckers({"pdfinfo"})) {
    EXPECT_EQ(PdfInfo(out)["Pages"], "4");
  }
}

TEST_F(ProductsTest, JewelCaseInsertAndLabels) {
  VEXA_NEED_CHECKERS("qpdf", "pdfinfo", "pdfimages", "pdftotext");
  const auto files = Photos("jc", 3, 4);
  for (long layout : {0L, 1L}) {
    ComPtr<IPrintJCInsert> insert = Make<IPrintJCInsert>(CLSID_PrintJCInsert);
    insert->SetImageCollection(Collection(files).Get());
    ComPtr<IPrintJewelCaseConfiguration> jc;
    insert->get_Configuration(jc.Put());
    jc->put_PageLayout(layout);
    // With three photos, index 7 falls back to the last photo, the square one, whose 1024 x 1024
    // copy is counted on page 1 below.
    jc->put_FrontCoverPictureImageIndex(7);  // past the end: the last photo
    jc->put_CutLineDashPattern(8);
    insert->SetTitleLines(B("Summer").Get(), B("2002").Get(), B("Lake").Get());
    const std::string out = Path("insert" + std::to_string(layout) + ".pdf");
    ASSERT_EQ(insert->GeneratePDF(B(out).Get()), S_OK) << LastError();
    EXPECT_TRUE(QpdfClean(out));
    auto info = PdfInfo(out);
    EXPECT_EQ(info["Pages"], "4");
    EXPECT_EQ(info["MediaBox"], Box(layout));
    const std::string content = Uncompressed(out);
    // The spine prints all three title lines in one text operator, separated by four spaces.
    EXPECT_NE(content.find("(Summer    2002    Lake) Tj"), std::string::npos) << "the spine";
    // Dash pattern 8 is written as an empty dash array, which means solid lines.
    EXPECT_NE(content.find("[ ] 0 d"), std::string::npos) << "solid cut lines";
    const auto words = Words(out, 1);
    EXPECT_TRUE(Find(words, "Total") && Find(words, "3"));
    EXPECT_TRUE(Find(words, "Created:"));
    // Page 1: the three thumbnails, the four artwork pictures and the last
    // photo's normalized copy (the square one, 1024 x 1024) on the front.
    int square = 0, perPage[5] = {};
    for (const ImageRow& r : Images(out)) {
      ++perPage[r.page];
      if (r.page == 1 && r.width == 1024 && r.height == 1024) ++square;
    }
    EXPECT_EQ(square, 1);
    EXPECT_EQ(perPage[1], 3 + 4 + 1);
    // The label mosaic has 30 rows of 16 cells on Letter (480) and 32 rows on A4 (512); pages 2
    // and 3 each hold half and page 4 holds all.
    const int cells = layout ? 32 * 16 : 30 * 16;
    EXPECT_EQ(perPage[2], cells / 2);
    EXPECT_EQ(perPage[3], cells / 2);
    EXPECT_EQ(perPage[4], cells);
    // Every label page carries the icon's words and the title boxes.
    for (int page = 2; page <= 4; ++page) {
      const auto label = Words(out, page);
      EXPECT_TRUE(Find(label, "CD") && Find(label, "Label")) << "page " << page;
      int lakes = 0;
      for (const Word& w : label) lakes += w.text == "Lake";
      const int upper = layout ? 4 : 3, lower = 3;
      // Page 2 carries the upper title boxes, page 3 the lower ones, and page 4 both; on A4 page 4
      // therefore shows 4 + 3 = 7 copies of "Lake".
      EXPECT_EQ(lakes, page == 2 ? upper : page == 3 ? lower : upper + lower) << "page " << page;
    }
  }
  // A long first line leaves the spine with line 1 alone.
  ComPtr<IPrintJCInsert> insert = Make<IPrintJCInsert>(CLSID_PrintJCInsert);
  insert->SetImageCollection(Collection(files).Get());
  // A 38-character first line leaves no room for the others on the spine, so it is printed alone
  // and no "    2002" follows it.
  const std::string longLine(38, 'x');
  insert->SetTitleLines(B(longLine).Get(), B("2002").Get(), B("Lake").Get());
  const std::string out = Path("insert-long.pdf");
  ASSERT_EQ(insert->GeneratePDF(B(out).Get()), S_OK);
  const std::string content = Uncompressed(out);
  EXPECT_NE(content.find("(" + longLine + ") Tj"), std::string::npos);
  EXPECT_EQ(content.find(longLine + "    2002"), std::string::npos);
}

// The back cover's "Created: " line, with the locale's long date after it,
// shares its baseline with "Total Images: ": a long one (a long weekday
// and month, a translated label) is printed smaller and ends before the
// other, on the panel between the fold lines.
TEST_F(ProductsTest, ALongCreatedLineStaysClearOfTheTotalOnTheBackCover) {
  VEXA_NEED_CHECKERS("pdftotext");
  const auto files = Photos("back", 3);
  for (const std::string label : {"Created: ", "Erstellt am Sonntag, dem dreizehnten Dezember des Jahres: "}) {
    SCOPED_TRACE(label);
    ComPtr<IPrintJCInsert> insert = Make<IPrintJCInsert>(CLSID_PrintJCInsert);
    insert->SetImageCollection(Collection(files).Get());
    ComPtr<IPrintJewelCaseConfiguration> jc;
    insert->get_Configuration(jc.Put());
    ASSERT_EQ(jc->put_BackCoverString(1, B(label).Get()), S_OK);
    // The configuration gives positions and widths in inches; they are multiplied by 72 below to
    // compare with pdftotext's points.
    FLOAT bx = 0, bw = 0, fold = 0, y = 0, totalX = 0;
    jc->get_BackCoverPosX(&bx);
    jc->get_BackCoverWidth(&bw);
    jc->get_FoldLineWidth(&fold);
    jc->get_BackCoverStringPosY(1, &y);
    jc->get_BackCoverStringPosX(2, &totalX);
    const std::string out = Path("back.pdf");
    ASSERT_EQ(insert->GeneratePDF(B(out).Get()), S_OK) << LastError();
    // No page layout is set here, so the page height is taken as Letter's 792 points.
    const double H = 792;
    double lineEnd = 0, totalStart = 1e9;
    int lineWords = 0;
    for (const Word& w : Words(out, 1)) {
      const double baseline = H - w.yMax;
      // pdftotext's yMax is a word's foot measured from the top, so H − yMax is its baseline;
      // words more than 6 points off the created line's baseline are skipped.
      if (std::fabs(baseline - y * 72) > 6) continue;
      if (w.text == "Total") totalStart = std::min(totalStart, w.xMin);
      // Words that start left of the "Total Images:" position, with 1 point of slack, belong to
      // the created line.
      if (w.xMin < totalX * 72 - 1) {
        lineEnd = std::max(lineEnd, w.xMax);
        ++lineWords;
      }
    }
    EXPECT_GT(lineWords, 1);
    ASSERT_LT(totalStart, 1e9) << "no \"Total Images:\" printed";
    EXPECT_LT(lineEnd, totalStart) << "the created line runs into the total";
    // The created line must end before the right fold line (bx + bw − fold), allowing half a
    // point.
    EXPECT_LE(lineEnd, (bx + bw - fold) * 72 + 0.5);
  }
}

TEST_F(ProductsTest, PrintFrontFeedsTheProductsAndReportsTheirFailures) {
  ComPtr<ICoVexaPrt> prt = Make<ICoVexaPrt>(CLSID_CoVexaPrt);
  ComPtr<ISupportErrorInfo> none;
  // The print front does not expose ISupportErrorInfo, so its errors are read through LastError.
  EXPECT_EQ(prt->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(none.Put())), E_NOINTERFACE);
  // Paper size 2 is refused; sizes 0 and 1 are used elsewhere in these tests.
  EXPECT_EQ(prt->SetPaperSize(2), E_FAIL);
  EXPECT_EQ(LastError(), "CCoVexaPrt::SetPaperSize - Problem setting paper size");
  EXPECT_EQ(prt->SetTemporaryDirectory(B(Path("none")).Get()), E_FAIL);
  EXPECT_EQ(LastError(), "CCoVexaPrt::SetTemporaryDirectory - Failed to set working directory");
  ASSERT_EQ(prt->SetTemporaryDirectory(B(work_).Get()), S_OK);
  Bstr empty(u"");
  EXPECT_EQ(prt->AddStill(B(Path("missing.jpg")).Get(), empty.Get(), 0, 0, empty.Get(), 0), E_FAIL);
  EXPECT_EQ(LastError(), "CCoVexaPrt::AddStill - Failed to add image");
  EXPECT_EQ(prt->MakePrintAlbum(B(Path("PRINTS.PDF")).Get()), E_FAIL);
  // The product's own reason comes first, the front's message after it.
  EXPECT_EQ(LastError(), "CPrintAlbum::GeneratePDF - No images to print\n"
                         "CCoVexaPrt::MakePrintAlbum - Failed to create print album");
  EXPECT_EQ(prt->MakeContactSheet(B(Path("CONTACT.PDF")).Get(), B("IM_A").Get(), 4), E_FAIL);
  EXPECT_EQ(LastError(), "CPrintContactSheet::GeneratePDF - No images to print\n"
                         "CCoVexaPrt::MakeContactSheet - Failed to create contact sheet");

  const auto files = Photos("front", 2);
  for (const std::string& f : files) {
    // Both stills are added before the paper size and titles are set; all three products are then
    // made from the same front.
    EXPECT_EQ(prt->AddStill(B(f).Get(), B("t").Get(), 1.5, 2, B("x").Get(), 3.5), S_OK);
  }
  ASSERT_EQ(prt->SetPaperSize(1), S_OK);
  ASSERT_EQ(prt->SetTitleLines(B("One").Get(), B("Two").Get(), B("Three").Get()), S_OK);
  ASSERT_EQ(prt->MakeContactSheet(B(Path("CONTACT.PDF")).Get(), B("IM_A").Get(), 4), S_OK) << LastError();
  ASSERT_EQ(prt->MakeCdInsert(B(Path("INSERT.PDF")).Get()), S_OK) << LastError();
  ASSERT_EQ(prt->MakePrintAlbum(B(Path("PRINTS.PDF")).Get()), S_OK) << LastError();
  EXPECT_EQ(prt->Clean(), S_OK);
  // The PDFs have already been generated and checked for S_OK; only the content checks need the
  // tools, so they are skipped when the tools are missing.
  if (!HaveCheckers({"pdfinfo", "pdftotext"})) return;
  for (const char* name : {"CONTACT.PDF", "INSERT.PDF", "PRINTS.PDF"}) {
    // SetPaperSize(1) makes all three products A4.
    EXPECT_EQ(PdfInfo(Path(name))["MediaBox"], Box(1)) << name;
  }
  EXPECT_TRUE(Find(Words(Path("CONTACT.PDF"), 1), "IM_A0002"));
  EXPECT_TRUE(Find(Words(Path("CONTACT.PDF"), 1), "Three"));
  EXPECT_FALSE(Find(Words(Path("PRINTS.PDF"), 1), "Three")) << "the print album takes no title lines";
}

TEST_F(ProductsTest, SelfTestRunsWhatItNames) {
  // The self test's folders, relative to the current folder.
  base::MakeDirs(Path("x/y/z/tmpfiles"));
  base::MakeDirs(Path("x/y/z/outputfiles"));
  base::MakeDirs(Path("imageSets/TestSequence-StillPhotoOnly"));
  MakePhoto(Path("imageSets/TestSequence-StillPhotoOnly/a.jpg"), 60, 40, 1);
  MakePhoto(Path("imageSets/TestSequence-StillPhotoOnly/b.jpg"), 40, 60, 2);
  // The current folder is saved so it can be restored at the end of the test.
  char old[4096];
  ASSERT_TRUE(::getcwd(old, sizeof old));
  ASSERT_EQ(::chdir(Path("x/y/z").c_str()), 0);
  ComPtr<ICoVexaPrt> prt = Make<ICoVexaPrt>(CLSID_CoVexaPrt);
  // Seven is neither VARIANT_TRUE nor VARIANT_FALSE, so it shows that an unrecognized test number
  // leaves the result untouched.
  VARIANT_BOOL result = 7;
  EXPECT_EQ(prt->SelfTest(B("log5.txt").Get(), 5, &result), E_FAIL);
  EXPECT_EQ(LastError(), "VexaPrt::SelfTest - Unrecognized test.");
  EXPECT_EQ(result, 7);
  EXPECT_EQ(prt->SelfTest(B("log0.txt").Get(), 0, &result), S_OK);
  EXPECT_EQ(result, VARIANT_TRUE) << Slurp("log0.txt");
  const std::string log = Slurp("log0.txt");
  // Calling rfind with position 0 can only match at the start, so this checks that the log begins
  // with exactly these lines.
  EXPECT_EQ(log.rfind("VexaPrt Error Log File \n\nRunning VexaPrt::SelfTest \n"
                      "Test >>>>>>>>>>>>>>>>>>>> Test Error Handling \n"
                      "Test >>>>>>>>>>>>>>>>>>>> Set Working Directory \n"
                      "Test >>>>>>>>>>>>>>>>>>>> Test Paper Size \n"
                      "Test >>>>>>>>>>>>>>>>>>>> Create Contact Sheet \n"
                      "Test >>>>>>>>>>>>>>>>>>>> Create Print Album \n"
                      "Test >>>>>>>>>>>>>>>>>>>> Create Jewel Case \n"
                      "VexaPrt::SelfTest - No Errors Found",
                      0),
            0u)
      << log;
  EXPECT_EQ(Slurp("log0.txt").size(), log.size());
  // This path is relative to x/y/z, the folder the self test ran in.
  EXPECT_FALSE(base::FileExists("outputfiles/PrintAlbum.pdf")) << "each PDF is deleted after the check";
  // Without the test photos, tests 3 and 4 fail: they make what they name.
  base::RemoveAll(Path("imageSets"));
  // These tests report failure through the result flag while still returning S_OK, unlike the
  // unrecognized test number, which returns E_FAIL.
  for (LONG test : {2, 3, 4}) {
    result = VARIANT_TRUE;
    EXPECT_EQ(prt->SelfTest(B("log.txt").Get(), test, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE) << "test " << test;
  }
  // The log keeps the collection's own reason after the self test's message, separated by two
  // spaces.
  EXPECT_NE(Slurp("log.txt").find("CCoVexaPrt::test_create_jewel_case - imageCol->AddDirectory failed  "
                                  "CImageCollection::AddDirectory - Directory not found"),
            std::string::npos)
      << Slurp("log.txt");
  ASSERT_EQ(::chdir(old), 0);
}

}  // namespace
}  // namespace vexa::printtest
