/*
 * Defines the members that may delete the main-window model, which needs its complete type, and
 * the lock check that drops a lock without a checksum.
 */
#include "base/bases/tqvbaseuser.h"

#include "base/bases/tqvuibaseformmain.h"

TQVBaseUser::TQVBaseUser(TQVBaseUserStore *AUserStore) : fUserStore(AUserStore) {}

TQVBaseUser::~TQVBaseUser() = default;

void TQVBaseUser::SetUIMain(std::unique_ptr<TQVUIBaseFormMain> AValue) {
  fUIMain = std::move(AValue);
}

bool TQVBaseQuivetUser::IsLocalLocked() {
  if (GetLocalLockStatus() != locked)
    return false;
  if (GetLocalPasswordChecksum().isEmpty()) {
    LocalUnlock();
    return false;
  }
  return true;
}
