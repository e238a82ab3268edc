// The notepad's sign-in answer handed to the command window through its
// socket by the notepad's own hand-off code: the answer signs in, and the
// file the notepad kept for the sign-in then becomes the account's note.
#include "app/tfrmconsole.h"

#include "notepad/tqvnotepadapp.h"
#include "platform/ipcmessages.h"
#include "platform/quivetappcmd.h"
#include "session/tqvuserlogin.h"

#include "import_fixture.h"

#include "outsidecall.h"
#include "signedinsession.h"

using namespace qvplatform;

namespace {

// Plays the notepad's side of a sign-in against a listening TfrmConsole and checks both the login
// that results and the file that follows it. The answer travels as WM_COPYDATA text, the console
// passes it to the login object, and OnLoginDone then puts the user into the session. Only from
// that point is a file accepted, so the order of answer first and file second is what the first
// test depends on. The second test sends answers directly and varies one condition at a time.
const QString kAnswer = QStringLiteral(
    R"({"userId":"4711","displayAccount":"pad@quivet.local","nickname":"pad","isVip":false,)"
    R"("totalQuota":100,"usedQuota":1,"token":"tok-4711"})");

class NotepadSignInTest : public ImportTest {
protected:
  // The session starts without a user, so the client counts as signed out until OnLoginDone runs.
  void SetUp() override {
    ImportTest::SetUp();
    fUser.ImportMgr = &fImporter;
    fApp.BaseAppData().UserSession = &fSession;
    fApp.BaseAppData().UIMgr = &fUI;
    fApp.UserLogin = &fLogin;
    // Stands in for the application's completion of the sign-in.
    fConsole.OnLoginDone = [this] {
      ++fLoginsDone;
      fSession.User = &fUser;
    };
    ASSERT_TRUE(fConsole.Listen());
  }
  // The import must finish before its manager is unhooked. The pointers are cleared because this
  // class's members are destroyed before the inherited application and user that point to them.
  void TearDown() override {
    ASSERT_TRUE(qvtest::waitUntil([this] { return !fImporter.Busy(); }));
    fApp.UserLogin = nullptr;
    fApp.BaseAppData().UIMgr = nullptr;
    fApp.BaseAppData().UserSession = nullptr;
    fUser.ImportMgr = nullptr;
    ImportTest::TearDown();
  }

  // Sends the UTF-8 text with two zero bytes after it; the result is the console's answer, 1 when
  // taken and 0 when refused.
  std::optional<int64_t> SendAnswer(const QString &AText) {
    return qvtest::SendFromOutside(WM_COPYDATA, QuivetAppData_LoginJson, 0,
                                   AText.toUtf8() + QByteArray(2, '\0'));
  }

  TNoteImportManager fImporter{&fApp, &fUser};
  qvtest::SignedInSession fSession{&fApp};
  TQVUserLogin fLogin{&fApp};
  TfrmConsole fConsole{fApp, fWindows};
  int fLoginsDone = 0;
};

TEST_F(NotepadSignInTest, TheNotepadsAnswerSignsInAndItsKeptFileFollows) {
  const QString path = File(QStringLiteral("待存.txt"), "kept for the sign-in\n");
  // The notepad runs through OffLoop, so this thread's loop stays free to answer its sends.
  const QString kept = qvtest::OffLoop<QString>([path] {
    TQVNotepadApp notepad;
    notepad.ShowUILoginWindow = [] { return true; };
    notepad.StartQuivet = [] { return false; };
    // An early success is reported through the returned string, which then fails the comparison
    // below.
    if (notepad.SaveFileToQuivet(path))
      return QStringLiteral("handed over before the sign-in");
    const QString delayed = notepad.DelaySaveFile();
    notepad.NotifyQuivetLoginUser(kAnswer);
    // Joins the kept path before and after the hand-over: the path, a bar, then nothing once the
    // file has been taken.
    return delayed + u'|' + notepad.DelaySaveFile();
  });
  EXPECT_EQ(kept, path + u'|') << "kept while nobody was signed in, then handed over";

  EXPECT_EQ(fLoginsDone, 1);
  const PRT_LoginUserInfo info = fLogin.GetLoginUserInfo();
  EXPECT_EQ(info->UserID, 4711);
  EXPECT_EQ(info->AuthToken, QStringLiteral("tok-4711"));
  EXPECT_EQ(fLogin.LoginType(), loginWeixin);
  EXPECT_TRUE(fLogin.IsKeepLogin()) << "another program's sign-in is kept";
  EXPECT_EQ(fApp.GetAppUIRunMode(), 2) << "the client stays in the tray";

  // The import goes on after the hand-over has been answered, so the note is looked up only once
  // the closing balloon has appeared.
  ASSERT_TRUE(qvtest::waitUntil([this] { return fUI.Balloons.size() == 1; }));
  PRT_Note note = NotesByTitle().value(QStringLiteral("待存.txt"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(Body(note), QStringLiteral("<p>kept for the sign-in</p>"));
}

TEST_F(NotepadSignInTest, OnlyAnAccountAnswerWhileNobodyIsSignedInSignsIn) {
  // Each answer fails for its own reason: no JSON, an array instead of an object, an errorCode
  // field even though it is 0, an empty, non-numeric or zero userId, and a missing token.
  for (const QString &answer : {
           QStringLiteral("not json"),
           QStringLiteral(R"(["userId","1"])"),
           QStringLiteral(R"({"errorCode":0,"userId":"1","token":"t"})"),
           QStringLiteral(R"({"userId":"","token":"t"})"),
           QStringLiteral(R"({"userId":"abc","token":"t"})"),
           QStringLiteral(R"({"userId":"0","token":"t"})"),
           QStringLiteral(R"({"userId":"12"})"),
       }) {
    EXPECT_EQ(SendAnswer(answer), std::optional<int64_t>(0)) << qPrintable(answer);
  }
  EXPECT_EQ(fLoginsDone, 0);
  EXPECT_EQ(fApp.GetAppUIRunMode(), 0);

  // The same valid answer is refused with a user set and taken once the user is cleared, so the
  // session alone makes the difference.
  fSession.User = &fUser;
  EXPECT_EQ(SendAnswer(kAnswer), std::optional<int64_t>(0)) << "an account is signed in";
  fSession.User = nullptr;
  EXPECT_EQ(SendAnswer(kAnswer), std::optional<int64_t>(1));
  ASSERT_TRUE(qvtest::waitUntil([this] { return fLoginsDone == 1; }));
}

} // namespace
