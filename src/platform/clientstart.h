// Bringing up the client when its command window is missing.
//
// The notepad's hand-off and the mail add-in's import both need the
// client's command window ("QuivetApplication", ipcwindow.h) and both start
// the client the same way when nobody listens there:
//
//   1. the program must be an absolute path of an executable regular file
//      (a bare name would be looked up in PATH or the working folder, where
//      another program could be planted);
//   2. it is started detached with an argument vector, no shell, its own
//      folder as working folder; a caller that only needs the window passes
//      "/tray" (the client then starts hidden, as a server started for a
//      caller does);
//   3. the caller waits until the window answers, trying every interval up
//      to the time-out.  On the thread of the application's event loop the
//      wait runs that loop, so the caller's windows stay alive meanwhile; on
//      any other thread it sleeps between tries.
//
// Where the program comes from is the caller's business: the notepad takes
// the client beside itself, the add-in the registered local server.
#pragma once

#include "platform/ipcwindow.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace qvplatform {

// The switch that starts the client hidden.
inline const QString kClientTraySwitch = QStringLiteral("/tray");

// Tries `done` every `interval` until it holds or `timeout` has passed
// (step 3 above); true when it held.  `done` is tried at least once.
bool waitTrying(std::chrono::milliseconds timeout, std::chrono::milliseconds interval,
                const std::function<bool()> &done);

// Steps 1 and 2; false when the program is unusable or did not start.
bool startClientProgram(const QString &program, const QStringList &arguments = {});

// Steps 1 to 3: the client's command window, or null when the program could
// not be started or no window answered within `timeout`.
std::unique_ptr<IpcWindow> startClientAndWait(const QString &program, const QStringList &arguments,
                                              std::chrono::milliseconds timeout,
                                              std::chrono::milliseconds interval);

} // namespace qvplatform
