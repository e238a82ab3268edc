// Balloon notices on a desktop without a tray host reach the desktop's
// notification service: a session bus of the test's own (dbus-daemon) with
// a notification service that records what it is told.
#include "ui/tray/tdmappcontroller.h"

#include "fakes_user.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>

namespace {

class NoTray : public ITrayIcon {
public:
  bool IsAvailable() const override { return false; }
  void SetVisible(bool) override {}
  void SetHint(const QString &) override {}
  void SetIconIndex(int) override {}
  void ShowBalloon(const QString &, const QString &, int) override { ADD_FAILURE(); }
};

// The notification service's one method: Notify's summary and body.
class NoticeService : public QDBusVirtualObject {
public:
  QString introspect(const QString &) const override { return {}; }
  bool handleMessage(const QDBusMessage &AMessage, const QDBusConnection &ABus) override {
    if (AMessage.member() != QLatin1String("Notify") || AMessage.arguments().size() < 8)
      return false;
    Notices << AMessage.arguments()[3].toString() + u'|' + AMessage.arguments()[4].toString();
    ABus.send(AMessage.createReply(QVariant::fromValue(uint(Notices.size()))));
    return true;
  }
  QStringList Notices;
};

class DesktopNoticeTest : public ::testing::Test {
protected:
  void SetUp() override {
    fDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    ASSERT_TRUE(fDaemon.waitForStarted()) << "dbus-daemon (scripts/deps.sh installs it)";
    ASSERT_TRUE(qvtest::waitUntil([this] { return fDaemon.canReadLine(); }));
    const QByteArray address = fDaemon.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    fService = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("notices"));
    ASSERT_TRUE(fService.isConnected());
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("notices"));
    fDaemon.kill();
    fDaemon.waitForFinished();
  }
  bool Serve() {
    return fService.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                          &fNotices) &&
           fService.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

  QProcess fDaemon;
  QDBusConnection fService{QString()};
  NoticeService fNotices;
  FakeApp fApp;
};

TEST_F(DesktopNoticeTest, WithoutATrayHostTheNoticeGoesToTheNotificationService) {
  TdmAppController tray(&fApp, std::make_unique<NoTray>());
  // Without a session bus nothing can show the notice; the bus that comes
  // later is found.
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  tray.ShowBalloonHint(QStringLiteral("同步"), QStringLiteral("未显示"), nullptr);
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  // No service on the bus yet: nothing to show it, and nothing hangs.
  tray.ShowBalloonHint(QStringLiteral("同步"), QStringLiteral("未显示"), nullptr);
  ASSERT_TRUE(Serve());
  tray.ShowBalloonHint(QStringLiteral("沃叶记事"), QStringLiteral("空间已满"), nullptr);
  EXPECT_TRUE(qvtest::waitUntil([this] { return !fNotices.Notices.isEmpty(); }));
  EXPECT_EQ(fNotices.Notices, QStringList{QStringLiteral("沃叶记事|空间已满")});
}

} // namespace
