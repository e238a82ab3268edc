// The inter-process message transport: frames, the per-user socket folder,
// and a window and its handles talking over a real socket.
#include "platform/ipcendpoint.h"
#include "platform/ipcframe.h"
#include "platform/ipcmessages.h"
#include "platform/ipcruntimedir.h"
#include "platform/ipcsocket.h"
#include "platform/ipcwindow.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace qvplatform;

namespace {

// One name serves all the window tests. A class can have one window at a time, so each test must
// let go of its window before the next one creates its own.
const QString kClass = QStringLiteral("QuivetTestWindow");

IpcFrame sampleFrame() {
  // The length is given because the text holds NULs: seven characters and two NULs make 9 bytes.
  // The negative lParam shows that the sign survives the wire.
  return IpcFrame{IpcFrameKind::Send, WM_COPYDATA, 289, -5, 77, QByteArray("7;;word\0\0", 9)};
}

TEST(IpcFrameTest, RoundTripsAndWaitsForWholeFrames) {
  // A second, default frame follows the first, so decoding has to stop at the right byte and not
  // take the whole buffer.
  const QByteArray wire = encodeIpcFrame(sampleFrame()) + encodeIpcFrame(IpcFrame{});
  // The largest cut is one byte short of the first frame. Each shorter prefix must ask for more
  // data and not count as malformed, since a stream can break off anywhere.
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
  // The used count is where the next frame starts; a wrong value would make this decode begin in
  // the middle of a frame.
  EXPECT_EQ(decodeIpcFrame(wire.mid(first.used)).status, IpcDecodeStatus::Frame);
}

TEST(IpcFrameTest, RejectsBrokenHeaders) {
  struct Case {
    const char *name;
    int offset;
    uchar value;
  };
  // Each case spoils one byte of an otherwise valid frame. The huge count must be malformed rather
  // than NeedMore, or a receiver would go on waiting for bytes that never come.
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
  // The explicit 7 keeps the embedded NUL and the text after it in the array; without it the array
  // would end at "abc" and the case would equal the next one.
  EXPECT_EQ(copyDataText(QByteArray("abc\0def", 7)), QByteArray("abc"));
  EXPECT_EQ(copyDataText(QByteArray("abc")), QByteArray("abc"));
  // Two NULs are appended, so 2 bytes of text become 4. They count towards the byte bound of a
  // code.
  EXPECT_EQ(copyDataFromText("ab"), QByteArray("ab\0\0", 4));
}

TEST(IpcSocketPathTest, LiesInThePrivateRuntimeFolderAndRejectsPathlikeNames) {
  const QString path = ipcSocketPath(kQuivetFinderClass);
  ASSERT_TRUE(path.endsWith(QStringLiteral("/quivet/QuivetFinder"))) << qPrintable(path);
  struct stat st {};
  ASSERT_EQ(stat(QFileInfo(path).path().toLocal8Bit().constData(), &st), 0);
  // The mask keeps the permission bits only; the file type bits in st_mode would spoil the
  // comparison.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char *bad : {"", "../x", "a/b", ".hidden", "x y"})
    EXPECT_TRUE(ipcSocketPath(QString::fromLatin1(bad)).isEmpty()) << bad;
}

// A window that records what reaches its handler and answers lParam + 1.
struct RecordingWindow {
  // Declared before the endpoint and so destroyed after it: the handler writes into this vector
  // for as long as the endpoint lives.
  std::vector<IpcMessage> received;
  std::unique_ptr<IpcEndpoint> endpoint;

  // The third number of an allowed code is its byte bound. By default 277 carries no bytes and 289
  // takes up to 16, which the refusal test checks with 16 and 17.
  explicit RecordingWindow(IpcEndpointLimits limits = {},
                           std::vector<IpcAllowedCode> allowed = {{QuivetFinderCmd, 277, 0},
                                                                  {WM_COPYDATA, 289, 16}}) {
    // The handler captures this, so a window must stay at its address. Tests keep it on the stack
    // or behind a unique_ptr.
    endpoint = IpcEndpoint::create(
        kClass, std::move(allowed),
        [this](const IpcMessage &m) {
          received.push_back(m);
          return m.lParam + 1;
        },
        limits);
  }

  bool hasReceived(int64_t lParam) const {
    return std::any_of(received.begin(), received.end(),
                       [&](const IpcMessage &m) { return m.lParam == lParam; });
  }
};

// Runs `call` on another thread while this one serves the event loop.
template <typename F> auto callOffLoop(F call) {
  // send() blocks until the window answers, and the window is served by the calling thread's loop.
  // Sending from that same thread would wait for an answer that it keeps from being made.
  auto future = std::async(std::launch::async, call);
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return future.get();
}

TEST(IpcTransportTest, FindWindowNeedsAListeningWindow) {
  EXPECT_EQ(IpcWindow::find(kClass), nullptr);
  // Held by pointer so that the test can end the window while the handle is still alive.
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
  // No loop runs during these posts, so each must succeed without waiting for the window to read
  // it.
  for (int i = 1; i <= 20; ++i)
    ASSERT_TRUE(handle->post(QuivetFinderCmd, 277, i));
  // The send goes out behind the posts, so once its result is back all twenty have been handled.
  // The handler adds one, which turns 41 into 42.
  const auto result =
      callOffLoop([&] { return handle->send(WM_COPYDATA, 289, 41, copyDataFromText("5;;word")); });
  EXPECT_EQ(result, 42);
  ASSERT_EQ(window.received.size(), 21u);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(window.received[size_t(i)].lParam, i + 1);
  EXPECT_TRUE(window.received.back().isSend);
  EXPECT_EQ(copyDataText(window.received.back().bytes), QByteArray("5;;word"));
}

// Each message of the run carries lParam 7, so each result is 8. finish() returns how many results
// came back, and 0 when the window is gone.
size_t sendRun(IpcWindow &handle, const QList<QByteArray> &texts) {
  IpcWindow::SendRun run = handle.startSends(WM_COPYDATA, 289, 7);
  for (const QByteArray &text : texts)
    run.queue(text);
  return run.finish();
}

TEST(IpcTransportTest, ASendRunDeliversEveryMessageInOrderAndCountsTheResults) {
  auto window = std::make_unique<RecordingWindow>();
  auto handle = IpcWindow::find(kClass);
  ASSERT_NE(handle, nullptr);
  QList<QByteArray> texts;
  // The run is longer than kSendAhead, so queueing has to get past that mark. Each text is a short
  // number and two NULs, which stays within the 16 byte bound.
  for (size_t i = 0; i < 3 * IpcWindow::kSendAhead; ++i)
    texts.append(copyDataFromText(QByteArray::number(qulonglong(i))));
  EXPECT_EQ(callOffLoop([&] { return sendRun(*handle, texts); }), size_t(texts.size()));
  ASSERT_EQ(window->received.size(), size_t(texts.size()));
  for (size_t i = 0; i < window->received.size(); ++i) {
    EXPECT_TRUE(window->received[i].isSend);
    EXPECT_EQ(copyDataText(window->received[i].bytes), QByteArray::number(qulonglong(i)));
  }
  // A result left over from the run would be 8, so 42 proves that the run took all of its own.
  EXPECT_EQ(callOffLoop([&] { return handle->send(WM_COPYDATA, 289, 41); }), 42)
      << "a later send gets its own result";
  window.reset();
  // This can run on the test thread because no window is left whose loop would have to answer.
  EXPECT_EQ(sendRun(*handle, texts), 0u) << "the window is gone";
}

// A run's messages are handed over while the receiver answers none (its
// loop is not running): queueing must not wait for results, which only come
// once the loop runs again; then every message arrives, in order.
TEST(IpcTransportTest, ASendRunQueuesWithoutWaitingAndDeliversEveryMessageInOrder) {
  auto window = std::make_unique<RecordingWindow>();
  auto handle = IpcWindow::find(kClass);
  ASSERT_NE(handle, nullptr);
  const size_t count = 3 * IpcWindow::kSendAhead;
  // The first promise reports that everything is queued; the second holds finish() back until the
  // test has checked that nothing was received.
  std::promise<void> queued, release;
  auto sent = std::async(std::launch::async, [&] {
    IpcWindow::SendRun run = handle->startSends(WM_COPYDATA, 289, 7);
    for (size_t i = 0; i < count; ++i)
      run.queue(copyDataFromText(QByteArray::number(qulonglong(i))));
    queued.set_value();
    release.get_future().wait();
    return run.finish();
  });
  // This blocks the thread that serves the window. If queue() waited for results, the promise
  // would never be set and the test would hang here.
  queued.get_future().wait();
  EXPECT_TRUE(window->received.empty()) << "nothing is read while the loop stands";
  release.set_value();
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(sent.get(), count);
  ASSERT_EQ(window->received.size(), count);
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(copyDataText(window->received[i].bytes), QByteArray::number(qulonglong(i)));
}

TEST(IpcTransportTest, RefusesUnlistedCodesAndOversizedBytes) {
  RecordingWindow window;
  auto handle = IpcWindow::find(kClass);
  ASSERT_NE(handle, nullptr);
  // The handler would answer 10 for lParam 9, so a 0 shows that the message was refused before
  // reaching it.
  const auto unlisted = callOffLoop([&] { return handle->send(QuivetFinderCmd, 278, 9); });
  // Code 277 is listed for QuivetFinderCmd only. The message and the code must match as a pair.
  const auto otherFamily = callOffLoop([&] { return handle->send(QuivetAppCmd, 277, 9); });
  const auto oversized =
      callOffLoop([&] { return handle->send(WM_COPYDATA, 289, 9, QByteArray(17, 'x')); });
  const auto bounded =
      callOffLoop([&] { return handle->send(WM_COPYDATA, 289, 9, QByteArray(16, 'x')); });
  EXPECT_EQ(unlisted, 0);
  EXPECT_EQ(otherFamily, 0);
  EXPECT_EQ(oversized, 0);
  EXPECT_EQ(bounded, 10);
  // Only the bounded send gets through, and the refusals do not cost the handle its connection.
  EXPECT_EQ(window.received.size(), 1u);
  EXPECT_TRUE(handle->isWindow());
}

TEST(IpcTransportTest, MalformedBytesEndOnlyTheirConnection) {
  RecordingWindow window;
  // A bare socket is used because IpcWindow would send well-formed frames only.
  const int raw = ipcConnect(ipcSocketPath(kClass));
  ASSERT_GE(raw, 0);
  const QByteArray junk(64, 'J');
  ASSERT_TRUE(ipcWriteAll(raw, junk, IpcClock::now() + std::chrono::seconds(5)));
  char c;
  // recv() returns 0 once the other side has closed. While the connection is open and silent,
  // MSG_DONTWAIT makes it return -1 and the wait goes on.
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
  // The timed-out request is still in the socket. When the loop runs, the window answers it with
  // 101 first, and the handle must drop that and return 201.
  EXPECT_EQ(callOffLoop([&] { return handle->send(QuivetFinderCmd, 277, 200); }), 201);
  ASSERT_EQ(window.received.size(), 2u) << window.received[0].lParam;
}

IpcClock::time_point inSeconds(int seconds) {
  return IpcClock::now() + std::chrono::seconds(seconds);
}

// Without MSG_PEEK this takes a byte if one is waiting, so use it only on connections where no
// data is expected.
bool peerClosed(int fd) {
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

TEST(IpcTransportTest, AtTheConnectionCapFurtherPeersWaitUntilOneEnds) {
  // The limits are the number of connections and the time a peer may stay silent within a frame.
  RecordingWindow window(IpcEndpointLimits{2, std::chrono::seconds(10)});
  // All three are in the listen queue before the window's loop runs.
  const int first = ipcConnect(ipcSocketPath(kClass));
  const int second = ipcConnect(ipcSocketPath(kClass));
  auto third = IpcWindow::find(kClass);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_NE(third, nullptr);
  // The kernel completes a connection before the window accepts it, so this post already succeeds
  // and its bytes wait in the socket.
  ASSERT_TRUE(third->post(QuivetFinderCmd, 277, 3));
  ASSERT_TRUE(qvtest::waitUntil([&] { return window.endpoint->connectionCount() >= 2; }));
  // One more round of the loop gives the window the chance to accept a third peer, which it must
  // not take.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.endpoint->connectionCount(), 2);
  EXPECT_FALSE(window.hasReceived(3)) << "the third peer waits in the listen queue";

  // The free place goes to the third peer, so the count returns to two, now the second and third
  // connection.
  close(first);
  EXPECT_TRUE(qvtest::waitUntil([&] { return window.hasReceived(3); }));
  EXPECT_EQ(window.endpoint->connectionCount(), 2);
  close(second);
}

TEST(IpcTransportTest, AHeaderIsJudgedBeforeItsBytesArrive) {
  RecordingWindow window;
  const int raw = ipcConnect(ipcSocketPath(kClass));
  ASSERT_GE(raw, 0);
  // A send over the bound of its code: only the header is written, and the
  // refusal comes back at once.
  const IpcFrame oversized{IpcFrameKind::Send, WM_COPYDATA, 289, 9, 5, QByteArray(60000, 'x')};
  const QByteArray wire = encodeIpcFrame(oversized);
  ASSERT_TRUE(ipcWriteAll(raw, wire.left(kIpcFrameHeaderSize), inSeconds(5)));
  // The reply is read on another thread because the window needs this thread's loop to produce it.
  auto result = std::async(std::launch::async, [&] {
    QByteArray buffer;
    IpcFrame frame;
    return ipcReadFrame(raw, buffer, inSeconds(10), frame) == IpcReadStatus::Frame ? frame
                                                                                   : IpcFrame{};
  });
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const IpcFrame answer = result.get();
  EXPECT_EQ(answer.kind, IpcFrameKind::Result);
  // The refusal carries the serial of the request, so a sender can match it; a handled send would
  // have returned 10.
  EXPECT_EQ(answer.serial, 5u);
  EXPECT_EQ(answer.lParam, 0);

  // Its bytes are passed over; the next frame on the connection is served.
  ASSERT_TRUE(ipcWriteAll(raw, wire.mid(kIpcFrameHeaderSize), inSeconds(5)));
  // The window must skip exactly 60000 bytes. One too many or too few and this header would be
  // read from the wrong place.
  ASSERT_TRUE(ipcWriteAll(
      raw, encodeIpcFrame({IpcFrameKind::Post, QuivetFinderCmd, 277, 41, 0, {}}), inSeconds(5)));
  EXPECT_TRUE(qvtest::waitUntil([&] { return window.hasReceived(41); }));
  EXPECT_EQ(window.received.size(), 1u);
  close(raw);
}

TEST(IpcTransportTest, APeerSilentInTheMiddleOfAFrameIsDropped) {
  RecordingWindow window(IpcEndpointLimits{16, std::chrono::milliseconds(200)});
  const int raw = ipcConnect(ipcSocketPath(kClass));
  ASSERT_GE(raw, 0);
  const QByteArray wire =
      encodeIpcFrame({IpcFrameKind::Post, WM_COPYDATA, 289, 1, 0, QByteArray(16, 'x')});
  // The 16 bytes announced are within the bound, so the header is accepted and the 12 missing
  // bytes are the only reason to drop the peer after 200 ms.
  ASSERT_TRUE(ipcWriteAll(raw, wire.left(kIpcFrameHeaderSize + 4), inSeconds(5)));
  EXPECT_TRUE(qvtest::waitUntil([&] { return peerClosed(raw); }));
  EXPECT_TRUE(window.received.empty());
  close(raw);
}

TEST(IpcTransportTest, APeerThatDoesNotReadItsResultsStallsOnlyItself) {
  RecordingWindow window;
  const int slow = ipcConnect(ipcSocketPath(kClass));
  ASSERT_GE(slow, 0);
  // More results than the socket holds: the window cannot hand them all
  // over while the peer does not read.
  constexpr int kSends = 2000;
  QByteArray sends;
  for (int i = 0; i < kSends; ++i)
    sends += encodeIpcFrame({IpcFrameKind::Send, QuivetFinderCmd, 277, i, uint32_t(i), {}});
  // The window reads nothing during this write, so the 2000 frames must fit into the socket
  // buffers within the deadline.
  ASSERT_TRUE(ipcWriteAll(slow, sends, inSeconds(5)));

  auto other = IpcWindow::find(kClass);
  ASSERT_NE(other, nullptr);
  // The slow peer sends 0 to 1999, so -100 can only come from this handle.
  ASSERT_TRUE(other->post(QuivetFinderCmd, 277, -100));
  EXPECT_TRUE(qvtest::waitUntil([&] { return window.hasReceived(-100); }));

  // Reading starts on another thread while this one keeps the loop running, which the window needs
  // to hand over the results it still holds.
  auto results = std::async(std::launch::async, [&] {
    std::vector<int64_t> got;
    QByteArray buffer;
    IpcFrame frame;
    while (got.size() < size_t(kSends) &&
           ipcReadFrame(slow, buffer, inSeconds(20), frame) == IpcReadStatus::Frame)
      got.push_back(frame.lParam);
    return got;
  });
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return results.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const std::vector<int64_t> got = results.get();
  ASSERT_EQ(got.size(), size_t(kSends)) << "every result arrives; the connection stays";
  // Send i is answered with i + 1, so the values also prove that no result was lost, doubled or
  // reordered.
  for (int i = 0; i < kSends; ++i)
    ASSERT_EQ(got[size_t(i)], i + 1) << i;
  close(slow);
}

} // namespace
