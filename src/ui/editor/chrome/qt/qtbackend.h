// The browser engine over Qt WebEngine, loaded at run time as
// libqvbrowser.so (entry point qv_browser_backend).
//
// Everything runs on the UI thread: page events, the request interceptor and
// the scheme jobs all arrive there, so handlers are called directly.
//
// How the binding's model maps onto the engine:
//   browser        a QWebEngineView with its own page (TQtPage), in the host
//                  window given at creation; created at once, so the client
//                  hears OnAfterCreated before CreateBrowser returns.
//   main frame     the page; named inner frames are reached by script
//                  (window.frames[name]); their names are read after each load.
//   page address   a missing file:// address that the routing redirects to
//                  a local file or answers with a stream is loaded with the
//                  content under the asked address, so the page keeps it
//                  (the editor page keeps its ".<id>").
//   resources      a per-page request interceptor runs the routing: a
//                  redirect is a redirect, a stream is kept in a table and
//                  the request redirected to "qvres://r/<n>", which serves it
//                  once; added headers are set on the request.
//   private schemes declared at Initialize (before the profile exists);
//                  a factory's requests are tagged with the requesting
//                  browser's id by that browser's interceptor, so the handler
//                  knows the page (a page cannot choose the tag: the
//                  interceptor always rewrites it).
//   extension      injected at document creation into the main world of a
//                  page only when the client's permission check allows it
//                  for that address; calls arrive through javaScriptPrompt
//                  and are honoured only for a page that was given the
//                  extension and only from its own origin.
//   keys           an event filter on the view's focus widget; a handled key
//                  never reaches the page.
//   pop-ups        newWindowRequested goes to the life-span handler; no
//                  pop-up browser is ever made.
//   navigation     a main-frame navigation and one of an inner frame (with
//                  a frame that is not the main one) go to the request
//                  handler's OnBeforeBrowse, which may refuse either.
//   load status    loadingChanged gives the main frame's HTTP status.
//   certificates   an "authority invalid" error is accepted only for a chain
//                  that the CA file of the service settings signs for the
//                  page's host (qtcerttrust.h); every other error is refused.
#pragma once

#include "ui/editor/chrome/cefbackend.h"

#include <QMap>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <memory>

class QWebEngineProfile;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;

namespace qvqt {

class TQtBackend;
class TQtBrowser;
class TQtTokenFetch;

// The engine objects of a browser outlive it a little (deleteLater); they
// reach it through this link, which the browser clears when it closes.
using TQtBrowserLink = std::shared_ptr<TQtBrowser *>;

class TQtPage : public QWebEnginePage {
  Q_OBJECT
public:
  TQtPage(QWebEngineProfile *profile, TQtBrowserLink browser);
  // Script permission for the next document, decided before it commits.
  void SetBridge(bool allowed);
  bool HasBridge() const { return fBridge; }

protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
  bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                        QString *result) override;
  bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
  void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                int lineNumber, const QString &sourceID) override;

private:
  TQtBrowserLink fBrowser;
  bool fBridge = false;
};

class TQtView : public QWebEngineView {
  Q_OBJECT
public:
  TQtView(TQtBrowserLink browser, QWidget *parent);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  bool event(QEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void WatchFocusWidget();
  QPointer<QWidget> fWatched;
  TQtBrowserLink fBrowser;
};

class TQtInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
public:
  TQtInterceptor(TQtBrowserLink browser, QObject *parent)
      : QWebEngineUrlRequestInterceptor(parent), fBrowser(std::move(browser)) {}
  void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
  TQtBrowserLink fBrowser;
};

class TQtSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
public:
  explicit TQtSchemeHandler(TQtBackend *backend, QObject *parent)
      : QWebEngineUrlSchemeHandler(parent), fBackend(backend) {}
  void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
  TQtBackend *fBackend;
};

class TQtBackend : public QObject, public ICefBackend {
  Q_OBJECT
public:
  static TQtBackend *Instance();

  bool Initialize(const TCefSettings &settings, const CefRef<ICefApp> &app) override;
  void Shutdown() override;
  bool CreateBrowser(const TCefWindowInfo &windowInfo, const CefRef<ICefClient> &client,
                     const QString &url, const TCefBrowserSettings &settings) override;
  CefRef<ICefBrowser> CreateBrowserSync(const TCefWindowInfo &windowInfo,
                                        const CefRef<ICefClient> &client, const QString &url,
                                        const TCefBrowserSettings &settings) override;
  bool RegisterExtension(const QString &extensionName, const QString &code,
                         const CefRef<ICefv8Handler> &handler) override;
  bool RegisterSchemeHandlerFactory(const QString &schemeName, const QString &hostName,
                                    const CefRef<TCefSchemeHandlerFactoryOwn> &factory) override;
  CefRef<ICefCookieManager> GetGlobalCookieManager() override;

  struct Extension {
    QString name;
    QString script;
    QStringList natives;
    CefRef<ICefv8Handler> handler;
  };
  const QList<Extension> &Extensions() const { return fExtensions; }
  QWebEngineProfile *Profile() const { return fProfile; }
  TQtBrowser *BrowserById(int id) const { return fBrowsers.value(id); }
  void BrowserClosed(int id) { fBrowsers.remove(id); }
  // Keeps a stream's bytes for one "qvres" request; the address to redirect to.
  QUrl KeepResource(const QByteArray &bytes, const QString &mimeType);
  void ServeJob(QWebEngineUrlRequestJob *job);
  // The loads that carry the account's token (made on first use).
  TQtTokenFetch *TokenFetch();

private:
  TQtBackend() = default;
  void ServeResource(QWebEngineUrlRequestJob *job);
  void ServeFactory(QWebEngineUrlRequestJob *job, const CefRef<TCefSchemeHandlerFactoryOwn> &f);

  bool fRunning = false;
  TCefSettings fSettings;
  CefRef<ICefApp> fApp;
  QWebEngineProfile *fProfile = nullptr;
  TQtSchemeHandler *fSchemeHandler = nullptr;
  QList<Extension> fExtensions;
  QMap<QString, CefRef<TCefSchemeHandlerFactoryOwn>> fFactories;
  QMap<int, TQtBrowser *> fBrowsers;
  struct Kept {
    QByteArray bytes;
    QString mimeType;
  };
  QMap<quint64, Kept> fResources;
  quint64 fNextResource = 1;
  int fNextBrowserId = 1;
  CefRef<ICefCookieManager> fCookies;
  TQtTokenFetch *fTokenFetch = nullptr;
};

} // namespace qvqt
