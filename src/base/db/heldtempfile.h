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
// unlink(2).  Either link fails when the target's name is taken, so an
// existing file is never replaced.  A writer that makes and publishes many
// files in a few folders does both relative to each folder's descriptor
// (TFolderHandles, CreateIn and PublishIn): the kernel then looks up one
// name instead of walking the whole path, with the same link and the same
// names; the same descriptors sync the folders, so the names last.  A file
// made with CreateIn is never reached by a path: its fall-back's temporary
// name is made, linked and removed relative to the folder's descriptor too,
// so a folder others may write (an export's, writefolder.h) cannot lead it
// elsewhere.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>

#include <cstdint>

#include <fcntl.h>

// Creates a file from the mkostemps(3) template ATemplate (its last
// ASuffixLength bytes are the suffix after "XXXXXX") with mode 0600 and
// returns its descriptor, locked (invariant 1); ATemplate then holds the
// name.  -1 with errno set when no file was made.
int CreateHeldTempFile(QByteArray &ATemplate, int ASuffixLength);
// The same, where ATemplate is a name relative to the folder descriptor
// AFolder (AT_FDCWD: a path).  The name is made with O_EXCL and O_NOFOLLOW,
// so nothing that stood under it is opened.
int CreateHeldTempFileIn(int AFolder, QByteArray &ATemplate, int ASuffixLength);

// Removes AFile and then AWithIt (its companion, e.g. a journal) when no
// writer holds AFile; true when AFile was removed.
bool RemoveUnheldFile(const QString &AFile, const QString &AWithIt = QString());

// Removes every file below AFolder (its subfolders too) whose name matches
// AName and that no writer holds; answers how many went.
int RemoveUnheldFiles(const QString &AFolder, const QRegularExpression &AName);

// A new file written in private and put under its target's name whole.
class TUnpublishedFile {
public:
  TUnpublishedFile() = default;
  // Closes the file; removes it unless it was published.
  ~TUnpublishedFile();
  TUnpublishedFile(const TUnpublishedFile &) = delete;
  TUnpublishedFile &operator=(const TUnpublishedFile &) = delete;

  // Makes the file (mode 0600) in ATarget's folder; false with errno set
  // when it could not be made.  Once only.
  bool Create(const QString &ATarget);
  // The same, where AFolder is a descriptor of ATarget's folder: every step
  // after this one works relative to it, none by path (the descriptor must
  // stay open while the file lives).
  bool CreateIn(int AFolder, const QString &ATarget);
  // Open for writing once Create succeeded, else -1.
  int Handle() const { return fFd; }
  // Writes all ACount bytes at AOffset; false with errno set when the file
  // did not take them.
  bool WriteAt(std::int64_t AOffset, const char *AData, std::int64_t ACount);
  // Gives the file its target's name; false with errno set (EEXIST when the
  // name is taken: nothing is replaced).  The descriptor stays open.
  bool Publish();
  // The same, where AFolder is a descriptor of the target's folder.
  bool PublishIn(int AFolder);
  // Gives the file the name AName in the folder AFolder instead of its
  // target's (the same file system).
  bool PublishAs(int AFolder, const QByteArray &AName);
  bool Published() const { return fPublished; }

private:
  // Makes the file in APath relative to AFolder (a descriptor, or AT_FDCWD
  // for a path), which is ATarget's folder.
  bool Make(int AFolder, const QByteArray &APath, const QByteArray &ATarget);
  // Links the file to AName relative to AFolder (a descriptor, or
  // AT_FDCWD for a path).
  bool LinkTo(int AFolder, const char *AName);

  QByteArray fTarget;
  // The temporary name of the fall-back; empty for an O_TMPFILE file or
  // once published.
  QByteArray fTempName;
  // What fTempName is relative to: the folder given to CreateIn, or AT_FDCWD.
  int fTempFolder = AT_FDCWD;
  int fFd = -1;
  bool fPublished = false;
};

// Descriptors of folders, each opened once and all closed together.
class TFolderHandles {
public:
  TFolderHandles() = default;
  ~TFolderHandles();
  TFolderHandles(const TFolderHandles &) = delete;
  TFolderHandles &operator=(const TFolderHandles &) = delete;

  // AFolder's descriptor; -1 with errno set when it cannot be opened.
  int Of(const QByteArray &AFolder);
  // Syncs every folder opened (fsync(2)), so the names made in them last;
  // false with errno set and AFailed naming the folder that failed.
  bool Sync(QByteArray &AFailed) const;

private:
  QHash<QByteArray, int> fOpen;
};
