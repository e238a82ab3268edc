// Every control name the update, notice, feedback, mail and account
// dialogs bind is in the shipped file of the default theme, with a type
// the controller can bind.
#include "dialogs_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

// Flattens the nested objects of a theme's JSON file into one map from control name to "type",
// then looks expected names up in it. The walk stores a control first and then descends into it,
// so depth in the layout does not matter to the lookup. Both sides are lower-cased, which makes
// the match case-insensitive. A map is built afresh for each file, so a name found in one file
// cannot satisfy another.
void CollectTypes(const QJsonObject &AObject, std::map<QString, QString> &ATypes) {
  for (auto it = AObject.begin(); it != AObject.end(); ++it)
    if (it.value().isObject()) {
      // A later control with the same normalized name replaces the earlier type. An object without
      // a "type" string is stored with an empty one, so it still counts as present.
      ATypes[it.key().trimmed().toLower()] =
          it.value().toObject().value(QStringLiteral("type")).toString();
      CollectTypes(it.value().toObject(), ATypes);
    }
}

TEST(JuiNamesMore, EveryNameAControllerBindsIsInItsFile) {
  // An empty type, as for "imgVisit", asks for presence alone.
  const std::vector<std::pair<const char *, std::vector<std::pair<const char *, const char *>>>>
      files = {
          {"AppCheckUpdate",
           {{"btnInstall", "button"},
            {"btnUpdate", "button"},
            {"btnCancel", "button"},
            {"btnCancelInstall", "button"},
            {"UpdateLayout", "layout"},
            {"DownloadLayout", "layout"},
            {"txtUpdateHint", "text"},
            {"txtUpdateStatus", "text"},
            {"txtUpdateVersion", "text"},
            {"lblUpdateVersion", "text"},
            {"txtUpdateDetail", "memo"},
            {"rtDownloadProcess", "rect"},
            {"rtDownloadPercent", "rect"},
            {"txtDownloadHint", "text"},
            {"txtDownloadPercent", "text"},
            {"chkNotMention", "checkbox"},
            {"txtVersion", "text"}}},
          {"AppAbout", {{"txtVersion", "text"}, {"txtHomepage", "text"}, {"btnClose", "button"}}},
          {"HintCommon", {{"txtMsg", "text"}}},
          {"AppFeedback",
           {{"edtMail", "edit"},
            {"edtQQ", "edit"},
            {"edtContent", "memo"},
            {"btnSend", "button"},
            {"btnCancel", "button"}}},
          {"DlgSendMail",
           {{"edmail", "edit"},
            {"txtErrorHint", "text"},
            {"imgAlert", "image"},
            {"btnSend", "button"},
            {"btnCancel", "button"}}},
          {"UserInfoPanel",
           {{"imgVisit", ""},
            {"edNickName", "edit"},
            {"edUserNumID", "edit"},
            {"edUserAccount", "edit"},
            {"edShareAddress", "edit"},
            {"edpassword", "edit"},
            {"txtQuota", "text"},
            {"btnChangePwd", "button"},
            {"rtQuota", ""},
            {"rtQuotaPercent", ""}}},
          {"UserLinkWeixin", {{"webpage", "browser"}}},
          {"UserPay", {{"webpage", "browser"}}},
          {"DlgVIPGuide",
           {{"btnUserCenter", "button"}, {"btnSpaceClear", "button"}, {"btnSpaceAward", "button"}}},
      };
  for (const auto &[file, names] : files) {
    SCOPED_TRACE(file);
    QFile in(QStringLiteral(QVTEST_THEMES "/default/zh_cn/") + QLatin1String(file) +
             QStringLiteral(".jui"));
    // A failed ASSERT leaves the test, so the files after this one are not checked.
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    // Malformed JSON gives a null document, so this also catches parse errors.
    ASSERT_TRUE(document.isObject());
    std::map<QString, QString> types;
    CollectTypes(document.object(), types);
    for (const auto &[name, type] : names) {
      const auto found = types.find(QString::fromLatin1(name).toLower());
      // This must be an ASSERT, because the iterator is dereferenced below.
      ASSERT_NE(found, types.end()) << name;
      if (*type) {
        EXPECT_EQ(found->second, QLatin1String(type)) << name;
      }
    }
  }
}

} // namespace
