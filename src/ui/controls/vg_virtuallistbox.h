// The list box of the note list: thousands of rows held as small plain
// records (nodes), drawn by only as many widgets (visual items) as fit in the
// view, reused as the list scrolls.
//
// Nodes and items:
//   1. The list owns its nodes; their addresses stay valid until Clear or the
//      list's end.  Nodes are made in blocks that Clear keeps: a list
//      rebuilt again and again (every category change, every search) makes
//      its rows in memory it already has.  A node names the style its row
//      is drawn with (ResourceName); items are cached per style and never freed while the
//      list lives.  For each style the items form a chain, oldest first
//      (FirstItemOf -> NextCacheItem -> ... -> the newest), and a layout pass
//      hands out the chain's items in order to the visible rows of that style,
//      making a new item only when the chain runs out.  So the number of items
//      of a style is the largest number of its rows that were ever visible at
//      once, whatever the number of nodes.
//   2. The owner fills items through three events, which it assigns before it
//      adds nodes: OnInitListBoxItem once in an item's life (build its
//      children), OnInitListBoxItemData on every layout pass for every visible
//      row, OnFinalListBoxItemData when an item leaves a node for another one
//      (with the node it leaves; nullptr for a new item).  An unassigned event
//      is skipped.
//   3. A layout pass (UpdateVirtualItems) runs when the scroll position, the
//      view's height or the nodes changed, and only then; a change of width
//      only resizes the visible items.  It starts at the first row that
//      reaches into the view (found in the running sum of the row heights)
//      and stops at the first row below it, so its cost is the number of
//      visible rows.
//
// Selection works on nodes: SetSelectMode is the one place a node's mode
// changes, and keeps the selected list (in the order of selection).
// NodeIndex is the current row; the keyboard anchor (KeyNodeIndex) is where
// Shift+arrows extend a range from.  OnChange reports a new current row.
//
// Items and their children never take the mouse: every press, move and
// wheel event reaches the list, which finds the item under the point.  The
// highlight of a selected row (the list's selection brushes) lies over the
// item's own background and under the owner's children.
#pragma once

#include "ui/controls/tvgobjects.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;

enum TListNodeSelectMode : uint8_t { selCanBeSelected, selSelected, selCannotBeSelected };

struct TvgVirtualListNode {
  uint32_t Index = 0;           // position in the node list, set by NewNode
  uint32_t VirtualItemType = 0; // the owner's kind of row
  TListNodeSelectMode SelectMode = selCanBeSelected;
  void *VirtualItemObject = nullptr; // the owner's data for the row (not owned)
  double VirtualItemHeight = 0;
  double VirtualItemWidth = 0; // not used by the list
  QString ResourceName;        // style of the row's item
  QString NoteText;            // free text for the owner
};
using PvgVirtualListNode = TvgVirtualListNode *;

class TvgVirtualListBox;

class TvgVirtualListBoxItem : public TvgVisualObject {
public:
  explicit TvgVirtualListBoxItem(TvgVirtualListBox *AList);

  PvgVirtualListNode Node() const { return fNode; }
  // The style the item was made for (empty until its first row).
  const QString &ResourceName() const { return fResourceName; }
  TvgVirtualListBoxItem *NextCacheItem() const { return fNextCacheResourceListBoxItem; }

  // True exactly when the item shows a selected node.
  bool IsSelected() const;
  // Selects or deselects the item's node as a click on it would; nothing
  // without a node, and an unselectable node stays as it is.
  void SetIsSelected(bool AValue);

  // The owner's small marker in the bottom-right corner (owned by the item
  // once set).
  TvgRectangle *StatusObject() const { return fStatusObject; }
  void SetStatusObject(TvgRectangle *AObject);
  void ShowStatusObject();
  void HideStatusObject();

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  friend class TvgVirtualListBox;
  void PlaceStatusObject();
  // Shows or hides the item's copy of the list's selection highlight.
  void RefreshHighlight();

  TvgVirtualListBox *fList;
  PvgVirtualListNode fNode = nullptr;
  QString fResourceName;
  TvgVirtualListBoxItem *fNextCacheResourceListBoxItem = nullptr;
  TvgVisualObject *fSelection = nullptr;
  TvgRectangle *fStatusObject = nullptr;
};

using TListBoxItemEvent =
    std::function<void(TvgVirtualListBoxItem *AItem, PvgVirtualListNode AItemNode)>;

class TvgVirtualListBox : public QAbstractScrollArea {
public:
  explicit TvgVirtualListBox(QWidget *AParent = nullptr);
  ~TvgVirtualListBox() override;

  // --- nodes ----------------------------------------------------------------
  PvgVirtualListNode NewNode();
  int NodeCount() const { return int(fNodes.size()); }
  PvgVirtualListNode GetNode(int AIndex) const;
  // Drops every node (visual items stay cached, hidden); no current row, no
  // anchor, no selection.
  void Clear();
  // Tells the list that node heights or styles changed outside NewNode.
  void NodesChanged();

  // --- visual items ---------------------------------------------------------
  int VirtualItemCount() const { return int(fListBoxItems.size()); }
  TvgVirtualListBoxItem *GetVirtualItem(int AIndex) const;
  const QList<TvgVirtualListBoxItem *> &ListBoxItems() const { return fListBoxItems; }
  TvgVirtualListBoxItem *FirstItemOf(const QString &AResourceName) const {
    return fCacheFirstItems.value(AResourceName);
  }
  // The visible item showing ANode, or nullptr.
  TvgVirtualListBoxItem *ItemOfNode(PvgVirtualListNode ANode) const;
  // The visible item at a point of the view, or nullptr.
  TvgVirtualListBoxItem *ItemAt(QPoint AViewPos) const;
  // Places the visual items for the current scroll position (see the head
  // of this file); does nothing when nothing changed.
  void UpdateVirtualItems();
  // Sum of every row's height.
  double ContentHeight() const;
  // Top of the row of a node index in content coordinates; 0 out of range.
  double RowTop(int AIndex) const;

  // --- selection ------------------------------------------------------------
  bool MultiSelect = false;
  bool AllowDrag = false;
  void SetSelectMode(PvgVirtualListNode ANode, TListNodeSelectMode AMode);
  const QList<PvgVirtualListNode> &SelectedNodes() const { return fSelectedNodes; }
  int SelectedCount() const { return int(fSelectedNodes.size()); }
  PvgVirtualListNode Selected() const { return GetNode(fNodeIndex); }
  int NodeIndex() const { return fNodeIndex; }
  // Makes a row current: scrolls it into view, selects it, calls OnChange
  // when the index changed.  Out-of-range values mean "no current row".
  void SetNodeIndex(int AValue);
  int KeyNodeIndex() const { return fKeyNodeIndex; }
  void SelectAll();
  void ClearSelection();
  // Selects the rows from the first of the two met in list order to the
  // second; one node alone also becomes current and the anchor (directly).
  void SelectRange(PvgVirtualListNode ANode1, PvgVirtualListNode ANode2);
  void BeginUpdate();
  void EndUpdate();
  bool IsUpdating() const { return fUpdateCount > 0; }

  // --- events ---------------------------------------------------------------
  TListBoxItemEvent OnInitListBoxItem;
  TListBoxItemEvent OnInitListBoxItemData;
  TListBoxItemEvent OnFinalListBoxItemData;
  // A new current row (or nullptr).
  std::function<void(PvgVirtualListNode ANode)> OnChange;
  // The item under the pointer changed; ANew is nullptr once the pointer
  // left the list, a drag that carried it away included.
  std::function<void(TvgVirtualListBoxItem *APrevious, TvgVirtualListBoxItem *ANew)>
      OnMouseOverItem;
  // Asked first for a wheel turn; true when it handled it.
  std::function<bool(int ADelta, QPoint AViewPos)> OnMouseWheel;
  // The data of a drag that starts from an item (ids, never pointers), or
  // nullptr for no drag.
  std::function<QMimeData *(TvgVirtualListBoxItem *AItem)> OnDragData;
  // Runs the drag (and takes the data); the default hands it to the window
  // system once the mouse handler has returned.
  std::function<void(QMimeData *AData, const QPixmap &APicture)> StartDrag;
  std::function<void(Qt::MouseButton AButton, QPoint AViewPos)> OnMouseUp;
  std::function<void()> OnDblClick;
  std::function<void(int AKey, Qt::KeyboardModifiers AModifiers)> OnKeyUp;
  // The scroll step of one wheel row; the bar's single step when unset.
  std::function<double()> OnGetSmallChange;
  double SmallChange() const;

  // Where the list's highlight copies and its row styles come from.
  QString SelectionStyle = QStringLiteral("brNoteListSelection");
  QString SelectionFlagStyle = QStringLiteral("brNoteListSelectionFlag");

  // Rows a wheel notch scrolls (by the bar's single step).
  static constexpr int WheelRows = 3;

protected:
  void scrollContentsBy(int ADx, int ADy) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  bool viewportEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void keyReleaseEvent(QKeyEvent *AEvent) override;

private:
  friend class TvgVirtualListBoxItem;
  TvgVirtualListBoxItem *NewVirtualItem(const QString &AResourceName);
  // The next item of a style for this pass (see the head of this file).
  TvgVirtualListBoxItem *PassItem(QHash<QString, TvgVirtualListBoxItem *> &APass,
                                  const QString &AResourceName);
  void ShowRow(TvgVirtualListBoxItem *AItem, PvgVirtualListNode ANode, double ATop);
  void LayOutRows();
  void ResizeVisibleItems();
  void RebuildOffsets();
  void UpdateScrollRange();
  int FirstRowReaching(double AContentY) const;
  void ScrollRowIntoView(int AIndex);
  void RefreshHighlights();
  void CallEvent(const TListBoxItemEvent &AEvent, TvgVirtualListBoxItem *AItem,
                 PvgVirtualListNode ANode);
  void ChangeTo(PvgVirtualListNode ANode);
  double ItemWidth() const;
  // The item under the pointer changed (nullptr: none); tells OnMouseOverItem.
  void SetMouseOverItem(TvgVirtualListBoxItem *AItem);
  void HandleArrow(QKeyEvent *AEvent, int AStep);
  void BeginDrag(TvgVirtualListBoxItem *AItem, Qt::KeyboardModifiers AModifiers);
  void RunSystemDrag(QMimeData *AData, const QPixmap &APicture);

  std::vector<std::unique_ptr<TvgVirtualListNode[]>> fNodeBlocks;
  std::vector<PvgVirtualListNode> fNodes; // the rows in order, in fNodeBlocks
  std::vector<double> fOffsets;           // fOffsets[i]: top of row i; back(): the sum
  bool fOffsetsDirty = true;
  bool fLayoutQueued = false;
  QList<PvgVirtualListNode> fSelectedNodes;
  QList<TvgVirtualListBoxItem *> fListBoxItems;
  QHash<QString, TvgVirtualListBoxItem *> fCacheFirstItems;
  QHash<QString, TvgVirtualListBoxItem *> fCacheLastItems;
  int fNodeIndex = -1;
  int fKeyNodeIndex = -1;
  int fUpdateCount = 0;
  // The layout the items were last placed for.
  static constexpr double kNoPosition = -5000;
  double fLastPositionY = kNoPosition;
  int fLastViewHeight = -1;
  int fLastViewWidth = -1;
  // Mouse state between press, move and release.
  QPointer<TvgVirtualListBoxItem> fClickDownItem;
  QPointer<TvgVirtualListBoxItem> fFirstSelectedItem;
  QPointer<TvgVirtualListBoxItem> fMouseOverItem;
  QPoint fDownPos;
  bool fPressed = false;
  bool fDragging = false;
  bool fClickOnSelected = false;
  double fWheelRemainder = 0; // pixels of wheel turns not yet scrolled
};
