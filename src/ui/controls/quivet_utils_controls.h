// The menu builder: the windows fill an ordinary menu (a QMenu of QActions)
// with the operations below, and CreateVgPopupMenu turns it into the
// client's own no-focus pop-up menu (tvgmenus.h), drawn in the client's
// style.  Every context menu and drop-down is shown that way.
//
// An item keeps its hint (a shortcut text shown at the right of its row) as
// its status tip and its tag as its data.  An item bound to an action
// triggers that action; its row shows the action's text when it has one.
//
// Rows of the pop-up, top-aligned from y = 6: a 24-high TvgBitmapMenuButton
// per visible item, a 1-high line with 1 above and below it per "-" item;
// the pop-up is 188 wide and 10 higher than its last row's bottom.  The row
// of the menu's first item (hidden or not) gets 8 above it.
#pragma once

#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;
class TQVBaseApp;
class TvgMenuPopup;

QAction *AddMenuItem(QMenu *AMenu, const QString &ACaption, const QString &AHint,
                     const std::function<void()> &AOnClick);
QAction *AddMenuItemWithTag(QMenu *AMenu, const QString &ACaption, const QString &AHint, int ATag,
                            const std::function<void()> &AOnClick);
QAction *AddActionMenuItem(QMenu *AMenu, const QString &ACaption, const QString &AHint,
                           QAction *AAction);
// An item under AParentItem, whose sub-menu is made on the first call.
QAction *AddSubMenuItem(QAction *AParentItem, const QString &ACaption, const QString &AHint,
                        int ATag, const std::function<void()> &AOnClick);
// The action an item is bound to, or nullptr.
QAction *BoundActionOf(const QAction *AItem);

// The pop-up for AMenu, owned by AOwner (else by the menu's parent widget),
// placed at the mouse within its screen; nullptr without the theme data
// module.
TvgMenuPopup *CreateVgPopupMenu(TQVBaseApp *App, QMenu *AMenu, QWidget *AOwner);

// Plays AButton's child animation named "animation" forwards, or backwards
// with AInverse (the hover highlight that follows the keyboard).
void PlayMenuItemAnimation(QWidget *AButton, bool AInverse);
