// The main window over a real account: its model, its commands (throttled
// tree rebuilds, the wait for the editor page, messages to a gone window),
// its layout and keys.
#include "mainwindow_fixture.h"

#include "app/tqvuimgr.h"
#include "base/bases/qvbase_formmessages.h"
#include "base/settings/quivet_folders.h"
#include "platform/quivetappcmd.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/dialogs/teditorfindjuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

namespace {

// One call of the throttle: the command's number, the tick it arrives at and whether it may run
// then.
struct ThrottleStep {
  int32_t Code;
  uint32_t Now;
  bool Runs;
};

// Returns void because a fatal gtest assertion may only stand in such a function. The file is
// closed when the function ends, so its content is complete for the window that reads it next.
void WriteFile(const QString &AFile, const QByteArray &ABytes) {
  QFile file(AFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ABytes);
}

QString TextOf(TfrmMain *AWindow, const char *AName) {
  auto *text = qobject_cast<TvgQVJuiText *>(AWindow->Control(QLatin1String(AName)));
  return text ? text->Text() : QStringLiteral("<none>");
}

} // namespace

// Each tree command keeps its own last run; 358 also counts as a 357; a
// wrapped tick keeps the 300 ms distance.
TEST(MainFormThrottle, RunsOncePerWindowOfEachKind) {
  // In the first case the 357 at 1200 is refused because the 358 at 1000 counts for it too; at
  // 1301 the distance is 301, more than 300, and it runs. The refused 358 at 1100 did not move the
  // mark, or 1301 would be too early. The third case shows the one-way link: a 357 at 500 does not
  // hold back the 358 at 600, but that 358 then holds back the 357 at 700.
  const std::vector<std::vector<ThrottleStep>> cases = {
      {{358, 1000, true}, {358, 1100, false}, {357, 1200, false}, {357, 1301, true}},
      {{360, 1000, true}, {360, 6000, true}, {360, 6100, false}, {358, 6100, true}},
      {{357, 500, true}, {358, 600, true}, {357, 700, false}, {360, 700, true}},
      // The stored tick lies after now: the distance is taken the other way.
      {{358, 0xFFFFFF00u, true}, {358, 0x00000010u, false}, {358, 0x00000200u, true}},
      {{360, 0xFFFFFFF0u, true}, {360, 0xFFFFFF00u, false}},
  };
  // Numbers for the wrapped ticks: from 0xFFFFFF00 to 0x10 is 256 + 16 = 272, still refused, and
  // to 0x200 it is 256 + 512 = 768, which runs. In the last case the clock reads 240 less than the
  // stored tick; that counts as a distance of 240 and is refused, not as nearly a full turn of the
  // counter.
  for (size_t i = 0; i < cases.size(); ++i) {
    TMainFormCmdThrottle throttle;
    for (const ThrottleStep &step : cases[i])
      EXPECT_EQ(throttle.Allow(step.Code, step.Now), step.Runs)
          << "case " << i << " code " << step.Code << " at " << step.Now;
  }
  TMainFormCmdThrottle throttle;
  ASSERT_TRUE(throttle.Allow(358, 1000));
  // The first tick that may run after 1000 is 1301, so at 1100 there are 201 left, not 200. Once
  // that tick has passed the rest is 0 and does not go below it.
  EXPECT_EQ(throttle.Remaining(358, 1100), 201u);
  EXPECT_EQ(throttle.Remaining(358, 1400), 0u);
}

TEST_F(MainWindowTest, TakesOrMakesTheAccountsModelAndLetsGoOfItWhenFreed) {
  TfrmMain *window = OpenWindow();
  ASSERT_TRUE(window->UIMain());
  // The account and the window point to one and the same model, and the editor names this window
  // as its owner. The checks after the delete show that both ends are let go.
  EXPECT_EQ(fUser.UIMain(), window->UIMain());
  EXPECT_EQ(window->UIMainData().UIMainCtrl, window->UIMain());
  EXPECT_EQ(window->UIMain()->UIEditor()->OwnerForm(), window);
  for (const char *name : {"rtTopMenu", "btnSync", "BookmarksLayout", "rtBookmarks",
                           "NavigationLayout", "NoteListLayout", "edtSearch", "NoteEditorLayout",
                           "edtNoteTitle", "rtPassword", "StatusLayout"})
    EXPECT_TRUE(window->Control(QLatin1String(name))) << name;
  EXPECT_TRUE(window->NoteListControl());
  EXPECT_FALSE(window->Control(QStringLiteral("btnBookmarkMore"))->isVisible());
  EXPECT_EQ(TextOf(window, "lblNickName"), QStringLiteral("测试用户"));
  TQVUIMain *model = window->UIMain();
  // The window has filled in the model's callbacks, through which the model folds, hides and
  // closes it.
  ASSERT_TRUE(model->UIDoFoldLeft && model->UIDoHide && model->UIDoClose);
  QPointer<TQVUIMain> alive(model);
  delete window;
  EXPECT_FALSE(alive) << "the model goes with its window";
  // The account must not keep a pointer to the freed model; a null here is what lets the next
  // window make its own.
  EXPECT_EQ(fUser.UIMain(), nullptr);
  OpenWindow();
  EXPECT_TRUE(fWindow->UIMain()) << "a later window makes a new model";
}

// A theme without the window's file still gives a window with its model.
TEST_F(MainWindowTest, ThemeWithoutItsFileStillGivesAWorkingWindow) {
  // Points the themes at an empty folder, so the window's layout file cannot be found.
  fThemes->SetThemesPath(qvtest::makeTempDir(QStringLiteral("empty")) + u'/');
  TfrmMain *window = OpenWindow();
  ASSERT_TRUE(window->JuiCtrl());
  EXPECT_TRUE(window->UIMain());
  // Control gives null for a name the layout lacks. The calls below therefore run without their
  // controls and must cope with that.
  EXPECT_EQ(window->Control(QStringLiteral("btnSync")), nullptr);
  window->PostCommand(QuivetMainFormCmd_UpdateUINoteList);
  window->DoFoldLeft();
  window->UpdateSyncStatusDisplay();
  // Delivers the posted command while the window still exists.
  QCoreApplication::processEvents();
}

// The last of a burst of rebuilds is run once its window ends, never lost.
TEST_F(MainWindowTest, ThrottledTreeRebuildIsDeferredNotDropped) {
  TfrmMain *window = OpenWindow();
  // Counts are taken relative to this value, since opening the window may already have rebuilt the
  // tree.
  const int before = window->CategoryUpdates();
  window->PostCommand(QuivetMainFormCmd_UpdateUICategory);
  window->PostCommand(QuivetMainFormCmd_UpdateUICategory);
  window->PostCommand(QuivetMainFormCmd_UpdateUICategory);
  // The first command runs at once. The other two fall inside its window and share a single
  // deferred run, so the count ends at two more than before.
  ASSERT_TRUE(qvtest::waitUntil([&] { return window->CategoryUpdates() == before + 1; }));
  EXPECT_TRUE(qvtest::waitUntil([&] { return window->CategoryUpdates() == before + 2; }))
      << "the deferred rebuild ran";
  // Gives a wrongly queued third run some turns of the event loop to show up before the final
  // count.
  for (int i = 0; i < 10; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(window->CategoryUpdates(), before + 2) << "three commands, two runs";
}

TEST_F(MainWindowTest, CommandsToAGoneWindowAreDropped) {
  // The client's window registry, so the commands travel as in the client.
  qvplatform::UiDispatcher ui;
  // The registry refers to the dispatcher and is declared after it, so it is destroyed first. It
  // has to exist before the window opens, so that the window gets registered in it.
  qvplatform::WindowRegistry windows{ui};
  TfrmMain *window = OpenWindow();
  window->PostCommand(QuivetMainFormCmd_UpdateUICategory);
  window->PostCommand(QuivetMainFormCmd_OpenLastNote, 0);
  window->PostCommand(QuivetMainFormCmd_UpdateChromeRect, 3);
  // Taken while the window lives, because the checks after the delete have just this handle to ask
  // with.
  const qvplatform::WindowHandle handle = window->Handle();
  ASSERT_TRUE(windows.isWindow(handle)) << "the commands went through the registry";
  delete window;
  EXPECT_FALSE(windows.isWindow(handle)) << "the window left the registry";
  // The three queued commands run now: a delivery to the freed window would
  // be a use after free (address sanitizer).
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Posting to a handle that is no longer registered returns false rather than queuing the
  // message.
  EXPECT_FALSE(
      windows.postMessage(handle, {QuivetMainFormCmd, QuivetMainFormCmd_UpdateUICategory, 0, {}}))
      << "later commands are refused";
}

// 267 waits for the editor page by re-posting itself; then it opens the
// last note, or clears the editor when there is none.
TEST_F(MainWindowTest, OpenLastNoteWaitsForThePageThenOpensByID) {
  PRT_Note note = MakeNote(nullptr, QStringLiteral("last"));
  // Stored before the window opens, as the id a previous run would have left in the settings.
  fUser.Settings.LastNoteID = note->BaseObj.ObjMemID;
  TfrmMain *window = OpenWindow(false);
  window->UIMain()->NoteList()->UpdateUINoteList();
  window->ShowForm(nullptr);
  // Several turns, so that the command has been delivered and has posted itself again. -1 means
  // that no note has been asked for yet.
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(window->LastOpenedNoteID(), -1) << "still waiting for the page";
  Editor()->SetContentLoaded(true);
  ASSERT_TRUE(qvtest::waitUntil([&] { return window->LastOpenedNoteID() != -1; }));
  EXPECT_EQ(window->LastOpenedNoteID(), note->BaseObj.ObjMemID);
  ASSERT_FALSE(fApp.Posted.empty());
  // The note is opened by a message that carries its id, not by a direct call into the editor.
  EXPECT_EQ(fApp.Posted.back().Msg, qvplatform::QuivetAppEditNoteByID);
  EXPECT_EQ(fApp.Posted.back().LParam, note->BaseObj.ObjMemID);
}

TEST_F(MainWindowTest, OpenLastNoteOnAnEmptyAccountClearsTheEditor) {
  TfrmMain *window = OpenWindow(false);
  Editor()->SetContentLoaded(true);
  window->ShowForm(nullptr);
  ASSERT_TRUE(qvtest::waitUntil([&] { return window->LastOpenedNoteID() != -1; }));
  // 0 means that the command has run and found no note, in contrast to -1, which means it has not
  // run. The id 0 in the message is what clears the editor.
  EXPECT_EQ(window->LastOpenedNoteID(), 0);
  EXPECT_EQ(fApp.Posted.back().Msg, qvplatform::QuivetAppEditNoteByID);
  EXPECT_EQ(fApp.Posted.back().LParam, 0);
}

TEST_F(MainWindowTest, SavedSizeIsTakenOnlyWithinItsBounds) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct Case {
    int Width, Height;
    QSize Expected;
  };
  // The size used when the saved one is refused depends on the screen: on 1920 x 1080 it is 1000 x
  // 800, on 1024 x 768 it is 850 x 650.
  const QSize fallback(screen.width() > 1024 ? 1000 : 850, screen.height() > 768 ? 800 : 650);
  // Both borders are exclusive: a width of 100 is refused and 101 taken, a height of 3000 refused
  // and 2999 taken. One value out of range discards the pair, as 100 x 600 and 700 x 3000 show.
  for (const Case &c : {Case{100, 600, fallback}, Case{700, 3000, fallback},
                        Case{101, 2999, QSize(101, 2999)}, Case{720, 500, QSize(720, 500)}}) {
    // All the values are set again for each case, because deleting the window at the end of a turn
    // writes its own size into the settings.
    fUser.Settings.MainFormInfo.Width = c.Width;
    fUser.Settings.MainFormInfo.Height = c.Height;
    fUser.Settings.MainFormInfo.Left = -30000; // far off screen: never used
    TfrmMain *window = OpenWindow(false);
    window->LoadLastLayout();
    // The window does not get narrower than 600, so the accepted width of 101 still shows as 600.
    EXPECT_EQ(window->geometry().size().width(), std::max(c.Expected.width(), 600))
        << c.Width << "x" << c.Height;
    // A width raised to the minimum is left out of the centring check. The tolerance of 1 allows
    // for the rounding of an odd width.
    if (c.Expected.width() >= 600) {
      EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 1) << "centred";
    }
    delete window;
  }
}

TEST_F(MainWindowTest, LayoutAndFoldAreKeptInTheSettings) {
  TfrmMain *window = OpenWindow();
  window->Control(QStringLiteral("NavigationLayout"))->setFixedWidth(230);
  window->DoFoldLeft();
  EXPECT_FALSE(window->Control(QStringLiteral("NoteListLayout"))->isVisible());
  // The fold state reaches the settings at the moment of folding, whereas the widths are read
  // below only after the window has been deleted.
  EXPECT_EQ(fUser.Settings.IsMainFormFolded, 1);
  window->DoFoldLeft();
  EXPECT_TRUE(window->Control(QStringLiteral("NoteListLayout"))->isVisible());
  // Deleting the window is what stores the layout; the new navigation width and the window size
  // are in the settings from here on.
  delete window;
  EXPECT_EQ(fUser.Settings.NavigationWidth, 230);
  EXPECT_GT(fUser.Settings.MainFormInfo.Width, 100);
  // Set by hand, since the window was unfolded again before it went.
  fUser.Settings.IsMainFormFolded = 1;
  window = OpenWindow();
  EXPECT_EQ(window->UIMainData().MainFormFoldState, 1) << "opens folded";
  EXPECT_EQ(window->Control(QStringLiteral("NavigationLayout"))->width(), 230);
}

TEST_F(MainWindowTest, KeysOfTheWindow) {
  TfrmMain *window = OpenWindow();
  window->activateWindow();
  // The return value tells whether the window used the key. Esc is left to others unless there is
  // a full screen to leave.
  EXPECT_FALSE(window->HandleShortCut(Qt::Key_Escape, {})) << "Esc outside full screen";
  EXPECT_TRUE(window->HandleShortCut(Qt::Key_F9, {}));
  EXPECT_EQ(window->UIMainData().MainFormFoldState, 1);
  EXPECT_TRUE(window->HandleShortCut(Qt::Key_S, Qt::ControlModifier));
  EXPECT_EQ(fSession.Syncs, 1);
  QWidget *search = window->Control(QStringLiteral("edtSearch"));
  ASSERT_TRUE(search);
  // Sent to the search box and not to the window, to show that a focused control does not swallow
  // the window's shortcuts. The second sync can come from this event alone.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
  QCoreApplication::sendEvent(search, &press);
  EXPECT_EQ(fSession.Syncs, 2) << "the key reaches the window from any of its controls";
  const int before = Notes().NoteCount();
  EXPECT_TRUE(window->HandleShortCut(Qt::Key_N, Qt::ControlModifier));
  EXPECT_EQ(Notes().NoteCount(), before + 1) << "Ctrl+N made a note";
  // Ctrl+Shift+F1 asks the session for the lock.
  EXPECT_TRUE(window->HandleShortCut(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_EQ(fSession.Locks, 1);
}

TEST_F(MainWindowTest, MinimisingAsksForTheLockCheckAndShowingBringsTheWindowBackSeen) {
  TfrmMain *window = OpenWindow();
  EXPECT_TRUE(window->IsFormShowing());
  // Opening the window may have posted messages; with the queue emptied, the last message below
  // must come from the minimising.
  fApp.Posted.clear();
  window->showMinimized();
  // The window system may apply the minimised state later, so it is waited for.
  ASSERT_TRUE(qvtest::waitUntil([window] { return window->isMinimized(); }));
  EXPECT_FALSE(window->IsFormShowing());
  ASSERT_FALSE(fApp.Posted.empty());
  EXPECT_EQ(fApp.Posted.back().Msg, qvplatform::QuivetAppCmd);
  EXPECT_EQ(fApp.Posted.back().WParam, int32_t(qvplatform::QuivetAppCmd_CheckLockOnMin));
  // Hidden while minimised, the state a locked window can be in. ShowForm must then undo both, for
  // a window that is shown but still minimised does not count as showing.
  window->HideForm(nullptr);
  EXPECT_FALSE(window->IsFormShowing());

  // What an unlock does: the window comes back to be seen, not as an icon.
  window->ShowForm(nullptr);
  EXPECT_TRUE(qvtest::waitUntil([window] { return window->IsFormShowing(); }));
  EXPECT_FALSE(window->isMinimized());
}

TEST_F(MainWindowTest, HidingSavesTheNoteAndClosingWithoutTrayEndsTheProgram) {
  TfrmMain *window = OpenWindow();
  window->HideForm(nullptr);
  // Hiding saves the open note and posts the same lock check as minimising.
  EXPECT_EQ(Editor()->Saves, 1);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(fApp.Posted.back().Msg, qvplatform::QuivetAppCmd);
  EXPECT_EQ(fApp.Posted.back().WParam, int32_t(qvplatform::QuivetAppCmd_CheckLockOnMin));
  window->ShowForm(nullptr);
  // With HideOnClose off, closing asks the application to exit. The window object is still there
  // afterwards, as the request does not free it.
  window->close();
  EXPECT_EQ(fApp.ExitAsked, 1) << "no tray icon to come back by";
  EXPECT_TRUE(fWindow);
  // From here on closing just hides the window, and IsUserCloseForm records that the user closed
  // it.
  window->HideOnClose = true;
  window->close();
  EXPECT_TRUE(window->IsUserCloseForm());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, SyncStateIsShown) {
  TfrmMain *window = OpenWindow();
  // Reads the label anew at each call, so the same helper serves before and after the change.
  const auto shown = [&] { return TextOf(window, "txtSyncTime"); };
  EXPECT_EQ(shown(), QStringLiteral("最后同步: 尚未同步"));
  fUser.Settings.SyncLastEndTime = QStringLiteral("2026-12-14 10:00");
  // Changing the setting alone is not enough for this test to go by: the label is refreshed
  // through the model's notice.
  window->UIMain()->NotifySyncStatusChange();
  EXPECT_EQ(shown(), QStringLiteral("最后同步: 2026-12-14 10:00"));
}

// Every window of the account may show note text: the lock hides them all,
// and leaves windows of nobody's account alone.
TEST_F(MainWindowTest, TheLockHidesEveryWindowOfTheAccount) {
  TQVUIMgr manager(&fApp, {});
  TfrmMain *window = OpenWindow();
  // Two plain windows that differ only in their account. The lock goes by that account and not by
  // the window's type.
  auto *noteWindow = new TfrmBase(nullptr, &fApp, &fUser);
  noteWindow->show();
  auto *other = new TfrmBase(nullptr, &fApp, nullptr);
  other->show();
  manager.DoLockUserUI(&fUser);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(noteWindow->isVisible());
  EXPECT_TRUE(other->isVisible());
  // Both were made without a parent, so the test frees them itself.
  delete noteWindow;
  delete other;
}

// Sign-out closes the window through the model: the note is saved, the
// window frees itself after the posted close, and the model goes with it.
TEST_F(MainWindowTest, SignOutClosesAndFreesTheWindowAndItsModel) {
  TfrmMain *window = OpenWindow();
  WindowEditor *editor = Editor();
  QPointer<TQVUIMain> model(window->UIMain());
  model->Close();
  // Read right after Close, before the event loop runs: the posted close frees the window, and the
  // editor must not be touched once that may have happened.
  EXPECT_GE(editor->Saves, 1);
  // The window frees itself in a later turn of the event loop, so its QPointer turns null only
  // after some waiting.
  ASSERT_TRUE(qvtest::waitUntil([&] { return fWindow.isNull(); }));
  EXPECT_TRUE(model.isNull());
  EXPECT_EQ(fUser.UIMain(), nullptr);
}

// Each template entry makes its own note: from its file (title with the
// date, tags added, body stored), an empty note for "newnote", and nothing
// for a generator no template stands behind; the menu's items choose by
// their index.
TEST_F(MainWindowTest, TemplateMenuMakesTheNoteOfTheChosenTemplate) {
  const QString folder = fApp.Path()->V90AppDataRootPath() + QStringLiteral("AppData/Templates/");
  ASSERT_TRUE(QDir().mkpath(folder));
  WriteFile(folder + QStringLiteral("todo.html"), QByteArray("<p>要做的事</p>"));
  // Three sorts of entry: the first has a file, a title pattern and a tag, the second just names
  // the function newnote, and the third names a generator that does not exist and a file that was
  // not written.
  WriteFile(folder + QStringLiteral("template.ini"),
            QStringLiteral("[template1]\nfile=todo.html\nname=待办\n"
                           "notename=%date% 待办\ntag=todo\n"
                           "[template2]\nname=空白\nfunc=newnote\n"
                           "[template3]\nname=生成\nfile=gone.html\ngenerator=q.none\n")
                .toUtf8());
  TfrmMain *window = OpenWindow();
  ASSERT_EQ(Notes().NoteCount(), 0);
  QWidget *arrow = window->Control(QStringLiteral("imgNewNoteEx"));
  ASSERT_TRUE(arrow && arrow->isVisible());
  // A click on the arrow opens the template menu and makes no note by itself; the count is 1 only
  // after an entry has been triggered. The position is passed in screen coordinates.
  window->NewNoteButtonClick(arrow->mapToGlobal(QPoint(2, 2)));
  // The menu is a child of the window, which is how it is found here.
  auto *menu = window->findChild<QMenu *>();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 3);
  menu->actions().at(0)->trigger();
  ASSERT_EQ(Notes().NoteCount(), 1);
  PRT_Note fromFile = Notes().GetNote(0);
  // %date% in the pattern is replaced by today's date in the form yyyy-MM-dd.
  EXPECT_EQ(fromFile->RemoteInfo.NoteTitle,
            QDate::currentDate().toString(u"yyyy-MM-dd") + QStringLiteral(" 待办"));
  EXPECT_EQ(fromFile->RemoteInfo.Tags, QStringLiteral("todo"));
  // Unloading first forces the body to be read back from the store, so the check covers what was
  // saved and not what was still in memory.
  Notes().UnLoadNoteContent(fromFile);
  ASSERT_TRUE(Notes().LoadNoteContent(fromFile));
  EXPECT_EQ(fromFile->RemoteInfo.ContentAccess->NoteContent, QStringLiteral("<p>要做的事</p>"));
  EXPECT_GE(Editor()->Saves, 1) << "the open note is saved first";

  // The index counts from 0, so 1 is the empty note. It gets no tags from the template before it.
  window->NewNoteFromTemplate(1);
  ASSERT_EQ(Notes().NoteCount(), 2);
  EXPECT_TRUE(Notes().GetNote(1)->RemoteInfo.Tags.isEmpty());
  window->NewNoteFromTemplate(2);
  // 7 lies past the three entries; such an index is ignored and makes no note, like the generator
  // that does not exist.
  window->NewNoteFromTemplate(7);
  EXPECT_EQ(Notes().NoteCount(), 2);
}

// The editor page's find, full-screen and fold commands reach the window.
TEST_F(MainWindowTest, EditorPageCommandsReachTheWindow) {
  TfrmMain *window = OpenWindow();
  TQVUIBaseEditorData &editor = Editor()->Data();
  // The window has to fill in these three callbacks of the editor's data; they are the route by
  // which the page's commands arrive.
  ASSERT_TRUE(editor.UIDoFullScreenSwitch && editor.OnCallFind && editor.OnCallMainFoldLeft);
  // The command is a switch: the same call enters and leaves full screen, and Esc is the other way
  // out.
  editor.UIDoFullScreenSwitch(nullptr);
  EXPECT_TRUE(window->GetIsInFullScreen());
  EXPECT_TRUE(window->HandleShortCut(Qt::Key_Escape, {})) << "Esc leaves full screen";
  EXPECT_FALSE(window->GetIsInFullScreen());
  editor.UIDoFullScreenSwitch(nullptr);
  editor.UIDoFullScreenSwitch(nullptr);
  EXPECT_FALSE(window->GetIsInFullScreen());

  editor.OnCallMainFoldLeft(nullptr);
  EXPECT_EQ(window->UIMainData().MainFormFoldState, 1);
  editor.OnCallMainFoldLeft(nullptr);
  EXPECT_EQ(window->UIMainData().MainFormFoldState, 0);

  editor.OnCallFind(nullptr);
  // A QPointer, to see the find bar go together with its window at the end. The second find
  // command must return to this same object instead of making another.
  QPointer<TfrmFind> find(window->FindForm());
  ASSERT_TRUE(find);
  EXPECT_TRUE(find->isVisible());
  editor.OnCallFind(nullptr);
  EXPECT_EQ(window->FindForm(), find.data()) << "one find bar per window";
  delete window;
  EXPECT_TRUE(find.isNull());
}
