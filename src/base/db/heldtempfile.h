// Temporary files of writers that can be killed, and the removal of the ones
// a killed writer left behind.
//
// A writer that replaces a file through a temporary file beside it (the
// container writer's "<target>.XXXXXX.tmp", the rekey's copy
// "<database>-rekey-XXXXXX" and that copy's "-journal") leaves the temporary
// file behind when it is killed.  Such files pile up and keep old content
// (deleted notes among it), so the owner of a folder removes them when it next
// opens it.
//
// Which files a live writer still holds is told by a lock, not by a name or an
// age:
//   1. CreateHeldTempFile creates the file and takes an exclusive flock(2) on
//      it before handing it out; the lock lasts while the writer's descriptor
//      is open and goes with the writer's process, so a file of a killed
//      writer is never locked.  A writer therefore keeps the descriptor open
//      until the name is gone (renamed over its target, or removed).
//   2. RemoveUnheldFile removes a file only while it holds that lock itself,
//      so it never removes a file a live writer holds.
//   3. Between creating the name and taking the lock, a remover can take the
//      lock first and unlink the new file; the writer therefore checks that
//      the name is still linked once it holds the lock, and otherwise makes
//      another file.
// flock(2) locks are apart from the POSIX record locks SQLite takes, so a
// held rekey copy stays usable by SQLite.
//
// A writer that makes a new file (never replacing one) uses TUnpublishedFile:
// where the file system can, the file is made with O_TMPFILE and has no name
// at all until Publish links it in, so a killed writer leaves nothing behind
// and publishing is one linkat(2); elsewhere it is a held temporary file
// "<target>.XXXXXX.part" beside the target, published by link(2) and
// unlink(2), or, where the file system has no hard links (FAT, exFAT, some
// network shares), by renameat2(2) with RENAME_NOREPLACE.  Each of these
// fails when the target's name is taken, so an existing file is never
// replaced; where none of them is offered, the publish fails (EOPNOTSUPP)
// rather than check a name and then write by it.
//
// An unpublished file owns its folder: it is made relative to a descriptor
// of the folder (TOpenFolder), keeps that descriptor until the file goes,
// and is named only there, so neither a path renamed meanwhile nor a
// descriptor closed by someone else can put it into another folder.  The
// descriptor is shared: a writer that makes many files in a few folders (a
// batch, TFolderHandles) opens each folder once, and the kernel then looks
// up one name per file instead of walking the whole path.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <memory>

#include <fcntl.h>
#include <sys/types.h>

// Creates a file from the mkostemps(3) template ATemplate (its last
// ASuffixLength bytes are the suffix after "XXXXXX") with mode 0600 and
// returns its descriptor, locked (invariant 1); ATemplate then holds the
// name.  -1 with errno set when no file was made.
int CreateHeldTempFile(QByteArray &ATemplate, int ASuffixLength);
// The same, where ATemplate is a name relative to the folder descriptor
// AFolder (AT_FDCWD: a path), with the mode AMode less the umask.  The name
// is made with O_EXCL and O_NOFOLLOW, so nothing that stood under it is
// opened.
int CreateHeldTempFileIn(int AFolder, QByteArray &ATemplate, int ASuffixLength,
                         mode_t AMode = 0600);

// Removes AFile and then AWithIt (its companion, e.g. a journal) when no
// writer holds AFile; true when AFile was removed.
bool RemoveUnheldFile(const QString &AFile, const QString &AWithIt = QString());
// Removes the file AName of the folder AFolder (a descriptor) when it is a
// file of this user that no writer holds; true when it went.
bool RemoveUnheldFileIn(int AFolder, const char *AName);

// Removes every file below AFolder (its subfolders too) whose name matches
// AName and that no writer holds; answers how many went.
int RemoveUnheldFiles(const QString &AFolder, const QRegularExpression &AName);

// A folder opened once; closed when its last holder lets it go.
class TOpenFolder {
public:
  // APath opened as a folder; null with errno set when it cannot be.
  static std::shared_ptr<const TOpenFolder> Open(const QByteArray &APath);
  explicit TOpenFolder(int AFd) : fFd(AFd) {}
  ~TOpenFolder();
  TOpenFolder(const TOpenFolder &) = delete;
  TOpenFolder &operator=(const TOpenFolder &) = delete;
  int Fd() const { return fFd; }

private:
  int fFd;
};
using TFolderRef = std::shared_ptr<const TOpenFolder>;

// A new file written in private and put under its target's name whole.
class TUnpublishedFile {
public:
  TUnpublishedFile() = default;
  // Closes the file; removes it unless it was published.
  ~TUnpublishedFile();
  TUnpublishedFile(const TUnpublishedFile &) = delete;
  TUnpublishedFile &operator=(const TUnpublishedFile &) = delete;

  // Makes the file in ATarget's folder, with the mode AMode less the umask
  // (0600: the store's own files); false with errno set when it could not
  // be made.  Once only.
  bool Create(const QString &ATarget, mode_t AMode = 0600);
  // The same, where AFolder is ATarget's folder, opened already: every step
  // after this one works relative to it, none by path.
  bool CreateIn(TFolderRef AFolder, const QString &ATarget, mode_t AMode = 0600);
  // Open for writing once Create succeeded, else -1.
  int Handle() const { return fFd; }
  // The folder the file was made in; null before Create.
  const TFolderRef &Folder() const { return fFolder; }
  // Writes all ACount bytes at AOffset; false with errno set when the file
  // did not take them.
  bool WriteAt(std::int64_t AOffset, const char *AData, std::int64_t ACount);
  // Gives the file its target's name in its folder; false with errno set
  // (EEXIST when the name is taken: nothing is replaced; EOPNOTSUPP when
  // the file system offers no way to name it without that risk).  The
  // descriptor stays open.
  bool Publish();
  // The same under the name AName of its folder instead of its target's.
  bool PublishAs(const QByteArray &AName);
  // Gives the file the name AName of its folder, replacing what held it (a
  // link there is replaced, never followed): named first under a held
  // temporary name, then renamed over AName.  False with errno set; AName
  // then holds what it held.
  bool ReplaceAs(const QByteArray &AName);
  bool Published() const { return fPublished; }

private:
  bool Make(TFolderRef AFolder, const QByteArray &ATarget, mode_t AMode);
  // The fall-back's template beside the target.
  QByteArray TempTemplate() const;

  QByteArray fTarget;
  TFolderRef fFolder;
  // The temporary name of the fall-back (or of a file being replaced in);
  // empty for an O_TMPFILE file or once published.
  QByteArray fTempName;
  int fFd = -1;
  bool fPublished = false;
};

// Folders opened once each, by path, for the files made in them.
class TFolderHandles {
public:
  // AFolder opened (once); null with errno set when it cannot be.
  TFolderRef Of(const QByteArray &AFolder);

private:
  QHash<QByteArray, TFolderRef> fOpen;
};
