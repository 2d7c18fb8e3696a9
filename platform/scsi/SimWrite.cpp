// The simulated recorder's recording modes: track-at-once, session-at-once
// with its cue sheet and CD-TEXT lead-in, raw writing with host-built
// sectors and subcode, packet writing, DVD recording, and the image files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/base/Path.h"
#include "platform/scsi/SimDrive.h"
#include "platform/scsi/SimDriveInternal.h"
#include "platform/scsi/SimSector.h"

namespace vexa::scsi::sim {

namespace {

// Number of run-out sectors, in the track's own mode, that CloseOpenTrack writes after a
// track-at-once track's last block; the closed track's end includes them.
constexpr std::int32_t kRunOut = 2;
// Length of the pause before each track's index 1. Addresses -150 to -1 are the first track's
// pause, which the image file does not hold. nextWritable is kept this far past the previous
// track's end, so a new track's pause starts at nextWritable - kPregap.
constexpr std::int32_t kPregap = 150;

// Stops at the first nonzero byte. A size of zero counts as all zero. PutUnit uses this to leave
// empty sectors past the written area as holes in the file.
bool AllZero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

// Main data size of a cue-sheet data form (bits 0-5).
int CueMainSize(int form) {
  // Only bits 0-5 choose the size, so a form with the R-W flag bits (6-7) set maps to the same
  // main size as the form without them. For example, 0x50 masks to 0x10 and gives 2048. A result
  // of 0 marks a form that SendCueSheet refuses.
  switch (form & 0x3F) {
    case 0x00: return 2352;
    case 0x10: return 2048;
    case 0x11: return 2352;
    case 0x20: return 2336;
    case 0x21: return 2352;
    default: return 0;
  }
}

// Checks the 12-byte sync field: bytes 0 and 11 must be zero and bytes 1 to 10 must all be 0xFF.
bool SyncOk(const std::uint8_t* raw) {
  if (raw[0] || raw[11]) return false;
  for (int i = 1; i < 11; ++i) {
    if (raw[i] != 0xFF) return false;
  }
  return true;
}

// Writes all of data at offset: 0, or the system's error (a short write
// on a full disk is followed by one that says why).
int WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  // pwrite may store fewer bytes than asked. Each pass therefore resumes at offset + done with the
  // bytes still left, until all size bytes are in the file.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<std::int64_t>(done));
    // A call cut short by a signal stored nothing, so the same call is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that stores nothing and reports no error is returned as EIO. Without this the loop
    // could spin forever without progress.
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The system's error a failed call of the file layer left, or EIO when it
// left none (a refusal of its own).
int ErrorLeft() { return errno ? errno : EIO; }

// True when the sector's sync and header name this address and mode.
bool HeaderOk(const std::uint8_t* raw, std::int32_t address, int mode) {
  // The address is converted to minutes, seconds and frames, which must match header bytes 12-14
  // in BCD. Byte 15 must equal the mode number.
  int m, s, f;
  AddressToMsf(address, &m, &s, &f);
  return SyncOk(raw) && raw[12] == ToBcd(m) && raw[13] == ToBcd(s) && raw[14] == ToBcd(f) && raw[15] == mode;
}

}  // namespace

// Bytes the host sends per block for each data block type. Types 1-3 are the raw ones: 2352 bytes
// plus 16 bytes of Q and P (type 1) or 96 subcode bytes (types 2 and 3). A result of 0 marks a
// type the write paths refuse. Types 8 and 10 are both 2048 bytes, but BuildSector records 10 as
// mode 2 form 1.
int SimDrive::BlockSizeOf(int dbt) const {
  switch (dbt) {
    case 0: return 2352;
    case 1: return 2368;
    case 2:
    case 3: return 2448;
    case 8: return 2048;
    case 9: return 2336;
    case 10: return 2048;
    case 11: return 2056;
    case 12: return 2324;
    case 13: return 2332;
    default: return 0;
  }
}

// ---- Image files ----------------------------------------------------------

bool SimDrive::EnsureImage() {
  if (testWriting_) return true;  // a test write makes no files
  // A descriptor that is already open for writing is reused. A read-only one left by ImageFd is
  // closed below and the file reopened for writing.
  if (binFd_ >= 0 && binWritable_) return true;
  if (binFd_ >= 0) {
    ::close(binFd_);
    binFd_ = -1;
  }
  if (disc_.image.empty()) {
    // With no image named yet, the first disc-NNNN (counting from 1) that has no .bin, .iso or
    // .cue takes the name, so a new recording never overwrites an older image. For example, with
    // disc-0001 and disc-0002 present the new image is disc-0003. %04d widens past 9999, so names
    // reach five digits.
    for (int n = 1; n < 100000; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "disc-%04d", n);
      const std::string base = base::JoinPath(folder_, name);
      if (!base::FileExists(base + ".bin") && !base::FileExists(base + ".iso") &&
          !base::FileExists(base + ".cue")) {
        disc_.image = name;
        break;
      }
    }
    // When all 99999 names are taken there is no image. Callers then fail the write as a host
    // write error.
    if (disc_.image.empty()) return false;
    // A freshly named image has lost nothing yet, so PublishImage may write its cue sheet.
    imageLacksData_ = false;
    Note("new image " + disc_.image);
  }
  const std::string path = ImagePath();
  // O_NOFOLLOW refuses a symbolic link at the image path, and new files get owner-only
  // permissions. There is no O_TRUNC, so sectors already in an existing file stay.
  binFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (binFd_ < 0) {
    HostWriteFailed(path, errno);
    return false;
  }
  struct stat st;
  // The file's current size is the high-water mark, beyond which all-zero sectors are skipped as
  // holes. If fstat fails the mark is 0.
  binHighWater_ = ::fstat(binFd_, &st) == 0 ? st.st_size : 0;
  binWritable_ = true;
  return true;
}

// Flushes pending sectors first so that reads see everything put so far. An open descriptor is
// returned whatever its mode. Otherwise the source image (sourceBin first, then the disc's own
// image) is opened read-only. The result is -1 when no file is named or open fails.
int SimDrive::ImageFd() {
  FlushImageRun();
  if (binFd_ >= 0) return binFd_;
  std::string path;
  if (!disc_.sourceBin.empty()) {
    path = disc_.sourceBin;
  } else if (!disc_.image.empty()) {
    path = ImagePath();
  } else {
    return -1;
  }
  binFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Marks the descriptor read-only so that the next EnsureImage closes it and reopens the file for
  // writing.
  binWritable_ = false;
  return binFd_;
}

bool SimDrive::PutSector(std::int32_t address, const std::uint8_t* raw) {
  // A test write reports success without storing anything, so the write paths run unchanged while
  // the laser stays off.
  if (address < 0 || testWriting_) return true;  // the pause before track 1 is not held in the file
  // The CD image is a flat array of 2352-byte sectors indexed by address. The 64-bit cast keeps
  // the product from overflowing.
  return PutUnit(static_cast<std::int64_t>(address) * kRawSector, raw, kRawSector);
}

bool SimDrive::PutDvdSector(std::int32_t address, const std::uint8_t* data) {
  if (testWriting_) return true;
  // DVD images hold only the 2048 user bytes of each block, so block n sits at n * 2048.
  return PutUnit(static_cast<std::int64_t>(address) * 2048, data, 2048);
}

// Sectors are gathered into runs of consecutive offsets and written with one
// system call a run (at most kImageRunBytes); every command's sectors are in
// the file when the command ends (FlushImageRun at the end of Execute).
bool SimDrive::PutUnit(std::int64_t offset, const std::uint8_t* data, std::size_t size) {
  // The first sector put creates the image, through EnsureImage.
  if (!EnsureImage()) return false;
  // runEnd is the file offset just after the bytes gathered but not yet written.
  const std::int64_t runEnd = runOffset_ + static_cast<std::int64_t>(run_.size());
  // Never-written stretches stay holes: an empty sector there costs nothing.
  if (offset >= std::max(binHighWater_, runEnd) && AllZero(data, size)) return true;
  // The run always covers one contiguous span. A put that does not continue it writes the run out
  // first. For example, with a run of three raw sectors at 0 (7056 bytes), a put at 7056 appends,
  // while a put at 9408 flushes and starts a new run there.
  if (!run_.empty() && offset != runEnd && !FlushImageRun()) return false;
  if (run_.empty()) {
    runOffset_ = offset;
    // Reserving the full size up front keeps later inserts from reallocating the buffer while a
    // run grows.
    run_.reserve(kImageRunBytes);
  }
  run_.insert(run_.end(), data, data + size);
  // Once the run reaches kImageRunBytes it is written at once. If that write fails, this put
  // fails.
  return run_.size() < kImageRunBytes || FlushImageRun();
}

bool SimDrive::FlushImageRun() {
  if (run_.empty()) return true;
  const std::size_t size = run_.size();
  const std::int64_t offset = runOffset_;
  // A closed or read-only descriptor yields EBADF, which is then reported like any failed write.
  const int error = binFd_ >= 0 && binWritable_ ? WriteAllAt(binFd_, run_.data(), size, offset) : EBADF;
  // The run is dropped whether or not the write succeeded. On failure, imageLacksData_ marks the
  // image as incomplete, and PublishImage then writes no cue sheet for it.
  run_.clear();
  if (error) {
    HostWriteFailed(ImagePath(), error);
    imageLacksData_ = true;
    return false;
  }
  // The high-water mark only grows. Rewriting lower offsets leaves it unchanged.
  binHighWater_ = std::max<std::int64_t>(binHighWater_, offset + static_cast<std::int64_t>(size));
  return true;
}

std::string SimDrive::ImagePath() const {
  // The CD image is .bin and the DVD image .iso. The .sub, .cue and .cdt files share the same base
  // name.
  return base::JoinPath(folder_, disc_.image + (disc_.IsDvd() ? ".iso" : ".bin"));
}

void SimDrive::HostWriteFailed(const std::string& file, int error) {
  // Every failure is noted. Only the first error and its file are kept, since later calls return
  // while hostError_ is nonzero.
  Note("cannot write " + file + ": " + std::strerror(error));
  if (hostError_) return;
  hostError_ = error;
  hostFile_ = file;
}

bool SimDrive::PutSubcode(std::int32_t address, const std::uint8_t* channels) {
  if (address < 0 || testWriting_) return true;
  // The subcode file is parallel to the image: kSubcodeSize bytes per address, at address *
  // kSubcodeSize. It is written directly, not through the run buffer.
  const std::string path = base::JoinPath(folder_, disc_.image + ".sub");
  if (subFd_ < 0) {
    // EnsureImage runs first so that disc_.image has a name before the .sub path is used, and so
    // the subcode file is never opened without its image.
    if (!EnsureImage()) return false;
    subFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (subFd_ < 0) {
      HostWriteFailed(path, errno);
      return false;
    }
    // Records that the disc has a subcode file, once the file has opened.
    disc_.subcode = true;
  }
  if (const int error = WriteAllAt(subFd_, channels, kSubcodeSize, static_cast<std::int64_t>(address) * kSubcodeSize)) {
    HostWriteFailed(path, error);
    imageLacksData_ = true;
    return false;
  }
  return true;
}

bool SimDrive::ReadRawSector(std::int32_t address, std::uint8_t* raw, TrackMode* mode) {
  const SimTrack* t = disc_.TrackAt(address);
  // Refuses addresses outside every track, past a closed track's end, or past what an open track
  // has written so far.
  if (!t || address < 0 || address >= t->end || (!t->closed && address >= t->start + t->length)) {
    return false;
  }
  *mode = t->mode;
  // The buffer is zeroed first, so bytes beyond the file's end or inside holes read back as zeros.
  // Only a failed pread returns false.
  std::memset(raw, 0, kRawSector);
  const int fd = ImageFd();
  if (fd < 0) return false;
  return ::pread(fd, raw, kRawSector, static_cast<std::int64_t>(address) * kRawSector) >= 0;
}

// Gap and run-out sectors in a track's mode: silence, or data sectors with
// zero user data (mode 2 ones as form 2 with a zero subheader).
void SimDrive::WriteGapSectors(std::int32_t from, std::int32_t to, TrackMode mode) {
  std::uint8_t raw[kRawSector];
  // Starting at max(from, 0) skips the negative pause addresses before track 1. Audio gap sectors
  // stay all zero.
  for (std::int32_t a = std::max(from, 0); a < to; ++a) {
    std::memset(raw, 0, sizeof raw);
    if (mode == TrackMode::Mode1) {
      EncodeDataSector(raw, a, SectorKind::Mode1);
    } else if (mode == TrackMode::Mode2) {
      // For mode 2, both copies of the subheader's submode byte (bytes 18 and 22) get 0x20, the
      // form 2 flag, before the sector is encoded.
      raw[18] = raw[22] = 0x20;
      EncodeDataSector(raw, a, SectorKind::Mode2Form2);
    }
    // The result is not checked here. A failed put has already gone through HostWriteFailed and
    // marked the image as lacking data.
    PutSector(a, raw);
  }
}

void SimDrive::PublishImage() {
  FlushImageRun();
  if (disc_.image.empty() || testWriting_) return;
  // needed is the size the image file must have to cover every track: closed tracks up to their
  // end, open ones up to what they have written. For example, a CD track closed at address 1000
  // needs 1000 * 2352 = 2,352,000 bytes.
  std::int64_t needed = 0;
  const std::int64_t unit = disc_.IsDvd() ? 2048 : kRawSector;
  for (const auto& t : disc_.tracks) {
    needed = std::max<std::int64_t>(needed, static_cast<std::int64_t>(t.closed ? t.end : t.start + t.length) * unit);
  }
  if (binFd_ >= 0 && binWritable_) {
    struct stat st;
    if (::fstat(binFd_, &st) == 0 && st.st_size < needed) {
      // Only extends the file, never shrinks it. Trailing sectors skipped as zero holes still get
      // their file space this way.
      if (::ftruncate(binFd_, needed) == 0) {
        binHighWater_ = std::max(binHighWater_, needed);
      } else {
        HostWriteFailed(ImagePath(), errno);
        imageLacksData_ = true;
      }
    }
  }
  if (disc_.IsCd()) {
    // The cue sheet tells image readers what they can read: the sessions
    // that were closed. Until one is, the image has none, so the image of a
    // recording that stopped or failed before its session was closed never
    // passes for a finished disc; nor does one that lacks what its folder
    // could not take.
    SimDisc closed = disc_;
    // Drops tracks of open sessions, empty tracks, and tracks whose session is not found. This
    // leaves only what the closed sessions recorded.
    std::erase_if(closed.tracks, [&](const SimTrack& t) {
      for (const auto& s : disc_.sessions) {
        if (s.number == t.session) return !s.closed || t.length == 0;
      }
      return true;
    });
    if (!closed.tracks.empty() && !imageLacksData_) {
      const std::string cue = base::JoinPath(folder_, disc_.image + ".cue");
      // errno is cleared first so that ErrorLeft can tell a system error from a refusal by the
      // file layer itself.
      errno = 0;
      if (!base::WritePrivateFileAtomic(cue, CueText(closed))) HostWriteFailed(cue, ErrorLeft());
    }
  }
}

void SimDrive::FinishImage() {
  // Publishing comes first because it needs the open descriptor to extend the file.
  PublishImage();
  if (binFd_ >= 0) ::close(binFd_);
  if (subFd_ >= 0) ::close(subFd_);
  // Both descriptors are marked closed, so the next EnsureImage or ImageFd opens the files afresh.
  binFd_ = subFd_ = -1;
  binWritable_ = false;
  if (traceFile_) std::fflush(traceFile_);
}

void SimDrive::SaveState() {
  if (testWriting_) return;
  // Clearing this lets the next write of a new recording save its started state again.
  recordingOnFile_ = false;
  std::string error;
  // errno is cleared so that ErrorLeft can tell whether SaveDisc left a system error.
  errno = 0;
  if (!SaveDisc(folder_, disc_, &error)) HostWriteFailed(base::JoinPath(folder_, "disc.state"), ErrorLeft());
}

void SimDrive::SaveRecordingStarted() {
  // Saves at most once per recording: recordingOnFile_ stays set until SaveState clears it.
  if (testWriting_ || recordingOnFile_) return;
  recordingOnFile_ = true;
  // A session-at-once or raw recording adds its tracks only when it ends;
  // until then the disc on file is incomplete without them.
  SimDisc onFile = disc_;
  // A blank disc is saved as incomplete. If the run stops before it ends, the disc on file does
  // not read as blank over sectors that were already written.
  if (onFile.status == DiscStatus::Blank) onFile.status = DiscStatus::Incomplete;
  std::string error;
  errno = 0;
  if (!SaveDisc(folder_, onFile, &error)) HostWriteFailed(base::JoinPath(folder_, "disc.state"), ErrorLeft());
}

void SimDrive::BeginTestWrite() {
  if (testWriting_) return;
  // The snapshot is taken before the first change of the test, so EndTestWrite can restore the
  // disc exactly. A second call keeps the first snapshot.
  discBeforeTest_ = disc_;
  testWriting_ = true;
  Note("test write: the laser stays off, nothing is recorded");
}

void SimDrive::EndTestWrite() {
  if (!testWriting_) return;
  // Restores the disc and drops the session-at-once, raw, CD-TEXT and reservation state the test
  // built up. Test writes stored no sectors, so no file needs undoing.
  disc_ = discBeforeTest_;
  testWriting_ = false;
  saoActive_ = false;
  cue_.clear();
  raw_ = RawState{};
  leadInSymbols_.clear();
  reserved_ = 0;
  Note("test write ended: the disc is as it was");
}

// ---- Tracks and sessions ----------------------------------------------------

void SimDrive::CloseOpenTrack() {
  SimTrack* t = disc_.OpenTrack();
  if (!t) return;
  // An open track that received no blocks is removed rather than closed.
  if (t->length == 0) {
    disc_.tracks.pop_back();
    return;
  }
  if (disc_.IsDvd() || t->packetSize) {
    // DVD and packet tracks end right after their data, with no run-out.
    t->end = t->start + t->length;
  } else {
    WriteGapSectors(t->start + t->length, t->start + t->length + kRunOut, t->mode);
    t->end = t->start + t->length + kRunOut;
  }
  t->closed = true;
  // For a CD, the next track's index 1 lies kPregap past the end. For example, start 0 and length
  // 1000 give an end of 1002 (with run-out) and a next writable address of 1152.
  disc_.nextWritable = t->end + (disc_.IsDvd() ? 0 : kPregap);
  Note("track " + std::to_string(t->number) + " closed: start " + std::to_string(t->start) + " length " +
       std::to_string(t->length) + ", next writable " + std::to_string(disc_.nextWritable));
  // The reservation applied only to the track just closed. Publishing and saving keep the files in
  // step with the closed track.
  reserved_ = 0;
  PublishImage();
  SaveState();
}

void SimDrive::CloseSession() {
  CloseOpenTrack();
  // Closing the track may have removed the only track. With no session, or one already closed,
  // nothing more happens.
  if (disc_.sessions.empty() || disc_.sessions.back().closed) return;
  SimSession& s = disc_.sessions.back();
  std::int32_t end = 0;
  for (const auto& t : disc_.tracks) {
    // The lead-out starts at the greatest end among this session's tracks.
    if (t.session == s.number) end = std::max(end, t.end);
  }
  s.closed = true;
  s.leadOut = end;
  s.format = page5_[8];
  // A new session is allowed only when both top bits of page5_[3] are set. That choice is
  // remembered only for CDs; DVDs always complete.
  const bool nextSession = (page5_[3] & 0xC0) == 0xC0;
  if (nextSession && disc_.IsCd()) {
    disc_.status = DiscStatus::Incomplete;
    // Lead-out (90 s after the first session, 30 s after later ones), the
    // next lead-in (60 s) and the first pre-gap.
    disc_.nextWritable = end + (s.number == 1 ? 6750 : 2250) + 4500 + kPregap;
  } else {
    disc_.status = DiscStatus::Complete;
    disc_.nextWritable = -1;
  }
  Note("session " + std::to_string(s.number) + " closed: lead-out at " + std::to_string(end) +
       (disc_.status == DiscStatus::Complete ? ", disc complete" : ", disc appendable"));
  PublishImage();
  SaveState();
}

void SimDrive::Write(const std::uint8_t* cdb, const Command& c, Reply& r) {
  // The address is taken from CDB bytes 2-5 and the block count from bytes 7-8.
  const std::int32_t lba = static_cast<std::int32_t>(Get32(cdb + 2));
  const std::int32_t count = Get16(cdb + 7);
  if (c.length && c.direction != Direction::Out) return r.Fail(5, 0x24, 0x00);
  if (!disc_.Writable()) return r.Fail(5, 0x27, 0x00);
  // A zero count succeeds and changes nothing, and does not start a test write.
  if (count == 0) return;
  // The snapshot is taken before any mode changes the disc, so a test write can be undone
  // completely.
  if (TestWrite()) BeginTestWrite();
  Throttle(count);
  if (disc_.IsDvd()) {
    WriteDvd(lba, count, c.data, c.length, r);
  } else {
    switch (WriteType()) {
      case 0: WritePacket(lba, count, c.data, c.length, r); break;
      case 1: WriteTao(lba, count, c.data, c.length, r); break;
      case 2: WriteSao(lba, count, c.data, c.length, r); break;
      case 3: WriteRaw(lba, count, c.data, c.length, r); break;
      default: return r.Fail(5, 0x2C, 0x00);
    }
  }
  // The recording is put on file only after a write that succeeded.
  if (!r.check) SaveRecordingStarted();
}

// Builds the 2352-byte sector the drive records for a track-at-once or
// packet block of the given data block type.
static bool BuildSector(int dbt, const std::uint8_t* in, const std::uint8_t* page5, std::int32_t address,
                        std::uint8_t* raw) {
  // Zeroing first leaves unused bytes (sync, header, ECC) cleared for EncodeDataSector to fill.
  std::memset(raw, 0, kRawSector);
  switch (dbt) {
    case 0:
      std::memcpy(raw, in, kRawSector);
      return true;
    case 8:
      std::memcpy(raw + 16, in, 2048);
      EncodeDataSector(raw, address, SectorKind::Mode1);
      return true;
    case 9:
      std::memcpy(raw + 16, in, 2336);
      EncodeDataSector(raw, address, SectorKind::Mode2Formless);
      return true;
    case 10:
    case 12:
      // Types 10 and 12 take their 4-byte subheader from page5_ bytes 48-51 and store it twice, at
      // 16 and 20, ahead of the user data.
      std::memcpy(raw + 16, page5 + 48, 4);
      std::memcpy(raw + 20, page5 + 48, 4);
      std::memcpy(raw + 24, in, dbt == 10 ? 2048 : 2324);
      EncodeDataSector(raw, address, dbt == 10 ? SectorKind::Mode2Form1 : SectorKind::Mode2Form2);
      return true;
    case 11:
      std::memcpy(raw + 16, in, 2056);
      EncodeDataSector(raw, address, SectorKind::Mode2Form1);
      return true;
    case 13:
      std::memcpy(raw + 16, in, 2332);
      // Type 13 carries the host's own subheader, so the sector kind is read from it after the
      // copy.
      EncodeDataSector(raw, address, Mode2KindOf(raw));
      return true;
    default:
      return false;
  }
}

void SimDrive::WriteTao(std::int32_t lba, std::int32_t count, const std::uint8_t* data, std::uint32_t length,
                        Reply& r) {
  const int dbt = BlockType();
  const int size = BlockSizeOf(dbt);
  // Refuses the raw types 1-3 and unknown types, so BuildSector below never meets a type it
  // rejects.
  if (size == 0 || dbt == 1 || dbt == 2 || dbt == 3) return r.Fail(5, 0x2C, 0x00);
  // For example, 16 blocks of type 8 must come as exactly 32768 bytes.
  if (length != static_cast<std::uint32_t>(count) * size) {
    Note("write: " + std::to_string(length) + " bytes for " + std::to_string(count) + " blocks of " +
         std::to_string(size));
    return r.Fail(5, 0x24, 0x00);
  }
  if (disc_.status == DiscStatus::Complete) return r.Fail(5, 0x21, 0x02);
  SimTrack* t = disc_.OpenTrack();
  if (t && t->packetSize) return r.Fail(5, 0x2C, 0x00);
  // Track-at-once writes must continue the open track or start exactly at nextWritable.
  const std::int32_t expected = t ? t->start + t->length : disc_.nextWritable;
  if (lba != expected) {
    Note("write at " + std::to_string(lba) + " where " + std::to_string(expected) + " is next");
    return r.Fail(5, 0x21, 0x02);
  }
  if (expected + count > disc_.capacity) return r.Fail(5, 0x63, 0x00);
  if (!EnsureImage()) return r.Fail(3, 0x0C, 0x00);
  if (!t) {
    SimTrack n;
    n.number = disc_.LastTrackNumber() + 1;
    // A session is opened when there is none or the last one is closed.
    if (disc_.sessions.empty() || disc_.sessions.back().closed) {
      SimSession s;
      s.number = static_cast<int>(disc_.sessions.size()) + 1;
      s.format = page5_[8];
      disc_.sessions.push_back(s);
    }
    n.session = disc_.sessions.back().number;
    n.mode = dbt == 0 ? TrackMode::Audio : dbt == 8 ? TrackMode::Mode1 : TrackMode::Mode2;
    // Audio takes bits 0, 1 and 3 of page5_[3]. Data tracks always set 0x04 and take only bit 1.
    n.control = dbt == 0 ? (page5_[3] & 0x0B) : (0x04 | (page5_[3] & 0x02));
    n.start = lba;
    const bool firstOfDisc = disc_.tracks.empty();
    // The first track's pause lies below address 0 and is not stored. A later track's pause is the
    // kPregap sectors before lba, filled with gap sectors below.
    n.pregap = firstOfDisc ? lba : lba - kPregap;
    disc_.tracks.push_back(n);
    disc_.status = DiscStatus::Incomplete;
    t = &disc_.tracks.back();
    if (!firstOfDisc) WriteGapSectors(t->pregap, t->start, t->mode);
    Note("track " + std::to_string(n.number) + " started at " + std::to_string(lba));
  }
  std::uint8_t raw[kRawSector];
  for (std::int32_t i = 0; i < count; ++i) {
    BuildSector(dbt, data + static_cast<std::size_t>(i) * size, page5_, lba + i, raw);
    if (!PutSector(lba + i, raw)) return r.Fail(3, 0x0C, 0x00);
    // Length grows one sector at a time, so a failed put leaves it at the count actually stored.
    ++t->length;
  }
}

void SimDrive::WritePacket(std::int32_t lba, std::int32_t count, const std::uint8_t* data, std::uint32_t length,
                           Reply& r) {
  const int dbt = BlockType();
  // Packet writing takes only 2048-byte mode 1 (type 8) or mode 2 form 1 (type 10) blocks.
  if (dbt != 8 && dbt != 10) return r.Fail(5, 0x2C, 0x00);
  if (length != static_cast<std::uint32_t>(count) * 2048) return r.Fail(5, 0x24, 0x00);
  SimTrack* t = nullptr;
  for (auto& x : disc_.tracks) {
    // Finds a packet track whose span contains lba, covering the written length or the formatted
    // end. When several match, the last one wins.
    if (x.packetSize && lba >= x.start && lba < x.start + std::max(x.length, x.end - x.start)) t = &x;
  }
  if (!t) t = disc_.OpenTrack();
  if (!t) {
    // A new packet track must start at nextWritable on a disc that is not complete.
    if (disc_.status == DiscStatus::Complete || lba != disc_.nextWritable) return r.Fail(5, 0x21, 0x02);
    SimTrack n;
    n.number = disc_.LastTrackNumber() + 1;
    if (disc_.sessions.empty() || disc_.sessions.back().closed) {
      SimSession s;
      s.number = static_cast<int>(disc_.sessions.size()) + 1;
      s.format = page5_[8];
      disc_.sessions.push_back(s);
    }
    n.session = disc_.sessions.back().number;
    n.mode = dbt == 8 ? TrackMode::Mode1 : TrackMode::Mode2;
    n.start = n.pregap = lba;
    // The fixed packet size comes from page5_ bytes 10-13 when bit 5 of byte 3 is set. Otherwise
    // the track takes variable packets (size 0).
    n.packetSize = (page5_[3] & 0x20) ? static_cast<int>(Get32(page5_ + 10)) : 0;
    disc_.tracks.push_back(n);
    disc_.status = DiscStatus::Incomplete;
    t = &disc_.tracks.back();
  }
  if (t->packetSize) {
    // Fixed packets must start on a packet boundary counted from the track start and cover whole
    // packets. For example, with 32-block packets a write at start + 64 of 32 blocks is accepted,
    // but one at start + 40 is not.
    if ((lba - t->start) % t->packetSize) return r.Fail(5, 0x21, 0x02);
    if (count % t->packetSize) return r.Fail(5, 0x64, 0x01);
  }
  const bool rewritable = disc_.kind == MediaKind::CdRw;
  const std::int32_t writtenEnd = t->start + t->length;
  const std::int32_t limit = t->closed ? t->end : disc_.capacity;
  if (lba + count > limit) return r.Fail(5, 0x63, 0x00);
  // Only CD-RW may rewrite below the written end. Otherwise writes must append exactly at it.
  if (lba != writtenEnd && !(rewritable && lba < writtenEnd)) return r.Fail(5, 0x21, 0x02);
  std::uint8_t raw[kRawSector];
  for (std::int32_t i = 0; i < count; ++i) {
    BuildSector(dbt, data + static_cast<std::size_t>(i) * 2048, page5_, lba + i, raw);
    if (!PutSector(lba + i, raw)) return r.Fail(3, 0x0C, 0x00);
  }
  // Rewrites leave the length unchanged; appends extend it.
  t->length = std::max(t->length, lba + count - t->start);
}

void SimDrive::WriteDvd(std::int32_t lba, std::int32_t count, const std::uint8_t* data, std::uint32_t length,
                        Reply& r) {
  if (length != static_cast<std::uint32_t>(count) * 2048) return r.Fail(5, 0x24, 0x00);
  if (lba < 0 || lba + count > disc_.capacity) return r.Fail(5, 0x63, 0x00);
  SimTrack* t = disc_.OpenTrack();
  // DVD+RW is written at random addresses inside its one formatted track. Other DVDs append track
  // by track.
  if (disc_.kind == MediaKind::DvdPlusRw) {
    if (!disc_.formatted) return r.Fail(2, 0x30, 0x05);
    if (disc_.tracks.empty()) {
      SimTrack n;
      n.mode = TrackMode::Dvd;
      disc_.tracks.push_back(n);
      disc_.sessions.push_back(SimSession{});
    }
    // After formatting, the single track sits at the front of the list.
    t = &disc_.tracks.front();
  } else {
    if (disc_.status == DiscStatus::Complete) return r.Fail(5, 0x21, 0x02);
    if (!t) {
      if (lba != disc_.nextWritable) return r.Fail(5, 0x21, 0x02);
      SimTrack n;
      n.number = disc_.LastTrackNumber() + 1;
      n.mode = TrackMode::Dvd;
      n.start = n.pregap = lba;
      if (disc_.sessions.empty() || disc_.sessions.back().closed) {
        SimSession s;
        s.number = static_cast<int>(disc_.sessions.size()) + 1;
        disc_.sessions.push_back(s);
      }
      n.session = disc_.sessions.back().number;
      disc_.tracks.push_back(n);
      disc_.status = DiscStatus::Incomplete;
      t = &disc_.tracks.back();
    }
    if (lba != t->start + t->length) return r.Fail(5, 0x21, 0x02);
    // A reserved size caps how long the track may grow.
    if (reserved_ && t->length + count > reserved_) return r.Fail(5, 0x63, 0x00);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (!PutDvdSector(lba + i, data + static_cast<std::size_t>(i) * 2048)) return r.Fail(3, 0x0C, 0x00);
  }
  t->length = std::max(t->length, lba + count - t->start);
  // A closed DVD+RW track's end follows the furthest block written.
  if (t->closed) t->end = std::max(t->end, t->start + t->length);
}

void SimDrive::SynchronizeCache(Reply& r) {
  // A pending session-at-once or raw recording is closed by this command. In track-at-once mode
  // the open track is closed instead.
  if (saoActive_) {
    FinishSao(r);
  } else if (raw_.active) {
    FinishRaw(r);
  } else {
    if (!disc_.IsDvd() && WriteType() == 1) CloseOpenTrack();
    FlushImageRun();
    // fdatasync runs only on a writable descriptor that is open.
    if (binFd_ >= 0 && binWritable_) ::fdatasync(binFd_);
    PublishImage();
    SaveState();
  }
  // A test write always ends here, whichever path ran.
  EndTestWrite();
}

void SimDrive::CloseTrackSession(const std::uint8_t* cdb, Reply& r) {
  // The destructor ends any test write on every return path of this command, including refusals.
  struct EndsTest {
    SimDrive* d;
    ~EndsTest() { d->EndTestWrite(); }
  } endsTest{this};
  const int function = cdb[2] & 0x07;
  switch (function) {
    case 0:  // stop a DVD+RW background format
      if (disc_.kind != MediaKind::DvdPlusRw) return r.Fail(5, 0x24, 0x00);
      // A progress of -1 marks the background format as stopped.
      formatProgress_ = -1;
      PublishImage();
      SaveState();
      return;
    case 1:
      CloseOpenTrack();
      return;
    case 2:
      // A session cannot be closed while a session-at-once or raw recording is in progress; those
      // close their own sessions.
      if (saoActive_ || raw_.active) return r.Fail(5, 0x2C, 0x00);
      if (disc_.tracks.empty() || disc_.sessions.empty() || disc_.sessions.back().closed) {
        // With no open session, an open track is still needed for there to be anything to close.
        if (disc_.OpenTrack() == nullptr) return r.Fail(5, 0x2C, 0x00);
      }
      CloseSession();
      return;
    default:
      return r.Fail(5, 0x24, 0x00);
  }
}

void SimDrive::Blank(const std::uint8_t* cdb, Reply& r) {
  const int type = cdb[1] & 0x07;
  // Only block types 0 and 1 are accepted. The test write ends before the disc is replaced, so the
  // blank is not undone.
  if (type > 1) return r.Fail(5, 0x24, 0x00);
  if (!disc_.Erasable()) return r.Fail(2, 0x30, 0x06);
  EndTestWrite();
  FinishImage();
  const std::int32_t capacity = disc_.capacity;
  // The fresh disc keeps the medium kind and capacity of the disc it replaces.
  disc_ = FreshDisc(MediaName(disc_.kind), capacity);
  saoActive_ = false;
  raw_ = RawState{};
  Note(type == 0 ? "blanked (full)" : "blanked (minimal)");
  SaveState();
  // Only the immediate bit (0x10 of CDB byte 1) starts the progress countdown.
  if (cdb[1] & 0x10) blankingLeft_ = 4;  // immediate: the drive reports progress for a while
}

void SimDrive::ReserveTrack(const std::uint8_t* cdb, Reply& r) {
  // The size is read from CDB bytes 5-8 and must fit between nextWritable and the capacity.
  const std::int32_t size = static_cast<std::int32_t>(Get32(cdb + 5));
  if (disc_.OpenTrack() || disc_.status == DiscStatus::Complete) return r.Fail(5, 0x2C, 0x00);
  if (size <= 0 || disc_.nextWritable + size > disc_.capacity) return r.Fail(5, 0x63, 0x01);
  reserved_ = size;
  Note("track reserved: " + std::to_string(size) + " blocks");
}

void SimDrive::FormatUnit(const std::uint8_t* cdb, const Command& c, Reply& r) {
  if (!(cdb[1] & 0x10) || c.length < 12 || c.direction != Direction::Out) return r.Fail(5, 0x24, 0x00);
  const std::uint8_t* p = c.data;
  // The parameter list is a 4-byte header whose length field must be 8, followed by one 8-byte
  // descriptor. The format type is the top six bits of descriptor byte 4.
  if (Get16(p + 2) != 8) return r.Fail(5, 0x26, 0x00);
  const std::uint8_t* d = p + 4;
  const int type = d[4] >> 2;
  EndTestWrite();
  if (disc_.kind == MediaKind::DvdPlusRw && type == 0x26) {
    // Only the first format builds the layout: one closed track and session, disc complete. A
    // repeat just reopens the image and saves.
    if (!disc_.formatted) {
      disc_.formatted = true;
      formatProgress_ = 0;
      disc_.tracks.clear();
      disc_.sessions.clear();
      SimTrack t;
      t.mode = TrackMode::Dvd;
      t.closed = true;
      disc_.tracks.push_back(t);
      SimSession s;
      s.closed = true;
      disc_.sessions.push_back(s);
      disc_.status = DiscStatus::Complete;
      Note("DVD+RW format started");
    }
    EnsureImage();
    SaveState();
    return;
  }
  if (disc_.kind == MediaKind::CdRw && type == 0x10) {
    // The packet size is descriptor bytes 5-7, big-endian.
    const std::int32_t packet = (d[5] << 16) | (d[6] << 8) | d[7];
    if (packet <= 0) return r.Fail(5, 0x26, 0x00);
    FinishImage();
    const std::int32_t capacity = disc_.capacity;
    disc_ = FreshDisc("cdrw", capacity);
    SimTrack t;
    t.mode = TrackMode::Mode1;
    t.packetSize = packet;
    // The track holds only whole packets. For example, a capacity of 1000 with 32-block packets
    // gives 992.
    t.length = capacity / packet * packet;
    t.end = t.length;
    t.closed = true;
    disc_.tracks.push_back(t);
    SimSession s;
    s.closed = true;
    s.leadOut = t.end;
    disc_.sessions.push_back(s);
    disc_.status = DiscStatus::Complete;
    disc_.formatted = true;
    EnsureImage();
    Note("CD-RW formatted with fixed packets of " + std::to_string(packet));
    PublishImage();
    SaveState();
    return;
  }
  r.Fail(5, 0x26, 0x00);
}

// ---- Session-at-once ----------------------------------------------------------

void SimDrive::SendCueSheet(const Command& c, Reply& r) {
  auto refuse = [&](const std::string& why) {
    Note("cue sheet refused: " + why);
    r.Fail(5, 0x26, 0x00);
  };
  if (WriteType() != 2 || disc_.OpenTrack() || disc_.status == DiscStatus::Complete || disc_.IsDvd()) {
    return r.Fail(5, 0x2C, 0x00);
  }
  // Each cue line is 8 bytes. At least three lines are needed: lead-in, one track and lead-out.
  if (c.direction != Direction::Out || c.length % 8 || c.length < 24) return refuse("length");
  std::vector<CueLine> lines;
  for (std::uint32_t at = 0; at < c.length; at += 8) {
    const std::uint8_t* p = c.data + at;
    CueLine l;
    l.ctlAdr = p[0];
    l.track = p[1];
    l.index = p[2];
    l.form = p[3];
    // Bytes 5-7 are minutes, seconds and frames, and must stay within 99, 59 and 74.
    if (p[5] > 99 || p[6] > 59 || p[7] > 74) return refuse("MSF out of range");
    l.address = MsfToAddress(p[5], p[6], p[7]);
    lines.push_back(l);
  }
  const CueLine& in = lines.front();
  const CueLine& out = lines.back();
  // Only these four forms, after masking, are accepted for the lead-in and lead-out lines.
  auto leadForm = [](int f) {
    f &= 0x3F;
    return f == 0x01 || f == 0x14 || f == 0x24 || f == 0x34;
  };
  if (in.track != 0 || in.index != 0 || !leadForm(in.form)) return refuse("first line is not the lead-in");
  if (out.track != 0xAA || out.index != 1 || !leadForm(out.form)) return refuse("last line is not the lead-out");
  // On a blank disc the program starts with track 1's pause at -150, so index 1 falls at 0. On an
  // appendable disc it starts kPregap before nextWritable.
  const std::int32_t programStart = disc_.status == DiscStatus::Blank ? -kPregap : disc_.nextWritable - kPregap;
  int expectTrack = disc_.LastTrackNumber() + 1;
  int lastIndex = -1;
  int trackForm = -1;
  bool hasIndex1 = false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const CueLine& l = lines[i];
    if ((l.ctlAdr & 0x0F) != 1) return refuse("only ADR 1 lines are supported");
    if (i == 1 && l.address != programStart) return refuse("the program does not start at " + std::to_string(programStart));
    if (i > 1 && l.address <= lines[i - 1].address) return refuse("addresses do not increase");
    const int main = l.form & 0x3F;
    const int sub = l.form & 0xC0;
    if (!CueMainSize(main)) return refuse("data form");
    if (sub && main != 0x00) return refuse("subcode with a data track");
    const bool data = main != 0x00;
    if (data != ((l.ctlAdr & 0x40) != 0)) return refuse("CTL does not match the data form");
    // A new track number must be exactly one higher, and the previous track must have had an index
    // 1.
    if (l.track != expectTrack) {
      if (l.track != expectTrack + 1 || !hasIndex1) return refuse("track numbers");
      expectTrack = l.track;
      lastIndex = -1;
      hasIndex1 = false;
      trackForm = -1;
    }
    if (i == 1 && l.track != disc_.LastTrackNumber() + 1) return refuse("first track number");
    // Indexes must rise within a track and stay at most 99. Index 0 may only come first.
    if (l.index <= lastIndex || l.index > 99) return refuse("index numbers");
    if (l.index == 0 && lastIndex >= 0) return refuse("index 0 after index 1");
    // The whole data form byte, subcode bits included, must stay the same within a track.
    if (trackForm >= 0 && trackForm != l.form) return refuse("data form changes inside a track");
    trackForm = l.form;
    lastIndex = l.index;
    hasIndex1 = hasIndex1 || l.index == 1;
  }
  if (!hasIndex1 || lines.size() < 3) return refuse("a track has no index 1");
  // The lead-out must come after the last program line and fit the capacity.
  if (out.address <= lines[lines.size() - 2].address) return refuse("lead-out before the last track");
  if (out.address > disc_.capacity) return refuse("lead-out beyond the disc's capacity");
  cue_ = lines;
  saoActive_ = true;
  saoHeaderMismatches_ = 0;
  leadInSymbols_.clear();
  const bool leadInText = (in.form & 0xC0) != 0;
  // With R-W data on the lead-in line, the host first sends lead-in subcode. On a blank disc this
  // starts at leadInStart; otherwise 4500 sectors before the program starts. Without it, the first
  // write is expected at programStart.
  saoNext_ = leadInText ? (disc_.status == DiscStatus::Blank ? disc_.leadInStart : programStart - 4500) : programStart;
  Note("cue sheet accepted: " + std::to_string(lines.size()) + " lines, lead-out at " + std::to_string(out.address) +
       (leadInText ? ", lead-in R-W from the host" : ""));
}

// Builds the 12-byte Q subchannel for address a, from the accepted cue sheet during
// session-at-once, or otherwise from the recorded tracks.
void SimDrive::SaoQ(std::int32_t a, std::uint8_t q[12], bool* p) const {
  // The layout as (ctl/adr, track, index, address) entries and the lead-out.
  struct Entry {
    int ctlAdr, track, index;
    std::int32_t address;
  };
  std::vector<Entry> entries;
  std::int32_t leadOut = 0;
  int leadOutCtl = 0x01;
  if (saoActive_) {
    for (std::size_t i = 1; i + 1 < cue_.size(); ++i) {
      entries.push_back({cue_[i].ctlAdr, cue_[i].track, cue_[i].index, cue_[i].address});
    }
    leadOut = cue_.back().address;
    leadOutCtl = cue_.back().ctlAdr;
  } else {
    for (const auto& t : disc_.tracks) {
      const int ctlAdr = (t.control << 4) | 1;
      if (t.pregap < t.start) entries.push_back({ctlAdr, t.number, 0, t.pregap});
      entries.push_back({ctlAdr, t.number, 1, t.start});
      for (const auto& i : t.extraIndexes) entries.push_back({ctlAdr, t.number, i.number, i.address});
      leadOut = t.closed ? t.end : t.start + t.length;
      leadOutCtl = ctlAdr;
    }
  }
  std::memset(q, 0, 12);
  *p = false;
  int m, s, f;
  // At or past the lead-out, Q names track 0xAA index 1 with the time since the lead-out began.
  // Past its first 150 sectors, P is on for frames 0-37 of each 75. For example, rel 200 gives 200
  // % 75 = 50, so P is off.
  if (entries.empty() || a >= leadOut) {
    const std::int32_t rel = a - leadOut;
    q[0] = static_cast<std::uint8_t>(leadOutCtl);
    q[1] = 0xAA;
    q[2] = 0x01;
    AddressToMsf(rel - 150, &m, &s, &f);
    *p = rel >= 150 && (rel % 75) < 38;
    q[3] = ToBcd(m);
    q[4] = ToBcd(s);
    q[5] = ToBcd(f);
  } else {
    std::size_t e = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Picks the last entry whose address is at or below a; the entries are in address order.
      if (entries[i].address <= a) e = i;
    }
    const Entry& en = entries[e];
    q[0] = static_cast<std::uint8_t>(en.ctlAdr);
    q[1] = ToBcd(en.track);
    q[2] = ToBcd(en.index);
    std::int32_t rel = 0;
    if (en.index == 0) {
      // The pause counts down to index 1.
      std::int32_t next = leadOut;
      if (e + 1 < entries.size()) next = entries[e + 1].address;
      rel = next - a;
      *p = true;
    } else {
      std::int32_t start = en.address;
      for (const auto& x : entries) {
        // Relative time elsewhere counts from the track's index 1 entry, so extra indexes do not
        // restart it.
        if (x.track == en.track && x.index == 1) start = x.address;
      }
      rel = a - start;
    }
    AddressToMsf(rel - 150, &m, &s, &f);
    q[3] = ToBcd(m);
    q[4] = ToBcd(s);
    q[5] = ToBcd(f);
  }
  AddressToMsf(a, &m, &s, &f);
  q[7] = ToBcd(m);
  q[8] = ToBcd(s);
  q[9] = ToBcd(f);
  // The CRC covers bytes 0-9 and is stored big-endian in bytes 10-11. Byte 6 stays zero.
  const std::uint16_t crc = QCrc(q, 10);
  q[10] = static_cast<std::uint8_t>(crc >> 8);
  q[11] = static_cast<std::uint8_t>(crc);
}

void SimDrive::WriteSao(std::int32_t lba, std::int32_t count, const std::uint8_t* data, std::uint32_t length,
                        Reply& r) {
  if (!saoActive_) return r.Fail(5, 0x2C, 0x00);
  if (lba != saoNext_) {
    Note("session-at-once write at " + std::to_string(lba) + " where " + std::to_string(saoNext_) + " is next");
    return r.Fail(5, 0x21, 0x02);
  }
  // cue_[1] is the first program line and the last line is the lead-out; SendCueSheet guarantees
  // at least three lines.
  const std::int32_t programStart = cue_[1].address;
  const std::int32_t leadOut = cue_.back().address;
  // The form of each sector, and the bytes they must add up to.
  std::vector<int> forms(count);
  std::size_t expected = 0;
  std::size_t line = 1;
  // The first pass only sizes the command, so a length that does not match is refused before any
  // sector is stored.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t a = lba + i;
    if (a >= leadOut) {
      Note("session-at-once write past the lead-out at " + std::to_string(leadOut));
      return r.Fail(5, 0x21, 0x02);
    }
    if (a < programStart) {
      forms[i] = -1;  // lead-in subcode block
      expected += kSubcodeSize;
      continue;
    }
    while (line + 2 < cue_.size() && cue_[line + 1].address <= a) ++line;
    forms[i] = cue_[line].form;
    // For example, one lead-in block and two sectors of form 0x10 need 96 + 2048 + 2048 = 4192
    // bytes.
    expected += CueMainSize(forms[i]) + ((forms[i] & 0xC0) ? kSubcodeSize : 0);
  }
  if (expected != length) {
    Note("session-at-once write of " + std::to_string(length) + " bytes where the cue sheet gives " +
         std::to_string(expected));
    return r.Fail(5, 0x24, 0x00);
  }
  const std::uint8_t* in = data;
  std::uint8_t raw[kRawSector];
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t a = lba + i;
    if (forms[i] < 0) {
      // Lead-in blocks carry only subcode. Their low six bits are kept as CD-TEXT symbols.
      for (std::size_t k = 0; k < kSubcodeSize; ++k) leadInSymbols_.push_back(in[k] & 0x3F);
      in += kSubcodeSize;
      continue;
    }
    const int main = forms[i] & 0x3F;
    std::memset(raw, 0, sizeof raw);
    switch (main) {
      case 0x00:
        std::memcpy(raw, in, kRawSector);
        break;
      case 0x10:
        std::memcpy(raw + 16, in, 2048);
        EncodeDataSector(raw, a, SectorKind::Mode1);
        break;
      case 0x20:
        std::memcpy(raw + 16, in, 2336);
        EncodeDataSector(raw, a, Mode2KindOf(raw));
        break;
      case 0x11:
      case 0x21:
        // The host built the whole sector: keep it as sent.
        std::memcpy(raw, in, kRawSector);
        // Sectors in the pause below 0 are not checked. Every mismatch is counted, but only the
        // first five are noted.
        if (a >= 0 && !HeaderOk(raw, a, main == 0x11 ? 1 : 2) && saoHeaderMismatches_++ < 5) {
          Note("session-at-once sector " + std::to_string(a) + " has no valid sync and header for its track");
        }
        break;
    }
    in += CueMainSize(main);
    if (!PutSector(a, raw)) return r.Fail(3, 0x0C, 0x00);
    // The drive records P and Q from the cue sheet; R-W come from the host.
    std::uint8_t q[12];
    bool p = false;
    SaoQ(a, q, &p);
    std::uint8_t interleaved[kSubcodeSize];
    for (std::size_t k = 0; k < kSubcodeSize; ++k) {
      // Byte k of the interleaved form holds bit k of each channel: P in bit 7, Q's bit k in bit
      // 6, and the host's R-W bits below. Forms without subcode get zero R-W.
      const int qbit = (q[k / 8] >> (7 - k % 8)) & 1;
      interleaved[k] = static_cast<std::uint8_t>((p ? 0x80 : 0) | (qbit << 6) |
                                                 ((forms[i] & 0xC0) ? (in[k] & 0x3F) : 0));
    }
    if (forms[i] & 0xC0) in += kSubcodeSize;
    std::uint8_t channels[kSubcodeSize];
    InterleavedToChannels(interleaved, channels);
    if (!PutSubcode(a, channels)) return r.Fail(3, 0x0C, 0x00);
  }
  // The next expected address advances only after all sectors of the command have been stored.
  saoNext_ += count;
}

void SimDrive::AdoptCdText(const std::vector<std::uint8_t>& symbols, const char* mode) {
  if (symbols.empty()) return;
  int bad = 0;
  // Each pack is 18 bytes, and bad counts packs whose CRC failed.
  const std::vector<std::uint8_t> packs = PacksFromSymbols(symbols, &bad);
  Note(std::string(mode) + ": CD-TEXT " + std::to_string(packs.size() / 18) + " packs, " + std::to_string(bad) +
       " with a bad CRC");
  if (packs.empty() || testWriting_ || !EnsureImage()) return;
  const std::string cdt = base::JoinPath(folder_, disc_.image + ".cdt");
  errno = 0;
  // The packs are written as the .cdt file next to the image. A failure is recorded, but the
  // titles are still taken.
  if (!base::WritePrivateFileAtomic(cdt, std::string(packs.begin(), packs.end()))) {
    HostWriteFailed(cdt, ErrorLeft());
  }
  disc_.cdText = true;
  const int last = disc_.LastTrackNumber();
  const auto titles = CdTextField(packs, 0x80, last);
  const auto performers = CdTextField(packs, 0x81, last);
  // Entry 0 of each field is the disc's own value; entry n belongs to track n.
  disc_.discTitle = titles[0];
  disc_.discPerformer = performers[0];
  for (auto& t : disc_.tracks) {
    if (t.number < static_cast<int>(titles.size())) t.title = titles[t.number];
    if (t.number < static_cast<int>(performers.size())) t.performer = performers[t.number];
  }
}

void SimDrive::FinishSao(Reply& r) {
  const std::int32_t leadOut = cue_.back().address;
  const std::int32_t reached = saoNext_;
  // The recording is over whatever follows, so later writes need a new cue sheet.
  saoActive_ = false;
  // If nothing of the program area was written, the cue sheet is dropped and the disc stays
  // unchanged.
  if (reached <= cue_[1].address) {
    Note("session-at-once: nothing of the program area was written");
    cue_.clear();
    return;
  }
  // The tracks as the cue sheet laid them out.
  std::map<int, SimTrack> tracks;
  for (std::size_t i = 1; i + 1 < cue_.size(); ++i) {
    const CueLine& l = cue_[i];
    // The map orders the tracks by number and gathers all index lines of one track into one entry.
    SimTrack& t = tracks[l.track];
    t.number = l.track;
    t.control = l.ctlAdr >> 4;
    const int main = l.form & 0x3F;
    t.mode = main == 0x00 ? TrackMode::Audio : (main & 0xF0) == 0x10 ? TrackMode::Mode1 : TrackMode::Mode2;
    if (l.index == 0) t.pregap = l.address;
    if (l.index == 1) {
      t.start = l.address;
      // Without an index 0 line, the pause starts at index 1. The inner loop then takes the
      // track's index 0 address when there is one.
      if (t.pregap > t.start || t.pregap == 0) t.pregap = t.start;
      for (std::size_t k = 1; k + 1 < cue_.size(); ++k) {
        if (cue_[k].track == l.track && cue_[k].index == 0) t.pregap = cue_[k].address;
      }
    }
    if (l.index > 1) t.extraIndexes.push_back({l.index, l.address});
  }
  SimSession s;
  s.number = static_cast<int>(disc_.sessions.size()) + 1;
  s.format = page5_[8];
  std::vector<SimTrack> list;
  for (auto& [n, t] : tracks) list.push_back(t);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].session = s.number;
    // Each track ends where the next one's pause begins, and the last at the lead-out.
    list[i].end = i + 1 < list.size() ? list[i + 1].pregap : leadOut;
    list[i].closed = true;
    list[i].length = list[i].end - list[i].start;
  }
  if (reached < leadOut) {
    Note("session-at-once: the stream stopped at " + std::to_string(reached) + " before the lead-out at " +
         std::to_string(leadOut));
    while (!list.empty() && list.back().end > reached) list.pop_back();
    r.Fail(3, 0x0C, 0x09);
  }
  disc_.tracks.insert(disc_.tracks.end(), list.begin(), list.end());
  s.closed = true;
  s.leadOut = list.empty() ? reached : list.back().end;
  disc_.sessions.push_back(s);
  // A new session is allowed only when the multisession bits are set and the whole layout was
  // written.
  if ((page5_[3] & 0xC0) == 0xC0 && reached >= leadOut) {
    disc_.status = DiscStatus::Incomplete;
    disc_.nextWritable = s.leadOut + (s.number == 1 ? 6750 : 2250) + 4500 + kPregap;
  } else {
    disc_.status = DiscStatus::Complete;
    disc_.nextWritable = -1;
  }
  AdoptCdText(leadInSymbols_, "session-at-once");
  Note("session-at-once: " + std::to_string(list.size()) + " tracks, lead-out at " + std::to_string(s.leadOut) +
       ", sectors without valid header " + std::to_string(saoHeaderMismatches_));
  cue_.clear();
  PublishImage();
  SaveState();
}

// ---- Raw writing -------------------------------------------------------------
//
// Block type 1 carries 16 bytes after each 2352-byte sector: the 12 Q bytes
// and the P flag in byte 15. Block type 3 (and 2) carry 96 subcode bytes in
// which byte i holds bit i of each channel: P in bit 7, Q in bit 6 and the
// R-W symbols in bits 5-0. The drive records them as they come; in the
// lead-in the R-W bits are read back here as a stream of plain 6-bit CD-TEXT
// pack symbols, four to three bytes, the same form the session-at-once
// lead-in takes (no R-W interleaving or parity is undone).

void SimDrive::WriteRaw(std::int32_t lba, std::int32_t count, const std::uint8_t* data, std::uint32_t length,
                        Reply& r) {
  const int dbt = BlockType();
  const int size = BlockSizeOf(dbt);
  // Raw writing accepts only block types 1-3, whose blocks carry subcode after the 2352 sector
  // bytes.
  if (dbt < 1 || dbt > 3) return r.Fail(5, 0x2C, 0x00);
  if (length != static_cast<std::uint32_t>(count) * size) return r.Fail(5, 0x24, 0x00);
  if (!raw_.active) {
    if (disc_.OpenTrack()) return r.Fail(5, 0x2C, 0x00);
    raw_ = RawState{};
    raw_.active = true;
    // A raw recording starts at the lead-in: leadInStart on a blank disc, or otherwise 4500 + 150
    // sectors before nextWritable.
    raw_.next = disc_.status == DiscStatus::Blank ? disc_.leadInStart : disc_.nextWritable - kPregap - 4500;
    leadInSymbols_.clear();
    Note("raw recording from " + std::to_string(raw_.next));
  }
  if (lba != raw_.next) {
    Note("raw write at " + std::to_string(lba) + " where " + std::to_string(raw_.next) + " is next");
    return r.Fail(5, 0x21, 0x02);
  }
  std::uint8_t raw[kRawSector];
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t a = lba + i;
    const std::uint8_t* in = data + static_cast<std::size_t>(i) * size;
    std::uint8_t q[12];
    bool p = false;
    std::uint8_t channels[kSubcodeSize] = {};
    if (dbt == 1) {
      std::memcpy(q, in + kRawSector, 12);
      p = in[kRawSector + 15] != 0;
      // Type 1 carries only Q and a P flag, so P becomes all-set when the flag is on and the R-W
      // channels stay zero.
      if (p) std::memset(channels, 0xFF, 12);
      std::memcpy(channels + 12, q, 12);
    } else {
      InterleavedToChannels(in + kRawSector, channels);
      std::memcpy(q, channels + 12, 12);
      p = (channels[0] & 0x80) != 0;
    }
    // Q CRC errors are counted but the sector is still recorded.
    if (QCrc(q, 10) != ((q[10] << 8) | q[11])) ++raw_.qCrcErrors;
    const int adr = q[0] & 0x0F;
    // Addresses before -150 are the lead-in. Its ADR 1 Q entries with track 0 form the table of
    // contents, kept once per point (byte 2).
    if (a < -kPregap) {
      if (adr == 1 && q[1] == 0) {
        bool seen = false;
        for (const auto& e : raw_.tocEntries) seen = seen || e[2] == q[2];
        if (!seen) {
          std::array<std::uint8_t, 12> e;
          std::memcpy(e.data(), q, 12);
          raw_.tocEntries.push_back(e);
        }
      }
      if (dbt != 1) {
        for (std::size_t k = 0; k < kSubcodeSize; ++k) leadInSymbols_.push_back(in[kRawSector + k] & 0x3F);
      }
    } else if (q[1] == 0xAA) {
      if (raw_.leadOutStart < 0) raw_.leadOutStart = a;
      ++raw_.leadOutSeen;
    } else if (a >= 0) {
      const int track = FromBcd(q[1]);
      const int index = FromBcd(q[2]);
      if (adr == 1 && MsfToAddress(FromBcd(q[7]), FromBcd(q[8]), FromBcd(q[9])) != a) ++raw_.addressErrors;
      // A change of track number in Q starts a new track there. A track is mode 1 when control bit
      // 0x04 is set, and becomes mode 2 when a sector's mode byte says so.
      if (track != raw_.lastTrack) {
        SimTrack t;
        t.number = track;
        t.control = q[0] >> 4;
        t.mode = (t.control & 0x04) ? TrackMode::Mode1 : TrackMode::Audio;
        t.pregap = t.start = a;
        raw_.tracks.push_back(t);
        raw_.lastTrack = track;
        raw_.lastIndex = -1;
      }
      SimTrack& t = raw_.tracks.back();
      if (index != raw_.lastIndex) {
        // Index 1 moves the start forward from the first sector seen, so any earlier sectors stay
        // in the pause.
        if (index == 1) t.start = a;
        else if (index > 1) t.extraIndexes.push_back({index, a});
        raw_.lastIndex = index;
      }
      std::memcpy(raw, in, kRawSector);
      if (t.control & 0x04) {
        // Data sectors arrive scrambled; Scramble undoes that before the mode byte is read and the
        // sector is stored.
        Scramble(raw);  // stored descrambled
        if (raw[15] == 2) t.mode = TrackMode::Mode2;
      }
      if (!PutSector(a, raw)) return r.Fail(3, 0x0C, 0x00);
      if (!PutSubcode(a, channels)) return r.Fail(3, 0x0C, 0x00);
    }
    ++raw_.next;
  }
}

void SimDrive::FinishRaw(Reply& r) {
  (void)r;
  raw_.active = false;
  // The table of contents as the lead-in gave it.
  int first = -1, last = -1;
  std::int32_t leadOut = -1;
  std::map<int, std::pair<int, std::int32_t>> starts;  // track -> (ctl, start)
  for (const auto& e : raw_.tocEntries) {
    const int point = e[2];
    // Points 0xA0 and 0xA1 give the first and last track numbers from byte 7, and point 0xA2 the
    // lead-out start from bytes 7-9. Track points give control and start.
    if (point == 0xA0) first = FromBcd(e[7]);
    else if (point == 0xA1) last = FromBcd(e[7]);
    else if (point == 0xA2) leadOut = MsfToAddress(FromBcd(e[7]), FromBcd(e[8]), FromBcd(e[9]));
    else if (point >= 1 && point <= 0x99) starts[FromBcd(static_cast<std::uint8_t>(point))] = {e[0] >> 4, MsfToAddress(FromBcd(e[7]), FromBcd(e[8]), FromBcd(e[9]))};
  }
  int mismatches = 0;
  std::string detail;
  if (raw_.tocEntries.empty()) {
    Note("raw: no lead-in table of contents was written");
    ++mismatches;
  }
  // Each difference between the lead-in's table and the tracks the program area showed is counted
  // and named. These differences are only reported; the tracks are recorded either way.
  if (leadOut != raw_.leadOutStart) {
    ++mismatches;
    detail += " lead-out " + std::to_string(leadOut) + "/" + std::to_string(raw_.leadOutStart);
  }
  if (first != (raw_.tracks.empty() ? -1 : raw_.tracks.front().number) ||
      last != (raw_.tracks.empty() ? -1 : raw_.tracks.back().number) || starts.size() != raw_.tracks.size()) {
    ++mismatches;
    detail += " track range";
  }
  for (auto& t : raw_.tracks) {
    auto it = starts.find(t.number);
    if (it == starts.end() || it->second.second != t.start || it->second.first != t.control) {
      ++mismatches;
      detail += " track " + std::to_string(t.number);
    }
  }
  SimSession s;
  s.number = static_cast<int>(disc_.sessions.size()) + 1;
  s.format = page5_[8];
  for (std::size_t i = 0; i < raw_.tracks.size(); ++i) {
    SimTrack& t = raw_.tracks[i];
    t.session = s.number;
    // A track ends at the next track's pause. The last one ends at the first lead-out sector, or
    // at the last address reached when no lead-out was sent.
    t.end = i + 1 < raw_.tracks.size() ? raw_.tracks[i + 1].pregap : (raw_.leadOutStart >= 0 ? raw_.leadOutStart : raw_.next);
    t.length = t.end - t.start;
    t.closed = true;
    disc_.tracks.push_back(t);
  }
  s.closed = true;
  s.leadOut = raw_.tracks.empty() ? 0 : raw_.tracks.back().end;
  disc_.sessions.push_back(s);
  // The multisession bits alone decide whether another session may follow, whatever mismatches
  // were found.
  disc_.status = (page5_[3] & 0xC0) == 0xC0 ? DiscStatus::Incomplete : DiscStatus::Complete;
  disc_.nextWritable = disc_.status == DiscStatus::Complete ? -1 : s.leadOut + (s.number == 1 ? 6750 : 2250) + 4500 + kPregap;
  AdoptCdText(leadInSymbols_, "raw");
  Note("raw: " + std::to_string(raw_.tracks.size()) + " tracks, lead-in entries " +
       std::to_string(raw_.tocEntries.size()) + ", lead-out " + std::to_string(raw_.leadOutSeen) +
       " sectors, q-crc errors " + std::to_string(raw_.qCrcErrors) + ", address errors " +
       std::to_string(raw_.addressErrors) + ", toc/subcode mismatches " + std::to_string(mismatches) + detail);
  PublishImage();
  SaveState();
}

}  // namespace vexa::scsi::sim
