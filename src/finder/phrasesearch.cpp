// Notes of an exact phrase; design in phrasesearch.h.
#include "finder/phrasesearch.h"

#include "base/db/sqlite3wrap.h"
#include "finder/tfindersearchdb.h"

#include <cstdint>

namespace {

const QString kPhraseRows =
    QStringLiteral("SELECT rowid FROM NOTETEXT WHERE NOTETEXT MATCH ?1 ORDER BY rowid");
const QString kPhraseRowNote = QStringLiteral("SELECT OBJID FROM NOTECONTENT WHERE ID = ?1");
// ORDER BY OBJID: the pairs are read from IDX_OBJID, not from the texts.
const QString kPhraseRowNotes = QStringLiteral("SELECT ID, OBJID FROM NOTECONTENT ORDER BY OBJID");
const QString kPhraseRowsToFill =
    QStringLiteral("SELECT OBJID FROM NOTECONTENT WHERE ID > (SELECT FILLED FROM NOTETEXTFILL) AND "
                   "ID <= (SELECT UPTO FROM NOTETEXTFILL) AND QV_CONTAINS(CONTENT, ?1)");
constexpr int64_t kOnePassShare = 8; // one pass once the rows are 1/8 of the span

// The 64-bit row ids of the phrase's rows, in order.
std::optional<std::vector<int64_t>> phraseRows(TSQLite3Database &DB, const QString &Phrase,
                                               int *Code) {
  auto statement = DB.Prepare(kPhraseRows);
  statement->BindUnicodeText(1, Phrase);
  std::vector<int64_t> rows;
  while ((*Code = StepWithRetry(statement.get())) == SQLITE_ROW)
    rows.push_back(statement->ColumnInt64(0));
  if (*Code != SQLITE_DONE)
    return std::nullopt;
  return rows;
}

bool lookUpEachIn(TSQLite3Database &DB, const std::vector<int64_t> &Rows, std::vector<int> &Notes,
                  int *Code) {
  auto statement = DB.Prepare(kPhraseRowNote);
  for (const int64_t row : Rows) {
    statement->Reset();
    statement->BindInt64(1, row);
    *Code = StepWithRetry(statement.get());
    if (*Code == SQLITE_ROW)
      Notes.push_back(statement->ColumnInt(0));
    else if (*Code != SQLITE_DONE)
      return false;
  }
  *Code = SQLITE_DONE;
  return true;
}

// One read transaction around the lookups: each statement outside one takes
// and drops the file's shared lock, several system calls a row.
bool lookUpEach(TSQLite3Database &DB, const std::vector<int64_t> &Rows, std::vector<int> &Notes,
                int *Code) {
  const bool ownRead = !DB.TransactionOpen() && DB.BeginTransaction();
  const bool found = lookUpEachIn(DB, Rows, Notes, Code);
  if (ownRead && !DB.Commit())
    DB.Rollback();
  return found;
}

bool pickFromOnePass(TSQLite3Database &DB, const std::vector<int64_t> &Rows, int64_t First,
                     int64_t Span, std::vector<int> &Notes, int *Code) {
  std::vector<bool> wanted(size_t(Span), false);
  for (const int64_t row : Rows)
    if (row >= First && row - First < Span)
      wanted[size_t(row - First)] = true;
  auto statement = DB.Prepare(kPhraseRowNotes);
  while ((*Code = StepWithRetry(statement.get())) == SQLITE_ROW) {
    const int64_t row = statement->ColumnInt64(0);
    if (row >= First && row - First < Span && wanted[size_t(row - First)])
      Notes.push_back(statement->ColumnInt(1));
  }
  return *Code == SQLITE_DONE;
}

} // namespace

std::optional<std::vector<int>> SearchPhraseNotes(TSQLite3Database &DB, const QString &Keyword,
                                                  const QString &Phrase, int *Code) {
  const std::optional<std::vector<int64_t>> rows = phraseRows(DB, Phrase, Code);
  if (!rows)
    return std::nullopt;
  std::vector<int> notes;
  notes.reserve(rows->size());
  if (!rows->empty()) {
    const std::optional<TRowRange> span = NoteRowSpan(DB, Code);
    if (!span)
      return std::nullopt;
    const int64_t first = span->First;
    // Unsigned: a span of ids near both ends of int64 does not overflow.
    const uint64_t width = uint64_t(span->Last) - uint64_t(first) + 1;
    const bool onePass = width != 0 && width / uint64_t(kOnePassShare) <= rows->size();
    if (!(onePass ? pickFromOnePass(DB, *rows, first, int64_t(width), notes, Code)
                  : lookUpEach(DB, *rows, notes, Code)))
      return std::nullopt;
  }
  auto toFill = DB.Prepare(kPhraseRowsToFill);
  toFill->BindUnicodeText(1, Keyword);
  std::optional<std::vector<int>> filled = ReadNoteIds(*toFill, Code);
  if (!filled)
    return std::nullopt;
  notes.insert(notes.end(), filled->begin(), filled->end());
  return notes;
}
