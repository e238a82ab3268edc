// What signing in needs before any account object exists.
//
// TRT_LoginUserInfo is the account as a successful sign-in returns it and as
// the account store keeps it in the login history.  TQVBaseUserLogin is the
// abstract sign-in controller; its one concrete class belongs to the sign-in
// services.  The sign-in kind is stored in the system database by name, from
// the table LoginTypeNames.
//
// Invariant: LoginTypeNames stores loginQQ as "sina" and loginSina as "qq".
// The two names stand in the opposite order to the two kinds, and databases
// already written rely on that order; it must never be "corrected".
//
// TRT_LoginUserInfo carries the service token: never log it or show it.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class TBaseApp;

enum TLoginType : uint8_t {
  loginUnknown,
  loginZarl,
  loginQuivet,
  loginQQ,
  loginSina,
  loginLenovo,
  loginZarlV4,
  loginWeixin
};

enum TLoginStatus : uint8_t { loginNone, loginIng, loginCancel, loginSuccess, loginFail };

inline constexpr std::array<const char *, 8> LoginTypeNames = {"",   "zarl",   "quivet", "sina",
                                                               "qq", "lenovo", "krtv4",  "weixin"};

// The stored name of a kind.
QString LoginTypeName(TLoginType AType);
// The first kind, from loginUnknown upward, whose stored name equals AName
// ignoring letter case; loginUnknown when none does (an empty name too).
TLoginType LoginTypeFromName(const QString &AName);

struct TRT_LoginUserInfo {
  TObjectType ObjType = objUnknown;
  TLoginType LoginType = loginUnknown;
  bool IsVip = false;
  bool IsActivated = false;
  bool IsKeepLogin = false;
  int32_t LocalID = 0;
  int64_t UserID = 0;
  int64_t TotalQuota = 0;
  int64_t UsedQuota = 0;
  int64_t MaxFileSize = 0;
  QString UserIDStr;
  QString LoginAccount;
  QString Name;
  QString NickName;
  QString UniqueName;
  QString AuthToken;
};
using PRT_LoginUserInfo = TRT_LoginUserInfo *;

// Empties the account part of Info; ObjType and IsKeepLogin stay.
void ClearLoginUserInfo(TRT_LoginUserInfo &Info);

struct TLoginError {
  TObjectType ObjType = objUnknown;
  int32_t Code = 0;
  QString Message;
};
using PLoginError = TLoginError *;
using TOnLoginFail = std::function<void(PLoginError ALoginError)>;

class TQVBaseUserLogin {
public:
  explicit TQVBaseUserLogin(TBaseApp *App);
  virtual ~TQVBaseUserLogin() = default;
  TQVBaseUserLogin(const TQVBaseUserLogin &) = delete;
  TQVBaseUserLogin &operator=(const TQVBaseUserLogin &) = delete;

  bool IsNeedCheckCode() const { return fIsNeedCheckCode; }
  void SetIsNeedCheckCode(bool AValue) { fIsNeedCheckCode = AValue; }
  bool IsKeepLogin() const { return fIsKeepLogin; }
  void SetIsKeepLogin(bool AValue) { fIsKeepLogin = AValue; }
  TLoginType LoginType() const { return fLoginType; }
  void SetLoginType(TLoginType AValue) { fLoginType = AValue; }
  int32_t ErrorCode() const { return fLoginError.Code; }
  void SetErrorCode(int32_t AValue) { fLoginError.Code = AValue; }
  const QString &ErrorMessage() const { return fLoginError.Message; }
  void SetErrorMessage(const QString &AValue) { fLoginError.Message = AValue; }
  TLoginStatus LoginStatus() const { return fLoginStatus; }
  const TOnLoginFail &OnLoginFail() const { return fOnLoginFail; }
  void SetOnLoginFail(TOnLoginFail AValue) { fOnLoginFail = std::move(AValue); }
  TBaseApp *App() const { return fApp; }
  const QString &CheckCode() const { return fCheckCode; }
  void SetCheckCode(const QString &AValue) { fCheckCode = AValue; }

  virtual void SetLoginStatus(TLoginStatus AValue) { fLoginStatus = AValue; }
  virtual PRT_LoginUserInfo GetLoginUserInfo() = 0;
  virtual bool GetIsNetworkError() = 0;
  virtual void RegisterQuivet(const QString &AUser, const QString &APassword) = 0;
  virtual void LoginQuivet(const QString &AUser, const QString &APassword) = 0;
  virtual void LoginZarl(const QString &AUser) = 0;
  virtual bool CheckLoginResponseJson(const QString &AValue);
  virtual void SyncDoShowLoginErrorHint() = 0;

protected:
  TLoginError &LoginError() { return fLoginError; }
  void ClearLoginError();

private:
  bool fIsNeedCheckCode = false;
  bool fIsKeepLogin = false;
  TLoginType fLoginType = loginUnknown;
  TLoginError fLoginError;
  TLoginStatus fLoginStatus = loginNone;
  TOnLoginFail fOnLoginFail;
  TBaseApp *fApp = nullptr;
  QString fCheckCode;
};
