// The indexer's reading of a note body: the body file found and read
// (ReadNoteBodyText), then its text for the index (ExtractIndexText).  An
// input beginning with '.' is the body file on disk as it stands; any other
// is the body's UTF-16 bytes, written as the client writes a body.  Checks:
// a file that cannot be read says why; nothing after the text's first NUL
// reaches the index; the text is never longer than the body; and reading
// the text costs work linear in its length, whatever its shape: the text
// repeated to at least 256 K characters is read within a bound of CPU time
// that only a linear reading keeps.
#include "fuzzenv.h"

#include "base/db/quivet_datafilestorage.h"
#include "finder/extractindextext.h"
#include "finder/tnotebodyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <ctime>

namespace {

constexpr int kNoteId = 7;
constexpr qsizetype kRepeatedChars = 256 * 1024;
// Far above what a linear reading of kRepeatedChars takes with the
// sanitizers on; far below what one search of the rest of the text per
// character would.
constexpr std::chrono::milliseconds kCpuBound{250};

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The account's data folder, made once; the body file of the note.
const QString &DataFolder() {
  static const QString folder = [] {
    const QString data = qvfuzz::PrivateFolder() + QStringLiteral("user1/Data/");
    QDir().mkpath(data);
    return data;
  }();
  return folder;
}

bool PlaceBody(const QByteArray &AInput) {
  const QString file = NoteBodyCandidates(DataFolder(), kNoteId).at(2); // the normal body
  QDir().mkpath(QFileInfo(file).path());
  if (AInput.startsWith('.')) {
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(AInput.sliced(1)) == AInput.size() - 1;
  }
  return QVWriteDataFile(file, QV_DATATYPE_NOTE, AInput);
}

void CheckLinearWork(const QString &AText) {
  if (AText.isEmpty())
    return;
  QString repeated = AText;
  while (repeated.size() < kRepeatedChars)
    repeated += repeated;
  const std::chrono::nanoseconds start = ThreadCpuTime();
  ExtractIndexText(repeated);
  if (ThreadCpuTime() - start > kCpuBound)
    qvfuzz::Finding("reading a text of 256 K characters took more than its bound");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!PlaceBody(qvfuzz::Bytes(data, size)))
    qvfuzz::Finding("the body file cannot be written");
  const TNoteBodyText body = ReadNoteBodyText(DataFolder(), kNoteId);
  if (body.State == TNoteBodyText::Status::Missing)
    qvfuzz::Finding("a written body file is missing");
  if (body.State != TNoteBodyText::Status::Read && body.Error.isEmpty())
    qvfuzz::Finding("a body file that is not read does not say why");
  const QString text = ExtractIndexText(body.Html);
  const QString beforeNul = body.Html.first(
      body.Html.indexOf(QChar()) >= 0 ? body.Html.indexOf(QChar()) : body.Html.size());
  if (text.size() > beforeNul.size())
    qvfuzz::Finding("the index text is longer than the body before its first NUL");
  if (beforeNul.size() < body.Html.size() && ExtractIndexText(beforeNul) != text)
    qvfuzz::Finding("what follows the first NUL changed the index text");
  CheckLinearWork(beforeNul);
  return 0;
}
