// The indexer behind the main window's search box ends while a search
// waits for its answer (killed, crashed): the search ends all the same,
// and the list says that nothing was found, as it does when the indexer
// answers nothing.  The indexer is held still first, so that the request
// is surely out when it ends.
#include "searchfixture.h"

#include "base/store/quivet_note_searchengine.h"

#include <csignal>

using namespace qvplatform;

namespace {

class FinderEndEndToEnd : public ClientWithIndexer {
protected:
  qint64 IndexerProcess() const {
    auto *engine = dynamic_cast<TQVSearchNoteEngine *>(User()->NoteSearchEngine());
    return engine ? engine->FinderProcessId() : 0;
  }
};

TEST_F(FinderEndEndToEnd, ASearchWhoseIndexerEndsSaysNothingWasFound) {
  SignInAsTheNotepadDoes();
  const QString file = qvtest::makeTempDir(QStringLiteral("files")) + QStringLiteral("/天气.txt");
  {
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("a note about the weather");
  }
  qint64 indexer = 0;
  const struct {
    const char *name;
    std::function<void()> act;
    std::function<bool()> done;
  } actions[] = {
      {"the main window from the tray icon", [this] { UI()->AppController->TrayIconClick(); },
       [this] { return IsShown(UI()->MainForm()); }},
      {"a file sent to the client becomes a listed note",
       [&file] { FromAnotherProgram(WM_COPYDATA, QuivetAppData_SendToFile, 0, AsCopyData(file)); },
       [this] { return Listed() == QStringList{QStringLiteral("天气.txt")}; }},
      {"a word found nowhere, with the indexer running: the list says so",
       [this] { TypeSearch(QStringLiteral("zyxwvnowhere")); },
       [this, &indexer] {
         indexer = IndexerProcess();
         return indexer != 0 && NotFoundShown() && Listed().isEmpty();
       }},
      {"another word while the indexer is held still: the search waits for it",
       [this, &indexer] {
         ASSERT_EQ(::kill(pid_t(indexer), SIGSTOP), 0);
         SearchBox()->clear();
       },
       [this] { return !NotFoundShown() && !Listed().isEmpty(); }},
      {"a word typed then: the list empties while the request waits",
       [this] { QTest::keyClicks(SearchBox(), QStringLiteral("qwertnowhere")); },
       [this] { return Listed().isEmpty() && !NotFoundShown(); }},
      {"the indexer ends before it answers: the search ends, nothing found",
       [&indexer] { ASSERT_EQ(::kill(pid_t(indexer), SIGKILL), 0); },
       [this] { return NotFoundShown() && Listed().isEmpty(); }},
  };
  for (const auto &action : actions) {
    ASSERT_NO_FATAL_FAILURE(action.act());
    ASSERT_TRUE(qvtest::waitUntil(action.done, kWait))
        << action.name << "; listed: " << Listed().join(u',').toStdString();
  }
}

} // namespace
