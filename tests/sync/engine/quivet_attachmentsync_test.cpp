// Attachments between two clients and the real local note service: upload,
// change, delete and download through the planning and the task step; a
// download cut short leaves the old file and is fetched again by the next
// run; a host's status line in lower case still gives the file; a failed
// delete is sent again, and a delete of an attachment that another client
// changed restores it; a stale update keeps the local change; a conflict
// copy keeps its attachments; a change made while an upload is out stays
// pending; the size gate; the submit thread sends a note's attachments
// without a run.
#include "base/model/qvbase_datetime.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_attachmentsync.h"
#include "sync/quivet_basesync.h"

#include "noteservice_fixture.h"
#include "rawreplyserver.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace {

// Failed is a subset of Tasks: RunAll counts a task before it runs it, and counts it again in
// Failed when RunAttachmentTask returns false. A run that planned nothing gives 0 and 0.
struct SyncOutcome {
  int Tasks = 0;
  int Failed = 0;
};

// The helpers fall into three steps. AddAttach, ChangeFile and EditRow leave pending changes in
// one client's store; Sync plans from that store and carries the tasks out against the service;
// Receive brings the result to a client. The tests then read the rows and files afresh through
// Row, NoteRows and Bytes.
class AttachSyncTest : public NoteServiceTest {
protected:
  // The context borrows the client's stores and agent through plain pointers, so the client must
  // outlive it.
  TSyncPlanContext Context(ServiceClient &AClient) {
    TSyncPlanContext context;
    context.Notes = &AClient.Notes();
    context.Categories = &AClient.Cats();
    context.Agent = &AClient.Agent;
    context.Now = [] { return NowDateTime(); };
    return context;
  }

  // A note with a body that the service already holds.
  PRT_Note SharedNote(ServiceClient &AClient, const QString &ABody) {
    // Sends the note straight through the agent, with no run, so that the attachment tests start
    // from a note that already has its remote id.
    PRT_Note note = AClient.Notes().NewNote(AClient.Cats().DefaultPrivate());
    note->RemoteInfo.NoteTitle = QStringLiteral("n");
    note->Global_ID = NewNoteGlobalID();
    SetBody(AClient, note, ABody);
    // Comes after SetBody, which marks the note as an update: the note has to stand as a create
    // when CreateRemoteNote takes it.
    SetNoteSyncOp(note->LocalInfo, soLocalCreate);
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(AClient.Agent.CreateRemoteNote(nullptr, nullptr, nullptr, note));
    return note;
  }

  void SetBody(ServiceClient &AClient, PRT_Note ANote, const QString &ABody) {
    // Has to come first: the next line writes through ContentAccess.
    EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
    ANote->RemoteInfo.ContentAccess->NoteContent = ABody;
    // The checksum is taken from the same text as the body, so the two must be changed together.
    ANote->LocalInfo.ContentChecksum = StringMD5Hex(ABody);
    MarkNoteContentChanged(ANote);
    MarkNoteSyncUpdate(ANote, false);
    AClient.Notes().SaveNoteContent(ANote, false, 0);
  }

  // Saves a row and its file as the editor would leave a new attachment: data present, not yet
  // sent. The sync op is not set here, yet the row stands as soLocalCreate, which the size gate
  // test checks. The returned id is local to this client's store; the other client has its own id
  // for the same attachment.
  int32_t AddAttach(ServiceClient &AClient, PRT_Note ANote, const QString &AName,
                    const QByteArray &ABytes, TAttachmentType AType = attAttachment) {
    PRT_Attach attach = AClient.Attachs().NewAttach(ANote, chgNew, 0);
    // Copied out now, because the record is given back by FreeAttach before the id is returned.
    const int32_t id = attach->BaseObj.ObjMemID;
    attach->RemoteInfo.AttachName = AName;
    attach->RemoteInfo.AttachType = AType;
    attach->LocalInfo.NoteID = ANote->BaseObj.ObjMemID;
    attach->LocalInfo.LocalSize = int32_t(ABytes.size());
    attach->LocalInfo.IsDataReady = 1;
    attach->LocalInfo.IsDataChanged = 1;
    // The file is written before the row is saved, so the saved row, which says the data is ready,
    // has its bytes behind it.
    EXPECT_TRUE(AClient.Attachs().WriteAttachData(id, ABytes));
    AClient.Attachs().SaveChange(nullptr, attach);
    AClient.Attachs().FreeAttach(nullptr, attach);
    return id;
  }

  // The editor changes a row: AChange edits the record, which is saved.
  template <class F> void EditRow(ServiceClient &AClient, int32_t AId, F AChange) {
    // The record is fetched, changed, saved and given back within this call, so AChange must not
    // keep the reference. A missing row ends this helper with a fatal failure, but the calling
    // test goes on, since ASSERT leaves just the function it stands in.
    PRT_Attach attach = AClient.Attachs().GetAttachByID(nullptr, nullptr, AId);
    ASSERT_NE(attach, nullptr);
    AChange(*attach);
    MarkAttachChanged(attach);
    AClient.Attachs().SaveChange(nullptr, attach);
    AClient.Attachs().FreeAttach(nullptr, attach);
  }

  void ChangeFile(ServiceClient &AClient, int32_t AId, const QByteArray &ABytes) {
    // A failed write returns here, before the row is marked, so no run is told of a change that
    // isn't on disk.
    ASSERT_TRUE(AClient.Attachs().WriteAttachData(AId, ABytes));
    EditRow(AClient, AId, [&](TRT_Attach &A) {
      A.LocalInfo.LocalSize = int32_t(ABytes.size());
      // This flag is what sets a new file apart from a mere rename;
      // AStaleUpdateKeepsTheLocalChange relies on the difference.
      A.LocalInfo.IsDataChanged = 1;
      MarkAttachSyncUpdate(&A);
    });
  }

  // Gives a snapshot: the store's record is freed before the return, so later syncs don't show in
  // the copy and edits to it are not saved. Call it again after each step. An empty result is how
  // the tests see that a row was removed.
  std::optional<TRT_Attach> Row(ServiceClient &AClient, int32_t AId) {
    PRT_Attach attach = AClient.Attachs().GetAttachByID(nullptr, nullptr, AId);
    if (!attach)
      return std::nullopt;
    TRT_Attach copy = *attach;
    AClient.Attachs().FreeAttach(nullptr, attach);
    return copy;
  }

  // Filters by the local note id, so ANote must come from the same client as AClient.
  std::vector<TRT_Attach> NoteRows(ServiceClient &AClient, PRT_Note ANote) {
    return LoadAttachRows(AClient.Attachs(),
                          QStringLiteral("NoteID=") + QString::number(ANote->BaseObj.ObjMemID));
  }

  QByteArray Bytes(ServiceClient &AClient, int32_t AId) {
    QByteArray data;
    AClient.Attachs().ReadAttachData(AId, data);
    return data;
  }

  // One run's attachment half: plan, then carry out every task.
  SyncOutcome Sync(ServiceClient &AClient, std::initializer_list<PRT_Note> APlanned = {}) {
    TMainSyncData data(AClient.Clock);
    for (PRT_Note note : APlanned)
      data.PlannedNotes[note->BaseObj.ObjMemID] = nullptr;
    // Planning starts from what the store holds now, with fresh run data each time. That is why a
    // second Sync after a clean one has no tasks, and why one after a failure finds the same work
    // again.
    PlanAttachmentTasks(Context(AClient), data);
    return RunAll(AClient, data);
  }

  SyncOutcome RunAll(ServiceClient &AClient, TMainSyncData &AData) {
    const TSyncPlanContext context = Context(AClient);
    TMainSyncData &data = AData;
    SyncOutcome outcome;
    // Uploads are drained before downloads. A task that fails is counted and the loop goes on, so
    // one bad file doesn't stop the others from being tried.
    for (TTaskList *list : {&data.UploadEmbedAttachmentList, &data.UploadAddonAttachmentList,
                            &data.DownloadAddonAttachmentList, &data.DownloadEmbedAttachmentList}) {
      while (PQVSyncTaskInfo task = list->CheckOutProcessTask(nullptr)) {
        // The lease lives for one pass of the loop, so it ends before the next task is checked
        // out.
        TTaskLease lease(*list, task);
        ++outcome.Tasks;
        if (!RunAttachmentTask(context, *task))
          ++outcome.Failed;
      }
    }
    return outcome;
  }

  // Judges the download by the texts it gave, not by the call's result: anything but exactly one
  // readable note comes back as nullptr.
  std::unique_ptr<TRemoteNoteInfo> Download(ServiceClient &AClient, const QString &AId) {
    QStringList texts;
    AClient.Agent.DownloadRemoteNotes(nullptr, nullptr, nullptr, AId, &texts);
    auto remote = std::make_unique<TRemoteNoteInfo>();
    if (texts.size() != 1 ||
        !ReadRemoteNote(*remote, QJsonDocument::fromJson(texts[0].toUtf8()).object()))
      return nullptr;
    return remote;
  }

  // AClient takes the service's copy of the note (a new local note when
  // ALocal is null) with its attachment rows, then runs.
  PRT_Note Receive(ServiceClient &AClient, const QString &AId, PRT_Note ALocal = nullptr) {
    std::unique_ptr<TRemoteNoteInfo> remote = Download(AClient, AId);
    if (!remote)
      return nullptr;
    // The merger brings the note and its attachment rows up to date; the files themselves come
    // with the tasks planned below.
    TQVSyncNoteMerger merger(AClient.Notes(), AClient.Cats(), &AClient.Attachs());
    if (ALocal)
      merger.ApplyDownload(ALocal, *remote);
    else
      ALocal = merger.AddDownloaded(*remote);
    // As a run's note download step does: that note's files come next.
    TMainSyncData data(AClient.Clock);
    TQVSyncAttachPlanner(Context(AClient), data).PlanNoteDownloads(ALocal->BaseObj.ObjMemID);
    // Expects every download to succeed, so a test that sets faults on downloads has to do these
    // steps itself.
    EXPECT_EQ(RunAll(AClient, data).Failed, 0);
    return ALocal;
  }

  int ServiceAttachCount(ServiceClient &AClient, const QString &ANoteId) {
    std::unique_ptr<TRemoteNoteInfo> remote = Download(AClient, ANoteId);
    // -1 stands for a note that couldn't be read or that carries no attachment list, so it can't
    // be mistaken for 0, an empty list.
    return remote && remote->Attachments ? remote->Attachments->Count() : -1;
  }

  void WaitForHungRequest() {
    // Polls every 5 ms for up to 30 seconds. When the time runs out it returns without a failure
    // of its own, leaving the caller's checks to show it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fService.HungCount() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  static QByteArray RandomBytes(qsizetype ASize) {
    // Left unfilled because the loop writes each byte, with a value from 0 to 255. The content
    // differs from run to run, so a test must keep the array to compare with.
    QByteArray bytes(ASize, Qt::Uninitialized);
    for (qsizetype i = 0; i < ASize; ++i)
      bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
  }
};

TEST_F(AttachSyncTest, UploadedAttachmentsReachTheOtherClientWhole) {
  struct Case {
    const char *Name;
    qsizetype Size;
    TAttachmentType Type;
  };
  // The large size is odd, 3145728 + 17 = 3145745 bytes, so a copy loop with blocks of any even
  // size ends on a partial block.
  const Case cases[] = {
      {"note.txt", 11, attAttachment},
      {"picture.png", 2048, attEmbedded},
      {"large.bin", 3 * 1024 * 1024 + 17, attAttachment}, // many blocks of the copy loop
  };
  auto a = NewClient();
  auto b = NewClient();
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>with files</p>"));
  std::vector<std::pair<int32_t, QByteArray>> sent;
  for (const Case &c : cases) {
    QByteArray bytes = RandomBytes(c.Size);
    sent.emplace_back(AddAttach(*a, note, QString::fromLatin1(c.Name), bytes, c.Type), bytes);
  }
  const SyncOutcome up = Sync(*a);
  // One task for each of the three cases, embedded picture included.
  EXPECT_EQ(up.Tasks, 3);
  EXPECT_EQ(up.Failed, 0);
  for (const auto &[id, bytes] : sent) {
    std::optional<TRT_Attach> row = Row(*a, id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->LocalInfo.SyncOp, soLocalNone) << row->RemoteInfo.AttachName.toStdString();
    EXPECT_EQ(row->LocalInfo.IsDataChanged, 0);
    EXPECT_EQ(row->RemoteInfo.QuivetRemoteID, row->Global_ID) << "the service keeps the id sent";
    EXPECT_FALSE(row->RemoteInfo.QuivetRemoteVersion.isEmpty());
  }
  std::unique_ptr<TRemoteNoteInfo> service = Download(*a, note->RemoteInfo.QuivetRemoteID);
  ASSERT_TRUE(service);
  EXPECT_EQ(note->RemoteInfo.QuivetRemoteVersion, service->QuivetRemoteVersion)
      << "the note took the version its attachments gave it";
  EXPECT_EQ(Sync(*a).Tasks, 0) << "nothing waits any more";

  PRT_Note copy = Receive(*b, note->RemoteInfo.QuivetRemoteID);
  ASSERT_NE(copy, nullptr);
  std::vector<TRT_Attach> rows = NoteRows(*b, copy);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const TRT_Attach &row : rows) {
    // Rows are matched by remote id: local ids belong to one store, and the order of the rows need
    // not be the order of the cases. Row(*a, ...) can be dereferenced here because the loop above
    // asserted that these rows exist.
    const auto same = std::find_if(sent.begin(), sent.end(), [&](const auto &s) {
      return Row(*a, s.first)->RemoteInfo.QuivetRemoteID == row.RemoteInfo.QuivetRemoteID;
    });
    ASSERT_NE(same, sent.end());
    EXPECT_EQ(row.LocalInfo.SyncOp, soLocalNone);
    EXPECT_EQ(row.LocalInfo.IsDataReady, 1);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of bytes.
    EXPECT_TRUE(Bytes(*b, row.BaseObj.ObjMemID) == same->second)
        << row.RemoteInfo.AttachName.toStdString();
  }
}

TEST_F(AttachSyncTest, ChangesAndDeletesReachTheOtherClient) {
  auto a = NewClient();
  auto b = NewClient();
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>x</p>"));
  const int32_t id = AddAttach(*a, note, QStringLiteral("a.txt"), "first");
  ASSERT_EQ(Sync(*a).Failed, 0);
  PRT_Note other = Receive(*b, note->RemoteInfo.QuivetRemoteID);
  ASSERT_EQ(NoteRows(*b, other).size(), 1u);
  // The local id stays good for the rest of the test, since the later Receive calls pass the same
  // note and update its row in place.
  const int32_t otherId = NoteRows(*b, other)[0].BaseObj.ObjMemID;

  ChangeFile(*a, id, "second, longer");
  ASSERT_EQ(Sync(*a).Failed, 0);
  Receive(*b, note->RemoteInfo.QuivetRemoteID, other);
  EXPECT_EQ(Bytes(*b, otherId), QByteArray("second, longer"));
  // Equal versions show that b took the state a's upload produced, not just its bytes.
  EXPECT_EQ(Row(*b, otherId)->RemoteInfo.QuivetRemoteVersion,
            Row(*a, id)->RemoteInfo.QuivetRemoteVersion);

  EditRow(*a, id, [](TRT_Attach &A) {
    SetAttachSyncOp(A.LocalInfo, soLocalDelete);
    A.LocalInfo.IsDeleted = true;
  });
  ASSERT_EQ(Sync(*a).Failed, 0);
  EXPECT_FALSE(Row(*a, id)) << "the row goes once the service confirmed";
  EXPECT_EQ(ServiceAttachCount(*a, note->RemoteInfo.QuivetRemoteID), 0);
  // The service's list is empty by now, and taking that copy must remove b's row as well.
  Receive(*b, note->RemoteInfo.QuivetRemoteID, other);
  EXPECT_FALSE(Row(*b, otherId));
}

TEST_F(AttachSyncTest, ADownloadCutShortKeepsTheOldFileAndComesAgain) {
  auto a = NewClient();
  auto b = NewClient();
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>x</p>"));
  const int32_t changed = AddAttach(*a, note, QStringLiteral("c.bin"), "old bytes");
  ASSERT_EQ(Sync(*a).Failed, 0);
  PRT_Note other = Receive(*b, note->RemoteInfo.QuivetRemoteID);
  const int32_t otherChanged = NoteRows(*b, other)[0].BaseObj.ObjMemID;

  // Both files are far longer than the 1000 bytes after which the replies are cut, so neither can
  // arrive whole by chance.
  const QByteArray newer = RandomBytes(64 * 1024);
  const QByteArray added = RandomBytes(32 * 1024);
  ChangeFile(*a, changed, newer);
  const int32_t fresh = AddAttach(*a, note, QStringLiteral("n.bin"), added);
  ASSERT_EQ(Sync(*a).Failed, 0);
  // The faults are set after the upload because their paths need the remote ids, and the new
  // attachment has none until it has gone up.
  for (int32_t id : {changed, fresh})
    fService.AddFault(
        {{"method", "GET"},
         {"path", QStringLiteral("^/%1$").arg(Row(*a, id)->RemoteInfo.QuivetRemoteID)},
         {"cutAfter", 1000}});

  std::unique_ptr<TRemoteNoteInfo> remote = Download(*b, note->RemoteInfo.QuivetRemoteID);
  ASSERT_TRUE(remote);
  // The steps of Receive done by hand, as Receive would report the expected failures as errors.
  // The rows are merged here and the files are left to the run that follows.
  TQVSyncNoteMerger(b->Notes(), b->Cats(), &b->Attachs()).ApplyDownload(other, *remote);
  const SyncOutcome cut = Sync(*b);
  EXPECT_EQ(cut.Tasks, 2);
  EXPECT_EQ(cut.Failed, 2) << "a cut download is a failure of the run";
  EXPECT_EQ(Bytes(*b, otherChanged), QByteArray("old bytes")) << "the old file stays whole";
  // The row must not end at soLocalNone: still waiting for the remote file, it is planned again by
  // the next run.
  EXPECT_EQ(Row(*b, otherChanged)->LocalInfo.SyncOp, soWaitRemote);
  std::vector<TRT_Attach> rows = NoteRows(*b, other);
  ASSERT_EQ(rows.size(), 2u);
  // The order of the two rows isn't relied on: whichever isn't the known one is the new
  // attachment.
  const TRT_Attach &newRow = rows[0].BaseObj.ObjMemID == otherChanged ? rows[1] : rows[0];
  EXPECT_EQ(newRow.LocalInfo.IsDataReady, 0) << "never marked as downloaded";

  fService.ClearFaults();
  const SyncOutcome again = Sync(*b);
  EXPECT_EQ(again.Tasks, 2) << "the next run fetches both again";
  EXPECT_EQ(again.Failed, 0);
  EXPECT_TRUE(Bytes(*b, otherChanged) == newer);
  EXPECT_TRUE(Bytes(*b, newRow.BaseObj.ObjMemID) == added);
  EXPECT_EQ(Row(*b, newRow.BaseObj.ObjMemID)->LocalInfo.IsDataReady, 1);
}

// A file host whose status line spells the protocol in lower case sends
// the file: the download keeps it whole, never an empty file as received.
TEST_F(AttachSyncTest, ADownloadTakesTheFileWhateverTheCaseOfItsStatusLine) {
  auto a = NewClient();
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>x</p>"));
  const int32_t id = AddAttach(*a, note, QStringLiteral("h.txt"), "old bytes");
  // The body is five bytes, as Content-Length says, and differs from the nine bytes of the old
  // file, so both a file left alone and an empty one fail the comparison below.
  OneReplyServer server("http/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  ASSERT_GT(server.Port(), 0);
  // Calls the agent directly with the server's address, without planning, so that nothing but the
  // reading of the reply is under test.
  EXPECT_TRUE(a->Agent.DownloadRemoteAttach(nullptr, nullptr, nullptr, nullptr, server.Url(), id));
  EXPECT_EQ(Bytes(*a, id), QByteArray("hello"));
}

TEST_F(AttachSyncTest, AFailedDeleteIsSentAgain) {
  auto a = NewClient();
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>x</p>"));
  const int32_t id = AddAttach(*a, note, QStringLiteral("d.txt"), "bytes");
  ASSERT_EQ(Sync(*a).Failed, 0);
  EditRow(*a, id, [](TRT_Attach &A) { SetAttachSyncOp(A.LocalInfo, soLocalDelete); });
  // The fault hits the first matching delete alone; the second run below gets through without the
  // faults being cleared.
  fService.AddFault(
      {{"method", "DELETE"}, {"path", "^/v1\\.2/note-attachment/"}, {"nth", 1}, {"status", 500}});

  EXPECT_EQ(Sync(*a).Failed, 1);
  ASSERT_TRUE(Row(*a, id)) << "the delete is kept for the next run";
  // The op has to survive the failure, because it is what makes the next run plan the delete
  // again.
  EXPECT_EQ(Row(*a, id)->LocalInfo.SyncOp, soLocalDelete);
  EXPECT_EQ(ServiceAttachCount(*a, note->RemoteInfo.QuivetRemoteID), 1);

  EXPECT_EQ(Sync(*a).Failed, 0);
  EXPECT_FALSE(Row(*a, id));
  EXPECT_EQ(ServiceAttachCount(*a, note->RemoteInfo.QuivetRemoteID), 0);
}

TEST_F(AttachSyncTest, ADeleteOfAnAttachmentChangedElsewhereRestoresIt) {
  auto a = NewClient();
  auto b = NewClient();
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>x</p>"));
  const int32_t id = AddAttach(*a, note, QStringLiteral("r.txt"), "base");
  ASSERT_EQ(Sync(*a).Failed, 0);
  PRT_Note other = Receive(*b, note->RemoteInfo.QuivetRemoteID);
  // b's upload moves the service past the version that a holds, so a's delete below is based on an
  // old state.
  ChangeFile(*b, NoteRows(*b, other)[0].BaseObj.ObjMemID, "changed by b");
  ASSERT_EQ(Sync(*b).Failed, 0);

  EditRow(*a, id, [](TRT_Attach &A) {
    SetAttachSyncOp(A.LocalInfo, soLocalDelete);
    A.LocalInfo.IsDeleted = true;
  });
  // A delete refused for this reason counts as a task carried out, not as a failure.
  EXPECT_EQ(Sync(*a).Failed, 0);
  EXPECT_EQ(ServiceAttachCount(*a, note->RemoteInfo.QuivetRemoteID), 1)
      << "the other client's change is not deleted";
  ASSERT_TRUE(Row(*a, id));
  EXPECT_FALSE(Row(*a, id)->LocalInfo.IsDeleted);
  // The file is checked after this second run: the first one brings the row back, and b's bytes
  // must be there at the latest now.
  EXPECT_EQ(Sync(*a).Failed, 0);
  EXPECT_EQ(Bytes(*a, id), QByteArray("changed by b"));
  EXPECT_EQ(Row(*a, id)->LocalInfo.SyncOp, soLocalNone);
}

TEST_F(AttachSyncTest, AStaleUpdateKeepsTheLocalChange) {
  struct Case {
    const char *What;
    bool FileChanged;
  };
  // Both cases use new clients and a new note, so the second starts with nothing left over from
  // the first.
  for (const Case c : {Case{"file", true}, Case{"name only", false}}) {
    SCOPED_TRACE(c.What);
    auto a = NewClient();
    auto b = NewClient();
    PRT_Note note = SharedNote(*a, QStringLiteral("<p>x</p>"));
    const int32_t id = AddAttach(*a, note, QStringLiteral("s.txt"), "base");
    ASSERT_EQ(Sync(*a).Failed, 0);
    PRT_Note other = Receive(*b, note->RemoteInfo.QuivetRemoteID);
    ChangeFile(*b, NoteRows(*b, other)[0].BaseObj.ObjMemID, "from b");
    ASSERT_EQ(Sync(*b).Failed, 0);

    // A still holds the version before B's change.
    if (c.FileChanged)
      ChangeFile(*a, id, "from a");
    else
      EditRow(*a, id, [](TRT_Attach &A) {
        // Changes the name and leaves IsDataChanged alone, so a has no file of its own to defend
        // in this case.
        A.RemoteInfo.AttachName = QStringLiteral("renamed.txt");
        MarkAttachSyncUpdate(&A);
      });
    fService.ClearLog();
    EXPECT_EQ(Sync(*a).Failed, 0);
    EXPECT_EQ(Row(*a, id)->LocalInfo.SyncOp, soLocalNone);

    Receive(*b, note->RemoteInfo.QuivetRemoteID, other);
    std::vector<TRT_Attach> rows = NoteRows(*b, other);
    std::vector<QByteArray> bytes;
    for (const TRT_Attach &row : rows)
      bytes.push_back(Bytes(*b, row.BaseObj.ObjMemID));
    // Sorted because the order of b's rows isn't fixed; "from a" then comes before "from b".
    std::sort(bytes.begin(), bytes.end());
    if (c.FileChanged) {
      EXPECT_EQ(bytes, (std::vector<QByteArray>{"from a", "from b"})) << "both files survive";
      EXPECT_EQ(Bytes(*a, id), QByteArray("from b")) << "the original took the service's file";
      // a keeps its own file as a second attachment of the same note, beside the original row that
      // now holds b's file.
      EXPECT_EQ(NoteRows(*a, note).size(), 2u);
    } else {
      ASSERT_EQ(rows.size(), 1u);
      // With just the name changed there is nothing to copy: one row remains, with a's new name
      // and b's file.
      EXPECT_EQ(bytes[0], QByteArray("from b")) << "the other client's file stays";
      EXPECT_EQ(rows[0].RemoteInfo.AttachName, QStringLiteral("renamed.txt"));
    }
  }
}

TEST_F(AttachSyncTest, AConflictCopyKeepsItsAttachments) {
  auto a = NewClient();
  auto b = NewClient();
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>base</p>"));
  const int32_t id = AddAttach(*a, note, QStringLiteral("keep.txt"), "kept bytes");
  ASSERT_EQ(Sync(*a).Failed, 0);
  // Kept now, because the conflict gives a's note another remote id.
  const QString originalId = note->RemoteInfo.QuivetRemoteID;
  const QString originalAttach = Row(*a, id)->RemoteInfo.QuivetRemoteID;
  PRT_Note other = Receive(*b, originalId);
  SetBody(*b, other, QStringLiteral("<p>b's text</p>"));
  // b goes first, which makes a's update below the stale one.
  ASSERT_TRUE(b->Agent.UpdateRemoteNote(nullptr, nullptr, nullptr, other));

  SetBody(*a, note, QStringLiteral("<p>a's text</p>"));
  // The conflict is still a success for the caller; the new remote id checked next is what shows
  // it.
  ASSERT_TRUE(a->Agent.UpdateRemoteNote(nullptr, nullptr, nullptr, note));
  ASSERT_NE(note->RemoteInfo.QuivetRemoteID, originalId) << "a's note became the copy";
  EXPECT_EQ(Sync(*a).Failed, 0);

  // The copy went up with an attachment of its own, holding the same file.
  std::unique_ptr<TRemoteNoteInfo> copy = Download(*b, note->RemoteInfo.QuivetRemoteID);
  ASSERT_TRUE(copy && copy->Attachments);
  ASSERT_EQ(copy->Attachments->Count(), 1);
  const auto *copied = static_cast<PRemoteAttachmentInfo>(copy->Attachments->Get(0));
  // A different id proves that the copy owns its attachment, so deleting one would not name the
  // other.
  EXPECT_NE(copied->QuivetRemoteID, originalAttach);
  EXPECT_EQ(ServiceAttachCount(*b, originalId), 1) << "the original keeps its attachment";
  // The local row stayed with a's note, which is now the copy, and its file is untouched.
  EXPECT_EQ(Bytes(*a, id), QByteArray("kept bytes"));

  // The note that took the service's copy holds the attachment too.
  std::vector<TRT_Attach> serviceSide =
      LoadAttachRows(a->Attachs(), QStringLiteral("RemoteID='%1'").arg(originalAttach));
  ASSERT_EQ(serviceSide.size(), 1u);
  // Looked up by the original's remote id, the row must belong to another local note: the one made
  // for the service's version.
  EXPECT_NE(serviceSide[0].LocalInfo.NoteID, note->BaseObj.ObjMemID);
  EXPECT_EQ(serviceSide[0].LocalInfo.IsDataReady, 1);
  EXPECT_EQ(Bytes(*a, serviceSide[0].BaseObj.ObjMemID), QByteArray("kept bytes"));
}

TEST_F(AttachSyncTest, AChangeMadeWhileTheUploadIsOutStaysPending) {
  auto a = NewClient();
  auto b = NewClient();
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>x</p>"));
  const int32_t id = AddAttach(*a, note, QStringLiteral("e.txt"), "one");
  fService.AddFault(
      {{"method", "POST"}, {"path", "^/v2/note-attachment"}, {"nth", 1}, {"hang", true}});
  SyncOutcome first;
  // The run gets a thread of its own because it blocks in the held upload. It writes the outcome,
  // which is read after join and not before.
  std::thread run([&] { first = Sync(*a); });
  // Without this wait the change could land before the upload began; "two" would then go up at
  // once and the test would prove nothing.
  WaitForHungRequest();
  ChangeFile(*a, id, "two");
  // Must come before join, as the run can't finish while its request is held.
  fService.Control("POST", QStringLiteral("/control/release"));
  run.join();
  EXPECT_EQ(first.Failed, 0);
  std::optional<TRT_Attach> row = Row(*a, id);
  EXPECT_FALSE(row->RemoteInfo.QuivetRemoteID.isEmpty());
  // An update and not a create: the first upload gave the row its remote id, and finishing it must
  // not wipe the mark of the newer change.
  EXPECT_EQ(row->LocalInfo.SyncOp, soLocalUpdate) << "the newer file is still to go up";
  EXPECT_EQ(row->LocalInfo.IsDataChanged, 1);

  ASSERT_EQ(Sync(*a).Failed, 0);
  PRT_Note other = Receive(*b, note->RemoteInfo.QuivetRemoteID);
  ASSERT_EQ(NoteRows(*b, other).size(), 1u);
  EXPECT_EQ(Bytes(*b, NoteRows(*b, other)[0].BaseObj.ObjMemID), QByteArray("two"));
}

TEST_F(AttachSyncTest, TheSizeGateRefusesAFileAtTheLimit) {
  struct Case {
    int64_t MaxFileSize;
    int64_t Size;
    bool Passes;
  };
  // A file passes when it is strictly smaller than the limit. With 0 the limit is 25 * 1048576 =
  // 26214400 bytes; 50 is taken as mebibytes, 50 * 1048576 = 52428800; 30720 is taken as bytes.
  // Each pair tests one byte below the limit and the limit itself.
  const Case cases[] = {
      {0, 26214399, true},   {0, 26214400, false}, {50, 52428799, true},
      {50, 52428800, false}, {30720, 30719, true}, {30720, 30720, false},
  };
  auto a = NewClient();
  for (const Case &c : cases) {
    a->User.SetMaxFileSize(c.MaxFileSize);
    EXPECT_EQ(a->Agent.CheckAttachSyncSize(c.Size), c.Passes) << c.MaxFileSize << " " << c.Size;
  }
  // A new file at the limit is not planned at all: it could never go up.
  a->User.SetMaxFileSize(30720);
  PRT_Note note = SharedNote(*a, QStringLiteral("<p>x</p>"));
  // Exactly 30720 bytes, the limit just set, so it is the first size to be refused.
  const int32_t id = AddAttach(*a, note, QStringLiteral("big.bin"), QByteArray(30720, 'b'));
  const SyncOutcome outcome = Sync(*a);
  EXPECT_EQ(outcome.Tasks, 0);
  // The row stays a pending create; being left out of the plan doesn't mark it as sent.
  EXPECT_EQ(Row(*a, id)->LocalInfo.SyncOp, soLocalCreate);
}

// The editor's submission of a note carries its attachments without a run:
// a new note goes up first and then its files; later a changed file and a
// deleted attachment go up the same way.
TEST_F(AttachSyncTest, TheSubmitThreadSendsTheNotesAttachments) {
  auto a = NewClient();
  auto b = NewClient();
  // Built by hand instead of with SharedNote, which would already have sent the note: here the
  // submission itself must create it.
  PRT_Note note = a->Notes().NewNote(a->Cats().DefaultPrivate());
  note->RemoteInfo.NoteTitle = QStringLiteral("submitted");
  note->Global_ID = NewNoteGlobalID();
  SetBody(*a, note, QStringLiteral("<p>with files</p>"));
  SetNoteSyncOp(note->LocalInfo, soLocalCreate);
  a->Notes().SaveChange(nullptr, note, false);
  const int32_t kept = AddAttach(*a, note, QStringLiteral("kept.txt"), "kept, first");
  const int32_t gone = AddAttach(*a, note, QStringLiteral("gone.txt"), "gone");
  auto submitAndWait = [&] {
    a->Agent.SyncSubmitNote(note->BaseObj.ObjMemID, note, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Events are processed while waiting, so that work the submission queues to this thread can
    // run; a plain sleep would hold it up.
    while (a->Agent.IsSubmitAlive() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Fails just the lambda, not the test around it, so the checks after each call still run.
    ASSERT_FALSE(a->Agent.IsSubmitAlive());
  };
  submitAndWait();
  ASSERT_FALSE(note->RemoteInfo.QuivetRemoteID.isEmpty());
  for (int32_t id : {kept, gone}) {
    EXPECT_EQ(Row(*a, id)->LocalInfo.SyncOp, soLocalNone);
    EXPECT_EQ(Row(*a, id)->LocalInfo.IsDataChanged, 0);
  }
  // Asks the service itself, since the local marks alone would not prove that both files arrived.
  EXPECT_EQ(ServiceAttachCount(*a, note->RemoteInfo.QuivetRemoteID), 2);

  ChangeFile(*a, kept, "kept, second");
  EditRow(*a, gone, [](TRT_Attach &A) {
    SetAttachSyncOp(A.LocalInfo, soLocalDelete);
    A.LocalInfo.IsDeleted = true;
  });
  // The same path again, now with a note the service knows: one changed file and one delete go up
  // together.
  submitAndWait();
  EXPECT_FALSE(Row(*a, gone));
  EXPECT_EQ(Row(*a, kept)->LocalInfo.SyncOp, soLocalNone);
  PRT_Note other = Receive(*b, note->RemoteInfo.QuivetRemoteID);
  ASSERT_NE(other, nullptr);
  const std::vector<TRT_Attach> rows = NoteRows(*b, other);
  // b starts from nothing here, so a single row shows that the deleted attachment is gone from the
  // service too.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].RemoteInfo.AttachName, QStringLiteral("kept.txt"));
  EXPECT_EQ(Bytes(*b, rows[0].BaseObj.ObjMemID), QByteArray("kept, second"));
}

} // namespace
