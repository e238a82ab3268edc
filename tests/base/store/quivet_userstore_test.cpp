// Account store on real encrypted files: lookup across stores, local ids, files
// set aside when unreadable, busy databases, and the schema upgrade.
#include "fakes_user.h"

#include "base/db/sqlite3wrap.h"
#include "base/store/quivet_userstore.h"
#include "platform/registry.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the account store against encrypted SQLite files on disk. The fixture keeps one FakeApp and
// one file path for a whole test, so a second store from NewStore stands for the next program
// start over the same file. Tests prepare or inspect that file through OpenUserDB, through a
// separate OpenRaw connection or as plain bytes, and then check what a store makes of it.
// Connections are closed before the bytes are read or the next store opens, except where a held
// lock is the point of the test. The key test runs without the fixture and changes the registry
// value the key comes from.
std::unique_ptr<TQVBaseQuivetUser> MakeFakeUser(TQVBaseUserStore *AStore) {
  return std::make_unique<FakeQuivetUser>(AStore);
}

// Only names the file. Nothing here creates the AppData folder, so WriteAll and OpenRaw make it
// themselves, and OpenUserDB has to cope when it comes first.
QString NewDBFile() {
  return qvtest::makeTempDir(QStringLiteral("sysdb")) + QStringLiteral("/AppData/Quivet.sdb");
}

// A file that can't be opened reads as empty, so a test looking for text that must be absent has
// to assert first that there are bytes at all.
QByteArray ReadAll(const QString &AFile) {
  QFile file(AFile);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because a fatal gtest assertion needs that. A failed one leaves only this function,
// and the caller carries on.
void WriteAll(const QString &AFile, const QByteArray &ABytes) {
  QDir().mkpath(QFileInfo(AFile).absolutePath());
  QFile file(AFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(ABytes), ABytes.size());
}

// Matches the full file name plus a suffix, such as Quivet.sdb.bad-1, in the same folder. The
// result holds bare names, so callers must add the folder again.
QStringList SetAsideFiles(const QString &ADBFile) {
  const QFileInfo info(ADBFile);
  return info.dir().entryList({info.fileName() + QStringLiteral(".bad-*")}, QDir::Files);
}

// A connection of its own, keyed like the store's (or with AKey).
std::unique_ptr<TSQLite3Database> OpenRaw(const QString &AFile,
                                          const QByteArray &AKey = TQVUserStore::SystemDBKey()) {
  // SQLite can create the file but not the folder it lies in.
  QDir().mkpath(QFileInfo(AFile).absolutePath());
  auto db = std::make_unique<TSQLite3Database>();
  // EXPECT rather than ASSERT, as the function returns a value. After a failed open the caller
  // still gets an object, not null.
  EXPECT_TRUE(db->Open(AFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, AKey.constData(),
                       static_cast<int>(AKey.size())));
  return db;
}

// Gives a null string when the key has no row. Parameters count from 1 and columns from 0.
QString SettingValue(TSQLite3Database &ADB, const QString &AKey) {
  auto statement = ADB.Prepare(QStringLiteral("SELECT Value FROM Settings WHERE Key=?"));
  statement->BindText(1, AKey);
  return statement->Step() == SQLITE_ROW ? statement->ColumnText(0) : QString();
}

// Name, nickname and token are built from the account, so a test can work out what to expect:
// "first" gives "token-of-first".
TRT_LoginUserInfo SignInResult(int64_t AUserID, const QString &AAccount) {
  TRT_LoginUserInfo info;
  info.UserID = AUserID;
  info.LoginAccount = AAccount;
  info.Name = AAccount + QStringLiteral("-unique");
  info.NickName = AAccount + QStringLiteral("-nick");
  info.AuthToken = QStringLiteral("token-of-") + AAccount;
  info.LoginType = loginWeixin;
  info.TotalQuota = 1000;
  info.UsedQuota = 10;
  return info;
}

class UserStoreTest : public ::testing::Test {
protected:
  // The store gets a pointer to the fixture's fApp and must not outlive it. Setting the path opens
  // nothing yet by itself; tests call OpenUserDB or a lookup.
  std::unique_ptr<TQVUserStore> NewStore() {
    auto store = std::make_unique<TQVUserStore>(&fApp, nullptr, MakeFakeUser);
    store->SetUserDBFile(fDBFile);
    return store;
  }

  FakeApp fApp;
  QString fDBFile = NewDBFile();
};

} // namespace

// The inner block ends the first store and its connection, so what the second store finds can only
// have come from the file.
TEST_F(UserStoreTest, AnAccountSavedEncryptedIsFoundAgainByTheNextStore) {
  {
    auto store = NewStore();
    auto db = store->OpenUserDB(fDBFile);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(SettingValue(*db, QStringLiteral("DB.Version")), QStringLiteral("5.0"));
    TRT_LoginUserInfo info = SignInResult(1234, QStringLiteral("alice@example.com"));
    TQVBaseQuivetUser *user = store->NewQuivetUser(&info);
    ASSERT_NE(user, nullptr);
    user->SaveChanges(db.get(), true);
    EXPECT_TRUE(static_cast<FakeQuivetUser *>(user)->Saved());
  }
  const QByteArray bytes = ReadAll(fDBFile);
  ASSERT_FALSE(bytes.isEmpty());
  // An unencrypted database begins with this header. The account and the token must not be
  // readable either.
  EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
  EXPECT_FALSE(bytes.contains("alice@example.com"));
  EXPECT_FALSE(bytes.contains("token-of-"));

  auto store = NewStore();
  ASSERT_EQ(store->GetLoginHistoryUserCount(nullptr), 1);
  const PRT_LoginUserInfo entry = store->GetLoginHistoryUserInfo(0);
  EXPECT_EQ(entry->LocalID, 1);
  EXPECT_EQ(entry->UserID, 1234);
  EXPECT_EQ(entry->LoginAccount, QStringLiteral("alice@example.com"));
  EXPECT_EQ(entry->LoginType, loginWeixin);
  EXPECT_EQ(entry->AuthToken, QStringLiteral("token-of-alice@example.com"));

  // Id 0 must find nobody, because it is also what a stored row without a usable user id reports.
  EXPECT_EQ(store->QuivetUserByUserID(nullptr, 0), nullptr);
  TQVBaseQuivetUser *user = store->QuivetUserByUserID(nullptr, 1234);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->LocalID(), 1);
  EXPECT_EQ(user->QuivetNickName(), QStringLiteral("alice@example.com-nick"));
  EXPECT_EQ(user->LoginAccount(), QStringLiteral("alice@example.com"));
  EXPECT_EQ(user->TotalQuota(), 1000);
  // The same pointer and a count of 1 show that a repeated lookup reuses the object and makes no
  // second one.
  EXPECT_EQ(store->QuivetUserByUserID(nullptr, 1234), user);
  EXPECT_EQ(store->GetQuivetUserCount(), 1);
}

TEST_F(UserStoreTest, NewAccountsNeverGetTheNoAutoSignInIdNorShareAnId) {
  auto store = NewStore();
  TRT_LoginUserInfo first = SignInResult(11, QStringLiteral("first"));
  TRT_LoginUserInfo second = SignInResult(22, QStringLiteral("second"));
  // Made before anything loaded the history, and neither saved.
  TQVBaseQuivetUser *a = store->NewQuivetUser(&first);
  // No row holds the first account's id yet, so the second id has to take the unsaved account into
  // account.
  TQVBaseQuivetUser *b = store->NewQuivetUser(&second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->LocalID(), 1);
  EXPECT_EQ(b->LocalID(), 2);
  for (int i = 0; i < store->GetLoginHistoryUserCount(nullptr); ++i)
    EXPECT_GT(store->GetLoginHistoryUserInfo(i)->LocalID, 0);
}

TEST_F(UserStoreTest, ANewAccountFollowsTheHighestStoredId) {
  {
    // The temporary store is gone at the end of this statement, so the connection must work
    // without it.
    auto db = NewStore()->OpenUserDB(fDBFile);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->Execute(QStringLiteral(
        "INSERT INTO Users(id,UserID,NickName) VALUES(1,'101','a'),(3,'abc','c'),(2,'102','b')")));
  }
  auto store = NewStore();
  ASSERT_EQ(store->GetLoginHistoryUserCount(nullptr), 3);
  // Index 2 is id 3 although that row was inserted second, so the history is in id order.
  EXPECT_EQ(store->GetLoginHistoryUserInfo(2)->UserID, 0); // id 3 holds letters: no user id
  TRT_LoginUserInfo info = SignInResult(404, QStringLiteral("fourth"));
  TQVBaseQuivetUser *user = store->NewQuivetUser(&info);
  ASSERT_NE(user, nullptr);
  // The highest stored id is 3, so the new account gets 4, and it is counted in the history before
  // it is saved.
  EXPECT_EQ(user->LocalID(), 4);
  EXPECT_EQ(store->GetLoginHistoryUserCount(nullptr), 4);
}

TEST_F(UserStoreTest, AnUnreadableFileIsSetAsideAndReplacedNeverDeleted) {
  const struct {
    const char *what;
    std::function<void(const QString &)> make;
  } cases[] = {
      {"bytes that are no database", [](const QString &f) { WriteAll(f, QByteArray(8192, 'x')); }},
      {"a database written with another key",
       [](const QString &f) {
         // This connection closes when the lambda returns, before the bytes are read for
         // comparison.
         auto db = OpenRaw(f, QByteArray("another key"));
         ASSERT_TRUE(db->Execute(QStringLiteral("CREATE TABLE Kept(x)")));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = NewDBFile();
    c.make(file);
    const QByteArray before = ReadAll(file);
    auto store = NewStore();
    auto db = store->OpenUserDB(file);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(SettingValue(*db, QStringLiteral("DB.Version")), QStringLiteral("5.0"));
    const QStringList aside = SetAsideFiles(file);
    ASSERT_EQ(aside.size(), 1);
    // The renamed file must match the original byte for byte, so its content can still be
    // recovered with the right key.
    EXPECT_EQ(ReadAll(QFileInfo(file).dir().filePath(aside.first())), before);
    EXPECT_FALSE(fApp.LogLines().filter(QStringLiteral("set aside")).isEmpty());
  }
}

// A lock held by someone else is no sign of damage, so the file must be neither set aside nor
// changed.
TEST_F(UserStoreTest, ABusyDatabaseIsLeftAloneAndTheOpenFails) {
  ASSERT_NE(NewStore()->OpenUserDB(fDBFile), nullptr);
  const QByteArray before = ReadAll(fDBFile);
  auto holder = OpenRaw(fDBFile);
  ASSERT_TRUE(holder->Execute(QStringLiteral("BEGIN EXCLUSIVE")));

  auto store = NewStore();
  // A short wait keeps the test quick, since the lock is not released while the store tries.
  store->SetUIBusyTimeout(std::chrono::milliseconds(50));
  EXPECT_EQ(store->OpenUserDB(fDBFile), nullptr);
  EXPECT_TRUE(SetAsideFiles(fDBFile).isEmpty());
  EXPECT_FALSE(fApp.LogLines().filter(QStringLiteral("did not open")).isEmpty());

  ASSERT_TRUE(holder->Execute(QStringLiteral("ROLLBACK")));
  holder.reset();
  EXPECT_EQ(ReadAll(fDBFile), before);
  // The same store succeeds once the lock is gone, so an earlier failure is not remembered.
  EXPECT_NE(store->OpenUserDB(fDBFile), nullptr);
}

TEST_F(UserStoreTest, AnOlderUsersTableGainsTheLoginNameColumn) {
  {
    // Written with the store's own key, so the file opens normally and is upgraded in place, not
    // set aside.
    auto db = OpenRaw(fDBFile);
    ASSERT_TRUE(db->Execute(QStringLiteral(
        "CREATE TABLE Users (id INTEGER PRIMARY KEY,UserID TEXT NOT NULL,NickName TEXT)")));
  }
  auto db = NewStore()->OpenUserDB(fDBFile);
  ASSERT_NE(db, nullptr);
  // SQLite refuses to prepare a query that names an unknown column, so an empty table is enough to
  // prove the column exists.
  EXPECT_TRUE(db->Execute(QStringLiteral("SELECT LoginName FROM Users")));
}

TEST(UserStoreKey, TheRegistryValueReplacesTheDefaultKey) {
  const QString key = QString::fromLatin1(TQVUserStore::SystemDBKeyRegistryKey);
  const QString name = QString::fromLatin1(TQVUserStore::SystemDBKeyValueName);
  EXPECT_EQ(TQVUserStore::SystemDBKey(), QByteArray(TQVUserStore::DefaultSystemDBKey));
  qvplatform::Registry registry;
  ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, key, name, QStringLiteral("k2")));
  EXPECT_EQ(TQVUserStore::SystemDBKey(), QByteArray("k2"));
  // The default must apply again after this write. A leftover "k2" would also change the key
  // OpenRaw takes as its default argument in later tests.
  ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, key, name, QString()));
  EXPECT_EQ(TQVUserStore::SystemDBKey(), QByteArray(TQVUserStore::DefaultSystemDBKey));
}
