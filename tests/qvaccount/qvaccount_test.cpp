// The headless account driver end to end: two qvaccount processes on two
// data folders (clients A and B of one account) against one note service
// process, as an operator or a second machine would drive them.  Also its
// contract as a program: exit codes, clear usage errors, passwords never
// echoed, and the line mode answering commands while a sync runs.
#include "qvaccountfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

TEST_F(QvAccountTest, ANoteAndItsAttachmentMadeOnOneClientReachTheOther) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString file = qvtest::makeTempDir(QStringLiteral("f")) + QStringLiteral("/a.bin");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray(70000, 'x') + "end");
  out.close();
  const QString id = A->Ok({QStringLiteral("note-new"), QStringLiteral("Plan"),
                            QStringLiteral("--body"), QStringLiteral("<p>from A 天</p>")})
                         .value(u"note")[u"globalId"]
                         .toString();
  A->Ok({QStringLiteral("attach-add"), id, file});
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  EXPECT_EQ(B->Body(id), QStringLiteral("<p>from A 天</p>"));

  const QJsonObject onB = DumpNotes(B->Dump())[id];
  const QJsonObject onService = ServiceNotes()[id];
  EXPECT_EQ(onB[u"bodyChecksum"], onService[u"contentChecksum"]);
  ASSERT_EQ(onB[u"attachments"].toArray().size(), 1);
  ASSERT_EQ(onService[u"attachments"].toArray().size(), 1);
  EXPECT_EQ(onB[u"attachments"][0][u"checksum"], onService[u"attachments"][0][u"checksum"]);
  EXPECT_EQ(onB[u"attachments"][0][u"name"].toString(), QStringLiteral("a.bin"));
  Converge();
  ExpectAgreement();
}

// The desktop's autostart entry belongs to the client: signing in through
// the driver neither replaces it nor makes one.
TEST_F(QvAccountTest, SigningInLeavesTheDesktopsAutostartEntryAlone) {
  const QString folder = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/autostart";
  const QString entry = folder + "/Quivet.desktop";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QByteArray clients = "[Desktop Entry]\nType=Application\nExec=/opt/quivet/quivet /tray\n";
  QFile out(entry);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(clients);
  out.close();
  A->SignIn(fLogin);
  QFile in(entry);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), clients);
  in.close();

  ASSERT_TRUE(QFile::remove(entry));
  B->SignIn(fLogin);
  EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(QvAccountTest, EditsOnBothClientsKeepBothTextsWithAConflictCopy) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString id = A->Ok({QStringLiteral("note-new"), QStringLiteral("Shared"),
                            QStringLiteral("--body"), QStringLiteral("<p>base</p>")})
                         .value(u"note")[u"globalId"]
                         .toString();
  ASSERT_TRUE(A->Sync());
  ASSERT_TRUE(B->Sync());
  A->Ok({QStringLiteral("note-body"), id, QStringLiteral("--body"), QStringLiteral("<p>A's</p>")});
  B->Ok({QStringLiteral("note-body"), id, QStringLiteral("--body"), QStringLiteral("<p>B's</p>")});
  ASSERT_TRUE(A->Sync());
  B->Sync();
  Converge();
  ExpectAgreement();
  QStringList texts, titles;
  for (const auto &[noteId, note] : ServiceNotes()) {
    texts << note[u"content"].toString();
    titles << note[u"title"].toString();
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("<p>A's</p>"))) << texts.join(u',').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("<p>B's</p>"))) << texts.join(u',').toStdString();
  EXPECT_TRUE(titles.contains(QStringLiteral("Shared（内容副本）")))
      << titles.join(u',').toStdString();
}

// The line mode: an edit and a stop are answered while the sync hangs on
// the service; then a kill -9 in the middle of the next run, and a new run
// of the same folder converges with nothing lost.
TEST_F(QvAccountTest, CommandsRunDuringASyncAndAKillMidRunLosesNothing) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  for (int i = 0; i < 4; ++i)
    A->Ok({QStringLiteral("note-new"), QStringLiteral("n%1").arg(i), QStringLiteral("--body"),
           QStringLiteral("<p>text %1</p>").arg(i)});
  sService->AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"nth", 2}, {"hang", true}});
  {
    Script script(*A);
    script.Send(QStringLiteral("@s sync"));
    ASSERT_TRUE(qvtest::waitUntil(HungOne, std::chrono::seconds(30)));
    script.Send(QStringLiteral("@e note-new \"during\" --body \"<p>made during the run</p>\""));
    script.Send(QStringLiteral("@st stop"));
    EXPECT_TRUE(script.Answer(QStringLiteral("e")).value(u"ok").toBool())
        << script.Raw.toStdString();
    EXPECT_TRUE(script.Answer(QStringLiteral("st")).value(u"ok").toBool());
    const QJsonObject sync = script.Answer(QStringLiteral("s"));
    EXPECT_NE(sync.value(u"outcome").toString(), QStringLiteral("ok")) << script.Raw.toStdString();
    EXPECT_LT(script.Order.indexOf(QStringLiteral("e")), script.Order.indexOf(QStringLiteral("s")));
    EXPECT_LE(script.Finish(), 1);
  }
  sService->ClearFaults();
  sService->AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"nth", 3}, {"hang", true}});
  {
    Script script(*A);
    script.Send(QStringLiteral("@s sync"));
    ASSERT_TRUE(qvtest::waitUntil(HungOne, std::chrono::seconds(30)));
    script.Kill();
  }
  sService->ClearFaults();
  Converge();
  ExpectAgreement();
  QStringList texts;
  for (const auto &[id, note] : ServiceNotes())
    texts << note[u"content"].toString();
  for (const QString &text : {QStringLiteral("<p>text 0</p>"), QStringLiteral("<p>text 3</p>"),
                              QStringLiteral("<p>made during the run</p>")})
    EXPECT_TRUE(texts.contains(text)) << text.toStdString();
  EXPECT_EQ(texts.size(), 5);
}

// A category deleted while the account is open is still listed in memory;
// the next run of the same session must send its delete, not take the
// service's copy back.
TEST_F(QvAccountTest, ACategoryDeletedAndSyncedInOneSessionStaysDeleted) {
  A->SignIn(fLogin);
  Script script(*A);
  script.Send(QStringLiteral("@c category-new Work"));
  script.Send(QStringLiteral("@s1 sync"));
  script.Send(QStringLiteral("@w1 wait"));
  script.Send(QStringLiteral("@d category-delete Work"));
  script.Send(QStringLiteral("@s2 sync"));
  EXPECT_EQ(script.Answer(QStringLiteral("s1")).value(u"outcome").toString(), QStringLiteral("ok"));
  EXPECT_TRUE(script.Answer(QStringLiteral("d")).value(u"ok").toBool()) << script.Raw.toStdString();
  EXPECT_EQ(script.Answer(QStringLiteral("s2")).value(u"outcome").toString(), QStringLiteral("ok"));
  EXPECT_EQ(script.Finish(), 0);
  const auto names = [this] {
    QStringList names;
    for (const QJsonValue &category : A->Dump()[u"categories"].toArray())
      names << category[u"name"].toString();
    const QJsonArray accounts = sService->Control("GET", QStringLiteral("/control/state"))
                                    .toObject()[u"accounts"]
                                    .toArray();
    for (const QJsonValue &account : accounts)
      if (account[u"userId"].toVariant().toLongLong() == fUserId)
        for (const QJsonValue &category : account[u"categories"].toArray())
          names << category[u"name"].toString();
    return names;
  };
  EXPECT_FALSE(names().contains(QStringLiteral("Work"))) << names().join(u',').toStdString();
  EXPECT_TRUE(A->Sync());
  EXPECT_FALSE(names().contains(QStringLiteral("Work"))) << "after a restart";
}

TEST_F(QvAccountTest, ExitCodesUsageErrorsAndPasswordsNeverEchoed) {
  int exit = -1;
  QString err;
  A->Run({QStringLiteral("status")}, &exit, &err,
         {QStringLiteral("--work-threads"), QStringLiteral("0")});
  EXPECT_EQ(exit, 2);
  EXPECT_TRUE(err.contains(QStringLiteral("--work-threads takes 1 to 16"))) << err.toStdString();
  QJsonObject answer = A->Run({QStringLiteral("frobnicate")}, &exit);
  EXPECT_EQ(exit, 2);
  EXPECT_TRUE(answer.value(u"usage").toBool());
  answer = A->Run({QStringLiteral("note-body"), QStringLiteral("x"), QStringLiteral("--colour"),
                   QStringLiteral("red")},
                  &exit);
  EXPECT_EQ(exit, 2);
  answer = A->Run({QStringLiteral("dump")}, &exit);
  EXPECT_EQ(exit, 1);
  EXPECT_EQ(answer.value(u"error").toString(), QStringLiteral("not signed in"));

  // A wrong password from standard input fails; the right one signs in.
  answer = A->Run({QStringLiteral("signin"), fLogin, QStringLiteral("-")}, &exit, &err, {},
                  "wrong-password\n");
  EXPECT_EQ(exit, 1);
  EXPECT_FALSE(err.contains(QStringLiteral("wrong-password")));
  Script script(*A);
  script.Send(QStringLiteral("@in signin %1 -").arg(fLogin));
  script.Send(kPassword);
  script.Send(QStringLiteral("@x note-body 999 --body b"));
  EXPECT_TRUE(script.Answer(QStringLiteral("in")).value(u"ok").toBool())
      << script.Raw.toStdString();
  EXPECT_FALSE(script.Answer(QStringLiteral("x")).value(u"ok").toBool());
  EXPECT_EQ(script.Finish(), 1);
  EXPECT_FALSE(script.Raw.contains(kPassword));
  // Signed in across runs of the program, as the client after a restart.
  EXPECT_TRUE(A->Ok({QStringLiteral("status")}).value(u"signedIn").toBool());
}

// The clock offset passes the two-hour limit of the unchanged-service path.
TEST_F(QvAccountTest, TheClockOffsetForcesTheFullComparisonAfterTwoHours) {
  A->SignIn(fLogin);
  const auto metadataReads = [] {
    int reads = 0;
    const QJsonArray log =
        sService->Control("GET", QStringLiteral("/control/log?device=dev-a")).toArray();
    for (const QJsonValue &entry : log)
      reads += entry[u"path"].toString().contains(QLatin1String("metadata-and-note-categories"));
    sService->ClearLog();
    return reads;
  };
  Script script(*A);
  script.Send(QStringLiteral("@a sync"));
  EXPECT_EQ(script.Answer(QStringLiteral("a")).value(u"outcome").toString(), QStringLiteral("ok"));
  EXPECT_EQ(metadataReads(), 1);
  script.Send(QStringLiteral("@b sync"));
  EXPECT_EQ(script.Answer(QStringLiteral("b")).value(u"outcome").toString(), QStringLiteral("ok"));
  EXPECT_EQ(metadataReads(), 0) << "unchanged and compared within two hours";
  script.Send(QStringLiteral("@c clock-offset 7300"));
  script.Send(QStringLiteral("@d sync"));
  EXPECT_EQ(script.Answer(QStringLiteral("d")).value(u"outcome").toString(), QStringLiteral("ok"));
  EXPECT_EQ(metadataReads(), 1) << "two hours later";
  EXPECT_EQ(script.Finish(), 0);
}

// Six new notes are one work thread's work for the client; with the
// control, three threads send them, three at a time.
TEST_F(QvAccountTest, TheWorkThreadsControlSetsHowManyRequestsGoOutAtOnce) {
  A->SignIn(fLogin);
  sService->AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"delayMs", 400}});
  Script script(*A, {QStringLiteral("--work-threads"), QStringLiteral("3")});
  for (int i = 0; i < 6; ++i)
    script.Send(QStringLiteral("note-new n%1 --body x%1").arg(i));
  script.Send(QStringLiteral("@s sync"));
  EXPECT_EQ(script.Answer(QStringLiteral("s")).value(u"outcome").toString(), QStringLiteral("ok"))
      << script.Raw.toStdString();
  EXPECT_EQ(script.Finish(), 0);
  int most = 0;
  for (const QJsonValue &entry :
       sService->Control("GET", QStringLiteral("/control/log?device=dev-a")).toArray())
    if (entry[u"path"].toString() == QLatin1String("/v2/note"))
      most = std::max(most, entry[u"inFlight"].toInt());
  EXPECT_EQ(most, 3);
}

TEST_F(QvAccountTest, TheForcedFreeDiskAnswerEndsTheSyncWithTheClientsMessage) {
  A->SignIn(fLogin);
  int exit = -1;
  const QJsonObject answer = A->Run({QStringLiteral("sync")}, &exit, nullptr,
                                    {QStringLiteral("--free-disk"), QStringLiteral("short")});
  EXPECT_EQ(exit, 1);
  EXPECT_EQ(answer.value(u"outcome").toString(), QStringLiteral("error"));
  EXPECT_EQ(answer.value(u"errorCode").toInt(), 1001);
  EXPECT_EQ(answer.value(u"summary").toString(), QStringLiteral("本地磁盘空间不足"));
  EXPECT_TRUE(A->Sync()) << "off unless given";
}

// A sync asked for while a run is out is the client's sync request: the run
// is older than three seconds (as the clock makes it), so it is stopped and
// a new run carries the work.  Each sync answers for its own run.
TEST_F(QvAccountTest, ASyncDuringALateRunReplacesIt) {
  A->SignIn(fLogin);
  A->Ok({QStringLiteral("note-new"), QStringLiteral("held"), QStringLiteral("--body"),
         QStringLiteral("<p>held</p>")});
  sService->AddFault({{"device", "dev-a"}, {"path", "^/v2/note$"}, {"nth", 1}, {"hang", true}});
  Script script(*A);
  script.Send(QStringLiteral("@first sync"));
  ASSERT_TRUE(qvtest::waitUntil(HungOne, std::chrono::seconds(30)));
  script.Send(QStringLiteral("clock-offset 10"));
  script.Send(QStringLiteral("@second sync"));
  EXPECT_EQ(script.Answer(QStringLiteral("first")).value(u"outcome").toString(),
            QStringLiteral("stopped"))
      << script.Raw.toStdString();
  EXPECT_EQ(script.Answer(QStringLiteral("second")).value(u"outcome").toString(),
            QStringLiteral("ok"))
      << script.Raw.toStdString();
  EXPECT_EQ(script.Finish(), 0);
  EXPECT_EQ(ServiceNotes().size(), 1u);
}

// The dump lists the tag categories each client filed its notes under.  A
// tag cut at its length limit just after a blank keeps its name from round
// to round: the text the client keeps, the service, both clients and the
// next round all hold the same.
TEST_F(QvAccountTest, TheDumpShowsTheTagCategories) {
  A->SignIn(fLogin);
  B->SignIn(fLogin);
  const QString id = A->Ok({QStringLiteral("note-new"), QStringLiteral("tagged")})
                         .value(u"note")[u"globalId"]
                         .toString();
  EXPECT_EQ(
      A->Ok({QStringLiteral("note-tag"), id, QStringLiteral("red,blue, abcdefghijklmnopqrs tuv")})
          .value(u"tags")
          .toString(),
      QStringLiteral("red,blue,abcdefghijklmnopqrs"));
  const QStringList names{QStringLiteral("abcdefghijklmnopqrs"), QStringLiteral("blue"),
                          QStringLiteral("red")};
  auto serviceTags = [&] {
    QStringList tags;
    for (const auto &[serviceId, note] : ServiceNotes())
      for (const QJsonValue &tag : note[u"tags"].toArray())
        tags << tag.toString();
    tags.sort();
    return tags;
  };
  ASSERT_TRUE(A->Sync());
  EXPECT_EQ(serviceTags(), names);
  ASSERT_TRUE(B->Sync());
  B->Ok({QStringLiteral("note-title"), id, QStringLiteral("edited")});
  ASSERT_TRUE(B->Sync());
  ASSERT_TRUE(A->Sync());
  EXPECT_EQ(serviceTags(), names) << "the next round";
  for (Client *client : {A.get(), B.get()}) {
    QMap<QString, QJsonArray> tags;
    for (const QJsonValue &tag : client->Dump()[u"tags"].toArray())
      tags[tag[u"name"].toString()] = tag[u"notes"].toArray();
    EXPECT_EQ(tags.keys(), names);
    for (const QJsonArray &notes : tags)
      EXPECT_EQ(notes, QJsonArray{id});
  }
}

} // namespace
