// Data paths between two clients that once lost or diverged a user's data:
// a change made while the note is going up, a locked note sent without its
// body, a reply lost on the way back, an expired sign-in, two updates of
// one note in one run.  Each goes through the driver's own commands, which
// make a change with the calls the client's windows make.
#include "qvaccountfixture.h"

#include <QDirIterator>
#include <QFile>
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

// Everything the client's log holds, every day's file of it.
QString ClientLog(const Client &AClient) {
  QString text;
  QDirIterator files(AClient.Data(), QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.fileName().contains(QLatin1String("/Log/")) && file.open(QIODevice::ReadOnly))
      text += QString::fromUtf8(file.readAll());
  }
  return text;
}

// A failed sync can be told from the client's log: the request that failed
// and its status.  No line holds the password or a note's body.
TEST_F(DataPathTest, AFailedSyncShowsInTheLogWithoutSecrets) {
  A->SignIn(fLogin);
  NewNote(*A, QStringLiteral("logged"), QStringLiteral("<p>body-never-logged</p>"));
  sService->AddFault({{"device", "dev-a"}, {"path", "^/v2/note$"}, {"status", 500}});
  EXPECT_EQ(A->Run({QStringLiteral("sync")}).value(u"outcome").toString(), QStringLiteral("error"));
  const QString log = ClientLog(*A);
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
  const QJsonObject answer = A->Run({QStringLiteral("sync")});
  EXPECT_EQ(answer.value(u"outcome").toString(), QStringLiteral("error"));
  EXPECT_EQ(answer.value(u"errorCode").toInt(), 401)
      << QJsonDocument(answer).toJson().toStdString();
}

INSTANTIATE_TEST_SUITE_P(AfterRequests, ExpiredSignIn, ::testing::Values(0, 2, 4, 5));

} // namespace
