// Whether any process still has a file open for writing.
//
// Windows lets a program wait until another has finished saving a file (its
// sharing modes lock the file while it is written).  Linux has no such lock,
// so a reader that must never take a half-written file asks instead whether
// any process still holds a write descriptor on it: the scan walks
// /proc/<pid>/fd of every process it may look into (those of this user),
// matches descriptors by device and inode (so a renamed or linked name is
// still found) and reads the access mode from /proc/<pid>/fdinfo.
// Processes of other users are not visible and are not counted.
#pragma once

#include <QString>

namespace qvplatform {

// True when some visible process has the file at Path open for writing or
// for reading and writing.  False when nobody has, and when the file does
// not exist.
bool IsFileOpenForWriting(const QString &Path);

} // namespace qvplatform
