// Body drafts: a save takes a draft only for the same file, text and flag,
// so the stored body is always the save's; a draft no save takes leaves the
// target and its folder as they were; in a batch the draft publishes with
// the batch, not before.
#include "base/db/quivet_datafilestorage.h"
#include "base/files/quivet_utils.h"
#include "base/store/tqvnotecontentfiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// One row of the table: whether a body exists before the draft, and which save, if there is one,
// is made while the draft lives. The draft itself is the same in each case, the text "drafted"
// with the flag false, so a save matches it just when it goes to 7.db with that text and
// SaveEncrypted false.
struct TDraftCase {
  const char *Name;
  bool TargetExists;
  bool SaveSameFile;
  const char *SaveText; // nullptr: no save
  bool SaveEncrypted;
};

class NoteBodyDraftTest : public ::testing::TestWithParam<TDraftCase> {
protected:
  QString File(const char *AName) const { return fDir.filePath(QLatin1String(AName)); }
  // Hidden files are listed as well, so a temporary file left under a dot name would make the
  // comparison fail. QDir sorts by name unless told otherwise, which keeps the order of the result
  // fixed.
  QStringList Entries() const { return QDir(fDir.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir fDir;
};

TEST_P(NoteBodyDraftTest, TheStoredBodyIsTheSavesAndAnUntakenDraftLeavesNoTrace) {
  const TDraftCase &c = GetParam();
  const QString target = File("7.db");
  if (c.TargetExists) {
    ASSERT_TRUE(WriteNoteBodyFile(target, QStringLiteral("old"), false, nullptr));
  }
  {
    // The inner scope ends the draft's life before anything is read back, so the checks below see
    // the folder after the draft's destructor has run.
    TNoteBodyDraft draft(target, QStringLiteral("drafted"), false);
    if (c.SaveText) {
      QString error;
      ASSERT_TRUE(WriteNoteBodyFile(c.SaveSameFile ? target : File("8.db"),
                                    QString::fromUtf8(c.SaveText), c.SaveEncrypted, &error))
          << error.toStdString();
    }
  }
  const TNoteBodyRead body = ReadNoteBodyFile(target);
  // A save to 8.db, or no save, must leave 7.db as it was before the draft: "old" if it existed,
  // otherwise absent.
  const bool saved = c.SaveText && c.SaveSameFile;
  EXPECT_EQ(body.Exists, c.TargetExists || saved);
  if (body.Exists) {
    EXPECT_EQ(body.Text, saved ? QString::fromUtf8(c.SaveText) : QStringLiteral("old"));
  }
  if (saved) {
    // OtherFlag saves the drafted text with the other flag, so the text alone could not tell the
    // draft from the save; the flag in the file header can.
    EXPECT_EQ(QVReadDataFile(target).header.HeaderData.EncryptFlag, c.SaveEncrypted ? 1 : 0);
  }
  QStringList expected;
  if (body.Exists)
    expected << QStringLiteral("7.db");
  if (c.SaveText && !c.SaveSameFile)
    expected << QStringLiteral("8.db");
  EXPECT_EQ(Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoteBodyDraftTest,
                         ::testing::Values(TDraftCase{"TakenNew", false, true, "drafted", false},
                                           TDraftCase{"TakenOverOld", true, true, "drafted", false},
                                           TDraftCase{"OtherText", false, true, "edited", false},
                                           TDraftCase{"OtherTextOverOld", true, true, "edited",
                                                      false},
                                           TDraftCase{"OtherFlag", false, true, "drafted", true},
                                           TDraftCase{"OtherFile", false, false, "drafted", false},
                                           TDraftCase{"NoSave", false, true, nullptr, false},
                                           TDraftCase{"NoSaveOverOld", true, true, nullptr, false}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST(NoteBodyDraftBatchTest, ATakenDraftIsPublishedByTheBatchCommitOnly) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("9.db"));
  // The write below gets no batch argument. That this object is alive is what holds the file back
  // until Commit.
  TQVDataFileBatch batch;
  {
    TNoteBodyDraft draft(target, QStringLiteral("drafted"), false);
    EXPECT_EQ(NoteTextChecksum(QStringLiteral("drafted")), StringMD5Hex(QStringLiteral("drafted")));
    EXPECT_EQ(NoteTextChecksum(QStringLiteral("other")), StringMD5Hex(QStringLiteral("other")));
    ASSERT_TRUE(WriteNoteBodyFile(target, QStringLiteral("drafted"), false, nullptr));
  }
  EXPECT_FALSE(ReadNoteBodyFile(target).Exists);
  ASSERT_TRUE(batch.Commit());
  EXPECT_EQ(ReadNoteBodyFile(target).Text, QStringLiteral("drafted"));
}

} // namespace
