// Closing the assembled client's main window, on a virtual X server of the
// test's own (tests/common/xvfbtest.sh), as a person closes it: the window's
// own ✕ and the window manager's close.  With a tray host the window hides
// and the client runs on until its tray icon or tray menu shows the window
// again; without one there is no tray icon to come back through, and
// closing the window ends the client.  The tray host and the window
// manager are the test's (xdesktop.h); the rest is the client as it starts.
//
// The client ends its run with QCoreApplication::exit, which ends every
// running event loop (and makes the next one end at once when none runs):
// the waits here run a loop of their own, so a client that ends is seen as
// such and never taken for a window that merely hid.
#include "clientfixture.h"
#include "ui/controls/tvgobjects.h"
#include "xdesktop.h"

#include <QSystemTrayIcon>
#include <QTest>

using namespace qvplatform;

namespace {

constexpr int64_t kSignedIn = 3; // the command window's answer to 338

// The client signed in and its main window on the screen; the desktop's
// parts the test plays are there before the client starts.
class CloseEndToEnd : public ClientEndToEnd {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDesktop.Connect()) << "an X server (the test runs under xvfbtest.sh)";
    PrepareDesktop();
    ClientEndToEnd::SetUp();
    SignInAsTheNotepadDoes();
    Post(QuivetAppCmd, QuivetAppCmd_ShowOrLogin, 0);
    ASSERT_EQ(ServeUntil([this] { return IsExposed(dynamic_cast<QWidget *>(UI()->MainForm())); }), TRunEnd::Done);
  }
  virtual void PrepareDesktop() {}

  TfrmMain *MainWindow() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }
  void ClickCloseButton() const {
    QTest::mouseClick(MainWindow()->FormCloseButton(), Qt::LeftButton);
  }
  void CloseAsTheWindowManagerDoes() { ASSERT_TRUE(fDesktop.AskToClose(MainWindow()->winId())); }

  XDesktop fDesktop;
};

class WithTrayHost : public CloseEndToEnd {
protected:
  void PrepareDesktop() override { ASSERT_TRUE(fDesktop.HostTray()); }

  // The icon's own window (Qt's, for the X11 tray), which a person clicks.
  static QWidget *TrayIconWindow() {
    const QLatin1String name("QSystemTrayIconSys");
    for (QWidget *widget : QApplication::topLevelWidgets())
      if ((widget->objectName() == name || widget->inherits(name.data())) && widget->isVisible())
        return widget;
    return nullptr;
  }
};

using WithoutTrayHost = CloseEndToEnd;

TEST_F(WithTrayHost, CloseHidesTheMainWindowAndTheTrayShowsItAgain) {
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
  ASSERT_TRUE(TrayIconWindow()) << "the client's tray icon";
  const struct {
    const char *name;
    std::function<void()> close;
    std::function<void()> show;
  } ways[] = {
      {"the window's ✕, then a click on the tray icon", [this] { ClickCloseButton(); },
       [] { QTest::mouseClick(TrayIconWindow(), Qt::LeftButton); }},
      {"the window manager's close, then the tray menu's 显示沃叶",
       [this] { CloseAsTheWindowManagerDoes(); }, [this] { Tray(QStringLiteral("显示沃叶")); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    way.close();
    EXPECT_EQ(ServeUntil([this] { return !IsShown(UI()->MainForm()); }), TRunEnd::Done);
    EXPECT_EQ(FromAnotherProgram(QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0), kSignedIn)
        << "the client runs on, signed in";
    way.show();
    EXPECT_EQ(ServeUntil([this] { return IsExposed(dynamic_cast<QWidget *>(UI()->MainForm())); }), TRunEnd::Done);
  }
}

TEST_F(WithoutTrayHost, CloseEndsTheClient) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  CloseAsTheWindowManagerDoes();
  EXPECT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
}

} // namespace
