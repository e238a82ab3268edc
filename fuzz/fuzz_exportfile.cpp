// The own export file reader (TSFDSFileReader) in two modes, chosen by the
// first byte.  An input that begins with '.' (as the magic ".SFDS" does) is
// a container as it lies on disk: it is refused (ESFDSException) or every
// entry is read out.  Any other input lists entries, its fields split at
// NUL bytes: name, extra text (its first four bytes also the extra number)
// and bytes of each; they are written with the container's own writer, so
// that the reader's table, whose digest a mutation of a file on disk
// almost never keeps, is reached with names, sizes and values the input
// chose.  Checks, in both modes: the entries written again with the writer
// read back with the same names, attributes, extra values and bytes.
#include "fuzzenv.h"

#include "exchange/sfds.h"

#include <QBuffer>
#include <QFile>
#include <QList>
#include <QtEndian>

#include <vector>

namespace {

struct TEntry {
  QString Name;
  int32_t Attributes = 0;
  QString ExtraText;
  int32_t ExtraNumber = 0;
  QByteArray Bytes;
};

// The container's strings are UTF-8: a name comes back as its UTF-8 reads.
QString AsStored(const QString &AText) {
  return QString::fromUtf8(AText.toUtf8());
}

bool ReadsBackAs(const std::vector<TEntry> &AWritten, const std::vector<TEntry> &ARead) {
  if (AWritten.size() != ARead.size())
    return false;
  for (size_t i = 0; i < AWritten.size(); ++i) {
    const TEntry &w = AWritten[i], &r = ARead[i];
    if (AsStored(w.Name) != r.Name || w.Attributes != r.Attributes ||
        AsStored(w.ExtraText) != r.ExtraText || w.ExtraNumber != r.ExtraNumber ||
        w.Bytes != r.Bytes)
      return false;
  }
  return true;
}

std::vector<TEntry> EntriesOf(const QByteArray &AInput) {
  const QList<QByteArray> fields = AInput.split('\0');
  std::vector<TEntry> entries;
  for (qsizetype i = 0; i + 2 < fields.size() && entries.size() < 16; i += 3) {
    const QByteArray &extra = fields[i + 1];
    entries.push_back({QString::fromUtf8(fields[i]), int32_t(i), QString::fromUtf8(extra),
                       extra.size() >= 4 ? qFromLittleEndian<qint32>(extra.constData()) : 0,
                       fields[i + 2]});
  }
  return entries;
}

void WriteContainer(const QString &APath, const std::vector<TEntry> &AEntries) {
  QFile::remove(APath);
  try {
    TSFDSFileWriter writer(APath);
    for (const TEntry &entry : AEntries) {
      writer.OpenStream(entry.Name, entry.Attributes, entry.ExtraText, entry.ExtraNumber);
      if (writer.Write(entry.Bytes.constData(), entry.Bytes.size()) != entry.Bytes.size())
        qvfuzz::Finding("the writer did not take an entry's bytes");
    }
    writer.Close();
  } catch (const ESFDSException &) {
    qvfuzz::Finding("the writer refused entries");
  }
}

// Every entry of the container at APath; raises ESFDSException for one the
// reader does not trust.
std::vector<TEntry> ReadContainer(const QString &APath) {
  TSFDSFileReader reader(APath);
  std::vector<TEntry> entries;
  for (int i = 0; i < reader.FileCount(); ++i) {
    const SFDS_FileEntryRecord &record = reader.FileEntrys()[i];
    if (reader.FileEntrys().IndexOf(record.FileName) > i)
      qvfuzz::Finding("an entry's name finds a later entry");
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    if (reader.ExtractToStream(i, &bytes, false, false) != sfds::sfdsOK)
      continue;
    entries.push_back({record.FileName, record.FileAttributes, record.ExtraDataStr,
                       record.ExtraDataInt, bytes.data()});
  }
  return entries;
}

void CheckWrittenAgain(const std::vector<TEntry> &AEntries) {
  const QString again = qvfuzz::PrivateFolder() + QStringLiteral("again.sfds");
  WriteContainer(again, AEntries);
  try {
    if (!ReadsBackAs(AEntries, ReadContainer(again)))
      qvfuzz::Finding("entries written with the writer read back changed");
  } catch (const ESFDSException &) {
    qvfuzz::Finding("the reader refused a container the writer made");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray input = qvfuzz::Bytes(data, size);
  if (!input.startsWith('.')) {
    CheckWrittenAgain(EntriesOf(input));
    return 0;
  }
  const QString path = qvfuzz::PrivateFolder() + QStringLiteral("input.sfds");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
    qvfuzz::Finding("cannot write the input file");
  file.close();
  std::vector<TEntry> entries;
  try {
    entries = ReadContainer(path);
  } catch (const ESFDSException &) {
    return 0; // a refused container: what the reader must do with bad bytes
  }
  CheckWrittenAgain(entries);
  return 0;
}
