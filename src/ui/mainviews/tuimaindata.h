// The main window's record shared with its view controllers.
//
// One record per main window.  The window fills it (its own handle, the
// main model, the controls it made) and owns the controllers; the category
// tree controller fills the fixed items of the tree.  The controllers keep
// a pointer to the record (PUIMainData) and never outlive the window.
//
// Nothing here owns anything: the controls belong to the window's widget
// tree, the main model to the account (held through a guard, so a
// controller sees it go), the controllers to the window.
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/bases/tqvbaseapp.h"
#include "base/model/qvbase_classtype.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class TQVUIMain;
class TvgTreeViewItem;
class TvgImageTreeItem;
class TvgBitmapStateButton;
class TvgTagTextBoxController;

// Codes of QuivetMainFormCmd that the view controllers post besides the
// tree and list updates (the window's own codes live beside these).
constexpr int32_t QuivetMainFormCmd_FocusNavigation = 367;

// The fixed items of the navigation tree.
struct TUIMainCategoryItem {
  TObjectType ObjType = objUnknown;
  TvgTreeViewItem *tviMyNote = nullptr; // header "笔记"
  TvgBitmapStateButton *btnNewCategory = nullptr;
  TvgImageTreeItem *tviImportant = nullptr;
  TvgImageTreeItem *tviSharedNotes = nullptr;
  TvgImageTreeItem *tviTrash = nullptr;
  TvgImageTreeItem *tviRecentNotes = nullptr;
  TvgImageTreeItem *tviPrivateNotes = nullptr;
  TvgTreeViewItem *tviTags = nullptr;    // header "标签"
  TvgTreeViewItem *tviFilters = nullptr; // header "过滤"
  TvgImageTreeItem *tviEncryptedNotes = nullptr;
  TvgImageTreeItem *tviIncludeAttachments = nullptr;
  TvgImageTreeItem *tviIncludeImages = nullptr;
};

struct TUIMainData {
  TObjectType ObjType = objUnknown;
  bool Activate = false;
  TWindowState FullScreenLastWindowState = wsNormal;
  QRect FullScreenLastRect;
  uint8_t MainFormFoldState = 0;
  QObject *SyncAnimationObj = nullptr;
  TUIMainCategoryItem FixCategoryItem;
  int32_t RefreshUICount = 0;
  QPointer<TQVUIMain> UIMainCtrl; // the account's main model
  TvgTagTextBoxController *TagCtrl = nullptr;
  QPointer<QWidget> Form;          // the main window
  TQVWindowHandle FormHandle = 0;  // its handle for QuivetMainFormCmd
  QObject *NoteListCtrl = nullptr; // the controllers, owned by the window
  QObject *CategoryCtrl = nullptr;
  QObject *EditorCtrl = nullptr;
  QObject *BookmarkCtrl = nullptr;
};
using PUIMainData = TUIMainData *;
