// The unlock dialog ("UserDlgUnlock"): asks for the local lock password of
// the locked account, then unlocks it, or unlocks it and removes the lock.
//
// The password is checked by the user session against the stored salted
// check value (an old unsalted value opens once and is replaced).  After
// FreeAttempts wrong passwords in a row each further attempt waits: the
// dialog refuses to check for 2^(n - FreeAttempts) seconds after the n-th
// failure, at most MaxDelayMs, and says so.
#pragma once

#include "ui/forms/qvuijsonform.h"

#include "platform/tickclock.h"

#include <QPointer>

class QLineEdit;
class TQVBaseQuivetUser;

class TUnlockLocalUserDialogJuiCtrl : public TConfirmDialogJuiCtrl {
public:
  static constexpr int FreeAttempts = 5;
  static constexpr uint32_t MaxDelayMs = 60000;

  TUnlockLocalUserDialogJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);

  // The clock of the waits; nullptr for the system's.
  void SetClock(const qvplatform::TickClock *AClock) { fClock = AClock ? AClock : &fSystemClock; }
  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  // The error shown now; empty when none is.
  QString ErrorText() const;

private:
  TQVBaseQuivetUser *User() const;
  bool CheckPassword();
  void ShowError(const QString &AText);
  void HideError();
  void Unlock();

  QPointer<QWidget> fTxtPasswordHint;
  QPointer<QLineEdit> fedPassword;
  QPointer<QWidget> fimgAlert;
  QPointer<QWidget> ftxtErrorHint;
  qvplatform::TickClock fSystemClock;
  const qvplatform::TickClock *fClock = &fSystemClock;
  int fFailures = 0;
  uint32_t fFailedAt = 0;
  uint32_t fWaitMs = 0;
};
