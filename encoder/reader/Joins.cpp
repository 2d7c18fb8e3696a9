/*
 * Joins a list of MPEG-1 files into one output stream, in three ways: stills, motion video, or
 * motion entries with audio from their own list. Each entry point looks up its mode, checks every
 * input before the output is created, and then walks the inputs in order; inputs of the wrong
 * video kind are skipped but still counted in Progress. A matching input is copied through
 * CopyUnchanged, sharing one CarriedClocks across inputs. Any other input is decoded and coded
 * again into a ScratchFile segment, and that segment is then copied the same way. Every failure
 * records its reason through Fail and ends the call with 0; on success, Output::Commit writes the
 * end code at the offset the clocks carried.
 */
#include "encoder/reader/Joins.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoder/coder/EncodeStream.h"
#include "platform/base/Executor.h"
#include "platform/base/OwnedTempDir.h"
#include "encoder/common/ColourConvert.h"
#include "encoder/common/EncoderRecords.h"
#include "encoder/common/Failure.h"
#include "encoder/common/InputFile.h"
#include "encoder/common/Modes.h"
#include "encoder/common/OutputFile.h"
#include "encoder/reader/Demultiplexer.h"
#include "encoder/reader/PictureConversion.h"
#include "encoder/reader/StreamProperties.h"
#include "encoder/reader/StreamReader.h"
#include "encoder/reader/UnchangedCopy.h"
#include "encoder/reader/VideoDecoder.h"
#include "platform/base/Cpu.h"
#include "platform/base/Path.h"
#include "platform/base/Queue.h"

namespace vidlathe {

namespace {

// Progress over the whole list, as a percentage of the input bytes.
class Progress {
 public:
  // Holds the callback and the total number of input bytes; the callback may be empty, and then no
  // progress is reported and nothing is cancelled.
  Progress(ProgressCallback cb, uint64_t total) : cb_(cb), total_(total) {}
  // Reports done + position of the current input; false once cancelled.
  // A value that has not changed is reported again once more than a second
  // has passed since the last report, so that a caller can cancel while a
  // slow stretch of decoding and coding moves no percent (copies, being
  // quick, report changes only).
  bool At(uint64_t position, bool repeatWhenIdle = true) {
    if (cancelled_) return false;
    if (!cb_) return true;
    // A total of 0, when all inputs are empty, is treated as 1 so the division below cannot divide
    // by zero.
    const uint64_t total = std::max<uint64_t>(total_, 1);
    // For example, with a total of 1000 bytes, 400 bytes done and a position of 150, the percent
    // is 55. It is capped at 99 so that only an explicit Report can show 100.
    const int percent = static_cast<int>(std::min<uint64_t>((done_ + position) * 100 / total, 99));
    // The lock keeps the last percent, the report time and the callback call together when decoder
    // and coder threads report at the same time.
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (percent == last_ && (!repeatWhenIdle || now - lastReport_ <= std::chrono::milliseconds(1000)))
      return true;
    last_ = percent;
    lastReport_ = now;
    // A callback that returns 0 cancels the join; every later At returns false before reaching the
    // lock.
    if (cb_(percent) == 0) cancelled_ = true;
    return !cancelled_;
  }
  // Called once an input is finished, skipped inputs included, so that the next input's positions
  // start from the bytes already passed.
  void Finish(uint64_t inputSize) { done_ += inputSize; }
  // Reports a given percent unconditionally, such as 0 before any work or 100 after the commit,
  // and takes a return of 0 as a cancel in the same way as At.
  bool Report(int percent) {
    if (!cb_) return true;
    std::lock_guard lock(mutex_);
    last_ = percent;
    lastReport_ = std::chrono::steady_clock::now();
    if (cb_(percent) == 0) cancelled_ = true;
    return !cancelled_;
  }
  bool cancelled() const { return cancelled_; }

 private:
  ProgressCallback cb_;
  uint64_t total_;
  std::atomic<uint64_t> done_{0};
  // Starts at -1 so that the first At always reports, whatever percent it works out.
  int last_ = -1;
  std::chrono::steady_clock::time_point lastReport_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
};

// The output file of a joining call; the last input's end code is put back
// at the end before the file takes the target's place.
class Output {
 public:
  bool Create(const std::string& path) { return out_.Open(path); }
  std::FILE* file() const { return out_.file(); }
  bool Commit(long endCodeOffset) {
    bool ok = true;
    // The end code is written only when the clocks recorded an offset (negative means none) and
    // the file is not written directly.
    if (endCodeOffset >= 0 && !out_.direct()) {
      static const uint8_t kEnd[4] = {0, 0, 1, 0xB9};
      ok = std::fseek(out_.file(), endCodeOffset, SEEK_SET) == 0 &&
           std::fwrite(kEnd, 1, 4, out_.file()) == 4;
    }
    // The OutputFile gets the success of the end-code write along with the commit, so a failed
    // seek or write is passed on to it.
    return out_.Commit(ok);
  }

 private:
  OutputFile out_;
};

// A scratch file for one input's re-encoded stream or extracted audio, in a
// folder of its own in the temporary folder; removed with it when it goes
// out of scope. The folder names its owner, so one a killed run left is
// taken back by the next run.
class ScratchFile {
 public:
  explicit ScratchFile(const char* suffix)
      : folder_(vexa::base::MakeOwnedTempDir(vexa::base::TempDirectory(), "vidlathe-")) {
    if (folder_.empty()) {
      Fail("cannot create a scratch file in the temporary folder");
      return;
    }
    path_ = vexa::base::JoinPath(folder_, std::string("vidlathe") + suffix);
    // O_EXCL creates a new file, never reusing one, readable by the owner only; the descriptor is
    // closed at once because later code opens the file by its path.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      Fail("cannot create a scratch file in the temporary folder");
      path_.clear();
      return;
    }
    ::close(fd);
  }
  ~ScratchFile() {
    // The folder is removed even when creating the file failed, and links are not followed while
    // removing it.
    if (!folder_.empty()) vexa::base::RemoveTreeNoFollow(folder_);
  }
  const std::string& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string folder_;
  std::string path_;
};

enum class Step { kDone, kFailed, kCancelled };

// The result of an unchanged copy, with the reason of a failure recorded.
Step FromCopy(CopyResult r, const std::string& input, const std::string& output) {
  // Turns a copy result into a Step; a read error and any result not listed both blame the input
  // as damaged.
  switch (r) {
    case CopyResult::kOk: return Step::kDone;
    case CopyResult::kCancelled: return Step::kCancelled;
    case CopyResult::kWriteError:
      // errno is read right after the copy, so it holds the cause of the failed write.
      Fail(FileReason(output, "cannot write the stream", errno));
      return Step::kFailed;
    case CopyResult::kReadError:
    default:
      Fail(FileReason(input, "is damaged: a pack or packet is malformed or cut short"));
      return Step::kFailed;
  }
}

// Records the reason for the cancel so the caller's failure text says the progress callback
// cancelled the join.
Step Cancelled() {
  Fail("cancelled by the progress callback");
  return Step::kCancelled;
}

// A system stream read through to its end must have ended cleanly.
bool ReadWhole(const SystemStreamReader& r, const Demultiplexer& demux) {
  // The checks run in a fixed order (read error, cut short, malformed packets), and only the first
  // that applies is recorded.
  if (r.readError()) return false;  // the reader has recorded why
  if (demux.cutShort()) return Fail(FileReason(r.path(), "is cut short: it ends inside a pack or packet"));
  if (demux.malformedPackets() > 0)
    return Fail(FileReason(r.path(), "is damaged: " + std::to_string(demux.malformedPackets()) +
                                         " of its packets are malformed"));
  return true;
}

bool DecodedCleanly(const std::string& input, int damaged) {
  if (damaged == 0) return true;
  return Fail(FileReason(input, "is damaged: " + std::to_string(damaged) + " of its video slices cannot be decoded"));
}

// The planes of a decoded picture at the target size (luma w x h, chroma
// half of each).
void ToTargetSize(const DecodedPicture& p, int w, int h, std::vector<uint8_t>* y,
                  std::vector<uint8_t>* u, std::vector<uint8_t>* v) {
  // Chroma sizes are rounded up from the luma sizes: a width of 353 has chroma 177 wide. The
  // target chroma is w / 2 and h / 2, rounded down.
  const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  // A picture already at the target size has its planes copied as they are, without scaling.
  if (p.width == w && p.height == h) {
    *y = p.y;
    *u = p.u;
    *v = p.v;
    return;
  }
  *y = ScalePlane(Plane{p.width, p.height, p.y}, w, h).samples;
  *u = ScalePlane(Plane{cw, ch, p.u}, w / 2, h / 2).samples;
  *v = ScalePlane(Plane{cw, ch, p.v}, w / 2, h / 2).samples;
}

// The decoder takes the fast transform where the CPU mask allows SSE2.
bool UseFastIdct() { return (vexa::base::CpuMask() & vexa::base::kCpuSse2) != 0; }

// Writes data to a scratch file; every write is checked.
class AudioFileSink {
 public:
  explicit AudioFileSink(const std::string& path) : path_(path) {
    // An empty path opens nothing, so ok() stays false; this is how ReencodeStill keeps a sink
    // without audio.
    if (!path.empty() && !(f_ = std::fopen(path.c_str(), "wb"))) Fail(FileReason(path, "cannot create", errno));
  }
  ~AudioFileSink() { Close(); }
  bool ok() const { return f_ != nullptr && !failed_; }
  bool Put(const uint8_t* d, size_t n) {
    // Once a write has failed, every later Put returns false without writing.
    if (!f_ || failed_) return false;
    if (std::fwrite(d, 1, n, f_) != n) {
      failed_ = true;
      Fail(FileReason(path_, "cannot write", errno));
    }
    return !failed_;
  }
  bool Close() {
    // A failed close is recorded only when no write failed before it, so only the first failure is
    // reported.
    if (f_ && std::fclose(f_) != 0 && !failed_) {
      failed_ = true;
      Fail(FileReason(path_, "cannot write", errno));
    }
    // Clearing the handle makes the destructor's Close do nothing after an explicit Close.
    f_ = nullptr;
    return !failed_;
  }

 private:
  std::string path_;
  std::FILE* f_ = nullptr;
  bool failed_ = false;
};

// Extracts the audio of a system stream into path; false on an error.
bool ExtractAudio(const std::string& input, const std::string& path) {
  SystemStreamReader r;
  if (!r.Open(input)) return false;
  AudioFileSink sink(path);
  if (!sink.ok()) return false;
  Demultiplexer demux(&r, [&](const uint8_t* d, size_t n) { return sink.Put(d, n); });
  // The audio is drained first, then the reader and demultiplexer are checked to have ended
  // cleanly, and last the sink is closed; the first step that fails stops the rest.
  return demux.DrainAudio() && ReadWhole(r, demux) && sink.Close();
}

// The listed audio files of a component, each checked to be MPEG-1 Layer II
// at 44.1 kHz, one after the other into path.
bool JoinAudioFiles(const MotionComponent& entry, const std::string& path) {
  AudioFileSink sink(path);
  if (!sink.ok()) return false;
  // The files are copied in 64 KiB blocks through one buffer that all the audio files share.
  std::vector<uint8_t> buf(65536);
  for (int i = 0; i < entry.audioCount; ++i) {
    if (!entry.audioPaths[i]) return Fail("an audio file of " + std::string(entry.path) + " has no name");
    const std::string audio = entry.audioPaths[i];
    StreamProperties props{};
    // Each file is read for its properties before it is copied, so a file in the wrong format
    // fails before any of its bytes reach the sink.
    if (!ReadMp2Properties(audio, &props)) return false;
    if (!props.audioValid || !props.audioLayer2At44k)
      return Fail(FileReason(audio, "not MPEG-1 Layer II audio at 44.1 kHz"));
    InputFile f;
    if (!f.Open(audio)) return false;
    for (size_t n; (n = f.Read(buf.data(), buf.size())) > 0;)
      if (!sink.Put(buf.data(), n)) return false;
    // Read returning 0 ends the loop either at end of file or on an error; failed() tells the two
    // apart.
    if (f.failed()) return false;
  }
  return sink.Close();
}

// Decoded pictures from a decoder thread, through a small queue.
class DecoderThread {
 public:
  explicit DecoderThread(VideoDecoder::Source source)
      : thread_([this, source = std::move(source), log = CurrentFailureLog()] {
          FailureScope scope(log);
          VideoDecoder dec(source, UseFastIdct());
          // Each decoded picture is moved into the queue; Push blocks while the queue holds 3
          // pictures, which keeps decoding at most a few pictures ahead of coding.
          dec.Run([this](DecodedPicture& p) { return queue_.Push(std::move(p)); });
          // The damaged count is stored before the queue is closed, so a reader who sees the end
          // of the queue after Stop reads the final count.
          damaged_ = dec.damaged();
          queue_.Close();
        }) {}
  ~DecoderThread() { Stop(); }
  std::optional<DecodedPicture> Next() { return queue_.Pop(); }
  // Stops the decoder and waits for it; then damaged() is final.
  void Stop() {
    queue_.Abort();  // a decoder blocked on a full queue stops
    thread_.Join();
  }
  int damaged() const { return damaged_; }

 private:
  // The queue holds at most 3 decoded pictures.
  vexa::base::ClosableQueue<DecodedPicture> queue_{3};
  std::atomic<int> damaged_{0};
  vexa::base::SideThread thread_;  // declared last: started once the queue exists
};

// ---- stills ----

Step ReencodeStill(const std::string& input, const StreamProperties& props, const Mode& t,
                   Progress& progress, std::FILE* out, CarriedClocks* clocks, const std::string& outputPath) {
  // Pass one: the presentation times and the audio.
  ScratchFile audio(".audio");
  // The file's own audio is kept only when it is MPEG-1 Layer II at 44.1 kHz; otherwise the still
  // segment is coded without audio.
  const bool keepAudio = props.audioValid && props.audioLayer2At44k;
  if (keepAudio && !audio.ok()) return Step::kFailed;
  std::vector<int64_t> times;
  {
    SystemStreamReader r;
    if (!r.Open(input)) return Step::kFailed;
    // Without audio to keep, the sink gets an empty path and the demultiplexer gets no audio sink,
    // so the audio is dropped.
    AudioFileSink sink(keepAudio ? audio.path() : std::string());
    Demultiplexer demux(&r, keepAudio ? Demultiplexer::AudioSink([&](const uint8_t* d, size_t n) {
                                          return sink.Put(d, n);
                                        })
                                      : Demultiplexer::AudioSink());
    uint8_t buf[65536];
    // The video is read through to its end only so that the demultiplexer gathers the presentation
    // times and writes the audio; the video bytes themselves are thrown away.
    while (demux.ReadVideo(buf, sizeof buf) > 0) {
    }
    if (!ReadWhole(r, demux) || (keepAudio && !sink.Close())) return Step::kFailed;
    times = demux.videoTimes();
  }
  // Pass two: the pictures, all of them (a still file holds few).
  std::vector<StillPlanes> stills;
  {
    SystemStreamReader r;
    if (!r.Open(input)) return Step::kFailed;
    Demultiplexer demux(&r, {});
    bool cancelled = false;
    VideoDecoder dec(
        [&](uint8_t* d, size_t n) {
          // The decoder's source reports progress from the reader's position; a cancel returns 0
          // bytes, which ends decoding as if at end of stream, and the flag tells this apart from
          // a real end.
          if (!progress.At(r.Position())) {
            cancelled = true;
            return size_t{0};
          }
          return demux.ReadVideo(d, n);
        },
        UseFastIdct());
    // In pair mode the scaled picture goes into the second set of planes, and MakeCompanion fills
    // in the rest of the StillPlanes from it.
    const bool pair = t.kind == kStillPair;
    const int W = t.width, H = t.height;
    dec.Run([&](DecodedPicture& p) {
      StillPlanes s;
      if (pair) {
        ToTargetSize(p, W, H, &s.y2, &s.u2, &s.v2);
        MakeCompanion(&s, W, H);
      } else {
        ToTargetSize(p, W, H, &s.y, &s.u, &s.v);
      }
      stills.push_back(std::move(s));
      return true;
    });
    if (cancelled) return Cancelled();
    if (!ReadWhole(r, demux) || !DecodedCleanly(input, dec.damaged())) return Step::kFailed;
  }
  if (stills.empty()) {
    Fail(FileReason(input, "holds no picture that can be decoded"));
    return Step::kFailed;
  }
  // Display times from the presentation times; the last one extrapolated.
  if (times.empty()) times.push_back(0);
  if (times.size() < 2) times.push_back(times[0] + 360000);
  else times.push_back(2 * times.back() - times[times.size() - 2]);
  std::vector<uint32_t> displayMs(stills.size(), 4000);
  // Each gap is divided by 90 to give milliseconds: 0 to 360000 gives 4000 ms. A gap of 0 or less,
  // or of an hour or more, falls back to 4000, as do stills beyond the last time.
  for (size_t k = 0; k + 1 < times.size() && k < stills.size(); ++k) {
    const int64_t ms = (times[k + 1] - times[k]) / 90;
    displayMs[k] = ms > 0 && ms < 3600000 ? static_cast<uint32_t>(ms) : 4000;
  }

  ScratchFile segment(".segment");
  if (!segment.ok()) return Step::kFailed;
  size_t next = 0;
  auto feed = [&](StillPlanes* planes, uint32_t* ms) {
    // The pictures are handed to the coder one at a time, each moved out of stills with its
    // display time, until none are left.
    if (next >= stills.size()) return Feed::kEnd;
    *ms = displayMs[next];
    *planes = std::move(stills[next++]);
    return Feed::kPicture;
  };
  StreamRequest request;
  request.mode = &t;
  request.quantiser = 2;
  request.outputPath = segment.path();
  if (keepAudio) request.audioPath = audio.path();
  // EncodeStream returns 1 on success, and the finished segment is then copied into the output
  // with the shared clocks.
  if (EncodeStream(request, feed) != 1) return Step::kFailed;
  return FromCopy(CopyUnchanged(segment.path(), out, clocks, {}), segment.path(), outputPath);
}

// ---- motion ----

// Decodes source, converts rate and size, and codes the pictures again.
// checkSource tells, once decoding has ended, whether the source was read
// whole.
Step ReencodeMotion(const std::string& input, VideoDecoder::Source source, const std::function<bool()>& checkSource,
                    const Mode& t, int sourceRateCode, const std::string& audioPath, Progress& progress,
                    std::FILE* out, CarriedClocks* clocks, const std::string& outputPath) {
  ScratchFile segment(".segment");
  if (!segment.ok()) return Step::kFailed;
  int result = 0, damaged = 0;
  {
    DecoderThread decoder(std::move(source));
    // The converter tells, for each decoded picture, how many times to show it at the target rate;
    // 0 drops the picture.
    FrameRateConverter rate = FrameRateConverter::FromRateCodes(sourceRateCode, t.rateCode);
    std::optional<DecodedPicture> current;
    int repeats = 0;
    auto feed = [&](StillPlanes* planes, uint32_t* ms) {
      *ms = 0;
      // Decoded pictures are pulled until one has a nonzero repeat count; the end of the queue or
      // a cancel ends the stream.
      while (repeats == 0) {
        current = decoder.Next();
        if (!current || progress.cancelled()) return Feed::kEnd;
        repeats = rate.Next();
      }
      // A picture with a count of 2 is fed twice, scaled again each time, before the next picture
      // is pulled.
      --repeats;
      ToTargetSize(*current, t.width, t.height, &planes->y, &planes->u, &planes->v);
      return Feed::kPicture;
    };
    StreamRequest request;
    request.mode = &t;
    request.quantiser = 2;
    request.outputPath = segment.path();
    request.audioPath = audioPath;
    result = EncodeStream(request, feed);
    // The decoder is stopped before its damaged count is read, because Stop waits for the thread
    // and only then is the count final.
    decoder.Stop();
    damaged = decoder.damaged();
  }
  // A cancel wins over any other failure, so a cancelled join reports being cancelled rather than
  // an incomplete source or coding error.
  if (progress.cancelled()) return Cancelled();
  if (result != 1 || !checkSource() || !DecodedCleanly(input, damaged)) return Step::kFailed;
  return FromCopy(CopyUnchanged(segment.path(), out, clocks, {}), segment.path(), outputPath);
}

// A system stream into the output: copied when allowed, else re-encoded
// with its own audio (keepAudio), the audio file given, or none.
Step MotionFromSystemStream(const std::string& input, const StreamProperties& props, const Mode& t,
                            bool copyAllowed, bool keepAudio, Progress& progress, std::FILE* out,
                            CarriedClocks* clocks, const std::string& outputPath,
                            const std::string& otherAudio = std::string()) {
  // A copy reports progress only when the percent changes, since copying is quick.
  if (copyAllowed)
    return FromCopy(CopyUnchanged(input, out, clocks, [&](uint64_t pos, uint64_t) { return progress.At(pos, false); }),
                    input, outputPath);
  ScratchFile audio(".audio");
  // The stream's own audio is extracted into a scratch file first; without it, the audio file
  // passed in is used, and that may be empty for no audio.
  if (keepAudio && (!audio.ok() || !ExtractAudio(input, audio.path()))) return Step::kFailed;
  const std::string audioPath = keepAudio ? audio.path() : otherAudio;
  // The reader and demultiplexer are shared with the source, which moves to the decoder thread, so
  // they live as long as the decoder needs them.
  auto reader = std::make_shared<SystemStreamReader>();
  if (!reader->Open(input)) return Step::kFailed;
  auto demux = std::make_shared<Demultiplexer>(reader.get(), Demultiplexer::AudioSink());
  // Each read first reports progress at the reader's position; after a cancel it returns 0 bytes,
  // which ends the decoding.
  VideoDecoder::Source source = [reader, demux, &progress](uint8_t* d, size_t n) -> size_t {
    if (!progress.At(reader->Position())) return 0;
    return demux->ReadVideo(d, n);
  };
  // The demultiplexer here has no audio sink, so the stream's audio is ignored while its video is
  // coded again.
  return ReencodeMotion(input, std::move(source), [&] { return ReadWhole(*reader, *demux); }, t,
                        props.pictureRateCode, audioPath, progress, out, clocks, outputPath);
}

bool SameSize(const StreamProperties& p, int w, int h) {
  return p.horizontalSize == w && p.verticalSize == h;
}

// The checked inputs of a list: every file must be readable and an MPEG
// stream of the form it is given as, before anything is written.
struct Input {
  std::string path;
  StreamProperties props{};
};

bool CheckInput(const char* path, int index, bool systemStream, Input* in) {
  // Inputs are numbered from 1 in the message, so index 0 is reported as input 1.
  if (!path) return Fail("input " + std::to_string(index + 1) + " of the list has no file name");
  in->path = path;
  if (!ReadStreamProperties(in->path, &in->props)) return false;
  // A system stream is told apart by its pack header, as recorded in its properties.
  if (systemStream && !in->props.systemStream)
    return Fail(FileReason(in->path, "is not an MPEG-1 system stream (it has no pack header)"));
  if (!in->props.videoPresent) return Fail(FileReason(in->path, "has no video stream"));
  return true;
}

uint64_t TotalSize(const std::vector<Input>& inputs) {
  uint64_t total = 0;
  for (const Input& in : inputs) total += static_cast<uint64_t>(in.props.fileSize);
  return total;
}

const char* KindName(int videoKind) {
  // Kind 1 is motion and kind 2 is the 352-wide still; any other value is named a still pair.
  return videoKind == 1 ? "motion video" : videoKind == 2 ? "352-wide still" : "still pair";
}

bool NothingJoined(size_t inputs, int wantKind, int mode) {
  return Fail("none of the " + std::to_string(inputs) + " inputs is a " + KindName(wantKind) +
              " stream, which mode " + std::to_string(mode) + " joins");
}

}  // namespace

// Joins the still streams of a list under a still mode; returns 1 on success and 0 after recording
// why it failed.
int JoinStills(const MpegFileList* list, int mode, const char* outputPath, ProgressCallback progressCb) {
  const Mode* t = FindMode(ModeSet::kConcatStills, mode);
  if (!t) return Fail(ModeRangeText(ModeSet::kConcatStills, mode));
  if (!outputPath) return Fail("no output file given");
  // A null list or null paths is an empty list, and a negative count counts as 0; an empty list
  // still creates and commits the output.
  const int count = list && list->paths ? std::max(list->count, 0) : 0;
  std::vector<Input> inputs(static_cast<size_t>(count));
  // Every input is checked before the output is created, so a bad input leaves no output file
  // behind.
  for (int i = 0; i < count; ++i)
    if (!CheckInput(list->paths[i], i, true, &inputs[static_cast<size_t>(i)])) return 0;
  Output output;
  if (!output.Create(outputPath)) return 0;
  Progress progress(progressCb, TotalSize(inputs));
  // The first report of 0 lets the caller cancel before any input is read.
  if (!progress.Report(0)) {
    Cancelled();
    return 0;
  }
  // Pair modes join kind 3, the still pair, and all other still modes join kind 2.
  const int wantKind = t->kind == kStillPair ? 3 : 2;
  CarriedClocks clocks;
  int joined = 0;
  for (const Input& in : inputs) {
    const StreamProperties& props = in.props;
    // A stream of the other kind is not this mode's: it is left out.
    if (props.videoKind != wantKind) {
      progress.Finish(static_cast<uint64_t>(props.fileSize));
      continue;
    }
    // A still pair may also be at half the mode's width and height and still count as the right
    // size.
    const bool sizeMatches = SameSize(props, t->width, t->height) ||
                             (wantKind == 3 && SameSize(props, t->width / 2, t->height / 2));
    Step step;
    // Only an input at the mode's size and picture rate is copied unchanged; any other is coded
    // again.
    if (sizeMatches && props.pictureRateCode == t->rateCode)
      step = FromCopy(CopyUnchanged(in.path, output.file(), &clocks,
                                    [&](uint64_t pos, uint64_t) { return progress.At(pos, false); }),
                      in.path, outputPath);
    else
      step = ReencodeStill(in.path, props, *t, progress, output.file(), &clocks, outputPath);
    // A cancel seen during an input that still finished ends the join as cancelled.
    if (step == Step::kDone && progress.cancelled()) step = Cancelled();
    if (step != Step::kDone) return 0;
    ++joined;
    progress.Finish(static_cast<uint64_t>(props.fileSize));
  }
  // A list in which no input had the wanted kind fails, naming the mode, instead of writing an
  // empty stream.
  if (count > 0 && joined == 0) return NothingJoined(inputs.size(), wantKind, mode);
  return output.Commit(clocks.endCodeOffset) ? 1 : 0;
}

// Joins the motion-video system streams of a list under a re-encode mode, with the same checks and
// result as JoinStills.
int JoinMotion(const MpegFileList* list, int mode, const char* outputPath, ProgressCallback progressCb) {
  const Mode* t = FindMode(ModeSet::kReencode, mode);
  if (!t) return Fail(ModeRangeText(ModeSet::kReencode, mode));
  if (!outputPath) return Fail("no output file given");
  const int count = list && list->paths ? std::max(list->count, 0) : 0;
  std::vector<Input> inputs(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    if (!CheckInput(list->paths[i], i, true, &inputs[static_cast<size_t>(i)])) return 0;
  Output output;
  if (!output.Create(outputPath)) return 0;
  Progress progress(progressCb, TotalSize(inputs));
  if (!progress.Report(0)) {
    Cancelled();
    return 0;
  }
  CarriedClocks clocks;
  int joined = 0;
  for (const Input& in : inputs) {
    const StreamProperties& props = in.props;
    if (props.videoKind != 1) {
      progress.Finish(static_cast<uint64_t>(props.fileSize));
      continue;
    }
    // A copy also needs a bit rate below 2880; any other input is coded again.
    const bool copy = SameSize(props, t->width, t->height) && props.pictureRateCode == t->rateCode &&
                      props.bitRate < 2880;
    // The input's own audio is kept only when it is Layer II at 44.1 kHz and its audio224k
    // property is set; otherwise the input is coded again without audio.
    Step step = MotionFromSystemStream(in.path, props, *t, copy,
                                       props.audioValid && props.audioLayer2At44k && props.audio224k,
                                       progress, output.file(), &clocks, outputPath);
    if (step == Step::kDone && progress.cancelled()) step = Cancelled();
    if (step != Step::kDone) return 0;
    ++joined;
    progress.Finish(static_cast<uint64_t>(props.fileSize));
  }
  if (count > 0 && joined == 0) return NothingJoined(inputs.size(), 1, mode);
  if (!output.Commit(clocks.endCodeOffset)) return 0;
  // After a successful commit, 100 is reported; its return value does not change the result.
  progress.Report(100);
  return 1;
}

// Joins motion entries, each taking either its own audio or the audio files listed with it; there
// is no report of 0 before the first input.
int JoinMotionComponents(const MotionComponentList* list, int mode, const char* outputPath,
                         ProgressCallback progressCb) {
  const Mode* t = FindMode(ModeSet::kReencode, mode);
  if (!t) return Fail(ModeRangeText(ModeSet::kReencode, mode));
  if (!outputPath) return Fail("no output file given");
  const int count = list && list->entries ? std::max(list->count, 0) : 0;
  std::vector<Input> inputs(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const MotionComponent& entry = list->entries[i];
    // With its own audio an entry is a system stream; without, a video
    // stream of either form.
    if (!CheckInput(entry.path, i, entry.useOwnAudio != 0, &inputs[static_cast<size_t>(i)])) return 0;
    // An entry that names audio files must supply their list, and this is checked before anything
    // is written.
    if (entry.audioCount > 0 && !entry.audioPaths)
      return Fail("the audio list of " + std::string(entry.path) + " is missing");
  }
  Output output;
  if (!output.Create(outputPath)) return 0;
  Progress progress(progressCb, TotalSize(inputs));
  CarriedClocks clocks;
  int joined = 0;
  for (int i = 0; i < count; ++i) {
    const MotionComponent& entry = list->entries[i];
    const Input& in = inputs[static_cast<size_t>(i)];
    const StreamProperties& props = in.props;
    if (props.videoKind != 1) {
      progress.Finish(static_cast<uint64_t>(props.fileSize));
      continue;
    }
    Step step;
    // With its own audio, a system stream is copied when its size and rate match, with no bit-rate
    // limit here.
    if (entry.useOwnAudio) {
      const bool copy = SameSize(props, t->width, t->height) && props.pictureRateCode == t->rateCode;
      step = MotionFromSystemStream(in.path, props, *t, copy,
                                    props.audioValid && props.audioLayer2At44k && props.audio224k,
                                    progress, output.file(), &clocks, outputPath);
    } else {
      // The video alone, with the audio of the entry's own list.
      ScratchFile audio(".audio");
      const bool withAudio = entry.audioCount > 0;
      if (withAudio && (!audio.ok() || !JoinAudioFiles(entry, audio.path()))) return 0;
      const std::string audioPath = withAudio ? audio.path() : std::string();
      // The audio inside a system stream is dropped, and the joined audio files take its place;
      // copying is never allowed on this path.
      if (props.systemStream) {
        step = MotionFromSystemStream(in.path, props, *t, false, false, progress, output.file(), &clocks,
                                      outputPath, audioPath);
      } else {
        // A video stream that is not a system stream is read straight from the file, with progress
        // reported at the file's position.
        auto file = std::make_shared<FileByteSource>(in.path);
        if (!file->ok()) return 0;
        VideoDecoder::Source source = [file, &progress](uint8_t* d, size_t n) -> size_t {
          if (!progress.At(file->position())) return 0;
          return file->Read(d, n);
        };
        // For a plain file, the source counts as whole as long as the byte source still reports
        // ok.
        step = ReencodeMotion(in.path, std::move(source), [file] { return file->ok(); }, *t,
                              props.pictureRateCode, audioPath, progress, output.file(), &clocks, outputPath);
      }
    }
    if (step == Step::kDone && progress.cancelled()) step = Cancelled();
    if (step != Step::kDone) return 0;
    ++joined;
    progress.Finish(static_cast<uint64_t>(props.fileSize));
  }
  if (count > 0 && joined == 0) return NothingJoined(inputs.size(), 1, mode);
  return output.Commit(clocks.endCodeOffset) ? 1 : 0;
}

}  // namespace vidlathe
