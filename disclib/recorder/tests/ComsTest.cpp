// The transport object: its stubs before opening, the checks and log lines
// of the command functions, the sense record, timeouts, the device lock.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <thread>

#include "disclib/recorder/CdrCommands.h"
#include "disclib/recorder/tests/RecorderTestUtil.h"

namespace {

using namespace rectest;
using vexa::scsi::Direction;
using vexa::scsi::Result;

class ComsTest : public LoggedTest {
 protected:
  FakeTransport* Install(int devices = 1) {
    auto t = std::make_unique<FakeTransport>(devices);
    FakeTransport* raw = t.get();
    discpak::ComsInstallTransport(std::move(t));
    return raw;
  }
  static ComsCommandRecord Record(std::initializer_list<int> cdb, DWORD tag = 0) {
    ComsCommandRecord c = {};
    c.cdbLength = static_cast<BYTE>(cdb.size());
    c.tag = tag;
    int i = 0;
    for (int b : cdb) c.cdb[i++] = static_cast<BYTE>(b);
    return c;
  }
};

// Before any back end is open, every entry of the table answers with a neutral value: no devices,
// type 255, no info, letter 0, and 0 for each command. COMS_Close can also be called in this
// state.
TEST_F(ComsTest, EveryEntryIsAStubBeforeABackEndIsOpen) {
  const ComsTransportTable* t = COMS_GetTransportTable();
  EXPECT_EQ(t->COMS_GetNumDevices(), 0);
  EXPECT_EQ(t->COMS_GetDeviceType(0), 255);
  EXPECT_EQ(t->COMS_GetDeviceInfo(0), nullptr);
  EXPECT_EQ(t->COMS_GetDriveLetter(0), 0);
  EXPECT_EQ(t->COMS_Nop(), 0);
  EXPECT_EQ(t->COMS_BlockDevice(0, 1), 0);
  EXPECT_EQ(t->COMS_SetDeviceMode(0, 1), 0);
  EXPECT_EQ(t->COMS_CheckDeviceMode(0), 0);
  // A six-byte all-zero CDB is enough here, because the stubs never look at the command.
  ComsCommandRecord c = Record({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(t->COMS_Cmd(0, &c, nullptr, nullptr), 0);
  BYTE buf[8];
  DWORD len = 8;
  EXPECT_EQ(t->COMS_CmdRead(0, &c, nullptr, nullptr, buf, &len), 0);
  t->COMS_Close();

  // A back end that cannot open leaves the stubs in place and answers 1.
  setenv("VEXA_SCSI_TRANSPORT", ("sim:" + dir_ + "/missing").c_str(), 1);
  // The transport variable names a sim folder that does not exist, so COMS_Open answers 1. The
  // version fields are still 104, and the per-device entries still answer as stubs.
  CDR4COMS* object = CDR4COMS_Get();
  EXPECT_EQ(object->COMS_Open(), 1);
  // The variable is cleared at once so that later tests do not open this back end by accident.
  unsetenv("VEXA_SCSI_TRANSPORT");
  EXPECT_EQ(object->version1, 104u);
  EXPECT_EQ(object->version2, 104u);
  EXPECT_EQ(object->COMS_GetDeviceType(0), 255);
  EXPECT_EQ(object->COMS_GetDriveLetter(0), 0);
  EXPECT_EQ(object->COMS_GetDeviceInfo(0), nullptr);
  // Both the "entered" and "failed" lines must be in the log, which shows that the open was tried
  // and that its failure was reported.
  const auto lines = LogTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "COMS_Open: entered"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "COMS_Open: failed"), lines.end());
}

// The variable is unset before any call is made, yet the calls still reach the sim drive. The back
// end is therefore fixed when CDR4COMS_Get runs, not at each call.
TEST_F(ComsTest, TheObjectKeepsTheBackEndChosenWhenItWasFetched) {
  setenv("VEXA_SCSI_TRANSPORT", ("sim:" + dir_).c_str(), 1);
  CDR4COMS* object = CDR4COMS_Get();
  unsetenv("VEXA_SCSI_TRANSPORT");
  EXPECT_EQ(COMS_GetNumDevices(), 1);
  // Device 0 exists and reports type 5 with letter 'D'. Device 1 is beyond the single device, so
  // it gets type 255 and letter -1.
  EXPECT_EQ(object->COMS_GetDeviceType(0), 5);
  EXPECT_EQ(object->COMS_GetDeviceType(1), 255);
  EXPECT_EQ(object->COMS_GetDriveLetter(0), 'D');
  EXPECT_EQ(object->COMS_GetDriveLetter(1), -1);
  EXPECT_EQ(std::string(COMS_GetDevicePath(0)), dir_);
  // 29 bytes hold the 28 identification characters plus a terminator: an 8-character vendor, a
  // 16-character product and a 4-character revision.
  char inquiry[29];
  ASSERT_EQ(object->COMS_LogInquiry(0, inquiry), 1);
  EXPECT_STREQ(inquiry, "VEXASIM CD-RW SIM 52X   1.00");
  EXPECT_TRUE(LogHas("INQ device 00 <VEXASIM CD-RW SIM 52X   1.00>"));
  // The object and the global table share the same command entry, and that entry is a real
  // function pointer, not null.
  EXPECT_EQ(object->COMS_Cmd, COMS_GetTransportTable()->COMS_Cmd);
  EXPECT_NE(object->COMS_Cmd, nullptr);
}

// With 30 devices, letters run from 'D' for device 0 to 'D'+22 ('Z') for device 22. Devices 23 to
// 29 exist but get 0. Numbers outside 0..29, including -1, get -1.
TEST_F(ComsTest, DriveLettersFollowDeviceNumbers) {
  Install(30);
  EXPECT_EQ(COMS_GetDriveLetter(0), 'D');
  EXPECT_EQ(COMS_GetDriveLetter(22), 'D' + 22);
  EXPECT_EQ(COMS_GetDriveLetter(23), 0);
  EXPECT_EQ(COMS_GetDriveLetter(29), 0);
  EXPECT_EQ(COMS_GetDriveLetter(30), -1);
  EXPECT_EQ(COMS_GetDriveLetter(-1), -1);
}

// Each of these calls is refused, and the log names the reason: an event pointer, a device number
// past the single installed device, a buffer of 3 bytes for a one-block read, and a five-byte CDB
// for the 0x12 command.
TEST_F(ComsTest, BadCallsFailBeforeAnythingIsSentAndSayWhy) {
  FakeTransport* t = Install(1);
  int event = 0;
  ComsCommandRecord inq = Record({0x12, 0, 0, 0, 0x40, 0});
  BYTE buf[64];
  DWORD len = 3;
  EXPECT_EQ(COMS_Cmd(0, &inq, nullptr, &event), 0);
  EXPECT_EQ(COMS_Cmd(1, &inq, nullptr, nullptr), 0);
  ComsCommandRecord read = Record({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0});
  EXPECT_EQ(COMS_CmdRead(0, &read, nullptr, nullptr, buf, &len), 0);
  ComsCommandRecord bad = Record({0x12, 0, 0, 0, 0x40});
  EXPECT_EQ(COMS_Cmd(0, &bad, nullptr, nullptr), 0);
  // No call reached the fake transport, so every check runs before the command is sent.
  EXPECT_TRUE(t->calls.empty());
  const auto lines = LogTexts();
  auto has = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
  EXPECT_TRUE(has("COMS_Cmd 12 event not supported"));
  EXPECT_TRUE(has("COMS_Cmd 12 invalid device 1"));
  // The buffer size is logged as four hex digits, so 3 appears as 0003.
  EXPECT_TRUE(has("COMS_Cmd 28 bad buffer size device 0 size 0003"));
}

TEST_F(ComsTest, CommandsAreLoggedWithTheirBytesTimingsAndSense) {
  FakeTransport* t = Install(1);
  // Each opcode maps to one failure kind: a drive CHECK CONDITION with sense, an adapter error, a
  // lost adapter device, a system errno, and a timeout. Every other opcode succeeds with the full
  // length.
  t->answer = [](const vexa::scsi::Command& c) {
    Result r;
    if (c.cdb[0] == 0x00) {
      r.status = 2;
      r.senseValid = true;
      vexa::scsi::MakeSense(r.sense, 2, 0x3A, 0x01);
    } else if (c.cdb[0] == 0x35) {
      r.hostStatus = 7;  // the adapter's own error, the device still there
    } else if (c.cdb[0] == 0x1E) {
      r.hostStatus = 1;  // the adapter lost the device (unplugged)
    } else if (c.cdb[0] == 0x1B) {
      r.sysError = ENODEV;  // its node has gone
    } else if (c.cdb[0] == 0x5B) {
      r.timedOut = true;  // no answer within the command's time
    } else {
      r.transferred = c.length;
    }
    return r;
  };
  // Tag 0x1234 is logged as T1234, and a 64-byte buffer is logged as B0040 (hex).
  ComsCommandRecord inq = Record({0x12, 0, 0, 0, 0x40, 0}, 0x1234);
  BYTE buf[64];
  DWORD len = 64;
  ComsSenseRecord sense;
  // The 0x55 fill shows which fields the call writes: a successful call sets the status to 0.
  std::memset(&sense, 0x55, sizeof sense);
  EXPECT_EQ(COMS_CmdRead(0, &inq, &sense, nullptr, buf, &len), 1);
  EXPECT_EQ(sense.status, 0u);
  EXPECT_EQ(len, 64u);
  // A CHECK CONDITION copies the drive's sense into the record: the key in byte 2, the ASC in byte
  // 12 and the ASCQ in byte 13.
  ComsCommandRecord tur = Record({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(COMS_Cmd(0, &tur, &sense, nullptr), 0);
  EXPECT_EQ(sense.status, 2u);
  EXPECT_EQ(sense.sense[2], 2);
  EXPECT_EQ(sense.sense[12], 0x3A);
  EXPECT_EQ(sense.sense[13], 0x01);
  // An adapter error with no sense becomes kComsStatusNoAnswer, and the sense bytes left over from
  // the previous call are cleared.
  ComsCommandRecord sync = Record({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(COMS_Cmd(0, &sync, &sense, nullptr), 0);
  EXPECT_EQ(sense.status, kComsStatusNoAnswer);
  EXPECT_EQ(sense.sense[2], 0);
  // A device that is no longer there is told apart from one that failed.
  for (int op : {0x1E, 0x1B}) {
    // Both a lost adapter device and ENODEV map to kComsStatusGone, with the sense cleared.
    ComsCommandRecord lost = Record({op, 0, 0, 0, 0, 0});
    EXPECT_EQ(COMS_Cmd(0, &lost, &sense, nullptr), 0);
    EXPECT_EQ(sense.status, kComsStatusGone) << op;
    EXPECT_EQ(sense.sense[2], 0);
  }
  // A timeout is told apart from a lost device: neither has sense data.
  ComsCommandRecord close = Record({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(COMS_Cmd(0, &close, &sense, nullptr), 0);
  EXPECT_EQ(sense.status, kComsStatusTimedOut);
  EXPECT_EQ(sense.sense[12], 0);
  // This is a 12-byte read into 2352 bytes. The log shows the length as B0930, which is 2352 in
  // hex.
  ComsCommandRecord rd = Record({0xBE, 0, 0, 0, 0, 0x10, 0, 0, 1, 0xF8, 0, 0});
  DWORD two = 2352;
  std::vector<BYTE> big(2352);
  EXPECT_EQ(COMS_CmdRead(0, &rd, nullptr, nullptr, big.data(), &two), 1);

  const auto lines = LogTexts();
  // regex_match must match the whole log line, so the column padding in each pattern counts.
  auto find = [&](const std::string& re) {
    for (const auto& l : lines) {
      if (std::regex_match(l, std::regex(re))) return true;
    }
    return false;
  };
  // In a start line, the direction is "IN " for reads and " - " for no data. The CDB length is
  // given in decimal (06, 10, 12), the bytes in hex separated by backslashes, and padding aligns
  // the T and B fields.
  EXPECT_TRUE(find(R"(00 IN  06\[12\\00\\00\\00\\40\\00\]                   T1234 B0040 START)"));
  EXPECT_TRUE(find(R"(00 12 SUCCESS [0-9]+\.[0-9]ms elapsed)"));
  EXPECT_TRUE(find(R"(00  -  06\[00\\00\\00\\00\\00\\00\]                   T0000 B0000 START)"));
  // A failure with sense shortens "elapsed" to "elap" and prints the sense bytes in hex. The key
  // byte is bracketed, and the ASC/ASCQ pair is bracketed.
  EXPECT_TRUE(find(R"(00 00 FAILED [0-9]+\.[0-9]ms elap 7000<02>000000000a00000000<3a01> 02 00)"));
  EXPECT_TRUE(find(R"(00  -  10\[35\\00\\00\\00\\00\\00\\00\\00\\00\\00\]       T0000 B0000 START)"));
  EXPECT_TRUE(find(R"(00 35 FAILED [0-9]+\.[0-9]ms elapsed NO SENSE AVAILABLE)"));
  EXPECT_TRUE(find(R"(00 5b FAILED [0-9]+\.[0-9]ms elapsed TIMEOUT)"));
  EXPECT_TRUE(find(R"(00 1e FAILED [0-9]+\.[0-9]ms elapsed DEVICE GONE)"));
  EXPECT_TRUE(find(R"(00 1b FAILED [0-9]+\.[0-9]ms elapsed DEVICE GONE)"));
  EXPECT_TRUE(find(R"(00 IN  12\[be\\00\\00\\00\\00\\10\\00\\00\\01\\f8\\00\\00\] T0000 B0930 START)"));
}

// A command the drive took but whose outcome the transport could not keep
// (a simulated recorder's folder that cannot take its image) carries the
// system's error as its kind and names the file, apart from every failure
// of the drive or the disc: never a WRITE ERROR, never a device gone (not
// even for ENOENT), never busy. A drive's own WRITE ERROR stays one.
TEST_F(ComsTest, AFileTheTransportCannotWriteIsToldWithItsKindAndItsFile) {
  // The expected text splits the path at its last slash: the file name disc-0001.bin and the
  // folder /media/full/recorder are named separately, followed by the errno's system message.
  FakeTransport* t = Install(1);
  const std::string file = "/media/full/recorder/disc-0001.bin";
  struct Case {
    int error;  // 0: the drive's own WRITE ERROR sense
    std::string said;
  } cases[] = {
      {ENOSPC, "HOST WRITE FAILED: cannot write disc-0001.bin in the simulated recorder's folder "
               "'/media/full/recorder': No space left on device"},
      {EDQUOT, "HOST WRITE FAILED: cannot write disc-0001.bin in the simulated recorder's folder "
               "'/media/full/recorder': Disk quota exceeded"},
      {ENOENT, "HOST WRITE FAILED: cannot write disc-0001.bin in the simulated recorder's folder "
               "'/media/full/recorder': No such file or directory"},
      {0, "WRITE ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The lambda captures the loop's case by reference, so each pass answers with that pass's
    // error.
    t->answer = [&](const vexa::scsi::Command&) {
      Result r;
      if (c.error) {
        r.sysError = c.error;
        r.hostFile = file;
      } else {
        r.status = 2;
        r.senseValid = true;
        vexa::scsi::MakeSense(r.sense, 3, 0x0C, 0x00);
      }
      return r;
    };
    ComsCommandRecord write = Record({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    BYTE data[2048] = {};
    DWORD length = sizeof data;
    ComsSenseRecord sense;
    std::memset(&sense, 0x55, sizeof sense);
    // CmdWrite answers 0 for both the host-file failures and the drive's own sense.
    EXPECT_EQ(COMS_CmdWrite(0, &write, &sense, nullptr, data, &length), 0);
    // ComsHostErrno recovers the errno from the sense record, and gives 0 when the failure came
    // from the drive.
    EXPECT_EQ(ComsHostErrno(sense), c.error);
    EXPECT_EQ(discpak::SenseMessage(sense, 0), c.said);
    // None of the four outcomes asks for a retry.
    EXPECT_EQ(discpak::RetryFor(sense), discpak::SenseRetry::kNone);
    if (c.error) {
      // For a host failure, the status carries the errno, the device keeps the file path for
      // COMS_GetHostFailure, and every sense byte is zeroed over the 0x55 fill. Without sense
      // bytes, the failure cannot be taken for write protection.
      EXPECT_EQ(sense.status, ComsHostErrorStatus(c.error));
      EXPECT_EQ(std::string(COMS_GetHostFailure(0)), file);
      for (BYTE b : sense.sense) EXPECT_EQ(b, 0);
      EXPECT_FALSE(discpak::WriteProtected(sense));
    }
  }
  // Only the ENOSPC pass is looked for in the log; its kind is written as "HOST FILE:" followed by
  // the system message.
  const std::regex logged(R"(00 2a FAILED [0-9]+\.[0-9]ms elapsed HOST FILE: No space left on device)");
  const auto lines = LogTexts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, logged); }));
}

TEST_F(ComsTest, EachCommandGetsItsTimeout) {
  FakeTransport* t = Install(1);
  // The transport records the calls in the order they were sent. The first four opcodes must get
  // 600000 ms (ten minutes) and the last three 30000 ms.
  for (int op : {0x35, 0x5B, 0xA1, 0x04, 0x2A, 0x00, 0x43}) {
    ComsCommandRecord c = Record({op, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    COMS_Cmd(0, &c, nullptr, nullptr);
  }
  ASSERT_EQ(t->calls.size(), 7u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t->calls[i].timeoutMs, 600000u) << i;
  for (int i = 4; i < 7; ++i) EXPECT_EQ(t->calls[i].timeoutMs, 30000u) << i;
}

TEST_F(ComsTest, LengthsFromTheDeviceAreChecked) {
  FakeTransport* t = Install(1);
  t->answer = [](const vexa::scsi::Command& c) {
    Result r;
    // Only 16 bytes come back, with the vendor in bytes 8 to 15.
    if (c.cdb[0] == 0x12) {
      // A device that sends only part of its identification.
      std::memset(c.data, 0, c.length);
      std::memcpy(c.data + 8, "SHORTVEN", 8);
      r.transferred = 16;
    } else {
      // The device claims to have transferred 100 bytes more than the buffer it was given.
      r.transferred = c.length + 100;  // more than was asked for
    }
    return r;
  };
  char inquiry[29];
  std::memset(inquiry, 'x', sizeof inquiry);
  // The 'x' fill shows that the string is terminated after "SHORTVEN": nothing past the 16
  // transferred bytes is used as product or revision.
  ASSERT_EQ(COMS_LogInquiry(0, inquiry), 1);
  EXPECT_STREQ(inquiry, "SHORTVEN");
  ComsCommandRecord c = Record({0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0});
  BYTE buf[4];
  DWORD len = 4;
  // The call still succeeds, but the overlong count is not believed and the length comes back as
  // 0.
  EXPECT_EQ(COMS_CmdRead(0, &c, nullptr, nullptr, buf, &len), 1);
  EXPECT_EQ(len, 0u);
}

TEST_F(ComsTest, DeviceInformationAndBlocking) {
  FakeTransport* t = Install(2);
  t->answer = [](const vexa::scsi::Command& c) {
    Result r;
    if (c.cdb[0] == 0x5A) {
      std::memset(c.data, 0, c.length);
      c.data[8] = 0xAA;  // page 0x2A with its PS bit
    }
    r.transferred = c.length;
    return r;
  };
  // Device 1 reports adapter 1 and target 2. Its mode page was found at byte 8 (0xAA is 0x80 |
  // 0x2A), so isScsi is 0 even though the text says "SCSI". Device 2 does not exist and gets null.
  ComsDeviceInfo* info = COMS_GetDeviceInfo(1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->hostAdapter, 1u);
  EXPECT_EQ(info->targetId, 2u);
  EXPECT_EQ(info->isScsi, 0u);  // the page was found where an ATAPI device puts it
  EXPECT_STREQ(info->text, "SCSI");
  EXPECT_EQ(COMS_GetDeviceInfo(2), nullptr);
  EXPECT_TRUE(LogHas("COMS_CheckATAPI: 01 result 1"));

  // Mode 2 is refused with 0 and never reaches the transport. Modes 1 and 0 succeed and reach the
  // transport in order as exclusive true and then false.
  EXPECT_EQ(COMS_BlockDevice(0, 2), 0);
  EXPECT_TRUE(t->exclusive.empty());
  EXPECT_EQ(COMS_BlockDevice(0, 1), 1);
  EXPECT_EQ(COMS_BlockDevice(0, 0), 1);
  EXPECT_EQ(t->exclusive, (std::vector<bool>{true, false}));
  EXPECT_EQ(COMS_SetDeviceMode(0, 1), 1);
  EXPECT_EQ(COMS_CheckDeviceMode(0), 1);
}

// Two threads sending to one device never have two commands in the
// transport at once.
TEST_F(ComsTest, OneCommandAtATimePerDevice) {
  FakeTransport* t = Install(2);
  // The workers put their device number in cdb[1], which lets the answer count how many commands
  // are inside the transport for each device. The yields widen the window in which an overlap
  // could show.
  std::atomic<int> inside[2] = {0, 0};
  std::atomic<bool> overlap{false};
  t->answer = [&](const vexa::scsi::Command& c) {
    const int device = c.cdb[1];
    if (inside[device].fetch_add(1) != 0) overlap = true;
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    inside[device].fetch_sub(1);
    Result r;
    r.transferred = c.length;
    return r;
  };
  auto worker = [&](int device) {
    for (int i = 0; i < 300; ++i) {
      ComsCommandRecord c = Record({0x00, device, 0, 0, 0, 0});
      COMS_Cmd(device, &c, nullptr, nullptr);
    }
  };
  {
    // Two threads per device each send 300 commands. The jthreads join when the block ends, so the
    // checks below see all 1200 calls.
    std::jthread a(worker, 0), b(worker, 0), c(worker, 1), d(worker, 1);
  }
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(t->calls.size(), 1200u);
}

}  // namespace
