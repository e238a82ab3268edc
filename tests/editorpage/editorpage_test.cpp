// The editor page (the build's Editor folder) in the Qt WebEngine engine:
// every page function the client runs reaches the page, every host function
// the page calls reaches the client, a corpus of notes survives open and
// save, an edit changes only what was edited, no script of a note runs, no
// link navigates the editing frame, nothing loads from another host, a
// paste lands as it was cleaned, and the toolbar's controls do what they
// show.
// One engine serves the suite; each test waits for the page's answer.
#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"
#include "headrecorder.h"
#include "pagewait.h"
#include "platform/uidispatcher.h"
#include "testenv.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/editor/chrome/tcustomclienthandler.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A note's nodes one per line, read as the note's own format reads it:
// as XML when it is written as XML (its named references declared, names
// compared without regard to case), else as HTML.  The first line says
// which reading it took.
const char kCanon[] = R"JS(window.__readNote = function (html, kind) {
  var prolog = /^\s*(?:<\?xml[^>]*\?>\s*)?(?:<!DOCTYPE\s[^\[>]*>\s*)?/i.exec(html)[0];
  var rest = html.substring(prolog.length), names = {}, decls = '';
  rest.replace(/&([a-z][a-z0-9]*);/gi, function (r, n) { names[n] = 1; return r; });
  var t = document.createElement('textarea');
  Object.keys(names).forEach(function (n) {
    if (/^(amp|lt|gt|quot|apos)$/.test(n)) return;
    t.innerHTML = '&' + n + ';';
    decls += '<!ENTITY ' + n + ' "' + Array.from(t.value).map(function (c) {
      return '&#' + c.codePointAt(0) + ';'; }).join('') + '">';
  });
  if (kind !== 'html' && !/<(?:html|head|body)[\s>\/]/i.test(rest)) {
    var xml = new DOMParser().parseFromString('<!DOCTYPE qv-root [' + decls + ']><qv-root>' + rest +
                                              '</qv-root>', 'application/xml');
    if (!xml.getElementsByTagName('parsererror').length)
      return {kind: 'xml', root: xml.documentElement};
  }
  return {kind: 'html', root: new DOMParser().parseFromString(html, 'text/html')};
};
window.__canon = function (html, kind) {
  var read = __readNote(html, kind), xml = read.kind === 'xml';
  var out = ['#' + read.kind];
  function name(n) { return xml ? n.toLowerCase() : n; }
  (function walk(n, depth) {
    var line = depth + ' ';
    if (n.nodeType === 1)
      line += '<' + (xml ? '' : n.namespaceURI + ' ') + name(n.localName) +
          Array.prototype.map.call(n.attributes, function (a) {
            return ' ' + a.namespaceURI + ':' + name(a.name) + '=' + JSON.stringify(a.value);
          }).sort().join('');
    else if (n.nodeType === 3 || n.nodeType === 4)
      line += '#text ' + JSON.stringify(n.data);
    else if (n.nodeType === 8)
      line += '#comment ' + JSON.stringify(n.data);
    else if (n.nodeType === 10)
      line += '#doctype ' + n.name + '|' + n.publicId + '|' + n.systemId;
    else
      line += '#' + n.nodeType;
    out.push(line);
    var kids = n.localName === 'template' && n.content ? n.content.childNodes : n.childNodes;
    for (var i = 0; i < kids.length; i++)
      walk(kids[i], depth + 1);
  })(read.root, 0);
  return out.join('\n');
}; 'ok')JS";

QByteArray Picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(0x8ec5fc));
  sky.setColorAt(1, QColor(0xe0c3fc));
  p.fillRect(image.rect(), sky);
  p.setBrush(QColor(0x4f7942));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(width * 0.3, height * 1.1), width * 0.55, height * 0.5);
  p.setBrush(QColor(0x2e5e3a));
  p.drawEllipse(QPointF(width * 0.85, height * 1.15), width * 0.5, height * 0.55);
  p.setBrush(QColor(0xfff3a3));
  p.drawEllipse(QPointF(width * 0.78, height * 0.28), height * 0.12, height * 0.12);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QString ReadFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class TestApp : public TQVBaseApp {
public:
  TestApp() : fNet(this) { BaseAppData().Network = &fNet; }
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}

private:
  TQVBaseNet fNet;
};

class EditorPage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sDispatcher = new qvplatform::UiDispatcher;
    sApp = new TestApp;
    sHost = new TChromeApp(sApp, QString());
    sHost->OpenFileDialog = [](const QString &) { return sDialogAnswer; };
    sHost->OpenInSystemBrowser = [](const QUrl &url) { sOpened << url.toString(); };
    CefLibrary().LibraryFile = QStringLiteral(QVBROWSER_PATH);
    sHost->Initialize(QStringLiteral(QVBROWSER_PATH));
    sWindow = new QWidget;
    sWindow->resize(960, 680);
    sWindow->show();
  }
  static void TearDownTestSuite() {
    delete sWindow;
    delete sHost;
    delete sApp;
    delete sDispatcher;
  }

  // An editor view on a page of the build's Editor folder, loaded.
  std::unique_ptr<TChrome_Editor> Editor(const char *page = "editorc.html") {
    auto view = std::make_unique<TChrome_Editor>(sApp, nullptr);
    view->SetParent(sWindow);
    view->SetSize(960, 680);
    view->SetEditorFileUrl(QStringLiteral(QVTEST_EDITOR_DIR "/") + QLatin1String(page));
    view->OnDoContentSave = [this](const QString &html) { fSaved << html; };
    view->OnContentLoaded = [this] { ++fLoaded; };
    view->OnContentEditChange = [this] { ++fChanges; };
    view->OnNotifyPopupMenu = [this](const QString &text) { fCalls << "popup " + text; };
    view->OnNotifyClosePopupMenu = [this] { fCalls << QStringLiteral("closepopup"); };
    view->OnNotifyMouseUp = [this] { fCalls << QStringLiteral("mouseup"); };
    view->OnNotifyPasteImagePathReplace = [this] { fCalls << QStringLiteral("pathreplace"); };
    view->OnDoAddLocalFile = [this](const QString &path, bool skip) {
      fCalls << QStringLiteral("add %1 %2").arg(path).arg(skip);
      return QStringLiteral("tovik://attachment/") + QFileInfo(QUrl(path).path()).fileName();
    };
    view->OnGetStream = [](const QString &url) -> std::unique_ptr<QIODevice> {
      if (!url.startsWith(QLatin1String("tovik://attachment/")))
        return nullptr;
      auto b = std::make_unique<QBuffer>();
      b->setData(Picture(560, 300));
      b->open(QIODevice::ReadOnly);
      return b;
    };
    EXPECT_TRUE(view->Initialize(sApp, QString(), QString()));
    EXPECT_TRUE(WaitForPage([&] { return view->UrlLoaded(); }));
    EXPECT_TRUE(WaitForPage([&] { return Eval(*view, "typeof saveNote") == "function"; }));
    Eval(*view, kCanon);
    return view;
  }

  // Runs code in the page's main frame; its value as text, or "!" and the error.
  static QString Eval(TChrome &view, const QString &code) {
    auto context = view.Browser()->GetMainFrame()->GetV8Context();
    CefRef<ICefv8Value> value;
    CefRef<ICefV8Exception> exception;
    if (!context->Eval(code, value, exception))
      return QStringLiteral("!") + (exception ? exception->GetMessage() : QString());
    return value ? value->GetStringValue() : QString();
  }
  static QString Eval(TChrome &view, const char *code) {
    return Eval(view, QString::fromUtf8(code));
  }

  void Run(TChrome &view, const QString &script) {
    view.ExecuteScript(script, QStringLiteral("about:blank"));
  }

  void Load(TChrome_Editor &view, const QString &html) {
    const int before = fLoaded;
    Run(view, QStringLiteral("reset();"));
    Run(view, QStringLiteral("setNoteContent('%1');").arg(EscapeScriptText(html)));
    // The deep clips of the corpus take the engine seconds to lay out when
    // every core is busy with other suites.
    ASSERT_TRUE(WaitForPage([&] { return fLoaded > before; }))
        << "the page never told that the note was loaded";
  }

  QString Save(TChrome_Editor &view) {
    const int before = int(fSaved.size());
    Run(view, QStringLiteral("saveNote();"));
    if (!WaitForPage([&] { return fSaved.size() > before; }))
      return QStringLiteral("(no answer)");
    return fSaved.last();
  }

  // The nodes of html, read as XML when it is written so; with stored, read
  // as stored is read (a saved note compares with the one it came from).
  QString Canon(TChrome_Editor &view, const QString &html, const QString &stored = QString()) {
    const QString kind = stored.isEmpty() ? QString() : ReadAs(view, stored);
    return Eval(view, QStringLiteral("__canon(%1, %2)").arg(JsText(html), JsText(kind)));
  }
  static QString ReadAs(TChrome_Editor &view, const QString &html) {
    return Eval(view, QStringLiteral("__readNote(%1).kind").arg(JsText(html)));
  }
  static QString JsText(const QString &text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
  }

  static qvplatform::UiDispatcher *sDispatcher;
  static TestApp *sApp;
  static TChromeApp *sHost;
  static QWidget *sWindow;
  static QString sDialogAnswer;
  static QStringList sOpened;
  QStringList fSaved;
  QStringList fCalls;
  int fLoaded = 0;
  int fChanges = 0;
};

qvplatform::UiDispatcher *EditorPage::sDispatcher = nullptr;
TestApp *EditorPage::sApp = nullptr;
TChromeApp *EditorPage::sHost = nullptr;
QWidget *EditorPage::sWindow = nullptr;
QString EditorPage::sDialogAnswer;
QStringList EditorPage::sOpened;

QStringList CorpusFiles() {
  QStringList files;
  for (const QFileInfo &f : QDir(QStringLiteral(QVTEST_CORPUS))
                                .entryInfoList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
    files << f.absoluteFilePath();
  return files;
}

TEST_F(EditorPage, PagesDefineTheContractAndTheEditingFrame) {
  ASSERT_TRUE(sHost->Initialized()) << CefLibraryLoadError().toStdString();
  for (const char *page : {"editorc.html", "quickeditorc.html"}) {
    auto view = Editor(page);
    EXPECT_EQ(Eval(*view,
                   "['reset','setNoteContent','saveNote','insertHtml','selectAllNoteContent',"
                   "'removeFormat','convertTxtFormat','focusEditor','setFont','setFontSize',"
                   "'loadTemplateScriptFile'].filter(function(f){return typeof window[f] !== "
                   "'function';}).join(',')"),
              QString())
        << page;
    EXPECT_TRUE(view->Browser()->GetFrame(QStringLiteral("ueditor_0"))) << page;
    const QString body = QStringLiteral("<p>it's a \\ test</p>\r\n<p>汉字 &amp; </script></p>");
    Load(*view, body);
    EXPECT_EQ(Canon(*view, Save(*view), body), Canon(*view, body)) << page;
  }
}

TEST_F(EditorPage, HostFunctionsReachThePage) {
  auto view = Editor();
  Load(*view, QStringLiteral("<p><b>bold</b> and <i>italic</i> text</p><h1>Title</h1>"
                             "<ul><li>one</li><li>two</li></ul>"));

  // insertHtml arrives without its line breaks and marks the note changed.
  const int changes = fChanges;
  Run(*view, QStringLiteral("focusEditor();"));
  Run(*view, QStringLiteral("insertHtml('%1');")
                 .arg(EscapeInsertHtml(QStringLiteral(
                     "<img src=\"tovik://attachment/x.png\" alt=\"in\r\nserted\">"))));
  ASSERT_TRUE(WaitForPage([&] { return fChanges > changes; }));
  EXPECT_TRUE(Save(*view).contains(
      QLatin1String("<img src=\"tovik://attachment/x.png\" alt=\"inserted\"/>")))
      << fSaved.last().toStdString();
  EXPECT_EQ(Eval(*view, "String(document.activeElement && document.activeElement.name)"),
            QStringLiteral("ueditor_0"));

  // The font the client sends is the frame's default and is not saved.
  Run(*view, QStringLiteral("setFont('DejaVu Serif')"));
  Run(*view, QStringLiteral("setFontSize('19px')"));
  Run(*view, QStringLiteral("setFont('x\"}body{color:red')"));
  ASSERT_TRUE(WaitForPage([&] {
    return Eval(*view, "getComputedStyle(qvEditor.frameDoc().body).fontSize") == "19px";
  }));
  EXPECT_EQ(Eval(*view, "getComputedStyle(qvEditor.frameDoc().body).color"),
            QStringLiteral("rgb(36, 41, 47)"));
  Run(*view, QStringLiteral("setFont('DejaVu Serif')"));
  ASSERT_TRUE(WaitForPage([&] {
    return Eval(*view, "getComputedStyle(qvEditor.frameDoc().body).fontFamily")
        .contains(QLatin1String("DejaVu Serif"));
  }));
  EXPECT_FALSE(Save(*view).contains(QLatin1String("DejaVu")));

  // Select all (no change of the note), then clear the format: the markup
  // of bold and italic goes.
  const int beforeSelect = fChanges;
  Run(*view, QStringLiteral("selectAllNoteContent();"));
  EXPECT_EQ(Eval(*view, "String(qvEditor.frameDoc().getSelection().toString().length > 20)"),
            QStringLiteral("true"));
  EXPECT_EQ(fChanges, beforeSelect);
  Run(*view, QStringLiteral("removeFormat();"));
  ASSERT_TRUE(WaitForPage([&] { return !Save(*view).contains(QLatin1String("<b>")); }));
  EXPECT_FALSE(fSaved.last().contains(QLatin1String("<i>")));

  // Plain text: every line a paragraph, no other markup.
  Run(*view, QStringLiteral("convertTxtFormat();"));
  ASSERT_TRUE(WaitForPage([&] { return !Save(*view).contains(QLatin1String("<h1>")); }));
  const QString text = fSaved.last();
  EXPECT_FALSE(text.contains(QLatin1String("<li>"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("<p>Title</p>"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("<p>two</p>"))) << text.toStdString();
}

TEST_F(EditorPage, FrameCommandsUndoAndRedo) {
  auto view = Editor();
  const QString body = QStringLiteral("<p>keep me</p>");
  Load(*view, body);
  auto frame = view->Browser()->GetFrame(QStringLiteral("ueditor_0"));
  ASSERT_TRUE(frame);
  // A body just shown cannot be undone.
  EXPECT_EQ(Eval(*view, "String(qvEditor.frameDoc().queryCommandEnabled('undo'))"),
            QStringLiteral("false"));
  frame->SelectAll();
  frame->Del();
  ASSERT_TRUE(WaitForPage([&] { return !Save(*view).contains(QLatin1String("keep")); }));
  frame->Undo();
  ASSERT_TRUE(WaitForPage([&] { return Save(*view).contains(QLatin1String("keep me")); }));
  EXPECT_EQ(Canon(*view, fSaved.last(), body), Canon(*view, body));
  frame->Redo();
  ASSERT_TRUE(WaitForPage([&] { return !Save(*view).contains(QLatin1String("keep")); }));
}

TEST_F(EditorPage, PageFunctionsReachTheHost) {
  auto view = Editor();
  Load(*view, QStringLiteral("<p>汉字 and words</p>"));
  EXPECT_EQ(Eval(*view, R"(var d = qvEditor.frameDoc(), b = d.body;
    var menu = new MouseEvent('contextmenu', {bubbles: true, cancelable: true});
    b.firstChild.dispatchEvent(menu);
    b.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}));
    b.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, button: 0}));
    String(menu.defaultPrevented))"),
            QStringLiteral("true"));
  EXPECT_EQ(fCalls, (QStringList{QStringLiteral("popup 10"), QStringLiteral("closepopup"),
                                 QStringLiteral("mouseup")}));

  // Pasted markup: its local pictures become attachments, no script comes in.
  fCalls.clear();
  Eval(*view, R"(var dt = new DataTransfer();
    dt.setData('text/html', '<p>pasted <img src="file:///tmp/a%20b.png" onerror="top.__qvRan=1"></p>');
    dt.setData('text/plain', 'pasted');
    qvEditor.focus();
    qvEditor.frameDoc().body.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}));
    'ok')");
  ASSERT_TRUE(WaitForPage([&] {
    return Save(*view).contains(QLatin1String("tovik://attachment/a b.png"));
  })) << fSaved.last().toStdString()
      << fCalls.join(' ').toStdString();
  EXPECT_EQ(fCalls, (QStringList{QStringLiteral("add file:///tmp/a%20b.png 1"),
                                 QStringLiteral("pathreplace")}));
  EXPECT_EQ(Eval(*view, "String(window.__qvRan)"), QStringLiteral("undefined"));

  // Plain text and a picture from the clipboard.
  Eval(*view, R"(var dt = new DataTransfer();
    dt.setData('text/plain', 'plain line');
    qvEditor.frameDoc().body.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}));
    var pic = new DataTransfer();
    pic.items.add(new File([Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), function (c) { return c.charCodeAt(0); })], 'dot.png', {type: 'image/png'}));
    qvEditor.frameDoc().body.dispatchEvent(new ClipboardEvent('paste', {clipboardData: pic, bubbles: true, cancelable: true}));
    'ok')");
  ASSERT_TRUE(WaitForPage(
      [&] { return Save(*view).contains(QLatin1String("src=\"data:image/png;base64,")); }));
  EXPECT_TRUE(fSaved.last().contains(QLatin1String("plain line")));

  // The toolbar's picture: the file dialog, then the attachment's address.
  fCalls.clear();
  sDialogAnswer = QStringLiteral("/tmp/pics/海边 \"1\".png");
  Eval(*view, "document.querySelector('[data-qv-control=picture]').click(); 'ok'");
  ASSERT_TRUE(WaitForPage([&] {
    return Save(*view).contains(QStringLiteral("alt=\"海边 &quot;1&quot;.png\""));
  })) << fSaved.last().toStdString()
      << fCalls.join(' ').toStdString();
  EXPECT_EQ(fCalls, QStringList{QStringLiteral("add /tmp/pics/海边 \"1\".png 1")});
}

// The toolbar as a person uses it: a rule is plain markup, a new table
// takes what is typed next in its first cell, the link box takes a bare host
// as a web address and stays open on an address it refuses, and an indent
// is drawn as an indent, not as a quote.
TEST_F(EditorPage, ToolbarControlsDoWhatTheyShow) {
  auto view = Editor();
  Load(*view, QStringLiteral("indent me<p>see site</p><blockquote>quoted</blockquote>"));
  const auto click = [&](const char *AControl) {
    return Eval(*view,
                QStringLiteral("document.querySelector('[data-qv-control=%1]').click(); 'ok'")
                    .arg(QLatin1String(AControl)));
  };
  const auto type = [&](const char *AText) {
    return Eval(*view,
                QStringLiteral("qvEditor.frameDoc().execCommand('insertText', false, '%1'); 'ok'")
                    .arg(QLatin1String(AText)));
  };
  // Selects AText inside the paragraph that holds it (collapsed at its start
  // when ACaret).
  const auto select = [&](const char *AText, bool ACaret) {
    return Eval(
        *view,
        QStringLiteral(
            R"(var d = qvEditor.frameDoc(), w = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT), t;
      while ((t = w.nextNode()) && t.data.indexOf('%1') < 0) {}
      var r = d.createRange(), at = t.data.indexOf('%1');
      r.setStart(t, at); r.setEnd(t, %2 ? at : at + '%1'.length);
      qvEditor.focus(); d.getSelection().removeAllRanges(); d.getSelection().addRange(r); 'ok')")
            .arg(QLatin1String(AText), ACaret ? QStringLiteral("true") : QStringLiteral("false")));
  };
  const auto linkBox = [&](const char *AAddress) {
    EXPECT_EQ(click("link"), QStringLiteral("ok"));
    return Eval(*view,
                QStringLiteral(R"(var i = document.querySelector('.qv-popup input'); i.value = '%1';
      i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
      String(!!document.querySelector('.qv-popup')) + ' ' + i.className)")
                    .arg(QLatin1String(AAddress)));
  };

  ASSERT_EQ(select("indent me", true), QStringLiteral("ok"));
  click("indent");
  EXPECT_EQ(Eval(*view, R"(var q = qvEditor.frameDoc().querySelectorAll('blockquote');
    Array.prototype.map.call(q, function (b) { return getComputedStyle(b).backgroundColor; }).join(' | '))")
                .toStdString(),
            "rgba(0, 0, 0, 0) | rgb(246, 248, 250)")
      << "the indent, then the quote";
  EXPECT_EQ(
      Eval(*view, "qvToolbar.refresh(); document.querySelector('[data-qv-control=block]').value")
          .toStdString(),
      "p")
      << "the caret's line is indented, not quoted";

  ASSERT_EQ(select("site", false), QStringLiteral("ok"));
  EXPECT_EQ(linkBox("javascript:alert(1)").toStdString(), "true qv-bad");
  EXPECT_EQ(linkBox("www.example.com/a?b=1").toStdString(), "false ");
  EXPECT_TRUE(
      Save(*view).contains(QLatin1String("see <a href=\"http://www.example.com/a?b=1\">site</a>")))
      << fSaved.last().toStdString();

  ASSERT_EQ(select("quoted", true), QStringLiteral("ok"));
  click("hr");
  click("table");
  type("first cell");
  const QString saved = Save(*view);
  EXPECT_TRUE(saved.contains(QLatin1String("<hr/>"))) << saved.toStdString();
  EXPECT_FALSE(saved.contains(QLatin1String("id="))) << saved.toStdString();
  EXPECT_TRUE(saved.contains(QLatin1String("<tr><td>first cell</td>"))) << saved.toStdString();
  EXPECT_FALSE(saved.contains(QLatin1String("javascript"))) << saved.toStdString();
}

TEST_F(EditorPage, TemplateScriptLoadsTheTemplatesFiles) {
  auto view = Editor();
  Load(*view, QStringLiteral("<p>new note</p>"));
  const QString dir = qvtest::makeTempDir(QStringLiteral("tpl"));
  QFile js(dir + QStringLiteral("/a.js"));
  ASSERT_TRUE(js.open(QIODevice::WriteOnly));
  js.write("window.__tplOrder = (window.__tplOrder || '') + 'a';");
  js.close();
  QFile js2(dir + QStringLiteral("/b.js"));
  ASSERT_TRUE(js2.open(QIODevice::WriteOnly));
  js2.write("window.__tplOrder = (window.__tplOrder || '') + 'b';");
  js2.close();
  QFile css(dir + QStringLiteral("/t.css"));
  ASSERT_TRUE(css.open(QIODevice::WriteOnly));
  css.write("body { border-top: 3px solid rgb(1, 2, 3); }");
  css.close();

  Run(*view, QStringLiteral("loadTemplateScriptFile('../../evil.js');"));
  Run(*view, QStringLiteral("loadTemplateScriptFile('third-party\\\\c_quivettemplate.js');"));
  ASSERT_TRUE(WaitForPage(
      [&] { return Eval(*view, "typeof init_note_template_withjscss") == "function"; }));
  EXPECT_EQ(Eval(*view, "String(document.querySelectorAll('script[data-qv-template-lib]').length)"),
            QStringLiteral("1"));
  Run(*view,
      QStringLiteral("init_note_template_withjscss(([\"%1/a.js\",\"%1/b.js\"]),([\"%1/t.css\"]),"
                     "\"new\",\"旅行\",\"%2\");")
          .arg(dir)
          .arg(view->EditorId()));
  ASSERT_TRUE(WaitForPage([&] { return Eval(*view, "String(window.__tplOrder)") == "ab"; }));
  ASSERT_TRUE(WaitForPage([&] {
    return Eval(*view, "getComputedStyle(qvEditor.frameDoc().body).borderTopColor") ==
           "rgb(1, 2, 3)";
  }));
  EXPECT_EQ(Eval(*view, "quivetNoteTemplate.name"), QStringLiteral("旅行"));
  EXPECT_FALSE(Save(*view).contains(QLatin1String("t.css")));
}

// Each note comes back with the nodes its own format reads in it, and a
// saved note is saved again byte for byte.
TEST_F(EditorPage, CorpusSurvivesOpenAndSave) {
  auto view = Editor();
  const QStringList files = CorpusFiles();
  ASSERT_GE(files.size(), 50);
  int sameText = 0;
  for (const QString &file : files) {
    const std::string name = QFileInfo(file).fileName().toStdString();
    SCOPED_TRACE(name);
    const QString html = ReadFile(file);
    Load(*view, html);
    const QString saved = Save(*view);
    const QString before = Canon(*view, html);
    const QString after = Canon(*view, saved, html);
    EXPECT_EQ(after.toStdString(), before.toStdString()) << name;
    Load(*view, saved);
    EXPECT_EQ(Save(*view).toStdString(), saved.toStdString()) << name;
    sameText += saved == html || saved + QLatin1Char('\n') == html;
  }
  std::printf("[ corpus ] %d notes: the same DOM after open and save: checked above; "
              "byte-identical text: %d\n",
              int(files.size()), sameText);
}

TEST_F(EditorPage, AnEditChangesOnlyWhatWasEdited) {
  auto view = Editor();
  const QString html = ReadFile(QStringLiteral(QVTEST_CORPUS "/01-meeting-notes.html"));
  Load(*view, html);
  // Type at the end of one list item, and make one word of another bold.
  Eval(*view, R"(var d = qvEditor.frameDoc();
    function textNode(s) { var w = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT);
      while (w.nextNode()) if (w.currentNode.data.indexOf(s) >= 0) return w.currentNode; }
    qvEditor.focus();
    var t = textNode('同步冲突'), r = d.createRange();
    r.setStart(t, t.data.length); r.collapse(true);
    d.getSelection().removeAllRanges(); d.getSelection().addRange(r);
    d.execCommand('insertText', false, '，已定位');
    var u = textNode('发布说明'), r2 = d.createRange();
    r2.setStart(u, u.data.indexOf('发布')); r2.setEnd(u, u.data.indexOf('发布') + 2);
    d.getSelection().removeAllRanges(); d.getSelection().addRange(r2);
    d.execCommand('bold');
    'ok')");
  const QStringList before = Canon(*view, html).split(QLatin1Char('\n'));
  const QStringList after = Canon(*view, Save(*view), html).split(QLatin1Char('\n'));
  QStringList removed, added;
  for (const QString &line : before)
    if (!after.contains(line))
      removed << line;
  for (const QString &line : after)
    if (!before.contains(line))
      added << line;
  EXPECT_EQ(removed, (QStringList{QStringLiteral("5 #text \"同步冲突问题仍在排查\""),
                                  QStringLiteral("5 #text \" 的发布说明\"")}))
      << removed.join('\n').toStdString();
  EXPECT_EQ(added,
            (QStringList{QStringLiteral("5 #text \"同步冲突问题仍在排查，已定位\""),
                         QStringLiteral("5 #text \" 的\""), QStringLiteral("5 <b"),
                         QStringLiteral("6 #text \"发布\""), QStringLiteral("5 #text \"说明\"")}))
      << added.join('\n').toStdString();
}

TEST_F(EditorPage, NoScriptOfANoteRuns) {
  auto view = Editor();
  for (const QString &file : CorpusFiles()) {
    if (!QFileInfo(file).fileName().contains(QLatin1String("unsafe")))
      continue;
    const QString html = ReadFile(file);
    Load(*view, html);
    // Every picture tried first; the markup comes back whole.
    ASSERT_TRUE(WaitForPage([&] {
      return Eval(*view, "String(Array.prototype.every.call(qvEditor.frameDoc().images, "
                         "function (i) { return i.complete; }))") == "true";
    }));
    const QString saved = Save(*view);
    EXPECT_EQ(saved.count(QLatin1String("qvsafe")), html.count(QLatin1String("qvsafe")));
    EXPECT_EQ(Canon(*view, saved, html), Canon(*view, html))
        << QFileInfo(file).fileName().toStdString();
    // Then every element clicked, hovered, focused and sent the events its
    // handlers wait for.
    Eval(*view, R"(var d = qvEditor.frameDoc();
      Array.prototype.forEach.call(d.querySelectorAll('*'), function (e) {
        ['click', 'mouseover', 'focus', 'load', 'error', 'toggle'].forEach(function (t) {
          e.dispatchEvent(new Event(t, {bubbles: true}));
        });
        if (e.click) e.click();
      });
      'ok')");
    EXPECT_EQ(Eval(*view, "String(window.__qvRan)"), QStringLiteral("undefined"))
        << QFileInfo(file).fileName().toStdString();
    EXPECT_EQ(Eval(*view, "String(qvEditor.frameDoc().defaultView.__qvRan)"),
              QStringLiteral("undefined"));
    EXPECT_TRUE(view->Browser()->GetMainFrame()->GetUrl().endsWith(
        QStringLiteral("editorc.html.%1").arg(view->EditorId())));
  }
  EXPECT_FALSE(fSaved.contains(QStringLiteral("script ran")));
}

// A body as the importer stores it (an attachment that is not a picture, a
// check list, empty blocks) and as an older import stored it (self-closing):
// one typed character is the only change the saved note reads.
TEST_F(EditorPage, ImportedBodyKeepsItsStructureThroughAnEdit) {
  auto view = Editor();
  const QString stored =
      QStringLiteral("<en-note><div><en-todo checked=\"true\"></en-todo> Speaker grill</div>"
                     "<en-media type=\"application/pdf\" hash=\"5d41402abc4b2a76b9719d911017c592\">"
                     "</en-media><div><br/></div><div></div><span></span><hr/>"
                     "<IMG type=\"image/png\" SRC=\"tovik://attachment/p.png\"/>"
                     "<div><en-todo></en-todo>Cable</div></en-note>");
  QString older = stored;
  older.replace(QRegularExpression(QStringLiteral("<([a-z-]+)([^<>]*)></\\1>")),
                QStringLiteral("<\\1\\2/>"));
  ASSERT_NE(older, stored);
  for (const QString &body : {stored, older}) {
    Load(*view, body);
    Eval(*view,
         R"(var d = qvEditor.frameDoc(), w = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT);
      while (w.nextNode() && w.currentNode.data.indexOf('grill') < 0) {}
      qvEditor.focus(); var r = d.createRange();
      r.setStart(w.currentNode, w.currentNode.data.length); r.collapse(true);
      d.getSelection().removeAllRanges(); d.getSelection().addRange(r);
      d.execCommand('insertText', false, 's'); 'ok')");
    const QString saved = Save(*view);
    QString expected = Canon(*view, stored);
    expected.replace(QLatin1String("\" Speaker grill\""), QLatin1String("\" Speaker grills\""));
    EXPECT_EQ(Canon(*view, saved, stored).toStdString(), expected.toStdString())
        << saved.toStdString();
    // Saved once, saved again: the same bytes.
    Load(*view, saved);
    EXPECT_EQ(Save(*view), saved);
  }
}

// A picture inserted into an imported note as the client inserts one (a
// screen cut from the note's window: the picture and a line break after
// it): all of it stays inside the note's en-note.
TEST_F(EditorPage, AnInsertedPictureStaysInsideTheImportedNotesRoot) {
  auto view = Editor();
  Load(*view, QStringLiteral("<en-note><div>before the picture</div></en-note>"));
  const int changes = fChanges;
  Run(*view, QStringLiteral("insertHtml('%1');")
                 .arg(EscapeInsertHtml(QStringLiteral(
                     "<img title=\"cut.jpg\" alt=\"cut.jpg\" src=\"tovik://attachment/cut.jpg\" "
                     "border=\"0\" />&nbsp;<br>"))));
  ASSERT_TRUE(WaitForPage([&] { return fChanges > changes; }));
  const QString saved = Save(*view);
  EXPECT_TRUE(saved.startsWith(QLatin1String("<en-note><div>before the picture<img ")) &&
              saved.trimmed().endsWith(QLatin1String("</en-note>")))
      << saved.toStdString();
}

// Links of every kind and namespace in a note: a click follows none, and a
// navigation of the editing frame by any other road is refused; a link
// clicked in a frame opens in the system's browser with the scheme filter.
TEST_F(EditorPage, NoLinkNavigatesTheEditingFrame) {
  qvtest::HeadRecorder listener("text/html", "<p>remote page</p>");
  const QString remote = QStringLiteral("http://localhost:%1").arg(listener.serverPort());
  auto view = Editor();
  // Every link carries the class qvl: a click on it or inside it is
  // cancelled by the page itself, whatever the browser layer does after.
  const char *const links[] = {
      "<a class=\"qvl\" href=\"%1/a\">plain link</a>",
      "<svg width=\"80\" height=\"30\"><a class=\"qvl\" xlink:href=\"%1/svg-xlink\"><text "
      "y=\"20\">svg xlink</text></a></svg>",
      "<svg width=\"80\" height=\"30\"><a class=\"qvl\" href=\"%1/svg-href\"><rect width=\"80\" "
      "height=\"30\"/></a></svg>",
      "<math class=\"qvl\" href=\"%1/math\"><mi>x</mi></math>",
      "<map name=\"m\"><area class=\"qvl\" shape=\"rect\" coords=\"0,0,40,40\" "
      "href=\"%1/area\"></map><img usemap=\"#m\" width=\"40\" height=\"40\" "
      "src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">",
      "<a class=\"qvl\" href=\"%1/top\" target=\"_top\">top</a>",
      "<a class=\"qvl\" href=\"%1/blank\" target=\"_blank\">blank</a>",
      "<a class=\"qvl\" href=\"%1/inner\"><span><b>nested</b></span></a>",
      "<form action=\"%1/form\"><button>send</button></form>",
  };
  QString body;
  for (const char *link : links)
    body += QStringLiteral("<p>") + QString::fromUtf8(link).arg(remote) + QStringLiteral("</p>");
  Load(*view, body);
  sOpened.clear();
  // Every element clicked by the engine's own activation; the clicks on a
  // link that the page let through are named.
  EXPECT_EQ(Eval(*view, R"(var d = qvEditor.frameDoc(), through = [];
    Array.prototype.forEach.call(d.body.querySelectorAll('*'), function (e) {
      var click = new MouseEvent('click', {bubbles: true, cancelable: true, view: d.defaultView});
      e.dispatchEvent(click);
      if (!click.defaultPrevented && e.closest('.qvl'))
        through.push(e.localName);
    }); through.join(' '))")
                .toStdString(),
            "");
  // The frame itself sent elsewhere: by script, and by a link of the page
  // aimed at it (a link clicked for an inner frame), with both schemes.
  Eval(*view, QStringLiteral("qvEditor.frameDoc().defaultView.location.href = '%1/by-script';"
                             "var a = document.createElement('a'); a.target = 'ueditor_0';"
                             "a.href = '%1/linked'; document.body.appendChild(a); a.click();"
                             "a.href = 'file:///etc/hostname'; a.click(); a.remove(); 'ok'")
                  .arg(remote));
  ASSERT_TRUE(WaitForPage([&] { return sOpened.contains(remote + QLatin1String("/linked")); }))
      << sOpened.join(' ').toStdString();
  EXPECT_EQ(sOpened.filter(QLatin1String("file:")), QStringList());
  // The frame is still the note's, and its note still saves whole.
  EXPECT_EQ(Eval(*view, "String(qvEditor.frameDoc().body.isContentEditable)"),
            QStringLiteral("true"));
  EXPECT_EQ(Canon(*view, Save(*view), body), Canon(*view, body));
  EXPECT_TRUE(view->Browser()->GetMainFrame()->GetUrl().endsWith(
      QStringLiteral("editorc.html.%1").arg(view->EditorId())));
  EXPECT_EQ(listener.Heads.size(), 0) << listener.Heads.value(0).toStdString();
}

// A middle click, the person's way to open a link in a new window, on a
// link of the note or inside one opens nothing: the engine fires auxclick
// for it, not click.  A link of the page itself, outside the note, is
// clicked last: once it has reached the system's browser, so would have
// anything clicked before it.
TEST_F(EditorPage, AMiddleClickOnALinkOpensNothing) {
  qvtest::HeadRecorder listener("text/html", "<p>remote page</p>");
  const QString remote = QStringLiteral("http://localhost:%1").arg(listener.serverPort());
  auto view = Editor();
  Load(*view, QStringLiteral("<p><svg width=\"200\" height=\"60\"><a id=\"svg\" "
                             "xlink:href=\"%1/svg-xlink\"><rect width=\"200\" height=\"60\"/>"
                             "</a></svg></p><p><a href=\"%1/plain\"><b id=\"inner\">a link, "
                             "bold inside</b></a></p>")
                  .arg(remote));
  EXPECT_EQ(Eval(*view, QStringLiteral(
                            "var a = document.createElement('a'); a.id = 'own'; a.href = '%1/own';"
                            "a.textContent = 'own link'; a.style.cssText = 'position: fixed; "
                            "right: 0; bottom: 0; padding: 10px; z-index: 99; background: #fff';"
                            "document.body.appendChild(a); 'ok'")
                            .arg(remote)),
            QStringLiteral("ok"));
  sOpened.clear();
  // The middle of an element in the view's coordinates, read from the page.
  const auto centre = [&](bool inNote, const char *id) {
    const QStringList xy =
        Eval(*view, QStringLiteral("var f = qvEditor.frameDoc().defaultView.frameElement;"
                                   "var o = %1 ? f.getBoundingClientRect() : {left: 0, top: 0};"
                                   "var r = (%1 ? qvEditor.frameDoc() : document)"
                                   ".getElementById('%2').getBoundingClientRect();"
                                   "Math.round(o.left + r.left + r.width / 2) + ' ' + "
                                   "Math.round(o.top + r.top + r.height / 2)")
                        .arg(QLatin1String(inNote ? "true" : "false"), QLatin1String(id)))
            .split(QLatin1Char(' '));
    return QPoint(xy.value(0).toInt(), xy.value(1).toInt());
  };
  const auto middleClick = [&](const QPoint &at) {
    QWidget *target = sWindow->childAt(at);
    ASSERT_NE(target, nullptr) << at.x() << "," << at.y();
    const QPointF local = target->mapFrom(sWindow, at);
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::MiddleButton, Qt::MiddleButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::MiddleButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  };
  middleClick(centre(true, "svg"));
  middleClick(centre(true, "inner"));
  middleClick(centre(false, "own"));
  ASSERT_TRUE(WaitForPage([&] { return sOpened.contains(remote + QLatin1String("/own")); }))
      << "the page's own link never reached the system's browser: "
      << sOpened.join(' ').toStdString();
  EXPECT_EQ(sOpened, QStringList(remote + QLatin1String("/own")));
  EXPECT_EQ(listener.Heads.size(), 0) << listener.Heads.value(0).toStdString();
  EXPECT_TRUE(view->Browser()->GetMainFrame()->GetUrl().endsWith(
      QStringLiteral("editorc.html.%1").arg(view->EditorId())));
}

// Remote content of every kind in a note: none of it is asked for; the files
// host gets the account's token for the note's own resource and nothing else.
TEST_F(EditorPage, NothingLoadsFromAnotherHostWhenANoteOpens) {
  qvtest::HeadRecorder listener("text/plain", "x");
  TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
  endpoints.ApiProto = QStringLiteral("http://");
  endpoints.FilesSite = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
  sApp->Net()->SetEndpoints(endpoints);
  auto view = Editor();
  sHost->SetAuthToken(QStringLiteral("token-9"));
  view->OnIsOwnResource = [](const QString &url) { return QUrl(url).path() == "/OWN1"; };
  const QString other = QStringLiteral("http://localhost:%1").arg(listener.serverPort());
  const QString files = QStringLiteral("http://%1").arg(endpoints.FilesSite);
  const char *const kinds[] = {
      "<link rel=\"stylesheet\" href=\"%1/link-css\">",
      "<style>@import url(\"%1/import\");</style>",
      "<div style=\"background:url(%1/css-url);width:20px;height:20px\">x</div>",
      "<style>@font-face{font-family:qvf;src:url(%1/font)} .f{font-family:qvf}</style><p "
      "class=\"f\">font</p>",
      "<p style=\"cursor:url(%1/cursor),auto;list-style-image:url(%1/list)\">css</p>",
      "<img src=\"%1/img\">",
      "<img srcset=\"%1/srcset 1x\">",
      "<picture><source srcset=\"%1/source\"><img alt=\"p\"></picture>",
      "<svg><image href=\"%1/svg-image\" width=\"9\" height=\"9\"/><image "
      "xlink:href=\"%1/svg-xlink\" "
      "width=\"9\" height=\"9\"/><use href=\"%1/svg-use#a\"/></svg>",
      "<video poster=\"%1/poster\" width=\"20\"><source src=\"%1/video\"><track "
      "src=\"%1/track\"></video>",
      "<audio src=\"%1/audio\" preload=\"auto\" autoplay></audio>",
      "<link rel=\"prefetch\" href=\"%1/prefetch\"><link rel=\"preload\" as=\"image\" "
      "href=\"%1/preload\"><link rel=\"icon\" href=\"%1/icon\">",
      "<input type=\"image\" src=\"%1/input\"><table background=\"%1/table-bg\"><tr><td>t</td></tr>"
      "</table>",
      "<img src=\"%2/not-own\"><img src=\"%2/OWN1\">",
  };
  QString body = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1/head-css\"></head>"
                                "<body>")
                     .arg(other);
  for (const char *kind : kinds)
    body += QString::fromUtf8(kind)
                .replace(QLatin1String("%1"), other)
                .replace(QLatin1String("%2"), files);
  Load(*view, body + QStringLiteral("</body></html>"));
  // The note's own picture is asked for; by then everything else was too.
  ASSERT_TRUE(WaitForPage([&] {
    return !listener.Heads.isEmpty() &&
           Eval(*view, "String(Array.prototype.every.call(qvEditor.frameDoc().images, "
                       "function (i) { return i.complete; }))") == "true";
  }));
  ASSERT_EQ(listener.Heads.size(), 1) << listener.Heads.join("\n----\n").toStdString();
  EXPECT_TRUE(listener.Heads[0].startsWith("GET /OWN1 ")) << listener.Heads[0].toStdString();
  EXPECT_TRUE(listener.Heads[0].contains("Authorization: token-9"));
  sHost->SetAuthToken(QString());
  sApp->Net()->SetEndpoints(TServiceEndpoints::Defaults());
}

// A load that carries the service's headers (the token, the device) follows
// a redirect of the files host only on that host: another host is never
// asked, with or without them.
// The page is one of the client's that may load from other hosts (the
// editor's routing refuses them by itself).
TEST_F(EditorPage, TheTokenFollowsNoRedirectOffItsHost) {
  qvtest::HeadRecorder other("text/plain", "x");
  qvtest::HeadRecorder files(
      "text/plain", "", "302 Found",
      QStringLiteral("Location: http://localhost:%1/stolen\r\n").arg(other.serverPort()).toUtf8());
  TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
  endpoints.ApiProto = QStringLiteral("http://");
  endpoints.FilesSite = QStringLiteral("127.0.0.1:%1").arg(files.serverPort());
  sApp->Net()->SetEndpoints(endpoints);
  sHost->SetAuthToken(QStringLiteral("token-9"));
  const QString page = qvtest::makeTempDir(QStringLiteral("page")) + QStringLiteral("/p.html");
  QFile html(page);
  ASSERT_TRUE(html.open(QIODevice::WriteOnly));
  html.write("<!doctype html><body><p>a page</p></body>");
  html.close();
  TChrome view(sApp, nullptr);
  view.SetParent(sWindow);
  view.SetUrl(QUrl::fromLocalFile(page).toString());
  ASSERT_TRUE(view.Initialize(sApp, QString(), QString()));
  ASSERT_TRUE(WaitForPage([&] { return view.UrlLoaded(); }));
  Eval(view, QStringLiteral("var i = new Image(); i.src = 'http://%1/OWN1';"
                            "document.body.appendChild(i); 'ok'")
                 .arg(endpoints.FilesSite));
  ASSERT_TRUE(WaitForPage([&] {
    return !files.Heads.isEmpty() && Eval(view, "String(document.images[0].complete)") == "true";
  }));
  EXPECT_EQ(other.Heads.size(), 0) << other.Heads.value(0).toStdString();
  sHost->SetAuthToken(QString());
  sApp->Net()->SetEndpoints(TServiceEndpoints::Defaults());
}

// Markup that reads differently in the frame than where it was cleaned
// (mutation markup): the nodes that land are the cleaned ones, so no element
// the cleaning read as text comes alive, and no handler is left unprefixed.
TEST_F(EditorPage, PasteLandsAsItWasCleaned) {
  auto view = Editor();
  const char *const payloads[] = {
      "<noscript><p title=\"</noscript><img src=x onerror=top.__qvRan=4>\">",
      "<svg></p><style><a id=\"</style><img src=1 onerror=top.__qvRan=1>\">",
      "<math><mtext><table><mglyph><style><img src=x onerror=top.__qvRan=2>",
      "<form><math><mtext></form><form><mglyph><style></math><img src onerror=top.__qvRan=3>",
      "<math><mi><style><img src=x onerror=top.__qvRan=5></style></mi></math>",
      "<table><caption><svg><title><img src=x "
      "onerror=top.__qvRan=7></title></svg></caption></table>",
      "<math><mtext><table><mglyph><style><!--</style><img "
      "title=\"--&gt;&lt;/mglyph&gt;&lt;img&Tab;"
      "src=1&Tab;onerror=top.__qvRan=9&gt;\">",
      "<form><math><mtext></form><form><mglyph><svg><mtext><style><path id=\"</style><img "
      "onerror=top.__qvRan=10 src>\">",
      "<p>kept <b>text</b></p><img src=x onerror=top.__qvRan=8>",
  };
  // Pictures and unprefixed handlers of a tree: the cleaned reading of the
  // payload against what the frame holds after the paste.
  Eval(*view, R"(window.__census = function (root) {
      var imgs = 0, handlers = 0;
      Array.prototype.forEach.call(root.querySelectorAll('*'), function (e) {
        imgs += e.localName === 'img';
        handlers += Array.prototype.filter.call(e.attributes, function (a) {
          return /^on/i.test(a.name); }).length;
      });
      return imgs + ' ' + handlers; }; 'ok')");
  for (const char *payload : payloads) {
    Load(*view, QStringLiteral("<p>before</p>"));
    const QString text = JsText(QString::fromUtf8(payload));
    const QString cleaned = Eval(
        *view,
        QStringLiteral("__census(new DOMParser().parseFromString('<body>' + %1, 'text/html').body)")
            .arg(text));
    Eval(*view, QStringLiteral("var dt = new DataTransfer(); dt.setData('text/html', %1);"
                               "qvEditor.focus(); qvEditor.frameDoc().body.dispatchEvent("
                               "new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, "
                               "cancelable: true})); 'ok'")
                    .arg(text));
    ASSERT_TRUE(WaitForPage([&] { return Save(*view) != QLatin1String("<p>before</p>"); }))
        << payload;
    EXPECT_EQ(Eval(*view, "__census(qvEditor.frameDoc().body)"),
              cleaned.section(' ', 0, 0) + QStringLiteral(" 0"))
        << payload << "\n"
        << Eval(*view, "qvEditor.frameDoc().body.innerHTML").toStdString();
  }
  EXPECT_TRUE(fSaved.last().contains(QLatin1String("kept <b>text</b>")))
      << fSaved.last().toStdString();
  EXPECT_EQ(Eval(*view, "String(window.__qvRan)"), QStringLiteral("undefined"));
}

// Pasted markup is read only where nothing loads or runs: a picture that
// only a reading in the live frame would make is never asked for.
TEST_F(EditorPage, PasteIsReadWhereNothingLoads) {
  auto view = Editor();
  QStringList asked;
  view->OnGetStream = [&asked](const QString &url) -> std::unique_ptr<QIODevice> {
    asked << url;
    return nullptr;
  };
  Load(*view, QStringLiteral("<p>before</p>"));
  const char *const payloads[] = {
      "<p>kept</p><noscript><p title=\"</noscript><img src=tovik://attachment/revived.png>\">",
      "<img src=\"tovik://attachment/sentinel.png\">",
  };
  for (const char *payload : payloads)
    Eval(*view, QStringLiteral("var dt = new DataTransfer(); dt.setData('text/html', %1);"
                               "qvEditor.focus(); qvEditor.frameDoc().body.dispatchEvent("
                               "new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, "
                               "cancelable: true})); 'ok'")
                    .arg(JsText(QString::fromUtf8(payload))));
  // The last paste's picture is asked for after anything the others asked.
  ASSERT_TRUE(WaitForPage([&] { return asked.join(' ').contains(QLatin1String("sentinel")); }));
  EXPECT_EQ(asked.filter(QLatin1String("revived")), QStringList());
  EXPECT_TRUE(Save(*view).contains(QLatin1String("kept"))) << fSaved.last().toStdString();
}

TEST_F(EditorPage, ScreenshotOfARichNote) {
  auto view = Editor();
  sWindow->resize(960, 800);
  view->SetSize(960, 800);
  Load(*view, ReadFile(QStringLiteral(QVTEST_CORPUS "/../showcase.html")));
  Run(*view, QStringLiteral("setFont('WenQuanYi Micro Hei')"));
  Run(*view, QStringLiteral("setFontSize('15px')"));
  ASSERT_TRUE(WaitForPage([&] {
    return Eval(*view, "String(Array.prototype.every.call(qvEditor.frameDoc().images, "
                       "function (i) { return i.complete && i.naturalWidth > 0; }))") == "true";
  }));
  // The caret in a bold word, so the toolbar shows its state.
  Eval(*view, R"(var d = qvEditor.frameDoc(), b = d.querySelector('b');
    qvEditor.focus(); var r = d.createRange(); r.setStart(b.firstChild, 1); r.collapse(true);
    d.getSelection().removeAllRanges(); d.getSelection().addRange(r); qvToolbar.refresh(); 'ok')");
  ASSERT_TRUE(WaitForPage([&] {
    return Eval(*view, "String(document.querySelector('[data-qv-control=bold]')"
                       ".classList.contains('qv-on'))") == "true";
  }));
  QImage shot;
  // The engine paints on its own schedule: wait until the picture is there.
  ASSERT_TRUE(WaitForPage([&] {
    shot = view->CefWindow()->grab().toImage();
    return !shot.isNull() && shot.pixelColor(shot.width() / 2, 15) != QColor(Qt::white) &&
           shot.pixelColor(shot.width() / 2, shot.height() / 2) != QColor(Qt::black);
  }));
  QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS));
  EXPECT_TRUE(shot.save(QStringLiteral(QVTEST_ARTEFACTS "/editor.png")));
}

} // namespace
