// The client's desktop entries; see tqvdesktop.h.
#include "app/tqvdesktop.h"

#include "platform/autorun.h"
#include "platform/filewriters.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

constexpr QFileDevice::Permissions kReadable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;

QByteArray ReadAll(const QString &AFile, bool &AOk) {
  QFile f(AFile);
  AOk = f.open(QIODevice::ReadOnly);
  return AOk ? f.readAll() : QByteArray();
}

// Writes ABytes unless the file already holds exactly them.
bool WriteIfChanged(const QString &AFile, const QByteArray &ABytes) {
  bool exists = false;
  if (ReadAll(AFile, exists) == ABytes && exists)
    return true;
  return QDir().mkpath(QFileInfo(AFile).path()) &&
         qvplatform::WriteFileAtomically(AFile, ABytes, kReadable);
}

// "Exec=prog args" with prog made the absolute path in AFolder; the
// arguments and field codes of the template stay as written.
QString WithProgramPath(const QString &ALine, const QString &AFolder) {
  const QString value = ALine.mid(5).trimmed();
  const qsizetype blank = value.indexOf(u' ');
  const QString program = blank < 0 ? value : value.left(blank);
  const QString rest = blank < 0 ? QString() : value.mid(blank);
  return QStringLiteral("Exec=") +
         qvplatform::desktopExecValue(QDir(AFolder).absoluteFilePath(program), {}) + rest;
}

// The list value of AKey in ASection with ADesktopId first (and only once);
// with AReplace the value becomes ADesktopId alone.
void SetMimeEntry(QStringList &ALines, const QString &ASection, const QString &AKey,
                  const QString &ADesktopId, bool AReplace) {
  qsizetype section = ALines.indexOf(u'[' + ASection + u']');
  if (section < 0) {
    if (!ALines.isEmpty() && !ALines.last().isEmpty())
      ALines << QString();
    ALines << u'[' + ASection + u']';
    section = ALines.size() - 1;
  }
  qsizetype end = section + 1;
  while (end < ALines.size() && !ALines[end].startsWith(u'['))
    ++end;
  for (qsizetype i = section + 1; i < end; ++i) {
    if (!ALines[i].startsWith(AKey + u'='))
      continue;
    QStringList ids = ALines[i].mid(AKey.size() + 1).split(u';', Qt::SkipEmptyParts);
    ids.removeAll(ADesktopId);
    ids.prepend(ADesktopId);
    ALines[i] = AKey + u'=' + (AReplace ? ADesktopId : ids.join(u';')) + u';';
    return;
  }
  qsizetype at = end;
  while (at > section + 1 && ALines[at - 1].isEmpty())
    --at;
  ALines.insert(at, AKey + u'=' + ADesktopId + u';');
}

// Writes the user-scope value unless it already holds AValue.
bool WriteRegistryIfChanged(const QString &AKey, const QString &AValue) {
  qvplatform::Registry registry;
  const auto user = qvplatform::Registry::Scope::User;
  const QString name = QStringLiteral("@");
  return registry.read(user, AKey, name) == AValue || registry.write(user, AKey, name, AValue);
}

} // namespace

TQVDesktop::TQVDesktop(QString AResourceFolder, QString AProgramFolder)
    : fResources(std::move(AResourceFolder)), fPrograms(std::move(AProgramFolder)) {}

QString TQVDesktop::ApplicationsFolder() {
  return qvplatform::KnownFolders::dataHome() + QStringLiteral("/applications/");
}

QString TQVDesktop::IconFile() {
  return qvplatform::KnownFolders::dataHome() +
         QStringLiteral("/icons/hicolor/scalable/apps/quivet.svg");
}

QString TQVDesktop::MimeAppsFile() {
  return qvplatform::KnownFolders::configHome() + QStringLiteral("/mimeapps.list");
}

bool TQVDesktop::InstallEntry(const QString &AName) {
  bool ok = false;
  const QString text = QString::fromUtf8(ReadAll(QDir(fResources).filePath(AName), ok));
  if (!ok)
    return false;
  QStringList lines = text.split(u'\n');
  for (QString &line : lines)
    if (line.startsWith(QLatin1String("Exec=")))
      line = WithProgramPath(line, fPrograms);
  return WriteIfChanged(ApplicationsFolder() + AName, lines.join(u'\n').toUtf8());
}

bool TQVDesktop::InstallClientEntry() {
  bool ok = false;
  const QByteArray icon =
      ReadAll(QDir(fResources).filePath(QStringLiteral("icons/quivet.svg")), ok);
  return ok && WriteIfChanged(IconFile(), icon) && InstallEntry(QLatin1String(ClientEntryName)) &&
         RegisterAutomationServer();
}

bool TQVDesktop::RegisterAutomationServer() const {
  const QString classes = QStringLiteral("Software\\Classes\\");
  const QString clsid = QLatin1String(AutomationClsid);
  const QString program = QDir(fPrograms).absoluteFilePath(QStringLiteral("quivet"));
  return WriteRegistryIfChanged(
             classes + QLatin1String(AutomationProgID) + QStringLiteral("\\CLSID"), clsid) &&
         WriteRegistryIfChanged(classes + QStringLiteral("CLSID\\") + clsid +
                                    QStringLiteral("\\LocalServer32"),
                                u'"' + program + u'"');
}

bool TQVDesktop::IsNotepadTxtAssociationRegistered() const {
  return QFileInfo::exists(ApplicationsFolder() + QLatin1String(NotepadEntryName));
}

bool TQVDesktop::RegisterNotepadTxtAssociation(bool AAsDefault) {
  if (!QFileInfo(QDir(fPrograms).filePath(QStringLiteral("quivetpad"))).isExecutable())
    return false;
  if (!InstallEntry(QLatin1String(NotepadEntryName)))
    return false;
  bool exists = false;
  const QString old = QString::fromUtf8(ReadAll(MimeAppsFile(), exists));
  QStringList lines = old.isEmpty() ? QStringList() : old.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  const QString id = QLatin1String(NotepadEntryName);
  const QString mime = QLatin1String(TextMimeType);
  SetMimeEntry(lines, QStringLiteral("Added Associations"), mime, id, false);
  if (AAsDefault)
    SetMimeEntry(lines, QStringLiteral("Default Applications"), mime, id, true);
  return WriteIfChanged(MimeAppsFile(), (lines.join(u'\n') + u'\n').toUtf8());
}
