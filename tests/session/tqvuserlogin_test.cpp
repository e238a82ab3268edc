// Sign-in and registration against the local note service: success, each
// failure the dialog must show (the service's errorCode, a page that is not
// JSON, a user id of 0 or not a number, no answer before the time-out), the
// credentials kept out of the address, one attempt at a time, and the
// answer that arrives by message.
#include "sessiontestapp.h"

#include "session/tqvuserlogin.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Upper bound on the wait for an attempt to end; the controller's own time-out is set apart from
// it in MakeLogin.
constexpr auto kLoginWait = std::chrono::seconds(45);

// An attempt ends in one of two ways: the failure callback fills fFailure, or the controller posts
// LoginDone to the application. Finished watches both, and the tests then read the controller's
// state. The service and its account are shared by the suite; the controller is new for each test.
class UserLoginTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sService = new LocalNoteService;
    ASSERT_TRUE(sService->Start());
    // The password holds a space, &, +, % and letters outside ASCII, all of which change if the
    // request body is not encoded properly. A successful sign-in shows that they arrive intact.
    sService->Control("POST", QStringLiteral("/control/accounts"),
                      {{"login", "anna@example.org"}, {"password", "s3cret &+% 密码"}});
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  void SetUp() override {
    sService->ClearFaults();
    sService->ClearLog();
    fApp = std::make_unique<SessionTestApp>(*sService);
    fLogin = MakeLogin();
    // Copies the error, so the test can read it after the callback has returned.
    fLogin->SetOnLoginFail([this](PLoginError AError) { fFailure = *AError; });
  }
  void TearDown() override { sService->ClearFaults(); }

  // Makes a controller without a failure callback, so a test that needs a second one can attach
  // its own.
  std::unique_ptr<TQVUserLogin> MakeLogin() const {
    auto login = std::make_unique<TQVUserLogin>(fApp.get());
    login->SetTimeoutMs(qvtest::kSignInTimeoutMs);
    return login;
  }

  // Waits until the attempt has ended one way or the other.
  bool Finished() {
    return qvtest::waitUntil(
        [this] { return fFailure || fApp->Posted(qvplatform::QuivetAppCmd_LoginDone, 0); },
        kLoginWait);
  }
  // Both marks of an ended attempt are reset first; a LoginDone or failure left from an earlier
  // one would end the wait at once. A failed ASSERT here leaves only the helper, not the test.
  void SignIn(const QString &AUser, const QString &APassword) {
    fApp->Posts.clear();
    fFailure.reset();
    fLogin->LoginQuivet(AUser, APassword);
    ASSERT_TRUE(Finished());
  }

  static inline LocalNoteService *sService = nullptr;
  qvplatform::UiDispatcher fUi;
  std::unique_ptr<SessionTestApp> fApp;
  std::unique_ptr<TQVUserLogin> fLogin;
  std::optional<TLoginError> fFailure;
};

TEST_F(UserLoginTest, SignInFillsTheAccountAndPostsLoginDoneWithCredentialsOnlyInTheBody) {
  fLogin->SetIsKeepLogin(true);
  SignIn(QStringLiteral("anna@example.org"), QStringLiteral("s3cret &+% 密码"));

  // Stops here on a failure, since the account fields below are filled by a successful answer.
  ASSERT_FALSE(fFailure) << fFailure->Message.toStdString();
  EXPECT_EQ(fLogin->LoginStatus(), loginSuccess);
  const TRT_LoginUserInfo &info = *fLogin->GetLoginUserInfo();
  EXPECT_GT(info.UserID, 0);
  EXPECT_EQ(info.UserIDStr, QString::number(info.UserID));
  EXPECT_EQ(info.LoginAccount, QStringLiteral("anna@example.org"));
  EXPECT_EQ(info.Name, QStringLiteral("anna@example.org"));
  EXPECT_FALSE(info.AuthToken.isEmpty());
  EXPECT_TRUE(info.IsKeepLogin);

  const QJsonArray log = ServiceLog(*sService);
  // The log was cleared in SetUp, so the one entry is the sign-in itself and no second request
  // could have carried the credentials.
  ASSERT_EQ(log.size(), 1);
  const QJsonObject request = log.at(0).toObject();
  EXPECT_EQ(request.value(u"path").toString(), QStringLiteral("/service/authenticate"));
  EXPECT_FALSE(request.value(u"query").toString().contains(QStringLiteral("password")));
  EXPECT_FALSE(request.value(u"query").toString().contains(QStringLiteral("anna")));
}

// One row of the failure table. The fault leaves out the path, which the test adds, and code and
// message are what the dialog has to receive. The name becomes part of the test's name, so it must
// be unique and made of letters and digits.
struct FailureCase {
  const char *name;
  const char *user;
  const char *password;
  QJsonObject fault; // answers in place of the service when not empty
  int32_t code;
  const char *message;
};

// Inherits the whole fixture and adds the parameter. It is a suite of its own, so the inherited
// set-up starts another service for it.
class UserLoginFailureTest : public UserLoginTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UserLoginFailureTest, FailureReachesTheDialogWithItsCodeAndText) {
  const FailureCase &c = GetParam();
  if (!c.fault.isEmpty()) {
    // A copy, because the parameter is const and the rule still needs its path.
    QJsonObject rule = c.fault;
    rule.insert(u"path", QStringLiteral("^/service/authenticate$"));
    sService->AddFault(rule);
  }
  // Only the hanging answer waits for the time-out.
  if (c.fault.value(u"hang").toBool())
    fLogin->SetTimeoutMs(1000);
  // The texts are UTF-8 literals, some with Chinese characters, so they are decoded explicitly.
  SignIn(QString::fromUtf8(c.user), QString::fromUtf8(c.password));

  ASSERT_TRUE(fFailure);
  EXPECT_EQ(fLogin->LoginStatus(), loginFail);
  EXPECT_EQ(fFailure->Code, c.code);
  EXPECT_EQ(fFailure->Message, QString::fromUtf8(c.message));
  EXPECT_FALSE(fApp->Posted(qvplatform::QuivetAppCmd_LoginDone, 0));
  // The network flag must be set exactly when the message is the network one. In the table that is
  // the row without an answer; a bad page or a refused password leaves it false.
  EXPECT_EQ(fLogin->GetIsNetworkError(),
            QString::fromUtf8(c.message) == QString::fromUtf8(TQVUserLogin::NetworkErrorMessage));
}

// The first two rows get the service's own refusal, code 1. Answers that can't be read as JSON
// give code 0 and a fixed text, while errorCode 5 passes its code and message through unchanged. A
// user id of 0 or "abc" fails even though a token came with it. The last row uses the right
// password, so only the missing answer can make it fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserLoginFailureTest,
    ::testing::Values(
        FailureCase{"WrongPassword", "anna@example.org", "wrong", {}, 1, "用户名或密码错误"},
        FailureCase{"UnknownUser", "nobody@example.org", "x", {}, 1, "用户名或密码错误"},
        FailureCase{"NotJson",
                    "anna@example.org",
                    "x",
                    {{"body", "<html>bad gateway</html>"}, {"contentType", "text/html"}},
                    0,
                    "沃叶用户帐号认证失败。"},
        FailureCase{"ServerErrorPage",
                    "anna@example.org",
                    "x",
                    {{"status", 500}, {"body", "Internal Server Error 1"}},
                    0,
                    "沃叶用户帐号认证失败。"},
        FailureCase{"ErrorCode",
                    "anna@example.org",
                    "x",
                    {{"body", R"({"errorCode":5,"message":"帐号已冻结"})"}},
                    5,
                    "帐号已冻结"},
        FailureCase{"UserIdZero",
                    "anna@example.org",
                    "x",
                    {{"body", R"({"userId":0,"displayAccount":"anna@example.org","token":"t"})"}},
                    0,
                    "登录失败"},
        FailureCase{"UserIdNotANumber",
                    "anna@example.org",
                    "x",
                    {{"body", R"({"userId":"abc","token":"t"})"}},
                    0,
                    "登录失败"},
        FailureCase{"NoAnswerBeforeTheTimeOut",
                    "anna@example.org",
                    "s3cret &+% 密码",
                    {{"hang", true}},
                    0,
                    "网络通信错误，请重试。"}),
    [](const auto &AInfo) { return std::string(AInfo.param.name); });

TEST_F(UserLoginTest, ASecondSignInWhileOneRunsChangesNothing) {
  // The held answer keeps the first attempt running for as long as the test needs it.
  const int rule = sService->AddFault({{"path", "^/service/authenticate$"}, {"hang", true}});
  // The wrong password goes first and the right one second, so the outcome tells which attempt was
  // answered.
  fLogin->LoginQuivet(QStringLiteral("anna@example.org"), QStringLiteral("wrong"));
  // Without this wait the second call could come before the first request has reached the service.
  ASSERT_TRUE(WaitHung(*sService, 1));
  fLogin->LoginQuivet(QStringLiteral("anna@example.org"), QStringLiteral("s3cret &+% 密码"));
  EXPECT_TRUE(fLogin->IsBusy());
  sService->Control("POST", QStringLiteral("/control/release?id=%1").arg(rule));
  ASSERT_TRUE(Finished());

  EXPECT_EQ(fFailure->Code, 1); // the first attempt's answer, not the second's
  // The second call sent no request of its own.
  EXPECT_EQ(ServiceLog(*sService).size(), 1);
}

TEST_F(UserLoginTest, RegistrationMakesTheAccountOnceAndTheSecondTimeFails) {
  fLogin->RegisterQuivet(QStringLiteral("ben@example.org"), QStringLiteral("pw-ben"));
  ASSERT_TRUE(Finished());
  ASSERT_FALSE(fFailure);
  // A registration fills UniqueName and leaves LoginAccount empty, unlike a sign-in, which fills
  // LoginAccount.
  EXPECT_EQ(fLogin->GetLoginUserInfo()->UniqueName, QStringLiteral("ben@example.org"));
  EXPECT_TRUE(fLogin->GetLoginUserInfo()->LoginAccount.isEmpty());
  EXPECT_GT(fLogin->GetLoginUserInfo()->UserID, 0);

  // A second controller with its own failure variable, so this result can't be mixed up with the
  // first registration's.
  auto again = MakeLogin();
  std::optional<TLoginError> failure;
  again->SetOnLoginFail([&failure](PLoginError AError) { failure = *AError; });
  again->RegisterQuivet(QStringLiteral("ben@example.org"), QStringLiteral("other"));
  ASSERT_TRUE(qvtest::waitUntil([&failure] { return failure.has_value(); }, kLoginWait));
  // A name already taken gives code 2, apart from the 1 of a wrong password.
  EXPECT_EQ(failure->Code, 2);

  // The new account signs in with its password.
  SignIn(QStringLiteral("ben@example.org"), QStringLiteral("pw-ben"));
  EXPECT_EQ(fLogin->LoginStatus(), loginSuccess);
}

// Calls the parser directly, without service or controller. The id is the string "0" here, where
// the failure table has the number 0; both have to be refused.
TEST(LoginAnswer, ARegistrationWithUserIdZeroFails) {
  const TLoginResult result =
      ParseLoginAnswer(R"({"userId":"0","displayAccount":"c@example.org"})",
                       QStringLiteral("c@example.org"), TLoginAnswerKind::Registration);
  EXPECT_EQ(result.Status, loginFail);
  EXPECT_EQ(result.Error.Message, QString::fromUtf8(TQVUserLogin::ZeroUserIdMessage));
}

// An answer by message: accepted only while a sign-in by page waits, only for
// its account, and only once.
TEST_F(UserLoginTest, AnAnswerByMessageIsTakenOnlyForThePendingSignIn) {
  // The ids come as strings, and "41" must be read as the number 41.
  const QString anna =
      QStringLiteral(R"({"userId":"41","displayAccount":"anna@example.org","token":"tk"})");
  const QString other =
      QStringLiteral(R"({"userId":"42","displayAccount":"eve@example.org","token":"te"})");

  EXPECT_FALSE(fLogin->CheckLoginResponseJson(anna)) << "no sign-in is pending";

  // The sign-in by page now waits for this account, so only an answer that names it may be taken.
  fLogin->BeginLoginByPage(loginWeixin, QStringLiteral("anna@example.org"));
  EXPECT_FALSE(fLogin->CheckLoginResponseJson(other)) << "a reply for another user";
  EXPECT_FALSE(fLogin->CheckLoginResponseJson(
      QStringLiteral(R"({"userId":0,"displayAccount":"anna@example.org"})")));
  // This refusal and the other three leave the sign-in pending, or the good answer two lines below
  // could not be taken.
  EXPECT_FALSE(fLogin->CheckLoginResponseJson(QStringLiteral(R"({"errorCode":3})")));
  EXPECT_FALSE(fLogin->CheckLoginResponseJson(QStringLiteral("not json")));
  ASSERT_TRUE(fLogin->CheckLoginResponseJson(anna));
  EXPECT_EQ(fLogin->GetLoginUserInfo()->UserID, 41);
  // The answer itself names no login type; it comes from BeginLoginByPage.
  EXPECT_EQ(fLogin->GetLoginUserInfo()->LoginType, loginWeixin);
  EXPECT_EQ(fLogin->GetLoginUserInfo()->UniqueName, QStringLiteral("anna@example.org"));
  // Taking the answer ended the wait, so the very same text is now refused.
  EXPECT_FALSE(fLogin->CheckLoginResponseJson(anna)) << "taken once only";

  // No account is given this time, so there is nothing to compare the answer with and another
  // user's is accepted.
  fLogin->BeginLoginByPage(loginQQ);
  EXPECT_TRUE(fLogin->CheckLoginResponseJson(other)) << "a page that names no account";
}

TEST_F(UserLoginTest, AnAnswerByMessageIsRefusedWhileASignInAttemptRuns) {
  const int rule = sService->AddFault({{"path", "^/service/authenticate$"}, {"hang", true}});
  fLogin->LoginQuivet(QStringLiteral("anna@example.org"), QStringLiteral("wrong"));
  ASSERT_TRUE(WaitHung(*sService, 1));
  // Refused although it names the same account as the running attempt.
  EXPECT_FALSE(fLogin->CheckLoginResponseJson(
      QStringLiteral(R"({"userId":"41","displayAccount":"anna@example.org"})")));
  // Releases the held answer so that the attempt ends by itself, which also shows that the refused
  // message did not disturb it.
  sService->Control("POST", QStringLiteral("/control/release?id=%1").arg(rule));
  ASSERT_TRUE(Finished());
}

} // namespace
