// Reading an ini file the way the profile API does; see profilefile.h.
#include "platform/profilefile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

namespace qvplatform {

namespace {

// The size test keeps a lone quote, which is both first and last character, as it is. Only one
// pair is removed, so ''a'' becomes 'a'.
QString Unquoted(const QString &AValue) {
  if (AValue.size() >= 2 && (AValue.front() == u'"' || AValue.front() == u'\'') &&
      AValue.back() == AValue.front())
    return AValue.mid(1, AValue.size() - 2);
  return AValue;
}

bool IsSectionLine(const QString &ALine) {
  return ALine.startsWith(u'[') && ALine.endsWith(u']');
}

} // namespace

bool ProfileFile::load(const QString &fileName) {
  // Cleared before anything can fail, so a failed load leaves no values from an earlier one.
  m_sections.clear();
  m_sectionOrder.clear();
  m_keyOrder.clear();
  m_error.clear();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    m_error = QStringLiteral("%1 cannot be read: %2").arg(fileName, file.errorString());
    return false;
  }
  // Asks for one byte more than allowed: getting all 1048577 bytes proves the file too large
  // without reading the rest of it.
  const QByteArray bytes = file.read(MaxProfileFileBytes + 1);
  if (bytes.size() > MaxProfileFileBytes) {
    m_error = QStringLiteral("%1 is larger than %2 bytes").arg(fileName).arg(MaxProfileFileBytes);
    return false;
  }
  QStringDecoder decoder(QStringConverter::Utf8);
  // The decoder returns a lazy object, and storing it as a QString is what runs the conversion.
  // With auto here, hasError() would be asked before any byte was decoded.
  const QString text = decoder(bytes);
  if (decoder.hasError()) {
    m_error = QStringLiteral("%1 is not UTF-8 text").arg(fileName);
    return false;
  }
  parse(text);
  return true;
}

void ProfileFile::parse(const QString &text) {
  // Lines before the first section, and the lines of a repeated section,
  // belong to no section that a lookup can reach.
  QString section;
  bool reading = false;
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  for (const QString &raw : lines) {
    const QString line = raw.trimmed();
    if (IsSectionLine(line)) {
      section = line.mid(1, line.size() - 2).trimmed().toLower();
      // Names are compared in lower case, so after [a] a later [A] counts as a repeat and its keys
      // are skipped.
      reading = !m_sections.contains(section);
      if (reading) {
        m_sections.insert(section, {});
        m_sectionOrder.append(section);
      }
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // An index of 0 is a line that starts with the equals sign, whose key would be empty.
    if (!reading || equals <= 0)
      continue;
    QHash<QString, QString> &values = m_sections[section];
    const QString key = line.left(equals).trimmed().toLower();
    if (!values.contains(key)) {
      // Only the first equals sign splits, so a=b=c gives the value b=c. Trimming comes before
      // unquoting, so blanks inside the quotes survive.
      values.insert(key, Unquoted(line.mid(equals + 1).trimmed()));
      m_keyOrder[section].append(key);
    }
  }
}

// Folds both names exactly as parse() stored them; a change to one side alone would make lookups
// miss.
QString ProfileFile::value(const QString &section, const QString &key) const {
  const auto found = m_sections.constFind(section.trimmed().toLower());
  if (found == m_sections.constEnd())
    return {};
  return found->value(key.trimmed().toLower());
}

QStringList ProfileFile::keys(const QString &section) const {
  return m_keyOrder.value(section.trimmed().toLower());
}

} // namespace qvplatform
