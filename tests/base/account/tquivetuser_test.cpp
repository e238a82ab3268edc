// Account object: its row saved and found again, a failed insert retried,
// settings loaded once with the lock and timers, the header token check, the
// quota hint, the metadata refresh, and the teardown order (the sync agent is
// stopped and freed while its store is still alive).
#include "attachstore_fixture.h"
#include "fakes_sync.h"
#include "fakes_ui.h"
#include "fakes_user.h"

#include "base/account/tquivetuser.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/db/quivet_dbini.h"
#include "base/store/quivet_userstore.h"
#include "platform/ipcendpoint.h"
#include "platform/ipcmessages.h"
#include "platform/uidispatcher.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Exercises the account object on a real user database in a temporary folder, with fakes around it
// for the application, the user interface, the store and the sync agent. SignIn creates an account
// through userStore, whose factory hands it the functions from Services(); tests then read back
// database rows or what the fakes recorded. The search client tests run worker threads against an
// indexer window that lives on a third thread, and check that notices arrive, in order, without
// help from the UI thread. The last test records the order of the teardown in a probe.
class TimerApp : public FakeApp {
public:
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &) override {
    Tasks.push_back(std::make_unique<TNormalTimerTask>());
    Tasks.back()->Interval = AInterval;
    return Tasks.back().get();
  }
  // Held through unique_ptr so that the raw pointers handed out stay valid as the vector grows.
  // Tasks are not removed, so a test can still examine one that the account has ended.
  std::vector<std::unique_ptr<TNormalTimerTask>> Tasks;
};

// Keeps the title and text of each balloon but only the latest click handler, which a test calls
// to play the click.
class BalloonUIMgr : public FakeUIMgr {
public:
  using FakeUIMgr::FakeUIMgr;
  void ShowTrayBalloonHint(const QString &ATitle, const QString &AMsg,
                           TNotifyEvent AOnClick) override {
    Titles << ATitle;
    Texts << AMsg;
    OnClick = std::move(AOnClick);
  }
  QStringList Titles, Texts;
  TNotifyEvent OnClick;
};

// What the teardown did, in the order it happened.
struct TeardownProbe {
  // The first two flags hold the present state. The probes' destructors and StopSync derive the
  // other four from it and from the account; those start as false, so a step that does not happen
  // fails its check.
  bool StoreAlive = true;
  bool AgentAlive = true;
  bool StopSawStore = false;
  bool AgentFreedBeforeStore = false;
  bool AgentFieldClearedFirst = false;
  bool StoreFreedAfterAgent = false;
};

class ProbeStore : public AttachTestObjects {
public:
  ProbeStore(TQVBaseApp *App, TeardownProbe &AProbe) : AttachTestObjects(App), fProbe(AProbe) {}
  // Reads AgentAlive at the moment the store goes: the result is true only if the agent's
  // destructor has already run.
  ~ProbeStore() override {
    fProbe.StoreFreedAfterAgent = !fProbe.AgentAlive;
    fProbe.StoreAlive = false;
  }

private:
  TeardownProbe &fProbe;
};

class ProbeAgent : public FakeSyncAgent {
public:
  ProbeAgent(TQuivetUser *AUser, TeardownProbe &AProbe) : FakeSyncAgent(AUser), fProbe(AProbe) {}
  // Asks the account for its agent while that agent is being destroyed. The answer must be null:
  // the account has to empty its pointer before it deletes the agent, so that nothing reached
  // during the teardown finds a half-destroyed one.
  ~ProbeAgent() override {
    fProbe.AgentFreedBeforeStore = fProbe.StoreAlive;
    fProbe.AgentFieldClearedFirst = static_cast<TQuivetUser *>(User())->MadeSyncAgent() == nullptr;
    fProbe.AgentAlive = false;
  }
  // Both conditions are needed: the store must not have been destroyed, and the agent must still
  // be connected to one.
  void StopSync() override { fProbe.StopSawStore = fProbe.StoreAlive && LocalStore() != nullptr; }

private:
  TeardownProbe &fProbe;
};

class QuivetUserTest : public ::testing::Test {
protected:
  QuivetUserTest() {
    app.BaseAppData().UIMgr = &ui;
    userStore.OpenUserDB(qvtest::makeTempDir() + "/Quivet.sdb");
  }
  // This body runs before the members are destroyed, so accounts still held by userStore are torn
  // down with no UI manager set, and app is not left pointing at a destroyed ui.
  ~QuivetUserTest() override { app.BaseAppData().UIMgr = nullptr; }

  TQuivetUserServices Services() {
    TQuivetUserServices services;
    services.MakeLocalStore = [this](TQVBaseApp *App, TQVBaseQuivetUser *) {
      auto store = std::make_unique<AttachTestObjects>(App, dataPath);
      // The account owns the store; this is a plain pointer to the latest one made, null until an
      // account first asks for its store and valid only while that store lives.
      localStore = store.get();
      return std::unique_ptr<TQVBaseLocalObjectsStore>(std::move(store));
    };
    // metaBody is read when the function is called, so a test can change the reply between two
    // refreshes.
    services.FetchUserMetaInfo = [this](TQVBaseQuivetUser *) { return metaBody; };
    return services;
  }

  // The cast holds because the factory given to userStore makes nothing but TQuivetUser objects.
  TQuivetUser *SignIn(int64_t AUserID, const QString &ANick) {
    TRT_LoginUserInfo info;
    info.UserID = AUserID;
    info.NickName = ANick;
    info.LoginAccount = QStringLiteral("me@example.org");
    info.AuthToken = QStringLiteral("tok");
    info.LoginType = loginQuivet;
    return static_cast<TQuivetUser *>(userStore.NewQuivetUser(&info));
  }

  QString RowText(int32_t AID, const QString &AColumn) {
    auto db = userStore.OpenUserDB(userStore.UserDBFile());
    auto stat = db->Prepare(QStringLiteral("select %1 from Users where id=?").arg(AColumn));
    stat->BindInt(1, AID);
    return stat->Step() == SQLITE_ROW ? stat->ColumnText(0) : QStringLiteral("<none>");
  }

  TimerApp app;
  BalloonUIMgr ui{&app};
  QString dataPath = qvtest::makeTempDir(QStringLiteral("acct")) + "/";
  AttachTestObjects *localStore = nullptr;
  QByteArray metaBody;
  // Declared last because its factory uses app and Services(). It is therefore destroyed first,
  // while app, ui and dataPath, which its accounts use, still exist.
  TQVUserStore userStore{&app, nullptr, [this](TQVBaseUserStore *AStore) {
                           return std::unique_ptr<TQVBaseQuivetUser>(
                               std::make_unique<TQuivetUser>(AStore, &app, Services()));
                         }};
};

TEST_F(QuivetUserTest, SavesItsRowAndIsFoundAgain) {
  TQuivetUser *user = SignIn(4242, QStringLiteral("第一"));
  ASSERT_NE(user, nullptr);
  // The second argument decides whether the token is kept: this save writes "tok", and the later
  // one with false empties the column.
  user->SaveChanges(nullptr, true);
  EXPECT_EQ(RowText(user->LocalID(), "AuthToken"), QStringLiteral("tok"));
  EXPECT_EQ(RowText(user->LocalID(), "LoginName"), QStringLiteral("me@example.org"));
  user->SetQuivetNickName(QStringLiteral("第二"));
  user->SaveChanges(nullptr, false);
  EXPECT_EQ(RowText(user->LocalID(), "count(*)"), QStringLiteral("1")) << "the second save updates";
  EXPECT_EQ(RowText(user->LocalID(), "AuthToken"), QString()) << "not kept signed in";
  auto db = userStore.OpenUserDB(userStore.UserDBFile());
  TDBIni ini(db.get());
  EXPECT_EQ(ini.ReadString("user4242", "logintype", {}), QStringLiteral("quivet"));

  // A second store on the same database file has no account in memory, so it has to build the one
  // it returns from the saved row.
  TQVUserStore other(&app, nullptr, [this](TQVBaseUserStore *AStore) {
    return std::unique_ptr<TQVBaseQuivetUser>(
        std::make_unique<TQuivetUser>(AStore, &app, Services()));
  });
  other.OpenUserDB(userStore.UserDBFile());
  TQVBaseQuivetUser *again = other.QuivetUserByUserID(nullptr, 4242);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->QuivetNickName(), QStringLiteral("第二"));
  again->SetQuivetNickName(QStringLiteral("第三"));
  again->SaveChanges(nullptr, true);
  // Read with the first account's LocalID: the reloaded account must have updated that same row
  // rather than added another.
  EXPECT_EQ(RowText(user->LocalID(), "NickName"), QStringLiteral("第三"));
}

TEST_F(QuivetUserTest, AFailedInsertIsTriedAgainAtTheNextSave) {
  TQuivetUser *user = SignIn(77, QStringLiteral("n"));
  {
    // The blocker takes the very id that the account will insert under, so the insert collides.
    // The braces release the database handle before the save runs.
    auto db = userStore.OpenUserDB(userStore.UserDBFile());
    db->Execute(
        QStringLiteral("insert into Users(id,UserID) values(%1,'blocker')").arg(user->LocalID()));
  }
  user->SaveChanges(nullptr, true);
  // ObjStoreID stays 0 while the row is not stored. That lets the next save insert again, where an
  // update would find no row of this account to change; after a successful insert it equals
  // LocalID.
  EXPECT_EQ(user->User().BaseObj.ObjStoreID, 0);
  userStore.OpenUserDB(userStore.UserDBFile())
      ->Execute(QStringLiteral("delete from Users where UserID='blocker'"));
  user->SaveChanges(nullptr, true);
  EXPECT_EQ(user->User().BaseObj.ObjStoreID, user->LocalID());
  EXPECT_EQ(RowText(user->LocalID(), "UserID"), QStringLiteral("77"));
}

TEST_F(QuivetUserTest, SettingsLoadOnceAndArmTheTimers) {
  TQuivetUser *user = SignIn(5, QStringLiteral("n"));
  // Makes the store, which also sets localStore; the next line would otherwise go through a null
  // pointer.
  user->GetLocalStore();
  localStore->FailOpen = true;
  EXPECT_FALSE(user->LoadUserSetting()) << "no connection: not loaded, tried again later";
  EXPECT_TRUE(app.Tasks.empty());
  localStore->FailOpen = false;
  {
    auto db = localStore->OpenObjectsDB();
    TDBIni ini(db.get());
    ini.WriteFloat("General", "AutoLock", 0.5);
    ini.WriteString("User", "LocalPassword", "check");
  }
  EXPECT_TRUE(user->LoadUserSetting());
  EXPECT_TRUE(user->HasLocalLockPassword());
  // The order is that of creation: the sync timer first, with 600000 ms, then the lock timer,
  // where 0.5 minutes gives 30000 ms.
  ASSERT_EQ(app.Tasks.size(), 2u);
  EXPECT_EQ(app.Tasks[0]->Interval, 10 * 60000) << "auto sync every 10 minutes by default";
  EXPECT_EQ(app.Tasks[1]->Interval, 30000) << "AutoLock 0.5 minutes";
  EXPECT_TRUE(app.Tasks[1]->IsLoop);
  {
    auto db = localStore->OpenObjectsDB();
    TDBIni ini(db.get());
    EXPECT_EQ(ini.ReadString("User", "UserID", {}), QStringLiteral("5"));
    // A missing entry would read as the default 0, so any other value shows that loading wrote
    // one.
    EXPECT_NE(ini.ReadInteger("User", "UserDBHeader", 0), 0);
  }

  // Applying the settings ends both old tasks and makes new ones. With the sync time at 0 only the
  // lock timer is made anew, so the list grows from 2 to 3.
  user->GetUserSetting()->SyncAutoSyncTime = 0;
  user->ApplyUserSetting();
  EXPECT_EQ(app.Tasks[0]->ActiveStatus, TimerTaskFinished) << "old timers end for good";
  EXPECT_FALSE(app.Tasks[1]->IsLoop);
  ASSERT_EQ(app.Tasks.size(), 3u) << "AutoSync at 0 minutes starts no timer";
  user->ClearLocalLock();
  EXPECT_FALSE(user->HasLocalLockPassword());
  EXPECT_EQ(user->AutoLockTimerTask(), app.Tasks[2].get()) << "clearing the lock keeps timers";
}

TEST_F(QuivetUserTest, AuthHeaderNeverCarriesALineBreak) {
  TQuivetUser *user = SignIn(9, QStringLiteral("n"));
  // A token with a line break or a tab gives no header at all. It is not cut at that character:
  // the third case must not come out as "Authorization:abc".
  const struct {
    QString token;
    QString header;
  } cases[] = {{QString(), QString()},
               {QStringLiteral("abc"), QStringLiteral("Authorization:abc")},
               {QStringLiteral("abc\r\nX-Evil: 1"), QString()},
               {QStringLiteral("a\tb"), QString()}};
  for (const auto &c : cases) {
    user->SetAuthToken(c.token);
    EXPECT_EQ(user->AuthHeader(), c.header) << c.token.toStdString();
  }
}

TEST_F(QuivetUserTest, CloudSpaceHintOnlyWhenFull) {
  TQuivetUser *user = SignIn(3, QStringLiteral("n"));
  user->SetTotalQuota(1000);
  // The limit itself counts as full: 999 of 1000 gives no hint, 1000 of 1000 does.
  user->SetUsedQuota(999);
  user->CheckCloudSpace();
  EXPECT_TRUE(ui.Titles.isEmpty());
  user->SetUsedQuota(1000);
  user->CheckCloudSpace();
  ASSERT_EQ(ui.Titles.size(), 1);
  EXPECT_EQ(ui.Titles.first(), QStringLiteral("提示"));
  EXPECT_EQ(ui.Texts.first(), QStringLiteral("云端空间不足, 新笔记将无法保存云端, 点击查看详情."));
  ui.OnClick(nullptr);
  EXPECT_EQ(ui.VIPGuideShown, 1);
}

TEST_F(QuivetUserTest, MetadataOfThisAccountOnlyIsApplied) {
  TQuivetUser *user = SignIn(8888, QStringLiteral("old"));
  user->SaveChanges(nullptr, true);
  // The id 1 is not this account's 8888, so the whole reply is ignored, the nickname included.
  metaBody = R"({"userId":"1","nickName":"other","usedQuota":1,"totalQuota":2})";
  user->UpdateUserMetaInfo(nullptr);
  EXPECT_EQ(user->QuivetNickName(), QStringLiteral("old"));
  // Here the id is a JSON number where the reply above had a string. Both quotas exceed
  // 4294967295, so a 32-bit value anywhere on the way to the row would spoil them.
  metaBody = R"({"userId":8888,"nickName":"新","usedQuota":5000000000,"totalQuota":6000000000,)"
             R"("maxAttachmentSize":25})";
  user->UpdateUserMetaInfo(nullptr);
  EXPECT_EQ(user->QuivetNickName(), QStringLiteral("新"));
  EXPECT_EQ(user->UsedQuota(), 5000000000LL);
  EXPECT_EQ(user->MaxFileSize(), 25);
  // The test has not called SaveChanges since the refresh, so the refresh stored the quota itself.
  // The token checked next shows that this save keeps the account signed in.
  EXPECT_EQ(RowText(user->LocalID(), "TotalQuota"), QStringLiteral("6000000000"));
  EXPECT_EQ(RowText(user->LocalID(), "AuthToken"), QStringLiteral("tok"));
}

// The indexer's window on a thread of its own, so that it answers the
// sends the search client makes from the test's (UI) thread.
class FinderStandIn {
public:
  FinderStandIn() {
    mContext.moveToThread(&mThread);
    mThread.start();
    // mContext belongs to mThread, so the function runs there. The blocking call returns only when
    // Open is done, which means IsOpen has its final answer once the constructor ends.
    QMetaObject::invokeMethod(
        &mContext, [this] { Open(); }, Qt::BlockingQueuedConnection);
  }
  ~FinderStandIn() {
    // The endpoint is released on the thread that made it, while that thread's loop still turns.
    // Only then is the loop ended and waited for, so no handler can touch the members as they are
    // destroyed.
    QMetaObject::invokeMethod(
        &mContext, [this] { mEndpoint.reset(); }, Qt::BlockingQueuedConnection);
    mThread.quit();
    mThread.wait();
  }
  bool IsOpen() const { return mOpen; }
  // The note notices that came, in their order: code and note id.
  using Notice = std::pair<uint32_t, int64_t>;
  // The handler appends on mThread while the test reads, so the list is copied under the lock.
  std::vector<Notice> Notices() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mNotices;
  }

private:
  void Open() {
    using namespace qvplatform;
    mEndpoint =
        IpcEndpoint::create(kQuivetFinderClass,
                            {{WM_COPYDATA, QuivetFinderData_SearchDBFile, kFinderBufferSize},
                             {QuivetFinderCmd, QuivetFinderCmd_IndexNote, 0},
                             {QuivetFinderCmd, QuivetFinderCmd_ClearNote, 0}},
                            [this](const IpcMessage &AMessage) {
                              // Only the two note commands are recorded. A search request is let
                              // in and answered with 0 like the others, but it leaves no notice.
                              if (AMessage.msg == QuivetFinderCmd) {
                                std::lock_guard<std::mutex> lock(mLock);
                                mNotices.emplace_back(AMessage.code, AMessage.lParam);
                              }
                              return int64_t(0);
                            });
    mOpen = mEndpoint != nullptr;
  }

  QThread mThread;
  QObject mContext;
  std::unique_ptr<qvplatform::IpcEndpoint> mEndpoint;
  std::atomic<bool> mOpen = false;
  mutable std::mutex mLock;
  std::vector<Notice> mNotices;
};

// The search client of an account with the default services, on a store
// made by the fixture's services.
std::unique_ptr<TQuivetUser> UserWithSearchClient(TQVBaseApp *AApp,
                                                  const TQuivetUserServices &AFixtureServices) {
  // Only the store factory is replaced; the rest of the defaults stay, so the account gets the
  // real search client. It belongs to no user store, and the caller owns it.
  TQuivetUserServices services = DefaultQuivetUserServices();
  services.MakeLocalStore = AFixtureServices.MakeLocalStore;
  return std::make_unique<TQuivetUser>(nullptr, AApp, services);
}

// The default services make the search client, so a body save's notice
// reaches the indexer's window.
TEST_F(QuivetUserTest, DefaultServicesConnectTheSearchClient) {
  FinderStandIn finder;
  ASSERT_TRUE(finder.IsOpen());
  std::unique_ptr<TQuivetUser> user = UserWithSearchClient(&app, Services());
  TQVBaseSearchNoteEngine *engine = user->NoteSearchEngine();
  ASSERT_NE(engine, nullptr);
  engine->NotifyUpdateSearchFlush(7, QString());
  EXPECT_TRUE(qvtest::waitUntil([&] {
    return finder.Notices() ==
           std::vector<FinderStandIn::Notice>{{qvplatform::QuivetFinderCmd_IndexNote, 7}};
  }));
}

// A sync run's work thread saves thousands of bodies, each followed by a
// notice for the indexer: it neither waits for the UI thread (which here
// does not turn its loop until the worker is done) nor loses a notice that
// was still queued when the account went, and the indexer gets the notices
// in the order they were made.
TEST_F(QuivetUserTest, AWorkersNoteNoticesWaitForNoUiThreadAndAllReachTheIndexerInOrder) {
  qvplatform::UiDispatcher dispatcher;
  FinderStandIn finder;
  ASSERT_TRUE(finder.IsOpen());
  std::unique_ptr<TQuivetUser> user = UserWithSearchClient(&app, Services());
  ASSERT_NE(user->NoteSearchEngine(), nullptr); // made here, on the UI thread
  constexpr int32_t kNotes = 300;
  constexpr int32_t kRemoved = 150;
  std::vector<FinderStandIn::Notice> made;
  // The expected list has 301 entries: after the index notice for note 150 comes its clear notice,
  // then the index notice for 151. A mix-up between the two kinds of notice would therefore show
  // as well.
  for (int32_t id = 1; id <= kNotes; ++id) {
    made.emplace_back(qvplatform::QuivetFinderCmd_IndexNote, id);
    if (id == kRemoved)
      made.emplace_back(qvplatform::QuivetFinderCmd_ClearNote, id);
  }
  std::promise<void> worked;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (const auto &[code, id] : made) {
      TQVBaseSearchNoteEngine *engine = user->NoteSearchEngine();
      if (code == qvplatform::QuivetFinderCmd_ClearNote)
        engine->NotifyNoteRemoved(int32_t(id));
      else
        engine->NotifyUpdateSearchFlush(int32_t(id), QString());
    }
    done = true;
    worked.set_value();
  });
  // Waiting on a future turns no event loop. A worker that needed the UI thread would stay
  // blocked, and the wait would end after 20 seconds without a result.
  const bool waitedForNoUi =
      worked.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // After a failure the loop has to turn until the worker is done, or join() would wait for ever.
  if (!waitedForNoUi)
    qvtest::waitUntil([&] { return done.load(); }); // serves the blocked worker
  worker.join();
  EXPECT_TRUE(waitedForNoUi) << "the worker waited for the UI thread";
  user.reset(); // before the loop turns: the queued notices go with the account's end
  EXPECT_TRUE(qvtest::waitUntil([&] { return finder.Notices().size() >= made.size(); }));
  // The wait above ends at 301 notices or more; the exact comparison then catches duplicates and a
  // wrong order.
  EXPECT_EQ(finder.Notices(), made);
}

// Answers nothing: only its making is watched.
class IdleSearchEngine : public TQVBaseSearchNoteEngine {
public:
  using TQVBaseSearchNoteEngine::TQVBaseSearchNoteEngine;
  bool Search(PQVSearchTask, const QString &) override { return false; }
  void InitSearchDB() override {}
  void NotifyFinderSearchEnd(PQVSearchTask) override {}
  void UpdateSearchResult(PQVSearchTask, const QString &) override {}
  void NotifyCancelLastSearch(PQVSearchTask) override {}
  void NotifyUpdateSearchFlush(int32_t, const QString &) override {}
  void NotifyNoteRemoved(int32_t) override {}
};

// A worker that saved a body and the indexer's reply on the UI thread ask
// for the search client at the same moment: one client is made, and both
// get it.
TEST_F(QuivetUserTest, TheSearchClientIsMadeOnce) {
  qvplatform::UiDispatcher dispatcher;
  std::atomic<int> made{0};
  std::promise<void> workerMaking;
  TQuivetUserServices services = Services();
  services.MakeSearchEngine = [&](TQVBaseApp *, TQVBaseQuivetUser *AUser) {
    // Only the first call signals and sleeps. The pause keeps the making under way while the UI
    // thread asks, and a second call would raise made to 2 without setting the promise twice,
    // which would throw.
    if (++made == 1) {
      workerMaking.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the UI asks meanwhile
    }
    return std::unique_ptr<TQVBaseSearchNoteEngine>(std::make_unique<IdleSearchEngine>(AUser));
  };
  TQuivetUser user(nullptr, &app, services);
  std::atomic<TQVBaseSearchNoteEngine *> fromWorker{nullptr};
  std::thread worker([&] { fromWorker = user.NoteSearchEngine(); });
  // Makes sure that the worker is already inside the factory, so the two requests really overlap.
  workerMaking.get_future().wait();
  TQVBaseSearchNoteEngine *fromUi = user.NoteSearchEngine();
  worker.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(fromWorker, fromUi);
  EXPECT_EQ(user.NoteSearchEngine(), fromUi);
}

// A worker saves the first body of the session inside the store's write
// transaction while the UI thread waits for that transaction's lock and
// serves nothing: the worker makes the search client and tells it of the
// body without waiting for the UI thread, and the notice reaches the
// indexer once the UI thread is free.
TEST_F(QuivetUserTest, AWorkerMakesTheSearchClientWithoutWaitingForTheUiThread) {
  qvplatform::UiDispatcher dispatcher;
  FinderStandIn finder;
  ASSERT_TRUE(finder.IsOpen());
  std::unique_ptr<TQuivetUser> user = UserWithSearchClient(&app, Services());
  std::promise<void> told;
  std::future<void> workerDone = told.get_future();
  std::thread worker([&] {
    if (TQVBaseSearchNoteEngine *engine = user->NoteSearchEngine())
      engine->NotifyUpdateSearchFlush(7, QString());
    told.set_value();
  });
  // This wait plays the blocked UI thread, as no events are handled during it. It must not be an
  // ASSERT: leaving the test here would destroy a joinable std::thread, which ends the program,
  // while going on lets the loop below serve a stuck worker before join().
  EXPECT_EQ(workerDone.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the worker waited for the UI thread";
  EXPECT_TRUE(qvtest::waitUntil([&] {
    return finder.Notices() ==
           std::vector<FinderStandIn::Notice>{{qvplatform::QuivetFinderCmd_IndexNote, 7}};
  }));
  worker.join();
}

TEST_F(QuivetUserTest, TeardownStopsAndFreesTheSyncAgentBeforeItsStore) {
  // Declared before the account so that it outlives the store and the agent, whose destructors
  // write to it.
  TeardownProbe probe;
  TQuivetUserServices services;
  services.MakeLocalStore = [&probe](TQVBaseApp *App, TQVBaseQuivetUser *) {
    return std::unique_ptr<TQVBaseLocalObjectsStore>(std::make_unique<ProbeStore>(App, probe));
  };
  services.MakeSyncAgent = [&probe](TQVBaseApp *, TQVBaseQuivetUser *AUser) {
    return std::unique_ptr<TQVBaseQuivetSyncAgent>(
        std::make_unique<ProbeAgent>(static_cast<TQuivetUser *>(AUser), probe));
  };
  auto user = std::make_unique<TQuivetUser>(nullptr, &app, services);
  // Starting a sync makes the agent and the store. MadeSyncAgent and MadeLocalStore only report
  // what exists already, so without this call there would be nothing to tear down.
  user->SyncQuivetAll(QString());
  // The agent must be connected to the account's own store; otherwise the probe's flags would say
  // nothing about the order of these two.
  ASSERT_EQ(user->MadeSyncAgent()->LocalStore(), user->MadeLocalStore());
  EXPECT_FALSE(user->IsSyncing());
  user.reset();
  EXPECT_TRUE(probe.StopSawStore) << "the agent is stopped while its store is alive";
  EXPECT_TRUE(probe.AgentFreedBeforeStore);
  EXPECT_TRUE(probe.AgentFieldClearedFirst);
  EXPECT_TRUE(probe.StoreFreedAfterAgent);
}

} // namespace
