// The machine's identity, standing in for the identity library that fills a
// 256-byte buffer with a NUL-terminated text.
//
// The text is derived from /etc/machine-id and never shows it: the id is
// hashed with a constant of this program (as machine-id(5) asks of
// applications), and the hash is expanded by counter-mode SHA-256 until the
// buffer is full: 255 lower-case hex digits and the terminating NUL.  The
// same machine therefore always gives the same text, and another program
// hashing the same file gets an unrelated one.
//
// Without /etc/machine-id (containers, odd systems) a random seed of 32 hex
// digits is made once and kept in $XDG_CONFIG_HOME/Quivet/machine-seed
// (0600), so the id is at least stable for this user.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

namespace qvplatform {

class MachineId {
public:
  using Buffer = std::array<char, 256>;

  // The identity of this machine, reading the standard files.
  MachineId();
  // Explicit sources, for tests.
  MachineId(QString machineIdFile, QString seedFile);

  static QString defaultSeedFile();

  // Fills all 256 bytes: the identity text and its NUL.  Returns 0, or -1
  // when no source could be read or made (the buffer is then all zero).
  int fill(Buffer &buffer) const;
  // The identity text; empty on failure.
  QString text() const;

private:
  QByteArray seed() const;

  QString m_machineIdFile;
  QString m_seedFile;
};

} // namespace qvplatform
