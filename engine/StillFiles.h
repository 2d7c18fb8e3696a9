// One photo's own work for the disc, apart from the storyboard's tables:
// the copy of its original, the album picture, the thumbnail and the web
// copy, and the record written into each. Nothing here touches the
// storyboard, so photos can be made side by side; the storyboard adds a
// made photo to the album and the disc afterwards, one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineFiles.h"
#include "engine/EngineResult.h"
#include "engine/StoryboardPorts.h"

namespace vexa::engine {

// Files made for an addition that is not finished yet: removed when this
// goes, unless kept.
class MadeFiles {
 public:
  MadeFiles() = default;
  MadeFiles(MadeFiles&& other) noexcept : files_(std::move(other.files_)), keep_(other.keep_) { other.files_.clear(); }
  MadeFiles& operator=(MadeFiles&& other) noexcept;
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;
  ~MadeFiles();

  void Add(const std::string& file) { files_.push_back(file); }
  void Keep() { keep_ = true; }

 private:
  void RemoveUnlessKept();
  std::vector<std::string> files_;
  bool keep_ = false;
};

// What one photo's files are made from.
struct StillJob {
  std::string file;       // the picture as given
  LONG type = 0;          // the image utility's type of it
  LONG rotateDegrees = 0;
  std::string discName;   // "IM_Annnn.JPG"
  WorkFolders folders;
  // The memory making it takes at most (PhotoMemory), drawn from the
  // process's budget for pictures before it is made.
  std::uint64_t memory = 0;
};

// The memory making a photo's files takes at most, from its size: the
// decoded picture (at most 4 bytes a pixel, with room for its encoded
// copy beside it), twice when it is turned (the turned copy).
std::uint64_t PhotoMemory(const PictureInfo& info, LONG rotateDegrees);

// The name of a photo's original in the work folder: its disc name for the
// copy with its record (an unrotated JPEG), else the disc name's stem with
// the extension of the picture as given (a PNG stays a ".png" file).
std::string OriginalWorkName(const std::string& discName, const std::string& given, bool withRecord);

// A photo's files, made.
struct StillFiles {
  // The picture the disc carries as the original: a copy in the work
  // folder, read from the picture as given once, when the photo is made;
  // every other picture of it is made from this copy, so the disc's
  // original is the picture they show whatever becomes of the file later.
  // An unrotated JPEG's copy holds its record; any other is a plain copy.
  std::string original;
  // The file the original's disc names are made from: the copy with its
  // record, else the picture as given.
  std::string nameSource;
  std::string albumFile, thumbFile, webFile;
  Derivatives sizes;
  std::string identifier;  // of the album picture's record
  MadeFiles made;          // every file made above
  // What was put right while they were made (the original's damaged
  // record replaced), for the caller to tell.
  std::vector<std::string> notes;
};

// A record to write into a JPEG, and how it went.
struct RecordJob {
  RecordJob(std::string f, std::string id, LONG r, const char* m)
      : file(std::move(f)), identifier(std::move(id)), resolution(r), message(m) {}
  std::string file;
  std::string identifier;
  LONG resolution = 0;
  const char* message = "";  // the storyboard's text for a failure
  bool ok = true;
  std::string why;           // a failure's text, or what was put right
  int noRoom = 0;            // a failure's errno when the disk had no room
};

// Makes the photo's files: the picture is copied into the work folder (an
// unrotated JPEG's copy gets a record of its own, resolution 1; any other
// is copied as it is) and the three derivatives are made from that copy,
// each with a record. With tools that write records with files, each file is written
// once with its record in it, and the album picture's own picture is kept
// for the smaller pictures made from it later; otherwise the records are
// stored into the files afterwards, on helper threads. On a failure nothing
// made is left and the result holds the text and code the storyboard
// reports.
Result MakeStillFiles(const StillJob& job, StillTools& tools, StillFiles* out);

}  // namespace vexa::engine
