// Widgets that take no clicks themselves while their children do.
//
// The drawn forms mark many containers (rectangles, layouts, the scene's
// root) as taking no clicks.  Qt's way of saying so, the mouse-transparent
// attribute, hides the widget's whole subtree from the pointer, so a
// transparent container would swallow every click meant for the controls
// inside it.  SetMouseThrough therefore keeps the attribute only while the
// widget has no child widgets; once it has some, the widget stays hit-tested
// and its own mouse events are handed on to its parent unaccepted, the way a
// click on empty space of a container reaches what it lies on.
#pragma once

class QWidget;

void SetMouseThrough(QWidget *AWidget, bool AThrough);
bool IsMouseThrough(const QWidget *AWidget);
