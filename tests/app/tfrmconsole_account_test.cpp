// The command window's codes that act on the signed-in account and on the
// session: each reaches its receiver with its argument, only while somebody
// is signed in unless it acts for everyone, and a code's subject that is
// missing (no UI manager) costs nothing.
#include "app/tfrmconsole.h"

#include "base/bases/tqvbaseapp.h"
#include "platform/quivetappcmd.h"
#include "platform/uidispatcher.h"
#include "signedinsession.h"
#include "stubquivetuser.h"
#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qvplatform;

namespace {

class ConsoleApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
};

// Everything the codes ask of the account and the session, in order.
QStringList gCalls;

class RecordingUser : public StubQuivetUser {
public:
  RecordingUser() : StubQuivetUser(nullptr) {}
  void SyncQuivetSubmitNote(int32_t AId, PRT_Note, PAttachNodeList) override {
    gCalls << QStringLiteral("submit note %1").arg(AId);
  }
  void SyncQuivetSubmitCategory(int32_t AId, PRT_Category) override {
    gCalls << QStringLiteral("submit category %1").arg(AId);
  }
  void StopSyncQuivet() override { gCalls << QStringLiteral("stop sync"); }
};

class RecordingSession : public qvtest::SignedInSession {
public:
  using SignedInSession::SignedInSession;
  void DoLogoutUserEvent() override { gCalls << QStringLiteral("sign out"); }
  void DoCheckLockOnMin() override { gCalls << QStringLiteral("lock on minimise"); }
};

// The command window of an application whose session records what reaches
// it; a test signs the account in by setting session.User.
class ConsoleAccountCommands : public ::testing::Test {
protected:
  ConsoleAccountCommands() { app.BaseAppData().UserSession = &session; }
  ~ConsoleAccountCommands() override { app.BaseAppData().UserSession = nullptr; }

  UiDispatcher ui;
  WindowRegistry windows{ui};
  ConsoleApp app;
  TfrmConsole console{app, windows};
  RecordingSession session{&app};
  RecordingUser user;
};

TEST_F(ConsoleAccountCommands, EachCodeReachesItsReceiver) {
  const auto run = [&](uint32_t ACode, int64_t ALParam) {
    gCalls.clear();
    EXPECT_EQ(windows.sendMessage(console.Handle(), {QuivetAppCmd, ACode, ALParam, {}}), 0);
    return gCalls;
  };
  const struct {
    uint32_t code;
    int64_t lParam;
    QStringList signedIn;
    QStringList nobody;
  } cases[] = {
      {QuivetAppCmd_Logout, 0, {QStringLiteral("sign out")}, {}},
      {QuivetAppCmd_StopSync, 0, {QStringLiteral("stop sync")}, {}},
      {QuivetAppCmd_SubmitNote, 41, {QStringLiteral("submit note 41")}, {}},
      {QuivetAppCmd_SubmitCategory, 7, {QStringLiteral("submit category 7")}, {}},
      // Acts for everyone: the session decides.
      {QuivetAppCmd_CheckLockOnMin,
       0,
       {QStringLiteral("lock on minimise")},
       {QStringLiteral("lock on minimise")}},
      // No UI manager: nothing to show, nothing fails.
      {QuivetAppCmd_ShowToolBar, 0, {}, {}},
      {QuivetAppCmd_HideToolBar, 0, {}, {}},
      {QuivetAppCmd_NewNote, 0, {}, {}},
      {QuivetAppCmd_HotKeyNewNote, 0, {}, {}},
      {QuivetAppCmd_HotKeySearch, 0, {}, {}},
      {QuivetAppCmd_SwitchFunctionForm, 0, {}, {}},
      {QuivetAppCmd_CaptureScreen, 0, {}, {}},
      {QuivetAppCmd_DeleteNoteBookmark, 3, {}, {}},
      {QuivetAppCmd_UpdateReady, 11, {}, {}},
      {QuivetAppCmd_ShowHint, 0, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    session.User = &user;
    EXPECT_EQ(run(c.code, c.lParam), c.signedIn);
    session.User = nullptr;
    EXPECT_EQ(run(c.code, c.lParam), c.nobody);
  }
}

// Send-To files from another copy are queued like the notepad's: only an
// existing file, and only for a signed-in account.
TEST_F(ConsoleAccountCommands, ASendToFileIsTakenOnlyForAnAccount) {
  const QString file = qvtest::makeTempDir() + QStringLiteral("/sent.txt");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  }
  const auto sendTo = [&](const QString &APath) {
    return windows.sendMessage(console.Handle(), {WM_COPYDATA, QuivetAppData_SendToFile, 0, APath});
  };
  EXPECT_EQ(sendTo(file), 0) << "nobody signed in";
  session.User = &user;
  EXPECT_EQ(sendTo(file + QStringLiteral(".gone")), 0);
  EXPECT_EQ(sendTo(file), 1);
}

} // namespace
