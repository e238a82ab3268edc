// The SQL function QV_CONTAINS(text, keyword): whether a note's text holds a
// keyword, answered as `text LIKE '%keyword%' ESCAPE '\'` answers it (the
// keyword's '%', '_' and '\' escaped), several times faster.
//
// Why faster.  LIKE decodes the text a character at a time and tries the
// keyword at every character equal to its first.  Here the keyword's first
// and last bytes (ASCII letters folded) are compared with sixteen places of
// the text at once, and only places where both agree are compared in full.
// A search whose keyword is in a fifth of the notes reads those notes'
// texts whole (the keyword is often near the end), so this reading decides
// the search's cost.
//
// Why the answer is LIKE's:
//   1. Every writer of NOTECONTENT binds UTF-8 made by Qt, which is well
//      formed.  In well-formed UTF-8 equal characters are equal bytes, and
//      the keyword's first byte is never a continuation byte, so a match of
//      its bytes starts on a character, as LIKE's matches do.
//   2. LIKE folds ASCII letters only (without PRAGMA case_sensitive_like,
//      which the indexer never sets); so does the search.
//   3. LIKE reads a text up to its first NUL: a match reaching past a NUL is
//      none.
//   4. LIKE reads U+FFFE, U+FFFF and undecodable bytes as U+FFFD, so those
//      match a keyword's U+FFFD, U+FFFE or U+FFFF.  Such a keyword is handed
//      to LIKE itself (sqlite3_strlike, the operator's own matcher).
//   5. A NULL text or keyword answers NULL, as LIKE does.
// The keyword's search table is built once per statement: SQLite keeps it
// as the bound argument's auxiliary data.
#pragma once

struct sqlite3;

// Adds QV_CONTAINS to the connection; false (SQLite's code in *ACode) when
// SQLite refused.
bool RegisterKeywordMatch(sqlite3 *ADatabase, int *ACode);
