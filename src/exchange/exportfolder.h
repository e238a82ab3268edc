// The folders an export writes into, and the one way its files and folders
// are made there.
//
// An export folder may be writable by others (a shared or group-writable
// folder): between a check of a name and a write by that name another
// process can put a link there, and the write would go where the link
// leads.  So nothing here checks a name and then uses it:
//   1. A folder is opened once (the folder the person chose, by the path
//      they gave); every later step works relative to that descriptor, so
//      what happens to the path afterwards changes nothing.
//   2. A file is made without a name in the folder (TUnpublishedFile,
//      heldtempfile.h: O_TMPFILE, else a temporary name made with O_EXCL and
//      O_NOFOLLOW), written whole, synced and then linked in with linkat(2),
//      which never follows a link and fails with EEXIST when the name is
//      taken: the link is the name check, and nothing is ever replaced.  A
//      taken name moves on to "stem (n)ext" with no end to n, so every file
//      of an export gets a name.  The folder keeps the next number of each
//      wanted name, so many notes of one title try each number once.
//   3. A subfolder is made with mkdirat(2) and opened with O_NOFOLLOW and
//      O_DIRECTORY relative to its parent, and is taken only when it is a
//      folder of this user (made just now, or by an earlier export): a link
//      or someone else's folder under the name moves on to "name (n)".
// A name is cut at a whole character so that it fits the file system's 255
// bytes with its number and extension.
//
// Inside a qvplatform::TDeferredSync scope a file is not synced one by one:
// the scope syncs the folders' file systems when it ends (filesync.h).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <map>
#include <memory>
#include <utility>

class TUnpublishedFile;

class TExportFolder {
public:
  // Opens the folder at APath (rule 1).
  explicit TExportFolder(const QString &APath);
  // Makes or takes the subfolder AName of AParent (rule 3); AName is made
  // one path component first (SafePathName).
  TExportFolder(const TExportFolder &AParent, const QString &AName);
  ~TExportFolder();
  TExportFolder(const TExportFolder &) = delete;
  TExportFolder &operator=(const TExportFolder &) = delete;

  // False when the folder could not be opened or made; Error() says why.
  bool IsOpen() const { return fFd >= 0; }
  int Handle() const { return fFd; }
  // The path the folder was opened or made by, for messages.
  const QString &Path() const { return fPath; }
  const QString &Error() const { return fError; }

  // Makes AFile, without a name, in the folder (rule 2); false with errno
  // set.
  bool Create(TUnpublishedFile &AFile) const;
  // Syncs the finished AFile and links it in under AStem + AExt, or the
  // first free numbered name (rule 2); the name taken, or empty with errno
  // set.
  QString Publish(TUnpublishedFile &AFile, const QString &AStem, const QString &AExt);
  // ABytes as a new file of the folder, made and published as above.
  QString WriteNew(const QString &AStem, const QString &AExt, const QByteArray &ABytes);

private:
  void Fail(const QString &AWhat);

  int fFd = -1;
  QString fPath;
  QString fError;
  // The next number to try for each wanted name ("stem/ext").
  QHash<QString, int> fNextNumber;
};

// The folders of one export, each opened or made once.
class TExportFolders {
public:
  // AOutputPath: the folder of names that carry none.
  explicit TExportFolders(const QString &AOutputPath) : fOutputPath(AOutputPath) {}

  // The folder AFolder (the output folder when empty), or its subfolder
  // ASubfolder when one is named; nullptr when there is no folder to name.
  // The folder may have failed to open (IsOpen).
  TExportFolder *For(const QString &AFolder, const QString &ASubfolder);

private:
  QString fOutputPath;
  std::map<std::pair<QString, QString>, std::unique_ptr<TExportFolder>> fOpen;
};
