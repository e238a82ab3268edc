// The category drop-down of the editor pane.
//
// TNoteCategoryComboCtrl fills a combo box with the account's category tree
// each time it opens (private root and its tree, then the public root and
// its tree) and styles its list; TNoteCategoryComboListCtrl paints the rows
// (indent and icon by level, hover frame, selection fill).  Moving the note
// when the user picks a row is the pane's job (editorpanectrl.h).
//
// Order under one category: the last child of the default kind first, then
// the others by a case-sensitive comparison of their names (duplicates
// kept), each followed by its own subtree.  A deleted category, or one
// whose change or sync state is a delete or invalid data, is left out with
// its whole subtree.
//
// Rows carry the category's local id, never the record: a category freed by
// the store between the drop-down's opening and the pick is found no more
// (CategoryAt answers nullptr).  Without a store the list is emptied, so a
// stale row can never be picked.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QComboBox>
#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class TQVBaseLocalObjectsStore;
class TQVBaseLocalCategoryStore;

using TOnGetLocalObjectsStoreFunc = std::function<TQVBaseLocalObjectsStore *()>;
using TCategoryFunction = std::function<PRT_Category()>;

// One row of the drop-down.
struct TNoteCategoryComboRow {
  int32_t CategoryID = 0;
  QString Name;
  int Indent = 0;   // left padding of the text
  QString IconName; // the shared style's bitmap
};

class TNoteCategoryComboListCtrl : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int ItemHeight = 22;
  static constexpr int HoverHeight = 27;

  explicit TNoteCategoryComboListCtrl(QObject *AParent = nullptr);
  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
             const QModelIndex &AIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
};

class TNoteCategoryComboCtrl : public QObject {
  Q_OBJECT
public:
  // Item data roles of a row.
  static constexpr int CategoryIDRole = Qt::UserRole + 1;
  static constexpr int IndentRole = Qt::UserRole + 2;
  static constexpr int IconRole = Qt::UserRole + 3;

  explicit TNoteCategoryComboCtrl(QComboBox *AComboTextBox);
  ~TNoteCategoryComboCtrl() override;
  // The box's style sheet, with the theme's arrow where the theme has one.
  static QString BoxStyle();

  QComboBox *ComboTextBox() const { return fComboTextBox; }
  TNoteCategoryComboListCtrl *ListCtrl() const { return fListCtrl; }
  TQVBaseLocalObjectsStore *LocalObjectsStore() const { return fLocalObjectsStore; }

  TOnGetLocalObjectsStoreFunc OnGetLocalObjectsStore;
  TCategoryFunction OnGetCategory;

  // Refills the list from the store (see the head) and selects the current
  // category; runs before the list opens.
  void DoOnBeforeDropDown(QObject *Sender);
  // The rows for a category store, in list order.
  static QList<TNoteCategoryComboRow> CategoryRows(TQVBaseLocalCategoryStore *AStore);
  // The category of a row, found again in the store; nullptr when gone.
  PRT_Category CategoryAt(int AIndex) const;
  // The text shown in the box (the note's category name); no row changes.
  void SetText(const QString &AText);
  QString Text() const;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void Fill(TQVBaseLocalCategoryStore *AStore);

  QPointer<QComboBox> fComboTextBox; // the window may free the box first
  TNoteCategoryComboListCtrl *fListCtrl;
  TQVBaseLocalObjectsStore *fLocalObjectsStore = nullptr;
};
