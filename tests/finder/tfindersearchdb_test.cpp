// The indexer's parts in one process: request parsing, the database path
// checks, the update worker's batches and pending scan, and searches.
#include "finder/tfindersearchdb.h"
#include "finder/tsearchtask.h"
#include "finder/tsearchtaskthread.h"
#include "finder/tupdatetaskthread.h"

#include "base/db/sqlite3wrap.h"
#include "finderfixture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(SearchRequestTest, ParsesLikeTheClientWritesIt) {
  struct Case {
    const char *text;
    int session;
    std::vector<int> ids;
    bool idsValid;
    const char *keyword;
  };
  const Case cases[] = {
      {"5;;word", 5, {}, true, "word"},
      {"5;,12,40,;word", 5, {12, 40}, true, "word"},
      {"5;12,40;a;b", 5, {12, 40}, true, "a;b"},
      {"5;12", 5, {}, true, ""},
      {"x;;word", 0, {}, true, "word"},
      {"12abc;;w", 0, {}, true, "w"},
      {"-3;;w", -3, {}, true, "w"},
      {"5;1) OR (1=1;w", 5, {}, false, "w"},
      {"5;1,,2;w", 5, {}, false, "w"},
      {"5;0;w", 5, {}, false, "w"},
      {"5;99999999999;w", 5, {}, false, "w"},
      {"7;;中文", 7, {}, true, "中文"},
  };
  for (const Case &c : cases) {
    const auto task = ParseSearchRequest(QByteArray(c.text));
    ASSERT_TRUE(task) << c.text;
    EXPECT_EQ(task->SearchSession, c.session) << c.text;
    EXPECT_EQ(task->NotesIDValid, c.idsValid) << c.text;
    if (c.idsValid) {
      EXPECT_EQ(task->NotesID, c.ids) << c.text;
    }
    EXPECT_EQ(task->SearchText, QString::fromUtf8(c.keyword)) << c.text;
  }
  EXPECT_FALSE(ParseSearchRequest("no separator"));
}

TEST(SearchRequestTest, AnswersStayWithinTheBoundAndKeepEveryId) {
  EXPECT_EQ(SearchResultTexts(7, {}, 1022), QList<QByteArray>{"7;0"});
  EXPECT_EQ(SearchResultTexts(7, {12, 40}, 1022), QList<QByteArray>{"7;12,40,"});
  const QList<QByteArray> split = SearchResultTexts(7, {1, 22, 333, 4444}, 10);
  EXPECT_EQ(split, (QList<QByteArray>{"7;1,22,", "7;333,", "7;4444,"}));
}

class SearchDBTest : public ::testing::Test {
protected:
  TestAccount account = TestAccount::Make();
  TFinderSearchDB db{account.DataRoot};
};

TEST_F(SearchDBTest, OpensOnlyDatabasesInsideAnAccountFolder) {
  const QString outside = qvtest::makeTempDir(QStringLiteral("outside"));
  QDir().mkpath(outside + QStringLiteral("/Data"));
  const QString linked = account.DataRoot + QStringLiteral("linked");
  QDir().mkpath(linked);
  ASSERT_EQ(symlink(QFile::encodeName(outside + QStringLiteral("/Data")).constData(),
                    QFile::encodeName(linked + QStringLiteral("/Data")).constData()),
            0);
  const QString linkAccount = account.DataRoot + QStringLiteral("linkdb");
  QDir().mkpath(linkAccount + QStringLiteral("/Data"));
  ASSERT_EQ(
      symlink(QFile::encodeName(outside + QStringLiteral("/Data/QVSearch.db")).constData(),
              QFile::encodeName(linkAccount + QStringLiteral("/Data/QVSearch.db")).constData()),
      0);
  const QString refused[] = {
      outside + QStringLiteral("/Data/QVSearch.db"),
      account.AccountFolder + QStringLiteral("Data/../Data/QVSearch.db"),
      account.AccountFolder + QStringLiteral("Data/Other.db"),
      account.AccountFolder + QStringLiteral("QVSearch.db"),
      QStringLiteral("Data/QVSearch.db"),
      linked + QStringLiteral("/Data/QVSearch.db"),
      linkAccount + QStringLiteral("/Data/QVSearch.db"),
      QString(),
  };
  for (const QString &path : refused)
    EXPECT_FALSE(db.OpenSearchDB(path).Accepted) << qPrintable(path);
  EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/Data/QVSearch.db")));
  const TSearchDBOpenResult opened = db.OpenSearchDB(account.DatabasePath());
  EXPECT_TRUE(opened.Accepted && opened.Exists && !opened.IndexBuilt);
  EXPECT_EQ(QFile::permissions(account.DatabasePath()) & 0x0077, 0) << "0600";
}

TEST_F(SearchDBTest, UpdateWorkerRegistersIndexesClearsAndEnds) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  TUpdateTaskThread updates(db, {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  for (int id = 1; id <= 100; ++id)
    updates.QueueUpdateTask(id, utkRegister);
  updates.QueueUpdateTask(3, utkRegister); // already registered: no second row
  for (int id = 1; id <= 99; ++id)
    account.WriteNote(id, QStringLiteral("<p>note %1 body</p>").arg(id));
  // Note 100 has no body file: it stays pending, yet the worker ends.
  updates.QueueUpdateTask(0, utkIndexBuilt);
  updates.QueueUpdateTask(0, 0);
  updates.QueueUpdateTask(0, 5);
  ASSERT_TRUE(qvtest::waitUntil([&] { return !updates.IsBusy(); }));
  EXPECT_TRUE(db.OpenSearchDB(account.DatabasePath()).IndexBuilt);
  EXPECT_EQ(db.PendingNotes(10, {}), std::vector<int>{100});
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("")).value().size(), 99u);
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("NOTE 42 ")), std::vector<int>{42});
  EXPECT_EQ(db.SearchNotes({41, 42}, QStringLiteral("note 4_")), (std::vector<int>{41, 42}));

  updates.QueueUpdateTask(42, utkClear);
  updates.QueueUpdateTask(4242, utkClear); // no row: nothing happens
  ASSERT_TRUE(qvtest::waitUntil([&] { return !updates.IsBusy(); }));
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("note 42 ")), std::vector<int>{});
}

TEST_F(SearchDBTest, TextReadForAnEarlierDatabaseIsNotStoredInTheNext) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t before = db.CurrentLocation().Generation;
  const TestAccount other = TestAccount::Make();
  EXPECT_TRUE(db.OpenSearchDB(other.DatabasePath()).PathChanged);
  EXPECT_FALSE(db.StoreNoteText(before, 1, 10, QStringLiteral("stale")));
  EXPECT_TRUE(db.StoreNoteText(db.CurrentLocation().Generation, 1, 10, QStringLiteral("fresh")));
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("stale")), std::vector<int>{});
}

TEST_F(SearchDBTest, AnUnreadableDatabaseAnswersEmpty) {
  QFile junk(account.DatabasePath());
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write(QByteArray(4096, 'j'));
  junk.close();
  EXPECT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  std::vector<QByteArray> answers;
  int ends = 0;
  {
    TSearchTaskThread searches(
        db, [&](const QByteArray &text) { answers.push_back(text); }, [&] { ++ends; });
    EXPECT_TRUE(searches.QueueSearchRequest("4;;word"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return ends > 0; }));
  }
  EXPECT_EQ(answers, std::vector<QByteArray>{"4;0"});
}

} // namespace
