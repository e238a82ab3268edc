// A default-constructed record is the zero-filled record the stores start from.
#include "base/model/qvbase_classtype.h"

#include <gtest/gtest.h>

// The ordinals the databases hold: a member added in the middle, or a wider
// type, fails the build of this suite.
static_assert(sizeof(TObjectType) == 1 && sizeof(TSyncTaskType) == 1);
static_assert(objReserve1 == 8 && objReserve10 == 17 && objUINode_Tag == 21);
static_assert(taskSolveAttachmentConflict == 17 && taskFail == 4);
static_assert(chgInvalidData == 5 && soInvalidData == 5 && syncingStatusEndError == 7);

TEST(ClassType, DefaultNoteIsZeroFilled) {
  const TRT_Note note{};
  EXPECT_EQ(note.BaseObj.ObjType, objUnknown);
  EXPECT_EQ(note.BaseObj.DataChangeMode, chgNone);
  EXPECT_EQ(note.LocalInfo.SyncOp, soLocalNone);
  EXPECT_EQ(note.RemoteInfo.ContentAccess, nullptr);
  EXPECT_EQ(note.PasswordSession, nullptr);
  EXPECT_TRUE(note.RemoteInfo.NoteTitle.isEmpty());
  EXPECT_EQ(note.LocalInfo.IsNoteChangeFlag, 0);
}

TEST(ClassType, NewListsAreEmptyAndLoaded) {
  const TRT_Category category{};
  const TAttachNodeList attachs{};
  EXPECT_EQ(category.ChildCategorys.Base.NodeCount, 0);
  EXPECT_EQ(category.Notes.FirstNote, nullptr);
  EXPECT_EQ(category.TotalNoteCount, 0);
  EXPECT_EQ(attachs.NodeCount, 0);
}
