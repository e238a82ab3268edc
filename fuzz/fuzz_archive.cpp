// The archive unpacker: any bytes are checked in test mode, then unpacked
// into a fresh target four folders below the private folder.  Checks:
// nothing ever lands outside the target, up to the private folder;
// test mode changes nothing at all; an archive that test mode refuses is
// refused by the real run too; a failed run leaves the target empty.
#include "fuzzenv.h"

#include "desktop/qvextract7z.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

const QString TargetPath = QStringLiteral("run/a/b/target");

// Every path below ARoot, relative to it.
QStringList Tree(const QString &ARoot) {
  QStringList paths;
  QDirIterator it(ARoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    paths << QDir(ARoot).relativeFilePath(it.next());
  paths.sort();
  return paths;
}

const QStringList &Untouched() {
  static const QStringList paths = {"run", "run/a", "run/a/b", TargetPath, "run/pack.7z"};
  return paths;
}

int32_t Run(bool ATestMode) {
  TExtract7Z job;
  job.ArchiveFile = qvfuzz::PrivateFolder() + QStringLiteral("run/pack.7z");
  job.ExtractDir = qvfuzz::PrivateFolder() + TargetPath;
  const int32_t code = Extract7ZArchive(job, ATestMode);
  for (const QString &path : Tree(qvfuzz::PrivateFolder()))
    if (!Untouched().contains(path) && !path.startsWith(TargetPath + u'/'))
      qvfuzz::Finding("an entry landed outside the target");
  return code;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString root = qvfuzz::PrivateFolder();
  QDir(root + QStringLiteral("run")).removeRecursively();
  if (!QDir().mkpath(root + TargetPath))
    qvfuzz::Finding("cannot make the target");
  QFile file(root + QStringLiteral("run/pack.7z"));
  if (!file.open(QIODevice::WriteOnly) || file.write(qvfuzz::Bytes(data, size)) != qint64(size))
    qvfuzz::Finding("cannot write the input file");
  file.close();

  const int32_t testCode = Run(true);
  if (Tree(root) != Untouched())
    qvfuzz::Finding("test mode changed the folders");
  const int32_t code = Run(false);
  if (testCode != extractOK && code == extractOK)
    qvfuzz::Finding("an archive test mode refused was unpacked");
  if (code != extractOK && Tree(root) != Untouched())
    qvfuzz::Finding("a failed archive changed the target");
  return 0;
}
