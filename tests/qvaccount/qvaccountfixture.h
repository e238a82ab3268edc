// The fixture of the headless account driver's end-to-end suites: the note
// service as a real process shared by a suite, and per test an account of
// its own with two clients A and B (qvaccount processes on two data
// folders, devices "dev-a" and "dev-b").  Client runs one command per
// process; Script keeps one process in the line mode, answered by tag, and
// can kill it.  Converge() and ExpectAgreement() judge the end state.
#pragma once

#include "noteservicefixture.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include <csignal>

inline constexpr int kWaitMs = 60000;
inline const QString kPassword = QStringLiteral("pw-Secret-42");
// The mark the sync puts after the title of a note's conflict copy.
inline const QString kCopyMark = QStringLiteral("（内容副本）");

// One qvaccount process: its data folder, its device id.
class Client {
public:
  Client(const LocalNoteService &AService, const QString &ADevice)
      : fService(AService), fDevice(ADevice), fData(qvtest::makeTempDir(ADevice)) {}

  QStringList Options() const {
    return Controls + QStringList{QStringLiteral("--data"),    fData,
                                  QStringLiteral("--service"), fService.BaseUrl(),
                                  QStringLiteral("--ca"),      fService.CAFile(),
                                  QStringLiteral("--device"),  fDevice};
  }
  // Test controls (--clock-offset...) given to every process of the client.
  // A sign-in may take far longer than the client's own few seconds on a
  // machine that runs many suites at once; no test here is about that wait.
  QStringList Controls{QStringLiteral("--login-timeout"),
                       QString::number(qvtest::kSignInTimeoutMs / 1000)};

  // Runs one command; its answer (empty when none came), exit code and
  // everything it wrote to stderr.
  QJsonObject Run(const QStringList &ACommand, int *AExit = nullptr, QString *AErr = nullptr,
                  const QStringList &AExtra = {}, const QByteArray &AInput = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVACCOUNT_PASSWORD"), kPassword);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QVACCOUNT_PATH), AExtra + Options() + ACommand);
    process.write(AInput);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(kWaitMs)) << ACommand.join(u' ').toStdString();
    if (AExit)
      *AExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    if (AErr)
      *AErr = QString::fromUtf8(process.readAllStandardError()) + QString::fromUtf8(out);
    return QJsonDocument::fromJson(out.trimmed()).object();
  }

  // A command that must succeed.  A failure shows the client's log: the
  // store tells there why a change was not saved, the answer does not.
  QJsonObject Ok(const QStringList &ACommand) {
    int exit = -1;
    const QJsonObject answer = Run(ACommand, &exit);
    const bool ok = exit == 0 && answer.value(u"ok").toBool();
    EXPECT_TRUE(ok) << ACommand.join(u' ').toStdString() << " (exit " << exit
                    << "): " << QJsonDocument(answer).toJson().toStdString()
                    << "the client's log:\n"
                    << (ok ? QString() : Log()).toStdString();
    return answer;
  }

  void SignIn(const QString &ALogin) { Ok({QStringLiteral("signin"), ALogin}); }
  bool Sync() {
    const QJsonObject answer = Run({QStringLiteral("sync")});
    return answer.value(u"outcome").toString() == QLatin1String("ok");
  }
  QJsonObject Dump() { return Ok({QStringLiteral("dump")}).value(u"account").toObject(); }
  const QString &Data() const { return fData; }
  // Everything the client's log holds, every day's file of it.
  QString Log() const {
    QString text;
    QDirIterator files(fData, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      if (file.fileName().contains(QLatin1String("/Log/")) && file.open(QIODevice::ReadOnly))
        text += QString::fromUtf8(file.readAll());
    }
    return text;
  }
  QString Body(const QString &ANote) {
    return Ok({QStringLiteral("body"), ANote}).value(u"body").toString();
  }

private:
  const LocalNoteService &fService;
  QString fDevice;
  QString fData;
};

// A qvaccount process in the line mode, answered by tag.
class Script {
public:
  explicit Script(Client &AClient, const QStringList &AExtra = {}) {
    fProcess.start(QStringLiteral(QVACCOUNT_PATH), AExtra + AClient.Options());
    EXPECT_TRUE(fProcess.waitForStarted(kWaitMs));
  }
  ~Script() {
    if (fProcess.state() != QProcess::NotRunning) {
      fProcess.kill();
      fProcess.waitForFinished(kWaitMs);
    }
  }
  void Send(const QString &ALine) { fProcess.write(ALine.toUtf8() + '\n'); }
  // The answer of the command tagged ATag; empty after the time-out.
  QJsonObject Answer(const QString &ATag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline)
      if (Answered(ATag, 100))
        return fAnswers[ATag];
    return {};
  }
  // Whether the command tagged ATag is answered, looking for new answers
  // for up to AWaitMs.
  bool Answered(const QString &ATag, int AWaitMs) {
    if (!fAnswers.count(ATag) && !fProcess.canReadLine())
      fProcess.waitForReadyRead(AWaitMs);
    while (fProcess.canReadLine()) {
      const QByteArray line = fProcess.readLine();
      Raw += QString::fromUtf8(line);
      const QJsonObject answer = QJsonDocument::fromJson(line).object();
      Order.append(answer.value(u"tag").toString());
      fAnswers[answer.value(u"tag").toString()] = answer;
    }
    return fAnswers.count(ATag) > 0;
  }
  // Ends the input; the exit code (-1 when the process was killed).
  int Finish() {
    fProcess.closeWriteChannel();
    EXPECT_TRUE(fProcess.waitForFinished(kWaitMs));
    Raw += QString::fromUtf8(fProcess.readAll());
    return fProcess.exitStatus() == QProcess::NormalExit ? fProcess.exitCode() : -1;
  }
  void Kill() {
    ::kill(pid_t(fProcess.processId()), SIGKILL);
    fProcess.waitForFinished(kWaitMs);
  }

  QString Raw;
  QStringList Order;

private:
  QProcess fProcess;
  std::map<QString, QJsonObject> fAnswers;
};

class QvAccountTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sService = new LocalNoteService;
    ASSERT_TRUE(sService->Start());
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  // Each test has an account of its own on the shared service.
  void SetUp() override {
    // A parameterised test's name carries a '/'.
    fLogin = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                 .replace(u'/', u'-') +
             QStringLiteral("@example.org");
    const QJsonObject made = sService
                                 ->Control("POST", QStringLiteral("/control/accounts"),
                                           {{"login", fLogin}, {"password", kPassword}})
                                 .toObject();
    fUserId = made.value(u"userId").toVariant().toLongLong();
    ASSERT_GT(fUserId, 0);
    // The devices' names are the same in every test: the log starts empty.
    sService->ClearLog();
    A = std::make_unique<Client>(*sService, QStringLiteral("dev-a"));
    B = std::make_unique<Client>(*sService, QStringLiteral("dev-b"));
  }
  void TearDown() override { sService->ClearFaults(); }

  // Exactly one request is held by a "hang" fault.
  static bool HungOne() { return sService->HungCount() == 1; }

  // Runs the commands on the script's process; every one must succeed.
  static std::vector<QJsonObject> RunAll(Script &AScript, const QStringList &ALines) {
    for (int i = 0; i < ALines.size(); ++i)
      AScript.Send(QStringLiteral("@c%1 %2").arg(i).arg(ALines[i]));
    std::vector<QJsonObject> answers;
    for (int i = 0; i < ALines.size(); ++i) {
      answers.push_back(AScript.Answer(QStringLiteral("c%1").arg(i)));
      EXPECT_TRUE(answers.back().value(u"ok").toBool())
          << ALines[i].toStdString() << ": " << AScript.Raw.toStdString();
    }
    return answers;
  }
  // The same on a process of its own, which must then end well; first
  // signed in when ASignIn.
  std::vector<QJsonObject> RunAll(Client &AClient, const QStringList &ALines,
                                  bool ASignIn = false) {
    Script script(AClient);
    if (ASignIn) {
      script.Send(QStringLiteral("@in signin %1 -").arg(fLogin));
      script.Send(kPassword);
    }
    const std::vector<QJsonObject> answers = RunAll(script, ALines);
    EXPECT_EQ(script.Finish(), 0) << script.Raw.toStdString();
    return answers;
  }

  static QString Quoted(const QString &AText) { return u'"' + AText + u'"'; }

  // This test's account in the service's state.
  QJsonObject ServiceAccount() {
    const QJsonArray accounts = sService->Control("GET", QStringLiteral("/control/state"))
                                    .toObject()[u"accounts"]
                                    .toArray();
    for (const QJsonValue &account : accounts)
      if (account[u"userId"].toVariant().toLongLong() == fUserId)
        return account.toObject();
    return {};
  }

  // The service's notes of this test's account, by id.
  std::map<QString, QJsonObject> ServiceNotes() {
    std::map<QString, QJsonObject> notes;
    for (const QJsonValue &note : ServiceAccount()[u"notes"].toArray())
      notes[note[u"id"].toString()] = note.toObject();
    return notes;
  }

  static std::map<QString, QJsonObject> DumpNotes(const QJsonObject &ADump) {
    std::map<QString, QJsonObject> notes;
    for (const QJsonValue &note : ADump[u"notes"].toArray())
      notes[note[u"serviceId"].toString()] = note.toObject();
    return notes;
  }

  // Both clients sync until the service stops changing.
  void Converge() {
    for (int round = 0; round < 3; ++round) {
      const std::map<QString, QJsonObject> before = ServiceNotes();
      EXPECT_TRUE(A->Sync());
      EXPECT_TRUE(B->Sync());
      EXPECT_TRUE(A->Sync());
      if (ServiceNotes() == before)
        return;
    }
  }

  // Writes ABytes to APath for a note's attachment; AChecksum their
  // checksum as the service and the dump give it.  Answers APath.
  static QString WriteFile(const QString &APath, const QByteArray &ABytes, QString &AChecksum) {
    QFile out(APath);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(ABytes) == ABytes.size())
        << APath.toStdString();
    AChecksum =
        QString::fromLatin1(QCryptographicHash::hash(ABytes, QCryptographicHash::Md5).toHex());
    return APath;
  }

  // The attachments' checksums, sorted (a file that cannot be read is "").
  static QStringList Checksums(const QJsonArray &AAttachments) {
    QStringList sums;
    for (const QJsonValue &attachment : AAttachments)
      sums << attachment[u"checksum"].toString();
    sums.sort();
    return sums;
  }

  // The service id of each category a dump names a note's category by.
  static std::map<QString, QString> CategoryServiceIds(const QJsonObject &ADump) {
    std::map<QString, QString> ids;
    for (const QJsonValue &category : ADump[u"categories"].toArray()) {
      const QString serviceId = category[u"serviceId"].toString();
      ids[category[u"globalId"].toString()] = serviceId;
      ids[serviceId] = serviceId;
    }
    return ids;
  }

  // A, B and the service hold the same notes, each with the same body,
  // title, category, tags, marks and attachment files, and synced.
  void ExpectAgreement() {
    const std::map<QString, QJsonObject> service = ServiceNotes();
    for (Client *client : {A.get(), B.get()}) {
      const QJsonObject dump = client->Dump();
      const std::map<QString, QJsonObject> local = DumpNotes(dump);
      std::map<QString, QString> categories = CategoryServiceIds(dump);
      ASSERT_EQ(local.size(), service.size());
      for (const auto &[id, note] : service) {
        ASSERT_TRUE(local.count(id)) << id.toStdString();
        const QJsonObject &mine = local.at(id);
        SCOPED_TRACE(id.toStdString() + (client == A.get() ? " on A: " : " on B: ") +
                     QJsonDocument(mine).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(mine[u"bodyChecksum"].toString().toStdString(),
                  note[u"contentChecksum"].toString().toStdString());
        EXPECT_EQ(mine[u"title"], note[u"title"]);
        EXPECT_EQ(categories[mine[u"category"].toString()], note[u"categoryId"].toString());
        EXPECT_EQ(mine[u"tags"], note[u"tags"]);
        EXPECT_EQ(mine[u"starred"].toBool(), note[u"importance"].toInt() > 0);
        EXPECT_EQ(mine[u"trashed"].toBool(), note[u"deleted"].toBool());
        EXPECT_EQ(mine[u"encrypted"].toBool(), note[u"encrypted"].toBool());
        EXPECT_EQ(mine[u"syncState"].toString(), QStringLiteral("synced"));
        EXPECT_EQ(Checksums(mine[u"attachments"].toArray()),
                  Checksums(note[u"attachments"].toArray()));
      }
    }
  }

  static inline LocalNoteService *sService = nullptr;
  QString fLogin;
  qint64 fUserId = 0;
  std::unique_ptr<Client> A;
  std::unique_ptr<Client> B;
};
