#include "chunkedanswer.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace noteservice {

namespace {

const char *const kTransferEncoding = "Transfer-Encoding";
// Room for the longest size line: 16 hex digits and CRLF.
constexpr size_t kRoom = 18;
// Room in the TLS gathering buffer for the records' own bytes.
constexpr size_t kRecordRoom = 64 * 1024;

// While it lives, what is written to a TLS connection gathers in a buffer
// of `size` bytes and leaves in one system call on flush().  Nothing
// happens on plain HTTP (no SSL).
//
// The server hands a handler only a const view of the connection's SSL;
// the connection is the calling thread's alone while it writes the answer,
// and the socket BIO goes back in place when this ends, whatever happened.
class GatheredWrites {
public:
  GatheredWrites(const SSL *ssl, size_t size) {
    if (!ssl)
      return;
    SSL *s = const_cast<SSL *>(ssl);
    BIO *socket = SSL_get_wbio(s);
    BIO *buffer = BIO_new(BIO_f_buffer());
    if (!socket || !buffer || BIO_set_write_buffer_size(buffer, long(size)) != 1 ||
        BIO_up_ref(socket) != 1) {
      BIO_free(buffer);
      return;
    }
    // The reference taken above is the chain's: setting the chain drops the
    // one the SSL held as its write BIO (it keeps its read BIO's).
    SSL_set0_wbio(s, BIO_push(buffer, socket));
    m_ssl = s;
    m_socket = socket;
    m_buffer = buffer;
  }
  ~GatheredWrites() {
    if (!m_ssl)
      return;
    // Back as the write BIO, with a reference of its own; setting it frees
    // the buffer and drops the chain's reference.
    BIO_up_ref(m_socket);
    SSL_set0_wbio(m_ssl, m_socket);
  }
  GatheredWrites(const GatheredWrites &) = delete;
  GatheredWrites &operator=(const GatheredWrites &) = delete;

  // Sends what was gathered; false when the connection failed.
  bool flush() {
    if (!m_buffer)
      return true;
    int rc;
    while ((rc = BIO_flush(m_buffer)) <= 0 && BIO_should_retry(m_buffer)) {
    }
    return rc == 1;
  }

private:
  SSL *m_ssl = nullptr;
  BIO *m_socket = nullptr;
  BIO *m_buffer = nullptr;
};

// The frame of one chunk; its bytes are kept from piece to piece.
class ChunkFrame {
public:
  // Makes the next frame with `next`; false when it failed.
  bool make(const PieceSource &next) {
    m_bytes.assign(kRoom, '\0');
    if (!next(m_bytes))
      return false;
    m_size = m_bytes.size() - kRoom;
    char line[kRoom + 1];
    const int n = std::snprintf(line, sizeof line, "%zx\r\n", m_size);
    m_start = kRoom - size_t(n);
    memcpy(m_bytes.data() + m_start, line, size_t(n));
    m_bytes += "\r\n";
    return true;
  }
  bool last() const { return m_size == 0; }
  std::string_view bytes() const { return std::string_view(m_bytes).substr(m_start); }

private:
  std::string m_bytes;
  size_t m_size = 0;
  size_t m_start = 0;
};

// The pieces of a run-out chunked body, without their frames.  The frames
// are this file's own, so they are whole and well formed.
std::string unframe(std::string_view framed) {
  std::string body;
  while (!framed.empty()) {
    const size_t lineEnd = framed.find("\r\n");
    if (lineEnd == std::string_view::npos)
      break;
    size_t size = 0;
    std::from_chars(framed.data(), framed.data() + lineEnd, size, 16);
    body += framed.substr(lineEnd + 2, size);
    framed.remove_prefix(std::min(framed.size(), lineEnd + 2 + size + 2));
  }
  return body;
}

} // namespace

void setChunkedAnswer(httplib::Response &res, const char *type, const SSL *ssl, PieceSource next) {
  res.set_header(kTransferEncoding, "chunked");
  auto frame = std::make_shared<ChunkFrame>();
  res.set_content_provider(type,
                           [frame, ssl, next = std::move(next)](size_t, httplib::DataSink &sink) {
                             if (!frame->make(next))
                               return false;
                             const std::string_view bytes = frame->bytes();
                             GatheredWrites writes(ssl, bytes.size() + kRecordRoom);
                             const bool sent = sink.write(bytes.data(), bytes.size());
                             if (frame->last())
                               sink.done();
                             return writes.flush() && sent;
                           });
}

std::optional<std::string> takeChunkedBody(httplib::Response &res) {
  if (!res.content_provider_ || res.get_header_value(kTransferEncoding) != "chunked")
    return std::nullopt;
  std::string framed;
  bool done = false;
  httplib::DataSink sink;
  sink.write = [&framed](const char *data, size_t length) {
    framed.append(data, length);
    return true;
  };
  sink.done = [&done] { done = true; };
  sink.is_writable = [] { return true; };
  while (!done && res.content_provider_(framed.size(), 0, sink)) {
  }
  res.content_provider_ = nullptr;
  res.headers.erase(kTransferEncoding);
  return unframe(framed);
}

} // namespace noteservice
