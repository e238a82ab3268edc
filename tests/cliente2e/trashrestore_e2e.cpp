// 还原所有笔记 from 回收站's menu, as a person restores the trash: the
// restored notes are out of the trash on disk at once, as 还原 of chosen
// notes leaves them, not only in memory until a later sync or sign-out
// stores them (an end of the program in between, a crash or a power cut,
// would bring them back into the trash); and a restored note with an
// attachment counts under 包含附件 again.  The editor page is played by the
// test (editorpagefixture.h).
#include "editorpagefixture.h"

#include "base/db/sqlite3wrap.h"
#include "ui/forms/qvuijsonform.h"

#include <QFile>

#include <sqlite3.h>

namespace {

constexpr auto kStored = std::chrono::seconds(10);
const QString kWithAttachments = QStringLiteral("包含附件");

class TrashRestoreEndToEnd : public EditorPageEndToEnd {
protected:
  // Answers the next question (a 确定/取消 dialog) with 确定, once the one
  // before is gone.
  static void ConfirmNextQuestion() {
    ASSERT_TRUE(qvtest::waitUntil([] { return !QApplication::activeModalWidget(); }, kWait));
    AnswerWindow([] { return ShownDialog<TConfirmDialogJuiCtrl>(); },
                 [](QWidget *AWindow) { Click(AWindow, "btnOk"); });
  }
  // The note's row in the account's database: 1 in the trash, 0 out of it,
  // -1 without a row.
  int StoredInTrash(int32_t ANoteID) const {
    TQVBaseLocalObjectsStore *store = User()->LocalStore();
    std::unique_ptr<TSQLite3Database> db = store->BeginTransactionDB();
    if (!db)
      return -2;
    int stored = -1;
    {
      std::unique_ptr<TSQLite3Statement> row =
          db->Prepare(QStringLiteral("SELECT IsDeleted FROM Notes WHERE id=?"));
      if (row && row->BindInt(1, ANoteID) && row->Step() == SQLITE_ROW)
        stored = row->ColumnInt(0);
    }
    store->EndTransactionDB(std::move(db));
    return stored;
  }
};

TEST_F(TrashRestoreEndToEnd, RestoringTheWholeTrashStoresTheNotesOutOfItAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_TRUE(qvtest::waitUntil([this] { return RunsStarted() >= 1 && Idle(); }, kWait))
      << "the sign-in's sync";
  // Every later request hangs: no sync run stores the notes on the side.
  fService.AddFault({{"path", "."}, {"hang", true}});
  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>回收站里的笔记</p>")));
  const PRT_Note note = MainEditor()->Note();
  const int32_t id = note->BaseObj.ObjMemID;
  const QString folder = qvtest::makeTempDir(QStringLiteral("files"));
  QFile file(folder + QStringLiteral("/report.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("report") == 6);
  file.close();
  PickInNextFileDialog(file.fileName(), QStringLiteral("attach-picker"));
  PostClick(Main()->Control(QStringLiteral("btnAddAttachment")));
  ASSERT_TRUE(qvtest::waitUntil(
      [this] { return TreeCount(kWithAttachments) == QStringLiteral("(1)"); }, kWait))
      << "包含附件 counts the note: " << TreeCount(kWithAttachments).toStdString();
  ASSERT_NO_FATAL_FAILURE(ConfirmNextQuestion());
  PostClick(Main()->Control(QStringLiteral("btnDeleteNotes")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return StoredInTrash(id) == 1; }, kWait))
      << "删除笔记 stored the note in the trash: " << StoredInTrash(id);

  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("回收站"), Qt::RightButton));
  ASSERT_NO_FATAL_FAILURE(ConfirmNextQuestion());
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("还原所有笔记")}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !note->RemoteInfo.IsDeleted; }, kWait))
      << "还原所有笔记 left the note in the trash";
  EXPECT_TRUE(qvtest::waitUntil([&] { return StoredInTrash(id) == 0; }, kStored))
      << "on disk the note is still in the trash: " << StoredInTrash(id);
  EXPECT_TRUE(qvtest::waitUntil(
      [this] { return TreeCount(kWithAttachments) == QStringLiteral("(1)"); }, kWait))
      << "包含附件 counts " << TreeCount(kWithAttachments).toStdString();
  fService.ClearFaults();
}

} // namespace
