// Writing small files whole, and whether any process still has a file open.
//
// WriteFileAtomically is the one writer of small whole files (settings,
// seeds, desktop entries, thumbnails, copies of attachments): the bytes go to
// a new temporary file beside the target (made with O_EXCL), which gets its
// mode before the first byte, is synced and renamed over the target; then the
// folder is synced (filesync.h).  A crash or a failed step leaves the target
// as it was.  Files are 0600 unless the caller names another mode (only a
// file every user must read).
//
// Windows lets a program wait until another has finished saving a file (its
// sharing modes lock the file while it is written).  Linux has no such lock,
// so a reader that must never take a half-written file asks instead whether
// any process still holds a write descriptor on it: the scan walks
// /proc/<pid>/fd of every process it may look into (those of this user),
// matches descriptors by device and inode (so a renamed or linked name is
// still found) and reads the access mode from /proc/<pid>/fdinfo.
// Processes of other users are not visible and are not counted.  The same
// scan without the access mode tells whether a program still holds a file
// at all (a copy opened in another program is not removed under it).
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace qvplatform {

// True when some visible process has the file at Path open for writing or
// for reading and writing.  False when nobody has, and when the file does
// not exist.
bool IsFileOpenForWriting(const QString &Path);
// True when some visible process has the file at Path open in any mode.
bool IsFileOpenByAnyProcess(const QString &Path);

constexpr QFileDevice::Permissions OwnerOnlyPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Replaces the file at Path with Bytes in one step; false (Error set when
// given) when any step failed.  A failure before the rename leaves the
// target as it was; after it, only the folder's sync failed.
bool WriteFileAtomically(const QString &Path, const QByteArray &Bytes,
                         QFileDevice::Permissions Permissions = OwnerOnlyPermissions,
                         QString *Error = nullptr);

} // namespace qvplatform
