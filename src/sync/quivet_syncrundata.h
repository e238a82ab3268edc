// What one sync run plans and its work threads carry out: the seven task
// queues, the planned-notes list and the notes the planning changed.
//
// The run owns one TMainSyncData for its whole life; the work threads reach
// it only while the run keeps them (they are joined before it is freed).
#pragma once

#include "sync/quivet_tasklist.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

class TQVBaseLocalCategoryStore;
class TQVBaseLocalNoteStore;
class TQVBaseQuivetSyncAgent;
class TQVBaseSyncThread;

namespace qvplatform {
class TickClock;
}

// What the planning steps work on besides the run's data.
struct TSyncPlanContext {
  TQVBaseLocalNoteStore *Notes = nullptr;
  TQVBaseLocalCategoryStore *Categories = nullptr;
  TQVBaseQuivetSyncAgent *Agent = nullptr;
  TQVBaseSyncThread *RunThread = nullptr; // its stop flags end the loops
  std::function<TDateTime()> Now;         // local time, for the grace
};

// The account's record lock (TQVBaseLocalObjectsStore::RecordLock), taken;
// not taken when the context has no local store.
std::unique_lock<std::recursive_mutex> LockRecords(const TSyncPlanContext &AContext);

struct TMainSyncData {
  explicit TMainSyncData(const qvplatform::TickClock &AClock)
      : UploadNewNotesList(AClock), UploadUpdateNotesList(AClock), DownloadNotesList(AClock),
        UploadEmbedAttachmentList(AClock), UploadAddonAttachmentList(AClock),
        DownloadAddonAttachmentList(AClock), DownloadEmbedAttachmentList(AClock) {}

  TTaskList UploadNewNotesList;    // taskCreateRemoteNote
  TTaskList UploadUpdateNotesList; // taskUpdateRemoteNote
  TTaskList DownloadNotesList; // taskCreateLocalNote, taskUpdateLocalNote, taskSolveNoteConflict
  TTaskList UploadEmbedAttachmentList;   // attachment uploads of attEmbedded
  TTaskList UploadAddonAttachmentList;   // attachment uploads of every other type
  TTaskList DownloadAddonAttachmentList; // attachment downloads, not attEmbedded
  TTaskList DownloadEmbedAttachmentList; // attachment downloads of attEmbedded

  // Note local id -> its task, nullptr when the planning acted without one.
  // Every note listed here gets its attachments planned.
  std::map<int32_t, PQVSyncTaskInfo> PlannedNotes;
  // Notes whose records the planning changed; the run saves them.
  std::vector<PRT_Note> ChangedNotes;
  // True when the planning added or removed notes the note list shows.
  bool IsNeedNotifySyncNoteList = false;

  int32_t NoteTaskCount() const {
    return UploadNewNotesList.TotalTaskCount() + UploadUpdateNotesList.TotalTaskCount() +
           DownloadNotesList.TotalTaskCount();
  }
};
