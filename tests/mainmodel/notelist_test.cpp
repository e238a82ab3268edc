// The note list model on a real local store: which notes are listed and in
// which order, the modes, the editor's pick, and the delete, restore and
// export commands with their questions.
#include "mainmodel_fixture.h"

#include <QCoreApplication>

namespace {

using TNoteListTest = MainModelTest;

// The order index is kept ascending for both directions of a key, since the view reads it
// backwards. That is why the two update-time modes expect the same titles, and the two name modes
// do too.
TEST_F(TNoteListTest, OrdersTheListedNotesByTheSortModesKey) {
  PRT_Category c = MakeCategory(DefaultPrivate(), QStringLiteral("c"));
  PRT_Note b = MakeNote(c, QStringLiteral("B"), 45003);
  PRT_Note a1 = MakeNote(c, QStringLiteral("a"), 45001);
  PRT_Note a2 = MakeNote(c, QStringLiteral("A"), 45002);
  // Creation times run against the update times: by update the order is a, A, B, by creation B, A,
  // a. A mode that sorted by the wrong date would therefore show.
  b->RemoteInfo.CreatedTime = 1, a1->RemoteInfo.CreatedTime = 3, a2->RemoteInfo.CreatedTime = 2;
  Focus(c);
  const struct {
    TUIMainNoteListSortMode Mode;
    QStringList Order;
  } cases[] = {{noteSort_UpdateTimeDec, {"a", "A", "B"}}, {noteSort_UpdateTimeInc, {"a", "A", "B"}},
               {noteSort_CreateTimeDec, {"B", "A", "a"}}, {noteSort_NameAZ, {"a", "A", "B"}},
               {noteSort_NameZA, {"a", "A", "B"}},        {noteSort_None, {}}};
  for (const auto &c_ : cases) {
    List().SetSortMode(c_.Mode);
    // The first case is the mode a new list already has, and setting it again triggers no rebuild.
    // The explicit call gives each case a fresh order.
    List().UpdateValidNoteList(c, nullptr);
    EXPECT_EQ(ListedTitles(), c_.Order) << int(c_.Mode);
    // Without a sort mode the order index is empty, yet the three nodes stay in the list; the two
    // counts are separate.
    EXPECT_EQ(List().NoteUIVirtualNodeCount(), 3);
  }
}

// Eight notes share one update time, so the date alone cannot order them. The list must fall back
// on something fixed, and each of the five rebuilds has to give the order of creation.
TEST_F(TNoteListTest, EqualDatesKeepOneOrderAcrossRebuilds) {
  QList<int32_t> ids;
  for (int i = 0; i < 8; ++i)
    ids << MakeNote(DefaultPrivate(), QStringLiteral("n%1").arg(i), 45000)->BaseObj.ObjMemID;
  Focus(DefaultPrivate());
  for (int round = 0; round < 5; ++round) {
    List().UpdateValidNoteList(DefaultPrivate(), nullptr);
    QList<int32_t> listed;
    for (int32_t i = 0; i < List().OrderCount(); ++i)
      listed << List().RowAt(i).NoteID;
    EXPECT_EQ(listed, ids);
  }
}

// An account listed under a Chinese locale.
class TNoteListChineseTest : public MainModelTest {
protected:
  void SetUp() override {
    // The default locale is changed before the base SetUp, so the store and the models are built
    // under it as well as used under it.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    MainModelTest::SetUp();
  }
  void TearDown() override {
    MainModelTest::TearDown();
    // The default locale is global to the process; left Chinese, it would change how later tests
    // in the same run sort. It goes back only once the models are down.
    QLocale::setDefault(fBefore);
  }
  // A default-constructed QLocale copies the default of that moment. This member is built with the
  // fixture, before SetUp runs, so it holds the earlier locale.
  const QLocale fBefore;
};

// Titles stand in the order of a Chinese reader's locale: Chinese ones by
// their reading (啊 a, 波 bo, 中 zhong), not by their code points, and
// Latin letters without regard to case.
TEST_F(TNoteListChineseTest, TitlesSortByTheirReadingAndWithoutRegardToCase) {
  PRT_Category c = MakeCategory(DefaultPrivate(), QStringLiteral("c"));
  for (const char *title : {"中文", "波", "C", "啊", "b", "a"})
    MakeNote(c, QString::fromUtf8(title));
  Focus(c);
  List().SetSortMode(noteSort_NameAZ);
  List().UpdateValidNoteList(c, nullptr);
  // By code point 中 (U+4E2D) would come before 啊 (U+554A) and 波 (U+6CE2), and the capital C before
  // a and b. Both parts of the expected order thus differ from a plain comparison.
  EXPECT_EQ(ListedTitles(), QStringList({"啊", "波", "中文", "a", "b", "C"}));
}

TEST_F(TNoteListTest, ChildNotesFollowTheSettingAndAllNotesListsBothTrees) {
  PRT_Category parent = MakeCategory(DefaultPrivate(), QStringLiteral("p"));
  PRT_Category child = MakeCategory(parent, QStringLiteral("k"));
  MakeNote(parent, QStringLiteral("in parent"));
  MakeNote(child, QStringLiteral("in child"));
  MakeNote(Categories().DefaultPublic(), QStringLiteral("public"));
  PRT_Note gone = MakeNote(parent, QStringLiteral("deleted for good"));
  // This note and the invalid one below both sit in the parent category, so they would turn up in
  // each of the three lists if the filter let them through.
  SetNoteSyncOp(gone->LocalInfo, soLocalDelete);
  PRT_Note invalid = MakeNote(parent, QStringLiteral("invalid"));
  invalid->BaseObj.DataChangeMode = chgInvalidData;
  List().SetSortMode(noteSort_NameAZ);

  fUser.Settings.IsIncludeChildCategoryNote = 0;
  List().UpdateValidNoteList(parent, nullptr);
  EXPECT_EQ(ListedTitles(), QStringList({"in parent"}));
  // The setting is read at rebuild time: changing the field and listing again is enough, with no
  // call to tell the model.
  fUser.Settings.IsIncludeChildCategoryNote = 1;
  List().UpdateValidNoteList(parent, nullptr);
  EXPECT_EQ(ListedTitles(), QStringList({"in child", "in parent"}));
  // The child setting is off again here, yet the child's note is expected: for the all-notes root
  // the setting does not narrow the list.
  fUser.Settings.IsIncludeChildCategoryNote = 0;
  List().UpdateValidNoteList(Categories().AllNotesRoot(), nullptr);
  EXPECT_EQ(ListedTitles(), QStringList({"in child", "in parent", "public"}));
}

// Listing reads the records only: no body is loaded, no note is marked
// changed, and an untitled note is shown with the default title while its
// record stays untitled.
TEST_F(TNoteListTest, ListingAnUntitledNoteLeavesItUnchanged) {
  PRT_Note note = MakeNote(DefaultPrivate(), QString());
  // MakeNote has just saved the note, which can leave change marks on it. They are cleared first,
  // so any mark found at the end was set by the listing.
  note->BaseObj.DataChangeMode = chgNone;
  SetNoteSyncOp(note->LocalInfo, soLocalNone);
  const double updated = note->RemoteInfo.UpdatedTime;
  Focus(DefaultPrivate());
  List().UpdateValidNoteList(DefaultPrivate(), nullptr);
  ASSERT_EQ(List().OrderCount(), 1);
  EXPECT_EQ(List().RowAt(0).Title, QStringLiteral("未命名笔记"));
  EXPECT_EQ(List().RowAt(0).SyncMark, TNoteSyncMark::None);
  EXPECT_TRUE(note->RemoteInfo.NoteTitle.isEmpty());
  EXPECT_EQ(note->BaseObj.DataChangeMode, chgNone);
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalNone);
  EXPECT_EQ(note->RemoteInfo.UpdatedTime, updated);
  EXPECT_EQ(note->RemoteInfo.ContentAccess, nullptr);
}

TEST_F(TNoteListTest, RebuildKeepsNodesOfNotesStillListedAndFreesTheOthers) {
  // The new category hangs under the private root and not under the default one, so the moved note
  // leaves the list even when notes of child categories are included.
  PRT_Category other = MakeCategory(Categories().PrivateRoot(), QStringLiteral("other"));
  PRT_Note stays = MakeNote(DefaultPrivate(), QStringLiteral("stays"));
  PRT_Note moves = MakeNote(DefaultPrivate(), QStringLiteral("moves"));
  Focus(DefaultPrivate());
  List().UpdateValidNoteList(DefaultPrivate(), nullptr);
  PNoteListUIVirtualNode kept = List().FindNoteUIVirtualNode(stays->BaseObj.ObjMemID);
  ASSERT_NE(kept, nullptr);
  Categories().SetNoteCategory(moves, other);
  List().UpdateValidNoteList(DefaultPrivate(), nullptr);
  // The same address is expected, not just an equal node: pointers to a node stay good across a
  // rebuild as long as its note remains listed.
  EXPECT_EQ(List().FindNoteUIVirtualNode(stays->BaseObj.ObjMemID), kept);
  EXPECT_EQ(List().FindNoteUIVirtualNode(moves->BaseObj.ObjMemID), nullptr);
  // The note carries a pointer back to its node. It has to be cleared when the node goes, or the
  // record would point at freed memory.
  EXPECT_EQ(moves->MainNoteListUINode, nullptr);
}

TEST_F(TNoteListTest, ModesChangeOnlyOnANewValueAndAreSaved) {
  Focus(DefaultPrivate());
  MakeNote(DefaultPrivate(), QStringLiteral("x"));
  List().UpdateValidNoteList(DefaultPrivate(), nullptr);
  // 99 serves as a marker: had setting the current mode again written the settings, the marker
  // would be overwritten.
  fUser.Settings.MainSortType = 99;
  ListUpdates = 0;
  List().SetSortMode(noteSort_UpdateTimeDec);
  EXPECT_EQ(ListUpdates, 0);
  EXPECT_EQ(fUser.Settings.MainSortType, 99);

  // The view rebuilds at once (its update callback); without that rebuild
  // the name order would be empty.
  List().Data().UIDoUpdateUINoteList = [this](QObject *) { ++ListUpdates; };
  List().SetSortMode(noteSort_NameZA);
  EXPECT_EQ(ListUpdates, 1);
  EXPECT_EQ(fUser.Settings.MainSortType, int(noteSort_NameZA));
  // The mode change itself empties the order index, which held one note before, and raises the
  // update flag; the replaced callback only counts and does not refill it.
  EXPECT_EQ(List().OrderCount(), 0);
  EXPECT_TRUE(List().Data().IsNeedUpdateUI);

  List().SortMenuClick(13);
  EXPECT_EQ(List().GroupMode(), noteGrp_ByDate);
  EXPECT_EQ(fUser.Settings.MainGroupType, int(noteGrp_ByDate));
  List().SetViewMode(noteView_Summary);
  EXPECT_EQ(fUser.Settings.MainDisplayMode, int(noteView_Summary));
  // An item number with no meaning to the menu leaves the sort mode as the earlier call set it.
  List().SortMenuClick(99);
  EXPECT_EQ(List().SortMode(), noteSort_NameZA);
}

// The editor is asked for a note by id; the first rebuild picks nothing.
TEST_F(TNoteListTest, EditorPickPostsTheNoteIdAfterTheFirstRebuild) {
  PRT_Category c = MakeCategory(DefaultPrivate(), QStringLiteral("c"));
  MakeNote(c, QStringLiteral("old"), 45000);
  PRT_Note latest = MakeNote(c, QStringLiteral("new"), 45009);
  PRT_Category empty = MakeCategory(DefaultPrivate(), QStringLiteral("empty"));
  // Focus is not called in this test. It fills the list by itself, which would use up the first
  // rebuild, the one that must post nothing.
  List().UpdateValidNoteList(c, nullptr);
  EXPECT_TRUE(fApp.TakePosted().empty());
  List().UpdateValidNoteList(c, nullptr);
  EXPECT_EQ(fApp.TakePosted(),
            std::vector<PostedMessage>(
                {{qvplatform::QuivetAppEditNote, MainWindowEditorID, latest->BaseObj.ObjMemID}}));
  // Once the editor holds the note the list would pick, a rebuild has nothing to ask for and posts
  // no message.
  fEditor->SetNote(latest);
  List().UpdateValidNoteList(c, nullptr);
  EXPECT_TRUE(fApp.TakePosted().empty());
  // An empty list still posts: id 0 tells the editor to show no note, so the one from the former
  // category does not linger.
  List().UpdateValidNoteList(empty, nullptr);
  EXPECT_EQ(fApp.TakePosted(), std::vector<PostedMessage>(
                                   {{qvplatform::QuivetAppEditNoteByID, MainWindowEditorID, 0}}));
}

// A note its editor moved to another category leaves only a list whose
// category no longer holds it, and the editor is handed no other note.
TEST_F(TNoteListTest, AMovedNoteLeavesOnlyAListThatNoLongerHoldsIt) {
  PRT_Category parent = MakeCategory(DefaultPrivate(), QStringLiteral("p"));
  PRT_Category from = MakeCategory(parent, QStringLiteral("from"));
  PRT_Category sibling = MakeCategory(parent, QStringLiteral("sibling"));
  MakeNote(from, QStringLiteral("stays"));
  // With child notes included, the parent's list holds the notes of both its children. A move from
  // one child to the other then keeps the note listed, while a move up to the default category
  // takes it out.
  fUser.Settings.IsIncludeChildCategoryNote = 1;
  const struct {
    const char *Name;
    PRT_Category Listed;
    PRT_Category To;
    bool Stays;
  } cases[] = {{"the category it left", from, DefaultPrivate(), false},
               {"the parent of the old and the new", parent, sibling, true},
               {"the parent of the old only", parent, DefaultPrivate(), false},
               {"all notes", Categories().AllNotesRoot(), Categories().DefaultPublic(), true}};
  for (const auto &c : cases) {
    PRT_Note note = MakeNote(from, QString::fromLatin1(c.Name));
    Focus(c.Listed);
    fEditor->SetNote(note);
    List().UpdateValidNoteList(c.Listed, nullptr);
    // Focus and the rebuild may have posted picks of their own. They are dropped here, so the
    // check at the end sees only what the move caused.
    fApp.TakePosted();
    // The category changes first, since DropMovedNote decides by where the note is now; called
    // before the move it would find the note still in place.
    Categories().SetNoteCategory(note, c.To);
    List().DropMovedNote(note);
    EXPECT_EQ(ListedTitles().contains(QString::fromLatin1(c.Name)), c.Stays) << c.Name;
    EXPECT_EQ(List().FindNoteUIVirtualNode(note->BaseObj.ObjMemID) != nullptr, c.Stays) << c.Name;
    EXPECT_TRUE(ListedTitles().contains(QStringLiteral("stays"))) << c.Name;
    // Nodes and order entries must go together: a note removed from just one of them would make
    // the counts differ.
    EXPECT_EQ(List().NoteListCount(), List().OrderCount()) << c.Name;
    EXPECT_TRUE(fApp.TakePosted().empty()) << c.Name;
  }
}

// The note its editor moved out of the list stays in the editor whatever
// refreshes the list it left afterwards: a relist that was in progress at
// the move, or a rebuild (a sync's notice).  Another category's list still
// hands the editor its own note, and so does the list it left once the note
// is in the trash.
TEST_F(TNoteListTest, TheEditorKeepsAMovedNoteWhenTheListItLeftIsRefreshed) {
  PRT_Category from = MakeCategory(DefaultPrivate(), QStringLiteral("from"));
  PRT_Category other = MakeCategory(DefaultPrivate(), QStringLiteral("other"));
  MakeNote(from, QStringLiteral("stays"));
  PRT_Note elsewhere = MakeNote(other, QStringLiteral("elsewhere"));
  // A budget of zero makes each turn end as early as it can, so the relist is still under way when
  // the note is moved.
  List().SetRelistTurnBudget(std::chrono::microseconds(0));
  const struct {
    const char *Name;
    bool RelistAtTheMove;
  } cases[] = {{"a rebuild after the move", false}, {"a relist in progress at the move", true}};
  for (const auto &c : cases) {
    PRT_Note note = MakeNote(from, QString::fromLatin1(c.Name));
    Focus(from);
    fEditor->SetNote(note);
    List().UpdateValidNoteList(from, nullptr);
    if (c.RelistAtTheMove)
      List().RelistInTurns(from);
    fApp.TakePosted();
    Categories().SetNoteCategory(note, DefaultPrivate());
    List().DropMovedNote(note);
    if (!c.RelistAtTheMove)
      List().UpdateValidNoteList(from, nullptr);
    // The relist advances through the event loop, so events are pumped until it is done; the limit
    // keeps a relist that never ends from hanging the run.
    for (int turns = 0; List().IsRelisting() && turns < 100000; ++turns)
      QCoreApplication::processEvents();
    EXPECT_FALSE(ListedTitles().contains(QString::fromLatin1(c.Name))) << c.Name;
    EXPECT_TRUE(fApp.TakePosted().empty()) << c.Name << ": the editor was handed another note";
    // The hold on the editor covers only the list the note left. Showing a different category must
    // post that category's note as usual.
    List().UpdateValidNoteList(other, nullptr);
    EXPECT_EQ(fApp.TakePosted(),
              std::vector<PostedMessage>({{qvplatform::QuivetAppEditNote, MainWindowEditorID,
                                           elsewhere->BaseObj.ObjMemID}}))
        << c.Name;
  }
  // Trashed since the move (by a sync), it no longer holds the editor.
  PRT_Note trashed = MakeNote(from, QStringLiteral("trashed since"));
  Focus(from);
  fEditor->SetNote(trashed);
  List().UpdateValidNoteList(from, nullptr);
  fApp.TakePosted();
  Categories().SetNoteCategory(trashed, DefaultPrivate());
  List().DropMovedNote(trashed);
  // The deletion comes after the move and the drop, so the editor's note is in the trash by the
  // time the list it left is rebuilt.
  Notes().DeleteNote(trashed);
  List().UpdateValidNoteList(from, nullptr);
  EXPECT_FALSE(fApp.TakePosted().empty()) << "the editor keeps a note in the trash";
}

// Refusal is tried first on the same selection: the note must stay out of the trash and no message
// may be posted. The second attempt then shows that the refusal left the command usable.
TEST_F(TNoteListTest, DeletingOneNoteSelectsItsNeighbourAndRefusalKeepsIt) {
  PRT_Category c = MakeCategory(DefaultPrivate(), QStringLiteral("c"));
  PRT_Note older = MakeNote(c, QStringLiteral("older"), 45000);
  PRT_Note newer = MakeNote(c, QStringLiteral("newer"), 45001);
  Focus(c);
  Select({older});
  fUI.Confirm = false;
  List().DeleteNotesEvent(nullptr);
  EXPECT_FALSE(older->RemoteInfo.IsDeleted);
  EXPECT_TRUE(fApp.TakePosted().empty());

  fUI.Confirm = true;
  List().DeleteNotesEvent(nullptr);
  EXPECT_TRUE(older->RemoteInfo.IsDeleted);
  EXPECT_EQ(fUI.Asked, QStringList({"normal", "normal"}));
  // The test does not select the neighbour; the model does, through the focus callback, which
  // replaces the whole selection with that one note.
  EXPECT_EQ(Selected, std::vector<PRT_Note>({newer}));
  EXPECT_EQ(ListedTitles(), QStringList({"newer"}));
  const std::vector<PostedMessage> posted = fApp.TakePosted();
  ASSERT_FALSE(posted.empty());
  // The bookmark message has to be the first one posted. Others may follow it, so only the front
  // entry is compared.
  EXPECT_EQ(posted.front(),
            (PostedMessage{qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_DeleteNoteBookmark,
                           older->BaseObj.ObjMemID}));
}

TEST_F(TNoteListTest, DeletingTheOnlyNoteClearsTheEditor) {
  PRT_Category c = MakeCategory(DefaultPrivate(), QStringLiteral("c"));
  PRT_Note only = MakeNote(c, QStringLiteral("only"));
  // The category remembers the note as its last edited one, by pointer and by id. With its only
  // note deleted, that memory must not bring it back into the editor.
  c->LastEditNote = only;
  c->LastEditNoteID = only->BaseObj.ObjMemID;
  fEditor->SetNote(only);
  Focus(c);
  Select({only});
  fApp.TakePosted();
  List().DeleteNotesEvent(nullptr);
  const std::vector<PostedMessage> posted = fApp.TakePosted();
  ASSERT_FALSE(posted.empty());
  // Only the last message counts, because it decides what the editor ends up showing: id 0, no
  // note.
  EXPECT_EQ(posted.back(),
            (PostedMessage{qvplatform::QuivetAppEditNoteByID, MainWindowEditorID, 0}));
}

// Several notes among search results, one of them already in the trash:
// the trash question is asked, since that one goes for good.
TEST_F(TNoteListTest, SeveralNotesWithATrashNoteGetTheTrashQuestion) {
  PRT_Note live = MakeNote(DefaultPrivate(), QStringLiteral("live"));
  PRT_Note trashed = MakeNote(DefaultPrivate(), QStringLiteral("trashed"));
  Notes().DeleteNote(trashed);
  ASSERT_TRUE(trashed->RemoteInfo.IsDeleted);
  List().SetCategoryUIVirtualNode(Tree().GetUISearchMainRoot());
  List().SetIsSearchMode(true);
  // The nodes are added by hand and no rebuild is run, so the list holds just these two notes, one
  // live and one trashed, as search results can.
  List().AddNoteUIVirtualNode(live);
  List().AddNoteUIVirtualNode(trashed);
  Select({live, trashed});
  List().DeleteNotesEvent(nullptr);
  EXPECT_EQ(fUI.Asked, QStringList({"trash"}));
  // One command has two outcomes: the live note moves to the trash, while the one already there is
  // marked for final deletion. Both leave the list.
  EXPECT_TRUE(live->RemoteInfo.IsDeleted);
  EXPECT_EQ(trashed->LocalInfo.SyncOp, soLocalDelete);
  EXPECT_EQ(List().FindNoteUIVirtualNode(live->BaseObj.ObjMemID), nullptr);
  EXPECT_EQ(List().FindNoteUIVirtualNode(trashed->BaseObj.ObjMemID), nullptr);
}

// The decrypt dialog answers later: by then the model may be gone, and its
// answer then does nothing.
TEST_F(TNoteListTest, DecryptAnswerReachesOnlyALiveModel) {
  PRT_Note locked = MakeNote(DefaultPrivate(), QStringLiteral("locked"));
  locked->RemoteInfo.IsEncrypted = true;
  locked->RemoteInfo.Password = QStringLiteral("stored form");
  Notes().DeleteNote(locked);
  ASSERT_TRUE(locked->RemoteInfo.IsDeleted);
  Focus(Categories().Trash());
  Select({locked});
  List().DeleteNotesEvent(nullptr);
  EXPECT_EQ(fUI.Asked, QStringList({"decrypt"}));
  // Deleting an encrypted note from the trash has to wait for the dialog, so nothing may be marked
  // before its answer arrives.
  EXPECT_NE(locked->LocalInfo.SyncOp, soLocalDelete);
  ASSERT_TRUE(fUI.OnDecrypted);
  // Plays the user's side of the dialog: the note gets a password session, and calling the stored
  // answer then completes the deletion.
  locked->PasswordSession = new TNotePasswordSession{};
  fUI.OnDecrypted(locked);
  EXPECT_EQ(locked->LocalInfo.SyncOp, soLocalDelete);

  PRT_Note second = MakeNote(DefaultPrivate(), QStringLiteral("second"));
  second->RemoteInfo.IsEncrypted = true;
  second->RemoteInfo.Password = QStringLiteral("stored form");
  Notes().DeleteNote(second);
  Select({second});
  List().DeleteNotesEvent(nullptr);
  // The answer is kept past the model's end, as a dialog still open would keep it. The note itself
  // belongs to the store, which is still there, so it can be read afterwards.
  TNoteProc late = fUI.OnDecrypted;
  fUser.SetUIMain(nullptr);
  ASSERT_FALSE(fMain);
  late(second);
  EXPECT_NE(second->LocalInfo.SyncOp, soLocalDelete);
}

TEST_F(TNoteListTest, RestoreTakesTheSelectedNotesOutOfTheTrash) {
  PRT_Note note = MakeNote(DefaultPrivate(), QStringLiteral("back"));
  Notes().DeleteNote(note);
  Focus(Categories().Trash());
  // The list is filled by Focus alone here, with no rebuild asked for by the test.
  EXPECT_EQ(ListedTitles(), QStringList({"back"}));
  Select({note});
  List().RestoreDeletedNotesEvent(nullptr);
  EXPECT_FALSE(note->RemoteInfo.IsDeleted);
  // The restore command refreshes the list itself, so the note is gone from the trash view without
  // a further call.
  EXPECT_TRUE(ListedTitles().isEmpty());
}

TEST_F(TNoteListTest, ExportOfOneNoteFollowsTheChosenFileName) {
  PRT_Note note = MakeNote(DefaultPrivate(), QStringLiteral("a/b:c"));
  Select({note});
  QString proposed;
  // An empty path stands for a cancelled dialog; the export must then stop before it creates a
  // task.
  List().UIDoChooseSaveFile = [&](const QString &, int32_t, const QString &, const QString &AName) {
    proposed = AName;
    return QString();
  };
  List().ExportNotesEvent(nullptr);
  // The title a/b:c loses the slash and the colon, which have a meaning in paths, before it is
  // proposed as a file name.
  EXPECT_EQ(proposed, QStringLiteral("abc"));
  EXPECT_TRUE(fUser.Exporter->Tasks.empty());

  List().UIDoChooseSaveFile = [](const QString &, int32_t, const QString &, const QString &) {
    return QStringLiteral("/tmp/out.txt");
  };
  List().ExportNotesEvent(nullptr);
  ASSERT_EQ(fUser.Exporter->Tasks.size(), 1u);
  // No format is passed along with the path; the .txt ending of the chosen name makes this a text
  // export.
  EXPECT_EQ(fUser.Exporter->Tasks[0]->ExportFileType, impText);
  EXPECT_EQ(fUser.Exporter->Nodes,
            QStringList({QStringLiteral("%1:/tmp/out.txt").arg(note->BaseObj.ObjMemID)}));
  EXPECT_EQ(fUser.Exporter->Executed, 1);
}

TEST_F(TNoteListTest, DoubleClickSavesTheEditorAndOpensTheNoteByID) {
  PRT_Note note = MakeNote(DefaultPrivate(), QStringLiteral("n"));
  Select({note});
  List().NoteListControlDblClick(&List());
  // The 0 is the submit argument: the editor's note is saved without being submitted. Journal and
  // posted messages are separate records, so the test shows that both happened but not which came
  // first.
  EXPECT_EQ(fJournal, QStringList({"save:0"}));
  EXPECT_EQ(fApp.TakePosted(), std::vector<PostedMessage>({{qvplatform::QuivetAppOpenNoteForm, 0,
                                                            note->BaseObj.ObjMemID}}));
}

} // namespace
