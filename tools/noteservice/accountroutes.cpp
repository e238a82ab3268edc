// The share-by-mail call and the simple account pages of the client's
// account dialogs.
//
//   POST /v1.2/share/<note id>?to=<a;b;...>   mail the note's share page
//   GET  /account/weixin, /account/pay          the pages the dialogs show
//
// The mail call needs a signed-in caller whose note it is (404 otherwise)
// and at least one address, each a whole e-mail address (400 otherwise).
// This peer sends no mail: it answers {"result":"success","to":[...]} and
// the request log keeps the addresses.
#include "noteservice.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace noteservice {

namespace {

void answer(httplib::Response &res, int status, const QJsonObject &body) {
  res.status = status;
  res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                  "application/json");
}

void page(httplib::Response &res, const char *title) {
  res.status = 200;
  res.set_content(std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
                      title + "</title></head><body><h1>" + title + "</h1></body></html>",
                  "text/html; charset=utf-8");
}

} // namespace

void installAccountRoutes(httplib::Server &server, NoteService &service) {
  server.Post(
      R"(/v1\.2/share/([^/]+))", [&service](const httplib::Request &req, httplib::Response &res) {
        const std::optional<int64_t> user = service.authorize(req, res);
        if (!user)
          return;
        const QString id = QString::fromStdString(req.matches[1].str());
        if (service.store().notes(*user, {id}).isEmpty())
          return answer(res, 404, {{"result", "error"}, {"message", "no such note"}});
        static const QRegularExpression mail(
            QStringLiteral(R"(^\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*$)"));
        QJsonArray to;
        for (const QString &address :
             QString::fromStdString(req.get_param_value("to")).split(u';', Qt::SkipEmptyParts)) {
          if (!mail.match(address).hasMatch())
            return answer(res, 400, {{"result", "error"}, {"message", "bad address"}});
          to.append(address);
        }
        if (to.isEmpty())
          return answer(res, 400, {{"result", "error"}, {"message", "no address"}});
        answer(res, 200, {{"result", "success"}, {"to", to}});
      });
  server.Get("/account/weixin", [](const httplib::Request &, httplib::Response &res) {
    page(res, "Link your chat account");
  });
  server.Get("/account/pay",
             [](const httplib::Request &, httplib::Response &res) { page(res, "VIP"); });
}

} // namespace noteservice
