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
// The rows are read on one connection, even for a word in every note: its
// notes go out while the index is read, so the client takes the first
// answers while later rows are still coming, and the search's time is about
// the longer of the two sides.  Read side by side in ranges, the rows were
// named only once every range was in, which held the client's work back
// until the index's was done, and each range read the lists of the
// phrase's trigrams again and woke a thread: more CPU for no shorter search.
//
// Everything is read in one read transaction, so the pairs checked at the
// start are the file's to the end; inside a batch the caller has open,
// which may still be rolled back, the pairs read are dropped afterwards.
//
// It runs on the connection it is given, which sees a batch it has open.
#pragma once

#include <QString>

#include <functional>

class TNoteRowMap;
class TSQLite3Database;

// Receives each note found once, in no particular order.
using TFoundNote = std::function<void(int Note)>;

// False when a query failed (SQLite's code in *Code); the notes passed on
// before then stand.  Keyword: the keyword as the match rule reads it;
// Phrase: its query of the index.
bool SearchPhraseNotes(TSQLite3Database &DB, TNoteRowMap &Map, const QString &Keyword,
                       const QString &Phrase, const TFoundNote &Found, int *Code);
