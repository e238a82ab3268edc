// The indexer process; states and protocol in tqvfinder.h.
#include "finder/tqvfinder.h"

#include "base/settings/zrlogutils.h"
#include "platform/ipcframe.h"
#include "platform/ipcmessages.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

using namespace qvplatform;

namespace {

// Turns window messages from one client into database opens, index updates and searches, and sends
// the results back. FinderWndProc runs on the main thread: it opens databases itself and hands
// everything slower to the update and search workers. The search worker answers through callbacks
// set in InitFinderWindow, using its own client link and answer run, so it shares neither with the
// main thread. InitFinderWindow has to succeed before RunFinderMessageLoop is called, because the
// handlers use the workers it makes. The loop then runs until one of the two timers quits it.
const QString kFinderLogSource = QStringLiteral("qvfinder");

void finderLog(const QString &text) {
  WriteLog(kFinderLogSource, text);
}

std::vector<IpcAllowedCode> allowedCodes() {
  return {
      {WM_COPYDATA, QuivetFinderData_SearchDBFile, kFinderBufferSize},
      {WM_COPYDATA, QuivetFinderData_SearchRequest, kFinderBufferSize},
      {QuivetFinderCmd, QuivetFinderCmd_RegisterNote, 0},
      {QuivetFinderCmd, QuivetFinderCmd_IndexNote, 0},
      {QuivetFinderCmd, QuivetFinderCmd_ClearNote, 0},
      {QuivetFinderCmd, QuivetFinderCmd_InitDone, 0},
      {QuivetFinderCmd, QuivetFinderCmd_CancelSearch, 0},
  };
}

// Must pass before HandleFinderCmd narrows the 64-bit lParam to int: 2147483648 would otherwise
// become a different number. Zero is refused too, which leaves it free to mark the task that
// concerns no single note.
bool isNoteId(int64_t value) {
  return value > 0 && value <= std::numeric_limits<int>::max();
}

} // namespace

TQVFinderOptions TQVFinderOptions::FromEnvironment() {
  TQVFinderOptions options;
  bool ok = false;
  const qlonglong idle = qEnvironmentVariable("QVFINDER_IDLE_TIMEOUT_MS").toLongLong(&ok);
  // The environment can only shorten the time-out: an unset, non-numeric, zero or negative value,
  // or one above the default, leaves both defaults in place.
  if (ok && idle > 0 && idle <= options.IdleTimeout.count()) {
    options.IdleTimeout = std::chrono::milliseconds(idle);
    // For example, 2000 ms gives a check every 500 ms, while 20 ms would give 5 and is raised to
    // 10.
    options.IdleCheckInterval = std::clamp(options.IdleTimeout / 4, std::chrono::milliseconds(10),
                                           std::chrono::milliseconds(10000));
  }
  return options;
}

TQVFinder::TQVFinder(QString DataRoot, TQVFinderOptions Options)
    : mOptions(Options), mMutex(QString::fromLatin1(MutexName)), mDB(std::move(DataRoot)) {}

TQVFinder::~TQVFinder() {
  // The order matters: timers and window go first, so that no callback or message reaches a worker
  // that has been destroyed. The workers go next, while the database, client links and answer run
  // they use still exist. The mutex is released last, so another indexer cannot start while this
  // one is still working.
  mIdleWatchdog.stop();
  mClientWatch.stop();
  mWindow.reset();
  mSearches.reset();
  mUpdates.reset();
  mMutex.release();
}

bool TQVFinder::AcquireFinderMutex() {
  const NamedMutex::Result result = mMutex.tryAcquire();
  if (result == NamedMutex::Result::HeldElsewhere)
    finderLog(QStringLiteral("[InitFinderWindow] another indexer runs"));
  else if (result == NamedMutex::Result::Failed)
    finderLog(QStringLiteral("[AcquireFinderMutex] %1").arg(mMutex.errorString()));
  return result == NamedMutex::Result::Acquired;
}

// The returned pointer belongs to Link and lasts until a later call replaces a dead handle, so
// fetch it anew for each use. There is no lock: each thread must pass only its own link.
IpcWindow *TQVFinder::FindClientWindow(std::unique_ptr<IpcWindow> &Link) {
  if (!Link || !Link->isWindow())
    Link = IpcWindow::find(kQuivetApplicationClass);
  return Link.get();
}

bool TQVFinder::InitFinderWindow() {
  if (!AcquireFinderMutex())
    return false;
  if (!FindClientWindow(mMainClient)) {
    finderLog(QStringLiteral("[InitFinderWindow] no client runs"));
    return false;
  }
  mWindow = IpcEndpoint::create(kQuivetFinderClass, allowedCodes(),
                                [this](const IpcMessage &m) { return FinderWndProc(m); });
  if (!mWindow) {
    finderLog(QStringLiteral("[InitFinderWindow] the message window cannot be made"));
    return false;
  }
  mUpdates = std::make_unique<TUpdateTaskThread>(mDB);
  // The callbacks run on the search worker. That is why the end-of-search post uses mWorkerClient,
  // although other posts use mMainClient.
  mSearches = std::make_unique<TSearchTaskThread>(
      mDB, [this](const QByteArray &text) { SendSearchText(text); }, [this] { EndSearchAnswer(); },
      [this] { PostToClient(mWorkerClient, QuivetAppCmd_FinderSearchEnd); });
  // Started before the watchdog, which reads it on its first tick. A client that never sends
  // anything therefore also runs into the idle time-out.
  mLastMessage.start();
  mIdleWatchdog.setInterval(mOptions.IdleCheckInterval);
  QObject::connect(&mIdleWatchdog, &QTimer::timeout, [this] { IdleWatchdogTimerProc(); });
  mIdleWatchdog.start();
  return true;
}

int TQVFinder::RunFinderMessageLoop() {
  mClientWatch.setInterval(mOptions.ClientWatchInterval);
  QObject::connect(&mClientWatch, &QTimer::timeout, [this] { ClientWatchTimerProc(); });
  mClientWatch.start();
  return QCoreApplication::exec();
}

int64_t TQVFinder::FinderWndProc(const IpcMessage &Message) {
  // Restarted before the message is examined, so a command later refused for its note id still
  // counts as activity.
  mLastMessage.restart();
  if (Message.msg == WM_COPYDATA)
    HandleFinderData(Message.code, copyDataText(Message.bytes));
  else if (Message.msg == QuivetFinderCmd)
    HandleFinderCmd(Message.code, Message.lParam);
  return 0;
}

void TQVFinder::HandleFinderData(uint32_t Code, const QByteArray &Text) {
  if (Code == QuivetFinderData_SearchDBFile)
    OpenDatabase(QString::fromUtf8(Text));
  else if (Code == QuivetFinderData_SearchRequest)
    mSearches->QueueSearchRequest(Text);
}

void TQVFinder::OpenDatabase(const QString &Path) {
  const TSearchDBOpenResult opened = mDB.OpenSearchDB(Path);
  // Waiting tasks belong to the previous database. They are dropped before Accepted is looked at,
  // so a changed path clears them even if the new one is refused.
  if (opened.PathChanged) {
    mUpdates->ClearUpdateTasks();
    mSearches->ClearSearchTasks();
  }
  if (!opened.Accepted)
    return;
  if (opened.Exists && !opened.IndexBuilt)
    PostToClient(mMainClient, QuivetAppCmd_InitSearchDB);
  mUpdates->QueuePendingNotes();
  if (opened.TextIndexFilling)
    mUpdates->StartWorker();
}

void TQVFinder::HandleFinderCmd(uint32_t Code, int64_t LParam) {
  // This code and the next carry no note id, so they are handled before the id check, which would
  // refuse them.
  if (Code == QuivetFinderCmd_CancelSearch) {
    mSearches->ClearSearchTasks();
    return;
  }
  if (Code == QuivetFinderCmd_InitDone) {
    mUpdates->QueueUpdateTask(0, utkIndexBuilt);
    return;
  }
  if (!isNoteId(LParam)) {
    finderLog(
        QStringLiteral("[HandleFinderCmd] code %1 with a bad note id %2").arg(Code).arg(LParam));
    return;
  }
  // Clearing is the fallback, not a tested case. A note command added to allowedCodes without a
  // branch here would clear the note.
  const int kind = Code == QuivetFinderCmd_RegisterNote ? utkRegister
                   : Code == QuivetFinderCmd_IndexNote  ? utkIndex
                                                        : utkClear;
  mUpdates->QueueUpdateTask(int(LParam), kind);
}

void TQVFinder::IdleWatchdogTimerProc() {
  // Tested only on timer ticks, so with the defaults the process may end as late as about 50 s
  // after the last message.
  if (mLastMessage.elapsed() > mOptions.IdleTimeout.count()) {
    finderLog(QStringLiteral("[IdleWatchdogTimerProc] no message for %1 ms, ending")
                  .arg(mOptions.IdleTimeout.count()));
    QCoreApplication::quit();
  }
}

void TQVFinder::ClientWatchTimerProc() {
  // The lookup also finds a new client window, so a client that restarts between two ticks does
  // not end the process.
  if (!FindClientWindow(mMainClient)) {
    finderLog(QStringLiteral("[ClientWatch] the client is gone, ending"));
    QCoreApplication::quit();
  }
}

void TQVFinder::PostToClient(std::unique_ptr<IpcWindow> &Link, uint32_t Code) {
  if (IpcWindow *client = FindClientWindow(Link))
    client->post(QuivetAppCmd, Code, 0);
}

// The texts of one answer go out as the search makes them, in one run of
// sends (IpcWindow::SendRun): the client handles each as its own message,
// without a round trip between them, and reads the first while the search
// still runs.  Queueing never waits; the run's end waits for the results.
void TQVFinder::SendSearchText(const QByteArray &Text) {
  // The first text of an answer opens the run. With no client window the text is dropped, and the
  // next one looks for a window again.
  if (!mAnswerRun) {
    IpcWindow *client = FindClientWindow(mWorkerClient);
    if (!client)
      return;
    mAnswerRun.emplace(client->startSends(WM_COPYDATA, QuivetAppData_SearchResult, 0));
    mAnswerTexts = 0;
  }
  mAnswerRun->queue(copyDataFromText(Text));
  ++mAnswerTexts;
}

void TQVFinder::EndSearchAnswer() {
  if (!mAnswerRun)
    return;
  const size_t taken = mAnswerRun->finish();
  // Emptying the run makes the next answer's first text open a new one and count from zero.
  mAnswerRun.reset();
  if (taken < mAnswerTexts)
    finderLog(QStringLiteral("[SendSearchResult] the client took %1 of %2 answers")
                  .arg(taken)
                  .arg(mAnswerTexts));
}
