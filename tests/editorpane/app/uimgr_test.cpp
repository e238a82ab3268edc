// The UI manager's note windows: one per note, hidden while the account is
// locked and back when it opens (a minimised one seen again, not an icon),
// saved and freed at shutdown.
#include "pane_fixture.h"

#include "app/tqvuimgr.h"
#include "ui/editorpane/noteeditorform.h"

#include "signedinsession.h"

#include <QPointer>

namespace {

class NoteWindowsTest : public PaneTest {
protected:
  void SetUp() override {
    PaneTest::SetUp();
    fSession.User = &fUser;
    fApp.BaseAppData().UserSession = &fSession;
    fManager = std::make_unique<TQVUIMgr>(&fApp, QStringList{});
    fApp.BaseAppData().UIMgr = fManager.get();
  }
  void TearDown() override {
    fManager->Finalize();
    fApp.BaseAppData().UIMgr = &fUI;
    fManager.reset();
    PaneTest::TearDown();
  }

  qvtest::SignedInSession fSession{&fApp};
  std::unique_ptr<TQVUIMgr> fManager;
};

TEST_F(NoteWindowsTest, OneWindowPerNoteHiddenWhileLockedAndFreedAtShutdown) {
  PRT_Note a = MakeNote(QStringLiteral("a"), QStringLiteral("<p>a</p>"));
  PRT_Note b = MakeNote(QStringLiteral("b"), QStringLiteral("<p>b</p>"));
  fManager->ShowSingleNoteEditForm(&fUser, a);
  fManager->ShowSingleNoteEditForm(&fUser, a);
  fManager->ShowSingleNoteEditForm(&fUser, b);
  ASSERT_EQ(fManager->SingleNoteEditorCount(), 2);
  QPointer<QWidget> first = dynamic_cast<QWidget *>(fManager->GetSingleNoteEditForm(a));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());

  // One of them minimised when the lock comes is seen again after it, not
  // left an icon.
  QPointer<QWidget> second = dynamic_cast<QWidget *>(fManager->GetSingleNoteEditForm(b));
  ASSERT_TRUE(second);
  fManager->GetSingleNoteEditForm(b)->MinimizeForm(nullptr);
  ASSERT_TRUE(second->isMinimized());

  fManager->DoLockUserUI(&fUser);
  EXPECT_FALSE(first->isVisible());
  EXPECT_FALSE(second->isVisible());
  fManager->ShowUserMainForm(&fUser);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  EXPECT_FALSE(second->isMinimized());

  fManager->Finalize();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(fManager->SingleNoteEditorCount(), 0);
}

} // namespace
