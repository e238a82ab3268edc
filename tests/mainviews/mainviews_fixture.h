// Shared fixture of the view controller suites: the main model on a real
// local store (the model suites' fixture), a window with the navigation
// tree, the note list, the search box and the sort button, the window's
// handle recording the commands posted to it, the default theme, and both
// controllers made over them as the main window makes them.
#pragma once

#include "mainmodel_fixture.h"

#include "platform/windowregistry.h"
#include "ui/controls/vg_treeview.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainviews/mainform_category.h"
#include "ui/mainviews/mainform_notelist.h"
#include "ui/theme/tdatamodulenote.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <memory>
#include <vector>

class MainViewsTest : public MainModelTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Makes both controllers (after the test has stored what it needs).
  void MakeControllers();
  // The window's first show: the tree's first full update.
  void FirstUpdate();
  // The item of a category, of a root's category, or nullptr.
  TvgTreeViewItem *ItemOf(PRT_Category ACategory);
  // The codes of QuivetMainFormCmd posted to the window so far (taken).
  std::vector<int> TakeFormCommands();
  // Texts of the open pop-up menu's items ("-" for separators).
  QStringList MenuTexts();
  // The captions of the list rows: headers in brackets, notes by title.
  QStringList Rows();
  void Pump() { QApplication::processEvents(); }

  TDataModuleNote fThemes{nullptr};
  std::unique_ptr<qvplatform::WindowRegistry> fRegistry;
  qvplatform::WindowHandle fFormHandle = 0;
  std::vector<qvplatform::WindowMessage> fFormMessages;
  std::unique_ptr<QWidget> fForm;
  TvgTreeView *fTree = nullptr;
  TvgVirtualListBox *fList = nullptr;
  QLineEdit *fSearch = nullptr;
  QWidget *fSortButton = nullptr;
  TUIMainData fData;
  std::unique_ptr<TMainForm_CategoryCtrl> fCategoryCtrl;
  std::unique_ptr<TMainForm_NoteListCtrl> fNoteListCtrl;
};
