// The unlock dialog; see tunlocklocaluserdialogjuictrl.h.
#include "ui/dialogs/tunlocklocaluserdialogjuictrl.h"

#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/settings/tusersettings.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/forms/juicontrols.h"

#include <QLineEdit>
#include <QWidget>

#include <algorithm>

namespace {

// Asks for the local password, slows down repeated wrong guesses and, on success, unlocks the
// account and brings up its main window. Key presses and buttons meet in DoButtonClickEvent, which
// goes on to Unlock only after CheckPassword agrees. The failure count, the wait and the time of
// the last counted failure live in the controller and are shared between attempts.
const QString kWrongUnlockPassword = QStringLiteral("密码不正确，请重新输入。");
const QString kEmpty = QStringLiteral("请输入密码。");
const QString kWait = QStringLiteral("密码错误次数过多，请%1秒后再试。");

} // namespace

TUnlockLocalUserDialogJuiCtrl::TUnlockLocalUserDialogJuiCtrl(TfrmAppBaseForm *AForm,
                                                             TQVBaseApp *App, bool AIsOwned)
    : TConfirmDialogJuiCtrl(AForm, App, AIsOwned) {}

TQVBaseQuivetUser *TUnlockLocalUserDialogJuiCtrl::User() const {
  return Form() ? Form()->User() : nullptr;
}

void TUnlockLocalUserDialogJuiCtrl::AfterLoadJui() {
  TConfirmDialogJuiCtrl::AfterLoadJui();
  // The prompt is a dialog: the window system hears of the window it is
  // transient for (the start window of a locked account, which it stays
  // above) only from a dialog.
  if (auto *window = dynamic_cast<QWidget *>(Form()))
    window->setWindowFlag(Qt::Dialog, true);
  fTxtPasswordHint = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtPwdHint"));
  fedPassword = BindVgControl<QLineEdit>(*this, QStringLiteral("edtPassword"));
  fimgAlert = FindVgObject(QStringLiteral("imgAlert"));
  ftxtErrorHint = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtErrorHint"));
  TQVBaseQuivetUser *user = User();
  const QString hint =
      user && user->UserSetting() ? user->UserSetting()->LockPwdHint.trimmed() : QString();
  // The hint is added to the label's own text; when it is blank after trimming, the whole label is
  // hidden.
  if (fTxtPasswordHint) {
    if (!hint.isEmpty())
      SetVgControlText(fTxtPasswordHint, VgControlText(fTxtPasswordHint) + hint);
    fTxtPasswordHint->setVisible(!hint.isEmpty());
  }
  if (fedPassword) {
    MaskPasswordBox(fedPassword);
    fedPassword->setFocus(Qt::OtherFocusReason);
    OnControlKey(fedPassword, Qt::Key_Return,
                 [this] { DoButtonClickEvent(QStringLiteral("btnUnlock")); });
    OnControlKey(fedPassword, Qt::Key_Enter,
                 [this] { DoButtonClickEvent(QStringLiteral("btnUnlock")); });
    OnControlKey(fedPassword, Qt::Key_Escape,
                 [this] { DoButtonClickEvent(QStringLiteral("btnCancel")); });
    // textEdited fires for the user's typing but not for setText, so an error stays until the user
    // changes the password.
    QObject::connect(fedPassword, &QLineEdit::textEdited, fedPassword, [this] { HideError(); });
  }
  HideError();
}

QString TUnlockLocalUserDialogJuiCtrl::ErrorText() const {
  return ftxtErrorHint && !ftxtErrorHint->isHidden() ? VgControlText(ftxtErrorHint) : QString();
}

void TUnlockLocalUserDialogJuiCtrl::ShowError(const QString &AText) {
  SetVgControlText(ftxtErrorHint, AText);
  SetVgVisible(ftxtErrorHint, true);
  SetVgVisible(fimgAlert, true);
  // Selecting the old text lets the next typing replace it.
  FocusAndSelect(fedPassword);
}

void TUnlockLocalUserDialogJuiCtrl::HideError() {
  SetVgVisible(fimgAlert, false);
  SetVgControlText(ftxtErrorHint, {});
  SetVgVisible(ftxtErrorHint, false);
}

bool TUnlockLocalUserDialogJuiCtrl::CheckPassword() {
  if (!fedPassword)
    return false;
  const uint32_t now = fClock->now();
  // Unsigned subtraction stays right when the 32-bit clock wraps: a failure at 4294967000 and a
  // now of 200 give 496 ms. During the wait the password is neither checked nor counted as a
  // failure.
  if (fWaitMs > 0 && now - fFailedAt < fWaitMs) {
    // Rounding up keeps the message from saying 0 seconds: 1500 ms left shows 2, and 1 ms shows 1.
    const uint32_t left = (fWaitMs - (now - fFailedAt) + 999) / 1000;
    ShowError(kWait.arg(left));
    return false;
  }
  const QString password = fedPassword->text();
  TQVBaseUserSession *session = App() ? App()->UserSession() : nullptr;
  if (!password.isEmpty() && session && session->CheckUserLocalPassword(User(), password)) {
    // A right password clears the count and the wait, so later mistakes start afresh.
    fFailures = 0;
    fWaitMs = 0;
    return true;
  }
  // An empty box is not counted. The first failure past the free ones waits 1000 ms, the next
  // 2000, then 4000, doubling up to 64000 unless MaxDelayMs is lower. Capping the steps at 6 also
  // keeps the shift in range however many failures follow.
  if (!password.isEmpty() && ++fFailures > FreeAttempts) {
    const int steps = std::min(fFailures - FreeAttempts - 1, 6);
    fWaitMs = std::min<uint32_t>(1000u << steps, MaxDelayMs);
    fFailedAt = now;
  }
  ShowError(password.isEmpty() ? kEmpty : kWrongUnlockPassword);
  return false;
}

// The prompt is hidden before the main window comes up, and the account is unlocked before that
// window is shown. The modal result is set before the form closes.
void TUnlockLocalUserDialogJuiCtrl::Unlock() {
  TQVBaseQuivetUser *user = User();
  if (Form())
    Form()->HideForm(nullptr);
  if (user)
    user->LocalUnlock();
  if (TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr) {
    ui->DoUpdateTrayMode(trayNormal);
    ui->ShowUserMainForm(user);
  }
  SetFormModalResult(Form(), 1);
  if (Form())
    Form()->CloseForm(nullptr);
}

bool TUnlockLocalUserDialogJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  const QString name = AButtonName.toLower();
  // Cancel is handled before the base class sees the name, so it always ends with result 2.
  if (name == QLatin1String("btncancel")) {
    SetFormModalResult(Form(), 2);
    if (Form())
      Form()->CloseForm(nullptr);
    return true;
  }
  if (TConfirmDialogJuiCtrl::DoButtonClickEvent(AButtonName))
    return true;
  if (name != QLatin1String("btnunlock") && name != QLatin1String("btnclearpwd"))
    return false;
  // Clearing the password passes the same check as unlocking. A failed check still returns true,
  // since the click was handled and the error is on show.
  if (!CheckPassword())
    return true;
  // The lock is cleared before Unlock, which closes the form that User() depends on.
  if (name == QLatin1String("btnclearpwd"))
    if (TQVBaseQuivetUser *user = User())
      user->ClearLocalLock();
  Unlock();
  return true;
}
