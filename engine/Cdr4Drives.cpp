/*
 * Adapts the recorder library's drive and log function tables to the engine's DriveAccess
 * interface. MakeCdr4DriveAccess checks the two tables, looks up four optional transport functions
 * by name in a module, and hands everything to one adapter object. Each adapter method
 * reinterprets the engine's opaque DriveHandle as the recorder's drive object and forwards to the
 * matching table entry, returning its result unchanged. Text results come back as std::string,
 * with a null C string mapped to "". An optional accessor that was not found makes its method
 * return "" or false instead of calling through.
 */
#include "engine/Cdr4Drives.h"

#include <cstring>

#include "disclib/recorder/CDR4BASE.h"
#include "disclib/recorder/CDR4COMS.h"
#include "platform/base/Module.h"

namespace vexa::engine {

namespace {

// The recorder layer's drive objects behind the engine's drive access: the
// "CDR4BASE" entries for the drives, "CDR4COMS" for the log, and the drive
// objects' own interface where the engine reads the disc (table of contents)
// directly. A drive's path is the transport's device path of its number.
class Cdr4DriveAccess final : public DriveAccess {
 public:
  // Every function pointer may be null; each method that uses one checks it first.
  Cdr4DriveAccess(CDR4BASE* base, CDR4COMS* coms, const char* (*devicePath)(LONG), const char* (*problem)(),
                  LONG (*logHeld)(), const char* (*logProblem)())
      : base_(base),
        coms_(coms),
        devicePath_(devicePath),
        problem_(problem),
        logHeld_(logHeld),
        logProblem_(logProblem) {}

  // A DriveHandle is never a separate object: it is the recorder's drive pointer from CreateDrive,
  // cast back here for every call.
  static I_CDRClass* D(DriveHandle* d) { return reinterpret_cast<I_CDRClass*>(d); }

  // The table's drive pointer is handed out as the engine's opaque handle, so a null drive from
  // the table reaches the caller as a null handle.
  DriveHandle* CreateDrive(std::int32_t device) override {
    return reinterpret_cast<DriveHandle*>(base_->CDR4_CreateDrive(device));
  }
  void DeleteDrive(DriveHandle* drive) override {
    // A null handle is ignored, so deleting a drive whose creation failed does nothing.
    if (drive) base_->CDR4_DeleteDrive(D(drive));
  }
  std::string GetDrivePath(DriveHandle* drive) override {
    // The path comes from the drive's number, not from the drive object. With no accessor, or an
    // accessor that answers null, the path is "".
    const char* p = devicePath_ ? devicePath_(base_->CDR4_GetDriveNum(D(drive))) : nullptr;
    return p ? p : "";
  }
  std::int32_t GetDriveNum(DriveHandle* d) override { return base_->CDR4_GetDriveNum(D(d)); }
  std::int32_t GetDriveCaps(DriveHandle* d) override {
    return static_cast<std::int32_t>(base_->CDR4_GetDriveCaps(D(d)));
  }
  std::int32_t GetInquiry(DriveHandle* d, char* text32) override { return base_->CDR4_GetInquiry(D(d), text32); }
  std::int32_t GetDriveStatus(DriveHandle* d) override { return base_->CDR4_GetDriveStatus(D(d)); }
  std::int32_t ReadCD(DriveHandle* d, std::int32_t start, std::int32_t count, void* buffer, std::int32_t type,
                      std::int32_t size) override {
    return base_->CDR4_ReadCD(D(d), start, count, buffer, type, size);
  }
  std::int32_t ReadSpeedQuery(DriveHandle* d, std::int32_t code) override {
    return base_->CDR4_ReadSpeedQuery(D(d), code);
  }
  std::int32_t SpeedQuery(DriveHandle* d, std::int32_t code) override { return base_->CDR4_SpeedQuery(D(d), code); }
  std::int32_t SetBlocking(DriveHandle* d, std::int32_t type) override { return base_->CDR4_SetBlocking(D(d), type); }
  std::int32_t Eject(DriveHandle* d) override { return base_->CDR4_Eject(D(d)); }
  std::int32_t Load(DriveHandle* d) override { return base_->CDR4_Load(D(d)); }
  std::int32_t LockDrive(DriveHandle* d) override { return base_->CDR4_LockDrive(D(d)); }
  std::int32_t UnlockDrive(DriveHandle* d) override { return base_->CDR4_UnlockDrive(D(d)); }
  std::int32_t ReadDiscInfo(DriveHandle* d, std::uint8_t* buffer32) override {
    // The 32-byte disc information is filled through the table's IsDiscBlank entry, and its result
    // is returned as is.
    return base_->CDR4_IsDiscBlank(D(d), buffer32);
  }
  // The table of contents is read through the drive object's own ReadTOC method rather than a
  // table entry; the buffer must hold 804 bytes.
  std::int32_t ReadTOC(DriveHandle* d, std::uint8_t* buffer804) override { return D(d)->ReadTOC(buffer804); }
  std::int32_t ReadATIP(DriveHandle* d, std::uint8_t* buffer32) override {
    // The buffer's size, 32 bytes, is passed by address to the ATIP query together with the
    // buffer.
    DWORD length = 32;
    return base_->CDR4_QueryDisc(D(d), CDRQ_ATIP, &length, buffer32);
  }
  std::int32_t ReadTrackInfo(DriveHandle* d, std::int32_t track, std::uint8_t* buffer36) override {
    return base_->CDR4_ReadTrackInfo(D(d), track, buffer36);
  }
  std::int32_t StartTAO(DriveHandle* d, std::int32_t track, std::int32_t type, std::int32_t flags,
                        const std::uint8_t* code16, const std::uint8_t* subheader8) override {
    return base_->CDR4_StartTAO(D(d), track, type, flags, code16, subheader8);
  }
  std::int32_t WriteTAO(DriveHandle* d, std::int32_t sectorSize, std::int32_t count,
                        const std::uint8_t* data) override {
    return base_->CDR4_WriteTAO(D(d), sectorSize, count, data);
  }
  std::int32_t FinishTAO(DriveHandle* d) override { return base_->CDR4_FinishTAO(D(d)); }
  std::int32_t AbortTAO(DriveHandle* d) override { return base_->CDR4_AbortTAO(D(d)); }
  std::int32_t CloseSession(DriveHandle* d, std::int32_t format, std::int32_t closeFlag) override {
    return base_->CDR4_CloseSession(D(d), format, closeFlag);
  }
  std::string GetLastError(DriveHandle* d) override {
    // A null sense record asks for the text only; a null answer becomes "".
    const char* text = base_->CDR4_GetLastError(D(d), nullptr);
    return text ? text : "";
  }
  int GetLastHostError(DriveHandle* d) override {
    ComsSenseRecord sense{};
    // The same call with a record fills in the sense data. A null text means no error is recorded,
    // and the result is 0; otherwise ComsHostErrno turns the sense data into a host error number.
    return base_->CDR4_GetLastError(D(d), &sense) ? ComsHostErrno(sense) : 0;
  }
  std::int32_t BlankDisc(DriveHandle* d, std::int32_t full) override { return base_->CDR4_BlankDisc(D(d), full); }
  std::int32_t IsIdle(DriveHandle* d) override { return base_->CDR4_IsIdle(D(d)); }

  std::string TransportProblem() override {
    const char* p = problem_ ? problem_() : nullptr;
    // Without the transport's problem accessor, or when it answers null, there is no problem text.
    return p ? p : "";
  }

  // The append flag reaches the log table as 1 or 0.
  void StartLog(const std::string& path, bool append) override { coms_->COMS_StartLog(path.c_str(), append ? 1 : 0); }
  void StopLog() override { coms_->COMS_StopLog(); }
  void Log(const std::string& text) override { coms_->COMS_Log(text.c_str()); }
  // False when the accessor was not found; otherwise any nonzero answer means another holder has
  // the log.
  bool LogHeldElsewhere() override { return logHeld_ && logHeld_() != 0; }
  std::string LogProblem() override {
    const char* p = logProblem_ ? logProblem_() : nullptr;
    return p ? p : "";
  }

 private:
  // Neither table is owned: the adapter keeps the raw pointers, and the caller must keep both
  // tables alive for as long as the adapter exists.
  CDR4BASE* base_;
  CDR4COMS* coms_;
  const char* (*devicePath_)(LONG);
  const char* (*problem_)();
  LONG (*logHeld_)();
  const char* (*logProblem_)();
};

}  // namespace

std::unique_ptr<DriveAccess> MakeCdr4DriveAccess(void* cdr4base, void* cdr4coms) {
  auto* base = static_cast<CDR4BASE*>(cdr4base);
  auto* coms = static_cast<CDR4COMS*>(cdr4coms);
  // Null is returned when either table is missing, or when the drive-creation or log-start entry
  // is empty; the other entries are not checked.
  if (!base || !coms || !base->CDR4_CreateDrive || !coms->COMS_StartLog) return nullptr;
  // The device path accessor of the transport, from the library already
  // loaded (it is not a word of the tables).
  base::Module module = base::Module::Load("discpakm2");
  // Each lookup may give a null pointer; the adapter accepts that, so a missing function only
  // disables its own method.
  auto path = module.Function<const char* (*)(LONG)>("COMS_GetDevicePath");
  auto problem = module.Function<const char* (*)()>("COMS_GetProblem");
  auto held = module.Function<LONG (*)()>("COMS_LogHeldElsewhere");
  auto logProblem = module.Function<const char* (*)()>("COMS_GetLogProblem");
  module.Release();
  // All four pointers are copied before the module is released, and the adapter keeps only those
  // copies.
  return std::make_unique<Cdr4DriveAccess>(base, coms, path, problem, held, logProblem);
}

}  // namespace vexa::engine
