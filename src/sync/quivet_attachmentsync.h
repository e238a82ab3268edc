// The attachment half of a sync run.
//
// After the note planning, every note the run touched (TMainSyncData::
// PlannedNotes) has its attachments compared with the service's and the
// differences queued in the run's four attachment queues; the work threads
// then take those tasks one by one and hand each to RunAttachmentTask.
// Both run on a run's threads; neither holds a row, a connection or a lock
// across an HTTP call.  The run's note download step brings a downloaded
// note's attachment rows in line through TQVSyncNoteMerger (given the
// attachment store) and queues their files with
// TQVSyncAttachPlanner::PlanNoteDownloads (quivet_attachmentplanning.h).
#pragma once

#include "sync/quivet_syncrundata.h"

class TSQLite3Database;

// Queues the uploads and downloads of the attachments of every note in
// AData.PlannedNotes; the rows are read through ADB when given.
void PlanAttachmentTasks(const TSyncPlanContext &AContext, TMainSyncData &AData,
                         TSQLite3Database *ADB = nullptr);

// Carries out one task taken from an attachment queue.  False when it
// failed: the run then ends with an error and stores no stamp.
bool RunAttachmentTask(const TSyncPlanContext &AContext, TQVSyncTaskInfo &ATask);
