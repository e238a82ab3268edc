/*
 * Implements the value objects passed across the browser boundary: string multimaps, post data,
 * requests, responses, streams and drag data. Headers are held as ordered key/value pairs, so a
 * repeated key keeps each of its values, and they are copied pair by pair in and out of requests
 * and responses. Files and memory blocks both reach the engine through one stream reader over a
 * QIODevice, whose operations take a lock. The Proc variants wrap a plain callback in a visitor
 * object and forward to the matching visit method.
 */
#include "ui/editor/chrome/cefobjects.h"

#include "ui/editor/chrome/cefdom.h"
#include "ui/editor/chrome/cefv8.h"

#include <QBuffer>
#include <QFile>

#include <limits>

int ICefStringMultimap::FindCount(const QString &key) const {
  int n = 0;
  for (const auto &item : fItems)
    n += item.first == key ? 1 : 0;
  return n;
}

// The index counts only pairs with this key, because the decrement runs only after the key
// matched. With (a,1), (b,2), (a,3), asking for a at index 1 passes the first pair and returns 3.
// An index outside 0 to FindCount - 1 gives an empty string.
QString ICefStringMultimap::GetEnumerate(const QString &key, int index) const {
  for (const auto &item : fItems)
    if (item.first == key && index-- == 0)
      return item.second;
  return {};
}

QString ICefStringMultimap::GetKey(int index) const {
  return index >= 0 && index < fItems.size() ? fItems[index].first : QString();
}

QString ICefStringMultimap::GetValue(int index) const {
  return index >= 0 && index < fItems.size() ? fItems[index].second : QString();
}

void ICefPostDataElement::SetToEmpty() {
  fType = PDE_TYPE_EMPTY;
  fFile.clear();
  fBytes.clear();
}

void ICefPostDataElement::SetToFile(const QString &fileName) {
  // Clearing first keeps the rule that a file name and bytes are never both set.
  SetToEmpty();
  fType = PDE_TYPE_FILE;
  fFile = fileName;
}

void ICefPostDataElement::SetToBytes(const QByteArray &bytes) {
  SetToEmpty();
  fType = PDE_TYPE_BYTES;
  fBytes = bytes;
}

QList<CefRef<ICefPostDataElement>> ICefPostData::GetElements(int count) const {
  // A negative length would make mid return the whole list, so it is raised to 0; a count beyond
  // the end returns what there is.
  return fElements.mid(0, qMax(0, count));
}

bool ICefPostData::RemoveElement(const CefRef<ICefPostDataElement> &element) {
  return fElements.removeOne(element);
}

bool ICefPostData::AddElement(const CefRef<ICefPostDataElement> &element) {
  // Refusing nil and duplicates lets RemoveElement stop at the first match.
  if (!element || fElements.contains(element))
    return false;
  fElements.append(element);
  return true;
}

void ICefRequest::GetHeaderMap(ICefStringMultimap &headerMap) const {
  headerMap.Clear();
  for (const auto &item : fHeaders.Items())
    headerMap.Append(item.first, item.second);
}

void ICefRequest::SetHeaderMap(const ICefStringMultimap &headerMap) {
  fHeaders.Clear();
  for (const auto &item : headerMap.Items())
    fHeaders.Append(item.first, item.second);
}

void ICefRequest::Assign(const QString &url, const QString &method,
                         const CefRef<ICefPostData> &postData,
                         const ICefStringMultimap &headerMap) {
  fUrl = url;
  fMethod = method;
  // The post data object is shared with the caller, whereas the headers are copied, so later
  // changes to headerMap do not reach the request.
  fPostData = postData;
  SetHeaderMap(headerMap);
}

// Unlike the multimap's own lookups, this ignores case, as HTTP header names do; the first match
// wins.
QString ICefResponse::GetHeader(const QString &name) const {
  for (const auto &item : fHeaders.Items())
    if (item.first.compare(name, Qt::CaseInsensitive) == 0)
      return item.second;
  return {};
}

void ICefResponse::GetHeaderMap(ICefStringMultimap &headerMap) const {
  headerMap.Clear();
  for (const auto &item : fHeaders.Items())
    headerMap.Append(item.first, item.second);
}

void ICefResponse::SetHeaderMap(const ICefStringMultimap &headerMap) {
  fHeaders.Clear();
  for (const auto &item : headerMap.Items())
    fHeaders.Append(item.first, item.second);
}

// Appends to out without clearing it. A short read ends the loop, and Eof then tells the end of
// the data from a read that stopped early. Read and Eof each take the lock themselves, so it must
// not be held here.
bool ICefStreamReader::ReadAll(QByteArray &out) {
  char buf[16384];
  for (;;) {
    const size_t n = Read(buf, 1, sizeof buf);
    out.append(buf, qsizetype(n));
    if (n < sizeof buf)
      return Eof();
  }
}

TCefCustomStreamReader::TCefCustomStreamReader(QIODevice *Stream, bool Owned)
    : fStream(Stream), fOwned(Owned) {}

TCefCustomStreamReader::TCefCustomStreamReader(const QString &filename)
    : fStream(new QFile(filename)), fOwned(true) {
  fStream->open(QIODevice::ReadOnly);
}

// A stream that is not owned stays the caller's to delete and must outlive this reader.
TCefCustomStreamReader::~TCefCustomStreamReader() {
  if (fOwned)
    delete fStream;
}

size_t TCefCustomStreamReader::Read(void *ptr, size_t size, size_t n) {
  std::lock_guard<std::mutex> lock(fLock);
  if (!fStream || size == 0 || n == 0)
    return 0;
  // Caps n so that size * n fits in qint64.
  if (n > size_t(std::numeric_limits<qint64>::max()) / size)
    n = size_t(std::numeric_limits<qint64>::max()) / size;
  const qint64 want = qint64(size * n);
  qint64 got = 0;
  // A device may deliver less than asked for, so reading goes on until the request is filled, the
  // data ends or an error occurs.
  while (got < want) {
    const qint64 r = fStream->read(static_cast<char *>(ptr) + got, want - got);
    if (r <= 0)
      break;
    got += r;
  }
  // Counts whole items, as fread does: with size 4 and 10 bytes left the result is 2, though all
  // 10 bytes were consumed.
  return size_t(got) / size;
}

int TCefCustomStreamReader::Seek(int64_t offset, int whence) {
  std::lock_guard<std::mutex> lock(fLock);
  if (!fStream)
    return -1;
  // whence follows fseek: 0 from the start, 1 from the current position, 2 from the end. In a
  // 100-byte stream, offset -10 with whence 2 goes to 90.
  qint64 base = 0;
  if (whence == 1)
    base = fStream->pos();
  else if (whence == 2)
    base = fStream->size();
  else if (whence != 0)
    return -1;
  const qint64 target = base + offset;
  if (target < 0 || !fStream->seek(target))
    return -1;
  return 0;
}

int64_t TCefCustomStreamReader::Tell() {
  std::lock_guard<std::mutex> lock(fLock);
  return fStream ? fStream->pos() : 0;
}

bool TCefCustomStreamReader::Eof() {
  std::lock_guard<std::mutex> lock(fLock);
  // True as soon as the position reaches the end, without a failed read first as feof needs.
  return !fStream || fStream->pos() >= fStream->size();
}

bool ICefCookieManager::VisitAllCookiesProc(const TCefCookieVisitorProc &proc) {
  return VisitAllCookies(CefNew<TCefFastCookieVisitor>(proc));
}

bool ICefCookieManager::VisitUrlCookiesProc(const QString &url, bool includeHttpOnly,
                                            const TCefCookieVisitorProc &proc) {
  return VisitUrlCookies(url, includeHttpOnly, CefNew<TCefFastCookieVisitor>(proc));
}

bool ICefDragData::GetFileNames(QStringList &names) const {
  // Adds to the caller's list instead of replacing it; the result tells only whether this drag
  // carried files.
  names += FileNames;
  return !FileNames.isEmpty();
}

// A file that cannot be opened leaves the frame as it is, with no error reported.
void ICefFrame::LoadFile(const QString &fileName, const QString &url) {
  auto reader = CefNew<TCefCustomStreamReader>(fileName);
  if (reader->IsOpen())
    LoadStream(reader, url);
}

void ICefFrame::VisitDomProc(const TCefDomVisitorProc &proc) {
  VisitDom(CefNew<TCefFastDomVisitor>(proc));
}

CefRef<ICefStreamReader> CefStreamReaderForData(const QByteArray &data) {
  auto *buffer = new QBuffer;
  // The data must be set before opening, since QBuffer ignores setData while open. The reader owns
  // the buffer and deletes it.
  buffer->setData(data);
  buffer->open(QIODevice::ReadOnly);
  return CefNew<TCefCustomStreamReader>(buffer, true);
}

CefRef<ICefv8Context> ICefFrame::GetV8Context() {
  return nullptr;
}
