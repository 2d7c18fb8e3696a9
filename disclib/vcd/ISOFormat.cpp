/*
 * Builds a Video CD disc image and hands it out as a stream of sectors. Callers first register
 * added files, MPEG tracks, play-item segments, hard links and LOT/PSD sources, each sized at once
 * and kept in member lists. StartImage runs MakeImage on a worker, which measures every input
 * again, plans sector positions with PlanVCDImage, builds INFO.VCD, ENTRIES.VCD and the ISO 9660
 * structures on a session master, and then pushes units one by one into a queue of 64. The reader
 * takes units with ReadSectors and ends the pass with FinishImage. The stream stops at the end of
 * track 1: MPEG tracks are only planned and given directory entries.
 */
#include "disclib/vcd/ISOFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

#include "disclib/isofs/ISO9660.h"
#include "disclib/isofs/I_CD_SessionMaster.h"
#include "disclib/recorder/ComsLog.h"
#include "platform/base/Text.h"

namespace vexa::vcd {

using isofs::I_CD_SessionMaster;
using isofs::I_File;
using isofs::TREL_Exception;

namespace {

// Sector where the first added file's data begins; BuildFileSystem fails if the file-system
// structures end past it.
constexpr std::uint32_t kFilesStart = 1300;
constexpr std::uint32_t kInfoSector = 150;
constexpr std::uint32_t kEntriesSector = 151;
constexpr std::uint32_t kLotSector = 152;
// PSD.VCD begins here, right after the 32 sectors of LOT.VCD (152 to 183).
constexpr std::uint32_t kPsdSector = 184;
constexpr std::uint32_t kStructureSector = 300;
constexpr std::uint32_t kLotBytes = 65536;
// PSD.VCD may fill sectors 184 to 299: 116 sectors x 2048 = 237568 bytes, the limit named in
// MeasureInputs.
constexpr std::uint64_t kMaxPsdBytes = (kStructureSector - kPsdSector) * 2048ull;
constexpr WORD kXAForm1 = 0x0D55;  // Mode 2 Form 1, read and execute for all
constexpr WORD kXAForm2 = 0x1555;  // Mode 2 Form 2, read and execute for all

// Whole 2048-byte sectors for a byte count, rounded up: 2049 bytes give 2, 2048 give 1 and 0 give
// 0.
std::uint32_t Sectors2048(std::uint64_t bytes) { return static_cast<std::uint32_t>((bytes + 2047) / 2048); }
// v rounded up to a multiple of m, which must not be zero: RoundUp(1301, 75) is (1301 + 74) / 75 *
// 75 = 1350.
std::uint32_t RoundUp(std::uint32_t v, std::uint32_t m) { return (v + m - 1) / m * m; }

// The size of a regular file, or nothing when it cannot be read.
std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  // stat rules out missing paths and anything that is not a regular file; the open and close that
  // follow check that the file can also be read.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::fclose(f);
  return static_cast<std::uint64_t>(st.st_size);
}

// The UTF-8 text lives in the caller's keep string, so the returned pointer is valid as long as
// that string is. A null stays null, so the narrow overload still rejects it.
const char* NarrowOrNull(const char16_t* s, std::string& keep) {
  if (!s) return nullptr;
  keep = base::Utf16ToUtf8(s);
  return keep.c_str();
}

// Disc paths use "\" between their parts; "/" is accepted too.
std::string DiscPath(const std::string& path) {
  // "VCD/A.DAT" becomes "\VCD\A.DAT"; an empty path stays empty and gets no leading separator.
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  if (!p.empty() && p[0] != '\\') p.insert(p.begin(), '\\');
  return p;
}

// The current local wall-clock time, to the second, in the calendar record's fields.
SYSTEMTIME LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  SYSTEMTIME t;
  t.wYear = static_cast<WORD>(tm.tm_year + 1900);
  t.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  t.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  t.wDay = static_cast<WORD>(tm.tm_mday);
  t.wHour = static_cast<WORD>(tm.tm_hour);
  t.wMinute = static_cast<WORD>(tm.tm_min);
  t.wSecond = static_cast<WORD>(tm.tm_sec);
  return t;
}

// A calendar record that names a real time; spaces or zeros do not. Any
// year of the record's range counts (the disc's records hold fewer years
// and take a later one as their last).
bool ValidDate(const SYSTEMTIME& t) {
  // Each field is checked against its own range only, never against the month or year it sits in.
  // Seconds up to 60 pass.
  return t.wYear >= 1 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 &&
         t.wHour < 24 && t.wMinute < 60 && t.wSecond < 61;
}

// The word order is year, month, day of week, day, hour, minute, second, millisecond. ToDate and
// the volume record use the same order.
SYSTEMTIME FromWords(const std::array<std::uint16_t, 8>& w) {
  SYSTEMTIME t;
  t.wYear = w[0];
  t.wMonth = w[1];
  t.wDayOfWeek = w[2];
  t.wDay = w[3];
  t.wHour = w[4];
  t.wMinute = w[5];
  t.wSecond = w[6];
  t.wMilliseconds = w[7];
  return t;
}

// A date of the volume record, when it names a real time.
bool RecordDate(const std::uint8_t* record, std::size_t offset, SYSTEMTIME* t) {
  std::array<std::uint16_t, 8> words{};
  // Each date takes 16 bytes of the record, copied as they lie in memory into the eight words.
  std::memcpy(words.data(), record + offset, 16);
  *t = FromWords(words);
  return ValidDate(*t);
}

// A text field of the volume record without its padding.
std::string RecordText(const std::uint8_t* record, std::size_t offset, std::size_t size) {
  // The field is cut at its first NUL, if there is one, and its trailing spaces are then dropped,
  // so a field of only spaces gives an empty string.
  std::string s(reinterpret_cast<const char*>(record + offset), size);
  const auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Writes v as the ISO 9660 both-byte-order field, little-endian in p[0..3] and big-endian in
// p[4..7]: 0x01020304 gives 04 03 02 01 01 02 03 04.
void PutBoth32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Lets unique_ptr free the session master from CreateDM with delete.
struct SessionDeleter {
  void operator()(I_CD_SessionMaster* dm) const { delete dm; }
};

}  // namespace

// Lays out track 1 in sector order. Added files are packed from sector 1300 in 2048-byte sectors.
// Segments, when there are any, start at the next multiple of 75. Files of 5000 and 0 bytes start
// at 1300 and 1303, and the segments at RoundUp(1303, 75) = 1350. track1Sectors is where this
// ends.
VCDImagePlan PlanVCDImage(const std::vector<std::uint64_t>& fileSizes, const std::vector<std::uint64_t>& segmentSizes,
                          const std::vector<std::uint64_t>& trackSizes) {
  VCDImagePlan plan;
  std::uint32_t position = kFilesStart;
  for (std::uint64_t size : fileSizes) {
    plan.fileStart.push_back(position);
    position += Sectors2048(size);
  }
  if (!segmentSizes.empty()) {
    plan.segments = true;
    position = RoundUp(position, 75);
    plan.segmentsStart = position;
    for (std::uint64_t size : segmentSizes) {
      VCDImagePlan::Segment s;
      s.start = position;
      // A segment is cut into play items of at most kSegmentItemBytes. Each item counts its
      // sectors by Form 2 payload bytes and takes a slot rounded up to 150 sectors, which
      // WriteSegment then pads to.
      for (std::uint64_t rest = size; rest > 0;) {
        const std::uint64_t bytes = std::min<std::uint64_t>(rest, VCDClassISOFormat::kSegmentItemBytes);
        const auto sectors = static_cast<std::uint32_t>((bytes + kVCDForm2DataBytes - 1) / kVCDForm2DataBytes);
        s.itemSectors.push_back(sectors);
        position += RoundUp(sectors, 150);
        rest -= bytes;
      }
      plan.segment.push_back(std::move(s));
    }
  }
  plan.track1Sectors = position;
  // MPEG tracks begin kVCDTrackGapSectors after track 1, and each next start comes from
  // VCDNextTrackStart applied to the previous track's total.
  std::uint32_t start = plan.track1Sectors + kVCDTrackGapSectors;
  for (std::uint64_t size : trackSizes) {
    const VCDMpegTrackSectors t = VCDMpegTrack(size);
    plan.track.push_back({start, t});
    start = VCDNextTrackStart(start, t.total);
  }
  return plan;
}

// segmentNames_ has slot 0 plus one slot per play item, so play-item numbers 1 to kMaxPlayItems
// index it directly.
VCDClassISOFormat::VCDClassISOFormat() : segmentNames_(kMaxPlayItems + 1) {
  // The album identifier: the tick count at construction, as decimal text.
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  // The tick count is cut to 32 bits before it becomes text.
  albumId_ = std::to_string(static_cast<std::uint32_t>(ticks));
}

VCDClassISOFormat::~VCDClassISOFormat() {
  // A pass still open when the object goes is cancelled and joined here, so the worker never runs
  // on a destroyed object.
  if (queue_) FinishImage();
}

VCDClassISOFormat::Date VCDClassISOFormat::ToDate(const void* date16) {
  Date d;
  // A null date leaves given false, and the layout time is used in its place.
  if (!date16) return d;
  std::memcpy(d.words.data(), date16, 16);
  // The words are kept either way; given only says whether they form a plausible time.
  d.given = ValidDate(FromWords(d.words));
  return d;
}

std::int32_t VCDClassISOFormat::SetFileSystemType(std::int32_t type) {
  // Only 0, 1 and 2 are accepted, because they index kFormats in BuildFileSystem. Any other value
  // returns 0 and keeps the previous type.
  if (type < 0 || type > 2) return 0;
  fsType_ = type;
  return 1;
}

void VCDClassISOFormat::SetVolumeInfo(const std::uint8_t* record) {
  // A null record clears it, and DescribeVolume falls back to the default system identifier and
  // the current time. Otherwise kVolumeRecordBytes bytes are copied, so the caller's buffer must
  // hold at least that many.
  if (!record) {
    volume_.reset();
    return;
  }
  volume_.emplace();
  std::memcpy(volume_->data(), record, kVolumeRecordBytes);
}

bool VCDClassISOFormat::AddFileInternal(const char* source, const char* isoPath, const void* date16,
                                        const char* altName, int type) {
  if (!source) {
    discpak::ComsLogF("VCDClassISOFormat::AddFileInternal: failed srcfilename NULL");
    return false;
  }
  if (!isoPath) {
    discpak::ComsLogF("VCDClassISOFormat::AddFileInternal: failed dstfilename NULL");
    return false;
  }
  // This limit fails without a log line, unlike the null and open failures.
  if (files_.size() >= kMaxFiles) return false;
  const auto size = FileSize(source);
  if (!size) {
    discpak::ComsLogF("VCDClassISOFormat::AddFileInternal: failed to open file");
    return false;
  }
  // The size is recorded now, so the estimates agree with the layout before
  // the image is made.
  files_.push_back({source, isoPath, altName ? altName : "", ToDate(date16), *size, type});
  return true;
}

std::int32_t VCDClassISOFormat::AddFile(const char* source, const char* isoPath, const void* date16,
                                        const char* altName) {
  // The log lines are written only after the file is recorded.
  if (!AddFileInternal(source, isoPath, date16, altName, 0)) return 0;
  discpak::ComsLogF("VCDClassISOFormat::AddFile called");
  discpak::ComsLogF("%s %s %s", source, isoPath, altName ? altName : "");
  return 1;
}

std::int32_t VCDClassISOFormat::AddFileW(const char16_t* source, const char16_t* isoPath, const void* date16,
                                         const char16_t* altName) {
  std::string s, i, a;
  // Each converted string lives in a local, so its pointer stays valid through the narrow call.
  return AddFile(NarrowOrNull(source, s), NarrowOrNull(isoPath, i), date16, NarrowOrNull(altName, a));
}

std::int32_t VCDClassISOFormat::AddHardLink(const char* source, const char* linkPath, const void* date16) {
  // A link must name the source of a file that was already added. It shares that file's data
  // sectors, so the plan gives it no sectors of its own.
  if (!source || !linkPath || links_.size() >= kMaxFiles) return 0;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].source == source) {
      // The first file whose source matches is the one linked, stored by its index into files_.
      links_.push_back({linkPath, ToDate(date16), i});
      discpak::ComsLogF("VCDClassISOFormat::AddHardLink called");
      discpak::ComsLogF("%s %s", source, linkPath);
      return 1;
    }
  }
  return 0;
}

std::int32_t VCDClassISOFormat::AddHardLinkW(const char16_t* source, const char16_t* linkPath, const void* date16) {
  std::string s, l;
  return AddHardLink(NarrowOrNull(source, s), NarrowOrNull(linkPath, l), date16);
}

std::int32_t VCDClassISOFormat::AddDualFile(const char* source1, const char* source2, const char* isoPath,
                                            const void* date16) {
  // Both sources are sized before either is added, so a missing second file does not leave the
  // first one recorded.
  if (!source1 || !source2 || !isoPath || files_.size() + 1 >= kMaxFiles) return 0;
  if (!FileSize(source1) || !FileSize(source2)) return 0;
  if (!AddFileInternal(source1, isoPath, date16, nullptr, 1)) return 0;
  if (!AddFileInternal(source2, isoPath, date16, nullptr, 2)) {
    // If the second add still fails, the first entry is taken back, so the two halves are only
    // ever recorded together and next to each other.
    files_.pop_back();
    return 0;
  }
  discpak::ComsLogF("VCDClassISOFormat::AddDualFile called");
  discpak::ComsLogF("%s %s %s", source1, source2, isoPath);
  return 1;
}

std::int32_t VCDClassISOFormat::AddDualFileW(const char16_t* source1, const char16_t* source2,
                                             const char16_t* isoPath, const void* date16) {
  std::string a, b, i;
  return AddDualFile(NarrowOrNull(source1, a), NarrowOrNull(source2, b), NarrowOrNull(isoPath, i), date16);
}

std::int32_t VCDClassISOFormat::AddVCDTrack(const char* mpegFile, std::int32_t flag) {
  if (!mpegFile || tracks_.size() >= kMaxTracks) return 0;
  const auto size = FileSize(mpegFile);
  if (!size) return 0;
  // flag 0 marks the track as PAL in INFO.VCD; any other value marks it as not PAL.
  tracks_.push_back({mpegFile, flag, *size});
  discpak::ComsLogF("VCDClassISOFormat::AddVCDTrack called");
  discpak::ComsLogF("%s", mpegFile);
  return 1;
}

std::int32_t VCDClassISOFormat::AddVCDTrackW(const char16_t* mpegFile, std::int32_t flag) {
  std::string m;
  return AddVCDTrack(NarrowOrNull(mpegFile, m), flag);
}

std::int32_t VCDClassISOFormat::LinkVCDTrack(std::int32_t trackNumber, const char* name) {
  // Track numbers start at 2, with track 1 holding the volume. Number n names the (n-1)th added
  // track, because BuildFileSystem reads trackNames_[i + 2] for AVSEQ(i + 1). A null name clears
  // the entry.
  if (trackNumber < 2 || trackNumber > 99) return 0;
  trackNames_[static_cast<std::size_t>(trackNumber)] = name ? name : "";
  discpak::ComsLogF("VCDClassISOFormat::LinkVCDTrack called");
  discpak::ComsLogF("%d %s", trackNumber, name ? name : "");
  return 1;
}

std::int32_t VCDClassISOFormat::LinkVCDTrackW(std::int32_t trackNumber, const char16_t* name) {
  std::string n;
  return LinkVCDTrack(trackNumber, NarrowOrNull(name, n));
}

std::int32_t VCDClassISOFormat::AddVCDSegment(const char* file, std::int32_t contentByte) {
  // Returns the first play-item number given to the segment, or 0 on failure.
  if (!file || segments_.size() >= static_cast<std::size_t>(kMaxPlayItems)) return 0;
  const auto size = FileSize(file);
  // An empty file would give no play item at all.
  if (!size || *size == 0) return 0;
  // The item count rounds up: a file one byte longer than kSegmentItemBytes takes 2 items.
  const int items = static_cast<int>((*size + kSegmentItemBytes - 1) / kSegmentItemBytes);
  // Play items are numbered on from 1 across all segments. After a segment starting at 1 with 2
  // items, a 3-item segment gets 3, 4 and 5.
  const int first = segments_.empty() ? 1 : segments_.back().firstItem + segments_.back().items;
  // The segment's last item may not pass kMaxPlayItems. In that case nothing is recorded, so later
  // numbering is unaffected.
  if (first + items - 1 > kMaxPlayItems) return 0;
  // Only the low 8 bits of contentByte are kept.
  segments_.push_back({file, first, *size, static_cast<std::uint8_t>(contentByte), items});
  discpak::ComsLogF("VCDClassISOFormat::AddVCDSegment called");
  discpak::ComsLogF("%s", file);
  return first;
}

std::int32_t VCDClassISOFormat::AddVCDSegmentW(const char16_t* file, std::int32_t contentByte) {
  std::string f;
  return AddVCDSegment(NarrowOrNull(file, f), contentByte);
}

std::int32_t VCDClassISOFormat::LinkVCDSegment(std::int32_t segmentNumber, const char* name) {
  // Uses the numbers that AddVCDSegment returns. A non-empty name gives that item's sectors a
  // second directory entry.
  if (segmentNumber < 1 || segmentNumber > kMaxPlayItems) return 0;
  segmentNames_[static_cast<std::size_t>(segmentNumber)] = name ? name : "";
  discpak::ComsLogF("VCDClassISOFormat::LinkVCDSegment called");
  discpak::ComsLogF("%d %s", segmentNumber, name ? name : "");
  return 1;
}

std::int32_t VCDClassISOFormat::LinkVCDSegmentW(std::int32_t segmentNumber, const char16_t* name) {
  std::string n;
  return LinkVCDSegment(segmentNumber, NarrowOrNull(name, n));
}

std::int32_t VCDClassISOFormat::SetLOTPSDFiles(const char* lotFile, const char* psdFile, std::uint16_t maxListId) {
  // A null or empty source leaves that file out of the image. PSD.VCD also needs LOT.VCD, which
  // MeasureInputs checks.
  lotFile_ = lotFile ? lotFile : "";
  psdFile_ = psdFile ? psdFile : "";
  maxListId_ = maxListId;
  discpak::ComsLogF("VCDClassISOFormat::SetLOTPSDFiles called");
  discpak::ComsLogF("%s %s %d", lotFile_.c_str(), psdFile_.c_str(), maxListId);
  // Returns the list id unchanged. It reaches INFO.VCD only when a PSD.VCD is present.
  return maxListId;
}

std::int32_t VCDClassISOFormat::SetLOTPSDFilesW(const char16_t* lotFile, const char16_t* psdFile,
                                                std::uint16_t maxListId) {
  std::string l, p;
  return SetLOTPSDFiles(NarrowOrNull(lotFile, l), NarrowOrNull(psdFile, p), maxListId);
}

// Plans from the sizes recorded when inputs were added, without touching the files, so it can
// differ from MakeImage's plan if a file changes in the meantime.
VCDImagePlan VCDClassISOFormat::RecordedPlan() const {
  std::vector<std::uint64_t> f, s, t;
  for (const FileEntry& e : files_) f.push_back(e.size);
  for (const Segment& e : segments_) s.push_back(e.size);
  for (const Track& e : tracks_) t.push_back(e.size);
  return PlanVCDImage(f, s, t);
}

std::int32_t VCDClassISOFormat::GetISOTrackSectors() {
  // The sector count of track 1: where the added files and segments end.
  return static_cast<std::int32_t>(RecordedPlan().track1Sectors);
}

std::int32_t VCDClassISOFormat::GetTotalSectors() {
  // Returns the same count as GetISOTrackSectors, from the same plan.
  return static_cast<std::int32_t>(RecordedPlan().track1Sectors);
}

const char* VCDClassISOFormat::GetError() {
  std::lock_guard lock(errorMutex_);
  // The worker writes error_ under errorMutex_. The copy gives the caller a pointer that stays
  // valid until the next GetError call.
  errorCopy_ = error_;
  return errorCopy_.c_str();
}

// --- the image pass --------------------------------------------------------

std::int32_t VCDClassISOFormat::StartImage() {
  // Starting again closes a pass still open, cancelling and joining its worker first.
  if (queue_) FinishImage();
  {
    std::lock_guard lock(errorMutex_);
    error_.clear();
  }
  // A fresh queue with room for 64 units is made for each pass.
  queue_ = std::make_unique<base::ClosableQueue<Unit>>(64);
  // The reader sees the end of the track once it has taken what is queued;
  // the queue closes after the run's end is settled, so a reader that saw
  // the end and finishes the pass cannot turn a whole image into a cut one.
  if (!run_.Start([this] { return MakeImage(); }, [this](bool) { queue_->Close(); })) {
    // If the run cannot start, no queue is kept, so ReadSectors and FinishImage return 0.
    queue_.reset();
    return 0;
  }
  return 1;
}

// buffer must hold count * kVCDUnitBytes bytes. Returns how many units were copied, which is fewer
// than count once Pop gives no more.
std::int32_t VCDClassISOFormat::ReadSectors(std::int32_t count, std::uint8_t* buffer) {
  if (!queue_ || !buffer || count <= 0) return 0;
  std::int32_t n = 0;
  for (; n < count; ++n) {
    std::optional<Unit> unit = queue_->Pop();
    if (!unit) break;
    std::memcpy(buffer + static_cast<std::size_t>(n) * kVCDUnitBytes, unit->data(), kVCDUnitBytes);
  }
  return n;
}

std::int32_t VCDClassISOFormat::FinishImage() {
  if (!queue_) return 0;
  // Stops a layout still writing (a reader that gave up) and waits for it.
  run_.Cancel();
  queue_->Abort();
  run_.Join();
  // The queue is dropped only after Join, because the worker pushes through queue_ until it
  // returns.
  queue_.reset();
  // Returns 1 only when the worker ended in success; a pass cut short by this call returns 0.
  return run_.state() == base::kWorkSuccess ? 1 : 0;
}

// Only the first message of a pass is kept, and StartImage clears it. Every message is logged and
// sets the run's state. Returns false so that callers can return its result directly.
bool VCDClassISOFormat::Fail(base::WorkState state, const std::string& why) {
  {
    std::lock_guard lock(errorMutex_);
    if (error_.empty()) error_ = why;
  }
  discpak::ComsLogF("%s", why.c_str());
  run_.set_state(state);
  return false;
}

std::int32_t VCDClassISOFormat::MakeImage() {
  // position_ counts the units written in this pass, which is also the absolute sector of the next
  // unit.
  position_ = 0;
  try {
    ImageInputs inputs;
    FileSystem fileSystem;
    // The three phases run in order and the chain stops at the first one that fails; that phase
    // has already set the state through Fail.
    if (MeasureInputs(&inputs) && BuildFileSystem(inputs, &fileSystem) && StreamTrack(inputs, fileSystem))
      return base::kWorkSuccess;
  } catch (const TREL_Exception& e) {
    Fail(base::kWorkFault, "ISOFormat: " + e.GetName() + " in " + e.GetLocation() + ": " + e.GetComment());
  } catch (const std::exception& e) {
    Fail(base::kWorkFault, std::string("ISOFormat: ") + e.what());
  } catch (...) {
    Fail(base::kWorkFault, "ISOFormat: unexpected fault");
  }
  // Reached only on failure; the state set by Fail is returned.
  return run_.state();
}

bool VCDClassISOFormat::WriteUnit(const Unit& unit) {
  // A reader that finished the pass early closed the queue: the image is cut.
  if (run_.cancelled() || !queue_->Push(unit))
    return Fail(base::kWorkCancelled, "ISOFormat: the image stream was stopped before its end");
  // position_ advances only after a push succeeds, so it matches the units actually queued.
  ++position_;
  run_.AddDone();
  return true;
}

// The submode bits are ORed into the third byte of the data subheader, which marks the end of a
// record or a file.
bool VCDClassISOFormat::WriteForm1(const std::uint8_t* data, std::uint8_t submodeBits) {
  Unit unit;
  Subheader subheader = kDataSubheader;
  subheader[2] |= submodeBits;
  MakeForm1Unit(subheader, data, &unit);
  return WriteUnit(unit);
}

// Streams size bytes of a file as Form 1 units, read 32768 bytes at a time. Only the unit that
// holds the file's final byte gets lastSubmodeBits.
bool VCDClassISOFormat::WriteFileForm1(const std::string& path, std::uint64_t size, const std::string& what,
                                       std::uint8_t lastSubmodeBits) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(base::kWorkInputFailed, "ISOFormat: cannot open " + what + " " + path);
  std::vector<std::uint8_t> piece(32768);
  std::uint64_t left = size;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left));
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in.gcount());
    // A file that shrank since MeasureInputs fails the pass, so the planned sectors are never left
    // short.
    if (got < want) return Fail(base::kWorkInputFailed, "ISOFormat: " + what + " " + path + " became shorter than it was");
    // The last sector of the file is zero-filled.
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(got),
              piece.begin() + static_cast<std::ptrdiff_t>(RoundUp(static_cast<std::uint32_t>(got), 2048)), 0);
    for (std::size_t at = 0; at < got; at += 2048) {
      // last is true only on the final read, for the unit within 2048 bytes of its end. With got =
      // 5000 the units start at 0, 2048 and 4096, and only 4096 is last.
      const bool last = left == got && at + 2048 >= got;
      if (!WriteForm1(piece.data() + at, last ? lastSubmodeBits : 0)) return false;
    }
    left -= got;
  }
  return true;
}

// Writes one segment. It first pads to a multiple of 75 and checks the start against the plan. Its
// data then goes out as Form 2 units, and padding follows up to items * 150 sectors.
bool VCDClassISOFormat::WriteSegment(const Segment& s, const VCDImagePlan::Segment& plan) {
  while (position_ % 75 != 0) {
    if (!WriteForm1(nullptr)) return false;
  }
  // The padded position must equal the planned start, or the directory entries made from the plan
  // would point elsewhere.
  if (position_ != plan.start) return Fail(base::kWorkFault, "ISOFormat: segment placed at the wrong sector");
  // Each play item owns a 150-sector slot, so the segment ends items * 150 sectors after its
  // start.
  const std::uint32_t end = position_ + static_cast<std::uint32_t>(s.items) * 150;
  discpak::ComsLogF("WriteSegment: %s at %u", s.path.c_str(), position_);
  std::ifstream in(s.path, std::ios::binary);
  if (!in) return Fail(base::kWorkInputFailed, "ISOFormat: cannot open segment " + s.path);
  // The whole segment is read into memory at once, with its size fixed when it was added.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(s.size));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (static_cast<std::uint64_t>(in.gcount()) != s.size) {
    return Fail(base::kWorkInputFailed, "ISOFormat: segment " + s.path + " became shorter than it was");
  }
  const std::size_t pieces = (data.size() + kVCDForm2DataBytes - 1) / kVCDForm2DataBytes;
  // The last piece is zero-filled up to a full Form 2 payload.
  data.resize(pieces * kVCDForm2DataBytes, 0);
  // First pass: the channel and coding of each piece from the stream
  // identifier after its pack header, and the last audio pieces.
  std::vector<Subheader> sub(pieces);
  std::size_t lastE1 = 0, lastE2 = 0;
  bool haveE1 = false, haveE2 = false;
  for (std::size_t i = 0; i < pieces; ++i) {
    // Byte 15 of each piece is taken as the stream identifier after the pack header.
    const std::uint8_t id = data[i * kVCDForm2DataBytes + 15];
    std::uint8_t channel = 0, coding = 0x1F;
    // 0xE0 gives channel 1, 0xE1 channel 2 and 0xE2 channel 3, each with its own coding byte. Any
    // other identifier keeps channel 0 and coding 0x1F.
    if (id == 0xE0) {
      channel = 1;
      coding = 0x0F;
    } else if (id == 0xE1) {
      channel = 2;
      coding = 0x1F;
      lastE1 = i;
      haveE1 = true;
    } else if (id == 0xE2) {
      channel = 3;
      coding = 0x3F;
      lastE2 = i;
      haveE2 = true;
    }
    // Every piece starts with 0x62 as its third byte, and the marks below are ORed into it.
    sub[i] = {1, channel, 0x62, coding};
  }
  // The last 0xE1 piece and the last 0xE2 piece get 0x01, except when that piece is the segment's
  // first.
  if (haveE1 && lastE1 != 0) sub[lastE1][2] |= 0x01;
  if (haveE2 && lastE2 != 0) sub[lastE2][2] |= 0x01;
  // The final piece of the segment always gets 0x80.
  sub[pieces - 1][2] |= 0x80;
  // Second pass: the pieces as Form 2 units.
  Unit unit;
  for (std::size_t i = 0; i < pieces; ++i) {
    MakeForm2Unit(sub[i], data.data() + i * kVCDForm2DataBytes, &unit);
    if (!WriteUnit(unit)) return false;
  }
  discpak::ComsLogF("WriteSegment: padding %s at %u", s.path.c_str(), position_);
  // The rest of the segment's slot is filled with padding units that use kSegmentPadSubheader.
  MakeForm2Unit(kSegmentPadSubheader, nullptr, &unit);
  while (position_ < end) {
    if (!WriteUnit(unit)) return false;
  }
  return true;
}

// Phase 1: every input is measured again now (one that is gone or changed
// fails the image) and the image is planned from the sizes.
bool VCDClassISOFormat::MeasureInputs(ImageInputs* in) {
  // Files may change size since they were added; their fresh sizes drive the plan.
  for (const FileEntry& f : files_) {
    const auto size = FileSize(f.source);
    if (!size) return Fail(base::kWorkInputFailed, "ISOFormat: cannot open file " + f.source);
    // File sizes go to the file system as DWORD, so anything above 0xFFFFFFFF bytes is refused.
    if (*size > 0xFFFFFFFFull) return Fail(base::kWorkInputFailed, "ISOFormat: file too large " + f.source);
    in->fileSizes.push_back(*size);
  }
  std::vector<std::uint64_t> segmentSizes;
  // The pass works on a copy of the segment list.
  in->segments = segments_;
  for (const Segment& s : in->segments) {
    const auto size = FileSize(s.path);
    if (!size || *size == 0) return Fail(base::kWorkInputFailed, "ISOFormat: cannot open segment " + s.path);
    // A segment must keep its added size, because its play-item numbers were handed out from that
    // size.
    if (*size != s.size)
      return Fail(base::kWorkInputFailed, "ISOFormat: segment " + s.path + " changed size after it was added");
    segmentSizes.push_back(*size);
  }
  std::vector<std::uint64_t> trackSizes;
  for (const Track& t : tracks_) {
    const auto size = FileSize(t.path);
    if (!size) return Fail(base::kWorkInputFailed, "ISOFormat: cannot open track " + t.path);
    trackSizes.push_back(*size);
  }
  in->plan = PlanVCDImage(in->fileSizes, segmentSizes, trackSizes);

  // The play-sequence files: LOT.VCD fills sectors 152-183 and PSD.VCD
  // starts at 184 and ends before the structures at 300.
  if (!lotFile_.empty()) {
    in->lotSize = FileSize(lotFile_);
    if (!in->lotSize) return Fail(base::kWorkInputFailed, "ISOFormat: cannot open LOT.VCD source " + lotFile_);
    // LOT.VCD fills exactly 32 sectors: 32 x 2048 = 65536 bytes.
    if (*in->lotSize > kLotBytes)
      return Fail(base::kWorkInputFailed, "ISOFormat: LOT.VCD is larger than 65536 bytes: " + lotFile_);
  }
  if (!psdFile_.empty()) {
    in->psdSize = FileSize(psdFile_);
    if (!in->psdSize) return Fail(base::kWorkInputFailed, "ISOFormat: cannot open PSD.VCD source " + psdFile_);
    if (*in->psdSize == 0 || *in->psdSize > kMaxPsdBytes)
      return Fail(base::kWorkInputFailed,
                  "ISOFormat: PSD.VCD must hold 1 to 237568 bytes (sectors 184-299): " + psdFile_);
    // A PSD.VCD is refused unless a LOT.VCD is also present.
    if (!in->lotSize) return Fail(base::kWorkInputFailed, "ISOFormat: PSD.VCD without LOT.VCD");
  }
  // The pass is expected to produce one unit per sector of track 1.
  run_.SetPlanned(in->plan.track1Sectors);
  return true;
}

// Phase 2: INFO.VCD and ENTRIES.VCD, and the ISO 9660 (and Joliet) file
// system built on the manager from the plan; the manager's descriptors and
// structures are kept as sectors for the stream.
// INFO.VCD and ENTRIES.VCD from the plan.
void VCDClassISOFormat::MakeSystemFiles(const ImageInputs& in, FileSystem* fs) const {
  const VCDImagePlan& plan = in.plan;
  VCD11InfoVCD info;
  // The disc is marked Video CD 2.0 when it has segments or a PSD.VCD.
  info.videoCd20 = plan.segments || in.psdSize.has_value();
  info.albumId = albumId_;
  info.psdSize = in.psdSize ? static_cast<std::uint32_t>(*in.psdSize) : 0;
  info.maxListId = in.psdSize ? maxListId_ : 0;
  if (plan.segments) info.firstSegmentLba = static_cast<std::int32_t>(plan.segmentsStart);
  for (const Segment& s : in.segments) {
    // There is one content byte per play item: a segment's first item gets the segment's content
    // byte, and its later items get that byte plus 0x20.
    for (int k = 0; k < s.items; ++k) info.itemContent.push_back(static_cast<std::uint8_t>(s.content + (k > 0 ? 0x20 : 0)));
  }
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    info.palTracks.push_back(tracks_[i].flag == 0);
    // The entry points at the track's first MPEG sector, after its empty front.
    info.entries.push_back({static_cast<int>(i) + 2,
                            static_cast<std::int32_t>(plan.track[i].start + plan.track[i].sectors.front)});
  }
  // INFO.VCD and ENTRIES.VCD are one sector each; StreamTrack writes them at sectors 150 and 151.
  fs->infoSector = info.InfoSector();
  fs->entriesSector = info.EntriesSector();
}

// The volume descriptors' identifiers and dates: the engine's volume record,
// or the system identifier and the time of the layout.
void VCDClassISOFormat::DescribeVolume(I_CD_SessionMaster* dm, const SYSTEMTIME& now) const {
  // A Video CD names its system so players and computers recognise it.
  std::string systemId = "CD-RTOS CD-BRIDGE";
  if (volume_) {
    const std::uint8_t* r = volume_->data();
    // The record holds the identifiers at fixed offsets, after its four 16-byte dates at 0 to 63.
    const std::string given = RecordText(r, 64, 32);
    // A blank system field keeps the default identifier.
    if (!given.empty()) systemId = given;
    dm->SetSystemId(systemId.c_str());
    dm->SetVolumeId(RecordText(r, 96, 32).c_str());
    dm->SetVolumeSetId(RecordText(r, 128, 128).c_str());
    dm->SetPublisherId(RecordText(r, 256, 128).c_str());
    dm->SetDataPreparerId(RecordText(r, 384, 128).c_str());
    dm->SetApplicationId(RecordText(r, 512, 128).c_str());
    dm->SetCopyrightFileId(RecordText(r, 640, 37).c_str());
    dm->SetAbstractFileId(RecordText(r, 677, 37).c_str());
    dm->SetBibliographicFileId(RecordText(r, 714, 37).c_str());
    // Dates left blank (spaces) stay "not specified".
    SYSTEMTIME t;
    if (RecordDate(r, 0, &t)) dm->SetCreationDate(&t);
    if (RecordDate(r, 16, &t)) dm->SetModificationDate(&t);
    if (RecordDate(r, 32, &t)) dm->SetExpirationDate(&t);
    if (RecordDate(r, 48, &t)) dm->SetEffectiveDate(&t);
  } else {
    // Without a record, only the system identifier and the creation and modification dates are
    // set, all from the layout time.
    dm->SetSystemId(systemId.c_str());
    dm->SetCreationDate(&now);
    dm->SetModificationDate(&now);
  }
}

// Makes the system files, then places every entry on the session master at the sector the plan
// gives it, and copies out the descriptor sectors and the directory structures.
bool VCDClassISOFormat::BuildFileSystem(const ImageInputs& in, FileSystem* fs) {
  const VCDImagePlan& plan = in.plan;
  const std::vector<std::uint64_t>& fileSizes = in.fileSizes;
  const std::vector<Segment>& segments = in.segments;
  MakeSystemFiles(in, fs);

  // The file system on the manager.
  std::unique_ptr<I_CD_SessionMaster, SessionDeleter> dm(isofs::CreateDM(nullptr));
  // Failure to create the session master ends the pass as a fault.
  if (!dm) return Fail(base::kWorkFault, "ISOFormat: no session master");
  dm->BeginSession();
  static const DWORD kFormats[] = {9, 11, 40};
  // fsType_, limited to 0 to 2 by SetFileSystemType, picks which of the three format values is
  // passed.
  dm->SetSessionParms(0, 0, kFormats[fsType_]);
  const SYSTEMTIME now = LocalNow();
  DescribeVolume(dm.get(), now);

  discpak::ComsLogF("ISOTrackEncode: Adding arbitrary files");
  // A date given by the caller is used as it is; anything else takes the layout time.
  auto dateOf = [&](const Date& d) { return d.given ? FromWords(d.words) : now; };
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const FileEntry& f = files_[i];
    const SYSTEMTIME date = dateOf(f.date);
    const std::u16string path = base::Utf8ToUtf16(DiscPath(f.isoPath));
    const std::u16string alt = base::Utf8ToUtf16(f.altName.empty() ? std::string() : DiscPath(f.altName));
    // Each added file is placed at its planned start with Form 1 attributes, and its alternative
    // name is passed when one is given.
    I_File* entry = dm->AddPathXA(path.c_str(), static_cast<DWORD>(fileSizes[i]), plan.fileStart[i], 0, &date,
                                  f.altName.empty() ? nullptr : alt.c_str(), kXAForm1, 0, 0, 0);
    // The two halves of a dual file share one disc path and get different file-system flags.
    if (entry && f.type == 1) entry->Set_FS_Flags(9);
    if (entry && f.type == 2) entry->Set_FS_Flags(10);
  }
  if (plan.segments) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const Segment& s = segments[i];
      std::uint32_t at = plan.segment[i].start;
      for (int k = 0; k < s.items; ++k) {
        const std::uint32_t sectors = plan.segment[i].itemSectors[static_cast<std::size_t>(k)];
        char name[64];
        // Play items are named from their item number, so item 3 is \SEGMENT\ITEM0003.DAT.
        std::snprintf(name, sizeof name, "\\SEGMENT\\ITEM%04d.DAT", s.firstItem + k);
        dm->AddPathXA(name, sectors * 2048, at, 0, &now, kXAForm2, 0, 0, 0);
        const std::string& alt = segmentNames_[static_cast<std::size_t>(s.firstItem + k)];
        if (!alt.empty()) {
          const std::u16string w = base::Utf8ToUtf16(DiscPath(alt));
          dm->AddPathXA(w.c_str(), sectors * 2048, at, 0, &now, nullptr, kXAForm2, 0, 0, 0);
        }
        discpak::ComsLogF("ISOFormat: segment %d starts at %u", s.firstItem + k, at);
        // Steps through the same 150-sector slots as PlanVCDImage, so each entry lands where
        // WriteSegment writes the item.
        at += RoundUp(sectors, 150);
      }
    }
  }
  for (const Link& l : links_) {
    const SYSTEMTIME date = dateOf(l.date);
    const std::u16string w = base::Utf8ToUtf16(DiscPath(l.path));
    // A hard link reuses its file's size and start sector, so it has no data of its own.
    dm->AddPathXA(w.c_str(), static_cast<DWORD>(fileSizes[l.file]), plan.fileStart[l.file], 0, &date, nullptr,
                  kXAForm1, 0, 0, 0);
  }
  // The system files sit at fixed sectors, which StreamTrack fills in the same order.
  dm->AddPathXA("\\VCD\\INFO.VCD", 2048, kInfoSector, 0, &now, kXAForm1, 0, 0, 0);
  dm->AddPathXA("\\VCD\\ENTRIES.VCD", 2048, kEntriesSector, 0, &now, kXAForm1, 0, 0, 0);
  if (in.psdSize)
    dm->AddPathXA("\\VCD\\PSD.VCD", static_cast<DWORD>(*in.psdSize), kPsdSector, 0, &now, kXAForm1, 0, 0, 0);
  if (in.lotSize)
    dm->AddPathXA("\\VCD\\LOT.VCD", static_cast<DWORD>(*in.lotSize), kLotSector, 0, &now, kXAForm1, 0, 0, 0);
  // Two directories are made with no files in them.
  dm->AddPath("\\KARAOKE", &now, nullptr);
  dm->AddPath("\\CDI", &now, nullptr);
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const VCDImagePlan::Track& t = plan.track[i];
    char name[64];
    // The first added track is named AVSEQ01.DAT, and its extent is the track's total sectors.
    std::snprintf(name, sizeof name, "\\MPEGAV\\AVSEQ%02d.DAT", static_cast<int>(i) + 1);
    dm->AddPathXA(name, t.sectors.total * 2048, t.start, 0, &now, kXAForm2, 0, 0, 0);
    const std::string& alt = trackNames_[i + 2];
    if (!alt.empty()) {
      const std::u16string w = base::Utf8ToUtf16(DiscPath(alt));
      dm->AddPathXA(w.c_str(), t.sectors.total * 2048, t.start, 0, &now, nullptr, kXAForm2, 0, 0, 0);
    }
    discpak::ComsLogF("\\MPEGAV\\AVSEQ%02d.DAT starts at %u", static_cast<int>(i) + 1, t.start);
  }

  // The directory structures are placed from sector 300, after PSD.VCD's space.
  dm->SetStructureOffset(kStructureSector);
  const DWORD end = dm->GetStructureEnd();
  // An end below 300, or more than kMaxStructureSectors past it, fails the pass.
  if (end < kStructureSector || end - kStructureSector > kMaxStructureSectors)
    return Fail(base::kWorkInputFailed, "ISOFormat: too many ISO sectors, too many file entries!");
  // The structures must end at or before sector 1300, where the first file's data begins.
  if (end > kFilesStart) return Fail(base::kWorkInputFailed, "ISOFormat: the file-system structures pass sector 1300");
  // Every record holds the absolute sector at which this stream writes the
  // file's data.
  dm->UpdateISO_Entries(0);
  // head holds sectors 0 to 149; only the first 19 are filled from the session master, and the
  // rest stay zero.
  fs->head.assign(150 * 2048, 0);
  dm->GetSessionSectors(0, 19, fs->head.data());
  // The volume is track 1; the AVSEQ entries beyond it are not counted.
  for (std::uint32_t s = 16; s < 19; ++s) {
    std::uint8_t* d = fs->head.data() + s * 2048;
    // Primary (type 1) and supplementary (type 2) descriptors get their volume space size at byte
    // 80 set to track 1's sector count.
    if ((d[0] == 1 || d[0] == 2) && std::memcmp(d + 1, "CD001", 5) == 0) PutBoth32(d + 80, plan.track1Sectors);
  }
  fs->structures.assign(static_cast<std::size_t>(end - kStructureSector) * 2048, 0);
  dm->GetSessionSectors(kStructureSector, end - kStructureSector, fs->structures.data());
  return true;
}

// Phase 3: the track, unit by unit, in the order of its sectors.
bool VCDClassISOFormat::StreamTrack(const ImageInputs& in, const FileSystem& fs) {
  // Pads between the fixed parts with empty Form 1 units, so each part starts at its set sector,
  // and checks each file against the plan.
  const VCDImagePlan& plan = in.plan;
  // Sectors 0-1299: descriptors, INFO, ENTRIES, LOT, PSD, structures. The
  // volume descriptor set terminator ends a record and a file, and the last
  // sector of each Video CD file ends that file, as the CD-XA rules give it.
  for (std::uint32_t s = 0; s < 150; ++s) {
    const std::uint8_t* d = fs.head.data() + static_cast<std::size_t>(s) * 2048;
    // The descriptor set terminator is the descriptor of type 255 from sector 16 on.
    const bool terminator = s >= 16 && d[0] == 255 && std::memcmp(d + 1, "CD001", 5) == 0;
    if (!WriteForm1(d, terminator ? kSubmodeEndOfRecord | kSubmodeEndOfFile : 0)) return false;
  }
  // INFO.VCD at 150 and ENTRIES.VCD at 151 are one sector each, so each one ends its file.
  if (!WriteForm1(fs.infoSector.data(), kSubmodeEndOfFile) ||
      !WriteForm1(fs.entriesSector.data(), kSubmodeEndOfFile))
    return false;
  if (in.lotSize) {
    // The buffer past the file's own bytes stays 0xFF.
    std::vector<std::uint8_t> lot(kLotBytes, 0xFF);
    std::ifstream source(lotFile_, std::ios::binary);
    source.read(reinterpret_cast<char*>(lot.data()), static_cast<std::streamsize>(*in.lotSize));
    if (static_cast<std::uint64_t>(source.gcount()) != *in.lotSize)
      return Fail(base::kWorkInputFailed, "ISOFormat: cannot read " + lotFile_);
    // The file's extent ends with its last sector; the sectors after it up
    // to PSD.VCD are padding.
    const std::uint32_t lotSectors = Sectors2048(*in.lotSize);
    // All 32 sectors, 152 to 183, are written. A 3000-byte file takes 2 sectors, so sector index 1
    // carries the end-of-file mark.
    for (std::uint32_t s = 0; s < 32; ++s) {
      if (!WriteForm1(lot.data() + static_cast<std::size_t>(s) * 2048, s + 1 == lotSectors ? kSubmodeEndOfFile : 0))
        return false;
    }
  }
  // Without a LOT.VCD this pads from sector 152; either way PSD.VCD starts at 184.
  while (position_ < kPsdSector) {
    if (!WriteForm1(nullptr)) return false;
  }
  if (in.psdSize && !WriteFileForm1(psdFile_, *in.psdSize, "PSD.VCD source", kSubmodeEndOfFile)) return false;
  while (position_ < kStructureSector) {
    if (!WriteForm1(nullptr)) return false;
  }
  for (std::size_t at = 0; at < fs.structures.size(); at += 2048) {
    if (!WriteForm1(fs.structures.data() + at)) return false;
  }
  // Pads from the end of the structures up to 1300, where the added files begin.
  while (position_ < kFilesStart) {
    if (!WriteForm1(nullptr)) return false;
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // Each file must start exactly at its planned sector, which its directory record already
    // names.
    if (position_ != plan.fileStart[i]) return Fail(base::kWorkFault, "ISOFormat: file placed at the wrong sector");
    if (!WriteFileForm1(files_[i].source, in.fileSizes[i], "file")) return false;
  }
  for (std::size_t i = 0; i < in.segments.size(); ++i) {
    if (!WriteSegment(in.segments[i], plan.segment[i])) return false;
  }
  // The stream must end exactly at track 1's planned size, or the volume size written in the
  // descriptors would not match.
  if (position_ != plan.track1Sectors) return Fail(base::kWorkFault, "ISOFormat: the track ended at the wrong sector");
  return true;
}

}  // namespace vexa::vcd
