/*
 * Keeps named values in two ini-style text files and edits them line by line. Lookups and value
 * writes go through readLines() and findValue(), which parse the file afresh, so a Registry object
 * caches no contents. A write checks the names, takes one mutex shared by the whole process,
 * changes the list of lines and hands the full text to WriteFileAtomically(). Reads take no lock
 * and rely on that whole-file replacement.
 */
#include "platform/registry.h"

#include "platform/filewriters.h"
#include "platform/knownfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <mutex>

namespace qvplatform {

namespace {

const QString kRelativeFile = QStringLiteral("/Quivet/registry.ini");

// Writers in this process take turns so that two read-modify-write cycles
// never lose each other's value.
std::mutex g_writeMutex;

// "Software\Quivet\" and "Software\Quivet" name the same section. A key of nothing but backslashes
// becomes empty, which nameError() refuses before a write.
QString sectionOf(const QString &key) {
  QString section = key.trimmed();
  while (section.endsWith(QLatin1Char('\\')))
    section.chop(1);
  return section;
}

bool isSectionLine(const QString &line) {
  const QString t = line.trimmed();
  return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

bool isSection(const QString &line, const QString &section) {
  const QString t = line.trimmed();
  return isSectionLine(t) &&
         t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
}

bool isValueLine(const QString &line, const QString &name) {
  // The first '=' ends the name, so a value may hold more of them: a=b=c is the value b=c of a. A
  // line that begins with '=' has no name and never matches.
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

// Doubling the backslash keeps text apart from escapes: C:\new is stored as C:\\new; without that,
// its \n would be read back as a line feed.
QString escapeValue(const QString &value) {
  QString out;
  out.reserve(value.size());
  for (const QChar c : value) {
    if (c == QLatin1Char('\\'))
      out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n'))
      out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\r'))
      out += QStringLiteral("\\r");
    else
      out += c;
  }
  return out;
}

QString unescapeValue(const QString &raw) {
  QString out;
  out.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const QChar c = raw.at(i);
    // A lone backslash at the end has nothing to escape and stays. Otherwise the next character
    // decides, and an unknown pair such as \t gives plain t.
    if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const QChar next = raw.at(++i);
    if (next == QLatin1Char('n'))
      out += QLatin1Char('\n');
    else if (next == QLatin1Char('r'))
      out += QLatin1Char('\r');
    else
      out += next;
  }
  return out;
}

QStringList readLines(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  for (QString &line : lines) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
  }
  // The piece after the final line feed is no line: "a\nb\n" splits into a, b and an empty string.
  // Writers add that line feed again, so keeping the piece would grow the file by a blank line
  // each time.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

// Index of the value line, or -1; `sectionEnd` receives the index after the
// section's last line (-1 when the section is missing).
qsizetype findValue(const QStringList &lines, const QString &section, const QString &name,
                    qsizetype *sectionEnd) {
  bool inSection = false;
  *sectionEnd = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (isSectionLine(lines[i])) {
      inSection = isSection(lines[i], section);
      if (inSection)
        *sectionEnd = i + 1;
      continue;
    }
    if (!inSection)
      continue;
    // Blank lines do not move the end, so a new value lands right below the section's last entry,
    // before the gap to the next section. With the lines [A], x=1, blank, [B], a missing y in A
    // gives sectionEnd 2.
    if (!lines[i].trimmed().isEmpty())
      *sectionEnd = i + 1;
    if (isValueLine(lines[i], name))
      return i;
  }
  return -1;
}

std::optional<QString> readValue(const QString &file, const QString &section, const QString &name) {
  const QStringList lines = readLines(file);
  qsizetype sectionEnd = -1;
  const qsizetype at = findValue(lines, section, name, &sectionEnd);
  if (at < 0)
    return std::nullopt;
  const QString &line = lines[at];
  // Trimming comes before unescaping, so an escaped line break at either end of the value survives
  // while spaces around the '=' of a hand-edited line go.
  return unescapeValue(line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed());
}

QString nameError(const QString &section, const QString &name) {
  if (section.isEmpty() || section.contains(QLatin1Char('[')) ||
      section.contains(QLatin1Char(']')) || section.contains(QLatin1Char('\n')) ||
      section.contains(QLatin1Char('\r')))
    return QStringLiteral("invalid registry key \"%1\"").arg(section);
  // A name starting with '[' could read as a section header, one starting with ';' or '#' as a
  // comment, and an '=' would cut it short. Outer spaces are refused because isValueLine()
  // compares against the trimmed name.
  const QString n = name.trimmed();
  if (n.isEmpty() || n != name || n.contains(QLatin1Char('=')) || n.contains(QLatin1Char('\n')) ||
      n.contains(QLatin1Char('\r')) || n.startsWith(QLatin1Char('[')) ||
      n.startsWith(QLatin1Char(';')) || n.startsWith(QLatin1Char('#')))
    return QStringLiteral("invalid registry value name \"%1\"").arg(name);
  return QString();
}

// Invariant 3.
QFileDevice::Permissions filePermissions(bool machine) {
  return machine ? (OwnerOnlyPermissions | QFileDevice::ReadGroup | QFileDevice::ReadOther)
                 : OwnerOnlyPermissions;
}

bool ensureFolder(const QString &folder, bool machine) {
  if (!machine)
    return KnownFolders::ensurePrivateDir(folder);
  return QDir().mkpath(folder);
}

} // namespace

Registry::Registry() : Registry(defaultMachineFile(), defaultUserFile()) {}

Registry::Registry(QString machineFile, QString userFile)
    : m_machineFile(std::move(machineFile)), m_userFile(std::move(userFile)) {}

QString Registry::defaultMachineFile() {
  const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
  QString first = dirs.section(QLatin1Char(':'), 0, 0);
  if (first.isEmpty())
    first = QStringLiteral("/etc/xdg");
  return first + kRelativeFile;
}

QString Registry::defaultUserFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kRelativeFile;
}

std::optional<QString> Registry::read(const QString &key, const QString &name) const {
  const QString section = sectionOf(key);
  // An empty value in the machine file still counts as found and hides the user file's; only a
  // missing one falls through.
  if (auto machine = readValue(m_machineFile, section, name))
    return machine;
  return readValue(m_userFile, section, name);
}

std::optional<QString> Registry::read(Scope scope, const QString &key, const QString &name) const {
  return readValue(scope == Scope::Machine ? m_machineFile : m_userFile, sectionOf(key), name);
}

bool Registry::write(Scope scope, const QString &key, const QString &name, const QString &value) {
  const QString section = sectionOf(key);
  m_error = nameError(section, name);
  if (!m_error.isEmpty())
    return false;
  const std::lock_guard<std::mutex> lock(g_writeMutex);
  if (scope == Scope::Machine && writeFile(m_machineFile, true, section, name, value))
    return true;
  return writeFile(m_userFile, false, section, name, value);
}

bool Registry::removeKey(Scope scope, const QString &key) {
  const QString section = sectionOf(key);
  // "@" passes all the value name tests, so only the section can fail here.
  m_error = nameError(section, QStringLiteral("@"));
  if (!m_error.isEmpty())
    return false;
  const std::lock_guard<std::mutex> lock(g_writeMutex);
  const QString file = scope == Scope::Machine ? m_machineFile : m_userFile;
  const QStringList lines = readLines(file);
  QStringList kept;
  bool removing = false;
  for (const QString &line : lines) {
    if (isSectionLine(line)) {
      const QString t = line.trimmed();
      const QString name = t.mid(1, t.size() - 2).trimmed();
      // The added backslash limits the prefix match to keys below: removing Software\Quivet also
      // takes Software\Quivet\Sub but leaves Software\QuivetOld. The flag holds until the next
      // header, so comments inside a removed section go with it.
      removing = name.compare(section, Qt::CaseInsensitive) == 0 ||
                 name.startsWith(section + QLatin1Char('\\'), Qt::CaseInsensitive);
    }
    if (!removing)
      kept.append(line);
  }
  if (kept.size() == lines.size())
    return true;
  while (!kept.isEmpty() && kept.last().trimmed().isEmpty())
    kept.removeLast();
  const QByteArray bytes =
      kept.isEmpty() ? QByteArray() : (kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
  return WriteFileAtomically(file, bytes, filePermissions(scope == Scope::Machine), &m_error);
}

bool Registry::writeFile(const QString &file, bool machine, const QString &section,
                         const QString &name, const QString &value) {
  if (!ensureFolder(QFileInfo(file).path(), machine)) {
    m_error = QStringLiteral("cannot create the folder of %1").arg(file);
    return false;
  }
  // readLines() gives an empty list for a file it cannot open, and the write would then replace
  // all the other entries with this one value.
  if (QFileInfo::exists(file) && !QFileInfo(file).isReadable()) {
    m_error = QStringLiteral("cannot read %1").arg(file);
    return false;
  }
  QStringList lines = readLines(file);
  qsizetype sectionEnd = -1;
  const QString line = name + QLatin1Char('=') + escapeValue(value);
  const qsizetype at = findValue(lines, section, name, &sectionEnd);
  if (at >= 0) {
    lines[at] = line;
  } else if (sectionEnd >= 0) {
    lines.insert(sectionEnd, line);
  } else {
    if (!lines.isEmpty())
      lines.append(QString());
    lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
    lines.append(line);
  }

  const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
  return WriteFileAtomically(file, bytes, filePermissions(machine), &m_error);
}

} // namespace qvplatform
