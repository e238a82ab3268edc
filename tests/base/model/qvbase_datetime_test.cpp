// Local day counts to UTC milliseconds: the kept quarter-hour offset must
// give what asking the time zone gives, across offset changes of every kind.
#include "base/model/qvbase_datetime.h"
#include "scopedtimezone.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

// What asking the time zone for every value gives.
int64_t AskedUnixMs(double AValue) {
  const double wholeDays = std::floor(AValue);
  const auto msOfDay = static_cast<int>(std::llround((AValue - wholeDays) * 86400000.0));
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(wholeDays));
  const QDateTime local(date, QTime(0, 0).addMSecs(msOfDay), Qt::LocalTime);
  return local.toMSecsSinceEpoch() + (msOfDay >= 86400000 ? 86400000 : 0);
}

// Whether the local time AValue is converted through exists and is not the
// instant of a change: only there is the zone's answer a function of the
// time alone; in a gap the C library's answer depends on the conversions
// before it.  A value that rounds up into the next day is converted through
// the midnight starting its own.
bool IsRealLocalTime(double AValue) {
  const double wholeDays = std::floor(AValue);
  int64_t msOfDay = std::llround((AValue - wholeDays) * 86400000.0);
  if (msOfDay >= 86400000)
    msOfDay = 0;
  const int64_t naive = (int64_t(wholeDays) - 25569) * 86400000 + msOfDay;
  const int64_t asked = AskedUnixMs(wholeDays + double(msOfDay) / 86400000.0);
  const QDateTime back = QDateTime::fromMSecsSinceEpoch(asked, Qt::LocalTime);
  const QDateTime before = QDateTime::fromMSecsSinceEpoch(asked - 1000, Qt::LocalTime);
  return QDate(1970, 1, 1).daysTo(back.date()) * 86400000 + back.time().msecsSinceStartOfDay() ==
             naive &&
         before.offsetFromUtc() == back.offsetFromUtc();
}

double DayCount(int AYear, int AMonth, int ADay) {
  return double(QDate(1899, 12, 30).daysTo(QDate(AYear, AMonth, ADay)));
}

} // namespace

TEST(DateTimeToUnixMs, KeptOffsetsMatchTheTimeZoneAcrossChanges) {
  struct Case {
    const char *zone;
    double day; // a day with an offset change, swept in steps across it
  } const cases[] = {
      {"Europe/Berlin", DayCount(2021, 3, 28)},      // gap 02:00-03:00
      {"Europe/Berlin", DayCount(2021, 10, 31)},     // overlap 02:00-03:00
      {"Australia/Lord_Howe", DayCount(2021, 4, 4)}, // half-hour summer time ends
      {"America/St_Johns", DayCount(2021, 3, 14)},   // -03:30 zone
      {"Asia/Kolkata", DayCount(1942, 9, 1)},        // +05:30 to +06:30
      {"Europe/Berlin", DayCount(1893, 4, 1)},       // +00:53:28 to +01:00, a gap mid-quarter
      {"America/New_York", DayCount(1883, 11, 18)},  // -04:56:02 to -05:00, an overlap mid-quarter
  };
  // Answers are kept per quarter hour and no two cases share one, so none
  // is read under another zone than its own.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zone);
    const ScopedTimeZone zone(c.zone);
    // Seven minutes and a few seconds apart, so every quarter hour is hit
    // at varying places, before and after the change, in the quarter of the
    // change too.
    for (double t = c.day - 0.5; t < c.day + 1.5; t += 7.1 / 1440.0) {
      // The last millisecond of a day rounds up into the next one.
      for (const double value : {t, std::floor(t) + (86400000.0 - 0.4) / 86400000.0}) {
        if (IsRealLocalTime(value)) {
          ASSERT_EQ(DateTimeToUnixMs(value), AskedUnixMs(value)) << "day count " << value;
        }
      }
    }
  }
}

TEST(DateTimeToUnixMs, FarAndOrdinaryValuesMatchTheTimeZone) {
  const ScopedTimeZone zone("Europe/Berlin");
  for (const double t : {0.0, -0.25, -700000.5, 44000.123456, 2958465.999, 5.0e6, -5.0e6})
    EXPECT_EQ(DateTimeToUnixMs(t), AskedUnixMs(t)) << "day count " << t;
}

// An import's dates are spread over years, most of them far from any change
// of offset, where the local zone's table answers: every one must be the
// instant asking the zone gives, and so must the ones close to a change.
TEST(DateTimeToUnixMs, DatesSpreadOverYearsMatchTheTimeZone) {
  for (const char *name : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kathmandu", "UTC"}) {
    SCOPED_TRACE(name);
    const ScopedTimeZone zone(name);
    // Eleven hours and some seconds apart: every time of day, every season.
    for (double t = DayCount(2006, 1, 1); t < DayCount(2024, 1, 1); t += 0.4583451) {
      if (IsRealLocalTime(t)) {
        ASSERT_EQ(DateTimeToUnixMs(t), AskedUnixMs(t)) << "day count " << t;
      }
    }
  }
}
