/*
 * Maps each ErrorCode to the fixed text that Status::Text returns; the switch lists every
 * enumerator, so only a number outside the enumeration reaches the fallback.
 */
#include "platform/imaging/Error.h"

namespace vexa::imaging {

const char* ErrorText(ErrorCode code) {
  switch (code) {
    case ErrorCode::kOk: return "";
    case ErrorCode::kFailure: return "Function not successful";
    case ErrorCode::kNoMemory: return "Not enough memory available";
    case ErrorCode::kInvalidParameter: return "Invalid parameter passed";
    case ErrorCode::kFileNotFound: return "File not found";
    case ErrorCode::kFileRead: return "Error reading from file";
    case ErrorCode::kFileWrite: return "Error writing to file";
    case ErrorCode::kFormatUnknown: return "Invalid file format";
    case ErrorCode::kFileCorrupt: return "File is corrupt";
    case ErrorCode::kFileTruncated: return "File is truncated";
    case ErrorCode::kUnsupportedDepth: return "Invalid bits per pixel";
    case ErrorCode::kImageTooLarge: return "Image dimensions are too large";
    case ErrorCode::kEmptyBitmap: return "Bitmap has not been allocated";
    case ErrorCode::kTextFailed: return "Text could not be drawn";
    case ErrorCode::kUnsupportedSaveFormat: return "Format cannot be saved";
    case ErrorCode::kFileTooLarge: return "File is too large";
  }
  // Reached only by a value cast from an int that names no enumerator, such as
  // static_cast<ErrorCode>(-99); kOk gives "" rather than this.
  return "Unknown error";
}

}  // namespace vexa::imaging
