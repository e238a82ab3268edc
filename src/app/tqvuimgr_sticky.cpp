// The UI manager's sticky notes and tray (see tqvuimgr.h).
//
// The sticky notes are listed in the order they opened; a window leaves the
// list from its controller's destructor (NotifyStickNoteFormFree).  Closing
// them all (sign-out, exit) saves each one's text first and frees it at
// once: at exit the UI loop has ended, so a posted close would never run.
// While the account is locked its sticky notes are hidden; the unlock
// (the tray's return to its normal icon with the account unlocked) shows
// the ones the lock hid.
#include "app/tqvuimgr.h"

#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/settings/quivet_folders.h"
#include "ui/editor/qvui_editor.h"
#include "ui/sticky/stickynoteform.h"
#include "ui/tray/tdmappcontroller.h"

#include <QPointer>

#include <utility>

namespace {

TfrmStickyNote *StickyOf(TfrmAppBaseForm *AForm) {
  return dynamic_cast<TfrmStickyNote *>(AForm);
}

} // namespace

TfrmAppBaseForm *TQVUIMgr::GetStickyNoteEditor(int32_t Index) {
  return Index >= 0 && Index < fStickNoteEditList.size() ? fStickNoteEditList[Index] : nullptr;
}

void TQVUIMgr::NewStickNoteForm(TQVBaseQuivetUser *AUser, PRT_Note ANote) {
  if (!AUser || AUser->IsLocalLocked())
    return;
  TQVBaseAppPath *path = App()->Path();
  auto *form = new TfrmStickyNote(nullptr, App(), AUser, JuiFile(QStringLiteral("StickyNote")),
                                  path ? path->GetQuickHtmlEditor() : QString());
  fStickNoteEditList.append(form);
  form->Ctrl()->Execute(ANote);
}

void TQVUIMgr::NotifyStickNoteFormFree(TfrmAppBaseForm *AForm) {
  fStickNoteEditList.removeAll(AForm);
}

void TQVUIMgr::CloseStickyNotes() {
  const QList<TfrmAppBaseForm *> notes = fStickNoteEditList;
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
    QPointer<TfrmStickyNote> form(StickyOf(*it));
    if (!form)
      continue;
    try {
      form->Ctrl()->CloseUnsaved();
    } catch (...) {
      Log(QStringLiteral("[TQVUIMgr.CloseStickyNotes] a sticky note failed to save"));
    }
    delete form.data(); // null when the save's wait freed it already
  }
  fStickNoteEditList.clear();
  fLockHiddenNotes.clear();
}

void TQVUIMgr::HideStickyNotesWhileLocked() {
  for (TfrmAppBaseForm *note : fStickNoteEditList)
    if (TfrmStickyNote *form = StickyOf(note); form && form->isVisible()) {
      fLockHiddenNotes.append(form);
      form->HideForm(nullptr);
    }
}

void TQVUIMgr::NotifyStickyNotesSyncStatus() {
  const QList<TfrmAppBaseForm *> notes = fStickNoteEditList;
  for (auto it = notes.rbegin(); it != notes.rend(); ++it)
    if (TfrmStickyNote *form = StickyOf(*it))
      form->Ctrl()->UIEditorCtrl()->NotifySyncStatusChange();
}

void TQVUIMgr::DoUpdateTrayMode(TAppTrayMode AMode) {
  if (AppController)
    AppController->UpdateTrayMode(AMode);
  TQVBaseQuivetUser *user = CurrentUser();
  if (AMode != trayNormal || (user && user->IsLocalLocked()))
    return;
  const QList<QPointer<QWidget>> hidden = std::exchange(fLockHiddenNotes, {});
  for (const QPointer<QWidget> &note : hidden)
    if (TfrmStickyNote *form = dynamic_cast<TfrmStickyNote *>(note.data()))
      form->ShowForm(nullptr);
}

void TQVUIMgr::ShowTrayBalloonHint(const QString &title, const QString &msg,
                                   TNotifyEvent AOnBalloonClick) {
  if (AppController)
    AppController->ShowBalloonHint(title, msg, std::move(AOnBalloonClick));
}
