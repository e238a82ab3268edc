// The floating desk toolbar: folding at the top edge with the timer run by
// hand, its lists (reading, filtering, download from the local note
// service), and the recent-notes and search pop-ups over a real store.
#include "desktools_fixture.h"
#include "noteserviceprocess.h"
#include "platform/quivetappcmd.h"
#include "ui/desktools/floatbar_main.h"
#include "ui/desktools/floatbar_notelist.h"
#include "ui/desktools/floatbar_search.h"
#include "ui/desktools/quivet_app_outlink.h"
#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/mainmodel/tsearchtextboxhelper.h"

#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tusersettings.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"
#include "ui/controls/tvgmenus.h"
#include "ui/theme/tdatamodulenote.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>

namespace {

// Tests that need a bar open it through OpenBar, feed it pointer events, button names or text, and
// call RunTimerTasks at the moment delayed work should happen. They then read the outcome from the
// bar's geometry, the number of live timer tasks, the recorded posts or the pop-up's entries. The
// list parser is tested without the fixture. Screenshots go to the artefacts folder for people to
// look at, and no test compares them.
QString ToolbarArtefacts() {
  const QString folder = QStringLiteral(QVTEST_ARTEFACTS "/desktools/");
  QDir().mkpath(folder);
  return folder;
}

// What the screen shows around the window (its mask included).
void ShootScreen(QWidget *AWindow, const QString &AName) {
  QApplication::processEvents();
  QApplication::sync(); // the X server drew what it was sent
  const QRect area = AWindow->frameGeometry().adjusted(-10, -10, 10, 10);
  // Only the top is clamped; the height stays. For a bar at y -6 the area starts at -16, so the
  // shot starts at 0 and reaches 26 pixels below the bar instead of 10.
  QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), qMax(0, area.y()), area.width(), area.height())
      .save(ToolbarArtefacts() + AName);
}

// Separators become "-", so one list comparison checks the entries, their order and where the
// separators stand.
QStringList Captions(const QMenu &AMenu) {
  QStringList captions;
  for (QAction *action : AMenu.actions())
    captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return captions;
}

// A search engine that answers at once with the notes whose title holds
// the keyword.
class TitleSearchEngine : public TQVBaseSearchNoteEngine {
public:
  using TQVBaseSearchNoteEngine::TQVBaseSearchNoteEngine;
  // Results are delivered before this returns, but the search still counts as running until the
  // test calls EndSearch. That gap lets a test look at the searching state with the results
  // already listed.
  bool Search(PQVSearchTask ATask, const QString &AKeyword) override {
    ++Searches;
    ATask->IsRunning = true;
    ATask->DoOnClearSearchNoteList();
    ATask->DoOnBeginUpdateSearchNoteList();
    // Candidates come from the task's own cached list and are matched by title alone,
    // case-sensitively; a deleted note in that list would be passed on like any other.
    for (PRT_NoteNode node = ATask->CacheSearchNoteList.FirstNote; node; node = node->NextSibling)
      if (node->Note->RemoteInfo.NoteTitle.contains(AKeyword))
        ATask->DoOnAddSearchNote(node->Note);
    ATask->DoOnEndUpdateSearchNoteList();
    Running = ATask;
    return true;
  }
  // The indexer's end notice for the running search.
  void EndSearch() {
    if (Running)
      Running->DoOnSearchEnd(Running);
    // Cleared so that a second EndSearch sends no second notice.
    Running = nullptr;
  }
  PQVSearchTask Running = nullptr;
  void InitSearchDB() override {}
  void NotifyFinderSearchEnd(PQVSearchTask) override {}
  void UpdateSearchResult(PQVSearchTask, const QString &) override {}
  // Only counts the call; Running keeps its task, so EndSearch would still notify it afterwards.
  void NotifyCancelLastSearch(PQVSearchTask) override { ++Cancels; }
  void NotifyUpdateSearchFlush(int32_t, const QString &) override {}
  void NotifyNoteRemoved(int32_t) override {}
  int Searches = 0;
  int Cancels = 0;
};

class ToolbarTest : public DesktoolsTest {
protected:
  void SetUp() override {
    DesktoolsTest::SetUp();
    // Made here so that the themes exist before a test opens a bar; TearDown drops them only after
    // the bar is gone.
    fThemes = std::make_unique<TDataModuleNote>(nullptr);
  }
  void TearDown() override {
    fUI.CloseVGPopMenu();
    // The QPointer is null if the test deleted the bar itself or never opened one, and deleting
    // null does nothing.
    delete fBar.data();
    fThemes.reset();
    DesktoolsTest::TearDown();
  }
  TfrmFloatingToolbar *OpenBar() {
    // The bar has no parent, and fBar remembers just the latest one, so a test should open a
    // single bar; an earlier one would not be deleted by TearDown.
    fBar = new TfrmFloatingToolbar(nullptr, &fApp, nullptr, ThemesPath(),
                                   JuiFile(QStringLiteral("FloatToolBar")));
    return fBar;
  }
  // Asks the download thread's class for the folder, so the tests put their files where the
  // product code looks for them.
  QString ListFolder() { return TDownloadApplicationsThread::ListFolder(&fApp); }

  std::unique_ptr<TDataModuleNote> fThemes;
  QPointer<TfrmFloatingToolbar> fBar;
};

} // namespace

TEST_F(ToolbarTest, FoldsAtTheTopEdgeAndUnfoldsNearThePointer) {
  TfrmFloatingToolbar *bar = OpenBar();
  TFloatToolBarJuiCtrl *ctrl = bar->Ctrl();
  // Live-task checks below are made relative to this count, so they see only what the toolbar arms
  // or ends.
  const int others = fApp.LiveTimerTasks(); // the account's own tasks
  QCursor::setPos(700, 500);
  fUser->UserSetting()->ToolbarFormInfo = {objUnknown, 300, 5, 0, 0, 0};
  ctrl->LoadLayoutSet();
  bar->ShowForm(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
  ShootScreen(bar, QStringLiteral("toolbar.png"));
  // Taken before the fold, to compare with the unfolded height later; the check against 30 makes
  // sure that a height of 3 really means folded.
  const int fullHeight = ctrl->Data().LastHeight;
  ASSERT_GT(fullHeight, 30);
  EXPECT_EQ(bar->pos(), QPoint(300, 5));
  fApp.RunTimerTasks(); // the 2 s fold task
  // Three rows starting at y -2 cover -2, -1 and 0, so only row 0 is visible.
  EXPECT_EQ(bar->height(), 3) << "its last row on the screen";
  EXPECT_EQ(bar->y(), -2);
  EXPECT_EQ(fUser->UserSetting()->ToolbarFormInfo.Top, 5) << "the fold is never stored";
  EXPECT_EQ(fApp.LiveTimerTasks(), others) << "folded with the pointer away: nothing to watch";
  // The pointer on the strip, the screen's top row: its entry arms the
  // unfold and the pointer watch.
  QCursor::setPos(310, 0);
  // The entry arrives as a real pointer event from the window system, so the test has to wait for
  // it instead of checking at once.
  ASSERT_TRUE(qvtest::waitUntil([&] { return fApp.LiveTimerTasks() == others + 2; }))
      << "no entry seen";
  // One run serves both tasks: the bar unfolds, and the watch finds the pointer still near and
  // stays armed, ready to notice the leave.
  fApp.RunTimerTasks();
  EXPECT_EQ(bar->height(), fullHeight);
  EXPECT_EQ(bar->y(), -6);
  ShootScreen(bar, QStringLiteral("toolbar-unfolded.png"));
  // Away again: the leave arms the fold and ends the watch.
  QCursor::setPos(700, 500);
  ASSERT_TRUE(qvtest::waitUntil([&] { return !ctrl->Data().CheckMousePositionTimer; }))
      << "no leave seen";
  EXPECT_EQ(fApp.LiveTimerTasks(), others + 1) << "only the fold";
  fApp.RunTimerTasks();
  EXPECT_LE(bar->height(), 3);
  EXPECT_EQ(fApp.LiveTimerTasks(), others);
  // Every task ends with the toolbar.
  QCursor::setPos(310, 0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return fApp.LiveTimerTasks() == others + 2; }));
  // Deleted while the unfold and the watch are both armed, which is the case that would leave
  // tasks behind. The count must fall from others + 2 back to others.
  delete bar;
  EXPECT_EQ(fApp.LiveTimerTasks(), others);
}

TEST_F(ToolbarTest, NoFoldAwayFromTheEdgeOrWhileAMenuIsOpen) {
  TfrmFloatingToolbar *bar = OpenBar();
  const int others = fApp.LiveTimerTasks(); // the account's own tasks
  QCursor::setPos(700, 500);
  fUser->UserSetting()->ToolbarFormInfo = {objUnknown, 300, 10, 0, 0, 0};
  bar->Ctrl()->LoadLayoutSet();
  bar->ShowForm(nullptr);
  EXPECT_EQ(fApp.LiveTimerTasks(), others) << "top 10 does not snap";
  // Folded at the edge; with a pop-up menu open the bar unfolds on entry
  // and stays unfolded when the pointer leaves.
  bar->move(300, 0);
  // Moving the bar by code is followed by an explicit snap check, which arms the fold that the
  // next run carries out.
  bar->Ctrl()->CheckSnapToTop();
  fApp.RunTimerTasks();
  ASSERT_LE(bar->height(), 3);
  // A bare widget is enough to stand for an open menu; the UI manager takes ownership of it and
  // CloseVGPopMenu ends it.
  auto menu = std::make_unique<QWidget>();
  menu->show();
  fUI.SetVGPopMenu(std::move(menu));
  // The handlers are called directly while the real pointer stays at (700, 500). No window-system
  // events are needed, and the watch finds the pointer away whenever it looks.
  bar->Ctrl()->PointerEntered();
  fApp.RunTimerTasks();
  EXPECT_GT(bar->height(), 3);
  bar->Ctrl()->PointerLeft();
  EXPECT_EQ(fApp.LiveTimerTasks(), others + 1) << "only the pointer watch";
  fApp.RunTimerTasks();
  EXPECT_GT(bar->height(), 3);
  // Once the menu has closed, the watch sees the pointer away, folds the
  // bar and ends.
  fUI.CloseVGPopMenu();
  // Folding takes two runs: in this one the watch sees no menu and no pointer, arms the fold and
  // ends; the fold itself happens in the next.
  fApp.RunTimerTasks();
  EXPECT_EQ(fApp.LiveTimerTasks(), others + 1) << "only the fold";
  fApp.RunTimerTasks();
  EXPECT_LE(bar->height(), 3);
  EXPECT_EQ(fApp.LiveTimerTasks(), others);
  // A stored position on a monitor that is gone is brought back.
  fUser->UserSetting()->ToolbarFormInfo = {objUnknown, 5000, 4000, 0, 0, 0};
  bar->Ctrl()->LoadLayoutSet();
  EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(bar->geometry().center()));
}

TEST_F(ToolbarTest, ButtonsActOnlyForASignedInAccount) {
  TfrmFloatingToolbar *bar = OpenBar();
  ASSERT_NE(bar->Button(QStringLiteral("btnRecentNotes")), nullptr) << "the file's btnViewRecent";
  bar->ButtonClicked(QStringLiteral("btnCaptureScreen"));
  // The expected text follows the recorder in DesktoolsApp::PostMessage: message, wParam and
  // lParam joined by slashes.
  EXPECT_EQ(fApp.Posts, QStringList{QStringLiteral("%1/%2/%3")
                                        .arg(qvplatform::QuivetAppCmd)
                                        .arg(qvplatform::QuivetAppCmd_CaptureScreen)
                                        .arg(qvplatform::CaptureFromNoEditor)});
  fSession->SetCurrentUser(nullptr);
  // Without this the post from the signed-in click would still be there and hide whether the
  // second click posted anything.
  fApp.Posts.clear();
  bar->ButtonClicked(QStringLiteral("btnCaptureScreen"));
  EXPECT_TRUE(fApp.Posts.isEmpty());
  // Hovering sync without an account shows the tip.
  QEvent enter(QEvent::Enter);
  // Sent straight to the button, so the tip must be up when the call returns, wherever the real
  // pointer is.
  QApplication::sendEvent(bar->Button(QStringLiteral("btnSync")), &enter);
  EXPECT_FALSE(bar->SyncTip()->isHidden());
  bar->move(100, 100);
  bar->ShowForm(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
  ShootScreen(bar, QStringLiteral("toolbar-synctip.png"));
  fSession->SetCurrentUser(fUser.get());
}

TEST(ToolbarLists, OnlyNamedWebAddressesAreListed) {
  bool isList = false;
  // Eight entries go in and two come out. The others each break one rule: an empty address, an
  // empty name, a file, script or custom scheme, or an https address without a host.
  const QList<TApplicationEntry> entries = ReadApplicationList(
      "<apps><a name='One' url='https://one.test/x'/><a name='Two' url='http://two.test'/>"
      "<a name='Empty' url=''/><a name='' url='https://noname.test'/>"
      "<a name='File' url='file:///bin/sh'/><a name='Js' url='javascript:alert(1)'/>"
      "<a name='NoHost' url='https:///x'/><a name='Shell' url='x-scheme-handler://y'/></apps>",
      &isList);
  EXPECT_TRUE(isList);
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].Name, QStringLiteral("One"));
  EXPECT_EQ(entries[1].Url, QStringLiteral("http://two.test"));
  // The closing apps tag is missing, so isList must turn false although the one entry is well
  // formed; a caller can thus tell a truncated download from a list.
  ReadApplicationList("<apps><a name='One' url='https://one.test'/>", &isList);
  EXPECT_FALSE(isList) << "a cut document";
}

TEST_F(ToolbarTest, LogoMenuListsOnlyPrivateListFiles) {
  TfrmFloatingToolbar *bar = OpenBar();
  TFloatBar_Bar bar1(&fApp, bar);
  QMenu plain;
  bar1.BuildLogoMenu(&plain);
  EXPECT_EQ(Captions(plain),
            (QStringList{QStringLiteral("显示沃叶"), QStringLiteral("隐藏工具条"),
                         QStringLiteral("设置"), QStringLiteral("-"), QStringLiteral("关于")}));
  ASSERT_TRUE(QDir().mkpath(ListFolder()));
  QFile apps(ListFolder() + QStringLiteral("applications.xml"));
  ASSERT_TRUE(apps.open(QIODevice::WriteOnly));
  apps.write("<r><e name='App' url='https://app.test'/></r>");
  apps.close();
  QFile mobiles(ListFolder() + QStringLiteral("mobiles.xml"));
  ASSERT_TRUE(mobiles.open(QIODevice::WriteOnly));
  mobiles.write("<r><e name='Phone' url='https://phone.test'/></r>");
  mobiles.close();
  // The content is as valid as that of applications.xml; the added write permission for others is
  // the reason it must be left out.
  mobiles.setPermissions(mobiles.permissions() | QFileDevice::WriteOther);
  // A new object made after the files exist, so the result does not depend on whether lists are
  // read at construction or when the menu is built.
  TFloatBar_Bar bar2(&fApp, bar);
  QStringList opened;
  // Records the address in place of opening it.
  bar2.OnOpenUrl = [&opened](const QString &AUrl) { opened << AUrl; };
  QMenu menu;
  bar2.BuildLogoMenu(&menu);
  EXPECT_EQ(Captions(menu),
            (QStringList{QStringLiteral("显示沃叶"), QStringLiteral("隐藏工具条"),
                         QStringLiteral("-"), QStringLiteral("精品应用"), QStringLiteral("设置"),
                         QStringLiteral("-"), QStringLiteral("关于")}))
      << "the list others may write is not read";
  // Index 3 is the applications submenu: two entries and a separator come before it.
  QMenu *sub = menu.actions()[3]->menu();
  ASSERT_NE(sub, nullptr);
  sub->actions().first()->trigger();
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://app.test")});
}

TEST_F(ToolbarTest, ListsDownloadOverHttpsAndFailuresKeepTheOldFiles) {
  qvtest::NoteServiceProcess service;
  ASSERT_TRUE(service.start(QStringLiteral(NOTESERVICE_PATH), {QStringLiteral("--memory")}))
      << service.errorText().toStdString();
  // If the service fell back to plain http, the later failure without its authority would prove
  // nothing.
  ASSERT_EQ(service.scheme(), QStringLiteral("https"));
  TQVBaseNet net(&fApp);
  TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
  endpoints.MainSite = service.hostPort();
  endpoints.CAFile = service.caFile();
  net.SetEndpoints(endpoints);
  fApp.BaseAppData().Network = &net;
  {
    TDownloadApplicationsThread thread(&fApp);
    thread.Start();
    ASSERT_TRUE(thread.WaitFor(std::chrono::seconds(60)));
  }
  QFile apps(ListFolder() + QStringLiteral("applications.xml"));
  ASSERT_TRUE(apps.open(QIODevice::ReadOnly));
  const QList<TApplicationEntry> entries = ReadApplicationList(apps.readAll());
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].Url, QStringLiteral("https://example.test/app"));
  EXPECT_TRUE(QFile::exists(ListFolder() + QStringLiteral("mobiles.xml")));
  // Without the service's authority the download fails; the files stay.
  endpoints.CAFile.clear();
  net.SetEndpoints(endpoints);
  {
    TDownloadApplicationsThread thread(&fApp);
    thread.Start();
    ASSERT_TRUE(thread.WaitFor(std::chrono::seconds(60)));
  }
  // Opened anew by name: the first handle is already read to its end, and would still show the old
  // content if the file had been replaced.
  QFile again(apps.fileName());
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(ReadApplicationList(again.readAll()).size(), 1);
  // net is a local of this test, so the application must drop its pointer before the test returns.
  fApp.BaseAppData().Network = nullptr;
}

TEST_F(ToolbarTest, RecentNotesAreTheTenNewestLiveOnes) {
  // Twelve live notes, n0 at time 100 up to n11 at 111, two more than fit beside no others, so the
  // oldest must fall off.
  for (int i = 0; i < 12; ++i)
    Note(QStringLiteral("n%1").arg(i), 100 + i);
  // These three get the newest times of all, 500 to 502, so a missing filter would put them at the
  // head of the list.
  Note(QStringLiteral("trashed"), 500)->RemoteInfo.IsDeleted = true;
  Note(QStringLiteral("gone"), 501)->LocalInfo.SyncOp = soLocalDelete;
  Note(QStringLiteral("broken"), 502)->BaseObj.DataChangeMode = chgInvalidData;
  Note(QString(), 300)->RemoteInfo.IsEncrypted = true;
  const std::vector<PRT_Note> recent = RecentNotes(fUser.get());
  // The encrypted note at 300 comes first, then n11 down to n3, nine notes, which makes ten; n2,
  // n1 and n0 are cut.
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_TRUE(recent[0]->RemoteInfo.IsEncrypted);
  EXPECT_EQ(recent[1]->RemoteInfo.NoteTitle, QStringLiteral("n11"));
  EXPECT_EQ(recent[9]->RemoteInfo.NoteTitle, QStringLiteral("n3"));
  TfrmFloatingToolbar *bar = OpenBar();
  bar->Ctrl()->Data().RecentNotesCtrl->ShowPopup();
  TvgMenuPopup *popup = bar->Ctrl()->Data().RecentNotesCtrl->Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->height(), 20 + 10 * 32);
  QList<TvgBitmapMenuButton *> entries;
  for (QWidget *child : popup->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    if (auto *entry = dynamic_cast<TvgBitmapMenuButton *>(child))
      entries << entry;
  ASSERT_EQ(entries.size(), 10);
  // The note has no title, so the entry shows the placeholder for unnamed notes, and being
  // encrypted it carries the lock icon.
  EXPECT_EQ(entries[0]->Text, QStringLiteral("未命名笔记"));
  EXPECT_EQ(entries[0]->BitmapResource, QStringLiteral("rbLockIcon"));
  popup->grab().save(ToolbarArtefacts() + QStringLiteral("toolbar-recent.png"));
  // Choosing an entry names the note by its id.
  entries[1]->Click();
  EXPECT_TRUE(fApp.Posts.contains(QStringLiteral("%1/0/%2")
                                      .arg(qvplatform::QuivetAppOpenNoteForm)
                                      .arg(recent[1]->BaseObj.ObjMemID)));
}

TEST_F(ToolbarTest, SearchListsAtMostElevenResults) {
  TitleSearchEngine *made = nullptr;
  // An assertion that fails inside SignIn leaves only SignIn, so this macro is needed to stop the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(SignIn([&made](TQVBaseQuivetUser *AUser) {
    auto engine = std::make_unique<TitleSearchEngine>(AUser);
    // The user takes ownership of the engine, so this plain pointer is good only while that
    // account lasts.
    made = engine.get();
    return std::unique_ptr<TQVBaseSearchNoteEngine>(std::move(engine));
  }));
  ASSERT_NE(fUser->NoteSearchEngine(), nullptr);
  TitleSearchEngine &engine = *made;
  for (int i = 0; i < 30; ++i)
    Note(QStringLiteral("plan %1").arg(i), 100 + i);
  Note(QStringLiteral("plan trashed"), 1)->RemoteInfo.IsDeleted = true;
  TfrmFloatingToolbar *bar = OpenBar();
  TFloatBar_Bar_Search *search = bar->Ctrl()->Data().SearchNotesCtrl.get();
  search->ShowPopup();
  ASSERT_NE(search->SearchEdit(), nullptr);
  search->SearchEdit()->setText(QStringLiteral("plan"));
  fApp.RunTimerTasks(); // the 350 ms delay
  EXPECT_EQ(engine.Searches, 1);
  // Thirty live notes match "plan", so eleven entries show the list's limit and not a shortage of
  // matches.
  EXPECT_EQ(search->EntryCount(), 11);
  for (PRT_Note note : search->Results())
    EXPECT_FALSE(note->RemoteInfo.IsDeleted);
  EXPECT_TRUE(search->SearchTextBoxHelper()->IsSearching());
  engine.EndSearch();
  EXPECT_FALSE(search->SearchTextBoxHelper()->IsSearching());
  search->Popup()->grab().save(ToolbarArtefacts() + QStringLiteral("toolbar-search.png"));
  // Clearing the box cancels and leaves the list as it was.
  search->SearchEdit()->clear();
  // Emptying the box also acts through a delayed task, so the cancel is counted only after this
  // run.
  fApp.RunTimerTasks();
  EXPECT_EQ(engine.Cancels, 1);
  EXPECT_EQ(search->EntryCount(), 11);
  fUI.CloseVGPopMenu();
}

TEST_F(ToolbarTest, ASearchTypedIntoAClosedPopupDoesNotFillTheNextOne) {
  TitleSearchEngine *made = nullptr;
  ASSERT_NO_FATAL_FAILURE(SignIn([&made](TQVBaseQuivetUser *AUser) {
    auto engine = std::make_unique<TitleSearchEngine>(AUser);
    made = engine.get();
    return std::unique_ptr<TQVBaseSearchNoteEngine>(std::move(engine));
  }));
  Note(QStringLiteral("plan"), 100);
  TfrmFloatingToolbar *bar = OpenBar();
  TFloatBar_Bar_Search *search = bar->Ctrl()->Data().SearchNotesCtrl.get();
  search->ShowPopup();
  ASSERT_NE(search->SearchEdit(), nullptr);
  // Typed, and the pop-up closed and opened anew before the search's delay.
  search->SearchEdit()->setText(QStringLiteral("plan"));
  fUI.CloseVGPopMenu();
  search->ShowPopup();
  // Would start the search typed into the closed pop-up if its delayed task had survived the
  // closing.
  fApp.RunTimerTasks();
  // Zero searches shows that the old task was dropped, not merely that its results were ignored;
  // the stored note would have matched.
  EXPECT_EQ(made->Searches, 0);
  EXPECT_EQ(search->EntryCount(), 0) << "the new pop-up's empty box lists notes";
  fUI.CloseVGPopMenu();
}
