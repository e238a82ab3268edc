// Wire times: written in UTC without a fraction, read with any zone suffix,
// turned into local time with the offset in force at that time.
#include "sync/syncdatetime.h"

#include "scopedtimezone.h"

#include <QDate>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Plain arithmetic, whole days since 1899-12-30 plus the elapsed part of the day, so expected
// values do not depend on the zone in force: 1899-12-31 12:00 gives 1.5.
TDateTime localTime(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  const double day = QDate(1899, 12, 30).daysTo(QDate(y, mo, d));
  return day + (((h * 60 + mi) * 60 + s) * 1000 + ms) / 86400000.0;
}

// Day fractions are rarely exact in a double, so values within half a millisecond count as equal.
// A NaN on either side fails, as its comparison is false.
void expectSameMs(TDateTime a, TDateTime b) {
  EXPECT_LT(std::fabs(a - b) * 86400000.0, 0.5) << a << " vs " << b;
}

} // namespace

TEST(SyncDateTime, EightHoursEastWritesAndReads) {
  const ScopedTimeZone zone("Asia/Shanghai");
  QString text;
  // The 999 ms must be cut off, since rounding up would give 00:00:01Z.
  SyncDateTimeToText(text, localTime(2013, 7, 1, 8, 0, 0, 999));
  EXPECT_EQ(text, QStringLiteral("2013-07-01T00:00:00Z"));
  // The suffix equals the local offset, so the clock time stays; the Z text below moves eight
  // hours on.
  expectSameMs(SyncTextToDateTime(QStringLiteral("2013-07-01T00:00:00+08:00")),
               localTime(2013, 7, 1, 0, 0, 0));
  expectSameMs(SyncTextToDateTime(QStringLiteral("2013-07-01T00:00:00Z")),
               localTime(2013, 7, 1, 8, 0, 0));
}

TEST(SyncDateTime, DaylightSavingUsesTheOffsetOfThatDay) {
  const ScopedTimeZone zone("Europe/Berlin");
  QString winter;
  QString summer;
  // Berlin is one hour ahead of UTC in January and two in July, so one fixed offset would fail one
  // of the two texts.
  SyncDateTimeToText(winter, localTime(2021, 1, 15, 12, 0, 0));
  SyncDateTimeToText(summer, localTime(2021, 7, 15, 12, 0, 0));
  EXPECT_EQ(winter, QStringLiteral("2021-01-15T11:00:00Z"));
  EXPECT_EQ(summer, QStringLiteral("2021-07-15T10:00:00Z"));
  expectSameMs(SyncTextToDateTime(summer), localTime(2021, 7, 15, 12, 0, 0));
}

TEST(SyncDateTime, ReadsFractionsZonesAndRefusesGarbage) {
  const ScopedTimeZone zone("UTC");
  const struct {
    QString text;
    // Refused text is expected to give 0, the same value as midnight on 1899-12-30.
    TDateTime expect;
  } cases[] = {
      {QStringLiteral("2020-02-29T23:59:59.5Z"), localTime(2020, 2, 29, 23, 59, 59, 500)},
      {QStringLiteral("2020-03-01T01:30:00-02:30"), localTime(2020, 3, 1, 4, 0, 0)},
      {QStringLiteral("2020-03-01T01:30:00"), localTime(2020, 3, 1, 1, 30, 0)},
      {QStringLiteral("garbage"), 0},
      {QString(), 0},
      {QStringLiteral("2020-02-30T00:00:00Z"), 0},
      {QStringLiteral("2020-01-01T25:00:00Z"), 0},
      {QStringLiteral("2020-01-01"), 0},
      {QStringLiteral("2020-01-01T00:00:00+99:00"), 0},
  };
  for (const auto &c : cases)
    expectSameMs(SyncTextToDateTime(c.text), c.expect);
}

TEST(SyncDateTime, NoDateLeavesTheTextAsItWas) {
  QString text = QStringLiteral("kept");
  // NaN and a day count billions of years ahead must both write nothing; the single check
  // afterwards covers both calls.
  SyncDateTimeToText(text, std::numeric_limits<double>::quiet_NaN());
  SyncDateTimeToText(text, 1e12);
  EXPECT_EQ(text, QStringLiteral("kept"));
}
