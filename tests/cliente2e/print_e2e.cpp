// Printing a note in the assembled client on a virtual X server of the
// test's own: the File menu's 打印笔记, twice, as a person prints, then the
// tray menu's 退出.  The print control is the real browser engine (the
// system web browser control); the editor's own engine is the fake, which
// printing never touches.  The note, picked in the note list, holds a
// picture of one colour; each print shows its preview on the screen with the
// picture on the note's page, read from the screen itself (the virtual
// server's framebuffer, tests/common/screenfile.h).  The exit is clean when
// the process ends by itself with nothing said about a page left behind (the
// suite's ctest fails on the engine's warning).
#include "clientfixture.h"
#include "screenfile.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QWindow>

#include <memory>
#include <string>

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
  file.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export><note><title>" + kTitle.toUtf8() +
      "</title><content><![CDATA[<en-note><div>a picture:</div><en-media "
      "type=\"image/png\" hash=\"" +
      hash + "\"/></en-note>]]></content><resource><data encoding=\"base64\">" + png.toBase64() +
      "</data><mime>image/png</mime><resource-attributes><file-name>green.png"
      "</file-name></resource-attributes></resource></note></en-export>\n");
  return path;
}

constexpr qint64 kPictureWait = 30000;
// Well inside the run's own wait (kWait), so that the run sees the window
// closed.
constexpr qint64 kNoPreviewWait = 40000;

// The screen shows a patch of the picture's colour inside AWidget: at least
// a picture a hundredth of its size would show.  The page is scaled to fit
// the preview, so its edges blend; its middle keeps the colour.
bool ScreenShowsPicture(QWidget *AWidget) {
  const QImage screen = qvtest::ScreenFromFile();
  const QRect area =
      QRect(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size()).intersected(screen.rect());
  int matching = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = screen.pixel(x, y);
      if (qAbs(qRed(pixel) - qRed(kPictureColour)) <= 8 &&
          qAbs(qGreen(pixel) - qGreen(kPictureColour)) <= 8 &&
          qAbs(qBlue(pixel) - qBlue(kPictureColour)) <= 8)
        ++matching;
    }
  return matching >= 16 * 12;
}

// Keeps what the screen shows of AWindow in $QVTEST_SHOTS when it is set.
void KeepScreen(QWidget *AWindow, const QString &AName) {
  const QString folder = qEnvironmentVariable("QVTEST_SHOTS");
  if (!folder.isEmpty())
    qvtest::ScreenFromFile()
        .copy(AWindow->frameGeometry())
        .save(folder + u'/' + AName + QStringLiteral(".png"));
}

class PrintEndToEnd : public ClientEndToEnd {
protected:
  // ANote's body file and its attachment's row are stored.  The body is
  // read from its file: the main window may already show the note, and the
  // editor pane keeps a shown note's body loaded.
  bool WhollyStored(PRT_Note ANote) const {
    if (!ANote)
      return false;
    const TNoteBodyRead body =
        ReadNoteBody(User()->LocalStore()->DataPath(), ANote->BaseObj.ObjMemID);
    TAttachNodeList attachs;
    User()->LocalStore()->Attachs()->LoadNoteValidAttachs(ANote, &attachs);
    const bool attach = attachs.NodeCount > 0;
    ClearAttachNodeList(attachs, true);
    return body.Exists && body.Ok && !body.Text.isEmpty() && attach;
  }
};

TEST_F(PrintEndToEnd, EachPrintShowsThePreviewWithThePictureAndQuitIsClean) {
  SignInAsTheNotepadDoes();
  UI()->AppController->TrayIconClick();
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  const QString file = WritePictureNote(qvtest::makeTempDir(QStringLiteral("files")));
  ASSERT_FALSE(file.isEmpty());
  PickInNextFileDialog(file, QStringLiteral("import-dialog"));
  ASSERT_NO_FATAL_FAILURE(ClickMainMenu(
      {QStringLiteral("文件"), QStringLiteral("导入"), QStringLiteral("导入EverNote文件")}));
  // The import lists a note while its files and rows are still being made
  // durable; the row prints a note that is wholly stored.
  ASSERT_TRUE(qvtest::waitUntil([this] { return WhollyStored(NoteTitled(kTitle)); }, kWait));
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(kTitle));

  for (int print = 1; print <= 2; ++print) {
    SCOPED_TRACE(print);
    // The preview is modal: it is looked at and closed from a timer of its
    // loop, once the screen shows the picture on its page or kPictureWait
    // after it showed without it.  A modal window that is no such preview
    // kNoPreviewWait after the print was asked is closed as well: a preview
    // that never shows its page, or a message in its place, fails the row
    // within that wait instead of holding the run.  The timer may outlive
    // a failed print, so what it records is shared with it.
    struct Look {
      bool previewSeen = false;
      bool pictureSeen = false;
      QElapsedTimer shown;
      QElapsedTimer asked;
      QString closed;
    };
    const auto look = std::make_shared<Look>();
    look->asked.start();
    AnswerWindow(
        [look] {
          QWidget *modal = QApplication::activeModalWidget();
          if (modal && !look->previewSeen && look->asked.hasExpired(kNoPreviewWait))
            return modal;
          auto *preview = qobject_cast<QPrintPreviewDialog *>(modal);
          auto *pages = preview ? preview->findChild<QPrintPreviewWidget *>() : nullptr;
          if (!pages || pages->pageCount() == 0 || !preview->windowHandle() ||
              !preview->windowHandle()->isExposed())
            return static_cast<QWidget *>(nullptr);
          if (!look->previewSeen)
            look->shown.start();
          look->previewSeen = true;
          look->pictureSeen = ScreenShowsPicture(pages);
          return look->pictureSeen || look->shown.hasExpired(kPictureWait)
                     ? static_cast<QWidget *>(preview)
                     : nullptr;
        },
        [look, print](QWidget *AModal) {
          look->closed =
              QString::fromLatin1(AModal->metaObject()->className()) + u' ' + AModal->windowTitle();
          KeepScreen(AModal, QStringLiteral("print-preview-%1").arg(print));
          if (auto *dialog = qobject_cast<QDialog *>(AModal))
            dialog->reject();
          else
            AModal->close();
        });
    ASSERT_NO_FATAL_FAILURE(ClickMainMenu({QStringLiteral("文件"), QStringLiteral("打印笔记")}));
    const TRunEnd end = ServeUntil(
        [look] { return !look->closed.isEmpty() && !QApplication::activeModalWidget(); });
    EXPECT_TRUE(look->previewSeen)
        << "the preview never showed the note's page; closed after the wait: "
        << (look->closed.isEmpty() ? std::string("nothing") : look->closed.toStdString());
    ASSERT_EQ(end, TRunEnd::Done) << "the preview, or a window in its place, still stands";
    EXPECT_TRUE(look->pictureSeen) << "the screen shows the note's picture on the previewed page";
  }

  Tray(QStringLiteral("退出"));
  EXPECT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
}

} // namespace
