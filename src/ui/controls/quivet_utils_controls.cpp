// The menu builder; see quivet_utils_controls.h.
#include "ui/controls/quivet_utils_controls.h"

#include "ui/controls/tvgmenus.h"
#include "ui/theme/qvuivgstyle.h"
#include "ui/theme/tdatamodulenote.h"

#include <QAbstractAnimation>
#include <QAction>
#include <QCursor>
#include <QMenu>

namespace {

// Fills a QMenu with items and builds a pop-up of drawn rows from it. The QAction carries
// everything between the two steps: caption as text, hint as status tip, tag as data, and the
// bound action as a dynamic property. CreateVgPopupMenu reads these as they stand at the call, so
// a menu must be filled first. A running height goes through the row builders and gives the pop-up
// its final size.
constexpr int kMenuWidth = 188;
constexpr int kRowHeight = 24;
constexpr int kFirstRowY = 6;
constexpr int kBottomSpace = 10;
constexpr int kFirstRowPadding = 8;
const char *const kBoundAction = "qvBoundAction";

QAction *NewItem(QObject *AParent, const QString &ACaption, const QString &AHint) {
  auto *item = new QAction(ACaption, AParent);
  item->setStatusTip(AHint);
  return item;
}

void ConnectClick(QAction *AItem, const std::function<void()> &AOnClick) {
  // An empty callback is not connected, since calling an empty std::function throws. The lambda
  // holds its own copy, so the caller's may go out of scope.
  if (AOnClick)
    QObject::connect(AItem, &QAction::triggered, AItem, [AOnClick] { AOnClick(); });
}

// Both Qt's own separators and items whose text is exactly "-" count.
bool IsSeparator(const QAction *AItem) {
  return AItem->isSeparator() || AItem->text() == u"-";
}

void AddSeparatorRow(TvgMenuPopup *APopup, int &AY) {
  auto *line = new TvgRectangle(APopup);
  line->setObjectName(QStringLiteral("line"));
  line->Fill = TvgBrush::Solid(QColor(0xffc8dae5));
  line->resize(kMenuWidth, 1);
  line->SetPadding(QMarginsF(31, 1, 11, 1));
  line->SetAlign(TvgAlign::Top);
  // The line's height of 1 plus its padding of 1 above and 1 below. AY places nothing, as rows are
  // aligned to the top; it only adds up the height.
  AY += 1 + 2;
}

void AddItemRow(TvgMenuPopup *APopup, QAction *AItem, bool AIsFirst, int &AY) {
  auto *row = new TvgBitmapMenuButton(APopup);
  row->MenuItem = AItem;
  row->BitmapResource = QStringLiteral("rbEmptyIcon");
  row->setProperty("Tag", AItem->data());
  const QAction *action = BoundActionOf(AItem);
  // An item "Copy" bound to an action with the text "Copy note" shows "Copy note"; unbound, or
  // with an empty action text, it shows "Copy".
  row->Text = action != nullptr && !action->text().isEmpty() ? action->text() : AItem->text();
  row->resize(kMenuWidth, kRowHeight);
  if (AIsFirst)
    row->SetPadding(QMarginsF(0, kFirstRowPadding, 0, 0));
  row->SetAlign(TvgAlign::Top);
  if (!AItem->statusTip().isEmpty()) {
    auto *hint = new TvgText(row);
    hint->setObjectName(QStringLiteral("righthint"));
    hint->SetText(AItem->statusTip());
    hint->TextAlign = Qt::AlignRight | Qt::AlignVCenter;
    hint->SetPadding(QMarginsF(0, 0, 10, 0));
    hint->SetAlign(TvgAlign::Client);
  }
  AY += kRowHeight;
}

// Where a pop-up of ASize opens at the mouse, kept on the mouse's screen.
QPoint PlaceAtMouse(QSize ASize) {
  return KeepOnScreen(QCursor::pos(), ASize);
}

} // namespace

QAction *AddMenuItem(QMenu *AMenu, const QString &ACaption, const QString &AHint,
                     const std::function<void()> &AOnClick) {
  QAction *item = NewItem(AMenu, ACaption, AHint);
  ConnectClick(item, AOnClick);
  AMenu->addAction(item);
  return item;
}

QAction *AddMenuItemWithTag(QMenu *AMenu, const QString &ACaption, const QString &AHint, int ATag,
                            const std::function<void()> &AOnClick) {
  QAction *item = AddMenuItem(AMenu, ACaption, AHint, AOnClick);
  item->setData(ATag);
  return item;
}

QAction *AddActionMenuItem(QMenu *AMenu, const QString &ACaption, const QString &AHint,
                           QAction *AAction) {
  QAction *item = NewItem(AMenu, ACaption, AHint);
  if (AAction != nullptr) {
    item->setProperty(kBoundAction, QVariant::fromValue<QObject *>(AAction));
    // Clears the link when the action dies first, so BoundActionOf gives nullptr and not a
    // dangling pointer. With the item as context, the connection ends if the item goes first.
    QObject::connect(AAction, &QObject::destroyed, item,
                     [item] { item->setProperty(kBoundAction, QVariant()); });
    // Here the action is the context: once it is destroyed, a click on the item no longer calls
    // it.
    QObject::connect(item, &QAction::triggered, AAction, [AAction] { AAction->trigger(); });
  }
  AMenu->addAction(item);
  return item;
}

QAction *AddSubMenuItem(QAction *AParentItem, const QString &ACaption, const QString &AHint,
                        int ATag, const std::function<void()> &AOnClick) {
  auto *subMenu = AParentItem->menu<QMenu *>();
  if (subMenu == nullptr) {
    // The sub-menu belongs to the widget that owns the parent item, which for items made here is
    // their menu, so it is deleted with that menu.
    subMenu = new QMenu(qobject_cast<QWidget *>(AParentItem->parent()));
    AParentItem->setMenu(subMenu);
  }
  return AddMenuItemWithTag(subMenu, ACaption, AHint, ATag, AOnClick);
}

// An unbound item has no such property; the invalid QVariant then yields nullptr.
QAction *BoundActionOf(const QAction *AItem) {
  return qobject_cast<QAction *>(AItem->property(kBoundAction).value<QObject *>());
}

TvgMenuPopup *CreateVgPopupMenu(TQVBaseApp *App, QMenu *AMenu, QWidget *AOwner) {
  if (DataModuleNote == nullptr || AMenu == nullptr)
    return nullptr;
  QWidget *owner = AOwner != nullptr ? AOwner : qobject_cast<QWidget *>(AMenu->parent());
  auto *popup = new TvgMenuPopup(owner);
  if (TvgMenuStyleCtrl *style = GetMenuStyleCtrl(App, DataModuleNote->ThemesPath()))
    popup->setProperty("StyleLookup", style->ResourceName());
  int y = kFirstRowY;
  const QList<QAction *> items = AMenu->actions();
  for (qsizetype position = 0; position < items.size(); ++position) {
    QAction *item = items[position];
    if (!item->isVisible())
      continue;
    // The position counts hidden items and separators too, so when item 0 is either, no row gets
    // the extra padding.
    if (IsSeparator(item))
      AddSeparatorRow(popup, y);
    else
      AddItemRow(popup, item, position == 0, y);
  }
  // Two items with a separator between them: 6 + 24 + 3 + 24 + 10 = 67 high.
  popup->resize(kMenuWidth, y + kBottomSpace);
  popup->Realign();
  // Must follow the resize, because the placement is worked out from the pop-up's final size.
  popup->PlacementRectangle = QRect(PlaceAtMouse(popup->size()), popup->size());
  return popup;
}

void PlayMenuItemAnimation(QWidget *AButton, bool AInverse) {
  if (AButton == nullptr)
    return;
  auto *animation = AButton->findChild<QAbstractAnimation *>(QStringLiteral("animation"),
                                                             Qt::FindDirectChildrenOnly);
  if (animation == nullptr)
    return;
  // Set before the start, so that a stopped animation played backwards begins at its end. One
  // still running just turns round where it is, as start does nothing then.
  animation->setDirection(AInverse ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
  animation->start();
}
