// The disc-usage estimate: how much of a disc the album's disc takes and how
// full that disc is in percent, counting bytes and pictures.
//
// The disc is laid out as the disc engine lays it out: the data track (the
// originals, the pictures made from each one, the music, the prints, the
// browse pages and manifests, the Video CD stills), the slide show's track,
// and the padding a Video CD image never goes below. What is made of a
// picture is estimated from its pixels as its file's header gives them and
// from how densely the file is saved, read once per file and kept while the
// file stays the same; nothing is decoded. A picture whose header cannot be
// read counts its derived files by its bytes alone.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::wiz {

class CVexaWizXML;
class WizServices;

inline constexpr std::int64_t kDefaultDiscCapacity = 650000000;

// The bytes the files made from a picture take on the disc: its album
// picture (the whole picture saved again), its web copy (640 pixels on the
// long side at most) and thumbnail (160), and its copy in the printable
// layouts; sized tells whether the picture's size in pixels was known.
struct MadeBytes {
  std::int64_t album = 0, web = 0, thumb = 0, print = 0;
  bool sized = false;
};
MadeBytes EstimateMadeBytes(const std::string& path);

// Bytes of the disc made of album's pictures (the session album's when album
// is null) with the session album's delay, title lines and music (an
// audio-CD track's size from the burn driver): the disc's sectors of 2048
// bytes, as a disc's capacity is counted. 0 for an album without pictures,
// which makes no disc. Failed reads are logged through wiz.
std::int64_t GetDiscSpaceUsed(const WizServices& wiz, CVexaWizXML* album);
// Percent of capacity used; may exceed 100.
int GetPercentDiscSpaceUsed(const WizServices& wiz, CVexaWizXML* album, std::int64_t capacity);
// Percent of the most pictures a disc takes that the album's pictures and
// its title picture use; may exceed 100; -1 (logged) when the album cannot
// be read. Part of the above.
int GetPercentPicturesUsed(const WizServices& wiz, CVexaWizXML* album);
// The factor a picture's size is multiplied by for its derived files when
// its size in pixels is not known.
double DerivedFactor(const char* extension, std::int64_t size);

// The pictures of an album against the most a disc takes: MAX_IMAGES of
// the product key, never more than the disc engine takes (599, also when
// the value cannot be read, logged).
struct PictureCount {
  std::int64_t photos = 0;
  bool title = false;  // the session album's title lines make a title picture
  std::int64_t most = 0;
  std::int64_t OnDisc() const { return photos + (title ? 1 : 0); }
  std::int64_t TooMany() const { return OnDisc() > most ? OnDisc() - most : 0; }
};
// False (logged) when the album (the session album when null) cannot be read.
bool CountPictures(const WizServices& wiz, CVexaWizXML* album, PictureCount* count);
// What the user is told of pictures past the most: the most, how many the
// disc would have and how many to remove.
std::string TooManyPicturesText(const WizServices& wiz, const PictureCount& count);

}  // namespace vexa::wiz
