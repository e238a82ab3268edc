// A note with an attached file copied with its row's 复制笔记: the copy's
// attachment panel states the same size as the original's.  The editor
// page is played by the test (editorpagefixture.h).
#include "editorpagefixture.h"

#include "ui/forms/juicontrols.h"

#include <QFile>
#include <QListWidget>

namespace {

// The fixture adds one reading to the played editor page: the text of the attachment panel's
// label. The test takes it once for the original note and compares the copy's with it.
class CopyNoteEndToEnd : public EditorPageEndToEnd {
protected:
  // Empty when the control is missing or of another type, so a wait can poll it without a null
  // check.
  QString PanelInfo() const {
    auto *info =
        qobject_cast<TvgQVJuiText *>(Main()->Control(QStringLiteral("lblAttachmentListInfo")));
    return info ? info->Text() : QString();
  }
};

TEST_F(CopyNoteEndToEnd, TheCopysAttachmentsKeepTheirSize) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const QString file = qvtest::makeTempDir(QStringLiteral("files")) + QStringLiteral("/报告.txt");
  {
    // The block closes the file, which flushes its 4600 bytes to disk before the client is given
    // the path.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(QByteArray(4600, 'x')), 4600);
  }
  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>报告</p>")));
  PickInNextFileDialog(file, QStringLiteral("attach-picker"));
  PostClick(Main()->Control(QStringLiteral("btnAddAttachment")));
  auto *list = Main()->findChild<QListWidget *>(QStringLiteral("AttachList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(qvtest::waitUntil([&] { return list->count() == 1; }, kWait));
  const QString original = PanelInfo();
  // Rules out an empty text, with which the last comparison could match two missing labels.
  ASSERT_TRUE(original.startsWith(QStringLiteral("共 1 个附件"))) << original.toStdString();

  ASSERT_NO_FATAL_FAILURE(ClickListedNote(QStringLiteral("报告"), Qt::RightButton));
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("复制笔记")}));
  // This wait must come first: until the editor changes notes, the original's own panel would
  // satisfy the check below.
  ASSERT_TRUE(qvtest::waitUntil(
      [this] {
        return MainEditor()->Note() &&
               MainEditor()->Note()->RemoteInfo.NoteTitle == QStringLiteral("报告[副本]");
      },
      kWait))
      << "the editor shows the copy";
  EXPECT_TRUE(
      qvtest::waitUntil([&] { return list->count() == 1 && PanelInfo() == original; }, kWait))
      << "the copy's panel says " << PanelInfo().toStdString() << ", the original's "
      << original.toStdString();
}

} // namespace
