// Large blocks on huge pages (see hugepages.h).
#include "base/model/hugepages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

size_t HugePageBlockBytes(size_t ABytes) {
  if (ABytes < HugePageBytes / 2)
    return ABytes;
  // 3 MB round up to 4 MB, and the spare page makes it 6 MB, so 4 MB of aligned pages fit wherever
  // the block starts.
  return (ABytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes + HugePageBytes;
}

std::byte *AdviseHugePages(std::byte *ABlock, size_t ABytes, size_t &AAdvisedBytes) {
  AAdvisedBytes = 0;
  const auto start = reinterpret_cast<uintptr_t>(ABlock);
  // The start rounds up and the end down: a 6 MB block starting 1 MB into a huge page yields the 4
  // MB between.
  const uintptr_t first = (start + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  const uintptr_t end = (start + ABytes) / HugePageBytes * HugePageBytes;
  // In a small block first can lie beyond end, and the unsigned difference would wrap to a huge
  // length.
  if (!ABlock || first >= end)
    return nullptr;
  auto *aligned = reinterpret_cast<std::byte *>(first);
  // Advice only: a kernel without huge pages refuses it, and the range works
  // with small pages.
  madvise(aligned, end - first, MADV_HUGEPAGE);
  AAdvisedBytes = end - first;
  return aligned;
}

void TakePagesNow(std::byte *ABlock, size_t ABytes) {
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(ABlock);
  // Rounding inwards leaves out partial pages at the edges, which may also hold a neighbour's
  // data.
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + ABytes) / page * page;
  if (ABlock && first < end)
    madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
}
