// The client object of a view and its per-event handlers.
//
// What the handlers decide for the pages of a view:
//   - pop-ups and new windows never become browsers: an http or https
//     address opens in the system's browser, anything else is dropped (a
//     page must not make the client launch local files or other protocol
//     handlers); developer tools are let through;
//   - the engine's browser is bound to its view; the start page's load end
//     marks it loaded;
//   - navigations of the sign-in pages reach their dialog; a dropped link
//     never navigates, the dragged files go to the view once; an editor view
//     never leaves its own page and its inner frames never navigate (a
//     clicked link opens like a pop-up);
//   - every resource load is routed (RouteResourceLoad, below);
//   - tooltips become the client's hint; editing keys become editor
//     commands; the context menu is translated; dropped files reach the view;
//   - the page bridge ("v8/quivet") is given only to an editor view showing
//     its own page address; every other page gets no bridge.
//
// Resource routing, first matching case (addresses are parsed, never
// matched as substrings):
//   file:       an existing file loads as it is; the view's page address
//               (page file name + ".id", which is no file) is redirected to
//               the page file; another missing file is answered from the
//               owner's stream when it gives one.
//   http(s):    in the service's own scheme (that of DefApiProto: https by
//               default here, plain http where a setting names it), the
//               attachment files host: the owner's stream when it holds
//               the picture, else the service headers are added; the
//               passport host: the service headers; any other host: nothing.
//               The other scheme and every other host never see the token.
//               An editor page (a note's markup names what it likes) gets
//               from the files host only the owner's stream or, with the
//               headers, an address the owner names as one of the shown
//               note's resources; every other http(s) load is refused.
//   others:     an editor page loads only the local schemes (tovik, qvres,
//               qvtemplate, data, blob, about); the rest are refused.
//   qvtemplate: the owner's template stream, when every path part is a safe
//               name (no "..", no separator, even percent-encoded).
//   tovik:      nothing here (the scheme handler answers).
//   no scheme:  a missing bare path naming the page file is redirected.
// Service headers replace any earlier header of the same name, so none is
// sent twice.
//
// The client object and its handlers hold each other; ReleaseHandlers (and
// ForgetChrome, which the view calls when it goes) break the cycle.
#pragma once

#include "ui/editor/chrome/cefhandlers.h"

class TChrome;
class TChromeApp;

class TCustomClientHandler : public ICefClient {
public:
  TCustomClientHandler(TChrome *AChrome, TChromeApp *App);
  ~TCustomClientHandler() override;

  TChrome *Chrome() const { return fChrome; }
  TChromeApp *Host() const { return fHost; }
  void ReleaseHandlers();
  // The view is going: callbacks from now on find no view.
  void ForgetChrome();

  CefRef<ICefLifeSpanHandler> GetLifeSpanHandler() override { return FLifeSpanHandler; }
  CefRef<ICefLoadHandler> GetLoadHandler() override { return FLoadHandler; }
  CefRef<ICefRequestHandler> GetRequestHandler() override { return FRequestHandler; }
  CefRef<ICefDisplayHandler> GetDisplayHandler() override { return FDisplayHandler; }
  CefRef<ICefKeyboardHandler> GetKeyboardHandler() override { return FKeyboardHandler; }
  CefRef<ICefMenuHandler> GetMenuHandler() override { return FMenuHandler; }
  CefRef<ICefPermissionHandler> GetPermissionHandler() override { return FPermissionHandler; }
  CefRef<ICefDragHandler> GetDragHandler() override { return FDragHandler; }

private:
  TChrome *fChrome;
  TChromeApp *fHost;
  CefRef<ICefLifeSpanHandler> FLifeSpanHandler;
  CefRef<ICefLoadHandler> FLoadHandler;
  CefRef<ICefRequestHandler> FRequestHandler;
  CefRef<ICefDisplayHandler> FDisplayHandler;
  CefRef<ICefKeyboardHandler> FKeyboardHandler;
  CefRef<ICefMenuHandler> FMenuHandler;
  CefRef<ICefPermissionHandler> FPermissionHandler;
  CefRef<ICefDragHandler> FDragHandler;
};

// The routing of one request for a view (the request handler's
// OnBeforeResourceLoad); the request's headers are changed in place.  True
// when the load must not happen.
bool RouteResourceLoad(TChrome *AChrome, TChromeApp *AHost, const CefRef<ICefRequest> &ARequest,
                       QString &redirectUrl, CefRef<ICefStreamReader> &resourceStream);

// Plain-text paste: clipboard lines as paragraphs, escaped for the page.
QString PlainTextToParagraphs(const QString &AText);
// Escapes text for a single-quoted script string that keeps its line breaks
// (setNoteContent).
QString EscapeScriptText(const QString &AText);
// Escapes HTML for insertHtml('...'): "\" and "'" escaped, and a "\" put
// before every CR and LF.
QString EscapeInsertHtml(const QString &AHtml);
