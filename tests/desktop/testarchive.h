// Writing 7z archives for the tests with libarchive's own 7z writer, so
// fixtures can hold what no honest archiver makes ("..", absolute paths,
// links).
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace qvtest {

struct ArchiveItem {
  enum Kind { File, Folder, Symlink };
  QString path;
  QByteArray data; // file bytes, or the link's target for links
  Kind kind = File;
  qint64 mtime = 1600000000; // seconds since the epoch
  int perm = 0644;
};

// Writes the items as a 7z archive with stored (uncompressed) data, so a
// test can find a file's bytes in the archive and damage them.
bool writeArchive(const QString &file, const std::vector<ArchiveItem> &items);

// Flips one byte of `needle`'s first occurrence in the file.
bool damageFile(const QString &file, const QByteArray &needle);

QByteArray readAll(const QString &file);
bool writeAll(const QString &file, const QByteArray &bytes);

} // namespace qvtest
