// Fakes of the local store bases for tests.
//
// FakeLocalObjectsStore answers a settable data folder; the category and
// note fakes count UnloadAll; FakeAttachStore makes plain records and
// records every thumbnail request (on whatever thread it arrives).
#pragma once

#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// These classes replace the work of the local stores with values that a test sets beforehand or
// reads back afterwards. The category and note fakes hand the given object store to their bases,
// and their UnloadAll only raises a counter, so nothing is released. The attach store builds
// records on request and logs thumbnail requests instead of making images. Its log is shared
// between threads, so the list sits behind a lock, with an atomic counter beside it for cheap
// polling.
class FakeLocalObjectsStore : public TQVBaseLocalObjectsStore {
public:
  FakeLocalObjectsStore() : TQVBaseLocalObjectsStore(nullptr, nullptr) {}
  QString DataPath() override { return fDataPath; }
  void SetDataPath(const QString &AValue) { fDataPath = AValue; }

private:
  QString fDataPath;
};

class FakeCategoryStore : public TQVBaseLocalCategoryStore {
public:
  explicit FakeCategoryStore(TQVBaseLocalObjectsStore *AStore)
      : TQVBaseLocalCategoryStore(nullptr, AStore) {}
  void UnloadAll() override { ++UnloadCount; }
  int UnloadCount = 0;
};

class FakeNoteStore : public TQVBaseLocalNoteStore {
public:
  explicit FakeNoteStore(TQVBaseLocalObjectsStore *AStore)
      : TQVBaseLocalNoteStore(nullptr, AStore) {}
  void UnloadAll() override { ++UnloadCount; }
  int UnloadCount = 0;
};

class FakeAttachStore : public TQVBaseLocalAttachStore {
public:
  struct ThumbRequest {
    int32_t AttachID = 0;
    QString AttachName;
    bool HasNoteLink = false;
    std::thread::id Thread;
  };

  explicit FakeAttachStore(TQVBaseApp *App = nullptr) : TQVBaseLocalAttachStore(App, nullptr) {}
  // Finalize has to run here, while fLock, fRequests and this class's overrides still exist;
  // inside the base destructor a virtual call no longer reaches them.
  ~FakeAttachStore() override { Finalize(); }

  PRT_Attach NewAttach(PRT_Note ANote, TDataChangeMode ADataMode, int32_t ALocalID) override {
    // The empty braces zero the fields not set below. The store keeps no pointer to the record it
    // returns.
    auto *attach = new TRT_Attach{};
    attach->BaseObj.ObjType = objAttach;
    attach->BaseObj.DataChangeMode = ADataMode;
    attach->BaseObj.ObjMemID = ALocalID;
    attach->Note = ANote;
    return attach;
  }

  bool CreateThumbForImageAttach(PRT_Attach Attach) override {
    std::lock_guard<std::mutex> lock(fLock);
    fRequests.push_back({Attach->BaseObj.ObjMemID, Attach->RemoteInfo.AttachName,
                         Attach->Note != nullptr, std::this_thread::get_id()});
    // Raised after the push and under the lock, so a test that reads n here finds at least n
    // entries in Requests().
    ThumbCount.fetch_add(1);
    return true;
  }

  // Returns a copy taken under the lock, so the caller can walk it while other threads add
  // requests.
  std::vector<ThumbRequest> Requests() {
    std::lock_guard<std::mutex> lock(fLock);
    return fRequests;
  }

  std::atomic<int> ThumbCount{0};

private:
  std::mutex fLock;
  std::vector<ThumbRequest> fRequests;
};
