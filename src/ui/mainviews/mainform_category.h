// The view controller of the main window's navigation tree: binds the
// category tree model (TQVUIMain_Category) to the tree control.
//
// It builds the fixed items of the tree (into the window's record), fills
// the model's view callbacks and clears them when it goes, binds tree items
// to UI nodes (a bound item carries its node in TagObject, the node its item
// in VisualTreeItemObject) and keeps captions, icons and counts current,
// turns selection, clicks, keys and inline renames into model calls, shows
// a category's context menu and carries out drops of categories and notes
// onto the tree.
//
// Ideas a reader needs:
//   1. Lifetime.  The window makes the controller after the main model and
//      frees it before; the model is held through the record's guard and a
//      controller whose model went does nothing.  The slow-double-click
//      rename check (200 ms) is a task of the application's timer that
//      holds the controller through a guard and is ended when the
//      controller goes, so it never reaches a controller that is gone.
//   2. Messages to the window and the command window carry codes and local
//      ids, never addresses.
//   3. Drops.  A drag of a category carries the tree item (inside the
//      tree); a drag of notes from the list carries the notes' local ids
//      (NoteIdsMimeType).  The drop checks again everything the drag-over
//      checked, since the two arrive separately.  Notes dropped on the
//      trash are deleted only after the same question a delete from the
//      list asks; only an explicit yes deletes.
//   4. No handler pumps events: the rename is started by the tree's own
//      edit mode, and the window's focus command is posted.
//
// UI thread only.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/model/qvbase_classtype.h"
#include "ui/mainviews/tuimaindata.h"

#include <QColor>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class QLineEdit;
class QMimeData;
class TQVBaseQuivetUser;
class TQVUIMain_Category;
class TQVUIMain_NoteList;
class TvgTreeView;
class TvgTreeViewItem;
class TvgImageTreeItem;

class TMainForm_CategoryCtrl : public QObject {
public:
  // The mime type of a drag of notes from the note list: their local ids as
  // decimal text, comma-separated.
  static const char *NoteIdsMimeType;
  static constexpr int32_t RenameDelayMs = 200;
  static constexpr int32_t RenameMaxLength = 100;

  TMainForm_CategoryCtrl(TQVBaseApp *App, TQVBaseQuivetUser *AUser, PUIMainData AMainData,
                         TvgTreeView *ACategoryTree);
  ~TMainForm_CategoryCtrl() override;

  // --- items ------------------------------------------------------------------
  TvgTreeViewItem *CreateHeaderStyleTreeItem(const QString &ACaption);
  TvgImageTreeItem *CreateNavigationCategoryTreeItem(TvgTreeViewItem *AParent,
                                                     const QString &ACaption,
                                                     const QString &ABmpResName);
  TvgImageTreeItem *CreateNavigationItem();
  void BindCategory(TvgTreeViewItem *AItem, PCategoryTreeUIVirtualNode ACategoryUINode,
                    bool Arecurisve);

  // --- the model's view callbacks -----------------------------------------------
  void DoUIUpdateCategory(QObject *Sender);
  void DoUIUpdateTagsCategory(QObject *Sender);
  void DoUIRefreshCategory(QObject *Sender);
  void DoUIRefreshTagsCategory(QObject *Sender);
  void DoUIRemoveCategoryVisualTreeItem(QObject *Sender);
  void DoUIRefreshVisualTreeItem(QObject *Sender);
  void DoUIEditCategory(QObject *Sender);
  PCategoryTreeUIVirtualNode DoUIGetFocusUICategory();
  void DoUISetFocusUICategory(PRT_Category ACategory);

  // --- tree events ----------------------------------------------------------------
  double tvNavigationGetSmallChange() const { return 44; }
  void tvNavigationDragOver(const QMimeData *AData, TvgTreeViewItem *ASource,
                            TvgTreeViewItem *ADest, bool &Accept);
  void tvNavigationDragChange(const QMimeData *AData, TvgTreeViewItem *ASrcItem,
                              TvgTreeViewItem *ADestItem, bool &Allow);
  void tvNavigationChange(TvgTreeViewItem *AItem);
  void tvNavigationTextChange(TvgTreeViewItem *Item, const QString &OldText, QString &NewText,
                              bool &Allow);
  void tvNavigationClick(TvgTreeViewItem *AItem);
  void tvNavigationDblClick();
  void tvNavigationMouseUp(Qt::MouseButton Button, QPoint AViewPos);
  void DoDelayRenameCategoryAction(PNormalTimerTask ATimerTask);

  bool IsCategoryEditMode() const { return fIsCategoryEditMode; }
  bool IsRenameCheckPending() const { return fDelayRenameCategoryTimerTask != nullptr; }

private:
  TQVUIMain_Category *Model() const;
  TQVUIMain_NoteList *NoteListModel() const;
  void BuildFixedItems();
  void HookTree();
  void SetModelCallbacks(bool AFill);
  void ApplyItemStyle(TvgTreeViewItem *AItem);
  void BeforePaintItem(TvgTreeViewItem *AItem);
  void ApplyTreeStyle();
  void PlaceHover(TvgTreeViewItem *AItem);
  bool CanSelectItem(TvgTreeViewItem *AItem);
  void BindKeepingExpansion(TvgTreeViewItem *AItem, PCategoryTreeUIVirtualNode ANode);
  void BindChild(TvgTreeViewItem *AParent, PCategoryTreeUIVirtualNode AChild);
  void RemoveItem(TvgTreeViewItem *AItem);
  void SetCaption(TvgTreeViewItem *AItem, const QString &ACaption);
  void RefreshCount(TvgTreeViewItem *AItem);
  void RefreshCountsBelow(TvgTreeViewItem *AItem);
  void RefreshRootCounts();
  void SetFirstFocus();
  void EnterOrLeaveEdit(TvgTreeViewItem *AItem, bool ASetFlag);
  void CancelRenameCheck();
  void ShowContextMenu(PRT_Category ACategory, QPoint AGlobalPos);
  bool AcceptsCategory(PCategoryTreeUIVirtualNode ASource, PCategoryTreeUIVirtualNode ADest);
  bool AcceptsNotes(const QMimeData *AData, PCategoryTreeUIVirtualNode ADest);
  void DropCategory(TvgTreeViewItem *ASrcItem, TvgTreeViewItem *ADestItem);
  void DropNotes(const QMimeData *AData, PCategoryTreeUIVirtualNode ADest);
  void PostToForm(int32_t ACode);
  void TrackItem(TvgTreeViewItem *AItem);
  TvgTreeViewItem *ItemOfNode(PCategoryTreeUIVirtualNode ANode) const;
  PCategoryTreeUIVirtualNode NodeOfCategory(PRT_Category ACategory) const;
  void AddMenuCommand(const QString &ACaption, std::function<void()> ACommand);
  static PCategoryTreeUIVirtualNode NodeOf(const TvgTreeViewItem *AItem);

  PUIMainData fMainData;
  QPointer<TvgTreeView> fCategoryTree;
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  QPointer<QWidget> fTreeViewItemHover;
  QColor fTreeItemTextColor;
  QColor fTreeItemStaticsTextColor;
  bool fIsFirstUpdateCategory = true;
  bool fIsChangeHooked = false;
  QPointer<TvgTreeViewItem> fLastSelectedCategoryItem;
  PNormalTimerTask fDelayRenameCategoryTimerTask = nullptr;
  bool fIsCategoryEditMode = false;
  // Items made here that still exist; a node's item pointer counts only
  // when it names one of them that carries the node.
  QSet<const TvgTreeViewItem *> fLiveItems;
  QSet<PCategoryTreeUIVirtualNode> fBoundNodes; // nodes pointed at items of this tree
  std::unique_ptr<QMenu> fPopMenu;              // the context menu's items
};
