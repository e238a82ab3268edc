/*
 * Answers the browser engine's callbacks for one view and decides which navigations, loads, keys,
 * menus and drags may go on. TCustomClientHandler makes one handler object per callback group, and
 * each of them reaches the view and the application object through the client. Resource loads pass
 * through RouteResourceLoad, which picks by scheme between letting the load go on, redirecting it,
 * serving a stream from the view and refusing it. Editor views get stricter rules than the others
 * throughout. Once ForgetChrome has run, the handlers see a null view, so each callback has to
 * cope with that.
 */
#include "ui/editor/chrome/tcustomclienthandler.h"

#include "base/bases/tqvbaseapp.h"
#include "base/files/quivet_pathname.h"
#include "base/settings/tqvbasenet.h"
#include "platform/ipcmessages.h"
#include "platform/quivetappcmd.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/chrome/tquivetchromeextension.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

TChrome_Editor *AsEditor(TChrome *view) {
  return dynamic_cast<TChrome_Editor *>(view);
}

// For calls whose failure must not travel back into the engine's callback. Nothing tells the
// caller that f threw, so a result has to be preset to its failure value before the call, as
// IsOwnResource and StreamOf do.
template <class F> void SwallowHandlerErrors(F &&f) {
  try {
    f();
  } catch (...) {
  }
}

// Every handler reaches its view through the client object it was made by.
class TClientLinked {
public:
  explicit TClientLinked(TCustomClientHandler *client) : fClientHandler(client) {}

protected:
  TChrome *View() const { return fClientHandler->Chrome(); }
  TChromeApp *Host() const { return fClientHandler->Host(); }

private:
  // Keeps the client alive as long as a handler exists. The client holds its handlers in turn, and
  // ReleaseHandlers is what breaks this ring.
  CefRef<TCustomClientHandler> fClientHandler;
};

// Hands a web address to the system's browser; anything else is dropped.
void OpenWebAddress(TChromeApp *host, const QString &url) {
  const QUrl target(url);
  const QString scheme = target.scheme().toLower();
  if (target.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
      host && host->OpenInSystemBrowser)
    host->OpenInSystemBrowser(target);
}

class TCustomLifeSpanHandler : public ICefLifeSpanHandler, TClientLinked {
public:
  using TClientLinked::TClientLinked;
  bool OnBeforePopup(const CefRef<ICefBrowser> &, QString &url, CefRef<ICefClient> &) override {
    // Only the developer tools get a popup window. For other addresses the popup is cancelled by
    // returning true, and the address goes to the system's browser if it is a web one.
    if (url.startsWith(QLatin1String("chrome-devtools://")))
      return false;
    OpenWebAddress(Host(), url);
    return true;
  }
  void OnAfterCreated(const CefRef<ICefBrowser> &browser) override {
    // A popup's browser must not be taken for the view's own, so it is never passed to
    // BrowserCreated.
    if (!browser || browser->IsPopup() || !View())
      return;
    View()->BrowserCreated(browser);
  }
  bool DoClose(const CefRef<ICefBrowser> &browser) override {
    if (!browser)
      return true;
    auto frame = browser->GetMainFrame();
    return !frame || !frame->GetUrl().startsWith(QLatin1String("chrome-devtools://"));
  }
};

class TCustomLoadHandler : public ICefLoadHandler, TClientLinked {
public:
  using TClientLinked::TClientLinked;
  void OnLoadEnd(const CefRef<ICefBrowser> &, const CefRef<ICefFrame> &frame,
                 int httpStatusCode) override {
    TChrome *view = View();
    if (!view)
      return;
    // The view's callback runs for every finished load, also after the page counts as loaded and
    // for inner frames; the check below is skipped once the page has loaded.
    if (view->OnLoadEnd)
      view->OnLoadEnd(httpStatusCode, frame);
    if (view->UrlLoaded() || !frame)
      return;
    view->CheckIsUrlLoadedOnLoadEnd(frame->GetUrl());
    // UrlLoaded was false a moment ago, so the kept focus is applied only by the load that
    // completes the page, not by later ones.
    if (view->UrlLoaded())
      view->ApplyKeptFocus();
  }
};

// Indexed directly by navigation type, so the order must follow the NAVTYPE values. OnBeforeBrowse
// rejects types outside the range before anything reaches Log.
const char *const kNavNames[] = {"LINKCLICKED",     "FORMSUBMITTED", "BACKFORWARD", "RELOAD",
                                 "FORMRESUBMITTED", "OTHER",         "LINKDROPPED"};

// Decides on navigations and resource loads. In both callbacks true stops the engine and false
// lets it go on.
class TCustomRequestHandler : public ICefRequestHandler, TClientLinked {
public:
  using TClientLinked::TClientLinked;

  bool OnBeforeBrowse(const CefRef<ICefBrowser> &, const CefRef<ICefFrame> &frame,
                      const CefRef<ICefRequest> &request, int navType, bool) override {
    if (navType < NAVTYPE_LINKCLICKED || navType > NAVTYPE_LINKDROPPED)
      return false;
    TChrome *view = View();
    // Inner frames are settled here, so the login callbacks and the drop handling below see
    // main-frame navigations only.
    if (frame && !frame->IsMain())
      return RefuseInnerFrameNavigation(navType, request);
    auto *login = dynamic_cast<TChrome_Login *>(view);
    QString url = request ? request->GetUrl() : QString();
    // For this type a login view's callback decides alone and gets the address in lower case, and
    // nothing is logged. A submitted form reaches the same callback further down, after logging
    // and with its address unchanged.
    if (navType == NAVTYPE_OTHER) {
      url = url.toLower();
      if (login && login->OnBeforeBrowse)
        return login->OnBeforeBrowse(navType, url);
    }
    Log(navType, navType == NAVTYPE_LINKDROPPED ? QString() : url);
    // An editor view shows its own page only: a link out of it opens in the
    // system's browser, any other navigation away is refused.
    TChrome_Editor *editor = AsEditor(view);
    // Read again from the request because url may have been lowered above, and the page comparison
    // and the system's browser need the address as it was sent.
    const QString address = request ? request->GetUrl() : QString();
    if (editor && navType != NAVTYPE_LINKDROPPED && !editor->IsEditorPageUrl(address)) {
      if (navType == NAVTYPE_LINKCLICKED)
        OpenWebAddress(Host(), address);
      return true;
    }
    if (navType == NAVTYPE_FORMSUBMITTED && login && login->OnBeforeBrowse)
      return login->OnBeforeBrowse(navType, url);
    if (navType != NAVTYPE_LINKDROPPED)
      return false;
    // The files were collected by OnDragEnter in the list that all views share. The drop is
    // refused as a navigation even when the list is empty, so a dropped item never replaces the
    // page.
    if (view && Host() && !Host()->DragFiles().isEmpty()) {
      // Delivered once: a later drop without a new drag brings no old files.
      const QStringList files = std::exchange(Host()->DragFiles(), {});
      view->DoDragDropFiles(files);
    }
    return true;
  }

  bool OnBeforeResourceLoad(const CefRef<ICefBrowser> &, const CefRef<ICefRequest> &request,
                            QString &redirectUrl, CefRef<ICefStreamReader> &resourceStream,
                            const CefRef<ICefResponse> &, int) override {
    return View() && request &&
           RouteResourceLoad(View(), Host(), request, redirectUrl, resourceStream);
  }

  void OnResourceResponse(const CefRef<ICefBrowser> &, const QString &url,
                          const CefRef<ICefResponse> &response) override {
    // Only a plain 200 is reported, always with a lower-case address, and only to login and
    // register views that have set a callback.
    if (!response || response->GetStatus() != 200)
      return;
    const QString lower = url.toLower();
    if (auto *login = dynamic_cast<TChrome_Login *>(View())) {
      if (login->OnResourceResponse)
        login->OnResourceResponse(200, lower);
    } else if (auto *reg = dynamic_cast<TChrome_Register *>(View())) {
      if (reg->OnResourceResponse)
        reg->OnResourceResponse(200, lower);
    }
  }

private:
  // The editing frame of an editor page never navigates: a link clicked in
  // it opens in the system's browser, as a link of the page does, and any
  // other navigation of it is refused.  Other pages' frames are theirs.
  bool RefuseInnerFrameNavigation(int navType, const CefRef<ICefRequest> &request) {
    if (!AsEditor(View()))
      return false;
    const QString address = request ? request->GetUrl() : QString();
    Log(navType, address);
    if (navType == NAVTYPE_LINKCLICKED)
      OpenWebAddress(Host(), address);
    return true;
  }

  void Log(int navType, const QString &url) {
    if (Host() && Host()->App())
      Host()->App()->QVLog(QString(),
                           QStringLiteral("TCustomRequestHandler.OnBeforeBrowse:[%1]%2")
                               .arg(QLatin1String(kNavNames[navType]), url),
                           false, 0);
  }
};

class TCustomDisplayHandler : public ICefDisplayHandler, TClientLinked {
public:
  using TClientLinked::TClientLinked;
  bool OnTooltip(const CefRef<ICefBrowser> &, QString &text) override {
    TQVBaseApp *app = Host() ? Host()->App() : nullptr;
    if (!app)
      return false;
    const QString hint = text.trimmed();
    // The text is stored before the message is posted, so it is in place whenever the message gets
    // handled. The message carries 1 for a hint to show and 0 for a blank one.
    app->SetHint(hint);
    app->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowHint,
                     hint.isEmpty() ? 0 : 1);
    return !hint.isEmpty();
  }
};

// Gives the client first choice of each key; true keeps the key from the page. A client action
// that throws counts as not handled, so the page still receives the key.
class TCustomKeyboardHandler : public ICefKeyboardHandler, TClientLinked {
public:
  using TClientLinked::TClientLinked;
  bool OnKeyEvent(const CefRef<ICefBrowser> &, int type, int code, int modifiers, bool,
                  bool) override {
    TChrome *view = View();
    if (!view)
      return false;
    TChrome_Editor *editor = AsEditor(view);
    if (!editor) {
      if (type == KEYEVENT_RAWKEYDOWN && code == 27)
        return Safely([&] { return view->DoHandleKeyDownEvent(27); });
      return false;
    }
    switch (type) {
    case KEYEVENT_RAWKEYDOWN:
      if (RawKeyDown(editor, code, (modifiers & KEY_CTRL) != 0))
        return true;
      // Not the client's: the page gets it, and scripts go after it.
      editor->KeyGivenToPage();
      return false;
    case KEYEVENT_KEYUP:
      return code == 120 && Safely([&] { return editor->DoCallFoldLeft(true); });
    case KEYEVENT_CHAR:
      if ((modifiers & (KEY_CTRL | KEY_SHIFT | KEY_ALT | KEY_META)) == 0)
        SwallowHandlerErrors([&] { editor->NotifyEditContentChange(); });
      return false;
    default:
      return false;
    }
  }

private:
  template <class F> static bool Safely(F &&f) {
    try {
      return f();
    } catch (...) {
      return false;
    }
  }

  bool RawKeyDown(TChrome_Editor *editor, int code, bool ctrl) {
    // These two codes are offered to the view whether or not Ctrl is held. If it declines, the
    // switch below has no case for them and the key goes to the page.
    if (code == 122 && Safely([&] { return editor->DoHandleKeyDownEvent(122); }))
      return true;
    if (code == 27 && Safely([&] { return editor->DoHandleKeyDownEvent(27); }))
      return true;
    switch (code) {
    case 115:
    case 83:
      return ctrl && Safely([&] { return editor->DoCallSync(true); });
    case 100:
    case 68:
      if (!ctrl)
        return false;
      // The date format yields digits, dashes, a colon and a space, none of which could end the
      // quoted script string, so no escaping is needed here.
      editor->ExecuteScript(
          QStringLiteral("insertHtml('%1');")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"))),
          QStringLiteral("about:blank"));
      return true;
    case 116:
    case 84:
      if (!ctrl)
        return false;
      // The text is first turned into HTML and then escaped for the quoted script string; the
      // other way round, the paragraph step would work on script escapes. The key counts as
      // handled even if this fails.
      SwallowHandlerErrors([&] {
        const QString text = Host() && Host()->ClipboardText ? Host()->ClipboardText() : QString();
        editor->ExecuteScript(
            QStringLiteral("insertHtml('%1');").arg(EscapeInsertHtml(PlainTextToParagraphs(text))),
            QStringLiteral("about:blank"));
      });
      return true;
    case 102:
    case 70:
      return ctrl && Safely([&] { return editor->DoCallFind(true); });
    case 120:
    // The view is told that its content changes, but the key itself is left to the page, which
    // does the actual edit.
    case 88:
      if (ctrl)
        SwallowHandlerErrors([&] { editor->NotifyEditContentChange(); });
      return false;
    case 118:
    case 86:
      return ctrl && Safely([&] { return editor->DoCallPaste(true); });
    case 46:
      SwallowHandlerErrors([&] { editor->NotifyEditContentChange(); });
      return false;
    default:
      return false;
    }
  }
};

struct MenuLabel {
  int id;
  const char16_t *label;
};
const MenuLabel kMenuLabels[] = {
    {MENU_ID_NAV_BACK, u"向后"}, {MENU_ID_NAV_FORWARD, u"向前"},   {MENU_ID_UNDO, u"撤销"},
    {MENU_ID_REDO, u"重做"},     {MENU_ID_CUT, u"剪切"},           {MENU_ID_COPY, u"复制"},
    {MENU_ID_PASTE, u"粘贴"},    {MENU_ID_DELETE, u"删除"},        {MENU_ID_SELECTALL, u"全选"},
    {MENU_ID_PRINT, u"打印"},    {MENU_ID_VIEWSOURCE, u"查看源码"}};

class TCustomMenuHandler : public ICefMenuHandler, TClientLinked {
public:
  using TClientLinked::TClientLinked;
  // True suppresses the context menu, so only editor views show one.
  bool OnBeforeMenu(const CefRef<ICefBrowser> &, const TCefMenuInfo &) override {
    return View() && !AsEditor(View());
  }
  void GetMenuLabel(const CefRef<ICefBrowser> &, int menuId, QString &label) override {
    // An id that is not in the table keeps the engine's own label.
    for (const MenuLabel &m : kMenuLabels)
      if (m.id == menuId)
        label = QString::fromUtf16(m.label);
  }
  bool OnMenuAction(const CefRef<ICefBrowser> &browser, int menuId) override {
    // Both actions concern the editing frame by its name. Without that frame the engine's default
    // action runs.
    auto frame = browser ? browser->GetFrame(QStringLiteral("ueditor_0")) : nullptr;
    // True stops the engine's own paste, which happens only when the clipboard holds local files;
    // text is pasted by the engine as usual.
    if (menuId == MENU_ID_PASTE)
      return frame && Host() && Host()->ClipboardHasFiles && Host()->ClipboardHasFiles();
    if (menuId == MENU_ID_SELECTALL && frame) {
      frame->SelectAll();
      return true;
    }
    return false;
  }
};

class TCustomPermissionHandler : public ICefPermissionHandler, TClientLinked {
public:
  using TClientLinked::TClientLinked;
  // The bridge only for an editor view's own page in its main frame.
  bool OnBeforeScriptExtensionLoad(const CefRef<ICefBrowser> &, const CefRef<ICefFrame> &frame,
                                   const QString &extensionName) override {
    // True blocks an extension, so every one but the client's own is refused in all views.
    if (extensionName != TQuivetChromeExtension::ExtensionName())
      return true;
    TChrome_Editor *editor = AsEditor(View());
    return !editor || !frame || !frame->IsMain() || !editor->IsEditorPageUrl(frame->GetUrl());
  }
};

class TCustomDragHandler : public ICefDragHandler, TClientLinked {
public:
  using TClientLinked::TClientLinked;
  bool OnDragStart(const CefRef<ICefBrowser> &, const CefRef<ICefDragData> &dragData,
                   int) override {
    // Cancels each drag that starts inside the page and carries data.
    return bool(dragData);
  }
  bool OnDragEnter(const CefRef<ICefBrowser> &, const CefRef<ICefDragData> &dragData,
                   int) override {
    SwallowHandlerErrors([&] {
      if (!Host() || !dragData)
        return;
      QStringList &files = Host()->DragFiles();
      // Cleared on each entry so that the files of an earlier, abandoned drag cannot be delivered
      // with this one. OnBeforeBrowse takes the list when the drop arrives as a navigation.
      files.clear();
      if (dragData->IsFile())
        dragData->GetFileNames(files);
      else if (dragData->IsFragment())
        if (TChrome_Editor *editor = AsEditor(View()))
          editor->NotifyEditContentChange();
    });
    return false;
  }
};

// --- routing ------------------------------------------------------------------

QString PageFileName(const TChrome *view) {
  const QString url = view->Url();
  const QUrl parsed(url);
  const QString path = parsed.isLocalFile() ? parsed.toLocalFile() : url;
  return QFileInfo(path).fileName();
}

QString PageFileAddress(const TChrome *view) {
  const QString url = view->Url();
  return url.contains(QLatin1String("://")) ? url : QUrl::fromLocalFile(url).toString();
}

// Takes over the device. It is deleted here if it cannot be opened for reading, and after
// release() it belongs to the reader. A device that is already open is used as it stands.
CefRef<ICefStreamReader> ReaderOf(std::unique_ptr<QIODevice> stream) {
  if (!stream)
    return nullptr;
  if (!stream->isOpen() && !stream->open(QIODevice::ReadOnly))
    return nullptr;
  return CefNew<TCefCustomStreamReader>(stream.release(), true);
}

// Returns null both when the view has no stream for the address and when asking it throws, so
// callers treat the two alike.
CefRef<ICefStreamReader> StreamOf(TChrome *view, const QString &url, bool templ) {
  CefRef<ICefStreamReader> reader;
  SwallowHandlerErrors([&] {
    reader = ReaderOf(templ ? view->DoGetNoteTemplateStream(url) : view->DoGetStream(url));
  });
  return reader;
}

bool SameHost(const QUrl &url, const QString &site) {
  if (site.isEmpty())
    return false;
  // The port counts only when the address spells it out: "files.example:8443" matches a site
  // setting with that port but not plain "files.example". An empty site setting matches nothing.
  QString authority = url.host();
  if (url.port() != -1)
    authority += QLatin1Char(':') + QString::number(url.port());
  return authority.compare(site, Qt::CaseInsensitive) == 0 ||
         (url.port() == -1 && url.host().compare(site, Qt::CaseInsensitive) == 0);
}

// Needs a host with an application object, which RouteWebLoad has checked. Existing headers of the
// same names are dropped whatever their case, so each of the five is sent once and with the
// client's value; all others are kept.
void AddServiceHeaders(TChromeApp *host, const CefRef<ICefRequest> &request) {
  TQVBaseApp *app = host->App();
  const QPair<QString, QString> headers[] = {
      {QStringLiteral("Authorization"), host->AuthToken()},
      {QStringLiteral("product"), QStringLiteral("varek_desktop_windows")},
      {QStringLiteral("productversion"), app->GetProductVersion()},
      {QStringLiteral("deviceid"), app->GetLocalMachineID()},
      {QStringLiteral("channel"), app->GetInstallationChannel()}};
  ICefStringMultimap map;
  request->GetHeaderMap(map);
  ICefStringMultimap out;
  for (const auto &item : map.Items()) {
    bool replaced = false;
    for (const auto &h : headers)
      replaced = replaced || item.first.compare(h.first, Qt::CaseInsensitive) == 0;
    if (!replaced)
      out.Append(item.first, item.second);
  }
  for (const auto &h : headers)
    out.Append(h.first, h.second);
  request->SetHeaderMap(out);
}

bool IsOwnResource(TChrome *view, const QString &url) {
  // Stays false if the view throws, which makes RouteWebLoad refuse the load for an editor.
  bool own = false;
  SwallowHandlerErrors([&] { own = view->DoIsOwnResource(url); });
  return own;
}

// An http(s) load goes only to the service's own hosts in its own scheme;
// true when it must not happen.  An editor page gets from the files host
// only the shown note's own resources (the owner's copy when it holds one)
// and from no other host anything.
bool RouteWebLoad(TChrome *AChrome, TChromeApp *AHost, const CefRef<ICefRequest> &ARequest,
                  CefRef<ICefStreamReader> &resourceStream) {
  const bool editor = AsEditor(AChrome) != nullptr;
  const QString raw = ARequest->GetUrl();
  const QUrl url(raw);
  TQVBaseNet *net = AHost && AHost->App() ? AHost->App()->Net() : nullptr;
  if (!net ||
      url.scheme().toLower() != net->DefApiProto().section(QLatin1Char(':'), 0, 0).toLower())
    return editor;
  if (SameHost(url, net->quivet_files_site())) {
    // The view's own copy comes first: when it supplies a stream, no ownership check is made and
    // the request gets no service headers.
    resourceStream = StreamOf(AChrome, raw, false);
    if (resourceStream)
      return false;
    if (editor && !IsOwnResource(AChrome, raw))
      return true;
    AddServiceHeaders(AHost, ARequest);
    return false;
  }
  // Only views that are not editors get the headers for this host. They may also load from unknown
  // hosts, but then without headers, so the authorization value stays with the service.
  if (!editor && SameHost(url, net->quivet_passport_site()))
    AddServiceHeaders(AHost, ARequest);
  return editor;
}

// Schemes that never leave the machine: the client's own and the page's
// inline data.
bool IsLocalScheme(const QString &scheme) {
  static const char *const local[] = {"tovik", "qvres", "qvtemplate", "data", "blob", "about"};
  return std::any_of(std::begin(local), std::end(local),
                     [&](const char *s) { return scheme == QLatin1String(s); });
}

// Every part of a template address (its name and each path part) must be
// one safe file name, so the owner's folder cannot be left.
bool IsConfinedTemplateUrl(const QUrl &url) {
  if (!IsSafePathName(url.host(QUrl::FullyDecoded)))
    return false;
  // Split while still encoded, so an encoded slash stays inside its part and is judged after
  // decoding. "/a/b.png" gives an empty first part, then "a" and "b.png"; an address without a
  // path has one part and is refused.
  const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
  if (parts.size() < 2 || !parts.first().isEmpty())
    return false;
  for (int i = 1; i < parts.size(); ++i)
    if (!IsSafePathName(QUrl::fromPercentEncoding(parts[i].toUtf8())))
      return false;
  return true;
}

} // namespace

// Returns true to refuse the load. On false the engine goes on, using redirectUrl or
// resourceStream if one was set here.
bool RouteResourceLoad(TChrome *AChrome, TChromeApp *AHost, const CefRef<ICefRequest> &ARequest,
                       QString &redirectUrl, CefRef<ICefStreamReader> &resourceStream) {
  const QString raw = ARequest->GetUrl();
  const QUrl url(raw);
  const QString scheme = url.scheme().toLower();
  const QString pageName = PageFileName(AChrome);
  // A note loads nothing from elsewhere: an editor page refuses what the
  // other pages would send on.
  const bool editor = AsEditor(AChrome) != nullptr;
  if (scheme == QLatin1String("file")) {
    if (QFileInfo::exists(url.toLocalFile()))
      return false;
    // A missing file whose name starts with the page's own, such as "page.html.42" for
    // "page.html", is sent to the page itself. Other missing files are asked of the view.
    if (!pageName.isEmpty() && QFileInfo(url.toLocalFile()).fileName().startsWith(pageName))
      redirectUrl = PageFileAddress(AChrome);
    else
      resourceStream = StreamOf(AChrome, raw, false);
    return false;
  }
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
    return RouteWebLoad(AChrome, AHost, ARequest, resourceStream);
  if (scheme == QLatin1String("qvtemplate")) {
    // An address that fails the check gets no stream, so the view is never asked for it.
    if (IsConfinedTemplateUrl(url))
      resourceStream = StreamOf(AChrome, raw, true);
    return false;
  }
  if (!scheme.isEmpty())
    return editor && !IsLocalScheme(scheme);
  // An address without a scheme is treated as a path and redirected to the page if it contains the
  // page's file name and no such file exists.
  if (!QFileInfo::exists(raw) && !pageName.isEmpty() && raw.contains(pageName))
    redirectUrl = PageFileAddress(AChrome);
  return false;
}

QString PlainTextToParagraphs(const QString &AText) {
  // The two-character break must come first in the pattern, or a Windows line end would count
  // twice and add a blank paragraph. Empty text still gives one blank paragraph, since split
  // returns one empty line.
  static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\n|\r"));
  QString html;
  for (const QString &line : AText.split(kLineBreak)) {
    if (line.trimmed().isEmpty()) {
      html += QStringLiteral("<p>&nbsp;</p>");
      continue;
    }
    QString p = line;
    // The ampersand has to be replaced first; later it would also hit the entities that the
    // following steps insert.
    p.replace('&', QStringLiteral("&amp;"))
        .replace('<', QStringLiteral("&lt;"))
        .replace('>', QStringLiteral("&gt;"))
        .replace(' ', QStringLiteral("&nbsp;"))
        .replace('\t', QStringLiteral("&nbsp;&nbsp;"));
    html += QStringLiteral("<p>") + p + QStringLiteral("</p>");
  }
  return html;
}

// Makes text fit between single quotes in a script and keeps its line breaks as escapes. Working
// character by character means an added backslash is never escaped again.
QString EscapeScriptText(const QString &AText) {
  QString out;
  out.reserve(AText.size() + 16);
  for (QChar c : AText) {
    if (c == '\\')
      out += QStringLiteral("\\\\");
    else if (c == '\'')
      out += QStringLiteral("\\'");
    else if (c == '\r')
      out += QStringLiteral("\\r");
    else if (c == '\n')
      out += QStringLiteral("\\n");
    else
      out += c;
  }
  return out;
}

QString EscapeInsertHtml(const QString &AHtml) {
  QString out = AHtml;
  // Backslashes go first, because every later step adds some that must stay single.
  out.replace('\\', QStringLiteral("\\\\")).replace('\'', QStringLiteral("\\'"));
  // A backslash before a real line break continues a script string on the next line, so the breaks
  // vanish from the value. EscapeScriptText keeps them instead.
  out.replace('\r', QStringLiteral("\\\r")).replace('\n', QStringLiteral("\\\n"));
  return out;
}

TCustomClientHandler::TCustomClientHandler(TChrome *AChrome, TChromeApp *App)
    : fChrome(AChrome), fHost(App) {
  FLifeSpanHandler = CefNew<TCustomLifeSpanHandler>(this);
  FLoadHandler = CefNew<TCustomLoadHandler>(this);
  FRequestHandler = CefNew<TCustomRequestHandler>(this);
  FDisplayHandler = CefNew<TCustomDisplayHandler>(this);
  FKeyboardHandler = CefNew<TCustomKeyboardHandler>(this);
  FMenuHandler = CefNew<TCustomMenuHandler>(this);
  FPermissionHandler = CefNew<TCustomPermissionHandler>(this);
  FDragHandler = CefNew<TCustomDragHandler>(this);
}

TCustomClientHandler::~TCustomClientHandler() {
  // The view is told only if it is still attached; after ForgetChrome the pointer is null and the
  // view may be gone.
  if (fChrome)
    fChrome->ClientGone();
}

// Lets the client and its handlers be freed, as each side otherwise keeps the other alive. No
// callback group has a handler afterwards.
void TCustomClientHandler::ReleaseHandlers() {
  FLifeSpanHandler.reset();
  FLoadHandler.reset();
  FRequestHandler.reset();
  FDisplayHandler.reset();
  FKeyboardHandler.reset();
  FMenuHandler.reset();
  FPermissionHandler.reset();
  FDragHandler.reset();
}

void TCustomClientHandler::ForgetChrome() {
  // Cleared before the handlers are released, so a handler still referenced elsewhere finds no
  // view instead of a stale one.
  fChrome = nullptr;
  ReleaseHandlers();
}
