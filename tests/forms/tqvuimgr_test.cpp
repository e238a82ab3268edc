// The UI manager: run modes, the dialog pattern and its give-ups,
// confirmations, the theme and the splash wait.
#include "app/tqvuimgr.h"
#include "platform/quivetappcmd.h"

#include "formsfixture.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"
#include "ui/forms/qvuijsonform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

using namespace qvtest;

namespace {

// Runs TQVUIMgr on dialog files that each test writes into the app's themes folder. A test
// registers a controller where the dialog needs one, calls a show or ask method, and reads the
// outcome from the BaseUIData slots, the visible top-level widgets or the app's Logged and Posted
// lists. A modal question blocks its caller, so the answer has to be queued before the question is
// asked. The fixture finalizes the manager before it unlinks it from the app.
const QByteArray kConfirm = R"({"width": 300, "height": 150,
  "btnOk": {"type": "button", "text": "OK"}, "btnCancel": {"type": "button", "text": "Cancel"},
  "chkKeepSilent": {"type": "checkbox"}})";

class UIMgrTest : public ::testing::Test {
protected:
  UIMgrTest() { fApp.BaseAppData().UIMgr = &fMgr; }
  ~UIMgrTest() override {
    fMgr.Finalize();
    fApp.BaseAppData().UIMgr = nullptr;
  }

  // The text is written as given, so a test can store broken JSON, and can call this again for the
  // same code to change the dialog between two attempts.
  void Dialog(const char *ACode, const QByteArray &AText) {
    WriteFile(fApp.Themes() + QStringLiteral("default/zh_cn/%1.jui").arg(QLatin1String(ACode)),
              AText);
  }
  // Answers the next modal dialog with a click on AButton, ticking the
  // keep-silent box first when asked.
  void AnswerNextDialog(const QString &AButton, bool ATickKeepSilent = false) {
    // A zero timer fires when events are next processed, which is inside the modal dialog's own
    // loop. Queue it before the asking call: that call does not return until the dialog is
    // answered.
    QTimer::singleShot(0, [AButton, ATickKeepSilent] {
      for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *form = dynamic_cast<TJuiDialogForm *>(w);
        // topLevelWidgets also lists hidden windows, and those must not be answered.
        if (!form || !form->isVisible())
          continue;
        // The cast is unchecked, so this helper suits only dialogs whose controller is a
        // TBaseVgJuiFormCtrl.
        auto *ctrl = static_cast<TBaseVgJuiFormCtrl *>(form->FormCtrl());
        if (auto *box =
                qobject_cast<QCheckBox *>(ctrl->FindVgObject(QStringLiteral("chkKeepSilent"))))
          box->setChecked(ATickKeepSilent);
        // The name goes straight to the controller, with no button needed in the file: btnClose
        // works although kConfirm has no such control.
        ctrl->DoButtonClickEvent(AButton);
      }
    });
  }

  // The app is declared before the manager, which takes its address, and so is also destroyed
  // after it.
  FormsTestApp fApp;
  TQVUIMgr fMgr{&fApp, {QStringLiteral("-x")}};
};

TEST(UIMgrModes, TheTraySwitchIsTestedWhileUndecided) {
  // Each row holds the arguments, the run mode at the start and the expected tray mode. The switch
  // counts with a slash or a dash and in upper or lower case, but only while the run mode is 0:
  // /tray with mode 3 gives no tray.
  const std::tuple<QStringList, int16_t, bool> cases[] = {
      {{}, 0, false},
      {{QStringLiteral("/TRAY")}, 0, true},
      {{QStringLiteral("-autotray")}, 0, true},
      {{QStringLiteral("/tray")}, 3, false}, // the main window was shown already
      {{QStringLiteral("update")}, 1, false},
  };
  for (const auto &[arguments, mode, tray] : cases) {
    FormsTestApp app;
    app.RunMode = mode;
    TQVUIMgr mgr(&app, arguments);
    mgr.Initialize();
    EXPECT_EQ(mgr.IsInTrayMode(), tray) << arguments.join(u' ').toStdString();
  }
}

TEST_F(UIMgrTest, TheMainWindowModeBeginsWithTheMainWindow) {
  fMgr.ShowUserMainForm(nullptr);
  EXPECT_EQ(fApp.RunMode, 0) << "no main window in this build: nothing shown";
  EXPECT_TRUE(fApp.Logged.last().contains(QLatin1String("not available")));

  int made = 0;
  // With a factory set, the call that did nothing above builds a window and moves RunMode from 0
  // to 3. The second call must find that window again, so made stays at 1.
  fMgr.MainFormFactory = [this, &made](TQVBaseQuivetUser *) {
    ++made;
    return new TJuiDialogForm(&fApp, nullptr);
  };
  fMgr.ShowUserMainForm(nullptr);
  fMgr.ShowUserMainForm(nullptr);
  EXPECT_EQ(made, 1) << "one main window";
  EXPECT_EQ(fApp.RunMode, 3);
  EXPECT_TRUE(fMgr.IsQuivetFunctionFormVisible());
  fMgr.HideQuivetFunctionForm();
  EXPECT_FALSE(fMgr.IsQuivetFunctionFormVisible());
  fMgr.ShowQuivetFunctionForm();
  EXPECT_TRUE(fMgr.IsQuivetFunctionFormVisible());
}

TEST_F(UIMgrTest, DialogsGiveUpWithoutFileControllerOrGoodText) {
  fMgr.ShowAppLoginForm();
  EXPECT_FALSE(fMgr.BaseUIData().LoginForm) << "no file";
  Dialog("UserLogin", "{}");
  fMgr.ShowAppLoginForm();
  EXPECT_FALSE(fMgr.BaseUIData().LoginForm) << "no controller registered";
  EXPECT_TRUE(fApp.Logged.last().contains(QLatin1String("not available")));

  // Controllers are registered by dialog code. With this one in place, a failure below can only
  // come from the file's text.
  fMgr.RegisterDialog(QStringLiteral("UserLogin"), [](TJuiDialogForm *AForm) {
    return new TBaseVgJuiFormCtrl(AForm, AForm->App(), true);
  });
  Dialog("UserLogin", "{\"x\": ");
  fMgr.ShowAppLoginForm();
  EXPECT_FALSE(fMgr.BaseUIData().LoginForm) << "a broken file shows no dialog";
  EXPECT_TRUE(fApp.Logged.last().contains(QLatin1String("UserLogin.jui: line 1")))
      << fApp.Logged.last().toStdString();
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(),
                           QApplication::topLevelWidgets().end(),
                           [](QWidget *w) { return w->isVisible(); }));

  // The file is read again on the next attempt, so an earlier failure does not stick to the dialog
  // code.
  Dialog("UserLogin", "{\"caption\": \"登录\", \"edtUser\": {\"type\": \"combobox\"}}");
  fMgr.ShowAppLoginForm();
  TfrmAppBaseForm *login = fMgr.BaseUIData().LoginForm;
  ASSERT_TRUE(login);
  EXPECT_TRUE(dynamic_cast<QWidget *>(login)->isVisible());
  fMgr.ShowAppLoginForm();
  EXPECT_EQ(fMgr.BaseUIData().LoginForm, login) << "kept in its slot and reused";
  delete login;
  EXPECT_FALSE(fMgr.BaseUIData().LoginForm) << "a freed window leaves its slot";
}

TEST_F(UIMgrTest, AThemesDialogIsPreferred) {
  fMgr.RegisterDialog(QStringLiteral("AppAbout"), [](TJuiDialogForm *AForm) {
    return new TBaseVgJuiFormCtrl(AForm, AForm->App(), true);
  });
  Dialog("AppAbout", "{\"caption\": \"default\"}");
  WriteFile(fApp.Themes() + QStringLiteral("Pink/zh_cn/AppAbout.jui"), "{\"caption\": \"pink\"}");
  fMgr.SetUITheme(QStringLiteral("Pink"));
  TJuiDialogForm *form = fMgr.OpenDialog(QStringLiteral("AppAbout"), nullptr);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("pink"));
  delete form;
  // No file was written for Blue, so the lookup falls back to the default theme's copy.
  fMgr.SetUITheme(QStringLiteral("Blue"));
  form = fMgr.OpenDialog(QStringLiteral("AppAbout"), nullptr);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("default"));
  delete form;
}

TEST_F(UIMgrTest, Confirmations) {
  // The flag is both input and output: false means the question was switched off, so the call
  // agrees at once, even though no dialog file exists yet.
  bool confirm = false;
  EXPECT_TRUE(fMgr.TryAskUserConfirm(QStringLiteral("ConfirmDeleteNote"), confirm))
      << "not asked again";
  // Now the question has to be asked. If it cannot be shown the answer is no, so nothing is
  // deleted without consent.
  confirm = true;
  EXPECT_FALSE(fMgr.TryAskUserConfirm(QStringLiteral("ConfirmDeleteNote"), confirm))
      << "a missing dialog refuses";
  Dialog("ConfirmDeleteNote", "{broken");
  EXPECT_FALSE(fMgr.TryAskUserConfirm(QStringLiteral("ConfirmDeleteNote"), confirm))
      << "so does a broken one";

  Dialog("ConfirmDeleteNote", kConfirm);
  // The box is ticked but the answer is Cancel: the tick must be ignored, or a refusal would
  // silently turn later deletions into a yes.
  AnswerNextDialog(QStringLiteral("btnCancel"), true);
  EXPECT_FALSE(fMgr.TryAskUserConfirmDeleteNormalNote(confirm));
  EXPECT_TRUE(confirm) << "a refusal keeps asking";
  AnswerNextDialog(QStringLiteral("btnOk"));
  EXPECT_TRUE(fMgr.TryAskUserConfirmDeleteNormalNote(confirm));
  EXPECT_TRUE(confirm);
  AnswerNextDialog(QStringLiteral("btnClose"), true);
  EXPECT_FALSE(fMgr.TryAskUserConfirmDeleteNormalNote(confirm)) << "closing refuses";
  EXPECT_TRUE(confirm) << "a refusal keeps asking";
  // Only OK together with the tick clears the flag. A further call would then return true at once,
  // as in the first case above.
  AnswerNextDialog(QStringLiteral("btnOk"), true);
  EXPECT_TRUE(fMgr.TryAskUserConfirmDeleteNormalNote(confirm));
  EXPECT_FALSE(confirm) << "the box turned the question off";

  // This question takes no flag, so the tick given with OK has nowhere to stay. The second call
  // must show the dialog again, and its Cancel gives false.
  Dialog("ConfirmEmptyTrash", kConfirm);
  AnswerNextDialog(QStringLiteral("btnOk"), true);
  EXPECT_TRUE(fMgr.TryAskUserConfirmEmptyTrash());
  AnswerNextDialog(QStringLiteral("btnCancel"));
  EXPECT_FALSE(fMgr.TryAskUserConfirmEmptyTrash()) << "always asked";
}

TEST_F(UIMgrTest, ThemeNameAlreadySetChangesNothing) {
  QStringList applied;
  fMgr.OnThemeChanged = [&applied](const QString &ATheme) { applied << ATheme; };
  // Three calls lead to two notices: black is asked for twice in a row but reported once, and then
  // Pink is reported.
  fMgr.ChangeTheme_BlackEvent(nullptr);
  fMgr.ChangeTheme(QStringLiteral("black"));
  fMgr.ChangeTheme_PinkEvent(nullptr);
  EXPECT_EQ(applied, (QStringList{QStringLiteral("black"), QStringLiteral("Pink")}));
  EXPECT_EQ(fMgr.UITheme(), QStringLiteral("Pink"));
}

TEST_F(UIMgrTest, TheSplashDelaysTheNextWindowAtMostTwoAndAHalfSeconds) {
  const QString picture = fApp.Themes() + QStringLiteral("default/splash/splash.png");
  // QImage::save does not create missing folders, so the path is made first.
  QDir().mkpath(QFileInfo(picture).absolutePath());
  QImage blank(20, 10, QImage::Format_RGB32);
  // A new QImage has undefined pixels until it is filled.
  blank.fill(Qt::white);
  ASSERT_TRUE(blank.save(picture, "PNG"));
  Dialog("AppSplash", "{\"width\": 200, \"height\": 100}");
  fMgr.ShowAppSplashForm();
  ASSERT_TRUE(fMgr.BaseUIData().SplashForm);
  // Armed before the wait, because WaitSplashForm blocks; the timer can fire only if the wait goes
  // on processing events.
  QTimer::singleShot(50, [this] { fMgr.HideAppSplashForm(); });
  QElapsedTimer clock;
  clock.start();
  fMgr.WaitSplashForm();
  EXPECT_LT(clock.elapsed(), TQVUIMgr::SplashWaitMs) << "ends when the splash goes";

  // This time nobody hides the splash, so the wait has to run to its limit and then free the form
  // itself. With a limit of 2500 ms, the lower bound checked below is 2375 - 50 = 2325 ms.
  fMgr.ShowAppSplashForm();
  ASSERT_TRUE(fMgr.BaseUIData().SplashForm);
  clock.restart();
  fMgr.WaitSplashForm();
  // A coarse Qt timer may fire up to 5% early.
  EXPECT_GE(clock.elapsed(), TQVUIMgr::SplashWaitMs * 95 / 100 - 50);
  EXPECT_FALSE(fMgr.BaseUIData().SplashForm) << "freed after the wait";

  // The dialog file is still there, so the missing picture alone must keep the slot empty.
  ASSERT_TRUE(QFile::remove(picture));
  fMgr.ShowAppSplashForm();
  EXPECT_FALSE(fMgr.BaseUIData().SplashForm) << "no picture: nothing is kept to wait for";
}

TEST_F(UIMgrTest, TheThankYouNoticeClosesItself) {
  Dialog("HintFeedbackThk",
         "{\"width\": 200, \"height\": 60, \"t\": {\"type\": \"text\", \"text\": \"谢谢\"}}");
  // No controller was registered for this code, yet the notice has to show, unlike the sign-in
  // dialog.
  fMgr.ShowThankFeedBack();
  auto visibleForm = [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (dynamic_cast<TJuiDialogForm *>(w) && w->isVisible())
        return true;
    return false;
  };
  EXPECT_TRUE(visibleForm());
  // Nothing in the test closes the notice, so the wait succeeds only if it goes by itself.
  EXPECT_TRUE(waitUntil([&] { return !visibleForm(); }));
}

TEST_F(UIMgrTest, UpdateCheckAsksTheCommandWindow) {
  fMgr.CheckUpdateWithUIEvent(nullptr);
  // Posted holds each post as numbers joined by slashes: the message, the command and a last
  // value. Comparing the whole list also proves that there was just one post.
  EXPECT_EQ(fApp.Posted, QStringList{QStringLiteral("%1/%2/11")
                                         .arg(qvplatform::QuivetAppCmd)
                                         .arg(qvplatform::QuivetAppCmd_UpdateReady)})
      << "the update offer is asked of the command window";
  EXPECT_TRUE(fMgr.DoCaptureScreenFile().isEmpty());
  EXPECT_TRUE(fMgr.DoSaveTempGraphicFile(QByteArray()).isEmpty()) << "nobody signed in";
}

// The tray's and the toolbar's switch remember the choice only for an
// account; without a toolbar it asks the command window to show one.
TEST_F(UIMgrTest, TheToolbarSwitchAsksTheCommandWindowToShowIt) {
  fMgr.SwitchToolBarEvent(nullptr);
  EXPECT_EQ(fApp.Posted, QStringList{QStringLiteral("%1/%2/0")
                                         .arg(qvplatform::QuivetAppCmd)
                                         .arg(qvplatform::QuivetAppCmd_ShowToolBar)});
}

} // namespace
