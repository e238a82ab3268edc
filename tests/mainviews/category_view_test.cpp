// The navigation tree's controller over the category model on a real store.
#include "mainviews_fixture.h"

#include "base/bases/qvbase_formmessages.h"
#include "ui/controls/tvgmenus.h"

#include <QMimeData>
#include <QMouseEvent>

namespace {

// Drives the navigation tree's controller by calling its handlers or sending mouse events, then
// checks the tree items, the category model, the messages posted to the app and the commands
// posted to the window. A test stores its categories and notes first, then calls MakeControllers
// and FirstUpdate, because no category has an item before that update. The app's messages and the
// window's commands are recorded and emptied when taken, so a test takes them once before the step
// it wants to measure. The helpers stand in for the tree's own drag questions and for the data a
// note drag carries.
class CategoryViewTest : public MainViewsTest {
protected:
  QStringList ChildCaptions(TvgTreeViewItem *AItem) {
    QStringList out;
    for (int i = 0; i < AItem->Count(); ++i)
      out << AItem->Item(i)->Text();
    return out;
  }
  // Drag-over and drop of AFrom's item onto ATo's item, as the tree asks.
  bool DragOver(TvgTreeViewItem *AFrom, TvgTreeViewItem *ATo, const QMimeData *AData = nullptr) {
    // Starts as true, so a false answer can only come from the handler refusing the drop.
    bool accept = true;
    fCategoryCtrl->tvNavigationDragOver(AData, AFrom, ATo, accept);
    return accept;
  }
  void Drop(TvgTreeViewItem *AFrom, TvgTreeViewItem *ATo, const QMimeData *AData = nullptr) {
    // Also starts as true: the handler has to clear it, since it moves the category or notes
    // itself and the tree must not move the item a second time.
    bool allow = true;
    fCategoryCtrl->tvNavigationDragChange(AData, AFrom, ATo, allow);
    EXPECT_FALSE(allow) << "the tree never moves items by itself";
  }
  // Packs the notes' ObjMemIDs as decimal text joined by commas, so ids 12 and 15 travel as
  // "12,15"; an empty vector gives an empty payload.
  static std::unique_ptr<QMimeData> NotesData(std::vector<PRT_Note> ANotes) {
    QByteArray ids;
    for (PRT_Note note : ANotes)
      ids += (ids.isEmpty() ? "" : ",") + QByteArray::number(note->BaseObj.ObjMemID);
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(TMainForm_CategoryCtrl::NoteIdsMimeType), ids);
    return data;
  }
};

TEST_F(CategoryViewTest, FirstUpdateBindsTheStoreDefaultsFirstAndCollapsesTags) {
  PRT_Category zeta = MakeCategory(Categories().PrivateRoot(), QStringLiteral("Alpha"));
  // One note here and two in the other category give the counts checked below: (3) on all notes
  // and (2) on the category.
  MakeNote(DefaultPrivate(), QStringLiteral("one"));
  MakeNote(zeta, QStringLiteral("two"));
  PRT_Note tagged = MakeNote(zeta, QStringLiteral("three"));
  tagged->RemoteInfo.Tags = QStringLiteral("red");
  // Setting the text alone does not pass through the model; this call does, and it comes before
  // the first update so that the tag has an item by then.
  Categories().SetNoteTags(tagged, false);
  MakeControllers();
  const TUIMainCategoryItem &fix = fData.FixCategoryItem;
  EXPECT_EQ(ChildCaptions(fix.tviMyNote),
            QStringList({"所有笔记", "已加星标", "私人笔记", "共享笔记", "回收站"}));
  EXPECT_EQ(fix.tviPrivateNotes->Count(), 0) << "nothing is bound before the first show";

  FirstUpdate();
  const QStringList underPrivate = ChildCaptions(fix.tviPrivateNotes);
  ASSERT_EQ(underPrivate.size(), 2);
  EXPECT_EQ(underPrivate[0], DefaultPrivate()->RemoteInfo.CategoryName) << "default first";
  EXPECT_EQ(underPrivate[1], QStringLiteral("Alpha"));
  EXPECT_EQ(fix.tviRecentNotes->StaticText(), QStringLiteral("(3)"));
  EXPECT_EQ(static_cast<TvgImageTreeItem *>(ItemOf(zeta))->StaticText(), QStringLiteral("(2)"));
  EXPECT_EQ(ChildCaptions(fix.tviTags), QStringList({"red"}));
  // The category has no subcategories, so even index 0 is out of range and must answer null.
  EXPECT_FALSE(ItemOf(zeta)->Item(0)) << "no stray children";
  EXPECT_TRUE(ItemOf(zeta)->CanEdit);
  EXPECT_FALSE(fix.tviTags->Item(0)->CanEdit) << "tags are not renamed inline";
  EXPECT_FALSE(fix.tviTags->IsExpanded()) << "the first update collapses the tags";

  // Opened by hand before a second full update: if every update collapsed the tags, the header
  // would be closed again here.
  fix.tviTags->SetIsExpanded(true);
  FirstUpdate();
  EXPECT_TRUE(fix.tviTags->IsExpanded()) << "later updates keep the header's state";
  EXPECT_EQ(ChildCaptions(fix.tviPrivateNotes).size(), 2) << "a rebuild reuses the items";
}

TEST_F(CategoryViewTest, FirstUpdateFocusesTheLastCategoryOrAllNotes) {
  PRT_Category kept = MakeCategory(Categories().PrivateRoot(), QStringLiteral("kept"));
  const struct {
    QString Setting;
    PRT_Category Expected; // nullptr: all notes
  } cases[] = {{QString::number(kept->BaseObj.ObjMemID), kept},
               {QStringLiteral("987654"), nullptr},
               {QStringLiteral("not a number"), nullptr}};
  // Each round plays a fresh start with another stored setting: a valid id, an id no category has,
  // and text that is no number. The last two must fall back to all notes.
  for (const auto &c : cases) {
    fUser.Settings.LastCategory = c.Setting;
    // The tree model outlives the controllers, so the focus of the previous round would otherwise
    // still be there and could hide a failed restore.
    Tree().SetFocusUICategory(nullptr);
    // The old controller must be gone before MakeControllers builds its successor. Assigning over
    // it would construct the new one first, and the old one's destructor would then clear the
    // callbacks in the model they share.
    fCategoryCtrl.reset();
    fNoteListCtrl.reset();
    MakeControllers();
    FirstUpdate();
    TvgTreeViewItem *expected =
        c.Expected ? ItemOf(c.Expected) : fData.FixCategoryItem.tviRecentNotes;
    EXPECT_EQ(fTree->Selected(), expected) << c.Setting.toStdString();
    EXPECT_EQ(Tree().FocusUICategory(),
              c.Expected ? Tree().FindCategoryUINode(c.Expected) : Tree().GetUIAllNotesRoot());
    // The note list model must have followed the tree model to the same node, not just the visible
    // selection.
    EXPECT_EQ(List().CategoryUIVirtualNode(), Tree().FocusUICategory());
  }
}

TEST_F(CategoryViewTest, SelectingAnItemFocusesItsCategoryAndRemembersIt) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  MakeNote(work, QStringLiteral("w1"));
  MakeControllers();
  FirstUpdate();
  fTree->SetSelected(ItemOf(work));
  EXPECT_EQ(Tree().FocusUICategory(), Tree().FindCategoryUINode(work));
  EXPECT_EQ(fUser.Settings.LastCategory, QString::number(work->BaseObj.ObjMemID));
  EXPECT_EQ(Rows(), QStringList({"w1"}));
  // Selecting a header must leave the previous selection in place, so the tree still points at the
  // category whose notes are listed.
  fTree->SetSelected(fData.FixCategoryItem.tviTags);
  EXPECT_EQ(fTree->Selected(), ItemOf(work)) << "headers are never selected";
}

TEST_F(CategoryViewTest, RenameStoresTheTrimmedNameOnceAndRefusesTheRest) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  MakeControllers();
  FirstUpdate();
  fApp.TakePosted();
  // The rows run in order on the same category and build on each other: the first stores "plans",
  // so the second types the name already stored and must post nothing.
  const struct {
    TvgTreeViewItem *Item;
    QString Typed;
    bool Allowed;
    QString Stored;
    int Posted;
  } cases[] = {{ItemOf(work), "  plans  ", true, "plans", 1},
               {ItemOf(work), "plans", true, "plans", 0},
               {ItemOf(work), "   ", false, "plans", 0},
               {ItemOf(work), "", false, "plans", 0},
               {ItemOf(DefaultPrivate()), "mine", false, "plans", 0}};
  for (const auto &c : cases) {
    QString text = c.Typed;
    bool allow = true;
    fCategoryCtrl->tvNavigationTextChange(c.Item, c.Item->Text(), text, allow);
    EXPECT_EQ(allow, c.Allowed) << c.Typed.toStdString();
    // Reads the work category in the last row too, where the default category's item was the one
    // edited; its refused rename must not leak into another category.
    EXPECT_EQ(work->RemoteInfo.CategoryName, c.Stored);
    const auto posted = fApp.TakePosted();
    EXPECT_EQ(int(posted.size()), c.Posted) << c.Typed.toStdString();
    if (c.Posted) {
      EXPECT_EQ(posted[0],
                (PostedMessage{qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_SubmitCategory,
                               work->BaseObj.ObjMemID}));
    }
  }
}

TEST_F(CategoryViewTest, ASlowSecondClickRenamesAndAPendingCheckNeverOutlivesTheController) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  MakeControllers();
  FirstUpdate();
  fTree->SetSelected(ItemOf(work));
  fCategoryCtrl->tvNavigationClick(ItemOf(work));
  // Runs the pending check at once instead of waiting for it; the result is the number of timers
  // that fired, so 1 means the click left exactly one check.
  EXPECT_EQ(fApp.FireTimers(), 1);
  EXPECT_FALSE(fTree->IsEditMode()) << "the first click only selects";
  fCategoryCtrl->tvNavigationClick(ItemOf(work));
  EXPECT_EQ(fApp.FireTimers(), 1);
  ASSERT_TRUE(fTree->IsEditMode());
  EXPECT_EQ(fTree->EditBox()->maxLength(), TMainForm_CategoryCtrl::RenameMaxLength);
  // This click ends the edit and must not start a new check either: no timer is fired before the
  // header click below, so the 0 expected there covers both clicks.
  fCategoryCtrl->tvNavigationClick(ItemOf(work));
  EXPECT_FALSE(fTree->IsEditMode()) << "the next click ends the rename";

  // A header click is no second click on the selected item.
  fCategoryCtrl->tvNavigationClick(fData.FixCategoryItem.tviTags);
  EXPECT_EQ(fApp.FireTimers(), 0);

  fCategoryCtrl->tvNavigationClick(ItemOf(work));
  fCategoryCtrl.reset(); // the window closes within the 200 ms
  EXPECT_EQ(fApp.FireTimers(), 0) << "the pending check went with the controller";
}

TEST_F(CategoryViewTest, CategoryDragsKeepTwoLevelsAndRefuseParents) {
  PRT_Category root = Categories().PrivateRoot();
  PRT_Category parent = MakeCategory(root, QStringLiteral("parent"));
  PRT_Category child = MakeCategory(parent, QStringLiteral("child"));
  PRT_Category loose = MakeCategory(root, QStringLiteral("loose"));
  // The only note in this test; it makes the new parent's total 1 once its category has moved
  // there.
  MakeNote(loose, QStringLiteral("n1"));
  MakeControllers();
  FirstUpdate();
  fApp.TakePosted();
  TakeFormCommands();

  // Moving a parent under another category would push its child down to a third level.
  EXPECT_FALSE(DragOver(ItemOf(parent), ItemOf(loose))) << "a category with children stays";
  // Drops although the drag was refused, to show that the drop handler does not rely on an earlier
  // drag-over.
  Drop(ItemOf(parent), ItemOf(loose));
  EXPECT_EQ(parent->ParentCategory, root) << "the drop checks again";
  EXPECT_FALSE(DragOver(ItemOf(loose), ItemOf(loose)));
  EXPECT_FALSE(DragOver(ItemOf(loose), ItemOf(Categories().Trash())));

  // The target already sits on the second level. Taking it as the new parent would make a third,
  // so the moved category becomes its sibling under "parent".
  ASSERT_TRUE(DragOver(ItemOf(loose), ItemOf(child)));
  Drop(ItemOf(loose), ItemOf(child));
  EXPECT_EQ(loose->ParentCategory, parent) << "a drop on the second level goes to its parent";
  EXPECT_EQ(ItemOf(loose)->ParentItem(), ItemOf(parent));
  EXPECT_EQ(parent->TotalNoteCount, 1);
  EXPECT_EQ(fApp.TakePosted(), (std::vector<PostedMessage>{{qvplatform::QuivetAppCmd,
                                                            qvplatform::QuivetAppCmd_SubmitCategory,
                                                            loose->BaseObj.ObjMemID}}));
  EXPECT_EQ(TakeFormCommands(), std::vector<int>{QuivetMainFormCmd_RefreshUICategory});

  // After the drop above the category is already under this parent, so there is no change to
  // submit.
  Drop(ItemOf(loose), ItemOf(parent));
  EXPECT_TRUE(fApp.TakePosted().empty()) << "a drop on its own parent does nothing";
}

// The tree is rebuilt after a drop (a new note, a sync): the moved category
// stays where it was dropped, and keeps its row when its old parent goes.
TEST_F(CategoryViewTest, ADroppedCategoryStaysThroughRebuildsAndItsOldParentsDelete) {
  PRT_Category root = Categories().PrivateRoot();
  PRT_Category parent = MakeCategory(root, QStringLiteral("parent"));
  PRT_Category child = MakeCategory(parent, QStringLiteral("child"));
  MakeControllers();
  FirstUpdate();
  TvgTreeViewItem *privateItem = fData.FixCategoryItem.tviPrivateNotes;

  // The item of the private notes stands for the root category, so this drop lifts the child from
  // the second level to the first.
  Drop(ItemOf(child), privateItem);
  ASSERT_EQ(child->ParentCategory, root);
  FirstUpdate();
  // ItemOf answers null for a category without an item, so this has to stop the test before the
  // next line dereferences the result.
  ASSERT_NE(ItemOf(child), nullptr);
  EXPECT_EQ(ItemOf(child)->ParentItem(), privateItem) << "a rebuild keeps it at the top";

  // The child left this parent earlier, so deleting the parent must remove only the parent's own
  // item. A link left over from the old position would take the child's row with it.
  Categories().DeleteCategory(parent);
  FirstUpdate();
  EXPECT_EQ(ItemOf(parent), nullptr);
  ASSERT_NE(ItemOf(child), nullptr) << "the moved category is still shown";
  EXPECT_EQ(ItemOf(child)->ParentItem(), privateItem);

  Drop(ItemOf(child), ItemOf(DefaultPrivate()));
  FirstUpdate();
  ASSERT_NE(ItemOf(child), nullptr);
  EXPECT_EQ(ItemOf(child)->ParentItem(), ItemOf(DefaultPrivate())) << "and it moves back down";
}

TEST_F(CategoryViewTest, NotesDroppedOnTheTrashAreDeletedOnlyAfterAYes) {
  PRT_Note a = MakeNote(DefaultPrivate(), QStringLiteral("a"));
  PRT_Note b = MakeNote(DefaultPrivate(), QStringLiteral("b"));
  MakeControllers();
  FirstUpdate();
  TvgTreeViewItem *trash = fData.FixCategoryItem.tviTrash;
  auto data = NotesData({a, b});
  // Without a source item, the mime data alone tells the handler what is dragged: notes, not a
  // category.
  ASSERT_TRUE(DragOver(nullptr, trash, data.get()));

  fUI.Confirm = false; // the question was closed or refused
  Drop(nullptr, trash, data.get());
  EXPECT_EQ(fUI.Asked, QStringList({"normal"}));
  EXPECT_FALSE(a->RemoteInfo.IsDeleted);
  EXPECT_FALSE(b->RemoteInfo.IsDeleted);

  fUI.Confirm = true;
  // The same payload is dropped again, which works only if the refused drop left both notes as
  // they were.
  Drop(nullptr, trash, data.get());
  EXPECT_TRUE(a->RemoteInfo.IsDeleted);
  EXPECT_TRUE(b->RemoteInfo.IsDeleted);
  // The commands were not taken after the refused drop, so this single code covers both drops
  // together.
  EXPECT_EQ(TakeFormCommands(), std::vector<int>{QuivetMainFormCmd_UpdateUICategory});
  // The payload still names the same two notes, but both are now marked deleted, and that alone
  // turns the drag down.
  EXPECT_FALSE(DragOver(nullptr, ItemOf(DefaultPrivate()), data.get()))
      << "deleted notes are not dragged";
}

TEST_F(CategoryViewTest, NotesMoveToACategoryButStayWhenDroppedOnARoot) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  PRT_Note a = MakeNote(DefaultPrivate(), QStringLiteral("a"));
  MakeControllers();
  FirstUpdate();
  auto data = NotesData({a});
  // The drag over a root is accepted even though the drop will not move the note, so acceptance
  // here does not promise a change of category.
  ASSERT_TRUE(DragOver(nullptr, fData.FixCategoryItem.tviPrivateNotes, data.get()));
  Drop(nullptr, fData.FixCategoryItem.tviPrivateNotes, data.get());
  EXPECT_EQ(a->NoteCategory, DefaultPrivate());
  EXPECT_EQ(TakeFormCommands(), std::vector<int>{QuivetMainFormCmd_UpdateUICategory})
      << "the tree and list are refreshed all the same";

  // Unlike the root, a category of the user's own takes the note.
  Drop(nullptr, ItemOf(work), data.get());
  EXPECT_EQ(a->NoteCategory, work);
  EXPECT_EQ(a->LocalInfo.SyncOp, soLocalCreate) << "a note never uploaded stays to be created";
  // Neither drop may have asked anything; in these tests a question belongs to dropping notes on
  // the trash.
  EXPECT_TRUE(fUI.Asked.isEmpty());
}

TEST_F(CategoryViewTest, ContextMenusFollowTheKindAndDeletingATagStripsItWithoutTheCategorysQuestion) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  PRT_Note note = MakeNote(work, QStringLiteral("n"));
  note->RemoteInfo.Tags = QStringLiteral("red");
  Categories().SetNoteTags(note, false);
  MakeControllers();
  FirstUpdate();
  const struct {
    TvgTreeViewItem *Item;
    QStringList Menu;
  } cases[] = {
      {ItemOf(work), {"新建分类", "新建笔记", "将分类置顶", "-", "重命名", "删除分类", "导出分类"}},
      {fData.FixCategoryItem.tviTrash, {"清空回收站", "-", "还原所有笔记", "-", "导出分类"}},
      {fData.FixCategoryItem.tviImportant, {"将分类置顶", "-", "导出分类"}},
      {fData.FixCategoryItem.tviTags->Item(0), {"删除标签", "-", "导出分类"}}};
  for (const auto &c : cases) {
    // The menu is built for the selected item, as the mouse-up handler is given only a button and
    // a point. The selection therefore has to come first.
    fTree->SetSelected(c.Item);
    fCategoryCtrl->tvNavigationMouseUp(Qt::RightButton, QPoint());
    EXPECT_EQ(MenuTexts(), c.Menu) << c.Item->Text().toStdString();
  }

  // The open menu is the tag's: its first row deletes the tag.
  auto *popup = dynamic_cast<TvgMenuPopup *>(fUI.VGPopMenu());
  ASSERT_NE(popup, nullptr);
  TvgBitmapMenuButton *remove = nullptr;
  // The popup's rows are widgets, so the wanted one is found by the text of the menu item behind
  // it rather than by its position.
  for (QWidget *child : popup->findChildren<QWidget *>())
    if (auto *row = dynamic_cast<TvgBitmapMenuButton *>(child);
        row && row->MenuItem && row->MenuItem->text() == QStringLiteral("删除标签"))
      remove = row;
  ASSERT_NE(remove, nullptr);
  // Any question would now be answered with no, so the tag can only disappear if the delete went
  // ahead without asking.
  fUI.Confirm = false;
  remove->Click();
  Pump();
  EXPECT_TRUE(fUI.Asked.isEmpty()) << "the category delete's question is not the tag's";
  EXPECT_EQ(note->RemoteInfo.Tags, QString()) << "the tag is gone from its note";
  EXPECT_FALSE(note->RemoteInfo.IsDeleted) << "its note stays where it was";
  EXPECT_EQ(note->NoteCategory, work);
}

// A right click on the text of an indented row opens the menu where the
// pointer is, not at the row's left edge.
TEST_F(CategoryViewTest, TheContextMenuOpensAtThePointer) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  MakeControllers();
  FirstUpdate();
  // Moves the window off the screen's origin so that local and global coordinates differ; at 0,0 a
  // missing conversion could go unnoticed.
  fForm->move(100, 60);
  fForm->show();
  const QRectF row = fTree->ItemRect(ItemOf(work));
  ASSERT_FALSE(row.isEmpty());
  // Takes the row's middle for y and 120 for x, which lies inside the 200 wide tree but well away
  // from the row's left edge.
  const QPoint click(120, int(row.center().y()));
  const QPoint global = fTree->viewport()->mapToGlobal(click);
  // Sends real events to the viewport instead of calling the handler, so the path from the tree's
  // mouse handling to the popup's position is tested as well.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, click, global, Qt::RightButton,
                      type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, {});
    QApplication::sendEvent(fTree->viewport(), &event);
  }
  auto *popup = dynamic_cast<TvgMenuPopup *>(fUI.VGPopMenu());
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->pos(), global);
}

TEST_F(CategoryViewTest, TheControllerClearsTheModelsCallbacksAndItsItemLinks) {
  PRT_Category work = MakeCategory(Categories().PrivateRoot(), QStringLiteral("work"));
  MakeControllers();
  FirstUpdate();
  // The node belongs to the model, so the pointer stays usable after the controller is gone; only
  // its link to the tree item must be cleared.
  PCategoryTreeUIVirtualNode node = Tree().FindCategoryUINode(work);
  ASSERT_NE(node->VisualTreeItemObject, nullptr);
  fCategoryCtrl.reset();
  EXPECT_EQ(node->VisualTreeItemObject, nullptr);
  EXPECT_FALSE(Tree().Data().UIDoUpdateCategoryTree);
  EXPECT_FALSE(Tree().Data().UIDoRemoveVisualTreeItem);
  Tree().UpdateUICategoryTree(); // no window: nothing happens

  // A new window's controller binds the same model again.
  fForm.reset();
  // The old tree was a child of the old form and died with it, so fTree has to point at a new one
  // before the controller is built over it.
  fForm = std::make_unique<QWidget>();
  fTree = new TvgTreeView(fForm.get());
  fCategoryCtrl = std::make_unique<TMainForm_CategoryCtrl>(&fApp, &fUser, &fData, fTree);
  FirstUpdate();
  EXPECT_NE(ItemOf(work), nullptr);
}

} // namespace
