// The session that binds the current account to the application: sign-in
// and sign-out, the local lock, the sync and lock timers.  The one concrete
// class belongs to the account services; callers hold this base.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// Links the application, the account store and a sign-in callback, and leaves sign-in, locking,
// sync and timer work to a derived class. The application is fixed at construction, while the
// store and the callback are set later, so both can still be empty when a method runs. The base
// keeps the callback but does not call it.
class QObject;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVBaseUserStore;
class TSQLite3Database;
struct TNormalTimerTask;

using TOnLoginEvent = std::function<void(TQVBaseQuivetUser *AUser)>;

class TQVBaseUserSession {
public:
  explicit TQVBaseUserSession(TQVBaseApp *App) : fApp(App) {}
  virtual ~TQVBaseUserSession() = default;
  TQVBaseUserSession(const TQVBaseUserSession &) = delete;
  TQVBaseUserSession &operator=(const TQVBaseUserSession &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseUserStore *UserStore() const { return fUserStore; }
  void SetUserStore(TQVBaseUserStore *AValue) { fUserStore = AValue; }
  const TOnLoginEvent &OnLogin() const { return fOnLogin; }
  // There is one slot, so a new handler replaces the earlier one, and an empty function removes
  // it. Calling an empty std::function throws, so test OnLogin() before the call.
  void SetOnLogin(TOnLoginEvent AValue) { fOnLogin = std::move(AValue); }
  TQVBaseQuivetUser *CurrentUser() { return GetCurrentUser(); }

  virtual TQVBaseQuivetUser *GetCurrentUser() { return nullptr; }
  // Drops the value, and GetCurrentUser answers null, so a derived class must override the two
  // together for CurrentUser() to return what was set.
  virtual void SetCurrentUser(TQVBaseQuivetUser *AValue) { (void)AValue; }
  virtual void Login(TQVBaseQuivetUser *AUser) = 0;
  virtual void Login() = 0;
  virtual void Logout(TQVBaseQuivetUser *AUser) = 0;
  virtual void DoLogoutUserEvent() = 0;
  virtual void LockUser() = 0;
  virtual void UnLockUser() = 0;
  virtual bool CheckUserLocalPassword(TQVBaseQuivetUser *AUser, const QString &APassword) = 0;
  virtual void SyncUIEvent(QObject *Sender) = 0;
  virtual void StopSync(TQVBaseQuivetUser *AUser) = 0;
  virtual void ScreenSnapShotEvent(QObject *Sender) = 0;
  virtual void LockUserEvent(QObject *Sender) = 0;
  virtual void DoCheckLockOnMin() = 0;
  virtual void CheckCloudSpace() {}
  virtual void UnLockUserEvent(QObject *Sender) = 0;
  virtual void LogoutUserEvent(QObject *Sender) = 0;
  virtual void DoAutoSyncTimerEvent(TNormalTimerTask *ATimerTask) = 0;
  virtual void DoAutoLockTimerEvent(TNormalTimerTask *ATimerTask) = 0;
  virtual void ForceUserRelogin(TQVBaseQuivetUser *AUser, int32_t ADelay) = 0;
  virtual void ForceUserLogout(TQVBaseQuivetUser *AUser, int32_t ADelay) = 0;
  virtual void EmptyTrashEvent(QObject *Sender) = 0;
  virtual void RestoreAllTrashNoteEvent(QObject *Sender) = 0;
  // Null means that no account was found, which is the answer unless a derived class looks one up.
  virtual TQVBaseQuivetUser *TryGetLastLoginQuivetUser(TSQLite3Database *AUserDB) {
    (void)AUserDB;
    return nullptr;
  }

private:
  // Not owned: the defaulted destructor leaves the store alive.
  TQVBaseUserStore *fUserStore = nullptr;
  TOnLoginEvent fOnLogin;
  TQVBaseApp *fApp;
};
