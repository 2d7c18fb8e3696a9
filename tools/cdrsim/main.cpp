// cdrsim: sets up and inspects folders of the simulated recorder.
//
//   cdrsim profiles
//   cdrsim create FOLDER [--profile P] [--media M] [--autoblank] [--capacity N]
//                        [--vendor V] [--product P] [--revision R] [--throttle]
//   cdrsim load FOLDER MEDIA          none | cdr | cdrw | dvdr | dvdrw | dvdprw | rom:FILE.cue
//                                     (a relative FILE.cue is found from the current folder)
//   cdrsim fault FOLDER add "KIND k=v ..." | clear
//   cdrsim disc FOLDER                the disc in the tray: sessions, tracks, image files
//   cdrsim trace FOLDER [N]           the last N lines of the command trace (all without N or
//                                     with 0)
//
// create refuses a recorder that a program is using (its folder is locked
// while a drive object has it open); load changes the disc of such a
// recorder as a person would, unless the program has locked its tray.
// create, load and fault refuse a folder that holds something and is no
// recorder (it has neither drive.conf nor disc.state), so a mistyped FOLDER
// never turns a folder of photos into a drive; a media name other than those
// above is refused too. A refused command changes nothing.
//
// A burning program is pointed at a folder with VEXA_SCSI_TRANSPORT=sim:FOLDER.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/CommandLine.h"
#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/scsi/SimConfig.h"
#include "platform/scsi/SimDisc.h"
#include "platform/scsi/SimDrive.h"
#include "platform/scsi/SimFolder.h"

using namespace vexa::scsi::sim;

namespace {

constexpr char kUsage[] =
    "usage: cdrsim profiles\n"
    "       cdrsim create FOLDER [--profile P] [--media M] [--autoblank] [--capacity N]\n"
    "                            [--vendor V] [--product P] [--revision R] [--throttle]\n"
    "       cdrsim load FOLDER MEDIA\n"
    "       cdrsim fault FOLDER add \"KIND k=v ...\" | clear\n"
    "       cdrsim disc FOLDER\n"
    "       cdrsim trace FOLDER [N]\n";

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "cdrsim: %s\n", vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Folders, files and values as the user gave them, as messages show them:
// a control character among them never reaches the terminal as it is.
std::string Shown(const std::string& text) { return vexa::base::EscapeForDisplay(text); }

// A stop removes the file being written, so a failure then is the stop's,
// which is what the tool ends with.
int Fail(const std::string& why) {
  vexa::base::EndIfStopping();
  std::fprintf(stderr, "cdrsim: %s\n", Shown(why).c_str());
  return 1;
}

// The media names a drive's tray takes, as drive.conf reads them.
bool KnownMedia(const std::string& media) {
  if (media.rfind("rom:", 0) == 0) return media.size() > 4;
  for (const char* m : {"none", "cdr", "cdrw", "dvdr", "dvdrw", "dvdprw"}) {
    if (media == m) return true;
  }
  return false;
}

// A pressed disc's cue sheet named from the current folder, as every other
// path of the command line is: the recorder keeps it as an absolute path, so
// the drive finds it again whoever opens it and from wherever.
std::string MediaFromHere(const std::string& media) {
  if (media.rfind("rom:", 0) != 0) return media;
  const std::string cue = media.substr(4);
  if (cue.empty() || cue[0] == '/') return media;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(cue, ec);
  return ec ? media : "rom:" + absolute.lexically_normal().string();
}

std::string UnknownMedia(const std::string& media) {
  return "unknown media '" + media + "' (none, cdr, cdrw, dvdr, dvdrw, dvdprw or rom:FILE.cue)";
}

// A folder that exists, holds something and is no simulated recorder (it
// has neither drive.conf nor disc.state): what it holds, named, to refuse
// it; "" for a missing or empty folder or a recorder's.
std::string ForeignContents(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  if (IsRecorderFolder(folder)) return std::string();
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return "cannot read " + folder + ": " + ec.message();
  if (names.empty()) return std::string();
  std::sort(names.begin(), names.end());
  constexpr std::size_t kNamed = 5;
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) list += (i ? ", " : "") + names[i];
  if (names.size() > kNamed) list += " and " + std::to_string(names.size() - kNamed) + " more";
  return folder + " is no simulated recorder: it holds " + list + " and neither drive.conf nor disc.state";
}

const char* ModeText(TrackMode m) {
  switch (m) {
    case TrackMode::Audio: return "audio";
    case TrackMode::Mode1: return "mode 1";
    case TrackMode::Mode2: return "mode 2";
    case TrackMode::Dvd: return "dvd";
  }
  return "?";
}

// create's options.
constexpr vexa::base::CommandOption kCreateOptions[] = {
    {"--profile", true}, {"--media", true},   {"--capacity", true}, {"--vendor", true},
    {"--product", true}, {"--revision", true}, {"--autoblank"},      {"--throttle"}};

int Create(const std::string& folder, const vexa::base::CommandLine& line) {
  SimConfig c;
  for (const auto& [a, v] : line.options) {
    if (a == "--autoblank") {
      c.autoBlank = true;
    } else if (a == "--throttle") {
      c.throttle = true;
    } else if (a == "--profile") {
      if (!FindProfile(v)) return Fail("unknown profile " + v);
      c.profile = v;
    } else if (a == "--media") {
      c.media = MediaFromHere(v);
    } else if (a == "--capacity") {
      // Read whole: "abc", "12x" or a number past the int's range is no
      // capacity (drive.conf takes 1000 to 2300000 sectors).
      long long n = 0;
      if (!vexa::base::ParseWholeNumber(v, 1000, 2300000, &n)) {
        return Fail("--capacity takes a whole number of sectors from 1000 to 2300000, not '" + v +
                    "'; nothing was changed");
      }
      c.capacity = static_cast<std::int32_t>(n);
    } else if (a == "--vendor") {
      c.vendor = v;
    } else if (a == "--product") {
      c.product = v;
    } else {
      c.revision = v;
    }
  }
  if (!KnownMedia(c.media)) return Fail(UnknownMedia(c.media));
  if (const std::string why = ForeignContents(folder); !why.empty()) {
    return Fail(why + "; nothing was changed (create takes a new or empty folder, or a recorder's)");
  }
  // Every setting is checked before anything is written: drive.conf as it
  // will be written reads back as these settings (a value that drive.conf
  // cannot hold, such as a line break or '#' in a name, does not), and the
  // tray takes the media, so a refused create leaves the folder as it was
  // and never a recorder that cannot be opened.
  std::string error;
  SimConfig check;
  const std::string conf = vexa::base::JoinPath(folder, "drive.conf");
  if (!ParseConfig(ConfigText(c), conf, &check, &error) || ConfigText(check) != ConfigText(c)) {
    return Fail("the settings cannot be kept in " + conf +
                " as given (a name holds a line break, a '#' or spaces at an end); nothing was changed");
  }
  SimDisc disc;
  if (!SimDrive::MediaDisc(folder, c, c.media, &disc, &error)) return Fail(error + "; nothing was changed");
  if (!vexa::base::MakePrivateDirs(folder)) {
    const int made = errno;
    return Fail("cannot create " + folder + ": " + std::strerror(made));
  }
  // A recorder a program is using keeps its disc.
  const auto lock = FolderLock::Take(folder, &error);
  if (!lock) return Fail(error);
  if (!SaveConfig(folder, c, &error)) return Fail(error);
  if (!SimDrive::LoadMedia(folder, c.media, &error)) return Fail(error);
  std::printf("created %s: %s with %s media\n", Shown(folder).c_str(), c.profile.c_str(), Shown(c.media).c_str());
  return 0;
}

int ShowDisc(const std::string& folder) {
  SimDisc d;
  std::string error;
  if (!LoadDisc(folder, &d, &error)) return Fail(error);
  static const char* const kStatus[] = {"blank", "incomplete", "complete"};
  std::printf("media %s, %s, capacity %d sectors\n", MediaName(d.kind), kStatus[static_cast<int>(d.status)],
              d.capacity);
  if (!d.image.empty()) {
    std::printf("image %s (%s)\n", Shown(vexa::base::JoinPath(folder, d.image)).c_str(),
                d.IsDvd() ? ".iso" : d.subcode ? ".bin .cue .sub" : ".bin .cue");
  }
  if (!d.sourceBin.empty()) std::printf("pressed disc from %s\n", Shown(d.sourceBin).c_str());
  if (!d.discTitle.empty() || !d.discPerformer.empty()) {
    std::printf("CD-TEXT: \"%s\" by \"%s\"\n", Shown(d.discTitle).c_str(), Shown(d.discPerformer).c_str());
  }
  for (const auto& s : d.sessions) {
    std::printf("session %d: format %02x, %s, lead-out %d\n", s.number, s.format, s.closed ? "closed" : "open",
                s.leadOut);
  }
  for (const auto& t : d.tracks) {
    std::printf("  track %02d: %s, pregap %d, start %d, length %d%s%s", t.number, ModeText(t.mode), t.pregap,
                t.start, t.length, t.closed ? "" : " (being written)",
                t.packetSize ? (", packets of " + std::to_string(t.packetSize)).c_str() : "");
    for (const auto& i : t.extraIndexes) std::printf(", index %d at %d", i.number, i.address);
    if (!t.title.empty()) std::printf(", \"%s\"", Shown(t.title).c_str());
    std::printf("\n");
  }
  if (d.status != DiscStatus::Complete && d.nextWritable >= 0) std::printf("next writable address %d\n", d.nextWritable);
  return 0;
}

int Trace(const std::string& folder, int last) {
  std::string text;
  if (!vexa::base::ReadFile(vexa::base::JoinPath(folder, "trace.txt"), &text)) {
    return Fail("no trace in " + folder);
  }
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  const std::size_t from = last > 0 && lines.size() > static_cast<std::size_t>(last) ? lines.size() - last : 0;
  for (std::size_t i = from; i < lines.size(); ++i) std::printf("%s\n", lines[i].c_str());
  return 0;
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  // The command (the first operand) says which options it takes: only
  // create takes any.
  vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, kCreateOptions);
  const std::string command = line.operands.empty() ? std::string() : line.operands.front();
  if (command != "create") line = vexa::base::ReadCommandLine(argc, argv, {});
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  const std::vector<std::string>& args = line.operands;
  if (args.empty()) return Usage();
  if (command == "profiles") {
    if (args.size() != 1) return Usage();
    for (const auto& p : Profiles()) {
      std::printf("%-15s %-8s %-16s %s%s%s\n", p.name.c_str(), p.vendor.c_str(), p.product.c_str(),
                  p.cdr ? "CD-R/RW writer" : "reader", p.dvdMinus ? ", DVD-R/RW" : p.dvdPlus ? ", DVD+RW" : "",
                  p.mmc == 0 ? ", before MMC" : p.mmc == 2 ? ", no feature list" : "");
    }
    return 0;
  }
  if (args.size() < 2) return Usage();
  const std::string folder = args[1];
  std::string error;
  // load and fault write the drive's files: never into a folder that holds
  // something else.
  if (command == "load" || command == "fault") {
    if (const std::string why = ForeignContents(folder); !why.empty()) return Fail(why + "; nothing was changed");
  }
  if (command == "create") return args.size() == 2 ? Create(folder, line) : Usage();
  if (command == "load") {
    if (args.size() != 3) return Usage();
    if (!KnownMedia(args[2])) return Fail(UnknownMedia(args[2]));
    // A program using the drive sees the new disc on its next command,
    // unless it keeps the tray locked.
    if (!SimDrive::ChangeMedia(folder, MediaFromHere(args[2]), &error)) return Fail(error);
    return ShowDisc(folder);
  }
  if (command == "fault") {
    SimConfig c;
    if (!LoadConfig(folder, &c, &error)) return Fail(error);
    if (args.size() == 3 && args[2] == "clear") {
      c.faults.clear();
    } else if (args.size() == 4 && args[2] == "add") {
      Fault f;
      if (!ParseFault(args[3], &f, &error)) return Fail(error);
      c.faults.push_back(f);
    } else {
      return Usage();
    }
    if (!SaveConfig(folder, c, &error)) return Fail(error);
    for (const auto& f : c.faults) std::printf("fault = %s\n", FaultText(f).c_str());
    return 0;
  }
  if (command == "disc") return args.size() == 2 ? ShowDisc(folder) : Usage();
  if (command == "trace") {
    if (args.size() > 3) return Usage();
    // The count is read whole: "12x" or a number past an int is refused,
    // never read in part or wrapped into another count.
    long long last = 0;
    if (args.size() == 3 && !vexa::base::ParseWholeNumber(args[2], 0, std::numeric_limits<int>::max(), &last)) {
      std::fprintf(stderr, "cdrsim: trace takes a whole number of lines from 0 (all) to %d, not '%s'\n",
                   std::numeric_limits<int>::max(), vexa::base::EscapeForDisplay(args[2]).c_str());
      return 2;
    }
    return Trace(folder, static_cast<int>(last));
  }
  return Usage("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  return vexa::base::StatusUnlessStopping(Run(argc, argv));
}
