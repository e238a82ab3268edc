// The data-file container of every note body and attachment: any bytes as
// such a file are read whole (QVReadDataFile) or refused with an error.
// Checks: a file that reads whole reads the same through the stream reader
// in small pieces, again after a seek back to its start, and its size is
// the one its header declares; the content written as a new container with
// the same type and flag reads back the same.
#include "fuzzenv.h"

#include "base/db/quivet_datafilestorage.h"

#include <QFile>

namespace {

// Bounds what a compressed body of a few bytes may inflate to.
constexpr std::int64_t MaxContentBytes = 16 * 1024 * 1024;

QByteArray ReadInPieces(TQVDataReaderStream &AReader, std::int64_t APiece) {
  QByteArray all;
  QByteArray piece(APiece, Qt::Uninitialized);
  std::int64_t n = 0;
  while ((n = AReader.Read(piece.data(), APiece)) > 0)
    all.append(piece.constData(), n);
  if (n < 0)
    qvfuzz::Finding("a body that read whole is damaged when read in pieces");
  return all;
}

void CheckStreamReader(const QString &AFile, const TQVDataFileContent &AWhole) {
  TQVDataReaderStream reader(AFile);
  if (!reader.EnsureInitialized() || reader.Seek(0, TQVSeekOrigin::End) != AWhole.content.size() ||
      reader.ActualSize() != AWhole.content.size())
    qvfuzz::Finding("the stream reader's size differs from the whole read");
  const std::int64_t piece = 1 + AWhole.content.size() % 97;
  if (ReadInPieces(reader, piece) != AWhole.content)
    qvfuzz::Finding("the stream reader reads other bytes than the whole read");
  if (reader.Seek(0, TQVSeekOrigin::Begin) != 0 || ReadInPieces(reader, 4096) != AWhole.content)
    qvfuzz::Finding("a seek back to the start reads other bytes");
}

void CheckWrittenAgain(const QString &AFile, const TQVDataFileContent &AWhole) {
  QFile::remove(AFile);
  QString error;
  if (!QVWriteDataFile(AFile, AWhole.header.HeaderData.DataType, AWhole.content,
                       AWhole.header.HeaderData.EncryptFlag, &error))
    qvfuzz::Finding("content that was read cannot be written again");
  const TQVDataFileContent again = QVReadDataFile(AFile, MaxContentBytes);
  if (!again.ok() || again.content != AWhole.content ||
      again.header.HeaderData.DataType != AWhole.header.HeaderData.DataType ||
      again.header.HeaderData.EncryptFlag != AWhole.header.HeaderData.EncryptFlag)
    qvfuzz::Finding("a container written again reads back changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString file = qvfuzz::PrivateFolder() + QStringLiteral("input.db");
  QFile input(file);
  if (!input.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      input.write(qvfuzz::Bytes(data, size)) != qint64(size))
    qvfuzz::Finding("cannot write the input file");
  input.close();
  const TQVDataFileContent whole = QVReadDataFile(file, MaxContentBytes);
  if (!whole.ok()) {
    if (whole.errorText.isEmpty())
      qvfuzz::Finding("a refused file without an error");
    return 0;
  }
  CheckStreamReader(file, whole);
  CheckWrittenAgain(qvfuzz::PrivateFolder() + QStringLiteral("again.db"), whole);
  return 0;
}
