// The keys a person types into a new note's window in its first moments,
// in the assembled client on a virtual X server of the test's own
// (tests/common/xvfbtest.sh) under a window manager (openbox), with the
// real browser engine and the real editor pages installed where the client
// looks for them: the page of a window just opened loads while the person
// already types, and the main window's page hands one note over for the
// next while the person already types.  The keys are typed on the server's
// own keyboard (XTest) at moments from none to 300 ms after a sticky note
// made with the desk toolbar's 新建 has the keyboard, and after a click on
// the main window's 新建笔记.  The note is stored as soon as the client has
// given the page the first key, as a person's Ctrl+S or click on another
// note right behind the typing stores it: the save must wait for the keys
// on their way to the page.  Read where a person meets it: every key, in
// order, in the note's body as stored on disk once the note is stored, and
// one note made for each.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/sticky/stickynoteform.h"

#include <QElapsedTimer>

#include <functional>

namespace {

constexpr int kMoments[] = {0, 50, 100, 200, 300};

// The text typed at AMoment: letters and digits the keyboard has keys for.
QString TypedAt(const char *AWhere, int AMoment) {
  return QStringLiteral("%1keys%2typed").arg(QLatin1String(AWhere)).arg(AMoment);
}

class FirstKeysEndToEnd : public MainWindowEndToEnd {
protected:
  // A new note's window: how a person opens it (the moments count from
  // there), its editor, and how its note is stored once the keys are in.
  struct TNewNoteWindow {
    const char *Where;
    std::function<void()> Open;
    std::function<TQVUIEditor *()> Editor;
    std::function<void()> Store;
  };

  void ChooseEngine() override {
    const TInstallation installed = Installation();
    ASSERT_TRUE(QFile::remove(installed.Engine));
    ASSERT_TRUE(QFile::link(QStringLiteral(QVBROWSER_PATH), installed.Engine));
    ASSERT_TRUE(QDir(installed.Editor).removeRecursively());
    ASSERT_TRUE(QFile::link(QStringLiteral(QVTEST_EDITOR_DIR), installed.Editor));
  }
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_TRUE(fDesktop.StartWindowManager()) << "openbox has taken the screen";
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  }

  // Each moment in turn: the window opened, the keys typed, the note
  // stored, and every key found in the one note made.
  void TypeIntoNewNotes(const TNewNoteWindow &AWindow) {
    for (const int moment : kMoments) {
      SCOPED_TRACE(moment);
      const int32_t before = NoteCount();
      ASSERT_NO_FATAL_FAILURE(AWindow.Open());
      Wait(moment);
      const QString typed = TypedAt(AWindow.Where, moment);
      ASSERT_TRUE(fDesktop.TypeText(typed.toLatin1().constData()));
      ASSERT_TRUE(qvtest::waitUntil([&] { return KeysReached(AWindow, typed); }, kWait))
          << "the keys reach the note's page";
      ASSERT_NO_FATAL_FAILURE(AWindow.Store());
      ASSERT_NO_FATAL_FAILURE(ExpectOneNoteHolding(typed, before));
    }
  }

  // The keys are in the note: its page holds an edit not yet stored, or a
  // save the client made by itself meanwhile (the first sync after the
  // sign-in saves the open notes) has stored them already.
  bool KeysReached(const TNewNoteWindow &AWindow, const QString &ATyped) const {
    return (AWindow.Editor() && AWindow.Editor()->IsContentChange()) ||
           NotesHolding(ATyped).size() == 1;
  }
  // The client runs while the person waits AMs before typing: the delay
  // is the input itself.
  static void Wait(int AMs) {
    QElapsedTimer since;
    since.start();
    qvtest::waitUntil([&] { return since.elapsed() >= AMs; }, kWait);
  }
  // The notes of the account whose stored body holds AText.
  QList<int32_t> NotesHolding(const QString &AText) const {
    QList<int32_t> ids;
    TQVBaseLocalNoteStore *notes = User()->LocalStore()->Notes();
    for (int32_t i = 0; i < notes->GetNoteCount(); ++i)
      if (const int32_t id = notes->GetNote(i)->BaseObj.ObjMemID; StoredBody(id).contains(AText))
        ids << id;
    return ids;
  }
  // Each note's title and stored body, for a failure to show.
  QString StoredNotes() const {
    QStringList shown;
    TQVBaseLocalNoteStore *notes = User()->LocalStore()->Notes();
    for (int32_t i = 0; i < notes->GetNoteCount(); ++i) {
      PRT_Note note = notes->GetNote(i);
      shown << note->RemoteInfo.NoteTitle + u'|' + StoredBody(note->BaseObj.ObjMemID);
    }
    return shown.join(QStringLiteral("\n"));
  }
  // One note more than ABefore, whose stored body holds AText.
  void ExpectOneNoteHolding(const QString &AText, int32_t ABefore) {
    EXPECT_TRUE(qvtest::waitUntil([&] { return NotesHolding(AText).size() == 1; }, kWait))
        << "every key typed is in the stored note; held by " << NotesHolding(AText).size()
        << "; the stored notes: " << StoredNotes().toStdString();
    EXPECT_EQ(NoteCount(), ABefore + 1) << "one note made: " << StoredNotes().toStdString();
  }
  // The top-level window ATopLevel names is shown and has the X server's
  // keyboard.
  void ExpectKeyboardOn(const std::function<QWidget *()> &ATopLevel, const char *AWhat) {
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return IsExposed(ATopLevel()) && fDesktop.HoldsKeyboard(ATopLevel()->winId()); },
        kWait))
        << AWhat;
  }

  TfrmStickyNote *Sticky() const {
    return UI()->StickyNoteEditorCount() == 1
               ? dynamic_cast<TfrmStickyNote *>(UI()->GetStickyNoteEditor(0))
               : nullptr;
  }
  // The desk toolbar's 新建, clicked by hand.
  void OpenSticky() {
    QWidget *button = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        UnfoldDeskButton(fDesktop, QStringLiteral("btnNewNote"), button, kWait));
    ASSERT_TRUE(ClickByHand(fDesktop, button));
    ExpectKeyboardOn([this] { return Sticky(); }, "新建 opens a sticky note with the keyboard");
  }
  // Its closing stores what it holds.
  void CloseSticky() {
    Sticky()->Ctrl()->DoButtonClickEvent(QStringLiteral("btnClose"));
    ASSERT_TRUE(qvtest::waitUntil([this] { return UI()->StickyNoteEditorCount() == 0; }, kWait))
        << "the sticky note stores its text and closes";
  }

  // The main window's 新建笔记 clicked by hand on its left part (its right
  // one is the arrow of its menu), with the keyboard on the main window.
  void ClickNewNoteInMainWindow() {
    Main()->activateWindow();
    ExpectKeyboardOn([this] { return Main(); }, "the main window has the keyboard");
    QWidget *button = Main()->Control(QStringLiteral("btnNewNote"));
    ASSERT_NE(button, nullptr);
    const QPoint at = button->mapToGlobal(QPoint(12, button->height() / 2));
    ASSERT_TRUE(fDesktop.ClickAt(at.x(), at.y()));
  }
  void StoreMainNote() {
    MainEditor()->SaveCurrentNote(true);
    ASSERT_TRUE(qvtest::waitUntil([this] { return !MainEditor()->IsContentChange(); }, kWait))
        << "the main window stores its note";
  }

  XDesktop fDesktop;
};

TEST_F(FirstKeysEndToEnd, ANewStickyNoteKeepsEveryKeyTypedFromTheMomentItHasTheKeyboard) {
  TypeIntoNewNotes({"sticky", [this] { OpenSticky(); },
                    [this] { return Sticky() ? Sticky()->Ctrl()->UIEditorCtrl() : nullptr; },
                    [this] { CloseSticky(); }});
}

TEST_F(FirstKeysEndToEnd, ANewNoteInTheMainWindowKeepsEveryKeyTypedFromTheClickOn) {
  TypeIntoNewNotes({"main", [this] { ClickNewNoteInMainWindow(); },
                    [this] { return MainEditor(); }, [this] { StoreMainNote(); }});
}

} // namespace
