// The search queue of the indexer and the worker thread that answers it.
//
// Each request (tsearchtask.h) is answered in the order received with one
// or more result texts, all carrying the request's session.  Each text is
// handed on as soon as it is full, while the search may still be finding
// more, and the end of each answer is told after its last text.  When the worker
// finds the queue empty it reports the end of searching and stops; a later
// request starts it again.  The end report goes out before the worker
// checks the queue for the last time, so an answer is never followed by a
// stale end report of an earlier run: the client sees answers, an end, and
// possibly more answers and another end.
//
// A cancel (ClearSearchTasks) drops the queued requests; the one being
// answered is still answered.  Clients tell its answers from those of the
// next search by the session, which is why each search gets its own session
// number (ipcmessages.h).
//
// Running flag and queue change under one lock (tqueueworker.h), so
// a request added while the worker ends is never left unanswered.
#pragma once

#include "finder/tqueueworker.h"
#include "finder/tsearchtask.h"

#include <QByteArray>

#include <deque>
#include <functional>

class TFinderSearchDB;

class TSearchTaskThread {
public:
  // One answer text, in order; it runs while the search holds the
  // database, so it must not wait.
  using TSendText = std::function<void(const QByteArray &Text)>;
  // After the last text of an answer (it may wait), and at the end of
  // searching.
  using TNotice = std::function<void()>;

  // All three run on the worker thread.
  TSearchTaskThread(TFinderSearchDB &DB, TSendText SendSearchText, TNotice EndSearchAnswer,
                    TNotice PostSearchEnd,
                    std::chrono::milliseconds BeforeTask = std::chrono::milliseconds(1));
  ~TSearchTaskThread();
  TSearchTaskThread(const TSearchTaskThread &) = delete;
  TSearchTaskThread &operator=(const TSearchTaskThread &) = delete;

  // Parses and queues a request; false (nothing queued, nothing answered)
  // when the text is no request.
  bool QueueSearchRequest(const QByteArray &Text);
  void ClearSearchTasks();

  // The answer texts of one request.
  QList<QByteArray> SearchNotes(const TSearchTask &Task);

private:
  void Execute();
  bool TakeTask(TSearchTask &Task);
  bool FinishRun();
  void Answer(const TSearchTask &Task);
  void WriteAnswer(const TSearchTask &Task, const TSendText &Text);

  TFinderSearchDB &mDB;
  const TSendText mSendSearchText;
  const TNotice mEndSearchAnswer;
  const TNotice mPostSearchEnd;
  const std::chrono::milliseconds mBeforeTask;
  TQueueWorker mWorker; // its Lock guards the queue
  std::deque<TSearchTask> mQueue;
};
