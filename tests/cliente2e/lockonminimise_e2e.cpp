// Lock on minimise in the assembled client on a virtual X server of the
// test's own (tests/common/xvfbtest.sh): an account with a lock password
// and the setting on locks once the last of its windows that show notes is
// minimised with its caption button, clicked with the server's own pointer
// (XTest) as a person's mouse clicks it: the main window alone, or the
// main window and then its only note window.  Read where a person meets
// it: the windows gone from the display, the unlock prompt when the person
// comes back from the tray, and after the unlock every window seen again,
// none left an icon.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "base/settings/tusersettings.h"
#include "session/tqvusersession.h"
#include "ui/editorpane/noteeditorform.h"

#include <QLineEdit>

namespace {

const QString kLockPassword = QStringLiteral("lock-pw-2");

class LockOnMinimiseEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    OpenMainWindow();
    // What the lock settings store when a person sets a password and ticks
    // the lock on minimise.
    PUserSettings settings = User()->UserSetting();
    ASSERT_NE(settings, nullptr);
    settings->LocalPasswordCheckSum = LocalLockPasswordChecksum(kLockPassword);
    settings->LockOnMin = 1;
    SaveUserLockToDB(*settings, User()->LocalStore());
  }

  TfrmNoteEditor *NoteWindow() const {
    return dynamic_cast<TfrmNoteEditor *>(UI()->GetSingleNoteEditor(0));
  }
  void OpenNoteWindow() {
    const int32_t before = NoteCount();
    FromAnotherProgram(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_NewNote, 0);
    ASSERT_TRUE(qvtest::waitUntil([&] { return NoteCount() == before + 1; }, kWait));
    Post(qvplatform::QuivetAppOpenNoteForm, 0,
         User()->LocalStore()->Notes()->GetNote(0)->BaseObj.ObjMemID);
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsExposed(NoteWindow()); }, kWait));
    // Moved down, clear of the main window's caption, as a person places it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    NoteWindow()->move(screen.left() + 20, screen.bottom() - NoteWindow()->height() - 20);
    QWidget *mainButton = Main()->FormMinButton();
    ASSERT_FALSE(NoteWindow()->frameGeometry().intersects(
        QRect(mainButton->mapToGlobal(QPoint()), mainButton->size())));
  }
  // The caption's minimise button of AWindow, clicked by hand.
  void MinimiseByHand(TfrmBase *AWindow) {
    ASSERT_TRUE(AWindow->FormMinButton());
    ASSERT_TRUE(ClickByHand(fDesktop, AWindow->FormMinButton()));
    ASSERT_TRUE(qvtest::waitUntil([AWindow] { return AWindow->isMinimized(); }, kWait));
  }
  QWidget *UnlockPrompt() const {
    auto *form = dynamic_cast<QWidget *>(UI()->BaseUIData().UnLockLocalUserForm);
    return IsExposed(form) ? form : nullptr;
  }
  // The person comes back by the tray icon and types the password into the
  // prompt that asks for it.
  void UnlockFromTheTray() {
    UI()->AppController->TrayIconClick();
    ASSERT_TRUE(qvtest::waitUntil([this] { return UnlockPrompt() != nullptr; }, kWait))
        << "the unlock prompt shows";
    QWidget *prompt = UnlockPrompt();
    KeepPicture(prompt, QStringLiteral("lock-on-minimise-prompt"));
    // Each lock asks anew: the password that opened the last one is gone.
    auto *box = prompt->findChild<QLineEdit *>(QStringLiteral("edtPassword"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().isEmpty()) << "the prompt still holds a password";
    Type(prompt, "edtPassword", kLockPassword);
    Click(prompt, "btnUnlock");
    ASSERT_TRUE(qvtest::waitUntil([this] { return !User()->IsLocalLocked(); }, kWait));
  }
  static bool SeenAgain(TfrmQVBase *AWindow) {
    return IsExposed(AWindow) && AWindow->IsFormShowing();
  }

  XDesktop fDesktop;
};

TEST_F(LockOnMinimiseEndToEnd, MinimisingTheLastWindowShowingNotesLocksAndTheUnlockBringsThemBack) {
  struct Case {
    const char *Name;
    bool WithNoteWindow;
  };
  for (const Case &c : {Case{"the main window alone", false},
                        Case{"the main window, then its only note window", true}}) {
    SCOPED_TRACE(c.Name);
    if (c.WithNoteWindow) {
      ASSERT_NO_FATAL_FAILURE(OpenNoteWindow());
    }
    ASSERT_NO_FATAL_FAILURE(MinimiseByHand(Main()));
    if (c.WithNoteWindow) {
      // The note window is still there to be seen: the account stays open.
      RunPostedCommands();
      EXPECT_FALSE(
          qvtest::waitUntil([this] { return User()->IsLocalLocked(); }, std::chrono::seconds(2)))
          << "locked while the note window shows";
      EXPECT_TRUE(IsExposed(NoteWindow()));
      ASSERT_NO_FATAL_FAILURE(MinimiseByHand(NoteWindow()));
    }

    ASSERT_TRUE(qvtest::waitUntil([this] { return User()->IsLocalLocked(); }, kWait))
        << "the account locks once no window shows its notes";
    EXPECT_FALSE(IsExposed(Main())) << "the main window is off the display";
    if (c.WithNoteWindow) {
      EXPECT_FALSE(IsExposed(NoteWindow())) << "the note window is off the display";
    }

    ASSERT_NO_FATAL_FAILURE(UnlockFromTheTray());
    EXPECT_TRUE(qvtest::waitUntil([this] { return SeenAgain(Main()); }, kWait))
        << "the main window is seen again, not an icon";
    if (c.WithNoteWindow) {
      EXPECT_TRUE(qvtest::waitUntil([this] { return SeenAgain(NoteWindow()); }, kWait))
          << "the note window is seen again, not an icon";
    }
  }
}

} // namespace
