/*
 * Plays the browser engine in memory, running no page script, so that client callbacks can be
 * driven by direct calls and their effects read back. The backend keeps the open browsers, the
 * registered extensions and the scheme factories; a browser owns a main frame and named child
 * frames and reports to its client through the CefCall helpers. A navigation asks the client
 * first, fills the main frame, then settles whether the page gets the native bridge, over which
 * the page's own notifications are imitated. Browsers, extensions and factories are accepted
 * through the backend interface only between Initialize and Shutdown.
 */
#include "ui/editor/chrome/fake/tfakebackend.h"

#include "platform/loopexit.h"
#include "platform/uidispatcher.h"
#include "ui/editor/chrome/tchromeapp.h"

#include <QCoreApplication>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace {

// The editor id an editor page reads from its own address ("0" elsewhere).
QString EditorIdOfPage(const QString &AUrl) {
  return QString::number(ParseEditorId(QUrl(AUrl).path()));
}

} // namespace

// --- frame ----------------------------------------------------------------------

void TFakeFrame::LoadUrl(const QString &url) {
  // Only the main frame goes through Navigate and its client callbacks; a child frame just takes
  // the new address and keeps its content.
  if (fMain)
    fBrowser->Navigate(url, NAVTYPE_OTHER);
  else
    Url = url;
}

// Replaces content and address directly: the client is not asked, no load start or end is
// reported, and child frames and bridge state stay as they were.
void TFakeFrame::LoadString(const QString &str, const QString &url) {
  Content = str.toUtf8();
  Url = url;
}

void TFakeFrame::LoadStream(const CefRef<ICefStreamReader> &stream, const QString &url) {
  if (!stream)
    return;
  Content.clear();
  stream->ReadAll(Content);
  Url = url;
}

// The code is recorded, not run. The order matters to observers: OnScript finds the script already
// in Scripts, and the notification to the app comes last. That notification needs the main frame,
// a script starting exactly with the prefix, and a page with the bridge; otherwise CallAppFunction
// does nothing.
void TFakeFrame::ExecuteJavaScript(const QString &code, const QString &scriptUrl, int startLine) {
  (void)scriptUrl, (void)startLine;
  Scripts << code;
  if (fBrowser->OnScript)
    fBrowser->OnScript(*this, code);
  // The editor page's word, once it has shown the body it was given, with
  // the editor id its address carries.
  if (fMain && code.startsWith(QLatin1String("setNoteContent(")))
    fBrowser->CallAppFunction(QStringLiteral("notifyNoteContentLoaded"),
                              {ICefv8Value::CreateString(EditorIdOfPage(Url))});
}

CefRef<ICefBrowser> TFakeFrame::GetBrowser() {
  return CefRef<ICefBrowser>(fBrowser);
}

// The visitor works on a document built from the stored snapshot. Its listeners are added to those
// of earlier visits, while its edits count only once they are written back below.
void TFakeFrame::VisitDom(const CefRef<ICefDomVisitor> &visitor) {
  auto document = ICefDomDocument::FromSnapshot(Document);
  if (!visitor || !document)
    return;
  visitor->Visit(document);
  // What the page script would do: take the changed tree.
  DomListeners += document->Listeners();
  // The script goes straight into Scripts, so OnScript is not called for it. Storing the new
  // snapshot lets the next visit and later events see the changed tree.
  if (!document->Changes().isEmpty()) {
    DomChangesApplied += int(document->Changes().size());
    Scripts << CefDomApplyScript(*document);
    Document = document->Snapshot();
  }
}

// Calls the listeners whose path is a prefix of the target, in the order they were registered
// rather than from the target outwards. For target a, b, c a listener at a, b is called as
// bubbling, one at a, b, c as at-target, and one at a, d is skipped. A path longer than the target
// cannot match, because mid then yields fewer steps. Returns the number of calls.
int TFakeFrame::FireDomEvent(const QString &type, const TCefDomPath &target) {
  int called = 0;
  for (const auto &l : DomListeners) {
    if (l.type != type || target.mid(0, l.path.size()) != l.path)
      continue;
    ICefDomEvent::Data data;
    data.type = type;
    data.phase = l.path == target ? DOM_EVENT_PHASE_AT_TARGET : DOM_EVENT_PHASE_BUBBLING;
    data.bubbles = true;
    data.target = target;
    data.currentTarget = l.path;
    l.listener->HandleEvent(CefNew<ICefDomEvent>(ICefDomDocument::FromSnapshot(Document), data));
    ++called;
  }
  return called;
}

// --- browser -------------------------------------------------------------------

TFakeBrowser::TFakeBrowser(TFakeBackend *backend, CefRef<ICefClient> client, int id)
    : fBackend(backend), fClient(std::move(client)), fId(id),
      fMain(CefNew<TFakeFrame>(this, QString(), true)) {}

// Closed is set as well as leaving the list because LoadHeldPages walks a copy of that list and
// can still meet this browser.
void TFakeBrowser::CloseBrowser() {
  Closed = true;
  fBackend->Browsers.removeAll(CefRef<TFakeBrowser>(this));
}

// The main frame is listed under the empty name, ahead of the child frames.
void TFakeBrowser::GetFrameNames(QStringList &names) {
  names << QString();
  names += fFrames.keys();
}

void TFakeBrowser::Find(int identifier, const QString &searchText, bool forward, bool matchCase,
                        bool findNext) {
  (void)identifier, (void)forward, (void)matchCase, (void)findNext;
  FindLog << searchText;
}

void TFakeBrowser::StopFinding(bool clearSelection) {
  FindLog << (clearSelection ? QStringLiteral("stop+clear") : QStringLiteral("stop"));
}

bool TFakeBrowser::GetSize(TCefPaintElementType type, int &width, int &height) {
  if (type != PET_VIEW)
    return false;
  width = Width;
  height = Height;
  return true;
}

void TFakeBrowser::SetSize(TCefPaintElementType type, int width, int height) {
  if (type != PET_VIEW)
    return;
  Width = width;
  Height = height;
}

// A second frame of the same name replaces the first. The returned pointer is borrowed: the map
// holds the reference, and the next successful Navigate empties the map.
TFakeFrame *TFakeBrowser::AddFrame(const QString &name) {
  auto frame = CefNew<TFakeFrame>(this, name, false);
  fFrames.insert(name, frame);
  return frame.get();
}

// Returns false when the client stops the load at either question; the previous page then stays
// untouched. The status is only passed on to the load-end callback and does not affect the
// content.
bool TFakeBrowser::Navigate(const QString &url, int navType, int status) {
  // Keeps the browser alive through the callbacks, in which the client may close it.
  CefRef<ICefBrowser> self(this);
  auto request = CefNew<ICefRequest>();
  request->SetUrl(url);
  if (CefCallBeforeBrowse(fClient, self, fMain, request, navType, false))
    return false;
  const TCefResourceLoad load = CefCallBeforeResourceLoad(fClient, self, request, 0);
  if (load.cancel)
    return false;
  fMain->Url = url; // a redirected page keeps the address it was asked for
  fMain->Content.clear();
  if (load.stream)
    load.stream->ReadAll(fMain->Content);
  fFrames.clear();
  CefCallLoadStart(fClient, self, fMain);
  // Starts from off, so a page without extensions has no bridge. Once one extension is allowed the
  // client is not asked about the rest. This has to be settled before load end, where the client
  // may run scripts that need the bridge.
  fBridge = false;
  for (const auto &ext : fBackend->Extensions)
    fBridge = fBridge || CefCallScriptExtensionAllowed(fClient, self, fMain, ext.name);
  CefCallLoadEnd(fClient, self, fMain, status);
  return true;
}

// Asks as a resource of the current page would, with the page's address as first party. The
// request stays in LastRequest for inspection, and the page's content is not changed.
TCefResourceLoad TFakeBrowser::RequestResource(const QString &url) {
  LastRequest = CefNew<ICefRequest>();
  LastRequest->SetUrl(url);
  LastRequest->SetFirstPartyForCookies(fMain->Url);
  return CefCallBeforeResourceLoad(fClient, CefRef<ICefBrowser>(this), LastRequest, 0);
}

TCefSchemeResult TFakeBrowser::SchemeRequest(const QString &url, bool onWorkerThread) {
  // Factories are registered under lower-case names, so the lookup must use lower case too.
  const QString scheme = QUrl(url).scheme().toLower();
  auto factory = fBackend->SchemeFactories.value(scheme);
  auto request = CefNew<ICefRequest>();
  request->SetUrl(url);
  TCefSchemeResult result;
  std::atomic<bool> done{false};
  // Captures locals by reference, so the worker must be joined before this function returns. The
  // result is stored before done is set.
  auto run = [&] {
    auto job = CefRunSchemeRequest(factory, scheme, CefRef<ICefBrowser>(this), request,
                                   [&](const TCefSchemeResult &r) { result = r; });
    (void)job;
    done = true;
  };
  if (!onWorkerThread) {
    run();
    return result;
  }
  std::thread worker(run);
  auto *ui = qvplatform::UiDispatcher::current();
  // Keeps serving UI events while the worker runs: joining at once would deadlock a handler that
  // waits for something on the UI thread.
  while (!done) {
    if (ui)
      ui->waitPumping([&] { return done.load(); }, std::chrono::milliseconds(50));
    qvplatform::serveUiEvents(std::chrono::milliseconds(10));
  }
  worker.join();
  return result;
}

// Fails with retval and exception cleared when the page has no bridge or no extension declares the
// name. If several declare it, the one registered first answers.
bool TFakeBrowser::CallNative(const QString &name, const TCefv8ValueArray &args,
                              CefRef<ICefv8Value> &retval, QString &exception) {
  retval.reset();
  exception.clear();
  if (!fBridge)
    return false;
  for (const auto &ext : fBackend->Extensions)
    if (ext.natives.contains(name))
      return CefCallV8Handler(ext.handler, name, nullptr, args, retval, exception);
  return false;
}

// Fetches the app object through the native function, then calls its member with that object as
// receiver. Null can mean no bridge, no such member, or a call that gave no value.
CefRef<ICefv8Value> TFakeBrowser::CallAppFunction(const QString &name,
                                                  const TCefv8ValueArray &args) {
  CefRef<ICefv8Value> app;
  QString exception;
  if (!CallNative(QStringLiteral("GetQuivetApp"), {}, app, exception) || !app)
    return nullptr;
  auto fn = app->GetValueByKey(name);
  return fn ? fn->ExecuteFunction(app, args) : nullptr;
}

// The answer is the client's alone; the notification that follows an unswallowed raw key press
// does not alter it.
bool TFakeBrowser::Key(int type, int code, int modifiers) {
  const bool swallowed =
      CefCallKeyEvent(fClient, CefRef<ICefBrowser>(this), type, code, modifiers, false);
  // The editor page's word that it has taken a key press the client let by.
  if (!swallowed && type == KEYEVENT_RAWKEYDOWN)
    CallAppFunction(QStringLiteral("notifyKeysTaken"),
                    {ICefv8Value::CreateString(EditorIdOfPage(fMain->Url)),
                     ICefv8Value::CreateString(QStringLiteral("1"))});
  return swallowed;
}

bool TFakeBrowser::OpenPopup(const QString &url) {
  QString target = url;
  return CefCallBeforePopup(fClient, CefRef<ICefBrowser>(this), target);
}

bool TFakeBrowser::DragEnter(const CefRef<ICefDragData> &data) {
  return CefCallDragEnter(fClient, CefRef<ICefBrowser>(this), data, DRAG_OPERATION_COPY);
}

// Only asks the client and never loads the address. True means the drop was refused, the opposite
// sense to Navigate.
bool TFakeBrowser::Drop(const QString &url) {
  auto request = CefNew<ICefRequest>();
  request->SetUrl(url);
  return CefCallBeforeBrowse(fClient, CefRef<ICefBrowser>(this), fMain, request,
                             NAVTYPE_LINKDROPPED, false);
}

// Returns false, with labels untouched, when the client suppresses the menu. Otherwise the client
// is offered a default text for each command, "label " followed by its id, and the resulting texts
// are appended in menu order.
bool TFakeBrowser::ContextMenu(QStringList &labels) {
  CefRef<ICefBrowser> self(this);
  TCefMenuInfo info;
  info.pageUrl = fMain->Url;
  if (CefCallBeforeMenu(fClient, self, info))
    return false;
  for (int id : {MENU_ID_UNDO, MENU_ID_REDO, MENU_ID_CUT, MENU_ID_COPY, MENU_ID_PASTE,
                 MENU_ID_DELETE, MENU_ID_SELECTALL})
    labels << CefCallMenuLabel(fClient, self, id, QStringLiteral("label %1").arg(id));
  return true;
}

bool TFakeBrowser::MenuAction(int menuId) {
  return CefCallMenuAction(fClient, CefRef<ICefBrowser>(this), menuId);
}

bool TFakeBrowser::Tooltip(QString &text) {
  return CefCallTooltip(fClient, CefRef<ICefBrowser>(this), text);
}

// --- cookies --------------------------------------------------------------------

bool TFakeCookieManager::VisitAllCookies(const CefRef<ICefCookieVisitor> &visitor) {
  if (!visitor)
    return false;
  const int total = int(Cookies.size());
  QList<TCefCookie> kept;
  bool going = true;
  // Once the visitor answers false the remaining cookies are kept unseen, but a deletion asked for
  // in that same call still counts. With three cookies, deleting the first and stopping at the
  // second leaves the second and third.
  for (int i = 0; i < total; ++i) {
    bool deleteCookie = false;
    if (going)
      going = visitor->Visit(Cookies[i], i, total, deleteCookie);
    if (!deleteCookie)
      kept << Cookies[i];
  }
  Cookies = kept;
  return true;
}

bool TFakeCookieManager::VisitUrlCookies(const QString &url, bool includeHttpOnly,
                                         const CefRef<ICefCookieVisitor> &visitor) {
  (void)url, (void)includeHttpOnly;
  return VisitAllCookies(visitor);
}

// Appends without looking for a cookie of the same name, so duplicates can exist; DeleteCookies
// removes all of them together.
bool TFakeCookieManager::SetCookie(const QString &url, const TCefCookie &cookie) {
  (void)url;
  Cookies << cookie;
  return true;
}

bool TFakeCookieManager::DeleteCookies(const QString &url, const QString &cookieName) {
  (void)url;
  // An empty name means every cookie.
  if (cookieName.isEmpty())
    Cookies.clear();
  else
    Cookies.removeIf([&](const TCefCookie &c) { return c.name == cookieName; });
  return true;
}

// --- backend --------------------------------------------------------------------

TFakeBackend::TFakeBackend() : Cookies(CefNew<TFakeCookieManager>()) {}

// Releases the browsers while the extensions, factories and app are still alive; those members are
// destroyed only after this body.
TFakeBackend::~TFakeBackend() {
  Browsers.clear();
}

// The attempt is counted even when it is made to fail, and a failed one leaves the settings, app
// and running state as they were.
bool TFakeBackend::Initialize(const TCefSettings &settings, const CefRef<ICefApp> &app) {
  ++InitializeCount;
  if (FailInitialize)
    return false;
  Settings = settings;
  App = app;
  Running = true;
  return true;
}

// Running goes off first, so nothing new is accepted while the browsers are released. Cookies and
// the browser id counter are not reset, so ids continue after another Initialize.
void TFakeBackend::Shutdown() {
  ++ShutdownCount;
  Running = false;
  Browsers.clear();
  Extensions.clear();
  SchemeFactories.clear();
  App.reset();
}

// The browser is listed before the client hears of it, and the client hears of it before the first
// page loads. With HoldPageLoads the address is only stored, until LoadHeldPages.
CefRef<TFakeBrowser> TFakeBackend::MakeBrowser(const CefRef<ICefClient> &client,
                                               const QString &url) {
  auto browser = CefNew<TFakeBrowser>(this, client, fNextId++);
  Browsers << browser;
  CefCallAfterCreated(client, browser);
  if (HoldPageLoads)
    browser->HeldUrl = url;
  else if (!url.isEmpty())
    browser->Navigate(url);
  return browser;
}

// A closed browser has left Browsers: its page is never loaded into it.
int TFakeBackend::LoadHeldPages() {
  int loaded = 0;
  const QList<CefRef<TFakeBrowser>> open = Browsers; // a load may open or close browsers
  for (const CefRef<TFakeBrowser> &browser : open) {
    // Taking the address out before navigating means a nested call cannot load the same page
    // twice. A page the client refuses is not counted and not held again.
    const QString url = std::exchange(browser->HeldUrl, QString());
    if (!url.isEmpty() && !browser->Closed && browser->Navigate(url))
      ++loaded;
  }
  return loaded;
}

bool TFakeBackend::HasHeldPages() const {
  return std::any_of(Browsers.cbegin(), Browsers.cend(),
                     [](const CefRef<TFakeBrowser> &b) { return !b->HeldUrl.isEmpty(); });
}

// Unless pages are held, the load callbacks have already run when this returns. True means the
// browser was made, even if the client refused its page.
bool TFakeBackend::CreateBrowser(const TCefWindowInfo &windowInfo, const CefRef<ICefClient> &client,
                                 const QString &url, const TCefBrowserSettings &settings) {
  (void)windowInfo, (void)settings;
  if (!Running)
    return false;
  MakeBrowser(client, url);
  return true;
}

CefRef<ICefBrowser> TFakeBackend::CreateBrowserSync(const TCefWindowInfo &windowInfo,
                                                    const CefRef<ICefClient> &client,
                                                    const QString &url,
                                                    const TCefBrowserSettings &settings) {
  (void)windowInfo, (void)settings;
  return Running ? CefRef<ICefBrowser>(MakeBrowser(client, url)) : nullptr;
}

// The declared names are parsed once here and are what CallNative searches. An open page's bridge
// is not reconsidered until its next navigation.
bool TFakeBackend::RegisterExtension(const QString &extensionName, const QString &code,
                                     const CefRef<ICefv8Handler> &handler) {
  if (!Running)
    return false;
  Extensions << Extension{extensionName, code, CefExtensionNativeFunctions(code), handler};
  return true;
}

bool TFakeBackend::RegisterSchemeHandlerFactory(
    const QString &schemeName, const QString &hostName,
    const CefRef<TCefSchemeHandlerFactoryOwn> &factory) {
  (void)hostName;
  if (!Running)
    return false;
  // One factory per scheme, whatever the host: a later registration replaces the earlier one.
  SchemeFactories.insert(schemeName.toLower(), factory);
  return true;
}
