// Locking and unlocking a note through the account driver, killed (SIGKILL)
// between the writes each makes: after a lock has stored the row, after it
// has written the cipher body, and after an unlock has written the plain
// body.  Whatever the point, the next start shows the note whole: plain
// with its text, or locked and opened by its password to the same text.
// The bodies are HTML, plain text and an empty note's, none of which holds
// the cipher's form.
#include "qvaccountfixture.h"

namespace {

const QString kNotePassword = QStringLiteral("lock-pw-7");

class NoteLockKillTest : public QvAccountTest {
protected:
  bool Locked(const QString &ANote) {
    return A->Ok({QStringLiteral("body"), ANote}).value(u"encrypted").toBool();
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
      int exit = 0;
      qputenv("QV_KILL_POINT", kill.point);
      A->Run({kill.move, id, kNotePassword}, &exit);
      qunsetenv("QV_KILL_POINT");
      ASSERT_EQ(exit, -1) << "the move ended without reaching its kill point";
      if (Locked(id))
        A->Ok({unlock, id, kNotePassword});
      EXPECT_EQ(A->Body(id), stored);
    }
  }
}

} // namespace
