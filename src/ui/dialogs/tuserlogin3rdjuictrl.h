// Sign-in through another service ("UserLogin3rd"): the account site's page
// for QQ, Sina Weibo, the group's account service, Lenovo or WeChat in a
// sign-in browser.  The person signs in on that service's page; the account
// site then shows the note service account as an account answer on
// "/service/authenticate", which signs in (tloginpagejuictrl.h).
//
// The sign-in dialog opens it (OpenLogin3rd) with the sign-in controller
// waiting for a page's answer and recording the account with the type of
// the site's version-4 passport (loginZarlV4), whichever service was chosen:
// the account site runs every outside sign-in through it.
#pragma once

#include "ui/dialogs/tloginpagejuictrl.h"

#include "base/model/qvbase_userclass.h"

class TUserLogin3rdJuiCtrl : public TLoginPageJuiCtrl {
public:
  TUserLogin3rdJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, TLoginType ALoginType,
                       bool AIsOwned);

  TLoginType LoginType() const { return fLoginType; }
  // The page path of a login type; empty for a type without a page.
  static QString LoginPath(TLoginType ALoginType);

  void DoResourceResponse(int AHttpStatus, const QString &AUrl) override;

protected:
  bool PageLoaded(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                  const std::function<QString()> &APageText) override;
  QString UnservedText() const override;
  std::unique_ptr<TChrome> MakeView() override;

private:
  TLoginType fLoginType;
};

// The sign-in dialog's buttons for other services: AKeepLogin is its
// keep-sign-in box.  Nothing opens without a sign-in controller or file.
TJuiDialogForm *OpenLogin3rd(TQVBaseApp *App, TLoginType ALoginType, bool AKeepLogin);
