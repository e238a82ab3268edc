// The user session: binds the signed-in account to the running client.
//
// It makes an account current at sign-in, opens its store and asks for the
// main window, arms the first sync and the quota refresh, signs out, locks
// and unlocks the local store (on command, when idle, when minimised), runs
// the timed and the user-requested syncs, empties and restores the trash and
// forces a new sign-in.  Windows are not reached directly: the session posts
// QuivetAppCmd commands to the command window and calls the UI manager's
// slots, which do nothing where no window exists (headless).
//
//   no user --Login(user)--> signed in (locked at once when a lock password
//      ^                      exists) --LockUser/UnLockUser--> ...
//      |  (an account whose store another process owns, or whose folder
//      |   cannot be locked or written, stays closed: no user, the sign-in
//      |   form and kAccountHeldElsewhere, kAccountUnlockable or
//      |   kAccountUnwritable shown)
//      +---- Logout / DoLogoutUserEvent / DoUserReloginEvent ----+
//
// Ideas a reader needs:
//   1. Everything runs on the UI thread, except TUpdateUserInfoThread, which
//      refreshes the account's quota on its own thread.  The session owns
//      those threads and joins them; an account it names outlives them
//      (the account store frees accounts after the session).
//   2. Idle time is measured with the session's TickClock against the tick
//      of the last user input, which the application's input filter reports
//      through NoteUserInput.  Tests drive both.
//   3. A user-initiated sign-out (DoLogoutUserEvent) hands the token back
//      to the service (tokenrevocation.h, on a thread the session owns like
//      the ones of idea 1) and clears the stored token: the next start
//      cannot sign the account in by itself, and the password is needed
//      again.  A forced re-login (token expired) keeps
//      the account's row but the token is already cleared by its caller.
//   4. The lock password's check value is LocalLockPasswordChecksum: a
//      salted PBKDF2 value.  An old value (MD5 hex of the password) still
//      opens the lock once; that check replaces it with the new form and
//      saves it.
//   5. Sign-out never stops half-way: each step swallows its own error.
//   6. Timer tasks end themselves when they find no current user.
//   7. The user's sync request (SyncUIEvent) is dropped only while a run
//      goes; one made while a submission is on its way up starts a run that
//      waits for the submission.  The timed and first sync (SyncEvent) is
//      skipped while a run goes or a submission is out.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseusersession.h"
#include "platform/tickclock.h"

#include <QString>

#include <memory>
#include <vector>

enum class TStoreRefusal;
class TQVBaseThread;

// The stored check value of a new local lock password; empty for a blank one.
QString LocalLockPasswordChecksum(const QString &APassword);

// TempDeletedUserSID without the entry ",<AUserID>," (every occurrence,
// also overlapping ones).
QString RemoveDeletedUserSID(const QString &AText, int64_t AUserID);

class TQVUserSession : public TQVBaseUserSession {
public:
  static constexpr int32_t FirstSyncNewAccountMs = 3000;
  static constexpr int32_t FirstSyncMs = 10000;
  static constexpr int32_t FirstUserInfoMs = 10000;
  static constexpr int32_t LogoutReloginMs = 1000;

  // AClock: the clock of the idle lock; nullptr for the system's.
  explicit TQVUserSession(TQVBaseApp *App, const qvplatform::TickClock *AClock = nullptr);
  ~TQVUserSession() override;

  // The application's input filter calls this on every key or mouse input.
  void NoteUserInput();
  uint32_t LastInputTick() const { return fLastInputTick; }

  TQVBaseQuivetUser *GetCurrentUser() override { return fCurrentUser; }
  void SetCurrentUser(TQVBaseQuivetUser *AValue) override { fCurrentUser = AValue; }
  void Login(TQVBaseQuivetUser *AUser) override;
  void Login() override;
  void Logout(TQVBaseQuivetUser *AUser) override;
  void DoLogoutUserEvent() override;
  void LockUser() override;
  void UnLockUser() override;
  bool CheckUserLocalPassword(TQVBaseQuivetUser *AUser, const QString &APassword) override;
  void SyncUIEvent(QObject *Sender) override;
  void StopSync(TQVBaseQuivetUser *AUser) override;
  void ScreenSnapShotEvent(QObject *Sender) override;
  void LockUserEvent(QObject *Sender) override;
  void DoCheckLockOnMin() override;
  void CheckCloudSpace() override;
  void UnLockUserEvent(QObject *Sender) override;
  void LogoutUserEvent(QObject *Sender) override;
  void DoAutoSyncTimerEvent(TNormalTimerTask *ATimerTask) override;
  void DoAutoLockTimerEvent(TNormalTimerTask *ATimerTask) override;
  void ForceUserRelogin(TQVBaseQuivetUser *AUser, int32_t ADelay) override;
  void ForceUserLogout(TQVBaseQuivetUser *AUser, int32_t ADelay) override;
  void EmptyTrashEvent(QObject *Sender) override;
  void RestoreAllTrashNoteEvent(QObject *Sender) override;
  TQVBaseQuivetUser *TryGetLastLoginQuivetUser(TSQLite3Database *AUserDB) override;

  void SyncEvent(QObject *Sender);
  void DoUserReloginEvent(TNormalTimerTask *ATimerTask);
  void DoUserFirstLoginSyncTimerEvent(TNormalTimerTask *ATimerTask);
  void DoUserFirstLoginGetUserInfoTimerEvent(TNormalTimerTask *ATimerTask);

  // What a person is told when the account is open in another program
  // (on this machine or another that shares its data folder).
  static inline const QString kAccountHeldElsewhere =
      QStringLiteral("该账户正在另一个程序或另一台电脑上使用，本程序未打开它。"
                     "请先在那里退出该账户，再在这里登录。");
  // ... and when the disk of the account's data folder refuses the lock
  // that keeps a second program out.
  static inline const QString kAccountUnlockable =
      QStringLiteral("该账户所在的磁盘不支持文件锁，本程序未打开它。");
  static inline const QString kAccountUnwritable =
      QStringLiteral("该账户的文件夹无法创建或写入，本程序未打开它。");

private:
  void TellAccountRefused(TStoreRefusal AWhy);
  void Post(uint32_t ACode, int32_t ALParam);
  void AddOneShotTask(int32_t AInterval, const QString &AHint, TNormalTimerEvent AEvent);
  bool IsFirstSyncOfAccount(TQVBaseQuivetUser *AUser);
  void CancelPendingRemoval(TQVBaseQuivetUser *AUser);
  bool IsAnyWindowShowing();
  void RefreshTrashViews(TQVBaseQuivetUser *AUser, bool AOnlyWhenTrashFocused);
  void ReapUserInfoThreads();
  void Log(const QString &AMsg);

  TQVBaseQuivetUser *fCurrentUser = nullptr;
  // Sign-ins so far: a relogin asked before the latest one is stale.
  uint64_t fSignIns = 0;
  qvplatform::TickClock fSystemClock;
  const qvplatform::TickClock *fClock;
  uint32_t fLastInputTick;
  std::vector<std::unique_ptr<TQVBaseThread>> fUserInfoThreads;
};
