// Handler objects: how the client tells the browser what to do.
//
// The browser asks the application object (given at initialisation) and each
// browser's client object for per-event handlers; a getter that returns nil
// means "no handler of that kind", and the browser then uses its own
// defaults.  The bases below carry the defaults every handler method has
// until the host overrides it.
//
// The browser never calls these methods directly: it goes through the
// CefCall... functions at the end of this file.  They keep the rules of the
// boundary in one place, for every backend:
//   1. an exception thrown by a handler never reaches the browser: the call
//      ends, nothing is written back, and a call with a result answers its
//      "not handled" value (false, nil);
//   2. out-parameters are written back only as each method's rule says (for
//      example a load-error text only when the handler answered true);
//   3. a client without the handler kind gets the default answer.
#pragma once

#include "ui/editor/chrome/cefdom.h"
#include "ui/editor/chrome/cefobjects.h"
#include "ui/editor/chrome/cefv8.h"

#include <QString>
#include <QStringList>

// --- application ---------------------------------------------------------

class ICefProxyHandler : public ICefBase {
public:
  // proxyType: 0 direct, 1 named, 2 pac string; proxyList starts empty.
  virtual void GetProxyForUrl(const QString &url, int &proxyType, QString &proxyList) {
    (void)url, (void)proxyType, (void)proxyList;
  }
};
using TCefProxyHandlerOwn = ICefProxyHandler;
using TGetProxyForUrlProc =
    std::function<void(const QString &url, int &proxyType, QString &proxyList)>;

class ICefResourceBundleHandler : public ICefBase {
public:
  virtual bool GetLocalizedString(int messageId, QString &text) {
    (void)messageId, (void)text;
    return false;
  }
  virtual bool GetDataResource(int resourceId, QByteArray &data) {
    (void)resourceId, (void)data;
    return false;
  }
};
using TCefResourceBundleHandlerOwn = ICefResourceBundleHandler;
using TGetLocalizedString = std::function<bool(int messageId, QString &text)>;
using TGetDataResource = std::function<bool(int resourceId, QByteArray &data)>;

class TCefFastProxyHandler : public ICefProxyHandler {
public:
  explicit TCefFastProxyHandler(TGetProxyForUrlProc AProc) : fProc(std::move(AProc)) {}
  void GetProxyForUrl(const QString &url, int &proxyType, QString &proxyList) override;

private:
  TGetProxyForUrlProc fProc;
};

class TCefFastResourceBundle : public ICefResourceBundleHandler {
public:
  TCefFastResourceBundle(TGetDataResource AData, TGetLocalizedString AString)
      : fGetDataResource(std::move(AData)), fGetLocalizedString(std::move(AString)) {}
  bool GetLocalizedString(int messageId, QString &text) override;
  bool GetDataResource(int resourceId, QByteArray &data) override;

private:
  TGetDataResource fGetDataResource;
  TGetLocalizedString fGetLocalizedString;
};

class ICefApp : public ICefBase {
public:
  virtual CefRef<ICefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRef<ICefProxyHandler> GetProxyHandler() { return nullptr; }
};
using TCefAppOwn = ICefApp;

// The application object the loader hands to the browser.
class TInternalApp : public ICefApp {
public:
  TInternalApp(TGetProxyForUrlProc AProxy, TGetDataResource AData, TGetLocalizedString AString);
  CefRef<ICefResourceBundleHandler> GetResourceBundleHandler() override {
    return fResourceBundleHandler;
  }
  CefRef<ICefProxyHandler> GetProxyHandler() override { return fProxyHandler; }

private:
  CefRef<ICefProxyHandler> fProxyHandler;
  CefRef<ICefResourceBundleHandler> fResourceBundleHandler;
};

// --- per-event handlers ----------------------------------------------------

class ICefLifeSpanHandler : public ICefBase {
public:
  // True: no pop-up browser.  url and client are written back always.
  virtual bool OnBeforePopup(const CefRef<ICefBrowser> &parentBrowser, QString &url,
                             CefRef<ICefClient> &client) {
    (void)parentBrowser, (void)url, (void)client;
    return false;
  }
  virtual void OnAfterCreated(const CefRef<ICefBrowser> &browser) { (void)browser; }
  virtual void OnBeforeClose(const CefRef<ICefBrowser> &browser) { (void)browser; }
  virtual bool RunModal(const CefRef<ICefBrowser> &browser) {
    (void)browser;
    return false;
  }
  virtual bool DoClose(const CefRef<ICefBrowser> &browser) {
    (void)browser;
    return false;
  }
};
using TCefLifeSpanHandlerOwn = ICefLifeSpanHandler;

class ICefLoadHandler : public ICefBase {
public:
  virtual void OnLoadStart(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame) {
    (void)browser, (void)frame;
  }
  virtual void OnLoadEnd(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                         int httpStatusCode) {
    (void)browser, (void)frame, (void)httpStatusCode;
  }
  // errorText is written back only when the result is true.
  virtual bool OnLoadError(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                           int errorCode, const QString &failedUrl, QString &errorText) {
    (void)browser, (void)frame, (void)errorCode, (void)failedUrl, (void)errorText;
    return false;
  }
};
using TCefLoadHandlerOwn = ICefLoadHandler;

// Navigation types of the library.
enum TCefHandlerNavtype {
  NAVTYPE_LINKCLICKED = 0,
  NAVTYPE_FORMSUBMITTED,
  NAVTYPE_BACKFORWARD,
  NAVTYPE_RELOAD,
  NAVTYPE_FORMRESUBMITTED,
  NAVTYPE_OTHER,
  NAVTYPE_LINKDROPPED
};

class ICefRequestHandler : public ICefBase {
public:
  // True cancels the navigation.
  virtual bool OnBeforeBrowse(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                              const CefRef<ICefRequest> &request, int navType, bool isRedirect) {
    (void)browser, (void)frame, (void)request, (void)navType, (void)isRedirect;
    return false;
  }
  // True cancels the load.  With false, a non-empty redirectUrl and a set
  // resourceStream take effect; changes to the request's headers are sent.
  virtual bool OnBeforeResourceLoad(const CefRef<ICefBrowser> &browser,
                                    const CefRef<ICefRequest> &request, QString &redirectUrl,
                                    CefRef<ICefStreamReader> &resourceStream,
                                    const CefRef<ICefResponse> &response, int loadFlags) {
    (void)browser, (void)request, (void)redirectUrl, (void)resourceStream, (void)response,
        (void)loadFlags;
    return false;
  }
  virtual void OnResourceRedirect(const CefRef<ICefBrowser> &browser, const QString &oldUrl,
                                  QString &newUrl) {
    (void)browser, (void)oldUrl, (void)newUrl;
  }
  virtual void OnResourceResponse(const CefRef<ICefBrowser> &browser, const QString &url,
                                  const CefRef<ICefResponse> &response) {
    (void)browser, (void)url, (void)response;
  }
  virtual bool OnProtocolExecution(const CefRef<ICefBrowser> &browser, const QString &url,
                                   bool &allowOSExecution) {
    (void)browser, (void)url, (void)allowOSExecution;
    return false;
  }
  virtual bool GetAuthCredentials(const CefRef<ICefBrowser> &browser, bool isProxy, int port,
                                  const QString &host, const QString &realm, const QString &scheme,
                                  QString &username, QString &password) {
    (void)browser, (void)isProxy, (void)port, (void)host, (void)realm, (void)scheme, (void)username,
        (void)password;
    return false;
  }
};
using TCefRequestHandlerOwn = ICefRequestHandler;

class ICefDisplayHandler : public ICefBase {
public:
  virtual void OnNavStateChange(const CefRef<ICefBrowser> &browser, bool canGoBack,
                                bool canGoForward) {
    (void)browser, (void)canGoBack, (void)canGoForward;
  }
  virtual void OnAddressChange(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                               const QString &url) {
    (void)browser, (void)frame, (void)url;
  }
  virtual void OnTitleChange(const CefRef<ICefBrowser> &browser, const QString &title) {
    (void)browser, (void)title;
  }
  // True: the browser shows no tooltip of its own.  text is written back.
  virtual bool OnTooltip(const CefRef<ICefBrowser> &browser, QString &text) {
    (void)browser, (void)text;
    return false;
  }
  virtual void OnStatusMessage(const CefRef<ICefBrowser> &browser, const QString &value, int type) {
    (void)browser, (void)value, (void)type;
  }
  virtual bool OnConsoleMessage(const CefRef<ICefBrowser> &browser, const QString &message,
                                const QString &source, int line) {
    (void)browser, (void)message, (void)source, (void)line;
    return false;
  }
};
using TCefDisplayHandlerOwn = ICefDisplayHandler;

class ICefFocusHandler : public ICefBase {
public:
  virtual void OnTakeFocus(const CefRef<ICefBrowser> &browser, bool next) {
    (void)browser, (void)next;
  }
  virtual bool OnSetFocus(const CefRef<ICefBrowser> &browser, int source) {
    (void)browser, (void)source;
    return false;
  }
  virtual void OnFocusedNodeChanged(const CefRef<ICefBrowser> &browser,
                                    const CefRef<ICefFrame> &frame,
                                    const CefRef<ICefDomNode> &node) {
    (void)browser, (void)frame, (void)node;
  }
};
using TCefFocusHandlerOwn = ICefFocusHandler;

// Key event types and modifier bits of the library.
enum TCefHandlerKeyEventType {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN,
  KEYEVENT_KEYUP,
  KEYEVENT_CHAR
};
enum : int { KEY_SHIFT = 1, KEY_CTRL = 2, KEY_ALT = 4, KEY_META = 8 };

class ICefKeyboardHandler : public ICefBase {
public:
  // True: handled, the page does not see the key.
  virtual bool OnKeyEvent(const CefRef<ICefBrowser> &browser, int type, int code, int modifiers,
                          bool isSystemKey, bool isAfterJavaScript) {
    (void)browser, (void)type, (void)code, (void)modifiers, (void)isSystemKey,
        (void)isAfterJavaScript;
    return false;
  }
};
using TCefKeyboardHandlerOwn = ICefKeyboardHandler;

// Menu ids of the library's context menu.
enum : int {
  MENU_ID_NAV_BACK = 10,
  MENU_ID_NAV_FORWARD = 11,
  MENU_ID_UNDO = 20,
  MENU_ID_REDO = 21,
  MENU_ID_CUT = 22,
  MENU_ID_COPY = 23,
  MENU_ID_PASTE = 24,
  MENU_ID_DELETE = 25,
  MENU_ID_SELECTALL = 26,
  MENU_ID_PRINT = 30,
  MENU_ID_VIEWSOURCE = 31
};

struct TCefMenuInfo {
  int x = 0;
  int y = 0;
  QString linkUrl, imageUrl, pageUrl, frameUrl, selectionText;
  bool isEditable = false;
};

class ICefMenuHandler : public ICefBase {
public:
  // True: no context menu.
  virtual bool OnBeforeMenu(const CefRef<ICefBrowser> &browser, const TCefMenuInfo &menuInfo) {
    (void)browser, (void)menuInfo;
    return false;
  }
  // label is written back always.
  virtual void GetMenuLabel(const CefRef<ICefBrowser> &browser, int menuId, QString &label) {
    (void)browser, (void)menuId, (void)label;
  }
  // True: the client did it; the library's default for paste is swallowed.
  virtual bool OnMenuAction(const CefRef<ICefBrowser> &browser, int menuId) {
    (void)browser;
    return menuId == MENU_ID_PASTE;
  }
};
using TCefMenuHandlerOwn = ICefMenuHandler;

struct TCefPrintHeaderFooter {
  QString topLeft, topCenter, topRight, bottomLeft, bottomCenter, bottomRight;
};

class ICefPrintHandler : public ICefBase {
public:
  virtual bool GetPrintHeaderFooter(const CefRef<ICefBrowser> &browser,
                                    const CefRef<ICefFrame> &frame, const QString &url,
                                    const QString &title, int currentPage, int maxPages,
                                    TCefPrintHeaderFooter &texts) {
    (void)browser, (void)frame, (void)url, (void)title, (void)currentPage, (void)maxPages,
        (void)texts;
    return false;
  }
};
using TCefPrintHandlerOwn = ICefPrintHandler;

class ICefFindHandler : public ICefBase {
public:
  virtual void OnFindResult(const CefRef<ICefBrowser> &browser, int count, int identifier,
                            int activeMatchOrdinal, bool finalUpdate) {
    (void)browser, (void)count, (void)identifier, (void)activeMatchOrdinal, (void)finalUpdate;
  }
};
using TCefFindHandlerOwn = ICefFindHandler;

class ICefJsDialogHandler : public ICefBase {
public:
  // True: the client showed the dialog.
  virtual bool OnJsAlert(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                         const QString &message) {
    (void)browser, (void)frame, (void)message;
    return false;
  }
  virtual bool OnJsConfirm(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                           const QString &message, bool &retval) {
    (void)browser, (void)frame, (void)message, (void)retval;
    return false;
  }
  virtual bool OnJsPrompt(const CefRef<ICefBrowser> &browser, const CefRef<ICefFrame> &frame,
                          const QString &message, const QString &defaultValue, bool &retval,
                          QString &result) {
    (void)browser, (void)frame, (void)message, (void)defaultValue, (void)retval, (void)result;
    return false;
  }
};
using TCefJsDialogHandlerOwn = ICefJsDialogHandler;

class ICefPermissionHandler : public ICefBase {
public:
  // True: the extension is not loaded into this frame.
  virtual bool OnBeforeScriptExtensionLoad(const CefRef<ICefBrowser> &browser,
                                           const CefRef<ICefFrame> &frame,
                                           const QString &extensionName) {
    (void)browser, (void)frame, (void)extensionName;
    return false;
  }
};
using TCefPermissionHandlerOwn = ICefPermissionHandler;

// Drag operation mask bits.
enum : int { DRAG_OPERATION_NONE = 0, DRAG_OPERATION_COPY = 1, DRAG_OPERATION_LINK = 2 };

class ICefDragHandler : public ICefBase {
public:
  // True cancels the drag (start) or the drop (enter).
  virtual bool OnDragStart(const CefRef<ICefBrowser> &browser, const CefRef<ICefDragData> &dragData,
                           int mask) {
    (void)browser, (void)dragData, (void)mask;
    return false;
  }
  virtual bool OnDragEnter(const CefRef<ICefBrowser> &browser, const CefRef<ICefDragData> &dragData,
                           int mask) {
    (void)browser, (void)dragData, (void)mask;
    return false;
  }
};
using TCefDragHandlerOwn = ICefDragHandler;

class ICefRenderHandler : public ICefBase {};
using TCefRenderHandlerOwn = ICefRenderHandler;

// The per-browser client: every getter answers nil until overridden.  The
// browser never asks for a permission handler through a getter of its own
// in the library; here the extension check of CefCallScriptExtensionLoad
// does.
class ICefClient : public ICefBase {
public:
  virtual CefRef<ICefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRef<ICefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRef<ICefRequestHandler> GetRequestHandler() { return nullptr; }
  virtual CefRef<ICefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRef<ICefFocusHandler> GetFocusHandler() { return nullptr; }
  virtual CefRef<ICefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
  virtual CefRef<ICefMenuHandler> GetMenuHandler() { return nullptr; }
  virtual CefRef<ICefPermissionHandler> GetPermissionHandler() { return nullptr; }
  virtual CefRef<ICefPrintHandler> GetPrintHandler() { return nullptr; }
  virtual CefRef<ICefFindHandler> GetFindHandler() { return nullptr; }
  virtual CefRef<ICefJsDialogHandler> GetJsdialogHandler() { return nullptr; }
  virtual CefRef<ICefV8ContextHandler> GetV8contextHandler() { return nullptr; }
  virtual CefRef<ICefRenderHandler> GetRenderHandler() { return nullptr; }
  virtual CefRef<ICefDragHandler> GetDragHandler() { return nullptr; }
};
using TCefClientOwn = ICefClient;

// --- the browser's side of the boundary (used by the backends) ------------

// Outcome of a resource load as the routing decided it.
struct TCefResourceLoad {
  bool cancel = false;
  QString redirectUrl;
  CefRef<ICefStreamReader> stream;
};

// Each runs one handler method under the rules of the head comment.
bool CefCallBeforePopup(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &parent,
                        QString &url);
void CefCallAfterCreated(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser);
bool CefCallDoClose(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser);
void CefCallLoadStart(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                      const CefRef<ICefFrame> &frame);
void CefCallLoadEnd(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                    const CefRef<ICefFrame> &frame, int httpStatusCode);
// errorText is changed only when the handler answered true.
bool CefCallLoadError(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                      const CefRef<ICefFrame> &frame, int errorCode, const QString &failedUrl,
                      QString &errorText);
bool CefCallBeforeBrowse(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                         const CefRef<ICefFrame> &frame, const CefRef<ICefRequest> &request,
                         int navType, bool isRedirect);
TCefResourceLoad CefCallBeforeResourceLoad(const CefRef<ICefClient> &client,
                                           const CefRef<ICefBrowser> &browser,
                                           const CefRef<ICefRequest> &request, int loadFlags);
void CefCallResourceResponse(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                             const QString &url, const CefRef<ICefResponse> &response);
// text is replaced by the handler's text whatever the result.
bool CefCallTooltip(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                    QString &text);
void CefCallTitleChange(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                        const QString &title);
bool CefCallKeyEvent(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser, int type,
                     int code, int modifiers, bool isSystemKey);
bool CefCallBeforeMenu(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                       const TCefMenuInfo &menuInfo);
QString CefCallMenuLabel(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                         int menuId, const QString &label);
bool CefCallMenuAction(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                       int menuId);
bool CefCallDragStart(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                      const CefRef<ICefDragData> &dragData, int mask);
bool CefCallDragEnter(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                      const CefRef<ICefDragData> &dragData, int mask);
// True when the extension may be loaded into the frame: no permission
// handler, or one that does not refuse it.
bool CefCallScriptExtensionAllowed(const CefRef<ICefClient> &client,
                                   const CefRef<ICefBrowser> &browser,
                                   const CefRef<ICefFrame> &frame, const QString &extensionName);
