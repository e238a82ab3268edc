// The service's metadata as a run reads it (see quivet_syncmetadata.h).
//
// Every run that finds the service changed reads the whole list, 10,000
// entries for a large account, so the reply is read in one pass over its
// UTF-8 bytes, without a JSON document in between:
//   1. The whole reply is checked against the JSON grammar as the session's
//      JSON reader (Qt's) reads it: a leading byte order mark, trailing
//      white space or NULs, control characters in strings and any ASCII
//      character after a backslash are allowed, numbers out of a double's
//      range are not.  A reply that is not JSON is a
//      failed read, however much of it looked right.
//   2. A reply that is not valid UTF-8 is first made so as the session's
//      reader makes it (ValidUtf8: a broken sequence becomes U+FFFD).  Of
//      each note entry only "id" and "version" are kept.  A plain ASCII
//      string without escapes is taken as it stands; any other string or
//      value is decoded whole by the JSON reader of the rest of the client
//      and read as JsonValueToText reads it, so both readers give the same
//      text.  They are kept in one block of text that the list's entries
//      view: a large account's list would otherwise cost two allocations a
//      note to make and to free.
//   3. The few categories are read by ReadRemoteCategory from their own
//      slice of the reply, so a category has one reader.
//   4. A key given twice counts with its last value, as in a JSON document.
//   5. The reply, the text block and both lists are the agent's
//      (TMetadataBuffers): they keep their size from one run to the next,
//      so a run reads a large list into memory that is already mapped.
//   6. A note entry whose bytes, and every byte before it, equal those of
//      an entry of the last reply read whole, gives what that entry gave
//      without being scanned; so does one whose bytes, and every byte after
//      it, do.  The scan is a function of the bytes alone, and an entry
//      begins in the same state wherever it stands in the list, so that
//      scan would find just that again (TMetadataLast).  Only a reply read
//      as it came is kept: a repaired one's places are not the reply's.
#include "sync/quivet_syncmetadata.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbaseclass.h"
#include "platform/tickclock.h"
#include "sync/httptext.h"
#include "sync/quivet_syncagent.h"
#include "sync/quivet_syncrun.h"
#include "sync/thttpsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>

namespace {

// Deeper nesting than this is no reply of the service.
constexpr int MaxDepth = 256;

// A string of the reply as it stands between its quotes.
struct TRawString {
  QByteArrayView Bytes;
  bool Escaped = false;
  bool Ascii = true; // no byte above 0x7F
};

// Eight bytes of the reply at once: a list of 10,000 notes is mostly ids and
// versions, and a byte at a time their scan cost more than the rest of the
// read.
constexpr uint64_t EveryByte(uint8_t AByte) {
  return 0x0101010101010101ULL * AByte;
}

// The high bit of every byte of AWord that equals AByte (a zero byte of the
// exclusive or); set bits above a true match can be false hits, so a hit
// only says where the byte-wise scan takes over.
constexpr uint64_t BytesEqual(uint64_t AWord, uint8_t AByte) {
  const uint64_t x = AWord ^ EveryByte(AByte);
  return (x - EveryByte(0x01)) & ~x & EveryByte(0x80);
}

bool IsDigit(char AChar) {
  return AChar >= '0' && AChar <= '9';
}

int HexDigit(char AChar) {
  if (IsDigit(AChar))
    return AChar - '0';
  if (AChar >= 'a' && AChar <= 'f')
    return AChar - 'a' + 10;
  if (AChar >= 'A' && AChar <= 'F')
    return AChar - 'A' + 10;
  return -1;
}

// A value that is no plain string, read as JsonValueToText reads it: by the
// JSON reader of the rest of the client, so both read the same text.
QString ValueText(QByteArrayView AValue) {
  const QByteArray wrapped = '[' + AValue.toByteArray() + ']';
  return JsonValueToText(QJsonDocument::fromJson(wrapped).array().at(0));
}

// Ids and versions are plain ASCII without escapes almost always: such a
// string is its own text.
bool IsPlainAscii(const TRawString &AString) {
  return !AString.Escaped && AString.Ascii;
}

// AText (ASCII) widened onto the end of AOut, whose block usually has room
// from the last run already; Qt widens Latin-1, of which ASCII is a part,
// many characters at a time.
void AppendAscii(QString &AOut, QByteArrayView AText) {
  AOut.append(QLatin1StringView(AText.data(), AText.size()));
}

// A string the scanner accepted, decoded whole with its escapes (its quotes
// stand in the reply just outside its bytes).
QString Decode(const TRawString &AString) {
  return ValueText(QByteArrayView(AString.Bytes.data() - 1, AString.Bytes.size() + 2));
}

template <size_t N> bool KeyIs(const TRawString &AKey, const char (&AName)[N]) {
  if (AKey.Escaped)
    return Decode(AKey) == QLatin1StringView(AName, N - 1);
  return AKey.Bytes.size() == N - 1 && std::memcmp(AKey.Bytes.data(), AName, N - 1) == 0;
}

// A category entry as ReadRemoteCategory takes it.
QJsonValue CategoryJson(QByteArrayView AEntry) {
  const QJsonDocument doc = QJsonDocument::fromJson(AEntry.toByteArray());
  return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
}

// How many bytes AOne and AOther begin with alike, and end with alike; a
// block at a time, as a list of 10,000 notes differs in a few entries.
constexpr qsizetype CompareBlock = 4096;

qsizetype SameStart(QByteArrayView AOne, QByteArrayView AOther) {
  const qsizetype size = std::min(AOne.size(), AOther.size());
  qsizetype at = 0;
  while (size - at >= CompareBlock &&
         std::memcmp(AOne.data() + at, AOther.data() + at, CompareBlock) == 0)
    at += CompareBlock;
  while (at < size && AOne[at] == AOther[at])
    ++at;
  return at;
}

qsizetype SameEnd(QByteArrayView AOne, QByteArrayView AOther) {
  const qsizetype size = std::min(AOne.size(), AOther.size());
  const char *one = AOne.data() + AOne.size();
  const char *other = AOther.data() + AOther.size();
  qsizetype n = 0;
  while (size - n >= CompareBlock &&
         std::memcmp(one - n - CompareBlock, other - n - CompareBlock, CompareBlock) == 0)
    n += CompareBlock;
  while (n < size && one[-n - 1] == other[-n - 1])
    ++n;
  return n;
}

// The last reply read whole, as a scan of a new reply takes entries from it
// (idea 6).
struct TLastRead {
  const TMetadataLast &Last;
  QStringView Text;     // the last read's text block
  qsizetype SameStart;  // bytes the new reply begins with as the last did
  qsizetype SameEnd;    // and ends with
  qsizetype SizeChange; // the new reply's size less the last one's
};

class TMetadataScanner {
public:
  TMetadataScanner(QByteArrayView AReply, QString &AText, std::vector<TNoteTextSpans> &ASpans,
                   std::vector<TNoteEntryPlace> &APlaces, const TLastRead *ALast)
      : Text(AText), Spans(ASpans), Places(APlaces), fBegin(AReply.begin()), fPos(AReply.begin()),
        fEnd(AReply.end()), fLast(ALast) {}

  // False when the reply is not JSON (idea 1).
  bool Scan();
  // Set when the reply is an object whose "categories" is an array.
  std::optional<std::vector<QByteArrayView>> Categories;
  // The decoded ids and versions, one after another: one block instead of
  // two strings per note.
  QString &Text;
  // Where each note's id and version stand in Text; whole only when
  // HasNotes.
  std::vector<TNoteTextSpans> &Spans;
  // Where each note entry stood, one a span.
  std::vector<TNoteEntryPlace> &Places;
  // Set when the reply is an object whose "metadata" is an array of
  // objects, each with an id.
  bool HasNotes = false;
  // How many entries of the list the last read's list gave at its front,
  // and at its back.
  size_t TakenFront = 0;
  size_t TakenBack = 0;

private:
  bool At(char AChar) const { return fPos != fEnd && *fPos == AChar; }
  bool Take(char AChar);
  void SkipSpace();
  bool Literal(QByteArrayView AText);
  bool Digits();
  bool Number();
  bool String(TRawString &AOut);
  void SkipPlainWords(uint64_t &AHighBits);
  bool Value(int ADepth);
  template <typename F> bool Array(int ADepth, F AElement);
  template <typename F> bool Object(int ADepth, F AMember);
  bool TopMember(const TRawString &AKey);
  bool CategoryList();
  bool NoteList();
  bool NoteEntry(bool &AWhole);
  bool TakeLastEntries();
  bool AppendText(qsizetype &AAt, qsizetype &ASize);

  const char *fBegin;
  const char *fPos;
  const char *fEnd;
  const TLastRead *fLast;
};

bool TMetadataScanner::Take(char AChar) {
  if (!At(AChar))
    return false;
  ++fPos;
  return true;
}

void TMetadataScanner::SkipSpace() {
  while (fPos != fEnd && (*fPos == ' ' || *fPos == '\n' || *fPos == '\r' || *fPos == '\t'))
    ++fPos;
}

bool TMetadataScanner::Literal(QByteArrayView AText) {
  if (fEnd - fPos < AText.size() || QByteArrayView(fPos, AText.size()) != AText)
    return false;
  fPos += AText.size();
  return true;
}

bool TMetadataScanner::Digits() {
  const char *start = fPos;
  while (fPos != fEnd && IsDigit(*fPos))
    ++fPos;
  return fPos != start;
}

// As the client's JSON reader: a sign, digits (one leading zero at most,
// or none at all), a fraction and an exponent, each of whose digits may be
// missing, and the whole a number in a double's range (".5", "1." and "-.5e3"
// are one, "-", "." and "1e400" are not).  That reader takes every byte that
// starts no other value for the start of a number, and so does Value: what
// the text reads as is then the double reader's to say, never a guess of
// which bytes may start one.
bool TMetadataScanner::Number() {
  const char *start = fPos;
  Take('-');
  if (!Take('0'))
    Digits();
  if (Take('.'))
    Digits();
  if (Take('e') || Take('E')) {
    if (!Take('+'))
      Take('-');
    Digits();
  }
  bool inRange = false;
  static_cast<void>(QByteArrayView(start, fPos).toDouble(&inRange));
  return inRange;
}

// As the client's JSON reader: a control character stands for itself, and
// so does any ASCII character after a backslash but 'u', which takes four
// hexadecimal digits.  A backslash before a byte above 0x7F is refused.
bool TMetadataScanner::String(TRawString &AOut) {
  if (!Take('"'))
    return false;
  const char *start = fPos;
  bool escaped = false;
  uint64_t highBits = 0;
  while (fPos != fEnd) {
    SkipPlainWords(highBits);
    if (fPos == fEnd)
      break;
    const auto c = static_cast<unsigned char>(*fPos);
    highBits |= c;
    if (c == '"') {
      AOut = {QByteArrayView(start, fPos), escaped, (highBits & EveryByte(0x80)) == 0};
      ++fPos;
      return true;
    }
    ++fPos;
    if (c != '\\')
      continue;
    escaped = true;
    if (Take('u')) {
      for (int i = 0; i < 4; ++i, ++fPos) {
        if (fPos == fEnd || HexDigit(*fPos) < 0)
          return false;
      }
    } else if (fPos == fEnd || static_cast<unsigned char>(*fPos++) > 0x7F) {
      return false;
    }
  }
  return false;
}

// Past the plain bytes of a string, a word at a time, up to the first quote
// or backslash of a word that holds one; their high bits gather in
// AHighBits.  On a little-endian machine the lowest hit is a true one (false
// hits stand only above a true match), so the bytes before it are skipped
// too: a short key or the end of an id costs one word, not a byte each.
void TMetadataScanner::SkipPlainWords(uint64_t &AHighBits) {
  while (fEnd - fPos >= 8) {
    uint64_t word;
    std::memcpy(&word, fPos, sizeof word);
    const uint64_t hits = BytesEqual(word, '"') | BytesEqual(word, '\\');
    if (hits == 0) {
      AHighBits |= word;
      fPos += 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) {
      const int plain = std::countr_zero(hits) / 8;
      AHighBits |= plain == 0 ? 0 : word & (~uint64_t(0) >> (64 - 8 * plain));
      fPos += plain;
    }
    return;
  }
}

template <typename F> bool TMetadataScanner::Array(int ADepth, F AElement) {
  if (ADepth > MaxDepth || !Take('['))
    return false;
  SkipSpace();
  if (Take(']'))
    return true;
  do {
    SkipSpace();
    if (!AElement())
      return false;
    SkipSpace();
  } while (Take(','));
  return Take(']');
}

template <typename F> bool TMetadataScanner::Object(int ADepth, F AMember) {
  if (ADepth > MaxDepth || !Take('{'))
    return false;
  SkipSpace();
  if (Take('}'))
    return true;
  do {
    SkipSpace();
    TRawString key;
    if (!String(key))
      return false;
    SkipSpace();
    if (!Take(':'))
      return false;
    SkipSpace();
    if (!AMember(key))
      return false;
    SkipSpace();
  } while (Take(','));
  return Take('}');
}

bool TMetadataScanner::Value(int ADepth) {
  if (fPos == fEnd)
    return false;
  TRawString text;
  switch (*fPos) {
  case '{':
    return Object(ADepth + 1, [&](const TRawString &) { return Value(ADepth + 1); });
  case '[':
    return Array(ADepth + 1, [&] { return Value(ADepth + 1); });
  case '"':
    return String(text);
  case 't':
    return Literal("true");
  case 'f':
    return Literal("false");
  case 'n':
    return Literal("null");
  default:
    return Number();
  }
}

bool TMetadataScanner::Scan() {
  Literal("\xEF\xBB\xBF");
  SkipSpace();
  const bool scanned =
      At('{') ? Object(0, [this](const TRawString &AKey) { return TopMember(AKey); }) : Value(0);
  if (!scanned)
    return false;
  return LengthWithoutTrailingSpace(QByteArrayView(fPos, fEnd)) == 0;
}

bool TMetadataScanner::TopMember(const TRawString &AKey) {
  if (KeyIs(AKey, "categories"))
    return CategoryList();
  if (KeyIs(AKey, "metadata"))
    return NoteList();
  return Value(1);
}

bool TMetadataScanner::CategoryList() {
  Categories.reset();
  if (!At('['))
    return Value(1);
  std::vector<QByteArrayView> entries;
  const bool scanned = Array(2, [&] {
    const char *start = fPos;
    if (!Value(2))
      return false;
    entries.emplace_back(start, fPos);
    return true;
  });
  if (scanned)
    Categories = std::move(entries);
  return scanned;
}

bool TMetadataScanner::NoteList() {
  HasNotes = false;
  Spans.clear();
  Places.clear();
  TakenFront = TakenBack = 0;
  if (!At('['))
    return Value(1);
  bool whole = true;
  if (!Array(2, [&] { return (whole && TakeLastEntries()) || NoteEntry(whole); }))
    return false;
  HasNotes = whole;
  return true;
}

// An entry that is no object or has no id spoils the list (AWhole); the
// rest of the reply is still checked.
bool TMetadataScanner::NoteEntry(bool &AWhole) {
  if (!At('{')) {
    AWhole = false;
    return Value(2);
  }
  TNoteTextSpans spans;
  const qsizetype bytesAt = fPos - fBegin;
  const qsizetype textAt = Text.size();
  const bool scanned = Object(3, [&](const TRawString &AKey) {
    if (KeyIs(AKey, "id"))
      return AppendText(spans.IdAt, spans.IdSize);
    if (KeyIs(AKey, "version"))
      return AppendText(spans.VersionAt, spans.VersionSize);
    return Value(3);
  });
  if (spans.IdSize == 0)
    AWhole = false;
  if (AWhole) {
    Spans.push_back(spans);
    Places.push_back({bytesAt, fPos - fBegin, textAt, Text.size()});
  }
  return scanned;
}

// At the start of a note entry of a list whose entries so far were whole:
// the entries of the last reply that begin here and lie within the bytes
// both replies share at their start, or all that begin here and lie within
// those they share at their end, are taken as they were read (idea 6), and
// the scan goes on past them.  False when none is.
bool TMetadataScanner::TakeLastEntries() {
  if (!fLast)
    return false;
  const std::vector<TNoteEntryPlace> &places = fLast->Last.Places;
  const qsizetype at = fPos - fBegin;
  const size_t count = Spans.size();
  size_t first = 0;
  size_t end = 0;
  qsizetype shift = 0; // where this reply holds a byte of the last one less where that held it
  if (count < places.size() && places[count].BytesAt == at &&
      places[count].BytesEnd <= fLast->SameStart) {
    // Every byte before here equals the last reply's, so this list is the
    // one those places were read from, with as many entries before here.
    first = end = count;
    while (end < places.size() && places[end].BytesEnd <= fLast->SameStart)
      ++end;
    if (first == 0)
      TakenFront = end;
  } else if ((fEnd - fBegin) - at <= fLast->SameEnd) {
    shift = fLast->SizeChange;
    const auto found = std::lower_bound(
        places.begin(), places.end(), at - shift,
        [](const TNoteEntryPlace &APlace, qsizetype AAt) { return APlace.BytesAt < AAt; });
    if (found == places.end() || found->BytesAt != at - shift)
      return false;
    first = size_t(found - places.begin());
    end = places.size();
    TakenBack = end - first;
  } else {
    return false;
  }
  if (first == end)
    return false;
  const qsizetype textShift = Text.size() - places[first].TextAt;
  Text.append(
      fLast->Text.sliced(places[first].TextAt, places[end - 1].TextEnd - places[first].TextAt));
  // Sized once and filled: a list's entries are most of them.
  const size_t before = Spans.size();
  Spans.resize(before + (end - first));
  Places.resize(before + (end - first));
  TNoteTextSpans *spans = Spans.data() + before;
  TNoteEntryPlace *taken = Places.data() + before;
  for (size_t i = first; i < end; ++i, ++spans, ++taken) {
    // An empty text points nowhere in particular: the start of the block.
    const TNoteTextSpans &last = fLast->Last.Spans[i];
    *spans = {last.IdSize > 0 ? last.IdAt + textShift : 0, last.IdSize,
              last.VersionSize > 0 ? last.VersionAt + textShift : 0, last.VersionSize};
    const TNoteEntryPlace &place = places[i];
    *taken = {place.BytesAt + shift, place.BytesEnd + shift, place.TextAt + textShift,
              place.TextEnd + textShift};
  }
  fPos = fBegin + places[end - 1].BytesEnd + shift;
  return true;
}

bool TMetadataScanner::AppendText(qsizetype &AAt, qsizetype &ASize) {
  AAt = Text.size();
  if (At('"')) {
    TRawString text;
    if (!String(text))
      return false;
    if (IsPlainAscii(text))
      AppendAscii(Text, text.Bytes);
    else
      Text.append(Decode(text));
  } else {
    const char *start = fPos;
    if (!Value(3))
      return false;
    Text.append(ValueText(QByteArrayView(start, fPos)));
  }
  ASize = Text.size() - AAt;
  return true;
}

// A reply that is not valid UTF-8, read as the session reads it: when it is
// valid once its trailing white space and NULs are gone, that is the reply;
// otherwise each broken sequence becomes U+FFFD (ValidUtf8).
QByteArray ValidUtf8Reply(QByteArrayView AReply) {
  const qsizetype end = LengthWithoutTrailingSpace(AReply);
  if (AReply.first(end).isValidUtf8())
    return AReply.first(end).toByteArray();
  return ValidUtf8(AReply);
}

} // namespace

TServiceMetadata::~TServiceMetadata() {
  if (!Home)
    return;
  Home->Text = std::move(NoteText);
  Home->TextRead = Read;
  Home->Notes = std::move(Notes);
}

std::unique_ptr<TServiceMetadata> ParseRemoteMetadata(QByteArrayView AReply, int64_t AUserID,
                                                      bool ASyncedBefore,
                                                      TMetadataBuffers &ABuffers) {
  QString text = std::move(ABuffers.SpareText);
  text.resize(0); // resize, unlike clear, keeps the block
  const QByteArray repaired = AReply.isValidUtf8() ? QByteArray() : ValidUtf8Reply(AReply);
  std::optional<TLastRead> last;
  TMetadataLast &kept = ABuffers.Last;
  if (repaired.isNull() && kept.Read != 0 && ABuffers.TextRead == kept.Read)
    last.emplace(TLastRead{kept, ABuffers.Text, SameStart(AReply, kept.Reply),
                           SameEnd(AReply, kept.Reply), AReply.size() - kept.Reply.size()});
  TMetadataScanner scanner(repaired.isNull() ? AReply : QByteArrayView(repaired), text,
                           ABuffers.Spans, ABuffers.Places, last ? &*last : nullptr);
  if (!scanner.Scan() || !scanner.Categories || !scanner.HasNotes) {
    ABuffers.SpareText = std::move(text);
    return nullptr;
  }
  auto metadata = std::make_unique<TServiceMetadata>();
  metadata->Remote.Categories = std::make_unique<TQVList>();
  for (QByteArrayView entry : *scanner.Categories) {
    auto info = std::make_unique<TRemoteMetaCategoryInfo>();
    if (ReadRemoteCategory(*info, CategoryJson(entry)) && info->QuivetuserID == AUserID &&
        !info->QuivetRemoteID.isEmpty())
      metadata->Remote.Categories->Add(info.release());
  }
  if (metadata->Remote.Categories->Count() == 0 && ASyncedBefore)
    return nullptr;
  metadata->Home = &ABuffers;
  metadata->Read = ++ABuffers.Reads;
  metadata->Change = {metadata->Read, last ? kept.Read : 0, last ? kept.Places.size() : 0,
                      scanner.TakenFront, scanner.TakenBack};
  metadata->NoteText = std::move(text);
  metadata->Notes = std::move(ABuffers.Notes);
  metadata->Notes.clear();
  const QChar *chars = metadata->NoteText.constData();
  metadata->Notes.reserve(ABuffers.Spans.size());
  for (const TNoteTextSpans &spans : ABuffers.Spans)
    metadata->Notes.push_back({QStringView(chars + spans.IdAt, spans.IdSize),
                               QStringView(chars + spans.VersionAt, spans.VersionSize)});
  // The last read's text has served; its block is the next read's.
  ABuffers.SpareText = std::move(ABuffers.Text);
  ABuffers.TextRead = 0;
  if (repaired.isNull()) {
    // The agent's reply block is taken over rather than copied; the next
    // download fills the one it gives for it.
    if (AReply.data() == ABuffers.Reply.constData() && AReply.size() == ABuffers.Reply.size())
      std::swap(kept.Reply, ABuffers.Reply);
    else
      kept.Reply = AReply.toByteArray();
    std::swap(kept.Places, ABuffers.Places);
    std::swap(kept.Spans, ABuffers.Spans);
    kept.Read = metadata->Read;
  } else {
    kept.Read = 0;
  }
  return metadata;
}

std::unique_ptr<TServiceMetadata> ParseRemoteMetadata(QByteArrayView AReply, int64_t AUserID,
                                                      bool ASyncedBefore) {
  TMetadataBuffers buffers;
  std::unique_ptr<TServiceMetadata> metadata =
      ParseRemoteMetadata(AReply, AUserID, ASyncedBefore, buffers);
  if (metadata)
    metadata->Home = nullptr;
  return metadata;
}

namespace {

// Between two reads of the service's list.
constexpr std::chrono::milliseconds MetadataRetryPause{500};

} // namespace

// Every attempt writes the log's lines of one read: its request, a reply
// that did not come (the status and the service's text, which holds no
// secret of the account) and whether the categories were found.
TMetadataRead RetrieveRemoteMetadata(TQuivetSyncAgent &AAgent, TQVBaseSyncThread *ARunThread,
                                     const QString &ASyncMetaParam, bool ASyncedBefore,
                                     int ATries) {
  TMetadataRead read;
  const int64_t userID = AAgent.User() ? AAgent.User()->QuivetUserID() : 0;
  for (int attempt = 0; attempt < ATries && !read.Metadata; ++attempt) {
    if (attempt > 0 && ARunThread && !PauseUnlessStopped(*ARunThread, MetadataRetryPause))
      break;
    AAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.RetrieveRemoteMetadata begin"));
    std::unique_ptr<THttpSession> session = AAgent.NewSignedSession(ARunThread);
    QString url = AAgent.SyncBase() + QStringLiteral("/v1.2/metadata-and-note-categories?r=") +
                  QString::number(AAgent.Clock().now());
    if (!ASyncMetaParam.isEmpty())
      url += QLatin1Char('&') + ASyncMetaParam;
    TMetadataBuffers &buffers = AAgent.MetadataBuffers();
    AAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Retrieveing begin"));
    try {
      session->GetUtf8(url, buffers.Reply);
    } catch (const std::exception &) {
      // A 401: ResponseCode says so below.
    }
    AAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.Retrieveing end"));
    read.ResponseCode = session->ResponseCode();
    const bool answered = read.ResponseCode >= 200 && read.ResponseCode <= 299;
    if (!answered)
      AAgent.SyncLog(
          QStringLiteral("TQVSyncQuivetMainThread.RetrieveRemoteMetadata response nil:") +
          QString::number(read.ResponseCode) + QLatin1Char('/') + session->ResponseText());
    else if ((read.Metadata = ParseRemoteMetadata(buffers.Reply, userID, ASyncedBefore, buffers)))
      AAgent.SyncLog(
          QStringLiteral("TQVSyncQuivetMainThread.RetrieveRemoteMetadata check category ok"));
    else
      AAgent.SyncLog(
          QStringLiteral("TQVSyncQuivetMainThread.RetrieveRemoteMetadata check category error!!!"));
    AAgent.SyncLog(QStringLiteral("TQVSyncQuivetMainThread.RetrieveRemoteMetadata end"));
    if (read.ResponseCode == 401)
      break;
  }
  return read;
}
