// The category store's lock, taken by the models while they walk the
// store's category and note lists: the sync's main thread files notes and
// categories meanwhile (tqvlocalcategorystore.h, invariant 3).  A store of
// another kind (a test's) has no lock and the walk goes unlocked.
#pragma once

#include "base/store/tqvlocalcategorystore.h"

#include <mutex>

inline std::unique_lock<std::recursive_mutex> LockCategoryStore(TQVBaseLocalCategoryStore *AStore) {
  auto *store = dynamic_cast<TQVLocalCategoryStore *>(AStore);
  return store ? store->Lock() : std::unique_lock<std::recursive_mutex>();
}
