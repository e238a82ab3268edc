/*
 * Converts between Unix milliseconds in UTC and TDateTime, a double that counts local days from
 * 1899-12-30, and keeps the highest id of each kind as text in the Settings table. The bind
 * helpers look a parameter up by name and answer false when it is not there, which lets the
 * Settings functions give up before they step a statement.
 */
#include "base/quivet_storedb.h"

#include "base/sqlite3wrap.h"

#include <QDateTime>

#include <climits>
#include <cmath>

namespace {

constexpr double MsecsPerDay = 86400000.0;
const QDate DateTimeEpoch(1899, 12, 30);
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t DateTimeEpochUnixDays = 25569;

QString HighWaterKey(const QString &AKind) {
  return AKind + QStringLiteral(".MaxID");
}

int ParamIndex(TSQLite3Statement &AStat, const char *AName) {
  // SQLite numbers parameters from 1 and answers 0 for an unknown name, so 0 also serves for a
  // statement without a handle.
  return AStat.Handle() ? sqlite3_bind_parameter_index(AStat.Handle(), AName) : 0;
}

// Offset from UTC of local time at AValue.  Asking the time zone costs
// microseconds and loading an account converts two times per note, so the
// answer is kept for the quarter hour it was asked for: offsets and their
// changes fall on quarter hours everywhere.
int64_t LocalOffsetMs(int64_t AValue) {
  constexpr int64_t QuarterHourMs = 15 * 60 * 1000;
  thread_local int64_t cachedQuarter = INT64_MIN;
  thread_local int64_t cachedOffset = 0;
  // Rounds down below zero too: -1 falls in quarter -1, where plain division would put it in
  // quarter 0 with the times just after the epoch.
  const int64_t quarter = AValue >= 0 ? AValue / QuarterHourMs : (AValue + 1) / QuarterHourMs - 1;
  if (quarter != cachedQuarter) {
    cachedOffset =
        int64_t(QDateTime::fromMSecsSinceEpoch(AValue, Qt::LocalTime).offsetFromUtc()) * 1000;
    cachedQuarter = quarter;
  }
  return cachedOffset;
}

} // namespace

int64_t DateTimeToUnixMs(TDateTime AValue) {
  // With floor the fraction counts forward from midnight even for negative values: -1.25 becomes
  // day -2 plus 0.75, which is 18:00 on 1899-12-28.
  const double wholeDays = std::floor(AValue);
  const auto msOfDay = static_cast<int>(std::llround((AValue - wholeDays) * MsecsPerDay));
  const QDate date = DateTimeEpoch.addDays(static_cast<qint64>(wholeDays));
  const QDateTime local(date, QTime(0, 0).addMSecs(msOfDay), Qt::LocalTime);
  // Rounding a fraction just below 1 can give 86400000, which addMSecs wraps to 00:00 of the same
  // date; the lost day is added back below.
  const qint64 dayOverflow = msOfDay >= static_cast<int>(MsecsPerDay) ? 1 : 0;
  return local.toMSecsSinceEpoch() + dayOverflow * static_cast<qint64>(MsecsPerDay);
}

TDateTime UnixMsToDateTime(int64_t AValue) {
  const int64_t localMs = AValue + LocalOffsetMs(AValue);
  const int64_t dayMs = static_cast<int64_t>(MsecsPerDay);
  // Rounds down so that msOfDay stays within 0 to 86399999: localMs -1 gives day -1 and msOfDay
  // 86399999.
  const int64_t days = localMs >= 0 ? localMs / dayMs : (localMs + 1) / dayMs - 1;
  const int64_t msOfDay = localMs - days * dayMs;
  return static_cast<double>(DateTimeEpochUnixDays + days) + msOfDay / MsecsPerDay;
}

TDateTime NowDateTime() {
  return UnixMsToDateTime(QDateTime::currentMSecsSinceEpoch());
}

bool BindInt64ByName(TSQLite3Statement &AStat, const char *AName, int64_t AValue) {
  const int index = ParamIndex(AStat, AName);
  return index > 0 && AStat.BindInt64(index, AValue);
}

bool BindTextByName(TSQLite3Statement &AStat, const char *AName, const QString &AValue) {
  const int index = ParamIndex(AStat, AName);
  return index > 0 && AStat.BindText(index, AValue);
}

bool BindBoolByName(TSQLite3Statement &AStat, const char *AName, bool AValue) {
  return BindInt64ByName(AStat, AName, AValue ? 1 : 0);
}

int32_t ReadIdHighWater(TSQLite3Database &ADB, const QString &AKind) {
  auto stat = ADB.Prepare(QStringLiteral(" select Value from Settings where Key=:Key"));
  if (!BindTextByName(*stat, ":Key", HighWaterKey(AKind)))
    return 0;
  if (StepRetryLocked(*stat) != SQLITE_ROW)
    return 0;
  bool ok = false;
  const int32_t value = stat->ColumnText(0).toInt(&ok);
  // Text that is not a number, does not fit an int or is not positive counts as no mark, just like
  // a missing row.
  return ok && value > 0 ? value : 0;
}

bool RaiseIdHighWater(TSQLite3Database &ADB, const QString &AKind, int32_t AID) {
  // The mark read is at least 0, so an AID of 0 or less succeeds here without writing a row.
  if (AID <= ReadIdHighWater(ADB, AKind))
    return true;
  auto stat = ADB.Prepare(
      QStringLiteral(" insert or replace into Settings(Key, Value) values (:Key, :Value)"));
  return BindTextByName(*stat, ":Key", HighWaterKey(AKind)) &&
         BindTextByName(*stat, ":Value", QString::number(AID)) &&
         StepRetryLocked(*stat) == SQLITE_DONE;
}
