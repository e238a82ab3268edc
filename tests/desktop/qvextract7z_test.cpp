#include "desktop/qvextract7z.h"

#include "testarchive.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using qvtest::ArchiveItem;

namespace {

struct ExtractFixture : ::testing::Test {
  QString base = qvtest::makeTempDir(QStringLiteral("extract"));
  QString target = base + QStringLiteral("/target/");
  QString archive = base + QStringLiteral("/pack.7z");

  int32_t extract(TExtract7Z *job = nullptr) {
    TExtract7Z local;
    TExtract7Z &j = job ? *job : local;
    j.ArchiveFile = archive;
    j.ExtractDir = target;
    return Extract7ZArchive(j, false);
  }
  QByteArray read(const QString &rel) { return qvtest::readAll(target + rel); }
};

TEST_F(ExtractFixture, UnpacksFilesFoldersTimesAndModes) {
  ASSERT_TRUE(
      qvtest::writeArchive(archive, {{"d", {}, ArchiveItem::Folder},
                                     {"a/b.txt", "bee", ArchiveItem::File, 1500000000},
                                     {"ro.txt", "read only", ArchiveItem::File, 1500000000, 0444},
                                     {"setid", "x", ArchiveItem::File, 1500000000, 04755}}));
  TExtract7Z job;
  ASSERT_EQ(extract(&job), extractOK) << job.ErrorText.toStdString();
  EXPECT_TRUE(QFileInfo(target + "d").isDir());
  EXPECT_EQ(read("a/b.txt"), "bee");
  EXPECT_EQ(QFileInfo(target + "a/b.txt").lastModified().toSecsSinceEpoch(), 1500000000);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target + "ro.txt").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(::stat(QFile::encodeName(target + "setid").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
  EXPECT_EQ(job.ExtractFiles.size(), 4);
  EXPECT_EQ(job.WrittenFiles, 3);
  // No staging folder stays behind.
  EXPECT_EQ(QDir(target).entryList({".qvunpack-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
}

TEST_F(ExtractFixture, SkipsUnchangedFilesAndReplacesChangedOnes) {
  ASSERT_TRUE(
      qvtest::writeArchive(archive, {{"same", "1234", ArchiveItem::File, 1500000000},
                                     {"bigger", "12345678", ArchiveItem::File, 1500000000},
                                     {"equalsize", "abcd", ArchiveItem::File, 1500000000}}));
  ASSERT_EQ(extract(), extractOK);
  TExtract7Z again;
  ASSERT_EQ(extract(&again), extractOK);
  EXPECT_EQ(again.WrittenFiles, 0);

  // A different size, and the same size with another time: both replaced.
  ASSERT_TRUE(qvtest::writeAll(target + "bigger", "1"));
  ASSERT_TRUE(qvtest::writeAll(target + "equalsize", "wxyz"));
  TExtract7Z third;
  ASSERT_EQ(extract(&third), extractOK);
  EXPECT_EQ(third.WrittenFiles, 2);
  EXPECT_EQ(read("bigger"), "12345678");
  EXPECT_EQ(read("equalsize"), "abcd");
}

TEST_F(ExtractFixture, RefusesEntriesThatLeaveTheTarget) {
  const QString outside = base + QStringLiteral("/outside");
  ASSERT_TRUE(QDir().mkpath(outside));
  const struct {
    const char *name;
    ArchiveItem bad;
  } cases[] = {
      {"dot-dot", {"../escaped", "x"}},
      {"inner dot-dot", {"a/../../escaped", "x"}},
      {"absolute", {(outside + "/escaped").toUtf8(), "x"}},
      {"symlink out", {"l", outside.toUtf8(), ArchiveItem::Symlink}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(target).removeRecursively();
    ASSERT_TRUE(qvtest::writeArchive(archive, {{"first.txt", "good"}, c.bad, {"l/x", "through"}}));
    TExtract7Z job;
    EXPECT_EQ(extract(&job), extractUnsafeEntry) << job.ErrorText.toStdString();
    // Nothing was written, inside or out.
    EXPECT_FALSE(QFileInfo::exists(target + "first.txt"));
    EXPECT_FALSE(QFileInfo::exists(base + "/escaped"));
    EXPECT_TRUE(QDir(outside).isEmpty());
  }
}

TEST_F(ExtractFixture, AFolderLinkPlantedInTheTargetIsNotFollowed) {
  const QString outside = base + QStringLiteral("/outside");
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_TRUE(QFile::link(outside, target + "sub"));
  ASSERT_TRUE(qvtest::writeArchive(archive, {{"sub/x", "through"}}));
  EXPECT_EQ(extract(), extractUnsafeEntry);
  EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST_F(ExtractFixture, ADamagedArchiveReplacesNoGoodFile) {
  ASSERT_TRUE(qvtest::writeArchive(
      archive, {{"one", "first file's bytes"}, {"two", "SECOND-FILE-BYTES-TO-DAMAGE"}}));
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_TRUE(qvtest::writeAll(target + "one", "old one"));
  ASSERT_TRUE(qvtest::writeAll(target + "two", "old two"));
  ASSERT_TRUE(qvtest::damageFile(archive, "SECOND-FILE"));
  TExtract7Z job;
  EXPECT_NE(extract(&job), extractOK);
  EXPECT_TRUE(job.ErrCode == extractCrcError || job.ErrCode == extractDataError)
      << job.ErrCode << " " << job.ErrorText.toStdString();
  EXPECT_EQ(read("one"), "old one");
  EXPECT_EQ(read("two"), "old two");
}

TEST_F(ExtractFixture, APathConflictFailsTheRunBeforeAnythingChanges) {
  const struct {
    const char *name;
    std::vector<ArchiveItem> items;
    int32_t code;
  } cases[] = {
      {"a file the next entry needs as a folder",
       {{"first.txt", "good"}, {"a", "file"}, {"a/b", "x"}},
       extractUnsafeEntry},
      {"a folder named again as a file",
       {{"first.txt", "good"}, {"c/d", "x"}, {"c", "file"}},
       extractUnsafeEntry},
      {"a file over a folder of the target",
       {{"first.txt", "good"}, {"dir", "file"}},
       extractOutputFailed},
      {"a folder where the target has a file",
       {{"first.txt", "good"}, {"file/e", "x"}},
       extractUnsafeEntry},
      {"a folder name longer than the file system holds",
       {{"first.txt", "good"}, {QString(300, u'n') + "/x", "x"}},
       extractOutputFailed},
      {"a file name longer than the file system holds",
       {{"first.txt", "good"}, {QString(300, u'n'), "x"}},
       extractOutputFailed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(target).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(target + "dir/inner"));
    ASSERT_TRUE(qvtest::writeAll(target + "file", "old"));
    ASSERT_TRUE(qvtest::writeArchive(archive, c.items));
    TExtract7Z job;
    EXPECT_EQ(extract(&job), c.code) << job.ErrorText.toStdString();
    EXPECT_EQ(job.WrittenFiles, 0);
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"dir", "file"}));
    EXPECT_EQ(read("file"), "old");
  }
}

TEST_F(ExtractFixture, UnreadableArchiveMissingTargetAndStaleStaging) {
  ASSERT_TRUE(qvtest::writeAll(archive, "this is no archive at all"));
  EXPECT_EQ(extract(), extractOpenFailed);
  EXPECT_TRUE(QDir(target).isEmpty());

  // An empty target is an error, not the program's own folder.
  ASSERT_TRUE(qvtest::writeArchive(archive, {{"f", "x"}}));
  TExtract7Z noTarget;
  noTarget.ArchiveFile = archive;
  EXPECT_EQ(Extract7ZArchive(noTarget, false), extractOutputFailed);

  // A staging folder of an interrupted run goes.
  ASSERT_TRUE(QDir().mkpath(target + ".qvunpack-old1/x"));
  ASSERT_EQ(extract(), extractOK);
  EXPECT_FALSE(QFileInfo::exists(target + ".qvunpack-old1"));
}

TEST_F(ExtractFixture, TestModeReadsButWritesNothing) {
  ASSERT_TRUE(qvtest::writeArchive(archive, {{"f", "bytes"}}));
  TExtract7Z job;
  job.ArchiveFile = archive;
  job.ExtractDir = target;
  EXPECT_EQ(Extract7ZArchive(job, true), extractOK);
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(ExtractFixture, ArchivesFromFoldersOthersCanWriteAreRefused) {
  ASSERT_TRUE(qvtest::writeArchive(archive, {{"f", "bytes"}}));
  ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0777), 0);
  EXPECT_FALSE(IsTrustedArchiveSource(archive));
  EXPECT_EQ(ExtractArchiveToFolder(nullptr, archive, target), extractUntrustedSource);
  EXPECT_FALSE(QFileInfo::exists(target + "f"));

  ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0700), 0);
  EXPECT_TRUE(IsTrustedArchiveSource(archive));
  EXPECT_EQ(ExtractArchiveToFolder(nullptr, archive, target), extractOK);
  EXPECT_EQ(read("f"), "bytes");
}

} // namespace
