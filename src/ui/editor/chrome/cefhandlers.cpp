/*
 * Passes browser events on to the handler objects a client supplies and settles what happens when
 * there are none. Each CefCall function asks the client for the handler of one kind, calls it and
 * returns its answer, all inside Guarded or GuardedVoid so that an exception does not reach the
 * caller. A missing client or handler gives a default answer. Strings that a handler may rewrite
 * are handed over as copies and written back after it returns. The small classes at the top
 * forward to callbacks, which may be empty.
 */
#include "ui/editor/chrome/cefhandlers.h"

#include <QtGlobal>

#include <exception>

namespace {

// Runs one handler call; an exception gives the "not handled" answer (rule 1).
template <class R, class F> R Guarded(R failed, F &&call) {
  // R comes from the failed argument, and the lambda's result is converted to it. What the lambda
  // has already written through its references is not undone by an exception, so callers edit
  // local copies and assign them last.
  try {
    return call();
  } catch (const std::exception &e) {
    qWarning("browser handler failed: %s", e.what());
  } catch (...) {
    // Catches thrown values that do not derive from std::exception, which carry no what() text to
    // log.
    qWarning("browser handler failed");
  }
  return failed;
}

// Guarded needs a value to return, so the call is wrapped in a lambda that gives a dummy 0, and
// the result is dropped.
template <class F> void GuardedVoid(F &&call) {
  Guarded(0, [&] {
    call();
    return 0;
  });
}

} // namespace

// Without a callback, proxyType and proxyList keep the values the caller put in.
void TCefFastProxyHandler::GetProxyForUrl(const QString &url, int &proxyType, QString &proxyList) {
  if (fProc)
    fProc(url, proxyType, proxyList);
}

bool TCefFastResourceBundle::GetLocalizedString(int messageId, QString &text) {
  // Cleared before the callback test, so a false answer for want of a callback does not leave the
  // caller's old text behind.
  text.clear();
  return fGetLocalizedString && fGetLocalizedString(messageId, text);
}

// Unlike GetLocalizedString, this does not clear the output first; data keeps its content when
// there is no callback.
bool TCefFastResourceBundle::GetDataResource(int resourceId, QByteArray &data) {
  return fGetDataResource && fGetDataResource(resourceId, data);
}

// Both handlers are created even when the callbacks are empty, because the handlers test for that
// themselves on each call.
TInternalApp::TInternalApp(TGetProxyForUrlProc AProxy, TGetDataResource AData,
                           TGetLocalizedString AString)
    : fProxyHandler(CefNew<TCefFastProxyHandler>(std::move(AProxy))),
      fResourceBundleHandler(CefNew<TCefFastResourceBundle>(std::move(AData), std::move(AString))) {
}

// Returns true when the handler cancels the popup. No client, no handler or an exception gives
// false, so the popup goes ahead.
bool CefCallBeforePopup(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &parent,
                        QString &url) {
  return Guarded(false, [&] {
    auto h = client ? client->GetLifeSpanHandler() : nullptr;
    if (!h)
      return false;
    // The handler edits target, and url is assigned once it has returned. If it throws, url is
    // unchanged; if it returns, its edit is kept whether or not it cancels.
    QString target = url;
    CefRef<ICefClient> popupClient = client;
    const bool cancel = h->OnBeforePopup(parent, target, popupClient);
    url = target;
    return cancel;
  });
}

void CefCallAfterCreated(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser) {
  GuardedVoid([&] {
    // The conditional covers a null client, and the if covers a client without this handler; in
    // both cases the event is dropped quietly.
    if (auto h = client ? client->GetLifeSpanHandler() : nullptr)
      h->OnAfterCreated(browser);
  });
}

bool CefCallDoClose(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser) {
  return Guarded(false, [&] {
    auto h = client ? client->GetLifeSpanHandler() : nullptr;
    return h && h->DoClose(browser);
  });
}

void CefCallLoadStart(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                      const CefRef<ICefFrame> &frame) {
  GuardedVoid([&] {
    if (auto h = client ? client->GetLoadHandler() : nullptr)
      h->OnLoadStart(browser, frame);
  });
}

void CefCallLoadEnd(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                    const CefRef<ICefFrame> &frame, int httpStatusCode) {
  GuardedVoid([&] {
    if (auto h = client ? client->GetLoadHandler() : nullptr)
      h->OnLoadEnd(browser, frame, httpStatusCode);
  });
}

// True means the handler supplied its own error text, which is then in errorText.
bool CefCallLoadError(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                      const CefRef<ICefFrame> &frame, int errorCode, const QString &failedUrl,
                      QString &errorText) {
  return Guarded(false, [&] {
    auto h = client ? client->GetLoadHandler() : nullptr;
    QString text = errorText;
    // errorText is replaced only on a true answer. A handler that edits text and returns false has
    // its edit thrown away, unlike in CefCallTooltip.
    if (!h || !h->OnLoadError(browser, frame, errorCode, failedUrl, text))
      return false;
    errorText = text;
    return true;
  });
}

bool CefCallBeforeBrowse(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                         const CefRef<ICefFrame> &frame, const CefRef<ICefRequest> &request,
                         int navType, bool isRedirect) {
  return Guarded(false, [&] {
    auto h = client ? client->GetRequestHandler() : nullptr;
    return h && h->OnBeforeBrowse(browser, frame, request, navType, isRedirect);
  });
}

// The result carries one of three outcomes: cancel, a redirect URL or stream from the handler, or
// the default value, which also stands for a missing handler or an exception.
TCefResourceLoad CefCallBeforeResourceLoad(const CefRef<ICefClient> &client,
                                           const CefRef<ICefBrowser> &browser,
                                           const CefRef<ICefRequest> &request, int loadFlags) {
  return Guarded(TCefResourceLoad{}, [&] {
    TCefResourceLoad load;
    auto h = client ? client->GetRequestHandler() : nullptr;
    if (!h)
      return load;
    QString redirectUrl;
    CefRef<ICefStreamReader> stream;
    if (h->OnBeforeResourceLoad(browser, request, redirectUrl, stream, CefNew<ICefResponse>(),
                                loadFlags)) {
      // Cancel wins: a redirect URL or stream set in the same call is not copied into the result.
      load.cancel = true;
      return load;
    }
    load.redirectUrl = redirectUrl;
    load.stream = stream;
    return load;
  });
}

void CefCallResourceResponse(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                             const QString &url, const CefRef<ICefResponse> &response) {
  GuardedVoid([&] {
    if (auto h = client ? client->GetRequestHandler() : nullptr)
      h->OnResourceResponse(browser, url, response);
  });
}

bool CefCallTooltip(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                    QString &text) {
  return Guarded(false, [&] {
    auto h = client ? client->GetDisplayHandler() : nullptr;
    if (!h)
      return false;
    QString copy = text;
    const bool handled = h->OnTooltip(browser, copy);
    // Written back whatever the answer, so a handler can change the tooltip text and still return
    // false.
    text = copy;
    return handled;
  });
}

void CefCallTitleChange(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                        const QString &title) {
  GuardedVoid([&] {
    if (auto h = client ? client->GetDisplayHandler() : nullptr)
      h->OnTitleChange(browser, title);
  });
}

bool CefCallKeyEvent(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser, int type,
                     int code, int modifiers, bool isSystemKey) {
  return Guarded(false, [&] {
    auto h = client ? client->GetKeyboardHandler() : nullptr;
    // && stops at a null handler, so the handler is not called and the answer is false. The last
    // argument is always false from here.
    return h && h->OnKeyEvent(browser, type, code, modifiers, isSystemKey, false);
  });
}

bool CefCallBeforeMenu(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                       const TCefMenuInfo &menuInfo) {
  return Guarded(false, [&] {
    auto h = client ? client->GetMenuHandler() : nullptr;
    return h && h->OnBeforeMenu(browser, menuInfo);
  });
}

// Returns a label in every case: the handler's edited copy, or the given label when there is no
// handler or it throws.
QString CefCallMenuLabel(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                         int menuId, const QString &label) {
  // The fallback is the label itself, not an empty string, so a failing handler does not blank the
  // menu item.
  return Guarded(label, [&] {
    auto h = client ? client->GetMenuHandler() : nullptr;
    QString text = label;
    if (h)
      h->GetMenuLabel(browser, menuId, text);
    return text;
  });
}

bool CefCallMenuAction(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                       int menuId) {
  return Guarded(false, [&] {
    auto h = client ? client->GetMenuHandler() : nullptr;
    return h && h->OnMenuAction(browser, menuId);
  });
}

bool CefCallDragStart(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                      const CefRef<ICefDragData> &dragData, int mask) {
  return Guarded(false, [&] {
    auto h = client ? client->GetDragHandler() : nullptr;
    return h && h->OnDragStart(browser, dragData, mask);
  });
}

bool CefCallDragEnter(const CefRef<ICefClient> &client, const CefRef<ICefBrowser> &browser,
                      const CefRef<ICefDragData> &dragData, int mask) {
  return Guarded(false, [&] {
    auto h = client ? client->GetDragHandler() : nullptr;
    return h && h->OnDragEnter(browser, dragData, mask);
  });
}

// The handler's answer is turned round: it returns true to block the extension, while this
// function returns true to allow it.
bool CefCallScriptExtensionAllowed(const CefRef<ICefClient> &client,
                                   const CefRef<ICefBrowser> &browser,
                                   const CefRef<ICefFrame> &frame, const QString &extensionName) {
  // A failing check refuses: the bridge is never given on an error.
  return Guarded(false, [&] {
    auto h = client ? client->GetPermissionHandler() : nullptr;
    // With no client or no handler, !h is true and the extension is allowed. A handler returning
    // true gives false, and one returning false gives true.
    return !h || !h->OnBeforeScriptExtensionLoad(browser, frame, extensionName);
  });
}
