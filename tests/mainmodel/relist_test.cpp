// Relisting in turns: the sliced sort gives std::sort's order, and the note
// list model's relist gives the rebuild's list (rows, count, editor pick)
// over several turns, leaving the earlier list in place until its last turn
// and giving way to whatever rebuilds or clears the list meanwhile.
#include "mainmodel_fixture.h"
#include "ui/mainmodel/slicedsort.h"

#include <QCoreApplication>

#include <random>

namespace {

TEST(TSlicedSortTest, GivesStdSortsOrderOneUnitPerExpiredStep) {
  struct Item {
    int Key;
    int Id;
  };
  const auto less = [](const Item &A, const Item &B) {
    return A.Key != B.Key ? A.Key < B.Key : A.Id < B.Id;
  };
  const struct {
    size_t Count;
    size_t RunLength;
  } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {37, 1}, {100, 3}, {1000, 16}, {1000, 2000}};
  std::mt19937 random(7);
  for (const auto &c : cases) {
    std::vector<Item> items;
    for (size_t i = 0; i < c.Count; ++i)
      items.push_back({int(random() % 10), int(i)}); // many equal keys
    std::vector<Item> expected = items;
    std::sort(expected.begin(), expected.end(), less);
    TSlicedSort sort(items, less, c.RunLength);
    size_t steps = 0;
    while (!sort.Step(QDeadlineTimer(0)))
      ASSERT_LT(++steps, 100000u);
    const size_t runs = (c.Count + c.RunLength - 1) / c.RunLength;
    EXPECT_GE(steps + 1, runs) << c.Count << " by " << c.RunLength; // one unit a step
    const std::vector<Item> sorted = sort.Take();
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t i = 0; i < sorted.size(); ++i)
      EXPECT_EQ(sorted[i].Id, expected[i].Id) << c.Count << " by " << c.RunLength << " at " << i;
  }
}

class TRelistTest : public MainModelTest {
protected:
  // Notes in a parent, its child and the public root, with dates and titles
  // that tie, some not to be listed; the model turns its smallest slices.
  void SetUp() override {
    MainModelTest::SetUp();
    fParent = MakeCategory(DefaultPrivate(), QStringLiteral("p"));
    PRT_Category child = MakeCategory(fParent, QStringLiteral("k"));
    const PRT_Category homes[] = {fParent, child, Categories().DefaultPublic()};
    for (int i = 0; i < 60; ++i) {
      PRT_Note note = MakeNote(homes[i % 3], QStringLiteral("n%1").arg(i % 7), 45000 + i % 5);
      note->RemoteInfo.CreatedTime = 44000 + (i * 13) % 11;
    }
    SetNoteSyncOp(MakeNote(fParent, QStringLiteral("gone"))->LocalInfo, soLocalDelete);
    MakeNote(child, QStringLiteral("invalid"))->BaseObj.DataChangeMode = chgInvalidData;
    fUser.Settings.IsIncludeChildCategoryNote = 1;
    List().SetRelistTurnBudget(std::chrono::microseconds(0));
  }

  struct Listing {
    std::vector<int32_t> Rows;
    int32_t Count = 0;
    int32_t Nodes = 0;
    std::vector<PostedMessage> Posted;
    bool operator==(const Listing &) const = default;
  };

  Listing Current() {
    Listing listing;
    for (int32_t i = 0; i < List().OrderCount(); ++i)
      listing.Rows.push_back(List().RowAt(i).NoteID);
    listing.Count = List().NoteListCount();
    listing.Nodes = List().GetNoteUIVirtualNodeCount();
    listing.Posted = fApp.TakePosted();
    return listing;
  }

  // Runs the event loop until the relist is done; answers the turns taken.
  int RunRelist() {
    int turns = 0;
    while (List().IsRelisting() && turns < 100000) {
      QCoreApplication::processEvents();
      ++turns;
    }
    EXPECT_FALSE(List().IsRelisting());
    return turns;
  }

  // A list of other notes, as a search leaves it.
  void ListOtherNotes() {
    List().ClearNoteUIVirtualNodes();
    List().AddNoteUIVirtualNode(Notes().GetNote(0));
    fApp.TakePosted();
  }

  // A note of ACategory itself that a list shows.
  static PRT_Note ListedNoteOf(PRT_Category ACategory) {
    for (PRT_NoteNode n = ACategory->Notes.FirstNote; n; n = n->NextSibling)
      if (n->Note && n->Note->LocalInfo.SyncOp != soLocalDelete)
        return n->Note;
    return nullptr;
  }

  PRT_Category fParent = nullptr;
};

TEST_F(TRelistTest, ListsWhatTheRebuildListsOverSeveralTurns) {
  Focus(fParent);
  List().UpdateValidNoteList(fParent, nullptr); // past the first rebuild's silence
  const struct {
    TUIMainNoteListSortMode Mode;
    bool All;
  } cases[] = {{noteSort_UpdateTimeDec, false}, {noteSort_CreateTimeInc, false},
               {noteSort_NameAZ, false},        {noteSort_None, false},
               {noteSort_UpdateTimeInc, true},  {noteSort_NameZA, true}};
  for (const auto &c : cases) {
    List().SetSortMode(c.Mode);
    ListOtherNotes();
    if (c.All)
      List().UpdateAllValidNoteList();
    else
      List().UpdateValidNoteList(fParent, nullptr);
    const Listing rebuilt = Current();

    ListOtherNotes();
    const Listing before = Current();
    int changes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&List(), &TQVUIMain_NoteList::ListChanged, &List(), [&] { ++changes; });
    if (c.All)
      List().RelistAllInTurns();
    else
      List().RelistInTurns(fParent);
    EXPECT_TRUE(List().IsRelisting());
    EXPECT_EQ(List().OrderCount(), int32_t(before.Rows.size())) << "the earlier list stays";
    EXPECT_GE(RunRelist(), 2) << int(c.Mode);
    EXPECT_EQ(changes, 1) << int(c.Mode);
    QObject::disconnect(counting);
    const Listing relisted = Current();
    EXPECT_EQ(relisted, rebuilt) << int(c.Mode) << (c.All ? " all" : "");
    EXPECT_GE(relisted.Count, 40);
  }
}

// Whatever changes the list during a relist wins: the relist's last turn
// never overwrites it.
TEST_F(TRelistTest, GivesWayToWhatChangesTheListMeanwhile) {
  Focus(fParent);
  List().UpdateValidNoteList(fParent, nullptr);
  List().SetSortMode(noteSort_UpdateTimeDec);
  const struct {
    const char *Name;
    std::function<void(TQVUIMain_NoteList &)> Meanwhile;
    std::function<void(TQVUIMain_NoteList &)> Expected;
  } cases[] = {
      {"rebuild of another category",
       [&](TQVUIMain_NoteList &L) { L.UpdateValidNoteList(Categories().DefaultPublic(), nullptr); },
       [&](TQVUIMain_NoteList &L) {
         L.UpdateValidNoteList(Categories().DefaultPublic(), nullptr);
       }},
      {"nodes cleared for a search", [](TQVUIMain_NoteList &L) { L.ClearNoteUIVirtualNodes(); },
       [](TQVUIMain_NoteList &L) { L.ClearNoteUIVirtualNodes(); }},
      {"a listed note moved out by its editor",
       [&](TQVUIMain_NoteList &L) {
         PRT_Note moved = ListedNoteOf(fParent);
         Categories().SetNoteCategory(moved, Categories().DefaultPublic());
         L.DropMovedNote(moved);
       },
       [&](TQVUIMain_NoteList &L) { L.UpdateValidNoteList(fParent, nullptr); }},
      {"sort mode changed", [](TQVUIMain_NoteList &L) { L.SetSortMode(noteSort_NameAZ); },
       [&](TQVUIMain_NoteList &L) { L.UpdateValidNoteList(fParent, nullptr); }},
  };
  for (const auto &c : cases) {
    List().SetSortMode(noteSort_UpdateTimeDec);
    ListOtherNotes();
    List().RelistInTurns(fParent);
    QCoreApplication::processEvents(); // the sorting turn; the applying one is left
    ASSERT_TRUE(List().IsRelisting()) << c.Name;
    c.Meanwhile(List());
    RunRelist();
    const Listing after = Current();
    c.Expected(List());
    EXPECT_EQ(after, Current()) << c.Name;
  }
  EXPECT_EQ(List().SortMode(), noteSort_NameAZ);
}

} // namespace
