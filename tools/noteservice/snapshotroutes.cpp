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

namespace {

// Appended piece by piece: GCC 12 takes the inlined copies of
// `"literal" + std::string` for overlapping ones and warns (-Wrestrict) in
// every optimized build.
std::string pictureAddress(const httplib::Request &req, const std::string &noteId) {
  std::string address = "https://";
  address += req.get_header_value("Host");
  address += "/snapshot-picture/";
  address += noteId;
  if (req.matches[2].length() > 0) {
    address += '/';
    address += req.matches[2].str();
    address += 'x';
    address += req.matches[3].str();
  }
  address += ".png";
  return address;
}

} // namespace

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
               res.status = 200;
               res.set_content(pictureAddress(req, id.toStdString()), "text/plain; charset=utf-8");
             });
}

} // namespace noteservice
