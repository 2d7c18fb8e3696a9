// Error numbers and texts of the imaging layer. Every operation returns a
// Status; callers that report failures as "... - %d - <text>" use Number()
// and Text().
#pragma once

#include "platform/imaging/ImagingExport.h"

#include <string>

namespace vexa::imaging {

enum class ErrorCode : int {
  kOk = 0,
  kFailure = -1,
  kNoMemory = -2,
  kInvalidParameter = -3,
  kFileNotFound = -4,
  kFileRead = -5,
  kFileWrite = -6,
  kFormatUnknown = -7,
  kFileCorrupt = -8,
  kFileTruncated = -9,
  kUnsupportedDepth = -10,
  kImageTooLarge = -11,
  kEmptyBitmap = -12,
  kTextFailed = -13,
  kUnsupportedSaveFormat = -14,
  kFileTooLarge = -15,  // larger than any picture file that can be used
};

// The fixed text of an error number ("" for kOk).
VEXA_IMAGING_API const char* ErrorText(ErrorCode code);

class Status {
 public:
  Status() = default;
  Status(ErrorCode code) : code_(code) {}  // NOLINT: a code is a status
  Status(ErrorCode code, std::string detail) : code_(code), detail_(std::move(detail)) {}
  // A file that could not be written, with the errno of the call that
  // failed (0 when the refusal was none of the system's).
  Status(ErrorCode code, std::string detail, int systemError)
      : code_(code), detail_(std::move(detail)), systemError_(systemError) {}

  bool ok() const { return code_ == ErrorCode::kOk; }
  explicit operator bool() const { return ok(); }
  ErrorCode code() const { return code_; }
  int Number() const { return static_cast<int>(code_); }
  const char* Text() const { return ErrorText(code_); }
  // What the decoder or the system said, when it said something ("" else).
  const std::string& detail() const { return detail_; }
  // The errno of a failed system call behind it (ENOSPC: the disk is
  // full), so a caller tells its kind by the number; 0 when there is none.
  int systemError() const { return systemError_; }

 private:
  ErrorCode code_ = ErrorCode::kOk;
  std::string detail_;
  int systemError_ = 0;
};

}  // namespace vexa::imaging
