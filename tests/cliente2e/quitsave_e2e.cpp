// The client ended from the main window's menu (退出) right after the
// person typed into a note: the typed body is in the note's file on disk
// once the client has ended, so the next start shows it.  The editor page
// is played by the test (the in-process fake engine): it answers the
// editor's "saveNote();" with what was typed, as long as the client still
// has its page.
#include "clientfixture.h"

#include "base/store/tqvnotecontentfiles.h"

namespace {

const QString kTypedBody = QStringLiteral("<p>退出前输入的文字</p><p>typed just before quitting</p>");

class QuitSaveEndToEnd : public ClientEndToEnd {
protected:
  TfrmMain *Main() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }
  TFakeBrowser *Page() const {
    return static_cast<TFakeBrowser *>(MainEditor()->View()->Browser().get());
  }
  // The page answers a save with what it holds and reports a loaded note.
  void PlayPage() {
    TFakeBrowser *page = Page();
    ASSERT_NE(page, nullptr);
    if (!page->GetFrame(QStringLiteral("ueditor_0")))
      page->AddFrame(QStringLiteral("ueditor_0"));
    const QString id = QString::number(MainEditor()->View()->EditorId());
    page->OnScript = [this, page, id](TFakeFrame &, const QString &code) {
      const auto str = [](const QString &s) { return ICefv8Value::CreateString(s); };
      if (code == QLatin1String("saveNote();"))
        page->CallAppFunction(QStringLiteral("notifyNoteContentSave"), {str(id), str(fPageHtml)});
      else if (code.startsWith(QLatin1String("setNoteContent('")))
        page->CallAppFunction(QStringLiteral("notifyNoteContentLoaded"), {str(id)});
    };
  }
  // A person types: the page now holds AHtml and reports the edit.
  void TypeBody(const QString &AHtml) {
    fPageHtml = AHtml;
    Page()->CallAppFunction(
        QStringLiteral("notifyContentChange"),
        {ICefv8Value::CreateString(QString::number(MainEditor()->View()->EditorId()))});
  }

  QString fPageHtml;
};

TEST_F(QuitSaveEndToEnd, AnEditTypedJustBeforeQuittingIsOnDisk) {
  SignInAsTheNotepadDoes();
  Post(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowOrLogin, 0);
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  ASSERT_NO_FATAL_FAILURE(PlayPage());
  PostClick(Main()->Control(QStringLiteral("btnNewNote")));
  ASSERT_TRUE(qvtest::waitUntil([this] { return MainEditor()->Note() != nullptr; }, kWait));
  const int32_t note = MainEditor()->Note()->BaseObj.ObjMemID;
  const QString data = User()->LocalStore()->DataPath();
  TypeBody(kTypedBody);

  ASSERT_NO_FATAL_FAILURE(ClickMainMenu({QStringLiteral("退出")}));
  ASSERT_EQ(ServeUntil([] { return false; }), TRunEnd::ClientEnded);
  // The process has the shutdown's short time left: the file is read at once.
  const TNoteBodyRead body = ReadNoteBody(data, note);
  EXPECT_TRUE(body.Exists && body.Ok) << body.Error.toStdString();
  EXPECT_TRUE(body.Text.contains(QStringLiteral("typed just before quitting")))
      << body.Text.toStdString();
}

} // namespace
