// A test's HTTP view of a running note service: the protocol port over
// HTTPS with certificate checks on (trusting the service's own CA file), and
// the control port with its token.
#pragma once

#include "noteserviceprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <memory>
#include <string>

struct Reply {
  int status = -1; // -1: no answer (transport error)
  std::string body;

  QJsonObject object() const;
  QJsonArray array() const;
};

class ServiceClient {
public:
  explicit ServiceClient(const qvtest::NoteServiceProcess &service);

  // Protocol requests; `token` empty: no Authorization header.
  Reply get(const std::string &path, const std::string &token = {},
            const httplib::Headers &headers = {});
  Reply post(const std::string &path, const QJsonObject &body, const std::string &token = {},
             const httplib::Headers &headers = {});
  Reply postRaw(const std::string &path, const std::string &body, const std::string &token);
  Reply del(const std::string &path, const std::string &token,
            const httplib::Headers &headers = {});
  Reply upload(const std::string &path, const QJsonObject &description,
               const std::optional<std::string> &file, const std::string &token,
               const httplib::Headers &headers = {});

  // Registers the account and gives its sign-in token.
  std::string signUp(const std::string &login, const std::string &password = "secret pw");

  // Control requests.
  Reply control(const std::string &method, const std::string &path, const QJsonObject &body = {});
  int addFault(const QJsonObject &rule);

  static httplib::Headers ifMatch(const QString &version);

private:
  static Reply reply(const httplib::Result &r);
  httplib::Headers withToken(const std::string &token, httplib::Headers headers) const;

  std::unique_ptr<httplib::Client> m_service;
  std::unique_ptr<httplib::Client> m_control;
  std::string m_controlToken;
};
