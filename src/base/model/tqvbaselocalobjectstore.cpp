/*
 * Binds a per-kind store to its objects store and raises its id counter without a lock.
 */
#include "base/model/tqvbaselocalobjectstore.h"

#include "base/model/tqvbaselocalobjectsstore.h"

TQVBaseLocalObjectStore::TQVBaseLocalObjectStore(TQVBaseApp *App,
                                                 TQVBaseLocalObjectsStore *ALocalObjectsStore)
    : TQVBaseObjectStore(App, ALocalObjectsStore), fLocalObjectsStore(ALocalObjectsStore) {}

void TQVBaseLocalObjectStore::RaiseLocalMaxID(int32_t AID) {
  int32_t current = fLocalMaxID.load();
  // A failed exchange reloads current, so the loop also ends once another thread has stored AID or
  // more.
  while (AID > current && !fLocalMaxID.compare_exchange_weak(current, AID)) {
  }
}
