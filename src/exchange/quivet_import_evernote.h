// The importer of ENEX files (and "ynote" files of the same form).
//
// The file is read as a stream (TEnexStream, libxml2's push parser fed in
// blocks), one note element at a time: a note is read whole (its resources
// decoded as their Base64 arrives, then digested with MD5), then checked,
// and only a note that is whole becomes a note of the account.  Two threads
// work ahead of the thread that stores the notes, each a stage of a
// pipeline: the reader (parse, Base64) and the digester (the resources'
// digests, the body's markup and checksum, the dates); each hands its
// notes on through a queue in the file's order, and neither touches the
// store.  A note holds its texts
// and at most 8 MB of its resources (larger ones go on to private temporary
// files, which the digester reads back), and each of the two queues holds
// at most 512 notes or 4 MB (or one note larger than that), 8 MB between
// them, so with the note each stage works on memory stays bounded whatever
// the file.  When storing fails, both stages are stopped and joined and
// nothing more is read.
//
// Memory.  The texts a note's records keep (its global id, title, source,
// tags, body checksum and attachment names) are copied on the storing
// thread, side by side onto shared blocks (TLoadTextBlocks): each its own
// string cost the allocator's header and rounding, a third of a small text,
// and left the stages' short-lived texts between them in the heap.  Notes
// with the same tags share one text.  A thread's texts come from a heap of
// its own: a kept text made by the reader or the digester would stay there
// among the freed texts of the notes that passed through, and those heaps
// would grow with every note stored.  So the two stages keep nothing past a
// note's storing, and what their heaps hold stays within what the queues
// let through.
//
// Nothing in the file is trusted:
//   1. A DOCTYPE that declares entities (in the file or in a note body) is
//      refused: no entity is ever expanded, and none is fetched (the reader
//      loads no subset and fetches nothing; in a body an undeclared
//      reference stays a reference).
//   2. No single piece of text may exceed TokenLimit (the account's
//      attachment limit in Base64 plus room for markup): the reader stops
//      with an error instead of gathering it.  A file far larger than that
//      is fine as long as its notes are.
//   3. A resource whose Base64 is broken keeps the bytes decoded before the
//      fault (a last group without its padding is no fault); one larger
//      than the account's limit is skipped with the limit's message, its
//      text read on without being gathered.  Both are logged (the first
//      error kept) and their note is imported with the rest of it.  Data
//      without an encoding is read as Base64 (the format's only one); a
//      resource that gives no bytes (none, empty, unreadable, or in an
//      encoding the format does not have) is left out and reported.
//   4. Attachment names pass RemoveInvalidFileNameChars and the path
//      sanitiser; duplicates in one note get a number before the extension.
//   5. The body is parsed as XML and written back as markup: pictures that
//      refer to a resource by digest become IMG elements pointing at the
//      attachment on the file site; a reference to a resource that is not
//      in the note is logged and left as it is.  White space around the
//      body's document is no fault.  A body that is not well-formed is
//      logged and kept as plain text, never dropped.
// A file that is not well-formed ends the import at that point; the notes
// before it stay imported.
//
// Transactions.  Making notes durable costs two file-system syncs and a
// database commit whatever their number, so a transaction gathers notes
// until it holds four thousand notes, as many files as its share of the
// process's descriptors allows, or a second of work.  The
// bodies and attachments of a transaction are written in one file batch
// (TQVDataFileBatch), on the batch's own thread behind the importing one,
// and made durable and published before the write transaction of the rows
// that name them begins, so a committed row always names a complete file
// and the write transaction holds only the rows: a save of the window's
// never waits for a sync.  When the files cannot be published no row of the
// transaction is written: its notes are lost as a whole and taken off the
// count, and the error is logged.  The syncs are waiting on the disk rather
// than work, so they run while the next transaction's files are written:
//
//   writing (files of T, rows of T kept in memory)
//     --CloseTransaction: wait for T-1's files, write and commit T-1's rows,
//       hand T's files over, show the notes--> committing (TEnexCommit's
//       thread: sync and publish T's files)
//   while the importing thread goes on writing T+1's files; T's rows are
//   written at the next CloseTransaction, or by CommitAll at the end.
//
// SQLite has one writer, and a transaction's rows are written on the
// importing thread alone; the main window is told of notes once the rows
// before them are committed, never while this thread holds a transaction
// (the window's thread may be waiting for the database).  Until its rows
// are written the note store holds a kept note (HoldRow), so that another
// writer saving every changed note meanwhile does not commit its row ahead
// of its files.  From the moment the window is told of them until their
// files are published the note store holds their bodies (HoldBodies): a
// note opened meanwhile waits for its imported body instead of reading
// none, so an edit is saved on top of it and never takes the name the
// commit is about to publish.  A transaction that gets no connection of its
// own saves its rows one by one, as the store saves them, once its files
// are in place.  The import returns after the last rows are written, and
// the note store then saves whatever else is changed, once.  Each file of a
// batch holds a descriptor until its commit and two batches are open at
// most (one writing, one committing): they take three quarters of the
// process's limit on descriptors at most (768 of the usual 1024), and a
// quarter is left to the rest of the process.
#pragma once

#include "exchange/quivet_import_base.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/store/tloadtextblocks.h"

#include <QHash>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <memory>
#include <vector>

class TEnexCommit;
struct TEnexNote;

class TQVImportFile_Evernote : public TQVBaseImportFile {
public:
  TQVImportFile_Evernote(TQVBaseApp *App, TQVBaseThread *AThread, TQVBaseQuivetUser *AUser,
                         const QString &AFileName, PRT_Category ACategory);
  ~TQVImportFile_Evernote() override;

  int32_t DoImportFile(TQVBaseThread *AThread, const QString &AFileName,
                       PRT_Category ACategory) override;

private:
  void ReadFile(const QString &AFileName);
  void ImportNote(TEnexNote &ANote);
  void ImportResources(TEnexNote &ANote, PRT_Note ANewNote, TAttachNodeList &AList,
                       QHash<QString, PRT_Attach> &ADigests);
  void ImportBody(const TEnexNote &ANote, PRT_Note ANewNote,
                  const QHash<QString, PRT_Attach> &ADigests);
  void ApplyTimes(const TEnexNote &ANote, PRT_Note ANewNote);
  QString KeptTags(const QStringList &ATags);
  // The rows of a note, written when its transaction closes.
  struct TKeptNote {
    PRT_Note Note = nullptr;
    TAttachNodeList Attachs;
  };
  void OpenTransaction();
  bool TransactionFull() const;
  void CloseTransaction();
  std::vector<int32_t> KeptNoteIDs() const;
  void WriteCommittedRows();
  void DropUnpublishedNotes(const QString &AError, std::vector<TKeptNote> &AKept);
  void CommitAll();

  // The files of the open transaction; nullptr between transactions.
  std::unique_ptr<TQVDataFileBatch> fFiles;
  std::vector<TKeptNote> fKept;
  std::chrono::steady_clock::time_point fBatchStart;
  // The open transaction's share of the descriptors, read when it opens.
  std::size_t fTransactionFiles = 0;
  // The files of the transaction before the open one, and its notes, whose
  // rows are written once the files are in place.
  std::unique_ptr<TEnexCommit> fCommitting;
  std::vector<TKeptNote> fCommittingKept;
  int32_t fImportedCount = 0;
  // The machine's zone, asked once per file.
  QTimeZone fZone;
  // The texts the new notes' records keep, made on this thread side by side
  // (see the head comment), and the tags' texts the notes share.
  TLoadTextBlocks fKeptTexts;
  static constexpr qsizetype MaxSharedTags = 4096;
  QHash<QString, QString> fSharedTags;
};

// The day-count local time in AZone of an ENEX date ("20121212T083000Z", or
// "2012-12-12T08:30:00+08:00"), with the zone's offset at that moment.
// False for a text that is not a valid date or offset.
bool ParseEnexDate(const QString &AText, const QTimeZone &AZone, double &ADateTime);
