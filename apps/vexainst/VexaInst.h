// vexainst: the install and uninstall utility. It stops the running
// product programs and, on uninstall, removes the installed files and an
// old per-user key. It shows nothing, writes no log and ends with status 0
// (2, with the usage, for a command line it cannot take).
//
//   /k  stop vexa and vexalog of this installation (those of the user
//       running vexainst whose program file lies in the installation's
//       bin folder; another installation's programs are left running)
//   /u  stop them, then remove files and keys
//   /s  with /u: leave the data folder and the help index files alone
//   /r  register the recorder filter driver; the recorder layer reaches
//       drives without one, so it does nothing
// Each also as "-k", "-u", "-s", "-r"; matched exactly, with case.
// Anything else given (a mistyped "/K", "--bogus") is refused with the usage
// and status 2, and nothing is done; -h or --help prints the usage.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::inst {

struct Switches {
  bool registerFilter = false;  // /r
  bool kill = false;            // /k
  bool uninstall = false;       // /u
  bool keepData = false;        // /s
  bool help = false;            // -h, --help
  std::vector<std::string> unknown;  // the other tokens of the arguments
};

// Splits every argument (the program's own path included) at blanks, tabs
// and line feeds and notes the switches among the tokens; the tokens of the
// arguments after the program's path that are no switch are kept in
// unknown.
Switches ParseSwitches(int argc, const char* const* argv);

// Runs what the switches ask for.
void Run(const Switches& switches);

// ---- Stopping the product programs ------------------------------------------

// The programs stopped, by the name of their executable.
inline constexpr std::string_view kProductPrograms[] = {"vexa", "vexalog"};

// The folder of this installation's programs (PREFIX/bin), as the kernel
// names a running program's file: links resolved.
std::string InstallationBinDir();

// Processes of the calling user running one of the product programs from
// binDir (their /proc/PID/exe, also once the file was removed or replaced),
// vexa before vexalog (so vexa's last lines still reach the log). Programs
// of the same names run from another folder (another installation, a build
// tree) are not among them.
std::vector<pid_t> FindProductProcesses(const std::string& binDir);

// Asks the process to end (SIGTERM) and waits up to `wait` for it; when it
// is still there, kills it (SIGKILL) and waits for it to go. A process that
// is already gone is left alone. True when it is gone.
bool StopProcess(pid_t pid, std::chrono::milliseconds wait);

void StopPrograms();

// ---- Clean-up -----------------------------------------------------------------

// The folder to clean when path (a path of this system) names one that may
// be emptied: absolute, existing, and neither the root folder nor the
// user's home folder. Answers its canonical form with a trailing "/", or
// "" when it must be left alone (a missing, empty, relative or root path
// never empties anything).
std::string FolderToClean(std::string_view path);

// What /u removes; keepData is /s. Of the data folder, only the files the
// programs make there go (the logs and drive logs).
void CleanUp(bool keepData);

}  // namespace vexa::inst
