// Making a rename durable.
//
// rename(2) replaces a file atomically, but the new directory entry reaches
// the disk only when the folder itself is synced.  Every writer that moves a
// finished temporary file over its target syncs the folder through this one
// function, so a power loss leaves either the old or the new file, never none.
#pragma once

#include <QString>

namespace qvplatform {

// fsyncs the folder that holds fileName; false (errno set) when the folder
// cannot be opened, synced or closed.
bool syncFolderOf(const QString &fileName);

} // namespace qvplatform
