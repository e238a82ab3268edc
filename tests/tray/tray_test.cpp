// The tray controller over a fake tray icon, with the application's timer
// driven by hand: the delayed menu and the double click that cancels it,
// the menu's lines in each state, the close check at the menu's edge, the
// icon states and balloons, no tray host, and tasks that end with the tray.
#include "app/timerscheduler.h"
#include "base/settings/tusersettings.h"
#include "fakes_ui.h"
#include "fakes_user.h"
#include "platform/quivetappcmd.h"
#include "signedinsession.h"
#include "ui/tray/tdmappcontroller.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

class FakeClock : public qvplatform::TickClock {
public:
  uint32_t now() const override { return Now; }
  uint32_t Now = 1000;
};

struct NoTimer : TimerScheduler::Timer {
  int32_t Interval() const override { return 50; }
  void SetInterval(int32_t) override {}
};

class TrayApp : public FakeApp {
public:
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &AHint) override {
    return Scheduler.AddTimerTask(AInterval, AHint);
  }
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t) override {
    if (Msg == qvplatform::QuivetAppCmd)
      Posted << wParam;
  }
  void Elapse(int AMs) {
    for (int step = 0; step < AMs; step += 50) {
      Clock.Now += 50;
      Scheduler.DoAppTimer();
    }
  }
  QList<int32_t> Posted;
  FakeClock Clock;
  TimerScheduler Scheduler{
      Clock, [](int32_t, std::function<void()>) { return std::make_unique<NoTimer>(); }};
};

class FakeTray : public ITrayIcon {
public:
  explicit FakeTray(bool AAvailable) : Available(AAvailable) {}
  bool IsAvailable() const override { return Available; }
  void SetVisible(bool AValue) override { Visible = AValue; }
  void SetHint(const QString &AHint) override { Hint = AHint; }
  void SetIconIndex(int AIndex) override { Index = AIndex; }
  void ShowBalloon(const QString &ATitle, const QString &AText, int ATimeoutMs) override {
    Balloons << QStringLiteral("%1|%2|%3").arg(ATitle, AText).arg(ATimeoutMs);
  }
  bool Available;
  bool Visible = false;
  QString Hint;
  int Index = -1;
  QStringList Balloons;
};

class LockableUser : public FakeQuivetUser {
public:
  LockableUser() : FakeQuivetUser(nullptr) {}
  PUserSettings GetUserSetting() override { return &Settings; }
  TUserSettings Settings;
};

class TrayTest : public ::testing::Test {
protected:
  void SetUp() override {
    fApp.BaseAppData().UIMgr = &fUI;
    fApp.BaseAppData().UserSession = &fSession;
    auto icon = std::make_unique<FakeTray>(true);
    fIcon = icon.get();
    fTray = std::make_unique<TdmAppController>(&fApp, std::move(icon));
    fTray->PopupFactory = [this](QMenu *AMenu) {
      ++fMenusMade;
      fLastMenu = AMenu->actions().size();
      auto *popup = new QWidget(nullptr, Qt::ToolTip);
      popup->setGeometry(100, 100, 188, 200);
      return popup;
    };
    fTray->CursorPos = [this] { return fCursor; };
  }
  void TearDown() override {
    fTray.reset();
    fUI.CloseVGPopMenu();
    fApp.BaseAppData().UIMgr = nullptr;
    fApp.BaseAppData().UserSession = nullptr;
  }
  QStringList Captions() {
    QStringList out;
    for (const TTrayMenuItem &item : fTray->MenuItems())
      out << item.Caption;
    return out;
  }
  bool MenuOpen() {
    auto *popup = qobject_cast<QWidget *>(fUI.VGPopMenu());
    return popup && popup->isVisible();
  }

  TrayApp fApp;
  FakeUIMgr fUI{&fApp};
  qvtest::SignedInSession fSession{&fApp};
  FakeTray *fIcon = nullptr;
  std::unique_ptr<TdmAppController> fTray;
  int fMenusMade = 0;
  qsizetype fLastMenu = 0;
  std::optional<QPoint> fCursor = QPoint(150, 150);
};

TEST_F(TrayTest, TheIconShowsWithItsHintAndFollowsTheLockState) {
  EXPECT_TRUE(fIcon->Visible);
  EXPECT_EQ(fIcon->Hint, QStringLiteral("沃叶记事"));
  EXPECT_EQ(fIcon->Index, 0);
  fTray->UpdateTrayMode(trayLocked);
  EXPECT_EQ(fIcon->Index, 1);
  fTray->UpdateTrayMode(trayNone);
  EXPECT_EQ(fIcon->Index, 1);
  fTray->UpdateTrayMode(traySyncing);
  EXPECT_EQ(fIcon->Index, 0);

  int clicked = 0;
  fTray->ShowBalloonHint(QStringLiteral("t"), QStringLiteral("m"), [&](QObject *) { ++clicked; });
  EXPECT_EQ(fIcon->Balloons, QStringList{QStringLiteral("t|m|5000")});
  fIcon->OnBalloonClick();
  EXPECT_EQ(clicked, 1);
}

TEST_F(TrayTest, ClicksBringTheClientForwardAndARightClickOpensTheMenuLater) {
  fIcon->OnClick();
  EXPECT_EQ(fApp.Posted, QList<int32_t>{qvplatform::QuivetAppCmd_ShowOrLogin});

  fIcon->OnMouseUp(ITrayIcon::btnRight);
  fIcon->OnMouseUp(ITrayIcon::btnRight); // a second one while the first waits
  fApp.Elapse(150);
  EXPECT_EQ(fMenusMade, 0);
  fApp.Elapse(100);
  EXPECT_EQ(fMenusMade, 1) << "one menu for two right clicks";
  EXPECT_TRUE(MenuOpen());
  EXPECT_NE(fTray->CloseMenuTask(), nullptr);
}

TEST_F(TrayTest, ADoubleClickWithinTheDelayCancelsTheMenu) {
  fIcon->OnMouseUp(ITrayIcon::btnRight);
  fApp.Elapse(150);
  fIcon->OnDblClick();
  fApp.Elapse(500);
  EXPECT_EQ(fMenusMade, 0);
  EXPECT_EQ(fApp.Posted, QList<int32_t>{qvplatform::QuivetAppCmd_ShowOrLogin});
  EXPECT_EQ(fTray->ShowMenuTask(), nullptr);
}

TEST_F(TrayTest, TheMenuClosesOnlyWhenTheCursorIsMoreThanTenPixelsOutside) {
  fIcon->OnMouseUp(ITrayIcon::btnRight);
  fApp.Elapse(200);
  ASSERT_TRUE(MenuOpen());
  const QRect menu = qobject_cast<QWidget *>(fUI.VGPopMenu())->frameGeometry();
  fCursor = QPoint(menu.right() + 10, menu.center().y());
  fApp.Elapse(600);
  EXPECT_TRUE(MenuOpen()) << "within 10 pixels of the edge";
  fCursor = std::nullopt; // the cursor cannot be read: nothing changes
  fApp.Elapse(600);
  EXPECT_TRUE(MenuOpen());
  fCursor = QPoint(menu.right() + 12, menu.center().y());
  fApp.Elapse(300);
  EXPECT_EQ(fUI.VGPopMenu(), nullptr);
  EXPECT_EQ(fTray->CloseMenuTask(), nullptr);

  // A menu closed by someone else ends the check too.
  fIcon->OnMouseUp(ITrayIcon::btnRight);
  fApp.Elapse(200);
  fUI.CloseVGPopMenu();
  fApp.Elapse(300);
  EXPECT_EQ(fTray->CloseMenuTask(), nullptr);
}

TEST_F(TrayTest, TheMenuShowsWhatTheStateAllows) {
  EXPECT_EQ(Captions(), (QStringList{QStringLiteral("显示沃叶"), QStringLiteral("查看软件日志"),
                                     QStringLiteral("退出")}));

  LockableUser user;
  fSession.User = &user;
  EXPECT_EQ(Captions(),
            (QStringList{QStringLiteral("显示沃叶"), QStringLiteral("-"), QStringLiteral("同步"),
                         QStringLiteral("截图"), QStringLiteral("-"), QStringLiteral("设置"),
                         QStringLiteral("隐藏工具条"), QStringLiteral("锁定沃叶"),
                         QStringLiteral("查看软件日志"), QStringLiteral("-"),
                         QStringLiteral("关于"), QStringLiteral("注销"), QStringLiteral("退出")}));
  EXPECT_EQ(fTray->MenuItems().first().Hint, user.Settings.HotKeyShowQuivet);
  user.Settings.IsShowToolbarForm = false;
  EXPECT_TRUE(Captions().contains(QStringLiteral("显示工具条")));

  user.SetChecksum(QStringLiteral("x"));
  user.LocalLock();
  EXPECT_EQ(Captions(), (QStringList{QStringLiteral("解锁沃叶"), QStringLiteral("同步"),
                                     QStringLiteral("退出")}));
  fSession.User = nullptr;
}

TEST_F(TrayTest, TheMenuTasksEndWithTheTray) {
  fIcon->OnMouseUp(ITrayIcon::btnRight);
  fApp.Elapse(200); // the menu is open, its close check loops
  ASSERT_NE(fTray->CloseMenuTask(), nullptr);
  fIcon->OnMouseUp(ITrayIcon::btnRight); // and a new open task waits
  fTray.reset();
  EXPECT_EQ(fUI.VGPopMenu(), nullptr);
  fApp.Elapse(1000); // ASan: no task reaches the freed controller
  EXPECT_EQ(fApp.Scheduler.TaskCount(), 0u);
}

TEST(TrayWithoutHost, TheClientGoesOnWithoutAnIconAndSaysSoOnce) {
  TrayApp app;
  auto icon = std::make_unique<FakeTray>(false);
  FakeTray *fake = icon.get();
  TdmAppController tray(&app, std::move(icon));
  EXPECT_FALSE(fake->Visible);
  tray.ShowBalloonHint(QStringLiteral("t"), QStringLiteral("m"), nullptr);
  tray.UpdateTrayMode(trayLocked);
  EXPECT_TRUE(fake->Balloons.isEmpty());
  EXPECT_EQ(app.LogLines().filter(QStringLiteral("no system tray")).size(), 1);
}

} // namespace
