// Brings a note downloaded from the service into the local store, and
// decides between two changed copies of one note.
//
// The conflict decision (both sides may have changed the note):
//
//   local body not changed            -> TakeService: the service's note is applied;
//                                        but a title or tag list edited here and
//                                        not the service's is kept and goes up
//                                        (SendLocal)
//   service body is one this note     -> SendLocal: the local body goes up over
//   already had (last seen or now)       the service's version, with the service's
//                                        title and tags unless those were edited
//                                        here
//   otherwise                         -> MakeCopy: the local note becomes a copy
//                                        titled "<title>（内容副本）" to be created
//                                        anew; a new local note takes the
//                                        service's note.  Both texts survive.
//
// Bodies are compared by the MD5 of their UTF-16 text, the form the note
// store keeps in ContentChecksum and LastRemoteContentChecksum.
//
// A note that takes the service's record is filed under the service's tags
// at once (the tags branch of the tree), as a tag edit here files it.
//
// Given the attachment store, the merger also keeps attachments with their
// notes: a downloaded note's attachment rows follow the service's list
// (MergeRemoteAttachRows), and a conflict copy's attachments become new
// attachments of the copy while the note that takes the service's copy gets
// the service's attachments, so neither side loses a file.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "sync/quivet_attachmentplanning.h"

#include <map>
#include <vector>

class TQVBaseLocalAttachStore;
class TQVBaseLocalCategoryStore;
class TQVBaseLocalNoteStore;
class TSQLite3Database;
struct TRemoteNoteInfo;

enum class TNoteConflictOutcome { TakeService, SendLocal, MakeCopy };

class TQVSyncNoteMerger {
public:
  TQVSyncNoteMerger(TQVBaseLocalNoteStore &ANotes, TQVBaseLocalCategoryStore &ACategories,
                    TQVBaseLocalAttachStore *AAttachs = nullptr)
      : fNotes(ANotes), fCategories(ACategories), fAttachs(AAttachs) {}

  // Applies ARemote to ANote and finishes it (synced, filed, body saved).
  void ApplyDownload(PRT_Note ANote, const TRemoteNoteInfo &ARemote);
  // A new local note holding ARemote; nullptr when the store gives none.
  PRT_Note AddDownloaded(const TRemoteNoteInfo &ARemote);
  // The same in two steps, so that the note's id, and with it the name of
  // its body's file, is known before ARemote is applied: a record for a
  // download (nullptr when the store gives none), and that record taking
  // ARemote and joining the store.  Both under the store's record lock.
  PRT_Note NewDownloaded();
  void AddDownloaded(const TRemoteNoteInfo &ARemote, PRT_Note ANote);
  // Bodies written stay loaded: their writer publishes them later and
  // unloads them then (a batch of the work thread).
  void KeepBodiesLoaded() { fUnloadBodies = false; }
  // Attachment rows are read through ADB (kept open by a caller that merges
  // many notes) instead of a connection per note.
  void ReadRowsThrough(TSQLite3Database *ADB) { fDB = ADB; }
  // ANote's attachment rows, read by a caller before it took the store lock
  // (LoadNoteAttachRows); the next merge of ANote's rows takes them.
  void UseRowsReadAhead(PRT_Note ANote, std::vector<TRT_Attach> ARows) {
    fRowsAheadOf = ANote;
    fRowsAhead = std::move(ARows);
  }
  // Attachment row changes are held for the caller, who writes them with
  // their notes' rows (TAttachRowWrites), instead of being written at once.
  void HoldRowWrites() { fHoldRows = true; }
  // The changes held for ANote's rows since the last call.
  TAttachRowWrites TakeRowWrites(PRT_Note ANote);
  // Decides and carries out the decision on the local side.  For SendLocal
  // ANote takes the service's version and stays pending; for MakeCopy ANote
  // becomes the copy to create and AServiceCopy receives the new note.
  TNoteConflictOutcome SolveConflict(PRT_Note ANote, const TRemoteNoteInfo &ARemote,
                                     PRT_Note *AServiceCopy);

private:
  TNoteConflictOutcome TakeServiceBody(PRT_Note ANote, const TRemoteNoteInfo &ARemote);
  // ANote leaves the tags it was filed under and joins ATags.
  void RefileTags(PRT_Note ANote, const QString &ATags);
  void Apply(PRT_Note ANote, const TRemoteNoteInfo &ARemote);
  void Finish(PRT_Note ANote);
  QString LocalChecksum(PRT_Note ANote);
  void MergeAttachRows(PRT_Note ANote, const TRemoteNoteInfo &ARemote);

  TQVBaseLocalNoteStore &fNotes;
  TQVBaseLocalCategoryStore &fCategories;
  TQVBaseLocalAttachStore *fAttachs;
  bool fUnloadBodies = true;
  TSQLite3Database *fDB = nullptr;
  PRT_Note fRowsAheadOf = nullptr;
  std::vector<TRT_Attach> fRowsAhead;
  bool fHoldRows = false;
  std::map<PRT_Note, TAttachRowWrites> fHeldRows;
};
