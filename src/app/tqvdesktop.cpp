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

// Installs the client's and the notepad's desktop entries from templates, edits the user's
// mimeapps.list and registers the automation class in the user's registry. Each change to
// mimeapps.list reads the whole file into lines, edits them in memory and writes them all back.
// File output goes through WriteIfChanged and registry output through WriteRegistryIfChanged, so a
// repeated call with the same input writes nothing. An object holds just its two folders;
// everything else is read afresh on each call.
const QString kDefaultSection = QStringLiteral("Default Applications");

constexpr QFileDevice::Permissions kReadable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther;

// AOk is what tells an empty file from one that cannot be opened, since both give an empty array.
QByteArray ReadAll(const QString &AFile, bool &AOk) {
  QFile f(AFile);
  AOk = f.open(QIODevice::ReadOnly);
  return AOk ? f.readAll() : QByteArray();
}

// Writes ABytes unless the file already holds exactly them.
bool WriteIfChanged(const QString &AFile, const QByteArray &ABytes) {
  bool exists = false;
  // The test of exists matters when ABytes is empty: a missing file also reads as empty and must
  // still be created. ReadAll sets exists before the right side of && looks at it.
  if (ReadAll(AFile, exists) == ABytes && exists)
    return true;
  return QDir().mkpath(QFileInfo(AFile).path()) &&
         qvplatform::WriteFileAtomically(AFile, ABytes, kReadable);
}

// "Exec=prog args" with prog made the absolute path in AFolder; the
// arguments and field codes of the template stay as written.
QString WithProgramPath(const QString &ALine, const QString &AFolder) {
  // The 5 skips "Exec=". With AFolder "/opt/q", "Exec=quivet -sendto %F" gives the program
  // "quivet" and the rest " -sendto %F", whose leading blank is kept, so the rest can be appended
  // as it is to the quoted "/opt/q/quivet".
  const QString value = ALine.mid(5).trimmed();
  const qsizetype blank = value.indexOf(u' ');
  const QString program = blank < 0 ? value : value.left(blank);
  const QString rest = blank < 0 ? QString() : value.mid(blank);
  return QStringLiteral("Exec=") +
         qvplatform::desktopExecValue(QDir(AFolder).absoluteFilePath(program), {}) + rest;
}

// The line of AKey in ASection, or -1.
qsizetype MimeEntryLine(const QStringList &ALines, const QString &ASection, const QString &AKey) {
  // A missing section gives -1, which the loop condition turns into no search at all.
  const qsizetype section = ALines.indexOf(u'[' + ASection + u']');
  for (qsizetype i = section + 1; section >= 0 && i < ALines.size(); ++i) {
    // The next header ends the search, because the same key may stand in several sections.
    if (ALines[i].startsWith(u'['))
      break;
    // Matching with the "=" keeps a longer key that merely begins with AKey from being taken for
    // it.
    if (ALines[i].startsWith(AKey + u'='))
      return i;
  }
  return -1;
}

// "text/plain=a.desktop;b.desktop;" gives a.desktop and b.desktop; the closing semicolon adds no
// empty id.
QStringList MimeEntryIds(const QString &ALine, const QString &AKey) {
  return ALine.mid(AKey.size() + 1).split(u';', Qt::SkipEmptyParts);
}

// The list value of AKey in ASection with ADesktopId first (and only once);
// with AReplace the value becomes ADesktopId alone.
void SetMimeEntry(QStringList &ALines, const QString &ASection, const QString &AKey,
                  const QString &ADesktopId, bool AReplace) {
  // With "a;quivetpad.desktop;b;" as the old value, the new one is "quivetpad.desktop;a;b;", or
  // just "quivetpad.desktop;" with AReplace.
  if (const qsizetype line = MimeEntryLine(ALines, ASection, AKey); line >= 0) {
    QStringList ids = MimeEntryIds(ALines[line], AKey);
    ids.removeAll(ADesktopId);
    ids.prepend(ADesktopId);
    ALines[line] = AKey + u'=' + (AReplace ? ADesktopId : ids.join(u';')) + u';';
    return;
  }
  qsizetype section = ALines.indexOf(u'[' + ASection + u']');
  if (section < 0) {
    if (!ALines.isEmpty() && !ALines.last().isEmpty())
      ALines << QString();
    ALines << u'[' + ASection + u']';
    section = ALines.size() - 1;
  }
  // The new line goes after the section's last entry, before the blank lines that part it from the
  // next header. For "[A]", "x=1", "", "[B]", at runs to 3, steps back to 2, and the entry lands
  // right below "x=1".
  qsizetype at = section + 1;
  while (at < ALines.size() && !ALines[at].startsWith(u'['))
    ++at;
  while (at > section + 1 && ALines[at - 1].isEmpty())
    --at;
  ALines.insert(at, AKey + u'=' + ADesktopId + u';');
}

// AKey of ASection without ADesktopId; a value left empty goes.
void RemoveMimeEntry(QStringList &ALines, const QString &ASection, const QString &AKey,
                     const QString &ADesktopId) {
  const qsizetype line = MimeEntryLine(ALines, ASection, AKey);
  if (line < 0)
    return;
  QStringList ids = MimeEntryIds(ALines[line], AKey);
  ids.removeAll(ADesktopId);
  if (ids.isEmpty())
    ALines.removeAt(line);
  else
    ALines[line] = AKey + u'=' + ids.join(u';') + u';';
}

// The lines of the user's mimeapps.list, without a last empty line.
QStringList MimeAppsLines() {
  bool exists = false;
  const QString text = QString::fromUtf8(ReadAll(TQVDesktop::MimeAppsFile(), exists));
  // Splitting an empty text would give one empty line, so a missing or empty file is turned into
  // no lines here.
  QStringList lines = text.isEmpty() ? QStringList() : text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

// Puts back the final line end that MimeAppsLines dropped, so lines nobody edited give the same
// bytes and no write.
bool WriteMimeAppsLines(const QStringList &ALines) {
  return WriteIfChanged(TQVDesktop::MimeAppsFile(), (ALines.join(u'\n') + u'\n').toUtf8());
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

// The result ends in a slash because callers append the entry's file name directly.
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

// AName names both the template and the installed file. Every "Exec=" line is rewritten, those of
// the entry's actions included; the other lines pass through the split and join unchanged.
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
  // The steps stop at the first failure, and what was written before it stays; a later call passes
  // over the unchanged files and goes on.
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
  // Checked before anything is written, so no entry is installed for a program that cannot be run.
  if (!QFileInfo(QDir(fPrograms).filePath(QStringLiteral("quivetpad"))).isExecutable())
    return false;
  if (!InstallEntry(QLatin1String(NotepadEntryName)))
    return false;
  QStringList lines = MimeAppsLines();
  const QString id = QLatin1String(NotepadEntryName);
  const QString mime = QLatin1String(TextMimeType);
  // The open-with list keeps the other programs behind the notepad, while the default below is
  // replaced outright.
  SetMimeEntry(lines, QStringLiteral("Added Associations"), mime, id, false);
  if (AAsDefault)
    SetMimeEntry(lines, kDefaultSection, mime, id, true);
  return WriteMimeAppsLines(lines);
}

bool TQVDesktop::IsNotepadTxtDefault() const {
  const QString mime = QLatin1String(TextMimeType);
  const QStringList lines = MimeAppsLines();
  const qsizetype line = MimeEntryLine(lines, kDefaultSection, mime);
  // Just the first id counts as the default; value(0) of an empty list is an empty string, which
  // does not match.
  return line >= 0 && MimeEntryIds(lines[line], mime).value(0) == QLatin1String(NotepadEntryName);
}

bool TQVDesktop::SetNotepadTxtDefault(bool AAsDefault) {
  if (AAsDefault)
    return RegisterNotepadTxtAssociation(true);
  // The installed entry stays too, so IsNotepadTxtAssociationRegistered gives the same answer as
  // before.
  QStringList lines = MimeAppsLines();
  RemoveMimeEntry(lines, kDefaultSection, QLatin1String(TextMimeType),
                  QLatin1String(NotepadEntryName));
  return WriteMimeAppsLines(lines);
}
