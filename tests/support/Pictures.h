// Pictures whose cost is out of all proportion to their bytes, made at test
// time: a progressive JPEG of many scans, a PNM of many frames.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::testsupport {

inline void PutBigEndian16(std::string* s, unsigned v) {
  s->push_back(static_cast<char>(v >> 8));
  s->push_back(static_cast<char>(v));
}

// A progressive grey JPEG, side x side (a multiple of 1024), of a DC scan of
// one bit a block and `acScans` AC scans of end-of-band runs: 15 zero bits
// stand for 16384 blocks, so a scan over the largest picture is a few
// hundred bytes. With `blindingSegment` an APP1 segment of length 0 comes
// after the DC scan: libjpeg reads past it, where a walk that trusts the
// length field stops.
inline std::string ManyScanJpeg(unsigned side, int acScans, bool blindingSegment = false) {
  const std::uint64_t blocks = std::uint64_t{side / 8} * (side / 8);
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xDB", 2);
  PutBigEndian16(&s, 67);
  s.push_back(0);
  s += std::string(64, '\x01');
  s += std::string("\xFF\xC2", 2);  // progressive frame, one component
  PutBigEndian16(&s, 11);
  s.push_back(8);
  PutBigEndian16(&s, side);
  PutBigEndian16(&s, side);
  s += std::string("\x01\x01\x11\x00", 4);
  for (const char* table : {"\x00", "\x10"}) {  // DC: '0' is 0; AC: '0' is a run of 2^14 blocks
    s += std::string("\xFF\xC4", 2);
    PutBigEndian16(&s, 20);
    s += std::string(table, 1);
    s.push_back(1);
    s += std::string(15, '\0');
    s.push_back(table[0] == 0 ? '\0' : '\xE0');
  }
  s += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10);
  s += std::string((blocks + 7) / 8, '\0');
  if (blindingSegment) s += std::string("\xFF\xE1\x00\x00", 4);
  // Each AC scan: the whole band of every block, as runs of 2^14 blocks
  // (the table has no other), so side must be a multiple of 1024.
  const std::uint64_t runs = blocks / 16384;
  const std::size_t bytes = static_cast<std::size_t>((runs * 15 + 7) / 8);
  for (int i = 0; i < acScans; ++i) {
    s += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);
    s += std::string(bytes, '\0');
  }
  s += std::string("\xFF\xD9", 2);
  return s;
}

// A PNM of `frames` one-pixel pictures, one after another (P6 colour or P5
// grey): the reader would make an image of each.
inline std::string ManyFramePnm(char kind, int frames) {
  const std::string one = std::string("P") + kind + "\n1 1\n255\n" + std::string(kind == '6' ? 3 : 1, '\0');
  std::string s;
  s.reserve(one.size() * static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) s += one;
  return s;
}

}  // namespace vexa::testsupport
