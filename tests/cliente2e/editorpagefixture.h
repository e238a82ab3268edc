// The end-to-end suites whose editor pages the test plays (the in-process
// fake engine): a page takes the markup the editor inserts, reports what a
// person types, and answers the editor's "saveNote();" with what it holds,
// as the real page does.
#pragma once

#include "clientfixture.h"

// One editor page as the test plays it.  The test's bodies hold no
// character the page's scripts escape.
class TPlayedPage {
public:
  // What the page does with the body the editor gives it
  // ("setNoteContent('…');"): keeps it, as the real page does, or only
  // reports it loaded and still holds what it held, for a suite that types
  // whole bodies.
  enum class TLoad { Kept, Reported };

  explicit TPlayedPage(TLoad AOnLoad = TLoad::Kept) : fOnLoad(AOnLoad) {}

  QString Html;
  int Loads = 0; // bodies the editor has given the page

  static TFakeBrowser *PageOf(TQVUIEditor *AEditor) {
    return static_cast<TFakeBrowser *>(AEditor->View()->Browser().get());
  }
  void Play(TQVUIEditor *AEditor) {
    TFakeBrowser *page = PageOf(AEditor);
    ASSERT_NE(page, nullptr);
    if (!page->GetFrame(QStringLiteral("ueditor_0")))
      page->AddFrame(QStringLiteral("ueditor_0"));
    const QString id = QString::number(AEditor->View()->EditorId());
    page->OnScript = [this, page, id](TFakeFrame &, const QString &ACode) {
      Answer(*page, id, ACode);
    };
  }
  // A person adds ALine at the end of the body.
  void Type(TQVUIEditor *AEditor, const QString &ALine) {
    Html += ALine;
    ReportEdit(AEditor);
  }
  // A person types until the page holds AHtml.
  void TypeBody(TQVUIEditor *AEditor, const QString &AHtml) {
    Html = AHtml;
    ReportEdit(AEditor);
  }

private:
  void Answer(TFakeBrowser &APage, const QString &AId, const QString &ACode) {
    const auto str = [](const QString &s) { return ICefv8Value::CreateString(s); };
    const auto argument = [&ACode](QLatin1String AHead) {
      return ACode.mid(AHead.size(), ACode.size() - AHead.size() - 3);
    };
    static const QLatin1String set("setNoteContent('");
    static const QLatin1String insert("insertHtml('");
    if (ACode == QLatin1String("saveNote();")) {
      APage.CallAppFunction(QStringLiteral("notifyNoteContentSave"), {str(AId), str(Html)});
    } else if (ACode.startsWith(set)) {
      if (fOnLoad == TLoad::Kept)
        Html = argument(set);
      ++Loads;
    } else if (ACode.startsWith(insert) && ACode.endsWith(QLatin1String("');"))) {
      Html += argument(insert);
      APage.CallAppFunction(QStringLiteral("notifyContentChange"), {str(AId)});
    }
  }
  static void ReportEdit(TQVUIEditor *AEditor) {
    PageOf(AEditor)->CallAppFunction(
        QStringLiteral("notifyContentChange"),
        {ICefv8Value::CreateString(QString::number(AEditor->View()->EditorId()))});
  }

  TLoad fOnLoad;
};

class EditorPageEndToEnd : public ClientEndToEnd {
protected:
  TfrmMain *Main() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }
  TFakeBrowser *Page() const { return TPlayedPage::PageOf(MainEditor()); }
  // Signs in and shows the main window, whose editor page the test plays.
  void OpenMainWindow() {
    ASSERT_NO_FATAL_FAILURE(SignInAsTheNotepadDoes());
    Post(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowOrLogin, 0);
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()) && Idle(); }, kWait));
    ASSERT_NO_FATAL_FAILURE(fPage.Play(MainEditor()));
  }
  // A click on 新建笔记; the editor then shows a new note, typed into as
  // ABody unless that is empty (the page then still holds what it held).
  void NewNote(const QString &ABody = QString()) {
    const PRT_Note shown = MainEditor()->Note();
    PostClick(Main()->Control(QStringLiteral("btnNewNote")));
    ASSERT_TRUE(qvtest::waitUntil(
        [this, shown] { return MainEditor()->Note() && MainEditor()->Note() != shown; }, kWait))
        << "no new note shown";
    if (!ABody.isEmpty())
      TypeBody(ABody);
  }
  // A person types: the page now holds AHtml and reports the edit.
  void TypeBody(const QString &AHtml) { fPage.TypeBody(MainEditor(), AHtml); }

  TPlayedPage fPage{TPlayedPage::TLoad::Reported};
};
