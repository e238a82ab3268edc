// The note service's request handling (tools/noteservice: its connection
// loop, the body gate, the routes and the store behind them): the input is
// sent as it stands on a new connection to a service of this process
// (plain HTTP, state in memory), "{token}" replaced by the live token of
// an account made at the start so that signed-in routes are reached, and
// the connection's sending side is shut after it.  Checks: the service
// answers and closes the connection within a time linear in the input,
// and the memory it keeps afterwards grows no more than linearly; what it
// sends begins with a status line; it then still answers a request on a
// new connection.  (Its peak memory is no measure here: the sanitizer
// keeps freed blocks aside, so a sign-in, whose password hash allocates
// on every round, adds tens of megabytes that are not in use.)
//
// The request line, the header fields and multipart bodies are parsed by
// the system's HTTP library, which the system ships compiled: that part
// runs without coverage feedback, and mutation is guided by the service's
// own code.  A body sent in chunks is refused by its headers (411) and
// never reaches a decoder.
#include "fuzzenv.h"

#include "noteservice.h"

#include <sanitizer/allocator_interface.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Nothing the service does waits on a peer that shut its side: its
// answers take this long at most, more for each kilobyte (tens of
// requests), and more for each request to the passport routes, which
// hash a password on purpose slowly (half a second and more under the
// sanitizers).
constexpr std::chrono::milliseconds kBaseTime{3000};
constexpr std::chrono::milliseconds kTimePerKilobyte{2000};
constexpr std::chrono::milliseconds kTimePerPasswordHash{3000};
const QByteArray kPassportRoute = "/service/";
// The memory one input may leave in use: the service's caches and request
// log, and a bounded multiple of the input.
constexpr size_t kBaseKeptBytes = size_t(16) << 20;
constexpr size_t kKeptBytesPerInputByte = 64;

struct Service {
  std::unique_ptr<noteservice::NoteService> service;
  int64_t userId = 0;
  QByteArray token;

  // A live token: an input may have signed out the last one.
  const QByteArray &liveToken() {
    if (!service->store().userForToken(QString::fromUtf8(token)))
      token = service->store().issueToken(userId).toUtf8();
    return token;
  }
};

Service &TheService() {
  static Service s = [] {
    Service made;
    noteservice::Options options;
    options.dataDir = qvfuzz::PrivateFolder() + QStringLiteral("service");
    options.memory = true;
    options.plainHttp = true;
    made.service = std::make_unique<noteservice::NoteService>(options);
    QString error;
    if (!made.service->start(error))
      qvfuzz::Finding("the service does not start");
    const std::optional<noteservice::Account> account = made.service->store().createAccount(
        QStringLiteral("fuzz@example.org"), QStringLiteral("fuzz pw"));
    if (!account)
      qvfuzz::Finding("the service makes no account");
    made.userId = account->id;
    return made;
  }();
  return s;
}

int ConnectTo(int APort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(APort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
    return fd;
  if (fd >= 0)
    close(fd);
  return -1;
}

// Sends ARequest, shuts the sending side and reads until the service
// closes the connection; false when that took longer than ABound.
bool Exchange(const QByteArray &ARequest, std::chrono::milliseconds ABound, QByteArray &AAnswer) {
  const int fd = ConnectTo(TheService().service->port());
  if (fd < 0)
    qvfuzz::Finding("the service takes no connection");
  const auto deadline = std::chrono::steady_clock::now() + ABound;
  // The service reads while it answers: a send never waits for long.
  for (qsizetype sent = 0; sent < ARequest.size();) {
    const ssize_t n =
        send(fd, ARequest.constData() + sent, size_t(ARequest.size() - sent), MSG_NOSIGNAL);
    if (n <= 0)
      break;
    sent += n;
  }
  shutdown(fd, SHUT_WR);
  bool closed = false;
  char buffer[16384];
  while (!closed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, int(left.count()));
    // An interrupted wait goes on for the time that is left.
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    closed = n <= 0;
    if (n > 0)
      AAnswer.append(buffer, n);
  }
  close(fd);
  return closed;
}

size_t BytesInUse() {
  return __sanitizer_get_current_allocated_bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Service &service = TheService();
  const QByteArray request = qvfuzz::Bytes(data, size).replace("{token}", service.liveToken());
  const size_t inUseBefore = BytesInUse();
  QByteArray answer;
  const auto bound = kBaseTime + kTimePerKilobyte * qsizetype(request.size() / 1024 + 1) +
                     kTimePerPasswordHash * request.count(kPassportRoute);
  // A request past its bound is sent once more before it counts: the
  // stop must be the request's own, not a moment of a loaded machine or of
  // a service still busy with an input before it (its slow password
  // hashes).
  bool inTime = Exchange(request, bound, answer);
  if (!inTime) {
    answer.clear();
    inTime = Exchange(request, bound, answer);
  }
  if (!inTime)
    qvfuzz::Finding("a request held its connection past its bound");
  const size_t inUse = BytesInUse();
  if (inUse > inUseBefore &&
      inUse - inUseBefore > kBaseKeptBytes + kKeptBytesPerInputByte * size_t(request.size()))
    qvfuzz::Finding("a request left more memory in use than its bound");
  if (!answer.isEmpty() && !answer.startsWith("HTTP/1.1 "))
    qvfuzz::Finding("an answer without a status line");
  QByteArray after;
  if (!Exchange("GET /resource/download/pc HTTP/1.1\r\n\r\n", kBaseTime, after) ||
      !after.startsWith("HTTP/1.1 200 "))
    qvfuzz::Finding("the service no longer answers");
  return 0;
}
