// vexalog: the log server program. Started by the component core when a
// client creates a VexaLogger (with -Embedding); -RegServer and -UnregServer
// (with '-' or '/', in any case) write or remove its registration and exit.
// Its command line is read as every tool's is: -h, --help or /? print the
// usage; anything else it does not take is refused with the usage, exit
// status 2.
#include <clocale>
#include <cstdio>
#include <string>

#include "logging/VexaLogger_p.h"
#include "logging/VexaLoggerPS.h"
#include "platform/base/CommandLine.h"
#include "platform/base/Text.h"

namespace {

const vexa::com::LocalServerClass kClasses[] = {
    {&CLSID_VexaLogger, &vexa::logging::CreateVexaLogger,
     vexa::logging::VexaLoggerServerInterfaces()},
};

constexpr char kUsage[] =
    "usage: vexalog                serve the programs' log lines (started by them as needed)\n"
    "       vexalog -RegServer     register the server\n"
    "       vexalog -UnregServer   remove its registration\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "vexalog: %s\n", vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

int Register(bool add) {
  CoInitialize(nullptr);
  const HRESULT hr = add ? vexa::com::RegisterServerScript("vexalog.reg")
                         : vexa::com::UnregisterServerScript("vexalog.reg");
  CoUninitialize();
  return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The header's date and time follow the user's locale.
  std::setlocale(LC_TIME, "");
  constexpr vexa::base::CommandOption kOptions[] = {{"-RegServer"}, {"-UnregServer"}, {"-Embedding"}};
  const vexa::base::CommandLine line =
      vexa::base::ReadCommandLine(argc, argv, kOptions, 1, vexa::base::OptionStyle::kSlashesToo);
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  if (!line.operands.empty()) return Usage("unexpected argument " + line.operands.front());
  const bool add = line.Has("-RegServer"), remove = line.Has("-UnregServer");
  if (add && remove) return Usage("-RegServer and -UnregServer are two commands; give one of them");
  if (add || remove) return Register(add);
  // What keeps the server from listening goes to its standard error, the
  // file its first client names when the start fails.
  std::string why;
  const int code = vexa::com::RunLocalServer(kClasses, {}, &why);
  if (code != 0 && !why.empty()) std::fprintf(stderr, "vexalog: %s\n", why.c_str());
  return code;
}
