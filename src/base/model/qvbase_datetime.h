// TDateTime and the stored time form.
//
// In memory a time is a TDateTime: days since 1899-12-30 in local time, the
// fraction being the time of day.  Databases store milliseconds since
// 1970-01-01 00:00 UTC.  The two are turned into each other with the
// machine's time zone; a local time that falls in a daylight-saving gap or
// overlap takes the offset Qt chooses for it.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <cstdint>

class TZoneOffsetTable;

int64_t DateTimeToUnixMs(TDateTime AValue);
TDateTime UnixMsToDateTime(int64_t AValue);
// The same with the local zone's table asked for by the caller: a load
// converts two times per note, and finding the current table (the TZ
// variable is read each time) cost more than the conversion.  ALocalZone is
// TZoneOffsetTable::Local() of this thread.
TDateTime UnixMsToDateTime(int64_t AValue, const TZoneOffsetTable &ALocalZone);
// The current local time.
TDateTime NowDateTime();
