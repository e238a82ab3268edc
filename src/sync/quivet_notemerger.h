// Brings a note downloaded from the service into the local store, and
// decides between two changed copies of one note.
//
// The conflict decision (both sides may have changed the note):
//
//   local body not changed            -> the service's note is applied
//                                        (TakeService), but for every field
//                                        changed here
//   service body is one this note     -> the local body goes up over the
//   already had (last seen or now)       service's version (SendLocal), with
//                                        the service's value of every field
//                                        not changed here
//   otherwise                         -> MakeCopy: the local note becomes a copy
//                                        titled "<title>（内容副本）" to be created
//                                        anew; a new local note takes the
//                                        service's note.  Both texts survive.
//
// The fields besides the body are the title, the tags, the category, the
// star and the trash mark; each has its change bit (IsNoteChangeFlag), set
// where a person changes it.  A field changed here keeps this client's
// value when it differs from the service's, and the note then goes up
// (SendLocal); every other field takes the service's value.  So changes of
// different fields on two clients both stand, and a note is marked synced
// only when what it holds equals what the service holds.  A lock rewrites
// the body and goes with it.
//
// Bodies are compared by the MD5 of their UTF-16 text, the form the note
// store keeps in ContentChecksum and LastRemoteContentChecksum.
//
// A note that takes the service's record is filed under the service's tags
// at once (the tags branch of the tree), as a tag edit here files it, and
// in the service's category unless it was moved here.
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
  // What this client holds of the fields besides the body, and which of
  // them were changed here.
  struct TOwnFields {
    uint16_t Changed = 0;
    QString Title;
    QString Tags;
    int32_t CategoryID = 0;
    QString CategoryRemoteID; // the service id of that category
    bool Starred = false;
    bool Trashed = false;
  };

  TNoteConflictOutcome TakeServiceBody(PRT_Note ANote, const TRemoteNoteInfo &ARemote);
  TNoteConflictOutcome SendLocalBody(PRT_Note ANote, const TRemoteNoteInfo &ARemote);
  TOwnFields OwnFields(PRT_Note ANote);
  // Where ANote's attachment row changes are held; nullptr when they are
  // written at once.
  TAttachRowWrites *HeldRowsOf(PRT_Note ANote);
  // ANote holds the service's value of every field besides the body: those
  // changed here that differ from the service's get this client's value
  // back.  The change bits of the fields kept.
  uint16_t KeepOwnFields(PRT_Note ANote, const TOwnFields &AOwn, const TRemoteNoteInfo &ARemote);
  // ANote goes up with the fields KeepOwnFields kept: their bits stay, the
  // bits of the fields now equal to the service's go.
  void SendKept(PRT_Note ANote, uint16_t AKept);
  // The service id of ANote's own category: for a note in the trash the one
  // it goes back to, also when that category was deleted before this load.
  QString OwnCategoryServiceID(PRT_Note ANote);
  // ANote goes where the service files it: its own category is forgotten
  // when the service names another, and the filing finds the service's.
  void FollowServiceCategory(PRT_Note ANote, const TRemoteNoteInfo &ARemote);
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
