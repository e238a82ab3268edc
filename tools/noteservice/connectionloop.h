// The connections of one bounded server (boundedserver.h) between the
// accept and the workers: a waiting room that one loop thread keeps, and
// the workers that serve what it hands them, one request at a time.
//
// A connection holds no worker until a whole request head of it has come.
// Until then it is the loop's: its TLS handshake and its head are read by
// calls that never wait, each woken by epoll, and it is closed at its
// deadline: the handshake within the read time-out of the accept, the
// first byte within the keep-alive idle time, the whole head within the
// read time-out of its first byte.  A connection with a whole head waits
// for a worker in its peer's queue, and is closed when none takes it
// within twice the read time-out (the request's own clock stands still
// meanwhile: the wait is the server's).  A worker serves that one request
// and gives the connection back to the loop, which reads its next head
// (pipelined bytes first).  So however many connections idle, trickle or
// pipeline, each costs a socket and a head's buffer, and holds a worker
// for one request's deadline at most (servingconnection.h).
//
// Every peer (source address) gets its share: a quarter of the room at
// most (the room being what the file descriptor limit leaves, halved for
// the two servers of the service), and three quarters of the workers at
// most; the workers take the peers' queues in turn.  A peer that floods
// the service with connections, pipelined requests or slow readers waits
// behind its own, and every other peer's request still finds a worker.
#pragma once

#include "servingconnection.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace noteservice::serving {

// Serves one request of the connection through the library: true when it
// went well; `closed` is set when the answer closed the connection.
using RequestRunner =
    std::function<bool(Connection &connection, bool lastRequest, bool &closed)>;

struct LoopTimes {
  int handshakeMs; // from the accept
  int idleMs;      // until a head's first byte, between requests too
  int readyWaitMs; // a whole head's wait for a worker
};

class ConnectionLoop : public httplib::TaskQueue {
public:
  ConnectionLoop(size_t workers, LoopTimes times, RequestRunner run);
  ~ConnectionLoop() override;
  ConnectionLoop(const ConnectionLoop &) = delete;
  ConnectionLoop &operator=(const ConnectionLoop &) = delete;

  // The listening loop's task for an accepted connection only makes it
  // and admits it: it runs at once, on the listening thread.
  void enqueue(std::function<void()> fn) override { fn(); }
  // Closes every waiting connection and lets the workers end the requests
  // they serve.
  void shutdown() override;

  // Takes a new connection into the waiting room, or closes it when the
  // room or its peer's share of it is full.
  void admit(std::shared_ptr<Connection> connection);

private:
  enum class Phase { Handshake, Idle, Head, Ready, Served };
  struct Held {
    std::shared_ptr<Connection> connection;
    Phase phase;
    Clock::time_point until; // its deadline in this phase
    uint32_t watching = 0;   // the epoll events it waits for; 0: none
  };
  struct Ticket {
    uint64_t id;
    std::shared_ptr<Connection> connection;
  };
  struct PeerQueue {
    std::deque<Ticket> ready;
    size_t busy = 0;       // its requests the workers serve now
    bool inTurns = false;  // listed in m_turns
  };
  struct Returned {
    uint64_t id;
    bool keep;
  };

  // The loop thread's side.
  void watchAll();
  void welcome(std::shared_ptr<Connection> connection);
  void comeBack(const Returned &returned);
  void advance(uint64_t id);
  void shakeHands(uint64_t id, Held &held);
  void toIdle(uint64_t id, Held &held);
  void readHead(uint64_t id, Held &held);
  void toReady(uint64_t id, Held &held);
  // `trigger`: EPOLLET to be woken by new bytes only.
  void watch(uint64_t id, Held &held, short wait, uint32_t trigger = 0);
  void unwatch(Held &held);
  void drop(uint64_t id);
  void sweep();
  void wake();

  // The workers' side.
  void work();
  std::optional<Ticket> nextTicket();
  std::optional<Ticket> takeTurn();
  void finish(const Ticket &ticket, bool keep);
  // Takes a ticket still waiting out of its queue; false when a worker has it.
  bool withdraw(uint64_t id, const std::string &peer);
  void forgetIfIdle(const std::string &peer);

  const LoopTimes m_times;
  const RequestRunner m_run;
  const size_t m_room;        // connections held at most
  const size_t m_peerRoom;    // of them by one peer
  const size_t m_peerWorkers; // workers serving one peer at most
  const int m_epoll;
  const int m_wake;

  // The loop thread's own.
  std::unordered_map<uint64_t, Held> m_held;
  std::map<std::string, size_t> m_heldOfPeer;
  uint64_t m_nextId = 1;
  Clock::time_point m_nextSweep;

  std::mutex m_lock; // guards what follows
  std::condition_variable m_workToDo;
  std::vector<std::shared_ptr<Connection>> m_incoming;
  std::vector<Returned> m_returned;
  std::map<std::string, PeerQueue> m_peers;
  std::deque<std::string> m_turns; // peers with waiting requests, in turn
  bool m_stopping = false;

  std::thread m_loop;
  std::vector<std::thread> m_workers;
};

} // namespace noteservice::serving
