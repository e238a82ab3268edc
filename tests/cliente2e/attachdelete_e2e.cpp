// Attachments deleted in the assembled client, as a person deletes them:
//  - from the panel under the editor after 同步 sent it up, while the note
//    stays shown: the next 同步 must take it off the service too (the
//    panel's copy of the attachment is the one the note was shown with,
//    from before the sync gave it the service's id);
//  - with its note, by 删除笔记, 清空回收站 and 同步: its file must leave
//    the disk, where nothing would ever reach it again.
// The editor page is played by the test (editorpagefixture.h).
#include "editorpagefixture.h"

#include "base/model/tqvbaselocalattachstore.h"
#include "ui/forms/qvuijsonform.h"

#include <QFile>
#include <QListWidget>

namespace {

class AttachDeleteEndToEnd : public EditorPageEndToEnd {
protected:
  // The attachment names of the service's note titled ATitle; empty when it
  // has none, or there is no such note.
  QStringList ServiceAttachments(const QString &ATitle) {
    QStringList names;
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account[u"notes"].toArray())
        if (note[u"title"].toString() == ATitle)
          for (const QJsonValue &attach : note[u"attachments"].toArray())
            names << attach[u"filename"].toString();
    return names;
  }
  // Presses 同步 until ADone holds and the client is idle; a press that
  // lands while a run goes is pressed again once it ended, as a person would.
  bool SyncUntil(const std::function<bool()> &ADone) {
    int pressedAt = RunsStarted();
    PostClick(Main()->Control(QStringLiteral("btnSync")));
    return qvtest::waitUntil(
        [&] {
          const bool done = ADone();
          if (Idle() && !done && RunsStarted() > pressedAt) {
            pressedAt = RunsStarted();
            PostClick(Main()->Control(QStringLiteral("btnSync")));
          }
          return Idle() && done;
        },
        kWait);
  }
  // A new note ATitle with the file report.txt added by 添加附件..., sent
  // up by 同步; the panel listing it.
  QListWidget *NoteWithAttachmentSent(const QString &ATitle) {
    const QString folder = qvtest::makeTempDir(QStringLiteral("files"));
    QFile file(folder + QStringLiteral("/report.txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write("report") != 6)
      return nullptr;
    file.close();
    NewNote(QStringLiteral("<p>%1</p>").arg(ATitle));
    PickInNextFileDialog(file.fileName(), QStringLiteral("attach-picker"));
    PostClick(Main()->Control(QStringLiteral("btnAddAttachment")));
    auto *list = Main()->findChild<QListWidget *>(QStringLiteral("AttachList"));
    if (!list || !qvtest::waitUntil([&] { return list->count() == 1; }, kWait))
      return nullptr;
    const QStringList sent{QStringLiteral("report.txt")};
    return SyncUntil([&] { return ServiceAttachments(ATitle) == sent; }) ? list : nullptr;
  }
  // Answers the next question (a 确定/取消 dialog) with 确定, once the one
  // before is gone: an answer armed while it still closes would land on it.
  static void ConfirmNextQuestion() {
    ASSERT_TRUE(qvtest::waitUntil([] { return !QApplication::activeModalWidget(); }, kWait));
    AnswerWindow([] { return ShownDialog<TConfirmDialogJuiCtrl>(); },
                 [](QWidget *AWindow) { Click(AWindow, "btnOk"); });
  }
};

// One application object per process: each row has a fixture of its own.
class DeletedNoteFilesEndToEnd : public AttachDeleteEndToEnd {};

TEST_F(AttachDeleteEndToEnd, AnAttachmentDeletedAfterItWentUpLeavesTheService) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const QString title = QStringLiteral("附件删除");
  QListWidget *list = NoteWithAttachmentSent(title);
  ASSERT_NE(list, nullptr) << "the service holds "
                           << ServiceAttachments(title).join(u' ').toStdString();

  RunPostedCommands();
  const QPointF item = QRectF(list->visualItemRect(list->item(0))).center();
  PostClickAt(list->viewport(), item, Qt::LeftButton);
  PostClickAt(list->viewport(), item, Qt::RightButton);
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("删除")}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return list->count() == 0; }, kWait))
      << "the panel still lists it";

  EXPECT_TRUE(SyncUntil([&] { return ServiceAttachments(title).isEmpty(); }))
      << "the service still holds " << ServiceAttachments(title).join(u' ').toStdString();
}

TEST_F(DeletedNoteFilesEndToEnd, AnEmptiedTrashTakesTheAttachmentFilesOffTheDisk) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const QString title = QStringLiteral("带附件的笔记");
  ASSERT_NE(NoteWithAttachmentSent(title), nullptr)
      << "the service holds " << ServiceAttachments(title).join(u' ').toStdString();
  const PRT_Note note = MainEditor()->Note();
  const QString file = User()->LocalStore()->Attachs()->GetAttachLocalUrl(
      MainEditor()->NoteAttachs().FirstAttach->Attach->BaseObj.ObjMemID);
  ASSERT_TRUE(QFile::exists(file));

  ASSERT_NO_FATAL_FAILURE(ConfirmNextQuestion());
  PostClick(Main()->Control(QStringLiteral("btnDeleteNotes")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return note->RemoteInfo.IsDeleted; }, kWait))
      << "删除笔记 left the note where it was";
  ASSERT_NO_FATAL_FAILURE(ConfirmNextQuestion());
  ASSERT_NO_FATAL_FAILURE(ClickMainMenu({QStringLiteral("文件"), QStringLiteral("清空回收站")}));
  // Read before any sync, which removes the note's record.
  ASSERT_TRUE(qvtest::waitUntil([&] { return note->LocalInfo.SyncOp == soLocalDelete; }, kWait))
      << "清空回收站 left the note in the trash";

  EXPECT_TRUE(SyncUntil([&] { return !QFile::exists(file); }))
      << "the deleted note's attachment stays on the disk: " << file.toStdString();
}

} // namespace
