// Temporary folders that name their owner. Each holds a small file with the
// owning process's id, its start time and the process-id namespace it lives
// in, which the owner keeps locked for as long as it runs, so that a folder
// left behind by a process that was killed outright can be recognised and
// removed by the next run, while the folders of running processes stay
// untouched (a reused process id does not count as the owner: its start
// time differs; nor does a process of that number in another namespace,
// such as a container sharing /tmp: a process id means nothing across
// namespaces, so there only the owner's lock tells).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/Export.h"

namespace vexa::base {

// The name of the owner file inside an owned folder.
inline constexpr char kTempOwnerFile[] = ".vexa-owner";

// Removes the abandoned folders "<prefix>*" in dir (see RemoveAbandonedTempDirs)
// the first time this process makes one of that kind there, then creates a new empty folder "<prefix>XXXXXX" there with its owner file
// and remembers it for RemoveOwnTempDirs. "" on failure (errno tells why).
VEXA_BASE_API std::string MakeOwnedTempDir(std::string_view dir, std::string_view prefix);

// Removes every folder "<prefix>XXXXXX" directly in dir that this user's
// program made and whose owner has ended: nobody holds the owner file's
// lock, and, for an owner of this process-id namespace, the process it
// names no longer runs (an owner file of an earlier version, with no
// namespace and no lock, is judged by the process alone). The folder of an
// owner in another namespace is taken only once its lock is free.
// Only what MakeOwnedTempDir makes is taken: a real folder of the effective
// user with mode 0700, named by mkdtemp (six letters or digits after the
// prefix), holding an owner file that is a regular file of that user.
// Anything else (another user's folder in a shared /tmp, a folder opened to
// others, a symbolic link, a folder without a readable owner file or of a
// live owner) is left alone; nothing is ever removed through a symbolic
// link. A folder whose removal was cut short still holds its owner file
// (it goes last) and is removed like any other. Answers how many were
// removed.
VEXA_BASE_API int RemoveAbandonedTempDirs(std::string_view dir, std::string_view prefix);

// The kinds of owned folder a run of the system (vexa, the wizard, the
// orchestrator, the engine and the libraries they load) makes directly in
// the temporary folder ($TMPDIR): the orchestrator's work folder, the
// engine's when no other folder is given, and the short-lived folders of a
// JPEG record, of the album model's scratch files, of the encoder's joins
// and of the silence the Video CD library makes for a show without music.
inline constexpr const char* kRunTempPrefixes[] = {"vexaCoreTemp", "zzz",       "vexa-record-",
                                                   "vexaxml-",     "vidlathe-", "vcd-silence-"};

// Removes the abandoned folders of every kind in kRunTempPrefixes from the
// temporary folder, by the rules of RemoveAbandonedTempDirs: what a killed
// run left there is taken back by the next run, whichever of those folders
// it makes itself. Answers how many were removed.
VEXA_BASE_API int RemoveAbandonedRunTempDirs();

// Removes the folders this process made with MakeOwnedTempDir that still
// exist, are still this user's (mode 0700) and still name this process as
// their owner. For a program that must end now.
VEXA_BASE_API void RemoveOwnTempDirs();

// Removes a folder tree without following symbolic links (a link is removed,
// never what it points to); read-only folders are made writable so their
// entries can go. In each folder an owner file goes after everything else.
// True when nothing is left. The one remover of work folders: a folder this
// process made with MakeOwnedTempDir is forgotten (and its lock let go)
// once it is gone.
VEXA_BASE_API bool RemoveTreeNoFollow(std::string_view path);

// The start time of a process in clock ticks since boot, 0 when unknown.
VEXA_BASE_API unsigned long long ProcessStartTime(int pid);

// The process-id namespace this process lives in (the inode number of
// /proc/self/ns/pid), 0 when unknown.
VEXA_BASE_API unsigned long long OwnPidNamespace();

}  // namespace vexa::base
