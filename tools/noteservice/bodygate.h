// What the service decides about a request from its headers alone, before a
// byte of its body is read: how large a body its route may carry and
// whether the route needs a token first.  A request refused here is answered
// and its connection closed, so the body it still has on the way is never
// read, neither into memory nor as the next request.
//
// The limits are what each route needs: sign-in, registration, trash and
// sharing a few kilobytes; a category its name; a note its HTML; an attachment the
// account's largest attachment (never more than kMaxBody); feedback its
// report.
//
// The account's largest attachment is read as the client reads the figure
// the service sends it: 0 is 25 MB, a value below 65565 counts megabytes,
// a larger one bytes.  Read as bytes alone, a limit of "20" would refuse
// every attachment the client lets through.  A body must announce its length (Content-Length): one
// sent in chunks or until the connection closes cannot be limited up front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace noteservice {

// The largest body of any route, and the server's own limit.
constexpr size_t kMaxBody = size_t(256) << 20;
// What an attachment's multipart frame and description add to its bytes.
constexpr size_t kAttachmentFrame = size_t(64) << 10;

struct BodyLimit {
  size_t cap;
  bool needsToken;
  bool perAccount; // capped further by the account's largest attachment
};

BodyLimit bodyLimit(const std::string &method, const std::string &path);

// The largest attachment body of an account whose limit is
// `maxAttachmentSize`, frame included.
size_t attachmentCap(int64_t maxAttachmentSize);

// True when body bytes follow the headers on the connection.
bool bodyFollows(const httplib::Request &req);
// The announced length; nothing when it is missing, sent in chunks or not a
// number.
std::optional<size_t> announcedLength(const httplib::Request &req);

// Answers `status` with `body` as JSON and closes the connection once it is
// written: what the request still sends is never read.
void answerAndClose(httplib::Response &res, int status, const std::string &body);

} // namespace noteservice
