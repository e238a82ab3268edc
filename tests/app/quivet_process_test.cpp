// The built client run for real: one copy per session, maintenance switches
// handed to the running copy, the command window reached from outside only
// with what other programs may send, and the missing-environment stop.
#include "base/settings/quivet_folders.h"
#include "base/settings/tsystemsettings.h"
#include "platform/ipcwindow.h"
#include "platform/quivetappcmd.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

using namespace qvplatform;

namespace {

class QuivetProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A copy of the program in a folder of its own, so that only the data
    // root decides what its environment holds (nothing of the build's
    // folder lies beside it).
    fProgram = qvtest::makeTempDir(QStringLiteral("bin")) + QStringLiteral("/quivet");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUIVET_PATH), fProgram));
    fRoot = fPath.EnsureV90AppDataRootPath();
    fLibrary = fPath.GetChromiumCoreFileUrl(fRoot + QStringLiteral("AppData/"));
    fEditorPage = fPath.GetQVV90AppVerDataPath() + QStringLiteral("Editor/editorc.html");
    SetEnvironment(true);
  }

  void TearDown() override {
    if (fFirst.state() != QProcess::NotRunning) {
      fFirst.kill();
      fFirst.waitForFinished();
    }
  }

  void SetEnvironment(bool AComplete) {
    for (const QString &file : {fLibrary, fEditorPage}) {
      if (!AComplete) {
        QFile::remove(file);
        continue;
      }
      ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
  }

  static void Prepare(QProcess &AProcess) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    AProcess.setProcessEnvironment(env);
    AProcess.setProcessChannelMode(QProcess::ForwardedChannels);
  }

  // Starts the first copy and waits for its command window.
  void StartFirst() {
    Prepare(fFirst);
    fFirst.start(fProgram, {});
    ASSERT_TRUE(fFirst.waitForStarted());
    ASSERT_TRUE(qvtest::waitUntil([this] {
      fWindow = IpcWindow::find(kQuivetApplicationClass);
      return fWindow != nullptr || fFirst.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(fWindow) << "the first copy ended";
  }

  // Runs another copy to its end; its exit code, or -1 when it hangs.
  int RunAnother(const QStringList &AArguments) {
    QProcess other;
    Prepare(other);
    other.start(fProgram, AArguments);
    if (!other.waitForFinished(30000)) {
      other.kill();
      other.waitForFinished();
      return -1;
    }
    return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
  }

  bool FirstEnds() {
    return qvtest::waitUntil([this] { return fFirst.state() == QProcess::NotRunning; });
  }

  QString LogText() const {
    QFile log(fPathLog());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }
  QString fPathLog() const { return const_cast<TQVAppPath &>(fPath).AppV9LogFilename(); }

  TSystemSettings fSettings;
  TQVAppPath fPath{[] { return QStringLiteral(QUIVET_VERSION); }, &fSettings};
  QString fProgram, fRoot, fLibrary, fEditorPage;
  QProcess fFirst;
  std::unique_ptr<IpcWindow> fWindow;
};

TEST_F(QuivetProcessTest, ASecondCopyHandsOverAndEndsAndUpdateShutsTheFirstDown) {
  ASSERT_NO_FATAL_FAILURE(StartFirst());
  EXPECT_EQ(fWindow->send(QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0), 2)
      << "a session, nobody signed in";

  EXPECT_EQ(RunAnother({}), 0);
  EXPECT_EQ(RunAnother({QStringLiteral("win7quivet_sync")}), 0);
  // "uninstallstat" is matched before "uninstall": it posts nothing.
  EXPECT_EQ(RunAnother({QStringLiteral("-UninstallStat")}), 0);
  EXPECT_EQ(fWindow->send(QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0), 2)
      << "the first copy still serves";

  EXPECT_EQ(RunAnother({QStringLiteral("-UPDATE")}), 0);
  ASSERT_TRUE(FirstEnds());
  EXPECT_EQ(fFirst.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fFirst.exitCode(), 0);
  const QString log = LogText();
  EXPECT_TRUE(log.contains(QStringLiteral("TQVApp.Run begin")));
  EXPECT_TRUE(log.contains(QStringLiteral("TQVApp.Finalize end"))) << "an orderly end";
  EXPECT_TRUE(QFileInfo::exists(fPath.AppV90SystemDBFilename())) << "settings saved";

  // The class is free again: a new copy starts as the first one.
  ASSERT_NO_FATAL_FAILURE(StartFirst());
  EXPECT_EQ(fWindow->send(QuivetAppCmd, QuivetAppCmd_ShutDown, 0), 0);
  EXPECT_TRUE(FirstEnds());
}

TEST_F(QuivetProcessTest, TheEndOfTheSessionEndsInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartFirst());
  ASSERT_EQ(::kill(pid_t(fFirst.processId()), SIGTERM), 0);
  ASSERT_TRUE(FirstEnds());
  EXPECT_EQ(fFirst.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(fFirst.exitCode(), 0);
  EXPECT_TRUE(LogText().contains(QStringLiteral("TQVApp.Finalize end")));
}

TEST_F(QuivetProcessTest, AMaintenanceRunOpensNoWindow) {
  EXPECT_EQ(RunAnother({QStringLiteral("forget")}), 0);
  EXPECT_EQ(IpcWindow::find(kQuivetApplicationClass), nullptr);
  EXPECT_TRUE(LogText().contains(QStringLiteral("App Param1: forget")));
}

TEST_F(QuivetProcessTest, OnlyWhatOtherProgramsSendIsLetIn) {
  ASSERT_NO_FATAL_FAILURE(StartFirst());
  // In-process messages, codes nobody outside sends, and texts longer than
  // their sender's buffer are refused (a send answers 0).
  EXPECT_EQ(fWindow->send(QuivetAppEditNoteByID, 1, 1), 0);
  EXPECT_EQ(fWindow->send(QuivetAppCmd, 999, 0), 0);
  EXPECT_EQ(fWindow->send(QuivetAppCmd, QuivetAppCmd_ShowOrLogin, 0), 0);
  EXPECT_EQ(fWindow->send(WM_COPYDATA, QuivetAppData_SendToFile, 0, QByteArray(300, 'a')), 0);
  // Admitted messages for subsystems that are not there are ignored.
  EXPECT_EQ(fWindow->send(WM_COPYDATA, QuivetAppData_SearchResult, 0, QByteArray("1;0\0\0", 5)), 0);
  EXPECT_TRUE(fWindow->post(QuivetAppCmd, QuivetAppCmd_ShowNotes, 0));
  EXPECT_EQ(fWindow->send(QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0), 2)
      << "still serving after everything refused";
  EXPECT_EQ(fFirst.state(), QProcess::Running);
}

TEST_F(QuivetProcessTest, AMissingEditorPageStopsTheStartWithAMessage) {
  QFile::remove(fEditorPage);
  QProcess lone;
  Prepare(lone);
  lone.start(fProgram, {});
  ASSERT_TRUE(lone.waitForStarted());
  // The message box waits for a person; the log tells what is missing.
  EXPECT_TRUE(qvtest::waitUntil([this] { return LogText().contains(fEditorPage); }));
  EXPECT_EQ(IpcWindow::find(kQuivetApplicationClass), nullptr) << "no command window";
  lone.kill();
  lone.waitForFinished();
}

TEST_F(QuivetProcessTest, TheFirstWindowFollowsTheEnvironmentCheck) {
  QFile::remove(fPathLog()); // earlier runs of this suite wrote to it
  ASSERT_NO_FATAL_FAILURE(StartFirst());
  EXPECT_TRUE(qvtest::waitUntil(
      [this] { return LogText().contains(QStringLiteral("[TQVApp.ShowStartForm]")); }));
  EXPECT_FALSE(LogText().contains(QStringLiteral("environment missing")));
}

#ifdef QVTEST_BROWSER_MODULE
// The build's own layout: the engine module in add-ons/chromium beside the
// program, the dialog files in Themes beside it.
TEST_F(QuivetProcessTest, TheBuildsEngineModulePassesTheCheck) {
  QFile::remove(fLibrary);
  Prepare(fFirst);
  fFirst.start(QStringLiteral(QUIVET_PATH), {});
  ASSERT_TRUE(fFirst.waitForStarted());
  ASSERT_TRUE(qvtest::waitUntil([this] {
    fWindow = IpcWindow::find(kQuivetApplicationClass);
    return fWindow != nullptr || fFirst.state() == QProcess::NotRunning;
  })) << "started past the environment check";
  ASSERT_TRUE(fWindow) << LogText().toStdString();
  EXPECT_TRUE(qvtest::waitUntil(
      [this] { return LogText().contains(QStringLiteral("[TQVApp.ShowStartForm]")); }));
}
#endif

} // namespace
