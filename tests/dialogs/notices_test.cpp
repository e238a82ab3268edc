// The timed notices on the application's timer (driven by hand here) and
// the about dialog.
#include "dialogs_fixture.h"

#include "base/settings/tqvbasenet.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tnoticejuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QTest>

namespace {

using Notices = DialogsTest;

// Steps of 100 ms until the window shows and until it goes.
TEST_F(Notices, MessageNoticeShowsAfterAQuarterSecondAndEndsAfterItsTime) {
  auto *ctrl = Open<TMessageHintJuiCtrl>(QStringLiteral("HintCommon"), fUser.get());
  ctrl->SetHintMessage(QStringLiteral("请输入一个联系方式"));
  EXPECT_EQ(VgControlText(ctrl->FindVgObject(QStringLiteral("txtMsg"))),
            QStringLiteral("请输入一个联系方式"));
  // The notice may delete its own window, and the QPointer then turns null instead of dangling.
  QPointer<TJuiDialogForm> form = FormOf(ctrl);
  const int others = fApp.LiveTimerTasks(); // the window's own
  ctrl->Execute(nullptr, 2000);
  int shownAt = 0;
  int goneAt = 0;
  // The total time advanced is held in ms. The upper limit ends the loop if the window never goes,
  // and goneAt then stays 0 and fails below.
  for (int ms = 100; ms <= 3000 && !goneAt; ms += 100) {
    fApp.AdvanceTimerTasks(100);
    if (!shownAt && form && form->isVisible())
      shownAt = ms;
    // A window that has not been shown yet is hidden too, so hiding counts only after shownAt is
    // set.
    if (form.isNull() || (shownAt && form->isHidden()))
      goneAt = ms;
  }
  // A quarter of a second lies between the steps at 200 and 300, so the window is first seen at
  // 300.
  EXPECT_EQ(shownAt, 300);
  // The 2000 ms run from Execute: counted from the showing at 250, the end would be 2250 and be
  // seen at 2300.
  EXPECT_EQ(goneAt, 2100);
  EXPECT_FALSE(ctrl->IsRunning());
  // The window's own tasks may go with it, so the count may also be lower.
  EXPECT_LE(fApp.LiveTimerTasks(), others);
}

TEST_F(Notices, ANoticeFreedEarlyLeavesNoLiveTask) {
  auto *mail = Open<THintMailJuiCtrl>(QStringLiteral("HintMailSent"), nullptr);
  const int others = fApp.LiveTimerTasks(); // the window's own
  mail->Execute();
  fApp.AdvanceTimerTasks(100);
  EXPECT_EQ(fApp.LiveTimerTasks(), others + 1);
  delete FormOf(mail);
  EXPECT_EQ(fApp.LiveTimerTasks(), others);
  fApp.AdvanceTimerTasks(5000); // a defused task is never called
}

TEST_F(Notices, TheMoveDialogStaysUntilItsOpenerAllowsTheClose) {
  auto *ctrl = Open<TBlockingHintJuiCtrl>(QStringLiteral("DlgMoveData"), fUser.get());
  QPointer<TJuiDialogForm> form = FormOf(ctrl);
  form->show();
  form->close();
  QTest::keyClick(form, Qt::Key_Escape);
  // Pending deleteLater calls are carried out now, so a deletion queued by the close or Escape
  // would show up as a null pointer.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(form->isVisible());
  ctrl->SetCanClose(true);
  form->close();
  EXPECT_TRUE(QTest::qWaitFor([&form] { return form.isNull() || form->isHidden(); }, 30000));
}

TEST_F(Notices, AboutShowsTheVersionAndOpensOnlyAWebHomePage) {
  TQVBaseNet net(&fApp);
  fApp.BaseAppData().Network = &net;
  auto *about = Open<TAboutJuiCtrl>(QStringLiteral("AppAbout"), nullptr);
  QStringList opened;
  about->OpenAddress = [&opened](const QString &AAddress) { opened << AAddress; };
  EXPECT_EQ(VgControlText(about->FindVgObject(QStringLiteral("txtVersion"))),
            QStringLiteral("9.0.0.1 Beta"));
  EXPECT_TRUE(about->DoButtonClickEvent(QStringLiteral("txtHomepage")));
  EXPECT_EQ(opened, QStringList{net.quivet_homepage_url()});
  TServiceEndpoints endpoints = net.Endpoints();
  // With this prefix the home page is no longer a web address, so the second click must open
  // nothing.
  endpoints.ApiProto = QStringLiteral("file://");
  net.SetEndpoints(endpoints);
  about->DoButtonClickEvent(QStringLiteral("txtHomepage"));
  EXPECT_EQ(opened.size(), 1);
  // The network object is local to this test, so the pointer is cleared before it goes out of
  // scope.
  fApp.BaseAppData().Network = nullptr;
}

} // namespace
