// Legacy text encodings; see qvtextcharset.h.
#include "base/files/qvtextcharset.h"

#include <uchardet.h>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace {

QByteArray DetectedCharset(const QByteArray &ABytes) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(
      uchardet_new(), &uchardet_delete);
  // A nonzero result from uchardet_handle_data means failure; the caller then gets an empty name.
  if (!detector || uchardet_handle_data(detector.get(), ABytes.constData(), size_t(ABytes.size())))
    return {};
  // Ends the input so that uchardet settles on its answer, which is copied before the detector is
  // freed.
  uchardet_data_end(detector.get());
  return QByteArray(uchardet_get_charset(detector.get()));
}

qsizetype HighBytes(const QByteArray &ABytes) {
  return std::count_if(ABytes.begin(), ABytes.end(), [](char c) { return uchar(c) > 0x7F; });
}

} // namespace

QList<QByteArray> LegacyTextEncodings(const QByteArray &ABytes) {
  QList<QByteArray> candidates{DetectedCharset(ABytes), "GB18030"};
  // With 31 high bytes GB18030 goes first; from 32 on the detected name does.
  if (HighBytes(ABytes) < MinDetectBytes)
    candidates.swapItemsAt(0, 1);
  return candidates;
}
