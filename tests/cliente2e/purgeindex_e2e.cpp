// A note removed for good leaves no text behind in the search indexer's
// database: the assembled client with the real indexer (QVFinder, installed
// beside the client) indexes a note with a word of its own, the person
// finds it with the search box, deletes it, deletes it again in 回收站 and
// presses 同步; the indexer's database file then holds the note's row
// without its text.
#include "searchfixture.h"

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_classtype.h"
#include "ui/forms/qvuijsonform.h"

#include <QTest>

using namespace qvplatform;

namespace {

const QString kPurgedWord = QStringLiteral("purgedquokkaword");
const QString kPurgedTitle = QStringLiteral("要删除的.txt");

class PurgeIndexEndToEnd : public ClientWithIndexer {
protected:
  // The note's row right-clicked, the menu's ACaption clicked and the
  // question that follows answered yes.
  void DeleteFromMenu(const QString &ACaption) {
    AnswerWindow([] { return ShownDialog<TConfirmDialogJuiCtrl>(); },
                 [](QWidget *AWindow) { Click(AWindow, "btnOk"); });
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(kPurgedTitle));
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(kPurgedTitle, Qt::RightButton));
    ASSERT_NO_FATAL_FAILURE(ClickMenuRows({ACaption}));
  }
  bool SyncGoing() const {
    TQVBaseQuivetSyncAgent *agent = User()->SyncAgent();
    return agent && (agent->SyncMainThread() || agent->IsSubmitting());
  }
  // The note's last change reached the service and no run goes.
  bool Synced(int32_t ANoteID) const {
    const PRT_Note note = User()->LocalStore()->Notes()->FindNoteByLocalID(ANoteID);
    return note && note->LocalInfo.SyncOp == soLocalNone && !SyncGoing();
  }
  std::string Describe(int32_t ANoteID) const {
    const PRT_Note note = User()->LocalStore()->Notes()->FindNoteByLocalID(ANoteID);
    if (!note)
      return "no note";
    return QStringLiteral("sync op %1, change %2, remote id \"%3\", deleted %4")
        .arg(int(note->LocalInfo.SyncOp))
        .arg(int(note->BaseObj.DataChangeMode))
        .arg(note->RemoteInfo.QuivetRemoteID)
        .arg(note->RemoteInfo.IsDeleted)
        .toStdString();
  }
  // The text the indexer keeps for the note, read from its database file.
  QString IndexedText(int32_t ANoteID) const {
    const QString file = User()->AppV5LocalDataPath() + QStringLiteral("/Data/QVSearch.db");
    TSQLite3Database db;
    if (!db.Open(file, SQLITE_OPEN_READONLY))
      return QStringLiteral("<cannot open>");
    auto row = db.Prepare(QStringLiteral("SELECT CONTENT FROM NOTECONTENT WHERE OBJID=?1"));
    row->BindInt(1, ANoteID);
    return row->Step() == SQLITE_ROW ? row->ColumnText(0) : QStringLiteral("<no row>");
  }
};

TEST_F(PurgeIndexEndToEnd, ANoteDeletedForGoodLeavesNoTextInTheSearchDatabase) {
  ASSERT_NO_FATAL_FAILURE(SignInAsTheNotepadDoes());
  UI()->AppController->TrayIconClick();
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  const QString file = qvtest::makeTempDir(QStringLiteral("files")) + u'/' + kPurgedTitle;
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("a note about the " + kPurgedWord.toUtf8());
  }
  FromAnotherProgram(WM_COPYDATA, QuivetAppData_SendToFile, 0, AsCopyData(file));
  ASSERT_TRUE(qvtest::waitUntil([this] { return NoteTitled(kPurgedTitle) != nullptr; }, kWait));
  const int32_t id = NoteTitled(kPurgedTitle)->BaseObj.ObjMemID;

  // The indexer takes the body once it is saved; a search typed before
  // that finds nothing, and a person types it again.
  TypeSearch(kPurgedWord);
  ASSERT_TRUE(qvtest::waitUntil(
      [this] {
        if (Listed() != QStringList{kPurgedTitle})
          TypeSearch(kPurgedWord);
        return Listed() == QStringList{kPurgedTitle};
      },
      kWait))
      << "the search finds the note by its body";
  // The indexer commits its work in batches, a moment after it answers.
  ASSERT_TRUE(qvtest::waitUntil([&] { return IndexedText(id).contains(kPurgedWord); }, kWait))
      << IndexedText(id).toStdString();
  SearchBox()->clear();

  ASSERT_NO_FATAL_FAILURE(DeleteFromMenu(QStringLiteral("删除")));
  ASSERT_TRUE(
      qvtest::waitUntil([&] { return NoteTitled(kPurgedTitle)->RemoteInfo.IsDeleted; }, kWait))
      << "the note went to the trash";
  // The person waits for the move to the trash to reach the service, so
  // that the deletion for good goes up in a run of its own.
  ASSERT_TRUE(qvtest::waitUntil([&] { return Synced(id); }, kWait)) << Describe(id);
  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("回收站"), Qt::LeftButton));
  ASSERT_NO_FATAL_FAILURE(DeleteFromMenu(QStringLiteral("删除笔记")));
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        const PRT_Note note = User()->LocalStore()->Notes()->FindNoteByLocalID(id);
        return !note || note->LocalInfo.SyncOp == soLocalDelete;
      },
      kWait))
      << "the note was deleted for good";

  // A 同步 pressed while a run that started before the deletion still goes
  // does nothing for it; a person presses it again once that run ended.
  // A removed note's record stays in memory, marked, until the next load.
  bool pressed = false;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        const PRT_Note note = User()->LocalStore()->Notes()->FindNoteByLocalID(id);
        if (!note || note->BaseObj.DataChangeMode == chgInvalidData)
          return true;
        const bool going = SyncGoing();
        if (!going && !pressed)
          PostClick(Main()->Control(QStringLiteral("btnSync")));
        pressed = !going;
        return false;
      },
      kWait))
      << "the sync removed the note from the store; " << Describe(id);
  EXPECT_TRUE(qvtest::waitUntil([&] { return IndexedText(id).isEmpty(); }, kWait))
      << "the search database still holds: " << IndexedText(id).toStdString();
}

} // namespace
