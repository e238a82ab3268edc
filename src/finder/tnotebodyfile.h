// Which file holds the body of a note, and its text for the index.
//
// The indexer reads the body the client itself would load, so that the index
// follows every edit: the pending body ("<id>.up", written by each save of
// the editor) wins over the normal body ("<id>.db") as long as it exists,
// and within each kind the bucket folder of the current layout comes first,
// the older layout's place only when it has no file.  With D the account
// folder (the parent of the database's "Data" folder) and B the note's
// bucket folder, the candidates in order are:
//   D Notes/B<id>.up     D Data/Notes/<id>.up
//   D Notes/B<id>.db     D Data/Notes/<id>.db
// A body file is a note container (quivet_datafilestorage.h) whose content is
// UTF-16LE text; an odd last byte is ignored.  A container that declares more
// than MaxIndexedBodySize content bytes is not read at all (TooLarge), so a
// forged length cannot make the indexer allocate for it.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct TNoteBodyText {
  enum class Status { Missing, Read, Unreadable, TooLarge };
  Status State = Status::Missing;
  QString FileName;     // the file read (Read, Unreadable)
  int64_t FileSize = 0; // its size in bytes
  QString Html;         // the body (Read); empty for a foreign signature
  QString Error;        // why it is unreadable or too large
};

inline constexpr int64_t MaxIndexedBodySize = 16 * 1024 * 1024;

// The candidate files of a note, in the order they are tried.
QStringList NoteBodyCandidates(const QString &DataFolder, int NoteID);

// The body of the note from the first candidate that exists.
TNoteBodyText ReadNoteBodyText(const QString &DataFolder, int NoteID);
