// The disc image a premaster would make, estimated before it starts, so a
// set of photos too big for the disc is refused before anything is encoded
// rather than after. Everything the photos' own files put on the disc is
// already in the data track's layout by then (originals, album pictures,
// copies, the music, the include files); the estimate adds what the
// premaster makes: the Video CD segments (a picture per still, the menu
// pages, the title page), the slide show's track, the prints, the browse
// pages and the manifests, and lays the tracks out as the burn does.
//
// The segments and the slide show are counted as the image lays them out;
// the prints' sizes depend on the pictures and are estimated from the
// album pictures and thumbnails, on the low side, so a set that fits is
// never refused for them (the burn's own check stays the last word).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::engine {

// A still as the estimate sees it: the picture's size in pixels (0 when
// not known), and the bytes of its album picture (at most 1024 pixels on
// the long side) and thumbnail, made when the still was added.
struct EstimateStill {
  std::uint64_t albumBytes = 0;
  std::int32_t width = 0, height = 0;
  std::uint64_t thumbBytes = 0;
};

struct ImageEstimateInput {
  // The data track as laid out so far (the files added), in sectors.
  std::int64_t dataTrackSectors = 0;
  std::vector<EstimateStill> stills;  // the title still included
  std::int64_t showMs = 0;            // the slide show's length
  std::int32_t thumbnailsPerPage = 9;
  // Further MPEG tracks, in bytes.
  std::vector<std::uint64_t> extraTrackBytes;
};

struct ImageEstimate {
  std::int64_t dataTrackSectors = 0;  // files, the premaster's files and the segments
  std::int64_t showTrackSectors = 0;  // the slide show's track as the image lays it out
  std::int64_t sectors = 0;           // from the first track's start to the end of the burn
};

// The bytes the premaster's files (the three PDFs, the browse pages and the
// manifests) are estimated to take, in sectors of the data track.
std::int64_t EstimatePremasterFileSectors(const std::vector<EstimateStill>& stills);

ImageEstimate EstimateImage(const ImageEstimateInput& input);

// What is known of a photo before it is added: its file's size and, from
// the file's first bytes, its size in pixels and, for a JPEG, how coarsely
// it was quantized.
struct PhotoFacts {
  std::uint64_t bytes = 0;
  std::int32_t width = 0, height = 0;  // 0 when not known
  bool jpeg = false;
  // The sum of the photo's luminance quantization steps over the sum of
  // those the album pictures are saved with (0 when not known): above 1 the
  // photo was saved coarser than its album picture will be, and its album
  // picture takes more bytes than the photo.
  double quantRatio = 0;
};

// Reads the facts of a photo file: its size, and the header of a JPEG, PNG,
// GIF, BMP or TIFF (only the headers are read, by seeking past the rest).
// A file that cannot be read has 0 bytes and nothing known.
PhotoFacts ReadPhotoFacts(const std::string& path);

// The most the files made from a photo take, in bytes: its album picture
// (the whole picture saved again at the album pictures' quality), its web
// copy (640 pixels on the long side at most) and its thumbnail (160).
struct MadeBytes {
  std::uint64_t album = 0, web = 0, thumb = 0;
};
MadeBytes MostMadeBytes(const PhotoFacts& photo);

// The same estimate made before any file of the photos is made, from what
// is known of each photo then (ReadPhotoFacts), a title picture or none,
// the show's length and the music's file size. Each photo's original and
// every file made from it (MostMadeBytes, and its copies in the prints from
// those) is counted at the most it takes, with the file-system structures
// and the disc's fixed files, so this is never below what EstimateImage
// finds once the photos are added: a set it says fits is not refused for
// room by the premaster.
ImageEstimate EstimateImageAtMost(const std::vector<PhotoFacts>& photos, bool titleStill, std::int64_t showMs,
                                  std::uint64_t musicBytes, std::int32_t thumbnailsPerPage);

}  // namespace vexa::engine
