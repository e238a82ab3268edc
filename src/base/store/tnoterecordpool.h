// The note records of one note store, made in large blocks.
//
// Loading an account makes tens of thousands of records in a row.  Each one
// its own allocation cost a call of the allocator, and on the fresh heap of a
// starting client its share of new pages, which together were most of what
// a first load cost beside the queries.  Here records are made one after
// another in blocks of many: a block costs one allocation, and the records
// lie side by side in the pages it takes.  Blocks grow from small to large,
// so a store of a few notes takes little memory.
//
// Invariants:
//   1. The store frees no record alone: a note removed here stays in memory
//      while the UI may hold it, until the store unloads every note.  So the
//      pool frees its records only all together (Clear, or when it goes).
//   2. Every record New made is destroyed exactly once, by Clear: also one
//      that never reached the store's list.
//   3. New may be called from any thread (the sync threads make notes while
//      the UI does); the blocks are changed under the pool's lock.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class TNoteRecordPool {
public:
  TNoteRecordPool() = default;
  ~TNoteRecordPool() { Clear(); }
  TNoteRecordPool(const TNoteRecordPool &) = delete;
  TNoteRecordPool &operator=(const TNoteRecordPool &) = delete;

  // A value-initialised record, as new TRT_Note{} makes it.
  PRT_Note New();
  // Destroys every record made and frees the blocks (invariant 1).
  void Clear();

private:
  // The first block's records; each next block has twice as many, up to
  // the last size.
  static constexpr size_t FirstBlockRecords = 64;
  static constexpr size_t LargestBlockRecords = 4096;

  struct TBlock {
    std::unique_ptr<std::byte[]> Memory;
    size_t Capacity = 0; // records the block has room for
    size_t Used = 0;     // records made in this block, from its start
  };

  void AddBlock();

  std::mutex fLock;
  std::vector<TBlock> fBlocks;
};
