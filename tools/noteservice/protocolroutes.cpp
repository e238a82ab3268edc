// The endpoints of the note protocol, as the client speaks it.
//
// Hosts: sync, passport, files, splash and feedback all answer on the one
// port; their paths do not overlap.  Attachment bytes live at "/<id>", the
// url every attachment object names.
//
// Rules every sync endpoint keeps:
//   - "Authorization:<token>" must name a live token, or the answer is 401;
//   - an object of another account does not exist (404);
//   - "If-Match: \"version:<v>\"" is judged by the header alone; without it a
//     change is unconditional; a stale version gives 412;
//   - note and category creates take the client's global id as the id; a
//     second create of that id gives 409 (an attachment: 200 with
//     "errorCode":412); over quota gives 413;
//   - every JSON answer is "application/json; charset=utf-8".
#include "chunkedanswer.h"
#include "noteservice.h"

#include <QJsonDocument>
#include <QStringList>

#include <httplib.h>

namespace noteservice {

namespace {

// Shared by reply() and by the streamed metadata answer, which sets its content itself, so that
// both carry one type.
const char *const kJson = "application/json; charset=utf-8";

// The other reply() and the error helpers end here. The length is passed along, so the body need
// not end in a zero byte.
void reply(httplib::Response &res, int status, const QByteArray &body) {
  res.status = status;
  res.set_content(body.constData(), size_t(body.size()), kJson);
}

// There is no overload for a JSON array: the note and splash lists turn theirs into bytes
// themselves and use the overload above.
void reply(httplib::Response &res, int status, const QJsonObject &o) {
  reply(res, status, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The HTTP status and errorCode are separate because some endpoints report a failure inside a 200:
// a wrong password is status 200 with code 1, while a missing account is 404 in both places.
void replyError(httplib::Response &res, int status, int code, const QString &message) {
  reply(res, status, QJsonObject{{"errorCode", code}, {"message", message}});
}

// The switch has no default label, so a compiler that checks switches can point out an Outcome
// added later. Invalid leaves the switch and shares the closing 400 with a value that matches no
// label.
int statusOf(Outcome o) {
  switch (o) {
  case Outcome::Ok:
    return 200;
  case Outcome::NotFound:
    return 404;
  case Outcome::Exists:
    return 409;
  case Outcome::Stale:
    return 412;
  case Outcome::OverQuota:
    return 413;
  case Outcome::Forbidden:
    return 403;
  case Outcome::Invalid:
    break;
  }
  return 400;
}

// A failure repeats its status as errorCode: Stale gives status 412 and a body with errorCode 412.
// A successful delete of a note or category carries an empty object, so its answer is {}.
void replyResult(httplib::Response &res, const Result &r) {
  if (r.outcome == Outcome::Ok)
    reply(res, 200, r.object);
  else
    replyError(res, statusOf(r.outcome), statusOf(r.outcome), QStringLiteral("request refused"));
}

// The version named by the If-Match header; a header that is not of the
// form "version:<v>" (quotes optional) names a version no object has.
std::optional<QString> ifMatch(const httplib::Request &req) {
  // No header and a malformed header must stay apart: nullopt lets the store change the object
  // whatever its version, while a string is compared with the stored version.
  if (!req.has_header("If-Match"))
    return std::nullopt;
  QString tag = QString::fromStdString(req.get_header_value("If-Match")).trimmed();
  // The size test keeps a lone quote, which both starts and ends with one, from being stripped.
  // With its quotes removed, "version:AB" yields AB below.
  if (tag.size() >= 2 && tag.startsWith(u'"') && tag.endsWith(u'"'))
    tag = tag.mid(1, tag.size() - 2);
  // A newline does not occur in the text versionText() builds, so the store's comparison fails and
  // the answer is 412. Returning nullopt here would turn a bad condition into no condition.
  if (!tag.startsWith(u"version:"))
    return QStringLiteral("\n");
  return tag.mid(8);
}

// The header is a comma-separated list whose elements are compared whole, with case and spaces
// counting: "skip-file,skip-content" names both. An absent header reads as empty and skips
// nothing.
bool skips(const httplib::Request &req, const char *what) {
  return QString::fromStdString(req.get_header_value("X-Update-Control"))
      .split(u',')
      .contains(QLatin1String(what));
}

// On nullopt the 400 is already in res and the caller just returns. upload() keeps the same
// contract.
std::optional<QJsonObject> jsonBody(const httplib::Request &req, httplib::Response &res) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
  // An array is valid JSON too, hence the second test: the store's methods take an object.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    replyError(res, 400, 400, QStringLiteral("the body is not a JSON object"));
    return std::nullopt;
  }
  return doc.object();
}

// For routes whose pattern has a capture group. The groups here need at least one character and
// admit no slash, so the id is one non-empty path segment.
QString pathId(const httplib::Request &req) {
  return QString::fromStdString(req.matches[1]);
}

// httplib puts the fields of a url-encoded form body among the query parameters, so one lookup
// serves both ways of sending them. A missing parameter reads as empty.
QString param(const httplib::Request &req, const char *name) {
  return QString::fromStdString(req.get_param_value(name));
}

// The "attachment" part and, when sent, the "file" part of an upload.
std::optional<AttachmentUpload> upload(const httplib::Request &req, httplib::Response &res) {
  if (!req.is_multipart_form_data() || !req.has_file("attachment")) {
    replyError(res, 400, 400, QStringLiteral("an \"attachment\" part is needed"));
    return std::nullopt;
  }
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray::fromStdString(req.get_file_value("attachment").content));
  // A text that does not parse gives a null document, which is no object either, so this test
  // covers both cases.
  if (!doc.isObject()) {
    replyError(res, 400, 400, QStringLiteral("the \"attachment\" part is not a JSON object"));
    return std::nullopt;
  }
  // No file and an empty file differ: nullopt makes an update keep the stored bytes, while an
  // empty "file" part replaces them with zero bytes. skip-file turns a part that was sent into
  // nullopt.
  AttachmentUpload up{doc.object(), std::nullopt};
  if (req.has_file("file") && !skips(req, "skip-file"))
    up.file = QByteArray::fromStdString(req.get_file_value("file").content);
  return up;
}

// Used by sign-in and registration alike, so a new account is signed in at once. userId is a JSON
// number here; the account metadata answer sends it as a string.
QJsonObject signInAnswer(const Account &a, const QString &token) {
  return {{"userId", a.id}, {"displayAccount", a.login},  {"nickname", a.nickname},
          {"isVip", a.vip}, {"totalQuota", a.totalQuota}, {"usedQuota", a.usedQuota},
          {"token", token}};
}

// Passport: sign-in and registration, credentials in the query or in a form
// body.  Failures answer 200 with an errorCode, as the client reads them.
void installPassport(httplib::Server &s, NoteService &svc) {
  // No authorize() call here, since this is where a token is obtained. As in the other install
  // functions, the handler keeps a reference to svc, so the service must outlive the server's use
  // of its routes.
  s.Post("/service/authenticate", [&svc](const httplib::Request &req, httplib::Response &res) {
    const QString type = param(req, "type");
    // A request that names no type is taken as an email sign-in.
    if (!type.isEmpty() && type != u"email")
      return replyError(res, 200, 4, QStringLiteral("不支持的登录方式"));
    // checkPassword() does not tell an unknown login from a wrong password, and the one message
    // covers both.
    const std::optional<Account> a =
        svc.store().checkPassword(param(req, "username"), param(req, "password"));
    if (!a)
      return replyError(res, 200, 1, QStringLiteral("用户名或密码错误"));
    // An empty token means that no random bytes could be had or the row was not stored. That is a
    // fault of the service, so it gets a real 500 and not a 200 with a code.
    const QString token = svc.store().issueToken(a->id);
    if (token.isEmpty())
      return replyError(res, 500, 500, QStringLiteral("服务暂时不可用"));
    reply(res, 200, signInAnswer(*a, token));
  });
  s.Post("/service/register", [&svc](const httplib::Request &req, httplib::Response &res) {
    const QString login = param(req, "username");
    const QString password = param(req, "password");
    // Trimming serves this test alone: a login of spaces is refused, any other is passed on as it
    // was sent.
    if (login.trimmed().isEmpty() || password.isEmpty())
      return replyError(res, 200, 3, QStringLiteral("帐号和密码不能为空"));
    const std::optional<Account> a = svc.store().createAccount(login, password);
    if (!a)
      return replyError(res, 200, 2, QStringLiteral("该帐号已被注册"));
    // The account is committed by now. If no token can be issued it stays, and a later sign-in can
    // use it.
    const QString token = svc.store().issueToken(a->id);
    if (token.isEmpty())
      return replyError(res, 500, 500, QStringLiteral("服务暂时不可用"));
    reply(res, 200, signInAnswer(*a, token));
  });
}

// Sign-out: the token of the request is forgotten, the account's other
// sign-ins stay.
void installSignOut(httplib::Server &s, NoteService &svc) {
  s.Post("/service/logout", [&svc](const httplib::Request &req, httplib::Response &res) {
    if (!svc.authorize(req, res))
      return;
    // The result is ignored: if another request removed the token after authorize() accepted it,
    // the caller is signed out all the same.
    svc.store().revokeToken(NoteService::requestToken(req));
    reply(res, 200, QJsonObject());
  });
}

void installAccount(httplib::Server &s, NoteService &svc) {
  s.Get("/v1/account/metadata", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    // authorize() yields just an id, so the account row is read separately, with its own answer
    // should it not be there.
    const std::optional<Account> a = svc.store().account(*user);
    if (!a)
      return replyError(res, 404, 404, QStringLiteral("no such account"));
    reply(res, 200,
          QJsonObject{{"userId", QString::number(a->id)},
                      {"nickName", a->nickname},
                      {"usedQuota", a->usedQuota},
                      {"totalQuota", a->totalQuota},
                      {"maxAttachmentSize", a->maxAttachmentSize}});
  });
  // The answer is bare text, not JSON: the decimal counter of the account's latest change, such as
  // 42. A client can compare it with the one it kept before asking for the metadata.
  s.Get("/v2/Meta/GetLastUpdateTime", [&svc](const httplib::Request &req, httplib::Response &res) {
    if (const std::optional<int64_t> user = svc.authorize(req, res))
      res.set_content(svc.store().stamp(*user).toStdString(), "text/plain; charset=utf-8");
  });
  s.Get("/v1.2/metadata-and-note-categories", [&svc](const httplib::Request &req,
                                                     httplib::Response &res) {
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    // For a large account this answer is megabytes: it is sent while
    // its rows are read.
    std::shared_ptr<MetadataStream> stream = svc.store().metadata(*user);
    // This must come before the chunked answer is set up, while the status can still be chosen.
    // metadata() has already read the first piece, so a database that fails at once shows here.
    if (!stream)
      return replyError(res, 500, 500, QStringLiteral("the metadata cannot be read"));
    // The lambda shares ownership of the stream, which keeps it alive after this handler returns,
    // for as long as pieces are being asked for. shared_ptr also leaves the lambda copyable.
    setChunkedAnswer(res, kJson, req.ssl, [stream](std::string &out) { return stream->next(out); });
  });
}

void installCategories(httplib::Server &s, NoteService &svc) {
  // The token is judged before the body is parsed, so a request without a valid one gets its 401
  // whatever it carries. The other handlers that take a body keep this order.
  s.Post("/v2/note-category", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    if (const std::optional<QJsonObject> in = jsonBody(req, res))
      replyResult(res, svc.store().createCategory(*user, *in));
  });
  s.Post(R"(/v1\.2/note-category/([^/]+))",
         [&svc](const httplib::Request &req, httplib::Response &res) {
           const std::optional<int64_t> user = svc.authorize(req, res);
           if (!user)
             return;
           if (const std::optional<QJsonObject> in = jsonBody(req, res))
             replyResult(res, svc.store().updateCategory(*user, pathId(req), ifMatch(req), *in));
         });
  s.Delete(R"(/v1\.2/note-category/([^/]+))",
           [&svc](const httplib::Request &req, httplib::Response &res) {
             if (const std::optional<int64_t> user = svc.authorize(req, res))
               replyResult(res, svc.store().deleteCategory(*user, pathId(req), ifMatch(req)));
           });
}

void installNotes(httplib::Server &s, NoteService &svc) {
  s.Post("/v2/note", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    if (const std::optional<QJsonObject> in = jsonBody(req, res))
      replyResult(res, svc.store().createNote(*user, *in));
  });
  s.Post(R"(/v1\.2/note/([^/]+))", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    // skip-content lets a client change a note's title or category without resending its body: the
    // store then ignores content, password and passwordHint even if they were sent.
    if (const std::optional<QJsonObject> in = jsonBody(req, res))
      replyResult(res, svc.store().updateNote(*user, pathId(req), ifMatch(req), *in,
                                              skips(req, "skip-content")));
  });
  s.Delete(R"(/v1\.2/note/([^/]+))", [&svc](const httplib::Request &req, httplib::Response &res) {
    if (const std::optional<int64_t> user = svc.authorize(req, res))
      replyResult(res, svc.store().deleteNote(*user, pathId(req), ifMatch(req)));
  });
  s.Get(R"(/v2/notes/([^/]+))", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    // The path segment holds one or more ids separated by commas. Empty parts are dropped, so
    // "a,,b" asks for a and b.
    const QStringList ids = pathId(req).split(u',', Qt::SkipEmptyParts);
    // Ids that are unknown or belong to another account are left out of the array, and the status
    // stays 200, even when the array is empty.
    reply(res, 200, QJsonDocument(svc.store().notes(*user, ids)).toJson(QJsonDocument::Compact));
  });
  s.Post("/v2/trash/empty", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    svc.store().emptyTrash(*user);
    reply(res, 200, QJsonObject());
  });
}

void installAttachments(httplib::Server &s, NoteService &svc) {
  s.Post("/v2/note-attachment", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    const std::optional<AttachmentUpload> up = upload(req, res);
    if (!up)
      return;
    const Result r = svc.store().createAttachment(*user, *up);
    // This must come before replyResult(), which would answer Exists with a 409.
    if (r.outcome == Outcome::Exists)
      return replyError(res, 200, 412, QStringLiteral("the attachment exists"));
    replyResult(res, r);
  });
  s.Post(R"(/v1\.2/note-attachment/([^/]+))",
         [&svc](const httplib::Request &req, httplib::Response &res) {
           const std::optional<int64_t> user = svc.authorize(req, res);
           if (!user)
             return;
           // Sending an "attachment" part without a "file" part changes the description alone and
           // keeps the stored bytes.
           if (const std::optional<AttachmentUpload> up = upload(req, res))
             replyResult(res, svc.store().updateAttachment(*user, pathId(req), ifMatch(req), *up));
         });
  // This gives the attachment's description; the bytes are served by the last route of
  // installSiteResources().
  s.Get(R"(/v1\.2/note-attachment/([^/]+))",
        [&svc](const httplib::Request &req, httplib::Response &res) {
          if (const std::optional<int64_t> user = svc.authorize(req, res))
            replyResult(res, svc.store().attachment(*user, pathId(req)));
        });
  s.Delete(R"(/v1\.2/note-attachment/([^/]+))",
           [&svc](const httplib::Request &req, httplib::Response &res) {
             if (const std::optional<int64_t> user = svc.authorize(req, res))
               replyResult(res, svc.store().deleteAttachment(*user, pathId(req), ifMatch(req)));
           });
}

void installSiteResources(httplib::Server &s, NoteService &svc) {
  // The splash, list and feedback routes ask for no token; the attachment bytes at the end of this
  // function do. baseUrl() makes each picture's link lead back to the splash route below.
  s.Get("/resource/download/pc", [&svc](const httplib::Request &, httplib::Response &res) {
    reply(res, 200, QJsonDocument(svc.store().splashList(svc.baseUrl())).toJson());
  });
  s.Get(R"(/resource/splash/([^/]+))", [&svc](const httplib::Request &req, httplib::Response &res) {
    const std::optional<QByteArray> picture = svc.store().splashPicture(pathId(req));
    if (!picture)
      return replyError(res, 404, 404, QStringLiteral("no such picture"));
    res.set_content(picture->toStdString(), "application/octet-stream");
  });
  // The desk toolbar's lists: featured applications and mobile clients; the
  // file: and empty addresses are there for the client to leave out.
  s.Get(R"(/res/([0-9A-Fa-f-]+))", [](const httplib::Request &req, httplib::Response &res) {
    const std::string id = req.matches[1];
    // The comparison is exact, letter case included, although the route's pattern accepts
    // hexadecimal digits in either case.
    const char *kind = id == "BC0DA6E3-1828-4D48-9F0A-A9841B113F95"   ? "app"
                       : id == "5ee2976b-5cb1-46b0-8752-9df60d367ef6" ? "mobile"
                                                                      : nullptr;
    if (!kind)
      return replyError(res, 404, 404, QStringLiteral("no such list"));
    res.set_content(
        std::string("<list><item name=\"") + kind + " one\" url=\"https://example.test/" + kind +
            "\"/>"
            "<item name=\"local\" url=\"file:///bin/sh\"/><item name=\"none\" url=\"\"/></list>",
        "application/xml");
  });
  s.Post("/feedback/post", [&svc](const httplib::Request &req, httplib::Response &res) {
    if (!req.has_file("data"))
      return replyError(res, 400, 400, QStringLiteral("a \"data\" part is needed"));
    // addFeedback() refuses once the stored total would pass its limit, which is why the answer
    // speaks of room.
    if (!svc.store().addFeedback(QByteArray::fromStdString(req.get_file_value("data").content)))
      return replyError(res, 507, 507, QStringLiteral("no room for more feedback"));
    reply(res, 200, QJsonObject{{"result", 1}});
  });
  // The files host: an attachment's bytes at its url.
  s.Get(R"(/([A-Za-z0-9]+))", [&svc](const httplib::Request &req, httplib::Response &res) {
    // The pattern takes a single segment of letters and digits. The other routes have at least two
    // segments, so this one cannot catch their requests.
    const std::optional<int64_t> user = svc.authorize(req, res);
    if (!user)
      return;
    const std::optional<QByteArray> bytes = svc.store().attachmentBytes(*user, pathId(req));
    if (!bytes)
      return replyError(res, 404, 404, QStringLiteral("no such attachment"));
    res.set_content(bytes->toStdString(), "application/octet-stream");
  });
}

} // namespace

// The order of these calls is free because no two routes with the same method match the same path.
// They belong before the server starts to listen, as the handler tables are read while requests
// are served.
void installProtocolRoutes(httplib::Server &server, NoteService &service) {
  installPassport(server, service);
  installSignOut(server, service);
  installAccount(server, service);
  installCategories(server, service);
  installNotes(server, service);
  installAttachments(server, service);
  installSiteResources(server, service);
}

} // namespace noteservice
