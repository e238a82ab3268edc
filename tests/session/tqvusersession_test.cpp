// The user session on a fake account: what sign-in posts and arms (first
// sync after 3 s or 10 s, quota refresh after 10 s), the timers run by hand
// under a manual clock (idle lock between one and two intervals, automatic
// sync, tasks that end without a user), the lock password's check value
// (salted, an old value accepted once and replaced), the lock on minimise,
// sign-out, and the pending-removal list.
#include "fakes_sync.h"
#include "fakes_ui.h"
#include "sessiontestapp.h"
#include "stubquivetuser.h"

#include "base/bases/tqvbasesyncthread.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tusersettings.h"
#include "base/store/notecipher.h"
#include "session/tqvusersession.h"

#include <gtest/gtest.h>

namespace {

// Runs a TQVUserSession against an account and store that live in memory. FakeUser owns a
// FakeStore, which holds the category and note stores, and all of them record calls or hand out
// state through public members. The fixture builds the application, then the account, then the
// session, which reads its time from the manual clock. A test usually prepares settings, calls
// Login, then either calls a timer handler directly or looks up an armed task by its hint and
// fires it. Results are read from the posted commands, the account's settings and the counters.
class FakeCategories : public TQVBaseLocalCategoryStore {
public:
  using TQVBaseLocalCategoryStore::TQVBaseLocalCategoryStore;
  PRT_Category GetDefaultPrivate() override { return &DefaultPrivate; }
  PRT_Category GetTrash() override { return &Trash; }
  // Handed out by address, so a test can set a remote id or add trash notes here before Login and
  // the session works on those same objects.
  TRT_Category DefaultPrivate;
  TRT_Category Trash;
};

// Keeps the notes each call was given.
class FakeNotes : public TQVBaseLocalNoteStore {
public:
  using TQVBaseLocalNoteStore::TQVBaseLocalNoteStore;
  // This and the two calls below overwrite their vector, so a test sees the notes of the last call
  // only, not a running total.
  void DeleteNotes(PNoteNodeList AList) override { Deleted = Notes(AList); }
  void SaveChanges(TSQLite3Database *, PNoteNodeList AList) override { Saved = Notes(AList); }
  void RestoreDeletedNotes(PNoteNodeList AList) override { Restored = Notes(AList); }
  // Copies the note pointers in list order and not the nodes, so the result can still be compared
  // after the caller has dropped its list. An empty list gives an empty vector.
  static std::vector<PRT_Note> Notes(PNoteNodeList AList) {
    std::vector<PRT_Note> notes;
    for (PRT_NoteNode node = AList->FirstNote; node; node = node->NextSibling)
      notes.push_back(node->Note);
    return notes;
  }
  std::vector<PRT_Note> Deleted, Saved, Restored;
};

class FakeStore : public TQVBaseLocalObjectsStore {
public:
  explicit FakeStore(TQVBaseApp *App)
      : TQVBaseLocalObjectsStore(App, nullptr), Categories(App, this), Notes(App, this) {}
  void Initialize() override { ++Initialized; }
  void SaveChanges() override { ++Saved; }
  TQVBaseLocalCategoryStore *GetCategories() override { return &Categories; }
  TQVBaseLocalNoteStore *GetNotes() override { return &Notes; }
  // Each settings write asks for a transaction first.
  std::unique_ptr<TSQLite3Database> BeginTransactionDB() override {
    // No database stands behind the null returned next; the count alone tells a test how many
    // settings writes were begun.
    ++SettingWrites;
    return nullptr;
  }
  FakeCategories Categories;
  FakeNotes Notes;
  int Initialized = 0, Saved = 0, SettingWrites = 0;
};

class FakeUser : public StubQuivetUser {
public:
  explicit FakeUser(TQVBaseApp *App) : StubQuivetUser(nullptr), Store(App) {
    // The removal list tests look for this id, and the forced relogin test compares the token set
    // below, so these values must change together with them.
    SetQuivetUserID(7);
    SetQuivetUserIDStr(QStringLiteral("7"));
    SetAuthToken(QStringLiteral("token-7"));
  }
  TLocalLockStatus GetLocalLockStatus() override { return Lock; }
  // The stored check value alone decides whether a password exists. Setting or clearing it in
  // Settings therefore changes this answer and GetLocalPasswordChecksum together.
  bool HasLocalLockPassword() override { return !Settings.LocalPasswordCheckSum.isEmpty(); }
  void LocalLock() override { Lock = locked; }
  void LocalUnlock() override { Lock = lockNone; }
  PUserSettings GetUserSetting() override { return &Settings; }
  QString GetLocalPasswordChecksum() override { return Settings.LocalPasswordCheckSum; }
  // Both accessors give the same store, so the counters add up whichever one the session asks for.
  TQVBaseLocalObjectsStore *GetLocalStore() override { return &Store; }
  TQVBaseLocalObjectsStore *GetDefLocal() override { return &Store; }
  // A run going or a submission out, as the account tells it.
  bool GetIsSyncing() override { return Syncing; }
  TQVBaseQuivetSyncAgent *GetSyncAgent() override { return &Agent; }
  void ClearAuthToken() override { SetAuthToken({}); }
  void StopSyncQuivet() override { ++Stops; }
  // Throws on every call, so any sign-out in these tests also has to get past a failed settings
  // save.
  void SaveUserSetting() override { throw std::runtime_error("disk full"); }

  FakeStore Store;
  FakeSyncAgent Agent{this};
  TUserSettings Settings;
  TLocalLockStatus Lock = lockNone;
  // Set by the test and independent of Agent: true with no run registered stands for a submission,
  // true with an IdleRun alive for a run.
  bool Syncing = false;
  int Stops = 0;
};

// A run registered with the account's agent while it lives; it never starts.
class IdleRun : public TQVBaseSyncMainThread {
public:
  using TQVBaseSyncMainThread::TQVBaseSyncMainThread;

protected:
  void Execute() override {}
};

class UserSessionTest : public ::testing::Test {
protected:
  // The derived parameterised suites run this pair for themselves on the same static pointer, so
  // each suite starts its own service and deletes it before the next one begins.
  static void SetUpTestSuite() {
    sService = new LocalNoteService;
    ASSERT_TRUE(sService->Start());
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  void SetUp() override {
    fApp = std::make_unique<SessionTestApp>(*sService);
    fUser = std::make_unique<FakeUser>(fApp.get());
    fSession = std::make_unique<TQVUserSession>(fApp.get(), &fClock);
    // Off by default, so a toolbar post can only come from a test that turns the setting on.
    fUser->Settings.IsShowToolbarForm = false;
  }
  // Writes the check value straight into the settings: the session is not involved, SettingWrites
  // stays as it was and the lock state does not change.
  void SetLockPassword(const QString &APassword) {
    fUser->Settings.LocalPasswordCheckSum = LocalLockPasswordChecksum(APassword);
  }

  static inline LocalNoteService *sService = nullptr;
  // Members are destroyed in reverse order, so the clock and the application are still there while
  // the session and then the account go.
  ManualClock fClock;
  std::unique_ptr<SessionTestApp> fApp;
  // The account outlives the session, whose threads may still use it.
  std::unique_ptr<FakeUser> fUser;
  std::unique_ptr<TQVUserSession> fSession;
};

struct FirstSyncCase {
  const char *name;
  const char *remoteId; // of the default private category
  int32_t delay;
};

class FirstSyncTest : public UserSessionTest,
                      public ::testing::WithParamInterface<FirstSyncCase> {};

TEST_P(FirstSyncTest, SignInOpensTheStoreAsksForTheWindowAndArmsTheFirstSyncAndQuotaRefresh) {
  // Has to be set before Login, because the delay is chosen there: an empty id gives 3000 ms,
  // "c-17" gives 10000 ms.
  fUser->Store.Categories.DefaultPrivate.RemoteInfo.QuivetRemoteID =
      QString::fromUtf8(GetParam().remoteId);
  fSession->Login(fUser.get());

  EXPECT_EQ(fSession->CurrentUser(), fUser.get());
  EXPECT_EQ(fUser->Store.Initialized, 1);
  EXPECT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_ShowMainForm, 0));
  EXPECT_FALSE(fApp->Posted(qvplatform::QuivetAppCmd_ShowToolBar, 0));
  PNormalTimerTask sync = fApp->Task(QStringLiteral("FirstLoginSync"));
  PNormalTimerTask info = fApp->Task(QStringLiteral("FirstLoginUserInfo"));
  ASSERT_TRUE(sync && info);
  EXPECT_EQ(sync->Interval, GetParam().delay);
  EXPECT_EQ(info->Interval, 10000);
  EXPECT_FALSE(sync->IsLoop);

  SessionTestApp::Fire(sync);
  // Timed requests post Sync with 2, while the button's request posts it with 1.
  EXPECT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_Sync, 2));
  SessionTestApp::Fire(info); // the refresh thread runs and is joined with the session
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstSyncTest,
                         ::testing::Values(FirstSyncCase{"NeverSynchronised", "", 3000},
                                           FirstSyncCase{"SynchronisedBefore", "c-17", 10000}),
                         [](const auto &AInfo) { return std::string(AInfo.param.name); });

TEST_F(UserSessionTest, SignInWithALockPasswordLocksAtOnceAndShowsTheToolbarWhenAsked) {
  // Set before Login, since the lock is expected to fall during the sign-in itself.
  SetLockPassword(QStringLiteral("lock me"));
  fUser->Settings.IsShowToolbarForm = true;
  fSession->Login(fUser.get());
  EXPECT_EQ(fUser->Lock, locked);
  EXPECT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_ShowToolBar, 0));
}

struct IdleCase {
  const char *name;
  bool password;
  uint32_t idleMs;
  bool locks;
};

class AutoLockTest : public UserSessionTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(AutoLockTest, TheIdleLockFallsOnlyAfterMoreThanOneIntervalWithoutInput) {
  const IdleCase &c = GetParam();
  if (c.password)
    SetLockPassword(QStringLiteral("pw"));
  fSession->Login(fUser.get());
  // Signing in with a password has already locked the account. Without this reset the cases that
  // expect no lock would fail, and SixMinutes would pass without the timer doing anything.
  fUser->Lock = lockNone;
  // Marks the start of the idle time, so it must come before the clock is moved.
  fSession->NoteUserInput();
  TNormalTimerTask task;
  task.Interval = 5 * 60000;
  task.IsLoop = true;
  task.ActiveStatus = TimerTaskArmed;
  task.OnTimerEvent = [this](PNormalTimerTask ATask) { fSession->DoAutoLockTimerEvent(ATask); };
  // An unsigned 32-bit subtraction of the earlier reading still gives idleMs after the wrap,
  // whereas comparing the two readings directly would not.
  fClock.Now += c.idleMs; // crosses the 32-bit wrap

  SessionTestApp::Fire(&task);
  EXPECT_EQ(fUser->Lock == locked, c.locks);
  EXPECT_EQ(task.ActiveStatus == TimerTaskFinished, !c.password) << "a task without password ends";
  // The handler is released when the task ends, and kept as long as the task goes on looping.
  EXPECT_EQ(bool(task.OnTimerEvent), c.password);
}

// The interval is 300000 ms and the comparison is strict: 360000 locks, 240000 does not, and
// exactly 300000 does not either. NoPassword uses the idle time that would lock, so only the
// missing password can explain its result.
INSTANTIATE_TEST_SUITE_P(Cases, AutoLockTest,
                         ::testing::Values(IdleCase{"SixMinutes", true, 6 * 60000, true},
                                           IdleCase{"FourMinutes", true, 4 * 60000, false},
                                           IdleCase{"ExactlyOneInterval", true, 5 * 60000, false},
                                           IdleCase{"NoPassword", false, 6 * 60000, false}),
                         [](const auto &AInfo) { return std::string(AInfo.param.name); });

TEST_F(UserSessionTest, TimerTasksEndThemselvesWithoutACurrentUser) {
  TNormalTimerTask sync, lock;
  for (TNormalTimerTask *task : {&sync, &lock}) {
    // Both start as armed loops, so that the finished state and the cleared loop flag are visible
    // changes.
    task->IsLoop = true;
    task->ActiveStatus = TimerTaskArmed;
  }
  fSession->DoAutoSyncTimerEvent(&sync);
  fSession->DoAutoLockTimerEvent(&lock);
  EXPECT_EQ(sync.ActiveStatus, TimerTaskFinished);
  EXPECT_EQ(lock.ActiveStatus, TimerTaskFinished);
  EXPECT_FALSE(sync.IsLoop);
  EXPECT_TRUE(fApp->Posts.empty());

  fSession->Login(fUser.get());
  // Login posts commands of its own; they are dropped so that the checks below see only what the
  // timer posts.
  fApp->Posts.clear();
  // The call without a user finished this task, so it is armed again before it is reused.
  sync.ActiveStatus = TimerTaskArmed;
  sync.IsLoop = true;
  fSession->DoAutoSyncTimerEvent(&sync);
  EXPECT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_Sync, 2));
  EXPECT_EQ(sync.ActiveStatus, TimerTaskArmed);

  fApp->Posts.clear();
  fUser->Syncing = true;
  // Syncing alone would not hold back the button, as the next test shows. The registered run does,
  // and it stays registered until the end of this test.
  IdleRun run(fUser.get());
  fSession->DoAutoSyncTimerEvent(&sync);
  fSession->SyncUIEvent(nullptr);
  EXPECT_TRUE(fApp->Posts.empty()) << "no second run while one is going";
}

// The button's own save hands the edited note to a submission: the user's
// request still starts a run, which waits for it; the timed sync does not.
TEST_F(UserSessionTest, ASubmissionOnItsWayUpHoldsBackTheTimedSyncOnlyNotTheButton) {
  fSession->Login(fUser.get());
  fApp->Posts.clear();
  fUser->Syncing = true; // a submission out, no run
  TNormalTimerTask sync;
  sync.ActiveStatus = TimerTaskArmed;
  sync.IsLoop = true;
  fSession->DoAutoSyncTimerEvent(&sync);
  EXPECT_TRUE(fApp->Posts.empty());
  fSession->SyncUIEvent(nullptr);
  EXPECT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_Sync, 1));
}

TEST_F(UserSessionTest, TheSyncButtonAsksForTheWholeMetadataAndPostsAUserRequest) {
  fSession->Login(fUser.get());
  // A value has to be there first, or the check for an empty one would pass without the handler
  // doing anything.
  fUser->Settings.LastRemoteMetaLastUpdateTime = QStringLiteral("stamp-3");
  fSession->SyncUIEvent(nullptr);
  EXPECT_TRUE(fUser->Settings.LastRemoteMetaLastUpdateTime.isEmpty());
  EXPECT_TRUE(fApp->Posted(qvplatform::QuivetAppCmd_Sync, 1));
}

TEST_F(UserSessionTest, TheLockPasswordIsKeptSaltedAndAnOldValueOpensOnceAndIsReplaced) {
  SetLockPassword(QStringLiteral("open sesame"));
  const QString salted = fUser->Settings.LocalPasswordCheckSum;
  EXPECT_TRUE(IsNotePasswordVerifier(salted));
  // The same password gives a different value each time, so a check cannot compare two fresh
  // values; it has to use the salt carried in the stored one.
  EXPECT_NE(salted, LocalLockPasswordChecksum(QStringLiteral("open sesame"))) << "salted";
  EXPECT_TRUE(fSession->CheckUserLocalPassword(fUser.get(), QStringLiteral("open sesame")));
  EXPECT_FALSE(fSession->CheckUserLocalPassword(fUser.get(), QStringLiteral("open")));
  // Checking against a value in the new form writes nothing, whether the password was right or
  // wrong.
  EXPECT_EQ(fUser->Store.SettingWrites, 0);

  // A value written by an earlier version: the MD5 hex of the password.
  fUser->Settings.LocalPasswordCheckSum = StringMD5Hex(QStringLiteral("old pw"));
  EXPECT_FALSE(fSession->CheckUserLocalPassword(fUser.get(), QStringLiteral("wrong")));
  // A wrong password must leave the old value alone; replacing it here would make the wrong
  // password the valid one.
  EXPECT_EQ(fUser->Store.SettingWrites, 0);
  EXPECT_TRUE(fSession->CheckUserLocalPassword(fUser.get(), QStringLiteral("old pw")));
  EXPECT_TRUE(IsNotePasswordVerifier(fUser->Settings.LocalPasswordCheckSum));
  EXPECT_EQ(fUser->Store.SettingWrites, 1) << "the new form is saved";
  // This check runs against the replaced value, so the write count stays at 1.
  EXPECT_TRUE(fSession->CheckUserLocalPassword(fUser.get(), QStringLiteral("old pw")));
  EXPECT_EQ(fUser->Store.SettingWrites, 1);

  fUser->Settings.LocalPasswordCheckSum.clear();
  // With no stored value even an empty password is refused, so a missing password never counts as
  // a match.
  EXPECT_FALSE(fSession->CheckUserLocalPassword(fUser.get(), QString()));
}

struct MinimiseCase {
  const char *name;
  int32_t lockOnMin;
  bool password;
  bool locks;
};

class LockOnMinTest : public UserSessionTest, public ::testing::WithParamInterface<MinimiseCase> {};

TEST_P(LockOnMinTest, MinimisingLocksOnlyWithTheSettingAndAPassword) {
  const MinimiseCase &c = GetParam();
  // Signing in comes before the password is set; the other way round Login would lock the account
  // and hide what minimising does.
  fSession->Login(fUser.get());
  fUser->Settings.LockOnMin = c.lockOnMin;
  if (c.password)
    SetLockPassword(QStringLiteral("pw"));
  fSession->DoCheckLockOnMin();
  EXPECT_EQ(fUser->Lock == locked, c.locks);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockOnMinTest,
                         ::testing::Values(MinimiseCase{"SetWithPassword", 1, true, true},
                                           MinimiseCase{"NotSet", 0, true, false},
                                           MinimiseCase{"NoPassword", 1, false, false}),
                         [](const auto &AInfo) { return std::string(AInfo.param.name); });

// A window that says whether a person sees it.
class SeenForm : public TfrmAppBaseForm {
public:
  using TfrmAppBaseForm::TfrmAppBaseForm;
  bool IsFormShowing() const override { return Seen; }
  bool Seen = true;
};

// A UI manager with one stand-alone note window.
class OneNoteWindowUIMgr : public FakeUIMgr {
public:
  using FakeUIMgr::FakeUIMgr;
  int32_t GetSingleNoteEditorCount() override { return 1; }
  // Ignores the index, which fits the count of 1. Note must be set before the session asks for the
  // window.
  TfrmAppBaseForm *GetSingleNoteEditor(int32_t) override { return Note; }
  TfrmAppBaseForm *Note = nullptr;
};

TEST_F(UserSessionTest, MinimisingLocksOnlyOnceNoWindowOfTheAccountIsSeen) {
  OneNoteWindowUIMgr ui(fApp.get());
  SeenForm main(fApp.get(), fUser.get());
  SeenForm note(fApp.get(), fUser.get());
  ui.BaseUIData().MainForm = &main;
  ui.Note = &note;
  fApp->BaseAppData().UIMgr = &ui;
  fSession->Login(fUser.get());
  fUser->Settings.LockOnMin = 1;
  SetLockPassword(QStringLiteral("pw"));

  // The pair with both windows unseen is left for the end, because a lock that has fallen stays
  // and would spoil any later round.
  const std::pair<bool, bool> seen[] = {{true, true}, {false, true}, {true, false}};
  for (const auto &[mainSeen, noteSeen] : seen) {
    main.Seen = mainSeen;
    note.Seen = noteSeen;
    fSession->DoCheckLockOnMin();
    EXPECT_NE(fUser->Lock, locked) << mainSeen << noteSeen;
  }
  main.Seen = false;
  note.Seen = false;
  fSession->DoCheckLockOnMin();
  EXPECT_EQ(fUser->Lock, locked) << "every window is minimised or hidden";
  // The UI manager lives on this test's stack while the application goes later with the fixture,
  // so the pointer is taken back here.
  fApp->BaseAppData().UIMgr = nullptr;
}

TEST_F(UserSessionTest, SignOutGoesThroughEveryStepClearsTheTokenAndAsksForASignInLater) {
  fSession->Login(fUser.get());
  // Not zero, so that the reset at sign-out can be seen.
  fApp->SystemSettings().LastLoginUserEntityID = 3;
  fSession->DoLogoutUserEvent();

  EXPECT_EQ(fSession->CurrentUser(), nullptr);
  EXPECT_TRUE(fUser->AuthToken().isEmpty());
  EXPECT_EQ(fApp->SystemSettings().LastLoginUserEntityID, 0);
  EXPECT_EQ(fUser->Stops, 1) << "a failed settings save did not stop the sign-out";
  EXPECT_EQ(fUser->Store.Saved, 1);
  PNormalTimerTask relogin = fApp->Task(QStringLiteral("UserRelogin"));
  ASSERT_TRUE(relogin);
  EXPECT_EQ(relogin->Interval, 1000);
  EXPECT_FALSE(relogin->IsLoop);
}

TEST_F(UserSessionTest, AForcedReloginSignsTheCurrentUserOutWhenItsTaskRuns) {
  fSession->Login(fUser.get());
  fSession->ForceUserRelogin(fUser.get(), 2000);
  PNormalTimerTask relogin = fApp->Task(QStringLiteral("UserRelogin"));
  ASSERT_TRUE(relogin);
  EXPECT_EQ(relogin->Interval, 2000);
  EXPECT_EQ(fSession->CurrentUser(), fUser.get()) << "nothing happens before the task runs";
  SessionTestApp::Fire(relogin);
  EXPECT_EQ(fSession->CurrentUser(), nullptr);
  // The account is stopped as in the user's own sign-out, but the token stays, so the two ways out
  // must not be merged without keeping that difference.
  EXPECT_EQ(fUser->Stops, 1);
  EXPECT_EQ(fUser->AuthToken(), QStringLiteral("token-7")) << "only the user's sign-out clears it";
}

TEST_F(UserSessionTest, ASignInBeforeTheReloginTaskRunsIsKept) {
  fSession->Login(fUser.get());
  fSession->DoLogoutUserEvent();
  PNormalTimerTask relogin = fApp->Task(QStringLiteral("UserRelogin"));
  ASSERT_TRUE(relogin);
  // The pending task must notice the new sign-in and leave it alone; otherwise the user would be
  // signed out again and Stops would reach 2.
  fSession->Login(fUser.get()); // signed in again within the second
  SessionTestApp::Fire(relogin);
  EXPECT_EQ(fSession->CurrentUser(), fUser.get());
  EXPECT_EQ(fUser->Stops, 1) << "only the sign-out stopped the account";
}

TEST_F(UserSessionTest, EmptyingTheTrashKeepsEncryptedNotesAndRestoringTakesThemAll) {
  // This locked is a note and hides the lock status of the same name inside this test.
  TRT_Note plain1, plain2, locked;
  locked.RemoteInfo.IsEncrypted = true;
  TNoteNodeList &trash = fUser->Store.Categories.Trash.Notes;
  // The encrypted note sits in the middle, so emptying has to skip it, carry on to plain2 and keep
  // the order.
  for (PRT_Note note : {&plain1, &locked, &plain2})
    AddNoteNode(trash, note);
  fSession->Login(fUser.get());

  fSession->EmptyTrashEvent(nullptr);
  const std::vector<PRT_Note> plain{&plain1, &plain2};
  EXPECT_EQ(fUser->Store.Notes.Deleted, plain);
  EXPECT_EQ(fUser->Store.Notes.Saved, plain);

  fSession->RestoreAllTrashNoteEvent(nullptr);
  EXPECT_EQ(fUser->Store.Notes.Restored, (std::vector<PRT_Note>{&plain1, &locked, &plain2}));
  // The trash list belongs to the account and outlives these stack notes, so it is emptied before
  // they go out of scope.
  ClearNoteNodeList(trash);
}

TEST(DeletedUserSID, SigningInCancelsEveryPendingRemovalOfTheAccount) {
  EXPECT_EQ(RemoveDeletedUserSID(QStringLiteral(",7,12,7,"), 7), QStringLiteral(",12,"));
  EXPECT_EQ(RemoveDeletedUserSID(QStringLiteral(",12,"), 7), QStringLiteral(",12,"));
  // Neighbouring entries share a comma. Replacing ",7," by "," in a single pass would use up the
  // shared comma and leave ",7,", so the removal has to catch the second entry too.
  EXPECT_EQ(RemoveDeletedUserSID(QStringLiteral(",7,7,"), 7), QStringLiteral(","));
  // Only whole entries count: the 7 inside 17 and 71 is not a match.
  EXPECT_EQ(RemoveDeletedUserSID(QStringLiteral(",17,71,"), 7), QStringLiteral(",17,71,"));
}

TEST_F(UserSessionTest, SigningInRemovesTheAccountFromThePendingRemovals) {
  // Must be in place before Login, which does the removal; the entry for 12 belongs to another
  // account and stays.
  fApp->SystemSettings().TempDeletedUserSID = QStringLiteral(",7,12,7,");
  fSession->Login(fUser.get());
  EXPECT_EQ(fApp->SystemSettings().TempDeletedUserSID, QStringLiteral(",12,"));
}

} // namespace
