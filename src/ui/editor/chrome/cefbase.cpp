/*
 * Ends the life of reference-counted objects without a lock, and converts local times to UTC
 * records and back by way of Unix milliseconds.
 */
#include "ui/editor/chrome/cefbase.h"

#include "base/model/qvbase_datetime.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

int ICefBase::Release() const {
  int count = fRefCount.load();
  // A failed exchange reloads count, so the zero check runs again on the fresh value.
  do {
    if (count <= 0) {
      qWarning("ICefBase::Release: released more often than referenced");
      return 0;
    }
  } while (!fRefCount.compare_exchange_weak(count, count - 1));
  if (count == 1)
    delete this;
  // Uses only the local copy, as the object may be gone.
  return count - 1;
}

TCefTime LocalDateTimeToCefTime(TDateTime AValue) {
  if (AValue == 0)
    return {};
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(DateTimeToUnixMs(AValue), QTimeZone::utc());
  const QDate d = utc.date();
  const QTime t = utc.time();
  // Qt numbers Sunday 7; the remainder makes it 0 and leaves Monday to Saturday at 1 to 6.
  return {d.year(), d.month(),  d.dayOfWeek() % 7, d.day(),
          t.hour(), t.minute(), t.second(),        t.msec()};
}

TDateTime CefTimeToLocalDateTime(const TCefTime &AValue) {
  if (AValue == TCefTime{})
    return 0;
  const QDateTime utc(QDate(AValue.year, AValue.month, AValue.day_of_month),
                      QTime(AValue.hour, AValue.minute, AValue.second, AValue.millisecond),
                      QTimeZone::utc());
  if (!utc.isValid())
    return 0;
  return UnixMsToDateTime(utc.toMSecsSinceEpoch());
}
