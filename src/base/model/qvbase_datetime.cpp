#include "base/model/qvbase_datetime.h"

#include "base/model/zoneoffsettable.h"

#include <QDateTime>

#include <array>
#include <climits>
#include <cmath>
#include <optional>

namespace {

constexpr double MsecsPerDay = 86400000.0;
const QDate DateTimeEpoch(1899, 12, 30);
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t DateTimeEpochUnixDays = 25569;
constexpr int64_t QuarterHourMs = 15 * 60 * 1000;
constexpr int64_t DayMs = static_cast<int64_t>(MsecsPerDay);

// AValue / AUnit rounded down, for times before the epoch too.
int64_t FloorDiv(int64_t AValue, int64_t AUnit) {
  return AValue >= 0 ? AValue / AUnit : (AValue + 1) / AUnit - 1;
}

// Offset from UTC of local time at AValue.  Loading an account converts two
// times per note, so the zone's table answers where it can; elsewhere asking
// the time zone costs microseconds, and the answer is kept for the quarter
// hour it was asked for: offsets and their changes fall on quarter hours.
int64_t LocalOffsetMs(int64_t AValue, const TZoneOffsetTable &ALocalZone) {
  if (const std::optional<int64_t> offset = ALocalZone.OffsetMs(AValue))
    return *offset;
  thread_local int64_t cachedQuarter = INT64_MIN;
  thread_local int64_t cachedOffset = 0;
  const int64_t quarter = FloorDiv(AValue, QuarterHourMs);
  if (quarter != cachedQuarter) {
    cachedOffset =
        int64_t(QDateTime::fromMSecsSinceEpoch(AValue, Qt::LocalTime).offsetFromUtc()) * 1000;
    cachedQuarter = quarter;
  }
  return cachedOffset;
}

// Local time as Qt reads it: milliseconds since the epoch of a naive local
// time, gaps and overlaps resolved as Qt chooses.
int64_t ExactLocalToUnixMs(const QDate &ADate, int AMsOfDay) {
  return QDateTime(ADate, QTime(0, 0).addMSecs(AMsOfDay), Qt::LocalTime).toMSecsSinceEpoch();
}

int64_t ExactLocalToUnixMs(int64_t ALocalMs) {
  const int64_t days = FloorDiv(ALocalMs, DayMs);
  return ExactLocalToUnixMs(DateTimeEpoch.addDays(days + DateTimeEpochUnixDays),
                            static_cast<int>(ALocalMs - days * DayMs));
}

// Whether local quarter hour AQuarter has one offset throughout, and which:
// its first and last millisecond have the same offset, and both are real
// local times (the instant each gives shows that offset again), so no
// change, gap or overlap falls inside.
bool QuarterIsUniform(int64_t AQuarter, int64_t &AOffset) {
  const int64_t first = AQuarter * QuarterHourMs;
  const int64_t last = first + QuarterHourMs - 1;
  AOffset = first - ExactLocalToUnixMs(first);
  auto real = [&AOffset](int64_t ALocal) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ALocal - AOffset, Qt::LocalTime);
    return int64_t(at.offsetFromUtc()) * 1000 == AOffset;
  };
  return last - ExactLocalToUnixMs(last) == AOffset && real(first) && real(last);
}

// Asking the time zone reads its file's status each time, and an import
// converts several times per note, at instants spread over years.  Away
// from the zone's transitions the local zone's table answers.  Elsewhere a
// note's own times and the time of the import fall in a few quarter hours
// over and over: the second time a quarter hour is asked for, it is checked
// once (QuarterIsUniform) and kept among the last few.  A quarter asked for
// once costs what asking the zone costs.
int64_t LocalToUnixMs(int64_t ALocalMs) {
  if (const std::optional<int64_t> offset =
          TZoneOffsetTable::Local().SteadyLocalOffsetMs(ALocalMs))
    return ALocalMs - *offset;
  struct TQuarter {
    int64_t Quarter = INT64_MIN;
    bool Checked = false;
    bool Uniform = false;
    int64_t Offset = 0;
  };
  thread_local std::array<TQuarter, 16> kept;
  const int64_t quarter = FloorDiv(ALocalMs, QuarterHourMs);
  TQuarter &entry = kept[static_cast<uint64_t>(quarter) % kept.size()];
  if (entry.Quarter != quarter) {
    entry = TQuarter{quarter};
    return ExactLocalToUnixMs(ALocalMs);
  }
  if (!entry.Checked) {
    entry.Uniform = QuarterIsUniform(quarter, entry.Offset);
    entry.Checked = true;
  }
  return entry.Uniform ? ALocalMs - entry.Offset : ExactLocalToUnixMs(ALocalMs);
}

// Day counts far outside any calendar in use are left to Qt whole.
constexpr double CachedDays = 3.0e6;

} // namespace

int64_t DateTimeToUnixMs(TDateTime AValue) {
  const double wholeDays = std::floor(AValue);
  const auto msOfDay = static_cast<int>(std::llround((AValue - wholeDays) * MsecsPerDay));
  const qint64 dayOverflow = msOfDay >= static_cast<int>(MsecsPerDay) ? 1 : 0;
  const int64_t overflowMs = dayOverflow * DayMs;
  if (std::fabs(wholeDays) < CachedDays) {
    const int64_t localMs = (static_cast<int64_t>(wholeDays) - DateTimeEpochUnixDays) * DayMs +
                            (dayOverflow ? 0 : msOfDay);
    return LocalToUnixMs(localMs) + overflowMs;
  }
  const QDate date = DateTimeEpoch.addDays(static_cast<qint64>(wholeDays));
  return ExactLocalToUnixMs(date, dayOverflow ? 0 : msOfDay) + overflowMs;
}

TDateTime UnixMsToDateTime(int64_t AValue) {
  return UnixMsToDateTime(AValue, TZoneOffsetTable::Local());
}

TDateTime UnixMsToDateTime(int64_t AValue, const TZoneOffsetTable &ALocalZone) {
  const int64_t localMs = AValue + LocalOffsetMs(AValue, ALocalZone);
  const int64_t days = FloorDiv(localMs, DayMs);
  const int64_t msOfDay = localMs - days * DayMs;
  return static_cast<double>(DateTimeEpochUnixDays + days) + msOfDay / MsecsPerDay;
}

TDateTime NowDateTime() {
  return UnixMsToDateTime(QDateTime::currentMSecsSinceEpoch());
}
