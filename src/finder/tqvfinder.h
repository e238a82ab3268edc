// The indexer process: its single instance, its message window, the two
// watchdogs and the protocol with the client (codes in ipcmessages.h).
//
// Life of the process:
//
//   starting --mutex taken, client window found, own window made--> waiting
//   waiting  --database path received--> serving
//   waiting/serving --client window gone | idle time-out--> ending
//   starting --any step fails--> ending (no window, no database touched)
//
// Messages let in from outside, each with its bound (anything else is
// refused by the window, see ipcendpoint.h):
//   WM_COPYDATA 267 database path, 289 search request (at most 1,024 bytes)
//   QuivetFinderCmd 277 register, 278 index, 279 clear (lParam: note id),
//                   280 index built, 290 cancel searches (no bytes)
// Note ids must be positive 32-bit numbers; other lParams are refused.
// Replies go to the client's window (class "QuivetApplication"), found again
// whenever the cached handle has died: 357 (post) when an opened database has
// never been filled, 367 (send, WM_COPYDATA) per answer text (the texts of
// one answer written ahead of their results as the search makes them,
// IpcWindow::SendRun), 368 (post) at the end of searching, after the results
// of every answer came back.  The main thread and the search worker each keep a
// connection of their own to that window: a send holds its connection until
// the client answers (up to the send time-out), and the main thread's client
// watch and posts must never wait behind it.
//
// Watchdogs, both on the main thread's event loop: every 500 ms the client's
// window must still be found; every check interval (10 s) the time since the
// last accepted message must not exceed the idle time-out (40 s).  Either
// ends the loop.  The time-out can be shortened for tests through the
// environment variable QVFINDER_IDLE_TIMEOUT_MS (the check interval then
// becomes a quarter of it, at most 10 s).
#pragma once

#include "finder/tfindersearchdb.h"
#include "finder/tsearchtaskthread.h"
#include "finder/tupdatetaskthread.h"
#include "platform/ipcendpoint.h"
#include "platform/ipcwindow.h"
#include "platform/namedmutex.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

struct TQVFinderOptions {
  std::chrono::milliseconds IdleTimeout{40000};
  std::chrono::milliseconds IdleCheckInterval{10000};
  std::chrono::milliseconds ClientWatchInterval{500};

  // The defaults, with the idle time-out taken from the environment when set
  // to a valid number of milliseconds.
  static TQVFinderOptions FromEnvironment();
};

class TQVFinder {
public:
  static constexpr const char *MutexName = "QVFinder_{059C2D67-00FB-4BCE-920E-40ADED842A93}";

  // DataRoot: the data root R; databases are opened only below it.
  TQVFinder(QString DataRoot, TQVFinderOptions Options);
  // FinalizeFinder: drops both queues and stops the workers.
  ~TQVFinder();
  TQVFinder(const TQVFinder &) = delete;
  TQVFinder &operator=(const TQVFinder &) = delete;

  // False when another indexer runs, no client runs or the window cannot be
  // made; the process then ends.
  bool InitFinderWindow();
  // Runs the event loop until a watchdog ends it; returns the exit code.
  int RunFinderMessageLoop();

private:
  bool AcquireFinderMutex();
  // The link's handle, found again when it has died; nullptr when no client
  // window runs.
  static qvplatform::IpcWindow *FindClientWindow(std::unique_ptr<qvplatform::IpcWindow> &Link);
  int64_t FinderWndProc(const qvplatform::IpcMessage &Message);
  void HandleFinderData(uint32_t Code, const QByteArray &Text);
  void HandleFinderCmd(uint32_t Code, int64_t LParam);
  void OpenDatabase(const QString &Path);
  void IdleWatchdogTimerProc();
  void ClientWatchTimerProc();
  void PostToClient(std::unique_ptr<qvplatform::IpcWindow> &Link, uint32_t Code);
  void SendSearchText(const QByteArray &Text);
  void EndSearchAnswer();

  const TQVFinderOptions mOptions;
  qvplatform::NamedMutex mMutex;
  TFinderSearchDB mDB;
  std::unique_ptr<TUpdateTaskThread> mUpdates;
  std::unique_ptr<TSearchTaskThread> mSearches;
  std::unique_ptr<qvplatform::IpcEndpoint> mWindow;
  std::unique_ptr<qvplatform::IpcWindow> mMainClient;       // main thread only
  std::unique_ptr<qvplatform::IpcWindow> mWorkerClient;     // search worker only
  std::optional<qvplatform::IpcWindow::SendRun> mAnswerRun; // search worker only
  size_t mAnswerTexts = 0;                                  // handed to mAnswerRun
  QElapsedTimer mLastMessage;
  QTimer mIdleWatchdog;
  QTimer mClientWatch;
};
