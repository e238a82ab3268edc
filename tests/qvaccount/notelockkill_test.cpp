// Locking and unlocking a note through the account driver, killed (SIGKILL)
// at a moment drawn from a seed over the time one whole lock or unlock
// takes.  Whatever the moment, the next start shows the note whole: plain
// with its text, or locked and opened by its password to the same text.
// Each seed prints itself and its kill points.
#include "qvaccountfixture.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

const QString kNotePassword = QStringLiteral("lock-pw-7");
const QString kText = QStringLiteral("<p>私人 text that must survive</p>");

class NoteLockKillTest : public QvAccountTest, public ::testing::WithParamInterface<uint32_t> {
protected:
  // Runs ALine on a process of A that is ready; the microseconds until its
  // answer, or kills the process AKillAfterUs after sending it.
  int RunOrKill(const QString &ALine, int AKillAfterUs) {
    Script script(*A);
    script.Send(QStringLiteral("@r status"));
    EXPECT_TRUE(script.Answer(QStringLiteral("r")).value(u"ok").toBool());
    script.Send(QStringLiteral("@x ") + ALine);
    const auto start = std::chrono::steady_clock::now();
    if (AKillAfterUs >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(AKillAfterUs));
      script.Kill();
      return AKillAfterUs;
    }
    EXPECT_TRUE(script.Answer(QStringLiteral("x")).value(u"ok").toBool())
        << script.Raw.toStdString();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(script.Finish(), 0);
    return int(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  }

  bool Locked(const QString &ANote) {
    return A->Ok({QStringLiteral("body"), ANote}).value(u"encrypted").toBool();
  }
};

TEST_P(NoteLockKillTest, AKilledLockOrUnlockLeavesTheNoteWhole) {
  std::mt19937 random(GetParam());
  std::printf("note lock kill: seed %u\n", GetParam());
  A->SignIn(fLogin);
  const QString id =
      A->Ok({QStringLiteral("note-new"), QStringLiteral("Diary"), QStringLiteral("--body"), kText})
          .value(u"note")[u"globalId"]
          .toString();
  const QString lock = QStringLiteral("note-lock %1 %2").arg(id, kNotePassword);
  const QString unlock = QStringLiteral("note-unlock %1 %2").arg(id, kNotePassword);
  const int lockSpan = RunOrKill(lock, -1);
  const int unlockSpan = RunOrKill(unlock, -1);
  for (const bool locking : {true, false, true, false}) {
    if (Locked(id) != !locking)
      A->Ok(QStringList{locking ? QStringLiteral("note-unlock") : QStringLiteral("note-lock"), id,
                        kNotePassword});
    const int span = locking ? lockSpan : unlockSpan;
    const int killAfter = std::uniform_int_distribution<int>(0, span * 6 / 5)(random);
    std::printf("  %s killed %d us after it was sent (a whole one: %d us)\n",
                locking ? "lock" : "unlock", killAfter, span);
    RunOrKill(locking ? lock : unlock, killAfter);
    if (Locked(id))
      A->Ok({QStringLiteral("note-unlock"), id, kNotePassword});
    EXPECT_EQ(A->Body(id), kText) << (locking ? "lock" : "unlock") << " killed after " << killAfter
                                  << " us";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, NoteLockKillTest, ::testing::Values(3u, 17u, 29u, 41u));

} // namespace
