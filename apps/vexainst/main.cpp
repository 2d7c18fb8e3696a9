// vexainst: stops the product's programs and cleans up at uninstall.
#include <cstdio>
#include <string>

#include "apps/vexainst/VexaInst.h"
#include "platform/base/Text.h"

namespace {

constexpr char kUsage[] =
    "usage: vexainst [/k] [/u [/s]] [/r]\n"
    "  /k  stop vexa and vexalog\n"
    "  /u  stop them, then remove the installed files and keys\n"
    "  /s  with /u: leave the data folder and the help index files alone\n"
    "  /r  register the recorder filter driver (there is none here: nothing)\n"
    "Each also as -k, -u, -s, -r.\n";

}  // namespace

int main(int argc, char** argv) {
  const vexa::inst::Switches switches = vexa::inst::ParseSwitches(argc, argv);
  if (switches.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A mistyped switch does nothing it was meant to do: it is named, and
  // nothing is done.
  if (!switches.unknown.empty()) {
    std::fprintf(stderr, "vexainst: unknown switch %s\n",
                 vexa::base::EscapeForDisplay(switches.unknown.front()).c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  vexa::inst::Run(switches);
  return 0;
}
