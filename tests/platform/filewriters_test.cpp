// Write descriptors of any process on a file: writers count, readers do not.
#include "platform/filewriters.h"

#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The descriptors under test belong to the test process itself, so the caller's own handles count
// as well.
TEST(FileWritersTest, OnlyAnOpenWriteDescriptorCounts) {
  const QString path = qvtest::makeTempDir() + "/doc.txt";
  EXPECT_FALSE(qvplatform::IsFileOpenForWriting(path)) << "no file";
  {
    // The inner scope ends the writer: the QFile destructor closes the descriptor before the next
    // check.
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("part");
    EXPECT_TRUE(qvplatform::IsFileOpenForWriting(path));
  }
  EXPECT_FALSE(qvplatform::IsFileOpenForWriting(path));
  QFile reader(path);
  ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
  EXPECT_FALSE(qvplatform::IsFileOpenForWriting(path)) << "a reader is no writer";
  // The reader is still open here, so the answer must change because of the read-write descriptor
  // alone.
  QFile both(path);
  ASSERT_TRUE(both.open(QIODevice::ReadWrite));
  EXPECT_TRUE(qvplatform::IsFileOpenForWriting(path));
}

TEST(FileWritersTest, AnyDescriptorCountsAsHeld) {
  const QString path = qvtest::makeTempDir() + "/doc.txt";
  EXPECT_FALSE(qvplatform::IsFileOpenByAnyProcess(path)) << "no file";
  QFile writer(path);
  ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
  // Opening created the file and closing leaves it without a descriptor, a different case from the
  // missing file above.
  writer.close();
  EXPECT_FALSE(qvplatform::IsFileOpenByAnyProcess(path));
  QFile reader(path);
  ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
  EXPECT_TRUE(qvplatform::IsFileOpenByAnyProcess(path));
}

TEST(FileWritersTest, AtomicWriteReplacesWholeAndPrivateAndFailsCleanly) {
  const QString dir = qvtest::makeTempDir();
  const QString path = dir + "/settings.ini";
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    // The old file is made readable by others so that the check below can tell whether the new one
    // takes over its mode.
    ASSERT_TRUE(old.setPermissions(old.permissions() | QFileDevice::ReadOther));
  }
  ASSERT_TRUE(qvplatform::WriteFileAtomically(path, "new"));
  QFile back(path);
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), QByteArray("new"));
  // The user bits are masked out because Qt derives them from the current user's access, on top of
  // the owner bits.
  EXPECT_EQ(back.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            qvplatform::OwnerOnlyPermissions);

  // A wider mode has to be asked for explicitly.
  const auto shared = qvplatform::OwnerOnlyPermissions | QFileDevice::ReadOther;
  ASSERT_TRUE(qvplatform::WriteFileAtomically(path, "for all", shared));
  EXPECT_TRUE(QFile(path).permissions() & QFileDevice::ReadOther);

  QString error;
  // The parent folder does not exist, so the write must fail and name the path in the error text.
  EXPECT_FALSE(qvplatform::WriteFileAtomically(dir + "/missing/x.ini", "x",
                                               qvplatform::OwnerOnlyPermissions, &error));
  EXPECT_TRUE(error.contains("missing/x.ini")) << qPrintable(error);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"settings.ini"}) << "no temporary left";
}

} // namespace
