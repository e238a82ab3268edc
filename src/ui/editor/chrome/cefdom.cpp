/*
 * Answers DOM queries from a JSON tree of the page and carries a visitor's edits back as data. A
 * document keeps the tree in fRoot, and a node holds just its document and a path, so nearly every
 * getter looks the path up again through NodeJson and sees edits made through other node objects.
 * Edits go through ChangeNode, which rewrites fRoot and then appends to fChanges for
 * CefDomApplyScript. Edits touch values and attributes but not child lists, so paths stay valid
 * for the life of the document. The script builders and CefDomEventFromMessage must agree on path
 * form and on the message mark.
 */
#include "ui/editor/chrome/cefdom.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

// Short keys shared by the tree walkers here and the object literal in CefDomSnapshotScript; a
// change on one side needs the same change on the other.
const QString kChildren = QStringLiteral("c");
const QString kAttrs = QStringLiteral("a");

QJsonArray PathToJson(const TCefDomPath &path) {
  QJsonArray a;
  for (int i : path)
    a.append(i);
  return a;
}

// Replaces the node at path inside node by change(node); false when the path
// names no node.
bool Rewrite(QJsonObject &node, const TCefDomPath &path, int depth,
             const std::function<void(QJsonObject &)> &change) {
  // An empty path ends here at depth 0, so the change applies to the root itself.
  if (depth == path.size()) {
    change(node);
    return true;
  }
  QJsonArray children = node.value(kChildren).toArray();
  const int i = path[depth];
  if (i < 0 || i >= children.size() || !children[i].isObject())
    return false;
  // toObject gives a separate value, so a change to child does not reach the tree until it is
  // stored back below.
  QJsonObject child = children[i].toObject();
  if (!Rewrite(child, path, depth + 1, change))
    return false;
  // Stores the changed child on the way out of the recursion. For path [1,0], child 0 goes back
  // into child 1's list, then child 1 into the root's list. A failure returns before this point at
  // every level, so a bad path leaves the tree as it was.
  children[i] = child;
  node.insert(kChildren, children);
  return true;
}

QString EscapeText(const QString &s) {
  return s.toHtmlEscaped();
}

// Rebuilds markup recursively from the tree rather than asking the page, so edits made during the
// visit show up in it. Text is escaped, while comment content is written as it stands.
QString Markup(const QJsonObject &node) {
  const int type = node.value(QStringLiteral("k")).toInt();
  if (type == DOM_NODE_TYPE_TEXT)
    return EscapeText(node.value(QStringLiteral("v")).toString());
  if (type == DOM_NODE_TYPE_COMMENT)
    return QStringLiteral("<!--%1-->").arg(node.value(QStringLiteral("v")).toString());
  QString inner;
  for (const QJsonValue &c : node.value(kChildren).toArray())
    inner += Markup(c.toObject());
  // A node that is not an element, text or comment, such as the document, adds no tags of its own
  // and yields the joined markup of its children.
  if (type != DOM_NODE_TYPE_ELEMENT)
    return inner;
  const QString tag = node.value(QStringLiteral("n")).toString().toLower();
  QString open = QLatin1Char('<') + tag;
  for (const QJsonValue &a : node.value(kAttrs).toArray()) {
    const QJsonArray pair = a.toArray();
    // The two-argument arg replaces both markers in one pass, so a "%1" or "%2" inside an
    // attribute name or value is left alone. EscapeText also turns double quotes into entities,
    // which keeps the value inside its quotes.
    open += QStringLiteral(" %1=\"%2\"").arg(pair[0].toString(), EscapeText(pair[1].toString()));
  }
  return open + QLatin1Char('>') + inner + QStringLiteral("</") + tag + QLatin1Char('>');
}

// A value that is not an array gives an empty path, and an empty path names the document. Callers
// that must tell "no node" from "document" have to test isArray first, as NodeAtJsonPath does.
TCefDomPath PathFromJson(const QJsonValue &v) {
  TCefDomPath path;
  for (const QJsonValue &i : v.toArray())
    path << i.toInt();
  return path;
}

} // namespace

// The path is looked up in the snapshot that came with the event, not in the document of the visit
// that added the listener. Null without a document or when the path names no node.
CefRef<ICefDomNode> ICefDomEvent::GetTarget() const {
  return fDocument ? fDocument->NodeAt(fData.target) : nullptr;
}

CefRef<ICefDomNode> ICefDomEvent::GetCurrentTarget() const {
  return fDocument ? fDocument->NodeAt(fData.currentTarget) : nullptr;
}

QJsonObject ICefDomNode::Json() const {
  // A path that does not resolve gives an empty object, so the getters fall back to type 0, empty
  // strings and no children instead of failing.
  return fDocument->NodeJson(fPath).value_or(QJsonObject());
}

int ICefDomNode::GetType() const {
  return Json().value(QStringLiteral("k")).toInt();
}

QString ICefDomNode::FormControlType() const {
  return Json().value(QStringLiteral("f")).toString();
}

// NodeAt makes a new object on each call, so two objects can stand for one node; document and path
// are compared, not the object addresses.
bool ICefDomNode::IsSame(const CefRef<ICefDomNode> &that) const {
  return that && that->fDocument == fDocument && that->fPath == fPath;
}

QString ICefDomNode::GetName() const {
  return Json().value(QStringLiteral("n")).toString();
}

QString ICefDomNode::GetValue() const {
  return Json().value(QStringLiteral("v")).toString();
}

// Refuses elements that carry no form control type, since they have no value to set. Text and
// comment nodes pass. True means the change is in the snapshot and recorded for replay.
bool ICefDomNode::SetValue(const QString &value) {
  if (IsElement() && !IsFormControlElement())
    return false;
  return fDocument->ChangeNode(
      fPath, {{QStringLiteral("op"), QStringLiteral("value")}, {QStringLiteral("value"), value}});
}

QString ICefDomNode::GetAsMarkup() const {
  return Markup(Json());
}

CefRef<ICefDomNode> ICefDomNode::GetParent() const {
  if (fPath.isEmpty())
    return nullptr;
  // Dropping the last index gives the parent: [1,0,2] becomes [1,0], and [1] becomes the empty
  // path, the document.
  return fDocument->NodeAt(fPath.mid(0, fPath.size() - 1));
}

// Moves the last index by delta. The result needs no range check here, because NodeAt rejects -1
// before the first child and an index past the last one, and both come back as null.
CefRef<ICefDomNode> ICefDomNode::Sibling(int delta) const {
  if (fPath.isEmpty())
    return nullptr;
  TCefDomPath p = fPath;
  p.last() += delta;
  return fDocument->NodeAt(p);
}

CefRef<ICefDomNode> ICefDomNode::GetPreviousSibling() const {
  return Sibling(-1);
}
CefRef<ICefDomNode> ICefDomNode::GetNextSibling() const {
  return Sibling(1);
}

bool ICefDomNode::HasChildren() const {
  return !Json().value(kChildren).toArray().isEmpty();
}

CefRef<ICefDomNode> ICefDomNode::GetFirstChild() const {
  return HasChildren() ? fDocument->NodeAt(fPath + TCefDomPath{0}) : nullptr;
}

CefRef<ICefDomNode> ICefDomNode::GetLastChild() const {
  const int n = int(Json().value(kChildren).toArray().size());
  // The count is tested first because n - 1 would be -1 for a node without children.
  return n > 0 ? fDocument->NodeAt(fPath + TCefDomPath{n - 1}) : nullptr;
}

// Just records the listener with this node's path; nothing is attached until a script from
// CefDomListenScript runs in the page. A null listener is dropped.
void ICefDomNode::AddEventListener(const QString &eventType, bool useCapture,
                                   const CefRef<ICefDomEventListener> &listener) {
  if (listener)
    fDocument->fListeners.append({fPath, eventType, useCapture, listener});
}

void ICefDomNode::AddEventListenerProc(const QString &eventType, bool useCapture,
                                       const TCefFastDomEventListenerProc &proc) {
  AddEventListener(eventType, useCapture, CefNew<TCefFastDomEventListener>(proc));
}

QString ICefDomNode::GetElementTagName() const {
  return IsElement() ? GetName() : QString();
}

bool ICefDomNode::HasElementAttributes() const {
  return IsElement() && !Json().value(kAttrs).toArray().isEmpty();
}

// Ignores case in the name. Nodes other than elements have no attribute list in the snapshot, so
// the loop does not run and the answer is false.
bool ICefDomNode::HasElementAttribute(const QString &attrName) const {
  for (const QJsonValue &a : Json().value(kAttrs).toArray())
    if (a.toArray().at(0).toString().compare(attrName, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// Gives the first match. An attribute that is present but empty also returns "", so use
// HasElementAttribute to tell the two apart.
QString ICefDomNode::GetElementAttribute(const QString &attrName) const {
  for (const QJsonValue &a : Json().value(kAttrs).toArray())
    if (a.toArray().at(0).toString().compare(attrName, Qt::CaseInsensitive) == 0)
      return a.toArray().at(1).toString();
  return {};
}

// Appends in page order and does not clear attrMap, so entries the caller already had stay.
void ICefDomNode::GetElementAttributes(ICefStringMultimap &attrMap) const {
  for (const QJsonValue &a : Json().value(kAttrs).toArray())
    attrMap.Append(a.toArray().at(0).toString(), a.toArray().at(1).toString());
}

// Adds the attribute or replaces its value, in the snapshot at once and in the record for replay.
// An empty name or a node that is not an element is refused before anything is recorded.
bool ICefDomNode::SetElementAttribute(const QString &attrName, const QString &value) {
  if (!IsElement() || attrName.isEmpty())
    return false;
  return fDocument->ChangeNode(fPath, {{QStringLiteral("op"), QStringLiteral("attr")},
                                       {QStringLiteral("name"), attrName},
                                       {QStringLiteral("value"), value}});
}

// This is the text as the page computed it at snapshot time; ChangeNode does not recompute it.
QString ICefDomNode::GetElementInnerText() const {
  return Json().value(QStringLiteral("it")).toString();
}

CefRef<ICefDomDocument> ICefDomDocument::FromSnapshot(const QJsonObject &snapshot) {
  if (!snapshot.value(QStringLiteral("root")).isObject())
    return nullptr;
  return CefRef(new ICefDomDocument(snapshot));
}

// fRoot reads fSnapshot, so fSnapshot must stay declared before fRoot in the class. From here on
// edits go into fRoot, and the "root" inside fSnapshot keeps its first state.
ICefDomDocument::ICefDomDocument(QJsonObject snapshot)
    : fSnapshot(std::move(snapshot)), fRoot(fSnapshot.value(QStringLiteral("root")).toObject()) {}

// An empty path skips the loop and returns the root. An index out of range, or a child that is not
// an object, gives nullopt, which keeps "no such node" apart from an empty node.
std::optional<QJsonObject> ICefDomDocument::NodeJson(const TCefDomPath &path) const {
  // Walks copies: QJsonObject shares its data, so this costs no deep copy.
  QJsonObject node = fRoot;
  for (int i : path) {
    const QJsonArray children = node.value(kChildren).toArray();
    if (i < 0 || i >= children.size() || !children[i].isObject())
      return std::nullopt;
    node = children[i].toObject();
  }
  return node;
}

QJsonObject ICefDomDocument::Snapshot() const {
  QJsonObject s = fSnapshot;
  // Replaces the unedited root in the copy with the edited one; fSnapshot itself is not touched.
  s.insert(QStringLiteral("root"), fRoot);
  return s;
}

// Checks the path before making a node, so a non-null result named an existing node when it was
// made.
CefRef<ICefDomNode> ICefDomDocument::NodeAt(const TCefDomPath &path) {
  if (!NodeJson(path))
    return nullptr;
  return CefRef(new ICefDomNode(CefRef<ICefDomDocument>(this), path));
}

CefRef<ICefDomNode> ICefDomDocument::NodeAtJsonPath(const QJsonValue &path) {
  return path.isArray() ? NodeAt(PathFromJson(path)) : nullptr;
}

// Applies one edit to fRoot, then records it. Both happen or neither does, so the replay list
// matches the tree. Any "op" other than "value" is handled as an attribute edit.
bool ICefDomDocument::ChangeNode(const TCefDomPath &path, const QJsonObject &change) {
  const QString op = change.value(QStringLiteral("op")).toString();
  const QString name = change.value(QStringLiteral("name")).toString();
  const QString value = change.value(QStringLiteral("value")).toString();
  const bool ok = Rewrite(fRoot, path, 0, [&](QJsonObject &node) {
    if (op == QLatin1String("value")) {
      node.insert(QStringLiteral("v"), value);
      return;
    }
    QJsonArray attrs = node.value(kAttrs).toArray();
    bool replaced = false;
    for (int i = 0; i < attrs.size() && !replaced; ++i)
      if (attrs[i].toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0) {
        // Keeps the spelling already in the tree: with ["Class","a"] stored, setting "class" to
        // "b" gives ["Class","b"] and not a second entry.
        attrs[i] = QJsonArray{attrs[i].toArray().at(0), value};
        replaced = true;
      }
    if (!replaced)
      attrs.append(QJsonArray{name, value});
    node.insert(kAttrs, attrs);
  });
  if (!ok)
    return false;
  QJsonObject recorded = change;
  // The path is added here, so callers pass only the operation and its values. Order in fChanges
  // matters, since a later edit of the same value must win on replay.
  recorded.insert(QStringLiteral("path"), PathToJson(path));
  fChanges.append(recorded);
  return true;
}

// Searches depth first, parents before children, and compares tag names without regard to case.
CefRef<ICefDomNode> ICefDomDocument::FindTag(const QString &tag) {
  // The document's element, then its children: <html><head/><body/></html>.
  std::function<bool(const QJsonObject &, TCefDomPath &)> find = [&](const QJsonObject &node,
                                                                     TCefDomPath &path) {
    if (node.value(QStringLiteral("k")).toInt() == DOM_NODE_TYPE_ELEMENT &&
        node.value(QStringLiteral("n")).toString().compare(tag, Qt::CaseInsensitive) == 0)
      return true;
    const QJsonArray children = node.value(kChildren).toArray();
    for (int i = 0; i < children.size(); ++i) {
      path << i;
      if (find(children[i].toObject(), path))
        return true;
      path.removeLast();
    }
    return false;
  };
  TCefDomPath path;
  return find(fRoot, path) ? NodeAt(path) : nullptr;
}

// Same walk as FindTag, but the id value must match exactly, case included.
CefRef<ICefDomNode> ICefDomDocument::GetElementById(const QString &id) {
  std::function<bool(const QJsonObject &, TCefDomPath &)> find = [&](const QJsonObject &node,
                                                                     TCefDomPath &path) {
    for (const QJsonValue &a : node.value(kAttrs).toArray())
      if (a.toArray().at(0).toString() == QLatin1String("id") && a.toArray().at(1) == id)
        return true;
    const QJsonArray children = node.value(kChildren).toArray();
    for (int i = 0; i < children.size(); ++i) {
      path << i;
      if (find(children[i].toObject(), path))
        return true;
      path.removeLast();
    }
    return false;
  };
  TCefDomPath path;
  // An empty id is refused first; otherwise an element with id="" would match.
  return !id.isEmpty() && find(fRoot, path) ? NodeAt(path) : nullptr;
}

CefRef<ICefDomNode> ICefDomDocument::GetFocusedNode() {
  return NodeAtJsonPath(fSnapshot.value(QStringLiteral("focused")));
}

CefRef<ICefDomNode> ICefDomDocument::GetSelectionStartNode() {
  return NodeAtJsonPath(fSnapshot.value(QStringLiteral("selection")).toObject().value("start"));
}

// Without a selection, toObject gives an empty object and the offset is 0, which is also a real
// offset. HasSelection tells the two apart.
int ICefDomDocument::GetSelectionStartOffset() const {
  return fSnapshot.value(QStringLiteral("selection")).toObject().value("startOffset").toInt();
}

CefRef<ICefDomNode> ICefDomDocument::GetSelectionEndNode() {
  return NodeAtJsonPath(fSnapshot.value(QStringLiteral("selection")).toObject().value("end"));
}

int ICefDomDocument::GetSelectionEndOffset() const {
  return fSnapshot.value(QStringLiteral("selection")).toObject().value("endOffset").toInt();
}

QString ICefDomDocument::GetSelectionAsMarkup() const {
  return fSnapshot.value(QStringLiteral("selection")).toObject().value("markup").toString();
}

QString ICefDomDocument::GetSelectionAsText() const {
  return fSnapshot.value(QStringLiteral("selection")).toObject().value("text").toString();
}

// A relative URL is resolved against the snapshot's base URI; an absolute one takes the place of
// the base.
QString ICefDomDocument::GetCompleteUrl(const QString &partialURL) const {
  return QUrl(GetBaseUrl()).resolved(QUrl(partialURL)).toString();
}

// The script is a single expression with no semicolon at the end, because CefDomListenScript
// places it inside an object literal as the "doc" value. Its path function counts earlier siblings
// at each level, which gives the same indexes as childNodes, and returns null for a node outside
// the document. A collapsed selection is reported as null. The selection's markup is taken from a
// clone in a detached div, so the page is not altered.
QString CefDomSnapshotScript() {
  return QStringLiteral(R"JS((function(){
function path(n){var p=[];while(n&&n!==document){var i=0,s=n;while((s=s.previousSibling))i++;p.unshift(i);n=n.parentNode;}return n===document?p:null;}
function ser(n){var o={k:n.nodeType,n:n.nodeName,v:n.nodeValue===null?(n.value!==undefined&&n.nodeType===1?String(n.value):''):n.nodeValue,c:[]};
if(n.nodeType===1){o.a=[];for(var i=0;i<n.attributes.length;i++)o.a.push([n.attributes[i].name,n.attributes[i].value]);
if(/^(INPUT|SELECT|TEXTAREA|BUTTON)$/.test(n.nodeName))o.f=n.type||n.nodeName.toLowerCase();o.it=n.innerText||'';}
for(var c=n.firstChild;c;c=c.nextSibling)o.c.push(ser(c));return o;}
var sel=window.getSelection(),s=null;
if(sel&&sel.rangeCount&&!sel.isCollapsed){var r=sel.getRangeAt(0),d=document.createElement('div');d.appendChild(r.cloneContents());
s={start:path(r.startContainer),startOffset:r.startOffset,end:path(r.endContainer),endOffset:r.endOffset,markup:d.innerHTML,text:sel.toString()};}
return {url:document.baseURI,title:document.title,focused:document.activeElement?path(document.activeElement):null,selection:s,root:ser(document)};})())JS");
}

QString CefDomApplyScript(const ICefDomDocument &document) {
  if (document.Changes().isEmpty())
    return {};
  // Compact JSON is passed to the script as its argument literal. Each path is walked through
  // childNodes, so [1,0] means document.childNodes[1].childNodes[0]. A "value" change sets the
  // value property on an element and nodeValue on other nodes.
  const QString changes =
      QString::fromUtf8(QJsonDocument(document.Changes()).toJson(QJsonDocument::Compact));
  return QStringLiteral(R"JS((function(changes){
function at(p){var n=document;for(var i=0;i<p.length&&n;i++)n=n.childNodes[p[i]];return n;}
changes.forEach(function(c){var n=at(c.path);if(!n)return;
if(c.op==='attr'){if(n.nodeType===1)n.setAttribute(c.name,c.value);}
else if(n.nodeType===1){n.value=c.value;}else{n.nodeValue=c.value;}});})(%1);)JS")
      .arg(changes);
}

QString CefDomListenScript(const ICefDomDocument::Listener &listener, int id) {
  const QString path =
      QString::fromUtf8(QJsonDocument(PathToJson(listener.path)).toJson(QJsonDocument::Compact));
  // QJsonDocument takes an object or array at the top, not a bare string, so the type is wrapped
  // in a one-item array to get it quoted and escaped. The script unwraps it: ["click"][0].
  const QString type =
      QString::fromUtf8(QJsonDocument(QJsonArray{listener.type}).toJson(QJsonDocument::Compact));
  // The mark written to the console must equal CefDomEventMark, or CefDomEventFromMessage will not
  // accept the message. The first arg call fills %1 to %4 in one pass, and the second fills the
  // number. A target outside the document is sent as [], which reads back as the document node.
  return QStringLiteral(
             R"JS((function(p,t,c,id){var n=document;for(var i=0;i<p.length&&n;i++)n=n.childNodes[p[i]];if(!n)return;
function path(n){var q=[];while(n&&n!==document){var i=0,s=n;while((s=s.previousSibling))i++;q.unshift(i);n=n.parentNode;}return n===document?q:[];}
n.addEventListener(t,function(e){console.debug('\u0001qvdom'+JSON.stringify({id:id,type:e.type,phase:e.eventPhase,
bubbles:e.bubbles,cancelable:e.cancelable,target:path(e.target),current:path(e.currentTarget),doc:%1}));},c);})(%2,%3[0],%4,%5);)JS")
      .arg(CefDomSnapshotScript(), path, type,
           listener.useCapture ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(id);
}

// Sets id and event only on success; a message without the mark, or with a body that does not
// parse, leaves both as they were.
bool CefDomEventFromMessage(const QString &message, int &id, CefRef<ICefDomEvent> &event) {
  if (!message.startsWith(CefDomEventMark()))
    return false;
  const QJsonObject m =
      QJsonDocument::fromJson(message.mid(CefDomEventMark().size()).toUtf8()).object();
  // Bad JSON ends up here as an empty object, which has no root, so this one test covers both a
  // broken message and a missing snapshot.
  auto document = ICefDomDocument::FromSnapshot(m.value(QStringLiteral("doc")).toObject());
  if (!document)
    return false;
  id = m.value(QStringLiteral("id")).toInt();
  ICefDomEvent::Data data;
  data.type = m.value(QStringLiteral("type")).toString();
  data.phase = m.value(QStringLiteral("phase")).toInt();
  data.bubbles = m.value(QStringLiteral("bubbles")).toBool();
  data.cancelable = m.value(QStringLiteral("cancelable")).toBool();
  data.target = PathFromJson(m.value(QStringLiteral("target")));
  data.currentTarget = PathFromJson(m.value(QStringLiteral("current")));
  event = CefNew<ICefDomEvent>(document, data);
  return true;
}
