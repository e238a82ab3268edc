// A note file of the program's own, made elsewhere, imported through the
// main window's menu: its note comes with its tags, and the tag tree counts
// it under each of them as it counts a note tagged here.
#include "mainwindowfixture.h"

#include "exchange/sfds.h"

namespace {

// A file holding only the description of a tagged note, as another
// computer's export of a note with no body leaves it.
QString WriteTaggedOwnFile(const QString &AFolder) {
  const QString path = AFolder + QStringLiteral("/周报.quivet");
  const QByteArray ini =
      QStringLiteral("[note]\r\nname=周报 第三周\r\ntags=周报,外部资料\r\n").toUtf8();
  TSFDSFileWriter writer(path);
  writer.OpenStream(QStringLiteral("note.ini"));
  writer.Write(ini.constData(), ini.size());
  writer.Close();
  return path;
}

class OwnFileTagsEndToEnd : public MainWindowEndToEnd {};

TEST_F(OwnFileTagsEndToEnd, TheTagTreeCountsTheImportedNoteUnderItsTags) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const QString file = WriteTaggedOwnFile(qvtest::makeTempDir(QStringLiteral("files")));
  const QString title = QStringLiteral("周报 第三周");

  PickInNextFileDialog(file, QStringLiteral("ownfiletags-dialog"));
  ASSERT_NO_FATAL_FAILURE(ClickMainMenu(
      {QStringLiteral("文件"), QStringLiteral("导入"), QStringLiteral("导入沃叶文件")}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return HasNoteTitled(title); }, kWait))
      << Titles().join(u',').toStdString();

  for (const QString &tag : {QStringLiteral("周报"), QStringLiteral("外部资料")})
    EXPECT_TRUE(qvtest::waitUntil([&] { return TreeCount(tag) == QLatin1String("(1)"); }, kWait))
        << tag.toStdString() << " shows " << TreeCount(tag).toStdString();
}

} // namespace
