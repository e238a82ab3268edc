// Notices of the sync to the main window (see quivet_syncnotices.h).
#include "sync/quivet_syncnotices.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/bases/tqvuibasemain_category.h"
#include "base/bases/tqvuibasemain_notelist.h"
#include "base/model/tqvbasethread.h"
#include "platform/tickclock.h"
#include "platform/windowregistry.h"

#include <exception>

namespace {

// The pause between two throttled notices of a run.
constexpr uint32_t NoticeGapTicks = 1000;

// On the UI thread.  A failed notice never ends the run, nor keeps back the
// notices sent with it.
void Notify(TQVBaseApp *AApp, TQVBaseQuivetUser *AUser, int32_t ACode) {
  try {
    if (ACode == QuivetMainFormCmd_UpdateUINoteList)
      SendNoteListNotice(AApp, AUser);
    else
      SendMainFormNotice(AApp, ACode);
  } catch (const std::exception &) {
  }
}

} // namespace

void SendMainFormNotice(TQVBaseApp *AApp, int32_t ACode) {
  TQVBaseAppUIMgr *ui = AApp ? AApp->UI() : nullptr;
  TfrmAppBaseForm *form = ui ? ui->MainForm() : nullptr;
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  if (!form || !windows || !form->Handle())
    return;
  qvplatform::WindowMessage message;
  message.msg = QuivetMainFormCmd;
  message.wParam = ACode;
  windows->sendMessage(form->Handle(), message);
}

void PostMainFormNotice(TQVBaseApp *AApp, int32_t ACode) {
  TQVBaseAppUIMgr *ui = AApp ? AApp->UI() : nullptr;
  TfrmAppBaseForm *form = ui ? ui->MainForm() : nullptr;
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  if (!form || !windows || !form->Handle())
    return;
  try {
    windows->postMessage(form->Handle(), {QuivetMainFormCmd, ACode, 0, {}});
  } catch (const std::exception &) {
    // A tree not updated now is updated by the next notice.
  }
}

void SendNoteListNotice(TQVBaseApp *AApp, TQVBaseQuivetUser *AUser) {
  TQVUIBaseFormMain *main = AUser ? AUser->UIMain() : nullptr;
  TQVUIBaseMain_Category *categories = main ? main->UICategory() : nullptr;
  TQVUIBaseMain_NoteList *list = main ? main->UINoteList() : nullptr;
  if (PCategoryTreeUIVirtualNode node = categories ? categories->FocusUICategory() : nullptr;
      node && list) {
    if (node->Category)
      list->UpdateValidNoteList(node->Category, nullptr);
    else
      list->UpdateAllValidNoteList();
  }
  SendMainFormNotice(AApp, QuivetMainFormCmd_UpdateUINoteList);
}

// The codes are handled in their order in one call to the UI thread, so the
// run waits for that thread once.
std::function<void()> TSyncRunNotices::Call(std::initializer_list<int32_t> ACodes) const {
  return [app = fRun.App(), user = fUser, codes = std::vector<int32_t>(ACodes)] {
    for (int32_t code : codes)
      Notify(app, user, code);
  };
}

void TSyncRunNotices::Send(std::initializer_list<int32_t> ACodes) {
  fRun.QVSync1(&fRun, Call(ACodes));
}

void TSyncRunNotices::UpdateCategories() {
  Send({QuivetMainFormCmd_UpdateUICategory});
}

void TSyncRunNotices::RefreshAll() {
  Send({QuivetMainFormCmd_RefreshUICategory, QuivetMainFormCmd_UpdateUINoteList});
}

void TSyncRunNotices::PlannedRefresh() {
  Send({QuivetMainFormCmd_UpdateUICategory, QuivetMainFormCmd_RefreshUICategory,
        QuivetMainFormCmd_UpdateUINoteList});
}

std::function<void()> TSyncRunNotices::RefreshAllCall() const {
  return Call({QuivetMainFormCmd_RefreshUICategory, QuivetMainFormCmd_UpdateUINoteList});
}

void TSyncRunNotices::Cycle(int32_t ADownloaded, bool ANotesLeft) {
  const uint32_t now = fClock.now();
  if (ADownloaded > 0 && (!fUpdated || now - fUpdateTick > NoticeGapTicks)) {
    fUpdated = true;
    fUpdateTick = now;
    UpdateCategories();
  }
  if (!ANotesLeft)
    return;
  if (!fRefreshStarted) {
    fRefreshStarted = true;
    fRefreshTick = now;
  } else if (now - fRefreshTick > NoticeGapTicks) {
    fRefreshTick = now;
    RefreshAll();
  }
}
