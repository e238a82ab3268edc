// The attachment half of a sync run.
//
// After the note planning, every note the run touched (TMainSyncData::
// PlannedNotes) has its attachments compared with the service's and the
// differences queued in the run's four attachment queues; the work threads
// then take those tasks one by one and hand each to RunAttachmentTask.
// Both run on a run's threads and take the store lock only around record
// changes, never across an HTTP call.
#pragma once

#include "sync/quivet_syncrundata.h"

// Queues the uploads and downloads of the attachments of every note in
// AData.PlannedNotes.
void PlanAttachmentTasks(const TSyncPlanContext &AContext, TMainSyncData &AData);

// Carries out one task taken from an attachment queue.  False when it
// failed: the run then ends with an error and stores no stamp.
bool RunAttachmentTask(const TSyncPlanContext &AContext, TQVSyncTaskInfo &ATask);
