// The page codec bound to SQLite as a VFS ("qvcodec") over the default unix
// VFS.  It is registered as the default VFS, so connections opened without a
// VFS name use it; files of connections opened without a key pass straight
// through to the unix VFS.
//
// A connection's key reaches the VFS through TCodecOpenKeyScope: while one is
// alive on a thread, the main database file that this thread opens takes that
// key (SQLite opens the main file inside sqlite3_open_v2, on the calling
// thread, before it reads anything).  The key never travels in a file name.
//
// What is transformed (P = the database's page size, N = page number):
//
//   database file   every page, page 1 whole, written with the key and read
//                   back with it; N = offset / P + 1.  A write that is not one
//                   whole page at a page boundary fails (SQLITE_IOERR_WRITE):
//                   nothing reaches a keyed file in the clear.
//   rollback        a journal record is BE32 N | P-byte page image | BE32
//   journal         checksum, written as three writes.  A write of P bytes
//                   that directly follows a 4-byte write ending where it
//                   starts is a page image: it is encrypted as page N, N taken
//                   from those 4 bytes, unless N is 0 or the lock-byte page
//                   (which marks a super-journal name).  Headers and the other
//                   fields stay plain.  A P-byte read is decrypted when the 4
//                   bytes before it hold such an N.  SQLite checksums the plain
//                   image, and playback checks it after decryption.
//   WAL             never: the codec's file methods have no shared-memory or
//                   memory-mapping methods, and a keyed database's WAL file
//                   cannot be opened.
//   other files     plain.  Statement journals are kept in memory
//                   (CodecVfsInitialize configures this before SQLite starts),
//                   and keyed connections keep temporary storage in memory.
//
// Learning P.  When a keyed file is opened, and again on each access while P
// is unknown, the first 32 bytes are decrypted as page 1; when they begin with
// the SQLite header text, P is the page size of that header.  A page-1 write
// carrying a header sets P.  While P is unknown (an empty file, or a wrong
// key), reads of a non-empty file hand SQLite bytes without the header text,
// so SQLite reports SQLITE_NOTADB, and journal page images are not read at
// all (SQLITE_IOERR_READ): a wrong key must never discard a hot journal.
//
// Invariants:
//   1. A file handle's key never changes; rekeying copies the database into a
//      new file (TSQLite3Database::Rekey).
//   2. SQLite's buffers are never modified on a write; encryption goes into
//      the file handle's scratch buffer.
//   3. The database file and its journal share one state (key and P), found
//      through the database name pointer that SQLite gives both.
#pragma once

#include "base/db/sqlite3codec.h"

inline constexpr char CodecVfsName[] = "qvcodec";

// Configures SQLite and registers the codec VFS as the default; runs once per
// process, before any other SQLite call should.  Returns SQLITE_OK or the code
// of the failure.
int CodecVfsInitialize();

// While alive, the main database file opened on this thread is encrypted with
// Key.  Scopes do not nest.
class TCodecOpenKeyScope {
public:
  explicit TCodecOpenKeyScope(const TCodecKey &Key);
  ~TCodecOpenKeyScope();
  TCodecOpenKeyScope(const TCodecOpenKeyScope &) = delete;
  TCodecOpenKeyScope &operator=(const TCodecOpenKeyScope &) = delete;
};
