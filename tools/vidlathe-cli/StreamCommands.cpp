/*
 * Four commands that read existing MPEG-1 files are parsed and run through the vidlathe library,
 * which is loaded by name for each run. RunStreamCommand claims only props, component,
 * concat-stills and concat-motion, then checks the operand count and the mode. Props prints the
 * stream record. The other three first gather every input path, refuse an output that overlaps an
 * input or lies among a simulated recorder's files, and only then build the list the library
 * takes. Progress goes to standard error through ShowProgress, and lastPercent carries the last
 * percent shown across its calls.
 */
#include "tools/vidlathe-cli/StreamCommands.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/VidlatheStreams.h"
#include "idl/ProductKey.h"
#include "platform/base/Module.h"
#include "platform/base/Overlap.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/scsi/SimFolder.h"

namespace vidlathe_cli {

namespace {

const char kStreamUsage[] =
    "usage: vidlathe-cli props FILE\n"
    "       vidlathe-cli component MODE OUT.mpg ITEM...\n"
    "       vidlathe-cli concat-stills MODE OUT.mpg IN.mpg...\n"
    "       vidlathe-cli concat-motion MODE OUT.mpg IN.mpg...\n"
    "A component ITEM is a system stream kept with its own audio, or an\n"
    "elementary video stream followed by '+' and its audio files:\n"
    "VIDEO.m1v+A.mp2+B.mp2 (VIDEO.m1v+ for none).\n"
    "Modes: component and concat-motion 1 (352x240 29.97/s), 2 (352x240\n"
    "23.976/s), 3 (352x288 25/s); concat-stills 1..3 (352-wide stills), 4..6 (pairs).\n";

int Usage() {
  std::fputs(kStreamUsage, stderr);
  return 2;
}

// -1 until the library reports progress; RunStreamCommand reads it afterwards to end a progress
// line that never reached 100.
int lastPercent = -1;
// Redraws only when the percent changes, overwriting the same line through a carriage return; at
// 100 the line is ended, so a repeated 100 adds no further newline.
int ShowProgress(int percent) {
  if (percent != lastPercent) std::fprintf(stderr, "\r%3d%%", percent);
  if (percent == 100) std::fputc('\n', stderr);
  lastPercent = percent;
  return 1;
}

// The picture rate code indexes the table: code 4 gives "29.97", and any code outside 0..8 gives
// "reserved".
const char* RateName(int code) {
  static const char* kNames[] = {"forbidden", "23.976", "24", "25", "29.97",
                                 "30",        "50",     "59.94", "60"};
  return code >= 0 && code <= 8 ? kNames[code] : "reserved";
}

// A missing export is reported here, so callers only set their status when the result is null.
template <typename F>
F Bind(vexa::base::Module& module, const char* name) {
  F f = module.Function<F>(name);
  if (!f) std::fprintf(stderr, "vidlathe-cli: vidlathe lacks %s\n", name);
  return f;
}

// The library's reason for the last failure on this thread.
std::string LastFailure(vexa::base::Module& module) {
  auto last = Bind<decltype(&Vidlathe_GetLastFailure)>(module, "Vidlathe_GetLastFailure");
  return last ? last() : std::string();
}

// Prints, for example, "vidlathe-cli: component failed: REASON", or just "component failed" when
// the library gives no reason; the status is always 1.
int Failed(vexa::base::Module& module, const std::string& what) {
  const std::string why = LastFailure(module);
  std::fprintf(stderr, "vidlathe-cli: %s failed%s%s\n", what.c_str(), why.empty() ? "" : ": ",
               vexa::base::EscapeForDisplay(why).c_str());
  return 1;
}

// Fails with status 1 if the library lacks the property function; the lack is already reported by
// Bind.
int Props(vexa::base::Module& module, const char* path) {
  auto get = Bind<decltype(&Get_Mpeg_Stream_Prop)>(module, "Get_Mpeg_Stream_Prop");
  if (!get) return 1;
  StreamProperties p;
  get(path, &p);
  // A file the record cannot describe whole is an error, not a record of
  // zeros.
  if (!LastFailure(module).empty()) return Failed(module, "props");
  // Printed with %lld, so the size is cast to long long to match that format on every platform.
  const int64_t size = p.fileSize;
  // The bit rate field is shown both raw and times 400, e.g. 2880 is shown as 2880 (1152000
  // bit/s).
  std::printf("system stream %d\nvideo %d\nvideo kind %d\nsize %dx%d\npicture rate code %d (%s/s)\n"
              "bit rate %d (%d bit/s)\nconstrained parameters %d\n"
              "audio %d\naudio id %d\naudio layer code %d\naudio sampling index %d\n"
              "audio bit rate index %d\nlayer II 44.1 kHz %d\n224 kbit/s %d\nfile size %lld\n",
              p.systemStream != 0, p.videoPresent, p.videoKind, p.horizontalSize, p.verticalSize,
              p.pictureRateCode, RateName(p.pictureRateCode), p.bitRate, p.bitRate * 400,
              p.constrainedParameters, p.audioValid, p.audioId, p.audioLayerCode,
              p.audioSamplingIndex, p.audioBitRateIndex, p.audioLayer2At44k, p.audio224k,
              static_cast<long long>(size));
  return 0;
}

}  // namespace

const char* StreamUsage() { return kStreamUsage; }

bool RunStreamCommand(const std::vector<std::string>& args, int* status) {
  if (args.empty()) return false;
  const std::string& cmd = args[0];
  if (cmd != "props" && cmd != "component" && cmd != "concat-stills" && cmd != "concat-motion")
    return false;
  const bool props = cmd == "props";
  // props takes exactly FILE; the others need at least MODE and OUT.mpg, and are allowed no items
  // beyond them.
  if ((props && args.size() != 2) || (!props && args.size() < 3)) {
    *status = Usage();
    return true;
  }
  int mode = 0;
  if (!props) {
    // Read whole and within an int: never a part of it, never wrapped into
    // another mode.
    long long v = 0;
    if (!vexa::base::ParseWholeNumber(args[1], std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                      &v)) {
      *status = Usage();
      return true;
    }
    mode = static_cast<int>(v);
  }
  // Loaded only after the operands pass, so a bad command line never needs the library.
  vexa::base::Module module = vexa::base::Module::Load("vidlathe");
  if (!module) {
    std::fprintf(stderr, "vidlathe-cli: cannot load vidlathe: %s\n", module.Error().c_str());
    *status = 1;
    return true;
  }
  if (props) {
    *status = Props(module, args[1].c_str());
    return true;
  }
  const char* out = args[2].c_str();
  // The streams are read while the output is written: an output that is one
  // of them by any name, or holds one's bytes (a stream seen through
  // another mount, or a copy), is refused before anything is written.
  std::vector<std::string> inputs;
  // For component each item is cut at '+' and empty pieces are dropped: "V.m1v+A.mp2" gives V.m1v
  // and A.mp2, "V.m1v+" gives V.m1v alone. The concat commands take each item whole.
  for (std::size_t i = 3; i < args.size(); ++i) {
    for (std::string_view item = args[i]; !item.empty();) {
      const auto plus = cmd == "component" ? item.find('+') : std::string_view::npos;
      if (plus != 0) inputs.emplace_back(item.substr(0, plus));
      item = plus == std::string_view::npos ? std::string_view() : item.substr(plus + 1);
    }
  }
  if (const std::string held = vexa::base::OutputInputRefusal(out, inputs); !held.empty()) {
    std::fprintf(stderr, "vidlathe-cli: %s; give another output\n", held.c_str());
    *status = 2;
    return true;
  }
  // Status 2: the output is refused before anything is written.
  if (const std::string why = vexa::scsi::sim::RecorderOutputRefusal(out, kProductKey); !why.empty()) {
    std::fprintf(stderr, "vidlathe-cli: %s\n", why.c_str());
    *status = 2;
    return true;
  }
  int result = 0;
  if (cmd == "component") {
    auto run = Bind<decltype(&Motion_VCD_Component)>(module, "Motion_VCD_Component");
    if (!run) {
      *status = 1;
      return true;
    }
    // Each item: its video path and its audio paths, kept alive for the call.
    std::vector<std::vector<std::string>> parts;
    // Each entry of parts is laid out as kind, video, then audio: "V.m1v+A.mp2" gives
    // {"e","V.m1v","A.mp2"}, "V.m1v+" gives {"e","V.m1v"}, and "S.mpg" gives {"s","S.mpg"}.
    for (std::size_t i = 3; i < args.size(); ++i) {
      std::vector<std::string> p;
      std::string item = args[i];
      size_t at;
      bool elementary = false;
      while ((at = item.find('+')) != std::string::npos) {
        p.push_back(item.substr(0, at));
        item = item.substr(at + 1);
        elementary = true;
      }
      if (!item.empty()) p.push_back(item);
      if (elementary && p.empty()) p.push_back("");
      p.insert(p.begin(), elementary ? "e" : "s");
      parts.push_back(std::move(p));
    }
    // The outer vector is sized once and parts is no longer changed, so the c_str and data
    // pointers held by entries stay valid until run returns.
    std::vector<std::vector<const char*>> audio(parts.size());
    std::vector<MotionComponent> entries;
    for (size_t i = 0; i < parts.size(); ++i) {
      for (size_t k = 2; k < parts[i].size(); ++k) audio[i].push_back(parts[i][k].c_str());
      // The first field is true for a system stream ("s"), which keeps its own audio.
      entries.push_back(MotionComponent{parts[i][0] == "s", parts[i][1].c_str(),
                                        static_cast<int32_t>(audio[i].size()),
                                        audio[i].empty() ? nullptr : audio[i].data()});
    }
    const MotionComponentList list{static_cast<int32_t>(entries.size()), entries.data()};
    result = run(&list, mode, out, ShowProgress);
  } else {
    std::vector<const char*> paths;
    for (std::size_t i = 3; i < args.size(); ++i) paths.push_back(args[i].c_str());
    const MpegFileList list{static_cast<int32_t>(paths.size()), paths.data()};
    // Both concatenations are bound through the Concatenate_VCD_motion type, so both exports must
    // share that signature.
    const char* name = cmd == "concat-stills" ? "Concatenate_VCD_Stills" : "Concatenate_VCD_motion";
    auto run = Bind<decltype(&Concatenate_VCD_motion)>(module, name);
    if (!run) {
      *status = 1;
      return true;
    }
    result = run(&list, mode, out, ShowProgress);
  }
  // Ends a progress line that the library left short of 100%.
  if (lastPercent >= 0 && lastPercent != 100) std::fputc('\n', stderr);
  // A stop removes the output being written: a failure then is the stop's.
  if (!result) vexa::base::EndIfStopping();
  *status = result ? 0 : Failed(module, cmd);
  return true;
}

}  // namespace vidlathe_cli
