// The default theme's dialog files: each one loads whole, and every control
// name its controller binds is in it.
#include "ui/forms/qvuijsonform.h"

#include "formsfixture.h"
#include "ui/forms/juijson.h"
#include "ui/forms/juiwindow.h"

#include <gtest/gtest.h>

#include <QDirIterator>

using namespace qvtest;

namespace {

const QString kDialogs = QStringLiteral(QVTEST_THEMES) + QStringLiteral("default/zh_cn/");

// Dialog code -> the names its controller looks up (buttons included).
const std::vector<std::pair<const char *, std::vector<const char *>>> kBound = {
    {"AppSetting",
     {"chkAutoRun",
      "chkShowToolBar",
      "chkShowChildNotes",
      "chkConfirmDeleteCategory",
      "chkConfirmDeleteNote",
      "chkConfirmDeleteAttach",
      "chkAutoSync",
      "chkAutoAttach",
      "chkLockOnMin",
      "chkLockTimer",
      "edtAutoSyncTime",
      "edtLockTimer",
      "edtOldPwd",
      "edtNewPwd",
      "edtNewRePwd",
      "edtPwdHint",
      "edtProxyType",
      "edtProxyIP",
      "edtProxyPort",
      "edtProxyUser",
      "edtProxyPwd",
      "edtDataPath",
      "btnDataPath",
      "comboFont",
      "trackFontSize",
      "txtFontSize",
      "txtPreviewEng",
      "txtPreviewZhcn",
      "txtErrAlert",
      "imgErrAlert",
      "ltProxy",
      "lblOldPwd",
      "tabbutton_normal",
      "tabbutton_person",
      "tabbutton_hotkey",
      "tabbutton_lock",
      "tabbutton_net",
      "layout_normal",
      "layout_person",
      "layout_hotkey",
      "layout_lock",
      "layout_network",
      "btnSave",
      "btnCancel"}},
    {"NoteEncrypt",
     {"edtPwd", "edtRePwd", "edtPwdHint", "hintWarning", "txtWarning", "btnEncrypt", "btnCancel"}},
    {"NoteDecrypt",
     {"txtPwdHint", "edtPwd", "hintWarning", "txtWarning", "btnDecrypt", "btnCancel"}},
    {"AppCheckUpdate",
     {"btnInstall", "btnUpdate", "btnCancel", "UpdateLayout", "DownloadLayout", "txtUpdateHint",
      "txtUpdateStatus", "txtUpdateVersion", "lblUpdateVersion", "txtUpdateDetail",
      "rtDownloadProcess", "rtDownloadPercent", "txtDownloadHint", "txtDownloadPercent",
      "chkNotMention", "txtVersion", "btnCancelInstall"}},
    {"AppSplash", {"imgBackground", "txtVersion", "txtCopyRight"}},
    {"UserDlgUnlock",
     {"txtPwdHint", "edtPassword", "imgAlert", "txtErrorHint", "btnUnlock", "btnClearPwd"}},
    {"HintCommon", {"txtMsg"}},
    {"HintMailSent", {}},
    {"HintFeedbackThk", {}},
    {"DlgMoveData", {}},
    {"AppAbout", {"txtVersion", "txtHomepage", "btnClose"}},
    {"UserInfoPanel",
     {"imgVisit", "edNickName", "edUserNumID", "edUserAccount", "edShareAddress", "edpassword",
      "txtQuota", "btnChangePwd", "rtQuota", "rtQuotaPercent"}},
    {"UserLinkWeixin", {"webpage"}},
    {"UserPay", {"webpage"}},
    {"DlgVIPGuide", {"btnUserCenter", "btnSpaceClear", "btnSpaceAward"}},
    {"DlgSendMail", {"edmail", "txtErrorHint", "imgAlert", "btnSend", "btnCancel"}},
    {"AppFeedback", {"edtMail", "edtQQ", "edtContent", "btnSend", "btnCancel"}},
    {"NoteInfoPanel",
     {"txtCreateTime", "txtUpdateTime", "txtSrcUrl", "txtShareStatus", "txtSyncStatus", "imgQRCode",
      "txtShareAddr", "btnCopyShareAddr", "btnOpenSrcUrl", "lblShareAddr", "lblQRCode"}},
    {"UserLogin",
     {"imgIntro", "imgIntroWeixin", "btnLoginTab_Weixin", "btnLoginTab_Quivet", "btnLoginQuivet",
      "edtUser", "edtPwd", "rtLoginQuivet", "chkKeepLogin", "btnForgetPwd", "btnLoginZarl",
      "btnLoginSina", "btnLoginQQ", "btnRegister", "btnSetting", "btnPrivacy", "btnOpenRegLink"}},
    {"UserLogin3rd", {"rtWebpage", "btnClose"}},
    {"UserRegister", {"rtWebpage", "btnClose"}},
    {"UserMainForm",
     {"ltCaptionRight",
      "ltHelpButtons",
      "btnChangeSkinColor",
      "btnlock",
      "btnFeedBack",
      "rtAvatar",
      "imgAvatar",
      "lblNickName",
      "rtTopMenu",
      "MainToolbarLayout",
      "btnSync",
      "imgSyncIcon",
      "btnNewNote",
      "imgNewNoteEx",
      "btnCaptureScreen",
      "btnDeleteNotes",
      "rtMainBarLeaveSpace",
      "btnPrintNote",
      "btnShare",
      "btnLinkWeiXin",
      "btnShowBookmark",
      "pnColorSkin",
      "rtbgpink",
      "rtbggreen",
      "rtbgblue",
      "rtbgTeal",
      "rtbgblack",
      "rtMain",
      "NavigationLayout",
      "NavigationSplitter",
      "rtMain2",
      "NoteListLayout",
      "pnlNoteListHeadTop",
      "edtSearch",
      "btnSortNoteList",
      "NoteEditorSplitter",
      "NoteEditorLayout",
      "NoteEditorFormLayout",
      "pnMostTopToolbar",
      "pnnoteclass",
      "edtNoteTitle",
      "cmbNoteCategory",
      "edtTagEdit",
      "rtPassword",
      "ltPassword",
      "edtNotePwd",
      "imgCheckNotePwd",
      "lblPwdHint",
      "pnlNoteAttachments",
      "vglytNoteAttachmentsHeader",
      "lblAttachmentListInfo",
      "btnAttachmentExpand",
      "btnAttachmentCollapse",
      "btnAttachSave",
      "btnAddAttachment",
      "btnSwitchAdditionalInfo",
      "btnTxtFormat",
      "btnFoldLeft",
      "btnEditorNewNote",
      "imgEditorQuivetFlag",
      "rtNotFind",
      "BookmarksLayout",
      "rtBookmarks",
      "btnBookmarkMore",
      "StatusLayout",
      "txtStatus1",
      "txtStatus2",
      "txtStatus3",
      "txtStatus4"}},
    {"NoteEditor",
     {"btnSync",
      "btnCaptureScreen",
      "btnPrintNote",
      "txtSyncTime",
      "txtStatus1",
      "rtToolBar",
      "StatusLayout",
      "rtBottom",
      "btnnewnote",
      "btnDelete",
      "btnshare",
      "NoteEditorLayout",
      "NoteEditorFormLayout",
      "pnMostTopToolbar",
      "pnnoteclass",
      "edtNoteTitle",
      "cmbNoteCategory",
      "edtTagEdit",
      "rtPassword",
      "ltPassword",
      "edtNotePwd",
      "imgCheckNotePwd",
      "lblPwdHint",
      "pnlNoteAttachments",
      "vglytNoteAttachmentsHeader",
      "lblAttachmentListInfo",
      "btnAttachmentExpand",
      "btnAttachmentCollapse",
      "btnAttachSave",
      "btnAddAttachment",
      "btnSwitchAdditionalInfo",
      "btnTxtFormat",
      "btnFoldLeft"}},
    {"StickyNote", {"btnPin", "btnUnPin", "btnClose", "btnFull", "bottomlayout", "editorlayout"}},
    {"FloatToolBar", {"btnNewNote", "btnCaptureScreen", "btnViewRecent", "btnSearch", "btnSync"}},
    {"ConfirmDeleteCategory", {"btnOk", "btnCancel", "chkKeepSilent"}},
    {"ConfirmDeleteNote", {"btnOk", "btnCancel", "chkKeepSilent"}},
    {"ConfirmDeleteTrash", {"btnOk", "btnCancel"}},
    {"ConfirmEmptyTrash", {"btnOk", "btnCancel"}},
    {"ConfirmRestoreAllNotes", {"btnOk", "btnCancel", "chkKeepSilent"}},
    {"ConfirmNoteConvertTxt", {"btnOk", "btnCancel", "chkKeepSilent"}},
};

// Counts the control objects of a description, nested ones included.
int CountControls(const TJuiValue &AObject) {
  int n = 0;
  for (const TJuiMember &m : AObject.members)
    if (m.second->IsObject() && m.second->Member(QStringLiteral("type")))
      n += 1 +
           (m.second->Member(QStringLiteral("type"))->AsText() == QLatin1String("memo") ||
                    m.second->Member(QStringLiteral("type"))->AsText() == QLatin1String("browser")
                ? 0
                : CountControls(*m.second));
  return n;
}

TEST(DefaultTheme, EveryControllersNamesAreInItsFile) {
  FormsTestApp app;
  for (const auto &[code, names] : kBound) {
    auto *form = new TJuiDialogForm(&app, nullptr);
    auto *ctrl = new TBaseVgJuiFormCtrl(form, &app, true);
    form->SetFormCtrl(ctrl);
    const QString file = kDialogs + QLatin1String(code) + QStringLiteral(".jui");
    ASSERT_TRUE(ctrl->LoadFromJUI(form->ClientLayout(), QStringLiteral(QVTEST_THEMES), file))
        << code << ": " << ctrl->LoadError().toStdString();
    for (const char *name : names)
      EXPECT_TRUE(ctrl->FindVgObject(QLatin1String(name))) << code << " lacks " << name;
    delete form;
  }
}

TEST(DefaultTheme, EveryFileLoadsWhole) {
  FormsTestApp app;
  QDirIterator it(kDialogs, {QStringLiteral("*.jui")});
  int files = 0;
  while (it.hasNext()) {
    const QString file = it.next();
    ++files;
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const auto parsed = ParseJuiText(DecodeJuiBytes(in.readAll()));
    ASSERT_TRUE(parsed) << file.toStdString();
    auto *form = new TJuiDialogForm(&app, nullptr);
    auto *ctrl = new TBaseVgJuiFormCtrl(form, &app, true);
    form->SetFormCtrl(ctrl);
    ASSERT_TRUE(ctrl->LoadFromJUI(form->ClientLayout(), QStringLiteral(QVTEST_THEMES), file));
    if (!file.endsWith(QLatin1String("DlgEditorFind.jui"))) {
      EXPECT_EQ(ctrl->Controls()->Count(), CountControls(*parsed))
          << file.toStdString() << ": the visit stopped early";
    }
    delete form;
  }
  EXPECT_GE(files, static_cast<int>(kBound.size()));
}

// Each dialog drawn once, kept as a picture beside the build for a person to
// look at.
TEST(DefaultTheme, EveryDialogDraws) {
  FormsTestApp app;
  const QString folder = QStringLiteral(QVTEST_ARTEFACTS) + QStringLiteral("/dialogs/");
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const auto &[code, names] : kBound) {
    auto *form = new TJuiDialogForm(&app, nullptr);
    auto *ctrl = new TBaseVgJuiFormCtrl(form, &app, true);
    form->SetFormCtrl(ctrl);
    ASSERT_TRUE(ctrl->LoadFromJUI(form->ClientLayout(), QStringLiteral(QVTEST_THEMES),
                                  kDialogs + QLatin1String(code) + QStringLiteral(".jui")));
    form->show();
    const QPixmap picture = form->grab();
    EXPECT_FALSE(picture.isNull()) << code;
    EXPECT_TRUE(picture.save(folder + QLatin1String(code) + QStringLiteral(".png"))) << code;
    delete form;
  }
}

TEST(DefaultTheme, TheFindBarRestylesItsOwnControls) {
  QFile in(kDialogs + QStringLiteral("DlgEditorFind.jui"));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const auto parsed = ParseJuiText(DecodeJuiBytes(in.readAll()));
  ASSERT_TRUE(parsed);
  for (const char *name : {"cmbKeywords", "btnPrevious", "btnNext"}) {
    const TJuiValue *control = parsed->Member(QLatin1String(name));
    ASSERT_TRUE(control) << name;
    EXPECT_EQ(control->Member(QStringLiteral("type"))->AsText(), QStringLiteral("control"));
  }
}

} // namespace
