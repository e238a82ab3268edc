// Matching note titles against a search keyword off the UI thread.
//
// A note list may search tens of thousands of notes; comparing every title
// on the UI thread would freeze the window for a noticeable time on each
// keystroke.  The search client copies the titles (id and text) and hands
// them here; one worker thread compares them and posts the result back to
// the thread that made the scanner, where the client reports it.
//
// The copies are packed (TTitleScanNotes): the texts one after the other in
// one buffer, the ids and ends beside it.  Sharing each record's text
// instead cost an atomic count on a line of memory of its own per title,
// written on the UI thread, read on the worker and written again to let it
// go: at 50,000 titles that took longer than the comparison, on every
// search.
//
// Owners and superseding.  Each scan belongs to an owner (the search task
// of one note list).  A new scan of the same owner, or a cancel, drops the
// owner's queued scan and stops its running one at the next slice of
// titles; scans of other owners are untouched.  A result is posted only for
// a scan that ran to its end; the receiver still checks the session, since
// a result already posted can be overtaken by a newer search.
//
// Life.  The copies are shared and read only: the search client keeps them
// for its next search (quivet_note_searchengine.h), and a scan lets go of
// its reference once it has compared them, before its result is posted.  The worker starts with the first scan
// and waits for work until the scanner is destroyed, which stops and joins
// it; results still queued for the UI thread are dropped with the scanner's
// context object.  The scanner is made, used and destroyed on one thread
// (the UI thread).
//
// The other notes come as a set made on the worker (TNoteIdSet): every id
// of every answer of the indexer is looked up in it on the UI thread, tens
// of thousands for a word in every note.  A bit per id answers that in a
// few nanoseconds where a binary search took some fifty; ids spread far
// wider than the notes keep a sorted list instead, so the bits never take
// more than a few times the room of the list.  Either is freed (when the next search
// replaces it, on the UI thread) in one call.
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The titles of one scan, in the order given.
class TTitleScanNotes {
public:
  void Reserve(size_t ANotes);
  void Add(int32_t ANoteID, const QString &ATitle);
  size_t Size() const { return fIds.size(); }
  int32_t NoteID(size_t AIndex) const { return fIds[AIndex]; }
  QStringView Title(size_t AIndex) const;

private:
  std::vector<int32_t> fIds;
  std::vector<size_t> fEnds; // where each title ends in fText
  std::u16string fText;      // every title, one after the other
};

class TNoteIdSet {
public:
  TNoteIdSet() = default;
  explicit TNoteIdSet(std::vector<int32_t> AIds);
  bool Contains(int32_t AId) const;

private:
  std::vector<int32_t> fSorted; // when the ids are too sparse for bits
  std::vector<uint64_t> fBits;  // bit i: id i is in the set
};

struct TTitleScanResult {
  int32_t Session = 0;
  std::vector<int32_t> TitleMatches; // in the order the notes were given
  TNoteIdSet OtherNotes;             // the rest: to be searched by body
};

class TNoteTitleScanner {
public:
  using TScanDone = std::function<void(TTitleScanResult &Result)>;

  // ADone runs on the thread that made the scanner.
  explicit TNoteTitleScanner(TScanDone ADone);
  ~TNoteTitleScanner();
  TNoteTitleScanner(const TNoteTitleScanner &) = delete;
  TNoteTitleScanner &operator=(const TNoteTitleScanner &) = delete;

  // Supersedes the owner's earlier scan.  Titles match when they contain
  // AKeyword without regard to case.
  void Scan(const void *AOwner, int32_t ASession, const QString &AKeyword,
            std::shared_ptr<const TTitleScanNotes> ANotes);
  void Cancel(const void *AOwner);

private:
  struct TJob {
    const void *Owner = nullptr;
    int32_t Session = 0;
    QString Keyword;
    std::shared_ptr<const TTitleScanNotes> Notes;
  };

  void CancelLocked(const void *AOwner);
  void Execute();
  bool TakeJob(TJob &AJob);
  bool Match(const TJob &AJob, TTitleScanResult &AResult);

  const TScanDone fDone;
  std::unique_ptr<QObject> fContext; // posted results die with it
  std::mutex fLock;                  // guards the fields below
  std::condition_variable fWake;
  std::deque<TJob> fQueue;
  const void *fRunningOwner = nullptr;    // owner of the scan in progress
  std::atomic<bool> fAbortRunning{false}; // the scan in progress was superseded; read unlocked
  bool fStopping = false;
  std::thread fThread;
};
