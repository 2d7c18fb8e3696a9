// Messaging between an application and a background device monitor: each
// side is a hidden endpoint found by its title ("Kv Lumacast App R48 Scanner
// Hidden Window" and "Kv Lumacast Mon R48 Scanner Hidden Window"), a local
// socket in the user's runtime folder, bound and reached at any depth of the
// folder (platform/base/LocalSocket.h); a message posted to the other side is
// delivered to one of its handlers on its event loop.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/UniqueFd.h"
#include "uicommon/common/CommonExport.h"

class QSocketNotifier;

namespace vexa::ui {

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_TIMER = 0x0113;

class VEXATHUMCOMMON_API CMonitorIPCWindow : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kClassName = "KvLumacastCommunicationsWindow";
  static constexpr const char* kMonitorTitle = "Kv Lumacast Mon R48 Scanner Hidden Window";
  static constexpr const char* kAppTitle = "Kv Lumacast App R48 Scanner Hidden Window";

  CMonitorIPCWindow();
  ~CMonitorIPCWindow() override;

  // Creates this side's endpoint, replacing one an earlier run left; false
  // when it cannot be made, and then IPCError() says why.
  virtual bool InitializeIPC(bool isMonitor, QObject* parent);
  // Why the last InitializeIPC failed, naming the endpoint ("" after one
  // that worked).
  const std::string& IPCError() const { return m_error; }
  virtual bool OtherWindowAvailable();
  // 0 when the other side is not there.
  virtual int PostMsgToOtherWindow(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

  // The handlers of WM_USER + 11 to + 18 and + 21; they do nothing here.
  virtual long OnFormatFlash(std::uintptr_t, std::intptr_t) { return 0; }
  virtual long OnFoundCamera(std::uintptr_t, std::intptr_t) { return 0; }
  virtual long OnGotMedia(std::uintptr_t, std::intptr_t) { return 0; }
  virtual long OnPCCardImagesAvailable(std::uintptr_t, std::intptr_t) { return 0; }
  virtual long OnPropertyChange(std::uintptr_t, std::intptr_t) { return 0; }
  virtual long OnResumeCameraPoll(std::uintptr_t, std::intptr_t) { return 0; }
  virtual long OnResumeScannerPoll(std::uintptr_t, std::intptr_t) { return 0; }
  virtual long OnSuspendCameraPoll(std::uintptr_t, std::intptr_t) { return 0; }
  virtual long OnSuspendScannerPoll(std::uintptr_t, std::intptr_t) { return 0; }
  virtual void OnTimer(unsigned) {}

  // Where the endpoint of a title lives.
  static std::string EndpointPath(const std::string& title);

 private slots:
  void OnConnection();

 private:
  void Dispatch(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
  // Closes this side's endpoint and removes its socket.
  void StopListening();
  bool m_isMonitor = false;
  std::string m_title, m_otherTitle;
  bool m_otherFound = false;
  std::string m_endpoint;  // the socket's path while listening
  std::string m_error;
  vexa::base::UniqueFd m_listener;
  QSocketNotifier* m_notifier = nullptr;  // a child; watches m_listener
};

// Post a message to the monitor's or the application's endpoint; 0 when it
// is not there.
VEXATHUMCOMMON_API int PostMsgToMon(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
VEXATHUMCOMMON_API int PostMsgToApp(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
// Whether the application's endpoint is there and takes a connection now
// (nothing is sent).
VEXATHUMCOMMON_API bool AppEndpointListening();

}  // namespace vexa::ui
