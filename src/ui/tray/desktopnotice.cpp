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

} // namespace

bool ShowDesktopNotice(const QString &ATitle, const QString &AText, int ATimeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
    return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  // app name, replaces id, icon, summary, body, actions, hints, timeout
  call << kAppName << uint(0) << QString() << ATitle << AText << QStringList() << QVariantMap()
       << int32_t(ATimeoutMs);
  return bus.send(call);
}
