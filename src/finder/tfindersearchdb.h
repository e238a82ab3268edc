// The indexer's search database: one row of plain text per note.
//
// Schema (created when missing; the file is shared with earlier indexers):
//   NOTECONTENT(ID INTEGER PRIMARY KEY AUTOINCREMENT, OBJID INTEGER, the
//               note's local id; CONTENTTYPE INTEGER, 1 = body, the only
//               kind written; CONTENTSIZE INTEGER; CONTENT TEXT), index
//               IDX_OBJID on OBJID
//   CFG(ID, CType, CValue): a row with CType 101 marks an index the client
//               has filled completely
// and beside it, so that a search need not read every text:
//   NOTETEXT    an FTS5 table over NOTECONTENT.CONTENT (external content,
//               rowid = ID) with the trigram tokenizer, positions kept
//   NOTETEXTFILL(FILLED, UPTO): one row; the rows with FILLED < ID <= UPTO
//               are not in NOTETEXT yet, every other row is
// Triggers on NOTECONTENT keep NOTETEXT in step with every insert, update
// and delete of a row it holds.  A new database gets an empty range; a
// database of an earlier indexer is upgraded in place when opened (the
// table, the triggers and the range (0, max ID] in one transaction, an
// earlier index that kept no positions dropped first), and
// FillTextIndex then adds its rows a slice at a time on the update worker,
// so opening never waits for the whole text.
// Row life: registered (CONTENTSIZE 0, CONTENT NULL: pending), indexed
// (CONTENTSIZE = the size of the note file read, CONTENT its text), cleared
// (CONTENTSIZE -1, CONTENT '').
//
// Which files are opened.  The client names the database, but the indexer
// opens only <account folder>/Data/QVSearch.db where the account folder lies
// inside the data root R (quivet_folders.h): the path must be absolute and
// clean (no "." or ".." parts), its folder must exist and resolve, links
// followed, to a place inside R, and an existing database file must be a
// plain file, not a link.  Anything else is refused and logged; the previous
// database stays in use.
//
// One shared connection.  The main thread (opening, the pending scan), the
// update worker and the search worker all use one connection; every use
// takes mLock for its whole length, so uses never overlap and a switch of
// database paths waits for the use in progress.  Each switch increments the
// generation: a note text read for the old database (read outside the lock,
// because reading and extracting take time) is not stored into the new one.
//
// Search.  A keyword matches as the text it is, exactly as LIKE with the
// keyword's '%', '_' and '\' escaped would match it (ASCII letters in any
// case), and ends at its first NUL; QV_CONTAINS (keywordmatch.h) gives
// LIKE's answer without LIKE's character-by-character walk, and every
// connection of the indexer has it.  Without note ids and with three or more
// characters, the trigram index answers, each note once; rows still to be
// filled are scanned.  A keyword whose characters the tokenizer folds
// exactly as LIKE does is answered by its phrase in the index alone
// (trigramphrase.h, phrasesearch.h): no indexed text is read, and its notes
// are passed on in row order as they are named (the rows' note ids are kept
// in memory between searches, noterowmap.h), on the shared connection
// alone, which streams them to the client as they come.  For any other,
// the index picks the candidate rows (every text holding the keyword holds
// its trigrams, whose case the tokenizer folds at least as widely as LIKE
// does) and the same match then decides, so the answer is exactly the
// scan's; its notes, like a scan's, are passed on in note id order once all
// are known.  Such a search confirms ranges of the rows side by side on read
// connections of its own (tsearchreaders.h), each range one query; a small
// database, an open batch or a reader that fails leaves it to the shared
// connection.
// Shorter keywords scan every text; with note ids the OBJID index narrows the
// scan to those notes.  The connection runs with secure_delete on, so
// replaced or cleared text is overwritten in the file's free pages.
//
// Values from the client (note ids, the keyword) are always bound, never
// part of the statement text.  A step answering SQLITE_LOCKED is reset and
// stepped once more with the same bindings.
#pragma once

#include "finder/noterowmap.h"
#include "finder/phrasesearch.h"
#include "finder/tsearchreaders.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

class TSQLite3Database;
class TSQLite3Statement;

struct TSearchDBOpenResult {
  bool Accepted = false;         // the path passed the checks
  bool Exists = false;           // the database file exists afterwards
  bool IndexBuilt = false;       // the CFG mark of a filled index is there
  bool PathChanged = false;      // another database was in use before
  bool TextIndexFilling = false; // FillTextIndex has rows to add
};

// How a search confirms its rows side by side (tsearchreaders.h).
struct TFinderSearchOptions {
  int ConfirmThreads = DefaultConfirmThreads(); // 1: the shared connection alone
  int64_t RowsPerRange = 1024;                  // the fewest row ids in a range
  // A search that would take at most this on one connection stays on one.
  std::chrono::microseconds AloneWork = std::chrono::milliseconds(10);

  // The processors, at most eight.
  static int DefaultConfirmThreads();
};

struct TSearchDBLocation {
  QString DataFolder; // the database's folder, with '/'; empty: none
  uint64_t Generation = 0;
};

class TFinderSearchDB {
public:
  // DataRoot: the data root R; no database outside it is ever opened.
  explicit TFinderSearchDB(QString DataRoot, TFinderSearchOptions Options = {});
  ~TFinderSearchDB();
  TFinderSearchDB(const TFinderSearchDB &) = delete;
  TFinderSearchDB &operator=(const TFinderSearchDB &) = delete;

  static constexpr const char *FileName = "QVSearch.db";

  TSearchDBOpenResult OpenSearchDB(const QString &Path);
  TSearchDBLocation CurrentLocation() const;

  // Registrations go into batches (one transaction each).
  bool BeginBatch();
  bool CommitBatch();

  bool RegisterNoteIndex(int NoteID);
  // Stores a note's text unless the database changed since Generation.
  bool StoreNoteText(uint64_t Generation, int NoteID, int64_t FileSize, const QString &Text);
  bool ClearNoteIndex(int NoteID);
  bool MarkIndexBuilt();
  // Up to Limit pending notes, leaving out those in Skip.
  std::vector<int> PendingNotes(int Limit, const std::unordered_set<int> &Skip);
  // Adds up to Rows rows of an upgraded database to the trigram index, in
  // one transaction; true when rows remain.  False, doing nothing, while a
  // batch is open.
  bool FillTextIndex(int Rows);
  // The notes whose text contains Keyword, among NotesID when it is not
  // empty, each once, passed on as they are found: a keyword answered by its
  // phrase passes the first on while the index is still read, the others
  // once they are all known (in note id order).  False when there is no
  // database or a query failed; the notes passed on before then stand.
  // Found runs with the database's lock held: it must not wait.
  bool SearchNotes(const std::vector<int> &NotesID, const QString &Keyword,
                   const TFoundNote &Found);
  // The same notes, in note id order; nullopt on a failure.
  std::optional<std::vector<int>> SearchNotes(const std::vector<int> &NotesID,
                                              const QString &Keyword);

private:
  TSQLite3Database *GetSearchDBLocked();
  void CloseLocked();
  bool OpenConnectionLocked(const char *What);
  bool HasTextIndexLocked();
  void PrepareTextIndexLocked();
  bool TextIndexFilledLocked();
  bool HasRowLocked(TSQLite3Database *DB, const QString &SQL, int NoteID);
  bool RunLocked(TSQLite3Statement &Statement, const char *What);
  bool ExecuteNoteStatementLocked(const QString &SQL, int NoteID, const char *What);
  std::optional<std::vector<int>> SearchIndexedLocked(TSQLite3Database *DB, const QString &Keyword,
                                                      const QString &Query);
  bool SearchPhraseLocked(TSQLite3Database *DB, const QString &Keyword, const QString &Phrase,
                          const TFoundNote &Found);
  std::vector<TRowRange> ConfirmRangesLocked(TSQLite3Database *DB);

  const QString mDataRoot;
  const TFinderSearchOptions mOptions;
  mutable std::mutex mLock;
  QString mPath;
  QString mFolder;
  uint64_t mGeneration = 0;
  std::unique_ptr<TSQLite3Database> mDB;
  bool mTextIndex = false; // mDB has NOTETEXT and NOTETEXTFILL
  TSearchReaders mReaders; // of mPath
  TNoteRowMap mRowNotes;   // of mDB
};

// Result codes of one step, with the retry on SQLITE_LOCKED.
int StepWithRetry(TSQLite3Statement *Statement);
// The lowest and highest row id of NOTECONTENT (0 and 0 when it is empty);
// nullopt when the query failed (SQLite's code in *Code).
std::optional<TRowRange> NoteRowSpan(TSQLite3Database &DB, int *Code);
