// The client side of the full-text search indexer (the QVFinder program).
//
// One engine per account.  It starts the indexer when none runs, names the
// account's search database to it, tells it which notes to register and
// re-index and whose text to drop (a note removed for good), sends it search
// requests, and hands the answers to the note list that asked.  Titles are
// matched here; the indexer's answers count only for the notes whose titles
// did not match.
//
// One search, one request.  The indexer answers a request without note ids
// from its text index in one statement, while ids narrow it to a scan of
// the notes named; a note list may hold tens of thousands of notes, and a
// request carries at most 1,022 bytes.  So a search asks the indexer once,
// without ids, for every note of the account holding the keyword, and keeps
// only the notes of the list (the category the person is in) whose titles
// did not match: the same notes as asking about those notes by id.
//
// The steps of a search (every report runs on the UI thread):
//
//   Search --> titles copied (or the last copy kept, below); title scan
//              queued (quivet_titlescan.h);
//              one request "<session>;;<keyword>" sent
//   titles scanned --> title matches reported, then the body matches that
//              came before, kept to the list's other notes (a slice of
//              notes per turn of the event loop)
//   answers --> body matches kept to the list's other notes and reported
//              (queued behind the titles and any slices not yet reported)
//   end --> DoOnSearchEnd once every found note is reported and the
//              indexer's end notice came (or no request reached the indexer)
//
// Messages (codes and text rules in platform/ipcmessages.h):
//
//   engine -> indexer   send WM_COPYDATA 267  the database path
//                       post WM_COPYDATA 289  "<session>;;<keyword>"  (no ids: every note)
//                       post QuivetFinderCmd  277 register, 278 index, 279 clear the
//                                             text of a removed note (note id),
//                                             280 index built, 290 cancel the queued
//                                             requests
//   indexer -> client   WM_COPYDATA 367 "<session>;<id>,<id>,"  or  "<session>;0"
//                       QuivetAppCmd 368 end of searching, 357 new database
//   The client's command window (app/tfrmconsole.h) admits the replies and
//   hands each to the signed-in account's engine.
//   A search posts its cancel and its request: a send would hold the UI
//   thread until the indexer's own thread got its turn on the processor,
//   tens of milliseconds on a busy machine.  Both go over the one
//   connection, which the indexer reads in order, so a cancel still comes
//   before the request that follows it; answers of the cancelled search
//   that come afterwards are dropped by their session (below).
//
// Sessions.  Every Search gives its task a new session number, unique in the
// process; the engine remembers the current session of each task.  An
// answer is added only to the task whose current session it carries, and a
// cancelled task has none, so answers of a cancelled or replaced search (the
// indexer still answers the request it was working on) are dropped and never
// mix into the next search; a title scan of a replaced search is stopped,
// and its result, if already posted, finds no session and is dropped.
// SearchTaskID stays the caller's own number.
//
// Kept titles.  Copying 50,000 titles walks from each list node to its
// record to its text, misses of the cache one after another, and was the
// larger part of what a search cost the UI thread.  So a list's last
// complete copy is kept with the notes it was made from and the titles'
// generation (NoteTitlesGeneration, qvbase_nodelist.h) read before it began,
// and the next search of the list scans it again when the generation has not
// moved and the list holds the same notes in the same order (a walk of the
// nodes alone); otherwise the titles are copied anew.  The generation moves
// with every title stored on a record and every record made or let go, so a
// note renamed, added or removed just before a search is matched by the
// title it has then.  A task whose list is gone when it is cancelled keeps
// no copy.
//
// Finding the indexer:
//
//   no window --find--> found --path differs--> send 267 --> ready
//   no window --not found--> start the program (argument: our process id)
//             --window within the start time-out--> found
//             --program missing, start failed, process ended, time-out--> fail
//
// A failure is logged and the operation that needed the indexer does
// nothing (Search still reports title matches and answers false).  When the
// indexer has ended itself (it does after 40 s without a message), the next
// use starts it again and names the database again.  A message that finds
// the window gone is tried once more after finding the indexer again.  When
// the indexer this engine started ends (killed, crashed), its end stands in
// for the end notice it can no longer send: searches waiting for it end.
//
// Threads.  Searches, answers and the end notice run on the UI thread; only
// the comparison of the copied titles runs on the title scanner's worker.
// Note events may come from the thread that saved or removed a note; the
// engine carries them (and its own set-up) over to the UI thread through the
// UI dispatcher, so the indexer process and the window handle are only ever
// touched there.  Without a dispatcher everything runs on the calling thread.
// A first sync saves thousands of bodies, and a wait for the UI thread per
// body woke two threads each time: a note notice from another thread joins a
// queue instead, and only the first notice of an empty queue hands a call to
// the UI thread, which passes on every notice queued by then, in order.  A
// notice made on the UI thread passes on the queued ones before itself, and
// the engine's end passes on what is still queued, so none is lost or
// overtaken (an index of a note is never posted after its removal).
//
// The indexer process this engine started is ended and reaped when the
// engine is destroyed.  Tasks belong to their callers and must outlive the
// engine.
#pragma once

#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/store/quivet_titlescan.h"
#include "platform/ipcwindow.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TQVBaseLocalNoteStore;

// The titles of a list's last complete copy, kept for its next search: the
// same copy serves while no title has changed (NoteTitlesGeneration) and the
// list holds the same notes in the same order.
struct TKeptTitles {
  std::shared_ptr<const TTitleScanNotes> Titles;
  std::vector<PRT_Note> Notes; // the list's notes, in the order copied
  uint64_t Generation = 0;     // the titles' generation when the copy began
};

struct TQVSearchTaskSession {
  PQVSearchTask Task = nullptr;
  int32_t Session = 0;        // the session of its current search; 0: none
  bool TitlesPending = false; // the title scan of the session has not been reported
  bool RequestSent = false;   // the session's request reached the indexer
  bool EndPending = false;    // the indexer ended searching before the titles were reported
  TNoteIdSet OtherNotes{};    // the list's notes whose titles did not match
  std::vector<int32_t> EarlyAnswers{}; // body matches that came before the titles
  std::vector<int32_t> Unreported{};   // found notes the list has not been given all of
  size_t ReportedUpTo = 0;             // how many of Unreported it has been given
  PRT_NoteNode TitlesCursor = nullptr; // the next note whose title is to be copied
  TTitleScanNotes Titles{};            // the titles copied so far
  std::vector<PRT_Note> TitleNotes{};  // their notes
  uint64_t TitlesGeneration = 0;       // the titles' generation when the copy began
  TKeptTitles Kept{};                  // kept over sessions (Restart)
  // A new session (0: none) of the same task; the kept titles stay while
  // the task has a list to search.
  void Restart(int32_t ASession);
};

struct TQuivetSearchEngineData {
  std::unique_ptr<qvplatform::IpcWindow> FinderCommandWindow; // null before found
  std::vector<TQVSearchTaskSession> SearchTaskList;           // every task that ever sent a request
  std::unique_ptr<QProcess> FinderProcess;                    // the indexer this engine started
  QByteArray FinderSearchFile;                                // the database path last sent
};

class TQVSearchNoteEngine : public TQVBaseSearchNoteEngine {
public:
  static constexpr std::chrono::milliseconds DefaultFinderStartTimeout{5000};
  // Notes handled in one turn of the UI thread's event loop: titles copied,
  // found notes reported.  A reported note gets its list row at once, a few
  // microseconds each: a slice stays well inside a frame.
  static constexpr int SliceNotes = 1024;
  // The longest the titles are copied in one turn of the event loop, by the
  // clock: with 4 ms, the first searches after a start held the UI thread
  // for 9 ms (fresh pages taken as the copy grew).
  static constexpr std::chrono::milliseconds TitlesTurn{1};

  // AFinderFile: the indexer program (the folder object's FinderFileUrl;
  // empty when it is missing).  Looks for the indexer at once.
  TQVSearchNoteEngine(TQVBaseQuivetUser *AUser, QString AFinderFile,
                      std::chrono::milliseconds AFinderStartTimeout = DefaultFinderStartTimeout);
  ~TQVSearchNoteEngine() override;

  bool Search(PQVSearchTask ASearchTask, const QString &AKeyword) override;
  void InitSearchDB() override;
  void NotifyFinderSearchEnd(PQVSearchTask ASearchTask) override;
  void UpdateSearchResult(PQVSearchTask ASearchTask, const QString &Value) override;
  void NotifyCancelLastSearch(PQVSearchTask ASearchTask) override;
  void NotifyUpdateSearchFlush(int32_t ANoteLocalID, const QString &ANoteLocalFileName) override;
  void NotifyNoteRemoved(int32_t ANoteLocalID) override;

  // The task whose current search carries this session; nullptr when none.
  PQVSearchTask GetSearchTask(int32_t ASearchSessionID);
  // The session of the task's current search; 0 when it has none.
  int32_t SearchSession(PQVSearchTask ASearchTask);
  // The process id of the indexer this engine started and that still runs;
  // 0 when none.
  qint64 FinderProcessId() const;

private:
  bool FindFinderWindow();
  bool StartFinderProcess();
  bool WaitForFinderWindow();
  bool EnsureFinder();
  void SendSearchDBFile(const QByteArray &APath);
  QByteArray SearchDBPath();
  bool PostTextToFinder(uint32_t ACode, const QByteArray &AText);
  bool PostToFinder(uint32_t ACode, int64_t ALParam);
  // ACode of QuivetFinderCmd for the note, from any thread (see Threads).
  void QueueNoteNotice(uint32_t ACode, int32_t ANoteID);
  // On the UI thread: every queued note notice, in order.
  void PassOnNoteNotices();
  bool SendSearchRequest(PQVSearchTask ASearchTask, const QString &AKeyword);
  bool DeliverToFinder(const std::function<bool(qvplatform::IpcWindow &)> &ADeliver);
  TQVSearchTaskSession &TaskSession(PQVSearchTask ASearchTask);
  TQVSearchTaskSession *FindTaskSession(PQVSearchTask ASearchTask);
  TQVSearchTaskSession *FindSession(int32_t ASession);
  void ScanTitles(PQVSearchTask ASearchTask, int32_t ASession);
  static bool KeptTitlesFit(const TKeptTitles &AKept, const TNoteNodeList &AList);
  void CopyTitlesSlice(int32_t ASession);
  void ReportSlice(int32_t ASession);
  static bool ReportsPending(const TQVSearchTaskSession &AEntry);
  void RunSoonOnUiThread(std::function<void()> ACall);
  void PostToUi(std::function<void()> ACall);
  void TitlesScanned(TTitleScanResult &AResult);
  void ReportNotes(PQVSearchTask ASearchTask, const std::vector<int32_t> &ANoteIDs);
  void EndSearch(PQVSearchTask ASearchTask);
  TQVBaseLocalNoteStore *NoteStore() const;
  void StopFinderProcess();

  const QString fFinderFile;
  const std::chrono::milliseconds fFinderStartTimeout;
  TQuivetSearchEngineData fSearchEngineData;
  std::unique_ptr<TNoteTitleScanner> fTitleScanner; // made by the first search
  std::shared_ptr<const bool> fAlive = std::make_shared<const bool>(true);
  std::unique_ptr<QObject> fUiContext; // made by the first search, on the UI thread; carries
                                       // the title copy's later slices
  std::mutex fNoticeLock;
  std::vector<std::pair<uint32_t, int32_t>> fNoteNotices; // under fNoticeLock
};
