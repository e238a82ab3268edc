// Attachment store on a real account database: the add, read, replace and
// delete round trip across a reload, which rows load, the note's attachment
// mark, per-attachment errors for damaged or missing files, no new id while
// the database is closed, file names, and a thumbnail from an image.
#include "attachstore_fixture.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/model/qvbase_nodelist.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Runs a real attachment store against a test account and checks what it leaves behind in rows and
// files. AddAttach takes an attachment through the usual order: get an id, write the data file,
// save the row, link the node. The cases then look at the result through the same store, through a
// second store from Reopen, or through raw column values. Every attachment belongs to the one
// registered note, and the fixture's list and store are wound up before the objects they rest on
// go away.
class AttachStoreTest : public ::testing::Test {
protected:
  // The id is set before the note is registered. Rows that a case inserts by hand use the same 7
  // as their NoteID.
  AttachStoreTest() {
    note.BaseObj.ObjMemID = 7;
    objects.TestNotes().Register(&note);
    store->SetLocalMaxID(-1);
  }
  // This body runs before any member is destroyed, so the list is cleared and the store finalized
  // while the note and the objects still exist.
  ~AttachStoreTest() override {
    ClearAttachNodeList(list, true);
    store->Finalize();
  }

  // A stored attachment of `note` holding AData.
  PRT_Attach AddAttach(const QString &AName, const QByteArray &AData,
                       TAttachmentType AType = attAttachment) {
    PRT_Attach attach = store->NewAttach(&note, chgNew, 0);
    EXPECT_NE(attach, nullptr);
    attach->RemoteInfo.AttachName = AName;
    attach->RemoteInfo.AttachType = AType;
    // The size is filled in here by the caller. A reload later compares this number, for instance
    // 13 for "first content".
    attach->LocalInfo.LocalSize = static_cast<int32_t>(AData.size());
    // The file is written under the id from NewAttach, ahead of SaveChange, so the row is saved
    // when its data is already in place.
    EXPECT_TRUE(store->WriteAttachData(attach->BaseObj.ObjMemID, AData));
    store->SaveChange(nullptr, attach);
    AddAttachNode(list, attach);
    return attach;
  }

  // A new store on the same account, as after a restart.
  std::unique_ptr<TQVLocalAttachStore> Reopen() {
    // The new store shares the same objects and so the same database and folders, but none of the
    // first store's memory. The fixture's own store stays alive beside it.
    auto fresh = std::make_unique<TQVLocalAttachStore>(nullptr, &objects);
    fresh->SetLocalMaxID(-1);
    return fresh;
  }

  TRT_Note note;
  TAttachNodeList list;
  // Declared before the store, whose initializer takes its address. Members die in reverse order,
  // so the store goes first.
  AttachTestObjects objects;
  std::unique_ptr<TQVLocalAttachStore> store =
      std::make_unique<TQVLocalAttachStore>(nullptr, &objects);
};

TEST_F(AttachStoreTest, AddReadReplaceDeleteRoundTripSurvivesReload) {
  PRT_Attach attach = AddAttach(QStringLiteral("报告.doc"), QByteArray("first content"));
  const int32_t id = attach->BaseObj.ObjMemID;
  // Saving gives the attachment a store id equal to its memory id.
  EXPECT_EQ(attach->BaseObj.ObjStoreID, id);
  EXPECT_EQ(attach->BaseObj.DataChangeMode, chgNew) << "saving never changes the mode";
  attach->RemoteInfo.Url = QStringLiteral("https://x/y");
  store->SaveChange(nullptr, attach);
  // The mode is still chgNew at the second save, so the mode alone must not lead to a second
  // insert.
  EXPECT_EQ(objects.RowValue(id, "count(*)"), 1) << "the second save updates the same row";

  auto reloaded = Reopen();
  TAttachNodeList loaded;
  reloaded->LoadNoteValidAttachs(&note, &loaded);
  ASSERT_EQ(loaded.NodeCount, 1);
  PRT_Attach back = loaded.FirstAttach->Attach;
  EXPECT_EQ(back->BaseObj.ObjMemID, id);
  EXPECT_EQ(back->RemoteInfo.AttachName, QStringLiteral("报告.doc"));
  EXPECT_EQ(back->RemoteInfo.Url, QStringLiteral("https://x/y"));
  EXPECT_EQ(back->LocalInfo.LocalSize, 13);
  // Two saves have happened by now, yet the row still counts as a local creation and has not
  // turned into an update.
  EXPECT_EQ(back->LocalInfo.SyncOp, soLocalCreate);
  EXPECT_EQ(back->Global_ID, attach->Global_ID);
  // Times are in days, so 1.0 / 86400000 is one millisecond and the tolerance is two.
  EXPECT_NEAR(back->RemoteInfo.CreatedTime, attach->RemoteInfo.CreatedTime, 1.0 / 86400000 * 2);

  // Replace through the slots' devices, read back through them.
  PAttachFileAccess access = reloaded->CheckOutAttachFileAccess(back);
  QIODevice *writer = reloaded->OpenAttachWriter(access);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->write("second, "), 8);
  EXPECT_EQ(writer->write("longer content"), 14);
  // Closing the writer is what makes the 8 + 14 written bytes the attachment's content. It comes
  // before the reader is opened, which then sees all 22.
  reloaded->CloseAttachWriter(access);
  QIODevice *reader = reloaded->OpenAttachReader(access);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->readAll(), QByteArray("second, longer content"));
  // The reader is still open when the slot goes back, and check-in also sets the caller's pointer
  // to null.
  reloaded->CheckInAttachFileAccess(access);
  EXPECT_EQ(access, nullptr);

  // The path is taken before the delete, so the check afterwards needs neither the attachment nor
  // its row.
  const QString file = reloaded->GetAttachLocalUrl(id);
  ASSERT_TRUE(reloaded->CreateThumbForImageAttach(back) == false) << "not an image";
  // Deletion goes through SaveChange as well: chgDelete makes it remove both the data file and the
  // row. RowValue then reports -1 for the id.
  back->BaseObj.DataChangeMode = chgDelete;
  reloaded->SaveChange(nullptr, back);
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_EQ(objects.RowValue(id, "id"), -1);
  ClearAttachNodeList(loaded, true);

  // The deleted id is never handed out again, not even after a restart.
  auto restarted = Reopen();
  // The only row is gone, so the highest id among the remaining rows would no longer tell which
  // ids were used. The new id must still be larger.
  PRT_Attach next = restarted->NewAttach(&note, chgNew, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_GT(next->BaseObj.ObjMemID, id);
  // This attachment was never saved. Freeing it sets the caller's pointer to null.
  restarted->FreeAttach(nullptr, next);
  EXPECT_EQ(next, nullptr);
}

// A zero-byte file added through the writer slots, as the editor, the
// importer and a download add one.
TEST_F(AttachStoreTest, AClosedWriterWithoutBytesLeavesAnEmptyFileADroppedOneTheOldFile) {
  PRT_Attach empty = store->NewAttach(&note, chgNew, 0);
  ASSERT_NE(empty, nullptr);
  AddAttachNode(list, empty);
  PAttachFileAccess access = store->CheckOutAttachFileAccess(empty);
  ASSERT_NE(store->OpenAttachWriter(access), nullptr);
  // Closing without a single write still counts as a finished write and leaves a file of zero
  // bytes.
  store->CloseAttachWriter(access);
  store->CheckInAttachFileAccess(access);
  // Starts with other content, so the empty result shows that reading replaces the buffer even
  // when there are no bytes to read.
  QByteArray data("stale");
  EXPECT_TRUE(store->ReadAttachData(empty->BaseObj.ObjMemID, data));
  EXPECT_TRUE(data.isEmpty());
  const QString target = qvtest::makeTempDir() + "/empty.bin";
  EXPECT_TRUE(store->SaveAttachToFile(empty, target));
  EXPECT_EQ(QFileInfo(target).size(), 0);

  PRT_Attach kept = AddAttach(QStringLiteral("kept.txt"), QByteArray("old"));
  access = store->CheckOutAttachFileAccess(kept);
  ASSERT_NE(store->OpenAttachWriter(access), nullptr);
  // Check-in without CloseAttachWriter drops the write. Opening the writer must therefore not
  // touch the old content, or "old" would be lost here.
  store->CheckInAttachFileAccess(access);
  EXPECT_TRUE(store->ReadAttachData(kept->BaseObj.ObjMemID, data));
  EXPECT_EQ(data, QByteArray("old"));
}

TEST_F(AttachStoreTest, LoadKeepsOnlyRowsThatAreStillValid) {
  struct Case {
    int syncOp;
    bool loaded;
  };
  // The bare 9 matches none of the accepted operations, so a row with an unexpected value is left
  // out, not taken as valid.
  const Case cases[] = {{soLocalNone, true},
                        {soLocalCreate, true},
                        {soLocalUpdate, true},
                        {soLocalDelete, false},
                        {soWaitRemote, true},
                        {soInvalidData, false},
                        {9, false}};
  int id = 100;
  // The rows go in by plain SQL, past the store, because its own saves would not produce all these
  // operations. The ids run from 101 to 107 in the order of the cases.
  for (const Case &c : cases)
    objects.Exec(QStringLiteral("insert into Attachments(id,SyncOperation,NoteID,Name,Type,Size) "
                                "values(%1,%2,7,'n',1,'42')")
                     .arg(++id)
                     .arg(c.syncOp));
  store->LoadNoteValidAttachs(&note, &list);
  QList<int> ids;
  for (PRT_AttachNode node = list.FirstAttach; node; node = node->NextSibling) {
    ids << node->Attach->BaseObj.ObjMemID;
    EXPECT_EQ(node->Attach->LocalInfo.LocalSize, 42) << "the TEXT size column reads as a number";
  }
  // Operations four, six and seven are refused, which leaves out 104, 106 and 107. The order of
  // the list is compared too.
  EXPECT_EQ(ids, (QList<int>{101, 102, 103, 105}));
}

TEST_F(AttachStoreTest, OnlyFileAttachmentsMarkTheNoteOnce) {
  // The embedded picture comes first, since the mark would already be set after a file attachment.
  // In spite of its name, IsHasEmbedAttach answers to attAttachment and not to attEmbedded.
  AddAttach(QStringLiteral("pic.png"), QByteArray("p"), attEmbedded);
  EXPECT_FALSE(note.LocalInfo.IsHasEmbedAttach) << "an embedded picture is no file attachment";
  AddAttach(QStringLiteral("a.doc"), QByteArray("a"));
  AddAttach(QStringLiteral("b.doc"), QByteArray("b"));
  TAttachNodeList again;
  store->LoadNoteValidAttachs(&note, &again);
  ClearAttachNodeList(again, true);
  EXPECT_TRUE(note.LocalInfo.IsHasEmbedAttach);
  // Two file attachments and one reload each could have added the note to this category. It must
  // be there once.
  EXPECT_EQ(objects.TestCategories().HasAttach.Notes.Base.NodeCount, 1);
}

TEST_F(AttachStoreTest, DamagedOrMissingFileIsAnErrorOfThatAttachmentOnly) {
  PRT_Attach good = AddAttach(QStringLiteral("good.txt"), QByteArray(5000, 'g'));
  PRT_Attach corrupt = AddAttach(QStringLiteral("bad.txt"), QByteArray(5000, 'b'));
  PRT_Attach missing = AddAttach(QStringLiteral("gone.txt"), QByteArray("x"));
  {
    QFile file(store->GetAttachLocalUrl(corrupt));
    // ReadWrite keeps the existing bytes, where WriteOnly alone would empty the file. Only bytes
    // 140 to 179 change, and the block's end closes the file before the store reads it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(140);
    file.write(QByteArray(40, '\xff'));
  }
  ASSERT_TRUE(QFile::remove(store->GetAttachLocalUrl(missing)));

  QByteArray data;
  QString error;
  EXPECT_FALSE(store->ReadAttachData(corrupt->BaseObj.ObjMemID, data, &error));
  EXPECT_TRUE(error.contains(QString::number(corrupt->BaseObj.ObjMemID))) << error.toStdString();
  EXPECT_TRUE(data.isEmpty());
  EXPECT_FALSE(store->ReadAttachData(missing->BaseObj.ObjMemID, data, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();

  const QString target = qvtest::makeTempDir() + "/out.txt";
  {
    // The target gets content beforehand, so a copy that empties it first and fails later would
    // show.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("kept");
  }
  EXPECT_FALSE(store->SaveAttachToFile(corrupt, target));
  EXPECT_FALSE(store->SaveAttachToFile(missing, target));
  QFile kept(target);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("kept")) << "a failed copy leaves the target alone";

  PAttachFileAccess access = store->CheckOutAttachFileAccess(missing);
  EXPECT_EQ(store->OpenAttachReader(access), nullptr);
  // The slot is handed back even though no reader could be opened on it.
  store->CheckInAttachFileAccess(access);

  EXPECT_TRUE(store->SaveAttachToFile(good, target));
  QFile copy(target);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray(5000, 'g'));
}

TEST_F(AttachStoreTest, NoNewIdWhileTheDatabaseDoesNotOpen) {
  PRT_Attach existing = AddAttach(QStringLiteral("a.doc"), QByteArray("keep me"));
  // The fixture's store has already handed out an id, so a store that has not is used for the
  // failing call.
  auto fresh = Reopen();
  objects.FailOpen = true;
  EXPECT_EQ(fresh->NewAttach(&note, chgNew, 0), nullptr);
  objects.FailOpen = false;
  // An id guessed without the database could be one already in use and overwrite its file. The old
  // content is read back to rule that out.
  QByteArray data;
  EXPECT_TRUE(fresh->ReadAttachData(existing->BaseObj.ObjMemID, data));
  EXPECT_EQ(data, QByteArray("keep me"));
}

TEST_F(AttachStoreTest, FileNamesAndConnectionlessCalls) {
  // Ids of zero and below have no file and give an empty path.
  EXPECT_TRUE(store->GetAttachLocalUrl(0).isEmpty());
  EXPECT_TRUE(store->GetAttachThumbLocalUrl(-5).isEmpty());
  // No attachment exists yet, so the path comes from the id alone. Id 513 falls in folder 0001 and
  // id 5 in 0000.
  EXPECT_TRUE(store->GetAttachLocalUrl(513).endsWith(QStringLiteral("/Files/0001/513.db")));
  EXPECT_TRUE(store->GetAttachThumbLocalUrl(5).endsWith(QStringLiteral("/Thumbs/0000/5.bmp")));
  EXPECT_TRUE(store->TempPath().endsWith(QStringLiteral("/Caches/")));
  EXPECT_TRUE(QFileInfo(store->TempPath()).isDir());

  PRT_Attach attach = AddAttach(QStringLiteral("a"), QByteArray("a"));
  // Without a connection the call changes nothing in the row. The update below gets a real one,
  // marks the data ready and resets the sync operation to 0.
  store->SaveAttachDownloaded(nullptr, attach->BaseObj.ObjMemID);
  EXPECT_EQ(objects.RowValue(attach->BaseObj.ObjMemID, "IsDataReady"), 0);
  auto db = objects.OpenObjectsDB();
  store->UpdateAttachQuivetRemoteVersion(db.get(), attach->BaseObj.ObjMemID, QStringLiteral("v3"));
  EXPECT_EQ(objects.RowValue(attach->BaseObj.ObjMemID, "IsDataReady"), 1);
  EXPECT_EQ(objects.RowValue(attach->BaseObj.ObjMemID, "SyncOperation"), 0);
}

TEST_F(AttachStoreTest, ThumbnailOfAnImageAttachment) {
  QImage image(100, 50, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  // The name says bmp while the bytes are PNG, and the thumbnail must come out all the same.
  PRT_Attach attach = AddAttach(QStringLiteral("123.bmp"), png);

  ASSERT_TRUE(store->CreateThumbForImageAttach(attach));
  const QImage thumb(store->GetAttachThumbLocalUrl(attach->BaseObj.ObjMemID));
  // The 100 by 50 picture shrinks to 38 by 19 inside a 38 by 38 square. It starts at (38 - 19) / 2
  // = 9, so row 19 lies in the picture and row 2 above it.
  ASSERT_EQ(thumb.size(), QSize(38, 38));
  EXPECT_EQ(QColor(thumb.pixel(19, 19)), QColor(Qt::red));
  EXPECT_NE(QColor(thumb.pixel(19, 2)), QColor(Qt::red)) << "the picture is drawn 19 high at y 9";
}

} // namespace
