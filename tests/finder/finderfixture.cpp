// Fixtures of the indexer tests; see finderfixture.h.
#include "finderfixture.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/settings/quivet_folders.h"
#include "platform/ipcframe.h"
#include "platform/ipcmessages.h"
#include "platform/ipcruntimedir.h"
#include "platform/ipcsocket.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <unistd.h>

using namespace qvplatform;

// The counter gives each call in one process its own folder: user1, user2 and so on. Only Data is
// made here, with its missing parents.
TestAccount TestAccount::Make() {
  static int made = 0;
  TQVBaseAppPath path([] { return QString(); });
  TestAccount account;
  account.DataRoot = path.EnsureV90AppDataRootPath();
  account.AccountFolder = account.DataRoot + QStringLiteral("user%1/").arg(++made);
  QDir().mkpath(account.AccountFolder + QStringLiteral("Data"));
  return account;
}

QString TestAccount::DatabasePath() const {
  return AccountFolder + QStringLiteral("Data/QVSearch.db");
}

QString TestAccount::NoteFile(int id, bool pending) const {
  return AccountFolder + QStringLiteral("Notes/") + TQVBaseAppPath::ObjectShardFolder(id) +
         QString::number(id) + (pending ? QStringLiteral(".up") : QStringLiteral(".db"));
}

// The body is stored as UTF-16 in the machine's byte order, two bytes a unit, without a closing
// zero. A failed write ends the whole test process.
void TestAccount::WriteNote(int id, const QString &html, bool pending) const {
  const QByteArray utf16(reinterpret_cast<const char *>(html.utf16()), html.size() * 2);
  if (!QVWriteDataFile(NoteFile(id, pending), QV_DATATYPE_NOTE, utf16))
    qFatal("cannot write note %d", id);
}

// The callback holds this object's address, so the destructor drops the window before the members
// it uses are gone.
FinderDriver::FinderDriver() {
  mWindow = IpcEndpoint::create(kQuivetApplicationClass,
                                {{WM_COPYDATA, QuivetAppData_SearchResult, kFinderBufferSize},
                                 {QuivetAppCmd, QuivetAppCmd_InitSearchDB, 0},
                                 {QuivetAppCmd, QuivetAppCmd_FinderSearchEnd, 0}},
                                [this](const IpcMessage &m) { return OnMessage(m); });
}

// Closing the client window is what makes the indexer end, so it comes before the wait. One that
// still runs after 30 seconds is killed and then reaped.
FinderDriver::~FinderDriver() {
  mFinder.reset();
  mWindow.reset();
  if (mProcess.state() != QProcess::NotRunning && !mProcess.waitForFinished(30000)) {
    mProcess.kill();
    mProcess.waitForFinished();
  }
}

// OnAnswer runs first, so Answers() does not hold the new answer yet. The last branch takes any
// other code as an end of searching, which holds only while the constructor's list admits no
// further codes.
int64_t FinderDriver::OnMessage(const IpcMessage &message) {
  if (message.msg == WM_COPYDATA) {
    if (OnAnswer)
      OnAnswer();
    mAnswers.push_back(copyDataText(message.bytes));
  } else if (message.code == QuivetAppCmd_InitSearchDB)
    ++mInitSearchDB;
  else
    ++mSearchEnds;
  return 0;
}

bool FinderDriver::Start(int idleTimeoutMs) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (idleTimeoutMs > 0)
    env.insert(QStringLiteral("QVFINDER_IDLE_TIMEOUT_MS"), QString::number(idleTimeoutMs));
  mProcess.setProcessEnvironment(env);
  mProcess.setProcessChannelMode(QProcess::ForwardedChannels);
  mProcess.start(QStringLiteral(QVFINDER_PATH),
                 {QString::number(QCoreApplication::applicationPid())});
  if (!mProcess.waitForStarted())
    return false;
  // The wait also stops when the process ends, so a failed start does not use up the time-out. The
  // check of mFinder afterwards tells the two apart.
  return qvtest::waitUntil([this] {
           mFinder = IpcWindow::find(kQuivetFinderClass);
           return mFinder != nullptr || mProcess.state() == QProcess::NotRunning;
         }) &&
         mFinder;
}

// -1 stands for a program that did not start or did not finish in 30 seconds.
int FinderDriver::RunAnother() {
  QProcess other;
  other.setProcessChannelMode(QProcess::ForwardedChannels);
  other.start(QStringLiteral(QVFINDER_PATH), {QString::number(QCoreApplication::applicationPid())});
  if (!other.waitForFinished(30000)) {
    other.kill();
    other.waitForFinished();
    return -1;
  }
  return other.exitCode();
}

bool FinderDriver::SendDatabase(const QString &path) {
  return mFinder && mFinder->send(WM_COPYDATA, QuivetFinderData_SearchDBFile, 0,
                                  copyDataFromText(path.toUtf8()));
}

bool FinderDriver::Post(uint32_t code, int64_t noteId) {
  return mFinder && mFinder->post(QuivetFinderCmd, code, noteId);
}

// The counts are taken before sending, so an end notice that arrives during the send is not
// missed. The request reads like "7;1,2;word". An empty result can mean no match, a failed send or
// a time-out.
std::vector<int> FinderDriver::Search(int session, const QByteArray &ids, const QString &keyword) {
  const int endsBefore = mSearchEnds;
  const size_t answersBefore = mAnswers.size();
  const QByteArray text = QByteArray::number(session) + ';' + ids + ';' + keyword.toUtf8();
  if (!mFinder ||
      !mFinder->send(WM_COPYDATA, QuivetFinderData_SearchRequest, 0, copyDataFromText(text)))
    return {};
  qvtest::waitUntil([&] { return mSearchEnds > endsBefore; });
  return AnswerIds({mAnswers.begin() + qsizetype(answersBefore), mAnswers.end()}, session);
}

// Goes past IpcWindow, so the bytes need not form a valid message. True only says they were
// written within five seconds.
bool FinderDriver::SendRaw(const QByteArray &bytes) {
  const int fd = ipcConnect(ipcSocketPath(kQuivetFinderClass));
  if (fd < 0)
    return false;
  const bool ok = ipcWriteAll(fd, bytes, IpcClock::now() + std::chrono::seconds(5));
  close(fd);
  return ok;
}

void FinderDriver::CloseClientWindow() {
  mWindow.reset();
}

bool FinderDriver::WaitForExit(int timeoutMs) {
  return qvtest::waitUntil([this] { return mProcess.state() == QProcess::NotRunning; },
                           std::chrono::milliseconds(timeoutMs));
}

// The check must come first: an ended process has the id 0, and kill with 0 would signal the
// test's own process group.
bool FinderDriver::Signal(int signal) {
  return IsIndexerRunning() && ::kill(pid_t(mProcess.processId()), signal) == 0;
}

bool FinderDriver::IsIndexerRunning() const {
  return mProcess.state() != QProcess::NotRunning;
}

// The semicolon belongs to the prefix, so session 7 does not take an answer of session 70. Empty
// or non-numeric pieces convert to 0 and are dropped; repeated ids are kept.
std::vector<int> AnswerIds(const std::vector<QByteArray> &answers, int session) {
  std::vector<int> ids;
  const QByteArray head = QByteArray::number(session) + ';';
  for (const QByteArray &answer : answers) {
    if (!answer.startsWith(head))
      continue;
    for (const QByteArray &piece : answer.mid(head.size()).split(','))
      if (const int id = piece.toInt(); id > 0)
        ids.push_back(id);
  }
  return ids;
}
