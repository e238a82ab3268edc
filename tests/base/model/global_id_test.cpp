// Global ids: the fixed byte order, the check pair and what the check accepts.
#include "base/model/global_id.h"

#include <gtest/gtest.h>

namespace {

// One known GUID is carried through making, checking and parsing ids of 40 characters: a
// four-character prefix, a four-digit check pair and 32 hex digits for the bytes. The makers and
// CheckGlobalID are tested against the same constants, so both must agree on the byte order. The
// later tests cover what the output arguments hold after a rejected id, and whether freshly made
// ids survive a round trip.
const QUuid kExample(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
// The first three GUID fields appear with their bytes reversed (00112233 becomes 33221100, 4455
// becomes 5544, 6677 becomes 7766); the last eight bytes keep their written order.
const QString kBody = QStringLiteral("33221100554477668899AABBCCDDEEFF");
const QString kNoteId = QStringLiteral("Z1NG00CC") + kBody;

} // namespace

TEST(GlobalID, MakersUseMemoryOrderAndCheckPair) {
  const TGUID guid = TGUID::FromUuid(kExample);
  EXPECT_EQ(guid.Bytes[0], 0x33);
  EXPECT_EQ(guid.Bytes[15], 0xFF);
  EXPECT_EQ(guid.ToUuid(), kExample);
  EXPECT_EQ(MakeNoteGlobalID(guid), kNoteId);
  EXPECT_EQ(MakeCategoryGlobalID(guid), QStringLiteral("Z1CG00CC") + kBody);
  EXPECT_EQ(MakeAttachGlobalID(guid), QStringLiteral("Z1AG00CC") + kBody);
}

// Every loaded note's record keeps its id: an id with room to grow costs a
// large account megabytes.
TEST(GlobalID, MadeIdsHoldNoSpareRoom) {
  const TGUID guid = TGUID::FromUuid(kExample);
  for (const QString &id : {MakeNoteGlobalID(guid), MakeCategoryGlobalID(guid),
                            MakeAttachGlobalID(guid), NewNoteGlobalID()})
    EXPECT_EQ(id.capacity(), id.size()) << id.toStdString();
}

TEST(GlobalID, CheckTable) {
  const QString lowerBody = kBody.toLower();
  // A GUID whose check pair holds letters, to tell the case of the pair apart.
  const TGUID lettered =
      TGUID::FromUuid(QUuid(QStringLiteral("{00000001-0000-0000-0000-000000000000}")));
  // The pair is the complement of the last and first bytes in both examples: 00 and 01 give FF and
  // FE here, FF and 33 give 00 and CC in kNoteId.
  const QString letteredId = MakeCategoryGlobalID(lettered); // check pair "FFFE"
  struct Case {
    QString text;
    bool valid;
    int32_t kind;
  } const cases[] = {
      {kNoteId, true, globalIdNote},
      {QStringLiteral("Z1CG00CC") + kBody, true, globalIdCategory},
      {QStringLiteral("Z1AX00CC") + kBody, true, globalIdAttach}, // fourth character not read
      {QStringLiteral("Z1NG00CC") + lowerBody, true, globalIdNote},
      {letteredId, true, globalIdCategory},
      {letteredId.left(4) + QStringLiteral("fffe") + letteredId.mid(8), false, globalIdCategory},
      {QStringLiteral(" \t") + kNoteId + QStringLiteral("\r\n "), true, globalIdNote},
      {QStringLiteral("ABCD00CC") + kBody, true, globalIdUnknown},
      {QStringLiteral("Z1NG00CD") + kBody, false, globalIdNote},
      {QStringLiteral("Z1NG00CC") + kBody.left(31) + QStringLiteral("G"), false, globalIdNote},
      {kNoteId.left(39), false, globalIdUnknown},
      {kNoteId + QStringLiteral("0"), false, globalIdUnknown},
      {QString(), false, globalIdUnknown},
  };
  for (const Case &c : cases) {
    TGUID guid;
    int32_t kind = -1;
    EXPECT_EQ(CheckGlobalID(c.text, guid, kind), c.valid) << c.text.toStdString();
    // The kind is compared for rejected ids too. A bad pair or digit still reports the kind from
    // the prefix, while a wrong length gives globalIdUnknown. The reverse also occurs: "ABCD" with
    // a good pair is valid but of unknown kind, so the result alone does not tell what an id
    // names.
    EXPECT_EQ(kind, c.kind) << c.text.toStdString();
  }
}

TEST(GlobalID, BadDigitKeepsBytesReadBefore) {
  TGUID guid;
  int32_t kind = 0;
  // The "?" replaces the fifth digit and the length stays 40, so parsing starts and stops at the
  // third byte, which would have been 0x11.
  ASSERT_FALSE(CheckGlobalID(QStringLiteral("Z1NG00CC3322?") + kBody.mid(5), guid, kind));
  EXPECT_EQ(guid.Bytes[0], 0x33);
  EXPECT_EQ(guid.Bytes[1], 0x22);
  EXPECT_EQ(guid.Bytes[2], 0x00);
}

TEST(GlobalID, WrongLengthReadsNoByte) {
  TGUID guid;
  // A nonzero fill tells untouched bytes from cleared ones, which would read as 0.
  guid.Bytes.fill(0xAB);
  int32_t kind = 0;
  ASSERT_FALSE(CheckGlobalID(kNoteId.left(39), guid, kind));
  EXPECT_EQ(guid.Bytes[0], 0xAB);
}

TEST(GlobalID, NewIdsRoundTrip) {
  using Maker = QString (*)();
  struct Case {
    Maker make;
    int32_t kind;
  } const cases[] = {{NewCategoryGlobalID, globalIdCategory},
                     {NewNoteGlobalID, globalIdNote},
                     {NewAttachGlobalID, globalIdAttach}};
  for (const Case &c : cases) {
    const QString id = c.make();
    TGUID guid;
    int32_t kind = 0;
    ASSERT_TRUE(CheckGlobalID(id, guid, kind)) << id.toStdString();
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(id, id.toUpper());
    // Only the 32 digits after the prefix and check pair are compared, because the prefix differs
    // between the kinds.
    EXPECT_EQ(id.mid(8), MakeNoteGlobalID(guid).mid(8));
    // The version bits must land in the right field after the byte swap, so this also checks
    // ToUuid on random values.
    EXPECT_EQ(guid.ToUuid().version(), QUuid::Random);
  }
  EXPECT_NE(NewNoteGlobalID(), NewNoteGlobalID());
}
