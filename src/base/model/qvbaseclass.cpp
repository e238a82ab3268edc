// Pointer, thread and string lists; the design notes are in qvbaseclass.h.
#include "base/model/qvbaseclass.h"

#include <algorithm>

namespace {

const char *const SListIndexError = "List index out of bounds (%d)";
const char *const SListCountError = "List count out of bounds (%d)";
const char *const SListCapacityError = "List capacity out of bounds (%d)";
const char *const SDuplicateItem = "List does not allow duplicates ($0%x)";
const char *const SDuplicateString = "String list does not allow duplicates";
const char *const SSortedListError = "Operation not allowed on sorted list";

// Fills in one placeholder: the first %d, or the first %x when there is no %d; a text with neither
// comes back unchanged. The 0 in SDuplicateItem is literal, so Data 0x1A2B ends the message with
// ($01A2B).
QString FormatListMessage(const char *Msg, intptr_t Data) {
  QString text = QString::fromLatin1(Msg);
  const qsizetype decimal = text.indexOf(QLatin1String("%d"));
  if (decimal >= 0)
    return text.replace(decimal, 2, QString::number(static_cast<qint64>(Data)));
  const qsizetype hex = text.indexOf(QLatin1String("%x"));
  if (hex >= 0)
    return text.replace(
        hex, 2, QString::number(static_cast<quint64>(static_cast<uintptr_t>(Data)), 16).toUpper());
  return text;
}

} // namespace

// The UTF-8 copy is kept as a member because what() hands out a bare pointer, which must stay
// valid as long as the exception does.
EListError::EListError(const QString &Message) : FMessage(Message), FUtf8(Message.toStdString()) {}

const char *EListError::what() const noexcept {
  return FUtf8.c_str();
}

// ---------------------------------------------------------------------------
// TQVList

TQVList::~TQVList() {
  // The derived part is already destroyed here, so the Notify calls reach only the empty one
  // below. A derived class that must see lnDeleted for the remaining items has to call Clear in
  // its own destructor.
  TQVList::Clear();
}

int32_t TQVList::Add(void *Item) {
  if (FCount == FCapacity)
    Grow();
  const int32_t index = FCount;
  FList[static_cast<size_t>(index)] = Item;
  ++FCount;
  // A null item is stored and counted like any other but is never announced, neither here nor on
  // insertion or deletion.
  if (Item)
    Notify(Item, lnAdded);
  return index;
}

void TQVList::Insert(int32_t Index, void *Item) {
  // The limit is one past the count, so Index equal to FCount appends.
  CheckIndex(Index, FCount + 1);
  if (FCount == FCapacity)
    Grow();
  // Taken only after Grow, which may reallocate the storage and invalidate iterators.
  const auto first = FList.begin() + Index;
  // Source and target overlap, so the move runs from the end: inserting at 1 into A, B, C moves C
  // to 3, then B to 2, which frees slot 1.
  std::move_backward(first, FList.begin() + FCount, FList.begin() + FCount + 1);
  *first = Item;
  ++FCount;
  if (Item)
    Notify(Item, lnAdded);
}

void TQVList::Delete(int32_t Index) {
  CheckIndex(Index, FCount);
  void *item = FList[static_cast<size_t>(Index)];
  std::move(FList.begin() + Index + 1, FList.begin() + FCount, FList.begin() + Index);
  --FCount;
  FList[static_cast<size_t>(FCount)] = nullptr;
  // Announced last, when the item is out of the list and the count is already lower, so a handler
  // sees the list without it.
  if (item)
    Notify(item, lnDeleted);
}

void *TQVList::Get(int32_t Index) const {
  CheckIndex(Index, FCount);
  return FList[static_cast<size_t>(Index)];
}

int32_t TQVList::IndexOf(const void *Item) const {
  return IndexOfItem(Item, FromBeginning);
}

int32_t TQVList::IndexOfItem(const void *Item, TDirection Direction) const {
  if (Direction == FromBeginning) {
    for (int32_t i = 0; i < FCount; ++i)
      if (FList[static_cast<size_t>(i)] == Item)
        return i;
  } else {
    for (int32_t i = FCount - 1; i >= 0; --i)
      if (FList[static_cast<size_t>(i)] == Item)
        return i;
  }
  return -1;
}

int32_t TQVList::RemoveItem(const void *Item, TDirection Direction) {
  const int32_t index = IndexOfItem(Item, Direction);
  if (index >= 0)
    Delete(index);
  return index;
}

void TQVList::Clear() {
  // The count must drop first, since SetCapacity rejects a capacity below it; this step also
  // announces each non-null item as deleted.
  SetCount(0);
  SetCapacity(0);
}

void TQVList::SetCount(int32_t Value) {
  if (Value < 0 || Value > MaxListSize)
    Error(SListCountError, Value);
  if (Value > FCapacity)
    SetCapacity(Value);
  if (Value > FCount) {
    std::fill(FList.begin() + FCount, FList.begin() + Value, nullptr);
    FCount = Value;
    return;
  }
  // Shrinks from the end through Delete, so nothing has to be shifted and each non-null item is
  // announced.
  while (FCount > Value)
    Delete(FCount - 1);
}

void TQVList::SetCapacity(int32_t Value) {
  if (Value < FCount || Value > MaxListSize)
    Error(SListCapacityError, Value);
  if (Value == FCapacity)
    return;
  // The vector's size is the capacity, not the count; this lets Add and Insert write to the slot
  // at FCount directly.
  FList.resize(static_cast<size_t>(Value), nullptr);
  FList.shrink_to_fit();
  FCapacity = Value;
}

// Capacity runs 0, 4, 8, 12, 28, 44, 60, 76, 95: steps of 4 up to 8, of 16 up to 64, then a
// quarter. A step beyond MaxListSize throws in SetCapacity, before the caller has changed any
// item.
void TQVList::Grow() {
  int32_t delta = 4;
  if (FCapacity > 64)
    delta = FCapacity / 4;
  else if (FCapacity > 8)
    delta = 16;
  SetCapacity(FCapacity + delta);
}

void TQVList::Notify(void *, TListNotification) {}

void TQVList::Error(const char *Msg, intptr_t Data) const {
  throw EListError(FormatListMessage(Msg, Data));
}

// Unsigned comparison so that a negative index fails the same test.
void TQVList::CheckIndex(int32_t Index, int32_t Limit) const {
  if (static_cast<uint32_t>(Index) >= static_cast<uint32_t>(Limit))
    Error(SListIndexError, Index);
}

// ---------------------------------------------------------------------------
// TQVThreadList

TQVThreadList::TQVThreadList() : FList(std::make_unique<TQVList>()) {}

TQVThreadList::~TQVThreadList() {
  // Waits for another thread that still holds the list; the guard lets go at the end of the body,
  // before the lock member itself is destroyed.
  std::lock_guard guard(FLock);
  FList.reset();
}

void TQVThreadList::Add(void *Item) {
  {
    std::lock_guard guard(FLock);
    // With dupAccept the linear search is skipped altogether. The check and the Add share one
    // lock, so two threads cannot both add the same item as new.
    if (FDuplicates == dupAccept || FList->IndexOf(Item) < 0) {
      FList->Add(Item);
      return;
    }
    if (FDuplicates == dupIgnore)
      return;
  }
  // Reached only for a duplicate that is neither accepted nor ignored; the inner block has
  // released the lock by then.
  throw EListError(FormatListMessage(SDuplicateItem, reinterpret_cast<intptr_t>(Item)));
}

int32_t TQVThreadList::RemoveItem(const void *Item, TQVList::TDirection Direction) {
  std::lock_guard guard(FLock);
  return FList->RemoveItem(Item, Direction);
}

void TQVThreadList::Clear() {
  std::lock_guard guard(FLock);
  FList->Clear();
}

// Returns with the lock held. The caller must call UnlockList on every path, exceptions included,
// and not use the pointer afterwards.
TQVList *TQVThreadList::LockList() {
  FLock.lock();
  return FList.get();
}

void TQVThreadList::UnlockList() {
  FLock.unlock();
}

TDuplicates TQVThreadList::Duplicates() const {
  std::lock_guard guard(FLock);
  return FDuplicates;
}

void TQVThreadList::SetDuplicates(TDuplicates Value) {
  std::lock_guard guard(FLock);
  // Affects later Add calls only; duplicates already in the list stay.
  FDuplicates = Value;
}

// ---------------------------------------------------------------------------
// TQVStringList

int32_t TQVStringList::Add(const QString &S) {
  return AddObject(S, nullptr);
}

int32_t TQVStringList::AddObject(const QString &S, void *AObject) {
  int32_t index = Count();
  // Find replaces the append position with the sorted one. Duplicates are looked for only in a
  // sorted list; an unsorted one takes them whatever FDuplicates says.
  if (FSorted && Find(S, index)) {
    // The existing entry keeps its own object; AObject is not stored.
    if (FDuplicates == dupIgnore)
      return index;
    if (FDuplicates == dupError)
      throw EListError(QString::fromLatin1(SDuplicateString));
  }
  InsertItem(index, S, AObject);
  return index;
}

void TQVStringList::Insert(int32_t Index, const QString &S) {
  InsertObject(Index, S, nullptr);
}

void TQVStringList::InsertObject(int32_t Index, const QString &S, void *AObject) {
  // A position chosen by the caller could break the order that the binary search in Find relies
  // on.
  CheckUnsorted();
  CheckIndex(Index, Count() + 1);
  InsertItem(Index, S, AObject);
}

void TQVStringList::Delete(int32_t Index) {
  CheckIndex(Index, Count());
  FItems.erase(FItems.begin() + Index);
}

void TQVStringList::Clear() {
  FItems.clear();
}

int32_t TQVStringList::IndexOf(const QString &S) const {
  if (FSorted) {
    int32_t index = 0;
    return Find(S, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (Compare(FItems[static_cast<size_t>(i)].String, S) == 0)
      return i;
  return -1;
}

int32_t TQVStringList::IndexOfObject(const void *AObject) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)].Object == AObject)
      return i;
  return -1;
}

// Binary search; with duplicates accepted it finds the first equal entry.
bool TQVStringList::Find(const QString &S, int32_t &Index) const {
  int32_t low = 0;
  int32_t high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    const int cmp = Compare(FItems[static_cast<size_t>(mid)].String, S);
    if (cmp < 0) {
      low = mid + 1;
    } else {
      // Goes on to the left even after a match. For b in a, b, b, c: mid 1 matches and high
      // becomes 0, mid 0 is smaller and low becomes 1, so Index is 1. Without a match, low is the
      // place where S belongs.
      high = mid - 1;
      if (cmp == 0)
        found = true;
    }
  }
  Index = low;
  return found;
}

void TQVStringList::Sort() {
  // Stable, so entries that compare equal, such as A and a when case is ignored, keep their
  // relative order.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const Item &A, const Item &B) {
    return Compare(A.String, B.String) < 0;
  });
}

const QString &TQVStringList::Strings(int32_t Index) const {
  CheckIndex(Index, Count());
  return FItems[static_cast<size_t>(Index)].String;
}

void TQVStringList::SetStrings(int32_t Index, const QString &S) {
  CheckUnsorted();
  CheckIndex(Index, Count());
  FItems[static_cast<size_t>(Index)].String = S;
}

void *TQVStringList::Objects(int32_t Index) const {
  CheckIndex(Index, Count());
  return FItems[static_cast<size_t>(Index)].Object;
}

void TQVStringList::SetObjects(int32_t Index, void *AObject) {
  // Allowed on a sorted list too, because objects play no part in the order.
  CheckIndex(Index, Count());
  FItems[static_cast<size_t>(Index)].Object = AObject;
}

void TQVStringList::SetSorted(bool Value) {
  // Sorting happens only on the change from unsorted; equal entries already present are kept.
  // Switching off leaves the current order.
  if (Value && !FSorted)
    Sort();
  FSorted = Value;
}

void TQVStringList::SetCaseSensitive(bool Value) {
  FCaseSensitive = Value;
  // The old order may be wrong under the new comparison: B comes before a when case counts and
  // after it when it does not, and Find would then miss entries.
  if (FSorted)
    Sort();
}

int TQVStringList::Compare(const QString &A, const QString &B) const {
  return A.compare(B, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

void TQVStringList::CheckIndex(int32_t Index, int32_t Limit) const {
  if (static_cast<uint32_t>(Index) >= static_cast<uint32_t>(Limit))
    throw EListError(FormatListMessage(SListIndexError, Index));
}

void TQVStringList::CheckUnsorted() const {
  if (FSorted)
    throw EListError(QString::fromLatin1(SSortedListError));
}

// Checks neither range nor order; callers pass an Index that is already checked or comes from
// Find.
void TQVStringList::InsertItem(int32_t Index, const QString &S, void *AObject) {
  FItems.insert(FItems.begin() + Index, Item{S, AObject});
}
