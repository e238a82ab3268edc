// The account store: every account that has signed in on this machine.
//
// The store owns the system database (Quivet.sdb under the data root), which
// holds one Users row per account and the Settings table of the machine-wide
// settings and of each account's sign-in kind (key user<UserID>.logintype).
// It keeps the account objects made in this process (fUsers, each under its
// user id text) and the login history (every Users row as a
// TRT_LoginUserInfo, keyed by the decimal local id).
//
// The system database is encrypted by the page codec with a key that comes
// from the registry value SystemDBKey of Software\Quivet\ and defaults to the
// key every earlier copy of the client wrote its file with.  The key, the
// tokens in the Users rows and every other secret are never logged.
//
// Opening (OpenUserDB):
//   open (create when missing) -> make tables, seed DB.Version -> add the
//   LoginName column when missing -> connection
//   A failure is logged (with SQLite's code, never the key) and then:
//     busy or locked by another connection  -> null, the file is untouched
//     not a database / corrupt (no key fits) -> the file (and its journal) is
//         set aside as "<file>.bad-<time>", a new empty database is made;
//         a second failure sets that aside too and answers null
//     any other failure (I/O, permissions)  -> null, the file is untouched
//   No database file is ever deleted.
//
// Local ids.  LocalMaxID is the highest account local id known (stored rows
// and ids handed out in this process).  Invariants:
//   1. A new account's local id is at least 1: 0 is what a sign-out stores
//      as "no automatic sign-in", so no account may ever have it.
//   2. Reloading the history never lowers LocalMaxID below an id already
//      handed out, so two accounts made before either is saved differ.
//
// Threads: the store is used on the UI thread; the id counter is atomic.
#pragma once

#include "base/model/qvbase_userclass.h"
#include "base/model/tqvbaseuserstore.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TSQLite3Database;

// Makes the concrete account object for an account store.
using TQuivetUserFactory = std::function<std::unique_ptr<TQVBaseQuivetUser>(TQVBaseUserStore *)>;

class TQVUserStore : public TQVBaseUserStore {
public:
  static constexpr const char *DefaultSystemDBKey = "{5C82E0D7-B4F9-4E61-8D25-3FA0C7E94B68}";
  static constexpr const char *SystemDBKeyRegistryKey = "Software\\Quivet\\";
  static constexpr const char *SystemDBKeyValueName = "SystemDBKey";

  TQVUserStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore,
               TQuivetUserFactory AMakeUser);
  ~TQVUserStore() override;

  TQVBaseUser *GetUser(int32_t Index) override;
  int32_t GetUserCount() override;
  TQVBaseQuivetUser *GetQuivetUser(int32_t Index) override;
  int32_t GetQuivetUserCount() override;
  PRT_LoginUserInfo GetLoginHistoryUserInfo(int32_t Index) override;
  std::unique_ptr<TSQLite3Database> OpenUserDB(const QString &ADBFile) override;
  TQVBaseQuivetUser *QuivetUserByUserID(TSQLite3Database *AUserDB, int64_t AUserID) override;
  TQVBaseQuivetUser *NewQuivetUser(PRT_LoginUserInfo AUserinfo) override;
  void RemoveQuivetUser(TQVBaseQuivetUser *AUser) override;
  int32_t GetLoginHistoryUserCount(TSQLite3Database *ADatabase) override;

  // Rebuilds the login history from AUserDB, or from an own connection to
  // UserDBFile when AUserDB is null.
  void LoadLoginHistoryUsersInfo(TSQLite3Database *AUserDB);
  bool IsLoginHistoryLoaded() const { return fLoginHistoryLoaded; }

  // How long a call on the UI thread waits for another connection's lock.
  void SetUIBusyTimeout(std::chrono::milliseconds ATimeout) { fUIBusyTimeout = ATimeout; }

  // The codec key of the system database (the registry value, or the default).
  static QByteArray SystemDBKey();

private:
  using TUserEntry = std::pair<QString, std::unique_ptr<TQVBaseQuivetUser>>;
  using THistoryEntry = std::pair<QString, std::unique_ptr<TRT_LoginUserInfo>>;

  QString DefaultSystemDBFile() const;
  std::unique_ptr<TSQLite3Database> OpenSystemDBFile(const QString &AFile, int &AError);
  bool InitializeSystemDB(TSQLite3Database &ADB);
  void AddLoginNameColumnWhenMissing(TSQLite3Database &ADB);
  bool SetAside(const QString &AFile);
  void LogFailure(const QString &AMsg);

  // AUserDB when the caller has a connection, else one opened into AOwned
  // (nullptr when the system database does not open).
  TSQLite3Database *GivenOrOpenedUserDB(TSQLite3Database *AUserDB,
                                        std::unique_ptr<TSQLite3Database> &AOwned);
  TQVBaseQuivetUser *FindUserByUserID(int64_t AUserID) const;
  TQVBaseQuivetUser *LoadUserRow(TSQLite3Database &ADB, int64_t AUserID);
  TQVBaseQuivetUser *AddUser(std::unique_ptr<TQVBaseQuivetUser> AUser);
  void EnsureLoginHistoryLoaded(TSQLite3Database *AUserDB);
  void ReadLoginHistory(TSQLite3Database &ADB);
  void AppendToLoginHistory(const TRT_LoginUserInfo &AUserinfo, int32_t ALocalID);
  int32_t NextAccountLocalID();

  TQuivetUserFactory fMakeUser;
  std::vector<TUserEntry> fUsers;
  std::vector<THistoryEntry> fLoginUserInfos;
  bool fLoginHistoryLoaded = false;
  std::atomic<int32_t> fHighestIssuedID{0};
  std::chrono::milliseconds fUIBusyTimeout{30000};
};
