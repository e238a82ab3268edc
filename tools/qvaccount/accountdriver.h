// The command loop of the headless account driver: reads commands, runs
// them on the account on the UI thread, and answers each with one line of
// JSON on standard output.
//
// A command is words: NAME ARG... [--FLAG VALUE]...  In the line mode each
// line of standard input is one command (shell-like quoting: "..." with \"
// \\ \n escapes, '...' literal; empty lines and lines starting with # are
// skipped), optionally led by a tag "@TAG" that its answer repeats.  Every
// answer is {"command", "ok", "tag"?, ...}; a failure carries "error" and,
// when the command itself was wrong, "usage": true.
//
// Ordering: commands run in input order.  "signin" and "wait" hold the
// commands after them until they are answered; "sync" does not: its answer
// comes when the run it started ends, and the commands after it run
// meanwhile (an edit, a submission, a stop, another sync or a sign-out
// during a run).  A sync during a run is the client's sync request: within
// three seconds of the run's start it is dropped (answered at once with
// "outcome":"dropped"); later the run is stopped and a new one follows.  Input is read
// on a thread of its own and handed to the UI thread, so the loop serves
// the sync threads' calls while it waits for input.
//
// Secrets (the sign-in and note passwords) are never echoed and never
// logged.  Where a command takes one, it may be given as the argument, as
// "-" (the next line of standard input, which is then no command), or left
// out (the environment variable QVACCOUNT_PASSWORD for a sign-in,
// QVACCOUNT_NOTE_PASSWORD for a note lock).
//
// Exit code: 0 when every command succeeded, 1 when one failed, 2 when one
// was not understood (usage), 3 when the account is open in another process
// (the client, another qvaccount, on this machine or another that shares
// the data folder): this one read and changed nothing.  The worst wins.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class TStoreRefusal;
class THeadlessApp;
class TQVUserLogin;
class TQuivetSyncAgent;
class TQVBaseQuivetUser;

enum : int {
  ExitOk = 0,
  ExitFailed = 1,
  ExitUsage = 2,
  ExitHeldElsewhere = 3,
  ExitUnlockable = 4,
  ExitUnwritable = 5
};
// The exit code of an account its store refuses to open (ExitFailed for
// None).
int ExitCodeOf(TStoreRefusal AWhy);

// The test controls; each is off unless given.
struct TTestControls {
  std::optional<int64_t> ClockOffsetMs;
  std::optional<int32_t> WorkThreads;
  std::optional<bool> DiskShort;
  std::optional<int32_t> LoginTimeoutMs;
};

// One command as read: its words split into name, arguments and flags.
struct TCommand {
  QString Tag;
  QString Name;
  QStringList Args;
  QList<std::pair<QString, QString>> Flags;
  QString Flag(const QString &AName) const;
  bool HasFlag(const QString &AName) const;
};

// Splits a line into words; nullopt (with the reason) for an unterminated
// quote.
std::optional<QStringList> SplitCommandLine(const QString &ALine, QString &AError);
// Words -> command; false (with the reason) when a flag has no value.
bool ParseCommandWords(QStringList AWords, TCommand &ACommand, QString &AError);

class TAccountDriver {
public:
  TAccountDriver(THeadlessApp &AApp, const TTestControls &AControls);
  ~TAccountDriver();

  // Line mode: a line of input, and its end (UI thread).
  void AddLine(const QString &ALine);
  void EndOfInput();
  // One command given on the command line; input then ends.
  void RunOnce(const QStringList &AWords);

  // Called once every command is answered and no sync is left.
  std::function<void()> OnFinished;
  int ExitCode() const { return fExitCode; }

  struct TSpec;

private:
  // A sync answered when the run it started (or queued) has told its end.
  struct TPendingSync {
    TCommand Command;
    size_t FirstNotice = 0;
    uint64_t RunSerial = 0;
  };

  static const std::vector<TSpec> &Specs();
  static const TSpec *FindSpec(const QString &AName);
  void Pump();
  void SchedulePump();
  bool TakeSecret(const TCommand &ACommand, int AIndex, const char *AEnvName, QString &ASecret);
  void Execute(TCommand &ACommand);
  void Answer(const TCommand &ACommand, bool AOk, QJsonObject AReply);
  void Fail(const TCommand &ACommand, const QString &AError, bool AUsage = false);
  void MaybeFinish();
  TQVBaseQuivetUser *User() const;
  TQuivetSyncAgent *Agent() const;
  void ApplyControls();
  void Poll();
  void AnswerSyncs();
  void AnswerSync(const TPendingSync &ASync, const QString &AOutcome);

  void SignIn(TCommand &ACommand);
  void SignOut(TCommand &ACommand);
  void Status(TCommand &ACommand);
  void Sync(TCommand &ACommand);
  void Stop(TCommand &ACommand);
  void Wait(TCommand &ACommand);
  void ClockOffset(TCommand &ACommand);
  void Dump(TCommand &ACommand);

  THeadlessApp &fApp;
  TTestControls fControls;
  std::deque<QString> fLines;
  bool fLineMode = true;
  bool fEndOfInput = false;
  bool fPumping = false;
  bool fPumpScheduled = false;
  bool fFinished = false;
  std::optional<TCommand> fBlockedBy; // signin or wait, until answered
  std::unique_ptr<TQVUserLogin> fLogin;
  std::deque<TPendingSync> fSyncs;
  QTimer fPoll;
  int fExitCode = ExitOk;
};
