// The note list's controller over the note list model on a real store.
#include "mainviews_fixture.h"

#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "ui/controls/tvgmenus.h"
#include "ui/mainmodel/tsearchtextboxhelper.h"
#include "ui/mainviews/tnotelistitemparts.h"

#include <QDate>

namespace {

// A search client that matches titles at once and lets the test play the
// indexer's late answers.
class FakeSearchEngine : public TQVBaseSearchNoteEngine {
public:
  FakeSearchEngine() : TQVBaseSearchNoteEngine(nullptr) {}
  // Title matches are added inside the call, so they stand in the list as soon as the search box's
  // timer has fired. The keyword is trimmed for the comparison but recorded untrimmed: " ab "
  // matches "plan ab" while Keywords holds " ab ". IsRunning stays true on return, because a test
  // ends the search itself through DoOnSearchEnd.
  bool Search(PQVSearchTask ATask, const QString &AKeyword) override {
    Keywords << AKeyword;
    Task = ATask;
    ATask->IsRunning = true;
    // The clear comes before the walk, so that titles added below are not wiped again.
    ATask->DoOnClearSearchNoteList();
    // The candidates are the notes linked from FirstNote, not the whole store. A task without
    // candidates has a null FirstNote and adds nothing.
    for (PRT_NoteNode n = ATask->CacheSearchNoteList.FirstNote; n; n = n->NextSibling)
      if (n->Note->RemoteInfo.NoteTitle.contains(AKeyword.trimmed(), Qt::CaseInsensitive))
        ATask->DoOnAddSearchNote(n->Note);
    return true; // the other notes went to the indexer
  }
  void InitSearchDB() override {}
  void NotifyFinderSearchEnd(PQVSearchTask) override {}
  void UpdateSearchResult(PQVSearchTask, const QString &) override {}
  // Task is kept here, so a test can still examine a task after its cancel.
  void NotifyCancelLastSearch(PQVSearchTask ATask) override {
    ++Cancelled;
    ATask->IsRunning = false;
  }
  void NotifyUpdateSearchFlush(int32_t, const QString &) override {}
  void NotifyNoteRemoved(int32_t) override {}

  QStringList Keywords;
  // The task of the latest Search call, null until one is made. The engine does not own it; tests
  // call its callbacks to play the indexer.
  PQVSearchTask Task = nullptr;
  int Cancelled = 0;
};

class NoteListViewTest : public MainViewsTest {
protected:
  // The engine is set after the base setup and before a test body calls MakeControllers, so the
  // controllers find it in place from their start.
  void SetUp() override {
    MainViewsTest::SetUp();
    fUser.SearchEngine = &fEngine;
    fForm->show();
  }
  // The base teardown runs while the engine is still set, because a controller that goes away
  // reports a cancel to it. The pointer is cleared afterwards, since fEngine dies with the
  // fixture.
  void TearDown() override {
    MainViewsTest::TearDown();
    fUser.SearchEngine = nullptr;
  }
  // Lists ACategory as a click in the tree does.
  void Show(PRT_Category ACategory) {
    Focus(ACategory);
    // Brings the row items up to date, so that ItemOfNode and ItemShowing can be asked right after
    // this call.
    fList->UpdateVirtualItems();
  }
  // Firing the timers by hand runs the delayed search within this call, without waiting on a real
  // clock. A test that wants the delay still pending calls setText itself.
  void Type(const QString &AText) {
    fSearch->setText(AText);
    fApp.FireTimers(); // the search box's delay is over
    fList->UpdateVirtualItems();
  }
  // Looks the row up by its note rather than by a fixed index, since group headers and sorting
  // shift the rows. Gives null when the note is not listed, so callers assert on the result first.
  TvgVirtualListBoxItem *ItemShowing(PRT_Note ANote) {
    for (int i = 0; i < fList->NodeCount(); ++i)
      if (fNoteListCtrl->DoUIGetNoteByIndex(i) == ANote)
        return fList->ItemOfNode(fList->GetNode(i));
    return nullptr;
  }

  // A fixture member, thus fresh for each test: Keywords starts empty and Cancelled at 0.
  FakeSearchEngine fEngine;
};

// TDateTime counts days from 1899-12-30, with the time of day as the fraction. 1900-01-01 gives 2
// + 0.5 = 2.5, noon of that day, which keeps the value well away from the midnight border between
// two days.
TDateTime DaysOf(QDate ADate) {
  return double(QDate(1899, 12, 30).daysTo(ADate)) + 0.5;
}

TEST_F(NoteListViewTest, MonthHeadersFollowTheWalkAndOnlyDateSorts) {
  // Dates are counted from the first of the month so that the groups come out the same on whatever
  // day the test runs. On 15 May, "c" falls on 3 April, last month, and "a" on 22 March, which is
  // earlier.
  const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
  struct Dated {
    const char *Title;
    QDate Day;
  };
  const Dated notes[] = {{"b", QDate::currentDate()},
                         {"c", first.addMonths(-1).addDays(2)},
                         {"a", first.addMonths(-1).addDays(-10)}};
  for (const Dated &d : notes) {
    PRT_Note note = MakeNote(DefaultPrivate(), QString::fromLatin1(d.Title), DaysOf(d.Day));
    // Creation gets the same day as the update, so both kinds of date sort must give the same rows
    // and headers.
    note->RemoteInfo.CreatedTime = DaysOf(d.Day);
  }
  MakeControllers();
  Show(DefaultPrivate());
  // Headers need the dates to run in one direction along the list. Under the Z to A name sort the
  // rows c, b, a would go last month, this month, earlier, so name sorts show no headers even when
  // grouping by date is on.
  const struct {
    TUIMainNoteListGroupMode Group;
    TUIMainNoteListSortMode Sort;
    QStringList Rows;
  } cases[] = {
      {noteGrp_ByDate, noteSort_UpdateTimeDec, {"[本月]", "b", "[上月]", "c", "[更早]", "a"}},
      {noteGrp_ByDate, noteSort_UpdateTimeInc, {"[更早]", "a", "[上月]", "c", "[本月]", "b"}},
      {noteGrp_ByDate, noteSort_CreateTimeDec, {"[本月]", "b", "[上月]", "c", "[更早]", "a"}},
      {noteGrp_ByDate, noteSort_NameZA, {"c", "b", "a"}},
      {noteGrp_ByDate, noteSort_NameAZ, {"a", "b", "c"}},
      {noteGrp_ByClass, noteSort_UpdateTimeDec, {"b", "c", "a"}},
      {noteGrp_NoGroup, noteSort_UpdateTimeDec, {"b", "c", "a"}}};
  // Both modes are set for each case, so no case leans on what the one before it left behind.
  for (const auto &c : cases) {
    List().SetGroupMode(c.Group);
    List().SetSortMode(c.Sort);
    EXPECT_EQ(Rows(), c.Rows) << int(c.Group) << "/" << int(c.Sort);
  }
  // The last case left grouping off; turning it on again puts a header back at row 0 for the
  // checks below.
  List().SetGroupMode(noteGrp_ByDate);
  EXPECT_EQ(fList->GetNode(0)->SelectMode, selCannotBeSelected) << "headers are not selected";
  EXPECT_EQ(fList->GetNode(0)->VirtualItemHeight, 20);

  PRT_Category recent = MakeCategory(Categories().PrivateRoot(), QStringLiteral("recent"));
  // Both notes fall in the current month, so the ranges for last month and earlier stay empty.
  MakeNote(recent, QStringLiteral("x"), DaysOf(QDate::currentDate()));
  MakeNote(recent, QStringLiteral("y"), DaysOf(first));
  List().SetGroupMode(noteGrp_ByDate);
  Show(recent);
  EXPECT_EQ(Rows(), QStringList({"[本月]", "x", "y"})) << "a range without notes has no header";
}

TEST_F(NoteListViewTest, TheEditorsNoteStaysSelectedAndASelectionPostsOnlyIds) {
  PRT_Note a = MakeNote(DefaultPrivate(), QStringLiteral("a"), 45001);
  PRT_Note b = MakeNote(DefaultPrivate(), QStringLiteral("b"), 45002);
  MakeControllers();
  // The editor holds "a" before the list is built; the list has to take its focus from the editor,
  // as nothing here picks a row.
  fEditor->SetNote(a);
  Show(DefaultPrivate());
  EXPECT_EQ(fNoteListCtrl->DoUIGetFocusNote(), a);
  // A further note forces a rebuild with one more row. The focus must follow the note and not its
  // old row index.
  MakeNote(DefaultPrivate(), QStringLiteral("c"), 45003);
  Show(DefaultPrivate());
  EXPECT_EQ(fNoteListCtrl->DoUIGetFocusNote(), a) << "a rebuild keeps the editor's note";

  // Drops what the steps so far have posted, so that the next TakePosted returns the selection's
  // message alone.
  fApp.TakePosted();
  fNoteListCtrl->DoUISetFocusNote(b);
  // The message names the note by its ObjMemID and carries no pointer, so nothing in the queue
  // dangles if the note goes before delivery.
  EXPECT_EQ(fApp.TakePosted(),
            (std::vector<PostedMessage>{
                {qvplatform::QuivetAppEditNote, MainWindowEditorID, b->BaseObj.ObjMemID}}));
  // Setting the note by hand plays the delivery of the message just taken; the editor and the list
  // now agree on "b".
  fEditor->SetNote(b);
  fNoteListCtrl->DoUISetFocusNote(b);
  EXPECT_TRUE(fApp.TakePosted().empty()) << "the editor's own note is not switched to again";
}

TEST_F(NoteListViewTest, SearchListsResultsHighlightsAndReturnsToTheCategory) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  // "plan ab" matches by title and "minutes" only through the indexer's answer below. "other ab"
  // matches as well but lies in a category that is not shown, so it must stay out of the results.
  MakeNote(work, QStringLiteral("plan ab"), 45001);
  PRT_Note minutes = MakeNote(work, QStringLiteral("minutes"), 45002);
  MakeNote(DefaultPrivate(), QStringLiteral("other ab"), 45003);
  MakeControllers();
  Show(work);

  Type(QStringLiteral(" ab "));
  EXPECT_EQ(fEngine.Keywords, QStringList({" ab "})) << "the box's text as it stands";
  EXPECT_EQ(Rows(), QStringList({"plan ab"})) << "only the notes the list showed";
  EXPECT_EQ(List().CategoryUIVirtualNode(), Tree().GetUISearchMainRoot());
  // The highlight takes the trimmed words, unlike the engine, which got the text with its spaces.
  EXPECT_EQ(fEditor->HighLightWords(), QStringLiteral("ab"));
  // The title matches are already listed, but the search counts as running until the end notice
  // arrives.
  EXPECT_TRUE(fNoteListCtrl->SearchHelper()->IsSearching());
  TvgVirtualListBoxItem *item = fList->ItemOfNode(fList->GetNode(0));
  ASSERT_NE(item, nullptr);
  // Result rows use an item style of their own, whose title is a THighlightText that carries the
  // words to mark.
  EXPECT_EQ(item->Node()->ResourceName, QStringLiteral("NoteSearchResultListItemStyle"));
  auto *title = dynamic_cast<THighlightText *>(FindVgObject(item, QStringLiteral("text")));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Keywords(), QStringList({"ab"}));

  // The indexer found the words in a body; its end notice lists it.
  fEngine.Task->DoOnAddSearchNote(minutes);
  fEngine.Task->DoOnSearchEnd(fEngine.Task);
  EXPECT_FALSE(fNoteListCtrl->SearchHelper()->IsSearching());
  EXPECT_EQ(Rows().size(), 2);
  EXPECT_TRUE(Rows().contains(QStringLiteral("minutes")));

  // An emptied box leaves the search and reports a cancel, even though this search has already
  // ended. The count of 1 also shows that typing the first words cancelled nothing.
  Type(QString());
  EXPECT_EQ(fEngine.Cancelled, 1);
  EXPECT_EQ(List().CategoryUIVirtualNode(), Tree().FindCategoryUINode(work));
  EXPECT_TRUE(List().IsRelisting()) << "the category comes back over later turns";
  // The rows are filled in over turns of the event loop, so they are read only after IsRelisting
  // has turned false.
  ASSERT_TRUE(qvtest::waitUntil([&] { return !List().IsRelisting(); }));
  // The category's own order is back, newest first: "minutes" at 45002 before "plan ab" at 45001.
  EXPECT_EQ(Rows(), QStringList({"minutes", "plan ab"}));
  EXPECT_TRUE(List().Data().HighLightWords.isEmpty());
}

// Words typed a moment before another list is picked, their delay not yet
// over, do not list their results over the picked list.
TEST_F(NoteListViewTest, AListPickedWhileTypedWordsWaitStaysListed) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  MakeNote(work, QStringLiteral("plan ab"), 45001);
  MakeNote(DefaultPrivate(), QStringLiteral("other ab"), 45003);
  MakeControllers();
  Show(work);

  // The text is set without firing the timers, which leaves the search waiting while the other
  // category is picked.
  fSearch->setText(QStringLiteral("ab"));
  Show(DefaultPrivate());
  // Runs whatever is still pending. Had the pick not withdrawn the waiting search, "ab" would turn
  // up in Keywords here.
  fApp.FireTimers();
  fList->UpdateVirtualItems();
  EXPECT_TRUE(fEngine.Keywords.isEmpty());
  EXPECT_EQ(List().CategoryUIVirtualNode(), Tree().FindCategoryUINode(DefaultPrivate()));
  EXPECT_EQ(Rows(), QStringList({"other ab"}));

  Type(QStringLiteral("abc")); // typing on searches again
  EXPECT_EQ(fEngine.Keywords, QStringList({"abc"}));
  // No title contains "abc", yet the list moves to the search root: the move comes with the search
  // and does not depend on a hit.
  EXPECT_EQ(List().CategoryUIVirtualNode(), Tree().GetUISearchMainRoot());
}

TEST_F(NoteListViewTest, FoundNotesAreAddedAfterTheListedRowsAndKeepTheSelection) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  MakeNote(work, QStringLiteral("plan ab"), 45001);
  PRT_Note minutes = MakeNote(work, QStringLiteral("minutes"), 45002);
  PRT_Note agenda = MakeNote(work, QStringLiteral("agenda"), 45003);
  MakeControllers();
  Show(work);
  Type(QStringLiteral("ab"));
  ASSERT_EQ(Rows(), QStringList({"plan ab"}));
  // Picked while the search is still running, so that both later additions happen around a
  // selected row.
  fList->SetNodeIndex(0);

  // A slice of body matches, reported as the search client reports one.
  PQVSearchTask task = fEngine.Task;
  // The begin and end calls bracket a batch. Its rows show once the end call returns, while the
  // search goes on.
  task->DoOnBeginUpdateSearchNoteList();
  task->DoOnAddSearchNote(minutes);
  task->DoOnEndUpdateSearchNoteList();
  EXPECT_EQ(Rows(), QStringList({"plan ab", "minutes"}));
  // Added outside a batch and checked after the search has ended. "agenda" is the newest note, yet
  // it goes last: found notes are appended instead of sorted in, which keeps row 0 the same note.
  task->DoOnAddSearchNote(agenda);
  task->DoOnSearchEnd(task);
  EXPECT_EQ(Rows(), QStringList({"plan ab", "minutes", "agenda"}));
  EXPECT_EQ(fList->NodeIndex(), 0) << "the row picked while the search ran stays picked";
}

TEST_F(NoteListViewTest, ALateAnswerFindsTheTaskOfAGoneControllerSilenced) {
  MakeNote(DefaultPrivate(), QStringLiteral("ab"));
  MakeControllers();
  Show(DefaultPrivate());
  Type(QStringLiteral("ab"));
  // Kept as a plain pointer, as the engine keeps it, to look at the task after its controller is
  // gone.
  PQVSearchTask task = fEngine.Task;
  ASSERT_NE(task, nullptr);
  fNoteListCtrl.reset();
  // The search was still running, so the controller cancels it once on its way out.
  EXPECT_EQ(fEngine.Cancelled, 1);
  // The client still holds the task: it must be readable and inert.
  EXPECT_FALSE(task->DoOnAddSearchNote);
  EXPECT_FALSE(task->DoOnSearchEnd);
  // The candidate list is emptied too, so a late walk over it meets no note.
  EXPECT_EQ(task->CacheSearchNoteList.FirstNote, nullptr);
}

TEST_F(NoteListViewTest, ContextMenusFollowTheSelection) {
  MakeNote(DefaultPrivate(), QStringLiteral("a"));
  MakeNote(DefaultPrivate(), QStringLiteral("b"));
  MakeControllers();
  List().SetGroupMode(noteGrp_ByDate);
  Show(DefaultPrivate());
  // Opens the menu for a given set of selected rows and returns its texts. The selection is
  // cleared first, so the sets do not add up from one call to the next. With grouping on, row 0 is
  // the header and the notes start at row 1.
  auto menuFor = [&](std::vector<int> ASelected) {
    fList->ClearSelection();
    for (int row : ASelected)
      fList->SetSelectMode(fList->GetNode(row), selSelected);
    // A y of 5 lies within the header row, which is 20 high, so the click itself does not point at
    // a note.
    fNoteListCtrl->NoteListMouseUp(Qt::RightButton, QPoint(5, 5));
    return MenuTexts();
  };
  EXPECT_EQ(menuFor({}), QStringList({"新建笔记", "-", "导入"})) << "a header, nothing selected";
  const QStringList one = menuFor({1});
  EXPECT_EQ(one.first(), QStringLiteral("在新窗口打开"));
  EXPECT_TRUE(one.contains(QStringLiteral("加密")));
  EXPECT_EQ(menuFor({1, 2}), QStringList({"删除", "-", "导出"}));

  // The trash has its own menu even with nothing selected; the focused category decides, without
  // the item update that Show does.
  Focus(Categories().Trash());
  EXPECT_EQ(menuFor({}), QStringList({"还原", "删除笔记", "-", "还原所有笔记", "清空回收站"}));
}

TEST_F(NoteListViewTest, TheSortMenuMarksOneGroupingAndOneSort) {
  MakeControllers();
  List().SetGroupMode(noteGrp_ByDate);
  List().SetSortMode(noteSort_CreateTimeInc);
  fNoteListCtrl->SortButtonMouseUp();
  auto *popup = dynamic_cast<TvgMenuPopup *>(fUI.VGPopMenu());
  ASSERT_NE(popup, nullptr);
  // Collects the values of the rows drawn with the selected radio picture. Exactly two may be
  // marked, one for the grouping and one for the sort; sorting the values makes the order of the
  // child widgets irrelevant.
  QList<int> marked;
  for (QWidget *child : popup->findChildren<QWidget *>())
    if (auto *row = dynamic_cast<TvgBitmapMenuButton *>(child);
        row && row->BitmapResource == QStringLiteral("bmpRadio_selected"))
      marked << row->MenuItem->data().toInt();
  std::sort(marked.begin(), marked.end());
  EXPECT_EQ(marked, QList<int>({13, 23}));
}

// A note that went up while the window was hidden (in the tray) has its
// row refreshed all the same: the window shows it without the dot.
TEST_F(NoteListViewTest, ARowRefreshedWhileTheWindowIsHiddenShowsTheNewStateWhenShown) {
  PRT_Note note = MakeNote(DefaultPrivate(), QStringLiteral("sent while hidden"), 45001);
  note->LocalInfo.SyncOp = soLocalUpdate;
  MakeControllers();
  Show(DefaultPrivate());
  TvgVirtualListBoxItem *item = ItemShowing(note);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->StatusObject()->isVisible());
  // A widget counts as not visible while its window is hidden, so the status can be judged only
  // after the form is shown again. The refresh in between must record the change without relying
  // on visibility.
  fForm->hide();
  note->LocalInfo.SyncOp = soLocalNone;
  List().Data().UIDoRefreshNoteVisualItem(note);
  fForm->show();
  fList->UpdateVirtualItems();
  EXPECT_FALSE(item->StatusObject()->isVisible());
}

TEST_F(NoteListViewTest, ItemsShowStatusStarAndTheNoteTheyHoldAtClickTime) {
  PRT_Note waiting = MakeNote(DefaultPrivate(), QStringLiteral("waiting"), 45003);
  PRT_Note syncing = MakeNote(DefaultPrivate(), QStringLiteral("syncing"), 45002);
  PRT_Note plain = MakeNote(DefaultPrivate(), QStringLiteral("plain"), 45001);
  waiting->LocalInfo.SyncOp = soLocalUpdate;
  // This note has both a pending change and a running sync. The pending change wins: it shows
  // bmpNoteNeedSync and not bmpNoteSyncing.
  waiting->LocalInfo.SyncingStatus = syncingStatusProcing;
  syncing->LocalInfo.SyncOp = soLocalNone;
  syncing->LocalInfo.SyncingStatus = syncingStatusProcing;
  plain->LocalInfo.SyncOp = soLocalNone;
  MakeControllers();
  Show(DefaultPrivate());
  const struct {
    PRT_Note Note;
    QString Bitmap;
  } cases[] = {{waiting, "bmpNoteNeedSync"}, {syncing, "bmpNoteSyncing"}, {plain, ""}};
  for (const auto &c : cases) {
    TvgVirtualListBoxItem *item = ItemShowing(c.Note);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->StatusObject(), nullptr);
    EXPECT_EQ(item->StatusObject()->property("BitmapName").toString(), c.Bitmap);
    // A note with neither state has an empty picture name and its status object is hidden, not
    // merely blank.
    EXPECT_EQ(item->StatusObject()->isVisible(), !c.Bitmap.isEmpty());
  }

  TvgVirtualListBoxItem *item = ItemShowing(plain);
  // The click handler is given the item and not a note, so it has to look up the note the item
  // holds at that moment.
  fNoteListCtrl->StarCheckBoxClick(item);
  EXPECT_TRUE(plain->RemoteInfo.IsStarred);
  EXPECT_TRUE(
      dynamic_cast<TStarMark *>(FindVgObject(item, QStringLiteral("isStarred")))->IsChecked());
  // The same item, given another note by a rebuild, stars that note.
  List().SetSortMode(noteSort_NameAZ); // "plain" first now
  fList->UpdateVirtualItems();
  fNoteListCtrl->StarCheckBoxClick(item);
  // The note is read from the item's node, because a rebuild decides which row an item serves. The
  // assertion below makes sure that the item really changed its note; otherwise the second click
  // would prove nothing.
  PRT_Note shown = static_cast<PNoteListUIVirtualNode>(item->Node()->VirtualItemObject)->Note;
  ASSERT_NE(shown, plain);
  EXPECT_TRUE(shown->RemoteInfo.IsStarred);
  EXPECT_TRUE(plain->RemoteInfo.IsStarred) << "the earlier note keeps its star";
}

} // namespace
