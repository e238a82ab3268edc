// Sticky notes opened by the UI manager on a real local store, with the
// editor page played by the test on the in-process fake engine and the
// application's timer driven by hand: the note made by the first edit, the
// delayed save, closing and saving at sign-out and exit, a save the page
// never answers, the lock, the sync's notices and the pin state.
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "editor_fakes.h"
#include "signedinsession.h"
#include "sticky_fakes.h"
#include "testenv.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/qvui_editor.h"
#include "ui/sticky/stickynoteform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

CefRef<ICefv8Value> Str(const QString &s) {
  return ICefv8Value::CreateString(s);
}

class StickyTest : public ::testing::Test {
protected:
  void SetUp() override {
    fUser.SetQuivetUserID(4242);
    fUser.SetFakeSyncAgent(&fAgent);
    fUser.OpenStore(&fApp, qvtest::makeTempDir(QStringLiteral("acct")) + u'/');
    fSession.User = &fUser;
    fApp.BaseAppData().UserSession = &fSession;
    fApp.BaseAppData().UIMgr = &fMgr;
    CefUseInProcessBackend(&fBackend);
    fHost = std::make_unique<TChromeApp>(&fApp, QString());
    LastStickyNoteTopMost = false;
  }
  void TearDown() override {
    fMgr.CloseStickyNotes();
    fHost.reset();
    CefUseInProcessBackend(nullptr);
    fApp.BaseAppData().UIMgr = nullptr;
    fApp.BaseAppData().UserSession = nullptr;
    fUser.CloseStore();
  }

  // Opens a sticky note for ANote (nullptr: a new one) and plays its page:
  // a body given is shown; "saveNote();" is answered with PageHtml unless
  // the page is silent.
  TfrmStickyNote *Open(PRT_Note ANote) {
    fMgr.NewStickNoteForm(&fUser, ANote);
    auto *form =
        dynamic_cast<TfrmStickyNote *>(fMgr.GetStickyNoteEditor(fMgr.StickyNoteEditorCount() - 1));
    if (!form)
      return nullptr;
    TQVUIEditor *editor = form->Ctrl()->UIEditorCtrl();
    auto *page = static_cast<TFakeBrowser *>(editor->View()->Browser().get());
    const QString id = QString::number(editor->View()->EditorId());
    page->OnScript = [this, page, id](TFakeFrame &, const QString &code) {
      if (code == QLatin1String("saveNote();")) {
        ++SaveAsks;
        if (!Silent)
          page->CallAppFunction(QStringLiteral("notifyNoteContentSave"), {Str(id), Str(PageHtml)});
      } else if (code.startsWith(QLatin1String("setNoteContent('"))) {
        Shown << code.mid(16, code.size() - 16 - 3);
      }
    };
    if (ANote)
      editor->ReloadNote(); // shown again, now to the played page
    return form;
  }
  // The page reports an edit: it now holds AHtml.
  void Edit(TfrmStickyNote *AForm, const QString &AHtml) {
    PageHtml = AHtml;
    TQVUIEditor *editor = AForm->Ctrl()->UIEditorCtrl();
    static_cast<TFakeBrowser *>(editor->View()->Browser().get())
        ->CallAppFunction(QStringLiteral("notifyContentChange"),
                          {Str(QString::number(editor->View()->EditorId()))});
    QCoreApplication::processEvents(); // the posted auto-save message
  }
  void Click(TfrmStickyNote *AForm, const char *AButton) {
    AForm->Ctrl()->DoButtonClickEvent(QLatin1String(AButton));
  }
  bool Gone() {
    return qvtest::waitUntil([this] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return fMgr.StickyNoteEditorCount() == 0;
    });
  }

  TQVLocalNoteStore &Notes() { return *fUser.Store->NoteStore(); }
  PRT_Note MakeNote(const QString &ATitle, const QString &ABody) {
    PRT_Note note = Notes().NewNote(fUser.Store->Categories()->DefaultPrivate());
    note->RemoteInfo.NoteTitle = ATitle;
    EnsureNoteContentAccess(note->RemoteInfo, note);
    note->RemoteInfo.ContentAccess->NoteContent = ABody;
    MarkNoteContentChanged(note);
    Notes().SaveNoteContent(note, true, int32_t(ABody.size()));
    Notes().SaveChange(nullptr, note, true);
    return note;
  }
  QString StoredBody(PRT_Note ANote) {
    Notes().UnLoadNoteContent(ANote);
    if (!Notes().LoadNoteContent(ANote) || !ANote->RemoteInfo.ContentAccess)
      return QStringLiteral("<none>");
    const QString body = ANote->RemoteInfo.ContentAccess->NoteContent;
    Notes().UnLoadNoteContent(ANote);
    return body;
  }
  QList<PRT_Note> NotesTitled(const QString &ATitle) {
    QList<PRT_Note> out;
    for (int32_t i = 0; i < Notes().NoteCount(); ++i)
      if (PRT_Note n = Notes().GetNote(i); n && n->RemoteInfo.NoteTitle == ATitle)
        out << n;
    return out;
  }
  // A sync run downloaded ANote: the service's body and version.
  void DownloadFromService(PRT_Note ANote, const QString &ABody, const QString &AVersion) {
    EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
    ANote->RemoteInfo.ContentAccess->NoteContent = ABody;
    ANote->RemoteInfo.QuivetRemoteVersion = AVersion;
    SetNoteSyncOp(ANote->LocalInfo, soLocalNone);
    ANote->LocalInfo.IsNoteChangeFlag = 0;
    Notes().SaveNoteContent(ANote, true, 0);
    ANote->LocalInfo.LastRemoteContentChecksum = ANote->LocalInfo.ContentChecksum;
    Notes().SaveChange(nullptr, ANote, true);
  }

  qvplatform::UiDispatcher fDispatcher;
  StickyApp fApp;
  EditorUser fUser;
  CountingAgent fAgent{&fUser};
  qvtest::SignedInSession fSession{&fApp};
  RecordingUIMgr fMgr{&fApp, {}};
  TFakeBackend fBackend;
  std::unique_ptr<TChromeApp> fHost;

  QString PageHtml;
  bool Silent = false;
  int SaveAsks = 0;
  QStringList Shown;
};

TEST_F(StickyTest, ANewStickyNoteIsTitledByItsTimeAndMakesNoNoteUntilTyping) {
  const int32_t before = Notes().NoteCount();
  TfrmStickyNote *form = Open(nullptr);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^便签 \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}$"))
                  .match(form->windowTitle())
                  .hasMatch())
      << form->windowTitle().toStdString();
  Click(form, "btnClose");
  EXPECT_TRUE(Gone());
  EXPECT_EQ(Notes().NoteCount(), before);
  EXPECT_EQ(SaveAsks, 0);

  // An existing note's window shows its title.
  PRT_Note note = MakeNote(QStringLiteral("Shopping"), QStringLiteral("<p>milk</p>"));
  EXPECT_EQ(Open(note)->windowTitle(), QStringLiteral("Shopping"));
}

TEST_F(StickyTest, TypingMakesTheNoteAndSavesOncePerDelayNotPerKey) {
  TfrmStickyNote *form = Open(nullptr);
  ASSERT_NE(form, nullptr);
  Edit(form, QStringLiteral("<p>b</p>"));
  PRT_Note note = form->Ctrl()->UIEditorCtrl()->Note();
  ASSERT_NE(note, nullptr) << "the first edit makes the note";
  EXPECT_EQ(note->RemoteInfo.NoteTitle, form->windowTitle());
  EXPECT_EQ(note->NoteCategory, fUser.Store->Categories()->DefaultPrivate());

  // Ten seconds of typing, a key every 250 ms: a save every 2.5 s.
  for (int key = 0; key < 40; ++key) {
    Edit(form, QStringLiteral("<p>buy %1</p>").arg(key));
    fApp.Elapse(250);
  }
  EXPECT_GE(SaveAsks, 3);
  EXPECT_LE(SaveAsks, 4);
  fApp.Elapse(2500);
  EXPECT_EQ(StoredBody(note), QStringLiteral("<p>buy 39</p>"));

  // Closed with a save pending: the text is saved, the task dies with the
  // window and never reaches it.
  Edit(form, QStringLiteral("<p>last words</p>"));
  EXPECT_TRUE(form->Ctrl()->IsAutoSavePending());
  Click(form, "btnClose");
  EXPECT_TRUE(Gone());
  EXPECT_EQ(StoredBody(note), QStringLiteral("<p>last words</p>"));
  fApp.Elapse(3000);
}

TEST_F(StickyTest, SignOutAndExitSaveTheTextBeforeTheWindowGoes) {
  for (const bool exit : {false, true}) {
    PRT_Note note = MakeNote(QStringLiteral("n"), QStringLiteral("<p>old</p>"));
    TfrmStickyNote *form = Open(note);
    ASSERT_NE(form, nullptr);
    Edit(form, QStringLiteral("<p>typed just now</p>"));
    if (exit)
      fMgr.Finalize();
    else
      fMgr.DoLogout(&fUser);
    EXPECT_EQ(fMgr.StickyNoteEditorCount(), 0);
    EXPECT_EQ(StoredBody(note), QStringLiteral("<p>typed just now</p>")) << exit;
    fApp.Elapse(3000);
  }
}

TEST_F(StickyTest, ASaveThePageNeverAnswersKeepsTheWindowOpenWithANotice) {
  PRT_Note note = MakeNote(QStringLiteral("n"), QStringLiteral("<p>old</p>"));
  TfrmStickyNote *form = Open(note);
  ASSERT_NE(form, nullptr);
  Edit(form, QStringLiteral("<p>unsaved</p>"));
  Silent = true;
  Click(form, "btnClose");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(fMgr.StickyNoteEditorCount(), 1);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(fMgr.Hints, QStringList{TUserStickyNoteJuiCtrl::SaveFailedHint});
  EXPECT_EQ(StoredBody(note), QStringLiteral("<p>old</p>"));

  // The page answers again: the next close saves and goes.
  Silent = false;
  Click(form, "btnClose");
  EXPECT_TRUE(Gone());
  EXPECT_EQ(StoredBody(note), QStringLiteral("<p>unsaved</p>"));
}

TEST_F(StickyTest, TheLockHidesEveryStickyNoteAndTheUnlockBringsThemBack) {
  TfrmStickyNote *a = Open(nullptr);
  TfrmStickyNote *b = Open(nullptr);
  ASSERT_TRUE(a && b);
  b->HideForm(nullptr); // hidden before the lock: stays hidden
  fUser.SetChecksum(QStringLiteral("x"));
  fUser.LocalLock();
  fMgr.DoLockUserUI(&fUser);
  EXPECT_FALSE(a->isVisible());
  fMgr.NewStickNoteForm(&fUser, nullptr);
  EXPECT_EQ(fMgr.StickyNoteEditorCount(), 2) << "no new sticky note while locked";
  fMgr.DoUpdateTrayMode(trayNormal);
  EXPECT_FALSE(a->isVisible()) << "still locked";

  fUser.LocalUnlock();
  fMgr.DoUpdateTrayMode(trayNormal);
  EXPECT_TRUE(a->isVisible());
  EXPECT_FALSE(b->isVisible());
}

TEST_F(StickyTest, TheSyncsNoticeReloadsACleanNoteAndCopiesTheNewerVersionOfADirtyOne) {
  PRT_Note clean = MakeNote(QStringLiteral("clean"), QStringLiteral("<p>v1</p>"));
  PRT_Note dirty = MakeNote(QStringLiteral("dirty"), QStringLiteral("<p>v1</p>"));
  TfrmStickyNote *cleanForm = Open(clean);
  TfrmStickyNote *dirtyForm = Open(dirty);
  ASSERT_TRUE(cleanForm && dirtyForm);
  Edit(dirtyForm, QStringLiteral("<p>mine</p>"));
  Shown.clear();
  DownloadFromService(clean, QStringLiteral("<p>theirs</p>"), QStringLiteral("2"));
  DownloadFromService(dirty, QStringLiteral("<p>theirs too</p>"), QStringLiteral("2"));
  fMgr.NotifySyncStatusChange();
  EXPECT_EQ(Shown, QStringList{QStringLiteral("<p>theirs</p>")}) << "only the clean page reloads";

  // The window keeps its text for its note; the newer version is kept as a
  // copy, so neither is lost.
  Click(dirtyForm, "btnClose");
  EXPECT_EQ(StoredBody(dirty), QStringLiteral("<p>mine</p>"));
  const QList<PRT_Note> copies = NotesTitled(QStringLiteral("dirty（内容副本）"));
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(StoredBody(copies.first()), QStringLiteral("<p>theirs too</p>"));
}

TEST_F(StickyTest, TheLastPinChoiceOpensTheNextStickyNote) {
  TfrmStickyNote *first = Open(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->windowFlags() & Qt::WindowStaysOnTopHint) << "a run starts unpinned";
  Click(first, "btnPin");
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(first->isVisible());
  TfrmStickyNote *second = Open(nullptr);
  EXPECT_TRUE(second->windowFlags() & Qt::WindowStaysOnTopHint);
  Click(second, "btnUnPin");
  EXPECT_FALSE(Open(nullptr)->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint) << "each window keeps its own";
}

// A new sticky note (as the desk toolbar makes it) whose page loads long
// after the window showed and asked for the keyboard: the page takes the
// keyboard when it has loaded, unless another window is in use by then.
TEST_F(StickyTest, APageLoadingLateTakesTheKeyboardIfItsWindowIsStillInUse) {
  for (const bool otherWindowInUse : {false, true}) {
    fBackend.HoldPageLoads = true;
    TfrmStickyNote *form = Open(nullptr);
    ASSERT_NE(form, nullptr);
    auto *page = static_cast<TFakeBrowser *>(form->Ctrl()->UIEditorCtrl()->View()->Browser().get());
    // The window's own activation comes and goes while the page loads.
    fApp.Elapse(TUserStickyNoteJuiCtrl::FocusDelayMs);
    QCoreApplication::processEvents();
    ASSERT_TRUE(qvtest::waitUntil([form] { return form->isActiveWindow(); }));
    page->Focused = false;
    page->Main()->Scripts.clear();
    QWidget other;
    if (otherWindowInUse) {
      other.show();
      other.activateWindow();
      ASSERT_TRUE(qvtest::waitUntil([&other] { return other.isActiveWindow(); }));
    }
    fBackend.HoldPageLoads = false;
    ASSERT_EQ(fBackend.LoadHeldPages(), 1);
    // The keyboard is given once the page has taken what it is shown with.
    ASSERT_TRUE(qvtest::waitUntil([page] {
      return page->Main()->Scripts.filter(QStringLiteral("setNoteContent(")).size() == 1;
    }));
    EXPECT_EQ(page->Focused, !otherWindowInUse) << otherWindowInUse;
    EXPECT_EQ(page->Main()->Scripts.contains(QStringLiteral("focusEditor();")), !otherWindowInUse)
        << "the caret goes into the page's editor";
    Click(form, "btnClose");
    ASSERT_TRUE(Gone());
  }
}

TEST_F(StickyTest, ActivationsCloserThanTheThrottleSwitchTheForegroundOnce) {
  const struct {
    uint32_t apart;
    int switches;
  } cases[] = {{200, 1}, {300, 1}, {400, 2}};
  for (const auto &c : cases) {
    TfrmStickyNote *form = Open(nullptr);
    ASSERT_NE(form, nullptr);
    uint32_t now = 5000;
    int switches = 0;
    form->Ctrl()->Ticks = [&now] { return now; };
    form->Ctrl()->ForceForeground = [&switches] { ++switches; };
    form->Ctrl()->ActivateForm();
    now += c.apart;
    form->Ctrl()->ActivateForm();
    EXPECT_EQ(switches, c.switches) << c.apart;
  }
}

} // namespace
