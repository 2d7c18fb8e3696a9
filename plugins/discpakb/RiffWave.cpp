/*
 * Reads the head of a RIFF WAVE sound through a ByteSource, checks it against the channel, rate
 * and sample-size limits, and locates its sound data. ParseWave reads a fixed 36-byte head in
 * which the fmt chunk must come first, and fills layout->head. It keeps up to 1 KiB of the fmt
 * chunk's extra bytes and resolves an extensible coding to its sub-format. It then calls
 * FindChunk, which walks the chunks from offset 12 to find "data", and clamps that chunk's size to
 * the bytes the file really holds.
 */
#include "plugins/discpakb/RiffWave.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vexa::discpakb {

namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Chunk ids are four printable ASCII characters.
bool LooksLikeId(const std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    // Space (0x20) counts as printable, so ids such as "fmt " pass.
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  }
  return true;
}

bool IdAt(ByteSource& source, std::uint64_t offset) {
  std::uint8_t id[4];
  return source.ReadAt(offset, id, 4) == 4 && LooksLikeId(id);
}

}  // namespace

// Returns the first matching chunk's payload offset and its declared size, which is not checked
// against the file's end. A short header read, or reaching the end, gives false.
bool FindChunk(ByteSource& source, const char id[4], std::uint64_t* offset, std::uint32_t* size) {
  const std::uint64_t end = source.Size();
  std::uint64_t pos = 12;
  while (pos + 8 <= end) {
    std::uint8_t header[8];
    if (source.ReadAt(pos, header, 8) != 8) return false;
    const std::uint32_t chunkSize = Le32(header + 4);
    if (std::memcmp(header, id, 4) == 0) {
      *offset = pos + 8;
      *size = chunkSize;
      return true;
    }
    std::uint64_t next = pos + 8 + chunkSize;
    // RIFF pads odd-sized chunks with one byte, but the walk looks for whichever offset holds an
    // id. For example, a 5-byte chunk at 12 gives next = 25; the walk moves to 26 if an id lies
    // there, or if none lies at 25.
    if (chunkSize & 1) {
      if (IdAt(source, next + 1) || !IdAt(source, next)) next += 1;
    }
    pos = next;
  }
  return false;
}

bool ParseWave(ByteSource& source, WaveLayout* layout, std::string* why) {
  auto refuse = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  // The 36 bytes are the 12-byte RIFF head, the 8-byte fmt chunk header and the fmt chunk's 16
  // basic bytes.
  std::uint8_t h[36];
  if (source.ReadAt(0, h, sizeof h) != sizeof h) return refuse("it is shorter than a WAV file's head");
  if (std::memcmp(h, "RIFF", 4) != 0) return refuse("it is not a RIFF file");
  if (std::memcmp(h + 8, "WAVE", 4) != 0) return refuse("it is a RIFF file but not a WAVE sound");
  if (std::memcmp(h + 12, "fmt ", 4) != 0) return refuse("its format chunk does not follow the RIFF head");
  const std::uint32_t fmtSize = Le32(h + 16);
  if (fmtSize < 16) return refuse("its format chunk is cut short");
  WaveHead& w = layout->head;
  w.formatTag = Le16(h + 20);
  w.channels = Le16(h + 22);
  w.samplesPerSec = Le32(h + 24);
  w.avgBytesPerSec = Le32(h + 28);
  w.blockAlign = Le16(h + 32);
  w.bitsPerSample = Le16(h + 34);
  if (w.channels < 1 || w.channels > kMaxWaveChannels) {
    return refuse("it has " + std::to_string(w.channels) + " channels; 1 to " + std::to_string(kMaxWaveChannels) +
                   " can be read");
  }
  if (w.samplesPerSec < kMinWaveRate || w.samplesPerSec > kMaxWaveRate) {
    return refuse("its sample rate is " + std::to_string(w.samplesPerSec) + " Hz; " + std::to_string(kMinWaveRate) +
                   " to " + std::to_string(kMaxWaveRate) + " Hz can be read");
  }
  // The fmt chunk's extra bytes (cbSize and what follows), at most 1 KiB kept.
  layout->fmtExtra.clear();
  // frameBytes stays 0 for codings other than integer PCM and float.
  layout->frameBytes = 0;
  if (fmtSize > 16) {
    const std::uint32_t extra = std::min<std::uint32_t>(fmtSize - 16, 1024);
    layout->fmtExtra.resize(extra);
    // A short read shrinks fmtExtra to the bytes actually read.
    layout->fmtExtra.resize(source.ReadAt(36, layout->fmtExtra.data(), extra));
  }
  layout->sampleFormat = w.formatTag;
  if (w.formatTag == kWaveFormatExtensible) {
    // cbSize 22: valid bits, channel mask, then the sub-format's GUID, whose
    // first two bytes are the tag of the coding.
    if (layout->fmtExtra.size() < 24) return refuse("its extensible fmt chunk is cut short");
    layout->sampleFormat = Le16(layout->fmtExtra.data() + 8);
  }
  const bool integer = layout->sampleFormat == kWaveFormatPcm;
  const bool floating = layout->sampleFormat == kWaveFormatFloat;
  if (integer || floating) {
    const std::uint16_t bits = w.bitsPerSample;
    const bool sizeOk = integer ? (bits == 8 || bits == 16 || bits == 24 || bits == 32) : (bits == 32 || bits == 64);
    if (!sizeOk) {
      return refuse("its samples are " + std::to_string(bits) + "-bit " + (integer ? "integers" : "floating point") +
                     "; " + (integer ? "8, 16, 24 or 32" : "32 or 64") + " bits can be read");
    }
    // For example, 2 channels of 24 bits give 6 bytes per frame.
    layout->frameBytes = static_cast<std::uint32_t>(w.channels) * (bits / 8);
  }
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  if (!FindChunk(source, "data", &offset, &size)) return refuse("it has no sound data (no data chunk)");
  // A writer that could not seek back (ffmpeg into a pipe) leaves the size
  // at 0xFFFFFFFF, and a file cut short holds less than its head says: the
  // sound is what the file holds, to its end.
  const std::uint64_t present = source.Size() > offset ? source.Size() - offset : 0;
  // For example, a size of 0xFFFFFFFF with data at 44 in a 1,000,044-byte file becomes 1,000,000.
  if (size > present) size = static_cast<std::uint32_t>(present);
  if (size == 0) return refuse("its sound data is empty");
  layout->dataOffset = offset;
  layout->dataSize = size;
  return true;
}

}  // namespace vexa::discpakb
