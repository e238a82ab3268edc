// The desktop's notification service; see desktopnotice.h.
#include "ui/tray/desktopnotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kAppName = QStringLiteral("沃叶记事");

// A connection of its own to the session bus, at the address the session
// gives now (else the desktop's usual place of it); one that cannot be made
// is dropped, so a bus that comes later is found at the next notice.
QDBusConnection NoticeBus() {
  const QString name = QStringLiteral("quivet-notices");
  QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (address.isEmpty())
    address = QStringLiteral("unix:path=") + qEnvironmentVariable("XDG_RUNTIME_DIR") +
              QStringLiteral("/bus");
  QDBusConnection bus = QDBusConnection::connectToBus(address, name);
  if (!bus.isConnected())
    QDBusConnection::disconnectFromBus(name);
  return bus;
}

} // namespace

bool ShowDesktopNotice(const QString &ATitle, const QString &AText, int ATimeoutMs) {
  QDBusConnection bus = NoticeBus();
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
    return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  // app name, replaces id, icon, summary, body, actions, hints, timeout
  call << kAppName << uint(0) << QString() << ATitle << AText << QStringList() << QVariantMap()
       << int32_t(ATimeoutMs);
  return bus.send(call);
}
