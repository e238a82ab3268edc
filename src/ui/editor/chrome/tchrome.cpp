/*
 * Drives one embedded browser for its owner: Initialize makes the client object and asks for the
 * browser, BrowserCreated receives it, and the load-end check marks the page as loaded. Page and
 * key events are passed on to the owner's optional callbacks. Two helpers keep typing in order:
 * the key hold keeps keys until the page is loaded and has its body, and the key fence makes
 * scripts wait for keys given earlier. Work posted to the UI loop carries a weak link to the view,
 * so it does nothing once the view is destroyed.
 */
#include "ui/editor/chrome/tchrome.h"

#include "platform/uidispatcher.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/chrome/tcustomclienthandler.h"
#include "ui/editor/chrome/tpagekeyfence.h"
#include "ui/editor/chrome/tpagekeyhold.h"

#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// How long keys wait for a page's word that it has taken its body: longer
// than a loaded machine takes, short enough that a person sees the keys.
constexpr int kBodyKeyHoldMs = 10000;
// How long scripts wait for a page's word that it has taken the keys given
// to it: longer than a loaded machine takes, and short enough that a save
// waiting behind them still has its answer within the editor's wait.
constexpr int kKeyFenceMs = 3000;

TChromeApp *Host() {
  return TChromeApp::Instance();
}

// Used in the destructor, where an escaping exception would end the program; each closing step
// gets its own call, so one that throws does not skip the next.
template <class F> auto Swallow(F &&f) {
  try {
    f();
  } catch (...) {
  }
}

// The start-page comparison of a plain view: case, separators, "file:",
// spaces and "%20" do not count.
QString NormalisedUrl(QString url) {
  url = url.toLower();
  for (const char *s : {"/", "file:", "\\", " ", "%20"})
    url.remove(QLatin1String(s));
  return url;
}

} // namespace

TChrome::TChrome(TQVBaseApp *App, TfrmAppBaseForm *AOwnerForm)
    : TBaseChrome(App, AOwnerForm), fKeyFence(std::make_unique<TPageKeyFence>(kKeyFenceMs)),
      fAlive(std::make_shared<TChrome *>(this)) {
  if (Host())
    Host()->AddView();
  // These values reach the engine when Initialize asks for the browser.
  TCefBrowserSettings &s = fCefBrowserSetting;
  s.history_disabled = true;
  s.default_font_size = 14;
  s.default_fixed_font_size = 14;
  s.minimum_font_size = 12;
  s.minimum_logical_font_size = 12;
  s.encoding_detector_enabled = true;
  s.javascript_open_windows_disallowed = true;
  s.javascript_close_windows_disallowed = true;
  s.universal_access_from_file_urls_allowed = true;
  s.file_access_from_file_urls_allowed = true;
  s.page_cache_disabled = true;
  s.databases_disabled = true;
  s.application_cache_disabled = true;
  s.webgl_disabled = true;
}

TChrome::~TChrome() {
  // Goes first, so that messages already posted find no view while the rest is taken apart.
  fAlive.reset();
  Hide();
  if (Host())
    Host()->RemoveView();
  if (fBrowser) {
    // Moved out of the member before closing, so a call that comes back into the view meanwhile
    // sees no browser.
    CefRef<ICefBrowser> browser = std::move(fBrowser);
    Swallow([&] { browser->ParentWindowWillClose(); });
    if (fCustomClient)
      Swallow([&] { fCustomClient->ReleaseHandlers(); });
    Swallow([&] { browser->CloseBrowser(); });
  }
  // Tested again because closing may have ended the client object and called ClientGone. The
  // client is told to forget the view before the last reference here is dropped, since others may
  // still hold it.
  if (fCustomClient) {
    fCustomClient->ForgetChrome();
    fCustomClient = nullptr;
  }
  fChromeClientWrap.reset();
}

void TChrome::ClientGone() {
  fCustomClient = nullptr;
  fChromeClientWrap.reset();
}

// Can be called again: an existing client object or browser is kept. The result is true only if
// BrowserCreated has already run by the time the request returns.
bool TChrome::Initialize(TQVBaseApp *App, const QString &AuthToken, const QString &AChromeCoreLib) {
  (void)App;
  TChromeApp *host = Host();
  if (!host)
    return false;
  host->SetAuthToken(AuthToken);
  host->Initialize(AChromeCoreLib);
  // The raw pointer gives access to the handler's own methods, while the wrap holds the reference
  // that keeps it alive.
  if (!fCustomClient) {
    auto client = CefNew<TCustomClientHandler>(this, host);
    fCustomClient = client.get();
    fChromeClientWrap = client;
  }
  // Before the browser is asked for: an engine may load the page at once.
  if (fHoldsEarlyKeys && fParent && !fUrlLoaded && !fKeyHold)
    fKeyHold = std::make_unique<TPageKeyHold>(fParent);
  if (!fBrowser) {
    TCefWindowInfo info;
    info.WndParent = fParent;
    info.Width = fWidth;
    info.Height = fHeight;
    CefCreateBrowserAsync(host, info, fChromeClientWrap, GetStartUrl(), fCefBrowserSetting);
  }
  return bool(fBrowser);
}

// Applies the size asked for before there was a browser, which SetSize could only store. The
// engine's view is resized only when it reports another size or none.
void TChrome::BrowserCreated(const CefRef<ICefBrowser> &ABrowser) {
  fBrowser = ABrowser;
  if (!fBrowser)
    return;
  if (QWidget *w = fBrowser->GetWindowHandle())
    w->resize(fWidth, fHeight);
  int width = 0;
  int height = 0;
  if (!fBrowser->GetSize(PET_VIEW, width, height) || width != fWidth || height != fHeight)
    fBrowser->SetSize(PET_VIEW, fWidth, fHeight);
}

TCefWindowHandle TChrome::CefWindow() const {
  return fBrowser ? fBrowser->GetWindowHandle() : nullptr;
}

// Loads GetStartUrl rather than Value, as an editor view adds its id to the address. Without a
// browser the address is only stored, and Initialize uses it later.
void TChrome::SetUrl(const QString &Value) {
  fUrl = Value;
  if (fBrowser)
    if (auto frame = fBrowser->GetMainFrame())
      frame->LoadUrl(GetStartUrl());
}

void TChrome::DoDragDropFiles(const QStringList &AFiles) {
  if (OnDragDropFiles)
    OnDragDropFiles(AFiles);
}

std::unique_ptr<QIODevice> TChrome::DoGetStream(const QString &AUrl) {
  return OnGetStream ? OnGetStream(AUrl) : nullptr;
}

std::unique_ptr<QIODevice> TChrome::DoGetNoteTemplateStream(const QString &AUrl) {
  return OnGetNoteTemplateStream ? OnGetNoteTemplateStream(AUrl) : nullptr;
}

bool TChrome::DoIsOwnResource(const QString &AUrl) {
  return OnIsOwnResource && OnIsOwnResource(AUrl);
}

bool TChrome::DoHandleKeyDownEvent(int AKey) {
  return OnDoHandleKeyDown && OnDoHandleKeyDown(AKey);
}

bool TChrome::DoHandleKeyUpEvent(int AKey) {
  return OnDoHandleKeyUp && OnDoHandleKeyUp(AKey);
}

void TChrome::ExecuteScript(const QString &jsCode, const QString &scriptUrl) {
  if (!fBrowser)
    return;
  // The fence may run this later, so the browser and its frame are looked up at that moment and
  // not captured.
  fKeyFence->Run([this, jsCode, scriptUrl] {
    if (auto frame = fBrowser ? fBrowser->GetMainFrame() : nullptr)
      frame->ExecuteJavaScript(jsCode, scriptUrl, 0);
  });
}

void TChrome::KeyGivenToPage() {
  fKeyFence->KeyGiven();
}

void TChrome::KeysTakenByPage(int ACount) {
  fKeyFence->KeysTaken(ACount);
}

void TChrome::PageStarted() {
  fKeyFence->PageStarted();
}

// The size is stored even without a browser, for Initialize and BrowserCreated to use.
void TChrome::SetSize(int AWidth, int AHeight) {
  if (AWidth == fWidth && AHeight == fHeight)
    return;
  fWidth = AWidth;
  fHeight = AHeight;
  if (!fBrowser)
    return;
  fBrowser->SetSize(PET_VIEW, AWidth, AHeight);
  fBrowser->Invalidate(nullptr);
}

void TChrome::CheckIsUrlLoadedOnLoadEnd(const QString &AUrl) {
  if (NormalisedUrl(AUrl) == NormalisedUrl(GetStartUrl()))
    fUrlLoaded = true;
}

void TChrome::Debug() {
  // The message is chosen from the old state, before the flag is flipped: with fDebug false it
  // asks for the tools to be shown.
  PostHostMessage(fDebug ? QuivetChromeDebugOff : QuivetChromeDebugOn, false);
  fDebug = !fDebug;
}

void TChrome::Hide() {
  if (QWidget *w = CefWindow())
    w->hide();
}

void TChrome::Show() {
  if (QWidget *w = CefWindow())
    w->show();
}

void TChrome::SetFocus() {
  // After the page has loaded this also clears an older kept ask, since the focus is given right
  // here.
  fFocusKept = !fUrlLoaded;
  FocusPage();
}

void TChrome::ApplyKeptFocus() {
  ReleaseKeysWhenTaken();
}

void TChrome::SetLoading(bool AValue) {
  // A body given before the page has loaded goes with the start page: no
  // word comes for it.
  if (AValue) {
    // Counts bodies rather than keeping a flag: with two given, the first word leaves 1 and the
    // keys stay held, and the second leaves 0 and lets them go.
    fBodiesOnTheWay += fUrlLoaded ? 1 : 0;
    return;
  }
  // Stops at 0 because the word for a body that was not counted, one given before the load, may
  // still arrive.
  fBodiesOnTheWay = std::max(0, fBodiesOnTheWay - 1);
  // The word comes inside the page's own call into the client: the keys go
  // to the page once that call has returned.
  std::weak_ptr<TChrome *> alive = fAlive;
  if (auto *ui = qvplatform::UiDispatcher::current())
    ui->post([alive] {
      if (auto view = alive.lock())
        (*view)->ReleaseKeysWhenTaken();
    });
}

// Pair with EndAwaitingBody, or the flag keeps ReleaseKeysWhenTaken from doing anything.
void TChrome::AwaitBody() {
  fBodyAwaited = true;
  // A hold already on stays: that of the page's start ends when the page
  // has loaded and taken what it was given.
  if (fHoldsEarlyKeys && fParent && (!fKeyHold || !fKeyHold->Holding()))
    fKeyHold = std::make_unique<TPageKeyHold>(fParent, kBodyKeyHoldMs);
}

// Call SetLoading(true) for the body first: the count then keeps the keys held until the page's
// word, whereas with a count of 0 they are released here.
void TChrome::EndAwaitingBody() {
  fBodyAwaited = false;
  ReleaseKeysWhenTaken();
}

// Every route to releasing the keys ends here, and each condition may be the last to clear: page
// loaded, no body awaited, none on its way. Whichever caller clears the last one does the release;
// earlier calls return without changing anything.
void TChrome::ReleaseKeysWhenTaken() {
  if (!fUrlLoaded || fBodyAwaited || fBodiesOnTheWay > 0)
    return;
  // The ask and the hold are both taken out of the members before anything else is called, so each
  // is used once even if focusing leads back here.
  const bool kept = std::exchange(fFocusKept, false);
  std::unique_ptr<TPageKeyHold> hold = std::move(fKeyHold);
  // Without a parent window the browser's own window tells whether the view is in use.
  const QWidget *host = fParent ? fParent : CefWindow();
  // Keys typed for the page were typed into its window while it was in use.
  if ((kept && host && host->isActiveWindow()) || (hold && hold->HoldsKeys()))
    FocusPage();
  // Comes after FocusPage, so that the page has the keyboard when its held keys are let go.
  if (hold)
    hold->Release();
}

// The widget's focus and the engine's own focus state are separate, so both are set.
void TChrome::FocusPage() {
  if (QWidget *w = CefWindow())
    w->setFocus();
  if (fBrowser)
    fBrowser->SetFocus(true);
}

// Without a dispatcher on the current thread the message is dropped, not delivered directly.
void TChrome::PostHostMessage(uint32_t Msg, bool AFlag) {
  std::weak_ptr<TChrome *> alive = fAlive;
  auto deliver = [alive, Msg, AFlag] {
    if (auto view = alive.lock())
      (*view)->HandleHostMessage(Msg, AFlag);
  };
  if (auto *ui = qvplatform::UiDispatcher::current())
    ui->post(deliver);
}

void TChrome::HandleHostMessage(uint32_t Msg, bool AFlag) {
  (void)AFlag;
  // The message was queued, so the browser may be gone by now or not yet made.
  if (!fBrowser)
    return;
  if (Msg == QuivetChromeDebugOn)
    fBrowser->ShowDevTools();
  else if (Msg == QuivetChromeDebugOff)
    fBrowser->CloseDevTools();
}

// --- editor view --------------------------------------------------------------

TChrome_Editor::TChrome_Editor(TQVBaseApp *App, TfrmAppBaseForm *AOwnerForm)
    : TChrome(App, AOwnerForm), fEditorId(Host() ? Host()->NewEditorId() : 1) {
  // Must be set before Initialize, which decides there whether to hold the keys typed during
  // loading.
  fHoldsEarlyKeys = true;
  if (Host())
    Host()->RegisterEditor(this);
}

TChrome_Editor::~TChrome_Editor() {
  // Runs before the base destructor closes the browser, so the host no longer lists this editor
  // while that happens.
  if (Host())
    Host()->UnregisterEditor(this);
}

void TChrome_Editor::SetEditorFileUrl(const QString &AValue) {
  fEditorFileUrl = AValue;
  SetUrl(AValue);
}

QString TChrome_Editor::EditorUrl() const {
  // A file address, so every engine reads it the same way; '/' stays '/'.
  const QString page = fEditorFileUrl.contains(QLatin1String("://"))
                           ? fEditorFileUrl
                           : QUrl::fromLocalFile(fEditorFileUrl).toString();
  return page + QLatin1Char('.') + QString::number(fEditorId);
}

bool TChrome_Editor::IsEditorPageUrl(const QString &AUrl) const {
  return !fEditorFileUrl.isEmpty() &&
         QUrl(AUrl).adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == QUrl(EditorUrl());
}

void TChrome_Editor::CheckIsUrlLoadedOnLoadEnd(const QString &AUrl) {
  // The page keeps its address with the id; the file names are compared.
  if (QFileInfo(QUrl(AUrl).path()).fileName() != QFileInfo(QUrl(EditorUrl()).path()).fileName())
    return;
  // The flag and the fence are brought up to date before the owner is told, because its handler
  // may run scripts or set the focus at once.
  fUrlLoaded = true;
  PageStarted();
  if (OnPageLoaded)
    OnPageLoaded();
}

void TChrome_Editor::notifyNoteContentLoaded() {
  // Lowers the count before the owner's handler runs; if that handler gives another body, the
  // posted release finds the count raised again and leaves the keys held.
  SetLoading(false);
  if (OnContentLoaded)
    OnContentLoaded();
  PostHostMessage(QuivetChromeSyncFont, false);
}

void TChrome_Editor::NotifyEditContentChange() {
  if (OnContentEditChange)
    OnContentEditChange();
}

// The save handler runs before the after-save one, which is called even when no save handler is
// set.
void TChrome_Editor::NotifyEditContentSave(const QString &AHtml) {
  if (OnDoContentSave)
    OnDoContentSave(AHtml);
  if (OnAfterContentSaved)
    OnAfterContentSaved();
}

void TChrome_Editor::notifyNoteContent(const QString &AHtml) {
  if (OnDoContentGet)
    OnDoContentGet(AHtml);
}

void TChrome_Editor::notifyPopupMenu(const QString &AText) {
  if (OnNotifyPopupMenu)
    OnNotifyPopupMenu(AText);
}

void TChrome_Editor::notifyClosePopupMenu() {
  if (OnNotifyClosePopupMenu)
    OnNotifyClosePopupMenu();
}

void TChrome_Editor::notifyMouseUp() {
  if (OnNotifyMouseUp)
    OnNotifyMouseUp();
}

void TChrome_Editor::notifyPasteImagePathReplace() {
  if (OnNotifyPasteImagePathReplace)
    OnNotifyPasteImagePathReplace();
}

QString TChrome_Editor::addLocalFile(const QString &APath, bool ASkipInsertImage) {
  return OnDoAddLocalFile ? OnDoAddLocalFile(APath, ASkipInsertImage) : QString();
}

// An owner's handler has the last word: its empty answer is returned and does not open the host's
// dialog.
QString TChrome_Editor::getLocalFileDialog(const QString &AFilter) {
  if (OnGetLocalFileDialog)
    return OnGetLocalFileDialog(AFilter);
  TChromeApp *host = TChromeApp::Instance();
  return host && host->OpenFileDialog ? host->OpenFileDialog(AFilter) : QString();
}

// True means the request was queued, not that the sync succeeded; OnDoSync runs later from the UI
// loop, through HandleHostMessage.
bool TChrome_Editor::DoCallSync(bool AValue) {
  if (!OnDoSync)
    return false;
  PostHostMessage(QuivetChromeCallback, AValue);
  return true;
}

bool TChrome_Editor::DoCallFind(bool AValue) {
  return OnDoCallFind && OnDoCallFind(AValue);
}
bool TChrome_Editor::DoCallPaste(bool AValue) {
  return OnDoCallPaste && OnDoCallPaste(AValue);
}
bool TChrome_Editor::DoCallFoldLeft(bool AValue) {
  return OnDoCallFoldLeft && OnDoCallFoldLeft(AValue);
}

void TChrome_Editor::HandleHostMessage(uint32_t Msg, bool AFlag) {
  if (Msg == QuivetChromeCallback) {
    // Tested again, as the owner may have removed the handler since DoCallSync queued the message.
    if (OnDoSync)
      OnDoSync(AFlag);
    return;
  }
  TChrome::HandleHostMessage(Msg, AFlag);
}

// --- sign-in view -------------------------------------------------------------

void TChrome_Login::ClearKRTCookies() {
  if (!Browser())
    return;
  Browser()->ClearHistory();
  auto manager = CefGetGlobalCookieManager(Host());
  if (!manager)
    return;
  Swallow([&] {
    manager->VisitAllCookiesProc([](const TCefCookie &cookie, int, int, bool &deleteCookie) {
      // Cookies are matched by name without regard to case; the others keep the flag they came
      // with.
      for (const char *name : {"CASTGC", "CAS_LOGIN_STATE", "krt_beacon_id", "krt_dw_track"})
        if (cookie.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
          deleteCookie = true;
      // Goes on to the next cookie, since several may have to be deleted.
      return true;
    });
  });
}
