// The per-kind store bases: one store of categories, notes, attachments or
// accounts.
//
// A per-kind store belongs to an objects store (see tqvbaselocalobjectsstore.h)
// and hands out local ids: LocalMaxID is the highest id given so far, -1 in a
// store that has loaded nothing.  Concrete stores raise it while loading and
// take new ids by an atomic increment, so it is an atomic field here.
//
// Lifecycle: construct (nothing virtual runs), use, Finalize (the owner calls
// it; concrete category and note stores release their records there), delete.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <atomic>
#include <cstdint>

class TQVBaseApp;
class TQVBaseObjectsStore;
class TQVBaseLocalObjectsStore;

class TQVBaseObjectStore {
public:
  TQVBaseObjectStore(TQVBaseApp *App, TQVBaseObjectsStore *AObjectsStore)
      : fObjectsStore(AObjectsStore), fApp(App) {}
  virtual ~TQVBaseObjectStore() = default;
  TQVBaseObjectStore(const TQVBaseObjectStore &) = delete;
  TQVBaseObjectStore &operator=(const TQVBaseObjectStore &) = delete;

  TQVBaseApp *App() const { return fApp; }

  virtual int32_t GetLocalMaxID() { return 0; }
  virtual void SetLocalMaxID(int32_t /*AValue*/) {}
  int32_t LocalMaxID() { return GetLocalMaxID(); }

protected:
  bool fIsInitialized = false;
  TQVBaseObjectsStore *fObjectsStore;
  TQVBaseApp *fApp;
};

class TQVBaseLocalObjectStore : public TQVBaseObjectStore {
public:
  TQVBaseLocalObjectStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore);

  TQVBaseLocalObjectsStore *Store() const { return fLocalObjectsStore; }

  int32_t GetLocalMaxID() override { return fLocalMaxID.load(); }
  void SetLocalMaxID(int32_t AValue) override { fLocalMaxID.store(AValue); }

protected:
  // The next free local id (atomic increment of LocalMaxID).
  int32_t NextLocalID() { return fLocalMaxID.fetch_add(1) + 1; }
  // Raises LocalMaxID to AID when AID is larger.
  void RaiseLocalMaxID(int32_t AID);

  std::atomic<int32_t> fLocalMaxID{-1};
  TQVBaseLocalObjectsStore *fLocalObjectsStore;
};
