// Window and form-controller bases: closing on Esc, teardown in either order,
// messages to a destroyed window, and control lookup.
#include "fakes_ui.h"
#include "fakes_user.h"
#include "testenv.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseappupdatemgr.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// An application with a UI loop, a window registry and a UI manager.
struct UiFixture : ::testing::Test {
  // The constructor hooks the manager into the application, since code that starts from the
  // application reaches the UI manager through BaseAppData().
  UiFixture() : windows(ui), uiMgr(&app) { app.BaseAppData().UIMgr = &uiMgr; }
  // The application must lose this pointer here: uiMgr is declared after app and so is destroyed
  // first, which would leave app pointing at a dead manager during its own teardown.
  ~UiFixture() override { app.BaseAppData().UIMgr = nullptr; }

  int CountOf(const FakeForm &form, uint32_t msg) {
    return static_cast<int>(std::count_if(form.Received.begin(), form.Received.end(),
                                          [msg](const auto &m) { return m.msg == msg; }));
  }

  // Declaration order matters. The registry is built on the dispatcher and the UI manager on the
  // application, so each must come after the object it takes and go before it.
  qvplatform::UiDispatcher ui;
  qvplatform::WindowRegistry windows;
  FakeApp app;
  FakeUIMgr uiMgr;
};

} // namespace

TEST_F(UiFixture, EscClosesOnlyAWindowThatClosesOnCancel) {
  struct Case {
    bool closeOnCancel;
    uint16_t key;
    // Only the middle row expects a close: in the first the window has not opted in, and in the
    // last the option is on but the key is not Esc.
    int closes;
  } cases[] = {{false, VK_ESCAPE, 0}, {true, VK_ESCAPE, 1}, {true, 13, 0}};
  for (const Case &c : cases) {
    FakeForm form(&app, nullptr);
    form.SetIsCloseOnCancelKey(c.closeOnCancel);
    // The handler gets its own copy, so the comparison after the call shows whether it altered the
    // key.
    uint16_t key = c.key;
    form.FormKeyDownEvent(nullptr, key, Qt::NoModifier);
    EXPECT_EQ(key, c.key);
    // A marker posted afterwards tells when the loop has delivered the close.
    ASSERT_TRUE(windows.postMessage(form.Handle(), {0x400, 0, 0, {}}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return CountOf(form, 0x400) == 1; }));
    EXPECT_EQ(CountOf(form, QuivetFormClose), c.closes) << c.closeOnCancel << " " << c.key;
  }
}

TEST_F(UiFixture, DestroyingAWindowClearsOnlyItsOwnManagerEntries) {
  FakeForm login(&app, nullptr);
  // Held by pointer so that the test can destroy this window midway while the login window lives
  // on.
  auto main = std::make_unique<FakeForm>(&app, nullptr);
  TQVBaseUIMgrData &data = uiMgr.BaseUIData();
  data.MainForm = main.get();
  data.LoginForm = &login;
  data.ActiveEditorForm = main.get(); // the main window clears this one itself
  TQVBaseAppUpdateMgr updateMgr(&app);
  updateMgr.SetUpdateForm(main.get());
  app.BaseAppData().UpdateMgr = &updateMgr;

  // Kept only to compare addresses after the window is gone; it must not be dereferenced.
  const TfrmAppBaseForm *gone = main.get();
  main.reset();

  EXPECT_EQ(data.MainForm, nullptr);
  EXPECT_EQ(data.LoginForm, &login);
  // The base teardown leaves this entry alone, so it still holds the old address, unlike MainForm
  // and the update manager's form, which are now null.
  EXPECT_EQ(data.ActiveEditorForm, gone);
  EXPECT_EQ(updateMgr.UpdateForm(), nullptr);
  // updateMgr is a local and dies when the test body ends, before the fixture's app, so the
  // application must let go of it first.
  app.BaseAppData().UpdateMgr = nullptr;
}

TEST_F(UiFixture, WindowAndControllerNeverKeepAPointerToTheOtherAfterEitherIsGone) {
  bool ownedDestroyed = false;
  bool keptDestroyed = false;
  // Declared outside the block so that this controller outlives its window.
  std::unique_ptr<FakeFormCtrl> kept;
  {
    FakeForm form(&app, nullptr);
    // Passing true hands the controller to the window, which is why a bare new has no matching
    // delete here. The other controller passes false and stays with its unique_ptr.
    form.SetFormCtrl(new FakeFormCtrl(&form, true, &ownedDestroyed));
    FakeForm other(&app, nullptr);
    kept = std::make_unique<FakeFormCtrl>(&other, false, &keptDestroyed);
    other.SetFormCtrl(kept.get());
  }
  EXPECT_TRUE(ownedDestroyed); // the window freed the controller it owned
  EXPECT_FALSE(keptDestroyed);
  EXPECT_EQ(kept->Form(), nullptr); // and unlinked the one it did not own

  // Now the reverse order: the controller goes first, and the window must drop its link, or its
  // own teardown would work on a freed controller.
  FakeForm form(&app, nullptr);
  auto ctrl = std::make_unique<FakeFormCtrl>(&form, false);
  form.SetFormCtrl(ctrl.get());
  ctrl.reset();
  EXPECT_EQ(form.FormCtrl(), nullptr);
}

TEST_F(UiFixture, UpdateNoticeReachesTheControllerWhenThereIsOne) {
  FakeForm bare(&app, nullptr);
  // sendMessage delivers before it returns, so the count can be checked at once, without the
  // waitUntil a posted message needs.
  windows.sendMessage(bare.Handle(), {QuivetUpdateFormNotify, 12, 0, {}});
  EXPECT_EQ(CountOf(bare, QuivetUpdateFormNotify), 1); // received, and ignored

  FakeForm form(&app, nullptr);
  FakeFormCtrl ctrl(&form, false);
  form.SetFormCtrl(&ctrl);
  windows.sendMessage(form.Handle(), {QuivetUpdateFormNotify, 13, 0, {}});
  ASSERT_EQ(ctrl.Messages.size(), 1u);
  // The controller sees its own message number, 1300, while the 13 sent as wParam arrives
  // unchanged.
  EXPECT_EQ(ctrl.Messages[0].Msg, 1300u);
  EXPECT_EQ(ctrl.Messages[0].WParam, 13);
  form.SetFormCtrl(nullptr);
}

TEST_F(UiFixture, MessagesToADestroyedWindowAreDropped) {
  TQVWindowHandle handle = 0;
  {
    FakeForm form(&app, nullptr);
    handle = form.Handle();
    ASSERT_NE(handle, 0u);
  }
  EXPECT_FALSE(windows.isWindow(handle));
  // The stale handle must yield 0 rather than reach a handler that belonged to the freed form.
  EXPECT_EQ(windows.sendMessage(handle, {QuivetUpdateFormNotify, 0, 0, {}}), 0);
}

TEST(FormCtrl, ControlsAreFoundWithoutRegardToCaseAndMayRepeat) {
  FakeFormCtrl ctrl(nullptr, false);
  // Two locals serve as distinct objects to attach; only their addresses are used.
  int a = 0, b = 0;
  ctrl.Controls()->AddObject(QStringLiteral("btnOK"), &a);
  ctrl.Controls()->AddObject(QStringLiteral("BTNOK"), &b);
  EXPECT_EQ(ctrl.Controls()->Count(), 2);
  // The lookup text matches neither stored spelling exactly. Both entries qualify, and the one
  // added first, at index 0, is returned.
  EXPECT_EQ(ctrl.Controls()->IndexOf(QStringLiteral("btnok")), 0);
}

TEST(UIMgrBase, PopupThemeAndVipGuide) {
  FakeApp app;
  FakeUIMgr uiMgr(&app);
  auto popup = std::make_unique<QObject>();
  bool popupFreed = false;
  // QObject emits destroyed from its destructor, so the flag proves a real deletion and not just a
  // cleared pointer.
  QObject::connect(popup.get(), &QObject::destroyed, [&] { popupFreed = true; });
  uiMgr.SetVGPopMenu(std::move(popup));
  uiMgr.CloseVGPopMenu();
  EXPECT_TRUE(popupFreed);
  EXPECT_EQ(uiMgr.VGPopMenu(), nullptr);
  uiMgr.CloseVGPopMenu(); // nothing open: nothing happens

  uiMgr.SetUITheme(QStringLiteral("Blue"));
  EXPECT_EQ(uiMgr.UITheme(), QStringLiteral("Blue"));

  uiMgr.ShowVIPGuide1FormEvent(nullptr);
  EXPECT_EQ(uiMgr.VIPGuideShown, 1);
}
