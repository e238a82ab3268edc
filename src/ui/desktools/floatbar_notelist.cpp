// The toolbar's recent-notes pop-up and the note entries (see
// floatbar_notelist.h).
#include "ui/desktools/floatbar_notelist.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/quivetappcmd.h"
#include "platform/windowregistry.h"
#include "ui/controls/tvgmenus.h"
#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/theme/tdatamodulenote.h"

#include <QEvent>
#include <QToolButton>

#include <algorithm>

namespace {

// Lists the account's newest notes in a pop-up and opens the chosen one. ShowPopup gets its window
// from NewNotePopup, which gives ownership to the UI manager, and leaves the filling to a callback
// that runs FillPopup; that takes notes from RecentNotes and makes a row for each with
// AddNoteMenuEntry. A row's handlers keep only the note's id: a click on the row posts a message
// to the application, while its small button calls OpenNoteInMainForm, which posts to the main
// window or polls until it can.
constexpr int32_t QuivetMainFormCmd_OpenNote = 397;
constexpr int OpenNoteWaitMs = 5000;
constexpr int OpenNotePollMs = 100;

// One mark is enough to hide a note, whether it is the server's deleted flag, the pending sync
// operation or the local change mode. Null is tested first because RecentNotes passes what GetNote
// returns without a check.
bool IsListable(PRT_Note ANote) {
  return ANote && !ANote->RemoteInfo.IsDeleted && ANote->LocalInfo.SyncOp != soLocalDelete &&
         ANote->LocalInfo.SyncOp != soInvalidData && ANote->BaseObj.DataChangeMode != chgDelete &&
         ANote->BaseObj.DataChangeMode != chgInvalidData;
}

// False means there is no main form or window registry yet, which OpenNoteInMainForm takes as a
// reason to wait. True means only that the message was posted, not that the note was found.
bool PostToMainForm(TQVBaseApp *App, int32_t ANoteID) {
  TfrmAppBaseForm *main = App->UI() ? App->UI()->MainForm() : nullptr;
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  if (!main || !windows)
    return false;
  qvplatform::WindowMessage message;
  message.msg = QuivetMainFormCmd;
  message.wParam = QuivetMainFormCmd_OpenNote;
  message.lParam = ANoteID;
  windows->postMessage(main->Handle(), message);
  return true;
}

// Shows the entry's open button while the pointer is over the entry.
class TEntryHover : public QObject {
public:
  // The filter is a child of the entry it watches, so it is destroyed with it and needs no other
  // owner.
  TEntryHover(TQVBaseApp *App, QWidget *AEntry, QWidget *AButton)
      : QObject(AEntry), fApp(App), fButton(AButton) {}

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::Enter) {
      if (fApp->UI())
        fApp->UI()->SetActivePopupItem(AWatched);
      fButton->show();
      fButton->raise();
    } else if (AEvent->type() == QEvent::Leave) {
      fButton->hide();
    }
    // Returning false lets the entry handle the event as well, so its own reaction to the pointer
    // is kept.
    return false;
  }

private:
  TQVBaseApp *fApp;
  QWidget *fButton;
};

} // namespace

TQVBaseQuivetUser *SignedInUser(TQVBaseApp *App) {
  return App && App->UserSession() ? App->UserSession()->CurrentUser() : nullptr;
}

std::vector<PRT_Note> RecentNotes(TQVBaseQuivetUser *AUser, int AMax) {
  std::vector<PRT_Note> notes;
  TQVBaseLocalObjectsStore *store = AUser ? AUser->LocalStore() : nullptr;
  TQVBaseLocalNoteStore *noteStore = store ? store->Notes() : nullptr;
  if (!noteStore)
    return notes;
  for (int32_t i = 0; i < noteStore->NoteCount(); ++i)
    if (IsListable(noteStore->GetNote(i)))
      notes.push_back(noteStore->GetNote(i));
  // Notes with the same update time keep their order in the store, so the list does not shuffle
  // between openings.
  std::stable_sort(notes.begin(), notes.end(), [](PRT_Note A, PRT_Note B) {
    return A->RemoteInfo.UpdatedTime > B->RemoteInfo.UpdatedTime;
  });
  // Cutting after the sort is what keeps the newest: of 14 notes with AMax 10, the 4 oldest go. A
  // negative AMax gives an empty list.
  if (int(notes.size()) > AMax)
    notes.resize(size_t(std::max(0, AMax)));
  return notes;
}

QWidget *AddNoteMenuEntry(TQVBaseApp *App, TvgMenuPopup *APopup, PRT_Note ANote, int AY) {
  auto *entry = new TvgBitmapMenuButton(APopup);
  const QString title = ANote->RemoteInfo.NoteTitle;
  entry->Text = title.isEmpty() ? QStringLiteral("未命名笔记") : title;
  entry->BitmapResource =
      ANote->RemoteInfo.IsEncrypted ? QStringLiteral("rbLockIcon") : QStringLiteral("rbEmptyIcon");
  entry->setProperty("juiStyleResource", QStringLiteral("bitBtnMenuItemNewTypeStyle3"));
  entry->setFont(QFont(QStringLiteral("微软雅黑"), 12));
  entry->setGeometry(0, AY, APopup->width(), NoteEntryHeight);
  const int32_t id = ANote->BaseObj.ObjMemID;
  entry->OnClick = [App, id] { App->PostMessage(qvplatform::QuivetAppOpenNoteForm, 0, id); };
  auto *open = new QToolButton(entry);
  open->setObjectName(QStringLiteral("btnOpenNote"));
  open->setToolTip(QStringLiteral("打开笔记（完整模式）"));
  open->setText(QStringLiteral("↗"));
  open->setAutoRaise(true);
  // In a pop-up 334 wide the button starts at 304 and ends 6 short of the right edge; 4 above and
  // 4 below centre it in the 32 high entry.
  open->setGeometry(entry->width() - 30, 4, 24, 24);
  open->hide();
  QObject::connect(open, &QToolButton::clicked, entry, [App, id] {
    // The pop-up is closed last, because this button and its entry belong to it.
    OpenNoteInMainForm(App, id);
    if (App->UI())
      App->UI()->CloseVGPopMenu();
  });
  entry->installEventFilter(new TEntryHover(App, entry, open));
  entry->show();
  return entry;
}

void OpenNoteInMainForm(TQVBaseApp *App, int32_t ANoteID) {
  TQVBaseQuivetUser *user = SignedInUser(App);
  TQVBaseAppUIMgr *ui = App->UI();
  if (!user || !ui)
    return;
  TfrmAppBaseForm *main = ui->MainForm();
  // The form is reached as a widget through a cast across its bases. A form that is missing,
  // hidden or not a widget makes the user's main form be shown first.
  if (!main || !dynamic_cast<QWidget *>(main) || !dynamic_cast<QWidget *>(main)->isVisible())
    ui->ShowUserMainForm(user);
  if (PostToMainForm(App, ANoteID))
    return;
  PNormalTimerTask task = App->AddTimerTask(OpenNotePollMs, QStringLiteral("OpenNoteInMainForm"));
  if (!task)
    return;
  task->IsLoop = true;
  task->ActiveStatus = TimerTaskArmed;
  // The waited time lives in the lambda and grows by the task's interval at each call: at 100 ms,
  // the 50th call reaches 5000 and ends the task. Posting is tried before the limit is tested, so
  // the last call still gets its chance.
  task->OnTimerEvent = [App, ANoteID, waited = 0](PNormalTimerTask ATask) mutable {
    waited += ATask->Interval;
    if (PostToMainForm(App, ANoteID) || waited >= OpenNoteWaitMs) {
      ATask->IsLoop = false;
      ATask->ActiveStatus = TimerTaskFinished;
      ATask->OnTimerEvent = nullptr;
    }
  };
}

TvgMenuPopup *NewNotePopup(TQVBaseApp *App, TfrmFloatingToolbar *ABar) {
  TQVBaseQuivetUser *user = SignedInUser(App);
  TQVBaseAppUIMgr *ui = App->UI();
  // These tests come before the close, so a refused call leaves an open pop-up alone. The theme is
  // tested after it, so without a theme the old pop-up is closed and no new one appears.
  if (!user || user->IsLocalLocked() || !ui)
    return nullptr;
  ui->CloseVGPopMenu();
  if (!DataModuleNote)
    return nullptr;
  auto *popup = new TvgMenuPopup(nullptr);
  popup->setProperty("StyleLookup", QStringLiteral("NormalPopupMainMenuStyle2"));
  popup->resize(NotePopupWidth, 50);
  QWidget *anchor = ABar->imgToolbar();
  // The rectangle holds a copy of the starting size, so a caller that resizes the pop-up must set
  // the rectangle's size as well.
  popup->PlacementRectangle =
      QRect(anchor->mapToGlobal(QPoint(0, anchor->height())), popup->size());
  ui->SetVGPopMenu(std::unique_ptr<QObject>(popup));
  return popup;
}

TFloatBar_Bar_RecentNotes::TFloatBar_Bar_RecentNotes(TQVBaseApp *App,
                                                     TfrmFloatingToolbar *AFloatBarForm)
    : fApp(App), fFloatBarForm(AFloatBarForm) {}

void TFloatBar_Bar_RecentNotes::ShowPopup() {
  TvgMenuPopup *popup = NewNotePopup(fApp, fFloatBarForm);
  if (!popup)
    return;
  fPopup = popup;
  // The callback must be set before PopupNoFocus, since the rows are made only when it runs.
  popup->OnBeforePopup = [this, popup] { FillPopup(popup); };
  // The list floats over other programs' windows, where a menu pop-up never
  // sees a click: as a pop-up window it closes at a click anywhere outside
  // it, still without taking the focus.
  popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
  popup->PopupNoFocus();
}

void TFloatBar_Bar_RecentNotes::FillPopup(TvgMenuPopup *APopup) {
  // The menu rows have no meta-object of their own, so they are told apart
  // by their C++ type.
  for (QWidget *child : APopup->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    if (dynamic_cast<TvgBitmapMenuButton *>(child))
      delete child;
  // Three notes put rows at 10, 42 and 74 and leave y at 106, for a height of 116. With no notes y
  // stays 10 and the minimum of 50 applies.
  int y = 10;
  for (PRT_Note note : RecentNotes(SignedInUser(fApp))) {
    AddNoteMenuEntry(fApp, APopup, note, y);
    y += NoteEntryHeight;
  }
  APopup->resize(NotePopupWidth, std::max(50, y + 10));
  APopup->PlacementRectangle.setSize(APopup->size());
}
