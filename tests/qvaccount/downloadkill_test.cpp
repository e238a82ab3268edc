// Rows a killed process leaves behind, and notes made after the restart.
//
// A sync is killed (SIGKILL) at each step of a note's download: after the
// note was filed in memory with its attachment rows, after the bodies of its
// batch were published, and after its rows were committed.  B makes notes
// with a file each and syncs; A's first sync dies at the step.  On disk no
// attachment row is without its note; A is started again and makes notes of
// its own, each with a file of its own, and none of them carries a file it
// was not given (an id of the dead download handed out again would take
// over that download's attachment rows); no attachment belongs to two
// notes, and once both clients have synced A, B and the service hold the
// same notes with the same files.
//
// The same holds when the note's upload meets another client's change and
// the client keeps both texts: A is killed once it has decided, before any
// row of the decision is known to be written.  The new note that holds the
// service's text has the shared file's row; that row and the note's own
// commit together or not at all.
//
// An attachment row whose note has no row (left by a process of an older
// build, or a writer killed in a path that writes the rows apart) is
// removed by the next start, and the next new note does not take it over.
#include "qvaccountfixture.h"

#include "base/db/sqlite3wrap.h"

#include <sqlite3.h>

#include <set>

namespace {

constexpr int kNotesOfB = 6;

const QString kOrphanRows =
    QStringLiteral("select count(*) from Attachments where NoteID not in (select id from Notes)");

class LeftoverRowsTest : public QvAccountTest {
protected:
  void SetUp() override {
    QvAccountTest::SetUp();
    fFiles = qvtest::makeTempDir(QStringLiteral("files"));
  }

  // A file with bytes of its own; its checksum.
  QString MakeFile(const QString &AName, QString &AChecksum) {
    return WriteFile(fFiles + u'/' + AName + QStringLiteral(".bin"),
                     (AName + QStringLiteral(" holds this")).toUtf8().repeated(50), AChecksum);
  }

  // Notes made by AClient's process (signed in first and synced last when
  // asked), each with a file of its own; each file's checksum by its note's
  // global id.
  std::map<QString, QString> MakeNotesWithFiles(Client &AClient, const QString &APrefix,
                                                bool AFirstSession) {
    std::map<QString, QString> made;
    Script script(AClient);
    if (AFirstSession) {
      script.Send(QStringLiteral("@in signin %1 -").arg(fLogin));
      script.Send(kPassword);
    }
    for (int i = 0; i < kNotesOfB; ++i) {
      const QString title = APrefix + QString::number(i);
      script.Send(QStringLiteral("@n%1 note-new \"%2\" --body \"<p>%2</p>\"").arg(i).arg(title));
      const QString id =
          script.Answer(QStringLiteral("n%1").arg(i))[u"note"][u"globalId"].toString();
      QString sum;
      const QString file = MakeFile(title, sum);
      script.Send(QStringLiteral("@a%1 attach-add %2 \"%3\"").arg(i).arg(id, file));
      EXPECT_TRUE(script.Answer(QStringLiteral("a%1").arg(i))[u"ok"].toBool())
          << script.Raw.toStdString();
      made[id] = sum;
    }
    if (AFirstSession) {
      script.Send(QStringLiteral("@s sync"));
      EXPECT_EQ(script.Answer(QStringLiteral("s"))[u"outcome"].toString(), QStringLiteral("ok"));
    }
    EXPECT_EQ(script.Finish(), 0) << script.Raw.toStdString();
    return made;
  }

  // Each note of AMade holds its own file and no other; no attachment of
  // ANotes (note objects with their attachments) belongs to two notes.
  static void ExpectOwnFilesOnly(const std::map<QString, QJsonObject> &ANotes,
                                 const std::map<QString, QString> &AMade) {
    std::set<QString> owned;
    for (const auto &[id, note] : ANotes)
      for (const QJsonValue &attachment : note[u"attachments"].toArray())
        EXPECT_TRUE(owned.insert(attachment[u"globalId"].toString()).second)
            << "attachment " << attachment[u"globalId"].toString().toStdString()
            << " has two notes";
    for (const auto &[id, sum] : AMade) {
      ASSERT_TRUE(ANotes.count(id)) << id.toStdString();
      EXPECT_EQ(Checksums(ANotes.at(id)[u"attachments"].toArray()).join(u' ').toStdString(),
                sum.toStdString())
          << ANotes.at(id)[u"title"].toString().toStdString();
    }
  }

  static std::map<QString, QJsonObject> ByGlobalId(const QJsonArray &ANotes) {
    std::map<QString, QJsonObject> notes;
    for (const QJsonValue &note : ANotes)
      notes[note[u"globalId"].toString()] = note.toObject();
    return notes;
  }

  // AClient's objects database as the client left it on disk.
  static bool OpenObjectsDB(const Client &AClient, TSQLite3Database &ADB) {
    QDirIterator files(AClient.Data(), {QStringLiteral("Quivet.db")}, QDir::Files,
                       QDirIterator::Subdirectories);
    return files.hasNext() && ADB.Open(files.next(), SQLITE_OPEN_READWRITE);
  }
  // The number ASQL answers there (-1 when it cannot be read).
  static int64_t Count(const Client &AClient, const QString &ASQL) {
    TSQLite3Database db;
    if (!OpenObjectsDB(AClient, db))
      return -1;
    auto stat = db.Prepare(ASQL);
    return stat->Step() == SQLITE_ROW ? stat->ColumnInt64(0) : -1;
  }
  static void Execute(const Client &AClient, const QString &ASQL) {
    TSQLite3Database db;
    ASSERT_TRUE(OpenObjectsDB(AClient, db));
    ASSERT_TRUE(db.Execute(ASQL));
  }

  QString fFiles;
};

class DownloadKillTest : public LeftoverRowsTest,
                         public ::testing::WithParamInterface<const char *> {};

TEST_P(DownloadKillTest, NewNotesAfterTheRestartCarryOnlyTheirOwnFiles) {
  const std::map<QString, QString> fromB = MakeNotesWithFiles(*B, QStringLiteral("from B "), true);

  int exit = 0;
  qputenv("QV_KILL_POINT", GetParam());
  A->Run({}, &exit, nullptr, {}, (QStringLiteral("signin ") + fLogin + "\nsync\n").toUtf8());
  qunsetenv("QV_KILL_POINT");
  ASSERT_EQ(exit, -1) << "the sync ended without reaching its kill point";
  EXPECT_EQ(Count(*A, kOrphanRows), 0) << "attachment rows were committed without their note";

  const std::map<QString, QString> fromA = MakeNotesWithFiles(*A, QStringLiteral("from A "), false);
  ExpectOwnFilesOnly(ByGlobalId(A->Dump()[u"notes"].toArray()), fromA);

  EXPECT_TRUE(A->Sync());
  EXPECT_TRUE(B->Sync());
  ExpectAgreement();
  std::map<QString, QString> all = fromA;
  all.insert(fromB.begin(), fromB.end());
  const std::map<QString, QJsonObject> service = ByGlobalId(ServiceAccount()[u"notes"].toArray());
  EXPECT_EQ(service.size(), all.size());
  ExpectOwnFilesOnly(service, all);
}

INSTANTIATE_TEST_SUITE_P(Steps, DownloadKillTest,
                         ::testing::Values("download-note-filed", "download-bodies-published",
                                           "download-rows-committed"),
                         [](const ::testing::TestParamInfo<const char *> &AInfo) {
                           std::string name;
                           for (const char *c = AInfo.param; *c; ++c)
                             if (*c != '-')
                               name += *c;
                           return name;
                         });

TEST_F(LeftoverRowsTest, AKillAfterAnUploadConflictLeavesNoRowWithoutItsNote) {
  A->SignIn(fLogin);
  const QString shared = A->Ok({QStringLiteral("note-new"), QStringLiteral("Shared"),
                                QStringLiteral("--body"), QStringLiteral("<p>base</p>")})
                             .value(u"note")[u"globalId"]
                             .toString();
  QString sharedSum;
  A->Ok({QStringLiteral("attach-add"), shared, MakeFile(QStringLiteral("shared"), sharedSum)});
  ASSERT_TRUE(A->Sync());
  B->SignIn(fLogin);
  ASSERT_TRUE(B->Sync());
  A->Ok({QStringLiteral("note-body"), shared, QStringLiteral("--body"), QStringLiteral("<p>A's</p>")});
  B->Ok({QStringLiteral("note-body"), shared, QStringLiteral("--body"), QStringLiteral("<p>B's</p>")});

  // A's update waits on the service until B's has gone in, so that it meets
  // a version it has not seen.
  const int rule = sService->AddFault({{"device", "dev-a"},
                                       {"method", "POST"},
                                       {"path", "^/v1\\.2/note/"},
                                       {"nth", 1},
                                       {"hang", true}});
  qputenv("QV_KILL_POINT", "upload-conflict-decided");
  Script run(*A);
  qunsetenv("QV_KILL_POINT");
  run.Send(QStringLiteral("@s sync"));
  ASSERT_TRUE(qvtest::waitUntil(HungOne, std::chrono::seconds(30)));
  ASSERT_TRUE(B->Sync());
  sService->Control("POST", QStringLiteral("/control/release?id=%1").arg(rule));
  ASSERT_EQ(run.Finish(), -1) << "the sync ended without reaching its kill point: "
                              << run.Raw.toStdString();
  EXPECT_EQ(Count(*A, kOrphanRows), 0) << "attachment rows were committed without their note";

  const std::map<QString, QString> fromA = MakeNotesWithFiles(*A, QStringLiteral("from A "), false);
  ExpectOwnFilesOnly(ByGlobalId(A->Dump()[u"notes"].toArray()), fromA);

  Converge();
  ExpectAgreement();
  std::map<QString, QString> all = fromA;
  all[shared] = sharedSum;
  const std::map<QString, QJsonObject> service = ByGlobalId(ServiceAccount()[u"notes"].toArray());
  ExpectOwnFilesOnly(service, all);
  QStringList texts;
  for (const auto &[id, note] : service)
    texts << note[u"content"].toString();
  EXPECT_TRUE(texts.contains(QStringLiteral("<p>A's</p>"))) << texts.join(u',').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("<p>B's</p>"))) << texts.join(u',').toStdString();
}

TEST_F(LeftoverRowsTest, AnAttachmentRowWithoutItsNoteIsRemovedNotTakenOver) {
  A->SignIn(fLogin);
  const int64_t first =
      A->Ok({QStringLiteral("note-new"), QStringLiteral("first")})[u"note"][u"localId"].toInteger();
  ASSERT_GT(first, 0);
  // Where the next new note's row would go, an attachment row of a note
  // that was never stored.
  Execute(*A, QStringLiteral("insert into Attachments (id,SyncOperation,RemoteID,RemoteVersion,"
                             "NoteID,Name,Type,Size,Url,Checksum,LocalSource,IsDeleted,"
                             "IsDataReady,IsDataChanged,CreatedTime,UpdatedTime,gi) values "
                             "(9000,4,'left-1','v1',%1,'left.bin',1,10,'https://x/left-1','','',"
                             "0,0,0,0,0,'left-1')")
                  .arg(first + 1));
  ASSERT_EQ(Count(*A, kOrphanRows), 1);

  const QJsonObject made = A->Ok({QStringLiteral("note-new"), QStringLiteral("second")});
  const QString second = made[u"note"][u"globalId"].toString();
  EXPECT_NE(made[u"note"][u"localId"].toInteger(), first + 1);
  EXPECT_EQ(Count(*A, kOrphanRows), 0);
  EXPECT_EQ(Count(*A, QStringLiteral("select count(*) from Attachments where id=9000")), 0);
  const std::map<QString, QJsonObject> notes = ByGlobalId(A->Dump()[u"notes"].toArray());
  ASSERT_TRUE(notes.count(second));
  EXPECT_TRUE(notes.at(second)[u"attachments"].toArray().isEmpty());
  // An attachment made now takes an id above the one removed.
  QString sum;
  const QJsonObject added =
      A->Ok({QStringLiteral("attach-add"), second, MakeFile(QStringLiteral("own"), sum)});
  EXPECT_GT(added[u"attachment"][u"localId"].toInteger(), 9000);
}

} // namespace
