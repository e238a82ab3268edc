// The virtual list box; see vg_virtuallistbox.h.
#include "ui/controls/vg_virtuallistbox.h"

#include "ui/theme/qvuivgstyle.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The distance counts per axis and must be exceeded: a pointer 5 pixels right and 5 down of the
// press is still a click, 6 pixels on either axis makes it a drag.
constexpr int kDragDistance = 5;
constexpr int kWheelNotch = 120;
constexpr int kSmallChange = 20;
constexpr size_t kNodeBlock = 1024;

} // namespace

// --- item --------------------------------------------------------------------

TvgVirtualListBoxItem::TvgVirtualListBoxItem(TvgVirtualListBox *AList)
    : TvgVisualObject(AList->viewport()), fList(AList) {
  SetHitTest(false);
}

bool TvgVirtualListBoxItem::IsSelected() const {
  return fNode != nullptr && fNode->SelectMode == selSelected;
}

void TvgVirtualListBoxItem::SetIsSelected(bool AValue) {
  if (fNode == nullptr)
    return;
  if (fNode->SelectMode == selSelected && !AValue) {
    fList->SetSelectMode(fNode, selCanBeSelected);
  } else if (fNode->SelectMode == selCanBeSelected && AValue) {
    fList->SetSelectMode(fNode, selSelected);
    // SetSelectMode leaves the current row and the anchor alone, so they are moved here. OnChange
    // is not called on this path.
    fList->fNodeIndex = fList->fKeyNodeIndex = int(fNode->Index);
  } else {
    return;
  }
  fList->RefreshHighlights();
}

void TvgVirtualListBoxItem::SetStatusObject(TvgRectangle *AObject) {
  // Setting the same object again must return before the delete below, or the item would keep a
  // pointer to an object it has just freed. Passing nullptr removes the marker.
  if (fStatusObject == AObject)
    return;
  delete fStatusObject;
  fStatusObject = AObject;
  if (fStatusObject != nullptr) {
    fStatusObject->setParent(this);
    fStatusObject->SetHitTest(false);
    fStatusObject->hide();
  }
}

void TvgVirtualListBoxItem::PlaceStatusObject() {
  if (fStatusObject != nullptr)
    fStatusObject->move(width() - fStatusObject->width(), height() - fStatusObject->height());
}

// The status object's own flag decides, not whether it is seen: an item is
// filled while it is hidden (after a Clear, before its row is shown), and
// then no child of it is seen, though the item shows it with its row.
void TvgVirtualListBoxItem::ShowStatusObject() {
  if (fStatusObject == nullptr || !fStatusObject->isHidden())
    return;
  // Layout passes and width changes move the marker only while it is shown, so its position may be
  // out of date by the time it is shown again.
  PlaceStatusObject();
  fStatusObject->show();
}

void TvgVirtualListBoxItem::HideStatusObject() {
  if (fStatusObject != nullptr && !fStatusObject->isHidden())
    fStatusObject->hide();
}

// The highlight is built the first time the item shows a selected node and is only hidden
// afterwards, so an item that never meets a selected row carries no extra widgets.
void TvgVirtualListBoxItem::RefreshHighlight() {
  if (!IsSelected() || isHidden()) {
    if (fSelection != nullptr)
      fSelection->hide();
    return;
  }
  if (fSelection == nullptr) {
    auto *highlight = new TvgRectangle(this);
    highlight->FillResource = fList->SelectionStyle;
    auto *flag = new TvgRectangle(highlight);
    flag->FillResource = fList->SelectionFlagStyle;
    flag->resize(5, 1);
    flag->SetAlign(TvgAlign::Left);
    fSelection = highlight;
  }
  // Set on each refresh, because the item may have been given a row of another height since the
  // highlight was last placed.
  fSelection->setGeometry(rect());
  fSelection->show();
  // Over the item's own background, under its texts: a translucent
  // highlight laid over the texts would wash them out.
  fSelection->lower();
}

void TvgVirtualListBoxItem::paintEvent(QPaintEvent *) {
  // The style is looked up by name at each paint and no pointer to it is kept. With no style of
  // that name the item paints no background, and its children still show.
  const TvgStyleObject *style = TvgStyleRegistry::Instance().Find(fResourceName);
  if (style == nullptr)
    return;
  QPainter painter(this);
  PaintStyleRect(painter, rect(), style->Fill, style->Stroke, style->RadiusX);
}

// --- list: nodes -------------------------------------------------------------

TvgVirtualListBox::TvgVirtualListBox(QWidget *AParent) : QAbstractScrollArea(AParent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  // Without tracking, Qt sends moves only while a button is down, and OnMouseOverItem would not
  // follow a free pointer.
  viewport()->setMouseTracking(true);
  verticalScrollBar()->setSingleStep(kSmallChange);
  TvgScrollBoxCtrl().DoOnScrollboxApplyResource(this);
  StartDrag = [this](QMimeData *AData, const QPixmap &APicture) { RunSystemDrag(AData, APicture); };
}

TvgVirtualListBox::~TvgVirtualListBox() {
  // The items outlive this body (the viewport frees them); none may reach a
  // node after it.
  for (TvgVirtualListBoxItem *item : fListBoxItems)
    item->fNode = nullptr;
}

PvgVirtualListNode TvgVirtualListBox::NewNode() {
  const size_t index = fNodes.size();
  // A block is added only when the index runs past the ones at hand. With one block, index 1023 is
  // its last slot and index 1024 gives 1024 / 1024 = 1, equal to the block count, so a second is
  // made. After a Clear, index 0 gives 0 and the first block is used again. Growing the outer
  // vector moves the block pointers, not the nodes, so node addresses hold.
  if (index / kNodeBlock == fNodeBlocks.size())
    fNodeBlocks.push_back(std::make_unique<TvgVirtualListNode[]>(kNodeBlock));
  PvgVirtualListNode node = &fNodeBlocks[index / kNodeBlock][index % kNodeBlock];
  *node = TvgVirtualListNode(); // a node of an earlier fill starts blank
  node->Index = uint32_t(index);
  fNodes.push_back(node);
  // The layout is only queued, so the caller can still set the height and style of the returned
  // node before control goes back to the event loop. If ContentHeight or RowTop is called in
  // between, the offsets are summed with the height the node has then, and a later height needs
  // another NodesChanged.
  NodesChanged();
  return node;
}

PvgVirtualListNode TvgVirtualListBox::GetNode(int AIndex) const {
  if (AIndex < 0 || AIndex >= int(fNodes.size()))
    return nullptr;
  return fNodes[size_t(AIndex)];
}

void TvgVirtualListBox::Clear() {
  // Holds back layout while items and nodes are taken apart. The matching EndUpdate lays out the
  // empty list at once, unless the caller has an update of its own open.
  BeginUpdate();
  for (TvgVirtualListBoxItem *item : fListBoxItems) {
    item->hide();
    item->setGeometry(0, 0, 0, 0);
    // The node's memory stays and NewNode hands the same address out again. An item still holding
    // it would look to ShowRow as if it already showed the new row, and OnFinalListBoxItemData
    // would be skipped.
    item->fNode = nullptr;
  }
  fNodes.clear();
  fSelectedNodes.clear();
  fNodeIndex = -1;
  // A kept anchor would let Enter open whatever row now stands there.
  fKeyNodeIndex = -1;
  // Both press records go too, so that a release or move arriving after the Clear does not act on
  // an item that by then shows a different row.
  fClickDownItem = nullptr;
  fFirstSelectedItem = nullptr;
  NodesChanged();
  EndUpdate();
}

void TvgVirtualListBox::NodesChanged() {
  fOffsetsDirty = true;
  fLastPositionY = kNoPosition;
  if (fLayoutQueued)
    return;
  // One queued layout for any number of changes; it dies with the list.
  fLayoutQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Lowered before the layout runs, so that a NodesChanged called from one of the owner's
        // events during the pass can queue another one.
        fLayoutQueued = false;
        UpdateVirtualItems();
      },
      Qt::QueuedConnection);
}

void TvgVirtualListBox::RebuildOffsets() {
  // One entry more than there are rows. Heights 20, 30 and 25 give 0, 20, 50, 75: the tops of the
  // three rows, then the total. An empty list gives the single entry 0, so back() is valid, and a
  // negative height counts as 0.
  fOffsets.resize(fNodes.size() + 1);
  double sum = 0;
  for (size_t i = 0; i < fNodes.size(); ++i) {
    fOffsets[i] = sum;
    sum += std::max(0.0, fNodes[i]->VirtualItemHeight);
  }
  fOffsets.back() = sum;
  fOffsetsDirty = false;
}

double TvgVirtualListBox::ContentHeight() const {
  // The offsets are a cache summed on demand, which is why a const method may rebuild them: the
  // nodes themselves do not change.
  if (fOffsetsDirty)
    const_cast<TvgVirtualListBox *>(this)->RebuildOffsets();
  return fOffsets.back();
}

double TvgVirtualListBox::RowTop(int AIndex) const {
  if (AIndex < 0 || AIndex >= NodeCount())
    return 0;
  // Called for its side effect: it brings the offsets up to date before one is read.
  ContentHeight();
  return fOffsets[size_t(AIndex)];
}

void TvgVirtualListBox::UpdateScrollRange() {
  QScrollBar *bar = verticalScrollBar();
  const int view = viewport()->height();
  bar->setPageStep(std::max(1, view));
  // The height is rounded up so the last fraction of a row can be scrolled to: content of 1000.4
  // in a view of 300 gives a maximum of 1001 - 300 = 701. Content that fits gives 0.
  bar->setRange(0, std::max(0, int(std::ceil(ContentHeight())) - view));
}

int TvgVirtualListBox::FirstRowReaching(double AContentY) const {
  // The first row whose bottom is below AContentY (a row that ends at the
  // top of the view shows nothing).
  const auto bottoms = fOffsets.begin() + 1;
  // With offsets 0, 20, 50, 75 the bottoms are 20, 50, 75. Position 19 finds row 0, position 20
  // finds row 1, and 75 or more gives 3, the row count, so the caller's loop does not start. The
  // offsets must be current, since nothing here rebuilds them.
  const auto it = std::upper_bound(bottoms, fOffsets.end(), AContentY);
  return int(it - bottoms);
}

// --- list: visual items ------------------------------------------------------

TvgVirtualListBoxItem *TvgVirtualListBox::GetVirtualItem(int AIndex) const {
  if (AIndex < 0 || AIndex >= fListBoxItems.size())
    return nullptr;
  return fListBoxItems[AIndex];
}

TvgVirtualListBoxItem *TvgVirtualListBox::ItemOfNode(PvgVirtualListNode ANode) const {
  // The hidden check matters: an item that scrolled out of view keeps its node, so more than one
  // item can hold the same node while one of them shows it.
  for (TvgVirtualListBoxItem *item : fListBoxItems)
    if (item->fNode == ANode && ANode != nullptr && !item->isHidden())
      return item;
  return nullptr;
}

TvgVirtualListBoxItem *TvgVirtualListBox::ItemAt(QPoint AViewPos) const {
  for (TvgVirtualListBoxItem *item : fListBoxItems)
    if (!item->isHidden() && item->fNode != nullptr && item->geometry().contains(AViewPos))
      return item;
  return nullptr;
}

TvgVirtualListBoxItem *TvgVirtualListBox::NewVirtualItem(const QString &AResourceName) {
  auto *item = new TvgVirtualListBoxItem(this);
  item->fResourceName = AResourceName;
  item->hide();
  fListBoxItems.append(item);
  if (!fCacheFirstItems.contains(AResourceName))
    fCacheFirstItems.insert(AResourceName, item);
  // The old tail is read and linked before it is replaced below. The other way round, the item
  // would be linked to itself and a pass would walk in a circle.
  if (TvgVirtualListBoxItem *last = fCacheLastItems.value(AResourceName))
    last->fNextCacheResourceListBoxItem = item;
  fCacheLastItems.insert(AResourceName, item);
  // Runs when the item is named and in its chain but has no node yet, so a handler must not read
  // Node() here.
  CallEvent(OnInitListBoxItem, item, nullptr);
  return item;
}

TvgVirtualListBoxItem *TvgVirtualListBox::PassItem(QHash<QString, TvgVirtualListBoxItem *> &APass,
                                                   const QString &AResourceName) {
  // APass holds, for each style, the item handed out last in this pass. For rows of styles A, B, A
  // the first two get the heads of their chains and the third gets the item after A's head, made
  // now if there is none.
  auto used = APass.find(AResourceName);
  TvgVirtualListBoxItem *item = nullptr;
  if (used == APass.end()) {
    item = fCacheFirstItems.value(AResourceName);
    if (item == nullptr)
      item = NewVirtualItem(AResourceName);
    APass.insert(AResourceName, item);
    return item;
  }
  item = used.value()->fNextCacheResourceListBoxItem;
  if (item == nullptr)
    item = NewVirtualItem(AResourceName);
  used.value() = item;
  return item;
}

void TvgVirtualListBox::CallEvent(const TListBoxItemEvent &AEvent, TvgVirtualListBoxItem *AItem,
                                  PvgVirtualListNode ANode) {
  if (AEvent)
    AEvent(AItem, ANode);
}

double TvgVirtualListBox::ItemWidth() const {
  return viewport()->width();
}

void TvgVirtualListBox::ShowRow(TvgVirtualListBoxItem *AItem, PvgVirtualListNode ANode,
                                double ATop) {
  if (AItem->fNode != ANode) {
    // Called before the node is swapped, so in the handler the item still refers to the node it
    // leaves.
    CallEvent(OnFinalListBoxItemData, AItem, AItem->fNode);
    AItem->fNode = ANode;
  }
  CallEvent(OnInitListBoxItemData, AItem, ANode);
  AItem->setGeometry(
      QRectF(AItem->Padding().left(), ATop, ItemWidth(), ANode->VirtualItemHeight).toRect());
  // Must follow setGeometry: the data event above may have shown the marker while the item still
  // had the size of its previous row.
  if (AItem->fStatusObject != nullptr && !AItem->fStatusObject->isHidden())
    AItem->PlaceStatusObject();
  AItem->show();
  AItem->update();
}

void TvgVirtualListBox::LayOutRows() {
  const double position = -verticalScrollBar()->value();
  const int viewHeight = viewport()->height();
  QHash<QString, TvgVirtualListBoxItem *> pass;
  QList<TvgVirtualListBoxItem *> shown;
  // Tops are turned into view coordinates by adding the negative scroll position. With rows of 20,
  // 30 and 25 scrolled by 30, row 1 comes first, at 20 - 30 = -10, and is partly cut off. A row
  // whose top equals the view height is already out of sight and ends the loop.
  for (int i = FirstRowReaching(-position); i < NodeCount(); ++i) {
    PvgVirtualListNode node = fNodes[size_t(i)];
    const double top = fOffsets[size_t(i)] + position;
    if (top >= viewHeight)
      break;
    TvgVirtualListBoxItem *item = PassItem(pass, node->ResourceName);
    ShowRow(item, node, top);
    shown.append(item);
  }
  for (TvgVirtualListBoxItem *item : fListBoxItems)
    if (!shown.contains(item) && !item->isHidden()) {
      // The item keeps its node while hidden. If the same row comes back to it, ShowRow sees no
      // change of node and sends no final event.
      item->hide();
      item->setGeometry(0, 0, 0, 0);
    }
  fLastPositionY = position;
  fLastViewHeight = viewHeight;
  fLastViewWidth = viewport()->width();
  RefreshHighlights();
}

void TvgVirtualListBox::ResizeVisibleItems() {
  for (TvgVirtualListBoxItem *item : fListBoxItems) {
    if (item->isHidden())
      continue;
    // Only the width changes here. Rows stay where they are and the owner's data event is not
    // sent, so children that depend on the width have to follow the item's own resize.
    item->resize(int(ItemWidth()), item->height());
    if (item->fStatusObject != nullptr && !item->fStatusObject->isHidden())
      item->PlaceStatusObject();
    if (item->fSelection != nullptr && item->fSelection->isVisible())
      item->fSelection->setGeometry(item->rect());
  }
  fLastViewWidth = viewport()->width();
}

void TvgVirtualListBox::UpdateVirtualItems() {
  // Scrolling and resizing also end here while an update is open. Nothing is lost, because
  // EndUpdate calls this method again and it compares against the last layout.
  if (fUpdateCount > 0)
    return;
  if (fOffsetsDirty) {
    RebuildOffsets();
    fLastPositionY = kNoPosition;
  }
  // Changing the range can clamp the scroll value or resize the view, and Qt then calls back into
  // this method through scrollContentsBy or resizeEvent. The offsets must therefore be rebuilt
  // first. The check below runs after such a nested call and finds its layout already recorded.
  UpdateScrollRange();
  if (-verticalScrollBar()->value() != fLastPositionY || viewport()->height() != fLastViewHeight)
    LayOutRows();
  else if (viewport()->width() != fLastViewWidth)
    ResizeVisibleItems();
}

void TvgVirtualListBox::scrollContentsBy(int, int) {
  UpdateVirtualItems();
}

void TvgVirtualListBox::resizeEvent(QResizeEvent *AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  UpdateVirtualItems();
}

void TvgVirtualListBox::showEvent(QShowEvent *AEvent) {
  QAbstractScrollArea::showEvent(AEvent);
  UpdateVirtualItems();
}

bool TvgVirtualListBox::viewportEvent(QEvent *AEvent) {
  if (AEvent->type() == QEvent::Paint) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
    return true;
  }
  if (AEvent->type() == QEvent::Leave)
    SetMouseOverItem(nullptr);
  return QAbstractScrollArea::viewportEvent(AEvent);
}

// --- list: selection ---------------------------------------------------------

void TvgVirtualListBox::SetSelectMode(PvgVirtualListNode ANode, TListNodeSelectMode AMode) {
  // An unselectable node cannot be given another mode through this method. A null node is let
  // through as a no-op, and SetNodeIndex relies on that when there is no current row.
  if (ANode == nullptr || ANode->SelectMode == selCannotBeSelected || ANode->SelectMode == AMode)
    return;
  if (AMode == selSelected)
    fSelectedNodes.append(ANode);
  else if (ANode->SelectMode == selSelected)
    fSelectedNodes.removeOne(ANode);
  ANode->SelectMode = AMode;
}

void TvgVirtualListBox::SelectAll() {
  for (PvgVirtualListNode node : fNodes)
    SetSelectMode(node, selSelected);
  RefreshHighlights();
}

void TvgVirtualListBox::ClearSelection() {
  // The modes are written directly because SetSelectMode would remove entries from the very list
  // this loop walks.
  for (PvgVirtualListNode node : fSelectedNodes)
    node->SelectMode = selCanBeSelected;
  fSelectedNodes.clear();
  RefreshHighlights();
}

void TvgVirtualListBox::SelectRange(PvgVirtualListNode ANode1, PvgVirtualListNode ANode2) {
  if (ANode1 == nullptr || ANode2 == nullptr)
    return;
  // Comes after the null check, so a missing end leaves the old selection standing.
  ClearSelection();
  if (ANode1 == ANode2) {
    SetSelectMode(ANode1, selSelected);
    fNodeIndex = fKeyNodeIndex = int(ANode1->Index);
  } else {
    // A range of several rows leaves the current row and the anchor in place, so repeated
    // Shift+clicks turn around the same row: with row 5 current, a click on 2 selects 2 to 5, and
    // a click on 8 then selects 5 to 8.
    const uint32_t first = std::min(ANode1->Index, ANode2->Index);
    const uint32_t last = std::max(ANode1->Index, ANode2->Index);
    for (uint32_t i = first; i <= last && i < fNodes.size(); ++i)
      SetSelectMode(fNodes[i], selSelected);
  }
  RefreshHighlights();
}

void TvgVirtualListBox::ScrollRowIntoView(int AIndex) {
  PvgVirtualListNode node = GetNode(AIndex);
  if (node == nullptr)
    return;
  // Rows may have been added since the last layout. Against the old, shorter range the bar would
  // clamp the value set below.
  UpdateScrollRange();
  QScrollBar *bar = verticalScrollBar();
  // The view moves by the least that is needed. In a view of 300 at position 0, a row from 500 to
  // 540 scrolls to 540 - 300 = 240 and sits at the bottom edge. A row already in full view moves
  // nothing.
  const double top = RowTop(AIndex);
  const double bottom = top + node->VirtualItemHeight;
  const int view = viewport()->height();
  if (top < bar->value())
    bar->setValue(int(std::floor(top)));
  else if (bottom > bar->value() + view)
    bar->setValue(int(std::ceil(bottom)) - view);
}

void TvgVirtualListBox::SetNodeIndex(int AValue) {
  if (GetNode(AValue) == nullptr)
    AValue = -1;
  // Setting the current index again reselects its row but does not report it. Rows selected before
  // stay selected, so a caller that wants this row alone clears the selection first, as
  // HandleArrow does.
  const bool changed = AValue != fNodeIndex;
  if (changed) {
    fNodeIndex = fKeyNodeIndex = AValue;
    ScrollRowIntoView(AValue);
  }
  PvgVirtualListNode node = GetNode(AValue);
  SetSelectMode(node, selSelected);
  RefreshHighlights();
  if (changed)
    ChangeTo(node);
}

void TvgVirtualListBox::ChangeTo(PvgVirtualListNode ANode) {
  if (OnChange)
    OnChange(ANode);
}

void TvgVirtualListBox::RefreshHighlights() {
  for (qsizetype i = fListBoxItems.size() - 1; i >= 0; --i)
    fListBoxItems[i]->RefreshHighlight();
}

void TvgVirtualListBox::BeginUpdate() {
  ++fUpdateCount;
}

void TvgVirtualListBox::EndUpdate() {
  // Updates nest, and only the outermost end refreshes. An end without a begin is ignored instead
  // of taking the count below zero.
  if (fUpdateCount == 0 || --fUpdateCount > 0)
    return;
  RefreshHighlights();
  UpdateVirtualItems();
}

// --- list: mouse -------------------------------------------------------------

void TvgVirtualListBox::mousePressEvent(QMouseEvent *AEvent) {
  const Qt::MouseButton button = AEvent->button();
  if (button != Qt::LeftButton && button != Qt::RightButton)
    return;
  setFocus(Qt::MouseFocusReason);
  fDownPos = AEvent->position().toPoint();
  fPressed = true;
  fDragging = false;
  TvgVirtualListBoxItem *item = ItemAt(fDownPos);
  fClickDownItem = item;
  if (item == nullptr)
    return;
  PvgVirtualListNode node = item->fNode;
  const Qt::KeyboardModifiers modifiers = AEvent->modifiers();
  const bool plain = !(modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
  // A plain left press on a selected row changes nothing yet when MultiSelect is on, since it may
  // begin a drag of the whole selection. The release reduces the selection to this row if no drag
  // came of it.
  fClickOnSelected = button == Qt::LeftButton && plain && node->SelectMode == selSelected;
  if (!MultiSelect) {
    SelectRange(node, node);
    return;
  }
  if (modifiers & Qt::ControlModifier) {
    // Ctrl toggles the one row and moves neither the current row nor the anchor, so a later
    // Shift+click still extends from the earlier current row.
    SetSelectMode(node, node->SelectMode == selSelected ? selCanBeSelected : selSelected);
    RefreshHighlights();
  } else if (modifiers & Qt::ShiftModifier) {
    SelectRange(Selected(), node);
  } else if (!fClickOnSelected && !(button == Qt::RightButton && node->SelectMode == selSelected)) {
    // A right press on a selected row does not get here, so the whole selection is still there for
    // whatever the owner does on the release.
    SelectRange(node, node);
    ChangeTo(node);
  }
  fFirstSelectedItem = item;
}

void TvgVirtualListBox::mouseMoveEvent(QMouseEvent *AEvent) {
  const QPoint at = AEvent->position().toPoint();
  SetMouseOverItem(ItemAt(at));
  const QPoint moved = at - fDownPos;
  if (!AllowDrag || !fPressed || fDragging || fClickDownItem.isNull() ||
      !(AEvent->buttons() & (Qt::LeftButton | Qt::RightButton)) ||
      (std::abs(moved.x()) <= kDragDistance && std::abs(moved.y()) <= kDragDistance))
    return;
  BeginDrag(fClickDownItem, AEvent->modifiers());
}

void TvgVirtualListBox::SetMouseOverItem(TvgVirtualListBoxItem *AItem) {
  if (AItem == fMouseOverItem)
    return;
  TvgVirtualListBoxItem *previous = fMouseOverItem;
  fMouseOverItem = AItem;
  if (OnMouseOverItem)
    OnMouseOverItem(previous, AItem);
}

void TvgVirtualListBox::BeginDrag(TvgVirtualListBoxItem *AItem, Qt::KeyboardModifiers AModifiers) {
  PvgVirtualListNode node = AItem->fNode;
  if (node == nullptr)
    return;
  if (!MultiSelect)
    SelectRange(node, node);
  else if (AModifiers & Qt::ControlModifier)
    AItem->SetIsSelected(true);
  else if (node->SelectMode != selSelected)
    SelectRange(node, node);
  QMimeData *data = OnDragData ? OnDragData(AItem) : nullptr;
  // The list owns the data until StartDrag takes it, so data without a runner is freed here.
  if (data == nullptr || !StartDrag) {
    delete data;
    return;
  }
  fDragging = true;
  // Cancels the reduction to one row that the release would otherwise make, so the dragged rows
  // stay selected.
  fClickOnSelected = false;
  StartDrag(data, AItem->grab());
}

void TvgVirtualListBox::RunSystemDrag(QMimeData *AData, const QPixmap &APicture) {
  auto *drag = new QDrag(this);
  drag->setMimeData(AData);
  drag->setPixmap(APicture);
  // The window system runs a drag in an event loop of its own: it starts
  // after the mouse handler has returned, and the list may be gone when it
  // ends.
  QPointer<QDrag> guard(drag);
  QPointer<TvgVirtualListBox> self(this);
  QMetaObject::invokeMethod(
      drag,
      [guard, self] {
        guard->exec(Qt::MoveAction | Qt::CopyAction);
        // A system drag can swallow the button release, so the press state is ended here as well.
        // Both pointers are checked because exec runs other events, and the drag, a child of the
        // list, goes with it.
        if (self)
          self->fDragging = self->fPressed = false;
        if (guard)
          guard->deleteLater();
      },
      Qt::QueuedConnection);
}

void TvgVirtualListBox::mouseReleaseEvent(QMouseEvent *AEvent) {
  // The owner hears of the release before the selection is reduced below, so its handler still
  // sees all selected rows. It may also clear the list, which is why the node is tested
  // afterwards.
  if (OnMouseUp)
    OnMouseUp(AEvent->button(), AEvent->position().toPoint());
  if (fClickOnSelected && fFirstSelectedItem && fFirstSelectedItem->fNode != nullptr) {
    // The row pressed inside a selection becomes the only one; the owner
    // hears of it like of any other new current row.
    const int before = fNodeIndex;
    PvgVirtualListNode node = fFirstSelectedItem->fNode;
    SelectRange(node, node);
    if (fNodeIndex != before)
      ChangeTo(node);
  }
  fPressed = false;
  fClickOnSelected = false;
  fFirstSelectedItem = nullptr;
  fDragging = false;
}

void TvgVirtualListBox::mouseDoubleClickEvent(QMouseEvent *AEvent) {
  // Qt sends this event in place of the second press, so the selection stays as the first click
  // left it. A double click below the last row is not reported.
  if (AEvent->button() == Qt::LeftButton && ItemAt(AEvent->position().toPoint()) && OnDblClick)
    OnDblClick();
}

void TvgVirtualListBox::wheelEvent(QWheelEvent *AEvent) {
  const int delta = AEvent->angleDelta().y();
  if (OnMouseWheel && OnMouseWheel(delta, AEvent->position().toPoint())) {
    AEvent->accept();
    return;
  }
  QScrollBar *bar = verticalScrollBar();
  // With nothing to scroll, the event is left to the parent widget.
  if (bar->maximum() <= 0) {
    AEvent->ignore();
    return;
  }
  // Touchpads send many small turns; they add up to the notches of a wheel.
  fWheelRemainder += double(delta) * SmallChange() * WheelRows / kWheelNotch;
  // The cast drops the fraction and the next line keeps it for later. With a step of 20, a notch
  // of 120 gives 120 * 20 * 3 / 120 = 60 pixels. A touchpad turn of 5 gives 2.5: 2 are scrolled,
  // 0.5 stays, and the next turn of 5 makes 3. Turns the other way work alike with negative
  // values.
  const int pixels = int(fWheelRemainder);
  fWheelRemainder -= pixels;
  if (pixels != 0)
    bar->setValue(bar->value() - pixels);
  AEvent->accept();
}

double TvgVirtualListBox::SmallChange() const {
  return OnGetSmallChange ? OnGetSmallChange() : verticalScrollBar()->singleStep();
}

// --- list: keys --------------------------------------------------------------

void TvgVirtualListBox::HandleArrow(QKeyEvent *AEvent, int AStep) {
  const int target = fKeyNodeIndex + AStep;
  if (MultiSelect && (AEvent->modifiers() & Qt::ShiftModifier)) {
    // Moving the anchor back towards the current row gives up rows, moving it away adds them. With
    // row 5 current and the anchor at 7, Shift+Up deselects 7 and leaves the anchor at 6. Once the
    // anchor is back at 5, Shift+Up selects 4. The current row stays 5 throughout and OnChange is
    // not called.
    const bool shrinking = AStep < 0 ? fKeyNodeIndex > fNodeIndex : fKeyNodeIndex < fNodeIndex;
    if (shrinking) {
      SetSelectMode(GetNode(fKeyNodeIndex), selCanBeSelected);
      fKeyNodeIndex = target;
    } else if (GetNode(target) != nullptr) {
      SetSelectMode(GetNode(target), selSelected);
      fKeyNodeIndex = target;
    }
    RefreshHighlights();
    return;
  }
  // At either end of the list a plain arrow keeps the selection as it is. With no anchor (-1),
  // Down goes to row 0 and Up does nothing.
  if (GetNode(target) == nullptr)
    return;
  ClearSelection();
  SetNodeIndex(target);
}

void TvgVirtualListBox::keyPressEvent(QKeyEvent *AEvent) {
  if (fNodes.empty()) {
    AEvent->ignore();
    return;
  }
  const int key = AEvent->key();
  // The modifiers are compared as a whole, so Ctrl+Shift+A is not taken here. Enter, handled next,
  // makes the anchor row current after Shift+arrows have moved it away, and the extended selection
  // stays.
  if (MultiSelect && key == Qt::Key_A && AEvent->modifiers() == Qt::ControlModifier) {
    SelectAll();
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // One report of the new row (the row itself is what the owner reads).
    if (fKeyNodeIndex != fNodeIndex && GetNode(fKeyNodeIndex) != nullptr)
      SetNodeIndex(fKeyNodeIndex);
  } else if (key == Qt::Key_Up) {
    HandleArrow(AEvent, -1);
  } else if (key == Qt::Key_Down) {
    HandleArrow(AEvent, +1);
  } else {
    // Keys the list has no use for go on to the window (its shortcuts).
    AEvent->ignore();
    return;
  }
  AEvent->accept();
}

void TvgVirtualListBox::keyReleaseEvent(QKeyEvent *AEvent) {
  if (OnKeyUp)
    OnKeyUp(AEvent->key(), AEvent->modifiers());
  QAbstractScrollArea::keyReleaseEvent(AEvent);
}
