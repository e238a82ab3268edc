// The sticky note window and its controller; see stickynoteform.h.
#include "ui/sticky/stickynoteform.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/windowregistry.h"
#include "ui/editor/qvui_editor.h"
#include "ui/forms/juicontrols.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

// Keeps one note's text moving between a web page editor, the local note store and the main
// window. The window class turns close, show, resize and its own messages into calls on the
// controller, which holds the editor and two one-shot timer tasks. An edit either makes the note
// or posts a request that ends in a delayed save; closing and handing over both pass through
// EnsureNoteSaved. The editor page must be set before the theme is loaded; Execute follows with
// the note to show, or null for one still to be made.
bool LastStickyNoteTopMost = false;

const QString TUserStickyNoteJuiCtrl::SaveFailedHint = QStringLiteral("便签未能保存，请稍后再试");

namespace {

const QString kSource = QStringLiteral("quivet.stickynote");
// Asks the main window to open a note; lParam is the note's local id (an
// id, never the record's address, which the store may free meanwhile).
constexpr int32_t QuivetMainFormCmd_OpenNote = 397;

// Milliseconds since the first call, cut to 32 bits and raised by one. ActivateForm compares ticks
// by unsigned difference, so the starting point does not matter.
uint32_t MonotonicTicks() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<uint32_t>(clock.elapsed()) + 1; // never 0: 0 means "not yet"
}

bool NameIs(const QString &AName, const char *AExpected) {
  return AName.compare(QLatin1String(AExpected), Qt::CaseInsensitive) == 0;
}

} // namespace

// --- controller -----------------------------------------------------------------

TUserStickyNoteJuiCtrl::TUserStickyNoteJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App,
                                               bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned), Ticks(MonotonicTicks) {
  SetFormCode(QStringLiteral("StickyNote"));
  fUIEditorCtrl = std::make_unique<TQVUIEditor>(App, AForm ? AForm->User() : nullptr, AForm);
  TQVUIBaseEditorData &data = fUIEditorCtrl->Data();
  data.UIDoShowEditor = [this](QObject *) { ShowChrome(); };
  // Before the first edit there is no note, and the title made in Execute is given instead.
  data.UIDoGetNoteTitle = [this] {
    PRT_Note note = fUIEditorCtrl->Note();
    return note ? note->RemoteInfo.NoteTitle : fStickyNoteTitle;
  };
  data.UIDoRefreshNoteTitle = [](PRT_Note) {};
  data.UIDoRefreshNoteTag = [](PRT_Note) {};
  data.UIDoRefreshNoteCategory = [](PRT_Note) {};
  data.UIDoLoadNote = [](PRT_Note) {};
  data.UIDoUpdateAttachs = [](PRT_Note) {};
  data.UIDoGetSelectAttach = [] { return PRT_Attach(nullptr); };
  data.UIDoSetFocusContent = [this] { fUIEditorCtrl->SetFocusContent(); };
  fUIEditorCtrl->OnContentEditChangeEvent = [this] { ContentEditChangeEvent(); };
  fUIEditorCtrl->OnNewNote = [this] { return DoOnNewNoteEvent(); };
  // The window is looked up at each call, so a controller whose window is gone does nothing here.
  ForceForeground = [this] {
    if (QWidget *window = Window()) {
      window->raise();
      window->activateWindow();
    }
  };
}

TUserStickyNoteJuiCtrl::~TUserStickyNoteJuiCtrl() {
  // The handlers of both tasks capture this and use the editor, so they are taken off before the
  // editor is ended.
  Disarm(fAutoSaveTimerTask);
  Disarm(fFocusTimerTask);
  std::unique_ptr<TQVUIEditor> editor = std::move(fUIEditorCtrl);
  try {
    editor.reset();
  } catch (...) {
    Log(QStringLiteral("the editor of a sticky note failed to end"));
  }
}

void TUserStickyNoteJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  Button_Unpin = FindVgObject(QStringLiteral("btnunpin"));
  Button_Pin = FindVgObject(QStringLiteral("btnpin"));
  if (QWidget *bottom = FindVgObject(QStringLiteral("bottomlayout"))) {
    // Most right, 25 wide, 2 from the right edge.
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 2, 0);
    row->addStretch();
    SizeGrip = new QSizeGrip(bottom);
    SizeGrip->setFixedWidth(25);
    row->addWidget(SizeGrip);
  }
  Layout_Editor = FindVgObject(QStringLiteral("editorlayout"));
  if (Layout_Editor) {
    Browser = new TvgQVJuiBrowser(Layout_Editor);
    auto *fill = new QVBoxLayout(Layout_Editor);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(Browser);
    Browser->show();
    TQVEditorCore *core = fUIEditorCtrl->EditCore();
    core->Data().RootParentWindow = Browser->HostPanel();
    const QString token = Form() && Form()->User() ? Form()->User()->AuthToken() : QString();
    if (!EditorPage.isEmpty() &&
        core->InitializeHtmlEditor(App(), EditorPage, token, Form(), nullptr))
      Browser->SetChromium(core->Chromium()->CefWindow(), false);
    if (TChrome_EditorView *view = core->Chromium()) {
      // The note given before the page was ready is shown once it is.
      QPointer<QWidget> window(Window());
      view->OnLoadEnd = [this, window](int, const CefRef<ICefFrame> &) {
        if (!window)
          return;
        // Queued to the window, so the note is set from its event loop and not from inside the
        // load callback; Qt drops the call if the window is destroyed first.
        QMetaObject::invokeMethod(
            window.data(),
            [this, window] {
              if (window && fNote && fUIEditorCtrl->Note() != fNote)
                fUIEditorCtrl->SetNote(fNote);
            },
            Qt::QueuedConnection);
      };
    }
  }
  ShowPinButtons(true);
}

// Called from ShowForm and from the editor's own show hook, so the page appears whichever comes
// after the core is initialized. A host already shown is left alone.
void TUserStickyNoteJuiCtrl::ShowChrome() {
  TQVEditorCore *core = fUIEditorCtrl->EditCore();
  if (!core->IsInitialized())
    return;
  if (QWidget *host = core->Chromium()->CefWindow(); host && host->isHidden()) {
    host->show();
    UpdateChromeRect();
  }
}

// The host sits at the layout's origin and takes its size, and the core is told the same size.
// Nothing happens until both the layout and an initialized core exist.
void TUserStickyNoteJuiCtrl::UpdateChromeRect() {
  TQVEditorCore *core = fUIEditorCtrl->EditCore();
  if (!Layout_Editor || !core->IsInitialized())
    return;
  core->SetSize(Layout_Editor->width(), Layout_Editor->height());
  if (QWidget *host = core->Chromium()->CefWindow())
    host->setGeometry(0, 0, Layout_Editor->width(), Layout_Editor->height());
}

void TUserStickyNoteJuiCtrl::Execute(PRT_Note ANote) {
  fUIEditorCtrl->SetNote(ANote);
  fNote = ANote;
  // For a null note the title is fixed here, with the time of opening, and NewNote later gives it
  // to the note that the first edit makes.
  fStickyNoteTitle = ANote ? ANote->RemoteInfo.NoteTitle
                           : QStringLiteral("便签 ") + QDateTime::currentDateTime().toString(
                                                           QStringLiteral("yyyy/MM/dd hh:mm:ss"));
  if (TfrmQVBase *form = QVForm()) {
    form->SetvgCaption(fStickyNoteTitle);
    form->ShowForm(nullptr);
  }
  SetTopMost(LastStickyNoteTopMost);
  UpdateChromeRect();
  fUIEditorCtrl->EditCore()->SetFocus();
  fUIEditorCtrl->SetNote(ANote);
  fNote = ANote;
  // A second Execute within FocusDelayMs replaces the pending focus task, so only one remains.
  Disarm(fFocusTimerTask);
  fFocusTimerTask =
      ArmTask(FocusDelayMs, [this](PNormalTimerTask ATask) { DelayFocusEditorTimerEvent(ATask); });
}

void TUserStickyNoteJuiCtrl::DelayFocusEditorTimerEvent(PNormalTimerTask) {
  // The task runs once and is over, so the pointer is dropped first; a later Disarm must not write
  // to it.
  fFocusTimerTask = nullptr;
  ForceForeground();
  fUIEditorCtrl->EditCore()->SetFocus();
  if (auto *form = dynamic_cast<TfrmStickyNote *>(Form()))
    form->PostToWindow(QuivetStickyNoteActivate);
}

// Until the first switch the tick is 0, and a missing browser ends the call without recording a
// tick, so the next message tries again. After that only the throttle decides. A call turned away
// leaves the tick as it was, so a burst of messages does not extend the wait.
void TUserStickyNoteJuiCtrl::ActivateForm() {
  const uint32_t now = Ticks();
  if (fActiveFormTick != 0) {
    // The smaller of the two unsigned differences is the distance whichever tick is larger, and it
    // holds across the 32-bit wrap. With the last switch at 1000, a call at 1300 is 300 apart and
    // is dropped; one at 1301 goes through.
    const uint32_t apart = std::min(now - fActiveFormTick, fActiveFormTick - now);
    if (apart <= ActivateThrottleMs)
      return;
  } else {
    TChrome_EditorView *view = fUIEditorCtrl->EditCore()->Chromium();
    if (!view || !view->Browser())
      return; // nothing to focus before the page's browser exists
  }
  fActiveFormTick = now;
  ForceForeground();
  fUIEditorCtrl->EditCore()->SetFocus();
}

// The first edit only makes the note and arms no save; the next edit posts the request that does.
// Posting lets the editor's change callback return before the timer is touched.
void TUserStickyNoteJuiCtrl::ContentEditChangeEvent() {
  auto *form = dynamic_cast<TfrmStickyNote *>(Form());
  if (!form)
    return;
  if (fUIEditorCtrl->Note())
    form->PostToWindow(QuivetStickyNoteAutoSave);
  else
    NewNote(); // QuivetStickyNoteNewNote is sent: it runs now
}

// Without a user, a store or a new record it returns with the editor still holding no note, so the
// next edit tries again. Once a note exists, a repeated call changes nothing and makes no second
// one.
void TUserStickyNoteJuiCtrl::NewNote() {
  if (fUIEditorCtrl->Note())
    return;
  TQVBaseQuivetUser *user = Form() ? Form()->User() : nullptr;
  TQVBaseLocalObjectsStore *store = user ? user->LocalStore() : nullptr;
  if (!store || !store->Notes() || !store->Categories())
    return;
  PRT_Note note = store->Notes()->NewNote(store->Categories()->DefaultPrivate());
  if (!note)
    return;
  SetNoteTitle(note, fStickyNoteTitle);
  // Written straight into the session instead of through SetNote, which is the call that shows a
  // note in the page: the text just typed is there already.
  fUIEditorCtrl->Data().EditorSession.EditorNote = note;
  fNote = note;
  PostNoteListUpdate();
  // The note counts in its categories: the tree's counts follow.
  PostToMainForm(QuivetMainFormCmd_RefreshUICategory);
}

// Takes over whatever note the editor holds after the call, which may be null, so that fNote and
// the editor agree.
PRT_Note TUserStickyNoteJuiCtrl::DoOnNewNoteEvent() {
  fUIEditorCtrl->DoOnStickyContentSave(QString(), true);
  fNote = fUIEditorCtrl->Note();
  return fNote;
}

// A pending task is not restarted by further edits. With edits at 0, 1000 and 2000 ms the save
// runs about 2500 ms after the first, so steady typing cannot put it off.
void TUserStickyNoteJuiCtrl::AutoDelaySave() {
  if (fAutoSaveTimerTask)
    return;
  fAutoSaveTimerTask =
      ArmTask(AutoSaveDelayMs, [this](PNormalTimerTask ATask) { AutoSaveTimerEvent(ATask); });
}

void TUserStickyNoteJuiCtrl::AutoSaveTimerEvent(PNormalTimerTask) {
  // Cleared before saving, so an edit that arrives during the save can arm the next task;
  // otherwise AutoDelaySave would see one pending and return.
  fAutoSaveTimerTask = nullptr;
  try {
    if (fUIEditorCtrl->IsContentChange())
      fUIEditorCtrl->SaveCurrentStickyNote(fUIEditorCtrl->Note(), fStickyNoteTitle);
  } catch (...) {
    Log(QStringLiteral("the auto-save of a sticky note failed"));
  }
}

bool TUserStickyNoteJuiCtrl::EnsureNoteSaved() {
  // The timer's save is called off first, so it cannot start while this one waits. After a failure
  // the next edit arms a new task.
  Disarm(fAutoSaveTimerTask);
  // The save waits for the page's answer; a page that never answers leaves
  // the change flag set (the editor's rule 3).
  if (fUIEditorCtrl->SaveCurrentStickyNote(fUIEditorCtrl->Note(), fStickyNoteTitle) &&
      !fUIEditorCtrl->IsContentChange())
    return true;
  Log(QStringLiteral("a sticky note could not save its text; it stays open"));
  return false;
}

bool TUserStickyNoteJuiCtrl::CloseAfterSaving() {
  if (TfrmQVBase *form = QVForm())
    form->HideForm(nullptr);
  if (!EnsureNoteSaved()) {
    if (TfrmQVBase *form = QVForm())
      form->ShowForm(nullptr);
    if (App() && App()->UI())
      App()->UI()->ShowAppMsgHint(SaveFailedHint, 3000, Form());
    return false;
  }
  CloseAfterSave();
  return true;
}

void TUserStickyNoteJuiCtrl::CloseUnsaved() {
  if (!EnsureNoteSaved())
    Log(QStringLiteral("a sticky note closed without its last edit"));
  CloseWindow();
}

void TUserStickyNoteJuiCtrl::CloseAfterSave() {
  CloseWindow();
  PostNoteListUpdate();
}

void TUserStickyNoteJuiCtrl::CloseWindow() {
  // Set before CloseForm, because closeEvent reads it: without the flag the close would be refused
  // and sent back to CloseAfterSaving.
  fIsClosing = true;
  if (TfrmQVBase *form = QVForm())
    form->CloseForm(nullptr);
}

// Needs the text saved already: the main window looks the note up by its id, and this window
// closes in every case, even without a main window or a user to hand over to.
void TUserStickyNoteJuiCtrl::OpenInMainAfterSave() {
  if (TfrmQVBase *form = QVForm())
    form->HideForm(nullptr);
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  TQVBaseUserSession *session = App() ? App()->UserSession() : nullptr;
  TQVBaseQuivetUser *user = session ? session->CurrentUser() : nullptr;
  PRT_Note note = fUIEditorCtrl->Note();
  if (ui && user) {
    ui->ShowUserMainForm(user);
    auto *registry = qvplatform::WindowRegistry::current();
    if (ui->MainForm() && registry && note) {
      // Ids only in messages: the main window finds the note by its id.
      registry->postMessage(
          ui->MainForm()->Handle(),
          {QuivetMainFormCmd, QuivetMainFormCmd_OpenNote, note->BaseObj.ObjMemID, {}});
      PostNoteListUpdate();
    }
  }
  CloseWindow();
}

// True means the click was handled, not that it succeeded: btnClose gives true even when the note
// stays open.
bool TUserStickyNoteJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (NameIs(AButtonName, "btnPin")) {
    SetTopMost(true);
    return true;
  }
  if (NameIs(AButtonName, "btnUnPin")) {
    SetTopMost(false);
    return true;
  }
  if (NameIs(AButtonName, "btnClose")) {
    CloseAfterSaving();
    return true;
  }
  if (NameIs(AButtonName, "btnFull")) {
    if (EnsureNoteSaved())
      OpenInMainAfterSave();
    else if (App() && App()->UI())
      App()->UI()->ShowAppMsgHint(SaveFailedHint, 3000, Form());
    return true;
  }
  return TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
}

void TUserStickyNoteJuiCtrl::SetTopMost(bool AValue) {
  fIsTopMost = AValue;
  LastStickyNoteTopMost = AValue;
  if (TfrmQVBase *form = QVForm()) {
    form->SetQVIsTopMost(AValue);
    // Read before the flag changes, since that change hides the window; one that was hidden stays
    // hidden.
    const bool shown = form->isVisible();
    form->setWindowFlag(Qt::WindowStaysOnTopHint, AValue); // hides a shown window
    if (shown)
      form->show();
  }
  ShowPinButtons(true);
}

// With AValue true at most one button shows, the one that leads out of the present pin state; with
// false neither does.
void TUserStickyNoteJuiCtrl::ShowPinButtons(bool AValue) {
  fShowButtons = AValue;
  if (Button_Unpin)
    Button_Unpin->setVisible(AValue && fIsTopMost);
  if (Button_Pin)
    Button_Pin->setVisible(AValue && !fIsTopMost);
}

void TUserStickyNoteJuiCtrl::PostNoteListUpdate() {
  PostToMainForm(QuivetMainFormCmd_UpdateUINoteList);
}

void TUserStickyNoteJuiCtrl::PostToMainForm(int32_t ACode) {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  auto *registry = qvplatform::WindowRegistry::current();
  if (!ui || !ui->MainForm() || !registry)
    return;
  try {
    registry->postMessage(ui->MainForm()->Handle(), {QuivetMainFormCmd, ACode, 0, {}});
  } catch (...) {
    // The window catches up at its next refresh.
  }
}

// Makes a one-shot task and arms it last, with its handler in place. A null result, when there is
// no App or no task, reads as nothing pending, so a later edit or Execute can try again.
PNormalTimerTask TUserStickyNoteJuiCtrl::ArmTask(int32_t AInterval, TNormalTimerEvent AHandler) {
  PNormalTimerTask task = App() ? App()->AddTimerTask(AInterval, FormCode()) : nullptr;
  if (!task)
    return nullptr;
  task->IsLoop = false;
  task->OnTimerEvent = std::move(AHandler);
  task->ActiveStatus = TimerTaskArmed;
  return task;
}

// Silences a task without freeing it and clears the caller's own pointer through the reference, so
// a second call does nothing. Dropping the handler also drops its captured this.
void TUserStickyNoteJuiCtrl::Disarm(PNormalTimerTask &ATask) {
  if (!ATask)
    return;
  ATask->ActiveStatus = TimerTaskFinished;
  ATask->IsLoop = false;
  ATask->OnTimerEvent = nullptr;
  ATask->ObjectParam = nullptr;
  ATask = nullptr;
}

void TUserStickyNoteJuiCtrl::Log(const QString &AText) const {
  if (App())
    App()->QVLog(kSource, AText, true, 0);
}

QWidget *TUserStickyNoteJuiCtrl::Window() const {
  return dynamic_cast<QWidget *>(Form());
}

TfrmQVBase *TUserStickyNoteJuiCtrl::QVForm() const {
  return dynamic_cast<TfrmQVBase *>(Form());
}

// --- window ---------------------------------------------------------------------

TfrmStickyNote::TfrmStickyNote(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                               const QString &AJuiFile, const QString &AEditorPage)
    : TfrmBaseVG(AOwner, App, AUser), fCtrl(new TUserStickyNoteJuiCtrl(this, App, true)) {
  setWindowFlag(Qt::Tool, true); // no taskbar button
  resize(DefaultSize, DefaultSize);
  SetFormCtrl(fCtrl);
  // AfterLoadJui reads EditorPage to start the editor, so it has to be set before either branch
  // below.
  fCtrl->EditorPage = AEditorPage;
  if (!AJuiFile.isEmpty() && QFileInfo(AJuiFile).isFile())
    fCtrl->LoadFromJUI(vgRoot1(), QFileInfo(AJuiFile).absolutePath(), AJuiFile);
  else
    fCtrl->AfterLoadJui();
}

TfrmStickyNote::~TfrmStickyNote() {
  // Told here, not by the controller: the window unlinks its controller
  // before freeing it, so the controller no longer knows its window then.
  if (TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr) {
    try {
      ui->NotifyStickNoteFormFree(this);
    } catch (...) {
      // The list is the manager's; this window goes either way.
    }
  }
}

void TfrmStickyNote::PostToWindow(uint32_t AMsg) {
  PostToSelf(AMsg, 0);
}

void TfrmStickyNote::ShowForm(QObject *Sender) {
  TfrmBaseVG::ShowForm(Sender);
  fCtrl->ShowChrome();
}

qint64 TfrmStickyNote::WndProc(const qvplatform::WindowMessage &Message) {
  switch (Message.msg) {
  case QuivetStickyNoteActivate:
    fCtrl->ActivateForm();
    return 0;
  case QuivetStickyNoteAutoSave:
    fCtrl->AutoDelaySave();
    return 0;
  case QuivetStickyNoteNewNote:
    fCtrl->NewNote();
    return 0;
  default:
    return TfrmBaseVG::WndProc(Message);
  }
}

void TfrmStickyNote::closeEvent(QCloseEvent *AEvent) {
  if (fCtrl->IsClosing()) {
    TfrmBaseVG::closeEvent(AEvent);
    return;
  }
  // A close the controller did not ask for (the window manager's, Alt+F4)
  // goes the close button's way, so the text typed since the last
  // auto-save is saved first; a close asked again while that save waits
  // finds the window hidden.
  AEvent->ignore();
  if (isVisible())
    fCtrl->CloseAfterSaving();
}

void TfrmStickyNote::showEvent(QShowEvent *AEvent) {
  TfrmBaseVG::showEvent(AEvent);
  fCtrl->UpdateChromeRect();
}

void TfrmStickyNote::resizeEvent(QResizeEvent *AEvent) {
  TfrmBaseVG::resizeEvent(AEvent);
  fCtrl->UpdateChromeRect();
}

void TfrmStickyNote::mousePressEvent(QMouseEvent *AEvent) {
  // A press that no control took drags the note.
  if (AEvent->button() != Qt::LeftButton) {
    TfrmBaseVG::mousePressEvent(AEvent);
    return;
  }
  // startSystemMove leaves the drag to the window system and returns false where that is not
  // supported; then, or before a native window exists, the window tracks the pointer itself.
  if (!windowHandle() || !windowHandle()->startSystemMove())
    BeginPointerTrack(this, {}, AEvent->globalPosition());
}

void TfrmStickyNote::moveEvent(QMoveEvent *AEvent) {
  TfrmBaseVG::moveEvent(AEvent);
  // The top edge never leaves the top of the screens.
  const QScreen *screen = this->screen();
  const int top = screen ? screen->availableVirtualGeometry().top() : 0;
  // With the top at 24 and the frame at 10, y becomes 10 + 24 - 10 = 24. The move brings another
  // moveEvent, which finds the frame at the limit and stops there.
  if (frameGeometry().top() < top)
    move(x(), y() + top - frameGeometry().top());
}
