// An in-process browser engine for tests.
//
// TFakeBackend stands behind the loader like a real engine.  It has no
// pages: a test plays what a page would do (load, request a resource, call a
// host function through the bridge, press a key, open a pop-up, drag, serve
// a scheme request, hand over its document) and reads what the client did
// (scripts run, headers added, redirects, keys swallowed).  Every call into
// the client goes through the binding's CefCall... functions, so the
// boundary's rules hold here exactly as for the real engine.
//
// A page's answer to a script is scripted with TFakeBrowser::OnScript; the
// editor page's word that it has taken a body given by "setNoteContent" is
// the fake's own, as it is the real page's, and so is its word that it has
// taken a key press the client let by.
#pragma once

#include "ui/editor/chrome/cefbackend.h"
#include "ui/editor/chrome/cefdom.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

class TFakeBrowser;

class TFakeFrame : public ICefFrame {
public:
  TFakeFrame(TFakeBrowser *browser, const QString &name, bool main)
      : fBrowser(browser), fName(name), fMain(main) {}
  void LoadUrl(const QString &url) override;
  void LoadString(const QString &str, const QString &url) override;
  void LoadStream(const CefRef<ICefStreamReader> &stream, const QString &url) override;
  void ExecuteJavaScript(const QString &code, const QString &scriptUrl, int startLine) override;
  void Cut() override { Commands << QStringLiteral("cut"); }
  void Copy() override { Commands << QStringLiteral("copy"); }
  void Paste() override { Commands << QStringLiteral("paste"); }
  void Del() override { Commands << QStringLiteral("delete"); }
  void SelectAll() override { Commands << QStringLiteral("selectall"); }
  QString GetText() override { return Text; }
  bool IsMain() override { return fMain; }
  QString GetName() override { return fName; }
  QString GetUrl() override { return Url; }
  CefRef<ICefBrowser> GetBrowser() override;
  void VisitDom(const CefRef<ICefDomVisitor> &visitor) override;

  QString Url;
  QString Text;
  QByteArray Content;   // what the last load put into the frame
  QStringList Scripts;  // every script run, in order
  QStringList Commands; // editing commands
  QJsonObject Document; // the page's document (snapshot form, cefdom.h)
  int DomChangesApplied = 0;
  // An event on the node at target reaches the listeners visits attached to
  // it and to its ancestors; the number of listeners called.
  int FireDomEvent(const QString &type, const TCefDomPath &target);
  QList<ICefDomDocument::Listener> DomListeners;

private:
  TFakeBrowser *fBrowser; // the browser owns its frames
  QString fName;
  bool fMain;
};

class TFakeBackend;

class TFakeBrowser : public ICefBrowser {
public:
  TFakeBrowser(TFakeBackend *backend, CefRef<ICefClient> client, int id);

  // --- ICefBrowser ---
  void ParentWindowWillClose() override { ParentClosing = true; }
  void CloseBrowser() override;
  int GetIdentifier() override { return fId; }
  bool IsPopup() override { return Popup; }
  bool HasDocument() override { return !fMain->Url.isEmpty(); }
  CefRef<ICefClient> GetClient() override { return fClient; }
  CefRef<ICefFrame> GetMainFrame() override { return fMain; }
  CefRef<ICefFrame> GetFrame(const QString &name) override { return fFrames.value(name); }
  void GetFrameNames(QStringList &names) override;
  void Find(int identifier, const QString &searchText, bool forward, bool matchCase,
            bool findNext) override;
  void StopFinding(bool clearSelection) override;
  void ClearHistory() override { ++HistoryCleared; }
  void ShowDevTools() override { DevTools = true; }
  void CloseDevTools() override { DevTools = false; }
  bool GetSize(TCefPaintElementType type, int &width, int &height) override;
  void SetSize(TCefPaintElementType type, int width, int height) override;
  void SetFocus(bool enable) override { Focused = enable; }

  // --- what a page does ---
  // A main-frame navigation: the navigation check, the routing of the page
  // address (a redirect keeps the asked address, as the real engine does),
  // the bridge decision, then load end with status.
  bool Navigate(const QString &url, int navType = NAVTYPE_OTHER, int status = 200);
  // A named inner frame appears (the editor page's "ueditor_0").
  TFakeFrame *AddFrame(const QString &name);
  // A sub-resource request with the routing's outcome; the request as the
  // handler left it (headers) is stored in LastRequest.
  TCefResourceLoad RequestResource(const QString &url);
  CefRef<ICefRequest> LastRequest;
  // A private-scheme request; runs the handler steps from a thread of the
  // engine when onWorkerThread (the UI loop keeps running meanwhile).
  TCefSchemeResult SchemeRequest(const QString &url, bool onWorkerThread = false);
  // A call of a native function of a registered extension; false (and nil)
  // when this page has no bridge or the function is not handled.
  bool CallNative(const QString &name, const TCefv8ValueArray &args, CefRef<ICefv8Value> &retval,
                  QString &exception);
  // quivet.app.obj()[name](args...): nil when there is no bridge or the
  // function did not answer.
  CefRef<ICefv8Value> CallAppFunction(const QString &name, const TCefv8ValueArray &args);
  // A key reaching the page: true when the client swallowed it.
  bool Key(int type, int code, int modifiers = 0);
  // window.open: true when the client kept the pop-up from becoming a browser.
  bool OpenPopup(const QString &url);
  bool DragEnter(const CefRef<ICefDragData> &data);
  // A drop of the current drag: a link-dropped navigation; true = cancelled.
  bool Drop(const QString &url);
  bool ContextMenu(QStringList &labels);
  bool MenuAction(int menuId);
  bool Tooltip(QString &text);

  bool HasBridge() const { return fBridge; }
  TFakeFrame *Main() const { return fMain.get(); }

  // Scripted page behaviour: runs for every script the host runs in a frame.
  std::function<void(TFakeFrame &frame, const QString &code)> OnScript;

  bool Popup = false;
  bool Closed = false;
  // The first page, while the backend holds page loads back ("" once
  // loaded).
  QString HeldUrl;
  bool ParentClosing = false;
  bool DevTools = false;
  bool Focused = false;
  int HistoryCleared = 0;
  int Width = 0;
  int Height = 0;
  QStringList FindLog;

private:
  friend class TFakeFrame;
  TFakeBackend *fBackend;
  CefRef<ICefClient> fClient;
  int fId;
  CefRef<TFakeFrame> fMain;
  QMap<QString, CefRef<TFakeFrame>> fFrames;
  bool fBridge = false;
};

class TFakeCookieManager : public ICefCookieManager {
public:
  bool VisitAllCookies(const CefRef<ICefCookieVisitor> &visitor) override;
  bool VisitUrlCookies(const QString &url, bool includeHttpOnly,
                       const CefRef<ICefCookieVisitor> &visitor) override;
  bool SetCookie(const QString &url, const TCefCookie &cookie) override;
  bool DeleteCookies(const QString &url, const QString &cookieName) override;
  QList<TCefCookie> Cookies;
};

class TFakeBackend : public ICefBackend {
public:
  TFakeBackend();
  ~TFakeBackend() override;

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
  CefRef<ICefCookieManager> GetGlobalCookieManager() override { return Cookies; }

  struct Extension {
    QString name;
    QString code;
    QStringList natives;
    CefRef<ICefv8Handler> handler;
  };

  bool FailInitialize = false;
  int InitializeCount = 0;
  int ShutdownCount = 0;
  bool Running = false;
  TCefSettings Settings;
  CefRef<ICefApp> App;
  QList<Extension> Extensions;
  QMap<QString, CefRef<TCefSchemeHandlerFactoryOwn>> SchemeFactories;
  QList<CefRef<TFakeBrowser>> Browsers;
  CefRef<TFakeCookieManager> Cookies;
  // While set, a new browser's first page waits for LoadHeldPages, as a
  // real engine's page comes some time after its browser.
  bool HoldPageLoads = false;
  // Loads the held pages of the browsers still open; how many loaded.
  int LoadHeldPages();
  bool HasHeldPages() const;

private:
  CefRef<TFakeBrowser> MakeBrowser(const CefRef<ICefClient> &client, const QString &url);
  int fNextId = 1;
};
