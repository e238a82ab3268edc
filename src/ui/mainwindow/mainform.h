// The main window of the signed-in account.
//
// TfrmMain is a captioned window of the UI kit (TfrmBase) whose client is
// built from the theme's "UserMainForm" file: toolbar, bookmarks bar, the
// navigation tree on the left, the note list, the editor pane and a status
// row.  It takes the account's main model (TQVUIMain), or makes one, fills
// the model's view callbacks and owns the view controllers of its panes.
//
// Ideas a reader needs:
//   1. Life: made hidden by the UI manager, shown by it, only hidden by the
//      person's close (the close button hides it for the session).  At sign
//      out the model's Close reaches CloseForm, which saves the open note and
//      posts QuivetFormClose; the window frees itself after that event.  The
//      destructor frees the view controllers first (each on its own) and the
//      model last, so no controller outlives the model it was bound to.
//   2. Other code reaches the window only through QuivetMainFormCmd posted
//      to its handle (wParam the code, lParam its argument).  The window
//      registry drops a message whose window is gone, and no message carries
//      a record's address: 397 carries the note's local id.
//   3. The tree rebuilds (357, 358, 360) are throttled: a command within
//      300 ms of the last run of its kind is not run at once but once at
//      the end of that time, so the last change of a burst is never lost.
//      Ticks are the 32-bit monotonic millisecond count; their distance is
//      taken the short way round, so a wrap keeps the throttle.
//   4. No handler turns the event loop: waits are re-posted messages (267
//      re-posts itself until the editor page is ready, at most 50 times).
//   5. The panes' controllers come from the main views and the editor pane
//      libraries; the window gives them TUIMainData, the record shared by
//      all of them, makes them in the order tree, list, editor pane,
//      bookmarks bar and frees the list, editor pane, bookmarks bar and
//      tree controllers in that order, each on its own.
#pragma once

#include "ui/formbase/tfrmqvbase.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/mainviews/tuimaindata.h"

#include <QPointer>
#include <QRect>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The main window's own command codes (QuivetMainFormCmd, wParam); the tree
// and list codes shared with other senders are in qvbase_formmessages.h.
constexpr int32_t QuivetMainFormCmd_OpenLastNote = 267;
constexpr int32_t QuivetMainFormCmd_BringToFront = 268;
constexpr int32_t QuivetMainFormCmd_UpdateChromeRect = 277;
constexpr int32_t QuivetMainFormCmd_RefreshUINoteList = 377;
constexpr int32_t QuivetMainFormCmd_OpenNote = 397; // lParam: the note's local id
constexpr int32_t QuivetMainFormCmd_SaveCurrentNote = 398;

class QMenu;
class TBaseNoteTemplateLink;
class QMouseEvent;
class QTimer;
class TfrmFind;
class TfrmMain;
class TMainForm_CategoryCtrl;
class TMainForm_Editor;
class TMainForm_NoteListCtrl;
class TMainForm_TopBarBookMark;
class TvgQVJuiBrowser;
class TvgTreeView;
class TQVBaseQuivetUser;
class TSyncAnimation;
class TUserMainFormJuiCtrl;
class TvgVirtualListBox;

// The three throttled tree commands and their last runs.
class TMainFormCmdThrottle {
public:
  static constexpr uint32_t WindowMs = 300;
  // The distance between two ticks, the short way round a wrap.
  static uint32_t Distance(uint32_t A, uint32_t B) {
    const uint32_t forward = A - B;
    return forward < 0u - forward ? forward : 0u - forward;
  }
  // True when ACode may run at ANow (its tick, and 357's for 358, are then
  // set to ANow); false when it came within WindowMs of its last run.
  bool Allow(int32_t ACode, uint32_t ANow);
  // How long a refused ACode waits until its window ends.
  uint32_t Remaining(int32_t ACode, uint32_t ANow) const;

private:
  uint32_t &TickOf(int32_t ACode);
  uint32_t TickOf(int32_t ACode) const;
  uint32_t fRefreshUICategoryTick = 0;    // 357 (also set by 358)
  uint32_t fUpdateUICategoryTick = 0;     // 358
  uint32_t fUpdateUITagsCategoryTick = 0; // 360
};

class TfrmMain : public TfrmBase {
public:
  static constexpr const char *JuiCode = "UserMainForm";
  static constexpr int OpenLastNoteRounds = 50;
  // How long after its activation the window gives its editor's page the
  // keyboard again.
  static constexpr int DelayFocusInterval = 160; // ms

  // AMakeEditor makes the main editor controller when the account has no
  // main model yet.
  TfrmMain(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
           const TQVUIMain::TEditorMaker &AMakeEditor);
  ~TfrmMain() override;

  TUIMainData &UIMainData() { return fUIMainData; }
  TQVUIMain *UIMain() const { return fUIMain.data(); }
  TUserMainFormJuiCtrl *JuiCtrl() const { return fJuiCtrl; }
  // A control of the window by name (case-insensitive); nullptr when the
  // theme left it out.
  QWidget *Control(const QString &AName) const;
  TvgVirtualListBox *NoteListControl() const { return fNoteListControl; }
  TvgTreeView *NavigationTree() const { return fTree; }
  TMainForm_CategoryCtrl *CategoryCtrl() const { return fCategoryCtrl.get(); }
  TMainForm_NoteListCtrl *NoteListCtrl() const { return fNoteListCtrl.get(); }
  TMainForm_Editor *EditorCtrl() const { return fEditorCtrl.get(); }
  bool IsUserCloseForm() const { return fIsUserCloseForm; }
  // The monotonic 32-bit tick; tests replace it.
  std::function<uint32_t()> TickCount;
  // Runs when the main window opens its last note (267): tests and the
  // editor pane see which note, by local id (0: the editor is cleared).
  int32_t LastOpenedNoteID() const { return fLastOpenedNoteID; }

  void ShowForm(QObject *Sender) override;
  void HideForm(QObject *Sender) override;
  void CloseForm(QObject *Sender) override;

  void UpdateSyncStatusDisplay();
  void RefreshUserInfo();
  void ApplyThemeColours();
  void LoadLastLayout();
  void SaveLastLayout();
  void DoFoldLeft();
  void DoFullScreen(bool AValue);
  bool GetIsInFullScreen() const;
  // The window's keys (app-wide short cuts while this window is active):
  // true when handled.
  bool HandleShortCut(int AKey, Qt::KeyboardModifiers AModifiers);
  // The new-note button: a note, or the template menu when AScenePos lies
  // at or right of the arrow's left edge.
  void NewNoteButtonClick(QPoint AGlobalPos);
  void PopupMainMenu();
  // The template menu's entry AIndex of the note store's template list: a
  // note filled from the template's file, an empty note for "newnote", or a
  // note the editor makes from the template's generator.
  void NewNoteFromTemplate(int32_t AIndex);
  // The editor's find bar over the main editor's page.
  void CallFind();
  TfrmFind *FindForm() const;
  void ToggleColorPanel();
  // Runs AAction when the control AName is clicked with the left button,
  // whatever kind of control the theme made of it (a push button or a
  // drawn one); nothing when the theme left it out.
  void OnClick(const QString &AName, std::function<void()> AAction);
  // Posts a command to the window itself (dropped once the window is gone).
  void PostCommand(int32_t ACode, int32_t ALParam = 0);

  // The close button hides the window only when the client has a tray icon
  // to bring it back by; otherwise it ends the program.
  bool HideOnClose = false;
  // Tree commands actually run (for the throttle's tests).
  int CategoryUpdates() const { return fCategoryUpdates; }

protected:
  qint64 WndProc(const qvplatform::WindowMessage &Message) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;
  void moveEvent(QMoveEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void LoadJui();
  void BindModel(const TQVUIMain::TEditorMaker &AMakeEditor);
  void BindNewCategoryButton();
  void UnbindModel();
  void CreateLists();
  void CreateControllers();
  void FreeControllers();
  void AttachBrowser();
  void WireControls();
  void RunCommand(int32_t ACode, int32_t ALParam);
  void RunThrottled(int32_t ACode);
  void RunTreeCommand(int32_t ACode);
  void OpenLastNote(int32_t ARound);
  void OpenNoteByID(int32_t ANoteID);
  void UserClose();
  void SetDefaultBounds();
  void ApplyFoldState();
  void BuildMainMenu(QMenu *AMenu);
  void BuildNewNoteMenu();
  void NewNoteFromTemplateFile(const TBaseNoteTemplateLink &ALink, const QString &AFile);
  void NewNoteFromGenerator(TBaseNoteTemplateLink &ALink);
  void ShowMenu(QMenu *AMenu, QPoint AAt);
  void CheckColorPanel();
  bool DragSplitter(QWidget *ASplitter, QMouseEvent *AEvent);
  void OpenSiteLink(const QString &APath);
  void PlaceEditorBrowser();
  void FormActivateEvent();
  void BringToFront();
  // Whether AWidget is the editor's browser or lies inside it.
  bool IsEditorBrowser(const QWidget *AWidget) const;
  PRT_Note FirstListedNote() const;
  TQVBaseLocalNoteStore *Notes() const;

  TUIMainData fUIMainData;
  QPointer<TQVUIMain> fUIMain;
  TUserMainFormJuiCtrl *fJuiCtrl = nullptr; // owned through SetFormCtrl
  TvgVirtualListBox *fNoteListControl = nullptr;
  TvgTreeView *fTree = nullptr;
  TvgQVJuiBrowser *fBrowser = nullptr;
  std::unique_ptr<TMainForm_CategoryCtrl> fCategoryCtrl;
  std::unique_ptr<TMainForm_NoteListCtrl> fNoteListCtrl;
  std::unique_ptr<TMainForm_Editor> fEditorCtrl;
  std::unique_ptr<TMainForm_TopBarBookMark> fBookmarkCtrl;
  TMainFormCmdThrottle fThrottle;
  std::array<QTimer *, 3> fDeferred{}; // 357, 358, 360 waiting for their window
  QTimer *fColorPanelCheck = nullptr;
  QMenu *fMenu = nullptr;
  QObject *fKeyFilter = nullptr;                    // the application's key filter, a child
  QPointer<TfrmFind> fFindForm;                     // a child window: goes with this one
  std::vector<std::function<void()>> fClickActions; // of controls that are no buttons
  bool fIsUserCloseForm = false;
  bool fFirstShown = false;
  bool fClosing = false; // CloseForm ran: the next close frees the window
  // Set while 268 brings the window forward.
  bool fDisableFormActiveDelayFocusTimer = false;
  int fCategoryUpdates = 0;
  int fSplitterStartX = 0;
  int fSplitterStartWidth = 0;
  int32_t fLastOpenedNoteID = -1;
};
