// The indexer's parts in one process: request parsing, the database path
// checks, the update worker's batches and pending scan, and searches.
#include "finder/keywordmatch.h"
#include "finder/noterowmap.h"
#include "finder/phrasesearch.h"
#include "finder/tfindersearchdb.h"
#include "finder/tnotebodyfile.h"
#include "finder/trigramphrase.h"
#include "finder/tsearchtask.h"
#include "finder/tsearchtaskthread.h"
#include "finder/tupdatetaskthread.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "finderfixture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <random>
#include <set>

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
  EXPECT_EQ(SearchResultTexts(-3, {2147483647, 5}, 14),
            (QList<QByteArray>{"-3;2147483647,", "-3;5,"}));

  // Every note of a large account: each answer full up to the bound, and
  // the ids read back in order, each once.
  std::vector<int> every(50000);
  std::iota(every.begin(), every.end(), 1);
  std::vector<int> readBack;
  for (const QByteArray &text : SearchResultTexts(12, every, 1022)) {
    ASSERT_TRUE(text.startsWith("12;") && text.endsWith(',')) << text.left(20).constData();
    ASSERT_LE(text.size(), 1022);
    for (const QByteArray &piece : text.mid(3).split(','))
      if (!piece.isEmpty())
        readBack.push_back(piece.toInt());
  }
  EXPECT_EQ(readBack, every);
}

// Which keywords the index answers alone: those of three or more
// characters that it folds as LIKE does, as one quoted phrase.
TEST(TrigramPhraseTest, OnlyKeywordsFoldedAsLikeAnswerFromTheIndexAlone) {
  sqlite3 *memory = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &memory), SQLITE_OK);
  const struct {
    const char *keyword;
    const char *phrase;
  } cases[] = {
      {"memo", "\"memo\""},
      {"Tag Memo 2%_\\", "\"Tag Memo 2%_\\\""},
      {"a \"hi\"", "\"a \"\"hi\"\"\""},
      {"会议纪要", "\"会议纪要\""},
      {"😀👍!", "\"😀👍!\""},
      {"me", ""},
      {"école", ""},
      {"ÉCOLE", ""},
      {"σας", ""},
      {"odd \xEF\xBF\xBD", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ExactPhraseQuery(memory, QString::fromUtf8(c.keyword)), QString::fromUtf8(c.phrase))
        << c.keyword;
  sqlite3_close(memory);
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
  // The bodies are on disk before the worker can see a task: one written
  // after its registration would be indexed or not as the threads meet.
  // Note 100 has no body file: it stays pending, yet the worker ends.
  for (int id = 1; id <= 99; ++id)
    account.WriteNote(id, QStringLiteral("<p>note %1 body</p>").arg(id));
  TUpdateTaskThread updates(db, {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  for (int id = 1; id <= 100; ++id)
    updates.QueueUpdateTask(id, utkRegister);
  updates.QueueUpdateTask(3, utkRegister); // already registered: no second row
  updates.QueueUpdateTask(0, utkIndexBuilt);
  updates.QueueUpdateTask(0, 0);
  updates.QueueUpdateTask(0, 5);
  ASSERT_TRUE(qvtest::waitUntil([&] { return !updates.IsBusy(); }));
  EXPECT_TRUE(db.OpenSearchDB(account.DatabasePath()).IndexBuilt);
  EXPECT_EQ(db.PendingNotes(10, {}), std::vector<int>{100});
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("")).value().size(), 99u);
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("NOTE 42 ")), std::vector<int>{42});
  EXPECT_EQ(db.SearchNotes({41, 42}, QStringLiteral("note 4")), (std::vector<int>{41, 42}));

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
  std::atomic<int> ends = 0; // counted by the search worker
  {
    TSearchTaskThread searches(
        db, [&](const QByteArray &text) { answers.push_back(text); }, {}, [&] { ++ends; });
    EXPECT_TRUE(searches.QueueSearchRequest("4;;word"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return ends > 0; }));
  }
  EXPECT_EQ(answers, std::vector<QByteArray>{"4;0"});
}

TEST_F(SearchDBTest, KeywordsMatchAsTextWithoutWildcards) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t generation = db.CurrentLocation().Generation;
  const char *texts[] = {"100% done", "snake_case name", "back\\slash", "plain words",
                         "50 percent done"};
  for (int id = 1; id <= 5; ++id)
    ASSERT_TRUE(db.StoreNoteText(generation, id, 10, QString::fromUtf8(texts[id - 1])));
  struct Case {
    const char *keyword;
    std::vector<int> notes;
  };
  const Case cases[] = {
      {"%", {1}},
      {"_", {2}},
      {"\\", {3}},
      {"0% d", {1}},
      {"e_c", {2}},
      {"k\\s", {3}},
      {"%%", {}},
      {"0%done", {}},
      {"snake_", {2}},
      {"PLAIN WORD", {4}},
      {"", {1, 2, 3, 4, 5}},
  };
  for (const Case &c : cases) {
    const QString keyword = QString::fromUtf8(c.keyword);
    EXPECT_EQ(db.SearchNotes({}, keyword), c.notes) << c.keyword;
    EXPECT_EQ(db.SearchNotes({1, 2, 3, 4, 5}, keyword), c.notes) << c.keyword << " among ids";
  }
}

TEST_F(SearchDBTest, ReplacedAndClearedTextLeavesNoCopyInTheFile) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t generation = db.CurrentLocation().Generation;
  const QString secret = QStringLiteral("private-marker-0123456789-abcdefghij");
  ASSERT_TRUE(db.StoreNoteText(generation, 1, 10, QStringLiteral("one ") + secret));
  ASSERT_TRUE(db.StoreNoteText(generation, 2, 10, QStringLiteral("two ") + secret));
  ASSERT_TRUE(db.StoreNoteText(generation, 1, 10, QStringLiteral("one, edited")));
  ASSERT_TRUE(db.ClearNoteIndex(2));
  ASSERT_TRUE(db.OpenSearchDB(TestAccount::Make().DatabasePath()).PathChanged); // closes it
  QFile file(account.DatabasePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains(secret.toUtf8()));
}

// The body the index reads: the pending body before the normal one, and for
// each the bucket folder before the older layout's place.
TEST_F(SearchDBTest, BodiesAreLookedUpInTheBucketFolderFirst) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  TUpdateTaskThread updates(db, {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  const auto writeOlder = [&](int id, const char *text, const char *suffix) {
    const QString html = QString::fromUtf8(text);
    ASSERT_TRUE(QVWriteDataFile(
        account.AccountFolder + QStringLiteral("Data/Notes/%1.%2").arg(id).arg(suffix),
        QV_DATATYPE_NOTE,
        QByteArray(reinterpret_cast<const char *>(html.utf16()), html.size() * 2)));
  };
  account.WriteNote(1, QStringLiteral("bucket normal"));
  writeOlder(1, "older normal", "db");
  account.WriteNote(2, QStringLiteral("bucket pending"), true);
  writeOlder(2, "older pending", "up");
  account.WriteNote(3, QStringLiteral("bucket normal"));
  writeOlder(3, "older pending", "up");
  writeOlder(4, "older normal", "db");
  for (int id = 1; id <= 4; ++id)
    EXPECT_TRUE(updates.IndexNoteContent(id)) << id;
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("bucket normal")), (std::vector<int>{1}));
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("bucket pending")), (std::vector<int>{2}));
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("older pending")), (std::vector<int>{3}));
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("older normal")), (std::vector<int>{4}));
}

TEST_F(SearchDBTest, BodiesOverTheCapAreSkippedNotRead) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  TUpdateTaskThread updates(db, {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  // Compresses to a few kilobytes, declares more than the cap.
  account.WriteNote(1, QString(int(MaxIndexedBodySize / 2) + 1, QLatin1Char('a')));
  account.WriteNote(2, QString(int(MaxIndexedBodySize / 2), QLatin1Char('b')));
  ASSERT_TRUE(db.RegisterNoteIndex(1));
  EXPECT_FALSE(updates.IndexNoteContent(1));
  EXPECT_EQ(db.PendingNotes(10, {}), std::vector<int>{1}) << "left as it was";
  EXPECT_TRUE(updates.IndexNoteContent(2)) << "at the cap";
  EXPECT_EQ(db.SearchNotes({}, QStringLiteral("bbb")), std::vector<int>{2});
}

// Results of the trigram index against a bare scan, over a corpus written
// by an earlier indexer (no text index) and upgraded in place: before the
// index is filled, part way, after, and with changes at each stage.
class SearchDBUpgradeTest : public SearchDBTest {
protected:
  std::mt19937 random{7};
  std::vector<QString> texts;
  std::vector<QString> keywords;

  QString randomText() {
    static const char *const words[] = {
        "Meeting",    "budget",    "REVIEW", "travel",      "会议", "纪要",   "计划书", "旅行",
        "École",      "ÉCOLE",     "straße", "ΣΑΣ",         "σας",  "100%",   "a_b",    "x\\y",
        "say \"hi\"", "tab\there", "😀👍",     "line\nbreak", "abc",  "ABCabc", "aaa",    "z",
    };
    QString text;
    const int count = std::uniform_int_distribution<int>(0, 14)(random);
    for (int i = 0; i < count; ++i)
      text += QString::fromUtf8(words[random() % std::size(words)]) +
              (random() % 3 ? QStringLiteral(" ") : QString());
    return text;
  }

  // A piece of a corpus text, its ASCII letters' case flipped at random.
  QString pieceOf(const QString &text) {
    const QList<uint> points = text.toUcs4();
    if (points.isEmpty())
      return {};
    const qsizetype length = std::uniform_int_distribution<qsizetype>(1, 8)(random);
    const qsizetype start = std::uniform_int_distribution<qsizetype>(0, points.size() - 1)(random);
    QString piece =
        QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + start,
                          std::min(length, points.size() - start));
    for (QChar &c : piece)
      if (c.unicode() < 128 && random() % 2)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return piece;
  }

  void WriteEarlierDatabase(int rows) {
    TSQLite3Database raw;
    ASSERT_TRUE(raw.Open(account.DatabasePath(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_TRUE(raw.Execute(QStringLiteral(
        "CREATE TABLE NOTECONTENT(ID INTEGER PRIMARY KEY AUTOINCREMENT,OBJID INTEGER NOT NULL "
        "DEFAULT 0,CONTENTTYPE INTEGER NOT NULL DEFAULT 0,CONTENTSIZE INTEGER NOT NULL DEFAULT "
        "0,CONTENT TEXT); CREATE INDEX IDX_OBJID ON NOTECONTENT (OBJID); CREATE TABLE CFG(ID "
        "INTEGER PRIMARY KEY AUTOINCREMENT,CType INTEGER NOT NULL DEFAULT 0,CValue TEXT);")));
    ASSERT_TRUE(raw.BeginTransaction());
    for (int row = 1; row <= rows; ++row) {
      // Every seventh note has a second row; every eleventh was never
      // indexed (NULL), every thirteenth cleared.
      auto insert = raw.Prepare(QStringLiteral(
          "INSERT INTO NOTECONTENT(OBJID, CONTENTTYPE, CONTENTSIZE, CONTENT) VALUES (?1,1,?2,?3)"));
      insert->BindInt(1, row % 7 == 0 ? row - 1 : row);
      const QString text = row % 13 == 0 ? QString() : randomText();
      insert->BindInt(2, row % 11 == 0 ? 0 : 1);
      if (row % 11 != 0)
        insert->BindUnicodeText(3, text);
      ASSERT_EQ(insert->Step(), SQLITE_DONE);
      texts.push_back(text);
    }
    ASSERT_TRUE(raw.Commit());
    raw.Close();
  }

  void PickKeywords() {
    for (const char *fixed : {"",
                              "a",
                              "aa",
                              "aaa",
                              "aaaa",
                              "%",
                              "_",
                              "\\",
                              "\"",
                              "abc",
                              "ABC",
                              "école",
                              "ÉCOLE",
                              "σας",
                              "ΣΑΣ",
                              "会议纪",
                              "计划书",
                              "😀👍",
                              "meeting budget",
                              "REVIEW travel",
                              "travel 旅行",
                              "no such text"})
      keywords.push_back(QString::fromUtf8(fixed));
    for (int i = 0; i < 120; ++i)
      keywords.push_back(pieceOf(texts[random() % texts.size()]));
  }

  // The ids a bare scan of the texts finds, on a connection of its own.
  std::vector<int> Scan(const QString &keyword) {
    QString pattern = QStringLiteral("%");
    for (const QChar c : keyword) {
      if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
        pattern += QLatin1Char('\\');
      pattern += c;
    }
    TSQLite3Database raw;
    EXPECT_TRUE(raw.Open(account.DatabasePath(), SQLITE_OPEN_READONLY));
    auto scan = raw.Prepare(
        QStringLiteral("SELECT DISTINCT OBJID FROM NOTECONTENT WHERE CONTENT LIKE ?1 ESCAPE '\\'"));
    scan->BindUnicodeText(1, pattern + QLatin1Char('%'));
    std::vector<int> ids;
    while (scan->Step() == SQLITE_ROW)
      ids.push_back(scan->ColumnInt(0));
    return ids;
  }

  void ExpectSameAsScan(const char *stage) {
    for (const QString &keyword : keywords)
      ASSERT_EQ(db.SearchNotes({}, keyword), Scan(keyword)) << stage << ": " << qPrintable(keyword);
  }

  // Edits rows in the filled part, in the part still to fill and past it.
  void Change(int seed) { ChangeThrough(db, seed); }
  void ChangeThrough(TFinderSearchDB &target, int seed) {
    const uint64_t generation = target.CurrentLocation().Generation;
    for (int i = 0; i < 20; ++i) {
      const int id = 1 + int(random() % (texts.size() + 40));
      if ((i + seed) % 4 == 0)
        ASSERT_TRUE(target.ClearNoteIndex(id));
      else
        ASSERT_TRUE(target.StoreNoteText(generation, id, 10, randomText()));
    }
  }
};

TEST_F(SearchDBUpgradeTest, AnswersExactlyAsTheScanBeforeDuringAndAfterTheUpgrade) {
  WriteEarlierDatabase(400);
  PickKeywords();
  const TSearchDBOpenResult opened = db.OpenSearchDB(account.DatabasePath());
  ASSERT_TRUE(opened.Accepted && opened.TextIndexFilling);
  ExpectSameAsScan("upgraded, nothing filled");
  Change(0);
  ExpectSameAsScan("changed before filling");
  ASSERT_TRUE(db.FillTextIndex(150));
  ExpectSameAsScan("part filled");
  Change(1);
  ExpectSameAsScan("changed part way");
  while (db.FillTextIndex(150)) {
  }
  EXPECT_FALSE(db.OpenSearchDB(account.DatabasePath()).TextIndexFilling);
  ExpectSameAsScan("filled");
  Change(2);
  ExpectSameAsScan("changed after filling");
}

// Where a search of the keyword's bytes could part from LIKE: a NUL inside
// a text (LIKE stops there), a character LIKE reads as U+FFFD, bytes that
// differ from a letter only in its case bit, repeats that make the search
// step back, keywords as long as the text or longer.
TEST_F(SearchDBUpgradeTest, MatchesAsLikeWhereAByteSearchCouldPartFromIt) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t generation = db.CurrentLocation().Generation;
  const QString texts[] = {
      QStringLiteral("before") + QChar(0) + QStringLiteral("after"),
      QStringLiteral("odd ") + QChar(0xFFFE) + QStringLiteral(" sign"),
      QStringLiteral("brackets [x] @home"),
      QStringLiteral("xaaab"),
      QStringLiteral("会议纪要 OK"),
      QStringLiteral("edge"),
  };
  for (int id = 1; id <= int(std::size(texts)); ++id)
    ASSERT_TRUE(db.StoreNoteText(generation, id, 10, texts[id - 1]));
  struct Case {
    QString keyword;
    std::vector<int> notes;
  };
  const Case cases[] = {
      {QStringLiteral("after"), {}},
      {QStringLiteral("fore"), {1}},
      {QStringLiteral("e"), {1, 3, 6}},
      {QString(QChar(0xFFFD)), {2}},
      {QStringLiteral("odd ") + QChar(0xFFFD), {2}},
      {QStringLiteral("[X]"), {3}},
      {QStringLiteral("{x}"), {}},
      {QStringLiteral("@HOME"), {3}},
      {QStringLiteral("`home"), {}},
      {QStringLiteral("aab"), {4}},
      {QStringLiteral("XAAAB"), {4}},
      {QStringLiteral("aaaab"), {}},
      {QStringLiteral("纪要 ok"), {5}},
      {QStringLiteral("会要"), {}},
      {QStringLiteral("edge"), {6}},
      {QStringLiteral("edges"), {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Scan(c.keyword), c.notes) << qPrintable(c.keyword) << " by LIKE";
    EXPECT_EQ(db.SearchNotes({}, c.keyword), c.notes) << qPrintable(c.keyword);
    EXPECT_EQ(db.SearchNotes({1, 2, 3, 4, 5, 6}, c.keyword), c.notes)
        << qPrintable(c.keyword) << " among ids";
  }
}

// Characters the index folds together though LIKE tells them apart (a
// capital and its small accented letter, a sign that folds to an ASCII
// letter) must not let the index answer for the text.
TEST_F(SearchDBUpgradeTest, CharactersTheIndexFoldsWiderStillMatchAsLike) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t generation = db.CurrentLocation().Generation;
  const QString texts[] = {
      QChar(0x212A) + QStringLiteral("elvin sign"), // KELVIN SIGN
      QChar(0x017F) + QStringLiteral("un long"),    // LATIN SMALL LETTER LONG S
      QStringLiteral("ÉCOLE Σας"),
      QStringLiteral("kelvin sun école ΣΑΣ"),
  };
  for (int id = 1; id <= int(std::size(texts)); ++id)
    ASSERT_TRUE(db.StoreNoteText(generation, id, 10, texts[id - 1]));
  for (const char *keyword : {"kelvin", "KELVIN", "elvin", "sun", "SUN", "un long", "école",
                              "ÉCOLE", "cole", "σας", "ΣΑΣ", "Σας"}) {
    const QString text = QString::fromUtf8(keyword);
    EXPECT_EQ(db.SearchNotes({}, text), Scan(text)) << keyword;
  }
}

// Long texts are searched sixteen places at a time: a keyword at every place
// of a text, across the blocks' edges and in the places after the last
// whole block, beside a near miss (first and last bytes agree, a middle one
// not) and after a NUL, must give LIKE's answer.
TEST_F(SearchDBUpgradeTest, LongTextsMatchAsLikeAtEveryPlace) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t generation = db.CurrentLocation().Generation;
  const QString filler = QStringLiteral("Lorem ipsum, dolor sit amet; 会议 consectetur.");
  std::vector<QString> made;
  for (int at = 0; at <= 40; ++at) {
    const QString start = filler.left(at);
    made.push_back(start + QStringLiteral("ReVieW") + filler.mid(at));
    made.push_back(start + QStringLiteral("rEvuew") + filler.mid(at));
    made.push_back(start + QChar(0) + QStringLiteral("review") + filler.mid(at));
    made.push_back(start + QStringLiteral("会议纪要") + filler.mid(at));
  }
  for (size_t id = 1; id <= made.size(); ++id)
    ASSERT_TRUE(db.StoreNoteText(generation, int(id), 10, made[id - 1]));
  for (const char *keyword :
       {"review", "REVIEW", "w", "eview", "纪要", "会议纪要 L", "sit", "ur."}) {
    const QString text = QString::fromUtf8(keyword);
    EXPECT_EQ(db.SearchNotes({}, text), Scan(text)) << keyword;
  }
}

// Ranges of the rows confirmed side by side on read connections must answer
// as one connection and as the scan: hits in every range, misses, case
// variants, rows still to be filled inside the ranges, changes between
// searches; and a batch still open is searched on the shared connection,
// which alone sees its text.
TEST_F(SearchDBUpgradeTest, RangesConfirmedSideBySideAnswerAsOneConnection) {
  constexpr int kRows = 640;
  constexpr int kRangeRows = 40;
  WriteEarlierDatabase(kRows);
  PickKeywords();
  // Always side by side, whatever the first range takes.
  TFinderSearchDB ranged{account.DataRoot, {4, kRangeRows, std::chrono::microseconds(0)}};
  TFinderSearchDB single{account.DataRoot, {1, kRangeRows}};
  // The first range, then the rest as one on the same connection.
  TFinderSearchDB firstThenRest{account.DataRoot, {4, kRangeRows, std::chrono::hours(1)}};
  ASSERT_TRUE(ranged.OpenSearchDB(account.DatabasePath()).TextIndexFilling);
  ASSERT_TRUE(single.OpenSearchDB(account.DatabasePath()).Accepted);
  ASSERT_TRUE(firstThenRest.OpenSearchDB(account.DatabasePath()).Accepted);
  ASSERT_TRUE(ranged.FillTextIndex(kRows / 2));
  std::set<int> rangesHit;
  for (const int id : Scan(QStringLiteral("abc")))
    rangesHit.insert((id - 1) / kRangeRows);
  ASSERT_EQ(rangesHit.size(), size_t(kRows / kRangeRows)) << "the fixture must hit every range";
  auto expectSame = [&](const char *stage) {
    for (const QString &keyword : keywords) {
      const std::optional<std::vector<int>> found = ranged.SearchNotes({}, keyword);
      ASSERT_EQ(found, single.SearchNotes({}, keyword)) << stage << ": " << qPrintable(keyword);
      ASSERT_EQ(found, firstThenRest.SearchNotes({}, keyword))
          << stage << ": " << qPrintable(keyword);
      ASSERT_EQ(found, Scan(keyword)) << stage << ": " << qPrintable(keyword);
    }
  };
  expectSame("half filled");
  ChangeThrough(ranged, 0);
  expectSame("changed");
  while (ranged.FillTextIndex(kRows)) {
  }
  expectSame("filled");

  ASSERT_TRUE(ranged.BeginBatch());
  ASSERT_TRUE(ranged.StoreNoteText(ranged.CurrentLocation().Generation, 7, 10,
                                   QStringLiteral("an unsaved Zyzzyva")));
  EXPECT_EQ(ranged.SearchNotes({}, QStringLiteral("zYZZYVA")), std::vector<int>{7});
  ASSERT_TRUE(ranged.CommitBatch());
  EXPECT_EQ(ranged.SearchNotes({}, QStringLiteral("zyzzyva")), std::vector<int>{7});
}

// A word in every note names its notes from the pairs of row and note ids
// the search keeps between searches; after each kind of change to the file,
// by the indexer or by another connection, the word is found as the file is
// now, by the first search and by the next, which reuses what the first read.
// A second indexer on the file sees the first one's writes as another
// connection's, and not its batch.
TEST_F(SearchDBUpgradeTest, AWordInEveryNoteIsFoundAsTheFileIsAfterEachChange) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  TFinderSearchDB ranged{account.DataRoot, {4, 5, std::chrono::microseconds(0)}};
  ASSERT_TRUE(ranged.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t generation = db.CurrentLocation().Generation;
  for (int id = 1; id <= 40; ++id)
    ASSERT_TRUE(db.StoreNoteText(generation, id, 10, QStringLiteral("Memo %1").arg(id)));
  auto elsewhere = [&](const char *sql) {
    TSQLite3Database raw;
    ASSERT_TRUE(raw.Open(account.DatabasePath(), SQLITE_OPEN_READWRITE));
    ASSERT_TRUE(raw.Execute(QString::fromUtf8(sql))) << sql;
  };
  auto store = [&](int id, const char *text) {
    ASSERT_TRUE(db.StoreNoteText(generation, id, 10, QString::fromUtf8(text)));
  };
  struct Step {
    const char *what;
    std::function<void()> change;
    std::vector<int> unsaved; // found in an open batch, which the scan cannot see
  };
  const Step steps[] = {
      {"as stored", [] {}, {}},
      {"a note added", [&] { store(41, "memo 41"); }, {}},
      {"a note's text changed", [&] { store(3, "nothing"); }, {}},
      {"a note's text cleared", [&] { ASSERT_TRUE(db.ClearNoteIndex(4)); }, {}},
      {"a row given another note elsewhere",
       [&] { elsewhere("UPDATE NOTECONTENT SET OBJID=99 WHERE OBJID=6"); },
       {}},
      {"a row deleted elsewhere", [&] { elsewhere("DELETE FROM NOTECONTENT WHERE OBJID=7"); }, {}},
      {"a second row of a note added elsewhere",
       [&] {
         elsewhere("INSERT INTO NOTECONTENT(OBJID, CONTENTTYPE, CONTENTSIZE, CONTENT) VALUES "
                   "(8, 1, 10, 'memo again')");
       },
       {}},
      {"a note added in an open batch",
       [&] {
         ASSERT_TRUE(db.BeginBatch());
         store(42, "memo 42");
       },
       {42}},
      {"the batch committed", [&] { ASSERT_TRUE(db.CommitBatch()); }, {}},
  };
  for (const Step &step : steps) {
    step.change();
    const std::vector<int> saved = Scan(QStringLiteral("memo"));
    std::vector<int> expected = saved;
    expected.insert(expected.end(), step.unsaved.begin(), step.unsaved.end());
    std::sort(expected.begin(), expected.end());
    for (const char *search : {"first", "next"}) {
      ASSERT_EQ(db.SearchNotes({}, QStringLiteral("memo")), expected)
          << step.what << ", " << search;
      ASSERT_EQ(ranged.SearchNotes({}, QStringLiteral("memo")), saved)
          << step.what << ", " << search << ", side by side";
    }
  }
}

// A phrase search inside a batch its caller has open reads the pairs of
// rows and notes as the batch has them; after the batch is rolled back the
// file holds the rows it held before, and a search must name their notes
// again, though neither the file's version nor the connection's count of
// changes tells the rollback apart.
TEST_F(SearchDBTest, PairsReadInsideABatchDoNotOutliveItsRollback) {
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t generation = db.CurrentLocation().Generation;
  for (int id = 1; id <= 40; ++id)
    ASSERT_TRUE(db.StoreNoteText(generation, id, 10, QStringLiteral("Memo %1").arg(id)));
  TSQLite3Database batch;
  int registered = SQLITE_OK;
  ASSERT_TRUE(batch.Open(account.DatabasePath(), SQLITE_OPEN_READWRITE) &&
              RegisterKeywordMatch(batch.Handle(), &registered));
  TNoteRowMap pairs;
  const QString keyword = QStringLiteral("memo");
  const QString phrase = ExactPhraseQuery(batch.Handle(), keyword);
  auto search = [&] {
    std::vector<int> notes;
    int code = SQLITE_OK;
    EXPECT_TRUE(SearchPhraseNotes(
        batch, pairs, keyword, phrase, [&](int note) { notes.push_back(note); }, &code))
        << code;
    std::sort(notes.begin(), notes.end());
    return notes;
  };
  std::vector<int> all(40);
  std::iota(all.begin(), all.end(), 1);
  ASSERT_EQ(search(), all);
  ASSERT_TRUE(batch.BeginTransaction());
  ASSERT_TRUE(batch.Execute(QStringLiteral("DELETE FROM NOTECONTENT WHERE OBJID=5")));
  std::vector<int> without = all;
  without.erase(without.begin() + 4);
  ASSERT_EQ(search(), without) << "inside the batch";
  ASSERT_TRUE(batch.Rollback());
  EXPECT_EQ(search(), all) << "after the rollback";
  EXPECT_EQ(search(), all) << "and the next search";
}

// Read threads added for a database that has grown join at the next search,
// not at one that has already ended.  The keyword is one the index only
// picks candidates for (its "é" folds in the index, not in the match), the
// search that reads ranges on those threads.
TEST_F(SearchDBTest, ReadersAddedForMoreRowsWaitForTheNextSearch) {
  TFinderSearchDB ranged{account.DataRoot, {4, 10, std::chrono::microseconds(0)}};
  ASSERT_TRUE(ranged.OpenSearchDB(account.DatabasePath()).Accepted);
  const uint64_t generation = ranged.CurrentLocation().Generation;
  std::vector<int> expected;
  for (int id = 1; id <= 80; ++id) {
    ASSERT_TRUE(ranged.StoreNoteText(generation, id, 10, QStringLiteral("note %1 école").arg(id)));
    expected.push_back(id);
    if (id == 20 || id == 80) {
      EXPECT_EQ(ranged.SearchNotes({}, QStringLiteral("école")), expected) << id << " rows";
    }
  }
}

// An index of an earlier indexer that keeps no places is replaced, its
// rows added again, and searches answer as the scan meanwhile.
TEST_F(SearchDBUpgradeTest, AnIndexWithoutPlacesIsBuiltAgain) {
  WriteEarlierDatabase(300);
  {
    TSQLite3Database raw;
    ASSERT_TRUE(raw.Open(account.DatabasePath(), SQLITE_OPEN_READWRITE));
    ASSERT_TRUE(raw.Execute(
        QStringLiteral("CREATE VIRTUAL TABLE NOTETEXT USING fts5(CONTENT, content='NOTECONTENT', "
                       "content_rowid='ID', tokenize='trigram', detail='none'); "
                       "INSERT INTO NOTETEXT(NOTETEXT) VALUES ('rebuild'); "
                       "CREATE TABLE NOTETEXTFILL(FILLED INTEGER NOT NULL, UPTO INTEGER NOT NULL); "
                       "INSERT INTO NOTETEXTFILL VALUES (0, 0); "
                       "CREATE TRIGGER NOTETEXT_AI AFTER INSERT ON NOTECONTENT BEGIN "
                       "INSERT INTO NOTETEXT(rowid, CONTENT) VALUES (new.ID, new.CONTENT); END;")));
  }
  PickKeywords();
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).TextIndexFilling);
  ExpectSameAsScan("replaced, nothing added");
  Change(0);
  ASSERT_TRUE(db.FillTextIndex(100));
  ExpectSameAsScan("part added");
  while (db.FillTextIndex(100)) {
  }
  EXPECT_FALSE(db.OpenSearchDB(account.DatabasePath()).TextIndexFilling);
  Change(1);
  ExpectSameAsScan("added again");
}

TEST_F(SearchDBUpgradeTest, TheUpdateWorkerFillsTheIndexOfAnOpenedDatabase) {
  WriteEarlierDatabase(1200);
  ASSERT_TRUE(db.OpenSearchDB(account.DatabasePath()).TextIndexFilling);
  TUpdateTaskThread updates(db, {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
  updates.StartWorker();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !updates.IsBusy(); }));
  EXPECT_FALSE(db.OpenSearchDB(account.DatabasePath()).TextIndexFilling);
  EXPECT_FALSE(db.FillTextIndex(1));
}

} // namespace
