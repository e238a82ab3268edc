// The window bases: closing through the posted message, window states,
// Esc, focus repeats, auto-close, the caption bar and its buttons, the
// rounded region, moving and resizing by the pointer, and input hints.
#include "uifixture.h"

#include "ui/formbase/tfrmqvbase.h"

#include "base/bases/qvbase_formmessages.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// The tests drive real forms through direct calls, posted window messages and hand-made mouse and
// key events, and then read the form's state back. Closing and focus messages are handled later by
// the event loop, so their effects are awaited with waitUntil, while direct calls are checked at
// once. A closed form deletes itself, which the tests see by their QPointer turning null; a form
// that was never closed is deleted at the end of its test. The fixture holds the dispatcher,
// window registry, themes and application that the forms work with, so no form may outlive it.
class FocusCountingForm : public TfrmBase {
public:
  using TfrmBase::TfrmBase;
  // The count goes up before the base does its own work, so the form still takes the focus as
  // usual while a test reads how often it was asked to.
  void FocusForm(QObject *Sender) override {
    ++Focused;
    TfrmBase::FocusForm(Sender);
  }
  int Focused = 0;
};

class FormBaseTest : public ::testing::Test {
protected:
  // The body runs after all members are built, so the theme module already exists when the theme
  // is set.
  FormBaseTest() { fThemes.Module->SetTheme(QStringLiteral("Blue")); }

  // A form that frees itself when closed; the pointer clears then.
  QPointer<FocusCountingForm> NewForm() {
    // Only a QPointer is handed back and it owns nothing: each test must either close the form and
    // wait for it to go, or delete it.
    auto *form = new FocusCountingForm(nullptr, &fApp, nullptr);
    // The layout call comes after the button is added, so that the button strip gets its width
    // from the buttons present, 40 for the close button alone.
    form->AddFormCloseButton();
    form->AdjustFormButtonLayout();
    return form;
  }

  // sendEvent delivers the event inside the call, so the target has handled it when Send returns.
  static void Send(QWidget *ATarget, QEvent::Type AType, QPoint ALocal,
                   Qt::MouseButton AButton = Qt::LeftButton) {
    // The global point is worked out from where the widget is now. Once a drag has moved the
    // window, the same local point gives another global one.
    const QPointF global = ATarget->mapToGlobal(QPointF(ALocal));
    // A move reports the left button as held whatever AButton is. After a right-button press the
    // move therefore looks like a left drag, and only the handling of the press can tell the two
    // apart.
    QMouseEvent event(AType, QPointF(ALocal), global, AButton,
                      AType == QEvent::MouseMove ? Qt::LeftButton : AButton, Qt::NoModifier);
    QApplication::sendEvent(ATarget, &event);
  }

  // The dispatcher stands before the registry that is built on it; members are destroyed in
  // reverse order, so the registry goes first.
  qvplatform::UiDispatcher fUi;
  qvplatform::WindowRegistry fWindows{fUi};
  ThemeFolder fThemes;
  TaskApp fApp;
};

TEST_F(FormBaseTest, CloseFormPostsTheCloseAndTheWindowFreesItself) {
  QPointer<FocusCountingForm> form = NewForm();
  int freed = 0;
  // The callback counts the frees. Two closes are posted below, and the count of 1 shows that the
  // second did not free the form again.
  form->OnBeforeFree = [&](TfrmQVBase *) { ++freed; };
  form->ShowForm(nullptr);
  form->CloseForm(nullptr);
  EXPECT_EQ(form->ModalResult(), mrClose);
  EXPECT_FALSE(form->isVisible()) << "hidden at once";
  ASSERT_FALSE(form.isNull()) << "freed later, never inside the call";
  // This runs before the event loop has had a turn, so the form still exists and both posts are
  // waiting together.
  form->CloseForm(nullptr); // a second post finds no window
  ASSERT_TRUE(qvtest::waitUntil([&] { return form.isNull(); }));
  EXPECT_EQ(freed, 1);

  QPointer<FocusCountingForm> kept = NewForm();
  // A result set beforehand must survive: CloseForm puts in mrClose only where none was chosen. It
  // is read before the wait, because the form is gone afterwards.
  kept->SetModalResult(1);
  kept->CloseForm(nullptr);
  EXPECT_EQ(kept->ModalResult(), 1) << "a result already set is kept";
  ASSERT_TRUE(qvtest::waitUntil([&] { return kept.isNull(); }));
}

TEST_F(FormBaseTest, ShowModalFormReturnsTheResultTheWindowClosedWith) {
  QPointer<FocusCountingForm> form = NewForm();
  // The call is queued so that it runs inside the modal loop that ShowModalForm starts. Made
  // directly, it would close the form before that loop existed.
  QMetaObject::invokeMethod(
      form, [&] { form->SetModalResult(1), form->CloseForm(nullptr); }, Qt::QueuedConnection);
  EXPECT_EQ(form->ShowModalForm(nullptr), 1);
  ASSERT_TRUE(qvtest::waitUntil([&] { return form.isNull(); }));
}

TEST_F(FormBaseTest, WindowStatesFollowMinimiseMaximiseAndShow) {
  QPointer<FocusCountingForm> form = NewForm();
  form->ShowForm(nullptr);
  form->MaximizeForm(nullptr);
  EXPECT_TRUE(form->isMaximized());
  form->MinimizeForm(nullptr);
  EXPECT_EQ(form->LastWindowState(), wsMaximized);
  // Were the state saved again here, it would be the minimised one, and ShowForm could no longer
  // bring the window back maximised.
  form->MinimizeForm(nullptr);
  EXPECT_EQ(form->LastWindowState(), wsMaximized) << "a second minimise changes nothing";
  form->ShowForm(nullptr);
  EXPECT_TRUE(form->isMaximized()) << "shown again in the saved state";
  // The same call works as a toggle: on a maximised window it returns to the normal state.
  form->MaximizeForm(nullptr);
  EXPECT_FALSE(form->isMaximized());
  const QRect before = form->geometry();
  form->ShowForm(nullptr);
  EXPECT_EQ(form->geometry(), before) << "a visible normal window is left alone";
  delete form;
}

TEST_F(FormBaseTest, EscClosesOnlyAWindowThatClosesOnIt) {
  QPointer<FocusCountingForm> form = NewForm();
  form->ShowForm(nullptr);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(form, &esc);
  // A close would arrive as a posted message, so pending events are run first; only then does a
  // living, visible form show that Esc was ignored.
  QApplication::processEvents();
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(form->isVisible());
  form->SetIsCloseOnCancelKey(true);
  // The second half hands the key to the form's own handler instead of sending a Qt event, now
  // with closing on Esc switched on.
  uint16_t key = VK_ESCAPE;
  form->VGRootKeyDown(form, key);
  ASSERT_TRUE(qvtest::waitUntil([&] { return form.isNull(); }));
}

TEST_F(FormBaseTest, TheFocusMessageRepeatsAsManyTimesAsAsked) {
  QPointer<FocusCountingForm> form = NewForm();
  form->ShowForm(nullptr);
  // The first parameter counts the repeats after the first run: 1 gives two calls of FocusForm,
  // and 0 below gives one more, three in all.
  fWindows.postMessage(form->Handle(), {QuivetFormFocus, 1, 0, {}});
  ASSERT_TRUE(qvtest::waitUntil([&] { return form->Focused == 2; }));
  fWindows.postMessage(form->Handle(), {QuivetFormFocus, 0, 0, {}});
  ASSERT_TRUE(qvtest::waitUntil([&] { return form->Focused == 3; }));
  // One more round of events would let a surplus repeat show itself before the count is checked
  // for the last time.
  QApplication::processEvents();
  EXPECT_EQ(form->Focused, 3);
  delete form;
}

TEST_F(FormBaseTest, AnAutoCloseTaskClosesTheWindowOrOnlyEndsWhenItIsGone) {
  QPointer<FocusCountingForm> form = NewForm();
  form->ShowForm(nullptr);
  PNormalTimerTask task = form->AddAutoHideTimer(2500);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->Interval, 2500);
  EXPECT_EQ(task->ActiveStatus, TimerTaskArmed);
  EXPECT_FALSE(task->IsLoop);
  // The test fires the task by hand, so it need not wait out the 2500 ms.
  fApp.FireTasks();
  ASSERT_TRUE(qvtest::waitUntil([&] { return form.isNull(); }));
  // The task is read after its form has gone, so it must not belong to the form.
  EXPECT_EQ(task->ActiveStatus, TimerTaskFinished);

  QPointer<FocusCountingForm> gone = NewForm();
  PNormalTimerTask late = gone->AddAutoHideTimer(3000);
  // The form goes while its task is still waiting. Firing must then only finish the task, and its
  // CloseFormParam has to be null so that it cannot reach the deleted form.
  delete gone;
  fApp.FireTasks();
  EXPECT_EQ(late->ActiveStatus, TimerTaskFinished);
  EXPECT_EQ(late->CloseFormParam, nullptr);
}

// A window that takes its real size after the base placed it is placed
// again: whole on the available area and centred, however large it asked.
TEST_F(FormBaseTest, AResizedWindowIsCentredWholeOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The second size is 300 larger than the available area both ways, so moving alone cannot make
  // it fit; it has to be cut as well.
  for (const QSize asked : {QSize(760, 600), area.size() + QSize(300, 300)}) {
    SCOPED_TRACE(asked.height());
    QPointer<FocusCountingForm> form = NewForm();
    form->resize(asked);
    form->CentreOnAvailableScreen();
    EXPECT_TRUE(area.contains(form->geometry()));
    // Centres are whole pixels, so an odd difference in size can put each axis one off; the sum of
    // both axes may therefore reach 2.
    EXPECT_LE((form->geometry().center() - area.center()).manhattanLength(), 2);
    delete form.data();
  }
}

TEST_F(FormBaseTest, TheCaptionBarHasItsTitleButtonsAndHitAreas) {
  QPointer<FocusCountingForm> form = NewForm();
  form->show();
  EXPECT_EQ(form->rtCaptionMostRight()->width(), 40) << "close button only";
  form->AddFormMaxButton();
  form->AddFormMinButton();
  form->AddFormSystemMenuButton();
  // The minimise button is added a second time on purpose. The width of 130 below is 40 + 3 * 30,
  // so the repeat made no fourth small button.
  form->AddFormMinButton();
  form->AdjustFormButtonLayout();
  EXPECT_EQ(form->rtCaptionMostRight()->width(), 130);
  // Pending events are run before the positions of the buttons are read.
  QApplication::processEvents();
  const auto span = [](QWidget *AButton) { return QPair(AButton->x(), AButton->width()); };
  EXPECT_EQ(span(form->FormMenuButton()), QPair(0, 30)) << "most left";
  EXPECT_EQ(span(form->FormMinButton()), QPair(30, 30));
  EXPECT_EQ(span(form->FormMaxButton()), QPair(60, 30));
  EXPECT_EQ(span(form->FormCloseButton()), QPair(90, 40)) << "most right";
  // x 130 is the strip's width, so the point lies just past its last pixel.
  EXPECT_EQ(form->rtCaptionMostRight()->mapTo(form, QPoint(130, 0)).x(), form->width() - 2)
      << "the strip ends at the caption bar's right, inside the border";
  EXPECT_EQ(form->FormTitleCaption()->Text(), QStringLiteral("沃叶记事 - 永不丢失的云中记事本"));
  EXPECT_EQ(FindVgObject(form, QStringLiteral("clientlayout")), form->ClientLayout())
      << "found by name, whatever the case";

  // The hit test takes points in the form's coordinates, so the button's centre is mapped up to
  // the form first.
  const QPoint close =
      form->FormCloseButton()->mapTo(form, form->FormCloseButton()->rect().center());
  // The answers are 2 over a caption button, 1 on the rest of the caption bar and 0 below it.
  EXPECT_EQ(form->BaseFormIsHitCaption(close), 2);
  EXPECT_EQ(form->BaseFormIsHitCaption({form->width() / 2 + 40, 12}), 1);
  EXPECT_EQ(form->BaseFormIsHitCaption({form->width() / 2, 100}), 0);
  // With the caption bar hidden, the very point that gave 2 gives 0: the hit test heeds visibility
  // and not only geometry.
  form->CaptionLayout()->hide();
  EXPECT_EQ(form->BaseFormIsHitCaption(close), 0);
  form->CaptionLayout()->show();

  form->MaximizeForm(nullptr);
  QApplication::processEvents();
  EXPECT_EQ(form->FormMaxButton()->Bitmap, QStringLiteral("bmpWindow_Restore"));
  form->SetvgCaption(QStringLiteral("设置"));
  EXPECT_EQ(form->FormTitleCaption()->Text(), QStringLiteral("设置"));
  // The setter and the reader do not mirror each other: the title shows the new text while the
  // reader still gives an empty one.
  EXPECT_EQ(form->GetvgCaption(), QString()) << "the reader looks for a style text";
  EXPECT_FALSE(form->ShowVarekBeta());
  delete form;
}

TEST_F(FormBaseTest, CloseButtonClosesAndCaptionDragMovesTheWindow) {
  QPointer<FocusCountingForm> form = NewForm();
  form->show();
  QApplication::processEvents();
  const QPoint start = form->pos();
  TvgRectangle *caption = form->CaptionLayout();
  // The pointer goes from (100, 10) to (130, 30), so the window moves by (30, 20). The release
  // then maps to a global point further on, as the caption has moved, and it must not move the
  // window again.
  Send(caption, QEvent::MouseButtonPress, {100, 10});
  Send(caption, QEvent::MouseMove, {130, 30});
  Send(caption, QEvent::MouseButtonRelease, {130, 30});
  EXPECT_EQ(form->pos(), start + QPoint(30, 20));

  TvgBitmapStateButton *button = form->FormCloseButton();
  // A press and a release inside the button make a click, and the close that follows is posted,
  // hence the wait.
  Send(button, QEvent::MouseButtonPress, {5, 5});
  Send(button, QEvent::MouseButtonRelease, {5, 5});
  ASSERT_TRUE(qvtest::waitUntil([&] { return form.isNull(); }));
}

TEST_F(FormBaseTest, EdgeStripsResizeAndTheSceneGripsStopWhenMaximised) {
  QPointer<FocusCountingForm> form = NewForm();
  auto *right = new TvgLayout(form->vgRoot1());
  right->resize(4, 10);
  right->SetAlign(TvgAlign::MostRight);
  auto *bottom = new TvgLayout(form->vgRoot1());
  bottom->resize(10, 4);
  bottom->SetAlign(TvgAlign::Bottom);
  auto *left = new TvgLayout(form->vgRoot1());
  left->resize(4, 10);
  left->SetAlign(TvgAlign::MostLeft);
  // The order is left, top, right, bottom. A side without a strip is passed as null and skipped.
  form->HookResizeBorderSides({left, nullptr, right, bottom});
  form->show();
  QApplication::processEvents();
  const QRect start = form->geometry();

  Send(right, QEvent::MouseButtonPress, {2, 5});
  Send(right, QEvent::MouseMove, {32, 5});
  Send(right, QEvent::MouseButtonRelease, {32, 5});
  EXPECT_EQ(form->width(), start.width() + 30);
  Send(bottom, QEvent::MouseButtonPress, {5, 2});
  Send(bottom, QEvent::MouseMove, {5, 22});
  Send(bottom, QEvent::MouseButtonRelease, {5, 22});
  EXPECT_EQ(form->height(), start.height() + 20);
  // From x 2 to -8 is 10 to the left: the form's x falls by 10 and its width grows by 10, which
  // with the earlier 30 makes 40. The right edge so stays in place.
  Send(left, QEvent::MouseButtonPress, {2, 5});
  Send(left, QEvent::MouseMove, {-8, 5});
  Send(left, QEvent::MouseButtonRelease, {-8, 5});
  EXPECT_EQ(form->x(), start.x() - 10) << "the left edge follows where no system loop runs";
  EXPECT_EQ(form->width(), start.width() + 40);
  Send(right, QEvent::MouseButtonPress, {2, 5}, Qt::RightButton);
  Send(right, QEvent::MouseMove, {50, 5});
  EXPECT_EQ(form->width(), start.width() + 40) << "only the left button resizes";
  Send(right, QEvent::MouseButtonRelease, {50, 5}, Qt::RightButton);

  form->MaximizeForm(nullptr);
  QApplication::processEvents();
  const int maximised = form->width();
  // The same strip that resized the normal window must do nothing now, even when dragged inwards
  // by 42.
  Send(right, QEvent::MouseButtonPress, {2, 5});
  Send(right, QEvent::MouseMove, {-40, 5});
  Send(right, QEvent::MouseButtonRelease, {-40, 5});
  EXPECT_EQ(form->width(), maximised);
  delete form;
}

TEST_F(FormBaseTest, TheRoundedRegionIsMadeUnlessTheSceneIsTransparent) {
  QPointer<FocusCountingForm> form = NewForm();
  form->resize(200, 100);
  form->BaseFormUpdateWindowRgn(5);
  const QRegion region = form->UpdateWindowRgn();
  EXPECT_FALSE(region.contains(QPoint(0, 0))) << "corner cut";
  EXPECT_TRUE(region.contains(QPoint(100, 50)));
  // The window is 200 wide, so x 199 is its last column: the region reaches the full width and
  // only the corners are cut.
  EXPECT_TRUE(region.contains(QPoint(199, 50)));
  EXPECT_EQ(form->mask(), region);

  QPointer<FocusCountingForm> clear = NewForm();
  // A transparent scene gets neither region nor mask, so both stay empty after the same call.
  clear->SetSceneTransparent(true);
  clear->BaseFormUpdateWindowRgn(5);
  EXPECT_TRUE(clear->UpdateWindowRgn().isEmpty());
  EXPECT_TRUE(clear->mask().isEmpty());
  delete form;
  delete clear;
}

TEST_F(FormBaseTest, InputHintsHideWhileATextBoxHasFocusOrText) {
  QPointer<FocusCountingForm> form = NewForm();
  auto *box = new QLineEdit(form->ClientLayout());
  auto *hint = new TvgText(box);
  // The hints are children of the text box and are told apart by a mark. Entering and leaving the
  // box acts on this TagString, so the plain text beside it stays as it is.
  hint->setProperty("TagString", QStringLiteral("inputhint"));
  auto *other = new TvgText(box);
  auto *tracked = new TvgText(box);
  // Change tracking finds its hint by object name, not by the TagString, and so this text carries
  // no tag.
  tracked->setObjectName(QStringLiteral("InputHint"));

  form->OnTextBoxEnterFocusInputHint(box);
  // isHidden reads the widget's own state. isVisible would be false for all of these, as the form
  // is never shown.
  EXPECT_TRUE(hint->isHidden());
  EXPECT_FALSE(other->isHidden());
  form->OnTextBoxKillFocusInputHint(box);
  EXPECT_FALSE(hint->isHidden()) << "shown again over an empty box";
  box->setText(QStringLiteral("a"));
  form->OnTextBoxEnterFocusInputHint(box);
  form->OnTextBoxKillFocusInputHint(box);
  EXPECT_TRUE(hint->isHidden()) << "stays hidden over text";
  form->OnTextBoxChangeTrackInputHint(box);
  EXPECT_TRUE(tracked->isHidden());
  form->OnTextBoxEnterFocusInputHint(form); // not a text box: ignored
  delete form;
}

} // namespace
