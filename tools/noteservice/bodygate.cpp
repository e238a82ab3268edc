/*
 * Judges a request by its method, path and headers, and can refuse it without touching the body.
 * The route table gives the basic limit and says whether an account's own attachment limit narrows
 * it further. The header checks tell whether a body is coming and how long it claims to be, and a
 * refusal goes out as an answer that ends the connection. No state is kept between calls.
 */
#include "bodygate.h"

#include <QString>

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

namespace noteservice {

namespace {

constexpr size_t kSmallBody = size_t(64) << 10;
constexpr size_t kCategoryBody = size_t(1) << 20;
constexpr size_t kNoteBody = size_t(32) << 20;
// A report is what a person types and a few facts of the program.
constexpr size_t kFeedbackBody = size_t(1) << 20;
constexpr int64_t kDefaultAttachment = int64_t(25) << 20;
constexpr int64_t kMegabyteLimitBound = 65565;

// A route is its exact path, or a path prefix followed by an object id.
struct RouteLimit {
  std::string_view exact, idPrefix;
  BodyLimit limit;
};

// The braces hold the cap, whether a token is needed, and whether the account's limit applies too.
constexpr RouteLimit kPostLimits[] = {
    {"/service/authenticate", {}, {kSmallBody, false, false}},
    {"/service/register", {}, {kSmallBody, false, false}},
    {"/service/logout", {}, {kSmallBody, true, false}},
    {"/v2/note-category", "/v1.2/note-category/", {kCategoryBody, true, false}},
    {"/v2/note", "/v1.2/note/", {kNoteBody, true, false}},
    {"/v2/note-attachment", "/v1.2/note-attachment/", {kMaxBody, true, true}},
    {"/v2/trash/empty", {}, {kSmallBody, true, false}},
    {{}, "/v1.2/share/", {kSmallBody, true, false}},
    {"/feedback/post", {}, {kFeedbackBody, false, false}},
};

bool isChunked(const httplib::Request &req) {
  // A substring test in any case, so a list such as "gzip, Chunked" counts as well.
  return QString::fromStdString(req.get_header_value("Transfer-Encoding"))
      .contains(u"chunked", Qt::CaseInsensitive);
}

} // namespace

BodyLimit bodyLimit(const std::string &method, const std::string &path) {
  if (method == "POST") {
    // The first match wins. The check for an empty prefix is needed because every path starts with
    // the empty string, and the first entry would then match all POSTs.
    for (const RouteLimit &r : kPostLimits)
      if (path == r.exact || (!r.idPrefix.empty() && path.starts_with(r.idPrefix)))
        return r.limit;
  }
  return {kSmallBody, false, false};
}

// 0 gives 25 MB, 20 gives 20 << 20 = 20971520 bytes, and 70000 stays 70000 bytes, each plus the
// frame. The largest megabyte figure, 65564, shifts to about 64 GB, which fits the 64-bit value
// before it is cut to kMaxBody.
size_t attachmentCap(int64_t maxAttachmentSize) {
  int64_t bytes = maxAttachmentSize;
  if (maxAttachmentSize <= 0)
    bytes = kDefaultAttachment;
  else if (maxAttachmentSize < kMegabyteLimitBound)
    bytes = maxAttachmentSize << 20;
  return size_t(std::min<int64_t>(bytes, int64_t(kMaxBody))) + kAttachmentFrame;
}

bool bodyFollows(const httplib::Request &req) {
  if (isChunked(req))
    return true;
  if (!req.has_header("Content-Length"))
    // The server reads a POST, PUT or PATCH without a length to the end of
    // the connection.
    return req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  const std::optional<size_t> length = announcedLength(req);
  // A length that cannot be read counts as a body on its way; only a plain zero means none.
  return !length || *length > 0;
}

std::optional<size_t> announcedLength(const httplib::Request &req) {
  if (isChunked(req) || !req.has_header("Content-Length"))
    return std::nullopt;
  const std::string text = req.get_header_value("Content-Length");
  size_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  // from_chars stops at the first character that is no digit, so "12x" would pass as 12 without
  // the end check. Empty text and a number too large for size_t come back as errors.
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return length;
}

void answerAndClose(httplib::Response &res, int status, const std::string &body) {
  res.status = status;
  res.set_header("Connection", "close");
  // The provider runs after this function has returned, so it shares ownership of the text.
  auto text = std::make_shared<const std::string>(body);
  // Returning false once the whole answer is written ends the connection.
  res.set_content_provider(text->size(), "application/json; charset=utf-8",
                           [text](size_t offset, size_t, httplib::DataSink &sink) {
                             sink.write(text->data() + offset, text->size() - offset);
                             return false;
                           });
}

} // namespace noteservice
