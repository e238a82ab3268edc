// The sign-in controller: one background thread per sign-in or registration
// attempt against the service's passport site, and the check of a sign-in
// answer that arrived from elsewhere (a sign-in page, another program).
//
// An attempt, on the controller's thread:
//
//   LoginQuivet/RegisterQuivet --start--> thread: POST, parse the answer
//        (ignored while one runs)                 |
//                                                 v  QVSync1
//   UI thread: ApplyResult -> SyncDoNotifyLoginResult
//        loginSuccess -> post QuivetAppCmd_LoginDone to the command window
//        loginFail    -> OnLoginFail(&LoginError)
//
// Ideas a reader needs:
//   1. Credentials never travel in the address: the account name and the
//      password go in a form body ("type=email&username=..&password=..") of a
//      POST over the HTTP session, whose scheme is https unless a setting
//      names http.  The session logs no URL, header or body.
//   2. The thread never writes the controller: it builds a TLoginResult of
//      its own and hands it to the UI thread, which copies it in.
//   3. An attempt always ends: a transport error or a time-out (no byte for
//      TimeoutMs) fails with NetworkErrorMessage, so the dialog never waits
//      for an answer that does not come.
//   4. An answer that arrives by message (CheckLoginResponseJson) signs in
//      only while a sign-in by page is pending (BeginLoginByPage, status
//      loginIng, no thread running), only for the account that sign-in named
//      (when it named one), and only once.
//   5. A user id of 0 or text that is not a number fails with
//      "登录失败", for registration too: an account without an id cannot be
//      stored or synchronised.
//   6. The controller owns its thread and joins it; no thread frees itself.
//      A finished thread is joined and freed by the next attempt or by the
//      destructor.
#pragma once

#include "base/model/qvbase_userclass.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class TQVBaseApp;
class TQVBaseThread;

// What one answer of the passport site said.
struct TLoginResult {
  TLoginStatus Status = loginIng;
  bool NetworkError = false; // no answer came: transport error or time-out
  TLoginError Error;
  TRT_LoginUserInfo Info;
};

enum class TLoginAnswerKind : uint8_t { SignIn, Registration };

// Reads the raw answer of a sign-in or a registration; AAccount is the
// account name typed.  The status is loginSuccess or loginFail, never
// loginIng: an empty answer is not JSON.
TLoginResult ParseLoginAnswer(const QByteArray &ARaw, const QString &AAccount,
                              TLoginAnswerKind AKind);

class TQVUserLogin : public TQVBaseUserLogin {
public:
  static constexpr const char *DefaultFailMessage = "沃叶用户帐号认证失败。";
  static constexpr const char *ZeroUserIdMessage = "登录失败";
  static constexpr const char *NetworkErrorMessage = "网络通信错误，请重试。";
  static constexpr int32_t DefaultTimeoutMs = 5000;

  explicit TQVUserLogin(TQVBaseApp *App);
  ~TQVUserLogin() override;

  TQVBaseApp *QVApp() const { return fApp; }
  // Connect and read time-out of the passport requests.
  int32_t TimeoutMs() const { return fTimeoutMs; }
  void SetTimeoutMs(int32_t AValue) { fTimeoutMs = AValue; }
  // True while an attempt's thread has not handed its result over.
  bool IsBusy() const { return fBusy.load(); }

  PRT_LoginUserInfo GetLoginUserInfo() override { return &fLoginUserInfo; }
  bool GetIsNetworkError() override { return fIsNetworkError; }
  void RegisterQuivet(const QString &AUser, const QString &APassword) override;
  void LoginQuivet(const QString &AUser, const QString &APassword) override;
  void LoginZarl(const QString &AUser) override { (void)AUser; }
  bool CheckLoginResponseJson(const QString &AValue) override;
  void SyncDoShowLoginErrorHint() override;

  // Starts waiting for an answer from a sign-in page of kind AType;
  // AAccount names the account when the page knows it (empty: any).
  void BeginLoginByPage(TLoginType AType, const QString &AAccount = {});
  void ResetLoginState();
  // The UI step after an attempt; runs on the UI thread.
  void SyncDoNotifyLoginResult();
  // Takes an attempt's result over and notifies (UI thread).
  void ApplyResult(const TLoginResult &AResult);

private:
  class TLoginThread;
  void StartThread(const QString &APath, const QString &AUser, const QString &APassword,
                   TLoginAnswerKind AKind);
  void Log(const QString &AMsg) const;

  TQVBaseApp *fApp;
  std::unique_ptr<TQVBaseThread> fMainLoginThread;
  std::atomic<bool> fBusy{false};
  TRT_LoginUserInfo fLoginUserInfo;
  QString fPendingAccount;
  int32_t fTimeoutMs = DefaultTimeoutMs;
  bool fIsNetworkError = false;
};
