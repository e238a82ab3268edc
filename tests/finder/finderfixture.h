// Test fixtures of the indexer: an account folder under the data root with
// note body files written as real containers, and a client stand-in that
// starts the built QVFinder and talks to it over the message transport.
#pragma once

#include "platform/ipcendpoint.h"
#include "platform/ipcwindow.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// A new account folder below the data root: <root>/user<n>/ with Data/ made.
struct TestAccount {
  QString DataRoot;      // the data root R, with '/'
  QString AccountFolder; // R<user>/, with '/'

  static TestAccount Make();
  QString DatabasePath() const;
  // Writes the note body as a container: the normal "<id>.db" or the
  // pending "<id>.up" file in the current layout.
  void WriteNote(int id, const QString &html, bool pending = false) const;
  QString NoteFile(int id, bool pending) const;
};

// A client stand-in: owns the window "QuivetApplication" and the indexer
// process it started.
class FinderDriver {
public:
  FinderDriver();
  ~FinderDriver();

  // Starts QVFinder (idle time-out in ms when > 0) and waits for its window.
  bool Start(int idleTimeoutMs = 0);
  // A second QVFinder run to its end; its exit code.
  int RunAnother();

  bool SendDatabase(const QString &path);
  bool Post(uint32_t code, int64_t noteId);
  // Sends the request and waits for the end of searching; the ids of every
  // answer of that session, in order.
  std::vector<int> Search(int session, const QByteArray &ids, const QString &keyword);
  // Sends raw bytes on a fresh connection to the indexer's socket.
  bool SendRaw(const QByteArray &bytes);

  // Closes the client window; the indexer should then end.
  void CloseClientWindow();
  bool WaitForExit(int timeoutMs = 30000);
  bool IsIndexerRunning() const;
  // Sends `signal` to the running indexer.
  bool Signal(int signal);

  qvplatform::IpcWindow *Finder() { return mFinder.get(); }
  // Runs on the UI loop for each answer before it is kept, while the
  // indexer's send of it waits.
  std::function<void()> OnAnswer;
  int InitSearchDBCount() const { return mInitSearchDB; }
  int SearchEndCount() const { return mSearchEnds; }
  const std::vector<QByteArray> &Answers() const { return mAnswers; }

private:
  int64_t OnMessage(const qvplatform::IpcMessage &message);

  std::unique_ptr<qvplatform::IpcEndpoint> mWindow;
  std::unique_ptr<qvplatform::IpcWindow> mFinder;
  QProcess mProcess;
  std::vector<QByteArray> mAnswers;
  int mInitSearchDB = 0;
  int mSearchEnds = 0;
};

// Ids of the answers of one session ("7;12,40," -> 12, 40; "7;0" -> none).
std::vector<int> AnswerIds(const std::vector<QByteArray> &answers, int session);
