#include "base/bases/tqvbaseapp.h"

#include "base/bases/tfrmappbaseform.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/zrlogutils.h"
#include "platform/tickclock.h"

TQVBaseApp::TQVBaseApp()
    : fPath(std::make_unique<TQVAppPath>([this] { return GetProductVersion(); },
                                         &fBaseAppData.SystemSetting)) {
  fBaseAppData.App = this;
  fBaseAppData.Path = fPath.get();
  fBaseAppData.SystemSetting.IsAutoDownloadUpdate = true;
  fBaseAppData.SystemSetting.IsAutoInstallUpdate = false;
}

TQVBaseApp::~TQVBaseApp() {
  fHint.clear();
  ClearAppData();
  fBaseAppData.Path = nullptr;
}

void TQVBaseApp::ClearAppData() {
  fBaseAppData.NoteUserAgent.clear();
  fBaseAppData.LocalMachineID.clear();
  fBaseAppData.SystemSetting = TSystemSettings{};
}

PNormalTimerTask TQVBaseApp::AddTimerTask(int32_t AInterval, const QString &ADebugHint) {
  (void)AInterval;
  (void)ADebugHint;
  return nullptr;
}

void TQVBaseApp::AutoCloseFormTimerProc(PNormalTimerTask ATimerTask) {
  if (!ATimerTask)
    return;
  ATimerTask->IsLoop = false;
  ATimerTask->ActiveStatus = TimerTaskFinished;
  TfrmAppBaseForm *form = ATimerTask->CloseFormParam;
  ATimerTask->CloseFormParam = nullptr;
  try {
    if (form)
      form->CloseForm(nullptr);
  } catch (...) {
    // A window that fails to close stays as it is; the task is over anyway.
  }
  try {
    ATimerTask->DisposeParam.reset();
  } catch (...) {
    // Nothing more can be done with an object whose destruction failed.
  }
}

void TQVBaseApp::PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) {
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  if (!windows)
    return;
  qvplatform::WindowMessage message;
  message.msg = Msg;
  message.wParam = wParam;
  message.lParam = lParam;
  windows->postMessage(fBaseAppData.CommandWindow, std::move(message));
}

void TQVBaseApp::QVLog(const QString &ASourceFileName, const QString &AMsg, bool AIsLogOnRelease,
                       int32_t AMsgFlag) {
  (void)AMsgFlag;
  if (!AIsLogOnRelease)
    return;
  TLogFile &log = DefaultLogFile();
  log.LastLogTick.store(qvplatform::TickClock().now());
  // The name is read once: each read takes the log's lock, which every
  // thread's lines contend for during a sync.
  bool named = !log.FileName().isEmpty();
  if (!named && fBaseAppData.Path) {
    log.SetFileName(fBaseAppData.Path->AppV9LogFilename());
    named = !log.FileName().isEmpty();
  }
  if (named)
    WriteLog(ASourceFileName, AMsg, &log);
}
