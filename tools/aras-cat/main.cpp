// aras-cat: decodes a WAV, MP3 or WMA file through the audio plug-in to
// 44100 Hz 16-bit stereo PCM, as raw samples or a WAV file, and prints what
// the reader says about the file.
//
//   aras-cat [-q] INPUT [OUTPUT]
//
// OUTPUT ending in ".wav" gets a WAV header; "-" writes raw samples to
// standard output; without OUTPUT the samples are only counted. The report
// (AudioFormatRecord, duration, size, bytes delivered) goes to standard
// output, or to standard error when the samples do. An output that is the
// input itself, by any name, or holds its bytes (the input seen through
// another mount, such as an overlay's upper file, or a copy) is refused
// before anything is written; so is one the system's output rules refuse (a
// symbolic link, another user's file), and a WAV or PCM file appears whole
// or not at all.
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "idl/ProductKey.h"
#include "platform/base/CommandLine.h"
#include "platform/base/File.h"
#include "platform/base/Module.h"
#include "platform/base/Overlap.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/scsi/SimFolder.h"
#include "plugins/ARAS.h"

namespace {

constexpr char kUsage[] = "usage: aras-cat [-q] INPUT [OUTPUT.wav | OUTPUT.pcm | -]\n";

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "aras-cat: %s\n", vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

void Put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string WavHeader(std::uint32_t dataBytes) {
  std::string h = "RIFF";
  Put32(h, 36 + dataBytes);
  h += "WAVEfmt ";
  Put32(h, 16);
  Put16(h, 1);
  Put16(h, 2);
  Put32(h, 44100);
  Put32(h, 176400);
  Put16(h, 4);
  Put16(h, 16);
  h += "data";
  Put32(h, dataBytes);
  return h;
}

// A name given on the command line as messages show it.
std::string Shown(const std::string& path) { return vexa::base::EscapeForDisplay(path); }

std::string OutputName(const std::string& output) { return output == "-" ? "(standard output)" : Shown(output); }

// The longest path the readers take.
constexpr std::size_t kMostPathBytes = 511;

// The kind of audio file a name says, as the readers choose it: by its last
// four characters.
const char* KindOf(const std::string& path) {
  std::string tail = vexa::base::ToUpperAscii(path.size() > 4 ? path.substr(path.size() - 4) : path);
  if (tail.find("MP3") != std::string::npos) return "an MP3 file";
  if (tail.find("WMA") != std::string::npos) return "a WMA file";
  return "a WAV file";
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  constexpr vexa::base::CommandOption kOptions[] = {{"-q"}};
  const vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, kOptions);
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  const bool quiet = line.Has("-q");
  const std::vector<std::string>& args = line.operands;
  if (args.empty() || args.size() > 2) return Usage();
  const std::string input = args[0];
  const std::string output = args.size() > 1 ? args[1] : "";
  const std::string held = output == "-" ? vexa::base::DescriptorIsInput(STDOUT_FILENO, input)
                                               ? "the output (standard output) is the input '" + Shown(input) + "'"
                                               : std::string()
                                         : vexa::base::OutputInputRefusal(output, {input});
  if (!held.empty()) {
    std::fprintf(stderr, "aras-cat: %s; give another output\n", held.c_str());
    return 2;
  }
  if (!output.empty() && output != "-") {
    if (const std::string why = vexa::base::OutputRefusal(output); !why.empty()) {
      std::fprintf(stderr, "aras-cat: %s\n", why.c_str());
      return 2;
    }
    if (const std::string why = vexa::scsi::sim::RecorderOutputRefusal(output, kProductKey); !why.empty()) {
      std::fprintf(stderr, "aras-cat: %s\n", why.c_str());
      return 2;
    }
  }

  // The input is looked at first, so that what stands in its way is named
  // with the system's reason (nothing there, a folder, no permission, no
  // regular file), never blamed on its contents.
  {
    vexa::base::InputFile probe;
    if (!probe.OpenRegular(input)) {
      std::fprintf(stderr, "aras-cat: %s\n", probe.Error().c_str());
      return 1;
    }
  }

  vexa::base::Module plugin = vexa::base::Module::Load("discpakb.dll");
  if (!plugin) {
    std::fprintf(stderr, "aras-cat: cannot load discpakb: %s\n", plugin.Error().c_str());
    return 1;
  }
  auto getNew = plugin.Function<GetNewARASFn>("GetNewARAS");
  auto del = plugin.Function<DeleteARASFn>("DeleteARAS");
  if (!getNew || !del) {
    std::fprintf(stderr, "aras-cat: discpakb lacks its entry points\n");
    return 1;
  }
  // Like the disc library, keep the plug-in (and the decoders it brought in)
  // loaded until the process ends.
  plugin.Release();
  std::unique_ptr<ARAS, DeleteARASFn> stream(getNew(input.c_str()), del);
  if (!stream) {
    // The file can be read: the reader is chosen by the name's end.
    std::fprintf(stderr, "aras-cat: '%s': %s\n", Shown(input).c_str(),
                 input.size() > kMostPathBytes
                     ? ("its path is longer than the readers take (" + std::to_string(kMostPathBytes) + " bytes)").c_str()
                     : "its name does not end in .wav, .mp3 or .wma, the kinds of file the readers take");
    return 1;
  }
  if (stream->Open() != 1) {
    const char* why = stream->GetError();
    std::fprintf(stderr, "aras-cat: '%s' cannot be read as %s: %s\n", Shown(input).c_str(), KindOf(input),
                 why && *why ? why : "its contents are not what its name says");
    return 1;
  }

  std::FILE* report = output == "-" ? stderr : stdout;
  const bool wav = output.size() >= 4 && output.compare(output.size() - 4, 4, ".wav") == 0;
  // Standard output is written as it is; a named output through the
  // system's output file, put in place once complete.
  vexa::base::OutputFile file;
  std::FILE* out = nullptr;
  if (output == "-") {
    out = stdout;
  } else if (!output.empty()) {
    if (!file.Open(output)) {
      vexa::base::EndIfStopping();
      std::fprintf(stderr, "aras-cat: %s\n", file.Error().c_str());
      return 1;
    }
    out = file.Stream();
    if (wav) std::fwrite(WavHeader(0).data(), 1, 44, out);  // completed at the end
  }

  std::vector<std::uint32_t> buffer(2048);
  std::uint64_t total = 0;
  for (;;) {
    const std::int32_t n = stream->Read(buffer.data(), 8192);
    if (n <= 0) break;
    total += static_cast<std::uint64_t>(n);
    if (out && std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
      vexa::base::EndIfStopping();
      std::fprintf(stderr, "aras-cat: writing %s failed: %s\n", OutputName(output).c_str(), std::strerror(errno));
      return 1;
    }
  }
  // A pipe or device cannot go back for the header's sizes.
  if (out && wav && !file.Direct()) {
    const std::uint32_t bytes = total > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(total);
    std::fseek(out, 0, SEEK_SET);
    std::fwrite(WavHeader(bytes).data(), 1, 44, out);
  }
  if (out == stdout && std::fflush(out) != 0) {
    vexa::base::EndIfStopping();
    std::fprintf(stderr, "aras-cat: writing %s failed: %s\n", OutputName(output).c_str(), std::strerror(errno));
    return 1;
  }
  if (out && out != stdout && !file.Commit()) {
    vexa::base::EndIfStopping();
    std::fprintf(stderr, "aras-cat: %s\n", file.Error().c_str());
    return 1;
  }

  if (!quiet) {
    const AudioFormatRecord* f = stream->GetFormat();
    if (f) {
      std::fprintf(report, "bitRate=%d peakBitRate=%d sampleRate=%d channels=%d bitsPerSample=%d formatCode=%d\n",
                   f->bitRate, f->peakBitRate, f->sampleRate, f->channels, f->bitsPerSample, f->formatCode);
    } else {
      std::fprintf(report, "format: none\n");
    }
    std::uint32_t sizeBytes = 0;
    const std::int32_t seconds = stream->GetSize(&sizeBytes);
    std::fprintf(report, "durationMs=%u\n", stream->GetDurationMs());
    std::fprintf(report, "size=%u seconds=%d\n", sizeBytes, seconds);
    std::fprintf(report, "delivered=%llu frames=%llu\n", static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(total / 4));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  return vexa::base::StatusUnlessStopping(Run(argc, argv));
}
