// The application's update manager base, and the update state record.
//
// The concrete manager checks for, downloads and installs new versions on
// threads of its own and tells the open update window (UpdateForm) about
// progress.  The window clears UpdateForm when it is destroyed.  Callers
// check the state record out (CheckOutUpdateInfo) and back in.
#pragma once

#include <QString>

#include <cstdint>

class TQVBaseApp;
class TQVBaseThread;
class TfrmAppBaseForm;

enum TUpdateStep : uint8_t {
  up_check_none,
  up_check_ing,
  up_check_end,
  up_check_error,
  up_update_downloading,
  up_update_downloaderror,
  up_update_download_waitinstall,
  up_update_installing
};

struct TUpdateInfo {
  bool IsHasUpdate = false;
  bool IsAutoDownloadUpdate = false;
  bool IsAutoInstallUpdate = false;
  bool IsCancelDownloadUpdate = false;
  TUpdateStep UpdateStep = up_check_none;
  TUpdateStep UpdateUIStep = up_check_none;
  uint8_t FailRetryCounter = 0;
  int64_t progressMax = 0; // bytes
  int64_t progress = 0;    // bytes
  QString downloadUrl;
  QString redirect;
  QString version;
  QString newFeatures;
  QString LastLocation;
  TQVBaseThread *CheckUpdateThread = nullptr;
  TQVBaseThread *DownloadUpdateThread = nullptr;
};
using PUpdateInfo = TUpdateInfo *;

// Resets the check result and the download progress; keeps the user's
// choices (IsAutoDownloadUpdate, IsAutoInstallUpdate, IsCancelDownloadUpdate),
// UpdateUIStep, FailRetryCounter and the thread links.
void ClearUpdateInfo(TUpdateInfo &Info);

class TQVBaseAppUpdateMgr {
public:
  explicit TQVBaseAppUpdateMgr(TQVBaseApp *App) : fApp(App) {}
  virtual ~TQVBaseAppUpdateMgr() = default;
  TQVBaseAppUpdateMgr(const TQVBaseAppUpdateMgr &) = delete;
  TQVBaseAppUpdateMgr &operator=(const TQVBaseAppUpdateMgr &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TfrmAppBaseForm *UpdateForm() const { return fUpdateForm; }
  void SetUpdateForm(TfrmAppBaseForm *AValue) { fUpdateForm = AValue; }
  PUpdateInfo UpdateInfo() { return GetUpdateInfo(); }

  virtual PUpdateInfo GetUpdateInfo() { return nullptr; }
  virtual void SetUpdateInfo(PUpdateInfo /*AValue*/) {}
  virtual void CheckUpdate(PUpdateInfo /*AUpdateInfo*/) {}
  virtual void StartDownloadUpdate(PUpdateInfo /*AUpdateInfo*/) {}
  virtual void StopDownload(PUpdateInfo /*AUpdateInfo*/) {}
  virtual void InstallUpdate(PUpdateInfo /*AUpdateInfo*/) {}
  virtual PUpdateInfo CheckOutUpdateInfo() { return nullptr; }
  virtual void CheckInUpdateInfo(PUpdateInfo & /*AUpdateInfo*/) {}
  // True when this build takes no updates at all: its checks fail at once
  // without asking anyone, and the dialog says so instead of blaming the
  // network.
  virtual bool IsUpdateOff() const { return false; }

protected:
  TQVBaseApp *fApp;
  TfrmAppBaseForm *fUpdateForm = nullptr;
};
