// The splash list and pictures, and the feedback upload, against the local
// note service: what splash.ini holds, a picture fetched only while its file
// is missing, a picture kept only whole, under the cap and decodable, and a
// feedback kept locally and marked sent only on a confirming reply, with
// the upload off the calling thread.
#include "sessiontestapp.h"

#include "session/tfeedbackmanager.h"
#include "session/tinitext.h"
#include "session/tqvnetwork.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Upper bound for one splash run and for the feedback uploads to drain.
constexpr auto kSplashWait = std::chrono::seconds(20);

// Encodes a square of one colour as PNG in memory. The buffer writes straight into bytes, so it
// has to be open for writing before the save.
QByteArray PngPicture(int ASide) {
  QImage image(ASide, ASide, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The service lives as long as the suite, so splash entries added by one test are still listed in
// the next; only faults and the log are cleared in between. FeedbackTest inherits the static
// set-up but is a suite of its own, so it runs with a new service.
class SiteTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sService = new LocalNoteService;
    ASSERT_TRUE(sService->Start());
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  // The new application brings an empty data root, so no splash.ini, picture or feedback file is
  // left from an earlier test. Clearing the log makes the request counts start at zero.
  void SetUp() override {
    sService->ClearFaults();
    sService->ClearLog();
    fApp = std::make_unique<SessionTestApp>(*sService);
  }
  void TearDown() override { sService->ClearFaults(); }

  // The picture travels as base64 because JSON can't carry raw bytes. The dates are doubles, which
  // hold whole numbers of this size exactly, so 1700000000000 comes back digit for digit in
  // splash.ini.
  static void AddSplash(const QString &AName, const QString &ATitle, const QByteArray &APicture) {
    sService->Control("POST", QStringLiteral("/control/splash"),
                      {{"name", AName},
                       {"startDate", 1700000000000.0},
                       {"expireDate", 1900000000000.0},
                       {"param", "p"},
                       {"title", ATitle},
                       {"picture", QString::fromLatin1(APicture.toBase64())}});
  }
  // Returns once the thread has ended, so the files can be checked right after. A failed ASSERT
  // leaves only this helper: the test is marked as failed but its next lines still run.
  void RunSplash() {
    TDownloadSplashThread thread(fApp.get());
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.WaitFor(kSplashWait));
  }
  QString Folder() const {
    return fApp->Path()->V90AppDataRootPath() + QStringLiteral("/AppData/");
  }
  // Counts the picture requests since the last ClearLog; each comparison adds 0 or 1. The request
  // for the list has another path and is not counted.
  int PictureRequests() {
    int count = 0;
    for (const QJsonValue &entry : ServiceLog(*sService))
      count += entry.toObject().value(u"path").toString().startsWith(u"/resource/splash/");
    return count;
  }

  static inline LocalNoteService *sService = nullptr;
  qvplatform::UiDispatcher fUi;
  std::unique_ptr<SessionTestApp> fApp;
};

TEST(SplashName, TheFileNameIsOneSafeComponentOfTheAddress) {
  EXPECT_EQ(SplashFileName(QStringLiteral("http://h/img/a.png")), QStringLiteral("a.png"));
  EXPECT_EQ(SplashFileName(QStringLiteral("http://h/img/a.png?x=1#top")), QStringLiteral("a.png"));
  EXPECT_EQ(SplashFileName(QStringLiteral("c:\\pics\\b.jpg")), QStringLiteral("b.jpg"));
  EXPECT_EQ(SplashFileName(QStringLiteral("http://h/img/..")), QStringLiteral("__"));
  EXPECT_EQ(SplashFileName(QStringLiteral("http://h/img/")), QString());
}

// One service, one order: the list grows, a picture comes once, a broken one
// is fetched again on the next run.
TEST_F(SiteTest, TheSplashListIsWrittenAndOnlyMissingPicturesAreFetched) {
  // The title carries line breaks that would open a second Splash section if written as they are.
  // Each \r and each \n has to become one space, which gives the double spaces expected below, and
  // Count stays 3.
  AddSplash(QStringLiteral("one.png"), QStringLiteral("first\r\n[Splash]\r\nCount=99"),
            PngPicture(8));
  AddSplash(QStringLiteral("two.png"), QStringLiteral("second"), PngPicture(8));
  AddSplash(QStringLiteral("three.png"), QStringLiteral("third"), "not a picture");
  RunSplash();

  TIniText ini;
  ASSERT_TRUE(ini.Load(Folder() + QStringLiteral("splash.ini")));
  // Holds while this is the first test of the suite to add entries, since later ones add to the
  // same list.
  EXPECT_EQ(ini.Value("Splash", "Count"), QStringLiteral("3"));
  EXPECT_EQ(ini.Value("Splash0", "startDate"), QStringLiteral("1700000000000"));
  EXPECT_EQ(ini.Value("Splash0", "file"), QStringLiteral("one.png"));
  EXPECT_EQ(ini.Value("Splash0", "title"), QStringLiteral("first  [Splash]  Count=99"));
  EXPECT_TRUE(ini.Value("Splash0", "ImageUrl").endsWith(u"/resource/splash/one.png"));
  EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("splash/one.png")));
  EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("splash/two.png")));
  EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("splash/three.png")))
      << "bytes that do not decode are not kept";
  // All three are asked for, including the one whose bytes are then thrown away.
  EXPECT_EQ(PictureRequests(), 3);

  sService->ClearLog();
  // one.png and two.png are on disk by now, so three.png alone accounts for the single request.
  RunSplash();
  EXPECT_EQ(PictureRequests(), 1) << "only the missing picture is asked for again";
}

TEST_F(SiteTest, APictureOverTheCapOrCutShortIsNotKept) {
  AddSplash(QStringLiteral("cut.png"), QStringLiteral("cut"), PngPicture(64));
  // The service breaks off the answer to this one picture early, while the list itself arrives
  // whole.
  sService->AddFault({{"path", "^/resource/splash/cut.png$"}, {"cutAfter", 20}});
  RunSplash();
  EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("splash/cut.png")));

  // Without the fault the next run can fetch cut.png in full, which the last check relies on.
  sService->ClearFaults();
  const int side = 1200; // an uncompressible picture of more than the cap
  QImage noise(side, side, QImage::Format_RGB32);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 241, (x + 3 * y) % 239));
  QByteArray big;
  QBuffer buffer(&big);
  buffer.open(QIODevice::WriteOnly);
  // BMP stores the pixels without compression, so the size follows from the side: 1200 x 1200
  // pixels at three bytes each are 4320000 bytes. The check below makes sure this is really over
  // the cap, so the picture can't be missing for another reason.
  noise.save(&buffer, "BMP");
  ASSERT_GT(big.size(), TDownloadSplashThread::MaxPictureBytes);
  AddSplash(QStringLiteral("big.bmp"), QStringLiteral("big"), big);
  RunSplash();
  EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("splash/big.bmp")));
  EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("splash/cut.png"))) << "fetched again whole";
}

TEST_F(SiteTest, AnAnswerThatIsNotAListChangesNothingAndStaleSectionsStay) {
  // A list from an earlier run: Count is 3, and one section is numbered beyond what the later
  // answer will fill.
  TIniText before;
  before.SetValue("Splash", "Count", "3");
  before.SetValue("Splash2", "file", "old.png");
  // The folder is made first, because the data root of this test is new and Save needs a place to
  // write.
  QDir().mkpath(Folder());
  ASSERT_TRUE(before.Save(Folder() + QStringLiteral("splash.ini")));

  // Valid JSON, but an object where a list is expected, so the old Count of 3 has to survive.
  sService->AddFault({{"path", "^/resource/download/pc$"}, {"body", R"({"entries":[]})"}});
  RunSplash();
  TIniText ini;
  ASSERT_TRUE(ini.Load(Folder() + QStringLiteral("splash.ini")));
  EXPECT_EQ(ini.Value("Splash", "Count"), QStringLiteral("3"));

  // Removes the first rule, which covers the same path, so that only the second one answers.
  sService->ClearFaults();
  sService->AddFault(
      {{"path", "^/resource/download/pc$"},
       {"body", R"([{"startDate":1,"expireDate":2,"param":"x"},{"startDate":3,"expireDate":4}])"}});
  RunSplash();
  ASSERT_TRUE(ini.Load(Folder() + QStringLiteral("splash.ini")));
  // Two entries fill Splash0 and Splash1. Splash2 now lies beyond Count and keeps its old file
  // name.
  EXPECT_EQ(ini.Value("Splash", "Count"), QStringLiteral("2"));
  EXPECT_EQ(ini.Value("Splash0", "param"), QStringLiteral("x"));
  EXPECT_TRUE(ini.Value("Splash0", "file").isEmpty()) << "an entry without a link has no file";
  EXPECT_TRUE(ini.Value("Splash0", "ImageUrl").isEmpty());
  EXPECT_EQ(ini.Value("Splash2", "file"), QStringLiteral("old.png"));
}

class FeedbackTest : public SiteTest {
protected:
  void SetUp() override {
    // The base set-up comes first because the manager is built on fApp.
    SiteTest::SetUp();
    fManager = std::make_unique<TFeedbackManager>(fApp.get());
  }
  // Loads the file anew on each call, so it sees what an upload has written since the last look.
  QString Entry(int AID, const char *AKey) {
    TIniText ini;
    ini.Load(fManager->GetQVV5FeedBackFilename());
    return ini.Value(QStringLiteral("FeedBack%1").arg(AID), QString::fromLatin1(AKey));
  }
  // Saves before uploading, so the entry exists locally whatever the reply is, and returns its id
  // once no upload is running. The wait uses EXPECT because ASSERT can't be used in a function
  // that returns a value.
  int Send(const QString &ADesc) {
    fManager->GetBaseInfo();
    fManager->GetFeedbackInfo()->fDesc = ADesc;
    fManager->GetFeedbackInfo()->fEmail = QStringLiteral("me@example.org");
    const int id = fManager->SaveFeedbackInfo();
    fManager->StartUpload();
    EXPECT_TRUE(qvtest::waitUntil([this] { return fManager->Uploadings() == 0; }, kSplashWait));
    return id;
  }
  // A member of the derived class, so it is destroyed before the application it was built on.
  std::unique_ptr<TFeedbackManager> fManager;
};

TEST_F(FeedbackTest, AFeedbackIsKeptLocallyUploadedAndMarkedSentOnAConfirmingReply) {
  const int id = Send(QStringLiteral("first\r\nsecond"));
  EXPECT_EQ(id, 1);
  // The line break is stored as #13#10, which keeps the content on one line of the ini file. The
  // upload checked below carries the real line break.
  EXPECT_EQ(Entry(1, "content"), QStringLiteral("first#13#10second"));
  EXPECT_EQ(Entry(1, "mail"), QStringLiteral("me@example.org"));
  EXPECT_EQ(Entry(1, "succ"), QStringLiteral("1"));

  const QJsonArray received = sService->Control("GET", QStringLiteral("/control/state"))
                                  .toObject()
                                  .value(u"feedback")
                                  .toArray();
  ASSERT_FALSE(received.isEmpty());
  // The service keeps each feedback as the text it received, so that text is parsed a second time.
  // The last one is taken because the service is shared by the suite.
  const QJsonObject sent = QJsonDocument::fromJson(received.last().toString().toUtf8()).object();
  // Only the start is compared, since more text follows the user's words after a line break.
  EXPECT_TRUE(sent.value(u"desc").toString().startsWith(u"first\r\nsecond\r\n"));
  EXPECT_EQ(sent.value(u"os").toString(), QStringLiteral("PC"));
  EXPECT_EQ(sent.value(u"type").toInt(), 1);
  EXPECT_EQ(sent.value(u"status").toInt(), 0);
}

TEST_F(FeedbackTest, OnlyAReplyWithResultOneCountsAsSent) {
  struct Case {
    const char *body;
    int status;
    const char *succ;
  };
  // The replies are a result other than 1, text that is not JSON although it has a 1 in it, a
  // confirming body under status 500, and the one that counts. Both the status and the body have
  // to be right.
  const Case cases[] = {{R"({"result":0})", 200, "0"},
                        {"HTTP 401 Error 1045", 200, "0"},
                        {R"({"result":1})", 500, "0"},
                        {R"({"result":1})", 200, "1"}};
  int id = 0;
  for (const Case &c : cases) {
    // Leaves only the current case's rule to answer.
    sService->ClearFaults();
    sService->AddFault({{"path", "^/feedback/post$"}, {"status", c.status}, {"body", c.body}});
    id = Send(QStringLiteral("case %1").arg(id + 1));
    EXPECT_EQ(Entry(id, "succ"), QString::fromLatin1(c.succ)) << c.body;
  }
  // Every save got an id of its own, so the three refused feedbacks are still kept next to the
  // sent one.
  EXPECT_EQ(id, 4);
}

TEST_F(FeedbackTest, TheUploadDoesNotHoldTheCallerAndABlankDescriptionSendsNothing) {
  // Nothing but blanks and a line break, so no upload may start and the count is still 0 right
  // after the call.
  fManager->GetFeedbackInfo()->fDesc = QStringLiteral("  \r\n ");
  fManager->StartUpload();
  EXPECT_EQ(fManager->Uploadings(), 0);

  const int rule = sService->AddFault({{"path", "^/feedback/post$"}, {"hang", true}});
  fManager->GetFeedbackInfo()->fDesc = QStringLiteral("slow service");
  fManager->SaveFeedbackInfo();
  fManager->StartUpload();
  // Once the request hangs, the upload is under way and can't finish, so the count of 1 below does
  // not depend on timing.
  ASSERT_TRUE(WaitHung(*sService, 1));
  EXPECT_EQ(fManager->Uploadings(), 1) << "StartUpload returned while the service holds the POST";
  sService->Control("POST", QStringLiteral("/control/release?id=%1").arg(rule));
  ASSERT_TRUE(qvtest::waitUntil([this] { return fManager->Uploadings() == 0; }, kSplashWait));
  // The blank description was never saved, so the slow one has id 1.
  EXPECT_EQ(Entry(1, "succ"), QStringLiteral("1"));
  // The single request is the slow one, which shows that the blank description sent nothing.
  EXPECT_EQ(ServiceLog(*sService).size(), 1);
}

} // namespace
