// Account base: the lock state read back from the settings table.
#include "fakes_user.h"

#include <gtest/gtest.h>

// Runs the four combinations of lock call and stored checksum, each on a fresh fake user, and
// expects the lock to hold only when both are present.
TEST(QuivetUser, ALockWithoutAStoredPasswordCheckDoesNotSurviveARead) {
  const struct {
    bool locked;
    const char *checksum;
    bool answer;
    TLocalLockStatus after;
  } cases[] = {
      {false, "", false, lockNone},
      {false, "abc", false, lockNone},
      {true, "abc", true, locked},
      {true, "", false, lockNone},
  };
  for (const auto &c : cases) {
    FakeQuivetUser user(nullptr);
    user.SetChecksum(QString::fromLatin1(c.checksum));
    if (c.locked)
      user.LocalLock();
    // Asked before the status below, which must already agree: locked with an empty checksum
    // answers false, then reads lockNone.
    EXPECT_EQ(user.IsLocalLocked(), c.answer) << c.locked << c.checksum;
    EXPECT_EQ(user.LocalLockStatus(), c.after) << c.locked << c.checksum;
  }
}
