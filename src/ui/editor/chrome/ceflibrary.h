// Browser library loading and the process-level operations.
//
// TCefLibrary is the process-wide record: which file to load, the settings
// handed to the engine, and the loaded backend.  States:
//
//   not loaded --LoadCefLibrary ok--> loaded --ShutdownCefLibrary--> shut down
//        ^   |
//        '---' LoadCefLibrary failed (file missing, no entry point, other
//              interface version, engine did not initialise): a later call
//              tries again
//
// A shut-down engine is never started again in the same process (an engine
// of this kind cannot be re-initialised); EnsureCefLibraryLoaded then answers
// false.  Every operation needing the engine goes through
// EnsureCefLibraryLoaded, so no call reaches a backend that is not there.
// All of this runs on the UI thread.
#pragma once

#include "ui/editor/chrome/cefbackend.h"

#include <QString>

struct TCefLibrary {
  QString LibraryFile = QStringLiteral("libqvbrowser.so");
  QString CefCache = QStringLiteral("cache");
  QString CefUserAgent;
  QString CefProductVersion;
  QString CefLocale;
  QString CefLogFile;
  int CefLogSeverity = 99;
  QString CefJavaScriptFlags;
  QString CefLocalesDirPath;
  bool CefPackLoadingDisabled = false;
  bool CefAutoDetectProxySettings = false;
  QStringList CefCustomSchemes;
  bool CefWebSecurityDisabled = false;
  TGetProxyForUrlProc CefGetProxyForUrl;
  TGetDataResource CefGetDataResource;
  TGetLocalizedString CefGetLocalizedString;
};

// What a program must do before its QApplication exists so that an engine
// can be loaded into it later: share OpenGL contexts, render Qt Quick in
// software and keep OpenGL out of the X11 windows (the engine's views and
// the windows read these only at start).
void CefPrepareProcessForEngine();

// The process's record.
TCefLibrary &CefLibrary();

// Makes the next load use backend instead of opening LibraryFile (an
// in-process engine: the tests' fake).  Null goes back to the file.
void CefUseInProcessBackend(ICefBackend *backend);

bool EnsureCefLibraryLoaded(TCefBaseApp *App);
bool LoadCefLibrary(TCefBaseApp *App);
bool CefLibraryLoaded();
// Why the last load failed ("" after a success).
QString CefLibraryLoadError();
void ShutdownCefLibrary();

bool CefCreateBrowserAsync(TCefBaseApp *App, const TCefWindowInfo &WindowInfo,
                           const CefRef<ICefClient> &Client, const QString &Url,
                           const TCefBrowserSettings &Settings);
CefRef<ICefBrowser> CefCreateBrowserNow(TCefBaseApp *App, const TCefWindowInfo &WindowInfo,
                                        const CefRef<ICefClient> &Client, const QString &Url,
                                        const TCefBrowserSettings &Settings);
void CefRunMessageLoopWork();
bool RegisterCefExtension(TCefBaseApp *App, const QString &ExtensionName, const QString &Code,
                          const CefRef<ICefv8Handler> &Handler);
bool CefRegisterSchemeHandlerFactory(TCefBaseApp *App, const QString &SchemeName,
                                     const QString &HostName, TCefSchemeHandlerClass AClass,
                                     bool SyncMainThread);
// Nil without the engine.
CefRef<ICefCookieManager> CefGetGlobalCookieManager(TCefBaseApp *App);
