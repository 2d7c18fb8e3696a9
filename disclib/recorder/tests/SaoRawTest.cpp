// Session-at-once and raw recording: cue sheet bytes, the raw subcode, and
// recordings on the simulated recorder with their retries and faults;
// fixed-packet writing and the DVD classes.
#include <cdio/cdtext.h>

#include <cstring>

#include "disclib/recorder/CdText.h"
#include "disclib/recorder/CdrDrive.h"
#include "disclib/recorder/CueSheet.h"
#include "disclib/recorder/RawQFormatter.h"
#include "disclib/recorder/SessionLayout.h"
#include "disclib/recorder/tests/SimRecorderFixture.h"
#include "platform/scsi/SimDisc.h"
#include "tests/recorder/Ecma130.h"

namespace {

using namespace rectest;
using namespace discpak;
namespace sim = vexa::scsi::sim;

// Writes each byte as two lowercase hex digits followed by a space, except that every eighth byte
// is followed by "|" instead. An 8-byte cue line therefore prints as "41 00 00 01 00 00 00 00|",
// the form the expected strings below use.
std::string Hex(const std::vector<BYTE>& b) {
  std::string s;
  char h[4];
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::snprintf(h, sizeof h, "%02x", b[i]);
    s += h;
    s += (i % 8 == 7) ? "|" : " ";
  }
  return s;
}

// Builds an index entry of the layout table with the fields in order: kind, track type, track
// number, index number, start address. Addresses count from 0 at track 1's index 1, so the first
// pause starts at -150.
CDRLayoutEntry Index(LONG type, LONG track, LONG index, LONG start) {
  return {CDRLAYOUT_INDEX, type, track, index, start};
}
// The lead-out is given as track 0xAA, index 1, with no track type.
CDRLayoutEntry LeadOut(LONG start) { return {CDRLAYOUT_LEADOUT, 0, 0xAA, 1, start}; }

TEST(CueSheet, BytesForATableOfLayouts) {
  // A mode 1 track with its 150-sector pause comes first. Then comes an audio track whose pause
  // runs from 1000 to 1149 and which gains index 2 at 1500. The lead-out starts at 2000.
  const std::vector<CDRLayoutEntry> mixed = {Index(CDR_TRACK_MODE1, 1, 0, -150), Index(CDR_TRACK_MODE1, 1, 1, 0),
                                             Index(CDR_TRACK_AUDIO, 2, 0, 1000), Index(CDR_TRACK_AUDIO, 2, 1, 1150),
                                             Index(CDR_TRACK_AUDIO, 2, 2, 1500), LeadOut(2000)};
  const std::vector<CDRLayoutEntry> xa = {Index(CDR_TRACK_MODE2_FORM1, 1, 0, -150),
                                          Index(CDR_TRACK_MODE2_FORM1, 1, 1, 0), LeadOut(500)};
  // Track 2's pause here is only two sectors long (1000 to 1002), which is the case
  // MMCF_FORCE150GAP stretches.
  const std::vector<CDRLayoutEntry> shortPause = {Index(CDR_TRACK_AUDIO, 1, 0, -150), Index(CDR_TRACK_AUDIO, 1, 1, 0),
                                                  Index(CDR_TRACK_AUDIO, 2, 0, 1000), Index(CDR_TRACK_AUDIO, 2, 1, 1002),
                                                  LeadOut(1500)};
  // Each case yields one cue sheet, compared byte for byte; a case that fails names the error text
  // instead. Cue-sheet times are the address plus 150, in minutes, seconds and frames: track 2's
  // index 0 at 1000 becomes 1150 = 00:15:25, printed "00 0f 19", and the lead-out at 2000 becomes
  // 2150 = 00:28:50, printed "00 1c 32".
  struct Case {
    const char* name;
    std::vector<CDRLayoutEntry> entries;
    DWORD quirks;
    int audioForm;
    bool cdText;
    const char* bytes;  // hexadecimal, MSF as plain numbers; empty: fails
    const char* error;
  } cases[] = {
      {"data and audio, pauses, an index", mixed, 0, 0x00, false,
       "41 00 00 01 00 00 00 00|41 01 00 11 00 00 00 00|41 01 01 11 00 00 02 00|01 02 00 00 00 00 0f 19|"
       "01 02 01 00 00 00 11 19|01 02 02 00 00 00 16 00|01 aa 01 01 00 00 1c 32|",
       ""},
      {"simple cue", mixed, MMCF_SIMPLECUE, 0x00, false,
       "41 00 00 01 00 00 00 00|41 01 00 10 00 00 00 00|41 01 01 10 00 00 02 00|01 02 00 00 00 00 0f 19|"
       "01 02 01 00 00 00 11 19|01 02 02 00 00 00 16 00|01 aa 01 01 00 00 1c 32|",
       ""},
      {"mode 2 with the 4700 form", xa, MMCF_KV4700CUE, 0x00, false,
       "41 00 00 24 00 00 00 00|41 01 00 21 00 00 00 00|41 01 01 21 00 00 02 00|41 aa 01 24 00 00 08 32|", ""},
      {"audio with CD-TEXT and packed R-W", shortPause, 0, 0x40, true,
       "01 00 00 41 00 00 00 00|01 01 00 40 00 00 00 00|01 01 01 40 00 00 02 00|01 02 00 40 00 00 0f 19|"
       "01 02 01 40 00 00 0f 1b|01 aa 01 01 00 00 16 00|",
       ""},
      {"a short pause made 150 sectors long", shortPause, MMCF_FORCE150GAP, 0x00, false,
       "01 00 00 01 00 00 00 00|01 01 00 00 00 00 00 00|01 01 01 00 00 00 02 00|01 02 00 00 00 00 0f 19|"
       "01 02 01 00 00 00 11 19|01 aa 01 01 00 00 17 49|",
       ""},
      {"UPC first", {{CDRLAYOUT_UPC, 0, 0, 0, 0}, LeadOut(100)}, 0, 0, false, "", "UPC not supported by SAO cue sheet"},
      {"no lead-out", {Index(CDR_TRACK_AUDIO, 1, 1, 0)}, 0, 0, false, "", "Error setting leadout cueline"},
      {"formless mode 2", {Index(CDR_TRACK_MODE2, 1, 1, 0), LeadOut(300)}, 0, 0, false, "",
       "Unknown track data type in SAO cue"},
  };
  // Each case is traced by its name, so a failed expectation says which layout broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CueSheetResult r;
    const bool ok = CreateSAOCueSheet(c.entries, c.quirks, c.audioForm, c.cdText, &r);
    // Success is expected exactly when the case gives bytes. The lines then hold every cue line in
    // order, and the error text is not looked at.
    EXPECT_EQ(ok, std::string(c.bytes) != "");
    if (ok) {
      EXPECT_EQ(Hex(r.lines), c.bytes);
    } else {
      EXPECT_EQ(r.error, c.error);
    }
  }
  // The stretched pause is inserted into the stream where the short one ended.
  CueSheetResult r;
  // With the forced gap, track 2's index 1 moves from 1002 to 1150 (1000 + 150). That adds 148
  // sectors of pause at 1002 and shifts every later address by 148, so the lead-out's 1500 becomes
  // 1648. This is the "00 17 49" of the table (1798 = 00:23:73).
  ASSERT_TRUE(CreateSAOCueSheet(shortPause, MMCF_FORCE150GAP, 0, false, &r));
  ASSERT_EQ(r.pauses.size(), 1u);
  EXPECT_EQ(r.pauses[0].at, 1002);
  EXPECT_EQ(r.pauses[0].count, 148);
  EXPECT_EQ(r.entries.back().start, 1648);
}

TEST(RawQ, LeadInProgramAndLeadOut) {
  // Track 1 runs from 0 to 499. Track 2 has a 150-sector pause from 500 to 649, index 1 at 650 and
  // index 2 100 sectors later at 750. The lead-out begins at 650 + 700 = 1350.
  SessionLayout layout({{CDR_TRACK_AUDIO, 0, 500, {}}, {CDR_TRACK_MODE1, 150, 700, {100}}}, 0x00);
  const std::vector<BYTE> text = BuildCdTextRecord({"Disc", "One", "Two"}, {"Band", "", ""}, 1, 2);
  RawQFormatter f;
  // The lead-in Q frames are counted from -11634, the first lead-in address handed to Build.
  ASSERT_TRUE(f.Build(layout.Entries(), -11634, 0x00, text.data()));
  ASSERT_EQ(f.TocEntries(), 5u);  // A0, A1, A2, tracks 1 and 2
  BYTE q[12];
  bool p = false;
  // Each lead-in entry three times in a row, then the next; all in turn.
  std::vector<int> points;
  // Thirty lead-in sectors cover the five entries, three sectors each, twice over. Every Q frame
  // must carry a valid CRC over its first ten bytes and track number 0.
  for (LONG a = -11634; a < -11634 + 30; ++a) {
    f.Q(a, q, &p);
    EXPECT_TRUE(ecma130::QCrcOk(q, 10)) << a;
    EXPECT_EQ(q[1], 0);
    points.push_back(q[2]);
  }
  const std::vector<int> expected = {0xA0, 0xA0, 0xA0, 0xA1, 0xA1, 0xA1, 0xA2, 0xA2, 0xA2, 0x01, 0x01, 0x01, 0x02, 0x02, 0x02};
  EXPECT_EQ(std::vector<int>(points.begin(), points.begin() + 15), expected);
  EXPECT_EQ(std::vector<int>(points.begin() + 15, points.end()), expected);
  // Q times are in BCD, unlike the cue sheet's plain numbers, so 20 seconds is 0x20 in q[8].
  f.Q(-11634 + 6, q, &p);  // A2: the lead-out 1350 + 150 = 00:20:00
  EXPECT_EQ(q[7], 0x00);
  EXPECT_EQ(q[8], 0x20);
  EXPECT_EQ(q[9], 0x00);
  f.Q(-11634 + 12, q, &p);  // track 2 (data) at 650 + 150 = 00:10:50
  // The data track's entry carries 0x41 in its first byte.
  EXPECT_EQ(q[0], 0x41);
  EXPECT_EQ(q[8], 0x10);
  EXPECT_EQ(q[9], 0x50);

  // Program area: the pause before track 1 counts down with P set.
  f.Q(-100, q, &p);
  EXPECT_TRUE(p);
  EXPECT_EQ(q[1], 0x01);
  EXPECT_EQ(q[2], 0x00);
  EXPECT_EQ(q[5], 0x25);  // 100 frames to go = 00:01:25
  // Inside track 1, P is clear. q[3..5] hold the time from index 1, and q[7..9] hold the absolute
  // time, which is the address plus 150.
  f.Q(499, q, &p);
  EXPECT_FALSE(p);
  EXPECT_EQ(q[3], 0x00);
  EXPECT_EQ(q[4], 0x06);
  EXPECT_EQ(q[5], 0x49);  // 499 frames into track 1
  EXPECT_EQ(q[7], 0x00);
  EXPECT_EQ(q[8], 0x08);
  EXPECT_EQ(q[9], 0x49);  // absolute 649 = 00:08:49
  f.Q(760, q, &p);        // track 2, index 2 from 750, time still from index 1
  // Address 760 is 10 sectors past index 2 but 110 past index 1 at 650, and the relative time
  // counts from index 1.
  EXPECT_EQ(q[1], 0x02);
  EXPECT_EQ(q[2], 0x02);
  EXPECT_EQ(q[4], 0x01);
  EXPECT_EQ(q[5], 0x35);  // 110 frames = 00:01:35
  // Lead-out: track AA, P in the first 38 of every 75 sectors from 150 on.
  f.Q(1350 + 10, q, &p);
  EXPECT_EQ(q[1], 0xAA);
  EXPECT_FALSE(p);
  f.Q(1350 + 150, q, &p);
  EXPECT_TRUE(p);
  f.Q(1350 + 150 + 40, q, &p);
  EXPECT_FALSE(p);

  // The lead-in's R-W carry the packs; libcdio reads them back.
  std::vector<BYTE> symbols;
  // Three lead-in sectors give 288 subcode bytes. Only each byte's low six bits, the R-W channels,
  // are kept.
  for (LONG a = -11634; a < -11634 + 3; ++a) {
    BYTE s[96];
    f.Subcode96(a, s);
    for (BYTE b : s) symbols.push_back(b & 0x3F);
  }
  WORD length;
  // The record's first two bytes hold its length, copied in host order. The packs take that length
  // less two bytes.
  std::memcpy(&length, text.data(), 2);
  std::vector<BYTE> packs;
  // Four 6-bit symbols make 24 bits, split into three bytes from the top. 288 symbols give at most
  // 216 bytes, which is twelve 18-byte packs.
  for (std::size_t i = 0; i + 4 <= symbols.size() && packs.size() < length - 2u; i += 4) {
    const unsigned v = (symbols[i] << 18) | (symbols[i + 1] << 12) | (symbols[i + 2] << 6) | symbols[i + 3];
    packs.push_back(static_cast<BYTE>(v >> 16));
    packs.push_back(static_cast<BYTE>(v >> 8));
    packs.push_back(static_cast<BYTE>(v));
  }
  // The last group of three bytes can run past the pack length, so resize brings the buffer to
  // exactly that length. Each 18-byte pack's CRC over its first 16 bytes is then checked.
  packs.resize(length - 2u);
  for (std::size_t at = 0; at + 18 <= packs.size(); at += 18) EXPECT_TRUE(ecma130::QCrcOk(packs.data() + at, 16));
  cdtext_t* cdtext = cdtext_init();
  // libcdio must parse the packs and return track 2's title and the disc's performer (track 0) as
  // they were built.
  ASSERT_EQ(cdtext_data_init(cdtext, packs.data(), packs.size()), 0);
  EXPECT_STREQ(cdtext_get_const(cdtext, CDTEXT_FIELD_TITLE, 2), "Two");
  EXPECT_STREQ(cdtext_get_const(cdtext, CDTEXT_FIELD_PERFORMER, 0), "Band");
  cdtext_destroy(cdtext);
}

// Records through RecorderSim's simulated drive, then reads back the disc image and the files the
// simulation writes under drive_.
class SaoTest : public RecorderSim {
 protected:
  // Silence for the pauses, a distinct sample pattern for each track.
  static std::vector<BYTE> Samples(LONG sectors, int track) {
    // A raw audio sector is 2352 bytes. The pattern depends on both the byte position and the key,
    // so sectors of different tracks or indexes differ and a misplaced one shows in the image.
    std::vector<BYTE> s(static_cast<std::size_t>(sectors) * 2352);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<BYTE>(i * (track + 3) / 5 + track);
    return s;
  }
  // Queues the whole session of an audio layout and finishes it.
  LONG Burn(I_CDRClass* drive, SessionLayout* layout, LONG flags) {
    // A result of -2 means StartSAO refused the layout, and -1 means a write was refused. Any
    // other result is FinishSAO's own, so a failure that shows only at the finish comes back as
    // its value.
    if (drive->StartSAO(layout, flags) != 0) return -2;
    const auto& e = layout->Entries();
    LONG refused = 0;
    for (std::size_t i = 0; i + 1 < e.size() && !refused; ++i) {
      // Each entry's span runs up to the next entry's start, so the last entry, the lead-out, is
      // never written.
      const LONG count = e[i + 1].start - e[i].start;
      // Index 0 spans get zeros. Other spans get Samples keyed track*10 + index: 11 for track 1
      // index 1, 22 for track 2 index 2.
      const auto data = e[i].index == 0 ? std::vector<BYTE>(static_cast<std::size_t>(count) * 2352, 0)
                                        : Samples(count, e[i].track * 10 + e[i].index);
      // The loop stops at the first non-zero WriteSAO result, but FinishSAO is still called.
      refused = drive->WriteSAO(CDR_TRACK_AUDIO, 2352, count, data.data());
    }
    const LONG finish = drive->FinishSAO();
    return refused ? -1 : finish;
  }
  sim::SimDisc Disc() {
    sim::SimDisc d;
    std::string error;
    // The simulated disc must load; its error text is printed with the failed expectation.
    EXPECT_TRUE(sim::LoadDisc(drive_, &d, &error)) << error;
    return d;
  }
  std::string File(const std::string& name) {
    std::string s;
    vexa::base::ReadFile(drive_ + "/" + name, &s);
    return s;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    // A text counts only if it matches a whole log line.
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

TEST_F(SaoTest, AnAudioSessionWithCdTextAndIndexes) {
  Use("profile = cdrw-writer\n");
  auto drive = Create();
  ASSERT_TRUE(drive);
  // Track 2's 75-sector pause runs from 400 to 474, its index 1 is at 475, and its index 2, 200
  // sectors on, is at 675. The simulated disc reports the pause start, 400, as pregap and index 1
  // as start.
  SessionLayout layout({{CDR_TRACK_AUDIO, 0, 400, {}}, {CDR_TRACK_AUDIO, 75, 500, {200}}}, 0x00);
  layout.SetCDText(BuildCdTextRecord({"Session", "Alpha", "Beta"}, {"Sim", "A", "B"}, 1, 2));
  ASSERT_EQ(Burn(drive.get(), &layout, CDR_BURNPROOF), 0) << drive->GetLastError(nullptr);
  // After a good recording, the last error is a null pointer, not an empty text.
  EXPECT_EQ(drive->GetLastError(nullptr), nullptr);
  const sim::SimDisc d = Disc();
  ASSERT_EQ(d.tracks.size(), 2u);
  EXPECT_EQ(d.tracks[1].pregap, 400);
  EXPECT_EQ(d.tracks[1].start, 475);
  ASSERT_EQ(d.tracks[1].extraIndexes.size(), 1u);
  EXPECT_EQ(d.tracks[1].extraIndexes[0].address, 675);
  EXPECT_EQ(d.tracks[1].title, "Beta");
  EXPECT_EQ(d.discPerformer, "Sim");
  // The audio is what was queued; the Q subcode marks the indexes.
  const std::string bin = File(d.image + ".bin");
  const std::string sub = File(d.image + ".sub");
  // Track 1's index 1 starts the image at address 0, so its 400 sectors come first. Track 2's
  // index 2 lies at byte 675 * 2352.
  const auto alpha = Samples(400, 11);
  EXPECT_EQ(std::memcmp(bin.data(), alpha.data(), alpha.size()), 0);
  const auto beta2 = Samples(300, 22);
  EXPECT_EQ(std::memcmp(bin.data() + 675 * 2352, beta2.data(), beta2.size()), 0);
  for (LONG a : {0L, 399L, 400L, 474L, 475L, 674L, 675L, 974L}) {
    // The .sub file holds 96 bytes per sector, and the Q frame is read from byte 12 of each.
    const BYTE* q = reinterpret_cast<const BYTE*>(sub.data()) + a * 96 + 12;
    EXPECT_TRUE(ecma130::QCrcOk(q, 10)) << a;
    // The chosen addresses sit on each side of every boundary. 399/400 is the change of track into
    // the pause, 474/475 is index 0 to 1, and 674/675 is index 1 to 2.
    const int index = a < 400 ? 1 : a < 475 ? 0 : a < 675 ? 1 : 2;
    EXPECT_EQ(q[2], index) << a;
    EXPECT_EQ(q[1], a < 400 ? 0x01 : 0x02) << a;
  }
  const auto lines = LogTexts();
  EXPECT_TRUE(Has(lines, "DoSAOWrite: CDTEXT present"));
  // This matches the first cue line of the CD-TEXT case in the table above.
  EXPECT_TRUE(Has(lines, "CueLine: 01 00 00 41 00 00 00 00"));
  EXPECT_TRUE(Has(lines, "DoSAOWrite: Finished"));
}

TEST_F(SaoTest, DataSectorsAreBuiltWholeByTheHost) {
  Use("profile = cdrw-writer\n");
  auto drive = Create();
  ASSERT_TRUE(drive);
  // Like any first track, the mode 1 track gets the 150-sector pause before 0. Its 450 host units
  // are therefore 150 of pause and 300 of track.
  SessionLayout layout({{CDR_TRACK_MODE1, 0, 300, {}}, {CDR_TRACK_MODE2_FORM1, 150, 300, {}}}, 0x20);
  ASSERT_EQ(drive->StartSAO(&layout, 0), 0);
  std::vector<BYTE> mode1(2048 * 450, 0);
  // The pause's units stay zero; only the track proper gets a pattern.
  for (std::size_t i = 150 * 2048; i < mode1.size(); ++i) mode1[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(drive->WriteSAO(CDR_TRACK_MODE1, 2048, 450, mode1.data()), 0);
  // Mode 2 form 1 units are 2056 bytes: the 8-byte subheader, then 2048 of data. The subheader is
  // four bytes given twice, so bytes 2 and 6 carry the same value.
  std::vector<BYTE> form1(2056 * 450, 0);
  for (int s = 0; s < 450; ++s) {
    BYTE* u = form1.data() + s * 2056;
    u[2] = u[6] = 0x08;
    for (int k = 8; k < 2056; ++k) u[k] = static_cast<BYTE>(k + s);
  }
  ASSERT_EQ(drive->WriteSAO(CDR_TRACK_MODE2_FORM1, 2056, 450, form1.data()), 0);
  // A 2336-byte mode 2 write is refused with 1. The image still ends up at its 750 sectors, and
  // the finish succeeds.
  EXPECT_EQ(drive->WriteSAO(CDR_TRACK_MODE2, 2336, 1, form1.data()), 1);  // not a pair it takes
  ASSERT_EQ(drive->FinishSAO(), 0) << drive->GetLastError(nullptr);
  const sim::SimDisc d = Disc();
  ASSERT_EQ(d.tracks.size(), 2u);
  const std::string bin = File(d.image + ".bin");
  // The image starts at address 0 and holds 300 sectors of track 1, 150 of track 2's pause and 300
  // of track 2 proper.
  ASSERT_EQ(bin.size(), 750u * 2352);
  for (LONG a = 0; a < 750; ++a) {
    const BYTE* s = reinterpret_cast<const BYTE*>(bin.data()) + a * 2352;
    // Every sector must pass ecma130::SectorProblem for its own address.
    ASSERT_EQ(ecma130::SectorProblem(s, a), "") << a;
  }
  // Byte 16 is past the 12-byte sync and the 4-byte header. Address 0 holds unit 150, the first
  // unit after the pause.
  EXPECT_EQ(std::memcmp(bin.data() + 16, mode1.data() + 150 * 2048, 2048), 0);
  // Track 2's pause holds units 0-149, its index 1 (address 450) unit 150 on.
  EXPECT_EQ(std::memcmp(bin.data() + 600 * 2352 + 16, form1.data() + 300 * 2056, 2056), 0);
  EXPECT_NE(Trace().find("sectors without valid header 0"), std::string::npos);
}

TEST_F(SaoTest, RefusedCueSheetsAreRetriedWithoutCdTextThenInVariants) {
  // Refused once: the same cue sheet without CD-TEXT is taken.
  Use("fault = check op=5d sense=05/26/00 count=1\n");
  auto drive = Create();
  ASSERT_TRUE(drive);
  SessionLayout layout({{CDR_TRACK_AUDIO, 0, 300, {}}, {CDR_TRACK_AUDIO, 2, 300, {}}}, 0x00);
  layout.SetCDText(BuildCdTextRecord({"T", "a", "b"}, {}, 1, 2));
  ASSERT_EQ(Burn(drive.get(), &layout, 0), 0);
  auto lines = LogTexts();
  // The first retry only drops CD-TEXT, so no variant flag is turned on and the disc ends up
  // without CD-TEXT.
  EXPECT_TRUE(Has(lines, "DoSAOWrite: trying non-cdtext cue sheet"));
  EXPECT_FALSE(Has(lines, "DoSAOWrite: Enabling MMCF_SIMPLECUE"));
  EXPECT_FALSE(Disc().cdText);

  // Refused three times: the variants are tried in turn; the third brings the
  // 150-sector pause, which the stream then carries too.
  Use("fault = check op=5d sense=05/26/00 count=3\n");
  drive = Create();
  ASSERT_TRUE(drive);
  // Track 2 asks for a two-sector pause. With the forced 150-sector pause, track 2 starts at 300 +
  // 150 = 450 and the lead-out at 750, although Burn queued only two pause sectors.
  SessionLayout plain({{CDR_TRACK_AUDIO, 0, 300, {}}, {CDR_TRACK_AUDIO, 2, 300, {}}}, 0x00);
  ASSERT_EQ(Burn(drive.get(), &plain, 0), 0);
  EXPECT_EQ(drive->GetLastError(nullptr), nullptr);  // the refusals were no failure
  lines = LogTexts();
  EXPECT_TRUE(Has(lines, "DoSAOWrite: Enabling MMCF_SIMPLECUE"));
  EXPECT_TRUE(Has(lines, "DoSAOWrite: Enabling MMCF_KV4700CUE"));
  EXPECT_TRUE(Has(lines, "DoSAOWrite: Enabling MMCF_FORCE150GAP"));
  const sim::SimDisc d = Disc();
  ASSERT_EQ(d.tracks.size(), 2u);
  EXPECT_EQ(d.tracks[1].pregap, 300);
  EXPECT_EQ(d.tracks[1].start, 450);
  EXPECT_EQ(d.sessions.back().leadOut, 750);
  const std::string bin = File(d.image + ".bin");
  const auto second = Samples(300, 21);
  // Track 2's index 1 samples (key 21) must land at 450, after the inserted silence.
  EXPECT_EQ(std::memcmp(bin.data() + 450 * 2352, second.data(), second.size()), 0);

  // Refused for ever: the recording fails and says why.
  Use("fault = check op=5d sense=05/26/00 count=-1\n");
  drive = Create();
  ASSERT_TRUE(drive);
  // Burn can return 1 only through FinishSAO. So StartSAO took the layout, and the endless refusal
  // shows up at the finish.
  EXPECT_EQ(Burn(drive.get(), &plain, 0), 1);
  EXPECT_STREQ(drive->GetLastError(nullptr), "Error starting SAO mode.: INVALID FIELD IN PARAMETER LIST");
  EXPECT_TRUE(Has(LogTexts(), "DoSAOWrite: Could not generate valid cue sheet"));
}

// Pauses, lengths and index offsets that would reach past the last address a
// CD holds (89:59:74, 404849) are refused whole, before any sum is made (a
// pause near the largest 32-bit number included), and StartSAO refuses such a
// layout without sending a command; so it does a layout of another maker
// whose entries leave the disc.
TEST_F(SaoTest, LayoutsThatDoNotFitOnADiscAreRefused) {
  using Track = SessionLayout::Track;
  // 89:59:74 counts as 404999 frames; less the 150 of the first pause, that gives 404849.
  const LONG kLast = 404849;
  // In the third case, track 1 fills 0 to 404848, so track 2's one sector would sit at 404849. The
  // fitting last case ends at kLast - 1000 + 400 + 600 = 404849, where the lead-out may start.
  struct Case {
    std::vector<Track> tracks;
    const char* problem;  // "" when the layout fits
    // A refused layout reports -1 as its lead-out.
    LONG leadOut;
  } cases[] = {
      {{{CDR_TRACK_AUDIO, 0, 300, {}}, {CDR_TRACK_AUDIO, 2147483500, 300, {}}}, 
       "track 2: a pause of 2147483500 and 300 sectors from address 300 end past the last address a disc holds "
       "(404849)", -1},
      {{{CDR_TRACK_AUDIO, 0, 2147483647, {}}},
       "track 1: a pause of 150 and 2147483647 sectors from address -150 end past the last address a disc holds "
       "(404849)", -1},
      {{{CDR_TRACK_AUDIO, 0, kLast, {}}, {CDR_TRACK_AUDIO, 0, 1, {}}},
       "track 2: a pause of 0 and 1 sectors from address 404849 end past the last address a disc holds (404849)",
       -1},
      {{{CDR_TRACK_AUDIO, 0, 300, {}}, {CDR_TRACK_AUDIO, -5, 300, {}}}, "track 2: a negative pause (-5 sectors)", -1},
      {{{CDR_TRACK_AUDIO, 0, -300, {}}}, "track 1: a negative length (-300 sectors)", -1},
      {{{CDR_TRACK_AUDIO, 0, 300, {2147483600}}},
       "track 1: index 2 at 2147483600 sectors lies outside the track's 300", -1},
      {{{CDR_TRACK_AUDIO, 0, 300, {-10}}}, "track 1: index 2 at -10 sectors lies outside the track's 300", -1},
      // What fills a disc to its last address is taken.
      {{{CDR_TRACK_AUDIO, 0, kLast - 1000, {}}, {CDR_TRACK_AUDIO, 400, 600, {100}}}, "", kLast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const SessionLayout layout(c.tracks, 0x00);
    EXPECT_EQ(layout.Problem(), c.problem);
    EXPECT_EQ(layout.LeadOut(), c.leadOut);
    // A refused layout has no entries at all, and a fitting one has some.
    EXPECT_EQ(layout.Entries().empty(), *c.problem != '\0');
  }

  Use("profile = cdrw-writer\n");
  auto drive = Create();
  ASSERT_TRUE(drive);
  SessionLayout refused({{CDR_TRACK_AUDIO, 0, 300, {}}, {CDR_TRACK_AUDIO, 2147483500, 300, {}}}, 0x00);
  // The refusal gives 1, and the last error carries no sense text after the general message.
  EXPECT_EQ(drive->StartSAO(&refused, 0), 1);
  EXPECT_STREQ(drive->GetLastError(nullptr), "Error starting SAO mode.");

  // Another maker's layout: a lead-out past the disc.
  class Foreign : public I_CDRSessionLayout {
   public:
    // Entries 0 to 2 exist and a null pointer ends the table. The lead-out at 2147483000 lies past
    // 404849.
    const CDRLayoutEntry* GetEntry(LONG index) override { return index < 3 ? &entries_[index] : nullptr; }
    LONG LeaveOpen() override { return 0; }
    LONG SessionFormat() override { return 0; }
    void GetCDText(BYTE* record) override { std::memset(record, 0, 8196); }

   private:
    CDRLayoutEntry entries_[3] = {Index(CDR_TRACK_AUDIO, 1, 0, -150), Index(CDR_TRACK_AUDIO, 1, 1, 0),
                                  LeadOut(2147483000)};
  } foreign;
  EXPECT_EQ(drive->StartSAO(&foreign, 0), 1);
  EXPECT_STREQ(drive->GetLastError(nullptr), "Error starting SAO mode.");
  EXPECT_TRUE(Has(LogTexts(), "StartSAO: layout entry 2 at 2147483000 lies outside the disc"));
  // Nothing reached the drive: its disc is blank and it takes a sound layout.
  EXPECT_EQ(Disc().status, sim::DiscStatus::Blank);
  SessionLayout sound({{CDR_TRACK_AUDIO, 0, 300, {}}}, 0x00);
  EXPECT_EQ(Burn(drive.get(), &sound, 0), 0) << drive->GetLastError(nullptr);
}

TEST_F(SaoTest, AWriteFailureFailsTheFinish) {
  // The fault hits the write at address 100 with sense 03/0c/00, which the last error reports as
  // WRITE ERROR.
  Use("fault = check op=2a lba=100 sense=03/0c/00\n");
  auto drive = Create();
  ASSERT_TRUE(drive);
  SessionLayout layout({{CDR_TRACK_AUDIO, 0, 600, {}}}, 0x00);
  // Every queued write is taken (Burn would give -1 otherwise), and the failure is reported at the
  // finish as 1.
  EXPECT_EQ(Burn(drive.get(), &layout, 0), 1);
  EXPECT_STREQ(drive->GetLastError(nullptr), "Write failed: WRITE ERROR");
  EXPECT_TRUE(Has(LogTexts(), "DoSAOWrite: Aborted write failure"));
}

TEST_F(SaoTest, RawRecordingsDescribeWhatIsOnThem) {
  // P-W subcode with CD-TEXT (block type 3), then P and Q only (block type 1)
  // on a drive that refuses the first.
  for (const char* conf : {"profile = cdrw-writer\n", "profile = mmc2-writer\nfault = page5 wt=3 dbt=3 count=-1\n"}) {
    SCOPED_TRACE(conf);
    Use(conf);
    auto drive = Create();
    ASSERT_TRUE(drive);
    // pw holds only for the first configuration, the one without the page5 fault.
    const bool pw = std::string(conf).find("page5") == std::string::npos;
    // Track 2's pause runs from 300 to 449, index 1 is at 450 and index 2 at 550, and the lead-out
    // starts at 850.
    SessionLayout layout({{CDR_TRACK_AUDIO, 0, 300, {}}, {CDR_TRACK_AUDIO, 150, 400, {100}}}, 0x00);
    layout.SetCDText(BuildCdTextRecord({"Raw", "x", "y"}, {"P", "", ""}, 1, 2));
    ASSERT_EQ(Burn(drive.get(), &layout, CDR_FORCERAW), 0) << drive->GetLastError(nullptr);
    const sim::SimDisc d = Disc();
    ASSERT_EQ(d.tracks.size(), 2u);
    EXPECT_EQ(d.tracks[1].pregap, 300);
    EXPECT_EQ(d.tracks[1].start, 450);
    ASSERT_EQ(d.tracks[1].extraIndexes.size(), 1u);
    EXPECT_EQ(d.tracks[1].extraIndexes[0].address, 550);
    EXPECT_EQ(d.cdText, pw);
    // The simulation's trace must report five lead-in entries, the same count the RawQ test finds
    // for a two-track session. It must also report no Q CRC, address or TOC/subcode mismatch.
    EXPECT_NE(Trace().find("lead-in entries 5, lead-out 6750 sectors, q-crc errors 0, address errors 0, "
                           "toc/subcode mismatches 0"),
              std::string::npos)
        << Trace();
    const std::string bin = File(d.image + ".bin");
    const auto last = Samples(300, 22);
    // The samples keyed 22 (track 2, index 2) fill 550 up to the lead-out.
    EXPECT_EQ(std::memcmp(bin.data() + 550 * 2352, last.data(), last.size()), 0);
    const auto lines = LogTexts();
    EXPECT_TRUE(Has(lines, pw ? "USING P-W (ALL SUBCODE//CDTEXT) RAW WRITE MODE" : "USING P and Q only RAW WRITE MODE"));
    EXPECT_TRUE(Has(lines, "DoRAWWrite: Finished"));
  }
}

TEST_F(SaoTest, RawDataSectorsAreScrambledAndWhole) {
  Use("profile = cdrw-writer\n");
  auto drive = Create();
  ASSERT_TRUE(drive);
  SessionLayout layout({{CDR_TRACK_MODE1, 0, 300, {}}}, 0x00);
  // With CDR_FORCERAW and a data track, the host still hands over 2048-byte units. The image then
  // holds whole 2352-byte sectors built from them.
  ASSERT_EQ(drive->StartSAO(&layout, CDR_FORCERAW), 0);
  std::vector<BYTE> data(2048 * 450);
  // The pattern adds the unit number to the byte position, so every unit differs and a unit in the
  // wrong sector shows.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i / 2048 + i);
  ASSERT_EQ(drive->WriteSAO(CDR_TRACK_MODE1, 2048, 450, data.data()), 0);
  ASSERT_EQ(drive->FinishSAO(), 0);
  const sim::SimDisc d = Disc();
  ASSERT_EQ(d.tracks.size(), 1u);
  EXPECT_EQ(d.tracks[0].mode, sim::TrackMode::Mode1);
  const std::string bin = File(d.image + ".bin");
  for (LONG a = 0; a < 300; ++a) {
    const BYTE* s = reinterpret_cast<const BYTE*>(bin.data()) + a * 2352;
    ASSERT_EQ(ecma130::SectorProblem(s, a), "") << a;
    // Address a holds unit 150 + a, because the first 150 units are the pause.
    ASSERT_EQ(std::memcmp(s + 16, data.data() + (150 + a) * 2048, 2048), 0) << a;
  }
}

TEST_F(SaoTest, FixedPacketsOnAFormattedCdRw) {
  // The simulated CD-RW holds 2000 sectors.
  Use("media = cdrw\ncapacity = 2000\n");
  auto drive = Create();
  ASSERT_TRUE(drive);
  const std::size_t before = Trace().size();
  // Packet sizes 0 and 40 are refused, and the unchanged trace length shows that no command went
  // to the drive.
  EXPECT_EQ(drive->FormatDiscFP(0), 1);   // refused before anything is sent
  EXPECT_EQ(drive->FormatDiscFP(40), 1);
  EXPECT_EQ(Trace().size(), before);
  ASSERT_EQ(drive->FormatDiscFP(32), 0) << drive->GetLastError(nullptr);
  // The first format with 32 succeeded, so the same disc is now refused as not blank.
  EXPECT_EQ(drive->FormatDiscFP(32), 1);  // not blank any more
  LONG packet = 0, start = -1, size = 0;
  ASSERT_EQ(drive->StartFP(1, &packet, &start, &size), 0);
  EXPECT_EQ(packet, 32);
  EXPECT_EQ(start, 0);
  // The track holds whole packets only: 2000 / 32 gives 62 packets, which is 1984 sectors.
  EXPECT_EQ(size, 2000 / 32 * 32);
  std::vector<BYTE> data(32 * 2048, 0x6B);
  const std::size_t writes = Trace().size();
  // Each bad write is refused before any command, as the trace length shows. 5 is not a multiple
  // of 32, 16 is not a whole packet, and 1984 is the first address past the track.
  EXPECT_EQ(drive->WriteFP(5, 32, data.data()), 1);    // not on a packet boundary
  EXPECT_EQ(drive->WriteFP(64, 16, data.data()), 1);   // not a whole packet
  EXPECT_EQ(drive->WriteFP(size, 32, data.data()), 1); // past the track
  EXPECT_EQ(Trace().size(), writes);
  // This writes the packet at 64 to 95. Address 70 falls inside it and must read back as 0x6B.
  EXPECT_EQ(drive->WriteFP(64, 32, data.data()), 0);
  EXPECT_EQ(drive->FinishFP(), 0);
  // A result of -1 means no packet failed.
  EXPECT_EQ(drive->LastFailedFP(), -1);
  std::vector<BYTE> back(2048);
  ASSERT_EQ(drive->ReadCD(70, 1, back.data(), CDR_TRACK_MODE1, 2048, nullptr), 0);
  EXPECT_EQ(back[100], 0x6B);
  const auto lines = LogTexts();
  EXPECT_TRUE(Has(lines, "FormatDiscFP: packet size too large"));
  EXPECT_TRUE(Has(lines, "FormatDiscFP: disc not blank"));

  Use("profile = reader\n");
  drive = Create();
  // The read-only profile gives 6 for both the format and the start.
  EXPECT_EQ(drive->FormatDiscFP(32), 6);
  EXPECT_EQ(drive->StartFP(1, &packet, &start, &size), 6);
}

TEST_F(SaoTest, DvdRecorders) {
  Use("profile = dvd-writer\nmedia = dvdr\n");
  auto drive = Create();
  // The dvd-writer profile with DVD-R media must yield a DvdRwClass.
  auto* dvd = dynamic_cast<DvdRwClass*>(drive.get());
  ASSERT_TRUE(dvd);
  std::vector<BYTE> data(2048 * 100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i % 251);
  ASSERT_EQ(dvd->StartDVD(255, 0, 100), 0) << dvd->GetLastError(nullptr);
  ASSERT_EQ(dvd->WriteDVD(100, data.data()), 0);
  ASSERT_EQ(dvd->FinishDVD(), 0);
  // On this media, CloseSession(0, 1) after FinishDVD returns 1.
  EXPECT_EQ(dvd->CloseSession(0, 1), 1);
  std::vector<BYTE> back(2048 * 10);
  // Reading with type 6 and 2048-byte sectors returns sectors 90 to 99 as written.
  ASSERT_EQ(dvd->ReadCD(90, 10, back.data(), 6, 2048, nullptr), 0);
  EXPECT_EQ(std::memcmp(back.data(), data.data() + 90 * 2048, back.size()), 0);
  // The .iso image must begin with the first two written sectors.
  EXPECT_EQ(File(Disc().image + ".iso").substr(0, 4096), std::string(data.begin(), data.begin() + 4096));

  Use("profile = dvdplus-writer\nmedia = dvdprw\n");
  drive = Create();
  auto* plus = dynamic_cast<DvdPrwClass*>(drive.get());
  ASSERT_TRUE(plus);
  // On DVD+RW, StartDVD(0, 1, 0) is refused with 6, while (0, 0, 0) is taken.
  EXPECT_EQ(plus->StartDVD(0, 1, 0), 6);
  ASSERT_EQ(plus->StartDVD(0, 0, 0), 0) << plus->GetLastError(nullptr);
  // FormatProgress must be a fraction between 0 and 1.
  const double progress = plus->FormatProgress();
  EXPECT_GE(progress, 0.0);
  EXPECT_LE(progress, 1.0);
  ASSERT_EQ(plus->WriteDVD(100, data.data()), 0);
  ASSERT_EQ(plus->FinishDVD(), 0);
  // Sectors 0 to 9 must read back as the first ten written.
  ASSERT_EQ(plus->ReadCD(0, 10, back.data(), 6, 2048, nullptr), 0);
  EXPECT_EQ(std::memcmp(back.data(), data.data(), back.size()), 0);
  EXPECT_TRUE(Has(LogTexts(), "FinishDVD: completed"));
}

}  // namespace
