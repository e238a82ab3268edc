// A rounded button of one text, coloured by its owner: the tag buttons of
// the tag text box and of its helper pop-up.  TagString is free for the
// owner (the tag helper keeps a button's state there).
#pragma once

#include "ui/controls/tvgobjects.h"

#include <functional>

class TvgCornerButton : public TvgVisualObject {
public:
  explicit TvgCornerButton(QWidget *AParent = nullptr);

  QString Text() const { return fText; }
  void SetText(const QString &AValue);
  TvgBrush Fill;
  TvgBrush Stroke;
  QColor TextColor = QColor(0xFF666666);
  double Radius = 10;
  QString TagString;
  std::function<void(TvgCornerButton *Sender)> OnClick;
  std::function<void(TvgCornerButton *Sender)> OnMouseEnter;
  std::function<void(TvgCornerButton *Sender)> OnMouseLeave;

  // The width of a text in the button's font.
  double TextWidth(const QString &AText) const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;

private:
  QString fText;
};
