#include "connectionloop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace noteservice::serving {

namespace {

// How often the loop looks for connections past their deadline.
constexpr auto kSweepEvery = std::chrono::milliseconds(50);
constexpr int kEventsAtOnce = 256;
// The epoll data of the wake-up descriptor; connections count from 1.
constexpr uint64_t kWakeId = 0;
// File descriptors kept for everything but the connections: the store,
// the certificates, the workers' files, the listening sockets.
constexpr rlim_t kReservedDescriptors = 256;
constexpr size_t kMinRoom = 64;
constexpr size_t kMaxRoom = 16384;

// The connections one server may hold: half of what the descriptor limit
// leaves, for the service has two servers.
size_t roomForConnections() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return kMinRoom;
  const rlim_t usable =
      limit.rlim_cur > kReservedDescriptors ? (limit.rlim_cur - kReservedDescriptors) / 2 : 0;
  return std::clamp(size_t(std::min<rlim_t>(usable, kMaxRoom)), kMinRoom, kMaxRoom);
}

} // namespace

ConnectionLoop::ConnectionLoop(size_t workers, LoopTimes times, RequestRunner run)
    : m_times(times), m_run(std::move(run)), m_room(roomForConnections()),
      m_peerRoom(m_room / 4), m_peerWorkers(std::max<size_t>(1, workers - workers / 4)),
      m_epoll(epoll_create1(EPOLL_CLOEXEC)), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.u64 = kWakeId;
  epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
  m_loop = std::thread([this] { watchAll(); });
  for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i)
    m_workers.emplace_back([this] { work(); });
}

ConnectionLoop::~ConnectionLoop() {
  if (m_loop.joinable())
    shutdown();
  close(m_wake);
  close(m_epoll);
}

void ConnectionLoop::shutdown() {
  {
    std::lock_guard guard(m_lock);
    m_stopping = true;
  }
  wake();
  m_workToDo.notify_all();
  m_loop.join();
  for (std::thread &worker : m_workers)
    worker.join();
  std::lock_guard guard(m_lock);
  m_peers.clear();
  m_turns.clear();
  m_incoming.clear();
}

void ConnectionLoop::admit(std::shared_ptr<Connection> connection) {
  bool first = false;
  {
    std::lock_guard guard(m_lock);
    if (m_stopping)
      return;
    first = m_incoming.empty();
    m_incoming.push_back(std::move(connection));
  }
  // The loop takes all that came at once: one wake-up is enough.
  if (first)
    wake();
}

void ConnectionLoop::wake() {
  const uint64_t one = 1;
  (void)!::write(m_wake, &one, sizeof one);
}

// The loop thread: takes what the listening thread and the workers hand
// it, steps the connections whose sockets are ready, closes the ones past
// their deadline.
void ConnectionLoop::watchAll() {
  epoll_event events[kEventsAtOnce];
  for (;;) {
    const int n = epoll_wait(m_epoll, events, kEventsAtOnce, int(kSweepEvery.count()));
    // The wake-up is taken before what it announces: a connection
    // handed over meanwhile wakes the next wait.
    uint64_t count;
    (void)!::read(m_wake, &count, sizeof count);
    std::vector<std::shared_ptr<Connection>> incoming;
    std::vector<Returned> returned;
    {
      std::lock_guard guard(m_lock);
      if (m_stopping)
        break;
      incoming.swap(m_incoming);
      returned.swap(m_returned);
    }
    for (std::shared_ptr<Connection> &connection : incoming)
      welcome(std::move(connection));
    for (const Returned &back : returned)
      comeBack(back);
    for (int i = 0; i < n; ++i)
      if (events[i].data.u64 != kWakeId)
        advance(events[i].data.u64);
    sweep();
  }
  m_held.clear();
}

void ConnectionLoop::welcome(std::shared_ptr<Connection> connection) {
  const std::string &peer = connection->peer();
  const auto ofPeer = m_heldOfPeer.find(peer);
  if (m_held.size() >= m_room || (ofPeer != m_heldOfPeer.end() && ofPeer->second >= m_peerRoom))
    return;
  ++m_heldOfPeer[peer];
  const uint64_t id = m_nextId++;
  Held &held = m_held[id];
  held.connection = std::move(connection);
  held.phase = Phase::Handshake;
  held.until = Clock::now() + std::chrono::milliseconds(m_times.handshakeMs);
  // The peer speaks first: until it does, a TLS session stays as SSL_new
  // made it, without its buffers.
  watch(id, held, POLLIN);
}

void ConnectionLoop::comeBack(const Returned &returned) {
  const auto found = m_held.find(returned.id);
  if (found == m_held.end())
    return;
  if (returned.keep)
    toIdle(returned.id, found->second);
  else
    drop(returned.id);
}

void ConnectionLoop::advance(uint64_t id) {
  const auto found = m_held.find(id);
  if (found == m_held.end())
    return;
  Held &held = found->second;
  if (held.phase == Phase::Handshake)
    shakeHands(id, held);
  else if (held.phase == Phase::Idle || held.phase == Phase::Head)
    readHead(id, held);
}

void ConnectionLoop::shakeHands(uint64_t id, Held &held) {
  short wait = 0;
  switch (held.connection->handshake(wait)) {
  case Step::Done:
    toIdle(id, held);
    return;
  case Step::Waiting:
    watch(id, held, wait);
    return;
  case Step::Short:
    watch(id, held, POLLIN, EPOLLET);
    return;
  default:
    drop(id);
  }
}

void ConnectionLoop::toIdle(uint64_t id, Held &held) {
  held.phase = Phase::Idle;
  held.until = Clock::now() + std::chrono::milliseconds(m_times.idleMs);
  readHead(id, held);
}

void ConnectionLoop::readHead(uint64_t id, Held &held) {
  Connection &connection = *held.connection;
  short wait = 0;
  const Step step = connection.readHead(wait);
  if (held.phase == Phase::Idle && connection.hasReadAhead()) {
    held.phase = Phase::Head;
    connection.startClock();
    held.until = connection.deadline();
  }
  switch (step) {
  case Step::Done:
    toReady(id, held);
    return;
  case Step::Waiting:
    watch(id, held, wait);
    return;
  case Step::Ended:
    // A head cut by the peer's end is the library's to answer.
    if (held.phase == Phase::Head)
      toReady(id, held);
    else
      drop(id);
    return;
  default:
    drop(id);
  }
}

void ConnectionLoop::toReady(uint64_t id, Held &held) {
  unwatch(held);
  held.phase = Phase::Ready;
  held.until = Clock::now() + std::chrono::milliseconds(m_times.readyWaitMs);
  held.connection->pauseClock();
  {
    std::lock_guard guard(m_lock);
    const std::string &peer = held.connection->peer();
    PeerQueue &queue = m_peers[peer];
    queue.ready.push_back(Ticket{id, held.connection});
    if (!queue.inTurns) {
      queue.inTurns = true;
      m_turns.push_back(peer);
    }
  }
  m_workToDo.notify_one();
}

void ConnectionLoop::watch(uint64_t id, Held &held, short wait, uint32_t trigger) {
  const uint32_t events = ((wait & POLLOUT) != 0 ? EPOLLOUT : EPOLLIN) | trigger;
  if (held.watching == events)
    return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  const int op = held.watching == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  if (epoll_ctl(m_epoll, op, held.connection->socket(), &event) != 0) {
    drop(id);
    return;
  }
  held.watching = events;
}

void ConnectionLoop::unwatch(Held &held) {
  if (held.watching == 0)
    return;
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, held.connection->socket(), nullptr);
  held.watching = 0;
}

// The connection closes once the last owner lets it go: here, unless a
// worker still holds its ticket.
void ConnectionLoop::drop(uint64_t id) {
  const auto found = m_held.find(id);
  if (found == m_held.end())
    return;
  unwatch(found->second);
  const auto ofPeer = m_heldOfPeer.find(found->second.connection->peer());
  if (ofPeer != m_heldOfPeer.end() && --ofPeer->second == 0)
    m_heldOfPeer.erase(ofPeer);
  m_held.erase(found);
}

void ConnectionLoop::sweep() {
  const Clock::time_point now = Clock::now();
  if (now < m_nextSweep)
    return;
  m_nextSweep = now + kSweepEvery;
  std::vector<uint64_t> late;
  for (const auto &[id, held] : m_held)
    if (held.phase != Phase::Served && held.until <= now)
      late.push_back(id);
  for (const uint64_t id : late) {
    Held &held = m_held.at(id);
    if (held.phase == Phase::Ready && !withdraw(id, held.connection->peer()))
      held.phase = Phase::Served;
    else
      drop(id);
  }
}

void ConnectionLoop::work() {
  while (const std::optional<Ticket> ticket = nextTicket()) {
    Connection &connection = *ticket->connection;
    connection.beginRequest();
    bool closed = false;
    const bool served = m_run(connection, connection.takeRequest(), closed);
    finish(*ticket, connection.endRequest(served, closed));
  }
}

std::optional<ConnectionLoop::Ticket> ConnectionLoop::nextTicket() {
  std::unique_lock lock(m_lock);
  for (;;) {
    if (m_stopping)
      return std::nullopt;
    if (std::optional<Ticket> ticket = takeTurn())
      return ticket;
    m_workToDo.wait(lock);
  }
}

// The first peer in turn that waits and has a worker left in its share
// gives its oldest request, and goes to the end of the turns.
std::optional<ConnectionLoop::Ticket> ConnectionLoop::takeTurn() {
  for (auto turn = m_turns.begin(); turn != m_turns.end();) {
    const std::string peer = *turn;
    PeerQueue &queue = m_peers[peer];
    if (queue.ready.empty()) {
      queue.inTurns = false;
      turn = m_turns.erase(turn);
      forgetIfIdle(peer);
      continue;
    }
    if (queue.busy >= m_peerWorkers) {
      ++turn;
      continue;
    }
    Ticket ticket = std::move(queue.ready.front());
    queue.ready.pop_front();
    ++queue.busy;
    m_turns.erase(turn);
    if (queue.ready.empty())
      queue.inTurns = false;
    else
      m_turns.push_back(peer);
    return ticket;
  }
  return std::nullopt;
}

void ConnectionLoop::finish(const Ticket &ticket, bool keep) {
  {
    std::lock_guard guard(m_lock);
    const std::string &peer = ticket.connection->peer();
    --m_peers[peer].busy;
    forgetIfIdle(peer);
    if (m_stopping)
      return;
    m_returned.push_back(Returned{ticket.id, keep});
  }
  wake();
  m_workToDo.notify_one();
}

bool ConnectionLoop::withdraw(uint64_t id, const std::string &peer) {
  std::lock_guard guard(m_lock);
  const auto found = m_peers.find(peer);
  if (found == m_peers.end())
    return false;
  std::deque<Ticket> &ready = found->second.ready;
  const auto ticket =
      std::find_if(ready.begin(), ready.end(), [id](const Ticket &t) { return t.id == id; });
  if (ticket == ready.end())
    return false;
  ready.erase(ticket);
  return true;
}

void ConnectionLoop::forgetIfIdle(const std::string &peer) {
  const auto found = m_peers.find(peer);
  if (found != m_peers.end() && found->second.busy == 0 && found->second.ready.empty() &&
      !found->second.inTurns)
    m_peers.erase(found);
}

} // namespace noteservice::serving
