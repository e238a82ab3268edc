// The update manager: asks the update service for a newer version,
// downloads its package and switches the program to it.
//
// State of the record (TUpdateInfo.UpdateStep) and the function that makes
// each move:
//
//   none --StartCheckUpdate--> check_ing --OnCheckDone--> check_end | check_error
//   check_end --StartDownloadUpdate--> downloading
//   downloading --OnDownloadDone--> download_waitinstall | downloaderror
//   download_waitinstall --InstallUpdate--> (program switched, restarted)
//   any --ClearUpdateInfo--> none
//
// Invariants:
//   1. One writer: the record and the manager's fields change only on the UI
//      thread.  The two threads work on copies (address, running version,
//      expected digest) and hand their results back through queued calls,
//      which a thread's record no longer names are dropped.
//   2. The manager owns its threads and joins them; a stopped download keeps
//      its place in the record until it has ended, and a new download joins
//      it first, so two threads never write the same file.
//   3. The answer and the package come over https only (redirects included)
//      with the certificate checks of the HTTP client; an offer is an update
//      only when its signature verifies against the built-in key and it is
//      newer than the running version (updatemanifest.h).  A build without
//      a key asks nothing: its check ends at once, saying updates are off.
//   4. The download is a success only with status 200, exactly the signed
//      size and the signed SHA-256; otherwise its file is deleted.  It lands
//      in "AppData/Update/" of the data root (0700), under a name made here;
//      the version text is never part of a path.
//   5. Installing re-checks the package's digest and switches the program
//      folder atomically (programswitch.h); the new program is started only
//      after that succeeded, and the client ends only when it started.
#pragma once

#include "base/bases/tqvbaseappupdatemgr.h"
#include "base/model/tqvbasethread.h"
#include "desktop/programswitch.h"
#include "desktop/updatemanifest.h"
#include "sync/tqvhttp.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TUpdateManager;

// The outcome of a check, handed to the UI thread.
struct TUpdateCheckResult {
  bool Answered = false; // the service answered 200 with XML
  QString Error;         // why the answer is not usable (logged)
  TUpdateManifest Manifest;
  bool IsUpdate = false; // the offer passed JudgeUpdateOffer
};

// What the two threads share: the manager, a serial number that names the
// thread in its queued calls (an address may be reused), and the stop flag
// of the transfer in flight.
class TUpdateThread : public TQVBaseThread {
public:
  TUpdateThread(TUpdateManager *AUpdateManager, uint64_t ASerial);
  uint64_t Serial() const { return fSerial; }
  void NotifyTerminate() override;

protected:
  TUpdateManager *fUpdateManager;
  const uint64_t fSerial;
  std::atomic<bool> fStop{false};
};

class TCheckUpdateThread : public TUpdateThread {
public:
  // AHttp is made on the UI thread (it reads the proxy settings there).
  TCheckUpdateThread(TUpdateManager *AUpdateManager, uint64_t ASerial,
                     std::unique_ptr<TQVHTTP> AHttp, QString AUrl, QString ARunningVersion,
                     QByteArray APublicKey);
  ~TCheckUpdateThread() override;

protected:
  void Execute() override;

private:
  std::unique_ptr<TQVHTTP> fHttp;
  QString fUrl;
  QString fRunningVersion;
  QByteArray fPublicKey;
};

class TDownloadUpdateThread : public TUpdateThread {
public:
  // Writes into AFile (an open descriptor it then owns); AHttp as above.
  TDownloadUpdateThread(TUpdateManager *AUpdateManager, uint64_t ASerial,
                        std::unique_ptr<TQVHTTP> AHttp, TUpdateManifest AManifest, int AFile);
  ~TDownloadUpdateThread() override;

protected:
  void Execute() override;

private:
  // One GET of AUrl into the file; the status, or 0 after a transport
  // error; ALocation gets a redirect's destination.
  int32_t Fetch(const QString &AUrl, QByteArray &ALocation, QString &AError);

  std::unique_ptr<TQVHTTP> fHttp;
  TUpdateManifest fManifest;
  int fFile;
  int64_t fReceived = 0;
  int64_t fReported = 0;
  std::unique_ptr<class QCryptographicHash> fDigest;
};

class TUpdateManager : public TQVBaseAppUpdateMgr {
public:
  static constexpr const char *ProgramFileName = "quivet";

  explicit TUpdateManager(TQVBaseApp *App);
  ~TUpdateManager() override;

  PUpdateInfo GetUpdateInfo() override { return fUpdateInfo2.get(); }
  // Takes over the record (the manager owns at most one).
  void SetUpdateInfo(PUpdateInfo AValue) override;
  void CheckUpdate(PUpdateInfo AUpdateInfo) override;
  void StartDownloadUpdate(PUpdateInfo AUpdateInfo) override;
  void StopDownload(PUpdateInfo AUpdateInfo) override;
  void InstallUpdate(PUpdateInfo AUpdateInfo) override;
  PUpdateInfo CheckOutUpdateInfo() override;
  void CheckInUpdateInfo(PUpdateInfo &AUpdateInfo) override;
  bool IsUpdateOff() const override { return fPublicKey.isEmpty(); }

  // The address of the answer: the service scheme (ApiProto) + the update
  // host (registry value UpdateSite of "Software\Quivet\Service\", which the
  // local note service's client settings write) + the answer's path and query.
  QString CheckUrl(const QString &ARunningVersion) const;
  // The download file and the verified package (invariant 4).
  QString GetUpdateTempFileName() const;
  QString GetUpdateSetupFileName() const;
  // The folder the update replaces: the executable's folder unless set.
  QString ProgramFolder() const;
  void SetProgramFolder(const QString &AValue) { fProgramFolder = AValue; }
  void SetSwitchStepHook(TSwitchStepHook AValue) { fSwitchStepHook = std::move(AValue); }
  // The key offers must be signed with: the built-in one unless set; empty
  // (updates are off) when the build was given none.
  void SetPublicKey(QByteArray AValue) { fPublicKey = std::move(AValue); }

  // Starts the program of the switched folder; true when it started.
  bool RunSetupFile(const QString &AProgramFolder);

private:
  friend class TCheckUpdateThread;
  friend class TDownloadUpdateThread;

  template <class T> static bool Names(const std::unique_ptr<T> &AThread, uint64_t ASerial) {
    return AThread && AThread->Serial() == ASerial;
  }

  void StartCheckUpdate(PUpdateInfo AUpdateInfo);
  QString RunningVersion();
  // Runs ACall on the UI thread later; dropped when the manager is gone.
  void Queue(std::function<void()> ACall);
  void OnCheckDone(uint64_t ASerial, const TUpdateCheckResult &AResult);
  void OnDownloadProgress(uint64_t ASerial, int64_t AReceived);
  void OnDownloadDone(uint64_t ASerial, bool AOk, const QString &AError);
  void Notify(int32_t AWParam);
  void Log(const QString &AText);
  bool IsCurrent(PUpdateInfo AUpdateInfo) const;
  // Stops and joins the record's threads (invariant 2).
  void EndThreads();
  void EndDownloadThread();

  std::unique_ptr<TUpdateInfo> fUpdateInfo2;
  std::unique_ptr<TCheckUpdateThread> fCheckThread;
  std::unique_ptr<TDownloadUpdateThread> fDownloadThread;
  TUpdateManifest fManifest; // the offer of the record's last good check
  QString fProgramFolder;
  QString fUpdateSite;
  TSwitchStepHook fSwitchStepHook;
  QByteArray fPublicKey = UpdatePublicKey();
  uint64_t fLastSerial = 0;
  QObject fContext; // receiver of the queued calls; its end drops them
};
