/*
 * Runs the browser boundary on top of Qt WebEngine, turning the engine's callbacks into CefCall...
 * calls on the client and the client's answers back into Qt actions. A navigation passes the
 * page's check, which also settles whether the native bridge script is injected; the requests it
 * causes then pass the interceptor, which can block, redirect or re-address them to a private
 * scheme. Those private addresses come back through the scheme handler to ServeJob. Page, view and
 * interceptor read a shared browser link anew in each callback, because it may be null. Initialize
 * must succeed before browsers, extensions or scheme factories are accepted.
 */
#include "ui/editor/chrome/qt/qtbackend.h"

#include "base/settings/tqvbasenet.h"
#include "ui/editor/chrome/qt/qtbridgescript.h"
#include "ui/editor/chrome/qt/qtbrowser.h"
#include "ui/editor/chrome/qt/qtcerttrust.h"
#include "ui/editor/chrome/qt/qttokenfetch.h"

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSslCertificate>
#include <QUrlQuery>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <algorithm>

#include <unistd.h>

namespace qvqt {

namespace {

const QString kResourceScheme = QStringLiteral("qvres");
const QString kBrowserTag = QStringLiteral("qvbrowser");
const QString kBridgeScriptName = QStringLiteral("qv-bridge");

// Qt key -> the library's key code (the Windows virtual-key codes).
int KeyCode(const QKeyEvent *e) {
  // Qt's codes for A to Z and 0 to 9 equal the virtual-key codes, so they pass unchanged: the A
  // key gives 65 whether or not Shift is held.
  const int k = e->key();
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
    return k;
  // The function keys are consecutive in both numberings, so an offset is enough: F5 is 112 + 4 =
  // 116.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
    return 112 + (k - Qt::Key_F1);
  switch (k) {
  case Qt::Key_Escape:
    return 27;
  case Qt::Key_Delete:
    return 46;
  case Qt::Key_Backspace:
    return 8;
  case Qt::Key_Tab:
    return 9;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return 13;
  case Qt::Key_Space:
    return 32;
  case Qt::Key_PageUp:
    return 33;
  case Qt::Key_PageDown:
    return 34;
  case Qt::Key_End:
    return 35;
  case Qt::Key_Home:
    return 36;
  case Qt::Key_Left:
    return 37;
  case Qt::Key_Up:
    return 38;
  case Qt::Key_Right:
    return 39;
  case Qt::Key_Down:
    return 40;
  case Qt::Key_Insert:
    return 45;
  // A key outside the table is still reported to the client, with code 0, so handlers must not
  // take 0 for a particular key.
  default:
    return 0;
  }
}

// Builds the boundary's bit mask; Ctrl+Shift gives KEY_SHIFT | KEY_CTRL, and modifiers not listed
// here, such as the keypad flag, are dropped.
int Modifiers(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? KEY_SHIFT : 0) | (m & Qt::ControlModifier ? KEY_CTRL : 0) |
         (m & Qt::AltModifier ? KEY_ALT : 0) | (m & Qt::MetaModifier ? KEY_META : 0);
}

int NavType(QWebEnginePage::NavigationType type) {
  switch (type) {
  case QWebEnginePage::NavigationTypeLinkClicked:
    return NAVTYPE_LINKCLICKED;
  case QWebEnginePage::NavigationTypeFormSubmitted:
    return NAVTYPE_FORMSUBMITTED;
  case QWebEnginePage::NavigationTypeBackForward:
    return NAVTYPE_BACKFORWARD;
  case QWebEnginePage::NavigationTypeReload:
    return NAVTYPE_RELOAD;
  // Redirects and typed addresses land here too. That a navigation is a redirect is not lost:
  // acceptNavigationRequest passes it to the client as a separate flag.
  default:
    return NAVTYPE_OTHER;
  }
}

QString MimeTypeOf(const QString &url) {
  static const QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(QUrl(url).path(), QMimeDatabase::MatchExtension);
  return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

// The request's address without the browser tag, and the tag's browser id.
QUrl Untagged(const QUrl &url, int *browserId) {
  QUrl clean = url;
  QUrlQuery query(url);
  if (browserId)
    *browserId = query.queryItemValue(kBrowserTag).toInt();
  query.removeAllQueryItems(kBrowserTag);
  // A null query, unlike an empty one, also removes the "?", so an address that carried nothing
  // but the tag returns to its plain form.
  clean.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
  return clean;
}

// Only an unknown authority can be made good by the client's CA file; any
// other fault (expiry, wrong name, revocation) is refused as the engine
// would, and the chain is checked again in full against that file alone.
bool TrustedByOwnAuthorities(const QWebEngineCertificateError &error) {
  if (error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid)
    return false;
  // The chain is handed on as DER in the order the engine reports it, together with the host, so
  // that the second check can cover the name as well as the issuer.
  QList<QByteArray> chain;
  for (const QSslCertificate &cert : error.certificateChain())
    chain.append(cert.toDer());
  return ChainTrustedByCAFile(chain, TServiceEndpoints::FromRegistry().CAFile, error.url().host());
}

} // namespace

// --- page -------------------------------------------------------------------

TQtPage::TQtPage(QWebEngineProfile *profile, TQtBrowserLink browser)
    : QWebEnginePage(profile), fBrowser(std::move(browser)) {
  // Each error is settled inside the slot, so no certificate decision is left pending while the
  // page waits.
  connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
    if (TrustedByOwnAuthorities(error))
      error.acceptCertificate();
    else
      error.rejectCertificate();
  });
}

// Decides whether the next document gets the bridge. It has to run before that document is
// created, because the script is injected at document creation; acceptNavigationRequest therefore
// calls it just before letting a navigation through.
void TQtPage::SetBridge(bool allowed) {
  fBridge = allowed && *fBrowser;
  QWebEngineScriptCollection &collection = scripts();
  // The collection outlives a navigation, so the earlier script is removed even when the bridge is
  // refused. Otherwise a page without permission would inherit it from the page before, and
  // repeated grants would stack up copies.
  for (const QWebEngineScript &s : collection.find(kBridgeScriptName))
    collection.remove(s);
  if (!allowed)
    return;
  // The runtime goes first because the extension scripts are run after it in the same source. The
  // list is read at each grant, so an extension registered later reaches a page only at the next
  // call of this method.
  QString source = BridgeRuntimeScript();
  for (const auto &ext : (*fBrowser)->Backend()->Extensions())
    source += QLatin1Char('\n') + ext.script;
  QWebEngineScript script;
  script.setName(kBridgeScriptName);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The main world is the one the page's own scripts run in; in an isolated world they would not
  // see the functions defined here.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(source);
  collection.insert(script);
}

bool TQtPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
  TQtBrowser *browser = *fBrowser;
  if (!browser)
    return false;
  // Inner frames are settled before TakeOwnLoad is asked, so a frame's navigation cannot use up
  // the mark meant for the main frame's load. They also leave the main page's bridge as it is.
  if (!isMainFrame)
    return browser->InnerFrameNavigationAllowed(url.toString(), NavType(type));
  if (browser->TakeOwnLoad())
    return true; // LoadMain checked it and chose the bridge already
  auto request = CefNew<ICefRequest>();
  request->SetUrl(url.toString());
  if (CefCallBeforeBrowse(browser->GetClient(), CefRef<ICefBrowser>(browser),
                          browser->GetMainFrame(), request, NavType(type),
                          type == NavigationTypeRedirect))
    return false;
  // Reached only when the client has not cancelled, so a refused navigation leaves the current
  // page's bridge untouched.
  SetBridge(browser->ExtensionAllowed(url.toString()));
  return true;
}

bool TQtPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                               const QString &defaultValue, QString *result) {
  TQtBrowser *browser = *fBrowser;
  if (!browser)
    return false;
  // The bridge uses prompt() because it blocks the script until an answer is there, which gives
  // the page a synchronous call. The message marks the call, the default value carries the request
  // and the result text brings back the reply.
  if (msg == BridgeMark()) {
    // Only the page that was given the bridge, and only from its own origin.
    const QUrl own = url();
    if (!fBridge || securityOrigin.scheme() != own.scheme() || securityOrigin.host() != own.host())
      return false;
    *result = browser->BridgeCall(defaultValue);
    return true;
  }
  bool retval = false;
  QString text;
  // The handler's return value says whether it dealt with the prompt; retval is the user's choice.
  // The text is copied to the page only in the first case, even if the choice was to cancel.
  auto handler = browser->GetClient() ? browser->GetClient()->GetJsdialogHandler() : nullptr;
  if (handler && handler->OnJsPrompt(CefRef<ICefBrowser>(browser), browser->GetMainFrame(), msg,
                                     defaultValue, retval, text)) {
    *result = text;
    return retval;
  }
  return false; // no dialog of the engine's own
}

bool TQtPage::javaScriptConfirm(const QUrl &, const QString &msg) {
  TQtBrowser *browser = *fBrowser;
  if (!browser)
    return false;
  bool retval = false;
  auto handler = browser->GetClient() ? browser->GetClient()->GetJsdialogHandler() : nullptr;
  if (handler &&
      handler->OnJsConfirm(CefRef<ICefBrowser>(browser), browser->GetMainFrame(), msg, retval))
    return retval;
  // Without a client, a handler or an answer from it, the page sees the question as declined.
  return false;
}

void TQtPage::javaScriptAlert(const QUrl &, const QString &msg) {
  TQtBrowser *browser = *fBrowser;
  if (!browser)
    return;
  auto handler = browser->GetClient() ? browser->GetClient()->GetJsdialogHandler() : nullptr;
  if (handler)
    handler->OnJsAlert(CefRef<ICefBrowser>(browser), browser->GetMainFrame(), msg);
}

void TQtPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message,
                                       int lineNumber, const QString &sourceID) {
  TQtBrowser *browser = *fBrowser;
  // DOM events also arrive as console messages. DomEventMessage takes those out first, so the
  // client's display handler sees only what it did not claim.
  if (!browser || browser->DomEventMessage(message))
    return;
  auto handler = browser->GetClient() ? browser->GetClient()->GetDisplayHandler() : nullptr;
  if (handler)
    handler->OnConsoleMessage(CefRef<ICefBrowser>(browser), message, sourceID, lineNumber);
}

// --- view ---------------------------------------------------------------------

TQtView::TQtView(TQtBrowserLink browser, QWidget *parent)
    : QWebEngineView(parent), fBrowser(std::move(browser)) {
  setAcceptDrops(true);
}

bool TQtView::event(QEvent *event) {
  // The engine's focus widget appears when the page first renders.
  if (event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildAdded)
    WatchFocusWidget();
  return QWebEngineView::event(event);
}

// Keys go to the engine's inner widget and not to this view, so the filter must sit on the focus
// proxy. The method may be called any number of times: it does nothing for the widget already
// watched and moves the filter when the engine replaces it.
void TQtView::WatchFocusWidget() {
  QWidget *target = focusProxy();
  if (!target || target == fWatched)
    return;
  if (fWatched)
    fWatched->removeEventFilter(this);
  fWatched = target;
  target->installEventFilter(this);
}

bool TQtView::eventFilter(QObject *watched, QEvent *event) {
  TQtBrowser *b = *fBrowser;
  if (watched != fWatched || !b)
    return QWebEngineView::eventFilter(watched, event);
  const QEvent::Type t = event->type();
  if (t != QEvent::KeyPress && t != QEvent::KeyRelease)
    return QWebEngineView::eventFilter(watched, event);
  auto *key = static_cast<QKeyEvent *>(event);
  const CefRef<ICefClient> client = b->GetClient();
  const CefRef<ICefBrowser> browser(b);
  const int mods = Modifiers(key->modifiers());
  // Returning the client's answer directly is enough here: true swallows the release, false lets
  // it go on to the engine.
  if (t == QEvent::KeyRelease)
    return CefCallKeyEvent(client, browser, KEYEVENT_KEYUP, KeyCode(key), mods, false);
  // One Qt key press becomes up to two client events, first the raw key and then the character.
  // Pressing A without Shift gives raw code 65 and then character 97; if the client swallows the
  // raw key, no character event follows.
  if (CefCallKeyEvent(client, browser, KEYEVENT_RAWKEYDOWN, KeyCode(key), mods, false))
    return true;
  const QString text = key->text();
  // Keys whose text is a control character, such as Return with its "\r", have been reported as a
  // raw key already and send no character event.
  if (!text.isEmpty() && text[0].isPrint() &&
      CefCallKeyEvent(client, browser, KEYEVENT_CHAR, text[0].unicode(), mods, false))
    return true;
  return QWebEngineView::eventFilter(watched, event);
}

void TQtView::contextMenuEvent(QContextMenuEvent *event) {
  TQtBrowser *b = *fBrowser;
  if (!b)
    return;
  const CefRef<ICefClient> client = b->GetClient();
  const CefRef<ICefBrowser> browser(b);
  TCefMenuInfo info;
  info.x = event->pos().x();
  info.y = event->pos().y();
  if (QWebEngineContextMenuRequest *r = lastContextMenuRequest()) {
    info.linkUrl = r->linkUrl().toString();
    info.selectionText = r->selectedText();
    info.isEditable = r->isContentEditable();
  }
  info.pageUrl = url().toString();
  // A client that shows its own menu, or wants none, answers true, and nothing further is built.
  if (CefCallBeforeMenu(client, browser, info))
    return;
  static const struct {
    QWebEnginePage::WebAction action;
    int id;
  } kActions[] = {{QWebEnginePage::Back, MENU_ID_NAV_BACK},
                  {QWebEnginePage::Forward, MENU_ID_NAV_FORWARD},
                  {QWebEnginePage::Undo, MENU_ID_UNDO},
                  {QWebEnginePage::Redo, MENU_ID_REDO},
                  {QWebEnginePage::Cut, MENU_ID_CUT},
                  {QWebEnginePage::Copy, MENU_ID_COPY},
                  {QWebEnginePage::Paste, MENU_ID_PASTE},
                  {QWebEnginePage::SelectAll, MENU_ID_SELECTALL},
                  {QWebEnginePage::ViewSource, MENU_ID_VIEWSOURCE}};
  // The engine's standard menu serves only as a source: it tells which actions fit the clicked
  // spot. The menu shown is built afresh, so the client can relabel each entry and act before the
  // engine does.
  QMenu *standard = createStandardContextMenu();
  QMenu menu;
  for (QAction *a : standard->actions()) {
    int id = 0;
    QWebEnginePage::WebAction webAction = QWebEnginePage::NoWebAction;
    // Entries are recognised by comparing action pointers with the page's own actions. Those
    // without a counterpart in kActions keep id 0 and are left out of the menu.
    for (const auto &k : kActions)
      if (pageAction(k.action) == a) {
        id = k.id;
        webAction = k.action;
      }
    if (!id || !a->isVisible())
      continue;
    QAction *mine = menu.addAction(CefCallMenuLabel(client, browser, id, a->text()));
    mine->setEnabled(a->isEnabled());
    connect(mine, &QAction::triggered, this, [this, id, webAction] {
      // The link is read again because the menu runs its own event loop, during which the browser
      // may close. The engine performs the action only when the client did not take it.
      TQtBrowser *now = *fBrowser;
      if (now && !CefCallMenuAction(now->GetClient(), CefRef<ICefBrowser>(now), id))
        page()->triggerAction(webAction);
    });
  }
  delete standard;
  if (!menu.isEmpty())
    menu.exec(event->globalPos());
}

void TQtView::dragEnterEvent(QDragEnterEvent *event) {
  TQtBrowser *b = *fBrowser;
  if (!b) {
    event->ignore();
    return;
  }
  auto data = CefNew<ICefDragData>();
  const QMimeData *mime = event->mimeData();
  for (const QUrl &u : mime->urls())
    if (u.isLocalFile())
      data->FileNames << u.toLocalFile();
  // The client gets either file names or a fragment: HTML and text are filled in only when the
  // drag has no local file.
  if (data->FileNames.isEmpty()) {
    data->FragmentHtml = mime->html();
    data->FragmentText = mime->text();
  }
  if (CefCallDragEnter(b->GetClient(), CefRef<ICefBrowser>(b), data, DRAG_OPERATION_COPY)) {
    event->ignore();
    return;
  }
  QWebEngineView::dragEnterEvent(event);
  // The base class decides according to the page, which may not want files. Accepting here makes
  // sure that a file drag the client allowed ends in dropEvent.
  if (!data->FileNames.isEmpty())
    event->acceptProposedAction();
}

void TQtView::dropEvent(QDropEvent *event) {
  TQtBrowser *b = *fBrowser;
  if (!b) {
    event->ignore();
    return;
  }
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.first().isLocalFile()) {
    // A dropped file is a link drop: the client decides, the page never navigates.
    auto request = CefNew<ICefRequest>();
    request->SetUrl(urls.first().toString());
    CefCallBeforeBrowse(b->GetClient(), CefRef<ICefBrowser>(b), b->GetMainFrame(), request,
                        NAVTYPE_LINKDROPPED, false);
    event->acceptProposedAction();
    return;
  }
  QWebEngineView::dropEvent(event);
}

// --- interceptor -------------------------------------------------------------

void TQtInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info) {
  TQtBrowser *browser = *fBrowser;
  if (!browser) {
    info.block(true);
    return;
  }
  const QUrl url = info.requestUrl();
  const QString scheme = url.scheme();
  // Addresses of kept resources are the outcome of an earlier pass through here, so they must go
  // straight on; asking the client again could redirect them once more.
  if (scheme == kResourceScheme || scheme == QLatin1String("data"))
    return;
  TQtBackend *backend = browser->Backend();
  int taggedId = 0;
  // The tag is removed before the client sees the address, so its routing rules and the file type
  // are worked out from the address as the page asked for it.
  const QUrl clean = Untagged(url, &taggedId);
  auto request = CefNew<ICefRequest>();
  request->SetUrl(clean.toString());
  request->SetMethod(QString::fromLatin1(info.requestMethod()));
  request->SetFirstPartyForCookies(info.firstPartyUrl().toString());
  // The answers are taken in a fixed order: cancel, then redirect, then stream. Headers matter
  // only when none of these applied.
  const TCefResourceLoad load =
      CefCallBeforeResourceLoad(browser->GetClient(), CefRef<ICefBrowser>(browser), request, 0);
  if (load.cancel) {
    info.block(true);
    return;
  }
  if (!load.redirectUrl.isEmpty()) {
    info.redirect(QUrl(load.redirectUrl));
    return;
  }
  if (load.stream) {
    QByteArray bytes;
    if (load.stream->ReadAll(bytes)) {
      // A request cannot be answered with bytes at this point, so they are stored and the engine
      // is sent to a one-time address that ServeResource answers.
      info.redirect(backend->KeepResource(bytes, MimeTypeOf(clean.toString())));
      return;
    }
    info.block(true);
    return;
  }
  const QList<QPair<QString, QString>> &headers = request->Headers().Items();
  // The engine would keep the service's headers (the token, the device) on
  // a redirect to any host: such a load is the module's own (qttokenfetch.h).
  if (std::any_of(headers.begin(), headers.end(), [](const QPair<QString, QString> &h) {
        return h.first.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0;
      })) {
    // The address and its headers stay on this side; the engine receives only the address returned
    // by Keep, which ServeJob later recognises with IsKept.
    info.redirect(backend->TokenFetch()->Keep(clean, headers));
    return;
  }
  for (const auto &h : headers)
    info.setHttpHeader(h.first.toUtf8(), h.second.toUtf8());
  // Requests of a private scheme carry the requesting browser, set here only.
  if (backend->Profile()->urlSchemeHandler(scheme.toUtf8()) &&
      taggedId != browser->GetIdentifier()) {
    QUrl tagged = clean;
    QUrlQuery query(clean);
    query.addQueryItem(kBrowserTag, QString::number(browser->GetIdentifier()));
    tagged.setQuery(query);
    info.redirect(tagged);
  }
}

void TQtSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  fBackend->ServeJob(job);
}

// --- backend ------------------------------------------------------------------

TQtBackend *TQtBackend::Instance() {
  static TQtBackend *backend = new TQtBackend; // lives until the process ends
  return backend;
}

bool TQtBackend::Initialize(const TCefSettings &settings, const CefRef<ICefApp> &app) {
  if (fRunning)
    return true;
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
    return false; // the engine's views need a widget application
  // Settings and app are taken only by the call that starts the backend; a further call while it
  // runs succeeds without looking at its arguments.
  fSettings = settings;
  fApp = app;
  // What this machine needs before the engine starts: no GPU, and no
  // sandbox when running as root (the engine refuses to start otherwise).
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--disable-gpu"))
    flags += " --disable-gpu";
  if (settings.web_security_disabled && !flags.contains("--disable-web-security"))
    flags += " --disable-web-security";
  if (settings.log_severity == 99 && !flags.contains("--log-level"))
    flags += " --log-level=3";
  // Flags found in the environment are kept and only missing ones appended, so a value set from
  // outside for the same switch stands.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
  if (geteuid() == 0)
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Qt requires custom schemes to be registered before the first profile is created, so this loop
  // has to stay above the profile.
  QStringList schemes = settings.custom_schemes;
  schemes << kResourceScheme;
  for (const QString &name : schemes) {
    // A scheme can be registered once per process. An unknown name yields a scheme with an empty
    // name, so a later Initialize after Shutdown passes over those already known.
    if (QWebEngineUrlScheme::schemeByName(name.toUtf8()).name().isEmpty()) {
      QWebEngineUrlScheme scheme(name.toUtf8());
      scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
      scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
      QWebEngineUrlScheme::registerScheme(scheme);
    }
  }
  fProfile = new QWebEngineProfile(this); // off the record: the cache stays in memory
  if (!settings.user_agent.isEmpty())
    fProfile->setHttpUserAgent(settings.user_agent);
  fSchemeHandler = new TQtSchemeHandler(this, this);
  fProfile->installUrlSchemeHandler(kResourceScheme.toUtf8(), fSchemeHandler);
  for (const QString &name : settings.custom_schemes)
    fProfile->installUrlSchemeHandler(name.toUtf8(), fSchemeHandler);
  fRunning = true;
  return true;
}

void TQtBackend::Shutdown() {
  if (!fRunning)
    return;
  // values() returns a copy, so the loop stays valid even if closing a browser changes the map.
  for (TQtBrowser *b : fBrowsers.values())
    b->CloseBrowser();
  fBrowsers.clear();
  fExtensions.clear();
  fFactories.clear();
  fResources.clear();
  fCookies.reset();
  fApp.reset();
  fRunning = false;
}

bool TQtBackend::CreateBrowser(const TCefWindowInfo &windowInfo, const CefRef<ICefClient> &client,
                               const QString &url, const TCefBrowserSettings &settings) {
  return bool(CreateBrowserSync(windowInfo, client, url, settings));
}

CefRef<ICefBrowser> TQtBackend::CreateBrowserSync(const TCefWindowInfo &windowInfo,
                                                  const CefRef<ICefClient> &client,
                                                  const QString &url,
                                                  const TCefBrowserSettings &settings) {
  if (!fRunning)
    return nullptr;
  const int id = fNextBrowserId++;
  auto browser = CefNew<TQtBrowser>(this, id, client, windowInfo, settings);
  fBrowsers.insert(id, browser.get());
  // The client learns of the browser before the first load, so no load callback can name a browser
  // it has not met. It may close the browser inside this call, hence the test of Closed() before
  // loading.
  CefCallAfterCreated(client, browser);
  if (!url.isEmpty() && !browser->Closed())
    browser->LoadMain(url);
  return browser;
}

bool TQtBackend::RegisterExtension(const QString &extensionName, const QString &code,
                                   const CefRef<ICefv8Handler> &handler) {
  if (!fRunning || !handler)
    return false;
  fExtensions << Extension{extensionName, ExtensionScript(code), CefExtensionNativeFunctions(code),
                           handler};
  return true;
}

bool TQtBackend::RegisterSchemeHandlerFactory(const QString &schemeName, const QString &hostName,
                                              const CefRef<TCefSchemeHandlerFactoryOwn> &factory) {
  (void)hostName;
  // The engine knows only the schemes declared at start-up.
  if (!fRunning || !fSettings.custom_schemes.contains(schemeName, Qt::CaseInsensitive))
    return false;
  // Keys are lower case because ServeJob looks schemes up in lower case. The host name plays no
  // part: one factory serves the whole scheme, and a later registration replaces an earlier one.
  fFactories.insert(schemeName.toLower(), factory);
  return true;
}

QUrl TQtBackend::KeepResource(const QByteArray &bytes, const QString &mimeType) {
  const quint64 n = fNextResource++;
  fResources.insert(n, {bytes, mimeType});
  return QUrl(QStringLiteral("%1://r/%2").arg(kResourceScheme).arg(n));
}

void TQtBackend::ServeJob(QWebEngineUrlRequestJob *job) {
  const QString scheme = job->requestUrl().scheme().toLower();
  // Kept token loads are tested by address before the scheme is considered; what no branch claims
  // fails as not found, so every job gets an answer or a handler.
  if (TQtTokenFetch::IsKept(job->requestUrl()))
    TokenFetch()->Serve(job);
  else if (scheme == kResourceScheme)
    ServeResource(job);
  else if (auto factory = fFactories.value(scheme))
    ServeFactory(job, factory);
  else
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

TQtTokenFetch *TQtBackend::TokenFetch() {
  if (!fTokenFetch)
    fTokenFetch = new TQtTokenFetch(this);
  return fTokenFetch;
}

void TQtBackend::ServeResource(QWebEngineUrlRequestJob *job) {
  const quint64 n = job->requestUrl().path().mid(1).toULongLong();
  if (!fResources.contains(n)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const Kept kept = fResources.take(n); // served once
  // The buffer is a child of the job because the engine reads from it after this method has
  // returned; it goes away together with the job.
  auto *buffer = new QBuffer(job);
  buffer->setData(kept.bytes);
  buffer->open(QIODevice::ReadOnly);
  job->reply(kept.mimeType.toUtf8(), buffer);
}

void TQtBackend::ServeFactory(QWebEngineUrlRequestJob *job,
                              const CefRef<TCefSchemeHandlerFactoryOwn> &factory) {
  int browserId = 0;
  const QUrl clean = Untagged(job->requestUrl(), &browserId);
  // An id that belongs to no registered browser gives null, and the factory then runs without a
  // browser.
  TQtBrowser *browser = fBrowsers.value(browserId);
  auto request = CefNew<ICefRequest>();
  request->SetUrl(clean.toString());
  request->SetMethod(QString::fromLatin1(job->requestMethod()));
  // The result can arrive after the engine has deleted the job, so the callback checks this guard
  // before touching it.
  QPointer<QWebEngineUrlRequestJob> guard(job);
  auto running = CefRunSchemeRequest(factory, clean.scheme(), CefRef<ICefBrowser>(browser), request,
                                     [guard](const TCefSchemeResult &r) {
                                       if (!guard)
                                         return;
                                       if (!r.ok) {
                                         guard->fail(QWebEngineUrlRequestJob::RequestFailed);
                                       } else if (!r.redirectUrl.isEmpty()) {
                                         guard->redirect(QUrl(r.redirectUrl));
                                       } else {
                                         auto *buffer = new QBuffer(guard);
                                         buffer->setData(r.body);
                                         buffer->open(QIODevice::ReadOnly);
                                         const QString mime =
                                             r.mimeType.isEmpty()
                                                 ? QStringLiteral("application/octet-stream")
                                                 : r.mimeType;
                                         guard->reply(mime.toUtf8(), buffer);
                                       }
                                     });
  // A job the page gives up before the handler answered cancels the request.
  connect(job, &QObject::destroyed, this, [running] { running->CancelRequest(); });
}

// Cookies of the engine's profile, seen through the cookie store's signals.
class TQtCookieManager : public ICefCookieManager {
public:
  explicit TQtCookieManager(QWebEngineCookieStore *store) : fStore(store) {
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                     [this](const QNetworkCookie &c) { Remember(c); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store,
                     [this](const QNetworkCookie &c) {
                       fCookies.removeIf([&](const auto &k) { return k.hasSameIdentifier(c); });
                     });
    // Existing cookies are delivered through the cookieAdded signal, which is why both signals are
    // connected before loading starts.
    store->loadAllCookies();
  }
  bool VisitAllCookies(const CefRef<ICefCookieVisitor> &visitor) override {
    return Visit(visitor, QString());
  }
  bool VisitUrlCookies(const QString &url, bool,
                       const CefRef<ICefCookieVisitor> &visitor) override {
    return Visit(visitor, QUrl(url).host());
  }
  bool SetCookie(const QString &url, const TCefCookie &c) override {
    if (!fStore)
      return false;
    QNetworkCookie cookie(c.name.toUtf8(), c.value.toUtf8());
    cookie.setDomain(c.domain);
    cookie.setPath(c.path);
    cookie.setSecure(c.secure);
    cookie.setHttpOnly(c.httponly);
    // The local list is not changed here; the cookie enters it when the store reports it as added.
    // True means only that it was handed to the store.
    fStore->setCookie(cookie, QUrl(url));
    return true;
  }
  bool DeleteCookies(const QString &url, const QString &cookieName) override {
    if (!fStore)
      return false;
    // With no address and no name the store itself is cleared, which also covers cookies that have
    // not reached the local list yet.
    if (url.isEmpty() && cookieName.isEmpty()) {
      fStore->deleteAllCookies();
      return true;
    }
    for (const QNetworkCookie &c : fCookies)
      if (cookieName.isEmpty() || c.name() == cookieName.toUtf8())
        fStore->deleteCookie(c, QUrl(url));
    return true;
  }

private:
  void Remember(const QNetworkCookie &c) {
    // Cookies are the same when name, domain and path agree, so a new value replaces the old entry
    // and visitors do not meet it twice.
    fCookies.removeIf([&](const auto &k) { return k.hasSameIdentifier(c); });
    fCookies << c;
  }
  bool Visit(const CefRef<ICefCookieVisitor> &visitor, const QString &host) {
    if (!fStore || !visitor)
      return false;
    // The visitor runs on a copy, since it may set or delete cookies while the visit is under way
    // and so change fCookies.
    const QList<QNetworkCookie> cookies = fCookies;
    const int total = int(cookies.size());
    for (int i = 0; i < total; ++i) {
      const QNetworkCookie &c = cookies[i];
      if (!host.isEmpty() && !host.endsWith(c.domain().mid(c.domain().startsWith('.') ? 1 : 0)))
        continue;
      TCefCookie k{QString::fromUtf8(c.name()),
                   QString::fromUtf8(c.value()),
                   c.domain(),
                   c.path(),
                   c.isSecure(),
                   c.isHttpOnly(),
                   c.expirationDate().isValid()};
      bool deleteCookie = false;
      const bool go = visitor->Visit(k, i, total, deleteCookie);
      // Deletion is handled before the stop request, so a visitor can delete the cookie it was
      // looking for and end the visit in one answer.
      if (deleteCookie)
        fStore->deleteCookie(c);
      if (!go)
        break;
    }
    return true;
  }

  QPointer<QWebEngineCookieStore> fStore;
  QList<QNetworkCookie> fCookies;
};

CefRef<ICefCookieManager> TQtBackend::GetGlobalCookieManager() {
  if (!fRunning)
    return nullptr;
  // Created on first use and then shared, so its list goes on following the store between calls.
  if (!fCookies)
    fCookies = CefNew<TQtCookieManager>(fProfile->cookieStore());
  return fCookies;
}

} // namespace qvqt

// C linkage and default visibility keep the name findable when the module is loaded at run time.
// The version is compared before the instance is made, so a caller built for another interface
// gets null and starts nothing. The backend belongs to the module, and the caller must not delete
// it.
extern "C" __attribute__((visibility("default"))) ICefBackend *qv_browser_backend(int version) {
  if (version != kCefBackendVersion)
    return nullptr;
  return qvqt::TQtBackend::Instance();
}
