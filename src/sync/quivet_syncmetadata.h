// The service's metadata as a run reads it: every category of the account
// and the id and version of every note (trash included).
//
// A reply is accepted only whole: it must be a JSON object with a
// "categories" array and a "metadata" array whose entries each carry an
// id.  Anything less is a failed read, never an empty or short note list:
// the note planning deletes local notes that the list does not name, so a
// truncated list would delete notes.  Categories of another service user are
// dropped.  An account that synced before (its default private category has
// a service id) and gets no category at all is a failed read too.
#pragma once

#include "sync/quivet_basesync.h"
#include "sync/quivet_noteplanning.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <vector>

class TQuivetSyncAgent;
class TQVBaseSyncThread;

// The service's metadata: its categories, and its note list in the
// planner's form (the order of the reply).  The list's ids and versions are
// views into NoteText, which is never changed once read.
struct TServiceMetadata {
  TRemoteMetadata Remote; // its Categories; Notes stays empty
  QString NoteText;
  std::vector<TRemoteNoteStamp> Notes;
};

// The metadata of AReply (UTF-8 JSON), or nullptr for a reply that is not
// accepted.
std::unique_ptr<TServiceMetadata> ParseRemoteMetadata(QByteArrayView AReply, int64_t AUserID,
                                                      bool ASyncedBefore);

struct TMetadataRead {
  std::unique_ptr<TServiceMetadata> Metadata; // nullptr: the read failed
  int32_t ResponseCode = 0;                   // of the last attempt
};

// GET base/v1.2/metadata-and-note-categories?r=<tick>[&<meta parameter>],
// up to ATries times; a 401 is not tried again.
TMetadataRead RetrieveRemoteMetadata(TQuivetSyncAgent &AAgent, TQVBaseSyncThread *ARunThread,
                                     const QString &ASyncMetaParam, bool ASyncedBefore, int ATries);
