// The document context, the page life cycle, the object numbering and the
// structural objects, cross-reference table and trailer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "printing/pdfwriter/NumberFormat.h"
#include "printing/pdfwriter/PdfInternal.h"

namespace vexa::pdf {
namespace {

// The process-wide handler that Message passes to; it is null until cpdf_setGlobalMessageHandler
// sets one, and while it is null every Message is dropped.
PdfMessageHandler g_messageHandler = nullptr;

// Any fixed line of bytes outside ASCII marks the file as binary.
constexpr char kBinaryLine[] = "%\xC2\xA5\xB1\xEB\xC4\xFE\xE7\xD5\xB5\xA5\xC3\xE2\xCF\xD3\xE9\xEB\xF1\xCB\xA0\xBA\xBF\xD7";
static_assert(sizeof(kBinaryLine) - 1 == 23, "the binary header line is 23 bytes");

// Report uses this whenever the context has no handler of its own. It keeps only the latest
// report, as "source: message", in lastError (which cpdf_lastError returns) and ignores the level.
void DefaultHandler(PdfContext* ctx, int level, const char* source, const std::string& message) {
  ctx->lastError = std::string(source) + ": " + message;
  (void)level;
}

// A text cut to a number of characters, never inside a UTF-8 sequence.
std::string Cut(std::string_view text, std::size_t chars) { return base::Utf8CutChars(text, chars); }

// A context turns fatal once any report with a negative level is made, and it stays fatal from
// then on.
bool Usable(PdfContext* ctx) { return ctx && !ctx->fatal; }

// Slot 0 of pages is never used, so valid page numbers run from 1 to pages.size()-1; any other
// number gives null instead of an out-of-range index.
PageRecord* Page(PdfContext* ctx, int page) {
  if (page < 1 || page >= static_cast<int>(ctx->pages.size())) return nullptr;
  return &ctx->pages[page];
}

// Deflates the page's content, once.
bool CompressPage(PdfContext* ctx, PageRecord& p) {
  // There is nothing to do when compression is off or already done, so calling this from both
  // closePage and writeAll deflates a page only once.
  if (!ctx->compress || p.isCompressed) return true;
  const std::string_view in = p.content.View();
  // compressBound gives the largest possible deflate output for this input, so one deflate call
  // with Z_FINISH always has room to finish; total_out then gives the real size.
  uLongf outLen = compressBound(static_cast<uLong>(in.size()));
  std::string out(outLen, '\0');
  z_stream zs{};
  int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  if (rc == Z_OK) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&zs, Z_FINISH);
    outLen = zs.total_out;
    deflateEnd(&zs);
    // Z_STREAM_END is the only success here. A plain Z_OK after Z_FINISH means the output buffer
    // filled up, so it is treated as a buffer error.
    if (rc == Z_STREAM_END) rc = Z_OK;
    else if (rc == Z_OK) rc = Z_BUF_ERROR;
  }
  // A level -1 report marks the context fatal. That is how callers of FinishPage, which ignores
  // this result, learn that compression failed.
  if (rc != Z_OK) {
    Report(ctx, -1, "ZLIB compress", Printf("code=%d", rc));
    return false;
  }
  out.resize(outLen);
  p.compressed = std::move(out);
  p.isCompressed = true;
  // From here on the page keeps only the deflated bytes, and WriteContent chooses which stream to
  // write by isCompressed.
  p.content.Free();
  return true;
}

// Only a started page moves to finished; a page that was never started, or is already finished, is
// left as it is.
void FinishPage(PdfContext* ctx, PageRecord& p) {
  if (p.state != PageState::kStarted) return;
  CompressPage(ctx, p);
  p.state = PageState::kFinished;
}

void Line(PdfContext* ctx, std::string_view text) {
  OutText(ctx, text);
  OutText(ctx, "\n");
}

// Fourteen digits, year through second, in local time with no zone offset; WriteInfo places them
// after "D:" in the creation date.
std::string LocalTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The double modulo maps any int, negatives included, onto 0..3: 5 gives 1 (UseOutlines) and -1
// gives 3 (FullScreen).
const char* PageModeName(int mode) {
  static const char* const kNames[4] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen"};
  return kNames[((mode % 4) + 4) % 4];
}

const char* PageLayoutName(int layout) {
  static const char* const kNames[4] = {"SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight"};
  return kNames[((layout % 4) + 4) % 4];
}

// Object 1 is the catalog. It points at the fixed numbers 3 (page tree) and 2 (outline root),
// which writeAll reserves before numbering anything else.
void WriteCatalog(PdfContext* ctx) {
  BeginObject(ctx, 1);
  Line(ctx, "<<");
  Line(ctx, "/Type /Catalog");
  Line(ctx, Printf("/Pages %d 0 R", 3));
  Line(ctx, Printf("/Outlines %d 0 R", 2));
  if (ctx->pageModeSet) Line(ctx, Printf("/PageMode /%s", PageModeName(ctx->pageMode)));
  if (ctx->pageLayoutSet) Line(ctx, Printf("/PageLayout /%s", PageLayoutName(ctx->pageLayout)));
  const PdfViewerOptions& v = ctx->viewer;
  // This uses the same reduction as PageModeName, so full screen is detected for any mode that
  // maps to 3, such as 7 or -1.
  const bool fullScreen = ctx->pageModeSet && ((ctx->pageMode % 4) + 4) % 4 == 3;
  // The preferences dictionary is written only when at least one entry would go into it.
  if (fullScreen || v.hideToolbar || v.hideMenubar || v.hideWindowUI || v.fitWindow || v.centerWindow) {
    Line(ctx, "/ViewerPreferences <<");
    if (v.hideToolbar) Line(ctx, "/HideToolbar true");
    if (v.hideMenubar) Line(ctx, "/HideMenubar true");
    if (v.hideWindowUI) Line(ctx, "/HideWindowUI true");
    if (v.fitWindow) Line(ctx, "/FitWindow true");
    if (v.centerWindow) Line(ctx, "/CenterWindow true");
    if (fullScreen) {
      // Only the first three modes are accepted outside full screen; any other value falls back to
      // 0, UseNone.
      const int m = v.nonFullScreenPageMode >= 0 && v.nonFullScreenPageMode <= 2 ? v.nonFullScreenPageMode : 0;
      Line(ctx, Printf("/NonFullScreenPageMode /%s", PageModeName(m)));
    }
    Line(ctx, ">>");
  }
  Line(ctx, ">>");
  OutText(ctx, "endobj\n");
}

void WriteOutlineRoot(PdfContext* ctx) {
  BeginObject(ctx, 2);
  Line(ctx, "<<");
  Line(ctx, "/Type /Outlines");
  // outlineFirst and outlineLast are indexes into outline, not object numbers. An outlineFirst of
  // -1 means there are no entries, and then First and Last are left out.
  Line(ctx, Printf("/Count %d", ctx->outlineCount));
  if (ctx->outlineFirst >= 0) {
    Line(ctx, Printf("/First %d 0 R", ctx->outline[ctx->outlineFirst].object));
    Line(ctx, Printf("/Last %d 0 R", ctx->outline[ctx->outlineLast].object));
  }
  Line(ctx, ">>");
  OutText(ctx, "endobj\n");
}

// Object 3. writeAll fills pageTree in page-number order with each started page's object number,
// so Count and Kids always agree.
void WritePageTree(PdfContext* ctx) {
  BeginObject(ctx, 3);
  Line(ctx, "<<");
  Line(ctx, "/Type /Pages");
  Line(ctx, Printf("/Count %d", static_cast<int>(ctx->pageTree.size())));
  std::string kids = "/Kids [ ";
  for (int obj : ctx->pageTree) {
    AppendInt(kids, obj);
    kids += " 0 R ";
  }
  OutText(ctx, kids);
  Line(ctx, "]");
  Line(ctx, ">>");
  OutText(ctx, "endobj\n");
}

// Object 4, which every page uses as its ProcSet. The image kinds are listed only when there are
// images and the matching usage flag is set.
void WriteProcSet(PdfContext* ctx) {
  BeginObject(ctx, 4);
  if (ctx->images.empty()) {
    Line(ctx, "[/PDF /Text]");
  } else {
    std::string s = "[/PDF /Text ";
    if (ctx->usesGray) s += "/ImageB ";
    if (ctx->usesColor) s += "/ImageC ";
    if (ctx->usesIndexed) s += "/ImageI ";
    s += "]";
    Line(ctx, s);
  }
  OutText(ctx, "endobj\n");
}

// The resource entries follow the page's font and image index lists, looking up each one's
// resource name and the object number given to it during numbering in writeAll.
void WritePage(PdfContext* ctx, const PageRecord& p) {
  BeginObject(ctx, p.pageObject);
  Line(ctx, "<<");
  Line(ctx, "/Type /Page");
  Line(ctx, Printf("/Parent %d 0 R", 3));
  Line(ctx, "/Resources <<");
  if (!p.fonts.empty()) {
    Line(ctx, "/Font <<");
    for (int f : p.fonts) Line(ctx, Printf("/%s %d 0 R", ctx->fonts[f].resourceName.c_str(), ctx->fonts[f].object));
    Line(ctx, ">>");
  }
  if (!p.images.empty()) {
    Line(ctx, "/XObject <<");
    for (int i : p.images) {
      Line(ctx, Printf("/%s %d 0 R", ctx->images[i].resourceName.c_str(), ctx->images[i].object));
    }
    Line(ctx, ">>");
  }
  Line(ctx, Printf("/ProcSet %d 0 R >>", 4));
  // The boxes are written as the caller passed them (cut to 62 bytes in cpdf_startPage), not as
  // sscanf parsed them.
  Line(ctx, "/MediaBox [" + p.mediaBox + "]");
  Line(ctx, "/CropBox [" + p.cropBox + "]");
  Line(ctx, Printf("/Rotate %d", p.rotation));
  Line(ctx, Printf("/Contents %d 0 R", p.contentObject));
  if (!p.annotations.empty()) {
    std::string s = "/Annots [ ";
    for (int a : p.annotations) {
      AppendInt(s, ctx->annotations[a].object);
      s += " 0 R ";
    }
    s += "]";
    Line(ctx, s);
  }
  // A duration of zero or less writes no Dur entry; a positive one is written with three decimals.
  if (p.duration > 0) {
    std::string s = "/Dur ";
    AppendFixed(s, p.duration, 3);
    Line(ctx, s);
  }
  if (!p.transition.empty()) Line(ctx, "/Trans << " + p.transition + " >>");
  Line(ctx, ">>");
  OutText(ctx, "endobj\n");
}

// Length counts only the stream bytes; the newline before endstream lies outside it. Compressed
// content also names ctx->filterName as its filter.
void WriteContent(PdfContext* ctx, const PageRecord& p) {
  BeginObject(ctx, p.contentObject);
  if (p.isCompressed) {
    OutText(ctx, Printf("<<\n/Length %ld\n/Filter [%s]\n>>\nstream\n", static_cast<long>(p.compressed.size()),
                        ctx->filterName.c_str()));
    OutBytes(ctx, p.compressed);
  } else {
    OutText(ctx, Printf("<</Length %d>>\nstream\n", static_cast<int>(p.content.size())));
    OutBytes(ctx, p.content.View());
  }
  OutText(ctx, "\nendstream\n");
  OutText(ctx, "endobj\n");
}

void WriteInfo(PdfContext* ctx, int number) {
  BeginObject(ctx, number);
  Line(ctx, "<<");
  // Every text value goes through EscapeTextString, so parentheses, backslashes and non-ASCII text
  // survive inside a literal string.
  Line(ctx, "/Creator (" + EscapeTextString(ctx->creator) + ")");
  Line(ctx, "/CreationDate (D:" + LocalTimeStamp() + ")");
  Line(ctx, Printf("/Producer ([%s %s] %s)", "KvPDF Library", "1.0", "Windows 9x/NT"));
  Line(ctx, "/Author (" + EscapeTextString("User: " + ctx->author) + ")");
  Line(ctx, "/Title (" + EscapeTextString(ctx->title) + ")");
  Line(ctx, "/Subject (" + EscapeTextString(ctx->subject) + ")");
  Line(ctx, "/Keywords (" + EscapeTextString(ctx->keywords) + ")");
  Line(ctx, ">>");
  OutText(ctx, "endobj\n");
}

// File output goes through the shared output helper: to a temporary file
// beside the target, renamed over it once the whole document is written, so
// a failed write never leaves half a document or destroys an earlier one; a
// device or pipe is written directly, and a link, a folder or a file the
// user may not write is refused. "-" is the standard output.
bool OpenOutput(PdfContext* ctx) {
  // For memory output, file stays null, so OutBytes appends to document. The document is cleared
  // here so that a fresh one is built.
  if (ctx->memoryOutput) {
    ctx->document.Clear();
    return true;
  }
  // Standard output is written directly, with no temporary file to commit or discard.
  if (ctx->outputPath == "-") {
    ctx->file = stdout;
    return true;
  }
  ctx->output = std::make_unique<base::OutputFile>();
  if (!ctx->output->Open(ctx->outputPath)) {
    // The output rules' reason (a link, another user's file) goes with it.
    const std::string why = ctx->output->Error();
    // The output object is dropped on failure, so CloseOutput later finds nothing to commit.
    ctx->output.reset();
    Report(ctx, 2, kSource, Printf("Cannot open %s for PDF output: %s", ctx->outputPath.c_str(), why.c_str()));
    return false;
  }
  ctx->file = ctx->output->Stream();
  return true;
}

// Why no file can be made at path ("" when one can, or when a device or
// pipe is there, written where it is): the system's reason that its folder
// is missing or takes no new file.
std::string NoNewFileReason(const std::string& path) {
  struct stat st {};
  // An existing entry that is not a regular file is not judged here; OpenOutput decides about it
  // when the document is written.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "";
  std::string dir = base::DirName(path);
  if (dir.empty()) dir = ".";
  // AT_EACCESS checks with the effective user and group ids, and creating a file needs both write
  // and search rights on the folder. A missing folder also fails here, with its errno text.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return "";
}

// keep says whether the document should end up at its destination; with keep false the temporary
// file is discarded and nothing is reported. The result says whether the document is now in place.
bool CloseOutput(PdfContext* ctx, bool keep) {
  // Memory output has nothing to close, because the document stays in the buffer.
  if (ctx->memoryOutput) return keep;
  bool ok = keep && !ctx->writeFailed;
  // Why the document is not in place: the system's reason (a full disk, a
  // failing device), else the output's own.
  int error = ctx->writeError;
  std::string why;
  // A failed flush of standard output counts as a write failure. Its errno is taken only when no
  // earlier write had already failed, so the first error wins.
  if (ctx->file == stdout && std::fflush(stdout) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  ctx->file = nullptr;
  if (ctx->output) {
    if (ok) {
      // Commit is tried only when every write succeeded; otherwise the temporary file is thrown
      // away, so any earlier file at the path survives.
      ok = ctx->output->Commit();
      if (!ok) {
        error = ctx->output->SystemError();
        why = ctx->output->Error();
      }
    } else {
      ctx->output->Discard();
    }
    ctx->output.reset();
  }
  if (keep && !ok) {
    // A system error number wins over the output's own text, and "a write failed" covers a failure
    // that has neither.
    if (error != 0) why = std::strerror(error);
    if (why.empty()) why = "a write failed";
    Report(ctx, 2, kSource, Printf("Cannot write PDF output to %s: %s", ctx->outputPath.c_str(), why.c_str()));
  }
  return ok;
}

}  // namespace

// ---- shared helpers ------------------------------------------------------------

void Report(PdfContext* ctx, int level, const char* source, const std::string& message) {
  // A null context has nowhere to report, so the report is dropped.
  if (!ctx) return;
  (ctx->handler ? ctx->handler : DefaultHandler)(ctx, level, source, message);
  // Negative levels are fatal: after one, Usable refuses every later call and writeAll returns -1.
  if (level < 0) ctx->fatal = true;
}

void Message(const char* source, int level, const std::string& message) {
  if (g_messageHandler) g_messageHandler(source, level, message);
}

std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vexa::base::FormatV(format, args);
  va_end(args);
  return out;
}

// This returns the current page's stream only while that page is started. A finished or unstarted
// page, or a fatal context, gives null, and EmitLine then drops its text.
MemoryStream* Content(PdfContext* ctx) {
  if (!Usable(ctx)) return nullptr;
  PageRecord* p = Page(ctx, ctx->currentPage);
  if (!p || p->state != PageState::kStarted) return nullptr;
  if (!p->content.Valid()) {
    // A level 3 report does not make the context fatal; the caller only loses this one write.
    Report(ctx, 3, kSource,
           Printf("Corrupted memory stream: 0x%lx (%lu)", static_cast<unsigned long>(ctx->currentPage),
                  static_cast<unsigned long>(p->content.size())));
    return nullptr;
  }
  return &p->content;
}

void EmitLine(PdfContext* ctx) {
  if (MemoryStream* s = Content(ctx)) s->Append(ctx->line);
}

// Used for text inside page content. Parentheses and backslash get a backslash, and a carriage
// return becomes the two-character escape so it is not read as a line end. Every other byte passes
// unchanged, non-ASCII included.
std::string EscapePageText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeTextString(std::string_view utf8) {
  bool ascii = true;
  // A single byte of 0x80 or more switches the whole string to UTF-16.
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  std::string bytes;
  if (ascii) {
    bytes.assign(utf8);
  } else {
    const std::u16string u16 = base::Utf8ToUtf16(utf8);
    // Big-endian UTF-16 led by the FE FF byte order mark, the form PDF text strings use for
    // Unicode.
    bytes = "\xFE\xFF";
    for (char16_t ch : u16) {
      bytes += static_cast<char>(ch >> 8);
      bytes += static_cast<char>(ch & 0xFF);
    }
  }
  std::string out;
  out.reserve(bytes.size() + 8);
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void OutText(PdfContext* ctx, std::string_view text) { OutBytes(ctx, text); }

// byteCount advances by the full length even when fwrite fails, so object offsets stay consistent.
// A failed write only flags the context and keeps the first errno.
void OutBytes(PdfContext* ctx, std::string_view bytes) {
  if (ctx->file) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), ctx->file) != bytes.size()) {
      if (!ctx->writeFailed) ctx->writeError = errno;
      ctx->writeFailed = true;
    }
  } else {
    ctx->document.Append(bytes);
  }
  ctx->byteCount += static_cast<long>(bytes.size());
}

// The offset is taken before the header is written, because the cross-reference entry must point
// at "N 0 obj". offsets grows when a higher number comes along.
void BeginObject(PdfContext* ctx, int number) {
  if (static_cast<int>(ctx->offsets.size()) <= number) ctx->offsets.resize(number + 1, 0);
  ctx->offsets[number] = ctx->byteCount;
  OutText(ctx, Printf("%d 0 obj\n", number));
}

// ---- the interface ---------------------------------------------------------------

void PdfContextDeleter::operator()(PdfContext* ctx) const { delete ctx; }

PdfContextPtr cpdf_open(int contextId, const PdfLimits* limits) {
  // An allocation failure cannot be reported through a context, so it goes to the global message
  // handler and a null pointer is returned.
  PdfContextPtr ctx(new (std::nothrow) PdfContext);
  if (!ctx) {
    Message("KvPDF malloc", -2, "Memory allocation failure");
    return ctx;
  }
  ctx->id = contextId;
  // Only positive limits override the defaults; zero or negative fields keep them.
  if (limits) {
    if (limits->pages > 0) ctx->pageLimit = limits->pages;
    if (limits->fonts > 0) ctx->fontLimit = limits->fonts;
    if (limits->images > 0) ctx->imageLimit = limits->images;
    if (limits->annotations > 0) ctx->annotationLimit = limits->annotations;
    if (limits->objects > 0) ctx->objectLimit = limits->objects;
  }
  // The vector has one slot more than the limit, because page numbers start at 1 and slot 0 stays
  // unused.
  ctx->pages.resize(static_cast<std::size_t>(ctx->pageLimit) + 1);
  ctx->offsets.reserve(static_cast<std::size_t>(ctx->objectLimit));
  return ctx;
}

void cpdf_release(PdfContextPtr& ctx) { ctx.reset(); }

PdfErrorHandler cpdf_setErrorHandler(PdfContext* ctx, PdfErrorHandler handler) {
  // When no handler was set, the default is returned, so a caller can restore it later. Passing
  // null also makes Report fall back to the default.
  PdfErrorHandler old = ctx->handler ? ctx->handler : &DefaultHandler;
  ctx->handler = handler;
  return old;
}

PdfMessageHandler cpdf_setGlobalMessageHandler(PdfMessageHandler handler) {
  PdfMessageHandler old = g_messageHandler;
  g_messageHandler = handler;
  return old;
}

const std::string& cpdf_lastError(const PdfContext* ctx) { return ctx->lastError; }
bool cpdf_failed(const PdfContext* ctx) { return ctx->fatal; }

void cpdf_setOutputPath(PdfContext* ctx, std::string_view path) {
  // Cut counts UTF-8 characters, so the path never ends inside a multi-byte sequence. Setting a
  // path also switches off memory output.
  ctx->outputPath = Cut(path, 1022);
  ctx->memoryOutput = false;
}

// The version only ever rises: from 1.3, raising to 1.2 changes nothing, while raising to 1.4 sets
// 1.4.
void cpdf_raiseVersion(PdfContext* ctx, int major, int minor) {
  if (major > ctx->major || (major == ctx->major && minor > ctx->minor)) {
    ctx->major = major;
    ctx->minor = minor;
  }
}

void cpdf_useCompression(PdfContext* ctx, bool on) {
  ctx->compress = on;
  // The version is raised only when the configured filter name contains FlateDecode. Compression
  // is applied as each page is finished, so pages finished before this call keep their current
  // form.
  if (on && ctx->filterName.find("FlateDecode") != std::string::npos) cpdf_raiseVersion(ctx, 1, 2);
}

// Each value is cut at a character boundary, to 62 characters (keywords to 126).
void cpdf_setCreator(PdfContext* ctx, std::string_view text) { ctx->creator = Cut(text, 62); }
void cpdf_setTitle(PdfContext* ctx, std::string_view text) { ctx->title = Cut(text, 62); }
void cpdf_setSubject(PdfContext* ctx, std::string_view text) { ctx->subject = Cut(text, 62); }
void cpdf_setKeywords(PdfContext* ctx, std::string_view text) { ctx->keywords = Cut(text, 126); }

void cpdf_setPageMode(PdfContext* ctx, int mode) {
  ctx->pageMode = mode;
  ctx->pageModeSet = true;
}
void cpdf_setPageLayout(PdfContext* ctx, int layout) {
  ctx->pageLayout = layout;
  ctx->pageLayoutSet = true;
}
void cpdf_setViewerPreferences(PdfContext* ctx, const PdfViewerOptions& options) { ctx->viewer = options; }

int cpdf_startDocument(PdfContext* ctx) {
  if (!Usable(ctx)) return -1;
  // The author is reset to a fixed value each time a document starts, and WriteInfo prefixes it
  // with "User: ".
  ctx->author = "Windows NT/95/98 User";
  if (!ctx->opened || ctx->started) {
    Report(ctx, -1, kSource, "cpdf_open() has not been called.");
    return -1;
  }
  ctx->started = true;
  // Every page slot goes back to not started, so the new document begins with no pages.
  for (PageRecord& p : ctx->pages) p.state = PageState::kNotStarted;
  ctx->document.Clear();
  // With no path given, the file is named after the context id: id 7 gives "_cpdf123-7.pdf".
  if (!ctx->memoryOutput && ctx->outputPath.empty()) ctx->outputPath = Printf("_cpdf%d-%d.pdf", 123, ctx->id);
  // The file itself is written whole at the end (see Deliver); here only
  // check that its folder takes new files, so a wrong path fails early,
  // with the system's reason.
  if (!ctx->memoryOutput && ctx->outputPath != "-") {
    if (const std::string why = NoNewFileReason(ctx->outputPath); !why.empty()) {
      Report(ctx, 2, kSource, Printf("Cannot open %s for PDF output: %s", ctx->outputPath.c_str(), why.c_str()));
      // The context is marked fatal here directly, since a level 2 report alone would not stop
      // later calls.
      ctx->fatal = true;
      return -1;
    }
  }
  return 0;
}

int cpdf_startPage(PdfContext* ctx, int page, int rotationCode, std::string_view mediaBox, std::string_view cropBox) {
  if (!Usable(ctx)) return -1;
  if (page < 1) {
    Report(ctx, 1, kSource, "Page number must be 1 or greater");
    return -1;
  }
  if (page > ctx->pageLimit) {
    Report(ctx, 1, kSource, Printf("Too many pages: %d. Increase limit by cpdf_open()", page));
    return -1;
  }
  PageRecord& p = ctx->pages[page];
  // Starting a page twice is reported but is not fatal and returns 0. If the page is still open,
  // it simply becomes current again.
  if (p.state != PageState::kNotStarted) {
    Report(ctx, 1, kSource, Printf("Page %d is already initialized", page));
    if (p.state == PageState::kStarted) {
      ctx->currentPage = page;
      ctx->domain = p.domain;
    }
    return 0;
  }
  p.state = PageState::kStarted;
  ctx->currentPage = page;
  if (page > ctx->highestPage) ctx->highestPage = page;
  // Rotation code 2 gives 90 degrees, 1 gives 270, and any other code gives 0.
  p.rotation = rotationCode == 2 ? 90 : rotationCode == 1 ? 270 : 0;
  // substr cuts at 62 bytes, not 62 characters.
  p.mediaBox = std::string(mediaBox.substr(0, 62));
  p.cropBox = std::string(cropBox.substr(0, 62));
  // Any number sscanf cannot read keeps its value from the default 612 by 792 box. "0 0 595 842"
  // gives w 595 and h 842.
  double box[4] = {0, 0, 612, 792};
  {
    const std::string text(p.mediaBox);
    std::sscanf(text.c_str(), "%lf %lf %lf %lf", &box[0], &box[1], &box[2], &box[3]);
  }
  const double w = box[2] - box[0], h = box[3] - box[1];
  // The width and height are also passed divided by 72, the number of points in an inch, so 595
  // points become about 8.26.
  p.domain = NewDomain(ctx, box[0], box[1], w, h, 0, w / 72.0, 0, h / 72.0, false, false);
  ctx->domain = p.domain;
  // The text matrix goes back to identity, 1 0 0 1 0 0, for each new page.
  for (int i = 0; i < 6; ++i) ctx->tm[i] = (i == 0 || i == 3) ? 1 : 0;
  p.content.Clear();
  return 0;
}

int cpdf_switchPage(PdfContext* ctx, int page) {
  if (!Usable(ctx)) return -1;
  // Switching to the page that is already current and open succeeds at once.
  if (page == ctx->currentPage && Page(ctx, page) && ctx->pages[page].state == PageState::kStarted) return 0;
  PageRecord* p = Page(ctx, page);
  if (!p || p->state == PageState::kNotStarted) {
    Report(ctx, 2, kSource, Printf("Cannot switch to page %d because it has not been initialized", page));
    return -1;
  }
  // -1 means the page was never started or its number is out of range; -2 means it is already
  // finished.
  if (p->state == PageState::kFinished) {
    Report(ctx, 2, kSource, Printf("Cannot switch to page %d because it has already been finalized", page));
    return -2;
  }
  ctx->currentPage = page;
  ctx->domain = p->domain;
  return 0;
}

int cpdf_closePage(PdfContext* ctx, int page) {
  if (!Usable(ctx)) return -1;
  PageRecord* p = Page(ctx, page);
  if (!p || p->state != PageState::kStarted) return -1;
  FinishPage(ctx, *p);
  // FinishPage does not pass on the compression result, but a failure makes the context fatal, and
  // that is checked here.
  return ctx->fatal ? -1 : 0;
}

void cpdf_setPageDuration(PdfContext* ctx, double seconds) {
  // This applies to the current page if its number is in range, whatever its state. The value is
  // used only when writeAll writes the page dictionaries.
  if (PageRecord* p = Page(ctx, ctx->currentPage)) p->duration = seconds;
}

void cpdf_setPageTransition(PdfContext* ctx, std::string_view transition) {
  if (PageRecord* p = Page(ctx, ctx->currentPage)) p->transition = std::string(transition);
}

int cpdf_writeAll(PdfContext* ctx) {
  if (!ctx) return -1;
  // A second call after a success returns 0 without writing again; the image bytes are gone by
  // then.
  if (ctx->written) return 0;
  if (ctx->fatal) return -1;
  if (!ctx->started) {
    Report(ctx, 2, kSource, "cpdf_startDocument() has not been called.");
    return -1;
  }
  // A PDF without pages is refused by viewers: fail instead of writing one.
  bool anyPage = false;
  // A page counts once it was started, whether or not it was finished.
  for (const PageRecord& p : ctx->pages) anyPage = anyPage || p.state != PageState::kNotStarted;
  if (!anyPage) {
    Report(ctx, 2, kSource, "The document has no pages");
    return -1;
  }
  // Number the objects.
  int next = 5;
  // Objects 1 to 4 are fixed, so numbering starts at 5. Each started page takes two numbers, its
  // page and then its content, in page-number order: with pages 1 and 3 started they get 5, 6, 7
  // and 8, and fonts start at 9.
  ctx->pageTree.clear();
  for (std::size_t n = 1; n < ctx->pages.size(); ++n) {
    PageRecord& p = ctx->pages[n];
    if (p.state == PageState::kNotStarted) continue;
    p.pageObject = next++;
    p.contentObject = next++;
    ctx->pageTree.push_back(p.pageObject);
    // Pages that are still open are finished, and compressed, here; a compression failure stops
    // the write.
    FinishPage(ctx, p);
    if (ctx->fatal) return -1;
  }
  // Each numbering step starts at the next free number and returns the number after its last one.
  next = NumberFontObjects(ctx, next);
  next = NumberImageObjects(ctx, next);
  next = NumberOutlineAndAnnotations(ctx, next);
  const int infoObject = next++;
  // The info dictionary takes the last number, so count is one past it and the table holds entries
  // 0 through infoObject.
  const int count = next;
  // Offsets are rebuilt from scratch; BeginObject fills in each number below count during the
  // writes that follow.
  ctx->offsets.assign(static_cast<std::size_t>(count) + 1, 0);

  // Write them in that order.
  if (!OpenOutput(ctx)) {
    ctx->fatal = true;
    return -1;
  }
  // Write failures and the byte count are reset only now, so every offset is measured from the
  // file's first byte.
  ctx->writeFailed = false;
  ctx->writeError = 0;
  ctx->byteCount = 0;
  // Printf turns "%%" into a single "%", giving a header such as "%PDF-1.4".
  OutText(ctx, Printf("%%PDF-%d.%d\n", ctx->major, ctx->minor));
  // The comment line of high bytes follows the header; its terminating NUL is not written.
  OutBytes(ctx, std::string_view(kBinaryLine, sizeof kBinaryLine - 1));
  OutText(ctx, "\n");
  WriteCatalog(ctx);
  WriteOutlineRoot(ctx);
  WritePageTree(ctx);
  WriteProcSet(ctx);
  for (std::size_t n = 1; n < ctx->pages.size(); ++n) {
    const PageRecord& p = ctx->pages[n];
    if (p.state == PageState::kNotStarted) continue;
    WritePage(ctx, p);
    WriteContent(ctx, p);
  }
  WriteFontObjects(ctx);
  WriteImageObjects(ctx);
  WriteAnnotationObjects(ctx);
  WriteOutlineObjects(ctx);
  WriteInfo(ctx, infoObject);

  // startxref must hold the offset of the "xref" keyword, so byteCount is read before the keyword
  // is written.
  const long xref = ctx->byteCount;
  OutText(ctx, "xref\n");
  // A single subsection covers objects 0 to count-1. Entry 0 is the head of the free list, with
  // generation 65535.
  OutText(ctx, Printf("0 %d\n", count));
  OutText(ctx, "0000000000 65535 f \n");
  std::string row;
  for (int k = 1; k < count; ++k) {
    row.clear();
    // Each entry is exactly 20 bytes: a ten-digit offset, a space, a five-digit generation, a
    // space, "n", a space and a newline.
    AppendPadded(row, ctx->offsets[k], 10);
    row += " 00000 n \n";
    OutText(ctx, row);
  }
  OutText(ctx, "trailer\n");
  OutText(ctx, "<<\n");
  OutText(ctx, Printf("/Size %d\n", count));
  OutText(ctx, Printf("/Root %d 0 R\n", 1));
  OutText(ctx, Printf("/Info %d 0 R\n", infoObject));
  OutText(ctx, ">>\n");
  OutText(ctx, "startxref\n");
  OutText(ctx, Printf("%ld\n", xref));
  OutText(ctx, "%%EOF\n");
  // Image bytes are in the document now; drop the copies.
  for (ImageEntry& img : ctx->images) std::string().swap(img.data);

  // This commits the temporary file or flushes standard output. A failure here leaves the context
  // fatal and written false.
  if (!CloseOutput(ctx, true)) {
    ctx->fatal = true;
    return -1;
  }
  ctx->written = true;
  return 0;
}

std::string_view cpdf_getBufferForPDF(const PdfContext* ctx) {
  // For file output the view is empty. For memory output it points into the context and stays
  // valid until the document is cleared or the context is released.
  return ctx->memoryOutput ? ctx->document.View() : std::string_view();
}

}  // namespace vexa::pdf
