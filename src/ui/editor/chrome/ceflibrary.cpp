#include "ui/editor/chrome/ceflibrary.h"

#include <QCoreApplication>
#include <QLibrary>

#include <memory>

namespace {

struct LoaderState {
  ICefBackend *inProcess = nullptr;
  ICefBackend *backend = nullptr;
  std::unique_ptr<QLibrary> library;
  bool shutDown = false;
  QString error;
};

LoaderState &State() {
  static LoaderState state;
  return state;
}

TCefSettings SettingsOf(const TCefLibrary &lib) {
  TCefSettings s;
  s.multi_threaded_message_loop = true;
  s.cache_path = lib.CefCache;
  s.user_agent = lib.CefUserAgent;
  s.product_version = lib.CefProductVersion;
  s.locale = lib.CefLocale;
  s.log_file = lib.CefLogFile;
  s.log_severity = lib.CefLogSeverity;
  s.javascript_flags = lib.CefJavaScriptFlags;
  s.locales_dir_path = lib.CefLocalesDirPath;
  s.pack_loading_disabled = lib.CefPackLoadingDisabled;
  s.auto_detect_proxy_settings_enabled = lib.CefAutoDetectProxySettings;
  s.custom_schemes = lib.CefCustomSchemes;
  s.web_security_disabled = lib.CefWebSecurityDisabled;
  return s;
}

// Opens the library file and takes its backend; null with State().error set.
ICefBackend *OpenBackendFile(const QString &file) {
  auto lib = std::make_unique<QLibrary>(file);
  lib->setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!lib->load()) {
    State().error = lib->errorString();
    return nullptr;
  }
  auto entry = reinterpret_cast<TQvBrowserBackendEntry>(lib->resolve(QV_BROWSER_BACKEND_ENTRY));
  if (!entry) {
    State().error = QStringLiteral("%1 has no browser entry point").arg(file);
    lib->unload();
    return nullptr;
  }
  ICefBackend *backend = entry(kCefBackendVersion);
  if (!backend) {
    State().error = QStringLiteral("%1 serves another interface version").arg(file);
    lib->unload();
    return nullptr;
  }
  // The engine's code stays mapped until the process ends: its threads and
  // exit handlers may still run after shutdown.
  State().library = std::move(lib);
  return backend;
}

} // namespace

void CefPrepareProcessForEngine() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine runs without a GPU and draws its pages in software, so its
  // views hand plain images to their windows, and nothing else in the
  // programs draws with OpenGL: composing the views with it, or merely
  // probing it on X11, loads a software OpenGL driver (its code generator
  // alone is some 45 MB resident) and its buffers for nothing.  A choice
  // the user made in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
    qputenv("QT_QUICK_BACKEND", "software");
  if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
    qputenv("QT_XCB_GL_INTEGRATION", "none");
}

TCefLibrary &CefLibrary() {
  static TCefLibrary record;
  return record;
}

void CefUseInProcessBackend(ICefBackend *backend) {
  State().inProcess = backend;
}

bool CefLibraryLoaded() {
  return State().backend != nullptr;
}

QString CefLibraryLoadError() {
  return State().error;
}

bool EnsureCefLibraryLoaded(TCefBaseApp *App) {
  return State().backend || LoadCefLibrary(App);
}

bool LoadCefLibrary(TCefBaseApp *App) {
  (void)App;
  LoaderState &st = State();
  if (st.backend)
    return true;
  if (st.shutDown) {
    st.error = QStringLiteral("the browser engine was shut down");
    return false;
  }
  st.error.clear();
  const TCefLibrary &lib = CefLibrary();
  ICefBackend *backend = st.inProcess ? st.inProcess : OpenBackendFile(lib.LibraryFile);
  if (!backend)
    return false;
  auto app = CefNew<TInternalApp>(lib.CefGetProxyForUrl, lib.CefGetDataResource,
                                  lib.CefGetLocalizedString);
  if (!backend->Initialize(SettingsOf(lib), app)) {
    // A failed start is not a load: nothing may call into that engine.
    st.error = QStringLiteral("the browser engine did not initialise");
    if (!st.inProcess && st.library) {
      st.library->unload();
      st.library.reset();
    }
    return false;
  }
  st.backend = backend;
  return true;
}

void ShutdownCefLibrary() {
  LoaderState &st = State();
  if (!st.backend)
    return;
  st.backend->Shutdown();
  st.backend = nullptr;
  st.shutDown = st.inProcess == nullptr; // an in-process engine may start again
}

bool CefCreateBrowserAsync(TCefBaseApp *App, const TCefWindowInfo &WindowInfo,
                           const CefRef<ICefClient> &Client, const QString &Url,
                           const TCefBrowserSettings &Settings) {
  return EnsureCefLibraryLoaded(App) &&
         State().backend->CreateBrowser(WindowInfo, Client, Url, Settings);
}

CefRef<ICefBrowser> CefCreateBrowserNow(TCefBaseApp *App, const TCefWindowInfo &WindowInfo,
                                        const CefRef<ICefClient> &Client, const QString &Url,
                                        const TCefBrowserSettings &Settings) {
  if (!EnsureCefLibraryLoaded(App))
    return nullptr;
  return State().backend->CreateBrowserSync(WindowInfo, Client, Url, Settings);
}

void CefRunMessageLoopWork() {
  if (State().backend)
    State().backend->DoMessageLoopWork();
}

bool RegisterCefExtension(TCefBaseApp *App, const QString &ExtensionName, const QString &Code,
                          const CefRef<ICefv8Handler> &Handler) {
  return EnsureCefLibraryLoaded(App) &&
         State().backend->RegisterExtension(ExtensionName, Code, Handler);
}

bool CefRegisterSchemeHandlerFactory(TCefBaseApp *App, const QString &SchemeName,
                                     const QString &HostName, TCefSchemeHandlerClass AClass,
                                     bool SyncMainThread) {
  if (!EnsureCefLibraryLoaded(App))
    return false;
  auto factory = CefNew<TCefSchemeHandlerFactoryOwn>(std::move(AClass), SyncMainThread, App);
  return State().backend->RegisterSchemeHandlerFactory(SchemeName, HostName, factory);
}

CefRef<ICefCookieManager> CefGetGlobalCookieManager(TCefBaseApp *App) {
  return EnsureCefLibraryLoaded(App) ? State().backend->GetGlobalCookieManager() : nullptr;
}
