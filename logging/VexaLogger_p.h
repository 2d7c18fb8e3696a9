// The class VexaLogger: appends time-stamped lines to the main log
// "vexalog.txt" (headed with a block of system information) and the debug log
// "vexalogD.txt", both in the data directory, keeping each under its size
// limit by cutting lines off its front: once past the limit, a log is cut to
// the newer half of the limit (the debug log to a quarter), in one cut
// however far past it the log had grown. A cut that cannot be made leaves the
// log as it was, and is not tried again until the log or its folder changes.
//
// All objects of a process share one writer per file, the stamp counter and a
// lock, so pruning by one object (which replaces the file) is seen at once by
// every other object. Every logger of a data folder, in any process, holds
// the folder's lock file while it writes or cuts a log, and writes into the
// file a cut put in place.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "idl/vexalog.h"
#include "platform/base/Time.h"
#include "platform/base/UniqueFd.h"

namespace vexa::logging {

class LogFile;

// The clock every logger of the process reads; null restores the real clock.
// Tests install a ManualClock.
void SetLogClock(const base::Clock* clock);

// The header's block of system information, CR LF after each line.
std::string BuildSystemInfoText();

class CVexaLogger : public com::ComObjectRoot,
                    public com::DispatchImpl<CVexaLogger, IVexaLogger>,
                    public com::SupportErrorInfoImpl<IVexaLogger> {
 public:
  using Interfaces =
      com::InterfaceMap<IVexaLogger, com::Via<IDispatch, IVexaLogger>, ISupportErrorInfo>;
  static const com::TypeLibraryId& TypeLibrary() { return kVEXALOGLib; }

  CVexaLogger();
  ~CVexaLogger();

  HRESULT FinalConstruct();
  void FinalRelease();

  static std::span<const com::DispatchEntry<CVexaLogger>> DispatchTable();

  HRESULT get_LogFilePath(BSTR* pVal) override;
  HRESULT ResetLogFile() override;
  HRESULT WriteMessage(BSTR strComponentName, BSTR strMsgType, BSTR strMsg) override;
  HRESULT WriteMessages(BSTR strComponentName, BSTR strMsgType, BSTR strMsg1, BSTR strMsg2,
                        BSTR strMsg3, BSTR strMsg4, BSTR strMsg5) override;

 private:
  class HeldLogLock;
  // Where a log is cut, and the header its copy begins with.
  struct CutPlan {
    unsigned long long cut = 0;
    std::string header;
  };

  // The data folder (APP_PATH_DATA, else the system's temporary folder),
  // made when missing; false with *why when the value names no folder.
  bool ReadDataDirectory(std::string* why);
  bool ReadFileSizes(std::string* notTaken);
  void ReadAndReportFileSizes(const char* where, const char* failure);
  bool TakeLogLock(std::string* why);
  void ReleaseLogLock();
  void LogInternalError(const std::string& text);
  bool LogMaintenance(const std::string& date, const std::string& time);
  bool WriteLogHeader(LogFile& file, const std::string& word, const std::string& date,
                      const std::string& time);
  bool PruneLogFile(unsigned long long size, const std::string& date, const std::string& time);
  bool PruneDebugLogFile();
  bool CutLog(LogFile& file, const std::string& failure, unsigned long long least,
              const std::function<CutPlan()>& plan);
  bool ReplaceByPruned(LogFile& file, unsigned long long least, const std::function<CutPlan()>& plan,
                       std::string* why);
  HRESULT Fail(const std::string& text, HRESULT hr);

  std::string dataDirectory_;
  std::string mainPath_;
  std::string debugPath_;
  std::string undeliveredPath_;
  std::shared_ptr<LogFile> main_;
  std::shared_ptr<LogFile> debug_;
  DWORD mainLimit_ = 400000;
  DWORD debugLimit_ = 50000;
  // The data folder's lock file while it is held, and how many calls
  // within one another hold it.
  base::UniqueFd lockFd_;
  int lockDepth_ = 0;
};

// The creation function of the server's class table.
HRESULT CreateVexaLogger(REFIID iid, void** ppv);

}  // namespace vexa::logging
