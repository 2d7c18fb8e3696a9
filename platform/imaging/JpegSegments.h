// The marker structure of a JPEG file as the comment writers walk it: which
// codes are frame headers, and the segments between the frame header and
// the first scan. Header-only, for the album model's comment editor too,
// which links no decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexa::imaging {

// SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
inline bool IsJpegFrameMarker(std::uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// A segment: its marker code, where it starts (its marker, with any fill
// bytes before it), where its payload starts and where it ends.
struct JpegSegment {
  std::uint8_t code = 0;
  std::size_t from = 0, payload = 0, end = 0;
};

// The segments between a JPEG's frame header and its first scan (tables,
// application data, comments), walked from `frame`, the byte after the
// frame header's marker code, past the frame header's own segment; each is
// given to onSegment(const JpegSegment&). The walk ends at the scan, at an
// end marker, at anything that is no plain segment there, or at a segment
// that runs past the data; what is left from there on is the JPEG's rest,
// copied as it is: its start is returned. A frame header whose own length
// cannot be read ends the walk at `frame`.
template <typename F>
std::size_t WalkJpegFrameSegments(std::string_view jpeg, std::size_t frame, F onSegment) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(jpeg[at]); };
  // A segment's end, after its length field at `at`; 0 when the field
  // cannot be read, is below 2 or the segment runs past the data.
  const auto segmentEnd = [&](std::size_t at) -> std::size_t {
    if (at + 2 > jpeg.size()) return 0;
    const std::size_t length = byte(at) * 256u + byte(at + 1);
    return length < 2 || at + length > jpeg.size() ? 0 : at + length;
  };
  std::size_t pos = segmentEnd(frame);
  if (pos == 0) return frame;
  for (;;) {
    const std::size_t from = pos;
    while (pos < jpeg.size() && byte(pos) != 0xFF) ++pos;
    while (pos < jpeg.size() && byte(pos) == 0xFF) ++pos;
    if (pos >= jpeg.size()) return from;
    const std::uint8_t code = byte(pos++);
    // The scan (SOS), the end (EOI), another image or frame, and the
    // markers that carry no length (a stuffed zero, TEM, the restarts).
    if (code == 0xDA || code == 0xD9 || code == 0xD8 || IsJpegFrameMarker(code) || code == 0x00 || code == 0x01 ||
        (code >= 0xD0 && code <= 0xD7)) {
      return from;
    }
    const std::size_t end = segmentEnd(pos);
    if (end == 0) return from;
    onSegment(JpegSegment{code, from, pos + 2, end});
    pos = end;
  }
}

}  // namespace vexa::imaging
