/*
 * Drives one browser: its view and page, its frames, and the calls between page script and host.
 * Main-frame loads asked for through a frame's LoadUrl run through LoadMain, which asks the
 * client, sets the bridge permission and drops the old document's callbacks before the engine
 * starts. Frame reads look synchronous but wait in a nested event loop, so other events, even a
 * close, can run during one. Closing clears the shared link and the view pointer first, and later
 * calls test these to become no-ops.
 */
#include "ui/editor/chrome/qt/qtbrowser.h"

#include "ui/editor/chrome/qt/qtbackend.h"
#include "ui/editor/chrome/qt/qtbridgescript.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace qvqt {

namespace {

// A synchronous read of the page gives up after this.  A page answers a
// person's reads in milliseconds; test runs on a loaded machine give their
// slower renderer more time with QVBROWSER_READ_TIMEOUT_MS.
int ReadTimeoutMs() {
  // The variable is read once, at the first call; a later change has no effect. Zero, a negative
  // number or text that is no number gives 5000.
  static const int ms = [] {
    bool ok = false;
    const int given = qEnvironmentVariableIntValue("QVBROWSER_READ_TIMEOUT_MS", &ok);
    return ok && given > 0 ? given : 5000;
  }();
  return ms;
}

// Names, addresses and code are put into scripts through this, so a quote or line break in them
// cannot end the literal early.
QString BrowserJsString(const QString &s) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}

// A frame as it will be: the address a navigation goes to (the permission
// check and the navigation handler look at it before the document exists).
class TQtNavFrame : public ICefFrame {
public:
  TQtNavFrame(CefRef<ICefBrowser> browser, const QString &url, bool main = true)
      : fBrowser(std::move(browser)), fUrl(url), fMain(main) {}
  // There is no document to act on yet, so the load and script methods do nothing.
  void LoadUrl(const QString &) override {}
  void LoadString(const QString &, const QString &) override {}
  void LoadStream(const CefRef<ICefStreamReader> &, const QString &) override {}
  void ExecuteJavaScript(const QString &, const QString &, int) override {}
  bool IsMain() override { return fMain; }
  QString GetUrl() override { return fUrl; }
  CefRef<ICefBrowser> GetBrowser() override { return fBrowser; }

private:
  CefRef<ICefBrowser> fBrowser;
  QString fUrl;
  bool fMain;
};

} // namespace

// --- frame --------------------------------------------------------------------

QString TQtFrame::InFrame(const QString &code) const {
  if (fName.isEmpty())
    return code;
  // The inner frame's own eval makes code see that frame's document and globals. For a frame
  // "body" and code location.href this gives window.frames["body"] and then
  // f.eval("location.href"). A name that matches no frame yields undefined.
  return QStringLiteral("(function(){var f=window.frames[%1];if(f)return f.eval(%2);})()")
      .arg(BrowserJsString(fName), BrowserJsString(code));
}

// Turns the engine's asynchronous script call into a blocking one. A closed browser and a timeout
// both give an invalid QVariant, which callers turn into an empty string.
QVariant TQtFrame::RunAndWait(const QString &code) {
  if (!fBrowser || fBrowser->Closed())
    return {};
  QEventLoop loop;
  QVariant value;
  bool done = false;
  // The callback captures the locals by reference and may arrive after the timeout, when they no
  // longer exist. The guard is captured by value and is null by then, so a late answer is dropped.
  QPointer<QEventLoop> guard(&loop);
  fBrowser->Page()->runJavaScript(InFrame(code), [&, guard](const QVariant &v) {
    if (!guard)
      return;
    value = v;
    done = true;
    loop.quit();
  });
  // With the loop as its context, the timer is dropped when the loop is destroyed.
  QTimer::singleShot(ReadTimeoutMs(), &loop, &QEventLoop::quit);
  // The answer may already have come; a quit before exec has no effect, so entering the loop then
  // would wait out the whole timeout.
  if (!done)
    loop.exec();
  return value;
}

// Sent without waiting, so the caller does not learn whether the command worked.
void TQtFrame::Command(const QString &command) {
  if (fBrowser && !fBrowser->Closed())
    fBrowser->Page()->runJavaScript(
        InFrame(QStringLiteral("document.execCommand(%1)").arg(BrowserJsString(command))));
}

// An empty result can also mean a closed browser or a page that did not answer in time.
QString TQtFrame::GetSource() {
  return RunAndWait(QStringLiteral("document.documentElement.outerHTML")).toString();
}

QString TQtFrame::GetText() {
  return RunAndWait(QStringLiteral("document.body?document.body.innerText:''")).toString();
}

void TQtFrame::LoadUrl(const QString &url) {
  if (!fBrowser)
    return;
  // The main frame goes through LoadMain for the client's consent and the bridge decision. An
  // inner frame can be reached by script alone, so it is sent to the address from inside.
  if (IsMain())
    fBrowser->LoadMain(url);
  else
    ExecuteJavaScript(QStringLiteral("location.href=%1").arg(BrowserJsString(url)), QString(), 0);
}

void TQtFrame::LoadString(const QString &str, const QString &url) {
  // The text goes straight to the page without LoadMain; url is the base against which relative
  // links are resolved.
  if (fBrowser && IsMain() && !fBrowser->Closed())
    fBrowser->Page()->setHtml(str, QUrl(url));
}

void TQtFrame::LoadStream(const CefRef<ICefStreamReader> &stream, const QString &url) {
  QByteArray bytes;
  // An inner frame, a null stream or a failed read leaves the page as it is.
  if (!fBrowser || !IsMain() || !stream || !stream->ReadAll(bytes) || fBrowser->Closed())
    return;
  fBrowser->Page()->setContent(bytes, QStringLiteral("text/html"), QUrl(url));
}

void TQtFrame::ExecuteJavaScript(const QString &code, const QString &, int) {
  if (fBrowser && !fBrowser->Closed())
    fBrowser->Page()->runJavaScript(InFrame(code));
}

QString TQtFrame::GetUrl() {
  if (!fBrowser || fBrowser->Closed())
    return {};
  // The page knows its own address at once; an inner frame's address needs a script round trip and
  // can take up to the read timeout.
  if (IsMain())
    return fBrowser->Page()->url().toString();
  return RunAndWait(QStringLiteral("location.href")).toString();
}

CefRef<ICefBrowser> TQtFrame::GetBrowser() {
  return CefRef<ICefBrowser>(fBrowser);
}

// Works on a snapshot and returns before the visitor runs. When the snapshot arrives, the visitor
// sees it, then its changes are sent back as a script, and last its listeners are attached.
void TQtFrame::VisitDom(const CefRef<ICefDomVisitor> &visitor) {
  if (!fBrowser || fBrowser->Closed() || !visitor)
    return;
  QPointer<QWebEnginePage> page(fBrowser->Page());
  // Keeps this frame alive until the snapshot arrives, as the caller may drop its reference at
  // once.
  CefRef<TQtFrame> self(this);
  page->runJavaScript(InFrame(CefDomSnapshotScript()), [page, visitor, self](const QVariant &v) {
    auto document = ICefDomDocument::FromSnapshot(QJsonObject::fromVariantMap(v.toMap()));
    if (!document || !page)
      return;
    // The visitor is client code and may close the browser, so page and fBrowser are tested again
    // before each later use.
    visitor->Visit(document);
    const QString apply = CefDomApplyScript(*document);
    if (!apply.isEmpty() && page)
      page->runJavaScript(self->InFrame(apply));
    for (const auto &listener : document->Listeners())
      if (page && self->fBrowser)
        page->runJavaScript(self->InFrame(
            CefDomListenScript(listener, self->fBrowser->AddDomListener(listener.listener))));
  });
}

CefRef<ICefv8Context> TQtFrame::GetV8Context() {
  CefRef<TQtFrame> self(this);
  return CefNew<ICefv8Context>(
      GetBrowser(), self,
      [self](const QString &code, CefRef<ICefv8Value> &retval, CefRef<ICefV8Exception> &exception) {
        const QJsonObject answer =
            QJsonDocument::fromJson(self->RunAndWait(EvalScript(code)).toString().toUtf8())
                .object();
        // A timeout or closed browser gives empty text, which parses to an object with neither
        // key. That is reported as "no answer from the page", while an error thrown by the script
        // keeps its own message.
        if (answer.contains(QStringLiteral("e")) || !answer.contains(QStringLiteral("v"))) {
          exception =
              CefNew<ICefV8Exception>(answer.value(QStringLiteral("e"))
                                          .toString(QStringLiteral("no answer from the page")));
          return false;
        }
        retval = CefV8FromJson(answer.value(QStringLiteral("v")));
        // A value that cannot be decoded makes the evaluation fail without an exception being set.
        return bool(retval);
      });
}

// --- browser ------------------------------------------------------------------

TQtBrowser::TQtBrowser(TQtBackend *backend, int id, const CefRef<ICefClient> &client,
                       const TCefWindowInfo &info, const TCefBrowserSettings &settings)
    : fBackend(backend), fId(id), fClient(client), fLink(std::make_shared<TQtBrowser *>(this)),
      fMain(CefNew<TQtFrame>(this, QString())) {
  // View, page and interceptor share fLink, so clearing it once cuts all three off from the
  // browser.
  auto *view = new TQtView(fLink, info.WndParent);
  auto *page = new TQtPage(backend->Profile(), fLink);
  // The view owns the page and the page owns the interceptor, so deleting the view frees all of
  // them.
  page->setParent(view);
  page->setUrlRequestInterceptor(new TQtInterceptor(fLink, page));
  view->setPage(page);
  // At least one pixel each way, so a zero or negative size from the host still gives a usable
  // view.
  view->setGeometry(info.x, info.y, qMax(1, info.Width), qMax(1, info.Height));
  fView = view;
  // Must follow the assignment of fView, because ApplySettings gets the page through it.
  ApplySettings(settings);
  // The view is the context of these connections, so they end when it is destroyed.
  QObject::connect(page, &QWebEnginePage::loadingChanged, view,
                   [this](const QWebEngineLoadingInfo &i) { OnLoadingChanged(i); });
  QObject::connect(page, &QWebEnginePage::loadStarted, view,
                   [this] { CefCallLoadStart(fClient, CefRef<ICefBrowser>(this), fMain); });
  QObject::connect(page, &QWebEnginePage::titleChanged, view, [this](const QString &title) {
    CefCallTitleChange(fClient, CefRef<ICefBrowser>(this), title);
  });
  QObject::connect(page, &QWebEnginePage::newWindowRequested, view,
                   [this](QWebEngineNewWindowRequest &request) {
                     QString url = request.requestedUrl().toString();
                     // No pop-up browser is made, whatever the handler says.
                     CefCallBeforePopup(fClient, CefRef<ICefBrowser>(this), url);
                   });
  // Without a host window the view is left hidden.
  if (info.WndParent)
    view->show();
}

TQtBrowser::~TQtBrowser() {
  *fLink = nullptr;
  // The host may still hold a reference to the main frame; detaching it makes later calls on that
  // frame find no browser.
  fMain->Detach();
  // After CloseBrowser this pointer is already null and the delete does nothing.
  delete fView.data();
  delete fDevTools.data();
}

void TQtBrowser::ApplySettings(const TCefBrowserSettings &s) {
  QWebEngineSettings *q = Page()->settings();
  q->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true); // pop-ups reach the handler
  q->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard,
                  !s.javascript_access_clipboard_disallowed);
  q->setAttribute(QWebEngineSettings::JavascriptCanPaste,
                  !s.javascript_access_clipboard_disallowed);
  q->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls,
                  s.file_access_from_file_urls_allowed);
  q->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls,
                  s.universal_access_from_file_urls_allowed);
  q->setAttribute(QWebEngineSettings::LocalStorageEnabled, !s.local_storage_disabled);
  q->setAttribute(QWebEngineSettings::WebGLEnabled, !s.webgl_disabled);
  q->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  // A size of zero or less means "not given" and keeps the engine's own default; the same holds
  // for the three sizes below.
  if (s.default_font_size > 0)
    q->setFontSize(QWebEngineSettings::DefaultFontSize, s.default_font_size);
  if (s.default_fixed_font_size > 0)
    q->setFontSize(QWebEngineSettings::DefaultFixedFontSize, s.default_fixed_font_size);
  if (s.minimum_font_size > 0)
    q->setFontSize(QWebEngineSettings::MinimumFontSize, s.minimum_font_size);
  if (s.minimum_logical_font_size > 0)
    q->setFontSize(QWebEngineSettings::MinimumLogicalFontSize, s.minimum_logical_font_size);
}

TQtPage *TQtBrowser::Page() const {
  // The cast holds because the constructor gives the view a TQtPage. The result is null once the
  // browser has closed.
  return fView ? static_cast<TQtPage *>(fView->page()) : nullptr;
}

// A second call returns at the first test, so closing twice is harmless.
void TQtBrowser::CloseBrowser() {
  if (!fView)
    return;
  CefRef<ICefBrowser> self(this); // the closing may drop the host's reference
  *fLink = nullptr;
  // From here on the backend no longer finds this browser by its id.
  fBackend->BrowserClosed(fId);
  fFunctions.clear();
  fDomListeners.clear();
  // Closing can be asked for from inside one of the page's own events, so the view is destroyed
  // later. Clearing fView at once still makes the methods that test it stop working right away.
  fView->deleteLater();
  fView = nullptr;
  delete fDevTools.data();
  fClient.reset();
}

bool TQtBrowser::CanGoBack() {
  return fView && fView->history()->canGoBack();
}
void TQtBrowser::GoBack() {
  if (fView)
    fView->back();
}
bool TQtBrowser::CanGoForward() {
  return fView && fView->history()->canGoForward();
}
void TQtBrowser::GoForward() {
  if (fView)
    fView->forward();
}
void TQtBrowser::Reload() {
  if (fView)
    fView->reload();
}
void TQtBrowser::ReloadIgnoreCache() {
  if (fView)
    fView->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}
void TQtBrowser::StopLoad() {
  if (fView)
    fView->stop();
}
void TQtBrowser::SetFocus(bool enable) {
  if (fView && enable)
    fView->setFocus();
}
TCefWindowHandle TQtBrowser::GetWindowHandle() {
  return fView;
}
bool TQtBrowser::HasDocument() {
  return fView && !fView->url().isEmpty();
}

CefRef<ICefFrame> TQtBrowser::GetFrame(const QString &name) {
  if (name.isEmpty())
    return fMain;
  // Names date from the last finished load, so a frame that script adds later gives null. A hit
  // makes a new frame object for each call; it holds just the name and looks the frame up when
  // used.
  return fFrameNames.contains(name) ? CefNew<TQtFrame>(this, name) : nullptr;
}

void TQtBrowser::GetFrameNames(QStringList &names) {
  // The empty name stands for the main frame, matching what GetFrame accepts.
  names << QString();
  names += fFrameNames;
}

void TQtBrowser::Find(int, const QString &searchText, bool forward, bool matchCase, bool) {
  if (!fView)
    return;
  QWebEnginePage::FindFlags flags;
  if (!forward)
    flags |= QWebEnginePage::FindBackward;
  if (matchCase)
    flags |= QWebEnginePage::FindCaseSensitively;
  fView->page()->findText(searchText, flags);
}

void TQtBrowser::StopFinding(bool) {
  // Searching for empty text clears the highlighted matches.
  if (fView)
    fView->page()->findText(QString());
}

double TQtBrowser::GetZoomLevel() {
  // The level is used directly as the engine's factor: 1.0 is normal size and 1.5 is 150 percent.
  // Zero means there is no view.
  return fView ? fView->zoomFactor() : 0;
}
void TQtBrowser::SetZoomLevel(double zoomLevel) {
  if (fView && zoomLevel > 0)
    fView->setZoomFactor(zoomLevel);
}
void TQtBrowser::ClearHistory() {
  if (fView)
    fView->history()->clear();
}

void TQtBrowser::ShowDevTools() {
  // While the tools are open a second call does nothing. Closing their window deletes it and
  // empties fDevTools, so they can be opened again.
  if (!fView || fDevTools)
    return;
  fDevTools = new QWebEngineView;
  fDevTools->setAttribute(Qt::WA_DeleteOnClose);
  auto *tools = new QWebEnginePage(fBackend->Profile(), fDevTools);
  fDevTools->setPage(tools);
  fView->page()->setDevToolsPage(tools);
  fDevTools->resize(800, 600);
  fDevTools->show();
}

void TQtBrowser::CloseDevTools() {
  // The page lets go of the tools page before the window that owns it is deleted.
  if (fView)
    fView->page()->setDevToolsPage(nullptr);
  delete fDevTools.data();
}

bool TQtBrowser::GetSize(TCefPaintElementType type, int &width, int &height) {
  // On failure width and height keep the caller's values.
  if (!fView || type != PET_VIEW)
    return false;
  width = fView->width();
  height = fView->height();
  return true;
}

void TQtBrowser::SetSize(TCefPaintElementType type, int width, int height) {
  if (fView && type == PET_VIEW)
    fView->resize(qMax(1, width), qMax(1, height));
}

void TQtBrowser::Invalidate(const QRect *dirtyRect) {
  if (!fView)
    return;
  if (dirtyRect)
    fView->update(*dirtyRect);
  else
    fView->update();
}

QByteArray TQtBrowser::GetImage(TCefPaintElementType type, int width, int height) {
  if (!fView || type != PET_VIEW)
    return {};
  QImage image = fView->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  // Scales to exactly the given size without keeping proportions: an 800x600 view asked for
  // 100x100 is squeezed. If either number is zero or less, the size of the grabbed image stays.
  if (width > 0 && height > 0)
    image = image.scaled(width, height);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// The bridge is a single switch for the page, so one refusal denies all extensions: with two
// registered and one refused the result is false. With none registered there is nothing to allow.
bool TQtBrowser::ExtensionAllowed(const QString &url) {
  if (fBackend->Extensions().isEmpty())
    return false;
  CefRef<ICefBrowser> self(this);
  auto frame = CefNew<TQtNavFrame>(self, url);
  for (const auto &ext : fBackend->Extensions())
    if (!CefCallScriptExtensionAllowed(fClient, self, frame, ext.name))
      return false;
  return true;
}

bool TQtBrowser::InnerFrameNavigationAllowed(const QString &url, int navType) {
  CefRef<ICefBrowser> self(this);
  auto request = CefNew<ICefRequest>();
  request->SetUrl(url);
  // The handler answers true to refuse, so the result is turned round. The frame object made here
  // reports the new address and that it is not the main frame.
  return !CefCallBeforeBrowse(fClient, self, CefNew<TQtNavFrame>(self, url, false), request,
                              navType, false);
}

int TQtBrowser::AddDomListener(const CefRef<ICefDomEventListener> &listener) {
  // Numbers go on rising after LoadMain empties the table, so a late event from the old document
  // cannot reach a listener of the new one.
  const int id = fNextListener++;
  fDomListeners.insert(id, listener);
  return id;
}

bool TQtBrowser::DomEventMessage(const QString &message) {
  int id = 0;
  CefRef<ICefDomEvent> event;
  if (!CefDomEventFromMessage(message, id, event))
    return false;
  // A listener that is already gone is skipped, yet the result is true: the message was a DOM
  // event and needs no other reading. False tells the caller it was something else.
  if (auto listener = fDomListeners.value(id))
    listener->HandleEvent(event);
  return true;
}

bool TQtBrowser::TakeOwnLoad() {
  // Reading the mark clears it, so one LoadMain accounts for one navigation at most.
  return std::exchange(fOwnLoad, false);
}

void TQtBrowser::LoadMain(const QString &url) {
  if (!fView)
    return;
  CefRef<ICefBrowser> self(this);
  auto request = CefNew<ICefRequest>();
  request->SetUrl(url);
  // Asked before anything changes: a refusal leaves the current document with its bridge,
  // functions and listeners.
  if (CefCallBeforeBrowse(fClient, self, fMain, request, NAVTYPE_OTHER, false))
    return;
  const QUrl target(url);
  TQtPage *page = Page();
  page->SetBridge(ExtensionAllowed(url));
  // Function and listener numbers were handed to the document now being replaced.
  fFunctions.clear();
  fDomListeners.clear();
  // Set before the engine is given anything, so that the mark is there when the navigation is
  // checked.
  fOwnLoad = true;
  if (target.isLocalFile() && !QFileInfo::exists(target.toLocalFile())) {
    // The routing answers a missing page address; the page keeps that address.
    const TCefResourceLoad load = CefCallBeforeResourceLoad(fClient, self, request, 0);
    QByteArray content;
    bool have = false;
    // A stream takes precedence over a redirect. A redirect counts here just when it names a local
    // file that can be opened.
    if (load.stream) {
      have = load.stream->ReadAll(content);
    } else if (QUrl(load.redirectUrl).isLocalFile()) {
      QFile file(QUrl(load.redirectUrl).toLocalFile());
      have = file.open(QIODevice::ReadOnly);
      content = file.readAll();
    }
    // With a cancelled answer or unreadable content, control falls through to an ordinary load of
    // the asked address.
    if (have && !load.cancel) {
      page->setContent(content, QStringLiteral("text/html;charset=UTF-8"), target);
      return;
    }
  }
  page->load(target);
}

void TQtBrowser::OnLoadingChanged(const QWebEngineLoadingInfo &info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
    return;
  CefRef<ICefBrowser> self(this);
  // Success counts as 200 and failure as 0 until an HTTP code replaces it. A failed load with HTTP
  // code 404 gives 404, so the client hears an error, a response and a load end; a failed
  // connection stays at 0 and brings no response.
  int status = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ? 200 : 0;
  if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
    status = info.errorCode();
  if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
    QString text = info.errorString();
    CefCallLoadError(fClient, self, fMain, info.errorCode(), info.url().toString(), text);
  }
  if (status > 0) {
    auto response = CefNew<ICefResponse>();
    response->SetStatus(status);
    CefCallResourceResponse(fClient, self, info.url().toString(), response);
  }
  QPointer<QWebEngineView> view = fView;
  // The inner frames' names, before the client hears of the load end.
  Page()->runJavaScript(
      QStringLiteral("Array.prototype.map.call(window.frames,function(f){try{return f.name;}"
                     "catch(e){return '';}})"),
      [this, self, view, status](const QVariant &names) {
        // The answer comes later, and the view may have been destroyed by then; the client then
        // hears no load end. The captured self keeps the browser alive until this point.
        if (!view)
          return;
        SetFrameNames(names.toStringList());
        CefCallLoadEnd(fClient, self, fMain, status);
      });
}

// Runs one call from the page and returns the reply text. {"n":"Save","a":[{"t":"i","v":5}]} looks
// up the native Save and passes it the integer 5; the reply holds either "v" or "e", never both.
QString TQtBrowser::BridgeCall(const QString &message) {
  const QJsonObject m = QJsonDocument::fromJson(message.toUtf8()).object();
  TCefv8ValueArray args;
  for (const QJsonValue &a : m.value(QStringLiteral("a")).toArray()) {
    auto v = CefV8FromJson(a);
    // An argument that cannot be decoded becomes undefined, so the ones after it keep their
    // positions.
    args << (v ? v : ICefv8Value::CreateUndefined());
  }
  CefRef<ICefv8Handler> handler;
  QString name;
  if (m.contains(QStringLiteral("f"))) {
    auto fn = fFunctions.value(m.value(QStringLiteral("f")).toInt());
    // A number from an earlier document is no longer in the table, which leaves the handler null
    // and the name empty.
    if (fn) {
      handler = fn->GetFunctionHandler();
      name = fn->GetFunctionName();
    }
  } else {
    name = m.value(QStringLiteral("n")).toString();
    // The search does not stop at a match, so if two extensions declare the same native, the one
    // registered later gets the call.
    for (const auto &ext : fBackend->Extensions())
      if (ext.natives.contains(name))
        handler = ext.handler;
  }
  CefRef<ICefv8Value> retval;
  QString exception;
  QJsonObject answer;
  // A call that nobody handled also becomes an "e" reply, which the page side throws as a script
  // error.
  if (!CefCallV8Handler(handler, name, nullptr, args, retval, exception))
    answer.insert(QStringLiteral("e"), QStringLiteral("%1 is not handled").arg(name));
  else if (!exception.isEmpty())
    answer.insert(QStringLiteral("e"), exception);
  else
    answer.insert(QStringLiteral("v"), CefV8ToJson(retval, [this](const CefRef<ICefv8Value> &f) {
                    if (!f->GetFunctionHandler())
                      return 0;
                    // One number per native function, however often it is handed out.
                    for (auto it = fFunctions.cbegin(); it != fFunctions.cend(); ++it)
                      if (it.value()->GetFunctionHandler() == f->GetFunctionHandler() &&
                          it.value()->GetFunctionName() == f->GetFunctionName())
                        return it.key();
                    // Reached when no entry has the same handler and name. Without that search, a
                    // page fetching the same function repeatedly would grow the table until the
                    // next LoadMain.
                    const int id = fNextFunction++;
                    fFunctions.insert(id, f);
                    return id;
                  }));
  return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

} // namespace qvqt
