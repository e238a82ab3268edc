// A folder that new files are written into, and the one way they and its
// subfolders are made there: every export's (exportfolder.h in exchange)
// and the saving of attachments into a folder the person picked.
//
// Such a folder may be writable by others (a shared or group-writable
// folder): between a check of a name and a write by that name another
// process can put a link there, and the write would go where the link
// leads.  So nothing here checks a name and then uses it:
//   1. A folder is opened once (the folder the person chose, by the path
//      they gave); every later step works relative to that descriptor, so
//      what happens to the path afterwards changes nothing.
//   2. A file is made without a name in the folder (TUnpublishedFile,
//      heldtempfile.h: O_TMPFILE, else a hidden temporary name of ours,
//      ".quivet.XXXXXX.part", made with O_EXCL and O_NOFOLLOW), written
//      whole, synced and then linked in with linkat(2), which never follows
//      a link and fails with EEXIST when the name is taken: the link is the
//      name check, and nothing is replaced.  Where the file system has no
//      hard links (a FAT or exFAT stick, a network share), renameat2(2)
//      with RENAME_NOREPLACE is that check; where it has neither, nothing
//      is written and the folder says why (CannotName).  A taken
//      name moves on to "stem (n)ext" with no end to n, n from the folder's
//      first number (1 for an export, 2 for saved attachments, as the
//      attachment panel always named them), so every file gets a name.  The
//      folder keeps the next number of each wanted name, so many notes of
//      one title try each number once.  A file that is to replace one the
//      person chose (a save-as) is published so under a free temporary name
//      and then renamed over the chosen name (WriteOver): the rename
//      replaces a link there, never what it leads to.
//   4. A temporary name of ours that a killed writer left is removed by the
//      next write into the folder, when no live writer holds it
//      (heldtempfile.h): the person never keeps a partial file of ours.
// The files are the person's: each takes the mode the person's other
// programs give a new file (0666 less the umask, or the folder's default
// ACL), not the store's private 0600.
//   3. A subfolder is made with mkdirat(2) and opened with O_NOFOLLOW and
//      O_DIRECTORY relative to its parent, and is taken only when it is a
//      folder of this user (made just now, or by an earlier export): a link
//      or someone else's folder under the name moves on to "name (n)".
//      The caller makes the name one path component (SafePathName).
// A name is cut at a whole character so that it fits the file system's 255
// bytes with its number and extension.
//
// Inside a qvplatform::TDeferredSync scope a file is not synced one by one:
// the scope syncs the folders' file systems when it ends (filesync.h).
#pragma once

#include "base/db/heldtempfile.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// What the person is told when a folder's file system cannot name a new
// file without the risk of replacing one (CannotName).
extern const QString WriteFolderCannotNameText;

class TWriteFolder {
public:
  // Opens the folder at APath (rule 1); a taken name is numbered from
  // AFirstNumber on (rule 2).
  explicit TWriteFolder(const QString &APath, int AFirstNumber = 1);
  // Makes or takes the subfolder AName of AParent (rule 3), which numbers
  // as AParent does; AName is one path component.
  TWriteFolder(const TWriteFolder &AParent, const QString &AName);
  ~TWriteFolder();
  TWriteFolder(const TWriteFolder &) = delete;
  TWriteFolder &operator=(const TWriteFolder &) = delete;

  // False when the folder could not be opened or made; Error() says why.
  bool IsOpen() const { return fFolder != nullptr; }
  int Handle() const { return fFolder ? fFolder->Fd() : -1; }
  // The path the folder was opened or made by, for messages.
  const QString &Path() const { return fPath; }
  const QString &Error() const { return fError; }
  // True once a file could not be named because the folder's file system
  // offers no way to name it without the risk of replacing one (rule 2).
  bool CannotName() const { return fCannotName; }

  // Makes AFile, without a name, in the folder (rule 2), after removing
  // the leftovers of ours there (rule 4); false with errno set.
  bool Create(TUnpublishedFile &AFile);
  // Syncs the finished AFile and links it in under AStem + AExt, or the
  // first free numbered name (rule 2); the name taken, or empty with errno
  // set.
  QString Publish(TUnpublishedFile &AFile, const QString &AStem, const QString &AExt);
  // ABytes as a new file of the folder, made and published as above.
  QString WriteNew(const QString &AStem, const QString &AExt, const QByteArray &ABytes);
  // ABytes as the file AName of the folder, replacing what held the name
  // (the person chose to replace it): made as above, named under a held
  // temporary name of ours and renamed over AName with renameat(2), which
  // replaces a link there and never writes where it leads.  False with
  // errno set; the name then holds what it held.
  bool WriteOver(const QString &AName, const QByteArray &ABytes);

private:
  void Fail(const QString &AWhat);
  // Rule 4, once per folder object.
  void RemoveLeftovers();
  // Syncs the folder now, or at the end of the deferred-sync scope.
  void SyncNames();

  // The number after no number.
  int Next(int ANumber) const { return ANumber == 0 ? fFirstNumber : ANumber + 1; }

  TFolderRef fFolder;
  int fFirstNumber = 1;
  bool fSwept = false;
  bool fCannotName = false;
  QString fPath;
  QString fError;
  // The next number to try for each wanted name ("stem/ext").
  QHash<QString, int> fNextNumber;
};
