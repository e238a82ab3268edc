// Locking and unlocking a note through the account driver, killed (SIGKILL)
// between the writes each makes: after a lock has stored the row, after it
// has written the cipher body, and after an unlock has written the plain
// body.  Whatever the point, the next start shows the note whole: plain
// with its text, or locked and opened by its password to the same text.
// The bodies are HTML, plain text and an empty note's, and plain bodies
// that are themselves upper-case hex of the cipher's form (a checksum kept
// as a note): whether a body is cipher is what its file records, so those
// too come back plain, and the service's record of each is what the note
// is: plain text sent plain, a locked note's body only as its cipher.
#include "qvaccountfixture.h"

#include <QCryptographicHash>

#include <random>

namespace {

const QString kNotePassword = QStringLiteral("lock-pw-7");

// Plain bodies of the cipher's form: upper-case hex, whole 8-byte blocks,
// at least the blocks a cipher's marker fills.  Two checksums a person
// would paste, and random ones of other lengths.
QStringList CipherShapedBodies() {
  const QByteArray seed("a note that only holds a checksum");
  QStringList bodies{
      QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex())
          .toUpper(),
      QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha512).toHex())
          .toUpper()};
  std::mt19937 random(20261217);
  for (int i = 0; i < 2; ++i) {
    QString hex;
    const int blocks = std::uniform_int_distribution<int>(4, 40)(random);
    for (int digit = 0; digit < blocks * 16; ++digit)
      hex += QLatin1Char("0123456789ABCDEF"[std::uniform_int_distribution<int>(0, 15)(random)]);
    bodies << hex;
  }
  return bodies;
}

class NoteLockKillTest : public QvAccountTest {
protected:
  bool Locked(const QString &ANote) {
    return A->Ok({QStringLiteral("body"), ANote}).value(u"encrypted").toBool();
  }
  // Runs AMove on ANote in a process killed at APoint.
  void KilledMove(const QString &AMove, const QString &ANote, const char *APoint) {
    int exit = 0;
    qputenv("QV_KILL_POINT", APoint);
    A->Run({AMove, ANote, kNotePassword}, &exit);
    qunsetenv("QV_KILL_POINT");
    ASSERT_EQ(exit, -1) << "the move ended without reaching its kill point";
  }
  // The service's record of the note titled ATitle.
  QJsonObject ServiceNote(const QString &ATitle) {
    for (const auto &[id, note] : ServiceNotes())
      if (note[u"title"].toString() == ATitle)
        return note;
    return {};
  }
};

TEST_F(NoteLockKillTest, AKilledLockOrUnlockLeavesTheNoteWhole) {
  A->SignIn(fLogin);
  const QString lock = QStringLiteral("note-lock");
  const QString unlock = QStringLiteral("note-unlock");
  const struct {
    const char *point;
    const QString &move;
  } kills[] = {{"note-lock-row", lock}, {"note-lock-body", lock}, {"note-unlock-body", unlock}};
  const QString bodies[] = {QStringLiteral("<p>私人 text that must survive</p>"),
                            QStringLiteral("plain words, no markup"), QString()};
  for (const QString &text : bodies) {
    SCOPED_TRACE(text.toStdString());
    const QString id =
        A->Ok({QStringLiteral("note-new"), QStringLiteral("Diary"), QStringLiteral("--body"), text})
            .value(u"note")[u"globalId"]
            .toString();
    const QString stored = A->Body(id); // an empty body is stored as a blank
    for (const auto &kill : kills) {
      SCOPED_TRACE(kill.point);
      if (Locked(id) != (kill.move == unlock))
        A->Ok({kill.move == lock ? unlock : lock, id, kNotePassword});
      KilledMove(kill.move, id, kill.point);
      if (Locked(id))
        A->Ok({unlock, id, kNotePassword});
      EXPECT_EQ(A->Body(id), stored);
    }
  }
}

} // namespace

// A lock killed after its row, or an unlock killed after its plain body,
// leaves a plain body under a row that says "locked": the next start keeps
// the note unlocked with its text, and the sync sends that text plain.  A
// lock killed after its cipher body keeps the note locked, and the service
// gets the cipher, never the plain text.
TEST_F(NoteLockKillTest, APlainBodyOfTheCiphersFormComesBackPlain) {
  A->SignIn(fLogin);
  const QString lock = QStringLiteral("note-lock");
  const QString unlock = QStringLiteral("note-unlock");
  const QStringList bodies = CipherShapedBodies();
  for (int i = 0; i < bodies.size(); ++i) {
    const QString &text = bodies[i];
    SCOPED_TRACE(text.toStdString());
    const QString title = QStringLiteral("Checksum %1").arg(i);
    const QString id = A->Ok({QStringLiteral("note-new"), title, QStringLiteral("--body"), text})
                           .value(u"note")[u"globalId"]
                           .toString();
    for (const char *point : {"note-lock-row", "note-unlock-body"}) {
      SCOPED_TRACE(point);
      const bool unlocking = std::string(point) == "note-unlock-body";
      if (unlocking)
        A->Ok({lock, id, kNotePassword});
      KilledMove(unlocking ? unlock : lock, id, point);
      EXPECT_FALSE(Locked(id)) << "a plain body stays locked for good";
      EXPECT_EQ(A->Body(id), text);
      ASSERT_TRUE(A->Sync());
      const QJsonObject service = ServiceNote(title);
      EXPECT_FALSE(service[u"encrypted"].toBool());
      EXPECT_EQ(service[u"content"].toString(), text);
    }
    KilledMove(lock, id, "note-lock-body");
    ASSERT_TRUE(A->Sync());
    const QJsonObject service = ServiceNote(title);
    EXPECT_TRUE(service[u"encrypted"].toBool());
    EXPECT_NE(service[u"content"].toString(), text) << "the plain text went up as a cipher";
    A->Ok({unlock, id, kNotePassword});
    EXPECT_EQ(A->Body(id), text);
  }
}
