// The registration window ("UserRegister"): the account site's registration
// page in a browser.  Its last page shows the new account as an account
// answer on "/service/reg"; the client then signs that account in at once,
// kept signed in, as a service account (tloginpagejuictrl.h).  Every page
// before (the form, a form with errors) is no answer and changes nothing.
// A site that does not give the registration page (the local note service)
// does not offer registration: the sign-in window says so.
#pragma once

#include "ui/dialogs/tloginpagejuictrl.h"

class TUserRegisterJuiCtrl : public TLoginPageJuiCtrl {
public:
  TUserRegisterJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);

  void DoResourceResponse(int AHttpStatus, const QString &AUrl) override;

protected:
  bool PageLoaded(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                  const std::function<QString()> &APageText) override;
  QString UnservedText() const override;
  std::unique_ptr<TChrome> MakeView() override;
};

// The sign-in dialog's "btnRegister"; nothing opens without a sign-in
// controller or file.
TJuiDialogForm *OpenUserRegister(TQVBaseApp *App);
