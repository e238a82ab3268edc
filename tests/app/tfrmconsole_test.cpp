// The command window inside the process: the commands that act without an
// account, and the reading of texts from outside.
#include "app/tfrmconsole.h"

#include "base/bases/tqvbaseapp.h"
#include "platform/quivetappcmd.h"
#include "platform/uidispatcher.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace qvplatform;

namespace {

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

TEST_F(TfrmConsoleTest, ACopyDataTextEndsAtItsFirstNulOrItsLastByte) {
  EXPECT_EQ(TfrmConsole::CopyDataText(QByteArray("1;5,6\0\0", 7)), QStringLiteral("1;5,6"));
  EXPECT_EQ(TfrmConsole::CopyDataText(QByteArray("无结尾")), QStringLiteral("无结尾"));
  EXPECT_EQ(TfrmConsole::CopyDataText(QByteArray()), QString());
}

} // namespace
