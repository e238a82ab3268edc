// The receiving end of the command window: one handle in the window
// registry whose procedure hands each message to the handler registered for
// it, on the UI thread.
//
// Routing key:
//   QuivetAppCmd   its command code (wParam)
//   WM_COPYDATA    its data code (wParam, the dwData)
//   anything else  the message identifier
// A message with no handler is ignored and answers 0, as the command window
// ignores codes it does not know.
//
// Senders reach it through the application's PostMessage (the handle is the
// application's CommandWindow) or the window registry directly; messages
// posted before the UI loop runs wait in the loop's queue and are handled in
// order once it runs.  A handler's exception is swallowed by the registry and
// answers 0; it never reaches the loop.
#pragma once

#include "platform/windowregistry.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

class CommandRouter {
public:
  using Handler = std::function<int64_t(const qvplatform::WindowMessage &AMessage)>;

  explicit CommandRouter(qvplatform::WindowRegistry &AWindows);
  ~CommandRouter();
  CommandRouter(const CommandRouter &) = delete;
  CommandRouter &operator=(const CommandRouter &) = delete;

  qvplatform::WindowHandle Handle() const { return fHandle; }

  // A null handler removes the route.
  void SetCommandHandler(uint32_t ACode, Handler AHandler);
  void SetDataHandler(uint32_t ACode, Handler AHandler);
  void SetMessageHandler(uint32_t AMsg, Handler AHandler);

private:
  using Routes = std::unordered_map<uint32_t, Handler>;
  static void SetRoute(Routes &ARoutes, uint32_t AKey, Handler AHandler);
  int64_t Dispatch(const qvplatform::WindowMessage &AMessage) const;

  qvplatform::WindowRegistry &fWindows;
  qvplatform::WindowHandle fHandle = 0;
  Routes fCommands;
  Routes fData;
  Routes fMessages;
};
