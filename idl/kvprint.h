// kvprint: the print products and their helpers. Image and ImageCollection
// (the photos and their print copies), PrintAlbum, PrintContactSheet and
// PrintJCInsert (the three PDFs) and one configuration class per product.
//
// Every interface is dual; its methods follow the IDispatch slots in the
// order listed (DISPIDs in brackets). Properties are get_/put_ pairs with
// the index arguments first. Strings are BSTRs the caller frees; object
// getters hand out one added reference. Lengths are inches from the page's
// lower-left corner; layout 0 is US Letter, 1 is A4.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Com.h"

// Dual interface for one photo: setters for its path, working directory and the long sides it is
// to be given, and getters for the original, thumbnail and normalized sizes and paths. Its slots
// follow IUnknown's three and IDispatch's four in declaration order, so SetPathname is vtable slot
// 7 counting from 0. Inserting or reordering a method here moves every later slot and breaks
// callers built against the old layout.
struct IImage : IDispatch {
  virtual HRESULT SetPathname(BSTR filename) = 0;                 // [1]
  virtual HRESULT GetOriginalWidth(LONG* width) = 0;              // [2]
  virtual HRESULT GetOriginalHeight(LONG* height) = 0;            // [3]
  virtual HRESULT GetThumbnailWidth(LONG* width) = 0;             // [4]
  // Sizes come back through the out-pointer. The HRESULT carries failure, so a caller should read
  // *width or *height only after checking it.
  virtual HRESULT GetThumbnailHeight(LONG* height) = 0;           // [5]
  virtual HRESULT SetTmpWorkingDirectory(BSTR directory) = 0;     // [6]
  virtual HRESULT SetThumbnailLongside(LONG sideLength) = 0;      // [7]
  virtual HRESULT GetOriginalFilename(BSTR* filename) = 0;        // [8]
  virtual HRESULT GetOriginalPathname(BSTR* pathname) = 0;        // [9]
  virtual HRESULT GetThumbnailPathname(BSTR* filename) = 0;       // [10]
  virtual HRESULT GetNormalizedPathname(BSTR* pathname) = 0;      // [11]
  virtual HRESULT GetNormalizedHeight(LONG* height) = 0;          // [12]
  virtual HRESULT GetNormalizedWidth(LONG* width) = 0;            // [13]
  // The bracketed DISPIDs run 1 to 14 with no gaps, matching the declaration order. A script
  // caller and a vtable caller therefore find each method at the same position.
  virtual HRESULT SetNormalizedLongside(LONG sideLength) = 0;     // [14]

 protected:
  // A protected non-virtual destructor makes deleting through an IImage pointer fail to compile.
  // The object's lifetime goes only through AddRef and Release.
  ~IImage() = default;
};
VEXA_DEFINE_IID(IImage, "{8B3E74CA-A0A5-422A-B1FC-FADE5E3612F7}")

struct IImageCollection : IDispatch {
  // Add takes any IDispatch, not an IImage. Nothing in the signature checks that the object is a
  // photo.
  virtual HRESULT Add(IDispatch* pnewImage) = 0;                  // [1]
  // For a collection whose get_Count gives 3, the valid indices are 0, 1 and 2.
  virtual HRESULT Remove(LONG index) = 0;                         // [2] 0-based
  virtual HRESULT get_Count(LONG* pVal) = 0;                      // [3]
  virtual HRESULT AddPathname(BSTR pathname) = 0;                 // [4]
  virtual HRESULT AddDirectory(BSTR directory) = 0;               // [5]
  // The doubled underscore is the get_ prefix on the property _NewEnum. Its DISPID_NEWENUM id is
  // what automation for-each loops call to obtain the enumerator.
  virtual HRESULT get__NewEnum(IUnknown** pVal) = 0;              // [DISPID_NEWENUM]
  // As the DISPID_VALUE member, Item is the collection's default: a script writing coll(0) reaches
  // it. The VARIANT must hold a VT_I4.
  virtual HRESULT Item(VARIANT index, VARIANT* pItem) = 0;        // [DISPID_VALUE] VT_I4, 0-based

 protected:
  // Protected for the same reason as IImage's destructor: release goes only through Release.
  ~IImageCollection() = default;
};
VEXA_DEFINE_IID(IImageCollection, "{B1D07F8E-A622-424B-B35E-BAE935949DDB}")

// ---- configurations ----------------------------------------------------------------

#define KVPRINT_PROP(Name, T)                 \
  virtual HRESULT get_##Name(T* pVal) = 0;   \
  virtual HRESULT put_##Name(T newVal) = 0;
#define KVPRINT_PROP_I(Name, T)                            \
  virtual HRESULT get_##Name(LONG index, T* pVal) = 0;    \
  virtual HRESULT put_##Name(LONG index, T newVal) = 0;
#define KVPRINT_PROP_IL(Name, T)                                        \
  virtual HRESULT get_##Name(LONG index, LONG layout, T* pVal) = 0;    \
  virtual HRESULT put_##Name(LONG index, LONG layout, T newVal) = 0;

struct IPrintAlbumConfiguration : IDispatch {
  // Each KVPRINT_PROP line expands to two slots, the getter first. With IDispatch's seven slots
  // before them, get_PageMarginLeft is slot 7 and put_PageMarginLeft slot 8, and get_OutlineRed
  // lands at slot 15. The bracketed numbers are dispatch ids and need not be consecutive, but slot
  // positions follow declaration order. The _IL properties take a photo or string index and then
  // the layout, so put_PhotoWidth(2, 1, w) sets the third photo's width on A4.
  KVPRINT_PROP(PageMarginLeft, FLOAT)            // [1]
  KVPRINT_PROP(PageMarginRight, FLOAT)           // [2]
  KVPRINT_PROP(PageMarginTop, FLOAT)             // [3]
  KVPRINT_PROP(PageMarginBottom, FLOAT)          // [4]
  KVPRINT_PROP(OutlineRed, FLOAT)                // [5]
  KVPRINT_PROP(OutlineBlue, FLOAT)               // [6]
  KVPRINT_PROP(OutlineGreen, FLOAT)              // [7]
  KVPRINT_PROP_IL(HelpString, BSTR)              // [49] index 0-1
  KVPRINT_PROP_IL(HelpStringPosX, FLOAT)         // [50]
  KVPRINT_PROP_IL(HelpStringPosY, FLOAT)         // [51]
  KVPRINT_PROP_IL(HelpStringAngle, FLOAT)        // [52]
  KVPRINT_PROP_IL(PhotoPosX, FLOAT)              // [53] index 0-3
  KVPRINT_PROP_IL(PhotoPosY, FLOAT)              // [54]
  KVPRINT_PROP_IL(PhotoWidth, FLOAT)             // [55]
  KVPRINT_PROP_IL(PhotoHeight, FLOAT)            // [56]
  KVPRINT_PROP_I(HelpStringFontType, BSTR)       // [57]
  KVPRINT_PROP_I(HelpStringFontEncoding, BSTR)   // [58]
  KVPRINT_PROP_I(HelpStringFontSize, FLOAT)      // [59]
  KVPRINT_PROP(PageLayout, LONG)                 // [60]

 protected:
  // Release through the interface only, as with every interface here.
  ~IPrintAlbumConfiguration() = default;
};
VEXA_DEFINE_IID(IPrintAlbumConfiguration, "{F594D791-188F-479E-A25B-07D076C0CE3D}")

struct IPrintContactSheetConfiguration : IDispatch {
  // Two slots per line, getter before setter. FilenameAllowanceHeight takes a single index, and
  // that index is the layout. The TitleString position properties take a line index and then the
  // layout. The font properties take the line index alone, so one font serves both page sizes.
  KVPRINT_PROP(ImagesPerRow, LONG)                   // [1] columns
  KVPRINT_PROP(ImagesPerColumn, LONG)                // [2] rows
  KVPRINT_PROP(ColumnGapToImagePercent, LONG)        // [4]
  KVPRINT_PROP(RowGapToImagePercent, LONG)           // [5]
  KVPRINT_PROP(PageMarginLeft, FLOAT)                // [7]
  KVPRINT_PROP(PageMarginRight, FLOAT)               // [8]
  KVPRINT_PROP(PageMarginTop, FLOAT)                 // [9]
  KVPRINT_PROP(PageMarginBottom, FLOAT)              // [10]
  KVPRINT_PROP(BannerJpg, BSTR)                      // [13]
  KVPRINT_PROP_I(TitleStringFontType, BSTR)          // [14] index 0-2
  KVPRINT_PROP_I(TitleStringFontEncoding, BSTR)      // [15]
  KVPRINT_PROP_I(TitleStringFontSize, FLOAT)         // [16]
  KVPRINT_PROP_IL(TitleStringPosX, FLOAT)            // [17]
  KVPRINT_PROP_IL(TitleStringPosY, FLOAT)            // [18]
  KVPRINT_PROP(FilenameStringFontType, BSTR)         // [19]
  KVPRINT_PROP(FilenameStringFontEncoding, BSTR)     // [20]
  KVPRINT_PROP(FilenameStringFontSize, FLOAT)        // [21]
  KVPRINT_PROP_I(FilenameAllowanceHeight, FLOAT)     // [22] index: the layout
  KVPRINT_PROP(BannerHeight, FLOAT)                  // [23]
  KVPRINT_PROP(BannerGap, FLOAT)                     // [24]
  KVPRINT_PROP(BannerString, BSTR)                   // [25]
  KVPRINT_PROP(BannerStringPosX, FLOAT)              // [26]
  KVPRINT_PROP(BannerStringPosY, FLOAT)              // [27]
  KVPRINT_PROP(BannerStringFontType, BSTR)           // [28]
  KVPRINT_PROP(BannerStringFontEncoding, BSTR)       // [29]
  KVPRINT_PROP(BannerStringFontSize, FLOAT)          // [30]
  KVPRINT_PROP(PageLayout, LONG)                     // [31]

 protected:
  // The protected destructor keeps deletion going through Release.
  ~IPrintContactSheetConfiguration() = default;
};
VEXA_DEFINE_IID(IPrintContactSheetConfiguration, "{56C085D8-4B53-4CF6-92E3-86183B183658}")

struct IPrintJewelCaseConfiguration : IDispatch {
  // Unlike the album's HelpString properties, these are _I properties: their index 0 to 8 has no
  // layout argument, so each of the nine strings has one position for both page sizes.
  // FrontCoverPictureImageIndex is a SHORT, which travels in a VARIANT as VT_I2 rather than VT_I4.
  // The spelling FrontCoverPictureFramePoxY is part of the method name, so callers must use it
  // exactly.
  KVPRINT_PROP(BackCoverWidth, FLOAT)                        // [1]
  KVPRINT_PROP(BackCoverHeight, FLOAT)                       // [2]
  KVPRINT_PROP(BackCoverPosX, FLOAT)                         // [3]
  KVPRINT_PROP(BackCoverPosY, FLOAT)                         // [4]
  KVPRINT_PROP(BackCoverImageFile, BSTR)                     // [5]
  KVPRINT_PROP(FrontCoverWidth, FLOAT)                       // [6]
  KVPRINT_PROP(FrontCoverHeight, FLOAT)                      // [7]
  KVPRINT_PROP(FrontCoverPosX, FLOAT)                        // [8]
  KVPRINT_PROP(FrontCoverPosY, FLOAT)                        // [9]
  KVPRINT_PROP_I(HelpString, BSTR)                           // [10] index 0-8
  KVPRINT_PROP_I(HelpStringPosX, FLOAT)                      // [11]
  KVPRINT_PROP_I(HelpStringPosY, FLOAT)                      // [12]
  KVPRINT_PROP_I(HelpStringAngle, FLOAT)                     // [13]
  KVPRINT_PROP_I(HelpStringType, BSTR)                       // [14]
  KVPRINT_PROP_I(HelpStringEncoding, BSTR)                   // [15]
  KVPRINT_PROP_I(HelpStringFontSize, FLOAT)                  // [16]
  KVPRINT_PROP(FrontCoverImageFile, BSTR)                    // [17]
  KVPRINT_PROP(FrontCoverPictureFrameWidth, FLOAT)           // [18]
  KVPRINT_PROP(FrontCoverPictureFrameHeight, FLOAT)          // [19]
  KVPRINT_PROP(FrontCoverPictureFramePosX, FLOAT)            // [20]
  KVPRINT_PROP(FrontCoverPictureFramePoxY, FLOAT)            // [22]
  KVPRINT_PROP(FrontCoverPictureFrameImageFile, BSTR)        // [23]
  KVPRINT_PROP(FrontCoverPictureBBWidth, FLOAT)              // [24]
  KVPRINT_PROP(FrontCoverPictureBBHeight, FLOAT)             // [25]
  KVPRINT_PROP(FrontCoverPictureBBPosX, FLOAT)               // [26]
  KVPRINT_PROP(FrontCoverPictureBBPosY, FLOAT)               // [27]
  KVPRINT_PROP(FrontCoverPictureImageIndex, SHORT)           // [28]
  KVPRINT_PROP(ImageArrayBBHeight, FLOAT)                    // [29]
  KVPRINT_PROP(ImageArrayBBWidth, FLOAT)                     // [30]
  KVPRINT_PROP(ImageArrayBBPosX, FLOAT)                      // [31]
  KVPRINT_PROP(ImageArrayBBPosY, FLOAT)                      // [32]
  KVPRINT_PROP(ImageArrayImagesPerColumn, LONG)              // [33]
  KVPRINT_PROP(ImageArrayImagesPerRow, LONG)                 // [34]
  KVPRINT_PROP(ImageArrayColGapPercent, LONG)                // [35]
  KVPRINT_PROP(ImageArrayRowGapPercent, LONG)                // [36]
  KVPRINT_PROP(CutLineDashPattern, LONG)                     // [37] 0-8
  KVPRINT_PROP(CutLineGray, FLOAT)                           // [38]
  KVPRINT_PROP(FoldLineGray, FLOAT)                          // [39]
  KVPRINT_PROP(CutLineOverhang, FLOAT)                       // [40]
  KVPRINT_PROP(FoldLineWidth, FLOAT)                         // [41]
  KVPRINT_PROP_I(TitleStringPosX, FLOAT)                     // [42] index 0-2
  KVPRINT_PROP_I(TitleStringPosY, FLOAT)                     // [43]
  KVPRINT_PROP_I(TitleStringAngle, FLOAT)                    // [44]
  KVPRINT_PROP_I(TitleStringFontSize, FLOAT)                 // [45]
  KVPRINT_PROP_I(TitleStringFontEncoding, BSTR)              // [46]
  KVPRINT_PROP_I(TitleStringFontType, BSTR)                  // [47]
  KVPRINT_PROP_I(BackCoverString, BSTR)                      // [48] index 0-2
  KVPRINT_PROP_I(BackCoverStringPosX, FLOAT)                 // [49]
  KVPRINT_PROP_I(BackCoverStringPosY, FLOAT)                 // [50]
  KVPRINT_PROP_I(BackCoverStringFontType, BSTR)              // [51]
  KVPRINT_PROP_I(BackCoverStringFontEncoding, BSTR)          // [52]
  KVPRINT_PROP_I(BackCoverStringFontSize, FLOAT)             // [53]
  KVPRINT_PROP_I(BindingLabelTitleStringPosX, FLOAT)         // [54] index 0-1
  KVPRINT_PROP_I(BindingLabelTitleStringPosY, FLOAT)         // [55]
  KVPRINT_PROP_I(BindingLabelTitleStringAngle, FLOAT)        // [56]
  KVPRINT_PROP(BindingLabelTitleStringFontEncoding, BSTR)    // [57]
  KVPRINT_PROP(BindingLabelTitleStringFontType, BSTR)        // [58]
  KVPRINT_PROP(BindingLabelTitleStringFontSize, FLOAT)       // [59]
  KVPRINT_PROP(FrontCoverTitleBoxWidth, FLOAT)               // [60]
  KVPRINT_PROP(FrontCoverTitleBoxHeight, FLOAT)              // [61]
  KVPRINT_PROP(FrontCoverTitleBoxPosX, FLOAT)                // [62]
  KVPRINT_PROP(FrontCoverTitleBoxPosY, FLOAT)                // [63]
  KVPRINT_PROP(FrontCoverTitleBoxImageFile, BSTR)            // [64]
  KVPRINT_PROP(PageLayout, LONG)                             // [65]

 protected:
  // Release only, as for the other configurations.
  ~IPrintJewelCaseConfiguration() = default;
};
VEXA_DEFINE_IID(IPrintJewelCaseConfiguration, "{AA322593-AF6A-43EF-AAB3-42C7135FC92C}")

#undef KVPRINT_PROP
#undef KVPRINT_PROP_I
#undef KVPRINT_PROP_IL

// ---- products ----------------------------------------------------------------------

struct IPrintAlbum : IDispatch {
  // thumbnail is a VARIANT_BOOL, whose true value is VARIANT_TRUE (-1), not 1.
  virtual HRESULT AddImagePathname(BSTR pathname, VARIANT_BOOL thumbnail) = 0;           // [1]
  virtual HRESULT GeneratePDF(BSTR destinationPathname) = 0;                             // [2]
  // The caller owns the one reference handed out and must Release it once.
  virtual HRESULT GetImageCollection(IImageCollection** pImageCollection) = 0;           // [3]
  virtual HRESULT SetImageCollection(IImageCollection* pImageCollection) = 0;            // [4]
  // get_ on its own, with no put_: the configuration object is reached through the product and
  // changed through its own properties.
  virtual HRESULT get_Configuration(IPrintAlbumConfiguration** pVal) = 0;                // [5]

 protected:
  ~IPrintAlbum() = default;
};
VEXA_DEFINE_IID(IPrintAlbum, "{9C25AEFC-D596-4590-9177-022303C972DD}")

struct IPrintContactSheet : IDispatch {
  virtual HRESULT GetImageCollection(IImageCollection** pImageCollection) = 0;           // [1]
  virtual HRESULT SetImageCollection(IImageCollection* pImageCollection) = 0;            // [2]
  virtual HRESULT AddImagePathname(BSTR pathname) = 0;                                   // [3]
  // The three lines here are the ones PrintedTitleLine numbers 1 to 3 when a line had to be fitted
  // on the contact sheet's banner.
  virtual HRESULT SetTitleLines(BSTR line1, BSTR line2, BSTR line3) = 0;                 // [5]
  virtual HRESULT Clean() = 0;                                                           // [6]
  // Unlike the album's and the insert's GeneratePDF, this one takes a prefix and a digit count
  // besides the path.
  virtual HRESULT GeneratePDF(BSTR pathname, BSTR prefixStr, LONG numberOfDigits) = 0;   // [7]
  virtual HRESULT get_Configuration(IPrintContactSheetConfiguration** pVal) = 0;         // [8]

 protected:
  // Deletion goes through Release only.
  ~IPrintContactSheet() = default;
};
VEXA_DEFINE_IID(IPrintContactSheet, "{80452DB6-04A8-40D4-A59D-3D7A3A75CB08}")

struct IPrintJCInsert : IDispatch {
  virtual HRESULT GeneratePDF(BSTR destinationPathname) = 0;                             // [1]
  // These lines feed the cover, spine and label places of PrintTitlePlace. IPrintTitleFit reports
  // which of them had to be fitted.
  virtual HRESULT SetTitleLines(BSTR line1, BSTR line2, BSTR line3) = 0;                 // [2]
  virtual HRESULT SetImageCollection(IImageCollection* pImageCollection) = 0;            // [3]
  virtual HRESULT GetImageCollection(IImageCollection** pImageCollection) = 0;           // [4]
  virtual HRESULT get_Configuration(IPrintJewelCaseConfiguration** pVal) = 0;            // [5]

 protected:
  // Release only.
  ~IPrintJCInsert() = default;
};
VEXA_DEFINE_IID(IPrintJCInsert, "{2A7B56EE-4C6F-4A85-A563-B4CB110CA557}")

// ---- how the title lines were printed (callers in the same process) ------------------

// Where on the printed pages a title line goes.
enum PrintTitlePlace : LONG {
  // The values start at 1, so the 0 that PrintedTitleLine.place holds by default names no place.
  PrintTitlePlaceContactSheet = 1,  // the contact sheet's banner
  PrintTitlePlaceCover = 2,         // the title box of the jewel-case front cover
  PrintTitlePlaceSpine = 3,         // the two spines of the jewel-case back insert
  PrintTitlePlaceLabel = 4,         // the title boxes of the CD-label pages
};

// A title line that did not fit its box at the size its layout asks: printed
// smaller, or, too wide even at the least size, cut.
struct PrintedTitleLine {
  // Held as a LONG rather than the enum, so a reader compares it with the PrintTitlePlace
  // constants.
  LONG place = 0;                        // PrintTitlePlace
  LONG line = 0;                         // 1 to 3
  // For example, a layout asking 12 pt gives 120 here. If the line was printed at 9.5 pt,
  // tenthsOfPoint is 95 and smaller is VARIANT_TRUE.
  LONG askedTenths = 0;                  // the layout's size, tenths of a point
  LONG tenthsOfPoint = 0;                // the size printed
  VARIANT_BOOL smaller = VARIANT_FALSE;  // printed smaller than asked
  // A cut line still holds its printed size in tenthsOfPoint. text then ends with the ellipsis
  // rather than holding the full line.
  VARIANT_BOOL cut = VARIANT_FALSE;      // shortened, ending with the ellipsis
  std::string text;                      // the text printed (UTF-8)
};

// Offered by PrintContactSheet and PrintJCInsert beside their dual
// interfaces: which title lines their last GeneratePDF that succeeded had to
// fit, in the order it printed them (none before the first).
struct IPrintTitleFit : IUnknown {
  // This interface derives from IUnknown, not IDispatch, and its argument is a std::vector. It is
  // reached only by QueryInterface from C++ in the same process, never by a script. The vector is
  // filled with one entry per fitted line.
  virtual HRESULT GetPrintedTitleLines(std::vector<PrintedTitleLine>* lines) = 0;

 protected:
  // Release only.
  ~IPrintTitleFit() = default;
};
VEXA_DEFINE_IID(IPrintTitleFit, "{3BE4BAEC-196D-4B33-B7D3-D09845A25871}")

VEXA_DEFINE_CLSID(Image, "{16E44637-FEEC-49F8-9AD0-2A1F0589792B}")
VEXA_DEFINE_CLSID(ImageCollection, "{E96CFFFC-8707-43C7-856F-3BD185BD071F}")
VEXA_DEFINE_CLSID(PrintAlbum, "{2245C3C6-8216-4A74-A523-2F8B3DC7D8E8}")
VEXA_DEFINE_CLSID(PrintContactSheet, "{B6D27B87-0250-453A-B75E-B7B8B27C14CC}")
VEXA_DEFINE_CLSID(PrintJCInsert, "{308673AA-6FC7-456C-A60F-71FD938DC02A}")
VEXA_DEFINE_CLSID(PrintAlbumConfiguration, "{96C0014D-4710-4760-811C-093BBF3AFA40}")
VEXA_DEFINE_CLSID(PrintContactSheetConfiguration, "{3BB9E6F0-FA99-4A6D-8B93-76A0DF71EB2D}")
VEXA_DEFINE_CLSID(PrintJewelCaseConfiguration, "{EA94FE46-7AB5-4B16-A0B5-2F7AB70679B6}")
// KVPRINTLib, the server's type library.
inline constexpr GUID LIBID_KVPRINTLib = vexa::com::Guid("{71BC23E2-CF7A-4FE2-8EE9-5E0BE273E7D1}");
