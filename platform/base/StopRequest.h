// A request to stop the program: SIGTERM, SIGINT or SIGHUP. The handler only
// records the signal and wakes a watcher thread; the program notices the
// request where it looks for a cancel (StopSignal), unwinds through its
// normal cleanup (which removes its temporary folders and releases the
// drive) and ends with 128 + N.
//
// Where the program cannot unwind in time (a thread blocked in a call that
// cannot be interrupted), the watcher ends it after a grace period: it
// removes the temporary files of its unfinished outputs (RemoveUnfinished-
// Outputs in File.h) and the temporary folders this process made with
// MakeOwnedTempDir and exits with 128 + N. A second stop signal cuts the
// grace period short.
//
// A program with no cancel points of its own (a command-line tool) is
// ended by the watcher at once instead (EndOnStopSignals).
//
// Either way, a stop signal the program was started with ignored (nohup, a
// background job of a shell) stays ignored: the program goes on through it.
#pragma once

#include <chrono>
#include <string>

#include "platform/base/Export.h"

namespace vexa::base {

// The grace period programs give themselves by default: less than the ten
// seconds the installer waits before it kills a program outright.
inline constexpr std::chrono::seconds kStopGrace{8};

// Installs the handlers and starts the watcher. Call once, early in main.
// The environment variable VEXA_STOP_GRACE_SECONDS (a whole number of
// seconds, 1 to 3600) replaces the grace period given: a machine too busy to
// unwind in eight seconds, or a test of the unwinding itself, can wait
// longer.
VEXA_BASE_API void InstallStopHandlers(std::chrono::milliseconds grace = kStopGrace);

// For the log of a program that installed the handlers: a value of
// VEXA_STOP_GRACE_SECONDS that is not taken (0, 5000, "ten"), with the grace
// period used instead; "" when the variable is unset, empty or taken.
VEXA_BASE_API std::string StopGraceNote();

// For a program that does not look for a stop request (the command-line
// tools): a stop signal ends it at once, wherever it is, a write that does
// not return included. The temporary files of its unfinished outputs and
// the temporary folders it made with MakeOwnedTempDir are removed,
// "NAME: stopped by signal 15 (SIGTERM)" goes to standard error and it
// exits with 128 + N. Call once, early in main.
VEXA_BASE_API void EndOnStopSignals();

// The signal that asked to stop, 0 when none did.
VEXA_BASE_API int StopSignal();

// For a program ended at once (EndOnStopSignals) whose work failed: the stop
// removes the files the program is writing and working with, so what it is
// doing may fail because of the stop itself. When a stop signal has come,
// this waits for the end the stop brings (its files removed, its words on
// standard error, status 128 + N) and never returns; otherwise it returns
// at once. Called before a failure is told, so the stop is what the program
// ends with, every time.
VEXA_BASE_API void EndIfStopping();

// The exit status of a program ended at once on a stop, for the end of
// main: status, unless a stop signal has come, which ends the program as
// EndIfStopping does, whether its work failed because of the stop or ended
// just as it came.
VEXA_BASE_API int StatusUnlessStopping(int status);

// "Stopped by signal 15 (SIGTERM)." for a stop signal, "Stopped by signal
// N." for another: what a line of the log says where a stop, not a person,
// ended something.
VEXA_BASE_API std::string StoppedBySignalText(int sig);

// The exit status of a program ended by signal sig.
constexpr int StopExitStatus(int sig) { return 128 + sig; }

}  // namespace vexa::base
