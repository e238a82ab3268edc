// The sign-in dialog ("UserLogin"): the first window of a person who has no
// stored sign-in.
//
// Two tabs.  The account tab takes the account name (a combo box whose list
// holds the accounts signed in before, each with a delete button) and the
// password, and starts the sign-in controller's attempt; the WeChat tab
// shows the account site's QR-code page in a sign-in browser, when the
// browser engine runs.  Buttons open the other sign-ins and the registration
// (sub-windows over this one, tloginpagejuictrl.h),
// the network settings and pages of the account site.
//
//   shown --btnLoginQuivet / Enter--> busy --attempt fails--> shown (hint)
//                                       \--attempt succeeds--> LoginDone
//   WeChat page --answer from the passport site--> LoginDone
//   WeChat page not given (signinwaypage.h) --> account tab (hint); the
//                                               tab then only says so
// QuivetAppCmd_LoginDone (posted by the sign-in controller, or here for a
// page's answer) is the one road to a signed-in account; the application
// frees this window afterwards.
//
// Ideas a reader needs:
//   1. The window never signs in by itself: a failed attempt hands the
//      window back, and closing it ends a running attempt (the application
//      frees the sign-in controller with the window), so a late answer is
//      dropped with the controller.
//   2. The sign-in controller lives longer or shorter than this window; the
//      failure handler given to it carries a token of this controller's
//      life and does nothing once the controller is gone.
//   3. Nothing here turns the event loop: the busy look is drawn when the
//      click handler returns.
//   4. The password is read from the box only to be handed to the attempt;
//      it is never logged, kept or shown.  It is taken as typed: blanks at
//      its ends belong to it.
//   5. A page's text signs in only through accountanswer.h: the main frame
//      of an https page of the passport site on the answer's path.
#pragma once

#include "base/model/qvbase_userclass.h"
#include "ui/dialogs/signinwaypage.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QObject;
class TChrome_Login;
class TvgQVJuiAniIndicator;
class TvgQVJuiBrowser;
class TvgQVJuiImage;
class TvgUserNameListBoxStyleCtrl;

// The controls the controller binds by name; any of them may be missing.
struct TUserLoginJuiData {
  TvgQVJuiImage *Image_Intro = nullptr;       // "imgIntro"
  TvgQVJuiImage *Image_IntroWeixin = nullptr; // "imgIntroWeixin"
  QWidget *LoginTab_Weixin = nullptr;         // "btnLoginTab_Weixin"
  QWidget *Button_Login = nullptr;            // "btnLoginQuivet"
  QWidget *LoginTab_Quivet = nullptr;         // "btnLoginTab_Quivet"
  QComboBox *Edit_UserCombo = nullptr;        // "edtUser" as a combo box
  QLineEdit *Edit_User = nullptr;             // "edtUser"'s text field
  QLineEdit *Edit_Password = nullptr;         // "edtPwd"
  TvgQVJuiBrowser *Chrome_Weixin = nullptr;   // made for the WeChat tab
  QWidget *Layout_LoginQuivet = nullptr;      // "rtLoginQuivet"
};

class TUserLoginJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr const char *EnterNameAndPasswordHint = "请输入用户名和密码。";
  static constexpr int32_t HintMs = 2000;

  TUserLoginJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  ~TUserLoginJuiCtrl() override;

  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  // The sign-in controller's failure: the window is given back with a hint.
  void DoOnLoginFail(PLoginError ALoginError);

  const TUserLoginJuiData &Data() const { return fUserLoginJuiData; }
  bool IsWeixinTab() const { return fIsWeixinTab; }
  bool IsBusy() const { return fIsBusy; }
  // The account name to sign in with: the list entry's login account when
  // the typed name is the chosen entry's, else the typed name (trimmed).
  QString UserName() const;

  // The list of accounts signed in before (see the .cpp for the rules).
  void FillUserNameList();
  // Removes the list's entry at AIndex and remembers the removal in the
  // system settings, saved at once.
  void RemoveUserNameEntry(int AIndex);

  // A page of the WeChat browser finished loading (the browser's OnLoadEnd,
  // in plain values; APageText is asked only for an answer's address); true
  // when it signed in.
  bool DoWeixinLoadEnd(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                       const std::function<QString()> &APageText);

  // Opens an address with the desktop (ShellOpen); tests replace it.
  std::function<void(const QString &AUrl)> OpenUrl;

private:
  void BindControls();
  void BindUserBox(QWidget *ABox);
  void ShowQuivetTab();
  void ShowWeixinTab();
  void SetTabLooks(QWidget *AOpen, QWidget *AClosed);
  void LoadIntro(TvgQVJuiImage *AImage, const char *AFile);
  void MakeWeixinBrowser();
  void LoginQuivet();
  void BeginBusy();
  void EndBusy();
  void Hint(const QString &AText);
  QString ThemesPath() const;
  QString OfferedUserName() const;
  bool IsWeixinFirst() const;
  QWidget *FormWidget() const;

  TUserLoginJuiData fUserLoginJuiData;
  QCheckBox *fKeepLogin = nullptr;
  TvgQVJuiAniIndicator *fAniIndicator = nullptr;
  QPointer<TvgUserNameListBoxStyleCtrl> fUserNameListBoxStyleCtrl; // the combo box owns it
  std::unique_ptr<QObject> fEvents; // context of every connection and filter
  std::unique_ptr<TChrome_Login> fWeixinBrowser;
  TSignInWayPage fWeixinPage;
  std::shared_ptr<int> fLife = std::make_shared<int>(0);
  bool fIsWeixinTab = false;
  bool fIsBusy = false;
};
