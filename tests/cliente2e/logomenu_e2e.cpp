// The desk toolbar's 沃叶 clicked with the desktop's own pointer, on a
// virtual X server of the test's own, while the client runs in the tray:
// an account signed in by the notepad, no main window made yet.  The logo
// menu opens below the button and its 显示沃叶 opens the main window.
#include "clientfixture.h"
#include "xdesktop.h"

#include "ui/desktools/tfrmfloatingtoolbar.h"

namespace {

class LogoMenuEndToEnd : public ClientEndToEnd {
protected:
  // Started as the notepad starts it: into the tray, no window.
  QStringList Arguments() const override { return {QStringLiteral("/tray")}; }
};

TEST_F(LogoMenuEndToEnd, TheLogoOpensItsMenuBeforeAnyMainWindow) {
  XDesktop desktop;
  ASSERT_TRUE(desktop.Connect());
  SignInAsTheNotepadDoes();
  ASSERT_TRUE(qvtest::waitUntil(
      [this] { return IsExposed(DeskToolbar()); },
      kWait))
      << "the desk toolbar shows after the sign-in";
  ASSERT_EQ(UI()->MainForm(), nullptr) << "signed in by the notepad, no main window yet";

  QWidget *logo = DeskToolbar()->Button(QStringLiteral("btnLogo"));
  ASSERT_NE(logo, nullptr);
  const QPoint at = logo->mapToGlobal(logo->rect().center());
  ASSERT_TRUE(desktop.ClickAt(at.x(), at.y()));
  TvgBitmapMenuButton *show = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return (show = ShownMenuRow(QStringLiteral("显示沃叶"))) != nullptr; }, kWait))
      << "the logo menu opens";
  PostClick(show);
  EXPECT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
}

} // namespace
