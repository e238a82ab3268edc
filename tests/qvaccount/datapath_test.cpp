// Data paths between two clients that once lost or diverged a user's data:
// a change made while the note is going up, a locked note sent without its
// body, a reply lost on the way back, an expired sign-in, two updates of
// one note in one run.  Each goes through the driver's own commands, which
// make a change with the calls the client's windows make.
#include "qvaccountfixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

QString NewNote(Client &AClient, const QString &ATitle, const QString &ABody) {
  return AClient.Ok({QStringLiteral("note-new"), ATitle, QStringLiteral("--body"), ABody})
      .value(u"note")[u"globalId"]
      .toString();
}

class DataPathTest : public QvAccountTest {};

// A change of the note list made while the note's update is out: the reply
// must not take it as sent.
struct TListChange {
  const char *Name;
  QStringList Command; // the note's id is appended after the command name
  const char *Field;   // of B's dump of the note
  QJsonValue Expected; // kElsewhere: the global id of that category
};

void PrintTo(const TListChange &AChange, std::ostream *AOut) {
  *AOut << AChange.Name;
}

const QString kElsewhere = QStringLiteral("Elsewhere");

class ListChangeDuringUpload : public DataPathTest,
                               public ::testing::WithParamInterface<TListChange> {};

TEST_P(ListChangeDuringUpload, ReachesTheOtherClient) {
  const TListChange &change = GetParam();
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString elsewhere = A->Ok({QStringLiteral("category-new"), kElsewhere})
                                .value(u"category")[u"globalId"]
                                .toString();
  const QString id = NewNote(*A, QStringLiteral("Listed"), QStringLiteral("<p>one</p>"));
  ASSERT_TRUE(A->Sync());
  A->Ok({QStringLiteral("note-body"), id, QStringLiteral("--body"), QStringLiteral("<p>two</p>")});
  sService->AddFault({{"device", "dev-a"}, {"path", "^/v1.2/note/"}, {"nth", 1}, {"hang", true}});
  {
    Script script(*A);
    script.Send(QStringLiteral("@s sync"));
    ASSERT_TRUE(qvtest::waitUntil(HungOne, std::chrono::seconds(30)));
    QStringList command = change.Command;
    command.insert(1, id);
    script.Send(QStringLiteral("@c ") + command.join(u' '));
    ASSERT_TRUE(script.Answer(QStringLiteral("c")).value(u"ok").toBool())
        << script.Raw.toStdString();
    sService->ClearFaults();
    EXPECT_EQ(script.Answer(QStringLiteral("s")).value(u"outcome").toString(),
              QStringLiteral("ok"));
    EXPECT_EQ(script.Finish(), 0) << script.Raw.toStdString();
  }
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  const QJsonObject onB = DumpNotes(B->Dump())[id];
  const QJsonValue expected =
      change.Expected == QJsonValue(kElsewhere) ? QJsonValue(elsewhere) : change.Expected;
  EXPECT_EQ(onB[QLatin1String(change.Field)], expected)
      << QJsonDocument(onB).toJson().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ListChangeDuringUpload,
    ::testing::Values(
        TListChange{"star", {QStringLiteral("note-star"), QStringLiteral("on")}, "starred", true},
        TListChange{"trash", {QStringLiteral("note-trash")}, "trashed", true},
        TListChange{"move", {QStringLiteral("note-move"), kElsewhere}, "category", kElsewhere}),
    [](const ::testing::TestParamInfo<TListChange> &AInfo) {
      return std::string(AInfo.param.Name);
    });

// A locked note downloaded by B carries no stored password; B's title
// change must still go up as a locked note, and A keep it locked.
TEST_F(DataPathTest, ALockedNoteChangedWithoutItsBodyStaysLocked) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString id = NewNote(*A, QStringLiteral("Secret"), QStringLiteral("<p>hidden</p>"));
  A->Ok({QStringLiteral("note-lock"), id, QStringLiteral("lock-pw-1")});
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  ASSERT_TRUE(DumpNotes(B->Dump())[id][u"encrypted"].toBool());
  B->Ok({QStringLiteral("note-title"), id, QStringLiteral("Secret renamed")});
  ASSERT_TRUE(B->Sync());
  const QJsonObject onService = ServiceNotes()[id];
  EXPECT_EQ(onService[u"title"].toString(), QStringLiteral("Secret renamed"));
  EXPECT_TRUE(onService[u"encrypted"].toBool());
  ASSERT_TRUE(A->Sync());
  const QJsonObject onA = DumpNotes(A->Dump())[id];
  EXPECT_EQ(onA[u"title"].toString(), QStringLiteral("Secret renamed"));
  EXPECT_TRUE(onA[u"encrypted"].toBool());
  EXPECT_FALSE(A->Body(id).contains(u'<'));
}

// A note trashed in a category the service does not know yet goes up in
// that category, once the run has made it.
TEST_F(DataPathTest, ANoteTrashedBeforeItsCategoryIsKnownKeepsItsCategory) {
  A->SignIn(fLogin);
  ASSERT_TRUE(A->Sync());
  const QString fresh = A->Ok({QStringLiteral("category-new"), QStringLiteral("Fresh")})
                            .value(u"category")[u"globalId"]
                            .toString();
  const QString id =
      A->Ok({QStringLiteral("note-new"), QStringLiteral("Binned"), QStringLiteral("--category"),
             fresh, QStringLiteral("--body"), QStringLiteral("<p>b</p>")})
          .value(u"note")[u"globalId"]
          .toString();
  A->Ok({QStringLiteral("note-trash"), id});
  ASSERT_TRUE(A->Sync());
  QString serviceId;
  for (const QJsonValue &category : A->Dump()[u"categories"].toArray())
    if (category[u"globalId"].toString() == fresh)
      serviceId = category[u"serviceId"].toString();
  ASSERT_FALSE(serviceId.isEmpty());
  const QJsonObject onService = ServiceNotes()[id];
  EXPECT_TRUE(onService[u"deleted"].toBool());
  EXPECT_EQ(onService[u"categoryId"].toString(), serviceId);
}

// A category moved under another parent on A is found there on B, also
// after B's next runs.
TEST_F(DataPathTest, ACategoryMovedOnOneClientMovesOnTheOther) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const auto made = [this](const QString &AName, const QString &AParent) {
    QStringList command{QStringLiteral("category-new"), AName};
    if (!AParent.isEmpty())
      command << AParent;
    return A->Ok(command).value(u"category")[u"globalId"].toString();
  };
  const QString first = made(QStringLiteral("First"), {});
  const QString second = made(QStringLiteral("Second"), {});
  const QString child = made(QStringLiteral("Child"), first);
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  A->Ok({QStringLiteral("category-move"), child, second});
  ASSERT_TRUE(A->Sync());
  const auto parentOnB = [this, &child] {
    for (const QJsonValue &category : B->Dump()[u"categories"].toArray())
      if (category[u"globalId"].toString() == child)
        return category[u"parent"].toString();
    return QStringLiteral("<none>");
  };
  ASSERT_TRUE(B->Sync());
  EXPECT_EQ(parentOnB(), second);
  ASSERT_TRUE(B->Sync());
  EXPECT_EQ(parentOnB(), second) << "after a restart and another run";
}

// A renamed here, deleted on B: A follows the deletion, keeps the note in
// the trash, and has nothing left pending.
TEST_F(DataPathTest, ACategoryRenamedWhileDeletedElsewhereFollowsTheDeletion) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString category = A->Ok({QStringLiteral("category-new"), QStringLiteral("Doomed")})
                               .value(u"category")[u"globalId"]
                               .toString();
  const QString note =
      A->Ok({QStringLiteral("note-new"), QStringLiteral("Inside"), QStringLiteral("--category"),
             category, QStringLiteral("--body"), QStringLiteral("<p>kept</p>")})
          .value(u"note")[u"globalId"]
          .toString();
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  B->Ok({QStringLiteral("category-delete"), category});
  ASSERT_TRUE(B->Sync());
  A->Ok({QStringLiteral("category-rename"), category, QStringLiteral("Renamed")});
  ASSERT_TRUE(A->Sync());
  const QJsonObject answer = A->Run({QStringLiteral("sync")});
  EXPECT_EQ(answer.value(u"outcome").toString(), QStringLiteral("ok"));
  EXPECT_EQ(answer[u"counts"][u"pendingCategories"].toInt(), 0)
      << QJsonDocument(answer).toJson().toStdString();
  for (const QJsonValue &entry : A->Dump()[u"categories"].toArray())
    EXPECT_NE(entry[u"globalId"].toString(), category);
  const QJsonObject kept = DumpNotes(A->Dump())[note];
  EXPECT_TRUE(kept[u"trashed"].toBool());
  EXPECT_EQ(A->Body(note), QStringLiteral("<p>kept</p>"));
}

// Seconds on a client's clock after which a sync asked for is no longer
// dropped as a repeat of the run before.
constexpr int kPastRestartGrace = 5;

// The notes of each tag in the tags branch of a dump, by tag name.
std::map<QString, QJsonArray> TagNotes(const QJsonObject &AAccount) {
  std::map<QString, QJsonArray> tags;
  for (const QJsonValue &tag : AAccount[u"tags"].toArray())
    tags[tag[u"name"].toString()] = tag[u"notes"].toArray();
  return tags;
}

// A client that stays open files a note under the tags a sync brought, and
// takes it out of the ones it lost, without a restart.
TEST_F(DataPathTest, TagsASyncBringsAreFiledAtOnce) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString id = NewNote(*A, QStringLiteral("tagged"), QStringLiteral("<p>t</p>"));
  A->Ok({QStringLiteral("note-tag"), id, QStringLiteral("red")});
  ASSERT_TRUE(A->Sync());
  Script open(*B);
  open.Send(QStringLiteral("@s1 sync"));
  ASSERT_EQ(open.Answer(QStringLiteral("s1")).value(u"outcome").toString(), QStringLiteral("ok"));
  open.Send(QStringLiteral("@d1 dump")); // a sync answers when its run has ended
  EXPECT_EQ(
      TagNotes(open.Answer(QStringLiteral("d1"))[u"account"].toObject())[QStringLiteral("red")],
      QJsonArray{id})
      << open.Raw.toStdString();
  A->Ok({QStringLiteral("note-tag"), id, QStringLiteral("green")});
  ASSERT_TRUE(A->Sync());
  open.Send(QStringLiteral("@c clock-offset %1").arg(kPastRestartGrace));
  open.Send(QStringLiteral("@s2 sync"));
  ASSERT_EQ(open.Answer(QStringLiteral("s2")).value(u"outcome").toString(), QStringLiteral("ok"))
      << open.Raw.toStdString();
  open.Send(QStringLiteral("@d2 dump"));
  std::map<QString, QJsonArray> tags =
      TagNotes(open.Answer(QStringLiteral("d2"))[u"account"].toObject());
  EXPECT_EQ(tags[QStringLiteral("green")], QJsonArray{id}) << open.Raw.toStdString();
  EXPECT_FALSE(tags[QStringLiteral("red")].contains(id)) << open.Raw.toStdString();
  EXPECT_EQ(open.Finish(), 0);
}

// A note trashed with its category goes on naming that category after a
// restart, so the other client files it where this one does.
TEST_F(DataPathTest, ANoteTrashedWithItsCategoryKeepsItAfterARestart) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString category = A->Ok({QStringLiteral("category-new"), QStringLiteral("Doomed")})
                               .value(u"category")[u"globalId"]
                               .toString();
  const QString id =
      A->Ok({QStringLiteral("note-new"), QStringLiteral("Inside"), QStringLiteral("--category"),
             category, QStringLiteral("--body"), QStringLiteral("<p>i</p>")})
          .value(u"note")[u"globalId"]
          .toString();
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  const QString serviceId = ServiceNotes()[id][u"categoryId"].toString();
  ASSERT_FALSE(serviceId.isEmpty());
  A->Ok({QStringLiteral("category-delete"), category}); // the sync below is a new start
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  const QJsonObject onService = ServiceNotes()[id];
  EXPECT_TRUE(onService[u"deleted"].toBool());
  EXPECT_EQ(onService[u"categoryId"].toString().toStdString(), serviceId.toStdString());
  EXPECT_EQ(DumpNotes(B->Dump())[id][u"trashed"], QJsonValue(true));
  // A change of the trashed note that comes down keeps it there too.
  A->Ok({QStringLiteral("note-title"), id, QStringLiteral("Inside, renamed on A")});
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  B->Ok({QStringLiteral("note-title"), id, QStringLiteral("Inside, renamed on B")});
  ASSERT_TRUE(B->Sync());
  EXPECT_EQ(ServiceNotes()[id][u"categoryId"].toString().toStdString(), serviceId.toStdString())
      << "an upload from the trash after the download";
  for (Client *client : {A.get(), B.get()})
    EXPECT_EQ(DumpNotes(client->Dump())[id][u"category"].toString().toStdString(),
              serviceId.toStdString())
        << "the category the next upload names, " << (client == A.get() ? "A" : "B");
}

// A note in the trash that changes on the service keeps its own category on
// the other client when the change comes down, or takes the one the
// service files it in: a restore brings it back there, and every upload,
// from the trash and after the restore, names it.
TEST_F(DataPathTest, ATrashedNoteChangedElsewhereKeepsItsCategory) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const auto made = [this](const QString &AName) {
    return A->Ok({QStringLiteral("category-new"), AName})
        .value(u"category")[u"globalId"]
        .toString();
  };
  const QString home = made(QStringLiteral("home"));
  const QString away = made(QStringLiteral("away"));
  const QString id =
      A->Ok({QStringLiteral("note-new"), QStringLiteral("Binned"), QStringLiteral("--category"),
             home, QStringLiteral("--body"), QStringLiteral("<p>b</p>")})
          .value(u"note")[u"globalId"]
          .toString();
  A->Ok({QStringLiteral("note-trash"), id});
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  const QString homeId = ServiceNotes()[id][u"categoryId"].toString();
  ASSERT_FALSE(homeId.isEmpty());
  const auto categoryOnB = [this, &id] {
    return DumpNotes(B->Dump())[id][u"category"].toString().toStdString();
  };
  const auto categoryOnService = [this, &id] {
    return ServiceNotes()[id][u"categoryId"].toString().toStdString();
  };

  A->Ok({QStringLiteral("note-title"), id, QStringLiteral("Binned, renamed on A")});
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  EXPECT_EQ(categoryOnB(), home.toStdString()) << "after the download and a restart";
  B->Ok({QStringLiteral("note-title"), id, QStringLiteral("Binned, renamed on B")});
  ASSERT_TRUE(B->Sync());
  EXPECT_EQ(categoryOnService(), homeId.toStdString()) << "an upload from the trash";

  ASSERT_TRUE(A->Sync());
  A->Ok({QStringLiteral("note-restore"), id});
  A->Ok({QStringLiteral("note-move"), id, away});
  A->Ok({QStringLiteral("note-trash"), id});
  ASSERT_TRUE(A->Sync());
  const QString awayId = QString::fromStdString(categoryOnService());
  ASSERT_NE(awayId, homeId);
  ASSERT_TRUE(B->Sync());
  EXPECT_EQ(categoryOnB(), away.toStdString()) << "filed elsewhere while in the trash";
  B->Ok({QStringLiteral("note-restore"), id});
  ASSERT_TRUE(B->Sync());
  EXPECT_FALSE(ServiceNotes()[id][u"deleted"].toBool());
  EXPECT_EQ(categoryOnService(), awayId.toStdString()) << "the restore";
  EXPECT_EQ(categoryOnB(), away.toStdString()) << "after the restore";
}

// A category moved under a parent that the other client made in the same
// session moves there on that client too, also after its restart.
TEST_F(DataPathTest, ACategoryMovedUnderAParentMadeElsewhereFollows) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString child = A->Ok({QStringLiteral("category-new"), QStringLiteral("Child")})
                            .value(u"category")[u"globalId"]
                            .toString();
  ASSERT_TRUE(A->Sync());
  Script open(*B);
  open.Send(QStringLiteral("@s1 sync"));
  ASSERT_EQ(open.Answer(QStringLiteral("s1")).value(u"outcome").toString(), QStringLiteral("ok"));
  open.Send(QStringLiteral("@p category-new Parent"));
  open.Send(QStringLiteral("@c1 clock-offset %1").arg(kPastRestartGrace));
  open.Send(QStringLiteral("@s2 sync"));
  const QString parent = open.Answer(QStringLiteral("p"))[u"category"][u"globalId"].toString();
  ASSERT_EQ(open.Answer(QStringLiteral("s2")).value(u"outcome").toString(), QStringLiteral("ok"))
      << open.Raw.toStdString();
  ASSERT_TRUE(A->Sync());
  A->Ok({QStringLiteral("category-move"), child, parent});
  ASSERT_TRUE(A->Sync());
  const auto parentIn = [&child](const QJsonObject &AAccount) {
    for (const QJsonValue &category : AAccount[u"categories"].toArray())
      if (category[u"globalId"].toString() == child)
        return category[u"parent"].toString();
    return QStringLiteral("<none>");
  };
  open.Send(QStringLiteral("@c2 clock-offset %1").arg(2 * kPastRestartGrace));
  open.Send(QStringLiteral("@s3 sync"));
  ASSERT_EQ(open.Answer(QStringLiteral("s3")).value(u"outcome").toString(), QStringLiteral("ok"))
      << open.Raw.toStdString();
  open.Send(QStringLiteral("@d dump"));
  EXPECT_EQ(parentIn(open.Answer(QStringLiteral("d"))[u"account"].toObject()).toStdString(),
            parent.toStdString());
  EXPECT_EQ(open.Finish(), 0);
  ASSERT_TRUE(B->Sync());
  EXPECT_EQ(parentIn(B->Dump()).toStdString(), parent.toStdString())
      << "after a restart and another run";
}

// A note held on its way up by the submit thread: the account says it
// syncs until the upload is answered.
TEST_F(DataPathTest, AnUploadInFlightShowsAsSyncing) {
  A->SignIn(fLogin);
  const QString id = NewNote(*A, QStringLiteral("sent"), QStringLiteral("<p>one</p>"));
  ASSERT_TRUE(A->Sync());
  sService->AddFault({{"device", "dev-a"}, {"path", "^/v1.2/note/"}, {"nth", 1}, {"hang", true}});
  Script open(*A);
  open.Send(QStringLiteral("@b note-body %1 --body \"<p>two</p>\"").arg(id));
  open.Send(QStringLiteral("@u submit %1").arg(id));
  ASSERT_TRUE(open.Answer(QStringLiteral("u")).value(u"ok").toBool()) << open.Raw.toStdString();
  ASSERT_TRUE(qvtest::waitUntil(HungOne, std::chrono::seconds(30)));
  open.Send(QStringLiteral("@st status"));
  EXPECT_TRUE(open.Answer(QStringLiteral("st")).value(u"syncing").toBool())
      << open.Raw.toStdString();
  sService->ClearFaults();
  open.Send(QStringLiteral("@w wait"));
  ASSERT_TRUE(open.Answer(QStringLiteral("w")).value(u"ok").toBool()) << open.Raw.toStdString();
  open.Send(QStringLiteral("@st2 status"));
  EXPECT_FALSE(open.Answer(QStringLiteral("st2")).value(u"syncing").toBool());
  EXPECT_EQ(open.Finish(), 0);
  EXPECT_EQ(ServiceNotes()[id][u"content"].toString(), QStringLiteral("<p>two</p>"));
}

// The stored body of a changed note cannot be read when its update goes up
// (a damaged file): the service keeps its body instead of getting an empty
// one, and the note stays pending.
TEST_F(DataPathTest, ABodyThatCannotBeReadIsNotSentOverTheServices) {
  A->SignIn(fLogin);
  const QJsonObject made = A->Ok({QStringLiteral("note-new"), QStringLiteral("damaged"),
                                  QStringLiteral("--body"), QStringLiteral("<p>kept</p>")});
  const QString id = made.value(u"note")[u"globalId"].toString();
  const QString file = QString::number(made.value(u"note")[u"localId"].toInt());
  ASSERT_TRUE(A->Sync());
  A->Ok({QStringLiteral("note-body"), id, QStringLiteral("--body"), QStringLiteral("<p>new</p>")});
  int damaged = 0;
  QDirIterator bodies(A->Data() + QStringLiteral("/"), QDir::Files, QDirIterator::Subdirectories);
  while (bodies.hasNext()) {
    const QFileInfo body(bodies.next());
    if (!body.filePath().contains(QLatin1String("/Notes/")) || body.completeBaseName() != file)
      continue;
    QFile out(body.filePath());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("not a note body");
    ++damaged;
  }
  ASSERT_GT(damaged, 0) << "no body file of the note was found";
  A->Sync();
  EXPECT_EQ(ServiceNotes()[id][u"content"].toString(), QStringLiteral("<p>kept</p>"));
  EXPECT_EQ(DumpNotes(A->Dump())[id][u"syncState"].toString(), QStringLiteral("update"));
}

// The reply to an attachment's upload is lost, and the note's update then
// meets a newer version: the service's copy of the attachment is the one
// this client sent, not a second attachment.
TEST_F(DataPathTest, ALostAttachmentReplyMakesNoSecondAttachment) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString id = NewNote(*A, QStringLiteral("with file"), QStringLiteral("<p>f</p>"));
  ASSERT_TRUE(A->Sync());
  const QString file = qvtest::makeTempDir(QStringLiteral("attach")) + QStringLiteral("/a.txt");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("attached bytes");
  }
  A->Ok({QStringLiteral("attach-add"), id, file});
  sService->AddFault({{"device", "dev-a"},
                      {"method", "POST"},
                      {"path", "^/v2/note-attachment"},
                      {"nth", 1},
                      {"lostReply", true}});
  A->Sync();
  Converge();
  ExpectAgreement();
  const QJsonArray attachments = DumpNotes(A->Dump())[id][u"attachments"].toArray();
  EXPECT_EQ(attachments.size(), 1) << QJsonDocument(attachments).toJson().toStdString();
  EXPECT_EQ(ServiceNotes()[id][u"attachments"].toArray().size(), 1);
}

// A failed sync can be told from the client's log: the request that failed
// and its status.  No line holds the password or a note's body.
TEST_F(DataPathTest, AFailedSyncShowsInTheLogWithoutSecrets) {
  A->SignIn(fLogin);
  NewNote(*A, QStringLiteral("logged"), QStringLiteral("<p>body-never-logged</p>"));
  sService->AddFault({{"device", "dev-a"}, {"path", "^/v2/note$"}, {"status", 500}});
  EXPECT_EQ(A->Run({QStringLiteral("sync")}).value(u"outcome").toString(), QStringLiteral("error"));
  const QString log = A->Log();
  for (const char *line : {"TQVSyncQuivetMainThread.Execute begin", "[CreateRemoteNote]logged",
                           "[CreateRemoteNote][fail 1] 500", "TQVSyncQuivetMainThread.Execute end"})
    EXPECT_TRUE(log.contains(QLatin1String(line))) << line << "\n" << log.toStdString();
  EXPECT_FALSE(log.contains(kPassword));
  EXPECT_FALSE(log.contains(QLatin1String("body-never-logged")));
  EXPECT_FALSE(log.contains(QLatin1String("Authorization"), Qt::CaseInsensitive));
}

// A run stopped after an earlier one succeeded is answered as stopped.
TEST_F(DataPathTest, AStoppedRunIsNotReportedAsDone) {
  A->SignIn(fLogin);
  ASSERT_TRUE(A->Sync());
  NewNote(*A, QStringLiteral("held"), QStringLiteral("<p>h</p>"));
  sService->AddFault({{"device", "dev-a"}, {"path", "^/v2/note$"}, {"nth", 1}, {"hang", true}});
  Script script(*A);
  script.Send(QStringLiteral("@s sync"));
  ASSERT_TRUE(qvtest::waitUntil(HungOne, std::chrono::seconds(30)));
  script.Send(QStringLiteral("@st stop"));
  EXPECT_TRUE(script.Answer(QStringLiteral("st")).value(u"ok").toBool());
  sService->ClearFaults();
  EXPECT_EQ(script.Answer(QStringLiteral("s")).value(u"outcome").toString(),
            QStringLiteral("stopped"))
      << script.Raw.toStdString();
  script.Finish();
}

// A run that met a 401 ended as a sign-in error: it told the person to
// sign in again and dropped the token, so the next start asks for a sign-in.
void ExpectSignInAskedAgain(Client &AClient, const QJsonObject &ASyncAnswer) {
  const std::string shown = QJsonDocument(ASyncAnswer).toJson().toStdString();
  EXPECT_EQ(ASyncAnswer.value(u"outcome").toString(), QStringLiteral("error")) << shown;
  EXPECT_EQ(ASyncAnswer.value(u"errorCode").toInt(), 401) << shown;
  bool hinted = false;
  for (const QJsonValue &notice : ASyncAnswer[u"notices"].toArray())
    hinted = hinted ||
             (notice[u"kind"].toString() == QLatin1String("hint") &&
              notice[u"text"].toString() == QStringLiteral("您的登录信息已无效，请重新登录。"));
  EXPECT_TRUE(hinted) << shown;
  EXPECT_FALSE(AClient.Ok({QStringLiteral("status")}).value(u"signedIn").toBool())
      << "the token was kept";
}

// The sign-in expires after a number of the run's requests: whichever
// request meets the 401 first, the run ends as a sign-in error.
class ExpiredSignIn : public DataPathTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExpiredSignIn, EndsTheRunAsASignInError) {
  A->SignIn(fLogin);
  NewNote(*A, QStringLiteral("first"), QStringLiteral("<p>1</p>"));
  ASSERT_TRUE(A->Sync());
  for (int i = 0; i < 3; ++i)
    NewNote(*A, QStringLiteral("n%1").arg(i), QStringLiteral("<p>n</p>"));
  sService->Control("POST", QStringLiteral("/control/token-expiry"),
                    {{"afterRequests", GetParam()}, {"userId", fUserId}});
  ExpectSignInAskedAgain(*A, A->Run({QStringLiteral("sync")}));
}

// The account's quota is read only when the service changed; a 401 there is
// a sign-in error like any other of the run.
TEST_F(DataPathTest, ARefusedQuotaReadEndsTheRunAsASignInError) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  ASSERT_TRUE(A->Sync());
  NewNote(*B, QStringLiteral("elsewhere"), QStringLiteral("<p>b</p>"));
  ASSERT_TRUE(B->Sync());
  sService->AddFault(
      {{"device", "dev-a"}, {"path", "^/v1/account/metadata"}, {"nth", 1}, {"status", 401}});
  ExpectSignInAskedAgain(*A, A->Run({QStringLiteral("sync")}));
}

INSTANTIATE_TEST_SUITE_P(AfterRequests, ExpiredSignIn, ::testing::Values(0, 2, 4, 5));

} // namespace
