// The stand-alone note window; its life is in the header.
#include "ui/editorpane/noteeditorform.h"

#include "ui/editorpane/noteeditor_editor.h"
#include "ui/editorpane/qvui_noteeditor.h"

#include "ui/dialogs/teditorfindjuictrl.h"
#include "ui/editor/qvui_editor.h"
#include "ui/forms/juialign.h"
#include "ui/forms/juicontrols.h"

#include "base/account/tquivetuser.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbaseuser.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"

#include "platform/windowregistry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

// The themes folder of a theme's dialog file ({themes}{theme}/zh_cn/X.jui).
QString ThemesFolderOf(const QString &AJuiFile) {
  // A file such as themes/dark/zh_cn/X.jui starts in the folder themes/dark/zh_cn, and two steps
  // up give themes. absolutePath() ends without a slash, so one is added to keep the {themes}
  // prefix form.
  QDir dir = QFileInfo(AJuiFile).absoluteDir();
  dir.cdUp();
  dir.cdUp();
  return dir.absolutePath() + QLatin1Char('/');
}

// Watches the title box for the click that activates it.
class TTitleActivateFilter : public QObject {
public:
  // The form is also the QObject parent, so the filter is freed with the window and its raw form
  // pointer needs no separate clearing.
  explicit TTitleActivateFilter(TfrmNoteEditor *AForm) : QObject(AForm), fForm(AForm) {}
  bool eventFilter(QObject *, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::MouseButtonPress)
      fForm->NoteTitleMouseActivate();
    // Returning false lets the press go on to the title box, which still takes focus and places
    // its cursor after the text may have been cleared.
    return false;
  }

private:
  TfrmNoteEditor *fForm;
};

} // namespace

// --- the controller -------------------------------------------------------------------

TUserNoteEditorJuiCtrl::TUserNoteEditorJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App,
                                               bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned) {}

// When the window's destructor has already reset both members, each step moves an empty pointer
// and does nothing. The unary plus turns the two lambdas into plain function pointers, which gives
// the list one element type.
TUserNoteEditorJuiCtrl::~TUserNoteEditorJuiCtrl() {
  // The pane first (it clears the editor's callbacks), then the model and
  // with it the editor; each reference is cleared before its object goes.
  for (auto *free : {+[](TUserNoteEditorJuiData &D) {
                       auto p = std::move(D.EditorCtrl);
                       p.reset();
                     },
                     +[](TUserNoteEditorJuiData &D) {
                       auto p = std::move(D.UIEditorCtrl);
                       p.reset();
                     }})
    try {
      free(fData);
    } catch (...) {
      // One failing free does not stop the other.
    }
  // This is a borrowed pointer to the pane's tag box controller, which went with the pane above.
  fData.TagCtrl = nullptr;
}

// Without a note the window is not even shown. The note's id is kept as well as the record being
// passed on, because WindowNote looks the note up again by that id on every load attempt.
void TUserNoteEditorJuiCtrl::Execute(PRT_Note ANote) {
  auto *form = dynamic_cast<TfrmNoteEditor *>(Form());
  if (!form || !ANote)
    return;
  form->ShowForm(nullptr);
  fData.NoteID = ANote->BaseObj.ObjMemID;
  if (fData.EditorCtrl)
    fData.EditorCtrl->SetNote(ANote);
  if (fData.UIEditorCtrl)
    fData.UIEditorCtrl->SetNote(ANote);
  // This may come before the page is ready. If the editor does not end up with the note, the
  // message posted by FormShowEvent lets DoLoadNote try again.
  if (TQVUIEditor *editor = form->Editor())
    editor->SetNote(ANote);
}

void TUserNoteEditorJuiCtrl::UIDoFullScreen(bool AValue) {
  auto *form = dynamic_cast<TfrmNoteEditor *>(Form());
  if (!form)
    return;
  QWidget *layout = FindVgObject(QStringLiteral("NoteEditorLayout"));
  if (AValue) {
    // State and geometry are read before showMaximized, since afterwards they would describe the
    // full-screen window and there would be nothing to go back to.
    fData.FullScreenLastWindowState = form->isMaximized() ? wsMaximized : wsNormal;
    fData.FullScreenLastRect = form->geometry();
    if (layout) {
      // Over the caption and the tool bar.
      layout->setParent(form->vgRoot1());
      layout->setGeometry(form->vgRoot1()->rect());
      // Qt hides a widget when its parent changes, so it must be shown again here and on the way
      // back.
      layout->show();
      layout->raise();
    }
    form->showMaximized();
  } else {
    // The maximised state is left before the saved rectangle is applied. Only then is the window
    // maximised again, if it was so before full screen.
    form->showNormal();
    form->setGeometry(fData.FullScreenLastRect);
    if (fData.FullScreenLastWindowState == wsMaximized)
      form->showMaximized();
    if (layout) {
      // The layout goes back to its named home, or to the form's client area when the loaded file
      // has no such control. It carries a geometry set by hand from full screen, so the parent
      // must realign its children.
      QWidget *home = FindVgObject(QStringLiteral("ClientLayout"));
      layout->setParent(home ? home : form->ClientLayout());
      layout->show();
      RealignJuiChildren(layout->parentWidget());
    }
  }
  // Both directions move the area the browser's window is laid over, so the pane places that
  // window again once the new layout is in force.
  if (fData.EditorCtrl)
    fData.EditorCtrl->UpdateChromeRect();
}

// --- the window -----------------------------------------------------------------------

TfrmNoteEditor::TfrmNoteEditor(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                               const QString &AJuiFile)
    : TfrmBase(AOwner, App, AUser) {
  // A top-level window of its own, with a task-bar button.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  SetShowSizeGrip(true);
  SetCheckLockOnMin(true);
  AddFormCloseButton();
  AddFormMaxButton();
  AddFormMinButton();
  AdjustFormButtonLayout();
  resize(760, 600);
  CentreOnAvailableScreen();

  fCtrl = new TUserNoteEditorJuiCtrl(this, App, true);
  SetFormCtrl(fCtrl);
  // Loading comes before the steps below because they find their controls by name. An empty or
  // missing path is skipped without a log entry, while a file that exists but fails to load is
  // logged; either way the later steps pass over controls they cannot find.
  if (!AJuiFile.isEmpty() && QFileInfo(AJuiFile).isFile() &&
      !fCtrl->LoadFromJUI(ClientLayout(), ThemesFolderOf(AJuiFile), AJuiFile) && App)
    App->QVLog(QStringLiteral("quivet.noteeditor"),
               QStringLiteral("the note window's file was not loaded: ") + fCtrl->LoadError(), true,
               0);
  MakeGrips();
  UpdateSyncStatusDisplay();
  if (QWidget *title = fCtrl->FindVgObject(QStringLiteral("edtNoteTitle")))
    title->installEventFilter(new TTitleActivateFilter(this));
  MakeAttachList();

  TUserNoteEditorJuiData &data = fCtrl->Data();
  // The order from here matters: the model supplies the editor, the browser and attachment list
  // must exist before the host record is filled, and the pane is made last because it wires all of
  // them together.
  data.UIEditorCtrl = std::make_unique<TQVUINoteEditor>(App, AUser);
  data.UIEditorCtrl->SetForm(this);
  TQVUIEditor *editor = data.UIEditorCtrl->Editor();
  editor->Data().OwnerForm = this;
  editor->Data().OnCallFind = [this](QObject *Sender) { CallFind(Sender); };
  data.UIEditorCtrl->UIDoFullScreenSwitch = [this](QObject *Sender) { FullScreenSwitch(Sender); };
  MakeBrowser();
  if (fCtrl->AttachList())
    QObject::connect(fCtrl->AttachList(), &QListWidget::itemDoubleClicked, this, [this] {
      // The editor is asked for at click time instead of being captured, so a double click after
      // the model has gone finds nullptr and does nothing.
      if (TQVUIEditor *e = Editor())
        e->OpenSelectedAttachEvent(nullptr);
    });

  TEditorPaneHost host;
  host.Form = this;
  // The lookup captures the bare controller pointer, so the pane holding it must not outlive the
  // controller. The window's destructor resets the pane while the controller still exists.
  host.FindControl = [ctrl = fCtrl](const QString &AName) { return ctrl->FindVgObject(AName); };
  host.AttachList = fCtrl->AttachList();
  host.BrowserControl = fBrowser;
  data.EditorCtrl = std::make_unique<TNoteEditorForm_Editor>(App, host, AUser, editor);
  data.EditorCtrl->UIDoFullScreenSwitch = [this](QObject *Sender) { FullScreenSwitch(Sender); };
  data.TagCtrl = data.EditorCtrl->TagCtrl();

  for (const char *name : {"btnnewnote", "btnDelete", "btnFoldLeft"})
    if (QWidget *w = fCtrl->FindVgObject(QString::fromLatin1(name)))
      w->hide();
  // The drop-down list is at least one and a half times as wide as the box: a box of 120 pixels
  // gives 180. Multiplying before dividing keeps the integer result exact to the pixel, so 121
  // gives 181.
  if (auto *combo =
          qobject_cast<QComboBox *>(fCtrl->FindVgObject(QStringLiteral("cmbNoteCategory"))))
    combo->view()->setMinimumWidth(combo->width() * 3 / 2);
  RegisterEditor(true);
}

TfrmNoteEditor::~TfrmNoteEditor() {
  // This must come before the model is freed. RegisterEditor reaches the editor through the model,
  // and without it would return early and leave a dangling pointer in the account's list.
  RegisterEditor(false);
  // The manager may still name this window as the active editor; that pointer is cleared only if
  // it is ours, so another window's claim stays.
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  if (ui && ui->ActiveEditorForm() == this)
    ui->BaseUIData().ActiveEditorForm = nullptr;
  try {
    if (ui)
      ui->NotifyNoteEditorFormFree(this);
  } catch (...) {
    // The manager's list is its own affair; the window goes anyway.
  }
  // The find window was given this editor's core, so it goes before the editor. Left to Qt's
  // parent clean-up it would be deleted only after the model had been reset.
  if (fCtrl && fCtrl->Data().FindForm)
    delete fCtrl->Data().FindForm.data();
  // The pane and the model go while the window's controls still exist.
  if (fCtrl) {
    TUserNoteEditorJuiData &data = fCtrl->Data();
    data.TagCtrl = nullptr;
    data.EditorCtrl.reset();
    data.UIEditorCtrl.reset();
  }
}

TQVUIEditor *TfrmNoteEditor::Editor() const {
  return fCtrl && fCtrl->UIEditorCtrl() ? fCtrl->UIEditorCtrl()->Editor() : nullptr;
}

TNoteEditorForm_Editor *TfrmNoteEditor::EditorPane() const {
  return fCtrl ? fCtrl->EditorCtrl() : nullptr;
}

// The account lists the window's editor, so the sync's notices reach it.
void TfrmNoteEditor::RegisterEditor(bool ARegister) {
  // Only a TQuivetUser has the list; for another kind of user, or before the editor exists,
  // nothing is registered.
  auto *user = dynamic_cast<TQuivetUser *>(User());
  TQVUIEditor *editor = Editor();
  if (!user || !editor)
    return;
  std::vector<TQVUIBaseEditor *> &list = user->SingleNoteEditCtrlList();
  // The editor is taken out first in both cases, so registering twice still leaves one entry and
  // unregistering an absent editor is harmless.
  list.erase(std::remove(list.begin(), list.end(), editor), list.end());
  if (ARegister)
    list.push_back(editor);
}

void TfrmNoteEditor::MakeGrips() {
  auto grip = [](QWidget *AParent, TvgAlign AAlign, int ASize) {
    auto *layout = new TvgLayout(AParent);
    layout->SetAlign(AAlign);
    // Top and bottom strips have a fixed height and the side strips a fixed width; the other
    // dimension is left to the alignment.
    if (AAlign == TvgAlign::MostTop || AAlign == TvgAlign::Bottom)
      layout->setFixedHeight(ASize);
    else
      layout->setFixedWidth(ASize);
    layout->SetHitTest(true);
    layout->show();
    return static_cast<QWidget *>(layout);
  };
  TResizeBorderSides &s = fResizeBorderSides;
  s.Layout_Top = grip(RectBackground(), TvgAlign::MostTop, 3);
  s.Layout_Left = grip(RectBackground(), TvgAlign::MostLeft, 4);
  s.Layout_Right = grip(RectBackground(), TvgAlign::MostRight, 4);
  s.Layout_Bottom = grip(RectBackground(), TvgAlign::Bottom, 4);
  // The corners are children of the top and bottom strips, so those strips must be made first.
  // Each corner covers the last 4 pixels at one end of its strip, where a drag should change both
  // width and height.
  s.Layout_TopRight = grip(s.Layout_Top, TvgAlign::MostRight, 4);
  s.Layout_TopLeft = grip(s.Layout_Top, TvgAlign::MostLeft, 4);
  s.Layout_BottomRight = grip(s.Layout_Bottom, TvgAlign::MostRight, 4);
  s.Layout_BottomLeft = grip(s.Layout_Bottom, TvgAlign::MostLeft, 4);
  // The strips are made after the window's content was loaded, and raising them keeps that content
  // from covering them. The corners rise with their parent strips.
  for (QWidget *w : {s.Layout_Top, s.Layout_Left, s.Layout_Right, s.Layout_Bottom}) {
    w->raise();
    static_cast<TvgVisualObject *>(w)->RealignParent();
  }
  HookResizeBorderSides(s);
}

void TfrmNoteEditor::MakeAttachList() {
  QWidget *panel = fCtrl->FindVgObject(QStringLiteral("pnlNoteAttachments"));
  if (!panel)
    return;
  // The panel owns the list through Qt's parent link. The controller gets the pointer at the end,
  // and the constructor reads it from there for the double-click hook and the pane's host record.
  auto *list = new QListWidget(panel);
  list->setObjectName(QStringLiteral("AttachList"));
  list->setProperty("Columns", 6);
  list->setFrameShape(QFrame::NoFrame);
  list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
  SetJuiAlign(list, TJuiAlign::Client);
  RealignJuiChildren(panel);
  fCtrl->SetAttachList(list);
}

void TfrmNoteEditor::MakeBrowser() {
  QWidget *place = fCtrl->FindVgObject(QStringLiteral("rtPassword"));
  // Without "rtPassword" in the loaded file the browser fills the client area. The realign below
  // therefore asks the browser for its actual parent.
  fBrowser = new TvgQVJuiBrowser(place ? place : ClientLayout());
  fBrowser->setObjectName(QStringLiteral("ChromeLayout"));
  SetJuiAlign(fBrowser, TJuiAlign::Client);
  fBrowser->hide();
  RealignJuiChildren(fBrowser->parentWidget());
  if (QWidget *prompt = fCtrl->FindVgObject(QStringLiteral("ltPassword")))
    prompt->hide();
}

void TfrmNoteEditor::Execute(PRT_Note ANote) {
  if (fCtrl)
    fCtrl->Execute(ANote);
}

// This is the note the editor holds now. It can differ from WindowNote, the note the window was
// opened for, until DoLoadNote has succeeded.
PRT_Note TfrmNoteEditor::EditNote() const {
  TQVUIEditor *editor = Editor();
  return editor ? editor->Note() : nullptr;
}

PRT_Note TfrmNoteEditor::WindowNote() const {
  TQVBaseLocalObjectsStore *local = User() ? User()->LocalStore() : nullptr;
  // An id of 0 means that Execute has not yet given the window a note.
  if (!fCtrl || !local || !local->Notes() || fCtrl->Data().NoteID == 0)
    return nullptr;
  return local->Notes()->FindNoteByLocalID(fCtrl->Data().NoteID);
}

// A running sync takes precedence over the time of the last one. The "not yet synchronised" text
// remains when there is neither, which includes a window without a user.
void TfrmNoteEditor::UpdateSyncStatusDisplay() {
  QString text = QStringLiteral("最后同步: 尚未同步");
  TQVBaseQuivetSyncAgent *agent = User() ? User()->SyncAgent() : nullptr;
  PUserSettings settings = User() ? User()->UserSetting() : nullptr;
  if (agent && agent->SyncSession().SyncingStatus == syncingStatusProcing)
    text = QStringLiteral("正在同步中...");
  else if (settings && !settings->SyncLastEndTime.isEmpty())
    text = QStringLiteral("最后同步: ") + settings->SyncLastEndTime;
  if (auto *label =
          qobject_cast<TvgQVJuiText *>(fCtrl->FindVgObject(QStringLiteral("txtSyncTime"))))
    label->SetText(text);
}

// --- showing, hiding, closing ---------------------------------------------------------

void TfrmNoteEditor::ShowForm(QObject *Sender) {
  if (TNoteEditorForm_Editor *pane = EditorPane())
    pane->ShowChrome();
  TfrmBase::ShowForm(Sender);
}

void TfrmNoteEditor::HideForm(QObject *Sender) {
  if (TNoteEditorForm_Editor *pane = EditorPane())
    pane->HideChrome();
  TfrmBase::HideForm(Sender);
}

void TfrmNoteEditor::CloseForm(QObject *Sender) {
  TQVUIEditor *editor = Editor();
  if (editor) {
    // Saving can run callbacks that free this window. After that neither the window nor the editor
    // may be touched, so the check stands before IsContentChange.
    const QPointer<TfrmNoteEditor> alive(this);
    editor->SaveCurrentNote(true);
    if (!alive)
      return;
    // The result of the save is judged by the change mark: if it is still set after saving, the
    // edit exists only in the page and closing would lose it.
    if (editor->IsContentChange()) {
      // The page kept an edit that could not be written: the window stays.
      if (App() && App()->UI())
        App()->UI()->ShowAppMsgHint(CloseSaveFailedHint, 3000, this);
      if (App())
        App()->QVLog(QStringLiteral("quivet.noteeditor"),
                     QStringLiteral("a note window was kept open: its note could not be saved"),
                     true, 0);
      return;
    }
  }
  TfrmBase::CloseForm(Sender);
}

void TfrmNoteEditor::MaximizeForm(QObject *Sender) {
  TfrmBase::MaximizeForm(Sender);
  // The state is read after the base call so that it is the new one. The edge strips then show a
  // plain arrow while maximised and the resize cursors otherwise.
  const bool maximised = isMaximized();
  TResizeBorderSides &s = fResizeBorderSides;
  for (QWidget *w : {s.Layout_Left, s.Layout_Right})
    if (w)
      w->setCursor(maximised ? Qt::ArrowCursor : Qt::SizeHorCursor);
  for (QWidget *w : {s.Layout_Top, s.Layout_Bottom})
    if (w)
      w->setCursor(maximised ? Qt::ArrowCursor : Qt::SizeVerCursor);
}

void TfrmNoteEditor::FullScreenSwitch(QObject *) {
  if (fCtrl)
    fCtrl->UIDoFullScreen(!isMaximized());
}

void TfrmNoteEditor::CallFind(QObject *) {
  TQVUIEditor *editor = Editor();
  if (!editor || !fCtrl)
    return;
  TUserNoteEditorJuiData &data = fCtrl->Data();
  // The find window is made on first use and kept for later calls. If its theme file cannot be
  // found, it gets an empty path.
  if (!data.FindForm) {
    QString file;
    if (App() && App()->Path())
      file = App()->Path()->GetJuiUrl(App()->UI() ? App()->UI()->UITheme() : QString(),
                                      QStringLiteral("DlgEditorFind"));
    data.FindForm =
        new TfrmFind(this, App(), User(), nullptr, QFileInfo(file).isFile() ? file : QString());
  }
  // The core is set on every call, not just when the find window is made, so a reused window
  // searches the current editor.
  data.FindForm->Ctrl()->SetEditCore(editor->EditCore());
  data.FindForm->ShowForm(nullptr);
}

void TfrmNoteEditor::NoteTitleMouseActivate() {
  auto *box = qobject_cast<QLineEdit *>(fCtrl->FindVgObject(QStringLiteral("edtNoteTitle")));
  // Only the exact placeholder is cleared, so a title the user typed survives the click, and a
  // read-only box is left alone.
  if (box && !box->isReadOnly() && box->text() == EditorUntitledNote)
    box->clear();
}

// --- events and messages ----------------------------------------------------------------

void TfrmNoteEditor::showEvent(QShowEvent *AEvent) {
  TfrmBase::showEvent(AEvent);
  FormShowEvent();
}

void TfrmNoteEditor::FormShowEvent() {
  TQVUIEditor *editor = Editor();
  if (editor && fBrowser) {
    TQVEditorCore *core = editor->EditCore();
    QWidget *panel = fBrowser->HostPanel();
    // A show event comes each time the window is shown again. Comparing the host panel keeps the
    // page from being initialised anew while the panel is the same.
    if (core->Data().RootParentWindow != panel) {
      core->Data().RootParentWindow = panel;
      const QString page =
          App() && App()->Path() ? App()->Path()->GetNormalHtmlEditor() : QString();
      if (!page.isEmpty() && User())
        core->InitializeHtmlEditor(App(), page, User()->AuthToken(), this, panel);
    }
    if (core->IsInitialized()) {
      fBrowser->SetChromium(core->Chromium()->CefWindow(), false);
      fBrowser->InitializeBrowser();
    }
    if (TNoteEditorForm_Editor *pane = EditorPane())
      pane->UpdateChromeRect();
  }
  // The load is posted so that the show event can finish first. It starts at attempt 0, and
  // DoLoadNote returns at once if the editor already holds the note.
  PostCmd(QuivetNoteEditorCmd_LoadNote, 0, 0);
}

void TfrmNoteEditor::changeEvent(QEvent *AEvent) {
  TfrmBase::changeEvent(AEvent);
  // Losing activation raises the same event type, so the window must also be the active one now.
  if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
    FormActivateEvent();
}

void TfrmNoteEditor::FormActivateEvent() {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  const bool browserFocused = fBrowser && QApplication::focusWidget() &&
                              (QApplication::focusWidget() == fBrowser ||
                               fBrowser->isAncestorOf(QApplication::focusWidget()));
  // DoDelayFocus activates the window itself. Without this test that activation could post another
  // delayed focus command, which would activate the window again, and so on.
  if (browserFocused && fCtrl->Data().DisableFormActiveDelayFocusTimer)
    return;
  if (ui) {
    ui->BaseUIData().ActiveEditorForm = this;
    ui->CloseVGPopMenu();
  }
  if (browserFocused)
    PostCmd(QuivetNoteEditorCmd_DelayFocus, 0, DelayFocusInterval);
}

void TfrmNoteEditor::resizeEvent(QResizeEvent *AEvent) {
  TfrmBase::resizeEvent(AEvent);
  // A minimised window keeps its last placement; the resize on restoring brings the browser back
  // into line.
  if (!isMinimized()) {
    UpdateMaxButtonState();
    if (TNoteEditorForm_Editor *pane = EditorPane())
      pane->UpdateChromeRect();
  }
}

void TfrmNoteEditor::moveEvent(QMoveEvent *AEvent) {
  TfrmBase::moveEvent(AEvent);
  if (TNoteEditorForm_Editor *pane = EditorPane())
    pane->UpdateChromeRect();
}

// Sends a command to this window's own WndProc, at once or after a delay. The guarded pointer is
// tested when the message is sent and, on the queued route, again on delivery, because the window
// may be freed in between.
void TfrmNoteEditor::PostCmd(int32_t ACode, int32_t AParam, int ADelayMs) {
  const QPointer<TfrmNoteEditor> window(this);
  const auto post = [window, ACode, AParam] {
    if (!window)
      return;
    const qvplatform::WindowMessage message{QuivetNoteEditorCmd, ACode, AParam, {}};
    // The registry is used when there is one and the window has a handle. Otherwise a queued call
    // reaches WndProc from the event loop, so the handler does not run inside PostCmd.
    if (auto *registry = qvplatform::WindowRegistry::current(); registry && window->Handle() != 0)
      registry->postMessage(window->Handle(), message);
    else
      QMetaObject::invokeMethod(
          window.data(),
          [window, message] {
            if (window)
              window->WndProc(message);
          },
          Qt::QueuedConnection);
  };
  if (ADelayMs <= 0) {
    post();
    return;
  }
  // A delay is a one-shot task that ends with the window.
  PNormalTimerTask task =
      App() ? App()->AddTimerTask(ADelayMs, QStringLiteral("NoteEditor")) : nullptr;
  if (!task) {
    // With the window as context object, Qt drops the shot if the window is destroyed first.
    QTimer::singleShot(ADelayMs, this, post);
    return;
  }
  task->IsLoop = false;
  task->OnTimerEvent = [post](PNormalTimerTask ATask) {
    ATask->ActiveStatus = TimerTaskFinished;
    post();
  };
  // The task is armed last, once its handler and one-shot setting are in place.
  task->ActiveStatus = TimerTaskArmed;
}

qint64 TfrmNoteEditor::WndProc(const qvplatform::WindowMessage &Message) {
  // Other messages belong to the base window. For this window's own message wParam is the command
  // and lParam its parameter; an unknown command is ignored and still answered with 0.
  if (Message.msg != QuivetNoteEditorCmd)
    return TfrmBase::WndProc(Message);
  if (Message.wParam == QuivetNoteEditorCmd_LoadNote)
    DoLoadNote(static_cast<int32_t>(Message.lParam));
  else if (Message.wParam == QuivetNoteEditorCmd_DelayFocus)
    DoDelayFocus();
  return 0;
}

// Waits for the page without blocking: each attempt is a new message.
void TfrmNoteEditor::DoLoadNote(int32_t AAttempt) {
  TQVUIEditor *editor = Editor();
  PRT_Note note = WindowNote();
  // The chain of retries ends here when the window's note is gone from the store or the editor
  // already shows it.
  if (!editor || !note || editor->Note() == note)
    return;
  TChrome_EditorView *view = editor->View();
  const bool ready = view && view->UrlLoaded();
  // A loaded page gets the note at once. On the last attempt the note is set even if the page
  // never reported itself loaded, and no further message is posted whatever the outcome.
  if (ready || AAttempt >= LoadNoteAttempts) {
    editor->SetNote(note);
    if (editor->Note() == note || AAttempt >= LoadNoteAttempts)
      return;
  }
  // Every 25th failed attempt (25, 50, 75 and so on) sends the page empty content before waiting
  // further. Attempt 0 is excluded by hand, since 0 % 25 is also 0.
  if (view && AAttempt > 0 && AAttempt % 25 == 0)
    editor->EditCore()->SetNoteContent(QString());
  PostCmd(QuivetNoteEditorCmd_LoadNote, AAttempt + 1, LoadNoteInterval);
}

void TfrmNoteEditor::DoDelayFocus() {
  TUserNoteEditorJuiData &data = fCtrl->Data();
  // The flag covers raise and activateWindow, so an activation event they cause returns early from
  // FormActivateEvent.
  data.DisableFormActiveDelayFocusTimer = true;
  raise();
  activateWindow();
  // Focus is checked again because the user may have moved to the title or tag box during the
  // delay; only focus still inside the browser is passed on to its panel.
  if (fBrowser && QApplication::focusWidget() &&
      (QApplication::focusWidget() == fBrowser ||
       fBrowser->isAncestorOf(QApplication::focusWidget())))
    fBrowser->HostPanel()->setFocus();
  data.DisableFormActiveDelayFocusTimer = false;
}
