// The user session (see tqvusersession.h).
#include "session/tqvusersession.h"

#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapphotkey.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/bases/tqvuibasemain_category.h"
#include "base/bases/tqvuibasemain_notelist.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/model/tqvbasethread.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/tsystemsettings.h"
#include "base/settings/tusersettings.h"
#include "base/store/notecipher.h"
#include "platform/quivetappcmd.h"
#include "session/tokenrevocation.h"

#include <exception>

namespace {

// Carries one account from sign-in to sign-out through fCurrentUser, which the lock, sync and
// trash handlers test before acting. Login opens the account's store first and makes the account
// current only when the store is not refused; it then posts window commands and arms one-shot
// timer tasks for the first sync and the user info. Logout works through guarded steps and clears
// the pointer last. fSignIns lets a delayed relogin notice a newer sign-in, and fUserInfoThreads
// keeps the background threads until they have finished or the session ends.
const QString kUserSessionSource = QStringLiteral("quivet.usersession");

// Long enough to read twice: the sign-in the person asked for did not open.
constexpr int32_t AccountRefusedHintMs = 8000;

// One step of a sign-out: its failure must not stop the next one.
template <typename F> void Guarded(F &&AStep) {
  // Both handlers are empty, so control simply goes on after the call. A step that throws midway
  // leaves its own remaining lines undone, which is why callers wrap small steps one by one.
  try {
    AStep();
  } catch (const std::exception &) {
  } catch (...) {
  }
}

// Freed at once, as the windows of the account's notes are: a window whose
// close was posted would still be the manager's when the next account
// signs in, and would never be freed when the run ends first.
void FreeMainForm(TQVBaseAppUIMgr &AUI) {
  // The shared pointer is cleared before the delete, so code that looks up MainForm while the
  // window is being destroyed finds null. Deleting a null pointer does nothing, so a missing
  // window needs no test.
  TfrmAppBaseForm *main = AUI.BaseUIData().MainForm;
  AUI.BaseUIData().MainForm = nullptr;
  delete main;
}

// Marks the task finished instead of freeing it, because the timer handlers that call this may
// still use the task afterwards. Null is accepted.
void EndTask(TNormalTimerTask *ATask) {
  if (!ATask)
    return;
  ATask->IsLoop = false;
  ATask->ActiveStatus = TimerTaskFinished;
}

// Refreshes the account's quota and names on its own thread.
class TUpdateUserInfoThread : public TQVBaseThread {
public:
  // AUser is borrowed, not owned, and must stay alive until the thread has been joined.
  TUpdateUserInfoThread(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
      : TQVBaseThread(App), fUser(AUser) {}
  // The join has to happen in this destructor: once it returns, the derived part is gone, while
  // Execute may still be reading fUser. The stop request goes out before the wait.
  ~TUpdateUserInfoThread() override {
    NotifyTerminate();
    WaitFor();
  }

protected:
  void Execute() override {
    try {
      if (fUser)
        fUser->UpdateUserMetaInfo(this);
    } catch (const std::exception &) {
      // A refused sign-in shows at the next sync, which asks for a new one.
    }
  }

private:
  TQVBaseQuivetUser *fUser;
};

} // namespace

QString LocalLockPasswordChecksum(const QString &APassword) {
  return MakeNotePasswordVerifier(APassword);
}

QString RemoveDeletedUserSID(const QString &AText, int64_t AUserID) {
  // The commas on both sides keep an ID from matching inside a longer one: for 7 the entry is
  // ",7,", which does not occur in ",17,71,". A hit shrinks to one comma, so the neighbours stay
  // separated: ",5,7,9," becomes ",5,9,". Each replacement shortens the text, so the loop ends.
  const QString entry = QLatin1Char(',') + QString::number(AUserID) + QLatin1Char(',');
  QString text = AText;
  // One pass misses overlapping entries (",7,7," leaves ",7,"): repeat.
  for (qsizetype at = text.indexOf(entry); at >= 0; at = text.indexOf(entry))
    text.replace(at, entry.size(), QStringLiteral(","));
  return text;
}

// Members are initialised in declaration order, so fClock is set before fLastInputTick reads it;
// swapping the two in the class would read an unset pointer. Idle time starts counting at
// construction.
TQVUserSession::TQVUserSession(TQVBaseApp *App, const qvplatform::TickClock *AClock)
    : TQVBaseUserSession(App), fClock(AClock ? AClock : &fSystemClock),
      fLastInputTick(fClock->now()) {}

TQVUserSession::~TQVUserSession() {
  fUserInfoThreads.clear(); // each joins
}

void TQVUserSession::NoteUserInput() {
  fLastInputTick = fClock->now();
}

void TQVUserSession::Post(uint32_t ACode, int32_t ALParam) {
  if (App())
    App()->PostMessage(qvplatform::QuivetAppCmd, int32_t(ACode), ALParam);
}

void TQVUserSession::Log(const QString &AMsg) {
  if (App())
    App()->QVLog(kUserSessionSource, AMsg, true, 0);
}

void TQVUserSession::AddOneShotTask(int32_t AInterval, const QString &AHint,
                                    TNormalTimerEvent AEvent) {
  // Without an application or a task the event is silently dropped. Arming comes last, when the
  // handler and the one-shot flag are in place.
  PNormalTimerTask task = App() ? App()->AddTimerTask(AInterval, AHint) : nullptr;
  if (!task)
    return;
  task->IsLoop = false;
  task->OnTimerEvent = std::move(AEvent);
  task->ActiveStatus = TimerTaskArmed;
}

void TQVUserSession::Login(TQVBaseQuivetUser *AUser) {
  if (!AUser)
    return;
  Log(QStringLiteral("User Login:") + AUser->QuivetUserIDStr());
  // Initialize must run before Refusal is read. Up to that test no session state has changed, so a
  // refused sign-in leaves fCurrentUser and fSignIns as they were.
  TQVBaseLocalObjectsStore *store = AUser->LocalStore();
  if (store)
    store->Initialize();
  // An account without a store counts as not refused: it becomes current, and the sign-in then
  // stops at the store test below.
  if (const TStoreRefusal refusal = store ? store->Refusal() : TStoreRefusal::None;
      refusal != TStoreRefusal::None) {
    TellAccountRefused(refusal);
    return;
  }
  // Set before the lock step further down, because LockUser works on fCurrentUser and not on a
  // parameter.
  fCurrentUser = AUser;
  ++fSignIns;
  if (!store)
    return;
  // The theme, toolbar and lock decisions below depend on the account's settings, so they are
  // loaded first.
  AUser->LoadUserSetting();
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  PUserSettings settings = AUser->UserSetting();
  if (ui && settings)
    ui->SetUITheme(settings->Theme);
  // The password test matters: for an account without one, LockUser would open the lock settings
  // form. Locking comes before the main window is asked for.
  if (AUser->HasLocalLockPassword())
    LockUser();
  // In tray mode the main window is not asked for. Without a UI manager the command is still
  // posted.
  if (!ui || !ui->IsInTrayMode())
    Post(qvplatform::QuivetAppCmd_ShowMainForm, 0);
  if (settings && settings->IsShowToolbarForm)
    Post(qvplatform::QuivetAppCmd_ShowToolBar, 0);
  // An account that has not synced yet waits 3000 ms, one that has waits 10000 ms.
  AddOneShotTask(IsFirstSyncOfAccount(AUser) ? FirstSyncNewAccountMs : FirstSyncMs,
                 QStringLiteral("FirstLoginSync"),
                 [this](PNormalTimerTask ATask) { DoUserFirstLoginSyncTimerEvent(ATask); });
  AddOneShotTask(FirstUserInfoMs, QStringLiteral("FirstLoginUserInfo"),
                 [this](PNormalTimerTask ATask) { DoUserFirstLoginGetUserInfoTimerEvent(ATask); });
  if (App() && App()->GetHotKeyMgr())
    App()->GetHotKeyMgr()->UpdateHotKeys(AUser);
  // Reached only after the store was accepted, so a refused sign-in leaves the account on the
  // removal list.
  CancelPendingRemoval(AUser);
}

// The account stays closed here: two processes on one store would each
// take the other's new files for leftovers, and a folder that cannot be
// locked cannot keep a second one out.  The person signs in again once the
// other program has closed it, or the folder can be written.
void TQVUserSession::TellAccountRefused(TStoreRefusal AWhy) {
  // Any reason other than the two named here ends as kAccountUnlockable; the caller has already
  // ruled out None.
  const QString &notice = AWhy == TStoreRefusal::HeldElsewhere ? kAccountHeldElsewhere
                          : AWhy == TStoreRefusal::Unwritable  ? kAccountUnwritable
                                                               : kAccountUnlockable;
  Log(QStringLiteral("the account is not opened here: ") + notice);
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  if (!ui)
    return;
  // The form is shown first because the hint takes LoginForm, read after this call, as its window.
  ui->ShowAppLoginForm();
  ui->ShowAppMsgHint(notice, AccountRefusedHintMs, ui->BaseUIData().LoginForm);
}

bool TQVUserSession::IsFirstSyncOfAccount(TQVBaseQuivetUser *AUser) {
  TQVBaseLocalObjectsStore *store = AUser->LocalStore();
  TQVBaseLocalCategoryStore *categories = store ? store->Categories() : nullptr;
  PRT_Category defaultPrivate = categories ? categories->GetDefaultPrivate() : nullptr;
  // A missing store, category store or default category counts as a first sync too. Otherwise the
  // empty remote ID of the default private category decides.
  return !defaultPrivate || defaultPrivate->RemoteInfo.QuivetRemoteID.isEmpty();
}

void TQVUserSession::CancelPendingRemoval(TQVBaseQuivetUser *AUser) {
  if (!App())
    return;
  TSystemSettings &system = App()->SystemSettings();
  const QString text = RemoveDeletedUserSID(system.TempDeletedUserSID, AUser->QuivetUserID());
  // An unchanged text means the account was not listed, and the database write is skipped.
  if (text == system.TempDeletedUserSID)
    return;
  system.TempDeletedUserSID = text;
  if (TQVBaseUserStore *store = App()->UserStore())
    SaveSystemSettingsToDB(system, *store);
}

void TQVUserSession::Login() {
  // The form appears only while nobody is signed in, so a relogin has to sign the account out
  // before calling this.
  if (!fCurrentUser && App() && App()->UI())
    App()->UI()->ShowAppLoginForm();
}

void TQVUserSession::Logout(TQVBaseQuivetUser *AUser) {
  if (!AUser)
    return;
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  // Each step has its own guard, so a failed settings save still lets the sync stop, the store be
  // saved and the window go.
  Guarded([&] { AUser->SaveUserSetting(); });
  Guarded([&] {
    if (ui && ui->MainForm())
      ui->MainForm()->HideForm(nullptr);
  });
  // Sync is told to stop and the UI to log out before SaveChanges, so whatever they leave in the
  // store is part of that save.
  Guarded([&] { StopSync(AUser); });
  Guarded([&] {
    if (ui)
      ui->DoLogout(AUser);
  });
  Guarded([&] {
    if (TQVBaseLocalObjectsStore *store = AUser->DefLocal())
      store->SaveChanges();
  });
  // The main window shows and edits this account's store: left standing,
  // the next sign-in would show it again, to whoever signs in.
  Guarded([&] {
    if (ui)
      FreeMainForm(*ui);
  });
  Guarded([&] {
    if (App() && App()->GetHotKeyMgr())
      App()->GetHotKeyMgr()->UpdateHotKeys(nullptr);
  });
  // AUser may be another account than the current one; the current one then stays set.
  if (AUser == fCurrentUser)
    fCurrentUser = nullptr;
}

void TQVUserSession::DoLogoutUserEvent() {
  if (App()) {
    // The last login is reset and saved before the account itself is touched, so this does not
    // depend on how the steps below fare.
    App()->SystemSettings().LastLoginUserEntityID = 0;
    if (TQVBaseUserStore *store = App()->UserStore())
      SaveSystemLastLoginToDB(App()->SystemSettings(), *store);
  }
  if (TQVBaseQuivetUser *user = fCurrentUser) {
    // The revocation needs the token, so it must start before ClearAuthToken. The separate guards
    // make sure the token is cleared even when the revocation cannot start. A null result means
    // there is no thread to keep.
    Guarded([&] {
      ReapUserInfoThreads();
      if (std::unique_ptr<TQVBaseThread> revocation =
              StartTokenRevocation(App(), user->AuthToken()))
        fUserInfoThreads.push_back(std::move(revocation));
    });
    Guarded([&] { user->ClearAuthToken(); });
    Logout(user);
  }
  fCurrentUser = nullptr;
  // Signing out does not change fSignIns, so the task runs after 1000 ms unless a new sign-in
  // raises the count first.
  ForceUserRelogin(nullptr, LogoutReloginMs);
}

void TQVUserSession::LockUser() {
  if (!fCurrentUser)
    return;
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  // Without a password the person is asked to set one and nothing is locked:
  // CheckUserLocalPassword refuses every password when no check value is stored, so such a lock
  // could not be opened through it.
  if (!fCurrentUser->HasLocalLockPassword()) {
    if (ui)
      ui->ShowUserLockSettingForm(fCurrentUser);
    return;
  }
  // Only the window part depends on the UI manager; the account is locked without one as well.
  if (ui) {
    ui->DoLockUserUI(fCurrentUser);
    ui->DoUpdateTrayMode(trayLocked);
  }
  fCurrentUser->LocalLock();
}

void TQVUserSession::UnLockUser() {
  if (fCurrentUser && App() && App()->UI())
    App()->UI()->TryAskUnlockLocalUser();
}

bool TQVUserSession::CheckUserLocalPassword(TQVBaseQuivetUser *AUser, const QString &APassword) {
  if (!AUser)
    return false;
  const QString stored = AUser->LocalPasswordChecksum();
  // With no stored value every password fails, the empty one included.
  if (stored.isEmpty())
    return false;
  // A salted value cannot be compared as text with a fresh one, since the salt differs, so it has
  // its own check. Only other values reach the MD5 comparison.
  if (IsNotePasswordVerifier(stored))
    return CheckNotePasswordVerifier(stored, APassword);
  if (StringMD5Hex(APassword) != stored)
    return false;
  // The old unsalted form opened the lock: store the salted one instead.
  PUserSettings settings = AUser->UserSetting();
  // The answer does not hang on this upgrade: with no settings or an empty new value, the old
  // value stays and the password is still accepted.
  const QString upgraded = LocalLockPasswordChecksum(APassword);
  if (settings && !upgraded.isEmpty()) {
    settings->LocalPasswordCheckSum = upgraded;
    SaveUserLockToDB(*settings, AUser->LocalStore());
  }
  return true;
}

// Only a run going holds back the user's request.  The save the button
// makes hands the edited note to a submission on its way up; the run this
// request starts waits for that submission at the agent's gate, then reads
// the service in full.
void TQVUserSession::SyncUIEvent(QObject *Sender) {
  (void)Sender;
  if (!fCurrentUser)
    return;
  TQVBaseQuivetSyncAgent *agent = fCurrentUser->SyncAgent();
  if (agent && agent->SyncMainThread())
    return;
  // Clearing the last update time is what makes the coming run read in full. It happens after the
  // test above, so a dropped request leaves the time alone.
  if (PUserSettings settings = fCurrentUser->UserSetting())
    settings->LastRemoteMetaLastUpdateTime.clear();
  Post(qvplatform::QuivetAppCmd_Sync, 1);
}

void TQVUserSession::SyncEvent(QObject *Sender) {
  (void)Sender;
  if (!fCurrentUser || fCurrentUser->IsSyncing())
    return;
  // Open edits are saved before the sync command is posted, so the run can take them along.
  Guarded([&] {
    TQVUIBaseFormMain *main = fCurrentUser->UIMain();
    if (main && main->UIEditor())
      main->UIEditor()->SaveCurrentNote(false);
  });
  // One guard per editor: a failed save skips neither the other editors nor the sync.
  for (int32_t i = 0; i < fCurrentUser->UINoteEditorCount(); ++i)
    Guarded([&] {
      if (TQVUIBaseEditor *editor = fCurrentUser->GetUINoteEditor(i))
        editor->SaveCurrentNote(false);
    });
  Post(qvplatform::QuivetAppCmd_Sync, 2);
}

void TQVUserSession::StopSync(TQVBaseQuivetUser *AUser) {
  if (AUser)
    AUser->StopSyncQuivet();
}

void TQVUserSession::ScreenSnapShotEvent(QObject *Sender) {
  (void)Sender;
  // The session is no editor: the capture goes into a new note.
  Post(qvplatform::QuivetAppCmd_CaptureScreen, qvplatform::CaptureFromNoEditor);
}

void TQVUserSession::LockUserEvent(QObject *Sender) {
  (void)Sender;
  if (fCurrentUser)
    LockUser();
}

void TQVUserSession::UnLockUserEvent(QObject *Sender) {
  (void)Sender;
  if (fCurrentUser)
    UnLockUser();
}

void TQVUserSession::LogoutUserEvent(QObject *Sender) {
  (void)Sender;
  // Posted instead of called: Logout deletes the main window, which could be the sender whose
  // handler is still running.
  Post(qvplatform::QuivetAppCmd_Logout, 0);
}

bool TQVUserSession::IsAnyWindowShowing() {
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  if (!ui)
    return false;
  const auto showing = [](TfrmAppBaseForm *AForm) { return AForm && AForm->IsFormShowing(); };
  if (showing(ui->MainForm()))
    return true;
  bool any = false;
  // A throwing check leaves the flag false, so that editor counts as not showing; the loop stops
  // at the first visible one.
  for (int32_t i = 0; i < ui->SingleNoteEditorCount() && !any; ++i)
    Guarded([&] { any = showing(ui->GetSingleNoteEditor(i)); });
  return any;
}

void TQVUserSession::DoCheckLockOnMin() {
  if (!fCurrentUser)
    return;
  PUserSettings settings = fCurrentUser->UserSetting();
  // A LockOnMin of 0 turns this off. The password test keeps LockUser from opening its settings
  // form when the person merely minimised a window.
  if (!settings || settings->LockOnMin == 0 || fCurrentUser->IsLocalLocked() ||
      !fCurrentUser->HasLocalLockPassword() || IsAnyWindowShowing())
    return;
  LockUserEvent(nullptr);
}

void TQVUserSession::CheckCloudSpace() {
  TQVBaseUserSession::CheckCloudSpace();
  if (fCurrentUser)
    fCurrentUser->CheckCloudSpace();
}

void TQVUserSession::DoAutoSyncTimerEvent(TNormalTimerTask *ATimerTask) {
  if (fCurrentUser)
    SyncEvent(nullptr);
  else
    EndTask(ATimerTask);
}

void TQVUserSession::DoAutoLockTimerEvent(TNormalTimerTask *ATimerTask) {
  if (!fCurrentUser) {
    EndTask(ATimerTask);
    return;
  }
  // The password was removed while the task was running. Control still goes on, and the last test
  // below keeps the account from being locked.
  if (!fCurrentUser->HasLocalLockPassword() && ATimerTask) {
    EndTask(ATimerTask);
    ATimerTask->OnTimerEvent = nullptr; // the run in progress keeps its copy
  }
  if (fCurrentUser->IsLocalLocked())
    return;
  // Unsigned subtraction stays right when the tick counter wraps: last input at 0xFFFFFFF0 and now
  // at 0x10 gives 32. The task's own Interval is the idle limit, and it must be exceeded: with
  // 60000, an idle time of 60000 does not lock and 60001 does.
  const uint32_t idle = fClock->now() - fLastInputTick;
  if (!ATimerTask || idle <= uint32_t(ATimerTask->Interval))
    return;
  if (fCurrentUser->HasLocalLockPassword())
    LockUserEvent(nullptr);
}

void TQVUserSession::ForceUserRelogin(TQVBaseQuivetUser *AUser, int32_t ADelay) {
  (void)AUser;
  // Someone who signed in meanwhile (again after a sign-out, say) asked for
  // nothing: the task would sign them out.
  AddOneShotTask(ADelay, QStringLiteral("UserRelogin"),
                 [this, signIns = fSignIns](PNormalTimerTask ATask) {
                   // Armed at count 3, the task does nothing once a further sign-in has made it 4.
                   if (signIns == fSignIns)
                     DoUserReloginEvent(ATask);
                 });
}

void TQVUserSession::ForceUserLogout(TQVBaseQuivetUser *AUser, int32_t ADelay) {
  (void)AUser;
  (void)ADelay;
}

void TQVUserSession::DoUserReloginEvent(TNormalTimerTask *ATimerTask) {
  (void)ATimerTask;
  if (fCurrentUser)
    Logout(fCurrentUser);
  Login();
}

void TQVUserSession::DoUserFirstLoginSyncTimerEvent(TNormalTimerTask *ATimerTask) {
  (void)ATimerTask;
  SyncEvent(nullptr);
}

void TQVUserSession::ReapUserInfoThreads() {
  // Erasing destroys the thread object, which joins it; taking only finished threads keeps the UI
  // thread from waiting on a running one.
  std::erase_if(fUserInfoThreads,
                [](const std::unique_ptr<TQVBaseThread> &AThread) { return AThread->Finished(); });
}

void TQVUserSession::DoUserFirstLoginGetUserInfoTimerEvent(TNormalTimerTask *ATimerTask) {
  (void)ATimerTask;
  // Done before the user test, so finished threads are released even when nobody is signed in.
  ReapUserInfoThreads();
  if (!fCurrentUser)
    return;
  auto thread = std::make_unique<TUpdateUserInfoThread>(App(), fCurrentUser);
  if (thread->Start())
    fUserInfoThreads.push_back(std::move(thread));
}

void TQVUserSession::RefreshTrashViews(TQVBaseQuivetUser *AUser, bool AOnlyWhenTrashFocused) {
  // AUser must be non-null and have a local store; both trash commands check this before calling.
  TQVUIBaseFormMain *main = AUser->UIMain();
  if (!main)
    return;
  TQVUIBaseMain_Category *tree = main->UICategory();
  if (!tree)
    return;
  // The tree is refreshed in either mode; the note list follows only when a category has the focus
  // and, if asked for, that category is the trash.
  tree->RefreshUICategoryTree();
  PCategoryTreeUIVirtualNode focus = tree->FocusUICategory();
  if (!focus || !focus->Category || !main->UINoteList())
    return;
  TQVBaseLocalCategoryStore *categories = AUser->LocalStore()->Categories();
  if (AOnlyWhenTrashFocused && focus->Category != categories->GetTrash())
    return;
  main->UINoteList()->UpdateValidNoteList(focus->Category, nullptr);
  main->UINoteList()->RefreshUINoteList();
}

void TQVUserSession::EmptyTrashEvent(QObject *Sender) {
  (void)Sender;
  TQVBaseQuivetUser *user = fCurrentUser;
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  TQVBaseLocalObjectsStore *store = user ? user->LocalStore() : nullptr;
  // The question comes last, so nobody is asked to confirm something that cannot be done. Without
  // a UI manager the trash is emptied unasked.
  if (!store || !store->Categories() || !store->Notes() ||
      (ui && !ui->TryAskUserConfirmEmptyTrash()))
    return;
  PRT_Category trash = store->Categories()->GetTrash();
  if (!trash)
    return;
  // The notes are gathered in a separate list first, because the walk follows the trash's own
  // sibling links, which a deletion may change. Encrypted notes are left out and stay in the
  // trash.
  TNoteNodeList plain;
  for (PRT_NoteNode node = trash->Notes.FirstNote; node; node = node->NextSibling)
    if (node->Note && !node->Note->RemoteInfo.IsEncrypted)
      AddNoteNode(plain, node->Note);
  store->Notes()->DeleteNotes(&plain);
  store->Notes()->SaveChanges(nullptr, &plain);
  // SaveChanges takes the same list, so it can be cleared only after that call.
  ClearNoteNodeList(plain);
  RefreshTrashViews(user, true);
}

void TQVUserSession::RestoreAllTrashNoteEvent(QObject *Sender) {
  (void)Sender;
  TQVBaseQuivetUser *user = fCurrentUser;
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  TQVBaseLocalObjectsStore *store = user ? user->LocalStore() : nullptr;
  PUserSettings settings = user ? user->UserSetting() : nullptr;
  // Settings are required here, unlike when emptying the trash, because the confirmation reads its
  // flag from them.
  if (!store || !store->Categories() || !store->Notes() || !settings)
    return;
  if (ui && !ui->TryAskUserConfirm(QStringLiteral("ConfirmRestoreAllNotes"),
                                   settings->DialogConfirm.DoOnRestoreAllNotes))
    return;
  PRT_Category trash = store->Categories()->GetTrash();
  if (!trash)
    return;
  // Encrypted notes are included here, so everything in the trash is restored.
  TNoteNodeList all;
  for (PRT_NoteNode node = trash->Notes.FirstNote; node; node = node->NextSibling)
    if (node->Note)
      AddNoteNode(all, node->Note);
  store->Notes()->RestoreDeletedNotes(&all);
  // Stored at once, as 还原 of chosen notes and 清空回收站 store theirs: an
  // end of the program before the next sync would put them back.
  store->Notes()->SaveChanges(nullptr, &all);
  ClearNoteNodeList(all);
  // Restored notes may belong to whichever category has the focus, so the list is refreshed for
  // any category, not just the trash.
  RefreshTrashViews(user, false);
}

TQVBaseQuivetUser *TQVUserSession::TryGetLastLoginQuivetUser(TSQLite3Database *AUserDB) {
  TQVBaseUserStore *store = App() ? App()->UserStore() : nullptr;
  if (!store)
    return nullptr;
  const TSystemSettings &system = App()->SystemSettings();
  // The remembered login counts only for the same SID it was stored under; a negative entity ID
  // means there is none.
  if (system.LastLoginUserSID != App()->GetCurrentUserSid() || system.LastLoginUserEntityID < 0)
    return nullptr;
  const int32_t count = store->GetLoginHistoryUserCount(AUserDB);
  for (int32_t i = 0; i < count; ++i) {
    PRT_LoginUserInfo entry = store->GetLoginHistoryUserInfo(i);
    // The history entry is found by its local ID, but the account is then fetched by the entry's
    // UserID; the two must not be mixed up.
    if (!entry || entry->LocalID != system.LastLoginUserEntityID)
      continue;
    TQVBaseQuivetUser *user = store->QuivetUserByUserID(AUserDB, entry->UserID);
    // The history fills in the login type only when the account does not know its own.
    if (user && user->LoginType() == loginUnknown)
      user->SetLoginType(entry->LoginType);
    return user;
  }
  return nullptr;
}
