// Write descriptors of any process on a file: writers count, readers do not.
#include "platform/filewriters.h"

#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(FileWritersTest, OnlyAnOpenWriteDescriptorCounts) {
  const QString path = qvtest::makeTempDir() + "/doc.txt";
  EXPECT_FALSE(qvplatform::IsFileOpenForWriting(path)) << "no file";
  {
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("part");
    EXPECT_TRUE(qvplatform::IsFileOpenForWriting(path));
  }
  EXPECT_FALSE(qvplatform::IsFileOpenForWriting(path));
  QFile reader(path);
  ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
  EXPECT_FALSE(qvplatform::IsFileOpenForWriting(path)) << "a reader is no writer";
  QFile both(path);
  ASSERT_TRUE(both.open(QIODevice::ReadWrite));
  EXPECT_TRUE(qvplatform::IsFileOpenForWriting(path));
}

} // namespace
