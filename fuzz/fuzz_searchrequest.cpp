// The indexer's search request, as the client's WM_COPYDATA text hands it
// over (ParseSearchRequest), and the answers made for its note ids.
// Checks: a text is a request exactly when it holds ';'; a request with a
// valid id list reads the same again from its own text; the answers for its
// ids each fit the message buffer, carry the request's session and list
// every id once, in order.
#include "fuzzenv.h"

#include "finder/tsearchtask.h"
#include "platform/ipcmessages.h"

namespace {

QByteArray RequestText(const TSearchTask &ATask) {
  QByteArrayList ids;
  for (const int id : ATask.NotesID)
    ids << QByteArray::number(id);
  return QByteArray::number(ATask.SearchSession) + ';' + ids.join(',') + ';' +
         ATask.SearchText.toUtf8();
}

void CheckReadsAgain(const TSearchTask &ATask) {
  const std::optional<TSearchTask> again = ParseSearchRequest(RequestText(ATask));
  if (!again || again->SearchSession != ATask.SearchSession || again->NotesID != ATask.NotesID ||
      !again->NotesIDValid || again->SearchText != ATask.SearchText)
    qvfuzz::Finding("a request does not read the same from its own text");
}

void CheckAnswers(const TSearchTask &ATask) {
  const QByteArray head = QByteArray::number(ATask.SearchSession) + ';';
  std::vector<int> listed;
  for (const QByteArray &answer :
       SearchResultTexts(ATask.SearchSession, ATask.NotesID, qvplatform::kFinderTextMax)) {
    if (answer.size() > qvplatform::kFinderTextMax || !answer.startsWith(head))
      qvfuzz::Finding("an answer overflows the buffer or lacks its session");
    for (const QByteArray &id : answer.mid(head.size()).split(','))
      if (!id.isEmpty() && id != "0")
        listed.push_back(id.toInt());
  }
  if (listed != ATask.NotesID)
    qvfuzz::Finding("the answers do not list every id once, in order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray text = qvfuzz::Bytes(data, size);
  const std::optional<TSearchTask> task = ParseSearchRequest(text);
  if (task.has_value() != text.contains(';'))
    qvfuzz::Finding("a text is taken as a request other than its ';' says");
  if (!task || !task->NotesIDValid)
    return 0;
  CheckReadsAgain(*task);
  CheckAnswers(*task);
  return 0;
}
