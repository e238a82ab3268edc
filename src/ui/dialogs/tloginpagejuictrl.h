// The sign-in sub-windows: an account site page in a sign-in browser, in a
// window the sign-in dialog opens over itself (other services, registration).
//
// The window is a .jui file whose vector object "rtWebpage" takes the
// browser; the page's answer signs in through the sign-in controller
// (accountanswer.h) and QuivetAppCmd_LoginDone.  The controller of the page
// kind says which page starts, which answers it takes, and what the sign-in
// window says when the account site does not give that first page
// (signinwaypage.h): the rule itself is here, so no sign-in page kind can
// leave the engine's own error page in front of the person.
//
//   sign-in dialog button --OpenLoginPageForm--> window (LoginExForm)
//       page loads the answer --taken--> LoginDone posted, window hidden
//       first page not given ----------> window closed (cancel), the
//                                          sign-in window says so
//       page fails (status > 400) -----> window closed (cancel)
//       "btnClose" ----------------------> window closed
//   window freed --> the sign-in dialog takes the focus back
//
// Ideas a reader needs:
//   1. Nothing here waits in a nested event loop: the window is shown
//      application-modal and the answer arrives by the browser's events, so
//      a click handler never turns the loop (Execute returns at once).
//   2. Only one sub-window is open: opening one closes the one before.
//   3. The browser's events come through plain-value handlers (DoLoadEnd,
//      DoResourceResponse), so the answer rules are tested without an engine.
#pragma once

#include "ui/dialogs/signinwaypage.h"
#include "ui/forms/qvuijsonform.h"

#include <QString>

#include <functional>
#include <memory>

class TChrome;
class TJuiDialogForm;
class TQVBaseUserLogin;
class TvgQVJuiBrowser;

class TLoginPageJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  TLoginPageJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  ~TLoginPageJuiCtrl() override;

  // Makes the browser in "rtWebpage" (when the window has no "WebPage"
  // object) and starts it on the page, when the browser engine runs.
  void AfterLoadJui() override;
  // Shows the window; false (window hidden) without a page address.
  bool Execute();

  const QString &Url() const { return fUrl; }
  TvgQVJuiBrowser *Browser() const { return fBrowser; }

  // A page finished loading (the browser's OnLoadEnd in plain values;
  // APageText is asked only for an answer's address); true when it signed in.
  // A first page the account site does not give closes the window, and the
  // sign-in window says so; every other page goes to PageLoaded.
  bool DoLoadEnd(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                 const std::function<QString()> &APageText);
  // A resource answered (OnResourceResponse): the answer page comes next.
  virtual void DoResourceResponse(int AHttpStatus, const QString &AUrl) = 0;

protected:
  void SetUrl(const QString &AValue) { fUrl = AValue; }
  // A page of the page kind loaded (DoLoadEnd's values); true when it
  // signed in.
  virtual bool PageLoaded(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                          const std::function<QString()> &APageText) = 0;
  // What the sign-in window says when the account site does not give the
  // first page: that this service does not offer it, in Chinese.
  virtual QString UnservedText() const = 0;
  // The view of this page kind, its own events set.
  virtual std::unique_ptr<TChrome> MakeView() = 0;
  TChrome *View() const { return fView.get(); }
  // The account site's page for APath ("/service/..."); empty without one.
  QString PassportUrl(const QString &APath) const;
  // True when the page is the answer on APath and the sign-in controller
  // took it; the window's modal result is then OK.
  bool TakePageAnswer(int AHttpStatus, const QString &AUrl, bool AIsMainFrame,
                      const std::function<QString()> &APageText, const char *APath);
  bool IsAnswerAddress(const QString &AUrl, const char *APath) const;
  TQVBaseUserLogin *Login() const;
  void HideWindow();
  void CloseWindow(int AModalResult);
  // A short notice over the sign-in window.
  void TellSignInWindow(const QString &AText) const;
  // A life token for the view's callbacks.
  std::weak_ptr<int> Life() const { return fLife; }

private:
  QString fUrl;
  TvgQVJuiBrowser *fBrowser = nullptr; // a child of the window
  std::unique_ptr<TChrome> fView;
  TSignInWayPage fFirstPage;
  std::shared_ptr<int> fLife = std::make_shared<int>(0);
};

// Opens the sub-window AJuiCode of the theme at the sign-in window's place,
// with the controller AMake makes for it; null when the file is missing or
// cannot be loaded (nothing is shown then).
TJuiDialogForm *
OpenLoginPageForm(TQVBaseApp *App, const QString &AJuiCode,
                  const std::function<TLoginPageJuiCtrl *(TJuiDialogForm *)> &AMake);
