// Byte layouts of descriptors, records, dates and both-endian numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "disclib/isofs/Include/FormatBundles.h"
#include "disclib/isofs/Records_p.h"
// The component core's date conversions and the manager's records share one
// calendar-time record: a program may include both.
#include "platform/com/Date.h"
#include "tests/support/Checkers.h"

using namespace isofs;

namespace {

// The tests build and compare SYSTEMTIME field by field, so they rely on it being exactly eight
// 16-bit fields with no padding.
static_assert(sizeof(SYSTEMTIME) == 16, "eight 16-bit fields");

// Value-initialisation leaves the day-of-week and millisecond fields zero. Each part is narrowed
// to WORD unchecked, so values such as 12000 or 61 reach the date writers as given.
SYSTEMTIME Date(int y, int mo, int d, int h, int mi, int s) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  return t;
}

// Copies exactly n bytes, zeros included, so a comparison sees trailing spaces and NULs instead of
// stopping at the first zero byte.
std::string Text(const BYTE* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Runs a block with the process's time zone set to tz.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // The value is copied because the setenv below may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the new TZ take effect at once for the local-time conversions the date writers
    // use.
    tzset();
  }
  // Restores TZ, or removes it if it was unset, then calls tzset again so later tests see the zone
  // they started with.
  ~ZoneGuard() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Checks a fresh descriptor's bytes: the type, "CD001" and version header; both-endian counts at
// 80/84 and 128/130; a 34-byte root record at 156 whose flags byte (offset 25) has the directory
// bit; and the four 17-byte dates from 813, each sixteen '0' digits with a zero offset.
TEST(Records, FreshPrimaryDescriptor) {
  PrimaryVolumeDescriptor pvd;
  const BYTE* d = pvd.Bytes();
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(Text(d + 1, 5), "CD001");
  EXPECT_EQ(d[6], 1);
  EXPECT_EQ(rec::GetLE32(d + 80), 406000u);
  EXPECT_EQ(rec::GetBE32(d + 84), 406000u);
  EXPECT_EQ(rec::GetLE16(d + 128), 2048);
  EXPECT_EQ(rec::GetBE16(d + 130), 2048);
  EXPECT_EQ(d[156], 34);
  EXPECT_EQ(d[156 + 25], 2);
  EXPECT_EQ(d[881], 1);
  for (int off : {813, 830, 847, 864}) {
    EXPECT_EQ(Text(d + off, 16), "0000000000000000");
    EXPECT_EQ(d[off + 16], 0);
  }
  EXPECT_EQ(Text(d + 40, 32), std::string(32, ' '));
}

TEST(Records, BothEndianNumbers) {
  BYTE b[8] = {};
  // The little-endian copy comes first, then the big-endian one: 0x01020304 becomes 04 03 02 01 01
  // 02 03 04.
  rec::PutBoth32(b, 0x01020304);
  const BYTE want32[8] = {4, 3, 2, 1, 1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(b, want32, 8));
  rec::PutBoth16(b, 0x0A0B);
  const BYTE want16[4] = {0x0B, 0x0A, 0x0A, 0x0B};
  EXPECT_EQ(0, std::memcmp(b, want16, 4));
}

TEST(Records, DirectoryRecordSizes) {
  struct Case {
    const char* name;
    int idLength;
    int recordLength;
  } cases[] = {{"A.TXT;1", 7, 42}, {"AB.TXT;1", 8, 44}, {"PICS", 4, 40}, {"X", 1, 36}};
  // Length is 33 plus the identifier, plus one pad byte when the identifier length is even, plus
  // two system-use bytes. For "A.TXT;1": 33+7 = 40, no pad, so 42. For "AB.TXT;1": 33+8+1 = 42, so
  // 44.
  for (const Case& c : cases) {
    BYTE r[64];
    // 0xEE marks every byte not written, so a skipped pad or system-use byte shows as nonzero.
    std::memset(r, 0xEE, sizeof r);
    ISO_Dir_InitDir(r);
    ISO_Dir_SetName(r, c.name, 0);
    EXPECT_EQ(r[32], c.idLength) << c.name;
    EXPECT_EQ(r[0], c.recordLength) << c.name;
    // Identifier, pad and the two system-use bytes are all written.
    for (int i = 33 + c.idLength; i < c.recordLength; ++i) EXPECT_EQ(r[i], 0) << c.name << " byte " << i;
    // The volume sequence number, 1, is stored both-endian at 28 (LE) and 30 (BE).
    EXPECT_EQ(rec::GetLE16(r + 28), 1);
    EXPECT_EQ(rec::GetBE16(r + 30), 1);
  }
}

// A 240-character name is cut to 219 bytes. 33+219 = 252, odd, so no pad; two system-use bytes
// give 254. Byte 254 stays 0xEE, so nothing is written past the record's own length.
TEST(Records, OverlongIdentifierKeepsAValidRecordLength) {
  std::vector<BYTE> r(300, 0xEE);
  ISO_Dir_InitDir(r.data());
  ISO_Dir_SetName(r.data(), std::string(240, 'X').c_str(), 0);
  EXPECT_EQ(r[32], 219);
  EXPECT_EQ(r[0], 254);
  EXPECT_EQ(r[33 + 219], 0);
  EXPECT_EQ(r[33 + 220], 0);
  EXPECT_EQ(r[254], 0xEE);
}

// FAIL() is reached only if no exception is thrown. The comment text itself is checked as well as
// the type.
TEST(Records, FillersRefuseNullRecords) {
  try {
    ISO_Dir_SetDataSize(nullptr, 1);
    FAIL();
  } catch (const E_NullPointer& e) {
    EXPECT_EQ(e.GetComment(), "Null pointer to target directory structure");
  }
  EXPECT_THROW(ISO_Path_InitRoot(nullptr), E_NullPointer);
}

TEST(Records, RootPathTableRecord) {
  BYTE r[10];
  std::memset(r, 0xEE, sizeof r);
  // The 10 bytes are: identifier length 1, a zero byte, a zero extent location, parent number 1
  // (little-endian at 6), a zero identifier and a pad byte. The call returns that length.
  EXPECT_EQ(ISO_Path_InitRoot(r), 10);
  const BYTE want[10] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(r, want, 10));
}

TEST(Records, Dates) {
  // Under UTC the offset byte of both forms is 0.
  ZoneGuard utc("UTC0");
  const SYSTEMTIME t = Date(2002, 5, 2, 9, 5, 7);
  BYTE d17[17];
  rec::PutDate17(d17, &t);
  // The long form is sixteen ASCII digits (year, month, day, hour, minute, second, hundredths)
  // followed by the offset byte. The short form counts years from 1900: 2002 is 102.
  EXPECT_EQ(Text(d17, 16), "2002050209050700");
  EXPECT_EQ(d17[16], 0);
  BYTE d7[7];
  rec::PutDate7(d7, &t);
  const BYTE want7[7] = {102, 5, 2, 9, 5, 7, 0};
  EXPECT_EQ(0, std::memcmp(d7, want7, 7));

  // Out-of-range parts are clamped, never refused. A year past what the
  // short form holds is its last second.
  const SYSTEMTIME wild = Date(12000, 13, 40, 25, 60, 61);
  // In the long form each part is clamped to what its digits hold, not to a real date: year 9999,
  // then 99 for every two-digit part.
  rec::PutDate17(d17, &wild);
  EXPECT_EQ(Text(d17, 16), "9999999999999900");
  rec::PutDate7(d7, &wild);
  const BYTE wild7[6] = {255, 12, 31, 23, 59, 59};
  EXPECT_EQ(0, std::memcmp(d7, wild7, 6));
  const SYSTEMTIME wildParts = Date(2002, 13, 40, 25, 60, 61);
  // With the year in range, each bad part of the short form is clamped to the byte maximum, 255,
  // rather than to a valid month or day.
  rec::PutDate7(d7, &wildParts);
  const BYTE wildParts7[6] = {102, 255, 255, 255, 255, 255};
  EXPECT_EQ(0, std::memcmp(d7, wildParts7, 6));

  // Read back.
  rec::PutDate17(d17, &t);
  const SYSTEMTIME back = rec::GetDate17(d17);
  EXPECT_EQ(back.wYear, 2002);
  EXPECT_EQ(back.wMonth, 5);
  EXPECT_EQ(back.wSecond, 7);
}

// The short form counts years from 1900 in one byte: a file time outside
// 1900..2155 is recorded as the nearest second the form holds, never as a
// year that wrapped around.
TEST(Records, ShortDatesOutsideTheirYearsTakeTheNearestEnd) {
  // Covers years both below and above the 1900..2155 range. Every earlier time maps to 1900-01-01
  // 00:00:00 and every later one to 2155-12-31 23:59:59.
  ZoneGuard utc("UTC0");
  const struct {
    SYSTEMTIME t;
    BYTE want[7];
  } cases[] = {
      {Date(1601, 1, 1, 0, 0, 0), {0, 1, 1, 0, 0, 0, 0}},
      {Date(1850, 6, 15, 12, 30, 0), {0, 1, 1, 0, 0, 0, 0}},
      {Date(1899, 12, 31, 23, 59, 59), {0, 1, 1, 0, 0, 0, 0}},
      {Date(1900, 1, 1, 0, 0, 0), {0, 1, 1, 0, 0, 0, 0}},
      {Date(1969, 12, 31, 23, 59, 59), {69, 12, 31, 23, 59, 59, 0}},
      {Date(2155, 12, 31, 23, 59, 59), {255, 12, 31, 23, 59, 59, 0}},
      {Date(2156, 1, 1, 0, 0, 0), {255, 12, 31, 23, 59, 59, 0}},
      {Date(2300, 1, 1, 0, 0, 0), {255, 12, 31, 23, 59, 59, 0}},
      {Date(9999, 12, 31, 23, 59, 59), {255, 12, 31, 23, 59, 59, 0}},
      {Date(30827, 12, 31, 23, 59, 59), {255, 12, 31, 23, 59, 59, 0}},
  };
  for (const auto& c : cases) {
    BYTE d7[7];
    // Prefilling with 0xEE proves the offset byte is written too, since the comparison covers all
    // 7 bytes.
    std::memset(d7, 0xEE, sizeof d7);
    rec::PutDate7(d7, &c.t);
    EXPECT_EQ(0, std::memcmp(d7, c.want, 7)) << c.t.wYear << "-" << c.t.wMonth << "-" << c.t.wDay << ": year byte "
                                             << int(d7[0]) << ", month " << int(d7[1]);
  }
}

// A value-initialised SYSTEMTIME and a null pointer must both yield all-zero bytes in the short
// form. In the long form they yield sixteen '0' digits and a zero offset.
TEST(Records, NoDateIsTheAllZeroForm) {
  const SYSTEMTIME none{};
  BYTE d7[7];
  std::memset(d7, 0xEE, sizeof d7);
  rec::PutDate7(d7, &none);
  for (BYTE b : d7) EXPECT_EQ(b, 0);
  rec::PutDate7(d7, nullptr);
  for (BYTE b : d7) EXPECT_EQ(b, 0);
  BYTE d17[17];
  rec::PutDate17(d17, &none);
  EXPECT_EQ(Text(d17, 16), "0000000000000000");
  EXPECT_EQ(d17[16], 0);
}

// The offset written is the one of the local time recorded: daylight
// saving included, in both date forms.
TEST(Records, ZoneOffsetOfTheRecordedTime) {
  // Without zone data the test is skipped, unless CheckersRequired demands the check, in which
  // case it fails.
  if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) {
    if (vexa::testsupport::CheckersRequired()) FAIL() << "time zone data missing";
    GTEST_SKIP() << "time zone data missing";
  }
  struct Case {
    const char* tz;
    SYSTEMTIME t;
    // The offset is counted in quarter hours. Berlin is +1 h in winter (4) and +2 h in summer (8).
    // New York is −5 h (−20) and −4 h (−16). Kolkata is +5:30, which is 22.
    int quarters;
  } cases[] = {
      {"Europe/Berlin", Date(2024, 1, 15, 12, 0, 0), 4},
      {"Europe/Berlin", Date(2024, 7, 15, 12, 0, 0), 8},
      {"America/New_York", Date(2024, 1, 15, 12, 0, 0), -20},
      {"America/New_York", Date(2024, 7, 15, 12, 0, 0), -16},
      {"Asia/Kolkata", Date(2024, 7, 15, 12, 0, 0), 22},
  };
  for (const Case& c : cases) {
    ZoneGuard zone(c.tz);
    BYTE d7[7];
    rec::PutDate7(d7, &c.t);
    // The byte is read as signed char so that negative offsets compare against negative quarters.
    EXPECT_EQ(static_cast<signed char>(d7[6]), c.quarters) << c.tz << " month " << c.t.wMonth;
    BYTE d17[17];
    rec::PutDate17(d17, &c.t);
    EXPECT_EQ(static_cast<signed char>(d17[16]), c.quarters) << c.tz << " month " << c.t.wMonth;
  }
}

TEST(Records, XAField) {
  BYTE f[14];
  std::memset(f, 0xEE, sizeof f);
  // The first three numbers are stored big-endian, then "XA", then the last number, then five zero
  // bytes. 0xEE prefill proves the zeros are written.
  rec::PutXAField(f, 0x0102, 0x0304, 0x0D55, 7);
  const BYTE want[14] = {1, 2, 3, 4, 0x0D, 0x55, 'X', 'A', 7, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(f, want, 14));
}

TEST(Records, IdentifierFields) {
  PrimaryVolumeDescriptor pvd;
  // The volume identifier is 32 bytes at 40. Longer text is cut, shorter text is space-padded, and
  // null leaves all spaces.
  pvd.SetVolumeIdentifier("0123456789012345678901234567890123456789");
  EXPECT_EQ(Text(pvd.Bytes() + 40, 32), "01234567890123456789012345678901");
  pvd.SetVolumeIdentifier("SHORT");
  EXPECT_EQ(Text(pvd.Bytes() + 40, 32), "SHORT" + std::string(27, ' '));
  pvd.SetVolumeIdentifier(nullptr);
  EXPECT_EQ(Text(pvd.Bytes() + 40, 32), std::string(32, ' '));
  // A UTF-8 text is cut before a character that would not fit whole.
  pvd.SetSystemIdentifier("0123456789012345678901234567890\xC3\xA9");
  EXPECT_EQ(Text(pvd.Bytes() + 8, 32), "0123456789012345678901234567890 ");

  SupplementaryVolumeDescriptor svd;
  EXPECT_EQ(svd.Bytes()[0], 2);
  // The supplementary descriptor is type 2 and carries the escape sequence "%/@" at 88. The later
  // checks show its text fields are stored as big-endian UCS-2.
  EXPECT_EQ(Text(svd.Bytes() + 88, 3), "%/@");
  // 37 bytes hold 18 two-byte characters, so a 20-letter name keeps 'A'..'R' and byte 36 stays
  // zero.
  svd.SetCopyrightFileIdentifier("ABCDEFGHIJKLMNOPQRST");
  const BYTE* f = svd.Bytes() + 702;
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(f[2 * i], 0);
    EXPECT_EQ(f[2 * i + 1], 'A' + i);
  }
  EXPECT_EQ(f[36], 0);
  // ':' becomes '_' and é becomes 0x00E9. Padding is 0x00 0x20, hence byte 49, the low byte of the
  // fifth character, is a space.
  svd.SetVolumeIdentifier("a:b\xC3\xA9");
  const BYTE wantVol[8] = {0, 'a', 0, '_', 0, 'b', 0, 0xE9};
  EXPECT_EQ(0, std::memcmp(svd.Bytes() + 40, wantVol, 8));
  EXPECT_EQ(svd.Bytes()[49], ' ');
  // A character beyond the Basic Multilingual Plane is one '_' in UCS-2.
  svd.SetVolumeIdentifier("x\xF0\x9F\x98\x80y");
  const BYTE wantSmile[8] = {0, 'x', 0, '_', 0, 'y', 0, ' '};
  EXPECT_EQ(0, std::memcmp(svd.Bytes() + 40, wantSmile, 8));
}

TEST(Records, TerminatorAndXASignature) {
  VolumeDescriptor term;
  EXPECT_EQ(term.Bytes()[0], 255);
  EXPECT_EQ(Text(term.Bytes() + 1, 5), "CD001");
  EXPECT_EQ(term.Bytes()[6], 1);
  // After the "CD001" header, every byte of the terminator up to the sector's end is zero.
  for (std::size_t i = 7; i < kSectorSize; ++i) ASSERT_EQ(term.Bytes()[i], 0);

  PrimaryVolumeDescriptor pvd;
  // Check is expected to be false on a fresh descriptor and true once the XA startup directory is
  // set. That call writes "CD-XA001", two zero bytes and the name padded to eight with spaces at
  // 1024.
  EXPECT_FALSE(pvd.Check());
  pvd.SetXAStartupDirectory("START");
  EXPECT_TRUE(pvd.Check());
  EXPECT_EQ(Text(pvd.Bytes() + 1024, 18), std::string("CD-XA001\0\0START   ", 18));
}

}  // namespace
