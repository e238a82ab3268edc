// The notes whose text holds a keyword that the trigram index answers
// alone (trigramphrase.h): no text the index holds is read.
//
// The keyword's phrase gives the index's rows in row order, and each row's
// note is named as it comes, so the caller can pass the first notes on
// while the index is still read.  The notes come from the pairs of row and
// note ids kept in memory (noterowmap.h) while those are current.  When they
// are not (the file changed since the last search), the rows are gathered
// first: rows that are at least a sixty-fourth of the span of row ids read
// the pairs again in one pass and keep them, for this search and the later
// ones; fewer are each looked up by id, a seek in the table of texts, which
// costs less than the pass.  The rows the index does not hold yet (NOTETEXTFILL) have
// their texts read with the match rule, as every search does.
//
// Many rows take the index tens of milliseconds to give on one connection.
// With current pairs, the caller may offer read connections of its own
// (tsearchreaders.h): once the rows pass the first range of row ids, and
// they were many there (an eighth of its span or more), the rest is read
// side by side on those connections, gathered in row order, then named; a
// phrase in few notes is read here alone, in one query.
//
// Everything is read in one read transaction, so the pairs checked at the
// start are the file's to the end; inside a batch the caller has open,
// which may still be rolled back, the pairs read are dropped afterwards.
//
// It runs on the connection it is given, which sees a batch it has open.
#pragma once

#include "finder/tsearchreaders.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TNoteRowMap;
class TSQLite3Database;

// Receives each note found once, in no particular order.
using TFoundNote = std::function<void(int Note)>;

// How the caller can have the rows read side by side.
struct TPhraseSideBySide {
  TRowRange First; // its rows decide whether the rest are read side by side
  // The rows after First, read on other connections, in row order; nullopt
  // when they cannot be (then DB reads them).
  std::function<std::optional<std::vector<int64_t>>()> Rest;
};

// The phrase's query of the index over a range of rows: ?2 the phrase, ?3
// and ?4 the range's first and last row id.
extern const QString kPhraseRowsInRange;

// False when a query failed (SQLite's code in *Code); the notes passed on
// before then stand.  Keyword: the keyword as the match rule reads it;
// Phrase: its query of the index; SideBySide: nullptr, or how to read the
// rows on other connections.
bool SearchPhraseNotes(TSQLite3Database &DB, TNoteRowMap &Map, const QString &Keyword,
                       const QString &Phrase, const TPhraseSideBySide *SideBySide,
                       const TFoundNote &Found, int *Code);
