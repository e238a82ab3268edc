// The main window's help commands in the assembled client, as a person
// uses them: the main menu's 检查更新, whose window says what the check
// came to (updates off in a build that trusts no update key, a failed
// check, or nothing newer), and the 反馈 button, whose 提交 hands the text
// to the local service and thanks the person.
#include "clientfixture.h"

#include "ui/forms/juicontrols.h"

#include <QJsonArray>
#include <QPlainTextEdit>

namespace {

class HelpMenuEndToEnd : public ClientEndToEnd {
protected:
  void SetUp() override {
    ClientEndToEnd::SetUp();
    SignInAsTheNotepadDoes();
    UI()->AppController->TrayIconClick();
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  }

  // The client's own update manager, never one the test makes.
  TUpdateManager *Updates() const {
    return dynamic_cast<TUpdateManager *>(fApp->BaseAppData().UpdateMgr);
  }
  // The update window's state line, while the window is shown.
  QString UpdateWindowText() const {
    auto *form = Updates() ? dynamic_cast<QWidget *>(Updates()->UpdateForm()) : nullptr;
    auto *hint = form && form->isVisible()
                     ? form->findChild<TvgQVJuiText *>(QStringLiteral("txtUpdateHint"))
                     : nullptr;
    return hint ? hint->Text() : QString();
  }

  QStringList FeedbackReceived() {
    QStringList texts;
    const QJsonArray received = fService.Control("GET", QStringLiteral("/control/state"))
                                    .toObject()
                                    .value(u"feedback")
                                    .toArray();
    for (const QJsonValue &entry : received)
      texts << entry.toString();
    return texts;
  }

  static QWidget *ShownThanks() {
    for (QWidget *window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->findChild<TvgQVJuiText *>(QStringLiteral("txtThanks")))
        return window;
    return nullptr;
  }
};

// One application object lives per process: the two commands run in one
// test, 检查更新 first.
TEST_F(HelpMenuEndToEnd, CheckForUpdatesSaysWhatItCameToAndFeedbackReachesTheService) {
  const struct {
    const char *name;
    std::function<void()> prepare;
    QString shown;
  } rows[] = {
      {"a build that trusts no update key", [] {}, QStringLiteral("此版本未开启在线更新")},
      {"the update service fails",
       [this] {
         if (Updates())
           Updates()->SetPublicKey(fSigner.publicKey());
         fService.AddFault({{"path", "^/ClientUpdate"}, {"status", 500}});
       },
       QStringLiteral("检测失败，请检测网络是否正常！")},
      {"the update service offers nothing newer", [this] { fService.ClearFaults(); },
       QStringLiteral("您使用的已经是最新版本！")},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    row.prepare();
    ASSERT_NO_FATAL_FAILURE(ClickMainMenu({QStringLiteral("检查更新")}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return UpdateWindowText() == row.shown; }, kWait))
        << "shown: " << UpdateWindowText().toStdString();
    if (Updates())
      KeepPicture(dynamic_cast<QWidget *>(Updates()->UpdateForm()),
                  QStringLiteral("update-window"));
  }

  const QString text = QStringLiteral("同步之后标签不见了");
  PostClick(dynamic_cast<TfrmMain *>(UI()->MainForm())->Control(QStringLiteral("btnFeedBack")));
  QWidget *form = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [this, &form] {
        form = dynamic_cast<QWidget *>(UI()->BaseUIData().FeedBackForm);
        return form && form->isVisible();
      },
      kWait));
  Type(form, "edtMail", QStringLiteral("reader@example.org"));
  auto *memo = form->findChild<QPlainTextEdit *>();
  ASSERT_NE(memo, nullptr);
  memo->setPlainText(text);
  KeepPicture(form, QStringLiteral("feedback"));
  PostClick(form->findChild<QWidget *>(QStringLiteral("btnSend")));

  EXPECT_TRUE(qvtest::waitUntil([] { return ShownThanks() != nullptr; }, kWait));
  EXPECT_TRUE(qvtest::waitUntil(
      [&] {
        const QStringList received = FeedbackReceived();
        return received.size() == 1 && received.first().contains(text) &&
               received.first().contains(QLatin1String("reader@example.org"));
      },
      kWait))
      << FeedbackReceived().join(u'\n').toStdString();
}

} // namespace
