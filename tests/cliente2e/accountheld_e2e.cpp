// The client signed in to an account that another program of the person
// has open on the same data folder (the account driver here, as another
// machine on a network home would): the client says so in its own words,
// opens nothing and removes nothing; once the other program is done, the
// next sign-in opens the account with every note the other one made.
#include "mainwindowfixture.h"

#include "session/tqvusersession.h"

#include <QProcess>

namespace {

constexpr int kNotes = 40;

QString BodyOf(int AIndex) {
  return QStringLiteral("<p>made beside the client %1</p>").arg(AIndex);
}

class AccountHeldEndToEnd : public MainWindowEndToEnd {
protected:
  void TearDown() override {
    if (fOwner.state() != QProcess::NotRunning) {
      fOwner.kill();
      fOwner.waitForFinished(kWaitMs);
    }
    MainWindowEndToEnd::TearDown();
  }

  // The account driver on the client's own data folder, one command a line,
  // kept running (it owns the account) until FinishOwner.
  void StartOwner() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVACCOUNT_PASSWORD"), kPassword);
    fOwner.setProcessEnvironment(env);
    fOwner.start(QStringLiteral(QVACCOUNT_PATH),
                 {QStringLiteral("--data"), fApp->Path()->V90AppDataRootPath(),
                  QStringLiteral("--service"), fService.BaseUrl(), QStringLiteral("--ca"),
                  fService.CAFile(), QStringLiteral("--device"), QStringLiteral("beside"),
                  QStringLiteral("--login-timeout"),
                  QString::number(qvtest::kSignInTimeoutMs / 1000)});
    ASSERT_TRUE(fOwner.waitForStarted(kWaitMs));
  }
  // Waits for AAnswers more lines of answers; false when one failed.
  bool OwnerAnswers(int AAnswers) {
    for (int i = 0; i < AAnswers; ++i) {
      while (!fOwner.canReadLine())
        if (!fOwner.waitForReadyRead(kWaitMs))
          return false;
      const QByteArray line = fOwner.readLine();
      if (!QJsonDocument::fromJson(line).object().value(u"ok").toBool()) {
        ADD_FAILURE() << line.toStdString();
        return false;
      }
    }
    return true;
  }

  static constexpr int kWaitMs = 60000;
  QProcess fOwner;
};

TEST_F(AccountHeldEndToEnd, ASignInBesideTheOwnerIsToldAndTheOwnersNotesStayWhole) {
  ASSERT_NO_FATAL_FAILURE(StartOwner());
  QByteArray commands = "signin " + kLogin.toUtf8() + '\n';
  for (int i = 0; i < kNotes; ++i)
    commands +=
        QStringLiteral("note-new \"beside %1\" --body \"%2\"\n").arg(i).arg(BodyOf(i)).toUtf8();
  fOwner.write(commands);
  ASSERT_TRUE(OwnerAnswers(1)) << "the driver signed in";

  // The person signs in while the driver is still making its notes.
  const QString answer = QString::fromUtf8(
      QJsonDocument(fService.SignInAnswer(kLogin, kPassword)).toJson(QJsonDocument::Compact));
  ASSERT_EQ(FromAnotherProgram(qvplatform::WM_COPYDATA, qvplatform::QuivetAppData_LoginJson, 0,
                               AsCopyData(answer)),
            1);
  TJuiDialogForm *notice = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      ExpectFirstNotice(TQVUserSession::kAccountHeldElsewhere, QStringLiteral("account-held"),
                        "no notice says the account is open elsewhere", notice));
  EXPECT_EQ(User(), nullptr);
  ASSERT_TRUE(OwnerAnswers(kNotes));
  fOwner.closeWriteChannel();
  ASSERT_TRUE(fOwner.waitForFinished(kWaitMs));
  ASSERT_EQ(fOwner.exitCode(), 0) << fOwner.readAllStandardError().toStdString();

  ASSERT_NO_FATAL_FAILURE(SignInAsTheNotepadDoes());
  for (int i = 0; i < kNotes; ++i) {
    const PRT_Note note = NoteTitled(QStringLiteral("beside %1").arg(i));
    ASSERT_NE(note, nullptr) << i;
    EXPECT_EQ(StoredBody(note->BaseObj.ObjMemID), BodyOf(i));
  }
}

} // namespace
