// Locking a single note with a password, and opening it again, over the note
// store interface.
//
// The concrete note store owns one TQVNoteEncryption and answers its five
// encryption slots (EncodePassword, EncryptNoteContent, DecryptNoteContent,
// EncryptNote, DecryptNote) with it; this unit reaches the store only
// through TQVBaseLocalNoteStore, so any store (or a test's fake) will do.
// The cipher and the password check value are notecipher.h.
//
// A note is in one of two states:
//
//   plain --EncryptNote--> encrypted --DecryptNote--> plain
//
// Each move loads the body (when not loaded), transforms it, writes it and
// unloads it, and stores the row (SaveChange) in the order of invariant 5.  Decrypting writes the
// pending body (SaveNoteUpdateContent); encrypting writes the normal body (SaveNoteContent, which
// also removes the pending one), see invariant 4. Invariants kept by both moves:
//   1. A failure at any step leaves the note's fields and its stored row as
//      they were; a wrong password never rewrites a body.
//   2. IsEncrypted already has its new value while the body is written, so
//      the body file's header flag tells the truth about its content; it is
//      put back when the write fails.
//   3. Password holds the check value of the trimmed password (never the
//      password or anything it can be read back from); non-empty means the
//      note has a password.  The password session holds the trimmed password
//      typed in this run, in memory only.
//   4. Once a note is encrypted no plain body of it remains: the cipher text
//      replaces the normal body and the pending body goes, in the one save.
//      A pending-only write would leave the plain normal body on disk until
//      some later save.
//   5. The stored row never says "not locked" over a cipher body, whatever
//      moment the process is killed at: locking stores the row (locked, with
//      its check value) before the cipher text is written; unlocking writes
//      the plain body before the row.  The one state a kill can leave, a row
//      that says "locked" over a plain body, is repaired when the store
//      loads (TQVLocalNoteStore::RepairUnfinishedLocks): the row becomes
//      "not locked", the old state of a lock and the new one of an unlock.
//      A lock killed after its cipher body, before the row's last save,
//      leaves the plain body's size and checksum in a locked row; the load
//      mends them too.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

class TQVBaseLocalNoteStore;

class TQVNoteEncryption {
public:
  // AUserIDStr answers the account's user id text, part of every key.
  TQVNoteEncryption(TQVBaseLocalNoteStore &AStore, TStringFunction AUserIDStr);

  // The stored form of a note password: its check value.
  QString EncodePassword(const QString &APassword);
  // True when APassword is the note's: its check value accepts it, or the
  // note holds no check value to ask (an older stored form, or none).
  bool CheckNotePassword(PRT_Note ANote, const QString &APassword);

  QString EncryptNoteContent(PRT_Note ANote, const QString &AContent,
                             const QString &AOriginPassword, bool &ASuccess);
  QString DecryptNoteContent(PRT_Note ANote, const QString &AContent,
                             const QString &AOriginPassword, bool &ASuccess);
  // IsEncrypted afterwards; false for an empty password, an encrypted note
  // or a note without a body.
  bool EncryptNote(PRT_Note ANote, const QString &AOriginPassword, const QString &APasswordHint);
  // True when the note is not encrypted afterwards.
  bool DecryptNote(PRT_Note ANote, const QString &AOriginPassword);

private:
  // The loaded body, loading it first; nullptr when the note has none.
  TNoteContentAccess *LoadBody(PRT_Note ANote);
  // Puts ABody in place of the loaded body and writes it with ASave (the
  // normal or the pending body) with IsEncrypted set to AEncrypted; on failure IsEncrypted is
  // restored. The body is unloaded in every case.  True when it was written.
  using TBodySave = bool (TQVBaseLocalNoteStore::*)(PRT_Note, bool, int32_t);
  bool WriteBody(PRT_Note ANote, TNoteContentAccess &AContent, const QString &ABody,
                 bool AEncrypted, TBodySave ASave);
  // The marks and the row save that follow a written body.
  void StoreChangedNote(PRT_Note ANote);
  QString UserIDStr() const;

  TQVBaseLocalNoteStore &fStore;
  TStringFunction fUserIDStr;
};
