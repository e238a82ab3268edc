// The in-memory data model of one signed-in account.
//
// Categories, notes and attachments are plain records.  Each is made of a
// common header (TBaseObject), a service-side part (RemoteInfo: what the sync
// service knows) and a local part (LocalInfo: what only this machine knows).
// The local stores allocate them on the heap, fill them from the account's
// database and own them; everybody else holds them by the P-pointer types,
// changes them in place and hands them back to the store to be saved.
//
// Ideas a reader needs:
//   1. A default-constructed record is the "zero-filled" record: every field
//      has a default member initialiser giving empty text, nullptr, 0, false
//      or the first enumeration member.  Create records with `new T{}` and
//      never memset them.
//   2. Enumerations are plain enums of one byte with values from 0 in the
//      order declared.  Their ordinals reach the database, so members are
//      only ever appended, never reordered.
//   3. No record here is written to a file or a wire as bytes; the databases
//      and the sync messages carry fields one by one.  Record layout and
//      packing therefore carry no meaning.
//   4. Two change markers per object are independent: BaseObj.DataChangeMode
//      says what the store does at its next save, LocalInfo.SyncOp what the
//      next sync does on the service.  Only the helpers of qvbase_nodelist.h
//      change them, and their update markers never overwrite a pending
//      create or delete.
//   5. TRT_Category::TotalNoteCount is the only field changed atomically
//      (std::atomic_ref, hence its alignment); every other field is changed
//      under the rules of the owning store and the sync.
//   6. Pointers between records (NoteCategory, LastEditNote, the UI node
//      back-links, an attachment's Note) are non-owning; whoever frees the
//      target clears them.
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class TQVBaseCategoryAccess;
class TQVBaseSyncThread;
class TQVDataReaderStream;
class TQVDataWriterStream;
class TQVStringList;

// Days since 1899-12-30, local time; the fraction is the time of day.
using TDateTime = double;

// ---------------------------------------------------------------------------
// Enumerations

enum TObjectType : uint8_t {
  objUnknown,
  objInvalid,
  objUser,
  objCategory,
  objNote,
  objAttach,
  objTag,
  objBookmark,
  objReserve1,
  objReserve2,
  objReserve3,
  objReserve4,
  objReserve5,
  objReserve6,
  objReserve7,
  objReserve8,
  objReserve9,
  objReserve10,
  objUINode_Category,
  objUINode_Note,
  objUINode_Attach,
  objUINode_Tag
};

enum TDataChangeMode : uint8_t {
  chgNone,
  chgProcessing,
  chgNew,
  chgUpdate,
  chgDelete,
  chgInvalidData
};

enum TLocalSyncOperation : uint8_t {
  soLocalNone,
  soLocalCreate,
  soLocalUpdate,
  soLocalDelete,
  soWaitRemote,
  soInvalidData
};

enum TSyncStatus : uint8_t {
  syncStatusNone,
  syncStatusLocalOnly,
  syncStatusRemoteOnly,
  syncStatusNeedUpdateLocal,
  syncStatusNeedUpdateRemote,
  syncStatusDoneOK,
  syncStatusDoneError
};

enum TSyncingStatus : uint8_t {
  syncingStatusNone,
  syncingStatusPrepareChecking,
  syncingStatusPrepareWaiting,
  syncingStatusProcing,
  syncingStatusProcUploading,
  syncingStatusProcDownloading,
  syncingStatusEndFinished,
  syncingStatusEndError
};

enum TCategoryAccessLevel : uint8_t { calUnknown, calPrivate, calPublic };

enum TNoteAccessLevel : uint8_t { noteUnknown, notePrivate, notePublic };

enum TCategoryType : uint8_t {
  ctUnknown,
  ctNormal,
  ctDefault,
  ctSystem,
  ctVirtualCategory,
  ctRoot
};

enum TCategoryAccessMode : uint8_t { amUnknown, amNormal, amPassword, amLogin };

enum TAttachmentType : uint8_t { attUnknown, attAttachment, attEmbedded };

enum TSyncErrorType : uint8_t { syncErrNone, syncErrNetwork, syncErrDiskError };

enum TLocalMetaInfoType : uint8_t {
  infolmeta_unknown,
  infolmeta_category,
  infolmeta_note,
  infolmeta_attach
};

enum TLocalIntersectionStatus : uint8_t { interLocal, interBoth };

enum TLocalLockStatus : uint8_t { lockNone, locked };

enum TQVSyncMode : uint8_t { syncModeNone, syncModeDefault, syncModeAll, syncModeUploadNew };

enum TSyncTaskType : uint8_t {
  taskNone,
  taskCreateRemoteCategory,
  taskUpdateRemoteCategory,
  taskDeleteRemoteCategory,
  taskCreateRemoteNote,
  taskUpdateRemoteNote,
  taskDeleteRemoteNote,
  taskCreateLocalNote,
  taskUpdateLocalNote,
  taskDeleteLocalNote,
  taskSolveNoteConflict,
  taskCreateRemoteAttachment,
  taskUpdateRemoteAttachment,
  taskDeleteRemoteAttachment,
  taskCreateLocalAttachment,
  taskUpdateLocalAttachment,
  taskDeleteLocalAttachment,
  taskSolveAttachmentConflict
};

enum TSyncTaskStatus : uint8_t { taskInvalid, taskNew, taskProcessing, taskFinished, taskFail };

// Bits of TNoteLocalInfo::IsNoteChangeFlag.  The whole set is stored with the
// note and cleared when the service has accepted the note.  A field whose
// bit is set was changed here: when the service's copy changed meanwhile,
// the merge keeps this client's value of that field and the service's of
// every other.
enum : uint16_t {
  noteChangeContent = 0x01,      // never set; still counts as a body change and an upload
  noteChangeBody = 0x02,         // the body was edited, imported, encrypted or decrypted
  noteChangeTags = 0x04,         // the tag list was edited here
  noteChangeAttach = 0x08,       // an attachment file changed on disk or was deleted
  noteChangeAttachUpload = 0x10, // the sync queued an attachment for upload
  noteChangeTitle = 0x20,        // the title was given here (SetNoteTitle)
  noteChangeCategory = 0x40,     // the note was moved to another category here
  noteChangeStar = 0x80,         // the note was starred or unstarred here
  noteChangeTrash = 0x100        // the note was put in the trash or restored here
};

// Bit of TNoteLocalInfo::ContentTypes; no other bit is used.
constexpr uint32_t noteContentHasPicture = 0x04;

// ---------------------------------------------------------------------------
// Pointer types

struct TBaseObject;
struct TUser;
struct TRT_Category;
struct TCategoryQVRemoteInfo;
struct TCategoryLocalInfo;
struct TRT_Note;
struct TNoteQVRemoteInfo;
struct TNoteLocalInfo;
struct TNoteContentAccess;
struct TNotePasswordSession;
struct TRT_Attach;
struct TAttachQVRemoteInfo;
struct TAttachLocalInfo;
struct TAttachFileAccess;
struct TUIBaseUIVirtualNode;
struct TCategoryUINodeList;
struct TCategoryTreeUIVirtualNode;
struct TNoteListUIVirtualNode;
struct TAttachListUIVirtualNode;
struct TLocalMetaBaseInfo;
struct TLocalMetaCategoryInfo;
struct TLocalMetaNoteInfo;
struct TLocalMetaAttachInfo;
struct TSyncSession;
struct TQVSyncTaskInfo;
struct TRT_CategoryNode;
struct TRT_NoteNode;
struct TRT_AttachNode;
struct TBaseNodeList;
struct TCategoryNodeList;
struct TNoteNodeList;
struct TAttachNodeList;

using PBaseObject = TBaseObject *;
using PUser = TUser *;
using PRT_Category = TRT_Category *;
using PCategoryQVRemoteInfo = TCategoryQVRemoteInfo *;
using PCategoryLocalInfo = TCategoryLocalInfo *;
using PRT_Note = TRT_Note *;
using PNoteQVRemoteInfo = TNoteQVRemoteInfo *;
using PNoteLocalInfo = TNoteLocalInfo *;
using PNoteContentAccess = TNoteContentAccess *;
using PNotePasswordSession = TNotePasswordSession *;
using PRT_Attach = TRT_Attach *;
using PAttachQVRemoteInfo = TAttachQVRemoteInfo *;
using PAttachLocalInfo = TAttachLocalInfo *;
using PAttachFileAccess = TAttachFileAccess *;
using PUIBaseUIVirtualNode = TUIBaseUIVirtualNode *;
using PCategoryUINodeList = TCategoryUINodeList *;
using PCategoryTreeUIVirtualNode = TCategoryTreeUIVirtualNode *;
using PNoteListUIVirtualNode = TNoteListUIVirtualNode *;
using PAttachListUIVirtualNode = TAttachListUIVirtualNode *;
using PLocalMetaBaseInfo = TLocalMetaBaseInfo *;
using PLocalMetaCategoryInfo = TLocalMetaCategoryInfo *;
using PLocalMetaNoteInfo = TLocalMetaNoteInfo *;
using PLocalMetaAttachInfo = TLocalMetaAttachInfo *;
using PSyncSession = TSyncSession *;
using PQVSyncTaskInfo = TQVSyncTaskInfo *;
using PRT_CategoryNode = TRT_CategoryNode *;
using PRT_NoteNode = TRT_NoteNode *;
using PRT_AttachNode = TRT_AttachNode *;
using PBaseNodeList = TBaseNodeList *;
using PCategoryNodeList = TCategoryNodeList *;
using PNoteNodeList = TNoteNodeList *;
using PAttachNodeList = TAttachNodeList *;

// ---------------------------------------------------------------------------
// Callback types (the owner of a callback member clears it before it dies)

using TProcObj = std::function<void()>;
using TBoolFunc = std::function<bool()>;
using TIntFunc = std::function<int32_t()>;
using TBoolProc = std::function<void(bool Value)>;
using TNoteProc = std::function<void(PRT_Note ANote)>;
using TCategoryFunction = std::function<PRT_Category()>;
using TNoteFunction = std::function<PRT_Note()>;
using TNoteByIntFunction = std::function<PRT_Note(int32_t AInt)>;
using TAttachFunction = std::function<PRT_Attach()>;
using TStringFunction = std::function<QString()>;
using TAttachNodeListFunc = std::function<bool(PAttachNodeList AttachNodeList)>;
using TNoteNodeListFunc = std::function<bool(PNoteNodeList ANoteNodeList)>;

// ---------------------------------------------------------------------------
// Node lists: doubly linked, appended at the end only; a list owns its nodes,
// never the records they point at.  A default-constructed list is an empty,
// loaded list.

struct TRT_CategoryNode {
  PRT_CategoryNode PrevSibling = nullptr;
  PRT_CategoryNode NextSibling = nullptr;
  PRT_Category Category = nullptr;
  int32_t NodeFlag = 0;
};

struct TRT_NoteNode {
  PRT_NoteNode PrevSibling = nullptr;
  PRT_NoteNode NextSibling = nullptr;
  PRT_Note Note = nullptr;
  int32_t NodeFlag = 0;

  // Made side by side in slabs (notenodeslabs.cpp): a load makes one for
  // every note in every list it is filed into.
  static void *operator new(std::size_t ASize);
  static void operator delete(void *ANode) noexcept;
  // Makes room for ANodes more nodes side by side, so that a load that
  // knows how many it makes takes them from one slab.
  static void Reserve(std::size_t ANodes);
};

struct TRT_AttachNode {
  TObjectType ObjType = objUnknown;
  PRT_AttachNode PrevSibling = nullptr;
  PRT_AttachNode NextSibling = nullptr;
  int32_t AttachLocalID = 0;
  int32_t NodeFlag = 0;
  PRT_Attach Attach = nullptr; // nullptr until the attachment itself is loaded
};

struct TBaseNodeList {
  int32_t NodeCount = 0;
  int32_t DataVersion = 0;
};

struct TCategoryNodeList {
  TBaseNodeList Base;
  PRT_CategoryNode FirstCategory = nullptr;
  PRT_CategoryNode LastCategory = nullptr;
};

struct TNoteNodeList {
  TBaseNodeList Base;
  PRT_NoteNode FirstNote = nullptr;
  PRT_NoteNode LastNote = nullptr;
  PRT_NoteNode CurrentNode = nullptr; // cursor of a walk; set before it is read
};

// NodeCount -1: the note's attachments are not loaded; 0: loaded, none.
struct TAttachNodeList {
  TObjectType ObjType = objUnknown;
  int32_t NodeCount = 0;
  PRT_Note Note = nullptr;
  PRT_AttachNode FirstAttach = nullptr;
  PRT_AttachNode LastAttach = nullptr;
  PRT_AttachNode CurrentNode = nullptr;
};

// ---------------------------------------------------------------------------
// Header and account

struct TBaseObject {
  TObjectType ObjType = objUnknown;
  TDataChangeMode DataChangeMode = chgNone;
  int32_t ObjMemID = 0;   // local id: the row id it was loaded with, or the store's next id
  int32_t ObjStoreID = 0; // row id it is stored under; 0 while never stored
};

struct TUser {
  TBaseObject BaseObj;
};

// ---------------------------------------------------------------------------
// Category

struct TCategoryQVRemoteInfo {
  TCategoryAccessLevel Access = calUnknown;
  TCategoryAccessMode AccessMode = amUnknown;
  TCategoryType CatType = ctUnknown;
  QString CategoryName;
  QString ParentQuivetRemoteID;
  QString QuivetRemoteID; // empty while the category exists only here
  QString QuivetRemoteVersion;
};

struct TCategoryLocalInfo {
  TLocalSyncOperation SyncOp = soLocalNone;
  bool IsDeleted = false;
  bool IsExpand = false;
  int32_t ParentID = 0;
  int32_t NotesCount = 0;
};

struct TRT_Category {
  TBaseObject BaseObj;
  uint32_t StorePosition = 0;
  QString Global_ID;
  TCategoryNodeList ChildCategorys;
  TNoteNodeList Notes;
  TCategoryQVRemoteInfo RemoteInfo;
  TCategoryLocalInfo LocalInfo;
  TQVBaseCategoryAccess *Access = nullptr;
  // Notes here and below; changed only through std::atomic_ref.
  alignas(std::atomic_ref<int32_t>::required_alignment) int32_t TotalNoteCount = 0;
  PRT_Category ParentCategory = nullptr;
  PCategoryTreeUIVirtualNode MainCategoryListUINode = nullptr;
  int32_t LastEditNoteID = 0;
  PRT_Note LastEditNote = nullptr;
  uint32_t LastEditNoteTick = 0;
};

// ---------------------------------------------------------------------------
// Note

struct TNoteQVRemoteInfo {
  TNoteAccessLevel Access = noteUnknown;
  bool IsStarred = false;
  bool IsEncrypted = false;
  bool IsDeleted = false; // the note lies in the trash
  bool IsTemplate = false;
  TDateTime CreatedTime = 0;
  TDateTime UpdatedTime = 0;
  PNoteContentAccess ContentAccess = nullptr; // nullptr until the body is loaded
  QString NoteTitle;
  QString PasswordHint;
  QString SourceUrl;
  QString Tags;
  QString Generator; // id of the template that made the note
  QString QuivetRemoteCategory;
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
  QString Password; // stored form; never logged
};

struct TNoteLocalInfo {
  TLocalSyncOperation SyncOp = soLocalNone;
  TSyncingStatus SyncingStatus = syncingStatusNone;
  uint16_t IsNoteChangeFlag = 0; // noteChange* bits
  bool IsHasEmbedAttach = false;
  int32_t CategoryID = 0;
  int32_t ContentSize = 0;
  uint32_t ContentTypes = 0; // noteContentHasPicture
  QString ContentChecksum;
  QString LastRemoteContentChecksum;
};

struct TRT_Note {
  TBaseObject BaseObj;
  PRT_Category NoteCategory = nullptr;
  QString Global_ID;
  PNotePasswordSession PasswordSession = nullptr;
  TNoteQVRemoteInfo RemoteInfo;
  TNoteLocalInfo LocalInfo;
  PNoteListUIVirtualNode MainNoteListUINode = nullptr;
  // Moves on every change that must go up (never stored): a sync reply or
  // download takes the note as synced only when it did not move while the
  // request was out.
  std::atomic<uint64_t> ChangeGeneration{0};
};

struct TNoteContentAccess {
  TObjectType ObjType = objUnknown;
  uint8_t EncryptStatus = 0;
  PRT_Note Note = nullptr;
  uint32_t AccessTick = 0;
  int32_t RefCount = 0;
  QString NoteContent;
};

struct TNotePasswordSession {
  TObjectType ObjType = objUnknown;
  QString OriginPassword; // as typed; never logged
};

// ---------------------------------------------------------------------------
// Attachment

struct TAttachQVRemoteInfo {
  TAttachmentType AttachType = attUnknown;
  int32_t RemoteSize = 0;
  TDateTime CreatedTime = 0;
  TDateTime UpdatedTime = 0;
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
  QString AttachName;
  QString Url;
  QString Checksum;
};

struct TAttachLocalInfo {
  TLocalSyncOperation SyncOp = soLocalNone;
  bool IsDeleted = false;
  uint8_t IsDataReady = 0;   // 1 once the file is in the local store
  uint8_t IsDataChanged = 0; // 1 when the local file must be uploaded
  int32_t NoteID = 0;
  int32_t LocalSize = 0;
  QString LocalSource;
};

struct TRT_Attach {
  TBaseObject BaseObj;
  QString Global_ID;
  TAttachQVRemoteInfo RemoteInfo;
  TAttachLocalInfo LocalInfo;
  PRT_Note Note = nullptr;
  PAttachListUIVirtualNode AttachListUINode = nullptr;
};

// The container streams are owned here; CloseAttachFileAccess frees them.
// The destructor lives with that routine, where the stream classes are known.
struct TAttachFileAccess {
  ~TAttachFileAccess();

  TObjectType ObjType = objUnknown;
  int32_t AttachID = 0;
  PRT_Attach Attach = nullptr;
  uint32_t AccessTick = 0;
  int32_t RefCount = 0;
  std::unique_ptr<TQVDataReaderStream> ReadStream;
  std::unique_ptr<TQVDataWriterStream> WriteStream;
};

// ---------------------------------------------------------------------------
// User-interface nodes (kept by the view models; data records point back)

struct TUIBaseUIVirtualNode {
  TObjectType ObjType = objUnknown;
  bool IsSelected = false;
  uint8_t DataStatusFlag = 0;
};

struct TCategoryUINodeList {
  TObjectType ObjType = objUnknown;
  TQVStringList *ListObject = nullptr; // child nodes; nullptr when there are none
};

struct TCategoryTreeUIVirtualNode {
  TUIBaseUIVirtualNode BaseUINode;
  bool IsExpand = false;
  TCategoryUINodeList ChildList;
  PCategoryTreeUIVirtualNode Parent = nullptr;
  QObject *VisualTreeItemObject = nullptr; // owned by the view
  PRT_Category Category = nullptr;
};

struct TNoteListUIVirtualNode {
  TUIBaseUIVirtualNode BaseUINode;
  PRT_Note Note = nullptr;
  void *NoteUINode = nullptr; // the visual list item, opaque to the model
};

struct TAttachListUIVirtualNode {
  TUIBaseUIVirtualNode BaseUINode;
  PRT_Attach Attach = nullptr;
};

// ---------------------------------------------------------------------------
// Sync bookkeeping

struct TLocalMetaBaseInfo {
  TObjectType ObjType = objUnknown;
  TLocalMetaInfoType MetaType = infolmeta_unknown;
  TLocalIntersectionStatus IntersectionStatus = interLocal;
};

struct TLocalMetaCategoryInfo {
  TLocalMetaBaseInfo BaseInfo;
  PRT_Category Category = nullptr;
};

struct TLocalMetaNoteInfo {
  TLocalMetaBaseInfo BaseInfo;
  PRT_Note Note = nullptr;
  PLocalMetaAttachInfo FirstMetaAttachInfo = nullptr;
  PLocalMetaAttachInfo LastMetaAttachInfo = nullptr;
};

struct TLocalMetaAttachInfo {
  TLocalMetaBaseInfo BaseInfo;
  TLocalSyncOperation SyncOperation = soLocalNone;
  TAttachmentType AttachmentType = attUnknown;
  PLocalMetaAttachInfo PrevSibling = nullptr;
  PLocalMetaAttachInfo NextSibling = nullptr;
  PLocalMetaNoteInfo LocalMetaNote = nullptr;
  int32_t AttachLocalID = 0;
  TDateTime CreatedTime = 0;
  PRT_Attach Attach = nullptr;
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
  QString OldName;
  QString NewName;
};

struct TSyncSession {
  TObjectType ObjType = objUnknown;
  TDateTime LastSyncBeginDateTime = 0;
  TDateTime LastSyncEndDateTime = 0;
  TDateTime SyncBeginDateTime = 0;
  TDateTime SyncEndDateTime = 0;
  TSyncErrorType SyncErrorType = syncErrNone;
  uint32_t SyncErrorCode = 0;
  QString SyncErrorMessage;
  TSyncingStatus SyncingStatus = syncingStatusNone;
  TSyncStatus SyncStatus = syncStatusNone;
};

struct TQVSyncTaskInfo {
  TObjectType ObjType = objUnknown;
  TSyncTaskType TaskType = taskNone;
  TSyncTaskStatus TaskStatus = taskInvalid;
  uint8_t TaskRunCount = 0;
  int32_t SyncObjID = 0;
  void *SyncMetaObj = nullptr;
  void *SyncObj = nullptr;
  uint32_t RunBeginTick = 0;
  TQVBaseSyncThread *WorkThread = nullptr;
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
};
