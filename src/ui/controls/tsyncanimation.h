// The frame-strip animation of the sync button: a bitmap holding
// AnimationCount frames side by side, shown one 36 x 36 frame per tick in
// a picture property of the animation's parent (or of an object reached
// from it by a dotted PropertyName, "Icon.Bitmap").
//
// The animation is a child of the object it animates and its tick is a
// timer it owns, so the tick ends with the control: it never reaches a
// control that is gone.  The object a dotted path leads to is held weakly
// as well; when it goes, the animation stops having an effect.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>

class TSyncAnimation : public QObject {
public:
  explicit TSyncAnimation(QObject *AParent);

  QString PropertyName;
  QPixmap AnimationBitmap;
  int AnimationCount = 1;

  static constexpr int FrameSize = 36;
  // The tick of the client's animations (30 per second).
  static constexpr int FrameInterval = 33;

  bool Enabled() const { return fTimer.isActive(); }
  // Starts or stops the tick; a stopped animation keeps its last frame.
  void SetEnabled(bool AValue);
  int Index() const { return fIndex; }
  const QPixmap &Current() const { return fCurrent; }
  // One tick: the next frame into the property.
  void ProcessFrame();

private:
  // Follows the dotted path from the parent once; false when it does not
  // lead to a picture property.
  bool ResolveTarget();
  bool AssignFrame();

  QPixmap fCurrent;
  int fIndex = -1;
  bool fResolved = false;
  QPointer<QObject> fInstance;
  QString fLeafName;
  QTimer fTimer;
};
