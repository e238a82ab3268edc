// The client's first window on a real display (a virtual X server under
// ctest), drawn in two of the shipped themes: both pictures are kept as
// test artefacts for a person to look at, and the switch is checked where
// it cannot be mistaken: the same window, open through the switch, changes
// its caption and border colours to the new theme's.
#include "app/tfrmstart.h"

#include "ui/theme/tdatamodulenote.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <chrono>

namespace {

QImage Shot(QWidget &AWindow, const char *AName) {
  QApplication::processEvents();
  const QImage shot = AWindow.grab().toImage();
  EXPECT_TRUE(QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS)));
  EXPECT_TRUE(shot.save(QStringLiteral(QVTEST_ARTEFACTS "/first-window-") + QLatin1String(AName) +
                        QStringLiteral(".png")));
  return shot;
}

TEST(ThemeShot, TheFirstWindowRecoloursWhenTheThemeChanges) {
  TDataModuleNote themes(nullptr);
  themes.SetThemesPath(QStringLiteral(QVTEST_THEMES));
  ASSERT_TRUE(themes.SetTheme(QStringLiteral("Blue")));
  TfrmStart form(nullptr, QStringLiteral("9.0.0.1"));
  form.show();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!form.isVisible() && std::chrono::steady_clock::now() < until)
    QApplication::processEvents();
  ASSERT_TRUE(form.isVisible());
  ASSERT_NE(form.FormTitleLogo(), nullptr) << "the logo file of the default theme";

  const QImage blue = Shot(form, "Blue");
  ASSERT_TRUE(themes.SetTheme(QStringLiteral("black")));
  const QImage black = Shot(form, "black");

  const auto at = [](const QImage &AShot, int x, int y) {
    return AShot.pixelColor(x * AShot.width() / 480, y * AShot.height() / 300);
  };
  EXPECT_LT(at(blue, 240, 8).red(), at(blue, 240, 8).blue()) << "a blue caption bar";
  EXPECT_LT(at(black, 240, 8).lightness(), 110) << "a dark caption bar";
  EXPECT_GT(at(black, 240, 290).lightness(), 240) << "light paper in both";
  EXPECT_NE(at(blue, 0, 150), at(black, 0, 150)) << "the border follows the theme";
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
