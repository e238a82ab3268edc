// A notice through the desktop's notification service: the freedesktop.org
// notification interface on the session bus, where desktops without a tray
// host (and most with one) show their notices.
//
// The call is sent without waiting for its answer, so a slow or hanging
// service never holds the UI thread; the notice is the service's from then
// on.  Without a session bus or without the service nothing is shown and
// the caller is told so.
#pragma once

#include <QString>

// False when no notification service is there to take the notice.
bool ShowDesktopNotice(const QString &ATitle, const QString &AText, int ATimeoutMs);
