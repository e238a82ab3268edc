// The service's side of a user's sign-out: the sign-in token goes back to
// the passport host ("POST /service/logout" with "Authorization:<token>"),
// so that a copy of it left anywhere (a log, a page, another program) no
// longer opens the account.  It runs on a thread of its own with short
// time-outs; the end of its owner (the program's end) waits a second for it
// before stopping it, so that a sign-out followed at once by an exit still
// reaches the service.  Its answer changes nothing on this side, which has
// already dropped the token: a service that is out of reach, or does not
// know the request, leaves the sign-out done.
#pragma once

#include "base/model/tqvbasethread.h"

#include <QString>

#include <memory>

class TQVBaseApp;

// The started thread, or nullptr when there is nothing to send (no token, no
// service settings) or it could not start.
std::unique_ptr<TQVBaseThread> StartTokenRevocation(TQVBaseApp *App, const QString &AToken);
