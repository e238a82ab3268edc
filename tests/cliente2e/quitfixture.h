// The end-to-end suites that end the client while a person is at a note
// they have just typed into, and read what the end left on disk: the edit
// in the note's body file, and the account's settings naming that note,
// which the main window opens first at the next start.  The client is
// ended by whatever each suite stands for (a menu, a signal); the process
// then has only the shutdown monitor's short time left, so the disk is read
// at once.
#pragma once

#include "editorpagefixture.h"

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/tusersettings.h"
#include "base/store/tqvnotecontentfiles.h"

class QuitWhileEditingEndToEnd : public EditorPageEndToEnd {
protected:
  // Two notes made, the first shown again and AHtml typed into it.
  void TypeIntoAnEarlierNote(const QString &AHtml) {
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>第一篇</p>")));
    ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>第二篇</p>")));
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(QStringLiteral("第一篇")));
    TypeBody(AHtml);
    fNote = MainEditor()->Note()->BaseObj.ObjMemID;
    fStore = User()->LocalStore();
  }

  // Once the client has ended: the note's file holds ATyped, and the
  // account's settings name the note.
  void ExpectEditAndPlaceKept(const QString &ATyped) {
    const TNoteBodyRead body = ReadNoteBody(fStore->DataPath(), fNote);
    EXPECT_TRUE(body.Exists && body.Ok) << body.Error.toStdString();
    EXPECT_TRUE(body.Text.contains(ATyped)) << body.Text.toStdString();
    TUserSettings stored;
    std::unique_ptr<TSQLite3Database> db = fStore->BeginTransactionDB();
    ASSERT_TRUE(db);
    TDBIni ini(db.get());
    LoadUserLastState(stored, ini);
    fStore->EndTransactionDB(std::move(db));
    EXPECT_EQ(stored.LastNoteID, fNote);
  }

  int32_t fNote = 0;
  TQVBaseLocalObjectsStore *fStore = nullptr;
};
