// Containers that take no clicks must not hide the controls inside them
// from the pointer (Qt's own hit test, as real mouse input uses it), and a
// click on their empty space goes on to the parent.
#include "ui/controls/mousethrough.h"
#include "ui/controls/tvgobjects.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class Parent : public QWidget {
public:
  int Presses = 0;

protected:
  void mousePressEvent(QMouseEvent *) override { ++Presses; }
};

} // namespace

TEST(MouseThrough, ControlsInsideAClickLessContainerStayReachable) {
  Parent window;
  window.resize(200, 200);
  auto *container = new TvgRectangle(&window); // takes no clicks by default
  container->setGeometry(0, 0, 200, 200);
  EXPECT_FALSE(container->HitTest());
  EXPECT_EQ(window.childAt(10, 10), nullptr) << "an empty container lets the mouse through";

  auto *button = new QPushButton(container);
  button->setGeometry(20, 20, 50, 30);
  EXPECT_EQ(window.childAt(30, 30), button);
  EXPECT_EQ(window.childAt(150, 150), container);

  QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 150), QPointF(150, 150), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(container, &press);
  EXPECT_EQ(window.Presses, 1) << "the container's own click reaches its parent";

  container->SetHitTest(true);
  EXPECT_TRUE(container->HitTest());
  delete button;
  EXPECT_EQ(window.childAt(150, 150), container) << "a container with hit test takes clicks";
  SetMouseThrough(container, true);
  EXPECT_EQ(window.childAt(150, 150), nullptr);
}
