// The work threads of a sync run: one to four threads that drain the run's
// seven queues (quivet_syncrundata.h) while the run thread saves what they
// changed.  Work of a few tasks is drained on the run thread itself (Drain):
// starting, waking and joining a thread would cost more than the tasks.
//
// A work thread takes the first task of the first queue that has one, in
// this order, and ends when no queue holds a waiting task:
//
//   new notes         CreateRemoteNote, then handed to the update queue,
//                     which sends the update even when nothing is pending
//                     (not after a create refused for quota)
//   embedded uploads  RunAttachmentTask (quivet_attachmentsync.h)
//   add-on uploads    RunAttachmentTask
//   note updates      UpdateRemoteNote (creates a note that has no id yet)
//   note downloads    five per request, applied through TQVSyncNoteMerger
//   add-on downloads  RunAttachmentTask
//   embedded downloads RunAttachmentTask
//
// Over quota, new notes and attachment uploads are dropped unprocessed;
// note updates still go up.  Short of disk, downloads are dropped.
//
// Rules kept here beyond the plain steps:
//   1. Every task leaves its queue whatever its step did (TTaskLease), so
//      the run's count of work always reaches zero.
//   2. A task that fails is counted in TSyncWorkShared::Failures; the run
//      then ends with an error and does not store the service's stamp, so
//      the next run compares everything again.  A task that could not be
//      done for a reason that is no error (a dropped upload over quota, a
//      note the service no longer returns, a note edited meanwhile, a
//      refused version whose conflict could not be decided now) is counted
//      in Incomplete: no error, but no stamp either.
//   3. A download is applied only when the note was not edited since the
//      run planned it and while the request was out (its change generation
//      and its pending state): the edit stays and the next run decides.
//   4. Records are changed under the agent's store lock, which is never
//      held across an HTTP call; rows are written by the run thread only.
//   5. Every HTTP call of a work thread carries the run's stop flag.
//   6. Bodies of downloaded notes that are new here are made durable many at
//      a time (TQVDataFileBatch: one sync of the file system per batch, not
//      two per note), and such a note reaches the run's list of rows to
//      write only after its batch was committed, so a row never names a body
//      that a crash could lose.  Until then the body stays loaded, so that a
//      reader of the note sees it.  A batch is ended before the thread does
//      anything else than downloading notes (only note bodies go into it),
//      when it is full, and when the thread ends, and handed with its notes
//      to the run thread, which commits it (CommitHandedBodies): the sync of
//      the file system is a wait on the disk, and the work thread downloads
//      on meanwhile.  While MaxHandedBatches wait for the run thread, a work
//      thread commits its batch itself, so the loaded bodies stay bounded.
//      The run thread commits what was handed to it before it saves rows
//      after the work threads ended, also when the run was stopped.  A batch
//      that cannot be committed is written again note by note.
//   7. A conflict copy takes a new global id, and its create goes out only
//      after the run wrote its row with that id (NoteChanged with the
//      create, handed back by TakeChangedNotes to the saver of the rows).  A
//      create that reached the service before a crash then finds its note by
//      that id on the next run, instead of the conflict being decided again
//      and a second copy made.
//   8. A downloaded body is drafted before the store lock is taken
//      (TNoteBodyDraft, tqvnotecontentfiles.h): its file is created,
//      compressed and written, and its MD5 taken, while other threads file
//      their notes.  A note that the download makes here gets its record
//      first, in a short hold of the lock, so that its file has a name; a
//      first sync makes every note so.  The save under the lock that files the same text for
//      the same note finishes that draft; it is the same save at the same
//      point as without the draft, so rules 3 and 6 hold as they stand.  A
//      draft that no save took (the note was edited, the download became a
//      conflict copy) is dropped with its file.
//   9. A work thread asks for its next five notes before it files the five
//      it has (TNoteDownload): the request runs on a helper thread
//      (a kept ThreadHost) over the work thread's own session, so each thread
//      still holds one connection and one request at a time, and the
//      connection is not idle while the notes are compressed, written and
//      filed.  The next notes are taken from their queue (and their change
//      generations read, rule 3) before their request goes out, as without
//      the helper.  A request ahead is taken before any other task of the
//      thread (they use the session), and a thread that stops waits for it
//      and leaves its notes undone.
//  10. A downloaded note's attachment rows (a conflict copy's too) are
//      written in the transaction that writes the note's own row: the merge
//      holds them (HoldRowWrites) and they go with the note through its
//      batch to the run's rows.  A crash therefore leaves a note with all
//      its rows or none of them, and never rows whose note is missing.
#pragma once

#include "base/bases/tqvbasesyncthread.h"
#include "platform/hostedtask.h"
#include "platform/threadhost.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_syncrundata.h"

#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class THttpSession;
class TQVBaseLocalAttachStore;
class TQVDataFileBatch;
class TSQLite3Database;
class TQuivetSyncAgent;
class TQVSyncQuivetMainThread;
class TQVSyncNoteMerger;
struct TNoteDownload;
struct TRemoteNoteInfo;

// Bodies of downloaded notes written into one batch, with the notes applied
// from them (rule 6).
struct TDownloadedBodies {
  struct TApplied {
    PRT_Note Note;
    uint64_t Generation;
    std::unique_ptr<TQVSyncTaskInfo> Create; // a conflict copy's (rule 7)
    TAttachRowWrites Rows;                   // the note's attachment rows (rule 10)
  };

  TDownloadedBodies();
  TDownloadedBodies(TDownloadedBodies &&) noexcept;
  TDownloadedBodies &operator=(TDownloadedBodies &&) noexcept;
  ~TDownloadedBodies();

  std::unique_ptr<TQVDataFileBatch> Files; // null: no batch open
  std::vector<TApplied> Notes;
};

// What a run shares with its work threads.  Lives as long as the run's
// body, which joins every work thread before it ends.
struct TSyncWorkShared {
  TSyncWorkShared(TQVSyncQuivetMainThread &ARun, TQuivetSyncAgent &AAgent,
                  const TSyncPlanContext &AContext, TMainSyncData &AData);
  ~TSyncWorkShared();

  TQVSyncQuivetMainThread &Run;
  TQuivetSyncAgent &Agent;
  TSyncPlanContext Context;
  TMainSyncData &Data;
  std::atomic<int32_t> Failures{0};
  std::atomic<int32_t> Incomplete{0};
  // Notes downloaded since the run's last notice to the main window.
  std::atomic<int32_t> DownloadedSinceNotice{0};

  // A note whose row is to be written by the run; ACreate (a conflict
  // copy's) is to be queued once that row is written (rule 7); ARows are
  // written in the same transaction as that row (rule 10).
  void NoteChanged(PRT_Note ANote, std::unique_ptr<TQVSyncTaskInfo> ACreate = nullptr,
                   TAttachRowWrites ARows = {});
  // The notes changed since the last call, each once, the creates that
  // wait for their rows (the caller queues those after the rows are saved)
  // and the attachment rows to write with them.
  std::vector<PRT_Note> TakeChangedNotes(std::vector<std::unique_ptr<TQVSyncTaskInfo>> &ACreates,
                                         TAttachRowWrites &ARows);
  // Attachment rows wait for their notes' rows to be written.
  bool HoldsRowWrites();
  // Notes this run downloaded; their attachments are planned after the
  // note work.
  std::vector<PRT_Note> TakeDownloadedNotes();
  void NoteDownloaded(PRT_Note ANote);
  // The work still to do, as the run counts it to know when it is over.
  int32_t PendingCount() const;
  // Batches handed over and waiting for the run thread at most.
  static constexpr size_t MaxHandedBatches = 4;
  // A work thread's ended batch, for the run thread to commit (rule 6);
  // committed on the calling thread when MaxHandedBatches wait already.
  void HandOverBodies(TDownloadedBodies ABodies);
  // On the run thread: commits every batch handed over so far.
  void CommitHandedBodies();

private:
  // Makes ABodies durable, or writes them note by note, and hands their
  // notes to the run's rows.
  void CommitBodies(TDownloadedBodies &ABodies);

  std::mutex fLock;
  std::vector<PRT_Note> fChanged;
  std::vector<std::unique_ptr<TQVSyncTaskInfo>> fCreates;
  TAttachRowWrites fRows;
  std::atomic<int32_t> fCreatesHeld{0}; // counted as pending work
  std::vector<PRT_Note> fDownloaded;
  std::vector<TDownloadedBodies> fHanded; // under fLock
  std::atomic<int32_t> fHandedHeld{0};    // batches in fHanded, counted as pending work
};

class TQVSyncQuivetWorkThread : public TQVBaseSyncWorkThread {
public:
  // ARowsDB, for an object drained on the caller's thread: attachment rows
  // are read through the caller's connection instead of one of its own.
  explicit TQVSyncQuivetWorkThread(TSyncWorkShared &AShared, TSQLite3Database *ARowsDB = nullptr);
  // Stops and joins the thread.
  ~TQVSyncQuivetWorkThread() override;

  // Downloaded note bodies one batch holds at most.
  static constexpr size_t BodyBatchLimit = 128;

  // One task of the first queue that has one; false when none waited.
  bool DoOneStep();
  // The thread's whole work on the calling thread, for an object that is
  // never started; its last batch is handed over when it returns.
  void Drain();

protected:
  void Execute() override;

private:
  bool Stopped() const;
  bool DropUnsendable();
  THttpSession *Session();
  TSQLite3Database *RowsDB();
  bool DoUploadNewNoteTask();
  bool DoUploadUpdateNoteTask();
  bool DoDownloadNoteTask();
  // Up to five note downloads taken from their queue; nullptr when none
  // waited.
  std::unique_ptr<TNoteDownload> CheckOutDownload();
  // Starts the request of the next download on the helper (rule 9).
  void RequestAhead();
  // The download requested ahead, once its reply came; nullptr when none.
  std::unique_ptr<TNoteDownload> TakeAhead();
  void FileDownloaded(TNoteDownload &ADownload);
  bool DoAttachmentTask(TTaskList &AQueue);
  void RelinkNote(int32_t AttachLocalID);
  PRT_Note NewNoteFor(const TQVSyncTaskInfo &ATask);
  void HandleDownloadNote(TQVSyncTaskInfo &ATask, const TRemoteNoteInfo &ARemote,
                          uint64_t AGeneration, PRT_Note AMade);
  bool FileDownload(TQVSyncTaskInfo &ATask, const TRemoteNoteInfo &ARemote, uint64_t AGeneration,
                    PRT_Note AMade);
  void ReadRowsAhead(const std::vector<std::unique_ptr<TTaskLease>> &ALeases,
                     const QStringList &AIDs,
                     const std::map<QString, std::unique_ptr<TRemoteNoteInfo>> &ANotes);
  // The rows ReadRowsAhead read for ANoteID, or a read of them now.
  std::vector<TRT_Attach> TakeRowsAhead(TQVBaseLocalAttachStore &AAttachs, int32_t ANoteID);
  void LogDownload(TSyncTaskType AType, const TRemoteNoteInfo &ARemote);
  void Failed(PRT_Note ANote);
  // ANote takes its attachment rows held by AMerger along (rule 10).
  void Applied(PRT_Note ANote, TQVSyncNoteMerger &AMerger,
               std::unique_ptr<TQVSyncTaskInfo> ACreate = nullptr);
  void HandOverBodies();

  TSyncWorkShared &fShared;
  TDownloadedBodies fBodies;                 // the open batch and the notes waiting for it
  std::unique_ptr<TSQLite3Database> fRowsDB; // reads attachment rows of downloads
  TSQLite3Database *fLentRowsDB = nullptr;   // the caller's, used in place of fRowsDB
  std::unique_ptr<THttpSession> fSession;
  int32_t fSessionUses = 0;
  // The download requested ahead and its request (rule 9); the session is
  // the helper's until the request is taken.
  std::unique_ptr<TNoteDownload> fAhead;
  qvplatform::ThreadHost fHelper; // kept: a run makes thousands of requests
  std::unique_ptr<qvplatform::HostedTask> fRequest; // last: it ends first
  // The attachment rows of the download being filed, by note id.
  std::map<int32_t, std::vector<TRT_Attach>> fRowsAhead;
};
