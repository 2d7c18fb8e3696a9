/*
 * Carries IVexaLogger calls across a local-server connection, with one half in the client and one
 * in the server. VexaActivateLocalServer connects a LocalServerChannel and wraps it in
 * CVexaLoggerProxy, which packs each call's strings into a WireWriter under a method id. On the
 * server side, VexaLoggerStub, published through VexaLoggerServerInterfaces, reads the same ids
 * and strings in the same order and calls the real object. When a write times out or the
 * connection breaks, the proxy appends the line to a file of undelivered lines and reports where
 * it went in the error info.
 */
#include "logging/VexaLoggerPS.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "idl/ProductKey.h"
#include "logging/Undelivered_p.h"
#include "logging/VexaLoggerDispatch_p.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"

namespace vexa::logging {
namespace {

// Where a line goes that the server did not take: beside the logs, in the
// data directory the server itself writes to; "" with *why when the
// registry names no folder for it.
std::string UndeliveredPath(std::string* why) {
  // A missing registry value becomes "", which selects the temp directory; only a value that is
  // present is checked by ConfiguredFolder.
  std::string dir = reg::GetString(reg::Hive::LocalMachine, kProductKey, "APP_PATH_DATA").value_or("");
  if (dir.empty()) {
    dir = base::TempDirectory();
  } else if (dir = base::ConfiguredFolder("APP_PATH_DATA", dir, why); dir.empty()) {
    // An empty path tells Delivered to report the reason in *why instead of writing the line
    // anywhere.
    return "";
  }
  return base::JoinPath(dir, kUndeliveredName);
}

// Keeps a line the server did not take; "" on success, else the reason.
std::string KeepUndelivered(const std::string& path, BSTR component, BSTR type, std::u16string_view text) {
  // All three parts are converted to UTF-8 before they are stored.
  return KeepUndeliveredLine(path, com::BstrToUtf8(component), com::BstrToUtf8(type), base::Utf16ToUtf8(text));
}

using com::Bstr;
using com::LocalServerChannel;
using com::WireReader;
using com::WireWriter;

// Stands in the client for an object of the server. IUnknown, IDispatch
// (by the interface's dispatch table) and ISupportErrorInfo are answered
// here; every IVexaLogger call goes over the connection.
class CVexaLoggerProxy : public com::ComObjectRoot,
                         public com::DispatchImpl<CVexaLoggerProxy, IVexaLogger>,
                         public com::SupportErrorInfoImpl<IVexaLogger> {
 public:
  using Interfaces =
      com::InterfaceMap<IVexaLogger, com::Via<IDispatch, IVexaLogger>, ISupportErrorInfo>;
  static const com::TypeLibraryId& TypeLibrary() { return kVEXALOGLib; }

  explicit CVexaLoggerProxy(std::unique_ptr<LocalServerChannel> channel)
      : channel_(std::move(channel)) {}

  static std::span<const com::DispatchEntry<CVexaLoggerProxy>> DispatchTable() {
    return VexaLoggerDispatchTable<CVexaLoggerProxy>();
  }

  HRESULT get_LogFilePath(BSTR* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // The property takes no arguments, so an empty writer is sent.
    WireReader results;
    const HRESULT hr = channel_->Call(kLoggerLogFilePath, WireWriter(), &results);
    if (FAILED(hr)) return hr;
    Bstr path;
    // A reply with no string counts as a server fault, and *pVal stays null.
    if (!results.String(&path)) return RPC_E_SERVERFAULT;
    *pVal = path.Detach();
    return hr;
  }
  HRESULT ResetLogFile() override {
    return channel_->Call(kLoggerResetLogFile, WireWriter(), nullptr);
  }
  HRESULT WriteMessage(BSTR strComponentName, BSTR strMsgType, BSTR strMsg) override {
    WireWriter args;
    args.String(strComponentName);
    args.String(strMsgType);
    args.String(strMsg);
    const HRESULT hr = channel_->Call(kLoggerWriteMessage, args, nullptr);
    return Delivered(hr, strComponentName, strMsgType, com::BstrView(strMsg));
  }
  HRESULT WriteMessages(BSTR strComponentName, BSTR strMsgType, BSTR strMsg1, BSTR strMsg2,
                        BSTR strMsg3, BSTR strMsg4, BSTR strMsg5) override {
    WireWriter args;
    std::u16string joined;
    // The order here is the order the stub reads the seven strings.
    for (BSTR s : {strComponentName, strMsgType, strMsg1, strMsg2, strMsg3, strMsg4, strMsg5}) {
      args.String(s);
    }
    // The messages are joined with no separator, so "ab", "c" and three nulls become "abc". This
    // joined text is used only for the undelivered file.
    for (BSTR s : {strMsg1, strMsg2, strMsg3, strMsg4, strMsg5}) joined += com::BstrView(s);
    const HRESULT hr = channel_->Call(kLoggerWriteMessages, args, nullptr);
    // With no first message, a failed call is returned without keeping the line or setting error
    // info.
    if (!strMsg1) return hr;
    return Delivered(hr, strComponentName, strMsgType, joined);
  }

 private:
  // A line the server did not take (it stopped answering, or the
  // connection broke) is not lost: it is appended to the file of
  // undelivered lines, and the error says where it went.
  static HRESULT Delivered(HRESULT hr, BSTR component, BSTR type, std::u16string_view text) {
    // Only a timeout or a disconnect counts as undelivered; every other result, success included,
    // passes through unchanged.
    if (hr != RPC_E_TIMEOUT && hr != RPC_E_DISCONNECTED) return hr;
    // The pending error is taken first because ReportError below replaces it.
    const std::string why = com::TakeError().Utf8Description();
    if (!component || !type) return com::ReportError(CLSID_VexaLogger, why, IID_IVexaLogger, hr);
    std::string refused;
    const std::string path = UndeliveredPath(&refused);
    const std::string failure = path.empty() ? std::string() : KeepUndelivered(path, component, type, text);
    // There are three outcomes: no folder was allowed, the line was kept, or the write failed.
    const std::string where = path.empty()       ? "the line could not be kept: " + refused
                              : failure.empty() ? "the line was kept in " + path
                                                : "the line could not be kept in " + path + ": " + failure;
    // The original hr is returned, so callers still see the timeout or disconnect.
    return com::ReportError(CLSID_VexaLogger, "IVexaLogger::WriteMessage - " + why + "; " + where,
                            IID_IVexaLogger, hr);
  }

  std::unique_ptr<LocalServerChannel> channel_;
};

HRESULT VexaLoggerStub(IUnknown* object, std::uint32_t method, WireReader& args,
                       WireWriter& results) {
  // The object was created for IID_IVexaLogger: this is that pointer.
  auto* logger = static_cast<IVexaLogger*>(object);
  switch (method) {
    case kLoggerLogFilePath: {
      // These methods carry no arguments, so any leftover data marks the request as malformed.
      if (!args.AtEnd()) return RPC_E_SERVERFAULT;
      Bstr path;
      const HRESULT hr = logger->get_LogFilePath(path.Out());
      // The string is written only on success, which matches the proxy reading results only after
      // a successful call.
      if (SUCCEEDED(hr)) results.String(path.Get());
      return hr;
    }
    case kLoggerResetLogFile:
      if (!args.AtEnd()) return RPC_E_SERVERFAULT;
      return logger->ResetLogFile();
    case kLoggerWriteMessage: {
      Bstr a[3];
      for (Bstr& s : a) {
        // A missing string stops the request before the object is called.
        if (!args.String(&s)) return RPC_E_SERVERFAULT;
      }
      if (!args.AtEnd()) return RPC_E_SERVERFAULT;
      return logger->WriteMessage(a[0].Get(), a[1].Get(), a[2].Get());
    }
    case kLoggerWriteMessages: {
      Bstr a[7];
      for (Bstr& s : a) {
        if (!args.String(&s)) return RPC_E_SERVERFAULT;
      }
      if (!args.AtEnd()) return RPC_E_SERVERFAULT;
      return logger->WriteMessages(a[0].Get(), a[1].Get(), a[2].Get(), a[3].Get(), a[4].Get(),
                                   a[5].Get(), a[6].Get());
    }
    default:
      // An unknown method id is rejected the same way as malformed arguments.
      return RPC_E_SERVERFAULT;
  }
}

const com::LocalServerInterface kServerInterfaces[] = {
    {&IID_IVexaLogger, &VexaLoggerStub},
};

}  // namespace

std::span<const com::LocalServerInterface> VexaLoggerServerInterfaces() {
  return kServerInterfaces;
}

}  // namespace vexa::logging

using namespace vexa;

extern "C" HRESULT VexaActivateLocalServer(REFCLSID clsid, const char* serverPath, REFIID iid,
                                           void** ppv) {
  // *ppv is cleared first so that it is null on every failure path.
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!serverPath) return E_INVALIDARG;
  std::unique_ptr<com::LocalServerChannel> channel;
  // The channel is opened for IID_IVexaLogger whatever iid is requested; CreateInstance then
  // answers for iid.
  HRESULT hr = com::LocalServerChannel::Connect(clsid, serverPath, IID_IVexaLogger, &channel);
  if (FAILED(hr)) return hr;
  return com::ComObject<logging::CVexaLoggerProxy>::CreateInstance(iid, ppv, std::move(channel));
}
