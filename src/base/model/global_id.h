// Global ids of categories, notes and attachments.
//
// A global id is made once, when an object is created on this machine, and
// stays with it on the service and on every other client.  It is 40
// characters:
//
//   1-4   kind prefix: "Z1CG" category, "Z1NG" note, "Z1AG" attachment
//   5-6   hex of 255 - byte 15 of the GUID   } the check pair
//   7-8   hex of 255 - byte 0 of the GUID    }
//   9-40  the 16 GUID bytes in memory order, two hex digits each
//
// Memory order is the byte order of the GUID structure as stored: the 32-bit
// first field and the two 16-bit fields little-endian, then the 8 trailing
// bytes.  {00112233-4455-6677-8899-AABBCCDDEEFF} therefore becomes the digits
// 33221100554477668899AABBCCDDEEFF and the note id Z1NG00CC followed by them.
// Ids are made upper case; the check accepts lower-case digits in the body
// but compares the check pair exactly.
#pragma once

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>

// The 16 bytes of a GUID in memory order.
struct TGUID {
  std::array<uint8_t, 16> Bytes{};

  static TGUID FromUuid(const QUuid &Uuid);
  QUuid ToUuid() const;
  bool operator==(const TGUID &) const = default;
};

// Kind codes given back by CheckGlobalID.
enum : int32_t { globalIdUnknown = 0, globalIdCategory = 1, globalIdNote = 2, globalIdAttach = 3 };

QString MakeCategoryGlobalID(const TGUID &GUID);
QString MakeNoteGlobalID(const TGUID &GUID);
QString MakeAttachGlobalID(const TGUID &GUID);

QString NewCategoryGlobalID();
QString NewNoteGlobalID();
QString NewAttachGlobalID();

// True when Text, trimmed of blanks and control characters, is a well-formed
// id whose check pair matches its GUID bytes.  An unknown prefix gives Kind 0
// without failing, so a caller that needs one kind tests Kind as well.  Bytes
// read before a bad digit stay in GUID.  Never throws.
bool CheckGlobalID(const QString &Text, TGUID &GUID, int32_t &Kind);
