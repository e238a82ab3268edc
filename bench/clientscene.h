// The scene the client benchmarks measure: the real client program, started
// as a person starts it (scripts/run.sh), signing in to a large account of
// the local note service.
//
// An account of 50,000 notes (bodies of about 1 KB; one in ten holds the
// word kSceneWord, in its title and its body; twenty categories) is written
// into a service database once, with the service's own store
// (WriteSceneAccount).  Every scene then runs in a fresh temporary home
// (HOME, XDG_*, TMPDIR) with a copy of that database: its own virtual X
// display (Xvfb, the server picks a free number), a plain window manager
// (openbox), the note service pointed at by the client's settings and
// offering the account's name, and the client with an empty data folder.
// The password is typed into the sign-in dialog the client opens and Enter
// pressed (xdotool, through the X server, as a keyboard would); the client
// then makes its first sync of the account, which brings every note.
//
// The processes end with the scene, and with the benchmark however it is
// stopped (childprocesses.h).  Needs Xvfb, openbox and xdotool
// (scripts/deps.sh installs them).
#pragma once

#include "childprocesses.h"
#include "servicestore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace clientscene {

constexpr int kSceneNotes = 50000;
const QString kSceneLogin = QStringLiteral("scene@quivet.local");
const QString kScenePassword = QStringLiteral("scene-bench-pw");
const QString kSceneWord = QStringLiteral("harbour");

[[noreturn]] inline void Fail(const QString &AWhat) {
  std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
               qPrintable(AWhat));
  std::exit(1);
}

// Waits up to ASeconds for ACheck to hold, looking every 100 ms.
template <typename F> bool WaitFor(double ASeconds, F ACheck) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < qint64(ASeconds * 1000)) {
    if (ACheck())
      return true;
    QThread::msleep(100);
  }
  return ACheck();
}

inline QByteArray ProcFile(qint64 APid, const char *AName) {
  QFile file(QStringLiteral("/proc/%1/%2").arg(APid).arg(QLatin1String(AName)));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The machine's load average over the last minute.
inline double LoadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// The fields of /proc/APid/stat after the process's name, its state first:
// the name may hold spaces and brackets, so they start after its last ')'.
inline QList<QByteArray> StatFields(qint64 APid) {
  const QByteArray stat = ProcFile(APid, "stat");
  return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

// The processes APid started, and theirs, parents before their children.
inline std::vector<qint64> Descendants(qint64 APid) {
  std::map<qint64, std::vector<qint64>> children;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid)
      continue;
    const QList<QByteArray> rest = StatFields(pid); // state, parent, ...
    if (rest.size() > 1)
      children[rest[1].toLongLong()].push_back(pid);
  }
  std::vector<qint64> found{APid};
  for (size_t i = 0; i < found.size(); ++i)
    for (qint64 child : children[found[i]])
      found.push_back(child);
  found.erase(found.begin());
  return found;
}

// The service database (noteservice.db in ADataDir) with the scene's
// account and its notes.
inline void WriteSceneAccount(const QString &ADataDir) {
  noteservice::ServiceStore store;
  QString error;
  QDir().mkpath(ADataDir);
  if (!store.open(ADataDir + QStringLiteral("/noteservice.db"), error))
    Fail(error);
  const std::optional<noteservice::Account> account =
      store.createAccount(kSceneLogin, kScenePassword);
  if (!account)
    Fail(QStringLiteral("the account was not made"));
  constexpr int kCategories = 20;
  std::vector<QString> categories;
  for (int i = 0; i < kCategories; ++i)
    categories.push_back(
        store.createCategory(account->id, {{"name", QStringLiteral("分类 %1").arg(i)}})
            .object.value(u"id")
            .toString());
  const QString paragraph =
      QStringLiteral("<p>%1</p>").arg(QStringLiteral("plain words of a note ").repeated(9));
  for (int i = 0; i < kSceneNotes; ++i) {
    const QDateTime created =
        QDateTime::fromSecsSinceEpoch(1199145600LL + qint64(i) * 9000, Qt::UTC);
    const QString word = i % 10 == 0 ? kSceneWord : QStringLiteral("shore");
    const QJsonObject note{
        {"title", QStringLiteral("Note title number %1 %2").arg(i).arg(word)},
        {"createTime", created.toString(Qt::ISODate)},
        {"updateTime", created.addSecs(3600).toString(Qt::ISODate)},
        {"categoryId", categories[size_t(i % kCategories)]},
        {"content", QStringLiteral("<h1>%1 %2</h1>").arg(word).arg(i) + paragraph.repeated(5)}};
    if (store.createNote(account->id, note).outcome != noteservice::Outcome::Ok)
      Fail(QStringLiteral("a note was not made"));
  }
}

class TClientScene {
public:
  // AServiceData: a folder written by WriteSceneAccount, copied for the
  // scene's service.
  TClientScene(const QString &AClient, const QString &AService, const QString &AServiceData)
      : fClientPath(AClient), fServicePath(AService), fServiceData(AServiceData) {}
  ~TClientScene() { StopAll(); }
  TClientScene(const TClientScene &) = delete;
  TClientScene &operator=(const TClientScene &) = delete;

  // Up to the sign-in dialog, brought to the front with the focus in its
  // password box; nothing typed.
  void StartAtSignIn() {
    if (!fHome.isValid())
      Fail(QStringLiteral("no temporary folder"));
    MakeEnvironment();
    StartDisplay();
    Spawn(fWindowManager, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    StartService();
    Spawn(fClient, fClientPath, {});
    fDialog = ActivateSignInDialog();
  }

  // On to the signed-in client: the password typed and Enter pressed; once
  // the dialog has gone, the client's first sync starts a few seconds later.
  void SignIn() {
    XDoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), fDialog});
    XDoTool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), kScenePassword});
    XDoTool({QStringLiteral("key"), QStringLiteral("Return")});
    if (!WaitFor(120, [&] { return FindWindows(QStringLiteral("登录")).isEmpty(); }))
      Fail(QStringLiteral("the sign-in did not end; windows shown: ") +
           VisibleWindowNames().join(QStringLiteral(", ")));
    std::printf("signed in; windows shown: %s\n",
                qPrintable(VisibleWindowNames().join(QStringLiteral(", "))));
  }

  // Waits until the client's data folder holds a body file for every note
  // of the account (the first sync publishes them as it files the notes);
  // that takes a few minutes on a loaded machine.
  void WaitForEveryNote() const {
    constexpr double kFirstSyncSeconds = 20 * 60;
    int bodies = 0;
    if (!WaitFor(kFirstSyncSeconds, [&] {
          QThread::sleep(1);
          return (bodies = NoteBodies()) >= kSceneNotes;
        }))
      Fail(QStringLiteral("the first sync brought %1 of %2 notes").arg(bodies).arg(kSceneNotes));
  }

  qint64 ClientPid() const { return fClient.processId(); }
  qint64 ServicePid() const { return fServiceProcess.processId(); }

  // The visible windows of the client named AName (one id a line).
  QString FindWindows(const QString &AName) {
    return XDoTool({QStringLiteral("search"), QStringLiteral("--all"),
                    QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(ClientPid()), QStringLiteral("--name"), AName})
        .value_or(QString());
  }

  // xdotool's answer on the scene's display, or nothing when it failed.
  std::optional<QString> XDoTool(const QStringList &AArgs) const {
    QProcess tool;
    tool.setProcessEnvironment(fEnv);
    if (!benchchildren::StartChild(tool, QStringLiteral("xdotool"), AArgs) ||
        !tool.waitForFinished(60000) || tool.exitCode() != 0)
      return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
  }

  void StopAll() {
    for (QProcess *process : {&fClient, &fServiceProcess, &fWindowManager, &fDisplay}) {
      if (process->state() == QProcess::NotRunning)
        continue;
      process->terminate();
      if (!process->waitForFinished(15000)) {
        process->kill();
        process->waitForFinished(5000);
      }
    }
  }

private:
  void MakeEnvironment() {
    const QString root = fHome.path();
    for (const char *dir : {"config", "data", "cache", "runtime", "tmp"})
      QDir(root).mkpath(QString::fromLatin1(dir));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fEnv = QProcessEnvironment::systemEnvironment();
    fEnv.insert(QStringLiteral("HOME"), root);
    fEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    fEnv.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    fEnv.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    fEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    fEnv.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    fEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
    fEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
  }

  void StartDisplay() {
    fDisplay.setProcessEnvironment(fEnv);
    if (!benchchildren::StartChild(fDisplay, QStringLiteral("Xvfb"),
                                   {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                    QStringLiteral("-screen"), QStringLiteral("0"),
                                    QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                    QStringLiteral("tcp")}))
      Fail(QStringLiteral("Xvfb did not start"));
    QByteArray number;
    if (!WaitFor(20, [&] {
          fDisplay.waitForReadyRead(100);
          number += fDisplay.readAllStandardOutput();
          return number.contains('\n');
        }))
      Fail(QStringLiteral("Xvfb did not start"));
    fEnv.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
  }

  void Spawn(QProcess &AProcess, const QString &AProgram, const QStringList &AArgs) {
    AProcess.setProcessEnvironment(fEnv);
    AProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    AProcess.setStandardOutputFile(QProcess::nullDevice());
    if (!benchchildren::StartChild(AProcess, AProgram, AArgs))
      Fail(AProgram + QStringLiteral(" did not start"));
  }

  // As scripts/run.sh starts it: the client's service settings point at it
  // and the account's name is the one the sign-in dialog offers.
  void StartService() {
    const QString root = fHome.path();
    const QString data = root + QStringLiteral("/service");
    QDir(root).mkpath(QStringLiteral("service"));
    for (const QString &name : QDir(fServiceData).entryList(QDir::Files))
      if (!QFile::copy(fServiceData + u'/' + name, data + u'/' + name))
        Fail(QStringLiteral("cannot copy the service's %1").arg(name));
    QFile offer(root + QStringLiteral("/demo-account"));
    if (!offer.open(QIODevice::WriteOnly) ||
        offer.write((kSceneLogin + u'\n' + kScenePassword + u'\n').toUtf8()) <= 0)
      Fail(QStringLiteral("cannot write the demo account file"));
    offer.close();
    const QString ready = root + QStringLiteral("/service-ready");
    Spawn(fServiceProcess, fServicePath,
          {QStringLiteral("--data"), data, QStringLiteral("--ready-file"), ready,
           QStringLiteral("--client-settings"), QStringLiteral("--demo-account"),
           offer.fileName()});
    if (!WaitFor(30, [&] { return QFileInfo(ready).size() > 0; }))
      Fail(QStringLiteral("the note service did not get ready"));
  }

  QStringList VisibleWindowNames() {
    QStringList names;
    const std::optional<QString> ids =
        XDoTool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(ClientPid())});
    for (const QString &id : ids.value_or(QString()).split(u'\n', Qt::SkipEmptyParts))
      names << XDoTool({QStringLiteral("getwindowname"), id}).value_or(QString());
    return names;
  }

  QString ActivateSignInDialog() {
    QString dialog;
    if (!WaitFor(90, [&] { return !(dialog = FindWindows(QStringLiteral("登录"))).isEmpty(); }))
      Fail(QStringLiteral("no sign-in dialog; windows shown: ") +
           VisibleWindowNames().join(QStringLiteral(", ")));
    const QString window = dialog.section(u'\n', 0, 0);
    XDoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    return window;
  }

  // The note body files in the client's data folders (Notes/<bucket>/N.db).
  int NoteBodies() const {
    int count = 0;
    QDirIterator files(fHome.path() + QStringLiteral("/data"), {QStringLiteral("*.db")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
      count += files.next().contains(QStringLiteral("/Notes/")) ? 1 : 0;
    return count;
  }

  QString fClientPath;
  QString fServicePath;
  QString fServiceData;
  QTemporaryDir fHome;
  QProcessEnvironment fEnv;
  QString fDialog;
  QProcess fDisplay;
  QProcess fWindowManager;
  QProcess fServiceProcess;
  QProcess fClient;
};

} // namespace clientscene
