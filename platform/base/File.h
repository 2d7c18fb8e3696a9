// Reading and writing whole files safely: every output of the system goes
// through OutputFile, every file read in full through InputFile (or
// ReadFile / WriteFileAtomic in Path.h, which use them).
//
// An output replaces what is at its path only when that is a regular file
// the caller may write (or nothing): the data goes to a temporary file beside
// it, which takes the old file's mode (and owner, where the caller may give
// it away) and is renamed over it once complete, so readers never see half a
// file and a failure leaves the old one as it was. A new file gets the
// permissions the umask allows (of 0666, or of the mode SetNewFileMode gives). A device or a pipe is written directly (a
// rename would put a regular file in its place). A symbolic link, a folder, a
// socket, a file the caller may not write, or a device or pipe of another
// user (other than the system's) is refused with a clear reason. A file of
// another user that others may write (group or world write bits) is
// replaced by one that stays the writer's, without those bits: what root
// writes is never handed to another user for anyone to change.
//
// Paths here are the operating system's: only '/' separates folders.
#pragma once

#include "platform/base/Export.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vexa::base {

class VEXA_BASE_API OutputFile {
 public:
  OutputFile() = default;
  // An output that was never committed is discarded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The mode a new file is made with, before the umask (0666 unless set):
  // 0600 for a file of the user's alone. A replaced file keeps its own.
  // Set before Open.
  void SetNewFileMode(mode_t mode) { newMode_ = mode & 0777; }
  // Refuses a target that is anything but a regular file (or nothing), as
  // a file of the user's state must be: a device or pipe is not written
  // either (a FIFO without a reader would hold the writer). Set before Open.
  void SetRegularOnly() { regularOnly_ = true; }
  // Prepares target for writing. False when it may not be written, with the
  // reason in Error(); nothing on disk has changed then.
  bool Open(std::string_view target);
  // The same, with the temporary file under a name the caller gives, in the
  // target's folder (a file left there under that name is removed first).
  bool Open(std::string_view target, std::string_view tempName);
  // Writes all of data; false with the reason in Error().
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view data) { return Write(data.data(), data.size()); }
  // Completes the output: flushed and synced (not synced inside a work
  // folder, see MarkWorkFolder), then renamed over the target (or, written
  // directly, closed). False with the reason in Error(); the
  // target is then as it was (a device or pipe keeps what reached it).
  bool Commit();
  // Drops what was written; the target stays as it was.
  void Discard();

  // The stream to write to (readable too, unless Direct()); null when not
  // open. Write through Write() for precise failure reasons; a failed write
  // through the stream is still caught by Commit().
  std::FILE* Stream() const { return stream_.get(); }
  // True when the target is a device or pipe written as it is.
  bool Direct() const { return direct_; }
  const std::string& Target() const { return target_; }
  // The temporary file being written ("" when Direct()).
  const std::string& TempPath() const { return temp_; }
  const std::string& Error() const { return error_; }
  // The errno of the system call that failed (ENOSPC for a full disk), so a
  // caller tells a failure's kind by its number, never by its words; 0 when
  // the output was refused for another reason (a link, a folder, a file the
  // caller may not write) or nothing failed.
  int SystemError() const { return systemError_; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  bool Fail(std::string reason, int error = 0);
  // Fails with the reason of the write call that just failed.
  bool FailWithErrno();
  bool OpenAs(std::string_view target, std::string_view tempName);

  std::unique_ptr<std::FILE, Closer> stream_;
  std::string target_;
  std::string temp_;
  std::string error_;
  int systemError_ = 0;
  bool direct_ = false;
  bool regularOnly_ = false;
  // What the replaced file had, given to the new one.
  bool replacing_ = false;
  mode_t newMode_ = 0666;
  mode_t mode_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  // The temporary file's entry among those RemoveUnfinishedOutputs removes.
  std::uint64_t unfinished_ = 0;
};

// For a program that must end now (a stop signal): removes the temporary
// files of the outputs it has open.
// From then on no output can be opened (Open fails, saying the program is
// ending), so nothing is left half-written once the process is gone. Safe
// on any thread.
VEXA_BASE_API void RemoveUnfinishedOutputs();

// Why an OutputFile could not be opened on target ("" when it could): the
// same reasons Open gives, found without opening or creating anything, so a
// program can refuse an output before it starts its work (a pipe's reader
// is not woken).
VEXA_BASE_API std::string OutputRefusal(std::string_view target);

// Why an OutputFile at target could not be made in its folder ("" when it
// could, or when target is a device or pipe, written where it is): the
// folder is not there or takes no new file from the caller (no permission,
// a read-only file system), in the system's words, naming the folder and
// the target. Nothing is created: a program asks before its long work, so
// that it does not fail only at the end.
VEXA_BASE_API std::string NewFileRefusal(std::string_view target);

// Opens path, which must be a regular file, with flags (O_RDONLY, O_WRONLY
// or O_RDWR, with O_CREAT, O_APPEND or O_TRUNC as wanted; close-on-exec is
// added) and mode for a file it creates. The open never waits: a FIFO
// without a writer or a device that answers slowly cannot hold it. Anything
// but a regular file (a FIFO, a device, a folder, a socket) is refused
// before a byte of it is read, written or cut; so is a symbolic link at
// path itself unless followLastLink. The descriptor (reads and writes block
// as usual), or -1 with the reason, which names the path and what is there,
// in *why and errno kept from the failing call (ENOENT: nothing is there);
// *refusedKind (when given) is the kind of what was refused (S_IFIFO,
// S_IFLNK, ...), 0 when the open failed for another reason.
VEXA_BASE_API int OpenRegularFile(std::string_view path, int flags, mode_t mode, bool followLastLink,
                                  std::string* why = nullptr, mode_t* refusedKind = nullptr);

// The files of the user's own state: the registry's writable files and its
// lock, the logs, the wizard's settings file and session album, the drive
// log. The programs keep them in the user's folders and they are always
// regular files: OpenRegularFile, where a symbolic link at path is followed
// only to a regular file of the caller's own (StateFileTarget). Nothing is
// made through a link (O_CREAT makes a file only where nothing is), and a
// link that leads to nothing, to anything but a regular file or to another
// user's file is refused with what it leads to (*refusedKind S_IFLNK).
VEXA_BASE_API int OpenStateFile(std::string_view path, int flags, mode_t mode, std::string* why = nullptr,
                                mode_t* refusedKind = nullptr);

// The file a state file's path stands for: path itself when it is no
// symbolic link (whatever else is there, or nothing); the file a link leads
// to, every link on the way resolved, when that is a regular file of the
// caller's own, so that it is written in place and the link stays. "" with
// the reason in *why for a link that leads to nothing, to a FIFO, a device
// or a folder, or to another user's file.
VEXA_BASE_API std::string StateFileTarget(std::string_view path, std::string* why = nullptr);

// A user for a person to read: "the user nobody (65534)", or "the user
// 12345" when the system has no name for it.
VEXA_BASE_API std::string UserWords(uid_t uid);

// Why a file of the user's state may not be written at path by a writer
// that does not check for itself: "" when a regular file or nothing is
// there, or a link StateFileTarget follows; else the reason, naming the
// path and what is there (a FIFO, a device, a folder, a socket, a link it
// does not follow). Nothing is opened.
VEXA_BASE_API std::string StateFileRefusal(std::string_view path);

// A log written as the program runs cannot be renamed into place: it is
// opened where it is, for appending (or emptied first with truncate), as a
// file of the user's state (OpenStateFile: a link only to a regular file of
// the caller's own), and never when what is there is anything but a regular
// file of the caller's own. Made anew with mode. The open descriptor, or -1
// with the reason in *why (when given).
VEXA_BASE_API int OpenOwnLogFile(std::string_view path, bool truncate, mode_t mode, std::string* why = nullptr);

// Work folders: a run's own temporary folder, whose files are thrown away
// when the run ends. Files committed inside a marked folder (at any depth)
// are not synced to the device: they never outlive the run, so waiting for
// the disk buys nothing. Every other output is synced as ever. The folder is
// named by an absolute path, as the files written in it are.
VEXA_BASE_API void MarkWorkFolder(std::string_view folder);
VEXA_BASE_API void UnmarkWorkFolder(std::string_view folder);
// True when an output committed at path skips the sync: path is absolute,
// has no "." or ".." component and lies inside a marked folder.
VEXA_BASE_API bool InWorkFolder(std::string_view path);

// True for the errno values of a write that found no room on its disk
// (ENOSPC: the disk is full; EDQUOT: the user's quota on it is used up).
VEXA_BASE_API bool IsNoRoomError(int error);

// Copies the regular file at `from` to `to` as an OutputFile (a new file
// gets newMode before the umask, a file already there is replaced only once
// the copy is complete), reading and writing to the end or to the first
// failed call, so a disk that fills part-way fails with the system's own
// error (ENOSPC, EDQUOT) and nothing else. False with the reason, naming
// the file, in *why and the failed call's errno in *error (0 when the
// refusal was none of the system's: a FIFO or a folder at `from`, a link
// at `to`); no part of the copy is left then.
VEXA_BASE_API bool CopyRegularFile(std::string_view from, std::string_view to, mode_t newMode,
                                   std::string* why = nullptr, int* error = nullptr);

// What kind of entry a file status describes, in words: "a regular file",
// "a folder", "a FIFO", "a character device", "a block device", "a socket",
// "a symbolic link" or "an entry of unknown kind".
VEXA_BASE_API std::string FileKindName(mode_t mode);

// Why path cannot be read as a regular file's contents: "" when it is one
// (or is missing; the caller's own check reports that), else e.g.
// "'/tmp/list' is a FIFO, not a regular file" or "'/tmp/a.jpg' cannot be
// reached: Too many levels of symbolic links". Links are followed. Nothing
// is opened, so a FIFO never blocks the check.
VEXA_BASE_API std::string NotRegularFileReason(std::string_view path);

// The login name of a user ("root"), or "user 1234" when the system has no
// name for that id.
VEXA_BASE_API std::string UserName(uid_t uid);

class VEXA_BASE_API InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens path for reading. False with the reason in Error() when it is
  // missing, unreadable or a folder. Opening never waits: a FIFO without a
  // writer is opened at once (and then reads as empty).
  bool Open(std::string_view path);
  // The same, refusing everything but a regular file (a FIFO, device,
  // socket or folder) with what it is in Error().
  bool OpenRegular(std::string_view path);
  // A file of the user's state (OpenStateFile): a regular file, or a
  // symbolic link to one of the caller's own.
  bool OpenState(std::string_view path);
  // After a failed open: nothing was at the path.
  bool Missing() const { return missing_; }
  // Size of a regular file when it was opened (0 for devices and pipes).
  std::uint64_t Size() const { return size_; }
  bool IsRegular() const { return regular_; }
  // Reads exactly size bytes. False with the reason in Error() when the
  // file ends first (it shrank while it was read) or a read fails.
  bool ReadExactly(void* data, std::size_t size);
  // Reads up to size bytes; the count read, 0 at the end; -1 on failure.
  long long ReadSome(void* data, std::size_t size);
  // True when nothing follows what was read. False with the reason in
  // Error() when the file holds more (it grew while it was read).
  bool AtEnd();
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  enum class Kinds { kAnyButFolder, kRegular, kState };
  bool Fail(std::string reason);
  bool Open(std::string_view path, Kinds kinds);

  std::unique_ptr<std::FILE, Closer> stream_;
  std::string path_;
  std::string error_;
  std::uint64_t size_ = 0;
  std::uint64_t done_ = 0;
  bool regular_ = false;
  bool missing_ = false;
};

}  // namespace vexa::base
