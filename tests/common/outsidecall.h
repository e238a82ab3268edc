// Calls from another process's side of the message transport, made on a
// thread of their own while this thread's loop serves the receiving window
// (the command window answers on the loop that waits here).
//
// A send waits as long as the loop does: a loaded machine may take longer
// than a product's own time-out to let a call in, and a test waits for the
// answer, not for a guess at how soon it comes.
#pragma once

#include "platform/ipcmessages.h"
#include "platform/ipcwindow.h"
#include "testenv.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace qvtest {

inline constexpr std::chrono::seconds kOutsideCallBound{60};

// Runs AStep on a thread of its own while this thread's loop runs; its result.
template <typename T> T OffLoop(std::function<T()> AStep) {
  auto result = std::async(std::launch::async, std::move(AStep));
  waitUntil(
      [&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      kOutsideCallBound + std::chrono::seconds(10));
  return result.get();
}

// Sends one message to the client's command window as another process
// would; its result, or nullopt when no window listens or none came.
inline std::optional<int64_t> SendFromOutside(uint32_t AMsg, uint32_t ACode, int64_t ALParam,
                                              const QByteArray &ABytes) {
  return OffLoop<std::optional<int64_t>>([=]() -> std::optional<int64_t> {
    std::unique_ptr<qvplatform::IpcWindow> client =
        qvplatform::IpcWindow::find(qvplatform::kQuivetApplicationClass);
    if (!client)
      return std::nullopt;
    return client->send(AMsg, ACode, ALParam, ABytes, kOutsideCallBound);
  });
}

} // namespace qvtest
