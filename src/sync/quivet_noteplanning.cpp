// Note planning of a sync run (see quivet_noteplanning.h).
#include "sync/quivet_noteplanning.h"

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbasesyncthread.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "sync/quivet_syncrundata.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>

int64_t NoteVersionKey(QStringView AVersion) {
  const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
      AVersion.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() < 8)
    return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(decoded.decoded[i]);
  int64_t key;
  std::memcpy(&key, &value, sizeof key);
  return key;
}

namespace {

// Every note of the account passes here on each run: no copy is made.
bool IsAllSpace(const QString &AText) {
  return std::all_of(AText.begin(), AText.end(), [](QChar AChar) { return AChar.isSpace(); });
}

// Versions almost always match exactly; only a mismatch pays for the
// comparison that ignores case.
bool SameVersion(QStringView ALocal, QStringView ARemote) {
  return ALocal == ARemote || ALocal.compare(ARemote, Qt::CaseInsensitive) == 0;
}

// "null" in any case.  No letter outside ASCII folds to one of its letters,
// so an ASCII comparison finds what a Unicode one finds, without folding
// every character of every key.
bool ContainsNull(const QString &AText) {
  const auto fold = [](char16_t AChar) {
    return AChar >= u'A' && AChar <= u'Z' ? AChar + 32 : AChar;
  };
  for (qsizetype i = 0; i + 4 <= AText.size(); ++i) {
    if (fold(AText[i].unicode()) == u'n' && fold(AText[i + 1].unicode()) == u'u' &&
        fold(AText[i + 2].unicode()) == u'l' && fold(AText[i + 3].unicode()) == u'l')
      return true;
  }
  return false;
}

// The merge key of a local note: its global id, or its service id when the
// global id is blank or a "null" left by an old service.
const QString &MergeKey(const TRT_Note &ANote) {
  if (ANote.Global_ID.isEmpty() || ContainsNull(ANote.Global_ID))
    return ANote.RemoteInfo.QuivetRemoteID;
  return ANote.Global_ID;
}

// Whether ALive is the very text AKept was copied from: it shares AKept's
// data, which nobody can change while it is shared (rule 6).
bool StillHoldsText(const QString &ALive, const QString &AKept) {
  return ALive.constData() == AKept.constData() && ALive.size() == AKept.size();
}

// True the first time AKey is offered.
bool FirstOf(QSet<QString> &ASeen, QStringView AKey) {
  const qsizetype before = ASeen.size();
  ASeen.insert(AKey.toString());
  return ASeen.size() != before;
}

} // namespace

std::unique_lock<std::recursive_mutex> LockRecords(const TSyncPlanContext &AContext) {
  TQVBaseLocalObjectsStore *store = AContext.Agent ? AContext.Agent->LocalStore() : nullptr;
  return store ? std::unique_lock<std::recursive_mutex>(store->RecordLock())
               : std::unique_lock<std::recursive_mutex>();
}

// ---------------------------------------------------------------------------
// The lookup

TLocalNoteLookup::~TLocalNoteLookup() {
  for (Entry &entry : fEntries)
    FreeMetaAttachInfos(entry.Meta);
  if (!fKept)
    return;
  // Kept whole, with the texts the entries hold (rule 7); a moved text
  // block keeps its data, so the entries' views stay valid.
  fKept->Last = {std::move(fEntries), std::move(fSpans), std::move(fChecks), std::move(fText)};
  fKept->LastLoad = fLoad;
}

const TFoundPlaces *TLocalNoteLookup::LastFound(const TListChange &AChange,
                                                size_t AListSize) const {
  if (!fKept || fLastLoad == 0 || fKept->FoundLoad != fLastLoad || fKept->FoundRead == 0 ||
      fKept->FoundRead != AChange.LastRead || fKept->Found.size() != fLastSize)
    return nullptr;
  const size_t shared = AChange.SameFront + AChange.SameBack;
  return shared <= AChange.LastSize && shared <= AListSize ? &fKept->Found : nullptr;
}

void TLocalNoteLookup::KeepFound(const TFoundPlaces &AFound, uint64_t ARead) {
  if (!fKept)
    return;
  fKept->Found = AFound;
  fKept->FoundLoad = fLoad;
  fKept->FoundRead = ARead;
}

size_t NoteKeyHash(QStringView AKey) {
  return qHash(AKey, QHashSeed::globalSeed());
}

void TLocalNoteLookup::AppendTexts(TTextSpans &ASpans, QStringView AKey, QStringView AVersion,
                                   QStringView AAtLoad, bool AAtLoadIsKey) {
  ASpans.KeyAt = fText.size();
  ASpans.KeySize = AKey.size();
  fText.append(AKey);
  ASpans.VersionAt = fText.size();
  ASpans.VersionSize = AVersion.size();
  fText.append(AVersion);
  if (AAtLoadIsKey) {
    ASpans.AtLoadAt = ASpans.KeyAt;
    ASpans.AtLoadSize = ASpans.KeySize;
    return;
  }
  ASpans.AtLoadAt = fText.size();
  ASpans.AtLoadSize = AAtLoad.size();
  fText.append(AAtLoad);
}

// Rule 6: the texts the comparison needs, copied once.
void TLocalNoteLookup::ReadTexts(Entry &AEntry, TTextSpans &ASpans) {
  const TRT_Note &note = *AEntry.Meta.Note;
  AEntry.RemoteIDAtLoad = note.RemoteInfo.QuivetRemoteID;
  AEntry.GlobalIDAtLoad = note.Global_ID;
  AEntry.VersionAtLoad = note.RemoteInfo.QuivetRemoteVersion;
  const QString &key = MergeKey(note);
  const bool atLoadIsKey = AEntry.RemoteIDAtLoad == key;
  AppendTexts(ASpans, key, AEntry.VersionAtLoad, AEntry.RemoteIDAtLoad, atLoadIsKey);
  AEntry.SyncedAtLoad = !IsAllSpace(AEntry.RemoteIDAtLoad);
  AEntry.KeyHash = NoteKeyHash(key);
  AEntry.AtLoadHash = atLoadIsKey ? AEntry.KeyHash : NoteKeyHash(AEntry.RemoteIDAtLoad);
}

// Rule 7: ALast, the last load's entry of a note that still holds the texts
// it held then, gives them up with what was read from them.
void TLocalNoteLookup::RecallTexts(Entry &AEntry, TTextSpans &ASpans, Entry &ALast) {
  AEntry.RemoteIDAtLoad = std::move(ALast.RemoteIDAtLoad);
  AEntry.GlobalIDAtLoad = std::move(ALast.GlobalIDAtLoad);
  AEntry.VersionAtLoad = std::move(ALast.VersionAtLoad);
  AppendTexts(ASpans, ALast.Key, ALast.Version, ALast.AtLoad,
              ALast.AtLoad.data() == ALast.Key.data());
  AEntry.SyncedAtLoad = ALast.SyncedAtLoad;
  AEntry.KeyHash = ALast.KeyHash;
  AEntry.AtLoadHash = ALast.AtLoadHash;
}

void TLocalNoteLookup::PointIntoText() {
  const QChar *text = fText.constData();
  fChecks.resize(fEntries.size());
  for (size_t i = 0; i < fEntries.size(); ++i) {
    Entry &entry = fEntries[i];
    const TTextSpans &spans = fSpans[i];
    entry.Key = QStringView(text + spans.KeyAt, spans.KeySize);
    entry.Version = QStringView(text + spans.VersionAt, spans.VersionSize);
    entry.AtLoad = QStringView(text + spans.AtLoadAt, spans.AtLoadSize);
    fChecks[i] = {entry.SyncedAtLoad ? entry.AtLoad : QStringView(), entry.Version,
                  entry.AtLoadHash, fRecalledFrom[i]};
  }
}

namespace {

// The last load's entry of ANote, found where the notes' order puts it
// (ANext: the entry after the last one found; a note removed between the
// loads is stepped over), when the note still holds every text that entry
// holds; nullptr otherwise.
TLocalNoteLookup::Entry *Recall(std::vector<TLocalNoteLookup::Entry> &ALast, const TRT_Note &ANote,
                                size_t &ANext) {
  for (size_t at = ANext; at < ALast.size() && at <= ANext + 1; ++at) {
    TLocalNoteLookup::Entry &last = ALast[at];
    if (last.Meta.Note != &ANote)
      continue;
    ANext = at + 1;
    const bool same = StillHoldsText(ANote.RemoteInfo.QuivetRemoteID, last.RemoteIDAtLoad) &&
                      StillHoldsText(ANote.Global_ID, last.GlobalIDAtLoad) &&
                      StillHoldsText(ANote.RemoteInfo.QuivetRemoteVersion, last.VersionAtLoad);
    return same ? &last : nullptr;
  }
  return nullptr;
}

} // namespace

void TLocalNoteLookup::Load(TQVBaseLocalNoteStore &ANotes, std::vector<PRT_Note> &AMinted) {
  TBlocks last;
  if (fKept) {
    fLoad = ++fKept->Loads;
    fLastLoad = fKept->LastLoad;
    fEntries = std::move(fKept->Spare.Entries);
    fSpans = std::move(fKept->Spare.Spans);
    fChecks = std::move(fKept->Spare.Checks);
    fText = std::move(fKept->Spare.Text);
    last = std::move(fKept->Last);
  }
  const int32_t count = ANotes.NoteCount();
  fEntries.reserve(count); // never grown after: tasks keep pointers to entries
  fSpans.reserve(count);
  fText.reserve(qsizetype(count) * 64); // about a global id and a version a note
  size_t nextLast = 0;
  fLastSize = last.Entries.size();
  fRecalledFrom.clear();
  for (int32_t i = 0; i < count; ++i) {
    PRT_Note note = ANotes.GetNote(i);
    // A note removed here stays in memory while the UI may hold it; it is
    // no longer the local copy of anything.
    if (!note || note->BaseObj.DataChangeMode == chgDelete ||
        note->BaseObj.DataChangeMode == chgInvalidData)
      continue;
    Entry *recalled = Recall(last.Entries, *note, nextLast);
    fRecalledFrom.push_back(recalled ? int32_t(recalled - last.Entries.data()) : -1);
    // A recalled note had a key at the last load: it was given one then.
    if (!recalled && IsAllSpace(note->RemoteInfo.QuivetRemoteID) && IsAllSpace(note->Global_ID)) {
      note->Global_ID = NewNoteGlobalID();
      MarkNoteChanged(note);
      AMinted.push_back(note);
    }
    Entry &entry = fEntries.emplace_back();
    entry.Meta.BaseInfo.ObjType = objNote;
    entry.Meta.BaseInfo.MetaType = infolmeta_note;
    entry.Meta.Note = note;
    if (recalled)
      RecallTexts(entry, fSpans.emplace_back(), *recalled);
    else
      ReadTexts(entry, fSpans.emplace_back());
  }
  PointIntoText();
  if (!fKept)
    return;
  // Emptied, the last load's blocks are the next load's.
  last.Entries.clear();
  last.Spans.clear();
  last.Checks.clear();
  last.Text.resize(0);
  fKept->Spare = std::move(last);
}

namespace {

// How many entries ahead the index's filling and the removal check ask for
// a slot, and the check for the id in it: every note of the account goes
// to a place of its own in the slots.
constexpr size_t PrefetchSlotAhead = 16;
constexpr size_t PrefetchIdAhead = 8;

} // namespace

// Positions are placed in list order, so a repeated id keeps its first.
TRemoteNoteIndex::TRemoteNoteIndex(const std::vector<TRemoteNoteStamp> &ANotes) : fNotes(ANotes) {
  size_t size = 16;
  while (size < ANotes.size() * 2)
    size *= 2;
  fSlots.assign(size, TSlot());
  fMask = size - 1;
  // Hashed first, so that each slot can be asked for ahead of its filling.
  std::vector<size_t> hashes(ANotes.size());
  for (size_t i = 0; i < ANotes.size(); ++i)
    hashes[i] = NoteKeyHash(ANotes[i].QuivetRemoteID);
  for (size_t i = 0; i < ANotes.size(); ++i) {
    if (i + PrefetchSlotAhead < ANotes.size())
      __builtin_prefetch(&fSlots[hashes[i + PrefetchSlotAhead] & fMask], 1);
    const QStringView id = ANotes[i].QuivetRemoteID;
    const uint32_t bits = HashBits(hashes[i]);
    for (size_t at = hashes[i] & fMask;; at = (at + 1) & fMask) {
      TSlot &slot = fSlots[at];
      if (slot.Position < 0) {
        slot = {id.data(), id.size(), int32_t(i), bits};
        break;
      }
      if (Holds(slot, id, bits)) {
        fRepeats = true;
        break;
      }
    }
  }
}

int32_t TRemoteNoteIndex::Find(QStringView AId, size_t AHash) const {
  const uint32_t bits = HashBits(AHash);
  for (size_t at = AHash & fMask;; at = (at + 1) & fMask) {
    const TSlot &slot = fSlots[at];
    if (slot.Position < 0 || Holds(slot, AId, bits))
      return slot.Position;
  }
}

// ---------------------------------------------------------------------------
// Planning steps

bool TQVSyncNotePlanner::Stopped() const {
  return fContext.RunThread &&
         (fContext.RunThread->Terminated() || fContext.RunThread->QVIsTerminated());
}

bool TQVSyncNotePlanner::PastGrace(PRT_Note ANote) const {
  return fContext.Now() > ANote->RemoteInfo.CreatedTime + NoteDeleteGraceDays;
}

void TQVSyncNotePlanner::Plan(PRT_Note ANote, PQVSyncTaskInfo ATask) {
  fData.PlannedNotes[ANote->BaseObj.ObjMemID] = ATask;
}

void TQVSyncNotePlanner::Changed(PRT_Note ANote) {
  fData.ChangedNotes.push_back(ANote);
}

void TQVSyncNotePlanner::GenerateLocalNewNoteTasks() {
  auto records = LockRecords(fContext);
  std::vector<Entry> &entries = fLookup.Entries();
  for (auto it = entries.rbegin(); it != entries.rend() && !Stopped(); ++it) {
    PRT_Note note = it->Meta.Note;
    const TLocalSyncOperation op = note->LocalInfo.SyncOp;
    if (note->RemoteInfo.QuivetRemoteID.isEmpty() && (op == soLocalCreate || op == soLocalUpdate))
      QueueUpload(taskCreateRemoteNote, *it);
  }
}

// The place of AEntry's key (set in AKey) in ARemote, or -1.  An entry
// whose key is still the text it had at the load, and is the service id it
// had then, stands where the mass-removal check found it (AFound).
int32_t TQVSyncNotePlanner::FindEntry(const TRemoteNoteIndex &ARemote, const Entry &AEntry,
                                      int32_t AFound, QStringView &AKey) const {
  const TRT_Note &note = *AEntry.Meta.Note;
  const bool keptKey = StillHoldsText(note.Global_ID, AEntry.GlobalIDAtLoad) &&
                       StillHoldsText(note.RemoteInfo.QuivetRemoteID, AEntry.RemoteIDAtLoad);
  AKey = keptKey ? AEntry.Key : QStringView(MergeKey(note));
  if (keptKey && AFound != NotLookedUp && AEntry.Key.data() == AEntry.AtLoad.data() &&
      AEntry.Key.size() == AEntry.AtLoad.size())
    return AFound;
  return AKey.isEmpty() ? -1 : ARemote.Find(AKey, keptKey ? AEntry.KeyHash : NoteKeyHash(AKey));
}

void TQVSyncNotePlanner::GenerateSyncNoteTasks(const TRemoteNoteIndex &ARemote,
                                               const TFoundPlaces *AFound) {
  const std::vector<TRemoteNoteStamp> &remoteNotes = ARemote.Notes();
  std::vector<bool> matched(remoteNotes.size(), false);
  auto records = LockRecords(fContext);
  QSet<QString> localOnlyKeys;
  std::vector<Entry> &entries = fLookup.Entries();
  const bool found = AFound && AFound->size() == entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (Stopped())
      break;
    Entry &entry = entries[i];
    QStringView key;
    const TFoundPlace place = found ? (*AFound)[i] : TFoundPlace();
    const int32_t position = FindEntry(ARemote, entry, place.Position, key);
    if (position < 0) {
      if (key.isEmpty() || FirstOf(localOnlyKeys, key))
        PlanLocalOnly(entry);
    } else if (!matched[position]) {
      matched[position] = true;
      PlanMatched(remoteNotes[position], entry,
                  position == place.Position ? std::optional<bool>(place.SameVersion)
                                             : std::nullopt);
    }
  }
  for (size_t j = 0; j < remoteNotes.size() && !Stopped(); ++j) {
    if (!matched[j])
      PlanRemoteOnly(remoteNotes[j]);
  }
  QueueDownloads();
  if (records.owns_lock())
    records.unlock();
  SendPurges();
}

namespace {

TFoundPlace FindOnService(const TLocalNoteLookup::TCheck &ACheck,
                          const TRemoteNoteIndex &AService) {
  const int32_t position = AService.Find(ACheck.AtLoad, ACheck.AtLoadHash);
  return {position,
          position >= 0 &&
              SameVersion(ACheck.Version, AService.Notes()[size_t(position)].QuivetRemoteVersion)};
}

// Whether a synced note the list no longer names counts as removed on the
// service: not while an update, removal or other wait of its own is pending.
bool CountsAsGone(const TLocalNoteLookup &ALookup, size_t AEntry) {
  const TLocalSyncOperation op = ALookup.Entries()[AEntry].Meta.Note->LocalInfo.SyncOp;
  return op == soLocalNone || op == soLocalCreate;
}

// Rule 9: the check of an entry found among the entries both lists share
// takes its place from the last check.
int32_t CountGoneAfterLast(const TLocalNoteLookup &ALookup, const TRemoteNoteIndex &AService,
                           int32_t &ASynced, TFoundPlaces &AFound, const TFoundPlaces &ALast,
                           const TListChange &AChange) {
  const std::vector<TLocalNoteLookup::TCheck> &checks = ALookup.Checks();
  const size_t backFrom = AChange.LastSize - AChange.SameBack;
  const int64_t backShift = int64_t(AService.Notes().size()) - int64_t(AChange.LastSize);
  int32_t gone = 0;
  ASynced = 0;
  AFound.assign(checks.size(), TFoundPlace());
  for (size_t i = 0; i < checks.size(); ++i) {
    const TLocalNoteLookup::TCheck &check = checks[i];
    if (check.AtLoad.isEmpty())
      continue;
    ++ASynced;
    const TFoundPlace was = check.LastAt >= 0 ? ALast[size_t(check.LastAt)] : TFoundPlace();
    if (was.Position >= 0 && size_t(was.Position) < AChange.SameFront) {
      AFound[i] = was;
      continue;
    }
    if (was.Position >= 0 && size_t(was.Position) >= backFrom) {
      AFound[i] = {int32_t(was.Position + backShift), was.SameVersion};
      continue;
    }
    AFound[i] = FindOnService(check, AService);
    if (AFound[i].Position < 0 && CountsAsGone(ALookup, i))
      ++gone;
  }
  return gone;
}

} // namespace

int32_t CountGoneFromService(const TLocalNoteLookup &ALookup, const TRemoteNoteIndex &AService,
                             int32_t &ASynced, TFoundPlaces *AFound, const TListChange *AChange) {
  if (AFound && AChange && !AService.HasRepeats()) {
    if (const TFoundPlaces *last = ALookup.LastFound(*AChange, AService.Notes().size()))
      return CountGoneAfterLast(ALookup, AService, ASynced, *AFound, *last, *AChange);
  }
  int32_t gone = 0;
  ASynced = 0;
  if (AFound)
    AFound->assign(ALookup.Entries().size(), TFoundPlace());
  const std::vector<TLocalNoteLookup::TCheck> &checks = ALookup.Checks();
  for (size_t i = 0; i < checks.size(); ++i) {
    if (i + PrefetchSlotAhead < checks.size())
      AService.PrefetchSlot(checks[i + PrefetchSlotAhead].AtLoadHash);
    if (i + PrefetchIdAhead < checks.size())
      AService.PrefetchId(checks[i + PrefetchIdAhead].AtLoadHash);
    const TLocalNoteLookup::TCheck &check = checks[i];
    if (check.AtLoad.isEmpty())
      continue;
    ++ASynced;
    const TFoundPlace found = FindOnService(check, AService);
    if (AFound)
      (*AFound)[i] = found;
    // The list names almost every note: its record is read only when not.
    if (found.Position < 0 && CountsAsGone(ALookup, i))
      ++gone;
  }
  return gone;
}

bool IsMassRemoval(int32_t AGone, int32_t ASynced) {
  return AGone >= MassRemovalMinimum && AGone * 2 > ASynced;
}

void TQVSyncNotePlanner::GenerateLocalUpdateNoteTasks() {
  auto records = LockRecords(fContext);
  std::vector<Entry> &entries = fLookup.Entries();
  for (auto it = entries.rbegin(); it != entries.rend() && !Stopped(); ++it) {
    PRT_Note note = it->Meta.Note;
    if (IsAllSpace(note->RemoteInfo.QuivetRemoteID))
      continue;
    switch (note->LocalInfo.SyncOp) {
    case soLocalCreate:
    case soLocalUpdate:
      QueueUpload(taskUpdateRemoteNote, *it);
      break;
    case soLocalDelete:
      PurgeOnService(note);
      break;
    default:
      break;
    }
  }
  if (records.owns_lock())
    records.unlock();
  SendPurges();
}

// A note that was created here and whose create reply was lost has no
// service id yet.
void TQVSyncNotePlanner::PlanMatched(const TRemoteNoteStamp &ARemote, Entry &AEntry,
                                     std::optional<bool> ALoadedSame) {
  const QString &remoteID = AEntry.Meta.Note->RemoteInfo.QuivetRemoteID;
  const bool synced =
      StillHoldsText(remoteID, AEntry.RemoteIDAtLoad) ? AEntry.SyncedAtLoad : !IsAllSpace(remoteID);
  if (!synced)
    AdoptLostCreate(ARemote, AEntry);
  else
    PlanBoth(ARemote, AEntry, ALoadedSame);
}

void TQVSyncNotePlanner::PlanBoth(const TRemoteNoteStamp &ARemote, Entry &AEntry,
                                  std::optional<bool> ALoadedSame) {
  AEntry.Meta.BaseInfo.IntersectionStatus = interBoth;
  PRT_Note note = AEntry.Meta.Note;
  const QString &version = note->RemoteInfo.QuivetRemoteVersion;
  const bool keptVersion = StillHoldsText(version, AEntry.VersionAtLoad);
  const bool same = keptVersion && ALoadedSame
                        ? *ALoadedSame
                        : SameVersion(keptVersion ? AEntry.Version : QStringView(version),
                                      ARemote.QuivetRemoteVersion);
  switch (note->LocalInfo.SyncOp) {
  case soLocalNone:
    if (!same)
      QueueDownload(taskUpdateLocalNote, ARemote, &AEntry);
    break;
  case soLocalUpdate:
    if (same)
      QueueUpload(taskUpdateRemoteNote, AEntry);
    else
      QueueConflict(ARemote, AEntry);
    break;
  case soLocalDelete:
    if (same) {
      PurgeOnService(note);
    } else {
      // Another client changed the note after it was purged here: keep
      // their edit by bringing the note back.
      SetNoteSyncOp(note->LocalInfo, soLocalNone);
      MarkNoteChanged(note);
      Changed(note);
      QueueDownload(taskUpdateLocalNote, ARemote, &AEntry);
    }
    break;
  case soWaitRemote:
    if (note->RemoteInfo.QuivetRemoteVersion != ARemote.QuivetRemoteVersion) {
      note->RemoteInfo.QuivetRemoteVersion = ARemote.QuivetRemoteVersion.toString();
      MarkNoteChanged(note);
      Changed(note);
    }
    fData.IsNeedNotifySyncNoteList = true;
    QueueDownload(taskCreateLocalNote, ARemote, &AEntry);
    break;
  default:
    break;
  }
}

// The service holds the note under this note's key while the note has no
// service id: its create went through and the reply was lost.  The note
// takes the id; a create queued before the service's list was read is
// dropped, and the conflict download decides between the two bodies.
void TQVSyncNotePlanner::AdoptLostCreate(const TRemoteNoteStamp &ARemote, Entry &AEntry) {
  AEntry.Meta.BaseInfo.IntersectionStatus = interBoth;
  PRT_Note note = AEntry.Meta.Note;
  if (note->LocalInfo.SyncOp == soLocalDelete) {
    PurgeOnService(note);
    return;
  }
  auto planned = fData.PlannedNotes.find(note->BaseObj.ObjMemID);
  if (planned != fData.PlannedNotes.end() && planned->second &&
      planned->second->TaskType == taskCreateRemoteNote)
    fData.UploadNewNotesList.TakeOutTask(planned->second);
  note->RemoteInfo.QuivetRemoteID = ARemote.QuivetRemoteID.toString();
  if (note->LocalInfo.SyncOp == soLocalCreate)
    SetNoteSyncOp(note->LocalInfo, soLocalUpdate);
  MarkNoteChanged(note);
  Changed(note);
  QueueConflict(ARemote, AEntry);
}

void TQVSyncNotePlanner::PlanRemoteOnly(const TRemoteNoteStamp &ARemote) {
  fData.IsNeedNotifySyncNoteList = true;
  QueueDownload(taskCreateLocalNote, ARemote, nullptr);
}

void TQVSyncNotePlanner::PlanLocalOnly(Entry &AEntry) {
  PRT_Note note = AEntry.Meta.Note;
  const TLocalSyncOperation op = note->LocalInfo.SyncOp;
  if (op == soLocalDelete) {
    RemoveLocally(note);
    Plan(note, nullptr);
    return;
  }
  const QString &remoteID = note->RemoteInfo.QuivetRemoteID;
  // A service id the note did not carry when the lookup was loaded came
  // from a submission after the service's list was read.
  if (IsAllSpace(remoteID) || remoteID != AEntry.RemoteIDAtLoad)
    return;
  if (op == soLocalNone || op == soLocalCreate) {
    if (PastGrace(note)) {
      RemoveLocally(note);
      Plan(note, nullptr);
    }
  } else if (op == soLocalUpdate) {
    // Deleted on the service but changed here: created again.
    note->RemoteInfo.QuivetRemoteID.clear();
    note->RemoteInfo.QuivetRemoteVersion.clear();
    SetNoteSyncOp(note->LocalInfo, soLocalCreate);
    MarkNoteChanged(note);
    Changed(note);
    QueueUpload(taskCreateRemoteNote, AEntry);
  }
}

void TQVSyncNotePlanner::QueueConflict(const TRemoteNoteStamp &ARemote, Entry &AEntry) {
  auto task = MakeSyncTask(taskSolveNoteConflict);
  task->SyncObjID = AEntry.Meta.Note->BaseObj.ObjMemID;
  task->SyncMetaObj = &AEntry.Meta;
  task->SyncObj = AEntry.Meta.Note;
  task->QuivetRemoteID = ARemote.QuivetRemoteID.toString();
  task->QuivetRemoteVersion = ARemote.QuivetRemoteVersion.toString();
  Plan(AEntry.Meta.Note, fData.DownloadNotesList.AddTask(std::move(task)));
}

void TQVSyncNotePlanner::QueueDownload(TSyncTaskType AType, const TRemoteNoteStamp &ARemote,
                                       Entry *AEntry) {
  auto task = MakeSyncTask(AType);
  task->QuivetRemoteID = ARemote.QuivetRemoteID.toString();
  task->QuivetRemoteVersion = ARemote.QuivetRemoteVersion.toString();
  if (AEntry) {
    task->SyncObjID = AEntry->Meta.Note->BaseObj.ObjMemID;
    task->SyncMetaObj = &AEntry->Meta;
    task->SyncObj = AEntry->Meta.Note;
    Plan(AEntry->Meta.Note, nullptr);
  }
  fDownloads.push_back({NoteVersionKey(ARemote.QuivetRemoteVersion), std::move(task)});
}

void TQVSyncNotePlanner::QueueUpload(TSyncTaskType AType, Entry &AEntry) {
  auto task = MakeSyncTask(AType);
  task->SyncObjID = AEntry.Meta.Note->BaseObj.ObjMemID;
  task->SyncMetaObj = &AEntry.Meta;
  task->SyncObj = AEntry.Meta.Note;
  TTaskList &queue =
      AType == taskCreateRemoteNote ? fData.UploadNewNotesList : fData.UploadUpdateNotesList;
  Plan(AEntry.Meta.Note, queue.AddTask(std::move(task)));
}

void TQVSyncNotePlanner::PurgeOnService(PRT_Note ANote) {
  fPurges.push_back(ANote);
}

// The DELETEs go out after the walk, without the record lock.
void TQVSyncNotePlanner::SendPurges() {
  for (PRT_Note note : fPurges) {
    if (Stopped())
      break;
    THttpResponse response;
    const bool deleted =
        fContext.Agent->DeleteRemoteNote(fContext.RunThread, nullptr, &response, note) ||
        response.ResponseCode == 404;
    auto records = LockRecords(fContext);
    if (deleted)
      RemoveLocally(note);
    Plan(note, nullptr);
  }
  fPurges.clear();
}

void TQVSyncNotePlanner::RemoveLocally(PRT_Note ANote) {
  ANote->BaseObj.DataChangeMode = chgDelete;
  SetNoteSyncOp(ANote->LocalInfo, soInvalidData);
  fContext.Categories->SetNoteCategory(ANote);
  Changed(ANote);
}

// Placeholders are made for notes known only to the service, so that the
// note list shows them at once and a run that ends early meets them again
// (soWaitRemote).  Their tasks carry no lookup entry (SyncMetaObj), which
// tells the work threads that no rows of theirs are stored yet.  Downloads
// are taken largest version key first.
void TQVSyncNotePlanner::QueueDownloads() {
  std::stable_sort(fDownloads.begin(), fDownloads.end(),
                   [](const Download &A, const Download &B) { return A.Key < B.Key; });
  for (Download &download : fDownloads) {
    TQVSyncTaskInfo &task = *download.Task;
    if (task.TaskType != taskCreateLocalNote || task.SyncObj || Stopped())
      continue;
    PRT_Note note = fContext.Notes->NewNote(chgNew, 0);
    if (!note)
      continue;
    note->Global_ID.clear();
    SetNoteSyncOp(note->LocalInfo, soWaitRemote);
    note->RemoteInfo.QuivetRemoteID = std::move(task.QuivetRemoteID);
    note->RemoteInfo.QuivetRemoteVersion = std::move(task.QuivetRemoteVersion);
    task.QuivetRemoteID.clear();
    task.QuivetRemoteVersion.clear();
    fContext.Notes->AddNote(note);
    task.SyncObj = note;
    task.SyncObjID = note->BaseObj.ObjMemID;
    Plan(note, nullptr);
  }
  for (auto it = fDownloads.rbegin(); it != fDownloads.rend(); ++it) {
    if (it->Task->TaskType == taskCreateLocalNote && !it->Task->SyncObj)
      continue; // no placeholder could be made; the next run plans it again
    fData.DownloadNotesList.AddTask(std::move(it->Task));
  }
  fDownloads.clear();
}
