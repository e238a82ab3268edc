// Fault injection and the request log: the levers and the record a test
// uses to drive a client into its error paths and to see what it sent.
//
// A rule names which requests it takes (method, a regular expression that
// must match somewhere in the path, the n-th matching request only or every
// one, the sending device) and what happens to them:
//
//   delay      the answer waits delayMs first
//   hang       the request waits until the control interface releases it
//              (or the service stops), then goes on as usual
//   status     the request is not handled; this status (and body) answers
//   body       likewise, with this body (status 200 unless given)
//   lostReply  the request is handled (a change is committed), then the
//              connection is closed without a byte of the answer
//   cutAfter   the answer is announced whole, and the connection is closed
//              after this many bytes of its body
//
// Each request is matched against every rule in the order they were added;
// every matching rule counts it, and the first whose n-th condition holds
// decides its fate.  The plan lives in a per-thread slot for the time of the
// request: the HTTP server runs one request from start to end on one thread.
//
// The log keeps one entry per answered request, in order, with the device,
// method, path, query and the headers a client's behaviour is judged by;
// secrets (the token, passwords in a query or a JSON body) are never logged,
// nor the body of a request that carried no valid token.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace noteservice {

struct FaultPlan {
  int ruleId = 0;
  int delayMs = 0;
  bool hang = false;
  int status = 0;
  std::optional<QByteArray> body;
  QByteArray contentType;
  bool lostReply = false;
  int64_t cutAfter = -1;

  bool answersInstead() const { return status != 0 || body.has_value(); }
};

class Faults {
public:
  // Adds a rule from its JSON form (see the README); its id, or nothing with
  // `error` set when the rule is malformed.
  std::optional<int> add(const QJsonObject &rule, QString &error);
  // Removes every rule and releases every hung request.
  void clear();

  // The plan for one request; counts it for every rule it matches.
  FaultPlan match(const std::string &method, const std::string &path, const QString &device);

  // Waits until the rule's hung requests are released or stop() is called;
  // false when it returned because of stop().
  bool hang(int ruleId);
  // Releases the hung requests of one rule (0: of every rule).
  void release(int ruleId);
  int hungCount() const;
  // Wakes every waiter for good (the service is stopping).
  void stop();
  // Waits up to ms, ending early on stop().
  void sleep(int ms);

private:
  struct Rule {
    int id;
    std::string method;
    QRegularExpression path;
    int nth;
    QString device;
    FaultPlan plan;
    int seen = 0;
    uint64_t releases = 0;
  };

  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<Rule> m_rules;
  int m_nextId = 1;
  int m_hung = 0;
  bool m_stopping = false;
};

// The log is a ring of the last kCapacity entries (seq keeps counting
// across the entries it drops), so a long run holds a bounded amount.
class RequestLog {
public:
  static constexpr size_t kCapacity = 1000;

  // A request starts: its device's count of requests in flight goes up.
  // Gives that count, including this request.
  int begin(const QString &device);
  // The request was answered: its entry is kept, the count goes down.
  void end(const QString &device, QJsonObject entry);

  QJsonArray entries(const std::optional<QString> &device) const;
  void clear();

private:
  mutable std::mutex m_lock;
  std::deque<QJsonObject> m_entries;
  int64_t m_seq = 0;
  QHash<QString, int> m_inFlight;
};

// The query and JSON body of a request with every "password" value masked.
QJsonObject maskedQuery(const std::multimap<std::string, std::string> &params);
QJsonValue maskedJson(const QByteArray &body);

} // namespace noteservice
