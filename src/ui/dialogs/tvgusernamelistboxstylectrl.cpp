// The account list's look and its delete button (see the header).
#include "ui/dialogs/tvgusernamelistboxstylectrl.h"

#include "ui/forms/qvuijsonform.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kHoverFill(0xE3, 0xEC, 0xF7);
const QColor kText(0x33, 0x33, 0x33);
const QColor kCross(0x8A, 0x8F, 0x99);
// Every row gets this height from sizeHint, whatever the font.
constexpr int kRowHeight = 28;

} // namespace

TvgUserNameListBoxStyleCtrl::TvgUserNameListBoxStyleCtrl(QComboBox *ACombo,
                                                         const QString &AThemesPath)
    : QStyledItemDelegate(ACombo), fCombo(ACombo) {
  setObjectName(QStringLiteral("qvusernamelistbox"));
  const QString picture =
      JuiThemePicture(AThemesPath, QStringLiteral("default"), QStringLiteral("x.png"));
  if (!picture.isEmpty())
    fDeletePicture.load(picture);
  QAbstractItemView *view = ACombo->view();
  // The view does not take ownership of a delegate; the combo box, as parent, keeps this object
  // alive.
  view->setItemDelegate(this);
  // Without tracking and the hover attribute, moving the pointer with no button held would not
  // refresh the rows, and paint relies on State_MouseOver.
  view->setMouseTracking(true);
  view->viewport()->setAttribute(Qt::WA_Hover);
  // Mouse events reach the viewport, not the view itself. Qt runs the filter installed last first,
  // so this one precedes those the combo box has already set.
  view->viewport()->installEventFilter(this);
}

// Qt drops the event filter with this object; the combo box owns both.
TvgUserNameListBoxStyleCtrl::~TvgUserNameListBoxStyleCtrl() = default;

QRect TvgUserNameListBoxStyleCtrl::DeleteRect(const QRect &ARowRect) const {
  // A picture taller than 16 is squeezed to 16, while the width stays 12.
  const int height = fDeletePicture.isNull() ? DeleteWidth : qMin(fDeletePicture.height(), 16);
  // For a row at 0,0 sized 200 x 28, right() is 199, so the button starts at x = 199 - 2 - 12 =
  // 185; without a picture, its top is (28 - 12) / 2 = 8.
  return QRect(ARowRect.right() - DeleteRightPadding - DeleteWidth,
               ARowRect.top() + (ARowRect.height() - height) / 2, DeleteWidth, height);
}

void TvgUserNameListBoxStyleCtrl::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                        const QModelIndex &AIndex) const {
  APainter->save();
  const bool hover = AOption.state & QStyle::State_MouseOver;
  if (hover)
    APainter->fillRect(AOption.rect.adjusted(0, -1, 0, 1), kHoverFill);
  APainter->setPen(kText);
  APainter->setFont(AOption.font);
  // The right margin, 12 + 2 + 6 = 20, is kept on rows without hover too, so the elided name does
  // not change when the button appears.
  const QRect text = AOption.rect.adjusted(8, 0, -(DeleteWidth + DeleteRightPadding + 6), 0);
  APainter->drawText(
      text, Qt::AlignLeft | Qt::AlignVCenter,
      AOption.fontMetrics.elidedText(AIndex.data().toString(), Qt::ElideRight, text.width()));
  if (hover) {
    // eventFilter tests clicks against this same rectangle, so the drawn button and the clickable
    // area must change together.
    const QRect cross = DeleteRect(AOption.rect);
    if (!fDeletePicture.isNull()) {
      APainter->drawPixmap(cross, fDeletePicture);
    } else {
      APainter->setRenderHint(QPainter::Antialiasing);
      APainter->setPen(QPen(kCross, 1.5));
      const QRect x = cross.adjusted(2, 2, -2, -2);
      APainter->drawLine(x.topLeft(), x.bottomRight());
      APainter->drawLine(x.topRight(), x.bottomLeft());
    }
  }
  // The painter is shared between rows; pen, font and antialiasing must not leak into the next
  // one.
  APainter->restore();
}

QSize TvgUserNameListBoxStyleCtrl::sizeHint(const QStyleOptionViewItem &AOption,
                                            const QModelIndex &AIndex) const {
  return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(), kRowHeight);
}

bool TvgUserNameListBoxStyleCtrl::eventFilter(QObject *AWatched, QEvent *AEvent) {
  const QEvent::Type type = AEvent->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
    return QStyledItemDelegate::eventFilter(AWatched, AEvent);
  // The position is relative to the viewport, as indexAt and visualRect expect.
  const QPoint at = static_cast<QMouseEvent *>(AEvent)->position().toPoint();
  QAbstractItemView *view = fCombo->view();
  const QModelIndex index = view->indexAt(at);
  if (!index.isValid() || !DeleteRect(view->visualRect(index)).contains(at))
    return QStyledItemDelegate::eventFilter(AWatched, AEvent);
  // The press only keeps the combo box from choosing the row.
  if (type == QEvent::MouseButtonRelease && OnDeleteItem)
    OnDeleteItem(index.row());
  // Swallowing both press and release keeps the row from being chosen.
  return true;
}
