// The command window's answers that reach the account, its windows and the
// desktop tools (see tfrmconsole.h for the table of codes).  Each handler
// runs on the UI thread and does nothing when what it acts on is not there:
// no account, no UI manager, no main window, a note id that names nothing.
#include "app/tfrmconsole.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/qvbase_requirecallback.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasebookmarks.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/bases/tqvuibasemain_category.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/quivetappcmd.h"
#include "ui/controls/tqvhintwindow.h"
#include "ui/mainwindow/mainform.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTimer>
#include <QWidget>

using namespace qvplatform;

namespace {

constexpr int kHintWidth = 200;
constexpr int kHintFontSize = 10;
// A hint ends by itself, the time to read it after it was last shown.
constexpr int kHintShownMs = 5000;
// The update manager's "downloaded and ready" argument of code 327.
constexpr int64_t kUpdateDownloaded = 11;
// The lParam of code 269 for Send-To files.
constexpr int32_t kImportFromSendTo = 0;

// The cast is checked at run time: a null form, or a form that is no widget, gives null.
QWidget *AsWidget(TfrmAppBaseForm *AForm) {
  return dynamic_cast<QWidget *>(AForm);
}

// Null when there is no account, the account has no main model, or that model has no category
// part; callers need this one test.
TQVUIBaseMain_Category *CategoryModel(TQVBaseQuivetUser *AUser) {
  TQVUIBaseFormMain *model = AUser ? AUser->UIMain() : nullptr;
  return model ? model->UICategory() : nullptr;
}

} // namespace

// The constructor calls this before it hands the window to the application, so the routes are in
// place when the first posted command arrives. The local helper serves steps that need just lParam
// and answer 0; handlers that need the text or give an answer of their own register with the
// router directly.
void TfrmConsole::RouteAccountCommands() {
  const auto route = [this](uint32_t ACode, std::function<void(int64_t)> AStep) {
    // The step is moved into the stored handler because the parameter ends when route returns.
    fRouter.SetCommandHandler(ACode, [AStep = std::move(AStep)](const WindowMessage &m) {
      AStep(m.lParam);
      return int64_t(0);
    });
  };
  route(QuivetAppCmd_ShowToolBar, [this](int64_t) {
    if (TQVBaseAppUIMgr *ui = fApp.UI())
      ui->ShowAppToolBar();
  });
  route(QuivetAppCmd_HideToolBar, [this](int64_t) {
    if (TQVBaseAppUIMgr *ui = fApp.UI())
      ui->HideAppToolBar();
  });
  route(QuivetAppCmd_Logout, [this](int64_t) {
    // Signed in also proves that the session exists, since CurrentUser gives null without one.
    if (IsSignedIn())
      fApp.UserSession()->DoLogoutUserEvent();
  });
  route(QuivetAppCmd_NewNote, [this](int64_t) { DoNewNote(true); });
  route(QuivetAppCmd_HotKeyNewNote, [this](int64_t) { DoHotKeyNewNote(); });
  // The search hot key has no action of its own: the key is only kept from
  // other programs.
  route(QuivetAppCmd_HotKeySearch, [](int64_t) {});
  route(QuivetAppCmd_SwitchFunctionForm, [this](int64_t) {
    TQVBaseAppUIMgr *ui = fApp.UI();
    if (!IsSignedIn() || !ui)
      return;
    if (ui->IsQuivetFunctionFormVisible())
      ui->HideQuivetFunctionForm();
    else
      ui->ShowQuivetFunctionForm();
  });
  route(QuivetAppCmd_StopSync, [this](int64_t) {
    if (TQVBaseQuivetUser *user = CurrentUser())
      user->StopSyncQuivet();
  });
  route(QuivetAppCmd_SubmitNote, [this](int64_t AId) {
    if (TQVBaseQuivetUser *user = CurrentUser())
      user->SyncQuivetSubmitNote(int32_t(AId), nullptr, nullptr);
  });
  route(QuivetAppCmd_SubmitCategory, [this](int64_t AId) {
    if (TQVBaseQuivetUser *user = CurrentUser())
      user->SyncQuivetSubmitCategory(int32_t(AId), nullptr);
  });
  route(QuivetAppCmd_CaptureScreen, [this](int64_t AFrom) { DoCaptureScreen(AFrom); });
  route(QuivetAppCmd_CheckLockOnMin, [this](int64_t) {
    if (TQVBaseUserSession *session = fApp.UserSession())
      session->DoCheckLockOnMin();
  });
  route(QuivetAppCmd_DeleteNoteBookmark, [this](int64_t AId) {
    TQVBaseQuivetUser *user = CurrentUser();
    TQVBaseBookMarks *marks = user ? user->Bookmarks() : nullptr;
    // A missing bookmark list leads to a null mark, so the delete below runs only with both the
    // list and the mark present.
    if (PQVBookMark mark = marks ? marks->GetNoteBookMarkByNoteID(int32_t(AId)) : nullptr)
      marks->DeleteBookMark(mark);
  });
  route(QuivetAppCmd_UpdateReady, [this](int64_t AArg) { DoUpdateReady(AArg); });
  route(QuivetAppCmd_ShowHint, [this](int64_t AShow) { DoShowHint(AShow != 0); });
  for (uint32_t msg : {QuivetAppOpenNoteForm, QuivetAppOpenNoteFormByID})
    fRouter.SetMessageHandler(msg, [this](const WindowMessage &m) {
      // FindNote finds a note only through the current account, so CurrentUser is not null in the
      // next line.
      if (PRT_Note note = FindNote(int32_t(m.lParam)))
        CurrentUser()->ShowNoteEditForm(note);
      return int64_t(0);
    });
  // Registered directly, not through route, because it needs the message text and passes on the
  // answer: 1 when the file was queued, else 0.
  fRouter.SetDataHandler(QuivetAppData_SendToFile, [this](const WindowMessage &m) {
    return DoQueueImportFile(m.text, kImportFromSendTo);
  });
  RouteFinderReplies();
}

// The indexer's answers, end notices and its call for the notes of a new
// database reach the signed-in account's search client.
void TfrmConsole::RouteFinderReplies() {
  fRouter.SetDataHandler(QuivetAppData_SearchResult, [this](const WindowMessage &m) {
    // The engine is looked up for each message and not captured, as the account can change between
    // a search and its answer.
    if (TQVBaseSearchNoteEngine *engine = SearchEngine())
      engine->UpdateSearchResult(nullptr, m.text);
    return int64_t(0);
  });
  fRouter.SetCommandHandler(QuivetAppCmd_FinderSearchEnd, [this](const WindowMessage &) {
    if (TQVBaseSearchNoteEngine *engine = SearchEngine())
      engine->NotifyFinderSearchEnd(nullptr);
    return int64_t(0);
  });
  fRouter.SetCommandHandler(QuivetAppCmd_InitSearchDB, [this](const WindowMessage &) {
    if (TQVBaseSearchNoteEngine *engine = SearchEngine())
      engine->InitSearchDB();
    return int64_t(0);
  });
}

TQVBaseSearchNoteEngine *TfrmConsole::SearchEngine() const {
  TQVBaseQuivetUser *user = CurrentUser();
  return user ? user->NoteSearchEngine() : nullptr;
}

PRT_Note TfrmConsole::FindNote(int32_t ALocalID) const {
  TQVBaseQuivetUser *user = CurrentUser();
  TQVBaseLocalObjectsStore *store = user ? user->LocalStore() : nullptr;
  // Local id 0 names no note and is refused before the store is asked.
  if (!ALocalID || !store || !store->Notes())
    return nullptr;
  return store->Notes()->FindNoteByLocalID(ALocalID);
}

// A hidden main window counts as none. A minimised one still counts as visible in Qt, which is why
// DoShowOrLogin restores it.
TfrmAppBaseForm *TfrmConsole::VisibleMainForm() const {
  TQVBaseAppUIMgr *ui = fApp.UI();
  TfrmAppBaseForm *form = ui ? ui->MainForm() : nullptr;
  QWidget *widget = AsWidget(form);
  return widget && widget->isVisible() ? form : nullptr;
}

// The order of the tests matters: the lock is checked before the window, so a locked account gets
// the unlock dialog even while its main window is shown.
int64_t TfrmConsole::DoShowOrLogin() {
  TQVBaseQuivetUser *user = CurrentUser();
  if (!user) {
    if (RequireCallback(OnShowLogin, "OnShowLogin"))
      OnShowLogin();
    return 0;
  }
  if (user->IsLocalLocked()) {
    fApp.UserSession()->UnLockUserEvent(nullptr);
    return 0;
  }
  if (TfrmAppBaseForm *form = VisibleMainForm()) {
    // Not null here: VisibleMainForm returns a form only after the same cast has succeeded.
    QWidget *widget = AsWidget(form);
    // Raising and activating do not restore a minimised window, so this comes first.
    if (widget->isMinimized())
      widget->showNormal();
    form->BringFormToFront(nullptr);
    form->FocusForm(nullptr);
    widget->raise();
    widget->activateWindow();
    return 0;
  }
  if (RequireCallback(OnShowMainForm, "OnShowMainForm"))
    OnShowMainForm();
  return 0;
}

void TfrmConsole::DoNewNote(bool AShowMainForm) {
  if (!IsSignedIn())
    return;
  if (AShowMainForm && RequireCallback(OnShowMainForm, "OnShowMainForm"))
    OnShowMainForm();
  // Looked up after the window was shown, so a model that comes into being with the window is
  // found.
  if (TQVUIBaseMain_Category *category = CategoryModel(CurrentUser()))
    category->NewNoteEvent(nullptr);
}

void TfrmConsole::DoHotKeyNewNote() {
  TQVBaseQuivetUser *user = CurrentUser();
  if (!user)
    return;
  // Both are needed: the visible window to show the note and the category model to make it. If
  // either is missing, the sticky note below is used.
  if (VisibleMainForm() && CategoryModel(user)) {
    DoNewNote(false);
    return;
  }
  if (TQVBaseAppUIMgr *ui = fApp.UI())
    ui->NewStickNoteForm(user, nullptr);
}

// An editor's own note takes the picture when it may be written: not
// encrypted, or encrypted with its password given in this session.  Only
// the hot key (AFrom 0) looks for one: the main window's, when the person
// last worked in its editor.
void TfrmConsole::DoCaptureScreen(int64_t AFrom) {
  TQVBaseQuivetUser *user = CurrentUser();
  TQVBaseAppUIMgr *ui = fApp.UI();
  if (!user || !ui)
    return;
  TQVUIBaseFormMain *model = user->UIMain();
  TQVUIBaseEditor *editor = model ? model->UIEditor() : nullptr;
  // The first test of the active form keeps two null pointers from comparing equal when neither an
  // active editor form nor a main form exists.
  const bool mainIsActive =
      AFrom == 0 && ui->ActiveEditorForm() && ui->ActiveEditorForm() == ui->MainForm();
  // An encrypted note without its session password fails this test, and the picture goes to a new
  // note instead.
  if (PRT_Note note = mainIsActive && editor ? editor->Note() : nullptr;
      note && (!note->RemoteInfo.IsEncrypted || note->PasswordSession)) {
    editor->DoCaptureScreen();
    return;
  }
  // The capture runs before the main window is shown, so that window cannot come up over what is
  // being captured. An empty name means there is no picture, and the main window stays as it was.
  const QString file = ui->DoCaptureScreenFile();
  if (file.isEmpty())
    return;
  if (RequireCallback(OnShowMainForm, "OnShowMainForm"))
    OnShowMainForm();
  // Read again because showing the main window can create or replace the model and its editor; the
  // pointers taken above may be null or out of date.
  model = user->UIMain();
  editor = model ? model->UIEditor() : nullptr;
  TQVUIBaseMain_Category *category = CategoryModel(user);
  if (editor && category) {
    editor->SetNoteTemplate(nullptr);
    if (PRT_Note note = category->NewNote(QString(), nullptr)) {
      const QString name = QFileInfo(file).fileName();
      // Cuts a dot and three letters, so "shot01.png" gives the title "shot01"; this relies on the
      // capture tool's file having such an extension.
      SetNoteTitle(note, name.left(name.size() - 4));
      // The editor must hold the new note before the picture is inserted into it.
      editor->SetNote(note);
      // The list made the note's row before the note had this title.
      if (editor->Data().UIDoRefreshNoteTitle)
        editor->Data().UIDoRefreshNoteTitle(note);
      editor->InsertImageFile(note, file, name);
    }
  }
  // The file is removed whether or not a note was made, so InsertImageFile must have finished with
  // it when it returns.
  QFile::remove(file);
}

void TfrmConsole::DoUpdateReady(int64_t AArg) {
  TQVBaseAppUIMgr *ui = fApp.UI();
  if (!ui)
    return;
  // The save is asked for with any argument, while the update offer needs 11. It is posted, not
  // sent, so it waits in the loop's queue while this handler goes on.
  if (TfrmAppBaseForm *main = ui->MainForm())
    fWindows.postMessage(main->Handle(),
                         {QuivetMainFormCmd, QuivetMainFormCmd_SaveCurrentNote, 0, {}});
  if (AArg == kUpdateDownloaded)
    ui->ShowAppUpdateForm();
}

// One hint window is shared: made at the first hint, reused by later ones and deleted by argument
// 0.
void TfrmConsole::DoShowHint(bool AShow) {
  if (!AShow) {
    // Nothing here resets QVHintWindow, so the null test below relies on the pointer turning null
    // when its window is deleted. Deleting a null pointer does nothing.
    delete QVHintWindow;
    return;
  }
  const QString text = fApp.Hint();
  if (text.isEmpty())
    return;
  if (!QVHintWindow) {
    QVHintWindow = new TQVHintWindow();
    // The timer is a child of the window, so it is deleted with it and can be found again on later
    // calls.
    auto *end = new QTimer(QVHintWindow);
    end->setSingleShot(true);
    // Hides and does not delete, so the next hint reuses the window and its timer.
    QObject::connect(end, &QTimer::timeout, QVHintWindow, &QWidget::hide);
  }
  static const int cursorHeight = TQVHintWindow::GetCursorHeightMargin();
  QFont font = QVHintWindow->font();
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  font.setPointSize(kHintFontSize);
  QVHintWindow->setFont(font);
  QRect rect = QVHintWindow->CalcHintRect(kHintWidth, text);
  // Puts the top left corner below the pointer: with the pointer at (500, 300) and a margin of 20,
  // the hint starts at (500, 320).
  rect.moveTo(QCursor::pos() + QPoint(0, cursorHeight));
  QVHintWindow->ActivateHint(rect, text);
  // The empty name matches the first direct QTimer child, so the window must not gain a second
  // one. Starting a running timer restarts it: a hint shown at 0 s and again at 3 s hides at 8 s.
  if (auto *end = QVHintWindow->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
    end->start(kHintShownMs);
}
