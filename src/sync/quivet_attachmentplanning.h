// Attachment planning of a sync run: which attachment rows wait for the
// service, and how a downloaded note's attachment list changes the rows.
//
// The rows themselves are the plan.  A row's state says what it waits for:
//
//   SyncOperation soLocalDelete             -> delete on the service (or here
//                                              only, when it never went up)
//   soLocalCreate, soLocalUpdate, or the    -> upload (create without a service
//   file changed (IsDataChanged)               id and version, else update)
//   soWaitRemote, or no file yet            -> download from its url
//   (IsDataReady 0)
//
// and a row leaves that state only when the service confirmed the step: an
// upload accepted, a DELETE answered 2xx or 404, a download complete.  A
// step that failed therefore stays in the rows and is planned again by the
// next run, never forgotten.
//
// Each run reads every waiting row of the account in one ordered query, so
// no row can starve another (a window of the first hundred rows kept
// unsendable rows in front for ever).  Rows known to be unsendable (a new
// file at or above the size limit) are left out rather than sent to fail.
// An upload waits for its note: a note without a service id that is not
// being created in this run keeps its attachments back.
//
// The row changes here run on the run's thread or a work thread, each on a
// connection of its own; no row or connection is held across an HTTP call.
#pragma once

#include "sync/quivet_syncrundata.h"

#include <QString>

#include <map>
#include <vector>

class TQVBaseLocalAttachStore;
class TQVBaseLocalObjectsStore;
class TSQLite3Database;
struct TRemoteNoteInfo;

class TQVSyncAttachPlanner {
public:
  TQVSyncAttachPlanner(const TSyncPlanContext &AContext, TMainSyncData &AData)
      : fContext(AContext), fData(AData) {}

  // Queues every waiting attachment row of the account, read through ADB
  // when given (a run's connection that already knows the schema), else
  // through a connection of its own.
  void PlanWaitingAttachments(TSQLite3Database *ADB = nullptr);
  // Queues the downloads of one note's attachments (after the note itself
  // was downloaded and its rows merged, MergeRemoteAttachRows).
  void PlanNoteDownloads(int32_t ANoteLocalID);

private:
  void PlanRow(TRT_Attach &ARow);
  void PlanUpload(TRT_Attach &ARow, PRT_Note ANote);
  void Queue(TSyncTaskType AType, const TRT_Attach &ARow);
  bool IsSendable(const TRT_Attach &ARow) const;

  TSyncPlanContext fContext;
  TMainSyncData &fData;
};

// The attachment store of the context's account; nullptr when there is none.
TQVBaseLocalAttachStore *AttachStoreOf(const TSyncPlanContext &AContext);

// The rows matching ACondition (an SQL condition of the store's columns,
// without "where"), ordered by id; read through ADB when given, else through
// a connection of its own.
std::vector<TRT_Attach> LoadAttachRows(TQVBaseLocalAttachStore &AStore, const QString &ACondition,
                                       TSQLite3Database *ADB = nullptr);

// Parses, on ADB, the statements through which a run reads the waiting rows
// and a downloaded note's rows, and leaves them on the connection: a run
// opens it beside the service read and pays for them there, off its path.
void PrepareAttachRowReads(TQVBaseLocalAttachStore &AStore, TSQLite3Database &ADB);

// A row waits for an upload or a delete: the local side is ahead.
bool IsAttachPendingLocally(const TRT_Attach &ARow);

// Row changes a merge made and did not write: a new row to insert, a
// changed one to update, a dropped one to delete (its file with it).  A
// caller that writes the note's own row later holds them, so that they
// commit with it in one transaction (WriteAttachRows): rows written before
// their note's row would outlive a crash between the two and be taken over
// by a later note that gets the dead note's id.
using TAttachRowWrites = std::vector<TRT_Attach>;

// Brings ANote's attachment rows in line with the attachment list of the
// service's copy of the note: a new attachment gets a row that waits for its
// file; a changed one (another version) waits for the new file; a row the
// service no longer lists goes, unless it still has a local change to send.
// A row with a local change is never overwritten.  The rows are read
// through ADB when given (a caller that merges many notes keeps one open).
// The changes are written at once, or appended to AHeld when given.
void MergeRemoteAttachRows(TQVBaseLocalAttachStore &AStore, PRT_Note ANote,
                           const TRemoteNoteInfo &ARemote, TSQLite3Database *ADB = nullptr,
                           TAttachRowWrites *AHeld = nullptr);
// The same with ANote's rows as LoadNoteAttachRows read them (ahead, by a
// caller that reads them before it takes the store lock).
void MergeRemoteAttachRows(TQVBaseLocalAttachStore &AStore, PRT_Note ANote,
                           const TRemoteNoteInfo &ARemote, std::vector<TRT_Attach> ARows,
                           TAttachRowWrites *AHeld = nullptr);
// Writes held row changes on ADB, in the caller's transaction (each on a
// connection of its own when ADB is null); ARows is emptied.
void WriteAttachRows(TQVBaseLocalAttachStore &AStore, TSQLite3Database *ADB,
                     TAttachRowWrites &ARows);
// ANotes' rows with the held attachment row changes ARows, written first
// (a picture among them marks its note, whose row then carries the mark),
// on ADB in the caller's transaction and under the store's record lock.
// The number of writes that failed; a row not written stays as it was.
int32_t WriteNoteRows(TQVBaseLocalObjectsStore &AStore, TSQLite3Database *ADB,
                      const std::vector<PRT_Note> &ANotes, TAttachRowWrites &ARows);

// ANoteID's attachment rows, ordered by id; read through ADB when given
// (its statement is kept on the connection), else through a connection of
// its own.
std::vector<TRT_Attach> LoadNoteAttachRows(TQVBaseLocalAttachStore &AStore, int32_t ANoteID,
                                           TSQLite3Database *ADB);
// The same for several notes in one read: every id of ANoteIDs maps to its
// rows (none for a note without attachments).
std::map<int32_t, std::vector<TRT_Attach>>
LoadNotesAttachRows(TQVBaseLocalAttachStore &AStore, const std::vector<int32_t> &ANoteIDs,
                    TSQLite3Database *ADB);

// ACopy became a new note (a conflict copy): its attachments become new
// attachments too, with new global ids and no service ids, to be uploaded
// under the copy once it exists.  Rows without a file here are dropped,
// since the service's copy of the note keeps them.  The changes are written
// at once, or appended to AHeld when given.
void RenewCopyAttachRows(TQVBaseLocalAttachStore &AStore, PRT_Note ACopy,
                         TAttachRowWrites *AHeld = nullptr);
