// Keyed databases on disk: what reaches the database file and its journal,
// recovery of a transaction cut off by a crash, wrong keys, rekeying and the
// refusal of WAL.
#include "base/db/sqlite3wrap.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

constexpr int ReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
const std::string RightKey = "{5C82E0D7-B4F9-4E61-8D25-3FA0C7E94B68}";
const std::string OtherKey = "another key";
const QByteArray Marker = "MARKER-plain-text-of-a-row";
// The explicit length keeps the closing NUL: 15 characters and the NUL make the 16 bytes that open
// a plain SQLite file.
const QByteArray Header = QByteArray("SQLite format 3\0", 16);
// At a little over 1000 bytes a row this gives some 300 KB, about five pages even at page size
// 65536, so the small caches set below overflow.
constexpr int RowCount = 300;

// A file that can't be opened gives an empty array, which ExpectEncrypted rejects, so a missing
// file doesn't count as an encrypted one.
QByteArray FileBytes(const QString &Path) {
  QFile File(Path);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// An empty Key is passed as a null pointer with length 0, which opens the file without encryption.
bool OpenWith(TSQLite3Database &Db, const QString &Path, const std::string &Key) {
  return Db.Open(Path, ReadWriteCreate, Key.empty() ? nullptr : Key.data(), int(Key.size()));
}

QString QueryText(TSQLite3Database &Db, const QString &SQL) {
  auto Query = Db.Prepare(SQL);
  // Any result other than a row, errors included, gives a text that no caller expects.
  return Query->Step() == SQLITE_ROW ? Query->ColumnText(0) : QStringLiteral("<no row>");
}

// A database of RowCount rows, each holding Marker and 1000 random bytes, with
// page size PageSize.
void CreateFilled(const QString &Path, const std::string &Key, int PageSize) {
  TSQLite3Database Db;
  ASSERT_TRUE(OpenWith(Db, Path, Key));
  ASSERT_TRUE(Db.Execute(QStringLiteral("PRAGMA page_size=%1;").arg(PageSize)));
  ASSERT_TRUE(
      Db.Execute(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT, pad BLOB);")));
  ASSERT_TRUE(Db.BeginTransaction());
  auto Insert = Db.Prepare(QStringLiteral("INSERT INTO t(v, pad) VALUES(?, randomblob(1000));"));
  for (int i = 0; i < RowCount; ++i) {
    ASSERT_TRUE(Insert->BindText(1, QString::fromLatin1(Marker) + QString::number(i)));
    ASSERT_EQ(Insert->Step(), SQLITE_DONE);
    // A statement has to be reset before its parameters can be bound again.
    Insert->Reset();
  }
  Insert.reset();
  ASSERT_TRUE(Db.Commit());
  // SQLite ignores a page size it can't apply without an error, so the size in force is read back.
  ASSERT_EQ(QueryText(Db, QStringLiteral("PRAGMA page_size;")), QString::number(PageSize));
}

// The rows as CreateFilled wrote them, and a sound file.
void ExpectOriginalContent(TSQLite3Database &Db) {
  EXPECT_EQ(QueryText(Db, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
  // Ids start at 1 and the numbers after Marker at 0, hence id - 1: the row with id 1 holds Marker
  // followed by 0. A row with other text drops out of the count.
  EXPECT_EQ(QueryText(Db, QStringLiteral("SELECT count(*) FROM t WHERE v = '%1' || (id - 1);")
                              .arg(QString::fromLatin1(Marker))),
            QString::number(RowCount));
}

void ExpectEncrypted(const QByteArray &Bytes) {
  ASSERT_FALSE(Bytes.isEmpty());
  EXPECT_FALSE(Bytes.contains(Marker));
  EXPECT_FALSE(Bytes.contains(Header));
}

// The parameter is the page size. Each test gets a new fixture object and with it a fresh path.
class CodecPageSizeTest : public ::testing::TestWithParam<int> {
protected:
  QString Path = qvtest::makeTempDir(QStringLiteral("codec")) + QStringLiteral("/keyed.db");
};

// Updates every row inside a transaction and, while it is open, copies the
// journal; also rolls back a savepoint, which replays journal pages.
TEST_P(CodecPageSizeTest, FileAndJournalNeverHoldPlainText) {
  CreateFilled(Path, RightKey, GetParam());
  ExpectEncrypted(FileBytes(Path));

  TSQLite3Database Db;
  ASSERT_TRUE(OpenWith(Db, Path, RightKey));
  // Four pages can't hold the table, so changed pages are written to the database file before the
  // transaction ends, and the check of that file below covers them too.
  ASSERT_TRUE(Db.Execute(QStringLiteral("PRAGMA cache_size=4;")));
  ASSERT_TRUE(Db.BeginTransaction());
  ASSERT_TRUE(Db.Execute(QStringLiteral("SAVEPOINT s;")));
  ASSERT_TRUE(Db.Execute(QStringLiteral("UPDATE t SET v = 'gone';")));
  ASSERT_TRUE(Db.Execute(QStringLiteral("ROLLBACK TO s;")));
  ASSERT_TRUE(Db.Execute(QStringLiteral("UPDATE t SET v = v || '!';")));
  // Read while the transaction is open, since ending it removes the journal. The journal holds
  // pages as they were before the change, so unencrypted ones would show Marker.
  const QByteArray Journal = FileBytes(Path + QStringLiteral("-journal"));
  EXPECT_GT(Journal.size(), 2 * GetParam()) << "the journal holds page images";
  ExpectEncrypted(Journal);
  ExpectEncrypted(FileBytes(Path));
  ASSERT_TRUE(Db.Rollback());
  ExpectOriginalContent(Db);
  Db.Close();

  // The check above may have been served from the page cache; a new connection has to read and
  // decrypt the file.
  ASSERT_TRUE(OpenWith(Db, Path, RightKey));
  ExpectOriginalContent(Db);
}

// A writer killed inside its transaction, after it spilled changed pages into
// the file, leaves a hot journal; a wrong key must leave it alone, and the
// right key rolls it back.
TEST_P(CodecPageSizeTest, HotJournalOfAKilledWriterIsRolledBack) {
  CreateFilled(Path, RightKey, GetParam());
  const QByteArray Before = FileBytes(Path);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  // The child does no gtest checks, as their failures would be lost with its process; it reports
  // through its exit status.
  if (Child == 0) {
    TSQLite3Database Db;
    // Two cache pages force the UPDATE to spill changed pages into the file before any commit.
    const bool Written = OpenWith(Db, Path, RightKey) &&
                         Db.Execute(QStringLiteral("PRAGMA cache_size=2;")) &&
                         Db.BeginTransaction() &&
                         Db.Execute(QStringLiteral("UPDATE t SET v = 'half-written ' || id;"));
    // Ends the process with the transaction open. The destructor of Db doesn't run, so nothing
    // rolls back and the journal stays on disk.
    _exit(Written ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  const QString JournalPath = Path + QStringLiteral("-journal");
  ASSERT_TRUE(QFile::exists(JournalPath));
  ExpectEncrypted(FileBytes(JournalPath));
  ExpectEncrypted(FileBytes(Path));
  // Without spilled pages the rollback below would have nothing to undo and would prove nothing.
  ASSERT_NE(FileBytes(Path), Before) << "the writer spilled changed pages into the file";

  {
    TSQLite3Database Wrong;
    // The wrong key may show up at the open or only at the first statement that reads the file;
    // both are accepted. The scope closes this connection before the right key is tried.
    if (OpenWith(Wrong, Path, OtherKey)) {
      EXPECT_FALSE(Wrong.Execute(QStringLiteral("SELECT count(*) FROM t;")));
    }
  }
  ASSERT_TRUE(QFile::exists(JournalPath)) << "a wrong key discarded the hot journal";

  TSQLite3Database Db;
  ASSERT_TRUE(OpenWith(Db, Path, RightKey));
  // SQLite replays a hot journal at the first read of the database, at the latest in this call.
  ExpectOriginalContent(Db);
  Db.Close();
  EXPECT_FALSE(QFile::exists(JournalPath));
  // The file can match byte for byte because a page's key and IV depend only on the database key
  // and page number, so restored content encrypts to the same bytes.
  EXPECT_EQ(FileBytes(Path), Before);
}

// 512 and 65536 are the smallest and largest page sizes SQLite allows.
INSTANTIATE_TEST_SUITE_P(PageSizes, CodecPageSizeTest, ::testing::Values(512, 4096, 65536));

class CodecFileTest : public ::testing::Test {
protected:
  QString Path = qvtest::makeTempDir(QStringLiteral("codec")) + QStringLiteral("/db.db");
};

// Each wrong way of opening fails cleanly and leaves the file as it was.
TEST_F(CodecFileTest, MismatchedKeysGiveAFailedOpenOrStatement) {
  struct Case {
    std::string Written, Opened;
  };
  // In order: a keyed file with another key, a keyed file with no key, and a plain file with a
  // key.
  const Case Cases[] = {{RightKey, OtherKey}, {RightKey, ""}, {"", RightKey}};
  for (const Case &C : Cases) {
    // The cases share one path, so the file of the case before has to go first.
    QFile::remove(Path);
    CreateFilled(Path, C.Written, 4096);
    const QByteArray Before = FileBytes(Path);
    {
      TSQLite3Database Db;
      if (OpenWith(Db, Path, C.Opened)) {
        EXPECT_FALSE(Db.Execute(QStringLiteral("INSERT INTO t(v) VALUES('x');")));
        // To SQLite a file decrypted wrongly, or not at all, has no valid header, so it reports
        // that this isn't a database.
        EXPECT_EQ(Db.LastError(), SQLITE_NOTADB);
      }
    }
    EXPECT_EQ(FileBytes(Path), Before);
    TSQLite3Database Db;
    ASSERT_TRUE(OpenWith(Db, Path, C.Written));
    ExpectOriginalContent(Db);
  }
}

TEST_F(CodecFileTest, NoKeyOrNoLengthOpensPlain) {
  struct Case {
    const char *Key;
    int KeyLen;
  };
  // A key takes effect only with both a pointer and a positive length; a null pointer with length
  // 8 and a key with length -1 both open plain. Db.Open is called directly because OpenWith can't
  // express these pairs.
  const Case Cases[] = {{nullptr, 0}, {nullptr, 8}, {"key", 0}, {"key", -1}};
  for (const Case &C : Cases) {
    QFile::remove(Path);
    TSQLite3Database Db;
    ASSERT_TRUE(Db.Open(Path, ReadWriteCreate, C.Key, C.KeyLen));
    ASSERT_TRUE(Db.Execute(QStringLiteral("CREATE TABLE t(v);")));
    Db.Close();
    EXPECT_TRUE(FileBytes(Path).startsWith(Header)) << C.KeyLen;
  }
}

TEST_F(CodecFileTest, KeyedConnectionNeverUsesWal) {
  CreateFilled(Path, RightKey, 4096);
  TSQLite3Database Db;
  ASSERT_TRUE(OpenWith(Db, Path, RightKey));
  EXPECT_EQ(QueryText(Db, QStringLiteral("PRAGMA journal_mode=WAL;")), QStringLiteral("delete"));
  // In exclusive locking mode SQLite can run WAL without shared memory, so this route to WAL needs
  // a check of its own.
  ASSERT_TRUE(Db.Execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE;")));
  const QString Mode = QueryText(Db, QStringLiteral("PRAGMA journal_mode=WAL;"));
  const bool Refused =
      Mode != QStringLiteral("wal") || !Db.Execute(QStringLiteral("INSERT INTO t(v) VALUES('x');"));
  EXPECT_TRUE(Refused);
  EXPECT_FALSE(QFile::exists(Path + QStringLiteral("-wal")));

  // The counterpart: a connection without a key still gets WAL, so the refusal is tied to the key.
  const QString PlainPath = Path + QStringLiteral(".plain");
  TSQLite3Database Plain;
  ASSERT_TRUE(OpenWith(Plain, PlainPath, ""));
  EXPECT_EQ(QueryText(Plain, QStringLiteral("PRAGMA journal_mode=WAL;")), QStringLiteral("wal"));
  EXPECT_TRUE(Plain.Execute(QStringLiteral("CREATE TABLE w(x); INSERT INTO w VALUES(1);")));
}

TEST_F(CodecFileTest, RekeyInEveryDirection) {
  struct Step {
    std::string From, To;
  };
  // Each step starts from the key the step before ended with, so one file goes from plain to
  // keyed, to another key and back to plain.
  const Step Steps[] = {{"", RightKey}, {RightKey, OtherKey}, {OtherKey, ""}};
  CreateFilled(Path, "", 4096);
  for (const Step &S : Steps) {
    TSQLite3Database Db;
    ASSERT_TRUE(OpenWith(Db, Path, S.From));
    ASSERT_TRUE(Db.Rekey(S.To.empty() ? nullptr : S.To.data(), int(S.To.size()))) << Db.LastError();
    ExpectOriginalContent(Db);
    // Writes through the connection that did the rekeying, to show that it goes on with the new
    // key and not the old.
    ASSERT_TRUE(Db.Execute(QStringLiteral("UPDATE t SET v = v;")));
    Db.Close();

    const QByteArray Bytes = FileBytes(Path);
    // Header and Marker must be readable exactly when the new key is empty.
    EXPECT_EQ(Bytes.startsWith(Header), S.To.empty());
    EXPECT_EQ(Bytes.contains(Marker), S.To.empty());
    TSQLite3Database Old;
    if (OpenWith(Old, Path, S.From)) {
      EXPECT_FALSE(Old.Execute(QStringLiteral("SELECT count(*) FROM t;")));
    }
    Old.Close();
    ASSERT_TRUE(OpenWith(Db, Path, S.To));
    ExpectOriginalContent(Db);
  }
  // Only the database itself may remain: a leftover journal or temporary copy would raise the
  // count.
  EXPECT_EQ(QDir(QFileInfo(Path).absolutePath()).entryList(QDir::Files).size(), 1)
      << "no copy left behind";
}

TEST_F(CodecFileTest, RekeyRefusesWhileAStatementIsLive) {
  CreateFilled(Path, RightKey, 4096);
  TSQLite3Database Db;
  ASSERT_TRUE(OpenWith(Db, Path, RightKey));
  // Preparing the statement is enough to block the rekeying; it is never stepped.
  auto Live = Db.Prepare(QStringLiteral("SELECT 1;"));
  EXPECT_FALSE(Db.Rekey(nullptr, 0));
  EXPECT_EQ(Db.LastError(), SQLITE_MISUSE);
  Live.reset();
  Db.Close();
  // The refused call asked for a plain file, so the file must still be encrypted.
  ExpectEncrypted(FileBytes(Path));
}

// A keyed file written by an earlier build (page size 1024, ten pages): it
// must keep opening with its key, read the same rows, and refuse other keys.
TEST_F(CodecFileTest, FileWrittenByAnEarlierBuildReadsTheSame) {
  const QString Fixture = QStringLiteral(QVTEST_BASE_DATA "/keyed-1024.db");
  // Works on a copy, so the stored fixture stays unchanged whatever the test does.
  ASSERT_TRUE(QFile::copy(Fixture, Path));
  const QByteArray Before = FileBytes(Path);
  {
    TSQLite3Database Db;
    ASSERT_TRUE(OpenWith(Db, Path, RightKey));
    EXPECT_EQ(QueryText(Db, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    // Rebuilds the expected text of each row: 100 zero bytes give 200 hex digits, turned into ab
    // 100 times and cut to 150 + id characters. Row 1 has 151 of them and row 40 has 190, within
    // the 200 available.
    EXPECT_EQ(
        QueryText(Db, QStringLiteral("SELECT count(*) FROM t WHERE v = 'row-' || id || '-' || "
                                     "substr(replace(hex(zeroblob(100)), '00', 'ab'), 1, "
                                     "150 + id);")),
        QStringLiteral("40"));
  }
  for (const std::string &Wrong : {OtherKey, std::string()}) {
    TSQLite3Database Db;
    if (OpenWith(Db, Path, Wrong)) {
      EXPECT_FALSE(Db.Execute(QStringLiteral("SELECT count(*) FROM t;")));
      EXPECT_EQ(Db.LastError(), SQLITE_NOTADB);
    }
  }
  EXPECT_EQ(FileBytes(Path), Before);
}

} // namespace
