// noteservice: the local note service as a program.  Parses the command
// line, starts the service, prints the ready line (and writes it to the
// ready file), optionally points the client's service settings at it, and
// serves until SIGINT or SIGTERM.
#include "noteservice.h"

#include "platform/programinfo.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const char *const kUsage =
    "usage: noteservice --data DIR [--memory] [--http] [--port N] [--control-port N]\n"
    "                   [--ready-file FILE] [--client-settings] [--demo-account FILE]\n"
    "Serves the note protocol on 127.0.0.1 until SIGINT or SIGTERM.\n";

struct CommandLine {
  noteservice::Options options;
  QString readyFile;
  bool clientSettings = false;
  QString demoAccountFile;
};

// Every connection is a descriptor, and the servers' waiting rooms are as
// large as the limit lets them be: it is raised as far as it goes.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
    return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

bool parsePort(const QString &text, int &port) {
  bool ok = false;
  port = text.toInt(&ok);
  return ok && port >= 0 && port <= 65535;
}

std::optional<CommandLine> parse(const QStringList &args) {
  CommandLine cl;
  for (int i = 1; i < args.size(); ++i) {
    const QString &a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == u"--data" && hasValue)
      cl.options.dataDir = args[++i];
    else if (a == u"--memory")
      cl.options.memory = true;
    else if (a == u"--http")
      cl.options.plainHttp = true;
    else if (a == u"--port" && hasValue && parsePort(args[i + 1], cl.options.port))
      ++i;
    else if (a == u"--control-port" && hasValue && parsePort(args[i + 1], cl.options.controlPort))
      ++i;
    else if (a == u"--ready-file" && hasValue)
      cl.readyFile = args[++i];
    else if (a == u"--client-settings")
      cl.clientSettings = true;
    else if (a == u"--demo-account" && hasValue)
      cl.demoAccountFile = args[++i];
    else
      return std::nullopt;
  }
  if (cl.options.dataDir.isEmpty())
    return std::nullopt;
  return cl;
}

bool writeReadyFile(const QString &path, const QString &line) {
  QSaveFile out(path);
  const QByteArray data = line.toUtf8() + '\n';
  return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit();
}

// The demo account of a local run: the file holds its login on the first
// line and its password on the second.  The account is made when the
// service does not know the login yet; an existing account is left as it is.
bool ensureDemoAccount(noteservice::NoteService &svc, const QString &file, QString &login,
                       QString &error) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot read %1").arg(file);
    return false;
  }
  const QStringList lines = QString::fromUtf8(in.read(4096)).split(u'\n');
  login = lines.value(0).trimmed();
  const QString password = lines.value(1).trimmed();
  if (login.isEmpty() || password.isEmpty()) {
    error = QStringLiteral("%1 holds no login and password").arg(file);
    return false;
  }
  svc.store().createAccount(login, password);
  return true;
}

// Points the client's service settings (user scope) at this service: every
// host, the update host included, at 127.0.0.1:<port>, and the CA file when
// it serves https.  The demo login, when there is one, is the name the
// client's sign-in dialog offers; an empty one withdraws the offer.
bool writeClientSettings(const noteservice::NoteService &svc, const QString &demoLogin,
                         QString &error) {
  const QString key = QStringLiteral("Software\\Quivet\\Service\\");
  const QString host = QStringLiteral("127.0.0.1:") + QString::number(svc.port());
  qvplatform::Registry registry;
  const std::pair<const char *, QString> values[] = {
      {"ApiProto", svc.scheme() + QStringLiteral("://")},
      {"PassportSite", host},
      {"MainSite", host},
      {"SyncSite", host},
      {"FilesSite", host},
      {"UpdateSite", host},
      {"CAFile", svc.caFile()},
      {"OfferLogin", demoLogin}};
  for (const auto &[name, value] : values) {
    if (!registry.write(qvplatform::Registry::Scope::User, key, QLatin1String(name), value)) {
      error = registry.errorString();
      return false;
    }
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (const std::optional<int> answered =
          qvplatform::AnswerInfoOption({"noteservice", kUsage}, argc, argv))
    return *answered;
  // Every file it writes (state, certificates, the ready file with the
  // control token) is the owner's alone.
  umask(077);
  noteservice::keepFreedMemory();
  QCoreApplication app(argc, argv);
  const std::optional<CommandLine> cl = parse(app.arguments());
  if (!cl) {
    fputs(kUsage, stderr);
    return 2;
  }

  // Every thread started from here on inherits the blocked stopSignals, so only
  // the sigwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();

  noteservice::NoteService service(cl->options);
  QString error;
  QString demoLogin;
  if (!service.start(error) ||
      (!cl->demoAccountFile.isEmpty() &&
       !ensureDemoAccount(service, cl->demoAccountFile, demoLogin, error)) ||
      (cl->clientSettings && !writeClientSettings(service, demoLogin, error))) {
    fprintf(stderr, "noteservice: %s\n", qPrintable(error));
    return 1;
  }
  const QString line = service.readyLine();
  if (!cl->readyFile.isEmpty() && !writeReadyFile(cl->readyFile, line)) {
    fprintf(stderr, "noteservice: cannot write %s\n", qPrintable(cl->readyFile));
    return 1;
  }
  printf("%s\n", qPrintable(line));
  fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  service.stop();
  return 0;
}
