/*
 * Holds the fault rules a test sets and the log of the requests served. A rule comes in as JSON
 * through add(); match() then gives a request a copy of the first plan that applies, and the rule
 * id in that plan is what hang() waits on until a release, a clear or the stop. The rules, the
 * hung count and the stop flag share one lock and one condition variable. The log has a lock of
 * its own and needs an end() for each begin(); the masking functions replace password values in
 * queries and JSON bodies.
 */
#include "faults.h"

#include <QJsonDocument>

#include <chrono>
#include <map>

namespace noteservice {

namespace {

const QString kMask = QStringLiteral("***");

bool isSecretKey(const QString &key) {
  return key.compare(u"password", Qt::CaseInsensitive) == 0;
}

// Works on copies, so the value passed in stays as it was. Whatever stands under a password key is
// replaced whole, even an object or an array.
QJsonValue masked(const QJsonValue &v) {
  if (v.isObject()) {
    QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
      it.value() = isSecretKey(it.key()) ? QJsonValue(kMask) : masked(it.value());
    return o;
  }
  if (v.isArray()) {
    QJsonArray a;
    for (const QJsonValue &item : v.toArray())
      a.append(masked(item));
    return a;
  }
  return v;
}

} // namespace

std::optional<int> Faults::add(const QJsonObject &rule, QString &error) {
  // The path pattern is not anchored: "/note" also hits "/api/note/5", and an empty pattern hits
  // every path.
  Rule r{0,
         rule.value(u"method").toString().toUpper().toStdString(),
         QRegularExpression(rule.value(u"path").toString()),
         0,
         {},
         {}};
  if (!r.path.isValid()) {
    error = QStringLiteral("bad path pattern: %1").arg(r.path.errorString());
    return std::nullopt;
  }
  r.nth = rule.value(u"nth").toInt(0);
  r.device = rule.value(u"device").toString();
  FaultPlan &p = r.plan;
  p.delayMs = rule.value(u"delayMs").toInt(0);
  p.hang = rule.value(u"hang").toBool(false);
  p.status = rule.value(u"status").toInt(0);
  if (rule.contains(u"body"))
    p.body = rule.value(u"body").toString().toUtf8();
  p.contentType = rule.value(u"contentType")
                      .toString(QStringLiteral("application/json; charset=utf-8"))
                      .toUtf8();
  p.lostReply = rule.value(u"lostReply").toBool(false);
  p.cutAfter = rule.value(u"cutAfter").toInteger(-1);
  // A status of 0 means none was given and passes; 99 and 600 are refused. A refused rule uses up
  // no id.
  if (r.nth < 0 || p.delayMs < 0 || (p.status != 0 && (p.status < 100 || p.status > 599))) {
    error = QStringLiteral("nth, delayMs or status out of range");
    return std::nullopt;
  }
  std::lock_guard guard(m_lock);
  r.id = p.ruleId = m_nextId++;
  m_rules.push_back(std::move(r));
  return p.ruleId;
}

void Faults::clear() {
  std::lock_guard guard(m_lock);
  m_rules.clear();
  m_wake.notify_all();
}

FaultPlan Faults::match(const std::string &method, const std::string &path, const QString &device) {
  std::lock_guard guard(m_lock);
  std::optional<FaultPlan> chosen;
  for (Rule &r : m_rules) {
    if ((!r.method.empty() && r.method != method) || (!r.device.isEmpty() && r.device != device) ||
        !r.path.match(QString::fromStdString(path)).hasMatch())
      continue;
    // Counted even when an earlier rule was chosen: if rule A (nth 0) stands before rule B (nth
    // 2), A takes the second request too, and B has had its turn.
    ++r.seen;
    if (!chosen && (r.nth == 0 || r.nth == r.seen))
      chosen = r.plan;
  }
  return chosen.value_or(FaultPlan());
}

bool Faults::hang(int ruleId) {
  std::unique_lock guard(m_lock);
  auto rule = [&]() -> Rule * {
    for (Rule &r : m_rules)
      if (r.id == ruleId)
        return &r;
    return nullptr;
  };
  Rule *r = rule();
  if (!r)
    return !m_stopping;
  // The count is remembered, not a flag, so one release frees all who wait now and none who come
  // later. The rule is looked up again at each wake-up, as the list may have changed during the
  // wait.
  const uint64_t releases = r->releases;
  ++m_hung;
  m_wake.notify_all();
  m_wake.wait(guard, [&] {
    Rule *now = rule();
    return m_stopping || !now || now->releases != releases;
  });
  --m_hung;
  return !m_stopping;
}

void Faults::release(int ruleId) {
  std::lock_guard guard(m_lock);
  for (Rule &r : m_rules)
    if (ruleId == 0 || r.id == ruleId)
      ++r.releases;
  m_wake.notify_all();
}

int Faults::hungCount() const {
  std::lock_guard guard(m_lock);
  return m_hung;
}

void Faults::stop() {
  std::lock_guard guard(m_lock);
  m_stopping = true;
  m_wake.notify_all();
}

// The wait gives up the lock, so other requests go on; only stop() ends it early.
void Faults::sleep(int ms) {
  std::unique_lock guard(m_lock);
  m_wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_stopping; });
}

int RequestLog::begin(const QString &device) {
  std::lock_guard guard(m_lock);
  // The result counts this request too: 2 means another of the device is still running.
  return ++m_inFlight[device];
}

void RequestLog::end(const QString &device, QJsonObject entry) {
  std::lock_guard guard(m_lock);
  --m_inFlight[device];
  // Numbers follow the order in which requests end, not begin.
  entry.insert(u"seq", qint64(++m_seq));
  m_entries.push_back(std::move(entry));
  if (m_entries.size() > kCapacity)
    m_entries.pop_front();
}

QJsonArray RequestLog::entries(const std::optional<QString> &device) const {
  std::lock_guard guard(m_lock);
  QJsonArray out;
  for (const QJsonObject &e : m_entries)
    if (!device || e.value(u"device").toString() == *device)
      out.append(e);
  return out;
}

void RequestLog::clear() {
  std::lock_guard guard(m_lock);
  m_entries.clear();
  // Numbering restarts at 1, but the in-flight counts stay, for running requests still call end().
  m_seq = 0;
}

QJsonObject maskedQuery(const std::multimap<std::string, std::string> &params) {
  QJsonObject out;
  // Of a repeated parameter the last value stays: "a=1&a=2" gives "2".
  for (const auto &[key, value] : params) {
    const QString k = QString::fromStdString(key);
    out.insert(k, isSecretKey(k) ? kMask : QString::fromStdString(value));
  }
  return out;
}

QJsonValue maskedJson(const QByteArray &body) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError)
    return QJsonValue::Null;
  return masked(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
}

} // namespace noteservice
