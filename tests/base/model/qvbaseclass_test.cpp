// Pointer, thread and string lists: growth, bounds errors and search direction.
#include "base/model/qvbaseclass.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Only the addresses matter: the lists get eight distinct non-null pointers, so item() takes 0 to
// 7.
int gItems[8];
void *item(int i) {
  return &gItems[i];
}

// Returns the message of an EListError, or a marker text when nothing is thrown, so a missing
// error fails the comparison. Other exception types pass through.
template <typename F> QString errorOf(F &&call) {
  try {
    call();
  } catch (const EListError &e) {
    return e.message();
  }
  return QStringLiteral("<no error>");
}

} // namespace

// Capacity grows by 4 from 0, 4 and 8, by 16 from 12, 28, 44 and 60, and by a quarter from 76: 76
// + 19 = 95.
TEST(QVList, GrowthSequence) {
  struct Case {
    int adds;
    int capacity;
  } const cases[] = {{1, 4}, {4, 4}, {5, 8}, {9, 12}, {13, 28}, {29, 44}, {61, 76}, {77, 95}};
  for (const Case &c : cases) {
    TQVList list;
    for (int i = 0; i < c.adds; ++i)
      EXPECT_EQ(list.Add(item(0)), i);
    EXPECT_EQ(list.Capacity(), c.capacity) << c.adds << " adds";
  }
  // SetCount leaves no spare room, so the next Add must grow. The quarter is rounded down: 65 + 16
  // = 81, and 80 + 20 = 100.
  for (const Case &c : {Case{65, 81}, Case{80, 100}}) {
    TQVList list;
    list.SetCount(c.adds);
    list.Add(nullptr);
    EXPECT_EQ(list.Capacity(), c.capacity) << "full at " << c.adds;
  }
}

TEST(QVList, BoundsErrorsChangeNothing) {
  TQVList list;
  list.Add(item(0));
  list.Add(item(1));
  EXPECT_EQ(errorOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(errorOf([&] { list.Get(2); }), "List index out of bounds (2)");
  EXPECT_EQ(errorOf([&] { list.Delete(2); }), "List index out of bounds (2)");
  // Index 2, equal to Count, would still be valid for Insert, so 3 is the first one refused.
  EXPECT_EQ(errorOf([&] { list.Insert(3, item(2)); }), "List index out of bounds (3)");
  EXPECT_EQ(errorOf([&] { list.SetCount(-1); }), "List count out of bounds (-1)");
  EXPECT_EQ(errorOf([&] { list.SetCount(TQVList::MaxListSize + 1); }),
            "List count out of bounds (134217728)");
  // Capacity may not fall below the two entries held.
  EXPECT_EQ(errorOf([&] { list.SetCapacity(1); }), "List capacity out of bounds (1)");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], item(0));
  EXPECT_EQ(list[1], item(1));
  EXPECT_EQ(list.Capacity(), 4);
}

TEST(QVList, InsertDeleteAndCount) {
  TQVList list;
  list.Add(item(0));
  list.Insert(1, item(2)); // at Count: appends
  list.Insert(1, item(1));
  list.Insert(0, nullptr);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(list[1], item(0));
  EXPECT_EQ(list[2], item(1));
  EXPECT_EQ(list[3], item(2));
  list.Delete(1);
  EXPECT_EQ(list[1], item(1));
  // Raising the count fills the new places with nullptr; lowering it drops entries from the end.
  list.SetCount(6);
  EXPECT_EQ(list[5], nullptr);
  list.SetCount(1);
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear also gives up the storage.
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(QVList, RemoveItemFromEitherEnd) {
  TQVList list;
  for (int i : {1, 2, 1, 3})
    list.Add(item(i));
  // Positions count from the front whichever way the search runs, so the later of the two equal
  // entries is found at 2.
  EXPECT_EQ(list.IndexOfItem(item(1), TQVList::FromEnd), 2);
  EXPECT_EQ(list.RemoveItem(item(1), TQVList::FromEnd), 2);
  EXPECT_EQ(list[2], item(3));
  list.Add(item(1));
  // The list is now 1, 2, 3, 1; removing the first match leaves 2, 3, 1.
  EXPECT_EQ(list.RemoveItem(item(1), TQVList::FromBeginning), 0);
  EXPECT_EQ(list[0], item(2));
  EXPECT_EQ(list.RemoveItem(item(4), TQVList::FromEnd), -1);
  EXPECT_EQ(list.Count(), 3);
}

namespace {
class CountingList : public TQVList {
public:
  // Clear has to run here: once the base destructor runs, virtual calls no longer reach this
  // Notify.
  ~CountingList() override { Clear(); }
  int added = 0;
  int deleted = 0;

protected:
  void Notify(void *, TListNotification Action) override {
    (Action == lnAdded ? added : deleted)++;
  }
};
} // namespace

// Two non-null entries go in. SetCount(1) cuts the list to item(1), which reports item(0) as
// deleted but not the nulls; Delete(0) reports item(1).
TEST(QVList, NotifySkipsNilEntries) {
  CountingList list;
  list.Add(item(0));
  list.Add(nullptr);
  list.Insert(0, item(1));
  list.SetCount(5);
  list.SetCount(1);
  list.Delete(0);
  EXPECT_EQ(list.added, 2);
  EXPECT_EQ(list.deleted, 2);
}

TEST(QVThreadList, DuplicatesModes) {
  TQVThreadList ignore;
  ignore.Add(item(0));
  ignore.Add(item(0));
  EXPECT_EQ(ignore.LockList()->Count(), 1);
  ignore.UnlockList();

  TQVThreadList accept;
  accept.SetDuplicates(dupAccept);
  accept.Add(item(0));
  accept.Add(item(0));
  EXPECT_EQ(TQVThreadList::Locked(accept)->Count(), 2);

  TQVThreadList error;
  error.SetDuplicates(dupError);
  error.Add(item(0));
  // The message holds the pointer in upper-case hex without padding.
  const QString expected =
      QStringLiteral("List does not allow duplicates ($0%1)")
          .arg(QString::number(reinterpret_cast<quintptr>(item(0)), 16).toUpper());
  EXPECT_EQ(errorOf([&] { error.Add(item(0)); }), expected);
  // The lock was released before the error left Add.
  std::thread other([&] { error.Add(item(1)); });
  // The lock is reentrant, so only another thread can show that it was released; if it were still
  // held, this join would never return.
  other.join();
  EXPECT_EQ(TQVThreadList::Locked(error)->Count(), 2);
}

// Add and RemoveItem take the lock that this thread already holds; without reentrancy the first
// Add would block forever.
TEST(QVThreadList, LockIsReentrantForItsHolder) {
  TQVThreadList list;
  TQVList *inner = list.LockList();
  list.Add(item(0));
  list.Add(item(1));
  EXPECT_EQ(list.RemoveItem(item(0), TQVList::FromEnd), 0);
  EXPECT_EQ(inner->Count(), 1);
  list.UnlockList();
  list.Clear();
  EXPECT_EQ(TQVThreadList::Locked(list)->Count(), 0);
}

TEST(QVStringList, UnsortedKeepsOrderAndCaseRule) {
  TQVStringList list;
  list.AddObject("b", item(0));
  list.AddObject("A", item(1));
  list.AddObject("a", item(2));
  EXPECT_EQ(list.IndexOf("a"), 1); // case ignored by default
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("a"), 2);
  EXPECT_EQ(list.Objects(0), item(0));
  EXPECT_EQ(list.IndexOfObject(item(2)), 2);
  EXPECT_EQ(errorOf([&] { list.Strings(3); }), "List index out of bounds (3)");
}

TEST(QVStringList, SortedAppliesDuplicates) {
  TQVStringList list;
  list.SetSorted(true);
  EXPECT_EQ(list.Add("m"), 0);
  EXPECT_EQ(list.Add("c"), 0);
  EXPECT_EQ(list.Add("x"), 2);
  // The list is c, m, x, and "M" equals "m" because case is ignored.
  EXPECT_EQ(list.Add("M"), 1); // ignored duplicate: the existing index
  EXPECT_EQ(list.Count(), 3);
  list.SetDuplicates(dupError);
  EXPECT_EQ(errorOf([&] { list.Add("C"); }), "String list does not allow duplicates");
  list.SetDuplicates(dupAccept);
  list.Add("c");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(errorOf([&] { list.Insert(0, "a"); }), "Operation not allowed on sorted list");
  int32_t index = -1;
  // A failed Find still sets the index to the insertion place: in c, c, m, x, "n" belongs at 3,
  // before "x".
  EXPECT_FALSE(list.Find("n", index));
  EXPECT_EQ(index, 3);
}
