// Note planning against a real local store: the action tables for notes
// both sides know, notes only the service knows (placeholders, download
// order), notes only this client knows (grace, re-create, a submission after
// the service's list was read), a lost create reply matched by global id,
// duplicate keys, and the unchanged-service path that must still send purges.
#include "syncstore_fixture.h"

#include "sync/quivet_syncmetadata.h"

#include <QByteArray>

#include <cstring>
#include <random>
#include <utility>

namespace {

// Holds copies of a task's fields, so a test can read them after the task has left its queue.
struct TaskSeen {
  TSyncTaskType Type;
  int32_t NoteID;
  QString RemoteID;
  QString RemoteVersion;
};

// Every task of the queue in check-out order; the queue is left empty.
std::vector<TaskSeen> Drain(TTaskList &AList) {
  std::vector<TaskSeen> seen;
  while (PQVSyncTaskInfo task = AList.CheckOutProcessTask(nullptr)) {
    // Copy first, remove second: the task must not be read once RemoveTask has had it.
    seen.push_back(
        {task->TaskType, task->SyncObjID, task->QuivetRemoteID, task->QuivetRemoteVersion});
    AList.RemoveTask(task);
  }
  return seen;
}

// Builds a version text from which NoteVersionKey reads AKey back. The eight bytes go in machine
// order; on a little-endian machine 42 becomes "KgAAAAAAAAA=".
QString VersionWithKey(int64_t AKey) {
  QByteArray bytes(8, '\0');
  std::memcpy(bytes.data(), &AKey, 8);
  return QString::fromLatin1(bytes.toBase64());
}

class NotePlanningTest : public SyncStoreTest {
protected:
  // The service's list as (id, version) pairs, which the stamps view.
  void Plan(const std::vector<std::pair<QString, QString>> &ARemote) {
    // The loop below binds id and version by reference to ARemote, which lives until Plan returns.
    // Copies made in each turn would die with it and leave the stamps pointing at freed text.
    std::vector<TRemoteNoteStamp> stamps;
    for (const auto &[id, version] : ARemote)
      stamps.push_back({id, version});
    fLookup.Load(Notes(), fMinted);
    TQVSyncNotePlanner planner(Context(), fData, fLookup);
    // Creates are queued before the service's list is compared, so that the comparison can drop a
    // queued create whose note turns out to be on the service already.
    planner.GenerateLocalNewNoteTasks();
    // As a run plans: the mass-removal check looks the notes up first.
    const TRemoteNoteIndex index(stamps);
    int32_t synced = 0;
    TFoundPlaces found;
    // Fills found with the place of each looked-up note, which the planner then uses instead of
    // searching again. The count in synced is not needed here.
    CountGoneFromService(fLookup, index, synced, &found);
    planner.GenerateSyncNoteTasks(index, &found);
  }

  // The path for a service whose list has not changed: there is no index to compare with, so
  // updates and purges are planned from the local operations alone.
  void PlanUnchanged() {
    fLookup.Load(Notes(), fMinted);
    TQVSyncNotePlanner planner(Context(), fData, fLookup);
    planner.GenerateLocalNewNoteTasks();
    planner.GenerateLocalUpdateNoteTasks();
  }

  // Receives the task queues and the planning results that the tests check.
  TMainSyncData fData{fClock};
  // A member, so that a test can load it, change notes, and only then plan.
  TLocalNoteLookup fLookup;
  // Load adds each note here that it had to give a global id.
  std::vector<PRT_Note> fMinted;
};

// Ids of one length fill neighbouring slots, so most look-ups pass over
// slots of other ids: each id is found at its first place, and an absent id
// of the same length at none.
TEST(RemoteNoteIndex, FindsEveryIdAtItsFirstPlaceAmongIdsOfOneLength) {
  std::vector<QString> ids;
  for (int i = 0; i < 3000; ++i)
    ids.push_back(QStringLiteral("note-%1").arg(i, 5, 10, QLatin1Char('0')));
  // This puts a second "note-00017" at place 3000; the loop below still expects 17 for it.
  ids.push_back(ids[17]); // a repeated id keeps its first place
  // A named string, because the stamps only view it and it must live as long as the index does.
  const QString version = QStringLiteral("v");
  std::vector<TRemoteNoteStamp> stamps;
  for (const QString &id : ids)
    stamps.push_back({id, version});
  const TRemoteNoteIndex index(stamps);
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(index.Find(ids[size_t(i)]), i) << ids[size_t(i)].toStdString();
  // These ids run from "note-03000" to "note-05999" and none was added, although place 3000 itself
  // is taken by the repeated id.
  for (int i = 3000; i < 6000; ++i)
    ASSERT_EQ(index.Find(QStringLiteral("note-%1").arg(i, 5, 10, QLatin1Char('0'))), -1);
  // Nine characters, the start of "note-00010" to "note-00019"; a match has to cover the whole id.
  EXPECT_EQ(index.Find(QStringLiteral("note-0001")), -1) << "a prefix of an id";
}

TEST(NoteVersionKey, Base64OfAtLeastEightBytesElseZero) {
  EXPECT_EQ(NoteVersionKey(VersionWithKey(42)), 42);
  // The eight bytes are read as a signed number, so a negative key comes back unchanged.
  EXPECT_EQ(NoteVersionKey(VersionWithKey(-7)), -7);
  // "AQID" decodes to the bytes 1, 2 and 3, too few for a key. Text that is not base64 and an
  // empty version give the same 0.
  EXPECT_EQ(NoteVersionKey(QStringLiteral("AQID")), 0) << "three bytes";
  EXPECT_EQ(NoteVersionKey(QStringLiteral("not base64!")), 0);
  EXPECT_EQ(NoteVersionKey(QString()), 0);
}

TEST_F(NotePlanningTest, BothSidesKnowTheNote) {
  struct Row {
    TLocalSyncOperation Op;
    const char *RemoteVersion; // the local version is "v1"
    TSyncTaskType Expected;    // taskNone: no task
    bool Deleted;              // a DELETE went up and the note is removed here
  };
  // Each row becomes one note, "note-0" to "note-6", and rows, notes and the service's list share
  // one index. The checks below rely on that.
  const Row rows[] = {
      {soLocalNone, "V1", taskNone, false}, // versions compare without case
      {soLocalNone, "v2", taskUpdateLocalNote, false},
      {soLocalUpdate, "v1", taskUpdateRemoteNote, false},
      {soLocalUpdate, "v2", taskSolveNoteConflict, false},
      {soLocalDelete, "v1", taskNone, true},
      {soLocalDelete, "v2", taskUpdateLocalNote, false}, // restored: the other edit is kept
      {soWaitRemote, "v1", taskCreateLocalNote, false},
  };
  std::vector<std::pair<QString, QString>> remote;
  std::vector<PRT_Note> notes;
  int n = 0;
  for (const Row &row : rows) {
    const QString id = QStringLiteral("note-%1").arg(n++);
    notes.push_back(SyncedNote(id, QStringLiteral("v1"), row.Op));
    remote.push_back({id, QString::fromLatin1(row.RemoteVersion)});
  }
  Plan(remote);

  // A row names the task but not its queue, so downloads and updates are gathered into one list.
  std::vector<TaskSeen> tasks = Drain(fData.DownloadNotesList);
  for (const TaskSeen &task : Drain(fData.UploadUpdateNotesList))
    tasks.push_back(task);
  EXPECT_EQ(fData.UploadNewNotesList.TotalTaskCount(), 0);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const Row &row = rows[i];
    PRT_Note note = notes[i];
    // Tasks are matched by the note's ObjMemID, which they carry as SyncObjID.
    const auto found = std::find_if(tasks.begin(), tasks.end(), [note](const TaskSeen &A) {
      return A.NoteID == note->BaseObj.ObjMemID;
    });
    if (row.Expected == taskNone) {
      EXPECT_EQ(found, tasks.end());
    } else {
      // Has to stop the test here, because the next line reads through found.
      ASSERT_NE(found, tasks.end());
      EXPECT_EQ(found->Type, row.Expected);
    }
    // A purge has two halves, the request to the service and the mark on the local note. Both are
    // compared with Deleted, so neither may happen without the other.
    const bool deleted = std::count(fAgent.DeletedNotes.begin(), fAgent.DeletedNotes.end(),
                                    note->RemoteInfo.QuivetRemoteID) > 0;
    EXPECT_EQ(deleted, row.Deleted);
    EXPECT_EQ(note->BaseObj.DataChangeMode == chgDelete, row.Deleted);
  }
  // Index 5 is the purge against "v2": the service holds a newer version than the one deleted
  // here, so the note is downloaded again and its delete is dropped.
  EXPECT_EQ(notes[5]->LocalInfo.SyncOp, soLocalNone) << "the purge gave way to the service copy";
  // Six of the seven rows. The purged note counts as planned although it has no task; only row 0,
  // whose "V1" equals "v1", is left out.
  EXPECT_EQ(fData.PlannedNotes.size(), std::size(rows) - 1) << "all but the unchanged note";
}

// The request is made and recorded, but the service answers 500. The note must keep both its
// operation and its data, or the next run would have nothing left to retry.
TEST_F(NotePlanningTest, AFailedPurgeKeepsTheNoteForTheNextRun) {
  PRT_Note note = SyncedNote(QStringLiteral("gone"), QStringLiteral("v1"), soLocalDelete);
  fAgent.DeleteNoteStatus = 500;
  Plan({{QStringLiteral("gone"), QStringLiteral("v1")}});
  EXPECT_EQ(fAgent.DeletedNotes.size(), 1u);
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalDelete);
  EXPECT_NE(note->BaseObj.DataChangeMode, chgDelete);
}

TEST_F(NotePlanningTest, NotesOnlyTheServiceKnowsGetPlaceholdersLargestVersionFirst) {
  // The keys are 5, 900 and 0, as "plain" does not decode to eight bytes. Largest first gives b,
  // a, c, so a version without a usable key comes last.
  Plan({{QStringLiteral("a"), VersionWithKey(5)},
        {QStringLiteral("b"), VersionWithKey(900)},
        {QStringLiteral("c"), QStringLiteral("plain")}});
  const std::vector<TaskSeen> tasks = Drain(fData.DownloadNotesList);
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].Type, taskCreateLocalNote);
  const QString order[] = {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
  for (size_t i = 0; i < 3; ++i) {
    // The task carries the local id of a note created during planning, so the placeholder can be
    // found in the store before anything is downloaded.
    PRT_Note placeholder = Notes().FindNoteByLocalID(tasks[i].NoteID);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->RemoteInfo.QuivetRemoteID, order[i]);
    EXPECT_EQ(placeholder->LocalInfo.SyncOp, soWaitRemote);
    EXPECT_TRUE(placeholder->Global_ID.isEmpty());
    EXPECT_TRUE(tasks[i].RemoteID.isEmpty()) << "the ids moved into the placeholder";
  }
  EXPECT_TRUE(fData.IsNeedNotifySyncNoteList);
}

TEST_F(NotePlanningTest, NotesOnlyThisClientKnows) {
  // "old" and "fresh" differ only in their id and the last argument, 10 against 1, and that alone
  // decides that the first is removed and the second spared.
  PRT_Note old = SyncedNote(QStringLiteral("old"), QStringLiteral("v"), soLocalNone, 10);
  PRT_Note fresh = SyncedNote(QStringLiteral("fresh"), QStringLiteral("v"), soLocalNone, 1);
  PRT_Note edited = SyncedNote(QStringLiteral("edited"), QStringLiteral("v"), soLocalUpdate);
  PRT_Note purged = SyncedNote(QStringLiteral("purged"), QStringLiteral("v"), soLocalDelete);
  // Never sent: it has a global id but no remote id, so its absence from the service's list says
  // nothing about a deletion.
  PRT_Note brandNew = Notes().NewNote(Cats().DefaultPrivate());
  brandNew->Global_ID = QStringLiteral("brand-new");
  // An empty list: the service knows none of the five notes.
  Plan({});

  EXPECT_EQ(old->BaseObj.DataChangeMode, chgDelete) << "deleted on the service";
  EXPECT_EQ(old->LocalInfo.SyncOp, soInvalidData);
  EXPECT_NE(fresh->BaseObj.DataChangeMode, chgDelete) << "within its grace";
  // A purge of a note the service no longer lists is finished locally, without a request.
  EXPECT_EQ(purged->BaseObj.DataChangeMode, chgDelete);
  EXPECT_TRUE(fAgent.DeletedNotes.empty()) << "the service no longer has them";

  // A local edit outweighs the deletion on the service. The old remote id is cleared, so the note
  // goes up as a new one.
  EXPECT_EQ(edited->LocalInfo.SyncOp, soLocalCreate) << "changed here: created again";
  EXPECT_TRUE(edited->RemoteInfo.QuivetRemoteID.isEmpty());
  std::vector<int32_t> created;
  for (const TaskSeen &task : Drain(fData.UploadNewNotesList))
    created.push_back(task.NoteID);
  // "brandNew" is queued by the step for new notes. "edited" was still an update at that time, so
  // its create can only come from the later comparison with the list.
  EXPECT_EQ(created.size(), 2u);
  EXPECT_EQ(std::count(created.begin(), created.end(), edited->BaseObj.ObjMemID), 1);
  EXPECT_EQ(std::count(created.begin(), created.end(), brandNew->BaseObj.ObjMemID), 1);
}

TEST_F(NotePlanningTest, ANoteSubmittedAfterTheServiceListWasReadIsNotDeleted) {
  PRT_Note note = Notes().NewNote(Cats().DefaultPrivate());
  note->Global_ID = QStringLiteral("late");
  note->RemoteInfo.CreatedTime = kNow - 60 * kMinute;
  // The load has to come before the remote id is set: the lookup then remembers the note as not
  // yet synced, and its absence from the older list is no proof of a deletion.
  fLookup.Load(Notes(), fMinted);
  // The submit thread creates the note while the run reads the service.
  note->RemoteInfo.QuivetRemoteID = QStringLiteral("late");
  note->RemoteInfo.QuivetRemoteVersion = QStringLiteral("v1");
  SetNoteSyncOp(note->LocalInfo, soLocalNone);
  const std::vector<TRemoteNoteStamp> none;
  TQVSyncNotePlanner planner(Context(), fData, fLookup);
  // Called without found places, so the planner looks the notes up itself.
  planner.GenerateSyncNoteTasks(TRemoteNoteIndex(none));
  EXPECT_NE(note->BaseObj.DataChangeMode, chgDelete);
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalNone);
}

// The comparison reads the texts the lookup copied at its load only while
// the note still holds them: a key or version replaced after the load is
// compared as the note holds it now, and so is a key the mass-removal check
// looked up before it was replaced.
TEST_F(NotePlanningTest, TextsReplacedAfterTheLoadAreComparedAsTheyAreNow) {
  PRT_Note versioned = SyncedNote(QStringLiteral("a"), QStringLiteral("v1"), soLocalNone);
  PRT_Note rekeyed = SyncedNote(QStringLiteral("b"), QStringLiteral("v1"), soLocalNone);
  fLookup.Load(Notes(), fMinted);
  // The ids and the version are kept in variables because the stamps view them.
  const QString ids[] = {QStringLiteral("a"), QStringLiteral("c")};
  const QString version = QStringLiteral("v2");
  const std::vector<TRemoteNoteStamp> stamps = {{ids[0], version}, {ids[1], version}};
  const TRemoteNoteIndex index(stamps);
  int32_t synced = 0;
  TFoundPlaces found;
  // Must run before the notes change. At this point "a" is found with another version and "b" is
  // not found at all, and both results are out of date once the lines below have run.
  CountGoneFromService(fLookup, index, synced, &found);
  // From here "a" holds the listed "v2" and needs nothing, while the other note, now "c", holds
  // "v1" against "v2" and needs a download. Planning from the old results would download "a",
  // treat the second note as gone and add a placeholder for "c".
  versioned->RemoteInfo.QuivetRemoteVersion = QStringLiteral("v2");
  rekeyed->Global_ID = QStringLiteral("c");
  rekeyed->RemoteInfo.QuivetRemoteID = QStringLiteral("c");
  TQVSyncNotePlanner planner(Context(), fData, fLookup);
  planner.GenerateSyncNoteTasks(index, &found);

  const std::vector<TaskSeen> tasks = Drain(fData.DownloadNotesList);
  ASSERT_EQ(tasks.size(), 1u) << "no download for the version the note holds now";
  EXPECT_EQ(tasks[0].NoteID, rekeyed->BaseObj.ObjMemID) << "matched by its new key";
  EXPECT_EQ(tasks[0].Type, taskUpdateLocalNote);
  EXPECT_EQ(Notes().NoteCount(), 2) << "no placeholder for the new key";
}

// Run after run, the removal check takes what it can from the last one:
// whatever changed in the list or here between two runs, it must find what
// looking every note up finds.
TEST_F(NotePlanningTest, ARemovalCheckAfterTheLastFindsWhatALookUpFinds) {
  // A fixed seed, so that a failing run can be repeated.
  std::mt19937 random(9);
  // Gives a number from 0 to AEnd - 1, and 0 for an AEnd of 0, which would otherwise divide by
  // zero.
  auto below = [&](size_t AEnd) { return size_t(random() % std::max<size_t>(AEnd, 1)); };
  auto id = [](size_t AAt) { return QStringLiteral("n%1").arg(AAt, 3, 10, QLatin1Char('0')); };
  std::vector<PRT_Note> notes;
  std::vector<std::pair<QString, QString>> listed;
  for (size_t i = 0; i < 40; ++i) {
    notes.push_back(SyncedNote(id(i), QStringLiteral("v1"), soLocalNone));
    listed.push_back({id(i), QStringLiteral("v1")});
  }
  // Both buffers live outside the loop, because they carry one run's results into the next. The
  // lookup and the metadata are made anew in every run.
  TLocalNoteLookup::TBuffers kept;
  TMetadataBuffers listKept;
  const TLocalSyncOperation ops[] = {soLocalNone, soLocalUpdate, soLocalCreate};
  for (int run = 0; run < 300; ++run) {
    // Zero to three changes a run, so some runs see nothing new at all, the case in which the most
    // can be reused.
    for (size_t changes = below(4); changes > 0; --changes) {
      switch (below(6)) {
      case 0: // the list: another version, a note gone, a note added (perhaps an id again)
        if (!listed.empty())
          listed[below(listed.size())].second = QStringLiteral("v%1").arg(random() % 5);
        break;
      case 1:
        if (!listed.empty())
          listed.erase(listed.begin() + below(listed.size()));
        break;
      case 2:
        // Ids run from 0 to 59 while the first notes use 0 to 39, so an added entry may be unknown
        // here or repeat one already listed. The position may also be the very end of the list.
        listed.insert(listed.begin() + below(listed.size() + 1),
                      {id(below(60)), QStringLiteral("v1")});
        break;
      case 3: // here: another version or operation, a new note
        notes[below(notes.size())]->RemoteInfo.QuivetRemoteVersion =
            QStringLiteral("v%1").arg(random() % 5);
        break;
      case 4:
        SetNoteSyncOp(notes[below(notes.size())]->LocalInfo, ops[below(3)]);
        break;
      default:
        // Drawn from 40 to 59, so after some runs several local notes share one key.
        notes.push_back(SyncedNote(id(40 + below(20)), QStringLiteral("v1"), soLocalNone));
        break;
      }
    }
    // The list goes through the real parser, because the record of what changed since the last
    // reply, metadata->Change, comes from there. The user id 7 matches the one passed to the
    // parser.
    QByteArray reply = R"({"categories":[{"id":"c","userId":7}],"metadata":[)";
    for (size_t i = 0; i < listed.size(); ++i)
      reply += QStringLiteral(R"(%1{"id":"%2","version":"%3"})")
                   .arg(i ? QStringLiteral(",") : QString(), listed[i].first, listed[i].second)
                   .toUtf8();
    listKept.Reply = reply + "]}";
    const auto metadata = ParseRemoteMetadata(listKept.Reply, 7, true, listKept);
    ASSERT_TRUE(metadata);
    const TRemoteNoteIndex index(metadata->Notes);
    TLocalNoteLookup lookup(&kept);
    lookup.Load(Notes(), fMinted);
    int32_t synced = 0;
    TFoundPlaces found;
    // Given the change record, the check may reuse places kept from the last run; the second call
    // below gets no record and looks every note up.
    const int32_t gone = CountGoneFromService(lookup, index, synced, &found, &metadata->Change);
    // Keeps this run's places, together with the reading of the list they belong to, for the next
    // run. Without it there would be nothing to reuse, and the test would compare two full
    // look-ups.
    lookup.KeepFound(found, metadata->Change.Read);
    int32_t syncedAlone = 0;
    TFoundPlaces foundAlone;
    SCOPED_TRACE(reply.toStdString());
    ASSERT_EQ(gone, CountGoneFromService(lookup, index, syncedAlone, &foundAlone));
    ASSERT_EQ(synced, syncedAlone);
    ASSERT_EQ(found.size(), foundAlone.size());
    // Equal totals could hide two errors that cancel out, so each note's place and version result
    // are compared as well.
    for (size_t i = 0; i < found.size(); ++i) {
      ASSERT_EQ(found[i].Position, foundAlone[i].Position) << i;
      ASSERT_EQ(found[i].SameVersion, foundAlone[i].SameVersion) << i;
    }
  }
}

// The note is first queued as a create, then found in the list by its global id. It takes over the
// remote id, and since this client never learned what version the service holds, the two sides are
// settled by a conflict task instead of a plain upload.
TEST_F(NotePlanningTest, ALostCreateReplyIsMatchedByGlobalIdNotDuplicated) {
  PRT_Note note = Notes().NewNote(Cats().DefaultPrivate());
  note->Global_ID = QStringLiteral("gid-1");
  // Taken after the note was made, so that a placeholder would show as one more.
  const int32_t before = Notes().NoteCount();
  Plan({{QStringLiteral("gid-1"), QStringLiteral("v1")}});

  EXPECT_EQ(Notes().NoteCount(), before) << "no placeholder for the note's own copy";
  EXPECT_EQ(note->RemoteInfo.QuivetRemoteID, QStringLiteral("gid-1"));
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalUpdate);
  EXPECT_EQ(fData.UploadNewNotesList.TotalTaskCount(), 0) << "the queued create was dropped";
  const std::vector<TaskSeen> tasks = Drain(fData.DownloadNotesList);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Type, taskSolveNoteConflict);
  EXPECT_EQ(tasks[0].NoteID, note->BaseObj.ObjMemID);
  EXPECT_EQ(tasks[0].RemoteVersion, QStringLiteral("v1"));
}

TEST_F(NotePlanningTest, OnlyTheFirstOfTwoNotesWithOneKeyIsPlanned) {
  SyncedNote(QStringLiteral("k"), QStringLiteral("v1"), soLocalNone);
  SyncedNote(QStringLiteral("k"), QStringLiteral("v1"), soLocalNone);
  // Both notes are at "v1" against "v2", so each alone would call for a download; two tasks would
  // fetch the same service note twice.
  Plan({{QStringLiteral("k"), QStringLiteral("v2")}});
  EXPECT_EQ(Drain(fData.DownloadNotesList).size(), 1u);
}

TEST_F(NotePlanningTest, UnchangedServiceSendsUpdatesAndPurges) {
  PRT_Note edited = SyncedNote(QStringLiteral("e"), QStringLiteral("v"), soLocalUpdate);
  PRT_Note purged = SyncedNote(QStringLiteral("p"), QStringLiteral("v"), soLocalDelete);
  // A note without a local change, which must add neither an update nor a delete.
  SyncedNote(QStringLiteral("n"), QStringLiteral("v"), soLocalNone);
  PlanUnchanged();
  const std::vector<TaskSeen> updates = Drain(fData.UploadUpdateNotesList);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].NoteID, edited->BaseObj.ObjMemID);
  EXPECT_EQ(fAgent.DeletedNotes, std::vector<QString>{QStringLiteral("p")})
      << "the purge went to the service";
  EXPECT_EQ(purged->BaseObj.DataChangeMode, chgDelete);
}

TEST_F(NotePlanningTest, UnchangedServiceKeepsAPurgeTheServiceRefused) {
  PRT_Note purged = SyncedNote(QStringLiteral("p"), QStringLiteral("v"), soLocalDelete);
  fAgent.DeleteNoteStatus = 503;
  PlanUnchanged();
  EXPECT_EQ(purged->LocalInfo.SyncOp, soLocalDelete);
  // A 404 means that the service no longer has the note, so the purge counts as done, whereas the
  // 503 before it left the purge waiting.
  fAgent.DeleteNoteStatus = 404;
  fData.ChangedNotes.clear();
  // The retry gets a lookup of its own, loaded from the notes as the refused purge left them.
  TLocalNoteLookup again;
  again.Load(Notes(), fMinted);
  TQVSyncNotePlanner(Context(), fData, again).GenerateLocalUpdateNoteTasks();
  EXPECT_EQ(purged->BaseObj.DataChangeMode, chgDelete) << "gone on the service already";
}

// A load with the agent's kept blocks reads what a load of its own reads,
// whatever changed since the last load: texts replaced or changed in place,
// notes removed and added.
TEST_F(NotePlanningTest, ALoadWithKeptBlocksReadsWhatAFreshLoadReads) {
  PRT_Note versioned = SyncedNote(QStringLiteral("b"), QStringLiteral("v1"), soLocalNone);
  SyncedNote(QStringLiteral("a"), QStringLiteral("v1"), soLocalNone);
  PRT_Note grown = SyncedNote(QStringLiteral("c"), QStringLiteral("v1"), soLocalNone);
  PRT_Note removed = SyncedNote(QStringLiteral("d"), QStringLiteral("v1"), soLocalNone);
  PRT_Note rekeyed = SyncedNote(QStringLiteral("e"), QStringLiteral("v1"), soLocalUpdate);
  TLocalNoteLookup::TBuffers kept;
  // Compares a lookup without buffers with one using the kept blocks, entry by entry and in the
  // same order. An ASSERT inside the lambda leaves only the lambda, so the later rounds still run.
  auto expectFreshTexts = [&] {
    TLocalNoteLookup fresh;
    fresh.Load(Notes(), fMinted);
    TLocalNoteLookup recalled(&kept);
    recalled.Load(Notes(), fMinted);
    ASSERT_EQ(recalled.Entries().size(), fresh.Entries().size());
    for (size_t i = 0; i < fresh.Entries().size(); ++i) {
      const TLocalNoteLookup::Entry &want = fresh.Entries()[i];
      const TLocalNoteLookup::Entry &got = recalled.Entries()[i];
      SCOPED_TRACE(want.Key.toString().toStdString());
      EXPECT_EQ(got.Meta.Note, want.Meta.Note);
      EXPECT_EQ(got.Key, want.Key);
      EXPECT_EQ(got.Version, want.Version);
      EXPECT_EQ(got.AtLoad, want.AtLoad);
      EXPECT_EQ(got.KeyHash, want.KeyHash);
      EXPECT_EQ(got.AtLoadHash, want.AtLoadHash);
      EXPECT_EQ(got.SyncedAtLoad, want.SyncedAtLoad);
      EXPECT_EQ(got.VersionAtLoad, want.VersionAtLoad);
      EXPECT_EQ(got.GlobalIDAtLoad, want.GlobalIDAtLoad);
      EXPECT_EQ(got.RemoteIDAtLoad, want.RemoteIDAtLoad);
    }
  };
  // The first round fills the kept blocks; only the rounds after it can meet outdated ones.
  expectFreshTexts();
  versioned->RemoteInfo.QuivetRemoteVersion = QStringLiteral("v2");
  // Changed in place, unlike the version above, which gets a new string. The text may stay at the
  // same address, so an unchanged address must not be taken for unchanged text.
  grown->RemoteInfo.QuivetRemoteVersion.append(u'x');
  removed->BaseObj.DataChangeMode = chgDelete;
  // Only the global id changes here; the last round changes only a remote id, so each of the two
  // ids is tested alone.
  rekeyed->Global_ID = QStringLiteral("e2");
  SyncedNote(QStringLiteral("f"), QStringLiteral("v1"), soLocalNone);
  expectFreshTexts();
  grown->RemoteInfo.QuivetRemoteID.append(u'y');
  expectFreshTexts();
}

TEST_F(NotePlanningTest, ANoteWithoutAnyKeyGetsAGlobalIdThatIsSaved) {
  PRT_Note note = Notes().NewNote(Cats().DefaultPrivate());
  // Clearing the global id leaves the note without any key, as it has no remote id either.
  note->Global_ID.clear();
  Plan({});
  EXPECT_FALSE(note->Global_ID.isEmpty());
  // The load both gives the id and reports the note in fMinted, which tells the caller which notes
  // have a new id to be saved. An id that was not saved would be a different one after the next
  // start.
  ASSERT_EQ(fMinted.size(), 1u);
  EXPECT_EQ(fMinted[0], note);
}

} // namespace
