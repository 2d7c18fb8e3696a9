/*
 * Fills the settings page's state from the session album, the locale, the burner and the settings
 * file, and stores it back. Load sets the delay and TV system, LoadSpeeds builds the writer's
 * speed list and chosen index, and Save writes the delay and TV system to the album and the chosen
 * speed to the settings file. IsNTSC answers from the album alone. A missing album, burner or
 * settings file is handled like a failed call: it is logged or skipped.
 */
#include "wizard/state/DiscSettings.h"

#include <algorithm>

#include "wizard/common/WizUtil.h"
#include "wizard/session/ODVisual.h"
#include "wizard/session/SettingsFile.h"
#include "wizard/session/WizXML.h"

namespace vexa::wiz {

void DiscSettings::Load(const WizServices& wiz, const std::function<void()>& failed) {
  bool reported = false;
  // Both album reads share this, so a page that sees two failures still gets only one failed call.
  auto report = [&] {
    if (!reported && failed) failed();
    reported = true;
  };
  // Reset first so that a failed read leaves the default rather than an earlier load's value.
  delay = kDefaultDelay;
  LONG stored = -1;
  if (!wiz.sessionAlbum || !wiz.sessionAlbum->GetStillDelay(&stored)) {
    wiz.LogError("CvexaPropPageSetupSettings::OnInitDialog() - CVexaWizXML::GetStillDelay() call failed", false);
    report();
  } else {
    // Only the listed delays can be chosen; any other shows the default,
    // the delay the disc is then made with.
    delay = static_cast<int>(DiscStillDelay(stored));
    // A negative stored value means none was set, so only a real out-of-range value is logged: 12
    // gives 5 and a log line, while -1 gives 5 with no log line.
    if (stored >= 0 && delay != stored) {
      wiz.LogInfo(Format("CvexaPropPageSetupSettings::OnInitDialog() - Stored delay %d is outside 2 to 10; "
                         "showing 5.",
                         static_cast<int>(stored)));
    }
  }
  // The locale's TV system, starting from NTSC, is what the page shows unless the album names a
  // known system.
  LONG localeTv = VEXAWizTVNTSC;
  if (!LocaleTVSystem(wiz, &localeTv))
    wiz.LogError("CvexaPropPageSetupSettings::OnInitDialog - Call to IVEXALocUtil::get_TVSystem() failed.", true);
  pal = localeTv == VEXAWizTVPAL;
  LONG tv = VEXAWizTVINVALID;
  // A failed read, or an album value outside NTSC to SECAM, keeps the locale's choice.
  if (!wiz.sessionAlbum || !wiz.sessionAlbum->GetTVSystem(&tv)) {
    wiz.LogError("CvexaPropPageSetupSettings::OnInitDialog() - CVexaWizXML::GetTVSystem() call failed", false);
    report();
  } else if (tv >= VEXAWizTVNTSC && tv <= VEXAWizTVSECAM) {
    // SECAM is made as PAL, FILM as NTSC.
    pal = MapTVSystem(tv) == VEXAWizTVPAL;
  }
}

bool DiscSettings::LoadSpeeds(const WizServices& wiz, const std::function<void()>& listed) {
  speeds.clear();
  speedIndex = -1;
  CVexaODVisual* burner = wiz.burner.get();
  // fallback starts at 2 and takes the driver's default when there is a burner. It is the one
  // speed offered whenever the list cannot be built.
  LONG fallback = 2;
  if (burner) burner->GetDefaultBurnSpeed(&fallback);
  // Leaves a one-entry list holding fallback and selects it, tells the page before logging, and
  // returns false.
  auto single = [&](const char* problem) {
    speeds.assign(1, fallback);
    speedIndex = 0;
    if (listed) listed();
    wiz.LogError(problem, false);
    return false;
  };
  std::vector<LONG> found;
  if (!burner || !burner->GetDriveSpeeds(&found))
    return single("CvexaPropPageSetupSettings::OnSetActive - ODVisual GetDriveSpeeds call failed.");
  if (found.empty()) return single("CvexaPropPageSetupSettings::OnSetActive - ODVisual No drive speeds available.");
  speeds = found;
  // The stored choice, or fallback when there is no settings file, is matched by the driver to a
  // speed it offers.
  long stored = fallback;
  if (wiz.settings) wiz.settings->ReadNumber("settings", "selectedBurnSpeed", &stored);
  LONG match = 0;
  if (!burner->GetBurnSpeed(static_cast<LONG>(stored), &match))
    return single("CvexaPropPageSetupSettings::OnSetActive - ODVisual GetBurnSpeed() call failed for autodefault.");
  auto it = std::find(speeds.begin(), speeds.end(), match);
  bool ok = true;
  if (it != speeds.end()) {
    speedIndex = static_cast<int>(it - speeds.begin());
  } else {
    // A match that is not in the list selects the first entry and returns false, but listed is
    // still called.
    speedIndex = 0;
    wiz.LogError("CvexaPropPageSetupSettings::OnSetActive - Using slowest speed.", false);
    ok = false;
  }
  if (listed) listed();
  return ok;
}

void DiscSettings::Save(const WizServices& wiz, const std::function<void()>& failed) const {
  bool reported = false;
  // Both album writes are tried even if the first fails, and failed fires at most once.
  if (!wiz.sessionAlbum || !wiz.sessionAlbum->SetStillDelay(delay)) {
    wiz.LogError("CvexaPropPageSetupSettings::SaveSettings() - CVexaWizXML::SetStillDelay() call failed", false);
    if (failed) failed();
    reported = true;
  }
  if (!wiz.sessionAlbum || !wiz.sessionAlbum->SetTVSystem(pal ? VEXAWizTVPAL : VEXAWizTVNTSC)) {
    wiz.LogError("CvexaPropPageSetupSettings::SaveSettings() - CVexaWizXML::SetTVSystem() call failed", false);
    if (!reported && failed) failed();
  }
  // The speed is written only for an index inside the list. For example, speeds {4, 8, 16} with
  // index 2 stores 16, while -1 writes nothing.
  if (speedIndex >= 0 && speedIndex < static_cast<int>(speeds.size()) && wiz.settings)
    wiz.settings->WriteNumber("settings", "selectedBurnSpeed", speeds[static_cast<std::size_t>(speedIndex)]);
}

bool IsNTSC(const WizServices& wiz) {
  LONG tv = VEXAWizTVNTSC;
  // A failed read answers NTSC.
  if (!wiz.sessionAlbum || !wiz.sessionAlbum->GetTVSystem(&tv)) {
    wiz.LogError("CvexaPropPageSetupSettings::IsNTSC() - CVexaWizXML::GetTVSystem() call failed", true);
    return true;
  }
  // An album without a TV system is made in the locale's, as the settings
  // page shows it, whether or not that page was ever shown.
  return DiscTVSystem(wiz, tv, "CvexaPropPageSetupSettings::IsNTSC() - Call to IVEXALocUtil::get_TVSystem() failed.") !=
         VEXAWizTVPAL;
}

}  // namespace vexa::wiz
