// Two clients A and B of one account, each with its own store and agent,
// and the local note service as a real process, driven through whole sync
// runs step by step.  After every scenario both clients sync until quiet,
// and then both stores and the service hold the same notes, and every text
// the scenario wrote is still somewhere.
#include "engine/noteservice_fixture.h"
#include "fakes_ui.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/store/tqvnotecontentfiles.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"
#include "sync/quivet_noteplanning.h"
#include "sync/quivet_syncrunbody.h"
#include "sync/quivet_syncwork.h"
#include "sync/thttpsession.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

namespace {

// Public, so that the rows of the scenario table can drive it.
class SyncScenarioTest : public NoteServiceTest {
public:
  using NoteServiceTest::fService;

  void SetUp() override {
    NoteServiceTest::SetUp();
    A = NewClient();
    B = NewClient();
  }

  // Runs the UI loop until ADone holds; false after a generous time-out.
  static bool WaitFor(const std::function<bool()> &ADone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ADone()) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  // One whole run of the client's agent; true when it ended "OK".
  bool Sync(ServiceClient &AClient) {
    AClient.Agent.SyncAll(QStringLiteral("m=m"));
    EXPECT_TRUE(WaitFor([&] { return !AClient.Agent.IsRunAlive(); })) << "the run never ended";
    return AClient.Agent.SyncSession().SyncStatus == syncStatusDoneOK;
  }

  // Both clients sync until a round changes nothing on the service.
  void Converge() {
    for (int round = 0; round < 4; ++round) {
      const QJsonValue before = ServiceNotes();
      Sync(*A);
      Sync(*B);
      Sync(*A);
      if (ServiceNotes() == before)
        return;
    }
  }

  PRT_Note Create(ServiceClient &AClient, const QString &ATitle, const QString &ABody,
                  PRT_Category ACategory = nullptr) {
    PRT_Note note =
        AClient.Notes().NewNote(ACategory ? ACategory : AClient.Cats().DefaultPrivate());
    note->RemoteInfo.NoteTitle = ATitle;
    note->Global_ID = NewNoteGlobalID();
    SetNoteSyncOp(note->LocalInfo, soLocalCreate);
    Edit(AClient, note, ABody);
    return note;
  }

  // What the editor does on a save.
  void Edit(ServiceClient &AClient, PRT_Note ANote, const QString &ABody) {
    EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
    ANote->RemoteInfo.ContentAccess->NoteContent = ABody;
    ANote->LocalInfo.ContentChecksum = StringMD5Hex(ABody);
    MarkNoteContentChanged(ANote);
    MarkNoteSyncUpdate(ANote, false);
    MarkNoteChanged(ANote);
    AClient.Notes().SaveChange(nullptr, ANote, false);
  }

  void Purge(ServiceClient &AClient, PRT_Note ANote) {
    SetNoteSyncOp(ANote->LocalInfo, soLocalDelete);
    MarkNoteChanged(ANote);
    AClient.Notes().SaveChange(nullptr, ANote, false);
  }

  static bool Live(PRT_Note ANote) {
    return ANote->BaseObj.DataChangeMode != chgDelete && ANote->LocalInfo.SyncOp != soInvalidData &&
           ANote->LocalInfo.SyncOp != soLocalDelete;
  }

  PRT_Note Find(ServiceClient &AClient, const QString &AGlobalID) {
    for (int32_t i = 0; i < AClient.Notes().GetNoteCount(); ++i) {
      PRT_Note note = AClient.Notes().GetNote(i);
      if (note && Live(note) &&
          (note->Global_ID == AGlobalID || note->RemoteInfo.QuivetRemoteID == AGlobalID))
        return note;
    }
    return nullptr;
  }

  QString Body(ServiceClient &AClient, PRT_Note ANote) {
    if (!ANote->RemoteInfo.ContentAccess)
      AClient.Notes().LoadNoteContent(ANote);
    return ANote->RemoteInfo.ContentAccess ? ANote->RemoteInfo.ContentAccess->NoteContent
                                           : QString();
  }

  // id -> "title|body|deleted" of every live note of a client.
  std::map<QString, QString> LocalNotes(ServiceClient &AClient) {
    std::map<QString, QString> notes;
    for (int32_t i = 0; i < AClient.Notes().GetNoteCount(); ++i) {
      PRT_Note note = AClient.Notes().GetNote(i);
      if (!note || !Live(note))
        continue;
      notes[note->RemoteInfo.QuivetRemoteID] = note->RemoteInfo.NoteTitle + QLatin1Char('|') +
                                               Body(AClient, note) + QLatin1Char('|') +
                                               (note->RemoteInfo.IsDeleted ? "1" : "0");
    }
    return notes;
  }

  QJsonValue ServiceNotes() {
    const QJsonArray accounts =
        fService.Control("GET", QStringLiteral("/control/state")).toObject()[u"accounts"].toArray();
    return accounts.isEmpty() ? QJsonValue() : accounts[0].toObject()[u"notes"];
  }

  std::map<QString, QString> ServiceNoteMap() {
    std::map<QString, QString> notes;
    for (const QJsonValue &value : ServiceNotes().toArray()) {
      const QJsonObject note = value.toObject();
      notes[note[u"id"].toString()] = note[u"title"].toString() + QLatin1Char('|') +
                                      note[u"content"].toString() + QLatin1Char('|') +
                                      (note[u"deleted"].toBool() ? "1" : "0");
    }
    return notes;
  }

  // Both stores and the service agree, and every text is still there.
  void ExpectAgreement(const QStringList &ATexts) {
    Converge();
    const std::map<QString, QString> service = ServiceNoteMap();
    EXPECT_EQ(LocalNotes(*A), service) << "client A";
    EXPECT_EQ(LocalNotes(*B), service) << "client B";
    QString all;
    for (const auto &[id, note] : service)
      all += note + QLatin1Char('\n');
    for (const QString &text : ATexts)
      EXPECT_TRUE(all.contains(text)) << "lost: " << text.toStdString();
  }

  QJsonObject Fault(const char *AMethod, const char *APath) {
    return {{"method", AMethod}, {"path", APath}, {"nth", 1}};
  }
  // The next such request is answered with AStatus.
  void Refuse(const char *AMethod, const char *APath, int AStatus) {
    QJsonObject rule = Fault(AMethod, APath);
    rule["status"] = AStatus;
    fService.AddFault(rule);
  }

  // Starts a run of AClient and returns once its read of the service's list
  // is held; answers the holding rule, for its release.
  int StartRunHeldInListRead(ServiceClient &AClient) {
    QJsonObject held = Fault("GET", "^/v1\\.2/metadata-and-note-categories");
    held["hang"] = true;
    const int rule = fService.AddFault(held);
    AClient.Agent.SyncAll(QStringLiteral("m=m"));
    EXPECT_TRUE(WaitFor([this] { return fService.HungCount() == 1; }))
        << "the list read never came";
    return rule;
  }

  // The service's log since it was last cleared, oldest first.
  QJsonArray LogEntries() { return fService.WholeLog(); }

  // The paths the service was asked for since its log was last cleared.
  QStringList LoggedPaths() {
    QStringList paths;
    for (const QJsonValue &entry : LogEntries())
      paths << entry.toObject()[u"path"].toString();
    return paths;
  }

  qvplatform::UiDispatcher fDispatcher;
  std::unique_ptr<ServiceClient> A;
  std::unique_ptr<ServiceClient> B;
};

struct Scenario {
  const char *Name;
  std::function<QStringList(SyncScenarioTest &)> Steps; // the texts that must survive
};

class ScenarioTable : public SyncScenarioTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ScenarioTable, BothClientsAndTheServiceAgree) {
  const QStringList texts = GetParam().Steps(*this);
  ExpectAgreement(texts);
}

// A note made on A an hour ago and synced to B, as most rows start (past
// the grace in which a note missing on the service is kept).
QString Shared(SyncScenarioTest &T, const QString &ABody) {
  PRT_Note note = T.Create(*T.A, QStringLiteral("n"), ABody);
  note->RemoteInfo.CreatedTime = NowDateTime() - 1.0 / 24;
  EXPECT_TRUE(T.Sync(*T.A));
  EXPECT_TRUE(T.Sync(*T.B));
  EXPECT_NE(T.Find(*T.B, note->Global_ID), nullptr);
  return note->Global_ID;
}

const Scenario kScenarios[] = {
    {"CreateOnA",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       Shared(T, QStringLiteral("<p>from A</p>"));
       return QStringList{QStringLiteral("from A")};
     }},
    {"EditOnB",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>one</p>"));
       T.Edit(*T.B, T.Find(*T.B, id), QStringLiteral("<p>two by B</p>"));
       EXPECT_TRUE(T.Sync(*T.B));
       EXPECT_TRUE(T.Sync(*T.A));
       EXPECT_EQ(T.Body(*T.A, T.Find(*T.A, id)), QStringLiteral("<p>two by B</p>"));
       return QStringList{QStringLiteral("two by B")};
     }},
    {"TrashOnA",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>x</p>"));
       PRT_Note note = T.Find(*T.A, id);
       note->RemoteInfo.IsDeleted = true;
       MarkNoteSyncUpdate(note, false);
       MarkNoteChanged(note);
       EXPECT_TRUE(T.Sync(*T.A));
       EXPECT_TRUE(T.Sync(*T.B));
       EXPECT_TRUE(T.Find(*T.B, id)->RemoteInfo.IsDeleted);
       return QStringList{QStringLiteral("<p>x</p>|1")};
     }},
    {"PurgeOnA",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>gone</p>"));
       T.Purge(*T.A, T.Find(*T.A, id));
       EXPECT_TRUE(T.Sync(*T.A));
       return QStringList{};
     }},
    {"ConcurrentEditsKeepBothTexts",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>base</p>"));
       T.Edit(*T.A, T.Find(*T.A, id), QStringLiteral("<p>text of A</p>"));
       T.Edit(*T.B, T.Find(*T.B, id), QStringLiteral("<p>text of B</p>"));
       EXPECT_TRUE(T.Sync(*T.A));
       EXPECT_TRUE(T.Sync(*T.B));
       return QStringList{QStringLiteral("text of A"), QStringLiteral("text of B")};
     }},
    {"PurgeAgainstEditKeepsTheEdit",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>base</p>"));
       T.Edit(*T.B, T.Find(*T.B, id), QStringLiteral("<p>kept edit</p>"));
       EXPECT_TRUE(T.Sync(*T.B));
       T.Purge(*T.A, T.Find(*T.A, id));
       EXPECT_TRUE(T.Sync(*T.A));
       return QStringList{QStringLiteral("kept edit")};
     }},
    {"EditAgainstPurge",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>base</p>"));
       T.Purge(*T.A, T.Find(*T.A, id));
       EXPECT_TRUE(T.Sync(*T.A));
       // B edited before it learnt of the purge: its edit is created again.
       T.Edit(*T.B, T.Find(*T.B, id), QStringLiteral("<p>late edit</p>"));
       T.Sync(*T.B);

       return QStringList{QStringLiteral("late edit")};
     }},
    {"MoveIntoANewCategory",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>moving</p>"));
       PRT_Category folder = T.A->Cats().NewCategory(T.A->Cats().PrivateRoot());
       folder->RemoteInfo.CategoryName = QStringLiteral("folder");
       PRT_Note note = T.Find(*T.A, id);
       note->LocalInfo.CategoryID = folder->BaseObj.ObjMemID;
       T.A->Cats().SetNoteCategory(note);
       MarkNoteSyncUpdate(note, false);
       MarkNoteChanged(note);
       EXPECT_TRUE(T.Sync(*T.A));
       EXPECT_TRUE(T.Sync(*T.B));
       PRT_Note there = T.Find(*T.B, id);
       EXPECT_TRUE(there->NoteCategory &&
                   there->NoteCategory->RemoteInfo.CategoryName == QStringLiteral("folder"));
       return QStringList{QStringLiteral("moving")};
     }},
    {"LostCreateReplyMakesNoDuplicate",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       QJsonObject rule = T.Fault("POST", "^/v2/note$");
       rule["lostReply"] = true;
       T.fService.AddFault(rule);
       T.Create(*T.A, QStringLiteral("n"), QStringLiteral("<p>once</p>"));
       // The transport may send the create again, which then finds the
       // service holding its own body; otherwise the run fails.  Either
       // way the next run leaves one note.
       T.Sync(*T.A);
       EXPECT_TRUE(T.Sync(*T.A));
       return QStringList{QStringLiteral("once")};
     }},
    {"CutDownloadIsFetchedAgain",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       T.Create(*T.A, QStringLiteral("n"), QStringLiteral("<p>whole body</p>"));
       EXPECT_TRUE(T.Sync(*T.A));
       QJsonObject rule = T.Fault("GET", "^/v2/notes/");
       rule["cutAfter"] = 20;
       T.fService.AddFault(rule);
       EXPECT_FALSE(T.Sync(*T.B));
       EXPECT_TRUE(T.Sync(*T.B)) << "the failed run stored no stamp, so B compares again";
       return QStringList{QStringLiteral("whole body")};
     }},
    {"ServiceErrorOnUpdateEndsTheRunWithAnError",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>one</p>"));
       T.Refuse("POST", "^/v1.2/note/", 500);
       T.Edit(*T.A, T.Find(*T.A, id), QStringLiteral("<p>second try</p>"));
       EXPECT_FALSE(T.Sync(*T.A));
       EXPECT_EQ(T.Find(*T.A, id)->LocalInfo.SyncOp, soLocalUpdate);
       EXPECT_TRUE(T.Sync(*T.A));
       return QStringList{QStringLiteral("second try")};
     }},
    {"RefusedVersionWithoutTheServiceCopyIsNoError",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>one</p>"));
       T.Refuse("POST", "^/v1.2/note/", 412);
       T.Refuse("GET", "^/v2/notes/", 500); // the service's copy does not come
       T.Edit(*T.A, T.Find(*T.A, id), QStringLiteral("<p>decided next run</p>"));
       EXPECT_TRUE(T.Sync(*T.A)) << "a refused version is a conflict, not a network error";
       EXPECT_EQ(T.Find(*T.A, id)->LocalInfo.SyncOp, soLocalUpdate);
       return QStringList{QStringLiteral("decided next run")};
     }},
    {"OverQuotaUpdatesStillGoUp",
     [](SyncScenarioTest &ATest) {
       SyncScenarioTest &T = ATest;
       const QString id = Shared(T, QStringLiteral("<p>one</p>"));
       QJsonObject rule = T.Fault("POST", "^/v2/note$");
       rule["status"] = 413;
       T.fService.AddFault(rule);
       T.Create(*T.A, QStringLiteral("new"), QStringLiteral("<p>waits for room</p>"));
       T.Edit(*T.A, T.Find(*T.A, id), QStringLiteral("<p>update over quota</p>"));
       T.Sync(*T.A); // with the run that follows once the quota has room
       EXPECT_EQ(T.Find(*T.A, id)->LocalInfo.SyncOp, soLocalNone) << "the update went up";
       return QStringList{QStringLiteral("update over quota"), QStringLiteral("waits for room")};
     }},
};

INSTANTIATE_TEST_SUITE_P(Sync, ScenarioTable, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// An unchanged account costs one request: the stamp.
TEST_F(SyncScenarioTest, AnUnchangedServiceIsOneRequest) {
  Create(*A, QStringLiteral("n"), QStringLiteral("<p>x</p>"));
  ASSERT_TRUE(Sync(*A));
  ASSERT_TRUE(Sync(*A)); // the first compare after its own upload
  fService.ClearLog();
  ASSERT_TRUE(Sync(*A));
  EXPECT_EQ(LoggedPaths(), QStringList{QStringLiteral("/v2/Meta/GetLastUpdateTime")});
}

// The run creates its new categories before it reads the stamp, and keeps
// the stamp that includes them, or the next run of the unchanged account
// would compare everything again; a slow create must not let the stamp be
// read before it.
TEST_F(SyncScenarioTest, ARunThatCreatesACategoryLeavesTheAccountUnchanged) {
  Create(*A, QStringLiteral("n"), QStringLiteral("<p>x</p>"));
  ASSERT_TRUE(Sync(*A));
  ASSERT_TRUE(Sync(*A)); // the first compare after its own upload
  PRT_Category folder = A->Cats().NewCategory(A->Cats().PrivateRoot());
  ASSERT_TRUE(folder);
  folder->RemoteInfo.CategoryName = QStringLiteral("folder");
  QJsonObject slowCreate = Fault("POST", "^/v2/note-category$");
  slowCreate["delayMs"] = 300;
  fService.AddFault(slowCreate);
  ASSERT_TRUE(Sync(*A));
  EXPECT_FALSE(folder->RemoteInfo.QuivetRemoteID.isEmpty()) << "the category was created";
  fService.ClearLog();
  ASSERT_TRUE(Sync(*A));
  EXPECT_EQ(LoggedPaths(), QStringList{QStringLiteral("/v2/Meta/GetLastUpdateTime")});
}

// A refused stamp read, while the lookups' thread reads beside it, ends the
// run as failed like any refusal; the edit waits for the next run.
TEST_F(SyncScenarioTest, ARefusedStampReadFailsTheRunAndKeepsTheEdit) {
  PRT_Note note = Create(*A, QStringLiteral("n"), QStringLiteral("<p>first</p>"));
  ASSERT_TRUE(Sync(*A));
  Edit(*A, note, QStringLiteral("<p>edited while refused</p>"));
  fService.Control("POST", QStringLiteral("/control/token-expiry"), {{"afterRequests", 0}});
  EXPECT_FALSE(Sync(*A));
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalUpdate);
  const QString token =
      fService.SignIn(QStringLiteral("user@example.org"), QStringLiteral("secret"));
  A->User.SetAuthToken(token);
  B->User.SetAuthToken(token);
  fService.ClearFaults();
  ExpectAgreement({QStringLiteral("edited while refused")});
}

// The last state of the account as the store holds it.
TUserSettings StoredLastState(ServiceClient &AClient) {
  TUserSettings stored;
  std::unique_ptr<TSQLite3Database> db = AClient.Store->OpenObjectsDB();
  TDBIni ini(db.get());
  LoadUserLastState(stored, ini);
  return stored;
}

// A good run stores the end time the windows show and the service's stamp,
// beside what the windows keep there; a failed one leaves them as they were.
TEST_F(SyncScenarioTest, OnlyAGoodRunStoresTheLastSyncAndTheStamp) {
  PRT_Note note = Create(*A, QStringLiteral("n"), QStringLiteral("<p>x</p>"));
  A->User.Settings.LastCategory = QStringLiteral("17");
  ASSERT_TRUE(Sync(*A));
  const TUserSettings good = StoredLastState(*A);
  EXPECT_FALSE(good.SyncLastEndTime.isEmpty());
  EXPECT_EQ(good.SyncLastEndTime, A->User.Settings.SyncLastEndTime);
  // The stored text keeps 15 significant digits.
  EXPECT_NEAR(good.SyncLastEndTime2, A->User.Settings.SyncLastEndTime2, 1e-9);
  EXPECT_FALSE(good.LastRemoteMetaLastUpdateTime.isEmpty());
  EXPECT_EQ(good.LastRemoteMetaLastUpdateTime, A->User.Settings.LastRemoteMetaLastUpdateTime);
  EXPECT_EQ(good.LastCategory, QStringLiteral("17"));

  fService.AddFault({{"method", "POST"}, {"path", "^/v1.2/note/"}, {"status", 500}});
  Edit(*A, note, QStringLiteral("<p>refused</p>"));
  A->User.Settings.LastCategory = QStringLiteral("18");
  EXPECT_FALSE(Sync(*A));
  const TUserSettings failed = StoredLastState(*A);
  EXPECT_DOUBLE_EQ(failed.SyncLastEndTime2, good.SyncLastEndTime2);
  EXPECT_EQ(failed.LastRemoteMetaLastUpdateTime, good.LastRemoteMetaLastUpdateTime);
  EXPECT_EQ(failed.LastCategory, QStringLiteral("17"));
}

TEST_F(SyncScenarioTest, AnExpiredTokenMidRunAsksForANewSignIn) {
  Create(*A, QStringLiteral("n"), QStringLiteral("<p>x</p>"));
  fService.Control("POST", QStringLiteral("/control/token-expiry"), {{"afterRequests", 1}});
  EXPECT_FALSE(Sync(*A));
  EXPECT_EQ(A->Agent.SyncSession().SyncErrorCode, 401u);
  const QString token =
      fService.SignIn(QStringLiteral("user@example.org"), QStringLiteral("secret"));
  A->User.SetAuthToken(token);
  B->User.SetAuthToken(token);
  ExpectAgreement({QStringLiteral("<p>x</p>")});
}

// A stop ends a request hanging on the service at once; the next run
// finishes the work.
TEST_F(SyncScenarioTest, AStopEndsAHangingRequest) {
  QJsonObject rule{{"method", "POST"}, {"path", "^/v2/note$"}, {"nth", 1}, {"hang", true}};
  fService.AddFault(rule);
  Create(*A, QStringLiteral("n"), QStringLiteral("<p>after the stop</p>"));
  A->Agent.SyncAll(QStringLiteral("m=m"));
  ASSERT_TRUE(WaitFor([&] { return fService.HungCount() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  A->Agent.StopSync();
  EXPECT_TRUE(WaitFor([&] { return !A->Agent.IsRunAlive(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  fService.ClearFaults();
  ExpectAgreement({QStringLiteral("after the stop")});
}

// Notes made on the service directly, each body naming its title.
void AddServiceNotes(FakeApp &AApp, const QString &AToken, const QString &ABase, int ACount) {
  THttpSession session(&AApp);
  for (int i = 0; i < ACount; ++i) {
    session.ClearHeader();
    session.AddHeader(QStringLiteral("Authorization:") + AToken);
    QJsonValue reply;
    session.PostJson(ABase + QStringLiteral("/v2/note"),
                     QJsonObject{{"title", QStringLiteral("s%1").arg(i)},
                                 {"content", QStringLiteral("<p>body of s%1</p>").arg(i)}},
                     reply);
  }
}

// Every note the client holds has its row, and every row its whole body.
void ExpectRowsWithBodies(ServiceClient &AClient) {
  std::unique_ptr<TSQLite3Database> db = AClient.Store->OpenObjectsDB();
  ASSERT_TRUE(db);
  std::unique_ptr<TSQLite3Statement> rows =
      db->Prepare(QStringLiteral("SELECT id, Name FROM Notes"));
  int count = 0;
  while (rows->Step() == SQLITE_ROW) {
    ++count;
    const TNoteBodyRead body = ReadNoteBody(AClient.Store->DataPath(), rows->ColumnInt(0));
    EXPECT_TRUE(body.Exists && body.Ok) << rows->ColumnText(1).toStdString();
    EXPECT_EQ(body.Text, QStringLiteral("<p>body of %1</p>").arg(rows->ColumnText(1)));
  }
  EXPECT_EQ(count, AClient.Notes().NoteCount());
}

// A first run on two work threads: each thread fills more than one batch
// of bodies, which the run thread makes durable; when the run ends every
// note has its row and its body, the last batch of each thread included.
TEST_F(SyncScenarioTest, AFirstRunOnWorkThreadsStoresEveryNoteWithItsBody) {
  const int notes = 2 * int(TQVSyncQuivetWorkThread::BodyBatchLimit) + 20;
  AddServiceNotes(fApp, fToken, fService.BaseUrl(), notes);
  B->Agent.TestControls().WorkThreads = 2;
  ASSERT_TRUE(Sync(*B));
  EXPECT_EQ(B->Notes().NoteCount(), notes);
  ExpectRowsWithBodies(*B);
}

// A stop while a work thread's next download is out (asked for before the
// notes it holds are filed) ends the run at once; the next run brings every
// note with its body.
TEST_F(SyncScenarioTest, AStopWhileTheNextDownloadIsOutEndsTheRun) {
  const int notes = 30;
  AddServiceNotes(fApp, fToken, fService.BaseUrl(), notes);
  fService.AddFault({{"method", "GET"}, {"path", "^/v2/notes/"}, {"nth", 2}, {"hang", true}});
  B->Agent.TestControls().WorkThreads = 1;
  B->Agent.SyncAll(QStringLiteral("m=m"));
  ASSERT_TRUE(WaitFor([&] { return fService.HungCount() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  B->Agent.StopSync();
  EXPECT_TRUE(WaitFor([&] { return !B->Agent.IsRunAlive(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  fService.ClearFaults();
  ASSERT_TRUE(Sync(*B));
  EXPECT_EQ(B->Notes().NoteCount(), notes);
  ExpectRowsWithBodies(*B);
}

// An edit saved while the run's upload of the same note is out stays
// pending and goes up with the next run.
TEST_F(SyncScenarioTest, AnEditDuringTheUploadIsNotLost) {
  PRT_Note note = Create(*A, QStringLiteral("n"), QStringLiteral("<p>first</p>"));
  ASSERT_TRUE(Sync(*A));
  const int rule =
      fService.AddFault({{"method", "POST"}, {"path", "^/v1.2/note/"}, {"nth", 1}, {"hang", true}});
  Edit(*A, note, QStringLiteral("<p>second</p>"));
  A->Agent.SyncAll(QStringLiteral("m=m"));
  ASSERT_TRUE(WaitFor([&] { return fService.HungCount() == 1; }));
  {
    std::lock_guard<std::recursive_mutex> lock(A->Agent.StoreLock());
    Edit(*A, note, QStringLiteral("<p>third, while out</p>"));
  }
  fService.Control("POST", QStringLiteral("/control/release?id=") + QString::number(rule));
  ASSERT_TRUE(WaitFor([&] { return !A->Agent.IsRunAlive(); }));
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalUpdate);
  fService.ClearFaults();
  ExpectAgreement({QStringLiteral("third, while out")});
}

// A note submitted by the editor while a run of the same client plans and
// works: it goes up once and is never taken for a note gone from the
// service.
TEST_F(SyncScenarioTest, ASubmissionRacingARunLosesNothing) {
  for (int i = 0; i < 3; ++i)
    Create(*A, QStringLiteral("old"), QStringLiteral("<p>old %1</p>").arg(i));
  ASSERT_TRUE(Sync(*A));
  PRT_Note note = Create(*A, QStringLiteral("new"), QStringLiteral("<p>submitted</p>"));
  A->Agent.SyncAll(QStringLiteral("m=m"));
  A->Agent.SyncSubmitNote(note->BaseObj.ObjMemID, note, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !A->Agent.IsRunAlive(); }));
  A->Agent.StopSync();
  ExpectAgreement({QStringLiteral("submitted"), QStringLiteral("old 2")});
  EXPECT_EQ(ServiceNoteMap().size(), 4u) << "no duplicate";
}

// The run loads its lookups while its read of the service's list is out.  A
// note made meanwhile (past its grace, as a clock ahead makes it), with the
// submission the editor queues for it, goes up once and stays here: the
// submission waits for the run, which never takes the note for one gone
// from the service.
TEST_F(SyncScenarioTest, ANoteMadeWhileTheListIsReadGoesUpOnce) {
  Create(*A, QStringLiteral("old"), QStringLiteral("<p>old</p>"));
  ASSERT_TRUE(Sync(*A)); // the next run compares after its own upload
  A->Agent.TestControls().NowOffsetMs = 10 * 60 * 1000;
  const int rule = StartRunHeldInListRead(*A);
  PRT_Note note = Create(*A, QStringLiteral("new"), QStringLiteral("<p>made while listed</p>"));
  A->Agent.SyncSubmitNote(note->BaseObj.ObjMemID, note, nullptr);
  fService.Control("POST", QStringLiteral("/control/release?id=") + QString::number(rule));
  ASSERT_TRUE(WaitFor([&] { return !A->Agent.IsRunAlive() && !A->Agent.IsSubmitAlive(); }));
  EXPECT_TRUE(Live(note)) << "taken for a note gone from the service";
  EXPECT_FALSE(note->RemoteInfo.QuivetRemoteID.isEmpty()) << "the note went up";
  EXPECT_EQ(ServiceNoteMap().size(), 2u) << "no duplicate";
  ExpectAgreement({QStringLiteral("made while listed"), QStringLiteral("old")});
}

// A stop while the list read is out ends the run at once; the edit it had
// not sent waits for the next run.
TEST_F(SyncScenarioTest, AStopWhileTheListIsReadEndsTheRunAndKeepsTheEdit) {
  PRT_Note note = Create(*A, QStringLiteral("n"), QStringLiteral("<p>first</p>"));
  ASSERT_TRUE(Sync(*A));
  Edit(*A, note, QStringLiteral("<p>edited before the stop</p>"));
  StartRunHeldInListRead(*A);
  const auto before = std::chrono::steady_clock::now();
  A->Agent.StopSync();
  EXPECT_FALSE(A->Agent.IsRunAlive());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalUpdate);
  fService.Control("POST", QStringLiteral("/control/release?id=0"));
  fService.ClearFaults();
  ExpectAgreement({QStringLiteral("edited before the stop")});
}

// StopSync ends the submit thread too, also inside a request; the note
// keeps its pending state for the next run.
TEST_F(SyncScenarioTest, StopSyncStopsTheSubmitThread) {
  fService.AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"nth", 1}, {"hang", true}});
  PRT_Note note = Create(*A, QStringLiteral("n"), QStringLiteral("<p>held</p>"));
  A->Agent.SyncSubmitNote(note->BaseObj.ObjMemID, note, nullptr);
  ASSERT_TRUE(WaitFor([&] { return fService.HungCount() == 1; }));
  const auto before = std::chrono::steady_clock::now();
  A->Agent.StopSync();
  EXPECT_FALSE(A->Agent.IsSubmitAlive());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(A->Agent.SyncMainThread(), nullptr) << "the submit thread never took the run's slot";
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalCreate);
  fService.ClearFaults();
  ExpectAgreement({QStringLiteral("held")});
}

// A note handed over again while its upload is out (the editor leaves it
// once more) goes up once and ends synced, and the next run sends nothing;
// an edit saved meanwhile goes up after it, and the note ends synced with it.
TEST_F(SyncScenarioTest, ANoteHandedOverTwiceGoesUpOncePerEdit) {
  struct Case {
    const char *Name;
    bool EditWhileOut;
    int Uploads;
  };
  for (const Case &c :
       {Case{"handed over again", false, 1}, Case{"edited and handed over again", true, 2}}) {
    SCOPED_TRACE(c.Name);
    const int rule =
        fService.AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"nth", 1}, {"hang", true}});
    PRT_Note note = Create(*A, QLatin1String(c.Name), QStringLiteral("<p>first</p>"));
    fService.ClearLog();
    A->Agent.SyncSubmitNote(note->BaseObj.ObjMemID, note, nullptr);
    ASSERT_TRUE(WaitFor([&] { return fService.HungCount() == 1; }));
    if (c.EditWhileOut) {
      std::lock_guard<std::recursive_mutex> lock(A->Agent.StoreLock());
      Edit(*A, note, QStringLiteral("<p>second, while out</p>"));
    }
    A->Agent.SyncSubmitNote(note->BaseObj.ObjMemID, note, nullptr);
    fService.Control("POST", QStringLiteral("/control/release?id=") + QString::number(rule));
    ASSERT_TRUE(WaitFor([&] { return !A->Agent.IsSubmitAlive(); }));
    EXPECT_EQ(note->LocalInfo.SyncOp, soLocalNone);
    fService.ClearFaults();
    ASSERT_TRUE(Sync(*A));
    const QString update = QStringLiteral("/v1.2/note/") + note->RemoteInfo.QuivetRemoteID;
    const QStringList paths = LoggedPaths();
    EXPECT_EQ(paths.count(QStringLiteral("/v2/note")) + paths.count(update), c.Uploads)
        << paths.join(u' ').toStdString();
  }
  ExpectAgreement({QStringLiteral("first"), QStringLiteral("second, while out")});
}

// A run refused for quota reasons (413) while the refreshed quota has room
// is followed by one more run, and only one for the same quota figures.
TEST_F(SyncScenarioTest, AnOverQuotaRunIsFollowedByOneMoreRun) {
  fService.AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"status", 413}});
  Create(*A, QStringLiteral("n"), QStringLiteral("<p>refused</p>"));
  const QString stampRead = QStringLiteral("/v2/Meta/GetLastUpdateTime");
  auto runs = [&] { return int(LoggedPaths().count(stampRead)); };
  fService.ClearLog();
  EXPECT_TRUE(Sync(*A)) << "over quota is no error";
  EXPECT_GT(A->Agent.SyncOverSizeFlag(), 0);
  EXPECT_EQ(runs(), 2) << "the run and the one it asked for";
  // The first run, up to the second one's stamp read.
  const QJsonArray log = LogEntries();
  int creates = 0;
  int64_t refusedAt = -1;
  for (int i = 1; i < log.size(); ++i) {
    const QJsonObject entry = log[i].toObject();
    if (entry[u"path"].toString() == stampRead) {
      EXPECT_GE(entry[u"receivedMs"].toInteger() - refusedAt, 2500)
          << "the next run waits for the service to count what was sent";
      break;
    }
    if (entry[u"method"].toString() == QStringLiteral("POST") &&
        entry[u"path"].toString() == QStringLiteral("/v2/note")) {
      ++creates;
      refusedAt = entry[u"receivedMs"].toInteger();
    }
  }
  EXPECT_EQ(creates, 1) << "a refused create is not sent again in its run";
  Sync(*A);
  EXPECT_EQ(runs(), 3) << "the same quota figures ask for no further run";
}

// A failed read of the service's list is tried again after a pause: three
// reads on a first sync.
TEST_F(SyncScenarioTest, AFailedListReadIsTriedAgainAfterAPause) {
  fService.AddFault(
      {{"method", "GET"}, {"path", "^/v1\\.2/metadata-and-note-categories"}, {"status", 500}});
  fService.ClearLog();
  EXPECT_FALSE(Sync(*A));
  QList<int64_t> reads;
  for (const QJsonValue &entry : LogEntries())
    if (entry[u"path"].toString().startsWith(QStringLiteral("/v1.2/metadata")))
      reads << entry[u"receivedMs"].toInteger();
  ASSERT_EQ(reads.size(), 3);
  for (int i = 1; i < reads.size(); ++i)
    EXPECT_GE(reads[i] - reads[i - 1], 450) << "read " << i;
}

// Every new note is followed by its update in the same run, also when the
// create left nothing pending.
TEST_F(SyncScenarioTest, ACreateIsFollowedByItsUpdate) {
  Create(*A, QStringLiteral("n"), QStringLiteral("<p>x</p>"));
  fService.ClearLog();
  ASSERT_TRUE(Sync(*A));
  const QStringList paths = LoggedPaths();
  EXPECT_EQ(paths.count(QStringLiteral("/v2/note")), 1);
  EXPECT_EQ(paths.filter(QRegularExpression(QStringLiteral("^/v1\\.2/note/"))).size(), 1)
      << paths.join(u' ').toStdString();
}

// Notes dropped on a category of the tree go up at once, without a run:
// the drop hands them to the submit thread.
TEST_F(SyncScenarioTest, NotesDroppedOnACategoryGoUpWithoutARun) {
  PRT_Note note = Create(*A, QStringLiteral("n"), QStringLiteral("<p>dropped</p>"));
  PRT_Category folder = A->Cats().NewCategory(A->Cats().PrivateRoot());
  folder->RemoteInfo.CategoryName = QStringLiteral("folder");
  ASSERT_TRUE(Sync(*A));
  ASSERT_FALSE(folder->RemoteInfo.QuivetRemoteID.isEmpty());
  // What the drop does to each note before it submits them.
  note->LocalInfo.CategoryID = folder->BaseObj.ObjMemID;
  A->Cats().SetNoteCategory(note);
  MarkNoteSyncUpdate(note, false);
  MarkNoteChanged(note);
  TNoteNodeList dropped;
  AddNoteNode(dropped, note);
  A->Agent.SyncSubmitNotes(&dropped);
  ClearNoteNodeList(dropped);
  const QString folderID = folder->RemoteInfo.QuivetRemoteID;
  EXPECT_TRUE(WaitFor([&] {
    for (const QJsonValue &entry : ServiceNotes().toArray())
      if (entry[u"categoryId"].toString() == folderID)
        return true;
    return false;
  })) << "the note never reached the service's category";
  EXPECT_FALSE(A->Agent.IsRunAlive()) << "no run carried it";
  EXPECT_TRUE(WaitFor([&] { return !A->Agent.IsSubmitAlive(); }));
}

// A reply that is whole but lists none of the account's notes (a service
// fault) removes nothing: the run reads the list once more, the two reads
// disagree, and the run fails.  A real removal of most notes, made by the
// other client, is confirmed by the second read and goes through.
TEST_F(SyncScenarioTest, AShortListRemovesNothingUnlessReadTwice) {
  A->Agent.TestControls().NowOffsetMs = 10 * 60 * 1000; // past every note's grace
  QStringList texts;
  for (int i = 0; i < MassRemovalMinimum + 2; ++i) {
    texts << QStringLiteral("kept %1").arg(i);
    Create(*A, QStringLiteral("n"), QStringLiteral("<p>%1</p>").arg(texts.back()));
  }
  ASSERT_TRUE(Sync(*A));
  ASSERT_TRUE(Sync(*B));
  QJsonValue reply;
  ASSERT_TRUE(A->Agent.NewSignedSession(nullptr)->Get(
      A->Agent.SyncBase() + QStringLiteral("/v1.2/metadata-and-note-categories?r=1"), reply));
  QJsonObject forged = reply.toObject();
  forged[QStringLiteral("metadata")] = QJsonArray();
  Create(*B, QStringLiteral("b"), QStringLiteral("<p>from b</p>")); // moves the stamp
  ASSERT_TRUE(Sync(*B));
  QJsonObject fault = Fault("GET", "metadata-and-note-categories");
  fault[QStringLiteral("body")] = QString::fromUtf8(QJsonDocument(forged).toJson());
  fService.AddFault(fault);
  EXPECT_FALSE(Sync(*A));
  EXPECT_EQ(LocalNotes(*A).size(), texts.size()) << "nothing removed";
  fService.ClearFaults();
  ExpectAgreement(texts << QStringLiteral("from b"));

  for (const auto &[id, note] : ServiceNoteMap())
    Purge(*B, Find(*B, id));
  ASSERT_TRUE(Sync(*B));
  EXPECT_TRUE(Sync(*A));
  EXPECT_TRUE(LocalNotes(*A).empty()) << "the confirmed removal went through";
  ExpectAgreement({});
}

// ---------------------------------------------------------------------------
// Links to local attachments and the notices to the main window

// A picture of A's note as the editor leaves it before upload: an attachment
// row with its file, linked from the body by "tovik://attachment/" and its
// percent-encoded name.
struct LocalPicture {
  int32_t Id = 0;
  QByteArray Bytes = "picture bytes";
  QString Link = QStringLiteral("tovik://attachment/p%C3%A9%20one.png");

  LocalPicture(ServiceClient &AClient, PRT_Note ANote) {
    PRT_Attach attach = AClient.Attachs().NewAttach(ANote, chgNew, 0);
    Id = attach->BaseObj.ObjMemID;
    attach->RemoteInfo.AttachName = QStringLiteral("pé one.png");
    attach->RemoteInfo.AttachType = attEmbedded;
    attach->LocalInfo.NoteID = ANote->BaseObj.ObjMemID;
    attach->LocalInfo.LocalSize = int32_t(Bytes.size());
    attach->LocalInfo.IsDataReady = 1;
    attach->LocalInfo.IsDataChanged = 1;
    EXPECT_TRUE(AClient.Attachs().WriteAttachData(Id, Bytes));
    AClient.Attachs().SaveChange(nullptr, attach);
    AClient.Attachs().FreeAttach(nullptr, attach);
  }
  QString Url(ServiceClient &AClient) const {
    PRT_Attach attach = AClient.Attachs().GetAttachByID(nullptr, nullptr, Id);
    const QString url = attach ? attach->RemoteInfo.Url : QString();
    AClient.Attachs().FreeAttach(nullptr, attach);
    return url;
  }
};

// An empty file attached on A arrives on B as an attachment with an empty
// file, not as one without a file.
TEST_F(SyncScenarioTest, AnEmptyAttachmentArrivesWithAnEmptyFile) {
  PRT_Note note = Create(*A, QStringLiteral("empty file"), QStringLiteral("<p>x</p>"));
  LocalPicture empty(*A, note);
  empty.Bytes.clear();
  ASSERT_TRUE(A->Attachs().WriteAttachData(empty.Id, empty.Bytes));
  ASSERT_TRUE(Sync(*A));
  ASSERT_FALSE(empty.Url(*A).isEmpty()) << "the attachment went up";
  ASSERT_TRUE(Sync(*B));
  PRT_Note other = Find(*B, note->RemoteInfo.QuivetRemoteID);
  ASSERT_NE(other, nullptr);
  TAttachNodeList attachs;
  B->Attachs().LoadNoteValidAttachs(other, &attachs);
  ASSERT_EQ(attachs.NodeCount, 1);
  QByteArray bytes("stale");
  EXPECT_TRUE(B->Attachs().ReadAttachData(attachs.FirstAttach->Attach->BaseObj.ObjMemID, bytes));
  EXPECT_TRUE(bytes.isEmpty());
  ClearAttachNodeList(attachs, true);
}

struct UploadPath {
  const char *Name;
  std::function<void(SyncScenarioTest &, PRT_Note)> Start;
  std::function<bool(SyncScenarioTest &)> Alive;
};

class LinkUpload : public SyncScenarioTest, public ::testing::WithParamInterface<UploadPath> {};

// Whichever thread uploads the note, its links to uploaded attachments go up
// as their service urls, and the local body takes the same urls (the editor
// serves them from the local files).  An edit saved while the rewritten
// note is out stays pending and goes up rewritten in its turn.
TEST_P(LinkUpload, LocalLinksGoUpAsServiceUrls) {
  PRT_Note note = Create(*A, QStringLiteral("pic"), QStringLiteral("<p>first</p>"));
  const LocalPicture picture(*A, note);
  Edit(*A, note, QStringLiteral("<p>first</p><img src=\"%1\" />").arg(picture.Link));
  const int rule =
      fService.AddFault({{"method", "POST"}, {"path", "^/v1.2/note/"}, {"nth", 1}, {"hang", true}});
  GetParam().Start(*this, note);
  ASSERT_TRUE(WaitFor([&] { return fService.HungCount() == 1; }));
  const QString url = picture.Url(*A);
  ASSERT_FALSE(url.isEmpty()) << "the picture went up before the note";
  {
    std::lock_guard<std::recursive_mutex> lock(A->Agent.StoreLock());
    EXPECT_EQ(Body(*A, note), QStringLiteral("<p>first</p><img src=\"%1\" />").arg(url));
    Edit(*A, note, QStringLiteral("<p>edited while out</p><img src=\"%1\" />").arg(picture.Link));
  }
  fService.Control("POST", QStringLiteral("/control/release?id=") + QString::number(rule));
  ASSERT_TRUE(WaitFor([&] { return !GetParam().Alive(*this); }));
  // The run may send it at once: a later attachment step queues the note again.
  EXPECT_TRUE(note->LocalInfo.SyncOp == soLocalUpdate ||
              ServiceNoteMap()[note->RemoteInfo.QuivetRemoteID].contains("edited while out"))
      << "the edit made meanwhile is still to go up";
  fService.ClearFaults();

  const QString expected = QStringLiteral("<p>edited while out</p><img src=\"%1\" />").arg(url);
  ExpectAgreement({expected});
  EXPECT_EQ(Body(*A, note), expected);
  QByteArray bytes;
  ASSERT_TRUE(A->Attachs().ReadAttachData(picture.Id, bytes));
  EXPECT_EQ(bytes, picture.Bytes) << "the local file behind the url";
  PRT_Note other = Find(*B, note->RemoteInfo.QuivetRemoteID);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Body(*B, other), expected);
}

const UploadPath kUploadPaths[] = {
    {"Run", [](SyncScenarioTest &T, PRT_Note) { T.A->Agent.SyncAll(QStringLiteral("m=m")); },
     [](SyncScenarioTest &T) { return T.A->Agent.IsRunAlive(); }},
    {"Submit",
     [](SyncScenarioTest &T, PRT_Note ANote) {
       T.A->Agent.SyncSubmitNote(ANote->BaseObj.ObjMemID, ANote, nullptr);
     },
     [](SyncScenarioTest &T) { return T.A->Agent.IsSubmitAlive(); }},
};

INSTANTIATE_TEST_SUITE_P(Sync, LinkUpload, ::testing::ValuesIn(kUploadPaths),
                         [](const ::testing::TestParamInfo<UploadPath> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// The main window as the sync's notices find it: the UI manager's main form
// on a window of the registry.  It records each command and whether the
// record lock was free while it was handled.
class NoticeForm : public FakeForm {
public:
  NoticeForm(TQVBaseApp *AApp, std::recursive_mutex &ARecords)
      : FakeForm(AApp, nullptr), fRecords(ARecords) {}
  std::vector<int64_t> Codes;
  bool LockFree = true;

protected:
  qint64 WndProc(const qvplatform::WindowMessage &AMessage) override {
    if (AMessage.msg == QuivetMainFormCmd) {
      Codes.push_back(AMessage.wParam);
      // Another thread holding the lock now would be waiting for this one.
      if (fRecords.try_lock())
        fRecords.unlock();
      else
        LockFree = false;
    }
    return FakeForm::WndProc(AMessage);
  }

private:
  std::recursive_mutex &fRecords;
};

class SyncNoticeTest : public SyncScenarioTest {
protected:
  void SetUp() override {
    SyncScenarioTest::SetUp();
    fApp.BaseAppData().UIMgr = &fUI;
    fForm = std::make_unique<NoticeForm>(&fApp, B->Agent.StoreLock());
    fUI.BaseUIData().MainForm = fForm.get();
  }
  void TearDown() override {
    fForm.reset();
    fApp.BaseAppData().UIMgr = nullptr;
    SyncScenarioTest::TearDown();
  }
  int Count(int64_t ACode) const {
    return int(std::count(fForm->Codes.begin(), fForm->Codes.end(), ACode));
  }

  qvplatform::WindowRegistry fWindows{fDispatcher};
  FakeUIMgr fUI{&fApp};
  std::unique_ptr<NoticeForm> fForm;
};

// A run that brings notes in tells the window to update its tree in place,
// rebuild it and pick its note list again, never while holding the record
// lock; a submission asks for the note list.
TEST_F(SyncNoticeTest, ARunAndASubmissionTellTheMainWindow) {
  for (int i = 0; i < 3; ++i)
    Create(*A, QStringLiteral("n"), QStringLiteral("<p>%1</p>").arg(i));
  ASSERT_TRUE(Sync(*A));
  fForm->Codes.clear();
  ASSERT_TRUE(Sync(*B));
  EXPECT_GE(Count(QuivetMainFormCmd_UpdateUICategory), 1);
  EXPECT_GE(Count(QuivetMainFormCmd_RefreshUICategory), 1);
  EXPECT_GE(Count(QuivetMainFormCmd_UpdateUINoteList), 1);
  // The end of the run also queues the tags branch's rebuild (360).
  EXPECT_GE(Count(QuivetMainFormCmd_UpdateUITagsCategory), 1);
  std::erase(fForm->Codes, QuivetMainFormCmd_UpdateUITagsCategory);
  ASSERT_FALSE(fForm->Codes.empty());
  EXPECT_EQ(fForm->Codes.back(), QuivetMainFormCmd_UpdateUINoteList) << "the last one shows all";
  EXPECT_TRUE(fForm->LockFree);

  fForm->Codes.clear();
  PRT_Note note = Create(*B, QStringLiteral("s"), QStringLiteral("<p>submitted</p>"));
  B->Agent.SyncSubmitNote(note->BaseObj.ObjMemID, note, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !B->Agent.IsSubmitAlive(); }));
  EXPECT_EQ(fForm->Codes, std::vector<int64_t>{QuivetMainFormCmd_UpdateUINoteList});
  EXPECT_TRUE(fForm->LockFree);
}

// A window closed while a run is under way gets nothing more, and the run
// ends as usual.
TEST_F(SyncNoticeTest, AClosedWindowGetsNoNotice) {
  Create(*A, QStringLiteral("n"), QStringLiteral("<p>in</p>"));
  ASSERT_TRUE(Sync(*A));
  const int rule =
      fService.AddFault({{"method", "GET"}, {"path", "^/v2/notes/"}, {"nth", 1}, {"hang", true}});
  B->Agent.SyncAll(QStringLiteral("m=m"));
  ASSERT_TRUE(WaitFor([&] { return fService.HungCount() == 1; }));
  EXPECT_FALSE(fForm->Codes.empty()) << "the planning's notices came";
  fForm.reset();
  EXPECT_EQ(fUI.MainForm(), nullptr);
  fService.Control("POST", QStringLiteral("/control/release?id=") + QString::number(rule));
  ASSERT_TRUE(WaitFor([&] { return !B->Agent.IsRunAlive(); }));
  EXPECT_EQ(B->Agent.SyncSession().SyncStatus, syncStatusDoneOK);
}

} // namespace
