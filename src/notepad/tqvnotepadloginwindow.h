// The notepad's sign-in window: a small window holding a browser on the
// account service's WeChat sign-in page, with the hint "请用微信二维码扫描"
// under the page.
//
// The service ends a sign-in on its authentication address; that page's text
// is the answer, a JSON object that goes to the client as the sign-in
// result.  Because the answer signs the client into an account, only one
// address counts as the service's:
//
//   https://<passport site>/service/authenticate?type=weixin
//
// compared as a parsed address (scheme https whatever the configured
// scheme, host and port of the configured passport site, exactly that path,
// the query item type=weixin, no user information), and only as the
// address of the main frame.  A page of any other address, a frame inside a
// page, or plain http never yields an answer, however much its text looks
// like one.  The answer text is never logged or shown.
//
//   shown, browser on the sign-in page
//     | main frame loads the authentication address (status 200): hidden
//     v
//   answer read --JSON, "errorCode" 0 or absent, "userId" not empty-->
//     |            OnLoginResult(text), then closed after the browser's
//     |            callback has returned (NotifyClose)
//     '--otherwise--> the sign-in page is loaded again and the window shown
//
// Closing the window (by the user or NotifyClose) releases the browser; the
// next showing makes a new browser on the sign-in page.  Keys and mouse reach the page
// through the engine's own view, which the window holds as its child.
#pragma once

#include "notepad/tqvnotepadbrowser.h"

#include <QWidget>

#include <functional>

class QLabel;

class TQVNotepadLoginWindow : public QWidget {
public:
  static constexpr int kWidth = 260;
  static constexpr int kHeight = 280;

  TQVNotepadLoginWindow(TQVNotepadBrowserLib &ALib, QString APassportSite);
  ~TQVNotepadLoginWindow() override;

  static QString LoginPageUrl(const QString &APassportSite);
  static bool IsAuthenticateAddress(const QString &AUrl, const QString &APassportSite);

  // Whether AText is a sign-in answer: a JSON object whose "errorCode" is 0
  // or absent and whose "userId" is a text that is not empty.
  static bool IsSignInAnswer(const QString &AText);
  // Takes a sign-in answer: true (and OnLoginResult called) when it is one.
  bool HandleLoginResult(const QString &AText);

  // The browser while one exists.
  CefRef<ICefBrowser> Browser() const { return fBrowser; }
  // False from the authentication response until the window is shown again.
  bool IsVisibleForUser() const { return fIsVisible; }
  // Shows the window, on top and focused.
  void ShowAndRaise();

  // Called with the whole answer text.
  std::function<void(const QString &)> OnLoginResult;
  // Asks the owner to close the window once the current callback is over.
  std::function<void()> NotifyClose;

protected:
  void showEvent(QShowEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;

private:
  class TLoginClient;
  friend class TLoginClient;

  void CreateLoginBrowser();
  void ReleaseLoginBrowser();
  void LoginResourceResponse(const QString &AUrl, int AStatus);
  void LoginLoadEnd(const CefRef<ICefFrame> &AFrame, int AStatus);
  void HideForAnswer();

  TQVNotepadBrowserLib &fLib;
  QString fPassportSite;
  QWidget *fHost;
  QLabel *fHint;
  CefRef<TLoginClient> fClient;
  CefRef<ICefBrowser> fBrowser;
  bool fIsVisible = false;
};
