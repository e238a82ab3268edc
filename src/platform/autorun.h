// Starting the program with the user's desktop session, standing in for the
// value under HKCU\...\CurrentVersion\Run: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<name>.desktop.
//
// The command is kept as a program and its arguments and written into the
// entry's Exec line with the quoting of the desktop entry format (each
// argument in double quotes, with '"', '`', '$' and '\' escaped, '%' doubled,
// then the string-level escaping of backslashes), so a path with blanks or
// special characters survives the round trip and is never split by a shell.
// An entry marked Hidden=true counts as absent, as the desktop treats it.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qvplatform {

// The value of a desktop entry's Exec key that runs program with arguments,
// quoted and escaped as above (field codes such as %F are the caller's to
// append).
QString desktopExecValue(const QString &program, const QStringList &arguments);

class AutoRun {
public:
  // The entry named `name` in the user's autostart folder.
  explicit AutoRun(const QString &name);

  static QString autostartFolder();

  // The program and arguments the entry starts; nothing when there is no
  // usable entry.
  std::optional<QStringList> command() const;
  // Writes the entry (through a temporary file and a rename).
  bool set(const QString &program, const QStringList &arguments);
  // Removes the entry; true when none is left.
  bool clear();

  QString fileName() const { return m_file; }

private:
  QString m_name;
  QString m_file;
};

} // namespace qvplatform
