// The agent's note operations against the real local note service: create,
// update, delete and download; a stale update (412) between two clients
// decides by the bodies instead of overwriting the other client's change; a
// create whose reply was lost (409) stays pending; an edit or a deletion
// for good made while an update is out stays pending after the reply; a
// locked note goes up only as cipher text; emptying the service's trash.
#include "sync/quivet_basesync.h"
#include "sync/quivet_syncagent.h"

#include "noteservice_fixture.h"

#include "platform/uidispatcher.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <chrono>
#include <functional>
#include <thread>

namespace {

class RemoteNotesTest : public NoteServiceTest {
protected:
  // A note of the client's default category with a body, marked new.
  PRT_Note NewNote(ServiceClient &AClient, const QString &ATitle, const QString &ABody) {
    PRT_Note note = AClient.Notes().NewNote(AClient.Cats().DefaultPrivate());
    note->RemoteInfo.NoteTitle = ATitle;
    note->Global_ID = NewNoteGlobalID();
    SetBody(AClient, note, ABody);
    SetNoteSyncOp(note->LocalInfo, soLocalCreate);
    return note;
  }

  void SetBody(ServiceClient &AClient, PRT_Note ANote, const QString &ABody) {
    EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
    ANote->RemoteInfo.ContentAccess->NoteContent = ABody;
    ANote->LocalInfo.ContentChecksum = StringMD5Hex(ABody);
    MarkNoteContentChanged(ANote);
    MarkNoteSyncUpdate(ANote, false);
    AClient.Notes().SaveNoteContent(ANote, false, 0);
  }

  // The service's copy of a note as client AClient downloads it.
  std::unique_ptr<TRemoteNoteInfo> Download(ServiceClient &AClient, const QString &AId) {
    QStringList texts;
    AClient.Agent.DownloadRemoteNotes(nullptr, nullptr, nullptr, AId, &texts);
    if (texts.size() != 1)
      return nullptr;
    auto remote = std::make_unique<TRemoteNoteInfo>();
    if (!ReadRemoteNote(*remote, QJsonDocument::fromJson(texts[0].toUtf8()).object()))
      return nullptr;
    return remote;
  }

  // Client B holds the same note as A has it now.
  PRT_Note CopyTo(ServiceClient &AClient, const QString &AId) {
    std::unique_ptr<TRemoteNoteInfo> remote = Download(AClient, AId);
    if (!remote)
      return nullptr;
    TQVSyncNoteMerger merger(AClient.Notes(), AClient.Cats());
    return merger.AddDownloaded(*remote);
  }

  // AChange made under the store's lock while the update of ANote hangs on
  // the service, as the editor or the trash does it; the update's result.
  bool UpdateWhile(ServiceClient &AClient, PRT_Note ANote, const std::function<void()> &AChange) {
    if (fService.AddFault(
            {{"method", "POST"}, {"path", "^/v1\\.2/note/"}, {"nth", 1}, {"hang", true}}) <= 0)
      return false;
    bool sent = false;
    std::thread update(
        [&] { sent = AClient.Agent.UpdateRemoteNote(nullptr, nullptr, nullptr, ANote); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fService.HungCount() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
      std::lock_guard<std::recursive_mutex> lock(AClient.Agent.StoreLock());
      AChange();
    }
    fService.Control("POST", QStringLiteral("/control/release"));
    update.join();
    return sent;
  }

  QString Body(ServiceClient &AClient, PRT_Note ANote) {
    if (!ANote->RemoteInfo.ContentAccess)
      AClient.Notes().LoadNoteContent(ANote);
    return ANote->RemoteInfo.ContentAccess ? ANote->RemoteInfo.ContentAccess->NoteContent
                                           : QStringLiteral("<none>");
  }
};

TEST_F(RemoteNotesTest, CreateUpdateDownloadDelete) {
  auto a = NewClient();
  PRT_Note note = NewNote(*a, QStringLiteral("t"), QStringLiteral("<p>one</p>"));
  THttpResponse response;
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, &response, note));
  EXPECT_EQ(note->RemoteInfo.QuivetRemoteID, note->Global_ID) << "the service keeps the id sent";
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalNone);
  const QString v1 = note->RemoteInfo.QuivetRemoteVersion;
  EXPECT_FALSE(v1.isEmpty());

  SetBody(*a, note, QStringLiteral("<p>two</p>"));
  ASSERT_TRUE(a->Agent.UpdateRemoteNote(nullptr, nullptr, &response, note))
      << response.ResponseCode << " " << response.ResponseText.toStdString();
  EXPECT_NE(note->RemoteInfo.QuivetRemoteVersion, v1);
  EXPECT_EQ(note->LocalInfo.IsNoteChangeFlag, 0);
  std::unique_ptr<TRemoteNoteInfo> remote = Download(*a, note->RemoteInfo.QuivetRemoteID);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->Content, QStringLiteral("<p>two</p>"));

  // A title change alone leaves the body on the service as it is.
  note->RemoteInfo.NoteTitle = QStringLiteral("renamed");
  MarkNoteSyncUpdate(note, false);
  ASSERT_TRUE(a->Agent.UpdateRemoteNote(nullptr, nullptr, &response, note));
  remote = Download(*a, note->RemoteInfo.QuivetRemoteID);
  EXPECT_EQ(remote->Title, QStringLiteral("renamed"));
  EXPECT_EQ(remote->Content, QStringLiteral("<p>two</p>"));

  ASSERT_TRUE(a->Agent.DeleteRemoteNote(nullptr, nullptr, &response, note));
  EXPECT_EQ(Download(*a, note->RemoteInfo.QuivetRemoteID), nullptr);
  EXPECT_TRUE(a->Agent.DeleteRemoteNote(nullptr, nullptr, &response, note)) << "404 is done";
}

TEST_F(RemoteNotesTest, AStaleUpdateWithBothBodiesChangedKeepsBothTexts) {
  auto a = NewClient();
  auto b = NewClient();
  PRT_Note mine = NewNote(*a, QStringLiteral("plan"), QStringLiteral("<p>base</p>"));
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, mine));
  PRT_Note theirs = CopyTo(*b, mine->RemoteInfo.QuivetRemoteID);
  ASSERT_NE(theirs, nullptr);
  SetBody(*b, theirs, QStringLiteral("<p>b's text</p>"));
  ASSERT_TRUE(b->Agent.UpdateRemoteNote(nullptr, nullptr, nullptr, theirs));

  SetBody(*a, mine, QStringLiteral("<p>a's text</p>"));
  const int32_t before = a->Notes().NoteCount();
  EXPECT_TRUE(a->Agent.UpdateRemoteNote(nullptr, nullptr, nullptr, mine));

  EXPECT_EQ(mine->RemoteInfo.NoteTitle, QStringLiteral("plan（内容副本）"));
  EXPECT_EQ(Body(*a, mine), QStringLiteral("<p>a's text</p>"));
  EXPECT_EQ(mine->LocalInfo.SyncOp, soLocalNone) << "the copy was created on the service";
  ASSERT_EQ(a->Notes().NoteCount(), before + 1) << "a new local note holds b's text";
  PRT_Note fresh = a->Notes().GetNote(a->Notes().NoteCount() - 1);
  EXPECT_EQ(Body(*a, fresh), QStringLiteral("<p>b's text</p>"));

  std::unique_ptr<TRemoteNoteInfo> original = Download(*a, theirs->RemoteInfo.QuivetRemoteID);
  std::unique_ptr<TRemoteNoteInfo> copy = Download(*a, mine->RemoteInfo.QuivetRemoteID);
  ASSERT_TRUE(original && copy);
  EXPECT_EQ(original->Content, QStringLiteral("<p>b's text</p>"))
      << "b's change is not overwritten";
  EXPECT_EQ(copy->Content, QStringLiteral("<p>a's text</p>"));
}

TEST_F(RemoteNotesTest, AStaleUpdateWhoseServiceBodyIsKnownSendsTheLocalBody) {
  auto a = NewClient();
  auto b = NewClient();
  PRT_Note mine = NewNote(*a, QStringLiteral("plan"), QStringLiteral("<p>base</p>"));
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, mine));
  PRT_Note theirs = CopyTo(*b, mine->RemoteInfo.QuivetRemoteID);
  theirs->RemoteInfo.NoteTitle = QStringLiteral("their title");
  MarkNoteSyncUpdate(theirs, false);
  ASSERT_TRUE(b->Agent.UpdateRemoteNote(nullptr, nullptr, nullptr, theirs));

  SetBody(*a, mine, QStringLiteral("<p>a's text</p>"));
  const int32_t before = a->Notes().NoteCount();
  EXPECT_TRUE(a->Agent.UpdateRemoteNote(nullptr, nullptr, nullptr, mine));
  EXPECT_EQ(Download(*a, mine->RemoteInfo.QuivetRemoteID)->Content,
            QStringLiteral("<p>a's text</p>"));
  // No copy now, and none left for a later run to make: that run finds the
  // note settled and the service with the one note.
  qvplatform::UiDispatcher dispatcher;
  a->Agent.SyncAll(QStringLiteral("m=m"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (a->Agent.IsRunAlive() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_FALSE(a->Agent.IsRunAlive()) << "the run never ended";
  EXPECT_EQ(a->Agent.SyncSession().SyncStatus, syncStatusDoneOK);
  EXPECT_EQ(a->Notes().NoteCount(), before) << "no copy: b did not touch the body";
  const QJsonArray accounts =
      fService.Control("GET", QStringLiteral("/control/state")).toObject()[u"accounts"].toArray();
  ASSERT_EQ(accounts.size(), 1);
  EXPECT_EQ(accounts[0][u"notes"].toArray().size(), 1) << "no copy on the service";
}

TEST_F(RemoteNotesTest, ACreateWhoseReplyWasLostStaysPending) {
  auto a = NewClient();
  PRT_Note note = NewNote(*a, QStringLiteral("t"), QStringLiteral("<p>x</p>"));
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, note));
  // The client never saw the reply.
  note->RemoteInfo.QuivetRemoteID.clear();
  note->RemoteInfo.QuivetRemoteVersion.clear();
  SetBody(*a, note, QStringLiteral("<p>newer</p>"));
  SetNoteSyncOp(note->LocalInfo, soLocalCreate);
  THttpResponse response;
  EXPECT_FALSE(a->Agent.CreateRemoteNote(nullptr, nullptr, &response, note));
  EXPECT_EQ(response.ResponseCode, 409);
  EXPECT_EQ(note->RemoteInfo.QuivetRemoteID, note->Global_ID);
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalUpdate) << "the newer body is still to go up";
  EXPECT_TRUE(IsNoteContentChanged(note));
}

// The create's reply is lost and the same create goes again: the service
// holds this very body under the note's id, so the note is synced with the
// service's version, and its next change is an ordinary update.
TEST_F(RemoteNotesTest, ACreateSentAgainAfterALostReplyTakesItsOwnNote) {
  auto a = NewClient();
  PRT_Note note = NewNote(*a, QStringLiteral("t"), QStringLiteral("<p>mine</p>"));
  ASSERT_GT(fService.AddFault(
                {{"method", "POST"}, {"path", "^/v2/note$"}, {"nth", 1}, {"lostReply", true}}),
            0);
  bool sent = a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, note);
  if (!sent && note->RemoteInfo.QuivetRemoteID.isEmpty())
    sent = a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, note);
  ASSERT_TRUE(sent);
  EXPECT_EQ(note->RemoteInfo.QuivetRemoteID, note->Global_ID);
  std::unique_ptr<TRemoteNoteInfo> remote = Download(*a, note->Global_ID);
  ASSERT_TRUE(remote);
  EXPECT_EQ(note->RemoteInfo.QuivetRemoteVersion, remote->QuivetRemoteVersion);
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalNone);
  SetBody(*a, note, QStringLiteral("<p>mine, later</p>"));
  THttpResponse response;
  EXPECT_TRUE(a->Agent.UpdateRemoteNote(nullptr, nullptr, &response, note));
  EXPECT_EQ(response.ResponseCode, 200);
  EXPECT_EQ(Download(*a, note->Global_ID)->Content, QStringLiteral("<p>mine, later</p>"));
  EXPECT_FALSE(note->RemoteInfo.NoteTitle.contains(QStringLiteral("（内容副本）")));
}

TEST_F(RemoteNotesTest, ChangesMadeDuringTheUpdateStayPending) {
  // An edit goes up again; a note deleted for good in 回收站 while its move
  // to the trash went up is still removed from the service.
  auto a = NewClient();
  PRT_Note edited = NewNote(*a, QStringLiteral("edited"), QStringLiteral("<p>x</p>"));
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, edited));
  SetBody(*a, edited, QStringLiteral("<p>y</p>"));
  EXPECT_TRUE(UpdateWhile(*a, edited, [&] { MarkNoteSyncUpdate(edited, false); }));
  EXPECT_EQ(edited->LocalInfo.SyncOp, soLocalUpdate);
  EXPECT_TRUE(IsNoteContentChanged(edited));

  PRT_Note trashed = NewNote(*a, QStringLiteral("trashed"), QStringLiteral("<p>x</p>"));
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, trashed));
  a->Notes().DeleteNote(trashed);
  ASSERT_TRUE(trashed->RemoteInfo.IsDeleted);
  EXPECT_TRUE(UpdateWhile(*a, trashed, [&] { a->Notes().DeleteNote(trashed); }));
  EXPECT_EQ(trashed->LocalInfo.SyncOp, soLocalDelete);
}

// Two uploads of one note at once (a work thread's update and another
// thread's relink): the second waits for the first one's reply and goes up
// with the version it brought, so neither is refused as stale.
TEST_F(RemoteNotesTest, TwoUploadsOfOneNoteGoUpOneAfterTheOther) {
  auto a = NewClient();
  PRT_Note note = NewNote(*a, QStringLiteral("twice"), QStringLiteral("<p>one</p>"));
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, note));
  SetBody(*a, note, QStringLiteral("<p>two</p>"));
  fService.ClearLog();
  ASSERT_GT(fService.AddFault(
                {{"method", "POST"}, {"path", "^/v1\\.2/note/"}, {"nth", 1}, {"hang", true}}),
            0);
  THttpResponse first;
  THttpResponse second;
  bool sent[2] = {false, false};
  std::thread one([&] { sent[0] = a->Agent.UpdateRemoteNote(nullptr, nullptr, &first, note); });
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return fService.HungCount() == 1; }, std::chrono::seconds(30)));
  std::thread two([&] { sent[1] = a->Agent.UpdateRemoteNote(nullptr, nullptr, &second, note); });
  // Time for the second one to go out, were it not held back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  fService.Control("POST", QStringLiteral("/control/release"));
  one.join();
  two.join();
  EXPECT_TRUE(sent[0]) << first.ResponseCode;
  EXPECT_TRUE(sent[1]) << second.ResponseCode;
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalNone);
  int updates = 0;
  for (const QJsonValue &entry : fService.WholeLog()) {
    if (entry[u"method"].toString() != QLatin1String("POST") ||
        !entry[u"path"].toString().startsWith(QLatin1String("/v1.2/note/")))
      continue;
    ++updates;
    EXPECT_EQ(entry[u"inFlight"].toInt(), 1) << "sent while the other was out";
    EXPECT_EQ(entry[u"status"].toInt(), 200);
  }
  EXPECT_EQ(updates, 2);
}

// A locked note goes up as cipher text only: its plain body is encrypted
// with the password typed in this session; without that password the note
// is not sent at all and stays pending.
TEST_F(RemoteNotesTest, ALockedNoteNeverGoesUpInTheClear) {
  auto a = NewClient();
  PRT_Note note = NewNote(*a, QStringLiteral("locked"), QStringLiteral("<p>secret text</p>"));
  note->RemoteInfo.IsEncrypted = true;
  THttpResponse response;
  EXPECT_FALSE(a->Agent.CreateRemoteNote(nullptr, nullptr, &response, note));
  EXPECT_EQ(response.ResponseCode, 0) << "nothing was sent";
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalCreate);

  TNotePasswordSession session;
  session.OriginPassword = QStringLiteral(" typed ");
  note->PasswordSession = &session;
  const bool sent = a->Agent.CreateRemoteNote(nullptr, nullptr, &response, note);
  note->PasswordSession = nullptr;
  ASSERT_TRUE(sent) << response.ResponseCode;
  std::unique_ptr<TRemoteNoteInfo> remote = Download(*a, note->RemoteInfo.QuivetRemoteID);
  ASSERT_TRUE(remote);
  EXPECT_TRUE(remote->IsEncrypted);
  EXPECT_FALSE(remote->Content.contains(QStringLiteral("secret")));
  bool opened = false;
  EXPECT_EQ(a->Notes().DecryptNoteContent(note, remote->Content, QStringLiteral("typed"), opened),
            QStringLiteral("<p>secret text</p>"));
  EXPECT_TRUE(opened);
}

TEST_F(RemoteNotesTest, EmptyTrashRemovesTheTrashedNotesOnly) {
  auto a = NewClient();
  PRT_Note kept = NewNote(*a, QStringLiteral("kept"), QStringLiteral("<p>k</p>"));
  PRT_Note trashed = NewNote(*a, QStringLiteral("trashed"), QStringLiteral("<p>t</p>"));
  trashed->RemoteInfo.IsDeleted = true;
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, kept));
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, trashed));
  THttpResponse response;
  EXPECT_TRUE(a->Agent.EmptyTrash(nullptr, nullptr, &response)) << response.ResponseCode;
  EXPECT_TRUE(Download(*a, kept->RemoteInfo.QuivetRemoteID));
  EXPECT_FALSE(Download(*a, trashed->RemoteInfo.QuivetRemoteID));
}

} // namespace
