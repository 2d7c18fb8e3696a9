// Paths of the operating system: only '/' separates components; '\' is an
// ordinary character of a name (a file may be called "back\slash.jpg").
// ToNativePath is for the system's own configured paths (registry values and
// built-in relative names written with '\'), never for a user's file.
// Installation folders are found from where the platform library itself lies
// (lib/vexa/ in the build tree and after install).
#pragma once

#include "platform/base/Export.h"
#include "platform/base/UniqueFd.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vexa::base {

VEXA_BASE_API bool IsSeparator(char c);
// Whether a configured path is written the Windows way: it holds a '\' and
// begins with a drive letter and a colon ("C:\vexa\data") or with a '\'
// ("\\server\share"), or is relative and holds no '/' at all
// ("xslt\a.xsl"). Every other value (each absolute Linux path, and any
// value with a '/' in it) is a Linux path, whose backslashes are ordinary
// characters of its names.
VEXA_BASE_API bool IsWindowsStylePath(std::string_view path);
// A configured path as a path of this system: one written the Windows way
// has each '\' turned into '/'; any other is returned as given. Only for
// the system's own configured paths (registry values, built-in relative
// names); a configured folder and a built-in name below it are converted
// each on its own before they are joined. A path a caller or a person
// gives is taken as it is.
VEXA_BASE_API std::string ToNativePath(std::string_view path);
// The folder a registry value names (valueName, e.g. "APP_PATH_DATA"), as
// a path of this system (ToNativePath). A value that names no folder every
// program finds alike is refused: a relative one ("C:\x\y", "d:rel\x",
// "a\b" read the Windows way, or "a/b") would name another folder in each
// folder a program runs in, and a network share ("\\server\share") is no
// folder of this system. "" then, with *why (when given) naming the value
// and what to do.
VEXA_BASE_API std::string ConfiguredFolder(std::string_view valueName, std::string_view value,
                                           std::string* why = nullptr);
// Joins with exactly one '/' between the parts (none added to an empty part).
VEXA_BASE_API std::string JoinPath(std::string_view a, std::string_view b);
// Everything before the last separator ("" when there is none).
VEXA_BASE_API std::string DirName(std::string_view path);
// Everything after the last separator.
VEXA_BASE_API std::string BaseName(std::string_view path);
// The extension with its dot (".jpg"), or "".
VEXA_BASE_API std::string Extension(std::string_view path);
// Ensures a trailing '/'.
VEXA_BASE_API std::string WithTrailingSeparator(std::string_view dir);

// Installation layout: PREFIX/bin, PREFIX/lib/vexa, PREFIX/share/vexa.
// VEXA_PREFIX in the environment overrides the prefix found from the library.
VEXA_BASE_API std::string InstallPrefix();
VEXA_BASE_API std::string BinDir();
VEXA_BASE_API std::string LibDir();
VEXA_BASE_API std::string ShareDir();

// The system's temporary folder: $TMPDIR, else /tmp. Ends without '/'.
VEXA_BASE_API std::string TempDirectory();
// Per-user runtime folder for sockets and locks: $XDG_RUNTIME_DIR/vexa, else
// /tmp/vexa-<uid>; created with mode 0700. When XDG_RUNTIME_DIR is unset and
// another user holds /tmp/vexa-<uid> (a folder, a file or a link of theirs),
// a folder of the user's own serves instead: /tmp/vexa-<uid>-XXXXXX, made
// once and recorded in the user's cache folder (vexa/runtime-<host>), so
// every program of the user finds the same one. Empty on failure, and then,
// when why is given, a sentence with the folder, the reason and what to do.
VEXA_BASE_API std::string RuntimeDirectory(std::string* why = nullptr);
// Makes path a folder of the caller's own that nobody else may enter:
// created with mode 0700 when missing (its parent must exist); one already
// there must be a real folder (not a symbolic link) of the caller's, and
// loses any group and world permissions. False otherwise, with nothing
// changed: another user's folder, or a link planted in its place, is never
// taken.
VEXA_BASE_API bool MakePrivateDir(std::string_view path);
// The caller's private folder <name>-<uid> in the system's temporary folder,
// made by MakePrivateDir; "" when it cannot be (another user made something
// there first).
VEXA_BASE_API std::string PrivateTempDirectory(std::string_view name);
// Per-user data folder: $XDG_DATA_HOME/vexa, else ~/.local/share/vexa (not created).
VEXA_BASE_API std::string UserDataDirectory();
// Per-user configuration folder: $XDG_CONFIG_HOME/vexa, else ~/.config/vexa.
VEXA_BASE_API std::string UserConfigDirectory();

// Creates a new empty file with a unique name "<prefix>XXXXXX<suffix>" in dir
// and returns its path, or "" on failure.
VEXA_BASE_API std::string MakeTempFile(std::string_view dir, std::string_view prefix,
                         std::string_view suffix = "");
// Creates a new empty folder with a unique name in dir; "" on failure.
VEXA_BASE_API std::string MakeTempDir(std::string_view dir, std::string_view prefix);
// Removes a file or a folder tree; true when nothing is left.
VEXA_BASE_API bool RemoveAll(std::string_view path);

// Creates a folder and its parents (the path as given: a backslash is a
// character of a name); true when it exists afterwards, else false with
// errno the reason the creation failed.
VEXA_BASE_API bool MakeDirs(std::string_view path);
// The same for a folder of the user's own data (logs, settings, a simulated
// recorder): every folder it creates gets mode 0700, so nobody else may
// look in; folders already there keep their mode.
VEXA_BASE_API bool MakePrivateDirs(std::string_view path);
VEXA_BASE_API bool FileExists(std::string_view path);
VEXA_BASE_API bool DirExists(std::string_view path);

// Reads or replaces a whole file (File.h has the rules). ReadFile fails on a
// folder and on a file that changes size while it is read. WriteFileAtomic
// writes a temporary file beside the target and renames it over, so readers
// never see half a file; it writes a device or pipe directly and refuses a
// symbolic link, a folder or a file the caller may not write. On failure
// both leave error (when given) with a reason that names the file, and
// WriteFileAtomic the errno of the call that failed in systemError (when
// given; 0 for a refusal that is none of the system's, OutputFile's
// SystemError).
VEXA_BASE_API bool ReadFile(std::string_view path, std::string* out, std::string* error = nullptr);
VEXA_BASE_API bool WriteFileAtomic(std::string_view path, std::string_view data, std::string* error = nullptr,
                                   int* systemError = nullptr);
// Reads a whole input of the user's (a picture, an album, a list, a
// description) with a bound on what it may cost: anything but a regular
// file (a FIFO, a device, a folder) is refused as what it is, before it is
// read, and so is a file larger than maxBytes, by its size; a file too
// large for the memory there is fails with that reason, never an abort.
// The reasons name the file.
VEXA_BASE_API bool ReadRegularFile(std::string_view path, std::uint64_t maxBytes, std::string* out,
                                   std::string* error = nullptr);
// The same for a file of the user's state (File.h, OpenStateFile): a
// symbolic link in its place is followed only to a regular file of the
// caller's own. *missing (when given) tells whether nothing was there.
VEXA_BASE_API bool ReadStateFile(std::string_view path, std::uint64_t maxBytes, std::string* out,
                                 std::string* error = nullptr, bool* missing = nullptr);
// The reason a file of its kind is refused by its size: "'PATH' is too large
// to be read: 10 GB, more than the 1 MB a file of its kind may be".
VEXA_BASE_API std::string TooLargeReason(std::string_view path, std::uint64_t size, std::uint64_t maxBytes);
// "12.3 GB", "800 MB", "2 KB", "17 bytes": a size for a person to read.
VEXA_BASE_API std::string SizeInWords(std::uint64_t bytes);
// A size and the bound it passes, for a person to compare: each in words,
// or both in bytes where the words would read alike ("8388609 bytes" and
// "8388608 bytes", never "8.0 MB, more than the 8.0 MB").
VEXA_BASE_API std::pair<std::string, std::string> SizesToCompare(std::uint64_t size, std::uint64_t bound);
// The same for a file of the user's alone: made anew with mode 0600; a file
// replaced keeps its mode, as with WriteFileAtomic.
VEXA_BASE_API bool WritePrivateFileAtomic(std::string_view path, std::string_view data,
                                          std::string* error = nullptr);
// The same for a file of the user's state: made anew with newMode (before
// the umask); whatever is at path must be a regular file (a folder, a FIFO
// or a device is refused, never written through). A symbolic link to a
// regular file of the caller's own (File.h, StateFileTarget) stays: the
// file it leads to is replaced, by a temporary file beside it renamed over
// it; any other link is refused.
VEXA_BASE_API bool WriteStateFileAtomic(std::string_view path, std::string_view data, mode_t newMode,
                                        std::string* error = nullptr);

// A folder a program fills in one run (pages, print layouts) is held for
// that run, so that a second run into it is refused rather than mixing its
// files with the first one's: an exclusive flock on the folder itself,
// taken without waiting and kept until the descriptor is closed (the
// process's end included). Nothing is made in the folder. A valid
// descriptor when it is held; else an invalid one with *inUse true when
// another holds it (another run, or a test), or false when it cannot be
// held at all (not a folder, a file system without locks), with the reason
// in *why.
VEXA_BASE_API UniqueFd HoldFolder(std::string_view folder, bool* inUse, std::string* why);

// Takes an exclusive flock on fd as a plain blocking flock does (waiters
// are served in turn), waiting at most `wait` for its holder to let go. 0
// once it is held; ETIMEDOUT when the wait ran out; else the errno of the
// failure. flock has no timed form: a helper thread waits in the kernel's
// queue on a second descriptor of the same open file, and the caller waits
// for the helper with the bound. A helper that is given up on takes the
// lock when its holder lets go, for the open file: after a wait that ran
// out the caller closes fd, which lets the lock go as soon as it is taken.
VEXA_BASE_API int LockWithin(int fd, std::chrono::milliseconds wait);

}  // namespace vexa::base
