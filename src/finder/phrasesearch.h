// The notes whose text holds a keyword that the trigram index answers
// alone (trigramphrase.h): no text the index holds is read.
//
// The keyword's phrase gives the index's rows; each row's note id is then
// read beside it.  Looked up one at a time, a row costs a seek in the table
// of texts (about half a microsecond: tens of milliseconds for a word that
// every note holds); when the rows are many, at least an eighth of the span
// of row ids, IDX_OBJID's pairs of note and row ids (some bytes a row) are
// read in one pass instead and the rows picked from them.  The rows the
// index does not hold yet (NOTETEXTFILL) have their texts read with the
// match rule, as every search does.
//
// It runs on the connection it is given, which sees a batch it has open.
#pragma once

#include <QString>

#include <optional>
#include <vector>

class TSQLite3Database;

// Each note once or more, in no particular order; nullopt when a query
// failed (SQLite's code in *Code).  Keyword: the keyword as the match rule
// reads it; Phrase: its query of the index.
std::optional<std::vector<int>> SearchPhraseNotes(TSQLite3Database &DB, const QString &Keyword,
                                                  const QString &Phrase, int *Code);
