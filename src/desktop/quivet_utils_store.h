// Moving the client's data folder to the folder the user chose.
//
// The settings dialog stores the wish as CustomDataPath; the move runs at
// the next start, before any account is opened (CheckDataStorePath), and
// the copy runs on a worker (TMoveAllUserDataThread) while the UI waits.
//
// Steps, each named for the tests that end the process at one of them:
//
//   judge     the request is dropped (empty, the same folder, "/" or the
//             root of a mounted file system) or refused (one folder inside
//             the other, the running program inside the old folder, the
//             home folder, a non-empty target that is not an earlier copy of
//             ours, a machine-wide data root that would override the move);
//             both clear the request, so nothing is tried again
//   copy      a marker file ".quivet-move" goes into the target first; a
//             target holding the marker is an interrupted copy and is
//             emptied; free space is checked; files, folders and links are
//             copied (links as links, never followed), each file synced
//   verify    every file is compared with its copy (size and SHA-256), every
//             link's target too                                  ("copied")
//   switch    DataPath := new, CustomDataPath cleared, saved into the copy's
//             system database ("saved"); the data root written to the user
//             registry and read back ("registered")
//   release   the marker goes, then the old folder's contents are moved to
//             the trash; what cannot be trashed stays where it was
//   (later)   a start whose data root still holds the marker (a move killed
//             after the switch) does the release step for the folder the
//             marker names
//
// Invariants:
//   1. The old folder is touched only after the copy verified and the new
//      root is in force; a process killed at any step leaves the old data
//      whole and the next start either repeats the move or finds it done.
//   2. A failed copy keeps the request (the next start tries again) and
//      leaves the old folder as it was.
//   3. The status and the end flag are atomics the worker writes last.
#pragma once

#include "base/model/tqvbasethread.h"

#include <QString>

#include <functional>

class TQVBaseApp;

enum class TDataMoveVerdict { Proceed, Drop, Refuse };

struct TDataMoveJudgement {
  TDataMoveVerdict Verdict = TDataMoveVerdict::Drop;
  QString Why;
};

// AMachineRoot: the data root a machine-wide setting names (empty: none).
TDataMoveJudgement JudgeDataMove(const QString &AOld, const QString &ANew,
                                 const QString &AProgramFolder, const QString &AMachineRoot);

// Copies and verifies (steps copy and verify); false with AError set.
bool CopyDataFolder(const QString &AOld, const QString &ANew, const std::atomic<bool> &AStop,
                    QString &AError);

// The release step; false when something stayed in the old folder.
bool ReleaseOldDataFolder(const QString &AOld, const QString &ANew);

class TMoveAllUserDataThread : public TQVBaseThread {
public:
  enum : int32_t { StatusCopying = 1, StatusCopied = 2, StatusFailed = 3 };

  explicit TMoveAllUserDataThread(TQVBaseApp *App);
  ~TMoveAllUserDataThread() override;

  QString SrcPath;
  QString DestPath;
  bool IsFinished() const { return fIsFinished.load(); }
  const QString &Error() const { return fError; } // read after IsFinished

protected:
  void Execute() override;

private:
  std::atomic<bool> fIsFinished{false};
  std::atomic<bool> fStop{false};
  QString fError;
};

// Observers of CheckDataStorePath: the blocking dialog, and the steps named
// above (tests end the process at one of them).
struct TDataMoveHooks {
  std::function<void()> ShowDialog;
  std::function<void()> CloseDialog;
  std::function<void(const char *AStep)> OnStep;
};

enum class TDataMoveOutcome { NoRequest, Dropped, Refused, Moved, CopyFailed };

// The start-up check: settles DataPath and carries out a pending move.
// Nothing in portable mode.
TDataMoveOutcome CheckDataStorePath(TQVBaseApp &App, const TDataMoveHooks &AHooks = {});
