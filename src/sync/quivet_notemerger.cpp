// Downloaded notes and the conflict decision (see quivet_notemerger.h).
#include "sync/quivet_notemerger.h"

#include "base/files/quivet_utils.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/store/tqvnotecontentfiles.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_basesync.h"

// Writes the service's version of a note over the local record, or weighs the two when both may
// have changed. A plain download runs Apply, then Finish, then MergeAttachRows. SolveConflict ends
// in TakeServiceBody, SendLocalBody or a copy; the first two snapshot the local fields with
// OwnFields before overwriting them, and restore the changed ones through KeepOwnFields. Finish
// clears the pending marks, so whatever must still be sent is marked after it, by SendKept.
// Attachment rows read ahead or held back stay here between calls until they are taken.
void TQVSyncNoteMerger::Finish(PRT_Note ANote) {
  SetNoteSyncOp(ANote->LocalInfo, soLocalNone);
  ANote->LocalInfo.IsNoteChangeFlag = 0;
  fCategories.SetNoteCategory(ANote);
  fNotes.SaveNoteContent(ANote, fUnloadBodies, 0);
}

QString TQVSyncNoteMerger::OwnCategoryServiceID(PRT_Note ANote) {
  const int32_t id = ANote->LocalInfo.CategoryID;
  if (PRT_Category own = fCategories.FindCategoryByID(id))
    return own->RemoteInfo.QuivetRemoteID;
  return fCategories.DeletedCategoryServiceID(id);
}

void TQVSyncNoteMerger::FollowServiceCategory(PRT_Note ANote, const TRemoteNoteInfo &ARemote) {
  // A service record without a category leaves CategoryID alone; only a named, different one
  // resets it to 0.
  if (!ARemote.CategoryRemoteID.isEmpty() && OwnCategoryServiceID(ANote) != ARemote.CategoryRemoteID)
    ANote->LocalInfo.CategoryID = 0;
  ANote->RemoteInfo.QuivetRemoteCategory = ARemote.CategoryRemoteID;
}

// The note leaves the tags it had and joins the service's, as a tag edit
// here re-files it; the run's end redraws the tags branch.
void TQVSyncNoteMerger::Apply(PRT_Note ANote, const TRemoteNoteInfo &ARemote) {
  FollowServiceCategory(ANote, ARemote);
  fCategories.ClearNoteTags(ANote, false);
  ApplyRemoteNote(ARemote, ANote);
  fCategories.SetNoteTags(ANote, false);
}

// Keeps no local edit: the fields are overwritten and the change bits cleared, so a note with
// pending changes belongs in SolveConflict.
void TQVSyncNoteMerger::ApplyDownload(PRT_Note ANote, const TRemoteNoteInfo &ARemote) {
  Apply(ANote, ARemote);
  Finish(ANote);
  MergeAttachRows(ANote, ARemote);
}

void TQVSyncNoteMerger::MergeAttachRows(PRT_Note ANote, const TRemoteNoteInfo &ARemote) {
  if (!fAttachs)
    return;
  TAttachRowWrites *held = HeldRowsOf(ANote);
  if (ANote != fRowsAheadOf) {
    MergeRemoteAttachRows(*fAttachs, ANote, ARemote, fDB, held);
    return;
  }
  // The rows read ahead serve one merge. Were the mark left set, a second merge of this note would
  // pass the moved-from vector instead of reading through fDB.
  fRowsAheadOf = nullptr;
  MergeRemoteAttachRows(*fAttachs, ANote, ARemote, std::move(fRowsAhead), held);
}

TAttachRowWrites *TQVSyncNoteMerger::HeldRowsOf(PRT_Note ANote) {
  // The lookup creates an empty entry on first use. Map nodes do not move, so the pointer holds
  // until TakeRowWrites erases this note's entry.
  return fHoldRows ? &fHeldRows[ANote] : nullptr;
}

TAttachRowWrites TQVSyncNoteMerger::TakeRowWrites(PRT_Note ANote) {
  const auto held = fHeldRows.find(ANote);
  if (held == fHeldRows.end())
    return {};
  TAttachRowWrites rows = std::move(held->second);
  fHeldRows.erase(held);
  return rows;
}

PRT_Note TQVSyncNoteMerger::NewDownloaded() {
  return fNotes.NewNote(chgNew, 0);
}

PRT_Note TQVSyncNoteMerger::AddDownloaded(const TRemoteNoteInfo &ARemote) {
  PRT_Note note = NewDownloaded();
  if (note)
    AddDownloaded(ARemote, note);
  return note;
}

void TQVSyncNoteMerger::AddDownloaded(const TRemoteNoteInfo &ARemote, PRT_Note ANote) {
  Apply(ANote, ARemote);
  fNotes.AddNote(ANote);
  Finish(ANote);
  MergeAttachRows(ANote, ARemote);
}

QString TQVSyncNoteMerger::LocalChecksum(PRT_Note ANote) {
  // A stored checksum is taken as it stands, so it must match the current body. If the body cannot
  // be loaded, the result stays empty and the next call tries again.
  if (ANote->LocalInfo.ContentChecksum.isEmpty()) {
    if (!ANote->RemoteInfo.ContentAccess)
      fNotes.LoadNoteContent(ANote);
    if (ANote->RemoteInfo.ContentAccess)
      ANote->LocalInfo.ContentChecksum = StringMD5Hex(ANote->RemoteInfo.ContentAccess->NoteContent);
  }
  return ANote->LocalInfo.ContentChecksum;
}

void TQVSyncNoteMerger::RefileTags(PRT_Note ANote, const QString &ATags) {
  fCategories.ClearNoteTags(ANote, false);
  ANote->RemoteInfo.Tags = ATags;
  fCategories.SetNoteTags(ANote, false);
}

// Must run before the service's values are written: taken later, the snapshot would equal ARemote
// and KeepOwnFields would find nothing to keep.
TQVSyncNoteMerger::TOwnFields TQVSyncNoteMerger::OwnFields(PRT_Note ANote) {
  TOwnFields own;
  own.Changed = ANote->LocalInfo.IsNoteChangeFlag;
  own.Title = ANote->RemoteInfo.NoteTitle;
  own.Tags = ANote->RemoteInfo.Tags;
  own.CategoryID = ANote->LocalInfo.CategoryID;
  own.CategoryRemoteID = OwnCategoryServiceID(ANote);
  own.Starred = ANote->RemoteInfo.IsStarred;
  own.Trashed = ANote->RemoteInfo.IsDeleted;
  return own;
}

uint16_t TQVSyncNoteMerger::KeepOwnFields(PRT_Note ANote, const TOwnFields &AOwn,
                                          const TRemoteNoteInfo &ARemote) {
  const auto keep = [&AOwn](uint16_t AChange, bool ADiffers) {
    return (AOwn.Changed & AChange) != 0 && ADiffers ? AChange : uint16_t(0);
  };
  TNoteQVRemoteInfo &remote = ANote->RemoteInfo;
  // Compares the snapshot, since ANote already holds the service's values. With title and star
  // changed here but only the title differing from the service's, kept is noteChangeTitle alone.
  const uint16_t kept = keep(noteChangeTitle, AOwn.Title != ARemote.Title) |
                        keep(noteChangeTags, AOwn.Tags != ARemote.TagNames) |
                        keep(noteChangeCategory, AOwn.CategoryRemoteID != ARemote.CategoryRemoteID) |
                        keep(noteChangeStar, AOwn.Starred != ARemote.IsStarred) |
                        keep(noteChangeTrash, AOwn.Trashed != ARemote.IsDeleted);
  if (kept & noteChangeTitle)
    StoreNoteTitle(ANote, AOwn.Title);
  if (kept & noteChangeTags)
    RefileTags(ANote, AOwn.Tags);
  if (kept & noteChangeCategory) {
    // Only the ids are put back here; both callers run SetNoteCategory afterwards, which files the
    // note.
    ANote->LocalInfo.CategoryID = AOwn.CategoryID;
    remote.QuivetRemoteCategory = AOwn.CategoryRemoteID;
  }
  if (kept & noteChangeStar)
    remote.IsStarred = AOwn.Starred;
  if (kept & noteChangeTrash)
    remote.IsDeleted = AOwn.Trashed;
  return kept;
}

void TQVSyncNoteMerger::SendKept(PRT_Note ANote, uint16_t AKept) {
  constexpr uint16_t fields =
      noteChangeTitle | noteChangeTags | noteChangeCategory | noteChangeStar | noteChangeTrash;
  TNoteLocalInfo &local = ANote->LocalInfo;
  // Bits outside the five fields survive, so SendLocalBody does not lose them. After
  // TakeServiceBody the flag is 0 and becomes exactly AKept.
  local.IsNoteChangeFlag = static_cast<uint16_t>((local.IsNoteChangeFlag & ~fields) | AKept);
  if (local.SyncOp != soLocalCreate)
    SetNoteSyncOp(local, soLocalUpdate);
  MarkNoteChanged(ANote);
}

TNoteConflictOutcome TQVSyncNoteMerger::TakeServiceBody(PRT_Note ANote,
                                                        const TRemoteNoteInfo &ARemote) {
  // Keep the service id that the note may lack (a lost create reply).
  ANote->RemoteInfo.QuivetRemoteID = ARemote.QuivetRemoteID;
  const TOwnFields own = OwnFields(ANote);
  Apply(ANote, ARemote);
  // Fields are restored before Finish so that its filing sees the kept category. SendKept has to
  // follow Finish, which would otherwise wipe the operation and bits it sets.
  const uint16_t kept = KeepOwnFields(ANote, own, ARemote);
  Finish(ANote);
  MergeAttachRows(ANote, ARemote);
  if (!kept)
    return TNoteConflictOutcome::TakeService;
  SendKept(ANote, kept);
  return TNoteConflictOutcome::SendLocal;
}

// The body goes up over the service's version; the fields besides it are
// the service's (another device's edit) unless they were changed here.
TNoteConflictOutcome TQVSyncNoteMerger::SendLocalBody(PRT_Note ANote,
                                                      const TRemoteNoteInfo &ARemote) {
  const TOwnFields own = OwnFields(ANote);
  FollowServiceCategory(ANote, ARemote);
  StoreNoteTitle(ANote, ARemote.Title);
  if (ANote->RemoteInfo.Tags != ARemote.TagNames)
    RefileTags(ANote, ARemote.TagNames);
  ANote->RemoteInfo.IsStarred = ARemote.IsStarred;
  ANote->RemoteInfo.IsDeleted = ARemote.IsDeleted;
  const uint16_t kept = KeepOwnFields(ANote, own, ARemote);
  ANote->RemoteInfo.QuivetRemoteID = ARemote.QuivetRemoteID;
  // The upload must carry the version just seen; with the old one the service would refuse it
  // again.
  ANote->RemoteInfo.QuivetRemoteVersion = ARemote.QuivetRemoteVersion;
  // Takes only the filing step of Finish, because the whole of it would also zero the change bits
  // and drop the mark of the body still to be sent.
  fCategories.SetNoteCategory(ANote);
  SendKept(ANote, kept);
  MergeAttachRows(ANote, ARemote);
  return TNoteConflictOutcome::SendLocal;
}

TNoteConflictOutcome TQVSyncNoteMerger::SolveConflict(PRT_Note ANote,
                                                      const TRemoteNoteInfo &ARemote,
                                                      PRT_Note *AServiceCopy) {
  if (!IsNoteContentChanged(ANote))
    return TakeServiceBody(ANote, ARemote);
  const QString serviceSum = NoteTextChecksum(ARemote.Content);
  const QString localSum = LocalChecksum(ANote);
  // With last seen sum A and local sum B, a service sum of A means its text did not move, and B
  // means both texts agree; a sum C goes on to the copy. Hex digits may differ in case.
  if (serviceSum.compare(ANote->LocalInfo.LastRemoteContentChecksum, Qt::CaseInsensitive) == 0 ||
      serviceSum.compare(localSum, Qt::CaseInsensitive) == 0)
    return SendLocalBody(ANote, ARemote);
  SetNoteTitle(ANote, QStringLiteral("%1（内容副本）").arg(ANote->RemoteInfo.NoteTitle));
  ANote->RemoteInfo.QuivetRemoteID.clear();
  ANote->RemoteInfo.QuivetRemoteVersion.clear();
  // The global id comes first as merge key, so a copy that kept the old one could be matched with
  // the service's original in a later run.
  ANote->Global_ID = NewNoteGlobalID();
  SetNoteSyncOp(ANote->LocalInfo, soLocalCreate);
  MarkNoteContentChanged(ANote);
  MarkNoteChanged(ANote);
  if (fAttachs)
    RenewCopyAttachRows(*fAttachs, ANote, HeldRowsOf(ANote));
  // May be nullptr when the store gives no record; the outcome is still MakeCopy, so the caller
  // has to check AServiceCopy.
  PRT_Note copy = AddDownloaded(ARemote);
  if (AServiceCopy)
    *AServiceCopy = copy;
  return TNoteConflictOutcome::MakeCopy;
}
