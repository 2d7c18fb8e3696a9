// The image builder: its objects, the forwarding operations, the run record
// and the progress, time and size estimates. The two workers are in
// VCDWizardWorkers.cpp.
#include "engine/VCDWizard.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/EngineFiles.h"
#include "engine/ThumbnailBrowser2.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/Time.h"

namespace vexa::engine {

namespace {

// Maps a null pointer to an empty string and converts anything else from UTF-16 to UTF-8. The wide
// forms below pass `.c_str()` of its temporary results, which stay alive until the narrow call
// returns.
std::string Narrow(const char16_t* s) { return s ? base::Utf16ToUtf8(s) : std::string(); }

}  // namespace

// Each object is made only when the table provides its factory. A missing one stays null, and
// every operation that needs it then does nothing or answers 0.
VCDWizard::VCDWizard(DISCPAK_LibObject* discpak, DriveAccess* drives, const base::Clock& clock)
    : discpak_(discpak), drives_(drives), clock_(clock) {
  if (discpak_) {
    if (discpak_->NewVCDClassISOFormat) iso_ = discpak_->NewVCDClassISOFormat();
    if (discpak_->NewVCDClassMPG1VideoEncode) video_ = discpak_->NewVCDClassMPG1VideoEncode();
    if (discpak_->NewVCDClassMPG1L2AudioEncode) audio_ = discpak_->NewVCDClassMPG1L2AudioEncode();
  }
}

// Cancelling and joining come first, so no worker is still using the three objects when they are
// deleted or the intermediate files when they are removed.
VCDWizard::~VCDWizard() {
  CancelWork();
  Join();
  if (discpak_) {
    if (iso_) discpak_->DeleteVCDClassISOFormat(iso_);
    if (video_) discpak_->DeleteVCDClassMPG1VideoEncode(video_);
    if (audio_) discpak_->DeleteVCDClassMPG1L2AudioEncode(audio_);
  }
  std::lock_guard lock(mutex_);
  if (!videoPath_.empty()) std::remove(videoPath_.c_str());
  if (!audioPath_.empty()) std::remove(audioPath_.c_str());
}

// Reads the monotonic clock, so a change of the wall clock does not move the run's start and end
// ticks or the progress computed from them.
std::int64_t VCDWizard::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Monotonic().time_since_epoch()).count();
}

// ---- Forwarding ---------------------------------------------------------------------

void VCDWizard::SetMenuBuilder(ThumbnailBrowser2* builder) { menu_ = builder; }

void VCDWizard::SetStillTimes(std::int32_t displayMs, std::int32_t captionMs) {
  if (video_) video_->SetStillTimes(displayMs, captionMs);
}

// The format is also kept for the premaster: format 2 gives the slide show track the PAL flag 0,
// and any other format gives 1.
void VCDWizard::SetVideoFormat(std::int32_t format) {
  videoFormat_ = format;
  if (video_) video_->SetVideoFormat(format);
  if (menu_) menu_->SetVideoFormat(format);
}

void VCDWizard::SetCaptionStyle(const char* font, std::int32_t size, std::int32_t charset, std::int32_t x,
                                std::int32_t y) {
  if (video_) video_->SetCaptionStyle(font, size, charset, x, y);
}

void VCDWizard::SetCaptionStyleW(const char16_t* font, std::int32_t size, std::int32_t charset, std::int32_t x,
                                 std::int32_t y) {
  SetCaptionStyle(Narrow(font).c_str(), size, charset, x, y);
}

void VCDWizard::SetJolietSupport(std::int32_t flag) {
  // Any nonzero flag selects file system type 1; zero selects type 0.
  if (iso_) iso_->SetFileSystemType(flag ? 1 : 0);
}

void VCDWizard::SetVolumeInfo(const std::uint8_t* record) {
  if (iso_) iso_->SetVolumeInfo(record);
}

std::int32_t VCDWizard::AddStill(const char* file, const char* caption, std::int32_t flag) {
  if (!video_) return 0;
  // Only what the encoder took counts: a premaster with a refused picture
  // alone has no slide show to make.
  const std::int32_t r = video_->AddPicture(file, caption, flag);
  if (r) ++pictures_;
  return r;
}

std::int32_t VCDWizard::AddStillW(const char16_t* file, const char16_t* caption, std::int32_t flag) {
  // The caption is converted into a named string so it outlives the call. A null caption is passed
  // on as null rather than as the empty string Narrow would give.
  const std::string c = Narrow(caption);
  return AddStill(Narrow(file).c_str(), caption ? c.c_str() : nullptr, flag);
}

std::int32_t VCDWizard::AddFile(const char* source, const char* discPath, const void* date16, const char* altName) {
  return iso_ ? iso_->AddFile(source, discPath, date16, altName) : 0;
}

std::int32_t VCDWizard::AddFileW(const char16_t* source, const char16_t* discPath, const void* date16,
                                 const char16_t* altName) {
  // Same pattern as AddStillW: a null alternative name stays null.
  const std::string alt = Narrow(altName);
  return AddFile(Narrow(source).c_str(), Narrow(discPath).c_str(), date16, altName ? alt.c_str() : nullptr);
}

std::int32_t VCDWizard::AddHardLink(const char* source, const char* discPath, const void* date16) {
  return iso_ ? iso_->AddHardLink(source, discPath, date16) : 0;
}

std::int32_t VCDWizard::AddHardLinkW(const char16_t* source, const char16_t* discPath, const void* date16) {
  return AddHardLink(Narrow(source).c_str(), Narrow(discPath).c_str(), date16);
}

std::int32_t VCDWizard::AddDualFile(const char* source1, const char* source2, const char* discPath,
                                    const void* date16) {
  return iso_ ? iso_->AddDualFile(source1, source2, discPath, date16) : 0;
}

std::int32_t VCDWizard::AddDualFileW(const char16_t* source1, const char16_t* source2, const char16_t* discPath,
                                     const void* date16) {
  return AddDualFile(Narrow(source1).c_str(), Narrow(source2).c_str(), Narrow(discPath).c_str(), date16);
}

std::int32_t VCDWizard::AddVCDSegment(const char* file, std::int32_t contentByte) {
  return iso_ ? iso_->AddVCDSegment(file, contentByte) : 0;
}

std::int32_t VCDWizard::AddVCDSegmentW(const char16_t* file, std::int32_t contentByte) {
  return AddVCDSegment(Narrow(file).c_str(), contentByte);
}

std::int32_t VCDWizard::LinkVCDTrack(std::int32_t track, const char* name) {
  return iso_ ? iso_->LinkVCDTrack(track, name) : 0;
}

std::int32_t VCDWizard::LinkVCDTrackW(std::int32_t track, const char16_t* name) {
  return LinkVCDTrack(track, Narrow(name).c_str());
}

std::int32_t VCDWizard::LinkVCDSegment(std::int32_t segment, const char* name) {
  return iso_ ? iso_->LinkVCDSegment(segment, name) : 0;
}

std::int32_t VCDWizard::LinkVCDSegmentW(std::int32_t segment, const char16_t* name) {
  return LinkVCDSegment(segment, Narrow(name).c_str());
}

std::int32_t VCDWizard::AddTrackFile(const char* path, std::int32_t flag) {
  // Refuses (0) with no ISO-format object, with kMaxExtraTracks (98) tracks already added, with a
  // null path, or with a file that does not open.
  if (!iso_ || static_cast<int>(tracks_.size()) >= kMaxExtraTracks || !path) return 0;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  // Opening with `ate` places the read position at the end, so `tellg` gives the size in bytes.
  const auto size = static_cast<std::int64_t>(in.tellg());
  if (size < 0) return 0;
  // Sectors are whole 2324-byte units, rounded down. For example, 2,324,000 bytes gives 1000, and
  // 2323 bytes gives 0.
  tracks_.push_back({path, static_cast<std::int32_t>(size / 2324), flag});
  return 1;
}

std::int32_t VCDWizard::AddTrackFileW(const char16_t* path, std::int32_t flag) {
  return AddTrackFile(Narrow(path).c_str(), flag);
}

std::int32_t VCDWizard::AddAudioFile(const char* file, std::int32_t mix) {
  if (!audio_) return 0;
  // Only files the encoder accepted are counted, so the premaster's music weight and the work-size
  // estimate skip refused ones.
  const std::int32_t r = audio_->AddAudioFile(file);
  if (r) ++audios_;
  // The mix is taken from every call, even a refused one, and the last call wins. Only the low
  // byte is kept: 0x101 becomes 1.
  mix_ = static_cast<std::uint8_t>(mix & 0xFF);
  return r;
}

std::string VCDWizard::AudioError() const {
  if (!audio_) return "the audio encoder is missing";
  const char* why = audio_->GetError();
  return GivenNames(why ? why : "");
}

void VCDWizard::NameWorkCopy(const std::string& copy, const std::string& given) {
  // An empty copy path is ignored. Pairs are appended without checking for duplicates and are
  // applied in the order they were added.
  if (copy.empty()) return;
  std::lock_guard lock(mutex_);
  workCopies_.emplace_back(copy, given);
}

std::string VCDWizard::GivenNames(std::string text) const {
  // Takes mutex_, which is not recursive, so callers must not already hold it.
  std::lock_guard lock(mutex_);
  for (const auto& [copy, given] : workCopies_) text = NamingFileGiven(std::move(text), copy, given);
  return text;
}

std::int32_t VCDWizard::AddAudioFileW(const char16_t* file, std::int32_t mix) {
  return AddAudioFile(Narrow(file).c_str(), mix);
}

void VCDWizard::SetTempDirectory(const char* path) {
  std::lock_guard lock(mutex_);
  workDirectory_ = path ? path : "";
  // A trailing '/' is ensured: "/tmp/work" becomes "/tmp/work/". A null or empty path leaves the
  // field empty, and the premaster then falls back to the system temporary directory.
  if (!workDirectory_.empty() && workDirectory_.back() != '/') workDirectory_ += '/';
}

void VCDWizard::SetTempDirectoryW(const char16_t* path) { SetTempDirectory(Narrow(path).c_str()); }

std::string VCDWizard::WorkDirectory() const {
  std::lock_guard lock(mutex_);
  return workDirectory_;
}

std::string VCDWizard::AudioPath() const {
  std::lock_guard lock(mutex_);
  return audioPath_;
}

std::string VCDWizard::VideoPath() const {
  std::lock_guard lock(mutex_);
  return videoPath_;
}

// ---- Run record -----------------------------------------------------------------------

void VCDWizard::Join() { run_.Join(); }

void VCDWizard::StartRun(int kind) {
  // The previous worker is joined before the run record is reset, so it cannot overwrite the new
  // run's ticks or speed. Kind 1 is the premaster and kind 2 the burn.
  run_.Join();
  startTick_.store(NowMs());
  endTick_.store(0);
  writeSpeed_.store(0);
  kind_.store(kind);
  burnHostError_.store(0);
}

bool VCDWizard::CancelWork() {
  if (!run_.Cancel()) return false;
  // The burn's worker may wait inside the drive's writer (a full queue, or
  // a finish writing out what is queued, half a minute at 1x): the writer is
  // told at once, so the worker comes back after the WRITE under way.
  if (kind_.load() == 2 && drives_ && drive_) drives_->AbortTAO(drive_);
  return true;
}

void VCDWizard::HoldImage() { imageHeld_.store(true); }

void VCDWizard::ReleaseImage() {
  imageHeld_.store(false);
  // Wakes a worker blocked in WaitImage so it rechecks the flag.
  run_.Wake();
}

bool VCDWizard::WaitImage() {
  // Answers false when the run was cancelled while waiting, and true once the image is released.
  return run_.WaitUnlessCancelled([&] { return !imageHeld_.load(); });
}

bool VCDWizard::WaitDone(std::int32_t timeoutMs) { return run_.WaitDone(std::chrono::milliseconds(timeoutMs)); }

// Every output is written unconditionally, so all five pointers must be valid.
void VCDWizard::GetProgress(std::int32_t* percent, std::int32_t* elapsed, std::int32_t* remaining,
                            std::int32_t* done, std::int32_t* writeSpeed) {
  const std::int64_t start = startTick_.load();
  const std::int64_t end = endTick_.load();
  const bool finished = run_.done();
  *done = finished ? 1 : 0;
  if (kind_.load() == 1) {
    // The premaster: the percent of the work done, never 100 before the
    // end; the time left at the rate the work has gone so far (before any
    // is done, the estimate), never 0 while work remains.
    const std::int64_t now = NowMs();
    const std::int64_t spent = std::max<std::int64_t>(0, now - start);
    *elapsed = static_cast<std::int32_t>(spent / 1000);
    *writeSpeed = end == 0 ? 8 : writeSpeed_.load();
    if (finished) {
      *percent = 100;
      *remaining = 0;
      return;
    }
    const std::int64_t planned = run_.PlannedUnits();
    const double share =
        planned > 0 ? std::clamp(static_cast<double>(run_.DoneUnits()) / static_cast<double>(planned), 0.0, 1.0)
                    : 0.0;
    *percent = std::min(99, static_cast<std::int32_t>(share * 100.0));
    // Extrapolates the rate so far: 30 s spent at a share of 0.25 gives 30000 × 0.75 / 0.25 =
    // 90000 ms, so 90 s left. With no share yet and no end estimate, this gives 0 ms, which the
    // next line lifts to 1.
    const double leftMs = share > 0 ? static_cast<double>(spent) * (1.0 - share) / share
                                    : static_cast<double>(std::max<std::int64_t>(0, end - now));
    *remaining = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(leftMs / 1000.0)));
    return;
  }
  // For a burn, an end tick of 0 means BurnTracks has not yet set its estimate, so everything
  // reads as not started.
  if (end == 0) {
    *percent = 0;
    *elapsed = 0;
    *remaining = 0;
    *writeSpeed = 8;
    return;
  }
  const std::int64_t now = NowMs();
  const double span = static_cast<double>(end - start);
  // The burn's percent is time-based: with start 0, end 100000 and now 25000, it is 25. A time
  // past the end, or a zero span, reads as 100.
  const double ratio = span > 0 ? static_cast<double>(now - start) / span * 100.0 : 100.0;
  *percent = (ratio < 0 || ratio > 100) ? 100 : static_cast<std::int32_t>(ratio);
  *remaining = now < end ? static_cast<std::int32_t>((end - now) / 1000) : 0;
  *elapsed = static_cast<std::int32_t>(std::max<std::int64_t>(0, now - start) / 1000);
  *writeSpeed = writeSpeed_.load();
}

std::int32_t VCDWizard::GetWorkResult(std::string* name) { return run_.Result(name); }

std::int32_t VCDWizard::GetWorkResultW(std::u16string* name) {
  std::string narrow;
  // The narrow result is always fetched, so the state is returned even when `name` is null.
  const std::int32_t state = GetWorkResult(&narrow);
  if (name) *name = base::Utf8ToUtf16(narrow);
  return state;
}

std::int32_t VCDWizard::EstimateSeconds() {
  std::int32_t s = 0;
  if (audio_) s += audio_->EstimateSeconds();
  if (video_) s += video_->EstimateSeconds();
  if (menu_) s += menu_->EstimateSeconds();
  return s;
}

// Music counts only with accepted audio files, and the slide show only with accepted pictures; its
// stream adds 152 sectors. For example, 1000 video sectors alone give (1000 + 152) × 2324 =
// 2,677,248 bytes.
std::int64_t VCDWizard::WorkBytesNeeded() {
  std::int64_t sectors = 0;
  if (audio_ && audios_ > 0) sectors += audio_->EstimateSectors();
  if (video_ && pictures_ > 0) sectors += video_->EstimateSectors() + 152;
  if (menu_) sectors += menu_->EstimateSectors();
  return sectors * 2324;
}

std::int64_t VCDWizard::FreeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (folder.empty() || ::statvfs(folder.c_str(), &fs) != 0) return -1;
  // Uses the blocks available to unprivileged users times the fragment size. An empty folder or a
  // failing statvfs gives -1.
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

std::string VCDWizard::NoRoomText(const std::string& folder, std::int64_t free, std::int64_t needed) {
  // Megabytes are 1,000,000 bytes. Free space is rounded down and the need rounded up, so
  // 2,677,248 bytes needed shows as 3 MB. Text longer than the buffer is cut by snprintf.
  char text[512];
  std::snprintf(text, sizeof text,
                "Not enough space for the slide show in the temporary folder %s: %lld MB free on its disk, about "
                "%lld MB needed",
                folder.c_str(), static_cast<long long>(free / 1000000),
                static_cast<long long>((needed + 999999) / 1000000));
  return text;
}

std::int32_t VCDWizard::EstimateSectors() {
  std::int32_t s = iso_ ? iso_->GetTotalSectors() : 0;
  // Unlike WorkBytesNeeded, the video estimate is added even without pictures.
  if (video_) s += video_->EstimateSectors() + 152;
  if (menu_) s += menu_->EstimateSectors();
  // The padding track fills the disc up to kPaddingTarget, so any smaller total is raised to it:
  // 30000 becomes 50000.
  return s < kPaddingTarget ? kPaddingTarget : s;
}

}  // namespace vexa::engine
