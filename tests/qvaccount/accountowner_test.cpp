// One process owns an account's data: a second one, started beside an owner
// that is making notes and attachments, is told and reads, writes and
// removes nothing.
//
// A data folder whose file system refuses the lock (preload/refuselocks.c
// interposed on the driver) is not opened either, whether the account is
// signed in there or was signed in before: the driver says why with its own
// exit code, and the account opens once the lock is taken again.  Nor is an
// account whose lock file cannot be made there, which is told apart from a
// disk without locks.
#include "qvaccountfixture.h"

namespace {

constexpr int kOwnersNotes = 40;
constexpr int kAttachments = 15;

// The body of the note made as number AIndex.
QString BodyOf(int AIndex) {
  return QStringLiteral("<p>body of note %1</p>").arg(AIndex);
}

} // namespace

class AccountOwnerTest : public QvAccountTest {
protected:
  // Opens the account beside the owner until the owner has answered ALast
  // (and at least three times): each open is refused with its own exit
  // code and says why.
  void OpenBesideUntil(Script &AOwner, const QString &ALast) {
    int opens = 0;
    while (opens < 3 || !AOwner.Answered(ALast, 0)) {
      int exit = -1;
      QString error;
      const QStringList command =
          opens % 2 ? QStringList{QStringLiteral("dump")}
                    : QStringList{QStringLiteral("note-new"), QStringLiteral("beside")};
      A->Run(command, &exit, &error);
      EXPECT_EQ(exit, 3) << error.left(300).toStdString();
      EXPECT_TRUE(error.contains(QLatin1String("open in another program")))
          << error.left(300).toStdString();
      ++opens;
    }
  }
};

TEST_F(AccountOwnerTest, ASecondProcessBesideNewNotesAndFilesIsToldAndLosesNothing) {
  A->SignIn(fLogin);
  const QString file = A->Data() + QStringLiteral("/picture.bin");
  {
    QFile picture(file);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(QByteArray(4000, 'p'));
  }
  Script owner(*A);
  owner.Send(QStringLiteral("@ready status"));
  ASSERT_TRUE(owner.Answer(QStringLiteral("ready"))[u"signedIn"].toBool())
      << owner.Raw.toStdString();

  for (int i = 0; i < kOwnersNotes; ++i)
    owner.Send(QStringLiteral("@n%1 note-new \"n%1\" --body \"%2\"").arg(i).arg(BodyOf(i)));
  OpenBesideUntil(owner, QStringLiteral("n%1").arg(kOwnersNotes - 1));
  QStringList ids;
  for (int i = 0; i < kOwnersNotes; ++i) {
    const QJsonObject answer = owner.Answer(QStringLiteral("n%1").arg(i));
    ASSERT_TRUE(answer[u"ok"].toBool()) << owner.Raw.toStdString();
    ids << QString::number(answer[u"note"][u"localId"].toInt());
  }

  for (int i = 0; i < kAttachments; ++i)
    owner.Send(QStringLiteral("@a%1 attach-add %2 \"%3\"").arg(i).arg(ids[i], file));
  OpenBesideUntil(owner, QStringLiteral("a%1").arg(kAttachments - 1));
  ASSERT_EQ(owner.Finish(), 0) << owner.Raw.toStdString();

  const std::map<QString, QJsonObject> notes = [this] {
    std::map<QString, QJsonObject> byTitle;
    for (const QJsonValue &note : A->Dump()[u"notes"].toArray())
      byTitle[note[u"title"].toString()] = note.toObject();
    return byTitle;
  }();
  for (int i = 0; i < kOwnersNotes; ++i) {
    const QString title = QStringLiteral("n%1").arg(i);
    ASSERT_TRUE(notes.count(title)) << title.toStdString();
    const QJsonObject &note = notes.at(title);
    EXPECT_EQ(note[u"bodySize"].toInt(), BodyOf(i).size()) << title.toStdString();
    const QJsonArray attachments = note[u"attachments"].toArray();
    ASSERT_EQ(attachments.size(), i < kAttachments ? 1 : 0) << title.toStdString();
    if (i < kAttachments) {
      EXPECT_TRUE(attachments[0][u"checksum"].isString()) << title.toStdString();
    }
  }
  EXPECT_EQ(notes.count(QStringLiteral("beside")), 0u);
}

namespace {

struct UnlockableCase {
  const char *Name;
  bool SignedInBefore;
};

class UnlockableFolderTest : public QvAccountTest,
                             public ::testing::WithParamInterface<UnlockableCase> {};

} // namespace

TEST_P(UnlockableFolderTest, TheAccountIsNotOpenedAndTheDriverSaysWhy) {
  if (GetParam().SignedInBefore) {
    A->SignIn(fLogin);
    A->Ok({QStringLiteral("note-new"), QStringLiteral("before")});
  }
  const QStringList command = GetParam().SignedInBefore
                                  ? QStringList{QStringLiteral("note-new"), QStringLiteral("refused")}
                                  : QStringList{QStringLiteral("signin"), fLogin};
  int exit = -1;
  QString error;
  qputenv("LD_PRELOAD", QVTEST_REFUSE_LOCKS);
  A->Run(command, &exit, &error);
  qunsetenv("LD_PRELOAD");
  EXPECT_EQ(exit, 4) << error.left(300).toStdString();
  EXPECT_TRUE(error.contains(QLatin1String("does not support file locks")))
      << error.left(300).toStdString();

  // The sign-in stands; the account opens where the lock is taken.
  QStringList titles;
  for (const QJsonValue &note : A->Dump()[u"notes"].toArray())
    titles << note[u"title"].toString();
  EXPECT_EQ(titles, GetParam().SignedInBefore ? QStringList{QStringLiteral("before")}
                                              : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Opens, UnlockableFolderTest,
                         ::testing::Values(UnlockableCase{"SignIn", false},
                                           UnlockableCase{"SignedInBefore", true}),
                         [](const ::testing::TestParamInfo<UnlockableCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// An account whose lock file cannot be opened (a read-only disk; here a
// folder in its place) is not opened, and the driver does not blame locks.
TEST_F(AccountOwnerTest, AnAccountWhoseLockFileCannotBeOpenedIsNotOpened) {
  A->SignIn(fLogin);
  A->Ok({QStringLiteral("note-new"), QStringLiteral("before")});
  const QStringList options = A->Options();
  QDirIterator found(options[options.indexOf(QStringLiteral("--data")) + 1],
                     {QStringLiteral("Quivet.lock")}, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(found.hasNext()) << "the signed-in account has its lock file";
  const QString lock = found.next();
  ASSERT_TRUE(QFile::remove(lock) && QDir().mkdir(lock));

  for (const QStringList &command : {QStringList{QStringLiteral("note-new"), QStringLiteral("refused")},
                                     QStringList{QStringLiteral("dump")}}) {
    int exit = -1;
    QString error;
    A->Run(command, &exit, &error);
    EXPECT_EQ(exit, 5) << error.left(300).toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("cannot be made or written")))
        << error.left(300).toStdString();
  }

  ASSERT_TRUE(QDir().rmdir(lock));
  QStringList titles;
  for (const QJsonValue &note : A->Dump()[u"notes"].toArray())
    titles << note[u"title"].toString();
  EXPECT_EQ(titles, QStringList{QStringLiteral("before")});
}
