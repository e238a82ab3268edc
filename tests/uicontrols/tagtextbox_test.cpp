// The tag text box and its helper pop-up: typed text becomes tags by the
// store's rule (split at commas, trimmed, no duplicates, case kept), the
// keys move the tag caret and remove tags, the helper adds and removes tags
// and shows which the box has, its height is bounded, and its 200 ms hide
// check follows the mouse and never outlives the box's controller.
#include "uifixture.h"

#include "ui/controls/tvgcornerbutton.h"
#include "ui/formbase/taghelperform.h"
#include "ui/formbase/tfrmbasevg2.h"
#include "ui/formbase/vg_tagtextbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// A shown box with a controller on a note without tags. Events go straight to the box, so the
// tests need no real keyboard, mouse or active window.
struct TagBoxFixture : ::testing::Test {
  TagBoxFixture() {
    window.resize(400, 120);
    box = new QLineEdit(&window);
    box->setGeometry(10, 10, 300, 26);
    window.show();
    note.RemoteInfo.Tags = QString();
    controller = std::make_unique<TvgTagTextBoxController>(&note, box, &app, nullptr);
    controller->OnUpdateTag = [this] {
      ++updates;
      return true;
    };
  }

  // Replaces the box's tags and leaves the tag caret after the last one. The note's own tags,
  // which the helper offers, are not set here.
  void Load(const QStringList &ATags) {
    controller->BeginUpdate();
    controller->ClearTags();
    for (const QString &tag : ATags)
      controller->AddTag(tag);
    controller->EndUpdate();
  }

  // The event carries no text, so it can only stand for command keys; letters are put in by Type.
  void Key(int AKey) {
    QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
    QApplication::sendEvent(box, &event);
  }

  // Replaces whatever the box held, then sends the key that turns it into tags.
  void Type(const QString &AText, int AKey = Qt::Key_Return) {
    box->setText(AText);
    Key(AKey);
  }

  // Members are destroyed from the bottom up, so the controller goes before the note, the window
  // with its box, and the app that owns the timer tasks.
  TaskApp app;
  QWidget window;
  QLineEdit *box = nullptr;
  TRT_Note note;
  std::unique_ptr<TvgTagTextBoxController> controller;
  int updates = 0;
};

TEST_F(TagBoxFixture, TypedTextBecomesTagsByTheStoresRule) {
  Load({QStringLiteral("t1"), QStringLiteral("t2")});
  Type(QStringLiteral("abc"));
  EXPECT_EQ(controller->Tags(), QStringLiteral("t1,t2,abc"));
  // The caret counts the tags to its left: after the third tag it is 3.
  EXPECT_EQ(controller->CaretTagIndex(), 3);
  EXPECT_TRUE(box->text().isEmpty());
  EXPECT_GT(updates, 0);

  Type(QStringLiteral(" a "));
  Type(QStringLiteral("a"));
  // Both the plain comma and the full-width one split the text.
  Type(QStringLiteral("x,y，z"));
  Type(QStringLiteral("T1"));
  EXPECT_EQ(controller->Tags(), QStringLiteral("t1,t2,abc,a,x,y,z,T1"))
      << "trimmed, split, no duplicate, letter case kept";
  Type(QStringLiteral("   "));
  // Three tags, then a, then x, y and z, then T1 make 8; the second "a" and the blanks add none.
  EXPECT_EQ(controller->TagButtonCount(), 8);
  EXPECT_EQ(controller->AddTag(QStringLiteral(" ")), nullptr);
}

// The caret is a gap between tags. From 3, Left gives 2, and Backspace removes the tag before that
// gap, which is b, leaving the caret at 1.
TEST_F(TagBoxFixture, BackspaceAndArrowsWorkAtTheTagCaret) {
  Load({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  Key(Qt::Key_Left);
  EXPECT_EQ(controller->CaretTagIndex(), 2);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(controller->Tags(), QStringLiteral("a,c"));
  EXPECT_EQ(controller->CaretTagIndex(), 1);

  box->setText(QStringLiteral("x"));
  // With the text cursor at 0 the key cannot move within the typed text, so it acts on the tags.
  box->setCursorPosition(0);
  Key(Qt::Key_Left);
  EXPECT_EQ(controller->Tags(), QStringLiteral("a,x,c")) << "the typed text first becomes a tag";
  // The new tag goes in at gap 1 and the caret ends one left of that gap, at 0, not just left of
  // the new tag.
  EXPECT_EQ(controller->CaretTagIndex(), 0);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  EXPECT_EQ(controller->CaretTagIndex(), 2);
  Key(Qt::Key_Home);
  EXPECT_EQ(controller->CaretTagIndex(), 0);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(controller->TagButtonCount(), 3) << "nothing before the caret";
  Key(Qt::Key_End);
  EXPECT_EQ(controller->CaretTagIndex(), 3);
}

TEST_F(TagBoxFixture, APressInTheBoxPutsTheCaretAfterTheButtonItHits) {
  Load({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
  // Takes an x in the box's own coordinates; the y is fixed at 5.
  const auto press = [this](int AX) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(AX, 5), box->mapToGlobal(QPointF(AX, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &event);
  };
  TvgCornerButton *second = controller->GetTagButton(1);
  // The button's place is read while the caret is still at the end, since moving the caret also
  // moves the buttons.
  press(second->x() + second->width() + 5);
  EXPECT_EQ(controller->CaretTagIndex(), 2) << "within 6 of its right edge";
  // A press near the left edge still hits the first button, so the caret goes after it, to 1 and
  // not 0.
  press(2);
  EXPECT_EQ(controller->CaretTagIndex(), 1);
  press(box->width() - 2);
  EXPECT_EQ(controller->CaretTagIndex(), 3);
}

TEST_F(TagBoxFixture, ButtonsBeforeTheCaretPushTheTypedText) {
  Load({QStringLiteral("one"), QStringLiteral("two")});
  const int widths = controller->GetTagButton(0)->width() + controller->GetTagButton(1)->width();
  // Each button before the caret adds its width and 4, less 1 in total: buttons 40 and 44 wide
  // would give 84 + 8 - 1 = 91.
  EXPECT_EQ(box->textMargins().left(), widths + 2 * 4 - 1);
  controller->SetCaretToStart();
  // Buttons behind the caret take no margin; they stand after the typed text and move right as it
  // grows.
  EXPECT_EQ(box->textMargins().left(), 0);
  box->setText(QStringLiteral("typing"));
  EXPECT_GT(controller->GetTagButton(0)->x(), 1) << "room for the typed text";
  controller->ClearTags();
  // A box without tags has a margin of 3, unlike the 0 of a box whose tags are all behind the
  // caret.
  EXPECT_EQ(box->textMargins().left(), 3);
}

TEST_F(TagBoxFixture, TheHintShowsOnlyForAnEmptyBoxWithoutTags) {
  // Sent by hand, so the result does not depend on whether the test window ever had the focus.
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(box, &out);
  EXPECT_EQ(box->placeholderText(), TvgTagTextBoxController::HintText);
  box->setText(QStringLiteral("new"));
  // Losing the focus turns pending text into a tag first, and having that tag is then what keeps
  // the hint away.
  QApplication::sendEvent(box, &out);
  EXPECT_EQ(controller->Tags(), QStringLiteral("new"));
  EXPECT_TRUE(box->placeholderText().isEmpty());
}

TEST_F(TagBoxFixture, TheHelperAddsAndRemovesTagsAndShowsWhichTheBoxHas) {
  // The helper offers the note's two tags while the box has only one of them, so both button
  // states show at once.
  note.RemoteInfo.Tags = QStringLiteral("work,home");
  Load({QStringLiteral("work")});
  controller->ShowTagHelpForm();
  TfrmBaseVG2 *popup = controller->TagHelpForm();
  ASSERT_TRUE(popup->isVisible());
  const QList<TvgCornerButton *> buttons = controller->TagHelper()->HelpTagButtons();
  ASSERT_EQ(buttons.size(), 2);
  // "d" marks a tag the box has, "n" one it lacks; a click switches between them.
  EXPECT_EQ(buttons[0]->TagString, QStringLiteral("d"));
  EXPECT_EQ(buttons[1]->TagString, QStringLiteral("n"));
  EXPECT_EQ(popup->height(), 64) << "one row";

  // The same button pointers are used after each click, so the helper has to update its buttons in
  // place and not rebuild them.
  buttons[1]->OnClick(buttons[1]);
  EXPECT_EQ(controller->Tags(), QStringLiteral("work,home"));
  EXPECT_EQ(buttons[1]->TagString, QStringLiteral("d"));
  buttons[0]->OnClick(buttons[0]);
  EXPECT_EQ(controller->Tags(), QStringLiteral("home"));
  EXPECT_EQ(buttons[0]->TagString, QStringLiteral("n"));
}

// With no tag to offer (none on the note, none in the account) typing in
// the box shows no empty pop-up under it; once the note has a tag it does.
TEST_F(TagBoxFixture, NoPopupShowsWithNoTagToOffer) {
  controller->ShowTagHelpForm();
  EXPECT_FALSE(controller->TagHelpForm()->isVisible());
  // The hide check must not run for a pop-up that was never shown.
  EXPECT_FALSE(controller->IsCheckHideTimerRunning());
  note.RemoteInfo.Tags = QStringLiteral("work");
  // The offer is read again at each call, so a tag given to the note after the first call is
  // found.
  controller->ShowTagHelpForm();
  EXPECT_TRUE(controller->TagHelpForm()->isVisible());
  EXPECT_EQ(controller->TagHelper()->HelpTagButtons().size(), 1);
}

TEST_F(TagBoxFixture, ThePopupNeverGrowsPastSixHundred) {
  QStringList tags;
  for (int i = 0; i < 200; ++i)
    tags << QStringLiteral("tag number %1").arg(i);
  note.RemoteInfo.Tags = tags.join(u',');
  controller->ShowTagHelpForm();
  EXPECT_EQ(controller->TagHelpForm()->height(), TTagHelperCtrl::MaxFormHeight);
  // The content is taller than the limit, which shows that the limit set the form's height and not
  // a list that happened to fit.
  EXPECT_GT(controller->TagHelper()->ContentRect()->height(), TTagHelperCtrl::MaxFormHeight);
}

TEST_F(TagBoxFixture, TheHideCheckFollowsTheMouse) {
  note.RemoteInfo.Tags = QStringLiteral("a");
  QPoint mouse;
  // Replaces the real pointer position; the lambda reads the variable by reference, so each
  // assignment below moves the mouse.
  controller->CursorPos = [&mouse] { return mouse; };
  controller->ShowTagHelpForm();
  TfrmBaseVG2 *popup = controller->TagHelpForm();
  ASSERT_TRUE(controller->IsCheckHideTimerRunning());
  const QRect area = popup->frameGeometry();
  const QPoint boxTop = box->mapToGlobal(QPoint(0, 0));

  // 5 below the box lies in the gap above the pop-up, where the mouse passes on its way from one
  // to the other.
  mouse = QPoint(area.left() + 5, boxTop.y() + box->height() + 5);
  app.FireTasks();
  EXPECT_TRUE(popup->isVisible()) << "the strip between box and pop-up";
  // 10 past the right and bottom edges still counts as inside; 11 past the right edge does not,
  // even at mid height.
  mouse = QPoint(area.right() + 10, area.bottom() + 10);
  app.FireTasks();
  EXPECT_TRUE(popup->isVisible());
  mouse = QPoint(area.right() + 11, area.center().y());
  app.FireTasks();
  EXPECT_FALSE(popup->isVisible());
  EXPECT_FALSE(controller->IsCheckHideTimerRunning());
  // FireTasks runs only armed tasks, so a finished one is not run again.
  EXPECT_EQ(app.Tasks.back()->ActiveStatus, TimerTaskFinished);
}

TEST_F(TagBoxFixture, TheHideCheckEndsWithTheController) {
  note.RemoteInfo.Tags = QStringLiteral("a");
  // A position far from both box and pop-up, where a check that still ran would want to hide the
  // form.
  controller->CursorPos = [] { return QPoint(-1000, -1000); };
  controller->ShowTagHelpForm();
  ASSERT_EQ(app.Tasks.size(), 1u);
  // The app owns the task, so it outlives the controller and is fired once more. It must end up
  // finished and not looping without touching the controller.
  controller.reset();
  app.FireTasks();
  EXPECT_EQ(app.Tasks.back()->ActiveStatus, TimerTaskFinished);
  EXPECT_FALSE(app.Tasks.back()->IsLoop);
}

TEST_F(TagBoxFixture, TheBoxGoingFirstLeavesTheControllerSafe) {
  note.RemoteInfo.Tags = QStringLiteral("a");
  Load({QStringLiteral("a")});
  controller->ShowTagHelpForm();
  // The box is deleted with the pop-up open, a hide check pending and the focus requested, so that
  // all three are unwound together.
  box->setFocus();
  delete box;
  EXPECT_EQ(controller->TagButtonCount(), 0);
  EXPECT_EQ(controller->AddTag(QStringLiteral("b")), nullptr);
  // The task is fired once with the controller alive but its box gone, and once with both gone.
  // Nothing is compared afterwards: getting to the end is the check.
  app.FireTasks();
  controller.reset();
  app.FireTasks();
}

TEST_F(TagBoxFixture, ANewNoteHidesThePopupOfTheOldOne) {
  note.RemoteInfo.Tags = QStringLiteral("a");
  controller->ShowTagHelpForm();
  ASSERT_TRUE(controller->TagHelpForm()->isVisible());
  TRT_Note other;
  // No timer task is fired here, so SetNote itself has to hide the pop-up, whose buttons offer the
  // old note's tags.
  controller->SetNote(&other);
  EXPECT_FALSE(controller->TagHelpForm()->isVisible());
}

} // namespace
