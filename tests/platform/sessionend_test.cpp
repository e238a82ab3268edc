// The end of the session reaches the loop as a callback, and the signals get
// their previous handling back afterwards.
#include "platform/sessionend.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

int g_previousCalls = 0;
extern "C" void previousHandler(int) {
  ++g_previousCalls;
}

TEST(SessionEnd, SignalsCallBackOnTheLoopAndThePreviousHandlerReturns) {
  struct sigaction mine = {};
  mine.sa_handler = previousHandler;
  sigemptyset(&mine.sa_mask);
  struct sigaction before = {};
  ASSERT_EQ(sigaction(SIGTERM, &mine, &before), 0);
  {
    int ends = 0;
    qvplatform::SessionEnd end([&] { ++ends; });
    ASSERT_TRUE(end.isActive());
    qvplatform::SessionEnd second([] {});
    EXPECT_FALSE(second.isActive()) << "one per process";
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return ends >= 1; }));
    EXPECT_EQ(g_previousCalls, 0);
  }
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(g_previousCalls, 1);
  sigaction(SIGTERM, &before, nullptr);
}

} // namespace
