// Browser views: one embedded browser placed in a window of the client.
//
// Kinds: TChrome (a plain page), TChrome_Editor (the note editor page),
// TChrome_Login (sign-in pages, can delete the sign-in cookies) and
// TChrome_Register (the registration page).  A view is made and used on the
// UI thread; its owner frees it.
//
// Life of a view:
//   created (no browser, size 1 x 1)
//     --Initialize--> engine started, client object made, browser requested
//     --OnAfterCreated (client handlers)--> browser set
//     --load end of the start page--> UrlLoaded (an editor view raises
//                                     OnPageLoaded, once; a focus asked
//                                     before is given now if the view's
//                                     window is the active one)
//     --destroyed--> browser closed; the client object forgets the view, so
//                    a late engine callback finds no view and does nothing.
// The engines here create the browser on the UI thread before
// CreateBrowser returns, so Initialize needs no message-pumping wait: it
// answers whether the browser exists.
//
// Events raised for the owner run on the UI thread.  Calls that the Parts
// post (font sync, sync request, developer view on and off) go through the
// UI dispatcher's queue and are dropped when the view is gone by then.
#pragma once

#include "ui/editor/chrome/cefbackend.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TChromeApp;
class TPageKeyFence;
class TPageKeyHold;
class TCustomClientHandler;
class TQVBaseApp;
class TfrmAppBaseForm;

// The two small bases the host builds on.
class TBaseChrome {
public:
  TBaseChrome(TQVBaseApp *App, TfrmAppBaseForm *AOwnerForm) : fOwnerForm(AOwnerForm), fApp(App) {}
  virtual ~TBaseChrome() = default;
  TBaseChrome(const TBaseChrome &) = delete;
  TBaseChrome &operator=(const TBaseChrome &) = delete;
  TfrmAppBaseForm *OwnerForm() const { return fOwnerForm; }
  TQVBaseApp *App() const { return fApp; }

private:
  TfrmAppBaseForm *fOwnerForm;
  TQVBaseApp *fApp;
};

// Private host-window messages of a view.
enum : uint32_t {
  QuivetChromeSyncFont = 1125,
  QuivetChromeCallback = 1126,
  QuivetChromeDebugOn = 1281,
  QuivetChromeDebugOff = 1282
};

using TOnLoadEnd = std::function<void(int AHttpStatusCode, const CefRef<ICefFrame> &AFrame)>;
using TStringsProc = std::function<void(const QStringList &AStrings)>;
// A new stream the caller owns, or null.
using TOnGetStreamEvent = std::function<std::unique_ptr<QIODevice>(const QString &AUrl)>;
using TIntBoolFunc = std::function<bool(int Value)>;
using TUrlTestEvent = std::function<bool(const QString &AUrl)>;

class TChrome : public TBaseChrome {
public:
  TChrome(TQVBaseApp *App, TfrmAppBaseForm *AOwnerForm);
  ~TChrome() override;

  virtual void SetUrl(const QString &Value);
  virtual QString GetStartUrl() { return fUrl; }
  virtual void DoDragDropFiles(const QStringList &AFiles);
  virtual std::unique_ptr<QIODevice> DoGetStream(const QString &AUrl);
  virtual std::unique_ptr<QIODevice> DoGetNoteTemplateStream(const QString &AUrl);
  // True when the owner names AUrl as one of the shown note's own
  // resources (the only files-host addresses that get the account's token).
  virtual bool DoIsOwnResource(const QString &AUrl);
  virtual bool DoHandleKeyDownEvent(int AKey);
  virtual bool DoHandleKeyUpEvent(int AKey);
  // Runs a script in the page, after the keys given to it before (see
  // TPageKeyFence).
  virtual void ExecuteScript(const QString &jsCode, const QString &scriptUrl);
  // A key press the engine gives the page, and the page's word that it has
  // taken ACount of them.
  void KeyGivenToPage();
  void KeysTakenByPage(int ACount);
  virtual void SetSize(int AWidth, int AHeight);
  virtual void CheckIsUrlLoadedOnLoadEnd(const QString &AUrl);
  virtual void Debug();
  virtual void Hide();
  virtual void Show();
  virtual bool Initialize(TQVBaseApp *App, const QString &AuthToken, const QString &AChromeCoreLib);
  // Gives the page the keyboard.  Asked before the page has loaded, the
  // ask is kept and applied once it has (and has taken the body on its way,
  // until which its place may be hidden), when the view's window is still
  // the active one then (a page takes no keys before it exists, and one
  // loading late must not take the keyboard from the window now in use).
  virtual void SetFocus();
  // The load handler's word that the start page has loaded: the kept focus
  // is given, and the keys typed for the page meanwhile go to it, unless a
  // body is on its way.
  void ApplyKeptFocus();

  // Called by the client handlers when the engine reports the browser.
  void BrowserCreated(const CefRef<ICefBrowser> &ABrowser);
  const CefRef<ICefBrowser> &Browser() const { return fBrowser; }
  // The browser window (the engine's widget), null before the browser.
  TCefWindowHandle CefWindow() const;

  TCefWindowHandle Parent() const { return fParent; }
  void SetParent(TCefWindowHandle AValue) { fParent = AValue; }
  bool UrlLoaded() const { return fUrlLoaded; }
  // A body given to the page (AValue) or the page's word that it has taken
  // one.  The keys held for the page go to it once it has taken every body
  // it was given, after the word's call has returned.
  bool Loading() const { return fBodiesOnTheWay > 0; }
  void SetLoading(bool AValue);
  // A body for the page is on its way: the keys typed for the page from now
  // on are that body's, and are held until the page has taken it (or for a
  // few seconds at most) ...
  void AwaitBody();
  // ... which has now been given, or none comes after all.
  void EndAwaitingBody();
  bool IsDebug() const { return fDebug; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  const QString &Url() const { return fUrl; }
  const TCefBrowserSettings &BrowserSettings() const { return fCefBrowserSetting; }
  TCustomClientHandler *CustomClient() const { return fCustomClient; }
  // Forgets the client object (its destructor calls it).
  void ClientGone();

  // Handles a host-window message on the UI thread (the Parts' table).
  virtual void HandleHostMessage(uint32_t Msg, bool AFlag);

  std::function<void()> OnMouseActivate;
  TOnLoadEnd OnLoadEnd;
  TStringsProc OnDragDropFiles;
  TOnGetStreamEvent OnGetStream;
  TOnGetStreamEvent OnGetNoteTemplateStream;
  TUrlTestEvent OnIsOwnResource;
  TIntBoolFunc OnDoHandleKeyDown;
  TIntBoolFunc OnDoHandleKeyUp;

protected:
  // Gives the keyboard to the browser window and the browser as they are
  // now; an editor view also puts the caret in its page.
  virtual void FocusPage();
  // Queues the message for the UI loop; dropped when the view is gone.
  void PostHostMessage(uint32_t Msg, bool AFlag);
  // A new document has loaded in the page: no key is on its way to it.
  void PageStarted();

  bool fUrlLoaded = false;
  // The page's window gives it the keys typed before it has loaded.
  bool fHoldsEarlyKeys = false;

private:
  CefRef<ICefClient> fChromeClientWrap;
  TCustomClientHandler *fCustomClient = nullptr;
  CefRef<ICefBrowser> fBrowser;
  TCefBrowserSettings fCefBrowserSetting;
  TCefWindowHandle fParent = nullptr;
  int fBodiesOnTheWay = 0; // given to the loaded page, its word not come yet
  bool fBodyAwaited = false;
  bool fDebug = false;
  bool fFocusKept = false;
  std::unique_ptr<TPageKeyHold> fKeyHold;
  std::unique_ptr<TPageKeyFence> fKeyFence;
  void ReleaseKeysWhenTaken();
  int fWidth = 1;
  int fHeight = 1;
  QString fUrl;
  std::shared_ptr<TChrome *> fAlive; // posted messages check it
};

// The note editor's view (the parts of it the host relies on).
class TChrome_Editor : public TChrome {
public:
  TChrome_Editor(TQVBaseApp *App, TfrmAppBaseForm *AOwnerForm);
  ~TChrome_Editor() override;

  int EditorId() const { return fEditorId; }
  // The page file; the start address is that path, ".", the id.
  void SetEditorFileUrl(const QString &AValue);
  const QString &EditorFileUrl() const { return fEditorFileUrl; }
  QString EditorUrl() const;
  QString GetStartUrl() override { return EditorUrl(); }
  void CheckIsUrlLoadedOnLoadEnd(const QString &AUrl) override;
  // True when url is this view's page address (with its id).
  bool IsEditorPageUrl(const QString &AUrl) const;

  // Page notifications (the bridge raises them).
  void notifyNoteContentLoaded();
  void NotifyEditContentChange();
  void NotifyEditContentSave(const QString &AHtml);
  void notifyNoteContent(const QString &AHtml);
  void notifyPopupMenu(const QString &AText);
  void notifyClosePopupMenu();
  void notifyMouseUp();
  void notifyPasteImagePathReplace();
  QString addLocalFile(const QString &APath, bool ASkipInsertImage);
  // The page's picture dialog: the owner's answer when it has one, else the
  // host's dialog; the chosen path or "".
  QString getLocalFileDialog(const QString &AFilter);
  // Keys the host turns into commands.
  bool DoCallSync(bool AValue);
  bool DoCallFind(bool AValue);
  bool DoCallPaste(bool AValue);
  bool DoCallFoldLeft(bool AValue);
  void HandleHostMessage(uint32_t Msg, bool AFlag) override;

  // The page itself has loaded (UrlLoaded turned true): what the owner
  // asked of it before can be done now.
  std::function<void()> OnPageLoaded;
  std::function<void()> OnContentLoaded;
  std::function<void()> OnContentEditChange;
  std::function<void(const QString &)> OnDoContentSave;
  std::function<void()> OnAfterContentSaved;
  std::function<void(const QString &)> OnDoContentGet;
  std::function<void(const QString &)> OnNotifyPopupMenu;
  std::function<void()> OnNotifyClosePopupMenu;
  std::function<void()> OnNotifyMouseUp;
  std::function<void()> OnNotifyPasteImagePathReplace;
  std::function<QString(const QString &APath, bool ASkipInsertImage)> OnDoAddLocalFile;
  std::function<QString(const QString &AFilter)> OnGetLocalFileDialog;
  std::function<void(bool)> OnDoSync;
  TIntBoolFunc OnDoCallFind;
  TIntBoolFunc OnDoCallPaste;
  TIntBoolFunc OnDoCallFoldLeft;

private:
  int fEditorId;
  QString fEditorFileUrl;
};

class TChrome_Login : public TChrome {
public:
  using TChrome::TChrome;
  // Clears the history and deletes the service's sign-in cookies.
  void ClearKRTCookies();

  std::function<bool(int ANavType, const QString &AUrl)> OnBeforeBrowse;
  std::function<void(int AStatus, const QString &AUrl)> OnResourceResponse;
};

class TChrome_Register : public TChrome {
public:
  using TChrome::TChrome;
  std::function<void(int AStatus, const QString &AUrl)> OnResourceResponse;
};
