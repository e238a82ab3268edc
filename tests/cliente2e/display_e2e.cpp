// What the assembled client's windows put on a display without a
// compositing manager, on a virtual X server of the test's own
// (tests/common/xvfbtest.sh), read back from the display's own pixels (the
// root window's image), never from a window's own buffer: a window drawn
// with an alpha channel there shows its see-through pixels black, which its
// own buffer never shows.
#include "clientfixture.h"
#include "xdesktop.h"

#include "ui/dialogs/tnoticejuictrl.h"
#include "ui/dialogs/tuserloginjuictrl.h"
#include "ui/theme/windowtranslucency.h"

#include <QComboBox>
#include <QScreen>
#include <QStyleHints>

namespace {

// The pixel the display shows at AGlobal (the root window's image).
QColor DisplayPixel(QPoint AGlobal) {
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0, AGlobal.x(), AGlobal.y(), 1, 1).toImage().pixelColor(0, 0)
                : QColor();
}

template <class TCtrl> TJuiDialogForm *ShownForm() {
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (auto *form = qobject_cast<TJuiDialogForm *>(widget);
        form && form->isVisible() && dynamic_cast<TCtrl *>(form->FormCtrl()))
      return form;
  return nullptr;
}

class DisplayEndToEnd : public ClientEndToEnd {};

// The notice of a failed sign-in ("HintCommon", a rounded body on a window
// whose description asks for a see-through background): its corner, outside
// the rounded body, is drawn, not left black.
TEST_F(DisplayEndToEnd, TheSignInNoticeIsDrawnOpaqueWithoutACompositingManager) {
  ASSERT_FALSE(DisplayBlendsTranslucentWindows()) << "the test's X server runs no compositor";
  TJuiDialogForm *login = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [&login] { return (login = ShownForm<TUserLoginJuiCtrl>()) != nullptr; }, kWait));
  auto *user = login->findChild<QComboBox *>(QStringLiteral("edtUser"));
  auto *password = login->findChild<QLineEdit *>(QStringLiteral("edtPwd"));
  ASSERT_TRUE(user && user->lineEdit() && password);
  user->lineEdit()->setText(kLogin);
  password->setText(QStringLiteral("not the password"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(password, &enter);

  bool shown = false;
  QColor corner;
  QColor middle;
  const bool drawn = qvtest::waitUntil(
      [&] {
        TJuiDialogForm *notice = ShownForm<TMessageHintJuiCtrl>();
        if (!notice || !notice->windowHandle() || !notice->windowHandle()->isExposed())
          return false;
        shown = true;
        const QRect frame = notice->geometry();
        corner = DisplayPixel(frame.topLeft());
        middle = DisplayPixel(frame.center());
        return corner != QColor(Qt::black) && middle != QColor(Qt::black);
      },
      kWait);
  EXPECT_TRUE(shown) << "the notice of the failed sign-in shows";
  EXPECT_TRUE(drawn) << "the display shows the corner " << corner.name().toStdString()
                     << " and the middle " << middle.name().toStdString();
}

// What the display shows of AWidget.
QImage DisplayOf(const QWidget *AWidget) {
  const QRect area(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size());
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .toImage();
}

// Whether what the display shows of AWidget changes within AWithin: a
// blinking cursor changes it twice a second.
bool DisplayChanges(const QWidget *AWidget, std::chrono::milliseconds AWithin) {
  const QImage first = DisplayOf(AWidget);
  return qvtest::waitUntil([&] { return DisplayOf(AWidget) != first; }, AWithin);
}

// Whether what the display shows of AWidget stays the same for AQuiet at
// some moment within AWithin: the cursor's last blink may still be on its
// way to the display when the blinking stops, but a blinking cursor never
// leaves it unchanged that long.
bool DisplayComesToRest(const QWidget *AWidget, std::chrono::milliseconds AQuiet,
                        std::chrono::milliseconds AWithin) {
  const auto deadline = std::chrono::steady_clock::now() + AWithin;
  while (std::chrono::steady_clock::now() < deadline)
    if (!DisplayChanges(AWidget, AQuiet))
      return true;
  return false;
}

// The sign-in dialog left waiting: its password box's cursor blinks, rests
// once no input came for the time-out, and blinks again at a click.
class SignInWaitEndToEnd : public ClientEndToEnd {};

TEST_F(SignInWaitEndToEnd, ThePasswordBoxsCursorRestsWhileNoInputComes) {
  XDesktop desktop;
  ASSERT_TRUE(desktop.Connect());
  TJuiDialogForm *login = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [&login] { return (login = ShownForm<TUserLoginJuiCtrl>()) != nullptr; }, kWait));
  auto *password = login->findChild<QLineEdit *>(QStringLiteral("edtPwd"));
  ASSERT_NE(password, nullptr);
  const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
  ASSERT_GT(flashTime, 0) << "the desktop's cursors blink";
  const QPoint inBox = password->mapToGlobal(password->rect().center());
  auto click = [&] { return desktop.ClickAt(inBox.x(), inBox.y()); };
  ASSERT_TRUE(click());
  ASSERT_TRUE(qvtest::waitUntil([password] { return password->hasFocus(); }, kWait));
  const auto blinks = std::chrono::milliseconds(flashTime * 3);
  EXPECT_TRUE(DisplayChanges(password, blinks)) << "the cursor blinks";

  ASSERT_TRUE(
      qvtest::waitUntil([] { return QGuiApplication::styleHints()->cursorFlashTime() == 0; },
                        std::chrono::seconds(30)))
      << "the cursor rests after some seconds without input";
  EXPECT_TRUE(DisplayComesToRest(password, blinks, blinks * 4)) << "the display comes to rest";

  ASSERT_TRUE(click());
  EXPECT_TRUE(qvtest::waitUntil(
      [flashTime] { return QGuiApplication::styleHints()->cursorFlashTime() == flashTime; },
      kWait));
  EXPECT_TRUE(DisplayChanges(password, blinks)) << "a click makes it blink again";
}

} // namespace
