// The command window inside the process: the commands that act without an
// account, and the reading of texts from outside.
#include "app/tfrmconsole.h"

#include "base/bases/tqvbaseapp.h"
#include "exchange/quivet_mailexchangefile.h"
#include "outsidecall.h"
#include "platform/ipcmessages.h"
#include "platform/quivetappcmd.h"
#include "platform/uidispatcher.h"
#include "session/tqvusersession.h"
#include "stubquivetuser.h"
#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qvplatform;

namespace {

// Drives the command window with posted and directly sent messages, then checks which callbacks
// ran or what the window answered. SpyApp notes the shutdown timeout instead of starting a
// monitor. Posted commands are handled later, so a test waits for a callback's counter, while
// sendMessage returns the answer itself. Tests that need a session place a local one in
// BaseAppData and take the pointer out again before that local dies, because the fixture's
// application outlives it.
class SpyApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  void StartShutDownMonitor(uint32_t ATimeOut) override { MonitorTimeOut = ATimeOut; }
  uint32_t MonitorTimeOut = 0;
};

class TfrmConsoleTest : public ::testing::Test {
protected:
  TfrmConsoleTest() {
    fConsole.OnTerminate = [this] { ++fTerminated; };
    fConsole.OnShowLogin = [this] { ++fLoginShown; };
  }

  // The order of these members matters: fWindows is built on fUi, and fConsole on fApp and
  // fWindows, so each is made before its user and destroyed after it.
  UiDispatcher fUi;
  WindowRegistry fWindows{fUi};
  SpyApp fApp;
  TfrmConsole fConsole{fApp, fWindows};
  int fTerminated = 0;
  int fLoginShown = 0;
};

TEST_F(TfrmConsoleTest, IsTheApplicationsCommandWindow) {
  EXPECT_NE(fConsole.Handle(), 0u);
  EXPECT_EQ(fApp.CommandWindow(), fConsole.Handle());
}

TEST_F(TfrmConsoleTest, ShutDownArmsTheTwoSecondMonitorBeforeEndingTheLoop) {
  fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_ShutDown, 0);
  ASSERT_TRUE(qvtest::waitUntil([this] { return fTerminated == 1; }));
  // Read once OnTerminate has been seen: 2000 ms shows that the monitor was armed by then, while
  // the initial 0 would mean it was not.
  EXPECT_EQ(fApp.MonitorTimeOut, 2000u);
}

TEST_F(TfrmConsoleTest, ShowNotesWithNobodySignedInAsksForTheSignIn) {
  fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_ShowNotes, 0);
  ASSERT_TRUE(qvtest::waitUntil([this] { return fLoginShown == 1; }));
  EXPECT_EQ(
      fWindows.sendMessage(fConsole.Handle(), {QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0, {}}),
      1)
      << "no session object";
}

TEST_F(TfrmConsoleTest, ASignInCompletesOnlyWhileNobodyIsSignedIn) {
  int done = 0, shown = 0;
  fConsole.OnLoginDone = [&done] { ++done; };
  fConsole.OnShowMainForm = [&shown] { ++shown; };
  TQVUserSession session(&fApp);
  fApp.BaseAppData().UserSession = &session;
  // Posted ahead of LoginDone so that, with posts handled in order, it has been dealt with by the
  // time done reaches 1. Otherwise shown == 0 could merely mean "not yet".
  fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_ShowMainForm, 0);
  fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_LoginDone, 0);
  ASSERT_TRUE(qvtest::waitUntil([&done] { return done == 1; }));
  EXPECT_EQ(shown, 0) << "no account, no account window";

  StubQuivetUser user(nullptr);
  session.SetCurrentUser(&user);
  // The order is now reversed: ShowMainForm comes last and marks the point at which this LoginDone
  // must have been handled without raising done.
  fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_LoginDone, 0);
  fApp.PostMessage(QuivetAppCmd, QuivetAppCmd_ShowMainForm, 0);
  ASSERT_TRUE(qvtest::waitUntil([&shown] { return shown == 1; }));
  EXPECT_EQ(done, 1) << "a second answer never replaces the signed-in account";
  EXPECT_EQ(fWindows.sendMessage(fConsole.Handle(), {QuivetAppCmd, QuivetAppCmd_Sync, 1, {}}), 0)
      << "an account without a sync agent syncs nothing";
  // The user and the session are locals, so both pointers are cleared before the locals are
  // destroyed at the end of the test.
  session.SetCurrentUser(nullptr);
  fApp.BaseAppData().UserSession = nullptr;
}

TEST_F(TfrmConsoleTest, ACopyDataTextEndsAtItsFirstNulOrItsLastByte) {
  // The explicit length 7 keeps both NULs in the array: five characters of text and two NULs, of
  // which the first ends the text.
  EXPECT_EQ(TfrmConsole::CopyDataText(QByteArray("1;5,6\0\0", 7)), QStringLiteral("1;5,6"));
  EXPECT_EQ(TfrmConsole::CopyDataText(QByteArray("无结尾")), QStringLiteral("无结尾"));
  EXPECT_EQ(TfrmConsole::CopyDataText(QByteArray()), QString());
}

TEST_F(TfrmConsoleTest, AMailHandedOverWithNobodySignedInFailsInsteadOfVanishing) {
  ASSERT_TRUE(fConsole.Listen());
  QString error;
  const QString folder = NewMailExchangeFolder(error);
  ASSERT_FALSE(folder.isEmpty()) << qPrintable(error);
  // The name is joined without a separator, so the folder text has to end in one already.
  QFile xml(folder + kMailExchangeFileName);
  ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
  xml.write(WriteMailExchangeXml({QStringLiteral("subject"), QStringLiteral("<p>body</p>"), {}}));
  // Closing flushes the XML, so the file is whole before its path is handed over.
  xml.close();
  QByteArray path = xml.fileName().toUtf8();
  path.append('\0');

  const std::optional<int64_t> result =
      qvtest::SendFromOutside(QVAutomationCall, QVOutlookServices_Import, QVSource_Outlook, path);
  ASSERT_TRUE(result.has_value()) << "the add-in's call is let in";
  // The cast to int32_t makes 0x80004005 negative, and widening keeps the sign: the expected value
  // is -2147467259, not 2147500037.
  EXPECT_EQ(*result, int64_t(int32_t(0x80004005))) << "E_FAIL, never a success";
}

} // namespace

// The note list's picks reach the main window's editor by ids, and only
// while an account is signed in.
TEST_F(TfrmConsoleTest, EditNoteMessagesHandTheIdsOnWhileSignedIn) {
  std::vector<std::pair<int32_t, int32_t>> asked;
  fConsole.OnEditNote = [&asked](int32_t AEditor, int32_t ANote) {
    asked.emplace_back(AEditor, ANote);
  };
  TQVUserSession session(&fApp);
  fApp.BaseAppData().UserSession = &session;
  // Sent while the session has no current user, so 12 must not show up in asked.
  fWindows.sendMessage(fConsole.Handle(), {QuivetAppEditNote, 0, 12, {}});
  StubQuivetUser user(nullptr);
  session.SetCurrentUser(&user);
  fWindows.sendMessage(fConsole.Handle(), {QuivetAppEditNote, 0, 41, {}});
  // Zero ids are passed on as the pair (0, 0), not dropped.
  fWindows.sendMessage(fConsole.Handle(), {QuivetAppEditNoteByID, 0, 0, {}});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(0, 41)) << "nobody signed in: dropped";
  EXPECT_EQ(asked[1], std::make_pair(0, 0));
  session.SetCurrentUser(nullptr);
  fApp.BaseAppData().UserSession = nullptr;
}
