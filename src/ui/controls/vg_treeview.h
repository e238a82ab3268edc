// The tree of the main window's navigation: headers, fixed items and the
// account's categories, drawn by the tree itself.
//
// Items are light objects, not widgets: the tree lays the shown rows out
// (an item is shown when every ancestor is expanded) and paints them, so a
// tree of thousands of categories costs one widget.  An item may carry one
// widget of its own (RightWidget, such as a header's button), which the tree
// places at the right end of the item's row.
//
// Ideas a reader needs:
//   1. An item belongs to its parent item, or to the tree for the top level
//      (Qt parenthood); AddObject takes it over (moving it when it already
//      sits in the same tree, selection kept), RemoveObject gives it back
//      to the caller, and deleting an item takes it out of the tree first.
//      The tree's Selected and edit state follow items that go.
//   2. The tree never moves items on a drop by itself: it asks its owner
//      (OnDragOver, OnDragChange) and the owner moves what it wants.  A drag
//      that starts on an item carries the item only inside this process
//      (the tree remembers it through a guard); drags from elsewhere are
//      judged by their data alone.
//   3. Inline editing: EnterEditMode opens a line edit over the selected
//      item when its CanEdit is set; Enter ends it through OnTextChange
//      (which may refuse the text), Esc or LeaveEditMode ends it without a
//      change.  OnBeforeEdit may raise the edit box's length limit.
//   4. Looks come from the owner's hooks and the style registry's bitmaps:
//      the tree paints the caption, the count text (StaticText), the icon
//      (BitmapName, HotBitmapName when selected), the fold mark of an item
//      that has items (folded or open) and the selected row.
//
// UI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPointer>

#include <functional>
#include <vector>

class QLineEdit;
class QMimeData;
class TvgTreeView;

class TvgTreeViewItem : public QObject {
public:
  TvgTreeViewItem();
  ~TvgTreeViewItem() override;

  // --- place in the tree ----------------------------------------------------
  // The parent item; nullptr at the top level and outside a tree.
  TvgTreeViewItem *ParentItem() const;
  TvgTreeView *TreeView() const;
  int Count() const { return int(fItems.size()); }
  TvgTreeViewItem *Item(int AIndex) const;
  int Index() const; // among the parent's items; -1 when not in a tree
  int Level() const; // 0 at the top level
  // Appends AItem (taken from wherever it was).
  void AddObject(TvgTreeViewItem *AItem);
  // Takes AItem out of this item; the caller owns it afterwards.
  void RemoveObject(TvgTreeViewItem *AItem);
  // Takes the item out of its parent item or the tree (see RemoveObject).
  void TakeOut();
  // Moves the item to position AIndex among its siblings (clamped).
  void SetIndex(int AIndex);
  bool IsAncestorOf(const TvgTreeViewItem *AItem) const;

  // --- state ------------------------------------------------------------------
  QString Text() const { return fText; }
  void SetText(const QString &AValue);
  bool IsExpanded() const { return fIsExpanded; }
  void SetIsExpanded(bool AValue);
  bool IsSelected() const;
  void SetIsSelected(bool AValue);
  bool CanEdit = true;
  void *TagObject = nullptr; // the owner's data (not owned)

  // --- looks ------------------------------------------------------------------
  double Height() const { return fHeight; }
  void SetHeight(double AValue);
  double Width = 0; // 0: the tree's width
  QMarginsF Padding;
  QFont Font;
  QString StyleLookup;
  bool IsHeader = false;  // drawn as a section header
  QColor TextColor;       // caption when not selected; invalid: the tree's
  QColor StaticTextColor; // count text when not selected; invalid: the tree's
  QColor SelectedTextColor = QColor(0xFFFFFFFF);
  QWidget *RightWidget() const { return fRightWidget; }
  void SetRightWidget(QWidget *AWidget); // placed by the tree, owned by it
  // Style and paint hooks.
  std::function<void(TvgTreeViewItem *AItem)> OnApplyResource;
  std::function<void(TvgTreeViewItem *AItem)> OnBeforePaint;
  // Runs OnApplyResource and repaints.
  void ApplyStyle();

protected:
  void Changed();

private:
  friend class TvgTreeView;
  void SetTree(TvgTreeView *ATree);

  bool fIsRoot = false; // the tree's own holder of the top level
  TvgTreeViewItem *fParentItem = nullptr;
  TvgTreeView *fTree = nullptr;
  std::vector<TvgTreeViewItem *> fItems;
  QString fText;
  bool fIsExpanded = false;
  double fHeight = 22;
  QPointer<QWidget> fRightWidget;
};

// An item with an icon and a count text after its caption.
class TvgImageTreeItem : public TvgTreeViewItem {
public:
  QString BitmapName;
  QString HotBitmapName; // shown while selected
  bool IconVisible = true;
  bool SelectedColorSwitch = false; // caption turns SelectedTextColor when selected
  QString StaticText() const { return fStaticText; }
  void SetStaticText(const QString &AValue);

private:
  QString fStaticText;
};

class TvgTreeView : public QAbstractScrollArea {
public:
  explicit TvgTreeView(QWidget *AParent = nullptr);
  ~TvgTreeView() override;

  // --- items --------------------------------------------------------------------
  int Count() const { return fRoot.Count(); }
  TvgTreeViewItem *Item(int AIndex) const { return fRoot.Item(AIndex); }
  void AddObject(TvgTreeViewItem *AItem) { fRoot.AddObject(AItem); }
  void RemoveObject(TvgTreeViewItem *AItem) { fRoot.RemoveObject(AItem); }
  // Every shown row, top to bottom.
  std::vector<TvgTreeViewItem *> ShownItems() const;
  TvgTreeViewItem *ItemByPoint(QPoint AViewPos) const;
  // The row of a shown item in viewport coordinates (empty when hidden).
  QRectF ItemRect(const TvgTreeViewItem *AItem) const;
  // Whether AViewPos (viewport coordinates) is on AItem's fold mark.
  bool IsOnFoldMark(const TvgTreeViewItem *AItem, QPointF AViewPos) const;
  bool IsVScrollBarVisible() const;

  // --- selection and editing ----------------------------------------------------
  TvgTreeViewItem *Selected() const { return fSelected; }
  // Selects AItem (nullptr: none), unless OnCanSelect refuses; calls
  // OnChange when the selection changed.
  void SetSelected(TvgTreeViewItem *AItem);
  bool IsEditMode() const;
  void EnterEditMode();
  void LeaveEditMode();
  QLineEdit *EditBox() const; // the open edit box, or nullptr
  int ItemTextMaxLength = 20;
  bool CanEdit = true;
  bool CanClickEdit = false;
  bool AllowDrag = false;

  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();
  bool IsUpdating() const { return fUpdateCount > 0; }
  // Runs OnApplyResource (the tree's style hook) and repaints.
  void ApplyStyle();
  // Lays the rows out again and repaints (items call it when they change).
  void ItemsChanged();

  // --- events --------------------------------------------------------------------
  std::function<void(TvgTreeView *ATree)> OnApplyResource;
  std::function<void(TvgTreeViewItem *AItem)> OnChange;
  // Whether AItem may be selected; a press on an item refused here toggles
  // its expansion instead (section headers).
  std::function<bool(TvgTreeViewItem *AItem)> OnCanSelect;
  // A left click (press and release) on AItem (nullptr: no item).
  std::function<void(TvgTreeViewItem *AItem)> OnClick;
  std::function<void()> OnDblClick;
  std::function<void(Qt::MouseButton AButton, QPoint AViewPos)> OnMouseUp;
  std::function<void(TvgTreeViewItem *AItem)> OnMouseOverItem; // nullptr: none
  std::function<void()> OnMouseLeave;
  std::function<void(int AKey, Qt::KeyboardModifiers AModifiers)> OnKeyUp;
  std::function<double()> OnGetSmallChange;
  // End of an inline edit: ANewText may be changed; AAllow false keeps the
  // old text.
  std::function<void(TvgTreeViewItem *AItem, const QString &AOldText, QString &ANewText,
                     bool &AAllow)>
      OnTextChange;
  std::function<void(TvgTreeViewItem *AItem, QLineEdit *AEditBox)> OnBeforeEdit;
  // Drags: ASource is the dragged item of this tree (nullptr for data from
  // elsewhere), ADest the item under the point.
  std::function<void(const QMimeData *AData, TvgTreeViewItem *ASource, TvgTreeViewItem *ADest,
                     bool &AAccept)>
      OnDragOver;
  std::function<void(const QMimeData *AData, TvgTreeViewItem *ASource, TvgTreeViewItem *ADest,
                     bool &AAllow)>
      OnDragChange;
  // Runs a drag that starts from an item (the default: the window system's
  // drag, started after the mouse handler returned).  Tests replace it.
  std::function<void(QMimeData *AData)> StartDrag;
  // The data type of a drag of this tree's items.
  static const char *ItemMimeType;
  // The item being dragged from this tree, or nullptr.
  TvgTreeViewItem *DragItem() const { return fDragItem; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void scrollContentsBy(int ADx, int ADy) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void keyReleaseEvent(QKeyEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void dragEnterEvent(QDragEnterEvent *AEvent) override;
  void dragMoveEvent(QDragMoveEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;

private:
  friend class TvgTreeViewItem;
  void ItemGoing(TvgTreeViewItem *AItem);
  void Relayout();
  void PaintItem(QPainter &APainter, TvgTreeViewItem *AItem, const QRectF &ARect);
  void PaintFoldMark(QPainter &APainter, TvgTreeViewItem *AItem, const QRectF &ARow,
                     bool ASelected);
  void FinishEdit(bool AAccept);
  void PlaceEditBox();
  void RunSystemDrag(QMimeData *AData);
  bool JudgeDrag(const QMimeData *AData, QPoint AViewPos, bool ADrop);

  TvgTreeViewItem fRoot;
  TvgTreeViewItem *fSelected = nullptr;
  QPointer<TvgTreeViewItem> fDragItem;
  QPointer<TvgTreeViewItem> fEditItem;
  QPointer<QLineEdit> fEditBox;
  TvgTreeViewItem *fHotItem = nullptr;
  int fUpdateCount = 0;
  bool fLayoutDirty = true;
  std::vector<std::pair<TvgTreeViewItem *, double>> fRows; // shown items, top in content
  double fContentHeight = 0;
  std::vector<QPointer<QWidget>> fPlacedWidgets; // right widgets shown now
  QPoint fDownPos;
  QPointer<TvgTreeViewItem> fDownItem;
  bool fPressed = false;
};
