// The find bar's picture, and the picture step of every dialog (see
// dialogshot.h); apart from the other dialogs because the find bar's window
// base and the .jui window cannot meet in one file.
#include "dialogshot.h"

#include "ui/dialogs/teditorfindjuictrl.h"

#include "fakes_user.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

namespace {

size_t ColourCount(const QImage &AShot) {
  std::set<QRgb> colours;
  for (int y = 0; y < AShot.height(); y += 3)
    for (int x = 0; x < AShot.width(); x += 3)
      colours.insert(AShot.pixel(x, y));
  return colours.size();
}

// What the display shows where the window stands.
QImage OnScreen(QWidget *AWindow) {
  const QRect place = AWindow->geometry();
  return AWindow->screen()
      ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// True when every opaque pixel the window paints is on the display; the
// corners a translucent window leaves show what lies behind it.
bool ShowsPainted(const QImage &AOnScreen, const QImage &APainted) {
  if (AOnScreen.size() != APainted.size())
    return false;
  for (int y = 0; y < APainted.height(); ++y)
    for (int x = 0; x < APainted.width(); ++x) {
      const QRgb painted = APainted.pixel(x, y);
      if (qAlpha(painted) == 255 && (AOnScreen.pixel(x, y) & 0xFFFFFF) != (painted & 0xFFFFFF))
        return false;
    }
  return true;
}

} // namespace

void ExpectOnDisplay(QWidget *AWindow) {
  AWindow->show();
  ASSERT_TRUE(qvtest::waitUntil(
      [AWindow] { return AWindow->windowHandle() && AWindow->windowHandle()->isExposed(); }));
  EXPECT_TRUE(qvtest::waitUntil([AWindow] {
    QApplication::processEvents();
    return ShowsPainted(OnScreen(AWindow),
                        AWindow->grab().toImage().convertToFormat(QImage::Format_ARGB32));
  })) << "the display shows what the window paints, not a blank window";
}

void ShootDialog(QWidget *AWindow, const QString &AName) {
  ExpectOnDisplay(AWindow);
  const QImage shot = OnScreen(AWindow);
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS)));
  EXPECT_TRUE(
      shot.save(QStringLiteral(QVTEST_ARTEFACTS "/dialog-") + AName + QStringLiteral(".png")));
  EXPECT_GT(ColourCount(AWindow->grab().toImage()), 8u) << "a painted dialog, not an empty one";
}

namespace {

TEST(DialogShotFind, FindBar) {
  FakeApp app;
  TfrmFind find(nullptr, &app, nullptr, nullptr,
                QStringLiteral(QVTEST_THEMES "/default/zh_cn/DlgEditorFind.jui"));
  find.cmbKeywords()->setEditText(QStringLiteral("会议记录"));
  ShootDialog(&find, QStringLiteral("find"));
}

} // namespace
