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

void TQVSyncNoteMerger::Finish(PRT_Note ANote) {
  SetNoteSyncOp(ANote->LocalInfo, soLocalNone);
  ANote->LocalInfo.IsNoteChangeFlag = 0;
  fCategories.SetNoteCategory(ANote);
  fNotes.SaveNoteContent(ANote, fUnloadBodies, 0);
}

// The note leaves the tags it had and joins the service's, as a tag edit
// here re-files it; the run's end redraws the tags branch.
void TQVSyncNoteMerger::Apply(PRT_Note ANote, const TRemoteNoteInfo &ARemote) {
  fCategories.ClearNoteTags(ANote, false);
  ApplyRemoteNote(ARemote, ANote);
  fCategories.SetNoteTags(ANote, false);
}

void TQVSyncNoteMerger::ApplyDownload(PRT_Note ANote, const TRemoteNoteInfo &ARemote) {
  Apply(ANote, ARemote);
  Finish(ANote);
  MergeAttachRows(ANote, ARemote);
}

void TQVSyncNoteMerger::MergeAttachRows(PRT_Note ANote, const TRemoteNoteInfo &ARemote) {
  if (!fAttachs)
    return;
  TAttachRowWrites *held = fHoldRows ? &fHeldRows[ANote] : nullptr;
  if (ANote != fRowsAheadOf) {
    MergeRemoteAttachRows(*fAttachs, ANote, ARemote, fDB, held);
    return;
  }
  fRowsAheadOf = nullptr;
  MergeRemoteAttachRows(*fAttachs, ANote, ARemote, std::move(fRowsAhead), held);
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

TNoteConflictOutcome TQVSyncNoteMerger::TakeServiceBody(PRT_Note ANote,
                                                        const TRemoteNoteInfo &ARemote) {
  // Keep the service id that the note may lack (a lost create reply).
  ANote->RemoteInfo.QuivetRemoteID = ARemote.QuivetRemoteID;
  const QString typedTitle = ANote->RemoteInfo.NoteTitle;
  const QString ownTags = ANote->RemoteInfo.Tags;
  const bool keepTitle = IsNoteTitleChanged(ANote) && typedTitle != ARemote.Title;
  const bool keepTags = IsNoteTagsChanged(ANote) && ownTags != ARemote.TagNames;
  ApplyDownload(ANote, ARemote);
  if (!keepTitle && !keepTags)
    return TNoteConflictOutcome::TakeService;
  if (keepTitle) {
    SetNoteTitle(ANote->RemoteInfo, typedTitle);
    MarkNoteTitleChanged(ANote);
  }
  if (keepTags) {
    RefileTags(ANote, ownTags);
    MarkNoteTagsChanged(ANote);
  }
  SetNoteSyncOp(ANote->LocalInfo, soLocalUpdate);
  MarkNoteChanged(ANote);
  return TNoteConflictOutcome::SendLocal;
}

TNoteConflictOutcome TQVSyncNoteMerger::SolveConflict(PRT_Note ANote,
                                                      const TRemoteNoteInfo &ARemote,
                                                      PRT_Note *AServiceCopy) {
  if (!IsNoteContentChanged(ANote))
    return TakeServiceBody(ANote, ARemote);
  const QString serviceSum = NoteTextChecksum(ARemote.Content);
  const QString localSum = LocalChecksum(ANote);
  if (serviceSum.compare(ANote->LocalInfo.LastRemoteContentChecksum, Qt::CaseInsensitive) == 0 ||
      serviceSum.compare(localSum, Qt::CaseInsensitive) == 0) {
    // The body goes up; the title and the tags go up only when they were
    // edited here, else they are the service's (another device's edit).
    if (!IsNoteTitleChanged(ANote))
      SetNoteTitle(ANote->RemoteInfo, ARemote.Title);
    if (!IsNoteTagsChanged(ANote) && ANote->RemoteInfo.Tags != ARemote.TagNames)
      RefileTags(ANote, ARemote.TagNames);
    ANote->RemoteInfo.QuivetRemoteID = ARemote.QuivetRemoteID;
    ANote->RemoteInfo.QuivetRemoteVersion = ARemote.QuivetRemoteVersion;
    if (ANote->LocalInfo.SyncOp != soLocalCreate)
      SetNoteSyncOp(ANote->LocalInfo, soLocalUpdate);
    MarkNoteChanged(ANote);
    return TNoteConflictOutcome::SendLocal;
  }
  SetNoteTitle(ANote->RemoteInfo,
               QStringLiteral("%1（内容副本）").arg(ANote->RemoteInfo.NoteTitle));
  ANote->RemoteInfo.QuivetRemoteID.clear();
  ANote->RemoteInfo.QuivetRemoteVersion.clear();
  ANote->Global_ID = NewNoteGlobalID();
  SetNoteSyncOp(ANote->LocalInfo, soLocalCreate);
  MarkNoteContentChanged(ANote);
  MarkNoteChanged(ANote);
  if (fAttachs)
    RenewCopyAttachRows(*fAttachs, ANote);
  PRT_Note copy = AddDownloaded(ARemote);
  if (AServiceCopy)
    *AServiceCopy = copy;
  return TNoteConflictOutcome::MakeCopy;
}
