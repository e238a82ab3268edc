/*
 * Keeps three tables of handlers, for command codes, data codes and plain message identifiers, and
 * runs at most one handler for each message. The setters all store through SetRoute, and Dispatch
 * chooses the table and key. The window procedure made in the constructor captures this, so the
 * destructor removes the window before the tables go.
 */
#include "app/commandrouter.h"

#include "platform/quivetappcmd.h"

CommandRouter::CommandRouter(qvplatform::WindowRegistry &AWindows) : fWindows(AWindows) {
  fHandle = fWindows.createWindow(
      [this](const qvplatform::WindowMessage &AMessage) { return Dispatch(AMessage); });
}

CommandRouter::~CommandRouter() {
  fWindows.destroyWindow(fHandle);
}

void CommandRouter::SetCommandHandler(uint32_t ACode, Handler AHandler) {
  SetRoute(fCommands, ACode, std::move(AHandler));
}

void CommandRouter::SetDataHandler(uint32_t ACode, Handler AHandler) {
  SetRoute(fData, ACode, std::move(AHandler));
}

void CommandRouter::SetMessageHandler(uint32_t AMsg, Handler AHandler) {
  SetRoute(fMessages, AMsg, std::move(AHandler));
}

void CommandRouter::SetRoute(Routes &ARoutes, uint32_t AKey, Handler AHandler) {
  if (AHandler)
    ARoutes[AKey] = std::move(AHandler);
  else
    ARoutes.erase(AKey);
}

int64_t CommandRouter::Dispatch(const qvplatform::WindowMessage &AMessage) const {
  const Routes *routes = &fMessages;
  uint32_t key = AMessage.msg;
  if (AMessage.msg == qvplatform::QuivetAppCmd || AMessage.msg == qvplatform::WM_COPYDATA) {
    // Without this range check the cast below would wrap: 4294967563 would run the handler of 267.
    if (AMessage.wParam < 0 || AMessage.wParam > UINT32_MAX)
      return 0;
    routes = AMessage.msg == qvplatform::QuivetAppCmd ? &fCommands : &fData;
    key = static_cast<uint32_t>(AMessage.wParam);
  }
  auto it = routes->find(key);
  if (it == routes->end())
    return 0;
  // A copy: the handler may replace or remove its own route.
  const Handler handler = it->second;
  return handler(AMessage);
}
