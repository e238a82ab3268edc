// An attachment deleted from the panel under the editor after 同步 sent it
// up, while the note stays shown, as a person does: the next 同步 must take
// it off the service too.  The panel's copy of the attachment is the one the
// note was shown with, from before the sync gave it the service's id.
// The editor page is played by the test (editorpagefixture.h).
#include "editorpagefixture.h"

#include <QFile>
#include <QListWidget>

namespace {

const QString kAttachDeleteTitle = QStringLiteral("附件删除");

class AttachDeleteEndToEnd : public EditorPageEndToEnd {
protected:
  // The attachment names of the service's note titled kAttachDeleteTitle; empty when it
  // has none, or there is no such note.
  QStringList ServiceAttachments() {
    QStringList names;
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account[u"notes"].toArray())
        if (note[u"title"].toString() == kAttachDeleteTitle)
          for (const QJsonValue &attach : note[u"attachments"].toArray())
            names << attach[u"filename"].toString();
    return names;
  }
  // Presses 同步 until the service's attachments of the note are AWanted
  // and the client is idle; a press that lands while a run goes is pressed
  // again once it ended, as a person would.
  bool SyncUntilServiceHolds(const QStringList &AWanted) {
    int pressedAt = RunsStarted();
    PostClick(Main()->Control(QStringLiteral("btnSync")));
    return qvtest::waitUntil(
        [&] {
          const bool done = ServiceAttachments() == AWanted;
          if (Idle() && !done && RunsStarted() > pressedAt) {
            pressedAt = RunsStarted();
            PostClick(Main()->Control(QStringLiteral("btnSync")));
          }
          return Idle() && done;
        },
        kWait);
  }
};

TEST_F(AttachDeleteEndToEnd, AnAttachmentDeletedAfterItWentUpLeavesTheService) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const QString folder = qvtest::makeTempDir(QStringLiteral("files"));
  QFile file(folder + QStringLiteral("/report.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("report") == 6);
  file.close();

  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>附件删除</p>")));
  PickInNextFileDialog(file.fileName(), QStringLiteral("attach-picker"));
  PostClick(Main()->Control(QStringLiteral("btnAddAttachment")));
  auto *list = Main()->findChild<QListWidget *>(QStringLiteral("AttachList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(qvtest::waitUntil([&] { return list->count() == 1; }, kWait));
  ASSERT_TRUE(SyncUntilServiceHolds({QStringLiteral("report.txt")}))
      << "the service holds " << ServiceAttachments().join(u' ').toStdString();

  RunPostedCommands();
  const QPointF item = QRectF(list->visualItemRect(list->item(0))).center();
  PostClickAt(list->viewport(), item, Qt::LeftButton);
  PostClickAt(list->viewport(), item, Qt::RightButton);
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("删除")}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return list->count() == 0; }, kWait))
      << "the panel still lists it";

  EXPECT_TRUE(SyncUntilServiceHolds({}))
      << "the service still holds " << ServiceAttachments().join(u' ').toStdString();
}

} // namespace
