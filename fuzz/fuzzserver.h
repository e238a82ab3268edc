// A local HTTP server for the targets of the HTTP layers: it answers every
// connection made to it, while it lives, with the same bytes (a whole reply
// as the input gives it), so that a client following redirects to it meets
// the reply again.  The listening socket is made once per process.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>

namespace qvfuzz {

class TLocalServer {
public:
  explicit TLocalServer(QByteArray AReply);
  // Stops taking connections and waits for the serving thread.
  ~TLocalServer();
  TLocalServer(const TLocalServer &) = delete;
  TLocalServer &operator=(const TLocalServer &) = delete;

  // The port every server of this process listens on.
  static uint16_t Port();

private:
  void Serve();

  QByteArray fReply;
  int fListener = -1;
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

} // namespace qvfuzz
