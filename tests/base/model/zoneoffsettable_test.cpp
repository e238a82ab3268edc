// The zone table against the C library: at every transition of a few zones
// (whole-hour, half-hour and southern daylight saving), the millisecond before
// and after it and the middle between two, the table must give the offset
// localtime_r gives; and the day counts made through it must match those made
// by asking the zone.
#include "base/model/qvbase_datetime.h"
#include "base/model/zoneoffsettable.h"
#include "scopedtimezone.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace {

int64_t CLibraryOffsetMs(int64_t AUtcMs) {
  const time_t seconds = static_cast<time_t>(AUtcMs >= 0 ? AUtcMs / 1000 : (AUtcMs - 999) / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  return int64_t(local.tm_gmtoff) * 1000;
}

// Instants around every transition between 1970 and 2036 and between each two.
std::vector<int64_t> InstantsToCheck(const QTimeZone &AZone) {
  std::vector<int64_t> instants;
  int64_t previous = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
  const auto transitions = AZone.transitions(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC),
                                             QDateTime(QDate(2036, 12, 31), QTime(0, 0), Qt::UTC));
  for (const QTimeZone::OffsetData &transition : transitions) {
    const int64_t at = transition.atUtc.toMSecsSinceEpoch();
    for (const int64_t instant : {previous + (at - previous) / 2, at - 1000, at - 1, at, at + 1})
      instants.push_back(instant);
    previous = at;
  }
  return instants;
}

const char *const Zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                             "Asia/Kathmandu", "America/Sao_Paulo"};

} // namespace

TEST(ZoneOffsetTable, GivesTheCLibrarysOffsetAtEveryTransition) {
  for (const char *name : Zones) {
    const ScopedTimeZone zone(name);
    const QTimeZone qtZone(name);
    ASSERT_TRUE(qtZone.isValid()) << name;
    const TZoneOffsetTable table(qtZone, 1970, 2037);
    const std::vector<int64_t> instants = InstantsToCheck(qtZone);
    ASSERT_FALSE(instants.empty()) << name;
    for (const int64_t instant : instants) {
      const std::optional<int64_t> offset = table.OffsetMs(instant);
      ASSERT_TRUE(offset.has_value()) << name << " " << instant;
      EXPECT_EQ(*offset, CLibraryOffsetMs(instant)) << name << " " << instant;
    }
    EXPECT_TRUE(table.AgreesWithLocalTime()) << name;
    EXPECT_FALSE(
        table.OffsetMs(QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC).toMSecsSinceEpoch())
            .has_value());
  }
}

TEST(ZoneOffsetTable, AnotherZonesTableIsNotUsedForLocalTime) {
  const ScopedTimeZone zone("Europe/Berlin");
  EXPECT_FALSE(TZoneOffsetTable(QTimeZone("America/New_York"), 1970, 2037).AgreesWithLocalTime());
  EXPECT_FALSE(TZoneOffsetTable().OffsetMs(0).has_value());
}

// The local table follows a change of TZ (it answers, with the new zone's
// offsets), and the day counts it gives are the ones asking the zone gives.
TEST(ZoneOffsetTable, DayCountsMatchAskingTheZoneAfterAChangeOfZone) {
  for (const char *name : Zones) {
    const ScopedTimeZone zone(name);
    const std::vector<int64_t> instants = InstantsToCheck(QTimeZone(name));
    ASSERT_FALSE(instants.empty()) << name;
    const TZoneOffsetTable &local = TZoneOffsetTable::Local();
    for (const int64_t instant : {instants.front(), instants.back()})
      ASSERT_EQ(local.OffsetMs(instant), std::optional<int64_t>(CLibraryOffsetMs(instant)))
          << name << " " << instant;
    for (const int64_t instant : instants) {
      const QDateTime local = QDateTime::fromMSecsSinceEpoch(instant, Qt::LocalTime);
      const double expected = double(QDate(1899, 12, 30).daysTo(local.date())) +
                              local.time().msecsSinceStartOfDay() / 86400000.0;
      ASSERT_DOUBLE_EQ(UnixMsToDateTime(instant), expected) << name << " " << instant;
    }
  }
}

// A local time's offset is given only where no change falls near it.
TEST(ZoneOffsetTable, LocalTimesNearAChangeAreLeftToTheCLibrary) {
  const QTimeZone berlin("Europe/Berlin");
  const TZoneOffsetTable table(berlin, 1970, 2037);
  // Local midnight-based milliseconds of a naive local time.
  auto local = [](int AYear, int AMonth, int ADay, int AHour) {
    return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, 0), Qt::UTC).toMSecsSinceEpoch();
  };
  const struct {
    int64_t Local;
    std::optional<int64_t> Offset;
  } cases[] = {
      {local(2021, 1, 15, 12), 3600000},   // winter
      {local(2021, 7, 15, 12), 7200000},   // summer
      {local(2021, 3, 28, 2) + 1800000, {}}, // in the gap
      {local(2021, 3, 27, 3), {}},         // a day before the gap
      {local(2021, 3, 29, 6), {}},         // a day after it
      {local(2021, 10, 31, 2), {}},        // in the overlap
      {local(1970, 1, 1, 12), {}},         // too near the table's start
      {local(2036, 12, 31, 12), {}},       // too near its end
  };
  for (const auto &c : cases)
    EXPECT_EQ(table.SteadyLocalOffsetMs(c.Local), c.Offset) << c.Local;
  EXPECT_FALSE(TZoneOffsetTable().SteadyLocalOffsetMs(0).has_value());
}
