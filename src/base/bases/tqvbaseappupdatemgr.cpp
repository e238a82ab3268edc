/*
 * Resets the record field by field, because assigning a fresh TUpdateInfo would also drop the
 * thread links.
 */
#include "base/bases/tqvbaseappupdatemgr.h"

void ClearUpdateInfo(TUpdateInfo &Info) {
  Info.UpdateStep = up_check_none;
  Info.downloadUrl.clear();
  Info.redirect.clear();
  Info.version.clear();
  Info.LastLocation.clear();
  Info.newFeatures.clear();
  Info.IsHasUpdate = false;
  Info.progressMax = 0;
  Info.progress = 0;
}
