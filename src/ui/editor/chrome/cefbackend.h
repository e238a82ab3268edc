// The contract between the binding and a browser engine.
//
// The client never links an engine.  The loader (ceflibrary.h) opens the
// browser library file at run time and asks it for its ICefBackend through
// the one exported entry point below; the tests hand the loader an
// in-process backend instead.  The backend's interface version must equal
// kCefBackendVersion, else the library counts as not loadable: a library of
// another build is refused rather than called through a layout it does not
// share.
//
// Threading: every call into a backend is made on the UI thread, and the
// backend calls the client's handlers there too, except that a scheme
// request may be driven from a thread of the engine (cefscheme.h moves its
// steps to the UI thread when the factory asks for it).
#pragma once

#include "ui/editor/chrome/cefhandlers.h"
#include "ui/editor/chrome/cefscheme.h"
#include "ui/editor/chrome/cefv8.h"

#include <QString>
#include <QStringList>

constexpr int kCefBackendVersion = 1;

// The library's settings record, trimmed to what an engine here can honour.
struct TCefSettings {
  bool multi_threaded_message_loop = true;
  QString cache_path;
  QString user_agent;
  QString product_version;
  QString locale;
  QString log_file;
  int log_severity = 99; // 99: logging off
  QString javascript_flags;
  QString locales_dir_path;
  bool pack_loading_disabled = false;
  bool auto_detect_proxy_settings_enabled = false;
  // Schemes the engine must know before its first page (an engine that
  // fixes its schemes at start-up needs them here): the private schemes of
  // the client.  A factory registered later serves one of them.
  QStringList custom_schemes;
  // Process-wide: the engine turns the same-origin checks off.
  bool web_security_disabled = false;
};

struct TCefWindowInfo {
  TCefWindowHandle WndParent = nullptr; // the host window the browser fills
  int x = 0;
  int y = 0;
  int Width = 1;
  int Height = 1;
};

struct TCefBrowserSettings {
  bool drag_drop_disabled = false;
  bool load_drops_disabled = false;
  bool history_disabled = false;
  int default_font_size = 0;
  int default_fixed_font_size = 0;
  int minimum_font_size = 0;
  int minimum_logical_font_size = 0;
  bool encoding_detector_enabled = false;
  bool javascript_open_windows_disallowed = false;
  bool javascript_close_windows_disallowed = false;
  bool javascript_access_clipboard_disallowed = false;
  bool universal_access_from_file_urls_allowed = false;
  bool file_access_from_file_urls_allowed = false;
  bool page_cache_disabled = false;
  bool local_storage_disabled = false;
  bool databases_disabled = false;
  bool application_cache_disabled = false;
  bool webgl_disabled = false;
  bool developer_tools_disabled = false;
};

class ICefBackend {
public:
  virtual ~ICefBackend() = default;
  // Once per process, before anything else; false: the engine did not start.
  virtual bool Initialize(const TCefSettings &settings, const CefRef<ICefApp> &app) = 0;
  virtual void Shutdown() = 0;
  // The browser is reported through the client's OnAfterCreated.
  virtual bool CreateBrowser(const TCefWindowInfo &windowInfo, const CefRef<ICefClient> &client,
                             const QString &url, const TCefBrowserSettings &settings) = 0;
  virtual CefRef<ICefBrowser> CreateBrowserSync(const TCefWindowInfo &windowInfo,
                                                const CefRef<ICefClient> &client,
                                                const QString &url,
                                                const TCefBrowserSettings &settings) = 0;
  virtual void DoMessageLoopWork() {}
  // code declares its native functions ("native function Name();"); each
  // page whose client allows the extension gets it, and calls of those
  // functions reach handler->Execute.
  virtual bool RegisterExtension(const QString &extensionName, const QString &code,
                                 const CefRef<ICefv8Handler> &handler) = 0;
  virtual bool RegisterSchemeHandlerFactory(const QString &schemeName, const QString &hostName,
                                            const CefRef<TCefSchemeHandlerFactoryOwn> &factory) = 0;
  virtual CefRef<ICefCookieManager> GetGlobalCookieManager() = 0;
};

// The entry point a browser library file exports (C linkage): the backend
// for that interface version, or null when the file serves another one.
// The backend lives until the process ends.
extern "C" {
using TQvBrowserBackendEntry = ICefBackend *(*)(int version);
}
#define QV_BROWSER_BACKEND_ENTRY "qv_browser_backend"
