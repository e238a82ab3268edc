// The fixture of the end-to-end rows that read the main window's note list
// where a person meets it: a note's row, the row clicked with the desktop's
// own pointer, and the green flag the display shows on the current row.
#pragma once

#include "navigationfixture.h"

#include "ui/controls/vg_treeview.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainviews/mainform_notelist.h"

#include <QLineEdit>
#include <QTest>

// The green flag at the left edge of the list's current row.
inline bool IsRowFlagGreen(QColor AColor) {
  return AColor.green() > AColor.red() + 50 && AColor.green() > AColor.blue() + 40;
}

class NoteListEndToEnd : public NavigationEndToEnd {
protected:
  TvgVirtualListBox *List() const { return Main()->NoteListControl(); }
  // The list node index of ANote's row, -1 when the list shows none.
  int RowOf(PRT_Note ANote) const {
    TvgVirtualListBox *list = List();
    for (int i = 0; ANote && i < list->NodeCount(); ++i)
      if (PvgVirtualListNode node = list->GetNode(i);
          node->VirtualItemType == TMainForm_NoteListCtrl::NodeNote &&
          static_cast<PNoteListUIVirtualNode>(node->VirtualItemObject)->Note == ANote)
        return i;
    return -1;
  }
  // The row's item on the screen, or nullptr while it is not shown.
  TvgVirtualListBoxItem *ItemOf(PRT_Note ANote) const {
    const int row = RowOf(ANote);
    return row < 0 ? nullptr : List()->ItemOfNode(List()->GetNode(row));
  }
  // A new note of the selected category, titled ATitle.
  PRT_Note NewNoteTitled(const QString &ATitle) {
    const PRT_Note note = NewNoteFromToolbar();
    auto *title = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtNoteTitle")));
    if (!note || !title)
      return nullptr;
    title->setFocus();
    QTest::keyClicks(title, ATitle);
    return note;
  }
  // The shown tree item ACaption whose parent is AParent (any parent when
  // empty).
  TvgTreeViewItem *ShownTreeItem(const QString &ACaption, const QString &AParent = {}) const {
    for (TvgTreeViewItem *item : Tree()->ShownItems())
      if (item->Text() == ACaption &&
          (AParent.isEmpty() || (item->ParentItem() && item->ParentItem()->Text() == AParent)))
        return item;
    return nullptr;
  }
  // A click of the desktop's pointer on the tree item ACaption; the tree
  // then selects it.
  void ClickTreeItem(const QString &ACaption) {
    TvgTreeViewItem *item = ShownTreeItem(ACaption);
    ASSERT_NE(item, nullptr) << "the tree shows " << ACaption.toStdString();
    ASSERT_TRUE(ClickOnScreen(Tree()->viewport(), Tree()->ItemRect(item).center().toPoint()));
    ASSERT_TRUE(qvtest::waitUntil([&] { return Tree()->Selected() == item; }, kWait))
        << "the tree selects " << ACaption.toStdString();
  }
  // A click of the desktop's pointer on ANote's row once the row stands
  // still; the editor then shows the note.  A busy machine's window system
  // can lose the click while the list still redraws its new rows, so the
  // row is clicked again, as a person would, when the editor does not follow.
  void ClickRow(PRT_Note ANote) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      QRect row;
      ASSERT_TRUE(HoldsFor(
          [&] {
            TvgVirtualListBoxItem *item = ItemOf(ANote);
            const QRect now = item && item->isVisible() ? item->geometry() : QRect();
            const bool same = now.isValid() && now == row;
            row = now;
            return same;
          },
          std::chrono::milliseconds(300), kWait))
          << "the list shows " << ANote->RemoteInfo.NoteTitle.toStdString();
      ASSERT_TRUE(ClickOnScreen(List()->viewport(), row.center()));
      if (qvtest::waitUntil([&] { return MainEditor()->Note() == ANote; },
                            std::chrono::seconds(15)))
        return;
    }
    FAIL() << "the editor shows " << ANote->RemoteInfo.NoteTitle.toStdString();
  }
  // The green flag pixels the display shows at the left edge of ANote's row.
  int FlagPixels(PRT_Note ANote) const {
    TvgVirtualListBoxItem *item = ItemOf(ANote);
    return item ? CountPixels(DisplayOf(item, QRect(0, 0, 8, item->height())), IsRowFlagGreen) : -1;
  }
};
