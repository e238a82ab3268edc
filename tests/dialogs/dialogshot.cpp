// The dialogs in the default theme on a real display (a virtual X server
// under ctest): each picture is kept as a test artefact for a person to
// look at beside the others, and each is checked where a fault would show:
// the dialog is painted (not blank) and keeps the theme's white paper, and
// it shows the state it was driven into (a refusal, a hint, an address).
#include "dialogshot.h"

#include "dialogs_fixture.h"

#include "base/settings/tqvbasenet.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tappsettingjuictrl.h"
#include "ui/dialogs/tencryptdialogjuictrl.h"
#include "ui/dialogs/tnoteinfopaneljuictrl.h"
#include "ui/dialogs/tunlocklocaluserdialogjuictrl.h"

#include <QLineEdit>

namespace {

// Drives the settings, note password, unlock and note information dialogs into a state worth
// seeing and takes their pictures. Each test first fills the settings, user or note fields the
// dialog shows, then opens the controller over its .jui file, types into the boxes and calls the
// handlers directly instead of sending mouse events. The resulting texts are checked before
// ShootDialog shows the window and saves it, so a picture always belongs to a state the test has
// just set up.
class DialogShot : public DialogsTest {
protected:
  static void Shot(QWidget *AWindow, const QString &AName) { ShootDialog(AWindow, AName); }
  // Gives null when the named control is not a line edit.
  QLineEdit *Box(TBaseVgJuiFormCtrl *ACtrl, const char *AName) {
    return qobject_cast<QLineEdit *>(ACtrl->FindVgObject(QLatin1String(AName)));
  }
};

TEST_F(DialogShot, SettingsPages) {
  // With a lock set, the lock page has an old password to compare with; the "x" typed there later
  // matches it.
  fUser->UserSetting()->LocalPasswordCheckSum = LocalLockPasswordChecksum(QStringLiteral("x"));
  fApp.SystemSettings().Proxy.ProxyKind = proxyCustom;
  fApp.SystemSettings().Proxy.ProxyType = proxyHttp;
  fApp.SystemSettings().Proxy.ProxyServer = QStringLiteral("proxy.example.org");
  fApp.SystemSettings().Proxy.ProxyPort = QStringLiteral("3128");
  fApp.SystemSettings().Proxy.ProxyPassword = QStringLiteral("hidden");
  // Taken before the dialog opens, so the refused save can be compared with the untouched
  // checksum.
  const QString lock = fUser->UserSetting()->LocalPasswordCheckSum;
  auto *ctrl = Open<TAppSettingJuiCtrl>(QStringLiteral("AppSetting"), fUser.get());
  ctrl->ShowAppSetting();
  // One dialog serves all five pictures. The page name forms both the tab's button and the file
  // name: "net" clicks tabbutton_net and is saved as settings-net.
  for (const char *page : {"normal", "person", "hotkey", "lock", "net"}) {
    ctrl->DoButtonClickEvent(QStringLiteral("tabbutton_") + QLatin1String(page));
    if (QLatin1String(page) == QLatin1String("lock")) {
      // The old password is right, so the differing new ones, "a" and "b", are the only reason
      // left to refuse.
      ctrl->Data().Edit_UserOldPwd->setText(QStringLiteral("x"));
      ctrl->Data().Edit_UserNewPwd->setText(QStringLiteral("a"));
      ctrl->Data().Edit_UserNewRePwd->setText(QStringLiteral("b"));
      ctrl->Save();
      EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("新密码不一致，请重新输入。"));
      EXPECT_EQ(fUser->UserSetting()->LocalPasswordCheckSum, lock) << "mismatched passwords saved";
    }
    Shot(FormOf(ctrl), QStringLiteral("settings-") + QLatin1String(page));
  }
  // Stops the test here if the box was not bound, as the next check dereferences it.
  ASSERT_TRUE(ctrl->Data().Edit_ProxyPwd);
  // The settings-net picture is kept as a file, so the box must show the password masked.
  EXPECT_EQ(ctrl->Data().Edit_ProxyPwd->echoMode(), QLineEdit::Password)
      << "the proxy password is shown";
}

TEST_F(DialogShot, NotePasswordDialogs) {
  PRT_Note note = MakeNote(QStringLiteral("plans"), QStringLiteral("<p>x</p>"));
  auto *encrypt = Open<TEncryptDialogJuiCtrl>(QStringLiteral("NoteEncrypt"), fUser.get());
  encrypt->SetNote(note);
  Box(encrypt, "edtPwd")->setText(QStringLiteral("abc"));
  Box(encrypt, "edtRePwd")->setText(QStringLiteral("abd"));
  encrypt->DoEncrypt();
  EXPECT_EQ(encrypt->WarningText(), QStringLiteral("两次密码输入不一致"));
  // The warning alone would not prove the refusal; the note itself must still be unencrypted.
  EXPECT_FALSE(note->RemoteInfo.IsEncrypted) << "mismatched passwords locked the note";
  Shot(FormOf(encrypt), QStringLiteral("note-encrypt"));
  // Set directly on the note, which is still unencrypted after the refusal above: the decrypt
  // dialog is opened only to show the hint. It has to be there before SetNote.
  note->RemoteInfo.PasswordHint = QStringLiteral("第一只宠物");
  auto *decrypt = Open<TDecryptDialogJuiCtrl>(QStringLiteral("NoteDecrypt"), fUser.get());
  decrypt->SetNote(note);
  // Compares only the end, so the label may put words of its own before the hint.
  EXPECT_TRUE(VgControlText(decrypt->FindVgObject(QStringLiteral("txtPwdHint")))
                  .endsWith(QStringLiteral("第一只宠物")));
  Shot(FormOf(decrypt), QStringLiteral("note-decrypt"));
}

TEST_F(DialogShot, UnlockDialog) {
  fUser->UserSetting()->LocalPasswordCheckSum = LocalLockPasswordChecksum(QStringLiteral("x"));
  fUser->UserSetting()->LockPwdHint = QStringLiteral("常用的那个");
  auto *ctrl = Open<TUnlockLocalUserDialogJuiCtrl>(QStringLiteral("UserDlgUnlock"), fUser.get());
  // Any text other than "x" fails the checksum set above.
  Box(ctrl, "edtPassword")->setText(QStringLiteral("wrong"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnUnlock"));
  EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("密码不正确，请重新输入。"));
  EXPECT_TRUE(VgControlText(ctrl->FindVgObject(QStringLiteral("txtPwdHint")))
                  .endsWith(QStringLiteral("常用的那个")));
  Shot(FormOf(ctrl), QStringLiteral("unlock"));
}

TEST_F(DialogShot, NoteInformation) {
  TQVBaseNet net(&fApp);
  fApp.BaseAppData().Network = &net;
  PRT_Note note = MakeNote(QStringLiteral("clip"), QStringLiteral("<p>x</p>"));
  // These fields change in memory only, after MakeNote has saved the note, and Initialize reads
  // them from this same object.
  note->RemoteInfo.Access = notePublic;
  note->RemoteInfo.QuivetRemoteID = QStringLiteral("n-7");
  note->RemoteInfo.SourceUrl = QStringLiteral("https://example.org/article");
  auto *info = Open<TNoteInfoPanelJuiCtrl>(QStringLiteral("NoteInfoPanel"), fUser.get());
  info->Initialize(note);
  EXPECT_TRUE(info->ShareAddress().contains(QStringLiteral("n-7")))
      << info->ShareAddress().toStdString();
  Shot(FormOf(info), QStringLiteral("note-info"));
  // The window has to go before net, a local that ends with this test while TearDown runs later.
  // The QPointer in fForms turns null, so TearDown does not delete the window twice.
  delete FormOf(info);
  fApp.BaseAppData().Network = nullptr;
}

} // namespace
