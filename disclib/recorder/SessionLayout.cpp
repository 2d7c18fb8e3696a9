/*
 * Builds a session's entry list from a list of tracks, in address order. For each track it adds an
 * index 0 entry when the track has a pause, an index 1 entry, and one entry per extra index. A
 * lead-out entry with track 0xAA comes last. GetEntry hands the entries out by position. A refused
 * layout keeps no entries and only the reason in problem_.
 */
#include "disclib/recorder/SessionLayout.h"

#include <cstring>

#include "disclib/recorder/CdrUtil.h"

namespace discpak {

SessionLayout::SessionLayout(const std::vector<Track>& tracks, LONG format, LONG leaveOpen)
    : format_(format), leaveOpen_(leaveOpen) {
  // Every value is checked against the room left before the last address
  // before it is added, so the running address never passes it and no sum
  // can overflow.
  auto refuse = [&](LONG track, const std::string& what) {
    entries_.clear();
    problem_ = "track " + std::to_string(track) + ": " + what;
  };
  LONG at = -150;
  LONG number = 1;
  for (const Track& t : tracks) {
    // Track 1's own pause is ignored and 150 is used, so with `at` starting at -150 its index 1
    // always lands on address 0.
    const LONG pause = number == 1 ? 150 : t.pause;
    const LONG room = kCdLastAddress - at;
    if (pause < 0) {
      refuse(number, "a negative pause (" + std::to_string(pause) + " sectors)");
      return;
    }
    if (t.length < 0) {
      refuse(number, "a negative length (" + std::to_string(t.length) + " sectors)");
      return;
    }
    // Comparing against room (and room minus pause) checks the sums before they are made. For
    // example, at = 1000 gives room = kCdLastAddress - 1000, and a length must not exceed that
    // room minus the pause.
    if (pause > room || t.length > room - pause) {
      refuse(number, "a pause of " + std::to_string(pause) + " and " + std::to_string(t.length) +
                         " sectors from address " + std::to_string(at) + " end past the last address a disc holds (" +
                         std::to_string(kCdLastAddress) + ")");
      return;
    }
    if (pause > 0) entries_.push_back({CDRLAYOUT_INDEX, t.dataType, number, 0, at});
    at += pause;
    entries_.push_back({CDRLAYOUT_INDEX, t.dataType, number, 1, at});
    LONG index = 2;
    for (LONG offset : t.indexes) {
      // Offsets must lie strictly inside the track: an offset of 0 would fall on index 1 itself,
      // and an offset equal to the length would fall on the next track.
      if (offset <= 0 || offset >= t.length) {
        refuse(number, "index " + std::to_string(index) + " at " + std::to_string(offset) +
                           " sectors lies outside the track's " + std::to_string(t.length));
        return;
      }
      entries_.push_back({CDRLAYOUT_INDEX, t.dataType, number, index++, at + offset});
    }
    at += t.length;
    ++number;
  }
  entries_.push_back({CDRLAYOUT_LEADOUT, 0, 0xAA, 1, at});
}

const CDRLayoutEntry* SessionLayout::GetEntry(LONG index) {
  return index >= 0 && index < static_cast<LONG>(entries_.size()) ? &entries_[index] : nullptr;
}

void SessionLayout::GetCDText(BYTE* record) {
  std::memset(record, 0, 8196);
  // A record of any other size is handed out as zeros, whose length field of 0 reads as no
  // CD-TEXT.
  if (cdText_.size() == 8196) std::memcpy(record, cdText_.data(), 8196);
}

LONG SessionLayout::TrackStart(int track) const {
  for (const auto& e : entries_) {
    if (e.kind == CDRLAYOUT_INDEX && e.track == track && e.index == 1) return e.start;
  }
  return -1;
}

}  // namespace discpak
