// The note editor page: an editing frame over contentEditable, driven by the
// client through the page functions below and answering it through
// quivet.app.obj().
//
// Design, in the order a note travels:
//
// 1. A body arrives as text (setNoteContent).  A body written as XML (every
//    element closed, the form notes take elsewhere) is read as written
//    (readXml); any other is parsed by DOMParser.  Either way it lands in an
//    inert document (no script runs, nothing loads there), kept as the
//    note's "shell": a whole document's doctype, <html> and <body>
//    attributes, <head> and every node outside <body> come back from it
//    untouched when the note is saved.
// 2. The body's nodes are made safe in the inert document, then imported
//    into the editing frame "ueditor_0".  Making safe is reversible and keeps
//    every bit of markup: an attribute that could run script or load a page
//    (on*, javascript: and other script URLs, the sources of embedded frames
//    and objects, <meta http-equiv>, <base href>) is renamed with the prefix
//    SAFE, <script> elements get an inert type, and an attribute that already
//    carries the prefix gets it once more, so that undoing it is exact.
// 3. The frame's own policy (a CSP meta element that allows no script
//    source) is a second wall: even markup that escaped step 2 cannot run.
//    The policy keeps eval, through which the client runs its frame commands
//    (paste, cut, copy, delete) and to which no note content can reach.
// 4. Edits go through the engine's own editing commands (typing, execCommand)
//    so the frame's undo stack holds each of them; a new body gets a new
//    frame, which starts with an empty undo stack.
// 5. Saving (saveNote) imports the frame's body into a copy of the shell,
//    reverses step 2 there (inert, so no restored handler can fire) and
//    serialises it: a whole document as HTML, as it was written; the bare
//    content as XML (writeXml), which both XML and HTML read back to the
//    same nodes, so a saved note saves again byte for byte.  A page that
//    holds no note of its own gives no answer at all.
// 6. Pasted and inserted markup is made safe as in step 2; what the frame
//    would read differently from the cleaned nodes lands as those nodes.
//
// The page never asks the network for anything of its own: its styles,
// scripts and icons are files beside it or inline.  A note's own loads go
// through the client's routing, which refuses every other host.
(function () {
  'use strict';

  var SAFE = 'data-qvsafe-';
  var INERT_TYPE = 'text/x-qvsafe-inert';
  var FRAME_NAME = 'ueditor_0';
  // Nothing loads by itself but the note's own pictures and media (which the
  // client's routing answers or refuses, whatever their address says) and
  // the editor's own files; no prefetch, no connection, no frame.
  var FRAME_POLICY = "default-src 'none'; script-src 'unsafe-eval'; " +
                     "style-src 'unsafe-inline' file: qvtemplate:; font-src file: data: qvtemplate:; " +
                     "img-src tovik: qvres: qvtemplate: data: blob: file: http: https:; " +
                     "media-src tovik: qvres: data: blob: file: http: https:; " +
                     "object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'";
  var HTML_NS = 'http://www.w3.org/1999/xhtml';
  var SVG_NS = 'http://www.w3.org/2000/svg';
  var MATH_NS = 'http://www.w3.org/1998/Math/MathML';
  // HTML's always-empty elements: the only ones written "<br/>".
  var VOID = {area: 1, base: 1, br: 1, col: 1, embed: 1, hr: 1, img: 1, input: 1, link: 1,
              meta: 1, param: 1, source: 1, track: 1, wbr: 1, basefont: 1, bgsound: 1,
              frame: 1, keygen: 1};
  // Elements whose content is text up to their end tag.
  var RAW_TEXT = {script: 1, style: 1};
  var FOREIGN_NS = {
    'xlink:': 'http://www.w3.org/1999/xlink',
    'xml:': 'http://www.w3.org/XML/1998/namespace',
    'xmlns': 'http://www.w3.org/2000/xmlns/'
  };
  // Attributes that hold an address, and the elements whose source is a
  // whole page or plug-in (never loaded in the editor).
  var URL_ATTRS = ['href', 'src', 'action', 'formaction', 'xlink:href', 'background', 'poster',
                   'data', 'codebase', 'dynsrc', 'lowsrc', 'ping', 'cite'];
  var EMBEDDED = {iframe: 1, frame: 1, object: 1, embed: 1, applet: 1, portal: 1, frameset: 1};
  var EMBEDDED_ATTRS = {src: 1, srcdoc: 1, data: 1, code: 1, codebase: 1, archive: 1};

  var state = {
    id: editorIdFromAddress(),
    shell: null,      // the inert document of the shown note
    wholeDocument: false,
    holdsNote: false, // a body was shown since the page started
    typedFirst: [],   // what was typed before the first body came (see carryTyped)
    xml: false,       // the note was written as XML (see readXml)
    prolog: '',       // its XML declaration and doctype, as written
    frame: null,
    font: '',
    fontSize: '',
    statusTimer: 0,
    keysTaken: 0      // key presses taken and not yet reported (see keyTaken)
  };

  // --- the client -----------------------------------------------------------

  function editorIdFromAddress() {
    var m = /editorc\.html\.(\d+)$/i.exec(decodeURIComponent(location.pathname));
    return m ? m[1] : '';
  }

  // Calls a host function with the editor id first; undefined when the page
  // runs without the client or the call fails.
  function host(name) {
    if (!window.quivet || !quivet.app || typeof quivet.app.obj !== 'function')
      return undefined;
    var args = [state.id].concat(Array.prototype.slice.call(arguments, 1));
    try {
      var app = quivet.app.obj();
      return typeof app[name] === 'function' ? app[name].apply(app, args) : undefined;
    } catch (e) {
      return undefined;
    }
  }

  // The client runs its scripts (a save, a new body) after the keys it gave
  // the page before them: the page says how many it has taken, once each
  // has done what it does (its character is in the text by then).
  function keyTaken() {
    if (state.keysTaken++ === 0)
      setTimeout(reportKeysTaken, 0);
  }

  function reportKeysTaken() {
    var count = state.keysTaken;
    state.keysTaken = 0;
    host('notifyKeysTaken', String(count));
  }

  function contentChanged() {
    // An edit before the first body is not one of a note: it goes into the
    // note that comes, and the client hears of it then.
    if (!state.holdsNote)
      return;
    host('notifyContentChange');
    clearTimeout(state.statusTimer);
    state.statusTimer = setTimeout(reportStatus, 400);
  }

  function reportStatus() {
    var doc = frameDoc();
    if (!doc)
      return;
    host('notifyWordCount', String(wordCount()));
    host('notifyCanUndo', doc.queryCommandEnabled('undo'));
    host('notifyCanRedo', doc.queryCommandEnabled('redo'));
    if (window.qvToolbar)
      window.qvToolbar.refresh();
  }

  // Characters that are not white space: a Chinese text counts each
  // character, as its readers count.
  function wordCount() {
    var body = frameBody();
    return body ? body.textContent.replace(/\s+/g, '').length : 0;
  }

  // --- making markup safe and back ------------------------------------------

  function isScriptUrl(value, element) {
    var v = String(value).replace(/[\u0000-\u0020\u007f-\u00a0]+/g, '').toLowerCase();
    if (/^(javascript|vbscript|livescript|mocha):/.test(v))
      return true;
    // Pictures may be inline data; any other inline document may hold script.
    return /^data:/.test(v) && !(/^data:image\//.test(v) && element.localName !== 'object');
  }

  function mustRename(element, attr) {
    var name = attr.name.toLowerCase();
    if (name.indexOf(SAFE) === 0 || name.indexOf('on') === 0)
      return true;
    if (EMBEDDED[element.localName] && EMBEDDED_ATTRS[name])
      return true;
    if (element.localName === 'meta' && name === 'http-equiv')
      return true;
    if (element.localName === 'base' && name === 'href')
      return true;
    if (URL_ATTRS.indexOf(name) >= 0 || name === 'srcset')
      return isScriptUrl(attr.value, element);
    return false;
  }

  function renameAttribute(element, attr, newName, namespace) {
    var value = attr.value;
    element.removeAttributeNode(attr);
    try {
      if (namespace)
        element.setAttributeNS(namespace, newName, value);
      else
        element.setAttribute(newName, value);
    } catch (e) {
      // A name the DOM cannot take is dropped: safety wins over keeping it.
    }
  }

  function walkElements(root, visit) {
    var doc = root.ownerDocument || root;
    var walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
    var list = [];
    if (root.nodeType === Node.ELEMENT_NODE)
      list.push(root);
    while (walker.nextNode())
      list.push(walker.currentNode);
    list.forEach(visit);
  }

  function makeSafe(root) {
    walkElements(root, function (el) {
      Array.prototype.slice.call(el.attributes).forEach(function (attr) {
        if (mustRename(el, attr) || (el.localName === 'script' && attr.name === 'type'))
          renameAttribute(el, attr, SAFE + attr.name, null);
      });
      if (el.localName === 'script')
        el.setAttribute('type', INERT_TYPE);
    });
  }

  function namespaceOf(element, name) {
    if (element.namespaceURI === HTML_NS)
      return null;
    for (var prefix in FOREIGN_NS)
      if (name.indexOf(prefix) === 0)
        return FOREIGN_NS[prefix];
    return null;
  }

  function undoSafe(root) {
    walkElements(root, function (el) {
      if (el.localName === 'script' && el.getAttribute('type') === INERT_TYPE)
        el.removeAttribute('type');
      Array.prototype.slice.call(el.attributes).forEach(function (attr) {
        if (attr.name.indexOf(SAFE) !== 0)
          return;
        var name = attr.name.substring(SAFE.length);
        renameAttribute(el, attr, name, namespaceOf(el, name));
      });
    });
  }

  // Markup from outside (a paste, the client's insertHtml) as safe nodes,
  // the children of the returned body of an inert document.
  function safeFragment(html) {
    var doc = new DOMParser().parseFromString('<body>' + html, 'text/html');
    makeSafe(doc.body);
    return doc.body;
  }

  // --- the editing frame ----------------------------------------------------

  function frameDoc() {
    return state.frame ? state.frame.contentDocument : null;
  }

  function frameBody() {
    var doc = frameDoc();
    return doc ? doc.body : null;
  }

  function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;');
  }

  // A fresh frame: a new document and a new undo stack.
  function newFrame() {
    var holder = document.getElementById('qv-frame-holder');
    var old = state.frame;
    // The keyboard the old frame held stays in the page's editor.
    var hadFocus = old && document.activeElement === old;
    var frame = document.createElement('iframe');
    frame.name = FRAME_NAME;
    frame.id = FRAME_NAME;
    frame.setAttribute('title', '笔记内容');
    if (old)
      holder.replaceChild(frame, old);
    else
      holder.appendChild(frame);
    state.frame = frame;
    var doc = frame.contentDocument;
    var css = new URL('content.css', location.href).href;
    doc.open();
    doc.write('<!DOCTYPE html><html><head><meta charset="utf-8">' +
              '<meta http-equiv="Content-Security-Policy" content="' + FRAME_POLICY + '">' +
              '<link rel="stylesheet" href="' + escapeHtml(css) + '">' +
              '<style id="qv-font"></style></head>' +
              '<body class="' + (document.body.classList.contains('qv-quick') ?
                                 'qv-content qv-quick-body' : 'qv-content') +
              '" contenteditable="true" spellcheck="false"></body></html>');
    doc.close();
    applyFont();
    wireFrame(doc);
    if (hadFocus)
      focusEditor();
    host('notifyWyswygMode', true);
  }

  // The client's font is the frame's default; a note's own styles win.
  function applyFont() {
    var doc = frameDoc();
    var style = doc && doc.getElementById('qv-font');
    if (!style)
      return;
    var rule = '';
    if (state.font)
      rule += 'font-family:"' + state.font + '",sans-serif;';
    if (state.fontSize)
      rule += 'font-size:' + state.fontSize + ';';
    style.textContent = rule ? 'body.qv-content{' + rule + '}' : '';
  }

  function wireFrame(doc) {
    doc.addEventListener('keydown', keyTaken, true);
    doc.addEventListener('input', contentChanged);
    doc.addEventListener('paste', onPaste, true);
    doc.addEventListener('drop', function () { setTimeout(contentChanged, 0); });
    doc.addEventListener('contextmenu', function (e) {
      e.preventDefault();
      host('notifyPopupMenu', String(wordCount()));
    });
    doc.addEventListener('mousedown', function (e) {
      if (e.button === 0)
        host('notifyClosePopupMenu');
    });
    doc.addEventListener('mouseup', function () { host('notifyMouseUp'); });
    // A ticked box keeps its state in the markup, where the note keeps it.
    doc.addEventListener('change', function (e) {
      var t = e.target;
      if (t && t.localName === 'input' && (t.type === 'checkbox' || t.type === 'radio')) {
        if (t.checked)
          t.setAttribute('checked', 'checked');
        else
          t.removeAttribute('checked');
        contentChanged();
      }
    });
    // Links are followed by no click inside the editor, of any button (a
    // middle or other button fires auxclick, not click, and would open the
    // link in a new window), whatever element or namespace names them (an
    // SVG <a xlink:href>, a MathML href, an area); the browser layer refuses
    // any navigation of the frame besides.
    ['click', 'auxclick'].forEach(function (type) {
      doc.addEventListener(type, function (e) {
        if (e.target.closest && e.target.closest('[*|href], a, area'))
          e.preventDefault();
      }, true);
    });
    doc.addEventListener('selectionchange', function () {
      if (window.qvToolbar)
        window.qvToolbar.refresh();
    });
    doc.addEventListener('keydown', function (e) {
      if (e.key === 'Tab' && !e.ctrlKey && !e.altKey) {
        e.preventDefault();
        exec(e.shiftKey ? 'outdent' : 'indent');
      }
    });
  }

  function exec(command, value) {
    var doc = frameDoc();
    if (!doc)
      return false;
    focusEditor();
    // No value is the empty one: the engine reads a null as the text "null"
    // (a rule would be inserted with the id "null").
    var done = doc.execCommand(command, false, value === undefined ? '' : value);
    if (done)
      contentChanged();
    return done;
  }

  // After making safe, no attribute that could run script or load a page is
  // left without the prefix, and every script is inert: anything else was
  // made live after the cleaning, and is taken out.
  function dropRevived(root) {
    walkElements(root, function (el) {
      Array.prototype.slice.call(el.attributes).forEach(function (attr) {
        if (attr.name.indexOf(SAFE) !== 0 && mustRename(el, attr))
          el.removeAttributeNode(attr);
      });
      if (el.localName === 'script' && el.getAttribute('type') !== INERT_TYPE && el.parentNode)
        el.parentNode.removeChild(el);
    });
  }

  // The engine's insertion parses markup once more, in the frame, where it
  // can read differently than in the inert document it was cleaned in (a
  // frame that runs script reads <noscript> as text; mutation markup turns
  // text into live elements on a second reading).  Markup is only ever read
  // in inert documents here: markup that reads back to itself there and
  // holds no <noscript> reads the same in the frame and goes through the
  // editing command (one undo step); other markup lands as the cleaned nodes
  // themselves.  html: markup, or a body safeFragment made.
  function insertSafeHtml(html) {
    var doc = frameDoc();
    if (!doc)
      return;
    focusEditor();
    var cleaned = typeof html === 'string' ? safeFragment(html) : html;
    var markup = cleaned.innerHTML;
    var reread = new DOMParser().parseFromString('<body>' + markup, 'text/html').body;
    if (reread.innerHTML === markup && !cleaned.querySelector('noscript'))
      doc.execCommand('insertHTML', false, markup);
    else
      insertNodes(doc, cleaned);
    dropRevived(doc.body);
    keepInsideNoteRoot(doc.body);
    contentChanged();
  }

  // An imported note's body is all inside its en-note element, which the
  // engine's insert may split at a line break (a picture's trailing <br>):
  // what an insert left after that element goes back to its end.
  function keepInsideNoteRoot(body) {
    var root = body.querySelector(':scope > en-note');
    if (!root)
      return;
    while (root.nextSibling)
      root.appendChild(root.nextSibling);
  }

  function insertNodes(doc, from) {
    var fragment = doc.createDocumentFragment();
    while (from.firstChild)
      fragment.appendChild(doc.importNode(from.removeChild(from.firstChild), true));
    var selection = doc.getSelection();
    var range = selection.getRangeAt(0);
    range.deleteContents();
    var last = fragment.lastChild;
    range.insertNode(fragment);
    if (last) {
      range.setStartAfter(last);
      range.collapse(true);
      selection.removeAllRanges();
      selection.addRange(range);
    }
  }

  // --- paste ----------------------------------------------------------------

  function readAsDataUrl(file, done) {
    var reader = new FileReader();
    reader.onload = function () { done(String(reader.result)); };
    reader.readAsDataURL(file);
  }

  // Local pictures named in pasted nodes become attachments of the note;
  // the client answers each with the address the note uses from then on.
  function attachLocalPictures(body) {
    var replaced = false;
    Array.prototype.forEach.call(body.querySelectorAll('img[src^="file:"]'), function (img) {
      var url = host('addLocalFile', img.getAttribute('src'));
      if (url) {
        img.setAttribute('src', url);
        replaced = true;
      }
    });
    if (replaced)
      host('notifyPasteImagePathReplace');
    return body;
  }

  // The clipboard is read while the event holds it; what it gave lands
  // after the event.  A paste the client asks for (its menu's 粘贴) runs
  // as the engine's paste command, and inside a command the engine refuses
  // every other editing command, the insertion among them.
  function onPaste(e) {
    var data = e.clipboardData;
    if (!data)
      return;
    e.preventDefault();
    var html = data.getData('text/html');
    var pictures = Array.prototype.filter.call(data.files || [], function (f) {
      return /^image\//.test(f.type);
    });
    var text = data.getData('text/plain');
    setTimeout(function () { landPaste(html, pictures, text); }, 0);
  }

  function landPaste(html, pictures, text) {
    if (html) {
      insertSafeHtml(attachLocalPictures(safeFragment(html)));
      return;
    }
    if (pictures.length) {
      pictures.forEach(function (file) {
        readAsDataUrl(file, function (url) {
          insertSafeHtml('<img src="' + escapeHtml(url) + '" alt="">');
        });
      });
      return;
    }
    if (text) {
      frameDoc().execCommand('insertText', false, text);
      contentChanged();
    }
  }

  // --- reading markup written as XML ----------------------------------------

  // A note written as XML (every element closed, an empty one as "<x/>", the
  // form notes take in other programs) is read as written: HTML parsing
  // would read "<en-todo/>" as an opening tag only and put what follows
  // inside it, re-nest misnested blocks, and flatten elements nested deeper
  // than its limit, so a saved note would change on every load.  The nodes
  // are built here one by one instead, with HTML's names and namespaces
  // (SVG and MathML inside <svg> and <math>), and saved in the same form
  // (writeXml), so reading a saved note gives the same nodes again.
  var XML_TOKEN = /<!--([\s\S]*?)-->|<!\[CDATA\[([\s\S]*?)\]\]>|<\/([^\s>\/]+)\s*>|<([^\s>\/!?]+)((?:\s+[^\s=\/>]+\s*=\s*(?:"[^"<]*"|'[^'<]*'))*)\s*(\/?)>|([^<]+)/y;
  var XML_ATTR = /([^\s=\/>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
  var XML_PROLOG = /^\uFEFF?\s*(?:<\?xml[^>]*\?>\s*)?(?:<!DOCTYPE\s[^\[>]*>\s*)?/i;
  var entityDecoder = null;
  var entityValues = {};  // reference -> its text, as HTML reads it

  // Text with its references replaced; null when one is not a known one.
  function decodeText(text) {
    var failed = false;
    var out = text.replace(/&([^;&\s]*);?/g, function (ref, name) {
      if (ref.charAt(ref.length - 1) !== ';' || !/^(#x[0-9a-f]+|#[0-9]+|[a-z][a-z0-9]*)$/i.test(name)) {
        failed = true;
        return ref;
      }
      if (!entityDecoder)
        entityDecoder = document.implementation.createHTMLDocument('').createElement('textarea');
      if (!Object.prototype.hasOwnProperty.call(entityValues, ref)) {
        entityDecoder.innerHTML = ref;
        entityValues[ref] = entityDecoder.value;
      }
      var value = entityValues[ref];
      failed = failed || value === ref;
      return value;
    });
    return failed ? null : out;
  }

  function namespaceFor(name, parent) {
    var lower = name.toLowerCase();
    if (parent.namespaceURI === HTML_NS || parent.localName === 'foreignObject')
      return lower === 'svg' ? SVG_NS : lower === 'math' ? MATH_NS : HTML_NS;
    return parent.namespaceURI;
  }

  function newElement(doc, name, parent, attrs) {
    var ns = namespaceFor(name, parent);
    // As HTML parsing names them: "o:p" is one name, not a prefix and a name.
    var el = ns === HTML_NS ? doc.createElement(name.toLowerCase()) : doc.createElementNS(ns, name);
    var m;
    XML_ATTR.lastIndex = 0;
    while ((m = XML_ATTR.exec(attrs))) {
      var value = decodeText(m[2] !== undefined ? m[2] : m[3]);
      if (value === null)
        return null;
      var attrNs = ns === HTML_NS ? null : namespaceOf(el, m[1]);
      if (attrNs)
        el.setAttributeNS(attrNs, m[1], value);
      else
        el.setAttribute(m[1], value);
    }
    return el;
  }

  // The nodes of text under root (an element of doc); false when the text
  // is not markup written as XML.
  function readXml(text, doc, root) {
    var open = [root];
    var names = [''];  // the open elements' names as written
    var at = 0;
    XML_TOKEN.lastIndex = 0;
    try {
      while (at < text.length) {
        var parent = open[open.length - 1];
        if (RAW_TEXT[parent.localName] && parent.namespaceURI === HTML_NS) {
          var end = text.toLowerCase().indexOf('</' + parent.localName, at);
          if (end < 0)
            return false;
          if (end > at)
            parent.appendChild(doc.createTextNode(text.substring(at, end)));
          at = end;
        }
        XML_TOKEN.lastIndex = at;
        var m = XML_TOKEN.exec(text);
        if (!m)
          return false;
        at = XML_TOKEN.lastIndex;
        if (m[1] !== undefined) {
          parent.appendChild(doc.createComment(m[1]));
        } else if (m[2] !== undefined) {
          parent.appendChild(doc.createTextNode(m[2]));
        } else if (m[3] !== undefined) {
          if (open.length < 2 || names[names.length - 1] !== m[3])
            return false;
          open.pop();
          names.pop();
        } else if (m[4] !== undefined) {
          var el = newElement(doc, m[4], parent, m[5]);
          if (!el)
            return false;
          parent.appendChild(el);
          if (!m[6]) {
            open.push(el);
            names.push(m[4]);
          }
        } else {
          var value = decodeText(m[7]);
          if (value === null)
            return false;
          parent.appendChild(doc.createTextNode(value));
        }
      }
    } catch (e) {
      return false; // a name the DOM cannot take
    }
    return open.length === 1;
  }


  function escapeXmlText(text, quote) {
    var out = String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
        .replace(/\u00a0/g, '&nbsp;');
    return quote ? out.replace(/"/g, '&quot;') : out;
  }

  // The children of node in the form readXml reads back as they are.
  function writeXml(node) {
    var out = '';
    for (var child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE || child.nodeType === Node.CDATA_SECTION_NODE)
        out += RAW_TEXT[node.localName] && node.namespaceURI === HTML_NS ? child.data :
                                                                            escapeXmlText(child.data);
      else if (child.nodeType === Node.COMMENT_NODE)
        out += '<!--' + child.data + '-->';
      else if (child.nodeType === Node.ELEMENT_NODE)
        out += writeXmlElement(child);
    }
    return out;
  }

  function writeXmlElement(el) {
    var name = el.namespaceURI === HTML_NS ? el.localName : el.tagName;
    var out = '<' + name;
    Array.prototype.forEach.call(el.attributes, function (a) {
      out += ' ' + a.name + '="' + escapeXmlText(a.value, true) + '"';
    });
    var kids = el.localName === 'template' && el.content && el.content.firstChild ? el.content : el;
    if (!kids.firstChild && (el.namespaceURI !== HTML_NS || VOID[name]))
      return out + '/>';
    return out + '>' + writeXml(kids) + '</' + name + '>';
  }

  // --- loading and saving ---------------------------------------------------

  var WHOLE_DOCUMENT = /<(?:!doctype|html|head|body)[\s>\/]/i;

  // The note's inert document: read as XML when it was written so, else
  // parsed as HTML.
  function readNote(text) {
    var prolog = XML_PROLOG.exec(text)[0];
    var rest = text.substring(prolog.length);
    if (!WHOLE_DOCUMENT.test(rest)) {
      var doc = document.implementation.createHTMLDocument();
      if (readXml(rest, doc, doc.body)) {
        state.xml = true;
        state.prolog = prolog;
        state.wholeDocument = false;
        return doc;
      }
    }
    state.xml = false;
    state.prolog = '';
    state.wholeDocument = WHOLE_DOCUMENT.test(text);
    return new DOMParser().parseFromString(text, 'text/html');
  }

  function load(html) {
    var text = String(html === undefined || html === null ? '' : html);
    var shell = readNote(text);
    state.shell = shell;
    var source = shell.body.cloneNode(true);
    makeSafe(source);
    var doc = frameDoc();
    // The note's own styles show as they will elsewhere; they stay in the
    // shell, the frame only borrows them.
    Array.prototype.forEach.call(shell.head.querySelectorAll('style, link[rel~="stylesheet"]'),
                                 function (node) {
      var copy = node.cloneNode(true);
      makeSafe(copy);
      copy.setAttribute('data-qv-note-style', '');
      doc.head.appendChild(doc.importNode(copy, true));
    });
    copyPresentation(shell.body, doc.body);
    var nodes = doc.importNode(source, true);
    while (nodes.firstChild)
      doc.body.appendChild(nodes.firstChild);
  }

  // The note body's own look (its style and class) on the editing body.
  function copyPresentation(from, to) {
    var style = from.getAttribute('style');
    if (style)
      to.setAttribute('style', style);
    var cls = from.getAttribute('class');
    if (cls)
      to.className += ' ' + cls;
  }

  function serialiseNode(node) {
    switch (node.nodeType) {
    case Node.DOCUMENT_TYPE_NODE:
      return '<!DOCTYPE ' + node.name +
             (node.publicId ? ' PUBLIC "' + node.publicId + '"' : '') +
             (node.systemId ? (node.publicId ? ' "' : ' SYSTEM "') + node.systemId + '"' : '') +
             '>';
    case Node.COMMENT_NODE:
      return '<!--' + node.data + '-->';
    case Node.ELEMENT_NODE:
      return node.outerHTML;
    default:
      return '';
    }
  }

  function currentHtml() {
    if (!state.shell)
      return '';
    var out = state.shell.cloneNode(true);
    var body = out.body;
    while (body.firstChild)
      body.removeChild(body.firstChild);
    var edited = out.importNode(frameBody(), true);
    undoSafe(edited);
    while (edited.firstChild)
      body.appendChild(edited.firstChild);
    // A note that is not a whole document is saved as XML, which HTML reads
    // as written too: a note saved once reads back to the same nodes.
    if (!state.wholeDocument)
      return state.prolog + writeXml(out.head) + writeXml(body);
    return Array.prototype.map.call(out.childNodes, serialiseNode).join('');
  }

  // --- page functions the client runs ---------------------------------------

  // What the person typed before the page held a note (its window gave it
  // the keyboard while the note was still on its way) is the note's first
  // edit: it is taken out of the frame that goes, and put after the body
  // that comes.
  function carryTyped() {
    var body = frameBody();
    if (state.holdsNote || !body)
      return;
    while (body.firstChild)
      state.typedFirst.push(body.removeChild(body.firstChild));
  }

  function putTyped() {
    var doc = frameDoc();
    var typed = state.typedFirst;
    state.typedFirst = [];
    if (!doc || !typed.length)
      return false;
    typed.forEach(function (node) { doc.body.appendChild(doc.importNode(node, true)); });
    return true;
  }

  function reset() {
    carryTyped();
    state.shell = new DOMParser().parseFromString('', 'text/html');
    state.wholeDocument = false;
    state.xml = false;
    state.prolog = '';
    newFrame();
    if (window.qvToolbar)
      window.qvToolbar.refresh();
  }

  function setNoteContent(html) {
    if (!state.frame)
      reset();
    carryTyped();
    load(html);
    var typed = putTyped();
    // A body just shown in a frame with the keyboard has the caret at its
    // end, after what was typed before it came.
    if (document.activeElement === state.frame)
      caretToEnd(frameDoc());
    state.holdsNote = true;
    host('notifyNoteContentLoaded');
    reportStatus();
    if (typed)
      contentChanged();
  }

  // A page that holds no note (started again after a crash) or whose frame
  // is not its own any more gives no answer, never an empty body.
  function noteHeld() {
    var doc = frameDoc();
    return state.holdsNote && !!doc && !!doc.body && doc.body.isContentEditable;
  }

  function saveNote() {
    if (noteHeld())
      host('notifyNoteContentSave', currentHtml());
  }

  function insertHtml(html) {
    insertSafeHtml(String(html));
  }

  // Selecting changes nothing: the client is not told of a change.
  function selectAllNoteContent() {
    var doc = frameDoc();
    if (!doc)
      return;
    focusEditor();
    doc.execCommand('selectAll', false, null);
  }

  function removeFormat() {
    var doc = frameDoc();
    if (!doc)
      return;
    focusEditor();
    if (doc.execCommand('removeFormat', false, null))
      contentChanged();
  }

  // The whole note as plain paragraphs, one per line of its text.
  function convertTxtFormat() {
    var body = frameBody();
    if (!body)
      return;
    var lines = body.innerText.replace(/\r\n?/g, '\n').split('\n');
    var html = lines.map(function (line) {
      return line.trim() ? '<p>' + escapeHtml(line) + '</p>' : '<p><br></p>';
    }).join('');
    selectAllNoteContent();
    frameDoc().execCommand('insertHTML', false, html);
    contentChanged();
  }

  // The frame gets the focus and keeps its caret; without one (a body just
  // shown), the caret goes to the end of the note, where an insertion lands.
  function focusEditor() {
    if (!state.frame)
      return;
    state.frame.focus();
    var doc = frameDoc();
    var body = doc.body;
    if (!body)
      return;
    if (doc.activeElement !== body)
      body.focus();
    var selection = doc.getSelection();
    if (selection.rangeCount && body.contains(selection.getRangeAt(0).commonAncestorContainer))
      return;
    caretToEnd(doc);
  }

  function caretToEnd(doc) {
    var range = doc.createRange();
    range.selectNodeContents(doc.body);
    range.collapse(false);
    var selection = doc.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  function setFont(name) {
    // A family name only: quotes and the characters that end a declaration
    // cannot come through.
    state.font = String(name || '').replace(/["'\\;{}<>]/g, '').trim();
    applyFont();
  }

  function setFontSize(size) {
    var m = /^\s*(\d{1,3}(?:\.\d+)?)\s*px\s*$/i.exec(String(size || ''));
    state.fontSize = m ? m[1] + 'px' : '';
    applyFont();
  }

  // A script of the editor folder, named relative to this page ("\" or "/").
  function loadTemplateScriptFile(path) {
    var rel = String(path || '').replace(/\\/g, '/');
    if (!rel || rel.charAt(0) === '/' || rel.indexOf(':') >= 0 ||
        rel.split('/').indexOf('..') >= 0 || !/\.js$/i.test(rel))
      return;
    var url = new URL(rel, location.href).href;
    if (document.querySelector('script[data-qv-template-lib="' + CSS.escape(url) + '"]'))
      return;
    var script = document.createElement('script');
    script.src = url;
    script.setAttribute('data-qv-template-lib', url);
    document.head.appendChild(script);
  }

  window.reset = reset;
  window.setNoteContent = setNoteContent;
  window.saveNote = saveNote;
  window.noteHeld = noteHeld;
  window.insertHtml = insertHtml;
  window.selectAllNoteContent = selectAllNoteContent;
  window.removeFormat = removeFormat;
  window.convertTxtFormat = convertTxtFormat;
  window.focusEditor = focusEditor;
  window.setFont = setFont;
  window.setFontSize = setFontSize;
  window.loadTemplateScriptFile = loadTemplateScriptFile;

  // What the toolbar and the template script use of the engine.
  window.qvEditor = {
    exec: exec,
    insertHtml: insertSafeHtml,
    escapeHtml: escapeHtml,
    host: host,
    frameDoc: frameDoc,
    focus: focusEditor,
    contentChanged: contentChanged
  };

  window.addEventListener('keydown', keyTaken, true);

  // The frame has the page's keyboard from the start: the keys that come
  // once the window gives the page the keyboard land where they are kept.
  document.addEventListener('DOMContentLoaded', function () {
    if (!state.frame) {
      reset();
      focusEditor();
    }
  });
})();
