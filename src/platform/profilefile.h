// Reading an ini file the way the Windows profile API reads one
// (GetPrivateProfileString): "[section]" lines open a section, "key=value"
// lines give values, and a value is looked up by section and key.
//
// Rules kept from that API:
//   1. Section and key names compare without regard to case; names and
//      values are trimmed of surrounding blanks.
//   2. A value wrapped in a matching pair of quotes (" or ') loses them.
//   3. The first section of a name and the first key of a name in it win;
//      lines that are neither (comments, blank lines) are ignored.
//
// The file is UTF-8 text (a byte-order mark is skipped).  A file that is not
// valid UTF-8, or is larger than MaxProfileFileBytes, is refused with an
// error instead of being read as garbage.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace qvplatform {

class ProfileFile {
public:
  static constexpr qint64 MaxProfileFileBytes = 1024 * 1024;

  // Reads the whole file; false, with errorString() set and no values, when
  // it cannot be read or is not UTF-8 text.
  bool load(const QString &fileName);

  // The value, or an empty text when the section or the key is missing.
  QString value(const QString &section, const QString &key) const;
  // The sections that a lookup reaches, in file order, lower case.
  QStringList sections() const { return m_sectionOrder; }
  // The keys of a section in file order, lower case; empty when it is missing.
  QStringList keys(const QString &section) const;

  QString errorString() const { return m_error; }

private:
  void parse(const QString &text);

  QHash<QString, QHash<QString, QString>> m_sections;
  QStringList m_sectionOrder;
  QHash<QString, QStringList> m_keyOrder;
  QString m_error;
};

} // namespace qvplatform
