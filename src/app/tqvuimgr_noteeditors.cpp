// The UI manager's note windows: one stand-alone note window per note.
//
// The list holds every open window; a window leaves it from its destructor
// (NotifyNoteEditorFormFree), so the list never names a freed window.  A
// window hidden because the account locked is remembered weakly and shown
// again when the account opens; a window closed meanwhile is skipped.
//
// One note may be open in several editors at once: the main window's, its
// note window and sticky notes.  After one of them stores the note's body,
// each other one shows the stored body unless it holds an edit of its own
// (NotifyNoteBodyStored), so that no editor later saves an old body over it.
#include "app/tqvuimgr.h"

#include "base/bases/qvbase_requirecallback.h"

#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "ui/editor/qvui_editor.h"
#include "ui/editorpane/noteeditorform.h"
#include "ui/sticky/stickynoteform.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

// The editor of a note window or a sticky note; nullptr for another window.
TQVUIEditor *EditorOfWindow(QWidget *AForm) {
  if (auto *window = dynamic_cast<TfrmNoteEditor *>(AForm))
    return window->Editor();
  if (auto *sticky = dynamic_cast<TfrmStickyNote *>(AForm))
    return sticky->Ctrl() ? sticky->Ctrl()->UIEditorCtrl() : nullptr;
  return nullptr;
}

} // namespace

void TQVUIMgr::ShowSingleNoteEditForm(TQVBaseQuivetUser *AUser, PRT_Note ANote) {
  if (!ANote || !AUser)
    return;
  if (AUser->IsLocalLocked()) {
    ShowUserUnlockForm(AUser);
    return;
  }
  if (TfrmAppBaseForm *open = GetSingleNoteEditForm(ANote)) {
    open->BringFormToFront(nullptr);
    return;
  }
  TQVBaseAppPath *path = App()->Path();
  const QString file = path ? path->GetJuiUrl(UITheme(), QStringLiteral("NoteEditor")) : QString();
  auto *form =
      new TfrmNoteEditor(nullptr, App(), AUser, QFileInfo(file).isFile() ? file : QString());
  fSingleNoteEditList.push_back(form);
  form->Execute(ANote);
  if (TQVUIEditor *editor = form->Editor(); editor && RequireCallback(OnEditorMade, "OnEditorMade"))
    OnEditorMade(*editor);
}

void TQVUIMgr::NotifyNoteEditorFormFree(TfrmAppBaseForm *AForm) {
  fSingleNoteEditList.erase(
      std::remove(fSingleNoteEditList.begin(), fSingleNoteEditList.end(), AForm),
      fSingleNoteEditList.end());
}

int32_t TQVUIMgr::GetSingleNoteEditorCount() {
  return static_cast<int32_t>(fSingleNoteEditList.size());
}

TfrmAppBaseForm *TQVUIMgr::GetSingleNoteEditor(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= GetSingleNoteEditorCount())
    return nullptr;
  return fSingleNoteEditList[static_cast<size_t>(AIndex)];
}

TfrmAppBaseForm *TQVUIMgr::GetSingleNoteEditForm(PRT_Note ANote) {
  for (auto it = fSingleNoteEditList.rbegin(); it != fSingleNoteEditList.rend(); ++it) {
    auto *form = dynamic_cast<TfrmNoteEditor *>(*it);
    if (form && (form->EditNote() == ANote || form->WindowNote() == ANote))
      return form;
  }
  return nullptr;
}

// Every note editor of the signed-in account hears of the run, last first.
void TQVUIMgr::NotifyNoteEditorsSyncStatus() {
  TQVBaseQuivetUser *user = CurrentUser();
  if (!user)
    return;
  for (int32_t i = user->UINoteEditorCount() - 1; i >= 0; --i)
    if (TQVUIBaseEditor *editor = user->GetUINoteEditor(i))
      editor->NotifySyncStatusChange();
}

void TQVUIMgr::NotifyEditorFontChange() {
  ForEachOpenEditor([](TQVUIEditor &AEditor) { AEditor.NotifyEditorFontChange(); });
}

void TQVUIMgr::HideNoteEditorsForLock() {
  for (TfrmAppBaseForm *form : fSingleNoteEditList) {
    auto *window = dynamic_cast<TfrmNoteEditor *>(form);
    if (!window || !window->isVisible())
      continue;
    // Plainly hidden: a lock is not a minimise, so no lock check follows.
    window->hide();
    fLockHiddenNoteEditors.emplace_back(window);
  }
}

void TQVUIMgr::ShowNoteEditorsAfterUnlock() {
  std::vector<QPointer<QWidget>> hidden;
  hidden.swap(fLockHiddenNoteEditors);
  // One minimised when the lock came comes back in its earlier state: an
  // icon would leave the note out of sight after the unlock.
  for (const QPointer<QWidget> &window : hidden)
    if (auto *form = dynamic_cast<TfrmQVBase *>(window.data()))
      form->ShowAsBefore();
}

// At shutdown the windows are saved and freed at once: no loop turns after.
void TQVUIMgr::CloseNoteEditorsNow() {
  const std::vector<TfrmAppBaseForm *> forms = fSingleNoteEditList;
  for (TfrmAppBaseForm *form : forms) {
    auto *window = dynamic_cast<TfrmNoteEditor *>(form);
    if (!window)
      continue;
    const QPointer<TfrmNoteEditor> alive(window);
    if (TQVUIEditor *editor = window->Editor())
      editor->SaveCurrentNote(true);
    delete alive.data();
  }
}

void TQVUIMgr::ForEachOpenEditor(const std::function<void(TQVUIEditor &)> &AVisit) {
  TQVBaseQuivetUser *user = CurrentUser();
  TQVUIBaseFormMain *main = user ? user->UIMain() : nullptr;
  if (auto *mainEditor = main ? dynamic_cast<TQVUIEditor *>(main->UIEditor()) : nullptr)
    AVisit(*mainEditor);
  QList<QPointer<QWidget>> windows;
  for (TfrmAppBaseForm *form : fSingleNoteEditList)
    windows << QPointer<QWidget>(dynamic_cast<QWidget *>(form));
  for (TfrmAppBaseForm *form : std::as_const(fStickNoteEditList))
    windows << QPointer<QWidget>(dynamic_cast<QWidget *>(form));
  for (const QPointer<QWidget> &window : std::as_const(windows))
    if (TQVUIEditor *editor = window ? EditorOfWindow(window) : nullptr)
      AVisit(*editor);
}

void TQVUIMgr::NotifyNoteBodyStored(TQVUIBaseEditor *AStorer, PRT_Note ANote) {
  ForEachOpenEditor([AStorer, ANote](TQVUIEditor &AEditor) {
    if (&AEditor != AStorer)
      AEditor.ShowStoredBody(ANote);
  });
}

bool TQVUIMgr::IsNoteShownElsewhere(const TQVUIBaseEditor *AEditor, PRT_Note ANote) {
  bool shown = false;
  ForEachOpenEditor([AEditor, ANote, &shown](TQVUIEditor &AOther) {
    shown = shown || (&AOther != AEditor && AOther.ShowsOpened(ANote));
  });
  return shown;
}
