// What the client keeps of the note a person was at when it is ended from
// the main window's menu (退出), through the assembled client: an edit typed
// just before is in the note's file on disk once the client has ended, and
// the account's settings name that note, which the main window opens first
// at the next start.  The editor page is played by the test (the in-process fake
// engine): it answers the editor's "saveNote();" with what was typed, as
// long as the client still has its page.
#include "editorpagefixture.h"

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/tusersettings.h"
#include "base/store/tqvnotecontentfiles.h"

namespace {

const QString kTypedBody = QStringLiteral("<p>退出前输入的文字</p><p>typed just before quitting</p>");

class QuitSaveEndToEnd : public EditorPageEndToEnd {};

TEST_F(QuitSaveEndToEnd, TheNoteBeingEditedAndItsPlaceAreOnDiskAfterQuitting) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>第一篇</p>")));
  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>第二篇</p>")));
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(QStringLiteral("第一篇")));
  TypeBody(kTypedBody);
  const int32_t note = MainEditor()->Note()->BaseObj.ObjMemID;
  TQVBaseLocalObjectsStore *store = User()->LocalStore();
  const QString data = store->DataPath();

  ASSERT_NO_FATAL_FAILURE(ClickMainMenu({QStringLiteral("退出")}));
  ASSERT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
  // The process has the shutdown's short time left: the disk is read at once.
  const TNoteBodyRead body = ReadNoteBody(data, note);
  EXPECT_TRUE(body.Exists && body.Ok) << body.Error.toStdString();
  EXPECT_TRUE(body.Text.contains(QStringLiteral("typed just before quitting")))
      << body.Text.toStdString();
  // The next start opens the note the person was at.
  TUserSettings stored;
  std::unique_ptr<TSQLite3Database> db = store->BeginTransactionDB();
  ASSERT_TRUE(db);
  TDBIni ini(db.get());
  LoadUserLastState(stored, ini);
  store->EndTransactionDB(std::move(db));
  EXPECT_EQ(stored.LastNoteID, note);
}

} // namespace
