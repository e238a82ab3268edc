// The note editor controller: loading, saving rules, the hand-over with the
// sync and note passwords, with the editor page played by the test.
#include "editor_fixture.h"

#include "ui/editor/quivet_note_editor.h"

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ControllerTest = EditorTest;

TEST_F(ControllerTest, SwitchingNotesSavesTheEditFirstAndSubmitsIt) {
  fUser.Settings.IsSync_AutoSubmit = true;
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  PRT_Note b = MakeNote(QStringLiteral("B"), QStringLiteral("<p>b</p>"));
  fEditor->SetNote(a);
  EXPECT_EQ(PageBody, QStringLiteral("<p>a</p>"));
  Edit(QStringLiteral("<p>a, edited</p>"));
  EXPECT_TRUE(fEditor->IsContentChange());
  const uint64_t generation = a->ChangeGeneration;

  fEditor->SetNote(b);
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>a, edited</p>"));
  EXPECT_GT(a->ChangeGeneration, generation) << "an upload that was out must not count as synced";
  EXPECT_EQ(PageBody, QStringLiteral("<p>b</p>"));
  EXPECT_EQ(fEditor->Note(), b);
  EXPECT_EQ(LoadedNotes, (QStringList{"A", "B"}));
  EXPECT_EQ(fUser.AutoSubmitted, QStringList{QStringLiteral("%1/0").arg(a->BaseObj.ObjMemID)});
  EXPECT_TRUE(fAgent.Submitted.isEmpty()) << "handed over once, after the whole save";
  EXPECT_TRUE(IsNoteContentChanged(a));
  EXPECT_EQ(a->LocalInfo.SyncOp, soLocalCreate);
}

TEST_F(ControllerTest, ANoteShownAgainAfterAnEmptyPageShowsItsBody) {
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  ASSERT_TRUE(IsNoteContentChanged(a)); // not uploaded yet
  fEditor->SetNote(a);
  fEditor->SetNote(nullptr);
  EXPECT_EQ(PageBody, QString());
  fEditor->SetNote(a);
  EXPECT_EQ(PageBody, QStringLiteral("<p>a</p>"));
  Edit(QStringLiteral("<p>a</p><p>more</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>a</p><p>more</p>"));
  // A reload of the note the page shows keeps the page as it is.
  TakeScripts();
  fEditor->ReloadNote();
  EXPECT_TRUE(TakeScripts().isEmpty());
}

TEST_F(ControllerTest, NothingIsAskedOrWrittenWithoutAnEdit) {
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  PRT_Note b = MakeNote(QStringLiteral("B"), QStringLiteral("<p>b</p>"));
  fEditor->SetNote(a);
  TakeScripts();
  fEditor->SetNote(a); // the note already shown
  EXPECT_TRUE(TakeScripts().isEmpty());
  fEditor->SetNote(b);
  EXPECT_EQ(SaveAsks, 0);
  EXPECT_TRUE(fAgent.Submitted.isEmpty());

  fEditor->SetNote(nullptr);
  EXPECT_EQ(fEditor->Note(), nullptr);
  EXPECT_TRUE(fEditor->IsContentLoaded());
  EXPECT_EQ(PageBody, QString());
  EXPECT_EQ(LoadedNotes.last(), QStringLiteral("-"));
}

TEST_F(ControllerTest, ABodyReachesThePageUnchanged) {
  const QString body = QStringLiteral("<p>it's a \\ path\r\nnext\nline</p>");
  PRT_Note a = MakeNote(QStringLiteral("A"), body);
  fEditor->SetNote(a);
  EXPECT_EQ(PageBody, body);
  EXPECT_TRUE(Scripts.contains(QStringLiteral("reset();")));
  // Inserted HTML loses its line breaks.
  fEditor->EditCore()->InsertHtml(QStringLiteral("<b>x\r\ny</b>"));
  EXPECT_EQ(Scripts.last(), QStringLiteral("insertHtml('<b>xy</b>');"));
}

TEST_F(ControllerTest, AnAnswerWithoutAnAskIsIgnored) {
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  fEditor->SetNote(a);
  Page()->CallAppFunction(QStringLiteral("notifyNoteContentSave"),
                          {ICefv8Value::CreateString(QString::number(fEditor->View()->EditorId())),
                           ICefv8Value::CreateString(QStringLiteral("<p>forged</p>"))});
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>a</p>"));
}

// The page does not answer: the edit must survive the switch.
TEST_F(ControllerTest, AnUnansweredSaveKeepsTheNoteShown) {
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  PRT_Note b = MakeNote(QStringLiteral("B"), QStringLiteral("<p>b</p>"));
  fEditor->SetNote(a);
  Edit(QStringLiteral("<p>a2</p>"));
  AnswerSave = false;
  fEditor->SetNote(b);
  EXPECT_EQ(fEditor->Note(), a);
  EXPECT_TRUE(fEditor->IsContentChange());
  EXPECT_EQ(PageHtml, QStringLiteral("<p>a2</p>"));
  EXPECT_FALSE(fEditor->EditCore()->IsSaving());

  AnswerSave = true;
  fEditor->SetNote(b);
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>a2</p>"));
  EXPECT_EQ(fEditor->Note(), b);
}

TEST_F(ControllerTest, UntitledNotesTakeTheirTitleFromTheBody) {
  PRT_Note a = MakeNote(QString(), QStringLiteral("<p>x</p>"));
  fEditor->SetNote(a);
  Edit(QStringLiteral("<p></p><p>Hello&nbsp;world</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(a->RemoteInfo.NoteTitle, QStringLiteral("Helloworld"));

  const struct {
    QString html;
    QString title;
  } cases[] = {
      {QStringLiteral("<p></p><p>Hello&nbsp;world</p>"), QStringLiteral("Helloworld")},
      {QStringLiteral("<div>") + QString(40, QLatin1Char('x')) + QStringLiteral("</div>"),
       QString(30, QLatin1Char('x'))},
      {QStringLiteral("<p>&nbsp;</p><br/>"), EditorUntitledNote},
      {QString(29, QLatin1Char('a')) + QStringLiteral("\U0001F600"), QString(29, QLatin1Char('a'))},
      {QStringLiteral("<p\nclass=x>  标题  </p>"), QStringLiteral("标题")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TQVUIEditor::GetTitleFromHtml(c.html), c.title) << c.html.toStdString();
}

TEST_F(ControllerTest, TitleAndTagChangesAreSavedWithTheRow) {
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  fEditor->SetNote(a);
  QString box = QStringLiteral(" New title ");
  fEditor->Data().UIDoGetNoteTitle = [&box] { return box; };
  fEditor->edNoteTitleChangeEvent(nullptr);
  fEditor->UpdateNoteTag(QStringLiteral("t1"));
  EXPECT_TRUE(fEditor->IsTitleChange());
  EXPECT_TRUE(fEditor->IsTagChange());
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(a->RemoteInfo.NoteTitle, QStringLiteral("New title"));
  EXPECT_EQ(a->RemoteInfo.Tags, QStringLiteral("t1"));
  EXPECT_FALSE(fEditor->IsTitleChange());
  EXPECT_FALSE(fEditor->IsTagChange());
  EXPECT_EQ(SaveAsks, 0);
}

// A sync thread reads and changes a note's fields under the account's
// record lock; the title and tag edits wait for it instead of changing the
// record under that thread, and serve its calls on the UI thread meanwhile.
TEST_F(ControllerTest, TitleAndTagEditsWaitForTheRecordLock) {
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  fEditor->SetNote(a);
  fEditor->Data().UIDoGetNoteTitle = [] { return QStringLiteral("Edited"); };
  const std::vector<std::pair<const char *, std::function<void()>>> edits = {
      {"title", [this] { fEditor->edNoteTitleChangeEvent(nullptr); }},
      {"tag", [this] { fEditor->UpdateNoteTag(QStringLiteral("t1")); }},
  };
  for (const auto &[name, edit] : edits) {
    std::promise<void> held;
    QString titleWhileHeld, tagsWhileHeld;
    std::thread sync([&] {
      std::lock_guard<std::recursive_mutex> records(Store().RecordLock());
      const QString title = a->RemoteInfo.NoteTitle, tags = a->RemoteInfo.Tags;
      held.set_value();
      // Long enough for an edit that ignores the lock to land meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      titleWhileHeld = a->RemoteInfo.NoteTitle == title ? QString() : a->RemoteInfo.NoteTitle;
      tagsWhileHeld = a->RemoteInfo.Tags == tags ? QString() : a->RemoteInfo.Tags;
      // A save under the lock then waits for a call on the UI thread, as the
      // search index's flush does: the waiting edit must serve it.
      fDispatcher.invokeAndWait([] {});
    });
    held.get_future().wait();
    edit();
    sync.join();
    EXPECT_TRUE(titleWhileHeld.isEmpty() && tagsWhileHeld.isEmpty())
        << name << " changed under the lock: " << titleWhileHeld.toStdString() << " "
        << tagsWhileHeld.toStdString();
  }
  EXPECT_EQ(a->RemoteInfo.NoteTitle, QStringLiteral("Edited"));
  EXPECT_EQ(a->RemoteInfo.Tags, QStringLiteral("t1"));
}

// A sync thread's upload loads a note's body, reads it and unloads it under
// the record lock; opening or printing the note meanwhile waits for it
// instead of freeing the body under that thread.
TEST_F(ControllerTest, ReadingABodyWaitsForAnUploadThatHoldsIt) {
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a body</p>"));
  // In this order: the print reads the note the open showed.
  const std::vector<std::pair<const char *, std::function<QString()>>> readers = {
      {"open",
       [this, a] {
         fEditor->SetNote(a);
         return PageBody;
       }},
      {"print", [this] { return fEditor->PrintNoteHtml(); }},
  };
  for (const auto &[name, read] : readers) {
    std::promise<void> held;
    QString uploaded;
    std::thread sync([&] {
      std::lock_guard<std::recursive_mutex> records(Store().RecordLock());
      Notes().LoadNoteContent(a);
      held.set_value();
      // Long enough for a reader that ignores the lock to land meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      uploaded = a->RemoteInfo.ContentAccess ? a->RemoteInfo.ContentAccess->NoteContent : QString();
      Notes().UnLoadNoteContent(a);
    });
    held.get_future().wait();
    const QString shown = read();
    sync.join();
    EXPECT_EQ(uploaded, QStringLiteral("<p>a body</p>")) << name;
    EXPECT_TRUE(shown.contains(QStringLiteral("<p>a body</p>"))) << name;
    EXPECT_EQ(a->RemoteInfo.ContentAccess, nullptr) << name;
  }
}

TEST_F(ControllerTest, KeysOfFullScreen) {
  bool full = false;
  int switches = 0;
  fEditor->Data().UIDoFullScreenSwitch = [&](QObject *) { ++switches; };
  EXPECT_FALSE(fEditor->DoEditorKeyDown(27)); // Esc outside full screen
  fEditor->Data().UIDoGetIsFullScreen = [&] { return full; };
  EXPECT_FALSE(fEditor->DoEditorKeyDown(27));
  full = true;
  EXPECT_TRUE(fEditor->DoEditorKeyDown(27));
  EXPECT_TRUE(fEditor->DoEditorKeyDown(122));
  EXPECT_FALSE(fEditor->DoEditorKeyDown(65));
  EXPECT_EQ(switches, 2);
}

// --- the hand-over with the sync --------------------------------------------------

TEST_F(ControllerTest, AnEditMadeWhileASyncReplacedTheNoteIsKeptInACopy) {
  PRT_Note a = MakeNote(QStringLiteral("Plan"), QStringLiteral("<p>base</p>"));
  a->RemoteInfo.QuivetRemoteVersion = QStringLiteral("1");
  fEditor->SetNote(a);
  Edit(QStringLiteral("<p>mine</p>"));
  DownloadFromService(a, QStringLiteral("<p>theirs</p>"), QStringLiteral("2"));

  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>theirs</p>"));
  const QList<PRT_Note> copies = NotesTitled(QStringLiteral("Plan（内容副本）"));
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(StoredBody(copies[0]), QStringLiteral("<p>mine</p>"));
  EXPECT_EQ(copies[0]->LocalInfo.SyncOp, soLocalCreate);
  // The page shows the service's body, and no edit is pending.
  EXPECT_EQ(PageBody, QStringLiteral("<p>theirs</p>"));
  EXPECT_FALSE(fEditor->IsContentChange());
}

TEST_F(ControllerTest, OwnUploadsAndUneditedDownloadsMakeNoCopy) {
  PRT_Note a = MakeNote(QStringLiteral("Plan"), QStringLiteral("<p>base</p>"));
  a->RemoteInfo.QuivetRemoteVersion = QStringLiteral("1");
  fEditor->SetNote(a);
  Edit(QStringLiteral("<p>one</p>"));
  fEditor->SaveCurrentNote(false);
  a->RemoteInfo.QuivetRemoteVersion = QStringLiteral("2"); // our upload's reply
  Edit(QStringLiteral("<p>two</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>two</p>"));

  // A download with no edit pending: the page takes the new body.
  DownloadFromService(a, QStringLiteral("<p>theirs</p>"), QStringLiteral("3"));
  fEditor->NotifySyncStatusChange();
  EXPECT_EQ(PageBody, QStringLiteral("<p>theirs</p>"));
  Edit(QStringLiteral("<p>three</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>three</p>"));
  EXPECT_TRUE(NotesTitled(QStringLiteral("Plan（内容副本）")).isEmpty());
}

TEST_F(ControllerTest, TheSyncKeySavesBeforeTheRun) {
  PRT_Note a = MakeNote(QStringLiteral("A"), QStringLiteral("<p>a</p>"));
  fEditor->SetNote(a);
  Edit(QStringLiteral("<p>before sync</p>"));
  fEditor->DoCoreCallSync();
  EXPECT_EQ(StoredBody(a), QStringLiteral("<p>before sync</p>"));
}

// --- passwords ------------------------------------------------------------------------

class PasswordTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    note = MakeNote(QStringLiteral("Secret"), QStringLiteral("<p>plain</p>"));
    ASSERT_TRUE(Notes().EncryptNote(note, QStringLiteral("pw"), QString()));
    // As after a restart: no password typed in this run.
    ClearNotePasswordSession(*note->PasswordSession);
    delete note->PasswordSession;
    note->PasswordSession = nullptr;
    cipher = StoredBody(note);
    fEditor->Data().UIDoGetNoteOriginPwdInput = [this] { return typed; };
  }
  void Unlock(const QString &APassword) {
    typed = APassword;
    uint16_t key = 13;
    char16_t ch = 0;
    fEditor->edNotePwdKeyDownEvent(nullptr, key, ch, {});
  }
  QString Decrypted(PRT_Note ANote) {
    bool ok = false;
    const QString plain =
        Notes().DecryptNoteContent(ANote, StoredBody(ANote), QStringLiteral("pw"), ok);
    return ok ? plain : QStringLiteral("<undecryptable>");
  }

  PRT_Note note = nullptr;
  QString cipher;
  QString typed;
};

TEST_F(PasswordTest, ALockedNoteIsShownOnlyWithItsPassword) {
  PRT_Note other = MakeNote(QStringLiteral("Other"), QStringLiteral("<p>other</p>"));
  fEditor->SetNote(other);
  fEditor->SetNote(note);
  EXPECT_EQ(PageBody, QString()); // the other note's body is gone
  EXPECT_EQ(LoadedNotes.last(), QStringLiteral("Secret"));

  Unlock(QStringLiteral("wrong"));
  EXPECT_EQ(fUI.Hints, QStringList{QStringLiteral("密码不正确，请重新输入。/2000")});
  EXPECT_EQ(PageBody, QString());
  EXPECT_EQ(note->PasswordSession, nullptr);
  EXPECT_EQ(StoredBody(note), cipher);
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);

  Unlock(QStringLiteral("pw"));
  EXPECT_EQ(PageBody, QStringLiteral("<p>plain</p>"));
  ASSERT_NE(note->PasswordSession, nullptr);
  const PNotePasswordSession session = note->PasswordSession;
  EXPECT_TRUE(fEditor->CheckNotePassword(QStringLiteral("pw")));
  EXPECT_EQ(note->PasswordSession, session);

  // Saved encrypted with the session's password.
  Edit(QStringLiteral("<p>plain, edited</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
  EXPECT_FALSE(StoredBody(note).contains(QLatin1String("edited")));
  EXPECT_EQ(Decrypted(note), QStringLiteral("<p>plain, edited</p>"));

  // Leaving forgets the password; coming back asks again.
  fEditor->SetNote(other);
  EXPECT_EQ(note->PasswordSession, nullptr);
  fEditor->SetNote(note);
  EXPECT_EQ(PageBody, QString());
}

// A submit thread loads and unloads the same note's body under the record
// lock: the unlock waits for it rather than reading a body it frees.
TEST_F(PasswordTest, UnlockingWaitsForTheRecordLock) {
  fEditor->SetNote(note);
  std::promise<void> held;
  bool unlockedWhileHeld = false;
  std::thread sync([&] {
    std::lock_guard<std::recursive_mutex> records(Store().RecordLock());
    held.set_value();
    // Long enough for an unlock that ignores the lock to land meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    unlockedWhileHeld = note->PasswordSession != nullptr;
  });
  held.get_future().wait();
  Unlock(QStringLiteral("pw"));
  sync.join();
  EXPECT_FALSE(unlockedWhileHeld);
  EXPECT_EQ(PageBody, QStringLiteral("<p>plain</p>"));
}

// A sync thread saves the note (its upload's reply) while the note is being
// unlocked in the pane: the record never holds the plain body where that
// save would write it over the cipher text.
TEST_F(PasswordTest, ASaveFromTheSyncDuringTheUnlockWritesNoPlainBody) {
  fEditor->SetNote(note);
  std::atomic<bool> done{false};
  int plainSeen = 0;
  std::thread sync([&] {
    while (!done) {
      {
        std::lock_guard<std::recursive_mutex> records(Store().RecordLock());
        const TNoteContentAccess *body = note->RemoteInfo.ContentAccess;
        if (body && body->NoteContent.contains(u'<')) {
          ++plainSeen;
          MarkNoteChanged(note);
          Notes().SaveChange(nullptr, note, false);
        }
      }
      std::this_thread::yield();
    }
  });
  Unlock(QStringLiteral("pw"));
  done = true;
  sync.join();
  EXPECT_EQ(plainSeen, 0);
  EXPECT_EQ(PageBody, QStringLiteral("<p>plain</p>"));
  EXPECT_EQ(Decrypted(note), QStringLiteral("<p>plain</p>"));
}

// A note window stores the unlocked note's body, or a sync run brings a new
// one: the stored body is cipher text, and the page shows it opened, so that
// its next save does not encrypt the cipher text again.
TEST_F(PasswordTest, ABodyStoredElsewhereIsShownOpenedWithTheSession) {
  fEditor->SetNote(note);
  Unlock(QStringLiteral("pw"));
  const auto encrypted = [this](const QString &APlain) {
    bool ok = false;
    const QString cipherText = Notes().EncryptNoteContent(note, APlain, QStringLiteral("pw"), ok);
    EXPECT_TRUE(ok);
    return cipherText;
  };
  DownloadFromService(note, encrypted(QStringLiteral("<p>from the window</p>")),
                      note->RemoteInfo.QuivetRemoteVersion);
  fEditor->ShowStoredBody(note);
  EXPECT_EQ(PageBody, QStringLiteral("<p>from the window</p>"));
  DownloadFromService(note, encrypted(QStringLiteral("<p>from the service</p>")),
                      QStringLiteral("2"));
  fEditor->NotifySyncStatusChange();
  EXPECT_EQ(PageBody, QStringLiteral("<p>from the service</p>"));
  EXPECT_EQ(note->RemoteInfo.ContentAccess, nullptr) << "no opened body stays loaded";

  Edit(QStringLiteral("<p>from the service, edited</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(Decrypted(note), QStringLiteral("<p>from the service, edited</p>"));
}

// A note window leaves the note the main window still shows: the session
// stays for the main window, whose edits are then still saved encrypted.
TEST_F(PasswordTest, LeavingANoteAnotherEditorShowsKeepsItsSession) {
  PRT_Note other = MakeNote(QStringLiteral("Other"), QStringLiteral("<p>other</p>"));
  fEditor->SetNote(note);
  Unlock(QStringLiteral("pw"));
  fUI.ShownElsewhere = true;
  fEditor->SetNote(other);
  ASSERT_NE(note->PasswordSession, nullptr);
  fEditor->SetNote(note);
  EXPECT_EQ(PageBody, QStringLiteral("<p>plain</p>"));
  fUI.ShownElsewhere = false;
  fEditor->SetNote(other);
  EXPECT_EQ(note->PasswordSession, nullptr) << "the last editor to leave forgets it";
}

TEST_F(PasswordTest, EditsOfALockedNoteWriteNothing) {
  fEditor->SetNote(note);
  Edit(QStringLiteral("<p>typed over a locked page</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(SaveAsks, 0);
  EXPECT_EQ(StoredBody(note), cipher);
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
}

TEST_F(PasswordTest, LockingAndRemovingThePasswordFromTheEditor) {
  PRT_Note plain = MakeNote(QStringLiteral("Plain"), QStringLiteral("<p>p</p>"));
  fEditor->SetNote(plain);
  Edit(QStringLiteral("<p>p, edited before the lock</p>"));
  fUI.OnEncrypt = [this](PRT_Note n) { Notes().EncryptNote(n, QStringLiteral("pw"), QString()); };
  fEditor->EncryptNoteEvent(plain);
  EXPECT_TRUE(plain->RemoteInfo.IsEncrypted);
  EXPECT_EQ(Decrypted(plain), QStringLiteral("<p>p</p>"));
  // Locked in this run: the edit, and later ones, are saved encrypted.
  fEditor->SaveCurrentNote(false);
  EXPECT_TRUE(plain->RemoteInfo.IsEncrypted);
  EXPECT_EQ(Decrypted(plain), QStringLiteral("<p>p, edited before the lock</p>"));
  Edit(QStringLiteral("<p>after the lock</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_TRUE(plain->RemoteInfo.IsEncrypted);
  EXPECT_EQ(Decrypted(plain), QStringLiteral("<p>after the lock</p>"));

  // The password removed: the next save is plain.
  ASSERT_TRUE(Notes().DecryptNote(plain, QStringLiteral("pw")));
  fEditor->DoRefreshNoteListStatusAfterDecryptNote(plain);
  Edit(QStringLiteral("<p>open again</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_FALSE(plain->RemoteInfo.IsEncrypted);
  EXPECT_EQ(StoredBody(plain), QStringLiteral("<p>open again</p>"));
}

} // namespace
