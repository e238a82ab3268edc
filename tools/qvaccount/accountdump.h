// The whole signed-in account as JSON, for scripts to compare with another
// client or with the note service's snapshot (GET /control/state):
//
//   {"user": {userId, login},
//    "categories": [{localId, globalId, serviceId, version, name, parent,
//                    access, type, syncState}],
//    "tags": [{name, notes: [globalId, sorted]}]  (the tag categories)
//    "notes": [{localId, globalId, serviceId, version, title, category,
//               tags, starred, trashed, encrypted, syncState, changed,
//               bodyChecksum, bodySize, attachments: [{localId, globalId,
//               serviceId, version, name, size, checksum, syncState,
//               ready}]}],
//    "trash": [globalId of each note in the trash]}
//
// Checksums are the service snapshot's (contentchecksum.h): a body's is
// the note service's "contentChecksum" of the same text, an attachment's
// its "checksum".  A body or file that cannot be read gives null.  Notes
// deleted for good, removed rows and deleted categories are left out (a
// deletion waiting for the service shows in the service's snapshot).
#pragma once

#include <QJsonObject>

class TQVBaseQuivetUser;

QJsonObject DumpAccount(TQVBaseQuivetUser &AUser);

// The counts a sync's answer carries: notes kept (trash included), notes in
// the trash, and notes and live categories with a change not yet on the
// service.
QJsonObject AccountCounts(TQVBaseQuivetUser &AUser);
