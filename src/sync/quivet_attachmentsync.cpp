#include "sync/quivet_attachmentsync.h"

// Attachments are not synced yet: nothing is planned, so no task arrives.
void PlanAttachmentTasks(const TSyncPlanContext &, TMainSyncData &) {}

bool RunAttachmentTask(const TSyncPlanContext &, TQVSyncTaskInfo &) {
  return false;
}
