/*
 * Serves as the engine's hold on one drive through DriveAccess: it finds or opens writers,
 * classifies and sizes the disc, picks burn speeds, erases, and reads audio-CD tracks into WAV
 * files. Bind must come first, since every call goes through the DriveAccess it stores. The
 * current drive is set by MakeCurrent and deleted by Release or by the next Bind or MakeCurrent.
 * The disc, speed and erase methods act on that current drive. The track methods instead locate
 * the drive whose path is the folder of a ".cda" name, reusing the current drive when it matches.
 */
#include "engine/DriveSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace vexa::engine {

namespace {

// The text is cut to 511 characters by snprintf when longer.
std::string FormatInt(const char* format, long value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Writes least significant byte first whatever the host order, as RIFF fields need: 44100 (0xAC44)
// becomes 44 AC 00 00.
void PutLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void PutLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Copies in host order, matching the TOC addresses ReadTOC returns; memcpy keeps the read free of
// alignment needs.
std::int32_t ReadInt32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A lone "/" is kept so the root stays a path, and "/dev/sr0/" and "/dev/sr0" compare equal.
std::string StripTrailingSeparators(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The parts of an audio-CD track name (see idl/vexasdk.h): the drive's path
// and the track number.
struct CdaName {
  std::string drivePath;
  int track = 0;
};

// kSuccess when the name is a track name; otherwise the code of the fault
// (104 not a ".cda" name, 103 a base name of one character or track 0).
EngineCode ParseCdaName(const std::string& path, CdaName* out, bool* trackZero) {
  *trackZero = false;
  const std::string ext = base::Extension(path);
  if (!base::EqualsNoCase(ext, ".cda")) return EngineCode::kInvalidFileFormat;
  std::string name = base::BaseName(path);
  // The extension is compared without regard to case but cut by length, so ".CDA" works too.
  name = name.substr(0, name.size() - ext.size());
  // The track number is read from the last two characters, so at least two are needed.
  if (name.size() <= 1) return EngineCode::kParameterInvalid;
  // "Track12.cda" gives "12" and track 12; any non-digit among the two, as in "Track5a", gives 0
  // and is reported as track zero.
  const std::string digits = name.substr(name.size() - 2);
  int track = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      track = 0;
      break;
    }
    track = track * 10 + (c - '0');
  }
  if (track == 0) {
    *trackZero = true;
    return EngineCode::kParameterInvalid;
  }
  out->drivePath = StripTrailingSeparators(base::DirName(path));
  out->track = track;
  return EngineCode::kSuccess;
}

}  // namespace

// The empty drive_ gets a deleter bound to drives, and any drive held before is deleted by the
// deleter it came with; number -1 marks no current drive.
void DriveSession::Bind(DriveAccess* drives) {
  drive_ = DrivePtr(nullptr, DriveDeleter{drives});
  drives_ = drives;
  number_ = -1;
}

// Takes ownership; the previous current drive is deleted by assignment.
void DriveSession::MakeCurrent(DrivePtr drive, std::int32_t number) {
  drive_ = std::move(drive);
  number_ = number;
}

void DriveSession::Release() { drive_.reset(); }

// ---- Finding drives ------------------------------------------------------------------

DriveSession::DrivePtr DriveSession::FindWriter(int first, int* number, std::string* problem) {
  *number = -1;
  // Tries all 256 device numbers from first on, wrapping: first 250 tries 250..255, then 0..249.
  // Drives without the kCDR bit are deleted as d goes out of scope.
  for (int i = 0; i < 256; ++i) {
    const int n = (first + i) & 0xFF;
    DrivePtr d(drives_->CreateDrive(n), DriveDeleter{drives_});
    if (d && (drives_->GetDriveCaps(d.get()) & caps::kCDR)) {
      *number = n;
      return d;
    }
  }
  *problem = drives_->TransportProblem();
  return DrivePtr(nullptr, DriveDeleter{drives_});
}

// Needs the kWriteTAO capability, not only a working drive; *out is left untouched on failure.
Result DriveSession::OpenWriter(std::int32_t number, DrivePtr* out) {
  DrivePtr d(drives_->CreateDrive(number), DriveDeleter{drives_});
  if (!d) {
    return Result::Fail(EngineCode::kParameterInvalid, FormatInt("IVEXADriveMgr::GetDrive - Drive number %d not valid", number));
  }
  if (!(drives_->GetDriveCaps(d.get()) & caps::kWriteTAO)) {
    return Result::Fail(EngineCode::kParameterInvalid,
                        FormatInt("IVEXADriveMgr::GetDrive - Drive number %d does not support VEXACapWriteTAO", number));
  }
  *out = std::move(d);
  return Result::Ok();
}

// ---- The disc ------------------------------------------------------------------------

bool DriveSession::ReadDiscInformation(std::uint8_t* info) {
  // Zeroed first, so bytes the drive does not fill read as 0.
  std::memset(info, 0, 32);
  return drives_->ReadDiscInfo(drive_.get(), info) == 0;
}

Result DriveSession::ReadDiscKind(DiscKind* out) {
  std::uint8_t info[32];
  if (!ReadDiscInformation(info)) return Result::Refuse("IVEXADrive::get_DiscType - get_DiscType failed.");
  // The low two bits of byte 2 are the disc status; 2 and 3 mean nothing more can be written.
  const int status = info[2] & 3;
  std::uint8_t atip[32];
  // Checks run in order, so a finalized CD-R without the erasable bit (0x10) reads as kROM. An
  // ATIP answer of 6 (not known) falls through to the later checks.
  if (status != 2 && status != 3 && drives_->ReadATIP(drive_.get(), atip) == 1) {
    // A disc that can still be written has an ATIP when it is a CD: one
    // without is a DVD (or another disc no CD writing mode fits).
    *out = DiscKind::kNotCd;
  } else if (info[2] & 0x10) {
    *out = DiscKind::kRW;
  } else if (status == 2 || status == 3) {
    *out = DiscKind::kROM;
  } else {
    *out = DiscKind::kR;
  }
  return Result::Ok();
}

// A kROM disc is not blank, and no second read is made.
Result DriveSession::IsDiscBlank(bool* out) {
  DiscKind kind = DiscKind::kROM;
  if (Result r = ReadDiscKind(&kind); !r.ok()) return r;
  if (kind == DiscKind::kROM) {
    *out = false;
    return Result::Ok();
  }
  std::uint8_t info[32];
  if (!ReadDiscInformation(info)) return Result::Refuse("IVEXADrive::DiscIsBlank - ReadDiscInfo failed.");
  *out = info[4] < 2 && (info[2] & 3) == 0;
  return Result::Ok();
}

Result DriveSession::CheckDiscIsCd() {
  DiscKind kind = DiscKind::kR;
  // Only a disc read positively as kNotCd is refused; a failed read lets the burn go on.
  if (!ReadDiscKind(&kind).ok() || kind != DiscKind::kNotCd) return Result::Ok();
  return Result::Fail(EngineCode::kBrellWriteFail,
                      "IVEXABurner::StartBurn - The disc in the writer is not a CD (it has no ATIP, as a DVD has "
                      "none): only CD-R and CD-RW discs can be written. Put in a blank CD-R; nothing was written.");
}

// ---- Speeds and the burn ----------------------------------------------------------------

std::int32_t DriveSession::MaxBurnSpeed() {
  // Reads code 2048, sends 128, and reads 2048 again for the highest. It then sends back the first
  // answer when that was a real speed, so the query leaves the speed as found.
  DriveHandle* d = drive_.get();
  const std::int32_t current = drives_->SpeedQuery(d, 2048);
  drives_->SpeedQuery(d, 128);
  const std::int32_t highest = drives_->SpeedQuery(d, 2048);
  if (current != kNoSpeed && current > 0) drives_->SpeedQuery(d, current);
  return highest;
}

std::vector<std::int32_t> DriveSession::WriteSpeeds() {
  const std::int32_t highest = MaxBurnSpeed();
  std::vector<std::int32_t> speeds;
  // Candidates are 1 and the even numbers up to the highest, below kNoSpeed and at most 128 kept.
  // Highest 8 tries 1, 2, 4, 6, 8, each asked as n + 0x1000.
  for (std::int32_t n = 1; n <= highest && n < kNoSpeed && speeds.size() < 128; ++n) {
    if (n != 1 && n % 2 != 0) continue;
    if (drives_->SpeedQuery(drive_.get(), n + 0x1000) != kNoSpeed) speeds.push_back(n);
  }
  return speeds;
}

std::int32_t DriveSession::BurnSpeed(std::int32_t maxSpeed) {
  // A speed no drive has (1024 and up read as the drive's special codes)
  // is the drive's highest, as is none.
  if (maxSpeed > 0 && maxSpeed < kNoSpeed) {
    // When the drive answers kNoSpeed for the asked speed, the highest is used instead.
    return drives_->SpeedQuery(drive_.get(), maxSpeed) == kNoSpeed ? MaxBurnSpeed() : maxSpeed;
  }
  return MaxBurnSpeed();
}

std::string DriveSession::DiscTooSmallMessage(std::int64_t neededSectors, std::int64_t freeSectors, const char* method) {
  // Megabytes of 2048-byte sectors, as discs are labelled ("700 MB"): what
  // is needed rounded up, what is free rounded down.
  constexpr std::int64_t kSectorsPerMB = 1048576 / 2048;
  // 350000 sectors needed at 512 a MB gives 684 MB; 359846 free gives 702 MB.
  const std::int64_t neededMB = (neededSectors + kSectorsPerMB - 1) / kSectorsPerMB;
  const std::int64_t freeMB = freeSectors / kSectorsPerMB;
  char text[256];
  std::snprintf(text, sizeof text,
                "The disc is too small: the disc image needs %lld MB (%lld sectors) and the disc has %lld MB "
                "(%lld sectors) free.",
                static_cast<long long>(neededMB), static_cast<long long>(neededSectors),
                static_cast<long long>(freeMB), static_cast<long long>(freeSectors));
  return std::string(method) + " - " + text;
}

bool DriveSession::FreeSectors(std::int64_t* free) {
  std::uint8_t info[36] = {};
  // Byte 7 bit 0 marks the next writable address as valid; without it, or without a drive, the
  // free count is unknown.
  if (!drive_ || drives_->ReadTrackInfo(drive_.get(), 255, info) != 0 || (info[7] & 0x01) == 0) return false;
  std::int32_t sectors = 0;
  std::memcpy(&sectors, info + 16, 4);
  if (sectors < 0) return false;
  *free = sectors;
  return true;
}

Result DriveSession::CheckRoomForImage(const std::function<std::int64_t(std::int32_t)>& imageEnd, const char* method,
                                       const std::function<std::int64_t(std::int32_t)>& toldEnd) {
  std::uint8_t info[36] = {};
  // When track 255 cannot be read or has no valid next address, room is unknown and the check
  // passes.
  if (drives_->ReadTrackInfo(drive_.get(), 255, info) == 0 && (info[7] & 0x01) != 0) {
    std::int32_t next = 0, free = 0;
    std::memcpy(&next, info + 12, 4);
    std::memcpy(&free, info + 16, 4);
    // The image's end depends on where it starts, so imageEnd gets the next writable address. For
    // next 0, end 360000 and free 359846, the check fails.
    const std::int64_t needed = imageEnd(next) - next;
    if (next >= 0 && free >= 0 && needed > free) {
      // toldEnd only raises the figure in the message; the decision rests on needed alone.
      const std::int64_t told = toldEnd ? std::max(needed, toldEnd(next) - next) : needed;
      return Result::Fail(EngineCode::kDiscTooSmall, DiscTooSmallMessage(told, free, method));
    }
  }
  return Result::Ok();
}

Result DriveSession::Erase(bool full) {
  // The drive's answer counts: a disc it will not blank is a failure.
  const std::int32_t answer = drives_->BlankDisc(drive_.get(), full ? 1 : 0);
  if (answer == 0) return Result::Ok();
  // Answer 6 (not supported) gets its own text; any other non-zero answer is a plain failure, with
  // the drive's last error appended.
  std::string text = answer == 6 ? "IVEXABurner::StartErase - The drive cannot erase this disc."
                                 : "IVEXABurner::StartErase - BlankDisc call failed.";
  const std::string why = drives_->GetLastError(drive_.get());
  if (!why.empty()) text += " " + why;
  return Result::Fail(EngineCode::kBrellWriteFail, text);
}

// ---- Audio-CD tracks ----------------------------------------------------------------------

Result DriveSession::FindTrack(const char* method, std::string_view cdaFile, DrivePtr* owned, DriveHandle** drive,
                               std::int32_t* start, std::int32_t* sectors) {
  // The method name picks the message prefix and log name, so the same search serves StartRead and
  // GetTrackInfo.
  const bool read = std::string_view(method).find("StartRead") != std::string_view::npos;
  const std::string prefix = read ? "IVEXAStoryboardStillsSlideshow1::StartRead - " : "IVEXAStoryboardStillsSlideshow1::GetTrackInfo - ";
  const char* logName = read ? "IVEXAStoryboardStillsSlideshow1::StartRead" : "IVEXAStoryboardStillsSlideshow1::RipAudio";
  CdaName name;
  bool trackZero = false;
  const EngineCode bad = ParseCdaName(std::string(cdaFile), &name, &trackZero);
  if (bad != EngineCode::kSuccess) {
    const std::string text = trackZero && !read ? "IVEXAStoryboardStillsSlideshow1::RipAudio - invalid .cda track"
                                                : prefix + "invalid .cda track";
    return Result::FailAs(logName, bad, text);
  }
  *drive = nullptr;
  // The current drive is reused when its path matches and it can read audio. Otherwise the first
  // matching drive of 0..255 is kept alive in *owned, and the others are deleted each round.
  if (drive_ && StripTrailingSeparators(drives_->GetDrivePath(drive_.get())) == name.drivePath &&
      (drives_->GetDriveCaps(drive_.get()) & caps::kCDDA)) {
    *drive = drive_.get();
  } else if (drives_) {
    for (int n = 0; n < 256 && !*drive; ++n) {
      DrivePtr d(drives_->CreateDrive(n), DriveDeleter{drives_});
      if (!d) continue;
      if (StripTrailingSeparators(drives_->GetDrivePath(d.get())) == name.drivePath &&
          (drives_->GetDriveCaps(d.get()) & caps::kCDDA)) {
        *drive = d.get();
        *owned = std::move(d);
      }
    }
  }
  if (!*drive) return Result::FailAs(logName, EngineCode::kSubmoduleRipAudioFail, prefix + "unable to query disc");

  std::uint8_t toc[804] = {};
  const std::string tocFail = read ? prefix + "unable to query disc"
                                   : std::string("IVEXAStoryboardStillsSlideshow1::RipAudio - unable to query disc");
  const Result noToc = Result::FailAs(logName, EngineCode::kSubmoduleRipAudioFail, tocFail);
  if (drives_->ReadTOC(*drive, toc) != 0) return noToc;
  // Descriptors of 8 bytes after the 4-byte header: track number in byte 2,
  // address in bytes 4-7; the lead-out is track 0xAA.
  int found = -1;
  // Scans at most 100 descriptors, stopping at the lead-out or at a zero track number after the
  // first.
  for (int i = 0; i < 100; ++i) {
    const std::uint8_t* d = toc + 4 + 8 * i;
    if (d[2] == name.track) {
      found = i;
      break;
    }
    if (d[2] == 0xAA || (d[2] == 0 && i > 0)) break;
  }
  // The next descriptor gives the track's end, so the found one cannot be the last slot.
  if (found < 0 || found + 1 >= 100) return noToc;
  const std::uint8_t* here = toc + 4 + 8 * found;
  const std::uint8_t* next = here + 8;
  if (next[2] == 0 && next[1] == 0) return noToc;
  *start = ReadInt32(here + 4);
  const std::int32_t end = ReadInt32(next + 4);
  // Track 2 at 15000 and track 3 at 33000 give 18000 sectors; lengths above 1000000 are refused.
  if (*start < 0 || end < *start || end - *start > 1000000) return noToc;
  *sectors = end - *start;
  return Result::Ok();
}

Result DriveSession::TrackInfo(const char* method, std::string_view cdaFile, TrackFigures* out) {
  DrivePtr owned(nullptr, DriveDeleter{drives_});
  DriveHandle* drive = nullptr;
  std::int32_t start = 0, sectors = 0;
  if (Result r = FindTrack(method, cdaFile, &owned, &drive, &start, &sectors); !r.ok()) return r;
  // 2352 bytes for each audio sector plus 36, the RIFF size ReadTrack writes. 18000 sectors give
  // 42336036 bytes and, at 75 sectors a second, 240 seconds.
  out->trackSize = sectors * 2352 + 36;
  out->playTime = sectors / 75.0;
  // A drive speed of 8 divides by 240000, about 176 for that track; with no speed known, 600000 is
  // used.
  const std::int32_t speed = drives_->ReadSpeedQuery(drive, 2048);
  if (speed == kNoSpeed || speed <= 0) {
    out->timeToRip = out->trackSize / 600000;
  } else {
    out->timeToRip = out->trackSize / (speed * 30000);
  }
  return Result::Ok();
}

Result DriveSession::ReadTrack(const char* method, std::string_view cdaFile, const std::string& wavFile) {
  static constexpr char kPrefix[] = "IVEXAStoryboardStillsSlideshow1::StartRead - ";
  DrivePtr owned(nullptr, DriveDeleter{drives_});
  DriveHandle* drive = nullptr;
  std::int32_t start = 0, sectors = 0;
  if (Result r = FindTrack(method, cdaFile, &owned, &drive, &start, &sectors); !r.ok()) return r;

  base::OutputFile out;
  if (wavFile.empty() || !out.Open(wavFile)) {
    return Result::Fail(EngineCode::kSubmoduleRipAudioFail, std::string(kPrefix) + "unable to open wav file");
  }
  // A 44-byte PCM header: 44100 Hz, two channels of 16 bits, 4 bytes a frame, 176400 bytes a
  // second.
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(sectors) * 2352u;
  std::uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  PutLE32(header + 4, dataBytes + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLE32(header + 16, 16);
  PutLE16(header + 20, 1);       // PCM
  PutLE16(header + 22, 2);       // channels
  PutLE32(header + 24, 44100);
  PutLE32(header + 28, 176400);  // bytes a second
  PutLE16(header + 32, 4);       // block alignment
  PutLE16(header + 34, 16);      // bits a sample
  std::memcpy(header + 36, "data", 4);
  PutLE32(header + 40, dataBytes);
  if (!out.Write(header, sizeof header)) {
    return Result::Fail(EngineCode::kSubmoduleRipAudioFail, std::string(kPrefix) + "unable to write wav header");
  }

  // Blocking is turned on only for the read loop and turned off again whether or not the read
  // succeeded.
  drives_->SetBlocking(drive, 1);
  std::vector<std::uint8_t> block(16 * 2352);
  bool ok = true;
  // At most 16 sectors a read, stopping at the first failed read or write: 18000 sectors take 1125
  // reads.
  for (std::int32_t done = 0; done < sectors && ok;) {
    const std::int32_t n = std::min<std::int32_t>(16, sectors - done);
    ok = drives_->ReadCD(drive, start + done, n, block.data(), 1, 2352) == 0 &&
         out.Write(block.data(), static_cast<std::size_t>(n) * 2352);
    done += n;
  }
  drives_->SetBlocking(drive, 0);
  // A failed read, write or Commit all end in Discard, with the same message.
  if (!ok || !out.Commit()) {
    out.Discard();
    return Result::Fail(EngineCode::kSubmoduleRipAudioFail, std::string(kPrefix) + "unable to read CDA and write to a WAV.");
  }
  return Result::Ok();
}

}  // namespace vexa::engine
