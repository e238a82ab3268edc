// Every control name the dialogs' controllers look up is in the shipped
// file of the default theme, with a type the controller can bind.
#include "dialogs_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

// Control names (lower case) of a .jui file with their "type".
void CollectControls(const QJsonObject &AObject, std::map<QString, QString> &AControls) {
  // The walk visits the whole tree, since controls lie inside the layouts that hold them. Plain
  // values such as numbers, strings and arrays are skipped, so controls listed in an array would
  // not be found.
  for (auto it = AObject.begin(); it != AObject.end(); ++it) {
    if (!it.value().isObject())
      continue;
    const QJsonObject control = it.value().toObject();
    // The key is trimmed and lower-cased, so " BtnSave " would be stored as "btnsave". Two
    // controls that normalize to the same name share one entry, and the one visited last wins.
    AControls[it.key().trimmed().toLower()] = control.value(QStringLiteral("type")).toString();
    // The recursion ends at objects that hold no further objects. It adds to the same map, which
    // loses the nesting on purpose: the lookup below knows names, not paths.
    CollectControls(control, AControls);
  }
}

// One theme file and the names it must hold. The file name has neither folder nor extension; the
// test adds both.
struct Expected {
  const char *file;
  std::vector<std::pair<const char *, const char *>> names; // name, type ("" = any)
};

// The tables are plain data, so a control that a controller starts to use needs a new row here to
// be covered.
TEST(JuiNames, EveryNameAControllerBindsIsInItsFile) {
  const Expected files[] = {
      {"AppSetting",
       {{"chkAutoRun", "checkbox"},
        {"chkShowToolBar", "checkbox"},
        {"chkShowChildNotes", "checkbox"},
        {"chkConfirmDeleteCategory", "checkbox"},
        {"chkConfirmDeleteNote", "checkbox"},
        {"chkConfirmDeleteAttach", "checkbox"},
        {"chkAutoSync", "checkbox"},
        {"chkAutoAttach", "checkbox"},
        {"chkLockOnMin", "checkbox"},
        {"chkLockTimer", "checkbox"},
        {"edtAutoSyncTime", "edit"},
        {"edtLockTimer", "edit"},
        {"edtOldPwd", "edit"},
        {"edtNewPwd", "edit"},
        {"edtNewRePwd", "edit"},
        {"edtPwdHint", "edit"},
        {"edtProxyType", "combobox"},
        {"edtProxyIP", "edit"},
        {"edtProxyPort", "edit"},
        {"edtProxyUser", "edit"},
        {"edtProxyPwd", "edit"},
        {"edtDataPath", "edit"},
        {"btnDataPath", "button"},
        {"comboFont", "combobox"},
        {"trackFontSize", "trackbar"},
        {"txtFontSize", "text"},
        {"txtPreviewEng", "text"},
        {"txtPreviewZhcn", "text"},
        {"txtErrAlert", "text"},
        {"imgErrAlert", ""},
        {"ltProxy", ""},
        {"lblOldPwd", ""},
        {"tabbutton_normal", "button"},
        {"tabbutton_person", "button"},
        {"tabbutton_hotkey", "button"},
        {"tabbutton_lock", "button"},
        {"tabbutton_net", "button"},
        {"layout_normal", ""},
        {"layout_person", ""},
        {"layout_hotkey", ""},
        {"layout_lock", ""},
        {"layout_network", ""},
        {"btnSave", "button"},
        {"btnCancel", "button"}}},
      {"NoteEncrypt",
       {{"edtPwd", "edit"},
        {"edtRePwd", "edit"},
        {"edtPwdHint", "edit"},
        {"hintWarning", ""},
        {"txtWarning", "text"},
        {"btnEncrypt", "button"},
        {"btnCancel", "button"}}},
      {"NoteDecrypt",
       {{"txtPwdHint", "text"},
        {"edtPwd", "edit"},
        {"hintWarning", ""},
        {"txtWarning", "text"},
        {"btnDecrypt", "button"},
        {"btnCancel", "button"}}},
      {"UserDlgUnlock",
       {{"txtPwdHint", "text"},
        {"edtPassword", "edit"},
        {"imgAlert", ""},
        {"txtErrorHint", "text"},
        {"btnUnlock", "button"},
        {"btnClearPwd", "button"}}},
      {"DlgEditorFind",
       {{"cmbKeywords", "control"}, {"btnPrevious", "control"}, {"btnNext", "control"}}},
      {"NoteInfoPanel",
       {{"txtCreateTime", "text"},
        {"txtUpdateTime", "text"},
        {"txtSrcUrl", "edit"},
        {"txtShareStatus", "text"},
        {"txtSyncStatus", "text"},
        {"imgQRCode", "image"},
        {"txtShareAddr", "text"},
        {"btnCopyShareAddr", "button"},
        {"btnOpenSrcUrl", "button"},
        {"lblShareAddr", ""},
        {"lblQRCode", ""}}},
  };
  for (const Expected &file : files) {
    SCOPED_TRACE(file.file);
    // QVTEST_THEMES has to be a string literal macro, because it is joined to the literal beside
    // it at compile time.
    QFile in(QStringLiteral(QVTEST_THEMES "/default/zh_cn/") + QLatin1String(file.file) +
             QStringLiteral(".jui"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    // An unparsable file ends here as well, since its document holds no object.
    ASSERT_TRUE(document.isObject());
    std::map<QString, QString> controls;
    CollectControls(document.object(), controls);
    for (const auto &[name, type] : file.names) {
      // The expected name is lower-cased but not trimmed, so a table entry must carry no spaces.
      const auto found = controls.find(QString::fromLatin1(name).toLower());
      ASSERT_NE(found, controls.end()) << name;
      // The first character of "" is the terminator, so rows without a type skip the comparison.
      if (*type) {
        // EXPECT lets the loop go on, so one run reports several wrong types.
        EXPECT_EQ(found->second, QLatin1String(type)) << name;
      }
    }
  }
}

} // namespace
