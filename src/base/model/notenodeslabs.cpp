// Note list nodes, made side by side in slabs.
//
// Loading an account files every note into its category and into the lists
// of the filters and tags it belongs to: tens of thousands of small nodes in
// a row, which one by one from the allocator cost a call each and, on the
// fresh heap of a starting client, more pages than the nodes need.  Here a
// node is taken from a slab (each slab twice the size of the one before, up
// to a largest size), and a freed node goes onto a free list that the next
// node is taken from first.  A load that knows how many nodes it makes
// reserves them in one slab (less those it finds freed); a large slab puts
// its nodes on the huge pages inside it (hugepages.h), and the part of the
// slab before them is never written.  What the slab before a reserved one
// still had free is left unused.
//
// Invariants:
//   1. Slabs are never given back: nodes are freed and made again as notes
//      move between lists, and the slabs are reused across loads.  The slabs
//      stay reachable from the one process-wide object, which is never
//      destroyed, so that a node freed while the process ends still has its
//      slab.
//   2. Every operation is under the object's lock: lists of different stores
//      and threads take their nodes from the same slabs.
//   3. Under the address sanitizer, a node that is free (on the free list
//      or not handed out yet) is poisoned, so that a node used after it was
//      freed is still reported.
#include "base/model/qvbase_classtype.h"

#include "base/model/hugepages.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

class TNoteNodeSlabs {
public:
  static TNoteNodeSlabs &Instance() {
    // Invariant 1.
    static auto *slabs = new TNoteNodeSlabs;
    return *slabs;
  }

  void *Take() {
    std::lock_guard<std::mutex> lock(fLock);
    if (fFree) {
      TFreeNode *node = fFree;
      ASAN_UNPOISON_MEMORY_REGION(node, sizeof(TRT_NoteNode));
      fFree = node->Next;
      --fFreeCount;
      return node;
    }
    if (fUnused == 0)
      AddSlab(NextSlabNodes());
    void *node = fNextUnused;
    ASAN_UNPOISON_MEMORY_REGION(node, sizeof(TRT_NoteNode));
    fNextUnused += sizeof(TRT_NoteNode);
    --fUnused;
    return node;
  }

  void Reserve(size_t ANodes) {
    std::lock_guard<std::mutex> lock(fLock);
    // Nodes freed by an earlier load are made again first.
    if (fFreeCount + fUnused < ANodes)
      AddSlab(std::max(ANodes - fFreeCount, NextSlabNodes()));
  }

  void Give(void *ANode) {
    std::lock_guard<std::mutex> lock(fLock);
    auto *node = static_cast<TFreeNode *>(ANode);
    node->Next = fFree;
    fFree = node;
    ++fFreeCount;
    ASAN_POISON_MEMORY_REGION(node, sizeof(TRT_NoteNode));
  }

private:
  struct TFreeNode {
    TFreeNode *Next;
  };
  static_assert(sizeof(TFreeNode) <= sizeof(TRT_NoteNode));

  static constexpr size_t FirstSlabNodes = 256;
  static constexpr size_t LargestSlabNodes = 64 * 1024;

  size_t NextSlabNodes() const {
    return fSlabs.empty() ? FirstSlabNodes : std::min(fLastSlabNodes * 2, LargestSlabNodes);
  }

  void AddSlab(size_t ANodes) {
    const size_t bytes = ANodes * sizeof(TRT_NoteNode);
    const size_t size = HugePageBlockBytes(bytes);
    fSlabs.reserve(fSlabs.size() + 1);
    auto *slab = static_cast<std::byte *>(::operator new(size));
    fSlabs.push_back(slab);
    size_t advised = 0;
    std::byte *first = size > bytes ? AdviseHugePages(slab, size, advised) : nullptr;
    if (!first)
      first = slab;
    fLastSlabNodes = ANodes;
    fNextUnused = first;
    fUnused = static_cast<size_t>(slab + size - first) / sizeof(TRT_NoteNode);
    ASAN_POISON_MEMORY_REGION(slab, size);
  }

  std::mutex fLock;
  std::vector<std::byte *> fSlabs; // invariant 1
  size_t fLastSlabNodes = 0;
  std::byte *fNextUnused = nullptr; // of the last slab
  size_t fUnused = 0;               // nodes left from fNextUnused on
  TFreeNode *fFree = nullptr;
  size_t fFreeCount = 0; // nodes on the free list
};

} // namespace

// Nothing derives from the node, so every size asked for is its own.
void *TRT_NoteNode::operator new(std::size_t /*ASize*/) {
  return TNoteNodeSlabs::Instance().Take();
}

void TRT_NoteNode::Reserve(std::size_t ANodes) {
  TNoteNodeSlabs::Instance().Reserve(ANodes);
}

void TRT_NoteNode::operator delete(void *ANode) noexcept {
  if (ANode)
    TNoteNodeSlabs::Instance().Give(ANode);
}
