// Wire times (syncdatetime.h).
#include "sync/syncdatetime.h"

#include "base/model/qvbase_datetime.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace {

// Day 1 of year 1 and day 31-12-9999 as TDateTime.
constexpr double kFirstDay = -693593.0;
// Exclusive bound: 31-12-9999 is day 2958465, so a time on that day passes and 2958466.0 does not.
constexpr double kLastDay = 2958466.0;

} // namespace

void SyncDateTimeToText(QString &AText, TDateTime ATime) {
  // NaN makes both range comparisons false, so only isfinite keeps it from reaching the
  // conversion.
  if (!std::isfinite(ATime) || ATime < kFirstDay || ATime >= kLastDay)
    return;
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(DateTimeToUnixMs(ATime), Qt::UTC);
  if (!utc.isValid())
    return;
  AText = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

TDateTime SyncTextToDateTime(const QString &AText) {
  static const QRegularExpression form(QStringLiteral(
      R"(^\s*(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})?\s*$)"));
  const QRegularExpressionMatch m = form.match(AText);
  if (!m.hasMatch())
    return 0;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  // The fraction loses its dot, is padded with zeros and cut to three digits: ".5" gives 500 ms,
  // ".12399" gives 123, no fraction gives 0.
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                   m.captured(7).mid(1).leftJustified(3, u'0').left(3).toInt());
  if (!date.isValid() || !time.isValid())
    return 0;
  const QString zone = m.captured(8);
  int offsetSeconds = 0;
  // Only a numeric zone has six characters; "Z" and a missing zone keep offset 0. "-05:30" gives
  // -19800, so 00:00:00 in that zone is 05:30:00 UTC.
  if (zone.size() == 6) {
    const int hours = zone.mid(1, 2).toInt();
    const int minutes = zone.mid(4, 2).toInt();
    if (hours > 14 || minutes > 59)
      return 0;
    offsetSeconds = (hours * 3600 + minutes * 60) * (zone[0] == u'-' ? -1 : 1);
  }
  const QDateTime at(date, time, Qt::OffsetFromUTC, offsetSeconds);
  return at.isValid() ? UnixMsToDateTime(at.toMSecsSinceEpoch()) : 0;
}
