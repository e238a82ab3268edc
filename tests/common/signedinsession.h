// A user session that only answers who is signed in: the suites that hand
// something to "the signed-in account" set User and need nothing else.
#pragma once

#include "base/bases/tqvbaseusersession.h"

namespace qvtest {

class SignedInSession : public TQVBaseUserSession {
public:
  using TQVBaseUserSession::TQVBaseUserSession;
  TQVBaseQuivetUser *GetCurrentUser() override { return User; }
  void Login(TQVBaseQuivetUser *) override {}
  void Login() override {}
  void Logout(TQVBaseQuivetUser *) override {}
  void DoLogoutUserEvent() override {}
  void LockUser() override {}
  void UnLockUser() override {}
  bool CheckUserLocalPassword(TQVBaseQuivetUser *, const QString &) override { return false; }
  void SyncUIEvent(QObject *) override {}
  void StopSync(TQVBaseQuivetUser *) override {}
  void ScreenSnapShotEvent(QObject *) override {}
  void LockUserEvent(QObject *) override {}
  void DoCheckLockOnMin() override {}
  void UnLockUserEvent(QObject *) override {}
  void LogoutUserEvent(QObject *) override {}
  void DoAutoSyncTimerEvent(TNormalTimerTask *) override {}
  void DoAutoLockTimerEvent(TNormalTimerTask *) override {}
  void ForceUserRelogin(TQVBaseQuivetUser *, int32_t) override {}
  void ForceUserLogout(TQVBaseQuivetUser *, int32_t) override {}
  void EmptyTrashEvent(QObject *) override {}
  void RestoreAllTrashNoteEvent(QObject *) override {}
  TQVBaseQuivetUser *User = nullptr;
};

} // namespace qvtest
