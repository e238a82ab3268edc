// The navigation tree (see vg_treeview.h for the design).
//
// Layout is a list of the shown rows with their tops in content
// coordinates, rebuilt when an item changes (outside BeginUpdate/EndUpdate)
// and read by painting, hit tests and the placing of the items' widgets.
// Rows are indented by IndentStep per level, plus the item's left padding.
#include "ui/controls/vg_treeview.h"

#include "ui/controls/tvgobjects.h"
#include "ui/theme/tvgstyle.h"

#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Widths here are in content pixels. With zero padding a level-2 image item has its icon at 2 * 18
// + 18 = 54.
constexpr double IndentStep = 18;
constexpr double IconSize = 16;
constexpr double IconGap = 6;
constexpr int DragDistance = 5;

// Where an image item's icon starts; its text follows the icon.  The
// rename box starts where the text does, so painting and the box share
// these two.
double IconLeft(const TvgTreeViewItem *AItem) {
  // The extra IndentStep leaves a free column left of the icon, which the fold mark uses. At level
  // 0 without padding the icon starts at 18. The floor of 4 takes effect only when a negative left
  // padding would push the icon out of the row.
  return std::max(4.0, AItem->Level() * IndentStep + AItem->Padding.left() + IndentStep);
}

double TextLeft(const TvgTreeViewItem *AItem) {
  // With an icon the text starts 16 + 6 = 22 past it, so at 40 for a level-0 item. The space is
  // kept even when the icon is hidden or its bitmap is null, which keeps captions in line.
  if (dynamic_cast<const TvgImageTreeItem *>(AItem))
    return IconLeft(AItem) + IconSize + IconGap;
  // Without an icon the text starts at 10 on level 0 and at 28 on level 1.
  return std::max(10.0, AItem->Level() * IndentStep + AItem->Padding.left() + 10);
}

// An item with items below it shows whether they are shown: a small
// triangle just left of its icon (or text), pointing right while they are
// folded away and down while they show.  Without the mark a folded item
// (every item after a start, where nothing keeps the unfolding) looks like
// one without items.  Section headers fold by a press on themselves and
// have none.  Empty where the row leaves no room left of the icon.
constexpr double FoldMarkSize = 7;
// Used twice: as the space between the mark and the icon or text, and as the margin IsOnFoldMark
// adds on each side of the mark for hit testing.
constexpr double FoldMarkGap = 3;

QRectF FoldMarkRect(const TvgTreeViewItem *AItem, const QRectF &ARow) {
  if (AItem->IsHeader || AItem->Count() == 0)
    return {};
  // A level-0 image item gives 18 - 3 = 15, so the mark covers 8 to 15. A level-0 text item gives
  // 10 - 3 = 7, so the mark covers 0 to 7 and just fits. Painting and hit tests both take the
  // rectangle from here and so stay in step.
  const double right =
      (dynamic_cast<const TvgImageTreeItem *>(AItem) ? IconLeft(AItem) : TextLeft(AItem)) -
      FoldMarkGap;
  if (right - FoldMarkSize < 0)
    return {};
  return {right - FoldMarkSize, ARow.center().y() - FoldMarkSize / 2, FoldMarkSize, FoldMarkSize};
}

// The inline edit box: Esc ends the edit without a change.
class TreeEditBox : public QLineEdit {
public:
  TreeEditBox(QWidget *AParent, std::function<void(bool)> AFinish)
      : QLineEdit(AParent), fFinish(std::move(AFinish)) {}

protected:
  void keyPressEvent(QKeyEvent *AEvent) override {
    // Esc is used up here and does not reach QLineEdit. The box is still valid when fFinish
    // returns, because FinishEdit releases it with deleteLater instead of deleting it inside its
    // own key handler.
    if (AEvent->key() == Qt::Key_Escape) {
      fFinish(false);
      return;
    }
    QLineEdit::keyPressEvent(AEvent);
  }
  void focusOutEvent(QFocusEvent *AEvent) override {
    QLineEdit::focusOutEvent(AEvent);
    // Losing the focus accepts the text. This also runs while FinishEdit closes the box; by then
    // the tree has dropped its pointer to the box, so the call does nothing.
    fFinish(true);
  }

private:
  std::function<void(bool)> fFinish;
};

// Looks a named brush up in the style registry and uses AFallback when that brush would paint
// nothing, so the tree stays readable under a style without it.
QColor BrushColor(const QString &AName, QColor AFallback) {
  const TvgBrush brush = TvgStyleRegistry::Instance().Brush(AName);
  return brush.IsVisible() ? brush.MainColor() : AFallback;
}

} // namespace

// Marks a drag as coming from a tree item. The data stored under it is empty; the item itself is
// kept in fDragItem.
const char *TvgTreeView::ItemMimeType = "application/x-vgtreeview-item";

// --- TvgTreeViewItem ---------------------------------------------------------

TvgTreeViewItem::TvgTreeViewItem() {
  Font.setPixelSize(12);
}

TvgTreeViewItem::~TvgTreeViewItem() {
  // Children first, while this item is whole: each takes itself out.
  while (!fItems.empty())
    delete fItems.back();
  // Leaving the parent lets the tree drop its selected, hot and edited pointers to this item. It
  // also clears the right widget's parent, so the delete below is the one that ends the widget.
  if (fParentItem)
    fParentItem->RemoveObject(this);
  delete fRightWidget.data();
}

TvgTreeViewItem *TvgTreeViewItem::ParentItem() const {
  // The hidden root is reported as no parent, so top-level items look parentless to callers. Code
  // that needs the real owner, such as Index and RemoveObject's callers, uses fParentItem.
  return fParentItem && !fParentItem->fIsRoot ? fParentItem : nullptr;
}

TvgTreeView *TvgTreeViewItem::TreeView() const {
  return fTree;
}

TvgTreeViewItem *TvgTreeViewItem::Item(int AIndex) const {
  return AIndex >= 0 && AIndex < Count() ? fItems[size_t(AIndex)] : nullptr;
}

int TvgTreeViewItem::Index() const {
  if (!fParentItem)
    return -1;
  const auto &list = fParentItem->fItems;
  return int(std::find(list.begin(), list.end(), this) - list.begin());
}

int TvgTreeViewItem::Level() const {
  int level = 0;
  // ParentItem stops before the root, so top-level items get 0 and their children 1.
  for (TvgTreeViewItem *p = ParentItem(); p; p = p->ParentItem())
    ++level;
  return level;
}

void TvgTreeViewItem::AddObject(TvgTreeViewItem *AItem) {
  // Refusing the item itself and its ancestors keeps the structure free of cycles, on which the
  // parent walks and the recursion in SetTree rely.
  if (!AItem || AItem == this || AItem->IsAncestorOf(this))
    return;
  // A move within one tree bypasses RemoveObject, and with it ItemGoing, so the selection and an
  // open edit survive the move. Adding an item to the parent it already has moves it to the end.
  if (AItem->fParentItem && AItem->fTree == fTree && fTree) {
    auto &old = AItem->fParentItem->fItems; // a move inside the tree
    old.erase(std::find(old.begin(), old.end(), AItem));
  } else if (AItem->fParentItem) {
    AItem->fParentItem->RemoveObject(AItem);
  }
  fItems.push_back(AItem);
  AItem->fParentItem = this;
  AItem->setParent(this);
  // Passes the tree on to the whole subtree. Right widgets are hidden by this and come back when
  // the next layout finds their rows shown.
  AItem->SetTree(fTree);
  Changed();
}

void TvgTreeViewItem::RemoveObject(TvgTreeViewItem *AItem) {
  auto it = std::find(fItems.begin(), fItems.end(), AItem);
  if (it == fItems.end())
    return;
  fItems.erase(it);
  // The tree is told while AItem still has its parent and tree pointers, before they are cleared
  // below. Its descendants keep their links to it, so ItemGoing can recognise a selected, hot or
  // edited item anywhere in the subtree.
  if (fTree)
    fTree->ItemGoing(AItem);
  AItem->fParentItem = nullptr;
  AItem->setParent(nullptr);
  AItem->SetTree(nullptr);
  Changed();
}

void TvgTreeViewItem::SetIndex(int AIndex) {
  if (!fParentItem)
    return;
  auto &list = fParentItem->fItems;
  const int from = Index();
  // AIndex is the position after the move. In a list a, b, c, moving a to 2 first leaves b, c and
  // then inserts at 2, giving b, c, a. The clamp to size - 1 keeps the insert position valid after
  // the erase.
  const int to = std::clamp(AIndex, 0, int(list.size()) - 1);
  if (from == to)
    return;
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, this);
  Changed();
}

void TvgTreeViewItem::TakeOut() {
  if (fParentItem)
    fParentItem->RemoveObject(this);
}

bool TvgTreeViewItem::IsAncestorOf(const TvgTreeViewItem *AItem) const {
  // Walks up from AItem, so the cost is its depth and not the size of this subtree. An item is not
  // its own ancestor, and nullptr gives false.
  for (const TvgTreeViewItem *p = AItem ? AItem->fParentItem : nullptr; p; p = p->fParentItem)
    if (p == this)
      return true;
  return false;
}

void TvgTreeViewItem::SetTree(TvgTreeView *ATree) {
  fTree = ATree;
  // The widget must be a child of the viewport to appear on a row. Outside a tree it has no
  // parent, so it outlives the tree and stays with its item. It is hidden until Relayout places
  // it.
  if (fRightWidget) {
    fRightWidget->setParent(ATree ? ATree->viewport() : nullptr);
    fRightWidget->hide();
  }
  for (TvgTreeViewItem *child : fItems)
    child->SetTree(ATree);
}

void TvgTreeViewItem::SetText(const QString &AValue) {
  if (fText == AValue)
    return;
  fText = AValue;
  Changed();
}

void TvgTreeViewItem::SetIsExpanded(bool AValue) {
  if (fIsExpanded == AValue)
    return;
  fIsExpanded = AValue;
  Changed();
}

bool TvgTreeViewItem::IsSelected() const {
  return fTree && fTree->Selected() == this;
}

void TvgTreeViewItem::SetIsSelected(bool AValue) {
  // Without the comparison, clearing the flag on an unselected item would drop the selection of
  // another one.
  if (!fTree || AValue == IsSelected())
    return;
  fTree->SetSelected(AValue ? this : nullptr);
}

void TvgTreeViewItem::SetHeight(double AValue) {
  if (fHeight == AValue)
    return;
  fHeight = AValue;
  Changed();
}

void TvgTreeViewItem::SetRightWidget(QWidget *AWidget) {
  // The former widget is deleted, not handed back. The new one belongs to the item and stays
  // hidden until a layout places it.
  delete fRightWidget.data();
  fRightWidget = AWidget;
  if (AWidget) {
    AWidget->setParent(fTree ? fTree->viewport() : nullptr);
    AWidget->hide();
  }
  Changed();
}

void TvgTreeViewItem::ApplyStyle() {
  if (OnApplyResource)
    OnApplyResource(this);
  Changed();
}

void TvgTreeViewItem::Changed() {
  // Items outside a tree can be changed freely; they are laid out once AddObject brings them into
  // one.
  if (fTree)
    fTree->ItemsChanged();
}

void TvgImageTreeItem::SetStaticText(const QString &AValue) {
  if (fStaticText == AValue)
    return;
  fStaticText = AValue;
  Changed();
}

// --- TvgTreeView ---------------------------------------------------------------

TvgTreeView::TvgTreeView(QWidget *AParent) : QAbstractScrollArea(AParent) {
  // The root is a plain item that holds the top level. With its tree pointer set, AddObject on it
  // hands the tree to new items in the same way as on any other parent.
  fRoot.fIsRoot = true;
  fRoot.fIsExpanded = true;
  fRoot.fTree = this;
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  // Tracking delivers moves without a pressed button, which OnMouseOverItem depends on.
  viewport()->setMouseTracking(true);
  viewport()->setAcceptDrops(true);
  setAcceptDrops(true);
  auto *hover = new TvgRectangle(viewport());
  hover->setObjectName(QStringLiteral("hover"));
  // Lets mouse events through, so rows under this rectangle still react to presses and moves.
  hover->setAttribute(Qt::WA_TransparentForMouseEvents);
  hover->hide();
}

TvgTreeView::~TvgTreeView() {
  // The items leave while the tree is whole (they tell it as they go).
  while (fRoot.Count() > 0)
    delete fRoot.Item(fRoot.Count() - 1);
  fRoot.fTree = nullptr;
}

std::vector<TvgTreeViewItem *> TvgTreeView::ShownItems() const {
  // Layout is lazy: readers bring fRows up to date first. This holds during BeginUpdate too, where
  // changes only mark the layout dirty. The result is a copy, so a later layout does not disturb a
  // caller's loop.
  const_cast<TvgTreeView *>(this)->Relayout();
  std::vector<TvgTreeViewItem *> out;
  out.reserve(fRows.size());
  for (const auto &row : fRows)
    out.push_back(row.first);
  return out;
}

TvgTreeViewItem *TvgTreeView::ItemByPoint(QPoint AViewPos) const {
  const_cast<TvgTreeView *>(this)->Relayout();
  const double y = AViewPos.y() + verticalScrollBar()->value();
  // A row owns its top edge but not its bottom one. With two rows of height 22, y 21 hits the
  // first and y 22 the second, and y 44 hits nothing.
  for (const auto &[item, top] : fRows)
    if (y >= top && y < top + item->Height())
      return item;
  return nullptr;
}

QRectF TvgTreeView::ItemRect(const TvgTreeViewItem *AItem) const {
  const_cast<TvgTreeView *>(this)->Relayout();
  for (const auto &[item, top] : fRows)
    if (item == AItem)
      return QRectF(0, top - verticalScrollBar()->value(), viewport()->width(), item->Height());
  return {};
}

// The mark's whole slot in the row's height, left of the icon (or text):
// the mark itself is too small to hit.
bool TvgTreeView::IsOnFoldMark(const TvgTreeViewItem *AItem, QPointF AViewPos) const {
  const QRectF row = ItemRect(AItem);
  const QRectF mark = FoldMarkRect(AItem, row);
  if (mark.isEmpty())
    return false;
  // For a level-0 image item the mark spans 8 to 15, so the slot spans 5 to 18 and ends where the
  // icon starts.
  const QRectF slot(mark.left() - FoldMarkGap, row.top(), mark.width() + 2 * FoldMarkGap,
                    row.height());
  return slot.contains(AViewPos);
}

bool TvgTreeView::IsVScrollBarVisible() const {
  return verticalScrollBar()->isVisible();
}

void TvgTreeView::SetSelected(TvgTreeViewItem *AItem) {
  // Items of another tree are refused. Code that selects goes through OnCanSelect just as the
  // mouse does; clearing with nullptr does not ask.
  if (AItem && (AItem->TreeView() != this || (OnCanSelect && !OnCanSelect(AItem))))
    return;
  if (AItem == fSelected)
    return;
  // The edit ends before fSelected changes, so OnTextChange still sees the edited item as the
  // selected one.
  if (IsEditMode())
    FinishEdit(true);
  fSelected = AItem;
  viewport()->update();
  if (OnChange)
    OnChange(AItem);
}

bool TvgTreeView::IsEditMode() const {
  return fEditBox != nullptr;
}

QLineEdit *TvgTreeView::EditBox() const {
  return fEditBox;
}

void TvgTreeView::EnterEditMode() {
  TvgTreeViewItem *item = fSelected;
  // Both the tree's CanEdit and the item's own must be set, and an edit that is already open stays
  // as it is.
  if (IsEditMode() || !CanEdit || !item || !item->CanEdit)
    return;
  // The guard covers a focus loss that arrives while the tree is going away.
  QPointer<TvgTreeView> self(this);
  auto *box = new TreeEditBox(viewport(), [self](bool AAccept) {
    if (self)
      self->FinishEdit(AAccept);
  });
  box->setMaxLength(ItemTextMaxLength);
  box->setText(item->Text());
  // Both are set before OnBeforeEdit runs, so IsEditMode and EditBox already answer for this edit
  // inside the hook.
  fEditItem = item;
  fEditBox = box;
  if (OnBeforeEdit)
    OnBeforeEdit(item, box);
  connect(box, &QLineEdit::returnPressed, this, [this] { FinishEdit(true); });
  PlaceEditBox();
  box->show();
  box->setFocus();
  box->selectAll();
}

void TvgTreeView::LeaveEditMode() {
  FinishEdit(true);
}

// Ends an open edit once: the box is taken first, so a second end (Enter
// and then the focus loss of the closing box) finds nothing to do.
void TvgTreeView::FinishEdit(bool AAccept) {
  // Guarded copies, because OnTextChange is owner code that may delete the item or the tree.
  QPointer<QLineEdit> box = fEditBox;
  QPointer<TvgTreeViewItem> item = fEditItem;
  if (!box)
    return;
  fEditBox = nullptr;
  fEditItem = nullptr;
  if (AAccept && item) {
    QString text = box->text();
    bool allow = true;
    if (OnTextChange)
      OnTextChange(item, item->Text(), text, allow);
    // The item is checked again, since the hook may have deleted it. SetText takes the text as the
    // hook left it.
    if (allow && item)
      item->SetText(text);
  }
  // The box is a child of the viewport and goes with the tree, so a null box here also means that
  // this object must not be touched.
  if (!box)
    return;
  // Hands the keyboard back to the tree, so the arrow keys work at once after a rename.
  if (box->hasFocus())
    setFocus();
  box->hide();
  box->deleteLater();
}

void TvgTreeView::PlaceEditBox() {
  if (!fEditBox || !fEditItem)
    return;
  // An edited item whose row is folded away gives an empty rectangle, so the box then sits at the
  // top with no height.
  QRectF row = ItemRect(fEditItem);
  const double left = TextLeft(fEditItem);
  fEditBox->setGeometry(
      QRectF(left, row.top(), std::max(40.0, row.width() - left - 4), row.height()).toRect());
}

void TvgTreeView::EndUpdate() {
  // Nested pairs lay out once: after two BeginUpdate calls the first EndUpdate leaves 1 and does
  // nothing, the second reaches 0. An EndUpdate without a BeginUpdate is ignored.
  if (fUpdateCount > 0 && --fUpdateCount == 0)
    ItemsChanged();
}

void TvgTreeView::ApplyStyle() {
  if (OnApplyResource)
    OnApplyResource(this);
  ItemsChanged();
}

void TvgTreeView::ItemsChanged() {
  // Marked even while updating, so whoever asks for rows in between gets a fresh layout.
  fLayoutDirty = true;
  if (IsUpdating())
    return;
  Relayout();
  viewport()->update();
}

void TvgTreeView::ItemGoing(TvgTreeViewItem *AItem) {
  // The item itself or an ancestor of the selected one may be leaving. The selection is cleared
  // directly, without a call to OnChange.
  if (fSelected == AItem || AItem->IsAncestorOf(fSelected))
    fSelected = nullptr;
  // fHotItem is a plain pointer, so it must be cleared here or it would outlive a deleted item.
  if (fHotItem == AItem || AItem->IsAncestorOf(fHotItem))
    fHotItem = nullptr;
  if (fEditItem && (fEditItem == AItem || AItem->IsAncestorOf(fEditItem)))
    FinishEdit(false);
  fLayoutDirty = true;
}

void TvgTreeView::Relayout() {
  if (!fLayoutDirty)
    return;
  // Cleared first because PlaceEditBox, called at the end, comes back here through ItemRect; a
  // flag still set would recurse without end.
  fLayoutDirty = false;
  fRows.clear();
  double top = 0;
  // A depth-first walk with an explicit stack. Items go on in reverse so the first is popped
  // first. With rows of 22, an expanded A holding A1 and followed by B gives tops 0, 22 and 44 and
  // a content height of 66.
  std::vector<TvgTreeViewItem *> stack(fRoot.fItems.rbegin(), fRoot.fItems.rend());
  while (!stack.empty()) {
    TvgTreeViewItem *item = stack.back();
    stack.pop_back();
    fRows.emplace_back(item, top);
    top += item->Height();
    if (item->IsExpanded())
      stack.insert(stack.end(), item->fItems.rbegin(), item->fItems.rend());
  }
  fContentHeight = top;
  const int page = viewport()->height();
  verticalScrollBar()->setPageStep(page);
  verticalScrollBar()->setSingleStep(int(OnGetSmallChange ? OnGetSmallChange() : 22));
  // Content of 1000 in a viewport of 300 scrolls from 0 to 700. Content that fits gives the range
  // 0 to 0.
  verticalScrollBar()->setRange(0, std::max(0, int(fContentHeight) - page));
  // The items' own widgets follow their rows; hidden rows hide them.
  std::vector<QPointer<QWidget>> placed;
  // Rows scrolled out of view are included; their widgets simply land outside the viewport's area.
  for (const auto &[item, rowTop] : fRows) {
    QWidget *widget = item->RightWidget();
    if (!widget)
      continue;
    widget->move(viewport()->width() - widget->width(),
                 int(rowTop - verticalScrollBar()->value() + item->Padding.top()));
    widget->show();
    placed.emplace_back(widget);
  }
  // Compares with the previous layout to hide widgets whose rows are no longer shown. The guarded
  // pointers skip widgets deleted since then.
  for (const QPointer<QWidget> &widget : fPlacedWidgets)
    if (widget && std::find(placed.begin(), placed.end(), widget) == placed.end())
      widget->hide();
  fPlacedWidgets = std::move(placed);
  PlaceEditBox();
}

void TvgTreeView::paintEvent(QPaintEvent *) {
  Relayout();
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(),
                   BrushColor(QStringLiteral("brNavigationBackground"), QColor(0xFFEFF5FB)));
  const double offset = verticalScrollBar()->value();
  for (const auto &[item, top] : fRows) {
    const double y = top - offset;
    if (y + item->Height() < 0)
      continue;
    // Rows are sorted by top, so nothing after the first one below the viewport can be visible.
    if (y > viewport()->height())
      break;
    PaintItem(painter, item, QRectF(0, y, viewport()->width(), item->Height()));
  }
}

void TvgTreeView::PaintItem(QPainter &APainter, TvgTreeViewItem *AItem, const QRectF &ARect) {
  // Runs before the item's looks are read, so a colour, font or bitmap name set by the hook counts
  // in this very paint.
  if (AItem->OnBeforePaint)
    AItem->OnBeforePaint(AItem);
  const bool selected = AItem == fSelected;
  if (selected && !AItem->IsHeader) {
    APainter.fillRect(ARect,
                      BrushColor(QStringLiteral("brNavigationSelection"), QColor(0xFF74B5DD)));
  }
  auto *image = dynamic_cast<TvgImageTreeItem *>(AItem);
  if (image) {
    const QString name =
        selected && !image->HotBitmapName.isEmpty() ? image->HotBitmapName : image->BitmapName;
    const QPixmap icon = name.isEmpty() || !image->IconVisible
                             ? QPixmap()
                             : TvgStyleRegistry::Instance().Bitmap(name);
    if (!icon.isNull())
      APainter.drawPixmap(
          QRectF(IconLeft(AItem), ARect.center().y() - IconSize / 2, IconSize, IconSize), icon,
          icon.rect());
  }
  PaintFoldMark(APainter, AItem, ARect, selected);
  const double x = TextLeft(AItem);
  // Plain items switch to SelectedTextColor whenever they are selected, image items only with
  // SelectedColorSwitch set.
  const bool switched = selected && (!image || image->SelectedColorSwitch);
  QColor textColor = AItem->TextColor;
  if (!textColor.isValid())
    textColor = BrushColor(AItem->IsHeader ? QStringLiteral("brNavigationGroupText")
                                           : QStringLiteral("brNavigationItemText"),
                           QColor(0xFF333333));
  APainter.setFont(AItem->Font);
  APainter.setPen(switched ? AItem->SelectedTextColor : textColor);
  const QFontMetricsF metrics(AItem->Font);
  // Four pixels stay free at the right end. In a viewport of 200 with text at 40 the width is 200
  // - 40 - 4 = 156; the floor of 0 covers viewports narrower than the indent.
  const QRectF textRect(x, ARect.top(), std::max(0.0, ARect.right() - x - 4), ARect.height());
  const QString caption = metrics.elidedText(AItem->Text(), Qt::ElideRight, textRect.width());
  APainter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, caption);
  if (!image || image->StaticText().isEmpty())
    return;
  QColor countColor = image->StaticTextColor.isValid()
                          ? image->StaticTextColor
                          : BrushColor(QStringLiteral("brNavigationGroupText"), QColor(0xFF969BA5));
  APainter.setPen(switched ? AItem->SelectedTextColor : countColor);
  // The count follows the caption as drawn: text at 40 with a caption 60 wide puts it at 104.
  APainter.drawText(textRect.adjusted(metrics.horizontalAdvance(caption) + 4, 0, 0, 0),
                    Qt::AlignVCenter | Qt::AlignLeft, image->StaticText());
}

void TvgTreeView::PaintFoldMark(QPainter &APainter, TvgTreeViewItem *AItem, const QRectF &ARow,
                                bool ASelected) {
  const QRectF box = FoldMarkRect(AItem, ARow);
  if (box.isEmpty())
    return;
  const QPolygonF triangle =
      AItem->IsExpanded()
          ? QPolygonF({box.topLeft(), box.topRight(), QPointF(box.center().x(), box.bottom())})
          : QPolygonF({box.topLeft(), QPointF(box.right(), box.center().y()), box.bottomLeft()});
  const QColor colour =
      ASelected ? AItem->SelectedTextColor
                : BrushColor(QStringLiteral("brNavigationGroupText"), QColor(0xFF969BA5));
  // Save and restore keep the antialiasing, pen and brush from leaking into the caption drawn next
  // with the same painter.
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing);
  APainter.setPen(Qt::NoPen);
  APainter.setBrush(colour);
  APainter.drawPolygon(triangle);
  APainter.restore();
}

void TvgTreeView::resizeEvent(QResizeEvent *AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  // The rows' tops do not depend on the viewport, but the scroll range and the right-aligned
  // widgets do.
  fLayoutDirty = true;
  Relayout();
}

void TvgTreeView::scrollContentsBy(int, int) {
  // The tops are in content coordinates and stay valid; the layout is forced because it also moves
  // the right widgets and the edit box to the new offset.
  fLayoutDirty = true;
  Relayout();
  viewport()->update();
}

// A press on an item's fold mark folds or unfolds it and is nothing else:
// no selection, no click (which may rename the selected item), no drag.
void TvgTreeView::mousePressEvent(QMouseEvent *AEvent) {
  TvgTreeViewItem *item = ItemByPoint(AEvent->position().toPoint());
  fDownPos = AEvent->position().toPoint();
  const bool onFoldMark = item && IsOnFoldMark(item, AEvent->position());
  // Clearing both fDownItem and fPressed is what keeps the later move and release from starting a
  // drag or calling OnClick.
  fDownItem = onFoldMark ? nullptr : item;
  fPressed = !onFoldMark;
  if (IsEditMode() && (item != fEditItem || onFoldMark))
    FinishEdit(true);
  if (onFoldMark)
    item->SetIsExpanded(!item->IsExpanded());
  else if (item && OnCanSelect && !OnCanSelect(item))
    item->SetIsExpanded(!item->IsExpanded());
  else if (item)
    SetSelected(item);
  // If the press fell on the row being edited, the box is still open here; losing the focus ends
  // that edit with its text accepted.
  setFocus();
  AEvent->accept();
}

void TvgTreeView::mouseMoveEvent(QMouseEvent *AEvent) {
  const QPoint pos = AEvent->position().toPoint();
  TvgTreeViewItem *item = ItemByPoint(pos);
  // Reported once per change, not per move, with nullptr when the pointer passes onto empty space.
  if (item != fHotItem) {
    fHotItem = item;
    if (OnMouseOverItem)
      OnMouseOverItem(item);
  }
  // The distance is the sum of both axes and must exceed 5: a move by 3 and 2 does not start a
  // drag, one by 3 and 3 does.
  if (!fPressed || !AllowDrag || !fDownItem || !(AEvent->buttons() & Qt::LeftButton) ||
      (pos - fDownPos).manhattanLength() <= DragDistance)
    return;
  // Ends the press, so one press starts at most one drag and its release is not a click.
  fPressed = false;
  fDragItem = fDownItem;
  auto *data = new QMimeData;
  data->setData(QString::fromLatin1(ItemMimeType), QByteArray());
  if (StartDrag) {
    StartDrag(data);
    fDragItem = nullptr;
    return;
  }
  // The window system's drag runs its own loop: start it after this
  // handler has returned, and only while the tree still exists.
  QPointer<TvgTreeView> self(this);
  QTimer::singleShot(0, this, [self, data] {
    if (self)
      self->RunSystemDrag(data);
    else
      delete data;
  });
}

void TvgTreeView::RunSystemDrag(QMimeData *AData) {
  QPointer<TvgTreeView> self(this);
  auto *drag = new QDrag(this);
  drag->setMimeData(AData);
  // exec returns only when the drag is over, and the tree may be deleted meanwhile, hence the
  // check before touching a member.
  drag->exec(Qt::MoveAction);
  if (self)
    fDragItem = nullptr;
}

void TvgTreeView::mouseReleaseEvent(QMouseEvent *AEvent) {
  const bool wasPressed = fPressed;
  fPressed = false;
  QPointer<TvgTreeView> self(this);
  // The click belongs to the item pressed, wherever the release happens. OnClick may delete the
  // tree, so the guard is tested before OnMouseUp is read.
  if (wasPressed && AEvent->button() == Qt::LeftButton && OnClick)
    OnClick(fDownItem);
  if (self && OnMouseUp)
    OnMouseUp(AEvent->button(), AEvent->position().toPoint());
}

// The second press of a double click on a fold mark is one more press on
// it, not a double click on the selected item.
void TvgTreeView::mouseDoubleClickEvent(QMouseEvent *AEvent) {
  // Qt sends a release after the double click too; with fPressed cleared it does not count as a
  // second click.
  fPressed = false;
  TvgTreeViewItem *item = ItemByPoint(AEvent->position().toPoint());
  if (AEvent->button() == Qt::LeftButton && item && IsOnFoldMark(item, AEvent->position())) {
    item->SetIsExpanded(!item->IsExpanded());
    return;
  }
  if (AEvent->button() == Qt::LeftButton && OnDblClick)
    OnDblClick();
}

void TvgTreeView::leaveEvent(QEvent *AEvent) {
  QAbstractScrollArea::leaveEvent(AEvent);
  // Forgetting the item makes a return to the same row call OnMouseOverItem again.
  fHotItem = nullptr;
  if (OnMouseLeave)
    OnMouseLeave();
}

void TvgTreeView::keyPressEvent(QKeyEvent *AEvent) {
  const int step = AEvent->key() == Qt::Key_Up ? -1 : AEvent->key() == Qt::Key_Down ? 1 : 0;
  if (!step) {
    // Other keys go on to the parent widget.
    AEvent->ignore();
    return;
  }
  const std::vector<TvgTreeViewItem *> rows = ShownItems();
  auto at = std::find(rows.begin(), rows.end(), fSelected);
  // Without a selection, or with one folded away, the index is -1: Down then starts at row 0,
  // while Up goes to -2 and selects nothing.
  int index = at == rows.end() ? -1 : int(at - rows.begin());
  // Steps over rows that OnCanSelect refuses, such as headers. Past either end the loop stops and
  // the selection stays.
  for (index += step; index >= 0 && index < int(rows.size()); index += step) {
    TvgTreeViewItem *candidate = rows[size_t(index)];
    if (!OnCanSelect || OnCanSelect(candidate)) {
      SetSelected(candidate);
      break;
    }
  }
}

void TvgTreeView::keyReleaseEvent(QKeyEvent *AEvent) {
  if (OnKeyUp)
    OnKeyUp(AEvent->key(), AEvent->modifiers());
  else
    AEvent->ignore();
}

bool TvgTreeView::JudgeDrag(const QMimeData *AData, QPoint AViewPos, bool ADrop) {
  TvgTreeViewItem *dest = ItemByPoint(AViewPos);
  // Source stays nullptr for other data, and also for an item dragged from another tree, as only
  // the tree where the drag began has fDragItem set.
  TvgTreeViewItem *source =
      AData->hasFormat(QString::fromLatin1(ItemMimeType)) ? fDragItem.data() : nullptr;
  bool accept = false;
  if (OnDragOver)
    OnDragOver(AData, source, dest, accept);
  // A drop asks OnDragOver again for the release point, and OnDragChange is called only if that
  // accepts.
  if (ADrop && accept && OnDragChange) {
    bool allow = false;
    OnDragChange(AData, source, dest, allow);
  }
  return accept;
}

void TvgTreeView::dragEnterEvent(QDragEnterEvent *AEvent) {
  // Accepted without a question because Qt sends move events only after an accepted enter; each
  // position is then judged in dragMoveEvent.
  AEvent->acceptProposedAction();
}

void TvgTreeView::dragMoveEvent(QDragMoveEvent *AEvent) {
  if (JudgeDrag(AEvent->mimeData(), AEvent->position().toPoint(), false))
    AEvent->acceptProposedAction();
  else
    AEvent->ignore();
}

void TvgTreeView::dropEvent(QDropEvent *AEvent) {
  if (JudgeDrag(AEvent->mimeData(), AEvent->position().toPoint(), true))
    AEvent->acceptProposedAction();
  else
    AEvent->ignore();
}
