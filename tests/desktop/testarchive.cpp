/*
 * Builds small 7z files from in-memory items through libarchive, and gives the tests whole-file
 * reads, writes and one-byte damage. The libarchive results gather in one ok flag, so after an
 * error no further item is added, but the writer is still closed and freed. The damage helper
 * reads the whole file, changes it in memory and writes it back.
 */
#include "testarchive.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

namespace qvtest {

bool writeArchive(const QString &file, const std::vector<ArchiveItem> &items) {
  archive *a = archive_write_new();
  bool ok = archive_write_set_format_7zip(a) == ARCHIVE_OK &&
            archive_write_set_format_option(a, "7zip", "compression", "store") == ARCHIVE_OK &&
            archive_write_open_filename(a, QFile::encodeName(file).constData()) == ARCHIVE_OK;
  for (const ArchiveItem &item : items) {
    if (!ok)
      break;
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, item.path.toUtf8().constData());
    archive_entry_set_mtime(e, item.mtime, 0);
    archive_entry_set_perm(e, item.perm);
    switch (item.kind) {
    case ArchiveItem::File:
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_size(e, item.data.size());
      break;
    case ArchiveItem::Folder:
      archive_entry_set_filetype(e, AE_IFDIR);
      break;
    case ArchiveItem::Symlink:
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, item.data.constData());
      break;
    }
    ok = archive_write_header(a, e) == ARCHIVE_OK;
    // Folders and links are complete with their header. A short write fails as well as a negative
    // result, since both differ from the item's size.
    if (ok && item.kind == ArchiveItem::File && !item.data.isEmpty())
      ok = archive_write_data(a, item.data.constData(), size_t(item.data.size())) ==
           la_ssize_t(item.data.size());
    archive_entry_free(e);
  }
  // The close stands first in the expression so that it runs even when ok is already false.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

QByteArray readAll(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &file, const QByteArray &bytes) {
  QFile f(file);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool damageFile(const QString &file, const QByteArray &needle) {
  QByteArray bytes = readAll(file);
  const qsizetype at = bytes.indexOf(needle);
  if (at < 0)
    return false;
  // XOR with a nonzero value always changes the byte: 'a' (0x61) becomes '4' (0x34).
  bytes[at] = char(bytes[at] ^ 0x55);
  return writeAll(file, bytes);
}

} // namespace qvtest
