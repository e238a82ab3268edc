// The drawn parts of a note list row (see tnotelistitemparts.h).
#include "ui/mainviews/tnotelistitemparts.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>

// Every shown row is given the list's words on every layout pass: the same
// text again costs one comparison, not a split.
void THighlightText::SetKeywords(const QString &AText) {
  if (AText == fKeywordText)
    return;
  fKeywordText = AText;
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList words = AText.split(blanks, Qt::SkipEmptyParts);
  if (words == fKeywords)
    return;
  fKeywords = words;
  update();
}

// The marks go under the text: each keyword's spans are found in the
// elided line and filled before the line is drawn over them.
void THighlightText::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setFont(font());
  const QFontMetricsF metrics(font());
  const QString line = metrics.elidedText(Text(), Qt::ElideRight, width());
  const double baseTop = (height() - metrics.height()) / 2;
  for (const QString &word : fKeywords)
    for (qsizetype at = line.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = line.indexOf(word, at + word.size(), Qt::CaseInsensitive)) {
      const double left = metrics.horizontalAdvance(line.left(at));
      const double width = metrics.horizontalAdvance(line.mid(at, word.size()));
      painter.fillRect(QRectF(left, baseTop, width, metrics.height()), QColor(0xFFFFE58A));
    }
  painter.setPen(EffectiveColor());
  painter.drawText(rect(), int(TextAlign), line);
}

void TStarMark::SetIsChecked(bool AValue) {
  if (fChecked == AValue)
    return;
  fChecked = AValue;
  update();
}

void TStarMark::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  const double outer = std::min(width(), height()) / 2.0 - 1;
  const double inner = outer * 0.45;
  QPainterPath star;
  for (int i = 0; i < 10; ++i) {
    const double radius = i % 2 ? inner : outer;
    const double angle = -M_PI / 2 + i * M_PI / 5;
    const QPointF p(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    i == 0 ? star.moveTo(p) : star.lineTo(p);
  }
  star.closeSubpath();
  if (fChecked) {
    painter.fillPath(star, QColor(0xFFF5B82E));
  } else {
    painter.setPen(QPen(QColor(0xFFB8BEC6), 1));
    painter.drawPath(star);
  }
}
