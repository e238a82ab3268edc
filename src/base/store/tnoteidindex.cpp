// The note store's id index (see tnoteidindex.h).
#include "base/store/tnoteidindex.h"

#include "base/model/hugepages.h"

#include <algorithm>

size_t TNoteIdIndex::DenseLimit(size_t ANotes) {
  // A small account may still reach ids of a few thousand at no cost worth
  // a hash.
  constexpr size_t Floor = 4096;
  return std::max(Floor, 4 * ANotes);
}

bool TNoteIdIndex::FitsDense(int32_t AID, size_t ANotes) const {
  return AID > 0 && static_cast<size_t>(AID) < DenseLimit(ANotes);
}

void TNoteIdIndex::Reserve(int32_t ALargestID, size_t ACount) {
  if (!FitsDense(ALargestID, fCount + ACount)) {
    fSparse.reserve(static_cast<qsizetype>(fSparse.size()) + static_cast<qsizetype>(ACount));
    return;
  }
  const auto size = static_cast<size_t>(ALargestID) + 1;
  if (size <= fDense.size())
    return;
  fDense.reserve(size);
  TakePagesNow(reinterpret_cast<std::byte *>(fDense.data()), size * sizeof(PRT_Note));
  fDense.resize(size);
}

void TNoteIdIndex::Add(int32_t AID, PRT_Note ANote) {
  if (!ANote || Find(AID))
    return;
  ++fCount;
  if (!FitsDense(AID, fCount)) {
    fSparse.insert(AID, ANote);
    return;
  }
  const auto position = static_cast<size_t>(AID);
  if (position >= fDense.size())
    fDense.resize(std::min(DenseLimit(fCount), std::max(position + 1, fDense.size() * 3 / 2)));
  fDense[position] = ANote;
}

PRT_Note TNoteIdIndex::Find(int32_t AID) const {
  if (AID > 0 && static_cast<size_t>(AID) < fDense.size() && fDense[static_cast<size_t>(AID)])
    return fDense[static_cast<size_t>(AID)];
  // An id may have gone to the hash before the array grew past it.
  return fSparse.isEmpty() ? nullptr : fSparse.value(AID);
}

void TNoteIdIndex::Clear() {
  fDense = {};
  fSparse.clear();
  fCount = 0;
}
