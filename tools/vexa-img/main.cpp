// vexa-img: the still-picture jobs of VEXAImg from the command line, for
// checks by hand and for scripts. Every command goes through the server's
// interface, so it behaves (and reports failures) as the system does.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "idl/ProductKey.h"
#include "idl/VEXAImg.h"
#include "platform/base/CommandLine.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/imaging/BitmapHandle.h"
#include "platform/imaging/Codec.h"
#include "platform/scsi/SimFolder.h"

using vexa::com::Bstr;

namespace {

constexpr char kUsage[] =
    "usage: vexa-img info FILE\n"
    "       vexa-img any2jpg SRC DST\n"
    "       vexa-img resize SRC DST W H [--box] [--upsample] [--matte R,G,B]\n"
    "       vexa-img rotate SRC DST DEG\n"
    "       vexa-img crop SRC DST X0 Y0 X1 Y1\n"
    "       vexa-img derivatives SRC DEG ALBUM THUMB TW TH WEB WW WH\n"
    "       vexa-img title DST L1 L2 L3 [--pal]\n";

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "vexa-img: %s\n", vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Names and texts of the user's as messages show them.
std::string Shown(const std::string& text) { return vexa::base::EscapeForDisplay(text); }

// Prints the error information the failed call left and returns 1.
int Failed(HRESULT hr) {
  std::string text = vexa::com::TakeError().Utf8Description();
  std::fprintf(stderr, "vexa-img: %s\n", text.empty() ? HresultName(hr).c_str() : Shown(text).c_str());
  return 1;
}

constexpr char kTitleFace[] = "Times New Roman";
constexpr LONG kTitlePrimary = 22;
constexpr LONG kTitleSecondary = 18;

BSTR B(const std::string& s, std::vector<Bstr>* keep);

// The title still with every line whole: a line wider than the still's
// safe width is drawn smaller, and one too long even at the smallest
// readable size is cut at a word. The user is told which lines were.
HRESULT Title(IVEXAImgUtil* u, const std::vector<std::string>& a, VARIANT_BOOL ntsc, std::vector<Bstr>* keep) {
  vexa::com::ComPtr<IVEXAImgUtilNative> native;
  if (u->QueryInterface(IID_IVEXAImgUtilNative, native.PutVoid()) != S_OK || !native) {
    return u->Create3LineTitleStill(B(a[1], keep), B(a[2], keep), B(a[3], keep), B(a[0], keep), B(kTitleFace, keep), 0,
                                    kTitlePrimary, kTitleSecondary, ntsc);
  }
  VEXATitleLineDrawn drawn[3];
  const HRESULT hr = native->Create3LineTitleStillFitted(B(a[1], keep), B(a[2], keep), B(a[3], keep), B(a[0], keep),
                                                         B(kTitleFace, keep), 0, kTitlePrimary, kTitleSecondary, ntsc,
                                                         drawn);
  if (FAILED(hr)) return hr;
  const auto points = [](LONG tenths) {
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
  };
  for (int i = 0; i < 3; ++i) {
    const LONG asked = i == 0 ? kTitlePrimary : kTitleSecondary;
    if (drawn[i].cut == VARIANT_TRUE) {
      std::fprintf(stderr,
                   "vexa-img: warning: title line %d is too long for the still even at %s points and is cut: %s\n",
                   i + 1, points(drawn[i].tenthsOfPoint).c_str(), Shown(drawn[i].text).c_str());
    } else if (drawn[i].smaller == VARIANT_TRUE) {
      std::fprintf(stderr,
                   "vexa-img: title line %d is wider than the still at %ld points and is drawn at %s points\n",
                   i + 1, static_cast<long>(asked), points(drawn[i].tenthsOfPoint).c_str());
    }
  }
  return S_OK;
}

// A whole number of the command line, read whole: " 5", "+5" or "5x" is
// none, and neither is one past the utility's numbers.
bool ToInt(const std::string& s, LONG* out) {
  long long v = 0;
  if (!vexa::base::ParseWholeNumber(s, -2147483647LL, 2147483647LL, &v)) return false;
  *out = static_cast<LONG>(v);
  return true;
}

// A matte colour "R,G,B": three whole numbers from 0 to 255 and nothing
// else.
bool ToColour(const std::string& s, LONG* r, LONG* g, LONG* b) {
  LONG* parts[] = {r, g, b};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = i < 2 ? s.find(',', at) : s.size();
    if (comma == std::string::npos) return false;
    long long v = 0;
    if (!vexa::base::ParseWholeNumber(std::string_view(s).substr(at, comma - at), 0, 255, &v)) return false;
    *parts[i] = static_cast<LONG>(v);
    at = comma + 1;
  }
  return true;
}

BSTR B(const std::string& s, std::vector<Bstr>* keep) {
  keep->push_back(Bstr::FromUtf8(s));
  return keep->back().Get();
}

// The files a command writes, among its operands a (the command's own).
std::vector<std::string> Outputs(const std::string& cmd, const std::vector<std::string>& a) {
  if (cmd == "title" && !a.empty()) return {a[0]};
  if (cmd == "derivatives" && a.size() == 9) return {a[2], a[3], a[6]};
  if ((cmd == "any2jpg" || cmd == "resize" || cmd == "rotate" || cmd == "crop") && a.size() >= 2) return {a[1]};
  return {};
}

int Run(IVEXAImgUtil* u, const std::string& cmd, const vexa::base::CommandLine& line) {
  const std::vector<std::string> a(line.operands.begin() + 1, line.operands.end());
  std::vector<Bstr> keep;
  keep.reserve(16);
  HRESULT hr = S_OK;
  if (cmd == "info" && a.size() == 1) {
    // A picture that cannot be reached is named with the system's reason.
    if (struct stat st {}; ::stat(a[0].c_str(), &st) != 0) {
      std::fprintf(stderr, "vexa-img: cannot open '%s': %s\n", Shown(a[0]).c_str(), std::strerror(errno));
      return 1;
    }
    Bstr name, shortName, ext;
    LONG type = 0, w = 0, h = 0;
    hr = u->GetStillInfo(B(a[0], &keep), name.Out(), shortName.Out(), ext.Out(), &type, &w, &h);
    if (FAILED(hr)) return Failed(hr);
    std::printf("%s%s type %d %dx%d\n", Shown(name.Utf8()).c_str(), Shown(ext.Utf8()).c_str(), type, w, h);
    return 0;
  }
  if (cmd == "any2jpg" && a.size() == 2) {
    hr = u->Any2JPG(B(a[0], &keep), B(a[1], &keep));
  } else if (cmd == "resize" && a.size() == 4) {
    LONG w, h, r = 0, g = 0, b = 0;
    if (!ToInt(a[2], &w) || !ToInt(a[3], &h)) return Usage();
    const VARIANT_BOOL box = line.Has("--box") ? VARIANT_TRUE : VARIANT_FALSE;
    const VARIANT_BOOL up = line.Has("--upsample") ? VARIANT_TRUE : VARIANT_FALSE;
    const VARIANT_BOOL matte = line.Has("--matte") ? VARIANT_TRUE : VARIANT_FALSE;
    if (matte == VARIANT_TRUE && !ToColour(line.Value("--matte"), &r, &g, &b)) {
      return Usage("--matte takes R,G,B, three whole numbers from 0 to 255, not '" + line.Value("--matte") + "'");
    }
    hr = u->ResizeStill(B(a[0], &keep), B(a[1], &keep), box, w, h, up, matte, r, g, b);
  } else if (cmd == "rotate" && a.size() == 3) {
    LONG degrees, fx = 0, fy = 0;
    if (!ToInt(a[2], &degrees)) return Usage();
    hr = u->RotateStill(B(a[0], &keep), B(a[1], &keep), degrees, VARIANT_TRUE, &fx, &fy);
  } else if (cmd == "crop" && a.size() == 6) {
    LONG x0, y0, x1, y1;
    if (!ToInt(a[2], &x0) || !ToInt(a[3], &y0) || !ToInt(a[4], &x1) || !ToInt(a[5], &y1)) return Usage();
    hr = u->CropStill(B(a[0], &keep), B(a[1], &keep), x0, y0, x1, y1);
  } else if (cmd == "derivatives" && a.size() == 9) {
    LONG degrees, tw, th, ww, wh;
    if (!ToInt(a[1], &degrees) || !ToInt(a[4], &tw) || !ToInt(a[5], &th) || !ToInt(a[7], &ww) || !ToInt(a[8], &wh)) {
      return Usage();
    }
    VARIANT_BOOL ar, tr, wr;
    LONG aw, ah, rtw, rth, rww, rwh;
    hr = u->CreateStillDerivatives(B(a[0], &keep), degrees, B(a[2], &keep), B(a[3], &keep), tw, th, B(a[6], &keep), ww,
                                   wh, &ar, &aw, &ah, &tr, &rtw, &rth, &wr, &rww, &rwh);
    if (FAILED(hr)) {
      vexa::base::EndIfStopping();
      return Failed(hr);
    }
    std::printf("album %dx%d\nthumb %dx%d\nweb %dx%d\n", aw, ah, rtw, rth, rww, rwh);
    return 0;
  } else if (cmd == "title" && a.size() == 4) {
    hr = Title(u, a, line.Has("--pal") ? VARIANT_FALSE : VARIANT_TRUE, &keep);
  } else {
    return Usage();
  }
  if (FAILED(hr)) {
    vexa::base::EndIfStopping();
    return Failed(hr);
  }
  std::printf("%s\n", Shown(a[cmd == "title" ? 0 : 1]).c_str());
  return 0;
}

// What reading the source noted (a colour profile that cannot be read, its
// colours taken as sRGB), said as a warning; the job was done.
void SayNotes(const std::string& cmd, const std::vector<std::string>& a) {
  if (cmd == "title" || a.empty()) return;
  for (const std::string& note : vexa::imaging::TakeDecodeNotes(a[0])) {
    std::fprintf(stderr, "vexa-img: %s: %s\n", Shown(a[0]).c_str(), note.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  // Every command's options; the command (the first operand) says which it
  // takes.
  constexpr vexa::base::CommandOption kResize[] = {{"--box"}, {"--upsample"}, {"--matte", true}};
  constexpr vexa::base::CommandOption kTitle[] = {{"--pal"}};
  vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, {});
  {
    const vexa::base::CommandLine all = vexa::base::ReadCommandLine(argc, argv, kResize);
    const std::string cmd = all.operands.empty() ? std::string() : all.operands.front();
    if (cmd == "resize") line = all;
    if (cmd == "title") line = vexa::base::ReadCommandLine(argc, argv, kTitle);
  }
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  if (line.operands.empty()) return Usage();
  const std::string cmd = line.operands.front();
  const std::vector<std::string> a(line.operands.begin() + 1, line.operands.end());
  // Never among a simulated recorder's files, which are that drive's.
  for (const std::string& output : Outputs(cmd, a)) {
    if (const std::string why = vexa::scsi::sim::RecorderOutputRefusal(output, kProductKey); !why.empty()) {
      std::fprintf(stderr, "vexa-img: %s\n", why.c_str());
      return 2;
    }
  }
  // The title lines are text in the locale's character set; DST, like
  // every picture named, is a file name, taken as the bytes given.
  if (cmd == "title" && a.size() == 4) {
    for (std::size_t i = 1; i <= 3; ++i) {
      std::string refused;
      line.operands[i + 1] = vexa::base::CommandLineText(a[i], "title line " + std::to_string(i), &refused);
      if (!refused.empty()) {
        std::fprintf(stderr, "vexa-img: %s\n", refused.c_str());
        return 2;
      }
    }
  }
  CoInitialize(nullptr);
  int rc;
  {
    vexa::com::ComPtr<IVEXAImgUtil> util;
    HRESULT hr = CoCreateInstance(CLSID_VEXAImgUtil, nullptr, CLSCTX_INPROC_SERVER, IID_IVEXAImgUtil, util.PutVoid());
    rc = FAILED(hr) ? Failed(hr) : Run(util.Get(), cmd, line);
    SayNotes(cmd, a);
  }
  CoUninitialize();
  return vexa::base::StatusUnlessStopping(rc);
}
