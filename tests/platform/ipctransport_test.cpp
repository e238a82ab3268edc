// The inter-process message transport: frames, the per-user socket folder,
// and a window and its handles talking over a real socket.
#include "platform/ipcendpoint.h"
#include "platform/ipcframe.h"
#include "platform/ipcmessages.h"
#include "platform/ipcruntimedir.h"
#include "platform/ipcsocket.h"
#include "platform/ipcwindow.h"

#include "testenv.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace qvplatform;

namespace {

const QString kClass = QStringLiteral("QuivetTestWindow");

IpcFrame sampleFrame() {
  return IpcFrame{IpcFrameKind::Send, WM_COPYDATA, 289, -5, 77, QByteArray("7;;word\0\0", 9)};
}

TEST(IpcFrameTest, RoundTripsAndWaitsForWholeFrames) {
  const QByteArray wire = encodeIpcFrame(sampleFrame()) + encodeIpcFrame(IpcFrame{});
  for (qsizetype cut = 0; cut < kIpcFrameHeaderSize + 9; ++cut)
    EXPECT_EQ(decodeIpcFrame(wire.left(cut)).status, IpcDecodeStatus::NeedMore) << cut;
  const IpcDecodeResult first = decodeIpcFrame(wire);
  ASSERT_EQ(first.status, IpcDecodeStatus::Frame);
  EXPECT_EQ(first.used, kIpcFrameHeaderSize + 9);
  EXPECT_EQ(first.frame.kind, IpcFrameKind::Send);
  EXPECT_EQ(first.frame.msg, WM_COPYDATA);
  EXPECT_EQ(first.frame.code, 289u);
  EXPECT_EQ(first.frame.lParam, -5);
  EXPECT_EQ(first.frame.serial, 77u);
  EXPECT_EQ(first.frame.bytes, QByteArray("7;;word\0\0", 9));
  EXPECT_EQ(decodeIpcFrame(wire.mid(first.used)).status, IpcDecodeStatus::Frame);
}

TEST(IpcFrameTest, RejectsBrokenHeaders) {
  struct Case {
    const char *name;
    int offset;
    uchar value;
  };
  const Case cases[] = {{"magic", 0, 'X'},
                        {"kind zero", 4, 0},
                        {"kind four", 4, 4},
                        {"padding", 6, 1},
                        {"huge count", 31, 1}};
  for (const Case &c : cases) {
    QByteArray wire = encodeIpcFrame(sampleFrame());
    wire[c.offset] = char(c.value);
    EXPECT_EQ(decodeIpcFrame(wire).status, IpcDecodeStatus::Malformed) << c.name;
  }
}

TEST(IpcFrameTest, CopyDataTextStopsAtNulOrByteCount) {
  EXPECT_EQ(copyDataText(QByteArray("abc\0def", 7)), QByteArray("abc"));
  EXPECT_EQ(copyDataText(QByteArray("abc")), QByteArray("abc"));
  EXPECT_EQ(copyDataFromText("ab"), QByteArray("ab\0\0", 4));
}

TEST(IpcSocketPathTest, LiesInThePrivateRuntimeFolderAndRejectsPathlikeNames) {
  const QString path = ipcSocketPath(kQuivetFinderClass);
  ASSERT_TRUE(path.endsWith(QStringLiteral("/quivet/QuivetFinder"))) << qPrintable(path);
  struct stat st {};
  ASSERT_EQ(stat(QFileInfo(path).path().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char *bad : {"", "../x", "a/b", ".hidden", "x y"})
    EXPECT_TRUE(ipcSocketPath(QString::fromLatin1(bad)).isEmpty()) << bad;
}

// A window that records what reaches its handler and answers lParam + 1.
struct RecordingWindow {
  std::vector<IpcMessage> received;
  std::unique_ptr<IpcEndpoint> endpoint;

  explicit RecordingWindow(std::vector<IpcAllowedCode> allowed = {{QuivetFinderCmd, 277, 0},
                                                                  {WM_COPYDATA, 289, 16}}) {
    endpoint = IpcEndpoint::create(kClass, std::move(allowed), [this](const IpcMessage &m) {
      received.push_back(m);
      return m.lParam + 1;
    });
  }
};

// Runs `call` on another thread while this one serves the event loop.
template <typename F> auto callOffLoop(F call) {
  auto future = std::async(std::launch::async, call);
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return future.get();
}

TEST(IpcTransportTest, FindWindowNeedsAListeningWindow) {
  EXPECT_EQ(IpcWindow::find(kClass), nullptr);
  auto window = std::make_unique<RecordingWindow>();
  ASSERT_NE(window->endpoint, nullptr);
  EXPECT_EQ(IpcEndpoint::create(kClass, {}, {}), nullptr) << "one window per class";
  auto handle = IpcWindow::find(kClass);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->isWindow());
  window.reset();
  EXPECT_FALSE(handle->isWindow());
  EXPECT_EQ(IpcWindow::find(kClass), nullptr);
}

TEST(IpcTransportTest, PostsArriveInOrderAndSendsGetTheResult) {
  RecordingWindow window;
  auto handle = IpcWindow::find(kClass);
  ASSERT_NE(handle, nullptr);
  for (int i = 1; i <= 20; ++i)
    ASSERT_TRUE(handle->post(QuivetFinderCmd, 277, i));
  const auto result =
      callOffLoop([&] { return handle->send(WM_COPYDATA, 289, 41, copyDataFromText("5;;word")); });
  EXPECT_EQ(result, 42);
  ASSERT_EQ(window.received.size(), 21u);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(window.received[size_t(i)].lParam, i + 1);
  EXPECT_TRUE(window.received.back().isSend);
  EXPECT_EQ(copyDataText(window.received.back().bytes), QByteArray("5;;word"));
}

TEST(IpcTransportTest, RefusesUnlistedCodesAndOversizedBytes) {
  RecordingWindow window;
  auto handle = IpcWindow::find(kClass);
  ASSERT_NE(handle, nullptr);
  const auto unlisted = callOffLoop([&] { return handle->send(QuivetFinderCmd, 278, 9); });
  const auto otherFamily = callOffLoop([&] { return handle->send(QuivetAppCmd, 277, 9); });
  const auto oversized =
      callOffLoop([&] { return handle->send(WM_COPYDATA, 289, 9, QByteArray(17, 'x')); });
  const auto bounded =
      callOffLoop([&] { return handle->send(WM_COPYDATA, 289, 9, QByteArray(16, 'x')); });
  EXPECT_EQ(unlisted, 0);
  EXPECT_EQ(otherFamily, 0);
  EXPECT_EQ(oversized, 0);
  EXPECT_EQ(bounded, 10);
  EXPECT_EQ(window.received.size(), 1u);
  EXPECT_TRUE(handle->isWindow());
}

TEST(IpcTransportTest, MalformedBytesEndOnlyTheirConnection) {
  RecordingWindow window;
  const int raw = ipcConnect(ipcSocketPath(kClass));
  ASSERT_GE(raw, 0);
  const QByteArray junk(64, 'J');
  ASSERT_TRUE(ipcWriteAll(raw, junk, IpcClock::now() + std::chrono::seconds(5)));
  char c;
  EXPECT_TRUE(qvtest::waitUntil([&] { return recv(raw, &c, 1, MSG_DONTWAIT) == 0; }))
      << "the window closes a connection that sent junk";
  close(raw);
  auto handle = IpcWindow::find(kClass);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(callOffLoop([&] { return handle->send(QuivetFinderCmd, 277, 1); }), 2);
}

TEST(IpcTransportTest, SendTimesOutAndLaterSendsSkipTheLateResult) {
  RecordingWindow window;
  auto handle = IpcWindow::find(kClass);
  ASSERT_NE(handle, nullptr);
  // The window's loop is this thread, which is busy sending: no answer comes.
  EXPECT_EQ(handle->send(QuivetFinderCmd, 277, 100, {}, std::chrono::milliseconds(100)),
            std::nullopt);
  EXPECT_TRUE(handle->isWindow());
  EXPECT_EQ(callOffLoop([&] { return handle->send(QuivetFinderCmd, 277, 200); }), 201);
  ASSERT_EQ(window.received.size(), 2u) << window.received[0].lParam;
}

} // namespace
