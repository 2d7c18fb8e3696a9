// A simulated recorder's folder as other programs must treat it: every file
// in it is the drive's (its settings, disc state, images, trace and locks),
// so a program that writes a file of its own (a log, a ripped track, an
// image) asks here first whether that file would land among them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/scsi/Transport.h"

namespace vexa::scsi::sim {

// Whether folder is a simulated recorder's: it holds drive.conf or
// disc.state (as regular files), whichever program made it and whether or
// not any setting names it.
VEXA_SCSI_API bool IsRecorderFolder(const std::string& folder);

// The folders of the simulated recorders the settings name, each once: the
// environment's VEXA_SCSI_TRANSPORT (the recorder a run uses when it is
// set) and the registry's SCSI_TRANSPORT under productKey (the recorder the
// machine is set up with, which a run pointed at another still reaches by
// its path).
VEXA_SCSI_API std::vector<std::string> ConfiguredRecorderFolders(std::string_view productKey);

// Why a file written at path would land among a simulated recorder's files,
// in words that follow the path ("" when it would not):
//   "is in the simulated recorder's folder 'F', whose files are the drive's"
//     the folder path is (or would be) made in is one of folders, or lies in
//     one at any depth, by identity (a link or another name of the folder
//     changes nothing); or that folder is a recorder's (IsRecorderFolder),
//     whichever recorder the run uses;
//   "is 'F/NAME', a file of the simulated recorder's folder 'F', whose files
//   are the drive's"
//     path is, by device and inode, a file of one of folders reached by
//     another name (a hard link).
// Names are shown through EscapeForDisplay.
VEXA_SCSI_API std::string RecorderFileClash(const std::string& path, const std::vector<std::string>& folders);

// The same for a folder a program writes its files in (made when missing):
// "is the simulated recorder's folder 'F', whose files are the drive's"
// when it is one of folders (by identity) or holds a recorder's drive.conf or
// disc.state itself; else what RecorderFileClash says of the folder as an
// entry of its parent (it lies in such a folder).
VEXA_SCSI_API std::string RecorderFolderClash(const std::string& folder, const std::vector<std::string>& folders);

// What every program asks before it writes a file the user named (an
// output, a screenshot) or fills a folder the user named (an output folder,
// a working or cache folder): the clash with the simulated recorders the
// settings under productKey name (and any folder that holds a recorder's
// files), as a sentence that names the path by noun and ends in what to
// do: "the output 'P' is in the simulated recorder's folder 'F', whose files
// are the drive's; give another output"; "" when there is none.
VEXA_SCSI_API std::string RecorderOutputRefusal(const std::string& path, std::string_view productKey,
                                                std::string_view noun = "the output");
VEXA_SCSI_API std::string RecorderOutputFolderRefusal(const std::string& folder, std::string_view productKey,
                                                      std::string_view noun = "the output folder");

}  // namespace vexa::scsi::sim
