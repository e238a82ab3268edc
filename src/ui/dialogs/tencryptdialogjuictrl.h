// The note password dialogs ("NoteEncrypt", "NoteDecrypt"): the first takes
// a new password twice and a hint and encrypts a note, the second takes the
// password and removes the protection.  The note store does the
// cryptography; a wrong password never reaches the stored body (the store
// checks the password before it writes anything).
//
// The dialogs hold the note's local id, not the record: the record is found
// again in the account's note store when the user acts, so a note freed or
// deleted meanwhile is simply not found.
//
// Password rule of the encryption dialog: after trimming, 1 to 16 printable
// ASCII characters (control characters are refused too: they cannot be
// typed again reliably).
#pragma once

#include "base/model/qvbase_classtype.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>

#include <functional>

class QLineEdit;

// True when the trimmed APassword obeys the encryption dialog's rule.
bool IsValidNotePassword(const QString &APassword);

class TNotePasswordDialogJuiCtrl : public TConfirmDialogJuiCtrl {
public:
  using TConfirmDialogJuiCtrl::TConfirmDialogJuiCtrl;

  // The note, found again by its local id; nullptr when it is gone.
  PRT_Note Note() const;
  virtual void SetNote(PRT_Note ANote);
  // The warning shown now; empty when none is.
  QString WarningText() const;

protected:
  TQVBaseLocalNoteStore *NoteStore() const;
  // "edtPwd": tooltip, masked, focused.
  QLineEdit *BindPasswordBox(const QString &AName, bool AFocus);
  void BindWarning();
  void ShowWarning(const QString &AText) { fWarning.Show(AText); }

private:
  int32_t fNoteLocalID = 0;
  TDialogWarning fWarning;
};

class TEncryptDialogJuiCtrl : public TNotePasswordDialogJuiCtrl {
public:
  using TNotePasswordDialogJuiCtrl::TNotePasswordDialogJuiCtrl;

  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  void DoEncrypt();

private:
  QPointer<QLineEdit> fEdit_Password;
  QPointer<QLineEdit> fEdit_RePassword;
  QPointer<QLineEdit> fEdit_PasswordHint;
};

class TDecryptDialogJuiCtrl : public TNotePasswordDialogJuiCtrl {
public:
  using TNoteProc = std::function<void(PRT_Note)>;
  using TNotePasswordDialogJuiCtrl::TNotePasswordDialogJuiCtrl;

  // Also appends the note's password hint to "txtPwdHint".
  void SetNote(PRT_Note ANote) override;
  void SetOnAfterDecryptNote(TNoteProc AValue) { fOnAfterDecryptNote = std::move(AValue); }
  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  void DoDecrypt();

private:
  TNoteProc fOnAfterDecryptNote;
  QPointer<QWidget> fTxtPasswordHint;
  QPointer<QLineEdit> fEdit_Password;
};
