// vcd-mkimage: makes a Video CD disc image from a description, through the
// "DISCPAK" library object's ISO-format object, and burns it track-at-once
// onto a simulated recorder as the engine's burn worker burns a disc: track 1
// from the image stream, each MPEG track through the burn worker's own track
// writer (VCDTrackWriter.h), a padding track up to sector 50000, and the
// closed CD-ROM XA session. The recorder's image becomes OUT.bin.
//
//   vcd-mkimage [--no-pad] DESCRIPTION OUT.bin      (OUT.cue beside it)
//
// The description, one item a line ('#' starts a comment; fields are
// separated by blanks, and a field with blanks is put in double quotes):
//   fs 0|1|2                         ISO 9660 / with Joliet / long names
//   volume VOLUME_ID                 the volume identifier
//   file SOURCE DISC_PATH [ALT_PATH] a file of the ISO tree
//   link SOURCE DISC_PATH            a hard link to a file added before
//   dual SOURCE1 SOURCE2 DISC_PATH   a dual (associated) pair
//   segment FILE CONTENT [NAME]      a segment play item (an MPEG still)
//   track FILE FLAG [NAME]           an MPEG track (flag 0: PAL)
//   lists LOT.VCD PSD.VCD MAX_LIST_ID
//
// A description that cannot be read (a folder, a FIFO, one larger than any
// description) or that names no file, segment or track is refused before
// anything is written (status 1), and so is an image that does not fit the
// blank CD-R, named with its size and the room; so is an OUT.bin or OUT.cue
// that is one of the files the image is made from, by any name or by its
// bytes (the file seen through another mount, or a copy), or that would land
// among a simulated recorder's files (status 2).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "disclib/vcd/DiscpakLibrary.h"
#include "disclib/vcd/VCDTrackLayout.h"
#include "disclib/vcd/VCDTrackWriter.h"
#include "idl/ProductKey.h"
#include "platform/base/CommandLine.h"
#include "platform/base/File.h"
#include "platform/base/Overlap.h"
#include "platform/base/Path.h"
#include "platform/base/StopRequest.h"
#include "platform/base/Text.h"
#include "platform/scsi/SimFolder.h"
#include "tools/vcd-mkimage/DiscWriter.h"

namespace {

// The largest description an image could use: the image's file-system
// structures take at most 999 sectors, room for some 30,000 files, and a
// line names a file with its place on the disc in a few hundred bytes: at
// 512 bytes a line, 15 MiB. A larger description is refused by its size
// before it is read.
constexpr std::uint64_t kMaxDescriptionBytes = std::uint64_t{16} << 20;

constexpr char kUsage[] = "usage: vcd-mkimage [--no-pad] DESCRIPTION OUT.bin\n";

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "vcd-mkimage: %s\n", vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Names and lines of the user's as messages show them.
std::string Shown(const std::string& text) { return vexa::base::EscapeForDisplay(text); }

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

struct TrackSource {
  std::string path;
  std::uint64_t bytes = 0;  // its size when it was added
};

constexpr std::int32_t kPaddedEnd = 50000;

// What the description names that the image cannot take, with why: no
// regular file (a folder, a FIFO, a device) or nothing there. The name
// alone when it was refused for what it holds.
std::string Refused(const std::string& path) {
  if (std::string why = vexa::base::NotRegularFileReason(path); !why.empty()) return why;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "cannot open '" + path + "': " + std::strerror(errno);
  return path;
}  // the padding track's end

// The sectors the image takes from the disc's start, by the rule its tracks
// are laid out by (VCDTrackLayout.h): track 1, each MPEG track after the
// gap the drive leaves, and the padding track, as WritePaddingTrack makes it.
std::uint64_t ImageEnd(std::uint64_t track1, const std::vector<TrackSource>& tracks, bool pad) {
  std::uint64_t end = track1;
  for (const TrackSource& t : tracks) end += kVCDTrackGapSectors + VCDMpegTrack(t.bytes).total;
  if (!pad) return end;
  const std::uint64_t next = end + kVCDTrackGapSectors;
  if (next >= static_cast<std::uint64_t>(kPaddedEnd)) return end;
  return std::max<std::uint64_t>(next + kVCDMinTrackSectors, kPaddedEnd);
}

// The volume record the engine hands over: dates, then space-padded text.
std::vector<std::uint8_t> VolumeRecord(const std::string& volumeId) {
  std::vector<std::uint8_t> r(752, ' ');
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::uint16_t date[8] = {static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1),
                                 static_cast<std::uint16_t>(tm.tm_wday),        static_cast<std::uint16_t>(tm.tm_mday),
                                 static_cast<std::uint16_t>(tm.tm_hour),        static_cast<std::uint16_t>(tm.tm_min),
                                 static_cast<std::uint16_t>(tm.tm_sec),         0};
  std::memcpy(r.data(), date, 16);
  std::memcpy(r.data() + 16, date, 16);
  const std::string sys = "CD-RTOS CD-BRIDGE";
  std::memcpy(r.data() + 64, sys.data(), sys.size());
  std::memcpy(r.data() + 96, volumeId.data(), std::min<std::size_t>(volumeId.size(), 32));
  const std::string app = "VCD-MKIMAGE";
  std::memcpy(r.data() + 512, app.data(), app.size());
  return r;
}

// Finishes a started track whether or not its writes went through; the
// first failure's text is the one kept.
bool FinishTrack(vexa::vcdmkimage::DiscWriter& disc, bool ok, std::string* error) {
  std::string why;
  const bool finished = disc.FinishTrack(&why);
  if (ok && !finished) *error = why;
  return ok && finished;
}

// One MPEG track, by the burn worker's own track writer.
bool WriteMpegTrack(vexa::vcdmkimage::DiscWriter& disc, const std::string& path, std::string* error) {
  if (!std::ifstream(path, std::ios::binary)) {
    *error = "cannot open track " + path;
    return false;
  }
  if (!disc.StartTrack(kVCDVideoSubheader, error)) return false;
  std::string why;
  const VCDTrackWriteResult written = VCDWriteMpegTrack(
      path,
      [&](const std::uint8_t* units, int count) {
        for (int i = 0; i < count; ++i) {
          if (!disc.WriteUnit(units + static_cast<std::size_t>(i) * kVCDUnitBytes, &why)) return false;
        }
        return true;
      },
      [] { return false; });
  if (!written.ok) *error = why.empty() ? written.error : why;
  const bool ok = FinishTrack(disc, written.ok, error);
  if (!ok) *error = "writing track " + path + " failed: " + *error;
  return ok;
}

// The padding track up to `target`, at least 300 sectors long; none when the
// disc already reaches the target.
bool WritePaddingTrack(vexa::vcdmkimage::DiscWriter& disc, std::int32_t target, std::string* error) {
  const std::int32_t next = disc.NextWritable();
  if (next < 0) {
    *error = "the recorder has no writable track";
    return false;
  }
  if (next >= target) return true;
  const std::int32_t end = target - next < 300 ? next + 300 : target;
  std::uint8_t unit[kVCDUnitBytes] = {};
  std::memcpy(unit, kVCDEmptySubheader, 8);
  if (!disc.StartTrack(kVCDEmptySubheader, error)) return false;
  bool ok = true;
  while (ok && disc.lba() < end) ok = disc.WriteUnit(unit, error);
  return FinishTrack(disc, ok, error);
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  constexpr vexa::base::CommandOption kOptions[] = {{"--no-pad"}};
  const vexa::base::CommandLine given = vexa::base::ReadCommandLine(argc, argv, kOptions);
  if (given.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!given.error.empty()) return Usage(given.error);
  const bool pad = !given.Has("--no-pad");
  const std::vector<std::string>& args = given.operands;
  if (args.size() != 2) return Usage();
  const std::string binPath = args[1];
  const std::string cuePath =
      (binPath.size() > 4 && binPath.compare(binPath.size() - 4, 4, ".bin") == 0 ? binPath.substr(0, binPath.size() - 4)
                                                                                 : binPath) + ".cue";
  // The description is read whole before anything is made: a folder, an
  // unreadable file, one that is no regular file (a FIFO would wait for
  // ever, a device never end), one larger than any description or one
  // that names nothing to put on the disc is refused and no image is
  // written.
  std::string text, why;
  if (!vexa::base::ReadRegularFile(args[0], kMaxDescriptionBytes, &text, &why)) {
    std::fprintf(stderr, "vcd-mkimage: cannot read the description: %s\n", why.c_str());
    return 1;
  }
  std::istringstream desc(text);
  auto* t = static_cast<DISCPAK_LibObject*>(DLL_LL_GetLibObject("DISCPAK"));
  if (!t || t->version != kDiscpakVersion) {
    std::fprintf(stderr, "vcd-mkimage: no DISCPAK library object\n");
    return 1;
  }
  I_VCDClassISOFormat* iso = t->NewVCDClassISOFormat();
  if (!iso) {
    std::fprintf(stderr, "vcd-mkimage: no ISO-format object\n");
    DLL_LL_ReleaseObject(t);
    return 1;
  }
  int rc = 0;
  std::string line, volumeId = "VIDEOCD";
  std::vector<TrackSource> tracks;
  std::vector<std::string> inputs = {args[0]};  // what the image is made from
  int lineNo = 0;
  int contents = 0;  // files, segments and tracks the description names
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "vcd-mkimage: %s:%d: %s\n", Shown(args[0]).c_str(), lineNo, Shown(why).c_str());
    rc = 1;
  };
  while (rc == 0 && std::getline(desc, line)) {
    ++lineNo;
    const std::vector<std::string> f = Fields(line);
    if (f.empty() || f[0][0] == '#') continue;
    const std::string& k = f[0];
    if (k == "file" || k == "dual" || k == "segment" || k == "track") ++contents;
    const auto arg = [&](std::size_t i) { return i < f.size() ? f[i].c_str() : nullptr; };
    if (k == "file" || k == "segment" || k == "track") inputs.push_back(f.size() > 1 ? f[1] : "");
    if (k == "dual" || k == "lists") inputs.insert(inputs.end(), f.begin() + 1, f.begin() + std::min<std::size_t>(f.size(), 3));
    // A number of the line, read whole: "1x" or "abc" is refused, never read
    // in part or as 0, and so is one past what the field holds.
    long long n = 0;
    const auto number = [&](std::size_t i, const std::string& what, long long low, long long high) {
      if (vexa::base::ParseWholeNumber(f[i], low, high, &n)) return true;
      fail(what + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
           vexa::base::EscapeForDisplay(f[i]) + "'");
      return false;
    };
    constexpr long long kInt32Min = std::numeric_limits<std::int32_t>::min();
    constexpr long long kInt32Max = std::numeric_limits<std::int32_t>::max();
    if (k == "fs" && f.size() == 2) {
      if (number(1, "fs", 0, 2) && !iso->SetFileSystemType(static_cast<std::int32_t>(n))) {
        fail("file-system type 0, 1 or 2");
      }
    } else if (k == "volume" && f.size() == 2) {
      volumeId = f[1];
    } else if (k == "file" && (f.size() == 3 || f.size() == 4)) {
      if (!iso->AddFile(arg(1), arg(2), nullptr, arg(3))) fail("file refused: " + Refused(f[1]));
    } else if (k == "link" && f.size() == 3) {
      if (!iso->AddHardLink(arg(1), arg(2), nullptr)) fail("link refused: " + f[2]);
    } else if (k == "dual" && f.size() == 4) {
      if (!iso->AddDualFile(arg(1), arg(2), arg(3), nullptr)) fail("dual file refused: " + f[3]);
    } else if (k == "segment" && (f.size() == 3 || f.size() == 4)) {
      if (!number(2, "a segment's content", 0, 255)) continue;
      const int item = iso->AddVCDSegment(arg(1), static_cast<std::int32_t>(n));
      if (!item) {
        fail("segment refused: " + Refused(f[1]));
      } else if (f.size() == 4) {
        iso->LinkVCDSegment(item, arg(3));
      }
    } else if (k == "track" && (f.size() == 3 || f.size() == 4)) {
      if (!number(2, "a track's flag", kInt32Min, kInt32Max)) continue;
      struct stat st {};
      if (!iso->AddVCDTrack(arg(1), static_cast<std::int32_t>(n)) || ::stat(arg(1), &st) != 0) {
        fail("track refused: " + Refused(f[1]));
      } else {
        tracks.push_back({f[1], static_cast<std::uint64_t>(st.st_size)});
        if (f.size() == 4) iso->LinkVCDTrack(static_cast<int>(tracks.size()) + 1, arg(3));
      }
    } else if (k == "lists" && f.size() == 4) {
      if (number(3, "the highest list identifier", 0, 0xFFFF)) {
        iso->SetLOTPSDFiles(arg(1), arg(2), static_cast<std::uint16_t>(n));
      }
    } else {
      fail("cannot read the line");
    }
  }
  if (rc == 0 && contents == 0) {
    std::fprintf(stderr, "vcd-mkimage: %s names no file, segment or track: the disc would hold nothing\n",
                 Shown(args[0]).c_str());
    rc = 1;
  }
  vexa::vcdmkimage::DiscWriter disc;
  std::string error;
  // The image and its cue sheet are written over whatever has their names:
  // never over what the image is made from (by any name, or seen through
  // another mount: its bytes tell), and never among a simulated recorder's
  // files, which are that drive's.
  const std::vector<std::string> recorders = vexa::scsi::sim::ConfiguredRecorderFolders(kProductKey);
  for (const std::string& output : {binPath, cuePath}) {
    if (rc != 0) break;
    if (const std::string held = vexa::base::OutputInputRefusal(output, inputs); !held.empty()) {
      std::fprintf(stderr, "vcd-mkimage: %s; give another output\n", held.c_str());
      rc = 2;
    } else if (const std::string clash = vexa::scsi::sim::RecorderFileClash(output, recorders); !clash.empty()) {
      std::fprintf(stderr, "vcd-mkimage: the output '%s' %s; give another output\n", Shown(output).c_str(),
                   clash.c_str());
      rc = 2;
    }
  }
  if (rc == 0) {
    iso->SetVolumeInfo(VolumeRecord(volumeId).data());
    std::printf("track 1: %d sectors\n", iso->GetISOTrackSectors());
    if (!disc.Open(binPath, &error)) {
      vexa::base::EndIfStopping();
      std::fprintf(stderr, "vcd-mkimage: %s\n", Shown(error).c_str());
      rc = 1;
    }
  }
  // The image must fit the blank before its first sector is written: one
  // larger would be written until the drive stops, and lost.
  if (rc == 0) {
    const std::uint64_t end = ImageEnd(static_cast<std::uint64_t>(std::max(iso->GetISOTrackSectors(), 0)), tracks, pad);
    const std::int64_t room = disc.RoomLeft();
    if (room >= 0 && end > static_cast<std::uint64_t>(room)) {
      std::fprintf(stderr,
                   "vcd-mkimage: the image %s describes takes %llu sectors (%llu bytes), and the recorder's blank "
                   "CD-R has room for %lld sectors; nothing was written\n",
                   Shown(args[0]).c_str(), static_cast<unsigned long long>(end),
                   static_cast<unsigned long long>(end) * 2352ULL, static_cast<long long>(room));
      rc = 1;
    }
  }
  if (rc == 0) {
    // Track 1: the image stream, 16 units at a time.
    std::vector<std::uint8_t> buffer(16 * kVCDUnitBytes);
    const bool started = iso->StartImage() == 1;
    const bool trackStarted = started && disc.StartTrack(nullptr, &error);
    bool ok = trackStarted;
    while (ok) {
      const int n = iso->ReadSectors(16, buffer.data());
      if (n <= 0) break;
      for (int i = 0; ok && i < n; ++i) {
        ok = disc.WriteUnit(buffer.data() + static_cast<std::size_t>(i) * kVCDUnitBytes, &error);
      }
    }
    if (trackStarted) ok = FinishTrack(disc, ok, &error);
    const bool whole = !started || iso->FinishImage() == 1;
    if (!ok || !whole) {
      vexa::base::EndIfStopping();
      std::fprintf(stderr, "vcd-mkimage: the data track failed: %s\n",
                   Shown(error.empty() ? std::string(iso->GetError()) : error).c_str());
      rc = 1;
    }
  }
  for (std::size_t i = 0; rc == 0 && i < tracks.size(); ++i) {
    if (!WriteMpegTrack(disc, tracks[i].path, &error)) {
      vexa::base::EndIfStopping();
      std::fprintf(stderr, "vcd-mkimage: %s\n", Shown(error).c_str());
      rc = 1;
    }
  }
  if (rc == 0 && pad && !WritePaddingTrack(disc, kPaddedEnd, &error)) {
    vexa::base::EndIfStopping();
    std::fprintf(stderr, "vcd-mkimage: the padding track failed: %s\n", Shown(error).c_str());
    rc = 1;
  }
  if (rc == 0) {
    if (!disc.Close(cuePath, &error)) {
      vexa::base::EndIfStopping();
      std::fprintf(stderr, "vcd-mkimage: %s\n", Shown(error).c_str());
      rc = 1;
    } else {
      std::printf("%s: %d sectors, %zu tracks\n", Shown(binPath).c_str(), disc.lba(), disc.trackStarts().size());
    }
  }
  t->DeleteVCDClassISOFormat(iso);
  DLL_LL_ReleaseObject(t);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  vexa::base::EndOnStopSignals();  // a stop signal leaves no unfinished output behind
  return vexa::base::StatusUnlessStopping(Run(argc, argv));
}
