/*
 * Builds the finish page's plain-text summary of the disc: picture count, title lines, music,
 * display time, recording speed, video format and CD writer, each under a resource string with an
 * English fallback, with lines separated by CRLF. Every album read is required: a failure is
 * logged and returns false, and *out is untouched because it is assigned only at the end. The
 * burner and settings file are optional, and the speed block also writes the speed it shows back
 * to the settings file.
 */
#include "wizard/state/DiscSummary.h"

#include <cstring>
#include <utility>

#include "platform/base/Text.h"
#include "wizard/common/FilePaths.h"
#include "wizard/common/WizUtil.h"
#include "wizard/session/ODVisual.h"
#include "wizard/session/SettingsFile.h"
#include "wizard/session/WizXML.h"

namespace vexa::wiz {

// Puts number in place of the first "%ld" in text, or failing that the first "%d", and otherwise
// appends it: "%ldx" with 8 gives "8x", and "Speed" with 8 gives "Speed8".
std::string FormatCountText(std::string text, long long number) {
  for (const char* token : {"%ld", "%d"}) {
    const std::size_t at = text.find(token);
    if (at != std::string::npos) return text.replace(at, std::strlen(token), std::to_string(number));
  }
  return text + std::to_string(number);
}

bool BuildDiscSummary(const WizServices& wiz, std::string* out) {
  CVexaWizXML* album = wiz.sessionAlbum.get();
  CVexaODVisual* burner = wiz.burner.get();
  auto fail = [&wiz](const char* text) {
    wiz.LogError(text, false);
    return false;
  };
  std::string s;
  LONG count = 0;
  // A missing album fails here, so the later album calls need no null check.
  if (!album || !album->GetImageCount(&count))
    return fail("CvexaPropPageFinish::GetSummary - CVexaWizXML::GetImageCount() call failed");
  s += wiz.LoadString(44, "Number of Images: ") + std::to_string(count) + "\r\n\r\n";
  std::string l[3];
  if (!album->GetTitleLines(&l[0], &l[1], &l[2]))
    return fail("CvexaPropPageFinish::GetSummary - CVexaWizXML::GetTitleLines() call failed");
  const std::pair<int, const char*> labels[3] = {{161, "Title1: "}, {4474, "Title2: "}, {4475, "Title3: "}};
  for (int i = 0; i < 3; ++i) {
    // Each line as the title picture draws it: on one line, its breaks,
    // tabs and runs of spaces one space; a line that draws nothing is none.
    const std::string shown = base::FoldWhiteSpace(l[i]);
    s += wiz.LoadString(labels[i].first, labels[i].second) + (shown.empty() ? wiz.LoadString(88, "none") : shown) +
         "\r\n";
  }
  s += "\r\n";
  std::string track;
  DATE date = 0;
  bool present = false;
  if (!album->GetFirstAudioTrack(&track, &date, &present))
    return fail("CvexaPropPageFinish::GetSummary - CVexaWizXML::GetFirstAudioTrack() call failed");
  // Only the file name of the first track is shown; no track, or an empty path, shows none.
  s += wiz.LoadString(45, "Music: ") +
       (!present || track.empty() ? wiz.LoadString(88, "none") : CvexaPath(track).GetFileName()) + "\r\n\r\n";
  LONG delay = 5;
  if (!album->GetStillDelay(&delay))
    return fail("CvexaPropPageFinish::GetSummary - CVexaWizXML::GetStillDelay() call failed");
  // The delay the disc is made with.
  s += wiz.LoadString(50, "Display Time: ") + std::to_string(DiscStillDelay(delay)) + "\r\n";

  // The shown speed starts at the driver's default (2 without a burner), is replaced by a stored
  // choice, and is then matched by the driver to a speed it offers.
  long stored = 0;
  LONG speed = 2;
  if (burner) burner->GetDefaultBurnSpeed(&speed);
  if (wiz.settings && wiz.settings->ReadNumber("settings", "selectedBurnSpeed", &stored))
    speed = static_cast<LONG>(stored);
  LONG matched = speed;
  if (burner && burner->GetBurnSpeed(speed, &matched)) speed = matched;
  else if (burner && burner->IsDriveReady()) return fail("CvexaPropPageFinish::GetSummary - GetBurnSpeed call failed.");
  // The shown speed becomes the stored choice: a stored 12 that the driver matches to 8 is saved
  // as 8.
  if (wiz.settings) wiz.settings->WriteNumber("settings", "selectedBurnSpeed", speed);
  s += wiz.LoadString(49, "Recording Speed: ") + FormatCountText(wiz.LoadString(4499, "%ldx"), speed) + "\r\n";

  LONG tv = 0;
  if (!album->GetTVSystem(&tv)) return fail("CvexaPropPageFinish::GetSummary - CVexaWizXML::GetTVSystem() call failed");
  // One mapping everywhere: FILM is made as NTSC, SECAM as PAL, and an
  // album without a TV system in the locale's.
  const LONG made =
      DiscTVSystem(wiz, tv, "CvexaPropPageFinish::GetSummary - Call to IVEXALocUtil::get_TVSystem() failed.");
  s += made == VEXAWizTVPAL ? wiz.LoadString(48, "Video CD Format: PAL/SECAM")
                            : wiz.LoadString(47, "Video CD Format: NTSC");
  std::string writer;
  // A missing or blank writer description is logged but does not fail the summary; the line shows
  // None instead.
  if (!burner || !burner->GetDriveDescription(&writer) || writer.empty()) {
    wiz.LogError("CvexaPropPageFinish::GetSummary - Visual::GetDriveDescription() call failed", false);
    writer = wiz.LoadString(88, "None");
  }
  s += "\r\n" + wiz.LoadString(46, "CD Writer") + ": " + writer + "\r\n\r\n\r\n";
  *out = s;
  return true;
}

}  // namespace vexa::wiz
