// vexalog-send: writes one line through the log server, the way every
// program of the system does (CoCreateInstance of VexaLogger, then
// WriteMessage), so the service can be used and checked by hand.
//
//   vexalog-send COMPONENT TYPE TEXT   write TEXT as a line of type TYPE
//   vexalog-send --reset               empty the main log
//   vexalog-send --path                print the main log's path
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "idl/vexalog.h"
#include "platform/base/CommandLine.h"
#include "platform/base/Text.h"
#include "platform/com/Com.h"

using vexa::com::Bstr;
using vexa::com::ComPtr;

namespace {

constexpr char kUsage[] =
    "usage: vexalog-send COMPONENT TYPE TEXT\n"
    "       vexalog-send --reset\n"
    "       vexalog-send --path\n";

// why names arguments as given: it is shown escaped.
int Usage(const std::string& why = std::string()) {
  if (!why.empty()) std::fprintf(stderr, "vexalog-send: %s\n", vexa::base::EscapeForDisplay(why).c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Prints what failed, the result and the reason the failed call left; for a
// line that never reached the server, says that it was not written.
int Failed(const char* what, HRESULT hr, bool lineLost = false) {
  const vexa::com::ErrorText e = vexa::com::TakeError();
  std::string reason = e.present ? e.Utf8Description() : "";
  if (lineLost) reason += std::string(reason.empty() ? "" : "; ") + "the line was not written";
  std::fprintf(stderr, "vexalog-send: %s failed (%s)%s%s\n", what, HresultName(hr).c_str(),
               reason.empty() ? "" : ": ", reason.c_str());
  return 1;
}

int Run(const vexa::base::CommandLine& line) {
  const bool reset = line.Has("--reset"), path = line.Has("--path");
  const std::vector<std::string>& args = line.operands;
  if (reset && path) return Usage("--reset and --path are two commands; give one of them");
  if ((reset || path) && !args.empty()) {
    return Usage(std::string(reset ? "--reset" : "--path") + " takes nothing more, not '" + args[0] + "'");
  }
  if (!reset && !path && args.size() != 3) return Usage();

  ComPtr<IVexaLogger> logger;
  HRESULT hr = CoCreateInstance(CLSID_VexaLogger, nullptr, CLSCTX_LOCAL_SERVER, IID_IVexaLogger,
                                logger.PutVoid());
  if (FAILED(hr)) return Failed("creating the logger", hr, !reset && !path);
  if (reset) {
    hr = logger->ResetLogFile();
    return FAILED(hr) ? Failed("ResetLogFile", hr) : 0;
  }
  if (path) {
    Bstr text;
    hr = logger->get_LogFilePath(text.Out());
    if (FAILED(hr)) return Failed("LogFilePath", hr);
    std::printf("%s\n", text.Utf8().c_str());
    return 0;
  }
  Bstr component = Bstr::FromUtf8(args[0]);
  Bstr type = Bstr::FromUtf8(args[1]);
  Bstr message = Bstr::FromUtf8(args[2]);
  hr = logger->WriteMessage(component.Get(), type.Get(), message.Get());
  return FAILED(hr) ? Failed("WriteMessage", hr) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr vexa::base::CommandOption kOptions[] = {{"--reset"}, {"--path"}};
  const vexa::base::CommandLine line = vexa::base::ReadCommandLine(argc, argv, kOptions);
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!line.error.empty()) return Usage(line.error);
  CoInitialize(nullptr);
  const int code = Run(line);
  CoUninitialize();
  return code;
}
