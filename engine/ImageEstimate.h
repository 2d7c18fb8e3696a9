// The disc image a premaster makes, estimated by the rules the image is
// laid out by, so that a set of photos too big for the disc is refused
// before the image is written. The data track's files are counted as the
// file system lays them out; the Video CD segments (a picture per still,
// the menu pages, the title page) by their count; the slide show's track by
// the pictures the encoder shows and the multiplexer's lead, at the most;
// further MPEG tracks by their files; and the tracks are laid out as the
// burn writes them.
//
// The premaster checks the disc twice. Before it makes anything, the files
// added so far stand for the data track: the premaster's own files (the
// three PDFs, the browse pages, the manifests) are not made yet, and they
// take more than the show's few sectors of margin, so that figure is never
// above the image and a disc it finds too small is too small. Once those
// files are made, before the encoded pictures go into the image, every file
// is known and the figure is never below the image: it decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::engine {

struct ImageEstimateInput {
  // The data track's files and file system as laid out (before the
  // segments), in sectors, and what is still to be added to them.
  std::int64_t dataTrackSectors = 0;
  std::int64_t moreFileSectors = 0;
  std::int64_t stills = 0;       // the title still included
  std::int64_t showSectors = 0;  // the slide show's stream (ShowStreamSectors)
  std::int32_t thumbnailsPerPage = 9;
  // Further MPEG tracks, in bytes.
  std::vector<std::uint64_t> extraTrackBytes;
};

struct ImageEstimate {
  std::int64_t dataTrackSectors = 0;  // files, the premaster's files and the segments
  std::int64_t showTrackSectors = 0;  // the slide show's track as the image lays it out
  std::int64_t sectors = 0;           // from the first track's start to the end of the burn
};

ImageEstimate EstimateImage(const ImageEstimateInput& input);

// The slide show's stream, in its 2324-byte packs, at the most: the
// pictures the encoder shows for each of its entries (a still's display
// time, in two entries when its caption is shown for part of it), counted
// as the encoder counts them at the TV system's picture rate, after the
// multiplexer's lead and with its end.
std::int64_t ShowStreamSectors(const std::vector<std::int64_t>& entryMs, bool ntsc);

// A still as the premaster's own files take it: the coded picture's bytes
// (a JPEG's bytes from its first scan on, JpegPictureBytes) of its album
// picture (the whole picture, made again) and of its 160-pixel thumbnail,
// its size in pixels, and the bytes of its texts on the pages (its caption
// and the name the pages give it).
struct PremasterStill {
  std::uint64_t albumPictureBytes = 0;
  std::int32_t width = 0, height = 0;
  std::uint64_t thumbPictureBytes = 0;
  std::uint64_t textBytes = 0;
};

// The bytes of a JPEG file from its first scan on: its coded picture,
// without its tables, markers and comments. A file that is not a JPEG
// counts whole; one that cannot be read, 0.
std::uint64_t JpegPictureBytes(const std::string& path);

// The most the premaster's own files take, in sectors of the data track:
// the print album (each still's album picture at 1024 pixels on its long
// side), the contact sheet and the insert (each with every still at 300
// pixels, the insert with one still at 1024 too), each with its own art
// and fonts; the browse and show pages; the manifests. The copies' bytes
// are bounded by measure: never below what the print front made of
// pictures of noise, gradients, lines and text, photos, tiny and panorama
// pictures, shrunk to a third and enlarged up to 64 times. titleBytes: the
// title lines', printed and on every page.
std::int64_t MostPremasterFileSectors(const std::vector<PremasterStill>& stills, std::uint64_t titleBytes);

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
// each still's display time and the music's file size. Each photo's
// original and every file made from it (MostMadeBytes, and the premaster's
// files from those, MostPremasterFileSectors) is counted at the most it
// takes, with the file-system structures and the disc's fixed files, and
// the show at the longer of the two TV systems', so this is never below
// the figure the premaster decides with once the photos are added: a set
// it says fits is not refused for room by the premaster.
ImageEstimate EstimateImageAtMost(const std::vector<PhotoFacts>& photos, bool titleStill, std::int64_t stillMs,
                                  std::uint64_t musicBytes, std::int32_t thumbnailsPerPage);

}  // namespace vexa::engine
