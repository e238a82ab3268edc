// The page cache of the objects database held small while a load reads it.
//
// A load reads each page of the tables it loads once, in order: the pages a
// cursor stands on stay pinned whatever the cache's size, and a cache keeps
// nothing else that is read again.  Yet every page a cache of SQLite's
// default size takes on the fresh heap of a starting client is a new page of
// memory, and on a virtual machine the first touch of one is a fault that
// the hypervisor serves: filling the default cache doubled the faults of a
// first load.  So the connection's cache is held to a few pages while the
// load reads and gets its size back afterwards; the connection, which the
// store keeps for later work, then caches as before.
//
// Invariants:
//   1. The destructor gives the connection the size it had, read when the
//      object was made; when that size cannot be read, the cache is never
//      changed.
//   2. The connection outlives the object.
#pragma once

#include <cstdint>
#include <optional>

class TSQLite3Database;

class TLoadPageCache {
public:
  explicit TLoadPageCache(TSQLite3Database &ADB);
  ~TLoadPageCache();
  TLoadPageCache(const TLoadPageCache &) = delete;
  TLoadPageCache &operator=(const TLoadPageCache &) = delete;

private:
  // The interior pages of a deep table and an index together, with room.
  static constexpr int64_t LoadPages = 16;

  TSQLite3Database &fDB;
  std::optional<int64_t> fSize; // SQLite's own form: pages, or KiB when negative
};
