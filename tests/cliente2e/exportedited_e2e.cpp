// A note exported while the editor shows it, in the assembled client: a
// person types into the note and, without leaving it, exports it from its
// row's menu (导出, the file picker, an HTML file) and then from the main
// menu (文件 › 导出 › HTML 文件, the folder picker).  Each file on disk must
// hold what was typed last: the stored body is only written when the note
// is left.  The editor page is played by the test (editorpagefixture.h).
#include "editorpagefixture.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

const QString kTitle = QStringLiteral("导出测试");

class ExportEditedEndToEnd : public EditorPageEndToEnd {};

QString FileText(const QString &AFile) {
  QFile file(AFile);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST_F(ExportEditedEndToEnd, FilesHoldWhatWasTypedLast) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>导出测试</p>")));
  PRT_Note note = MainEditor()->Note();
  PostClick(Main()->Control(QStringLiteral("btnNewNote")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return MainEditor()->Note() != note; }, kWait));
  ASSERT_EQ(note->RemoteInfo.NoteTitle, kTitle) << "titled from its body";
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(kTitle));
  const QString folder = qvtest::makeTempDir(QStringLiteral("exports"));

  TypeBody(QStringLiteral("<p>导出测试</p><p>typed just now</p>"));
  const QString file = folder + QStringLiteral("/note.html");
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(kTitle, Qt::RightButton));
  PickInNextFileDialog(file, QStringLiteral("export-picker"));
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("导出")}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return QFile::exists(file); }, kWait)) << "no export file";
  EXPECT_TRUE(FileText(file).contains(QLatin1String("typed just now")))
      << FileText(file).toStdString();

  TypeBody(QStringLiteral("<p>导出测试</p><p>typed later</p>"));
  PickInNextFileDialog(folder, QStringLiteral("folder-picker"));
  ASSERT_NO_FATAL_FAILURE(
      ClickMainMenu({QStringLiteral("文件"), QStringLiteral("导出"), QStringLiteral("HTML 文件")}));
  const QString named = QStringLiteral("/%1.html").arg(kTitle);
  QString exported;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
          if (const QString path = files.next(); path.endsWith(named))
            exported = path;
        return !exported.isEmpty();
      },
      kWait))
      << "no file of the category's export";
  EXPECT_NE(QFileInfo(exported).absolutePath(), QFileInfo(folder).absoluteFilePath())
      << "the category's export makes a folder of its own";
  EXPECT_TRUE(FileText(exported).contains(QLatin1String("typed later")))
      << FileText(exported).toStdString();
}

} // namespace
