// The text of a note body (HtmlToText), the reading of HTML the text
// exporter uses.  Its work and memory must be linear in the body's length
// for every shape.  A bound of time per kilobyte alone cannot tell a cost
// that grows with the square of the length from a slow linear one, so each
// input is read as it is and repeated to 8 KB and to 64 KB (a shape whose
// cost grows faster than its length, such as a tag nested in itself, shows
// there: libFuzzer's own inputs are seldom long enough), and the reading of
// 64 KB is a finding when it takes more of the thread's CPU time than
// eight times the reading of 8 KB, with a margin of three times that for
// the sanitizers' own pauses and the caches (the square takes sixty-four
// times).  Either reading is also a finding when it takes more time than a
// bound per kilobyte far above what any shape takes under the sanitizers
// on a loaded machine (at most 1.7 ms a KB), or a higher peak of heap than
// a bound per byte (a peak of 30 bytes a byte, for '"' written as
// "&quot;").  The text itself must escape < > & " and end its lines with
// CR LF only.
#include "fuzzenv.h"

#include "exchange/htmltotext.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <utility>

namespace {

constexpr qsizetype ShortLength = 8 * 1024;
constexpr qsizetype LongLength = 8 * ShortLength;
constexpr double GrowthMargin = 3;
// What the allocator adds to the longer reading alone: its buffers come
// from the system, page by page, where the shorter one's are kept.
constexpr double GrowthSlackSeconds = 0.05;
constexpr double BaseSeconds = 0.1;
constexpr double SecondsPerKB = 0.01;
constexpr int64_t BaseHeapBytes = 1024 * 1024;
constexpr int64_t HeapBytesPerByte = 64;

// The heap the reading holds and its peak, counted by the allocator's hooks
// while sCounting is set (the target runs on one thread).
std::atomic<bool> sCounting{false};
int64_t sLiveBytes = 0;
int64_t sPeakBytes = 0;

void OnMalloc(const volatile void *, size_t ASize) {
  if (!sCounting)
    return;
  sLiveBytes += int64_t(ASize);
  sPeakBytes = std::max(sPeakBytes, sLiveBytes);
}

void OnFree(const volatile void *ABlock) {
  const void *block = const_cast<const void *>(ABlock);
  if (sCounting && block && __sanitizer_get_ownership(block))
    sLiveBytes -= int64_t(__sanitizer_get_allocated_size(block));
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void CheckWritten(const QString &AText) {
  static const QString escapes[] = {"&lt;", "&gt;", "&amp;", "&quot;"};
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == u'<' || c == u'>' || c == u'"')
      qvfuzz::Finding("a character the text escapes was written as it is");
    if (c == u'&' && std::none_of(std::begin(escapes), std::end(escapes), [&](const QString &e) {
          return QStringView(AText).mid(i).startsWith(e);
        }))
      qvfuzz::Finding("an '&' that begins no entity");
    const bool crAlone = c == u'\r' && (i + 1 == AText.size() || AText[i + 1] != u'\n');
    const bool lfAlone = c == u'\n' && (i == 0 || AText[i - 1] != u'\r');
    if (crAlone || lfAlone)
      qvfuzz::Finding("a line ends otherwise than with CR LF");
  }
}

struct TReading {
  QString Text;
  double Seconds = 0;
  int64_t PeakHeapBytes = 0;
};

TReading Read(const QString &ABody) {
  sLiveBytes = 0;
  sPeakBytes = 0;
  sCounting = true;
  const double start = ThreadSeconds();
  TReading reading;
  reading.Text = HtmlToText(ABody);
  reading.Seconds = ThreadSeconds() - start;
  sCounting = false;
  reading.PeakHeapBytes = sPeakBytes;
  return reading;
}

// A reading over a time bound is read again, up to three times, and the
// least time counts: a pause of the sanitizer's own (handing its quarantine
// back to the system) or of the machine can fall into one reading, a cost
// that grows with the square into every one.
TReading ReadWithin(const QString &ABody, double ASecondsBound) {
  TReading least = Read(ABody);
  for (int again = 0; again < 2 && least.Seconds > ASecondsBound; ++again) {
    TReading reading = Read(ABody);
    if (reading.Seconds < least.Seconds)
      least = std::move(reading);
  }
  return least;
}

double SecondsBound(qsizetype AUtf8Bytes) {
  return BaseSeconds + SecondsPerKB * double(AUtf8Bytes) / 1024;
}

// AReading of a body of AUtf8Bytes held to the bounds per kilobyte, and
// its text to what the text may hold.
void CheckReading(const TReading &AReading, qsizetype AUtf8Bytes) {
  if (AReading.Seconds > SecondsBound(AUtf8Bytes))
    qvfuzz::Finding("the text took more time than its bound per kilobyte of the body");
  if (AReading.PeakHeapBytes > BaseHeapBytes + HeapBytesPerByte * AUtf8Bytes)
    qvfuzz::Finding("the text took more memory than its bound per kilobyte of the body");
  CheckWritten(AReading.Text);
}

QByteArray RepeatedTo(const QByteArray &ABody, qsizetype ALength) {
  return ABody.repeated((ALength + ABody.size() - 1) / ABody.size());
}

// ABody repeated to 8 KB and to 64 KB: the longer reading may take about
// eight times the shorter one's least time, not sixty-four.
void ReadTwoSizes(const QByteArray &ABody) {
  const QByteArray shorter = RepeatedTo(ABody, ShortLength);
  const QByteArray longer = RepeatedTo(ABody, LongLength);
  const TReading shortReading = ReadWithin(QString::fromUtf8(shorter), 0);
  CheckReading(shortReading, shorter.size());
  const double ratio = double(longer.size()) / double(shorter.size());
  const double growthBound = GrowthMargin * ratio * shortReading.Seconds + GrowthSlackSeconds;
  const TReading longReading =
      ReadWithin(QString::fromUtf8(longer), std::min(growthBound, SecondsBound(longer.size())));
  CheckReading(longReading, longer.size());
  if (longReading.Seconds > growthBound)
    qvfuzz::Finding("the text's time grew faster than the body's length");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  if (!hooked)
    qvfuzz::Finding("cannot count the heap");
  const QByteArray body = qvfuzz::Bytes(data, size);
  const QString text = QString::fromUtf8(body);
  CheckReading(ReadWithin(text, SecondsBound(body.size())), body.size());
  if (!body.isEmpty() && body.size() < ShortLength)
    ReadTwoSizes(body);
  return 0;
}
