// The archive unpacker: any bytes unpack into a fresh target or change
// nothing; nothing ever lands outside the target.
#include "fuzzenv.h"

#include "desktop/qvextract7z.h"

#include <QDir>
#include <QFile>

namespace {

QStringList Entries(const QString &AFolder) {
  return QDir(AFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                 QDir::System);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString root = qvfuzz::PrivateFolder() + QStringLiteral("run/");
  QDir(root).removeRecursively();
  if (!QDir().mkpath(root + QStringLiteral("target")))
    qvfuzz::Finding("cannot make the target");
  QFile file(root + QStringLiteral("pack.7z"));
  if (!file.open(QIODevice::WriteOnly) || file.write(qvfuzz::Bytes(data, size)) != qint64(size))
    qvfuzz::Finding("cannot write the input file");
  file.close();

  TExtract7Z job;
  job.ArchiveFile = file.fileName();
  job.ExtractDir = root + QStringLiteral("target");
  const int32_t code = Extract7ZArchive(job, false);
  if (Entries(root) != QStringList({"pack.7z", "target"}))
    qvfuzz::Finding("an entry landed outside the target");
  if (code != extractOK && !Entries(job.ExtractDir).isEmpty())
    qvfuzz::Finding("a failed archive changed the target");
  return 0;
}
