// One save of a note reaches the service once, through the assembled client:
// a note made with 新建笔记 and typed into is left with 新建笔记 (a save
// that hands it to the sync), picked again in the note list and left again
// without an edit while the service still holds its upload, and then the
// person presses 同步.  The service's request log must show one upload of
// the note, and its records the body that was typed.  The editor page is
// played by the test (the in-process fake engine): it answers the editor's
// "saveNote();" with what was typed.
#include "editorpagefixture.h"

namespace {

const QString kSavedOnceTitle = QStringLiteral("只上传一次的笔记");
const QString kSavedOnceBody = QStringLiteral("<p>只上传一次的笔记</p><p>typed once</p>");

class SaveUploadEndToEnd : public EditorPageEndToEnd {
protected:
  // The requests since the log was cleared that sent the note titled
  // kSavedOnceTitle whose service id is ARemoteID: its create and its updates.
  QStringList UploadsOf(const QString &ARemoteID) {
    QStringList uploads;
    for (const QJsonValue &entry : fService.WholeLog()) {
      const QString path = entry[u"path"].toString();
      if (entry[u"method"].toString() != QLatin1String("POST"))
        continue;
      if ((path == QLatin1String("/v2/note") &&
           entry[u"body"][u"title"].toString() == kSavedOnceTitle) ||
          path == QStringLiteral("/v1.2/note/") + ARemoteID)
        uploads << path;
    }
    return uploads;
  }
  // The service's copy of the note titled kSavedOnceTitle: its body and version.
  QJsonObject ServiceNote() {
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account[u"notes"].toArray())
        if (note[u"title"].toString() == kSavedOnceTitle)
          return note.toObject();
    return {};
  }
};

TEST_F(SaveUploadEndToEnd, ANoteSavedOnceGoesUpOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  fService.ClearLog();
  // The service holds the note's upload until the person has left it twice.
  const int held =
      fService.AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"nth", 1}, {"hang", true}});

  ASSERT_NO_FATAL_FAILURE(NewNote());
  PRT_Note note = MainEditor()->Note();
  TypeBody(kSavedOnceBody);
  ASSERT_NO_FATAL_FAILURE(NewNote());
  ASSERT_EQ(note->RemoteInfo.NoteTitle, kSavedOnceTitle) << "titled from its body";
  ASSERT_TRUE(qvtest::waitUntil([this] { return fService.HungCount() == 1; }, kWait))
      << "the note's upload never came";
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(kSavedOnceTitle));
  ASSERT_NO_FATAL_FAILURE(NewNote());
  fService.Control("POST", QStringLiteral("/control/release?id=") + QString::number(held));
  ASSERT_TRUE(qvtest::waitUntil([this] { return Idle(); }, kWait)) << "the submission's end";

  const int runs = RunsStarted();
  PostClick(Main()->Control(QStringLiteral("btnSync")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return RunsStarted() > runs && Idle(); }, kWait))
      << "同步 ran no sync";

  const QStringList uploads = UploadsOf(note->RemoteInfo.QuivetRemoteID);
  EXPECT_EQ(uploads.size(), 1) << uploads.join(u' ').toStdString();
  const QJsonObject stored = ServiceNote();
  EXPECT_TRUE(stored.value(u"content").toString().contains(QStringLiteral("typed once")))
      << QJsonDocument(stored).toJson().toStdString();
}

} // namespace
