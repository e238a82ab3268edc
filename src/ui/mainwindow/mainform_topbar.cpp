// The bookmarks bar and the text-file loader.  The design is in
// mainform_topbar.h.
#include "ui/mainwindow/mainform_topbar.h"

#include "ui/mainwindow/mainform.h"

#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "ui/controls/quivet_utils_controls.h"
#include "ui/controls/tvgmenus.h"
#include "ui/controls/vg_treeview.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/forms/juicontrols.h"
#include "ui/mainviews/mainform_category.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Draws the bookmark buttons, lays them out in the bar, and turns clicks, context clicks and drops
// on them into calls on the account's bookmarks; a separate function loads text files. One event
// filter sits on the bar and on its buttons and hands their events to the controller, which holds
// the button row. The row is rebuilt by RelayoutBookmarks, which runs at construction, on a resize
// of the bar, after a removal and through the model's UIDoUpdateBookmark. The overflow menu, the
// click test and the drop position are worked out from the row as last laid out.
constexpr int kButtonTop = 2;
constexpr int kButtonHeight = 22;
// Added to the caption's width. Painting starts the text at 8 and ends it 12 px before the right
// edge, so an uncut button has 8 px to spare and its caption is not elided.
constexpr int kTextPadding = 28; // 8 + 8 + 12 (the delete mark)
constexpr int kIconWidth = 20;
// Tested against the left edge of the next button: in a bar 500 px wide a button may still start
// at 475 but not at 476.
constexpr int kNoRoom = 25;
constexpr int kTooNarrow = 5;

} // namespace

// ---------------------------------------------------------------------------
// A button of the bar

TBookmarkButton::TBookmarkButton(QWidget *AParent, PQVBookMark ABookMark)
    : QPushButton(AParent), fBookMark(ABookMark) {
  setObjectName(QStringLiteral("btnBookmarkButton"));
  setProperty("juiStyleResource", QStringLiteral("btnBookmarkButton"));
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  // A click on the bar leaves the keyboard focus where it was, for example in the note being
  // edited.
  setFocusPolicy(Qt::NoFocus);
}

void TBookmarkButton::enterEvent(QEnterEvent *AEvent) {
  // The flag drives both the hover background and the delete mark, so each change of it needs a
  // repaint.
  fHover = true;
  update();
  QPushButton::enterEvent(AEvent);
}

void TBookmarkButton::leaveEvent(QEvent *AEvent) {
  fHover = false;
  update();
  QPushButton::leaveEvent(AEvent);
}

void TBookmarkButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (fHover || isDown()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(isDown() ? 0x1E000000 : 0x12000000));
    painter.drawRoundedRect(box, 3, 3);
  }
  int x = 8;
  if (fBookMark && fBookMark->BookMarkType == markCategory) {
    // A small folder for a category.
    const QRectF folder(x, height() / 2.0 - 5, 14, 10);
    painter.setPen(QPen(QColor(0xFF8A9BB0), 1));
    painter.setBrush(QColor(0xFFE3EAF2));
    QPainterPath path;
    path.moveTo(folder.left(), folder.top() - 2);
    path.lineTo(folder.left() + 5, folder.top() - 2);
    path.lineTo(folder.left() + 7, folder.top());
    path.lineTo(folder.right(), folder.top());
    path.lineTo(folder.right(), folder.bottom());
    path.lineTo(folder.left(), folder.bottom());
    path.closeSubpath();
    painter.drawPath(path);
    // The text starts after the icon. BookmarkButtonWidth adds the same kIconWidth for a category,
    // and the two must stay in step or captions get cut.
    x += kIconWidth;
  }
  painter.setPen(QColor(0xFF4A4A4A));
  const QRect textRect(x, 0, width() - x - 12, height());
  // Elides only when the button was capped at MaxButtonWidth or cut at the bar's end; the text
  // stops where the delete mark begins.
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
  if (fHover) {
    painter.setPen(QPen(QColor(0xFF9AA5B1), 1.2));
    // The cross reaches from about 11.5 to 5.5 px before the right edge, inside the 15 px that
    // BookmarkButtonClick treats as the delete mark.
    const QPointF c(width() - 8.5, height() / 2.0);
    painter.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
    painter.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
  }
}

// ---------------------------------------------------------------------------
// The bar's events: drops on the bar, clicks and context clicks of buttons.

class TBookmarkBarFilter : public QObject {
public:
  TBookmarkBarFilter(TMainForm_TopBarBookMark *ABar, QObject *AParent)
      : QObject(AParent), fBar(ABar) {}

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    switch (AEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      if (AWatched == fBar->Bar()) {
        // Qt sends the moves and the drop only after the enter was accepted, so every payload is
        // accepted here and the choice is made at the drop. Both event classes derive from
        // QDropEvent, which makes the cast valid.
        static_cast<QDropEvent *>(AEvent)->acceptProposedAction();
        return true;
      }
      break;
    case QEvent::Drop:
      if (AWatched == fBar->Bar()) {
        auto *drop = static_cast<QDropEvent *>(AEvent);
        // The position is in bar coordinates, the same as the buttons' x that PredecessorAt
        // compares it with.
        if (fBar->BookmarkDragDrop(drop->mimeData(), drop->position().toPoint().x()))
          drop->acceptProposedAction();
        return true;
      }
      break;
    case QEvent::Resize:
      // The check matters because the buttons share this filter: a relayout resizes them, and
      // without the check their resize events would start another relayout.
      if (AWatched == fBar->Bar())
        fBar->RelayoutBookmarks();
      break;
    case QEvent::MouseButtonRelease:
      if (auto *button = dynamic_cast<TBookmarkButton *>(AWatched)) {
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        // A release outside the button cancels the click; the event goes on to the button, which
        // ends its pressed state itself.
        if (!button->rect().contains(mouse->position().toPoint()))
          break;
        if (mouse->button() == Qt::RightButton) {
          fBar->ShowDeleteMenu(button);
          return true;
        }
        if (mouse->button() == Qt::LeftButton) {
          // The release is consumed here, so QPushButton never sees it and the pressed state set
          // by its own press handling has to be cleared by hand. It is cleared before the click
          // runs, since the click may take the button down.
          button->setDown(false);
          fBar->BookmarkButtonClick(button, mouse->position().toPoint());
          return true;
        }
      }
      break;
    default:
      break;
    }
    return QObject::eventFilter(AWatched, AEvent);
  }

private:
  // The controller, not the bar widget. The controller deletes this filter in its destructor, so
  // the pointer stays good for the filter's life.
  TMainForm_TopBarBookMark *fBar;
};

// ---------------------------------------------------------------------------
// The controller

TMainForm_TopBarBookMark::TMainForm_TopBarBookMark(TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                                                   TUIMainData *AMainData, TfrmMain *AMainForm)
    : fApp(App), fUser(AUser), fMainData(AMainData), fMainForm(AMainForm) {
  // Either control may be missing from the theme. Without the bar no buttons are made, and without
  // the overflow button the rest of the row still works.
  fBar = AMainForm->Control(QStringLiteral("rtBookmarks"));
  fMoreButton = AMainForm->Control(QStringLiteral("btnBookmarkMore"));
  auto *filter = new TBookmarkBarFilter(this, AMainForm);
  fFilter = filter;
  // The callback captures this controller, so the destructor has to clear it.
  if (TQVUIMain *model = AMainData->UIMainCtrl.data())
    model->UIDoUpdateBookmark = [this] { RelayoutBookmarks(); };
  if (fBar) {
    // With this attribute set, Qt would pass mouse events by the bar and its children, and the
    // buttons would get no clicks.
    fBar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    fBar->setAcceptDrops(true);
    fBar->installEventFilter(filter);
  }
  // The window keeps these clicks; it frees this controller only in its
  // own destructor, when no click can come any more.
  AMainForm->OnClick(QStringLiteral("btnBookmarkMore"), [this] { ShowBookmarkMenu(); });
  AMainForm->OnClick(QStringLiteral("btnShowBookmark"), [this] { ToggleBar(); });
  RelayoutBookmarks();
}

// The buttons are the bar's children and go with the window; the model's
// callback is cleared by the window, which frees the model next.
TMainForm_TopBarBookMark::~TMainForm_TopBarBookMark() {
  if (fMainData->UIMainCtrl)
    fMainData->UIMainCtrl->UIDoUpdateBookmark = nullptr;
  // The bar and its buttons outlive this controller. Deleting the filter takes it off them, so a
  // late event cannot reach a freed controller.
  delete fFilter;
  delete fMenu;
}

int TMainForm_TopBarBookMark::BarWidth() const {
  return fBar ? fBar->width() : 0;
}

int TMainForm_TopBarBookMark::BookmarkButtonWidth(PQVBookMark ABookMark, int AX) const {
  const int barWidth = BarWidth();
  // A missing bar counts as 0 wide, so it ends here as well and fBar can be used below.
  if (!ABookMark || AX > barWidth - kNoRoom)
    return 0;
  TQVBaseBookMarks *marks = fUser ? fUser->Bookmarks() : nullptr;
  const QString caption = marks ? marks->GetBookMarkCaption(ABookMark) : ABookMark->Caption;
  const QFontMetrics metrics(fBar->font());
  int width = metrics.horizontalAdvance(caption) + kTextPadding;
  if (ABookMark->BookMarkType == markCategory)
    width += kIconWidth;
  width = std::min(width, MaxButtonWidth);
  // Cuts the last button to leave 2 px free: in a bar of 500, a button of 148 at 400 would end at
  // 548 and becomes 98 wide. As AX is at most the bar's width less 25, a cut button is still at
  // least 23 px wide.
  if (AX + width > barWidth)
    width = barWidth - AX - 2;
  return width;
}

// Makes a button and appends it to fBookmarkButtons. The caller has already checked that the bar,
// the account and its bookmarks exist.
TBookmarkButton *TMainForm_TopBarBookMark::AddBookmarkButton(PQVBookMark ABookMark, int AX) {
  const int width = BookmarkButtonWidth(ABookMark, AX);
  if (width < kTooNarrow)
    return nullptr;
  auto *button = new TBookmarkButton(fBar, ABookMark);
  TQVBaseBookMarks *marks = fUser->Bookmarks();
  button->setText(marks ? marks->GetBookMarkCaption(ABookMark) : ABookMark->Caption);
  button->setToolTip(button->text());
  button->setGeometry(AX, kButtonTop, width, kButtonHeight);
  button->installEventFilter(fFilter);
  fBookmarkButtons.push_back(button);
  return button;
}

// One walk for creation and every change: buttons are reused by bookmark,
// the walk stops at the first bookmark that does not fit.
void TMainForm_TopBarBookMark::RelayoutBookmarks() {
  TQVBaseBookMarks *marks = fUser ? fUser->Bookmarks() : nullptr;
  if (!fBar || !marks)
    return;
  // Holds back painting while buttons move, so the half-built row is not drawn. No return may come
  // between this and the line that turns updates on again.
  fBar->setUpdatesEnabled(false);
  // The new row in list order. Buttons move here from fBookmarkButtons as they are matched, so
  // what remains there at the end has no place in the row.
  std::vector<TBookmarkButton *> kept;
  bool overflow = false;
  int x = BookMarkStartLeft;
  for (int32_t i = 0; i < marks->BookMarkCount(); ++i) {
    PQVBookMark mark = marks->GetBookMark(i);
    if (!mark || !mark->IsValid)
      continue;
    const int width = BookmarkButtonWidth(mark, x);
    // The width is either 0 or at least 23, so this means that no room is left. A width that
    // passes here also passes the check in AddBookmarkButton, which therefore does not return
    // nullptr below.
    if (width <= kTooNarrow) {
      overflow = true;
      break;
    }
    auto found =
        std::find_if(fBookmarkButtons.begin(), fBookmarkButtons.end(),
                     [mark](TBookmarkButton *AButton) { return AButton->TagObject() == mark; });
    TBookmarkButton *button = nullptr;
    if (found != fBookmarkButtons.end()) {
      button = *found;
      // Taken out of the old row so that the clean-up after the walk does not delete it.
      fBookmarkButtons.erase(found);
      button->setText(marks->GetBookMarkCaption(mark));
      button->setGeometry(x, kButtonTop, width, kButtonHeight);
    } else {
      button = AddBookmarkButton(mark, x);
      // AddBookmarkButton appended the new button to the old row. It must leave it again, or the
      // clean-up would delete a button that is also in kept.
      fBookmarkButtons.pop_back();
    }
    // Qt does not show a child by itself when it is added to a parent that is already visible.
    button->show();
    kept.push_back(button);
    x += width + BookMarkGap;
  }
  // Buttons of bookmarks that are gone or no longer fit.
  for (TBookmarkButton *button : fBookmarkButtons)
    delete button;
  fBookmarkButtons = std::move(kept);
  if (fMoreButton)
    fMoreButton->setVisible(overflow);
  fBar->setUpdatesEnabled(true);
}

// Takes one button out and closes the gap at once. With buttons at 2 (100 wide), 107 (80 wide) and
// 192, removing the middle one shifts by 85 and the last moves to 107.
void TMainForm_TopBarBookMark::RemoveBookmarkButton(TBookmarkButton *AButton) {
  auto found = std::find(fBookmarkButtons.begin(), fBookmarkButtons.end(), AButton);
  if (found == fBookmarkButtons.end())
    return;
  const int left = AButton->x();
  const int shift = AButton->width() + BookMarkGap;
  fBookmarkButtons.erase(found);
  // The button lives until the event loop runs again; hidden, it is not painted and does not read
  // its bookmark meanwhile.
  AButton->hide();
  AButton->deleteLater(); // it may be the sender of the running click
  for (TBookmarkButton *button : fBookmarkButtons)
    if (button->x() > left)
      button->move(button->x() - shift, button->y());
}

void TMainForm_TopBarBookMark::DeleteBookmark(TBookmarkButton *AButton) {
  TQVBaseBookMarks *marks = fUser ? fUser->Bookmarks() : nullptr;
  PQVBookMark mark = AButton ? AButton->TagObject() : nullptr;
  if (!marks || !mark)
    return;
  // Marked first, so a relayout that runs during the deletion skips this bookmark instead of
  // giving it a new button. The mark is not touched after DeleteBookMark.
  mark->IsValid = false;
  RemoveBookmarkButton(AButton);
  marks->DeleteBookMark(mark);
  // Closing the gap only moved the remaining buttons; this gives the freed room to a cut button or
  // to overflow bookmarks and updates the overflow button.
  RelayoutBookmarks();
}

// Only a bar button has a delete mark: an overflow menu item always opens.
void TMainForm_TopBarBookMark::BookmarkButtonClick(TBookmarkButton *AButton, QPoint APos) {
  if (!AButton || !AButton->TagObject())
    return;
  // On a button 100 px wide, x from 85 to 99 deletes and 84 opens.
  if (APos.x() >= AButton->width() - DeleteMarkWidth && APos.x() < AButton->width()) {
    DeleteBookmark(AButton);
    return;
  }
  OpenBookmark(AButton->TagObject());
}

// Does nothing when the bookmark's note or category is not found. A note is reached by selecting
// its row in the note list, a category by moving the tree's focus.
void TMainForm_TopBarBookMark::OpenBookmark(PQVBookMark ABookMark) {
  TQVUIMain *model = fMainData->UIMainCtrl.data();
  TQVBaseLocalObjectsStore *store = fUser ? fUser->LocalStore() : nullptr;
  if (!ABookMark || !model || !store)
    return;
  TQVUIMain_Category *tree = model->Category();
  if (ABookMark->BookMarkType == markNote) {
    PRT_Note note =
        store->Notes() ? store->Notes()->FindNoteByLocalID(ABookMark->BookMarkID) : nullptr;
    if (!note)
      return;
    // Done before the lookup below, which searches the note list as it stands after the change of
    // focus. When the root already has the focus it is not set again.
    if (tree->FocusUICategory() != tree->GetUIAllNotesRoot())
      tree->SetFocusUICategory(tree->GetUIAllNotesRoot());
    // The row of the note in the list, when the note is listed there.
    const void *node = model->NoteList()->FindNoteUIVirtualNode(note->BaseObj.ObjMemID);
    // The bookmark names the note by local id, while the list's node is found by ObjMemID and
    // compared by address with the object each row carries.
    TvgVirtualListBox *list = fMainForm->NoteListControl();
    if (!node || !list)
      return;
    for (int i = 0; i < list->NodeCount(); ++i) {
      PvgVirtualListNode row = list->GetNode(i);
      if (row && row->VirtualItemType == 2 && row->VirtualItemObject == node) {
        // Clears the old selection first, so the note becomes the only selected row.
        list->ClearSelection();
        list->SetNodeIndex(i);
        return;
      }
    }
    return;
  }
  if (ABookMark->BookMarkType == markCategory) {
    PRT_Category category = store->Categories()
                                ? store->Categories()->FindCategoryByID(ABookMark->BookMarkID)
                                : nullptr;
    // Only a category the tree shows is opened: a deleted one keeps its
    // node but loses its item, and focusing it would list its notes under
    // an item the tree still has selected.
    PCategoryTreeUIVirtualNode node = category ? tree->FindCategoryUINode(category) : nullptr;
    if (node && node->VisualTreeItemObject && tree->FocusUICategory() != node)
      tree->SetFocusUICategory(node);
  }
}

// Derived from the buttons, so it is right only after a layout. As the walk stops at the first
// bookmark without room, these are the valid ones from there to the end of the list.
std::vector<PQVBookMark> TMainForm_TopBarBookMark::OverflowBookmarks() const {
  std::vector<PQVBookMark> rest;
  TQVBaseBookMarks *marks = fUser ? fUser->Bookmarks() : nullptr;
  if (!marks)
    return rest;
  for (int32_t i = 0; i < marks->BookMarkCount(); ++i) {
    PQVBookMark mark = marks->GetBookMark(i);
    if (mark && mark->IsValid &&
        std::none_of(fBookmarkButtons.begin(), fBookmarkButtons.end(),
                     [mark](TBookmarkButton *AButton) { return AButton->TagObject() == mark; }))
      rest.push_back(mark);
  }
  return rest;
}

void TMainForm_TopBarBookMark::ShowPopup(QMenu *AMenu, QWidget *ATarget) {
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  TvgMenuPopup *popup = ui ? CreateVgPopupMenu(fApp, AMenu, fMainForm) : nullptr;
  if (!popup)
    return;
  // Places the popup's top left corner at the target's bottom left corner, in screen coordinates.
  // Without a target the popup keeps its own placement.
  if (ATarget)
    popup->PlacementRectangle =
        QRect(ATarget->mapToGlobal(QPoint(0, ATarget->height())), popup->size());
  // Ownership passes to the UI manager here; the raw pointer is used once more, to open the popup.
  // The QMenu stays with this controller.
  ui->SetVGPopMenu(std::unique_ptr<QObject>(popup));
  popup->PopupNoFocus();
}

void TMainForm_TopBarBookMark::ShowBookmarkMenu() {
  // The open popup was made from a menu, perhaps this fMenu, so it is closed before that menu is
  // deleted.
  if (fApp && fApp->UI())
    fApp->UI()->CloseVGPopMenu();
  delete fMenu;
  fMenu = new QMenu();
  TQVBaseBookMarks *marks = fUser ? fUser->Bookmarks() : nullptr;
  for (PQVBookMark mark : OverflowBookmarks())
    AddMenuItem(fMenu, marks ? marks->GetBookMarkCaption(mark) : mark->Caption, QString(),
                [this, mark] { OpenBookmark(mark); });
  if (!fMenu->actions().isEmpty())
    ShowPopup(fMenu, fMoreButton);
}

void TMainForm_TopBarBookMark::ShowDeleteMenu(TBookmarkButton *AButton) {
  if (fApp && fApp->UI())
    fApp->UI()->CloseVGPopMenu();
  delete fMenu;
  fMenu = new QMenu();
  // A relayout may delete the button while the menu is open; the guarded pointer then turns null
  // and the menu item does nothing.
  const QPointer<TBookmarkButton> button(AButton);
  AddMenuItem(fMenu, QStringLiteral("删除"), QString(), [this, button] {
    if (button)
      DeleteBookmark(button);
  });
  ShowPopup(fMenu, nullptr);
}

// Finds the rightmost button that starts left of AX. With buttons at 2 to 101 and 107 to 186, a
// drop at 50 or in the gap at 104 gives the first bookmark, one at 120 the second, and one at 2
// gives nullptr.
PQVBookMark TMainForm_TopBarBookMark::PredecessorAt(int AX) const {
  PQVBookMark before = nullptr;
  int right = -1;
  for (TBookmarkButton *button : fBookmarkButtons)
    if (button->x() < AX && button->geometry().right() > right) {
      right = button->geometry().right();
      before = button->TagObject();
    }
  return before;
}

// Returns true when at least one bookmark was added. It does not lay out the bar itself.
bool TMainForm_TopBarBookMark::BookmarkDragDrop(const QMimeData *AData, int AX) {
  TQVBaseBookMarks *marks = fUser ? fUser->Bookmarks() : nullptr;
  TQVBaseLocalObjectsStore *store = fUser ? fUser->LocalStore() : nullptr;
  if (!AData || !marks || !store)
    return false;
  PQVBookMark before = PredecessorAt(AX);
  // A category: the tree's own dragged item, whose tag is its UI node.
  if (AData->hasFormat(QLatin1String(TvgTreeView::ItemMimeType))) {
    TvgTreeView *tree = fMainForm->NavigationTree();
    TvgTreeViewItem *item = tree ? tree->DragItem() : nullptr;
    auto *node = item ? static_cast<PCategoryTreeUIVirtualNode>(item->TagObject) : nullptr;
    // TagObject is an untyped pointer, so the node's type is checked before its category is used;
    // other tree nodes are refused.
    if (!node || node->BaseUINode.ObjType != objUINode_Category || !node->Category)
      return false;
    return marks->AddCategoryBookMark(before, node->Category) != nullptr;
  }
  // Notes of the list: their local ids, comma-separated, pinned in order.
  if (!AData->hasFormat(QLatin1String(TMainForm_CategoryCtrl::NoteIdsMimeType)) || !store->Notes())
    return false;
  bool pinned = false;
  const QList<QByteArray> ids =
      AData->data(QLatin1String(TMainForm_CategoryCtrl::NoteIdsMimeType)).split(',');
  // Pieces that are no number, and ids without a note, are skipped without ending the walk. An
  // empty payload splits into one empty piece and so pins nothing.
  for (const QByteArray &text : ids) {
    bool ok = false;
    const int32_t id = text.trimmed().toInt(&ok);
    PRT_Note note = ok ? store->Notes()->FindNoteByLocalID(id) : nullptr;
    if (!note)
      continue;
    if (PQVBookMark mark = marks->AddNoteBookMark(before, note)) {
      // Each note goes after the one just pinned: ids 5,9 dropped after A give A, 5, 9. With a
      // fixed predecessor they would come out reversed.
      before = mark;
      pinned = true;
    }
  }
  return pinned;
}

void TMainForm_TopBarBookMark::ToggleBar() {
  QWidget *layout = fMainForm->Control(QStringLiteral("BookmarksLayout"));
  if (!layout)
    return;
  layout->setVisible(!layout->isVisible());
  // Posted rather than called, so the window handles it in a later turn of the event loop, after
  // this click.
  fMainForm->PostCommand(QuivetMainFormCmd_UpdateChromeRect, 0);
}

// ---------------------------------------------------------------------------
// Text files

QString LoadTextFile(const QString &AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QByteArray bytes = file.readAll();
  const bool marked = bytes.startsWith("\xEF\xBB\xBF");
  if (marked)
    bytes.remove(0, 3);
  if (bytes.isEmpty())
    return {};
  // UTF-8 is tried first because its strict byte patterns rarely fit other text, whereas GB18030
  // would accept much UTF-8 text and yield wrong characters.
  QStringDecoder utf8(QStringDecoder::Utf8);
  // The decoder converts lazily: storing the result in a QString does the work, and only then does
  // hasError tell anything about these bytes.
  const QString text = utf8.decode(bytes);
  if (!utf8.hasError())
    return text;
  // The mark declares UTF-8, so bad bytes after it are a failure and are not tried as GB18030.
  if (marked)
    return {};
  // For example, the bytes D6 D0 are invalid UTF-8, because D0 is no continuation byte, and read
  // here as 中. Whether Qt knows this encoding depends on its build, hence the check.
  QStringDecoder ansi("GB18030");
  if (!ansi.isValid())
    return {};
  const QString wide = ansi.decode(bytes);
  return ansi.hasError() ? QString() : wide;
}
