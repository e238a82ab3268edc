// The note store of one account: every note record in memory, the table
// Notes of the objects database, the note bodies (tqvnotecontentfiles.h),
// tags, stars, the local URL map and the note encryption slots.
//
// Life of a note (IsDeleted, SyncOp, DataChangeMode):
//
//   live --DeleteNote--> trash (IsDeleted) --DeleteNote--> deleted for good
//     ^                    |                    (soLocalDelete, filed nowhere)
//     +--RestoreDeletedNotes                           |
//                                 the sync sets chgDelete; SaveChange removes
//                                 the body file, then the row, then the
//                                 note's attachments --> removed
//                                 (soInvalidData / chgInvalidData); the
//                                 search client is told, so the indexer
//                                 drops the note's text as well
//
// Invariants:
//   1. Local ids are never handed out twice.  LoadAll starts LocalMaxID at
//      the larger of the table's largest id (max(id), read before any row,
//      so a scan that stops early on an error never lowers it) and the
//      "Notes" high-water mark (quivet_storedb.h), which SaveChange raises in
//      the transaction that deletes a row; when max(id) cannot be read no id
//      is handed out.  A new note's id is therefore fresh, and any body file
//      found under it is the leftover of a note that was never stored: NewNote
//      removes both its normal and its pending file (where invariant 6 says
//      one may be).
//   2. While the objects database is not open, no id is handed out (NewNote
//      with id 0 answers nullptr), so nothing is created over existing files.
//   3. fNoteIDList and its id index are changed and read under
//      fNoteIDListLock; the sync threads add notes while the UI reads them.
//      Records themselves follow the data model's rules.
//   4. A body that cannot be read (damaged container) is an error of that
//      note only: LoadNoteContent answers false, logs the reason and leaves
//      the note without a body; every other note is unaffected.
//   5. The newest acknowledged body is on disk at every instant.  A normal
//      save replaces "N.db" before it removes "N.up" (which would shadow it);
//      SaveChange writes the body before the row (so the row carries the
//      body's size and checksum) and commits the row after it.  A crash between the two leaves the
//      new body with the previous row (the body is the truth of the content; the row's size and
//      checksum follow at the next save) or, for a new note, a body without a row, under an id that
//      invariant 1 hands out again after removing it.  The other order would commit a row whose
//      size and checksum describe a body that never reached the disk, and a new note whose body is
//      missing.
//   6. NewNote looks for leftovers only where some may be.  Once per load
//      (each time LocalMaxID is read anew) the bucket folders of the first
//      fresh id and above are listed; an id above every file found there
//      can carry a file only once it is handed out, which happens once per
//      load, so NewNote removes nothing for it.  When a folder cannot be
//      read, every new id is cleaned as before.
//   7. A held note (HoldRow) is skipped by every save until it is released.
//      An import writes its notes' files in one batch and their rows only
//      when the batch is closed; a save of every changed note meanwhile (a
//      category deleted in the window) would otherwise commit rows whose
//      files may never be published.
//   8. Load repairs what a lock or an unlock killed half way leaves
//      (tqvnoteencryption.h, invariant 5): a row that says "locked" over a
//      plain body becomes "not locked", with its text, and goes up; a
//      locked row over a cipher body takes that body's size and checksum
//      (a lock killed before it stored them).
//   9. A held body (HoldBodies) is waited for by LoadNoteContent and every
//      body save until it is released.  An import shows its notes before
//      the commit on another thread publishes their bodies (their rows
//      follow once it has); read before that, a body reads as
//      missing, and an editor would show the note empty and save an edit
//      made on that as its pending body, which would hide the imported one
//      for good.  The commit needs no lock a reader may hold (it waits only
//      on the disk), so waiting under the record lock cannot deadlock.
//  10. A file under Notes/, Files/ or Thumbs/ that no row names is left by
//      a process killed between publishing files and committing their rows
//      (an import's batch); the load removes it (tobjectfilesweep.h).  Once
//      every row of a kind is read, the kind's id counter is raised above
//      every file of a fresh id, so no id the sweep may take is handed out
//      in this run, and the sweep is told the ids the rows name.
//  11. A child row (an attachment, a local address) whose note has no row is
//      the leftover of a process killed between writing it and its note's
//      row; it is never taken over by a later note.  The note id floor of
//      invariant 1 covers every note id such a row names, and once every
//      note row is read the load removes leftover attachment rows, raising
//      the marks over their ids in the same transaction.  The load runs only after the
//      account's store is opened by this process, before anything of the
//      process writes a row.  A leftover attachment's file stays named to the
//      sweep of this load and goes with the next one.
//
// The installed note templates are listed by TNoteTemplateList
// (tnotetemplatelist.h) from the application's data root.
//
// Checksums and sizes are taken on the UTF-16 text: ContentSize counts UTF-16
// code units, ContentChecksum is the MD5 of the UTF-16LE bytes.
#pragma once

#include "base/model/tqvbaselocalnotestore.h"
#include "base/store/tnoteidindex.h"
#include "base/store/tnoterecordpool.h"
#include "base/store/tnotetemplatelist.h"
#include "base/store/tobjectfilesweep.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

class TQVNoteEncryption;
class TQVBaseLocalCategoryStore;
class TQVBaseSearchNoteEngine;
class TQVLocalAttachStore;
class TQVLocalCategoryStore;
class TSQLite3Database;
class TSQLite3Statement;
struct TNoteRowLoad;

// Splits a tag text: control characters dropped, split at "," and "，",
// pieces trimmed, cut to 20 UTF-16 units (19 where the 20th begins a
// surrogate pair) and trimmed again, empty pieces dropped.  A tag text made
// of the tags splits into the same tags again.
QStringList SplitNoteTagText(const QString &ATags);

class TQVLocalNoteStore : public TQVBaseLocalNoteStore {
public:
  TQVLocalNoteStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore);
  ~TQVLocalNoteStore() override;

  int32_t GetNoteCount() override;
  PRT_Note GetNote(int32_t Index) override;
  // Reads the installed templates while none is listed (tnotetemplatelist.h).
  int32_t GetNoteTemplateCount() override;
  // Does not read the templates; nullptr outside the list.
  TBaseNoteTemplateLink *GetNoteTemplate(int32_t Index) override;
  TBaseNoteTemplateLink *GetNoteTemplateByGenerator(const QString &AGenerator) override;
  // The maker of the concrete template links; without one the links are
  // plain base links, which make no template.
  void SetNoteTemplateLinkMaker(TNoteTemplateLinkMaker AMaker);
  // A new record, not listed; nullptr for ALocalID 0 while the objects
  // database is not open.
  PRT_Note NewNote(TDataChangeMode ADataMode, int32_t ALocalID) override;
  PRT_Note NewNote(PRT_Category ACategory) override;
  void AddNote(PRT_Note ANote) override;
  void DeleteNote(PRT_Note ANote) override;
  void SaveChanges(TSQLite3Database *ADB) override;
  void SaveChanges(TSQLite3Database *ADB, PNoteNodeList ANoteNodeList) override;
  void LoadAll(TSQLite3Database *ADB) override;
  void UnloadAll() override;
  bool LoadNoteContent(PRT_Note ANote) override;
  bool DeleteNoteTag(PRT_Note ANote, const QString &ATag) override;
  bool SaveNoteContent(PRT_Note ANote, bool AUnload, int32_t AContentSize) override;
  bool SaveNoteContentToFile(PRT_Note ANote, const QString &AFileName,
                             int32_t AContentSize) override;
  bool SaveNoteUpdateContent(PRT_Note ANote, bool AUnload, int32_t AContentSize) override;
  void SplitNoteTags(const QString &ATags, QStringList &ATagList) override;
  void UnLoadNoteContent(PRT_Note ANote) override;
  bool CopyNoteContent(PRT_Note ANote, QString &AContent) override;
  bool ReadStoredNoteBody(PRT_Note ANote, QString &AText, bool &AEncrypted) override;
  QString EncodePassword(const QString &APassword) override;
  PRT_Note CopyNoteAsNew(PRT_Note AOldNote) override;
  void DeleteNotes(PNoteNodeList ANoteNodeList) override;
  void RestoreDeletedNotes(PNoteNodeList ANoteNodeList) override;
  PRT_Note GetLocalUrlNote(TSQLite3Database *ADB, const QString &ALocalFileUrl) override;
  void AddLocalUrlNote(TSQLite3Database *ADB, const QString &ALocalFileUrl,
                       PRT_Note ANote) override;
  bool DecryptNote(PRT_Note ANote, const QString &AOriginPassword) override;
  QString DecryptNoteContent(PRT_Note ANote, const QString &AContent,
                             const QString &AOriginPassword, bool &ASuccess) override;
  bool EncryptNote(PRT_Note ANote, const QString &AOriginPassword,
                   const QString &APasswordHint) override;
  QString EncryptNoteContent(PRT_Note ANote, const QString &AContent,
                             const QString &AOriginPassword, bool &ASuccess) override;
  void SaveChange(TSQLite3Database *ADB, PRT_Note ANote, bool AUnLoadContent) override;
  void HoldRow(PRT_Note ANote) override;
  void ReleaseRow(PRT_Note ANote) override;
  void HoldBodies(const std::vector<int32_t> &ALocalIDs) override;
  void ReleaseBodies(const std::vector<int32_t> &ALocalIDs) override;
  PRT_Note FindNoteByLocalID(int32_t ALocalID) override;
  QString GetNoteLocalUrl(PRT_Note ANote) override;
  QString GetNoteLocalUpdateUrl(PRT_Note ANote) override;
  QString GetNotePublicUrl(PRT_Note ANote) override;
  void SetNoteIsStared(PRT_Note ANote, bool AIsStared) override;

  // The reason the last LoadNoteContent of ANote's id failed, else empty.
  QString ContentError(int32_t ANoteID);
  // What the rows of the last load name, notes and attachments (invariant
  // 10), handed over to the load's one sweep: the store keeps none of it
  // after (a second call answers nothing named and nothing to sweep as
  // unnamed).  DataPath is left empty.
  TObjectFileSweep TakeNamedObjectFiles();

private:
  TQVLocalCategoryStore *CategoryStore();
  // The account's record lock (none without an owning store).
  std::unique_lock<std::recursive_mutex> LockRecords();
  void RefileEncrypted(PRT_Note ANote);
  TQVBaseLocalCategoryStore *Categories();
  // Files a note back from the trash into the attachment and picture
  // filters it belongs to.
  static void RefileInAttachmentFilters(TQVBaseLocalCategoryStore &ACategories, PRT_Note ANote);
  // The account's search client (none without an owning store or account).
  TQVBaseSearchNoteEngine *SearchEngine();
  QString DataPath();
  bool RowHeld(PRT_Note ANote);
  void WaitForBody(int32_t ALocalID);
  QString BodyPath(PRT_Note ANote);
  QString PendingBodyPath(PRT_Note ANote);
  void RemoveLeftoverBodies(PRT_Note ANote);
  bool MayHaveLeftoverBody(int32_t AID);
  bool CanHandOutIDs();
  void AppendNote(PRT_Note ANote);
  // False when not every row was read.
  bool ReadNoteRows(TSQLite3Database &ADB);
  // The largest note id a child row names (invariant 11), 0 for none.
  [[nodiscard]] int32_t ReadLargestChildNoteID(TSQLite3Database &ADB);
  // max(id) of the table (0 when empty); nullopt when it cannot be read.
  [[nodiscard]] std::optional<int32_t> ReadLargestNoteID(TSQLite3Database &ADB);
  // Makes room in the lists and the record pool for the table's rows, whose
  // ids reach up to ALargestID; answers how many rows there are (0 when
  // they cannot be counted).
  size_t ReserveNotes(TSQLite3Database &ADB, int32_t ALargestID);
  void ReadNoteRow(TSQLite3Statement &AStat, TNoteRowLoad &ALoad);
  // Attachment rows whose note has no row (invariant 11).
  struct TLeftoverRows {
    std::vector<int32_t> AttachIDs;
    int32_t LargestNoteID = 0;
  };
  // Looks for leftovers only when ANotesRead (every note row was read).
  TLeftoverRows ReadAttachmentMarks(TSQLite3Database &ADB, bool ANotesRead);
  void RemoveLeftoverRows(TSQLite3Database &ADB, const TLeftoverRows &ARows);
  // Invariant 10, once every row of a kind is read.
  void NameLoadedNotes();
  [[nodiscard]] int32_t NameLoadedAttachs(TNamedObjects &ANamed, int32_t AMaxID);
  // Invariant 8.
  void RepairUnfinishedLocks(TSQLite3Database &ADB);
  // The listed notes that are locked.
  std::vector<PRT_Note> LockedNotes();
  // The cipher body's size and checksum into a locked note's record; false
  // when the record had them already.
  bool MendLockedBodyMarks(PRT_Note ANote, const QString &ACipher);
  void SaveChangeOn(TSQLite3Database &ADB, PRT_Note ANote);
  [[nodiscard]] bool RemoveNoteRow(TSQLite3Database &ADB, PRT_Note ANote);
  [[nodiscard]] bool WriteNoteRow(TSQLite3Database &ADB, PRT_Note ANote, bool AInsert);
  [[nodiscard]] bool DeleteNoteContent(PRT_Note ANote);
  [[nodiscard]] bool CopyAttachments(PRT_Note AOldNote, PRT_Note ANewNote, QString &ANewBody);
  [[nodiscard]] bool CopyAttachment(TQVLocalAttachStore &AAttachs, TSQLite3Database &ADB,
                                    TRT_Attach &AOld, PRT_Note ANewNote, QString &ANewBody);
  enum class TOwnConnection { Plain, Transaction };
  // ADB, or else a connection of the store's own kept in AOwn (a transaction
  // is ended by the caller with EndTransactionDB); null when none opens.
  TSQLite3Database *Connection(TSQLite3Database *ADB, std::unique_ptr<TSQLite3Database> &AOwn,
                               TOwnConnection AKind);
  void SetContentError(int32_t ANoteID, const QString &AError);
  void ReadNoteTemplates();
  void Log(const QString &AMsg);
  // Saves each note, on ADB or an own transaction when ADB is null.
  void SaveNotes(TSQLite3Database *ADB, const std::vector<PRT_Note> &ANotes);

  std::mutex fHeldRowsLock;
  std::unordered_set<PRT_Note> fHeldRows;
  std::mutex fHeldBodiesLock;
  std::condition_variable fBodiesReleased;
  std::unordered_set<int32_t> fHeldBodies;
  // Owns every record NewNote made (tnoterecordpool.h); the list below
  // only points into it.
  TNoteRecordPool fRecords;
  std::mutex fNoteIDListLock;
  std::vector<PRT_Note> fNoteIDList;
  TNoteIdIndex fNoteByID;
  std::mutex fContentErrorLock;
  // Invariant 6, under fLeftoverLock: no body file of an id above
  // fNoBodyAbove existed when the folder was looked at during load number
  // fLeftoverScanLoad.
  std::mutex fLeftoverLock;
  int32_t fLoadCount = 0;
  int32_t fLeftoverScanLoad = -1;
  int32_t fNoBodyAbove = INT32_MAX;
  QHash<int32_t, QString> fContentErrors;
  // Invariant 10: what the rows of the last load name.
  TObjectFileSweep fNamedFiles;
  std::unique_ptr<TQVNoteEncryption> fEncryption;
  TNoteTemplateList fNoteTemplateList;
};
