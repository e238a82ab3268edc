// Where the socket of a message window lives.
//
// Each window class has one socket, named after the class, in the per-user
// runtime folder (KnownFolders::runtime(): $XDG_RUNTIME_DIR/quivet/, a real
// folder of mode 0700 owned by this user).  Only this user can reach a
// socket there, which is the first of the two checks on a peer (the receiver
// also checks the peer's uid).  Class names become file names, so only names
// made of letters, digits, '.', '_' and '-' are accepted.
#pragma once

#include <QString>

namespace qvplatform {

// The socket of a window class, or empty when the folder or the name is not
// usable.
QString ipcSocketPath(const QString &className);

} // namespace qvplatform
