// The full-text search client base of one account, and the search task.
//
// A note list owns one TQVSearchTask: the notes to search among
// (CacheSearchNoteList), the keywords of the last search and the callbacks
// through which the engine reports results on the UI thread.  The engine
// talks to the search indexer program; every slot but the constructor is
// the concrete engine's.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

#include <functional>

class TQVBaseQuivetUser;

struct TQVSearchTask;
using PQVSearchTask = TQVSearchTask *;
using TQVSearchTaskProc = std::function<void(PQVSearchTask ASearchTask)>;

struct TQVSearchTask {
  TObjectType ObjType = objUnknown;
  bool IsRunning = false;
  int32_t SearchTaskID = 0; // session number sent with each request
  TNoteNodeList CacheSearchNoteList;
  TProcObj DoOnClearSearchNoteList;
  TProcObj DoOnBeginUpdateSearchNoteList;
  TNoteProc DoOnAddSearchNote;
  TProcObj DoOnEndUpdateSearchNoteList;
  TQVSearchTaskProc DoOnSearchEnd;
  QString LastKeywords;
};

class TQVBaseSearchNoteEngine {
public:
  explicit TQVBaseSearchNoteEngine(TQVBaseQuivetUser *AUser) : fUser(AUser) {}
  virtual ~TQVBaseSearchNoteEngine() = default;
  TQVBaseSearchNoteEngine(const TQVBaseSearchNoteEngine &) = delete;
  TQVBaseSearchNoteEngine &operator=(const TQVBaseSearchNoteEngine &) = delete;

  TQVBaseQuivetUser *User() const { return fUser; }

  virtual bool Search(PQVSearchTask ASearchTask, const QString &AKeyword) = 0;
  virtual void InitSearchDB() = 0;
  virtual void NotifyFinderSearchEnd(PQVSearchTask ASearchTask) = 0;
  virtual void UpdateSearchResult(PQVSearchTask ASearchTask, const QString &Value) = 0;
  virtual void NotifyCancelLastSearch(PQVSearchTask ASearchTask) = 0;
  virtual void NotifyUpdateSearchFlush(int32_t ANoteLocalID, const QString &ANoteLocalFileName) = 0;
  // The note is gone from the store for good: its indexed text goes too.
  virtual void NotifyNoteRemoved(int32_t ANoteLocalID) = 0;

protected:
  TQVBaseQuivetUser *fUser;
};
