// Whether a window system can be reached now, asked without opening a
// window: Qt ends the process when the display it is given does not answer,
// so a program asks first and uses the terminal (or says why) instead.
#pragma once

#include <string>

namespace vexa::display {

// True when DISPLAY names an X server that accepts a connection, or
// WAYLAND_DISPLAY names a compositor socket that does. Nothing is connected
// when neither is set.
bool DisplayReachable();

// True when Qt can open the platform it would use: QT_QPA_PLATFORM names
// an installed one that needs no display server (offscreen, minimal, ...),
// or the display server it needs is reachable (DisplayReachable).
bool QtPlatformUsable();

// Why Qt cannot open the platform it would use, as a sentence ending in a
// full stop; "" when it can. A QT_QPA_PLATFORM that names no installed
// platform is told with the ones that are installed.
std::string QtPlatformProblem();

// For a program that draws its window into a picture only (a screenshot),
// which needs no display: Qt is made to draw offscreen (QT_QPA_PLATFORM is
// set to "offscreen") unless QT_QPA_PLATFORM already names a platform that
// can be opened. Call before Qt starts.
void DrawOffscreenUnlessChosen();

// For a demo program that shows a window, or only draws it into a picture
// when a screenshot is asked for: with a screenshot, Qt is made to draw
// offscreen (DrawOffscreenUnlessChosen) and "" is returned; without one,
// the line `program` says when Qt cannot open its platform (the cause and
// how to run it), "" when it can. Call before Qt starts: Qt ends the
// process when it cannot open its platform.
std::string WindowRefusal(const char* program, bool screenshot);

}  // namespace vexa::display
