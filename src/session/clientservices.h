// The services of the client's account object: the library's makers
// (tquivetuser.h) completed with the two whose classes live above the base,
// the sync agent of src/sync and the account's metadata request.
//
// Both the client program and the headless account driver (tools/qvaccount)
// make their accounts with these makers, so an account there is the same
// object with the same stores and agent.  The clock is the agent's; it must
// outlive every account made with these services.
#pragma once

#include "base/account/tquivetuser.h"

#include <QByteArray>

namespace qvplatform {
class TickClock;
}

TQuivetUserServices ClientQuivetUserServices(const qvplatform::TickClock &AClock);

// The body of "/v1/account/metadata" on the sync host, signed with the
// account's token; empty on any failure (a 401 included).
QByteArray FetchAccountMetadata(TQVBaseQuivetUser *AUser);
