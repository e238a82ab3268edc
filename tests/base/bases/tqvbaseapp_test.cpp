// Application base: start-up state, the product version, auto-closing tasks,
// messages from workers, and the release log filter.
#include "fakes_user.h"

#include "base/bases/quivet_define.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/zrlogutils.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Counts close requests instead of carrying them out, so the form stays alive to be inspected.
class ClosableForm : public TfrmAppBaseForm {
public:
  using TfrmAppBaseForm::TfrmAppBaseForm;
  void CloseForm(QObject *) override { ++Closed; }
  int Closed = 0;
};

// Restores the declared program version when a test changed it.
class DeclaredVersion {
public:
  // The initializer list runs before the body, so the old version is saved before it is
  // overwritten.
  explicit DeclaredVersion(const QString &AVersion)
      : fSaved(QCoreApplication::applicationVersion()) {
    QCoreApplication::setApplicationVersion(AVersion);
  }
  ~DeclaredVersion() { QCoreApplication::setApplicationVersion(fSaved); }

private:
  QString fSaved;
};

} // namespace

TEST(AppBase, StartsWithItsFolderObjectAndTheUpdateDefaults) {
  FakeApp app;
  EXPECT_EQ(app.BaseAppData().App, &app);
  EXPECT_NE(app.Path(), nullptr);
  EXPECT_TRUE(app.SystemSettings().IsAutoDownloadUpdate);
  EXPECT_FALSE(app.SystemSettings().IsAutoInstallUpdate);
  // The base has no timer task to hand out, so callers must be ready for null.
  EXPECT_EQ(app.AddTimerTask(100, QStringLiteral("x")), nullptr);
  EXPECT_EQ(app.UserStore(), nullptr);
}

TEST(AppBase, ProductVersionIsFourNumbersReadOnceDeclared) {
  FakeApp app;
  {
    DeclaredVersion none{QString()};
    // The empty answer is not remembered: the same app object reads the version again below, once
    // one is declared.
    EXPECT_TRUE(app.ProductVersion().isEmpty());
  }
  DeclaredVersion declared{QStringLiteral("5.2.1")};
  // Three declared numbers are padded to four, so 5.2.1 becomes 5.2.1.0.
  EXPECT_EQ(app.ProductVersion(), QStringLiteral("5.2.1.0"));
  // The first non-empty answer sticks, so this later change goes unseen by the app. The destructor
  // of declared undoes it along with its own.
  QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0.1"));
  EXPECT_EQ(app.ProductVersion(), QStringLiteral("5.2.1.0"));
}

TEST(AppBase, AutoCloseFinishesTheTaskAndClosesOrDisposesItsObject) {
  FakeApp app;
  {
    TNormalTimerTask task;
    // The task starts looping and armed, so both changes made by the call are visible. It has no
    // form or object attached, which must be accepted too.
    task.IsLoop = true;
    task.ActiveStatus = TimerTaskArmed;
    app.AutoCloseFormTimerProc(&task);
    EXPECT_FALSE(task.IsLoop);
    EXPECT_EQ(task.ActiveStatus, TimerTaskFinished);
  }
  {
    TNormalTimerTask task;
    task.DisposeParam = std::make_unique<QObject>();
    // QPointer turns null when its object is deleted, which tells a real disposal from a task that
    // merely gave up its pointer.
    QPointer<QObject> watched(task.DisposeParam.get());
    app.AutoCloseFormTimerProc(&task);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(task.DisposeParam, nullptr);
  }
  {
    ClosableForm form(&app, nullptr);
    TNormalTimerTask task;
    // Unlike DisposeParam, this form is not owned by the task: it lives on the stack, gets one
    // CloseForm call, and the task then forgets it.
    task.CloseFormParam = &form;
    app.AutoCloseFormTimerProc(&task);
    EXPECT_EQ(form.Closed, 1);
    EXPECT_EQ(task.CloseFormParam, nullptr);
  }
}

TEST(AppBase, PostMessageFromAWorkerReachesTheCommandWindow) {
  qvplatform::UiDispatcher ui;
  qvplatform::WindowRegistry windows(ui);
  std::atomic<int> received{0};
  qvplatform::WindowMessage last;
  const qvplatform::WindowHandle command =
      windows.createWindow([&](const qvplatform::WindowMessage &m) -> qint64 {
        last = m;
        // Raised only after the message is stored, so a count of 1 means that last is complete.
        ++received;
        return 0;
      });
  FakeApp app;
  app.SetCommandWindow(command);
  std::thread worker([&] { app.PostMessage(0x664, 278, 2); });
  // Joining before waiting for delivery requires PostMessage to return without the handler having
  // run; a call that waited for this thread's loop would hang here.
  worker.join();
  ASSERT_TRUE(qvtest::waitUntil([&] { return received.load() == 1; }));
  EXPECT_EQ(last.msg, 0x664u);
  EXPECT_EQ(last.wParam, 278);
  EXPECT_EQ(last.lParam, 2);
  // The handler captures last and received by reference, and both are destroyed before the
  // registry, so the window goes first.
  windows.destroyWindow(command);
}

TEST(AppBase, QVLogWritesOnlyLinesMarkedForRelease) {
  FakeApp app;
  // A fresh root folder keeps the test's log apart from any real one.
  app.Path()->SetV90AppDataRootPath(qvtest::makeTempDir(QStringLiteral("root")));
  // Random texts cannot occur in the log by chance, so finding or missing them depends on the two
  // calls below alone.
  const QString kept = QUuid::createUuid().toString();
  const QString dropped = QUuid::createUuid().toString();
  app.QVLog(QStringLiteral("test"), kept, true, 0);
  app.QVLog(QStringLiteral("test"), dropped, false, 0);
  const QString file = DefaultLogFile().FileName();
  // Closing the log gets buffered lines onto the disk before the file is read back through a
  // second QFile.
  CloseLogFile(&DefaultLogFile());
  QFile log(file);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << file.toStdString();
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains(kept));
  EXPECT_FALSE(text.contains(dropped));
}
