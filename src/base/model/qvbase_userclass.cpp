/*
 * Sign-in kinds are turned into stored names and back by position in LoginTypeNames, so a kind
 * inserted in the middle shifts the name of each later one; the rest resets the account record and
 * the last sign-in error.
 */
#include "base/model/qvbase_userclass.h"

QString LoginTypeName(TLoginType AType) {
  const auto index = static_cast<size_t>(AType);
  // The array's index operator checks nothing, so a value cast from a number of 8 or more gets an
  // empty name here.
  if (index >= LoginTypeNames.size())
    return {};
  return QString::fromLatin1(LoginTypeNames[index]);
}

TLoginType LoginTypeFromName(const QString &AName) {
  for (size_t i = 0; i < LoginTypeNames.size(); ++i)
    if (AName.compare(QLatin1String(LoginTypeNames[i]), Qt::CaseInsensitive) == 0)
      return static_cast<TLoginType>(i);
  return loginUnknown;
}

void ClearLoginUserInfo(TRT_LoginUserInfo &Info) {
  Info.LocalID = 0;
  Info.UserID = 0;
  Info.Name.clear();
  Info.NickName.clear();
  Info.UniqueName.clear();
  Info.AuthToken.clear();
  Info.UserIDStr.clear();
  Info.LoginAccount.clear();
  Info.LoginType = loginUnknown;
  Info.IsVip = false;
  Info.IsActivated = false;
  Info.TotalQuota = 0;
  Info.UsedQuota = 0;
  Info.MaxFileSize = 0;
}

TQVBaseUserLogin::TQVBaseUserLogin(TBaseApp *App) : fApp(App) {}

bool TQVBaseUserLogin::CheckLoginResponseJson(const QString &AValue) {
  (void)AValue;
  return false;
}

void TQVBaseUserLogin::ClearLoginError() {
  fLoginError.Code = 0;
  fLoginError.Message.clear();
}
