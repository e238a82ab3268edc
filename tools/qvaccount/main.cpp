// qvaccount: drives one account of the client without any window, for
// scripted sync scenarios, crash tests and benchmarks (README, "tools").
//
//   qvaccount --data DIR --service URL [--ca FILE] [--device ID]
//             [--clock-offset SECONDS] [--work-threads N] [--free-disk ok|short]
//             [--login-timeout SECONDS]
//             [COMMAND ARG...]
//   qvaccount --help | --version
//
// With a command it runs that one command and exits; without one it reads
// commands from standard input, one per line (accountdriver.h).  The
// account lives in DIR with the client's own layout and databases.  Exit
// codes: 0 success, 1 a command failed, 2 bad usage, 3 the account is open
// in another process, 4 the account's disk refuses file locks.
#include "accountdriver.h"
#include "headlessapp.h"

#include "platform/programinfo.h"
#include "platform/uidispatcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Serves both the information options and BadUsage, which prints it as an argument and not as the
// format string.
constexpr const char *Usage =
    "usage: qvaccount --data DIR --service URL [--ca FILE] [--device ID]\n"
    "                 [--clock-offset SECONDS] [--work-threads N] [--free-disk ok|short]\n"
    "                 [--login-timeout SECONDS] [COMMAND ARG...]\n"
    "Without a command, commands are read from standard input, one per line.\n"
    "Commands: signin USER [PASSWORD|-], signout, status, sync [full], stop, wait,\n"
    "  dump, body NOTE, submit NOTE, clock-offset SECONDS,\n"
    "  category-new NAME [PARENT], category-rename CAT NAME, category-move CAT PARENT|root,\n"
    "  category-delete CAT, note-new TITLE [--category CAT] [--body HTML|--body-file FILE],\n"
    "  note-title NOTE TITLE, note-body NOTE --body HTML|--body-file FILE, note-move NOTE CAT,\n"
    "  note-tag NOTE TAGS, note-star NOTE on|off, note-trash NOTE, note-restore NOTE,\n"
    "  note-delete NOTE, attach-add NOTE FILE [NAME], attach-replace NOTE ATTACH FILE,\n"
    "  attach-remove NOTE ATTACH, note-lock NOTE [PASSWORD|-] [HINT], note-unlock NOTE "
    "[PASSWORD|-]\n";

// What the command line asks for. Endpoints starts from the defaults and is changed option by
// option; an empty Command selects line mode.
struct TOptions {
  QString DataDir;
  TServiceEndpoints Endpoints = TServiceEndpoints::Defaults();
  QString Device;
  TTestControls Controls;
  QStringList Command;
};

// Returns the exit code instead of exiting, so main can return it and its locals are destroyed
// normally.
int BadUsage(const QString &AError) {
  std::fprintf(stderr, "qvaccount: %s\n%s", qPrintable(AError), Usage);
  return ExitUsage;
}

// Only the scheme, host and port are kept, so an address with a path, a query or user information
// is refused rather than silently cut short. A lone "/" as path is allowed. AEndpoints is changed
// only after every check has passed.
bool SetService(const QString &AValue, TServiceEndpoints &AEndpoints, QString &AError) {
  const QUrl url(AValue, QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
      url.host().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) ||
      url.hasQuery() || !url.userInfo().isEmpty()) {
    AError = QStringLiteral("--service takes an address such as https://127.0.0.1:8443");
    return false;
  }
  const QString host =
      url.port() > 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
  AEndpoints.ApiProto = scheme + QStringLiteral("://");
  // One server plays all four sites. CAFile is left alone, so --ca may come before or after
  // --service.
  AEndpoints.PassportSite = AEndpoints.MainSite = AEndpoints.SyncSite = AEndpoints.FilesSite = host;
  return true;
}

// Takes the options that ParseOptions does not handle itself. The last branch does not test the
// name: it relies on ParseOptions having refused unknown ones, so a new control needs its own
// branch above it. A value that is refused leaves AControls unchanged.
bool SetControl(const QString &AName, const QString &AValue, TTestControls &AControls,
                QString &AError) {
  bool ok = false;
  if (AName == QLatin1String("--clock-offset")) {
    const qint64 seconds = AValue.toLongLong(&ok);
    // 49 days are 4,233,600 seconds, or 4,233,600,000 ms, which still fits the 32-bit tick count
    // that TOffsetClock adds the offset to (at most 4,294,967,295). A 50th day would not fit.
    // Negative offsets are refused, so the clock is only moved forward.
    if (ok && seconds >= 0 && seconds <= 49LL * 24 * 60 * 60) {
      AControls.ClockOffsetMs = seconds * 1000;
      return true;
    }
    AError = QStringLiteral("--clock-offset takes seconds, 0 to 49 days");
  } else if (AName == QLatin1String("--work-threads")) {
    const int threads = AValue.toInt(&ok);
    // ok is false for text that is no number and for one too large for an int, so both end in the
    // error below.
    if (ok && threads >= 1 && threads <= 16) {
      AControls.WorkThreads = threads;
      return true;
    }
    AError = QStringLiteral("--work-threads takes 1 to 16");
  } else if (AName == QLatin1String("--login-timeout")) {
    const int seconds = AValue.toInt(&ok);
    if (ok && seconds >= 1 && seconds <= 600) {
      AControls.LoginTimeoutMs = seconds * 1000;
      return true;
    }
    AError = QStringLiteral("--login-timeout takes 1 to 600 seconds");
  } else if (AValue == QLatin1String("ok") || AValue == QLatin1String("short")) {
    AControls.DiskShort = AValue == QLatin1String("short");
    return true;
  } else {
    AError = QStringLiteral("--free-disk takes ok or short");
  }
  return false;
}

// Options come first, in pairs of name and value, and the first argument without a leading "--"
// starts the command. With "--data d --service u note-new T --body x" the loop stops at i = 4, and
// "--body" stays with the command instead of being refused as unknown. An option given twice keeps
// its last value.
bool ParseOptions(const QStringList &AArgs, TOptions &AOptions, QString &AError) {
  static const QStringList valued{"--data",      "--service",      "--ca",
                                  "--device",    "--clock-offset", "--work-threads",
                                  "--free-disk", "--login-timeout"};
  qsizetype i = 0;
  for (; i < AArgs.size() && AArgs[i].startsWith(QLatin1String("--")); i += 2) {
    const QString &name = AArgs[i];
    if (!valued.contains(name)) {
      AError = QStringLiteral("unknown option ") + name;
      return false;
    }
    // The value is taken as it stands, even when it starts with "--"; only a missing one is an
    // error.
    if (i + 1 >= AArgs.size()) {
      AError = name + QStringLiteral(" needs a value");
      return false;
    }
    const QString &value = AArgs[i + 1];
    if (name == QLatin1String("--data")) {
      AOptions.DataDir = value;
    } else if (name == QLatin1String("--service")) {
      if (!SetService(value, AOptions.Endpoints, AError))
        return false;
    } else if (name == QLatin1String("--ca")) {
      if (!QFileInfo(value).isFile()) {
        AError = QStringLiteral("--ca: no such file ") + value;
        return false;
      }
      // Made absolute so that the path does not depend on the working directory later on.
      AOptions.Endpoints.CAFile = QFileInfo(value).absoluteFilePath();
    } else if (name == QLatin1String("--device")) {
      AOptions.Device = value;
    } else if (!SetControl(name, value, AOptions.Controls, AError)) {
      return false;
    }
  }
  // When the options use up all arguments, mid gives an empty list, and main then reads standard
  // input.
  AOptions.Command = AArgs.mid(i);
  if (AOptions.DataDir.isEmpty() || AOptions.Endpoints.ApiProto.isEmpty() ||
      !AArgs.contains(QStringLiteral("--service"))) {
    AError = QStringLiteral("--data and --service are required");
    return false;
  }
  return true;
}

// Line mode: a thread reads standard input and hands each line to the UI
// thread, so the event loop keeps serving the sync threads meanwhile.
std::thread StartReader(TAccountDriver &ADriver) {
  // The thread never calls the driver itself; it only posts calls to the application object's
  // thread. Each call holds its own copy of the text, because line is overwritten by the next
  // read. The driver is held by reference, so main must join the thread before the driver goes.
  return std::thread([&ADriver] {
    std::string line;
    while (std::getline(std::cin, line)) {
      const QString text = QString::fromStdString(line);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [&ADriver, text] { ADriver.AddLine(text); },
          Qt::QueuedConnection);
    }
    // Posted last to the same receiver, so it is delivered after every line already queued.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ADriver] { ADriver.EndOfInput(); }, Qt::QueuedConnection);
  });
}

} // namespace

// The information options are answered before anything is opened or created. The locals are
// destroyed in reverse order: the driver before the application object it uses, and that before
// the dispatcher and the Qt application.
int main(int argc, char **argv) {
  if (const std::optional<int> answered =
          qvplatform::AnswerInfoOption({"qvaccount", Usage}, argc, argv))
    return *answered;
  QCoreApplication qtApp(argc, argv);
  // Writing to a closed pipe or socket then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  TOptions options;
  QString error;
  if (!ParseOptions(args, options, error))
    return BadUsage(error);

  qvplatform::UiDispatcher ui;
  THeadlessApp app(options.DataDir, options.Endpoints, options.Device);
  if (!app.Open(error)) {
    std::fprintf(stderr, "qvaccount: %s\n", qPrintable(error));
    // Refusal tells a refused account store from a folder or database failure, where it is still
    // None.
    return ExitCodeOf(app.Refusal());
  }
  TAccountDriver driver(app, options.Controls);
  // This only ends the event loop; the 0 is not the program's result, which comes from
  // driver.ExitCode below.
  driver.OnFinished = [] { QCoreApplication::exit(0); };
  std::thread reader;
  // The single command is queued, so it starts once exec is running. Called directly, it could
  // finish before the loop starts, and an exit asked for then would have no effect.
  if (options.Command.isEmpty())
    reader = StartReader(driver);
  else
    QMetaObject::invokeMethod(
        &qtApp, [&driver, &options] { driver.RunOnce(options.Command); }, Qt::QueuedConnection);
  QCoreApplication::exec();
  // Destroying a thread that is still joinable would terminate the program. With a command given
  // no reader was started, and there is nothing to join.
  if (reader.joinable())
    reader.join();
  return driver.ExitCode();
}
