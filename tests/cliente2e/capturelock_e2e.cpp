// Screen captures of an account that locks on minimise, in the assembled
// client on a virtual X server of the test's own (tests/common/xvfbtest.sh),
// the rectangle cut with the server's own pointer (XTest) as a person's
// mouse cuts it.  The main window steps aside for a capture the person
// started, which is no minimise: from the main window's own 屏幕截图 and
// from the tray's 截图.  Read where a person meets it: the account still
// open and the main window back on the screen, the picture among the note's
// stored attachments (the shown note's, or a new note's), and the
// attachment panel's row showing the picture's thumbnail.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "base/settings/tusersettings.h"
#include "session/tqvusersession.h"

namespace {

const QString kCaptureLockPassword = QStringLiteral("lock-pw-3");

class CaptureLockOnMinimise : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    // What the lock settings store when a person sets a password and ticks
    // the lock on minimise.
    PUserSettings settings = User()->UserSetting();
    ASSERT_NE(settings, nullptr);
    settings->LocalPasswordCheckSum = LocalLockPasswordChecksum(kCaptureLockPassword);
    settings->LockOnMin = 1;
    SaveUserLockToDB(*settings, User()->LocalStore());
  }

  QWidget *UnlockPrompt() const {
    auto *form = dynamic_cast<QWidget *>(UI()->BaseUIData().UnLockLocalUserForm);
    return IsExposed(form) ? form : nullptr;
  }

  // After the capture: the account never locked and stays open, the main
  // window back on the screen.
  void ExpectTheAccountStayedOpen(bool ALockedMeanwhile) {
    EXPECT_FALSE(ALockedMeanwhile) << "the capture locked the account";
    EXPECT_TRUE(HoldsFor(
        [this] { return !User()->IsLocalLocked() && IsExposed(Main()) && !UnlockPrompt(); },
        std::chrono::seconds(2), kWait))
        << "the main window is back on the screen, the account open";
  }

  XDesktop fDesktop;
  bool fCaptureSeen = false;
};

// One application object per process: each row has a fixture of its own.
class MainCaptureLockOnMinimiseEndToEnd : public CaptureLockOnMinimise {};
class TrayCaptureLockOnMinimiseEndToEnd : public CaptureLockOnMinimise {};

TEST_F(MainCaptureLockOnMinimiseEndToEnd, TheAccountStaysOpenAndThePictureLandsInTheNote) {
  const PRT_Note note = NewNoteFromToolbar();
  ASSERT_NE(note, nullptr);
  CutARectangleWhenAsked(fDesktop, fCaptureSeen);
  ASSERT_TRUE(ClickByHand(fDesktop, Main()->Control(QStringLiteral("btnCaptureScreen"))));
  bool lockedMeanwhile = false;
  std::vector<TStoredAttach> stored;
  EXPECT_TRUE(qvtest::waitUntil(
      [&] {
        lockedMeanwhile = lockedMeanwhile || User()->IsLocalLocked();
        stored = StoredAttachments(note);
        return fCaptureSeen && !Shown<TFormCaptureScr>() && !stored.empty();
      },
      kWait))
      << "the picture is among the note's attachments";
  ASSERT_TRUE(fCaptureSeen);
  ExpectTheAccountStayedOpen(lockedMeanwhile);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0].Name.startsWith(QStringLiteral("沃叶截图")))
      << stored[0].Name.toStdString();

  // The new attachment's row shows the picture as soon as its thumbnail is
  // made.
  QListWidget *list = AttachPanelList();
  ASSERT_NE(list, nullptr);
  const QString thumb = User()->LocalStore()->Attachs()->GetAttachThumbLocalUrl(stored[0].ID);
  EXPECT_TRUE(qvtest::waitUntil(
      [&] {
        return list->count() == 1 && list->isVisible() &&
               AttachIconShows(list, list->item(0), thumb);
      },
      kWait))
      << "the attachment panel's row shows the picture's thumbnail";
  KeepScreen(QStringLiteral("main-capture-lock-on-minimise"));
}

TEST_F(TrayCaptureLockOnMinimiseEndToEnd, TheAccountStaysOpenAndThePictureMakesANote) {
  ASSERT_EQ(NoteCount(), 0);
  CutARectangleWhenAsked(fDesktop, fCaptureSeen);
  Tray(QStringLiteral("截图"));
  bool lockedMeanwhile = false;
  EXPECT_TRUE(qvtest::waitUntil(
      [&] {
        lockedMeanwhile = lockedMeanwhile || User()->IsLocalLocked();
        return fCaptureSeen && !Shown<TFormCaptureScr>() && NoteCount() == 1;
      },
      kWait))
      << "the picture made a note";
  ASSERT_TRUE(fCaptureSeen);
  ExpectTheAccountStayedOpen(lockedMeanwhile);
  ASSERT_EQ(NoteCount(), 1);
  const std::vector<TStoredAttach> stored =
      StoredAttachments(User()->LocalStore()->Notes()->GetNote(0));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0].Name.startsWith(QStringLiteral("沃叶截图")))
      << stored[0].Name.toStdString();
}

} // namespace
