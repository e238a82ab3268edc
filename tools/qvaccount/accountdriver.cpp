// The command loop of the headless account driver (see accountdriver.h).
#include "accountdriver.h"

#include "accountdump.h"
#include "accountedits.h"
#include "headlessapp.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/tqvbaseuserstore.h"
#include "platform/quivetappcmd.h"
#include "session/loginsuccess.h"
#include "session/tqvuserlogin.h"
#include "session/tqvusersession.h"
#include "sync/quivet_syncagent.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// The timer that uses this interval runs only while a sign-in, a wait or a sync is unanswered;
// Poll stops it once none is left.
constexpr std::chrono::milliseconds PollEvery{20};

using TEditFn = std::function<QJsonObject(TAccountEdits &, const TCommand &)>;

} // namespace

// One command: its arguments (at least, at most), the flags it takes, and
// what runs it (Run, or EditFn for a change of the store).  Secret: the index of the argument that
// holds a password
// (-1: none) and the environment variable that may give it instead.
struct TAccountDriver::TSpec {
  // Matched exactly, case included, by FindSpec.
  const char *Name;
  // Counted before the secret is filled in, so a command whose password may come from the
  // environment has a minimum that leaves it out: signin accepts one argument or two.
  int MinArgs;
  int MaxArgs;
  // Flag names without their leading dashes. Execute refuses a command that carries a flag not
  // listed here.
  QStringList Flags;
  // Execute checks this before it runs the command, so the code behind a spec with true here may
  // use User() without a null check.
  bool NeedsAccount;
  int Secret;
  const char *SecretEnv;
  // A Run method gives its own answer, either before it returns or later from Poll.
  void (TAccountDriver::*Run)(TCommand &);
  // An EditFn only returns the reply or throws ECommandFailed; Execute does the answering. When it
  // is set, Run is not looked at.
  TEditFn EditFn;
};

namespace {

// A note body from --body TEXT or --body-file FILE (empty without either).
QString BodyOf(const TCommand &ACommand) {
  // The file wins when both flags are given.
  if (!ACommand.HasFlag(QStringLiteral("body-file")))
    return ACommand.Flag(QStringLiteral("body"));
  // The file is read before the edit method is called, so an unreadable file fails the command
  // with no change to the store.
  QFile file(ACommand.Flag(QStringLiteral("body-file")));
  if (!file.open(QIODevice::ReadOnly))
    throw ECommandFailed(QStringLiteral("the body file cannot be read: ") + file.fileName());
  return QString::fromUtf8(file.readAll());
}

// A left-out optional argument reaches the edit as an empty string, which saves every table entry
// its own count check. Execute has already made sure that the required ones are there.
QString Arg(const TCommand &ACommand, int AIndex) {
  return AIndex < ACommand.Args.size() ? ACommand.Args[AIndex] : QString();
}

} // namespace

// The table is built on the first call and then kept for the life of the process, so the pointers
// that FindSpec hands out stay valid. Each row follows the field order of TSpec, with either Run
// or EditFn filled in.
const std::vector<TAccountDriver::TSpec> &TAccountDriver::Specs() {
  using D = TAccountDriver;
  const QStringList none;
  static const std::vector<D::TSpec> specs = {
      {"signin", 1, 2, none, false, 1, "QVACCOUNT_PASSWORD", &D::SignIn, {}},
      {"signout", 0, 0, none, true, -1, nullptr, &D::SignOut, {}},
      {"status", 0, 0, none, false, -1, nullptr, &D::Status, {}},
      {"sync", 0, 1, none, true, -1, nullptr, &D::Sync, {}},
      {"stop", 0, 0, none, true, -1, nullptr, &D::Stop, {}},
      {"wait", 0, 0, none, false, -1, nullptr, &D::Wait, {}},
      {"clock-offset", 1, 1, none, false, -1, nullptr, &D::ClockOffset, {}},
      {"dump", 0, 0, none, true, -1, nullptr, &D::Dump, {}},
      {"category-new", 1, 2, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.NewCategory(Arg(C, 0), Arg(C, 1)); }},
      {"category-rename", 2, 2, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.RenameCategory(Arg(C, 0), Arg(C, 1)); }},
      {"category-move", 2, 2, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.MoveCategory(Arg(C, 0), Arg(C, 1)); }},
      {"category-delete", 1, 1, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.DeleteCategory(Arg(C, 0)); }},
      {"note-new",
       1,
       1,
       {"category", "body", "body-file"},
       true,
       -1,
       nullptr,
       nullptr,
       [](TAccountEdits &E, const TCommand &C) {
         return E.NewNote(Arg(C, 0), C.Flag(QStringLiteral("category")), BodyOf(C));
       }},
      {"note-title", 2, 2, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.SetTitle(Arg(C, 0), Arg(C, 1)); }},
      {"note-body",
       1,
       1,
       {"body", "body-file"},
       true,
       -1,
       nullptr,
       nullptr,
       [](TAccountEdits &E, const TCommand &C) {
         // Without this check BodyOf would return an empty text and the note's body would be
         // replaced by it. The test is for the flag and not its value, so an explicit --body ""
         // still gets through.
         if (!C.HasFlag(QStringLiteral("body")) && !C.HasFlag(QStringLiteral("body-file")))
           throw ECommandFailed(QStringLiteral("note-body needs --body TEXT or --body-file FILE"),
                                true);
         return E.SetBody(Arg(C, 0), BodyOf(C));
       }},
      {"note-move", 2, 2, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.MoveNote(Arg(C, 0), Arg(C, 1)); }},
      {"note-tag", 2, 2, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.SetTags(Arg(C, 0), Arg(C, 1)); }},
      {"note-star", 2, 2, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) {
         const QString on = Arg(C, 1);
         // Other words are refused as a usage error; otherwise a typing slip such as "onn" would
         // count as off.
         if (on != QLatin1String("on") && on != QLatin1String("off"))
           throw ECommandFailed(QStringLiteral("note-star takes on or off"), true);
         return E.SetStar(Arg(C, 0), on == QLatin1String("on"));
       }},
      {"note-trash", 1, 1, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.Trash(Arg(C, 0)); }},
      {"note-restore", 1, 1, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.Restore(Arg(C, 0)); }},
      {"note-delete", 1, 1, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.DeleteForGood(Arg(C, 0)); }},
      {"attach-add", 2, 3, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) {
         return E.AddAttachment(Arg(C, 0), Arg(C, 1), Arg(C, 2));
       }},
      {"attach-replace", 3, 3, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) {
         return E.ReplaceAttachment(Arg(C, 0), Arg(C, 1), Arg(C, 2));
       }},
      {"attach-remove", 2, 2, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) {
         return E.RemoveAttachment(Arg(C, 0), Arg(C, 1));
       }},
      {"note-lock", 1, 3, none, true, 1, "QVACCOUNT_NOTE_PASSWORD", nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.Lock(Arg(C, 0), Arg(C, 1), Arg(C, 2)); }},
      {"note-unlock", 1, 2, none, true, 1, "QVACCOUNT_NOTE_PASSWORD", nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.Unlock(Arg(C, 0), Arg(C, 1)); }},
      {"submit", 1, 1, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.Submit(Arg(C, 0)); }},
      {"body", 1, 1, none, true, -1, nullptr, nullptr,
       [](TAccountEdits &E, const TCommand &C) { return E.Body(Arg(C, 0)); }},
  };
  return specs;
}

// Returns null for an unknown name. Pump relies on that when it looks ahead for a secret, and
// leaves the error answer to Execute.
const TAccountDriver::TSpec *TAccountDriver::FindSpec(const QString &AName) {
  for (const TAccountDriver::TSpec &spec : Specs())
    if (AName == QLatin1String(spec.Name))
      return &spec;
  return nullptr;
}

namespace {

// AFirst is the number of notices counted before the work began, so only later ones are returned:
// with 3 before and 5 now, those at index 3 and 4. The array is empty when nothing was added.
QJsonArray NoticesFrom(const std::vector<TNotice> &ANotices, size_t AFirst) {
  QJsonArray notices;
  for (size_t i = AFirst; i < ANotices.size(); ++i) {
    QJsonObject notice{{"kind", ANotices[i].Kind}, {"text", ANotices[i].Text}};
    if (!ANotices[i].Title.isEmpty())
      notice.insert(u"title", ANotices[i].Title);
    notices.append(notice);
  }
  return notices;
}

} // namespace

// --- words ------------------------------------------------------------------

QString TCommand::Flag(const QString &AName) const {
  // The first of several equal flags wins. A missing flag and an empty value look the same here;
  // HasFlag tells them apart.
  for (const auto &[name, value] : Flags)
    if (name == AName)
      return value;
  return {};
}

bool TCommand::HasFlag(const QString &AName) const {
  for (const auto &[name, value] : Flags)
    if (name == AName)
      return true;
  return false;
}

// A small state machine over the characters. For example, note-title 7 "a b" gives the three words
// note-title, 7 and a b.
std::optional<QStringList> SplitCommandLine(const QString &ALine, QString &AError) {
  QStringList words;
  QString word;
  // Tells an empty quoted word from no word at all: "" must yield an argument, while a run of
  // spaces must not.
  bool inWord = false;
  // The quote character that is open, or a null QChar outside quotes.
  QChar quote;
  for (qsizetype i = 0; i < ALine.size(); ++i) {
    const QChar c = ALine[i];
    if (quote.isNull() && c.isSpace()) {
      if (inWord)
        words.append(word);
      word.clear();
      inWord = false;
    } else if (quote.isNull() && (c == u'"' || c == u'\'')) {
      quote = c;
      inWord = true;
    } else if (!quote.isNull() && c == quote) {
      // A closing quote does not end the word, so a"b c"d becomes the single word ab cd.
      quote = QChar();
    } else if (quote == u'"' && c == u'\\' && i + 1 < ALine.size()) {
      // Reached only inside double quotes. The next character is consumed here, so an escaped
      // quote cannot close the word; n becomes a line feed and any other character stands for
      // itself. Outside quotes and in single quotes a backslash is an ordinary character.
      const QChar next = ALine[++i];
      word += next == u'n' ? QChar(u'\n') : next;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (!quote.isNull()) {
    AError = QStringLiteral("unterminated quote");
    return std::nullopt;
  }
  // The last word has no space after it to end it.
  if (inWord)
    words.append(word);
  return words;
}

// Appends to ACommand, so the caller passes a fresh one. The tag and name are set before the flags
// are checked, which lets the answer to a failed parse still carry them.
bool ParseCommandWords(QStringList AWords, TCommand &ACommand, QString &AError) {
  if (!AWords.isEmpty() && AWords.first().startsWith(u'@'))
    ACommand.Tag = AWords.takeFirst().mid(1);
  if (AWords.isEmpty()) {
    AError = QStringLiteral("no command");
    return false;
  }
  ACommand.Name = AWords.takeFirst();
  for (qsizetype i = 0; i < AWords.size(); ++i) {
    // A bare -- is an argument, and so is a single -, which TakeSecret later reads as "take the
    // next line".
    if (!AWords[i].startsWith(QLatin1String("--")) || AWords[i].size() == 2) {
      ACommand.Args.append(AWords[i]);
      continue;
    }
    if (i + 1 >= AWords.size()) {
      AError = QStringLiteral("the flag %1 needs a value").arg(AWords[i]);
      return false;
    }
    // The word after a flag is its value whatever it looks like: --body --x sets body to --x. The
    // index then skips that word so that it does not become an argument too.
    ACommand.Flags.append({AWords[i].mid(2), AWords[i + 1]});
    ++i;
  }
  return true;
}

// --- the loop -----------------------------------------------------------------

int ExitCodeOf(TStoreRefusal AWhy) {
  switch (AWhy) {
  case TStoreRefusal::HeldElsewhere:
    return ExitHeldElsewhere;
  case TStoreRefusal::Unlockable:
    return ExitUnlockable;
  case TStoreRefusal::Unwritable:
    return ExitUnwritable;
  case TStoreRefusal::None:
    break;
  }
  return ExitFailed;
}

// Only prepares the timer; SignIn, Sync and Wait start it when they leave something to be answered
// later.
TAccountDriver::TAccountDriver(THeadlessApp &AApp, const TTestControls &AControls)
    : fApp(AApp), fControls(AControls) {
  fPoll.setInterval(PollEvery);
  QObject::connect(&fPoll, &QTimer::timeout, [this] { Poll(); });
  fApp.OnSyncCommand = [this](int32_t ALParam) {
    // 1: the person's sync button, 2: a timed sync; as the client's
    // command window starts them.
    if (TQVBaseQuivetUser *user = User())
      user->SyncQuivetAll(ALParam == 1 ? QStringLiteral("m=m") : QStringLiteral("m=a"));
  };
  if (fControls.ClockOffsetMs)
    fApp.Clock().SetOffsetMs(*fControls.ClockOffsetMs);
  ApplyControls();
}

TAccountDriver::~TAccountDriver() {
  // The callback captured this driver, and the app is only referenced here, so it must not keep a
  // callback into a destroyed object.
  fApp.OnSyncCommand = nullptr;
}

TQVBaseQuivetUser *TAccountDriver::User() const {
  return fApp.User();
}

// Null when nobody is signed in or the account's agent is of another type. Callers test for it.
TQuivetSyncAgent *TAccountDriver::Agent() const {
  TQVBaseQuivetUser *user = User();
  return user ? dynamic_cast<TQuivetSyncAgent *>(user->SyncAgent()) : nullptr;
}

// The agent of the signed-in account takes the test controls given.
void TAccountDriver::ApplyControls() {
  // There is no agent before a sign-in, so the controls are applied again once Poll has completed
  // one, and again before each sync.
  TQuivetSyncAgent *agent = Agent();
  if (!agent)
    return;
  TSyncTestControls &controls = agent->TestControls();
  // Controls that were not given write neutral values, so an agent never keeps an older setting.
  // DiskShort has three states: -1 for not given, 0 for false and 1 for true.
  controls.NowOffsetMs.store(fControls.ClockOffsetMs.value_or(0));
  controls.WorkThreads.store(fControls.WorkThreads.value_or(0));
  controls.DiskShort.store(fControls.DiskShort ? int32_t(*fControls.DiskShort) : -1);
}

// The line runs at once when nothing holds it. If a command is already running or waiting for its
// answer, it stays queued in order.
void TAccountDriver::AddLine(const QString &ALine) {
  fLines.push_back(ALine);
  Pump();
}

// Pumps once more because a command waiting for its secret line is held only while more input may
// come; now it runs and reports the missing password.
void TAccountDriver::EndOfInput() {
  fEndOfInput = true;
  Pump();
}

// Bypasses the line queue. With fLineMode off, a secret given as - is read straight from standard
// input, since no line will be queued. A sign-in is still unanswered when this returns, and Poll
// then finishes the work.
void TAccountDriver::RunOnce(const QStringList &AWords) {
  fLineMode = false;
  fEndOfInput = true;
  TCommand command;
  QString error;
  if (!ParseCommandWords(AWords, command, error)) {
    Fail(command, error, true);
  } else {
    Execute(command);
  }
  MaybeFinish();
}

// Goes through the event loop so that the next command starts after Poll has returned and not in
// the middle of it. Repeated requests are folded into one.
void TAccountDriver::SchedulePump() {
  if (fPumpScheduled)
    return;
  fPumpScheduled = true;
  QTimer::singleShot(0, [this] {
    // Cleared first, so that anything run by Pump can schedule another round.
    fPumpScheduled = false;
    Pump();
  });
}

// Runs the waiting lines in order until one holds the rest.  A command may
// serve the event loop while it runs (a stop waits for the run); lines that
// come meanwhile wait here instead of running inside it.
void TAccountDriver::Pump() {
  if (fPumping)
    return;
  fPumping = true;
  // The hold is tested anew on each round, because the command just executed may have been a
  // signin or a wait.
  while (!fBlockedBy && !fLines.empty()) {
    // Trimming applies to command lines only; a secret line is taken from the queue unchanged, so
    // spaces in a password survive.
    const QString line = fLines.front().trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) {
      fLines.pop_front();
      continue;
    }
    QString error;
    TCommand command;
    const std::optional<QStringList> words = SplitCommandLine(line, error);
    if (!words || !ParseCommandWords(*words, command, error)) {
      fLines.pop_front();
      Fail(command, error, true);
      continue;
    }
    const TSpec *spec = FindSpec(command.Name);
    // Looks ahead without removing anything: the command must stay at the front until its secret
    // line has arrived behind it.
    const bool wantsLine = spec && spec->Secret >= 0 && spec->Secret < command.Args.size() &&
                           command.Args[spec->Secret] == QLatin1String("-");
    // The secret's line has not come yet.
    if (wantsLine && fLines.size() < 2 && !fEndOfInput)
      break;
    // Removed before Execute, so that the front of the queue is then the secret line TakeSecret
    // expects.
    fLines.pop_front();
    Execute(command);
  }
  // Must be cleared before MaybeFinish, which does nothing while a pump is running.
  fPumping = false;
  MaybeFinish();
}

// The secret of argument AIndex: the argument, the next line ("-"), or the
// environment.
bool TAccountDriver::TakeSecret(const TCommand &ACommand, int AIndex, const char *AEnvName,
                                QString &ASecret) {
  if (AIndex < ACommand.Args.size() && ACommand.Args[AIndex] != QLatin1String("-")) {
    ASecret = ACommand.Args[AIndex];
  } else if (AIndex < ACommand.Args.size()) {
    if (fLineMode) {
      if (fLines.empty())
        return false;
      ASecret = fLines.front();
      fLines.pop_front();
    } else {
      std::string line;
      if (!std::getline(std::cin, line))
        return false;
      ASecret = QString::fromStdString(line);
    }
  } else {
    ASecret = qEnvironmentVariable(AEnvName);
  }
  // An empty secret counts as none, whichever of the three sources it came from.
  return !ASecret.isEmpty();
}

// Checks run from the command's form to the account's state. The secret is taken before the
// sign-in check, so a password line following a - is used up even when the answer is "not signed
// in", and is not then read as a command.
void TAccountDriver::Execute(TCommand &ACommand) {
  const TSpec *spec = FindSpec(ACommand.Name);
  if (!spec) {
    Fail(ACommand, QStringLiteral("unknown command: ") + ACommand.Name, true);
    return;
  }
  const qsizetype count = ACommand.Args.size();
  if (count < spec->MinArgs || count > spec->MaxArgs) {
    Fail(ACommand,
         QStringLiteral("%1 takes %2 to %3 arguments")
             .arg(ACommand.Name)
             .arg(spec->MinArgs)
             .arg(spec->MaxArgs),
         true);
    return;
  }
  for (const auto &[name, value] : ACommand.Flags) {
    if (!spec->Flags.contains(name)) {
      Fail(ACommand, QStringLiteral("%1 takes no flag --%2").arg(ACommand.Name, name), true);
      return;
    }
  }
  if (spec->Secret >= 0) {
    QString secret;
    if (!TakeSecret(ACommand, spec->Secret, spec->SecretEnv, secret)) {
      Fail(ACommand,
           QStringLiteral("no password: give it as an argument, as - for the next line of "
                          "standard input, or in $%1")
               .arg(QLatin1String(spec->SecretEnv)),
           true);
      return;
    }
    // Makes room when the secret was left out: signin with only a name has one argument, one empty
    // string is added, and index 1 then receives the password. The command's code finds it in the
    // same place whatever its source.
    while (ACommand.Args.size() <= spec->Secret)
      ACommand.Args.append(QString());
    ACommand.Args[spec->Secret] = secret;
  }
  if (spec->NeedsAccount && !User()) {
    Fail(ACommand, QStringLiteral("not signed in"));
    return;
  }
  if (spec->EditFn) {
    try {
      TAccountEdits edits(*User());
      // Counted just before the edit, so that the reply carries the notices this edit raised and
      // none from earlier commands.
      const size_t first = fApp.Notices().Notices().size();
      QJsonObject reply = spec->EditFn(edits, ACommand);
      const QJsonArray notices = NoticesFrom(fApp.Notices().Notices(), first);
      if (!notices.isEmpty())
        reply.insert(u"notices", notices);
      Answer(ACommand, true, reply);
    } catch (const ECommandFailed &e) {
      Fail(ACommand, e.Text, e.Usage);
    }
    return;
  }
  (this->*spec->Run)(ACommand);
}

// The reply is taken by value, so the common fields can be added without touching the caller's
// object.
void TAccountDriver::Answer(const TCommand &ACommand, bool AOk, QJsonObject AReply) {
  AReply.insert(u"command", ACommand.Name);
  AReply.insert(u"ok", AOk);
  if (!ACommand.Tag.isEmpty())
    AReply.insert(u"tag", ACommand.Tag);
  // Compact JSON contains no raw line breaks, even for a note body with several lines, so one
  // answer is exactly one output line.
  const QByteArray line = QJsonDocument(AReply).toJson(QJsonDocument::Compact) + '\n';
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  // A program reading through a pipe would otherwise wait for the buffer to fill before it saw the
  // answer.
  std::fflush(stdout);
  if (!AOk)
    fExitCode = std::max(fExitCode, int(ExitFailed));
}

void TAccountDriver::Fail(const TCommand &ACommand, const QString &AError, bool AUsage) {
  QJsonObject reply{{"error", AError}};
  if (AUsage)
    reply.insert(u"usage", true);
  Answer(ACommand, false, reply);
  if (AUsage)
    fExitCode = ExitUsage;
}

// Called wherever the last piece of work may have ended. It acts once, when input has ended and no
// line, held command or sync is left.
void TAccountDriver::MaybeFinish() {
  if (fFinished || !fEndOfInput || fPumping || fBlockedBy || !fSyncs.empty() || !fLines.empty())
    return;
  fFinished = true;
  // Lines that arrive from here on are dropped.
  if (TQVBaseQuivetUser *user = User())
    user->SaveUserSetting();
  if (OnFinished)
    QTimer::singleShot(0, OnFinished);
}

// --- commands that wait -------------------------------------------------------

void TAccountDriver::Poll() {
  // A held command together with a login object means a sign-in; a wait has no fLogin. The login
  // must be both idle and past its in-progress status before its result is read.
  if (fBlockedBy && fLogin && !fLogin->IsBusy() && fLogin->LoginStatus() != loginIng) {
    // Copied because the hold is released first, while the answer still needs the command's name
    // and tag.
    const TCommand command = *fBlockedBy;
    fBlockedBy.reset();
    TQVBaseQuivetUser *user = DoOnLoginSuccess(fApp, *fLogin);
    // The message and user id are read out before the login object is destroyed; the id is needed
    // below to find out why the store refused the account.
    const QString error = fLogin->ErrorMessage();
    const int64_t userID = fLogin->GetLoginUserInfo()->UserID;
    fLogin.reset();
    if (user) {
      ApplyControls();
      Answer(command, true,
             {{"userId", QString::number(user->QuivetUserID())}, {"login", user->LoginAccount()}});
    } else if (const TStoreRefusal refusal = THeadlessApp::RefusalOf(
                   fApp.UserStore() ? fApp.UserStore()->QuivetUserByUserID(nullptr, userID)
                                    : nullptr);
               refusal != TStoreRefusal::None) {
      Fail(command, THeadlessApp::RefusalError(refusal));
      // Fail has already set at least 1, and this raises it to the more specific code, such as 3
      // for an account held elsewhere.
      fExitCode = std::max(fExitCode, ExitCodeOf(refusal));
    } else {
      Fail(command, error.isEmpty() ? QStringLiteral("the sign-in failed") : error);
    }
    SchedulePump();
  }
  TQuivetSyncAgent *agent = Agent();
  const bool busy = agent && (agent->IsRunAlive() || agent->IsSubmitAlive());
  // Comes before the check on wait, so that in one tick the finished syncs are answered first and
  // the wait after them.
  AnswerSyncs();
  // A submission also keeps a wait open, though it has no entry in fSyncs.
  if (fBlockedBy && fBlockedBy->Name == QLatin1String("wait") && !busy && fSyncs.empty()) {
    const TCommand command = *fBlockedBy;
    fBlockedBy.reset();
    Answer(command, true, {});
    SchedulePump();
  }
  if (!fBlockedBy && fSyncs.empty())
    fPoll.stop();
  MaybeFinish();
}

// Each pending sync is answered once the agent is done with its run (the
// run was joined, or a newer one replaced it), so that a command after the
// answer meets no run of it; all of them once no run lives (signed out).
void TAccountDriver::AnswerSyncs() {
  // Answers strictly from the front: a sync whose run has not ended also holds back those behind
  // it.
  TQuivetSyncAgent *agent = Agent();
  while (!fSyncs.empty()) {
    const TPendingSync &sync = fSyncs.front();
    // For a sync waiting on run 5, the end is reached when no run is alive or the agent has moved
    // on to run 6.
    const bool ended = !agent || !agent->IsRunAlive() || agent->RunSerial() > sync.RunSerial;
    if (!ended)
      return;
    const TQuivetSyncAgent::TRunEnd end = agent ? agent->LastRunEnd() : TQuivetSyncAgent::TRunEnd{};
    using O = TQuivetSyncAgent::TRunOutcome;
    // The agent keeps only its last run's end. If that belongs to a different run, this one's own
    // result is not available and it is reported as stopped.
    const O outcome = end.Serial == sync.RunSerial ? end.Outcome : O::Stopped;
    AnswerSync(sync, outcome == O::Ok      ? QStringLiteral("ok")
                     : outcome == O::Error ? QStringLiteral("error")
                                           : QStringLiteral("stopped"));
    fSyncs.pop_front();
  }
}

// Only "error" makes the answer a failure; a stopped sync still answers with ok true. After a
// sign-out there is no agent or user, and the summary and counts are left out.
void TAccountDriver::AnswerSync(const TPendingSync &ASync, const QString &AOutcome) {
  QJsonObject reply{{"notices", NoticesFrom(fApp.Notices().Notices(), ASync.FirstNotice)},
                    {"outcome", AOutcome}};
  const bool failed = AOutcome == QLatin1String("error");
  if (TQuivetSyncAgent *agent = Agent()) {
    const TSyncSession &session = agent->SyncSession();
    reply.insert(u"summary", agent->LastOutcome());
    if (failed) {
      reply.insert(u"errorCode", qint64(session.SyncErrorCode));
      reply.insert(u"errorMessage", session.SyncErrorMessage);
    }
  }
  if (TQVBaseQuivetUser *user = User())
    reply.insert(u"counts", AccountCounts(*user));
  Answer(ASync.Command, !failed, reply);
}

// Only starts the sign-in. The command is held in fBlockedBy, and Poll answers it when the login
// has ended.
void TAccountDriver::SignIn(TCommand &ACommand) {
  if (TQVBaseQuivetUser *user = User()) {
    Fail(ACommand,
         QStringLiteral("signed in already as %1: sign out first").arg(user->LoginAccount()));
    return;
  }
  fLogin = std::make_unique<TQVUserLogin>(&fApp);
  fLogin->SetIsKeepLogin(true);
  if (fControls.LoginTimeoutMs)
    fLogin->SetTimeoutMs(*fControls.LoginTimeoutMs);
  // Both arguments exist even if only the name was typed, because Execute has put the secret at
  // index 1.
  fLogin->LoginQuivet(ACommand.Args[0], ACommand.Args[1]);
  ACommand.Args.removeLast(); // the answer never repeats the password
  fBlockedBy = ACommand;
  fPoll.start();
}

// Syncs still pending are not answered here; the timer keeps running for them and the next Poll
// settles them.
void TAccountDriver::SignOut(TCommand &ACommand) {
  fApp.Session().DoLogoutUserEvent();
  Answer(ACommand, true, {});
}

void TAccountDriver::Status(TCommand &ACommand) {
  TQVBaseQuivetUser *user = User();
  QJsonObject reply{{"signedIn", user != nullptr}};
  if (user) {
    reply.insert(u"userId", QString::number(user->QuivetUserID()));
    reply.insert(u"login", user->LoginAccount());
    reply.insert(u"syncing", user->IsSyncing());
  }
  Answer(ACommand, true, reply);
}

// Started as the client starts it: through the session, which hands the
// sync command to the command window (here OnSyncCommand).  "sync full" is
// the person's sync button, which forces a full comparison.
void TAccountDriver::Sync(TCommand &ACommand) {
  const QString kind = Arg(ACommand, 0);
  if (!kind.isEmpty() && kind != QLatin1String("full")) {
    Fail(ACommand, QStringLiteral("sync takes nothing or full"), true);
    return;
  }
  ApplyControls();
  const size_t first = fApp.Notices().Notices().size();
  TQuivetSyncAgent *agent = Agent();
  // Lets the code below tell whether the request had an effect. With 4 before, a new run makes it
  // 5; a queued restart still shows 4. Both cases wait for run 5, which is before + 1.
  const uint64_t before = agent ? agent->RunSerial() : 0;
  // The session starts no sync while one runs; the client's command window
  // still takes the sync command then (a timed sync, another program), and
  // the agent's rule decides.
  if (User()->IsSyncing())
    fApp.PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_Sync,
                     kind.isEmpty() ? 2 : 1);
  else if (kind.isEmpty())
    fApp.Session().SyncEvent(nullptr);
  else
    fApp.Session().SyncUIEvent(nullptr);
  // Fetched again, since the request has gone through the session or the app in between.
  agent = Agent();
  if (!agent || !agent->IsRunAlive()) {
    Fail(ACommand, QStringLiteral("the sync did not start"));
    return;
  }
  // A run is alive, but it is the old one and nothing is queued behind it, so the agent has
  // ignored the request.
  if (agent->RunSerial() == before && !agent->IsRestartQueued()) {
    Answer(ACommand, true, {{"outcome", QStringLiteral("dropped")}});
    return;
  }
  // A queued restart starts the run after the one that is stopping.
  fSyncs.push_back({ACommand, first, before + 1});
  fPoll.start();
}

// The syncs this ends get their own answers from Poll, after the answer to the stop.
void TAccountDriver::Stop(TCommand &ACommand) {
  fApp.Session().StopSync(User());
  Answer(ACommand, true, {});
}

// Even with nothing running, the answer comes from the next tick of the timer and not from here.
void TAccountDriver::Wait(TCommand &ACommand) {
  fBlockedBy = ACommand;
  fPoll.start();
}

void TAccountDriver::ClockOffset(TCommand &ACommand) {
  bool ok = false;
  const qint64 seconds = ACommand.Args[0].toLongLong(&ok);
  // The upper limit is 4,233,600 seconds, or 4,233,600,000 milliseconds, which is still below 2 to
  // the power of 32. Negative offsets are refused, so the clock can only be moved ahead.
  if (!ok || seconds < 0 || seconds > 49LL * 24 * 60 * 60) {
    Fail(ACommand, QStringLiteral("clock-offset takes seconds, 0 to 49 days"), true);
    return;
  }
  // Kept here as well as in the app's clock, so that an account signed in later gets the same
  // offset through ApplyControls.
  fControls.ClockOffsetMs = seconds * 1000;
  fApp.Clock().SetOffsetMs(seconds * 1000);
  ApplyControls();
  Answer(ACommand, true, {});
}

void TAccountDriver::Dump(TCommand &ACommand) {
  try {
    // The dump is built completely before Answer is called, so a failure part way gives one error
    // line and no partial output.
    Answer(ACommand, true, {{"account", DumpAccount(*User())}});
  } catch (const ECommandFailed &e) {
    Fail(ACommand, e.Text);
  }
}
