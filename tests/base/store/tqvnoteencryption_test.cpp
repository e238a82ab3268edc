// Note encryption over the note store: round trips, wrong passwords and failed
// writes leave the note as it was.
#include "base/store/tqvnoteencryption.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/store/notecipher.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A note store whose body files are a map from the note's id to its text;
// writes can be made to fail or to raise.
class BodyNoteStore : public TQVBaseLocalNoteStore {
public:
  // Fail returns false and Raise throws, both before the file map is touched, so the old body
  // survives either one.
  enum class WriteMode { Succeed, Fail, Raise };

  BodyNoteStore() : TQVBaseLocalNoteStore(nullptr, nullptr) {}
  ~BodyNoteStore() override = default;

  // A missing body is not reported as a failure: the result is true and ContentAccess stays as it
  // was. The encryption code has to look at ContentAccess itself to notice it.
  bool LoadNoteContent(PRT_Note ANote) override {
    const auto it = Files.find(ANote->BaseObj.ObjMemID);
    if (it == Files.end())
      return true;
    EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
    ANote->RemoteInfo.ContentAccess->NoteContent = it->second;
    return true;
  }
  // Both ways of saving share one path, so the write mode and the records below cover whichever
  // the encryption code calls.
  bool SaveNoteContent(PRT_Note ANote, bool AUnload, int32_t AContentSize) override {
    return SaveNoteUpdateContent(ANote, AUnload, AContentSize);
  }
  bool SaveNoteUpdateContent(PRT_Note ANote, bool AUnload, int32_t AContentSize) override {
    if (Mode == WriteMode::Raise)
      throw std::runtime_error("disk full");
    if (Mode == WriteMode::Fail)
      return false;
    Files[ANote->BaseObj.ObjMemID] = ANote->RemoteInfo.ContentAccess->NoteContent;
    // Records the note's flag as it stands at the moment the body is written, as a file header
    // would hold it.
    HeaderFlags.push_back(ANote->RemoteInfo.IsEncrypted);
    // Checked after every body write and every row write, since a kill could fall between the two.
    Check();
    ANote->LocalInfo.ContentSize = AContentSize;
    // Unloading happens only on success. After a failed write the content is still attached to the
    // note, and the caller has to drop it.
    if (AUnload)
      UnLoadNoteContent(ANote);
    return true;
  }
  void UnLoadNoteContent(PRT_Note ANote) override {
    delete ANote->RemoteInfo.ContentAccess;
    // Set to null so that neither a second unload nor the note's cleanup meets a deleted object.
    ANote->RemoteInfo.ContentAccess = nullptr;
  }
  void SaveChange(TSQLite3Database *, PRT_Note ANote, bool) override {
    ++SavedRows;
    RowEncrypted = ANote->RemoteInfo.IsEncrypted;
    Check();
  }
  // What a kill at this moment would leave: never a row that says "not
  // locked" over a cipher body.
  void Check() {
    // Encrypting must save the row first. With the row at true and then a cipher body, nothing is
    // counted; a cipher body while the row still says false counts one. Decrypting needs the
    // opposite order, plain body first and then the row. Only the last body's flag is looked at,
    // which suits cases that use a single note.
    if (!RowEncrypted && !HeaderFlags.empty() && HeaderFlags.back())
      ++UnlockedRowsOverCipher;
  }

  std::map<int32_t, QString> Files;
  std::vector<bool> HeaderFlags;
  WriteMode Mode = WriteMode::Succeed;
  int SavedRows = 0;
  // Starts false, matching a note that was never locked.
  bool RowEncrypted = false; // as last stored
  int UnlockedRowsOverCipher = 0;
};

// Clears what the note holds before the note itself is deleted, so a case may end with a session
// or content still attached.
struct NoteDeleter {
  void operator()(PRT_Note ANote) const {
    ClearNote(ANote);
    delete ANote;
  }
};

// Gives each case one plain note with id 7, whose body is already in the store's map. The store is
// declared before the encryption object that works on it. The body is the last member and can
// still be used in the constructor, because member initializers run before the constructor's own
// code.
class NoteEncryptionTest : public ::testing::Test {
protected:
  NoteEncryptionTest() : crypt(store, [] { return QStringLiteral("4711"); }) {
    note->BaseObj.ObjType = objNote;
    note->BaseObj.ObjMemID = 7;
    store.Files[7] = body;
  }

  BodyNoteStore store;
  TQVNoteEncryption crypt;
  std::unique_ptr<TRT_Note, NoteDeleter> note{new TRT_Note{}};
  const QString body = QStringLiteral("<p>私人日记 — day 1</p>");
};

} // namespace

TEST_F(NoteEncryptionTest, EncryptThenDecryptRestoresTheBodyAndTheFields) {
  // The spaces around the password are part of the test: the session below holds "hunter2" without
  // them.
  ASSERT_TRUE(crypt.EncryptNote(note.get(), QStringLiteral("  hunter2 "), QStringLiteral("hint")));
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
  EXPECT_EQ(note->RemoteInfo.PasswordHint, QStringLiteral("hint"));
  // The password field holds a check value, not the password. The text itself is kept only in the
  // session.
  EXPECT_TRUE(IsNotePasswordVerifier(note->RemoteInfo.Password));
  ASSERT_NE(note->PasswordSession, nullptr);
  EXPECT_EQ(note->PasswordSession->OriginPassword, QStringLiteral("hunter2"));
  EXPECT_EQ(note->RemoteInfo.ContentAccess, nullptr);
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalUpdate);
  EXPECT_TRUE(note->LocalInfo.IsNoteChangeFlag & noteChangeBody);
  EXPECT_TRUE(store.RowEncrypted);
  const QString cipher = store.Files[7];
  EXPECT_NE(cipher, body);
  // The size counts the characters of the cipher text as stored, not those of the plain body.
  EXPECT_EQ(note->LocalInfo.ContentSize, cipher.size());
  bool ok = false;
  // Decrypting a given text returns the plain body and leaves the note locked and its file alone.
  EXPECT_EQ(crypt.DecryptNoteContent(note.get(), cipher, QStringLiteral("hunter2"), ok), body);
  EXPECT_TRUE(ok);

  // A locked note is refused, otherwise its cipher text would be encrypted a second time under
  // another password.
  EXPECT_FALSE(crypt.EncryptNote(note.get(), QStringLiteral("again"), QString()));
  EXPECT_EQ(store.Files[7], cipher);

  // The trimmed and the untrimmed password open it alike.
  ASSERT_TRUE(crypt.DecryptNote(note.get(), QStringLiteral("hunter2  ")));
  EXPECT_FALSE(note->RemoteInfo.IsEncrypted);
  EXPECT_EQ(store.Files[7], body);
  EXPECT_TRUE(note->RemoteInfo.Password.isEmpty());
  EXPECT_TRUE(note->RemoteInfo.PasswordHint.isEmpty());
  EXPECT_EQ(note->PasswordSession, nullptr);
  EXPECT_FALSE(store.RowEncrypted);
  EXPECT_EQ(store.UnlockedRowsOverCipher, 0);
  // The header flag written with each body matches what the body is.
  EXPECT_EQ(store.HeaderFlags, (std::vector<bool>{true, false}));
  // A note that is not locked has nothing to undo, so any password succeeds.
  EXPECT_TRUE(crypt.DecryptNote(note.get(), QStringLiteral("anything")));
}

TEST_F(NoteEncryptionTest, WrongPasswordsChangeNothing) {
  ASSERT_TRUE(crypt.EncryptNote(note.get(), QStringLiteral("right"), QStringLiteral("hint")));
  const QString cipher = store.Files[7];
  const QString stored = note->RemoteInfo.Password;
  const int rows = store.SavedRows;
  // Covers a different word, a difference in case only, no password, and one that is empty once
  // trimmed.
  const QString wrong[] = {QStringLiteral("wrong"), QStringLiteral("Right"), QString(),
                           QStringLiteral(" ")};
  for (const QString &password : wrong) {
    EXPECT_FALSE(crypt.CheckNotePassword(note.get(), password));
    EXPECT_FALSE(crypt.DecryptNote(note.get(), password)) << password.toStdString();
  }
  // Without a check value to ask, the cipher's own checks refuse it.
  note->RemoteInfo.Password = QStringLiteral("cmlnaHQ=");
  // A check as weak as one byte would accept about one wrong key in 256, so 300 different guesses
  // would probably get one past it.
  for (int i = 0; i < 300; ++i)
    EXPECT_FALSE(crypt.DecryptNote(note.get(), QStringLiteral("guess%1").arg(i)));
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
  EXPECT_EQ(store.Files[7], cipher);
  // Refused attempts must not even save the row, so the count is the one from before the loop.
  EXPECT_EQ(store.SavedRows, rows);
  EXPECT_EQ(note->RemoteInfo.ContentAccess, nullptr);
  note->RemoteInfo.Password = stored;
  EXPECT_TRUE(crypt.CheckNotePassword(note.get(), QStringLiteral("right")));
}

TEST_F(NoteEncryptionTest, FailedWritesAndMissingBodiesLeaveTheNoteAsItWas) {
  // Both rounds use the same note, so the second also relies on the first having put everything
  // back.
  for (const auto mode : {BodyNoteStore::WriteMode::Fail, BodyNoteStore::WriteMode::Raise}) {
    store.Mode = mode;
    EXPECT_FALSE(crypt.EncryptNote(note.get(), QStringLiteral("pw"), QStringLiteral("hint")));
    EXPECT_FALSE(note->RemoteInfo.IsEncrypted);
    EXPECT_TRUE(note->RemoteInfo.Password.isEmpty());
    EXPECT_TRUE(note->RemoteInfo.PasswordHint.isEmpty());
    EXPECT_EQ(note->PasswordSession, nullptr);
    EXPECT_EQ(note->RemoteInfo.ContentAccess, nullptr);
    // The row is saved as locked ahead of the body, so after a failed body write it has to be
    // saved again as not locked.
    EXPECT_FALSE(store.RowEncrypted);
  }
  store.Mode = BodyNoteStore::WriteMode::Succeed;
  ASSERT_TRUE(crypt.EncryptNote(note.get(), QStringLiteral("pw"), QStringLiteral("hint")));
  const QString stored = note->RemoteInfo.Password;
  store.Mode = BodyNoteStore::WriteMode::Raise;
  EXPECT_FALSE(crypt.DecryptNote(note.get(), QStringLiteral("pw")));
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
  EXPECT_EQ(note->RemoteInfo.Password, stored);
  // The cipher body is still in place, so the row must go on saying locked.
  EXPECT_TRUE(store.RowEncrypted);

  store.Mode = BodyNoteStore::WriteMode::Succeed;
  // With the map empty, loading still succeeds but brings no body, and that must count as a
  // failure.
  store.Files.clear();
  EXPECT_FALSE(crypt.DecryptNote(note.get(), QStringLiteral("pw")));
  // Reset by hand, because a locked note would be refused before the missing body came into play.
  note->RemoteInfo.IsEncrypted = false;
  EXPECT_FALSE(crypt.EncryptNote(note.get(), QStringLiteral("pw"), QString()));
  EXPECT_FALSE(crypt.EncryptNote(note.get(), QStringLiteral(" \t "), QString()));
}

TEST_F(NoteEncryptionTest, AnEncryptedNoteWithPlainHtmlCannotBeDecrypted) {
  // Sets the flag alone, with no check value and a body that was never encrypted. Decryption must
  // refuse it and not simply clear the flag.
  note->RemoteInfo.IsEncrypted = true;
  EXPECT_FALSE(crypt.DecryptNote(note.get(), QStringLiteral("pw")));
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
  EXPECT_EQ(store.Files[7], body);
  EXPECT_EQ(store.SavedRows, 0);
}
