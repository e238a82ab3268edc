// The local note service: one HTTPS (or, by a flag, plain HTTP) server on a
// loopback port that answers the sync, passport, files, splash and feedback
// hosts of the note protocol, and a control server on another loopback port
// for tests (fault injection, request log, state snapshot), guarded by a
// token made at start.
//
// Life of a service request (each step on the server thread that took it):
//
//   before routing   count it in flight; refuse it, closing the
//                    connection, when its headers rule its body out
//                    (bodygate.h); match the fault rules, wait out a delay
//                    or hang, answer in place of the handler when a rule
//                    gives a status or body (a body still on the way is
//                    read off the connection first)     (beforeRouting)
//   handler          the protocol endpoint (protocolroutes.cpp), after the
//                    token check                           (authorize)
//   before writing   log it; close the connection or cut the body when a
//                    rule says so                           (beforeWriting)
//
// Going offline stops the service server (connections are refused); going
// online binds the same port again.  The control server stays up.
#pragma once

#include "faults.h"
#include "servicestore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace noteservice {

struct Options {
  QString dataDir;        // state file and certificates
  bool memory = false;    // keep the state in memory only
  bool plainHttp = false; // serve http instead of https
  int port = 0;           // 0: a free port
  int controlPort = 0;    // 0: a free port
};

// The version the update service offers (updateroutes.cpp).
class UpdateOffer {
public:
  struct Offer {
    QString version, note, signature, fileUrl, fileSha256;
    QByteArray package;
    qint64 fileSize = 0;
  };
  void set(const QJsonObject &in);
  Offer get() const;

private:
  mutable std::mutex m_lock;
  Offer m_offer;
};

class NoteService {
public:
  explicit NoteService(Options options);
  ~NoteService();
  NoteService(const NoteService &) = delete;
  NoteService &operator=(const NoteService &) = delete;

  // Opens the state, makes the certificates, binds both ports and serves.
  bool start(QString &error);
  void stop();

  int port() const { return m_port; }
  int controlPort() const { return m_controlPort; }
  QString scheme() const {
    return m_options.plainHttp ? QStringLiteral("http") : QStringLiteral("https");
  }
  QString baseUrl() const;
  QString caFile() const { return m_caFile; }
  QString controlToken() const { return m_controlToken; }
  // The one line the program prints when it is ready.
  QString readyLine() const;

  ServiceStore &store() { return m_store; }
  Faults &faults() { return m_faults; }
  RequestLog &log() { return m_log; }
  UpdateOffer &update() { return m_update; }

  bool setOnline(bool online, QString &error);
  // The next `count` authorized requests succeed; the one after them
  // revokes the tokens of its account and gets 401 (userId 0: whichever
  // account sends it).  Once only: a new sign-in then works as usual.
  void expireTokensAfter(int count, int64_t userId);

  // The account of the request's token; otherwise answers 401 and gives
  // nothing.
  std::optional<int64_t> authorize(const httplib::Request &req, httplib::Response &res);
  // The token the request carries ("Authorization:<token>").
  static QString requestToken(const httplib::Request &req);

private:
  std::unique_ptr<httplib::Server> makeServiceServer();
  bool listenService(QString &error);
  void stopService();
  // Answers (and closes the connection) when the request's headers already
  // rule its body out: too large for its route, no length, or no live
  // token where the route needs one.
  bool refuseBeforeBody(const httplib::Request &req, httplib::Response &res);
  int beforeRouting(const httplib::Request &req, httplib::Response &res);
  void beforeWriting(const httplib::Request &req, httplib::Response &res);

  Options m_options;
  ServiceStore m_store;
  Faults m_faults;
  RequestLog m_log;
  UpdateOffer m_update;
  QString m_caFile, m_certFile, m_keyFile;
  QString m_controlToken;
  int m_port = 0;
  int m_controlPort = 0;

  std::mutex m_serverLock; // guards the service server and its thread
  std::unique_ptr<httplib::Server> m_service;
  std::thread m_serviceThread;
  std::unique_ptr<httplib::Server> m_control;
  std::thread m_controlThread;

  std::mutex m_expiryLock;
  int m_expiryLeft = -1; // -1: no expiry armed
  int64_t m_expiryUser = 0;
};

// Process-wide: keeps freed memory for the next answer instead of handing
// it back to the system.  The metadata answer of a large account is
// megabytes, built and freed on every request; returning that memory and
// faulting it in again costs more than building the answer.  main() calls
// it first; so does the benchmark.
void keepFreedMemory();

// Installs the endpoints of the note protocol (protocolroutes.cpp).
void installProtocolRoutes(httplib::Server &server, NoteService &service);
// Installs the snapshot service (snapshotroutes.cpp).
void installSnapshotRoutes(httplib::Server &server, NoteService &service);
// Installs the control endpoints (controlroutes.cpp).
void installControlRoutes(httplib::Server &server, NoteService &service);
// Installs the update service and its control endpoint (updateroutes.cpp).
void installUpdateRoutes(httplib::Server &server, NoteService &service);
void installUpdateControl(httplib::Server &server, NoteService &service);
// Installs the share-by-mail call and the account pages (accountroutes.cpp).
void installAccountRoutes(httplib::Server &server, NoteService &service);

} // namespace noteservice
