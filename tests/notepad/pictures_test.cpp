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

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <set>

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
  // The display's own pixels where the window stands, once they show more
  // than a flat colour: a window mapped but never painted stays one colour.
  static std::optional<QImage> PaintedOnScreen(QWidget &AWindow) {
    QImage shot;
    const bool painted = qvtest::waitUntil([&] {
      QApplication::processEvents();
      const QRect place = AWindow.geometry();
      shot = AWindow.screen()
                 ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                 .toImage();
      std::set<QRgb> colours;
      for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
          colours.insert(shot.pixel(x, y));
      return colours.size() > 8;
    });
    return painted ? std::optional<QImage>(shot) : std::nullopt;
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

TEST_F(NotepadPictures, TheFileMenuIsDrawnOnTheDisplay) {
  TQVNotepadApp app;
  ASSERT_TRUE(app.Initialize());
  TMainForm *form = app.MainForm();
  form->show();
  ASSERT_TRUE(ShownOnScreen(*form));
  QMenu *file = form->menuBar()->actions().constFirst()->menu();
  ASSERT_NE(file, nullptr);
  file->popup(form->mapToGlobal(QPoint(10, 30)));
  ASSERT_TRUE(ShownOnScreen(*file));
  const std::optional<QImage> shot = PaintedOnScreen(*file);
  ASSERT_TRUE(shot) << "the menu's rows are drawn, not a blank window";
  EXPECT_TRUE(shot->save(kArtefacts + "/quivetpad-file-menu.png"));
  file->hide();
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
