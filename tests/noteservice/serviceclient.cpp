/*
 * Sends HTTP requests to a running note service through two httplib clients, one for the protocol
 * port and one for the control port, and reduces each result to a Reply of status and body.
 * Protocol calls other than signUp attach their token through withToken; control calls carry the
 * control token instead. JSON in an answer is parsed only when the caller asks the Reply for it.
 */
#include "serviceclient.h"

#include <csignal>

// A body that is not JSON, or whose top level is an array, gives an empty object and no error, so
// check the status first.
QJsonObject Reply::object() const {
  return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

QJsonArray Reply::array() const {
  return QJsonDocument::fromJson(QByteArray::fromStdString(body)).array();
}

ServiceClient::ServiceClient(const qvtest::NoteServiceProcess &service)
    : m_service(std::make_unique<httplib::Client>(service.baseUrl().toStdString())),
      m_control(std::make_unique<httplib::Client>("127.0.0.1", service.controlPort())),
      m_controlToken(service.controlToken().toStdString()) {
  // A TLS close on a connection the service already closed (a lost reply, a
  // cut body) must fail the request, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  // The control client is built from a host and port alone and so speaks plain HTTP; the CA file
  // concerns only the service client.
  if (service.scheme() == u"https") {
    m_service->set_ca_cert_path(service.caFile().toStdString());
    m_service->enable_server_certificate_verification(true);
  }
  // Both limits are in seconds. Running into one gives a failed result, which reply() turns into
  // status -1.
  for (httplib::Client *c : {m_service.get(), m_control.get()}) {
    c->set_connection_timeout(30);
    c->set_read_timeout(60);
  }
}

Reply ServiceClient::reply(const httplib::Result &r) {
  // A failed Result holds no response to dereference.
  if (!r)
    return {};
  return {r->status, r->body};
}

httplib::Headers ServiceClient::withToken(const std::string &token,
                                          httplib::Headers headers) const {
  // Headers is a multimap, so this adds to the caller's entries and replaces none. The token goes
  // out as it is, with no scheme word before it.
  if (!token.empty())
    headers.emplace("Authorization", token);
  return headers;
}

Reply ServiceClient::get(const std::string &path, const std::string &token,
                         const httplib::Headers &headers) {
  return reply(m_service->Get(path, withToken(token, headers)));
}

Reply ServiceClient::post(const std::string &path, const QJsonObject &body,
                          const std::string &token, const httplib::Headers &headers) {
  return reply(m_service->Post(path, withToken(token, headers),
                               QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                               "application/json"));
}

Reply ServiceClient::postRaw(const std::string &path, const std::string &body,
                             const std::string &token) {
  // The text is sent unchanged, so it need not be valid JSON.
  return reply(m_service->Post(path, withToken(token, {}), body, "application/json"));
}

Reply ServiceClient::del(const std::string &path, const std::string &token,
                         const httplib::Headers &headers) {
  return reply(m_service->Delete(path, withToken(token, headers)));
}

Reply ServiceClient::upload(const std::string &path, const QJsonObject &description,
                            const std::optional<std::string> &file, const std::string &token,
                            const httplib::Headers &headers) {
  httplib::MultipartFormDataItems items{
      {"attachment", QJsonDocument(description).toJson(QJsonDocument::Compact).toStdString(), "",
       "text/plain; charset=utf8"}};
  // An empty string still sends a file part of zero bytes; only nullopt leaves the part out.
  if (file)
    items.push_back({"file", *file, "attachment", "application/octet-stream"});
  return reply(m_service->Post(path, withToken(token, headers), items));
}

std::string ServiceClient::signUp(const std::string &login, const std::string &password) {
  // Both values travel in the query and must be encoded: the "@" of a mail address becomes %40.
  const Reply r = reply(m_service->Post(
      "/service/register?type=email&username=" + httplib::detail::encode_query_param(login) +
          "&password=" + httplib::detail::encode_query_param(password),
      "", "application/json"));
  // An answer without a token gives an empty string, which later calls send as no Authorization
  // header.
  return r.object().value(u"token").toString().toStdString();
}

Reply ServiceClient::control(const std::string &method, const std::string &path,
                             const QJsonObject &body) {
  const httplib::Headers headers{{"X-Control-Token", m_controlToken}};
  const std::string text = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
  // GET and DELETE drop the body; a method with another name goes out as POST.
  if (method == "GET")
    return reply(m_control->Get(path, headers));
  if (method == "DELETE")
    return reply(m_control->Delete(path, headers));
  return reply(m_control->Post(path, headers, text, "application/json"));
}

int ServiceClient::addFault(const QJsonObject &rule) {
  return control("POST", "/control/faults", rule).object().value(u"id").toInt();
}

// The quotes belong to the entity tag: version 7 gives "version:7" with its quotes.
httplib::Headers ServiceClient::ifMatch(const QString &version) {
  return {{"If-Match", "\"version:" + version.toStdString() + "\""}};
}
