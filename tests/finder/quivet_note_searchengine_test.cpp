// The search client against the built indexer: it starts QVFinder, names the
// account's database, registers and re-indexes notes written as real body
// files, and collects the answers through a stand-in of the client's
// command window.
#include "base/store/quivet_note_searchengine.h"

#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "finderfixture.h"
#include "platform/ipcendpoint.h"
#include "platform/ipcframe.h"
#include "platform/ipcmessages.h"
#include "searchenginefakes.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>

#include <signal.h>

using namespace qvplatform;

namespace {

// A note list that searches: the engine reports into Found.
struct SearchList {
  TQVSearchTask Task;
  std::vector<int> Found;
  int Begins = 0;
  int Ends = 0;
  int SearchEnds = 0;

  explicit SearchList(int32_t AID) {
    Task.SearchTaskID = AID;
    Task.DoOnClearSearchNoteList = [this] { Found.clear(); };
    Task.DoOnBeginUpdateSearchNoteList = [this] { ++Begins; };
    Task.DoOnEndUpdateSearchNoteList = [this] { ++Ends; };
    Task.DoOnAddSearchNote = [this](PRT_Note note) { Found.push_back(note->BaseObj.ObjMemID); };
    Task.DoOnSearchEnd = [this](PQVSearchTask) { ++SearchEnds; };
  }
  ~SearchList() { ClearNoteNodeList(Task.CacheSearchNoteList); }
  SearchList(const SearchList &) = delete;
  SearchList &operator=(const SearchList &) = delete;

  void Among(FakeNoteList &AStore) {
    for (int32_t i = 0; i < AStore.GetNoteCount(); ++i)
      AddNoteNode(Task.CacheSearchNoteList, AStore.GetNote(i));
  }
  std::vector<int> Sorted() const {
    std::vector<int> ids = Found;
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

// A stand-in for the client's command window (the client's own is proved
// with the assembled client): hands the indexer's answers, end notices and
// calls for a new database's notes to the engine and keeps the answer texts.
class ClientWindow {
public:
  ClientWindow() {
    const std::vector<IpcAllowedCode> replies = {
        {WM_COPYDATA, QuivetAppData_SearchResult, kFinderBufferSize},
        {QuivetAppCmd, QuivetAppCmd_FinderSearchEnd, 0},
        {QuivetAppCmd, QuivetAppCmd_InitSearchDB, 0}};
    mEndpoint =
        IpcEndpoint::create(kQuivetApplicationClass, replies, [this](const IpcMessage &message) {
          Take(message);
          return int64_t(0);
        });
  }
  bool IsOpen() const { return mEndpoint != nullptr; }

  TQVBaseSearchNoteEngine *Engine = nullptr;
  std::vector<QByteArray> Answers;
  size_t AnswersAtLastEnd = 0; // answers seen when the last end notice came

private:
  void Take(const IpcMessage &AMessage) {
    if (AMessage.msg == WM_COPYDATA)
      Answers.push_back(copyDataText(AMessage.bytes));
    else if (AMessage.code == QuivetAppCmd_FinderSearchEnd)
      AnswersAtLastEnd = Answers.size();
    if (!Engine)
      return;
    if (AMessage.msg == WM_COPYDATA)
      Engine->UpdateSearchResult(nullptr, QString::fromUtf8(Answers.back()));
    else if (AMessage.code == QuivetAppCmd_FinderSearchEnd)
      Engine->NotifyFinderSearchEnd(nullptr);
    else
      Engine->InitSearchDB();
  }

  std::unique_ptr<IpcEndpoint> mEndpoint;
};

std::vector<int> range(int first, int last) {
  std::vector<int> ids;
  for (int id = first; id <= last; ++id)
    ids.push_back(id);
  return ids;
}

bool processGone(qint64 pid) {
  return kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

// The text the indexer keeps for the note, read from its database file.
QString IndexedText(const TestAccount &AAccount, int ANoteID) {
  TSQLite3Database db;
  if (!db.Open(AAccount.DatabasePath(), SQLITE_OPEN_READONLY))
    return QStringLiteral("<cannot open>");
  auto row = db.Prepare(QStringLiteral("SELECT CONTENT FROM NOTECONTENT WHERE OBJID=?1"));
  row->BindInt(1, ANoteID);
  return row->Step() == SQLITE_ROW ? row->ColumnText(0) : QStringLiteral("<no row>");
}

class SearchEngineTest : public ::testing::Test {
protected:
  ~SearchEngineTest() override {
    window.Engine = nullptr;
    engine.reset();
  }

  void Start() {
    ASSERT_TRUE(window.IsOpen());
    engine = std::make_unique<TQVSearchNoteEngine>(&user, QStringLiteral(QVFINDER_PATH));
    window.Engine = engine.get();
    ASSERT_GT(engine->FinderProcessId(), 0);
  }

  PRT_Note AddNote(int32_t id, const QString &title, const QString &html) {
    account.WriteNote(id, html);
    return user.Store.Notes.Add(id, title);
  }

  // One search run to its end notice; the sorted ids it reported.
  std::vector<int> RunSearch(SearchList &list, const QString &keyword) {
    if (engine->Search(&list.Task, keyword))
      qvtest::waitUntil([&] { return !list.Task.IsRunning; });
    return list.Sorted();
  }

  TestAccount account = TestAccount::Make();
  FakeSearchUser user{account.AccountFolder};
  ClientWindow window;
  std::unique_ptr<TQVSearchNoteEngine> engine;
};

TEST_F(SearchEngineTest, FindsTheNotesHoldingChineseAndEnglishKeywords) {
  AddNote(1, QStringLiteral("Note 1"), QStringLiteral("<p>会议 纪要 budget review</p>"));
  AddNote(2, QStringLiteral("Note 2"), QStringLiteral("<p>Budget &amp; 计划</p>"));
  AddNote(3, QStringLiteral("Note 3"), QStringLiteral("<p>old text</p>"));
  account.WriteNote(3, QStringLiteral("<p>edited: 会议 agenda</p>"), true);
  AddNote(4, QStringLiteral("Note 4"), QStringLiteral("<div>nothing <b>relevant</b></div>"));
  AddNote(5, QStringLiteral("会议 plan"), QStringLiteral("<p>title only</p>"));
  AddNote(6, QStringLiteral("Secret"), QStringLiteral("<p>会议 budget</p>"))
      ->RemoteInfo.IsEncrypted = true; // never registered
  Start();
  SearchList list(1);
  list.Among(user.Store.Notes);

  // The new index asks for the notes (InitSearchDB) and indexes them.
  ASSERT_TRUE(qvtest::waitUntil([&] {
    return RunSearch(list, QStringLiteral("会议")) == std::vector<int>{1, 3, 5};
  }));
  EXPECT_EQ(list.Found.front(), 5) << "a title match is reported first";
  EXPECT_EQ(RunSearch(list, QStringLiteral("BUDGET")), (std::vector<int>{1, 2}));
  EXPECT_EQ(RunSearch(list, QStringLiteral("old text")), std::vector<int>{})
      << "the pending body replaced the normal one";
  EXPECT_EQ(RunSearch(list, QStringLiteral("纪要 budget")), std::vector<int>{1});
  EXPECT_EQ(RunSearch(list, QStringLiteral("absent")), std::vector<int>{});
  EXPECT_EQ(list.Begins, list.Ends);

  // Every title matches: the indexer's answer adds no note twice.
  SearchList titles(2);
  for (int i = 0; i < 4; ++i)
    AddNoteNode(titles.Task.CacheSearchNoteList, user.Store.Notes.GetNote(i));
  RunSearch(titles, QStringLiteral("NOTE"));
  EXPECT_EQ(titles.Found, range(1, 4));

  // A saved body is indexed again.
  account.WriteNote(4, QStringLiteral("<p>now about 会议</p>"), true);
  engine->NotifyUpdateSearchFlush(4, QString());
  EXPECT_TRUE(qvtest::waitUntil([&] {
    return RunSearch(list, QStringLiteral("会议")) == std::vector<int>{1, 3, 4, 5};
  }));
}

TEST_F(SearchEngineTest, AnswersAndTitlesOfASupersededSearchNeverReachTheNextOne) {
  // One note in ten also holds its word in the title.
  for (int id = 1; id <= 120; ++id) {
    const char *word = id <= 60 ? "alpha" : "beta";
    AddNote(id,
            id % 10 ? QStringLiteral("Note %1").arg(id) : QStringLiteral("%1 %2").arg(word).arg(id),
            QStringLiteral("<p>%1 %2 common</p>").arg(word).arg(id));
  }
  Start();
  SearchList list(1);
  list.Among(user.Store.Notes);
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return RunSearch(list, QStringLiteral("common")) == range(1, 120); }));

  // The second search supersedes the first before its titles were scanned
  // or any answer of it was handed over.
  ASSERT_TRUE(engine->Search(&list.Task, QStringLiteral("alpha")));
  const int32_t cancelled = engine->SearchSession(&list.Task);
  ASSERT_TRUE(engine->Search(&list.Task, QStringLiteral("beta")));
  EXPECT_NE(engine->SearchSession(&list.Task), cancelled);
  ASSERT_TRUE(qvtest::waitUntil([&] { return list.Sorted() == range(61, 120); }));

  // Answers arrive in order: once a later search is answered, every answer
  // of the superseded one has been handled.
  SearchList later(2);
  AddNoteNode(later.Task.CacheSearchNoteList, user.Store.Notes.GetNote(0));
  ASSERT_TRUE(engine->Search(&later.Task, QStringLiteral("alpha")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return later.Found == std::vector<int>{1}; }));
  EXPECT_EQ(list.Sorted(), range(61, 120));

  // Whether the indexer answered the cancelled search before the cancel
  // reached it depends on timing; an answer of it that comes late is dropped.
  engine->UpdateSearchResult(nullptr, QString::number(cancelled) + QStringLiteral(";1,2,3,"));
  EXPECT_EQ(list.Sorted(), range(61, 120));
}

// The way searches used to be asked: the title matches, and the other notes
// of the list asked about six ids a request; the sorted ids.
std::vector<int> SearchSixIdsARequest(ClientWindow &AWindow, const TNoteNodeList &ANotes,
                                      const QString &AKeyword, int &ASession) {
  std::vector<int> found;
  std::vector<int> sessions;
  std::unique_ptr<IpcWindow> finder = IpcWindow::find(kQuivetFinderClass);
  if (!finder)
    return {-1};
  QByteArray ids;
  int count = 0;
  auto send = [&] {
    sessions.push_back(++ASession);
    const QByteArray text = QByteArray::number(ASession) + ';' + ids + ';' + AKeyword.toUtf8();
    finder->send(WM_COPYDATA, QuivetFinderData_SearchRequest, 0, copyDataFromText(text));
    ids.clear();
    count = 0;
  };
  for (PRT_NoteNode node = ANotes.FirstNote; node; node = node->NextSibling) {
    if (node->Note->RemoteInfo.NoteTitle.contains(AKeyword, Qt::CaseInsensitive)) {
      found.push_back(node->Note->BaseObj.ObjMemID);
      continue;
    }
    ids += (count ? "," : "") + QByteArray::number(node->Note->BaseObj.ObjMemID);
    if (++count == 6)
      send();
  }
  if (count > 0)
    send();
  // Six ids always fit one answer: one answer per request; then the end
  // notice, which must not reach the next search.
  qvtest::waitUntil([&] {
    return AWindow.AnswersAtLastEnd == AWindow.Answers.size() &&
           std::all_of(sessions.begin(), sessions.end(), [&](int session) {
             const QByteArray head = QByteArray::number(session) + ';';
             return std::any_of(AWindow.Answers.begin(), AWindow.Answers.end(),
                                [&](const QByteArray &answer) { return answer.startsWith(head); });
           });
  });
  for (const int session : sessions)
    for (const int id : AnswerIds(AWindow.Answers, session))
      found.push_back(id);
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(SearchEngineTest, OneRequestFindsWhatSixIdsARequestFound) {
  const QString words[] = {QStringLiteral("会议"), QStringLiteral("Budget"), QStringLiteral("plan"),
                           QStringLiteral("纪要"), QStringLiteral("Review"), QStringLiteral("50%")};
  for (int id = 1; id <= 90; ++id) {
    const QString title =
        id % 7 == 0 ? words[id % 6] + QStringLiteral(" title") : QStringLiteral("Note %1").arg(id);
    AddNote(id, title,
            QStringLiteral("<p>%1 and %2 zzcommon</p>").arg(words[id % 6], words[id * 5 % 6]));
  }
  Start();
  // The list shows one category: two notes in three.
  SearchList list(1);
  for (int i = 0; i < user.Store.Notes.GetNoteCount(); ++i)
    if (i % 3 != 2)
      AddNoteNode(list.Task.CacheSearchNoteList, user.Store.Notes.GetNote(i));
  std::vector<int> listed;
  for (PRT_NoteNode node = list.Task.CacheSearchNoteList.FirstNote; node; node = node->NextSibling)
    listed.push_back(node->Note->BaseObj.ObjMemID);
  ASSERT_TRUE(
      qvtest::waitUntil([&] { return RunSearch(list, QStringLiteral("zzcommon")) == listed; }));

  int oldSession = 1000000;
  const char *keywords[] = {"会议", "会议 and", "BUDGET", "budget", "bUdGeT and 纪要", "title",
                            "PLAN", "50%",      "50",     "%",      "absent",          "zzcommon"};
  for (const char *keyword : keywords) {
    const QString text = QString::fromUtf8(keyword);
    const std::vector<int> expected =
        SearchSixIdsARequest(window, list.Task.CacheSearchNoteList, text, oldSession);
    EXPECT_EQ(RunSearch(list, text), expected) << keyword;
    EXPECT_EQ(list.Found.size(), expected.size()) << keyword << ": every note once";
  }
}

TEST_F(SearchEngineTest, RestartsAnIndexerThatEndedAndReapsItsOwnOnDestruction) {
  AddNote(1, QStringLiteral("Note 1"), QStringLiteral("<p>会议</p>"));
  Start();
  SearchList list(1);
  list.Among(user.Store.Notes);
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return RunSearch(list, QStringLiteral("会议")) == std::vector<int>{1}; }));

  const qint64 first = engine->FinderProcessId();
  ASSERT_EQ(kill(pid_t(first), SIGTERM), 0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return engine->FinderProcessId() == 0; }));
  EXPECT_TRUE(qvtest::waitUntil([&] {
    return RunSearch(list, QStringLiteral("会议")) == std::vector<int>{1};
  })) << "started again and named the database again";
  const qint64 second = engine->FinderProcessId();
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);

  window.Engine = nullptr;
  engine.reset();
  EXPECT_TRUE(processGone(second)) << "ended and reaped, no zombie left";
}

TEST_F(SearchEngineTest, ARemovedNotesTextLeavesTheIndexAndTheOthersStay) {
  AddNote(1, QStringLiteral("Note 1"), QStringLiteral("<p>wombat kept</p>"));
  AddNote(2, QStringLiteral("Note 2"), QStringLiteral("<p>wombat removed</p>"));
  Start();
  SearchList list(1);
  list.Among(user.Store.Notes);
  ASSERT_TRUE(qvtest::waitUntil([&] {
    return RunSearch(list, QStringLiteral("wombat")) == std::vector<int>{1, 2};
  }));
  // The indexer commits its work in batches, a moment after it answers.
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return IndexedText(account, 2).contains(QStringLiteral("wombat")); }));

  ASSERT_TRUE(QFile::remove(account.NoteFile(2, false)));
  engine->NotifyNoteRemoved(2);
  EXPECT_TRUE(qvtest::waitUntil([&] { return IndexedText(account, 2).isEmpty(); }))
      << IndexedText(account, 2).toStdString();
  EXPECT_EQ(RunSearch(list, QStringLiteral("wombat")), std::vector<int>{1});
  EXPECT_TRUE(IndexedText(account, 1).contains(QStringLiteral("wombat")));
}

// Without a working indexer nothing waits for it: title matches are still
// reported, the search answers false and no task stays running.
TEST(SearchEngineFailureTest, AMissingOrFailingIndexerFailsAtOnce) {
  const QString folder = qvtest::makeTempDir();
  const QString plainFile = folder + QStringLiteral("/QVFinder");
  QFile file(plainFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  struct Case {
    QString Program;
    const char *What;
  };
  const Case cases[] = {
      {QString(), "no program path"},
      {folder + QStringLiteral("/absent/QVFinder"), "program missing"},
      {plainFile, "not executable"},
      {QStringLiteral("/bin/true"), "ends at once"},
      {QStringLiteral(QVFINDER_PATH), "no client window: the indexer ends"},
  };
  const TestAccount account = TestAccount::Make();
  FakeSearchUser user(account.AccountFolder);
  user.Store.Notes.Add(1, QStringLiteral("Budget plan"));
  user.Store.Notes.Add(2, QStringLiteral("Other"));
  for (const Case &c : cases) {
    // A time-out far beyond the test's own: only noticing the failure ends
    // the wait.
    TQVSearchNoteEngine engine(&user, c.Program, std::chrono::minutes(30));
    SearchList list(1);
    list.Among(user.Store.Notes);
    EXPECT_FALSE(engine.Search(&list.Task, QStringLiteral("budget"))) << c.What;
    EXPECT_TRUE(qvtest::waitUntil([&] { return !list.Task.IsRunning; })) << c.What;
    EXPECT_EQ(list.Found, std::vector<int>{1}) << c.What;
    EXPECT_EQ(list.SearchEnds, 1) << c.What;
    engine.InitSearchDB();
    engine.NotifyUpdateSearchFlush(2, QString());
    EXPECT_EQ(engine.FinderProcessId(), 0) << c.What;
  }
}

TEST(SearchEngineAnswerTest, AnswersAreParsedStrictlyAndOnlyForTheCurrentSession) {
  const TestAccount account = TestAccount::Make();
  FakeSearchUser user(account.AccountFolder);
  user.Store.Notes.Add(1, QStringLiteral("a"));
  user.Store.Notes.Add(2, QStringLiteral("b"));
  TQVSearchNoteEngine engine(&user, QString());
  SearchList list(1), other(2);
  list.Among(user.Store.Notes);
  engine.Search(&list.Task, QStringLiteral("zzz"));
  engine.Search(&other.Task, QStringLiteral("zzz"));
  // No indexer: the search ends once its titles are scanned.
  ASSERT_TRUE(qvtest::waitUntil([&] { return !list.Task.IsRunning; }));
  const QString s = QString::number(engine.SearchSession(&list.Task));
  ASSERT_NE(s, QStringLiteral("0"));
  EXPECT_EQ(engine.GetSearchTask(s.toInt()), &list.Task);

  struct Row {
    QString Value;
    std::vector<int> Ids;
  };
  const Row rows[] = {
      {s + QStringLiteral(";2,1,"), {2, 1}},
      {s + QStringLiteral(";0"), {}},
      {s + QStringLiteral(";1, 2,3x,+2,-1,99999999999,77,,2"), {1, 2}},
      {QString::number(engine.SearchSession(&other.Task)) + QStringLiteral(";1"), {}},
      {QStringLiteral(" ") + s + QStringLiteral(";1"), {}},
      {QStringLiteral("0;1"), {}},
      {QStringLiteral("1,2"), {}},
  };
  for (const Row &row : rows) {
    list.Found.clear();
    const int begins = list.Begins, ends = list.Ends;
    engine.UpdateSearchResult(nullptr, row.Value);
    EXPECT_EQ(list.Found, row.Ids) << qPrintable(row.Value);
    EXPECT_EQ(list.Begins - begins, row.Ids.empty() ? 0 : 1) << qPrintable(row.Value);
    EXPECT_EQ(list.Ends - ends, list.Begins - begins) << qPrintable(row.Value);
  }

  // The end notice for one task ends that task; without a task, all.
  list.SearchEnds = other.SearchEnds = 0;
  list.Task.IsRunning = other.Task.IsRunning = true;
  engine.NotifyFinderSearchEnd(&other.Task);
  EXPECT_TRUE(list.Task.IsRunning);
  EXPECT_FALSE(other.Task.IsRunning);
  engine.NotifyFinderSearchEnd(nullptr);
  EXPECT_FALSE(list.Task.IsRunning);
  EXPECT_EQ(list.SearchEnds, 1);
  EXPECT_EQ(other.SearchEnds, 2);

  // A cancelled search takes no more answers.
  engine.NotifyCancelLastSearch(&list.Task);
  list.Found.clear();
  engine.UpdateSearchResult(nullptr, s + QStringLiteral(";1,"));
  EXPECT_EQ(list.Found, std::vector<int>{});
}

// A list longer than one slice of titles is matched over several turns of
// the event loop; a new search in the middle stops the old walk, and none of
// the old matches shows.
TEST(SearchEngineAnswerTest, ALongListIsMatchedInSlicesAndANewSearchStopsTheOldWalk) {
  const TestAccount account = TestAccount::Make();
  FakeSearchUser user(account.AccountFolder);
  const int count = 3 * TQVSearchNoteEngine::SliceNotes + 5;
  std::vector<int> betas;
  for (int id = 1; id <= count; ++id) {
    user.Store.Notes.Add(id, QStringLiteral("%1 %2").arg(id % 2 ? "alpha" : "Beta").arg(id));
    if (id % 2 == 0)
      betas.push_back(id);
  }
  TQVSearchNoteEngine engine(&user, QString());
  SearchList list(1);
  list.Among(user.Store.Notes);
  engine.Search(&list.Task, QStringLiteral("alpha"));
  engine.Search(&list.Task, QStringLiteral("BETA"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !list.Task.IsRunning; }));
  EXPECT_EQ(list.Found, betas) << "every title match once, in the list's order";
  EXPECT_EQ(list.SearchEnds, 1);
}

// The titles are copied for the scan; once the search has ended none of
// the copies is left (each record's text is its own again), so that a
// finished search holds no memory for them until the next one.
TEST(SearchEngineAnswerTest, AnEndedSearchKeepsNoCopyOfTheTitles) {
  const TestAccount account = TestAccount::Make();
  FakeSearchUser user(account.AccountFolder);
  std::vector<PRT_Note> notes;
  for (int id = 1; id <= 3; ++id)
    notes.push_back(user.Store.Notes.Add(id, QStringLiteral("Plan %1").arg(id)));
  TQVSearchNoteEngine engine(&user, QString());
  SearchList list(1);
  list.Among(user.Store.Notes);
  engine.Search(&list.Task, QStringLiteral("plan"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !list.Task.IsRunning; }));
  ASSERT_EQ(list.Found, (std::vector<int>{1, 2, 3}));
  for (const PRT_Note note : notes)
    EXPECT_TRUE(note->RemoteInfo.NoteTitle.isDetached()) << note->BaseObj.ObjMemID;
}

// A search after another scans the titles each note has then: renamed (by
// the client's own title setter or as the service's title is stored),
// added to the list or gone from it, between two searches of one list.
TEST(SearchEngineAnswerTest, EachSearchMatchesTheTitlesTheNotesHaveThen) {
  const TestAccount account = TestAccount::Make();
  FakeSearchUser user(account.AccountFolder);
  for (int id = 1; id <= 5; ++id)
    user.Store.Notes.Add(id, QStringLiteral("Alpha %1").arg(id));
  TQVSearchNoteEngine engine(&user, QString());
  SearchList list(1);
  const auto listNotes = [&](std::vector<int> AIds) {
    ClearNoteNodeList(list.Task.CacheSearchNoteList);
    for (const int id : AIds)
      AddNoteNode(list.Task.CacheSearchNoteList, user.Store.Notes.FindNoteByLocalID(id));
  };
  const auto search = [&](const char *AKeyword) {
    engine.Search(&list.Task, QString::fromUtf8(AKeyword));
    EXPECT_TRUE(qvtest::waitUntil([&] { return !list.Task.IsRunning; })) << AKeyword;
    return list.Found;
  };
  listNotes({1, 2, 3, 4});
  EXPECT_EQ(search("alpha"), (std::vector<int>{1, 2, 3, 4}));
  SetNoteTitle(user.Store.Notes.FindNoteByLocalID(2), QStringLiteral("Gamma"));
  EXPECT_EQ(search("gamma"), std::vector<int>{2});
  EXPECT_EQ(search("alpha"), (std::vector<int>{1, 3, 4}));
  StoreNoteTitle(user.Store.Notes.FindNoteByLocalID(3), QStringLiteral("Delta"));
  EXPECT_EQ(search("alpha"), (std::vector<int>{1, 4}));
  listNotes({1, 4, 5}); // 2 and 3 gone from the list, 5 added
  EXPECT_EQ(search("a"), (std::vector<int>{1, 4, 5}));
  listNotes({5, 1, 4}); // the same notes in another order
  EXPECT_EQ(search("alpha"), (std::vector<int>{5, 1, 4}));
  listNotes({5, 1, 2}); // as many notes, one of them another
  EXPECT_EQ(search("gamma"), std::vector<int>{2});
  EXPECT_EQ(search("4"), std::vector<int>{});
}

// Answers count only for the notes of the list whose titles did not match,
// also when they come before the titles are scanned; the end waits for the
// titles.
TEST(SearchEngineAnswerTest, AnswersAreKeptToTheListsOtherNotesAndTheEndWaitsForTheTitles) {
  const TestAccount account = TestAccount::Make();
  FakeSearchUser user(account.AccountFolder);
  for (int id = 1; id <= 4; ++id)
    user.Store.Notes.Add(id, id == 1 ? QStringLiteral("Plan") : QStringLiteral("Other"));
  TQVSearchNoteEngine engine(&user, QString());
  SearchList list(1);
  for (int i = 0; i < 3; ++i) // note 4 is not in the list (another category)
    AddNoteNode(list.Task.CacheSearchNoteList, user.Store.Notes.GetNote(i));
  engine.Search(&list.Task, QStringLiteral("plan"));
  const QString s = QString::number(engine.SearchSession(&list.Task));
  // Both come before the title scan's result can be handled.
  engine.UpdateSearchResult(nullptr, s + QStringLiteral(";4,1,3,"));
  engine.NotifyFinderSearchEnd(nullptr);
  EXPECT_EQ(list.Found, std::vector<int>{});
  EXPECT_EQ(list.SearchEnds, 0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return !list.Task.IsRunning; }));
  EXPECT_EQ(list.Found, (std::vector<int>{1, 3})) << "the title match first, once; 4 is not listed";
  EXPECT_EQ(list.SearchEnds, 1);
  engine.UpdateSearchResult(nullptr, s + QStringLiteral(";2,4,"));
  EXPECT_EQ(list.Found, (std::vector<int>{1, 3, 2}));
}

// Plain-ASCII titles are compared by the scanner itself, others by QString:
// either way a title matches exactly when QString finds the keyword in it
// without regard to case, also where a keyword's letter outside ASCII folds
// to an ASCII one (the Kelvin sign, the long s).
TEST(SearchEngineAnswerTest, TitlesMatchAsACaseBlindContainsDoes) {
  const QString titles[] = {
      QStringLiteral("Budget plan"), QStringLiteral("BUDGET"),       QStringLiteral("budge"),
      QStringLiteral("Kiosk"),       QStringLiteral("Straße"),       QStringLiteral("STRASSE"),
      QStringLiteral("项目组会议"),  QStringLiteral("Ünïcode Plan"), QStringLiteral("")};
  const QString keywords[] = {QStringLiteral("budget"),     QStringLiteral("plan"),
                              QStringLiteral("\u212Aiosk"), QStringLiteral("\u017Ftrasse"),
                              QStringLiteral("straße"),     QStringLiteral("项目"),
                              QStringLiteral("ÜNÏ"),        QStringLiteral("budget plan x")};
  const TestAccount account = TestAccount::Make();
  FakeSearchUser user(account.AccountFolder);
  for (int id = 1; id <= int(std::size(titles)); ++id)
    user.Store.Notes.Add(id, titles[id - 1]);
  TQVSearchNoteEngine engine(&user, QString());
  SearchList list(1);
  list.Among(user.Store.Notes);
  for (const QString &keyword : keywords) {
    std::vector<int> expected;
    for (int id = 1; id <= int(std::size(titles)); ++id)
      if (titles[id - 1].contains(keyword, Qt::CaseInsensitive))
        expected.push_back(id);
    engine.Search(&list.Task, keyword);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !list.Task.IsRunning; })) << qPrintable(keyword);
    EXPECT_EQ(list.Found, expected) << qPrintable(keyword);
  }
}

// Answers are kept to the list's other notes also when the ids lie too far
// apart for a bit per id.
TEST(SearchEngineAnswerTest, AnswersAreKeptToOtherNotesWithFarApartIds) {
  const TestAccount account = TestAccount::Make();
  FakeSearchUser user(account.AccountFolder);
  const int ids[] = {7, 1000000, 2000000000};
  for (const int id : ids)
    user.Store.Notes.Add(id, id == 7 ? QStringLiteral("Plan") : QStringLiteral("Other"));
  TQVSearchNoteEngine engine(&user, QString());
  SearchList list(1);
  AddNoteNode(list.Task.CacheSearchNoteList, user.Store.Notes.GetNote(0));
  AddNoteNode(list.Task.CacheSearchNoteList, user.Store.Notes.GetNote(2));
  engine.Search(&list.Task, QStringLiteral("plan"));
  ASSERT_TRUE(qvtest::waitUntil([&] { return !list.Task.IsRunning; }));
  const QString s = QString::number(engine.SearchSession(&list.Task));
  engine.UpdateSearchResult(nullptr, s + QStringLiteral(";7,1000000,2000000000,3,"));
  EXPECT_EQ(list.Found, (std::vector<int>{7, 2000000000}))
      << "the title match, then the one other note of the list";
}

} // namespace
