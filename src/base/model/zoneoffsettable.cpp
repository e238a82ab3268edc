#include "base/model/zoneoffsettable.h"

#include <QDateTime>

#include <atomic>
#include <utility>

namespace {

// Qt's local time follows the C library only from 1970 to 2037: before, it
// applies no daylight saving; after, it borrows the rules of an earlier year.
constexpr int LocalFirstYear = 1970;
constexpr int LocalYearAfterLast = 2037;

int64_t YearStartMs(int AYear) {
  return QDateTime(QDate(AYear, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

int64_t SystemLocalOffsetMs(int64_t AUtcMs) {
  return int64_t(QDateTime::fromMSecsSinceEpoch(AUtcMs, Qt::LocalTime).offsetFromUtc()) * 1000;
}

} // namespace

TZoneOffsetTable::TZoneOffsetTable(const QTimeZone &AZone, int AFirstYear, int AYearAfterLast) {
  if (!AZone.isValid())
    return;
  fFrom = YearStartMs(AFirstYear);
  fTo = YearStartMs(AYearAfterLast);
  const auto transitions = AZone.transitions(QDateTime::fromMSecsSinceEpoch(fFrom, Qt::UTC),
                                             QDateTime::fromMSecsSinceEpoch(fTo - 1, Qt::UTC));
  fAt.push_back(fFrom);
  fOffset.push_back(int64_t(AZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(fFrom, Qt::UTC))) *
                    1000);
  for (const QTimeZone::OffsetData &transition : transitions) {
    const int64_t at = transition.atUtc.toMSecsSinceEpoch();
    const int64_t offset = int64_t(transition.offsetFromUtc) * 1000;
    if (at == fAt.back()) {
      fOffset.back() = offset;
      continue;
    }
    fAt.push_back(at);
    fOffset.push_back(offset);
  }
  const auto steps = static_cast<size_t>((fTo - 1 - fFrom) >> StepShift) + 1;
  fStepFirst.reserve(steps);
  size_t last = 0;
  for (size_t step = 0; step < steps; ++step) {
    const int64_t start = fFrom + (int64_t(step) << StepShift);
    while (last + 1 < fAt.size() && fAt[last + 1] <= start)
      ++last;
    fStepFirst.push_back(static_cast<uint32_t>(last));
  }
}

size_t TZoneOffsetTable::LastChangeAt(int64_t AUtcMs) const {
  size_t last = fStepFirst[static_cast<size_t>((AUtcMs - fFrom) >> StepShift)];
  while (last + 1 < fAt.size() && fAt[last + 1] <= AUtcMs)
    ++last;
  return last;
}

std::optional<int64_t> TZoneOffsetTable::OffsetMs(int64_t AUtcMs) const {
  if (AUtcMs < fFrom || AUtcMs >= fTo)
    return std::nullopt;
  return fOffset[LastChangeAt(AUtcMs)];
}

std::optional<int64_t> TZoneOffsetTable::SteadyLocalOffsetMs(int64_t ALocalMs) const {
  // Wider than any offset from UTC (at most 26 hours), so every instant the
  // local time could name lies inside.
  constexpr int64_t Margin = 30LL * 3600 * 1000;
  const int64_t from = ALocalMs - Margin;
  const int64_t to = ALocalMs + Margin;
  if (from < fFrom || to >= fTo)
    return std::nullopt;
  const size_t last = LastChangeAt(from);
  if (last + 1 < fAt.size() && fAt[last + 1] <= to)
    return std::nullopt;
  return fOffset[last];
}

bool TZoneOffsetTable::AgreesWithLocalTime() const {
  if (fAt.empty())
    return false;
  for (size_t i = 0; i < fAt.size(); ++i) {
    if (SystemLocalOffsetMs(fAt[i]) != fOffset[i])
      return false;
    if (i > 0 && SystemLocalOffsetMs(fAt[i] - 1) != fOffset[i - 1])
      return false;
  }
  return SystemLocalOffsetMs(fTo - 1) == fOffset.back();
}

namespace {

std::atomic<uint64_t> gLocalZoneGeneration{0};

} // namespace

void TZoneOffsetTable::LocalZoneChanged() {
  gLocalZoneGeneration.fetch_add(1, std::memory_order_release);
}

// The environment is not read here: a conversion runs on every thread, and
// reading TZ while another thread sets any variable (the browser engine sets
// its own as it starts) can read a freed list and crash.
const TZoneOffsetTable &TZoneOffsetTable::Local() {
  struct TKept {
    bool Built = false;
    uint64_t Generation = 0; // of the zone the table was built for
    TZoneOffsetTable Table;
  };
  thread_local TKept kept;
  const uint64_t generation = gLocalZoneGeneration.load(std::memory_order_acquire);
  if (!kept.Built || kept.Generation != generation) {
    kept.Built = true;
    kept.Generation = generation;
    TZoneOffsetTable table(QTimeZone::systemTimeZone(), LocalFirstYear, LocalYearAfterLast);
    kept.Table = table.AgreesWithLocalTime() ? std::move(table) : TZoneOffsetTable();
  }
  return kept.Table;
}
