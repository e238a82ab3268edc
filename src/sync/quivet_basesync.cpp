// The sync wire records (quivet_basesync.h).
#include "sync/quivet_basesync.h"

#include "base/files/quivet_utils.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/store/tqvlocalnotestore.h"
#include "base/store/tqvnotecontentfiles.h"
#include "sync/syncdatetime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <algorithm>
#include <stdexcept>

// Position is the ordinal: the readers cast the index of the matched text straight to the
// enumeration, and the writers index these tables with the stored value. Entries and enumerators
// must therefore keep the same order.
const char *const CategoryAccessLevelTexts[3] = {"", "private", "public"};
const char *const AttachmentTypeTexts[3] = {"", "attachment", "embedded"};

namespace {

// Needed for reading only: WriteRemoteCategory sends neither the access mode nor the type.
const char *const kAccessModeTexts[4] = {"", "default", "password", "login"};
const char *const kCategoryTypeTexts[6] = {"", "normal", "default", "system", "virtual", "root"};

// The ordinal of AText in ATable (ignoring case); 0 for an empty text,
// AUnknown for a text the table does not hold.
template <size_t N>
int textToOrdinal(const QString &AText, const char *const (&ATable)[N], int AUnknown) {
  // JsonValueToText turns a missing key and a null into the empty text, so both give ordinal 0,
  // while a wrong text gives AUnknown. For the access level that means "" gives calUnknown and
  // "shared" gives calPrivate.
  if (AText.isEmpty())
    return 0;
  // Slot 0 is the empty text, answered above, so the search starts at 1. "PUBLIC" in the access
  // level table matches at i = 2; blanks are not trimmed, so " public" ends at AUnknown.
  for (size_t i = 1; i < N; ++i) {
    if (AText.compare(QLatin1String(ATable[i]), Qt::CaseInsensitive) == 0)
      return int(i);
  }
  return AUnknown;
}

// QJsonValue reports one number type for everything; the variant made from it shows whether Qt
// kept a 64-bit integer. The difference matters above 2^53, where a double loses digits:
// 9007199254740993 would become 9007199254740992.
bool isIntegral(const QJsonValue &AValue) {
  const QVariant v = AValue.toVariant();
  return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
}

int64_t jsonInt(const QJsonValue &AValue) {
  if (AValue.isDouble()) {
    if (isIntegral(AValue))
      return AValue.toInteger();
    const double d = AValue.toDouble();
    // Converting a double outside the int64_t range is undefined, so such values give 0; the
    // bounds lie just inside 2^63, about 9.223e18. NaN fails both comparisons and gives 0 too. A
    // fraction is cut toward zero: 3.9 gives 3.
    return d > -9.2e18 && d < 9.2e18 ? int64_t(d) : 0;
  }
  // A number sent as text is accepted when the whole text is an integer: " 42 " gives 42, while
  // "4.2", "abc" and a value too large for 64 bits give 0.
  if (AValue.isString())
    return AValue.toString().trimmed().toLongLong();
  return AValue.isBool() && AValue.toBool() ? 1 : 0;
}

bool jsonBool(const QJsonValue &AValue) {
  if (AValue.isBool())
    return AValue.toBool();
  if (AValue.isString()) {
    const QString text = AValue.toString().trimmed();
    // Besides "true" in any case, a text counts as true when it is a nonzero integer: "1" is true,
    // "0", "yes" and "" are false.
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
  }
  return AValue.isDouble() && AValue.toDouble() != 0;
}

QString text(const QJsonObject &AObject, const char *AKey) {
  return JsonValueToText(AObject.value(QLatin1String(AKey)));
}

// A time that is no date comes out as the empty text; WriteRemoteAttachment tests for that to
// leave the key out of an update.
QString wireTime(TDateTime ATime) {
  QString result;
  SyncDateTimeToText(result, ATime);
  return result;
}

// The way back from JsonArrayToText: ReadRemoteNote stores the service's tag array as one joined
// text, and this splits the stored text into an array again.
QJsonArray tagArray(const QString &ATags) {
  QJsonArray tags;
  for (const QString &tag : SplitNoteTagText(ATags))
    tags.append(tag);
  return tags;
}

// Frees the entries last first, then the list.
void freeAttachments(TRemoteNoteInfo &AInfo) {
  // One record can pass here several times, from ReadRemoteNote, ClearRemoteNote and the
  // destructor. The reset at the end leaves a null list, which makes a repeated call do nothing.
  if (!AInfo.Attachments)
    return;
  for (int32_t i = AInfo.Attachments->Count() - 1; i >= 0; --i)
    delete static_cast<PRemoteAttachmentInfo>(AInfo.Attachments->Get(i));
  AInfo.Attachments.reset();
}

// Clamps instead of cutting off the high bits: 5000000000 becomes 2147483647, where a plain cast
// would give 705032704.
int32_t sizeTo32Bits(int64_t ASize) {
  return int32_t(std::clamp<int64_t>(ASize, INT32_MIN, INT32_MAX));
}

} // namespace

// Uses the clear routine so that the attachment entries are freed in one place; after an explicit
// clear no list is left, and nothing is freed twice.
TRemoteNoteInfo::~TRemoteNoteInfo() {
  ClearRemoteNote(*this);
}

TRemoteMetadata::~TRemoteMetadata() {
  ClearRemoteMetadata(*this);
}

// An unknown text falls back to private, so a level this program does not know can't make a
// category public. The three converters below fall back to their unknown value instead.
TCategoryAccessLevel TextToCategoryAccessLevel(const QString &AText) {
  return TCategoryAccessLevel(textToOrdinal(AText, CategoryAccessLevelTexts, calPrivate));
}

TCategoryAccessMode TextToCategoryAccessMode(const QString &AText) {
  return TCategoryAccessMode(textToOrdinal(AText, kAccessModeTexts, amUnknown));
}

TCategoryType TextToCategoryType(const QString &AText) {
  return TCategoryType(textToOrdinal(AText, kCategoryTypeTexts, ctUnknown));
}

TAttachmentType TextToAttachmentType(const QString &AText) {
  return TAttachmentType(textToOrdinal(AText, AttachmentTypeTexts, attUnknown));
}

QString JsonValueToText(const QJsonValue &AValue) {
  switch (AValue.type()) {
  case QJsonValue::String:
    return AValue.toString();
  case QJsonValue::Bool:
    return AValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  case QJsonValue::Double:
    // Integers take the 64-bit path so that long numeric ids and versions keep each digit. Other
    // numbers get 17 significant digits, enough to restore the same double: 2.5 stays "2.5", 0.1
    // becomes "0.10000000000000001".
    return isIntegral(AValue) ? QString::number(AValue.toInteger())
                              : QString::number(AValue.toDouble(), 'g', 17);
  case QJsonValue::Array:
    return QString::fromUtf8(QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Compact));
  case QJsonValue::Object:
    return QString::fromUtf8(QJsonDocument(AValue.toObject()).toJson(QJsonDocument::Compact));
  default:
    return {};
  }
}

// toArray gives an empty array for a value of another type, hence the empty text. Elements need
// not be strings: ["work", 7, true] gives "work, 7, true", and a null element leaves an empty
// place between the separators.
QString JsonArrayToText(const QJsonValue &AValue) {
  QStringList texts;
  for (const QJsonValue &element : AValue.toArray())
    texts.append(JsonValueToText(element));
  return texts.join(QStringLiteral(", "));
}

// --- categories -----------------------------------------------------------------

bool ReadRemoteCategory(TRemoteMetaCategoryInfo &AInfo, const QJsonValue &AJson) {
  if (!AJson.isObject())
    return false;
  const QJsonObject o = AJson.toObject();
  AInfo.QuivetRemoteID = text(o, "id");
  AInfo.Global_ID = text(o, "globalId");
  // CheckGlobalID fills guid and kind, but only its verdict is used here. An emptied id makes
  // MergeOne skip its second lookup, the one by global id.
  TGUID guid;
  int32_t kind = 0;
  if (AInfo.Global_ID.contains(u"null", Qt::CaseInsensitive) ||
      !CheckGlobalID(AInfo.Global_ID, guid, kind))
    AInfo.Global_ID.clear();
  AInfo.QuivetRemoteVersion = text(o, "version");
  AInfo.Name = text(o, "name");
  AInfo.ParentQuivetRemoteID = text(o, "parentId");
  AInfo.QuivetuserID = jsonInt(o.value(QLatin1String("userId")));
  AInfo.AccessLevel = TextToCategoryAccessLevel(text(o, "accessLevel"));
  AInfo.CategoryType = TextToCategoryType(text(o, "type"));
  AInfo.AccessMode = TextToCategoryAccessMode(text(o, "accessMode"));
  return true;
}

// Copies the service's parent id but does not move the category in the local tree, and leaves
// SyncOp alone; MergeOne and MergeFound take care of both. Empty fields overwrite too, Global_ID
// included.
void ApplyRemoteCategory(const TRemoteMetaCategoryInfo &AInfo, PRT_Category ACategory) {
  MarkCategoryChanged(ACategory);
  ACategory->Global_ID = AInfo.Global_ID;
  TCategoryQVRemoteInfo &remote = ACategory->RemoteInfo;
  remote.QuivetRemoteID = AInfo.QuivetRemoteID;
  remote.QuivetRemoteVersion = AInfo.QuivetRemoteVersion;
  remote.ParentQuivetRemoteID = AInfo.ParentQuivetRemoteID;
  remote.CategoryName = AInfo.Name;
  remote.CatType = AInfo.CategoryType;
  remote.Access = AInfo.AccessLevel;
  remote.AccessMode = AInfo.AccessMode;
}

void ClearRemoteCategory(TRemoteMetaCategoryInfo &AInfo) {
  AInfo.QuivetRemoteID.clear();
  AInfo.QuivetRemoteVersion.clear();
  AInfo.ParentQuivetRemoteID.clear();
  AInfo.Name.clear();
  AInfo.Global_ID.clear();
  AInfo.QuivetuserID = 0;
  AInfo.AccessLevel = calUnknown;
  AInfo.CategoryType = ctUnknown;
  AInfo.AccessMode = amUnknown;
}

QJsonObject WriteRemoteCategory(const TRT_Category &ACategory, const QString &AParentRemoteID,
                                TWireWriteMode AMode) {
  QJsonObject o;
  o.insert(QStringLiteral("name"), ACategory.RemoteInfo.CategoryName);
  // The global id travels with the create only; it is what lets a later run recognise the category
  // when the reply to the create was lost.
  if (AMode == wireCreate && !ACategory.Global_ID.isEmpty())
    o.insert(QStringLiteral("globalId"), ACategory.Global_ID);
  o.insert(QStringLiteral("parentId"), AParentRemoteID);
  // Keeps the index within the three texts of the table; 0 sends the empty text.
  const auto access = std::min<size_t>(ACategory.RemoteInfo.Access, 2);
  o.insert(QStringLiteral("accessLevel"), QLatin1String(CategoryAccessLevelTexts[access]));
  return o;
}

// --- notes ---------------------------------------------------------------------------

bool ReadRemoteNote(TRemoteNoteInfo &AInfo, const QJsonValue &AJson) {
  if (!AJson.isObject())
    return false;
  const QJsonObject o = AJson.toObject();
  AInfo.CategoryRemoteID = text(o, "categoryId");
  AInfo.QuivetRemoteID = text(o, "id");
  AInfo.TagNames = JsonArrayToText(o.value(QLatin1String("tags")));
  AInfo.QuivetRemoteVersion = text(o, "version");
  AInfo.QuivetUserID = jsonInt(o.value(QLatin1String("userId")));
  AInfo.Global_ID = text(o, "globalId");
  AInfo.Content = text(o, "content");
  AInfo.Title = text(o, "title");
  AInfo.sourceUrl = text(o, "sourceUrl");
  AInfo.PasswordHint = text(o, "passwordHint");
  AInfo.CreatedTime = SyncTextToDateTime(text(o, "createTime"));
  AInfo.UpdatedTime = SyncTextToDateTime(text(o, "updateTime"));
  AInfo.IsEncrypted = jsonBool(o.value(QLatin1String("encrypted")));
  AInfo.IsDeleted = jsonBool(o.value(QLatin1String("deleted")));
  // Importance is a number on the wire: above 0 means starred, while 0, a negative number or a
  // missing key does not. WriteRemoteNote sends 1 or 0.
  AInfo.IsStarred = jsonInt(o.value(QLatin1String("importance"))) > 0;
  AInfo.generator = text(o, "generator");
  // Replacing the list alone would leak the entries of an earlier read, since the entries are
  // deleted by hand and not by the list.
  freeAttachments(AInfo);
  AInfo.Attachments = std::make_unique<TQVList>();
  for (const QJsonValue &element : o.value(QLatin1String("attachments")).toArray()) {
    // An element that is not an object is dropped and the rest are kept. Ownership passes to the
    // list on success only; otherwise the unique_ptr frees the record.
    auto attach = std::make_unique<TRemoteAttachmentInfo>();
    if (ReadRemoteAttachment(*attach, element))
      AInfo.Attachments->Add(attach.release());
  }
  return true;
}

void ApplyRemoteNote(const TRemoteNoteInfo &AInfo, PRT_Note ANote) {
  TNoteQVRemoteInfo &remote = ANote->RemoteInfo;
  // Checked before anything is written, so a refused note stays as it was. A note without a
  // service id takes any id; one that holds "n1" accepts only "n1".
  if (!remote.QuivetRemoteID.isEmpty() && remote.QuivetRemoteID != AInfo.QuivetRemoteID)
    throw std::runtime_error("Invalid Remote Note Info");
  MarkNoteChanged(ANote);
  ANote->Global_ID = AInfo.Global_ID;
  remote.QuivetRemoteID = AInfo.QuivetRemoteID;
  remote.QuivetRemoteVersion = AInfo.QuivetRemoteVersion;
  StoreNoteTitle(ANote, AInfo.Title);
  remote.QuivetRemoteCategory = AInfo.CategoryRemoteID;
  remote.SourceUrl = AInfo.sourceUrl;
  remote.Tags = AInfo.TagNames;
  remote.CreatedTime = AInfo.CreatedTime;
  remote.UpdatedTime = AInfo.UpdatedTime;
  remote.IsEncrypted = AInfo.IsEncrypted;
  remote.IsStarred = AInfo.IsStarred;
  remote.IsDeleted = AInfo.IsDeleted;
  remote.Generator = AInfo.generator;
  remote.PasswordHint = AInfo.PasswordHint;
  // Has to come before the next line, which dereferences ContentAccess.
  EnsureNoteContentAccess(remote, ANote);
  remote.ContentAccess->NoteContent = AInfo.Content;
  // The content was just replaced, so a checksum of the old text must not stay behind. The remote
  // checksum is taken of the text exactly as the service sent it.
  ANote->LocalInfo.ContentChecksum.clear();
  ANote->LocalInfo.LastRemoteContentChecksum = NoteTextChecksum(AInfo.Content);
  MarkNoteChanged(ANote);
}

void ClearRemoteNote(TRemoteNoteInfo &AInfo) {
  AInfo.PasswordHint.clear();
  AInfo.QuivetRemoteID.clear();
  AInfo.QuivetRemoteVersion.clear();
  AInfo.CategoryRemoteID.clear();
  AInfo.Content.clear();
  AInfo.TagNames.clear();
  AInfo.Title.clear();
  AInfo.sourceUrl.clear();
  AInfo.generator.clear();
  AInfo.Global_ID.clear();
  AInfo.QuivetUserID = 0;
  AInfo.CreatedTime = 0;
  AInfo.UpdatedTime = 0;
  AInfo.IsEncrypted = false;
  AInfo.IsStarred = false;
  AInfo.IsDeleted = false;
  freeAttachments(AInfo);
}

QJsonObject WriteRemoteNote(const TRT_Note &ANote, const TNoteWireParts &AParts,
                            TWireWriteMode AMode) {
  const TNoteQVRemoteInfo &remote = ANote.RemoteInfo;
  QJsonObject o;
  if (AMode == wireCreate && !ANote.Global_ID.isEmpty())
    o.insert(QStringLiteral("globalId"), ANote.Global_ID);
  o.insert(QStringLiteral("title"), remote.NoteTitle);
  o.insert(QStringLiteral("categoryId"), AParts.CategoryRemoteID);
  o.insert(QStringLiteral("sourceUrl"), remote.SourceUrl);
  o.insert(QStringLiteral("tags"), tagArray(remote.Tags));
  o.insert(QStringLiteral("generator"), remote.Generator);
  o.insert(QStringLiteral("createTime"), wireTime(remote.CreatedTime));
  o.insert(QStringLiteral("updateTime"), wireTime(remote.UpdatedTime));
  // Comes from AParts and not from the note's own flag, because the caller decides how the body
  // goes out and the flag has to agree with it.
  o.insert(QStringLiteral("encrypted"), AParts.IsEncrypted);
  o.insert(QStringLiteral("importance"), remote.IsStarred ? 1 : 0);
  o.insert(QStringLiteral("deleted"), remote.IsDeleted);
  // Without a body the three keys are left out altogether; writing them empty would tell the
  // service something different.
  if (AParts.WithBody) {
    o.insert(QStringLiteral("password"), AParts.Password);
    o.insert(QStringLiteral("passwordHint"), remote.PasswordHint);
    o.insert(QStringLiteral("content"), AParts.Content);
  }
  return o;
}

// --- attachments -----------------------------------------------------------------

bool ReadRemoteAttachment(TRemoteAttachmentInfo &AInfo, const QJsonValue &AJson) {
  if (!AJson.isObject())
    return false;
  const QJsonObject o = AJson.toObject();
  AInfo.QuivetRemoteID = text(o, "id");
  AInfo.QuivetRemoteVersion = text(o, "version");
  AInfo.Global_ID = text(o, "globalId");
  AInfo.FileName = text(o, "filename");
  AInfo.AttachmentType = TextToAttachmentType(text(o, "type"));
  AInfo.CreatedTime = SyncTextToDateTime(text(o, "uploadTime"));
  AInfo.Url = text(o, "url");
  AInfo.fileSize = jsonInt(o.value(QLatin1String("filesize")));
  AInfo.Checksum = text(o, "checksum");
  return true;
}

// Does not compare service ids as ApplyRemoteNote does, so the caller must pass the attachment
// that belongs to this record.
void ApplyRemoteAttachment(const TRemoteAttachmentInfo &AInfo, PRT_Attach AAttach) {
  TAttachQVRemoteInfo &remote = AAttach->RemoteInfo;
  remote.QuivetRemoteID = AInfo.QuivetRemoteID;
  remote.QuivetRemoteVersion = AInfo.QuivetRemoteVersion;
  remote.Url = AInfo.Url;
  remote.CreatedTime = AInfo.CreatedTime;
  remote.Checksum = AInfo.Checksum;
  AAttach->Global_ID = AInfo.Global_ID;
  remote.AttachType = AInfo.AttachmentType;
  // The wire size has 64 bits, the stored one 32. The local size below takes the clamped value, so
  // the two agree after an apply.
  remote.RemoteSize = sizeTo32Bits(AInfo.fileSize);
  AAttach->LocalInfo.LocalSize = remote.RemoteSize;
  remote.AttachName = AInfo.FileName;
  MarkAttachChanged(AAttach);
}

void ClearRemoteAttachment(TRemoteAttachmentInfo &AInfo) {
  AInfo.QuivetRemoteID.clear();
  AInfo.QuivetRemoteVersion.clear();
  AInfo.FileName.clear();
  AInfo.Url.clear();
  AInfo.Checksum.clear();
  AInfo.Global_ID.clear();
  AInfo.AttachmentType = attUnknown;
  AInfo.fileSize = 0;
  AInfo.CreatedTime = 0;
}

QJsonObject WriteRemoteAttachment(const TRT_Attach &AAttach, const QString &ANoteID,
                                  const QString &AFileName, TWireWriteMode AMode) {
  QJsonObject o;
  o.insert(QStringLiteral("noteId"), ANoteID);
  if (AMode == wireCreate)
    o.insert(QStringLiteral("globalId"), AAttach.Global_ID);
  o.insert(QStringLiteral("filename"), AFileName);
  const auto type = std::min<size_t>(AAttach.RemoteInfo.AttachType, 2);
  o.insert(QStringLiteral("type"), QLatin1String(AttachmentTypeTexts[type]));
  const QString uploadTime = wireTime(AAttach.RemoteInfo.CreatedTime);
  // A create always carries the key, even with an empty text; an update with no valid time omits
  // it.
  if (AMode == wireCreate || !uploadTime.isEmpty())
    o.insert(QStringLiteral("uploadTime"), uploadTime);
  return o;
}

// --- metadata and tasks ------------------------------------------------------------

void ClearRemoteMetaNote(TRemoteMetaNoteInfo &AInfo) {
  AInfo.QuivetRemoteID.clear();
  AInfo.QuivetRemoteVersion.clear();
}

void ClearRemoteMetadata(TRemoteMetadata &AData) {
  if (AData.Categories) {
    for (int32_t i = AData.Categories->Count() - 1; i >= 0; --i)
      delete static_cast<PRemoteMetaCategoryInfo>(AData.Categories->Get(i));
    AData.Categories.reset();
  }
  // The strings of this list are the note ids; the records hang on them as objects, so they are
  // reached through Objects and must be deleted before the list goes.
  if (AData.Notes) {
    for (int32_t i = AData.Notes->Count() - 1; i >= 0; --i)
      delete static_cast<PRemoteMetaNoteInfo>(AData.Notes->Objects(i));
    AData.Notes.reset();
  }
}

PQVSyncTaskInfo NewSyncTaskInfo(TSyncTaskType ATaskType) {
  // The braces zero the fields that have no initialiser of their own. The caller owns the task and
  // gives it back through FreeSyncTaskInfo.
  auto *task = new TQVSyncTaskInfo{};
  task->TaskType = ATaskType;
  task->TaskStatus = taskNew;
  task->RunBeginTick = 0;
  return task;
}

// Takes the pointer by reference to null the caller's variable, so freeing through it again does
// nothing; other copies of the pointer are left dangling.
void FreeSyncTaskInfo(PQVSyncTaskInfo &ATask) {
  delete ATask;
  ATask = nullptr;
}
