// vcd-encode: runs the Video CD library's encoder objects on files.
//
//   vcd-encode audio OUTPUT.MP2 MUSIC...
//       music files (WAV, MP3, WMA) into one Layer II file
//   vcd-encode video [-f FORMAT] [-t DISPLAY_MS] [-c CAPTION_MS] [-q QUALITY]
//                    [-a MP2] OUTPUT.MPG PICTURE[::CAPTION]...
//       pictures into a still (formats 3-5) or motion (0-2) stream,
//       multiplexed with the Layer II file given with -a
//
// Progress (percent and seconds remaining) is shown on standard error once
// a second. Exit status: 0 done, 1 failed (the run's result state is
// named, with the file and the reason the encoder gives), 2 bad command line (an unknown option or format, a number out of
// range, an output that is one of the inputs).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disclib/vcd/DiscpakLibrary.h"
#include "idl/ProductKey.h"
#include "platform/base/CommandLine.h"
#include "platform/base/File.h"
#include "platform/base/Overlap.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/scsi/SimFolder.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Names and values of the user's as messages show them.
std::string Shown(const std::string& text) { return vexa::base::EscapeForDisplay(text); }

constexpr char kUsage[] =
    "usage: vcd-encode audio OUTPUT.MP2 MUSIC...\n"
    "       vcd-encode video [-f FORMAT] [-t DISPLAY_MS] [-c CAPTION_MS] [-q QUALITY] [-a MP2]\n"
    "                        OUTPUT.MPG PICTURE[::CAPTION]...\n"
    "  FORMAT 0-2 motion (NTSC, NTSC 24/s, PAL), 3-5 stills (NTSC, size kept, PAL);\n"
    "  DISPLAY_MS 1-1000000, CAPTION_MS 0-1000000, QUALITY 2-62\n"
    "exit status: 0 done, 1 failed, 2 bad command line\n";

int Usage(const std::string& why = std::string()) {
  // why names arguments as given: it is shown escaped.
  if (!why.empty()) std::fprintf(stderr, "vcd-encode: %s\n", Shown(why).c_str());
  std::fputs(kUsage, stderr);
  return kBadUsage;
}

// A whole number from low to high, read whole (" 5", "+5" or "5x" is
// none), or false.
bool ParseNumber(const char* text, int low, int high, int* value) {
  long long v = 0;
  if (!vexa::base::ParseWholeNumber(text, low, high, &v)) return false;
  *value = static_cast<int>(v);
  return true;
}

// Shows progress until the run is done; answers its state. A failure is
// named with its reason when the encoder gives one (why()), else with the
// file that failed.
template <typename Encoder, typename Why>
int Follow(Encoder* e, const char* what, Why why) {
  std::int32_t percent = 0, remaining = 0, done = 0;
  for (;;) {
    const bool finished = e->WaitDone(1000) == 1;
    e->GetProgress(&percent, &remaining, &done);
    std::fprintf(stderr, "\r%s: %3d%%, %d s left   ", what, percent, remaining);
    if (finished) break;
  }
  std::fprintf(stderr, "\n");
  const char* name = nullptr;
  const std::int32_t state = e->GetResult(&name);
  if (state == 0) return 0;
  // A stop removes what the encoder writes and reads: it failed because of
  // the stop, which is what the tool ends with.
  vexa::base::EndIfStopping();
  const std::string reason = why();
  const std::string named = !reason.empty() ? reason : name ? name : "";
  std::fprintf(stderr, "vcd-encode: %s failed with state %d%s%s\n", what, state, named.empty() ? "" : ": ",
               Shown(named).c_str());
  return kFailed;
}

// An output that is one of the inputs (by any name, or by its bytes) is
// refused: the encoder creates its output before it reads them.
// So is one the system's output rules refuse (a symbolic link, a folder,
// another user's file): the encoder would fail without saying why.
bool Overwrites(const std::string& output, const std::vector<std::string>& inputs) {
  // An input seen through another mount (an overlay of its folder) has an
  // identity of its own: its bytes tell.
  if (const std::string held = vexa::base::OutputInputRefusal(output, inputs); !held.empty()) {
    std::fprintf(stderr, "vcd-encode: %s; give another output\n", held.c_str());
    return true;
  }
  // Never among a simulated recorder's files, which are that drive's.
  for (const std::string& why :
       {vexa::base::OutputRefusal(output), vexa::scsi::sim::RecorderOutputRefusal(output, kProductKey)}) {
    if (why.empty()) continue;
    std::fprintf(stderr, "vcd-encode: %s\n", why.c_str());
    return true;
  }
  return false;
}

// Whether the output can be made in its folder, asked before the encoding:
// a folder that is missing or takes no new file would fail the run only
// at its end. Said with the system's reason.
bool CannotMake(const std::string& output) {
  const std::string why = vexa::base::NewFileRefusal(output);
  if (why.empty()) return false;
  std::fprintf(stderr, "vcd-encode: %s\n", why.c_str());
  return true;
}

int Audio(DISCPAK_LibObject* t, const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  if (Overwrites(args[0], std::vector<std::string>(args.begin() + 1, args.end()))) return kBadUsage;
  if (CannotMake(args[0])) return kFailed;
  I_VCDClassMPG1L2AudioEncode* e = t->NewVCDClassMPG1L2AudioEncode();
  if (!e) return kFailed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!e->AddAudioFile(args[i].c_str())) {
      const char* why = e->GetError();
      if (why && *why) {
        std::fprintf(stderr, "vcd-encode: %s\n", Shown(why).c_str());
      } else {
        std::fprintf(stderr, "vcd-encode: %s: not a readable audio file\n", Shown(args[i]).c_str());
      }
      t->DeleteVCDClassMPG1L2AudioEncode(e);
      return kFailed;
    }
  }
  std::fprintf(stderr, "%d files, about %d bytes, %d sectors\n", static_cast<int>(args.size() - 1), e->EstimateBytes(),
               e->EstimateSectors());
  e->StartConversion(args[0].c_str());
  const int state = Follow(e, "audio", [e] {
    const char* text = e->GetError();
    return std::string(text ? text : "");
  });
  t->DeleteVCDClassMPG1L2AudioEncode(e);
  return state;
}

int Video(DISCPAK_LibObject* t, const vexa::base::CommandLine& line) {
  int format = 0, displayMs = 4000, captionMs = 4000, quality = 16;
  std::string mp2;
  for (const auto& [option, v] : line.options) {
    bool ok = true;
    switch (option[1]) {
      case 'f': ok = ParseNumber(v.c_str(), 0, 5, &format); break;
      case 't': ok = ParseNumber(v.c_str(), 1, 1000000, &displayMs); break;
      case 'c': ok = ParseNumber(v.c_str(), 0, 1000000, &captionMs); break;
      case 'q': ok = ParseNumber(v.c_str(), 2, 62, &quality); break;
      default: mp2 = v; break;
    }
    if (!ok) return Usage(option + ": '" + v + "' is not one of the numbers it takes");
  }
  const std::vector<std::string> args(line.operands.begin() + 1, line.operands.end());
  if (args.size() < 2) return Usage();
  // Each PICTURE[::CAPTION]: the picture is a file name, taken as the bytes
  // given; the caption is text in the locale's character set.
  std::vector<std::string> pictures, captions;
  for (std::size_t k = 1; k < args.size(); ++k) {
    const auto sep = args[k].find("::");
    pictures.push_back(args[k].substr(0, sep));
    std::string refused;
    captions.push_back(sep == std::string::npos ? std::string()
                                                : vexa::base::CommandLineText(
                                                      std::string_view(args[k]).substr(sep + 2),
                                                      "the caption of " + Shown(pictures.back()), &refused));
    if (!refused.empty()) {
      std::fprintf(stderr, "vcd-encode: %s\n", refused.c_str());
      return kBadUsage;
    }
  }
  std::vector<std::string> inputs = pictures;
  if (!mp2.empty()) inputs.insert(inputs.begin(), mp2);
  if (Overwrites(args[0], inputs)) return kBadUsage;
  if (CannotMake(args[0])) return kFailed;
  I_VCDClassMPG1VideoEncode* e = t->NewVCDClassMPG1VideoEncode();
  if (!e) return kFailed;
  e->SetVideoFormat(format);
  e->SetStillTimes(displayMs, captionMs);
  e->SetQuality(quality);
  e->SetCaptionStyle("Arial", 18, 0, 8, 85);
  int rc = 0;
  // Why the encoder refused a file or failed, "" when it does not say.
  auto why = [e] {
    const char* text = e->GetError();
    return std::string(text ? text : "");
  };
  if (!mp2.empty() && !e->SetAudioFile(mp2.c_str(), 1)) {
    const std::string reason = why();
    std::fprintf(stderr, "vcd-encode: the music cannot be used: %s\n", Shown(reason.empty() ? mp2 : reason).c_str());
    rc = kFailed;
  }
  const char* output = args[0].c_str();
  for (std::size_t i = 0; rc == 0 && i < pictures.size(); ++i) {
    const std::string& picture = pictures[i];
    const std::string& caption = captions[i];
    if (!e->AddPicture(picture.c_str(), caption.empty() ? nullptr : caption.c_str(), 0)) {
      const std::string reason = why();
      std::fprintf(stderr, "vcd-encode: the picture cannot be added: %s\n",
                   Shown(reason.empty() ? picture : reason).c_str());
      rc = kFailed;
    }
  }
  if (rc == 0) {
    std::fprintf(stderr, "about %d sectors\n", e->EstimateSectors());
    e->StartConversion(output);
    rc = Follow(e, "video", why);
  }
  t->DeleteVCDClassMPG1VideoEncode(e);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  constexpr vexa::base::CommandOption kVideoOptions[] = {{"-f", true}, {"-t", true}, {"-c", true}, {"-q", true},
                                                         {"-a", true}};
  // The command is the first operand; audio takes no options.
  vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, kVideoOptions);
  const std::string command = line.operands.empty() ? std::string() : line.operands.front();
  if (command == "audio") line = vexa::base::ReadCommandLine(argc, argv, {});
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  if (command != "audio" && command != "video") return Usage(command.empty() ? "" : "unknown command " + command);
  auto* t = static_cast<DISCPAK_LibObject*>(DLL_LL_GetLibObject("DISCPAK"));
  if (!t || t->version != kDiscpakVersion) {
    std::fprintf(stderr, "vcd-encode: no DISCPAK library object\n");
    return kFailed;
  }
  const int rc = command == "audio"
                     ? Audio(t, std::vector<std::string>(line.operands.begin() + 1, line.operands.end()))
                     : Video(t, line);
  DLL_LL_ReleaseObject(t);
  return vexa::base::StatusUnlessStopping(rc);
}
