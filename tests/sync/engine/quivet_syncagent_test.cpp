// The sync agent's runs: one summary per run, the three-second rule, a new
// run only after the old one was stopped and joined, the outcome messages
// and the 401 path, a run's leftovers freed after its end, and an agent
// destroyed while its run is busy.
#include "sync/quivet_syncagent.h"

#include "base/model/tqvbaseuserstore.h"
#include "platform/tickclock.h"
#include "platform/uidispatcher.h"

#include "fakes_sync.h"
#include "fakes_ui.h"
#include "fakes_user.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Time stands still unless a test adds to Now, which counts milliseconds. The three-second rule
// can so be tested without waiting; Now is atomic so that threads can read it while a test moves
// it.
class ManualClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return Now.load(); }
  std::atomic<uint32_t> Now{100000};
};

// Keeps the texts in the order they were shown, so a comparison with a whole list checks the
// wording and the number of messages at once.
class RecordingUI : public FakeUIMgr {
public:
  using FakeUIMgr::FakeUIMgr;
  void ShowTrayBalloonHint(const QString &, const QString &AMsg, TNotifyEvent) override {
    Balloons << AMsg;
  }
  void ShowAppMsgHint(const QString &AHint, int32_t, TfrmAppBaseForm *) override { Hints << AHint; }
  QStringList Balloons;
  QStringList Hints;
};

// Counts the token resets and owns the settings that the agent fills in, so a test can read both
// after a run.
class CountingUser : public FakeQuivetUser {
public:
  using FakeQuivetUser::FakeQuivetUser;
  void ClearAuthToken() override { ++TokenCleared; }
  PUserSettings GetUserSetting() override { return &Settings; }
  int TokenCleared = 0;
  TUserSettings Settings;
};

// The agent with remote operations that fail: these tests look at runs.
class TestAgent : public TQuivetSyncAgent {
public:
  using TQuivetSyncAgent::TQuivetSyncAgent;
// The commas of a parameter list stand inside the parentheses of sig, so the preprocessor takes
// the signature as one argument. With override, a signature that no longer matches the base class
// fails to compile.
#define QV_FAIL(sig)                                                                               \
  bool sig override {                                                                              \
    return false;                                                                                  \
  }
  QV_FAIL(CreateRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                               PRT_Category))
  QV_FAIL(UpdateRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                               PRT_Category))
  QV_FAIL(DeleteRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                               PRT_Category))
  QV_FAIL(CreateRemoteNote(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse, PRT_Note))
  QV_FAIL(UpdateRemoteNote(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse, PRT_Note))
  QV_FAIL(DownloadRemoteNotes(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                              const QString &, QStringList *))
  QV_FAIL(DeleteRemoteNote(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse, PRT_Note))
  QV_FAIL(CreateRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo,
                             PHttpResponse, PRT_Attach, PLocalMetaAttachInfo))
  QV_FAIL(UpdateRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo,
                             PHttpResponse, PRT_Attach))
  QV_FAIL(DeleteRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse, PRT_Attach))
  QV_FAIL(DownloadRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo,
                               PHttpResponse, const QString &, int32_t))
#undef QV_FAIL
};

class SyncAgentTest : public ::testing::Test {
protected:
  // The body runs after the member initializers, so the agent is built before the UI manager is
  // set.
  SyncAgentTest() { fApp.BaseAppData().UIMgr = &fUI; }
  ~SyncAgentTest() override {
    // The agent goes first, while all that its run uses still exists. Members are destroyed in
    // reverse order of declaration, so without this line fMetas, fLock and the atomics would be
    // gone before the agent joined its run.
    fAgent.reset();
    fApp.BaseAppData().UIMgr = nullptr;
  }

  // Runs the UI loop until ADone holds; false after a generous time-out.
  bool WaitFor(const std::function<bool()> &ADone) {
    // Real time, not fClock, which would never reach a deadline by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ADone()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      // The run reports its end through the UI loop, so a plain sleep here would never see it
      // arrive.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  // A body that holds the run until the test releases it or it is stopped.
  TQVSyncQuivetMainThread::TRunBody HeldBody() {
    return [this](TQVSyncQuivetMainThread &ARun) {
      // Counted up on entry and down on exit, so two bodies at the same time would leave a 2 in
      // fMaxInside.
      const int inside = ++fInside;
      fMaxInside = std::max(fMaxInside.load(), inside);
      {
        std::lock_guard<std::mutex> lock(fLock);
        fMetas << ARun.SyncMetaParam();
      }
      // Raised last, so a test that sees the new count can rely on the meta parameter being in
      // fMetas.
      ++fStarted;
      // Without the check for a stop, joining a run that was never released would wait forever.
      // fRelease stays set, so bodies that start later pass straight through.
      while (!fRelease.load() && !ARun.IsStopped())
        std::this_thread::yield();
      --fInside;
    };
  }

  // The order of these members matters: the dispatcher outlives the agent, and each object that
  // takes the address of another is declared after it.
  qvplatform::UiDispatcher fDispatcher;
  FakeApp fApp;
  RecordingUI fUI{&fApp};
  TQVBaseUserStore fUserStore{&fApp, nullptr};
  CountingUser fUser{&fUserStore};
  ManualClock fClock;
  std::unique_ptr<TestAgent> fAgent = std::make_unique<TestAgent>(&fUser, fClock);
  std::atomic<int> fInside{0};
  std::atomic<int> fMaxInside{0};
  std::atomic<int> fStarted{0};
  std::atomic<bool> fRelease{false};
  // Guards fMetas, which the run's thread appends to and the test reads.
  std::mutex fLock;
  QStringList fMetas;
};

TEST_F(SyncAgentTest, ASuccessfulRunEndsWithOneSummary) {
  // A body that never calls SetFailed counts as a success.
  fAgent->SetRunBody([](TQVSyncQuivetMainThread &) {});
  // Asks for the summary balloon. The run uses the request up, as the check for 0 below shows.
  fAgent->SyncData().IsShowBallonHint = 1;
  fAgent->SyncAll(QStringLiteral("m=m"));
  ASSERT_TRUE(WaitFor([&] { return !fAgent->IsRunAlive(); }));
  EXPECT_EQ(fAgent->SyncSession().SyncStatus, syncStatusDoneOK);
  EXPECT_EQ(fAgent->SyncSession().SyncingStatus, syncingStatusEndFinished);
  EXPECT_EQ(fUI.Balloons, QStringList{SyncMsgSuccess});
  EXPECT_EQ(fAgent->SyncData().IsShowBallonHint, 0);
  EXPECT_EQ(fAgent->SyncMainThread(), nullptr);
  // The windows show "最后同步: " with this text.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d$"))
                  .match(fUser.Settings.SyncLastEndTime)
                  .hasMatch())
      << fUser.Settings.SyncLastEndTime.toStdString();
  EXPECT_GT(fUser.Settings.SyncLastBeginTime2, 0);
  EXPECT_GE(fUser.Settings.SyncLastEndTime2, fUser.Settings.SyncLastBeginTime2);
}

TEST_F(SyncAgentTest, AYoungRunIsLeftAloneAnOldOneIsReplacedAfterItEnded) {
  fAgent->SetRunBody(HeldBody());
  fAgent->SyncAll(QStringLiteral("m=a"));
  ASSERT_TRUE(WaitFor([&] { return fStarted.load() == 1; }));
  // Now 2000 ms after the first start, still inside the three seconds.
  fClock.Now += 2000;
  fAgent->SyncAll(QStringLiteral("m=m"));
  EXPECT_EQ(fStarted.load(), 1) << "within three seconds nothing changes";

  // 2000 + 1001 = 3001 ms after the first start, just past the limit. fRelease is still false, so
  // the first body can leave only because it is stopped.
  fClock.Now += 1001;
  fAgent->SyncAll(QStringLiteral("m=m"));
  ASSERT_TRUE(WaitFor([&] { return fStarted.load() == 2; }));
  fRelease = true;
  ASSERT_TRUE(WaitFor([&] { return !fAgent->IsRunAlive(); }));
  EXPECT_EQ(fMaxInside.load(), 1) << "two runs never overlap";
  std::lock_guard<std::mutex> lock(fLock);
  // Exactly two entries: the call made too early neither ran nor was kept for later.
  EXPECT_EQ(fMetas, (QStringList{QStringLiteral("m=a"), QStringLiteral("m=m")}));
}

TEST_F(SyncAgentTest, AStoppedRunReportsNothing) {
  fAgent->SetRunBody(HeldBody());
  fAgent->SyncData().IsShowBallonHint = 1;
  fAgent->SyncAll(QStringLiteral("m=a"));
  ASSERT_TRUE(WaitFor([&] { return fStarted.load() == 1; }));
  // fRelease is never set here, so the body ends only through the stop. The next check runs
  // without a turn of the UI loop, so StopSync itself must have ended the run.
  fAgent->StopSync();
  EXPECT_FALSE(fAgent->IsRunAlive());
  EXPECT_TRUE(fUI.Balloons.isEmpty());
  EXPECT_NE(fAgent->SyncSession().SyncStatus, syncStatusDoneOK);
}

TEST_F(SyncAgentTest, FailureMessages) {
  struct Row {
    uint32_t Code;
    QString Message;
    QString Shown;
    int TokenCleared;
  };
  // A 401 asks for a new login and clears the token, a 404 without a text gets the general network
  // message, and a text given by the run is shown as it is, whatever the code.
  const Row rows[] = {{401, QString(), SyncMsgRelogin, 1},
                      {404, QString(), SyncMsgNetworkError, 0},
                      {200, QStringLiteral("own text"), QStringLiteral("own text"), 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Code);
    fUI.Balloons.clear();
    fUser.TokenCleared = 0;
    // The row is captured by value, so the body on the run's thread has its own copy.
    fAgent->SetRunBody([row](TQVSyncQuivetMainThread &ARun) {
      ARun.SetFailed(syncErrNetwork, row.Code, row.Message);
    });
    fAgent->SyncData().IsShowBallonHint = 1;
    // Takes each start well past the three-second rule.
    fClock.Now += 10000;
    fAgent->SyncAll(QStringLiteral("m=m"));
    ASSERT_TRUE(WaitFor([&] { return !fAgent->IsRunAlive(); }));
    EXPECT_EQ(fAgent->SyncSession().SyncStatus, syncStatusDoneError);
    EXPECT_EQ(fUI.Balloons, QStringList{row.Shown}) << "one summary";
    EXPECT_EQ(fUser.TokenCleared, row.TokenCleared);
  }
  // Hints is not cleared between the rows, so this covers all three runs: only the 401 gave a
  // hint.
  EXPECT_EQ(fUI.Hints, QStringList{SyncMsgRelogin});
  EXPECT_TRUE(fUser.Settings.SyncLastEndTime.isEmpty()) << "a failed run is not the last sync";
}

TEST_F(SyncAgentTest, OverQuotaAddsTheQuotaBalloon) {
  // This test does not ask for a summary, so the quota balloon is expected alone; it does not
  // depend on IsShowBallonHint.
  fAgent->SetRunBody(
      [](TQVSyncQuivetMainThread &ARun) { ARun.Agent().SyncHandleSizeOverFlowError(); });
  fAgent->SyncAll(QStringLiteral("m=a"));
  ASSERT_TRUE(WaitFor([&] { return !fAgent->IsRunAlive(); }));
  EXPECT_EQ(fUI.Balloons, QStringList{SyncMsgOverSize});
}

// A run's leftovers are freed on its thread after it told its end, so the
// UI does not wait for them; the next run starts only once that thread was
// joined.  A free that the UI waited for would hold this test for ten
// seconds and then fail it.
TEST_F(SyncAgentTest, TheEndIsToldBeforeTheLeftoversGoAndTheNextRunWaitsForThem) {
  std::atomic<bool> freed{false};
  std::atomic<int> runs{0};
  std::atomic<bool> startedAfterFree{false};
  fAgent->SetRunBody([&](TQVSyncQuivetMainThread &ARun) {
    // The second run only notes whether the first one's leftover was already freed when it began.
    if (++runs > 1) {
      startedAfterFree = freed.load();
      return;
    }
    // The deleter is the probe: it runs when the last reference is dropped, and so shows when and
    // for how long the freeing takes place.
    ARun.FreeAfterEnd(std::shared_ptr<int>(new int(0), [&](int *ALeftover) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!fRelease.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      // Widens the gap between the release and the end of the free, so a next run that did not
      // wait for the join would find freed still false.
      std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a free that takes a while
      delete ALeftover;
      freed = true;
    }));
  });
  fAgent->SyncAll(QStringLiteral("m=a"));
  ASSERT_TRUE(WaitFor([&] { return !fAgent->IsRunAlive(); }));
  // The deleter is still waiting for fRelease, so freed could be true here only if the end had
  // been held back until the ten seconds ran out.
  EXPECT_FALSE(freed.load()) << "the end waited for the leftovers";
  // Has to come before the next SyncAll, whose run must wait for this thread and would otherwise
  // be held until the deleter's deadline.
  fRelease = true;
  fClock.Now += 10000;
  fAgent->SyncAll(QStringLiteral("m=m"));
  // The counter reaches 2 at the start of the second body, so its end is awaited as well.
  ASSERT_TRUE(WaitFor([&] { return runs.load() == 2 && !fAgent->IsRunAlive(); }));
  EXPECT_TRUE(startedAfterFree.load()) << "the next run started before the last one was joined";
}

TEST_F(SyncAgentTest, DestroyingTheAgentStopsAndJoinsItsRun) {
  fAgent->SetRunBody(HeldBody());
  fAgent->SyncAll(QStringLiteral("m=a"));
  ASSERT_TRUE(WaitFor([&] { return fStarted.load() == 1; }));
  // The body is still held, so the destructor has to stop it. The fixture's own reset later finds
  // an empty pointer and does nothing.
  fAgent.reset(); // the sanitizers report a run that outlives its agent
  // Read straight after the reset: 0 means the body had left before the destructor returned.
  EXPECT_EQ(fInside.load(), 0);
  QCoreApplication::processEvents(); // the run's end call finds no agent
}

} // namespace
