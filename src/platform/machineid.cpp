/*
 * Turns a seed into a fixed-length hex text. fill() asks seed(), which prefers the machine id
 * file, then the stored seed file, and makes a new seed only when both give nothing; expand() then
 * stretches the seed by hashing. text() goes through fill(), so both give the same digits. Nothing
 * is cached, so each call reads the files again.
 */
#include "platform/machineid.h"

#include "platform/filewriters.h"
#include "platform/knownfolders.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>

namespace qvplatform {

namespace {

// Goes into every hash, so changing one byte of it changes the identity of every machine.
const QByteArray kDomain = QByteArrayLiteral("Quivet machine identity v1");

QByteArray readTrimmed(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.read(4096).trimmed();
}

QByteArray makeSeed(const QString &path) {
  if (!KnownFolders::ensurePrivateDir(QFileInfo(path).path()))
    return {};
  std::array<quint32, 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray seed =
      QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)).toHex();
  // A seed that could not be stored is dropped, because the next call would make a different one
  // and the identity would change.
  return WriteFileAtomically(path, seed) ? seed : QByteArray();
}

// Counter-mode expansion: block i = SHA-256(domain, i, seed).
QByteArray expand(const QByteArray &seed, qsizetype hexDigits) {
  QByteArray hex;
  // One block gives 64 digits, so the 255 digits that fill() asks for take four blocks (256
  // digits) and the last digit is cut off.
  for (quint8 counter = 0; hex.size() < hexDigits; ++counter) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(kDomain);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(&counter), 1));
    hash.addData(seed);
    hex += hash.result().toHex();
  }
  return hex.left(hexDigits);
}

} // namespace

MachineId::MachineId() : MachineId(QStringLiteral("/etc/machine-id"), defaultSeedFile()) {}

MachineId::MachineId(QString machineIdFile, QString seedFile)
    : m_machineIdFile(std::move(machineIdFile)), m_seedFile(std::move(seedFile)) {}

QString MachineId::defaultSeedFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Quivet/machine-seed");
}

QByteArray MachineId::seed() const {
  const QByteArray machine = readTrimmed(m_machineIdFile);
  if (!machine.isEmpty())
    return machine;
  const QByteArray stored = readTrimmed(m_seedFile);
  return stored.isEmpty() ? makeSeed(m_seedFile) : stored;
}

int MachineId::fill(Buffer &buffer) const {
  buffer.fill('\0');
  const QByteArray s = seed();
  if (s.isEmpty())
    return -1;
  // One digit fewer than the buffer holds, so the zero written above stays in the last byte and
  // ends the text.
  const QByteArray hex = expand(s, static_cast<qsizetype>(buffer.size()) - 1);
  std::copy(hex.cbegin(), hex.cend(), buffer.begin());
  return 0;
}

QString MachineId::text() const {
  Buffer buffer;
  if (fill(buffer) != 0)
    return QString();
  return QString::fromLatin1(buffer.data());
}

} // namespace qvplatform
