// Search request parsing and answer texts; formats in tsearchtask.h.
#include "finder/tsearchtask.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace {

// A decimal number that fills the whole text and fits an int.
std::optional<int> parseDecimal(QByteArray text, bool allowSign) {
  if (text.isEmpty())
    return std::nullopt;
  bool negative = false;
  if (allowSign && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text = text.mid(1);
  }
  // Ten digits are enough for any int and keep the sum far below the long long limit, so the loop
  // cannot overflow. Leading zeros count towards the ten.
  if (text.isEmpty() || text.size() > 10)
    return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
    return std::nullopt;
  return int(value);
}

// Strict id list: positive numbers separated by single commas.
std::optional<std::vector<int>> parseIds(const QByteArray &text) {
  std::vector<int> ids;
  if (text.isEmpty())
    return ids;
  // Doubled commas yield an empty piece, which parseDecimal refuses, and one bad piece rejects the
  // whole list.
  for (const QByteArray &piece : text.split(',')) {
    const std::optional<int> id = parseDecimal(piece, false);
    if (!id || *id <= 0)
      return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

} // namespace

// Splits at the first two semicolons only, so the search text may contain more. "7;,3,5,;foo;bar"
// gives session 7, ids 3 and 5, and the text "foo;bar". An unreadable session becomes 0, and with
// a single semicolon just the session is set.
std::optional<TSearchTask> ParseSearchRequest(const QByteArray &text) {
  const qsizetype first = text.indexOf(';');
  if (first < 0)
    return std::nullopt;
  TSearchTask task;
  task.SearchSession = parseDecimal(text.left(first), true).value_or(0);
  const qsizetype second = text.indexOf(';', first + 1);
  if (second < 0)
    return task;
  QByteArray ids = text.mid(first + 1, second - first - 1);
  // One comma is forgiven at each end; ",,3" still fails. A bad list does not refuse the request
  // but is marked in NotesIDValid, which tells it apart from an empty, valid one.
  if (ids.startsWith(','))
    ids = ids.mid(1);
  if (ids.endsWith(','))
    ids.chop(1);
  const std::optional<std::vector<int>> parsed = parseIds(ids);
  task.NotesIDValid = parsed.has_value();
  if (parsed)
    task.NotesID = *parsed;
  task.SearchText = QString::fromUtf8(text.mid(second + 1));
  return task;
}

// An answer of every note holds tens of thousands of ids: each is written
// straight into the text being filled, which is copied out once it is full.
TSearchAnswerWriter::TSearchAnswerWriter(int Session, int MaxBytes, TText Full)
    : mFull(std::move(Full)), mMaxBytes(size_t(std::max(MaxBytes, 0))),
      mCurrent(std::to_string(Session) + ';'), mHeadSize(mCurrent.size()) {
  mCurrent.reserve(mMaxBytes + mHeadSize);
}

void TSearchAnswerWriter::Add(int Id) {
  // An int takes at most 11 characters, so it always fits with its comma.
  char piece[16];
  char *end = std::to_chars(piece, piece + sizeof piece - 1, Id).ptr;
  *end++ = ',';
  const size_t length = size_t(end - piece);
  // The first test lets a text take at least one id, however small the limit. With session 5 and a
  // limit of 8, "5;10,11," is exactly full, so adding 12 sends it and starts again after "5;".
  if (mCurrent.size() > mHeadSize && mCurrent.size() + length > mMaxBytes) {
    mFull(QByteArray(mCurrent.data(), qsizetype(mCurrent.size())));
    mCurrent.resize(mHeadSize);
  }
  mCurrent.append(piece, length);
  mAny = true;
}

void TSearchAnswerWriter::Add(const std::vector<int> &Ids) {
  for (const int id : Ids)
    Add(id);
}

// Has to be called once after the last Add, or the ids still in the buffer are never sent. Without
// any id it sends "5;0" for session 5, so even an empty answer produces a text. The writer is then
// ready for another answer of the same session.
void TSearchAnswerWriter::Finish() {
  if (!mAny)
    mCurrent += '0';
  mFull(QByteArray(mCurrent.data(), qsizetype(mCurrent.size())));
  mCurrent.resize(mHeadSize);
  mAny = false;
}

QList<QByteArray> SearchResultTexts(int session, const std::vector<int> &ids, int maxBytes) {
  QList<QByteArray> texts;
  TSearchAnswerWriter writer(session, maxBytes,
                             [&texts](const QByteArray &text) { texts.append(text); });
  writer.Add(ids);
  writer.Finish();
  return texts;
}
