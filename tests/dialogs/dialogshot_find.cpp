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

#include <gtest/gtest.h>

#include <set>

void ShootDialog(QWidget *AWindow, const QString &AName) {
  AWindow->show();
  ASSERT_TRUE(qvtest::waitUntil([AWindow] { return AWindow->isVisible(); }));
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
  const QImage shot = AWindow->grab().toImage();
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS)));
  EXPECT_TRUE(
      shot.save(QStringLiteral(QVTEST_ARTEFACTS "/dialog-") + AName + QStringLiteral(".png")));
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3)
      colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 8u) << "a painted dialog, not a blank window";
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
