// A tagged note deleted with 删除笔记 and brought back from 回收站 counts
// under its tag again: the trash takes a note out of its tags' branches,
// and a restore has to file it back there, as it files it back into its
// category.  The tag is typed by hand on a virtual X server of the test's
// own; the tree's counts are what a person reads beside the tag.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/forms/qvuijsonform.h"

namespace {

const QString kTag = QStringLiteral("trip");

class TrashTagsEndToEnd : public MainWindowEndToEnd {
protected:
  // Answers the next question (a 确定/取消 dialog) with 确定, once the one
  // before is gone.
  static void ConfirmNextQuestion() {
    ASSERT_TRUE(qvtest::waitUntil([] { return !QApplication::activeModalWidget(); }, kWait));
    AnswerWindow([] { return ShownDialog<TConfirmDialogJuiCtrl>(); },
                 [](QWidget *AWindow) { Click(AWindow, "btnOk"); });
  }
};

TEST_F(TrashTagsEndToEnd, ANoteRestoredFromTheTrashCountsUnderItsTagAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  PRT_Note note = NewNoteFromToolbar();
  ASSERT_NE(note, nullptr);
  XDesktop desktop;
  ASSERT_TRUE(desktop.Connect());
  ASSERT_NO_FATAL_FAILURE(TypeTagByHand(desktop, kTag));
  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("标签"), Qt::LeftButton));
  ASSERT_TRUE(qvtest::waitUntil([this] { return TreeCount(kTag) == QStringLiteral("(1)"); }, kWait))
      << "the tag counts its note: " << TreeCount(kTag).toStdString();

  ASSERT_NO_FATAL_FAILURE(ConfirmNextQuestion());
  PostClick(Main()->Control(QStringLiteral("btnDeleteNotes")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return note->RemoteInfo.IsDeleted; }, kWait))
      << "删除笔记 left the note where it was";
  ASSERT_TRUE(qvtest::waitUntil([this] { return TreeCount(kTag) == QStringLiteral("(0)"); }, kWait))
      << "the tag of a note in the trash: " << TreeCount(kTag).toStdString();

  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(QStringLiteral("回收站"), Qt::RightButton));
  ASSERT_NO_FATAL_FAILURE(ConfirmNextQuestion());
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("还原所有笔记")}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !note->RemoteInfo.IsDeleted; }, kWait))
      << "还原所有笔记 left the note in the trash";
  EXPECT_TRUE(qvtest::waitUntil([this] { return TreeCount(kTag) == QStringLiteral("(1)"); }, kWait))
      << "the restored note's tag counts " << TreeCount(kTag).toStdString();
  KeepScreen(QStringLiteral("trash-restore-tag"));
}

} // namespace
