// A stand-in for the client's command window, on the client's window class,
// served by its own thread as the real client's window is served by its own
// process: it answers the sign-in state, takes a sign-in answer (and is then
// signed in) and queues files.
#pragma once

#include "notepad/tqvnotepadapp.h"

#include "platform/ipcendpoint.h"
#include "platform/quivetappcmd.h"

#include <QFile>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

class FakeClient {
public:
  // AState: the sign-in state it answers.  With AStartedFile the window
  // opens only once that file exists: the client process the file's writer
  // stands for has started.
  explicit FakeClient(int AState, const QString &AStartedFile = {}) : fState(AState) {
    fThread.start();
    fContext.moveToThread(&fThread);
    QMetaObject::invokeMethod(
        &fContext,
        [this, AStartedFile] {
          if (AStartedFile.isEmpty()) {
            Listen();
            return;
          }
          auto *poll = new QTimer(&fContext);
          QObject::connect(poll, &QTimer::timeout, &fContext, [this, poll, AStartedFile] {
            if (QFile::exists(AStartedFile)) {
              poll->stop();
              Listen();
            }
          });
          poll->start(10);
        },
        Qt::BlockingQueuedConnection);
  }
  ~FakeClient() {
    QMetaObject::invokeMethod(
        &fContext, [this] { fEndpoint.reset(); }, Qt::BlockingQueuedConnection);
    fThread.quit();
    fThread.wait();
  }
  bool IsListening() const { return fListening; }

  // Each message as "code" or "code:text".
  QStringList Messages() const {
    std::lock_guard lock(fLock);
    return fMessages;
  }

private:
  void Listen() {
    fEndpoint = qvplatform::IpcEndpoint::create(
        qvplatform::kQuivetApplicationClass,
        {{qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_QueryLoginState, 0},
         {qvplatform::WM_COPYDATA, qvplatform::QuivetAppData_NotepadFile, 4096},
         {qvplatform::WM_COPYDATA, qvplatform::QuivetAppData_LoginJson, 4096}},
        [this](const qvplatform::IpcMessage &AMessage) { return Handle(AMessage); });
    fListening = fEndpoint != nullptr;
  }
  int64_t Handle(const qvplatform::IpcMessage &AMessage) {
    std::lock_guard lock(fLock);
    QString entry = QString::number(AMessage.code);
    if (AMessage.msg == qvplatform::WM_COPYDATA)
      entry += ":" + QString::fromUtf8(AMessage.bytes.left(AMessage.bytes.size() - 2));
    fMessages << entry;
    if (AMessage.code == qvplatform::QuivetAppCmd_QueryLoginState)
      return fState;
    if (AMessage.code == qvplatform::QuivetAppData_LoginJson)
      fState = TQVNotepadApp::kLoginStateSignedIn;
    return 1;
  }

  mutable std::mutex fLock;
  QStringList fMessages;
  std::atomic<int> fState;
  QThread fThread;
  QObject fContext;
  std::unique_ptr<qvplatform::IpcEndpoint> fEndpoint;
  std::atomic<bool> fListening{false};
};
