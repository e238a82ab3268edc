/*
 * Ties a window to its message handle, its controller and the managers that point at it. The
 * constructor registers the handle, whose messages arrive in WndProc, and the destructor withdraws
 * each of those links in turn. Without a window registry the handle stays 0 and the message steps
 * are skipped.
 */
#include "base/bases/tfrmappbaseform.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tbaseformctrl.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseappupdatemgr.h"

#include <array>

TfrmAppBaseForm::TfrmAppBaseForm(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : fApp(App), fUser(AUser) {
  // The callback captures this, so the handle must not outlive the window.
  if (auto *registry = qvplatform::WindowRegistry::current())
    fHandle = registry->createWindow(
        [this](const qvplatform::WindowMessage &Message) { return WndProc(Message); });
}

TfrmAppBaseForm::~TfrmAppBaseForm() {
  UnlinkFormCtrl();
  ClearUIMgrEntries();
  ClearUpdateMgrEntry();
  if (auto *registry = qvplatform::WindowRegistry::current(); registry && fHandle != 0)
    registry->destroyWindow(fHandle);
}

int32_t TfrmAppBaseForm::ShowModalForm(QObject * /*Sender*/) {
  fIsModalMode = true;
  return 0;
}

void TfrmAppBaseForm::FormKeyDownEvent(QObject * /*Sender*/, uint16_t &Key, TShiftState /*Shift*/) {
  if (!fIsCloseOnCancelKey || Key != VK_ESCAPE)
    return;
  // Posting lets the key handler return before the window closes; the base WndProc only answers 0,
  // so the closing itself is left to an override.
  if (auto *registry = qvplatform::WindowRegistry::current(); registry && fHandle != 0)
    registry->postMessage(fHandle, {QuivetFormClose, 0, 0, {}});
}

qint64 TfrmAppBaseForm::WndProc(const qvplatform::WindowMessage &Message) {
  if (Message.msg == QuivetUpdateFormNotify && fFormCtrl != nullptr)
    fFormCtrl->DoFormMessage(Message.msg, static_cast<int32_t>(Message.wParam),
                             static_cast<int32_t>(Message.lParam));
  return 0;
}

void TfrmAppBaseForm::UnlinkFormCtrl() {
  TBaseFormCtrl *ctrl = fFormCtrl;
  if (ctrl == nullptr)
    return;
  // Both links are cut before the delete, so the controller's destructor finds no window and does
  // not call back into this one.
  fFormCtrl = nullptr;
  ctrl->SetForm(nullptr);
  if (ctrl->IsOwned())
    delete ctrl;
}

void TfrmAppBaseForm::ClearUIMgrEntries() {
  if (fApp == nullptr || fApp->UI() == nullptr)
    return;
  TQVBaseUIMgrData &data = fApp->UI()->BaseUIData();
  const std::array<TfrmAppBaseForm **, 11> entries = {
      &data.UnLockLocalUserForm, &data.LoginForm,    &data.LoginExForm, &data.MainForm,
      &data.FeedBackForm,        &data.SettingsForm, &data.SplashForm,  &data.ToolBarForm,
      &data.LinkWeiXinForm,      &data.UserPayForm,  &data.SendMailForm};
  // The loop goes on after a match, since one window may fill several slots.
  for (TfrmAppBaseForm **entry : entries)
    if (*entry == this)
      *entry = nullptr;
}

void TfrmAppBaseForm::ClearUpdateMgrEntry() {
  if (fApp == nullptr)
    return;
  TQVBaseAppUpdateMgr *updateMgr = fApp->BaseAppData().UpdateMgr;
  if (updateMgr != nullptr && updateMgr->UpdateForm() == this)
    updateMgr->SetUpdateForm(nullptr);
}
