// The disc creation run (CreateVCD): the settings still unset, the rejected
// pictures, the extra files, then the burn flow's premaster, burn and
// further copies; and the interface's burn speed methods.
#include "core/VEXACore1.h"

namespace vexa::core {

using namespace vexa::com;

// ---- the run --------------------------------------------------------------------------------

bool CVEXACore1::DoCreateVCD(std::int16_t testMode, std::int16_t verify, std::int16_t burnSafe) {
  // The three burn options are stored before any check, so they hold the caller's values even when
  // the run stops early; BurnDiscs reads them from these fields at the end.
  testMode_ = testMode;
  verify_ = verify;
  burnSafe_ = burnSafe;
  // A missing driver and a driver with no engine stop the run alike, with VEXACoreFailure, before
  // any setting or file is touched.
  if (!driver_ || !driver_->HasEngine()) {
    flow_.SetCode(VEXACoreFailure);
    return flow_.FailCall("CVEXACore1::CreateVCD - Init must be called first.");
  }
  // What the work folder had no room for is not left off the disc.
  if (workFolderFull_) {
    flow_.SetCode(VEXACoreInsufficientTempSpace);
    return flow_.FailCall("CVEXACore1::CreateVCD - The temporary folder " + tempPath_ +
                          " had no room left for what was added; no disc is made without it.");
  }

  // Each setting the caller never set gets its default here, before anything else is prepared: the
  // stored file system, a five-second still delay and a two-second title time. Only a failed set
  // stops the run.
  if (!fileSystemSet_ && !DoSetFileSystemSupport(fileSystem_)) {
    return flow_.FailCall("CVEXACore1::CreateVCD - SetFileSystemSupport call failed.", true);
  }
  if (!stillDelaySet_ && !DoSetStillDelay(5)) {
    return flow_.FailCall(Format("CVEXACore1::CreateVCD - Still Delay not set; using default:%d.", 5), true);
  }
  if (!stillTitleTimeSet_ && !DoSetStillTitleVisibleTime(2)) {
    return flow_.FailCall(Format("CVEXACore1::CreateVCD - StillTitleVisibleTime not set; using default:%d.", 2), true);
  }
  // TV system and paper size come from GetTVSystem and GetPaperSize when those answer, else NTSC
  // and Letter; a failed get is only logged, and only a failed set ends the run.
  if (!tvSystemSet_) {
    LONG tv = VEXACoreTVNTSC;
    if (!GetTVSystem(&tv)) {
      util_.LogError("CVEXACore1::CreateVCD - Cannot Get a TV System. Using Default.", false);
      tv = VEXACoreTVNTSC;
    }
    if (!DoSetTVSystem(tv)) return flow_.FailCall("CVEXACore1::CreateVCD - TV System Not set; using default NTSC.", true);
  }
  if (!paperSizeSet_) {
    LONG paper = VEXACorePaperSizeLetter;
    if (!GetPaperSize(&paper)) {
      util_.LogError("CVEXACore1::CreateVCD - Cannot GetPaperSize. Using default.", false);
      paper = VEXACorePaperSizeLetter;
    }
    if (!DoSetPaperSize(paper)) return flow_.FailCall("CVEXACore1::CreateVCD - SetPaperSize call failed.", true);
  }
  // The album's music that will not play, and nothing in its place: the
  // question whether to go on without music comes now.
  if (!SettleAlbumMusic()) {
    // A cancel is reported as the user's choice, not as a failure; any other failure returns false
    // as it is, with no line added here.
    if (flow_.Code() == VEXACoreCancelled) return flow_.Cancel("CVEXACore1::CreateVCD - User pressed Cancel.");
    return false;
  }
  if (!DealWithInvalidStills()) return flow_.FailCall("CVEXACore1:CreateVCD - DealWithInvalidStills call failed.");
  if (!AddExtraODFiles()) return flow_.FailCall("CVEXACore1::CreateVCD - AddExtraODFiles call failed.");
  // The flow prepares the image first, then settles the burn speed; CheckBurnSpeed may write
  // burnSpeed_ and burnSpeedSet_, and BurnSettings is built from them only after that.
  BurnFlow flow = MakeBurnFlow();
  if (!flow.PrepareVCD()) return flow_.FailCall("CVEXACore1::CreateVCD - PrepareVCD call failed.");
  if (!flow.CheckBurnSpeed(&burnSpeed_, &burnSpeedSet_)) {
    return flow_.FailCall("CVEXACore1::CreateVCD - CheckBurnSpeed call failed.");
  }

  return flow.BurnDiscs(BurnSettings{burnSpeed_, testMode_, verify_, burnSafe_});
}

HRESULT CVEXACore1::DoGetDriveSpeeds(VARIANT* driveSpeeds) {
  // The code starts at success on each call. A null out-pointer returns E_POINTER and leaves it
  // there, while a missing driver and a failed query both set VEXACoreFailure.
  flow_.SetCode(VEXACoreSuccess);
  if (!driveSpeeds) return E_POINTER;
  if (!driver_ || !driver_->GetDriveSpeeds(driveSpeeds)) {
    flow_.SetCode(VEXACoreFailure);
    flow_.ReportProblem();
    return Fail("CVEXACore1::GetDriveSpeeds - ODBase GetDriveSpeeds call failed.");
  }
  return S_OK;
}

HRESULT CVEXACore1::DoGetMaxBurnSpeed(LONG* maxSpeed) {
  flow_.SetCode(VEXACoreSuccess);
  if (!maxSpeed) return E_POINTER;
  if (!driver_ || !driver_->GetMaxBurnSpeed(maxSpeed)) {
    flow_.SetCode(VEXACoreFailure);
    flow_.ReportProblem();
    return Fail("CVEXACore1::GetMaxBurnSpeed - ODBase GetMaxBurnSpeed call failed.");
  }
  return S_OK;
}

bool CVEXACore1::DoSetBurnSpeed(LONG burnSpeed) {
  flow_.SetCode(VEXACoreSuccess);
  // Zero and negative speeds are refused: 0 sets VEXACoreInvalidBurnSpeed and leaves burnSpeed_ as
  // it was. A positive speed is stored and marked set, and the run hands both fields to
  // CheckBurnSpeed.
  if (burnSpeed <= 0) {
    flow_.SetCode(VEXACoreInvalidBurnSpeed);
    return flow_.FailCall(Format("CVEXACore1::SetBurnSpeed - Burn speed must be positive. Speed set = %d.", static_cast<int>(burnSpeed)));
  }
  burnSpeed_ = burnSpeed;
  burnSpeedSet_ = true;
  return true;
}

}  // namespace vexa::core
