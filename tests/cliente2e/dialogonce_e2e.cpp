// A dialog asked for while it shows comes to the front instead of opening
// a second time, in the assembled client on a virtual X server of the
// test's own (tests/common/xvfbtest.sh), clicked with the server's own
// pointer (XTest) as a person's mouse clicks: 账户信息 from the account
// name in the main window's caption, 关于 from the tray's menu.  Read where
// a person meets it: the windows the display shows, and which of them has
// the keyboard.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/dialogs/tnoticejuictrl.h"
#include "ui/dialogs/tuserinfodialogjuictrl.h"

#include <functional>

namespace {

class DialogOnceEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  }
  // The windows on the display whose controller is a TCtrl.
  template <class TCtrl> static std::vector<QWidget *> ShownWindows() {
    std::vector<QWidget *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *form = dynamic_cast<TJuiDialogForm *>(widget);
          form && IsExposed(form) && dynamic_cast<TCtrl *>(form->FormCtrl()))
        shown.push_back(widget);
    return shown;
  }

  XDesktop fDesktop;
};

TEST_F(DialogOnceEndToEnd, AskedForAgainTheOneWindowComesToTheFront) {
  struct Case {
    const char *Name;
    std::function<void()> Ask;
    std::function<std::vector<QWidget *>()> Shown;
  };
  const Case cases[] = {
      {"账户信息 from the account name",
       [this] { EXPECT_TRUE(ClickByHand(fDesktop, Main()->Control(QStringLiteral("rtAvatar")))); },
       &ShownWindows<TUserInfoDialogJuiCtrl>},
      {"关于 from the tray", [this] { Tray(QStringLiteral("关于")); },
       &ShownWindows<TAboutJuiCtrl>},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    c.Ask();
    ASSERT_TRUE(qvtest::waitUntil([&] { return c.Shown().size() == 1; }, kWait))
        << "the dialog shows";
    QWidget *dialog = c.Shown().front();
    // The person goes back to the main window and asks again.
    Main()->activateWindow();
    ASSERT_TRUE(qvtest::waitUntil([this] { return Main()->isActiveWindow(); }, kWait));
    c.Ask();
    EXPECT_TRUE(qvtest::waitUntil([&] { return dialog->isActiveWindow(); }, kWait))
        << "the dialog comes to the front with the keyboard";
    EXPECT_TRUE(HoldsFor(
        [&] {
          const std::vector<QWidget *> shown = c.Shown();
          return shown.size() == 1 && shown.front() == dialog;
        },
        std::chrono::seconds(1), kWait))
        << "the display shows " << c.Shown().size() << " of the dialog";
    static_cast<TJuiDialogForm *>(dialog)->CloseForm(nullptr);
    ASSERT_TRUE(qvtest::waitUntil([&] { return c.Shown().empty(); }, kWait));
  }
}

} // namespace
