// Test environment shared by every suite.
//
// Each test program runs inside a fresh private folder: HOME, the XDG folders
// and TMPDIR point into it, so nothing a test writes lands outside it, and the
// folder is removed when the program ends.  A QCoreApplication exists for the
// whole run because the UI loop of the client is Qt's event loop.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace qvtest {

// The private root folder of this test run.
QString rootDir();

// A new empty folder below rootDir(), unique within the run.
QString makeTempDir(const QString &hint = QStringLiteral("t"));

// Runs the Qt event loop until pred() holds or the time-out passes; returns
// pred()'s last value.  Tests wait for events with this, never by sleeping.
bool waitUntil(const std::function<bool()> &pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The answer time-out of a sign-in in tests that are not about that
// time-out: the client's own few seconds are too short on a machine that runs
// many suites at once (a sign-in costs the note service a password hash).
inline constexpr int32_t kSignInTimeoutMs = 30000;

} // namespace qvtest
