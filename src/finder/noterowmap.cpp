// The rows' note ids kept in memory; design in noterowmap.h.
#include "finder/noterowmap.h"

#include "base/db/sqlite3wrap.h"
#include "finder/tfindersearchdb.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// ORDER BY OBJID: the pairs are read from IDX_OBJID, not from the texts.
const QString kRowNotes = QStringLiteral("SELECT ID, OBJID FROM NOTECONTENT ORDER BY OBJID");

} // namespace

std::optional<std::pair<int64_t, int64_t>> TNoteRowMap::FileState(TSQLite3Database &DB, int *Code) {
  auto statement = DB.Prepare(QStringLiteral("PRAGMA data_version"));
  if ((*Code = StepWithRetry(statement.get())) != SQLITE_ROW)
    return std::nullopt;
  return std::make_pair(statement->ColumnInt64(0), sqlite3_total_changes64(DB.Handle()));
}

bool TNoteRowMap::Current(TSQLite3Database &DB) {
  int code = SQLITE_OK;
  // A failed read gives nullopt, which never equals mState, so it counts as not current.
  return mValid && FileState(DB, &code) == mState;
}

bool TNoteRowMap::Refresh(TSQLite3Database &DB, int *Code) {
  // Taken before the pairs: a commit landing between the two reads leaves the older state stored,
  // so the next call reads again.
  const std::optional<std::pair<int64_t, int64_t>> state = FileState(DB, Code);
  if (!state)
    return false;
  if (mValid && *state == mState)
    return true;
  Clear();
  auto statement = DB.Prepare(kRowNotes);
  while ((*Code = StepWithRetry(statement.get())) == SQLITE_ROW) {
    const int note = statement->ColumnInt(1);
    // Rows arrive ordered by note, so equal notes are neighbours: 4, 7, 7 clears the flag at the
    // second 7.
    mNotesUnique = mNotesUnique && (mPairs.empty() || note != mPairs.back().second);
    mPairs.emplace_back(statement->ColumnInt64(0), note);
  }
  if (*Code != SQLITE_DONE) {
    Clear();
    return false;
  }
  // From note order to row order, which TWalk's forward-only steps rely on.
  std::sort(mPairs.begin(), mPairs.end());
  mValid = true;
  mState = *state;
  return true;
}

void TNoteRowMap::Clear() {
  mPairs.clear();
  mPairs.shrink_to_fit();
  mNotesUnique = true;
  mValid = false;
}

// mAt never moves back: with rows 2, 5 and 9 held, asking for 7 stops at 9 and answers nullopt,
// and asking for 5 after that misses it.
std::optional<int> TNoteRowMap::TWalk::NoteOf(int64_t Row) {
  while (mAt < mPairs.size() && mPairs[mAt].first < Row)
    ++mAt;
  if (mAt < mPairs.size() && mPairs[mAt].first == Row)
    return mPairs[mAt].second;
  return std::nullopt;
}
