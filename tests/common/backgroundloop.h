// A test's adversary: runs one step over and over on a thread of its own,
// from construction until destruction, while the code under test works
// through its path (a race test's other process, say, putting links under
// the names an export takes).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace qvtest {

class TBackgroundLoop {
public:
  explicit TBackgroundLoop(std::function<void()> AStep)
      : fThread([this, step = std::move(AStep)] {
          while (!fStop.load())
            step();
        }) {}
  ~TBackgroundLoop() {
    fStop = true;
    fThread.join();
  }
  TBackgroundLoop(const TBackgroundLoop &) = delete;
  TBackgroundLoop &operator=(const TBackgroundLoop &) = delete;

private:
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

} // namespace qvtest
