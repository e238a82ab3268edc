// A picture cut out of the screen with the capture hot key, in the
// assembled client on a virtual X server of the test's own
// (tests/common/xvfbtest.sh): the keys pressed and the rectangle dragged
// through the server's own keyboard and pointer (XTest), as a person
// presses and drags them.  A person who was writing in the main window's
// note, went to another program and came back to the note, finds the
// picture in that note (in its body on disk once the note is left) and no
// new note; the desk toolbar's 截图, which belongs to no editor, still makes
// a note of its own.  The editor's page is played by the test (the
// in-process fake engine): it keeps what the editor inserts and answers a
// save with what it holds.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "base/store/tqvnotecontentfiles.h"
#include "ui/desktools/tformcapturescr.h"
#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/forms/juicontrols.h"

namespace {

constexpr auto kHotKeyReaction = std::chrono::seconds(15);
const QString kHalfWritten = QStringLiteral("<p>写到一半的笔记</p>");

class HotKeyCaptureEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
    ASSERT_NO_FATAL_FAILURE(PlayPage());
  }

  TFakeBrowser *Page() const {
    return static_cast<TFakeBrowser *>(MainEditor()->View()->Browser().get());
  }
  // The page keeps what the editor gives and inserts, and answers a save
  // with what it holds.
  void PlayPage() {
    TFakeBrowser *page = Page();
    ASSERT_NE(page, nullptr);
    if (!page->GetFrame(QStringLiteral("ueditor_0")))
      page->AddFrame(QStringLiteral("ueditor_0"));
    const QString id = QString::number(MainEditor()->View()->EditorId());
    page->OnScript = [this, page, id](TFakeFrame &, const QString &code) {
      const auto str = [](const QString &s) { return ICefv8Value::CreateString(s); };
      static const QLatin1String insert("insertHtml('");
      static const QLatin1String set("setNoteContent('");
      if (code == QLatin1String("saveNote();")) {
        page->CallAppFunction(QStringLiteral("notifyNoteContentSave"), {str(id), str(fPageHtml)});
      } else if (code.startsWith(set)) {
        fPageHtml = code.mid(set.size(), code.size() - set.size() - 3);
        page->CallAppFunction(QStringLiteral("notifyNoteContentLoaded"), {str(id)});
      } else if (code.startsWith(insert) && code.endsWith(QLatin1String("');"))) {
        fPageHtml += code.mid(insert.size(), code.size() - insert.size() - 3);
        page->CallAppFunction(QStringLiteral("notifyContentChange"), {str(id)});
      }
    };
  }
  // A person types into the page: it holds AHtml and reports the edit.
  void TypeBody(const QString &AHtml) {
    fPageHtml = AHtml;
    Page()->CallAppFunction(
        QStringLiteral("notifyContentChange"),
        {ICefv8Value::CreateString(QString::number(MainEditor()->View()->EditorId()))});
  }
  QString StoredBody(int32_t ANote) const {
    const TNoteBodyRead body = ReadNoteBody(User()->LocalStore()->DataPath(), ANote);
    return body.Exists && body.Ok ? body.Text : QStringLiteral("<unreadable: %1>").arg(body.Error);
  }
  // In the capture window once it shows: a rectangle dragged out of the
  // screen, then 完成 on the tool bar that comes beside it.
  void CutARectangleWhenAsked() {
    fCaptureSeen = false;
    AnswerWindow([] { return Shown<TFormCaptureScr>(); },
                 [this](QWidget *AWindow) {
                   fCaptureSeen = true;
                   EXPECT_TRUE(fDesktop.MovePointer(200, 200) && fDesktop.PressLeftButton(true) &&
                               fDesktop.MovePointer(260, 250) && fDesktop.MovePointer(340, 300) &&
                               fDesktop.PressLeftButton(false));
                   auto *capture = static_cast<TFormCaptureScr *>(AWindow);
                   QWidget *done = nullptr;
                   if (!qvtest::waitUntil(
                           [&] {
                             done = capture->ToolButton(QStringLiteral("btnsOk"));
                             return done && done->isVisible();
                           },
                           kWait)) {
                     ADD_FAILURE() << "the capture's tool bar shows";
                     QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                     QApplication::sendEvent(capture, &escape);
                     return;
                   }
                   EXPECT_TRUE(ClickByHand(fDesktop, done));
                 });
  }
  bool CaptureOver() const {
    return fCaptureSeen && !Shown<TFormCaptureScr>() && IsExposed(Main());
  }

  XDesktop fDesktop;
  QString fPageHtml;
  bool fCaptureSeen = false;
};

TEST_F(HotKeyCaptureEndToEnd,
       TheHotKeysPictureGoesIntoTheNoteThePersonCameBackToTheBarsIntoANewOne) {
  PRT_Note note = NewNoteFromToolbar();
  ASSERT_NE(note, nullptr);
  const int32_t id = note->BaseObj.ObjMemID;
  TypeBody(kHalfWritten);
  // A click into the note's body gives it the keyboard.
  auto *browser = Main()->findChild<TvgQVJuiBrowser *>(QStringLiteral("ChromeLayout"));
  ASSERT_TRUE(browser && browser->isVisible()) << "the editor shows its page";
  ASSERT_TRUE(ClickByHand(fDesktop, browser));
  ASSERT_TRUE(qvtest::waitUntil([browser] { return browser->hasFocus(); }, kWait));
  // Off to another program, then back with a click into the note (the
  // desktop runs no window manager to give the window the keyboard on the
  // click: the test does it in its stead).
  ASSERT_TRUE(fDesktop.GiveKeyboardToDesktop());
  ASSERT_TRUE(qvtest::waitUntil([this] { return !Main()->isActiveWindow(); }, kWait));
  ASSERT_TRUE(ClickByHand(fDesktop, browser));
  QTest::qWait(100);
  Main()->activateWindow();
  ASSERT_TRUE(qvtest::waitUntil([this] { return Main()->isActiveWindow(); }, kWait));
  const int32_t notes = NoteCount();

  // The capture hot key (Win+C unless the account chose another).
  CutARectangleWhenAsked();
  ASSERT_TRUE(fDesktop.PressChord("Super_L", "c"));
  ASSERT_TRUE(qvtest::waitUntil([this] { return CaptureOver(); }, kHotKeyReaction))
      << "the hot key's capture came and went";
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return fPageHtml.contains(QStringLiteral("<img")); }, kWait))
      << "the page shows the picture; it holds " << fPageHtml.toStdString();
  EXPECT_EQ(NoteCount(), notes) << "no new note";
  EXPECT_EQ(MainEditor()->Note(), note) << "the editor still shows the note written in";
  KeepScreen(QStringLiteral("hotkeycapture-after"));

  // The desk toolbar's 截图 belongs to no editor: a new note takes it.
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsExposed(DeskToolbar()); }, kWait))
      << "the desk toolbar shows";
  ASSERT_TRUE(fDesktop.MovePointer(DeskToolbar()->x() + 20, 0));
  QWidget *button = nullptr;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        button = DeskToolbar()->Button(QStringLiteral("btnCaptureScreen"));
        return DeskToolbar()->height() > 3 && button && button->isVisible();
      },
      kHotKeyReaction))
      << "the bar's 截图 is there to click";
  CutARectangleWhenAsked();
  ASSERT_TRUE(ClickByHand(fDesktop, button));
  ASSERT_TRUE(qvtest::waitUntil([this] { return CaptureOver(); }, kHotKeyReaction))
      << "the bar's capture came and went";
  ASSERT_TRUE(qvtest::waitUntil([&] { return NoteCount() == notes + 1; }, kWait))
      << "the bar's picture makes a note of its own";
  ASSERT_TRUE(qvtest::waitUntil([&] { return MainEditor()->Note() != note; }, kWait));

  // Leaving the note stored it, with the hot key's picture after what had
  // been typed.
  EXPECT_TRUE(qvtest::waitUntil(
      [&] {
        const QString stored = StoredBody(id);
        return stored.startsWith(kHalfWritten) && stored.contains(QStringLiteral("<img"));
      },
      kWait))
      << StoredBody(id).toStdString();
}

} // namespace
