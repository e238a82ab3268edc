// The account dialogs: account information ("UserInfoPanel"), linking the
// account with the chat service ("UserLinkWeixin"), the VIP payment page
// ("UserPay") and the VIP guide ("DlgVIPGuide").
//
// The information dialog shows the signed-in account's facts read-only,
// its quota as text and bar, and opens the service's invitation and
// password pages with the desktop.
//
// The link and payment pages run in the dialog file's "browser" control.
// Its "url" is a page of the service: a path ("/account/weixin") is taken
// on the service's main site; a full address is kept only when it is https
// (the configured scheme) on one of the service's hosts; anything else
// becomes "about:blank", so a theme file can never point the address-bar-
// less page at a look-alike payment site.
#pragma once

#include "ui/editor/chrome/tchrome.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>

#include <functional>
#include <memory>

class TQVBaseNet;

// The address a page of the account dialogs may show (see above).
QString AccountPageAddress(const TQVBaseNet *ANet, const QString &AThemeUrl);
// The account's quotas (bytes) in whole megabytes: "<used>MB/<total>MB"
// below 10,000 MB of total, else "<used>MB/<total/1024>GB".
QString QuotaText(int64_t AUsedBytes, int64_t ATotalBytes);
// The filled part's width of a quota bar of AFullWidth.
int QuotaBarWidth(int64_t AUsed, int64_t ATotal, int AFullWidth);

class TUserInfoDialogJuiCtrl : public TConfirmDialogJuiCtrl {
public:
  static constexpr const char *ZarlAccountCentre = "https://account.zarl.example";

  TUserInfoDialogJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);

  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;

  // Opens an address with the desktop; tests replace it.
  std::function<void(const QString &)> OpenAddress;

private:
  void Open(const QString &AAddress);
};

class TLinkWeixinJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  using TBaseVgJuiFormCtrl::TBaseVgJuiFormCtrl;

  TvgQVJuiBrowser *Browser() const { return fBrowser; }
  void AfterLoadJui() override;
  // The key hook of the page: Esc asks the window to close; true when the
  // key was taken.
  bool DoHandleChromiumKeyDown(int Value);

private:
  QPointer<TvgQVJuiBrowser> fBrowser;
  std::unique_ptr<TChrome> fView;
};

class TUserPayJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  using TBaseVgJuiFormCtrl::TBaseVgJuiFormCtrl;
  void AfterLoadJui() override;

private:
  std::unique_ptr<TChrome> fView;
};

class TUserPayVipGuideJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  using TBaseVgJuiFormCtrl::TBaseVgJuiFormCtrl;
  bool DoButtonClickEvent(const QString &AButtonName) override;
};
