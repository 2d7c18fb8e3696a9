// A session layout built from a list of tracks, for callers of StartSAO that
// know their tracks' types and lengths: track 1 starts with the 150-sector
// pause before address 0; each later track has the pause it asks for; extra
// indexes lie at offsets into their track; the lead-out follows the last.
//
// A layout that would not fit on a disc (a negative pause, length or index
// offset, an index past its track's end, or a lead-out beyond the last
// address a CD holds) is refused whole: it has no entries, so StartSAO
// refuses it, and Problem() says why. The sums are checked before they are
// made, so no length of any size overflows them.
#pragma once

#include <string>
#include <vector>

#include "disclib/recorder/I_CDRClass.h"

namespace discpak {

class SessionLayout : public I_CDRSessionLayout {
 public:
  struct Track {
    LONG dataType = CDR_TRACK_AUDIO;
    LONG pause = 0;                // sectors of index 0 before the track (track 1: always 150)
    LONG length = 0;               // sectors from index 1
    std::vector<LONG> indexes;     // offsets of index 2, 3, ... from index 1
  };

  SessionLayout(const std::vector<Track>& tracks, LONG format, LONG leaveOpen = 0);

  const CDRLayoutEntry* GetEntry(LONG index) override;
  LONG LeaveOpen() override { return leaveOpen_; }
  LONG SessionFormat() override { return format_; }
  void GetCDText(BYTE* record) override;

  // The CD-TEXT record to hand out (8196 bytes as ReadCDText gives one).
  void SetCDText(const std::vector<BYTE>& record) { cdText_ = record; }
  const std::vector<CDRLayoutEntry>& Entries() const { return entries_; }
  // The address of every track's index 1, and the lead-out (-1 for a
  // refused layout).
  LONG TrackStart(int track) const;
  LONG LeadOut() const { return entries_.empty() ? -1 : entries_.back().start; }
  // Why the tracks were refused; "" for a layout that fits on a disc.
  const std::string& Problem() const { return problem_; }

 private:
  std::vector<CDRLayoutEntry> entries_;
  std::string problem_;
  LONG format_, leaveOpen_;
  std::vector<BYTE> cdText_;
};

}  // namespace discpak
