// Reading a folder's names without Qt's per-entry file information: the
// store lists folders of tens of thousands of body files, where a stat per
// name would cost more than the listing.
#pragma once

#include <QByteArray>

#include <functional>

namespace qvplatform {

// Calls AEach with the name of every entry of AFolder but "." and "..";
// false when the folder exists and cannot be read to its end.  A folder that
// does not exist has no entries.
bool forEachFolderEntry(const QByteArray &AFolder, const std::function<void(const char *)> &AEach);

} // namespace qvplatform
