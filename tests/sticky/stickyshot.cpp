// Sticky notes with the real quick editor page in the Qt WebEngine engine,
// on a virtual X server: a stored note opens in one, a line is typed
// through the page, the window is photographed (kept as
// artefacts/sticky-note.png) and closed, and the store then holds the typed
// text; and a new sticky note, made as the desk toolbar makes it, takes the
// keys typed on the server's keyboard once its page has loaded, however
// late that is.
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "signedinsession.h"
#include "sticky_fakes.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/qvui_editor.h"
#include "ui/sticky/stickynoteform.h"
#include "xdesktop.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// One account and one engine for the suite: the engine starts once in a
// process.
class StickyNoteShot : public ::testing::Test {
protected:
  struct Desk {
    qvplatform::UiDispatcher dispatcher;
    StickyApp app{QStringLiteral(QVTEST_EDITOR_DIR)};
    EditorUser user;
    CountingAgent agent{&user};
    qvtest::SignedInSession session{&app};
    RecordingUIMgr ui{&app, {}};
    std::unique_ptr<TChromeApp> host;
  };
  static void SetUpTestSuite() {
    desk = std::make_unique<Desk>();
    Desk &d = *desk;
    d.user.SetQuivetUserID(4242);
    d.user.SetFakeSyncAgent(&d.agent);
    d.user.OpenStore(&d.app, qvtest::makeTempDir(QStringLiteral("acct")) + u'/');
    d.session.User = &d.user;
    d.app.BaseAppData().UserSession = &d.session;
    d.app.BaseAppData().UIMgr = &d.ui;
    d.host = std::make_unique<TChromeApp>(&d.app, QString());
    CefLibrary().LibraryFile = QStringLiteral(QVBROWSER_PATH);
    d.host->Initialize(QStringLiteral(QVBROWSER_PATH));
  }
  static void TearDownTestSuite() {
    Desk &d = *desk;
    d.ui.CloseStickyNotes();
    d.host.reset();
    d.app.BaseAppData().UIMgr = nullptr;
    d.app.BaseAppData().UserSession = nullptr;
    d.user.CloseStore();
    desk.reset();
  }
  void TearDown() override { ui.CloseStickyNotes(); }
  // The sticky note's closing saves its text: the stored body of ANote.
  QString CloseAndReadBody(TfrmStickyNote *AForm, PRT_Note ANote) {
    AForm->Ctrl()->DoButtonClickEvent(QStringLiteral("btnClose"));
    EXPECT_TRUE(qvtest::waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return ui.StickyNoteEditorCount() == 0;
    }));
    TQVLocalNoteStore &notes = *user.Store->NoteStore();
    notes.UnLoadNoteContent(ANote);
    const QString body = notes.LoadNoteContent(ANote) && ANote->RemoteInfo.ContentAccess
                             ? ANote->RemoteInfo.ContentAccess->NoteContent
                             : QString();
    notes.UnLoadNoteContent(ANote);
    return body;
  }

  static inline std::unique_ptr<Desk> desk;
  StickyApp &app = desk->app;
  EditorUser &user = desk->user;
  RecordingUIMgr &ui = desk->ui;
};

TEST_F(StickyNoteShot, ANoteTypedIntoTheRealPageIsShownAndSaved) {
  TQVLocalNoteStore &notes = *user.Store->NoteStore();
  PRT_Note note = notes.NewNote(user.Store->Categories()->DefaultPrivate());
  SetNoteTitle(note, QStringLiteral("周末"));
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent =
      QStringLiteral("<p>买牛奶和面包</p><p>Call the plumber at 5</p>");
  MarkNoteContentChanged(note);
  notes.SaveNoteContent(note, true, 40);
  notes.SaveChange(nullptr, note, true);

  ui.NewStickNoteForm(&user, note);
  auto *form = dynamic_cast<TfrmStickyNote *>(ui.GetStickyNoteEditor(0));
  ASSERT_NE(form, nullptr);
  form->move(40, 40);
  TQVUIEditor *editor = form->Ctrl()->UIEditorCtrl();
  auto eval = [&](const QString &ACode) {
    auto context = editor->View()->Browser()->GetMainFrame()->GetV8Context();
    CefRef<ICefv8Value> value;
    CefRef<ICefV8Exception> exception;
    if (!context->Eval(ACode, value, exception))
      return QStringLiteral("!");
    return value ? value->GetStringValue() : QString();
  };
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        return editor->View() && editor->View()->Browser() &&
               editor->Data().EditorSession.IsContentLoaded && editor->Note() == note;
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(qvtest::waitUntil([&] {
    return eval(QStringLiteral("qvEditor.frameDoc().body.innerText")).contains(u"牛奶");
  }));

  // The screen shows the page once the engine has painted it: dark pixels
  // (text) below the top bar.
  QPixmap shot;
  auto darkPixels = [&] {
    shot = QGuiApplication::primaryScreen()->grabWindow(0, form->x(), form->y(), form->width(),
                                                        form->height());
    const QImage image = shot.toImage();
    int dark = 0;
    for (int y = 30; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2)
        dark += image.pixelColor(x, y).lightness() < 110;
    return dark;
  };
  ASSERT_TRUE(qvtest::waitUntil([&] { return darkPixels() > 40; }));
  const int before = darkPixels();

  // Typed at the end, as a person would.
  EXPECT_EQ(
      eval(QStringLiteral("var d = qvEditor.frameDoc(); qvEditor.focus(); var r = d.createRange();"
                          "r.selectNodeContents(d.body.lastChild); r.collapse(false);"
                          "d.getSelection().removeAllRanges(); d.getSelection().addRange(r);"
                          "String(d.execCommand('insertText', false, ' — and buy stamps'))")),
      QStringLiteral("true"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return editor->IsContentChange(); }));
  ASSERT_TRUE(qvtest::waitUntil([&] {
    return eval(QStringLiteral("qvEditor.frameDoc().body.innerText")).contains(u"stamps");
  }));
  EXPECT_TRUE(qvtest::waitUntil([&] { return darkPixels() > before + 20; }))
      << "the typed words are painted";
  const QString folder = QStringLiteral(QVTEST_ARTEFACTS);
  QDir().mkpath(folder);
  ASSERT_TRUE(shot.save(folder + QStringLiteral("/sticky-note.png")));
  const QImage image = shot.toImage();
  EXPECT_EQ(image.pixelColor(60, 12), QColor(0xFB, 0xE2, 0x7A)) << "the note's top bar";

  EXPECT_TRUE(CloseAndReadBody(form, note).contains(u"buy stamps"));
}

// The window's own activation comes before the page has loaded, as with an
// engine slow to start: the keys typed on the keyboard once the page is
// there still go into the note.
TEST_F(StickyNoteShot, ANewStickyNoteTakesTheKeysTypedOnceItsPageHasLoaded) {
  XDesktop desktop;
  ASSERT_TRUE(desktop.Connect());
  ui.NewStickNoteForm(&user, nullptr);
  auto *form = dynamic_cast<TfrmStickyNote *>(ui.GetStickyNoteEditor(0));
  ASSERT_NE(form, nullptr);
  TQVUIEditor *editor = form->Ctrl()->UIEditorCtrl();
  ASSERT_NE(editor->View(), nullptr);
  ASSERT_FALSE(editor->View()->UrlLoaded()) << "the activation comes while the page loads";
  app.Elapse(TUserStickyNoteJuiCtrl::FocusDelayMs);
  ASSERT_TRUE(
      qvtest::waitUntil([&] { return editor->View()->UrlLoaded(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(qvtest::waitUntil([&] { return desktop.HoldsKeyboard(form->winId()); }));

  ASSERT_TRUE(desktop.TypeText("buy stamps"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return editor->Note() && editor->IsContentChange(); }))
      << "the keys reached the page: its first edit made the note";
  PRT_Note note = editor->Note();
  EXPECT_TRUE(CloseAndReadBody(form, note).contains(u"buy stamps"));
}

} // namespace
