// Menus that never take the focus; see tvgmenus.h.
#include "ui/controls/tvgmenus.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

// Runs a menu bar, its pop-ups and their nested sub-menus without moving the keyboard focus. A bar
// button sets itself as the pop-up's PlacementTarget and calls PopupNoFocus; the pop-up finds the
// bar through that target, closes the neighbours' menus and records itself as open. A row either
// triggers its action after closing the whole chain, or builds a sub-menu that its owner pop-up
// tracks as current. Shown pop-ups enter one shared list, which ClosePopup and the destructor take
// them out of and which the application-wide press filter reads.
bool VgPopupNoFocusOpening = false;

namespace {

constexpr int kVgMenuWidth = 188;
constexpr int kVgMenuRowHeight = 24;
constexpr int kVgMenuFirstRowY = 6;
constexpr int kOverlap = 12;

// Holds weak references in a function-local static, so the list is built on first use.
QList<QPointer<TvgMenuPopup>> &OpenList() {
  static QList<QPointer<TvgMenuPopup>> list;
  return list;
}

// Sets the no-focus flag for the length of a scope, also when it is left
// by an exception.
class NoFocusScope {
public:
  NoFocusScope() { VgPopupNoFocusOpening = true; }
  ~NoFocusScope() { VgPopupNoFocusOpening = false; }
};

// Closes the open pop-ups on a press outside all of them.
class OutsideClickCloser : public QObject {
public:
  // Called by each pop-up's constructor; the filter is installed once, and not before an
  // application object exists.
  static void Install() {
    static OutsideClickCloser *closer = nullptr;
    if (closer == nullptr && QCoreApplication::instance() != nullptr) {
      closer = new OutsideClickCloser;
      closer->setParent(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(closer);
    }
  }

protected:
  // Returns false in every case, so the press still reaches the widget it was meant for.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AEvent->type() != QEvent::MouseButtonPress || OpenList().isEmpty())
      return false;
    auto *widget = qobject_cast<QWidget *>(AWatched);
    // The application's filter also sees events sent to objects that are not widgets; those do not
    // count as presses here.
    if (widget == nullptr)
      return false;
    for (TvgMenuPopup *popup : TvgMenuPopup::OpenPopups())
      if (popup == widget->window() || popup->PlacementTarget == widget)
        return false;
    // OpenPopups returns a copy, so ClosePopup may change the shared list during the loop.
    for (TvgMenuPopup *popup : TvgMenuPopup::OpenPopups())
      popup->ClosePopup();
    return false;
  }
};

// Null for a null item as well as for one without a sub-menu, so callers can test the result
// alone.
QMenu *SubMenuOf(QAction *AItem) {
  return AItem != nullptr ? AItem->menu<QMenu *>() : nullptr;
}

} // namespace

// An owner at x 100 and 188 wide puts the sub-menu at 100 + 188 - 12 = 276. At x 1600 on a screen
// ending at 1920 it would start at 1776 and run past the edge, so it goes to 1600 - 188 + 12 =
// 1424 on the left.
QPoint SubMenuPosition(const QRect &AOwnerWindow, int AButtonY, int ASubWidth, int AScreenWidth) {
  int x = AOwnerWindow.left() + AOwnerWindow.width() - kOverlap;
  const int y = AOwnerWindow.top() + AButtonY - 10;
  if (x + ASubWidth - kOverlap > AScreenWidth)
    x = AOwnerWindow.left() - ASubWidth + kOverlap;
  return {x, y};
}

// --- bar --------------------------------------------------------------------

TvgMenuLayout::TvgMenuLayout(QWidget *AParent) : TvgLayout(AParent) {}

void TvgMenuLayout::CloseMenuPopup() {
  for (QObject *child : children())
    if (auto *button = dynamic_cast<TvgMenuItemButton *>(child); button && button->LinkMenuPopup)
      button->LinkMenuPopup->ClosePopup();
  // Clears the record even when none of the closed pop-ups had this bar's open button as its
  // target.
  SetMenuOpen(nullptr);
}

void TvgMenuLayout::SetMenuOpen(QWidget *AButton) {
  fMenuOpenObject = AButton;
  fMenuIsOpen = AButton != nullptr;
  // The buttons draw their highlight from the bar's record, so both the old and the new one need a
  // repaint.
  for (QObject *child : children())
    if (auto *widget = qobject_cast<QWidget *>(child))
      widget->update();
}

TvgMenuItemButton::TvgMenuItemButton(QWidget *AParent) : TvgVisualObject(AParent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

// Asks the bar's record and not the pop-up's visibility, so the highlight follows the button that
// the bar names.
bool TvgMenuItemButton::IsLinkMenuPopupOpen() const {
  TvgMenuLayout *bar = Bar();
  return bar != nullptr && bar->MenuOpenObject() == this && bar->MenuIsOpen();
}

void TvgMenuItemButton::Click() {
  TvgMenuLayout *bar = Bar();
  if (LinkMenuPopup == nullptr || bar == nullptr)
    return;
  if (LinkMenuPopup->IsOpen()) {
    bar->CloseMenuPopup();
    return;
  }
  // Must come before PopupNoFocus, which uses the target both to find the bar and to place the
  // menu under the button.
  LinkMenuPopup->PlacementTarget = this;
  LinkMenuPopup->PopupNoFocus();
}

void TvgMenuItemButton::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
    Click();
}

void TvgMenuItemButton::enterEvent(QEnterEvent *AEvent) {
  TvgMenuLayout *bar = Bar();
  // Once one menu is open, moving along the bar switches menus without a click. The button already
  // open is left out, since PopupNoFocus would close its menu.
  if (bar != nullptr && bar->MenuIsOpen() && bar->MenuOpenObject() != this && LinkMenuPopup) {
    LinkMenuPopup->PlacementTarget = this;
    LinkMenuPopup->PopupNoFocus();
  }
  update();
  TvgVisualObject::enterEvent(AEvent);
}

void TvgMenuItemButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (IsLinkMenuPopupOpen() || underMouse())
    PaintStyleRect(painter, rect(),
                   TvgStyleRegistry::Instance().Brush(QStringLiteral("brNavigationSelection")), {},
                   2);
  painter.setPen(
      TvgStyleRegistry::Instance().Brush(QStringLiteral("brToolButtonText")).MainColor());
  painter.drawText(rect(), Qt::AlignCenter, Text);
}

// --- pop-up -----------------------------------------------------------------

TvgMenuPopup::TvgMenuPopup(QWidget *AOwner) : TvgVisualObject(AOwner) {
  // The window flags make this a top-level window although it has a parent; the parent link
  // remains for RootPopup and for ownership.
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  resize(kVgMenuWidth, kVgMenuRowHeight);
  OutsideClickCloser::Install();
}

TvgMenuPopup::~TvgMenuPopup() {
  // Done here while the weak references still point to this object and can be matched.
  OpenList().removeAll(this);
}

QList<TvgMenuPopup *> TvgMenuPopup::OpenPopups() {
  QList<TvgMenuPopup *> open;
  for (const QPointer<TvgMenuPopup> &popup : OpenList())
    if (popup)
      open.append(popup);
  return open;
}

TvgMenuPopup *TvgMenuPopup::RootPopup() {
  TvgMenuPopup *root = this;
  // Keeps walking after a match, so the last pop-up found is the outermost. A pop-up with no
  // pop-up above it is its own root.
  for (QObject *owner = parent(); owner != nullptr; owner = owner->parent())
    if (auto *popup = dynamic_cast<TvgMenuPopup *>(owner))
      root = popup;
  return root;
}

void TvgMenuPopup::MarkBarOpen(bool AOpen) {
  // Sub-menus have no placement target and so leave the bar alone; the same holds for a target
  // that is not a button in a bar.
  auto *button = dynamic_cast<TvgMenuItemButton *>(PlacementTarget);
  auto *bar = button != nullptr ? dynamic_cast<TvgMenuLayout *>(button->parentWidget()) : nullptr;
  if (bar == nullptr)
    return;
  if (AOpen) {
    for (QObject *child : bar->children())
      if (auto *other = dynamic_cast<TvgMenuItemButton *>(child);
          other && other != button && other->LinkMenuPopup && other->LinkMenuPopup != this)
        other->LinkMenuPopup->ClosePopup();
    bar->SetMenuOpen(button);
  } else if (bar->MenuOpenObject() == button) {
    bar->SetMenuOpen(nullptr);
  }
}

void TvgMenuPopup::ShowAtPlacement() {
  QPoint at = PlacementRectangle.topLeft();
  // The point just below the target's lower left corner, in screen coordinates.
  if (PlacementTarget != nullptr)
    at = PlacementTarget->mapToGlobal(QPoint(0, PlacementTarget->height()));
  // A menu anchored near the screen's foot or right edge would open partly
  // off the screen, where its rows cannot be reached.
  move(KeepOnScreen(at, size()));
  show();
  raise();
  // Popup may be called on a pop-up that is already showing, which must not be listed twice.
  if (!OpenList().contains(this))
    OpenList().append(this);
}

void TvgMenuPopup::Popup() {
  MarkBarOpen(true);
  // Runs before placement, so a handler that changes the pop-up's size has it counted when the
  // menu is kept on the screen.
  if (OnBeforePopup)
    OnBeforePopup();
  ShowAtPlacement();
  if (OnAfterPopup)
    OnAfterPopup();
}

void TvgMenuPopup::PopupNoFocus() {
  MarkBarOpen(true);
  // The toggle comes after the bar was marked open; ClosePopup takes that mark back through
  // MarkBarOpen(false).
  if (IsOpen()) {
    ClosePopup();
    return;
  }
  if (OnBeforePopup)
    OnBeforePopup();
  {
    // The flag covers just the placing and showing; both handlers run with it cleared.
    NoFocusScope scope;
    ShowAtPlacement();
  }
  if (OnAfterPopup)
    OnAfterPopup();
}

// Closes from the innermost sub-menu outwards. Calling it on a closed pop-up does no harm, which
// ShowSubMenuItems relies on.
void TvgMenuPopup::ClosePopup() {
  if (fCurrentPopupSubMenu)
    fCurrentPopupSubMenu->ClosePopup();
  fCurrentPopupSubMenu = nullptr;
  MarkBarOpen(false);
  OpenList().removeAll(this);
  hide();
}

void TvgMenuPopup::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // The menu look: white with a grey-blue frame and the picture strip.
  PaintStyleRect(painter, rect(), TvgBrush::Solid(QColor(0xFFFFFFFF)),
                 TvgBrush::Solid(QColor(0xFFC1D0D9)), 0);
  painter.fillRect(QRectF(2, 2, 26, height() - 4), QColor(0xFFF2F2F2));
}

// --- menu rows --------------------------------------------------------------

TvgBitmapMenuButton::TvgBitmapMenuButton(QWidget *AParent) : TvgVisualObject(AParent) {
  setFocusPolicy(Qt::NoFocus);
  resize(kVgMenuWidth, kVgMenuRowHeight);
}

// Finds the nearest pop-up, unlike RootPopup, which finds the outermost.
TvgMenuPopup *TvgBitmapMenuButton::OwnerPopup() const {
  for (QWidget *owner = parentWidget(); owner != nullptr; owner = owner->parentWidget())
    if (auto *popup = dynamic_cast<TvgMenuPopup *>(owner))
      return popup;
  return nullptr;
}

void TvgBitmapMenuButton::Click() {
  {
    NoFocusScope scope;
    if (TvgMenuPopup *popup = OwnerPopup()) {
      // Cleared without waiting for a leave event, so the row is not drawn highlighted when the
      // menu opens again.
      fHover = false;
      if (popup->IsOpen())
        popup->RootPopup()->ClosePopup();
    }
  }
  // Runs after the menus are closed and the flag is cleared, so the action does not start under an
  // open menu. OnClick is used only by a row without a MenuItem.
  if (MenuItem != nullptr)
    MenuItem->trigger();
  else if (OnClick)
    OnClick();
}

void TvgBitmapMenuButton::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton || !rect().contains(AEvent->position().toPoint()))
    return;
  // A sub-menu row keeps the menus open and shows its sub-menu; a row with OnClick set takes the
  // Click path instead.
  if (MenuItem != nullptr && SubMenuOf(MenuItem) != nullptr && !OnClick)
    ShowSubMenuItems();
  else
    Click();
}

void TvgBitmapMenuButton::enterEvent(QEnterEvent *AEvent) {
  // Entering a row closes the sub-menu that a sibling row left open, but not this row's own.
  if (TvgMenuPopup *popup = OwnerPopup();
      popup && popup->CurrentPopupSubMenu() && popup->CurrentPopupSubMenu() != fSubMenuPopup) {
    popup->CurrentPopupSubMenu()->ClosePopup();
    popup->SetCurrentPopupSubMenu(nullptr);
  }
  fHover = true;
  update();
  if (MenuItem != nullptr && SubMenuOf(MenuItem) != nullptr && !OnClick)
    ShowSubMenuItems();
  TvgVisualObject::enterEvent(AEvent);
}

void TvgBitmapMenuButton::leaveEvent(QEvent *AEvent) {
  fHover = false;
  update();
  TvgVisualObject::leaveEvent(AEvent);
}

void TvgBitmapMenuButton::BuildSubMenu() {
  TvgMenuPopup *owner = OwnerPopup();
  // Owned by the pop-up this row sits in, so that RootPopup can climb from the sub-menu to the
  // outermost menu and the sub-menu is deleted with its owner.
  fSubMenuPopup = new TvgMenuPopup(owner != nullptr ? static_cast<QWidget *>(owner) : this);
  int y = kVgMenuFirstRowY;
  for (QAction *child : SubMenuOf(MenuItem)->actions()) {
    // Hidden actions take no space.
    if (!child->isVisible())
      continue;
    // An item whose text is a single dash is drawn as a separator line too. The line starts at x
    // 31, right of the picture strip, which ends at 28.
    if (child->isSeparator() || child->text() == u"-") {
      auto *line = new TvgRectangle(fSubMenuPopup);
      line->Fill = TvgBrush::Solid(QColor(0xffc8dae5));
      line->setGeometry(31, y, kVgMenuWidth - 31 - 11, 1);
      y += 1;
      continue;
    }
    auto *row = new TvgBitmapMenuButton(fSubMenuPopup);
    row->MenuItem = child;
    row->BitmapResource = BitmapResource;
    row->Text = child->text();
    row->setGeometry(0, y, kVgMenuWidth, kVgMenuRowHeight);
    y += kVgMenuRowHeight;
  }
  // Two items with a separator between them move y from 6 to 30, 31 and 55, giving a height of 64.
  fSubMenuPopup->resize(kVgMenuWidth, y + 9);
}

void TvgBitmapMenuButton::ShowSubMenuItems() {
  TvgMenuPopup *owner = OwnerPopup();
  if (MenuItem == nullptr || SubMenuOf(MenuItem) == nullptr)
    return;
  if (owner != nullptr && owner->CurrentPopupSubMenu() != nullptr)
    owner->CurrentPopupSubMenu()->ClosePopup();
  // Built on first showing and then reused, with the actions that were visible at that time.
  if (fSubMenuPopup == nullptr)
    BuildSubMenu();
  const QRect ownerWindow = owner != nullptr ? owner->geometry() : window()->geometry();
  const QScreen *screen = QGuiApplication::screenAt(ownerWindow.center());
  // The right edge in desktop coordinates, not the width: a screen from 1920 to 3839 gives 3840,
  // which can be compared with the pop-up's global x.
  const int screenWidth =
      (screen ? screen : QGuiApplication::primaryScreen())->geometry().right() + 1;
  // With no target, ShowAtPlacement uses the rectangle.
  fSubMenuPopup->PlacementTarget = nullptr;
  fSubMenuPopup->PlacementRectangle =
      QRect(SubMenuPosition(ownerWindow, y(), fSubMenuPopup->width(), screenWidth),
            fSubMenuPopup->size());
  // PopupNoFocus closes a pop-up that is open, so it has to be closed first to be shown at the new
  // place.
  fSubMenuPopup->ClosePopup();
  fSubMenuPopup->PopupNoFocus();
  if (owner != nullptr)
    owner->SetCurrentPopupSubMenu(fSubMenuPopup);
}

void TvgBitmapMenuButton::HideSubMenuItems() {
  if (fSubMenuPopup != nullptr)
    fSubMenuPopup->ClosePopup();
}

void TvgBitmapMenuButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (fHover)
    painter.fillRect(
        rect().adjusted(3, 1, -3, -1),
        TvgStyleRegistry::Instance().Brush(QStringLiteral("brNavigationSelection")).MainColor());
  const QPixmap picture = TvgStyleRegistry::Instance().Bitmap(BitmapResource);
  if (!picture.isNull())
    painter.drawPixmap(QRectF(4, (height() - 20) / 2.0, 20, 20), picture, picture.rect());
  painter.setPen(QColor(0xFF333333));
  // The text starts past the picture strip and stops 24 pixels from the right, at x 164 in a row
  // 188 wide, exactly where the arrow begins.
  painter.drawText(rect().adjusted(34, 0, -24, 0), Qt::AlignLeft | Qt::AlignVCenter, Text);
  if (MenuItem != nullptr && SubMenuOf(MenuItem) != nullptr) {
    const QPixmap arrow = TvgStyleRegistry::Instance().Bitmap(QStringLiteral("bmpsubmenu_ancor"));
    painter.drawPixmap(QRectF(kVgMenuWidth - 11 - 13, (height() - 11) / 2.0, 11, 11), arrow,
                       arrow.rect());
  }
}

// The left and top limits are applied last, so a pop-up larger than the area keeps its top-left
// corner visible. In an area 1920 wide starting at 0, a pop-up 188 wide asked for at x 1800 moves
// to 1732. A point on no screen is measured against the primary one.
QPoint KeepOnScreen(QPoint ATopLeft, QSize ASize) {
  const QScreen *screen = QGuiApplication::screenAt(ATopLeft);
  if (screen == nullptr)
    screen = QGuiApplication::primaryScreen();
  if (screen == nullptr)
    return ATopLeft;
  const QRect area = screen->availableGeometry();
  return {std::max(area.left(), std::min(ATopLeft.x(), area.right() + 1 - ASize.width())),
          std::max(area.top(), std::min(ATopLeft.y(), area.bottom() + 1 - ASize.height()))};
}
