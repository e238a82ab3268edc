/*
 * Encrypts and decrypts the body of a single note and keeps its stored row in step. EncryptNote
 * and DecryptNote share one path: LoadBody brings in the text, the cipher transforms it in memory,
 * and WriteBody puts the result on disk. They differ in order, since a lock stores the row before
 * the body and an unlock the body before the row. A failure of the cipher or the body write ends
 * the move early, and only a lock then has a stored row to take back.
 */
#include "base/store/tqvnoteencryption.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/store/notecipher.h"
#include "platform/killpoint.h"

#include <exception>
#include <utility>

TQVNoteEncryption::TQVNoteEncryption(TQVBaseLocalNoteStore &AStore, TStringFunction AUserIDStr)
    : fStore(AStore), fUserIDStr(std::move(AUserIDStr)) {}

// Asked anew for each encryption or decryption, so a key follows the user id of that moment.
QString TQVNoteEncryption::UserIDStr() const {
  return fUserIDStr ? fUserIDStr() : QString();
}

QString TQVNoteEncryption::EncodePassword(const QString &APassword) {
  return MakeNotePasswordVerifier(APassword);
}

// When the stored form is no check value, a wrong password passes here. DecryptNote then depends
// on the success flag of the decryption, which it tests before it writes anything.
bool TQVNoteEncryption::CheckNotePassword(PRT_Note ANote, const QString &APassword) {
  if (!ANote)
    return false;
  const QString &stored = ANote->RemoteInfo.Password;
  return !IsNotePasswordVerifier(stored) || CheckNotePasswordVerifier(stored, APassword);
}

// The password is used as given. EncryptNote and DecryptNote trim it first, and any other caller
// must do the same on both sides for the keys to match.
QString TQVNoteEncryption::EncryptNoteContent(PRT_Note, const QString &AContent,
                                              const QString &AOriginPassword, bool &ASuccess) {
  return EncryptNoteText(AContent, AOriginPassword, UserIDStr(), ASuccess);
}

QString TQVNoteEncryption::DecryptNoteContent(PRT_Note, const QString &AContent,
                                              const QString &AOriginPassword, bool &ASuccess) {
  return DecryptNoteText(AContent, AOriginPassword, UserIDStr(), ASuccess);
}

// ANote must not be null. The result of the load is not looked at: a body holder that is still
// missing afterwards is the sign of failure.
TNoteContentAccess *TQVNoteEncryption::LoadBody(PRT_Note ANote) {
  if (!ANote->RemoteInfo.ContentAccess)
    fStore.LoadNoteContent(ANote);
  return ANote->RemoteInfo.ContentAccess;
}

bool TQVNoteEncryption::WriteBody(PRT_Note ANote, TNoteContentAccess &AContent,
                                  const QString &ABody, bool AEncrypted, TBodySave ASave) {
  const bool wasEncrypted = ANote->RemoteInfo.IsEncrypted;
  AContent.NoteContent = ABody;
  ANote->RemoteInfo.IsEncrypted = AEncrypted;
  bool written = false;
  try {
    // The length is counted in UTF-16 code units, not bytes: a body of 5 letters passes 5, though
    // it fills 10 bytes in its file. An exception from the save counts as a failed write, so the
    // flag is still put back below.
    written = (fStore.*ASave)(ANote, true, static_cast<int32_t>(ABody.size()));
  } catch (const std::exception &) {
    written = false;
  }
  if (!written)
    ANote->RemoteInfo.IsEncrypted = wasEncrypted;
  // Tested again because the save has run in between. The caller's AContent must not be used after
  // this.
  if (ANote->RemoteInfo.ContentAccess)
    fStore.UnLoadNoteContent(ANote);
  return written;
}

// Both marks are set before the save, so that the stored row carries them.
void TQVNoteEncryption::StoreChangedNote(PRT_Note ANote) {
  MarkNoteChanged(ANote);
  MarkNoteSyncUpdate(ANote, false);
  fStore.SaveChange(nullptr, ANote, true);
}

bool TQVNoteEncryption::EncryptNote(PRT_Note ANote, const QString &AOriginPassword,
                                    const QString &APasswordHint) {
  const QString password = TrimNotePassword(AOriginPassword);
  // The trimmed password is tested, so one that trimming leaves empty is refused. An encrypted
  // note is refused too, or its cipher text would be encrypted a second time.
  if (!ANote || password.isEmpty() || ANote->RemoteInfo.IsEncrypted)
    return false;
  TNoteContentAccess *content = LoadBody(ANote);
  if (!content)
    return false;
  bool encrypted = false;
  const QString cipher = EncryptNoteContent(ANote, content->NoteContent, password, encrypted);
  // Unloaded, the body is not written again by the row's save below.
  fStore.UnLoadNoteContent(ANote);
  if (!encrypted)
    return false;
  // Invariant 5: the row says "locked" first, with everything it needs, and
  // only then does the cipher text replace the body.
  const TNoteLocalInfo localBefore = ANote->LocalInfo;
  // Taken before the marks below change the time and the local fields, for the way back if the
  // body write fails.
  const double updatedBefore = ANote->RemoteInfo.UpdatedTime;
  ANote->RemoteInfo.IsEncrypted = true;
  ANote->RemoteInfo.PasswordHint = APasswordHint;
  ANote->RemoteInfo.Password = EncodePassword(password);
  MarkNoteContentChanged(ANote);
  StoreChangedNote(ANote);
  qvplatform::killPoint("note-lock-row");
  // The unload above dropped the plain body, so WriteBody gets a new holder to fill with the
  // cipher text.
  EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
  const bool written = WriteBody(ANote, *ANote->RemoteInfo.ContentAccess, cipher, true,
                                 &TQVBaseLocalNoteStore::SaveNoteContent);
  qvplatform::killPoint("note-lock-body");
  if (!written) {
    // WriteBody puts back the flag it found, which was already true, so it is cleared here. The
    // locked row is stored by now, so the restored fields have to be saved as well.
    ANote->RemoteInfo.IsEncrypted = false;
    ANote->RemoteInfo.Password.clear();
    ANote->RemoteInfo.PasswordHint.clear();
    ANote->RemoteInfo.UpdatedTime = updatedBefore;
    ANote->LocalInfo = localBefore;
    MarkNoteChanged(ANote);
    fStore.SaveChange(nullptr, ANote, true);
    return false;
  }
  // Reached only once the cipher body is written, so a failed lock leaves no password in the
  // session.
  if (!ANote->PasswordSession)
    ANote->PasswordSession = new TNotePasswordSession{objUnknown, {}};
  ANote->PasswordSession->OriginPassword = password;
  // The cipher body's size and checksum.
  MarkNoteChanged(ANote);
  fStore.SaveChange(nullptr, ANote, true);
  return true;
}

bool TQVNoteEncryption::DecryptNote(PRT_Note ANote, const QString &AOriginPassword) {
  if (!ANote)
    return false;
  // A plain note counts as done, whatever password was given.
  if (!ANote->RemoteInfo.IsEncrypted)
    return true;
  const QString password = TrimNotePassword(AOriginPassword);
  if (!CheckNotePassword(ANote, password))
    return false;
  TNoteContentAccess *content = LoadBody(ANote);
  if (!content)
    return false;
  bool decrypted = false;
  const QString body = DecryptNoteContent(ANote, content->NoteContent, password, decrypted);
  if (!decrypted) {
    fStore.UnLoadNoteContent(ANote);
    return false;
  }
  // A failed write returns with the check value and the hint still in place, so the unlock can be
  // tried again.
  if (!WriteBody(ANote, *content, body, false, &TQVBaseLocalNoteStore::SaveNoteUpdateContent))
    return false;
  qvplatform::killPoint("note-unlock-body");
  MarkNoteContentChanged(ANote);
  ANote->RemoteInfo.Password.clear();
  ANote->RemoteInfo.PasswordHint.clear();
  StoreChangedNote(ANote);
  if (ANote->PasswordSession) {
    // The session is cleared before it is freed, and the pointer is nulled because EncryptNote
    // reuses a session it finds.
    ClearNotePasswordSession(*ANote->PasswordSession);
    delete ANote->PasswordSession;
    ANote->PasswordSession = nullptr;
  }
  return !ANote->RemoteInfo.IsEncrypted;
}
