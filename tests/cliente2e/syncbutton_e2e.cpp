// The main window's 同步 button pressed while a note the person just edited
// is still on its way up to the service (the service holds its upload): the
// person's sync starts at once (the status line says so), waits for the
// upload, and then reads the service in full as a sync the user asked for
// does; the note's body reaches the service and the status line tells the
// end of the run.
//
// The browser engine is the in-process fake, so the test plays the editor
// page: it tells the client that the person typed, and answers the
// client's "saveNote();" with what was typed.
#include "clientfixture.h"

#include "ui/editor/chrome/tchrome.h"

#include <QInputMethodEvent>
#include <QJsonArray>

using namespace qvplatform;

namespace {

const QString kSyncButtonNoteTitle = QStringLiteral("同步按钮的笔记");
const QString kTypedBody = QStringLiteral("<p>typed just before 同步</p>");
const QString kStatusSyncing = QStringLiteral("正在同步中...");
const QString kStatusLastSync = QStringLiteral("最后同步: ");

class SyncButtonEndToEnd : public ClientEndToEnd {
protected:
  TfrmMain *Main() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }
  QWidget *Control(const char *AName) const {
    return Main() ? Main()->Control(QLatin1String(AName)) : nullptr;
  }
  QString StatusLine() const {
    auto *label = qobject_cast<TvgQVJuiText *>(Control("txtSyncTime"));
    return label ? label->Text() : QStringLiteral("<no status line>");
  }
  bool RunGoing() const {
    TQVBaseQuivetSyncAgent *agent = User()->SyncAgent();
    return agent && agent->SyncMainThread();
  }
  TFakeBrowser *Page() const {
    TChrome_EditorView *view = MainEditor() ? MainEditor()->View() : nullptr;
    return view ? static_cast<TFakeBrowser *>(view->Browser().get()) : nullptr;
  }
  CefRef<ICefv8Value> EditorIdArg() const {
    return ICefv8Value::CreateString(QString::number(MainEditor()->View()->EditorId()));
  }
  // The page answers every "saveNote();" with the body typed so far.
  void PlayEditorPage() {
    TFakeBrowser *page = Page();
    ASSERT_NE(page, nullptr);
    page->OnScript = [this, page](TFakeFrame &, const QString &ACode) {
      if (ACode == QLatin1String("saveNote();"))
        page->CallAppFunction(QStringLiteral("notifyNoteContentSave"),
                              {EditorIdArg(), ICefv8Value::CreateString(fTyped)});
    };
  }
  void TypeBody(const QString &AHtml) {
    fTyped = AHtml;
    Page()->CallAppFunction(QStringLiteral("notifyContentChange"), {EditorIdArg()});
  }
  void TypeTitle(const QString &ATitle) {
    auto *box = qobject_cast<QLineEdit *>(Control("edtNoteTitle"));
    ASSERT_NE(box, nullptr);
    // Chinese comes from the input method: its commit, as a person's does.
    box->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(ATitle);
    QApplication::sendEvent(box, &commit);
  }
  void ClickButton(const char *AName) {
    QWidget *button = Control(AName);
    ASSERT_NE(button, nullptr) << AName;
    PostClick(button);
  }
  // The place in ALog of the first request to APath (with "m=m" when
  // AUserAsked: a read of a sync the user asked for); -1 when none.
  static qsizetype FirstRequest(const QJsonArray &ALog, const QString &APath, bool AUserAsked) {
    for (qsizetype i = 0; i < ALog.size(); ++i) {
      const QJsonObject request = ALog[i].toObject();
      if (request.value(u"path").toString() == APath &&
          (!AUserAsked ||
           request.value(u"query").toObject().value(u"m").toString() == QLatin1String("m")))
        return i;
    }
    return -1;
  }
  static qsizetype UserAskedRead(const QJsonArray &ALog) {
    return FirstRequest(ALog, QStringLiteral("/v1.2/metadata-and-note-categories"), true);
  }
  // The service's copy of the note titled ATitle: its body, or "<none>".
  QString ServiceBody(const QString &ATitle) {
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account.toObject().value(u"notes").toArray())
        if (note.toObject().value(u"title").toString() == ATitle)
          return note.toObject().value(u"content").toString();
    return QStringLiteral("<none>");
  }

  QString fTyped;
};

TEST_F(SyncButtonEndToEnd, TheButtonSyncsWhileTheEditedNoteIsOnItsWayUp) {
  SignInAsTheNotepadDoes();
  Post(QuivetAppCmd, QuivetAppCmd_ShowOrLogin, 0);
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  // The sign-in's own first sync ends before the person acts.
  ASSERT_TRUE(qvtest::waitUntil(
      [this] {
        return !RunGoing() && StatusLine().startsWith(kStatusLastSync) &&
               !StatusLine().contains(QStringLiteral("尚未同步"));
      },
      kWait))
      << StatusLine().toStdString();
  PlayEditorPage();
  fService.AddFault({{"method", "POST"}, {"path", "^/v2/note$"}, {"hang", true}});

  const int32_t before = NoteCount();
  ClickButton("btnNewNote");
  ASSERT_TRUE(qvtest::waitUntil(
      [this, before] { return NoteCount() == before + 1 && MainEditor()->Note(); }, kWait));
  TypeTitle(kSyncButtonNoteTitle);
  TypeBody(kTypedBody);
  // A second new note: the edited one is saved and goes up, and the
  // service holds its upload.
  ClickButton("btnNewNote");
  ASSERT_TRUE(qvtest::waitUntil([this] { return fService.HungCount() == 1; }, kWait))
      << "the edited note's upload never reached the service";
  fService.ClearLog();

  ClickButton("btnSync");
  ASSERT_TRUE(qvtest::waitUntil([this] { return StatusLine() == kStatusSyncing; }, kWait))
      << "the 同步 click started no sync: " << StatusLine().toStdString();
  KeepPicture(Main(), QStringLiteral("sync-button-upload-held"));
  // The run waits for the upload out before it reads the service.
  EXPECT_EQ(UserAskedRead(fService.WholeLog()), -1);
  EXPECT_EQ(fService.HungCount(), 1);

  fService.ClearFaults(); // the upload goes on
  EXPECT_TRUE(qvtest::waitUntil(
      [this] {
        return !RunGoing() && StatusLine().startsWith(kStatusLastSync) &&
               UserAskedRead(fService.WholeLog()) >= 0 &&
               ServiceBody(kSyncButtonNoteTitle) == kTypedBody;
      },
      kWait))
      << "status line: " << StatusLine().toStdString()
      << "; the service's body: " << ServiceBody(kSyncButtonNoteTitle).toStdString();
  // The service logs a request when it answers it: the upload it held was
  // answered before the run read the account.
  const QJsonArray log = fService.WholeLog();
  const qsizetype upload = FirstRequest(log, QStringLiteral("/v2/note"), false);
  EXPECT_NE(upload, -1);
  EXPECT_LT(upload, UserAskedRead(log));
  KeepPicture(Main(), QStringLiteral("after-sync-button"));
}

} // namespace
