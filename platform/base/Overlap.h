// Outputs that would destroy inputs: a program that writes, replaces or
// empties a file or folder it was named asks here first whether that reaches
// something it was given to read.
#pragma once

#include "platform/base/Export.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexa::base {

// Whether writing, replacing or emptying output could destroy input: output
// is input itself (the same device and inode, reached through any symbolic
// or hard link) or a folder that holds it at some depth, along the path as
// given or the path its links resolve to. An output that does not exist yet,
// or an input that does not, overlaps nothing.
VEXA_BASE_API bool OutputOverlapsInput(std::string_view output, std::string_view input);
// The same for an output already open as a descriptor (standard output sent
// to a file): whether it is input itself.
VEXA_BASE_API bool DescriptorIsInput(int fd, std::string_view input);
// The first of inputs that output overlaps, or "" when it overlaps none.
VEXA_BASE_API std::string OverlappedInput(std::string_view output, const std::vector<std::string>& inputs);

// Whether a and b are regular files (links followed) of the same size, not
// empty, holding the same bytes. A file seen through another mount (an
// overlay whose lower folder holds it, a FUSE view) has a device and inode
// of its own, so identity does not tell it from the file itself: its bytes
// do. Sizes are compared first, and the bytes only until they differ.
VEXA_BASE_API bool SameContent(std::string_view a, std::string_view b);
// The first of inputs with the same content as output (SameContent), or ""
// when there is none: an output that may be one of them seen another way,
// or a copy of one.
VEXA_BASE_API std::string InputWithSameContent(std::string_view output, const std::vector<std::string>& inputs);

// Why output may not be written by a program that reads inputs, in words,
// or "" when it may: "<output> 'OUT' is <input> 'IN'" when it is one of
// them or a folder that holds one (OverlappedInput), else "<output> 'OUT'
// holds the same bytes as <input> 'IN' (the same file seen through another
// mount, or a copy)" (InputWithSameContent). output and input name the two
// ("the output", "the input" unless the program calls them otherwise); the
// paths are shown through EscapeForDisplay. The one check every program
// makes of an output against its inputs.
VEXA_BASE_API std::string OutputInputRefusal(std::string_view output, const std::vector<std::string>& inputs,
                                             std::string_view outputNoun = "the output",
                                             std::string_view inputNoun = "the input");

}  // namespace vexa::base
