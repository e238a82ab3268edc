// The note id of every row of the search database's texts, kept in memory
// between searches.
//
// A phrase search gets the index's rows and must name their notes.  Read
// from the file, the pairs of row and note ids cost one pass over IDX_OBJID
// on every search (several milliseconds at 50,000 notes, before the first
// note can be named); kept here, a search walks its rows and the pairs side
// by side, both in row order.
//
// When the pairs are read again.  The map answers for the file as it was
// when it was read, so it is read again before a search whenever the file
// may have changed since: another connection committed (PRAGMA
// data_version), or the search's own connection changed rows (its count of
// changed rows; an update of a text counts too, though it keeps the pairs,
// since telling the two apart would mean trusting every writer to say so).
// Pairs read inside a batch (a write transaction) are used once and dropped
// by the caller: a rollback would take rows back without changing either
// count.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class TSQLite3Database;

class TNoteRowMap {
public:
  // True when the pairs are still those of DB's file (false too when that
  // cannot be told).
  bool Current(TSQLite3Database &DB);
  // Reads the pairs again unless they are current; false when a query
  // failed (SQLite's code in *Code).
  bool Refresh(TSQLite3Database &DB, int *Code);
  void Clear();

  // True when no note has two rows.
  bool NotesUnique() const { return mNotesUnique; }

  // Names the notes of rows asked in increasing order; nullopt for a row the
  // map does not hold.
  class TWalk {
  public:
    explicit TWalk(const TNoteRowMap &Map) : mPairs(Map.mPairs) {}
    std::optional<int> NoteOf(int64_t Row);

  private:
    const std::vector<std::pair<int64_t, int>> &mPairs;
    size_t mAt = 0;
  };

private:
  // The file's counts of commits by others and of rows this connection
  // changed; nullopt when they cannot be read.
  static std::optional<std::pair<int64_t, int64_t>> FileState(TSQLite3Database &DB, int *Code);

  std::vector<std::pair<int64_t, int>> mPairs; // row, note; by row
  bool mNotesUnique = true;
  bool mValid = false;
  std::pair<int64_t, int64_t> mState;
};
