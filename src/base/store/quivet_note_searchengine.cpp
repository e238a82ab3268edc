// The client side of the search indexer; design in quivet_note_searchengine.h.
#include "base/store/quivet_note_searchengine.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/zrlogutils.h"
#include "platform/ipcframe.h"
#include "platform/ipcmessages.h"
#include "platform/uidispatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>

using namespace qvplatform;

namespace {

const QString kLogSource = QStringLiteral("quivet.note.searchengine");
constexpr std::chrono::milliseconds kFinderEndWait{5000};

void log(const QString &text) {
  WriteLog(kLogSource, text);
}

// A session number no search of this process has used yet: 1 to INT32_MAX,
// then round again.
int32_t NewSearchSession() {
  static std::atomic<uint32_t> next{0};
  return int32_t(next.fetch_add(1) % uint32_t(std::numeric_limits<int32_t>::max())) + 1;
}

// Runs the call on the UI thread and waits for it (inline on the UI thread
// or when there is no dispatcher); false when the dispatcher has shut down.
bool RunOnUiThread(const std::function<void()> &call) {
  UiDispatcher *ui = UiDispatcher::current();
  if (!ui || ui->isUiThread()) {
    call();
    return true;
  }
  return ui->invokeAndWait(call);
}

// A decimal number that is the whole text and fits 32 bits; nullopt else.
std::optional<int32_t> ParseDecimal(QStringView text) {
  const bool negative = text.startsWith(QLatin1Char('-'));
  if (negative)
    text = text.mid(1);
  if (text.isEmpty() || text.size() > 10)
    return std::nullopt;
  int64_t value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    return std::nullopt;
  return int32_t(value);
}

// The positive ids of an answer's list ("<id>,<id>," or "0"); other pieces
// are skipped.  An answer carries some 175 ids, and a word in every note
// brings hundreds of answers: the pieces are read in place, with no list of
// them made first.
std::vector<int32_t> ParseNoteIds(QStringView text) {
  std::vector<int32_t> ids;
  ids.reserve(size_t(text.size()) / 2);
  for (qsizetype start = 0; start <= text.size();) {
    qsizetype end = text.indexOf(QLatin1Char(','), start);
    if (end < 0)
      end = text.size();
    if (const int32_t id = ParseDecimal(text.sliced(start, end - start)).value_or(0); id > 0)
      ids.push_back(id);
    start = end + 1;
  }
  return ids;
}

// At most maxBytes of UTF-8, never ending inside a character.
QByteArray CutUtf8(const QByteArray &text, qsizetype maxBytes) {
  if (text.size() <= maxBytes)
    return text;
  qsizetype end = maxBytes;
  while (end > 0 && (uchar(text[end]) & 0xC0) == 0x80)
    --end;
  return text.left(end);
}

bool IsSearchableNote(const TRT_Note *note) {
  return note && note->BaseObj.ObjMemID > 0 && !note->RemoteInfo.IsEncrypted &&
         !note->RemoteInfo.IsDeleted && note->BaseObj.DataChangeMode != chgDelete &&
         note->LocalInfo.SyncOp != soLocalDelete;
}

void Call(const TProcObj &callback) {
  if (callback)
    callback();
}

// Reports the begin of an update before the first note and its end when it
// goes out of scope, also when a callback threw.
class TNoteListUpdate {
public:
  explicit TNoteListUpdate(PQVSearchTask Task) : fTask(Task) {}
  ~TNoteListUpdate() {
    if (fBegun)
      Call(fTask->DoOnEndUpdateSearchNoteList);
  }
  TNoteListUpdate(const TNoteListUpdate &) = delete;
  TNoteListUpdate &operator=(const TNoteListUpdate &) = delete;

  void Add(PRT_Note Note) {
    if (!fBegun) {
      fBegun = true;
      Call(fTask->DoOnBeginUpdateSearchNoteList);
    }
    if (fTask->DoOnAddSearchNote)
      fTask->DoOnAddSearchNote(Note);
  }

private:
  PQVSearchTask fTask;
  bool fBegun = false;
};

} // namespace

TQVSearchNoteEngine::TQVSearchNoteEngine(TQVBaseQuivetUser *AUser, QString AFinderFile,
                                         std::chrono::milliseconds AFinderStartTimeout)
    : TQVBaseSearchNoteEngine(AUser), fFinderFile(std::move(AFinderFile)),
      fFinderStartTimeout(AFinderStartTimeout) {
  RunSoonOnUiThread([this] { EnsureFinder(); });
}

TQVSearchNoteEngine::~TQVSearchNoteEngine() {
  const auto stop = [this] {
    fAlive.reset(); // calls posted for this engine and not run yet find it gone
    PassOnNoteNotices();
    fTitleScanner.reset();
    fUiContext.reset();
    StopFinderProcess();
  };
  if (!RunOnUiThread(stop))
    stop();
}

// Ends the indexer this engine started and reaps it.
void TQVSearchNoteEngine::StopFinderProcess() {
  fSearchEngineData.FinderCommandWindow.reset();
  QProcess *process = fSearchEngineData.FinderProcess.get();
  if (process && process->state() != QProcess::NotRunning) {
    process->terminate();
    if (!process->waitForFinished(int(kFinderEndWait.count()))) {
      log(QStringLiteral("[StopFinderProcess] the search indexer did not end; killing it"));
      process->kill();
      process->waitForFinished();
    }
  }
  fSearchEngineData.FinderProcess.reset();
}

qint64 TQVSearchNoteEngine::FinderProcessId() const {
  const QProcess *process = fSearchEngineData.FinderProcess.get();
  return process && process->state() != QProcess::NotRunning ? process->processId() : 0;
}

TQVBaseLocalNoteStore *TQVSearchNoteEngine::NoteStore() const {
  TQVBaseLocalObjectsStore *store = fUser ? fUser->LocalStore() : nullptr;
  return store ? store->Notes() : nullptr;
}

bool TQVSearchNoteEngine::FindFinderWindow() {
  fSearchEngineData.FinderCommandWindow = IpcWindow::find(kQuivetFinderClass);
  if (!fSearchEngineData.FinderCommandWindow)
    fSearchEngineData.FinderSearchFile.clear();
  return fSearchEngineData.FinderCommandWindow != nullptr;
}

// True when the indexer this engine started runs (started now or before).
bool TQVSearchNoteEngine::StartFinderProcess() {
  std::unique_ptr<QProcess> &process = fSearchEngineData.FinderProcess;
  if (process && process->state() != QProcess::NotRunning)
    return true;
  const QFileInfo program(fFinderFile);
  if (fFinderFile.isEmpty() || !program.isFile()) {
    log(QStringLiteral("[StartFinderProcess] the search indexer program is missing: \"%1\"")
            .arg(fFinderFile));
    return false;
  }
  process = std::make_unique<QProcess>();
  // An indexer that ends (killed, crashed) answers no more, nor sends the
  // end notice its searches wait for: its end stands in for that notice.
  // Queued, since the end may be noticed inside a wait of this engine; the
  // process object is the context, so a start that replaces it drops it.
  QObject::connect(
      process.get(), &QProcess::finished, process.get(), [this] { NotifyFinderSearchEnd(nullptr); },
      Qt::QueuedConnection);
  process->setProgram(program.absoluteFilePath());
  process->setArguments({QString::number(QCoreApplication::applicationPid())});
  process->setWorkingDirectory(program.absolutePath());
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start();
  if (!process->waitForStarted()) {
    log(QStringLiteral("[StartFinderProcess] cannot start the search indexer %1: %2")
            .arg(fFinderFile, process->errorString()));
    process.reset();
    return false;
  }
  return true;
}

// Polls for the window of the indexer just started while it runs, up to the
// start time-out.  The wait for the process's end doubles as the pause.
bool TQVSearchNoteEngine::WaitForFinderWindow() {
  QProcess *process = fSearchEngineData.FinderProcess.get();
  const QDeadlineTimer deadline(fFinderStartTimeout);
  for (;;) {
    if (FindFinderWindow())
      return true;
    if (process->state() == QProcess::NotRunning || process->waitForFinished(10)) {
      log(QStringLiteral("[EnsureFinder] the search indexer ended before its window was up "
                         "(exit code %1)")
              .arg(process->exitCode()));
      return false;
    }
    if (deadline.hasExpired()) {
      log(QStringLiteral("[EnsureFinder] the search indexer's window is not up after %1 ms")
              .arg(fFinderStartTimeout.count()));
      return false;
    }
  }
}

bool TQVSearchNoteEngine::EnsureFinder() {
  if (fSearchEngineData.FinderCommandWindow && fSearchEngineData.FinderCommandWindow->isWindow())
    return true;
  fSearchEngineData.FinderSearchFile.clear();
  if (!FindFinderWindow() && !(StartFinderProcess() && WaitForFinderWindow()))
    return false;
  SendSearchDBFile(SearchDBPath());
  return true;
}

QByteArray TQVSearchNoteEngine::SearchDBPath() {
  QString folder = fUser ? fUser->AppV5LocalDataPath() : QString();
  if (folder.isEmpty())
    return {};
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  return QFile::encodeName(folder + QStringLiteral("Data/QVSearch.db"));
}

// Needs a found window (called from EnsureFinder, which found it).
void TQVSearchNoteEngine::SendSearchDBFile(const QByteArray &APath) {
  if (APath.isEmpty() || APath == fSearchEngineData.FinderSearchFile)
    return;
  if (APath.size() > kFinderTextMax) {
    log(QStringLiteral("[SendSearchDBFile] the search database path is longer than %1 bytes: %2")
            .arg(kFinderTextMax)
            .arg(QFile::decodeName(APath)));
    return;
  }
  if (fSearchEngineData.FinderCommandWindow->send(WM_COPYDATA, QuivetFinderData_SearchDBFile, 0,
                                                  copyDataFromText(APath)))
    fSearchEngineData.FinderSearchFile = APath;
}

// One delivery, tried once more when the window turned out to be gone.
bool TQVSearchNoteEngine::DeliverToFinder(const std::function<bool(IpcWindow &)> &ADeliver) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureFinder())
      return false;
    IpcWindow &window = *fSearchEngineData.FinderCommandWindow;
    if (ADeliver(window))
      return true;
    if (window.isWindow())
      return false; // timed out, the indexer still runs: not delivered twice
  }
  return false;
}

bool TQVSearchNoteEngine::PostTextToFinder(uint32_t ACode, const QByteArray &AText) {
  const QByteArray bytes = copyDataFromText(AText);
  return DeliverToFinder(
      [&](IpcWindow &window) { return window.post(WM_COPYDATA, ACode, 0, bytes); });
}

bool TQVSearchNoteEngine::PostToFinder(uint32_t ACode, int64_t ALParam) {
  return DeliverToFinder(
      [&](IpcWindow &window) { return window.post(QuivetFinderCmd, ACode, ALParam); });
}

TQVSearchTaskSession *TQVSearchNoteEngine::FindTaskSession(PQVSearchTask ASearchTask) {
  for (TQVSearchTaskSession &entry : fSearchEngineData.SearchTaskList)
    if (entry.Task == ASearchTask)
      return &entry;
  return nullptr;
}

TQVSearchTaskSession &TQVSearchNoteEngine::TaskSession(PQVSearchTask ASearchTask) {
  if (TQVSearchTaskSession *entry = FindTaskSession(ASearchTask))
    return *entry;
  fSearchEngineData.SearchTaskList.push_back({ASearchTask, 0});
  return fSearchEngineData.SearchTaskList.back();
}

bool TQVSearchNoteEngine::SendSearchRequest(PQVSearchTask ASearchTask, const QString &AKeyword) {
  if (!ASearchTask)
    return false;
  const QByteArray text =
      QByteArray::number(TaskSession(ASearchTask).Session) + ";;" + AKeyword.toUtf8();
  if (!PostTextToFinder(QuivetFinderData_SearchRequest, CutUtf8(text, kFinderTextMax)))
    return false;
  ASearchTask->IsRunning = true;
  return true;
}

// Callbacks may start another search, which can append to SearchTaskList:
// entries are looked up again after every callback, never kept across one.
TQVSearchTaskSession *TQVSearchNoteEngine::FindSession(int32_t ASession) {
  if (ASession == 0)
    return nullptr;
  for (TQVSearchTaskSession &entry : fSearchEngineData.SearchTaskList)
    if (entry.Session == ASession)
      return &entry;
  return nullptr;
}

bool TQVSearchNoteEngine::Search(PQVSearchTask ASearchTask, const QString &AKeyword) {
  if (!ASearchTask)
    return false;
  if (ASearchTask->IsRunning)
    NotifyCancelLastSearch(ASearchTask);
  const int32_t session = NewSearchSession();
  TaskSession(ASearchTask).Restart(session);
  ASearchTask->IsRunning = true;
  Call(ASearchTask->DoOnClearSearchNoteList);
  ASearchTask->LastKeywords = AKeyword;
  TQVSearchTaskSession *entry = FindSession(session);
  if (!entry || !ASearchTask->CacheSearchNoteList.FirstNote) {
    ASearchTask->IsRunning = false; // nothing to search among: no answer, no end notice
    return false;
  }
  // The indexer starts on the request while the titles are matched here.
  entry->TitlesPending = true;
  entry->RequestSent = true; // an end notice handled while the request is sent waits
  const bool sent = SendSearchRequest(ASearchTask, AKeyword);
  if ((entry = FindSession(session))) {
    entry->RequestSent = sent; // unsent: the search ends when the titles are reported
    ScanTitles(ASearchTask, session);
  }
  return sent;
}

// The titles are copied on the UI thread, which owns the records.  Walking tens of thousands
// of notes spread over the heap can take long enough to be seen, so the
// copy goes on over turns of the event loop, each taking slices until
// TitlesTurn has gone; the search's request is already with the indexer
// meanwhile.  A turn per slice cost more than the copy itself: 50,000 notes
// took some fifty turns, each a wake-up and a poll of every descriptor the
// loop watches.  A later slice goes on only while its
// session is current: a new search or a cancel, which come before the
// owner changes its list, stop the walk.
void TQVSearchNoteEngine::ScanTitles(PQVSearchTask ASearchTask, int32_t ASession) {
  if (!fUiContext)
    fUiContext = std::make_unique<QObject>();
  if (!fTitleScanner)
    fTitleScanner = std::make_unique<TNoteTitleScanner>(
        [this](TTitleScanResult &AResult) { TitlesScanned(AResult); });
  TQVSearchTaskSession *entry = FindSession(ASession);
  const TNoteNodeList &list = ASearchTask->CacheSearchNoteList;
  if (KeptTitlesFit(entry->Kept, list)) {
    fTitleScanner->Scan(ASearchTask, ASession, ASearchTask->LastKeywords, entry->Kept.Titles);
    return;
  }
  entry->Kept = {};
  entry->TitlesGeneration = NoteTitlesGeneration();
  entry->TitlesCursor = list.FirstNote;
  const size_t count = size_t(std::max(list.Base.NodeCount, 0));
  entry->Titles.Reserve(count);
  entry->TitleNotes.reserve(count);
  CopyTitlesSlice(ASession);
}

bool TQVSearchNoteEngine::KeptTitlesFit(const TKeptTitles &AKept, const TNoteNodeList &AList) {
  if (!AKept.Titles || AKept.Generation != NoteTitlesGeneration())
    return false;
  size_t at = 0;
  for (PRT_NoteNode node = AList.FirstNote; node; node = node->NextSibling) {
    if (!node->Note)
      continue;
    if (at == AKept.Notes.size() || AKept.Notes[at] != node->Note)
      return false;
    ++at;
  }
  return at == AKept.Notes.size();
}

void TQVSearchNoteEngine::CopyTitlesSlice(int32_t ASession) {
  TQVSearchTaskSession *entry = FindSession(ASession);
  if (!entry || !entry->TitlesPending)
    return;
  PRT_NoteNode &node = entry->TitlesCursor;
  const QDeadlineTimer turn(TitlesTurn);
  do {
    for (int copied = 0; node && copied < SliceNotes; node = node->NextSibling)
      if (const PRT_Note note = node->Note) {
        entry->Titles.Add(note->BaseObj.ObjMemID, note->RemoteInfo.NoteTitle);
        entry->TitleNotes.push_back(note);
        ++copied;
      }
  } while (node && !turn.hasExpired());
  if (node) {
    PostToUi([this, ASession] { CopyTitlesSlice(ASession); });
    return;
  }
  entry->Kept = {std::make_shared<const TTitleScanNotes>(std::move(entry->Titles)),
                 std::move(entry->TitleNotes), entry->TitlesGeneration};
  entry->Titles = {};
  entry->TitleNotes = {};
  fTitleScanner->Scan(entry->Task, ASession, entry->Task->LastKeywords, entry->Kept.Titles);
}

void TQVSearchTaskSession::Restart(int32_t ASession) {
  TKeptTitles kept = std::move(Kept);
  const PQVSearchTask task = Task;
  *this = {task, ASession};
  if (task->CacheSearchNoteList.FirstNote)
    Kept = std::move(kept);
}

// The ids of AIds that are among the notes the entry's search asks the
// indexer about.
static std::vector<int32_t> KeepOtherNotes(const TQVSearchTaskSession &AEntry,
                                           const std::vector<int32_t> &AIds) {
  std::vector<int32_t> kept;
  kept.reserve(AIds.size());
  for (const int32_t id : AIds)
    if (AEntry.OtherNotes.Contains(id))
      kept.push_back(id);
  return kept;
}

void TQVSearchNoteEngine::TitlesScanned(TTitleScanResult &AResult) {
  TQVSearchTaskSession *entry = FindSession(AResult.Session);
  if (!entry || !entry->TitlesPending)
    return;
  entry->TitlesPending = false;
  entry->OtherNotes = std::move(AResult.OtherNotes);
  entry->Unreported = std::move(AResult.TitleMatches);
  for (const int32_t id : KeepOtherNotes(*entry, entry->EarlyAnswers))
    entry->Unreported.push_back(id);
  entry->EarlyAnswers.clear();
  ReportSlice(AResult.Session);
}

// A keyword found in every title finds tens of thousands of notes at once;
// the list takes them a slice per turn of the event loop, and answers that
// come meanwhile queue behind them.  The search ends after its last slice.
void TQVSearchNoteEngine::ReportSlice(int32_t ASession) {
  TQVSearchTaskSession *entry = FindSession(ASession);
  if (!entry)
    return;
  const PQVSearchTask task = entry->Task;
  const size_t from = entry->ReportedUpTo;
  const size_t to = std::min(entry->Unreported.size(), from + size_t(SliceNotes));
  const std::vector<int32_t> slice(entry->Unreported.begin() + qsizetype(from),
                                   entry->Unreported.begin() + qsizetype(to));
  entry->ReportedUpTo = to;
  ReportNotes(task, slice);
  if (!(entry = FindSession(ASession)))
    return;
  if (ReportsPending(*entry)) {
    PostToUi([this, ASession] { ReportSlice(ASession); });
    return;
  }
  entry->Unreported.clear();
  entry->ReportedUpTo = 0;
  if (entry->EndPending || !entry->RequestSent)
    EndSearch(task);
}

bool TQVSearchNoteEngine::ReportsPending(const TQVSearchTaskSession &AEntry) {
  return AEntry.TitlesPending || AEntry.ReportedUpTo < AEntry.Unreported.size();
}

// A worker that makes the engine or tells the indexer of a body may hold the
// store's write transaction: it queues the call and goes on, since waiting
// for the UI thread there stops both when the UI thread waits for that lock.
// Queued calls keep their order; the engine's end, which runs on the UI
// thread too, makes later ones find it gone.
void TQVSearchNoteEngine::RunSoonOnUiThread(std::function<void()> ACall) {
  UiDispatcher *ui = UiDispatcher::current();
  if (!ui || ui->isUiThread()) {
    ACall();
    return;
  }
  ui->post([alive = std::weak_ptr<const bool>(fAlive), call = std::move(ACall)] {
    if (alive.lock())
      call();
  });
}

void TQVSearchNoteEngine::PostToUi(std::function<void()> ACall) {
  QMetaObject::invokeMethod(fUiContext.get(), std::move(ACall), Qt::QueuedConnection);
}

void TQVSearchNoteEngine::ReportNotes(PQVSearchTask ASearchTask,
                                      const std::vector<int32_t> &ANoteIDs) {
  TQVBaseLocalNoteStore *store = NoteStore();
  if (!store)
    return;
  TNoteListUpdate update(ASearchTask);
  for (const int32_t id : ANoteIDs)
    if (const PRT_Note note = store->FindNoteByLocalID(id))
      update.Add(note);
}

void TQVSearchNoteEngine::EndSearch(PQVSearchTask ASearchTask) {
  ASearchTask->IsRunning = false;
  if (ASearchTask->DoOnSearchEnd)
    ASearchTask->DoOnSearchEnd(ASearchTask);
}

PQVSearchTask TQVSearchNoteEngine::GetSearchTask(int32_t ASearchSessionID) {
  const TQVSearchTaskSession *entry = FindSession(ASearchSessionID);
  return entry ? entry->Task : nullptr;
}

int32_t TQVSearchNoteEngine::SearchSession(PQVSearchTask ASearchTask) {
  const TQVSearchTaskSession *entry = FindTaskSession(ASearchTask);
  return entry ? entry->Session : 0;
}

void TQVSearchNoteEngine::UpdateSearchResult(PQVSearchTask /*ASearchTask*/, const QString &Value) {
  const qsizetype head = Value.indexOf(QLatin1Char(';'));
  if (head < 0)
    return;
  TQVSearchTaskSession *entry =
      FindSession(ParseDecimal(QStringView(Value).left(head)).value_or(0));
  if (!entry)
    return;
  const std::vector<int32_t> ids = ParseNoteIds(QStringView(Value).mid(head + 1));
  if (entry->TitlesPending) {
    entry->EarlyAnswers.insert(entry->EarlyAnswers.end(), ids.begin(), ids.end());
    return;
  }
  const std::vector<int32_t> kept = KeepOtherNotes(*entry, ids);
  if (ReportsPending(*entry))
    entry->Unreported.insert(entry->Unreported.end(), kept.begin(), kept.end());
  else
    ReportNotes(entry->Task, kept);
}

void TQVSearchNoteEngine::NotifyFinderSearchEnd(PQVSearchTask ASearchTask) {
  // Indexes, not iterators: a callback may start a search, which can append.
  for (size_t i = fSearchEngineData.SearchTaskList.size(); i-- > 0;) {
    TQVSearchTaskSession &entry = fSearchEngineData.SearchTaskList[i];
    const PQVSearchTask task = entry.Task;
    if (ASearchTask && task->SearchTaskID != ASearchTask->SearchTaskID)
      continue;
    if (ReportsPending(entry))
      entry.EndPending = true; // ended when the last found note is reported
    else
      EndSearch(task);
    if (ASearchTask)
      return;
  }
}

void TQVSearchNoteEngine::NotifyCancelLastSearch(PQVSearchTask ASearchTask) {
  if (!ASearchTask)
    return;
  if (TQVSearchTaskSession *entry = FindTaskSession(ASearchTask))
    entry->Restart(0); // late answers of the cancelled search find no task
  if (fTitleScanner)
    fTitleScanner->Cancel(ASearchTask);
  ASearchTask->IsRunning = false;
  IpcWindow *window = fSearchEngineData.FinderCommandWindow.get();
  if (window && window->isWindow())
    window->post(QuivetFinderCmd, QuivetFinderCmd_CancelSearch, 0);
}

void TQVSearchNoteEngine::InitSearchDB() {
  if (!EnsureFinder())
    return;
  if (TQVBaseLocalNoteStore *store = NoteStore())
    for (int32_t i = 0, n = store->GetNoteCount(); i < n; ++i)
      if (const PRT_Note note = store->GetNote(i); IsSearchableNote(note))
        PostToFinder(QuivetFinderCmd_RegisterNote, note->BaseObj.ObjMemID);
  PostToFinder(QuivetFinderCmd_InitDone, 0);
}

void TQVSearchNoteEngine::NotifyUpdateSearchFlush(int32_t ANoteLocalID,
                                                  const QString & /*ANoteLocalFileName*/) {
  QueueNoteNotice(QuivetFinderCmd_IndexNote, ANoteLocalID);
}

// The body file is gone; the indexer would otherwise keep the note's whole
// text in its database.  An indexer that is not running is started for it,
// as for any other notice.
void TQVSearchNoteEngine::NotifyNoteRemoved(int32_t ANoteLocalID) {
  QueueNoteNotice(QuivetFinderCmd_ClearNote, ANoteLocalID);
}

void TQVSearchNoteEngine::QueueNoteNotice(uint32_t ACode, int32_t ANoteID) {
  if (ANoteID <= 0)
    return;
  UiDispatcher *ui = UiDispatcher::current();
  if (!ui || ui->isUiThread()) {
    PassOnNoteNotices();
    PostToFinder(ACode, ANoteID);
    return;
  }
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(fNoticeLock);
    first = fNoteNotices.empty();
    fNoteNotices.emplace_back(ACode, ANoteID);
  }
  // A dispatcher shut down meanwhile drops the call: the notices then go
  // with the next notice on the UI thread or the engine's end.
  if (first)
    RunSoonOnUiThread([this] { PassOnNoteNotices(); });
}

void TQVSearchNoteEngine::PassOnNoteNotices() {
  std::vector<std::pair<uint32_t, int32_t>> notices;
  {
    std::lock_guard<std::mutex> lock(fNoticeLock);
    notices.swap(fNoteNotices);
  }
  for (const auto &[code, noteID] : notices)
    PostToFinder(code, noteID);
}
