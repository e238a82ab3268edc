// The main window: construction, commands, layout and keys.  The design is
// in mainform.h.
#include "ui/mainwindow/mainform.h"

#include "ui/mainwindow/mainform_topbar.h"
#include "ui/mainwindow/mainformjuictrl.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tbasenotetemplate.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"
#include "platform/tickclock.h"
#include "platform/windowregistry.h"
#include "ui/controls/quivet_utils_controls.h"
#include "ui/controls/tsyncanimation.h"
#include "ui/controls/tvgmenus.h"
#include "ui/controls/tvgobjects.h"
#include "ui/controls/vg_treeview.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/dialogs/teditorfindjuictrl.h"
#include "ui/editor/qvui_editor.h"
#include "ui/editorpane/mainform_editor.h"
#include "ui/forms/juialign.h"
#include "ui/forms/juicontrols.h"
#include "ui/mainviews/mainform_category.h"
#include "ui/mainviews/mainform_notelist.h"
#include "ui/theme/tdatamodulenote.h"
#include "ui/theme/tvgstyle.h"

#include <QAbstractButton>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

const QString kAllNotesTitle = QStringLiteral("所有笔记");

bool SameName(const QString &A, const QString &B) {
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The slot number picks the deferred timer in fDeferred. The split matches
// TMainFormCmdThrottle::TickOf, so a command's tick and its timer belong together; a new throttled
// code needs a case in both, or it would share slot 2 with the tags command.
int ThrottleSlot(int32_t ACode) {
  switch (ACode) {
  case QuivetMainFormCmd_RefreshUICategory:
    return 0;
  case QuivetMainFormCmd_UpdateUICategory:
    return 1;
  default:
    return 2;
  }
}

// The site of the service, for the three tool links of the main menu.
QString ServiceSite(TQVBaseApp *App) {
  Q_UNUSED(App);
  // The configured site may be a bare host name, which gets the https scheme put in front; a value
  // that already carries a scheme is kept as it stands. OpenSiteLink appends its path to the
  // result.
  const QString site = TServiceEndpoints::FromRegistry().HomeSite;
  return site.contains(QLatin1String("://")) ? site : QStringLiteral("https://") + site;
}

// The status line's mark: a tick after a run that went well, a warning
// after one that failed.  Without a tray host the mark is the only sign of
// a failed run that stays on the screen.
void ShowSyncMark(QWidget *AMark, bool AFailed) {
  // A missing control arrives as null and passes through qobject_cast as null, so a theme without
  // the mark simply shows none.
  auto *mark = qobject_cast<TvgQVJuiText *>(AMark);
  if (!mark)
    return;
  mark->SetText(AFailed ? QStringLiteral("!") : QStringLiteral("✓"));
  mark->SetTextColor(AFailed ? QColor(0xD9, 0x53, 0x4F) : QColor(0x5A, 0xA4, 0x69));
}

} // namespace

bool TUserMainFormJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  // Returning true reports the click as handled and keeps it from the base class. For names such
  // as btnSync and btnNewNote the work is done by the actions TfrmMain::WireControls attaches, so
  // letting the base see them too could run a second action for one click. Names are compared
  // without regard to case.
  static const char *const kOwnButtons[] = {
      "btnSync",       "btnNewNote",      "btnNewTemplateNote", "btnCapture",   "btnDeleteNote",
      "btnPrint",      "btnShare",        "btnSendMail",        "btnShareSina", "btnShareWeibo",
      "btnLinkWeixin", "btnShowUserInfo", "btnLockUser"};
  for (const char *name : kOwnButtons)
    if (SameName(AButtonName, QLatin1String(name)))
      return true;
  return TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
}

// ---------------------------------------------------------------------------
// Throttle

uint32_t &TMainFormCmdThrottle::TickOf(int32_t ACode) {
  // Three ticks are kept, one per throttled tree command. RunCommand sends no other code through
  // the throttle, so the default branch stands for the tags update.
  switch (ACode) {
  case QuivetMainFormCmd_RefreshUICategory:
    return fRefreshUICategoryTick;
  case QuivetMainFormCmd_UpdateUICategory:
    return fUpdateUICategoryTick;
  default:
    return fUpdateUITagsCategoryTick;
  }
}

uint32_t TMainFormCmdThrottle::TickOf(int32_t ACode) const {
  // The const overload borrows the mapping of the other one and returns the tick by value, so the
  // cast never leads to a write.
  return const_cast<TMainFormCmdThrottle *>(this)->TickOf(ACode);
}

bool TMainFormCmdThrottle::Allow(int32_t ACode, uint32_t ANow) {
  uint32_t &tick = TickOf(ACode);
  // The window's last millisecond still refuses: after a run at tick 5000 a call at 5000 +
  // WindowMs is turned down and one at 5001 + WindowMs passes. Remaining has to count to the same
  // edge.
  if (tick != 0 && Distance(ANow, tick) <= WindowMs)
    return false;
  // 0 means "never ran": a run at tick 0 is stored as 1.
  tick = ANow ? ANow : 1;
  // A full update counts as a refresh too, so a refresh that follows it closely is held back. It
  // does not work the other way round: a refresh leaves the update's tick alone and never delays
  // an update.
  if (ACode == QuivetMainFormCmd_UpdateUICategory)
    fRefreshUICategoryTick = tick;
  return true;
}

uint32_t TMainFormCmdThrottle::Remaining(int32_t ACode, uint32_t ANow) const {
  const uint32_t tick = TickOf(ACode);
  if (tick == 0)
    return 0;
  // The result is the wait until Allow would accept, hence the extra 1: with nothing gone it is
  // WindowMs + 1, with WindowMs gone it is 1, and beyond that 0. Without it the deferred timer
  // could fire on the last refused millisecond and have to be started again.
  const uint32_t gone = Distance(ANow, tick);
  return gone > WindowMs ? 0 : WindowMs + 1 - gone;
}

// ---------------------------------------------------------------------------
// Construction

// The window's keys come from any widget of the window, the editor's page
// included, so they need an application filter: the window's own filter
// (and its base's) sees just the controls it was installed on, never the
// engine's objects of the editor page.  A key the window took on its press
// stays the window's until it is let go: its repeats and its release reach
// no control.  The editor page acts on some keys at their release (F9
// folds), and the focus may have moved into the page meanwhile (the folded
// panes give it up), so one press would act twice.  A held key's repeats
// are told by what they are, not by the repeat flag, which the window
// system's guess sets only when the next press has already arrived: a
// press while the key is still held, or a press at the very instant of its
// release (a keyboard's repeat is a release and a press at one time).  The
// window losing the keyboard lets go of the key, whose release goes
// elsewhere.
class TMainFormKeyFilter : public QObject {
public:
  explicit TMainFormKeyFilter(TfrmMain *AWindow) : QObject(AWindow), fWindow(AWindow) {}

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    const QEvent::Type type = AEvent->type();
    // Forgetting the key is enough to end the hold: fHeld and fReleasedAt are read only while the
    // pressed key equals fTakenKey.
    if (type == QEvent::WindowDeactivate && AWatched == fWindow)
      fTakenKey = 0;
    // An application filter sees the events of every object in the process, so the widget test
    // must come before the cast. Key events of other top-level windows, dialogs included, are
    // passed on untouched.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !AWatched->isWidgetType() ||
        static_cast<QWidget *>(AWatched)->window() != fWindow)
      return false;
    auto *key = static_cast<QKeyEvent *>(AEvent);
    const bool taken = fTakenKey != 0 && key->key() == fTakenKey;
    if (type == QEvent::KeyRelease) {
      // The release is swallowed but fTakenKey stays set, so the next press can still be compared
      // with it. A release at time 500 followed by a press at 500 is a repeat and is swallowed; a
      // press at 620 without the repeat flag is a new one and goes to HandleShortCut.
      if (taken) {
        fHeld = false;
        fReleasedAt = key->timestamp();
      }
      return taken;
    }
    if (taken && (fHeld || key->isAutoRepeat() || key->timestamp() == fReleasedAt)) {
      fHeld = true;
      return true;
    }
    // A repeat of a key whose first press the window did not take belongs to the control that got
    // that press. Passing it on also keeps a held key from turning into a shortcut halfway
    // through.
    if (key->isAutoRepeat())
      return false;
    // A press the window does not take stores 0, which ends any earlier hold and lets the control
    // have the key.
    fTakenKey = fWindow->HandleShortCut(key->key(), key->modifiers()) ? key->key() : 0;
    fHeld = fTakenKey != 0;
    return fTakenKey != 0;
  }

private:
  TfrmMain *fWindow;
  int fTakenKey = 0;       // the key the window took on its last press
  bool fHeld = false;      // whether that key is still down
  quint64 fReleasedAt = 0; // the window system's time of its last release
};

// The order of the steps matters. LoadJui makes the controls the later steps look up by name;
// BindModel supplies the model without which CreateControllers and WireControls return at once;
// CreateLists makes the tree and list the controllers are given; LoadLastLayout comes after the
// panes exist because it sets their widths. The key filter is installed last, when the window can
// answer a key.
TfrmMain::TfrmMain(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                   const TQVUIMain::TEditorMaker &AMakeEditor)
    : TfrmBase(AOwner, App, AUser) {
  // The clock is static, so the lambda needs no capture and windows made later share it.
  // RunThrottled reads time through TickCount alone, so replacing that function changes the time
  // the throttle sees.
  static const qvplatform::TickClock clock;
  TickCount = [] { return clock.now(); };
  setObjectName(QStringLiteral("frmMain"));
  fUIMainData.ObjType = objUnknown;
  fUIMainData.Form = this;
  fUIMainData.FormHandle = Handle();
  SetCheckLockOnMin(true);
  AddFormCloseButton();
  AddFormMaxButton();
  AddFormMinButton();
  AddFormSystemMenuButton();
  AdjustFormButtonLayout();
  SetvgCaption(QStringLiteral("沃叶记事"));
  // The button goes through UserClose, which hides the window or exits the application, and not
  // through CloseForm, which ends the window itself.
  if (FormCloseButton())
    FormCloseButton()->OnClick = [this] { UserClose(); };
  if (FormMenuButton())
    FormMenuButton()->OnClick = [this] { PopupMainMenu(); };
  LoadJui();
  BindModel(AMakeEditor);
  CreateLists();
  if (QWidget *more = Control(QStringLiteral("btnBookmarkMore")))
    more->hide();
  if (QWidget *attachments = Control(QStringLiteral("pnlNoteAttachments")))
    attachments->hide();
  if (QWidget *pwd = Control(QStringLiteral("ltPassword")))
    pwd->hide();
  CreateControllers();
  UpdateSyncStatusDisplay();
  // The button comes from FixCategoryItem, which the category controller fills, so this has to
  // follow CreateControllers.
  BindNewCategoryButton();
  ApplyThemeColours();
  // The window is the connection's context object, so Qt drops the connection when the window is
  // destroyed and the captured pointer is not used after that.
  if (DataModuleNote)
    QObject::connect(DataModuleNote, &TDataModuleNote::ThemeApplied, this,
                     [this] { ApplyThemeColours(); });
  setMinimumSize(600, 300);
  WireControls();
  RefreshUserInfo();
  LoadLastLayout();
  fKeyFilter = new TMainFormKeyFilter(this);
  qApp->installEventFilter(fKeyFilter);
}

// Teardown runs from the outside in: the key filter goes first so no key reaches a window being
// taken apart, the layout is saved while the controls can still be found by name, and the
// controllers go before UnbindModel because they work on the same model.
TfrmMain::~TfrmMain() {
  qApp->removeEventFilter(fKeyFilter);
  // The find bar holds the editor's page: it goes before the model.
  delete fFindForm.data();
  // An open pop-up of this window is its child: the manager lets go of it
  // before the window frees it.
  if (App() && App()->UI())
    if (QObject *popup = App()->UI()->VGPopMenu(); popup && popup->parent() == this)
      App()->UI()->CloseVGPopMenu();
  // The entry is cleared only when it names this window; another window may have become the active
  // editor form since.
  if (App() && App()->UI() && App()->UI()->BaseUIData().ActiveEditorForm == this)
    App()->UI()->BaseUIData().ActiveEditorForm = nullptr;
  // An exception leaving a destructor would end the program, so a failed save of the layout is
  // dropped here and the rest of the teardown still runs.
  try {
    SaveLastLayout();
  } catch (...) {
  }
  FreeControllers();
  UnbindModel();
  // The model goes with the window: a later window makes a new one.
  if (fUIMain && User() && User()->UIMain() == fUIMain.data())
    User()->SetUIMain(nullptr);
}

// The file comes from the themes folder the theme module draws from: the
// current theme's, else the default theme's.
void TfrmMain::LoadJui() {
  // The form controller is made and set even when no theme file can be loaded, so Control has
  // something to ask in that case.
  fJuiCtrl = new TUserMainFormJuiCtrl(this, App());
  SetFormCtrl(fJuiCtrl);
  TQVBaseAppPath *path = App() ? App()->Path() : nullptr;
  QString themes = DataModuleNote ? DataModuleNote->ThemesPath() : QString();
  if (themes.isEmpty() && path)
    themes = path->GetQVV90AppVerThemeDataPath();
  if (themes.isEmpty())
    return;
  const QString theme = App() && App()->UI() ? App()->UI()->UITheme() : QString();
  const QString name = QStringLiteral("/zh_cn/") + QLatin1String(JuiCode) + QStringLiteral(".jui");
  QString file = themes + theme + name;
  // A theme name is used as one folder name. One that is empty or holds a slash would lead to
  // another place in the file tree, so it takes the default theme, as does a theme that has no
  // main window file.
  if (theme.isEmpty() || theme.contains(QLatin1Char('/')) || !QFileInfo(file).isFile())
    file = themes + QStringLiteral("default") + name;
  // A failed load is logged and the constructor goes on. The code after it therefore treats each
  // named control as one that may be missing.
  if (!QFileInfo(file).isFile() || !fJuiCtrl->LoadFromJUI(ClientLayout(), themes, file))
    App()->QVLog(QStringLiteral("quivet.mainform"),
                 QStringLiteral("[TfrmMain] the theme's main window file is missing or broken: ") +
                     fJuiCtrl->LoadError(),
                 true, 0);
}

// Controls are looked up by their name in the theme's file at the time of use. A theme may leave a
// control out, so callers have to expect nullptr.
QWidget *TfrmMain::Control(const QString &AName) const {
  return fJuiCtrl ? fJuiCtrl->FindVgObject(AName) : nullptr;
}

// The "+" of the tree's "笔记" header makes a category, as 新建分类 does.
void TfrmMain::BindNewCategoryButton() {
  TvgBitmapStateButton *button = fUIMainData.FixCategoryItem.btnNewCategory;
  if (!button)
    return;
  // The guarded pointer and the model are both checked at the click, not at binding, because
  // either may be gone by then.
  const QPointer<TfrmMain> self(this);
  button->OnClick = [self] {
    TQVUIMain *model = self ? self->fUIMain.data() : nullptr;
    if (model && model->Category())
      model->Category()->NewCategoryEvent(nullptr);
  };
}

void TfrmMain::BindModel(const TQVUIMain::TEditorMaker &AMakeEditor) {
  TQVBaseQuivetUser *user = User();
  if (!user)
    return;
  // A model the user already has is taken over; the cast gives null when there is none or when it
  // is of another kind, and then a new one is made.
  auto *model = dynamic_cast<TQVUIMain *>(user->UIMain());
  if (!model)
    model = TQVUIMain::Create(App(), user, AMakeEditor);
  fUIMain = model;
  fUIMainData.UIMainCtrl = model;
  if (!model)
    return;
  // The callbacks hold a guarded pointer, but that guard turns null only after this class's
  // destructor has run. During the destructor they would still reach the window, so UnbindModel
  // has to clear each callback set here; a new callback needs a line there as well.
  const QPointer<TfrmMain> self(this);
  if (TQVUIBaseEditor *editor = model->UIEditor()) {
    TQVUIBaseEditorData &d = editor->Data();
    d.OwnerForm = this;
    d.UIDoFullScreenSwitch = [self](QObject *) {
      if (self)
        self->DoFullScreen(!self->GetIsInFullScreen());
    };
    d.OnCallMainFoldLeft = [self](QObject *) {
      if (self)
        self->DoFoldLeft();
    };
    d.OnCallFind = [self](QObject *) {
      if (self)
        self->CallFind();
    };
  }
  model->UIDoFoldLeft = [self](QObject *) {
    if (self)
      self->DoFoldLeft();
  };
  model->UIDoFullScreen = [self](bool AValue) {
    if (self)
      self->DoFullScreen(AValue);
  };
  model->UIDoGetIsInFullScreen = [self] { return self && self->GetIsInFullScreen(); };
  model->UIDoCallSyncStatusChange = [self](QObject *) {
    if (self)
      self->UpdateSyncStatusDisplay();
  };
  model->UIDoHide = [self](QObject *) {
    if (self)
      self->HideForm(nullptr);
  };
  model->UIDoShow = [self](QObject *) {
    if (self)
      self->ShowForm(nullptr);
  };
  model->UIDoClose = [self](QObject *) {
    if (self)
      self->CloseForm(nullptr);
  };
  // Either half still missing is reason to initialise the store. By this point the window's
  // callbacks are already set on the model.
  if (TQVBaseLocalObjectsStore *store = user->LocalStore())
    if (!store->IsObjInitialized() || !store->IsSyncInitialized())
      store->Initialize();
}

void TfrmMain::UnbindModel() {
  TQVUIMain *model = fUIMain.data();
  if (!model)
    return;
  // This undoes BindModel while the model is still there. UIDoUpdateBookmark is cleared along with
  // the rest although BindModel does not set it.
  for (TNotifyEvent *event : {&model->UIDoFoldLeft, &model->UIDoCallSyncStatusChange,
                              &model->UIDoHide, &model->UIDoShow, &model->UIDoClose})
    *event = nullptr;
  model->UIDoFullScreen = nullptr;
  model->UIDoGetIsInFullScreen = nullptr;
  model->UIDoUpdateBookmark = nullptr;
  if (TQVUIBaseEditor *editor = model->UIEditor()) {
    TQVUIBaseEditorData &d = editor->Data();
    // The editor may have been given another owner form meanwhile, so it is taken back only if it
    // is still this window.
    if (d.OwnerForm == this)
      d.OwnerForm = nullptr;
    d.UIDoFullScreenSwitch = nullptr;
    d.OnCallMainFoldLeft = nullptr;
    d.OnCallFind = nullptr;
  }
}

TfrmFind *TfrmMain::FindForm() const {
  return fFindForm.data();
}

// The find bar is made on first use and searches the main editor's page.
void TfrmMain::CallFind() {
  TQVUIMain *model = fUIMain.data();
  if (!model)
    return;
  // The bar is made again if an earlier one has been destroyed. An empty file name is passed when
  // the theme has no layout file for it.
  if (!fFindForm) {
    QString file;
    if (App() && App()->Path())
      file = App()->Path()->GetJuiUrl(App()->UI() ? App()->UI()->UITheme() : QString(),
                                      QStringLiteral("DlgEditorFind"));
    fFindForm =
        new TfrmFind(this, App(), User(), nullptr, QFileInfo(file).isFile() ? file : QString());
  }
  auto *editor = dynamic_cast<TQVUIEditor *>(model->UIEditor());
  // The page is handed over at every call, so a bar that was made earlier follows the model's
  // present editor. An editor that is not a TQVUIEditor has no core to search and gives null.
  fFindForm->Ctrl()->SetEditCore(editor ? editor->EditCore() : nullptr);
  fFindForm->ShowForm(nullptr);
}

// The navigation tree's place and the note list; their controllers come
// from the main views library.
void TfrmMain::CreateLists() {
  // Without a NavigationLayout in the theme fTree stays null and CreateControllers makes no
  // category controller. The note list has no such condition: it falls back to the client area.
  if (QWidget *nav = Control(QStringLiteral("NavigationLayout"))) {
    fTree = new TvgTreeView(nav);
    fTree->setObjectName(QStringLiteral("tvNavigation"));
    fTree->AllowDrag = true;
    SetJuiAlign(fTree, TJuiAlign::Client);
    RealignJuiChildren(nav);
  }
  QWidget *listParent = Control(QStringLiteral("NoteListLayout"));
  fNoteListControl = new TvgVirtualListBox(listParent ? listParent : ClientLayout());
  fNoteListControl->setObjectName(QStringLiteral("NoteListControl"));
  fNoteListControl->MultiSelect = true;
  fNoteListControl->AllowDrag = true;
  SetJuiAlign(fNoteListControl, TJuiAlign::Client);
  if (listParent) {
    // Qt puts a new child above its older siblings, so the list made here would cover the
    // not-found notice unless the notice is raised again.
    RealignJuiChildren(listParent);
    if (QWidget *notFound = Control(QStringLiteral("rtNotFind")))
      notFound->raise();
  }
  // The editor's browser goes over the editor pane's client, hidden until
  // the pane shows a note.
  QWidget *place = Control(QStringLiteral("rtPassword"));
  fBrowser = new TvgQVJuiBrowser(place ? place : ClientLayout());
  fBrowser->setObjectName(QStringLiteral("ChromeLayout"));
  SetJuiAlign(fBrowser, TJuiAlign::Client);
  fBrowser->hide();
  RealignJuiChildren(fBrowser->parentWidget());
  // The toolbar row takes the theme's colours (repainted with the theme).
  if (QWidget *bar = Control(QStringLiteral("rtTopMenu"))) {
    // The backdrop is lowered under the bar's buttons and texts. It is sized by hand, so the
    // window filters the bar's events and eventFilter gives the backdrop the new size at each
    // resize.
    auto *backdrop = new TvgRectangle(bar);
    backdrop->setObjectName(QStringLiteral("rtTopMenuBackdrop"));
    backdrop->FillResource = QStringLiteral("brMainToolbarBackground");
    backdrop->Fill = TvgBrush::Solid(QColor(0xFF4A90D9));
    backdrop->Stroke = TvgBrush();
    backdrop->setGeometry(bar->rect());
    backdrop->lower();
    bar->installEventFilter(this);
  }
}

void TfrmMain::CreateControllers() {
  TQVUIMain *model = fUIMain.data();
  if (!model)
    return;
  // Each controller enters the shared record only after its constructor is done, so while one is
  // being built its slot does not point to it.
  if (fTree) {
    fCategoryCtrl = std::make_unique<TMainForm_CategoryCtrl>(App(), User(), &fUIMainData, fTree);
    fUIMainData.CategoryCtrl = fCategoryCtrl.get();
  }
  fNoteListCtrl =
      std::make_unique<TMainForm_NoteListCtrl>(App(), this, fNoteListControl, &fUIMainData, User());
  fUIMainData.NoteListCtrl = fNoteListCtrl.get();
  // The pane needs the client's editor (with its browser); a window made
  // with another editor has no pane.
  if (auto *editor = dynamic_cast<TQVUIEditor *>(model->UIEditor())) {
    TEditorPaneHost host;
    host.Form = this;
    host.FindControl = [this](const QString &AName) { return Control(AName); };
    host.BrowserControl = fBrowser;
    fEditorCtrl = std::make_unique<TMainForm_Editor>(App(), host, User(), editor);
    fUIMainData.TagCtrl = fEditorCtrl->TagCtrl();
  }
  fBookmarkCtrl = std::make_unique<TMainForm_TopBarBookMark>(App(), User(), &fUIMainData, this);
  fUIMainData.BookmarkCtrl = fBookmarkCtrl.get();
}

// Each controller goes on its own: one that fails to go stops no other.
void TfrmMain::FreeControllers() {
  // The slot is emptied before the controller is destroyed, so code that runs during its
  // destruction and looks in the record finds null, not a half-destroyed object.
  const auto release = [](auto &AOwned, QObject *&ASlot) {
    ASlot = nullptr;
    try {
      AOwned.reset();
    } catch (...) {
    }
  };
  release(fNoteListCtrl, fUIMainData.NoteListCtrl);
  // The tag controller was obtained from fEditorCtrl, so its pointer is dropped before that
  // controller goes.
  fUIMainData.TagCtrl = nullptr;
  release(fEditorCtrl, fUIMainData.EditorCtrl); // the pane is no QObject: the slot stays empty
  release(fBookmarkCtrl, fUIMainData.BookmarkCtrl);
  release(fCategoryCtrl, fUIMainData.CategoryCtrl);
}

// The editor's page goes into the browser placeholder once its host panel
// exists (first show, and again whenever the panel changed).
void TfrmMain::AttachBrowser() {
  auto *editor = fUIMain ? dynamic_cast<TQVUIEditor *>(fUIMain->UIEditor()) : nullptr;
  if (!editor || !fBrowser)
    return;
  TQVEditorCore *core = editor->EditCore();
  QWidget *panel = fBrowser->HostPanel();
  // showEvent calls this at every show. Comparing the panel keeps the page from being set up again
  // while it still sits in the same panel; a changed panel brings a new setup.
  if (core->Data().RootParentWindow != panel) {
    core->Data().RootParentWindow = panel;
    const QString page = App() && App()->Path() ? App()->Path()->GetNormalHtmlEditor() : QString();
    if (!page.isEmpty() && User())
      core->InitializeHtmlEditor(App(), page, User()->AuthToken(), this, panel);
  }
  // The browser's window handle is asked for only once the core is initialised; before that this
  // step is left to a later show.
  if (core->IsInitialized()) {
    fBrowser->SetChromium(core->Chromium()->CefWindow(), false);
    fBrowser->InitializeBrowser();
  }
  PlaceEditorBrowser();
}

// Real buttons use their clicked signal. Other controls have no such signal, so they get two
// properties and the window's event filter, and eventFilter runs the action when the mouse is
// released. A name the theme does not have drops the action silently.
void TfrmMain::OnClick(const QString &AName, std::function<void()> AAction) {
  QWidget *control = Control(AName);
  if (!control)
    return;
  if (auto *button = qobject_cast<QAbstractButton *>(control)) {
    QObject::connect(button, &QAbstractButton::clicked, this, [AAction] { AAction(); });
    return;
  }
  // The control may be set to let mouse events fall through to its parent; the filter would then
  // see no release on it.
  control->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  control->setProperty("mainClick", true);
  control->installEventFilter(this);
  // The index is taken before the action is added, so the first action gets 0. Entries are not
  // removed from fClickActions, because that would shift the indexes stored on the controls.
  control->setProperty("mainClickIndex", int(fClickActions.size()));
  fClickActions.push_back(std::move(AAction));
}

void TfrmMain::WireControls() {
  TQVUIMain *model = fUIMain.data();
  if (!model)
    return;
  // Both pointers are parts of the model. The lambdas that capture them test the guard m first:
  // while the model lives, its parts can be used.
  TQVUIMain_Category *tree = model->Category();
  TQVUIMain_NoteList *list = model->NoteList();
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  TQVBaseUserSession *session = App() ? App()->UserSession() : nullptr;
  const QPointer<TQVUIMain> m(model);
  OnClick(QStringLiteral("btnSync"), [m] {
    if (m)
      m->SyncUIEvent(nullptr);
  });
  OnClick(QStringLiteral("btnNewNote"), [this] { NewNoteButtonClick(QCursor::pos()); });
  OnClick(QStringLiteral("btnCaptureScreen"), [m] {
    if (m && m->UIEditor())
      m->UIEditor()->CaptureScreenEvent(nullptr);
  });
  OnClick(QStringLiteral("btnDeleteNotes"), [m, list] {
    if (m)
      list->DeleteNotesEvent(nullptr);
  });
  OnClick(QStringLiteral("btnLinkWeiXin"), [m] {
    if (m)
      m->LinkWeiXinEvent(nullptr);
  });
  OnClick(QStringLiteral("btnEditorNewNote"), [m, tree] {
    if (m)
      tree->NewNoteEvent(nullptr);
  });
  OnClick(QStringLiteral("btnPrintNote"), [m] {
    if (m)
      m->PrintNoteEvent(nullptr);
  });
  OnClick(QStringLiteral("btnFoldLeft"), [this] { DoFoldLeft(); });
  OnClick(QStringLiteral("btnChangeSkinColor"), [this] { ToggleColorPanel(); });
  OnClick(QStringLiteral("btnlock"), [session] {
    if (session)
      session->LockUserEvent(nullptr);
  });
  OnClick(QStringLiteral("btnFeedBack"), [ui] {
    if (ui)
      ui->CallFeedBackEvent(nullptr);
  });
  OnClick(QStringLiteral("rtAvatar"), [m] {
    if (m)
      m->AvatarClickEvent(nullptr);
  });
  // The swatches are wired only when there is a UI manager, so their lambdas need no test of their
  // own.
  if (ui) {
    OnClick(QStringLiteral("rtbgblue"), [ui] { ui->ChangeTheme_BlueEvent(nullptr); });
    OnClick(QStringLiteral("rtbgpink"), [ui] { ui->ChangeTheme_PinkEvent(nullptr); });
    OnClick(QStringLiteral("rtbggreen"), [ui] { ui->ChangeTheme_GreenEvent(nullptr); });
    OnClick(QStringLiteral("rtbgTeal"), [ui] { ui->ChangeTheme_TealEvent(nullptr); });
    // The dark swatch is the theme "Gray".
    OnClick(QStringLiteral("rtbgblack"), [ui] { ui->ChangeTheme_GrayEvent(nullptr); });
  }
  if (QWidget *panel = Control(QStringLiteral("pnColorSkin")))
    panel->hide();
  // Each splitter sizes the pane on its left.
  for (const auto &[splitter, pane] : {std::pair{"NavigationSplitter", "NavigationLayout"},
                                       {"NoteEditorSplitter", "NoteListLayout"}})
    if (QWidget *bar = Control(QLatin1String(splitter))) {
      // As in OnClick, the bar must take the mouse itself. It carries its pane's name as a
      // property; eventFilter recognises a splitter by that property and DragSplitter looks the
      // pane up from it.
      bar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      bar->setCursor(Qt::SplitHCursor);
      bar->setProperty("mainSplitterPane", QLatin1String(pane));
      bar->installEventFilter(this);
    }
  if (auto *title = qobject_cast<QLineEdit *>(Control(QStringLiteral("edtNoteTitle"))))
    title->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// Showing, hiding, closing

void TfrmMain::ShowForm(QObject *Sender) {
  // The mark says that the person closed the window and it was only hidden. It is cleared on the
  // way back, before the base shows the window.
  fIsUserCloseForm = false;
  TfrmBase::ShowForm(Sender);
  PlaceEditorBrowser();
}

void TfrmMain::HideForm(QObject *Sender) {
  if (fUIMain && fUIMain->UIEditor()) {
    // A save that fails must not keep the window on the screen, so the exception ends here.
    try {
      fUIMain->UIEditor()->SaveCurrentNote(false);
    } catch (...) {
    }
  }
  TfrmBase::HideForm(Sender);
}

void TfrmMain::CloseForm(QObject *Sender) {
  if (fUIMain && fUIMain->UIEditor()) {
    try {
      fUIMain->UIEditor()->SaveCurrentNote(false);
    } catch (...) {
    }
  }
  // This must be set before the base closes the window: closeEvent tests it, and without it would
  // refuse the close and hide the window instead.
  fClosing = true;
  TfrmBase::CloseForm(Sender);
}

void TfrmMain::UserClose() {
  // Without HideOnClose the close button ends the application. Otherwise the window is hidden and
  // kept, and the mark is set after HideForm has done its work.
  if (!HideOnClose) {
    if (App())
      App()->ExitAppEvent(nullptr);
    return;
  }
  HideForm(nullptr);
  fIsUserCloseForm = true;
}

void TfrmMain::showEvent(QShowEvent *AEvent) {
  TfrmBase::showEvent(AEvent);
  // Attaching runs at every show because the host panel may have changed since the last one. What
  // follows the fFirstShown test runs once in the window's life.
  AttachBrowser();
  if (fFirstShown)
    return;
  fFirstShown = true;
  if (fCategoryCtrl)
    fCategoryCtrl->DoUIUpdateCategory(nullptr);
  else if (fUIMain && fUIMain->Category())
    fUIMain->Category()->UpdateUICategoryTree();
  // Posting lets this show event finish before a note is opened. The 0 is the first round of
  // OpenLastNote's wait.
  PostCommand(QuivetMainFormCmd_OpenLastNote, 0);
}

// A close the window system asks for (a window manager's close) hides the
// window like the close button; QuivetFormClose still frees it.
void TfrmMain::closeEvent(QCloseEvent *AEvent) {
  if (fClosing) {
    TfrmBase::closeEvent(AEvent);
    return;
  }
  AEvent->ignore();
  UserClose();
}

void TfrmMain::moveEvent(QMoveEvent *AEvent) {
  TfrmBase::moveEvent(AEvent);
  // The 3 is a count of rounds: RunCommand posts the command again with 2 and then 1, and places
  // the browser at 1. The browser thus moves only after the messages already waiting have been
  // handled.
  PostCommand(QuivetMainFormCmd_UpdateChromeRect, 3);
}

void TfrmMain::resizeEvent(QResizeEvent *AEvent) {
  TfrmBase::resizeEvent(AEvent);
  // A minimised window has no useful pane sizes, so neither the browser nor the bookmarks are laid
  // out for it.
  if (isMinimized())
    return;
  PostCommand(QuivetMainFormCmd_UpdateChromeRect, 3);
  UpdateMaxButtonState();
  if (fBookmarkCtrl)
    fBookmarkCtrl->RelayoutBookmarks();
}

// The editor pane's controller places the browser over its pane.
void TfrmMain::PlaceEditorBrowser() {
  if (fEditorCtrl)
    fEditorCtrl->UpdateChromeRect();
}

bool TfrmMain::IsEditorBrowser(const QWidget *AWidget) const {
  return fBrowser && AWidget && (AWidget == fBrowser || fBrowser->isAncestorOf(AWidget));
}

void TfrmMain::changeEvent(QEvent *AEvent) {
  TfrmBase::changeEvent(AEvent);
  // Qt sends this change when the window loses activation as well as when it gains it; only the
  // gain is of interest.
  if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
    FormActivateEvent();
}

// The window's own focus (the control that takes the keyboard with the
// window) tells whether the person came back to the note they were editing:
// then the main window's editor is the one that a capture without a window
// of its own (the capture hot key) writes into.
void TfrmMain::FormActivateEvent() {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  // Pop-ups are closed on either path. The flag covers an activation that arrives while
  // BringToFront is running: without it that activation would start the timer that posts
  // BringToFront again.
  if (!IsEditorBrowser(focusWidget()) || fDisableFormActiveDelayFocusTimer) {
    if (ui)
      ui->CloseVGPopMenu();
    return;
  }
  if (ui) {
    ui->BaseUIData().ActiveEditorForm = this;
    ui->CloseVGPopMenu();
  }
  const QPointer<TfrmMain> self(this);
  // The focus is tested a second time when the timer fires, since the person may have moved to
  // another control or window during the delay.
  QTimer::singleShot(DelayFocusInterval, this, [self] {
    if (self && self->IsEditorBrowser(QApplication::focusWidget()))
      self->PostCommand(QuivetMainFormCmd_BringToFront);
  });
}

// The activation this causes is not one that starts another delayed focus.
void TfrmMain::BringToFront() {
  fDisableFormActiveDelayFocusTimer = true;
  raise();
  activateWindow();
  if (IsEditorBrowser(focusWidget()) && fUIMain && fUIMain->UIEditor())
    fUIMain->UIEditor()->SetFocusContent();
  fDisableFormActiveDelayFocusTimer = false;
}

// ---------------------------------------------------------------------------
// Commands

void TfrmMain::PostCommand(int32_t ACode, int32_t ALParam) {
  // Both ways return before the command runs, so a caller can post from inside an event handler or
  // from RunCommand itself. The queued call serves when there is no window registry or the window
  // has no handle.
  auto *registry = qvplatform::WindowRegistry::current();
  if (registry && Handle() != 0) {
    registry->postMessage(Handle(), {QuivetMainFormCmd, ACode, ALParam, {}});
    return;
  }
  const QPointer<TfrmMain> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, ACode, ALParam] {
        if (self)
          self->RunCommand(ACode, ALParam);
      },
      Qt::QueuedConnection);
}

qint64 TfrmMain::WndProc(const qvplatform::WindowMessage &Message) {
  if (Message.msg != QuivetMainFormCmd)
    return TfrmBase::WndProc(Message);
  RunCommand(int32_t(Message.wParam), int32_t(Message.lParam));
  return 0;
}

void TfrmMain::RunCommand(int32_t ACode, int32_t ALParam) {
  TQVUIMain *model = fUIMain.data();
  switch (ACode) {
  case QuivetMainFormCmd_OpenLastNote:
    OpenLastNote(ALParam);
    return;
  case QuivetMainFormCmd_BringToFront:
    BringToFront();
    return;
  case QuivetMainFormCmd_UpdateChromeRect:
    // From 3 the command goes round as 2 and 1, and only the last one places the browser. A caller
    // that posts 0 or 1 has it placed on the first message.
    if (ALParam < 2)
      PlaceEditorBrowser();
    else
      PostCommand(ACode, ALParam - 1);
    return;
  case QuivetMainFormCmd_RefreshUICategory:
  case QuivetMainFormCmd_UpdateUICategory:
  case QuivetMainFormCmd_UpdateUITagsCategory:
    RunThrottled(ACode);
    return;
  case QuivetMainFormCmd_RefreshUITagsCategory:
    if (model)
      model->Category()->RefreshUITagsCategoryTree();
    return;
  case QuivetMainFormCmd_FocusNavigation:
    // A rename's edit box is the tree's own: taking the focus from it would
    // end the rename the same command began.
    if (fTree && !fTree->IsEditMode())
      fTree->setFocus();
    return;
  case QuivetMainFormCmd_RefreshUINoteList:
    if (model)
      model->NoteList()->RefreshUINoteList();
    return;
  case QuivetMainFormCmd_UpdateUINoteList:
    if (model)
      model->NoteList()->UpdateUINoteList();
    return;
  case QuivetMainFormCmd_OpenNote:
    // An id of 0 stands for no note.
    if (ALParam != 0)
      OpenNoteByID(ALParam);
    return;
  case QuivetMainFormCmd_SaveCurrentNote:
    if (model && model->UIEditor()) {
      try {
        model->UIEditor()->SaveCurrentNote(false);
      } catch (...) {
      }
    }
    return;
  default:
    return;
  }
}

// A refused command is kept and run once when its window ends, so the last
// change of a burst always reaches the tree.
void TfrmMain::RunThrottled(int32_t ACode) {
  const uint32_t now = TickCount();
  QTimer *&deferred = fDeferred[size_t(ThrottleSlot(ACode))];
  if (fThrottle.Allow(ACode, now)) {
    // The run about to happen shows the latest state, so a run that was waiting for the same
    // command has nothing left to add.
    if (deferred)
      deferred->stop();
    RunTreeCommand(ACode);
    return;
  }
  if (!deferred) {
    deferred = new QTimer(this);
    deferred->setSingleShot(true);
    // The timer calls this method again, not the tree command itself, so the throttle is asked
    // once more. If another run has moved the tick meanwhile, as an update does for the refresh,
    // the command is put off again and not lost. Capturing the code is right because each slot
    // serves one code.
    QObject::connect(deferred, &QTimer::timeout, this, [this, ACode] { RunThrottled(ACode); });
  }
  // A timer already running is left alone. Restarting it at every refused command would let a
  // steady stream of them push the run back again and again.
  if (!deferred->isActive())
    deferred->start(int(fThrottle.Remaining(ACode, now)));
}

void TfrmMain::RunTreeCommand(int32_t ACode) {
  TQVUIMain *model = fUIMain.data();
  // The count goes up before the model is tested, so it tells how many commands passed the
  // throttle, not how many trees were redrawn.
  ++fCategoryUpdates;
  if (!model)
    return;
  switch (ACode) {
  case QuivetMainFormCmd_RefreshUICategory:
    model->Category()->RefreshUICategoryTree();
    break;
  case QuivetMainFormCmd_UpdateUICategory:
    model->Category()->UpdateUICategoryTree();
    break;
  default:
    model->Category()->UpdateUITagsCategoryTree();
    break;
  }
}

TQVBaseLocalNoteStore *TfrmMain::Notes() const {
  TQVBaseLocalObjectsStore *store = User() ? User()->LocalStore() : nullptr;
  return store ? store->Notes() : nullptr;
}

// The top row a person sees, not the index's first entry: the index is
// sorted ascending and the default listing walks it from the newest end.
PRT_Note TfrmMain::FirstListedNote() const {
  // The row's note is looked up again in the store by its local id, so a note the store does not
  // know gives nullptr. The result is also nullptr for an empty list or without a list controller.
  PRT_Note top = fNoteListCtrl ? fNoteListCtrl->TopListedNote() : nullptr;
  return top && Notes() ? Notes()->FindNoteByLocalID(top->BaseObj.ObjMemID) : nullptr;
}

// Waits for the editor page by re-posting itself, never by turning the loop.
void TfrmMain::OpenLastNote(int32_t ARound) {
  TQVUIMain *model = fUIMain.data();
  TQVUIBaseEditor *editor = model ? model->UIEditor() : nullptr;
  if (!editor)
    return;
  // While the page is loading, the command comes back about every 10 ms with the round raised by
  // one. When OpenLastNoteRounds is reached it goes on without the page, so the wait has an end.
  const bool ready = editor->IsContentLoaded();
  if (!ready && ARound < OpenLastNoteRounds) {
    QTimer::singleShot(10, this,
                       [this, ARound] { PostCommand(QuivetMainFormCmd_OpenLastNote, ARound + 1); });
    return;
  }
  // A note the editor already shows wins. Otherwise the last note from the settings is tried, then
  // the top row, and both only if the list has rows. The last id may name a note that has since
  // gone, in which case the lookup fails and the top row is taken.
  PRT_Note note = editor->Note();
  if (!note && model->NoteList()->GetNoteUIVirtualNodeCount() > 0) {
    const int64_t last = User()->UserSetting() ? User()->UserSetting()->LastNoteID : -1;
    if (last > 0 && Notes())
      note = Notes()->FindNoteByLocalID(int32_t(last));
    if (!note)
      note = FirstListedNote();
  }
  editor->SetNoteTemplate(nullptr);
  fLastOpenedNoteID = note ? note->BaseObj.ObjMemID : 0;
  // With no note and no loaded page there is nothing to tell the editor. With a loaded page but no
  // note the message is still posted, with id 0.
  if (!note && !ready)
    return;
  App()->PostMessage(qvplatform::QuivetAppEditNoteByID, MainWindowEditorID, fLastOpenedNoteID);
}

void TfrmMain::OpenNoteByID(int32_t ANoteID) {
  TQVUIMain *model = fUIMain.data();
  // The lookup makes sure the note exists now, but the message carries its id, not its address:
  // the note may be gone by the time the message is handled.
  PRT_Note note =
      model && model->UIEditor() && Notes() ? Notes()->FindNoteByLocalID(ANoteID) : nullptr;
  if (!note)
    return;
  // Rows standing for other notes let go of the selection before the message is posted, so the
  // list does not keep marking a note that is no longer the one in the editor.
  if (fNoteListCtrl)
    fNoteListCtrl->ReleaseRowsForNote(note);
  model->UIEditor()->SetNoteTemplate(nullptr);
  App()->PostMessage(qvplatform::QuivetAppEditNoteByID, MainWindowEditorID, ANoteID);
}

// ---------------------------------------------------------------------------
// Events of the window's controls and the application's keys

bool TfrmMain::eventFilter(QObject *AWatched, QEvent *AEvent) {
  const QEvent::Type type = AEvent->type();
  if (type == QEvent::Resize && AWatched == Control(QStringLiteral("rtTopMenu")))
    if (auto *backdrop = findChild<TvgRectangle *>(QStringLiteral("rtTopMenuBackdrop")))
      backdrop->setGeometry(static_cast<QWidget *>(AWatched)->rect());
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseMove) &&
      AWatched->property("mainSplitterPane").isValid())
    return DragSplitter(static_cast<QWidget *>(AWatched), static_cast<QMouseEvent *>(AEvent));
  if (type == QEvent::MouseButtonRelease && AWatched->property("mainClick").toBool()) {
    auto *mouse = static_cast<QMouseEvent *>(AEvent);
    auto *control = static_cast<QWidget *>(AWatched);
    const int index = control->property("mainClickIndex").toInt();
    // A click counts when the left button is let go inside the control; dragging off it before the
    // release cancels the click, as with an ordinary button.
    if (mouse->button() == Qt::LeftButton &&
        control->rect().contains(mouse->position().toPoint()) && index >= 0 &&
        size_t(index) < fClickActions.size()) {
      // The action is copied before it is called. It may close the window and with it the vector
      // that holds the original, and the copy keeps the running function alive. Nothing of the
      // window is touched after the call for the same reason.
      const std::function<void()> action = fClickActions[size_t(index)];
      action();
      return true;
    }
  }
  if (type == QEvent::FocusIn && AWatched == Control(QStringLiteral("edtNoteTitle"))) {
    // The default title for an untitled note is removed when the box gets the focus, so typing
    // starts on an empty line; a title the person gave is left as it is.
    if (auto *title = qobject_cast<QLineEdit *>(AWatched);
        title && title->text().trimmed() == QStringLiteral("未命名笔记"))
      title->clear();
  }
  return TfrmBase::eventFilter(AWatched, AEvent);
}

// A splitter dragged with the left button sizes its pane, keeping at least
// 150 px for the editor.
bool TfrmMain::DragSplitter(QWidget *ASplitter, QMouseEvent *AEvent) {
  QWidget *pane = Control(ASplitter->property("mainSplitterPane").toString());
  if (!pane || !(AEvent->buttons() & Qt::LeftButton))
    return false;
  // Screen coordinates are used because the splitter itself moves while the pane is resized; a
  // position relative to the splitter would change with each step of the drag.
  const int x = int(AEvent->globalPosition().x());
  if (AEvent->type() == QEvent::MouseButtonPress) {
    fSplitterStartX = x;
    fSplitterStartWidth = pane->width();
    return true;
  }
  QWidget *nav = Control(QStringLiteral("NavigationLayout"));
  QWidget *list = Control(QStringLiteral("NoteListLayout"));
  const int others =
      (nav && nav != pane ? nav->width() : 0) + (list && list != pane ? list->width() : 0);
  // In a window 1000 wide with a 200 wide navigation pane the list may grow to 1000 - 200 - 150 =
  // 650, so a drag from 250 by 500 stops there. With 600 and 400 the room would be 50; the inner
  // max lifts it to 120, because std::clamp needs an upper bound not below the lower one.
  const int width = std::clamp(fSplitterStartWidth + x - fSplitterStartX, 120,
                               std::max(120, this->width() - others - 150));
  pane->setFixedWidth(width);
  if (pane->parentWidget())
    RealignJuiChildren(pane->parentWidget());
  PlaceEditorBrowser();
  return true;
}

// The application's keys, for key presses inside this window (a dialog's
// keys never reach it).
bool TfrmMain::HandleShortCut(int AKey, Qt::KeyboardModifiers AModifiers) {
  // The application's own shortcuts come first. The limit keeps out Qt's special keys, whose codes
  // do not fit 16 bits: Key_F9 is 0x01000038, and cut to char16_t it would arrive as 0x38, the
  // digit 8.
  if (App() && AKey < 0x10000 && App()->HandleShortCut(char16_t(AKey)))
    return true;
  TQVUIMain *model = fUIMain.data();
  switch (AKey) {
  case Qt::Key_F11:
    if (model)
      model->MainUIFullScreenEvent(nullptr);
    return true;
  case Qt::Key_F9:
    DoFoldLeft();
    return true;
  case Qt::Key_Escape:
    // Outside full screen Escape is not taken, so the focused control still gets it.
    if (!GetIsInFullScreen())
      return false;
    if (model)
      model->MainUIFullScreenEvent(nullptr);
    return true;
  default:
    break;
  }
  // The keys above work with any modifier; those below need Ctrl. Returning false lets the key go
  // on to the control that has the focus.
  if (!(AModifiers & Qt::ControlModifier))
    return false;
  switch (AKey) {
  case Qt::Key_S:
    if (model)
      model->SyncUIEvent(nullptr);
    return true;
  case Qt::Key_N:
    NewNoteButtonClick(QCursor::pos());
    return true;
  case Qt::Key_F1:
    // Locking needs Ctrl and Shift together with F1. Ctrl+F1 alone does nothing but still counts
    // as taken.
    if ((AModifiers & Qt::ShiftModifier) && App() && App()->UserSession())
      App()->UserSession()->LockUserEvent(nullptr);
    return true;
  default:
    return false;
  }
}

// ---------------------------------------------------------------------------
// Layout, fold and full screen

void TfrmMain::SetDefaultBounds() {
  QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 1024);
  // A 1920 by 1080 screen gives a window of 1000 by 800 at 459, 139; one of 1024 by 768 is not
  // above either limit and gives 850 by 650. With no screen at all, 1280 by 1024 is assumed.
  const int width = area.width() > 1024 ? 1000 : 850;
  const int height = area.height() > 768 ? 800 : 650;
  setGeometry(QRect(area.center().x() - width / 2, area.center().y() - height / 2, width, height));
}

void TfrmMain::LoadLastLayout() {
  PUserSettings settings = User() ? User()->UserSetting() : nullptr;
  if (!settings) {
    SetDefaultBounds();
    return;
  }
  const TFormInfo &info = settings->MainFormInfo;
  // Both limits are exclusive, so 101 to 2999 passes. If either measure fails, the pair is dropped
  // and the default bounds are used. A saved size that passes is centred on the primary screen.
  const auto accepted = [](int32_t AValue) { return AValue > 100 && AValue < 3000; };
  QScreen *primary = QGuiApplication::primaryScreen();
  if (accepted(info.Width) && accepted(info.Height) && primary) {
    const QRect area = primary->geometry();
    setGeometry(area.left() + (area.width() - info.Width) / 2,
                area.top() + (area.height() - info.Height) / 2, info.Width, info.Height);
  } else {
    SetDefaultBounds();
  }
  // A width of 0 or less means none was saved, and the pane keeps the width the theme gave it.
  if (QWidget *nav = Control(QStringLiteral("NavigationLayout"));
      nav && settings->NavigationWidth > 0)
    nav->setFixedWidth(settings->NavigationWidth);
  if (QWidget *list = Control(QStringLiteral("NoteListLayout"));
      list && settings->NoteListWidth > 0)
    list->setFixedWidth(settings->NoteListWidth);
  // DoFoldLeft switches the state over, so it is called only while the panes are open; a call on
  // folded panes would open them.
  if (settings->IsMainFormFolded && fUIMainData.MainFormFoldState == 0)
    DoFoldLeft();
}

void TfrmMain::SaveLastLayout() {
  PUserSettings settings = User() ? User()->UserSetting() : nullptr;
  if (!settings)
    return;
  // In full screen the window's geometry is that of the maximised window, so the bounds stored on
  // entering full screen are saved in its place.
  const QRect bounds = GetIsInFullScreen() ? fUIMainData.FullScreenLastRect : geometry();
  TFormInfo &info = settings->MainFormInfo;
  info.Left = bounds.left();
  info.Top = bounds.top();
  info.Width = bounds.width();
  info.Height = bounds.height();
  info.WindowState = isMaximized() ? wsMaximized : wsNormal;
  if (QWidget *nav = Control(QStringLiteral("NavigationLayout")))
    settings->NavigationWidth = nav->width();
  if (QWidget *list = Control(QStringLiteral("NoteListLayout")))
    settings->NoteListWidth = list->width();
}

void TfrmMain::DoFoldLeft() {
  // The state is kept as 0 or 1 and copied into the settings at once. The browser is placed last,
  // since the editor pane's room depends on which panes ApplyFoldState has just hidden or shown.
  fUIMainData.MainFormFoldState = fUIMainData.MainFormFoldState ? 0 : 1;
  if (PUserSettings settings = User() ? User()->UserSetting() : nullptr)
    settings->IsMainFormFolded = fUIMainData.MainFormFoldState;
  ApplyFoldState();
  PlaceEditorBrowser();
}

void TfrmMain::ApplyFoldState() {
  // The controls are set from the state, not switched over, so a repeated call changes nothing.
  const bool folded = fUIMainData.MainFormFoldState != 0;
  for (const char *name : {"NavigationLayout", "NoteListLayout", "NoteEditorSplitter"})
    if (QWidget *pane = Control(QLatin1String(name)))
      pane->setVisible(!folded);
  if (QWidget *splitter = Control(QStringLiteral("NavigationSplitter")))
    splitter->setEnabled(!folded);
  if (auto *fold = qobject_cast<TvgQVJuiButton *>(Control(QStringLiteral("btnFoldLeft"))))
    if (TvgQVJuiText *text = fold->ButtonText())
      text->SetText(folded ? QStringLiteral("»") : QStringLiteral("«"));
}

bool TfrmMain::GetIsInFullScreen() const {
  // Full screen needs both the fold and the property. Folding with F9 alone does not count as full
  // screen, and DoFullScreen has to set both.
  return fUIMainData.MainFormFoldState != 0 && property("mainFullScreen").toBool();
}

// Full screen shows the editor pane alone over the maximised window.
void TfrmMain::DoFullScreen(bool AValue) {
  if (AValue == GetIsInFullScreen())
    return;
  if (AValue) {
    // The state and bounds must be read before showMaximized changes them; leaving full screen and
    // SaveLastLayout both rely on them.
    fUIMainData.FullScreenLastWindowState = isMaximized() ? wsMaximized : wsNormal;
    fUIMainData.FullScreenLastRect = geometry();
    setProperty("mainFullScreen", true);
    // Panes that are folded already stay so: DoFoldLeft is a switch and would open them.
    if (fUIMainData.MainFormFoldState == 0)
      DoFoldLeft();
    for (const char *name : {"MainToolbarLayout", "BookmarksLayout"})
      if (QWidget *bar = Control(QLatin1String(name)))
        bar->hide();
    showMaximized();
  } else {
    setProperty("mainFullScreen", false);
    if (fUIMainData.MainFormFoldState != 0)
      DoFoldLeft();
    for (const char *name : {"MainToolbarLayout", "BookmarksLayout"})
      if (QWidget *bar = Control(QLatin1String(name)))
        bar->show();
    // A window that was maximised before full screen simply stays maximised. Otherwise it is made
    // normal first and then given its old bounds.
    if (fUIMainData.FullScreenLastWindowState == wsNormal) {
      showNormal();
      setGeometry(fUIMainData.FullScreenLastRect);
    }
  }
  PlaceEditorBrowser();
}

// ---------------------------------------------------------------------------
// Toolbar, menus, colour panel, sync state

void TfrmMain::NewNoteButtonClick(QPoint AGlobalPos) {
  TQVUIMain *model = fUIMain.data();
  if (!model)
    return;
  QWidget *arrow = Control(QStringLiteral("imgNewNoteEx"));
  // The horizontal position alone decides: with the arrow's left edge at 300 a click at 310 opens
  // the template menu and one at 290 makes a note. Without a visible arrow or any template a plain
  // note is made.
  if (arrow && arrow->isVisible() && AGlobalPos.x() >= arrow->mapToGlobal(QPoint(0, 0)).x() &&
      Notes() && Notes()->NoteTemplateCount() > 0) {
    BuildNewNoteMenu();
    return;
  }
  model->Category()->NewNoteEvent(nullptr);
}

void TfrmMain::ShowMenu(QMenu *AMenu, QPoint AAt) {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  if (!ui)
    return;
  TvgMenuPopup *popup = CreateVgPopupMenu(App(), AMenu, this);
  if (!popup)
    return;
  popup->PlacementTarget = nullptr;
  // With no placement target the menu is placed by this rectangle, whose corner is the given
  // screen position.
  popup->PlacementRectangle = QRect(AAt, popup->size());
  // The manager takes ownership of the pop-up here, before it is shown. The window is also its
  // parent, which is why the destructor asks the manager to close it before the window is freed.
  ui->SetVGPopMenu(std::unique_ptr<QObject>(popup));
  popup->PopupNoFocus();
}

void TfrmMain::BuildNewNoteMenu() {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  // The open pop-up was built from the entries of fMenu, so it is closed before that menu is
  // deleted.
  if (ui)
    ui->CloseVGPopMenu();
  TQVBaseLocalNoteStore *notes = Notes();
  if (!notes || !ui)
    return;
  delete fMenu;
  fMenu = new QMenu(this);
  for (int32_t i = 0; i < notes->NoteTemplateCount(); ++i) {
    TBaseNoteTemplateLink *link = notes->GetNoteTemplate(i);
    // Templates without a name are left out, but each entry keeps its index in the store as its
    // tag. With templates 0, 1 and 2 and no name on 1, the menu's second entry still makes a note
    // from template 2.
    if (!link || link->Name().isEmpty())
      continue;
    const QPointer<TfrmMain> self(this);
    AddMenuItemWithTag(fMenu, link->Name(), QString(), i, [self, i] {
      if (self)
        self->NewNoteFromTemplate(i);
    });
  }
  if (fMenu->actions().isEmpty())
    return;
  QWidget *button = Control(QStringLiteral("btnNewNote"));
  ShowMenu(fMenu, button ? button->mapToGlobal(QPoint(8, button->height() + 8)) : QCursor::pos());
}

void TfrmMain::NewNoteFromTemplate(int32_t AIndex) {
  TQVUIMain *model = fUIMain.data();
  TQVBaseLocalNoteStore *notes = Notes();
  // The template is fetched by index again at the click, and the click does nothing if it cannot
  // be found.
  TBaseNoteTemplateLink *link = notes ? notes->GetNoteTemplate(AIndex) : nullptr;
  if (!model || !link)
    return;
  // The note in the editor is saved before a new one takes its place.
  if (TQVUIBaseEditor *editor = model->UIEditor())
    editor->SaveCurrentNote(true);
  const QString file = link->FileName().isEmpty() ? QString() : link->PathUrl() + link->FileName();
  // A template file that exists comes first, then the plain new-note function, then a generator. A
  // template that offers none of the three makes no note.
  if (!file.isEmpty() && QFileInfo(file).isFile())
    NewNoteFromTemplateFile(*link, file);
  else if (link->Func().trimmed().toLower() == QLatin1String("newnote"))
    model->Category()->NewNoteEvent(nullptr);
  else if (!link->Generator().isEmpty())
    NewNoteFromGenerator(*link);
}

// The body is written while no editor shows the note, so the editor's save
// of its still empty page cannot overwrite it; the editor opens it again.
void TfrmMain::NewNoteFromTemplateFile(const TBaseNoteTemplateLink &ALink, const QString &AFile) {
  TQVUIMain *model = fUIMain.data();
  TQVUIBaseEditor *editor = model->UIEditor();
  if (editor)
    editor->SetNoteTemplate(nullptr);
  PRT_Note note = model->Category()->NewNote(QString(), nullptr);
  if (!note)
    return;
  // NewNote may already have put the new note into the editor. If so, it is taken out before the
  // body is written and opened again at the end; if not, the editor is left alone.
  const bool shown = editor && editor->Note() == note;
  if (shown)
    editor->SetNote(nullptr);
  // This call must come before the next line, which writes through ContentAccess.
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = LoadTextFile(AFile);
  if (!ALink.NoteName().isEmpty()) {
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd");
    SetNoteTitle(note, QString(ALink.NoteName()).replace(QStringLiteral("%date%"), today));
  }
  if (!ALink.NoteTag().isEmpty()) {
    // The template's tags are added to those the new note already has: "a" with a template tag "b"
    // becomes "a,b", and with no tags yet it is just "b".
    const QString old = note->RemoteInfo.Tags.trimmed();
    note->RemoteInfo.Tags =
        old.isEmpty() ? ALink.NoteTag() : old + QLatin1Char(',') + ALink.NoteTag();
    if (TQVBaseLocalCategoryStore *categories = User()->LocalStore()->Categories())
      categories->SetNoteTags(note, true);
  }
  // The changes are marked before the content is saved, and the list is updated after that, so its
  // row is drawn from the finished title and tags.
  MarkNoteChanged(note);
  MarkNoteContentChanged(note);
  Notes()->SaveNoteContent(note, false, 0);
  model->NoteList()->UpdateUINoteList();
  if (shown)
    OpenNoteByID(note->BaseObj.ObjMemID);
}

void TfrmMain::NewNoteFromGenerator(TBaseNoteTemplateLink &ALink) {
  TQVUIMain *model = fUIMain.data();
  TBaseNoteTemplate *tpl = ALink.GetNoteTemplate(App());
  TQVUIBaseEditor *editor = model->UIEditor();
  if (!tpl || !editor)
    return;
  tpl->SetMode(tpModeNew);
  // The editor gets the template before the note is made and again once the template knows its
  // note. The first call covers what the editor does while NewNote runs, the second what it does
  // with the pair afterwards.
  editor->SetNoteTemplate(tpl);
  PRT_Note note = model->Category()->NewNote(QString(), tpl);
  if (!note)
    return;
  tpl->SetNote(note);
  editor->SetNoteTemplate(tpl);
  note->RemoteInfo.Generator = ALink.Generator();
}

void TfrmMain::BuildMainMenu(QMenu *AMenu) {
  TQVUIMain *model = fUIMain.data();
  TQVUIMain_Category *tree = model ? model->Category() : nullptr;
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  TQVBaseUserSession *session = App() ? App()->UserSession() : nullptr;
  const QPointer<TQVUIMain> m(model);
  // This wraps a method of the category model as a menu action. The model is tested and its
  // category part fetched at the click, so an entry of a menu that is still open does nothing once
  // the model has gone.
  const auto onTree = [m](void (TQVUIMain_Category::*AEvent)(QObject *)) {
    return [m, AEvent] {
      if (m)
        (m->Category()->*AEvent)(nullptr);
    };
  };
  QAction *file = AddMenuItem(AMenu, QStringLiteral("文件"), QString(), nullptr);
  QAction *import = AddSubMenuItem(file, QStringLiteral("导入"), QString(), 0, nullptr);
  QAction *exportItem = AddSubMenuItem(file, QStringLiteral("导出"), QString(), 0, nullptr);
  if (tree) {
    AddSubMenuItem(import, QStringLiteral("导入 txt 文件"), QString(), 0,
                   onTree(&TQVUIMain_Category::ImportTxt_NotesEvent));
    AddSubMenuItem(import, QStringLiteral("导入沃叶文件"), QString(), 0,
                   onTree(&TQVUIMain_Category::ImportQuivet_NotesEvent));
    AddSubMenuItem(import, QStringLiteral("导入EverNote文件"), QString(), 0,
                   onTree(&TQVUIMain_Category::ImportEverNote_NotesEvent));
    AddSubMenuItem(exportItem, QStringLiteral("本地 txt 文件"), QString(), 0,
                   onTree(&TQVUIMain_Category::CategoryExport_TxtEvent));
    AddSubMenuItem(exportItem, QStringLiteral("HTML 文件"), QString(), 0,
                   onTree(&TQVUIMain_Category::CategoryExport_HtmlEvent));
    AddSubMenuItem(exportItem, QStringLiteral("沃叶文件"), QString(), 0,
                   onTree(&TQVUIMain_Category::CategoryExport_QuivetEvent));
  }
  AddSubMenuItem(file, QStringLiteral("打印笔记"), QString(), 0, [m] {
    if (m)
      m->PrintNoteEvent(nullptr);
  });
  AddSubMenuItem(file, QStringLiteral("清空回收站"), QString(), 0, [m] {
    if (m)
      m->EmptyTrashCategoryEvent(nullptr);
  });
  QAction *view = AddMenuItem(AMenu, QStringLiteral("视图"), QString(), nullptr);
  // The caption is chosen from the fold state at the time the menu is built; PopupMainMenu builds
  // the menu anew at each opening, so the caption matches.
  AddSubMenuItem(view,
                 fUIMainData.MainFormFoldState ? QStringLiteral("取消折叠 (F9)")
                                               : QStringLiteral("折叠 (F9)"),
                 QString(), 0, [m] {
                   if (m)
                     m->MainUIFoldEvent(nullptr);
                 });
  AddSubMenuItem(view, QStringLiteral("全屏 (F11)"), QString(), 0, [m] {
    if (m)
      m->MainUIFullScreenEvent(nullptr);
  });
  QAction *tools = AddMenuItem(AMenu, QStringLiteral("工具"), QString(), nullptr);
  const QPointer<TfrmMain> self(this);
  const auto site = [self](const char *APath) {
    // The path is captured as a bare pointer. That holds because the callers below pass string
    // literals, which live as long as the program; a temporary string must not be passed here.
    return [self, APath] {
      if (self)
        self->OpenSiteLink(QLatin1String(APath));
    };
  };
  AddSubMenuItem(tools, QStringLiteral("沃叶剪辑器"), QString(), 0, site("/download#webclipper"));
  AddSubMenuItem(tools, QStringLiteral("沃叶网页版"), QString(), 0, site("/"));
  AddSubMenuItem(tools, QStringLiteral("沃叶手机客户端"), QString(), 0, site("/download#android"));
  AddMenuItem(AMenu, QStringLiteral("锁定沃叶"), QString(), [session] {
    if (session)
      session->LockUserEvent(nullptr);
  });
  AddMenuItem(AMenu, QStringLiteral("设置"), QString(), [ui] {
    if (ui)
      ui->ShowSettingFormEvent(nullptr);
  });
  AddMenuItem(AMenu, QStringLiteral("-"), QString(), nullptr);
  AddMenuItem(AMenu, QStringLiteral("意见反馈"), QString(), [ui] {
    if (ui)
      ui->CallFeedBackEvent(nullptr);
  });
  AddMenuItem(AMenu, QStringLiteral("检查更新"), QString(), [ui] {
    if (ui)
      ui->CheckUpdateWithUIEvent(nullptr);
  });
  AddMenuItem(AMenu, QStringLiteral("关于"), QString(), [ui] {
    if (ui)
      ui->ShowAboutFormEvent(nullptr);
  });
  AddMenuItem(AMenu, QStringLiteral("-"), QString(), nullptr);
  AddMenuItem(AMenu, QStringLiteral("注销用户"), QString(), [session] {
    if (session)
      session->LogoutUserEvent(nullptr);
  });
  TQVBaseApp *app = App();
  AddMenuItem(AMenu, QStringLiteral("退出"), QString(), [app] { app->ExitAppEvent(nullptr); });
}

void TfrmMain::PopupMainMenu() {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  if (!ui)
    return;
  ui->CloseVGPopMenu();
  delete fMenu;
  fMenu = new QMenu(this);
  BuildMainMenu(fMenu);
  QWidget *button = FormMenuButton();
  QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
  // Room for 188 pixels is kept at the right edge. On a screen whose right edge is 1919 a menu
  // meant for 1800 would need 1988, so it is moved to 1919 - 188 - 2 = 1729.
  if (QScreen *screen = this->screen(); screen && at.x() + 188 > screen->geometry().right())
    at.setX(screen->geometry().right() - 188 - 2);
  ShowMenu(fMenu, at);
}

// Only the service's web pages are opened, in the default browser.
void TfrmMain::OpenSiteLink(const QString &APath) {
  const QUrl url(ServiceSite(App()) + APath);
  // The address comes from the configured site, so its scheme is checked before it goes to the
  // desktop; another scheme could start some other program than the browser.
  if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
    QDesktopServices::openUrl(url);
}

// The colour panel closes itself once the pointer has left it and the
// button that opened it (where the pointer rests after the click); the
// check runs on a timer the window owns, so it ends with the window.
void TfrmMain::ToggleColorPanel() {
  QWidget *panel = Control(QStringLiteral("pnColorSkin"));
  QWidget *button = Control(QStringLiteral("btnChangeSkinColor"));
  if (!panel)
    return;
  if (panel->isVisible()) {
    panel->hide();
    return;
  }
  // The panel's right edge is lined up with the button's: a 30 wide button and a 150 wide panel
  // give an offset of -120. It overlaps the button by 2 pixels, so the pointer can move from one
  // to the other without crossing a gap.
  if (button && panel->parentWidget())
    panel->move(panel->parentWidget()->mapFromGlobal(
        button->mapToGlobal(QPoint(button->width() - panel->width(), button->height() - 2))));
  panel->raise();
  panel->show();
  // One timer is made at first use and used again for later openings. It checks once a second, so
  // the panel may stay up to about a second after the pointer has left.
  if (!fColorPanelCheck) {
    fColorPanelCheck = new QTimer(this);
    fColorPanelCheck->setInterval(1000);
    QObject::connect(fColorPanelCheck, &QTimer::timeout, this, [this] { CheckColorPanel(); });
  }
  fColorPanelCheck->start();
}

void TfrmMain::CheckColorPanel() {
  QWidget *panel = Control(QStringLiteral("pnColorSkin"));
  // The pointer and the control are compared in screen coordinates, since the panel and the button
  // may have different parents. A hidden or missing control never counts as being under the
  // pointer.
  const auto pointerOver = [](const QWidget *AWidget) {
    return AWidget && AWidget->isVisible() &&
           QRect(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size()).contains(QCursor::pos());
  };
  if (panel && panel->isVisible() && !pointerOver(panel) &&
      !pointerOver(Control(QStringLiteral("btnChangeSkinColor"))))
    panel->hide();
  // This also ends the timer when the panel was hidden in another way, by a second click on the
  // button for example.
  if (!panel || !panel->isVisible())
    fColorPanelCheck->stop();
}

void TfrmMain::UpdateSyncStatusDisplay() {
  TQVBaseQuivetSyncAgent *agent = User() ? User()->SyncAgent() : nullptr;
  PUserSettings settings = User() ? User()->UserSetting() : nullptr;
  const TSyncingStatus status = agent ? agent->SyncSession().SyncingStatus : syncingStatusNone;
  const QString last = settings ? settings->SyncLastEndTime : QString();
  QString text;
  // A running sync hides the time of the last one; that time is shown again when the run is over.
  if (status == syncingStatusProcing)
    text = QStringLiteral("正在同步中...");
  else if (!last.isEmpty())
    text = QStringLiteral("最后同步: ") + last;
  else
    text = QStringLiteral("最后同步: 尚未同步");
  if (auto *label = qobject_cast<TvgQVJuiText *>(Control(QStringLiteral("txtSyncTime"))))
    label->SetText(text);
  QWidget *icon = Control(QStringLiteral("imgSyncIcon"));
  QWidget *state = Control(QStringLiteral("imgStatus"));
  // The record holds the animation as a plain QObject. The cast relies on this slot being filled
  // with a TSyncAnimation, as is done below when a sync first runs.
  auto *animation = static_cast<TSyncAnimation *>(fUIMainData.SyncAnimationObj);
  const auto stop = [animation] {
    if (animation)
      animation->SetEnabled(false);
  };
  switch (status) {
  case syncingStatusProcing:
    if (!animation && icon) {
      animation = new TSyncAnimation(icon);
      animation->PropertyName = QStringLiteral("Bitmap");
      fUIMainData.SyncAnimationObj = animation;
    }
    if (animation && !animation->Enabled())
      animation->SetEnabled(true);
    if (state)
      state->hide();
    break;
  case syncingStatusNone:
    // With no sync so far neither the mark nor the animation is touched. With an earlier one the
    // idle state falls through and shows the tick, so a newly opened window shows it too.
    if (last.isEmpty())
      break;
    [[fallthrough]];
  case syncingStatusEndFinished:
  case syncingStatusEndError:
    stop();
    if (state) {
      state->show();
      ShowSyncMark(state, status == syncingStatusEndError);
    }
    break;
  default:
    break;
  }
}

// The toolbar row's texts take the theme's tool-button colour, so they stay
// readable on each theme's toolbar.
void TfrmMain::ApplyThemeColours() {
  QWidget *bar = Control(QStringLiteral("rtTopMenu"));
  const TvgBrush brush = TvgStyleRegistry::Instance().Brush(QStringLiteral("brToolButtonText"));
  // If the theme has no visible brush for these texts, they keep the colours they have.
  if (!bar || !brush.IsVisible())
    return;
  for (TvgQVJuiText *text : bar->findChildren<TvgQVJuiText *>())
    text->SetTextColor(brush.MainColor());
}

void TfrmMain::RefreshUserInfo() {
  auto *label = qobject_cast<TvgQVJuiText *>(Control(QStringLiteral("lblNickName")));
  if (!label || !User())
    return;
  // The unique name stands in when the user has set no nickname.
  const QString name =
      User()->QuivetNickName().isEmpty() ? User()->QuivetUniqueName() : User()->QuivetNickName();
  label->SetText(name);
}
