// The main model: its sub-models and their links, the window commands and
// notices, and its life against the account's.
#include "mainmodel_fixture.h"

#include "base/bases/qvbase_formmessages.h"
#include "platform/windowregistry.h"
#include "testenv.h"
#include "ui/mainmodel/tsearchtextboxhelper.h"

namespace {

using TMainModelTest = MainModelTest;

// Checks the main model through its links to the tree, the list and the editor, through the
// callbacks a window would set, and through the traces its commands leave. The fixture's journal
// keeps calls in the order they came, so the tests compare order as well as presence. The search
// box helper is tested apart from the model: each change of text queues a delayed task in the app,
// and FireTimers stands in for the passing of time.
TEST_F(TMainModelTest, CreateLinksTheModelsAndASecondOneReplacesTheFirst) {
  EXPECT_EQ(fUser.UIMain(), fMain.data());
  EXPECT_EQ(fMain->UINoteList(), fMain->NoteList());
  EXPECT_EQ(Tree().Data().NoteListCtrl, &List());
  EXPECT_EQ(List().CategoryCtrl(), &Tree());
  EXPECT_EQ(List().UIEditor(), fEditor);
  EXPECT_EQ(fMain->UIEditor(), fEditor);

  // fMain is about to be reassigned, so a second QPointer watches the first model. It must turn
  // null, because the account holds one main model at a time.
  QPointer<TQVUIMain> first = fMain;
  fMain = TQVUIMain::Create(&fApp, &fUser, [this](TQVBaseApp *AApp, TQVBaseQuivetUser *AUser) {
    return std::make_unique<ModelEditor>(AApp, AUser, fJournal, nullptr);
  });
  EXPECT_FALSE(first);
  EXPECT_TRUE(fEditorFreed);
  EXPECT_EQ(fUser.UIMain(), fMain.data());
}

TEST_F(TMainModelTest, WithoutAWindowTheCommandsDoNothing) {
  // This test sets no window callback and no main form, so each command has to notice that its
  // target is missing.
  fMain->Hide();
  fMain->Show();
  fMain->Close();
  fMain->MainUIFoldEvent(nullptr);
  fMain->MainUIFullScreenEvent(nullptr);
  fMain->NotifySyncNoteListEnd();
  EXPECT_TRUE(fApp.Posted.empty());
}

TEST_F(TMainModelTest, FullScreenTwiceLeavesTheWindowAsItWas) {
  bool full = false;
  // Both callbacks share one variable, so the second command reads the state the first one wrote:
  // false, true, then false again.
  fMain->UIDoGetIsInFullScreen = [&] { return full; };
  fMain->UIDoFullScreen = [&](bool AValue) { full = AValue; };
  fMain->MainUIFullScreenEvent(nullptr);
  EXPECT_TRUE(full);
  fMain->MainUIFullScreenEvent(nullptr);
  EXPECT_FALSE(full);
}

TEST_F(TMainModelTest, SyncSavesTheOpenNoteFirstAndNoticesReachWindowAndEditor) {
  fMain->SyncUIEvent(nullptr);
  // The save has to come first, or the sync would run without the latest edits of the open note.
  EXPECT_EQ(fJournal, QStringList({"save:0", "sync"}));
  fJournal.clear();
  int notices = 0;
  QObject::connect(fMain.data(), &TQVUIMain::SyncStatusChanged, [&] { ++notices; });
  fMain->UIDoCallSyncStatusChange = [this](QObject *) { fJournal << QStringLiteral("window"); };
  fMain->NotifySyncStatusChange();
  EXPECT_EQ(fJournal, QStringList({"window", "editor-sync"}));
  EXPECT_EQ(notices, 1);
  fMain->EmptyTrashCategoryEvent(nullptr);
  fMain->PrintNoteEvent(nullptr);
  fMain->AvatarClickEvent(nullptr);
  // The first two entries belong to the notice above, so the comparison starts after them. The
  // avatar click goes to the UI manager and leaves no journal entry.
  EXPECT_EQ(fJournal.mid(2), QStringList({"emptytrash", "print"}));
  EXPECT_EQ(fUI.Asked, QStringList({"userinfo"}));
}

// The tag branch is rebuilt by the window after the notice returned: the
// notice posts the command to the main window, and nothing without one.
TEST_F(TMainModelTest, NoteListEndAsksTheMainWindowToRebuildTheTags) {
  // Declared before the form, so it is destroyed after it.
  qvplatform::WindowRegistry windows(fDispatcher);
  fMain->NotifySyncNoteListEnd();
  FakeForm form(&fApp, &fUser);
  fUI.BaseUIData().MainForm = &form;
  fMain->NotifySyncNoteListEnd();
  // The command is posted, not sent, so it arrives only once events are processed.
  ASSERT_TRUE(qvtest::waitUntil([&form] { return !form.Received.empty(); }));
  ASSERT_EQ(form.Received.size(), 1u);
  EXPECT_EQ(form.Received[0].msg, QuivetMainFormCmd);
  EXPECT_EQ(form.Received[0].wParam, QuivetMainFormCmd_UpdateUITagsCategory);
  // The form is a local variable while the UI manager lives on in the fixture, so the pointer is
  // cleared before the form goes.
  fUI.BaseUIData().MainForm = nullptr;
}

// The account frees its stores before its main model: the model's going
// then touches no record (AddressSanitizer watches).
TEST_F(TMainModelTest, ModelOutlivingTheStoreGoesQuietly) {
  PRT_Category c = MakeCategory(DefaultPrivate(), QStringLiteral("c"));
  MakeNote(c, QStringLiteral("n"));
  // Focusing fills the list, so the model really holds references to records when the store is
  // freed.
  Focus(c);
  ASSERT_EQ(List().OrderCount(), 1);
  static_cast<TQVLocalAttachStore *>(fUser.Store->Attachs())->Finalize();
  // This order is the point of the test: the store goes first, and only then does clearing the
  // account's main model free the model.
  fUser.Store.reset();
  fUser.SetUIMain(nullptr);
  EXPECT_FALSE(fMain);
}

// --- the search box's behaviour --------------------------------------------

class TSearchBoxTest : public ::testing::Test {
protected:
  ModelApp fApp;
  TSearchTextBoxHelper fBox{&fApp};
  QStringList fSearched;
  void SetUp() override {
    // The signal carries no text, so the handler records what the box holds when the search
    // starts, not what it held when the search was queued.
    QObject::connect(&fBox, &TSearchTextBoxHelper::SearchStarted, &fBox,
                     [this] { fSearched << fBox.Text(); });
  }
};

TEST_F(TSearchBoxTest, EveryChangeLeadsToItsOwnDelayedSearch) {
  for (const char *text : {"a", "ab", "abc"})
    fBox.TextChanged(QString::fromLatin1(text));
  EXPECT_TRUE(fSearched.isEmpty());
  ASSERT_EQ(fApp.Tasks.size(), 3u);
  EXPECT_EQ(fApp.Tasks[0]->Interval, TSearchTextBoxHelper::SearchDelayMs);
  EXPECT_EQ(fApp.FireTimers(), 3);
  // The three tasks are not merged, and each reads the box only when it fires, after the last
  // change; hence abc three times.
  EXPECT_EQ(fSearched, QStringList({"abc", "abc", "abc"}));
}

// A list picked while typed words wait for their delay stays picked; what
// is typed after it searches again.
TEST_F(TSearchBoxTest, SearchesAskedBeforeAListIsPickedDoNotStart) {
  fBox.TextChanged(QStringLiteral("quo"));
  fBox.TextChanged(QStringLiteral("quokka"));
  fBox.DropPendingSearches();
  fBox.TextChanged(QStringLiteral("quokkas"));
  // Dropping does not take the tasks out of the queue: all three still fire, but the two queued
  // before the drop start no search.
  EXPECT_EQ(fApp.FireTimers(), 3);
  EXPECT_EQ(fSearched, QStringList{"quokkas"});
}

TEST_F(TSearchBoxTest, EscEmptiesTheBoxAndEnterSearchesAgain) {
  fBox.TextChanged(QStringLiteral("word"));
  fApp.FireTimers();
  int replaced = 0;
  int selectAll = 0;
  QObject::connect(&fBox, &TSearchTextBoxHelper::TextReplaced, [&] { ++replaced; });
  QObject::connect(&fBox, &TSearchTextBoxHelper::SelectAllRequested, [&] { ++selectAll; });
  EXPECT_TRUE(fBox.KeyDown(TSearchTextBoxHelper::KeyEnter));
  EXPECT_EQ(selectAll, 1);
  EXPECT_TRUE(fBox.KeyDown(TSearchTextBoxHelper::KeyEsc));
  EXPECT_EQ(replaced, 1);
  EXPECT_FALSE(fBox.KeyDown(65));
  fApp.FireTimers();
  // The first entry is the typed word. The searches from Enter and Esc are both still waiting when
  // Esc empties the box, so each finds an empty text.
  EXPECT_EQ(fSearched, QStringList({"word", "", ""}));
}

TEST_F(TSearchBoxTest, MarksFollowTheKeywordAndTheFocus) {
  // Searching alone does not show the indicator; it also needs a keyword in the box.
  fBox.SetIsSearching(true);
  EXPECT_FALSE(fBox.IsIndicatorVisible());
  EXPECT_FALSE(fBox.IsClearButtonVisible());
  EXPECT_TRUE(fBox.IsHintVisible());
  fBox.EnterFocus();
  EXPECT_FALSE(fBox.IsHintVisible());
  fBox.TextChanged(QStringLiteral("k"));
  EXPECT_TRUE(fBox.IsIndicatorVisible());
  EXPECT_TRUE(fBox.IsClearButtonVisible());
  // Losing the focus brings the hint back only when the box is empty, and here it still holds k.
  fBox.KillFocus();
  EXPECT_FALSE(fBox.IsHintVisible());
  fBox.TextChanged(QString());
  fBox.KillFocus();
  EXPECT_TRUE(fBox.IsHintVisible());
}

TEST(TSearchBoxLife, ATaskFiringAfterTheBoxIsGoneDoesNothing) {
  ModelApp app;
  int searches = 0;
  {
    // The inner scope destroys the box while the app still holds its task. FireTimers then runs
    // that task, which must not touch the freed box.
    TSearchTextBoxHelper box(&app);
    QObject::connect(&box, &TSearchTextBoxHelper::SearchStarted, [&] { ++searches; });
    box.TextChanged(QStringLiteral("late"));
  }
  EXPECT_EQ(app.FireTimers(), 1);
  EXPECT_EQ(searches, 0);
}

} // namespace
