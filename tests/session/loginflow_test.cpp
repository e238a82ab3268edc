// The whole road of a sign-in on the real account store and account object:
// the result stored with its token, an expired token leading to a new
// sign-in, a user's sign-out clearing the stored token so the next start
// does not sign in by itself (and the service forgets its token), and
// switching to another account.
#include "sessiontestapp.h"

#include "base/account/tquivetuser.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/tsystemsettings.h"
#include "base/store/quivet_userstore.h"
#include "session/loginsuccess.h"
#include "session/tqvuserlogin.h"
#include "session/tqvusersession.h"

#include <gtest/gtest.h>

namespace {

// Upper bound on the wait in SignIn. When it runs out SignIn returns nullptr, so a test has to
// check the pointer before using the account.
constexpr auto kWait = std::chrono::seconds(20);

// One service with its two accounts serves the whole suite, while the application, database file,
// store and session are new for each test. A stored token or last user therefore can't leak from
// one test into the next.
class LoginFlowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sService = new LocalNoteService;
    // A failed ASSERT returns from this function, so the accounts are not created on a service
    // that did not start. Both get the password "pw", the one SignIn sends.
    ASSERT_TRUE(sService->Start());
    for (const char *login : {"anna@example.org", "ben@example.org"})
      sService->Control("POST", QStringLiteral("/control/accounts"),
                        {{"login", login}, {"password", "pw"}});
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  // The order matters: the store and the session take the application's pointer, and MakeStore
  // opens fDBFile, so both must be set first. BaseAppData gets plain pointers, and the fixture
  // remains the owner.
  void SetUp() override {
    fApp = std::make_unique<SessionTestApp>(*sService);
    fDBFile = qvtest::makeTempDir(QStringLiteral("sdb")) + QStringLiteral("/Quivet.sdb");
    fStore = MakeStore();
    fSession = std::make_unique<TQVUserSession>(fApp.get());
    fApp->BaseAppData().UserStore = fStore.get();
    fApp->BaseAppData().UserSession = fSession.get();
    fApp->SystemSettings().CurrentUserSid = fApp->Sid;
  }
  // The plain pointers are cleared before their objects go, so the application data never points
  // at a destroyed store or session. fApp outlives both because they were built on it.
  void TearDown() override {
    fApp->BaseAppData().UserSession = nullptr;
    fApp->BaseAppData().UserStore = nullptr;
    fSession.reset();
    fStore.reset();
  }

  // Makes the test's live store, and for StoredToken a second one on the same file. The factory
  // captures the plain application pointer, so no store may outlive fApp.
  std::unique_ptr<TQVUserStore> MakeStore() {
    TQVBaseApp *app = fApp.get();
    auto store = std::make_unique<TQVUserStore>(
        app, nullptr, [app](TQVBaseUserStore *AStore) -> std::unique_ptr<TQVBaseQuivetUser> {
          return std::make_unique<TQuivetUser>(AStore, app, TQuivetUserServices{});
        });
    store->OpenUserDB(fDBFile);
    return store;
  }

  // Signs in through the controller and the application's success step.
  TQVBaseQuivetUser *SignIn(const QString &ALogin, bool AKeepLogin = true) {
    // The controller lives only for this call, so the success step has to run on it before the
    // return.
    TQVUserLogin login(fApp.get());
    login.SetIsKeepLogin(AKeepLogin);
    login.SetTimeoutMs(qvtest::kSignInTimeoutMs);
    // A LoginDone left from an earlier sign-in of the same test would end the wait below at once.
    fApp->Posts.clear();
    login.LoginQuivet(ALogin, QStringLiteral("pw"));
    if (!qvtest::waitUntil([this] { return fApp->Posted(qvplatform::QuivetAppCmd_LoginDone, 0); },
                           kWait))
      return nullptr;
    return DoOnLoginSuccess(*fApp, login);
  }

  // The token stored in the account's row, as the next start reads it.
  QString StoredToken(int64_t AUserID) {
    // A second store reads the file rather than the live account's memory. The "<no row>" answer
    // keeps a missing row apart from a row whose token was cleared, which gives an empty string.
    std::unique_ptr<TQVUserStore> fresh = MakeStore();
    TQVBaseQuivetUser *user = fresh->QuivetUserByUserID(nullptr, AUserID);
    return user ? user->AuthToken() : QStringLiteral("<no row>");
  }

  // The system settings as the next start loads them.
  TSystemSettings StoredSettings() {
    TSystemSettings settings;
    // The database object must outlive the ini, which reads through its plain pointer.
    std::unique_ptr<TSQLite3Database> db = fStore->OpenUserDB(fDBFile);
    TDBIni ini(db.get());
    LoadSystemSettings(settings, ini);
    return settings;
  }

  // Asks the service directly whether it still accepts a token. ETokenInvalid is swallowed because
  // the status code is the answer wanted here; other exceptions go on to fail the test.
  int TokenStatus(const QString &AToken) {
    THttpSession http(fApp.get());
    http.AddHeader(QStringLiteral("Authorization:") + AToken);
    try {
      http.Get(QStringLiteral("https://%1/v1/account/metadata?1").arg(sService->Host()));
    } catch (const ETokenInvalid &) {
    }
    return http.ResponseCode();
  }

  static inline LocalNoteService *sService = nullptr;
  // Declared before the application, so it is built first and destroyed last.
  qvplatform::UiDispatcher fUi;
  std::unique_ptr<SessionTestApp> fApp;
  QString fDBFile;
  std::unique_ptr<TQVUserStore> fStore;
  std::unique_ptr<TQVUserSession> fSession;
};

TEST_F(LoginFlowTest, ASignInReachesTheStoreAndTheSessionAndIsFoundAgainAtTheNextStart) {
  TQVBaseQuivetUser *anna = SignIn(QStringLiteral("anna@example.org"));
  ASSERT_TRUE(anna);
  EXPECT_EQ(fSession->CurrentUser(), anna);
  EXPECT_EQ(anna->LoginAccount(), QStringLiteral("anna@example.org"));
  EXPECT_EQ(anna->LoginType(), loginQuivet);
  EXPECT_EQ(TokenStatus(anna->AuthToken()), 200);
  EXPECT_EQ(StoredToken(anna->QuivetUserID()), anna->AuthToken());

  const TSystemSettings stored = StoredSettings();
  EXPECT_EQ(stored.LastLoginUserEntityID, anna->LocalID());
  fApp->SetSystemSettings(stored);
  // Set again because the loaded settings have just replaced the ones SetUp prepared.
  fApp->SystemSettings().CurrentUserSid = fApp->Sid;
  EXPECT_EQ(fSession->TryGetLastLoginQuivetUser(nullptr), anna);
  // Only the sid the application reports changes. The settings still hold "uid:1000", and the
  // mismatch hides the last user.
  fApp->Sid = QStringLiteral("uid:1001");
  EXPECT_EQ(fSession->TryGetLastLoginQuivetUser(nullptr), nullptr) << "another system user";
}

TEST_F(LoginFlowTest, AnExpiredTokenLeadsToANewSignInThatWorks) {
  TQVBaseQuivetUser *anna = SignIn(QStringLiteral("anna@example.org"));
  ASSERT_TRUE(anna);
  const QString old = anna->AuthToken();
  // With afterRequests at 0 the very next request with the token is refused, as the 401 below
  // confirms.
  sService->Control("POST", QStringLiteral("/control/token-expiry"),
                    {{"afterRequests", 0}, {"userId", qint64(anna->QuivetUserID())}});
  EXPECT_EQ(TokenStatus(old), 401);

  // What the sync does on a 401.
  anna->ClearAuthToken();
  // The sign-out is left to a timer task, which the test fires by hand instead of waiting. Task
  // returns nullptr if none is armed, and Fire needs a real task.
  fSession->ForceUserRelogin(anna, 2000);
  SessionTestApp::Fire(fApp->Task(QStringLiteral("UserRelogin")));
  EXPECT_EQ(fSession->CurrentUser(), nullptr);
  // Empty and not "<no row>": the account's row stays, only its token is gone.
  EXPECT_EQ(StoredToken(anna->QuivetUserID()), QString());

  EXPECT_EQ(SignIn(QStringLiteral("anna@example.org")), anna) << "the same account object";
  EXPECT_NE(anna->AuthToken(), old);
  EXPECT_EQ(TokenStatus(anna->AuthToken()), 200);
  EXPECT_EQ(StoredToken(anna->QuivetUserID()), anna->AuthToken());
}

TEST_F(LoginFlowTest, SigningOutClearsTheStoredTokenAndAnotherAccountCanSignIn) {
  TQVBaseQuivetUser *anna = SignIn(QStringLiteral("anna@example.org"));
  ASSERT_TRUE(anna);
  // Copied before the sign-out, so the service can still be asked about it afterwards.
  const QString token = anna->AuthToken();
  ASSERT_EQ(TokenStatus(token), 200);
  fSession->DoLogoutUserEvent();
  EXPECT_EQ(fSession->CurrentUser(), nullptr);
  EXPECT_EQ(StoredToken(anna->QuivetUserID()), QString());
  // Polled, unlike the local checks above, because the service may learn of the sign-out after the
  // call has returned.
  EXPECT_TRUE(qvtest::waitUntil([&] { return TokenStatus(token) == 401; }))
      << "the service forgets the token of a sign-out";
  EXPECT_EQ(StoredSettings().LastLoginUserEntityID, 0);
  EXPECT_EQ(fSession->TryGetLastLoginQuivetUser(nullptr), nullptr);

  TQVBaseQuivetUser *ben = SignIn(QStringLiteral("ben@example.org"));
  ASSERT_TRUE(ben);
  EXPECT_NE(ben, anna);
  EXPECT_EQ(fSession->CurrentUser(), ben);
  EXPECT_EQ(StoredSettings().LastLoginUserEntityID, ben->LocalID());
  EXPECT_EQ(StoredToken(anna->QuivetUserID()), QString()) << "anna stays signed out";
}

TEST_F(LoginFlowTest, TheKeepLoginChoiceIsOfferedAgainAtTheNextStart) {
  TQVBaseQuivetUser *anna = SignIn(QStringLiteral("anna@example.org"), false);
  ASSERT_TRUE(anna);
  TSystemSettings stored = StoredSettings();
  EXPECT_FALSE(stored.IsLastUserCheckAutoLogin);
  // A sign-in without keep login stores -1, while a sign-out stores 0, as the test above expects.
  EXPECT_EQ(stored.LastLoginUserEntityID, -1);
  EXPECT_EQ(StoredToken(anna->QuivetUserID()), QString()) << "no token kept without keep login";

  fSession->DoLogoutUserEvent();
  ASSERT_TRUE(SignIn(QStringLiteral("anna@example.org"), true));
  stored = StoredSettings();
  EXPECT_TRUE(stored.IsLastUserCheckAutoLogin);
  EXPECT_EQ(stored.LastLoginUserEntityID, anna->LocalID());
}

} // namespace
