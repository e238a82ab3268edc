// An answer sent in HTTP/1.1 chunks while it is being made (the metadata
// answer of a large account), framed here rather than by the HTTP server.
//
// The server's own chunked writer copies every piece three times on its way
// out and allocates for each copy; for a multi-megabyte answer that cost a
// tenth of the SQL it is made from.  Here each piece is appended by its
// source straight into the frame it leaves in, behind room for the chunk's
// size line:
//
//   [ room ][ size line ][ piece ... ][ CRLF ]
//            ^ sent from here, in one write
//
// and, over TLS, the piece's records leave the process in one system call
// (OpenSSL otherwise writes every 16 KiB record with a call of its own, and
// each wakes the client).  The last frame is the empty chunk "0\r\n\r\n".
//
// The answer carries "Transfer-Encoding: chunked" and no length; the server
// sees an answer of unknown length whose bytes are already framed.  A fault
// that must announce the whole length first takes the body back out with
// takeChunkedBody().
#pragma once

#include <functional>
#include <optional>
#include <string>

typedef struct ssl_st SSL;

namespace httplib {
struct Response;
} // namespace httplib

namespace noteservice {

// Appends the next piece of an answer to the string; appends nothing after
// the last one.  False when the answer cannot be made whole.
using PieceSource = std::function<bool(std::string &)>;

// Makes `res` send what `next` hands out, in chunks, as `type`.  `ssl` is
// the request's TLS connection (nullptr over plain HTTP).  A failure of
// `next` after the answer began closes the connection, which leaves the
// chunked body unfinished: a client can tell it from a whole answer.
void setChunkedAnswer(httplib::Response &res, const char *type, const SSL *ssl, PieceSource next);

// For an answer set by setChunkedAnswer: runs its source to its end and
// gives the body it made (unframed), leaving `res` without a body.  Nothing
// for any other answer.
std::optional<std::string> takeChunkedBody(httplib::Response &res);

} // namespace noteservice
