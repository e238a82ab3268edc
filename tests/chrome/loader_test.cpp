// Loading the browser library at run time, and the host's start of it.
#include "chromefixture.h"

#include "ui/editor/chrome/tquivetchromeextension.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Exercises the loading of the browser backend and the host's start of it, with an in-process fake
// wherever a working engine is needed. The loader tests switch one process-wide backend, so each
// ends by shutting the library down and passing null to CefUseInProcessBackend before its local
// fake goes out of scope. The host tests go through ChromeFixture and read back from the fake what
// the host handed to it. Both groups rely on a failed start leaving the way open for another
// attempt.
TEST(CefLoader, LibraryFilesThatAreNoBrowserAreRefusedAndRetried) {
  CefUseInProcessBackend(nullptr);
  const struct {
    const char *file;
    const char *why;
  } cases[] = {{"/nonexistent/libqvbrowser.so", ""},
               {QVTEST_NOENTRY, "no browser entry point"},
               {QVTEST_OTHERVERSION, "another interface version"}};
  for (const auto &c : cases) {
    // A refusal must not be remembered, or the later rounds would report the reason of an earlier
    // file.
    CefLibrary().LibraryFile = QLatin1String(c.file);
    EXPECT_FALSE(EnsureCefLibraryLoaded(nullptr)) << c.file;
    EXPECT_FALSE(CefLibraryLoaded());
    EXPECT_TRUE(CefLibraryLoadError().contains(QLatin1String(c.why))) << c.file;
    // Every operation fails quietly instead of calling into nothing.
    EXPECT_FALSE(CefCreateBrowserAsync(nullptr, {}, nullptr, QString(), {}));
    EXPECT_FALSE(CefCreateBrowserNow(nullptr, {}, nullptr, QString(), {}));
    EXPECT_FALSE(RegisterCefExtension(nullptr, QStringLiteral("e"), QString(), nullptr));
    EXPECT_FALSE(CefGetGlobalCookieManager(nullptr));
    CefRunMessageLoopWork();
    ShutdownCefLibrary();
  }
  // A file that appears later is loaded by the next attempt.
  TFakeBackend fake;
  CefUseInProcessBackend(&fake);
  EXPECT_TRUE(EnsureCefLibraryLoaded(nullptr));
  // The second call finds the engine running, so the count stays at 1; the repeated shutdown below
  // is likewise counted once.
  EXPECT_TRUE(EnsureCefLibraryLoaded(nullptr));
  EXPECT_EQ(fake.InitializeCount, 1);
  ShutdownCefLibrary();
  ShutdownCefLibrary();
  EXPECT_EQ(fake.ShutdownCount, 1);
  EXPECT_FALSE(CefLibraryLoaded());
  CefUseInProcessBackend(nullptr);
}

TEST(CefLoader, AnEngineThatDoesNotStartCountsAsNotLoaded) {
  TFakeBackend fake;
  fake.FailInitialize = true;
  CefUseInProcessBackend(&fake);
  EXPECT_FALSE(EnsureCefLibraryLoaded(nullptr));
  // Registering a factory makes its own attempt to start the engine, which adds to the count: 1
  // for the call above, 2 here, 3 for the one that succeeds.
  EXPECT_FALSE(CefRegisterSchemeHandlerFactory(nullptr, QStringLiteral("s"), QString(), {}, true));
  fake.FailInitialize = false;
  EXPECT_TRUE(EnsureCefLibraryLoaded(nullptr));
  EXPECT_EQ(fake.InitializeCount, 3);
  ASSERT_TRUE(fake.App);
  EXPECT_TRUE(fake.App->GetProxyHandler());
  QString text = QStringLiteral("x");
  EXPECT_FALSE(fake.App->GetResourceBundleHandler()->GetLocalizedString(1, text));
  ShutdownCefLibrary();
  CefUseInProcessBackend(nullptr);
}

class HostStart : public ChromeFixture {};

TEST_F(HostStart, FirstViewStartsTheEngineOnceWithTheSchemesAndTheBridge) {
  auto view = MakeView<TChrome>(QStringLiteral("https://example.test/"));
  auto second = MakeView<TChrome>(QStringLiteral("https://example.test/2"));
  EXPECT_TRUE(fHost->Initialized());
  EXPECT_EQ(fBackend.InitializeCount, 1);
  EXPECT_EQ(fBackend.Settings.log_severity, 99);
  EXPECT_TRUE(fBackend.Settings.cache_path.isEmpty());
  EXPECT_TRUE(fBackend.Settings.multi_threaded_message_loop);
  EXPECT_EQ(fBackend.Settings.custom_schemes,
            (QStringList{QStringLiteral("tovik"), QStringLiteral("qvtemplate")}));
  // Two schemes are declared to the engine, but just this one gets a handler factory at the start.
  EXPECT_EQ(fBackend.SchemeFactories.keys(), QStringList{QStringLiteral("tovik")});
  ASSERT_EQ(fBackend.Extensions.size(), 1);
  EXPECT_EQ(fBackend.Extensions[0].name, QStringLiteral("v8/quivet"));
  EXPECT_EQ(fBackend.Extensions[0].natives,
            (QStringList{QStringLiteral("GetAppParam"), QStringLiteral("GetQuivetApp")}));
  EXPECT_EQ(fHost->AuthToken(), QStringLiteral("token-1"));
  EXPECT_EQ(fHost->ViewCount(), 2);
  EXPECT_EQ(fBackend.Browsers.size(), 2);
}

TEST_F(HostStart, LibraryFoundInTheProgramsAddOnsFolder) {
  const QString addOns = QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../add-ons/chromium/") + TChromeApp::CoreLibFileName();
  if (!QFileInfo::exists(addOns))
    GTEST_SKIP() << "the Qt engine module is not built";
  // The path asked for does not exist, so the host falls back to the add-ons folder. ChromeCoreLib
  // keeps the path as asked, while the loader receives the one found.
  fHost->Initialize(QStringLiteral("/nonexistent/asked.so"));
  EXPECT_EQ(fHost->ChromeCoreLib(), QStringLiteral("/nonexistent/asked.so"));
  EXPECT_EQ(CefLibrary().LibraryFile, QFileInfo(addOns).absoluteFilePath());
}

TEST_F(HostStart, ViewsWithoutAnEngineGetNoBrowser) {
  fBackend.FailInitialize = true;
  TChrome view(&fApp, nullptr);
  view.SetUrl(QStringLiteral("https://example.test/"));
  EXPECT_FALSE(view.Initialize(&fApp, QString(), QString()));
  EXPECT_FALSE(fHost->Initialized());
  view.ExecuteScript(QStringLiteral("x();"), QStringLiteral("about:blank"));
  view.SetSize(5, 6); // only stored
  EXPECT_EQ(view.Width(), 5);
  fBackend.FailInitialize = false;
  // The same view can be initialized again after a failure, and the width stored while it had no
  // browser reaches the new one.
  EXPECT_TRUE(view.Initialize(&fApp, QString(), QString()));
  EXPECT_EQ(BrowserOf(view)->Width, 5);
}

} // namespace
