// Menus that never take the focus: a menu bar of buttons (TvgMenuLayout,
// TvgMenuItemButton), pop-up menus (TvgMenuPopup) whose windows the window
// system may not activate, so that the editor keeps the keyboard while a
// menu is open, and menu rows with a picture and a sub-menu
// (TvgBitmapMenuButton).
//
// Open pop-ups are listed process-wide; a press anywhere outside them (and
// outside the bar button that opened one) closes them all.  A menu item is
// a QAction; its sub-items are the actions of its QMenu.
//
// While a no-focus pop-up is being opened or a row is being clicked,
// VgPopupNoFocusOpening is set; the window bases read it to keep their
// stacking order meanwhile.
#pragma once

#include "ui/controls/tvgobjects.h"

#include <QPointer>
#include <QRect>

#include <functional>

class QAction;
class TvgMenuPopup;

extern bool VgPopupNoFocusOpening;

class TvgMenuLayout : public TvgLayout {
public:
  explicit TvgMenuLayout(QWidget *AParent = nullptr);
  bool MenuIsOpen() const { return fMenuIsOpen; }
  QWidget *MenuOpenObject() const { return fMenuOpenObject; }
  // Closes the linked pop-up of every bar button; the bar is closed then.
  void CloseMenuPopup();
  // Records which button's menu is open (nullptr: none).
  void SetMenuOpen(QWidget *AButton);

private:
  bool fMenuIsOpen = false;
  QPointer<QWidget> fMenuOpenObject;
};

class TvgMenuItemButton : public TvgVisualObject {
public:
  explicit TvgMenuItemButton(QWidget *AParent = nullptr);
  TvgMenuPopup *LinkMenuPopup = nullptr;
  QAction *MenuItem = nullptr;
  QString Text;
  bool IsLinkMenuPopupOpen() const;
  void Click();

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;

private:
  TvgMenuLayout *Bar() const { return dynamic_cast<TvgMenuLayout *>(parentWidget()); }
};

class TvgMenuPopup : public TvgVisualObject {
public:
  explicit TvgMenuPopup(QWidget *AOwner = nullptr);
  ~TvgMenuPopup() override;

  QWidget *PlacementTarget = nullptr;
  QRect PlacementRectangle; // screen rectangle used when there is no target
  std::function<void()> OnBeforePopup;
  std::function<void()> OnAfterPopup;

  bool IsOpen() const { return isVisible(); }
  TvgMenuPopup *CurrentPopupSubMenu() const { return fCurrentPopupSubMenu; }
  void SetCurrentPopupSubMenu(TvgMenuPopup *AValue) { fCurrentPopupSubMenu = AValue; }
  void Popup();
  // As Popup, without ever taking the activation; a second call on an open
  // pop-up closes it.
  void PopupNoFocus();
  void ClosePopup();
  // The outermost pop-up of this one's owner chain.
  TvgMenuPopup *RootPopup();
  // The pop-ups open now.
  static QList<TvgMenuPopup *> OpenPopups();

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  void MarkBarOpen(bool AOpen);
  void ShowAtPlacement();

  QPointer<TvgMenuPopup> fCurrentPopupSubMenu;
};

// A menu row: picture (a style bitmap), text, and the arrow of a sub-menu.
class TvgBitmapMenuButton : public TvgVisualObject {
public:
  explicit TvgBitmapMenuButton(QWidget *AParent = nullptr);
  QAction *MenuItem = nullptr;
  QString BitmapResource;
  QString Text;
  std::function<void()> OnClick;
  TvgMenuPopup *SubMenuPopup() const { return fSubMenuPopup; }

  void Click();
  void ShowSubMenuItems();
  void HideSubMenuItems();

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  TvgMenuPopup *OwnerPopup() const;
  void BuildSubMenu();

  bool fHover = false;
  TvgMenuPopup *fSubMenuPopup = nullptr;
};

// Where a sub-menu of ASubWidth opens beside its owner pop-up's window
// AOwnerWindow for a row at AButtonY: to the right, overlapping by 12, or
// to the left when it would leave the screen on the right.
QPoint SubMenuPosition(const QRect &AOwnerWindow, int AButtonY, int ASubWidth, int AScreenWidth);
// The top-left corner nearest to ATopLeft at which a pop-up of ASize lies
// whole on the available area of the screen under ATopLeft.
QPoint KeepOnScreen(QPoint ATopLeft, QSize ASize);
