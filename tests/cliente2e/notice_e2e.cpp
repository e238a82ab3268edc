// The feedback dialog sent without a contact, on a virtual X server of the
// test's own: the notice that asks for one is a bare message over the
// dialog, a window that asks the window manager for no frame (no title bar,
// no buttons), as the desktop's window manager reads it.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/dialogs/tappfeedbackjuictrl.h"
#include "ui/dialogs/tnoticejuictrl.h"

#include <QPlainTextEdit>

namespace {

class NoticeEndToEnd : public MainWindowEndToEnd {
protected:
  // The shown window whose controller is a TCtrl.
  template <class TCtrl> static TJuiDialogForm *ShownWindowOf() {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *form = dynamic_cast<TJuiDialogForm *>(widget);
          form && widget->isVisible() && dynamic_cast<TCtrl *>(form->FormCtrl()))
        return form;
    return nullptr;
  }
};

TEST_F(NoticeEndToEnd, TheNoticeForAMissingContactHasNoFrame) {
  XDesktop desktop;
  ASSERT_TRUE(desktop.Connect());
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(ClickMainMenu({QStringLiteral("意见反馈")}));
  TJuiDialogForm *feedback = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return (feedback = ShownWindowOf<TAppFeedBackJuiCtrl>()) != nullptr; }, kWait));
  auto *content = feedback->findChild<TvgQVJuiMemo *>(QStringLiteral("edtContent"));
  ASSERT_TRUE(content && content->Memo());
  content->Memo()->setPlainText(QStringLiteral("没有联系方式的意见"));
  Click(feedback, "btnSend");

  TJuiDialogForm *notice = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        notice = ShownWindowOf<TMessageHintJuiCtrl>();
        return notice && notice->windowHandle() && notice->windowHandle()->isExposed();
      },
      kWait))
      << "the notice asks for a contact";
  KeepScreen(QStringLiteral("notice-contact"));
  EXPECT_TRUE(desktop.AsksForNoFrame(notice->winId()));
}

} // namespace
