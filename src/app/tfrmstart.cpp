// The start window; see tfrmstart.h.
#include "app/tfrmstart.h"

#include <QCloseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kTop(0x2f, 0x7d, 0xd1);
const QColor kBottom(0x1f, 0x5a, 0x9e);
const QColor kPaper(0xfb, 0xfc, 0xfe);

} // namespace

TfrmStart::TfrmStart(const QString &AProductVersion)
    : fVersionText(QStringLiteral("QUIVET V") + AProductVersion) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmStart"));
  setWindowTitle(QStringLiteral("沃叶"));
  setFixedSize(480, 300);
}

void TfrmStart::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, 0, height() * 0.62);
  band.setColorAt(0, kTop);
  band.setColorAt(1, kBottom);
  const QRectF bandRect(0, 0, width(), height() * 0.62);
  painter.fillRect(rect(), kPaper);
  painter.fillRect(bandRect, band);

  // A leaf: two arcs meeting at the tips.
  const QPointF centre(width() / 2.0, bandRect.height() * 0.42);
  QPainterPath leaf;
  leaf.moveTo(centre.x() - 26, centre.y() + 26);
  leaf.cubicTo(centre.x() - 30, centre.y() - 18, centre.x() + 6, centre.y() - 34, centre.x() + 28,
               centre.y() - 28);
  leaf.cubicTo(centre.x() + 32, centre.y() + 10, centre.x() + 4, centre.y() + 32, centre.x() - 26,
               centre.y() + 26);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 235));
  painter.drawPath(leaf);
  painter.setPen(QPen(kBottom, 2.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(centre.x() - 20, centre.y() + 20),
                   QPointF(centre.x() + 18, centre.y() - 18));

  QFont title = font();
  title.setPixelSize(30);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, bandRect.height() * 0.66, width(), 40), Qt::AlignCenter,
                   windowTitle());

  QFont small = font();
  small.setPixelSize(13);
  painter.setFont(small);
  painter.setPen(QColor(0x55, 0x60, 0x70));
  painter.drawText(QRectF(0, bandRect.height() + 28, width(), 24), Qt::AlignCenter, fVersionText);
}

void TfrmStart::closeEvent(QCloseEvent *AEvent) {
  AEvent->accept();
  if (OnClosed)
    OnClosed();
}
