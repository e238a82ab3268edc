// Command window routing: posted commands arrive in order on the UI loop, sent
// ones answer with the handler's result, and nothing arrives after removal.
#include "app/commandrouter.h"

#include "platform/quivetappcmd.h"
#include "platform/uidispatcher.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qvplatform;

namespace {

// Drives a CommandRouter through a real WindowRegistry and UiDispatcher and checks what reaches
// its handlers. Handlers made by Record append each message to fSeen and return a fixed answer, so
// a test can compare both the sequence of messages and the result of a send. Posted messages wait
// until the loop runs, which the tests do through qvtest::waitUntil, while a send from the test's
// own thread returns its answer directly.
struct Seen {
  uint32_t msg;
  int64_t code;
  int64_t lParam;
  QString text;
  bool operator==(const Seen &) const = default;
};

class CommandRouterTest : public ::testing::Test {
protected:
  CommandRouter::Handler Record(int64_t AResult = 0) {
    return [this, AResult](const WindowMessage &m) {
      fSeen.push_back({m.msg, m.wParam, m.lParam, m.text});
      return AResult;
    };
  }

  UiDispatcher fUi;
  // Declaration order matters: the registry is built on the dispatcher and the router on the
  // registry, and they are destroyed in reverse.
  WindowRegistry fWindows{fUi};
  CommandRouter fRouter{fWindows};
  std::vector<Seen> fSeen;
};

} // namespace

TEST_F(CommandRouterTest, CommandsPostedByCodeFromAnyThreadArriveInOrderOnTheUiLoop) {
  const WindowHandle console = fRouter.Handle();
  auto post = [&](uint32_t AMsg, int64_t AWParam, int64_t ALParam) {
    fWindows.postMessage(console, {AMsg, AWParam, ALParam, {}});
  };
  fRouter.SetCommandHandler(QuivetAppCmd_Sync, Record());
  fRouter.SetCommandHandler(QuivetAppCmd_ShowMainForm, Record());
  fRouter.SetMessageHandler(QuivetAppEditNoteByID, Record());

  // Posted before the loop runs: they wait in its queue.
  post(QuivetAppCmd, QuivetAppCmd_ShowMainForm, 0);
  // The worker starts after the first post, so the expected order is fixed across both threads:
  // ShowMainForm, Sync, then the edit message.
  std::thread worker([&] {
    post(QuivetAppCmd, QuivetAppCmd_Sync, 2);
    post(QuivetAppCmd, QuivetAppCmd_Logout, 0); // no handler: ignored
    post(QuivetAppEditNoteByID, 7, 42);
  });
  // Joining before the loop runs cannot hang, because a post does not wait for its handler.
  worker.join();
  EXPECT_TRUE(fSeen.empty());
  ASSERT_TRUE(qvtest::waitUntil([&] { return fSeen.size() == 3; }));
  EXPECT_EQ(fSeen, (std::vector<Seen>{{QuivetAppCmd, QuivetAppCmd_ShowMainForm, 0, {}},
                                      {QuivetAppCmd, QuivetAppCmd_Sync, 2, {}},
                                      {QuivetAppEditNoteByID, 7, 42, {}}}));
}

TEST_F(CommandRouterTest, SentCommandsAndDataAnswerWithTheHandlersResult) {
  fRouter.SetCommandHandler(QuivetAppCmd_QueryLoginState, Record(3));
  fRouter.SetDataHandler(QuivetAppData_NotepadFile, Record(1));
  // The same number in the other family reaches another handler, or none.
  EXPECT_EQ(fWindows.sendMessage(fRouter.Handle(), {WM_COPYDATA, 338, 0, {}}), 0);
  // 513 is registered as a data code only and 338 as a command only, so neither crosses over, and
  // -1 matches nothing.
  EXPECT_EQ(fWindows.sendMessage(fRouter.Handle(), {QuivetAppCmd, 513, 0, {}}), 0);
  EXPECT_EQ(fWindows.sendMessage(fRouter.Handle(), {QuivetAppCmd, -1, 0, {}}), 0);

  // -1 means no answer yet; the handler's 3 replaces it.
  std::atomic<int64_t> state{-1};
  std::thread worker([&] {
    state = fWindows.sendMessage(fRouter.Handle(), {QuivetAppCmd, 338, 0, {}});
  });
  // The worker's send is answered on this thread's loop, so the wait must come before the join or
  // both threads would block.
  ASSERT_TRUE(qvtest::waitUntil([&] { return state != -1; }));
  worker.join();
  EXPECT_EQ(state, 3);
  const QString path = QStringLiteral("/home/ann/笔记.txt");
  EXPECT_EQ(fWindows.sendMessage(fRouter.Handle(), {WM_COPYDATA, 513, 0, path}), 1);
  ASSERT_EQ(fSeen.size(), 2u);
  EXPECT_EQ(fSeen[1].text, path);
}

TEST_F(CommandRouterTest, AHandlerMayRemoveItselfAndNothingArrivesAfterTheRouterIsGone) {
  int runs = 0;
  fRouter.SetCommandHandler(QuivetAppCmd_ShowHint, [&](const WindowMessage &) -> int64_t {
    ++runs;
    // Replaces the handler while it is still running; its return value must still reach the
    // sender, and only the next send finds nothing and answers 0.
    fRouter.SetCommandHandler(QuivetAppCmd_ShowHint, nullptr);
    return 1;
  });
  const WindowMessage hint{QuivetAppCmd, QuivetAppCmd_ShowHint, 1, {}};
  EXPECT_EQ(fWindows.sendMessage(fRouter.Handle(), hint), 1);
  EXPECT_EQ(fWindows.sendMessage(fRouter.Handle(), hint), 0);
  EXPECT_EQ(runs, 1);

  int late = 0;
  WindowHandle gone = 0;
  {
    CommandRouter shortLived(fWindows);
    shortLived.SetCommandHandler(QuivetAppCmd_Sync,
                                 [&](const WindowMessage &) -> int64_t { return ++late; });
    gone = shortLived.Handle();
    // The loop does not run inside this block, so the message is still queued when the router is
    // destroyed.
    ASSERT_TRUE(fWindows.postMessage(gone, {QuivetAppCmd, QuivetAppCmd_Sync, 0, {}}));
  }
  EXPECT_FALSE(fWindows.isWindow(gone));
  // The condition never holds, so the loop runs for the full 50 ms and a stale message would have
  // time to raise late.
  qvtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(late, 0);
}
