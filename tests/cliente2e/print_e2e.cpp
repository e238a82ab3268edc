// Printing a note in the assembled client on a virtual X server of the
// test's own: the File menu's 打印笔记, twice, as a person prints, then the
// tray menu's 退出.  The print control is the real browser engine (the
// system web browser control); the editor's own engine is the fake, which
// printing never touches.  Each print shows its preview on the screen with
// the note's page.  The exit is clean when the process ends by itself with
// nothing said about a page left behind (the suite's ctest fails on the
// engine's warning).
#include "clientfixture.h"

#include <QBuffer>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QWindow>

namespace {

const QString kTitle = QStringLiteral("印一张图");
constexpr QRgb kPictureColour = qRgb(20, 170, 60);

// An ENEX file of one note whose body shows one picture of kPictureColour.
QString WritePictureNote(const QString &AFolder) {
  QImage picture(160, 120, QImage::Format_RGB32);
  picture.fill(kPictureColour);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  const QByteArray hash = QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex();
  const QString path = AFolder + QStringLiteral("/picture.enex");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return {};
  file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export><note><title>" +
             kTitle.toUtf8() +
             "</title><content><![CDATA[<en-note><div>a picture:</div><en-media "
             "type=\"image/png\" hash=\"" +
             hash + "\"/></en-note>]]></content><resource><data encoding=\"base64\">" +
             png.toBase64() +
             "</data><mime>image/png</mime><resource-attributes><file-name>green.png"
             "</file-name></resource-attributes></resource></note></en-export>\n");
  return path;
}

using PrintEndToEnd = ClientEndToEnd;

TEST_F(PrintEndToEnd, EachPrintShowsThePreviewWithThePictureAndQuitIsClean) {
  SignInAsTheNotepadDoes();
  UI()->AppController->TrayIconClick();
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  const QString file = WritePictureNote(qvtest::makeTempDir(QStringLiteral("files")));
  ASSERT_FALSE(file.isEmpty());
  PickInNextFileDialog(file, QStringLiteral("import-dialog"));
  ASSERT_NO_FATAL_FAILURE(ClickMainMenu(
      {QStringLiteral("文件"), QStringLiteral("导入"), QStringLiteral("导入EverNote文件")}));
  ASSERT_TRUE(qvtest::waitUntil([this] { return HasNoteTitled(kTitle); }, kWait));
  MainEditor()->SetNote(NoteTitled(kTitle));

  for (int print = 1; print <= 2; ++print) {
    SCOPED_TRACE(print);
    // The preview is modal: it is read and closed from a timer of its loop.
    bool previewSeen = false;
    AnswerWindow(
        [&previewSeen] {
          auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
          auto *pages = preview ? preview->findChild<QPrintPreviewWidget *>() : nullptr;
          previewSeen = pages && pages->pageCount() > 0 && preview->windowHandle() &&
                        preview->windowHandle()->isExposed();
          return previewSeen ? static_cast<QWidget *>(preview) : nullptr;
        },
        [](QWidget *APreview) {
          KeepPicture(APreview, QStringLiteral("print-preview"));
          static_cast<QDialog *>(APreview)->reject();
        });
    ASSERT_NO_FATAL_FAILURE(ClickMainMenu({QStringLiteral("文件"), QStringLiteral("打印笔记")}));
    EXPECT_EQ(ServeUntil([&previewSeen] {
                return previewSeen && !QApplication::activeModalWidget();
              }),
              TRunEnd::Done)
        << "the preview of the note's page";
  }

  Tray(QStringLiteral("退出"));
  EXPECT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
}

} // namespace
