// The update manager and its two threads (versionupdate.h).
#include "desktop/versionupdate.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/files/quivet_pathname.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "platform/knownfolders.h"
#include "platform/quivetappcmd.h"
#include "platform/registry.h"
#include "platform/windowregistry.h"
#include "sync/tqvhttp.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kVersionUpdateSource = QStringLiteral("VersionUpdate");
constexpr qint64 kMaxAnswerSize = 1024 * 1024;
// One retry means two requests at most: the announced address and one redirect target.
constexpr int kMaxRedirectRetries = 1;

bool IsHttps(const QString &AUrl) {
  const QUrl url(AUrl, QUrl::StrictMode);
  return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// These statuses send the client to another address. A 304 is not among them, so Fetch reports it
// as an error.
bool IsRedirect(int32_t AStatus) {
  return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
}

} // namespace

// --- the threads -----------------------------------------------------------

TUpdateThread::TUpdateThread(TUpdateManager *AUpdateManager, uint64_t ASerial)
    : TQVBaseThread(AUpdateManager->App()), fUpdateManager(AUpdateManager), fSerial(ASerial) {}

// fStop is the flag the HTTP client was given, so setting it reaches a transfer in flight; the
// base class handles the rest of the request to stop.
void TUpdateThread::NotifyTerminate() {
  fStop = true;
  TQVBaseThread::NotifyTerminate();
}

TCheckUpdateThread::TCheckUpdateThread(TUpdateManager *AUpdateManager, uint64_t ASerial,
                                       std::unique_ptr<TQVHTTP> AHttp, QString AUrl,
                                       QString ARunningVersion, QByteArray APublicKey)
    : TUpdateThread(AUpdateManager, ASerial), fHttp(std::move(AHttp)), fUrl(std::move(AUrl)),
      fRunningVersion(std::move(ARunningVersion)), fPublicKey(std::move(APublicKey)) {}

// The join happens in this destructor, not in a base class, because Execute uses fHttp and the
// other members, which are destroyed as soon as this body ends.
TCheckUpdateThread::~TCheckUpdateThread() {
  NotifyTerminate();
  stopAndJoin();
}

void TCheckUpdateThread::Execute() {
  TUpdateCheckResult result;
  QByteArray body;
  // With redirects off, a redirect arrives as a status other than 200 and ends the check as an
  // error.
  fHttp->SetHandleRedirects(false);
  fHttp->SetStopFlag(&fStop);
  const TQVHttpResult r = fHttp->Get(fUrl, {}, [&](int32_t, const char *AData, size_t ALength) {
    body.append(AData, qsizetype(ALength));
    // Returning false breaks off the transfer. The limit is 1024 * 1024 = 1048576 bytes; a body of
    // exactly that size still passes, and beyond it memory grows by no more than the chunk that
    // crossed the limit.
    return body.size() <= kMaxAnswerSize;
  });
  if (!r.Completed || r.Status != 200) {
    result.Error = r.Completed ? r.StatusLine : r.Error;
  } else if (const std::optional<TUpdateManifest> manifest = ParseUpdateAnswer(body)) {
    result.Answered = true;
    result.Manifest = *manifest;
    // The reason is kept even when the service offers nothing. OnCheckDone logs it only when
    // NeedUpdate was set, so an ordinary "no update" stays out of the log.
    result.Error = JudgeUpdateOffer(*manifest, fRunningVersion, fPublicKey);
    result.IsUpdate = result.Error.isEmpty();
  } else {
    result.Error = QStringLiteral("the answer is not XML");
  }
  TUpdateManager *manager = fUpdateManager;
  // The call holds copies of the serial and the result, not of this, because the thread object may
  // be gone when the UI thread runs it.
  manager->Queue([manager, serial = fSerial, result] { manager->OnCheckDone(serial, result); });
}

// --- the download thread ---------------------------------------------------

TDownloadUpdateThread::TDownloadUpdateThread(TUpdateManager *AUpdateManager, uint64_t ASerial,
                                             std::unique_ptr<TQVHTTP> AHttp,
                                             TUpdateManifest AManifest, int AFile)
    : TUpdateThread(AUpdateManager, ASerial), fHttp(std::move(AHttp)),
      fManifest(std::move(AManifest)), fFile(AFile),
      fDigest(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256)) {}

// Execute closes the descriptor and sets it to -1 when it runs to its end. The close here is for a
// thread that never ran, for example after a failed Start.
TDownloadUpdateThread::~TDownloadUpdateThread() {
  NotifyTerminate();
  stopAndJoin();
  if (fFile >= 0)
    ::close(fFile);
}

int32_t TDownloadUpdateThread::Fetch(const QString &AUrl, QByteArray &ALocation, QString &AError) {
  // The test sits in Fetch and not in the caller, so a redirect's target goes through it as well
  // as the announced address.
  if (!IsHttps(AUrl)) {
    AError = QStringLiteral("the package address is not an https address");
    return 0;
  }
  fHttp->SetHandleRedirects(false);
  fHttp->SetStopFlag(&fStop);
  TUpdateManager *manager = fUpdateManager;
  const TQVHttpResult r =
      fHttp->Get(AUrl, {}, [&](int32_t AStatus, const char *AData, size_t ALength) {
        if (AStatus != 200)
          return true; // the body of a redirect or an error page is not kept
        fReceived += int64_t(ALength);
        // The size is tested before the chunk is written, so the file never grows beyond the
        // announced size, however much the server sends.
        if (fReceived > fManifest.FileSize)
          return false;
        // The digest is built from the same bytes in the same order as the file, which saves
        // reading the file again after the download.
        fDigest->addData(QByteArrayView(AData, qsizetype(ALength)));
        // write may take only part of the chunk, so the loop goes on from the bytes already taken.
        // An interrupted call is repeated; another failure, or a write of nothing, ends the
        // transfer.
        for (size_t done = 0; done < ALength;) {
          const ssize_t w = ::write(fFile, AData + done, ALength - done);
          if (w < 0 && errno == EINTR)
            continue;
          if (w <= 0)
            return false;
          done += size_t(w);
        }
        // Progress is queued only after at least one percent more has arrived, so small chunks do
        // not flood the UI thread. For 50000000 bytes that is a step of 500000. JudgeUpdateOffer
        // has ruled out a size of 0, for which every chunk would report.
        if ((fReceived - fReported) * 100 >= fManifest.FileSize) {
          fReported = fReceived;
          const int64_t received = fReceived;
          manager->Queue([manager, serial = fSerial, received] {
            manager->OnDownloadProgress(serial, received);
          });
        }
        return true;
      });
  ALocation = r.Location;
  // An abort has several causes: a stop, a failed write or too much data. Only the byte count
  // tells the last one apart.
  if (!r.Completed)
    AError = r.Aborted && fReceived > fManifest.FileSize
                 ? QStringLiteral("the package is larger than announced")
                 : r.Error;
  else if (r.Status != 200 && !IsRedirect(r.Status))
    AError = r.StatusLine;
  return r.Completed ? r.Status : 0;
}

void TDownloadUpdateThread::Execute() {
  QString error;
  QByteArray location;
  QString url = fManifest.FileUrl;
  int32_t status = 0;
  for (int tries = 0; tries <= kMaxRedirectRetries; ++tries) {
    status = Fetch(url, location, error);
    if (!IsRedirect(status))
      break;
    // The Location may be relative, so it is resolved against the address just asked; the next
    // Fetch then tests the result for https.
    url = QUrl(url).resolved(QUrl(QString::fromUtf8(location))).toString();
    if (location.isEmpty() || tries == kMaxRedirectRetries)
      error = QStringLiteral("the package address redirects nowhere usable");
  }
  bool ok = error.isEmpty() && status == 200;
  // More bytes than announced already ended the transfer in Fetch, so a difference here means that
  // some are missing.
  if (ok && fReceived != fManifest.FileSize)
    error = QStringLiteral("the package is truncated");
  else if (ok && fDigest->result() != fManifest.FileSha256)
    error = QStringLiteral("the package's digest does not match the signed one");
  // The data is forced to disk before success is reported, because OnDownloadDone then renames the
  // file to its final name. A failing fsync or close may be the first sign of a full or broken
  // disk, so both count as failures.
  ok = ok && error.isEmpty() && ::fsync(fFile) == 0;
  if (::close(fFile) != 0)
    ok = false;
  // The destructor closes the descriptor if it is not negative; without this it would close the
  // same number twice, and that number may belong to another file by then.
  fFile = -1;
  if (!ok && error.isEmpty())
    error = QStringLiteral("the package could not be written");
  TUpdateManager *manager = fUpdateManager;
  manager->Queue(
      [manager, serial = fSerial, ok, error] { manager->OnDownloadDone(serial, ok, error); });
}

// --- the manager -----------------------------------------------------------

TUpdateManager::TUpdateManager(TQVBaseApp *App) : TQVBaseAppUpdateMgr(App) {
  fUpdateSite =
      qvplatform::Registry()
          .read(QStringLiteral("Software\\Quivet\\Service\\"), QStringLiteral("UpdateSite"))
          .value_or(QStringLiteral("update.quivet.example"));
}

TUpdateManager::~TUpdateManager() {
  // CheckInUpdateInfo clears the pointer it is given, so it gets a local copy. It joins the
  // threads while the manager they point to is still whole. Without a record there are no threads
  // to end.
  PUpdateInfo info = fUpdateInfo2.get();
  CheckInUpdateInfo(info);
}

void TUpdateManager::SetUpdateInfo(PUpdateInfo AValue) {
  // Resetting the unique_ptr to the pointer it already holds would delete the record and keep a
  // dangling address.
  if (AValue == fUpdateInfo2.get())
    return;
  // The threads end before the old record is freed, since EndThreads still clears the thread
  // pointers in it. Their queued results then match no thread and are dropped.
  EndThreads();
  fUpdateInfo2.reset(AValue);
}

// The first call makes the record and later calls return the same one. The two automatic settings
// are copied only when it is made, so a later change of the settings does not reach an existing
// record.
PUpdateInfo TUpdateManager::CheckOutUpdateInfo() {
  if (!fUpdateInfo2) {
    fUpdateInfo2 = std::make_unique<TUpdateInfo>();
    fUpdateInfo2->IsAutoDownloadUpdate = fApp->SystemSettings().IsAutoDownloadUpdate;
    fUpdateInfo2->IsAutoInstallUpdate = fApp->SystemSettings().IsAutoInstallUpdate;
  }
  return fUpdateInfo2.get();
}

// Frees the record and clears the caller's pointer. A pointer that is null or not the current
// record is left as it is, and nothing stops.
void TUpdateManager::CheckInUpdateInfo(PUpdateInfo &AUpdateInfo) {
  if (!AUpdateInfo || !IsCurrent(AUpdateInfo))
    return;
  EndThreads();
  fUpdateInfo2.reset();
  fManifest = TUpdateManifest();
  AUpdateInfo = nullptr;
}

bool TUpdateManager::IsCurrent(PUpdateInfo AUpdateInfo) const {
  return AUpdateInfo && AUpdateInfo == fUpdateInfo2.get();
}

void TUpdateManager::CheckUpdate(PUpdateInfo AUpdateInfo) {
  StartCheckUpdate(AUpdateInfo);
}

void TUpdateManager::StartCheckUpdate(PUpdateInfo AUpdateInfo) {
  if (!IsCurrent(AUpdateInfo))
    return;
  // One check runs at a time. A second request during it only tells the form the current state
  // again, unless the record was set back to none.
  if (fCheckThread) {
    if (AUpdateInfo->UpdateStep != up_check_none)
      Notify(0);
    return;
  }
  if (fPublicKey.isEmpty()) {
    Log(QStringLiteral("[TUpdateManager.CheckUpdateInfo] updates are off: this build trusts no "
                       "update key"));
    AUpdateInfo->UpdateStep = up_check_error;
    Notify(0);
    return;
  }
  const QString running = RunningVersion();
  // Each thread gets a fresh serial, shared by checks and downloads, so a late call from an
  // earlier thread cannot match this one.
  fCheckThread = std::make_unique<TCheckUpdateThread>(
      this, ++fLastSerial, CreateHttpClient(fApp, true), CheckUrl(running), running, fPublicKey);
  AUpdateInfo->CheckUpdateThread = fCheckThread.get();
  // The record is filled before Start. The result cannot overtake this, because it comes through a
  // queued call that runs only after this function has returned to the event loop.
  AUpdateInfo->UpdateStep = up_check_ing;
  AUpdateInfo->version.clear();
  AUpdateInfo->IsHasUpdate = false;
  AUpdateInfo->downloadUrl.clear();
  Notify(0);
  if (!fCheckThread->Start()) {
    fCheckThread.reset();
    AUpdateInfo->CheckUpdateThread = nullptr;
    AUpdateInfo->UpdateStep = up_check_error;
    Notify(0);
  }
}

void TUpdateManager::OnCheckDone(uint64_t ASerial, const TUpdateCheckResult &AResult) {
  if (!Names(fCheckThread, ASerial))
    return;
  // The result is queued as the last step of Execute, so this wait is short. AResult lives in the
  // queued call and not in the thread, and stays valid after the reset.
  fCheckThread->WaitFor();
  fCheckThread.reset();
  // The record exists here: each place that replaces or frees it ends the threads first, and the
  // serial test above would then have returned.
  TUpdateInfo &info = *fUpdateInfo2;
  info.CheckUpdateThread = nullptr;
  if (!AResult.Answered) {
    Log(QStringLiteral("[TUpdateManager.CheckUpdateInfo] ") + AResult.Error);
    info.UpdateStep = up_check_error;
    Notify(0);
    return;
  }
  info.UpdateStep = up_check_end;
  info.IsHasUpdate = AResult.IsUpdate;
  info.newFeatures = AResult.Manifest.Note;
  if (!AResult.IsUpdate) {
    if (AResult.Manifest.NeedUpdate)
      Log(QStringLiteral("[TUpdateManager.CheckUpdateInfo] offer refused: ") + AResult.Error);
    Notify(0);
    return;
  }
  // Only an offer that passed all checks is kept here. StartDownloadUpdate and InstallUpdate take
  // the size and digest from this copy, not from the record.
  fManifest = AResult.Manifest;
  info.version = fManifest.Version;
  info.downloadUrl = fManifest.FileUrl;
  Notify(0);
  // An ignored version stays visible in the record as an available update, but it is neither
  // downloaded nor announced.
  if (info.version == fApp->SystemSettings().IgnoreUpdateVersion)
    return;
  if (info.IsAutoDownloadUpdate)
    StartDownloadUpdate(&info);
  else
    fApp->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_UpdateReady, 11);
}

void TUpdateManager::StartDownloadUpdate(PUpdateInfo AUpdateInfo) {
  if (!IsCurrent(AUpdateInfo) || !AUpdateInfo->IsHasUpdate || fManifest.Version.isEmpty())
    return;
  // A download that was not asked to end goes on, and this call changes nothing.
  if (fDownloadThread && !fDownloadThread->Terminated())
    return;
  // The earlier thread must be joined before the file is removed and made again, or it could still
  // be writing. Its late OnDownloadDone no longer matches a serial, so it cannot delete the new
  // file.
  EndDownloadThread();
  const QString temp = GetUpdateTempFileName();
  QFile::remove(temp);
  // O_EXCL makes the open fail if the name exists again after the removal, even as a symbolic
  // link, so the download always starts in a new file. Mode 0600 keeps it to the owner. An empty
  // name means there is no usable folder and takes the error path below.
  const int fd = temp.isEmpty() ? -1
                                : ::open(QFile::encodeName(temp).constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  AUpdateInfo->UpdateStep = up_update_downloading;
  AUpdateInfo->progress = 0;
  AUpdateInfo->progressMax = fManifest.FileSize;
  if (fd < 0) {
    Log(QStringLiteral("[TUpdateManager.DownloadUpdate] cannot make ") + temp);
    AUpdateInfo->UpdateStep = up_update_downloaderror;
    Notify(0);
    return;
  }
  // From here the thread owns the descriptor. If Start fails, EndDownloadThread destroys the
  // thread and so closes it.
  fDownloadThread = std::make_unique<TDownloadUpdateThread>(
      this, ++fLastSerial, CreateHttpClient(fApp, true), fManifest, fd);
  AUpdateInfo->DownloadUpdateThread = fDownloadThread.get();
  Notify(11);
  if (!fDownloadThread->Start()) {
    EndDownloadThread();
    AUpdateInfo->UpdateStep = up_update_downloaderror;
    Notify(0);
  }
}

void TUpdateManager::StopDownload(PUpdateInfo AUpdateInfo) {
  if (!IsCurrent(AUpdateInfo) || !fDownloadThread)
    return;
  // The thread ends by itself and reports a failed transfer; it keeps its
  // place until then (invariant 2).
  fDownloadThread->NotifyTerminate();
}

void TUpdateManager::OnDownloadProgress(uint64_t ASerial, int64_t AReceived) {
  if (!Names(fDownloadThread, ASerial))
    return;
  fUpdateInfo2->progress = AReceived;
  Notify(12);
}

void TUpdateManager::OnDownloadDone(uint64_t ASerial, bool AOk, const QString &AError) {
  if (!Names(fDownloadThread, ASerial))
    return;
  // The thread closed its file before it queued this call, so the rename below works on a finished
  // file.
  EndDownloadThread();
  TUpdateInfo &info = *fUpdateInfo2;
  const QString temp = GetUpdateTempFileName();
  const QString ready = GetUpdateSetupFileName();
  // Both names lie in the same folder, so the rename is one atomic step that replaces an older
  // package. A file under the final name has therefore passed the size and digest tests.
  if (AOk &&
      ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(ready).constData()) == 0) {
    info.UpdateStep = up_update_download_waitinstall;
    Notify(13);
    if (info.IsAutoDownloadUpdate)
      fApp->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_UpdateReady, 11);
    return;
  }
  Log(QStringLiteral("[TUpdateManager.DownloadUpdate] ") +
      (AError.isEmpty() ? QStringLiteral("cannot keep the package") : AError));
  QFile::remove(temp);
  info.UpdateStep = up_update_downloaderror;
  Notify(0);
}

void TUpdateManager::InstallUpdate(PUpdateInfo AUpdateInfo) {
  if (!IsCurrent(AUpdateInfo))
    return;
  const QString package = GetUpdateSetupFileName();
  QFile file(package);
  // The package may have lain on disk for a while, so it is read and hashed again. The tests run
  // from cheap to costly: the step, opening, the size, then the digest. A read error makes addData
  // return false and counts as a mismatch.
  const bool verified = AUpdateInfo->UpdateStep == up_update_download_waitinstall &&
                        file.open(QIODevice::ReadOnly) && file.size() == fManifest.FileSize &&
                        [&file, this] {
                          QCryptographicHash digest(QCryptographicHash::Sha256);
                          return digest.addData(&file) && digest.result() == fManifest.FileSha256;
                        }();
  file.close();
  if (!verified) {
    QFile::remove(package);
    // Without a verified package the process starts over: the record goes back to its initial
    // state and the service is asked again.
    ClearUpdateInfo(*AUpdateInfo);
    CheckUpdate(AUpdateInfo);
    return;
  }
  QString error;
  const QString folder = ProgramFolder();
  // The record and the package are given up only after the switch succeeded. On failure the
  // running program stays open and the form is told.
  if (!SwitchProgramFolder(package, folder, QString::fromLatin1(ProgramFileName), error,
                           fSwitchStepHook)) {
    Log(QStringLiteral("[TUpdateManager.InstallUpdate] ") + error);
    AUpdateInfo->UpdateStep = up_update_downloaderror;
    Notify(0);
    return;
  }
  // This frees the record and clears only the local pointer, so the caller must not use its own
  // pointer after a successful install. The paths needed below are separate copies.
  CheckInUpdateInfo(AUpdateInfo);
  QFile::remove(package);
  if (RunSetupFile(folder))
    fApp->ExitAppEvent(nullptr);
}

bool TUpdateManager::RunSetupFile(const QString &AProgramFolder) {
  const QString program =
      IncludeTrailingSlash(AProgramFolder) + QString::fromLatin1(ProgramFileName);
  // The new program is started detached, so it goes on running when this process ends.
  if (QProcess::startDetached(program, {}, AProgramFolder))
    return true;
  Log(QStringLiteral("TUpdateManager.RunSetupFile:") + program);
  return false;
}

QString TUpdateManager::CheckUrl(const QString &ARunningVersion) const {
  // The scheme of the other service addresses, so a local service's plain
  // http setting reaches its update answer too.
  const QString proto =
      fApp && fApp->Net() ? fApp->Net()->DefApiProto() : QStringLiteral("https://");
  QUrl url(proto + fUpdateSite + QStringLiteral("/ClientUpdate.ashx"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("ClientType"), QStringLiteral("desktop"));
  query.addQueryItem(QStringLiteral("CurrentVersion"),
                     QString::fromLatin1(QUrl::toPercentEncoding(ARunningVersion)));
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded);
}

QString TUpdateManager::GetUpdateTempFileName() const {
  const QString root = fApp->Path() ? fApp->Path()->V90AppDataRootPath() : QString();
  // An empty name tells the callers that there is no data root or that the private folder could
  // not be made.
  if (root.isEmpty())
    return {};
  const QString folder = IncludeTrailingSlash(root) + QStringLiteral("AppData/Update/");
  if (!qvplatform::KnownFolders::ensurePrivateDir(folder))
    return {};
  return folder + QStringLiteral("Update_") +
         QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".tmp");
}

QString TUpdateManager::GetUpdateSetupFileName() const {
  QString name = GetUpdateTempFileName();
  // The last four characters are the ".tmp" of the download name, so both files differ only in
  // their ending. An empty name stays empty.
  if (!name.isEmpty())
    name.replace(name.size() - 4, 4, QStringLiteral(".pkg"));
  return name;
}

QString TUpdateManager::ProgramFolder() const {
  return fProgramFolder.isEmpty() ? TQVBaseAppPath::ExeFolder() : fProgramFolder;
}

QString TUpdateManager::RunningVersion() {
  const QString version = fApp->ProductVersion();
  // JudgeUpdateOffer skips its comparison when the running version is not a version text. The
  // fallback keeps that comparison in force: an offer must then be newer than 1.0.0.0.
  return IsVersionText(version) ? version : QStringLiteral("1.0.0.0");
}

void TUpdateManager::Queue(std::function<void()> ACall) {
  // The call runs in the thread that fContext belongs to, the one that made the manager. Even when
  // queued from that same thread it waits for the event loop.
  QMetaObject::invokeMethod(&fContext, std::move(ACall), Qt::QueuedConnection);
}

void TUpdateManager::Notify(int32_t AWParam) {
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  // The form gets a posted message and reads the details from the record. Without a form or a
  // registry the notice is dropped, but the record is already up to date.
  if (fUpdateForm && windows)
    windows->postMessage(fUpdateForm->Handle(), {QuivetUpdateFormNotify, AWParam, 0, {}});
}

void TUpdateManager::Log(const QString &AText) {
  fApp->QVLog(kVersionUpdateSource, AText, true, 0);
}

void TUpdateManager::EndDownloadThread() {
  if (!fDownloadThread)
    return;
  // The stop request comes before the wait, since otherwise the UI thread would be blocked until
  // the whole package had arrived.
  fDownloadThread->NotifyTerminate();
  fDownloadThread->WaitFor();
  fDownloadThread.reset();
  if (fUpdateInfo2)
    fUpdateInfo2->DownloadUpdateThread = nullptr;
}

// Callers use this before they free or replace the record. Afterwards neither thread exists, and
// results already queued fail the serial test.
void TUpdateManager::EndThreads() {
  EndDownloadThread();
  if (fCheckThread) {
    fCheckThread->NotifyTerminate();
    fCheckThread->WaitFor();
    fCheckThread.reset();
    if (fUpdateInfo2)
      fUpdateInfo2->CheckUpdateThread = nullptr;
  }
}
