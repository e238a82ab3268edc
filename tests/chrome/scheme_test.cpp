// Scheme handlers driven the way an engine drives them: steps on the UI
// thread when asked, cancel where it is called, failures that fail the
// request instead of stalling it.
#include "chromefixture.h"

#include "ui/editor/chrome/cefscheme.h"

#include <QThread>

#include <atomic>
#include <thread>

namespace {

// Runs scheme requests through a scripted handler and checks their outcome and the thread each
// step ran on. CefRunSchemeRequest asks the factory for a ScriptedHandler, whose behaviour comes
// from the address, and hands a TCefSchemeResult to the completion function. The factory's sync
// flag decides whether the steps go to the UI thread or stay on the calling one. The handler is
// made inside the factory, so it shares its log and any postponed callback with the test through
// static members, which the fixture sets up and releases.
struct StepLog {
  QList<std::thread::id> threads;
  // A default id means no thread, so a test can tell that Cancel was never called.
  std::thread::id cancelThread;
};

// Answers "scheme:<behaviour>" addresses; the behaviour names the fault.
class ScriptedHandler : public TCefSchemeHandlerOwn {
public:
  ScriptedHandler(bool sync, const QString &scheme, const CefRef<ICefBrowser> &browser,
                  const CefRef<ICefRequest> &request, TCefBaseApp *app)
      : TCefSchemeHandlerOwn(sync, scheme, browser, request, app) {}
  static StepLog *Log;
  static CefRef<ICefSchemeHandlerCallback> Later;

protected:
  bool ProcessRequest(const CefRef<ICefRequest> &request,
                      const CefRef<ICefSchemeHandlerCallback> &callback) override {
    Log->threads << std::this_thread::get_id();
    // Takes all that follows the first colon, so "s:failread" gives "failread".
    fWhat = request->GetUrl().section(':', 1);
    if (fWhat == QLatin1String("throw"))
      throw std::runtime_error("no");
    if (fWhat == QLatin1String("later")) {
      Later = callback; // answers when the test says so
      return true;
    }
    // Headers are announced before the step returns, which lets the request run to its end without
    // waiting for the test.
    callback->HeadersAvailable();
    return true;
  }
  void GetResponseHeaders(const CefRef<ICefResponse> &response, int64_t &length,
                          QString &redirectUrl) override {
    Log->threads << std::this_thread::get_id();
    response->SetStatus(200);
    response->SetMimeType(QStringLiteral("text/plain"));
    if (fWhat == QLatin1String("redirect"))
      redirectUrl = QStringLiteral("other:x");
    else if (fWhat != QLatin1String("nolength"))
      length = 10;
  }
  // Sends 10 bytes in pieces of at most 4, each filled with the letter for its offset. With a
  // large enough buffer the pieces are 4, 4 and 2 bytes at offsets 0, 4 and 8, giving
  // "aaaaeeeeii"; a lost or repeated piece would show in the body.
  bool ReadResponse(void *data, int want, int &got,
                    const CefRef<ICefSchemeHandlerCallback> &) override {
    Log->threads << std::this_thread::get_id();
    // The first piece of 4 bytes has gone out by now, so the failure comes in the middle of the
    // stream.
    if (fWhat == QLatin1String("failread") && fSent >= 4)
      return false;
    const int n = qMin(want, qMin(4, 10 - fSent));
    memset(data, 'a' + fSent, size_t(n));
    fSent += n;
    got = n;
    return true;
  }
  void Cancel() override {
    Log->cancelThread = std::this_thread::get_id();
    TCefSchemeHandlerOwn::Cancel();
  }

private:
  QString fWhat;
  int fSent = 0;
};
StepLog *ScriptedHandler::Log = nullptr;
CefRef<ICefSchemeHandlerCallback> ScriptedHandler::Later;

class SchemeTest : public ::testing::Test {
protected:
  void SetUp() override { ScriptedHandler::Log = &fLog; }
  void TearDown() override { ScriptedHandler::Later.reset(); }
  CefRef<TCefSchemeHandlerFactoryOwn> Factory(bool sync) {
    return CefNew<TCefSchemeHandlerFactoryOwn>(CefSchemeHandlerClassOf<ScriptedHandler>(), sync,
                                               nullptr);
  }
  // Returns as soon as CefRunSchemeRequest does, so it suits behaviours that finish within that
  // call. A request for "later" would complete after the local result is gone; such tests call
  // CefRunSchemeRequest themselves.
  TCefSchemeResult Run(const QString &url, bool sync = false) {
    auto request = CefNew<ICefRequest>();
    request->SetUrl(url);
    TCefSchemeResult result;
    CefRunSchemeRequest(Factory(sync), QStringLiteral("s"), nullptr, request,
                        [&](const TCefSchemeResult &r) { result = r; });
    return result;
  }

  // Created on the test's thread, which thereby counts as the UI thread for the steps of a sync
  // factory.
  qvplatform::UiDispatcher fDispatcher;
  StepLog fLog;
};

TEST_F(SchemeTest, OutcomesOfTheSteps) {
  const struct {
    const char *url;
    bool ok;
    QByteArray body;
    QString redirect;
  } cases[] = {
      {"s:plain", true, "aaaaeeeeii", {}},
      {"s:nolength", true, {}, {}}, // main thread variant: no length set means 0
      {"s:redirect", true, {}, QStringLiteral("other:x")},
      {"s:throw", false, {}, {}},    // a throwing step fails the request
      {"s:failread", false, {}, {}}, // the stream fails half way
  };
  for (const auto &c : cases) {
    const auto r = Run(QLatin1String(c.url), true);
    EXPECT_EQ(r.ok, c.ok) << c.url;
    // Body, redirect and status are compared for successful requests alone; a failed one promises
    // nothing about them.
    if (c.ok) {
      EXPECT_EQ(r.body, c.body) << c.url;
      EXPECT_EQ(r.redirectUrl, c.redirect) << c.url;
      EXPECT_EQ(r.status, 200);
    }
  }
  EXPECT_FALSE(Run(QStringLiteral("s:plain"), true).redirectUrl.size());
}

TEST_F(SchemeTest, AnswerGivenLaterThroughTheCallback) {
  auto request = CefNew<ICefRequest>();
  request->SetUrl(QStringLiteral("s:later"));
  bool done = false;
  TCefSchemeResult result;
  auto job = CefRunSchemeRequest(Factory(false), QStringLiteral("s"), nullptr, request,
                                 [&](const TCefSchemeResult &r) {
                                   done = true;
                                   result = r;
                                 });
  EXPECT_FALSE(done);
  ASSERT_TRUE(ScriptedHandler::Later);
  // The remaining steps run inside this call, so the result is complete on the next line.
  ScriptedHandler::Later->HeadersAvailable();
  EXPECT_TRUE(done);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.body.size(), 10);
}

TEST_F(SchemeTest, MainThreadStepsRunOnTheUiThreadAndCancelWhereCalled) {
  const auto ui = std::this_thread::get_id();
  auto request = CefNew<ICefRequest>();
  // "later" never answers by itself, which keeps the request open until it is cancelled.
  request->SetUrl(QStringLiteral("s:later"));
  std::atomic<bool> cancelled{false};
  CefRef<TCefSchemeRequest> job;
  std::thread engine([&] {
    job = CefRunSchemeRequest(Factory(true), QStringLiteral("s"), nullptr, request, {});
    job->CancelRequest(); // the page went away
    cancelled = true;
  });
  // The UI thread has to keep pumping here: the engine thread's steps are carried out on it, and a
  // bare join would leave them waiting.
  ASSERT_TRUE(fDispatcher.waitPumping([&] { return cancelled.load(); }, std::chrono::seconds(30)));
  engine.join();
  ASSERT_FALSE(fLog.threads.isEmpty());
  for (auto id : fLog.threads)
    EXPECT_EQ(id, ui);
  EXPECT_NE(fLog.cancelThread, ui);
  // Differing from the UI thread is not enough, since an unset id differs too; this shows that
  // Cancel really ran.
  EXPECT_NE(fLog.cancelThread, std::thread::id());
}

TEST_F(SchemeTest, DirectStepsRunOnTheEnginesThread) {
  std::thread::id engineId;
  std::thread engine([&] {
    engineId = std::this_thread::get_id();
    Run(QStringLiteral("s:plain"), false);
  });
  // No pumping is needed, because a factory without sync keeps the steps on the thread that
  // started the request.
  engine.join();
  ASSERT_FALSE(fLog.threads.isEmpty());
  for (auto id : fLog.threads)
    EXPECT_EQ(id, engineId);
}

TEST_F(SchemeTest, FactoryWithoutAClassGivesNoHandler) {
  TCefSchemeHandlerFactoryOwn factory({}, true, nullptr);
  EXPECT_FALSE(factory.CreateHandler(QStringLiteral("s"), nullptr, CefNew<ICefRequest>()));
  bool done = false;
  auto r = CefRunSchemeRequest(CefRef<TCefSchemeHandlerFactoryOwn>(), QStringLiteral("s"), nullptr,
                               CefNew<ICefRequest>(), [&](const TCefSchemeResult &res) {
                                 done = true;
                                 EXPECT_FALSE(res.ok);
                               });
  // Even without a factory the completion function is called, so the request fails instead of
  // hanging.
  EXPECT_TRUE(done);
}

} // namespace
