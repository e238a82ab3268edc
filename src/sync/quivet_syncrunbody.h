// The work of one sync run, on the run's thread (quivet_syncrun.h):
//
//   disk check            short of disk: no downloads, error 1001 at the end
//   new categories        created before the stamp and the metadata, so
//                         that the stamp counts them and the metadata
//                         names them
//   stamp                 GET base/v2/Meta/GetLastUpdateTime; equal to the
//                         stored one (and a full comparison within two
//                         hours): the service is unchanged
//   quota, metadata       only when the service changed; both asked for at
//                         once, the quota on a kept thread of its own
//   local lookups         loaded on a kept thread of their own once the new
//                         categories are in, while the service is read
//                         (rule 5)
//   categories            parents first, before any note
//   notes, attachments    planned into the run's queues; the planning's
//                         category and note rows saved in one transaction
//   work                  one to four work threads (quivet_syncwork.h);
//                         a few tasks on the run's thread
//   end                   category deletes; then one transaction: the last
//                         rows, the category rows and, when the run ends
//                         well, the account's last state (the end time the
//                         windows show, the stamp); the lookups are freed
//                         after the run told its end (quivet_syncrun.h)
//
// Rules kept here beyond the plain steps:
//   1. The stamp is stored only by a run that ended without a failed or
//      unfinished task and was not stopped; otherwise the next run compares
//      everything again rather than taking the fast path over what this one
//      missed.  A run with failed tasks ends with an error.
//   2. The stamp is read before the metadata, so a change made between the
//      two reads is compared again by the next run.
//   3. Work threads and the local reads' thread are joined before anything
//      they use is freed, also when the run is stopped or the planning
//      raised; the stop ends their HTTP transfers.
//   4. Rows are written by this thread only: the notes the planning and the
//      work threads changed are saved in one transaction per cycle, those of
//      the last cycle in the run's end transaction.
//   5. No submission (quivet_syncsubmit.h) goes out from the start of the
//      planning to the end of the work, and the run waits for one that is
//      out before it reads the service.  A submission has set the service
//      ids it got before it ends, and nothing else outside the run sets one,
//      so no note gets a service id between the run's read of the list and
//      the load of its lookups (quivet_noteplanning.h rule 2).
//   6. A run that ended over quota asks for one more run when the refreshed
//      quota has room, once per quota figure.
#pragma once

#include <QString>

class TQVSyncQuivetMainThread;

// Two hours without a full comparison force one.
constexpr uint32_t ForcedCompareTicks = 2 * 60 * 60 * 1000;
// Pending tasks per work thread, and the most threads a run starts.
constexpr int32_t TasksPerWorkThread = 300;
constexpr int32_t MaxWorkThreads = 4;
// Work of at most this many tasks (one request of note downloads) is done on
// the run's thread, unless the tests fix the number of work threads.
constexpr int32_t TasksDoneHere = 5;

extern const QString SyncMsgDiskFull; // "本地磁盘空间不足"

// The body every run of the agent carries out.
void RunSyncBody(TQVSyncQuivetMainThread &ARun);
