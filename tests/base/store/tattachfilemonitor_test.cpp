// Attachments opened in another program: the private copy under the cache
// folder, an untouched copy changing nothing, a writer in pieces taken back
// once after it closed, edits kept on a second opening, the create marker,
// and saves in place and through a rename seen by the real watcher.
#include "attachstore_fixture.h"
#include "fakes_user.h"

#include "base/store/tattachfilemonitor.h"

#include "platform/uidispatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Drives the attachment store and its file monitor over the copies handed to other programs. The
// fixture replaces the shell opener with one that records each path in opened, so no program
// starts and a test can edit the copy itself. A test stores data with AddAttach, opens it with
// ShellOpenAttach, changes the copy and either calls NotifyFileChanged or leaves the change to the
// watcher. The monitor looks at a copy later, not during the call, so tests wait on its counters
// or on IsPending before they compare stored bytes, row values and the note's flags.
class AttachMonitorTest : public ::testing::Test {
protected:
  AttachMonitorTest() {
    // Attachments made by AddAttach belong to this note, so tests find its saves under
    // SaveCount[7] and remove its copies by the id 7.
    note.BaseObj.ObjMemID = 7;
    objects.TestNotes().Register(&note);
    store->SetLocalMaxID(-1);
    store->SetShellOpener([this](const QString &APath) {
      opened << APath;
      return true;
    });
  }
  ~AttachMonitorTest() override {
    // Some tests have already called Finalize by now, so it has to bear a second call.
    store->Finalize();
    ClearAttachNodeList(list, true);
  }

  // Writes the bytes before saving the record, then resets the change mode so the attachment looks
  // like one stored earlier. ASyncOp lets a test start from an attachment with a pending create.
  // The list keeps the record until the fixture's destructor clears it.
  PRT_Attach AddAttach(const QString &AName, const QByteArray &AData,
                       TLocalSyncOperation ASyncOp = soLocalNone) {
    PRT_Attach attach = store->NewAttach(&note, chgNew, 0);
    attach->RemoteInfo.AttachName = AName;
    attach->LocalInfo.SyncOp = ASyncOp;
    EXPECT_TRUE(store->WriteAttachData(attach->BaseObj.ObjMemID, AData));
    store->SaveChange(nullptr, attach);
    attach->BaseObj.DataChangeMode = chgNone;
    AddAttachNode(list, attach);
    return attach;
  }

  // Reads by id from the store, so it shows what was taken back and not what the copy holds. A
  // failed read gives whatever ReadAttachData left in data.
  QByteArray Content(PRT_Attach AAttach) {
    QByteArray data;
    store->ReadAttachData(AAttach->BaseObj.ObjMemID, data);
    return data;
  }

  TAttachFileMonitor &Monitor() { return *store->FileMonitor(); }

  // Replaces a file's content, as another program saving it would.
  static bool Overwrite(const QString &APath, const QByteArray &AData) {
    // Truncating keeps the same file under the path, unlike a save through a rename. The file is
    // closed on return, so the monitor can find it finished.
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(AData) == AData.size();
  }

  // Waits until the monitor has looked at the copy and has nothing pending.
  bool WaitSettled(const QString &ACopy) {
    // Tests that expect no write-back wait here first. Straight after a notification the count
    // would still be 0 even if a write-back were about to follow.
    return qvtest::waitUntil([&] { return !Monitor().IsPending(ACopy); });
  }

  FakeApp app;
  TRT_Note note;
  TAttachNodeList list;
  QStringList opened;
  AttachTestObjects objects{&app};
  // Declared last so that it is destroyed first, as it holds pointers to app and objects.
  std::unique_ptr<TQVLocalAttachStore> store =
      std::make_unique<TQVLocalAttachStore>(&app, &objects);
};

// The attachment's name comes with path parts in it. Each slash becomes an underscore, so "../../"
// turns into ".._.._" and the copy stays in the folder named after the attachment's id.
TEST_F(AttachMonitorTest, OpeningWritesAPrivateCopyUnderTheCacheFolder) {
  PRT_Attach attach = AddAttach(QStringLiteral("../../报告.doc"), QByteArray("body"));
  store->ShellOpenAttach(attach);
  ASSERT_EQ(opened.size(), 1);
  const QString copy = opened.first();
  EXPECT_EQ(copy,
            store->TempPath() + QString::number(attach->BaseObj.ObjMemID) + "/.._.._报告.doc");
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("body"));
  // The result is 0 only if neither bit is set: the owner can't execute the copy and others can't
  // read it.
  EXPECT_EQ(file.permissions() & (QFileDevice::ExeOwner | QFileDevice::ReadOther), 0);
  EXPECT_EQ(Monitor().CopyFileName(attach->BaseObj.ObjMemID), copy);

  PRT_Attach noFile = AddAttach(QStringLiteral("x"), QByteArray("x"));
  // Removes the store's own file, not a copy, so there is nothing to copy from and the opener must
  // not be called.
  QFile::remove(store->GetAttachLocalUrl(noFile));
  store->ShellOpenAttach(noFile);
  EXPECT_EQ(opened.size(), 1) << "an attachment without its file is not opened";
}

TEST_F(AttachMonitorTest, AnUntouchedCopyChangesNothing) {
  PRT_Attach attach = AddAttach(QStringLiteral("a.txt"), QByteArray("same"));
  store->ShellOpenAttach(attach);
  const QString copy = opened.first();
  Monitor().NotifyFileChanged(copy);
  store->ShellOpenAttach(attach); // opening again rewrites the copy
  // The store itself has just written the copy again, and that must not be taken for an edit.
  Monitor().NotifyFileChanged(copy);
  ASSERT_TRUE(WaitSettled(copy));
  EXPECT_EQ(Monitor().WriteBackCount(), 0);
  EXPECT_EQ(objects.RowValue(attach->BaseObj.ObjMemID, "IsDataChanged"), 0);
  // Neither the attachment's row nor its note may be marked as changed, or an attachment merely
  // looked at would count as edited.
  EXPECT_EQ(objects.TestNotes().SaveCount[7], 0);
  EXPECT_EQ(note.LocalInfo.IsNoteChangeFlag & noteChangeAttach, 0);
}

TEST_F(AttachMonitorTest, AWriterInPiecesIsTakenBackOnceAfterItClosed) {
  PRT_Attach attach = AddAttach(QStringLiteral("a.txt"), QByteArray("old"));
  store->ShellOpenAttach(attach);
  const QString copy = opened.first();
  const QByteArray first(70000, 'a');
  const QByteArray second(50000, 'b');

  QFile writer(copy);
  ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(writer.write(first), first.size());
  // Flushing puts the first 70000 bytes on disk while the writer stays open, so the monitor meets
  // a half-written file.
  ASSERT_TRUE(writer.flush());
  Monitor().NotifyFileChanged(copy);
  const int looks = Monitor().CheckCount();
  // Waiting for two more looks shows that the monitor did examine the copy and held back, and not
  // that it had yet to look.
  ASSERT_TRUE(qvtest::waitUntil([&] { return Monitor().CheckCount() >= looks + 2; }));
  EXPECT_EQ(Monitor().WriteBackCount(), 0) << "the copy is still being written";
  EXPECT_EQ(Content(attach), QByteArray("old"));

  ASSERT_EQ(writer.write(second), second.size());
  writer.close();
  Monitor().NotifyFileChanged(copy);
  ASSERT_TRUE(qvtest::waitUntil([&] { return Monitor().WriteBackCount() == 1; }));
  // Both pieces arrive in one write-back, 70000 + 50000 = 120000 bytes, which is also the size
  // expected in the row.
  EXPECT_EQ(Content(attach), first + second);
  const int32_t id = attach->BaseObj.ObjMemID;
  EXPECT_EQ(objects.RowValue(id, "IsDataChanged"), 1);
  // The attachment started with soLocalNone, so an edit makes it an update. One still waiting to
  // be created keeps its marker instead.
  EXPECT_EQ(objects.RowValue(id, "SyncOperation"), soLocalUpdate);
  EXPECT_EQ(objects.RowValue(id, "Size"), first.size() + second.size());
  EXPECT_EQ(objects.TestNotes().SaveCount[7], 1);
  EXPECT_NE(note.LocalInfo.IsNoteChangeFlag & noteChangeAttach, 0);
  EXPECT_EQ(note.LocalInfo.SyncOp, soLocalUpdate);
  EXPECT_EQ(attach->LocalInfo.IsDataChanged, 0) << "the editor's record is not touched";

  // A notification alone is not a change: the copy now matches what was taken back, so the count
  // stays at 1.
  Monitor().NotifyFileChanged(copy);
  ASSERT_TRUE(WaitSettled(copy));
  EXPECT_EQ(Monitor().WriteBackCount(), 1) << "no second write-back without a change";
}

TEST_F(AttachMonitorTest, OpeningAgainKeepsEditsNotYetTakenBack) {
  PRT_Attach attach = AddAttach(QStringLiteral("e.txt"), QByteArray("stored"));
  store->ShellOpenAttach(attach);
  const QString copy = opened.first();
  ASSERT_TRUE(Overwrite(copy, "edited"));
  // No notification was sent for the edit, so this second opening must not write "stored" over it.
  // The opener is still called, and the edit reaches the store afterwards.
  store->ShellOpenAttach(attach);
  EXPECT_EQ(opened.size(), 2);
  ASSERT_TRUE(qvtest::waitUntil([&] { return Monitor().WriteBackCount() == 1; }));
  EXPECT_EQ(Content(attach), QByteArray("edited"));
}

TEST_F(AttachMonitorTest, ANewAttachmentKeepsItsCreateMarker) {
  PRT_Attach attach = AddAttach(QStringLiteral("n.txt"), QByteArray("v1"), soLocalCreate);
  store->ShellOpenAttach(attach);
  const QString copy = opened.first();
  ASSERT_TRUE(Overwrite(copy, "v2"));
  Monitor().NotifyFileChanged(copy);
  ASSERT_TRUE(qvtest::waitUntil([&] { return Monitor().WriteBackCount() == 1; }));
  EXPECT_EQ(Content(attach), QByteArray("v2"));
  // The content is replaced, but the pending create must survive. Turning it into an update would
  // lose the fact that the attachment is new.
  EXPECT_EQ(objects.RowValue(attach->BaseObj.ObjMemID, "SyncOperation"), soLocalCreate);
}

// A missing copy must not empty the stored data, and a file in the cache folder that belongs to no
// attachment must be ignored.
TEST_F(AttachMonitorTest, ADeletedCopyOrAnUnknownFileChangesNothing) {
  PRT_Attach attach = AddAttach(QStringLiteral("d.txt"), QByteArray("keep"));
  store->ShellOpenAttach(attach);
  const QString copy = opened.first();
  ASSERT_TRUE(QFile::remove(copy));
  Monitor().NotifyFileChanged(copy);
  Monitor().NotifyFileChanged(store->TempPath() + "other.txt");
  ASSERT_TRUE(WaitSettled(copy));
  EXPECT_EQ(Monitor().WriteBackCount(), 0);
  EXPECT_EQ(Content(attach), QByteArray("keep"));
}

// Nothing here calls NotifyFileChanged, so both write-backs depend on the watcher noticing the
// files by itself.
TEST_F(AttachMonitorTest, SavesInPlaceAndThroughARenameAreSeenByTheWatcher) {
  qvplatform::UiDispatcher ui;
  PRT_Attach attach = AddAttach(QStringLiteral("w.txt"), QByteArray("v1"));
  store->ShellOpenAttach(attach);
  const QString copy = opened.first();
  {
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("v2, ");
    // Flushing splits the save into two writes, yet the content taken back must be the whole text.
    file.flush();
    file.write("in place");
  }
  ASSERT_TRUE(qvtest::waitUntil([&] { return Monitor().WriteBackCount() == 1; }));
  EXPECT_EQ(Content(attach), QByteArray("v2, in place"));

  // The scratch file lies in the copy's own folder, so the rename stays within one file system.
  const QString scratch = QFileInfo(copy).path() + "/~w.tmp";
  ASSERT_TRUE(Overwrite(scratch, "v3 by rename"));
  // The system's rename replaces an existing target, which QFile::rename refuses to do. The path
  // then names a different file, so watching only the old one would miss this save and any later
  // one.
  ASSERT_EQ(::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(copy).constData()),
            0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return Monitor().WriteBackCount() == 2; }));
  EXPECT_EQ(Content(attach), QByteArray("v3 by rename"));
  // The dispatcher is local to this test and is destroyed before the fixture's destructor runs, so
  // the store is shut down while it still exists.
  store->Finalize();
}

TEST_F(AttachMonitorTest, AttachmentsOfOneNameKeepTheirOwnCopiesAndEdits) {
  PRT_Attach first = AddAttach(QStringLiteral("Report.txt"), QByteArray("first"));
  PRT_Attach second = AddAttach(QStringLiteral("Report.txt"), QByteArray("second"));
  // Differs from the others only in case, which would be the same file name on a file system that
  // ignores case.
  PRT_Attach third = AddAttach(QStringLiteral("REPORT.txt"), QByteArray("third"));
  for (PRT_Attach attach : {first, second, third}) {
    // With equal names and no Global_ID, the copies have to be kept apart by the local id.
    attach->Global_ID.clear();
    store->ShellOpenAttach(attach);
  }
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(QSet<QString>(opened.begin(), opened.end()).size(), 3) << "one copy each";

  ASSERT_TRUE(Overwrite(opened[1], "second, edited"));
  Monitor().NotifyFileChanged(opened[1]);
  ASSERT_TRUE(qvtest::waitUntil([&] { return Monitor().WriteBackCount() == 1; }));
  EXPECT_EQ(Content(second), QByteArray("second, edited"));
  EXPECT_EQ(Content(first), QByteArray("first"));
  EXPECT_EQ(Content(third), QByteArray("third"));

  store->ShellOpenAttach(first); // opening the first again leaves the second's copy alone
  QFile copy(opened[1]);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("second, edited"));
}

TEST_F(AttachMonitorTest, CopiesGoWithTheirAttachmentAndAtSignOut) {
  PRT_Attach deleted = AddAttach(QStringLiteral("a.txt"), QByteArray("a"));
  PRT_Attach kept = AddAttach(QStringLiteral("b.txt"), QByteArray("b"));
  PRT_Attach held = AddAttach(QStringLiteral("c.txt"), QByteArray("c"));
  for (PRT_Attach attach : {deleted, kept, held})
    store->ShellOpenAttach(attach);
  ASSERT_EQ(opened.size(), 3);
  const QString caches = store->TempPath();

  deleted->BaseObj.DataChangeMode = chgDelete;
  // Saving a record marked chgDelete is what removes the copy, together with its folder and the
  // monitor's entry for it.
  store->SaveChange(nullptr, deleted);
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(opened[0]).path())) << "gone with the attachment";
  EXPECT_TRUE(Monitor().CopyFileName(deleted->BaseObj.ObjMemID).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(opened[1]));

  // A program still reading the third copy keeps it until the next start.
  QFile reader(opened[2]);
  ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
  store->Finalize();
  EXPECT_FALSE(QFileInfo::exists(opened[1])) << "gone at sign-out";
  EXPECT_TRUE(QFileInfo::exists(opened[2])) << "still open in a program";
  reader.close();
  // Building a store over the same cache folder is enough to clear what the last one left behind,
  // as the check follows with no other call.
  TQVLocalAttachStore nextStart(&app, &objects);
  EXPECT_FALSE(QFileInfo::exists(opened[2])) << "gone at the next start";
  EXPECT_TRUE(QFileInfo::exists(caches)) << "the cache folder itself stays";
  nextStart.Finalize();
}

TEST_F(AttachMonitorTest, CopiesGoWithTheirNote) {
  PRT_Attach attach = AddAttach(QStringLiteral("n.txt"), QByteArray("n"));
  store->ShellOpenAttach(attach);
  ASSERT_EQ(opened.size(), 1);
  // No attachment here belongs to note 8, so its removal must leave the copy of note 7 in place.
  store->RemoveOpenedNoteCopies(8);
  EXPECT_TRUE(QFileInfo::exists(opened[0])) << "another note's removal";
  store->RemoveOpenedNoteCopies(7);
  EXPECT_FALSE(QFileInfo::exists(opened[0]));
}

} // namespace
