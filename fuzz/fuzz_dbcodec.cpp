// The encrypted database codec: any bytes as a keyed database file, opened
// read-only through the codec's VFS with the key and read whole by SQLite
// (the schema and an integrity check, which visits every page).  A file
// that begins with SQLite's header text is taken as the clear database and
// encrypted page by page with the key first, so that the pages SQLite reads
// decrypt to what the input chose; any other file is taken as it is on
// disk.  Checks: every page transform decrypts back to its clear bytes, by
// the one-shot and the cached decrypter alike.
#include "fuzzenv.h"

#include "base/db/sqlite3codec.h"
#include "base/db/sqlite3wrap.h"

#include <QFile>

#include <sqlite3.h>

#include <cstring>

namespace {

// The key of the keyed fixture database of the codec's tests.
constexpr char Password[] = "{5C82E0D7-B4F9-4E61-8D25-3FA0C7E94B68}";
constexpr char HeaderText[] = "SQLite format 3";

TCodecKey DatabaseKey() {
  return CodecPasswordKey(Password, sizeof(Password) - 1);
}

// The page size a clear header declares; 4096 when it declares none.
qsizetype PageSizeOf(const QByteArray &AClear) {
  const int declared = AClear.size() < 18 ? 0 : (uint8_t(AClear[16]) << 8) | uint8_t(AClear[17]);
  const int size = declared == 1 ? 65536 : declared;
  return size >= 512 && (size & (size - 1)) == 0 ? size : 4096;
}

// Encrypts every page of AClear (a short last page on its whole 16-byte
// blocks), checking that each decrypts back.
QByteArray EncryptPages(const QByteArray &AClear) {
  const TCodecKey key = DatabaseKey();
  const qsizetype pageSize = PageSizeOf(AClear);
  QByteArray file = AClear;
  auto *bytes = reinterpret_cast<uint8_t *>(file.data());
  for (qsizetype at = 0; at < file.size(); at += pageSize) {
    const uint32_t page = uint32_t(at / pageSize + 1);
    const size_t length = size_t(std::min(pageSize, file.size() - at) & ~qsizetype(15));
    const auto *clear = reinterpret_cast<const uint8_t *>(AClear.constData() + at);
    CodecEncryptPage(key, page, clear, bytes + at, length);
    QByteArray back(qsizetype(length), Qt::Uninitialized);
    auto *backBytes = reinterpret_cast<uint8_t *>(back.data());
    TCodecPageDecrypter(key, page).Decrypt(bytes + at, backBytes, length);
    if (std::memcmp(backBytes, clear, length) != 0)
      qvfuzz::Finding("a page does not decrypt back to its clear bytes");
    std::memcpy(backBytes, bytes + at, length);
    CodecDecryptPage(key, page, backBytes, length);
    if (std::memcmp(backBytes, clear, length) != 0)
      qvfuzz::Finding("the one-shot decryption differs from the cached one");
  }
  return file;
}

void StepAll(TSQLite3Database &ADb, const QString &ASQL) {
  const std::unique_ptr<TSQLite3Statement> statement = ADb.Prepare(ASQL);
  while (statement->Step() == SQLITE_ROW)
    statement->ColumnText(0);
}

void ReadDatabase(const QString &AFile) {
  TSQLite3Database db;
  try {
    if (!db.Open(AFile, SQLITE_OPEN_READONLY, Password, int(sizeof(Password) - 1)))
      return;
    StepAll(db, QStringLiteral("SELECT sql FROM sqlite_master;"));
    StepAll(db, QStringLiteral("PRAGMA integrity_check;"));
  } catch (const ESQLite3Error &) {
    // A file the codec or SQLite refuses: what bad bytes must give.
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray input = qvfuzz::Bytes(data, size);
  if (input.startsWith(QByteArray::fromRawData(HeaderText, sizeof(HeaderText))))
    input = EncryptPages(input);
  const QString file = qvfuzz::PrivateFolder() + QStringLiteral("input.db");
  QFile::remove(file + QStringLiteral("-journal"));
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(input) != input.size())
    qvfuzz::Finding("cannot write the input file");
  out.close();
  ReadDatabase(file);
  return 0;
}
