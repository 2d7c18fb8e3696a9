// The commands of vidlathe-cli that read existing MPEG-1 files: props,
// component, concat-stills and concat-motion.
#pragma once

#include <string>
#include <vector>

namespace vidlathe_cli {

// Runs the command args[0] (the operands of the command line, options
// read) when it is one of these; *status is the exit status then. false for
// other commands.
bool RunStreamCommand(const std::vector<std::string>& args, int* status);

// The usage of these commands.
const char* StreamUsage();

}  // namespace vidlathe_cli
