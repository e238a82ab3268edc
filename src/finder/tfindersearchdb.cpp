// The indexer's search database; design in tfindersearchdb.h.
#include "finder/tfindersearchdb.h"

#include "base/db/sqlite3wrap.h"
#include "base/settings/zrlogutils.h"
#include "finder/keywordmatch.h"
#include "finder/phrasesearch.h"
#include "finder/trigramphrase.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

const QString kLogSource = QStringLiteral("qvfinder.searchdb");
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kReaderFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS NOTECONTENT(ID INTEGER PRIMARY KEY AUTOINCREMENT,OBJID INTEGER "
    "NOT NULL DEFAULT 0,CONTENTTYPE INTEGER NOT NULL DEFAULT 0,CONTENTSIZE INTEGER NOT NULL "
    "DEFAULT 0,CONTENT TEXT);",
    "CREATE INDEX IF NOT EXISTS IDX_OBJID ON NOTECONTENT (OBJID);",
    "CREATE TABLE IF NOT EXISTS CFG(ID INTEGER PRIMARY KEY AUTOINCREMENT,CType INTEGER NOT NULL "
    "DEFAULT 0,CValue TEXT);",
};

// The trigram index beside the text (design in tfindersearchdb.h).  A row is
// in NOTETEXT unless its ID lies in the range NOTETEXTFILL still has to add,
// so the triggers add and remove exactly the rows the index holds.  An index
// without places, of an earlier indexer, goes first; its rows are added
// again.
const char *const kTextIndexSchema[] = {
    "DROP TRIGGER IF EXISTS NOTETEXT_AI;",
    "DROP TRIGGER IF EXISTS NOTETEXT_AD;",
    "DROP TRIGGER IF EXISTS NOTETEXT_AU;",
    "DROP TABLE IF EXISTS NOTETEXT;",
    "DROP TABLE IF EXISTS NOTETEXTFILL;",
    "CREATE VIRTUAL TABLE NOTETEXT USING fts5(CONTENT, content='NOTECONTENT', "
    "content_rowid='ID', tokenize='trigram', detail='full');",
    "CREATE TABLE NOTETEXTFILL(FILLED INTEGER NOT NULL, UPTO INTEGER NOT NULL);",
    "INSERT INTO NOTETEXTFILL(FILLED, UPTO) SELECT 0, IFNULL(MAX(ID), 0) FROM NOTECONTENT;",
    "CREATE TRIGGER NOTETEXT_AI AFTER INSERT ON NOTECONTENT BEGIN "
    "INSERT INTO NOTETEXT(rowid, CONTENT) SELECT new.ID, new.CONTENT WHERE NOT EXISTS "
    "(SELECT 1 FROM NOTETEXTFILL WHERE new.ID > FILLED AND new.ID <= UPTO); END;",
    "CREATE TRIGGER NOTETEXT_AD AFTER DELETE ON NOTECONTENT BEGIN "
    "INSERT INTO NOTETEXT(NOTETEXT, rowid, CONTENT) SELECT 'delete', old.ID, old.CONTENT WHERE "
    "NOT EXISTS (SELECT 1 FROM NOTETEXTFILL WHERE old.ID > FILLED AND old.ID <= UPTO); END;",
    "CREATE TRIGGER NOTETEXT_AU AFTER UPDATE ON NOTECONTENT BEGIN "
    "INSERT INTO NOTETEXT(NOTETEXT, rowid, CONTENT) SELECT 'delete', old.ID, old.CONTENT WHERE "
    "NOT EXISTS (SELECT 1 FROM NOTETEXTFILL WHERE old.ID > FILLED AND old.ID <= UPTO); "
    "INSERT INTO NOTETEXT(rowid, CONTENT) SELECT new.ID, new.CONTENT WHERE NOT EXISTS "
    "(SELECT 1 FROM NOTETEXTFILL WHERE new.ID > FILLED AND new.ID <= UPTO); END;",
};

const QString kHasTextIndex = QStringLiteral(
    "SELECT COUNT(*) FROM sqlite_master WHERE name = 'NOTETEXTFILL' OR (name = 'NOTETEXT' AND "
    "sql LIKE '%detail=''full''%')");
// The index's rows lead and each is looked up by its id as it comes, in id
// order: a keyword in every note would otherwise first copy tens of
// thousands of ids into a temporary index (an IN list) before reading a
// text.  CROSS JOIN keeps that order of the loops.  ?3 and ?4 bound the rows'
// ids, so that ranges of them can be confirmed side by side; the rows still
// to be filled get one bound on each side, the tighter, since with two SQLite
// may walk every row between ?3 and ?4 to check the other pair.
const QString kSearchIndexed = QStringLiteral(
    " SELECT NOTECONTENT.OBJID FROM NOTETEXT CROSS JOIN NOTECONTENT ON NOTECONTENT.ID = "
    "NOTETEXT.rowid WHERE NOTETEXT MATCH ?2 AND NOTETEXT.rowid >= ?3 AND NOTETEXT.rowid <= ?4 "
    "AND QV_CONTAINS(NOTECONTENT.CONTENT, ?1) "
    "UNION ALL SELECT OBJID FROM NOTECONTENT "
    "WHERE ID >= MAX((SELECT FILLED FROM NOTETEXTFILL) + 1, ?3) "
    "AND ID <= MIN((SELECT UPTO FROM NOTETEXTFILL), ?4) AND QV_CONTAINS(CONTENT, ?1)");
// Each bound its own query: SQLite looks up a lone MIN or MAX of the key at
// the end of the table, but walks every row for the two in one query.
const QString kRowSpan =
    QStringLiteral("SELECT (SELECT MIN(ID) FROM NOTECONTENT), (SELECT MAX(ID) FROM NOTECONTENT)");
constexpr qint64 kMappedBytes = qint64(1) << 30; // address space only; the file decides the size

const QString kSearchScan =
    QStringLiteral(" SELECT DISTINCT OBJID FROM NOTECONTENT WHERE QV_CONTAINS(CONTENT, ?1)");

const QString kSelectNote =
    QStringLiteral(" SELECT OBJID FROM NOTECONTENT WHERE (OBJID=?1) AND (CONTENTTYPE=1)");
const QString kSelectIndexBuilt = QStringLiteral(" SELECT ID FROM CFG WHERE (CType=101)");

void log(const QString &text) {
  WriteLog(kLogSource, text);
}

bool isUnder(const QString &path, const QString &folder) {
  return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The database path the client may name, resolved; empty when refused.
QString resolveDatabasePath(const QString &path, const QString &dataRoot) {
  const QFileInfo file(path);
  if (!file.isAbsolute() || QDir::cleanPath(path) != path ||
      file.fileName() != QLatin1String(TFinderSearchDB::FileName) ||
      file.dir().dirName() != QLatin1String("Data"))
    return {};
  const QString root = QFileInfo(dataRoot).canonicalFilePath();
  const QString folder = QFileInfo(file.path()).canonicalFilePath();
  if (root.isEmpty() || folder.isEmpty() || !isUnder(folder, root))
    return {};
  const QString resolved = folder + QLatin1Char('/') + file.fileName();
  struct stat st {};
  if (lstat(QFile::encodeName(resolved).constData(), &st) == 0 && !S_ISREG(st.st_mode))
    return {};
  return resolved;
}

// A query of the trigram index that every text holding the keyword
// matches: every third trigram of the keyword and its last one, each a
// quoted string; empty when the keyword has fewer than three characters.
QString trigramQuery(const QString &keyword) {
  const QList<uint> points = keyword.toUcs4();
  if (points.size() < 3)
    return {};
  const auto *chars = reinterpret_cast<const char32_t *>(points.constData());
  QStringList terms;
  for (qsizetype at = 0;; at += 3) {
    const qsizetype last = points.size() - 3;
    QString gram = QString::fromUcs4(chars + std::min(at, last), 3);
    gram.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    terms << QLatin1Char('"') + gram + QLatin1Char('"');
    if (at >= last)
      break;
  }
  return terms.join(QStringLiteral(" AND "));
}

QString notesClause(size_t count) {
  if (count == 0)
    return {};
  QStringList marks;
  for (size_t i = 0; i < count; ++i)
    marks << QStringLiteral("?%1").arg(i + 2);
  return QStringLiteral(" AND (OBJID IN (%1))").arg(marks.join(QLatin1Char(',')));
}

// A connection of the indexer: the keyword match added, the file mapped.
// A search reads the rows the text index picks, spread over the file:
// mapped, each is a memory read instead of a system call per page.
std::unique_ptr<TSQLite3Database> openSearchConnection(const QString &path, int flags,
                                                       const char *what) {
  auto db = std::make_unique<TSQLite3Database>();
  if (!db->Open(path, flags)) {
    log(QStringLiteral("[%1] cannot open %2: code %3")
            .arg(QLatin1String(what), path)
            .arg(db->LastError()));
    return nullptr;
  }
  int code = SQLITE_OK;
  if (!RegisterKeywordMatch(db->Handle(), &code)) {
    log(QStringLiteral("[%1] cannot add the keyword match to %2: code %3")
            .arg(QLatin1String(what), path)
            .arg(code));
    db->Close();
    return nullptr;
  }
  if (!db->Execute(QStringLiteral("PRAGMA mmap_size=%1;").arg(kMappedBytes)))
    log(QStringLiteral("[%1] mmap_size refused on %2: code %3")
            .arg(QLatin1String(what), path)
            .arg(db->LastError()));
  return db;
}

// The first column of every row; nullopt, logged, when the query failed.
std::optional<std::vector<int>> collectNotes(TSQLite3Statement &statement) {
  int code = SQLITE_OK;
  std::optional<std::vector<int>> found = ReadNoteIds(statement, &code);
  if (!found)
    log(QStringLiteral("[SearchNotes] query failed: code %1").arg(code));
  return found;
}

} // namespace

int StepWithRetry(TSQLite3Statement *Statement) {
  return Statement ? StepRetryLocked(*Statement) : SQLITE_MISUSE;
}

std::optional<TRowRange> NoteRowSpan(TSQLite3Database &DB, int *Code) {
  auto span = DB.Prepare(kRowSpan);
  if ((*Code = StepWithRetry(span.get())) != SQLITE_ROW)
    return std::nullopt;
  return TRowRange{span->ColumnInt64(0), span->ColumnInt64(1)};
}

int TFinderSearchOptions::DefaultConfirmThreads() {
  return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

TFinderSearchDB::TFinderSearchDB(QString DataRoot, TFinderSearchOptions Options)
    : mDataRoot(std::move(DataRoot)), mOptions(Options),
      mReaders([this] { return openSearchConnection(mPath, kReaderFlags, "SearchReader"); }) {}

TFinderSearchDB::~TFinderSearchDB() {
  std::lock_guard guard(mLock);
  CloseLocked();
}

void TFinderSearchDB::CloseLocked() {
  mReaders.Close();
  if (mDB)
    mDB->Close();
  mDB.reset();
  mTextIndex = false;
  mRowNotes.Clear();
}

// Opens the shared connection.  Freed pages are overwritten, so text that
// was replaced or cleared does not linger in the file.
bool TFinderSearchDB::OpenConnectionLocked(const char *What) {
  mDB = openSearchConnection(mPath, kOpenFlags, What);
  if (!mDB)
    return false;
  if (!mDB->Execute(QStringLiteral("PRAGMA secure_delete=ON;")))
    log(QStringLiteral("[%1] secure_delete refused on %2: code %3")
            .arg(QLatin1String(What), mPath)
            .arg(mDB->LastError()));
  mTextIndex = HasTextIndexLocked();
  return true;
}

bool TFinderSearchDB::HasTextIndexLocked() {
  auto check = mDB->Prepare(kHasTextIndex);
  return StepWithRetry(check.get()) == SQLITE_ROW && check->ColumnInt(0) == 2;
}

// Makes the trigram index when the database has none: a new database, or
// one of an earlier indexer, whose rows FillTextIndex then adds.  Not while
// a batch is open, whose rollback on failure would take the batch along.
void TFinderSearchDB::PrepareTextIndexLocked() {
  if (mTextIndex || mDB->TransactionOpen() || !mDB->BeginTransaction())
    return;
  for (const char *statement : kTextIndexSchema) {
    if (!mDB->Execute(QString::fromLatin1(statement))) {
      log(QStringLiteral("[OpenSearchDB] no text index on %1: code %2; searches scan")
              .arg(mPath)
              .arg(mDB->LastError()));
      mDB->Rollback();
      return;
    }
  }
  mTextIndex = mDB->Commit();
  if (!mTextIndex)
    mDB->Rollback();
}

TSearchDBOpenResult TFinderSearchDB::OpenSearchDB(const QString &Path) {
  TSearchDBOpenResult result;
  const QString resolved = resolveDatabasePath(Path, mDataRoot);
  if (resolved.isEmpty()) {
    log(QStringLiteral("[OpenSearchDB] refused a database outside the account folders: %1")
            .arg(Path));
    return result;
  }
  result.Accepted = true;
  std::lock_guard guard(mLock);
  if (!mPath.isEmpty() && mPath != resolved) {
    CloseLocked();
    mPath.clear();
    mFolder.clear();
    ++mGeneration;
    result.PathChanged = true;
  }
  const bool existed = QFileInfo::exists(resolved);
  mPath = resolved;
  mFolder = QFileInfo(resolved).path() + QLatin1Char('/');
  if (!mDB && !OpenConnectionLocked("OpenSearchDB"))
    return result;
  if (!existed)
    chmod(QFile::encodeName(mPath).constData(), 0600);
  result.Exists = QFileInfo::exists(mPath);
  for (const char *statement : kSchema)
    if (!mDB->Execute(QString::fromLatin1(statement)))
      log(QStringLiteral("[OpenSearchDB] schema statement failed on %1: code %2")
              .arg(mPath)
              .arg(mDB->LastError()));
  PrepareTextIndexLocked();
  result.TextIndexFilling = mTextIndex && !TextIndexFilledLocked();
  auto check = mDB->Prepare(kSelectIndexBuilt);
  result.IndexBuilt = StepWithRetry(check.get()) == SQLITE_ROW;
  return result;
}

TSearchDBLocation TFinderSearchDB::CurrentLocation() const {
  std::lock_guard guard(mLock);
  return {mFolder, mGeneration};
}

TSQLite3Database *TFinderSearchDB::GetSearchDBLocked() {
  if (mDB || mPath.isEmpty() || !QFileInfo::exists(mPath))
    return mDB.get();
  OpenConnectionLocked("GetSearchDB");
  return mDB.get();
}

bool TFinderSearchDB::BeginBatch() {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  return db && db->BeginTransaction();
}

bool TFinderSearchDB::CommitBatch() {
  std::lock_guard guard(mLock);
  if (!mDB)
    return false;
  if (mDB->Commit())
    return true;
  log(QStringLiteral("[CommitBatch] commit failed: code %1").arg(mDB->LastError()));
  mDB->Rollback();
  return false;
}

bool TFinderSearchDB::HasRowLocked(TSQLite3Database *DB, const QString &SQL, int NoteID) {
  auto statement = DB->Prepare(SQL);
  statement->BindInt(1, NoteID);
  return StepWithRetry(statement.get()) == SQLITE_ROW;
}

bool TFinderSearchDB::RunLocked(TSQLite3Statement &Statement, const char *What) {
  const int rc = StepWithRetry(&Statement);
  if (rc == SQLITE_DONE)
    return true;
  log(QStringLiteral("[%1] failed: code %2").arg(QLatin1String(What)).arg(rc));
  return false;
}

bool TFinderSearchDB::ExecuteNoteStatementLocked(const QString &SQL, int NoteID, const char *What) {
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db)
    return false;
  auto statement = db->Prepare(SQL);
  statement->BindInt(1, NoteID);
  return RunLocked(*statement, What);
}

bool TFinderSearchDB::RegisterNoteIndex(int NoteID) {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db || HasRowLocked(db, kSelectNote, NoteID))
    return false;
  return ExecuteNoteStatementLocked(
      QStringLiteral("INSERT INTO NOTECONTENT(OBJID, CONTENTTYPE, CONTENTSIZE) VALUES (?1,1,0);"),
      NoteID, "RegisterNoteIndex");
}

bool TFinderSearchDB::StoreNoteText(uint64_t Generation, int NoteID, int64_t FileSize,
                                    const QString &Text) {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db || Generation != mGeneration)
    return false;
  const QString sql =
      HasRowLocked(db, kSelectNote, NoteID)
          ? QStringLiteral("UPDATE NOTECONTENT SET CONTENT=?3,CONTENTSIZE=?2 WHERE (OBJID=?1) AND "
                           "(CONTENTTYPE=1)")
          : QStringLiteral("INSERT INTO NOTECONTENT(OBJID, CONTENTTYPE, CONTENTSIZE, CONTENT) "
                           "VALUES (?1,1,?2,?3);");
  auto statement = db->Prepare(sql);
  statement->BindInt(1, NoteID);
  statement->BindInt64(2, FileSize);
  statement->BindUnicodeText(3, Text.isNull() ? QStringLiteral("") : Text);
  return RunLocked(*statement, "IndexNoteContent");
}

bool TFinderSearchDB::ClearNoteIndex(int NoteID) {
  std::lock_guard guard(mLock);
  return ExecuteNoteStatementLocked(
      QStringLiteral("UPDATE NOTECONTENT SET CONTENT='',CONTENTSIZE=-1 WHERE (OBJID=?1)"), NoteID,
      "ClearNoteIndex");
}

bool TFinderSearchDB::MarkIndexBuilt() {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db)
    return false;
  auto check = db->Prepare(kSelectIndexBuilt);
  if (StepWithRetry(check.get()) == SQLITE_ROW)
    return true;
  auto insert = db->Prepare(QStringLiteral(" INSERT INTO CFG(CType) VALUES (101)"));
  return RunLocked(*insert, "MarkIndexBuilt");
}

std::vector<int> TFinderSearchDB::PendingNotes(int Limit, const std::unordered_set<int> &Skip) {
  std::vector<int> notes;
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db)
    return notes;
  auto statement = db->Prepare(
      QStringLiteral(" SELECT OBJID FROM NOTECONTENT WHERE (CONTENTSIZE=0) AND (CONTENTTYPE=1)"));
  while (int(notes.size()) < Limit && StepWithRetry(statement.get()) == SQLITE_ROW) {
    const int id = statement->ColumnInt(0);
    if (!Skip.count(id))
      notes.push_back(id);
  }
  return notes;
}

bool TFinderSearchDB::TextIndexFilledLocked() {
  auto range = mDB->Prepare(QStringLiteral("SELECT FILLED >= UPTO FROM NOTETEXTFILL"));
  return StepWithRetry(range.get()) != SQLITE_ROW || range->ColumnInt(0) != 0;
}

bool TFinderSearchDB::FillTextIndex(int Rows) {
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db || !mTextIndex || db->TransactionOpen() || !db->BeginTransaction())
    return false;
  auto range = db->Prepare(QStringLiteral("SELECT FILLED, UPTO FROM NOTETEXTFILL"));
  if (StepWithRetry(range.get()) != SQLITE_ROW || range->ColumnInt64(0) >= range->ColumnInt64(1)) {
    range.reset();
    db->Rollback();
    return false;
  }
  const int64_t filled = range->ColumnInt64(0);
  const int64_t upto = range->ColumnInt64(1);
  range.reset();
  auto next = db->Prepare(QStringLiteral(
      "SELECT ID FROM NOTECONTENT WHERE (ID > ?1) AND (ID <= ?2) ORDER BY ID LIMIT 1 OFFSET ?3"));
  next->BindInt64(1, filled);
  next->BindInt64(2, upto);
  next->BindInt(3, Rows);
  const int64_t end = StepWithRetry(next.get()) == SQLITE_ROW ? next->ColumnInt64(0) - 1 : upto;
  next.reset();
  auto add = db->Prepare(QStringLiteral("INSERT INTO NOTETEXT(rowid, CONTENT) SELECT ID, CONTENT "
                                        "FROM NOTECONTENT WHERE (ID > ?1) AND (ID <= ?2)"));
  add->BindInt64(1, filled);
  add->BindInt64(2, end);
  auto mark = db->Prepare(QStringLiteral("UPDATE NOTETEXTFILL SET FILLED=?1"));
  mark->BindInt64(1, end);
  if (RunLocked(*add, "FillTextIndex") && RunLocked(*mark, "FillTextIndex")) {
    add.reset();
    mark.reset();
    if (db->Commit())
      return end < upto;
  }
  log(QStringLiteral("[FillTextIndex] rows after %1 not added: code %2")
          .arg(filled)
          .arg(db->LastError()));
  db->Rollback();
  return false;
}

bool TFinderSearchDB::SearchPhraseLocked(TSQLite3Database *DB, const QString &Keyword,
                                         const QString &Phrase, const TFoundNote &Found) {
  int code = SQLITE_OK;
  if (SearchPhraseNotes(*DB, mRowNotes, Keyword, Phrase, Found, &code))
    return true;
  log(QStringLiteral("[SearchNotes] query failed: code %1").arg(code));
  return false;
}

std::vector<TRowRange> TFinderSearchDB::ConfirmRangesLocked(TSQLite3Database *DB) {
  if (mOptions.ConfirmThreads <= 1 || DB->TransactionOpen())
    return {};
  int code = SQLITE_OK;
  const std::optional<TRowRange> span = NoteRowSpan(*DB, &code);
  if (!span)
    return {};
  // Two ranges per thread, dealt out in turn: a thread held back on a busy
  // machine then holds back less of the answer.  More ranges would cost more
  // queries of the text index.
  const std::vector<TRowRange> ranges =
      SplitRowRange(span->First, span->Last, mOptions.ConfirmThreads * 2, mOptions.RowsPerRange);
  return ranges.size() > 1 ? ranges : std::vector<TRowRange>{};
}

std::optional<std::vector<int>> TFinderSearchDB::SearchIndexedLocked(TSQLite3Database *DB,
                                                                     const QString &Keyword,
                                                                     const QString &Query) {
  const std::vector<TRowRange> ranges = ConfirmRangesLocked(DB);
  if (!ranges.empty()) {
    if (auto found = mReaders.Run(kSearchIndexed, Keyword, Query, ranges, mOptions.ConfirmThreads,
                                  mOptions.AloneWork))
      return found;
    log(QStringLiteral("[SearchNotes] the read connections failed; searching on one"));
    mReaders.Close();
  }
  auto statement = DB->Prepare(kSearchIndexed);
  statement->BindUnicodeText(1, Keyword);
  statement->BindUnicodeText(2, Query);
  statement->BindInt64(3, std::numeric_limits<int64_t>::min());
  statement->BindInt64(4, std::numeric_limits<int64_t>::max());
  return collectNotes(*statement);
}

bool TFinderSearchDB::SearchNotes(const std::vector<int> &NotesID, const QString &Keyword,
                                  const TFoundNote &Found) {
  const QString keyword = Keyword.left(Keyword.indexOf(QChar()));
  const QString query = NotesID.empty() ? trigramQuery(keyword) : QString();
  std::lock_guard guard(mLock);
  TSQLite3Database *db = GetSearchDBLocked();
  if (!db)
    return false;
  std::optional<std::vector<int>> found;
  if (!mTextIndex || query.isEmpty()) {
    // The scan walks IDX_OBJID for its DISTINCT: each note once, in id order.
    auto statement = db->Prepare(kSearchScan + notesClause(NotesID.size()));
    statement->BindUnicodeText(1, keyword);
    for (size_t i = 0; i < NotesID.size(); ++i)
      statement->BindInt(int(i) + 2, NotesID[i]);
    found = collectNotes(*statement);
  } else if (const QString phrase = ExactPhraseQuery(db->Handle(), keyword); !phrase.isEmpty()) {
    return SearchPhraseLocked(db, keyword, phrase, Found);
  } else if ((found = SearchIndexedLocked(db, keyword, query))) {
    std::sort(found->begin(), found->end());
    found->erase(std::unique(found->begin(), found->end()), found->end());
  }
  if (found)
    std::for_each(found->begin(), found->end(), Found);
  return found.has_value();
}

std::optional<std::vector<int>> TFinderSearchDB::SearchNotes(const std::vector<int> &NotesID,
                                                             const QString &Keyword) {
  std::vector<int> notes;
  if (!SearchNotes(NotesID, Keyword, [&notes](int note) { notes.push_back(note); }))
    return std::nullopt;
  std::sort(notes.begin(), notes.end());
  return notes;
}
