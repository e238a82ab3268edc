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

// Where a note's id and version stand in a list's text block.
struct TNoteTextSpans {
  qsizetype IdAt = 0, IdSize = 0, VersionAt = 0, VersionSize = 0;
};

// Where one note entry of a reply stood: its bytes in the reply, and the
// text its id and version added to the list's text block.
struct TNoteEntryPlace {
  qsizetype BytesAt = 0, BytesEnd = 0, TextAt = 0, TextEnd = 0;
};

// The last reply read whole, with where each of its note entries stood and
// what they gave.  A list is ordered by id, so a run after a few changes
// reads a reply whose bytes equal the last one's but for a few entries: the
// entries that lie wholly within the bytes both replies begin with, or end
// with, give what they gave last time, and only the rest is scanned.
struct TMetadataLast {
  QByteArray Reply;
  std::vector<TNoteEntryPlace> Places; // the reply's final note list's
  std::vector<TNoteTextSpans> Spans;
  uint64_t Read = 0; // the read it stands for; 0: none
};

// The large blocks a read of a large account's list fills, kept from one
// read to the next: fresh blocks of megabytes cost a page fault a page on
// every run, more than reading the list itself.  A read takes them and its
// metadata gives them back when it goes; a read made while another's
// metadata lives (the second read of a mass removal) makes its own.  The
// last read's text is used only while it is home and is that very read's
// (TextRead), since the second read of a mass removal gives its back first.
struct TMetadataBuffers {
  QByteArray Reply;
  QString Text;          // the text a read's metadata gave back
  uint64_t TextRead = 0; // the read whose text Text is
  QString SpareText;     // the block the next read fills
  std::vector<TNoteTextSpans> Spans;
  std::vector<TNoteEntryPlace> Places;
  std::vector<TRemoteNoteStamp> Notes;
  TMetadataLast Last;
  uint64_t Reads = 0;
};

// The service's metadata: its categories, and its note list in the
// planner's form (the order of the reply).  The list's ids and versions are
// views into NoteText, which is never changed once read.
struct TServiceMetadata {
  TServiceMetadata() = default;
  TServiceMetadata(const TServiceMetadata &) = delete;
  TServiceMetadata &operator=(const TServiceMetadata &) = delete;
  ~TServiceMetadata();

  TRemoteMetadata Remote; // its Categories; Notes stays empty
  QString NoteText;
  std::vector<TRemoteNoteStamp> Notes;
  TMetadataBuffers *Home = nullptr; // where NoteText and Notes go back to
  uint64_t Read = 0;                // its number among Home's reads
  TListChange Change;               // how its list stands to the last read's
};

// The metadata of AReply (UTF-8 JSON), or nullptr for a reply that is not
// accepted.  The text and the list are made in ABuffers' blocks.
std::unique_ptr<TServiceMetadata> ParseRemoteMetadata(QByteArrayView AReply, int64_t AUserID,
                                                      bool ASyncedBefore,
                                                      TMetadataBuffers &ABuffers);
std::unique_ptr<TServiceMetadata> ParseRemoteMetadata(QByteArrayView AReply, int64_t AUserID,
                                                      bool ASyncedBefore);

struct TMetadataRead {
  std::unique_ptr<TServiceMetadata> Metadata; // nullptr: the read failed
  int32_t ResponseCode = 0;                   // of the last attempt
};

// GET base/v1.2/metadata-and-note-categories?r=<tick>[&<meta parameter>],
// up to ATries times; a 401 is not tried again.  The reply is read into the
// agent's metadata buffers.
TMetadataRead RetrieveRemoteMetadata(TQuivetSyncAgent &AAgent, TQVBaseSyncThread *ARunThread,
                                     const QString &ASyncMetaParam, bool ASyncedBefore, int ATries);
