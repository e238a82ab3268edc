// Attachment planning of a sync run (see quivet_attachmentplanning.h).
#include "sync/quivet_attachmentplanning.h"

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbasesyncthread.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_syncagent.h"

#include <algorithm>
#include <exception>
#include <map>

namespace {

// A wide net only: PlanRow sorts each row again, and a row read here may still be held back, for
// instance when it has no url yet or its note may not be sent.
const QString kWaitingCondition =
    QStringLiteral("SyncOperation in (1,2,3,4) or IsDataReady=0 or IsDataChanged=1");

// Callers test IsAttachPendingLocally first, because a local create without its file (IsDataReady
// 0) would pass here too if it had a url. A row without a url stays as it is.
bool IsWaitingDownload(const TRT_Attach &ARow) {
  return (ARow.LocalInfo.SyncOp == soWaitRemote || ARow.LocalInfo.IsDataReady == 0) &&
         !ARow.RemoteInfo.Url.isEmpty();
}

void SaveRow(TQVBaseLocalAttachStore &AStore, TRT_Attach &ARow) {
  AStore.SaveChange(nullptr, &ARow);
}

void DropRow(TQVBaseLocalAttachStore &AStore, TRT_Attach &ARow) {
  MarkAttachDeleted(&ARow);
  SaveRow(AStore, ARow);
}

// The row writer does not rewrite the global id of an existing row.  On
// ADB when given, else on a connection of its own.
void WriteGlobalID(TQVBaseLocalAttachStore &AStore, TSQLite3Database *ADB, const TRT_Attach &ARow) {
  try {
    // Declared before the statement so that it is destroyed after it: a connection must outlive
    // the statements prepared on it.
    std::unique_ptr<TSQLite3Database> own =
        ADB || !AStore.Store() ? nullptr : AStore.Store()->OpenObjectsDB();
    TSQLite3Database *db = ADB ? ADB : own.get();
    if (!db)
      return;
    auto stat = db->Prepare(QStringLiteral("update Attachments set gi=:gi where id=") +
                            QString::number(ARow.BaseObj.ObjMemID));
    stat->BindText(1, ARow.Global_ID);
    (void)StepRetryLocked(*stat);
  } catch (const std::exception &) {
    // The row keeps its old id; its create then finds the original.
  }
}

// A row keeps its global id unless a conflict copy renewed it.
void WriteAttachRow(TQVBaseLocalAttachStore &AStore, TSQLite3Database *ADB, TRT_Attach &ARow) {
  // The row has to exist before its global id can be set, as an update by id matches nothing for a
  // missing row. A failed SaveChange throws to the caller, while a failed id write does not.
  AStore.SaveChange(ADB, &ARow);
  WriteGlobalID(AStore, ADB, ARow);
}

// AHeld takes the row's change when given (TAttachRowWrites).
void WriteOrHold(TQVBaseLocalAttachStore &AStore, TRT_Attach &ARow, TAttachRowWrites *AHeld) {
  // The held row is a copy, so the caller may free or reuse ARow at once, as MergeRemoteAttachRows
  // does with its fresh row.
  if (AHeld)
    AHeld->push_back(ARow);
  else
    WriteAttachRow(AStore, nullptr, ARow);
}

} // namespace

TQVBaseLocalAttachStore *AttachStoreOf(const TSyncPlanContext &AContext) {
  TQVBaseLocalObjectsStore *store = AContext.Agent ? AContext.Agent->LocalStore() : nullptr;
  return store ? store->Attachs() : nullptr;
}

namespace {

void ReadAttachRows(TQVBaseLocalAttachStore &AStore, TSQLite3Statement &AStat,
                    std::vector<TRT_Attach> &ARows) {
  // Rows are appended one at a time, so those read before an exception are still in ARows; the
  // loaders rely on that to keep a partial result.
  while (StepRetryLocked(AStat) == SQLITE_ROW) {
    TRT_Attach &row = ARows.emplace_back();
    row.BaseObj.ObjType = objAttach;
    AStore.AttachStatToAttach(&row, AStat);
  }
}

// ACondition enters the text unbound, so callers here build it from constants and integers only.
// NoteID=7 ends the statement with "where (NoteID=7) order by id".
QString RowsWhereSQL(TQVBaseLocalAttachStore &AStore, const QString &ACondition) {
  return AStore.SelectAttachSQL() + QStringLiteral(" where (") + ACondition +
         QStringLiteral(") order by id");
}

// The rows of ACount notes, bound ?1 to ?ACount: one select per note,
// joined, since an IN list or an ORDER BY would each make a temporary table
// per read; rows of one note come by its index.
QString NotesRowsSQL(TQVBaseLocalAttachStore &AStore, size_t ACount) {
  // For two notes this gives "select where (NoteID=?1) union all select where (NoteID=?2)". The
  // text depends on the count alone, so reads of equally many notes can share one cached
  // statement.
  QString sql;
  for (size_t i = 1; i <= ACount; ++i)
    sql += (i > 1 ? QStringLiteral(" union all ") : QString()) + AStore.SelectAttachSQL() +
           QStringLiteral(" where (NoteID=?") + QString::number(i) + QLatin1Char(')');
  return sql;
}

// By service id, or by global id for a row whose create reply was lost (the
// service has it under the id this client gave it).
bool IsSameAttachment(const TRT_Attach &ARow, const TRemoteAttachmentInfo &ARemote) {
  // Two empty service ids would compare equal here; MergeRemoteAttachRows skips remote entries
  // without an id before it asks.
  if (ARow.RemoteInfo.QuivetRemoteID == ARemote.QuivetRemoteID)
    return true;
  // The global id counts only while the row has no service id. A row with another service id is
  // another attachment, even under the same global id.
  return ARow.RemoteInfo.QuivetRemoteID.isEmpty() && !ARow.Global_ID.isEmpty() &&
         ARow.Global_ID == ARemote.Global_ID;
}

} // namespace

// Through ADB the statement is kept on the connection, which a work thread
// keeps open for all the notes it downloads: parsing it per read cost more
// than the read.
std::map<int32_t, std::vector<TRT_Attach>>
LoadNotesAttachRows(TQVBaseLocalAttachStore &AStore, const std::vector<int32_t> &ANoteIDs,
                    TSQLite3Database *ADB) {
  std::map<int32_t, std::vector<TRT_Attach>> rows;
  // Makes an entry for every note asked for, even one without rows, and folds duplicates: {7, 3,
  // 7} becomes 3 and 7, bound below as ?1=3 and ?2=7. Without the folding, a note's rows would be
  // read twice.
  for (int32_t id : ANoteIDs)
    rows[id];
  if (!ADB) {
    for (auto &[id, noteRows] : rows)
      noteRows = LoadAttachRows(AStore, QStringLiteral("NoteID=") + QString::number(id), nullptr);
    return rows;
  }
  std::vector<TRT_Attach> read;
  try {
    TSQLite3CachedStatement stat = ADB->PrepareCached(NotesRowsSQL(AStore, rows.size()));
    int index = 0;
    bool bound = true;
    for (const auto &entry : rows)
      bound = bound && stat->BindInt64(++index, entry.first);
    if (bound)
      ReadAttachRows(AStore, *stat, read);
  } catch (const std::exception &) {
    // What was read is merged; the rest waits for the next run.
  }
  // Rows are handed out by their own NoteID, since a union all promises no order between its
  // parts.
  for (TRT_Attach &row : read) {
    auto note = rows.find(row.LocalInfo.NoteID);
    if (note != rows.end())
      note->second.push_back(std::move(row));
  }
  // The joined select has no order by, so the order by id that LoadAttachRows gives is restored
  // here.
  for (auto &[id, noteRows] : rows)
    std::sort(noteRows.begin(), noteRows.end(), [](const TRT_Attach &A, const TRT_Attach &B) {
      return A.BaseObj.ObjMemID < B.BaseObj.ObjMemID;
    });
  return rows;
}

std::vector<TRT_Attach> LoadNoteAttachRows(TQVBaseLocalAttachStore &AStore, int32_t ANoteID,
                                           TSQLite3Database *ADB) {
  return std::move(LoadNotesAttachRows(AStore, {ANoteID}, ADB)[ANoteID]);
}

std::vector<TRT_Attach> LoadAttachRows(TQVBaseLocalAttachStore &AStore, const QString &ACondition,
                                       TSQLite3Database *ADB) {
  std::vector<TRT_Attach> rows;
  try {
    if (ADB) {
      // A run's connection keeps the statement (PrepareAttachRowReads).
      TSQLite3CachedStatement stat = ADB->PrepareCached(RowsWhereSQL(AStore, ACondition));
      ReadAttachRows(AStore, *stat, rows);
      return rows;
    }
    std::unique_ptr<TSQLite3Database> own =
        AStore.Store() ? AStore.Store()->OpenObjectsDB() : nullptr;
    if (!own)
      return rows;
    auto stat = own->Prepare(RowsWhereSQL(AStore, ACondition));
    ReadAttachRows(AStore, *stat, rows);
  } catch (const std::exception &) {
    // What was read stays planned; the rest waits for the next run.
  }
  return rows;
}

void PrepareAttachRowReads(TQVBaseLocalAttachStore &AStore, TSQLite3Database &ADB) {
  try {
    // Both texts must match those the later reads build, or the reads would parse their own. Only
    // the one-note form is prepared; a read of several notes has a longer text.
    TSQLite3CachedStatement waiting = ADB.PrepareCached(RowsWhereSQL(AStore, kWaitingCondition));
    TSQLite3CachedStatement note = ADB.PrepareCached(NotesRowsSQL(AStore, 1));
  } catch (const std::exception &) {
    // The reads prepare them when they come.
  }
}

// A changed file counts whatever the operation says: a row with soWaitRemote and IsDataChanged 1
// is pending, so it is uploaded and no download overwrites it. soWaitRemote alone is not pending.
bool IsAttachPendingLocally(const TRT_Attach &ARow) {
  const TLocalSyncOperation op = ARow.LocalInfo.SyncOp;
  return op == soLocalCreate || op == soLocalUpdate || op == soLocalDelete ||
         ARow.LocalInfo.IsDataChanged != 0;
}

void TQVSyncAttachPlanner::PlanWaitingAttachments(TSQLite3Database *ADB) {
  TQVBaseLocalAttachStore *store = AttachStoreOf(fContext);
  // PlanRow uses the store and the notes without checking them again.
  if (!store || !fContext.Notes)
    return;
  // The rows are all in memory before the first is planned, so the read is finished when DropRow
  // writes through a connection of its own.
  for (TRT_Attach &row : LoadAttachRows(*store, kWaitingCondition, ADB)) {
    if (fContext.RunThread &&
        (fContext.RunThread->Terminated() || fContext.RunThread->QVIsTerminated()))
      return;
    PlanRow(row);
  }
}

void TQVSyncAttachPlanner::PlanNoteDownloads(int32_t ANoteLocalID) {
  TQVBaseLocalAttachStore *store = AttachStoreOf(fContext);
  if (!store)
    return;
  // Unlike PlanRow, this looks up no note, so it works without fContext.Notes. The condition can
  // also match rows with a local change, which the loop leaves for the upload planning.
  const QString condition = QStringLiteral("NoteID=") + QString::number(ANoteLocalID) +
                            QStringLiteral(" and (SyncOperation=4 or IsDataReady=0)");
  for (TRT_Attach &row : LoadAttachRows(*store, condition)) {
    if (!IsAttachPendingLocally(row) && IsWaitingDownload(row))
      Queue(row.LocalInfo.IsDataReady ? taskUpdateLocalAttachment : taskCreateLocalAttachment, row);
  }
}

void TQVSyncAttachPlanner::PlanRow(TRT_Attach &ARow) {
  TQVBaseLocalAttachStore &store = *AttachStoreOf(fContext);
  // Deletes come before the note lookup, so that one still goes out when its note can no longer be
  // found.
  if (ARow.LocalInfo.SyncOp == soLocalDelete) {
    if (ARow.RemoteInfo.QuivetRemoteID.trimmed().isEmpty())
      DropRow(store, ARow); // it never reached the service
    else
      Queue(taskDeleteRemoteAttachment, ARow);
    return;
  }
  PRT_Note note = fContext.Notes->FindNoteByLocalID(ARow.LocalInfo.NoteID);
  if (!note)
    return;
  // The local change is tested first, so a row that waits for both directions goes up rather than
  // down.
  if (IsAttachPendingLocally(ARow))
    PlanUpload(ARow, note);
  else if (IsWaitingDownload(ARow))
    Queue(ARow.LocalInfo.IsDataReady ? taskUpdateLocalAttachment : taskCreateLocalAttachment, ARow);
}

void TQVSyncAttachPlanner::PlanUpload(TRT_Attach &ARow, PRT_Note ANote) {
  if (ANote->LocalInfo.SyncOp == soLocalDelete)
    return; // the note's DELETE takes its attachments along
  // PlannedNotes must be filled before this runs: a new note missing from it keeps its attachments
  // back, though their rows stay waiting.
  if (ANote->RemoteInfo.QuivetRemoteID.isEmpty() &&
      fData.PlannedNotes.count(ANote->BaseObj.ObjMemID) == 0)
    return;
  // An update needs both id and version. A row with an id but an empty or blank version is
  // therefore sent as a create.
  const bool isCreate = ARow.RemoteInfo.QuivetRemoteID.trimmed().isEmpty() ||
                        ARow.RemoteInfo.QuivetRemoteVersion.trimmed().isEmpty();
  // The size limit holds back creates only; an update is queued whatever its size.
  if (isCreate && !IsSendable(ARow))
    return;
  Queue(isCreate ? taskCreateRemoteAttachment : taskUpdateRemoteAttachment, ARow);
}

bool TQVSyncAttachPlanner::IsSendable(const TRT_Attach &ARow) const {
  const auto *agent = dynamic_cast<const TQuivetSyncAgent *>(fContext.Agent);
  // Without an agent, or with one of another class, no limit is known and every row counts as
  // sendable.
  return !agent || agent->CheckAttachSyncSize(ARow.LocalInfo.LocalSize);
}

void TQVSyncAttachPlanner::Queue(TSyncTaskType AType, const TRT_Attach &ARow) {
  std::unique_ptr<TQVSyncTaskInfo> task = MakeSyncTask(AType);
  task->SyncObjID = ARow.BaseObj.ObjMemID;
  const bool embedded = ARow.RemoteInfo.AttachType == attEmbedded;
  const bool download = AType == taskCreateLocalAttachment || AType == taskUpdateLocalAttachment;
  if (download) {
    // In a download task this field carries the url, which TAttachStep::Download hands to the
    // agent as the place to fetch from. The version beside it is the one planned for, and is
    // written to the row once the file is here. Upload tasks need neither, as their step reads the
    // row afresh.
    task->QuivetRemoteID = ARow.RemoteInfo.Url;
    task->QuivetRemoteVersion = ARow.RemoteInfo.QuivetRemoteVersion;
    (embedded ? fData.DownloadEmbedAttachmentList : fData.DownloadAddonAttachmentList)
        .AddTask(std::move(task));
  } else {
    (embedded ? fData.UploadEmbedAttachmentList : fData.UploadAddonAttachmentList)
        .AddTask(std::move(task));
  }
}

void MergeRemoteAttachRows(TQVBaseLocalAttachStore &AStore, PRT_Note ANote,
                           const TRemoteNoteInfo &ARemote, TSQLite3Database *ADB,
                           TAttachRowWrites *AHeld) {
  if (ANote && ARemote.Attachments)
    MergeRemoteAttachRows(AStore, ANote, ARemote,
                          LoadNoteAttachRows(AStore, ANote->BaseObj.ObjMemID, ADB), AHeld);
}

void MergeRemoteAttachRows(TQVBaseLocalAttachStore &AStore, PRT_Note ANote,
                           const TRemoteNoteInfo &ARemote, std::vector<TRT_Attach> ARows,
                           TAttachRowWrites *AHeld) {
  // No list differs from an empty one: without a list the rows stay untouched, while an empty list
  // drops every row that has a service id and no change to send.
  if (!ANote || !ARemote.Attachments)
    return;
  auto write = [&](TRT_Attach &ARow) { WriteOrHold(AStore, ARow, AHeld); };
  // Runs parallel to ARows by index. Fresh rows are not added to ARows, so the indexes hold and
  // the drop loop below never sees them.
  std::vector<bool> listed(ARows.size(), false);
  for (int32_t i = 0; i < ARemote.Attachments->Count(); ++i) {
    const auto &remote = *static_cast<PRemoteAttachmentInfo>(ARemote.Attachments->Get(i));
    if (remote.QuivetRemoteID.isEmpty())
      continue;
    size_t at = 0;
    while (at < ARows.size() && !IsSameAttachment(ARows[at], remote))
      ++at;
    if (at < ARows.size()) {
      // Set before the checks that skip the row, or a pending or unchanged attachment would look
      // unlisted below and might be dropped.
      listed[at] = true;
      TRT_Attach &row = ARows[at];
      if (IsAttachPendingLocally(row) ||
          row.RemoteInfo.QuivetRemoteVersion == remote.QuivetRemoteVersion)
        continue;
      // Reached only when the version differs and nothing is pending. IsDataReady is not reset as
      // for a fresh row, so a file already here makes the planner queue an update instead of a
      // create.
      ApplyRemoteAttachment(remote, &row);
      SetAttachSyncOp(row.LocalInfo, soWaitRemote);
      MarkAttachChanged(&row);
      write(row);
      continue;
    }
    PRT_Attach fresh = AStore.NewAttach(ANote, chgNew, 0);
    if (!fresh)
      continue;
    ApplyRemoteAttachment(remote, fresh);
    // Set after the remote data is applied, so that these values stand whatever that call filled
    // in. With IsDataReady 0 the planner queues a taskCreateLocalAttachment once there is a url.
    SetAttachSyncOp(fresh->LocalInfo, soWaitRemote);
    fresh->LocalInfo.NoteID = ANote->BaseObj.ObjMemID;
    fresh->LocalInfo.IsDataReady = 0;
    fresh->LocalInfo.IsDataChanged = 0;
    write(*fresh);
    AStore.FreeAttach(nullptr, fresh);
  }
  for (size_t i = 0; i < ARows.size(); ++i) {
    TRT_Attach &row = ARows[i];
    const TLocalSyncOperation op = row.LocalInfo.SyncOp;
    // soLocalDelete is not spared: an attachment deleted here that the service no longer lists
    // needs no DELETE, so its row simply goes. A row without a service id stays, since the service
    // cannot list it by id yet.
    if (listed[i] || row.RemoteInfo.QuivetRemoteID.isEmpty() || op == soLocalCreate ||
        op == soLocalUpdate || row.LocalInfo.IsDataChanged)
      continue;
    MarkAttachDeleted(&row); // gone from the service, nothing here to send
    write(row);
  }
}

void WriteAttachRows(TQVBaseLocalAttachStore &AStore, TSQLite3Database *ADB,
                     TAttachRowWrites &ARows) {
  for (TRT_Attach &row : ARows)
    WriteAttachRow(AStore, ADB, row);
  // Reached only when every write went through; after an exception ARows still holds all its rows,
  // the written ones too.
  ARows.clear();
}

int32_t WriteNoteRows(TQVBaseLocalObjectsStore &AStore, TSQLite3Database *ADB,
                      const std::vector<PRT_Note> &ANotes, TAttachRowWrites &ARows) {
  // The attachment rows count as one failure together, because the first exception ends their
  // loop, while each note counts for itself. If the attachment rows and two of five notes fail,
  // the result is 3.
  int32_t failures = 0;
  try {
    if (TQVBaseLocalAttachStore *attachs = AStore.Attachs())
      WriteAttachRows(*attachs, ADB, ARows);
  } catch (const std::exception &) {
    ++failures; // the rows not written stay as they were
  }
  for (PRT_Note note : ANotes) {
    // Caught per note, so that one failing note does not keep the others from being written.
    try {
      AStore.Notes()->SaveChange(ADB, note, false);
    } catch (const std::exception &) {
      ++failures; // the row keeps its old state; the next run sees it
    }
  }
  return failures;
}

void RenewCopyAttachRows(TQVBaseLocalAttachStore &AStore, PRT_Note ACopy, TAttachRowWrites *AHeld) {
  if (!ACopy)
    return;
  for (TRT_Attach &row : LoadAttachRows(AStore, QStringLiteral("NoteID=") +
                                                    QString::number(ACopy->BaseObj.ObjMemID))) {
    // A delete has nothing to send here, because the copy is new and the service holds no
    // attachment under it.
    if (row.LocalInfo.SyncOp == soLocalDelete || row.LocalInfo.IsDataReady == 0) {
      MarkAttachDeleted(&row);
      WriteOrHold(AStore, row, AHeld);
      continue;
    }
    // With the old global id the new row could be taken for the original, which IsSameAttachment
    // matches by that id when no service id is set.
    row.Global_ID = NewAttachGlobalID();
    // Empty id and version make PlanUpload choose a create; left in place, they would send the
    // copy's file as an update of the original attachment.
    row.RemoteInfo.QuivetRemoteID.clear();
    row.RemoteInfo.QuivetRemoteVersion.clear();
    row.RemoteInfo.Url.clear();
    SetAttachSyncOp(row.LocalInfo, soLocalCreate);
    row.LocalInfo.IsDataChanged = 1;
    MarkAttachChanged(&row);
    WriteOrHold(AStore, row, AHeld);
  }
}
