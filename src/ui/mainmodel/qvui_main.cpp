/*
 * Builds the three linked models, takes their links apart again on destruction, and routes each
 * command to whoever carries it out. A command goes to a window callback, the editor, the user
 * session or the UI manager, and is dropped when that target is absent. The models see one another
 * through plain pointers while the unique_ptr members own them, so construction sets the links
 * after the objects exist and destruction clears them before the objects go.
 */
#include "ui/mainmodel/qvui_main.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseeditor.h"
#include "platform/windowregistry.h"

namespace {

// Frees what APtr holds, clearing it first; an error of the free is the
// freed object's last word and stops nothing else.
template <class T> void FreeOwned(std::unique_ptr<T> &APtr) {
  // Moving into a local empties the member before the destructor runs, so code called from that
  // destructor finds null there, not a half-destroyed object.
  std::unique_ptr<T> doomed = std::move(APtr);
  try {
    doomed.reset();
  } catch (...) {
    (void)doomed.release();
  }
}

} // namespace

TQVUIMain *TQVUIMain::Create(TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                             const TEditorMaker &AMakeEditor) {
  if (!AUser)
    return nullptr;
  std::unique_ptr<TQVUIMain> model(new TQVUIMain(App, AUser, AMakeEditor));
  // Taken before the move, which leaves model empty; the caller gets a pointer it must not delete.
  TQVUIMain *raw = model.get();
  AUser->SetUIMain(std::move(model));
  return raw;
}

TQVUIMain::TQVUIMain(TQVBaseApp *App, TQVBaseQuivetUser *AUser, const TEditorMaker &AMakeEditor)
    : TQVUIBaseFormMain(App, AUser) {
  fNoteList = std::make_unique<TQVUIMain_NoteList>(App, AUser);
  fCategory = std::make_unique<TQVUIMain_Category>(App, AUser, this);
  fUINoteListCtrl = fNoteList.get();
  fUICategoryCtrl = fCategory.get();
  fCategory->Data().NoteListCtrl = fNoteList.get();
  fNoteList->Data().UICategoryCtrl = fCategory.get();
  // With an empty maker, or one that returns null, both editor links stay null and printing does
  // nothing.
  if (AMakeEditor)
    fEditor = AMakeEditor(App, AUser);
  fUIEditorCtrl = fEditor.get();
  fNoteList->Data().UIEditorCtrl = fEditor.get();
}

TQVUIMain::~TQVUIMain() {
  // Each model is freed only after the pointers to it held here and by the models still alive are
  // cleared. The note list's link to the category needs no clearing, since the note list goes
  // first.
  fUIEditorCtrl = nullptr;
  if (fNoteList)
    fNoteList->Data().UIEditorCtrl = nullptr;
  FreeOwned(fEditor);
  fUINoteListCtrl = nullptr;
  if (fCategory)
    fCategory->Data().NoteListCtrl = nullptr;
  FreeOwned(fNoteList);
  fUICategoryCtrl = nullptr;
  FreeOwned(fCategory);
}

void TQVUIMain::Call(const TNotifyEvent &AEvent) {
  if (AEvent)
    AEvent(this);
}

void TQVUIMain::Hide() {
  Call(UIDoHide);
}

void TQVUIMain::Show() {
  Call(UIDoShow);
}

void TQVUIMain::Close() {
  Call(UIDoClose);
}

void TQVUIMain::MainUIFoldEvent(QObject *Sender) {
  (void)Sender;
  Call(UIDoFoldLeft);
}

void TQVUIMain::MainUIFullScreenEvent(QObject *Sender) {
  (void)Sender;
  // Both callbacks are needed because the new state is the opposite of the current one: a window
  // in full screen gets false.
  if (UIDoFullScreen && UIDoGetIsInFullScreen)
    UIDoFullScreen(!UIDoGetIsInFullScreen());
}

void TQVUIMain::NotifySyncStatusChange() {
  Call(UIDoCallSyncStatusChange);
  if (fEditor)
    fEditor->NotifySyncStatusChange();
  emit SyncStatusChanged();
}

// The tag branch is rebuilt by the window on the UI loop, after the sync's
// notice has returned.
void TQVUIMain::NotifySyncNoteListEnd() {
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  TfrmAppBaseForm *form = ui ? ui->MainForm() : nullptr;
  auto *windows = qvplatform::WindowRegistry::current();
  if (!form || !windows)
    return;
  try {
    windows->postMessage(form->Handle(),
                         {QuivetMainFormCmd, QuivetMainFormCmd_UpdateUITagsCategory, 0, {}});
  } catch (...) {
    // A tags branch not rebuilt now is rebuilt at the next notice.
  }
}

void TQVUIMain::SyncUIEvent(QObject *Sender) {
  // The save comes before the session's sync, which could otherwise start without the latest
  // edits. It runs even when there is no session.
  if (fEditor)
    fEditor->SaveCurrentNote(false);
  if (fApp && fApp->UserSession())
    fApp->UserSession()->SyncUIEvent(Sender);
}

void TQVUIMain::PrintNoteEvent(QObject *Sender) {
  if (fEditor)
    fEditor->PrintNoteEvent(Sender);
}

void TQVUIMain::EmptyTrashCategoryEvent(QObject *Sender) {
  if (fApp && fApp->UserSession())
    fApp->UserSession()->EmptyTrashEvent(Sender);
}

void TQVUIMain::AvatarClickEvent(QObject *Sender) {
  (void)Sender;
  if (fApp && fApp->UI())
    fApp->UI()->ShowUserInfoForm(0, 0);
}

void TQVUIMain::LinkWeiXinEvent(QObject *Sender) {
  (void)Sender;
  // Passes the account this model was made for.
  if (fApp && fApp->UI())
    fApp->UI()->ShowUserLinkWeixinForm(fUser);
}
