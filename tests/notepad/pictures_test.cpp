// Pictures of the notepad's windows on a real display (a virtual X server of
// 1,024 by 768 pixels under ctest), kept as test artefacts for a person to
// look at.  They run only where ctest asks for them (QVTEST_PICTURES set);
// the suite's other runs skip them.
//
// The sign-in window runs on the fake engine, which paints no page: a white
// stand-in takes the page's place in the browser's area so the hint drawn
// over the page can be seen.
#include "notepad/qvnotepadform.h"
#include "notepad/tqvnotepadapp.h"
#include "notepad/tqvnotepadloginwindow.h"
#include "notepad/tqvnotepadui.h"

#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

const QString kArtefacts = QStringLiteral(QVTEST_ARTEFACTS);

class NotepadPictures : public ::testing::Test {
protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QVTEST_PICTURES"))
      GTEST_SKIP() << "pictures are taken by the display run";
    ASSERT_TRUE(QDir().mkpath(kArtefacts));
  }
  static bool ShownOnScreen(QWidget &AWindow) {
    return qvtest::waitUntil([&] {
      return AWindow.isVisible() && AWindow.windowHandle() && AWindow.windowHandle()->isExposed();
    });
  }
};

TEST_F(NotepadPictures, MainWindow) {
  const QString file = QDir(qvtest::makeTempDir()).filePath(QStringLiteral("utf8.txt"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(QVTEST_NOTEPAD_DATA "/utf8.txt"), file));
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  TQVNotepadApp app;
  ASSERT_TRUE(app.Initialize());
  TMainForm *form = app.MainForm();
  ASSERT_TRUE(form->OpenDocument(file));
  QTextCursor cursor = form->Editor()->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QStringLiteral("\n记事本的窗口"));
  form->resize(640, 400);
  form->show();
  ASSERT_TRUE(ShownOnScreen(*form));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("utf8.txt - 记事本"));
  EXPECT_TRUE(form->grab().save(kArtefacts + "/quivetpad-window.png"));
}

TEST_F(NotepadPictures, SignInWindow) {
  static TFakeBackend engine;
  CefUseInProcessBackend(&engine);
  const QString folder = qvtest::makeTempDir(QStringLiteral("bin"));
  ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("add-ons/chromium")));
  ASSERT_TRUE(QFile(folder + "/add-ons/chromium/libqvbrowser.so").open(QIODevice::WriteOnly));
  TQVNotepadApp app;
  app.SetProgramFolder(folder);
  ASSERT_TRUE(app.UI()->ShowUILoginWindow());
  TQVNotepadLoginWindow *window = app.UI()->LoginWindow();
  ASSERT_TRUE(ShownOnScreen(*window));
  EXPECT_EQ(window->pos(), QPoint(382, 244)) << "centred on a 1,024 by 768 screen";

  QWidget *browserArea = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).first();
  auto *page = new QWidget(browserArea);
  page->setStyleSheet(QStringLiteral("background: white"));
  page->setAutoFillBackground(true);
  page->setGeometry(browserArea->rect());
  page->show();

  const QImage shot = window->grab().toImage();
  EXPECT_TRUE(shot.save(kArtefacts + "/quivetpad-signin-window.png"));
  const qreal ratio = shot.devicePixelRatio();
  bool inked = false;
  for (int y = 240; y < 272 && !inked; ++y)
    for (int x = 60; x < 200 && !inked; ++x)
      inked = shot.pixelColor(int(x * ratio), int(y * ratio)).lightness() < 128;
  EXPECT_TRUE(inked) << "the hint under the page";
}

} // namespace
