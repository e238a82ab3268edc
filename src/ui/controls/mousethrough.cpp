// Widgets that take no clicks themselves; see mousethrough.h.
#include "ui/controls/mousethrough.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {

// Lets a widget pass its own mouse events to its parent while its child widgets still get theirs.
// The only state is an event filter object owned by the widget: its presence means the mode is on,
// and its destruction ends the mode. The filter switches between Qt's transparent attribute and
// handing events on as child widgets come and go.
const char *const kFilterName = "qvMouseThrough";

bool HasChildWidgets(const QWidget *AWidget) {
  const QObjectList &kids = AWidget->children();
  return std::any_of(kids.begin(), kids.end(),
                     [](const QObject *AKid) { return AKid->isWidgetType(); });
}

bool IsOwnMouseEvent(QEvent::Type AType) {
  switch (AType) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
    return true;
  default:
    return false;
  }
}

class TMouseThrough : public QObject {
public:
  explicit TMouseThrough(QWidget *AWidget) : QObject(AWidget), fWidget(AWidget) {
    setObjectName(QLatin1String(kFilterName));
    AWidget->installEventFilter(this);
    Update();
  }
  ~TMouseThrough() override { fWidget->setAttribute(Qt::WA_TransparentForMouseEvents, false); }

  void Update() {
    // Counted afresh on each call: Qt has already changed the child list when it sends ChildAdded
    // or ChildRemoved.
    fWidget->setAttribute(Qt::WA_TransparentForMouseEvents, !HasChildWidgets(fWidget));
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AWatched != fWidget)
      return false;
    if (AEvent->type() == QEvent::ChildAdded || AEvent->type() == QEvent::ChildRemoved) {
      if (static_cast<QChildEvent *>(AEvent)->child()->isWidgetType())
        Update();
      return false;
    }
    if (!IsOwnMouseEvent(AEvent->type()))
      return false;
    // Unaccepted, the event goes on to the parent.
    AEvent->ignore();
    // True keeps the event from the widget's own handlers; ignore alone would not.
    return true;
  }

private:
  QWidget *fWidget;
};

// TMouseThrough has no Q_OBJECT, so the name alone picks the filter. Without the direct-children
// option, a nested widget's filter would be found.
TMouseThrough *FilterOf(const QWidget *AWidget) {
  return AWidget->findChild<TMouseThrough *>(QLatin1String(kFilterName),
                                             Qt::FindDirectChildrenOnly);
}

} // namespace

void SetMouseThrough(QWidget *AWidget, bool AThrough) {
  TMouseThrough *filter = FilterOf(AWidget);
  if (AThrough && !filter)
    new TMouseThrough(AWidget);
  else if (!AThrough)
    delete filter;
}

bool IsMouseThrough(const QWidget *AWidget) {
  return FilterOf(AWidget) != nullptr;
}
