// Title matching off the UI thread; design in quivet_titlescan.h.
#include "base/store/quivet_titlescan.h"

#include "base/settings/zrlogutils.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Titles compared between two looks at the abort flag: small enough that a
// superseded scan stops within a fraction of a millisecond.
constexpr size_t kSliceNotes = 1024;

// UTF-16 units of text reserved per title copied.
constexpr size_t kReservedTitleUnits = 24;

// Words of bits allowed per id of the set before the ids count as sparse:
// the bits take at most 16 bytes an id (the sorted list 4) and this floor.
constexpr size_t kBitWordsPerId = 2;
constexpr size_t kBitWordsFloor = 1024;

// The keyword with each UTF-16 unit folded as a case-blind comparison folds
// it: a plain-ASCII title is compared against this.
std::u16string FoldUnits(const QString &AKeyword) {
  std::u16string folded;
  folded.reserve(size_t(AKeyword.size()));
  for (const QChar c : AKeyword)
    folded.push_back(char16_t(QChar::toCaseFolded(char32_t(c.unicode()))));
  return folded;
}

char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether the title holds the keyword without regard to case, as
// QString::contains finds it.  Nearly every title is plain ASCII, whose
// units fold by one subtraction: compared here, that takes half the time of
// the general comparison, which looks up every unit's folding.  Other
// titles go to QString.
bool TitleHolds(QStringView ATitle, const QString &AKeyword, std::u16string_view AFolded) {
  if (std::any_of(ATitle.begin(), ATitle.end(), [](QChar c) { return c.unicode() >= 0x80; }))
    return ATitle.contains(AKeyword, Qt::CaseInsensitive);
  const size_t length = size_t(ATitle.size()), wanted = AFolded.size();
  const char16_t *units = ATitle.utf16();
  for (size_t at = 0; at + wanted <= length; ++at) {
    size_t same = 0;
    while (same < wanted && FoldAscii(units[at + same]) == AFolded[same])
      ++same;
    if (same == wanted)
      return true;
  }
  return false;
}

} // namespace

// Room for titles of a usual length, so the text is seldom moved as it grows.
void TTitleScanNotes::Reserve(size_t ANotes) {
  fIds.reserve(ANotes);
  fEnds.reserve(ANotes);
  fText.reserve(ANotes * kReservedTitleUnits);
}

void TTitleScanNotes::Add(int32_t ANoteID, const QString &ATitle) {
  fIds.push_back(ANoteID);
  fText.append(reinterpret_cast<const char16_t *>(ATitle.utf16()), size_t(ATitle.size()));
  fEnds.push_back(fText.size());
}

QStringView TTitleScanNotes::Title(size_t AIndex) const {
  const size_t start = AIndex == 0 ? 0 : fEnds[AIndex - 1];
  return QStringView(fText.data() + start, qsizetype(fEnds[AIndex] - start));
}

TNoteIdSet::TNoteIdSet(std::vector<int32_t> AIds) {
  if (AIds.empty())
    return;
  const auto [least, most] = std::minmax_element(AIds.begin(), AIds.end());
  const size_t words = *least < 0 ? std::numeric_limits<size_t>::max() : size_t(*most) / 64 + 1;
  if (words > kBitWordsPerId * AIds.size() + kBitWordsFloor) {
    std::sort(AIds.begin(), AIds.end());
    fSorted = std::move(AIds);
    return;
  }
  fBits.assign(words, 0);
  for (const int32_t id : AIds)
    fBits[size_t(id) / 64] |= uint64_t(1) << (size_t(id) % 64);
}

bool TNoteIdSet::Contains(int32_t AId) const {
  if (fBits.empty())
    return std::binary_search(fSorted.begin(), fSorted.end(), AId);
  return AId >= 0 && size_t(AId) / 64 < fBits.size() &&
         (fBits[size_t(AId) / 64] >> (size_t(AId) % 64) & 1) != 0;
}

TNoteTitleScanner::TNoteTitleScanner(TScanDone ADone)
    : fDone(std::move(ADone)), fContext(std::make_unique<QObject>()) {}

TNoteTitleScanner::~TNoteTitleScanner() {
  {
    std::lock_guard guard(fLock);
    fStopping = true;
    fQueue.clear();
    fAbortRunning = true;
  }
  fWake.notify_all();
  if (fThread.joinable())
    fThread.join();
}

void TNoteTitleScanner::CancelLocked(const void *AOwner) {
  std::erase_if(fQueue, [AOwner](const TJob &job) { return job.Owner == AOwner; });
  if (fRunningOwner == AOwner)
    fAbortRunning = true;
}

void TNoteTitleScanner::Scan(const void *AOwner, int32_t ASession, const QString &AKeyword,
                             std::shared_ptr<const TTitleScanNotes> ANotes) {
  {
    std::lock_guard guard(fLock);
    CancelLocked(AOwner);
    fQueue.push_back({AOwner, ASession, AKeyword, std::move(ANotes)});
    if (!fThread.joinable())
      fThread = std::thread([this] { Execute(); });
  }
  fWake.notify_one();
}

void TNoteTitleScanner::Cancel(const void *AOwner) {
  std::lock_guard guard(fLock);
  CancelLocked(AOwner);
}

bool TNoteTitleScanner::TakeJob(TJob &AJob) {
  std::unique_lock lock(fLock);
  fRunningOwner = nullptr;
  fWake.wait(lock, [this] { return fStopping || !fQueue.empty(); });
  if (fStopping)
    return false;
  AJob = std::move(fQueue.front());
  fQueue.pop_front();
  fRunningOwner = AJob.Owner;
  fAbortRunning = false;
  return true;
}

// False when the scan was superseded before its end.
bool TNoteTitleScanner::Match(const TJob &AJob, TTitleScanResult &AResult) {
  AResult.Session = AJob.Session;
  const TTitleScanNotes &notes = *AJob.Notes;
  std::vector<int32_t> others;
  others.reserve(notes.Size());
  const std::u16string folded = FoldUnits(AJob.Keyword);
  for (size_t i = 0; i < notes.Size(); ++i) {
    if (i % kSliceNotes == 0 && fAbortRunning)
      return false;
    if (TitleHolds(notes.Title(i), AJob.Keyword, folded))
      AResult.TitleMatches.push_back(notes.NoteID(i));
    else
      others.push_back(notes.NoteID(i));
  }
  AResult.OtherNotes = TNoteIdSet(std::move(others));
  return !fAbortRunning;
}

void TNoteTitleScanner::Execute() {
  TJob job;
  while (TakeJob(job)) {
    try {
      auto result = std::make_shared<TTitleScanResult>();
      const bool complete = Match(job, *result);
      // This scan reads the copies no more, and the next may be long in
      // coming: its reference goes before the result is handed on.
      job.Notes.reset();
      if (!complete)
        continue;
      QMetaObject::invokeMethod(
          fContext.get(), [this, result] { fDone(*result); }, Qt::QueuedConnection);
    } catch (const std::exception &e) {
      WriteLog(QStringLiteral("quivet.note.titlescan"),
               QStringLiteral("[Execute] session %1 failed: %2")
                   .arg(job.Session)
                   .arg(QString::fromLocal8Bit(e.what())));
    }
  }
}
