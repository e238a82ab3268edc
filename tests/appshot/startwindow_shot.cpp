// The start window drawn on a real display (a virtual X server under
// ctest): its picture is kept as a test artefact for a person to look at,
// and its drawing is checked where it cannot be mistaken.
#include "app/tfrmstart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <chrono>

namespace {

TEST(StartWindowShot, DrawsItsBandNameAndVersionAndIsKept) {
  TfrmStart form(nullptr, QStringLiteral("9.0.0.1"));
  form.show();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!form.isVisible() && std::chrono::steady_clock::now() < until)
    QApplication::processEvents();
  ASSERT_TRUE(form.isVisible());

  const QImage shot = form.grab().toImage();
  ASSERT_EQ(shot.size() / shot.devicePixelRatio(), QSize(480, 300));
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS)));
  EXPECT_TRUE(shot.save(QStringLiteral(QVTEST_ARTEFACTS "/start-window.png")));

  const auto at = [&](int x, int y) {
    return shot.pixelColor(x * shot.width() / 480, y * shot.height() / 300);
  };
  EXPECT_LT(at(5, 5).red(), at(5, 5).blue()) << "the blue caption bar at the top";
  EXPECT_GT(at(5, 295).lightness(), 240) << "light paper below";
  // Text was drawn in the paper area near the bottom (the version line).
  bool inked = false;
  for (int x = 150; x < 330 && !inked; ++x)
    for (int y = 243; y <= 255 && !inked; y += 2)
      inked = at(x, y).lightness() < 200;
  EXPECT_TRUE(inked) << "the version line";
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
