// When the trigram index alone can answer a keyword: the phrase query.
//
// The index keeps each trigram's places, so a phrase of the keyword's
// trigrams at consecutive places finds the texts holding a run of characters
// that the tokenizer folds to the keyword's folded characters, and no other
// text.  That is the search's match rule (keywordmatch.h) exactly when, for
// each of the keyword's characters, the characters the tokenizer folds as it
// folds that one are the characters LIKE takes for it: the character itself
// and, for an ASCII letter, its other case.  Where the tokenizer folds more
// widely (accented and Greek capitals, or a sign that folds to an ASCII
// letter) the texts must still be read.
//
// The tokenizer's folding is not published, so it is asked: once per
// process, every character (but the surrogates) is run through the trigram
// tokenizer of the SQLite in use, and the groups it folds together are
// compared with LIKE's.  Should that tokenizer ever drop a character, read
// past a NUL (LIKE stops there), or not be there, no keyword is answered
// from the index alone.  U+FFFD, U+FFFE and U+FFFF, which LIKE and the
// tokenizer read for undecodable bytes, never are.
#pragma once

#include <QString>

struct sqlite3;

// The index query that finds exactly the texts holding Keyword: the whole
// keyword as one quoted phrase; empty when the index cannot answer it alone
// (then its texts are read).  ADatabase: a connection of the SQLite in use,
// asked once per process.
QString ExactPhraseQuery(sqlite3 *ADatabase, const QString &Keyword);
