// Child alignment of .jui containers; see juialign.h.
#include "ui/forms/juialign.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

#include <array>

namespace {

// Lays out child widgets along the edges of their container. Alignment, margins and padding live
// as dynamic properties on the widgets themselves, so the setters store a value and then have
// RealignJuiChildren read everything back and place the children afresh. A first real alignment
// also puts an event filter on the control and on its parent, and from then on resizing, showing
// or hiding them repeats the layout without any call from outside.
const char *const kAlign = "juiAlign";
const char *const kMargins = "juiMargins";
const char *const kPadding = "juiPadding";
const char *const kWatched = "juiAlignWatched";

// Re-lays a container out whenever its size changes, and its parent
// whenever it is shown or hidden.
class TJuiAligner : public QObject {
public:
  using QObject::QObject;
  // When the event arrives the widget already has its new size or hidden state, so the layout can
  // read it directly. Placing a watched child resizes it in turn, which carries the layout down
  // through nested containers. False lets the widget handle the event as usual.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    auto *widget = static_cast<QWidget *>(AWatched);
    switch (AEvent->type()) {
    case QEvent::Resize:
      RealignJuiChildren(widget);
      break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      RealignJuiChildren(widget->parentWidget());
      break;
    default:
      break;
    }
    return false;
  }
};

// The property makes sure a widget gets one filter however often it is aligned. The filter is a
// child of the widget and goes with it. Null is accepted because a control without a parent passes
// one.
void Watch(QWidget *AWidget) {
  if (!AWidget || AWidget->property(kWatched).toBool())
    return;
  AWidget->setProperty(kWatched, true);
  AWidget->installEventFilter(new TJuiAligner(AWidget));
}

// Puts one child into ARest and cuts off the strip it used. With a rest of 200 x 100 at 0,0, a top
// child 20 high with margins of 5 lands at 5,5 sized 190 x 20, and the rest then starts at y = 30.
void Place(QWidget *AChild, TJuiAlign AAlign, QRect &ARest) {
  const QMargins m = JuiMarginsOf(AChild);
  const QRect inner = ARest.marginsRemoved(m);
  const int w = AChild->width(), h = AChild->height();
  switch (AAlign) {
  case TJuiAlign::MostTop:
  case TJuiAlign::Top:
    AChild->setGeometry(inner.left(), inner.top(), inner.width(), h);
    ARest.setTop(ARest.top() + h + m.top() + m.bottom());
    break;
  case TJuiAlign::MostBottom:
  case TJuiAlign::Bottom:
    // QRect::bottom() is the last row inside the rectangle, hence the + 1; right() below works the
    // same way.
    AChild->setGeometry(inner.left(), inner.bottom() + 1 - h, inner.width(), h);
    ARest.setBottom(ARest.bottom() - h - m.top() - m.bottom());
    break;
  case TJuiAlign::MostLeft:
  case TJuiAlign::Left:
    AChild->setGeometry(inner.left(), inner.top(), w, inner.height());
    ARest.setLeft(ARest.left() + w + m.left() + m.right());
    break;
  case TJuiAlign::MostRight:
  case TJuiAlign::Right:
    AChild->setGeometry(inner.right() + 1 - w, inner.top(), w, inner.height());
    ARest.setRight(ARest.right() - w - m.left() - m.right());
    break;
  case TJuiAlign::Client:
    // The rest is not reduced here, so several client children get the same rectangle, less their
    // own margins.
    AChild->setGeometry(inner);
    break;
  case TJuiAlign::None:
    break;
  }
}

} // namespace

// Blanks around the word are ignored; AAlign is left untouched when the result is false.
bool JuiAlignFromWord(const QString &AWord, TJuiAlign &AAlign) {
  static const std::array<std::pair<const char *, TJuiAlign>, 10> words = {{
      {"client", TJuiAlign::Client},
      {"left", TJuiAlign::Left},
      {"top", TJuiAlign::Top},
      {"right", TJuiAlign::Right},
      {"bottom", TJuiAlign::Bottom},
      {"mostleft", TJuiAlign::MostLeft},
      {"mosttop", TJuiAlign::MostTop},
      {"mostright", TJuiAlign::MostRight},
      {"mostbottom", TJuiAlign::MostBottom},
      {"none", TJuiAlign::None},
  }};
  const QString word = AWord.trimmed().toLower();
  for (const auto &[text, align] : words)
    if (word == QLatin1String(text)) {
      AAlign = align;
      return true;
    }
  return false;
}

// A control without the property reads as 0, so None must stay the first value of the enum.
TJuiAlign JuiAlignOf(const QWidget *AControl) {
  return static_cast<TJuiAlign>(AControl->property(kAlign).toInt());
}

// Call this once the control has its parent, since the parent of this moment is the one that gets
// watched. None is only recorded and starts no layout.
void SetJuiAlign(QWidget *AControl, TJuiAlign AAlign) {
  AControl->setProperty(kAlign, static_cast<int>(AAlign));
  if (AAlign != TJuiAlign::None) {
    Watch(AControl);
    Watch(AControl->parentWidget());
    RealignJuiChildren(AControl->parentWidget());
  }
}

void SetJuiMargins(QWidget *AControl, const QMargins &AMargins) {
  AControl->setProperty(kMargins, QVariant::fromValue(AMargins));
  RealignJuiChildren(AControl->parentWidget());
}

void SetJuiPadding(QWidget *AContainer, const QMargins &APadding) {
  AContainer->setProperty(kPadding, QVariant::fromValue(APadding));
  RealignJuiChildren(AContainer);
}

// Without the property this gives zero on all four sides; JuiPaddingOf does the same.
QMargins JuiMarginsOf(const QWidget *AControl) {
  return AControl->property(kMargins).value<QMargins>();
}

QMargins JuiPaddingOf(const QWidget *AContainer) {
  return AContainer->property(kPadding).value<QMargins>();
}

void RealignJuiChildren(QWidget *AContainer) {
  if (!AContainer)
    return;
  static const std::array<TJuiAlign, 9> order = {
      TJuiAlign::MostTop,   TJuiAlign::MostBottom, TJuiAlign::MostLeft,
      TJuiAlign::MostRight, TJuiAlign::Top,        TJuiAlign::Bottom,
      TJuiAlign::Left,      TJuiAlign::Right,      TJuiAlign::Client};
  QRect rest = AContainer->rect().marginsRemoved(JuiPaddingOf(AContainer));
  const QObjectList children = AContainer->children();
  for (TJuiAlign kind : order)
    for (QObject *object : children) {
      // The cast also drops children that are no widgets, such as the filter Watch adds.
      auto *child = qobject_cast<QWidget *>(object);
      // isHidden, unlike isVisible, is false for a child that merely waits for its container to be
      // shown, so the layout also works before the first show. A hidden child gives its strip to
      // the others.
      if (child && !child->isWindow() && !child->isHidden() && JuiAlignOf(child) == kind)
        Place(child, kind, rest);
    }
}
