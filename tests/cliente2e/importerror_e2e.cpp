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

  TJuiDialogForm *notice = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        notice = ShownNotice();
        return notice && notice->windowHandle() && notice->windowHandle()->isExposed();
      },
      kWait))
      << "no notice tells of the broken file";
  KeepScreen(QStringLiteral("importerror-notice"));
  EXPECT_TRUE(NoticeText(notice).contains(QStringLiteral("broken.enex")))
      << NoticeText(notice).toStdString();
  EXPECT_TRUE(Main()->frameGeometry().contains(notice->geometry().center()))
      << "the notice stands over the main window";
  // The notice's dark box with its white text, on the display.
  const QImage shown = DisplayOf(notice, notice->rect());
  const int area = shown.width() * shown.height();
  EXPECT_GT(CountPixels(shown, [](QColor c) { return c.lightness() < 80; }) * 2, area);
  EXPECT_GT(CountPixels(shown, [](QColor c) { return c.lightness() > 230; }), 20);

  EXPECT_TRUE(HasNoteTitled(QStringLiteral("Before the break 1")) &&
              HasNoteTitled(QStringLiteral("Before the break 2")))
      << Titles().join(u',').toStdString();
  EXPECT_FALSE(HasNoteTitled(QStringLiteral("Cut off")));
}

} // namespace
