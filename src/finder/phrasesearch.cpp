// Notes of an exact phrase; design in phrasesearch.h.
#include "finder/phrasesearch.h"

#include "base/db/sqlite3wrap.h"
#include "finder/noterowmap.h"
#include "finder/tfindersearchdb.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace {

const QString kPhraseRows =
    QStringLiteral("SELECT rowid FROM NOTETEXT WHERE NOTETEXT MATCH ?1 ORDER BY rowid");
const QString kPhraseRowNote = QStringLiteral("SELECT OBJID FROM NOTECONTENT WHERE ID = ?1");
const QString kPhraseRowsToFill =
    QStringLiteral("SELECT OBJID FROM NOTECONTENT WHERE ID > (SELECT FILLED FROM NOTETEXTFILL) AND "
                   "ID <= (SELECT UPTO FROM NOTETEXTFILL) AND QV_CONTAINS(CONTENT, ?1)");
// Rows worth reading the pairs again for: the pass costs about as much as
// looking up a sixty-fourth of the rows one by one (the look-up and the
// check that each note is named once, 1.5 to 2 microseconds a row), and the
// pairs it reads serve every later search until the file changes.
constexpr uint64_t kOnePassShare = 64;

// Whether Rows are at least 1/Share of the span of row ids.
bool isDense(size_t Rows, TRowRange Span, uint64_t Share) {
  // Unsigned: a span of ids near both ends of int64 does not overflow.
  const uint64_t width = uint64_t(Span.Last) - uint64_t(Span.First) + 1;
  return width == 0 || width / Share <= Rows;
}

// Passes each note on once: a note may have several rows.  Unless the
// current pairs say that none has, the notes passed on are remembered.
class TOncePerNote {
public:
  TOncePerNote(const TFoundNote &Found, bool Unique) : mFound(Found), mUnique(Unique) {}
  void operator()(int Note) {
    if (mUnique || mSeen.insert(Note).second)
      mFound(Note);
  }

private:
  const TFoundNote &mFound;
  const bool mUnique;
  std::unordered_set<int> mSeen;
};

// Steps a statement to its end, handing each row's first column on.
template <typename TColumn, typename TTake>
bool eachRow(TSQLite3Statement &Statement, TColumn Column, TTake &&Take, int *Code) {
  while ((*Code = StepWithRetry(&Statement)) == SQLITE_ROW)
    Take(Column(Statement));
  return *Code == SQLITE_DONE;
}

const auto kRowColumn = [](TSQLite3Statement &s) { return s.ColumnInt64(0); };
const auto kNoteColumn = [](TSQLite3Statement &s) { return s.ColumnInt(0); };

bool lookUpEach(TSQLite3Database &DB, const std::vector<int64_t> &Rows, TOncePerNote &Found,
                int *Code) {
  auto statement = DB.Prepare(kPhraseRowNote);
  for (const int64_t row : Rows) {
    statement->Reset();
    statement->BindInt64(1, row);
    if (!eachRow(*statement, kNoteColumn, Found, Code))
      return false;
  }
  *Code = SQLITE_DONE;
  return true;
}

// Rows gathered first, named through the pairs read again when many, else
// one by one (phrasesearch.h).
bool nameGatheredRows(TSQLite3Database &DB, TNoteRowMap &Map, const std::vector<int64_t> &Rows,
                      TOncePerNote &Found, int *Code) {
  if (Rows.empty())
    return true;
  const std::optional<TRowRange> span = NoteRowSpan(DB, Code);
  if (!span)
    return false;
  if (!isDense(Rows.size(), *span, kOnePassShare))
    return lookUpEach(DB, Rows, Found, Code);
  if (!Map.Refresh(DB, Code))
    return false;
  TNoteRowMap::TWalk walk(Map);
  for (const int64_t row : Rows)
    if (const std::optional<int> note = walk.NoteOf(row))
      Found(*note);
  return true;
}

// The phrase's rows on DB, in row order.
std::unique_ptr<TSQLite3Statement> allPhraseRows(TSQLite3Database &DB, const QString &Phrase) {
  auto statement = DB.Prepare(kPhraseRows);
  statement->BindUnicodeText(1, Phrase);
  return statement;
}

// With current pairs: the notes are passed on as the rows come.
bool nameCurrentRows(TSQLite3Database &DB, const TNoteRowMap &Map, const QString &Phrase,
                     TOncePerNote &Found, int *Code) {
  TNoteRowMap::TWalk walk(Map);
  return eachRow(
      *allPhraseRows(DB, Phrase), kRowColumn,
      [&](int64_t row) {
        if (const std::optional<int> note = walk.NoteOf(row))
          Found(*note);
      },
      Code);
}

// Without current pairs: the rows are gathered first.
bool gatherAndNameRows(TSQLite3Database &DB, TNoteRowMap &Map, const QString &Phrase,
                       TOncePerNote &Found, int *Code) {
  std::vector<int64_t> rows;
  return eachRow(
             *allPhraseRows(DB, Phrase), kRowColumn, [&](int64_t row) { rows.push_back(row); },
             Code) &&
         nameGatheredRows(DB, Map, rows, Found, Code);
}

bool searchIn(TSQLite3Database &DB, TNoteRowMap &Map, const QString &Keyword, const QString &Phrase,
              const TFoundNote &Found, int *Code) {
  const bool current = Map.Current(DB);
  TOncePerNote once(Found, current && Map.NotesUnique());
  if (!(current ? nameCurrentRows(DB, Map, Phrase, once, Code)
                : gatherAndNameRows(DB, Map, Phrase, once, Code)))
    return false;
  // Rows still to fill are not in the index: no row is named twice.
  auto toFill = DB.Prepare(kPhraseRowsToFill);
  toFill->BindUnicodeText(1, Keyword);
  return eachRow(*toFill, kNoteColumn, once, Code);
}

} // namespace

bool SearchPhraseNotes(TSQLite3Database &DB, TNoteRowMap &Map, const QString &Keyword,
                       const QString &Phrase, const TFoundNote &Found, int *Code) {
  const bool inBatch = DB.TransactionOpen();
  const bool ownRead = !inBatch && DB.BeginTransaction();
  const bool found = searchIn(DB, Map, Keyword, Phrase, Found, Code);
  if (ownRead && !DB.Commit())
    DB.Rollback();
  if (inBatch)
    Map.Clear();
  return found;
}
