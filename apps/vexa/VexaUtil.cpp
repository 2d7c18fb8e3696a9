/*
 * Sends the program's log lines to a logger component set at run time, holding lines written
 * before one is set and delivering them when it is. gLogger, gKept and gLogFailureTold are shared
 * by every function here, and all are meant for the one thread that talks to the components. A
 * refused write is reported on stderr at most once per run through TellLogFailure, after which
 * logging goes on. CheckLogWritable asks the logger for its file and warns ahead of time when that
 * file cannot be opened or its disk is nearly full.
 */
#include "apps/vexa/VexaUtil.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "apps/vexa/Resources.h"
#include "platform/base/File.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"

namespace vexa::app {

namespace {

constexpr char16_t kComponent[] = u"vexa";
constexpr char16_t kType[] = u"ERROR";
constexpr char16_t kInfoType[] = u"INFO";

// The program has one thread that talks to its components; these are only
// touched from it.
IVexaLogger* gLogger = nullptr;
// Lines logged while no logger was set, in order; SetLogger sends and empties them, and
// TakeUndeliveredLines hands them back.
std::vector<std::string> gKept;

// Set by the first TellLogFailure; later failures print nothing, and CheckLogWritable stops
// checking.
bool gLogFailureTold = false;

// The least room a run's lines need beside the log.
constexpr unsigned long long kLeastLogRoom = 16 * 1024;

// Writes one line as component "vexa" with the given kind, ERROR by default; on failure the
// pending COM error text, or a fixed reason when there is none, goes to TellLogFailure.
bool Write(IVexaLogger* logger, std::string_view text, const char16_t* kind = kType) {
  vexa::com::Bstr component(kComponent);
  vexa::com::Bstr type(kind);
  vexa::com::Bstr message = CVexaUtil::ToBstr(text);
  if (SUCCEEDED(logger->WriteMessage(component.Get(), type.Get(), message.Get()))) return true;
  const std::string why = CVexaUtil::LastComErrorText();
  CVexaUtil::TellLogFailure(why.empty() ? "the log server refused a line" : why);
  return false;
}

}  // namespace

void CVexaUtil::SetLogger(IVexaLogger* logger) {
  gLogger = logger;
  if (!gLogger) return;
  // gKept is emptied before the writes, so each kept line is sent at most once.
  std::vector<std::string> kept = std::exchange(gKept, {});
  for (const std::string& line : kept) Write(gLogger, line);
}

IVexaLogger* CVexaUtil::Logger() { return gLogger; }

bool CVexaUtil::Log(std::string_view text, bool withCalleeError) {
  std::string callee;
  if (withCalleeError) callee = LastComErrorText();
  return LogWithCallee(callee, text);
}

bool CVexaUtil::LogInfo(std::string_view text) {
  // Info lines are never kept: without a logger they are dropped.
  if (!gLogger || text.empty()) return false;
  return Write(gLogger, text, kInfoType);
}

bool CVexaUtil::LogWithCallee(const std::string& callee, std::string_view text) {
  // The callee's error is kept ahead of the message, so the two keep their order when delivered
  // later.
  if (!gLogger) {
    if (!callee.empty()) gKept.push_back(callee);
    if (!text.empty()) gKept.emplace_back(text);
    return false;
  }
  bool ok = true;
  if (!callee.empty()) {
    ok = Write(gLogger, callee);
    // When the callee's line is refused, the message itself is not attempted.
    if (!ok) return false;
  }
  if (!text.empty()) ok = Write(gLogger, text);
  return ok;
}

std::vector<std::string> CVexaUtil::TakeUndeliveredLines() { return std::exchange(gKept, {}); }

void CVexaUtil::TellLogFailure(const std::string& why) {
  if (gLogFailureTold) return;
  gLogFailureTold = true;
  std::fprintf(stderr, "vexa: this run cannot be logged, and goes on without its log: %s\n", why.c_str());
}

void CVexaUtil::CheckLogWritable() {
  if (!gLogger || gLogFailureTold) return;
  vexa::com::Bstr path;
  if (FAILED(gLogger->get_LogFilePath(path.Out()))) {
    // Takes the pending error so a later LastComErrorText does not report this one.
    vexa::com::TakeError();
    return;
  }
  const std::string file = path.Utf8();
  if (file.empty()) return;
  // Never waits: a FIFO in the log's place is refused, not opened.
  std::string why;
  mode_t kind = 0;
  vexa::base::UniqueFd fd(vexa::base::OpenStateFile(file, O_WRONLY | O_APPEND, 0, &why, &kind));
  if (!fd) {
    // A nonzero kind means the file exists but is of a kind OpenStateFile refuses, and why names
    // it; otherwise errno's text explains.
    TellLogFailure(kind != 0 ? why + "." : file + " cannot be opened: " + std::strerror(errno) + ".");
    return;
  }
  struct statvfs disk {};
  if (::fstatvfs(fd.Get(), &disk) != 0) return;
  // Free bytes for unprivileged writes: for example, 3 available blocks of 4096 bytes give 12288,
  // below 16384, so a warning is printed.
  const unsigned long long room = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
  if (room >= kLeastLogRoom) return;
  const std::string dir = vexa::base::DirName(file);
  TellLogFailure(file + " cannot be written: " +
                 (room == 0 ? std::string(std::strerror(ENOSPC))
                            : "only " + std::to_string(room) + " bytes are free on its disk") +
                 ". Free space on the disk of " + dir + ".");
}

vexa::com::Bstr CVexaUtil::ToBstr(std::string_view text) { return vexa::com::Bstr::FromUtf8(text); }

std::string CVexaUtil::LoadString(int id, std::string_view fallback) {
  if (const char* text = FindStringResource(id)) return text;
  const std::string fallbackText(fallback);
  Log(Format("CVexaUtil::LoadString - Cannot load resource with id # %d and message %s", id,
             fallbackText.c_str()),
      false);
  return fallbackText;
}

std::string CVexaUtil::LastComErrorText() {
  const vexa::com::ErrorText error = vexa::com::TakeError();
  if (!error.present) return "";
  return error.Utf8Description();
}

std::string CVexaUtil::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vexa::base::FormatV(format, args);
  va_end(args);
  return out;
}

}  // namespace vexa::app
