// Title matching off the UI thread; design in quivet_titlescan.h.
#include "base/store/quivet_titlescan.h"

#include "base/settings/zrlogutils.h"

#include <algorithm>
#include <exception>

namespace {

// Titles compared between two looks at the abort flag: small enough that a
// superseded scan stops within a fraction of a millisecond.
constexpr size_t kSliceNotes = 1024;

} // namespace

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
                             std::vector<TTitleScanNote> ANotes) {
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
  AResult.OtherNotes.reserve(AJob.Notes.size());
  for (size_t i = 0; i < AJob.Notes.size(); ++i) {
    if (i % kSliceNotes == 0 && fAbortRunning)
      return false;
    const TTitleScanNote &note = AJob.Notes[i];
    if (note.Title.contains(AJob.Keyword, Qt::CaseInsensitive))
      AResult.TitleMatches.push_back(note.NoteID);
    else
      AResult.OtherNotes.push_back(note.NoteID);
  }
  std::sort(AResult.OtherNotes.begin(), AResult.OtherNotes.end());
  return !fAbortRunning;
}

void TNoteTitleScanner::Execute() {
  TJob job;
  while (TakeJob(job)) {
    try {
      auto result = std::make_shared<TTitleScanResult>();
      const bool complete = Match(job, *result);
      // Nothing reads the copies again, and the next scan may be long in
      // coming: they go before the result is handed on, not with the next job.
      job.Notes = {};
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
