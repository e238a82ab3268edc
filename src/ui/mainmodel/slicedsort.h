// Sorting a large list a slice at a time, so that no turn of the UI
// thread's event loop spends more than its budget on it.
//
// A bottom-up merge sort whose state survives between calls:
//
//   runs --every run of RunLength items sorted--> merging (width RunLength)
//   merging --one pass merges neighbouring runs of width into 2*width-->
//           merging (width doubled) ... --width >= size--> sorted
//
// Step does whole units of work (one run sorted, or one pair of runs
// merged) until its deadline has passed, at least one unit per call, so
// every call makes progress.  The largest unit is the last merge, one pass
// over every item.  With a comparator that orders every pair of distinct
// items (the note list's keys end in the note id) the result is the one
// std::sort gives.
#pragma once

#include <QDeadlineTimer>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

template <class T, class TLess> class TSlicedSort {
public:
  static constexpr size_t DefaultRunLength = 1024;

  TSlicedSort(std::vector<T> AItems, TLess ALess, size_t ARunLength = DefaultRunLength)
      : fItems(std::move(AItems)), fLess(std::move(ALess)),
        fRunLength(std::max<size_t>(ARunLength, 1)) {}

  bool IsSorted() const { return fSortedRuns && fWidth >= fItems.size(); }

  // Works until ADeadline has expired; true once the list is sorted.
  bool Step(const QDeadlineTimer &ADeadline) {
    do {
      if (IsSorted())
        return true;
      if (!fSortedRuns)
        SortNextRun();
      else
        MergeNextPair();
    } while (!ADeadline.hasExpired());
    return IsSorted();
  }

  // The sorted list; the sorter is empty afterwards.
  std::vector<T> Take() { return std::move(fItems); }

private:
  void SortNextRun() {
    const size_t end = std::min(fAt + fRunLength, fItems.size());
    std::sort(fItems.begin() + ptrdiff_t(fAt), fItems.begin() + ptrdiff_t(end), fLess);
    fAt = end;
    if (fAt < fItems.size())
      return;
    fSortedRuns = true;
    fWidth = fRunLength;
    fAt = 0;
  }

  // Merges the runs at fAt onto the end of the spare list (a pass fills it
  // in order); a lone last run is moved over as it is.  A finished pass
  // makes the spare list the list.  The spare list is only reserved, never
  // filled with blank items: its memory is first touched a merge at a time.
  void MergeNextPair() {
    if (fSpare.capacity() < fItems.size())
      fSpare.reserve(fItems.size());
    const auto at = [this](size_t AIndex) {
      return std::make_move_iterator(fItems.begin() + ptrdiff_t(AIndex));
    };
    const size_t middle = std::min(fAt + fWidth, fItems.size());
    const size_t end = std::min(fAt + 2 * fWidth, fItems.size());
    std::merge(at(fAt), at(middle), at(middle), at(end), std::back_inserter(fSpare), fLess);
    fAt = end;
    if (fAt < fItems.size())
      return;
    std::swap(fItems, fSpare);
    fSpare.clear();
    fWidth *= 2;
    fAt = 0;
  }

  std::vector<T> fItems;
  std::vector<T> fSpare; // the merge pass's output
  TLess fLess;
  const size_t fRunLength;
  bool fSortedRuns = false; // every run of fRunLength items is sorted
  size_t fWidth = 0;        // the length of the sorted runs being merged
  size_t fAt = 0;           // where the next run or pair begins
};
