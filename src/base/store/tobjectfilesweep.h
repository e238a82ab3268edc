// The files of an account's object folders that nothing will ever read,
// removed when the account is loaded.
//
// Folders (D = the account folder, B = the bucket folder of id N):
//
//   D Notes/B  N.db, N.up   bodies of the note N (tqvnotecontentfiles.h)
//   D Files/B  N.db         file of the attachment N (tqvlocalattachstore.h)
//   D Thumbs/B N.bmp        thumbnail of the attachment N
//
// Two kinds of file are left behind by a process killed while it wrote:
//   - a writer's temporary file ("<target>.XXXXXX.tmp" or ".part"), removed
//     only while no live writer holds it (heldtempfile.h);
//   - a published file that no row names: an import publishes a batch's
//     files before it commits the rows that name them, and a kill between
//     the two leaves the files.
// A file of the second kind is told by what the database records, never by
// its name or age: the load reads every row (TNamedObjects, one per kind),
// and only then raises the kind's id counter above every file of a fresh id
// (LargestObjectFileID), so that no id up to Through is ever handed out in
// this run.  The sweep then removes a file of an id up to Through that no
// row of the load names; nothing of this process writes under such an id,
// and a file a row names is never touched.  Files above Through are this
// run's own and are left alone.
//
// Through is 0 (nothing of the kind is swept as unnamed) when the rows were
// not all read (a damaged page, an I/O error), and for both kinds while a
// damaged database set aside lies beside the new one: the files are its
// bodies and attachments, which a person may still want back.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The ids the rows of one kind name, as one load read them.
struct TNamedObjects {
  std::vector<int32_t> IDs; // sorted
  int32_t Through = 0;      // files of unnamed ids up to this one go
  // Sorts the ids; call once they are all in.
  void Seal();
  bool Named(int32_t AID) const;
};

struct TObjectFileSweep {
  QString DataPath; // the account folder, ending with '/'
  TNamedObjects Notes;
  TNamedObjects Attachs;
};

// What one sweep removed.
struct TObjectFileSweepCount {
  int WriterLeftovers = 0;
  int Unnamed = 0;
};

// The largest id that names a file (a body, an attachment, a thumbnail, a
// writer's temporary file) in the bucket folders of ids AFromID and above
// below AFolder: 0 when there is none, nullopt when a folder cannot be read.
// Ids are laid out in buckets in order, so no file of an id >= AFromID lies
// in another folder.
std::optional<int32_t> LargestObjectFileID(const QString &AFolder, int32_t AFromID);

// Whether a damaged objects database was set aside in ADataPath's Data/.
bool HasSetAsideDatabase(const QString &ADataPath);

// Removes the writers' leftovers and the unnamed files (head comment).
TObjectFileSweepCount SweepObjectFiles(const TObjectFileSweep &ASweep);
