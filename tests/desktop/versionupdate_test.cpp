/*
 * Drives the update manager from the check through the download to the switched program folder,
 * against a running note service. The suite shares one service process, while each test has its
 * own temporary folder, app and manager. A test publishes an offer through the service's control
 * port, runs a check, and then waits for the update step to move on. Fault rules are set on the
 * shared service, so the tests that use them also clear them.
 */
#include "desktop/versionupdate.h"

#include "desktopfixture.h"
#include "noteserviceprocess.h"
#include "testarchive.h"
#include "testenv.h"
#include "testsigningkey.h"

#include "base/settings/quivet_folders.h"
#include "platform/quivetappcmd.h"
#include "platform/registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <iostream>

#include <httplib.h>

namespace {

// The key the offers are signed with, made for this run and handed to every
// manager; no build trusts it.
const qvtest::SigningKey &testKey() {
  // Built at first use and kept, so the offers and the managers of a run share one pair.
  static const qvtest::SigningKey key;
  return key;
}

// The program a package holds: it leaves a mark in its folder when run.
const QByteArray kProgram = "#!/bin/sh\ncd \"$(dirname \"$0\")\" && echo ran > started\n";

// What setOffer publishes. Left at its defaults it is a valid offer, so a test changes just the
// field it is about. An announced size or digest that differs from the package is still signed as
// announced, which leaves the mismatch to be found in the downloaded bytes.
struct Offer {
  QString version = QStringLiteral("9.1.0.0");
  QByteArray package;
  QString fileUrl;      // empty: the service's own
  qint64 fileSize = -1; // announced; -1: the package's
  QByteArray sha256;    // announced; empty: the package's
  const qvtest::SigningKey *key = &testKey();
};

// The member order matters: programFolder is built from base, and manager is declared after app
// because it holds a pointer to it and so must be destroyed first.
struct UpdateFixture : ::testing::Test {
  static inline qvtest::NoteServiceProcess *service = nullptr;

  static void SetUpTestSuite() {
    service = new qvtest::NoteServiceProcess;
    ASSERT_TRUE(service->start(QStringLiteral(NOTESERVICE_PATH), {QStringLiteral("--memory")}))
        << service->errorText().toStdString();
    ASSERT_TRUE(qvplatform::Registry().write(qvplatform::Registry::Scope::User,
                                             QStringLiteral("Software\\Quivet\\Service\\"),
                                             QStringLiteral("UpdateSite"), service->hostPort()));
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  QString base = qvtest::makeTempDir(QStringLiteral("update"));
  QString programFolder = base + QStringLiteral("/program");
  qvtest::DesktopApp app;
  std::unique_ptr<TUpdateManager> manager;

  void SetUp() override {
    app.Path()->SetV90AppDataRootPath(base + QStringLiteral("/root/"));
    app.TrustCAFile(service->caFile());
    ASSERT_TRUE(QDir().mkpath(programFolder));
    ASSERT_TRUE(qvtest::writeAll(programFolder + "/quivet", "old program"));
    // No package holds this file, so its absence after a switch shows that the folder was replaced
    // and not just unpacked over.
    ASSERT_TRUE(qvtest::writeAll(programFolder + "/old-only", "old"));
    manager = std::make_unique<TUpdateManager>(&app);
    manager->SetProgramFolder(programFolder);
    manager->SetPublicKey(testKey().publicKey());
  }
  void TearDown() override {
    if (HasFailure())
      std::cerr << app.logLines().join(u'\n').toStdString() << std::endl;
  }

  // Gives the same content on each call: the script has a fixed time and the page takes
  // ArchiveItem's default one. StopThenStartLeavesOneWriter relies on this when it compares a
  // download with a newly made package. Mode 0755 marks the script as executable in the archive.
  QByteArray package() {
    const QString file = base + QStringLiteral("/made.7z");
    EXPECT_TRUE(qvtest::writeArchive(
        file, {{"quivet", kProgram, qvtest::ArchiveItem::File, 1600000000, 0755},
               {"Editor/editorc.html", "<html>"}}));
    return qvtest::readAll(file);
  }

  // Fills the gaps of the offer from its package, signs it and hands it to the service. The
  // manifest signed here carries just version, size and digest; the address and the note are sent
  // beside it. Changes must be made to the offer before this call, as the signature is made from
  // the values found here.
  void setOffer(Offer o) {
    if (o.package.isEmpty())
      o.package = package();
    TUpdateManifest m;
    m.Version = o.version;
    m.FileSize = o.fileSize >= 0 ? o.fileSize : o.package.size();
    m.FileSha256 = o.sha256.isEmpty()
                       ? QCryptographicHash::hash(o.package, QCryptographicHash::Sha256)
                       : o.sha256;
    QJsonObject body{{"version", o.version},
                     {"note", "better"},
                     {"package", QString::fromLatin1(o.package.toBase64())},
                     {"signature", QString::fromLatin1(o.key->sign(UpdateStatement(m)).toBase64())},
                     {"fileSize", qint64(m.FileSize)},
                     {"fileSha256", QString::fromLatin1(m.FileSha256.toHex())}};
    if (!o.fileUrl.isEmpty())
      body.insert("fileUrl", o.fileUrl);
    control("/control/update", QJsonDocument(body).toJson());
  }

  // A failed assertion returns from this helper only; the calling test is marked as failed but
  // goes on.
  static void control(const char *path, const QByteArray &body) {
    httplib::Client c("127.0.0.1", service->controlPort());
    const auto r = c.Post(path, {{"X-Control-Token", service->controlToken().toStdString()}},
                          body.toStdString(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << path;
  }
  static void clearFaults() {
    httplib::Client c("127.0.0.1", service->controlPort());
    c.Delete("/control/faults", {{"X-Control-Token", service->controlToken().toStdString()}});
  }

  // The download flag is set before the check starts, so the check runs with the caller's choice.
  // The return means only that the step has left up_check_ing; with autoDownload on, the download
  // may be under way by then, so such callers go on with waitDownload.
  PUpdateInfo check(bool autoDownload = false) {
    PUpdateInfo info = manager->CheckOutUpdateInfo();
    info->IsAutoDownloadUpdate = autoDownload;
    manager->CheckUpdate(info);
    EXPECT_TRUE(qvtest::waitUntil([&] { return info->UpdateStep != up_check_ing; }));
    return info;
  }
  // Searches the messages the app has recorded. Nothing here clears them, so in a loop one message
  // from an earlier case would also fail the later ones.
  bool readyPosted() const {
    for (const auto &p : app.posted())
      if (p.msg == qvplatform::QuivetAppCmd && p.wParam == qvplatform::QuivetAppCmd_UpdateReady &&
          p.lParam == 11)
        return true;
    return false;
  }
  // Ends on success and on error alike, so the caller must still compare the step. It is meant for
  // a download already begun: with any other step it returns at once.
  bool waitDownload(PUpdateInfo info) {
    return qvtest::waitUntil([&] { return info->UpdateStep != up_update_downloading; });
  }
};

TEST_F(UpdateFixture, ASignedNewerOfferIsAnUpdate) {
  setOffer({});
  PUpdateInfo info = check();
  EXPECT_EQ(info->UpdateStep, up_check_end);
  EXPECT_TRUE(info->IsHasUpdate);
  EXPECT_EQ(info->version, "9.1.0.0");
  EXPECT_EQ(info->newFeatures, "better");
  EXPECT_TRUE(readyPosted());
  // A finished check must leave no thread pointer behind in the info.
  EXPECT_EQ(info->CheckUpdateThread, nullptr);
}

// A build given no key: a valid signed offer is never even asked for.
TEST_F(UpdateFixture, WithoutAKeyUpdatesAreOffAndNothingIsFetched) {
  setOffer({});
  httplib::Client c("127.0.0.1", service->controlPort());
  const httplib::Headers token{{"X-Control-Token", service->controlToken().toStdString()}};
  // The log is emptied after the offer is published, so the entries counted at the end can only
  // come from later requests.
  ASSERT_TRUE(c.Delete("/control/log", token));
  manager->SetPublicKey({});
  PUpdateInfo info = check(true);
  // Without a key the check ends as an error, unlike a refused offer, which ends with
  // up_check_end.
  EXPECT_EQ(info->UpdateStep, up_check_error);
  EXPECT_FALSE(info->IsHasUpdate);
  EXPECT_FALSE(readyPosted());
  EXPECT_TRUE(app.logLines().join(u'\n').contains("updates are off"));
  const auto log = c.Get("/control/log", token);
  ASSERT_TRUE(log && log->status == 200);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(log->body)).array().size(), 0);
}

TEST_F(UpdateFixture, OffersThatAreNotSafeUpdatesAreRefused) {
  const qvtest::SigningKey otherKey;
  const struct {
    const char *name;
    std::function<void(Offer &)> change;
  } cases[] = {
      {"signed by another key", [&](Offer &o) { o.key = &otherKey; }},
      {"older than the running version", [](Offer &o) { o.version = "9.0.0.0"; }},
      {"the running version", [](Offer &o) { o.version = "9.0.0.1"; }},
      {"a version that is a path", [](Offer &o) { o.version = "../../x"; }},
      {"a plain http address", [](Offer &o) { o.fileUrl = "http://127.0.0.1:1/update/package"; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Offer offer;
    c.change(offer);
    setOffer(offer);
    PUpdateInfo info = check();
    EXPECT_EQ(info->UpdateStep, up_check_end);
    EXPECT_FALSE(info->IsHasUpdate);
    EXPECT_FALSE(readyPosted());
    manager->CheckInUpdateInfo(info);
  }
}

TEST_F(UpdateFixture, TheIgnoredVersionAsksForNothing) {
  setOffer({});
  app.SystemSettings().IgnoreUpdateVersion = QStringLiteral("9.1.0.0");
  PUpdateInfo info = check(true);
  EXPECT_TRUE(info->IsHasUpdate);
  EXPECT_FALSE(readyPosted());
  // The step stays at the end of the check although automatic download is on, so an ignored
  // version is not fetched either.
  EXPECT_EQ(info->UpdateStep, up_check_end);
}

TEST_F(UpdateFixture, DownloadsVerifiesSwitchesAndRestarts) {
  setOffer({});
  PUpdateInfo info = check(true);
  ASSERT_TRUE(waitDownload(info));
  ASSERT_EQ(info->UpdateStep, up_update_download_waitinstall);
  EXPECT_TRUE(readyPosted());
  const QString ready = manager->GetUpdateSetupFileName();
  EXPECT_TRUE(QFileInfo(ready).isFile());
  EXPECT_TRUE(ready.startsWith(base + "/root/AppData/Update/"));
  // Qt's permission flags keep the group in 0x0070 and others in 0x0007, so this hexadecimal mask
  // requires that the package's folder is closed to both.
  EXPECT_EQ((QFileInfo(QFileInfo(ready).path()).permissions() & 0x0077).toInt(), 0);

  // The switch is complete when this call returns, so the folder is checked at once. Only the mark
  // of the restarted program needs a wait, as that runs in a process of its own.
  manager->InstallUpdate(info);
  EXPECT_EQ(manager->UpdateInfo(), nullptr);
  EXPECT_EQ(qvtest::readAll(programFolder + "/quivet"), kProgram);
  EXPECT_TRUE(QFileInfo(programFolder + "/Editor/editorc.html").isFile());
  EXPECT_FALSE(QFileInfo::exists(programFolder + "/old-only"));
  EXPECT_FALSE(QFileInfo::exists(ready));
  EXPECT_TRUE(qvtest::waitUntil([&] { return QFileInfo::exists(programFolder + "/started"); }));
  EXPECT_EQ(app.exits.load(), 1);
  // Nothing of the switch stays beside the program folder.
  EXPECT_EQ(QDir(base).entryList({".program.new-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
}

TEST_F(UpdateFixture, FollowsOneRedirectToHttps) {
  Offer offer;
  // The package is not at this address, so the download can succeed only if the redirect is
  // followed.
  offer.fileUrl = "https://" + service->hostPort() + "/update/redirect";
  setOffer(offer);
  PUpdateInfo info = check(true);
  ASSERT_TRUE(waitDownload(info));
  EXPECT_EQ(info->UpdateStep, up_update_download_waitinstall);
}

TEST_F(UpdateFixture, ABadDownloadNeverCountsAsSuccess) {
  const QByteArray good = package();
  // The first two cases sign a false digest or a size ten bytes too small, so the offer passes the
  // check and fails on the downloaded bytes. The last two keep the offer true and spoil the
  // transfer with a fault rule.
  const struct {
    const char *name;
    std::function<void(Offer &)> change;
    const char *fault; // a fault rule of the service, or empty
  } cases[] = {
      {"a digest other than the signed one", [](Offer &o) { o.sha256 = QByteArray(32, 'x'); }, ""},
      {"longer than announced", [&](Offer &o) { o.fileSize = good.size() - 10; }, ""},
      {"truncated", [](Offer &) {}, R"({"path": "^/update/package$", "cutAfter": 100})"},
      {"not found", [](Offer &) {}, R"({"path": "^/update/package$", "status": 404})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The rule of the case before matches the same path, so it has to go before the next one is
    // set.
    clearFaults();
    Offer offer;
    offer.package = good;
    c.change(offer);
    setOffer(offer);
    if (*c.fault)
      control("/control/faults", c.fault);
    PUpdateInfo info = check(true);
    ASSERT_TRUE(waitDownload(info));
    EXPECT_EQ(info->UpdateStep, up_update_downloaderror);
    EXPECT_FALSE(QFileInfo::exists(manager->GetUpdateSetupFileName()));
    EXPECT_FALSE(QFileInfo::exists(manager->GetUpdateTempFileName()));
    // Installing now starts a fresh check instead of running anything.
    manager->InstallUpdate(info);
    EXPECT_EQ(qvtest::readAll(programFolder + "/quivet"), "old program");
    // The check begun by InstallUpdate must be over before the info is handed back.
    EXPECT_TRUE(qvtest::waitUntil([&] { return info->UpdateStep != up_check_ing; }));
    manager->CheckInUpdateInfo(info);
  }
  clearFaults();
}

TEST_F(UpdateFixture, StopThenStartLeavesOneWriter) {
  setOffer({});
  // The delay is meant to keep the first request open while the download is stopped and started
  // again, so that two downloads could overlap.
  control("/control/faults", R"({"path": "^/update/package$", "nth": 1, "delayMs": 300})");
  PUpdateInfo info = check(false);
  ASSERT_TRUE(info->IsHasUpdate);
  manager->StartDownloadUpdate(info);
  manager->StopDownload(info);
  manager->StartDownloadUpdate(info);
  ASSERT_TRUE(waitDownload(info));
  EXPECT_EQ(info->UpdateStep, up_update_download_waitinstall);
  // Comparing the whole content shows that the stopped download left no bytes of its own in the
  // file.
  EXPECT_EQ(qvtest::readAll(manager->GetUpdateSetupFileName()), package());
  clearFaults();
}

// The switch killed before and after the exchange: the program folder is
// the whole old or the whole new version, never a mix.
TEST_F(UpdateFixture, ASwitchKilledMidwayLeavesAWholeVersion) {
  const QString pkg = base + QStringLiteral("/pkg/p.7z");
  ASSERT_TRUE(QDir().mkpath(base + "/pkg"));
  ASSERT_TRUE(qvtest::writeAll(pkg, package()));
  ASSERT_TRUE(QFile::setPermissions(
      base + "/pkg", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  // The folder is not reset between the rounds, so the order counts: the kill at "unpacked" must
  // leave the old version for the kill at "switched" to replace.
  for (const char *step : {"unpacked", "switched"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(qvtest::runKilledChild(QStringLiteral("switch"), QString::fromLatin1(step),
                                       {pkg, programFolder}));
    const bool isNew = qvtest::readAll(programFolder + "/quivet") == kProgram;
    // Three signs must agree: the program's bytes, the file only the old version has and the file
    // only the new one has. A mix of versions would break at least one.
    EXPECT_EQ(isNew, std::string(step) == "switched");
    EXPECT_EQ(QFileInfo::exists(programFolder + "/old-only"), !isNew);
    EXPECT_EQ(QFileInfo::exists(programFolder + "/Editor/editorc.html"), isNew);
  }
  // The next switch clears what the killed ones left beside the folder.
  QString error;
  ASSERT_TRUE(SwitchProgramFolder(pkg, programFolder, QStringLiteral("quivet"), error))
      << error.toStdString();
  EXPECT_EQ(QDir(base).entryList({".program.new-*"}, QDir::AllEntries | QDir::Hidden).size(), 0);
}

} // namespace
