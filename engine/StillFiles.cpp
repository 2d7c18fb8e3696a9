/*
 * Makes one photo's files in the work folder: a copy of the picture as given, then an album
 * picture, a 160-pixel thumbnail and a 640-pixel web copy made from that copy, each carrying a
 * record of an identifier and a resolution. MakeStillFiles takes one of two paths by the tools:
 * where they write records with files, each file is written once with its record already in it;
 * otherwise the files are made first and the records stored into them afterwards, partly on a task
 * group. Every path is added to the local StillFiles' MadeFiles before it is written, so any
 * failure return removes what was made; on success the list moves into *out and is still removed
 * there unless Keep is called.
 */
#include "engine/StillFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/Executor.h"
#include "platform/base/File.h"
#include "platform/base/Path.h"

namespace vexa::engine {

namespace {

constexpr char kPrefix[] = "IVEXAStoryboardStillsSlideshow1::AddStill - ";

void RunRecordJob(StillTools& tools, RecordJob& job) {
  // The outcome is written into the job itself, so each task touches only its own job; the caller
  // reads ok, why and noRoom only after the group has waited.
  job.ok = tools.StoreRecord(job.file, job.identifier, job.resolution, &job.why, &job.noRoom);
}

// The derivatives of the copy as the storyboard reports them.
Result MakeDerivatives(StillTools& tools, const std::string& copy, const std::string& given, LONG rotateDegrees,
                       StillFiles* files) {
  std::string why;
  int noRoom = 0;
  // The thumbnail is asked for at 160 pixels and the web copy at 640; the tool's noRoom travels on
  // as the failure's system error.
  if (!tools.CreateDerivatives(copy, rotateDegrees, files->albumFile, files->thumbFile, 160, files->webFile, 640,
                               &files->sizes, &why, &noRoom)) {
    return Result::Fail(EngineCode::kHelpermoduleMethodFail,
                        AfterWhy(NamingFileGiven(why, copy, given),
                                 "VEXAEngine::GenerateStillDerivatives - m_pImageUtil->CreateStillDerivatives failed"),
                        noRoom);
  }
  // The tool can report success yet leave a file unmade, so the flags are checked in the order
  // album, thumb, web and the first missing one names the failure: an album picture made without a
  // thumbnail gives "TR".
  const char* missing = !files->sizes.albumMade ? "AR" : !files->sizes.thumbMade ? "TR" : !files->sizes.webMade ? "WR" : nullptr;
  if (missing) {
    return Result::Fail(EngineCode::kHelpermoduleMethodFail,
                        std::string("VEXAEngine::GenerateStillDerivatives - ") + missing + "Success != TRUE");
  }
  return Result::Ok();
}

// The largest picture made later from an album picture: the print copy's
// 1024 pixels on the long side (the Video CD stills and the menu's cells
// are smaller). The album picture's own picture is kept at this size.
constexpr LONG kKeepLongSide = 1024;

// A plain copy of the picture as given (mode 0644), read once; a failure
// keeps the system's error (a disk that filled part-way: ENOSPC).
Result CopyAsGiven(const std::string& given, const std::string& copy) {
  std::string why;
  int error = 0;
  // A failed copy keeps the error the copy reported, so a disk that filled part-way is still told
  // apart.
  if (!base::CopyRegularFile(given, copy, 0644, &why, &error)) {
    return Result::Fail(EngineCode::kParameterInvalid, AfterWhy(why, "IVEXAEngine::AddStill - Original CopyFile failed"),
                        error);
  }
  // The mode is set again after the copy, so the copy ends up 0644 whatever mode the copy call
  // left on it.
  if (::chmod(copy.c_str(), 0644) != 0) {
    return Result::Fail(EngineCode::kParameterInvalid,
                        FormatLastSystemError(errno) + "IVEXAEngine::AddStill - SetFileAttributes on original failed");
  }
  return Result::Ok();
}

// The copy of a picture that gets no record (not a JPEG, or one that is
// turned): the picture as it is, under a work name of its own; its disc
// names come from the picture as given.
Result CopyPlainOriginal(const StillJob& job, StillFiles* files) {
  // Without a record the work name keeps the given file's extension: disc name "IM_A0001.JPG" and
  // given "photo.png" give "IM_A0001.png".
  files->original = base::JoinPath(job.folders.original, OriginalWorkName(job.discName, job.file, false));
  // This copy carries no record, so the disc names come from the picture as given.
  files->nameSource = job.file;
  // The path is listed before the copy starts, so a copy that fails part-way is removed too.
  files->made.Add(files->original);
  return CopyAsGiven(job.file, files->original);
}

// The original's copy as a record of its own; false with the failure in
// *failed. Without tools that write records with files, or for a JPEG that
// holds comments already, the file is copied and the record stored into
// it afterwards.
bool CopyOriginal(const StillJob& job, StillTools& tools, StillFiles* files, Result* failed) {
  files->original = base::JoinPath(job.folders.original, OriginalWorkName(job.discName, job.file, true));
  files->nameSource = files->original;
  std::string id;
  // The identifier is made before anything is written; failing here leaves no file, as the
  // original is not yet listed in made.
  if (!tools.NewIdentifier(&id)) {
    *failed = Result::Fail(EngineCode::kGUIDCreationFail, std::string(kPrefix) + "CreateStringGUID call failed");
    return false;
  }
  const char* recordFailed = "PutJPEGCOMMarker failed for Original still";
  std::string record, why;
  int noRoom = 0;
  // The record's bytes are built first, so that CopyWithRecord can put them into the file while
  // copying it.
  if (!tools.RecordBytes(id, values::kOriginalResolution, &record, &why, &noRoom)) {
    *failed =
        Result::Fail(EngineCode::kHelpermoduleMethodFail, AfterWhy(why, kPrefix + std::string(recordFailed)), noRoom);
    return false;
  }
  files->made.Add(files->original);
  bool copied = false;
  if (!tools.CopyWithRecord(job.file, files->original, record, &copied, &why, &noRoom)) {
    *failed = Result::Fail(EngineCode::kParameterInvalid,
                           AfterWhy(why, "IVEXAEngine::AddStill - Original CopyFile failed"), noRoom);
    return false;
  }
  // copied false means the tool did not write the file itself; the fallback is a plain copy
  // followed by storing the record into it.
  if (copied) return true;
  if (const Result r = CopyAsGiven(job.file, files->original); !r.ok()) {
    *failed = r;
    return false;
  }
  if (!tools.StoreRecord(files->original, id, values::kOriginalResolution, &why, &noRoom)) {
    *failed =
        Result::Fail(EngineCode::kHelpermoduleMethodFail, AfterWhy(why, kPrefix + std::string(recordFailed)), noRoom);
    return false;
  }
  // A non-empty why after a success tells of something put right, kept as a note for the caller.
  if (!why.empty()) files->notes.push_back(why);
  return true;
}

// MakeStillFiles with tools that write each file once, its record in it.
Result MakeStillFilesWithRecords(const StillJob& job, StillTools& tools, StillFiles* out) {
  StillFiles files;
  // Only an unrotated JPEG gets its own copy with a record; any other picture is copied as it is.
  if (job.type == values::kJpegType && job.rotateDegrees == 0) {
    if (Result failed; !CopyOriginal(job, tools, &files, &failed)) return failed;
  } else if (const Result r = CopyPlainOriginal(job, &files); !r.ok()) {
    return r;
  }
  files.albumFile = base::JoinPath(job.folders.content, job.discName);
  files.thumbFile = base::JoinPath(job.folders.thumb, job.discName);
  files.webFile = base::JoinPath(job.folders.webres, job.discName);
  files.made.Add(files.albumFile);
  files.made.Add(files.thumbFile);
  files.made.Add(files.webFile);
  struct Record {
    LONG resolution;
    const char* message;
    std::string identifier, bytes;
  } records[] = {
      {values::kAlbumResolution, "PutJPEGCOMMarker failed for AlbumRes still", {}, {}},
      {values::kThumbResolution, "PutJPEGCOMMarker failed for ThumbRes still", {}, {}},
      {values::kWebResolution, "PutJPEGCOMMarker failed for WebRes still", {}, {}},
  };
  int noRoom = 0;
  // Every identifier, and after it every record's bytes, is made before any derivative is written;
  // a failure here returns while made still lists the original and the three paths, so those are
  // removed.
  for (Record& r : records) {
    if (!tools.NewIdentifier(&r.identifier)) {
      return Result::Fail(EngineCode::kGUIDCreationFail, std::string(kPrefix) + "CreateStringGUID call failed");
    }
  }
  for (Record& r : records) {
    if (std::string why; !tools.RecordBytes(r.identifier, r.resolution, &r.bytes, &why, &noRoom)) {
      return Result::Fail(EngineCode::kHelpermoduleMethodFail, AfterWhy(why, kPrefix + std::string(r.message)), noRoom);
    }
  }
  std::string why;
  Result made = Result::Ok();
  // records[0], [1] and [2] pass in the order album, thumb, web, matching the file arguments;
  // kKeepLongSide caps the album picture's kept picture at 1024 pixels.
  if (!tools.CreateDerivativesWithRecords(files.original, job.rotateDegrees, files.albumFile, records[0].bytes,
                                          files.thumbFile, records[1].bytes, 160, files.webFile, records[2].bytes,
                                          640, kKeepLongSide, &files.sizes, &why, &noRoom)) {
    made = Result::Fail(EngineCode::kHelpermoduleMethodFail,
                        AfterWhy(NamingFileGiven(why, files.original, job.file),
                                 "VEXAEngine::GenerateStillDerivatives - m_pImageUtil->CreateStillDerivatives failed"),
                        noRoom);
  } else if (const char* missing = !files.sizes.albumMade   ? "AR"
                                   : !files.sizes.thumbMade ? "TR"
                                   : !files.sizes.webMade   ? "WR"
                                                            : nullptr) {
    made = Result::Fail(EngineCode::kHelpermoduleMethodFail,
                        std::string("VEXAEngine::GenerateStillDerivatives - ") + missing + "Success != TRUE");
  }
  // Either failure is wrapped as a still-processing failure that keeps the inner text and its
  // system error.
  if (!made.ok()) {
    return Result::Fail(EngineCode::kStillImageProcessingFail,
                        made.Then(std::string(kPrefix) + "GenerateDerivativeStills failed on albumResFile"),
                        made.systemError());
  }
  // The album picture's identifier is the one reported for the photo.
  files.identifier = records[0].identifier;
  *out = std::move(files);
  return Result::Ok();
}

}  // namespace

// A size that is zero or negative counts as 0. A 4000 by 3000 picture needs 48,000,000 bytes, or
// 96,000,000 when turned; any angle from 1 to 360, 360 included, counts as turned.
std::uint64_t PhotoMemory(const PictureInfo& info, LONG rotateDegrees) {
  const std::uint64_t width = info.width > 0 ? static_cast<std::uint64_t>(info.width) : 0;
  const std::uint64_t height = info.height > 0 ? static_cast<std::uint64_t>(info.height) : 0;
  const bool turned = rotateDegrees >= 1 && rotateDegrees <= 360;
  return width * height * 4 * (turned ? 2 : 1);
}

std::string OriginalWorkName(const std::string& discName, const std::string& given, bool withRecord) {
  if (withRecord) return discName;
  // With no dot in the disc name, rfind gives npos and the whole name is kept as the stem.
  const std::size_t dot = discName.rfind('.');
  return discName.substr(0, dot) + base::Extension(base::BaseName(given));
}

MadeFiles& MadeFiles::operator=(MadeFiles&& other) noexcept {
  // Self-move is skipped; otherwise this object's own files go first unless kept, and the other's
  // list is cleared so its destructor removes nothing.
  if (this != &other) {
    RemoveUnlessKept();
    files_ = std::move(other.files_);
    keep_ = other.keep_;
    other.files_.clear();
  }
  return *this;
}

MadeFiles::~MadeFiles() { RemoveUnlessKept(); }

void MadeFiles::RemoveUnlessKept() {
  if (keep_) return;
  // The result of each removal is ignored, so a file that was never written, or is already gone,
  // does not stop the rest from being removed.
  for (const auto& f : files_) std::remove(f.c_str());
  files_.clear();
}

Result MakeStillFiles(const StillJob& job, StillTools& tools, StillFiles* out) {
  // Tools that write records with files take the single-write path; the rest of this function
  // stores records after the files are made.
  if (tools.WritesRecordsWithFiles()) return MakeStillFilesWithRecords(job, tools, out);
  StillFiles files;
  // The original.
  std::vector<RecordJob> originalJob;
  // The records are written on the shared pool beside the derivatives; the
  // group waits for them whichever way this returns.
  base::TaskGroup records;
  // The copy is made plainly now and its record queued only after the derivatives are made, so
  // they read the copy before the record is stored into it.
  if (job.type == values::kJpegType && job.rotateDegrees == 0) {
    files.original = base::JoinPath(job.folders.original, OriginalWorkName(job.discName, job.file, true));
    files.nameSource = files.original;
    files.made.Add(files.original);
    if (const Result r = CopyAsGiven(job.file, files.original); !r.ok()) return r;
    std::string id;
    if (!tools.NewIdentifier(&id)) {
      return Result::Fail(EngineCode::kGUIDCreationFail, std::string(kPrefix) + "CreateStringGUID call failed");
    }
    originalJob.push_back({files.original, id, values::kOriginalResolution, "PutJPEGCOMMarker failed for Original still"});
  } else if (const Result r = CopyPlainOriginal(job, &files); !r.ok()) {
    return r;
  }

  // The derivatives, each a file of its own, from the copy.
  files.albumFile = base::JoinPath(job.folders.content, job.discName);
  files.thumbFile = base::JoinPath(job.folders.thumb, job.discName);
  files.webFile = base::JoinPath(job.folders.webres, job.discName);
  files.made.Add(files.albumFile);
  files.made.Add(files.thumbFile);
  files.made.Add(files.webFile);
  if (const Result r = MakeDerivatives(tools, files.original, job.file, job.rotateDegrees, &files); !r.ok()) {
    return Result::Fail(EngineCode::kStillImageProcessingFail,
                        r.Then(std::string(kPrefix) + "GenerateDerivativeStills failed on albumResFile"),
                        r.systemError());
  }
  // The copy's own record once the derivatives have read it.
  if (!originalJob.empty()) records.Run([&tools, &originalJob] { RunRecordJob(tools, originalJob[0]); });
  // No task refers to jobs until all its identifiers are made, so an early return below leaves
  // only the original's task running, and originalJob, declared before the group, outlives the
  // group's wait.
  std::vector<RecordJob> jobs = {
      {files.albumFile, "", values::kAlbumResolution, "PutJPEGCOMMarker failed for AlbumRes still"},
      {files.thumbFile, "", values::kThumbResolution, "PutJPEGCOMMarker failed for ThumbRes still"},
      {files.webFile, "", values::kWebResolution, "PutJPEGCOMMarker failed for WebRes still"},
  };
  for (RecordJob& j : jobs) {
    if (!tools.NewIdentifier(&j.identifier)) {
      return Result::Fail(EngineCode::kGUIDCreationFail, std::string(kPrefix) + "CreateStringGUID call failed");
    }
  }
  // The thumbnail's and web copy's records go to the pool while the album picture's is stored on
  // this thread.
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    records.Run([&tools, &jobs, i] { RunRecordJob(tools, jobs[i]); });
  }
  RunRecordJob(tools, jobs[0]);
  // Waiting comes before any job is read, since the tasks write into the jobs.
  records.WaitQuietly();
  // The original's record is checked first, then album, thumb and web; the first failure is
  // returned, and notes are gathered in that order from those that passed.
  for (const std::vector<RecordJob>* list : {&originalJob, &jobs}) {
    for (const RecordJob& j : *list) {
      if (!j.ok) {
        return Result::Fail(EngineCode::kHelpermoduleMethodFail, AfterWhy(j.why, kPrefix + std::string(j.message)),
                            j.noRoom);
      }
      if (!j.why.empty()) files.notes.push_back(j.why);
    }
  }
  files.identifier = jobs[0].identifier;
  *out = std::move(files);
  return Result::Ok();
}

}  // namespace vexa::engine
