// The per-user folder that holds the sockets of the message windows.
//
// $XDG_RUNTIME_DIR/quivet/ (or /tmp/quivet-<uid>/ when no runtime folder is
// set).  The folder is created with mode 0700 and, when it already exists,
// must be a real folder (not a link) owned by this user; wider permissions
// are narrowed back to 0700.  Only this user can then reach a socket inside,
// which is the first of the two checks on a peer (the receiver also checks
// the peer's uid).  Class names become file names, so only names made of
// letters, digits, '.', '_' and '-' are accepted.
#pragma once

#include <QString>

// The folder with a trailing '/', or empty when it cannot be made safe.
QString ipcRuntimeDir();

// The socket of a window class, or empty when the folder or the name is not
// usable.
QString ipcSocketPath(const QString &className);
