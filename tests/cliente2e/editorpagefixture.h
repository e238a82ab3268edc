// The end-to-end suites whose editor page the test plays (the in-process
// fake engine): the page takes the markup the editor inserts, reports what
// a person types, and answers the editor's "saveNote();" with what it holds,
// as the real page does.
#pragma once

#include "clientfixture.h"

#include <QJsonArray>

class EditorPageEndToEnd : public ClientEndToEnd {
protected:
  TfrmMain *Main() const { return dynamic_cast<TfrmMain *>(UI()->MainForm()); }
  TFakeBrowser *Page() const {
    return static_cast<TFakeBrowser *>(MainEditor()->View()->Browser().get());
  }
  // The page keeps what the editor inserts and answers a save with what it
  // holds.
  void PlayPage() {
    TFakeBrowser *page = Page();
    ASSERT_NE(page, nullptr);
    if (!page->GetFrame(QStringLiteral("ueditor_0")))
      page->AddFrame(QStringLiteral("ueditor_0"));
    const QString id = QString::number(MainEditor()->View()->EditorId());
    page->OnScript = [this, page, id](TFakeFrame &, const QString &code) {
      const auto str = [](const QString &s) { return ICefv8Value::CreateString(s); };
      static const QLatin1String insert("insertHtml('");
      if (code == QLatin1String("saveNote();")) {
        page->CallAppFunction(QStringLiteral("notifyNoteContentSave"), {str(id), str(fPageHtml)});
      } else if (code.startsWith(QLatin1String("setNoteContent('"))) {
        page->CallAppFunction(QStringLiteral("notifyNoteContentLoaded"), {str(id)});
      } else if (code.startsWith(insert) && code.endsWith(QLatin1String("');"))) {
        fPageHtml += code.mid(insert.size(), code.size() - insert.size() - 3);
        page->CallAppFunction(QStringLiteral("notifyContentChange"), {str(id)});
      }
    };
  }
  // Signs in and shows the main window, whose editor page the test plays.
  void OpenMainWindow() {
    ASSERT_NO_FATAL_FAILURE(SignInAsTheNotepadDoes());
    Post(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowOrLogin, 0);
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()) && Idle(); }, kWait));
    ASSERT_NO_FATAL_FAILURE(PlayPage());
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
  void TypeBody(const QString &AHtml) {
    fPageHtml = AHtml;
    Page()->CallAppFunction(
        QStringLiteral("notifyContentChange"),
        {ICefv8Value::CreateString(QString::number(MainEditor()->View()->EditorId()))});
  }
  bool Idle() const { return User() && !User()->IsSyncing(); }
  int RunsStarted() {
    int runs = 0;
    for (const QJsonValue &entry : fService.WholeLog())
      runs += entry[u"path"].toString() == QLatin1String("/v2/Meta/GetLastUpdateTime");
    return runs;
  }

  QString fPageHtml;
};
