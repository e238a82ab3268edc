// Pictures of the update, notice, about, feedback, mail and account
// dialogs in the default theme (see dialogshot.cpp).
#include "dialogshot.h"

#include "dialogs_fixture.h"

#include "base/bases/tqvbaseappupdatemgr.h"
#include "base/settings/tqvbasenet.h"
#include "ui/dialogs/tappcheckupdatejuictrl.h"
#include "ui/dialogs/tappfeedbackjuictrl.h"
#include "ui/dialogs/tnoticejuictrl.h"
#include "ui/dialogs/tsendmaildialogjuictrl.h"
#include "ui/dialogs/tuserinfodialogjuictrl.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Takes pictures of dialogs that need a network object or an update manager behind them, with
// plain data in place of a real update check. A test writes the update record held here, and a
// dialog opened afterwards finds it through the application's UpdateMgr. The fixture adds both
// objects after the base SetUp and removes them after the base TearDown, so they are in place for
// as long as a window exists.
class ShotUpdateMgr : public TQVBaseAppUpdateMgr {
public:
  using TQVBaseAppUpdateMgr::TQVBaseAppUpdateMgr;
  // Hands out the address of the member, so what a test writes to Info is what the dialogs read.
  PUpdateInfo GetUpdateInfo() override { return &Info; }
  TUpdateInfo Info;
};

class DialogShotMore : public DialogsTest {
protected:
  void SetUp() override {
    DialogsTest::SetUp();
    fApp.BaseAppData().Network = &fNet;
    fApp.BaseAppData().UpdateMgr = &fManager;
  }
  void TearDown() override {
    // The base deletes the windows and the user while both pointers still lead to living objects;
    // only then are they cleared.
    DialogsTest::TearDown();
    fApp.BaseAppData().Network = nullptr;
    fApp.BaseAppData().UpdateMgr = nullptr;
  }
  void Shot(TBaseFormCtrl *ACtrl, const char *AName) {
    ShootDialog(FormOf(ACtrl), QLatin1String(AName));
  }

  // The base class's fApp is constructed before these members and destroyed after them, so the
  // pointer they keep stays valid.
  TQVBaseNet fNet{&fApp};
  ShotUpdateMgr fManager{&fApp};
};

TEST_F(DialogShotMore, UpdateOfferAndDownload) {
  // A reference, so each assignment below changes the manager's own record.
  TUpdateInfo &info = fManager.Info;
  info.IsHasUpdate = true;
  info.version = QStringLiteral("9.1.0.0");
  info.newFeatures = QStringLiteral("1. 同步更快\n2. 新的主题\n3. 修正了笔记列表的排序");
  info.UpdateStep = up_check_end;
  auto *offer = Open<TAppCheckUpdateJuiCtrl>(QStringLiteral("AppCheckUpdate"), nullptr);
  Shot(offer, "update-offer");
  // The offer has already been photographed, so the record can move on to the download step for a
  // second window.
  info.UpdateStep = up_update_downloading;
  info.UpdateUIStep = up_update_downloading;
  info.progressMax = 1000;
  // 420 of 1000 puts the progress at 42 percent.
  info.progress = 420;
  auto *download = Open<TAppCheckUpdateJuiCtrl>(QStringLiteral("AppCheckUpdate"), nullptr);
  Shot(download, "update-download");
}

TEST_F(DialogShotMore, NoticesAndAbout) {
  auto *hint = Open<TMessageHintJuiCtrl>(QStringLiteral("HintCommon"), fUser.get());
  hint->SetHintMessage(QStringLiteral("请输入一个联系方式 QQ 或 Email邮箱地址"));
  Shot(hint, "hint-message");
  Shot(Open<THintMailJuiCtrl>(QStringLiteral("HintMailSent"), nullptr), "hint-mail-sent");
  Shot(Open<TAboutJuiCtrl>(QStringLiteral("AppAbout"), nullptr), "about");
}

TEST_F(DialogShotMore, FeedbackAndMail) {
  auto *feedback = Open<TAppFeedBackJuiCtrl>(QStringLiteral("AppFeedback"), fUser.get());
  feedback->MailBox()->setText(QStringLiteral("leaf@example.org"));
  feedback->ContentBox()->Memo()->setPlainText(QStringLiteral("同步有时很慢。"));
  Shot(feedback, "feedback");
  auto *mail = Open<TSendMailDialogJuiCtrl>(QStringLiteral("DlgSendMail"), fUser.get());
  mail->SetNoteRemoteID(QStringLiteral("n-1"));
  // The first address is well formed and the second is not; one bad entry is enough to refuse the
  // whole list.
  mail->AddressBox()->setText(QStringLiteral("a@b.com, not-an-address"));
  mail->DoButtonClickEvent(QStringLiteral("btnSend"));
  EXPECT_EQ(mail->ErrorText(), QStringLiteral("请输入有效地Email格式"));
  Shot(mail, "send-mail");
}

TEST_F(DialogShotMore, AccountDialogs) {
  fUser->SetQuivetNickName(QStringLiteral("小叶"));
  fUser->SetQuivetUniqueName(QStringLiteral("leaf@example.org"));
  fUser->SetLoginType(loginQuivet);
  // The cast comes before the shift because the result does not fit 32 bits: 10240 << 20 is
  // 10,737,418,240. The used quota, 3300 << 20, is 3,460,300,800, about 32 percent of it.
  fUser->SetTotalQuota(int64_t(10240) << 20);
  fUser->SetUsedQuota(int64_t(3300) << 20);
  Shot(Open<TUserInfoDialogJuiCtrl>(QStringLiteral("UserInfoPanel"), fUser.get()), "user-info");
  Shot(Open<TUserPayVipGuideJuiCtrl>(QStringLiteral("DlgVIPGuide"), fUser.get()), "vip-guide");
  // Without an engine its page is blank: the window only has to reach the
  // display as it paints.
  ExpectOnDisplay(FormOf(Open<TLinkWeixinJuiCtrl>(QStringLiteral("UserLinkWeixin"), fUser.get())));
}

} // namespace
