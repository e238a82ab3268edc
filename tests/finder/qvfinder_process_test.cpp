// The built indexer run for real: started by a client stand-in, fed note
// events and searches over the message transport, and ended by its
// watchdogs.
#include "finderfixture.h"

#include "base/settings/quivet_folders.h"
#include "base/settings/zrlogutils.h"
#include "finder/tqvfinder.h"
#include "platform/ipcframe.h"
#include "platform/ipcmessages.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <future>
#include <iterator>
#include <thread>

using namespace qvplatform;

namespace {

std::vector<int> sorted(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

class QVFinderProcessTest : public ::testing::Test {
protected:
  TestAccount account = TestAccount::Make();
  FinderDriver client;

  // Registers, marks the index built and waits until every note is indexed:
  // a search for "%" then finds them all.
  void IndexAll(const std::vector<int> &ids) {
    for (const int id : ids)
      ASSERT_TRUE(client.Post(QuivetFinderCmd_RegisterNote, id));
    ASSERT_TRUE(client.Post(QuivetFinderCmd_InitDone, 0));
    ASSERT_TRUE(qvtest::waitUntil([&] { return sorted(client.Search(99, "", "")) == ids; }));
  }
};

TEST_F(QVFinderProcessTest, IndexesNormalAndPendingBodiesAndFindsChineseAndEnglish) {
  account.WriteNote(1, QStringLiteral("<p>会议 纪要 budget review</p>"));
  account.WriteNote(2, QStringLiteral("<p>Budget &amp; 计划</p>"));
  account.WriteNote(3, QStringLiteral("<p>old text</p>"));
  account.WriteNote(3, QStringLiteral("<p>edited: 会议 agenda</p>"), true);
  account.WriteNote(600, QStringLiteral("<div>nothing <b>relevant</b></div>"));
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(client.SendDatabase(account.DatabasePath()));
  ASSERT_TRUE(qvtest::waitUntil([&] { return client.InitSearchDBCount() == 1; }));
  IndexAll({1, 2, 3, 600});

  EXPECT_EQ(sorted(client.Search(1, "", QStringLiteral("会议"))), (std::vector<int>{1, 3}));
  EXPECT_EQ(sorted(client.Search(2, "", QStringLiteral("BUDGET"))), (std::vector<int>{1, 2}));
  EXPECT_EQ(client.Search(3, "", QStringLiteral("old text")), std::vector<int>{})
      << "the pending body replaced the normal one";
  EXPECT_EQ(client.Search(4, ",2,3,", QStringLiteral("会议")), (std::vector<int>{3}));
  EXPECT_EQ(client.Answers().back(), QByteArray("4;3,"));
  EXPECT_EQ(client.Search(5, "", QStringLiteral("纪要 budget")), (std::vector<int>{1}));
  EXPECT_EQ(client.Search(6, "", QStringLiteral("absent")), std::vector<int>{});
  EXPECT_EQ(client.Answers().back(), QByteArray("6;0"));

  // An edit lands in the pending file; re-indexing follows it at once.
  account.WriteNote(600, QStringLiteral("<p>now about 会议</p>"), true);
  ASSERT_TRUE(client.Post(QuivetFinderCmd_IndexNote, 600));
  EXPECT_TRUE(qvtest::waitUntil([&] {
    return sorted(client.Search(7, "", QStringLiteral("会议"))) == std::vector<int>{1, 3, 600};
  }));
}

TEST_F(QVFinderProcessTest, BadInputIsRefusedAndTheIndexerKeepsServing) {
  account.WriteNote(1, QStringLiteral("alpha"));
  QFile corrupt(account.NoteFile(2, false));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(corrupt).path()) && corrupt.open(QIODevice::WriteOnly));
  corrupt.write(QByteArray(200, 'x'));
  corrupt.close();
  // The body's text ends at its NUL, though the link before it has its
  // closing blank only after it.
  const char16_t cut[] = u"<p>before<a href=tovik://x\0 y>after</a></p>";
  account.WriteNote(3, QString::fromUtf16(cut, qsizetype(std::size(cut)) - 1));
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(client.SendDatabase(account.DatabasePath()));
  IndexAll({1, 2, 3}); // note 2 has a foreign signature: indexed as empty
  EXPECT_EQ(client.Search(7, "", QStringLiteral("before")), std::vector<int>{3});
  EXPECT_EQ(client.Search(7, "", QStringLiteral("after")), std::vector<int>{});

  EXPECT_TRUE(client.SendRaw(QByteArray(100, '\xff'))) << "junk bytes";
  IpcFrame huge{IpcFrameKind::Post,   WM_COPYDATA, QuivetFinderData_SearchRequest, 0, 0,
                QByteArray(5000, 'a')};
  EXPECT_TRUE(client.SendRaw(encodeIpcFrame(huge))) << "over the text bound";
  EXPECT_EQ(client.Finder()->send(WM_COPYDATA, 999, 0, "x"), 0) << "unknown data code";
  EXPECT_TRUE(client.Post(QuivetFinderCmd_IndexNote, -5)) << "bad note id";
  EXPECT_TRUE(client.Post(QuivetFinderCmd_IndexNote, 77)) << "no body file";
  // Ids that are not numbers never reach SQL: the request finds nothing.
  EXPECT_EQ(client.Search(8, "1) OR (1=1", QStringLiteral("alpha")), std::vector<int>{});
  EXPECT_EQ(client.Answers().back(), QByteArray("8;0"));
  // A database path outside the account folders is refused; the old one
  // stays in use.
  EXPECT_TRUE(client.SendDatabase(QStringLiteral("/tmp/QVSearch.db")));
  EXPECT_TRUE(
      client.SendDatabase(account.AccountFolder + QStringLiteral("Data/../Data/QVSearch.db")));
  EXPECT_EQ(client.Search(9, "", QStringLiteral("alpha")), std::vector<int>{1});
  EXPECT_TRUE(client.IsIndexerRunning());
}

TEST_F(QVFinderProcessTest, ManyMatchesAreSplitOverBoundedAnswers) {
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(client.SendDatabase(account.DatabasePath()));
  std::vector<int> ids;
  for (int i = 0; i < 120; ++i) { // 93 ids of 10 digits fill one answer
    ids.push_back(1000000000 + i);
    account.WriteNote(ids.back(), QStringLiteral("common word"));
  }
  IndexAll(ids);
  const size_t before = client.Answers().size();
  EXPECT_EQ(sorted(client.Search(12, "", QStringLiteral("common"))), ids);
  ASSERT_GT(client.Answers().size() - before, 1u);
  for (size_t i = before; i < client.Answers().size(); ++i)
    EXPECT_LE(client.Answers()[i].size(), kFinderTextMax);
}

// While the search worker waits for a client slow to take an answer, the
// indexer's main loop keeps serving: its client watch (every 500 ms) does not
// wait on the lock of that send.  The slow client takes 1.5 s over the
// answer, so the watch has run meanwhile, then waits up to 2 s more (in all
// less than the indexer's 5 s send time-out) for a cancel sent meanwhile.
TEST_F(QVFinderProcessTest, AClientSlowToTakeAnAnswerDoesNotStallTheMainLoop) {
  account.WriteNote(1, QStringLiteral("alpha"));
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(client.SendDatabase(account.DatabasePath()));
  IndexAll({1});
  bool servedMeanwhile = false;
  client.OnAnswer = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the slow client
    auto cancel = std::async(std::launch::async, [] {
      const std::unique_ptr<IpcWindow> finder = IpcWindow::find(kQuivetFinderClass);
      return finder && finder
                           ->send(QuivetFinderCmd, QuivetFinderCmd_CancelSearch, 0, {},
                                  std::chrono::seconds(30))
                           .has_value();
    });
    servedMeanwhile =
        cancel.wait_for(std::chrono::seconds(3)) == std::future_status::ready && cancel.get();
  };
  EXPECT_EQ(client.Search(20, "", QStringLiteral("alpha")), std::vector<int>{1});
  client.OnAnswer = nullptr;
  EXPECT_TRUE(servedMeanwhile);
}

TEST_F(QVFinderProcessTest, EndsWhenTheClientIsGone) {
  ASSERT_TRUE(client.Start());
  client.CloseClientWindow();
  EXPECT_TRUE(client.WaitForExit());
}

TEST_F(QVFinderProcessTest, EndsAfterTheIdleTimeOut) {
  ASSERT_TRUE(client.Start(300));
  EXPECT_TRUE(client.WaitForExit());
}

TEST_F(QVFinderProcessTest, ASecondIndexerEndsAtOnce) {
  ASSERT_TRUE(client.Start());
  EXPECT_EQ(client.RunAnother(), 0);
  EXPECT_TRUE(client.IsIndexerRunning());
}

TEST_F(QVFinderProcessTest, ACrashLeavesItsReportInTheDailyLog) {
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(client.Signal(SIGSEGV));
  ASSERT_TRUE(client.WaitForExit());
  // The indexer finds its log where this test's environment puts the data
  // root, as every program of this user does.
  TQVBaseAppPath path([] { return QString(); });
  path.EnsureV90AppDataRootPath();
  QFile log(path.AppV9LogFilename());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(log.fileName());
  EXPECT_TRUE(log.readAll().contains("[ExceptionLog]Unhandled exception. ClassName: SIGSEGV."));
}

TEST(QVFinderStartTest, WithoutAPrivateRuntimeFolderLogsThatCause) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("norun"));
  QFile notAFolder(dir + QStringLiteral("/runtime"));
  ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
  notAFolder.close();
  const QString logFile = dir + QStringLiteral("/finder.log");
  DefaultLogFile().SetFileName(logFile);
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(notAFolder.fileName()));
  {
    TQVFinder finder(dir, TQVFinderOptions{});
    EXPECT_FALSE(finder.InitFinderWindow());
  }
  qputenv("XDG_RUNTIME_DIR", saved);
  DefaultLogFile().SetFileName(QString());
  QFile log(logFile);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("no private runtime folder")) << text.toStdString();
  EXPECT_FALSE(text.contains("another indexer runs")) << text.toStdString();
}

TEST(QVFinderStartTest, EndsAtOnceWithoutAClient) {
  FinderDriver client;
  client.CloseClientWindow();
  EXPECT_FALSE(client.Start());
  EXPECT_TRUE(client.WaitForExit());
}

} // namespace
