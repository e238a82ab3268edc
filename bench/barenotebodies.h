// The floor's share of storing downloaded note bodies: the work a bare
// program cannot do without when it keeps each body as the client's format
// and durability ask, and nothing else.
//
// For each body: the MD5 of its UTF-16LE text (the rows keep it), the text
// deflated whole at the container's level (libdeflate's zlib stream, as the
// container writes a body of this size) behind the container's 128-byte
// header, a file without a name made in the body's bucket folder
// (Notes/BBBB/N.db, the folder opened once) and the whole image put there in
// one write, and the log line a downloaded note leaves (one write(2) to an
// O_APPEND file under a shared flock).  Every 128 bodies, one batch: one
// syncfs(2), then each file linked under its name and each folder synced,
// on a thread of its own while the writer goes on (at most one batch of a
// writer in flight), as the client commits its batches off its download
// threads.  Anything that fails aborts: a floor that skipped its work would
// make every ratio lie.
#pragma once

#include "base/settings/quivet_folders.h"

#include "barecontainerfile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <libdeflate.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class TBareNoteBodies {
public:
  static constexpr size_t BatchSize = 128;

  // ANotesFolder: ".../Notes/" of a fresh data folder, shared by the
  // writers of one run; ALogFd: an O_APPEND log file.
  TBareNoteBodies(const QString &ANotesFolder, int ALogFd)
      : fNotesFolder(QFile::encodeName(ANotesFolder)), fLogFd(ALogFd),
        fCompressor(libdeflate_alloc_compressor(6)) {
    if (!fCompressor)
      std::abort();
  }
  ~TBareNoteBodies() {
    Commit();
    if (fCommitting.valid())
      fCommitting.get();
    for (const auto &[bucket, fd] : fFolders)
      ::close(fd);
    libdeflate_free_compressor(fCompressor);
  }
  TBareNoteBodies(const TBareNoteBodies &) = delete;
  TBareNoteBodies &operator=(const TBareNoteBodies &) = delete;

  // The body of the new note with local id AId: digested, made into a file
  // of the batch, logged.
  void Add(int64_t AId, const QString &ARemoteID, const QString &ATitle, const QString &AText) {
    const QByteArrayView image = Image(AText);
    const QString bucket = TQVBaseAppPath::ObjectShardFolder(AId);
    fBatch.push_back(barecontainer::WriteUnnamed(FolderOf(QFile::encodeName(bucket)), fImage,
                                                 size_t(image.size()),
                                                 QByteArray::number(AId) + ".db"));
    Log("Download New Note:", ARemoteID, ATitle);
    if (fBatch.size() == BatchSize)
      Commit();
  }

  // The container file of AText (its header and the text deflated), its
  // MD5 taken on the way; valid until the next call.
  QByteArrayView Image(const QString &AText) {
    const QByteArrayView text(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
    fDigest = QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    const size_t size = barecontainer::Image(fCompressor, QV_DATATYPE_NOTE, text.data(),
                                             size_t(text.size()), fImage);
    return {fImage.data(), qsizetype(size)};
  }

  // A downloaded note's line in the log (AKind: "Download New Note:", ...).
  void Log(const char *AKind, const QString &ARemoteID, const QString &ATitle) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const QByteArray id = ARemoteID.toUtf8();
    const QByteArray title = ATitle.toUtf8();
    char line[512];
    const int n =
        std::snprintf(line, sizeof line, "(%.8X) %ld.%.9ld=\t[%.8X] [quivet.synclogic]%s%s :%s\r\n",
                      unsigned(getpid()), long(now.tv_sec), now.tv_nsec, unsigned(gettid()), AKind,
                      id.constData(), title.constData());
    ::flock(fLogFd, LOCK_SH);
    const bool written = ::write(fLogFd, line, size_t(n)) == n;
    ::flock(fLogFd, LOCK_UN);
    if (!written)
      std::abort();
  }

  // Hands the open batch to its thread, after the one before it ended.
  void Commit() {
    if (fCommitting.valid())
      fCommitting.get();
    if (!fBatch.empty())
      fCommitting = std::async(std::launch::async, [batch = std::move(fBatch)] {
        barecontainer::Publish(batch);
      });
    fBatch.clear();
  }

private:
  int FolderOf(const QByteArray &ABucket) {
    auto found = fFolders.find(ABucket);
    if (found != fFolders.end())
      return found->second;
    const QByteArray path = fNotesFolder + ABucket;
    ::mkdir(fNotesFolder.constData(), 0700);
    ::mkdir(path.constData(), 0700);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      std::abort();
    return fFolders[ABucket] = fd;
  }

  const QByteArray fNotesFolder;
  const int fLogFd;
  libdeflate_compressor *fCompressor;
  std::map<QByteArray, int> fFolders; // bucket "BBBB/" -> its descriptor
  std::vector<char> fImage;           // reused from body to body
  QByteArray fDigest;                 // what a row would keep
  std::vector<barecontainer::TUnnamedFile> fBatch;
  std::future<void> fCommitting;
};
