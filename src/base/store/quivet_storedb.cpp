/*
 * Binds statement parameters by name and keeps each kind's id mark as decimal text in Settings,
 * reading the stored mark before a raise on the same connection.
 */
#include "base/store/quivet_storedb.h"

#include "base/db/sqlite3wrap.h"

namespace {

QString HighWaterKey(const QString &AKind) {
  return AKind + QStringLiteral(".MaxID");
}

int ParamIndex(TSQLite3Statement &AStat, const char *AName) {
  // SQLite numbers parameters from 1 and answers 0 for an unknown name, so 0 also stands for a
  // statement without a handle.
  return AStat.Handle() ? sqlite3_bind_parameter_index(AStat.Handle(), AName) : 0;
}

} // namespace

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
  // Text that is not a number, or exceeds 2147483647, counts as no mark.
  return ok && value > 0 ? value : 0;
}

bool RaiseIdHighWater(TSQLite3Database &ADB, const QString &AKind, int32_t AID) {
  // With 40 stored, 35 writes nothing and still succeeds; 41 goes on to the write.
  if (AID <= ReadIdHighWater(ADB, AKind))
    return true;
  auto stat = ADB.Prepare(
      QStringLiteral(" insert or replace into Settings(Key, Value) values (:Key, :Value)"));
  // A failed bind ends the chain, so no row is written with a null key or value.
  return BindTextByName(*stat, ":Key", HighWaterKey(AKind)) &&
         BindTextByName(*stat, ":Value", QString::number(AID)) &&
         StepRetryLocked(*stat) == SQLITE_DONE;
}
