// cdr-cli: the recorder layer by hand, through the same "CDR4BASE" and
// "CDR4COMS" library objects the disc engine fetches from discpakm2.
//
//   cdr-cli [--sim FOLDER] [--log FILE] [-d N] COMMAND ...
//     drives                      every device with its class, capability and quirk words
//     disc                        disc information and the next writable track
//     toc                         the table of contents
//     blank [--full]              erases a rewritable disc and waits until the drive is idle
//     write [--mode1|--xa] [--speed X] [--test] [--open] FILE
//                                 writes FILE as one data track, track-at-once, and closes
//                                 the session (left open for more with --open)
//     audio --sao|--raw [--title T] [--performer P] [--gap SECTORS] [--test]
//           WAV[=TITLE[/PERFORMER]] ...
//                                 an audio disc from 44.1 kHz 16-bit stereo WAV files,
//                                 session-at-once or raw, with CD-TEXT when titles are given
//     format-fp [--packet N]      formats a blank CD-RW for fixed packets of N blocks (32)
//     packet-write [--at ADDRESS] FILE
//                                 writes FILE in packets into the formatted track from ADDRESS
//
// Without --sim the transport is VEXA_SCSI_TRANSPORT, else the registry's
// SCSI_TRANSPORT, else the machine's drives.
//
// A file to write must be a regular file that fits the room the disc has
// left, as the drive tells it; anything else is refused by name, with its
// size and the room, before the first write (status 1, the disc as it was).
// So is a track or session for a closed disc, a packet write from a block
// where no packet starts, and a --sim FOLDER that is not there.
//
// The whole command line is read before anything is opened: an unknown
// command or option, a number out of its range or not a number at all (read
// whole, never wrapped) is refused with status 2.
//
// --log FILE: the recorder layer's drive-command log, begun anew each run.
// Its first line is the time and kLogHeader, so a log of this tool can be
// told from any other file: an existing FILE is emptied only when it is such
// a log (or empty). Any other file, a file the command reads, a file of a
// simulated recorder's folder (of the run's recorder and the registry's,
// however the run's was chosen, by any name: the folder and every file in
// it are known by their identity, not their path; and of any folder that
// holds a recorder's drive.conf or disc.state, whichever recorder the run
// uses), a link or anything but a regular file of the user's own is refused
// (status 2) before a drive is opened, and stays as it was; so is a log that
// cannot be opened. A log the file system did not take in full (a full
// disk) is said at the end, and the run fails.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "disclib/recorder/CDR4BASE.h"
#include "disclib/recorder/CDR4COMS.h"
#include "disclib/recorder/CdText.h"
#include "disclib/recorder/CdrUtil.h"
#include "disclib/recorder/SessionLayout.h"
#include "disclib/vcd/DiscpakLibrary.h"
#include "idl/ProductKey.h"
#include "platform/base/CommandLine.h"
#include "platform/base/File.h"
#include "platform/base/Overlap.h"
#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/scsi/SimFolder.h"

namespace {

using discpak::SessionLayout;

CDR4BASE* g_base = nullptr;
CDR4COMS* g_coms = nullptr;

constexpr char kUsage[] =
    "usage: cdr-cli [--sim FOLDER] [--log FILE] [-d N] COMMAND\n"
    "  drives | disc | toc | blank [--full]\n"
    "  write [--mode1|--xa] [--speed X] [--test] [--open] FILE\n"
    "  audio --sao|--raw [--title T] [--performer P] [--gap SECTORS] WAV[=TITLE[/PERFORMER]]...\n"
    "  format-fp [--packet N] | packet-write [--at ADDRESS] FILE\n";

constexpr char kHelp[] =
    "\n"
    "  --sim FOLDER  use the simulated recorder kept in FOLDER (made with cdrsim)\n"
    "  --log FILE    write the drive-command log to FILE, begun anew each run. Its\n"
    "                first line is the time and \"cdr-cli drive-command log\"; an\n"
    "                existing FILE is emptied only when it is empty or begins with\n"
    "                that line. Any other file, a file the command reads, a file in\n"
    "                a simulated recorder's folder, a symbolic link, or anything\n"
    "                but a regular file of your own is refused and left as it is.\n"
    "  -d N          the drive, 0 to 63 (0 first)\n"
    "  --speed X     the write speed, 1 to 255 (x)\n"
    "  --gap N       the pause before each track after the first, 0 to 404849 sectors\n"
    "  --packet N    the packet size, 1 to 32 blocks\n"
    "  --at N        the block of the packet track to write from, 0 to 404849\n"
    "\n"
    "exit status: 0 done, 1 failed (also when the log was not written in full),\n"
    "2 bad command line or a refused log\n";

// The first line of every log this tool writes holds this text after the
// time ("SSSS.SSS  ", whose first character is "F" when the line ended a
// block the log wrote).
constexpr char kLogHeader[] = "cdr-cli drive-command log";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A failure of the drive's work. After a stop signal the failure may be the
// stop's own doing (it removed the files the work writes): the stop is what
// the tool ends with then, never the failure.
int Fail(I_CDRClass* drive, const char* what) {
  vexa::base::EndIfStopping();
  const char* error = drive ? g_base->CDR4_GetLastError(drive, nullptr) : nullptr;
  std::fprintf(stderr, "cdr-cli: %s%s%s\n", what, error ? ": " : "", error ? error : "");
  return 1;
}

std::string CapNames(DWORD caps) {
  static const std::pair<DWORD, const char*> kNames[] = {
      {CDRF_READCDDA, "READCDDA"}, {CDRF_CDDAACCURATE, "CDDAACCURATE"}, {CDRF_SUBCODE, "SUBCODE"},
      {CDRF_RAWSUBCODE, "RAWSUBCODE"}, {CDRF_READC2, "READC2"}, {CDRF_CDTEXT, "CDTEXT"}, {CDRF_CDR, "CDR"},
      {CDRF_CDRW, "CDRW"}, {CDRF_WRITETAO, "WRITETAO"}, {CDRF_WRITESAO, "WRITESAO"},
      {CDRF_WRITECDTEXT, "WRITECDTEXT"}, {CDRF_WRITERAW, "WRITERAW"}, {CDRF_BURNPROOF, "BURNPROOF"},
      {CDRF_METHOD2, "METHOD2"}, {CDRF_ISRC, "ISRC"}, {CDRF_UPC, "UPC"}, {CDRF_WRITEDAO, "WRITEDAO"},
      {CDRF_OVERBURN, "OVERBURN"}, {CDRF_WRITERSCODE, "WRITERSCODE"}, {CDRF_WRITECSCODE, "WRITECSCODE"},
      {CDRF_STONEFORD, "STONEFORD"}, {CDRF_MMC3, "MMC3"}, {CDRF_DVDR, "DVDR"}, {CDRF_DVDRW, "DVDRW"},
      {CDRF_DvdPrw, "DvdPrw"}};
  std::string s;
  for (const auto& [bit, name] : kNames) {
    if (caps & bit) s += (s.empty() ? "" : " ") + std::string(name);
  }
  return s;
}

// A name given on the command line as messages show it.
std::string Quoted(const std::string& path) { return "'" + vexa::base::EscapeForDisplay(path) + "'"; }

DWORD HostLong(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

// What the command line asks for, read whole before anything is opened.
struct Job {
  std::string command;
  bool full = false;                   // blank
  bool xa = false, open = false;       // write
  bool test = false;                   // write, audio
  LONG speed = 0;                      // write: 0 keeps the drive's speed
  std::string file;                    // write, packet-write
  bool sao = false, raw = false;       // audio
  LONG gap = 150;
  std::string title, performer;
  std::vector<std::string> wavs;       // WAV[=TITLE[/PERFORMER]]
  LONG packet = 32;                    // format-fp
  LONG at = 0;                         // packet-write

  // The files the command reads.
  std::vector<std::string> Inputs() const {
    std::vector<std::string> inputs;
    if (!file.empty()) inputs.push_back(file);
    for (const std::string& w : wavs) inputs.push_back(w.substr(0, w.find('=')));
    return inputs;
  }
};

// Why the value of option is refused ("" when it is taken into *value).
std::string NumberRefusal(const std::string& option, const std::string& text, long long low, long long high,
                          LONG* value) {
  long long v = 0;
  if (vexa::base::ParseWholeNumber(text, low, high, &v)) {
    *value = static_cast<LONG>(v);
    return std::string();
  }
  return option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
         vexa::base::EscapeForDisplay(text) + "'";
}

// Every option of the tool and its commands; the command says which it
// takes.
constexpr vexa::base::CommandOption kOptions[] = {
    {"--sim", true},  {"--log", true},   {"-d", true},        {"--full"},         {"--mode1"},
    {"--xa"},         {"--speed", true}, {"--test"},          {"--open"},         {"--sao"},
    {"--raw"},        {"--title", true}, {"--performer", true}, {"--gap", true}, {"--packet", true},
    {"--at", true}};

// Reads the command (the first operand) and what it takes into *job. False
// when the line is not what the command takes: *why says what is wrong, or
// is empty when the usage says it.
bool ParseJob(const vexa::base::CommandLine& line, Job* job, std::string* why) {
  if (line.operands.empty()) return false;
  const std::string& command = line.operands[0];
  const std::vector<std::string> args(line.operands.begin() + 1, line.operands.end());
  job->command = command;
  // The options every command takes, and the command's own.
  auto only = [&](std::initializer_list<std::string_view> own) {
    std::vector<std::string_view> names = {"--sim", "--log", "-d"};
    names.insert(names.end(), own.begin(), own.end());
    for (const auto& given : line.options) {
      if (std::find(names.begin(), names.end(), given.name) == names.end()) {
        *why = command + " takes no " + given.name;
        return false;
      }
    }
    return true;
  };
  auto number = [&](const char* option, long long low, long long high, LONG* value) {
    if (line.Has(option) && why->empty()) *why = NumberRefusal(option, line.Value(option), low, high, value);
    return why->empty();
  };
  if (command == "drives" || command == "disc" || command == "toc") return only({}) && args.empty();
  if (command == "blank") {
    job->full = line.Has("--full");
    return only({"--full"}) && args.empty();
  }
  if (command == "write") {
    if (!only({"--mode1", "--xa", "--speed", "--test", "--open"})) return false;
    // The last of --mode1 and --xa counts.
    for (const auto& given : line.options) {
      if (given.name == "--mode1" || given.name == "--xa") job->xa = given.name == "--xa";
    }
    job->test = line.Has("--test");
    job->open = line.Has("--open");
    if (!number("--speed", 1, 255, &job->speed)) return false;
    if (args.size() != 1) return false;
    job->file = args[0];
    return !job->file.empty();
  }
  if (command == "audio") {
    if (!only({"--sao", "--raw", "--test", "--title", "--performer", "--gap"})) return false;
    job->sao = line.Has("--sao");
    job->raw = line.Has("--raw");
    job->test = line.Has("--test");
    job->title = line.Value("--title");
    job->performer = line.Value("--performer");
    if (!number("--gap", 0, kCdLastAddress, &job->gap)) return false;
    job->wavs = args;
    return job->sao != job->raw && !job->wavs.empty() && job->wavs.size() <= 99;
  }
  if (command == "format-fp") return only({"--packet"}) && number("--packet", 1, 32, &job->packet) && args.empty();
  if (command == "packet-write") {
    if (!only({"--at"}) || !number("--at", 0, kCdLastAddress, &job->at) || args.size() != 1) return false;
    job->file = args[0];
    return !job->file.empty();
  }
  *why = "unknown command " + vexa::base::EscapeForDisplay(command);
  return false;
}

int Drives() {
  int found = 0;
  for (int d = 0; d < 64 && g_coms->COMS_GetDeviceType(d) != 255; ++d) {
    ++found;
    I_CDRClass* drive = g_base->CDR4_CreateDrive(d);
    if (!drive) {
      const std::string problem = COMS_GetDeviceProblem(d);
      std::printf("%d: %s\n", d, problem.empty() ? "no drive class" : problem.c_str());
      continue;
    }
    char inquiry[32] = {};
    g_base->CDR4_GetInquiry(drive, inquiry);
    const DWORD caps = g_base->CDR4_GetDriveCaps(drive);
    const ComsDeviceInfo* info = g_coms->COMS_GetDeviceInfo(d);
    std::printf("%d: %s  %s%s\n   CDRF %08lx %s\n", d, inquiry, info ? info->text : "",
                g_base->CDR4_GetDriveDB(drive) ? ", database entry" : "", static_cast<unsigned long>(caps),
                CapNames(caps).c_str());
    std::printf("   write speed %ld, read speed %ld\n", static_cast<long>(g_base->CDR4_SpeedQuery(drive, 2048)),
                static_cast<long>(g_base->CDR4_ReadSpeedQuery(drive, 2048)));
    g_base->CDR4_DeleteDrive(drive);
  }
  if (found == 0) std::printf("no drives\n");
  return 0;
}

int Disc(I_CDRClass* drive) {
  BYTE info[32];
  if (g_base->CDR4_IsDiscBlank(drive, info) != 0) return Fail(drive, "cannot read the disc information");
  static const char* const kStatus[] = {"blank", "incomplete", "complete", "other"};
  std::printf("disc: %s%s, %d session(s), tracks %d-%d, disc type %02x\n", kStatus[info[2] & 3],
              (info[2] & 0x10) ? ", erasable" : "", info[4], info[5], info[6], info[8]);
  BYTE track[36];
  if (g_base->CDR4_ReadTrackInfo(drive, 255, track) == 0) {
    std::printf("next track %d: start %lu, next writable %lu, free %lu blocks\n", track[2],
                static_cast<unsigned long>(HostLong(track + 8)), static_cast<unsigned long>(HostLong(track + 12)),
                static_cast<unsigned long>(HostLong(track + 16)));
  } else {
    std::printf("no writable track\n");
  }
  return 0;
}

int Toc(I_CDRClass* drive) {
  std::vector<BYTE> toc(804);
  DWORD length = 804;
  if (g_base->CDR4_QueryDisc(drive, CDRQ_TOC, &length, toc.data()) != 0) return Fail(drive, "cannot read the TOC");
  WORD n;
  std::memcpy(&n, toc.data(), 2);
  std::printf("tracks %d-%d\n", toc[2], toc[3]);
  for (DWORD at = 4; at + 8 <= n + 2u && at + 8 <= 804; at += 8) {
    const BYTE* d = toc.data() + at;
    const DWORD address = HostLong(d + 4);
    if (d[2] == 0xAA) {
      std::printf("lead-out at %lu\n", static_cast<unsigned long>(address));
    } else {
      std::printf("track %02d: %s at %lu\n", d[2], (d[1] & 0x04) ? "data" : "audio",
                  static_cast<unsigned long>(address));
    }
  }
  return 0;
}

int Blank(I_CDRClass* drive, bool full) {
  const LONG r = g_base->CDR4_BlankDisc(drive, full ? 1 : 0);
  if (r == 6) return Fail(drive, "this drive cannot blank discs");
  if (r != 0) return Fail(drive, "blanking failed");
  // The drive answers at once and blanks on its own; ask it every half
  // second until it is idle (a full blank of a real disc takes minutes).
  for (int polls = 0; !g_base->CDR4_IsIdle(drive); ++polls) {
    if (polls > 2 * 60 * 30) return Fail(drive, "the drive did not finish blanking");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::printf("blanked\n");
  return 0;
}

// The blocks the disc has left from its next writable address, as the drive
// tells them; false when it does not tell (no writable track: the drive
// then refuses the track itself).
bool RoomLeft(I_CDRClass* drive, std::uint64_t* blocks) {
  BYTE track[36] = {};
  if (g_base->CDR4_ReadTrackInfo(drive, 255, track) != 0 || (track[7] & 0x01) == 0) return false;
  const auto free = static_cast<std::int32_t>(HostLong(track + 16));
  if (free < 0) return false;
  *blocks = static_cast<std::uint64_t>(free);
  return true;
}

// Why what is to be written does not fit the room the disc has left ("" when
// it fits, or when the drive does not tell): said before the first write,
// so that a disc too small for it stays as it was. what names it with its
// size in sectors, each of which holds sectorBytes of it.
std::string NoRoom(I_CDRClass* drive, const std::string& what, std::uint64_t blocks, std::uint64_t sectorBytes) {
  std::uint64_t room = 0;
  if (!RoomLeft(drive, &room) || blocks <= room) return std::string();
  return what + ", and the disc has room for " + std::to_string(room) + " sectors (" +
         std::to_string(room * sectorBytes) + " bytes); nothing was written";
}

// Why nothing more can be written to the disc ("" when something can): a
// disc whose last session was closed for good takes no new track or
// session. Said before the first write, the disc left as it was.
std::string ClosedDisc(I_CDRClass* drive) {
  BYTE info[32] = {};
  // The disc information's status field (byte 2, bits 0-1): 2 complete.
  if (g_base->CDR4_IsDiscBlank(drive, info) != 0 || (info[2] & 0x03) != 2) return std::string();
  return std::string("the disc in the drive is closed: nothing more can be written to it") +
         ((info[2] & 0x10) ? " until it is blanked" : "") + "; nothing was written";
}

int Write(I_CDRClass* drive, const Job& job) {
  const bool xa = job.xa, test = job.test, open = job.open;
  const LONG speed = job.speed;
  const std::string& file = job.file;
  // Only a regular file is written, and only when it fits: a folder or a
  // device has no size to check, a FIFO may never end, and a track longer
  // than the room left is written until the drive stops, which loses the
  // disc. Nothing is sent to the drive before both are known.
  vexa::base::InputFile in;
  if (!in.OpenRegular(file)) {
    std::fprintf(stderr, "cdr-cli: %s; nothing was written\n", in.Error().c_str());
    return 1;
  }
  const std::uint64_t bytes = in.Size();
  const std::uint64_t blocks = (bytes + 2047) / 2048;
  if (bytes == 0) {
    std::fprintf(stderr, "cdr-cli: %s is empty: a track needs at least one sector; nothing was written\n",
                 Quoted(file).c_str());
    return 1;
  }
  if (const std::string why = ClosedDisc(drive); !why.empty()) {
    std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
    return 1;
  }
  if (const std::string why = NoRoom(drive,
                                     Quoted(file) + " is " + std::to_string(bytes) + " bytes (" +
                                         std::to_string(blocks) + " sectors)",
                                     blocks, 2048);
      !why.empty()) {
    std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
    return 1;
  }
  if (speed > 0) g_base->CDR4_SpeedQuery(drive, speed);
  const LONG type = xa ? CDR_TRACK_MODE2_FORM2 : CDR_TRACK_MODE1;
  const LONG size = xa ? 2332 : 2048;
  if (g_base->CDR4_StartTAO(drive, 255, type, (test ? CDR_TESTWRITE : 0) | CDR_BURNPROOF, nullptr, nullptr) != 0) {
    return Fail(drive, "cannot start the track");
  }
  // Mode 2 units are form 1 data sectors: an 8-byte subheader, then 2048 bytes.
  // The file is written as long as it was when its room was checked.
  std::vector<BYTE> block(static_cast<std::size_t>(size) * 16);
  long sectors = 0;
  std::uint64_t left = bytes;
  bool refused = false, shrank = false;
  while (left > 0 && !refused && !shrank) {
    std::fill(block.begin(), block.end(), 0);
    LONG n = 0;
    for (; n < 16 && left > 0; ++n) {
      BYTE* unit = block.data() + static_cast<std::size_t>(n) * size;
      BYTE* data = xa ? unit + 8 : unit;
      if (xa) {
        unit[2] = unit[6] = 0x08;
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 2048));
      if (in.ReadSome(data, want) != static_cast<long long>(want)) {
        shrank = true;
        break;
      }
      left -= want;
    }
    if (n == 0) break;
    if (g_base->CDR4_WriteTAO(drive, size, n, block.data()) != 0) {
      refused = true;
      break;
    }
    sectors += n;
  }
  const LONG finished = g_base->CDR4_FinishTAO(drive);
  if (shrank) {
    vexa::base::EndIfStopping();
    std::fprintf(stderr, "cdr-cli: %s\n",
                 in.Error().empty() ? (Quoted(file) + " became shorter while it was written").c_str()
                                    : in.Error().c_str());
    return Fail(drive, "the track failed");
  }
  if (refused || finished != 0) return Fail(drive, "the track failed");
  std::printf("wrote %ld sectors\n", sectors);
  if (!test && g_base->CDR4_CloseSession(drive, xa ? 0x20 : 0x00, open ? 0 : 1) != 1) {
    return Fail(drive, "cannot close the session");
  }
  return 0;
}

// The most a CD holds, in bytes of 2352-byte sectors, and room for a file's
// headers: no file larger than this can be written to one disc, so none is
// read into memory.
constexpr std::uint64_t kMostAFileCanBe = std::uint64_t(kCdLastAddress + 1) * 2352 + (1u << 20);

// The PCM of a WAV file: 44.1 kHz, 16-bit, stereo only.
bool ReadWav(const std::string& path, std::vector<BYTE>* pcm, std::string* error) {
  std::string whole;
  if (!vexa::base::ReadRegularFile(path, kMostAFileCanBe, &whole, error)) return false;
  const std::span<const BYTE> file(reinterpret_cast<const BYTE*>(whole.data()), whole.size());
  auto u32 = [&](std::size_t at) { return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (DWORD(file[at + 3]) << 24); };
  auto u16 = [&](std::size_t at) { return static_cast<DWORD>(file[at] | (file[at + 1] << 8)); };
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    *error = path + " is no WAV file";
    return false;
  }
  bool format = false;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const DWORD size = u32(at + 4);
    if (size > file.size() - at - 8) {
      *error = path + ": a chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16) {
      if (u16(at + 8) != 1 || u16(at + 10) != 2 || u32(at + 12) != 44100 || u16(at + 22) != 16) {
        *error = path + " is not 44.1 kHz 16-bit stereo PCM";
        return false;
      }
      format = true;
    } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
      if (!format) break;
      pcm->assign(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at + 8 + size));
      return true;
    }
    at += 8 + size + (size & 1);
  }
  *error = path + " has no PCM data";
  return false;
}

int Audio(I_CDRClass* drive, const Job& job) {
  const bool raw = job.raw, test = job.test;
  const LONG gap = job.gap;
  std::vector<std::string> titles{job.title}, performers{job.performer};
  const std::vector<std::string>& files = job.wavs;
  std::vector<std::vector<BYTE>> pcm;
  std::vector<SessionLayout::Track> tracks;
  bool text = !titles[0].empty() || !performers[0].empty();
  for (const std::string& f : files) {
    // FILE=TITLE/PERFORMER
    const auto eq = f.find('=');
    const std::string path = f.substr(0, eq);
    std::string title, performer;
    if (eq != std::string::npos) {
      const std::string t = f.substr(eq + 1);
      const auto slash = t.find('/');
      title = t.substr(0, slash);
      if (slash != std::string::npos) performer = t.substr(slash + 1);
      text = true;
    }
    titles.push_back(title);
    performers.push_back(performer);
    std::vector<BYTE> samples;
    std::string error;
    if (!ReadWav(path, &samples, &error)) {
      std::fprintf(stderr, "cdr-cli: %s\n", vexa::base::EscapeForDisplay(error).c_str());
      return 1;
    }
    samples.resize((samples.size() + 2351) / 2352 * 2352, 0);
    SessionLayout::Track t;
    t.pause = gap;
    t.length = static_cast<LONG>(samples.size() / 2352);
    if (t.length < 300) t.length = 300, samples.resize(300 * 2352, 0);  // at least 4 seconds
    tracks.push_back(t);
    pcm.push_back(std::move(samples));
  }
  SessionLayout layout(tracks, 0x00);
  if (!layout.Problem().empty()) {
    std::fprintf(stderr, "cdr-cli: the tracks do not fit on a disc: %s\n", layout.Problem().c_str());
    return 1;
  }
  if (text) {
    const std::vector<BYTE> record = BuildCdTextRecord(titles, performers, 1, static_cast<int>(files.size()));
    if (record.empty()) {
      std::fprintf(stderr, "cdr-cli: the CD-TEXT is too long\n");
      return 1;
    }
    layout.SetCDText(record);
  }
  if (const std::string why = ClosedDisc(drive); !why.empty()) {
    std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
    return 1;
  }
  // The session is written whole from the disc's start: the tracks with
  // their pauses must fit the room the blank has.
  std::string names;
  for (const std::string& f : files) names += (names.empty() ? "" : ", ") + Quoted(f.substr(0, f.find('=')));
  if (const std::string why =
          NoRoom(drive,
                 "the tracks of " + names + " take " + std::to_string(layout.LeadOut()) + " sectors with their pauses",
                 static_cast<std::uint64_t>(layout.LeadOut()), 2352);
      !why.empty()) {
    std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
    return 1;
  }
  const LONG flags = (test ? CDR_TESTWRITE : 0) | CDR_BURNPROOF | (raw ? CDR_FORCERAW : 0);
  if (g_base->CDR4_StartSAO(drive, &layout, flags) != 0) return Fail(drive, "cannot start the session");
  // The stream: each track's pause as silence, then its samples.
  bool refused = false;
  std::vector<BYTE> silence(2352 * 16, 0);
  auto put = [&](const BYTE* data, LONG count) {
    for (LONG at = 0; at < count && !refused; at += 16) {
      const LONG n = std::min<LONG>(16, count - at);
      refused = g_base->CDR4_WriteSAO(drive, CDR_TRACK_AUDIO, 2352, n, data ? data + static_cast<std::size_t>(at) * 2352
                                                                             : silence.data()) != 0;
    }
  };
  for (std::size_t t = 0; t < tracks.size() && !refused; ++t) {
    put(nullptr, t == 0 ? 150 : tracks[t].pause);
    put(pcm[t].data(), tracks[t].length);
  }
  const LONG finished = g_base->CDR4_FinishSAO(drive);
  if (refused || finished != 0) return Fail(drive, "the session failed");
  std::printf("wrote %zu tracks, lead-out at %ld\n", tracks.size(), static_cast<long>(layout.LeadOut()));
  return 0;
}

int FormatFP(I_CDRClass* drive, const Job& job) {
  const LONG packet = job.packet;
  const LONG r = drive->FormatDiscFP(packet);
  if (r == 6) return Fail(drive, "this drive cannot format CD-RW discs");
  if (r != 0) return Fail(drive, "formatting failed");
  std::printf("formatted for packets of %ld blocks\n", static_cast<long>(packet));
  return 0;
}

int PacketWrite(I_CDRClass* drive, const Job& job) {
  const LONG at = job.at;
  const std::string& file = job.file;
  std::string whole, why;
  if (!vexa::base::ReadRegularFile(file, kMostAFileCanBe, &whole, &why)) {
    std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
    return 1;
  }
  std::string& data = whole;
  LONG packet = 0, start = 0, size = 0;
  if (drive->StartFP(1, &packet, &start, &size) != 0) return Fail(drive, "no fixed-packet track to write");
  // Packets start where the track's packets do: the drive takes no write
  // from elsewhere.
  if (at % packet != 0) {
    drive->FinishFP();
    const LONG before = at / packet * packet;
    std::fprintf(stderr,
                 "cdr-cli: --at %ld is not the start of a packet: the track is written in packets of %ld blocks, "
                 "from a block that is a multiple of %ld (%ld or %ld); nothing was written\n",
                 static_cast<long>(at), static_cast<long>(packet), static_cast<long>(packet), static_cast<long>(before),
                 static_cast<long>(before + packet));
    return 1;
  }
  const std::size_t bytes = static_cast<std::size_t>(packet) * 2048;
  const std::size_t given = data.size();
  data.resize((data.size() + bytes - 1) / bytes * bytes, 0);
  // Every packet must land inside the formatted track: one past its end
  // would be refused after the packets before it were written.
  const std::uint64_t blocks = data.size() / 2048;
  if (size >= 0 && static_cast<std::uint64_t>(at) + blocks > static_cast<std::uint64_t>(size)) {
    drive->FinishFP();
    std::fprintf(stderr,
                 "cdr-cli: %s is %zu bytes (%llu blocks in packets of %ld), and the packet track has room for %lld "
                 "blocks from block %ld; nothing was written\n",
                 Quoted(file).c_str(), given, static_cast<unsigned long long>(blocks), static_cast<long>(packet),
                 std::max<long long>(0, static_cast<long long>(size) - at), static_cast<long>(at));
    return 1;
  }
  LONG failed = 0, failedAt = -1;
  for (std::size_t off = 0; off < data.size() && !failed; off += bytes) {
    const LONG address = start + at + static_cast<LONG>(off / 2048);
    failed = drive->WriteFP(address, packet, reinterpret_cast<BYTE*>(data.data()) + off);
    if (failed) failedAt = address;
  }
  const LONG finished = drive->FinishFP();
  if (failed) return Fail(drive, ("the packet at block " + std::to_string(failedAt) + " was not written").c_str());
  if (finished) return Fail(drive, "the drive did not finish writing the packets");
  std::printf("wrote %zu blocks at %ld in packets of %ld\n", data.size() / 2048, static_cast<long>(start + at),
              static_cast<long>(packet));
  return 0;
}

// The simulated recorders the settings name: the one --sim or
// VEXA_SCSI_TRANSPORT gives the run, and the registry's, which the run
// still reaches by its path when it is given another.
std::vector<std::string> Recorders() { return vexa::scsi::sim::ConfiguredRecorderFolders(kProductKey); }

// Whether the file's first line is the one this tool's logs begin with.
bool IsOwnLog(const std::string& path, bool* empty, std::string* why) {
  vexa::base::InputFile in;
  if (!in.OpenRegular(path)) {
    *why = in.Error();
    return false;
  }
  *empty = in.Size() == 0;
  char head[80] = {};
  const long long got = in.ReadSome(head, sizeof head);
  const std::size_t textAt = 10, length = sizeof kLogHeader - 1;
  if (got < static_cast<long long>(textAt + length)) return false;
  return head[4] == '.' && head[8] == ' ' && head[9] == ' ' && std::memcmp(head + textAt, kLogHeader, length) == 0;
}

// Why the log may not be written to path ("" when it may): it would replace
// a file the command reads, a simulated recorder's file or one that is no
// log of this tool.
std::string LogRefusal(const std::string& path, const std::vector<std::string>& inputs) {
  if (const std::string held = vexa::base::OverlappedInput(path, inputs); !held.empty()) {
    return "the log " + Quoted(path) + " is the input " + Quoted(held) + "; give another log file";
  }
  if (const std::string clash = vexa::scsi::sim::RecorderFileClash(path, Recorders()); !clash.empty()) {
    return "the log " + Quoted(path) + " " + clash + "; give another log file";
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::string();
    return "cannot use " + Quoted(path) + " as the log: " + std::strerror(errno);
  }
  if (S_ISLNK(st.st_mode)) return Quoted(path) + " is a symbolic link; no log is written through it";
  if (!S_ISREG(st.st_mode)) {
    return Quoted(path) + " is " + vexa::base::FileKindName(st.st_mode) +
           (st.st_uid != ::geteuid() ? " of another user" : "") + ", not a log file";
  }
  if (st.st_uid != ::geteuid()) return Quoted(path) + " belongs to another user; no log is written into it";
  if (const std::string same = vexa::base::InputWithSameContent(path, inputs); !same.empty()) {
    return "the log " + Quoted(path) + " holds the same bytes as the input " + Quoted(same) +
           " (the same file seen through another mount, or a copy); give another log file";
  }
  bool empty = false;
  std::string why;
  if (IsOwnLog(path, &empty, &why) || (why.empty() && empty)) return std::string();
  if (!why.empty()) return why;
  return Quoted(path) + " is not a log of cdr-cli (its first line does not read \"" + kLogHeader +
         "\"); it is left as it is: give a new file or an earlier log";
}

// Why the folder --sim names cannot be a simulated recorder's ("" when it
// can, or when --sim is not given).
std::string SimFolderRefusal(const vexa::base::CommandLine& line) {
  if (!line.Has("--sim")) return std::string();
  const std::string folder = line.Value("--sim");
  struct stat st {};
  std::string why;
  if (::stat(folder.c_str(), &st) != 0) {
    why = errno == ENOENT ? std::string("does not exist") : std::string("cannot be used: ") + std::strerror(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    why = "is " + vexa::base::FileKindName(st.st_mode) + ", not a folder";
  } else {
    return std::string();
  }
  return "the simulated recorder's folder " + Quoted(folder) + " (--sim) " + why + "; cdrsim create FOLDER makes one";
}

// Why drive n cannot be had: what the transport knows against it (another
// program holds it), else that there is no such drive.
std::string NoDrive(LONG n) {
  const std::string problem = COMS_GetDeviceProblem(n);
  if (!problem.empty()) return "drive " + std::to_string(n) + ": " + problem;
  std::string text = "no drive " + std::to_string(n);
  if (n >= COMS_GetNumDevices()) {
    const std::string transport = COMS_GetProblem();
    if (!transport.empty()) text += " (" + transport + ")";
  }
  return text;
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  const vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, kOptions);
  if (line.help) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "cdr-cli: %s\n", vexa::base::EscapeForDisplay(line.error).c_str());
    return Usage();
  }
  LONG device = 0;
  // The transport numbers at most 64 devices.
  if (line.Has("-d")) {
    if (const std::string why = NumberRefusal("-d", line.Value("-d"), 0, 63, &device); !why.empty()) {
      std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
      return 2;
    }
  }
  if (line.Has("--sim")) setenv("VEXA_SCSI_TRANSPORT", ("sim:" + line.Value("--sim")).c_str(), 1);
  const std::string log = line.Value("--log");
  if (line.operands.empty()) return Usage();
  Job job;
  {
    std::string why;
    if (!ParseJob(line, &job, &why)) {
      if (why.empty()) return Usage();
      std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
      return 2;
    }
  }
  const std::string& command = job.command;
  // The log is checked, and opened, before a drive is opened: a refused run
  // changes nothing, not even the drive's trace. Its first line is the one
  // that tells it from any other file.
  if (!log.empty()) {
    if (const std::string why = LogRefusal(log, job.Inputs()); !why.empty()) {
      std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
      return 2;
    }
  }
  // The recorder's folder is the user's own word: one that is not there is
  // said as such, not as a setting of the environment, before the log is
  // begun.
  if (const std::string why = SimFolderRefusal(line); !why.empty()) {
    std::fprintf(stderr, "cdr-cli: %s\n", why.c_str());
    return 1;
  }
  if (!log.empty()) {
    COMS_StartLog(log.c_str(), 0);
    if (const std::string why = COMS_GetLogProblem(); !why.empty()) {
      std::fprintf(stderr, "cdr-cli: no log can be written: %s\n", why.c_str());
      return 2;
    }
    COMS_Log(kLogHeader);
  }
  g_coms = static_cast<CDR4COMS*>(DLL_LL_GetLibObject("CDR4COMS"));
  g_base = static_cast<CDR4BASE*>(DLL_LL_GetLibObject("CDR4BASE"));
  int result = 0;
  if (!g_coms || !g_base || g_coms->version1 != 104 || g_base->version1 != 107) {
    std::fprintf(stderr, "cdr-cli: the disc library has no recorder objects\n");
    result = 1;
  } else if (command == "drives") {
    result = Drives();
  } else {
    I_CDRClass* drive = g_base->CDR4_CreateDrive(device);
    if (!drive) {
      std::fprintf(stderr, "cdr-cli: %s\n", NoDrive(device).c_str());
      result = 1;
    } else {
      if (command == "disc") result = Disc(drive);
      else if (command == "toc") result = Toc(drive);
      else if (command == "blank") result = Blank(drive, job.full);
      else if (command == "write") result = Write(drive, job);
      else if (command == "audio") result = Audio(drive, job);
      else if (command == "format-fp") result = FormatFP(drive, job);
      else if (command == "packet-write") result = PacketWrite(drive, job);
      g_base->CDR4_DeleteDrive(drive);
    }
  }
  // A log the file system did not take in full is no log of the run.
  if (!log.empty()) {
    COMS_StopLog();
    if (const std::string why = COMS_GetLogProblem(); !why.empty()) {
      std::fprintf(stderr, "cdr-cli: the log %s is incomplete: %s\n", Quoted(log).c_str(), why.c_str());
      if (result == 0) result = 1;
    }
  }
  if (g_base) DLL_LL_ReleaseObject(g_base);
  if (g_coms) DLL_LL_ReleaseObject(g_coms);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  return vexa::base::StatusUnlessStopping(Run(argc, argv));
}
