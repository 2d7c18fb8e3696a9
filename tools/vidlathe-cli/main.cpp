// vidlathe-cli: drives the vidlathe library from the command line. It loads
// the library by name and calls its exported functions, as the disc library
// does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/Vidlathe.h"
#include "idl/ProductKey.h"
#include "platform/base/CommandLine.h"
#include "platform/base/Module.h"
#include "platform/base/Overlap.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Codec.h"
#include "platform/imaging/Resample.h"
#include "platform/scsi/SimFolder.h"
#include "tools/vidlathe-cli/StreamCommands.h"

namespace {

const char kUsage[] =
    "usage: vidlathe-cli still MODE OUT.mpg [--quant Q] [--audio A.mp2 [--loop]] [--ms DISPLAY_MS] PICTURE...\n"
    "       vidlathe-cli motion MODE OUT.mpg --ms DISPLAY_MS [--audio A.mp2 [--loop]] PICTURE...\n"
    "       vidlathe-cli v1 MODE OUT.mpg PICTURE [--quant Q]\n"
    "       vidlathe-cli v2 MODE OUT.mpg FILE.bmp [--quant Q]\n"
    "       vidlathe-cli mp2-props FILE.mp2\n"
    "       vidlathe-cli props|component|concat-stills|concat-motion ... (see: vidlathe-cli props)\n"
    "Modes: still and motion 5..12, v1 and v2 1..4. Q: 2..62 (default 16). Pictures in any format the\n"
    "picture library reads.\n";

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "vidlathe-cli: %s\n", vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// A whole number from -1000000 to 1000000, read whole: " 4", "+4" or "4x"
// is no number.
bool ParseInt(const char* s, int* out) {
  long long v = 0;
  if (!vexa::base::ParseWholeNumber(s, -1000000, 1000000, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

// A picture as 32-bit blue, green, red, unused rows, top-down and packed.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgrx;
};

std::string gError;

bool Fail(const std::string& path, const vexa::imaging::Status& st) {
  gError = path + ": " + st.Text() + (st.detail().empty() ? "" : " (" + st.detail() + ")");
  return false;
}

// Reads a picture; with fitW/fitH, scales it to fit inside that size
// keeping its proportions and centres it on black.
bool ReadPicture(const std::string& path, int fitW, int fitH, Picture* out) {
  using namespace vexa::imaging;
  Bitmap loaded, sized, full;
  LoadOptions options;
  if (fitW > 0) {
    ImageInfo info;
    if (Status st = ReadInfo(path, &info); !st) return Fail(path, st);
    if (info.width <= 0 || info.height <= 0) return Fail(path, ErrorCode::kFileCorrupt);
    const double scale = std::min(static_cast<double>(fitW) / info.width, static_cast<double>(fitH) / info.height);
    options.minWidth = std::max(1, static_cast<int>(info.width * scale));
    options.minHeight = std::max(1, static_cast<int>(info.height * scale));
  }
  if (Status st = Load(path, &loaded, options); !st) return Fail(path, st);
  const Bitmap* pic = &loaded;
  if (fitW > 0) {
    const double scale = std::min(static_cast<double>(fitW) / loaded.width(), static_cast<double>(fitH) / loaded.height());
    const int w = std::clamp(static_cast<int>(loaded.width() * scale + 0.5), 1, fitW);
    const int h = std::clamp(static_cast<int>(loaded.height() * scale + 0.5), 1, fitH);
    if (w != loaded.width() || h != loaded.height()) {
      if (Status st = Resize(loaded, w, h, &sized); !st) return Fail(path, st);
      pic = &sized;
    }
  }
  if (pic->bitsPerPixel() != 32) {
    if (Status st = ConvertDepth(*pic, 32, &full); !st) return Fail(path, st);
    pic = &full;
  }
  out->width = fitW > 0 ? fitW : pic->width();
  out->height = fitH > 0 ? fitH : pic->height();
  out->bgrx.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
  const int ox = (out->width - pic->width()) / 2, oy = (out->height - pic->height()) / 2;
  for (int y = 0; y < pic->height(); ++y) {
    uint8_t* dst = &out->bgrx[(static_cast<size_t>(oy + y) * out->width + ox) * 4];
    std::memcpy(dst, pic->row(y), static_cast<size_t>(pic->width()) * 4);
    for (int x = 0; x < pic->width(); ++x) dst[4 * x + 3] = 0;
  }
  return true;
}

// The pictures of a still list, handed to the library one by one.
std::vector<std::string> gFiles;
size_t gNextFile = 0;
int gDisplayMs = 4000;

int NextPicture(void* pixels, BITMAPINFOHEADER* header) {
  if (gNextFile >= gFiles.size()) return 0;
  Picture pic;
  if (!ReadPicture(gFiles[gNextFile], header->biWidth, header->biHeight, &pic)) return 0;
  ++gNextFile;
  std::memcpy(pixels, pic.bgrx.data(), pic.bgrx.size());
  header->biHeight = -header->biHeight;  // our rows run top-down
  return gDisplayMs;
}

struct Library {
  vexa::base::Module module;
  decltype(&Vidlathe1) vidlathe1 = nullptr;
  decltype(&Vidlathe2) vidlathe2 = nullptr;
  decltype(&Multi_I_Enc_Still_MP2) multiStillMp2 = nullptr;
  decltype(&Get_MP2_Prop) getMp2Prop = nullptr;
  decltype(&MulVidlathe_MP2) motionMp2 = nullptr;
  decltype(&Vidlathe_GetLastFailure) lastFailure = nullptr;

  bool Load() {
    module = vexa::base::Module::Load("vidlathe");
    if (!module) {
      std::fprintf(stderr, "vidlathe-cli: cannot load vidlathe: %s\n", module.Error().c_str());
      return false;
    }
    vidlathe1 = module.Function<decltype(vidlathe1)>("Vidlathe1");
    vidlathe2 = module.Function<decltype(vidlathe2)>("Vidlathe2");
    multiStillMp2 = module.Function<decltype(multiStillMp2)>("Multi_I_Enc_Still_MP2");
    getMp2Prop = module.Function<decltype(getMp2Prop)>("Get_MP2_Prop");
    motionMp2 = module.Function<decltype(motionMp2)>("MulVidlathe_MP2");
    lastFailure = module.Function<decltype(lastFailure)>("Vidlathe_GetLastFailure");
    if (!vidlathe1 || !vidlathe2 || !multiStillMp2 || !getMp2Prop || !motionMp2 || !lastFailure) {
      std::fprintf(stderr, "vidlathe-cli: vidlathe lacks an entry point\n");
      return false;
    }
    return true;
  }
};

// The exit status of a call: 0, or 1 with what failed and why (the reason
// the tool found, else the library's). A stop removes the output being
// written: a failure then is the stop's, which is what the tool ends with.
int Done(const Library& lib, int result, const char* what) {
  if (result) return 0;
  vexa::base::EndIfStopping();
  const std::string why = !gError.empty() ? gError : lib.lastFailure ? lib.lastFailure() : "";
  std::fprintf(stderr, "vidlathe-cli: %s failed%s%s\n", what, why.empty() ? "" : ": ",
               vexa::base::EscapeForDisplay(why).c_str());
  return 1;
}

int Run(int argc, char** argv) {
  // Every command's options; the command (the first operand) says which it
  // takes.
  constexpr vexa::base::CommandOption kAll[] = {{"--quant", true}, {"--audio", true}, {"--loop"}, {"--ms", true}};
  vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, kAll);
  const std::string cmd = line.operands.empty() ? std::string() : line.operands.front();
  const bool list = cmd == "still" || cmd == "motion";
  if (cmd == "v1" || cmd == "v2") {
    line = vexa::base::ReadCommandLine(argc, argv, std::span(kAll, 1));
  } else if (!list) {
    line = vexa::base::ReadCommandLine(argc, argv, {});
  }
  if (line.help) {
    std::fputs(kUsage, stdout);
    std::fputs(vidlathe_cli::StreamUsage(), stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  if (int status = 0; vidlathe_cli::RunStreamCommand(line.operands, &status)) return status;
  const std::vector<std::string>& args = line.operands;
  if (args.size() < 2) return Usage();
  Library lib;
  if (cmd == "mp2-props") {
    if (args.size() != 2 || !lib.Load()) return args.size() != 2 ? Usage() : 1;
    StreamProperties p;
    lib.getMp2Prop(args[1].c_str(), &p);
    if (!p.audioValid) return Done(lib, 0, "mp2-props");
    std::printf("valid %d\nid %d\nlayer code %d\nsampling index %d\nbit rate index %d\n"
                "layer II 44.1 kHz %d\n224 kbit/s %d\n",
                p.audioValid, p.audioId, p.audioLayerCode, p.audioSamplingIndex, p.audioBitRateIndex,
                p.audioLayer2At44k, p.audio224k);
    return 0;
  }
  if (!list && cmd != "v1" && cmd != "v2") return Usage("unknown command " + cmd);
  if (args.size() < 4) return Usage();
  int mode = 0, quant = 16;
  if (!ParseInt(args[1].c_str(), &mode)) return Usage();
  const std::string out = args[2];
  const std::string audio = line.Value("--audio");
  const int loop = line.Has("--loop") ? 1 : 0;
  if (line.Has("--quant")) {
    // The quantiser codes from 2 to 62; the library would clamp any other
    // number silently.
    const std::string q = line.Value("--quant");
    if (!ParseInt(q.c_str(), &quant) || quant < 2 || quant > 62) {
      std::fprintf(stderr, "vidlathe-cli: --quant takes a quantiser from 2 to 62, not '%s'\n",
                   vexa::base::EscapeForDisplay(q).c_str());
      return 2;
    }
  }
  if (line.Has("--ms")) {
    const std::string ms = line.Value("--ms");
    if (!ParseInt(ms.c_str(), &gDisplayMs) || gDisplayMs <= 0) {
      std::fprintf(stderr, "vidlathe-cli: --ms takes a display time from 1 to 1000000 ms, not '%s'\n",
                   vexa::base::EscapeForDisplay(ms).c_str());
      return 2;
    }
  }
  const std::vector<std::string> files(args.begin() + 3, args.end());
  // The encoders create their output before they read the pictures and the
  // audio: an output that is one of them, by any name, or holds one's bytes
  // (an input seen through another mount, or a copy), is refused; so is one
  // among a simulated recorder's files, which are that drive's.
  std::vector<std::string> inputs = files;
  if (!audio.empty()) inputs.push_back(audio);
  if (const std::string held = vexa::base::OutputInputRefusal(out, inputs); !held.empty()) {
    std::fprintf(stderr, "vidlathe-cli: %s; give another output\n", held.c_str());
    return 2;
  }
  if (const std::string why = vexa::scsi::sim::RecorderOutputRefusal(out, kProductKey); !why.empty()) {
    std::fprintf(stderr, "vidlathe-cli: %s\n", why.c_str());
    return 2;
  }
  if (!lib.Load()) return 1;

  if (cmd == "still") {
    gFiles = files;
    return Done(lib, lib.multiStillMp2(static_cast<int>(files.size()), NextPicture, out.c_str(), quant, mode,
                                  audio.empty() ? nullptr : audio.c_str(), loop),
                "still encoding");
  }
  if (cmd == "motion") {
    gFiles = files;
    return Done(lib, lib.motionMp2(static_cast<int>(files.size()), NextPicture, out.c_str(), mode,
                              audio.empty() ? nullptr : audio.c_str(), loop),
                "motion encoding");
  }
  if (files.size() != 1) return Usage();
  if (cmd == "v2") return Done(lib, lib.vidlathe2(files[0].c_str(), out.c_str(), quant, mode), "Vidlathe2");
  Picture pic;
  if (!ReadPicture(files[0], 0, 0, &pic)) return Done(lib, 0, "reading the picture");
  BITMAPINFOHEADER h{40, pic.width, -pic.height, 1, 32, 0, static_cast<DWORD>(pic.bgrx.size()), 0, 0, 0, 0};
  return Done(lib, lib.vidlathe1(pic.bgrx.data(), &h, out.c_str(), quant, mode), "Vidlathe1");
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  return vexa::base::StatusUnlessStopping(Run(argc, argv));
}
