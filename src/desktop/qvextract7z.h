// Unpacking a 7z archive into a folder (libarchive).
//
// The client unpacks the archives of its installation at every start and
// the verified package of a version update.  An archive is outside input:
// its entries name paths, and a careless unpacker writes wherever they
// point.  The job therefore runs in two phases:
//
//   check   the header is judged first (qvextract7zheader.h: it may not
//           ask the reader for more than it can hold); then every entry is
//           read and judged; file data is read whole (so the archive's
//           checksums are verified) into a staging folder
//           ".qvunpack-XXXXXX" inside the target, which nobody else can
//           enter (0700); then the paths of all entries are checked against
//           each other and the target (invariant 5).  Nothing outside the
//           staging folder changes.
//   apply   only when the whole archive passed: folders are made, and each
//           staged file is renamed over its target (one rename per file,
//           so a file is either the old or the new one, never half).
//
// Invariants:
//   1. An entry path is relative and each of its components passes the path
//      sanitiser (no "..", ".", empty component, separator or control
//      character); every folder between the target and an entry is a real
//      folder, never a link.  Entries that are not plain files or folders
//      (symbolic and hard links, devices, pipes) refuse the whole archive.
//   2. A good file is replaced only after the archive verified completely;
//      a damaged, cancelled or unsafe archive changes no file.
//   3. A file whose target already has the entry's size and modification
//      time (to two seconds) is left alone; any other target is replaced
//      and gets the entry's modification time.  Set-id bits never land;
//      an entry without owner write permission becomes read-only.
//   4. Staging folders left by an interrupted run are removed at the start
//      of the next run on the same target.
//   5. The check phase finds every conflict the apply phase could meet with
//      the entries' paths: a path the archive names both as a file and as a
//      folder (or as the folder above another entry), a folder it needs
//      where the target holds anything but a real folder, a file it would
//      rename over a folder, a path that cannot be looked at (a name longer
//      than the file system holds).  So a failed run changes nothing.
//
// The error codes keep the values every caller knows; 12 and 13 are new:
// an entry that would leave the target, and an archive in a folder that
// another user can write (its contents would become program files).
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

class TQVBaseApp;

enum TExtractError : int32_t {
  extractOK = 0,
  extractOpenFailed = 1,
  extractDataError = 2,
  extractCrcError = 3,
  extractUnsupported = 4,
  extractCancelled = 6,
  extractOutputFailed = 11,
  extractUnsafeEntry = 12,
  extractUntrustedSource = 13,
};

// One unpacking job.
struct TExtract7Z {
  int32_t ErrCode = extractOK; // the first error met; 0 when none
  QString ErrorText;           // what went wrong, for the log
  QString ArchiveFile;         // the archive being read
  QString ExtractDir;          // target folder; must be set
  // Lower-case hexadecimal MD5 of the UTF-8 target path of every entry
  // extracted or examined, in archive order.
  QStringList ExtractFiles;
  int32_t WrittenFiles = 0; // files replaced or made by the apply phase
  std::atomic<bool> MainCancel{false};
};

// Runs the job: in test mode only the check phase, without staging.
// Returns ErrCode.
int32_t Extract7ZArchive(TExtract7Z &Job, bool TestMode);

// True when the file is a plain file (not a link) and neither it nor its
// folder can be written by a user other than this one or root.
bool IsTrustedArchiveSource(const QString &ArchiveFile, QString *Why = nullptr);

// The start-up entry: unpacks ArchiveFile into TargetFolder when the archive
// comes from a trusted folder; logs a failure through App (when given).
// Returns the error code.
int32_t ExtractArchiveToFolder(TQVBaseApp *App, const QString &ArchiveFile,
                               const QString &TargetFolder);
