// The note store's index from a local id to the note listed under it.
//
// Local ids are row ids handed out one after another and never again, so in
// a usual account they fill the range up to the largest id with few gaps.
// Such ids are looked up by position in a plain array: a load of tens of
// thousands of notes writes it from front to back, where a hash scattered
// its entries over fresh pages at random.  An id far above what the count
// of notes explains (an account that deleted most of what it ever made) goes
// to a hash instead, so the array never grows much beyond the notes it
// indexes.
//
// Invariants:
//   1. The first note added under an id keeps it; Find never answers a
//      note of an id that was not added.
//   2. The array holds at most DenseLimit entries for the notes indexed
//      (a few pointers per note), whatever the ids are.
//   3. Not thread-safe: the note store changes and reads it under its list
//      lock.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QHash>

#include <cstddef>
#include <cstdint>
#include <vector>

class TNoteIdIndex {
public:
  // Makes room for ACount more notes whose ids reach up to ALargestID.
  void Reserve(int32_t ALargestID, size_t ACount);
  // Indexes ANote under AID unless a note already is (invariant 1).
  void Add(int32_t AID, PRT_Note ANote);
  // The note listed under AID, nullptr when none is.
  PRT_Note Find(int32_t AID) const;
  void Clear();

private:
  // The largest array for ANotes notes (invariant 2).
  static size_t DenseLimit(size_t ANotes);
  bool FitsDense(int32_t AID, size_t ANotes) const;

  std::vector<PRT_Note> fDense; // position = id; nullptr where no note is
  QHash<int32_t, PRT_Note> fSparse;
  size_t fCount = 0; // notes indexed
};
