#include "base/model/qvbase_datetime.h"

#include <QDateTime>

#include <climits>
#include <cmath>

namespace {

constexpr double MsecsPerDay = 86400000.0;
const QDate DateTimeEpoch(1899, 12, 30);
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t DateTimeEpochUnixDays = 25569;

// Offset from UTC of local time at AValue.  Asking the time zone costs
// microseconds and loading an account converts two times per note, so the
// answer is kept for the quarter hour it was asked for: offsets and their
// changes fall on quarter hours everywhere.
int64_t LocalOffsetMs(int64_t AValue) {
  constexpr int64_t QuarterHourMs = 15 * 60 * 1000;
  thread_local int64_t cachedQuarter = INT64_MIN;
  thread_local int64_t cachedOffset = 0;
  const int64_t quarter = AValue >= 0 ? AValue / QuarterHourMs : (AValue + 1) / QuarterHourMs - 1;
  if (quarter != cachedQuarter) {
    cachedOffset =
        int64_t(QDateTime::fromMSecsSinceEpoch(AValue, Qt::LocalTime).offsetFromUtc()) * 1000;
    cachedQuarter = quarter;
  }
  return cachedOffset;
}

} // namespace

namespace {

// Local time to UTC through the time zone: the C library looks at the zone
// file again on every such call.
int64_t ZoneDateTimeToUnixMs(TDateTime AValue) {
  const double wholeDays = std::floor(AValue);
  const auto msOfDay = static_cast<int>(std::llround((AValue - wholeDays) * MsecsPerDay));
  const QDate date = DateTimeEpoch.addDays(static_cast<qint64>(wholeDays));
  const QDateTime local(date, QTime(0, 0).addMSecs(msOfDay), Qt::LocalTime);
  const qint64 dayOverflow = msOfDay >= static_cast<int>(MsecsPerDay) ? 1 : 0;
  return local.toMSecsSinceEpoch() + dayOverflow * static_cast<qint64>(MsecsPerDay);
}

} // namespace

// A save of many notes converts two times per row.  The shift from local
// time to UTC is the same across a local quarter hour (offsets and their
// changes fall on quarter hours), so the zone is asked once per quarter, as
// LocalOffsetMs does the other way.
int64_t DateTimeToUnixMs(TDateTime AValue) {
  constexpr int64_t QuarterHourMs = 15 * 60 * 1000;
  thread_local int64_t cachedQuarter = INT64_MIN;
  thread_local int64_t cachedShift = 0;
  const double wholeDays = std::floor(AValue);
  const int64_t localMs = (static_cast<int64_t>(wholeDays) - DateTimeEpochUnixDays) *
                              static_cast<int64_t>(MsecsPerDay) +
                          std::llround((AValue - wholeDays) * MsecsPerDay);
  const int64_t quarter =
      localMs >= 0 ? localMs / QuarterHourMs : (localMs + 1) / QuarterHourMs - 1;
  if (quarter != cachedQuarter) {
    cachedShift = ZoneDateTimeToUnixMs(AValue) - localMs;
    cachedQuarter = quarter;
  }
  return localMs + cachedShift;
}

TDateTime UnixMsToDateTime(int64_t AValue) {
  const int64_t localMs = AValue + LocalOffsetMs(AValue);
  const int64_t dayMs = static_cast<int64_t>(MsecsPerDay);
  const int64_t days = localMs >= 0 ? localMs / dayMs : (localMs + 1) / dayMs - 1;
  const int64_t msOfDay = localMs - days * dayMs;
  return static_cast<double>(DateTimeEpochUnixDays + days) + msOfDay / MsecsPerDay;
}

TDateTime NowDateTime() {
  return UnixMsToDateTime(QDateTime::currentMSecsSinceEpoch());
}
