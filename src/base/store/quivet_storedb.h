// Row helpers shared by the account's stores (categories, notes, attachments,
// local URL map) on the account's objects database.
//
// Conventions of that database:
//   1. Times are 64-bit integers, milliseconds since 1970-01-01 00:00 UTC; in
//      memory they are local TDateTime values (days since 1899-12-30), turned
//      into each other with the machine's time zone.
//   2. Booleans are written 0 or 1.
//   3. A step that answers SQLITE_LOCKED is reset and stepped once more;
//      after that the connection's busy handler has already waited.
//   4. Values are bound by parameter name, never spliced into the text; a
//      note row, written many times in one save, binds numbered parameters.
//
// Id high-water marks.  Rows of notes and attachments are deleted for good,
// so "the largest id in the table" can fall back and an id could be handed
// out a second time; a stale pending body, a bookmark or a local URL row of
// the deleted object would then attach itself to the new one.  The store
// therefore keeps, per kind, the largest id ever deleted or otherwise given
// up in the Settings row "<Kind>.MaxID", raised in the same transaction as the
// delete; a store's first id after loading is above both the table's largest
// id and that mark.
#pragma once

#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_classtype.h"
#include "base/model/qvbase_datetime.h"

#include <QString>

#include <cstdint>

// Kinds of the high-water marks.
inline const QString IdKindNotes = QStringLiteral("Notes");
inline const QString IdKindAttachments = QStringLiteral("Attachments");

// Bind by parameter name (":Name"); false when the statement has no such
// parameter or the bind failed.
[[nodiscard]] bool BindInt64ByName(TSQLite3Statement &AStat, const char *AName, int64_t AValue);
[[nodiscard]] bool BindTextByName(TSQLite3Statement &AStat, const char *AName,
                                  const QString &AValue);
[[nodiscard]] bool BindBoolByName(TSQLite3Statement &AStat, const char *AName, bool AValue);

// The high-water mark of AKind, 0 when none is stored.
[[nodiscard]] int32_t ReadIdHighWater(TSQLite3Database &ADB, const QString &AKind);
// Raises the mark of AKind to AID (never lowers it); false when not written.
[[nodiscard]] bool RaiseIdHighWater(TSQLite3Database &ADB, const QString &AKind, int32_t AID);
