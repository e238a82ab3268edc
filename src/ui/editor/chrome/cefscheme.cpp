/*
 * Drives one request for a custom URL scheme from handler creation to a single result.
 * CefRunSchemeRequest makes the handler and starts a job; the handler moves the job on through the
 * job's own callback methods, HeadersAvailable first and BytesAvailable when more body is ready.
 * The job reaches the handler through its Call methods, which turn exceptions into failures. All
 * paths end in Finish, where the first call wins.
 */
#include "ui/editor/chrome/cefscheme.h"

#include "platform/uidispatcher.h"

#include <QtGlobal>

#include <exception>

namespace {

// A step that throws fails; the browser is never disturbed by it.
bool RunGuarded(const std::function<void()> &step) {
  try {
    step();
    return true;
  } catch (const std::exception &e) {
    qWarning("scheme handler step failed: %s", e.what());
  } catch (...) {
    qWarning("scheme handler step failed");
  }
  return false;
}

} // namespace

TCefSchemeHandlerOwn::TCefSchemeHandlerOwn(bool SyncMainThread, const QString &scheme,
                                           const CefRef<ICefBrowser> &browser,
                                           const CefRef<ICefRequest> &request, TCefBaseApp *App)
    : fSyncMainThread(SyncMainThread), fScheme(scheme), fBrowser(browser), fRequest(request),
      fCefApp(App) {}

bool TCefSchemeHandlerOwn::RunStep(const std::function<void()> &step) {
  auto *ui = qvplatform::UiDispatcher::current();
  // Without a dispatcher the step runs here even if SyncMainThread is set. The UI thread also runs
  // it directly, since waiting for itself would never end.
  if (!fSyncMainThread || !ui || ui->isUiThread())
    return RunGuarded(step);
  // The lambda writes to this stack variable, so the dispatcher must not return while the step can
  // still run.
  bool ok = false;
  if (!ui->invokeAndWait([&] { ok = RunGuarded(step); }))
    return false;
  return ok;
}

bool TCefSchemeHandlerOwn::CallProcessRequest(const CefRef<ICefRequest> &request,
                                              const CefRef<ICefSchemeHandlerCallback> &callback) {
  bool result = false;
  return RunStep([&] { result = ProcessRequest(request, callback); }) && result;
}

void TCefSchemeHandlerOwn::CallGetResponseHeaders(const CefRef<ICefResponse> &response,
                                                  int64_t &responseLength, QString &redirectUrl) {
  // With SyncMainThread the handler starts from 0, so leaving the length alone announces an empty
  // body. Otherwise it starts from the caller's value, which is -1 (unknown) from
  // TCefSchemeRequest.
  int64_t length = fSyncMainThread ? 0 : responseLength;
  QString redirect;
  if (!RunStep([&] { GetResponseHeaders(response, length, redirect); }))
    return;
  responseLength = length;
  if (!redirect.isEmpty())
    redirectUrl = redirect;
}

bool TCefSchemeHandlerOwn::CallReadResponse(void *dataOut, int bytesToRead, int &bytesRead,
                                            const CefRef<ICefSchemeHandlerCallback> &callback) {
  int read = bytesRead;
  bool result = false;
  if (!RunStep([&] { result = ReadResponse(dataOut, bytesToRead, read, callback); }))
    return false;
  bytesRead = read;
  return result;
}

void TCefSchemeHandlerOwn::CallCancel() {
  RunGuarded([&] { Cancel(); });
}

CefRef<TCefSchemeHandlerOwn> TCefSchemeHandlerFactoryOwn::CreateHandler(
    const QString &scheme, const CefRef<ICefBrowser> &browser, const CefRef<ICefRequest> &request) {
  CefRef<TCefSchemeHandlerOwn> handler;
  // The class function runs on the calling thread, whatever SyncMainThread says.
  if (fClass)
    RunGuarded([&] { handler = fClass(fSyncMainThread, scheme, browser, request, fCefApp); });
  return handler;
}

TCefSchemeRequest::TCefSchemeRequest(CefRef<TCefSchemeHandlerOwn> handler,
                                     CefRef<ICefRequest> request, Done done)
    : fHandler(std::move(handler)), fRequest(std::move(request)), fDone(std::move(done)) {}

void TCefSchemeRequest::Start() {
  CefRef<TCefSchemeRequest> self(this); // a callback inside may drop the last other holder
  // The handler may finish the whole request inside this call; a false answer after that changes
  // nothing.
  if (!fHandler || !fHandler->CallProcessRequest(fRequest, self))
    Finish(false);
}

void TCefSchemeRequest::HeadersAvailable() {
  if (fFinished || fHeaders)
    return;
  // Set before the handler is asked, so a repeated call from inside the header step is dropped.
  fHeaders = true;
  auto response = CefNew<ICefResponse>();
  fHandler->CallGetResponseHeaders(response, fLength, fResult.redirectUrl);
  fResult.status = response->GetStatus();
  fResult.statusText = response->GetStatusText();
  fResult.mimeType = response->GetMimeType();
  if (!fResult.redirectUrl.isEmpty())
    Finish(true);
  else
    ReadAvailable();
}

void TCefSchemeRequest::BytesAvailable() {
  // Bytes reported before the headers need no memory of them, because HeadersAvailable starts
  // reading by itself.
  if (!fFinished && fHeaders)
    ReadAvailable();
}

void TCefSchemeRequest::ReadAvailable() {
  if (fReading) // BytesAvailable from inside ReadResponse: the loop goes on anyway
    return;
  CefRef<TCefSchemeRequest> self(this);
  fReading = true;
  char buf[65536];
  while (!fFinished) {
    // Tested before each read, so an announced length of 0 finishes without asking the handler for
    // data.
    if (fLength >= 0 && fResult.body.size() >= fLength) {
      Finish(true);
      break;
    }
    // For a length of 100000, a full first read of 65536 leaves 34464 to ask for next.
    int want = int(sizeof buf);
    if (fLength >= 0)
      want = int(qMin<int64_t>(want, fLength - fResult.body.size()));
    int got = 0;
    // The count comes from the handler and must fit the space offered before it is used to copy
    // from buf.
    if (!fHandler->CallReadResponse(buf, want, got, self) || got < 0 || got > want) {
      Finish(false);
      break;
    }
    if (got == 0) {
      if (fLength < 0)
        Finish(true); // no announced length: an empty read ends the body
      break;          // else: wait for BytesAvailable
    }
    fResult.body.append(buf, got);
  }
  fReading = false;
}

void TCefSchemeRequest::CancelRequest() {
  if (fFinished)
    return;
  // The handler must hear of the cancel first, because Finish releases it.
  if (fHandler)
    fHandler->CallCancel();
  Finish(false);
}

void TCefSchemeRequest::Finish(bool ok) {
  if (fFinished)
    return;
  // Set before done runs, so calls made from inside done return early. Success also needs the
  // header step to have been reached.
  fFinished = true;
  fResult.ok = ok && fHeaders;
  Done done = std::move(fDone);
  fHandler.reset();
  if (done)
    done(fResult);
}

CefRef<TCefSchemeRequest> CefRunSchemeRequest(const CefRef<TCefSchemeHandlerFactoryOwn> &factory,
                                              const QString &scheme,
                                              const CefRef<ICefBrowser> &browser,
                                              const CefRef<ICefRequest> &request,
                                              TCefSchemeRequest::Done done) {
  // A missing handler still gets a job, so done hears of the failure, and it may run before this
  // function returns.
  auto handler = factory ? factory->CreateHandler(scheme, browser, request) : nullptr;
  auto job = CefNew<TCefSchemeRequest>(handler, request, std::move(done));
  job->Start();
  return job;
}
