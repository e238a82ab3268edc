// Alignment of a container's children, as the .jui "align", "margin" and
// "padding" keys ask for it.
//
// A control carries its alignment and margins as widget properties; a
// container carries its padding.  Whenever a container with aligned children
// changes size, its inner rectangle (minus padding) is handed out in this
// fixed order, each child inside its margins, children of one kind in
// creation order:
//   mosttop, mostbottom, mostleft, mostright, top, bottom, left, right, client.
// A "top" child keeps its height and takes the whole remaining width (and so
// on for the other sides); a "client" child takes what is left.  Children
// aligned "none" keep the place their left/top/width/height gave them.
#pragma once

#include <QMargins>
#include <QString>

class QWidget;

enum class TJuiAlign {
  None,
  Client,
  Left,
  Top,
  Right,
  Bottom,
  MostLeft,
  MostTop,
  MostRight,
  MostBottom
};

// The alignment word of a .jui file (any case); false for other words.
bool JuiAlignFromWord(const QString &AWord, TJuiAlign &AAlign);

TJuiAlign JuiAlignOf(const QWidget *AControl);
void SetJuiAlign(QWidget *AControl, TJuiAlign AAlign);
void SetJuiMargins(QWidget *AControl, const QMargins &AMargins);
void SetJuiPadding(QWidget *AContainer, const QMargins &APadding);
QMargins JuiMarginsOf(const QWidget *AControl);
QMargins JuiPaddingOf(const QWidget *AContainer);

// Lays AContainer's aligned children out now.
void RealignJuiChildren(QWidget *AContainer);
