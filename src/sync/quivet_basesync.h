// The sync wire records: categories, notes and attachments as the note
// service sends and takes them, read into records of their own before they
// are merged into the data model.
//
// Wire rules, for the whole protocol:
//   1. Texts are UTF-8 on the wire.  Ids and versions are opaque texts; a
//      number where a text is expected is read as its decimal text (64-bit
//      integers exactly).  A missing key or a JSON null reads as the empty
//      text, false or 0; a value of another type than expected reads the same
//      way, so a reply can never put a record in a state a reply with that
//      key missing could not.
//   2. Enumerations travel as the texts of the tables below, ordinal 0 as
//      the empty text; reading ignores case and maps an unknown text as the
//      last column says:
//        TCategoryAccessLevel  "" private public                  -> private
//        TCategoryAccessMode   "" default password login          -> unknown
//        TCategoryType         "" normal default system virtual root -> unknown
//        TAttachmentType       "" attachment embedded             -> unknown
//   3. A category's "globalId" is emptied when it contains "null" (any case)
//      or is not a well-formed global id; note and attachment global ids are
//      kept as received (whoever makes a path of one checks it there).
//   4. Reading and applying are two steps: a reader fills a record from a
//      reply and touches nothing else; an apply routine copies a whole record
//      into the data model.  A reply that is not a JSON object is refused by
//      the reader, so nothing half-read is ever applied.
//   5. The records own what they list (a note's attachments, the metadata's
//      categories and notes); their clear routines free it, and so do their
//      destructors.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "base/model/qvbaseclass.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct TRemoteMetaCategoryInfo {
  TObjectType ObjType = objUnknown;
  TCategoryAccessLevel AccessLevel = calUnknown;
  TCategoryType CategoryType = ctUnknown;
  TCategoryAccessMode AccessMode = amUnknown;
  int64_t QuivetuserID = 0; // the owner's service user id
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
  QString ParentQuivetRemoteID;
  QString Name;
  QString Global_ID;
};
using PRemoteMetaCategoryInfo = TRemoteMetaCategoryInfo *;

struct TRemoteAttachmentInfo {
  TObjectType ObjType = objUnknown;
  TAttachmentType AttachmentType = attUnknown;
  int64_t fileSize = 0;      // bytes
  TDateTime CreatedTime = 0; // the service's upload time
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
  QString FileName;
  QString Url;
  QString Checksum;
  QString Global_ID;
};
using PRemoteAttachmentInfo = TRemoteAttachmentInfo *;

struct TRemoteNoteInfo {
  TRemoteNoteInfo() = default;
  TRemoteNoteInfo(const TRemoteNoteInfo &) = delete;
  TRemoteNoteInfo &operator=(const TRemoteNoteInfo &) = delete;
  ~TRemoteNoteInfo();

  TObjectType ObjType = objUnknown;
  bool IsEncrypted = false;
  bool IsStarred = false;
  bool IsDeleted = false;
  TDateTime CreatedTime = 0;
  TDateTime UpdatedTime = 0;
  int64_t QuivetUserID = 0;
  // PRemoteAttachmentInfo entries, owned; made by ReadRemoteNote.
  std::unique_ptr<TQVList> Attachments;
  QString PasswordHint;
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
  QString CategoryRemoteID;
  QString Content;
  QString TagNames;
  QString Title;
  QString sourceUrl;
  QString generator;
  QString Global_ID;
};
using PRemoteNoteInfo = TRemoteNoteInfo *;

// One note's id and version as the service's metadata lists it.
struct TRemoteMetaNoteInfo {
  TObjectType ObjType = objUnknown;
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
};
using PRemoteMetaNoteInfo = TRemoteMetaNoteInfo *;

struct TRemoteMetadata {
  TRemoteMetadata() = default;
  TRemoteMetadata(const TRemoteMetadata &) = delete;
  TRemoteMetadata &operator=(const TRemoteMetadata &) = delete;
  ~TRemoteMetadata();

  TObjectType ObjType = objUnknown;
  // Entries of Categories chosen by the main sync thread; not owned apart.
  PRemoteMetaCategoryInfo DefaultPrivateCategory = nullptr;
  PRemoteMetaCategoryInfo DefaultPublicCategory = nullptr;
  std::unique_ptr<TQVList> Categories;  // PRemoteMetaCategoryInfo, owned
  std::unique_ptr<TQVStringList> Notes; // note id -> PRemoteMetaNoteInfo, owned
};
using PRemoteMetadata = TRemoteMetadata *;

// What the main sync thread builds from the local store.
struct TLocalMetaCategoryData {
  PLocalMetaCategoryInfo PublicDefault = nullptr;
  PLocalMetaCategoryInfo PrivateDefault = nullptr;
  TQVStringList Categorys;
};
using PLocalMetaCategoryData = TLocalMetaCategoryData *;

struct TLocalMetaNoteData {
  TQVStringList NoteRemoteIDList;
  std::vector<int32_t> NoteLocalIDList; // kept sorted
};
using PLocalMetaNoteData = TLocalMetaNoteData *;

enum TWireWriteMode : uint8_t { wireCreate, wireUpdate };

// What a note object carries that the note operations decide.
struct TNoteWireParts {
  QString CategoryRemoteID; // always written, may be empty
  bool IsEncrypted = false;
  bool WithBody = false; // write "password", "passwordHint" and "content"
  QString Password;      // never logged
  QString Content;
};

// --- enumerations ------------------------------------------------------------
extern const char *const CategoryAccessLevelTexts[3];
extern const char *const AttachmentTypeTexts[3];
TCategoryAccessLevel TextToCategoryAccessLevel(const QString &AText);
TCategoryAccessMode TextToCategoryAccessMode(const QString &AText);
TCategoryType TextToCategoryType(const QString &AText);
TAttachmentType TextToAttachmentType(const QString &AText);

// --- JSON values ---------------------------------------------------------------
// Empty for a missing value or null; a string as it is; a number as its
// decimal text; true/false; an object or array as compact JSON.
QString JsonValueToText(const QJsonValue &AValue);
// The elements' texts joined with ", "; empty when AValue is not an array.
QString JsonArrayToText(const QJsonValue &AValue);

// --- categories ------------------------------------------------------------------
bool ReadRemoteCategory(TRemoteMetaCategoryInfo &AInfo, const QJsonValue &AJson);
void ApplyRemoteCategory(const TRemoteMetaCategoryInfo &AInfo, PRT_Category ACategory);
void ClearRemoteCategory(TRemoteMetaCategoryInfo &AInfo);
// Create: name, globalId (when set), parentId, accessLevel; update: name,
// parentId, accessLevel.
QJsonObject WriteRemoteCategory(const TRT_Category &ACategory, const QString &AParentRemoteID,
                                TWireWriteMode AMode);

// --- notes -------------------------------------------------------------------------
bool ReadRemoteNote(TRemoteNoteInfo &AInfo, const QJsonValue &AJson);
// Throws std::runtime_error("Invalid Remote Note Info"), changing nothing,
// when ANote already has another service id.
void ApplyRemoteNote(const TRemoteNoteInfo &AInfo, PRT_Note ANote);
void ClearRemoteNote(TRemoteNoteInfo &AInfo);
QJsonObject WriteRemoteNote(const TRT_Note &ANote, const TNoteWireParts &AParts,
                            TWireWriteMode AMode);

// --- attachments -----------------------------------------------------------------
bool ReadRemoteAttachment(TRemoteAttachmentInfo &AInfo, const QJsonValue &AJson);
void ApplyRemoteAttachment(const TRemoteAttachmentInfo &AInfo, PRT_Attach AAttach);
void ClearRemoteAttachment(TRemoteAttachmentInfo &AInfo);
// Create: noteId, globalId, filename, type, uploadTime; update: the same
// without globalId, and without uploadTime when the time is no date.
QJsonObject WriteRemoteAttachment(const TRT_Attach &AAttach, const QString &ANoteID,
                                  const QString &AFileName, TWireWriteMode AMode);

// --- metadata and tasks ------------------------------------------------------------
void ClearRemoteMetaNote(TRemoteMetaNoteInfo &AInfo);
void ClearRemoteMetadata(TRemoteMetadata &AData);
PQVSyncTaskInfo NewSyncTaskInfo(TSyncTaskType ATaskType);
void FreeSyncTaskInfo(PQVSyncTaskInfo &ATask);
