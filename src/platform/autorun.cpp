/*
 * Writes, reads back and removes the desktop entry that starts a program at login. Writing puts
 * two layers on the command, argument quoting first and string escaping second; reading takes them
 * off in the opposite order. The two directions must be changed together, or a stored command no
 * longer comes back as it was given.
 */
#include "platform/autorun.h"

#include "platform/filewriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qvplatform {

namespace {

const QString kExecKey = QStringLiteral("Exec=");

bool isExecSpecial(QChar c) {
  return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
         c == QLatin1Char('\\');
}

// Doubles '%' because a single one would start a field code. The argument a$5% becomes "a\$5%%",
// quotes included.
QString quoteArgument(const QString &arg) {
  QString out = QStringLiteral("\"");
  for (const QChar c : arg) {
    if (isExecSpecial(c))
      out += QLatin1Char('\\');
    out += c;
    if (c == QLatin1Char('%'))
      out += c;
  }
  return out + QLatin1Char('"');
}

// The outer layer. Backslashes are doubled first; done last, that step would also double the ones
// just put in for line breaks. The quoted "a\$5" becomes "a\\$5".
QString escapeString(const QString &text) {
  QString out = text;
  return out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
      .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

// Works in one pass, so an escaped backslash followed by n stays a backslash and an n instead of
// turning into a line break. An unknown escape yields its second character, and a lone backslash
// at the end is kept.
QString unescapeString(const QString &text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
      const QChar n = text[++i];
      out += n == QLatin1Char('s')   ? QLatin1Char(' ')
             : n == QLatin1Char('n') ? QLatin1Char('\n')
             : n == QLatin1Char('t') ? QLatin1Char('\t')
             : n == QLatin1Char('r') ? QLatin1Char('\r')
                                     : n;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits an Exec value into arguments; nothing on an unterminated quote.
std::optional<QStringList> splitExec(const QString &exec) {
  QStringList args;
  QString current;
  bool inQuotes = false;
  bool haveArg = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    // Only the four characters that quoteArgument escapes lose their backslash here; before any
    // other character it is kept as text.
    if (inQuotes && c == QLatin1Char('\\') && i + 1 < exec.size() && isExecSpecial(exec[i + 1])) {
      current += exec[++i];
    } else if (c == QLatin1Char('"')) {
      inQuotes = !inQuotes;
      // Marks an argument even when nothing stands between the quotes, so "" survives as an empty
      // argument.
      haveArg = true;
    } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec[i + 1] == c) {
      current += exec[++i];
    } else if (c == QLatin1Char(' ') && !inQuotes) {
      if (haveArg)
        args << current;
      current.clear();
      haveArg = false;
    } else {
      current += c;
      haveArg = true;
    }
  }
  // An open quote means the end of the last argument is unknown, so no part of the command is
  // returned.
  if (inQuotes)
    return std::nullopt;
  if (haveArg)
    args << current;
  return args;
}

} // namespace

AutoRun::AutoRun(const QString &name)
    : m_name(name), m_file(autostartFolder() + QLatin1Char('/') + name + ".desktop") {}

QString AutoRun::autostartFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/autostart");
}

std::optional<QStringList> AutoRun::command() const {
  QFile f(m_file);
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  std::optional<QStringList> result;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  for (const QString &raw : lines) {
    const QString line = raw.trimmed();
    // Checked on each line, so the mark also voids an Exec line read earlier.
    if (line.compare(QLatin1String("Hidden=true"), Qt::CaseInsensitive) == 0)
      return std::nullopt;
    if (line.startsWith(kExecKey))
      result = splitExec(unescapeString(line.mid(kExecKey.size())));
  }
  if (result && result->isEmpty())
    return std::nullopt;
  return result;
}

QString desktopExecValue(const QString &program, const QStringList &arguments) {
  QStringList quoted{quoteArgument(program)};
  for (const QString &arg : arguments)
    quoted << quoteArgument(arg);
  return escapeString(quoted.join(QLatin1Char(' ')));
}

bool AutoRun::set(const QString &program, const QStringList &arguments) {
  if (program.isEmpty() || !QDir().mkpath(autostartFolder()))
    return false;
  // The name is escaped as well, so a line break in it cannot add a key to the entry.
  const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                        escapeString(m_name) + QLatin1Char('\n') + kExecKey +
                        desktopExecValue(program, arguments) +
                        QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  return WriteFileAtomically(m_file, entry.toUtf8());
}

bool AutoRun::clear() {
  return !QFileInfo::exists(m_file) || QFile::remove(m_file);
}

} // namespace qvplatform
