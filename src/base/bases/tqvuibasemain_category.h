// The category-tree model of the main window.
//
// The tree is made of TCategoryTreeUIVirtualNode records that the concrete
// model keeps, one per shown category, with fixed roots (public, private,
// trash, search results, all notes, and the filters by tag, star,
// encryption, attachment, picture and link).  The model reaches the view
// only through the callbacks of TQVUIBaseMain_CategoryData, which the view
// fills in and clears; the view forwards control events to the Event slots.
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/model/qvbase_classtype.h"

#include <QString>

class QObject;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVUIBaseFormMain;
class TQVUIBaseMain_NoteList;
class TBaseNoteTemplate;

enum TUIMainCategorySortMode : uint8_t {
  catSort_None,
  catSort_CreateTimeInc,
  catSort_CreateTimeDec,
  catSort_Name
};

using TGetCategoryUIEvent = std::function<PCategoryTreeUIVirtualNode()>;
using TSetCategoryUIEvent = std::function<void(PRT_Category ACategory)>;

struct TQVUIBaseMain_CategoryData {
  bool IsNeedUpdateUI = false;
  bool IsDisplayChildCategoryNotes = false; // a category lists the notes below it too
  TNotifyEvent UIDoUpdateCategoryTree;
  TNotifyEvent UIDoUpdateTagsCategoryTree;
  TNotifyEvent UIDoRefreshCategoryTree;
  TNotifyEvent UIDoRefreshTagsCategoryTree;
  TNotifyEvent UIDoEditCategory;
  TQVUIBaseMain_NoteList *NoteListCtrl = nullptr;
  PCategoryTreeUIVirtualNode FocusUICategory = nullptr;
  TGetCategoryUIEvent UIDoGetFocusUICategory; // the focused node, nullptr when none
  TSetCategoryUIEvent UIDoSetFocusUICategory;
  TNotifyEvent UIDoRemoveVisualTreeItem;
  TNotifyEvent UIDoRefreshVisualTreeItem;
};

class TQVUIBaseMain_Category {
public:
  TQVUIBaseMain_Category(TQVBaseApp *App, TQVBaseQuivetUser *AUser, TQVUIBaseFormMain *AUIMain)
      : fApp(App), fUser(AUser), fUIMain(AUIMain) {}
  virtual ~TQVUIBaseMain_Category() = default;
  TQVUIBaseMain_Category(const TQVUIBaseMain_Category &) = delete;
  TQVUIBaseMain_Category &operator=(const TQVUIBaseMain_Category &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  TQVUIBaseFormMain *UIMain() const { return fUIMain; }
  // The flags, the note-list link and the view callbacks, by their names.
  TQVUIBaseMain_CategoryData &Data() { return fUIBaseCategoryData; }
  PCategoryTreeUIVirtualNode FocusUICategory() const { return fUIBaseCategoryData.FocusUICategory; }
  TUIMainCategorySortMode SortMode() { return GetSortMode(); }

  virtual PCategoryTreeUIVirtualNode GetUIPublicRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIPrivateRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUITrashRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUISearchMainRoot() = 0;
  virtual int32_t GetUIFilter_TagsCategoryCount() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIFilter_TagsCategory(int32_t Index) = 0;
  virtual PCategoryTreeUIVirtualNode GetUIAllNotesRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIFilter_TagsRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIFilter_StaredRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIFilter_EncryptRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIFilter_HasAttachRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIFilter_HasPicRoot() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIFilter_HasLinkRoot() = 0;
  // Stores the node.
  virtual void SetFocusUICategory(PCategoryTreeUIVirtualNode AValue) {
    fUIBaseCategoryData.FocusUICategory = AValue;
  }
  virtual int32_t GetUIRootCategoryNodeCount() = 0;
  virtual PCategoryTreeUIVirtualNode GetUIRootCategoryNode(int32_t Index) = 0;
  virtual TUIMainCategorySortMode GetSortMode() = 0;
  virtual void SetSortMode(TUIMainCategorySortMode AValue) = 0;

  virtual void UpdateUICategoryTree() {}
  virtual void RefreshUICategoryTree() {}
  virtual void UpdateUITagsCategoryTree() {}
  virtual void RefreshUITagsCategoryTree() {}
  virtual void RefreshCategoryTree() {}
  virtual void RefreshCategoryTree(PCategoryTreeUIVirtualNode /*AUINode*/) {}
  virtual PRT_Note NewNote(const QString & /*ATemplateName*/, TBaseNoteTemplate * /*ATemplate*/) {
    return nullptr;
  }
  virtual void NewNoteEvent(QObject * /*Sender*/) {}
  virtual void CopyNoteAsNewEvent(QObject * /*Sender*/) {}
  virtual int32_t GetChildNodeCount(PCategoryTreeUIVirtualNode /*ANode*/) { return 0; }
  virtual PCategoryTreeUIVirtualNode GetChildNode(PCategoryTreeUIVirtualNode /*ANode*/,
                                                  int32_t /*AIndex*/) {
    return nullptr;
  }
  virtual void SortCategoryUINodeChildList(PCategoryTreeUIVirtualNode /*ACategoryUINode*/) {}
  virtual void ClearCategoryUINodeChildList(PCategoryTreeUIVirtualNode /*ACategoryUINode*/) {}
  virtual PCategoryTreeUIVirtualNode
  GetCategoryUINode(PCategoryTreeUIVirtualNode /*ACategoryUINode*/, PRT_Category /*ACategory*/) {
    return nullptr;
  }
  virtual bool AddNormalCategoryUINode(PRT_Category /*ACategory*/) { return false; }
  virtual void RemoveCategoryUINode(PRT_Category /*ACategory*/) {}
  virtual void DeleteCategoryEvent(QObject * /*Sender*/) {}
  virtual void SetCategoryToTopBarEvent(QObject * /*Sender*/) {}
  virtual void OpenPublicUrlEvent(QObject * /*Sender*/) {}
  virtual void CopyPublicUrlEvent(QObject * /*Sender*/) {}
  virtual void CategoryExport_TxtEvent(QObject * /*Sender*/) {}
  virtual void CategoryExport_HtmlEvent(QObject * /*Sender*/) {}
  virtual void CategoryExport_QuivetEvent(QObject * /*Sender*/) {}
  virtual void ImportNotesEvent(QObject * /*Sender*/) {}
  virtual void ImportTxt_NotesEvent(QObject * /*Sender*/) {}
  virtual void ImportQuivet_NotesEvent(QObject * /*Sender*/) {}
  virtual void ImportEverNote_NotesEvent(QObject * /*Sender*/) {}
  virtual void CategoryTreeKeyUp(QObject * /*Sender*/, uint16_t & /*Key*/, char16_t & /*KeyChar*/,
                                 TShiftState /*Shift*/) {}
  virtual void NewCategoryEvent(QObject * /*Sender*/) {}
  virtual void DeleteTagEvent(QObject * /*Sender*/) {}
  virtual void RenameCategoryEvent(QObject * /*Sender*/) {}

protected:
  TQVUIBaseMain_CategoryData fUIBaseCategoryData;
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  TQVUIBaseFormMain *fUIMain;
};
