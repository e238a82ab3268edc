// The dialogs in the default theme on a real display (a virtual X server
// under ctest): each picture is kept as a test artefact for a person to
// look at beside the others, and each is checked where a fault would show:
// the dialog is painted (not blank) and keeps the theme's white paper.
#include "dialogshot.h"

#include "dialogs_fixture.h"

#include "base/settings/tqvbasenet.h"
#include "ui/dialogs/tappsettingjuictrl.h"
#include "ui/dialogs/tencryptdialogjuictrl.h"
#include "ui/dialogs/tnoteinfopaneljuictrl.h"
#include "ui/dialogs/tunlocklocaluserdialogjuictrl.h"

#include <QLineEdit>

namespace {

class DialogShot : public DialogsTest {
protected:
  static void Shot(QWidget *AWindow, const QString &AName) { ShootDialog(AWindow, AName); }
  QLineEdit *Box(TBaseVgJuiFormCtrl *ACtrl, const char *AName) {
    return qobject_cast<QLineEdit *>(ACtrl->FindVgObject(QLatin1String(AName)));
  }
};

TEST_F(DialogShot, SettingsPages) {
  fUser->UserSetting()->LocalPasswordCheckSum = LocalLockPasswordChecksum(QStringLiteral("x"));
  fApp.SystemSettings().Proxy.ProxyKind = proxyCustom;
  fApp.SystemSettings().Proxy.ProxyType = proxyHttp;
  fApp.SystemSettings().Proxy.ProxyServer = QStringLiteral("proxy.example.org");
  fApp.SystemSettings().Proxy.ProxyPort = QStringLiteral("3128");
  fApp.SystemSettings().Proxy.ProxyPassword = QStringLiteral("hidden");
  auto *ctrl = Open<TAppSettingJuiCtrl>(QStringLiteral("AppSetting"), fUser.get());
  ctrl->ShowAppSetting();
  for (const char *page : {"normal", "person", "hotkey", "lock", "net"}) {
    ctrl->DoButtonClickEvent(QStringLiteral("tabbutton_") + QLatin1String(page));
    if (QLatin1String(page) == QLatin1String("lock")) {
      ctrl->Data().Edit_UserNewPwd->setText(QStringLiteral("a"));
      ctrl->Data().Edit_UserNewRePwd->setText(QStringLiteral("b"));
      ctrl->Save();
    }
    Shot(FormOf(ctrl), QStringLiteral("settings-") + QLatin1String(page));
  }
}

TEST_F(DialogShot, NotePasswordDialogs) {
  PRT_Note note = MakeNote(QStringLiteral("plans"), QStringLiteral("<p>x</p>"));
  auto *encrypt = Open<TEncryptDialogJuiCtrl>(QStringLiteral("NoteEncrypt"), fUser.get());
  encrypt->SetNote(note);
  Box(encrypt, "edtPwd")->setText(QStringLiteral("abc"));
  Box(encrypt, "edtRePwd")->setText(QStringLiteral("abd"));
  encrypt->DoEncrypt();
  Shot(FormOf(encrypt), QStringLiteral("note-encrypt"));
  note->RemoteInfo.PasswordHint = QStringLiteral("第一只宠物");
  auto *decrypt = Open<TDecryptDialogJuiCtrl>(QStringLiteral("NoteDecrypt"), fUser.get());
  decrypt->SetNote(note);
  Shot(FormOf(decrypt), QStringLiteral("note-decrypt"));
}

TEST_F(DialogShot, UnlockDialog) {
  fUser->UserSetting()->LocalPasswordCheckSum = LocalLockPasswordChecksum(QStringLiteral("x"));
  fUser->UserSetting()->LockPwdHint = QStringLiteral("常用的那个");
  auto *ctrl = Open<TUnlockLocalUserDialogJuiCtrl>(QStringLiteral("UserDlgUnlock"), fUser.get());
  Box(ctrl, "edtPassword")->setText(QStringLiteral("wrong"));
  ctrl->DoButtonClickEvent(QStringLiteral("btnUnlock"));
  Shot(FormOf(ctrl), QStringLiteral("unlock"));
}

TEST_F(DialogShot, NoteInformation) {
  TQVBaseNet net(&fApp);
  fApp.BaseAppData().Network = &net;
  PRT_Note note = MakeNote(QStringLiteral("clip"), QStringLiteral("<p>x</p>"));
  note->RemoteInfo.Access = notePublic;
  note->RemoteInfo.QuivetRemoteID = QStringLiteral("n-7");
  note->RemoteInfo.SourceUrl = QStringLiteral("https://example.org/article");
  auto *info = Open<TNoteInfoPanelJuiCtrl>(QStringLiteral("NoteInfoPanel"), fUser.get());
  info->Initialize(note);
  Shot(FormOf(info), QStringLiteral("note-info"));
  delete FormOf(info);
  fApp.BaseAppData().Network = nullptr;
}

} // namespace
