// Cost of opening the main window on a large account, against the account
// load alone; scrolling its note list; typing in its search box.
//
// An account of 50,000 notes in 20 categories on disk.  "Load" opens the
// account's local store (what a sign-in does before any window).  "Window"
// does the same and then makes the main window and shows it offscreen, which
// lists every note (all notes, the first focus of an account without a last
// category), until the note list's first paint.  Both run again and again
// in this process (warm) and once each in fresh processes (the first
// sign-in of a run of the client, with its caches cold; wall and CPU time).
// Budget: the window road at most 1.5 times the load alone.
//
// "Scroll": the open window's note list (50,000 rows, the controller's own
// items) is swept from top to bottom a page at a time, each step drawn, and
// then jumps to random places; a step is one frame.  Reported: the worst
// frame, the 99th percentile and the mean, by the clock and in the UI
// thread's CPU time, against a frame of 16 ms.
//
// "Search typing": a fresh window is opened and a word typed into its
// search box at 150 ms a key, twice, the box cleared after each;
// every key starts a search 350 ms later through the client's own search
// client and the real QVFinder process, whose database holds a body of
// about 1 KB for every note (one in eight holds the typed word); titles are
// matched off the UI thread and the indexer's answers come as the
// synchronous messages it sends.  After the last key the run waits for the
// search it starts to list its notes and end.  A 1 ms timer on the UI
// thread notes the longest gap between its ticks while the keys and the
// search run and the box is cleared again: the longest time the window
// could not answer (by the clock, and in the UI thread's own CPU time),
// while searching and, apart, while the cleared box lists every note again
// (which must list them all within 600 ms); the first search of the window
// (the only one that meets what nothing has used yet) and the later one
// apart, printed for each window and as min/median/max over five windows,
// with the time from the last key to the search's end and the time the
// cleared box took to list every note.  Budget: under a frame, the verdict
// on the worst run.  A search or a relisting that has not ended after a
// minute (a machine under heavy load) is reported as such, not aborted.
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/tusersettings.h"
#include "base/store/quivet_bookmark.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalnotestore.h"
#include "benchmarkoptions.h"
#include "stubquivetuser.h"

#include "finder/tfindersearchdb.h"
#include "freshprocess.h"
#include "realindexer.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/mainmodel/qvui_main_notelist.h"
#include "ui/mainmodel/tsearchtextboxhelper.h"
#include "ui/mainviews/mainform_notelist.h"
#include "ui/mainwindow/mainform.h"
#include "ui/theme/tdatamodulenote.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int NoteCount = 50000;
constexpr int CategoryCount = 20;

// The application timer: an armed task runs once its interval has passed.
class BenchApp : public TQVBaseApp {
public:
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &) override {
    if (AInterval <= 0)
      return nullptr;
    Tasks.push_back(std::make_unique<TNormalTimerTask>());
    PNormalTimerTask task = Tasks.back().get();
    task->Interval = AInterval;
    QTimer::singleShot(AInterval, Qt::PreciseTimer, qApp, [task] {
      if (task->ActiveStatus == TimerTaskArmed && task->OnTimerEvent)
        task->OnTimerEvent(task);
    });
    return task;
  }
  std::vector<std::unique_ptr<TNormalTimerTask>> Tasks;
};

class BenchUI : public TQVBaseAppUIMgr {
public:
  using TQVBaseAppUIMgr::TQVBaseAppUIMgr;
  QString DoCaptureScreenFile() override { return {}; }
  QString DoSaveTempGraphicFile(const QByteArray &) override { return {}; }
  bool TryAskUserConfirmDeleteNormalNote(bool &) override { return false; }
  bool TryAskUserConfirmDeleteTrashNote() override { return false; }
  bool TryAskUserConfirmEmptyTrash() override { return false; }
  bool TryAskUserConfirmDeleteCategory() override { return false; }
  bool TryAskUserConfirm(const QString &, bool &) override { return false; }
};

class BenchEditor : public TQVUIBaseEditor {
public:
  using TQVUIBaseEditor::TQVUIBaseEditor;
  void SetNote(PRT_Note AValue) override { fUIBaseEditorData.EditorSession.EditorNote = AValue; }
  bool InsertImage(PRT_Note, const QImage &, const QString &) override { return false; }
  bool InsertImageFile(PRT_Note, const QString &, const QString &) override { return false; }
  int32_t AddFilesAsNoteAttach(const QStringList &, bool) override { return 0; }
  void SaveCurrentNote(bool) override {}
};

class BenchUser : public StubQuivetUser {
public:
  BenchUser() : StubQuivetUser(nullptr) {}
  ~BenchUser() override {
    SetUIMain(nullptr);
    Indexer.reset();
    Marks.reset();
    Store.reset();
  }
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  TQVBaseBookMarks *GetBookmarks() override { return Marks.get(); }
  TQVBaseSearchNoteEngine *GetNoteSearchEngine() override {
    return Indexer ? Indexer->Engine.get() : nullptr;
  }
  std::unique_ptr<TQVLocalObjectsStore> Store;
  std::unique_ptr<TQVBookMarks> Marks;
  std::unique_ptr<IndexerClient> Indexer; // only where a benchmark searches
  TUserSettings Settings;
};

void Exec(TSQLite3Database &ADB, const QString &ASQL) {
  if (!ADB.Execute(ASQL))
    std::abort();
}

// The account folder, made on first use under the data root.
const QString &Folder() {
  static const QString folder = [] {
    const QString path = NewBenchAccountFolder();
    {
      TQVLocalObjectsStore store(nullptr, nullptr);
      store.SetDataPath(path);
      store.Initialize();
      store.SaveChanges();
    }
    TSQLite3Database db;
    if (!db.Open(path + QStringLiteral("Data/Quivet.db"), SQLITE_OPEN_READWRITE))
      std::abort();
    Exec(db, QStringLiteral("BEGIN;"));
    auto category = db.Prepare(QStringLiteral(
        "insert into Categories(id,SyncOperation,RemoteID,RemoteVersion,ParentID,Name,AccessLevel,"
        "Type,IsDeleted,gi) values (?,0,?,'1',-1,?,1,1,0,'')"));
    for (int i = 0; i < CategoryCount; ++i) {
      category->Reset();
      category->BindInt(1, 100 + i);
      category->BindText(2, QStringLiteral("rc%1").arg(i));
      category->BindText(3, QStringLiteral("分类 %1").arg(i));
      category->Step();
    }
    auto note = db.Prepare(QStringLiteral(
        "insert into Notes(id,SyncOperation,RemoteID,RemoteVersion,CategoryID,Name,CreatedTime,"
        "UpdatedTime,Tags,SourceUrl,Password,PasswordHint,IsStarred,IsEncrypted,IsDeleted,"
        "IsContentChanged,ContentSize,ContentTypes,ContentChecksum,LastRemoteContentChecksum,"
        "HasLocalUrl,gi,IsTemplate,generator) values (?,0,?,'3',?,?,1700000000000,?,'',"
        "'',NULL,NULL,0,0,0,0,1234,0,'0123456789abcdef0123456789abcdef',"
        "'0123456789abcdef0123456789abcdef',0,'',0,'')"));
    for (int i = 0; i < NoteCount; ++i) {
      note->Reset();
      note->BindInt(1, 1000 + i);
      note->BindText(2, QStringLiteral("rn%1").arg(i));
      note->BindInt(3, 100 + i % CategoryCount);
      note->BindText(4, QStringLiteral("笔记 %1").arg(i));
      note->BindInt64(5, 1700000000000LL + qint64(i) * 60000);
      note->Step();
    }
    Exec(db, QStringLiteral("COMMIT;"));
    return path;
  }();
  return folder;
}

std::unique_ptr<BenchUser> LoadAccount(BenchApp &AApp, const QString &AFolder = Folder()) {
  auto user = std::make_unique<BenchUser>();
  user->SetQuivetUserID(1);
  user->SetQuivetUserIDStr(QStringLiteral("1"));
  user->Store = std::make_unique<TQVLocalObjectsStore>(&AApp, user.get());
  user->Store->SetDataPath(AFolder);
  user->Store->Initialize();
  user->Marks = std::make_unique<TQVBookMarks>(user.get());
  user->SetAppV5LocalDataPath(AFolder);
  if (user->Store->NoteStore()->NoteCount() < NoteCount)
    std::abort();
  return user;
}

void BM_AccountLoad(benchmark::State &state) {
  Folder();
  BenchApp app;
  for (auto _ : state) {
    std::unique_ptr<BenchUser> user = LoadAccount(app);
    state.PauseTiming();
    user.reset();
    state.ResumeTiming();
  }
}

// Notes the first paint of the widget it watches.
class PaintWatch : public QObject {
public:
  bool Painted = false;

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override {
    Painted = Painted || AEvent->type() == QEvent::Paint;
    return false;
  }
};

// The main window of AUser, shown, with its note list listed and drawn:
// what a sign-in ends with.
TfrmMain *OpenWindow(BenchApp &AApp, BenchUser &AUser) {
  auto *window = new TfrmMain(nullptr, &AApp, &AUser, [](TQVBaseApp *A, TQVBaseQuivetUser *U) {
    return std::make_unique<BenchEditor>(A, U, nullptr);
  });
  window->resize(1100, 720);
  TvgVirtualListBox *list = window->NoteListControl();
  PaintWatch watch;
  list->viewport()->installEventFilter(&watch);
  window->ShowForm(nullptr);
  QElapsedTimer clock;
  clock.start();
  while (!watch.Painted && clock.elapsed() < 60000)
    QCoreApplication::processEvents();
  list->viewport()->removeEventFilter(&watch);
  if (!watch.Painted || list->NodeCount() < NoteCount || list->VirtualItemCount() == 0) {
    fprintf(stderr, "the window listed %d notes of %d\n", list->NodeCount(), NoteCount);
    std::abort();
  }
  return window;
}

void CloseWindow(TfrmMain *AWindow) {
  delete AWindow;
  QCoreApplication::processEvents();
}

void BM_AccountLoadAndMainWindow(benchmark::State &state) {
  Folder();
  BenchApp app;
  BenchUI ui(&app);
  app.BaseAppData().UIMgr = &ui;
  for (auto _ : state) {
    std::unique_ptr<BenchUser> user = LoadAccount(app);
    TfrmMain *window = OpenWindow(app, *user);
    state.PauseTiming();
    CloseWindow(window);
    user.reset();
    state.ResumeTiming();
  }
}

// The child's side of a fresh sign-in: the account loaded ("load"), or
// loaded and its window drawn ("window"), once in this process; the wall
// and CPU seconds written to stdout.
int RunFreshSignIn(const char *AKind, const char *AFolder) {
  BenchApp app;
  BenchUI ui(&app);
  app.BaseAppData().UIMgr = &ui;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<BenchUser> user = LoadAccount(app, QString::fromLocal8Bit(AFolder));
  if (std::strcmp(AKind, "window") == 0)
    OpenWindow(app, *user);
  const double wall = double(clock.nsecsElapsed()) / 1e9;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  auto seconds = [](const timeval &A) { return double(A.tv_sec) + double(A.tv_usec) / 1e6; };
  const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                     seconds(before.ru_stime);
  std::printf("%.9f %.9f\n", wall, cpu);
  std::fflush(stdout);
  // Neither the window nor the account is closed: closing is not signing in.
  _exit(0);
}

// Runs the child and reads its wall and CPU seconds.
std::pair<double, double> RunFresh(const char *AKind) {
  const QByteArray line = RunFreshProcess("bench_mainwindow", AKind, Folder().toLocal8Bit());
  double wall = 0, cpu = 0;
  if (std::sscanf(line.constData(), "%lf %lf", &wall, &cpu) != 2)
    std::abort();
  return {wall, cpu};
}

// The first sign-in of a process: the application and its themes are up
// (the sign-in dialog was shown), nothing of the account or the window is.
template <const char *Kind> void BM_FirstSignInInFreshProcess(benchmark::State &state) {
  double cpu = 0;
  for (auto _ : state) {
    const auto [wall, seconds] = RunFresh(Kind);
    state.SetIterationTime(wall);
    cpu += seconds;
  }
  state.counters["cpu_ms"] = cpu * 1000.0 / double(state.iterations());
}

constexpr char LoadKind[] = "load";
constexpr char WindowKind[] = "window";

// Frame times of one step each, in microseconds, by the clock and in CPU.
struct Frames {
  std::vector<double> Wall, Cpu;
  static void Report(benchmark::State &AState, const std::string &AName, std::vector<double> &A) {
    std::sort(A.begin(), A.end());
    double sum = 0;
    for (double t : A)
      sum += t;
    AState.counters[AName + "worst_us"] = A.back();
    AState.counters[AName + "p99_us"] = A[A.size() * 99 / 100];
    AState.counters[AName + "mean_us"] = sum / double(A.size());
  }
  void Report(benchmark::State &AState, const char *APrefix) {
    Report(AState, std::string(APrefix), Wall);
    Report(AState, std::string(APrefix) + "cpu_", Cpu);
  }
};

// One frame: the list moves to APosition and the window draws the change.
void Frame(TvgVirtualListBox &AList, int APosition, Frames &AFrames) {
  QElapsedTimer clock;
  clock.start();
  const qint64 cpu = ThreadCpuNs();
  AList.verticalScrollBar()->setValue(APosition);
  AList.viewport()->repaint();
  AFrames.Cpu.push_back(double(ThreadCpuNs() - cpu) / 1000.0);
  AFrames.Wall.push_back(double(clock.nsecsElapsed()) / 1000.0);
}

void BM_ScrollNoteList(benchmark::State &state) {
  Folder();
  BenchApp app;
  BenchUI ui(&app);
  app.BaseAppData().UIMgr = &ui;
  std::unique_ptr<BenchUser> user = LoadAccount(app);
  TfrmMain *window = OpenWindow(app, *user);
  TvgVirtualListBox &list = *window->NoteListControl();
  QScrollBar *bar = list.verticalScrollBar();
  QRandomGenerator random(7);
  Frames sweep, jumps;
  for (auto _ : state) {
    for (int y = 0; y <= bar->maximum(); y += bar->pageStep())
      Frame(list, y, sweep);
    for (int i = 0; i < 500; ++i)
      Frame(list, int(random.bounded(bar->maximum() + 1)), jumps);
  }
  sweep.Report(state, "sweep_");
  jumps.Report(state, "jump_");
  state.counters["rows"] = list.NodeCount();
  state.counters["items"] = list.VirtualItemCount();
  CloseWindow(window);
}

// Runs the event loop until ADone or AMs have passed.
void RunUntil(int AMs, const std::function<bool()> &ADone) {
  QTimer wake; // the loop never sleeps past a millisecond
  wake.start(1);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < AMs && !(ADone && ADone()))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A note's indexed text of about 1 KB: sentences of words picked by the
// note's id, the typed word in one note of eight.
QString NoteBody(int32_t AId) {
  static const char16_t *const Words[] = {u"会议",    u"项目",   u"计划",   u"周报",
                                          u"预算",    u"客户",   u"review", u"draft",
                                          u"summary", u"travel", u"notes"};
  QString text = QStringLiteral("正文 %1 ").arg(AId);
  if (AId % 8 == 0)
    text += QStringLiteral("笔记 19 ");
  uint32_t state = uint32_t(AId) * 2654435761u + 1;
  while (text.toUtf8().size() < 1000) {
    state = state * 1103515245u + 12345u;
    text += QString::fromUtf16(Words[(state >> 16) % std::size(Words)]);
    text += QStringLiteral(" %1, ").arg(state % 10000);
  }
  return text;
}

// The search database of the account: a body of about 1 KB for every note.
void WriteSearchDatabase(TQVBaseLocalNoteStore &ANotes) {
  TFinderSearchDB db(QDir(Folder() + QStringLiteral("..")).absolutePath());
  if (!db.OpenSearchDB(Folder() + QStringLiteral("Data/QVSearch.db")).Accepted)
    std::abort();
  const uint64_t generation = db.CurrentLocation().Generation;
  db.BeginBatch();
  for (int32_t i = 0; i < ANotes.NoteCount(); ++i) {
    const int32_t id = ANotes.GetNote(i)->BaseObj.ObjMemID;
    const QString text = NoteBody(id);
    db.StoreNoteText(generation, id, int32_t(text.toUtf8().size()), text);
  }
  db.CommitBatch();
  db.MarkIndexBuilt();
}

// The longest UI stalls of one typed word and of the cleared box after it,
// and how long the search and the relisting took (-1: not ended in time).
struct TypingStalls {
  double Search = 0, SearchCpu = 0, Clear = 0, ClearCpu = 0;
  double SearchDoneMs = -1, RelistMs = -1;
  int Listed = 0;
};

constexpr int EndWaitMs = 60000;

// Runs the loop until ADone, at most EndWaitMs; the milliseconds it took,
// or -1.
double MsUntil(const std::function<bool()> &ADone) {
  QElapsedTimer clock;
  clock.start();
  RunUntil(EndWaitMs, ADone);
  return ADone() ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

// Types AWord into the window's search box a key at a time, waits for the
// search's end, then clears the box.
TypingStalls TypeAndClear(TfrmMain &AWindow, const QString &AWord) {
  auto *box = AWindow.findChild<QLineEdit *>(QStringLiteral("edtSearch"));
  TQVSearchTask *task = AWindow.NoteListCtrl()->Data().SearchTask.get();
  if (!box || !task)
    std::abort();
  TvgVirtualListBox *list = AWindow.NoteListControl();
  TypingStalls stalls;
  {
    StallMeter meter;
    QElapsedTimer sinceLastKey;
    for (const QChar c : AWord) {
      box->insert(QString(c));
      sinceLastKey.start();
      RunUntil(150, {});
    }
    // Every key starts a search of the box's text 350 ms later; the last
    // key's is the one to wait for.  Seen running after that delay (or, had
    // it come and gone between two looks, the list filtered a second after
    // the key), it has ended once it no longer runs.
    bool started = false;
    const auto ended = [&] {
      const qint64 since = sinceLastKey.elapsed();
      started = started || (since >= TSearchTextBoxHelper::SearchDelayMs && task->IsRunning) ||
                (since >= 1000 && list->NodeCount() < NoteCount);
      return started && !task->IsRunning;
    };
    if (MsUntil(ended) >= 0)
      stalls.SearchDoneMs = double(sinceLastKey.elapsed());
    RunUntil(100, {}); // the list drawn
    stalls.Search = meter.WorstMs();
    stalls.SearchCpu = meter.WorstCpuMs();
  }
  stalls.Listed = list->NodeCount();
  // Clearing the box brings the whole list back: no search, but typing too.
  StallMeter meter;
  box->clear();
  stalls.RelistMs = MsUntil([list] { return list->NodeCount() >= NoteCount; });
  RunUntil(100, {}); // the list drawn
  stalls.Clear = meter.WorstMs();
  stalls.ClearCpu = meter.WorstCpuMs();
  return stalls;
}

// The stalls of several runs, each kind apart.
struct StallSeries {
  std::vector<double> Search, SearchCpu, Clear, ClearCpu, SearchDone, Relist;
  int Unended = 0;
  void Add(const TypingStalls &AStalls) {
    Search.push_back(AStalls.Search);
    SearchCpu.push_back(AStalls.SearchCpu);
    Clear.push_back(AStalls.Clear);
    ClearCpu.push_back(AStalls.ClearCpu);
    for (const auto &[value, series] :
         {std::pair{AStalls.SearchDoneMs, &SearchDone}, std::pair{AStalls.RelistMs, &Relist}}) {
      if (value >= 0)
        series->push_back(value);
      else
        ++Unended;
    }
  }
  // Prints min/median/max of each kind; the verdicts are on the worst run.
  void Print(const char *AWhich) const {
    const Spread stall = Spread::Of(Search), stallCpu = Spread::Of(SearchCpu);
    const Spread clear = Spread::Of(Clear), clearCpu = Spread::Of(ClearCpu);
    std::printf("%s at %d notes over %zu runs: longest UI stall while searching "
                "min/median/max %.1f/%.1f/%.1f ms (UI thread's CPU %.1f/%.1f/%.1f ms): %s 16 ms; "
                "while the cleared box lists every note again %.1f/%.1f/%.1f ms (CPU "
                "%.1f/%.1f/%.1f ms): %s 16 ms\n",
                AWhich, NoteCount, Search.size(), stall.Min, stall.Median, stall.Max, stallCpu.Min,
                stallCpu.Median, stallCpu.Max, stall.Max <= 16 ? "within" : "OVER", clear.Min,
                clear.Median, clear.Max, clearCpu.Min, clearCpu.Median, clearCpu.Max,
                clear.Max <= 16 ? "within" : "OVER");
    const Spread done = Spread::Of(SearchDone), relist = Spread::Of(Relist);
    std::printf("%s: search ended %.0f/%.0f/%.0f ms after the last key; the cleared box listed "
                "every note in %.0f/%.0f/%.0f ms: %s 600 ms%s\n",
                AWhich, done.Min, done.Median, done.Max, relist.Min, relist.Median, relist.Max,
                !Relist.empty() && relist.Max <= 600 ? "within" : "OVER",
                Unended ? " (some did not end within a minute)" : "");
  }
};

// Every run opens a fresh window: its first search (the first after the
// window opened) and a later one are measured apart.
void BM_SearchTyping(benchmark::State &state) {
  Folder();
  BenchApp app;
  BenchUI ui(&app);
  app.BaseAppData().UIMgr = &ui;
  std::unique_ptr<BenchUser> user = LoadAccount(app);
  WriteSearchDatabase(*user->Store->Notes());
  user->Indexer = std::make_unique<IndexerClient>(user.get(), QStringLiteral(QVFINDER_PATH));
  const QString word = QStringLiteral("笔记 19");
  StallSeries first, later;
  int listed = 0;
  for (auto _ : state) {
    TfrmMain *window = OpenWindow(app, *user);
    const TypingStalls one = TypeAndClear(*window, word);
    const TypingStalls two = TypeAndClear(*window, word);
    CloseWindow(window);
    first.Add(one);
    later.Add(two);
    listed = one.Listed;
    std::printf("  window %zu: longest UI stall while searching first %.1f ms (CPU %.1f ms), "
                "later %.1f ms (CPU %.1f ms); while relisting %.1f ms (CPU %.1f ms), %.1f ms "
                "(CPU %.1f ms)\n",
                first.Search.size(), one.Search, one.SearchCpu, two.Search, two.SearchCpu,
                one.Clear, one.ClearCpu, two.Clear, two.ClearCpu);
  }
  first.Print("first search of a fresh window");
  later.Print("later search");
  std::printf("%d notes listed\n", listed);
  std::fflush(stdout);
  const Spread stall = Spread::Of(first.Search), laterStall = Spread::Of(later.Search);
  state.counters["first_worst_stall_ms"] = stall.Max;
  state.counters["first_median_stall_ms"] = stall.Median;
  state.counters["first_worst_stall_cpu_ms"] = Spread::Of(first.SearchCpu).Max;
  state.counters["later_worst_stall_ms"] = laterStall.Max;
  state.counters["later_median_stall_ms"] = laterStall.Median;
  state.counters["later_worst_stall_cpu_ms"] = Spread::Of(later.SearchCpu).Max;
  state.counters["clear_worst_stall_ms"] =
      std::max(Spread::Of(first.Clear).Max, Spread::Of(later.Clear).Max);
  state.counters["listed"] = listed;
}

} // namespace

BENCHMARK(BM_AccountLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AccountLoadAndMainWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_TEMPLATE(BM_FirstSignInInFreshProcess, LoadKind)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FirstSignInInFreshProcess, WindowKind)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollNoteList)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SearchTyping)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool fresh = argc == 4 && std::strcmp(argv[1], "--fresh") == 0;
  if (!fresh && !InitializeBenchmarks(&argc, argv))
    return 2;
  std::optional<BenchEnvironment> environment; // a fresh child keeps its parent's
  if (!fresh)
    environment.emplace();
  QApplication app(argc, argv);
  // The shipped themes, as the client draws with them.
  BenchApp themeApp;
  TDataModuleNote themes(&themeApp);
  themes.SetThemesPath(QStringLiteral(QV_BENCH_THEMES "/"));
  themes.SetTheme(QStringLiteral("Blue"));
  if (fresh)
    return RunFreshSignIn(argv[2], argv[3]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
