// The sync button's animation; see tsyncanimation.h.
#include "ui/controls/tsyncanimation.h"

#include "ui/controls/tvgobjects.h"

#include <QMetaProperty>
#include <QPainter>

// Copies one frame per timer tick out of a strip and writes it to a picture on another object.
// ProcessFrame finds the target through ResolveTarget, cuts the frame into fCurrent and passes it
// on with AssignFrame. PropertyName must be set before the first tick, since the path is followed
// once.
TSyncAnimation::TSyncAnimation(QObject *AParent) : QObject(AParent) {
  fTimer.setInterval(FrameInterval);
  connect(&fTimer, &QTimer::timeout, this, &TSyncAnimation::ProcessFrame);
}

void TSyncAnimation::SetEnabled(bool AValue) {
  if (AValue)
    fTimer.start();
  else
    fTimer.stop();
}

bool TSyncAnimation::ResolveTarget() {
  // A failed search is remembered too and is not repeated.
  if (fResolved)
    return !fInstance.isNull();
  fResolved = true;
  QObject *instance = parent();
  QStringList parts = PropertyName.split(u'.');
  while (instance != nullptr && parts.size() > 1) {
    const QVariant value = instance->property(parts.takeFirst().toUtf8().constData());
    instance = value.canConvert<QObject *>() ? value.value<QObject *>() : nullptr;
  }
  fInstance = instance;
  fLeafName = parts.value(0);
  return instance != nullptr && !fLeafName.isEmpty();
}

bool TSyncAnimation::AssignFrame() {
  // Bitmap is written as a plain field here, so the repaint has to be requested.
  if (auto *image = dynamic_cast<TvgImage *>(fInstance.data());
      image != nullptr && fLeafName.compare(u"Bitmap", Qt::CaseInsensitive) == 0) {
    image->Bitmap = fCurrent;
    image->update();
    return true;
  }
  const QByteArray name = fLeafName.toUtf8();
  const int index = fInstance->metaObject()->indexOfProperty(name.constData());
  // setProperty would create a dynamic property for an undeclared name.
  if (index < 0 ||
      fInstance->metaObject()->property(index).metaType() != QMetaType::fromType<QPixmap>())
    return false;
  return fInstance->setProperty(name.constData(), fCurrent);
}

void TSyncAnimation::ProcessFrame() {
  if (parent() == nullptr || PropertyName.isEmpty() || AnimationCount <= 0 || !ResolveTarget() ||
      fInstance.isNull())
    return;
  // With 4 frames the index runs 0, 1, 2, 3, 0.
  fIndex = fIndex + 1 >= AnimationCount ? 0 : fIndex + 1;
  const int frameWidth = AnimationBitmap.width() / AnimationCount;
  fCurrent = QPixmap(FrameSize, FrameSize);
  fCurrent.fill(Qt::transparent);
  {
    // The painter must end before fCurrent is handed on.
    QPainter painter(&fCurrent);
    painter.drawPixmap(0, 0, AnimationBitmap, frameWidth * fIndex, 0, FrameSize, FrameSize);
  }
  AssignFrame();
}
