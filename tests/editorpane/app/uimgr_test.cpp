// The UI manager's note windows: one per note, hidden while the account is
// locked and back when it opens, saved and freed at shutdown.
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

  fManager->DoLockUserUI(&fUser);
  EXPECT_FALSE(first->isVisible());
  fManager->ShowUserMainForm(&fUser);
  EXPECT_TRUE(first->isVisible());

  fManager->Finalize();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(fManager->SingleNoteEditorCount(), 0);
}

} // namespace
