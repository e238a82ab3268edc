// The note records of one note store, made in large blocks.
//
// Loading an account makes tens of thousands of records in a row.  Each one
// its own allocation cost a call of the allocator, and on the fresh heap of a
// starting client its share of new pages, which together were most of what
// a first load cost beside the queries.  Here records are made one after
// another in blocks of many: a block costs one mapping of memory, and the
// records lie side by side in the pages it takes.  Blocks grow from small to
// large, so a store of a few notes takes little memory; a load that knows
// how many rows it reads asks for one block that holds them all (Reserve).
//
// A block of a few megabytes asks the kernel for huge pages: every 4 KB page
// touched for the first time is a fault that stops the load, and a large
// account's records fill thousands of them, where huge pages take a fault
// per 2 MB.  Where the kernel gives none, the block works as before.
//
// Invariants:
//   1. The store frees no record alone: a note removed here stays in memory
//      while the UI may hold it, until the store unloads every note.  So the
//      pool frees its records only all together (Clear, or when it goes).
//   2. Every record New made is destroyed exactly once, by Clear: also one
//      that never reached the store's list.
//   3. New and Reserve may be called from any thread (the sync threads make
//      notes while the UI does); the blocks are changed under the pool's
//      lock.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <cstddef>
#include <mutex>
#include <vector>

class TNoteRecordPool {
public:
  TNoteRecordPool() = default;
  ~TNoteRecordPool() { Clear(); }
  TNoteRecordPool(const TNoteRecordPool &) = delete;
  TNoteRecordPool &operator=(const TNoteRecordPool &) = delete;

  // A value-initialised record, as new TRT_Note{} makes it; throws
  // std::bad_alloc as new does when no memory can be had.
  PRT_Note New();
  // Makes room for ARecords more records in one block, so that the next
  // ARecords calls of New take no further memory.
  void Reserve(size_t ARecords);
  // Destroys every record made and frees the blocks (invariant 1).
  void Clear();

private:
  // The first block's records; each next block has twice as many, up to
  // the last size.
  static constexpr size_t FirstBlockRecords = 64;
  static constexpr size_t LargestBlockRecords = 4096;

  // Memory of one block, mapped apart from the allocator's heap.
  class TBlockMemory {
  public:
    // Throws std::bad_alloc when the memory cannot be mapped.
    explicit TBlockMemory(size_t ABytes);
    ~TBlockMemory();
    TBlockMemory(TBlockMemory &&AOther) noexcept;
    TBlockMemory &operator=(TBlockMemory &&) = delete;
    std::byte *Data() const { return fData; }

  private:
    std::byte *fData = nullptr; // nullptr once moved from
    size_t fBytes = 0;
  };

  struct TBlock {
    TBlockMemory Memory;
    size_t Capacity = 0; // records the block has room for
    size_t Used = 0;     // records made in this block, from its start
  };

  bool HasRoom(size_t ARecords) const;
  void AddBlock(size_t ARecords);

  std::mutex fLock;
  std::vector<TBlock> fBlocks;
};
