// The editor suites' fixture (see editor_fixture.h).
#include "editor_fixture.h"

#include <QDir>

namespace {

// Builds the account, store, fake browser and controller for each test, then stands in for the
// editor page. Host scripts arrive through the page's OnScript hook, which logs them and turns a
// content script into PageBody and PageHtml. A save script goes back to the host as a call
// carrying PageHtml. Edit and PageCall start from the other end and call host functions as the
// page would. The note helpers work on the store directly, so a test can compare what the page
// held with what was saved.
CefRef<ICefv8Value> Str(const QString &s) {
  return ICefv8Value::CreateString(s);
}

// The text of a script string between apostrophes, unescaped.
QString Unescape(const QString &AText) {
  QString out;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    // A backslash with nothing after it is kept as it stands; any other is dropped and the next
    // character decides. So \n gives a line break, while \' gives a bare apostrophe.
    if (AText.at(i) != QLatin1Char('\\') || i + 1 == AText.size()) {
      out += AText.at(i);
      continue;
    }
    const QChar next = AText.at(++i);
    out += next == QLatin1Char('r') ? QChar('\r') : next == QLatin1Char('n') ? QChar('\n') : next;
  }
  return out;
}

} // namespace

void EditorTest::SetUp() {
  fApp.BaseAppData().UIMgr = &fUI;
  fUser.SetQuivetUserID(4242);
  fUser.SetQuivetUserIDStr(QStringLiteral("4242"));
  fUser.SetFakeSyncAgent(&fAgent);
  fFolder = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
  fUser.OpenStore(&fApp, fFolder);

  CefUseInProcessBackend(&fBackend);
  fHost = std::make_unique<TChromeApp>(&fApp, QString());
  MakeEditor();
  ASSERT_TRUE(fEditor->View()->UrlLoaded());
}

void EditorTest::MakeEditor() {
  // Destroys the old controller first; assigning over it would build the new one while the old was
  // still alive.
  fEditor.reset();
  fEditor = std::make_unique<TQVUIEditor>(&fApp, &fUser, nullptr);
  fEditor->Data().UIDoLoadNote = [this](PRT_Note note) {
    LoadedNotes << (note ? note->RemoteInfo.NoteTitle : QStringLiteral("-"));
  };
  ASSERT_TRUE(fEditor->EditCore()->InitializeHtmlEditor(
      &fApp, QStringLiteral("/opt/quivet/Editor/editorc.html"), QStringLiteral("token-1"), nullptr,
      nullptr));
  TFakeBrowser *page = Page();
  page->AddFrame(QStringLiteral("ueditor_0"));
  const QString id = QString::number(fEditor->View()->EditorId());
  page->OnScript = [this, page, id](TFakeFrame &, const QString &code) {
    Scripts << code;
    if (code == QLatin1String("saveNote();")) {
      // Counted even when AnswerSave is false, so a test can see an ask that went unanswered.
      ++SaveAsks;
      if (AnswerSave)
        page->CallAppFunction(QStringLiteral("notifyNoteContentSave"), {Str(id), Str(PageHtml)});
    } else if (code.startsWith(QLatin1String("setNoteContent('"))) {
      // The prefix is 16 characters and the closing '); is 3: a 27-character script for <p>a</p>
      // leaves the 8 between.
      PageBody = Unescape(code.mid(16, code.size() - 16 - 3));
      // A save with no edit in between thus hands back the body just given.
      PageHtml = PageBody;
    }
  };
}

void EditorTest::TearDown() {
  fEditor.reset();
  fHost.reset();
  // The backend is a member of the fixture, so the library's pointer to it is cleared before the
  // fixture goes.
  CefUseInProcessBackend(nullptr);
  fUser.CloseStore();
}

PRT_Note EditorTest::MakeNote(const QString &ATitle, const QString &ABody) {
  PRT_Note note = Notes().NewNote(DefaultCategory());
  note->RemoteInfo.NoteTitle = ATitle;
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = ABody;
  MarkNoteContentChanged(note);
  Notes().SaveNoteContent(note, true, int32_t(ABody.size()));
  Notes().SaveChange(nullptr, note, true);
  return note;
}

QString EditorTest::StoredBody(PRT_Note ANote) {
  // Drops any body held in memory, so the load below can't simply return it.
  Notes().UnLoadNoteContent(ANote);
  if (!Notes().LoadNoteContent(ANote) || !ANote->RemoteInfo.ContentAccess)
    return QStringLiteral("<none>");
  const QString body = ANote->RemoteInfo.ContentAccess->NoteContent;
  Notes().UnLoadNoteContent(ANote);
  return body;
}

void EditorTest::Edit(const QString &AHtml) {
  // Set before the notice, so a save asked for during the call already gets the new text.
  PageHtml = AHtml;
  Page()->CallAppFunction(QStringLiteral("notifyContentChange"),
                          {Str(QString::number(fEditor->View()->EditorId()))});
}

QString EditorTest::PageCall(const QString &AName, const QStringList &AArgs) {
  TCefv8ValueArray args{Str(QString::number(fEditor->View()->EditorId()))};
  for (const QString &a : AArgs)
    args << Str(a);
  const CefRef<ICefv8Value> answer = Page()->CallAppFunction(AName, args);
  return answer && answer->IsString() ? answer->GetStringValue() : QStringLiteral("<none>");
}

QStringList EditorTest::TakeScripts() {
  QStringList out;
  out.swap(Scripts);
  return out;
}

QString EditorTest::WriteFile(const QString &AName, const QByteArray &AData) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("files"));
  const QString path = dir + QLatin1Char('/') + AName;
  QFile f(path);
  // EXPECT rather than ASSERT, which can't be used in a function returning a value.
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  EXPECT_EQ(f.write(AData), AData.size());
  return path;
}

void EditorTest::DownloadFromService(PRT_Note ANote, const QString &ABody,
                                     const QString &AVersion) {
  EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
  ANote->RemoteInfo.ContentAccess->NoteContent = ABody;
  ANote->RemoteInfo.QuivetRemoteVersion = AVersion;
  SetNoteSyncOp(ANote->LocalInfo, soLocalNone);
  ANote->LocalInfo.IsNoteChangeFlag = 0;
  Notes().SaveNoteContent(ANote, true, 0);
  // Taken after the content save, so the two checksums match as that save left them; SaveChange
  // then stores the pair.
  ANote->LocalInfo.LastRemoteContentChecksum = ANote->LocalInfo.ContentChecksum;
  Notes().SaveChange(nullptr, ANote, true);
}

QList<PRT_Note> EditorTest::NotesTitled(const QString &ATitle) {
  QList<PRT_Note> out;
  for (int32_t i = 0; i < Notes().NoteCount(); ++i)
    if (PRT_Note n = Notes().GetNote(i); n && n->RemoteInfo.NoteTitle == ATitle)
      out << n;
  return out;
}
