// The submit thread: sends single notes and categories right after they
// were saved, outside a full sync run.
//
// The agent queues local ids (categories and notes, each list FIFO without
// duplicates) and starts one submit thread when none runs.  The thread
// takes one item at a time, categories first, until both lists are empty,
// refreshes the account's quota and ends.  A note's new, changed and
// deleted attachments go up before the note itself (its first create when
// it has no service id yet), through the run's attachment step, so the
// same rules hold for both threads.
//
// Rules kept here beyond the plain steps:
//   1. The thread is not a run: it never takes the agent's run registration
//      (SyncMainThread), so a run's end cannot clear it and it cannot clear
//      a run's.  StopSync stops it as well; items it did not take stay
//      queued for the next submit thread.
//   2. No submission goes out while a run plans and works, and no run
//      starts while a submission is out: a note that a submission creates
//      is never seen by a run as "gone from the service", and a note is
//      never sent by the two threads at once.
//   3. Only the submitted note's row is written, never every changed note of
//      the store (which would write and unload notes open in the editor).
//   4. The thread ends only after it found both lists empty under the
//      agent's submit lock; an item queued later starts a new thread.
//   5. Its HTTP calls end when it is stopped.
#pragma once

#include "base/bases/tqvbasesyncthread.h"
#include "base/model/qvbase_classtype.h"

#include <atomic>
#include <cstdint>

class TQuivetSyncAgent;
class TQVBaseLocalNoteStore;

// What the agent hands the thread: a note or a category, by local id.
struct TSubmitItem {
  int32_t NoteLocalID = 0;
  int32_t CategoryLocalID = 0;
};

class TQVSyncQuivetSubmitThread : public TQVBaseSyncThread {
public:
  explicit TQVSyncQuivetSubmitThread(TQuivetSyncAgent &AAgent);
  // Stops and joins the thread.
  ~TQVSyncQuivetSubmitThread() override;

  const std::atomic<bool> *HttpStopFlag() const { return &fHttpStop; }
  bool IsStopped() const { return Terminated() || QVIsTerminated(); }
  void NotifyTerminate() override;
  // The service refused something for want of room.
  void NoteOverSize() { fOverSize.store(true); }

protected:
  void Execute() override;

private:
  void SubmitNote(int32_t ANoteLocalID);
  void SubmitAttachs(TQVBaseLocalNoteStore &ANotes, PRT_Note ANote);
  void SaveNote(TQVBaseLocalNoteStore &ANotes, PRT_Note ANote);
  void SubmitCategory(int32_t ACategoryLocalID);
  void RefreshQuota();
  bool QuotaAllows() const;
  void NotifyNoteList();
  void TellOverSize();

  TQuivetSyncAgent &fAgent;
  std::atomic<bool> fHttpStop{false};
  std::atomic<bool> fOverSize{false};
  bool fOverSizeTold = false; // once a thread: its items are one burst of edits
};
