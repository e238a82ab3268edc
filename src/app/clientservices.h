// The services of an account object in the client: the library's own
// (local store, bookmarks, search client, exporter, importer) and the sync
// agent, whose runs speak to the note service.  The agent's clock is the
// application's; it outlives every account.
#pragma once

#include "base/account/tquivetuser.h"

namespace qvplatform {
class TickClock;
}

TQuivetUserServices ClientQuivetUserServices(const qvplatform::TickClock &AClock);
