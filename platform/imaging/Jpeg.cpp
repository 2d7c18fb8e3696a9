// JPEG through libjpeg-turbo. libjpeg reports fatal errors through a
// callback that must not return; it jumps back to the setjmp of the calling
// function, so those functions keep every object with a destructor outside
// the region between setjmp and the last libjpeg call.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>

#include "platform/imaging/Codec.h"
#include "platform/imaging/Colour_p.h"
#include "platform/imaging/Decoders_p.h"

namespace vexa::imaging::detail {
namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  ErrorCode code;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  err->code = ErrorCode::kFileCorrupt;
  std::longjmp(err->jump, 1);
}

// libjpeg only warns about damaged data and reads on: it pads a picture
// whose data ends early with grey and decodes bad codes as whatever they
// come to. Here every warning about the data is an error: the file's end
// met inside the data, or a marker met before the data of the picture's
// last rows (a photo cut short with an end marker after it), is a
// truncated file; a bad code, a restart marker out of place, bytes that
// belong to no segment or scans out of their order make a corrupt one.
// Warnings about what the file merely states (an unknown JFIF revision or
// Adobe transform, scan parameters a sequential file ignores) are not.
ErrorCode DamageOf(int msgCode) {
  switch (msgCode) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER: return ErrorCode::kFileTruncated;
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_BOGUS_ICC: return ErrorCode::kFileCorrupt;
    default: return ErrorCode::kOk;
  }
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level != -1) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  const ErrorCode damage = DamageOf(cinfo->err->msg_code);
  if (damage == ErrorCode::kOk) return;
  (*cinfo->err->format_message)(cinfo, err->message);
  err->code = damage;
  std::longjmp(err->jump, 1);
}

void InitErrors(ErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = OnError;
  err->pub.emit_message = OnMessage;
  err->code = ErrorCode::kOk;
  err->message[0] = '\0';
}

Status TooManyScans() {
  return Status(ErrorCode::kImageTooLarge,
                "more than the " + std::to_string(kMaxJpegScans) + " scans a JPEG may have");
}

// libjpeg calls this as it reads the scans. CountScans stops at the first
// segment it cannot make sense of, where libjpeg may read on; libjpeg's own
// count of the scans it has begun ends the decode beyond the limit too.
// The components each scan carries are noted: a sequential file that
// carries its colour components in scans of their own, cut before the
// scans of some of them, is not a whole picture.
struct ScanMonitor {
  jpeg_progress_mgr pub;
  ErrorManager* err;
  std::uint32_t scanned = 0;  // a bit for each component a scan carried
  // An arithmetic-coded file: libjpeg's own procedures that this monitor
  // stands between (WatchArithmeticData), and the row of blocks (iMCU row)
  // of the current scan in which its coded data reached a marker (-1 not
  // yet).
  void (*startPass)(j_decompress_ptr) = nullptr;
  boolean (*decodeMcu)(j_decompress_ptr, JBLOCKROW*) = nullptr;
  long markerRow = -1;
};

// An arithmetic-coded scan ends where its coded data meets a marker; the
// coder drops the zero bytes at the end of the data, and the decoder takes
// zeros from there on. So meeting the marker before the last row of blocks
// is normal where the rest of the picture is flat (a uniform picture, a
// black border): its codes are all the likeliest ones, which zeros decode
// to. A copy cut short, with an end marker after the cut, meets the marker
// likewise, and the zeros decode into blocks of the same likeliest codes;
// these carry detail where the picture had detail when it was cut. So a
// block that gets an AC coefficient from the zeros, in a row after the one
// in which the marker was met (that row may still hold the last coded
// bits), is a picture cut short. What stays unseen: a cut in the last row
// of blocks, and one whose rest decodes into flat blocks.
bool IsEndOfData(int marker) { return marker != 0 && !(marker >= 0xD0 && marker <= 0xD7); }  // not a restart marker

// The order in which a block's coefficients are sent (index k) to their
// place in the block.
constexpr int kZigzag[DCTSIZE2] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Whether the scan gave a block of this unit an AC coefficient: a
// sequential scan any, the first scan of a band of a progressive file one
// of its band. A refinement or DC scan sends no new AC coefficient.
bool ScanGaveAcCoefficient(j_decompress_ptr cinfo, JBLOCKROW* data) {
  int first = 1, last = DCTSIZE2 - 1;
  if (cinfo->progressive_mode) {
    if (cinfo->Ss == 0 || cinfo->Ah != 0) return false;
    first = cinfo->Ss;
    last = cinfo->Se < DCTSIZE2 ? cinfo->Se : DCTSIZE2 - 1;
  }
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    const JCOEF* block = data[b][0];
    for (int k = first; k <= last; ++k) {
      if (block[kZigzag[k]] != 0) return true;
    }
  }
  return false;
}

boolean DecodeMcuWatched(j_decompress_ptr cinfo, JBLOCKROW* data) {
  auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
  const bool metBefore = monitor->markerRow >= 0;
  const boolean decoded = monitor->decodeMcu(cinfo, data);
  if (!metBefore) {
    if (IsEndOfData(cinfo->unread_marker)) monitor->markerRow = static_cast<long>(cinfo->input_iMCU_row);
  } else if (static_cast<long>(cinfo->input_iMCU_row) > monitor->markerRow && ScanGaveAcCoefficient(cinfo, data)) {
    // Named as any other data that ends early; the message handler jumps
    // out of the decode.
    WARNMS(cinfo, JWRN_HIT_MARKER);
  }
  return decoded;
}

void StartPassWatched(j_decompress_ptr cinfo) {
  auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
  monitor->startPass(cinfo);
  // A progressive scan chooses its decoding procedure as it starts.
  monitor->decodeMcu = cinfo->entropy->decode_mcu;
  cinfo->entropy->decode_mcu = DecodeMcuWatched;
  monitor->markerRow = -1;
}

// Puts the monitor between libjpeg and the arithmetic decoder, once the
// decoder exists and before it decodes anything (the progress monitor is
// first called then); its first scan has started already.
void WatchArithmeticData(j_decompress_ptr cinfo) {
  auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
  if (!cinfo->arith_code || monitor->startPass || !cinfo->entropy) return;
  monitor->startPass = cinfo->entropy->start_pass;
  cinfo->entropy->start_pass = StartPassWatched;
  monitor->decodeMcu = cinfo->entropy->decode_mcu;
  cinfo->entropy->decode_mcu = DecodeMcuWatched;
  monitor->markerRow = IsEndOfData(cinfo->unread_marker) ? static_cast<long>(cinfo->input_iMCU_row) : -1;
}

// Notes the components of the scan libjpeg reads now.
void NoteScanComponents(j_decompress_ptr cinfo) {
  auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const int index = cinfo->cur_comp_info[i] ? cinfo->cur_comp_info[i]->component_index : -1;
    if (index >= 0 && index < 32) monitor->scanned |= std::uint32_t{1} << index;
  }
}

void OnProgress(j_common_ptr cinfo) {
  const auto d = reinterpret_cast<j_decompress_ptr>(cinfo);
  NoteScanComponents(d);
  WatchArithmeticData(d);
  if (d->input_scan_number <= kMaxJpegScans) return;
  ErrorManager* err = reinterpret_cast<ScanMonitor*>(cinfo->progress)->err;
  std::snprintf(err->message, sizeof err->message, "%s", TooManyScans().detail().c_str());
  err->code = ErrorCode::kImageTooLarge;
  std::longjmp(err->jump, 1);
}

// Whether every coefficient of every component received its scans, by
// libjpeg's own record of the scans read (once all of them are): a
// progressive file sends each coefficient in a first scan and refines it
// bit by bit in later ones, and libjpeg keeps, for each, the lowest bit not
// yet sent (-1 for none). A file that ends after some of its scans, with
// an end marker after them, decodes without a word into a blurred or
// colourless picture; that picture is incomplete at every scale, even
// where a reduced decode would not use the missing coefficients.
bool ScansComplete(const jpeg_decompress_struct* cinfo, std::uint32_t scanned) {
  if (cinfo->progressive_mode) {
    if (!cinfo->coef_bits) return false;
    for (int c = 0; c < cinfo->num_components; ++c) {
      for (int k = 0; k < DCTSIZE2; ++k) {
        if (cinfo->coef_bits[c][k] != 0) return false;
      }
    }
    return true;
  }
  for (int c = 0; c < cinfo->num_components; ++c) {
    if (!(scanned & (std::uint32_t{1} << c))) return false;
  }
  return true;
}

Status IncompleteScans(const jpeg_decompress_struct* cinfo) {
  return Status(ErrorCode::kFileTruncated, cinfo->progressive_mode
                                               ? "JPEG data ends before the scans that complete its picture"
                                               : "JPEG data ends before the scans of all its colour components");
}

// The scans of the file, counted up to limit + 1 by walking its markers as
// libjpeg reads them: a segment by its length, the coded data of a scan up
// to the next marker (in the data a 0xFF byte is followed by 0, or by a
// restart marker, which belongs to the scan). The walk ends at the end
// marker, at the data's end, or at a length that runs past it.
int CountScans(Bytes data, int limit) {
  const std::uint8_t* p = data.data();
  const std::size_t n = data.size();
  std::size_t at = 2;  // after the start marker
  int scans = 0;
  while (at < n) {
    // The next marker: what is not one before it is skipped, as libjpeg
    // skips it; fill bytes (0xFF runs) come before the marker's code.
    const void* ff = std::memchr(p + at, 0xFF, n - at);
    if (!ff) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - p);
    while (at < n && p[at] == 0xFF) ++at;
    if (at >= n) break;
    const std::uint8_t code = p[at++];
    if (code == 0xD9) break;                                                    // end of picture
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;  // no length
    if (at + 2 > n) break;
    const std::size_t length = std::size_t{p[at]} << 8 | p[at + 1];
    if (length < 2 || at + length > n) break;
    at += length;
    if (code != 0xDA) continue;
    if (++scans > limit) break;
    // The scan's coded data.
    while (at < n) {
      const void* next = std::memchr(p + at, 0xFF, n - at);
      if (!next) return scans;
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - p) + 1;
      while (at < n && p[at] == 0xFF) ++at;
      if (at < n && p[at] != 0x00 && !(p[at] >= 0xD0 && p[at] <= 0xD7)) {
        --at;  // the 0xFF before a marker's code
        break;
      }
    }
  }
  return scans;
}

int ChooseDenominator(int width, int height, const LoadOptions& o) {
  if (o.minWidth <= 0 && o.minHeight <= 0) return 1;
  for (int d : {8, 4, 2}) {
    int w = (width + d - 1) / d;
    int h = (height + d - 1) / d;
    if (w >= o.minWidth && h >= o.minHeight) return d;
  }
  return 1;
}

// What libjpeg holds while it decodes, from the header: a file of several
// scans (progressive, or one component a scan) keeps the DCT coefficients
// of the whole picture, 64 of 2 bytes a block of each component, padded to
// whole units of its sampling; any file keeps some rows of each component,
// counted generously.
std::uint64_t ReaderBytes(const jpeg_decompress_struct* cinfo) {
  const bool wholePicture = cinfo->progressive_mode || cinfo->comps_in_scan < cinfo->num_components;
  std::uint64_t bytes = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const auto roundUp = [](std::uint64_t v, std::uint64_t unit) { return unit ? (v + unit - 1) / unit * unit : v; };
    const std::uint64_t columns = roundUp(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor));
    const std::uint64_t rows = roundUp(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor));
    if (wholePicture) bytes += columns * rows * DCTSIZE2 * sizeof(JCOEF);
    bytes += columns * DCTSIZE * 4 * static_cast<std::uint64_t>(cinfo->max_v_samp_factor) * DCTSIZE;
  }
  return bytes;
}

// The file's colour profile, and the transform a CMYK picture is read
// through (kept by the caller: no object with a destructor lives between
// setjmp and libjpeg's calls).
struct JpegColour {
  Bytes profile;
  SrgbTransform cmyk;
  std::string why;  // why the profile cannot be used, when it cannot
};

// Decodes into `out`; returns false after a libjpeg error (details in err).
bool DecodeInto(jpeg_decompress_struct* cinfo, ErrorManager* err, Bytes data,
                const LoadOptions& options, Bitmap* out, Status* status, JpegColour* colour) {
  auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
  if (setjmp(err->jump)) return false;
  if (CountScans(data, kMaxJpegScans) > kMaxJpegScans) {
    *status = TooManyScans();
    return true;
  }
  jpeg_mem_src(cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(cinfo, TRUE);
  NoteScanComponents(cinfo);  // the first scan, read with the header
  cinfo->scale_num = 1;
  cinfo->scale_denom =
      ChooseDenominator(static_cast<int>(cinfo->image_width), static_cast<int>(cinfo->image_height), options);
  bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  if (cinfo->num_components == 1) {
    cinfo->out_color_space = JCS_GRAYSCALE;
  } else if (cmyk) {
    cinfo->out_color_space = JCS_CMYK;
  } else {
    cinfo->out_color_space = JCS_EXT_BGR;
  }
  jpeg_calc_output_dimensions(cinfo);
  // Every 8 x 8 block costs at least two bits of Huffman codes, so a file
  // far too short for the size its header claims is refused before the
  // picture is allocated. Arithmetic coding has no such floor: a flat
  // picture of any size takes a few bytes.
  if (!cinfo->arith_code &&
      static_cast<std::uint64_t>(cinfo->image_width) * cinfo->image_height / 1024 > data.size()) {
    *status = Status(ErrorCode::kFileTruncated, "JPEG data far shorter than its picture size needs");
    jpeg_abort_decompress(cinfo);
    return true;
  }
  const int depth = cinfo->num_components == 1 ? 8 : 24;
  *status = CheckDecodeBytes(BitmapBytes(cinfo->output_width, cinfo->output_height, depth) + ReaderBytes(cinfo) +
                             ProfileBytes(colour->profile.size()));
  if (!status->ok()) {
    jpeg_abort_decompress(cinfo);
    return true;
  }
  // Whatever else libjpeg would hold in its arrays stays within the same
  // bound: beyond it the library fails, as it has no backing store.
  cinfo->mem->max_memory_to_use = static_cast<long>(kMaxDecodeBytes);
  *status = out->Allocate(static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height), depth);
  if (!status->ok()) {
    jpeg_abort_decompress(cinfo);
    return true;
  }
  // A CMYK picture is read into a scratch row and converted.
  JSAMPLE* scratch = nullptr;
  if (cmyk) {
    scratch = static_cast<JSAMPLE*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, cinfo->output_width * 4));
  }
  // A file of several scans is read whole here.
  jpeg_start_decompress(cinfo);
  if (!ScansComplete(cinfo, monitor->scanned)) {
    *status = IncompleteScans(cinfo);
    jpeg_abort_decompress(cinfo);
    return true;
  }
  bool inverted = cinfo->saw_Adobe_marker;
  // A CMYK picture with a profile is turned into sRGB through it; without
  // one (or with one that cannot be used) its inks are taken as they are.
  const bool managed = cmyk && !colour->profile.empty() &&
                       colour->cmyk.Open(colour->profile, inverted ? Samples::kInvertedCmyk : Samples::kCmyk,
                                         &colour->why);
  while (cinfo->output_scanline < cinfo->output_height) {
    int y = static_cast<int>(cinfo->output_scanline);
    JSAMPROW row = cmyk ? scratch : out->row(y);
    jpeg_read_scanlines(cinfo, &row, 1);
    if (managed) {
      colour->cmyk.Convert(scratch, out->row(y), static_cast<int>(cinfo->output_width));
    } else if (cmyk) {
      std::uint8_t* d = out->row(y);
      for (JDIMENSION x = 0; x < cinfo->output_width; ++x) {
        int c = scratch[x * 4], m = scratch[x * 4 + 1], ye = scratch[x * 4 + 2], k = scratch[x * 4 + 3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        d[x * 3 + 0] = static_cast<std::uint8_t>(ye * k / 255);
        d[x * 3 + 1] = static_cast<std::uint8_t>(m * k / 255);
        d[x * 3 + 2] = static_cast<std::uint8_t>(c * k / 255);
      }
    }
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

bool ReadHeader(jpeg_decompress_struct* cinfo, ErrorManager* err, Bytes data) {
  if (setjmp(err->jump)) return false;
  jpeg_mem_src(cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(cinfo, TRUE);
  return true;
}

struct EncodeState {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

bool EncodeInto(jpeg_compress_struct* cinfo, ErrorManager* err, const Bitmap& bitmap,
                const JpegOptions& options, EncodeState* state) {
  if (setjmp(err->jump)) return false;
  jpeg_mem_dest(cinfo, &state->buffer, &state->size);
  cinfo->image_width = static_cast<JDIMENSION>(bitmap.width());
  cinfo->image_height = static_cast<JDIMENSION>(bitmap.height());
  cinfo->input_components = bitmap.bitsPerPixel() == 32 ? 4 : 3;
  cinfo->in_color_space = bitmap.bitsPerPixel() == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, options.quality, TRUE);
  cinfo->density_unit = 1;
  cinfo->X_density = cinfo->Y_density = static_cast<UINT16>(options.dpi > 0 ? options.dpi : 96);
  jpeg_start_compress(cinfo, TRUE);
  for (const std::string& c : options.comments) {
    jpeg_write_marker(cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(c.data()),
                      static_cast<unsigned int>(c.size()));
  }
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.row(static_cast<int>(cinfo->next_scanline)));
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

Status JpegInfo(Bytes data, ImageInfo* info) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  InitErrors(&err);
  cinfo.err = &err.pub;
  jpeg_create_decompress(&cinfo);
  bool ok = ReadHeader(&cinfo, &err, data);
  if (ok) {
    info->format = kFormatJpeg;
    info->width = static_cast<int>(cinfo.image_width);
    info->height = static_cast<int>(cinfo.image_height);
    info->bitsPerPixel = cinfo.num_components * 8;
    info->orientation = JpegOrientation(data);
  }
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return Status(err.code, err.message);
  if (Status s = CheckDimensions(info->width, info->height); !s) return s;
  if (CountScans(data, kMaxJpegScans) > kMaxJpegScans) return TooManyScans();
  return {};
}

Status JpegDecode(Bytes data, const LoadOptions& options, Bitmap* bitmap, std::string* note) {
  JpegColour colour;
  std::vector<std::uint8_t> profile;
  try {
    profile = JpegIccProfile(data, &colour.why);
  } catch (const std::bad_alloc&) {
    return ErrorCode::kNoMemory;
  }
  colour.profile = Bytes(profile.data(), profile.size());
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  InitErrors(&err);
  cinfo.err = &err.pub;
  jpeg_create_decompress(&cinfo);
  ScanMonitor monitor{};
  monitor.pub.progress_monitor = OnProgress;
  monitor.err = &err;
  cinfo.progress = &monitor.pub;
  Bitmap out;
  Status status;
  bool ok = DecodeInto(&cinfo, &err, data, options, &out, &status, &colour);
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return Status(err.code, err.message);
  if (!status) return status;
  // Grey and RGB pictures are turned into sRGB once decoded; a CMYK one was
  // as it was read.
  if (!cmyk) {
    const Samples samples = out.bitsPerPixel() == 8 ? Samples::kGray : Samples::kBgr;
    if (Status s = ConvertToSrgb(colour.profile, samples, &out, &colour.why); !s) return s;
  }
  if (note && !colour.why.empty()) *note = UnusableProfileNote(colour.why);
  out.set_format(kFormatJpeg);
  *bitmap = std::move(out);
  return {};
}

Status JpegEncode(const Bitmap& bitmap, const JpegOptions& options, std::string* out) {
  if (bitmap.empty()) return ErrorCode::kEmptyBitmap;
  if (options.quality < 1 || options.quality > 100) return ErrorCode::kInvalidParameter;
  if (bitmap.bitsPerPixel() == 8) {
    Bitmap rgb;
    if (Status s = ConvertDepth(bitmap, 24, &rgb); !s) return s;
    return JpegEncode(rgb, options, out);
  }
  jpeg_compress_struct cinfo;
  ErrorManager err;
  InitErrors(&err);
  cinfo.err = &err.pub;
  jpeg_create_compress(&cinfo);
  EncodeState state;
  bool ok = EncodeInto(&cinfo, &err, bitmap, options, &state);
  jpeg_destroy_compress(&cinfo);
  Status result;
  if (ok) {
    out->assign(reinterpret_cast<const char*>(state.buffer), state.size);
  } else {
    result = Status(ErrorCode::kFailure, err.message);
  }
  std::free(state.buffer);
  return result;
}

}  // namespace vexa::imaging::detail
