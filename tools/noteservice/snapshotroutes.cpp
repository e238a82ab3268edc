// The snapshot service: the address of a picture of a note, which the
// client's share commands hand to the share pages.
//
//   GET /snapshot/<note id>                 the picture at its own size
//   GET /snapshot/<note id>/<w>x<h>         the picture fitted to w x h
//
// The caller must be signed in ("Authorization:<token>") and the note must
// be its own (404 otherwise).  The answer is the picture's address as plain
// text.  This peer names the picture without drawing it: the address is
// what the client uses.
#include "noteservice.h"

#include <httplib.h>

namespace noteservice {

void installSnapshotRoutes(httplib::Server &server, NoteService &service) {
  server.Get(R"(/snapshot/([^/]+)(?:/([0-9]{1,5})x([0-9]{1,5}))?)",
             [&service](const httplib::Request &req, httplib::Response &res) {
               const std::optional<int64_t> user = service.authorize(req, res);
               if (!user)
                 return;
               const QString id = QString::fromStdString(req.matches[1].str());
               if (service.store().notes(*user, {id}).isEmpty()) {
                 res.status = 404;
                 return;
               }
               std::string address = "https://" + req.get_header_value("Host") +
                                     "/snapshot-picture/" + id.toStdString();
               if (req.matches[2].length() > 0)
                 address += "/" + req.matches[2].str() + "x" + req.matches[3].str();
               res.status = 200;
               res.set_content(address + ".png", "text/plain; charset=utf-8");
             });
}

} // namespace noteservice
