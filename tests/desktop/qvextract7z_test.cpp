/*
 * Checks the 7z extractor with archives that the tests write, damage or build byte by byte.
 * ExtractFixture gives each test its own folder with an archive path and a target, and extract()
 * runs Extract7ZArchive on the two. Many tests pin down one rule: a run that fails leaves the
 * files in the target as they were, even where good entries come before the bad one. Crafted7z and
 * its two helpers build archives whose headers make false or excessive claims.
 */
#include "desktop/qvextract7z.h"

#include "testarchive.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using qvtest::ArchiveItem;

namespace {

struct ExtractFixture : ::testing::Test {
  QString base = qvtest::makeTempDir(QStringLiteral("extract"));
  QString target = base + QStringLiteral("/target/");
  QString archive = base + QStringLiteral("/pack.7z");

  // Pass a job to look at its counts and error text afterwards; without one only the code comes
  // back. The final false asks for a real run, not test mode.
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
  // 0444 must arrive without write bits, and 04755 without its set-user-id bit, which the mask
  // 07000 covers along with set-group-id and sticky.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target + "ro.txt").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(::stat(QFile::encodeName(target + "setid").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
  // All four entries are listed, but the folder d does not count as a written file.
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
  // Four bytes replace four bytes, so only the file time, now instead of 1500000000, tells this
  // file from the archive's entry.
  ASSERT_TRUE(qvtest::writeAll(target + "equalsize", "wxyz"));
  TExtract7Z third;
  ASSERT_EQ(extract(&third), extractOK);
  EXPECT_EQ(third.WrittenFiles, 2);
  EXPECT_EQ(read("bigger"), "12345678");
  EXPECT_EQ(read("equalsize"), "abcd");
}

// The bad entry follows a good one, and first.txt must not appear either, so the entries have to
// be judged before the first file lands. Seen from base/target/, a/../../escaped leads to
// base/escaped. The last entry, l/x, would go through the link l into the outside folder if that
// link were made.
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

// Here the entry's name stays inside the target and the link is already on disk: following it
// would put sub/x at outside/x. A check of names alone cannot notice this.
TEST_F(ExtractFixture, AFolderLinkPlantedInTheTargetIsNotFollowed) {
  const QString outside = base + QStringLiteral("/outside");
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_TRUE(QFile::link(outside, target + "sub"));
  ASSERT_TRUE(qvtest::writeArchive(archive, {{"sub/x", "through"}}));
  EXPECT_EQ(extract(), extractUnsafeEntry);
  EXPECT_TRUE(QDir(outside).isEmpty());
}

// The usual reflected CRC-32, one bit at a time: it starts with all ones and is complemented at
// the end, so empty data gives 0.
uint32_t Crc32(const QByteArray &AData) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : AData) {
    crc ^= uint8_t(c);
    // 0u - 1u is all ones and 0u - 0u is zero, so the polynomial is applied exactly when the bit
    // shifted out is set, without a branch.
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Lowest byte first: 100000000 is 0x05F5E100, so with four bytes it gives 00 E1 F5 05. ABytes must
// not exceed 8, because a shift by 64 or more is undefined.
QByteArray LittleEndian(uint64_t AValue, int ABytes) {
  QByteArray bytes;
  for (int i = 0; i < ABytes; ++i)
    bytes += char((AValue >> (8 * i)) & 0xFF);
  return bytes;
}

// A 7z archive whose checksums all hold, with AHeader right after the start
// header (its place and size as given, when given).
QByteArray Crafted7z(const QByteArray &AHeader, uint64_t AOffset = 0,
                     std::optional<uint64_t> ASize = std::nullopt) {
  // These 20 bytes hold the header's offset, size and checksum. The checksum is taken over AHeader
  // itself even when the offset or size passed in is false.
  const QByteArray start = LittleEndian(AOffset, 8) +
                           LittleEndian(ASize.value_or(AHeader.size()), 8) +
                           LittleEndian(Crc32(AHeader), 4);
  // The explicit length 8 keeps the zero byte, which would otherwise end the text. With the
  // checksum and the 20 bytes of `start`, the header follows after 8 + 4 + 20 = 32 bytes.
  return QByteArray("7z\xBC\xAF\x27\x1C\x00\x04", 8) + LittleEndian(Crc32(start), 4) + start +
         AHeader;
}

// The reader allocates what a header names before it checks it: a header
// that names more entries than it has bytes, an encoded header that would
// unpack to gigabytes, or a header outside the file is refused before the
// reader sees it, and nothing lands.
TEST_F(ExtractFixture, AHeaderThatAsksForMoreThanItHoldsIsRefused) {
  const QByteArray manyEntries =
      QByteArray("\x01\x05\xF0", 3) + LittleEndian(100000000, 4) + QByteArray("\x00\x00", 2);
  const QByteArray hugeHeader =
      QByteArray("\x17\x06\x00\x01\x09\x05\x00\x07\x0B\x01\x00\x01\x23\x03\x01\x01\x05", 17) +
      QByteArray("\x5D\x00\x00\x10\x00\x0C\xF0", 7) + LittleEndian(1u << 30, 4) +
      QByteArray("\x00\x00", 2);
  // The last size tests for overflow: UINT64_MAX - 8 plus the 32 bytes before the header wraps
  // around to 23 in 64 bits, which is less than the 41 bytes of the file. A check built on that
  // plain sum would let the header pass.
  const struct {
    const char *What;
    QByteArray Archive;
    const char *Why;
  } cases[] = {
      {"a hundred million entries", Crafted7z(manyEntries), "asks for more than it can hold"},
      {"a header unpacking to 1 GiB", Crafted7z(hugeHeader), "asks for more than it can hold"},
      {"a header past the end", Crafted7z(manyEntries, uint64_t(1) << 62), "lies outside the file"},
      {"a header longer than the file", Crafted7z(manyEntries, 0, UINT64_MAX - 8),
       "lies outside the file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(qvtest::writeAll(archive, c.Archive));
    TExtract7Z job;
    EXPECT_EQ(extract(&job), extractOpenFailed);
    EXPECT_TRUE(job.ErrorText.contains(QLatin1String(c.Why))) << job.ErrorText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target) && !QDir(target).isEmpty());
  }
}

// Only the second file is damaged, yet the intact first one must not replace its old copy either,
// so no file may move into place until all are unpacked. The damage may show as a checksum error
// or a data error; both are accepted.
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
  // Each case starts from a target with a non-empty folder and an old file, and just these two may
  // remain: no first.txt and no staging folder. The names of 300 characters exceed the 255 bytes
  // that common Linux file systems allow for one name.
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
  // Calls the extractor directly, since extract() would fill in the target.
  TExtract7Z noTarget;
  noTarget.ArchiveFile = archive;
  EXPECT_EQ(Extract7ZArchive(noTarget, false), extractOutputFailed);

  // A staging folder of an interrupted run goes.
  ASSERT_TRUE(QDir().mkpath(target + ".qvunpack-old1/x"));
  ASSERT_EQ(extract(), extractOK);
  EXPECT_FALSE(QFileInfo::exists(target + ".qvunpack-old1"));
}

// Passing true selects test mode, in which not even the target folder is created.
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
  // Mode 0777 on the folder lets other users replace the archive, whatever the mode of the file
  // itself. With 0700 the same archive is accepted further down.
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
