// Named mutexes across processes and within one, release when the holder ends,
// and names that are refused.
#include "platform/namedmutex.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using qvplatform::NamedMutex;

namespace {

// Runs `body` in a child process and returns its exit code (-1 when it did
// not exit normally).  The child never returns into GoogleTest.
template <typename Body> int inChild(Body body) {
  // The child leaves through _exit, which skips the exit handlers and stream buffers copied from
  // the parent; otherwise buffered test output could be printed twice.
  const pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(body());
  int status = 0;
  // The order matters: waitpid is not reached after a failed fork, and status is looked at only
  // once this child was reaped. A child killed by a signal gives -1.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// The result travels as an exit status, which keeps only the low 8 bits, so the enum values have
// to fit in 0 to 255.
int childTries(const QString &name) {
  return inChild([&] { return static_cast<int>(NamedMutex(name).tryAcquire()); });
}

} // namespace

TEST(NamedMutex, SecondProcessSeesTheNameTakenUntilReleased) {
  NamedMutex mutex(QStringLiteral("QVFinderMutex"));
  ASSERT_EQ(mutex.tryAcquire(), NamedMutex::Result::Acquired);
  EXPECT_EQ(childTries(QStringLiteral("QVFinderMutex")),
            static_cast<int>(NamedMutex::Result::HeldElsewhere));
  EXPECT_EQ(childTries(QStringLiteral("OtherName")),
            static_cast<int>(NamedMutex::Result::Acquired));

  mutex.release();
  EXPECT_EQ(childTries(QStringLiteral("QVFinderMutex")),
            static_cast<int>(NamedMutex::Result::Acquired));
}

TEST(NamedMutex, HolderThatEndsFreesTheName) {
  // The child sends 'y' or 'n' through toParent and then waits on toChild. So it has the lock
  // before the parent tries, and still lives while the parent is refused.
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    NamedMutex held(QStringLiteral("single"));
    const char ok = held.tryAcquire() == NamedMutex::Result::Acquired ? 'y' : 'n';
    char go = 0;
    const bool talked = ::write(toParent[1], &ok, 1) == 1 && ::read(toChild[0], &go, 1) == 1;
    ::_exit(talked ? 0 : 1); // ends without releasing: the kernel must drop the lock
  }
  ASSERT_GT(pid, 0);
  char ok = 0;
  ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  NamedMutex mine(QStringLiteral("single"));
  EXPECT_EQ(mine.tryAcquire(), NamedMutex::Result::HeldElsewhere);
  EXPECT_FALSE(mine.isHeld());

  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int status = 0;
  // The child must be reaped before the next try: until it has ended, the kernel may not have
  // dropped its lock yet.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(mine.tryAcquire(), NamedMutex::Result::Acquired);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
    ::close(fd);
}

TEST(NamedMutex, TwoObjectsInOneProcessExcludeEachOther) {
  // Locks owned by a whole process, such as fcntl's F_SETLK, would not conflict between these two
  // objects.
  NamedMutex a(QStringLiteral("same"));
  NamedMutex b(QStringLiteral("same"));
  ASSERT_EQ(a.tryAcquire(), NamedMutex::Result::Acquired);
  EXPECT_EQ(b.tryAcquire(), NamedMutex::Result::HeldElsewhere);
}

TEST(NamedMutex, NamesThatAreNotPlainFileNamesFail) {
  for (const char *bad : {"", ".", "..", "../escape", "a/b"}) {
    NamedMutex m{QString::fromLatin1(bad)};
    EXPECT_EQ(m.tryAcquire(), NamedMutex::Result::Failed) << bad;
    EXPECT_FALSE(m.errorString().isEmpty());
  }
}
