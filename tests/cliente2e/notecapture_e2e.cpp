// A picture cut out of the screen with a note window's own 截图 button, in
// the assembled client on a virtual X server of the test's own
// (tests/common/xvfbtest.sh), driven with the server's own pointer (XTest)
// as a person's mouse drives it.  The main window steps aside while the
// screen is cut and comes back after; the note window the person works in
// must stay in front of it, read where a person sees it: the root window's
// pixels over the note window's title and tool rows.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/desktools/tformcapturescr.h"
#include "ui/editorpane/noteeditorform.h"

#include <QImage>

namespace {

constexpr auto kReaction = std::chrono::seconds(15);
// The note window's own title and tool rows.
constexpr int kHeadRows = 80;

// Whether most pixels of the two pictures of one rectangle differ.
bool MostlyDiffer(const QImage &A, const QImage &B) {
  if (A.size() != B.size() || A.isNull())
    return true;
  int differ = 0;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      differ += A.pixel(x, y) != B.pixel(x, y) ? 1 : 0;
  return differ * 2 > A.width() * A.height();
}

class NoteWindowCaptureEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    OpenMainWindow();
  }

  static bool Exposed(QWidget *AWindow) {
    return AWindow && AWindow->isVisible() && AWindow->windowHandle() &&
           AWindow->windowHandle()->isExposed();
  }
  TfrmNoteEditor *NoteWindow() const {
    return dynamic_cast<TfrmNoteEditor *>(UI()->GetSingleNoteEditor(0));
  }
  // A click of the pointer on the middle of AWidget.
  bool ClickOn(QWidget *AWidget) {
    const QPoint at = AWidget->mapToGlobal(AWidget->rect().center());
    return fDesktop.ClickAt(at.x(), at.y());
  }
  // In the capture window once it shows: a rectangle dragged out of the
  // screen, then 完成 on the tool bar that comes beside it.
  void CutARectangleWhenAsked() {
    AnswerWindow([] { return Shown<TFormCaptureScr>(); },
                 [this](QWidget *) {
                   fCaptureSeen = true;
                   EXPECT_TRUE(fDesktop.MovePointer(20, 20) && fDesktop.PressLeftButton(true) &&
                               fDesktop.MovePointer(60, 50) && fDesktop.MovePointer(120, 90) &&
                               fDesktop.PressLeftButton(false));
                   AnswerWindow(
                       [] {
                         auto *capture = Shown<TFormCaptureScr>();
                         auto *done = capture
                                          ? capture->findChild<QWidget *>(QStringLiteral("btnsOk"))
                                          : nullptr;
                         return done && done->isVisible() ? done : nullptr;
                       },
                       [this](QWidget *ADone) { EXPECT_TRUE(ClickOn(ADone)); });
                 });
  }

  XDesktop fDesktop;
  bool fCaptureSeen = false;
};

TEST_F(NoteWindowCaptureEndToEnd, TheNoteWindowStaysInFrontOfTheMainWindowAfterItsCapture) {
  const int32_t before = NoteCount();
  FromAnotherProgram(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_NewNote, 0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return NoteCount() == before + 1; }, kWait));
  Post(qvplatform::QuivetAppOpenNoteForm, 0,
       User()->LocalStore()->Notes()->GetNote(0)->BaseObj.ObjMemID);
  ASSERT_TRUE(qvtest::waitUntil([this] { return Exposed(NoteWindow()); }, kWait))
      << "the note window shows";
  QWidget *note = NoteWindow();
  // The desktop runs no window manager to give the window the keyboard.
  note->activateWindow();
  ASSERT_TRUE(qvtest::waitUntil([note] { return note->isActiveWindow(); }, kWait));
  // The note window's head where the main window lies behind it.
  const QRect head = QRect(0, 0, note->width(), kHeadRows)
                         .intersected(Main()->geometry().translated(-note->pos()));
  ASSERT_GT(head.width() * head.height(), 100 * 20) << "the windows overlap at the note's head";
  // The head as the note window in front shows it, once it has settled.
  QImage inFront;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        const QImage now = DisplayOf(note, head);
        const bool settled = now == inFront;
        inFront = now;
        return settled;
      },
      kReaction));

  QWidget *captureButton = note->findChild<QWidget *>(QStringLiteral("btnCaptureScreen"));
  ASSERT_NE(captureButton, nullptr);
  CutARectangleWhenAsked();
  ASSERT_TRUE(ClickOn(captureButton));
  ASSERT_TRUE(qvtest::waitUntil(
      [this] { return fCaptureSeen && !Shown<TFormCaptureScr>() && Exposed(Main()); }, kWait))
      << "the capture window came and went, and the main window is back";
  ASSERT_TRUE(fDesktop.MovePointer(5, 1000));
  KeepScreen(QStringLiteral("notecapture-after"));

  EXPECT_TRUE(
      qvtest::waitUntil([&] { return !MostlyDiffer(DisplayOf(note, head), inFront); }, kReaction))
      << "the note window's head is covered after the capture";
  EXPECT_EQ(QApplication::activeWindow(), note) << "the note window keeps the keyboard";
}

} // namespace
