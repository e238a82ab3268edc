// The registry the Windows code reads and writes (HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER under `Software\Quivet\`), kept in two ini files.
//
//   machine scope  <first folder of $XDG_CONFIG_DIRS>/Quivet/registry.ini
//                  ($XDG_CONFIG_DIRS defaults to /etc/xdg)
//   user scope     $XDG_CONFIG_HOME/Quivet/registry.ini
//
// File layout: one section per key, one line per value:
//
//   [Software\Quivet]
//   AppDataPath=/home/ann/Quivet
//
// Key and value names compare without regard to case, as registry names do.
// In a value, "\\", "\n" and "\r" stand for a backslash, a line feed and a
// carriage return, so every value stays on one line.
//
// Reading looks in the machine file first and then in the user file, the
// order in which the program reads HKLM and then HKCU.  A write to the
// machine scope goes to the user file when the machine file cannot be
// written (an ordinary user cannot write /etc/xdg), so a later read still
// finds the value.
//
// Invariants:
//   1. A file is replaced whole through a temporary file and a rename, so a
//      crash leaves either the old or the new file, never a mix.
//   2. Lines this class does not understand (comments, foreign entries) are
//      written back unchanged; a write changes only the one value line.
//   3. The user file is mode 0600 in a 0700 folder; the machine file is 0644
//      because every user of the machine reads it.
#pragma once

#include <QString>

#include <optional>

namespace qvplatform {

class Registry {
public:
  enum class Scope { Machine, User };

  // The two files of this user.
  Registry();
  // Explicit files, for tests and tools.
  Registry(QString machineFile, QString userFile);

  static QString defaultMachineFile();
  static QString defaultUserFile();

  // The value `name` of `key` (for example "Software\\Quivet\\"), machine
  // scope first; nothing when neither file has it.
  std::optional<QString> read(const QString &key, const QString &name) const;
  // The value in one scope's file only.
  std::optional<QString> read(Scope scope, const QString &key, const QString &name) const;

  // Stores the value; a machine-scope write falls back to the user file.
  // False, with errorString() set, when the names are not usable or no file
  // could be written; the files are then as they were.
  bool write(Scope scope, const QString &key, const QString &name, const QString &value);

  // Removes the key, its values and every key below it from one scope's
  // file; true when the file no longer holds them (a missing key included).
  bool removeKey(Scope scope, const QString &key);

  QString errorString() const { return m_error; }

private:
  bool writeFile(const QString &file, bool machine, const QString &section, const QString &name,
                 const QString &value);

  QString m_machineFile;
  QString m_userFile;
  QString m_error;
};

} // namespace qvplatform
