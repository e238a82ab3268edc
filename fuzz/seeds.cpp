// Writes the seeds of the binary formats, whose test fixtures are made in
// code: 7z archives with the tests' archive writer, an export file with the
// container's own writer and a mail exchange file with its writer.  Called
// by gather_seeds.py with the corpus folder.
#include "exchange/quivet_mailexchangefile.h"
#include "exchange/sfds.h"
#include "exchange/sfds_streamingutils.h"

#include "testarchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool WriteArchives(const QString &AFolder) {
  using qvtest::ArchiveItem;
  return qvtest::writeArchive(AFolder + "/files.7z",
                              {{"d", {}, ArchiveItem::Folder},
                               {"d/a.txt", "bee"},
                               {"ro.txt", "read only", ArchiveItem::File, 1500000000, 0444}}) &&
         qvtest::writeArchive(AFolder + "/one.7z", {{"f", "bytes"}});
}

bool WriteExportFile(const QString &AFolder) {
  const QString path = AFolder + "/two-entries.sfds";
  QFile::remove(path);
  try {
    TSFDSFileWriter writer(path);
    writer.OpenStream(QStringLiteral("note.xml"), 0, QStringLiteral("extra"), 1);
    writer.Write("<note>n</note>", 14);
    writer.OpenStream(QStringLiteral("files/a.bin"));
    writer.Write("\0\1\2\3", 4);
    writer.Close();
    return true;
  } catch (const ESFDSException &) {
    return false;
  }
}

bool WriteMailExchangeFile(const QString &AFolder) {
  QFile file(AFolder + "/mail.xml");
  const QByteArray xml = WriteMailExchangeXml(
      {QStringLiteral("Topic & <more>"), QStringLiteral("<p>body</p>"), {"a.txt", "b (2).pdf"}});
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvfuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  const QString root = QFile::decodeName(argv[1]);
  for (const char *target : {"fuzz_archive", "fuzz_exportfile", "fuzz_mailexchange"})
    QDir().mkpath(root + "/" + target);
  const bool ok = WriteArchives(root + "/fuzz_archive") &&
                  WriteExportFile(root + "/fuzz_exportfile") &&
                  WriteMailExchangeFile(root + "/fuzz_mailexchange");
  if (!ok)
    std::fprintf(stderr, "qvfuzz_seeds: a seed could not be written\n");
  return ok ? 0 : 1;
}
