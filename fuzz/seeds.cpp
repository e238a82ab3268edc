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

// An own export file of a note without a body and with one attachment.
bool WriteOwnFile(const QString &AFolder) {
  const QString path = AFolder + "/note.quivet";
  QFile::remove(path);
  const QByteArray ini = "[note]\r\nid=1\r\nname=Trip\r\ntags=a,b\r\nattachs=1\r\n"
                         "created=1300000000123\r\nupdated=1400000000456\r\n"
                         "source=https://example.com/\r\n"
                         "[attach1]\r\nid=2\r\nname=a.txt\r\nsize=4\r\nfile=a.txt\r\n";
  try {
    TSFDSFileWriter writer(path);
    writer.OpenStream(QStringLiteral("a.txt"));
    writer.Write("data", 4);
    writer.OpenStream(QStringLiteral("note.ini"));
    writer.Write(ini.constData(), ini.size());
    writer.Close();
    return true;
  } catch (const ESFDSException &) {
    return false;
  }
}

// A mail as the clipper's target reads it: fields split at NUL bytes.
bool WriteMail(const QString &AFolder) {
  QFile file(AFolder + "/mail");
  const QByteArray mail("Re: plan\0<p>body &amp; more</p>\0a.txt\0data\0a.txt\0other", 54);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(mail) == mail.size();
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
  for (const char *target : {"fuzz_archive", "fuzz_exportfile", "fuzz_mailexchange",
                             "fuzz_import_quivetv1", "fuzz_mailclipper"})
    QDir().mkpath(root + "/" + target);
  const bool ok =
      WriteArchives(root + "/fuzz_archive") && WriteExportFile(root + "/fuzz_exportfile") &&
      WriteMailExchangeFile(root + "/fuzz_mailexchange") &&
      WriteOwnFile(root + "/fuzz_import_quivetv1") && WriteMail(root + "/fuzz_mailclipper");
  if (!ok)
    std::fprintf(stderr, "qvfuzz_seeds: a seed could not be written\n");
  return ok ? 0 : 1;
}
