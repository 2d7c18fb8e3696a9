/*
 * Sends command blocks to drives through the transport table and builds the shared drive helpers
 * on top of that. Send wraps a single SendOnce call and reissues it after a unit attention; Cmd,
 * CmdRead and CmdWrite only pick the direction. Sense records are turned into retry decisions and
 * error text. Mode page, configuration, request-sense and block-size helpers build a CDB, then
 * copy out only what both the reply's own lengths and the caller's buffer allow. Busy-drive waits
 * read an atomic limit plus a clock and pause kept under one mutex, so a test can install its own.
 */
#include "disclib/recorder/CdrCommands.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "disclib/recorder/CdrUtil.h"
#include "disclib/recorder/ComsLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace discpak {

namespace {
// The limit is atomic so the writer thread can read it while another thread sets it, without
// locking. The default is ten minutes.
std::atomic<std::int64_t> g_waitLimitMs{10 * 60 * 1000};
// The wait clock and pause are read by the recording's writer thread; the
// mutex keeps an install from another thread race-free.
std::mutex g_waitMutex;
// Null means the real clock. A clock installed here is dereferenced on every wait, so it must
// outlive its installation.
const vexa::base::Clock* g_waitClock = nullptr;
std::function<void(std::chrono::milliseconds)> g_waitPause;

std::chrono::steady_clock::time_point WaitNow() {
  std::lock_guard lock(g_waitMutex);
  // Monotonic is called under the lock, so a concurrent install cannot swap the clock mid-read.
  return (g_waitClock ? *g_waitClock : vexa::base::Clock::Real()).Monotonic();
}
}  // namespace

std::int64_t DeviceWaitLimitMs() { return g_waitLimitMs.load(); }
void SetDeviceWaitLimitMs(std::int64_t ms) { g_waitLimitMs = ms; }

void SetDeviceWaitClock(const vexa::base::Clock* clock, std::function<void(std::chrono::milliseconds)> pause) {
  std::lock_guard lock(g_waitMutex);
  g_waitPause = std::move(pause);
  g_waitClock = clock;
}

// With the default limit of 600000 ms the deadline is now plus ten minutes, measured on the wait
// clock.
std::chrono::steady_clock::time_point DeviceWaitDeadline() {
  return WaitNow() + std::chrono::milliseconds(DeviceWaitLimitMs());
}

std::chrono::steady_clock::time_point DeviceWriteDeadline() {
  // The write deadline is the shorter of the two limits. With the default it is 60 s; a test limit
  // of 5000 ms gives 5 s.
  return WaitNow() + std::chrono::milliseconds(std::min(DeviceWaitLimitMs(), kWriteBusyLimitMs));
}

// A deadline equal to now counts as passed, so a limit of 0 ends the wait at the first check.
bool DeviceWaitPassed(std::chrono::steady_clock::time_point deadline) { return WaitNow() >= deadline; }

// The function is copied under the lock and called outside it. This way a test pause that reads
// the wait clock cannot deadlock on the non-recursive mutex, and a real sleep does not hold other
// threads.
void DeviceWaitPause(std::chrono::milliseconds pause) {
  std::function<void(std::chrono::milliseconds)> installed;
  {
    std::lock_guard lock(g_waitMutex);
    installed = g_waitPause;
  }
  if (installed) {
    installed(pause);
  } else {
    std::this_thread::sleep_for(pause);
  }
}

// One x is 176.4 kB/s, rounded to the nearest whole number: 1411 kB/s is 8x, and 8x is 1411 kB/s.
int SpeedX(int kbs) { return static_cast<int>(std::lround(kbs / 176.4)); }
int SpeedKBs(int x) { return static_cast<int>(std::lround(x * 176.4)); }

namespace {
enum class Direction { kNone, kOut, kIn };

// The command record is zeroed, as the transport requires. The kIn case falls out of the switch to
// the read call, so every path returns. The transport answers nonzero for success.
bool SendOnce(LONG device, const Cdb& cdb, Direction direction, void* data, DWORD* length, ComsSenseRecord* sense) {
  ComsCommandRecord c = {};
  c.cdbLength = static_cast<BYTE>(cdb.Size());
  std::memcpy(c.cdb, cdb.Bytes(), cdb.Size());
  const ComsTransportTable* t = COMS_GetTransportTable();
  switch (direction) {
    case Direction::kNone: return t->COMS_Cmd(device, &c, sense, nullptr) != 0;
    case Direction::kOut: return t->COMS_CmdWrite(device, &c, sense, nullptr, data, length) != 0;
    case Direction::kIn: break;
  }
  return t->COMS_CmdRead(device, &c, sense, nullptr, data, length) != 0;
}

// A caller without a sense record still gets one, because the reissue decision needs it. Before
// each try, *length is restored to the requested count because the transport overwrites it with
// the bytes moved. The loop sends at most kUnitAttentionReissues + 1 times, which is four.
bool Send(LONG device, const Cdb& cdb, Direction direction, void* data, DWORD* length, ComsSenseRecord* sense) {
  // The sense decides about a second try even when the caller wants none.
  ComsSenseRecord own;
  ComsSenseRecord* s = sense ? sense : &own;
  const DWORD asked = length ? *length : 0;
  for (int reissued = 0;; ++reissued) {
    if (length) *length = asked;
    if (SendOnce(device, cdb, direction, data, length, s)) return true;
    if (RetryFor(*s) != SenseRetry::kReissue || reissued == kUnitAttentionReissues) return false;
    ComsLogF("%02ld %02x unit attention %02x/%02x: sent again", static_cast<long>(device), cdb.Bytes()[0],
             s->sense[12], s->sense[13]);
  }
}
}  // namespace

bool Cmd(LONG device, const Cdb& cdb, ComsSenseRecord* sense) {
  return Send(device, cdb, Direction::kNone, nullptr, nullptr, sense);
}

bool CmdRead(LONG device, const Cdb& cdb, void* buffer, DWORD* length, ComsSenseRecord* sense) {
  return Send(device, cdb, Direction::kIn, buffer, length, sense);
}

bool CmdWrite(LONG device, const Cdb& cdb, const void* data, DWORD length, ComsSenseRecord* sense) {
  // The address of the by-value copy is passed, so the caller never sees the byte count the
  // transport writes back.
  return Send(device, cdb, Direction::kOut, const_cast<void*>(data), &length, sense);
}

DWORD SenseCode(const ComsSenseRecord& s) {
  // Only the low four bits of byte 2 form the key. For example, key 2, ASC 04, ASCQ 01 gives
  // 0x020401.
  return (static_cast<DWORD>(s.sense[2] & 0x0F) << 16) | (s.sense[12] << 8) | s.sense[13];
}

SenseRetry RetryFor(const ComsSenseRecord& s) {
  // A transport failure or a timeout leaves the sense bytes zero: no retry.
  const DWORD code = SenseCode(s);
  if (code == 0x020401 || code == 0x020404 || code == 0x020407 || code == 0x020408) return SenseRetry::kWhileBusy;
  // SenseCode masks byte 2 to its low nibble, which would turn 0xFE into key 0x0E. The full byte
  // is therefore compared here instead.
  if (s.sense[2] == 0xFE && s.sense[12] == 0x04 && s.sense[13] == 0x08) return SenseRetry::kWhileBusy;
  const int key = s.sense[2] & 0x0F;
  // Key 6 with ASC 0x28 or 0x29 is a unit attention whatever its ASCQ.
  if (key == 6 && (s.sense[12] == 0x28 || s.sense[12] == 0x29)) return SenseRetry::kReissue;
  return SenseRetry::kNone;
}

bool IsBusy(const ComsSenseRecord& s) { return RetryFor(s) == SenseRetry::kWhileBusy; }

// Any sense key counts, as long as the status is not one of the transport's own outcomes.
bool WriteProtected(const ComsSenseRecord& s) {
  // A transport failure leaves the sense bytes zero.
  return s.status != kComsStatusTimedOut && s.status != kComsStatusGone && s.status != kComsStatusNoAnswer &&
         s.sense[12] == 0x27;
}

std::string SenseMessage(const ComsSenseRecord& s, LONG device) {
  // A host error is reported first, from the errno in the status. With the default device of -1 no
  // file is looked up, and only the system's words are given.
  if (const int error = ComsHostErrno(s)) {
    const std::string file = device >= 0 ? COMS_GetHostFailure(device) : "";
    if (file.empty()) return std::string("HOST WRITE FAILED: ") + std::strerror(error);
    return "HOST WRITE FAILED: cannot write " + vexa::base::EscapeForDisplay(vexa::base::BaseName(file)) +
           " in the simulated recorder's folder '" + vexa::base::EscapeForDisplay(vexa::base::DirName(file)) +
           "': " + std::strerror(error);
  }
  if (s.status == kComsStatusTimedOut) return "NO ANSWER FROM THE DRIVE: the command timed out";
  if (s.status == kComsStatusGone) return kComsDriveGoneText;
  if (s.status == kComsStatusNoAnswer) return "NO ANSWER FROM THE DRIVE: the command did not reach it";
  const DWORD code = SenseCode(s);
  if (const char* known = SenseText(code)) return known;
  if (WriteProtected(s)) {
    // The table binds write protection under key 5. Any other key is therefore looked up as 0x0527
    // plus its ASCQ.
    const char* kind = SenseText(0x052700 | s.sense[13]);
    return kind ? kind : "WRITE PROTECTED";
  }
  char unknown[32];
  // Six hex digits, key then ASC then ASCQ: 0x031100 gives "UNKNOWN ERROR (031100)".
  std::snprintf(unknown, sizeof unknown, "UNKNOWN ERROR (%06lx)", static_cast<unsigned long>(code));
  return unknown;
}

bool ModeSense10(LONG device, int pageCode, BYTE* page, DWORD allocation, DWORD* pageLength,
                 ComsSenseRecord* sense) {
  // The allocation is rounded up to even and capped at 768: 35 becomes 36. The page and
  // *pageLength are cleared first, so a failure leaves nothing stale behind.
  allocation = std::min<DWORD>((allocation + 1) & ~1u, 768);
  std::vector<BYTE> reply(allocation + 8, 0);
  DWORD got = allocation;
  std::memset(page, 0, allocation);
  if (pageLength) *pageLength = 0;
  if (!CmdRead(device, Cdb(cmd::kModeSense10).Set(cmd::kModePageCode, pageCode).Length(allocation), reply.data(),
               &got, sense)) {
    return false;
  }
  // The page lies after the header and any block descriptors; take no more
  // than the device sent and its own lengths allow.
  if (got < 8) return false;
  // The mode data length excludes its own two bytes, hence +2, capped at what arrived. The page
  // starts after the 8-byte header and the block descriptors whose length sits at byte 6.
  const DWORD dataLength = std::min<DWORD>(GetBE16(reply.data()) + 2u, got);
  const DWORD at = 8 + GetBE16(reply.data() + 6);
  if (at + 2 > dataLength) return false;
  // The copy is bounded by three limits: the page's own length byte plus its two header bytes, the
  // bytes left in the reply, and the caller's allocation.
  const DWORD length = std::min<DWORD>({reply[at + 1] + 2u, dataLength - at, allocation});
  std::memcpy(page, reply.data() + at, length);
  if (pageLength) *pageLength = length;
  ComsLogBytes("MSN", page, length);
  return true;
}

bool ModeSelect10(LONG device, const BYTE* page, DWORD pageLength, ComsSenseRecord* sense) {
  // A cap of 760 keeps the 8-byte header plus the page within 768. The list is padded to an even
  // length and its header left zero.
  pageLength = std::min<DWORD>(pageLength, 760);
  std::vector<BYTE> list(8 + ((pageLength + 1) & ~1u), 0);
  std::memcpy(list.data() + 8, page, pageLength);
  // Clears the top two bits of the page code byte, the PS bit among them.
  list[8] &= 0x3F;
  ComsLogBytes("MSL", list.data() + 8, pageLength);
  const DWORD n = static_cast<DWORD>(list.size());
  return CmdWrite(device, Cdb(cmd::kModeSelect10).Length(n), list.data(), n, sense);
}

bool ModeSense6(LONG device, int pageCode, BYTE* page, DWORD allocation, DWORD* pageLength,
                ComsSenseRecord* sense) {
  // The request is for more than the allocation, so the 4-byte header and any block descriptors
  // still fit. It is kept even and within 254.
  allocation = std::min<DWORD>((allocation + 1) & ~1u, 254);
  std::vector<BYTE> reply(allocation + 4 + 8, 0);
  DWORD got = static_cast<DWORD>(reply.size()) & ~1u;
  if (got > 254) got = 254;
  std::memset(page, 0, allocation);
  if (pageLength) *pageLength = 0;
  if (!CmdRead(device,
               Cdb(cmd::kModeSense6).Set(cmd::kDisableBlockDescriptors, 1).Set(cmd::kModePageCode, pageCode).Length(got),
               reply.data(), &got, sense)) {
    return false;
  }
  if (got < 4) return false;
  // The one-byte mode data length excludes itself, hence +1. Byte 3's block descriptor length is
  // still skipped in case the drive sends descriptors despite the disable bit.
  const DWORD dataLength = std::min<DWORD>(reply[0] + 1u, got);
  const DWORD at = 4 + reply[3];
  if (at + 2 > dataLength) return false;
  const DWORD length = std::min<DWORD>({reply[at + 1] + 2u, dataLength - at, allocation});
  std::memcpy(page, reply.data() + at, length);
  if (pageLength) *pageLength = length;
  ComsLogBytes("MSN", page, length);
  return true;
}

bool ModeSelect6(LONG device, const BYTE* page, DWORD pageLength, ComsSenseRecord* sense) {
  // 247 rounds up to 248; adding the 4-byte header gives 252, which stays within the one-byte
  // length field.
  pageLength = std::min<DWORD>(pageLength, 247);
  std::vector<BYTE> list(4 + ((pageLength + 1) & ~1u), 0);
  std::memcpy(list.data() + 4, page, pageLength);
  list[4] &= 0x3F;
  ComsLogBytes("MSL", list.data() + 4, pageLength);
  const DWORD n = static_cast<DWORD>(list.size());
  return CmdWrite(device, Cdb(cmd::kModeSelect6).Length(n), list.data(), n, sense);
}

bool GetConfiguration(LONG device, int feature, BYTE* descriptor, DWORD descriptorSize, DWORD* descriptorLength,
                      int* currentProfile, ComsSenseRecord* sense) {
  std::vector<BYTE> reply(512, 0);
  DWORD got = 512;
  if (descriptorLength) *descriptorLength = 0;
  if (descriptor) std::memset(descriptor, 0, descriptorSize);
  if (!CmdRead(device, Cdb(cmd::kGetConfiguration).Set(cmd::kStartingFeature, static_cast<DWORD>(feature)).Length(512),
               reply.data(), &got, sense)) {
    return false;
  }
  if (got < 8) return false;
  if (currentProfile) *currentProfile = GetBE16(reply.data() + 6);
  // The data length at 0 excludes its own four bytes. The current profile sits at 6. Fewer than 12
  // bytes means no descriptor header arrived.
  const DWORD total = std::min<DWORD>(GetBE32(reply.data()) + 4u, got);
  if (total < 12) return true;  // no descriptor
  // A drive may start at the next feature it has. A mismatch is still success, but with a zero
  // descriptor length.
  if (GetBE16(reply.data() + 8) != feature) return true;
  // The additional length at byte 11 plus the 4-byte descriptor header gives the size, bounded by
  // the reply and the caller's buffer.
  const DWORD length = std::min<DWORD>({reply[11] + 4u, total - 8, descriptorSize});
  if (descriptor) std::memcpy(descriptor, reply.data() + 8, length);
  if (descriptorLength) *descriptorLength = length;
  return true;
}

bool RequestSense(LONG device, BYTE sense[32]) {
  DWORD got = 32;
  std::memset(sense, 0, 32);
  // No sense record is passed, so Send uses its own for the reissue check.
  return CmdRead(device, Cdb(cmd::kRequestSense).Length(32), sense, &got);
}

// What the 6-byte mode commands carry for the block size: the 4-byte mode
// parameter header (byte 3: the block descriptor length) and one 8-byte
// block descriptor, whose bytes 5-7 are the block length.
namespace {
constexpr int kBlockDescriptorLengthAt = 3;
constexpr int kBlockLengthAt = 4 + 5;
}  // namespace

// The 12-byte list is a zero header with descriptor length 8, plus one descriptor whose bytes
// 9..11 hold the size big-endian: 2048 is 00 08 00.
bool SCSI2_SetBlockSize(LONG device, DWORD size) {
  ComsLogF("SCSI2_SetBlockSize: %ld", static_cast<long>(size));
  BYTE list[12] = {};
  list[kBlockDescriptorLengthAt] = 8;
  list[kBlockLengthAt] = static_cast<BYTE>(size >> 16);
  list[kBlockLengthAt + 1] = static_cast<BYTE>(size >> 8);
  list[kBlockLengthAt + 2] = static_cast<BYTE>(size);
  return CmdWrite(device, Cdb(cmd::kModeSelect6).Length(sizeof list), list, sizeof list);
}

DWORD SCSI2_GetBlockSize(LONG device) {
  BYTE reply[12] = {};
  DWORD got = sizeof reply;
  DWORD size = 0;
  // Block descriptors are not disabled here, so the reply carries the header and one descriptor.
  // The size is read only if all 12 bytes came and the descriptor length is at least 8; otherwise
  // 0 is returned. Bytes 00 09 30 give 2352.
  if (CmdRead(device, Cdb(cmd::kModeSense6).Set(cmd::kModePageCode, cmd::kPageErrorRecovery).Length(sizeof reply),
              reply, &got) &&
      got >= 12 && reply[kBlockDescriptorLengthAt] >= 8) {
    size = (reply[kBlockLengthAt] << 16) | (reply[kBlockLengthAt + 1] << 8) | reply[kBlockLengthAt + 2];
  }
  ComsLogF("SCSI2_GetBlockSize: %ld", static_cast<long>(size));
  return size;
}

}  // namespace discpak
