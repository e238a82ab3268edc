// Bookmark list kept in the account's settings table: insertion rules, deletion
// renumbering, gaps and a missing database.
#include "base/store/quivet_bookmark.h"

#include "base/bases/tqvuibaseformmain.h"
#include "fakes_settingsdb.h"
#include "fakes_user.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A user whose default and current local store are the same fake, so the bookmark list reads and
// writes the settings that the test inspects. The store is borrowed and has to outlive the user.
class BookmarkUser : public FakeQuivetUser {
public:
  explicit BookmarkUser(TQVBaseLocalObjectsStore *AStore)
      : FakeQuivetUser(nullptr), fStore(AStore) {}
  TQVBaseLocalObjectsStore *GetDefLocal() override { return fStore; }
  TQVBaseLocalObjectsStore *GetLocalStore() override { return fStore; }

private:
  TQVBaseLocalObjectsStore *fStore;
};

class BookmarksTest : public ::testing::Test {
protected:
  BookmarksTest() {
    user.SetUIMain(std::make_unique<TQVUIBaseFormMain>(nullptr, &user));
    // Counts the requests to redraw the bookmarks, so a change without a redraw, or a redraw
    // without a change, shows as a wrong number.
    user.UIMain()->UIDoUpdateBookmark = [this] { ++refreshes; };
    for (int32_t id = 1; id <= 4; ++id) {
      auto note = std::make_unique<TRT_Note>();
      // Ids run from 1 while the vector runs from 0: notes[2] is the note with id 3. The fake
      // store gets bare pointers; the vector owns the notes.
      note->BaseObj.ObjMemID = id;
      note->RemoteInfo.NoteTitle = QStringLiteral("笔记%1").arg(id);
      store.NoteStore.Notes[id] = note.get();
      notes.push_back(std::move(note));
    }
    // The category shares its id with the third note, so a lookup that compared ids without the
    // type would find the wrong bookmark.
    category.BaseObj.ObjMemID = 3;
    category.RemoteInfo.CategoryName = QStringLiteral("工作");
    store.CategoryStore.Categories[3] = &category;
  }

  // Type and id of every bookmark, in order.
  static std::vector<std::pair<int, int32_t>> contents(TQVBookMarks &AMarks) {
    std::vector<std::pair<int, int32_t>> items;
    for (int32_t i = 0; i < AMarks.GetBookMarkCount(); ++i)
      items.emplace_back(AMarks.GetBookMark(i)->BookMarkType, AMarks.GetBookMark(i)->BookMarkID);
    return items;
  }

  // The store comes first because the user is built with its address.
  SettingsDBStore store;
  BookmarkUser user{&store};
  std::vector<std::unique_ptr<TRT_Note>> notes;
  TRT_Category category;
  int refreshes = 0;
};

using Items = std::vector<std::pair<int, int32_t>>;

} // namespace

TEST_F(BookmarksTest, InsertionRulesAndPersistenceAcrossReopen) {
  TQVBookMarks marks(&user);
  ASSERT_EQ(marks.GetBookMarkCount(), 0);
  PQVBookMark first = marks.AddNoteBookMark(nullptr, notes[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ObjType, objBookmark);
  EXPECT_TRUE(first->IsValid);
  EXPECT_EQ(first->Caption, QStringLiteral("笔记1"));
  // No anchor: to the front.  After the last: appended.  After a middle one:
  // right behind it.  An anchor not in the list: to the front.
  marks.AddNoteBookMark(nullptr, notes[1].get());
  PQVBookMark last = marks.GetBookMark(1);
  marks.AddCategoryBookMark(last, &category);
  marks.AddNoteBookMark(marks.GetBookMark(0), notes[2].get());
  TQVBookMark stranger;
  marks.AddNoteBookMark(&stranger, notes[3].get());
  // The list grows as 1; 2 1; 2 1 c3; 2 3 1 c3; 4 2 3 1 c3, where c3 is the category. Five
  // insertions make five redraws.
  const Items expected{
      {markNote, 4}, {markNote, 2}, {markNote, 3}, {markNote, 1}, {markCategory, 3}};
  EXPECT_EQ(contents(marks), expected);
  EXPECT_EQ(refreshes, 5);

  // The same note again: the existing bookmark, nothing saved or redrawn.
  const int begun = store.Begun;
  EXPECT_EQ(marks.AddNoteBookMark(nullptr, notes[0].get()), marks.GetBookMark(3));
  EXPECT_EQ(marks.AddCategoryBookMark(nullptr, &category), marks.GetBookMark(4));
  EXPECT_EQ(store.Begun, begun);
  EXPECT_EQ(refreshes, 5);
  EXPECT_EQ(marks.GetBookMark(-1), nullptr);
  EXPECT_EQ(marks.GetBookMark(marks.GetBookMarkCount()), nullptr);

  // The first list is still alive here, so what this one loads was saved by the insertions
  // themselves and not by a destructor.
  TQVBookMarks reopened(&user);
  EXPECT_EQ(contents(reopened), expected);
  // A loaded bookmark has just type and id. Asking for its caption looks up the note and fills
  // BookMarkObject, so the order of these three checks matters.
  EXPECT_EQ(reopened.GetBookMark(0)->BookMarkObject, nullptr);
  EXPECT_EQ(reopened.GetBookMarkCaption(reopened.GetBookMark(0)), QStringLiteral("笔记4"));
  EXPECT_EQ(reopened.GetBookMark(0)->BookMarkObject, notes[3].get());
  EXPECT_EQ(reopened.GetBookMarkCaption(reopened.GetBookMark(4)), QStringLiteral("工作"));
  EXPECT_EQ(reopened.GetNoteBookMarkByNoteID(2), reopened.GetBookMark(1));
  EXPECT_EQ(reopened.GetCategoryBookMark(&category), reopened.GetBookMark(4));
  EXPECT_EQ(reopened.GetNoteBookMark(nullptr), nullptr);
}

TEST_F(BookmarksTest, DeletingRenumbersTheSavedList) {
  {
    TQVBookMarks marks(&user);
    // Added at the front from the last to the first, the notes end up in the order 1, 2, 3. These
    // are three redraws, and the deletion below is the fourth.
    for (int i = 2; i >= 0; --i)
      marks.AddNoteBookMark(nullptr, notes[static_cast<size_t>(i)].get());
    PQVBookMark second = marks.GetBookMark(1);
    marks.DeleteBookMark(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(refreshes, 4);
    TQVBookMark stranger;
    PQVBookMark foreign = &stranger;
    // DeleteBookMark takes the pointer by reference and clears it on success. For a bookmark not
    // in the list, both the pointer and the list stay as they are.
    marks.DeleteBookMark(foreign);
    EXPECT_EQ(foreign, &stranger);
    EXPECT_EQ(marks.GetBookMarkCount(), 2);
  }
  EXPECT_EQ(store.Stored(QStringLiteral("Bookmarks.count")), QStringLiteral("2"));
  // Note 3 moved from slot 3 to slot 2. The old slot 3 is still in the table, and the count of 2
  // is what keeps the next load from reading it.
  EXPECT_EQ(store.Stored(QStringLiteral("Bookmark2.id")), QStringLiteral("3"));
  EXPECT_EQ(store.Stored(QStringLiteral("Bookmark3.id")), QStringLiteral("3"));
  TQVBookMarks reopened(&user);
  EXPECT_EQ(contents(reopened), (Items{{markNote, 1}, {markNote, 3}}));
}

TEST_F(BookmarksTest, GapsLoadAsBlankBookmarksAndAMissingDatabaseGivesNone) {
  // The count says three, but slot 2 has no keys. It loads as a blank entry so that the bookmark
  // behind it keeps its place.
  store.Store(QStringLiteral("Bookmarks.count"), QStringLiteral("3"));
  store.Store(QStringLiteral("Bookmark1.type"), QStringLiteral("1"));
  store.Store(QStringLiteral("Bookmark1.id"), QStringLiteral("2"));
  store.Store(QStringLiteral("Bookmark3.type"), QStringLiteral("2"));
  store.Store(QStringLiteral("Bookmark3.id"), QStringLiteral("3"));
  TQVBookMarks marks(&user);
  EXPECT_EQ(contents(marks), (Items{{markNote, 2}, {markUnknown, 0}, {markCategory, 3}}));
  EXPECT_TRUE(marks.GetBookMark(1)->IsValid);
  EXPECT_EQ(marks.GetBookMarkCaption(marks.GetBookMark(1)), QString());
  // A bookmark whose note is gone keeps an empty caption.
  store.NoteStore.Notes.erase(2);
  EXPECT_EQ(marks.GetBookMarkCaption(marks.GetBookMark(0)), QString());

  store.Unavailable = true;
  TQVBookMarks none(&user);
  // Without a database the list starts empty and still takes a bookmark in memory. The stored
  // count of 3 afterwards shows that this short list did not replace the saved one.
  EXPECT_EQ(none.GetBookMarkCount(), 0);
  EXPECT_NE(none.AddNoteBookMark(nullptr, notes[0].get()), nullptr);
  store.Unavailable = false;
  EXPECT_EQ(store.Stored(QStringLiteral("Bookmarks.count")), QStringLiteral("3"));
}
