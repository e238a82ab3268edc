// What the search benchmarks share: searching through the real indexer
// program, as the client does, and watching the UI thread meanwhile.
//
// BenchEnvironment points HOME and the XDG folders at a fresh folder
// (the indexer, started by the search client, inherits them), so the data
// root, the message sockets and the search database are the benchmark's own.
// IndexerClient is the client's side: the client's own command window
// (TfrmConsole, "QuivetApplication"), which hands the indexer's replies to
// the signed-in account's search client, and that client
// (TQVSearchNoteEngine) running QVFinder; the account's NoteSearchEngine
// must answer IndexerClient::Engine.  SearchToEnd runs one search from the
// call to its end notice on the event loop.  StallMeter notes the longest
// gap between the ticks of a 1 ms timer on the UI thread: the longest time
// the window could not have answered.
#pragma once

#include "childprocesses.h"
#include "pairedratio.h"

#include "app/tfrmconsole.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/settings/quivet_folders.h"
#include "base/store/quivet_note_searchengine.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"
#include "signedinsession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>
#include <time.h>

// Made at the start of main, once the command line is read: its folders
// lie in the benchmark's scratch folder, which goes with the benchmark
// however it ends (childprocesses.h).
class BenchEnvironment {
public:
  BenchEnvironment() { Isolate(); }
  BenchEnvironment(const BenchEnvironment &) = delete;
  BenchEnvironment &operator=(const BenchEnvironment &) = delete;

private:
  static void Isolate();
};

inline void BenchEnvironment::Isolate() {
  benchchildren::EndWithBenchmark();
  const std::string root = benchchildren::ScratchFolder();
  const char *folders[][2] = {{"HOME", "home"},
                              {"XDG_CONFIG_HOME", "config"},
                              {"XDG_DATA_HOME", "data"},
                              {"XDG_CACHE_HOME", "cache"},
                              {"XDG_STATE_HOME", "state"},
                              {"XDG_RUNTIME_DIR", "runtime"},
                              {"XDG_CONFIG_DIRS", "etc-xdg"}};
  for (const auto &[variable, name] : folders) {
    const std::string path = root + "/" + name;
    QDir().mkpath(QString::fromStdString(path));
    setenv(variable, path.c_str(), 1);
  }
  QFile::setPermissions(QString::fromStdString(root + "/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A new account folder under the data root, with Data/ made; ends in '/'.
inline QString NewBenchAccountFolder() {
  static int made = 0;
  TQVBaseAppPath path([] { return QString(); });
  const QString folder = path.EnsureV90AppDataRootPath() + QStringLiteral("bench%1/").arg(++made);
  QDir().mkpath(folder + QStringLiteral("Data"));
  return folder;
}

class IndexerClient {
public:
  // AUser: the signed-in account, whose AppV5LocalDataPath holds
  // Data/QVSearch.db and whose NoteSearchEngine is Engine.
  IndexerClient(TQVBaseQuivetUser *AUser, const QString &AFinderProgram) {
    fSession.User = AUser;
    fApp.BaseAppData().UserSession = &fSession;
    fConsole = std::make_unique<TfrmConsole>(fApp, fWindows);
    if (!fConsole->Listen()) {
      std::fprintf(stderr, "the client window cannot be opened\n");
      std::abort();
    }
    Engine = std::make_unique<TQVSearchNoteEngine>(AUser, AFinderProgram);
    if (Engine->FinderProcessId() == 0) {
      std::fprintf(stderr, "the indexer %s did not start\n", qPrintable(AFinderProgram));
      std::abort();
    }
  }
  ~IndexerClient() {
    Engine.reset();
    fConsole.reset();
    fApp.BaseAppData().UserSession = nullptr;
  }
  IndexerClient(const IndexerClient &) = delete;
  IndexerClient &operator=(const IndexerClient &) = delete;

  std::unique_ptr<TQVSearchNoteEngine> Engine;

private:
  // The application object the command window asks who is signed in.
  class ClientApp : public TQVBaseApp {
  public:
    int16_t GetAppUIRunMode() override { return 0; }
    void SetAppUIRunMode(int16_t) override {}
  };

  ClientApp fApp;
  qvtest::SignedInSession fSession{&fApp};
  qvplatform::UiDispatcher fUi;
  qvplatform::WindowRegistry fWindows{fUi};
  std::unique_ptr<TfrmConsole> fConsole;
};

// One search from the call to its end; false when it did not end in time.
// The loop sleeps between events as the client's own loop does: Qt's
// processEvents with a time limit never waits for an event, and its spin
// counted as the search's CPU and took the processor from the indexer.
inline bool SearchToEnd(TQVBaseSearchNoteEngine &AEngine, TQVSearchTask &ATask,
                        const QString &AKeyword, int ATimeoutMs = 60000) {
  AEngine.Search(&ATask, AKeyword);
  const QDeadlineTimer deadline(ATimeoutMs);
  QTimer wake; // ends the last wait at the deadline
  wake.setSingleShot(true);
  wake.start(ATimeoutMs);
  while (ATask.IsRunning && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return !ATask.IsRunning;
}

// CPU seconds of another running process, every thread of it so far (those
// that ended included), to the nanosecond: /proc/PID/stat counts in clock
// ticks of 10 ms, longer than a search, so the kernel's same account is
// read through the process's CPU clock instead; 0 when it cannot be read.
inline double ProcessCpuClockSeconds(pid_t APid) {
  clockid_t clock{};
  timespec t{};
  if (APid <= 0 || clock_getcpuclockid(APid, &clock) != 0 || clock_gettime(clock, &t) != 0)
    return 0;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The cost of AWork done by this process and AHelper together: the time
// by the clock, and the CPU of both (a search's indexer works for it).
template <typename F> TCost CostWithProcess(pid_t AHelper, F AWork) {
  const double helper = ProcessCpuClockSeconds(AHelper);
  TCost cost = CostOf(AWork);
  cost.CpuSeconds += ProcessCpuClockSeconds(AHelper) - helper;
  return cost;
}

// CPU time of the calling thread, in nanoseconds.
inline qint64 ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The longest gap between the ticks of a 1 ms timer while it runs, by the
// clock and in the UI thread's CPU time (what the thread itself spent
// between two ticks, scheduling delays of a loaded machine left out).
class StallMeter {
public:
  StallMeter() {
    fTimer.setTimerType(Qt::PreciseTimer);
    fTimer.setInterval(1);
    QObject::connect(&fTimer, &QTimer::timeout, &fTimer, [this] {
      const qint64 now = fClock.nsecsElapsed();
      const qint64 cpu = ThreadCpuNs();
      fWorst = std::max(fWorst, now - fLast);
      fWorstCpu = std::max(fWorstCpu, cpu - fLastCpu);
      fLast = now;
      fLastCpu = cpu;
    });
    fClock.start();
    fLastCpu = ThreadCpuNs();
    fTimer.start();
  }
  double WorstMs() const { return double(fWorst) / 1e6; }
  double WorstCpuMs() const { return double(fWorstCpu) / 1e6; }

private:
  QTimer fTimer;
  QElapsedTimer fClock;
  qint64 fLast = 0, fLastCpu = 0;
  qint64 fWorst = 0, fWorstCpu = 0;
};

// Min, median and max of a list of figures.
struct Spread {
  double Min = 0, Median = 0, Max = 0;
  static Spread Of(std::vector<double> AValues) {
    if (AValues.empty())
      return {};
    std::sort(AValues.begin(), AValues.end());
    return {AValues.front(), AValues[AValues.size() / 2], AValues.back()};
  }
};
