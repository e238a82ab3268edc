// The sweep of an account's object folders; design in tobjectfilesweep.h.
#include "base/store/tobjectfilesweep.h"

#include "base/db/heldtempfile.h"
#include "base/db/quivet_datafilestorage.h"
#include "base/settings/quivet_folders.h"
#include "platform/folderentries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {

// The leading decimal number of a name; -1 when it has none.
int64_t LeadingObjectID(const char *AName) {
  int64_t value = -1;
  for (const char *c = AName; *c >= '0' && *c <= '9' && value < INT32_MAX; ++c)
    value = std::max<int64_t>(value, 0) * 10 + (*c - '0');
  return value;
}

// The id of a file named "<decimal id><one of AExtensions>"; nullopt for
// any other name (a copy, a file a person put there, a writer's file).
std::optional<int32_t> ObjectFileID(const QString &AName, const char *const (&AExtensions)[2]) {
  for (const char *ext : AExtensions) {
    const QLatin1String extension(ext ? ext : "");
    if (!ext || !AName.endsWith(extension))
      continue;
    const QStringView digits = QStringView(AName).chopped(extension.size());
    if (digits.isEmpty() || digits.size() > 10 || digits.front() == u'0' ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
      return std::nullopt;
    const qint64 id = digits.toLongLong();
    if (id > INT32_MAX)
      return std::nullopt;
    return int32_t(id);
  }
  return std::nullopt;
}

// One object folder and the rows that name its files.
struct TSweptFolder {
  const char *Name;
  const char *Extensions[2];
  const TNamedObjects &Rows;
};

void SweepFolder(const QString &AFolder, const TSweptFolder &AKind, TObjectFileSweepCount &ACount) {
  QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QString name = it.fileName();
    if (QVIsWriterTempName(name)) {
      ACount.WriterLeftovers += RemoveUnheldFile(it.filePath()) ? 1 : 0;
      continue;
    }
    const std::optional<int32_t> id = ObjectFileID(name, AKind.Extensions);
    if (!id || *id > AKind.Rows.Through || AKind.Rows.Named(*id))
      continue;
    // unlink(2) removes a symbolic link itself, never what it points at.
    if (::unlink(QFile::encodeName(it.filePath()).constData()) == 0)
      ++ACount.Unnamed;
  }
}

} // namespace

// A load reads its rows in id order: checking costs one pass where sorting
// sorted ids cost many.
void TNamedObjects::Seal() {
  if (!std::is_sorted(IDs.begin(), IDs.end()))
    std::sort(IDs.begin(), IDs.end());
}

bool TNamedObjects::Named(int32_t AID) const {
  return std::binary_search(IDs.begin(), IDs.end(), AID);
}

std::optional<int32_t> LargestObjectFileID(const QString &AFolder, int32_t AFromID) {
  const QByteArray folder = QFile::encodeName(AFolder);
  // Bucket folders are named by their number in hexadecimal.
  const int64_t first =
      TQVBaseAppPath::ObjectShardFolder(AFromID).chopped(1).toLongLong(nullptr, 16);
  std::vector<QByteArray> buckets;
  const bool listed = qvplatform::forEachFolderEntry(folder, [&](const char *AName) {
    bool ok = false;
    const int64_t bucket = QByteArray(AName).toLongLong(&ok, 16);
    if (ok && bucket >= first)
      buckets.push_back(folder + '/' + AName);
  });
  if (!listed)
    return std::nullopt;
  int64_t largest = 0;
  for (const QByteArray &bucket : buckets) {
    const bool read = qvplatform::forEachFolderEntry(
        bucket, [&](const char *AName) { largest = std::max(largest, LeadingObjectID(AName)); });
    if (!read && errno != ENOTDIR)
      return std::nullopt;
  }
  return int32_t(std::min<int64_t>(largest, INT32_MAX));
}

bool HasSetAsideDatabase(const QString &ADataPath) {
  return !QDir(ADataPath + QStringLiteral("Data"))
              .entryList({QStringLiteral("Quivet.db.damaged-*")}, QDir::Files | QDir::Hidden)
              .isEmpty();
}

TObjectFileSweepCount SweepObjectFiles(const TObjectFileSweep &ASweep) {
  const TSweptFolder folders[] = {
      {"Notes", {".db", ".up"}, ASweep.Notes},
      {"Files", {".db", nullptr}, ASweep.Attachs},
      {"Thumbs", {".bmp", nullptr}, ASweep.Attachs},
  };
  TObjectFileSweepCount count;
  for (const TSweptFolder &folder : folders)
    SweepFolder(ASweep.DataPath + QLatin1String(folder.Name), folder, count);
  return count;
}
