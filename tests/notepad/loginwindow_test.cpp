// The sign-in window on the in-process fake engine: where the engine module
// may come from, the window and its page, which answers count, and the
// whole road from a hand-off with nobody signed in to the file reaching the
// client after the sign-in.
#include "notepad/tqvnotepadapp.h"
#include "notepad/tqvnotepadloginwindow.h"
#include "notepad/tqvnotepadui.h"

#include "base/settings/tqvbasenet.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"

#include "fakeclient.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

const QString kAnswer = QStringLiteral(R"({"errorCode":0,"userId":"u-1","token":"t"})");

// The engine stands behind the process-wide loader for the whole suite.
TFakeBackend &Engine() {
  // Built on first use and kept until the process ends, so settings and browsers of earlier tests
  // can still be in it; browser counts are compared before and after, not with fixed numbers.
  static TFakeBackend engine;
  CefUseInProcessBackend(&engine);
  return engine;
}

// A program folder with (or without) the engine module of its prefix.
QString ProgramFolder(bool AWithModule) {
  const QString folder = qvtest::makeTempDir(QStringLiteral("bin"));
  if (AWithModule) {
    QDir(folder).mkpath(QStringLiteral("add-ons/chromium"));
    // An empty file is enough: the search looks for the name, and the fake engine does the work.
    QFile module(folder + QStringLiteral("/add-ons/chromium/libqvbrowser.so"));
    EXPECT_TRUE(module.open(QIODevice::WriteOnly));
  }
  return folder;
}

QString Passport() {
  // Read from the registry settings on each call, so the expected addresses follow the configured
  // host instead of a fixed one.
  return TServiceEndpoints::FromRegistry().PassportSite;
}

QString AuthenticateUrl() {
  return QStringLiteral("https://") + Passport() +
         QStringLiteral("/service/authenticate?type=weixin");
}

// Opens the window through the application and plays the engine's part by hand. Shown gives a
// visible window with its browser, and Load lets the main frame arrive at an address with a given
// text. The program folder with the module has to be set before the first Shown, because no module
// means no window.
class LoginWindow : public ::testing::Test {
protected:
  void SetUp() override {
    Engine();
    fApp.SetProgramFolder(ProgramFolder(true));
  }
  TQVNotepadLoginWindow *Shown() {
    EXPECT_TRUE(fApp.UI()->ShowUILoginWindow());
    TQVNotepadLoginWindow *window = fApp.UI()->LoginWindow();
    // A failure here is only recorded and the pointer may still be null, so the tests assert it
    // before they use it.
    EXPECT_TRUE(window && window->isVisible() && window->Browser());
    return window;
  }
  static TFakeBrowser *Page(TQVNotepadLoginWindow *AWindow) {
    // The cast holds because the fake engine made the browser. It needs an open one, since closing
    // the window releases it.
    return static_cast<TFakeBrowser *>(AWindow->Browser().get());
  }
  // The page of the main frame arrives with its text.
  static void Load(TQVNotepadLoginWindow *AWindow, const QString &AUrl, const QString &AText) {
    TFakeBrowser *page = Page(AWindow);
    // Set before the navigation, so that the text is there when the page reports its load.
    page->Main()->Text = AText;
    page->Navigate(AUrl);
  }

  TQVNotepadApp fApp;
};

TEST(LoginWindowModule, OnlyTheInstallPrefixIsSearched) {
  Engine();
  const QString documents = QDir::homePath() + QStringLiteral("/Documents/沃叶/AppData/Chromium");
  QDir().mkpath(documents);
  // A module of the right name in the user's documents must not be picked up, although it exists.
  EXPECT_TRUE(QFile(documents + QStringLiteral("/libqvbrowser.so")).open(QIODevice::WriteOnly));

  TQVNotepadApp app;
  app.SetProgramFolder(ProgramFolder(false));
  EXPECT_TRUE(TQVNotepadBrowserLib::ChromeLibUrl(app.ProgramFolder()).isEmpty());
  EXPECT_FALSE(app.UI()->ShowUILoginWindow()) << "no module: no window";
  EXPECT_EQ(app.UI()->LoginWindow(), nullptr);

  const QString parent = ProgramFolder(true);
  // The module may also lie beside the program's folder: from bin it is found in
  // ../add-ons/chromium. Both sides of the comparison are full paths with links resolved.
  const QString program = parent + QStringLiteral("/bin");
  QDir().mkpath(program);
  EXPECT_EQ(TQVNotepadBrowserLib::ChromeLibUrl(program),
            QFileInfo(parent + "/add-ons/chromium/libqvbrowser.so").canonicalFilePath());
}

TEST_F(LoginWindow, ShowsTheSignInPageCentredOnceHoweverOftenAsked) {
  TQVNotepadLoginWindow *window = Shown();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("微信账号登录"));
  EXPECT_EQ(window->size(), QSize(260, 280));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Centred on the full screen, not on the area that panels leave free: on 1920 by 1080 at the
  // origin this gives 830 and 400.
  EXPECT_EQ(window->pos(), QPoint(screen.x() + (screen.width() - 260) / 2,
                                  screen.y() + (screen.height() - 280) / 2));
  TFakeBrowser *page = Page(window);
  EXPECT_EQ(page->Main()->GetUrl(), "https://" + Passport() + "/service/login?type=weixin&from=pc");
  EXPECT_EQ(QSize(page->Width, page->Height), QSize(260, 280));
  EXPECT_EQ(Engine().Settings.user_agent, TQVNotepadBrowserLib::kUserAgent);

  const auto browsers = Engine().Browsers.size();
  EXPECT_TRUE(fApp.UI()->ShowUILoginWindow());
  EXPECT_EQ(fApp.UI()->LoginWindow(), window);
  EXPECT_EQ(Engine().Browsers.size(), browsers) << "the open window and browser are reused";
  EXPECT_TRUE(page->OpenPopup(QStringLiteral("https://elsewhere.example/"))) << "no pop-up browser";
}

TEST_F(LoginWindow, ClosingReleasesTheBrowserAndTheNextShowingMakesANewOne) {
  TQVNotepadLoginWindow *window = Shown();
  ASSERT_TRUE(window);
  // Holding a reference keeps the closed browser readable and its memory in use, so the later
  // comparison cannot be fooled by a new browser at the same address.
  CefRef<TFakeBrowser> first(Page(window));
  window->close();
  EXPECT_TRUE(first->Closed);
  EXPECT_TRUE(first->ParentClosing);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->Browser());
  ASSERT_EQ(Shown(), window);
  EXPECT_NE(Page(window), first.get());
  EXPECT_TRUE(Page(window)->Main()->GetUrl().contains("/service/login?type=weixin"));
}

// The addresses in the first list depart from the real one in some part: scheme, host, port, path,
// type or user name. At the right address an answer counts only with errorCode 0 and a user id
// that is not empty; the second list breaks that rule, down to text that is no JSON and no text at
// all.
TEST_F(LoginWindow, OnlyTheServicesAuthenticationPageInTheMainFrameIsAnAnswer) {
  const QString passport = Passport();
  // Answers at the service's address that are refused bring the sign-in
  // page back; pages elsewhere are no answer at all.
  const QString elsewhere[] = {
      "http://" + passport + "/service/authenticate?type=weixin",
      "https://" + passport + ".attacker.example/service/authenticate?type=weixin",
      "https://attacker.example/x?r=https://" + passport + "/service/authenticate?type=weixin",
      "https://" + passport + ":8443/service/authenticate?type=weixin",
      "https://" + passport + "/service/authenticate/more?type=weixin",
      "https://" + passport + "/service/authenticate?type=other",
      "https://someone@" + passport + "/service/authenticate?type=weixin",
  };
  const QString refused[] = {
      QStringLiteral(R"({"errorCode":1,"userId":"u-1"})"),
      QStringLiteral(R"({"errorCode":0,"userId":""})"),
      QStringLiteral(R"({"errorCode":0})"),
      QStringLiteral("<html>not JSON</html>"),
      QString(),
  };
  TQVNotepadLoginWindow *window = Shown();
  ASSERT_TRUE(window);
  QStringList sent;
  // Gathers over all loads of the test, so an answer wrongly taken in one round fails the later
  // checks as well.
  window->OnLoginResult = [&](const QString &AText) { sent << AText; };
  for (const QString &url : elsewhere) {
    Load(window, url, kAnswer);
    EXPECT_TRUE(sent.isEmpty()) << qPrintable(url);
    EXPECT_TRUE(window->isVisible() && window->IsVisibleForUser()) << qPrintable(url);
  }
  for (const QString &text : refused) {
    Load(window, AuthenticateUrl(), text);
    EXPECT_TRUE(sent.isEmpty()) << qPrintable(text);
    EXPECT_TRUE(window->isVisible() && window->IsVisibleForUser()) << qPrintable(text);
    EXPECT_TRUE(Page(window)->Main()->GetUrl().contains("/service/login?type=weixin"))
        << "the sign-in page again after " << qPrintable(text);
  }

  // An inner frame of the authentication address is no answer either.
  TFakeFrame *inner = Page(window)->AddFrame(QStringLiteral("inner"));
  inner->Url = AuthenticateUrl();
  inner->Text = kAnswer;
  // The load end is reported by hand with status 200 and a good answer, so that the frame is the
  // one thing wrong.
  CefCallLoadEnd(Page(window)->GetClient(), window->Browser(), CefRef<ICefFrame>(inner), 200);
  EXPECT_TRUE(sent.isEmpty());

  Load(window, AuthenticateUrl(), kAnswer);
  EXPECT_EQ(sent, QStringList{kAnswer}) << "the whole answer, exactly";
}

TEST_F(LoginWindow, TheAuthenticationResponseHidesTheWindowOthersDoNot) {
  TQVNotepadLoginWindow *window = Shown();
  ASSERT_TRUE(window);
  auto ok = CefNew<ICefResponse>();
  ok->SetStatus(200);
  const CefRef<ICefClient> client = Page(window)->GetClient();
  CefCallResourceResponse(client, window->Browser(),
                          "https://elsewhere.example/service/authenticate?type=weixin", ok);
  EXPECT_TRUE(window->isVisible());
  // Only the response has come, no load end: the window hides before the answer's text could be
  // seen in it.
  CefCallResourceResponse(client, window->Browser(), AuthenticateUrl(), ok);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->IsVisibleForUser());
}

TEST_F(LoginWindow, AHandOffWithNobodySignedInContinuesAfterTheSignIn) {
  FakeClient client(2);
  ASSERT_TRUE(client.IsListening());
  const QString file = QDir(qvtest::makeTempDir()).filePath(QStringLiteral("a.txt"));
  ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
  EXPECT_FALSE(fApp.SaveFileToQuivet(file));
  TQVNotepadLoginWindow *window = fApp.UI()->LoginWindow();
  ASSERT_TRUE(window && window->isVisible());
  EXPECT_EQ(fApp.DelaySaveFile(), file);

  Load(window, AuthenticateUrl(), kAnswer);
  EXPECT_EQ(client.Messages(), QStringList({"338", "337:" + kAnswer, "338", "513:" + file}));
  // Waited for, as the browser may be released only after the load call that delivered the answer
  // has returned.
  ASSERT_TRUE(qvtest::waitUntil([&] { return !window->Browser(); }))
      << "closed once the answer was taken";
  EXPECT_FALSE(window->isVisible());
}

TEST(LoginWindowNoEngine, AHandOffKeepsItsFileDelayedWithoutTheModule) {
  // State 2 calls for a sign-in, and the window for it cannot open without the module. The file
  // waits all the same, unlike when the client itself cannot be started.
  FakeClient client(2);
  TQVNotepadApp app;
  app.SetProgramFolder(ProgramFolder(false));
  const QString file = QDir(qvtest::makeTempDir()).filePath(QStringLiteral("b.txt"));
  ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
  EXPECT_FALSE(app.SaveFileToQuivet(file));
  EXPECT_EQ(app.UI()->LoginWindow(), nullptr);
  EXPECT_EQ(app.DelaySaveFile(), file);
  EXPECT_EQ(client.Messages(), QStringList({"338"}));
}

} // namespace
