// A note open both in the main window's editor and in a note window of its
// own, or in a sticky note, through the assembled client: what one of them
// saves is what the other shows next, and an edit made there afterwards is
// stored on top of it rather than over it; an edit the other already held
// goes into a copy of the note, so that both edits stay.  The editor pages
// are played by the test (the in-process fake engine): a page holds the body
// the client gives it, a person's typing adds to it, and a save is answered
// with what the page holds, as the real page does.
#include "editorpagefixture.h"

#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/editorpane/noteeditorform.h"
#include "ui/sticky/stickynoteform.h"

#include <functional>

namespace {

const QString kWindowLine = QStringLiteral("<p>在窗口里加的一行</p>");
const QString kMainLine = QStringLiteral("<p>then a line typed in the main window</p>");

class NoteWindowSaveEndToEnd : public EditorPageEndToEnd {
protected:
  TfrmNoteEditor *NoteWindow() const {
    return dynamic_cast<TfrmNoteEditor *>(UI()->GetSingleNoteEditor(0));
  }
  // A click on 新建笔记, and AHtml typed into the new note it shows.
  void NewNoteTyped(const QString &AHtml) {
    const PRT_Note shown = MainEditor()->Note();
    PostClick(Main()->Control(QStringLiteral("btnNewNote")));
    ASSERT_TRUE(qvtest::waitUntil(
        [this, shown] { return MainEditor()->Note() && MainEditor()->Note() != shown; }, kWait));
    fMainPage.TypeBody(MainEditor(), AHtml);
  }
  // ANote in a window of its own (as a double-click on its row opens it),
  // whose page the test plays.
  void OpenNoteWindow(PRT_Note ANote) {
    // Its page is held back until the test plays it.
    fEngine.HoldPageLoads = true;
    Post(qvplatform::QuivetAppOpenNoteForm, 0, ANote->BaseObj.ObjMemID);
    ASSERT_TRUE(qvtest::waitUntil(
        [this] {
          return IsShown(NoteWindow()) && NoteWindow()->Editor() && fEngine.HasHeldPages();
        },
        kWait));
    TQVUIEditor *window = NoteWindow()->Editor();
    fWindowPage.Play(window);
    fEngine.HoldPageLoads = false;
    ASSERT_EQ(fEngine.LoadHeldPages(), 1);
    ASSERT_TRUE(qvtest::waitUntil(
        [this, window, ANote] { return window->Note() == ANote && fWindowPage.Loads > 0; }, kWait))
        << "the note window shows the note";
  }
  // Two new notes, and the first one shown again in the main window; the
  // service cannot be reached, so that no finished upload brings the stored
  // note back to an editor: only a save itself can tell the others.
  void ShowFirstOfTwoNewNotes(PRT_Note &ANote) {
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    fMainPage.Play(MainEditor());
    ASSERT_NO_FATAL_FAILURE(ClickFirstOfTwoNewNotes());
    ASSERT_TRUE(qvtest::waitUntil(
        [this] { return fMainPage.Html == QStringLiteral("<p>第一篇</p>"); }, kWait));
    fService.Control("POST", QStringLiteral("/control/offline"));
    ANote = MainEditor()->Note();
    ASSERT_NE(ANote, nullptr);
  }
  // Two new notes, then a click on the first one's row once its upload has
  // ended and the list shows it where it stays: a row that moves under the
  // click would show another note.
  void ClickFirstOfTwoNewNotes() {
    ASSERT_NO_FATAL_FAILURE(NewNoteTyped(QStringLiteral("<p>第一篇</p>")));
    ASSERT_NO_FATAL_FAILURE(NewNoteTyped(QStringLiteral("<p>第二篇</p>")));
    ASSERT_TRUE(qvtest::waitUntil(
        [this] {
          PRT_Note first = NoteTitled(QStringLiteral("第一篇"));
          return first && !first->RemoteInfo.QuivetRemoteVersion.isEmpty() && Idle();
        },
        kWait));
    RunPostedCommands();
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(QStringLiteral("第一篇")));
  }
  // A click on the note window's close button; it saves as it goes.
  void CloseNoteWindow() {
    PostClick(NoteWindow()->findChild<QWidget *>(QStringLiteral("btnFormClose")));
    ASSERT_TRUE(qvtest::waitUntil([this] { return UI()->GetSingleNoteEditorCount() == 0; }, kWait))
        << "the note window closed";
  }
  // An edit in the main window, stored by leaving ANote.
  void EditInMainWindowAndLeave(PRT_Note ANote) {
    fMainPage.Type(MainEditor(), kMainLine);
    PostClick(Main()->Control(QStringLiteral("btnNewNote")));
    ASSERT_TRUE(qvtest::waitUntil([this, ANote] { return MainEditor()->Note() != ANote; }, kWait));
  }

  // ANote edited in its own window and the window closed, its line stored
  // (as AStored reads the body); the main window's editor then shows that
  // line, and an edit made there is stored by leaving the note.
  void EditInWindowThenInMain(PRT_Note ANote, const std::function<QString()> &AStored) {
    ASSERT_NO_FATAL_FAILURE(OpenNoteWindow(ANote));
    fWindowPage.Type(NoteWindow()->Editor(), kWindowLine);
    const int mainLoads = fMainPage.Loads;
    ASSERT_NO_FATAL_FAILURE(CloseNoteWindow());
    ASSERT_TRUE(AStored().contains(kWindowLine)) << AStored().toStdString();

    EXPECT_TRUE(qvtest::waitUntil(
        [this, mainLoads] {
          return fMainPage.Loads > mainLoads && fMainPage.Html.contains(kWindowLine);
        },
        kWait))
        << "the main editor shows: " << fMainPage.Html.toStdString();
    ASSERT_NO_FATAL_FAILURE(EditInMainWindowAndLeave(ANote));
  }

  TPlayedPage fMainPage;
  TPlayedPage fWindowPage;
};

TEST_F(NoteWindowSaveEndToEnd, TheMainEditorShowsWhatTheNoteWindowSavedAndKeepsItOnTheNextEdit) {
  PRT_Note note = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowFirstOfTwoNewNotes(note));
  const int32_t id = note->BaseObj.ObjMemID;
  // The note in its own window (a double-click on its row), edited and closed.
  ASSERT_NO_FATAL_FAILURE(EditInWindowThenInMain(note, [this, id] { return StoredBody(id); }));
  const QString stored = StoredBody(id);
  EXPECT_TRUE(stored.contains(kWindowLine) && stored.contains(kMainLine)) << stored.toStdString();
}

// The other way round: the note window shows what the main window's editor
// saved.  One client per process: a suite of its own.
class MainSaveNoteWindowEndToEnd : public NoteWindowSaveEndToEnd {};

TEST_F(MainSaveNoteWindowEndToEnd,
       TheNoteWindowShowsWhatTheMainEditorSavedAndKeepsItOnTheNextEdit) {
  PRT_Note note = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowFirstOfTwoNewNotes(note));
  const int32_t id = note->BaseObj.ObjMemID;
  ASSERT_NO_FATAL_FAILURE(OpenNoteWindow(note));
  const int windowLoads = fWindowPage.Loads;

  ASSERT_NO_FATAL_FAILURE(EditInMainWindowAndLeave(note));
  ASSERT_TRUE(StoredBody(id).contains(kMainLine)) << StoredBody(id).toStdString();
  EXPECT_TRUE(qvtest::waitUntil(
      [this, windowLoads] {
        return fWindowPage.Loads > windowLoads && fWindowPage.Html.contains(kMainLine);
      },
      kWait))
      << "the note window shows: " << fWindowPage.Html.toStdString();

  fWindowPage.Type(NoteWindow()->Editor(), kWindowLine);
  ASSERT_NO_FATAL_FAILURE(CloseNoteWindow());
  const QString stored = StoredBody(id);
  EXPECT_TRUE(stored.contains(kMainLine) && stored.contains(kWindowLine)) << stored.toStdString();
}

// The note window already holds an edit when the main window's editor
// stores the note: neither edit is written over the other.
class MainSaveEditedWindowEndToEnd : public NoteWindowSaveEndToEnd {};

TEST_F(MainSaveEditedWindowEndToEnd, ANoteWindowEditMadeBeforeTheMainEditorsSaveGoesIntoACopy) {
  PRT_Note note = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowFirstOfTwoNewNotes(note));
  const int32_t id = note->BaseObj.ObjMemID;
  ASSERT_NO_FATAL_FAILURE(OpenNoteWindow(note));
  fWindowPage.Type(NoteWindow()->Editor(), kWindowLine);

  ASSERT_NO_FATAL_FAILURE(EditInMainWindowAndLeave(note));
  EXPECT_TRUE(fWindowPage.Html.contains(kWindowLine)) << "the note window keeps its edit";
  const int32_t before = NoteCount();
  ASSERT_NO_FATAL_FAILURE(CloseNoteWindow());

  const QString stored = StoredBody(id);
  EXPECT_TRUE(stored.contains(kMainLine)) << stored.toStdString();
  ASSERT_EQ(NoteCount(), before + 1) << "the note window's edit went into a copy";
  PRT_Note copy = NoteTitled(note->RemoteInfo.NoteTitle + QStringLiteral("（内容副本）"));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(StoredBody(copy->BaseObj.ObjMemID).contains(kWindowLine))
      << StoredBody(copy->BaseObj.ObjMemID).toStdString();
}

// And the main window's editor holds an edit when the note window stores
// the note.
class WindowSaveEditedMainEndToEnd : public NoteWindowSaveEndToEnd {};

TEST_F(WindowSaveEditedMainEndToEnd, AMainEditorEditMadeBeforeTheNoteWindowsSaveGoesIntoACopy) {
  PRT_Note note = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowFirstOfTwoNewNotes(note));
  const int32_t id = note->BaseObj.ObjMemID;
  ASSERT_NO_FATAL_FAILURE(OpenNoteWindow(note));
  fMainPage.Type(MainEditor(), kMainLine);
  fWindowPage.Type(NoteWindow()->Editor(), kWindowLine);
  ASSERT_NO_FATAL_FAILURE(CloseNoteWindow());
  ASSERT_TRUE(StoredBody(id).contains(kWindowLine)) << StoredBody(id).toStdString();
  EXPECT_TRUE(fMainPage.Html.contains(kMainLine)) << "the main editor keeps its edit";

  const int32_t before = NoteCount();
  PostClick(Main()->Control(QStringLiteral("btnNewNote")));
  ASSERT_TRUE(qvtest::waitUntil([this, note] { return MainEditor()->Note() != note; }, kWait));
  const QString stored = StoredBody(id);
  EXPECT_TRUE(stored.contains(kWindowLine) && !stored.contains(kMainLine)) << stored.toStdString();
  PRT_Note copy = NoteTitled(note->RemoteInfo.NoteTitle + QStringLiteral("（内容副本）"));
  ASSERT_NE(copy, nullptr) << "the main editor's edit went into a copy";
  EXPECT_EQ(NoteCount(), before + 2) << "the copy and the new note";
  EXPECT_TRUE(StoredBody(copy->BaseObj.ObjMemID).contains(kMainLine))
      << StoredBody(copy->BaseObj.ObjMemID).toStdString();
}

// A note locked in this run (its password known, as after the lock dialog),
// edited in its note window and the window closed: the main window's editor
// shows the stored body opened, not its cipher text, and an edit made there
// afterwards is stored, encrypted, on top of the window's.
class LockedNoteWindowEndToEnd : public NoteWindowSaveEndToEnd {
protected:
  QString OpenedBody(PRT_Note ANote) const {
    bool ok = false;
    const QString plain = User()->LocalStore()->Notes()->DecryptNoteContent(
        ANote, StoredBody(ANote->BaseObj.ObjMemID), kPassword, ok);
    return ok ? plain : QStringLiteral("<not opened>");
  }

  const QString kPassword = QStringLiteral("pw1234");
};

TEST_F(LockedNoteWindowEndToEnd, TheMainEditorShowsTheWindowsSaveOpenedAndStoresItsEditLocked) {
  PRT_Note note = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowFirstOfTwoNewNotes(note));
  {
    std::lock_guard<std::recursive_mutex> records(User()->LocalStore()->RecordLock());
    ASSERT_TRUE(User()->LocalStore()->Notes()->EncryptNote(note, kPassword, QString()));
  }
  ASSERT_NO_FATAL_FAILURE(EditInWindowThenInMain(note, [this, note] { return OpenedBody(note); }));
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
  const QString opened = OpenedBody(note);
  EXPECT_TRUE(opened.contains(kWindowLine) && opened.contains(kMainLine)) << opened.toStdString();
}

// The sticky note that the desk toolbar's 新建 opens, whose note the main
// window also shows.
class StickySaveEndToEnd : public NoteWindowSaveEndToEnd {
protected:
  // The installation also holds the sticky note's quick editor page.
  void SetUp() override {
    NoteWindowSaveEndToEnd::SetUp();
    QFile page(QFileInfo(fApp->Path()->GetNormalHtmlEditor()).path() +
               QStringLiteral("/quickeditorc.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  }
  // The sticky note's editor, once its page is made.
  TQVUIEditor *Sticky() const {
    auto *form = UI()->StickyNoteEditorCount() == 1
                     ? dynamic_cast<TfrmStickyNote *>(UI()->GetStickyNoteEditor(0))
                     : nullptr;
    TQVUIEditor *editor = form ? form->Ctrl()->UIEditorCtrl() : nullptr;
    return editor && editor->View() && editor->View()->Browser() ? editor : nullptr;
  }
  // ALine typed into the sticky note, then its auto-save.  Typing reports
  // each key: the first report of a new sticky note makes its note, a later
  // one arms the save; two halves stand for the keys.
  void TypeIntoSticky(const QString &ALine) {
    const qsizetype half = ALine.size() / 2;
    fStickyPage.Type(Sticky(), ALine.left(half));
    fStickyPage.Type(Sticky(), ALine.mid(half));
    ASSERT_TRUE(qvtest::waitUntil(
        [this, &ALine] {
          return Sticky()->Note() && StoredBody(Sticky()->Note()->BaseObj.ObjMemID).contains(ALine);
        },
        kWait))
        << "the sticky note stored what was typed";
  }

  // A sticky note from the desk toolbar's 新建, AFirst typed into it and
  // stored, then shown in the main window's editor too.  No finished upload
  // brings the stored note back to the main window.
  void ShowNewStickyNote(const QString &AFirst, PRT_Note &ANote) {
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    fMainPage.Play(MainEditor());
    fService.Control("POST", QStringLiteral("/control/offline"));
    ASSERT_TRUE(
        qvtest::waitUntil([this] { return DeskToolbar() && DeskToolbar()->isVisible(); }, kWait))
        << "the desk toolbar shows";
    PostClick(DeskToolbar()->Button(QStringLiteral("btnNewNote")));
    ASSERT_TRUE(qvtest::waitUntil([this] { return Sticky() != nullptr; }, kWait))
        << "新建 opens a sticky note";
    fStickyPage.Play(Sticky());
    ASSERT_NO_FATAL_FAILURE(TypeIntoSticky(AFirst));
    ANote = Sticky()->Note();
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(ANote->RemoteInfo.NoteTitle));
    ASSERT_TRUE(qvtest::waitUntil([this, &AFirst] { return fMainPage.Html == AFirst; }, kWait))
        << "the main editor shows: " << fMainPage.Html.toStdString();
  }

  TPlayedPage fStickyPage;
};

TEST_F(StickySaveEndToEnd, TheMainEditorShowsWhatTheStickyNoteSavedAndKeepsItOnTheNextEdit) {
  const QString first = QStringLiteral("<p>便签的第一行</p>");
  const QString second = QStringLiteral("<p>a second line in the sticky note</p>");
  PRT_Note note = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowNewStickyNote(first, note));
  const int32_t id = note->BaseObj.ObjMemID;

  const int mainLoads = fMainPage.Loads;
  ASSERT_NO_FATAL_FAILURE(TypeIntoSticky(second));
  EXPECT_TRUE(qvtest::waitUntil(
      [this, mainLoads, &second] {
        return fMainPage.Loads > mainLoads && fMainPage.Html.contains(second);
      },
      kWait))
      << "the main editor shows: " << fMainPage.Html.toStdString();

  ASSERT_NO_FATAL_FAILURE(EditInMainWindowAndLeave(note));
  const QString stored = StoredBody(id);
  EXPECT_TRUE(stored.contains(second) && stored.contains(kMainLine)) << stored.toStdString();
}

class MainSaveStickyEndToEnd : public StickySaveEndToEnd {};

TEST_F(MainSaveStickyEndToEnd, TheStickyNoteShowsWhatTheMainEditorSavedAndKeepsItOnTheNextEdit) {
  const QString first = QStringLiteral("<p>便签的第一行</p>");
  const QString second = QStringLiteral("<p>a second line in the sticky note</p>");
  PRT_Note note = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowNewStickyNote(first, note));
  const int32_t id = note->BaseObj.ObjMemID;

  const int stickyLoads = fStickyPage.Loads;
  ASSERT_NO_FATAL_FAILURE(EditInMainWindowAndLeave(note));
  ASSERT_TRUE(StoredBody(id).contains(kMainLine)) << StoredBody(id).toStdString();
  EXPECT_TRUE(qvtest::waitUntil(
      [this, stickyLoads] {
        return fStickyPage.Loads > stickyLoads && fStickyPage.Html.contains(kMainLine);
      },
      kWait))
      << "the sticky note shows: " << fStickyPage.Html.toStdString();

  ASSERT_NO_FATAL_FAILURE(TypeIntoSticky(second));
  const QString stored = StoredBody(id);
  EXPECT_TRUE(stored.contains(first) && stored.contains(kMainLine) && stored.contains(second))
      << stored.toStdString();
}

// The note window's edit that a sync overtook goes into a copy of the note
// ("（内容副本）"): the category tree counts the copy at once.
class ConflictCopyCountEndToEnd : public NoteWindowSaveEndToEnd {};

TEST_F(ConflictCopyCountEndToEnd, TheTreeCountsTheCopyOfAnOvertakenEdit) {
  const QString allNotes = QStringLiteral("所有笔记");
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  fMainPage.Play(MainEditor());
  // The sign-in's sync run is over: no later run tells the note window of
  // the new version, which it then meets only when it saves.
  ASSERT_TRUE(qvtest::waitUntil([this] { return RunsStarted() > 0 && Idle(); }, kWait));
  ASSERT_NO_FATAL_FAILURE(ClickFirstOfTwoNewNotes());
  PRT_Note note = MainEditor()->Note();
  ASSERT_NO_FATAL_FAILURE(OpenNoteWindow(note));
  fWindowPage.Type(NoteWindow()->Editor(), kWindowLine);
  // The main window's edit, stored by leaving the note and sent to the
  // service, which gives the note a new version under the note window.
  const QString version = note->RemoteInfo.QuivetRemoteVersion;
  fMainPage.Type(MainEditor(), kMainLine);
  PostClick(Main()->Control(QStringLiteral("btnNewNote")));
  ASSERT_TRUE(qvtest::waitUntil(
      [this, note, &version] {
        return MainEditor()->Note() != note && note->RemoteInfo.QuivetRemoteVersion != version &&
               Idle();
      },
      kWait))
      << "the main window's edit reached the service";
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return TreeCount(allNotes) == QStringLiteral("(%1)").arg(NoteCount()); }, kWait));
  // A sync run redraws the whole tree: the service holds the next one at its
  // first request, so only the copy's own path can redraw it.
  const int held = fService.AddFault({{"path", "."}, {"nth", 1}, {"hang", true}});

  const int32_t before = NoteCount();
  ASSERT_NO_FATAL_FAILURE(CloseNoteWindow());
  ASSERT_EQ(NoteCount(), before + 1) << "the overtaken edit went into a copy";
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return TreeCount(allNotes) == QStringLiteral("(%1)").arg(before + 1); },
      std::chrono::seconds(15)))
      << "the tree shows " << TreeCount(allNotes).toStdString();
  fService.Control("POST", QStringLiteral("/control/release?id=") + QString::number(held));
}

} // namespace
