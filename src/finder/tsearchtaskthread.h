// The search queue of the indexer and the worker thread that answers it.
//
// Each request (tsearchtask.h) is answered in the order received with one
// or more result texts, all carrying the request's session.  When the worker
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
  // The answer texts of one request, all of them, in order.
  using TSendResult = std::function<void(const QList<QByteArray> &Texts)>;
  using TSearchEnd = std::function<void()>;

  // SendSearchResult and PostSearchEnd run on the worker thread.
  TSearchTaskThread(TFinderSearchDB &DB, TSendResult SendSearchResult, TSearchEnd PostSearchEnd,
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

  TFinderSearchDB &mDB;
  const TSendResult mSendSearchResult;
  const TSearchEnd mPostSearchEnd;
  const std::chrono::milliseconds mBeforeTask;
  TQueueWorker mWorker; // its Lock guards the queue
  std::deque<TSearchTask> mQueue;
};
