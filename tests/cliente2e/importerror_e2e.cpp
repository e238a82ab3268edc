// A broken ENEX file imported through the main window's menu, on a virtual
// X server of the test's own with no tray host and no notification service
// (a desktop that shows no balloon): the notes before the break stay, and
// the file's error is shown over the main window, read on the display's
// pixels where a person meets it.
#include "mainwindowfixture.h"

namespace {

// Two whole notes, then a note cut off inside its content.
QString WriteBrokenEnex(const QString &AFolder) {
  const QString path = AFolder + QStringLiteral("/broken.enex");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return {};
  file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n");
  for (const char *title : {"Before the break 1", "Before the break 2"})
    file.write(QByteArray("<note><title>") + title +
               "</title><content><![CDATA[<en-note><div>kept</div></en-note>]]></content>"
               "</note>\n");
  file.write("<note><title>Cut off</title><content><![CDATA[<en-note><div>lo");
  return path;
}

class ImportErrorEndToEnd : public MainWindowEndToEnd {};

TEST_F(ImportErrorEndToEnd, ABrokenFileIsToldOverTheMainWindowWithoutATray) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const QString file = WriteBrokenEnex(qvtest::makeTempDir(QStringLiteral("files")));
  ASSERT_FALSE(file.isEmpty());

  PickInNextFileDialog(file, QStringLiteral("importerror-dialog"));
  ASSERT_NO_FATAL_FAILURE(ClickMainMenu(
      {QStringLiteral("文件"), QStringLiteral("导入"), QStringLiteral("导入EverNote文件")}));

  ASSERT_NO_FATAL_FAILURE(ExpectFirstNoticeTelling(QStringLiteral("broken.enex"),
                                                   QStringLiteral("importerror-notice"),
                                                   "no notice tells of the broken file"));

  EXPECT_TRUE(HasNoteTitled(QStringLiteral("Before the break 1")) &&
              HasNoteTitled(QStringLiteral("Before the break 2")))
      << Titles().join(u',').toStdString();
  EXPECT_FALSE(HasNoteTitled(QStringLiteral("Cut off")));
}

} // namespace
