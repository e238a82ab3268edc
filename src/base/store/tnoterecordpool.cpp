// The note records of one note store (see tnoterecordpool.h).
#include "base/store/tnoterecordpool.h"

#include "base/model/qvbase_nodelist.h"

#include "base/model/hugepages.h"

#include <algorithm>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace {

// A mapping is aligned to the system's page, which is as much as a record
// needs.
static_assert(alignof(TRT_Note) <= 4096);

size_t RoundUp(size_t AValue, size_t AUnit) {
  return (AValue + AUnit - 1) / AUnit * AUnit;
}

std::byte *MapAnonymous(size_t ABytes) {
  void *memory = mmap(nullptr, ABytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED)
    throw std::bad_alloc();
  return static_cast<std::byte *>(memory);
}

// ABytes, a multiple of a huge page, at an address the kernel can back with
// huge pages: the mapping is made one huge page larger and cut down to its
// aligned part.
std::byte *MapForHugePages(size_t ABytes) {
  std::byte *mapped = MapAnonymous(ABytes + HugePageBytes);
  size_t advised = 0;
  std::byte *aligned = AdviseHugePages(mapped, ABytes + HugePageBytes, advised);
  const auto head = static_cast<size_t>(aligned - mapped);
  if (head > 0)
    munmap(mapped, head);
  if (head < HugePageBytes)
    munmap(aligned + ABytes, HugePageBytes - head);
  return aligned;
}

TRT_Note *RecordAt(std::byte *ABlock, size_t AIndex) {
  return std::launder(reinterpret_cast<TRT_Note *>(ABlock + AIndex * sizeof(TRT_Note)));
}

} // namespace

TNoteRecordPool::TBlockMemory::TBlockMemory(size_t ABytes) {
  // Left as the kernel gives it: each record is initialised when it is made.
  if (ABytes >= HugePageBytes) {
    fBytes = RoundUp(ABytes, HugePageBytes);
    fData = MapForHugePages(fBytes);
  } else {
    fBytes = ABytes;
    fData = MapAnonymous(fBytes);
  }
}

TNoteRecordPool::TBlockMemory::~TBlockMemory() {
  if (fData)
    munmap(fData, fBytes);
}

TNoteRecordPool::TBlockMemory::TBlockMemory(TBlockMemory &&AOther) noexcept
    : fData(std::exchange(AOther.fData, nullptr)), fBytes(std::exchange(AOther.fBytes, 0)) {}

bool TNoteRecordPool::HasRoom(size_t ARecords) const {
  return !fBlocks.empty() && fBlocks.back().Capacity - fBlocks.back().Used >= ARecords;
}

void TNoteRecordPool::AddBlock(size_t ARecords) {
  fBlocks.push_back(TBlock{TBlockMemory(ARecords * sizeof(TRT_Note)), ARecords});
}

PRT_Note TNoteRecordPool::New() {
  std::lock_guard<std::mutex> lock(fLock);
  if (!HasRoom(1))
    AddBlock(fBlocks.empty() ? FirstBlockRecords
                             : std::min(fBlocks.back().Capacity * 2, LargestBlockRecords));
  TBlock &block = fBlocks.back();
  auto *record = new (block.Memory.Data() + block.Used * sizeof(TRT_Note)) TRT_Note{};
  ++block.Used;
  MoveNoteTitlesGeneration();
  return record;
}

void TNoteRecordPool::Reserve(size_t ARecords) {
  std::lock_guard<std::mutex> lock(fLock);
  if (ARecords > 0 && !HasRoom(ARecords)) {
    AddBlock(ARecords);
    // The load that reserved them makes these records one after another at once.
    TakePagesNow(fBlocks.back().Memory.Data(), ARecords * sizeof(TRT_Note));
  }
}

void TNoteRecordPool::Clear() {
  std::lock_guard<std::mutex> lock(fLock);
  for (TBlock &block : fBlocks) {
    for (size_t i = 0; i < block.Used; ++i)
      RecordAt(block.Memory.Data(), i)->~TRT_Note();
  }
  fBlocks.clear();
  MoveNoteTitlesGeneration();
}
