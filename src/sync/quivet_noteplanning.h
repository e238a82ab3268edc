// Note planning of a sync run: compares the local notes with the service's
// note list and turns every difference into a task of the run's queues, or
// into an immediate action for deletions.
//
// The comparison joins the service's (id, version) pairs with the local
// notes keyed by their global id (the service id when the global id is blank
// or "null"), because the service keeps the global id a client sent as the
// note's id.  Keys are equal when their UTF-16 code units are.  The service's
// list is indexed by id once; the local notes are walked in the lookup's
// order, then the service's notes that no local note matched.  Every run
// makes this comparison over the whole account, so it sorts nothing.  Of
// several local notes with one key only the first is compared, and of a
// repeated service id only the first place matches.
//
//   service and local name the note  -> PlanBoth   (by the note's SyncOp)
//   only the service names it        -> PlanRemoteOnly (placeholder + download)
//   only the local store names it    -> PlanLocalOnly  (delete here, or create again)
//
// Rules kept here beyond a plain table walk, each because the walk alone
// loses or duplicates notes:
//   1. A local note without a service id is matched by its key like every
//      other note.  A match means its create reached the service but the
//      reply was lost: it adopts the service id and the conflict download
//      decides, instead of being created twice and downloaded as a copy.
//   2. A note is deleted here for being missing on the service only when it
//      carried that same service id when the lookup was loaded, and no note
//      gets a service id from outside the run between the read of the list
//      and the load of the lookup (quivet_syncrunbody.h rule 5): every id a
//      note carries at the load was given before the list was read.  The
//      three-minute grace after its creation still applies.
//   3. A purge (soLocalDelete) is sent to the service at once, also when the
//      service is unchanged, and the note is removed here only when the
//      service answered the DELETE with success or "not found"; otherwise it
//      keeps soLocalDelete and is tried again by the next run.
//   4. The walks read and change records under the account's record lock;
//      the purges they find go out after the walk, without it.
//   5. A purged note that another client changed meanwhile (the versions
//      differ) is restored by downloading the service's copy: the other
//      client's edit is kept rather than the note staying in limbo.
//   6. A note's key, service id and version are read once, when the lookup
//      is loaded (beside the read of the service's list), into one block of
//      text with the keys' hashes, so that the comparison walks compact
//      memory instead of every note's strings.  The comparison uses them
//      while the note still holds those very texts (its strings share their
//      data with the copies the entry keeps, so they cannot have changed);
//      a note whose texts were replaced since is compared by its own.
//   7. A note that still holds the very texts it held at the last run's load
//      takes what that load read from them (the agent keeps that load's
//      entries, which hold those texts, so their data cannot have been
//      reused for other text): a run after a few changes reads the few
//      changed notes' strings, not every note's.
//   8. What the removal check reads of each entry (its service id and
//      version at the load, and that id's hash) also lies in a compact array
//      beside the entries, filled with them: the check walks the whole
//      account on the run's path, and an entry spans several cache lines.
//   9. A removal check against a list read right after the one the last
//      check was made against, with the lookup loaded right after that
//      check's, takes that check's place for an entry recalled from that
//      lookup (rule 7) when the place lies among the entries the two lists
//      share at their front or back (TListChange), instead of looking the
//      entry up: its texts and the listed entry are the ones the last check
//      compared.  A list that names an id twice is looked up whole, since an
//      added entry could then stand before the place the last check found.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

#include "sync/quivet_syncrundata.h"

// One note as the service's metadata lists it: views into text the list's
// owner keeps (a whole account's list is one block, not two strings a note).
struct TRemoteNoteStamp {
  QStringView QuivetRemoteID;
  QStringView QuivetRemoteVersion;
};

// A note is past its grace three minutes after it was created.
constexpr TDateTime NoteDeleteGraceDays = 3.0 / (24.0 * 60.0);

// The download order key of a version: its Base64 decoded, first eight
// bytes as a little-endian signed integer; 0 for anything else.
int64_t NoteVersionKey(QStringView AVersion);

// Where each entry of a lookup (in its order) stood in a service list when
// the mass-removal check looked for its service id: a position, -1 for an
// id the list does not name, NotLookedUp for an entry not synced at the
// load.  The planning that follows with the same list takes an entry's
// place from here when its key is that very id, instead of looking the
// whole account up a second time.  With a place comes whether the entry's
// version at the load and the version listed there compare equal, taken
// while both texts are at hand: the planning takes it for a note that still
// holds that version, instead of reaching into the list once more.
constexpr int32_t NotLookedUp = -2;
struct TFoundPlace {
  int32_t Position = NotLookedUp;
  bool SameVersion = false;
};
using TFoundPlaces = std::vector<TFoundPlace>;

// How a read of the service's list stands to the read before it
// (quivet_syncmetadata.h): its first SameFront entries are that read's
// first, and its last SameBack that read's last, each read from the same
// bytes.
struct TListChange {
  uint64_t Read = 0;     // the read, numbered among the agent's reads
  uint64_t LastRead = 0; // the read before it; 0 when none was taken from
  size_t LastSize = 0;   // that read's entries
  size_t SameFront = 0;
  size_t SameBack = 0;
};

// The lookup of the local notes for one run.  It owns the meta records and
// their attachment chains.  Every run loads the whole account, so the
// records lie in one block; tasks point into it, so it is loaded once.
class TLocalNoteLookup {
public:
  struct Entry {
    TLocalMetaNoteInfo Meta;
    QString RemoteIDAtLoad; // the service id the note had when loaded
    QString GlobalIDAtLoad; // the global id and the version it had then
    QString VersionAtLoad;
    // Read at the load (rule 6); the views point into the lookup's block.
    QStringView Key;           // the merge key
    QStringView Version;       // the service version
    QStringView AtLoad;        // RemoteIDAtLoad
    size_t KeyHash = 0;        // NoteKeyHash(Key)
    size_t AtLoadHash = 0;     // NoteKeyHash(AtLoad)
    bool SyncedAtLoad = false; // RemoteIDAtLoad is not blank
  };

  // Where an entry's texts stand in the lookup's block while it grows;
  // whole here, as the inline constructors below destroy vectors of it.
  struct TTextSpans {
    qsizetype KeyAt = 0, KeySize = 0, VersionAt = 0, VersionSize = 0, AtLoadAt = 0, AtLoadSize = 0;
  };
  // An entry as the removal check reads it (rule 8): AtLoad and Version as
  // in the entry, AtLoad empty for an entry not synced at the load.
  struct TCheck {
    QStringView AtLoad;
    QStringView Version;
    size_t AtLoadHash = 0;
    int32_t LastAt = -1; // the last load's entry it was recalled from (rule 9)
  };
  struct TBlocks {
    std::vector<Entry> Entries;
    std::vector<TTextSpans> Spans;
    std::vector<TCheck> Checks;
    QString Text;
  };
  // The lookup's large blocks, kept from one run to the next by the agent:
  // fresh blocks of megabytes cost a page fault a page on every run, more
  // than the load itself.  A lookup loads into the spare blocks, recalling
  // what it can from the last load (rule 7), whose emptied blocks become the
  // spare ones; when it goes, it leaves its own as the last load, whole.
  struct TBuffers {
    TBlocks Last;
    TBlocks Spare;
    uint64_t Loads = 0;    // loads made into these buffers
    uint64_t LastLoad = 0; // the load Last holds
    // The places the last removal check found (rule 9), with the load and
    // the list read it was made with.
    TFoundPlaces Found;
    uint64_t FoundLoad = 0;
    uint64_t FoundRead = 0;
  };

  TLocalNoteLookup() = default;
  explicit TLocalNoteLookup(TBuffers *AKept) : fKept(AKept) {}
  ~TLocalNoteLookup();
  TLocalNoteLookup(const TLocalNoteLookup &) = delete;
  TLocalNoteLookup &operator=(const TLocalNoteLookup &) = delete;

  // Every note of the store; only into an empty lookup.  A note without any
  // key gets a new global id, marked for saving and listed in AMinted, so
  // that a restart cannot give a note whose create reached the service a
  // second id.
  void Load(TQVBaseLocalNoteStore &ANotes, std::vector<PRT_Note> &AMinted);
  std::vector<Entry> &Entries() { return fEntries; }
  const std::vector<Entry> &Entries() const { return fEntries; }
  // One an entry, in the entries' order.
  const std::vector<TCheck> &Checks() const { return fChecks; }
  // The places the last removal check found, when a check against a list
  // read as AChange says may take them (rule 9); nullptr otherwise.
  const TFoundPlaces *LastFound(const TListChange &AChange, size_t AListSize) const;
  // Kept for the next load: the places a check against read ARead found.
  void KeepFound(const TFoundPlaces &AFound, uint64_t ARead);

private:
  void ReadTexts(Entry &AEntry, TTextSpans &ASpans);
  void RecallTexts(Entry &AEntry, TTextSpans &ASpans, Entry &ALast);
  void AppendTexts(TTextSpans &ASpans, QStringView AKey, QStringView AVersion, QStringView AAtLoad,
                   bool AAtLoadIsKey);
  void PointIntoText();

  TBuffers *fKept = nullptr;
  uint64_t fLoad = 0;                 // this load's number among the buffers' loads
  uint64_t fLastLoad = 0;             // the one its recalled entries came from
  size_t fLastSize = 0;               // that load's entries
  std::vector<int32_t> fRecalledFrom; // each entry's LastAt while loading
  std::vector<Entry> fEntries;
  std::vector<TTextSpans> fSpans; // where each entry's texts stand in fText
  std::vector<TCheck> fChecks;
  QString fText;                  // the keys, versions and service ids of the entries
};

// The hash both sides of the comparison index a key by.
size_t NoteKeyHash(QStringView AKey);

// Where each id stands in the service's list; a repeated id keeps its first
// place.  It points into the list, which must outlive it.  Made once per
// read: the mass-removal check and the planning both join through it.
class TRemoteNoteIndex {
public:
  explicit TRemoteNoteIndex(const std::vector<TRemoteNoteStamp> &ANotes);
  explicit TRemoteNoteIndex(std::vector<TRemoteNoteStamp> &&) = delete; // would dangle
  const std::vector<TRemoteNoteStamp> &Notes() const { return fNotes; }
  // Whether the list names an id more than once.
  bool HasRepeats() const { return fRepeats; }
  // -1 when the list does not name AId.
  int32_t Find(QStringView AId) const { return Find(AId, NoteKeyHash(AId)); }
  // The same with AHash = NoteKeyHash(AId), taken once by the caller.
  int32_t Find(QStringView AId, size_t AHash) const;
  // A caller that looks many ids up in an order of its own asks for the
  // memory of a later Find ahead of it: its slot first, a few steps later
  // the id that slot names, so that the Find itself waits for neither.
  void PrefetchSlot(size_t AHash) const { __builtin_prefetch(&fSlots[AHash & fMask]); }
  // The id's text and what follows it (the list's block holds a note's
  // version beside its id), and the list's entry there, whose version the
  // caller reads next; past a first slot that holds another id, the next
  // slot's.
  void PrefetchId(size_t AHash) const {
    const TSlot *slot = &fSlots[AHash & fMask];
    if (slot->Position >= 0 && slot->HashBits != HashBits(AHash))
      slot = &fSlots[(AHash + 1) & fMask];
    __builtin_prefetch(slot->Id);
    __builtin_prefetch(slot->Id + slot->Size);
    if (slot->Position >= 0)
      __builtin_prefetch(&fNotes[size_t(slot->Position)]);
  }

private:
  // A slot names the id it holds, so that a look-up compares it there
  // without reaching into the list first, and bits of its hash, so that a
  // slot of another id is passed over without reaching into the list at
  // all: the ids of an account are mostly of one length.
  struct TSlot {
    const QChar *Id = nullptr;
    qsizetype Size = 0;
    int32_t Position = -1; // -1: a free slot
    uint32_t HashBits = 0; // HashBits(the id's hash)
  };
  // Bits of a hash that the slot's place does not already tell.
  static uint32_t HashBits(size_t AHash) { return uint32_t(AHash >> (sizeof(size_t) * 4)); }
  static bool Holds(const TSlot &ASlot, QStringView AId, uint32_t AHashBits) {
    return ASlot.HashBits == AHashBits && ASlot.Size == AId.size() &&
           QStringView(ASlot.Id, ASlot.Size) == AId;
  }

  const std::vector<TRemoteNoteStamp> &fNotes;
  // Open addressing over the list's positions.  Its size is a power of two,
  // at least twice the list's.
  std::vector<TSlot> fSlots;
  size_t fMask = 0;
  bool fRepeats = false;
};

// A read of the service's list that would remove at least this many notes
// here, and more than half of the notes that carry a service id, is only
// believed when a second read says the same: a service that answers with a
// short list by mistake must not empty the account.
constexpr int32_t MassRemovalMinimum = 10;

// How many notes a comparison with AService would remove here for being
// gone from the service (synced notes without a pending change whose
// service id the list does not name); ASynced is the number of notes that
// carry a service id.  AFound, when given, receives the places looked up;
// AChange, when given, says how AService's list stands to the last read, so
// that the last check's places may serve (rule 9).
int32_t CountGoneFromService(const TLocalNoteLookup &ALookup, const TRemoteNoteIndex &AService,
                             int32_t &ASynced, TFoundPlaces *AFound = nullptr,
                             const TListChange *AChange = nullptr);
bool IsMassRemoval(int32_t AGone, int32_t ASynced);

class TQVSyncNotePlanner {
public:
  TQVSyncNotePlanner(const TSyncPlanContext &AContext, TMainSyncData &AData,
                     TLocalNoteLookup &ALookup)
      : fContext(AContext), fData(AData), fLookup(ALookup) {}

  // Creates for local notes that have no service id yet.
  void GenerateLocalNewNoteTasks();
  // The full comparison with the service's list; AFound: the places
  // CountGoneFromService found in that same list for this lookup.
  void GenerateSyncNoteTasks(const TRemoteNoteIndex &ARemote, const TFoundPlaces *AFound = nullptr);
  // The service is unchanged since the last good run: only local changes.
  void GenerateLocalUpdateNoteTasks();

private:
  using Entry = TLocalNoteLookup::Entry;
  struct Download {
    int64_t Key;
    std::unique_ptr<TQVSyncTaskInfo> Task;
  };

  bool Stopped() const;
  int32_t FindEntry(const TRemoteNoteIndex &ARemote, const Entry &AEntry, int32_t AFound,
                    QStringView &AKey) const;
  bool PastGrace(PRT_Note ANote) const;
  void Plan(PRT_Note ANote, PQVSyncTaskInfo ATask);
  void Changed(PRT_Note ANote);
  // ALoadedSame: whether the entry's version at the load equals ARemote's,
  // when the removal check compared them already.
  void PlanMatched(const TRemoteNoteStamp &ARemote, Entry &AEntry,
                   std::optional<bool> ALoadedSame);
  void PlanBoth(const TRemoteNoteStamp &ARemote, Entry &AEntry, std::optional<bool> ALoadedSame);
  void PlanRemoteOnly(const TRemoteNoteStamp &ARemote);
  void PlanLocalOnly(Entry &AEntry);
  void AdoptLostCreate(const TRemoteNoteStamp &ARemote, Entry &AEntry);
  void QueueConflict(const TRemoteNoteStamp &ARemote, Entry &AEntry);
  void QueueDownload(TSyncTaskType AType, const TRemoteNoteStamp &ARemote, Entry *AEntry);
  void QueueUpload(TSyncTaskType AType, Entry &AEntry);
  void PurgeOnService(PRT_Note ANote);
  void SendPurges();
  void RemoveLocally(PRT_Note ANote);
  void QueueDownloads();

  TSyncPlanContext fContext;
  TMainSyncData &fData;
  TLocalNoteLookup &fLookup;
  std::vector<Download> fDownloads;
  std::vector<PRT_Note> fPurges; // sent once the walk let the records go
};
