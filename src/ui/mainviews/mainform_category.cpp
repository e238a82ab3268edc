// The navigation tree's view controller (see mainform_category.h).
//
// Binding walks the model's nodes from a fixed item down.  An item found
// through a node is trusted only when it is one of the items this
// controller made, still alive, and still carries that node (ItemOfNode):
// items are freed with their parents and a node may outlive its item.
#include "ui/mainviews/mainform_category.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"
#include "platform/windowregistry.h"
#include "ui/controls/quivet_utils_controls.h"
#include "ui/controls/tvgmenus.h"
#include "ui/controls/tvgobjects.h"
#include "ui/controls/vg_treeview.h"
#include "ui/mainmodel/categorystorelock.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/theme/tvgstyle.h"

#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

#include <atomic>

namespace {

const QString FontName = QStringLiteral("微软雅黑");

// Totals are read and changed through atomic_ref throughout this controller, so a plain load here
// does not race with another atomic update of the same field. A null category counts as 0, which
// lets callers add totals without testing for one.
int32_t TotalOf(PRT_Category ACategory) {
  return ACategory ? std::atomic_ref<int32_t>(ACategory->TotalNoteCount).load() : 0;
}

void AddToTotal(PRT_Category ACategory, int32_t ADelta) {
  if (ACategory)
    std::atomic_ref<int32_t>(ACategory->TotalNoteCount).fetch_add(ADelta);
}

QString CountText(int32_t ACount) {
  return QStringLiteral("(%1)").arg(ACount);
}

// A category in the state soLocalDelete does not count as gone here; the child loop of
// BindCategory tests for that state itself. Widening this test would also change what happens to a
// fixed item, since BindCategory applies it to the node it was called with.
bool IsGone(PRT_Category ACategory) {
  return ACategory->BaseObj.DataChangeMode == chgDelete ||
         ACategory->LocalInfo.SyncOp == soInvalidData;
}

// The walk starts at the parent, so a category is not its own ancestor; AcceptsCategory tests for
// equality separately. A null category has no ancestors. The drop code relies on this to keep a
// category from landing below itself, which would turn the parent chain into a ring.
bool IsAncestorCategory(PRT_Category AAncestor, PRT_Category ACategory) {
  for (PRT_Category p = ACategory ? ACategory->ParentCategory : nullptr; p; p = p->ParentCategory)
    if (p == AAncestor)
      return true;
  return false;
}

// Counts the steps up to a category without a parent. With root > A > B the result is 0 for the
// root, 1 for A and 2 for B; DropCategory compares it with 2.
int AncestorCount(PRT_Category ACategory) {
  int n = 0;
  for (PRT_Category p = ACategory->ParentCategory; p; p = p->ParentCategory)
    ++n;
  return n;
}

// Looks at the items above AItem and not at AItem's own state: a folded item is still visible
// itself, while an item below a folded one has no row on the screen.
bool HasCollapsedAncestor(const TvgTreeViewItem *AItem) {
  for (TvgTreeViewItem *p = AItem->ParentItem(); p; p = p->ParentItem())
    if (!p->IsExpanded())
      return true;
  return false;
}

QFont ItemFont(int APixelSize, bool ABold) {
  QFont font(FontName);
  font.setPixelSize(APixelSize);
  font.setBold(ABold);
  return font;
}

// The local ids of a drag of notes ("1,2,3").
QList<int32_t> NoteIdsOf(const QMimeData *AData) {
  // Parts that are not numbers, and zeros, are skipped: "3, x,0,7" gives 3 and 7. Null data or a
  // missing format gives one empty part, which fails to parse, so the list comes out empty.
  // Duplicates are kept.
  QList<int32_t> ids;
  const QByteArray raw =
      AData ? AData->data(QString::fromLatin1(TMainForm_CategoryCtrl::NoteIdsMimeType))
            : QByteArray();
  for (const QByteArray &part : raw.split(',')) {
    bool ok = false;
    const int32_t id = part.trimmed().toInt(&ok);
    if (ok && id != 0)
      ids << id;
  }
  return ids;
}

} // namespace

const char *TMainForm_CategoryCtrl::NoteIdsMimeType = "application/x-quivet-note-ids";

TMainForm_CategoryCtrl::TMainForm_CategoryCtrl(TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                                               PUIMainData AMainData, TvgTreeView *ACategoryTree)
    : fMainData(AMainData), fCategoryTree(ACategoryTree), fApp(App), fUser(AUser) {
  fIsFirstUpdateCategory = true;
  if (!fMainData || !fCategoryTree)
    return;
  // The fixed items come first: the model's callbacks and the refresh methods reach them through
  // FixCategoryItem without testing them for null.
  BuildFixedItems();
  fIsCategoryEditMode = false;
  SetModelCallbacks(true);
  HookTree();
  ApplyTreeStyle();
  // Styling the fixed items above may already have filled these two cached colours. An invalid
  // colour makes the next ApplyItemStyle read the brushes from the style registry again.
  fTreeItemTextColor = QColor();
  fTreeItemStaticsTextColor = QColor();
}

// Undoes the constructor's wiring. The tree is not deleted here, and the model may live on as
// well, so whatever they hold that captured this controller has to be taken back before it goes.
TMainForm_CategoryCtrl::~TMainForm_CategoryCtrl() {
  CancelRenameCheck();
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  // The menu registered with the UI manager is closed if it is this controller's own; a menu that
  // another part of the window has put there since stays open.
  if (ui && fPopMenu && ui->PopMenu() == fPopMenu.get()) {
    ui->CloseVGPopMenu(); // its rows act on this menu's items
    ui->BaseUIData().PopMenu = nullptr;
  }
  if (Model()) {
    SetModelCallbacks(false);
    // ItemOfNode filters the nodes, so one whose link no longer leads to a live item of this
    // controller is left as it is.
    for (PCategoryTreeUIVirtualNode node : std::as_const(fBoundNodes))
      if (ItemOfNode(node))
        node->VisualTreeItemObject = nullptr;
  }
  if (fCategoryTree) {
    // Each of these hooks may hold a lambda with a raw pointer to this controller. A hook left in
    // place would be called into freed memory at the tree's next event.
    TvgTreeView *tree = fCategoryTree;
    tree->OnApplyResource = nullptr;
    tree->OnChange = nullptr;
    tree->OnCanSelect = nullptr;
    tree->OnClick = nullptr;
    tree->OnDblClick = nullptr;
    tree->OnMouseUp = nullptr;
    tree->OnMouseOverItem = nullptr;
    tree->OnMouseLeave = nullptr;
    tree->OnKeyUp = nullptr;
    tree->OnGetSmallChange = nullptr;
    tree->OnTextChange = nullptr;
    tree->OnBeforeEdit = nullptr;
    tree->OnDragOver = nullptr;
    tree->OnDragChange = nullptr;
  }
}

TQVUIMain_Category *TMainForm_CategoryCtrl::Model() const {
  return fMainData && fMainData->UIMainCtrl ? fMainData->UIMainCtrl->Category() : nullptr;
}

TQVUIMain_NoteList *TMainForm_CategoryCtrl::NoteListModel() const {
  return fMainData && fMainData->UIMainCtrl ? fMainData->UIMainCtrl->NoteList() : nullptr;
}

// TagObject is an untyped link and the cast is not checked, so items of this tree must not carry
// anything but a node there. BindCategory sets it; a header or an item not yet bound gives null.
PCategoryTreeUIVirtualNode TMainForm_CategoryCtrl::NodeOf(const TvgTreeViewItem *AItem) {
  return AItem ? static_cast<PCategoryTreeUIVirtualNode>(AItem->TagObject) : nullptr;
}

void TMainForm_CategoryCtrl::TrackItem(TvgTreeViewItem *AItem) {
  fLiveItems.insert(AItem);
  // When destroyed is emitted the derived part of the item is already gone, so the lambda uses the
  // pointer as a key and must not read through it. With this as the context object, the connection
  // ends with the controller.
  connect(AItem, &QObject::destroyed, this, [this, AItem] { fLiveItems.remove(AItem); });
}

TvgTreeViewItem *TMainForm_CategoryCtrl::ItemOfNode(PCategoryTreeUIVirtualNode ANode) const {
  if (!ANode || !ANode->VisualTreeItemObject)
    return nullptr;
  auto *item = static_cast<TvgTreeViewItem *>(ANode->VisualTreeItemObject);
  // The order of the two tests matters: the pointer may be stale, so it is looked up in the live
  // set before it is read. The TagObject test then catches an address that a newer item has taken
  // over, and an item since bound to another node.
  return fLiveItems.contains(item) && item->TagObject == ANode ? item : nullptr;
}

// Asks the model's own lookup first and then compares with the nine fixed roots one by one. A new
// fixed item with a category of its own needs its root in this list, or SetFirstFocus and
// DoUISetFocusUICategory may not find it.
PCategoryTreeUIVirtualNode TMainForm_CategoryCtrl::NodeOfCategory(PRT_Category ACategory) const {
  TQVUIMain_Category *model = Model();
  if (!model || !ACategory)
    return nullptr;
  if (PCategoryTreeUIVirtualNode node = model->FindCategoryUINode(ACategory))
    return node;
  for (PCategoryTreeUIVirtualNode root :
       {model->GetUIAllNotesRoot(), model->GetUIPrivateRoot(), model->GetUIPublicRoot(),
        model->GetUITrashRoot(), model->GetUIFilter_StaredRoot(), model->GetUIFilter_TagsRoot(),
        model->GetUIFilter_EncryptRoot(), model->GetUIFilter_HasAttachRoot(),
        model->GetUIFilter_HasPicRoot()})
    if (root->Category == ACategory)
      return root;
  return nullptr;
}

// --- construction ----------------------------------------------------------

TvgTreeViewItem *TMainForm_CategoryCtrl::CreateHeaderStyleTreeItem(const QString &ACaption) {
  auto *item = new TvgTreeViewItem;
  TrackItem(item);
  item->Width = 183;
  item->SetHeight(40);
  // ApplyItemStyle leaves the text colour of an item with this flag alone, so headers do not take
  // the colour of the ordinary rows.
  item->IsHeader = true;
  item->SetIsExpanded(true);
  item->CanEdit = false;
  item->SetText(ACaption);
  item->Font = ItemFont(14, true);
  item->StyleLookup = QStringLiteral("NavigationHeaderStyle");
  item->OnApplyResource = [this](TvgTreeViewItem *AItem) { ApplyItemStyle(AItem); };
  fCategoryTree->AddObject(item);
  return item;
}

TvgImageTreeItem *TMainForm_CategoryCtrl::CreateNavigationCategoryTreeItem(
    TvgTreeViewItem *AParent, const QString &ACaption, const QString &ABmpResName) {
  auto *item = new TvgImageTreeItem;
  TrackItem(item);
  item->Width = 182;
  item->SetHeight(25);
  item->SetIsExpanded(false);
  item->CanEdit = false;
  item->Padding.setLeft(-18);
  item->Font = ItemFont(12, false);
  item->SetText(ACaption);
  item->SelectedColorSwitch = true;
  // The hot picture's name is derived from the plain one: "bmpTrash" gives "bmpTrash_active". With
  // an empty name both stay empty, and ApplyItemStyle then hides the icon, as for the three filter
  // items.
  if (!ABmpResName.isEmpty()) {
    item->BitmapName = ABmpResName;
    item->HotBitmapName = ABmpResName + QStringLiteral("_active");
  }
  item->OnApplyResource = [this](TvgTreeViewItem *AItem) { ApplyItemStyle(AItem); };
  item->StyleLookup = QStringLiteral("NavigationItemStyle");
  AParent->AddObject(item);
  return item;
}

// The new item has no parent, no caption and an empty StyleLookup. BindChild puts it under its
// parent, and BindCategory gives it the rest. Until it has a parent nothing else owns it.
TvgImageTreeItem *TMainForm_CategoryCtrl::CreateNavigationItem() {
  auto *item = new TvgImageTreeItem;
  TrackItem(item);
  item->SelectedColorSwitch = true;
  item->Padding.setLeft(-18);
  item->Font = ItemFont(12, false);
  item->SetHeight(23);
  item->OnApplyResource = [this](TvgTreeViewItem *AItem) { ApplyItemStyle(AItem); };
  // Items made here are checked again at paint time, unlike the fixed items, because they come and
  // go with the categories and may miss a style pass.
  item->OnBeforePaint = [this](TvgTreeViewItem *AItem) { BeforePaintItem(AItem); };
  return item;
}

void TMainForm_CategoryCtrl::BuildFixedItems() {
  TUIMainCategoryItem &fix = fMainData->FixCategoryItem;
  fix.tviMyNote = CreateHeaderStyleTreeItem(QStringLiteral("笔记"));
  fix.tviMyNote->Padding = QMarginsF();
  fix.tviMyNote->SetHeight(32);
  auto *button = new TvgBitmapStateButton;
  button->setObjectName(QStringLiteral("btnNewCategory"));
  button->setToolTip(QStringLiteral("新建分类"));
  button->Bitmap = QStringLiteral("bmpNew_Category");
  button->BitmapHot = QStringLiteral("bmpNew_Category_Hover");
  button->BitmapDown = QStringLiteral("bmpNew_Category_Active");
  button->StaysPressed = false;
  button->setFocusPolicy(Qt::NoFocus);
  // The header row is 32 high and gets a top padding of 6 below, which leaves 26 for the button.
  // The three numbers have to change together.
  button->resize(36, 32 - 6);
  fix.tviMyNote->Padding.setTop(6);
  fix.tviMyNote->SetRightWidget(button);
  fix.btnNewCategory = button;
  fix.tviMyNote->ApplyStyle();

  // Styles the item at once, after its caption and bitmap names are set, so that ApplyItemStyle
  // can decide whether the icon shows.
  auto under = [this](TvgTreeViewItem *AParent, const char *ACaption, const char *ABitmap) {
    TvgImageTreeItem *item = CreateNavigationCategoryTreeItem(AParent, QString::fromUtf8(ACaption),
                                                              QString::fromLatin1(ABitmap));
    item->ApplyStyle();
    return item;
  };
  fix.tviRecentNotes = under(fix.tviMyNote, "所有笔记", "bmpAllNotes");
  fix.tviImportant = under(fix.tviMyNote, "已加星标", "bmpCategoryStarred");
  fix.tviPrivateNotes = under(fix.tviMyNote, "私人笔记", "bmpPrivateNotes");
  // CreateNavigationCategoryTreeItem makes its items folded; the private and shared roots are
  // opened here so that their categories are in sight from the start.
  fix.tviPrivateNotes->SetIsExpanded(true);
  fix.tviSharedNotes = under(fix.tviMyNote, "共享笔记", "bmpSharedNotes");
  fix.tviSharedNotes->SetIsExpanded(true);
  fix.tviTrash = under(fix.tviMyNote, "回收站", "bmpTrash");
  fix.tviTags = CreateHeaderStyleTreeItem(QStringLiteral("标签"));
  fix.tviTags->Padding.setBottom(2);
  fix.tviTags->ApplyStyle();
  fix.tviFilters = CreateHeaderStyleTreeItem(QStringLiteral("过滤"));
  fix.tviFilters->ApplyStyle();
  fix.tviEncryptedNotes = under(fix.tviFilters, "加密笔记", "");
  fix.tviIncludeAttachments = under(fix.tviFilters, "包含附件", "");
  fix.tviIncludeImages = under(fix.tviFilters, "包含图片", "");
}

// The callbacks capture this controller by raw pointer, so a call with true must be matched by one
// with false before the controller goes. A callback added to the second half needs its line in the
// first.
void TMainForm_CategoryCtrl::SetModelCallbacks(bool AFill) {
  TQVUIMain_Category *model = Model();
  if (!model)
    return;
  TQVUIBaseMain_CategoryData &data = model->Data();
  if (!AFill) {
    data.UIDoUpdateCategoryTree = nullptr;
    data.UIDoUpdateTagsCategoryTree = nullptr;
    data.UIDoRefreshCategoryTree = nullptr;
    data.UIDoRefreshTagsCategoryTree = nullptr;
    data.UIDoEditCategory = nullptr;
    data.UIDoGetFocusUICategory = nullptr;
    data.UIDoSetFocusUICategory = nullptr;
    data.UIDoRemoveVisualTreeItem = nullptr;
    data.UIDoRefreshVisualTreeItem = nullptr;
    return;
  }
  data.UIDoUpdateCategoryTree = [this](QObject *S) { DoUIUpdateCategory(S); };
  data.UIDoUpdateTagsCategoryTree = [this](QObject *S) { DoUIUpdateTagsCategory(S); };
  data.UIDoRefreshCategoryTree = [this](QObject *S) { DoUIRefreshCategory(S); };
  data.UIDoRefreshTagsCategoryTree = [this](QObject *S) { DoUIRefreshTagsCategory(S); };
  data.UIDoEditCategory = [this](QObject *S) { DoUIEditCategory(S); };
  data.UIDoGetFocusUICategory = [this] { return DoUIGetFocusUICategory(); };
  data.UIDoSetFocusUICategory = [this](PRT_Category C) { DoUISetFocusUICategory(C); };
  data.UIDoRemoveVisualTreeItem = [this](QObject *S) { DoUIRemoveCategoryVisualTreeItem(S); };
  data.UIDoRefreshVisualTreeItem = [this](QObject *S) { DoUIRefreshVisualTreeItem(S); };
}

// OnChange is left out on purpose: DoUIUpdateCategory hooks it after the first binding, so that
// selections made while the tree is being filled do not act as a person's choice.
void TMainForm_CategoryCtrl::HookTree() {
  TvgTreeView *tree = fCategoryTree;
  tree->OnGetSmallChange = [this] { return tvNavigationGetSmallChange(); };
  tree->OnDragOver = [this](const QMimeData *D, TvgTreeViewItem *S, TvgTreeViewItem *T, bool &A) {
    tvNavigationDragOver(D, S, T, A);
  };
  tree->OnDragChange = [this](const QMimeData *D, TvgTreeViewItem *S, TvgTreeViewItem *T, bool &A) {
    tvNavigationDragChange(D, S, T, A);
  };
  tree->OnTextChange = [this](TvgTreeViewItem *I, const QString &O, QString &N, bool &A) {
    tvNavigationTextChange(I, O, N, A);
  };
  tree->OnDblClick = [this] { tvNavigationDblClick(); };
  tree->OnClick = [this](TvgTreeViewItem *AItem) { tvNavigationClick(AItem); };
  tree->OnMouseUp = [this](Qt::MouseButton B, QPoint P) { tvNavigationMouseUp(B, P); };
  tree->OnApplyResource = [this](TvgTreeView *) { ApplyTreeStyle(); };
  tree->OnMouseOverItem = [this](TvgTreeViewItem *AItem) { PlaceHover(AItem); };
  tree->OnMouseLeave = [this] { PlaceHover(nullptr); };
  tree->OnCanSelect = [this](TvgTreeViewItem *AItem) { return CanSelectItem(AItem); };
  tree->OnKeyUp = [this](int AKey, Qt::KeyboardModifiers AModifiers) {
    if (TQVUIMain_Category *model = Model()) {
      // F2 and Delete are translated into the model's own key codes. Any other key becomes 0 and
      // does not reach the model.
      uint16_t key = AKey == Qt::Key_F2 ? KeyF2 : AKey == Qt::Key_Delete ? KeyDeleteCategory : 0;
      char16_t keyChar = 0;
      if (key)
        model->CategoryTreeKeyUp(fCategoryTree, key, keyChar, AModifiers);
    }
  };
  tree->OnBeforeEdit = [](TvgTreeViewItem *, QLineEdit *ABox) {
    // The limit is raised and never lowered: a box that already takes longer names keeps its own
    // limit.
    if (ABox->maxLength() < RenameMaxLength)
      ABox->setMaxLength(RenameMaxLength);
  };
}

// --- looks -------------------------------------------------------------------

void TMainForm_CategoryCtrl::ApplyItemStyle(TvgTreeViewItem *AItem) {
  // A selected item is passed over, so the colour it shows while selected is not overwritten. The
  // two colours are read from the style registry once and kept; ending their validity is what
  // makes a new theme's brushes take effect.
  if (!AItem->IsSelected()) {
    if (!fTreeItemTextColor.isValid())
      fTreeItemTextColor =
          TvgStyleRegistry::Instance().Brush(QStringLiteral("brNavigationItemText")).MainColor();
    if (!fTreeItemStaticsTextColor.isValid())
      fTreeItemStaticsTextColor =
          TvgStyleRegistry::Instance().Brush(QStringLiteral("brNavigationGroupText")).MainColor();
    if (!AItem->IsHeader)
      AItem->TextColor = fTreeItemTextColor;
    AItem->StaticTextColor = fTreeItemStaticsTextColor;
  }
  // Headers are not image items, so the cast gives null for them and they have no icon to hide.
  if (auto *image = dynamic_cast<TvgImageTreeItem *>(AItem))
    image->IconVisible = !image->BitmapName.isEmpty();
}

void TMainForm_CategoryCtrl::BeforePaintItem(TvgTreeViewItem *AItem) {
  if (AItem->IsSelected())
    return; // the tree paints a selected item's texts in its selected colour
  // Catches an item that ApplyItemStyle passed over because it was selected at the time: it gets
  // the ordinary colours when it is painted unselected. Comparing first avoids an assignment at
  // every paint.
  if (AItem->TextColor != fTreeItemTextColor)
    AItem->TextColor = fTreeItemTextColor;
  if (AItem->StaticTextColor != fTreeItemStaticsTextColor)
    AItem->StaticTextColor = fTreeItemStaticsTextColor;
}

void TMainForm_CategoryCtrl::ApplyTreeStyle() {
  if (!fCategoryTree)
    return;
  QScrollBar *bar = fCategoryTree->verticalScrollBar();
  bar->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 9px; }"));
  // The hover rectangle is looked up by object name among the viewport's direct children. When the
  // style supplies none, the pointer becomes null and PlaceHover does nothing.
  auto *hover = fCategoryTree->viewport()->findChild<TvgRectangle *>(QStringLiteral("hover"),
                                                                     Qt::FindDirectChildrenOnly);
  if (hover) {
    hover->FillResource = QStringLiteral("brNavigationHover");
    hover->StrokeResource = QStringLiteral("brNavigationHoverBorder");
  }
  fTreeViewItemHover = hover;
}

void TMainForm_CategoryCtrl::PlaceHover(TvgTreeViewItem *AItem) {
  QWidget *hover = fTreeViewItemHover;
  if (!hover || !fCategoryTree)
    return;
  // Rows of level 0 are the headers. They cannot be selected either (CanSelectItem), so they show
  // no hover, and a null item, sent when the mouse leaves, hides it too.
  if (!AItem || AItem->Level() == 0) {
    hover->hide();
    return;
  }
  // The viewport already leaves the scroll bar out.
  const QRectF row = fCategoryTree->ItemRect(AItem);
  // The rectangle stops 3 pixels short of the right edge and is one pixel higher than its row: in
  // a viewport 183 wide, a row 23 high gets a hover of 180 by 24.
  hover->setGeometry(
      QRectF(0, row.top(), fCategoryTree->viewport()->width() - 3, row.height() + 1).toRect());
  hover->show();
}

bool TMainForm_CategoryCtrl::CanSelectItem(TvgTreeViewItem *AItem) {
  return AItem && AItem->Level() > 0;
}

// --- binding -----------------------------------------------------------------

void TMainForm_CategoryCtrl::RemoveItem(TvgTreeViewItem *AItem) {
  if (!AItem)
    return;
  // Nodes of the item and of every item below it forget them.
  std::vector<TvgTreeViewItem *> stack{AItem};
  while (!stack.empty()) {
    TvgTreeViewItem *item = stack.back();
    stack.pop_back();
    // The link is cleared when it leads back to this very item. A node that has been bound to
    // another item in the meantime keeps its newer link.
    if (PCategoryTreeUIVirtualNode node = NodeOf(item); node && ItemOfNode(node) == item)
      node->VisualTreeItemObject = nullptr;
    for (int i = 0; i < item->Count(); ++i)
      stack.push_back(item->Item(i));
  }
  try {
    // The links are cleared before this point because deleting an item frees the items below it as
    // well, and a node must not be left pointing at one of them.
    AItem->TakeOut();
    delete AItem;
  } catch (...) {
    // A failing free must not stop the rebuild.
  }
}

void TMainForm_CategoryCtrl::SetCaption(TvgTreeViewItem *AItem, const QString &ACaption) {
  // An open rename is never overwritten.
  if (fCategoryTree->IsEditMode() && AItem->IsSelected())
    return;
  AItem->SetText(ACaption);
}

// Does nothing for a header, for an item without a node and for a node without a category, so
// callers may pass any item of the tree. A total of 12 shows as "(12)".
void TMainForm_CategoryCtrl::RefreshCount(TvgTreeViewItem *AItem) {
  auto *image = dynamic_cast<TvgImageTreeItem *>(AItem);
  PCategoryTreeUIVirtualNode node = NodeOf(AItem);
  if (image && node && node->Category)
    image->SetStaticText(CountText(TotalOf(node->Category)));
}

// Ties one item to one node, sets its looks from the category, and with Arecurisve binds the
// node's children through BindChild, which calls back here. A category that is gone loses its item
// instead, so AItem may be freed on return; bindAt therefore asks ItemOfNode again before it uses
// the child's item.
void TMainForm_CategoryCtrl::BindCategory(TvgTreeViewItem *AItem,
                                          PCategoryTreeUIVirtualNode ACategoryUINode,
                                          bool Arecurisve) {
  TQVUIMain_Category *model = Model();
  if (!AItem || !model)
    return;
  // A null node merely unties the item; its caption, its picture and the items below it stay as
  // they are.
  if (!ACategoryUINode) {
    AItem->TagObject = nullptr;
    return;
  }
  PRT_Category category = ACategoryUINode->Category;
  if (category && IsGone(category)) {
    // The item that already shows the node is the one to go, and AItem when there is none. The
    // link is then cleared in either case, because RemoveItem clears it only if both sides agreed.
    TvgTreeViewItem *held = ItemOfNode(ACategoryUINode);
    RemoveItem(held ? held : AItem);
    ACategoryUINode->VisualTreeItemObject = nullptr;
    return;
  }
  // A node has one item at most. The old item is removed before the new link is written:
  // RemoveItem clears the node's link, so in the other order it could leave the node without an
  // item.
  TvgTreeViewItem *held = ItemOfNode(ACategoryUINode);
  if (held && held != AItem)
    RemoveItem(held);
  if (AItem->StyleLookup.isEmpty())
    AItem->StyleLookup = QStringLiteral("NavigationItemStyle");
  // Only an item that has no height yet gets this default; those from CreateNavigationItem arrive
  // with 23 and the fixed ones with their own, and both keep it.
  if (held != AItem && AItem->Height() == 0) {
    AItem->SetHeight(22);
    AItem->Padding.setLeft(-18);
  }
  // Both directions are written together, since ItemOfNode trusts a node's item only when the item
  // points back at the node. fBoundNodes remembers the node for the destructor.
  AItem->TagObject = ACategoryUINode;
  ACategoryUINode->VisualTreeItemObject = AItem;
  fBoundNodes.insert(ACategoryUINode);

  auto *image = dynamic_cast<TvgImageTreeItem *>(AItem);
  if (category && category->RemoteInfo.CatType == ctVirtualCategory) {
    // Among the virtual categories, tags take their caption and picture from the record, while the
    // others keep the fixed caption given in BuildFixedItems. None of them can be renamed in the
    // tree.
    const bool isTag = TQVUIMain_Category::IsTagCategory(category);
    if (image && isTag) {
      SetCaption(AItem, category->RemoteInfo.CategoryName);
      image->BitmapName = QStringLiteral("bmpTag");
      image->HotBitmapName = QStringLiteral("bmpTag_active");
    }
    // The tags root is a heading over the tags and shows no count of its own.
    if (image && ACategoryUINode != model->GetUIFilter_TagsRoot())
      RefreshCount(AItem);
    AItem->CanEdit = false;
  } else if (category) {
    if (image) {
      // Categories that ask for a password or a login share the lock picture. It is chosen anew at
      // each binding, so a changed access mode shows after the next rebuild.
      const bool locked = category->RemoteInfo.AccessMode == amPassword ||
                          category->RemoteInfo.AccessMode == amLogin;
      image->BitmapName =
          locked ? QStringLiteral("bmpCategorylock") : QStringLiteral("bmpCategory");
      image->HotBitmapName = image->BitmapName + QStringLiteral("_active");
      // A new navigation item has no bitmap name before its first binding, so a style pass in
      // between would have hidden the icon; it is switched on again here.
      image->IconVisible = true;
      RefreshCount(AItem);
    }
    SetCaption(AItem, category->RemoteInfo.CategoryName);
    AItem->CanEdit = !IsCategoryReadOnly(category);
  } else {
    AItem->CanEdit = false;
  }
  if (!Arecurisve)
    return;

  // Sorting comes before the loops below, which read the children by index and give the items
  // their places in that order.
  model->SortCategoryUINodeChildList(ACategoryUINode);
  TQVBaseLocalCategoryStore *store =
      fUser && fUser->LocalStore() ? fUser->LocalStore()->Categories() : nullptr;
  PRT_Category defaultPrivate = store ? store->DefaultPrivate() : nullptr;
  PRT_Category defaultPublic = store ? store->DefaultPublic() : nullptr;
  const int32_t count = model->GetChildNodeCount(ACategoryUINode);
  int position = 0;
  // Binding can remove the child's item when its category is gone, so the item is looked up
  // afterwards, and a child without one takes no place. The places stay without gaps that way.
  auto bindAt = [&](PCategoryTreeUIVirtualNode AChild) {
    BindChild(AItem, AChild);
    if (TvgTreeViewItem *item = ItemOfNode(AChild))
      item->SetIndex(position++);
  };
  // The default categories go first, whatever the sort says. With sorted children A, D, X, C,
  // where D is a default and X is deleted, this pass gives D place 0 and the next gives A 1 and C
  // 2. A default that is gone is dropped inside BindCategory.
  for (int32_t i = 0; i < count; ++i) {
    PCategoryTreeUIVirtualNode child = model->GetChildNode(ACategoryUINode, i);
    if (child && child->Category &&
        (child->Category == defaultPrivate || child->Category == defaultPublic))
      bindAt(child);
  }
  for (int32_t i = 0; i < count; ++i) {
    PCategoryTreeUIVirtualNode child = model->GetChildNode(ACategoryUINode, i);
    if (!child || (child->Category &&
                   (child->Category == defaultPrivate || child->Category == defaultPublic)))
      continue;
    PRT_Category c = child->Category;
    // This test is wider than IsGone: a child without a category and one deleted locally are left
    // out too, before an item is made for them.
    if (!c || c->BaseObj.DataChangeMode == chgDelete || c->LocalInfo.SyncOp == soLocalDelete ||
        c->LocalInfo.SyncOp == soInvalidData) {
      RemoveItem(ItemOfNode(child));
      child->VisualTreeItemObject = nullptr;
      continue;
    }
    bindAt(child);
  }
}

void TMainForm_CategoryCtrl::BindChild(TvgTreeViewItem *AParent,
                                       PCategoryTreeUIVirtualNode AChild) {
  // An item that already shows the child is used again, so its expansion and selection live
  // through a rebuild. It is moved when its category now hangs under another parent.
  TvgTreeViewItem *item = ItemOfNode(AChild);
  if (!item)
    item = CreateNavigationItem();
  if (item->ParentItem() != AParent)
    AParent->AddObject(item);
  BindCategory(item, AChild, true);
}

void TMainForm_CategoryCtrl::BindKeepingExpansion(TvgTreeViewItem *AItem,
                                                  PCategoryTreeUIVirtualNode ANode) {
  // The state is noted before binding, because adding or removing children may change it. If it
  // did change, the item is opened, styled while open and then put back as it was.
  const bool expanded = AItem->IsExpanded();
  BindCategory(AItem, ANode, true);
  if (AItem->IsExpanded() != expanded) {
    AItem->SetIsExpanded(true);
    AItem->ApplyStyle();
    AItem->SetIsExpanded(expanded);
  }
}

// --- the model's callbacks -------------------------------------------------------

void TMainForm_CategoryCtrl::DoUIUpdateCategory(QObject *) {
  TQVUIMain_Category *model = Model();
  if (!model || !fCategoryTree)
    return;
  TvgTreeView *tree = fCategoryTree;
  TUIMainCategoryItem &fix = fMainData->FixCategoryItem;
  tree->BeginUpdate();
  try {
    // The model brings its nodes up to date first; the binding below reads those nodes and nothing
    // else decides which items exist.
    model->RefreshCategoryTree();
    BindCategory(fix.tviRecentNotes, model->GetUIAllNotesRoot(), true);
    BindCategory(fix.tviImportant, model->GetUIFilter_StaredRoot(), true);
    BindCategory(fix.tviPrivateNotes, model->GetUIPrivateRoot(), true);
    BindCategory(fix.tviSharedNotes, model->GetUIPublicRoot(), true);
    BindCategory(fix.tviTrash, model->GetUITrashRoot(), true);
    BindKeepingExpansion(fix.tviTags, model->GetUIFilter_TagsRoot());
    BindCategory(fix.tviEncryptedNotes, model->GetUIFilter_EncryptRoot(), true);
    BindCategory(fix.tviIncludeAttachments, model->GetUIFilter_HasAttachRoot(), true);
    BindCategory(fix.tviIncludeImages, model->GetUIFilter_HasPicRoot(), true);
    // Replaces the count that binding gave this item. All notes are the private and the shared
    // ones together: 30 private and 12 shared notes show as "(42)". Notes in the trash are not
    // part of the sum.
    fix.tviRecentNotes->SetStaticText(CountText(TotalOf(model->GetUIPrivateRoot()->Category) +
                                                TotalOf(model->GetUIPublicRoot()->Category)));
    // Runs before OnChange is hooked on the first update. The selection it causes then does not
    // enter tvNavigationChange, and it fills the list itself. On later updates it returns at once,
    // since the model has a focus category by then.
    SetFirstFocus();
    if (!fIsChangeHooked) {
      fIsChangeHooked = true;
      tree->OnChange = [this](TvgTreeViewItem *AItem) { tvNavigationChange(AItem); };
    }
    // The tags are folded once, at the first update. Later updates keep whatever state the person
    // left, through BindKeepingExpansion.
    if (fIsFirstUpdateCategory)
      fix.tviTags->SetIsExpanded(false);
  } catch (...) {
    // The tree leaves update mode below whatever failed.
  }
  // Stands after the catch so that each BeginUpdate is matched even when binding throws; otherwise
  // the tree would stay in update mode.
  tree->EndUpdate();
  fIsFirstUpdateCategory = false;
}

void TMainForm_CategoryCtrl::SetFirstFocus() {
  TQVUIMain_Category *model = Model();
  if (model->FocusUICategory())
    return;
  PUserSettings settings = fUser ? fUser->UserSetting() : nullptr;
  TQVBaseLocalCategoryStore *store =
      fUser && fUser->LocalStore() ? fUser->LocalStore()->Categories() : nullptr;
  PCategoryTreeUIVirtualNode node = nullptr;
  if (settings && store) {
    bool ok = false;
    // The setting is text. If it does not parse, 0 is looked up, and whenever no node comes of the
    // lookup the fallback below picks the item for all notes.
    const int32_t id = settings->LastCategory.toInt(&ok);
    node = NodeOfCategory(store->FindCategoryByID(ok ? id : 0));
  }
  if (!node)
    node = model->GetUIAllNotesRoot();
  // The list gets the node before the model's focus moves, in the same order as in
  // tvNavigationChange.
  if (TQVUIMain_NoteList *list = NoteListModel())
    list->SetCategoryUIVirtualNode(node);
  model->SetFocusUICategory(node);
}

void TMainForm_CategoryCtrl::DoUIUpdateTagsCategory(QObject *) {
  TQVUIMain_Category *model = Model();
  if (!model || !fCategoryTree)
    return;
  fCategoryTree->BeginUpdate();
  BindKeepingExpansion(fMainData->FixCategoryItem.tviTags, model->GetUIFilter_TagsRoot());
  fCategoryTree->EndUpdate();
}

// AItem's own count is not refreshed here; DoUIRefreshCategory does that beforehand, and the tags
// header has none to show.
void TMainForm_CategoryCtrl::RefreshCountsBelow(TvgTreeViewItem *AItem) {
  // Level by level: an item's children before the levels below them.
  std::vector<TvgTreeViewItem *> level{AItem};
  while (!level.empty()) {
    std::vector<TvgTreeViewItem *> next;
    for (TvgTreeViewItem *item : level)
      for (int i = 0; i < item->Count(); ++i) {
        try {
          RefreshCount(item->Item(i));
        } catch (...) {
          // One item's count does not stop the others.
        }
        next.push_back(item->Item(i));
      }
    level = std::move(next);
  }
}

// Writes the counts of the fixed items directly from their roots. It must run after the general
// pass in DoUIRefreshCategory, which would otherwise put the all-notes root's own total over the
// sum of private and shared notes.
void TMainForm_CategoryCtrl::RefreshRootCounts() {
  TQVUIMain_Category *model = Model();
  TUIMainCategoryItem &fix = fMainData->FixCategoryItem;
  const int32_t privateTotal = TotalOf(model->GetUIPrivateRoot()->Category);
  const int32_t publicTotal = TotalOf(model->GetUIPublicRoot()->Category);
  fix.tviRecentNotes->SetStaticText(CountText(privateTotal + publicTotal));
  fix.tviSharedNotes->SetStaticText(CountText(publicTotal));
  fix.tviPrivateNotes->SetStaticText(CountText(privateTotal));
  fix.tviTrash->SetStaticText(CountText(TotalOf(model->GetUITrashRoot()->Category)));
  fix.tviImportant->SetStaticText(CountText(TotalOf(model->GetUIFilter_StaredRoot()->Category)));
  fix.tviEncryptedNotes->SetStaticText(
      CountText(TotalOf(model->GetUIFilter_EncryptRoot()->Category)));
}

void TMainForm_CategoryCtrl::DoUIRefreshCategory(QObject *) {
  if (!Model() || !fCategoryTree)
    return;
  TvgTreeView *tree = fCategoryTree;
  tree->BeginUpdate();
  for (int i = 0; i < tree->Count(); ++i) {
    RefreshCount(tree->Item(i));
    RefreshCountsBelow(tree->Item(i));
  }
  RefreshRootCounts();
  tree->EndUpdate();
}

void TMainForm_CategoryCtrl::DoUIRefreshTagsCategory(QObject *) {
  if (!Model() || !fCategoryTree)
    return;
  TvgTreeViewItem *tags = fMainData->FixCategoryItem.tviTags;
  const bool expanded = tags->IsExpanded();
  fCategoryTree->BeginUpdate();
  RefreshCountsBelow(tags);
  tags->SetIsExpanded(expanded);
  fCategoryTree->EndUpdate();
}

// Sender is an item passed as a plain QObject pointer, possibly one already freed. The cast does
// not read the object, and nothing else touches it until the live set has confirmed it.
void TMainForm_CategoryCtrl::DoUIRemoveCategoryVisualTreeItem(QObject *Sender) {
  auto *item = static_cast<TvgTreeViewItem *>(Sender);
  if (item && fLiveItems.contains(item))
    RemoveItem(item);
}

void TMainForm_CategoryCtrl::DoUIRefreshVisualTreeItem(QObject *Sender) {
  auto *item = static_cast<TvgTreeViewItem *>(Sender);
  if (item && fLiveItems.contains(item))
    RefreshCount(item);
}

void TMainForm_CategoryCtrl::DoUIEditCategory(QObject *) {
  if (!fCategoryTree)
    return;
  PostToForm(QuivetMainFormCmd_FocusNavigation);
  if (fMainData->Form)
    fMainData->Form->activateWindow();
  // The tree takes the keyboard focus before the edit box opens; moving the focus afterwards would
  // take it from the box.
  fCategoryTree->setFocus();
  // The flag stays untouched for a rename asked for by command, so the next click in the tree is
  // treated as an ordinary click by tvNavigationClick.
  if (TvgTreeViewItem *selected = fCategoryTree->Selected())
    EnterOrLeaveEdit(selected, false);
}

// An item below a folded one has no visible row to edit in, so any open edit is closed instead.
// With ASetFlag, the flag records whether the tree really entered edit mode, as the tree may
// refuse.
void TMainForm_CategoryCtrl::EnterOrLeaveEdit(TvgTreeViewItem *AItem, bool ASetFlag) {
  if (HasCollapsedAncestor(AItem)) {
    fCategoryTree->LeaveEditMode();
    return;
  }
  fCategoryTree->EnterEditMode();
  if (ASetFlag)
    fIsCategoryEditMode = fCategoryTree->IsEditMode();
}

// Gives null when nothing is selected or the selected item is not bound to a node; callers have to
// expect that.
PCategoryTreeUIVirtualNode TMainForm_CategoryCtrl::DoUIGetFocusUICategory() {
  return fCategoryTree ? NodeOf(fCategoryTree->Selected()) : nullptr;
}

// The selected row is opened up to: a new category below a folded one is
// seen and renamed where it is, not selected out of sight.
void TMainForm_CategoryCtrl::DoUISetFocusUICategory(PRT_Category ACategory) {
  if (!fCategoryTree || !Model())
    return;
  // A null category stands for all notes. A category whose node has no item yet leaves the
  // selection as it is.
  TvgTreeViewItem *item =
      ACategory ? ItemOfNode(NodeOfCategory(ACategory)) : fMainData->FixCategoryItem.tviRecentNotes;
  if (!item)
    return;
  for (TvgTreeViewItem *p = item->ParentItem(); p; p = p->ParentItem())
    p->SetIsExpanded(true);
  if (!item->IsSelected())
    fCategoryTree->SetSelected(item);
}

// --- tree events -------------------------------------------------------------------

void TMainForm_CategoryCtrl::tvNavigationChange(TvgTreeViewItem *) {
  TQVUIMain_Category *model = Model();
  TQVUIMain_NoteList *list = NoteListModel();
  TvgTreeViewItem *selected = fCategoryTree ? fCategoryTree->Selected() : nullptr;
  PCategoryTreeUIVirtualNode node = NodeOf(selected);
  // A change to the category already in focus ends here, so the list is not filled a second time
  // for it.
  if (!model || !list || !node || node == model->FocusUICategory())
    return;
  list->SetCategoryUIVirtualNode(node);
  model->SetFocusUICategory(node);
  // The local id is stored as decimal text, the form that SetFirstFocus parses when it restores
  // the last category.
  if (node->Category && fUser && fUser->UserSetting())
    fUser->UserSetting()->LastCategory = QString::number(node->Category->BaseObj.ObjMemID);
  // Shows the number of notes the list has just taken in, in place of the stored total, so the
  // selected row agrees with the list beside it.
  if (auto *image = dynamic_cast<TvgImageTreeItem *>(selected))
    image->SetStaticText(CountText(list->NoteListCount()));
}

void TMainForm_CategoryCtrl::tvNavigationTextChange(TvgTreeViewItem *Item, const QString &,
                                                    QString &NewText, bool &Allow) {
  // Refused until proven fit: an empty name, an unbound item, or a category that is not ctNormal
  // leaves the old caption in place.
  Allow = false;
  // A text of blanks only counts as empty: a category keeps a name.
  const QString name = NewText.trimmed();
  if (name.isEmpty())
    return;
  PCategoryTreeUIVirtualNode node = NodeOf(Item);
  PRT_Category category = node ? node->Category : nullptr;
  if (!category || category->RemoteInfo.CatType != ctNormal)
    return;
  Allow = true;
  // The tree takes the trimmed text back through the reference, so "  Work " is shown as "Work",
  // the same name that is stored. If that equals the present name, the edit is accepted without a
  // store change or a submit.
  NewText = name;
  if (name == category->RemoteInfo.CategoryName)
    return;
  TQVBaseLocalCategoryStore *store =
      fUser && fUser->LocalStore() ? fUser->LocalStore()->Categories() : nullptr;
  if (!store)
    return;
  // The store is changed before the message goes out. The message carries the category's local id
  // and not its address, so its handler looks up the record as it is by then.
  store->RenameCategory(category, name);
  if (fApp)
    fApp->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_SubmitCategory,
                      category->BaseObj.ObjMemID);
}

void TMainForm_CategoryCtrl::tvNavigationClick(TvgTreeViewItem *AItem) {
  if (!fCategoryTree)
    return;
  // The flag is set by a rename that a click opened. The next click in the tree closes that edit
  // and goes no further, so it does not start a new rename check at once.
  if (fIsCategoryEditMode) {
    fIsCategoryEditMode = false;
    if (fCategoryTree->IsEditMode()) {
      fCategoryTree->LeaveEditMode();
      return;
    }
  }
  // Only a click on the selected item may start a rename; a click on a
  // header leaves the selection where it was.
  if (!AItem || AItem != fCategoryTree->Selected() || !fApp)
    return;
  // At most one check is pending: a quick series of clicks keeps pushing the rename back, and the
  // delay counts from the last click.
  CancelRenameCheck();
  PNormalTimerTask task = fApp->AddTimerTask(RenameDelayMs, QStringLiteral("DelayRenameCategory"));
  if (!task)
    return;
  QPointer<TMainForm_CategoryCtrl> self(this);
  task->IsLoop = false;
  // The handler first marks its task finished, whether or not the controller still exists, and
  // then reaches the controller through the guarded pointer.
  task->OnTimerEvent = [self](PNormalTimerTask ATask) {
    ATask->IsLoop = false;
    ATask->ActiveStatus = TimerTaskFinished;
    if (self)
      self->DoDelayRenameCategoryAction(ATask);
  };
  // The task is armed after its handler is set, so it cannot come due without one. Its pointer is
  // kept for CancelRenameCheck.
  task->ActiveStatus = TimerTaskArmed;
  fDelayRenameCategoryTimerTask = task;
}

void TMainForm_CategoryCtrl::DoDelayRenameCategoryAction(PNormalTimerTask) {
  // The task has run, so the pointer is dropped first; a later CancelRenameCheck must not write
  // into a task that is no longer pending.
  fDelayRenameCategoryTimerTask = nullptr;
  if (!fCategoryTree)
    return;
  TvgTreeViewItem *selected = fCategoryTree->Selected();
  PCategoryTreeUIVirtualNode node = NodeOf(selected);
  // A rename takes two checks on the same item. The first click on A ends in the assignment below,
  // which remembers A; a further click on A finds it remembered and opens the edit. Fixed items,
  // tags and other types than ctNormal never get past this test.
  if (selected && selected == fLastSelectedCategoryItem && node && node->Category &&
      node->Category->RemoteInfo.CatType == ctNormal) {
    try {
      EnterOrLeaveEdit(selected, true);
    } catch (...) {
      // The rename simply does not open.
    }
    return;
  }
  // The remembered item is compared with the selection and never read through, so it does no harm
  // if that item has been freed since.
  fLastSelectedCategoryItem = selected;
}

// The task belongs to the application's timer and is disarmed here, not freed. The exchange makes
// a second call harmless, and clearing the handler releases what it captured.
void TMainForm_CategoryCtrl::CancelRenameCheck() {
  PNormalTimerTask task = std::exchange(fDelayRenameCategoryTimerTask, nullptr);
  if (!task)
    return;
  task->IsLoop = false;
  task->ActiveStatus = TimerTaskFinished;
  task->OnTimerEvent = nullptr;
  task->TimerSender = nullptr;
  task->ObjectParam = nullptr;
}

void TMainForm_CategoryCtrl::tvNavigationDblClick() {
  if (!fCategoryTree)
    return;
  TvgTreeViewItem *selected = fCategoryTree->Selected();
  if (selected)
    selected->SetIsExpanded(!selected->IsExpanded());
  // The first click of a double click has already started a rename check; without this, folding an
  // item would open its name for editing a moment later.
  CancelRenameCheck();
  fLastSelectedCategoryItem = selected;
}

void TMainForm_CategoryCtrl::tvNavigationMouseUp(Qt::MouseButton Button, QPoint AViewPos) {
  if (Button != Qt::RightButton || !fCategoryTree)
    return;
  TvgTreeViewItem *selected = fCategoryTree->Selected();
  // The menu is built for the selected item; the pointer's position only decides where it opens.
  // Without a selected category there is no menu.
  PCategoryTreeUIVirtualNode node = NodeOf(selected);
  if (node && node->Category)
    ShowContextMenu(node->Category, fCategoryTree->viewport()->mapToGlobal(AViewPos));
}

// --- context menu --------------------------------------------------------------------

// Menu commands run after the click that chose them has returned: a
// command may open a dialog or close this very menu.
void TMainForm_CategoryCtrl::AddMenuCommand(const QString &ACaption,
                                            std::function<void()> ACommand) {
  // A caption of "-" stands for a separator, and its command is ignored; callers pass an empty
  // one.
  if (ACaption == QStringLiteral("-")) {
    fPopMenu->addSeparator();
    return;
  }
  // The delayed call has this controller as its context, so Qt drops a command still waiting when
  // the controller is destroyed.
  AddMenuItem(fPopMenu.get(), ACaption, QString(),
              [this, ACommand = std::move(ACommand)] { QTimer::singleShot(0, this, ACommand); });
}

void TMainForm_CategoryCtrl::ShowContextMenu(PRT_Category ACategory, QPoint AGlobalPos) {
  TQVUIMain_Category *model = Model();
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  TQVBaseLocalCategoryStore *store =
      fUser && fUser->LocalStore() ? fUser->LocalStore()->Categories() : nullptr;
  if (!model || !ui || !store)
    return;
  // The popup still open shows rows that act on the items of fPopMenu, so it is closed before the
  // menu is cleared and filled again.
  ui->CloseVGPopMenu();
  if (!fPopMenu)
    fPopMenu = std::make_unique<QMenu>();
  fPopMenu->clear();
  // Registers the menu with the UI manager; the destructor compares this pointer to know whether
  // the open menu is its own.
  ui->BaseUIData().PopMenu = fPopMenu.get();

  // Commands run a turn later, when the tree or the main model may be gone, so they hold guarded
  // pointers and test the model again before the call.
  QPointer<TvgTreeView> tree = fCategoryTree;
  QPointer<TQVUIMain> main = fMainData->UIMainCtrl;
  // Makes a menu command out of a member function of the category model: the returned lambda calls
  // it with the tree as Sender.
  auto onModel = [main, tree](void (TQVUIMain_Category::*AEvent)(QObject *)) {
    return [main, tree, AEvent] {
      if (main && main->Category())
        (main->Category()->*AEvent)(tree);
    };
  };
  const auto exportItem = onModel(&TQVUIMain_Category::CategoryExport_QuivetEvent);
  const auto newCategory = onModel(&TQVUIMain_Category::NewCategoryEvent);
  const auto newNote = onModel(&TQVUIMain_Category::NewNoteEvent);
  const auto toTop = onModel(&TQVUIMain_Category::SetCategoryToTopBarEvent);
  TQVBaseApp *app = fApp;
  // The session is looked up when the command runs, not when the menu is built, so a session that
  // has ended by then is simply not called.
  auto onSession = [app](void (TQVBaseUserSession::*AEvent)(QObject *)) {
    return [app, AEvent] {
      if (app && app->UserSession())
        (app->UserSession()->*AEvent)(nullptr);
    };
  };

  // The order of the branches matters: the trash, the tags and the two roots are singled out
  // before the general tests on the category type, which a tag, being a virtual category, would
  // also meet. A new special case belongs above those tests.
  if (ACategory == store->Trash()) {
    AddMenuCommand(QStringLiteral("清空回收站"), onSession(&TQVBaseUserSession::EmptyTrashEvent));
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("还原所有笔记"),
                   onSession(&TQVBaseUserSession::RestoreAllTrashNoteEvent));
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("导出分类"), exportItem);
  } else if (TQVUIMain_Category::IsTagCategory(ACategory)) {
    // A tag's delete strips only the tag: its notes stay where they are, so
    // it does not ask the category delete's question (whose text speaks of
    // notes going to the trash, and whose "ask no more" is the category's).
    AddMenuCommand(QStringLiteral("删除标签"), [main, tree] {
      if (main && main->Category())
        main->Category()->DeleteTagEvent(tree);
    });
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("导出分类"), exportItem);
  } else if (ACategory == store->PrivateRoot() || ACategory == store->PublicRoot()) {
    AddMenuCommand(QStringLiteral("新建分类"), newCategory);
    AddMenuCommand(QStringLiteral("新建笔记"), newNote);
    AddMenuCommand(QStringLiteral("将分类置顶"), toTop);
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("导出分类"), exportItem);
  } else if (ACategory->RemoteInfo.CatType == ctVirtualCategory ||
             ACategory->RemoteInfo.CatType == ctRoot) {
    AddMenuCommand(QStringLiteral("将分类置顶"), toTop);
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("导出分类"), exportItem);
  } else if (ACategory->RemoteInfo.CatType == ctNormal) {
    AddMenuCommand(QStringLiteral("新建分类"), newCategory);
    AddMenuCommand(QStringLiteral("新建笔记"), newNote);
    AddMenuCommand(QStringLiteral("将分类置顶"), toTop);
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("重命名"), onModel(&TQVUIMain_Category::RenameCategoryEvent));
    AddMenuCommand(QStringLiteral("删除分类"), onModel(&TQVUIMain_Category::DeleteCategoryEvent));
    AddMenuCommand(QStringLiteral("导出分类"), exportItem);
  } else {
    AddMenuCommand(QStringLiteral("新建分类"), newCategory);
    AddMenuCommand(QStringLiteral("新建笔记"), newNote);
    AddMenuCommand(QStringLiteral("将分类置顶"), toTop);
    AddMenuCommand(QStringLiteral("-"), {});
    AddMenuCommand(QStringLiteral("导出分类"), exportItem);
  }
  // Stands outside the chain, so the share commands are added below whichever menu was chosen when
  // the category is public.
  if (ACategory->RemoteInfo.Access == calPublic) {
    AddMenuCommand(QStringLiteral("-"), {});
    // The local id travels as the menu item's tag, a plain number that stays meaningful even if
    // the record changes while the menu is open.
    const int32_t id = ACategory->BaseObj.ObjMemID;
    AddMenuItemWithTag(fPopMenu.get(), QStringLiteral("复制分享地址"), QString(), id,
                       [this, copy = onModel(&TQVUIMain_Category::CopyPublicUrlEvent)] {
                         QTimer::singleShot(0, this, copy);
                       });
    AddMenuItemWithTag(fPopMenu.get(), QStringLiteral("打开分享地址"), QString(), id,
                       [this, open = onModel(&TQVUIMain_Category::OpenPublicUrlEvent)] {
                         QTimer::singleShot(0, this, open);
                       });
  }
  TvgMenuPopup *popup = CreateVgPopupMenu(fApp, fPopMenu.get(), nullptr);
  if (!popup)
    return; // no theme: no menu
  // The menu opens where the pointer let go: a row spans the whole tree,
  // so a place taken from the row lands far left of a click on its text.
  popup->PlacementRectangle = QRect(AGlobalPos, popup->size());
  // The UI manager owns the popup from here on; the raw pointer is used once more, to show it.
  ui->SetVGPopMenu(std::unique_ptr<QObject>(popup));
  popup->PopupNoFocus();
}

// --- drag and drop ---------------------------------------------------------------

bool TMainForm_CategoryCtrl::AcceptsCategory(PCategoryTreeUIVirtualNode ASource,
                                             PCategoryTreeUIVirtualNode ADest) {
  TQVUIMain_Category *model = Model();
  PRT_Category source = ASource ? ASource->Category : nullptr;
  PRT_Category dest = ADest ? ADest->Category : nullptr;
  if (!model || !source || !dest || source == dest)
    return false;
  // Moving is limited to ordinary categories without children. As a moved category brings no
  // levels of its own, checking the depth of the target in DropCategory is enough to keep the
  // limit of two levels.
  if (source->RemoteInfo.CatType != ctNormal || source->ChildCategorys.Base.NodeCount > 0)
    return false;
  // Rules out system categories, and any target inside the source, before the types that may take
  // a child are listed below.
  if (dest->RemoteInfo.CatType == ctSystem || IsAncestorCategory(source, dest))
    return false;
  return dest->RemoteInfo.CatType == ctNormal || dest->RemoteInfo.CatType == ctDefault ||
         ADest == model->GetUIPrivateRoot() || ADest == model->GetUIPublicRoot();
}

bool TMainForm_CategoryCtrl::AcceptsNotes(const QMimeData *AData,
                                          PCategoryTreeUIVirtualNode ADest) {
  TQVUIMain_Category *model = Model();
  TQVBaseLocalNoteStore *notes =
      fUser && fUser->LocalStore() ? fUser->LocalStore()->Notes() : nullptr;
  const QList<int32_t> ids = NoteIdsOf(AData);
  if (!model || !notes || ids.isEmpty())
    return false;
  // All or nothing: one note that is unknown or deleted refuses the whole drag, so a drop never
  // moves just some of the notes dragged.
  for (int32_t id : ids) {
    PRT_Note note = notes->FindNoteByLocalID(id);
    if (!note || note->RemoteInfo.IsDeleted || note->BaseObj.DataChangeMode == chgDelete)
      return false;
  }
  // ADest must have a category; both drag handlers test for that before they come here.
  const TCategoryType type = ADest->Category->RemoteInfo.CatType;
  return type == ctNormal || type == ctDefault || type == ctSystem ||
         ADest == model->GetUIPrivateRoot() || ADest == model->GetUIPublicRoot() ||
         ADest == model->GetUITrashRoot();
}

void TMainForm_CategoryCtrl::tvNavigationDragOver(const QMimeData *AData, TvgTreeViewItem *ASource,
                                                  TvgTreeViewItem *ADest, bool &Accept) {
  Accept = false;
  try {
    PCategoryTreeUIVirtualNode dest = NodeOf(ADest);
    if (!dest || !dest->Category)
      return;
    // A source item means that a row of the tree itself is dragged; otherwise the data must carry
    // note ids. Other kinds of drag keep Accept false.
    if (ASource)
      Accept = AcceptsCategory(NodeOf(ASource), dest);
    else if (AData && AData->hasFormat(QString::fromLatin1(NoteIdsMimeType)))
      Accept = AcceptsNotes(AData, dest);
  } catch (...) {
    Accept = false;
  }
}

void TMainForm_CategoryCtrl::tvNavigationDragChange(const QMimeData *AData,
                                                    TvgTreeViewItem *ASrcItem,
                                                    TvgTreeViewItem *ADestItem, bool &Allow) {
  Allow = false; // the controller moves what moves, never the tree
  try {
    PCategoryTreeUIVirtualNode dest = NodeOf(ADestItem);
    if (!dest || !dest->Category)
      return;
    if (ASrcItem) {
      PCategoryTreeUIVirtualNode source = NodeOf(ASrcItem);
      if (source && source->Category)
        DropCategory(ASrcItem, ADestItem);
    } else if (AData && AData->hasFormat(QString::fromLatin1(NoteIdsMimeType))) {
      DropNotes(AData, dest);
    }
  } catch (...) {
    // A failed drop leaves the store as far as it got.
  }
}

void TMainForm_CategoryCtrl::DropCategory(TvgTreeViewItem *ASrcItem, TvgTreeViewItem *ADestItem) {
  PCategoryTreeUIVirtualNode sourceNode = NodeOf(ASrcItem);
  PCategoryTreeUIVirtualNode destNode = NodeOf(ADestItem);
  PRT_Category source = sourceNode->Category;
  TQVBaseLocalCategoryStore *store =
      fUser && fUser->LocalStore() ? fUser->LocalStore()->Categories() : nullptr;
  if (!store || IsAncestorCategory(source, destNode->Category))
    return;
  // Categories stay at most two levels below a root: a drop on a second
  // level category goes to its parent.
  if (AncestorCount(destNode->Category) >= 2) {
    // Node and item climb one level together, and the test below makes sure they still belong to
    // each other. Dropping X on B in root > A > B puts X under A.
    destNode = destNode->Parent;
    ADestItem = ADestItem->ParentItem();
    if (!destNode || !ADestItem || NodeOf(ADestItem) != destNode)
      return;
  }
  // The drop checks again what the drag-over checked (they come apart).
  PRT_Category dest = destNode->Category;
  // A drop on the present parent changes nothing, so it ends here without marking the category for
  // sync. This is tested after the climb, since the climb may be what leads to the present parent.
  if (!AcceptsCategory(sourceNode, destNode) || dest == source->ParentCategory)
    return;
  {
    // Totals, child lists and parent ids change under one lock, so another thread that takes the
    // lock does not see the category in two places or in none.
    auto lock = LockCategoryStore(store);
    const int32_t total = TotalOf(source);
    // The old ancestors are walked before the category is unlinked, and the new ones after it is
    // linked. Moving 5 notes from A (12) to B (3) under a root of 40 gives A 7 and the root 35,
    // then B 8 and the root 40 again.
    for (PRT_Category p = source->ParentCategory; p; p = p->ParentCategory)
      AddToTotal(p, -total);
    if (source->ParentCategory)
      RemoveChildCategory(source->ParentCategory, source);
    AddChildCategory(dest, source);
    // Both forms of the parent are updated: the local id and the remote id that the new parent has
    // at this moment.
    source->LocalInfo.ParentID = dest->BaseObj.ObjMemID;
    source->RemoteInfo.ParentQuivetRemoteID = dest->RemoteInfo.QuivetRemoteID;
    for (PRT_Category p = source->ParentCategory; p; p = p->ParentCategory)
      AddToTotal(p, total);
    MarkCategorySyncUpdate(source);
    MarkCategoryChanged(source);
  }
  // The lock is released before the model and the application are told, so their work does not run
  // while the store is held.
  if (TQVUIMain_Category *model = Model())
    model->MoveCategoryUINode(source);
  if (fApp)
    fApp->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_SubmitCategory,
                      source->BaseObj.ObjMemID);
  // The tree refused the move itself (Allow is false), so the row is moved here. The refresh of
  // the counts is posted and follows once the drop has returned.
  ADestItem->AddObject(ASrcItem);
  ADestItem->SetIsExpanded(true);
  PostToForm(QuivetMainFormCmd_RefreshUICategory);
  ADestItem->ApplyStyle();
}

void TMainForm_CategoryCtrl::DropNotes(const QMimeData *AData, PCategoryTreeUIVirtualNode ADest) {
  TQVUIMain_Category *model = Model();
  TQVUIMain_NoteList *listModel = NoteListModel();
  TQVBaseLocalObjectsStore *local = fUser ? fUser->LocalStore() : nullptr;
  // The ids are checked again at the drop, because notes may have been deleted since the drag
  // passed over this item.
  if (!model || !listModel || !local || !AcceptsNotes(AData, ADest))
    return;
  TQVBaseLocalNoteStore *notes = local->Notes();
  TQVBaseLocalCategoryStore *categories = local->Categories();
  TNoteNodeList list;
  for (int32_t id : NoteIdsOf(AData))
    AddNoteNode(list, notes->FindNoteByLocalID(id));
  if (!list.FirstNote)
    return;
  PRT_Category dest = ADest->Category;
  const bool toTrash = ADest == model->GetUITrashRoot();
  // A drop on the trash is a delete: it asks what a delete from the list
  // asks, and only an explicit yes deletes.
  if (toTrash && !listModel->ConfirmDeleteNotes(list)) {
    // The list's nodes are made by AddNoteNode and must be released on each way out from here: a
    // refused question, an exception and the normal end.
    ClearNoteNodeList(list);
    return;
  }
  try {
    const TCategoryType type = dest->RemoteInfo.CatType;
    for (PRT_NoteNode n = list.FirstNote; n; n = n->NextSibling) {
      if (type == ctNormal || type == ctDefault || type == ctSystem) {
        // The note's category changes first, and then it is marked for sync and for saving, so
        // both steps below work on the new state.
        categories->SetNoteCategory(n->Note, dest);
        MarkNoteSyncUpdate(n->Note, false);
        MarkNoteChanged(n->Note);
      } else if (toTrash) {
        notes->DeleteNote(n->Note);
      }
    }
    // The whole list is submitted and saved once after the loop, not note by note. Without a sync
    // agent the changes are still saved, with their sync marks.
    if (fUser->SyncAgent())
      fUser->SyncAgent()->SyncSubmitNotes(&list);
    notes->SaveChanges(nullptr, &list);
  } catch (...) {
    // The list is released before the exception goes on to tvNavigationDragChange, which swallows
    // it. Notes handled before the failure keep their change, and the relist below is not reached.
    ClearNoteNodeList(list);
    throw;
  }
  ClearNoteNodeList(list);
  PostToForm(QuivetMainFormCmd_UpdateUICategory);
  // The shown list is rebuilt so that notes moved out of it disappear and those moved into it
  // appear. No editing note is passed.
  PCategoryTreeUIVirtualNode listed = listModel->CategoryUIVirtualNode();
  if (listed && listed->Category)
    listModel->UpdateValidNoteList(listed->Category, nullptr);
}

void TMainForm_CategoryCtrl::PostToForm(int32_t ACode) {
  qvplatform::WindowRegistry *registry = qvplatform::WindowRegistry::current();
  // The code is posted, so the form acts on it after the present event has returned; a drop does
  // not rebuild the tree while the tree is still handling the drag. Without a registry or a form
  // handle it is dropped silently.
  if (registry && fMainData && fMainData->FormHandle)
    registry->postMessage(fMainData->FormHandle, {QuivetMainFormCmd, ACode, 0, {}});
}
