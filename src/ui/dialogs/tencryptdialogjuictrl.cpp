// The note password dialogs; see tencryptdialogjuictrl.h.
#include "ui/dialogs/tencryptdialogjuictrl.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "ui/forms/juicontrols.h"

#include <QLineEdit>

namespace {

// Used twice: as the tooltip of the password boxes and as the warning when a new password breaks
// the rule.
const QString kRule = QStringLiteral("少于16个字母、数字或者符号，区分大小写");
const QString kEnterBoth = QStringLiteral("请输入密码和重复密码。");
const QString kDiffer = QStringLiteral("两次密码输入不一致");
const QString kWrong = QStringLiteral("密码不正确，请重新输入。");
const QString kEncryptFailed = QStringLiteral("笔记加密失败，请稍后重试。");

} // namespace

bool IsValidNotePassword(const QString &APassword) {
  const QString password = APassword.trimmed();
  if (password.isEmpty() || password.size() > 16)
    return false;
  // 0x20 to 0x7E pass, so a space inside the password is allowed while "é" (0xE9) is refused.
  // Spaces at the ends are trimmed before the length is measured: 16 characters pass, 17 do not.
  return std::all_of(password.begin(), password.end(),
                     [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

PRT_Note TNotePasswordDialogJuiCtrl::Note() const {
  TQVBaseLocalNoteStore *notes = NoteStore();
  // Local id 0 stands for no note and is never looked up. The result can be null at any call, so
  // callers check it each time.
  return notes && fNoteLocalID != 0 ? notes->FindNoteByLocalID(fNoteLocalID) : nullptr;
}

void TNotePasswordDialogJuiCtrl::SetNote(PRT_Note ANote) {
  fNoteLocalID = ANote ? ANote->BaseObj.ObjMemID : 0;
}

QString TNotePasswordDialogJuiCtrl::WarningText() const {
  return fWarning.IsShown() ? fWarning.Text() : QString();
}

TQVBaseLocalNoteStore *TNotePasswordDialogJuiCtrl::NoteStore() const {
  return NoteStoreOf(Form() ? Form()->User() : nullptr);
}

QLineEdit *TNotePasswordDialogJuiCtrl::BindPasswordBox(const QString &AName, bool AFocus) {
  // A theme may lack the box; null is returned then, and the callers work with what is there.
  QLineEdit *box = BindVgControl<QLineEdit>(*this, AName);
  if (!box)
    return nullptr;
  box->setToolTip(kRule);
  MaskPasswordBox(box);
  if (AFocus)
    box->setFocus(Qt::OtherFocusReason);
  return box;
}

void TNotePasswordDialogJuiCtrl::BindWarning() {
  fWarning.Bind(FindVgObject(QStringLiteral("hintWarning")),
                BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtWarning")));
}

void TEncryptDialogJuiCtrl::AfterLoadJui() {
  TNotePasswordDialogJuiCtrl::AfterLoadJui();
  fEdit_Password = BindPasswordBox(QStringLiteral("edtPwd"), true);
  fEdit_RePassword = BindPasswordBox(QStringLiteral("edtRePwd"), false);
  fEdit_PasswordHint = BindVgControl<QLineEdit>(*this, QStringLiteral("edtPwdHint"));
  BindWarning();
  // Enter moves on to the next box, and encrypts from the last one there is.
  const QPointer<QLineEdit> chain[] = {fEdit_Password, fEdit_RePassword, fEdit_PasswordHint};
  for (size_t i = 0; i < std::size(chain); ++i) {
    // A missing box gets no connection. Without the hint box, for example, the repeat box has a
    // null next and Enter there encrypts at once.
    if (!chain[i])
      continue;
    // Captured as a QPointer and tested when Enter is pressed, so a box destroyed since then
    // counts as absent. The box that sends the signal is also the connection's context, which ends
    // the connection with it.
    QPointer<QLineEdit> next = i + 1 < std::size(chain) ? chain[i + 1] : nullptr;
    QObject::connect(chain[i], &QLineEdit::returnPressed, chain[i], [this, next] {
      if (next)
        FocusAndSelect(next);
      else
        DoEncrypt();
    });
  }
}

bool TEncryptDialogJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  // The base class has the first say; a button it handles is not looked at again here.
  if (TNotePasswordDialogJuiCtrl::DoButtonClickEvent(AButtonName))
    return true;
  if (AButtonName.compare(QLatin1String("btnEncrypt"), Qt::CaseInsensitive) != 0)
    return false;
  DoEncrypt();
  return true;
}

void TEncryptDialogJuiCtrl::DoEncrypt() {
  // The checks run from the cheapest to the store: both texts present, equal, within the rule,
  // then the note itself. Each failure shows a warning and leaves the dialog open, so the person
  // can try again.
  if (!fEdit_Password)
    return;
  const QString password = fEdit_Password->text().trimmed();
  // A theme without the repeat box cannot confirm the password: one typo
  // would lock the note for good.
  const QString repeat = fEdit_RePassword ? fEdit_RePassword->text().trimmed() : QString();
  if (password.isEmpty() || repeat.isEmpty()) {
    ShowWarning(kEnterBoth);
    return;
  }
  if (password != repeat) {
    ShowWarning(kDiffer);
    return;
  }
  if (!IsValidNotePassword(password)) {
    ShowWarning(kRule);
    fEdit_Password->clear();
    // The repeat box surely exists here: without it the repeat text is empty and the method has
    // already returned.
    fEdit_RePassword->clear();
    fEdit_Password->setFocus(Qt::OtherFocusReason);
    return;
  }
  const QString hint = fEdit_PasswordHint ? fEdit_PasswordHint->text().trimmed() : QString();
  TQVBaseLocalNoteStore *notes = NoteStore();
  PRT_Note note = Note();
  // The order matters: the store and note pointers are tested before use, and a note that is
  // already encrypted is refused before EncryptNote could be asked to encrypt it a second time.
  // All these cases share one message.
  if (!notes || !note || note->RemoteInfo.IsEncrypted ||
      !notes->EncryptNote(note, password, hint)) {
    ShowWarning(kEncryptFailed);
    return;
  }
  // Reached only after EncryptNote succeeded, so the note list is refreshed for a real change
  // only, and result 1 means the note was encrypted.
  PostMainFormCmd(App(), QuivetMainFormCmd_UpdateUINoteList);
  SetFormModalResult(Form(), 1);
}

void TDecryptDialogJuiCtrl::SetNote(PRT_Note ANote) {
  TNotePasswordDialogJuiCtrl::SetNote(ANote);
  // The hint is appended to the label's present text, which the theme supplies as a lead-in. So
  // call this once per dialog and after AfterLoadJui has bound the label; before that the note is
  // set but no hint appears.
  if (ANote && fTxtPasswordHint)
    SetVgControlText(fTxtPasswordHint,
                     VgControlText(fTxtPasswordHint) + ANote->RemoteInfo.PasswordHint);
}

void TDecryptDialogJuiCtrl::AfterLoadJui() {
  TNotePasswordDialogJuiCtrl::AfterLoadJui();
  fTxtPasswordHint = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtPwdHint"));
  SetVgVisible(fTxtPasswordHint, true);
  fEdit_Password = BindPasswordBox(QStringLiteral("edtPwd"), true);
  BindWarning();
  if (fEdit_Password)
    QObject::connect(fEdit_Password, &QLineEdit::returnPressed, fEdit_Password,
                     [this] { DoDecrypt(); });
}

bool TDecryptDialogJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  if (TNotePasswordDialogJuiCtrl::DoButtonClickEvent(AButtonName))
    return true;
  if (AButtonName.compare(QLatin1String("btnDecrypt"), Qt::CaseInsensitive) != 0)
    return false;
  DoDecrypt();
  return true;
}

void TDecryptDialogJuiCtrl::DoDecrypt() {
  const QString password = fEdit_Password ? fEdit_Password->text().trimmed() : QString();
  // An empty password, or a theme without the box, gets the same warning as a wrong one, and the
  // store is not asked.
  if (password.isEmpty()) {
    ShowWarning(kWrong);
    return;
  }
  TQVBaseLocalNoteStore *notes = NoteStore();
  PRT_Note note = Note();
  bool decrypted = false;
  try {
    // Success needs both a true result from DecryptNote and a cleared IsEncrypted flag on the
    // record. An exception counts as a failed try, so the dialog stays open.
    decrypted =
        notes && note && notes->DecryptNote(note, password) && !note->RemoteInfo.IsEncrypted;
  } catch (...) {
    decrypted = false;
  }
  if (!decrypted) {
    ShowWarning(kWrong);
    // The rejected text is selected, so the next typing replaces it.
    FocusAndSelect(fEdit_Password);
    return;
  }
  // The handler runs before the dialog gets its result; note is not null here, because decrypted
  // can only be true with a note.
  if (fOnAfterDecryptNote)
    fOnAfterDecryptNote(note);
  SetFormModalResult(Form(), 1);
}
