// Login record helpers: login kinds read back from their stored names, and what
// a clear keeps.
#include "base/model/qvbase_userclass.h"

#include <gtest/gtest.h>

// Matching ignores letter case, so "SINA" and "qq" are found, and each reads back as the other
// kind. An empty or unlisted name gives loginUnknown.
TEST(LoginTypeNames, ReadBackIgnoringCaseWithTheStoredSwapOfQQAndSina) {
  const struct {
    const char *name;
    TLoginType expected;
  } cases[] = {
      {"SINA", loginQQ},          {"qq", loginSina},       {"KRTV4", loginZarlV4},
      {"WeiXin", loginWeixin},    {"quivet", loginQuivet}, {"", loginUnknown},
      {"facebook", loginUnknown},
  };
  for (const auto &c : cases)
    EXPECT_EQ(LoginTypeFromName(QString::fromLatin1(c.name)), c.expected) << c.name;
}

// The loop needs the enumerators from loginUnknown to loginWeixin to be consecutive. The swap must
// be made in both directions, or loginQQ would come back as loginSina.
TEST(LoginTypeNames, EveryKindSurvivesItsStoredName) {
  for (int kind = loginUnknown; kind <= loginWeixin; ++kind) {
    const auto type = static_cast<TLoginType>(kind);
    EXPECT_EQ(LoginTypeFromName(LoginTypeName(type)), type) << kind;
  }
}

TEST(LoginUserInfo, ClearKeepsTheKeepLoginChoiceAndTheRecordKind) {
  TRT_LoginUserInfo info;
  info.ObjType = objUser;
  info.IsKeepLogin = true;
  info.LocalID = 3;
  info.UserID = 42;
  info.AuthToken = QStringLiteral("secret");
  info.LoginType = loginWeixin;
  info.MaxFileSize = 9;
  // The fields set above hold non-default values, so one that the clear missed would show below.
  ClearLoginUserInfo(info);
  EXPECT_TRUE(info.IsKeepLogin);
  EXPECT_EQ(info.ObjType, objUser);
  EXPECT_EQ(info.LocalID, 0);
  EXPECT_EQ(info.UserID, 0);
  EXPECT_TRUE(info.AuthToken.isEmpty());
  EXPECT_EQ(info.LoginType, loginUnknown);
  EXPECT_EQ(info.MaxFileSize, 0);
}
