// The note records of one note store (see tnoterecordpool.h).
#include "base/store/tnoterecordpool.h"

#include <algorithm>
#include <new>

namespace {

// operator new[] aligns for any fundamental type, which is as much as a
// record needs.
static_assert(alignof(TRT_Note) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

TRT_Note *RecordAt(std::byte *ABlock, size_t AIndex) {
  return std::launder(reinterpret_cast<TRT_Note *>(ABlock + AIndex * sizeof(TRT_Note)));
}

} // namespace

void TNoteRecordPool::AddBlock() {
  const size_t records = fBlocks.empty()
                             ? FirstBlockRecords
                             : std::min(fBlocks.back().Capacity * 2, LargestBlockRecords);
  // Left uninitialised: each record is initialised when it is made.
  TBlock block{std::make_unique_for_overwrite<std::byte[]>(records * sizeof(TRT_Note)), records};
  fBlocks.push_back(std::move(block));
}

PRT_Note TNoteRecordPool::New() {
  std::lock_guard<std::mutex> lock(fLock);
  if (fBlocks.empty() || fBlocks.back().Used == fBlocks.back().Capacity)
    AddBlock();
  TBlock &block = fBlocks.back();
  auto *record = new (block.Memory.get() + block.Used * sizeof(TRT_Note)) TRT_Note{};
  ++block.Used;
  return record;
}

void TNoteRecordPool::Clear() {
  std::lock_guard<std::mutex> lock(fLock);
  for (TBlock &block : fBlocks) {
    for (size_t i = 0; i < block.Used; ++i)
      RecordAt(block.Memory.get(), i)->~TRT_Note();
  }
  fBlocks.clear();
}
