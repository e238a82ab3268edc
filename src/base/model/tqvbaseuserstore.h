// The accounts known on this machine, as every part of the client sees them.
//
// The account store knows the system database (the accounts' rows and the
// machine-wide settings), the account objects made in this process and the
// login history (one TRT_LoginUserInfo per stored account).  It is a
// per-kind store: LocalMaxID is the highest account local id handed out.
// The one concrete class is TQVUserStore (quivet_userstore.h).
#pragma once

#include "base/model/qvbase_userclass.h"
#include "base/model/tqvbaselocalobjectstore.h"

#include <QString>

#include <cstdint>
#include <memory>

class TQVBaseApp;
class TQVBaseLocalObjectsStore;
class TQVBaseQuivetUser;
class TQVBaseUser;
class TSQLite3Database;

class TQVBaseUserStore : public TQVBaseLocalObjectStore {
public:
  TQVBaseUserStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore)
      : TQVBaseLocalObjectStore(App, ALocalObjectsStore) {}

  // Path of the system database last opened.
  const QString &UserDBFile() const { return fUserDBFile; }
  void SetUserDBFile(const QString &AValue) { fUserDBFile = AValue; }
  int32_t UserCount() { return GetUserCount(); }
  int32_t QuivetUserCount() { return GetQuivetUserCount(); }

  virtual TQVBaseUser *GetUser(int32_t Index) {
    (void)Index;
    return nullptr;
  }
  virtual int32_t GetUserCount() { return 0; }
  virtual TQVBaseQuivetUser *GetQuivetUser(int32_t Index) {
    (void)Index;
    return nullptr;
  }
  virtual int32_t GetQuivetUserCount() { return 0; }
  virtual PRT_LoginUserInfo GetLoginHistoryUserInfo(int32_t Index) {
    (void)Index;
    return nullptr;
  }
  // A new open connection to the system database (ADBFile, or the default
  // file when empty), or null; the caller owns it.
  virtual std::unique_ptr<TSQLite3Database> OpenUserDB(const QString &ADBFile);
  virtual TQVBaseQuivetUser *QuivetUserByUserID(TSQLite3Database *AUserDB, int64_t AUserID) {
    (void)AUserDB;
    (void)AUserID;
    return nullptr;
  }
  virtual TQVBaseQuivetUser *NewQuivetUser(PRT_LoginUserInfo AUserinfo) {
    (void)AUserinfo;
    return nullptr;
  }
  virtual void RemoveQuivetUser(TQVBaseQuivetUser *AUser) { (void)AUser; }
  virtual int32_t GetLoginHistoryUserCount(TSQLite3Database *ADatabase) {
    (void)ADatabase;
    return 0;
  }

private:
  QString fUserDBFile;
};
