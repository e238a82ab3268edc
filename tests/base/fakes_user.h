// Fakes of the account and application bases for tests.
//
// FakeApp is an application with no windows and no timer: it records every
// log line and posted message so a test can look at them.  FakeQuivetUser
// is an account whose SaveChanges writes its own row of the system database
// the way the real account object does, so the account store can be tested
// on real files.
#pragma once

#include "base/account/tquivetuser.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_userclass.h"
#include "base/model/tqvbaseuserstore.h"
#include "stubquivetuser.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <tuple>
#include <vector>

class FakeApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return fRunMode; }
  void SetAppUIRunMode(int16_t AValue) override { fRunMode = AValue; }
  TQVBaseUserLogin *GetUserLogin() override { return UserLogin; }
  TQVBaseUserLogin *UserLogin = nullptr;

  void QVLog(const QString &ASourceFileName, const QString &AMsg, bool AIsLogOnRelease,
             int32_t AMsgFlag) override {
    std::lock_guard<std::mutex> lock(fLock);
    fLogLines << QStringLiteral("[%1]%2").arg(ASourceFileName, AMsg);
    TQVBaseApp::QVLog(ASourceFileName, AMsg, AIsLogOnRelease, AMsgFlag);
  }

  QStringList LogLines() {
    std::lock_guard<std::mutex> lock(fLock);
    return fLogLines;
  }

private:
  std::mutex fLock;
  QStringList fLogLines;
  int16_t fRunMode = 0;
};

class FakeQuivetUser : public StubQuivetUser {
public:
  explicit FakeQuivetUser(TQVBaseUserStore *AUserStore) : StubQuivetUser(AUserStore) {}
  ~FakeQuivetUser() override {
    if (UserStore())
      UserStore()->RemoveQuivetUser(this);
  }

  QString GetAppV9LogFilename() override { return fLogFileName; }
  void SetAppV9LogFilename(const QString &AValue) override { fLogFileName = AValue; }
  TLocalLockStatus GetLocalLockStatus() override { return fLockStatus; }

  // Writes the account's row and its sign-in kind.
  void SaveChanges(TSQLite3Database *AUserDB, bool AKeepLogin) override {
    auto row = AUserDB->Prepare(QStringLiteral(
        "INSERT OR REPLACE INTO Users(id,UserID,NickName,LoginName,UniqueName,IsVip,TotalQuota,"
        "UsedQuota,MaxFileSize,AuthToken,UserSID) VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
    row->BindInt(1, LocalID());
    row->BindText(2, QuivetUserIDStr());
    row->BindText(3, QuivetNickName());
    row->BindText(4, LoginAccount());
    row->BindText(5, QuivetUniqueName());
    row->BindInt(6, IsVip() ? 1 : 0);
    row->BindInt64(7, TotalQuota());
    row->BindInt64(8, UsedQuota());
    row->BindInt64(9, MaxFileSize());
    row->BindText(10, AKeepLogin ? AuthToken() : QString());
    row->BindText(11, UserSID());
    fSaved = row->Step() == SQLITE_DONE;
    auto kind = AUserDB->Prepare(
        QStringLiteral("INSERT OR REPLACE INTO Settings(Key, Value) VALUES(?, ?)"));
    kind->BindText(1, QStringLiteral("user%1.logintype").arg(QuivetUserIDStr()));
    kind->BindText(2, LoginTypeName(LoginType()));
    fSaved = fSaved && kind->Step() == SQLITE_DONE;
  }
  void SaveUpdateChanges(TSQLite3Database *AUserDB) override { SaveChanges(AUserDB, true); }
  bool HasLocalLockPassword() override { return !fChecksum.isEmpty(); }
  void LocalUnlock() override { fLockStatus = lockNone; }
  void ClearLocalLock() override { fLockStatus = lockNone; }
  void LocalLock() override { fLockStatus = locked; }

  QString GetLocalPasswordChecksum() override { return fChecksum; }
  TQVBaseQuivetSyncAgent *GetSyncAgent() override { return fSyncAgent; }
  void ClearAuthToken() override { SetAuthToken({}); }
  void UpdateLoginInfo(PRT_LoginUserInfo AUserinfo) override {
    CopyLoginUserInfo(*this, AUserinfo);
  }

  void SetChecksum(const QString &AValue) { fChecksum = AValue; }
  void SetFakeSyncAgent(TQVBaseQuivetSyncAgent *AValue) { fSyncAgent = AValue; }
  bool Saved() const { return fSaved; }

private:
  QString fLogFileName;
  QString fChecksum;
  TLocalLockStatus fLockStatus = lockNone;
  TQVBaseQuivetSyncAgent *fSyncAgent = nullptr;
  bool fSaved = false;
};
