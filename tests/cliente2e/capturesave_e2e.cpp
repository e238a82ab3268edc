// A picture cut out of the screen and saved with the capture's 保存, in the
// assembled client on a virtual X server of the test's own, driven with the
// server's own pointer (XTest) as a person's mouse drives it.
//
// While the save dialog is open the capture lies under the other windows
// (a window manager would stack the dialog below it otherwise); a dialog
// cancelled puts the capture back in front of them, with the keyboard, and
// the capture goes on; a dialog confirmed writes the file, a PNG of the
// selection as the screen showed it.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/desktools/tformcapturescr.h"
#include "ui/editorpane/noteeditorform.h"

#include <QDialogButtonBox>

namespace {

constexpr auto kSaveReaction = std::chrono::seconds(15);
constexpr int kNoteHeadRows = 80;
// The share of pixels that differ between two pictures of one size.
double DifferingShare(const QImage &A, const QImage &B) {
  if (A.size() != B.size() || A.isNull())
    return 1;
  const QImage a = A.convertToFormat(QImage::Format_RGB32);
  const QImage b = B.convertToFormat(QImage::Format_RGB32);
  int differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      differ += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return double(differ) / (a.width() * a.height());
}

QImage Display(const QRect &ARect) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, ARect.x(), ARect.y(), ARect.width(), ARect.height())
      .toImage();
}

QFileDialog *ShownFileDialog() {
  auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
  return dialog && dialog->isVisible() ? dialog : nullptr;
}

class CaptureSaveEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    OpenMainWindow();
  }

  TfrmNoteEditor *NoteWindow() const {
    return dynamic_cast<TfrmNoteEditor *>(UI()->GetSingleNoteEditor(0));
  }
  bool ClickOn(QWidget *AWidget) {
    const QPoint at = AWidget->mapToGlobal(AWidget->rect().center());
    return fDesktop.ClickAt(at.x(), at.y());
  }
  // The capture's 保存 once its tool bar shows.
  static QWidget *ShownSaveButton() {
    auto *capture = Shown<TFormCaptureScr>();
    QWidget *save = capture ? capture->ToolButton(QStringLiteral("btnsSave")) : nullptr;
    return save && save->isVisible() ? save : nullptr;
  }

  // In the capture (a loop of its own, so reached from a timer): the
  // rectangle dragged out, 保存 with the dialog cancelled, then 保存 again
  // into AFile as a PNG.
  void CutAndSaveWhenAsked(const QRect &AHead, const QString &AFile) {
    AnswerWindow([] { return Shown<TFormCaptureScr>(); },
                 [this, AHead, AFile](QWidget *AWindow) {
                   fCaptureSeen = true;
                   CutAndSave(static_cast<TFormCaptureScr *>(AWindow), AHead, AFile);
                   // A capture left running after a failure would hold the
                   // test in its loop.
                   if (HasFailure()) {
                     QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                     QApplication::sendEvent(AWindow, &escape);
                   }
                 });
  }
  void CutAndSave(TFormCaptureScr *ACapture, const QRect &AHead, const QString &AFile) {
    ASSERT_TRUE(fDesktop.MovePointer(fSelection.left(), fSelection.top()) &&
                fDesktop.PressLeftButton(true) &&
                fDesktop.MovePointer(fSelection.center().x(), fSelection.center().y()) &&
                fDesktop.MovePointer(fSelection.right() + 1, fSelection.bottom() + 1) &&
                fDesktop.PressLeftButton(false));
    QWidget *save = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (save = ShownSaveButton()) != nullptr; }, kWait));
    ASSERT_EQ(ACapture->CaptureImg()->geometry(), fSelection.translated(-ACapture->pos()));
    QImage covered;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return DifferingShare(covered = Display(AHead), fInFront) > 0.5; }, kSaveReaction))
        << "the capture covers the note window";
    fSelected = Display(fInside);

    CancelTheNextSaveDialog();
    ASSERT_TRUE(ClickOn(save));
    ASSERT_TRUE(qvtest::waitUntil([&] { return fAnswered && !ShownFileDialog(); }, kWait));
    EXPECT_TRUE(fDialogShown) << "the display shows the save dialog";
    EXPECT_TRUE(fDialogClosed) << "the dialog's cancel closes it";
    EXPECT_TRUE(ACapture->isVisible()) << "the capture goes on";
    EXPECT_TRUE(qvtest::waitUntil([&] { return DifferingShare(Display(AHead), covered) < 0.05; },
                                  kSaveReaction))
        << "the capture is back in front of the note window";
    EXPECT_EQ(QWidget::keyboardGrabber(), ACapture) << "the capture has the keyboard again";

    AnswerWindow([] { return ShownFileDialog(); },
                 [AFile](QWidget *AWindow) {
                   auto *picker = static_cast<QFileDialog *>(AWindow);
                   picker->selectNameFilter(QStringLiteral("PNG (*.png)"));
                   TypeIntoPicker(picker, AFile);
                 });
    EXPECT_TRUE(ClickOn(save));
  }
  // The dialog also runs a loop of its own: it is answered from a timer,
  // with a click on its own cancel.
  void CancelTheNextSaveDialog() {
    AnswerWindow([] { return ShownFileDialog(); },
                 [this](QWidget *AWindow) {
                   auto *dialog = static_cast<QFileDialog *>(AWindow);
                   const QRect rect(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
                   fDialogShown = qvtest::waitUntil(
                       [&] {
                         return dialog->windowHandle()->isExposed() &&
                                DifferingShare(Display(rect), dialog->grab().toImage()) < 0.05;
                       },
                       kSaveReaction);
                   KeepScreen(QStringLiteral("capturesave-dialog"));
                   auto *buttons = dialog->findChild<QDialogButtonBox *>();
                   QWidget *cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
                   fDialogClosed =
                       cancel && ClickOn(cancel) &&
                       qvtest::waitUntil([&] { return !dialog->isVisible(); }, kSaveReaction);
                   if (!fDialogClosed)
                     dialog->reject(); // a hang would hide the failure
                   fAnswered = true;
                 });
  }

  XDesktop fDesktop;
  // The rectangle dragged out of the screen (over the note window's body),
  // and its inside without the frame and grab handles the capture draws on
  // it.
  QRect fSelection;
  QRect fInside;
  QImage fInFront;  // the note window's head before the capture
  QImage fSelected; // the inside of the selection as the display shows it
  bool fCaptureSeen = false;
  bool fAnswered = false;
  bool fDialogShown = false;
  bool fDialogClosed = false;
};

TEST_F(CaptureSaveEndToEnd, TheSaveDialogShowsACancelLeavesTheCaptureInFrontASaveWritesIt) {
  FromAnotherProgram(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_NewNote, 0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return NoteCount() >= 1; }, kWait));
  Post(qvplatform::QuivetAppOpenNoteForm, 0,
       User()->LocalStore()->Notes()->GetNote(0)->BaseObj.ObjMemID);
  ASSERT_TRUE(qvtest::waitUntil(
      [this] {
        return NoteWindow() && NoteWindow()->windowHandle() &&
               NoteWindow()->windowHandle()->isExposed();
      },
      kWait));
  QWidget *note = NoteWindow();
  const QRect head(note->mapToGlobal(QPoint(0, 0)), QSize(note->width(), kNoteHeadRows));
  fSelection = QRect(note->mapToGlobal(QPoint(40, note->height() - 150)), QSize(140, 90));
  fInside = fSelection.adjusted(6, 6, -6, -6);
  ASSERT_FALSE(head.intersects(fSelection.adjusted(0, -30, 0, 0)));
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        const QImage now = Display(head);
        const bool settled = now == fInFront;
        fInFront = now;
        return settled;
      },
      kSaveReaction));

  const QString file = qvtest::makeTempDir(QStringLiteral("shots")) + QStringLiteral("/cut");
  CutAndSaveWhenAsked(head, file);
  QWidget *captureButton = note->findChild<QWidget *>(QStringLiteral("btnCaptureScreen"));
  ASSERT_NE(captureButton, nullptr);
  ASSERT_TRUE(ClickOn(captureButton));
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return fCaptureSeen && !Shown<TFormCaptureScr>(); }, kWait))
      << "the capture came and ended with the save";

  QFile saved(file + QStringLiteral(".png"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  EXPECT_TRUE(bytes.startsWith("\x89PNG"));
  const QImage picture = QImage::fromData(bytes, "PNG");
  ASSERT_EQ(picture.size(), fSelection.size());
  EXPECT_LT(DifferingShare(picture.copy(fInside.translated(-fSelection.topLeft())), fSelected),
            0.05)
      << "the file holds the selection as the screen showed it";
}

} // namespace
