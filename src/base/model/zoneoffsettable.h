// The offsets from UTC of one time zone, read once into a table of its
// transitions.
//
// Asking the C library for the offset of an instant checks the zone file
// again on every call, and loading an account asks twice per note at
// scattered instants.  The table holds the zone's transitions (as QTimeZone
// lists them) within a span of years, and for every step of about 25 days
// the last transition before the step: an instant is answered from its
// step, passing the few transitions within the step, where a binary search
// over all of them mispredicted a branch at every level.  Outside the
// span, or when the table does not agree with the local time of the process,
// it answers nothing and the caller asks the C library.  The local table is
// built again when the TZ variable changes; a new /etc/localtime is not
// followed while the program runs.
#pragma once

#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

class TZoneOffsetTable {
public:
  // An empty table: answers nothing.
  TZoneOffsetTable() = default;
  TZoneOffsetTable(const QTimeZone &AZone, int AFirstYear, int AYearAfterLast);

  // Offset from UTC in milliseconds at instant AUtcMs.
  [[nodiscard]] std::optional<int64_t> OffsetMs(int64_t AUtcMs) const;
  // Offset from UTC in milliseconds of local time ALocalMs (milliseconds
  // since the epoch of a naive local time), answered only where no
  // transition falls within a day and a quarter of it: there the local time
  // names exactly one instant, ALocalMs minus the offset, whatever any offset
  // of the zone is.  Near a transition (a gap or an overlap) it answers
  // nothing and the caller asks the C library.
  [[nodiscard]] std::optional<int64_t> SteadyLocalOffsetMs(int64_t ALocalMs) const;
  // Whether every transition of the table, the millisecond before it and the
  // ends of the span give the offset the process's local time gives.
  [[nodiscard]] bool AgreesWithLocalTime() const;

  // The process's local zone, built and checked against local time once per
  // thread and zone; empty when the two do not agree.
  static const TZoneOffsetTable &Local();
  // The process's zone changed (TZ set and tzset() called): every thread
  // builds its table again at its next use.
  static void LocalZoneChanged();

private:
  // Index into fAt of the last transition at or before AUtcMs, which lies
  // inside the span.
  [[nodiscard]] size_t LastChangeAt(int64_t AUtcMs) const;
  int64_t fFrom = 0; // the span: [fFrom, fTo); empty for an empty table
  int64_t fTo = 0;
  std::vector<int64_t> fAt;     // instants of the transitions, ascending
  std::vector<int64_t> fOffset; // the offset from fAt[i] on
  // 2^StepShift ms per step; the index into fAt of the last transition at or
  // before the start of each step from fFrom on.
  static constexpr int StepShift = 31;
  std::vector<uint32_t> fStepFirst;
};
