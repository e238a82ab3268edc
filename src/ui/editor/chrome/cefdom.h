// The DOM binding: a page's document, its nodes and events.
//
// The document lives in the page's process, so a visitor gets a snapshot:
// the backend serialises the document (CefDomSnapshotScript gives the
// script that does it, the JSON form is below) and the visit runs on the UI
// thread over that tree.  Nodes answer the library's operations from the
// snapshot.  Changes a visitor makes (a node's value, an element attribute)
// change the snapshot at once and are recorded in order; when the visit
// returns the backend plays them back into the page (CefDomApplyScript), so
// they reach the page even though the visit ran elsewhere.  A node is named
// by its path of child indexes from the document; a change whose path no
// longer fits the page is skipped by the page script.
//
// Event listeners added during a visit are recorded with their node's path;
// the backend attaches them to the page and calls them with an event whose
// document is a fresh snapshot (TCefDomEventRef).
//
// Snapshot form: {"url":..., "title":..., "focused":[path] | null,
//   "selection": {"start":[path],"startOffset":n,"end":[path],"endOffset":n,
//                 "markup":...,"text":...} | null,
//   "root": node}, node = {"k":nodeType,"n":nodeName,"v":value,
//   "a":[[name,value],...],"c":[nodes],"f":formControlType,"it":innerText}.
#pragma once

#include "ui/editor/chrome/cefobjects.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class ICefDomDocument;
class ICefDomNode;
class ICefDomEventListener;

using TCefDomPath = QList<int>;

enum TCefDomNodeType {
  DOM_NODE_TYPE_UNSUPPORTED = 0,
  DOM_NODE_TYPE_ELEMENT,
  DOM_NODE_TYPE_ATTRIBUTE,
  DOM_NODE_TYPE_TEXT,
  DOM_NODE_TYPE_CDATA_SECTION,
  DOM_NODE_TYPE_ENTITY_REFERENCE,
  DOM_NODE_TYPE_ENTITY,
  DOM_NODE_TYPE_PROCESSING_INSTRUCTIONS,
  DOM_NODE_TYPE_COMMENT,
  DOM_NODE_TYPE_DOCUMENT,
  DOM_NODE_TYPE_DOCUMENT_TYPE,
  DOM_NODE_TYPE_DOCUMENT_FRAGMENT,
  DOM_NODE_TYPE_NOTATION,
  DOM_NODE_TYPE_XPATH_NAMESPACE
};
enum TCefDomDocumentType { DOM_DOCUMENT_TYPE_UNKNOWN = 0, DOM_DOCUMENT_TYPE_HTML = 1 };
enum TCefDomEventCategory { DOM_EVENT_CATEGORY_UNKNOWN = 0 };
enum TCefDomEventPhase {
  DOM_EVENT_PHASE_UNKNOWN = 0,
  DOM_EVENT_PHASE_CAPTURING,
  DOM_EVENT_PHASE_AT_TARGET,
  DOM_EVENT_PHASE_BUBBLING
};

class ICefDomEvent : public ICefBase {
public:
  struct Data {
    QString type;
    int category = DOM_EVENT_CATEGORY_UNKNOWN;
    int phase = DOM_EVENT_PHASE_UNKNOWN;
    bool bubbles = false;
    bool cancelable = false;
    TCefDomPath target;
    TCefDomPath currentTarget;
  };
  ICefDomEvent(CefRef<ICefDomDocument> document, Data data)
      : fDocument(std::move(document)), fData(std::move(data)) {}
  QString GetType() const { return fData.type; }
  int GetCategory() const { return fData.category; }
  int GetPhase() const { return fData.phase; }
  bool CanBubble() const { return fData.bubbles; }
  bool CanCancel() const { return fData.cancelable; }
  CefRef<ICefDomDocument> GetDocument() const { return fDocument; }
  CefRef<ICefDomNode> GetTarget() const;
  CefRef<ICefDomNode> GetCurrentTarget() const;

private:
  CefRef<ICefDomDocument> fDocument;
  Data fData;
};
using TCefDomEventRef = ICefDomEvent;

class ICefDomEventListener : public ICefBase {
public:
  virtual void HandleEvent(const CefRef<ICefDomEvent> &event) { (void)event; }
};
using TCefDomEventListenerOwn = ICefDomEventListener;
using TCefFastDomEventListenerProc = std::function<void(const CefRef<ICefDomEvent> &)>;

class TCefFastDomEventListener : public ICefDomEventListener {
public:
  explicit TCefFastDomEventListener(TCefFastDomEventListenerProc AProc) : fProc(std::move(AProc)) {}
  void HandleEvent(const CefRef<ICefDomEvent> &event) override {
    ICefDomEventListener::HandleEvent(event);
    if (fProc)
      fProc(event);
  }

private:
  TCefFastDomEventListenerProc fProc;
};

class ICefDomVisitor : public ICefBase {
public:
  virtual void Visit(const CefRef<ICefDomDocument> &document) { (void)document; }
};
using TCefDomVisitorOwn = ICefDomVisitor;

class TCefFastDomVisitor : public ICefDomVisitor {
public:
  explicit TCefFastDomVisitor(TCefDomVisitorProc AProc) : fProc(std::move(AProc)) {}
  void Visit(const CefRef<ICefDomDocument> &document) override {
    if (fProc)
      fProc(document);
  }

private:
  TCefDomVisitorProc fProc;
};

class ICefDomNode : public ICefBase {
public:
  int GetType() const;
  bool IsText() const { return GetType() == DOM_NODE_TYPE_TEXT; }
  bool IsElement() const { return GetType() == DOM_NODE_TYPE_ELEMENT; }
  bool IsFormControlElement() const { return !FormControlType().isEmpty(); }
  QString GetFormControlElementType() const { return FormControlType(); }
  bool IsSame(const CefRef<ICefDomNode> &that) const;
  QString GetName() const;
  QString GetValue() const;
  bool SetValue(const QString &value);
  QString GetAsMarkup() const;
  CefRef<ICefDomDocument> GetDocument() const { return fDocument; }
  CefRef<ICefDomNode> GetParent() const;
  CefRef<ICefDomNode> GetPreviousSibling() const;
  CefRef<ICefDomNode> GetNextSibling() const;
  bool HasChildren() const;
  CefRef<ICefDomNode> GetFirstChild() const;
  CefRef<ICefDomNode> GetLastChild() const;
  void AddEventListener(const QString &eventType, bool useCapture,
                        const CefRef<ICefDomEventListener> &listener);
  void AddEventListenerProc(const QString &eventType, bool useCapture,
                            const TCefFastDomEventListenerProc &proc);
  QString GetElementTagName() const;
  bool HasElementAttributes() const;
  bool HasElementAttribute(const QString &attrName) const;
  // "" when the element has no such attribute.
  QString GetElementAttribute(const QString &attrName) const;
  void GetElementAttributes(ICefStringMultimap &attrMap) const;
  bool SetElementAttribute(const QString &attrName, const QString &value);
  QString GetElementInnerText() const;

  const TCefDomPath &Path() const { return fPath; }

private:
  friend class ICefDomDocument;
  ICefDomNode(CefRef<ICefDomDocument> document, TCefDomPath path)
      : fDocument(std::move(document)), fPath(std::move(path)) {}
  QJsonObject Json() const;
  QString FormControlType() const;
  CefRef<ICefDomNode> Sibling(int delta) const;

  CefRef<ICefDomDocument> fDocument;
  TCefDomPath fPath;
};
using TCefDomNodeRef = ICefDomNode;

class ICefDomDocument : public ICefBase {
public:
  struct Listener {
    TCefDomPath path;
    QString type;
    bool useCapture = false;
    CefRef<ICefDomEventListener> listener;
  };

  // Nil when the snapshot is not of the form above.
  static CefRef<ICefDomDocument> FromSnapshot(const QJsonObject &snapshot);

  int GetType() const { return DOM_DOCUMENT_TYPE_HTML; }
  CefRef<ICefDomNode> GetDocument() { return NodeAt({}); }
  CefRef<ICefDomNode> GetBody() { return FindTag(QStringLiteral("BODY")); }
  CefRef<ICefDomNode> GetHead() { return FindTag(QStringLiteral("HEAD")); }
  QString GetTitle() const { return fSnapshot.value(QStringLiteral("title")).toString(); }
  // The first element whose id attribute is id, nil when none.
  CefRef<ICefDomNode> GetElementById(const QString &id);
  CefRef<ICefDomNode> GetFocusedNode();
  bool HasSelection() const { return fSnapshot.value(QStringLiteral("selection")).isObject(); }
  CefRef<ICefDomNode> GetSelectionStartNode();
  int GetSelectionStartOffset() const;
  CefRef<ICefDomNode> GetSelectionEndNode();
  int GetSelectionEndOffset() const;
  QString GetSelectionAsMarkup() const;
  QString GetSelectionAsText() const;
  QString GetBaseUrl() const { return fSnapshot.value(QStringLiteral("url")).toString(); }
  QString GetCompleteUrl(const QString &partialURL) const;

  // The node at path, nil when the path names none.
  CefRef<ICefDomNode> NodeAt(const TCefDomPath &path);
  // Changes made since the snapshot, in order: {"op":"value"|"attr",
  // "path":[...], "name":..., "value":...}.
  const QJsonArray &Changes() const { return fChanges; }
  const QList<Listener> &Listeners() const { return fListeners; }
  // The snapshot with the changes made so far.
  QJsonObject Snapshot() const;

private:
  friend class ICefDomNode;
  explicit ICefDomDocument(QJsonObject snapshot);
  std::optional<QJsonObject> NodeJson(const TCefDomPath &path) const;
  bool ChangeNode(const TCefDomPath &path, const QJsonObject &change);
  CefRef<ICefDomNode> FindTag(const QString &tag);
  CefRef<ICefDomNode> NodeAtJsonPath(const QJsonValue &path);

  QJsonObject fSnapshot;
  QJsonObject fRoot;
  QJsonArray fChanges;
  QList<Listener> fListeners;
};
using TCefDomDocumentRef = ICefDomDocument;

// The page script that returns the snapshot of the document (as a JSON
// object value).
QString CefDomSnapshotScript();
// The page script that plays the document's recorded changes back into the
// page; empty when there are none.
QString CefDomApplyScript(const ICefDomDocument &document);

// The page script that attaches a recorded listener under number id; each
// event is reported as a console message starting with CefDomEventMark(),
// carrying the event and a fresh snapshot.
QString CefDomListenScript(const ICefDomDocument::Listener &listener, int id);
inline QString CefDomEventMark() {
  return QStringLiteral("\x01qvdom");
}
// Reads such a message: the listener's number and the event; false when the
// message is not one.
bool CefDomEventFromMessage(const QString &message, int &id, CefRef<ICefDomEvent> &event);
