// The objects the browser hands to the client: browser, frame, request,
// response, post data, stream readers, the scheme callback, the cookie
// manager and drag data, with the few concrete classes both backends share.
//
// Each interface lists the operations of the library object it stands for, in
// the library's order.  A backend overrides what its engine offers; an
// operation it does not override answers nothing, nil, 0, an empty text or
// false (the binding's rule for slots that are not abstract), so callers never
// meet an empty entry.
//
// Which operations the engine behind a backend really offers is that
// backend's business; what the client relies on (Part of the host) is marked
// "used by the host" and offered by every backend.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "ui/editor/chrome/cefbase.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class ICefBrowser;
class ICefFrame;
class ICefClient;
class ICefv8Context;
class ICefDomVisitor;
class QWidget;

using TCefWindowHandle = QWidget *;
using TCefDomVisitorProc = std::function<void(const CefRef<class ICefDomDocument> &)>;

// Key/value pairs in order, a key may repeat (request and response headers).
class ICefStringMultimap : public ICefBase {
public:
  int GetSize() const { return int(fItems.size()); }
  int FindCount(const QString &key) const;
  // The index-th value of key, "" when there is none.
  QString GetEnumerate(const QString &key, int index) const;
  QString GetKey(int index) const;
  QString GetValue(int index) const;
  void Append(const QString &key, const QString &value) { fItems.append({key, value}); }
  void Clear() { fItems.clear(); }
  const QList<QPair<QString, QString>> &Items() const { return fItems; }

private:
  QList<QPair<QString, QString>> fItems;
};
using TCefStringMultimapOwn = ICefStringMultimap;

class ICefPostDataElement : public ICefBase {
public:
  enum TCefPostDataElementType { PDE_TYPE_EMPTY = 0, PDE_TYPE_BYTES, PDE_TYPE_FILE };
  void SetToEmpty();
  void SetToFile(const QString &fileName);
  void SetToBytes(const QByteArray &bytes);
  TCefPostDataElementType GetType() const { return fType; }
  QString GetFile() const { return fFile; }
  int64_t GetBytesCount() const { return fBytes.size(); }
  QByteArray GetBytes() const { return fBytes; }

private:
  TCefPostDataElementType fType = PDE_TYPE_EMPTY;
  QString fFile;
  QByteArray fBytes;
};

class ICefPostData : public ICefBase {
public:
  int GetElementCount() const { return int(fElements.size()); }
  // At most count elements, in order; an empty list for 0.
  QList<CefRef<ICefPostDataElement>> GetElements(int count) const;
  bool RemoveElement(const CefRef<ICefPostDataElement> &element);
  bool AddElement(const CefRef<ICefPostDataElement> &element);
  void RemoveElements() { fElements.clear(); }

private:
  QList<CefRef<ICefPostDataElement>> fElements;
};

// A request as the routing sees it.  Plain data: both backends fill it and
// read back what the handler changed.
class ICefRequest : public ICefBase {
public:
  QString GetUrl() const { return fUrl; }
  QString GetMethod() const { return fMethod; }
  CefRef<ICefPostData> GetPostData() const { return fPostData; }
  // Copies the request's headers into headerMap (which it clears first).
  void GetHeaderMap(ICefStringMultimap &headerMap) const;
  void SetUrl(const QString &value) { fUrl = value; }
  void SetMethod(const QString &value) { fMethod = value; }
  void SetPostData(const CefRef<ICefPostData> &value) { fPostData = value; }
  void SetHeaderMap(const ICefStringMultimap &headerMap);
  int GetFlags() const { return fFlags; }
  void SetFlags(int flags) { fFlags = flags; }
  QString GetFirstPartyForCookies() const { return fFirstParty; }
  void SetFirstPartyForCookies(const QString &url) { fFirstParty = url; }
  void Assign(const QString &url, const QString &method, const CefRef<ICefPostData> &postData,
              const ICefStringMultimap &headerMap);
  // The headers as they stand (the backends send them).
  const ICefStringMultimap &Headers() const { return fHeaders; }

private:
  QString fUrl;
  QString fMethod = QStringLiteral("GET");
  CefRef<ICefPostData> fPostData;
  ICefStringMultimap fHeaders;
  int fFlags = 0;
  QString fFirstParty;
};

class ICefResponse : public ICefBase {
public:
  int GetStatus() const { return fStatus; }
  void SetStatus(int status) { fStatus = status; }
  QString GetStatusText() const { return fStatusText; }
  void SetStatusText(const QString &statusText) { fStatusText = statusText; }
  QString GetMimeType() const { return fMimeType; }
  void SetMimeType(const QString &mimeType) { fMimeType = mimeType; }
  // The first value of the header named (without regard to case), or "".
  QString GetHeader(const QString &name) const;
  void GetHeaderMap(ICefStringMultimap &headerMap) const;
  void SetHeaderMap(const ICefStringMultimap &headerMap);

private:
  int fStatus = 0;
  QString fStatusText;
  QString fMimeType;
  ICefStringMultimap fHeaders;
};

// Reads a body for the browser.
class ICefStreamReader : public ICefBase {
public:
  // Reads size * n bytes at most and returns the number of whole items read.
  virtual size_t Read(void *ptr, size_t size, size_t n) = 0;
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  // Returns 0 on success, -1 on failure (the position is then unchanged).
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  virtual bool Eof() = 0;
  // Every byte from the current position to the end; false on a read error.
  bool ReadAll(QByteArray &out);
};

// A reader over a client stream; every access holds the reader's lock,
// because the browser may read on a thread of its own.
class TCefCustomStreamReader : public ICefStreamReader {
public:
  // Owned: the reader frees the stream when it is destroyed.
  TCefCustomStreamReader(QIODevice *Stream, bool Owned);
  // Opens the file for reading; IsOpen() tells whether that worked.
  explicit TCefCustomStreamReader(const QString &filename);
  ~TCefCustomStreamReader() override;
  bool IsOpen() const { return fStream && fStream->isOpen(); }

  size_t Read(void *ptr, size_t size, size_t n) override;
  int Seek(int64_t offset, int whence) override;
  int64_t Tell() override;
  bool Eof() override;

private:
  std::mutex fLock;
  QIODevice *fStream = nullptr;
  bool fOwned = false;
};
using TCefStreamReaderRef = TCefCustomStreamReader;

// Resumes a scheme request whose handler answered later than it was asked.
class ICefSchemeHandlerCallback : public ICefBase {
public:
  virtual void HeadersAvailable() {}
  virtual void BytesAvailable() {}
  virtual void Cancel() {}
};

// Visit(name, value, domain, path, secure, httponly, hasExpires, creation,
// lastAccess, expires, count, total, deleteCookie): continue visiting?
struct TCefCookie {
  QString name, value, domain, path;
  bool secure = false;
  bool httponly = false;
  bool has_expires = false;
  TDateTime creation = 0;
  TDateTime last_access = 0;
  TDateTime expires = 0;
};

class ICefCookieVisitor : public ICefBase {
public:
  virtual bool Visit(const TCefCookie &cookie, int count, int total, bool &deleteCookie) {
    (void)cookie, (void)count, (void)total, (void)deleteCookie;
    return true;
  }
};
using TCefCookieVisitorOwn = ICefCookieVisitor;
using TCefCookieVisitorProc =
    std::function<bool(const TCefCookie &cookie, int count, int total, bool &deleteCookie)>;

class TCefFastCookieVisitor : public ICefCookieVisitor {
public:
  explicit TCefFastCookieVisitor(TCefCookieVisitorProc AVisitor) : fVisitor(std::move(AVisitor)) {}
  bool Visit(const TCefCookie &cookie, int count, int total, bool &deleteCookie) override {
    return fVisitor ? fVisitor(cookie, count, total, deleteCookie) : true;
  }

private:
  TCefCookieVisitorProc fVisitor;
};

class ICefCookieManager : public ICefBase {
public:
  virtual void SetSupportedSchemes(const QStringList &schemes) { (void)schemes; }
  // Visits asynchronously; false when the visit could not start.
  virtual bool VisitAllCookies(const CefRef<ICefCookieVisitor> &visitor) = 0;
  virtual bool VisitUrlCookies(const QString &url, bool includeHttpOnly,
                               const CefRef<ICefCookieVisitor> &visitor) = 0;
  virtual bool SetCookie(const QString &url, const TCefCookie &cookie) = 0;
  // An empty url and name delete every cookie.
  virtual bool DeleteCookies(const QString &url, const QString &cookieName) = 0;
  virtual bool SetStoragePath(const QString &path) {
    (void)path;
    return false;
  }
  bool VisitAllCookiesProc(const TCefCookieVisitorProc &proc);
  bool VisitUrlCookiesProc(const QString &url, bool includeHttpOnly,
                           const TCefCookieVisitorProc &proc);
};

// What is being dragged over a browser.
class ICefDragData : public ICefBase {
public:
  bool IsLink() const { return !LinkUrl.isEmpty(); }
  bool IsFragment() const { return !FragmentText.isEmpty() || !FragmentHtml.isEmpty(); }
  bool IsFile() const { return !FileNames.isEmpty(); }
  QString GetLinkUrl() const { return LinkUrl; }
  QString GetLinkTitle() const { return LinkTitle; }
  QString GetLinkMetadata() const { return {}; }
  QString GetFragmentText() const { return FragmentText; }
  QString GetFragmentHtml() const { return FragmentHtml; }
  QString GetFragmentBaseUrl() const { return FragmentBaseUrl; }
  QString GetFileName() const { return FileNames.value(0); }
  // Appends the names; false when there are none.
  bool GetFileNames(QStringList &names) const;

  QString LinkUrl, LinkTitle, FragmentText, FragmentHtml, FragmentBaseUrl;
  QStringList FileNames;
};

enum TCefPaintElementType { PET_VIEW = 0, PET_POPUP = 1 };

class ICefFrame : public ICefBase {
public:
  virtual void Undo() {}
  virtual void Redo() {}
  virtual void Cut() {}
  virtual void Copy() {}
  virtual void Paste() {}
  virtual void Del() {}
  virtual void SelectAll() {}
  virtual void Print() {}
  virtual void ViewSource() {}
  virtual QString GetSource() { return {}; }
  virtual QString GetText() { return {}; }
  virtual void LoadRequest(const CefRef<ICefRequest> &request) { LoadUrl(request->GetUrl()); }
  virtual void LoadUrl(const QString &url) = 0;
  virtual void LoadString(const QString &str, const QString &url) = 0;
  // Loads the reader's bytes under url; nothing happens without a reader.
  virtual void LoadStream(const CefRef<ICefStreamReader> &stream, const QString &url) = 0;
  void LoadFile(const QString &fileName, const QString &url);
  virtual void ExecuteJavaScript(const QString &code, const QString &scriptUrl, int startLine) = 0;
  virtual bool IsMain() { return false; }
  virtual bool IsFocused() { return false; }
  virtual QString GetName() { return {}; }
  virtual int64_t GetIdentifier() { return 0; }
  virtual CefRef<ICefFrame> GetParent() { return nullptr; }
  virtual QString GetUrl() = 0;
  virtual CefRef<ICefBrowser> GetBrowser() = 0;
  // The visitor gets the document later, on the main thread.
  virtual void VisitDom(const CefRef<ICefDomVisitor> &visitor) { (void)visitor; }
  void VisitDomProc(const TCefDomVisitorProc &proc);
  virtual CefRef<ICefv8Context> GetV8Context();
};

class ICefBrowser : public ICefBase {
public:
  virtual void ParentWindowWillClose() {}
  virtual void CloseBrowser() = 0;
  virtual bool CanGoBack() { return false; }
  virtual void GoBack() {}
  virtual bool CanGoForward() { return false; }
  virtual void GoForward() {}
  virtual void Reload() {}
  virtual void ReloadIgnoreCache() {}
  virtual void StopLoad() {}
  virtual void SetFocus(bool enable) { (void)enable; }
  virtual TCefWindowHandle GetWindowHandle() { return nullptr; }
  virtual TCefWindowHandle GetOpenerWindowHandle() { return nullptr; }
  virtual int GetIdentifier() = 0;
  virtual bool IsPopup() { return false; }
  virtual bool HasDocument() { return false; }
  virtual CefRef<ICefClient> GetClient() = 0;
  virtual CefRef<ICefFrame> GetMainFrame() = 0;
  virtual CefRef<ICefFrame> GetFocusedFrame() { return GetMainFrame(); }
  // A named frame of the page, nil when the page has none of that name.
  virtual CefRef<ICefFrame> GetFrame(const QString &name) = 0;
  virtual void GetFrameNames(QStringList &names) { (void)names; }
  virtual void Find(int identifier, const QString &searchText, bool forward, bool matchCase,
                    bool findNext) {
    (void)identifier, (void)searchText, (void)forward, (void)matchCase, (void)findNext;
  }
  virtual void StopFinding(bool clearSelection) { (void)clearSelection; }
  virtual double GetZoomLevel() { return 0; }
  virtual void SetZoomLevel(double zoomLevel) { (void)zoomLevel; }
  virtual void ClearHistory() {}
  virtual void ShowDevTools() {}
  virtual void CloseDevTools() {}
  virtual bool IsWindowRenderingDisabled() { return false; }
  virtual bool GetSize(TCefPaintElementType type, int &width, int &height) {
    (void)type, (void)width, (void)height;
    return false;
  }
  virtual void SetSize(TCefPaintElementType type, int width, int height) {
    (void)type, (void)width, (void)height;
  }
  virtual bool IsPopupVisible() { return false; }
  virtual void HidePopup() {}
  virtual void Invalidate(const QRect *dirtyRect) { (void)dirtyRect; }
  // The page as an image of the view's size (RGBA); empty when not offered.
  virtual QByteArray GetImage(TCefPaintElementType type, int width, int height) {
    (void)type, (void)width, (void)height;
    return {};
  }
  virtual void SendFocusEvent(bool setFocus) { (void)setFocus; }
  virtual void SendCaptureLostEvent() {}
};

// A stream reader over a copy of bytes (the routing and tests use it).
CefRef<ICefStreamReader> CefStreamReaderForData(const QByteArray &data);
