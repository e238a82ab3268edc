// Where this program keeps things on a Linux desktop.
//
// The Windows code asks the shell for "known folders" (Documents, the
// temporary folder); here the XDG base directories answer, through
// QStandardPaths so that $XDG_* and $TMPDIR are honoured.
//
// Two folders are private to the user and must never be shared or
// pre-planted by someone else, because files with predictable names are
// created in them:
//   - the private temporary folder  $TMPDIR/quivet-<uid>
//   - the runtime folder            $XDG_RUNTIME_DIR/quivet
//     (or $XDG_CACHE_HOME/quivet/run when the session has no runtime folder:
//     any name under the shared temporary folder is predictable and can be
//     taken first by another user, a folder under the user's own home not)
// ensurePrivateDir() makes such a folder with mode 0700 and refuses one that
// is a symbolic link or belongs to another user, so a folder prepared by an
// attacker in a shared /tmp is never used.
//
// makeFolders() is the one folder maker of the program: every level it
// makes is 0700, so no data folder is ever created readable by others.
#pragma once

#include <QString>

namespace qvplatform {

class KnownFolders {
public:
  // The user's Documents folder; $HOME/Documents when the desktop names none.
  static QString documents();
  // $XDG_CONFIG_HOME (default ~/.config).
  static QString configHome();
  // $XDG_DATA_HOME (default ~/.local/share).
  static QString dataHome();
  // $XDG_CACHE_HOME (default ~/.cache).
  static QString cacheHome();
  // The private temporary folder, made on first use; empty when it cannot
  // be made safely.
  static QString privateTemp();
  // The per-user runtime folder for locks and sockets, made on first use;
  // empty when it cannot be made safely.
  static QString runtime();
  // Makes `path` (and missing parents) and leaves it a real folder of mode
  // 0700 owned by this user; false when that is not possible.
  static bool ensurePrivateDir(const QString &path);
  // Makes `path` and every missing level above it with mode 0700; folders
  // that exist are left as they are.  True when `path` is a folder
  // afterwards.
  static bool makeFolders(const QString &path);
};

} // namespace qvplatform
