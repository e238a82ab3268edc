// Scheme handler objects: serving a private URL scheme to the browser.
//
// The browser asks the registered factory for one handler per request and
// drives it through four steps:
//
//   ProcessRequest --(handler calls HeadersAvailable)--> GetResponseHeaders
//        |                                                      |
//        | false: the request fails                             v
//        '-------------------------------------------> ReadResponse ... (until
//                                                       the announced length,
//                                                       0 bytes or false)
//   Cancel may come at any time, on any thread.
//
// With SyncMainThread the three data steps run on the UI thread through the
// UI dispatcher (the browser's thread waits until each has run; on the UI
// thread a step runs at once), so a handler may use main-thread state.
// Cancel always runs on the caller's thread and only sets Cancelled, which is
// atomic for that reason.  An exception of a step fails it: process and read
// answer false, the header step writes nothing back.
//
// CefRunSchemeRequest is the browser's side of the steps, shared by the
// backends, so every engine drives handlers the same way.
#pragma once

#include "ui/editor/chrome/cefobjects.h"

#include <atomic>
#include <functional>

class TCefSchemeHandlerOwn : public ICefBase {
public:
  TCefSchemeHandlerOwn(bool SyncMainThread, const QString &scheme,
                       const CefRef<ICefBrowser> &browser, const CefRef<ICefRequest> &request,
                       TCefBaseApp *App);

  bool Cancelled() const { return fCancelled.load(); }
  const QString &Scheme() const { return fScheme; }
  const CefRef<ICefBrowser> &Browser() const { return fBrowser; }
  const CefRef<ICefRequest> &Request() const { return fRequest; }
  bool SyncMainThread() const { return fSyncMainThread; }
  TCefBaseApp *App() const { return fCefApp; }

  // The browser's entry points: each runs its step where SyncMainThread says.
  bool CallProcessRequest(const CefRef<ICefRequest> &request,
                          const CefRef<ICefSchemeHandlerCallback> &callback);
  // responseLength starts as the browser's value; the main-thread form
  // reports 0 when the handler sets none.  redirectUrl is set only when the
  // handler gives one.
  void CallGetResponseHeaders(const CefRef<ICefResponse> &response, int64_t &responseLength,
                              QString &redirectUrl);
  bool CallReadResponse(void *dataOut, int bytesToRead, int &bytesRead,
                        const CefRef<ICefSchemeHandlerCallback> &callback);
  void CallCancel();

protected:
  virtual bool ProcessRequest(const CefRef<ICefRequest> &request,
                              const CefRef<ICefSchemeHandlerCallback> &callback) {
    (void)request, (void)callback;
    return false;
  }
  virtual void GetResponseHeaders(const CefRef<ICefResponse> &response, int64_t &responseLength,
                                  QString &redirectUrl) {
    (void)response, (void)responseLength, (void)redirectUrl;
  }
  virtual bool ReadResponse(void *dataOut, int bytesToRead, int &bytesRead,
                            const CefRef<ICefSchemeHandlerCallback> &callback) {
    (void)dataOut, (void)bytesToRead, (void)bytesRead, (void)callback;
    return false;
  }
  virtual void Cancel() { fCancelled = true; }

private:
  // Runs step on the UI thread when SyncMainThread, else here; false when
  // it threw or could not run.
  bool RunStep(const std::function<void()> &step);

  std::atomic<bool> fCancelled{false};
  bool fSyncMainThread;
  QString fScheme;
  CefRef<ICefBrowser> fBrowser;
  CefRef<ICefRequest> fRequest;
  TCefBaseApp *fCefApp;
};

// The class reference of the library: makes one handler of a class.
using TCefSchemeHandlerClass = std::function<CefRef<TCefSchemeHandlerOwn>(
    bool SyncMainThread, const QString &scheme, const CefRef<ICefBrowser> &browser,
    const CefRef<ICefRequest> &request, TCefBaseApp *App)>;

template <class T> TCefSchemeHandlerClass CefSchemeHandlerClassOf() {
  return [](bool sync, const QString &scheme, const CefRef<ICefBrowser> &browser,
            const CefRef<ICefRequest> &request, TCefBaseApp *App) {
    return CefRef<TCefSchemeHandlerOwn>(new T(sync, scheme, browser, request, App));
  };
}

class TCefSchemeHandlerFactoryOwn : public ICefBase {
public:
  TCefSchemeHandlerFactoryOwn(TCefSchemeHandlerClass AClass, bool SyncMainThread, TCefBaseApp *App)
      : fClass(std::move(AClass)), fSyncMainThread(SyncMainThread), fCefApp(App) {}
  // Nil when the handler cannot be made (an exception included).
  CefRef<TCefSchemeHandlerOwn> CreateHandler(const QString &scheme,
                                             const CefRef<ICefBrowser> &browser,
                                             const CefRef<ICefRequest> &request);

private:
  TCefSchemeHandlerClass fClass;
  bool fSyncMainThread;
  TCefBaseApp *fCefApp;
};
using ICefSchemeHandlerFactory = TCefSchemeHandlerFactoryOwn;

// What a finished scheme request produced.
struct TCefSchemeResult {
  bool ok = false;
  int status = 0;
  QString statusText;
  QString mimeType;
  QString redirectUrl;
  QByteArray body;
};

// Drives one request through the handler's steps; done runs once, when the
// request finished or failed (possibly later, when the handler answers
// through its callback).  The returned object cancels the request when the
// browser gives it up (CancelRequest).
class TCefSchemeRequest : public ICefSchemeHandlerCallback {
public:
  using Done = std::function<void(const TCefSchemeResult &)>;
  TCefSchemeRequest(CefRef<TCefSchemeHandlerOwn> handler, CefRef<ICefRequest> request, Done done);
  void Start();
  void CancelRequest();
  void HeadersAvailable() override;
  void BytesAvailable() override;
  void Cancel() override { CancelRequest(); }

private:
  void ReadAvailable();
  void Finish(bool ok);

  CefRef<TCefSchemeHandlerOwn> fHandler;
  CefRef<ICefRequest> fRequest;
  Done fDone;
  TCefSchemeResult fResult;
  int64_t fLength = -1;
  bool fHeaders = false;
  bool fFinished = false;
  bool fReading = false;
};

CefRef<TCefSchemeRequest> CefRunSchemeRequest(const CefRef<TCefSchemeHandlerFactoryOwn> &factory,
                                              const QString &scheme,
                                              const CefRef<ICefBrowser> &browser,
                                              const CefRef<ICefRequest> &request,
                                              TCefSchemeRequest::Done done);
