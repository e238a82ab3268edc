// Local times to UTC milliseconds and back, in zones whose offsets change,
// and with the conversions of one quarter hour following each other as a
// save of many rows makes them.
#include "base/model/qvbase_datetime.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int64_t MinuteMs = 60 * 1000;

// The zone for one test; each test runs in a process of its own.
void UseZone(const char *AZone) {
  setenv("TZ", AZone, 1);
  tzset();
}

int64_t UtcMs(int AYear, int AMonth, int ADay, int AHour, int AMinute) {
  return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, AMinute), Qt::UTC).toMSecsSinceEpoch();
}

// Every instant from AFrom for AHours, seven minutes apart (so that several
// fall in one quarter hour and others cross its end), forward then back,
// comes back from its local time, but for the instants of AOverlap (the
// hour that a change back to standard time shows twice).
void ExpectRoundTrips(int64_t AFrom, int AHours, int64_t AOverlap = INT64_MIN) {
  const auto check = [&](int64_t AMs) {
    if (AMs >= AOverlap && AMs < AOverlap + 120 * MinuteMs)
      return;
    EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(AMs)), AMs) << AMs;
  };
  const int64_t to = AFrom + AHours * 60 * MinuteMs;
  for (int64_t ms = AFrom; ms < to; ms += 7 * MinuteMs)
    check(ms);
  for (int64_t ms = to; ms >= AFrom; ms -= 7 * MinuteMs)
    check(ms + 3 * MinuteMs);
}

} // namespace

TEST(DateTimeToUnixMs, RoundTripsAcrossOffsetChanges) {
  UseZone("Europe/Berlin");
  // Summer time starts 2023-03-26 01:00 UTC and ends 2023-10-29 01:00 UTC;
  // the local hour 02:00-03:00 of the end is shown by the hour before it too.
  ExpectRoundTrips(UtcMs(2023, 3, 25, 20, 0), 12);
  ExpectRoundTrips(UtcMs(2023, 10, 28, 20, 0), 12, UtcMs(2023, 10, 29, 0, 0));
  // Subtle fractions: a time of day rounded to the millisecond.
  const int64_t odd = UtcMs(2023, 7, 1, 10, 0) + 123;
  EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(odd)), odd);
  EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(odd + 1)), odd + 1);
}

TEST(DateTimeToUnixMs, QuarterHourZonesAndTimesBeforeTheEpoch) {
  UseZone("Asia/Kathmandu"); // +05:45 since 1986, +05:30 before
  ExpectRoundTrips(UtcMs(1985, 12, 31, 12, 0), 12);
  ExpectRoundTrips(UtcMs(2024, 1, 1, 0, 0), 3);
  UseZone("America/St_Johns"); // -03:30, and summer time
  ExpectRoundTrips(UtcMs(1960, 1, 1, 0, 0), 3);
  ExpectRoundTrips(UtcMs(2023, 3, 12, 0, 0), 12);
}

// A local time that a change to summer time skips is taken as the zone
// takes it, also when the quarter hour was asked before.
TEST(DateTimeToUnixMs, SkippedLocalTimesFollowTheZone) {
  UseZone("Europe/Berlin");
  const QDate day(2023, 3, 26);
  for (int minute = 0; minute < 60; minute += 7) {
    const QDateTime local(day, QTime(2, minute), Qt::LocalTime);
    const int64_t expected = local.toMSecsSinceEpoch();
    const double days = double(QDate(1899, 12, 30).daysTo(day)) + (2 * 60 + minute) / 1440.0;
    EXPECT_EQ(DateTimeToUnixMs(days), expected) << minute;
    EXPECT_EQ(DateTimeToUnixMs(days), expected) << minute;
  }
}
