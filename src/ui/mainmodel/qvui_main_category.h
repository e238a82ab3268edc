// The category tree model of the main window: one UI node per shown
// category under eleven fixed roots, the focused node, and the commands of
// the tree (new and copied notes, new, renamed and deleted categories,
// deleted tags, bookmarks, share addresses, import and export).
//
// Ideas a reader needs:
//   1. The roots are embedded nodes that point at the category store's
//      virtual roots.  Every other node is made on demand by
//      AddNormalCategoryUINode, under the node of its parent category (made
//      first), or under the public, private or tags root; the model owns
//      these nodes and their child lists, and frees them only when it goes.
//   2. The model finds a category's node in its own map (local id -> node).
//      The records' back-link field (MainCategoryListUINode) is left alone:
//      the account frees its stores before its main model, so the model
//      never writes into records when it goes.
//   3. Child lists are string lists keyed by the category name and sorted
//      by its UTF-16 code units, so "A" < "B" < "a".
//   4. A node whose category was deleted stays, without its tree item, until
//      the model goes; RefreshCategoryTree asks the view to drop the item.
//   5. The view is reached through the callbacks of the base's data record;
//      besides, TreeChanged follows every request to rebuild or redraw the
//      tree and FocusChanged every change of the focused node.  Dialogs,
//      the shell and the clipboard are reached through callbacks the view
//      fills in; an unassigned one counts as cancelled or not there.
//
// A tag category is a child of the store's Tags category (IsTagCategory);
// that one test stands for every "is this a tag" question.
//
// Everything runs on the UI thread; sync threads and importers ask for
// tree updates by posting to the main window, never by calling the model.
#pragma once

#include "base/bases/tqvbaseexportmgr.h"
#include "base/bases/tqvuibasemain_category.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TQVBaseLocalObjectsStore;
class TQVBaseLocalCategoryStore;
class TQVBaseLocalNoteStore;

// Key codes of the tree's key commands.
constexpr uint16_t KeyF2 = 113;
constexpr uint16_t KeyDeleteCategory = 46;

class TQVUIMain_Category : public QObject, public TQVUIBaseMain_Category {
  Q_OBJECT

public:
  TQVUIMain_Category(TQVBaseApp *App, TQVBaseQuivetUser *AUser, TQVUIBaseFormMain *AUIMain);
  ~TQVUIMain_Category() override;

  static bool IsTagCategory(PRT_Category ACategory);

  // --- roots and nodes -------------------------------------------------
  PCategoryTreeUIVirtualNode GetUIPublicRoot() override { return &fPublicRoot; }
  PCategoryTreeUIVirtualNode GetUIPrivateRoot() override { return &fPrivateRoot; }
  PCategoryTreeUIVirtualNode GetUITrashRoot() override { return &fTrashRoot; }
  PCategoryTreeUIVirtualNode GetUISearchMainRoot() override { return &fSearchMainRoot; }
  int32_t GetUIFilter_TagsCategoryCount() override { return 0; }
  PCategoryTreeUIVirtualNode GetUIFilter_TagsCategory(int32_t) override { return nullptr; }
  PCategoryTreeUIVirtualNode GetUIAllNotesRoot() override { return &fAllNotesRoot; }
  PCategoryTreeUIVirtualNode GetUIFilter_TagsRoot() override { return &fTagsRoot; }
  PCategoryTreeUIVirtualNode GetUIFilter_StaredRoot() override { return &fStaredRoot; }
  PCategoryTreeUIVirtualNode GetUIFilter_EncryptRoot() override { return &fEncryptRoot; }
  PCategoryTreeUIVirtualNode GetUIFilter_HasAttachRoot() override { return &fHasAttachRoot; }
  PCategoryTreeUIVirtualNode GetUIFilter_HasPicRoot() override { return &fHasPicRoot; }
  PCategoryTreeUIVirtualNode GetUIFilter_HasLinkRoot() override { return &fHasLinkRoot; }
  void SetFocusUICategory(PCategoryTreeUIVirtualNode AValue) override;
  int32_t GetUIRootCategoryNodeCount() override { return 0; }
  PCategoryTreeUIVirtualNode GetUIRootCategoryNode(int32_t) override { return nullptr; }
  TUIMainCategorySortMode GetSortMode() override { return fSortMode; }
  void SetSortMode(TUIMainCategorySortMode AValue) override;

  // The node of a category (nullptr when it has none).
  PCategoryTreeUIVirtualNode FindCategoryUINode(PRT_Category ACategory) const;
  int32_t GetChildNodeCount(PCategoryTreeUIVirtualNode ANode) override;
  PCategoryTreeUIVirtualNode GetChildNode(PCategoryTreeUIVirtualNode ANode,
                                          int32_t AIndex) override;
  void SortCategoryUINodeChildList(PCategoryTreeUIVirtualNode ANode) override;
  void ClearCategoryUINodeChildList(PCategoryTreeUIVirtualNode ANode) override;
  bool AddNormalCategoryUINode(PRT_Category ACategory) override;
  // Moves the node of a category that the store has moved to another
  // parent (with the nodes below it) under the node of that parent.
  void MoveCategoryUINode(PRT_Category ACategory);

  // --- tree updates ----------------------------------------------------
  void UpdateUICategoryTree() override;
  void RefreshUICategoryTree() override;
  void UpdateUITagsCategoryTree() override;
  void RefreshUITagsCategoryTree() override;
  void RefreshCategoryTree() override;
  void RefreshCategoryTree(PCategoryTreeUIVirtualNode AUINode) override;

  // --- note commands ---------------------------------------------------
  PRT_Note NewNote(const QString &ATemplateName, TBaseNoteTemplate *ATemplate) override;
  void NewNoteEvent(QObject *Sender) override;
  void CopyNoteAsNewEvent(QObject *Sender) override;

  // --- category commands -----------------------------------------------
  void NewCategoryEvent(QObject *Sender) override;
  void RenameCategoryEvent(QObject *Sender) override;
  void DeleteCategoryEvent(QObject *Sender) override;
  void CategoryTreeKeyUp(QObject *Sender, uint16_t &Key, char16_t &KeyChar,
                         TShiftState Shift) override;
  void DeleteTagEvent(QObject *Sender) override;
  void SetCategoryToTopBarEvent(QObject *Sender) override;
  void OpenPublicUrlEvent(QObject *Sender) override;
  void CopyPublicUrlEvent(QObject *Sender) override;

  // --- import and export -----------------------------------------------
  void ImportNotesEvent(QObject *Sender) override;
  void ImportTxt_NotesEvent(QObject *Sender) override;
  void ImportQuivet_NotesEvent(QObject *Sender) override;
  void ImportEverNote_NotesEvent(QObject *Sender) override;
  void CategoryExport_TxtEvent(QObject *Sender) override;
  void CategoryExport_HtmlEvent(QObject *Sender) override;
  void CategoryExport_QuivetEvent(QObject *Sender) override;
  void CategoryExport_Event(TImExportFileType AExportType);
  // Adds the notes of ACategory and of its subcategories, each to go into
  // the folder ASubfolder that the export makes in the chosen one.
  void AddCategoryExportTask(TQVBaseExportMgr *AExporter, PExportTask AExportTask,
                             PRT_Category ACategory, const QString &ASubfolder);

  // Desktop services the view answers.  File choice: the files picked with
  // the filter (empty: cancelled); folder choice: title and initial folder
  // (empty: cancelled).
  std::function<QStringList(const QString &AFilter)> UIDoChooseImportFiles;
  std::function<QString(const QString &ATitle, const QString &AInitial)> UIDoChooseFolder;
  std::function<void(const QString &)> OpenUrl;
  std::function<void(const QString &)> SetClipboardText;
  // The folder the export picker starts in (the desktop by default).
  QString ExportStartFolder;

signals:
  void TreeChanged();
  void FocusChanged();

private:
  TQVBaseLocalObjectsStore *Local() const;
  TQVBaseLocalCategoryStore *Categories() const;
  TQVBaseLocalNoteStore *Notes() const;
  PCategoryTreeUIVirtualNode FocusedNode() const;
  PRT_Category FocusedCategory() const;
  void InitRoot(TCategoryTreeUIVirtualNode &ANode, PRT_Category ACategory);
  PCategoryTreeUIVirtualNode ParentNodeFor(PRT_Category ACategory);
  static void AttachUINode(PCategoryTreeUIVirtualNode AParent, PCategoryTreeUIVirtualNode ANode);
  void FreeSubtree(PCategoryTreeUIVirtualNode ANode);
  void RemoveVisualItem(PCategoryTreeUIVirtualNode ANode);
  void FocusHomeOfNewNote(PRT_Note ANote);
  void ShowNewNote(PRT_Note ANote);
  PCategoryTreeUIVirtualNode NewCategoryParent();
  PCategoryTreeUIVirtualNode NextTagFocus(PCategoryTreeUIVirtualNode ATagNode);
  void RefreshShownNoteTags(const TNoteNodeList &AChanged);
  void ImportInto(const QString &AFilter, PRT_Category ATarget);
  PRT_Category FocusedImportTarget() const;

  TUIMainCategorySortMode fSortMode = catSort_None;
  TCategoryTreeUIVirtualNode fAllNotesRoot;
  TCategoryTreeUIVirtualNode fPublicRoot;
  TCategoryTreeUIVirtualNode fPrivateRoot;
  TCategoryTreeUIVirtualNode fTrashRoot;
  TCategoryTreeUIVirtualNode fTagsRoot;
  TCategoryTreeUIVirtualNode fStaredRoot;
  TCategoryTreeUIVirtualNode fEncryptRoot;
  TCategoryTreeUIVirtualNode fHasAttachRoot;
  TCategoryTreeUIVirtualNode fHasPicRoot;
  TCategoryTreeUIVirtualNode fHasLinkRoot;
  TCategoryTreeUIVirtualNode fSearchMainRoot;
  // Nodes made by AddNormalCategoryUINode, by their category's local id.
  QHash<int32_t, PCategoryTreeUIVirtualNode> fNodeByID;
  QHash<PCategoryTreeUIVirtualNode, int32_t> fIDByNode; // the same, backwards
  // Nodes of deleted tags: out of every list, freed with the model (a view
  // may still hold one until its next rebuild).
  std::vector<PCategoryTreeUIVirtualNode> fOrphans;
};
