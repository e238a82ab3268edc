// Making and checking global ids; the format is described in global_id.h.
#include "base/model/global_id.h"

namespace {

constexpr qsizetype GlobalIdLength = 40;
constexpr qsizetype CheckStart = 4;
constexpr qsizetype BodyStart = 8;

// Ids are made for every imported note: formatting each byte through
// QString::arg cost more than drawing the random bytes.
void AppendHexByte(QChar *&AOut, uint8_t AValue) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  *AOut++ = QLatin1Char(Digits[AValue >> 4]);
  *AOut++ = QLatin1Char(Digits[AValue & 0x0F]);
}

// The check pair and the 32 body digits, upper case, from AOut on.
void WriteCheckAndBody(QChar *&AOut, const TGUID &GUID) {
  AppendHexByte(AOut, static_cast<uint8_t>(255 - GUID.Bytes[15]));
  AppendHexByte(AOut, static_cast<uint8_t>(255 - GUID.Bytes[0]));
  for (const uint8_t byte : GUID.Bytes)
    AppendHexByte(AOut, byte);
}

// APrefix (CheckStart characters), then the check pair and the body.  The id
// is written into a string of its exact length: a record keeps it as long as
// its note is loaded, and an id grown by appending kept a third more room
// than it holds.
QString MakeGlobalID(QLatin1StringView APrefix, const TGUID &GUID) {
  QString text(GlobalIdLength, Qt::Uninitialized);
  QChar *out = text.data();
  for (const char c : APrefix)
    *out++ = QLatin1Char(c);
  WriteCheckAndBody(out, GUID);
  return text;
}

int HexDigitValue(QChar C) {
  const char16_t u = C.unicode();
  if (u >= u'0' && u <= u'9')
    return u - u'0';
  if (u >= u'A' && u <= u'F')
    return u - u'A' + 10;
  if (u >= u'a' && u <= u'f')
    return u - u'a' + 10;
  return -1;
}

// Every character up to the blank counts as trimmable, control characters too.
QString TrimBlanksAndControls(const QString &Text) {
  qsizetype first = 0;
  qsizetype last = Text.size();
  while (first < last && Text.at(first).unicode() <= u' ')
    ++first;
  while (last > first && Text.at(last - 1).unicode() <= u' ')
    --last;
  return Text.mid(first, last - first);
}

int32_t KindOfPrefix(const QString &Id) {
  if (Id.startsWith(QLatin1String("Z1C")))
    return globalIdCategory;
  if (Id.startsWith(QLatin1String("Z1N")))
    return globalIdNote;
  if (Id.startsWith(QLatin1String("Z1A")))
    return globalIdAttach;
  return globalIdUnknown;
}

bool ReadBodyBytes(const QString &Id, TGUID &GUID) {
  for (size_t i = 0; i < GUID.Bytes.size(); ++i) {
    const qsizetype at = BodyStart + static_cast<qsizetype>(2 * i);
    const int high = HexDigitValue(Id.at(at));
    const int low = HexDigitValue(Id.at(at + 1));
    if (high < 0 || low < 0)
      return false;
    GUID.Bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

TGUID NewGUID() {
  return TGUID::FromUuid(QUuid::createUuid());
}

} // namespace

TGUID TGUID::FromUuid(const QUuid &Uuid) {
  TGUID guid;
  for (int i = 0; i < 4; ++i)
    guid.Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(Uuid.data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) {
    guid.Bytes[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(Uuid.data2 >> (8 * i));
    guid.Bytes[static_cast<size_t>(6 + i)] = static_cast<uint8_t>(Uuid.data3 >> (8 * i));
  }
  for (size_t i = 0; i < 8; ++i)
    guid.Bytes[8 + i] = Uuid.data4[i];
  return guid;
}

QUuid TGUID::ToUuid() const {
  const auto &b = Bytes;
  const uint data1 = static_cast<uint>(b[0]) | static_cast<uint>(b[1]) << 8 |
                     static_cast<uint>(b[2]) << 16 | static_cast<uint>(b[3]) << 24;
  const auto data2 = static_cast<ushort>(b[4] | b[5] << 8);
  const auto data3 = static_cast<ushort>(b[6] | b[7] << 8);
  return QUuid(data1, data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

QString MakeCategoryGlobalID(const TGUID &GUID) {
  return MakeGlobalID(QLatin1StringView("Z1CG"), GUID);
}

QString MakeNoteGlobalID(const TGUID &GUID) {
  return MakeGlobalID(QLatin1StringView("Z1NG"), GUID);
}

QString MakeAttachGlobalID(const TGUID &GUID) {
  return MakeGlobalID(QLatin1StringView("Z1AG"), GUID);
}

QString NewCategoryGlobalID() {
  return MakeCategoryGlobalID(NewGUID());
}

QString NewNoteGlobalID() {
  return MakeNoteGlobalID(NewGUID());
}

QString NewAttachGlobalID() {
  return MakeAttachGlobalID(NewGUID());
}

bool CheckGlobalID(const QString &Text, TGUID &GUID, int32_t &Kind) {
  Kind = globalIdUnknown;
  const QString id = TrimBlanksAndControls(Text);
  if (id.size() != GlobalIdLength)
    return false;
  Kind = KindOfPrefix(id);
  if (!ReadBodyBytes(id, GUID))
    return false;
  QChar expected[GlobalIdLength - CheckStart];
  QChar *out = expected;
  WriteCheckAndBody(out, GUID);
  return QStringView(id).mid(CheckStart, BodyStart - CheckStart) ==
         QStringView(expected, BodyStart - CheckStart);
}
