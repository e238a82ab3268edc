// Note body files: where the body of a note lives and how it is written and
// read through the note container file (quivet_datafilestorage.h).
//
// Files of the note with local id N (D = the account folder, B = its bucket
// folder ObjectShardFolder(N)):
//
//   D Notes/B N.db   normal body: the body as last saved
//   D Notes/B N.up   pending body: written by SaveNoteUpdateContent, read in
//                    preference to the normal body until the next normal save
//
// A body file is a container of data type 258 whose content is the body as
// UTF-16LE code units (no terminator; an empty body is written as one
// blank); the header's EncryptFlag is 1 for an encrypted note.  Writes are
// atomic (the container writes a temporary file and renames it), so a crash
// leaves either the old or the new file, never a torn one.
//
// A body can be drafted ahead of its save (TNoteBodyDraft): a sync work
// thread holds the store's lock while it files a downloaded note, and
// creating, compressing and writing the body's file was most of that time.
// The draft does that work before the lock is taken, into a file that has no
// name yet (in a batch) or a temporary one; the save under the lock that
// writes the same text to the same file finishes the draft instead of writing
// anew.  So nothing is published earlier or in another order than without the
// draft, and a draft that no save takes (the note was edited meanwhile, the
// text differs) goes with its file, leaving the target as it was.  The MD5 of
// the drafted text is also taken then, once, for the save and the sync.
//
// Reading tells three outcomes apart: no file (not an error: the note has no
// body yet), a body, and a file that is damaged (an error for that note
// only, with the container's reason).
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class TQVDataWriterStream;

struct TNoteBodyRead {
  bool Exists = false; // a pending or normal file was found
  bool Ok = true;      // false: the file found is damaged (Error says why)
  QString FileName;    // the file read (or the normal file when none exists)
  QString Text;
  QString Error;
  bool Encrypted = false; // the header's EncryptFlag
};

// D Notes/B N.db and D Notes/B N.up; empty when ADataPath is empty.  The
// bucket folder is made (0700) on the way unless AFolder says the caller
// needs none (a removal, or a body write, whose writer makes it on demand).
enum class TBodyFolder { Make, AsItIs };
QString NoteBodyFile(const QString &ADataPath, int32_t ANoteID,
                     TBodyFolder AFolder = TBodyFolder::Make);
QString NotePendingBodyFile(const QString &ADataPath, int32_t ANoteID,
                            TBodyFolder AFolder = TBodyFolder::Make);

// The file of the note's newest body: the pending body when it exists, else
// the normal one (which may not exist).  Every reader of a body, whether it
// reads the text or copies the file, takes it through here.
QString NewestNoteBodyFile(const QString &ADataPath, int32_t ANoteID);
// Reads the newest body (NewestNoteBodyFile).
TNoteBodyRead ReadNoteBody(const QString &ADataPath, int32_t ANoteID);
// Reads one body file.
TNoteBodyRead ReadNoteBodyFile(const QString &AFileName);

// Writes AText (" " when empty) as a body file; false with AError filled
// when the file was not replaced.
[[nodiscard]] bool WriteNoteBodyFile(const QString &AFileName, const QString &AText,
                                     bool AEncrypted, QString *AError);

// Removes a body file (a symbolic link of that name is removed itself, never
// followed); true when nothing of that name exists afterwards.
[[nodiscard]] bool RemoveNoteBodyFile(const QString &AFileName);

// StringMD5Hex of AText, the form ContentChecksum and LastRemoteContentChecksum
// keep; the calling thread's checksum known (a draft's among them) answers
// for its own text.
QString NoteTextChecksum(const QString &AText);

// The NoteTextChecksum of AText, worked out ahead (with a draft, or on
// another thread by a stage of an import), taken by the saves of the thread
// that makes this while it lasts.  An empty AChecksum is none.
class TKnownNoteChecksum {
public:
  TKnownNoteChecksum(const QString &AText, const QString &AChecksum);
  ~TKnownNoteChecksum();

  TKnownNoteChecksum(const TKnownNoteChecksum &) = delete;
  TKnownNoteChecksum &operator=(const TKnownNoteChecksum &) = delete;

private:
  friend QString NoteTextChecksum(const QString &);

  const QString fText;
  const QString fChecksum;
  TKnownNoteChecksum *fOuter;
};

// The body AText of AFileName, written ahead of the save that takes it.  The
// draft belongs to the thread that makes it, and only that thread's saves
// take it; one draft per thread at a time (a new one replaces the thread's
// current draft until it ends).
class TNoteBodyDraft {
public:
  TNoteBodyDraft(const QString &AFileName, const QString &AText, bool AEncrypted);
  ~TNoteBodyDraft();

  TNoteBodyDraft(const TNoteBodyDraft &) = delete;
  TNoteBodyDraft &operator=(const TNoteBodyDraft &) = delete;

private:
  friend bool WriteNoteBodyFile(const QString &, const QString &, bool, QString *);

  bool Takes(const QString &AFileName, const QString &AText, bool AEncrypted) const;
  bool Finish(QString *AError);

  QString fFileName;
  QString fText;
  bool fEncrypted;
  TKnownNoteChecksum fChecksum;                 // its own text's, for the saves that take it
  std::unique_ptr<TQVDataWriterStream> fWriter; // null once finished
  TNoteBodyDraft *fOuter;
};
