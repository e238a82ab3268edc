// A note's password hint through the assembled client: set in the
// encryption dialog, sent to the service with the locked body, and read
// back from the account's files after a sign-out and a new sign-in.  (The
// decryption dialog's showing of it is a row of client_e2e.cpp.)
#include "clientfixture.h"

#include "ui/dialogs/tencryptdialogjuictrl.h"

#include <QJsonArray>

using namespace qvplatform;

namespace {

const QString kHint = QStringLiteral("生日 + the usual one");
const QString kNotePassword = QStringLiteral("secret1");
const QString kTitle = QStringLiteral("带提示.txt");

class NoteHintEndToEnd : public ClientEndToEnd {
protected:
  // The hint of the note titled kTitle on the service, when it is there.
  std::optional<QString> ServiceHint() {
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account.toObject().value(u"notes").toArray())
        if (note.toObject().value(u"title").toString() == kTitle)
          return note.toObject().value(u"passwordHint").toString();
    return std::nullopt;
  }
  void ShowMainWindow() {
    Post(QuivetAppCmd, QuivetAppCmd_ShowOrLogin, 0);
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  }
  QString LocalHint() const {
    PRT_Note note = User() ? NoteTitled(kTitle) : nullptr;
    return note ? note->RemoteInfo.PasswordHint : QStringLiteral("<no note>");
  }
};

TEST_F(NoteHintEndToEnd, TheHintGoesToTheServiceAndComesBackFromTheAccountsFiles) {
  SignInAsTheNotepadDoes();
  ShowMainWindow();
  const QString file = qvtest::makeTempDir(QStringLiteral("files")) + u'/' + kTitle;
  QFile text(file);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("a note to lock");
  text.close();
  ASSERT_EQ(FromAnotherProgram(WM_COPYDATA, QuivetAppData_SendToFile, 0, AsCopyData(file)), 1);
  ASSERT_TRUE(qvtest::waitUntil([this] { return HasNoteTitled(kTitle); }, kWait));

  AnswerWindow([] { return ShownDialog<TEncryptDialogJuiCtrl>(); },
               [](QWidget *AWindow) {
                 Type(AWindow, "edtPwd", kNotePassword);
                 Type(AWindow, "edtRePwd", kNotePassword);
                 Type(AWindow, "edtPwdHint", kHint);
                 Click(AWindow, "btnEncrypt");
               });
  MainEditor()->SetNote(NoteTitled(kTitle));
  MainEditor()->EncryptNoteEvent(NoteTitled(kTitle));
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return NoteTitled(kTitle)->RemoteInfo.IsEncrypted; }, kWait));
  EXPECT_EQ(LocalHint(), kHint) << "as the dialog set it";

  Post(QuivetAppCmd, QuivetAppCmd_Sync, 1);
  EXPECT_TRUE(qvtest::waitUntil([this] { return ServiceHint() == kHint; }, kWait))
      << "on the service: " << ServiceHint().value_or(QStringLiteral("<no note>")).toStdString();

  Tray(QStringLiteral("注销"));
  ASSERT_TRUE(qvtest::waitUntil([this] { return User() == nullptr; }, kWait));
  SignInAsTheNotepadDoes();
  ASSERT_TRUE(qvtest::waitUntil([this] { return HasNoteTitled(kTitle); }, kWait));
  EXPECT_EQ(LocalHint(), kHint) << "read back from the account's files";
}

} // namespace
